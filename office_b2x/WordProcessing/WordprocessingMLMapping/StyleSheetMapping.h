#pragma once
#include <memory>
#include <string>

#include "office_b2x/Common/CommonTranslatorLib/AbstractOpenXmlMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
class OpenXmlPart;
}
namespace DocFileFormat {
class StyleSheet;
class StyleSheetDescription;
class WordDocument;
}  // namespace DocFileFormat
namespace WordprocessingMLMapping {

class ConversionContext;

// The styles part: the document defaults, the built-in table style when the
// document has none, and every style with its properties.
class StyleSheetMapping : public CommonTranslatorLib::AbstractOpenXmlMapping {
public:
  StyleSheetMapping(ConversionContext* ctx, const DocFileFormat::WordDocument* doc, OpenXmlLib::OpenXmlPart* part);
  void Apply(const DocFileFormat::StyleSheet& sheet);

  // The w:styleId of a style and of every reference to it; empty for none.
  static std::string makeStyleId(const DocFileFormat::StyleSheetDescription* style);
  // The w:name of a style.
  static std::string getStyleName(const DocFileFormat::StyleSheetDescription* style);
  // The identifier of a built-in style, or the number in decimal.
  static std::string styleIdOfSti(UInt32 sti);

private:
  void writeRunDefaults(const DocFileFormat::StyleSheet& sheet);
  void writeTableNormalStyle();

  ConversionContext* context;
  const DocFileFormat::WordDocument* document;
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
