#pragma once
#include "office_b2x/Common/CommonTranslatorLib/AbstractOpenXmlMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
class OpenXmlPart;
}
namespace DocFileFormat {
class StringTable;
}
namespace WordprocessingMLMapping {

class ConversionContext;

// The fonts part: every font of the font table with its metrics, and the
// document's embedded fonts as font parts.
class FontTableMapping : public CommonTranslatorLib::AbstractOpenXmlMapping {
public:
  FontTableMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* fontTablePart);
  void Apply(const DocFileFormat::StringTable& fontTable);

private:
  ConversionContext* _ctx;
  OpenXmlLib::OpenXmlPart* _fontTablePart;
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
