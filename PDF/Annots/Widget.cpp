#include "PDF/Annots/Widget.h"

#include "Common/Exception.h"

namespace kyv {
namespace PDF {
namespace Annots {

Field Widget::GetField() const {
  if (!IsValid()) KYV_THROW("this->IsValid()", "Operation on invalid object");
  return Field(GetSDFObj());
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
