#pragma once
// The handle of a Line annotation; its appearance is the line generator of
// the drawing generators (GenerateLine), written as a form by the base.
#include <string>

#include "PDF/Annot.h"
#include "PDF/Annots/AnnotsUtil.h"

namespace kyv {
namespace PDF {
namespace Annots {

// The caption style of a Line annotation: Helv, 9, black, line height 9
// unless the default style of its rich contents says otherwise.
struct LineTextStyle {
  double size = 9;
  std::string family = "Helv";
  double line_height = 9;
  Annot::Color color;  // count 0: black in DeviceGray
};
// Reads the declarations of the first style attribute of /RC (and of the
// first paragraph's own) into `style`; values that do not read keep theirs.
void ReadLineTextStyle(const Annot& annot, LineTextStyle& style);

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
