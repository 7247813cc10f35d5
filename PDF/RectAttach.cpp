// Rect::Attach lives with the object layer it reads; Common only declares it.
#include "Common/DiagnosticHooks.h"
#include "Common/Rect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

void Rect::Attach(SDF::Obj* array) {
  if (!array) {
    Set(0, 0, 0, 0);
    return;
  }
  mp_attached_array = array;
  double coords[4];
  bool has_null = false;
  for (int k = 0; k < 4; ++k) {
    SDF::Obj* item = array->GetAt(k);
    // A null coordinate is read as 0; such a rectangle is damaged but usable.
    const bool null = SDF::Obj::IsNull(item);
    has_null = has_null || null;
    coords[k] = null ? 0 : item->GetNumber();
  }
  if (has_null) {
    Common::OnSoftCheckFailed(
        "!SDF::Obj::IsNull(item0) && !SDF::Obj::IsNull(item1) && !SDF::Obj::IsNull(item2) && "
        "!SDF::Obj::IsNull(item3)",
        __LINE__, __FILE__, "kyv::PDF::Rect::Attach", "null found inside rectangle");
  }
  Set(coords[0], coords[1], coords[2], coords[3]);
}

}  // namespace PDF
}  // namespace kyv
