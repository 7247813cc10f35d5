#include "Qestra/xqd/xqtag.h"

#include "Qestra/xqd/xqobj-tovalis.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "PDF/ElementBuilderImpl.h"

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

namespace {

// MCIDs past this are no page's: a tree that asks for more is broken.
constexpr int32_t kMaxMcid = int32_t(1) << 24;

bool IsNumber(SDF::Obj* obj) { return xqObjIsKind(obj, 5) || xqObjIsKind(obj, 6); }
bool IsDict(SDF::Obj* obj) { return xqObjIsKind(obj, 1); }
bool IsArray(SDF::Obj* obj) { return xqObjIsKind(obj, 7); }

bool SameObject(SDF::Obj* a, SDF::Obj* b) {
  if (!a || !b) return false;
  return a == b || (xqObjIsIndirect(a) && xqObjIsIndirect(b) && xqObjGetObjNum(a) == xqObjGetObjNum(b));
}

// Whether a kid of a structure element (whose own page is `pg`) names the
// sequence `mcid` of `page`'s content: an MCID, or a marked-content
// reference with no stream of its own.
bool KidNames(SDF::Obj* kid, SDF::Obj* pg, SDF::Obj* page, int32_t mcid) {
  if (IsNumber(kid)) return xqObjGetDouble(kid) == mcid && (!pg || SameObject(pg, page));
  if (!IsDict(kid)) return false;
  if (!xqObjNameIs(xqDictFind(kid, "Type"), "MCR") || xqDictFind(kid, "Stm")) return false;
  SDF::Obj* id = xqDictFind(kid, "MCID");
  if (!IsNumber(id) || xqObjGetDouble(id) != mcid) return false;
  SDF::Obj* own = xqDictFind(kid, "Pg");
  if (!own) own = pg;
  return !own || SameObject(own, page);
}

constexpr int kKidItself = -1;  // the element's /K is the kid
constexpr int kNoKid = -2;

// Where the element names `mcid` of the page: its /K itself, the index in
// its /K array, or nowhere.
int KidPlace(SDF::Obj* element, SDF::Obj* page, int32_t mcid) {
  SDF::Obj* kids = xqDictFind(element, "K");
  SDF::Obj* pg = xqDictFind(element, "Pg");
  if (!kids) return kNoKid;
  if (!IsArray(kids)) return KidNames(kids, pg, page, mcid) ? kKidItself : kNoKid;
  const int count = xqArraySize(kids);
  for (int i = 0; i < count; ++i) {
    if (KidNames(xqArrayGet(kids, i), pg, page, mcid)) return i;
  }
  return kNoKid;
}

// A reference to the sequence `mcid` of the page, as a kid of an element:
// a dictionary of no document, for the array to take in.
SDF::Obj* Reference(SDF::Obj* page, int32_t mcid) {
  const XQFreeDict mcr = xqDictCreateFree();
  xqDictPutName(mcr.get(), "Type", "MCR");
  xqDictPutNumber(mcr.get(), "MCID", mcid);
  xqDictPut(mcr.get(), "Pg", page);
  return xqObjClone(mcr.get());
}

// Puts `kid` (an MCID or a reference like `like`) into the element after
// its kid at `place`.
void AddKidAfter(SDF::Obj* element, int place, SDF::Obj* page, int32_t after, int32_t mcid) {
  SDF::Obj* kids = xqDictFind(element, "K");
  if (place == kKidItself) {
    if (IsNumber(kids)) {
      SDF::Obj* both = xqDictPutArray(element, "K");
      xqArrayAppendNumber(both, after);
      xqArrayAppendNumber(both, mcid);
      return;
    }
    // A reference: kept (a reference to it, or a copy of it when it is
    // the element's own), the new one after it.
    SDF::Obj* kept = xqObjClone(kids);
    SDF::Obj* both = xqDictPutArray(element, "K");
    xqArrayPush(both, kept);
    xqArrayPush(both, Reference(page, mcid));
    return;
  }
  if (IsNumber(xqArrayGet(kids, place))) {
    xqArrayInsertNumber(kids, place + 1, mcid);
    return;
  }
  xqArrayInsert(kids, place + 1, Reference(page, mcid));
}

}  // namespace

XQContentIds::XQContentIds(SDF::Obj* page, int32_t highest) : m_page(page) {
  SDF::Obj* parents = page ? PDF::FindStructParentTree(page) : nullptr;
  if (!IsArray(parents) || xqArraySize(parents) >= kMaxMcid || highest >= kMaxMcid) return;
  m_parents = parents;
  m_next = std::max(xqArraySize(parents), highest + 1);
}

int32_t XQContentIds::Fresh(int32_t mcid) {
  try {
    if (!m_parents || mcid < 0 || mcid >= xqArraySize(m_parents) || m_next >= kMaxMcid) return -1;
    SDF::Obj* element = xqArrayGet(m_parents, mcid);
    if (!IsDict(element) || KidPlace(element, m_page, mcid) == kNoKid) return -1;
    m_given.push_back({mcid, m_next, element});
    return m_next++;
  } catch (const std::exception&) {
    // A tree that cannot be read gives no new MCIDs.
    return -1;
  }
}

bool XQContentIds::Apply() {
  if (m_given.empty()) return true;
  try {
    // Each piece goes after the one before it of the same sequence.
    std::map<int32_t, int32_t> last;
    for (const Piece& piece : m_given) {
      auto [at, first] = last.emplace(piece.from, piece.from);
      const int place = KidPlace(piece.element, m_page, at->second);
      if (place == kNoKid) return false;
      while (xqArraySize(m_parents) < piece.mcid) xqArrayAppendNull(m_parents);
      if (xqArraySize(m_parents) != piece.mcid) return false;
      xqArrayPush(m_parents, piece.element);
      AddKidAfter(piece.element, place, m_page, at->second, piece.mcid);
      at->second = piece.mcid;
    }
    m_given.clear();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kyv::Qestra
