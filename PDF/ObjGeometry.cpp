#include "PDF/ObjGeometry.h"

#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

Common::Matrix2D MatrixFromArray(SDF::Obj* array) {
  if (!SDF::Obj::IsArray(array) || array->Size() != 6) return Common::Matrix2D();
  double m[6];
  for (int i = 0; i < 6; ++i) {
    SDF::Obj* v = array->GetAt(i);
    if (!SDF::Obj::IsNumber(v)) return Common::Matrix2D();
    m[i] = v->GetNumber();
  }
  return Common::Matrix2D(m[0], m[1], m[2], m[3], m[4], m[5]);
}

}  // namespace PDF
}  // namespace kyv
