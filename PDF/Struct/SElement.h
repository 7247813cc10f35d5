#pragma once
// A structure element handle: the element dictionary and its K entry (the
// kids). The handle borrows both; the document owns them.
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {
namespace Struct {

class SElement {
public:
  SElement() = default;
  // K is read when the element is a dictionary that has one.
  explicit SElement(SDF::Obj* element);

  bool IsValid() const noexcept { return mp_obj != nullptr; }
  SDF::Obj* GetSDFObj() const noexcept { return mp_obj; }
  SDF::Obj* GetK() const noexcept { return mp_k; }

  // Kid `index` of a K array; a single kid written without an array is kid
  // 0. Anything else gives an empty handle.
  SElement GetKidElement(Int32 index) const;

private:
  SDF::Obj* mp_obj = nullptr;
  SDF::Obj* mp_k = nullptr;
};

}  // namespace Struct
}  // namespace PDF
}  // namespace kyv
