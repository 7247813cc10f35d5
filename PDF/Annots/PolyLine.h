#pragma once
// The handles of PolyLine and Polygon annotations (their vertices) and of
// Ink annotations (their paths).
#include "Common/Point.h"
#include "PDF/Annot.h"

namespace kyv {
namespace PDF {
namespace Annots {

class PolyLine : public Annot {
public:
  explicit PolyLine(SDF::Obj* dict) : Annot(dict) {}
  // Vertex `index` of /Vertices (made when missing, padded with zeros);
  // the rectangle grows to the point. A negative index throws.
  void SetVertex(Int32 index, const Point& p);
};

class Ink : public Annot {
public:
  explicit Ink(SDF::Obj* dict) : Annot(dict) {}
  // Point `point_index` of path `path_index` of /InkList (the list and the
  // path made or padded as needed; an entry that is not an array gets a
  // new path inserted before it); the rectangle grows to the point.
  void SetPoint(Int32 path_index, Int32 point_index, const Point& p);
};

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
