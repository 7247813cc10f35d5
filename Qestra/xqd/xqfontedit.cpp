// The document's font list: every font its resource pages and pages use,
// sorted by cleaned name, with clashing names re-tagged; and the choice of
// a document font by name, family and style.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/FileAccess.h"
#include "Qestra/global/SurrogatePair.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"

namespace kyv::Qestra {

using PDF::YzvFont;

// ---- The document's font state ----

PDF::YzvFont* xqDocFontsHead(XQDoc* doc) {
  XQDocFontState* state = xqDocFontState(doc);
  return state ? state->chain : nullptr;
}

// Only the pointer is replaced: the chain that was there before is not freed, so the caller must
// link it behind the new head or release it. Without a font state the call does nothing.
void xqDocSetFontsHead(XQDoc* doc, PDF::YzvFont* font) {
  if (XQDocFontState* state = xqDocFontState(doc)) state->chain = font;
}

// The edit-control font is made on the first request and kept in the document's state, so later
// calls give the same pointer. A creation that gives null is not remembered and is tried again at
// the next call.
PDF::YzvFont* xqDocGetEditControlFont(XQDoc* doc) {
  XQDocFontState* state = xqDocFontState(doc);
  if (!state) return nullptr;
  if (!state->editControl) state->editControl = xqFontCreateEditControl(doc);
  return state->editControl;
}

void xqDocFontStateRelease(XQDoc* doc);

// Tears down the document's fonts, with the state itself released last because each step before
// reads its fields from it. Pointers to fonts or list entries that a caller still holds are dead
// after this.
void xqDocFontsFree(XQDoc* doc) {
  XQDocFontState* state = xqDocFontState(doc);
  if (!state) return;
  xqDocResourcePagesFree(doc);
  // The list goes before the chain. Freeing it releases the entries' strings and files but leaves
  // their font objects alone.
  xqFontListFree(state->list, state->count);
  state->list = nullptr;
  state->count = 0;
  xqFontChainFree(doc, state->chain);
  state->chain = nullptr;
  delete state->editControl;
  state->editControl = nullptr;
  xqDocFontStateRelease(doc);
}

// ---- Building the list ----

namespace {

// Resource graphs from the file may loop; deeper nesting than this is a
// loop or an attack.
constexpr int kMaxResourceDepth = 64;
// Counts steps up the Parent links, apart from the nesting depth above: climbing the page tree is
// a loop in Walk, while forms and inherited resources recurse.
constexpr int kMaxParentDepth = 256;

}  // namespace

// Fonts of a resource dictionary, those inherited from the page tree when
// it has none of its own, then those of its forms, each dictionary visited
// once over the walk's life.
struct XQFontResourceWalk {
  XQFontResourceFn fn = nullptr;
  void* data = nullptr;
  // Holds font, XObject and form resource dictionaries as well as the XObjects themselves. It
  // outlives a single Walk call, so a dictionary shared by many pages is read once.
  std::set<const SDF::Obj*> visited;
  int status = 0;  // the callback's non-zero answer, which ends the walk

  // True only the first time an object is seen. The key is the direct object, so two references
  // leading to one dictionary count as one; where there is no direct object the reference itself
  // serves as key.
  bool Visit(SDF::Obj* obj) {
    const SDF::Obj* key = xqObjDirect(obj);
    return visited.insert(key ? key : obj).second;
  }

  // The node is the page dictionary whose Parent links may be climbed for fonts. Forms and
  // ancestors are walked with a null node, so the climb happens only from the starting page and
  // never from inside a nested dictionary.
  void Walk(SDF::Obj* resources, SDF::Obj* node, int depth) {
    if (status) return;
    if (depth > kMaxResourceDepth) {
      YZV_REPORT(12, "Syntax error");
      return;
    }
    SDF::Obj* fonts = resources && xqObjIsKind(resources, 1) ? xqDictFind(resources, "Font") : nullptr;
    if (fonts && xqObjIsKind(fonts, 1)) {
      // A Font dictionary already visited is skipped without falling through to the page tree: the
      // inherited fonts are consulted only when this dictionary has no Font entry of its own.
      if (Visit(fonts)) {
        for (const auto& entry : xqDictEntries(fonts)) {
          SDF::Obj* value = entry.second;
          if (value && xqObjIsKind(value, 1)) status = fn(value, data);
          if (status) return;
        }
      }
    } else if (node) {
      // Fonts inherited from the page tree; the walk up stops at a loop.
      std::set<const SDF::Obj*> seen{xqObjDirect(node)};
      SDF::Obj* parent = xqDictFind(node, "Parent");
      for (int up = 0; parent && xqObjIsKind(parent, 1); ++up) {
        if (up > kMaxParentDepth || !seen.insert(xqObjDirect(parent)).second) {
          YZV_REPORT(12, "Syntax error");
          break;
        }
        // The climb does not stop at the first ancestor that has resources. Each one up to the
        // root is walked, so its fonts and forms are reported too, not just the nearest set.
        SDF::Obj* inherited = xqDictFind(parent, "Resources");
        if (inherited && xqObjIsKind(inherited, 1)) Walk(inherited, nullptr, depth + 1);
        if (status) return;
        parent = xqDictFind(parent, "Parent");
      }
    }
    SDF::Obj* xobjects = resources && xqObjIsKind(resources, 1) ? xqDictFind(resources, "XObject") : nullptr;
    if (!xobjects || !xqObjIsKind(xobjects, 1) || !Visit(xobjects)) return;
    for (const auto& entry : xqDictEntries(xobjects)) {
      SDF::Obj* value = entry.second;
      if (!value || !xqObjIsKind(value, 136) || !Visit(value)) continue;
      SDF::Obj* subtype = xqDictFind(value, "Subtype");
      if (!subtype || !xqObjIsKind(subtype, 2) || std::strcmp(xqObjGetName(subtype), "Form") != 0) continue;
      SDF::Obj* form_resources = xqDictFind(value, "Resources");
      // The form's resources are marked here because Walk marks only the Font and XObject
      // dictionaries inside them. A form whose resources contain the form itself therefore ends at
      // its second meeting, well before the depth limit.
      if (form_resources && xqObjIsKind(form_resources, 1) && Visit(form_resources)) {
        Walk(form_resources, nullptr, depth + 1);
      }
      if (status) return;
    }
  }
};

// Gives the font's name only if it was not made up while the list was built. RecordFont writes
// names such as type3Font4 into nameless dictionaries and notes them in listNames; a match on both
// dictionary and name is answered as no name, with an empty buffer and 0.
size_t xqFontGetFileName(XQDoc* doc, PDF::YzvFont* font, char* out, size_t size) {
  const size_t n = xqFontGetName(font, out, size);
  XQDocFontState* state = n && doc ? xqDocFontState(doc) : nullptr;
  if (!state || state->listNames.empty()) return n;
  const SDF::Obj* direct = xqObjDirect(font->GetFontDict());
  for (const auto& [dict, name] : state->listNames) {
    if (dict == direct && name == out) {
      if (size) out[0] = 0;
      return 0;
    }
  }
  return n;
}

std::string xqFontShownName(PDF::YzvFont* font, XQDoc* doc) {
  // The edit-control font has no dictionary, and no name to give.
  if (!font || !font->GetFontDict()) return {};
  char name[256] = {};
  // The document is needed to tell made-up names from real ones, so it is taken from the font's
  // dictionary when the caller gives none.
  if (!doc) doc = xqObjGetDoc(font->GetFontDict());
  if (xqFontGetFileName(doc, font, name, sizeof name - 1)) return name;
  return (font->GetKind() == PDF::kYzvKindType3 ? "Type 3 font" : "Unnamed font") + xqFontObjectNote(font);
}

// Starts with an empty visited set at each call, so two calls over the same resources report the
// fonts twice. A non-zero answer from the callback stops the walk and is returned; 0 means it ran
// to its end or had no callback.
int xqWalkFontResources(SDF::Obj* resources, SDF::Obj* node, XQFontResourceFn fn, void* data) {
  if (!fn) return 0;
  XQFontResourceWalk walk;
  walk.fn = fn;
  walk.data = data;
  walk.Walk(resources, node, 0);
  return walk.status;
}

namespace {

// Collects one heap record per distinct font while the document is walked. The records stay the
// builder's own: FinishList copies what it keeps into an array, and the destructor deletes the
// records on success and on each early return alike.
struct Builder {
  XQDoc* doc;
  std::vector<XQFontListEntry*> records;
  XQFontResourceWalk walk;
  int status = 0;

  ~Builder() {
    for (XQFontListEntry* e : records) delete e;
  }

  // Adds a record for the dictionary unless an equal one exists. The first failure is kept in
  // status, which makes later calls return at once and makes xqFontListGet drop the whole build.
  void RecordFont(SDF::Obj* font_dict) {
    if (!font_dict || !xqObjIsKind(font_dict, 1) || status) return;
    char name[132] = {};
    // A font without a name gets one from the document's counter, so that it can be listed and
    // compared like the rest: with the counter at 4 it becomes type3Font4 and the counter goes to
    // 5. The name is written into the dictionary, so building the list changes the document in
    // memory.
    if (!xqFontGetDictName(font_dict, name, sizeof(name))) {
      XQDocFontState* state = xqDocFontState(doc);
      std::snprintf(name, sizeof(name), "%s%d", "type3Font", state->type3Counter++);
      xqDictPutName(font_dict, "Name", name);
      // The engine's own mark, as a name reading adds: a save leaves it out.
      XQDocFontState::ReadMark mark;
      if (xqFontDictPlace(doc, xqObjDirect(font_dict), &mark)) {
        mark.name = name;
        state->readMarks.push_back(std::move(mark));
      }
      state->listNames.emplace_back(xqObjDirect(font_dict), name);
    }
    SDF::Obj* program = xqFontGetEmbeddedObj(doc, font_dict);
    const SDF::Obj* direct = xqObjDirect(font_dict);
    // One dictionary can be reached through several resource dictionaries. It counts as known only
    // if name, direct object and embedded program all agree, so two fonts that merely share a name
    // both stay and are settled in FinishList.
    for (const XQFontListEntry* e : records) {
      if (!std::strcmp(e->name, name) && xqObjDirect(e->fontDict) == direct && e->programObj == program) return;
    }
    YzvFont* font = xqFontFromDict(doc, font_dict);
    if (!font) {
      // A font that cannot be made must leave a non-zero status even when no error was recorded,
      // or the build would go on as if nothing had failed; 3 stands in then.
      status = yzvErrorGet() ? yzvErrorGet() : 3;
      return;
    }
    auto* entry = new XQFontListEntry;
    entry->fontDict = font_dict;
    entry->programObj = program;
    std::memcpy(entry->name, name, sizeof(entry->name));
    entry->font = font;
    records.push_back(entry);
  }

  // One walk's visits serve every resource dictionary of the document.
  void RecordResources(SDF::Obj* resources, SDF::Obj* node, int depth) {
    if (status) return;
    walk.fn = [](SDF::Obj* font_dict, void* self) -> int {
      auto* builder = static_cast<Builder*>(self);
      builder->RecordFont(font_dict);
      return builder->status;
    };
    walk.data = this;
    // Only the status is cleared between dictionaries. The visited set stays, which keeps a Font
    // dictionary shared by hundreds of pages from being read for each of them.
    walk.status = 0;
    walk.Walk(resources, node, depth);
  }
};

// The lower-cased cleaned name, with the entry's family override taken into account. It is
// computed once per record before sorting, so the comparison does not split names again and again.
std::string SortKey(const XQFontListEntry* e) {
  std::string full;
  xqFontSplitName(e->font, &full, e->name, nullptr, true, e->familyOverride);
  for (char& c : full) c = char(std::tolower(static_cast<unsigned char>(c)));
  return full;
}

// Copies at most 131 characters and the ending zero. When BaseFont is absent or not a name the
// buffer is left untouched, so the caller's old name stands.
bool BaseFontName(SDF::Obj* dict, char out[132]) {
  SDF::Obj* base = dict ? xqDictFind(dict, "BaseFont") : nullptr;
  if (!base || !xqObjIsKind(base, 2)) return false;
  std::snprintf(out, 132, "%s", xqObjGetName(base));
  return true;
}

// The strings must come from malloc, since they are given to free here. The pointers are cleared
// afterwards, and the entry's font is not touched.
void FreeEntryFields(XQFontListEntry& e) {
  std::free(e.usedChars);
  std::free(e.auxName);
  std::free(e.family);
  std::free(e.subFamily);
  std::free(e.familyOverride);
  e.usedChars = e.auxName = e.family = e.subFamily = e.familyOverride = nullptr;
  // The file named by the entry is deleted from disk along with it, so a path put into filePath
  // hands that file over to the list.
  if (!e.filePath.empty() && yzvFileExists(e.filePath.c_str())) std::remove(e.filePath.c_str());
}

}  // namespace

namespace {
void BuildRecords(XQDoc* doc, PDF::PDFDoc* library, Builder& builder);
XQFontListEntry* FinishList(XQDoc* doc, XQDocFontState* state, Builder& builder, int* count);
}  // namespace

// Builds the list on the first call and answers from the document's state afterwards. Fonts added
// to the document later do not show up in a list already built. The array belongs to the state and
// is released by xqDocFontsFree, not by the caller.
XQFontListEntry* xqFontListGet(XQDoc* doc, int* count) {
  if (count) *count = 0;
  XQDocFontState* state = xqDocFontState(doc);
  if (!state) return nullptr;
  if (state->list) {
    if (count) *count = state->count;
    return state->list;
  }
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  if (!library) return nullptr;
  Builder builder;
  builder.doc = doc;
  try {
    BuildRecords(doc, library, builder);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const Common::Exception& e) {
    // A damaged object on the way: the list stays unbuilt.
    YZV_REPORT(14, "%s", e.GetMessage());
    return nullptr;
  } catch (...) {
    YZV_REPORT(14, "Unknown exception");
    return nullptr;
  }
  if (builder.status) return nullptr;
  // A document without fonts gives null, as a failed build does. Nothing is stored in either case,
  // so the next call walks the document again.
  if (builder.records.empty()) return nullptr;
  return FinishList(doc, state, builder, count);
}

namespace {

// Resource pages are walked before the ordinary pages, and the order matters: a font used by both
// is recorded at its first meeting and so counts as coming from a resource page.
void BuildRecords(XQDoc* doc, PDF::PDFDoc* library, Builder& builder) {
  int resource_page_count = 0, resource_status = 0;
  XQPage** resource_pages = xqDocGetResourcePages(doc, &resource_page_count, &resource_status);
  for (int i = 0; i < resource_page_count && resource_pages; ++i) {
    SDF::Obj* dict = xqPageGetDict(resource_pages[i]);
    builder.RecordResources(dict ? xqDictFind(dict, "Resources") : nullptr, dict, 0);
  }
  // Must run before the page loop, while the records hold nothing but fonts of the resource pages.
  for (XQFontListEntry* e : builder.records) e->fromResourcePages = 1;
  const int pages = xqDocGetPageCount(doc);
  for (int i = 0; i < pages && !builder.status; ++i) {
    SDF::Obj* dict = nullptr;
    // A page that cannot be fetched is passed over and the others are still read. Running out of
    // memory is not a damaged page, so it is passed on to the caller.
    try {
      dict = library->GetPage(i + 1).GetSDFObj();
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      dict = nullptr;
    }
    if (!dict || !xqObjIsKind(dict, 1)) continue;
    SDF::Obj* resources = xqDictFind(dict, "Resources");
    builder.RecordResources(resources && xqObjIsKind(resources, 1) ? resources : nullptr, dict, 0);
    // Checked after a whole page, so the list may end up longer: with 1000 records and a page that
    // brings 50 new ones, all 1050 are kept and the later pages are not read.
    if (builder.records.size() > 1024) break;
  }
}

XQFontListEntry* FinishList(XQDoc* doc, XQDocFontState* state, Builder& builder, int* count) {
  std::vector<std::pair<std::string, XQFontListEntry*>> keyed;
  keyed.reserve(builder.records.size());
  for (XQFontListEntry* e : builder.records) keyed.emplace_back(SortKey(e), e);
  // Ordinary names come first, names starting with a dot next, empty names last. Only the ordinary
  // ones are ordered by key; the other two groups compare as equal, and the stable sort keeps them
  // in the order they were found.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const int ra = !a.second->name[0] ? 2 : a.second->name[0] == '.' ? 1 : 0;
    const int rb = !b.second->name[0] ? 2 : b.second->name[0] == '.' ? 1 : 0;
    if (ra != rb) return ra < rb;
    if (ra != 0) return false;
    return a.first < b.first;
  });
  auto* list = new XQFontListEntry[keyed.size()];
  int n = 0;
  state->list = list;  // so that re-tagging sees the names copied so far
  state->count = 0;
  for (auto& [key, record] : keyed) {
    if (n > 0) {
      const XQFontListEntry& last = list[n - 1];
      if (!std::strcmp(last.name, record->name)) {
        if (xqObjDirect(last.fontDict) == xqObjDirect(record->fontDict)) continue;
        // Only two programs of one name clash: a font the file does not
        // embed keeps its name, as a tag would say the file holds a subset
        // of it (and a reader would take other metrics for it).
        if (last.programObj != record->programObj && last.programObj && record->programObj) {
          SDF::Obj* descriptor = xqDictFind(record->fontDict, "FontDescriptor");
          if (xqFontListRename(doc, record->font, descriptor && xqObjIsKind(descriptor, 1) ? descriptor : nullptr,
                               record->name, true) == 0) {
            // The rename changes the dictionary but not the record, so the new name is read back
            // before the record is copied. Otherwise the list would show the old name while the
            // document holds the tagged one.
            BaseFontName(record->fontDict, record->name);
          }
        }
      }
    }
    list[n] = *record;
    ++n;
    state->count = n;
  }
  if (count) *count = n;
  return list;
}

}  // namespace

XQFontListEntry* xqFontListGetIfAny(XQDoc* doc, int* count) {
  if (!doc) {
    if (count) *count = 0;
    return nullptr;
  }
  return xqFontListGet(doc, count);
}

// Gives the font a fresh six-letter tag in BaseFont and, if there is a descriptor, in its
// FontName, so that the two agree. It returns 28 when no free tag was found and 0 otherwise; 0
// also covers a call with nothing to rename. Names in list entries are not updated here.
int xqFontListRename(XQDoc* doc, PDF::YzvFont* font, SDF::Obj* descriptor, const char* name, bool register_it) {
  if (!doc || !font || !name) return 0;
  SDF::Obj* dict = font->GetFontDict();
  if (!dict) return 0;
  XQDocFontState* state = xqDocFontState(doc);
  if (register_it) state->retagged.emplace_back(dict, std::string(name).substr(0, 511));
  const char* plus = std::strchr(name, '+');
  const std::string base = plus ? plus + 1 : name;
  // The tag comes from the font's own name and object, not from a random
  // source: the saved file and the warnings naming the font read the same
  // whenever and wherever the document is edited. Bounded: a list that
  // holds every tag of a base cannot make this loop for ever.
  uint64_t seed = 1469598103934665603ull;
  auto mix = [&seed](uint64_t value) {
    seed ^= value;
    seed *= 1099511628211ull;
  };
  for (const char* c = name; *c; ++c) mix(static_cast<unsigned char>(*c));
  // The object number sets apart fonts of the same name: with different numbers they start from
  // different seeds and normally get different tags.
  mix(xqObjGetObjNum(dict));
  for (int attempt = 0; attempt < 10000; ++attempt) {
    mix(uint64_t(attempt));
    uint64_t bits = seed;
    char tag[7];
    // The seed is written in base 26, lowest digit first, with A for 0. A value of 27 gives 1,
    // then 1, then zeros, so the tag is BBAAAA.
    for (int i = 0; i < 6; ++i, bits /= 26) tag[i] = char('A' + bits % 26);
    tag[6] = 0;
    const std::string candidate = std::string(tag) + "+" + base;
    bool taken = false;
    for (int i = 0; i < state->count && !taken; ++i) taken = candidate == state->list[i].name;
    if (taken) continue;
    xqDictPutName(dict, "BaseFont", candidate.c_str());
    if (descriptor) xqDictPutName(descriptor, "FontName", candidate.c_str());
    return 0;
  }
  YZV_REPORT(28, "No free subset tag for %s", base.c_str());
  return 28;
}

int xqFontListRetagCount(XQDoc* doc) {
  XQDocFontState* state = xqDocFontState(doc);
  return state ? int(state->retagged.size()) : 0;
}

void xqFontListFree(XQFontListEntry* list, int count) {
  if (!list) return;
  for (int i = 0; i < count; ++i) FreeEntryFields(list[i]);
  delete[] list;
}

// The count is not known here, so the caller must keep the index below it; only a null list, a
// negative index and an entry without dictionary are caught.
PDF::YzvFont* xqFontListEntryFont(XQFontListEntry* list, int index) {
  if (!list || index < 0 || !list[index].fontDict) return nullptr;
  return list[index].font;
}

const char* xqFontListEntryName(XQFontListEntry* list, int index) {
  if (!list || index < 0) return "";
  return list[index].fontDict ? list[index].name : "";
}

// ---- Finding fonts ----

namespace {

std::string CleanLower(YzvFont* font, const char* name, bool strip, const char* override_family) {
  std::string full;
  xqFontSplitName(font, &full, name, nullptr, strip, override_family);
  for (char& c : full) c = char(std::tolower(static_cast<unsigned char>(c)));
  return full;
}

// True only if the first element of the DescendantFonts array is a dictionary, so an empty or
// malformed array makes the font count as one without a descendant.
bool HasDescendant(SDF::Obj* dict) {
  SDF::Obj* kids = dict ? xqDictFind(dict, "DescendantFonts") : nullptr;
  return kids && xqObjIsKind(kids, 7) && xqObjSize(kids) > 0 && xqArrayGet(kids, 0) && xqObjIsKind(xqArrayGet(kids, 0), 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Compares the stored names byte for byte, subset tag and letter case included. It reads the list
// as it stands and does not build it, so it finds nothing before xqFontListGet has run.
PDF::YzvFont* xqFontListFindExact(XQDoc* doc, const char* name) {
  XQDocFontState* state = xqDocFontState(doc);
  if (!state || !state->list || !name) return nullptr;
  for (int i = 0; i < state->count; ++i) {
    if (!std::strcmp(state->list[i].name, name)) return state->list[i].font;
  }
  return nullptr;
}

// Returns the first match in list order. Exact means only that the names are split without
// stripping: both sides are lower-cased in either mode, so letter case does not count. The list
// pointer may point into the middle of a list, which is how callers resume a search.
PDF::YzvFont* xqFontListFindByName(XQDoc*, XQFontListEntry* list, int count, const char* name, bool exact) {
  if (!list || !name) return nullptr;
  const std::string wanted = CleanLower(nullptr, name, !exact, nullptr);
  for (int i = 0; i < count; ++i) {
    XQFontListEntry& e = list[i];
    if (!e.font) continue;
    if (CleanLower(e.font, e.name, !exact, e.familyOverride) != wanted) continue;
    // A composite font is named by its descendant; it is not chosen by name.
    if (e.font->GetKind() == PDF::kYzvKindType0 && HasDescendant(e.fontDict)) continue;
    return e.font;
  }
  return nullptr;
}

PDF::YzvFont* xqFontListFindFont(XQDoc* doc, const char* name) {
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  return xqFontListFindByName(doc, list, count, name, true);
}

// Repeats the search by name on the rest of the list after each hit. For entries A, B, A it finds
// index 0, searches again from 1, finds index 2 and stops at 3. The search returns a font and not
// an index, so the position is recovered by comparing pointers.
std::vector<PDF::YzvFont*> xqFontListFindFonts(XQDoc* doc, const char* name) {
  std::vector<PDF::YzvFont*> found;
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  for (int at = 0; list && name && at < count;) {
    // The next entry the name finds, as the search by name finds the first.
    YzvFont* font = xqFontListFindByName(doc, list + at, count - at, name, true);
    if (!font) break;
    if (std::find(found.begin(), found.end(), font) == found.end()) found.push_back(font);
    while (at < count && list[at].font != font) ++at;
    ++at;
  }
  return found;
}

// When several fonts share the name, the one already in use is kept if it is among them, so that
// looking up a font's own name does not switch to another one.
PDF::YzvFont* xqFontListFindFontFor(XQDoc* doc, const char* name, PDF::YzvFont* own) {
  const std::vector<YzvFont*> found = xqFontListFindFonts(doc, name);
  if (found.empty()) return nullptr;
  return own && std::find(found.begin(), found.end(), own) != found.end() ? own : found.front();
}

// The unstripped comparison runs over the whole list first, so a full match further down wins over
// a stripped match nearer the top.
PDF::YzvFont* xqFontListFindFontLoose(XQDoc* doc, const char* name) {
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  if (YzvFont* font = xqFontListFindByName(doc, list, count, name, true)) return font;
  return xqFontListFindByName(doc, list, count, name, false);
}

// Looks only behind the font's own entry and does not wrap round. Calling it again with each
// answer thus moves forward through the list and ends with null.
PDF::YzvFont* xqFontListNextSameName(XQDoc* doc, PDF::YzvFont* font) {
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  if (!list || !font) return nullptr;
  int own = -1;
  for (int i = 0; i < count && own < 0; ++i) {
    if (list[i].font == font) own = i;
  }
  if (own < 0 || own + 1 >= count) return nullptr;
  char name[132] = {};
  xqFontGetName(font, name, sizeof(name) - 1);
  return xqFontListFindByName(doc, list + own + 1, count - own - 1, name, false);
}

// Both names are compared without their subset tags but with letter case, unlike the search by
// name. With engine_fonts_only set, the dictionary must also carry QestraFont as a boolean that is
// true; a missing or differently typed entry rules the font out.
PDF::YzvFont* xqFontListFindEngineFont(XQDoc* doc, const char* name, bool engine_fonts_only) {
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  if (!list || !name) return nullptr;
  const char* wanted = xqFontSkipSubsetTag(name);
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(xqFontSkipSubsetTag(list[i].name), wanted) != 0) continue;
    if (engine_fonts_only) {
      SDF::Obj* flag = list[i].fontDict ? xqDictFind(list[i].fontDict, "QestraFont") : nullptr;
      if (!flag || !xqObjIsKind(flag, 4) || !xqObjGetBool(flag)) continue;
    }
    return list[i].font;
  }
  return nullptr;
}

PDF::YzvFont* xqFontListFindStyled(XQDoc* doc, const char* family, int style, bool engine_fonts_only) {
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  if (!list || !family) return nullptr;
  for (int i = 0; i < count; ++i) {
    XQFontListEntry& e = list[i];
    std::string full, fam;
    xqFontSplitName(e.font, &full, e.name, &fam, true, nullptr);
    // The override replaces the family only. The full name was split without it, so the style is
    // still judged by the font's own name.
    if (e.familyOverride && *e.familyOverride) fam = e.familyOverride;
    if (!EqualNoCase(fam, family)) continue;
    if (xqFontStyleOf(full.c_str(), e.font) != style) continue;
    if (engine_fonts_only) {
      SDF::Obj* flag = e.fontDict ? xqDictFind(e.fontDict, "QestraFont") : nullptr;
      if (!flag || !xqObjIsKind(flag, 4) || !xqObjGetBool(flag)) continue;
    }
    return e.font;
  }
  return nullptr;
}

// Finds the font of the same family in the wanted style, starting with the font itself. The found
// flag is cleared before any early return, so it is meaningful even when the answer is null.
PDF::YzvFont* xqFontFindStyleSibling(XQDoc* doc, PDF::YzvFont* font, int style, int* found,
                                     const char* name_override) {
  if (found) *found = 0;
  if (!font) return nullptr;
  char own[100] = {};
  if (name_override) {
    std::snprintf(own, sizeof(own), "%s", name_override);
  } else {
    xqFontGetName(font, own, 99);
  }
  std::string full, family;
  xqFontSplitName(font, &full, own, &family, true, nullptr);
  if (xqFontMatchesStyle(full.c_str(), font, style)) {
    if (found) *found = 1;
    return font;
  }
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  // Families are compared with letter case here. With cut set, a weight word is also removed from
  // each entry's family, to match a wanted family that has been cut the same way.
  auto scan = [&](const std::string& wanted, bool cut) -> YzvFont* {
    for (int i = 0; i < count; ++i) {
      XQFontListEntry& e = list[i];
      std::string efull, efam;
      xqFontSplitName(e.font, &efull, e.name, &efam, true, e.familyOverride);
      if (cut) xqFontStripWeightWord(efam);
      if (efam == wanted && xqFontMatchesStyle(efull.c_str(), e.font, style)) return e.font;
    }
    return nullptr;
  };
  YzvFont* answer = list ? scan(family, false) : nullptr;
  if (!answer && list) {
    std::string cut = family;
    // The second pass runs only if a weight word really came off the family; otherwise it would
    // look for the same name again.
    if (xqFontStripWeightWord(cut)) answer = scan(cut, true);
  }
  if (found) *found = answer ? 1 : 0;
  return answer;
}

// Tries the family as a full font name, then with the style word joined on without a separator, so
// Foo in style 0 becomes FooRegular. If the font found has another style, its siblings are
// searched, and null means that none fits.
PDF::YzvFont* xqChooseDocFontByNameAndWeight(XQDoc* doc, const char* family, int style) {
  if (!family) return nullptr;
  YzvFont* font = xqFontListFindFont(doc, family);
  if (!font) {
    const char* weight = style == 0 ? "Regular" : xqStyleName(style);
    const std::string named = std::string(family) + weight;
    font = xqFontListFindFont(doc, named.c_str());
  }
  if (!font) return nullptr;
  // Style -1 accepts whatever style the name led to.
  if (style == -1 || xqFontStyleOf(family, font) == style) return font;
  int found = 0;
  return xqFontFindStyleSibling(doc, font, style, &found, nullptr);
}

// ---- Mappable characters ----

std::vector<uint16_t> xqFontMappableChars(PDF::YzvFont* font) {
  std::vector<uint16_t> out;
  if (!font) return out;
  // Looks at codes 1 to 255 only, in rising order, which xqFormatCharRanges relies on to join
  // neighbours. The edit-control font is taken to have all of them without a lookup.
  for (uint32_t v = 1; v < 256; ++v) {
    if (font->isEditControl || xqFontCodeForUnicode(font, v) >= 0) out.push_back(uint16_t(v));
  }
  return out;
}

uint16_t* xqFontListGetMappedCharArray(void*, XQFontListEntry* list, int index, int* count) {
  if (count) *count = 0;
  if (!list || index < 0) return nullptr;
  XQFontListEntry& e = list[index];
  if (!e.font) {
    // An entry without font has no characters of its own: it is skipped
    // rather than answered with another entry's.
    YZV_REPORT(3, "xqFontListGetMappedCharArray, unable to load YZVFont");
    return nullptr;
  }
  const std::vector<uint16_t> chars = xqFontMappableChars(e.font);
  // At least one element is allocated, so a font without mappable characters gives a non-null
  // array with count 0, while null means failure. The caller owns the array and releases it with
  // free.
  auto* out = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * std::max<size_t>(chars.size(), 1)));
  if (!out) {
    YZV_REPORT(4, "mappable chars array");
    return nullptr;
  }
  std::copy(chars.begin(), chars.end(), out);
  if (count) *count = int(chars.size());
  return out;
}

// Writes the first and last value of each run in hex. The values 41, 42, 43 and 50 (hex) give "41
// 43 50 50": a single character is its own range, and no space follows the last one. The input
// must be sorted and free of duplicates, or the runs break apart.
std::string xqFormatCharRanges(const uint16_t* values, int count) {
  if (!values || count <= 0) return "0 FFFFFFFF";
  std::string out;
  char buffer[16];
  int i = 0;
  while (i < count) {
    int j = i;
    while (j + 1 < count && values[j + 1] == values[j] + 1) ++j;
    std::snprintf(buffer, sizeof(buffer), "%X ", values[i]);
    out += buffer;
    std::snprintf(buffer, sizeof(buffer), j + 1 < count ? "%X " : "%X", values[j]);
    out += buffer;
    i = j + 1;
  }
  return out;
}

// Each value is followed by a space, the last one too: A and U+1F600 give "41 1F600 ". Null text
// gives an empty string.
std::string xqFormatCharList(const ichar* text) {
  std::string out;
  char buffer[16];
  const size_t count = text ? std::char_traits<ichar>::length(text) : 0;
  for (size_t at = 0; at < count;) {
    // A pair of surrogates is one character, listed by the value it stands
    // for (its halves name no character); a lone half stays itself.
    int units = 1;
    const uint32_t v = yzvCodePointAt(text, count, at, &units);
    at += size_t(units);
    std::snprintf(buffer, sizeof(buffer), "%X ", unsigned(v));
    out += buffer;
  }
  return out;
}

// Joins the characters of neighbouring entries that share a name, beginning at start. With names
// A, A, B and start 0 it covers the first two and sets last to 1, so the caller goes on at last +
// 1. The text is allocated with malloc and belongs to the caller.
char* xqFontListGetMappedCharRange(void*, XQFontListEntry* list, int count, int start, int* last) {
  // Set before any check, so a caller stepping by last + 1 still moves on when null comes back.
  if (last) *last = start;
  if (!list || start < 0 || start >= count) return nullptr;
  const std::string name = xqFontListEntryName(list, start);
  int end = start;
  while (end + 1 < count && name == xqFontListEntryName(list, end + 1)) ++end;
  if (last) *last = end;
  std::vector<uint16_t> all;
  for (int i = start; i <= end; ++i) {
    if (!list[i].font) continue;
    const std::vector<uint16_t> chars = xqFontMappableChars(list[i].font);
    all.insert(all.end(), chars.begin(), chars.end());
  }
  // Fonts of one name often map the same characters, so the merged codes are sorted and made
  // unique before they are turned into ranges.
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  const std::string text = xqFormatCharRanges(all.data(), int(all.size()));
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (!out) {
    YZV_REPORT(4, "xqFontListGetMappedCharRange");
    return nullptr;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Looks for a face in the given style that can show the whole text: the font itself for style 0,
// then a sibling in the document, then a face requested by name. Null means no such face, and
// errors recorded during the searches are cleared rather than left for the caller.
PDF::YzvFont* xqFontStyledFace(XQDoc* doc, PDF::YzvFont* font, int style, const std::u16string& text) {
  if (!font) return nullptr;
  if (style == 0 && xqFontShowsText(font, text)) return font;
  if (style != 0) {
    int found = 0;
    PDF::YzvFont* face = xqFontFindStyleSibling(doc, font, style, &found, nullptr);
    yzvErrorClear();
    if (face && found && face != font && xqFontShowsText(face, text)) return face;
  }
  // The face is asked for by its own name: the family's name alone would
  // find the regular face again.
  char name[128] = {};
  xqFontGetName(font, name, 127);
  std::string family = yzvStripSubsetPrefix(name);
  for (const char* tail : {"-BoldItalic", "-Bold", "-Italic", "-Regular", "-Roman"}) {
    const size_t n = std::strlen(tail);
    // The length test keeps a name that consists of nothing but the tail from becoming empty. With
    // style 1, ABCDEF+Foo-Regular loses its tag and tail and is asked for as Foo-Bold.
    if (family.size() > n && family.compare(family.size() - n, n, tail) == 0) family.resize(family.size() - n);
  }
  if (style != 0) family += style == 3 ? "-BoldItalic" : style == 1 ? "-Bold" : "-Italic";
  PDF::YzvFont* face = xqFontForCharacters(doc, family.c_str(), text.c_str(), style == 0 ? font : nullptr, -1);
  yzvErrorClear();
  // Getting the starting font back for a non-zero style means the style was not found, so it is
  // refused instead of being passed off as the styled face.
  if (!face || (style != 0 && face == font)) return nullptr;
  return xqFontShowsText(face, text) ? face : nullptr;
}

}  // namespace kyv::Qestra
