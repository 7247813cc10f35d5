#pragma once
// Walks over the elements of a content source and two questions asked of
// each element when the visible extent of content is found: does it paint,
// and does it narrow the clip.
#include <functional>

#include "PDF/Element.h"
#include "PDF/IElementReader.h"

namespace kyv {
namespace PDF {

// Runs `step` on each element `next` gives until it gives null or a step
// answers false; true when every step answered true. An exception of the
// source or of a step ends the walk with false.
bool WalkElements(const std::function<Element*()>& next, const std::function<bool(Element&)>& step);
// The same over the innermost level of a reader.
bool WalkElements(IElementReader& reader, const std::function<bool(Element&)>& step);

// A path that is stroked or filled, text drawn in a mode that paints (0 to 2
// and 4 to 6), an image, inline image, shading or form.
bool Paints(const Element& element);
// A clipping path, or text whose mode adds its glyphs to the clip (4 to 7).
bool NarrowsClip(const Element& element);

}  // namespace PDF
}  // namespace kyv
