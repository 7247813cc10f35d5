// Link appearance: the border of the link area (its quadrilaterals when it
// has them, else its rectangle) in /C; an underline style draws only the
// base. A link without a border width draws nothing.
#include <cmath>

#include "PDF/Annots/AnnotsUtil.h"
#include "PDF/Annots/Link.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Annots {

std::optional<GeneratedAppearance> GenerateLink(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  const Annot::BorderStyle bs = annot.GetBorderStyle();
  if (!(bs.width > 1e-5)) return std::nullopt;
  // Without a colour the border is black, as with an empty colour array.
  Annot::Color c = annot.GetColorAsRGB();
  if (c.count == 0) c.count = 3;
  const Rect rect = annot.GetRect();
  ContentWriter w;
  w.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity());
  w.SetLineWidth(bs.width);
  w.SetDash(bs.dash);
  w.SetColor(c, true);
  std::vector<std::vector<Point>> quads = ReadQuadPoints(annot);
  if (quads.empty()) {
    // The border lies inside the rectangle.
    Rect r = rect;
    r.Inflate(-bs.width / 2);
    quads.push_back({{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}});
  }
  const bool underline = bs.style == Annot::BorderStyle::e_underline;
  for (const auto& q : quads) {
    w.MoveTo(q[0].x, q[0].y);
    w.LineTo(q[1].x, q[1].y);
    if (!underline) {
      w.LineTo(q[2].x, q[2].y);
      w.LineTo(q[3].x, q[3].y);
      w.Close();
    }
    w.Op("S");
  }
  Rect box = w.Box();
  box.Inflate(std::max(0.5, bs.width / 2));
  box.Union(rect);
  return GeneratedAppearance{w.Text(), box, w.Resources()};
}

SDF::Obj* Link::GetAction() const {
  SDF::Obj* link = GetSDFObj();
  if (!link || !link->IsDict()) return nullptr;
  if (SDF::Obj* dest = link->FindObj("Dest")) return dest;
  return link->FindObj("A");
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
