// Caret appearance: a caret whose sides curve inwards, filling the content
// rectangle, and a pilcrow beside it for the symbol P.
#include <cstring>

#include "PDF/Annots/AnnotsUtil.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Annots {

// Builds the caret's content stream in one pass, with one colour for fill and stroke, and returns
// it with a box covering the drawing and the annotation's rectangle.
std::optional<GeneratedAppearance> GenerateCaret(const Annot& annot) {
  if (!annot.IsValid()) return std::nullopt;
  Rect r = annot.GetRect();
  if (r.Width() < 1.99 || r.Height() < 1.99) r.Inflate(2);
  // Taken after r is enlarged, so a degenerate inner rectangle falls back to one with a drawable
  // size.
  Rect c = annot.GetInnerRect();
  if (c.Width() < 1.99 || c.Height() < 1.99) c = r;
  Annot::Color color = annot.GetColor();
  // No colour means CMYK black, K = 1.
  if (color.count == 0) {
    color.count = 4;
    color.c[3] = 1;
  }
  ContentWriter w;
  w.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity());
  w.SetColor(color, false);
  w.SetColor(color, true);
  w.SetLineWidth(0.5);
  const double cw = c.Width(), ch = c.Height();
  w.MoveTo(c.x1, c.y1);
  // For c = 0 0 20 10 the arcs run (0,0) to the tip (10,10), then down to (20,0).
  AppendArc(w, c.x1, c.y1 + ch, cw / 2, ch, -90, 90, true);
  AppendArc(w, c.x1 + cw, c.y1 + ch, cw / 2, ch, 180, 90, true);
  w.LineTo(c.x1, c.y1);
  w.Close();
  w.Op("B");
  SDF::Obj* sy = annot.GetSDFObj()->FindObj("Sy");
  if (sy && sy->IsName() && !std::strcmp(sy->GetName(), "P")) {
    // Growing r itself makes the final union cover the pilcrow.
    r.x2 += 10;
    r.y1 -= 15;
    w.SetLineWidth(1);
    w.MoveTo(r.x2 - 1, r.y1);
    w.LineTo(r.x2 - 1, r.y1 + 15);
    w.Op("S");
    w.MoveTo(r.x2, r.y1 + 15);
    w.LineTo(r.x2 - 4, r.y1 + 15);
    w.LineTo(r.x2 - 4, r.y1);
    w.Op("S");
    w.MoveTo(r.x2 - 4, r.y1 + 15);
    AppendArc(w, r.x2 - 4.5, r.y1 + 12.5, 3, 3, 90, 180, true);
    w.Op("f");
  }
  Rect box = w.Box();
  // Half the widest pen, 1, since strokes straddle their path.
  box.Inflate(0.5);
  box.Union(r);
  return GeneratedAppearance{w.Text(), box, w.Resources()};
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
