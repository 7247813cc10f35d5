// Named styles kept as PDF dictionaries, the engine dictionary's records
// and resource pages.
#include "Qestra/xqd/xqrespage.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "Common/Exception.h"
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
#include "Qestra/xqd/xqd.h"

namespace kyv::Qestra {
namespace {

// Style chains from a file may loop or run deep: each dictionary once, and
// no further than any real style sheet nests.
constexpr int kMaxStyleDepth = 64;

bool IsDictObj(SDF::Obj* o) { return o && xqObjIsKind(o, 1); }

// A dictionary without "ID" reads as 0, which the lookups by id treat as having no id.
int32_t IdOf(SDF::Obj* style) { return xqDictGetInt(style, "ID", 0); }

}  // namespace

// Even a plain lookup creates "Styles" and the category array when they are missing or of the
// wrong kind. Each time one is made anew the cached galley ids are forgotten, since they were
// gathered from the array that is now replaced.
SDF::Obj* xqStyleCategory(XQDoc* doc, const char* category) {
  SDF::Obj* scratch = xqDocGetScratch(doc);
  if (!scratch || !category) return nullptr;
  SDF::Obj* styles = xqDictFind(scratch, "Styles");
  if (!IsDictObj(styles)) {
    styles = xqDictPutDict(scratch, "Styles");
    xqDocForgetGalleyIds(doc);
  }
  SDF::Obj* array = xqDictFind(styles, category);
  if (!array || !xqObjIsKind(array, 7)) {
    array = xqDictPutArray(styles, category);
    xqDocForgetGalleyIds(doc);
  }
  return array;
}

// Takes the larger of the document's counter and the highest stored id, plus one: a counter of 4
// and ids 2 and 6 give 7. When neither is above 0 the array's size decides, so three entries
// without ids give 4. Without a category the answer is 1.
int xqStyleNextId(XQDoc* doc, const char* category) {
  SDF::Obj* array = xqStyleCategory(doc, category);
  if (!array) return 1;
  int highest = std::max(xqDocGetStyleCounter(doc), 0);
  for (int i = 0; i < xqObjSize(array); ++i) highest = std::max(highest, IdOf(xqArrayGet(array, i)));
  return highest > 0 ? highest + 1 : xqObjSize(array) + 1;
}

// Looks at the stored "Field" entries alone and leaves the document's counter out, unlike
// xqStyleNextId. An empty category gives 0.
int xqStyleMaxFieldId(XQDoc* doc) {
  SDF::Obj* array = xqStyleCategory(doc, "Field");
  int highest = 0;
  for (int i = 0; array && i < xqObjSize(array); ++i) highest = std::max(highest, IdOf(xqArrayGet(array, i)));
  return highest;
}

// Searches from the end, so of several styles with an equal entry the last stored one wins. The
// entry is read from the style itself and not through its parents, and its kind must be the same
// as the value's before the two are compared.
SDF::Obj* xqStyleFind(XQDoc* doc, const char* category, const char* key, SDF::Obj* value) {
  SDF::Obj* array = xqStyleCategory(doc, category);
  if (!array || !key || !value) return nullptr;
  for (int i = xqObjSize(array) - 1; i >= 0; --i) {
    SDF::Obj* style = xqArrayGet(array, i);
    if (!IsDictObj(style)) continue;
    SDF::Obj* entry = xqDictFind(style, key);
    if (entry && xqObjGetKind(entry) == xqObjGetKind(value) && xqObjEqual(entry, value)) return style;
  }
  // The paragraph styles the engine derived are found too.
  if (std::strcmp(category, "Para") == 0) {
    if (const std::vector<SDF::Obj*>* list = xqDocStyleList(doc, true)) {
      for (SDF::Obj* style : *list) {
        SDF::Obj* entry = IsDictObj(style) ? xqDictFind(style, key) : nullptr;
        if (entry && xqObjGetKind(entry) == xqObjGetKind(value) && xqObjEqual(entry, value)) return style;
      }
    }
  }
  return nullptr;
}

// Resolves an attribute by inheritance: the style's own entry first, then, for keys containing
// "List", the entry of its list style, then the same again at the parent. A null entry counts as
// absent, so it does not hide an inherited value. found_in gets the dictionary that really holds
// the value, which may be the list style.
SDF::Obj* xqStyleGetAttr(SDF::Obj* style, const char* key, SDF::Obj** found_in) {
  if (found_in) *found_in = nullptr;
  if (!key) return nullptr;
  std::set<const SDF::Obj*> seen;
  const bool list_key = std::strstr(key, "List") != nullptr;
  for (int depth = 0; IsDictObj(style); ++depth) {
    // Direct objects are compared, so a loop made through references is noticed at the second
    // visit to the same dictionary. Both a loop and an overlong chain end in error 12 and null,
    // never in a partly resolved value.
    if (depth > kMaxStyleDepth || !seen.insert(xqObjDirect(style)).second) {
      YZV_REPORT(12, "Syntax error");
      return nullptr;
    }
    SDF::Obj* value = xqDictFind(style, key);
    if (value && !xqObjIsNull(value)) {
      if (found_in) *found_in = style;
      return value;
    }
    if (list_key) {
      SDF::Obj* list = xqDictFind(style, "ListStyle");
      SDF::Obj* listed = IsDictObj(list) ? xqDictFind(list, key) : nullptr;
      if (listed && !xqObjIsNull(listed)) {
        if (found_in) *found_in = list;
        return listed;
      }
    }
    style = xqDictFind(style, "Parent");
  }
  return nullptr;
}

SDF::Obj* xqStyleGetAttrValue(SDF::Obj* style, const char* key) { return xqStyleGetAttr(style, key, nullptr); }

// Goes through the parents as xqStyleGetAttr does. A result of 0 may mean a missing entry, an
// entry that is no number or a stored 0; callers that must tell these apart need xqStyleGetAttr.
float xqStyleGetReal(SDF::Obj* style, const char* key) {
  SDF::Obj* v = xqStyleGetAttr(style, key, nullptr);
  return v && xqObjIsKind(v, 5) ? float(xqObjGetDouble(v)) : 0.0f;
}

int32_t xqStyleGetInt(SDF::Obj* style, const char* key) {
  SDF::Obj* v = xqStyleGetAttr(style, key, nullptr);
  if (!v || !xqObjIsKind(v, 5)) return 0;
  const double n = xqObjGetDouble(v);
  // Converting a double outside the int32 range is undefined in C++, hence the finite check and
  // the clamp: 12.9 gives 12, -12.9 gives -12 and 3e9 gives 2147483647.
  if (!std::isfinite(n)) return 0;
  return int32_t(std::clamp(std::trunc(n), -2147483648.0, 2147483647.0));
}

SDF::Obj* xqStyleGetName(SDF::Obj* style, const char* key) {
  SDF::Obj* v = xqStyleGetAttr(style, key, nullptr);
  return v && xqObjIsKind(v, 2) ? v : nullptr;
}

// The text is a buffer of its own that the caller releases with std::free. A value stored as a PDF
// name instead of a string gives null here; xqStyleGetName reads those.
char* xqStyleGetString(SDF::Obj* style, const char* key) {
  SDF::Obj* v = xqStyleGetAttr(style, key, nullptr);
  return v && xqObjIsKind(v, 3) ? xqString2char(v) : nullptr;
}

// Looks at the style's own entry only, without asking the parents.
SDF::Obj* xqStyleGetListStyle(SDF::Obj* style) {
  SDF::Obj* v = IsDictObj(style) ? xqDictFind(style, "ListStyle") : nullptr;
  return IsDictObj(v) ? v : nullptr;
}

SDF::Obj* xqStyleGetParent(SDF::Obj* style) {
  SDF::Obj* v = IsDictObj(style) ? xqDictFind(style, "Parent") : nullptr;
  return IsDictObj(v) ? v : nullptr;
}

bool xqStyleHasParent(SDF::Obj* style) { return xqStyleGetParent(style) != nullptr; }

PDF::YzvFont* xqStyleGetFont(XQDoc* doc, SDF::Obj* style) {
  // Two ways lead to the font: the pointer token held beside the "Font" entry, and the font name
  // searched in the document's font list. The name is used only when the token matches no font of
  // the document.
  SDF::Obj* found = nullptr;
  SDF::Obj* ref = xqStyleGetAttr(style, "Font", &found);
  if (ref && found) {
    // A token names a record of this document only; a stale one is null.
    void* record = xqDictGetPointer(found, "Font");
    // The token is only compared with the addresses in the font list and is not followed before
    // one matches, so a token that outlived its font cannot be dereferenced.
    for (PDF::YzvFont* f = xqDocFontsHead(doc); f && record; f = f->next) {
      if (f == record) return f;
    }
  }
  SDF::Obj* name = xqStyleGetAttr(style, "FontName", nullptr);
  const char* text = name && xqObjIsKind(name, 2) ? xqObjGetName(name) : nullptr;
  // The font name may be stored as a name or as a string; only the string form allocates, and
  // std::free accepts the null left in the other case.
  char* string_name = !text && name && xqObjIsKind(name, 3) ? xqString2char(name) : nullptr;
  PDF::YzvFont* font = xqFontListFindFont(doc, text ? text : string_name);
  std::free(string_name);
  // The result is kept on the style that was asked, even if the name came from a parent, so the
  // next call can match the token at once.
  if (font && IsDictObj(style)) xqDictPutPointer(style, "Font", font);
  return font;
}

bool xqStyleIsDeletePara(SDF::Obj* value) { return value && xqObjIsKind(value, 2) && !std::strcmp(xqObjGetName(value), "DeletePara"); }

int xqStylePut(SDF::Obj* dict, const char* key, SDF::Obj* object) {
  if (IsDictObj(dict) && key && object) xqDictPutCopy(dict, key, object);
  return 0;
}

// Fills a gap and never overwrites: an entry the destination already has stays. "Parent" is passed
// over, so that the destination keeps its own place in the style chain.
int xqStyleCopyMissing(const char* key, SDF::Obj* value, SDF::Obj* destination) {
  if (!key || !value || !IsDictObj(destination) || std::strcmp(key, "Parent") == 0) return 0;
  if (xqDictFind(destination, key)) return 0;
  SDF::SDFDoc* target = xqObjGetKyvDoc(destination);
  SDF::Obj* direct = xqObjDirect(value);
  // This path is for values other than dictionaries whose document is known and differs from the
  // destination's. If the import gives nothing, the value is copied as within one document.
  if (target && direct && !xqObjIsKind(direct, 1) && xqObjGetKyvDoc(value) && xqObjGetKyvDoc(value) != target) {
    // A value of another document must not keep references into it.
    if (SDF::Obj* imported = xqObjImportInto(target, value)) {
      xqDictPutCopy(destination, key, imported);
      return 0;
    }
  }
  xqDictPutCopy(destination, key, value);
  return 0;
}

namespace {

// A new anonymous dictionary of the style's document, listed with it.
SDF::Obj* NewStyle(SDF::Obj* style, bool paragraph) {
  SDF::SDFDoc* library = xqObjGetKyvDoc(style);
  if (!library) return nullptr;
  auto* made = xqObjCreateIndirectDict(library);
  if (!made) return nullptr;
  // The listing matters for paragraph styles, since xqStyleFind also searches that list and they
  // are in no category array.
  if (std::vector<SDF::Obj*>* list = xqDocStyleList(xqdDocFromLibraryDoc(library), paragraph)) list->push_back(made);
  return made;
}

}  // namespace

// Gives a style that may be changed without touching the given one, except for a non-paragraph
// style that already has a parent, which is returned as it is. A paragraph style with a parent
// gets a sibling: a full copy, its "Parent" included. A style without a parent gets a child
// holding only the "Parent" link.
SDF::Obj* xqStyleDerive(SDF::Obj* given) {
  if (!given) return nullptr;
  SDF::Obj* style = xqObjDirect(given);
  // The type is looked up through the parents, so a child holding nothing but "Parent" is still
  // recognised as a paragraph style.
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
    xqDictPutCopy(made, "Parent", given);
  }
  return made;
}

SDF::Obj* xqStyleDeriveFromParent(SDF::Obj* given) {
  if (!given) return nullptr;
  SDF::Obj* object = xqObjDirect(given);
  if (!IsDictObj(object)) return nullptr;
  SDF::Obj* parent = xqStyleGetParent(object);
  // A style without a parent is derived from directly.
  SDF::Obj* derived = xqStyleDerive(parent ? parent : given);
  if (!derived || xqObjDirect(derived) == object) return derived;
  std::vector<std::pair<std::string, SDF::Obj*>> entries;
  for (const auto& entry : xqDictEntries(object)) entries.push_back(entry);
  // Entries the derived style already has win over the object's.
  for (const auto& [key, value] : entries) xqStyleCopyMissing(key.c_str(), value, derived);
  return derived;
}

// The comparison goes one way: every entry of a except "Name" must be met by b, while further
// entries of b are ignored. Swapping the arguments can therefore change the answer.
bool xqStyleMatches(SDF::Obj* a, SDF::Obj* b) {
  if (!IsDictObj(a) || !IsDictObj(b)) return false;
  std::vector<std::pair<std::string, SDF::Obj*>> entries;
  for (const auto& entry : xqDictEntries(a)) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [key, value] : entries) {
    if (key == "Name") continue;
    SDF::Obj* other = xqDictFind(b, key.c_str());
    // Font names are compared by family and style, so two spellings of the same face can match
    // where their plain texts differ.
    if (key == "FontName") {
      if (!other || xqObjGetKind(other) != xqObjGetKind(value)) return false;
      const char* na = xqObjIsKind(value, 2) ? xqObjGetName(value) : "";
      const char* nb = xqObjIsKind(other, 2) ? xqObjGetName(other) : "";
      if (xqFontFamilyName(nullptr, na) + "|" + std::to_string(xqFontStyleOf(na, nullptr)) !=
          xqFontFamilyName(nullptr, nb) + "|" + std::to_string(xqFontStyleOf(nb, nullptr))) {
        return false;
      }
      continue;
    }
    // An explicit null in b matches whatever a holds under that key, while a key b lacks
    // altogether is a mismatch further down.
    if (other && xqObjIsNull(other)) continue;
    // Numbers are one kind here: 12.0 reads as an integer, 12.9 as a real.
    if (other && xqObjIsKind(value, 5) && xqObjIsKind(other, 5)) {
      const bool reals = xqObjGetKind(value) == 6 || xqObjGetKind(other) == 6;
      // When either number is a real, a difference below 1.0 is accepted: 12.0 and 12.9 match,
      // 12.0 and 13.0 do not. Two integers must be equal.
      if (reals ? std::fabs(xqObjGetDouble(value) - xqObjGetDouble(other)) >= 1.0 : !xqObjEqual(value, other)) {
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
  // Whatever is not a direct dictionary passes through unchanged, null included, so callers still
  // have to check the result.
  if (!IsDictObj(dict) || xqObjIsIndirect(dict)) return dict;
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  if (!library) return nullptr;
  SDF::Obj* copy = xqObjCreateIndirectDict(library->GetSDFDoc());
  xqDictCopyAll(copy, dict);
  return copy;
}

// Nesting deeper than this is no style's: such a style is never matched.
constexpr int kMaxContentDepth = 32;
// Stored styles of another content met under one hash before a lookup
// gives up and stores the style again: a crafted file cannot make each
// registration walk a long chain.
constexpr int kMaxHashMates = 8;

// Appends the value's content to the text: its kind and value, containers
// entry by entry (a dictionary's in key order). Below the top an indirect
// object stands by its number: a nested style is an object of its own, and
// a chain of "Parent" may loop. False for what cannot be told apart so.
bool AppendContent(SDF::Obj* value, std::string& out, int depth) {
  // The top object is read by content even when it is indirect, as stored styles are; writing its
  // number instead would make no two of them equal. A nested reference to object 12, generation 0,
  // is written as "@12.0;".
  if (depth > 0 && value && xqObjIsIndirect(value)) {
    out += '@' + std::to_string(xqObjGetObjNum(value)) + '.' + std::to_string(xqObjGetGenNum(value)) + ';';
    return true;
  }
  if (!value || xqObjIsNull(value)) {
    out += 'z';
    return true;
  }
  if (depth > kMaxContentDepth) return false;
  switch (xqObjGetKind(value)) {
    case 1:
      out += '<';
      for (const auto& [key, entry] : xqDictEntries(value)) {
        // The length in front keeps neighbouring texts apart whatever characters they hold. The
        // key "Name" is written as "4:Name", so a colon or bracket inside a key or value cannot be
        // read as structure.
        out += std::to_string(key.size()) + ':' + key;
        if (!AppendContent(entry, out, depth + 1)) return false;
      }
      out += '>';
      return true;
    case 2: {
      const char* text = xqObjGetName(value);
      const std::string name = text ? text : "";
      out += 'n' + std::to_string(name.size()) + ':' + name;
      return true;
    }
    case 3: {
      size_t length = 0;
      const unsigned char* bytes = xqObjGetStringBytes(value, &length);
      if (!bytes) length = 0;
      out += 's' + std::to_string(length) + ':';
      if (length > 0) out.append(reinterpret_cast<const char*>(bytes), length);
      return true;
    }
    case 4:
      out += xqObjGetBool(value) ? 't' : 'f';
      return true;
    case 5:
    case 6: {
      char number[40];
      // Seventeen significant digits tell any two different doubles apart. Integers and reals
      // share this form, so 12 and 12.0 both become "r12;" and count as equal content.
      std::snprintf(number, sizeof number, "r%.17g;", xqObjGetDouble(value));
      out += number;
      return true;
    }
    case 7:
      out += '[';
      for (int i = 0; i < xqObjSize(value); ++i) {
        if (!AppendContent(xqArrayGet(value, i), out, depth + 1)) return false;
      }
      out += ']';
      return true;
    default:
      // A kind without a text form makes the whole style incomparable; StoreOnce then stores it
      // without looking for an equal one.
      return false;
  }
}

// A style's whole content as one text: equal texts, equal styles. Empty
// for what is no dictionary or cannot be read.
std::string ContentOf(SDF::Obj* style) {
  std::string out;
  try {
    // A failure halfway leaves part of the text behind, which is cleared so that it cannot equal
    // another style's partial text.
    if (!IsDictObj(style) || !AppendContent(style, out, 0)) out.clear();
  } catch (const Common::Exception&) {
    out.clear();
  }
  return out;
}

size_t HashOf(const std::string& content) { return std::hash<std::string>{}(content); }

// Copies of one style that earlier saves piled up in a file's list: the
// last of each stays, where lookups from the end meet it, and the others
// leave the list (they stay objects of the file for whatever else names
// them). A list holding an entry directly is left as it is: taking that
// entry out would free it.
void DropEarlierCopies(SDF::Obj* array) {
  const int size = xqObjSize(array);
  std::vector<SDF::Obj*> entries(size_t(std::max(size, 0)));
  for (int i = 0; i < size; ++i) {
    entries[size_t(i)] = xqArrayGet(array, i);
    // Nothing has been changed at this point, so leaving here keeps the list whole.
    if (!entries[size_t(i)] || !xqObjIsIndirect(entries[size_t(i)])) return;
  }
  std::unordered_set<std::string> seen;
  std::vector<SDF::Obj*> kept;
  // Walking from the end makes the last copy the one that is seen first. For the list A, B, A the
  // kept entries are A, B, and pushing them back in reverse gives B, A: the order of the survivors
  // is preserved. Entries whose content cannot be read are all kept.
  for (int i = size - 1; i >= 0; --i) {
    const std::string content = ContentOf(entries[size_t(i)]);
    if (content.empty() || seen.insert(content).second) kept.push_back(entries[size_t(i)]);
  }
  if (int(kept.size()) == size) return;
  xqArrayClear(array);
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) xqArrayPush(array, *it);
}

// The stored style of the category equal in content to the dictionary; the
// dictionary itself, stored now, when there is none. Null when the store
// cannot be had.
SDF::Obj* StoreOnce(XQDoc* doc, const char* category, SDF::Obj* dict) {
  SDF::Obj* array = category && *category && dict ? xqStyleCategory(doc, category) : nullptr;
  dict = array ? StorableStyle(doc, dict) : nullptr;
  if (!dict) return nullptr;
  const std::string content = ContentOf(dict);
  // Without a readable content or an index the style is simply appended, and copies of it may then
  // pile up.
  XQStyleIndex* index = content.empty() ? nullptr : xqDocStyleIndex(doc);
  if (!index) {
    xqArrayPush(array, dict);
    return dict;
  }
  XQStyleIndex::Category& known = index->categories[category];
  // The index holds positions in one particular array. If that array was replaced or has become
  // shorter, the positions mean nothing and indexing starts again from 0.
  if (known.array != array || known.indexed > xqObjSize(array)) {
    known = XQStyleIndex::Category{};
    known.array = array;
  }
  // Copies may be dropped only before anything is indexed, because removing entries shifts the
  // positions of those behind them. The size is read afterwards for the same reason.
  if (known.indexed == 0) DropEarlierCopies(array);
  const int size = xqObjSize(array);
  // Entries appended since the last registration (by any code) are read once.
  for (; known.indexed < size; ++known.indexed) {
    const std::string entry = ContentOf(xqArrayGet(array, known.indexed));
    if (!entry.empty()) known.at[HashOf(entry)].push_back(known.indexed);
  }
  const size_t hash = HashOf(content);
  SDF::Obj* found = nullptr;
  std::vector<std::pair<size_t, int>> refiled;
  if (auto bucket = known.at.find(hash); bucket != known.at.end()) {
    std::vector<int>& places = bucket->second;
    int mates = 0;
    for (size_t k = 0; k < places.size() && mates < kMaxHashMates;) {
      // A hash only suggests a place; the entry is read again each time, because a stored style
      // can be changed after it was filed.
      SDF::Obj* entry = places[k] < size ? xqArrayGet(array, places[k]) : nullptr;
      const std::string now = entry ? ContentOf(entry) : std::string();
      if (now.empty() || HashOf(now) != hash) {
        // Changed since it was indexed: filed under what it holds now.
        if (!now.empty()) refiled.emplace_back(HashOf(now), places[k]);
        // The last place is moved into the gap and k stays, so the moved place is examined next.
        // Such an entry does not count towards the mates.
        places[k] = places.back();
        places.pop_back();
        continue;
      }
      if (now == content) {
        found = entry;
        break;
      }
      ++mates;
      ++k;
    }
  }
  // The changed entries are filed only after the walk, so the index is not altered while one of
  // its buckets is being read.
  for (const auto& [h, place] : refiled) known.at[h].push_back(place);
  if (found) return found;
  xqArrayPush(array, dict);
  // The new entry is filed at once only if the array grew by exactly one. Otherwise indexed stays
  // behind, and the next registration picks up whatever was appended.
  if (xqObjSize(array) == size + 1) {
    known.at[hash].push_back(size);
    known.indexed = size + 1;
  }
  return dict;
}

}  // namespace

// Appends without looking for an equal style, unlike StoreOnce. It returns 0 and clears the
// pending error even when nothing could be stored, so callers cannot learn of a failure here.
int xqStyleAppend(XQDoc* doc, const char* typeName, SDF::Obj* dict) {
  SDF::Obj* array = typeName && *typeName && dict ? xqStyleCategory(doc, typeName) : nullptr;
  dict = array ? StorableStyle(doc, dict) : nullptr;
  if (dict) xqArrayPush(array, dict);
  yzvErrorClear();
  return 0;
}

// Visits the styles from the last to the first and stops at the first nonzero answer, which it
// passes on. 0 therefore means that no callback claimed a style, or that there was nothing to
// visit. Entries that are not dictionaries are skipped.
int xqStyleForEach(XQDoc* doc, const char* typeName, XQStyleCallback callback, void* data) {
  if (!typeName || !*typeName || !callback) return 0;
  SDF::Obj* array = xqStyleCategory(doc, typeName);
  for (int i = array ? int(xqObjSize(array)) - 1 : -1; i >= 0; --i) {
    // A callback may append to the array: indices below the start stay.
    if (i >= int(xqObjSize(array))) continue;
    SDF::Obj* style = xqArrayGet(array, i);
    if (!IsDictObj(style)) continue;
    if (const int answer = callback("madeUpKey", style, data)) return answer;
  }
  return 0;
}

namespace {

// The last entry of the "Galley" category whose id is wanted or its
// negative, through the category's index; *known false when the index
// cannot tell (an entry of it did not read, or changed since it was read).
SDF::Obj* GalleyRecordById(XQDoc* doc, SDF::Obj* array, int64_t wanted, bool* known) {
  *known = false;
  XQGalleyRecordIndex* index = xqDocGalleyRecordIndex(doc);
  if (!index || !array || !xqObjIsKind(array, 7)) return nullptr;
  const int size = int(xqObjSize(array));
  // The category only grows at its end between the points that make it anew.
  if (index->array != array || index->scanned > size) {
    *index = XQGalleyRecordIndex{};
    index->array = array;
  }
  // Only the entries added since the last call are read, which keeps repeated lookups in a growing
  // category cheap.
  for (int i = index->scanned; i < size; ++i) {
    SDF::Obj* style = xqArrayGet(array, i);
    if (!IsDictObj(style)) continue;
    try {
      // The sign is dropped, so 7 and -7 share a key, and a later entry overwrites an earlier one,
      // just as a search from the end would choose. The 64-bit type lets the lowest int32 be
      // negated without overflow.
      const int64_t stored = IdOf(style);
      index->last[stored < 0 ? -stored : stored] = i;
    } catch (const Common::Exception&) {
      index->whole = false;
    }
  }
  index->scanned = size;
  // One entry that threw while being read spoils the index until it is made anew, since that entry
  // might carry the wanted id.
  if (!index->whole) return nullptr;
  auto at = index->last.find(wanted);
  if (at == index->last.end()) {
    *known = true;
    return nullptr;
  }
  // The entry may have been given another id since it was indexed. In that case known stays false
  // and xqStyleFindByID searches the array itself.
  SDF::Obj* style = xqArrayGet(array, at->second);
  const int64_t stored = IsDictObj(style) ? int64_t(IdOf(style)) : 0;
  if (stored != wanted && stored != -wanted) return nullptr;
  *known = true;
  return style;
}

}  // namespace

// Ids match regardless of sign, and the last stored match wins. INT32_MIN is refused because its
// positive counterpart does not fit an int32, and 0 because it stands for no id.
SDF::Obj* xqStyleFindByID(XQDoc* doc, const char* typeName, int32_t id) {
  if (!typeName || id == 0 || id == INT32_MIN) return nullptr;
  const int32_t wanted = id < 0 ? -id : id;
  SDF::Obj* array = xqStyleCategory(doc, typeName);
  if (!std::strcmp(typeName, "Galley")) {
    bool known = false;
    SDF::Obj* found = GalleyRecordById(doc, array, wanted, &known);
    if (known) return found;
  }
  for (int i = array ? int(xqObjSize(array)) - 1 : -1; i >= 0; --i) {
    SDF::Obj* style = xqArrayGet(array, i);
    const int64_t stored = IsDictObj(style) ? int64_t(IdOf(style)) : 0;
    if (stored == wanted || stored == -int64_t(wanted)) return style;
  }
  return nullptr;
}

// Makes the dictionary but does not put it into the category; the caller fills and registers it.
// The name joins type and number, so with 6 as the highest "Field" id it becomes "Field7". The
// number is not written as "ID", so a second call before any id is stored or the counter raised
// gives the same name again.
SDF::Obj* xqStyleCreateNamed(XQDoc* doc, const char* typeName) {
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  if (!library || !typeName || !*typeName) return nullptr;
  const int n = xqStyleCategory(doc, typeName) ? xqStyleNextId(doc, typeName) : -1;
  SDF::Obj* dict = xqObjCreateIndirectDict(library->GetSDFDoc());
  const std::string name = typeName + std::to_string(n);
  xqDictPutString(dict, "Name", name.c_str());
  xqDictPutName(dict, "Type", typeName);
  return dict;
}

namespace {

// What xqStyleForEach hands to MatchPara through its untyped data pointer; found is the answer,
// written only on a match.
struct ParaSearch {
  XQDoc* doc;
  PDF::YzvFont* font;
  float size;
  SDF::Obj* found;
};

int MatchPara(const char*, SDF::Obj* style, void* data) {
  auto* search = static_cast<ParaSearch*>(data);
  // Styles with a parent are passed over, because the attributes they inherit could change along
  // with that parent.
  if (xqStyleHasParent(style)) return 0;
  if (xqStyleGetFont(search->doc, style) != search->font) return 0;
  SDF::Obj* size = xqDictFind(style, "FontSize");
  const double stored = size && xqObjIsKind(size, 5) ? xqObjGetDouble(size) : 0;
  // Written as a negated "less than" so that a size that is not a number fails the test as well.
  // 12 and 12.0004 match, 12 and 12.001 do not.
  if (!(std::fabs(stored - double(search->size)) < 0.0005)) return 0;
  search->found = style;
  return 1;
}

// The name is read through the parents, so an inherited name counts as taken too. data is only
// read, which is what makes the const_cast in the caller harmless.
int HasName(const char*, SDF::Obj* style, void* data) {
  char* name = xqStyleGetString(style, "Name");
  const bool same = name && std::strcmp(name, static_cast<const char*>(data)) == 0;
  std::free(name);
  return same ? 1 : 0;
}

}  // namespace

// A given name, even an empty one, skips the search and always leads to a new style. Only a null
// name looks for a stored style of the same font and size, and makes up a name when there is none.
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
      // xqStyleForEach gives 0 when no style has this name, which ends the search. If "PStyle1"
      // and "PStyle2" are taken and the counter starts at 1, "PStyle3" is chosen. The guard keeps
      // the loop finite.
      if (!xqStyleForEach(doc, "Para", HasName, const_cast<char*>(chosen.c_str()))) break;
    }
  }
  SDF::Obj* dict = xqObjCreateIndirectDict(library->GetSDFDoc());
  xqDictPutString(dict, "Name", chosen.c_str());
  xqDictPutName(dict, "Type", "Para");
  // A size that is infinite or not a number is stored as 0, as PDF has no way to write such
  // values.
  xqDictPutNumber(dict, "FontSizeRatio", std::isfinite(size) ? size : 0);
  if (font) xqStyleSetFont(dict, font);
  xqDictPutName(dict, "LeadingMode", "Auto");
  xqDictPutNumber(dict, "Leading", 1.2);
  // A local state takes the note of the current paragraph style, so a page being read at the same
  // time keeps its own. Registering comes last because the store compares whole contents: entries
  // added later would not take part.
  XQStyleReadState state;
  if (xqStyleRegisterPara(&state, dict) != 0) return nullptr;
  return dict;
}

// The path depends on the parent. A style without one goes into the "Para" category, once for each
// content; a derived one goes into the document's list of derived styles and loses its
// "EditCount". state may be null when no page is being read.
int xqStyleRegisterPara(XQStyleReadState* state, SDF::Obj* dict) {
  if (!IsDictObj(dict)) return 0;
  XQDoc* doc = xqdDocFromObj(dict);
  dict = StorableStyle(doc, dict);
  if (!dict) return 0;
  if (state) state->currentParaStyle = dict;
  if (xqStyleHasParent(dict)) {
    if (std::vector<SDF::Obj*>* derived = xqDocStyleList(doc, true)) derived->push_back(dict);
    xqDictRemove(dict, "EditCount");
  } else {
    StoreOnce(doc, "Para", dict);
  }
  yzvErrorClear();
  return 0;
}

// Receives each style dictionary met while a page is read and routes it by its "Type". Galleys,
// paragraph styles and text attributes also become the current ones in the state, which the
// content read after them relies on. An unusable dictionary or a missing page is passed over with
// 0.
int xqStyleRegister(XQStyleReadState* state, SDF::Obj* dict) {
  if (!state || !state->page || !IsDictObj(dict)) return 0;
  SDF::Obj* type = xqDictFind(dict, "Type");
  if (!type || !xqObjIsKind(type, 2)) return 0;
  XQDoc* doc = xqPageGetDoc(state->page);
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  if (!library) return 0;
  const std::string kind = xqObjGetName(type);
  if (kind == "TextAttribs") xqPageSetTextAttribMarks(state->page);
  // The reader's dictionary lasts only until its next element.
  dict = StorableStyle(doc, dict);
  if (kind == "Galley") {
    // A galley numbered 0 is stored without a page index and cannot be found by id, so it does not
    // take part in the check for double numbers.
    const int32_t id = xqTLStoredGalleyNumber(dict, "ID");
    if (id == 0) {
      state->currentGalleyId = 0;
      xqStyleAppend(doc, "Galley", dict);
      return 0;
    }
    const int32_t page_index = xqPageGetIndex(state->page);
    // The lookup and the document's highest id use the positive number, while the state keeps the
    // sign as read.
    int32_t own = id < 0 ? -id : id;
    int32_t given = id;
    SDF::Obj* known = xqStyleFindByID(doc, "Galley", own);
    SDF::Obj* pg = known ? xqDictFind(known, "Pg") : nullptr;
    // The same number on the same page is no clash. If galley 5 is known from page 0 and page 3
    // brings another 5, the later one gets a fresh number, and its links are removed because they
    // refer to the old numbering.
    if (pg && xqObjIsKind(pg, 5) && xqObjGetDouble(pg) != double(page_index)) {
      // Two pages (say, of merged files) number their galleys alike: the
      // later one is another story, so it may not take the first's links.
      yzvTrace(__FILE__, __LINE__, __func__, "Masking multiply defined GID: %d", own);
      own = given = xqDocNewGalleyId(doc);
      if (own == 0) return yzvErrorGet();
      xqDictPutNumber(dict, "ID", own);
      xqDictRemove(dict, "NextID");
      xqDictRemove(dict, "PrevID");
    }
    // The page index must be on the record before it is stored: the next galley with this number
    // is checked against it.
    xqDictPutNumber(dict, "Pg", page_index);
    state->currentGalleyId = given;
    // A galley's paragraphs name their own styles.
    state->currentParaStyle = nullptr;
    xqStyleAppend(doc, "Galley", dict);
    // Raising the highest known id keeps numbers handed out later from meeting this one.
    xqDocRaiseGalleyId(doc, own);
    return 0;
  }
  if (kind == "Field") {
    StoreOnce(doc, "Field", dict);
    yzvErrorClear();
    return 0;
  }
  if (kind == "Para") {
    char* name = xqStyleGetString(dict, "Name");
    SDF::Obj* name_obj = name ? nullptr : xqStyleGetName(dict, "Name");
    // The key is copied into a string before the buffer is freed. A name stored as a PDF name
    // serves when there is no string.
    const std::string key = name ? name : name_obj ? xqObjGetName(name_obj) : "";
    std::free(name);
    if (key.empty()) {
      yzvTrace(__FILE__, __LINE__, __func__, "Missing name for qestra para");
      state->currentParaStyle = nullptr;
      YZV_REPORT(3, "Name for para");
      return 3;
    }
    // The dictionary in the page content gives only the name; the style itself is looked up under
    // "Para" in the page's resources. If it is not there, nothing is registered and the current
    // paragraph style stays as it was.
    SDF::Obj* page_dict = xqPageGetDict(state->page);
    SDF::Obj* resources = page_dict ? xqDictFind(page_dict, "Resources") : nullptr;
    SDF::Obj* paras = IsDictObj(resources) ? xqDictFind(resources, "Para") : nullptr;
    SDF::Obj* style = IsDictObj(paras) ? xqDictFind(paras, key.c_str()) : nullptr;
    if (!IsDictObj(style)) {
      yzvTrace(__FILE__, __LINE__, __func__, "Ignoring - Missing resources for qestra %s", key.c_str());
      return 0;
    }
    return xqStyleRegisterPara(state, StorableStyle(doc, style));
  }
  if (kind == "TextAttribs") {
    // Text attributes only become current here and are not put into a category.
    state->currentTextAttribs = dict;
    return 0;
  }
  yzvTrace(__FILE__, __LINE__, __func__, "** Possible uknown style type: %s", kind.c_str());
  // An unknown type becomes a category of its own name, so its styles are kept with the others.
  StoreOnce(doc, kind.c_str(), dict);
  yzvErrorClear();
  return 0;
}

// Like the setters after it, this skips unusable arguments, clears the pending error and returns
// 0, so the result says nothing about whether a value was written.
int xqStyleSetColour(SDF::Obj* dict, const char* key, const XQColour* colour) {
  if (IsDictObj(dict) && key && colour) {
    if (colour->type == 3) {
      yzvTrace(__FILE__, __LINE__, __func__, "Unsupported Colour Space for xqStyleSetColour");
    } else if (SDF::Obj* array = xqDictPutArray(dict, key)) {
      // At most four components are written, and the colour's type is not recorded: a reader has
      // only the length of the array to go by.
      for (int i = 0; i < std::min<int>(colour->count, 4); ++i) xqArrayAppendNumber(array, colour->c[i]);
    }
  }
  yzvErrorClear();
  return 0;
}

int xqStyleSetNumberFrom(SDF::Obj* dict, const char* key, double value) {
  // A value that is not finite is dropped and an earlier entry stays, because a PDF number cannot
  // express it.
  if (IsDictObj(dict) && key && std::isfinite(value)) xqDictPutNumber(dict, key, value);
  yzvErrorClear();
  return 0;
}

int xqStyleSetFont(SDF::Obj* dict, PDF::YzvFont* font) {
  if (IsDictObj(dict) && font) {
    char name[100] = {};
    const size_t length = xqFontGetName(font, name, sizeof(name));
    // A name that does not fit the buffer is left out instead of being stored cut off, since a
    // shortened name could lead to another font. The pointer token is set all the same, so
    // xqStyleGetFont can still find the font while it is in the document's list.
    if (name[0] && length < sizeof(name)) xqDictPutString(dict, "FontName", name);
    xqDictPutPointer(dict, "Font", font);
  }
  yzvErrorClear();
  return 0;
}

int xqStyleSetInt(SDF::Obj* dict, const char* key, int32_t value) {
  if (IsDictObj(dict) && key) xqDictPutNumber(dict, key, value);
  yzvErrorClear();
  return 0;
}

int xqStyleSetName(SDF::Obj* dict, const char* key, const char* name) {
  if (IsDictObj(dict) && key && name) xqDictPutName(dict, key, name);
  yzvErrorClear();
  return 0;
}

int xqStyleSetRef(SDF::Obj* dict, const char* key, void* record) {
  if (IsDictObj(dict) && key) xqDictPutPointer(dict, key, record);
  yzvErrorClear();
  return 0;
}

// Writes the corners as eight numbers, x before y, in the order given. An array already under the
// key is emptied and filled again instead of being replaced, so whatever refers to it sees the new
// corners.
int xqStyleSetQuad(SDF::Obj* dict, const char* key, const XQPoint quad[4]) {
  if (IsDictObj(dict) && key && quad) {
    SDF::Obj* array = xqDictFind(dict, key);
    if (!array || !xqObjIsKind(array, 7)) array = xqDictPutArray(dict, key);
    while (xqObjSize(array) > 0) xqArrayRemoveAt(array, xqObjSize(array) - 1);
    for (int i = 0; i < 4; ++i) {
      xqArrayAppendNumber(array, quad[i].x);
      xqArrayAppendNumber(array, quad[i].y);
    }
  }
  yzvErrorClear();
  return 0;
}

int xqStyleSetText(SDF::Obj* dict, const char* key, const char* text) {
  // The length is taken with strlen, so the stored text ends at the first zero byte.
  if (IsDictObj(dict) && key && text) xqDictPutString(dict, key, text, UInt32(std::strlen(text)));
  yzvErrorClear();
  return 0;
}

// ---- Engine records ----

void xqDocReadNamedStyles(XQDoc* doc) {
  SDF::Obj* engine = xqDocGetRoot(doc) ? xqDictFind(xqDocGetRoot(doc), "Pelmor") : nullptr;
  SDF::Obj* named = IsDictObj(engine) ? xqDictFind(engine, "NamedStyles") : nullptr;
  if (!IsDictObj(named)) return;
  SDF::Obj* galley = xqDictFind(named, "Galley");
  if (galley && xqObjIsKind(galley, 7)) {
    // The counter has to take in the old galley ids before the list is cleared; otherwise new ids
    // could repeat numbers used earlier. The list is cleared before the copy below, so the working
    // styles start without galley records.
    for (int i = 0; i < xqObjSize(galley); ++i) xqDocRaiseStyleCounterFrom(doc, xqArrayGet(galley, i));
    xqArrayClear(galley);
  }
  SDF::Obj* scratch = xqDocGetScratch(doc);
  // Styles already in the working dictionary are kept, and the saved ones are then not brought in.
  if (scratch && !xqDictFind(scratch, "Styles")) {
    xqDictPutCopy(scratch, "Styles", named);
    xqDocForgetGalleyIds(doc);
  }
}

void xqDocWriteNamedStyles(XQDoc* doc) {
  if (xqGetNoNamedStyles()) return;
  SDF::Obj* root = xqDocGetRoot(doc);
  // Looked up by key and not through xqStyleCategory, which would create the dictionary: a
  // document without working styles must not gain an empty set by being saved.
  SDF::Obj* scratch = root ? xqDictFind(root, "__QestraScratch") : nullptr;
  SDF::Obj* styles = IsDictObj(scratch) ? xqDictFind(scratch, "Styles") : nullptr;
  if (!IsDictObj(styles)) return;
  SDF::Obj* engine = xqDocGetEngineDict(doc);
  if (!engine) return;
  SDF::Obj* named = xqDictPutDict(engine, "NamedStyles");
  xqDictCopyAll(named, styles);
  // The counter is saved beside the styles, because it can be higher than any id still stored in
  // them.
  xqDictPutNumber(engine, "MaxGID", xqDocGetStyleCounter(doc));
}

// Keeps a copy of the document's modification date in the engine dictionary. With updating turned
// off the entry is removed, so no outdated date stays behind; a missing date, or one that is no
// string, is replaced by a fresh stamp.
void xqDocUpdateModDate(XQDoc* doc) {
  SDF::Obj* engine = xqDocGetEngineDict(doc);
  if (!engine) return;
  if (xqGetUpdateModDate() == 0) {
    xqDictRemove(engine, "ModDate");
    return;
  }
  SDF::Obj* info = xqDocGetInfo(doc);
  SDF::Obj* date = IsDictObj(info) ? xqDictFind(info, "ModDate") : nullptr;
  if (date && xqObjIsKind(date, 3)) {
    xqDictPutCopy(engine, "ModDate", date);
  } else {
    xqDictStampModDate(engine);
  }
}

int xqDocHasCatalog(XQDoc* doc) { return xqDocGetRoot(doc) ? 1 : 0; }

namespace {

// One alignment under its three spellings: the code used inside the engine, the style name and the
// attribute name.
struct Align {
  int code;
  const char* style;
  const char* attribute;
};
// The codes are case-sensitive: 'F' and 'f' are different alignments, although names are compared
// without regard to case. The row for 0 has no style name, so every search by style must test for
// null.
constexpr Align kAligns[] = {{'L', "left", "Start"},          {'C', "center", "Center"},
                             {'R', "right", "End"},           {'F', "justify", "Justify"},
                             {'A', "justifyAll", "JustifyAll"}, {'f', "justifyRight", "JustifyRight"},
                             {0, nullptr, "Auto"}};

bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    // The casts are needed because tolower is undefined for negative values, which a plain char
    // above 127 can be.
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  // Equal only if both texts ended together, so "justify" does not match "justifyAll".
  return *a == *b;
}

}  // namespace

// Code 0 and unknown codes both give "left".
const char* xqAlignName(int code) {
  for (const Align& a : kAligns) {
    if (a.code == code && a.style) return a.style;
  }
  return "left";
}

// 0 is the answer for a null or unknown name alike, so it cannot be told from a real alignment
// code of 0.
int xqAlignCode(const char* name) {
  if (!name) return 0;
  for (const Align& a : kAligns) {
    if (a.style && SameNoCase(a.style, name)) return a.code;
  }
  return 0;
}

// Here code 0 has a name of its own, "Auto", and only an unknown code falls back to "Start".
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
  // Reached by names that are no style name, such as "End", which gives 'R'. "Auto" gives 0, the
  // same as an unknown text.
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
    // Set before the reading starts, so a failed attempt is not repeated on each call. The error
    // is therefore reported by the first call alone; later ones give no pages and status 0.
    state->resourcePagesLoaded = true;
    SDF::Obj* root = xqDocGetRoot(doc);
    SDF::Obj* engine = root ? xqDictFind(root, "Pelmor") : nullptr;
    SDF::Obj* pages = IsDictObj(engine) ? xqDictFind(engine, "ResourcePage") : nullptr;
    std::vector<SDF::Obj*> dicts;
    // An array counts only together with a nonzero "NumResPages", while a single dictionary is
    // accepted without it.
    if (pages && xqObjIsKind(pages, 7) && xqDictGetInt(engine, "NumResPages", 0) != 0) {
      for (int i = 0; i < xqObjSize(pages); ++i) {
        SDF::Obj* p = xqArrayGet(pages, i);
        if (!IsDictObj(p)) {
          // One entry that is no dictionary discards the whole list, so a partial set is never
          // used.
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
        // The pages made so far are given back as well: the caller gets either all resource pages
        // or none.
        for (XQPage* p : state->resourcePages) xqPageFree(p);
        state->resourcePages.clear();
        break;
      }
      state->resourcePages.push_back(xqPageHold(page));
    }
  }
  if (count) *count = int(state->resourcePages.size());
  // The array belongs to the document's state. The pointer holds only until the pages are freed or
  // replaced.
  return state->resourcePages.empty() ? nullptr : state->resourcePages.data();
}

// Frees the page records but leaves the PDF entries and the loaded flag alone, so a later request
// does not read the pages again by itself.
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
  // Marks the now empty list as loaded, so a request does not go looking in the dictionary.
  state->resourcePagesLoaded = true;
  SDF::Obj* root = xqDocGetRoot(doc);
  SDF::Obj* engine = root ? xqDictFind(root, "Pelmor") : nullptr;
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
    // The code left by opening the file is kept when there is one; 5 stands in when none was set.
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
    // Running out of memory is passed on to the caller, but the source has to be closed first.
    // Other exceptions count as no pages copied and end in error 35.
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
  // The old pages must be gathered before xqDocRemoveResourcePages takes their entry out of the
  // engine dictionary. As when reading, both an array and a single dictionary are understood.
  if (keep) {
    SDF::Obj* old = xqDictFind(engine, "ResourcePage");
    if (old && xqObjIsKind(old, 7)) {
      for (int i = 0; i < xqObjSize(old); ++i) {
        if (IsDictObj(xqArrayGet(old, i))) kept.push_back(xqArrayGet(old, i));
      }
    } else if (IsDictObj(old)) {
      kept.push_back(old);
    }
  }
  xqDocRemoveResourcePages(doc);
  SDF::Obj* array = xqDictPutArray(engine, "ResourcePage");
  // Two kept pages and three copied ones give a list of five, the kept ones first, and
  // "NumResPages" 5.
  for (SDF::Obj* p : kept) xqArrayPush(array, p);
  for (SDF::Obj* p : copied) xqArrayPush(array, p);
  xqDictPutNumber(engine, "NumResPages", xqObjSize(array));
  // The removal marked the list as loaded; without this reset the call below would return no pages
  // instead of reading the new ones.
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

// Swaps a font for the one of the same name on the resource pages. Whenever that is not possible
// the given font comes back and found stays 0, so the result is null only if font was.
PDF::YzvFont* xqFindResourceFont(PDF::YzvFont* font, XQDoc* doc, int* found) {
  if (found) *found = 0;
  if (!font || !doc) return font;
  int pages = 0, status = 0;
  xqDocGetResourcePages(doc, &pages, &status);
  if (pages == 0) return font;
  SDF::Obj* dict = font->GetFontDict();
  SDF::Obj* off = dict ? xqDictFind(dict, "OffDisc") : nullptr;
  // A font whose dictionary has a numeric "OffDisc" entry is not replaced, whatever the number is.
  if (off && xqObjIsKind(off, 5)) return font;
  char name[128] = {};
  if (!xqFontGetName(font, name, 127)) return font;
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  for (int i = 0; i < count && list; ++i) {
    // The first matching entry of the font list wins. Fonts listed from elsewhere in the document
    // are passed over even when their names match.
    if (list[i].fromResourcePages && list[i].font && xqFontNamesMatch(list[i].name, name)) {
      if (found) *found = 1;
      return list[i].font;
    }
  }
  return font;
}

}  // namespace kyv::Qestra
