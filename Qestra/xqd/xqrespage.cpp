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
#include "Qestra/global/Log.h"
#include "Qestra/xqd/xqgalleyid.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "SDF/Name.h"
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

// ---- Registration, lookup and value setters of the style store ----

namespace {

// A style of the store: a direct dictionary belongs to its container, so
// the store keeps an indirect copy of it.
SDF::Obj* StorableStyle(XQDoc* doc, SDF::Obj* dict) {
  if (!IsDictObj(dict) || dict->IsIndirect()) return dict;
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  if (!library) return nullptr;
  SDF::Obj* copy = static_cast<SDF::Obj*>(library->GetSDFDoc()->CreateIndirectDict());
  xqDictCopyAll(copy, dict);
  return copy;
}

}  // namespace

int xqStyleAppend(XQDoc* doc, const char* typeName, SDF::Obj* dict) {
  SDF::Obj* array = typeName && *typeName && dict ? xqStyleCategory(doc, typeName) : nullptr;
  dict = array ? StorableStyle(doc, dict) : nullptr;
  if (dict) array->PushBack(dict);
  yzvErrorClear();
  return 0;
}

int xqStyleForEach(XQDoc* doc, const char* typeName, XQStyleCallback callback, void* data) {
  if (!typeName || !*typeName || !callback) return 0;
  SDF::Obj* array = xqStyleCategory(doc, typeName);
  for (int i = array ? int(array->Size()) - 1 : -1; i >= 0; --i) {
    // A callback may append to the array: indices below the start stay.
    if (i >= int(array->Size())) continue;
    SDF::Obj* style = array->GetAt(i);
    if (!IsDictObj(style)) continue;
    if (const int answer = callback("madeUpKey", style, data)) return answer;
  }
  return 0;
}

SDF::Obj* xqStyleFindByID(XQDoc* doc, const char* typeName, int32_t id) {
  if (!typeName || id == 0 || id == INT32_MIN) return nullptr;
  const int32_t wanted = id < 0 ? -id : id;
  SDF::Obj* array = xqStyleCategory(doc, typeName);
  for (int i = array ? int(array->Size()) - 1 : -1; i >= 0; --i) {
    SDF::Obj* style = array->GetAt(i);
    const int64_t stored = IsDictObj(style) ? int64_t(IdOf(style)) : 0;
    if (stored == wanted || stored == -int64_t(wanted)) return style;
  }
  return nullptr;
}

SDF::Obj* xqStyleCreateNamed(XQDoc* doc, const char* typeName) {
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  if (!library || !typeName || !*typeName) return nullptr;
  const int n = xqStyleCategory(doc, typeName) ? xqStyleNextId(doc, typeName) : -1;
  SDF::Obj* dict = static_cast<SDF::Obj*>(library->GetSDFDoc()->CreateIndirectDict());
  const std::string name = typeName + std::to_string(n);
  dict->PutString("Name", name.c_str());
  dict->PutName("Type", typeName);
  return dict;
}

namespace {

struct ParaSearch {
  XQDoc* doc;
  PDF::YzvFont* font;
  float size;
  SDF::Obj* found;
};

int MatchPara(const char*, SDF::Obj* style, void* data) {
  auto* search = static_cast<ParaSearch*>(data);
  if (xqStyleHasParent(style)) return 0;
  if (xqStyleGetFont(search->doc, style) != search->font) return 0;
  SDF::Obj* size = style->FindObj("FontSize");
  const double stored = size && size->IsNumber() ? size->GetNumber() : 0;
  if (!(std::fabs(stored - double(search->size)) < 0.0005)) return 0;
  search->found = style;
  return 1;
}

int HasName(const char*, SDF::Obj* style, void* data) {
  char* name = xqStyleGetString(style, "Name");
  const bool same = name && std::strcmp(name, static_cast<const char*>(data)) == 0;
  std::free(name);
  return same ? 1 : 0;
}

}  // namespace

SDF::Obj* xqStyleFindOrCreatePara(XQDoc* doc, const char* name, PDF::YzvFont* font, float size) {
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  if (!library) return nullptr;
  std::string chosen = name ? name : "";
  if (!name) {
    ParaSearch search{doc, font, size, nullptr};
    xqStyleForEach(doc, "Para", MatchPara, &search);
    if (search.found) return search.found;
    // The document's counter runs on past any name a file already used.
    for (int guard = 0; guard < 1000000; ++guard) {
      chosen = "PStyle" + std::to_string(xqDocNextParaStyleNumber(doc));
      if (!xqStyleForEach(doc, "Para", HasName, const_cast<char*>(chosen.c_str()))) break;
    }
  }
  SDF::Obj* dict = static_cast<SDF::Obj*>(library->GetSDFDoc()->CreateIndirectDict());
  dict->PutString("Name", chosen.c_str());
  dict->PutName("Type", "Para");
  dict->PutNumber("FontSizeRatio", std::isfinite(size) ? size : 0);
  if (font) xqStyleSetFont(dict, font);
  dict->PutName("LeadingMode", "Auto");
  dict->PutNumber("Leading", 1.2);
  XQStyleReadState state;
  if (xqStyleRegisterPara(&state, dict) != 0) return nullptr;
  return dict;
}

int xqStyleRegisterPara(XQStyleReadState* state, SDF::Obj* dict) {
  if (!IsDictObj(dict)) return 0;
  XQDoc* doc = xqdDocFromObj(dict);
  dict = StorableStyle(doc, dict);
  if (!dict) return 0;
  if (state) state->currentParaStyle = dict;
  if (xqStyleHasParent(dict)) {
    if (std::vector<SDF::Obj*>* derived = xqDocStyleList(doc, true)) derived->push_back(dict);
    dict->Erase("EditCount");
  } else {
    xqStyleAppend(doc, "Para", dict);
  }
  yzvErrorClear();
  return 0;
}

int xqStyleRegister(XQStyleReadState* state, SDF::Obj* dict) {
  if (!state || !state->page || !IsDictObj(dict)) return 0;
  SDF::Obj* type = dict->FindObj("Type");
  if (!type || !type->IsName()) return 0;
  XQDoc* doc = xqPageGetDoc(state->page);
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  if (!library) return 0;
  const std::string kind = type->GetName();
  if (kind == "TextAttribs") xqPageSetTextAttribMarks(state->page);
  // The reader's dictionary lasts only until its next element.
  dict = StorableStyle(doc, dict);
  if (kind == "Galley") {
    const int32_t id = xqTLStoredGalleyNumber(dict, "ID");
    if (id == 0) {
      state->currentGalleyId = 0;
      xqStyleAppend(doc, "Galley", dict);
      return 0;
    }
    const int32_t page_index = xqPageGetIndex(state->page);
    int32_t own = id < 0 ? -id : id;
    int32_t given = id;
    SDF::Obj* known = xqStyleFindByID(doc, "Galley", own);
    SDF::Obj* pg = known ? known->FindObj("Pg") : nullptr;
    if (pg && pg->IsNumber() && pg->GetNumber() != double(page_index)) {
      // Two pages (say, of merged files) number their galleys alike: the
      // later one is another story, so it may not take the first's links.
      yzvTrace(__FILE__, __LINE__, __func__, "Masking multiply defined GID: %d", own);
      own = given = xqDocNewGalleyId(doc);
      if (own == 0) return yzvErrorGet();
      dict->PutNumber("ID", own);
      dict->Erase("NextID");
      dict->Erase("PrevID");
    }
    dict->PutNumber("Pg", page_index);
    state->currentGalleyId = given;
    // A galley's paragraphs name their own styles.
    state->currentParaStyle = nullptr;
    xqStyleAppend(doc, "Galley", dict);
    xqDocRaiseGalleyId(doc, own);
    return 0;
  }
  if (kind == "Field") return xqStyleAppend(doc, "Field", dict);
  if (kind == "Para") {
    char* name = xqStyleGetString(dict, "Name");
    SDF::Obj* name_obj = name ? nullptr : xqStyleGetName(dict, "Name");
    const std::string key = name ? name : name_obj ? name_obj->GetName() : "";
    std::free(name);
    if (key.empty()) {
      yzvTrace(__FILE__, __LINE__, __func__, "Missing name for qestra para");
      state->currentParaStyle = nullptr;
      YZV_REPORT(3, "Name for para");
      return 3;
    }
    SDF::Obj* page_dict = xqPageGetDict(state->page);
    SDF::Obj* resources = page_dict ? page_dict->FindObj("Resources") : nullptr;
    SDF::Obj* paras = IsDictObj(resources) ? resources->FindObj("Para") : nullptr;
    SDF::Obj* style = IsDictObj(paras) ? paras->FindObj(key.c_str()) : nullptr;
    if (!IsDictObj(style)) {
      yzvTrace(__FILE__, __LINE__, __func__, "Ignoring - Missing resources for qestra %s", key.c_str());
      return 0;
    }
    return xqStyleRegisterPara(state, StorableStyle(doc, style));
  }
  if (kind == "TextAttribs") {
    state->currentTextAttribs = dict;
    return 0;
  }
  yzvTrace(__FILE__, __LINE__, __func__, "** Possible uknown style type: %s", kind.c_str());
  return xqStyleAppend(doc, kind.c_str(), dict);
}

int xqStyleSetColour(SDF::Obj* dict, const char* key, const XQColour* colour) {
  if (IsDictObj(dict) && key && colour) {
    if (colour->type == 3) {
      yzvTrace(__FILE__, __LINE__, __func__, "Unsupported Colour Space for xqStyleSetColour");
    } else if (SDF::Obj* array = dict->PutArray(key)) {
      for (int i = 0; i < std::min<int>(colour->count, 4); ++i) array->PushBackNumber(colour->c[i]);
    }
  }
  yzvErrorClear();
  return 0;
}

int xqStyleSetNumberFrom(SDF::Obj* dict, const char* key, double value) {
  if (IsDictObj(dict) && key && std::isfinite(value)) dict->PutNumber(key, value);
  yzvErrorClear();
  return 0;
}

int xqStyleSetFont(SDF::Obj* dict, PDF::YzvFont* font) {
  if (IsDictObj(dict) && font) {
    char name[100] = {};
    const size_t length = xqFontGetName(font, name, sizeof(name));
    if (name[0] && length < sizeof(name)) dict->PutString("FontName", name);
    xqDictPutPointer(dict, "Font", font);
  }
  yzvErrorClear();
  return 0;
}

int xqStyleSetInt(SDF::Obj* dict, const char* key, int32_t value) {
  if (IsDictObj(dict) && key) dict->PutNumber(key, value);
  yzvErrorClear();
  return 0;
}

int xqStyleSetName(SDF::Obj* dict, const char* key, const char* name) {
  if (IsDictObj(dict) && key && name) dict->PutName(key, name);
  yzvErrorClear();
  return 0;
}

int xqStyleSetRef(SDF::Obj* dict, const char* key, void* record) {
  if (IsDictObj(dict) && key) xqDictPutPointer(dict, key, record);
  yzvErrorClear();
  return 0;
}

int xqStyleSetQuad(SDF::Obj* dict, const char* key, const XQPoint quad[4]) {
  if (IsDictObj(dict) && key && quad) {
    SDF::Obj* array = dict->FindObj(key);
    if (!array || !array->IsArray()) array = dict->PutArray(key);
    while (array->Size() > 0) array->EraseAt(array->Size() - 1);
    for (int i = 0; i < 4; ++i) {
      array->PushBackNumber(quad[i].x);
      array->PushBackNumber(quad[i].y);
    }
  }
  yzvErrorClear();
  return 0;
}

int xqStyleSetText(SDF::Obj* dict, const char* key, const char* text) {
  if (IsDictObj(dict) && key && text) dict->PutString(key, text, UInt32(std::strlen(text)));
  yzvErrorClear();
  return 0;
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
