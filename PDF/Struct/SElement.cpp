#include "PDF/Struct/SElement.h"

#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Struct {

SElement::SElement(SDF::Obj* element) : mp_obj(element) {
  if (element && element->IsDict()) mp_k = element->FindObj("K");
}

SElement SElement::GetKidElement(Int32 index) const {
  if (!mp_obj || !mp_obj->IsDict()) return SElement();
  SDF::Obj* k = mp_obj->FindObj("K");
  if (!k) return SElement();
  if (k->IsArray() && index >= 0 && index < k->Size()) return SElement(k->GetAt(index));
  if (index == 0) return SElement(k);
  return SElement();
}

}  // namespace Struct
}  // namespace PDF
}  // namespace kyv
