/*
 * Works out the rectangle an element's marks can cover, with a method for each kind of element.
 * GetElementBBox picks the helper, which builds a box in the element's own space and sends its
 * corners through the CTM with TransformRect. Text goes in two steps: ReadTextBoxFont gathers the
 * font's numbers and GetTextBBox lays them along the advance, so a caller may keep the first
 * result for many strings. No state is kept between calls.
 */
#include "PDF/ElementBBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PDF/Color/ObjEntries.h"
#include "PDF/GState.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

constexpr double kDiag = 0.707106781;

// One factor for how far `m` stretches lengths, translation left out. A uniform scale of 2 gives
// 2; a = 3 and d = 4 without skew give sqrt((9 + 16) / 2), about 3.54.
double DiagonalScale(const Common::Matrix2D& m) {
  const double x = m.a * kDiag + m.b * kDiag;
  const double y = m.c * kDiag + m.d * kDiag;
  return std::sqrt(x * x + y * y);
}

// Entries past the fourth are ignored. The numbers are gathered in `v` first, so `r` is untouched
// on false.
bool ReadRect(SDF::Obj* array, Rect& r) {
  if (!array || !array->IsArray() || array->Size() <= 3) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* e = Color::ArrayAt(array, i);
    if (!e || !e->IsNumber()) return false;
    v[i] = e->GetNumber();
  }
  r.Set(v[0], v[1], v[2], v[3]);
  return true;
}

// Any fault in the array gives a default matrix, which looks like one that was read; callers tell
// the two apart by `found`.
Common::Matrix2D ReadMatrix(SDF::Obj* array, bool& found) {
  found = false;
  if (!array || !array->IsArray() || array->Size() < 6) return Common::Matrix2D();
  double v[6];
  for (int i = 0; i < 6; ++i) {
    SDF::Obj* e = Color::ArrayAt(array, i);
    if (!e || !e->IsNumber()) return Common::Matrix2D();
    v[i] = e->GetNumber();
  }
  found = true;
  return Common::Matrix2D(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// Bounds of the path numbers; false for a path without points.
bool PathBounds(const Element& e, Rect& r) {
  const UInt8* types = e.GetPathTypes();
  const Int32 ntypes = e.GetPathTypesCount();
  const double* pts = e.GetPathPoints();
  const Int32 npts = e.GetPointCount();
  bool any = false;
  auto add = [&](double x, double y) {
    // The first point seeds the box, otherwise whatever `r` held before would count as part of the
    // path.
    if (!any) {
      r.Set(x, y, x, y);
      any = true;
    } else {
      r.x1 = std::min(r.x1, x);
      r.y1 = std::min(r.y1, y);
      r.x2 = std::max(r.x2, x);
      r.y2 = std::max(r.y2, y);
    }
  };
  Int32 p = 0;
  for (Int32 i = 0; i < ntypes; ++i) {
    Int32 need = 0;
    switch (types[i]) {
      case Element::e_moveto:
      case Element::e_lineto: need = 2; break;
      case Element::e_cubicto: need = 6; break;
      case Element::e_rect: need = 4; break;
      default: need = 0;
    }
    // `p` and `npts` count single numbers, not pairs. A segment whose numbers run out ends the
    // walk, and the points before it still count.
    if (p + need > npts) break;
    // A moveto at the very end draws nothing, so it must not stretch the box.
    if (types[i] == Element::e_moveto && i + 1 == ntypes) break;
    if (types[i] == Element::e_rect) {
      add(pts[p], pts[p + 1]);
      // The third and fourth numbers are width and height and may be negative: 10 20 -5 8 adds
      // (10, 20) and (5, 28), which gives the box 5 20 10 28.
      add(pts[p] + pts[p + 2], pts[p + 1] + pts[p + 3]);
    } else {
      // A curve's control points are counted too; the curve lies within their hull, so the box may
      // be too large but not too small.
      for (Int32 k = 0; k < need; k += 2) add(pts[p + k], pts[p + k + 1]);
    }
    p += need;
  }
  return any;
}

// True when every segment keeps x or y of the point before it, so miter
// joins cannot stick out further than half the line width.
bool AxisAlignedPath(const Element& e) {
  const UInt8* types = e.GetPathTypes();
  const Int32 ntypes = e.GetPathTypesCount();
  const double* pts = e.GetPathPoints();
  const Int32 npts = e.GetPointCount();
  double cx = 0, cy = 0, sx = 0, sy = 0;
  Int32 p = 0;
  for (Int32 i = 0; i < ntypes; ++i) {
    switch (types[i]) {
      case Element::e_moveto:
        if (p + 2 > npts) return false;
        cx = sx = pts[p];
        cy = sy = pts[p + 1];
        p += 2;
        break;
      case Element::e_rect:
        if (p + 4 > npts) return false;
        cx = sx = pts[p];
        cy = sy = pts[p + 1];
        p += 4;
        break;
      case Element::e_lineto:
        if (p + 2 > npts) return false;
        if (pts[p] != cx && pts[p + 1] != cy) return false;
        cx = pts[p];
        cy = pts[p + 1];
        p += 2;
        break;
      case Element::e_closepath:
        // Closing draws a segment back to the start, which has to be upright or level as well.
        if (sx != cx && sy != cy) return false;
        cx = sx;
        cy = sy;
        break;
      default: return false;
    }
  }
  return true;
}

bool IsSingleLine(const Element& e) {
  return e.GetPathTypesCount() == 2 && e.GetPathTypes()[0] == Element::e_moveto &&
         e.GetPathTypes()[1] == Element::e_lineto;
}

bool PathBBox(const Element& e, Rect& out) {
  Rect bounds;
  if (!PathBounds(e, bounds)) {
    out.Set(0, 0, 0, 0);
    return false;
  }
  const GState* gs = e.GetGState();
  const double w = gs ? gs->GetLineWidth() : 1.0;
  const bool stroked = e.IsStroked();
  if (stroked && w > 0) {
    double half = w / 2;
    // Join 0 is the miter join. A single line has no joins, so half its width is enough.
    if (gs && gs->GetLineJoin() == 0 && !IsSingleLine(e)) {
      // Width 2 with a limit of 10 gives m = 20, so the box grows by 10 a side instead of 1.
      const double m = gs->GetMiterLimit() * w;
      if (w < m && !AxisAlignedPath(e)) half = m / 2;
    }
    bounds.x1 -= half;
    bounds.y1 -= half;
    bounds.x2 += half;
    bounds.y2 += half;
  }
  // The widening comes before the CTM, because the line width is in user space and scales with it.
  out = TransformRect(e.GetCTM(), bounds);
  if (stroked && !(w > 0)) out.Inflate(0.001);
  return true;
}

bool TextBBox(const Element& e, Rect& out) {
  const GState* gs = e.GetGState();
  if (!gs) return false;
  return GetTextBBox(e, ReadTextBoxFont(gs->GetFontDict()), out);
}

bool XObjectBBox(const Element& e, Rect& out) {
  SDF::Obj* x = Color::Direct(e.GetXObject());
  Rect box;
  if (!x || !ReadRect(Color::FindEntry(x, SDF::Name(SDF::NameId::BBox)), box)) {
    out.Set(0, 0, 0, 0);
    return false;
  }
  bool has_matrix = false;
  const Common::Matrix2D m = ReadMatrix(Color::FindEntry(x, SDF::Name(SDF::NameId::Matrix)), has_matrix);
  // The form's own matrix applies before the CTM. Each step bounds the corners anew, so a unit
  // square turned by 45 degrees and back ends up 2 by 2.
  if (has_matrix) box = TransformRect(m, box);
  out = TransformRect(e.GetCTM(), box);
  return true;
}

}  // namespace

TextBoxFont ReadTextBoxFont(SDF::Obj* font_dict) {
  TextBoxFont f;
  SDF::Obj* font = Color::Direct(font_dict);
  SDF::Obj* subtype = Color::FindEntry(font, SDF::Name(SDF::NameId::Subtype));
  f.type3 = subtype && subtype->IsName() && std::strcmp(subtype->GetName(), "Type3") == 0;
  if (f.type3) {
    Rect box;
    // Returning early leaves `glyph_box` false, and GetTextBBox then gives no box for this font.
    if (!ReadRect(Color::FindEntry(font, SDF::Name(SDF::NameId::FontBBox)), box)) return f;
    box.Normalize();
    if (box.y1 == box.y2 || box.x1 == box.x2) return f;
    bool has_matrix = false;
    f.matrix = ReadMatrix(Color::FindEntry(font, SDF::Name(SDF::NameId::FontMatrix)), has_matrix);
    if (!has_matrix) f.matrix = Common::Matrix2D(0.001, 0, 0, 0.001, 0, 0);
    f.box = box;
    f.glyph_box = true;
    return f;
  }
  double ascent = 0, descent = 0;
  SDF::Obj* desc = Color::FindEntry(font, SDF::Name(SDF::NameId::FontDescriptor));
  if (!desc) {
    // A composite font keeps its descriptor on the descendant.
    SDF::Obj* kids = Color::FindEntry(font, SDF::Name(SDF::NameId::DescendantFonts));
    SDF::Obj* kid = kids && kids->IsArray() && kids->Size() > 0 ? Color::ArrayAt(kids, 0) : nullptr;
    desc = Color::FindEntry(kid, SDF::Name(SDF::NameId::FontDescriptor));
  }
  if (SDF::Obj* a = Color::FindEntry(desc, SDF::Name(SDF::NameId::Ascent)); a && a->IsNumber()) ascent = a->GetNumber();
  if (SDF::Obj* d = Color::FindEntry(desc, SDF::Name(SDF::NameId::Descent)); d && d->IsNumber()) descent = d->GetNumber();
  // Missing entries count as 0, so a font with neither keeps the defaults of 950 and -350. With
  // Ascent 718 alone the pair becomes 718 and 0.
  if (!(std::fabs(ascent - descent) < 1)) {
    f.ascent = ascent;
    f.descent = descent;
  }
  return f;
}

bool GetTextBBox(const Element& e, const TextBoxFont& font, Rect& out, double end_trim) {
  const Int32 count = e.GetCharCount();
  const double advance = e.GetTextLength();
  if (count < 1 || advance == 0 || !e.GetCharPositions()) return false;
  const GState* gs = e.GetGState();
  if (!gs) return false;
  const double size = gs->GetFontSize();
  const double x0 = e.GetCharPositions()[0];
  const double y0 = e.GetCharPositions()[1];
  const Common::Matrix2D text_to_base = e.GetCTM() * e.GetTextMatrix();
  if (font.type3) {
    if (!font.glyph_box) return false;
    Rect box = TransformRect(Common::Matrix2D(size, 0, 0, size, 0, 0) * font.matrix, font.box);
    // Positions are x, y pairs: the fifth character's x is at index 8. The left edge follows the
    // first glyph and the right edge the last.
    const double last_x = e.GetCharPositions()[2 * (count - 1)];
    box.x1 += x0;
    box.y1 += y0;
    box.y2 += y0;
    box.x2 += last_x;
    out = TransformRect(text_to_base, box);
    return true;
  }
  // At size 12 the default ascent and descent reach from y0 - 4.2 to y0 + 11.4.
  Rect box(x0, font.descent * size / 1000 + y0, x0 + advance - end_trim, font.ascent * size / 1000 + y0);
  out = TransformRect(text_to_base, box);
  const Int32 mode = gs->GetTextRenderMode();
  // These are the render modes that stroke the glyph outlines.
  if (mode == 1 || mode == 2 || mode == 5 || mode == 6) {
    const double w = gs->GetLineWidth();
    if (w > 0) {
      const double r = gs->GetLineJoin() != 0 ? w : std::max(gs->GetMiterLimit() * w, w);
      // The box is already transformed, so the line width has to be scaled here. The CTM alone
      // does it, as the text matrix does not act on line width.
      out.Inflate(DiagonalScale(e.GetCTM()) * r / 2);
    } else {
      out.Inflate(0.001);
    }
  }
  return true;
}

bool GetElementBBox(const Element& element, Rect& out) {
  switch (element.GetType()) {
    case Element::e_path: return PathBBox(element, out);
    case Element::e_text: return TextBBox(element, out);
    case Element::e_image:
    // An image fills the unit square of user space, so the CTM alone gives its place and size.
    case Element::e_inline_image: out = TransformRect(element.GetCTM(), Rect(0, 0, 1, 1)); return true;
    case Element::e_form:
    case Element::e_shading: return XObjectBBox(element, out);
    default: out.Set(0, 0, 0, 0); return false;
  }
}

}  // namespace PDF
}  // namespace kyv
