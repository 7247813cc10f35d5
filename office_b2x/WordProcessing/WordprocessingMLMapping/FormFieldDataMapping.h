#pragma once
#include <memory>

#include "office_b2x/Common/CommonTranslatorLib/AbstractOpenXmlMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {
class FormFieldData;
}
namespace WordprocessingMLMapping {

// A legacy form field's settings as w:ffData.
class FormFieldDataMapping : public CommonTranslatorLib::AbstractOpenXmlMapping {
public:
  explicit FormFieldDataMapping(std::shared_ptr<b2x_XmlWriter> writer);
  void Apply(const DocFileFormat::FormFieldData& ffd);
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
