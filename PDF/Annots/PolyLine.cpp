// Polygon and polyline appearances: the vertices joined by straight
// segments, a polygon closed and filled with /IC, a polyline open with its
// line endings.
#include <algorithm>

#include "PDF/Annots/AnnotsUtil.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Annots {

// Needs two vertices for an open line and three for a closed shape; with fewer there is no
// appearance.
std::optional<GeneratedAppearance> GeneratePolygon(const Annot& annot, bool closed) {
  if (!annot.IsValid()) return std::nullopt;
  const std::vector<Point> v = ReadVertices(annot.GetSDFObj()->FindObj("Vertices"));
  if (v.size() < 2) return std::nullopt;
  const Annot::BorderStyle bs = annot.GetBorderStyle();
  const Annot::Color c = annot.GetColor(), ic = annot.GetInteriorColor();
  EndingStyle start = EndingStyle::kNone, end = EndingStyle::kNone;
  if (!closed) ReadLineEndings(annot, start, end);
  // Relies on the order of EndingStyle: endings are filled when at least one of the two sorts
  // before kNone.
  const bool fill_endings =
      ic.count > 0 && !(start >= EndingStyle::kNone && end >= EndingStyle::kNone);
  ContentWriter w;
  w.SetOpacity(annot.GetStrokeOpacity(), annot.GetFillOpacity());
  w.SetLineWidth(bs.width);
  w.SetDash(bs.dash);
  if (closed || fill_endings) w.SetColor(ic, false);
  if (c.count > 0 && (closed || bs.width > 1.0 / 8192)) w.SetColor(c, true);
  Rect box = annot.GetRect();
  if (closed) {
    if (v.size() < 3) return std::nullopt;
    double intensity = 0;
    if (IsCloudy(annot, intensity)) {
      std::vector<Point> ring = v;
      const Point& a = ring.front();
      const Point& b = ring.back();
      // The cloud's ring repeats its first vertex unless the last one is already within 1/8192 of
      // it; the limit is squared, as the distance is.
      if ((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) > 1.0 / (1 << 26))
        ring.push_back(ring.front());
      w.Op("1 j");
      DrawCloudyPolygon(w, ring, intensity);
    } else {
      DrawPolygon(w, v);
    }
    w.Close();
    const bool fill = ic.count > 0, stroke = c.count > 0;
    // Without either colour the path still needs an operator to end it, which n does without
    // painting.
    w.Op(fill && stroke ? "B" : fill ? "f" : stroke ? "S" : "n");
    Rect b = w.Box();
    b.Inflate(bs.width / 2);
    box.Union(b);
  } else {
    w.MoveTo(v[0].x, v[0].y);
    for (size_t i = 1; i < v.size(); ++i) w.LineTo(v[i].x, v[i].y);
    w.Op("S");
    // The path's box is taken before the endings are drawn, since each ending returns its own.
    Rect b = w.Box();
    b.Inflate(bs.width / 2);
    box.Union(b);
    const size_t n = v.size();
    // The neighbouring vertex gives each ending its direction. With two vertices the calls use the
    // same segment in opposite directions.
    box.Union(DrawLineEnding(w, v[1], v[0], bs.width, false, start, fill_endings));
    box.Union(DrawLineEnding(w, v[n - 2], v[n - 1], bs.width, false, end, fill_endings));
  }
  return GeneratedAppearance{w.Text(), box, w.Resources()};
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
