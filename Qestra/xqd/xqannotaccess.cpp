// Reading and writing single annotation dictionaries: subtype and action
// type, the markup and link-like classes, rectangles, quad boxes, URIs and
// group ids.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

bool IsDict(const SDF::Obj* o) { return o && o->IsDict(); }

const char* NameOf(SDF::Obj* dict, const char* key) {
  SDF::Obj* v = IsDict(dict) ? dict->FindObj(key) : nullptr;
  return v && v->IsName() ? v->GetName() : nullptr;
}

bool Number(SDF::Obj* array, int i, double* out) {
  SDF::Obj* v = array->GetAt(i);
  if (!v || !v->IsNumber() || !std::isfinite(v->GetNumber())) return false;
  *out = v->GetNumber();
  return true;
}

}  // namespace

const char* xqAnnotGetSubtype(SDF::Obj* annot) { return NameOf(annot, "Subtype"); }

bool xqAnnotIsMarkup(SDF::Obj* annot) {
  const char* subtype = xqAnnotGetSubtype(annot);
  return subtype && xqAnnotIsMarkupName(subtype);
}

const char* xqAnnotGetActionType(SDF::Obj* annot) {
  if (!IsDict(annot)) return nullptr;
  if (const char* type = NameOf(annot, "Type")) {
    if (std::strcmp(type, "Annot") != 0) {
      YZV_REPORT(35, "%s", "Not an annotation");
      return nullptr;
    }
  } else {
    const char* subtype = xqAnnotGetSubtype(annot);
    if (!subtype) return nullptr;
    if (std::strcmp(subtype, "Link") != 0) {
      YZV_REPORT(35, "%s", "Not a link annotation");
      return nullptr;
    }
  }
  SDF::Obj* action = annot->FindObj("A");
  if (IsDict(action)) return NameOf(action, "S");
  if (annot->FindObj("Dest")) return "GoTo";
  YZV_REPORT(12, "%s", "Not a valid annot (no dest or action)");
  return nullptr;
}

bool xqAnnotIsLinkLike(SDF::Obj* annot) {
  const char* action = xqAnnotGetActionType(annot);
  if (!action) return false;
  static const char* const kLinkActions[] = {"GoTo",           "Qestra Image Box", "Qestra Table Box",
                                             "Qestra Crop Box", "Qestra Area Box",  "Qestra Zone Box",
                                             "GoToR",          "URI",              "Launch",
                                             "Qestra Order Box"};
  for (const char* name : kLinkActions) {
    if (std::strcmp(action, name) == 0) return true;
  }
  return false;
}

bool xqAnnotGetRect(SDF::Obj* annot, XQRect* out) {
  SDF::Obj* rect = IsDict(annot) ? annot->FindObj("Rect") : nullptr;
  if (!out || !rect || !rect->IsArray() || rect->Size() < 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    if (!Number(rect, i, &v[i])) return false;
  }
  *out = XQRect{float(std::max(v[1], v[3])), float(std::min(v[0], v[2])), float(std::min(v[1], v[3])),
                float(std::max(v[0], v[2]))};
  return true;
}

int xqAnnotSetRect(SDF::Obj* annot, const XQRect& rect) {
  if (!IsDict(annot)) return 0;
  SDF::Obj* target = annot->FindObj("Rect");
  if (!target || !target->IsArray()) target = annot->PutArray("Rect");
  while (target->Size() > 0) target->EraseAt(target->Size() - 1);
  for (float v : {rect.left, rect.bottom, rect.right, rect.top}) target->PushBackNumber(v);
  return 0;
}

bool xqAnnotQuadBBox(SDF::Obj* quadPoints, int first, XQRect* out) {
  if (!out || !quadPoints || !quadPoints->IsArray() || first < 0 || first + 8 > quadPoints->Size()) return false;
  double x[4], y[4];
  for (int k = 0; k < 4; ++k) {
    if (!Number(quadPoints, first + 2 * k, &x[k]) || !Number(quadPoints, first + 2 * k + 1, &y[k])) return false;
  }
  *out = XQRect{float(*std::max_element(y, y + 4)), float(*std::min_element(x, x + 4)), float(*std::min_element(y, y + 4)),
                float(*std::max_element(x, x + 4))};
  return true;
}

char* xqAnnotGetURI(SDF::Obj* annot) {
  if (!IsDict(annot)) {
    YZV_REPORT(35, "%s", "xqAnnotAddAction: Not an annot");
    return nullptr;
  }
  SDF::Obj* action = annot->FindObj("A");
  SDF::Obj* uri = IsDict(action) ? action->FindObj("URI") : nullptr;
  if (!uri || !uri->IsString()) return nullptr;
  // The string's value: a string made in this session has no stored bytes,
  // and an encrypted file's stored bytes are not the text.
  const std::vector<UInt8> bytes(uri->GetBuffer(), uri->GetBuffer() + uri->Size());
  auto* out = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (!out) {
    YZV_REPORT(4, "Out of memory (%s)", "xqAnnotGetURI");
    return nullptr;
  }
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = '\0';
  return out;
}

int xqAnnotHasURI(SDF::Obj* annot) {
  if (!IsDict(annot)) {
    YZV_REPORT(35, "%s", "xqAnnotAddAction: Not an annot");
    return 0;
  }
  SDF::Obj* action = annot->FindObj("A");
  SDF::Obj* uri = IsDict(action) ? action->FindObj("URI") : nullptr;
  return uri && uri->IsString() ? 1 : 0;
}

int32_t xqAnnotGetGroupId(SDF::Obj* annot) {
  SDF::Obj* id = IsDict(annot) ? annot->FindObj("GroupID") : nullptr;
  if (!id || !id->IsNumber() || !std::isfinite(id->GetNumber()) || std::fabs(id->GetNumber()) > 2147483647.0) return 0;
  return int32_t(id->GetNumber());
}

void xqAnnotSetGroupId(XQDoc* doc, SDF::Obj* annot, int32_t id) {
  (void)doc;
  if (IsDict(annot)) annot->PutNumber("GroupID", id);
}

}  // namespace kyv::Qestra
