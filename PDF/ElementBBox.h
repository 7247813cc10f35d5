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

// What a text element's box needs of its font, read from the font's
// dictionary once, so that a reader of many text elements in few fonts
// looks each font's entries up only once.
struct TextBoxFont {
  bool type3 = false;
  bool glyph_box = false;     // Type 3: the font's bounding box was usable
  Rect box;                   // Type 3: the glyph space bounding box
  Common::Matrix2D matrix;    // Type 3: glyph space to text space
  double ascent = 950, descent = -350;  // others, thousandths of the size
};
TextBoxFont ReadTextBoxFont(SDF::Obj* font_dict);

// GetElementBBox for a text element whose font was read already (the
// element's current font; the same result).
bool GetTextBBox(const Element& element, const TextBoxFont& font, Rect& out);

// The smallest rectangle holding the images of the four corners of `r`.
Rect TransformRect(const Common::Matrix2D& m, const Rect& r);

}  // namespace PDF
}  // namespace kyv
