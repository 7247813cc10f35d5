#pragma once
// A link annotation: what activating it does.
#include "PDF/Annot.h"
#include "PDF/Font/SmallHelpers.h"

namespace kyv {
namespace PDF {
namespace Annots {

class Link : public Annot {
public:
  using Annot::Annot;
  // The link's Dest when it has one, else its A action, else null.
  SDF::Obj* GetAction() const;
  // Quadrilateral `index` of /QuadPoints (made when missing, padded with
  // zeros); the rectangle stays. A negative index throws.
  void SetQuadPoint(Int32 index, const QuadPoint& q);
  // /A := the action's object; /Dest is removed.
  void SetAction(SDF::Obj* action);
};

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
