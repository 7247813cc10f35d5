// Line appearance: the segment between /L's points, moved by the leader
// length, with its endings and leader lines. Captions are not drawn.
#include <cmath>

#include "PDF/Annots/AnnotsUtil.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Annots {

namespace {

bool PulledIn(EndingStyle s) {
  return s == EndingStyle::kSquare || s == EndingStyle::kCircle || s == EndingStyle::kDiamond ||
         s == EndingStyle::kOpenArrow || s == EndingStyle::kClosedArrow;
}

double NumEntry(const Annot& annot, const char* key) {
  SDF::Obj* o = annot.GetSDFObj()->FindObj(key);
  return o && o->IsNumber() && std::isfinite(o->GetNumber()) ? o->GetNumber() : 0;
}

}  // namespace

std::optional<GeneratedAppearance> GenerateLine(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  const Annot::Color c = annot.GetColor();
  if (c.count == 0) return std::nullopt;
  const std::vector<Point> l = ReadVertices(annot.GetSDFObj()->FindObj("L"));
  if (l.size() < 2) return std::nullopt;
  Point s = l[0], e = l[1];
  const double dx = e.x - s.x, dy = e.y - s.y, len = std::hypot(dx, dy);
  if (!(len > 1e-9) || !std::isfinite(len)) return std::nullopt;
  const double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;

  double ll = NumEntry(annot, "LL"), llo = NumEntry(annot, "LLO"), lle = NumEntry(annot, "LLE");
  if (ll < 0) {
    lle = -lle;
    llo = -llo;
  }
  if (std::fabs(ll) > 0.01 || std::fabs(llo) > 0.01) {
    const double k = ll + llo;
    s = Point(s.x + k * nx, s.y + k * ny);
    e = Point(e.x + k * nx, e.y + k * ny);
  }
  EndingStyle start, end;
  ReadLineEndings(annot, start, end);
  const Annot::BorderStyle bs = annot.GetBorderStyle();
  const double w = bs.width;
  const Annot::Color ic = annot.GetInteriorColor();

  ContentWriter out;
  out.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity());
  out.SetLineWidth(w);
  out.SetDash(bs.dash);
  out.SetColor(ic, false);
  out.SetColor(c, true);

  // Endings that would overlap the line's end are pulled in by the width.
  if (len >= 2 * w && (PulledIn(start) || PulledIn(end))) {
    if (PulledIn(start)) s = Point(s.x + w * ux, s.y + w * uy);
    if (PulledIn(end)) e = Point(e.x - w * ux, e.y - w * uy);
  }
  Rect box(s.x, s.y, s.x, s.y);
  box.Union(DrawLineEnding(out, s, e, w, true, end, ic.count > 0));
  box.Union(DrawLineEnding(out, e, s, w, false, start, ic.count > 0));
  if (std::fabs(ll) > 0.01 || std::fabs(lle) > 0.01) {
    out.MoveTo(s.x - ll * nx, s.y - ll * ny);
    out.LineTo(s.x + lle * nx, s.y + lle * ny);
    out.MoveTo(e.x - ll * nx, e.y - ll * ny);
    out.LineTo(e.x + lle * nx, e.y + lle * ny);
    out.Op("S");
  }
  Rect all = out.Box();
  all.Inflate(w / 2);
  box.Union(all);
  box.Union(annot.GetRect());
  return GeneratedAppearance{out.Text(), box, out.Resources()};
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
