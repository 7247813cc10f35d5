#pragma once
#include "PDF/Element.h"
#include "Common/Rect.h"

namespace kyv {
namespace PDF {

// The extent an element's marks can cover, in the space the CTM maps to,
// normalised. False when the element has no extent to give: an empty path,
// text without characters or advance, a form or shading without BBox, and
// every element that marks nothing (the rectangle is then all zero, except
// for text, which leaves it as it was). Uses only the element's own
// queries, so a shadow element's overrides count.
bool GetElementBBox(const Element& element, Rect& out);

// The smallest rectangle holding the images of the four corners of `r`.
Rect TransformRect(const Common::Matrix2D& m, const Rect& r);

}  // namespace PDF
}  // namespace kyv
