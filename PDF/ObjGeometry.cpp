#include "PDF/ObjGeometry.h"

#include "PDF/Page.h"
#include "SDF/Name.h"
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

namespace {

bool ReadBox(SDF::Obj* array, Rect& out) {
  if (!SDF::Obj::IsArray(array) || array->Size() < 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* n = array->GetAt(i);
    if (!SDF::Obj::IsNumber(n)) return false;
    v[i] = n->GetNumber();
  }
  out.Set(v[0], v[1], v[2], v[3]);
  return true;
}

}  // namespace

Rect PagePlacementBox(SDF::Obj* page) {
  Rect box = IMPL_KYV_PageGetMediaBox(page);
  Rect crop;
  if (ReadBox(IMPL_KYV_PageFindInheritedAttribute(page, "CropBox"), crop)) {
    Rect media = box;
    media.Normalize();
    crop.Normalize();
    Rect both;
    if (both.IntersectRect(crop, media)) {
      box = both;
    } else if (crop.Width() != 0 && crop.Height() != 0) {
      box = crop;
    } else {
      box = IMPL_KYV_PageGetBox(page, kMediaBox);
    }
  }
  box.Normalize();
  return box;
}

Common::Matrix2D PageRotationMatrix(const Rect& box, Int32 quarter_turns) {
  switch (((quarter_turns % 4) + 4) % 4) {
    case 1:
      return Common::Matrix2D(0, -1, 1, 0, -box.y1, box.x2);
    case 2:
      return Common::Matrix2D(-1, 0, 0, -1, box.x2, box.y2);
    case 3:
      return Common::Matrix2D(0, 1, -1, 0, box.y2, -box.x1);
    default:
      return Common::Matrix2D(1, 0, 0, 1, -box.x1, -box.y1);
  }
}

}  // namespace PDF
}  // namespace kyv
