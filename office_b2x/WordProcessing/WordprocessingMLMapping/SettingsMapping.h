#pragma once
#include "office_b2x/WordProcessing/WordprocessingMLMapping/PropertiesMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
class OpenXmlPart;
}
namespace DocFileFormat {
class DocumentProperties;
}
namespace WordprocessingMLMapping {

class ConversionContext;

// The settings part: zoom, layout switches, the default tab stop, grid and
// typography, document-wide footnote properties, the compatibility options
// and the revision save ids of the conversion.
class SettingsMapping : public PropertiesMapping {
public:
  SettingsMapping(ConversionContext* ctx, OpenXmlLib::OpenXmlPart* part, bool displayBackgroundShape);
  void Apply(const DocFileFormat::DocumentProperties& dop);

private:
  void writeCompatibilitySettings(const DocFileFormat::DocumentProperties& dop);
  void writeRsids();

  ConversionContext* _ctx;
  bool _displayBackgroundShape;
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
