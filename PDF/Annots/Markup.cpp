// Square and circle appearances: the content rectangle, inset by half the
// border so that the stroke stays inside, filled with /IC and stroked with
// /C.
#include <cmath>

#include "PDF/Annots/AnnotsUtil.h"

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

}  // namespace

std::optional<GeneratedAppearance> GenerateSquare(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  const Annot::BorderStyle bs = annot.GetBorderStyle();
  const Annot::Color c = annot.GetColor(), ic = annot.GetInteriorColor();
  const bool fill = ic.count > 0, stroke = c.count > 0 && bs.width > kMinStroke;
  Rect r = annot.GetInnerRect();
  double intensity = 0;
  const bool cloudy = IsCloudy(annot, intensity);
  if (!cloudy) r.Inflate(-bs.width / 2);
  ContentWriter w;
  w.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity());
  w.SetLineWidth(bs.width);
  w.SetDash(bs.dash);
  w.SetColor(ic, false);
  if (stroke) w.SetColor(c, true);
  if (cloudy) {
    DrawCloudyPolygon(w, {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}, {r.x1, r.y1}},
                      intensity);
    w.Close();
  } else {
    w.Rect(r.x1, r.y1, r.Width(), r.Height());
  }
  Paint(w, fill, stroke);
  Rect box = w.Box();
  if (stroke) box.Inflate(bs.width / 2);
  box.Union(annot.GetRect());
  return GeneratedAppearance{w.Text(), box, w.Resources()};
}

std::optional<GeneratedAppearance> GenerateCircle(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  const Annot::BorderStyle bs = annot.GetBorderStyle();
  const Annot::Color c = annot.GetColor(), ic = annot.GetInteriorColor();
  const bool fill = ic.count > 0, stroke = c.count > 0 && bs.width > kMinStroke;
  Rect rr = annot.GetRect();
  Rect cr = annot.GetInnerRect();
  if (Rect::ApproxEquals(cr, rr)) {
    if (cr.Width() > bs.width && cr.Height() > bs.width)
      cr.Inflate(-bs.width / 2);
    else
      rr.Inflate(bs.width / 2);
  }
  ContentWriter w;
  w.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity());
  w.SetLineWidth(bs.width);
  w.SetDash(bs.dash);
  w.SetColor(ic, false);
  if (stroke) w.SetColor(c, true);
  AppendArc(w, (cr.x1 + cr.x2) / 2, (cr.y1 + cr.y2) / 2, cr.Width() / 2, cr.Height() / 2, 0, 360,
            false);
  w.Close();
  Paint(w, fill, stroke);
  Rect box = w.Box();
  if (stroke) box.Inflate(bs.width / 2);
  box.Union(rr);
  return GeneratedAppearance{w.Text(), box, w.Resources()};
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
