// Text (note) icon: a 20 by 20 note in the annotation colour (yellow when
// it has none) at the top-left corner of the rectangle.
#include "PDF/Annots/AnnotsUtil.h"

namespace kyv {
namespace PDF {
namespace Annots {

std::optional<GeneratedAppearance> GenerateTextIcon(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  const Rect rect = annot.GetRect();
  const double x = rect.x1, y = rect.y2 - 20;
  Annot::Color c = annot.GetColor();
  if (c.count == 0) {
    c.count = 3;
    c.c[0] = c.c[1] = 1;
    c.c[2] = 0;
  }
  ContentWriter w;
  w.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity());
  w.SetColor(c, false);
  w.Op("0 G 1 w 1 j");
  // The sheet with a folded lower-right corner.
  w.MoveTo(x + 1.5, y + 19.5);
  w.LineTo(x + 18.5, y + 19.5);
  w.LineTo(x + 18.5, y + 6);
  w.LineTo(x + 13, y + 0.5);
  w.LineTo(x + 1.5, y + 0.5);
  w.Close();
  w.Op("b");
  w.MoveTo(x + 18.5, y + 6);
  w.LineTo(x + 13, y + 6);
  w.LineTo(x + 13, y + 0.5);
  w.Op("S");
  for (int i = 0; i < 4; ++i) {
    w.MoveTo(x + 4, y + 15.5 - 3 * i);
    w.LineTo(x + (i == 3 ? 11 : 16), y + 15.5 - 3 * i);
  }
  w.Op("S");
  return GeneratedAppearance{w.Text(), Rect(x, y, x + 20, y + 20), w.Resources()};
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
