// Named styles kept as PDF dictionaries, the engine dictionary's records
// and resource pages.
#include "Qestra/xqd/xqrespage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "SDF/Obj.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "Qestra/xqd/xqd.h"

namespace kyv::Qestra {
namespace {

// Style chains from a file may loop or run deep: each dictionary once, and
// no further than any real style sheet nests.
constexpr int kMaxStyleDepth = 64;

bool IsDictObj(SDF::Obj* o) { return o && o->IsDict(); }

int32_t IdOf(SDF::Obj* style) { return xqDictGetInt(style, "ID", 0); }

}  // namespace

SDF::Obj* xqStyleCategory(XQDoc* doc, const char* category) {
  SDF::Obj* scratch = xqDocGetScratch(doc);
  if (!scratch || !category) return nullptr;
  SDF::Obj* styles = scratch->FindObj("Styles");
  if (!IsDictObj(styles)) {
    styles = scratch->PutDict("Styles");
    xqDocForgetGalleyIds(doc);
  }
  SDF::Obj* array = styles->FindObj(category);
  if (!array || !array->IsArray()) {
    array = styles->PutArray(category);
    xqDocForgetGalleyIds(doc);
  }
  return array;
}

int xqStyleNextId(XQDoc* doc, const char* category) {
  SDF::Obj* array = xqStyleCategory(doc, category);
  if (!array) return 1;
  int highest = std::max(xqDocGetStyleCounter(doc), 0);
  for (int i = 0; i < array->Size(); ++i) highest = std::max(highest, IdOf(array->GetAt(i)));
  return highest > 0 ? highest + 1 : array->Size() + 1;
}

int xqStyleMaxFieldId(XQDoc* doc) {
  SDF::Obj* array = xqStyleCategory(doc, "Field");
  int highest = 0;
  for (int i = 0; array && i < array->Size(); ++i) highest = std::max(highest, IdOf(array->GetAt(i)));
  return highest;
}

SDF::Obj* xqStyleFind(XQDoc* doc, const char* category, const char* key, SDF::Obj* value) {
  SDF::Obj* array = xqStyleCategory(doc, category);
  if (!array || !key || !value) return nullptr;
  for (int i = array->Size() - 1; i >= 0; --i) {
    SDF::Obj* style = array->GetAt(i);
    if (!IsDictObj(style)) continue;
    SDF::Obj* entry = style->FindObj(key);
    if (entry && xqObjGetKind(entry) == xqObjGetKind(value) && xqObjEqual(entry, value)) return style;
  }
  // The paragraph styles the engine derived are found too.
  if (std::strcmp(category, "Para") == 0) {
    if (const std::vector<SDF::Obj*>* list = xqDocStyleList(doc, true)) {
      for (SDF::Obj* style : *list) {
        SDF::Obj* entry = IsDictObj(style) ? style->FindObj(key) : nullptr;
        if (entry && xqObjGetKind(entry) == xqObjGetKind(value) && xqObjEqual(entry, value)) return style;
      }
    }
  }
  return nullptr;
}

SDF::Obj* xqStyleGetAttr(SDF::Obj* style, const char* key, SDF::Obj** found_in) {
  if (found_in) *found_in = nullptr;
  if (!key) return nullptr;
  std::set<const SDF::Obj*> seen;
  const bool list_key = std::strstr(key, "List") != nullptr;
  for (int depth = 0; IsDictObj(style); ++depth) {
    if (depth > kMaxStyleDepth || !seen.insert(style->GetDirect(true)).second) {
      YZV_REPORT(12, "Syntax error");
      return nullptr;
    }
    SDF::Obj* value = style->FindObj(key);
    if (value && !value->IsNull()) {
      if (found_in) *found_in = style;
      return value;
    }
    if (list_key) {
      SDF::Obj* list = style->FindObj("ListStyle");
      SDF::Obj* listed = IsDictObj(list) ? list->FindObj(key) : nullptr;
      if (listed && !listed->IsNull()) {
        if (found_in) *found_in = list;
        return listed;
      }
    }
    style = style->FindObj("Parent");
  }
  return nullptr;
}

SDF::Obj* xqStyleGetAttrValue(SDF::Obj* style, const char* key) { return xqStyleGetAttr(style, key, nullptr); }

float xqStyleGetReal(SDF::Obj* style, const char* key) {
  SDF::Obj* v = xqStyleGetAttr(style, key, nullptr);
  return v && v->IsNumber() ? float(v->GetNumber()) : 0.0f;
}

int32_t xqStyleGetInt(SDF::Obj* style, const char* key) {
  SDF::Obj* v = xqStyleGetAttr(style, key, nullptr);
  if (!v || !v->IsNumber()) return 0;
  const double n = v->GetNumber();
  if (!std::isfinite(n)) return 0;
  return int32_t(std::clamp(std::trunc(n), -2147483648.0, 2147483647.0));
}

SDF::Obj* xqStyleGetName(SDF::Obj* style, const char* key) {
  SDF::Obj* v = xqStyleGetAttr(style, key, nullptr);
  return v && v->IsName() ? v : nullptr;
}

char* xqStyleGetString(SDF::Obj* style, const char* key) {
  SDF::Obj* v = xqStyleGetAttr(style, key, nullptr);
  return v && v->IsString() ? xqString2char(v) : nullptr;
}

SDF::Obj* xqStyleGetListStyle(SDF::Obj* style) {
  SDF::Obj* v = IsDictObj(style) ? style->FindObj("ListStyle") : nullptr;
  return IsDictObj(v) ? v : nullptr;
}

SDF::Obj* xqStyleGetParent(SDF::Obj* style) {
  SDF::Obj* v = IsDictObj(style) ? style->FindObj("Parent") : nullptr;
  return IsDictObj(v) ? v : nullptr;
}

bool xqStyleHasParent(SDF::Obj* style) { return xqStyleGetParent(style) != nullptr; }

PDF::YzvFont* xqStyleGetFont(XQDoc* doc, SDF::Obj* style) {
  SDF::Obj* found = nullptr;
  SDF::Obj* ref = xqStyleGetAttr(style, "Font", &found);
  if (ref && found) {
    // A token names a record of this document only; a stale one is null.
    void* record = xqDictGetPointer(found, "Font");
    for (PDF::YzvFont* f = xqDocFontsHead(doc); f && record; f = f->next) {
      if (f == record) return f;
    }
  }
  SDF::Obj* name = xqStyleGetAttr(style, "FontName", nullptr);
  const char* text = name && name->IsName() ? name->GetName() : nullptr;
  char* string_name = !text && name && name->IsString() ? xqString2char(name) : nullptr;
  PDF::YzvFont* font = xqFontListFindFont(doc, text ? text : string_name);
  std::free(string_name);
  if (font && IsDictObj(style)) xqDictPutPointer(style, "Font", font);
  return font;
}

bool xqStyleIsDeletePara(SDF::Obj* value) { return value && value->IsName() && !std::strcmp(value->GetName(), "DeletePara"); }

int xqStylePut(SDF::Obj* dict, const char* key, SDF::Obj* object) {
  if (IsDictObj(dict) && key && object) dict->PutClone(key, object);
  return 0;
}

int xqStyleCopyMissing(const char* key, SDF::Obj* value, SDF::Obj* destination) {
  if (!key || !value || !IsDictObj(destination) || std::strcmp(key, "Parent") == 0) return 0;
  if (destination->FindObj(key)) return 0;
  SDF::SDFDoc* target = destination->GetDoc();
  SDF::Obj* direct = value->GetDirect(true);
  if (target && direct && !direct->IsDict() && value->GetDoc() && value->GetDoc() != target) {
    // A value of another document must not keep references into it.
    if (SDF::Obj* imported = target->ImportObj(value, true)) {
      destination->PutClone(key, imported);
      return 0;
    }
  }
  destination->PutClone(key, value);
  return 0;
}

namespace {

// A new anonymous dictionary of the style's document, listed with it.
SDF::Obj* NewStyle(SDF::Obj* style, bool paragraph) {
  SDF::SDFDoc* library = style->GetDoc();
  if (!library) return nullptr;
  auto* made = static_cast<SDF::Obj*>(library->CreateIndirectDict());
  if (!made) return nullptr;
  if (std::vector<SDF::Obj*>* list = xqDocStyleList(xqdDocFromLibraryDoc(library), paragraph)) list->push_back(made);
  return made;
}

}  // namespace

SDF::Obj* xqStyleDerive(SDF::Obj* given) {
  if (!given) return nullptr;
  SDF::Obj* style = given->GetDirect(true);
  if (!IsDictObj(style)) return nullptr;
  // A derived style names its category only through its parent.
  const bool paragraph = xqObjNameIs(xqStyleGetName(style, "Type"), "Para");
  const bool has_parent = xqStyleHasParent(style);
  if (!paragraph && has_parent) return given;
  SDF::Obj* made = NewStyle(style, paragraph);
  if (!made) return nullptr;
  if (paragraph && has_parent) {
    xqDictCopyAll(made, style);
  } else {
    // An indirect style is referred to; a direct one can only be copied.
    made->PutClone("Parent", given);
  }
  return made;
}

SDF::Obj* xqStyleDeriveFromParent(SDF::Obj* given) {
  if (!given) return nullptr;
  SDF::Obj* object = given->GetDirect(true);
  if (!IsDictObj(object)) return nullptr;
  SDF::Obj* parent = xqStyleGetParent(object);
  SDF::Obj* derived = xqStyleDerive(parent ? parent : given);
  if (!derived || derived->GetDirect(true) == object) return derived;
  std::vector<std::pair<std::string, SDF::Obj*>> entries;
  for (auto it = object->DictBegin(); it != object->DictEnd(); ++it) entries.emplace_back(it->first->GetName(), it->second);
  for (const auto& [key, value] : entries) xqStyleCopyMissing(key.c_str(), value, derived);
  return derived;
}

bool xqStyleMatches(SDF::Obj* a, SDF::Obj* b) {
  if (!IsDictObj(a) || !IsDictObj(b)) return false;
  std::vector<std::pair<std::string, SDF::Obj*>> entries;
  for (auto it = a->DictBegin(); it != a->DictEnd(); ++it) entries.emplace_back(it->first->GetName(), it->second);
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [key, value] : entries) {
    if (key == "Name") continue;
    SDF::Obj* other = b->FindObj(key.c_str());
    if (key == "FontName") {
      if (!other || xqObjGetKind(other) != xqObjGetKind(value)) return false;
      const char* na = value->IsName() ? value->GetName() : "";
      const char* nb = other->IsName() ? other->GetName() : "";
      if (xqFontFamilyName(nullptr, na) + "|" + std::to_string(xqFontStyleOf(na, nullptr)) !=
          xqFontFamilyName(nullptr, nb) + "|" + std::to_string(xqFontStyleOf(nb, nullptr))) {
        return false;
      }
      continue;
    }
    if (other && other->IsNull()) continue;
    // Numbers are one kind here: 12.0 reads as an integer, 12.9 as a real.
    if (other && value->IsNumber() && other->IsNumber()) {
      const bool reals = xqObjGetKind(value) == 6 || xqObjGetKind(other) == 6;
      if (reals ? std::fabs(value->GetNumber() - other->GetNumber()) >= 1.0 : !xqObjEqual(value, other)) {
        return false;
      }
      continue;
    }
    if (!other || xqObjGetKind(other) != xqObjGetKind(value)) return false;
    if (!xqObjEqual(value, other)) return false;
  }
  return true;
}

// ---- Engine records ----

void xqDocReadNamedStyles(XQDoc* doc) {
  SDF::Obj* engine = xqDocGetRoot(doc) ? xqDocGetRoot(doc)->FindObj("Pelmor") : nullptr;
  SDF::Obj* named = IsDictObj(engine) ? engine->FindObj("NamedStyles") : nullptr;
  if (!IsDictObj(named)) return;
  SDF::Obj* galley = named->FindObj("Galley");
  if (galley && galley->IsArray()) {
    int highest = 0;
    for (int i = 0; i < galley->Size(); ++i) highest = std::max(highest, IdOf(galley->GetAt(i)));
    xqDocRaiseStyleCounter(doc, highest);
    xqArrayClear(galley);
  }
  SDF::Obj* scratch = xqDocGetScratch(doc);
  if (scratch && !scratch->FindObj("Styles")) {
    scratch->PutClone("Styles", named);
    xqDocForgetGalleyIds(doc);
  }
}

void xqDocWriteNamedStyles(XQDoc* doc) {
  if (xqGetNoNamedStyles()) return;
  SDF::Obj* root = xqDocGetRoot(doc);
  SDF::Obj* scratch = root ? root->FindObj("__QestraScratch") : nullptr;
  SDF::Obj* styles = IsDictObj(scratch) ? scratch->FindObj("Styles") : nullptr;
  if (!IsDictObj(styles)) return;
  SDF::Obj* engine = xqDocGetEngineDict(doc);
  if (!engine) return;
  SDF::Obj* named = engine->PutDict("NamedStyles");
  xqDictCopyAll(named, styles);
  engine->PutNumber("MaxGID", xqDocGetStyleCounter(doc));
}

void xqDocUpdateModDate(XQDoc* doc) {
  SDF::Obj* engine = xqDocGetEngineDict(doc);
  if (!engine) return;
  if (xqGetUpdateModDate() == 0) {
    xqDictRemove(engine, "ModDate");
    return;
  }
  SDF::Obj* info = xqDocGetInfo(doc);
  SDF::Obj* date = IsDictObj(info) ? info->FindObj("ModDate") : nullptr;
  if (date && date->IsString()) {
    engine->PutClone("ModDate", date);
  } else {
    xqDictStampModDate(engine);
  }
}

int xqDocHasCatalog(XQDoc* doc) { return xqDocGetRoot(doc) ? 1 : 0; }

namespace {

struct Align {
  int code;
  const char* style;
  const char* attribute;
};
constexpr Align kAligns[] = {{'L', "left", "Start"},          {'C', "center", "Center"},
                             {'R', "right", "End"},           {'F', "justify", "Justify"},
                             {'A', "justifyAll", "JustifyAll"}, {'f', "justifyRight", "JustifyRight"},
                             {0, nullptr, "Auto"}};

bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  return *a == *b;
}

}  // namespace

const char* xqAlignName(int code) {
  for (const Align& a : kAligns) {
    if (a.code == code && a.style) return a.style;
  }
  return "left";
}

int xqAlignCode(const char* name) {
  if (!name) return 0;
  for (const Align& a : kAligns) {
    if (a.style && SameNoCase(a.style, name)) return a.code;
  }
  return 0;
}

const char* xqAlignAttributeName(int code) {
  for (const Align& a : kAligns) {
    if (a.code == code) return a.attribute;
  }
  return "Start";
}

int xqAlignAttributeCode(const char* text) {
  if (!text) return 0;
  // The style names come first: "justify" is 'F' whichever table names it.
  if (const int code = xqAlignCode(text)) return code;
  for (const Align& a : kAligns) {
    if (SameNoCase(a.attribute, text)) return a.code;
  }
  return 0;
}

// ---- Resource pages ----

XQPage** xqDocGetResourcePages(XQDoc* doc, int* count, int* status) {
  if (count) *count = 0;
  if (status) *status = 0;
  XQDocFontState* state = xqDocFontState(doc);
  if (!state) return nullptr;
  if (!state->resourcePagesLoaded) {
    state->resourcePagesLoaded = true;
    SDF::Obj* root = xqDocGetRoot(doc);
    SDF::Obj* engine = root ? root->FindObj("Pelmor") : nullptr;
    SDF::Obj* pages = IsDictObj(engine) ? engine->FindObj("ResourcePage") : nullptr;
    std::vector<SDF::Obj*> dicts;
    if (pages && pages->IsArray() && xqDictGetInt(engine, "NumResPages", 0) != 0) {
      for (int i = 0; i < pages->Size(); ++i) {
        SDF::Obj* p = pages->GetAt(i);
        if (!IsDictObj(p)) {
          dicts.clear();
          break;
        }
        dicts.push_back(p);
      }
    } else if (IsDictObj(pages)) {
      dicts.push_back(pages);
    }
    for (SDF::Obj* dict : dicts) {
      XQPage* page = xqPageFromDict(doc, dict, -1);
      if (!page) {
        if (status) *status = yzvErrorGet();
        for (XQPage* p : state->resourcePages) xqPageFree(p);
        state->resourcePages.clear();
        break;
      }
      state->resourcePages.push_back(xqPageHold(page));
    }
  }
  if (count) *count = int(state->resourcePages.size());
  return state->resourcePages.empty() ? nullptr : state->resourcePages.data();
}

void xqDocResourcePagesFree(XQDoc* doc) {
  XQDocFontState* state = xqDocFontState(doc);
  if (!state) return;
  for (XQPage* p : state->resourcePages) xqPageFree(p);
  state->resourcePages.clear();
}

void xqDocRemoveResourcePages(XQDoc* doc) {
  XQDocFontState* state = xqDocFontState(doc);
  if (!state) return;
  xqDocResourcePagesFree(doc);
  state->resourcePagesLoaded = true;
  SDF::Obj* root = xqDocGetRoot(doc);
  SDF::Obj* engine = root ? root->FindObj("Pelmor") : nullptr;
  if (IsDictObj(engine)) {
    xqDictRemove(engine, "ResourcePage");
    xqDictRemove(engine, "NumResPages");
  }
}

namespace {

// Copies the source file's pages into the document and lists them (after
// the kept ones) as its resource pages. Nothing changes when a step fails.
int AttachResourcePages(XQDoc* doc, const char* source_path, bool keep) {
  if (!doc) {
    YZV_REPORT(35, "Invalid source document");
    return 35;
  }
  PDF::PDFDoc* target = xqDocGetKyvDoc(doc);
  SDF::Obj* engine = xqDocGetEngineDict(doc);
  if (!target || !engine) {
    YZV_REPORT(35, "Invalid source document");
    return 35;
  }
  XQDoc* source = source_path && *source_path ? xqDocOpen(source_path) : nullptr;
  if (!source) {
    if (!yzvErrorGet()) YZV_REPORT(5, "Invalid source document");
    return yzvErrorGet();
  }
  std::vector<SDF::Obj*> copied;
  try {
    PDF::PDFDoc* from = xqDocGetKyvDoc(source);
    std::vector<PDF::Page> pages;
    const int n = from ? from->GetPageCount() : 0;
    for (int i = 1; i <= n; ++i) pages.push_back(from->GetPage(i));
    for (const PDF::Page& p : target->ImportPages(pages)) {
      if (p.GetSDFObj()) copied.push_back(p.GetSDFObj());
    }
  } catch (const std::bad_alloc&) {
    xqDocFree(source);
    throw;
  } catch (const std::exception&) {
    copied.clear();
  }
  // The copies hold everything they need: the source is not kept open.
  xqDocFree(source);
  if (copied.empty()) {
    YZV_REPORT(35, "Invalid source document");
    return 35;
  }
  std::vector<SDF::Obj*> kept;
  if (keep) {
    SDF::Obj* old = engine->FindObj("ResourcePage");
    if (old && old->IsArray()) {
      for (int i = 0; i < old->Size(); ++i) {
        if (IsDictObj(old->GetAt(i))) kept.push_back(old->GetAt(i));
      }
    } else if (IsDictObj(old)) {
      kept.push_back(old);
    }
  }
  xqDocRemoveResourcePages(doc);
  SDF::Obj* array = engine->PutArray("ResourcePage");
  for (SDF::Obj* p : kept) array->PushBack(p);
  for (SDF::Obj* p : copied) array->PushBack(p);
  engine->PutNumber("NumResPages", array->Size());
  if (XQDocFontState* state = xqDocFontState(doc)) state->resourcePagesLoaded = false;
  int count = 0, status = 0;
  xqDocGetResourcePages(doc, &count, &status);
  return status;
}

}  // namespace

int xqDocReplaceResourcePages(XQDoc* doc, const char* source_path) {
  return AttachResourcePages(doc, source_path, false);
}

int xqDocAddResourcePages(XQDoc* doc, const char* source_path) { return AttachResourcePages(doc, source_path, true); }

PDF::YzvFont* xqFindResourceFont(PDF::YzvFont* font, XQDoc* doc, int* found) {
  if (found) *found = 0;
  if (!font || !doc) return font;
  int pages = 0, status = 0;
  xqDocGetResourcePages(doc, &pages, &status);
  if (pages == 0) return font;
  SDF::Obj* dict = font->GetFontDict();
  SDF::Obj* off = dict ? dict->FindObj("OffDisc") : nullptr;
  if (off && off->IsNumber()) return font;
  char name[128] = {};
  if (!xqFontGetName(font, name, 127)) return font;
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  for (int i = 0; i < count && list; ++i) {
    if (list[i].fromResourcePages && list[i].font && xqFontNamesMatch(list[i].name, name)) {
      if (found) *found = 1;
      return list[i].font;
    }
  }
  return font;
}

}  // namespace kyv::Qestra
