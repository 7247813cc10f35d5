/*
 * Builds and tears down the toolkit, the shared session object that owns the entity kinds,
 * parameters, proformas, named boxes, word map, macros and a stack of nozzles, and opens documents
 * over it. Creation puts built-in defaults in place first and then lets the configuration file
 * override them, so entity names in the configuration can resolve against kinds that already
 * exist. Documents enter the toolkit's list once fully made and leave it when freed; freeing the
 * toolkit frees those still listed. Pages are made on first request, kept in the document's page
 * map and counted by reference. The remaining functions are lookups over these tables, mostly by
 * zero-based index.
 */
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <new>

#include "Qestra/global/CString.h"
#include "Qestra/global/CodePage.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/MacroExpander.h"
#include "Qestra/global/Nozzle.h"
#include "Qestra/global/OutputMap.h"
#include "Qestra/global/Preferences.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqdoc.h"

namespace kyv::Qestra {
namespace {

// Rows in the order the configuration has always listed them.
const ParamRow kParams[] = {
    {0, "MaxWordsInHeading", 30}, {1, "MinBuffSize", 4096},    {2, "BigGapRatio", 4},
    {3, "BreakOutLines", 6},      {4, "BreakOutLen", 20},      {5, "FontSizeDiff", 18},
    {8, "ParaFontDiff", 0},       {9, "TableSpacingFactor", 1}, {10, "MinFontSize", 40},
    {11, "MinAnalAccuracy", 0},   {7, "SuperScriptSizeRatio", 85}, {12, "FontSizeGapRatio", 75},
    {13, "PageComplexity", 10000}, {6, "AngleDiffLimit", 1},   {14, "GalleyTolerance", 50},
    {0, nullptr, 0},
};

// Each byte goes through unsigned char, so 0xE9 becomes U+00E9; a plain signed char would widen to
// 0xFFE9.
std::u16string Wide(const char* text) {
  std::u16string out;
  for (const char* p = text; *p; ++p) out += char16_t(static_cast<unsigned char>(*p));
  return out;
}

// Ids are the position plus one: the first entity has index 0 and id 1. That leaves id 0 free for
// entityIdByName to mean "not found".
void AddEntity(Toolkit* t, const char* name, uint8_t heading, int32_t level) {
  auto e = std::make_unique<Entity>();
  e->name = name;
  e->heading = heading;
  e->level = level;
  e->plain = 1;
  e->id = int32_t(t->entities.size()) + 1;
  t->entities.push_back(std::move(e));
}

// The plain-text style: a line between paragraphs, an empty line after each
// galley, lines of a paragraph joined by a space.
std::unique_ptr<YZVStyle> MakePlainStyle(YzvOutputMap* map) {
  auto s = std::make_unique<YZVStyle>();
  s->name = "Plain Text";
  s->sectionOutput = 1;
  s->events[5].end = Wide("\n");
  s->events[6].end = Wide("\n");
  s->lineEnd = Wide(" ");
  s->map = map;
  return s;
}

// Link and anchor macros: [LINK] the link being written (a web address or
// a target id), [TARGET] the id of the target last taken for output.
bool NameIs(const ichar* name, const char* want) {
  // A name shorter than the wanted one fails at its own terminating zero, so the loop does not
  // read past its end.
  for (; *want; ++name, ++want) {
    if (*name != ichar(static_cast<unsigned char>(*want))) return false;
  }
  // Refuses a longer name that merely starts with the wanted one, such as "LINKS" for "LINK".
  return *name == 0;
}
// All or nothing: text that does not fit returns 1 with the cursor unmoved. Otherwise the cursor
// ends just past the last unit, and no terminator is written.
int WriteWide(ichar** cursor, ichar* end, const std::u16string& text) {
  if (text.size() > size_t(end - *cursor)) return 1;
  for (char16_t c : text) *(*cursor)++ = c;
  return 0;
}
int LinkMatch(const ichar* name, void*) { return NameIs(name, "LINK") ? 1 : 0; }
int TargetMatch(const ichar* name, void*) { return NameIs(name, "TARGET") ? 1 : 0; }
// With no current document the macro expands to nothing and still counts as success;
// toolkitSetCurrentDoc has to be called first for the link text to appear.
int LinkExpand(ichar** cursor, ichar* end, void* data) {
  const YZVDoc* doc = static_cast<Toolkit*>(data)->currentDoc;
  return doc ? WriteWide(cursor, end, doc->currentLinkText) : 0;
}
int TargetExpand(ichar** cursor, ichar* end, void* data) {
  const YZVDoc* doc = static_cast<Toolkit*>(data)->currentDoc;
  // A negative id means that no target has been taken yet, which also expands to nothing.
  if (!doc || doc->currentTargetId < 0) return 0;
  const std::string id = std::to_string(doc->currentTargetId);
  return WriteWide(cursor, end, std::u16string(id.begin(), id.end()));
}
bool AddLinkMacros(Toolkit* t) {
  // The toolkit is borrowed: the targets must not free it.
  YzvSrepTarget* link = srepCreateTarget(LinkMatch, LinkExpand, nullptr, t);
  if (link) link->free_data = 0;
  // A target that was not added still belongs to this function and is freed here. One that was
  // added stays with the macro table, which toolkitFree releases.
  if (!link || srepAddTarget(t->macros, link) != 0) {
    std::free(link);
    return false;
  }
  YzvSrepTarget* target = srepCreateTarget(TargetMatch, TargetExpand, nullptr, t);
  if (target) target->free_data = 0;
  if (!target || srepAddTarget(t->macros, target) != 0) {
    std::free(target);
    return false;
  }
  return true;
}

// One character out for each 16-bit unit in; anything outside ASCII becomes '?', so a surrogate
// pair gives two. Null reads as empty.
std::string Narrow(const ichar* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? char(*text) : '?';
  return out;
}

// "[PROFORMAS]" entries, name=Entity,Entity, define the proformas in their
// order; "Current" of "[PROFORMA]" names the one analysis and output use.
void ReadProformas(Toolkit* t, YzvPrefs* prefs) {
  YzvPrefsEntry* it = yzvPrefsFirstEntry(prefs, "PROFORMAS");
  char name[64];
  ichar* value = nullptr;
  while (yzvPrefsNextEntry(&it, name, &value)) {
    const std::string list = Narrow(value);
    // Each value is handed over by the iterator and freed on every turn, then reset so that no
    // stale pointer goes into the next call.
    std::free(value);
    value = nullptr;
    std::vector<std::string> entities;
    size_t start = 0;
    // With "Text, Photo" (11 characters) the comma is at 4, giving "Text" and start 5; then end is
    // 11, " Photo" is trimmed to "Photo", and start becomes 12, which ends the loop. The equal
    // case only yields an empty item, which is dropped.
    while (start <= list.size()) {
      size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      std::string item = list.substr(start, end - start);
      while (!item.empty() && item.front() == ' ') item.erase(item.begin());
      while (!item.empty() && item.back() == ' ') item.pop_back();
      if (!item.empty()) entities.push_back(item);
      start = end + 1;
    }
    // A proforma beyond the limit is refused there, and the result is not looked at, so surplus
    // entries are passed over.
    toolkitAddProforma(t, name, entities);
  }
  char* current = yzvPrefsGetString(prefs, "PROFORMA", "Current");
  if (current) {
    // The first proforma of that name wins. A name that matches none leaves currentProforma as it
    // was.
    for (size_t i = 0; i < t->proformas.size(); ++i) {
      if (t->proformas[i]->name == current) {
        t->currentProforma = int32_t(i);
        break;
      }
    }
  }
  std::free(current);
}

// "[NAMEDBOXES]" entries, key=name, left bottom right top, value, ranges;
// the ranges are start-end pairs (a lone number is one page) apart by
// blanks. An entry whose rectangle does not read is passed over.
void ReadNamedBoxes(Toolkit* t, YzvPrefs* prefs) {
  YzvPrefsEntry* it = yzvPrefsFirstEntry(prefs, "NAMEDBOXES");
  char key[64];
  ichar* value = nullptr;
  while (yzvPrefsNextEntry(&it, key, &value)) {
    const std::string text = Narrow(value);
    std::free(value);
    value = nullptr;
    std::vector<std::string> parts;
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find(',', start);
      if (end == std::string::npos) end = text.size();
      std::string item = text.substr(start, end - start);
      while (!item.empty() && item.front() == ' ') item.erase(item.begin());
      while (!item.empty() && item.back() == ' ') item.pop_back();
      // Empty fields are kept here, unlike in the proforma list, because the position tells what a
      // field is: "A,1 2 3 4,,0-2" has an empty value and still has its ranges fourth.
      parts.push_back(item);
      start = end + 1;
    }
    if (parts.size() < 2 || parts[0].empty()) continue;
    NamedBox box;
    box.name = parts[0];
    float l = 0, b = 0, r = 0, top = 0;
    if (std::sscanf(parts[1].c_str(), "%f %f %f %f", &l, &b, &r, &top) != 4) continue;
    // The rectangle is stored top, left, bottom, right, and opposite corners may come in either
    // order: "10 700 200 50" gives 700, 10, 50, 200.
    box.rect = YzvRect{std::max(b, top), std::min(l, r), std::min(b, top), std::max(l, r)};
    if (parts.size() > 2) box.value = int32_t(std::strtol(parts[2].c_str(), nullptr, 10));
    if (parts.size() > 3) {
      const char* cursor = parts[3].c_str();
      // "0-2 5" is read as 0, then '-' and 2, giving the pair 0,2; after the blank, 5 stands alone
      // and gives 5,5. Numbers are page indexes from zero, as findNamedBox compares them.
      while (*cursor && box.ranges.size() < kMaxNamedBoxRanges) {
        char* after = nullptr;
        const long first = std::strtol(cursor, &after, 10);
        // Nothing numeric was read, so the cursor could not advance and the loop would not end.
        // The ranges read so far are kept.
        if (after == cursor) break;
        long last = first;
        if (*after == '-') {
          const char* from = after + 1;
          last = std::strtol(from, &after, 10);
          if (after == from) break;
        }
        // A start is capped at kNamedBoxLast, the mark findNamedBox reads as the last page. The
        // end may lie above it, since there anything from the mark upward runs to the end of the
        // document.
        box.ranges.emplace_back(int32_t(std::clamp<long>(first, 0, kNamedBoxLast)),
                                int32_t(std::clamp<long>(last, 0, INT32_MAX)));
        cursor = after;
        while (*cursor == ' ') ++cursor;
      }
    }
    t->namedBoxes.push_back(std::move(box));
  }
}

// The plain style's output map, one for the process: it replaces no code
// but the engine's space mark and changes no case, so nothing writes to it
// once made, where a map for each session was half a megabyte to clear and
// to free.
YzvOutputMap* sharedPlainMap() {
  static std::atomic<YzvOutputMap*> shared{nullptr};
  // Acquire pairs with the release in the exchange below, so a thread that sees the pointer also
  // sees the finished map.
  YzvOutputMap* map = shared.load(std::memory_order_acquire);
  if (map) return map;
  YzvOutputMap* made = yzvOutputMapCreate();
  if (!made) return nullptr;
  // On failure the exchange loads the winner's pointer into map, which is what gets returned after
  // the surplus map is freed. Example: two threads both read null and both create; one stores its
  // map, the other drops its own and returns the first.
  if (shared.compare_exchange_strong(map, made, std::memory_order_acq_rel)) return made;
  yzvOutputMapFree(made);  // another thread's came first
  return map;
}

// The sign is tested before the cast, as a negative index would turn into a huge size_t.
bool InRange(const Toolkit* t, int index) { return t && index >= 0 && size_t(index) < t->entities.size(); }

}  // namespace

const ParamRow* toolkitParamTable() { return kParams; }

Toolkit* toolkitCreate(const char* config_path) {
  auto* t = new (std::nothrow) Toolkit();
  if (!t) {
    YZV_REPORT(4, "Toolkit");
    return nullptr;
  }
  // The row's index picks the slot, not its place in the table: SuperScriptSizeRatio is listed
  // after MinAnalAccuracy but fills slot 7. The row with the null name ends the loop.
  for (const ParamRow* row = kParams; row->name; ++row) t->params[size_t(row->index)] = row->value;
  // The order of these calls fixes the indexes, from Text at 0 to Caption at 5, and with them the
  // ids 1 to 6. Proforma items store these indexes.
  AddEntity(t, "Text", 2, 0);
  // Body text flows from galley to galley; the other kinds stand alone.
  t->entities.back()->chain = 1;
  AddEntity(t, "Photo", 0, 0);
  AddEntity(t, "Headline", 1, 2);
  AddEntity(t, "Byline", 0, 1);
  AddEntity(t, "BreakOut", 0, 1);
  AddEntity(t, "Caption", 0, 1);
  t->macros = srepInit();
  t->plainMap = sharedPlainMap();
  if (!t->macros || !t->plainMap || !AddLinkMacros(t)) {
    toolkitFree(t);
    YZV_REPORT(4, "Toolkit");
    return nullptr;
  }
  t->plainStyle = MakePlainStyle(t->plainMap);
  // An empty word map: replacements come from the configuration.
  KeywordMap* words = keywordMapCreate(nullptr, 0);
  if (words) t->maps.emplace_back("WordMap", words);
  if (config_path && *config_path) {
    YzvPrefs* prefs = nullptr;
    char owner[256] = {};
    int32_t version = 0;
    if (yzvPrefsRead(&prefs, config_path, owner, &version) != 0) {
      yzvPrefsFree(prefs);
      toolkitFree(t);
      return nullptr;
    }
    for (const ParamRow* row = kParams; row->name; ++row) {
      char* value = yzvPrefsGetString(prefs, "PARAMETERS", row->name);
      // The string is fetched only to learn whether the key is present; without it a missing
      // parameter could not be told from one set to a number, and the table's default has to stay.
      if (value) t->params[size_t(row->index)] = yzvPrefsGetInt(prefs, "PARAMETERS", row->name);
      std::free(value);
    }
    // "SWITCHES" entries, number=value, set the byte switches; another
    // name or a number out of range is passed over.
    {
      YzvPrefsEntry* at = yzvPrefsFirstEntry(prefs, "SWITCHES");
      char key[64];
      ichar* text = nullptr;
      while (yzvPrefsNextEntry(&at, key, &text)) {
        char* end = nullptr;
        const long n = std::strtol(key, &end, 10);
        const std::string value = text ? Narrow(text) : std::string();
        std::free(text);
        text = nullptr;
        // The whole key must be a number: "12a" leaves end at 'a' and is skipped, and so is an
        // empty key, where end does not move.
        if (end == key || *end || n < 0 || n >= long(t->switches.size())) continue;
        const long v = std::strtol(value.c_str(), nullptr, 10);
        // Switches from the configuration end up as 0 or 1: "true" or a nonzero number such as "7"
        // gives 1, while "yes" reads as 0.
        t->switches[size_t(n)] = uint8_t(!yzvStrICmp(value.c_str(), "true") || v != 0 ? 1 : 0);
      }
    }
    // "WORDMAP" entries, word=replacement, become the word map's keys.
    std::vector<std::u16string> entries;
    YzvPrefsEntry* it = yzvPrefsFirstEntry(prefs, "WORDMAP");
    char name[64];
    ichar* value = nullptr;
    while (yzvPrefsNextEntry(&it, name, &value)) {
      std::u16string e = Wide(name);
      e += u':';
      if (value) e += value;
      std::free(value);
      value = nullptr;
      entries.push_back(e);
    }
    if (!entries.empty()) {
      // The pointers borrow the strings' own buffers, so they are gathered only once the list is
      // complete. Growing the list could move the strings and leave earlier pointers dangling.
      std::vector<const ichar*> pointers;
      for (const auto& e : entries) pointers.push_back(e.c_str());
      KeywordMap* map = keywordMapCreate(pointers.data(), int32_t(pointers.size()));
      // If the new map could not be made, the empty one created earlier stays in use.
      if (map) {
        for (auto& m : t->maps) {
          if (m.first == "WordMap") {
            keywordMapFree(m.second);
            m.second = map;
            // Ownership has passed to the slot, so the free after the loop releases the map only
            // when no "WordMap" slot took it.
            map = nullptr;
          }
        }
        keywordMapFree(map);
      }
    }
    // Entity names are resolved while the proformas are read, so the AddEntity calls have to come
    // before this.
    ReadProformas(t, prefs);
    ReadNamedBoxes(t, prefs);
    yzvPrefsFree(prefs);
  }
  yzvErrorClear();
  return t;
}

void toolkitFree(Toolkit* t) {
  if (!t) return;
  while (t->nozzleTop >= 0) toolkitPopNozzle(t);
  // Walks a copy of the list, because yzvDocFree erases each document from the toolkit's own list.
  // It also reads the toolkit through the document, so the toolkit is deleted last.
  for (YZVDoc* d : std::vector<YZVDoc*>(t->documents)) yzvDocFree(d);
  for (auto& m : t->maps) keywordMapFree(m.second);
  t->maps.clear();
  srepFree(t->macros);
  // The map is shared; the thread's code-page converter closes as freeing
  // a map closes it.
  yzvCloseEncoding();
  delete t;
}

void toolkitSetParam(Toolkit* t, int n, int32_t value) {
  if (t && n >= 0 && n < int(t->params.size())) t->params[size_t(n)] = value;
}

// A null toolkit or a number out of range reads as 0, the same as a switch that is off.
uint8_t toolkitGetSwitch(const Toolkit* t, int n) {
  return t && n >= 0 && n < int(t->switches.size()) ? t->switches[size_t(n)] : 0;
}

void toolkitSetSwitch(Toolkit* t, int n, uint8_t value) {
  if (t && n >= 0 && n < int(t->switches.size())) t->switches[size_t(n)] = value;
}

// Returns the zero-based index of the first entity with exactly this name, case included, or -1.
int toolkitFindEntity(const Toolkit* t, const char* name) {
  if (!t || !name) return -1;
  for (size_t i = 0; i < t->entities.size(); ++i) {
    if (t->entities[i]->name == name) return int(i);
  }
  return -1;
}

KeywordMap* toolkitFindMap(const Toolkit* t, const char* name) {
  if (!t || !name) return nullptr;
  for (const auto& m : t->maps) {
    if (m.first == name) return m.second;
  }
  return nullptr;
}

int toolkitPushNozzle(Toolkit* t, Nozzle* nozzle) {
  if (!t) return 0;
  // nozzleTop is the index of the top entry and is negative when the stack is empty, so a push is
  // allowed up to kMaxNozzles - 2 and fills the last slot from there.
  if (t->nozzleTop >= kMaxNozzles - 1) {
    YZV_REPORT(20, "Too many nozzles");
    return 20;
  }
  // From here the stack owns the nozzle: toolkitPopNozzle closes it, and toolkitFree pops whatever
  // is left.
  t->nozzles[size_t(++t->nozzleTop)] = nozzle;
  return yzvErrorClear();
}

int toolkitPopNozzle(Toolkit* t) {
  if (!t) return 0;
  if (t->nozzleTop < 0) {
    YZV_REPORT(21, "Nozzle stack");
    return 21;
  }
  Nozzle*& slot = t->nozzles[size_t(t->nozzleTop)];
  // A null nozzle may have been pushed; its slot is popped without closing anything.
  if (slot) nozzleClose(slot);
  slot = nullptr;
  --t->nozzleTop;
  return yzvErrorClear();
}

// ---- Documents ----

int toolkitAddName(Toolkit* t, const char* name) {
  if (!t || !name) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  t->names.emplace_back(name);
  return yzvErrorClear();
}

YZVStyle* toolkitGetCurrentStyle(const Toolkit* t) { return t ? t->currentStyle : nullptr; }

void toolkitSetCurrentStyle(Toolkit* t, YZVStyle* style) {
  if (t) t->currentStyle = style;
}

void toolkitSetMacroFlags(Toolkit* t, uint32_t flags) {
  if (t && t->macros) t->macros->options = flags;
}

// A non-empty file name takes precedence over the engine argument and opens an engine that the
// document owns. An engine passed in is borrowed, and the caller still has to free it after the
// document.
YZVDoc* yzvDocCreateOver(Toolkit* toolkit, const char* file_name, XQDoc* engine, uint32_t features) {
  if (!toolkit) {
    YZV_REPORT(27, "Toolkit not ready");
    return nullptr;
  }
  auto* d = new (std::nothrow) YZVDoc();
  if (!d) {
    YZV_REPORT(4, "ZWKDocument creation");
    return nullptr;
  }
  d->toolkit = toolkit;
  d->namedBoxes = toolkit->namedBoxes;
  if (file_name && *file_name) {
    d->engine = xqDocOpen(file_name);
    if (!d->engine) {
      delete d;
      return nullptr;
    }
    // Only the stored name is cut to 511 characters; the file was opened under the full one.
    d->fileName = std::string(file_name).substr(0, 511);
    d->ownsEngine = 1;
  } else {
    d->engine = engine;
  }
  // Catches a call with neither a file name nor an engine.
  if (!d->engine) {
    delete d;
    return nullptr;
  }
  d->pageCount = xqDocGetPageCount(d->engine);
  if (d->pageCount <= 0) {
    YZV_REPORT(5, "ZWKDocument has no pages");
    if (d->ownsEngine) xqDocFree(d->engine);
    delete d;
    return nullptr;
  }
  // The page map has one slot per page, and yzvDocGetPage relies on that when it checks an index
  // against pageCount alone.
  d->pageMap.assign(size_t(d->pageCount), nullptr);
  d->scanned.assign(size_t(d->pageCount), 0);
  // Zero asks for the defaults here, whereas yzvDocSetFeatures stores a zero as given.
  d->features = features ? features : kDefaultFeatures;
  d->features2 = 3;
  d->tagged = xqDocIsTagged(d->engine) ? 1 : 0;
  // Registered last, so the failure paths above can delete the document without taking it out of
  // the list.
  toolkit->documents.push_back(d);
  yzvErrorClear();
  return d;
}

YZVDoc* yzvDocCreate(Toolkit* toolkit, const char* file_name, uint32_t features) {
  return yzvDocCreateOver(toolkit, file_name, nullptr, features);
}

// Frees the loaded pages whatever their reference counts, so page pointers still held by callers
// are dead afterwards. The pages go before the engine they were made over.
void yzvDocFree(YZVDoc* d) {
  if (!d) return;
  for (YZVPage*& p : d->pageMap) {
    if (p) pageFree(p);
    p = nullptr;
  }
  if (d->ownsEngine) xqDocFree(d->engine);
  if (d->toolkit) {
    auto& docs = d->toolkit->documents;
    for (size_t i = 0; i < docs.size(); ++i) {
      if (docs[i] == d) {
        docs.erase(docs.begin() + long(i));
        break;
      }
    }
  }
  delete d;
}

// Each successful call adds a reference and needs one yzvPageRelease. A page already loaded is
// returned as the same object.
YZVPage* yzvDocGetPage(YZVDoc* d, int n) {
  if (!d) return nullptr;
  if (n < 0 || n >= d->pageCount) {
    YZV_REPORT(19, "Invalid page number - %d", n);
    return nullptr;
  }
  YZVPage*& slot = d->pageMap[size_t(n)];
  if (!slot) {
    slot = yzvPageCreate(d, n);
    if (!slot) return nullptr;
    // The current page moves only when a page is newly loaded, not when a loaded one is handed out
    // again.
    d->currentPage = n;
  }
  ++slot->refs;
  return slot;
}

void yzvPageRelease(YZVPage* page) {
  if (!page || page->refs <= 0) return;
  if (--page->refs == 0) {
    YZVDoc* d = page->doc;
    // The slot is emptied before the page is freed, so the next yzvDocGetPage builds a new page
    // and does not return a dead pointer.
    if (d && page->number >= 0 && page->number < d->pageCount) d->pageMap[size_t(page->number)] = nullptr;
    if (d && d->currentPage == page->number) d->currentPage = -1;
    pageFree(page);
  }
}

int32_t yzvDocPageCount(const YZVDoc* d) { return d ? d->pageCount : 0; }

void yzvDocSetFeatures(YZVDoc* d, uint32_t features, uint32_t features2) {
  if (!d) return;
  d->features = features;
  d->features2 = features2;
}

uint32_t yzvDocDefaultFeatures() { return kDefaultFeatures; }

void yzvDocGetFeatures(const YZVDoc* d, uint32_t* features, uint32_t* features2) {
  if (!d) return;
  if (features) *features = d->features;
  if (features2) *features2 = d->features2;
}

// True if at least one of the given bits is set, not only when all are.
bool yzvDocTestFeatures2(const YZVDoc* d, uint32_t bits) { return d && (d->features2 & bits) != 0; }

bool yzvDocPageLoaded(const YZVDoc* d, int n) {
  return d && n >= 0 && size_t(n) < d->pageMap.size() && d->pageMap[size_t(n)] != nullptr;
}

void yzvDocSetCurrentPage(YZVDoc* d, int n) {
  if (d) d->currentPage = n;
}

void yzvDocSetFileName(YZVDoc* d, const char* name) {
  if (d && name) d->fileName = name;
}

void yzvDocSetZoneAssignment(YZVDoc* d, int on) {
  if (d) d->zoneAssignment = on ? 1 : 0;
}

void toolkitSetCurrentDoc(Toolkit* t, YZVDoc* doc) {
  if (t) t->currentDoc = doc;
}

YzvProgress* toolkitGetProgress(const Toolkit* t) { return t ? t->progress : nullptr; }

int entityLevel(const Toolkit* t, int index, int32_t* level) {
  if (!t || index < 0 || size_t(index) >= t->entities.size()) {
    YZV_REPORT(19, "Entity id out of range");
    return 19;
  }
  if (level) *level = t->entities[size_t(index)]->level;
  return 0;
}

int32_t entityIdByName(const Toolkit* t, const char* name) {
  const int index = toolkitFindEntity(t, name);
  // The index is turned into an id: "Headline" has index 2 and gives 3. A null toolkit or name
  // gives -1 from the search, so the table is not touched then.
  return index >= 0 ? t->entities[size_t(index)]->id : 0;
}

// The pointers refer to the entity's own strings and end with the toolkit. Entities are allocated
// one by one, so adding more does not move them.
int entityTexts(const Toolkit* t, int index, const std::u16string** start, const std::u16string** end) {
  if (!InRange(t, index)) {
    YZV_REPORT(19, "Entity id out of range");
    return 19;
  }
  const Entity& e = *t->entities[size_t(index)];
  if (start) *start = &e.begin;
  if (end) *end = &e.end;
  return 0;
}

const char* entityName(const Toolkit* t, int index) {
  if (!InRange(t, index)) {
    YZV_REPORT(19, "Entity id out of range");
    return nullptr;
  }
  return t->entities[size_t(index)]->name.c_str();
}

int32_t entityChainFlag(const Toolkit* t, int index) {
  return InRange(t, index) && index != kNoEntity ? t->entities[size_t(index)]->chain : 0;
}

// An unknown index counts as plain and reports no error, unlike entityName or entityTexts.
int32_t entityPlain(const Toolkit* t, int index) {
  if (index == kNoEntity || !InRange(t, index)) return 1;
  return t->entities[size_t(index)]->plain;
}

bool entityHasLevel(const Toolkit* t, int index) { return InRange(t, index) && t->entities[size_t(index)]->level != 0; }

bool entityIsBody(const Toolkit* t, int index) {
  if (!InRange(t, index)) return false;
  const std::string& name = t->entities[size_t(index)]->name;
  // "Text" has to match exactly, while "body" may stand anywhere in the name, so an entity called
  // "Body 2" counts as well.
  return name == "Text" || yzvStrStrI(name.c_str(), "body") != nullptr;
}

bool entityIsByline(const Toolkit* t, int index) {
  return InRange(t, index) && yzvStrStrI(t->entities[size_t(index)]->name.c_str(), "byline") != nullptr;
}

bool entityIsHead(const Toolkit* t, int index) {
  return InRange(t, index) && yzvStrStrI(t->entities[size_t(index)]->name.c_str(), "head") != nullptr;
}

// Gives the first box, in list order, with a range that covers the page; a null name accepts any
// named box. A box without ranges never matches, and rect and value are left alone when nothing is
// found.
const NamedBox* findNamedBox(const std::vector<NamedBox>& chain, const char* name, int32_t page_index,
                             int32_t page_count, YzvRect* rect, int32_t* value) {
  for (const NamedBox& box : chain) {
    if (box.name.empty() || (name && box.name != name)) continue;
    for (const auto& [first, last] : box.ranges) {
      // With 10 pages and kNamedBoxLast at both ends, start is 9 and end is 10, so page index 9
      // matches and 8 does not. An end of page_count is one past the last index and so takes in
      // every remaining page.
      const int32_t start = first == kNamedBoxLast ? page_count - 1 : first;
      const int32_t end = last >= kNamedBoxLast ? page_count : last;
      if (page_index < start || page_index > end) continue;
      if (rect) *rect = box.rect;
      if (value) *value = box.value;
      return &box;
    }
  }
  return nullptr;
}

// The pointer stays good when further proformas are added, as each one is allocated on its own.
std::vector<ProformaItem>* proformaItems(Toolkit* t, int32_t number) {
  if (!t || number < 0 || size_t(number) >= t->proformas.size()) {
    YZV_REPORT(19, "Invalid proforma id");
    return nullptr;
  }
  return &t->proformas[size_t(number)]->items;
}

// The result points into the vector, so adding or removing items can invalidate it.
ProformaItem* proformaFindItem(std::vector<ProformaItem>* items, int32_t id) {
  if (!items) return nullptr;
  for (ProformaItem& item : *items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

void proformaClearActive(std::vector<ProformaItem>* items) {
  if (!items) return;
  for (ProformaItem& item : *items) item.active = 0;
}

// Returns the new proforma's index, or -1 when the table is full. Names that match no entity are
// dropped, so the proforma may end up with fewer items than names, or none.
int32_t toolkitAddProforma(Toolkit* t, const std::string& name, const std::vector<std::string>& entities) {
  if (!t || t->proformas.size() >= kMaxProformas) return -1;
  auto p = std::make_unique<Proforma>();
  p->name = name;
  for (const std::string& e : entities) {
    const int index = toolkitFindEntity(t, e.c_str());
    if (index >= 0) p->items.push_back(ProformaItem{index, 0, 0});
  }
  t->proformas.push_back(std::move(p));
  return int32_t(t->proformas.size() - 1);
}

}  // namespace kyv::Qestra
