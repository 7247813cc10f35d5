#include "Qestra/xqd/xqgalleyid.h"

#include <algorithm>
#include <cmath>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqrespage.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {

int32_t xqDocNewGalleyId(XQDoc* doc) {
  if (!doc) return 1;
  // Ids stored by earlier runs; a damaged entry counts as none.
  int32_t stored = 0;
  SDF::Obj* array = xqStyleCategory(doc, "Galley");
  const int size = array && array->IsArray() ? int(array->Size()) : 0;
  for (int i = 0; i < size; ++i) {
    SDF::Obj* dict = array->GetAt(i);
    SDF::Obj* id = dict && dict->IsDict() ? dict->FindObj("ID") : nullptr;
    if (!id || !id->IsNumber()) continue;
    const double v = id->GetNumber();
    if (std::isfinite(v) && v > stored && v < 2147483647.0) stored = int32_t(v);
  }
  return xqDocNextGalleyId(doc, stored);
}

}  // namespace kyv::Qestra
