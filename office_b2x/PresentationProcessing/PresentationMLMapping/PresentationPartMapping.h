#pragma once
#include <memory>

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
namespace PresentationML {
class PresentationDocument;
}
}  // namespace OpenXmlLib
namespace PptFileFormat {
class PowerpointDocument;
}
namespace PresentationMLMapping {

// Writes a parsed presentation into the package: the presentation part, one
// slide master with a layout and a theme per main master, and the slides
// with the text of their text blocks.
void ConvertPresentation(const std::shared_ptr<PptFileFormat::PowerpointDocument>& source,
                         OpenXmlLib::PresentationML::PresentationDocument* target);

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
