#pragma once
// The handle of a Line annotation; its appearance is the line generator of
// the drawing generators (GenerateLine), written as a form by the base.
#include "PDF/Annot.h"
#include "PDF/Annots/AnnotsUtil.h"

namespace kyv {
namespace PDF {
namespace Annots {

class Line : public Annot {
public:
  explicit Line(SDF::Obj* dict) : Annot(dict) {}

  // /L's points; each grows the rectangle to the point.
  void SetStartPoint(const Point& p);
  void SetEndPoint(const Point& p);
};

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
