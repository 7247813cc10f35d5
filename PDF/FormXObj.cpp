/*
 * Reads the entries of a form dictionary on demand through a plain pointer. Nothing is cached, so
 * each call sees the dictionary as it is at that moment, and a null form acts like one without
 * entries. Both group colour queries go through GroupCS but treat a missing space differently: one
 * answers DeviceCMYK, the other the caller's fallback.
 */
#include "PDF/FormXObj.h"

#include <cstring>

#include "PDF/ContentColorSpace.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

bool FormXObj::GetBBox(Rect& out) const {
  out = Rect();
  SDF::Obj* box = mp_form ? mp_form->FindObj("BBox") : nullptr;
  if (!SDF::Obj::IsArray(box)) return false;
  out = ReadRectArray(box);
  return box->Size() == 4;
}

// The two flags are written only when their entries are booleans, so the caller has to set
// defaults before the call.
bool FormXObj::IsTransparencyGroup(bool& isolated, bool& knockout) const {
  SDF::Obj* group = mp_form ? mp_form->FindObj("Group") : nullptr;
  if (!SDF::Obj::IsDict(group)) return false;
  SDF::Obj* s = group->FindObj("S");
  if (!SDF::Obj::IsName(s) || std::strcmp(s->GetName(), "Transparency") != 0) return false;
  SDF::Obj* i = group->FindObj("I");
  if (SDF::Obj::IsBool(i)) isolated = i->GetBool();
  SDF::Obj* k = group->FindObj("K");
  if (SDF::Obj::IsBool(k)) knockout = k->GetBool();
  return true;
}

// The group's S entry is not looked at, so a CS is returned for a group of another subtype too.
SDF::Obj* FormXObj::GroupCS() const {
  SDF::Obj* group = mp_form ? mp_form->FindObj("Group") : nullptr;
  return SDF::Obj::IsDict(group) ? group->FindObj("CS") : nullptr;
}

ColorSpace FormXObj::GetGroupColorSpace() const {
  SDF::Obj* cs = GroupCS();
  if (!cs) return ColorSpace::CreateDeviceCMYK();
  return CreateContentColorSpace(cs);
}

Int32 FormXObj::GetGroupColorModel(Int32 fallback, bool color_managed) const {
  if (!color_managed) return fallback;
  SDF::Obj* cs = GroupCS();
  if (!cs) return fallback;
  switch (ClassifyColorSpace(cs)) {
    case ColorSpace::kDeviceRGB:
      return 4;
    case ColorSpace::kDeviceCMYK:
      return 5;
    default:
      return fallback;
  }
}

Common::Matrix2D FormXObj::GetMatrix() const {
  SDF::Obj* m = mp_form ? mp_form->FindObj("Matrix") : nullptr;
  if (!SDF::Obj::IsArray(m) || m->Size() != 6) return Common::Matrix2D();
  double v[6];
  for (int i = 0; i < 6; ++i) {
    SDF::Obj* n = m->GetAt(i);
    // One entry that is not a number discards the whole matrix; values read before it are not
    // used.
    if (!SDF::Obj::IsNumber(n)) return Common::Matrix2D();
    v[i] = n->GetNumber();
  }
  return Common::Matrix2D(v[0], v[1], v[2], v[3], v[4], v[5]);
}

}  // namespace PDF
}  // namespace kyv
