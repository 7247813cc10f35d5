#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"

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

// The layout type of a slide's geometry code and placeholder types (only the
// second and third are looked at); empty for codes of no type.
std::string LayoutTypeName(Int32 geom, const std::vector<UInt32>& placeholders);

// Writes a parsed presentation into the package: the presentation part, one
// slide master with its slides' layouts and a theme per main master, and the slides
// with the text of their text blocks.
void ConvertPresentation(const std::shared_ptr<PptFileFormat::PowerpointDocument>& source,
                         OpenXmlLib::PresentationML::PresentationDocument* target);

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
