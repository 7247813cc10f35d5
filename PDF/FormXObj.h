#pragma once
// The view of a form XObject that a form element offers the rasteriser: its
// bounding box, matrix and transparency group.
#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/Types.h"
#include "PDF/ColorSpace.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class FormXObj {
public:
  explicit FormXObj(SDF::Obj* form = nullptr) : mp_form(form) {}
  SDF::Obj* GetSDFObj() const noexcept { return mp_form; }

  // The BBox; true only when it is an array of exactly four numbers. More
  // entries fill `out` from the first four; fewer fail with the object
  // model's error. Without BBox, 0 0 0 0.
  bool GetBBox(Rect& out) const;
  // True for a transparency group (Group with S Transparency); then the
  // group's I and K where they are booleans.
  bool IsTransparencyGroup(bool& isolated, bool& knockout) const;
  // The group's CS; DeviceCMYK when the form has none. A malformed space
  // fails as the colour subsystem fails.
  ColorSpace GetGroupColorSpace() const;
  // 4 for a DeviceRGB group, 5 for DeviceCMYK, `fallback` otherwise and
  // whenever colour management is off.
  Int32 GetGroupColorModel(Int32 fallback, bool color_managed) const;
  // The Matrix, identity when absent or malformed.
  Common::Matrix2D GetMatrix() const;

private:
  SDF::Obj* GroupCS() const;

  SDF::Obj* mp_form;
};

}  // namespace PDF
}  // namespace kyv
