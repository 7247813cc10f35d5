// Square and circle appearances: the content rectangle, inset by half the
// border so that the stroke stays inside, filled with /IC and stroked with
// /C.
#include <cmath>

#include "PDF/Annots/AnnotsUtil.h"
#include "PDF/ElementBuilder.h"

namespace kyv {
namespace PDF {
namespace Annots {

namespace {

constexpr double kMinStroke = 1.0 / 8192;

// Paints the path just written: fill with /IC when it has components, stroke
// with /C when it has components and a visible width (even-odd rule).
void Paint(ContentWriter& w, bool fill, bool stroke) {
  if (fill && stroke)
    w.Op("B*");
  else if (fill)
    w.Op("f*");
  else if (stroke)
    w.Op("S");
  else
    w.Op("n");
}

// The border and colours of a square or circle, and what they paint.
struct Shape {
  Annot::BorderStyle bs;
  Annot::Color c, ic;
  bool fill = false, stroke = false;
};

// Reads the shape's style and sets its opacities, line and colours on `w`.
Shape StartShape(const Annot& annot, ContentWriter& w) {
  Shape s{annot.GetBorderStyle(), annot.GetColor(), annot.GetInteriorColor()};
  s.fill = s.ic.count > 0;
  s.stroke = s.c.count > 0 && s.bs.width > kMinStroke;
  w.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity());
  w.SetLineWidth(s.bs.width);
  w.SetDash(s.bs.dash);
  w.SetColor(s.ic, false);
  if (s.stroke) w.SetColor(s.c, true);
  return s;
}

// Paints the path written on `w`; the box covers the stroke and `rect`.
GeneratedAppearance FinishShape(ContentWriter& w, const Shape& s, const Rect& rect) {
  Paint(w, s.fill, s.stroke);
  Rect box = w.Box();
  if (s.stroke) box.Inflate(s.bs.width / 2);
  box.Union(rect);
  return GeneratedAppearance{w.Text(), box, w.Resources()};
}

}  // namespace

std::optional<GeneratedAppearance> GenerateSquare(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  ContentWriter w;
  const Shape s = StartShape(annot, w);
  Rect r = annot.GetInnerRect();
  double intensity = 0;
  const bool cloudy = IsCloudy(annot, intensity);
  if (!cloudy) r.Inflate(-s.bs.width / 2);
  if (cloudy) {
    DrawCloudyRect(w, r, intensity);
    w.Close();
  } else {
    ElementBuilder builder;
    w.AppendPath(MakeRectPath(builder, r));
  }
  return FinishShape(w, s, annot.GetRect());
}

std::optional<GeneratedAppearance> GenerateCircle(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  ContentWriter w;
  const Shape s = StartShape(annot, w);
  const double width = s.bs.width;
  Rect rr = annot.GetRect();
  Rect cr = annot.GetInnerRect();
  if (Rect::ApproxEquals(cr, rr)) {
    if (cr.Width() > width && cr.Height() > width)
      cr.Inflate(-width / 2);
    else
      rr.Inflate(width / 2);
  }
  AppendArc(w, (cr.x1 + cr.x2) / 2, (cr.y1 + cr.y2) / 2, cr.Width() / 2, cr.Height() / 2, 0, 360,
            false);
  w.Close();
  return FinishShape(w, s, rr);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
