// The point setters of the typed annotation handles: callout lines,
// vertices, ink paths and link quadrilaterals.
#include <cmath>

#include "Common/Exception.h"
#include "PDF/Annots/FreeText.h"
#include "PDF/Annots/Link.h"
#include "PDF/Annots/PolyLine.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Annots {

namespace {

bool Present(const SDF::Obj* o) { return o && !(o->IsIndirect() && o->IsFree()); }

void CheckIndex(Int32 index, const char* condition, const char* function) {
  if (index < 0) throw Common::Exception(condition, __LINE__, __FILE__, function, "Bad params", 0);
}

// The array under `key`, made when missing or not an array.
SDF::Obj* ArrayEntry(SDF::Obj* dict, const char* key) {
  SDF::Obj* arr = dict->FindObj(key);
  if (!Present(arr) || !arr->IsArray()) arr = dict->PutArray(key);
  return arr;
}

// Entries [first, first + count) of `arr` set to `values`, the array padded
// with zeros to reach them.
void PutNumbersAt(SDF::Obj* arr, Int64 first, const double* values, Int32 count) {
  while (arr->Size() < first + count) arr->PushBackNumber(0);
  for (Int32 k = 0; k < count; ++k) {
    SDF::Obj* e = arr->GetAt(static_cast<int>(first + k));
    if (e && e->IsNumber()) {
      e->SetNumber(values[k]);
    } else {
      arr->InsertNumber(static_cast<int>(first + k), values[k]);
      arr->EraseAt(static_cast<int>(first + k + 1));
    }
  }
}

}  // namespace

void FreeText::SetCalloutLinePoints(const Point& p1, const Point& p2, const Point& p3) {
  CheckValid("kyv::PDF::Annots::FreeText::SetCalloutLinePoints");
  SDF::Obj* cl = GetSDFObj()->PutArray("CL");
  for (const Point* p : {&p1, &p2, &p3}) {
    cl->PushBackNumber(p->x);
    cl->PushBackNumber(p->y);
  }
  SetIntentName(e_FreeTextCallout);
  // The text box keeps its place inside the grown rectangle.
  const Rect inner = GetInnerRect();
  for (const Point* p : {&p1, &p2, &p3}) IncludePoint(p->x, p->y);
  SetContentRect(inner);
}

void FreeText::SetIntentName(Int32 intent) {
  CheckValid("kyv::PDF::Annots::FreeText::SetIntentName");
  static const char* const kNames[] = {"FreeText", "FreeTextCallout", "FreeTextTypeWriter"};
  GetSDFObj()->PutName("IT", intent >= 0 && intent <= 2 ? kNames[intent] : "Unknown");
}

void PolyLine::SetVertex(Int32 index, const Point& p) {
  CheckValid("kyv::PDF::Annots::PolyLine::SetVertex");
  CheckIndex(index, "index>=0", "kyv::PDF::Annots::PolyLine::SetVertex");
  const double xy[2] = {p.x, p.y};
  PutNumbersAt(ArrayEntry(GetSDFObj(), "Vertices"), Int64(index) * 2, xy, 2);
  IncludePoint(p.x, p.y);
}

void Ink::SetPoint(Int32 path_index, Int32 point_index, const Point& p) {
  CheckValid("kyv::PDF::Annots::Ink::SetPoint");
  CheckIndex(path_index, "path_index>=0", "kyv::PDF::Annots::Ink::SetPoint");
  CheckIndex(point_index, "point_index>=0", "kyv::PDF::Annots::Ink::SetPoint");
  SDF::Obj* list = ArrayEntry(GetSDFObj(), "InkList");
  while (list->Size() <= path_index) list->PushBackArray();
  SDF::Obj* path = list->GetAt(path_index);
  if (!path) {
    throw Common::Exception("th", __LINE__, __FILE__, "kyv::PDF::Annots::Ink::SetPoint",
                            "unexpected failure of array.GetAt()", 0);
  }
  if (!Present(path) || !path->IsArray()) path = list->InsertArray(path_index);
  const double xy[2] = {p.x, p.y};
  PutNumbersAt(path, Int64(point_index) * 2, xy, 2);
  IncludePoint(p.x, p.y);
}

void Link::SetQuadPoint(Int32 index, const QuadPoint& q) {
  CheckValid("kyv::PDF::Annots::Link::SetQuadPoint");
  CheckIndex(index, "index>=0", "kyv::PDF::Annots::Link::SetQuadPoint");
  const double v[8] = {q.x1, q.y1, q.x2, q.y2, q.x3, q.y3, q.x4, q.y4};
  PutNumbersAt(ArrayEntry(GetSDFObj(), "QuadPoints"), Int64(index) * 8, v, 8);
}

void Link::SetAction(SDF::Obj* action) {
  CheckValid("kyv::PDF::Annots::Link::SetAction");
  if (!action) KYV_THROW("action", "Bad params");
  // An indirect action (or the value of one) is referred to; a direct one
  // is copied, since the caller keeps what it owns.
  SDF::Indirect* owner = action->IsIndirect() ? nullptr : action->GetIndirect();
  if (action->IsIndirect()) {
    GetSDFObj()->Put("A", action);
  } else if (owner && owner->GetValue() == action) {
    GetSDFObj()->Put("A", owner);
  } else {
    GetSDFObj()->PutClone("A", action);
  }
  GetSDFObj()->Erase("Dest");
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv
