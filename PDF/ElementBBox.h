#pragma once
#include <algorithm>
#include <cmath>

#include "Common/Rect.h"
#include "PDF/Element.h"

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
// element's current font; the same result). `end_trim`, in text space, is
// taken off the advance the box reaches to: the spacing after the last
// glyph, which a box of the glyphs alone leaves out.
bool GetTextBBox(const Element& element, const TextBoxFont& font, Rect& out, double end_trim = 0);

// The smallest rectangle holding the images of the four corners of `r`.
// Inline: the page load asks it for every string it reads.
inline Rect TransformRect(const Common::Matrix2D& m, const Rect& r) {
  const double xs[4] = {r.x1, r.x1, r.x2, r.x2};
  const double ys[4] = {r.y1, r.y2, r.y2, r.y1};
  Rect out;
  for (int i = 0; i < 4; ++i) {
    double x = xs[i], y = ys[i];
    m.TransformPoint(x, y);
    if (i == 0) {
      out.Set(x, y, x, y);
    } else {
      out.x1 = std::min(out.x1, x);
      out.y1 = std::min(out.y1, y);
      out.x2 = std::max(out.x2, x);
      out.y2 = std::max(out.y2, y);
    }
  }
  return out;
}

// Whether TransformUprightRect maps by `m` as TransformRect does: no turn
// or skew, and no translation of -0.
inline bool MapsUpright(const Common::Matrix2D& m) {
  return m.b == 0 && m.c == 0 && !(m.h == 0 && std::signbit(m.h)) && !(m.v == 0 && std::signbit(m.v));
}

// TransformRect for a matrix that MapsUpright, most text's: each side maps
// on its own, so two corners give the box. The same numbers to the bit:
// with finite sides, b * x and c * y are zeros that change no sum (but for
// a zero sum's sign before a translation of -0), and the minima and maxima
// of the four corners in their order are those of the two. False, `out`
// untouched, where a side is not finite.
inline bool TransformUprightRect(const Common::Matrix2D& m, const Rect& r, Rect& out) {
  // x - x is 0 for a finite x, NaN for any other, and a NaN stays in the sum.
  if (!((r.x1 - r.x1) + (r.y1 - r.y1) + (r.x2 - r.x2) + (r.y2 - r.y2) == 0)) return false;
  const double x1 = m.a * r.x1 + m.h, x2 = m.a * r.x2 + m.h;
  const double y1 = m.d * r.y1 + m.v, y2 = m.d * r.y2 + m.v;
  out = Rect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  return true;
}

}  // namespace PDF
}  // namespace kyv
