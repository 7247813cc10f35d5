#pragma once
// The handle of a FreeText annotation: its callout line and intent.
#include "Common/Point.h"
#include "PDF/Annot.h"

namespace kyv {
namespace PDF {
namespace Annots {

class FreeText : public Annot {
public:
  enum IntentName : Int32 { e_FreeText = 0, e_FreeTextCallout, e_FreeTextTypeWriter };

  explicit FreeText(SDF::Obj* dict) : Annot(dict) {}

  // /CL := [x1 y1 x2 y2 x3 y3]; the intent becomes FreeTextCallout and the
  // rectangle grows to the points, the text box staying where it is.
  void SetCalloutLinePoints(const Point& p1, const Point& p2, const Point& p3);
  // /IT by the intent's name; any other value writes /Unknown.
  void SetIntentName(Int32 intent);
};

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
