#include "Qestra/xqd/xqtag.h"

#include "Qestra/xqd/xqobj-tovalis.h"

#include <cstdlib>
#include <cstring>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"

namespace kyv::Qestra {
namespace {

// Parent chains deeper than this are loops: no real document nests so far.
constexpr int kMaxParents = 64;

const char* NameOf(SDF::Obj* dict, const char* key) {
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
  return v && xqObjIsKind(v, 2) ? xqObjGetName(v) : nullptr;
}

}  // namespace

int xqOCIsOn(SDF::Obj* dict) {
  const char* type = NameOf(dict, "Type");
  if (!type) return 1;
  if (!std::strcmp(type, "OCMD")) return xqOCMDIsVisible(dict);
  if (!std::strcmp(type, "OCG")) {
    SDF::Obj* state = xqDictFind(dict, "State");
    return state && xqObjIsKind(state, 5) ? (xqObjGetDouble(state) != 0 ? 1 : 0) : 1;
  }
  return 1;
}

int xqOCMDIsVisible(SDF::Obj* ocmd) {
  if (!ocmd || !xqObjIsKind(ocmd, 1)) return 1;
  SDF::Obj* groups = xqDictFind(ocmd, "OCGs");
  int all_on = 1, any_on = 0;
  if (groups && xqObjIsKind(groups, 1)) {
    // A group that is itself a membership dictionary would recurse.
    const char* type = NameOf(groups, "Type");
    all_on = any_on = type && !std::strcmp(type, "OCMD") ? 1 : xqOCIsOn(groups);
  } else if (groups && xqObjIsKind(groups, 7)) {
    for (int i = 0; i < int(xqObjSize(groups)); ++i) {
      SDF::Obj* g = xqArrayGet(groups, i);
      if (!g || !xqObjIsKind(g, 1)) continue;
      const char* type = NameOf(g, "Type");
      const int v = type && !std::strcmp(type, "OCMD") ? 1 : xqOCIsOn(g);
      all_on = all_on && v;
      any_on = any_on || v;
    }
  } else {
    return 1;
  }
  const char* policy = NameOf(ocmd, "P");
  if (policy && !std::strcmp(policy, "AllOn")) return all_on;
  if (policy && !std::strcmp(policy, "AnyOff")) return all_on ? 0 : 1;
  if (policy && !std::strcmp(policy, "AllOff")) return any_on ? 0 : 1;
  return any_on;
}

int xqOCIsVisible(SDF::Obj* dict) {
  for (int depth = 0; dict && xqObjIsKind(dict, 1) && depth < kMaxParents; ++depth) {
    const char* type = NameOf(dict, "Type");
    if (type && !std::strcmp(type, "OCMD") && !xqOCMDIsVisible(dict)) return 0;
    if (type && !std::strcmp(type, "OCG")) {
      SDF::Obj* state = xqDictFind(dict, "State");
      if (state && xqObjIsKind(state, 5) && xqObjGetDouble(state) == 0) return 0;
    }
    SDF::Obj* parent = xqDictFind(dict, "Parent");
    if (parent == dict) {
      xqDictPutNull(dict, "Parent");
      return 1;
    }
    dict = parent;
  }
  return 1;
}

int xqDocSetPrivateString(XQDoc* doc, const char* key, const char* value) {
  if (!doc || !key || !value) return 0;
  SDF::Obj* dict = xqDocGetEngineDict(doc);
  if (!dict) return yzvErrorGet();
  xqDictPutString(dict, key, value);
  return 0;
}

int xqDocSetTargetLang(XQDoc* doc, const char* text) {
  int32_t* lang = xqDocTargetLangSlot(doc);
  if (!lang) return 0;
  *lang = text ? int32_t(std::strtol(text, nullptr, 10)) : 0;
  return text ? xqDocSetPrivateString(doc, "TargetLang", text) : 0;
}

int32_t xqDocGetTargetLang(XQDoc* doc) {
  int32_t* lang = xqDocTargetLangSlot(doc);
  return lang ? *lang : 0;
}

int xqDocSetUid(XQDoc* doc, const char* text) {
  std::string* uid = xqDocUidSlot(doc);
  if (!uid || !text) return 0;
  *uid = text;
  return xqDocSetPrivateString(doc, "DocUid", uid->c_str());
}

std::string xqDocGetUid(XQDoc* doc) {
  std::string* uid = xqDocUidSlot(doc);
  return uid ? *uid : std::string();
}

int xqDocChangeCount(XQDoc* doc) {
  if (!doc) return 0;
  SDF::Obj* dict = xqDocGetEngineDict(doc);
  SDF::Obj* changes = dict ? xqDictFind(dict, "Changes") : nullptr;
  return changes && xqObjIsKind(changes, 7) ? 1 + int(xqObjSize(changes)) : 1;
}

namespace {

// The tag's name, or null: *why is then 35 for what is no tag, 34 for an
// element without /S, 0 for the tree root, which has none.
const char* TagName(SDF::Obj* tag, int* why) {
  *why = 0;
  if (tag && xqObjIsKind(tag, 2)) return xqObjGetName(tag);
  if (!tag || !xqObjIsKind(tag, 1)) {
    *why = 35;
    return nullptr;
  }
  if (const char* name = NameOf(tag, "TagName")) return name;
  const char* type = NameOf(tag, "Type");
  if (type && !std::strcmp(type, "StructTreeRoot")) return nullptr;
  if (const char* s = NameOf(tag, "S")) return s;
  *why = 34;
  return nullptr;
}

}  // namespace

std::string xqTagGetName(SDF::Obj* tag) {
  int why = 0;
  if (const char* name = TagName(tag, &why)) return name;
  if (why == 35) YZV_REPORT(35, "Invalid tag");
  if (why == 34) YZV_REPORT(34, "Type missing from Structural Element");
  return "";
}

int xqTagCompareNamed(SDF::Obj* tagA, SDF::Obj* tagB, const char* name) {
  auto named = [name](SDF::Obj* tag) {
    int why = 0;
    const char* n = name ? TagName(tag, &why) : nullptr;
    return n && !std::strcmp(n, name);
  };
  if (!named(tagA) || !named(tagB)) return -1;
  return xqObjEqual(tagA, tagB) ? 1 : 0;
}

int xqTagCompareParas(SDF::Obj* tagA, SDF::Obj* tagB) { return xqTagCompareNamed(tagA, tagB, "P"); }

}  // namespace kyv::Qestra
