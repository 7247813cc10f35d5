#pragma once

namespace kyv {
namespace b2xtranslator {
namespace PptFileFormat {
class Slide;
}
namespace PresentationMLMapping {

class ShapeTreeMapping;

// The date, slide number and footer placeholders a slide shows from its
// masters, written after the slide's own shapes as the document's header
// and footer settings ask.
void MapHeaderFooterPlaceholders(ShapeTreeMapping& tree, const PptFileFormat::Slide& slide);

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv
