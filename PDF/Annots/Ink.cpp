// Ink appearance: each path of /InkList stroked with round caps and joins,
// smoothed through the midpoints of its points; a single point is a dot.
#include "PDF/Annots/AnnotsUtil.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Annots {

std::optional<GeneratedAppearance> GenerateInk(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  SDF::Obj* list = annot.GetSDFObj()->FindObj("InkList");
  if (!list || !list->IsArray() || list->Size() == 0) return std::nullopt;
  const Annot::BorderStyle bs = annot.GetBorderStyle();
  const Annot::Color c = annot.GetColor();
  SDF::Obj* it = annot.GetSDFObj()->FindObj("IT");
  SDF::Obj* bm = annot.GetSDFObj()->FindObj("BM");
  const bool multiply = (it && it->IsName() && std::string(it->GetName()) == "InkHighlight") ||
                        (bm && bm->IsName() && std::string(bm->GetName()) == "Multiply");
  ContentWriter w;
  w.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity(), multiply ? "Multiply" : nullptr);
  w.SetLineWidth(bs.width);
  w.SetDash(bs.dash);
  w.SetColor(c, true);
  w.Op("1 J 1 j");
  size_t total = 0;
  for (int i = 0; i < list->Size(); ++i) {
    const std::vector<Point> p = ReadVertices(list->GetAt(i));
    total += p.size();
    if (p.empty() || total > kMaxPoints) continue;
    if (p.size() == 1) {
      w.MoveTo(p[0].x, p[0].y - 0.001);
      w.LineTo(p[0].x, p[0].y + 0.001);
    } else {
      // Straight to the first midpoint, curves from midpoint to midpoint
      // around each inner point, straight to the last point.
      w.MoveTo(p[0].x, p[0].y);
      Point m((p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2);
      w.CurveTo(m.x, m.y, m.x, m.y, m.x, m.y);
      for (size_t k = 1; k + 1 < p.size(); ++k) {
        const Point next((p[k].x + p[k + 1].x) / 2, (p[k].y + p[k + 1].y) / 2);
        w.CurveTo(p[k].x, p[k].y, p[k].x, p[k].y, next.x, next.y);
      }
      const Point& last = p.back();
      w.CurveTo(last.x, last.y, last.x, last.y, last.x, last.y);
    }
    w.Op(c.count > 0 ? "S" : "n");
  }
  if (!w.HasBox()) return std::nullopt;
  Rect box = w.Box();
  box.Inflate(bs.width / 2);
  box.Union(annot.GetRect());
  return GeneratedAppearance{w.Text(), box, w.Resources()};
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
