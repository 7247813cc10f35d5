/*
 * Runs text through a table indexed by character code: an empty slot passes the character and a
 * filled one supplies its substitute. A map is created, optionally filled from preferences or with
 * built-in ligatures and quotes, then applied by runs that differ in where the result goes. The
 * runs that take a map change case first, so lookups see the changed characters, and title case
 * keeps its state in the map from one run to the next. The per-font functions pick a record by its
 * name pattern and use the same lookup. The colour functions share nothing with the maps; they
 * rely on process-wide transforms.
 */
#include "Qestra/global/OutputMap.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/Buffer.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/CharEntryArray.h"
#include "Qestra/global/CodePage.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Preferences.h"
#include "Qestra/global/WildMatch.h"
#include "Qestra/global/WideString.h"

namespace kyv::Qestra {
namespace {

constexpr char kSection[] = "CHAR MAP";
constexpr ichar kPrivateZero = 0xE502;  // looked up under entry 0

// One slot per YzvColourTransformKind, indexed by the enum value, so a new kind needs a larger
// array. Static storage starts them null, which selects the built-in arithmetic. They are atomic
// so that a transform can be installed while another thread converts.
std::atomic<yzvColourTransform> g_transforms[4];

// Callers keep the result in a local, so the pointer they test is the pointer they call even if
// another is installed meanwhile.
yzvColourTransform Transform(YzvColourTransformKind kind) { return g_transforms[int(kind)].load(); }

// Zero ends a text, so entry 0 could not be reached from one; 0xE502 stands in for it. 0xE502
// reads slot 0, while 'A' reads slot 65.
size_t Slot(ichar c) { return c == kPrivateZero ? 0 : size_t(c); }

// Converts before freeing, so a failed conversion leaves the old replacement in place. The map
// owns the stored text. The code is a plain index here and does not go through Slot().
bool SetReplacement(YzvOutputMap* map, size_t code, const char* utf8) {
  ichar* text = utf8toistrAlloc(utf8);
  if (!text) return false;
  std::free(map->replacements[code]);
  map->replacements[code] = text;
  return true;
}

void ClearReplacements(YzvOutputMap* map) {
  // Most of the codes have none: a find made for each page frees its map.
  for (ichar*& replacement : map->replacements) {
    // An empty slot is read but not written, so untouched memory from calloc stays untouched.
    if (!replacement) continue;
    std::free(replacement);
    replacement = nullptr;
  }
}

// The text the map works on: the case-changed copy when the map changes case.
const ichar* CaseChanged(YzvOutputMap* map, const ichar* text, ichar** copy) {
  *copy = nullptr;
  // There are three outcomes: the text itself when nothing changes, a copy that the caller frees
  // through *copy, or null when memory runs out. A null text also comes back null, so callers
  // check the text as well to tell that from a failure.
  if (!map || !map->case_mode || !text) return text;
  // Title case never lengthens a text; upper and lower case keep one unit per unit.
  *copy = static_cast<ichar*>(yzvMalloc((istrlen(text) + 1) * sizeof(ichar), "chcase map buff"));
  if (!*copy) return nullptr;
  // Title case gets the address of the map's state, so a sentence split over two runs can go on
  // where it stopped. Modes 1 and 2 need no state and are passed on as they are.
  if (map->case_mode == 3) {
    istrTitleCase(*copy, text, 3, &map->case_state);
  } else {
    istrCase(*copy, text, map->case_mode);
  }
  return *copy;
}

// A null table counts as one with every slot empty, so a font record without a table passes its
// characters unchanged.
const ichar* Replacement(ichar* const* table, ichar c) { return table ? table[Slot(c)] : nullptr; }

// Reads an entry name as a code: "d65", "101" (octal), "'A'" and "x41" all give 65. Any other
// first character means the entry is no code, which is success with is_code false. The section's
// own settings, such as "Encoding" and "Dbl Byte Format", pass this way because they begin with
// capitals.
bool ParseCode(const char* name, long* code, bool* is_code) {
  *is_code = true;
  char* end = nullptr;
  long value = -1;
  if (name[0] == 'd') {
    value = std::strtol(name + 1, &end, 10);
    if (end == name + 1 || *end) return false;
  } else if (name[0] >= '0' && name[0] <= '9') {
    value = std::strtol(name, &end, 8);
    // "128" fails here, since octal parsing stops at the 8. A name starting with 8 or 9 fails too:
    // nothing is converted and end stays on that digit, so no separate check for an empty number
    // is needed.
    if (*end) return false;
  } else if (name[0] == '\'') {
    if (!name[1]) return false;
    // Going through unsigned char keeps bytes above 127 in 128 to 255 instead of turning negative.
    // What follows this byte, such as the closing quote, is not examined.
    value = static_cast<unsigned char>(name[1]);
  } else if (name[0] == 'x') {
    value = std::strtol(name + 1, &end, 16);
    if (end == name + 1 || *end) return false;
  } else {
    *is_code = false;
    return true;
  }
  // The value becomes a table index. strtol accepts a sign, so "d-1" gets this far and is refused
  // here, as is anything above 65535.
  if (value < 0 || value >= long(kYzvOutputMapCodes)) return false;
  *code = value;
  return true;
}

std::string Narrow(const ichar* text) {
  char* narrow = istrtocAlloc(text);
  std::string out = narrow ? narrow : "";
  std::free(narrow);
  return out;
}

// A null source gives an empty text, and a long one is cut but still terminated: 25 characters put
// into a 20-byte field keep the first 19.
void CopyCut(char* destination, size_t size, const char* source) {
  std::snprintf(destination, size, "%s", source ? source : "");
}

}  // namespace

YzvOutputMap* yzvOutputMapCreate() {
  // Half a megabyte of empty slots: asked cleared of the allocator, which
  // takes a block this size from the system already zero, rather than
  // written over slot by slot (a map is made for every find).
  auto* map = static_cast<YzvOutputMap*>(std::calloc(1, sizeof(YzvOutputMap)));
  if (!map) {
    YZV_REPORT(4, "%s", "OutputMap");
    return nullptr;
  }
  // calloc left this at 0, but a new map has to begin at the start of a sentence.
  map->case_state = 1;
  // Every new map turns 0xE501 into a space. If that fails the map holds no texts yet, so freeing
  // the block alone is enough.
  if (!SetReplacement(map, 0xE501, " ")) {
    std::free(map);
    return nullptr;
  }
  return map;
}

// Starts from a plain map and adds plain letters for ligatures and straight quotes for curly ones.
// Results can be longer than the input: the four characters o, 0xFB03, c, e become the six of
// "office", so output buffers need room to spare.
YzvOutputMap* yzvOutputMapCreateTypographic() {
  YzvOutputMap* map = yzvOutputMapCreate();
  if (!map) return nullptr;
  static const struct {
    ichar code;
    const char* text;
  } kTypographic[] = {
      {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"}, {0xFB05, "ft"},
      {0xFB06, "st"}, {0x0152, "OE"}, {0x0153, "oe"}, {0x01E2, "AE"},  {0x01E3, "ae"},  {0x2019, "'"},
      {0x02BC, "'"},  {0x2018, "'"},  {0x02BB, "'"},  {0x201C, "\""},  {0x275D, "\""},  {0x301D, "\""},
      {0x201D, "\""}, {0x275E, "\""}, {0x301E, "\""}, {0x2033, "\""},
  };
  for (const auto& entry : kTypographic) {
    if (!SetReplacement(map, entry.code, entry.text)) {
      yzvOutputMapFree(map);
      return nullptr;
    }
  }
  return map;
}

// The replacements go first, because the block holds only pointers to them. A null map is
// accepted, yet the encoding is still closed on each call.
void yzvOutputMapFree(YzvOutputMap* map) {
  if (map) {
    ClearReplacements(map);
    std::free(map);
  }
  yzvCloseEncoding();
}

// A section without entries leaves the map as it was. Otherwise settings and replacements are all
// overwritten, the space for 0xE501 included. If an entry fails, those read before it stay in the
// map and those after it are not read.
int yzvOutputMapLoad(YzvOutputMap* map, const YzvPrefs* prefs) {
  if (!map || yzvPrefsEntryCount(prefs, kSection) == 0) return 0;
  char* start = yzvPrefsGetString(prefs, kSection, "Dbl Byte Esc Start");
  char* end = yzvPrefsGetString(prefs, kSection, "Dbl Byte Esc End");
  char* format = yzvPrefsGetString(prefs, kSection, "Dbl Byte Format");
  char* encoding = yzvPrefsGetString(prefs, kSection, "Encoding");
  CopyCut(map->escape_start, sizeof(map->escape_start), start);
  CopyCut(map->escape_end, sizeof(map->escape_end), end);
  // Assigned rather than added, so flags from an earlier load do not linger. A missing format, or
  // one other than "dec", means hexadecimal.
  map->flags = format && yzvStrICmp(format, "dec") == 0 ? kYzvMapDecimalEscapes : 0;
  if (yzvPrefsGetBool(prefs, kSection, "UTF-8 Output")) map->flags |= kYzvMapUtf8Output;
  CopyCut(map->encoding, sizeof(map->encoding), encoding);
  std::free(start);
  std::free(end);
  std::free(format);
  std::free(encoding);

  ClearReplacements(map);
  YzvPrefsEntry* iterator = yzvPrefsFirstEntry(prefs, kSection);
  char name[kYzvPrefsEntryName + 1];
  ichar* value = nullptr;
  // Each value belongs to this loop once it is handed out, so every path must either free it or
  // store it in the map.
  while (yzvPrefsNextEntry(&iterator, name, &value)) {
    long code = 0;
    bool is_code = false;
    if (!ParseCode(name, &code, &is_code)) {
      std::free(value);
      YZV_REPORT(36, "Could not parse [CHAR MAP] \"%s\"", name);
      return 36;
    }
    if (!is_code) {
      std::free(value);
      continue;
    }
    // The table was cleared above, so a filled slot means the same section already defined this
    // code, perhaps spelt differently: "'A'" and "101" collide at 65. From 255 upwards a later
    // entry silently replaces the earlier one.
    if (code < 255 && map->replacements[code]) {
      const std::string text = Narrow(value);
      std::free(value);
      YZV_REPORT(36, "Duplicate definition in [CHAR MAP] of char %lo (octal) - \"%s\"", code, text.c_str());
      return 36;
    }
    // Only codes from 255 up can still hold a text here. The new value moves into the map without
    // being copied.
    std::free(map->replacements[code]);
    map->replacements[code] = value;
  }
  return 0;
}

int yzvOutputMapSave(const YzvOutputMap* map, YzvPrefs* prefs) {
  if (!map || !prefs) return 0;
  for (size_t code = 0; code < kYzvOutputMapCodes; ++code) {
    if (!map->replacements[code]) continue;
    char name[16];
    // Both spellings are ones ParseCode reads back: 65 becomes "'A'", 10 becomes "012" and 0x2019
    // becomes "20031". Digits are quoted as well, so the character 5 is not taken for octal 5. The
    // test for 128 keeps isalnum away from bytes whose class depends on the locale.
    if (code < 128 && std::isalnum(int(code))) {
      std::snprintf(name, sizeof(name), "'%c'", int(code));
    } else {
      std::snprintf(name, sizeof(name), "%03zo", code);
    }
    const int status = yzvPrefsSetWide(prefs, kSection, name, map->replacements[code]);
    // Entries already written stay in the preferences when a later one fails.
    if (status) return status;
  }
  // From here the first failure skips the remaining settings and is the status returned.
  int status = yzvPrefsSetString(prefs, kSection, "Dbl Byte Esc Start", map->escape_start);
  if (!status) status = yzvPrefsSetString(prefs, kSection, "Dbl Byte Esc End", map->escape_end);
  if (!status) {
    status = yzvPrefsSetString(prefs, kSection, "Dbl Byte Format",
                               map->flags & kYzvMapDecimalEscapes ? "dec" : "hex");
  }
  if (!status) status = yzvPrefsSetBool(prefs, kSection, "UTF-8 Output", map->flags & kYzvMapUtf8Output);
  if (!status) status = yzvPrefsSetString(prefs, kSection, "Encoding", map->encoding);
  return status;
}

long yzvOutputMapRun(YzvOutputMap* map, ichar* out, ichar* out_end, const ichar* text) {
  ichar* copy = nullptr;
  const ichar* source = CaseChanged(map, text, &copy);
  if (!source && text) return -1;
  ichar* cursor = out;
  // "Full" means no unit is left for the terminator, so a loop that ends without it can always
  // write one. Mapping "ab" takes three units; with two, the cursor meets out_end after the b and
  // the run fails. A buffer without room is full from the start.
  bool full = cursor >= out_end;
  for (const ichar* p = source; p && *p && !full; ++p) {
    const ichar* replacement = map ? Replacement(map->replacements, *p) : nullptr;
    if (!replacement) {
      *cursor++ = *p;
    } else {
      // An empty replacement writes nothing, which is how a character is removed. The
      // replacement's own characters are not looked up again.
      for (const ichar* r = replacement; *r && cursor < out_end; ++r) *cursor++ = *r;
    }
    full = cursor >= out_end;
  }
  std::free(copy);
  // The output then holds the part that fitted, without a terminator.
  if (full) {
    YZV_REPORT(1, "Output mapping ran out of space");
    return -1;
  }
  *cursor = 0;
  return long(cursor - out);
}

// Appends to the buffer until a call fails, then returns that status; what was appended before
// stays. Running out of memory for the case copy gives 4. No terminator is added here.
int yzvOutputMapRunToBuffer(YzvOutputMap* map, yzvBuffer* buffer, const ichar* text) {
  ichar* copy = nullptr;
  const ichar* source = CaseChanged(map, text, &copy);
  if (!source && text) return 4;
  int status = 0;
  for (const ichar* p = source; p && *p && !status; ++p) {
    const ichar* replacement = map ? Replacement(map->replacements, *p) : nullptr;
    status = replacement ? yzvBufferAppendIstr(buffer, replacement) : yzvBufferPutShort(buffer, int16_t(*p));
  }
  std::free(copy);
  return status;
}

int yzvOutputMapRunToWriter(YzvOutputMap* map, const YzvTextWriter* writer, const ichar* text) {
  if (!writer || !text) return 0;
  // Without a map the whole text goes out in a single call. A callback that is null is skipped and
  // counts as success.
  if (!map) return writer->text ? writer->text(writer->data, text) : 0;
  ichar* copy = nullptr;
  const ichar* source = CaseChanged(map, text, &copy);
  if (!source) return 4;
  int status = 0;
  for (const ichar* p = source; *p && !status; ++p) {
    const ichar* replacement = Replacement(map->replacements, *p);
    if (replacement) {
      // A removed character still causes a call, with an empty text.
      status = writer->text ? writer->text(writer->data, replacement) : 0;
    } else {
      status = writer->character ? writer->character(writer->data, *p) : 0;
    }
  }
  std::free(copy);
  return status;
}

// Works on entries instead of a terminated text and makes no case change. It must not write into
// its own input when a replacement can be longer than one character, as entries not yet read would
// be overwritten.
int yzvOutputMapRunEntries(ichar* const* table, icstring* out, const icstring* in, yzvMapFallback fallback,
                           void* data) {
  if (!out || !in) return 0;
  int32_t written = 0;
  for (int32_t i = 0; i < in->count; ++i) {
    const yzvCharEntry& entry = in->entries[i];
    const ichar* replacement = Replacement(table, entry.character);
    ichar* fallback_text = nullptr;
    // The fallback is asked only when the table has nothing. Its text has to be freed here while a
    // table text must not be, hence the second pointer, which stays null for table texts.
    if (!replacement && fallback) replacement = fallback_text = fallback(entry.character, data);
    if (!replacement) {
      // The count marks the end, so the output may be filled to its last entry, with no place kept
      // for a terminator. On overflow the count covers what fitted.
      if (written >= out->capacity) {
        out->count = written;
        YZV_REPORT(1, "Output mapping ran out of space");
        return 1;
      }
      out->entries[written++] = entry;
      continue;
    }
    for (const ichar* r = replacement; *r; ++r) {
      if (written >= out->capacity) {
        std::free(fallback_text);
        out->count = written;
        YZV_REPORT(1, "Output mapping ran out of space");
        return 1;
      }
      // Each new entry copies the source entry and changes only the character, so a ligature split
      // in two gives two entries with the same remaining fields.
      out->entries[written] = entry;
      out->entries[written++].character = *r;
    }
    std::free(fallback_text);
  }
  out->count = written;
  return 0;
}

// Returns -1 when there is no replacement but 0 for one that removes the character. Long texts are
// cut to the buffer: "ffi" into three units stores "ff" and returns 2.
long yzvOutputMapLookup(ichar* const* table, ichar c, ichar* buffer, size_t size) {
  const ichar* replacement = Replacement(table, c);
  if (!replacement || !buffer || size == 0) return -1;
  size_t n = 0;
  while (replacement[n] && n + 1 < size) {
    buffer[n] = replacement[n];
    ++n;
  }
  buffer[n] = 0;
  return long(n);
}

// Scans upwards, so the lowest code wins when several share a text: in the typographic map "'"
// gives 0x02BB, not 0x2019. The result is the slot number, so entry 0 comes back as 0 and not as
// 0xE502.
long yzvOutputMapFind(ichar* const* table, const ichar* text) {
  if (!table || !text) return -1;
  for (size_t code = 0; code < kYzvOutputMapCodes; ++code) {
    if (table[code] && istrcmp(table[code], text) == 0) return long(code);
  }
  return -1;
}

void yzvOutputMapResetCase(YzvOutputMap* map) {
  // Only read where it is already reset: a map shared between sessions.
  if (map && map->case_state != 1) map->case_state = 1;
}

// Walks the whole list and keeps the match with the longest pattern, wildcards counted: a matching
// pattern of five characters beats one of a single character. Null also results when the font name
// cannot be converted. The record still belongs to the list.
YzvInputMap* yzvInputMapFind(const YzvInputMapList* list, const char* font) {
  if (!list || !font) return nullptr;
  ichar* wide_font = istrFromC(font);
  if (!wide_font) return nullptr;
  YzvInputMap* best = nullptr;
  size_t best_length = 0;
  for (YzvInputMap* record = list->first; record; record = record->next) {
    if (!record->pattern) continue;
    ichar* pattern = istrFromC(record->pattern);
    if (pattern && yzvWildMatchW(wide_font, pattern, 0)) {
      const size_t length = std::strlen(record->pattern);
      // The strict comparison lets the earlier record win among patterns of equal length.
      if (!best || length > best_length) {
        best = record;
        best_length = length;
      }
    }
    std::free(pattern);
  }
  std::free(wide_font);
  return best;
}

// Null means either that no record matches or that the matching one has no table.
ichar** yzvInputMapTable(const YzvInputMapList* list, const char* font) {
  YzvInputMap* record = yzvInputMapFind(list, font);
  return record ? record->table : nullptr;
}

long yzvInputMapLookup(const YzvInputMapList* list, const char* font, ichar c, ichar* buffer, size_t size) {
  YzvInputMap* record = yzvInputMapFind(list, font);
  return record ? yzvOutputMapLookup(record->table, c, buffer, size) : -1;
}

// The pointers lead into the record or the list and live only as long as those do. Each output
// argument may be null.
void yzvInputMapTexts(const YzvInputMapList* list, const char* font, const ichar** first, const ichar** second,
                      const ichar** third) {
  const ichar* texts[3] = {nullptr, nullptr, nullptr};
  if (YzvInputMap* record = yzvInputMapFind(list, font)) {
    // A third text excludes the other two, so a caller never gets it together with them.
    if (record->texts[2]) {
      texts[2] = record->texts[2];
    } else {
      texts[0] = record->texts[0];
      texts[1] = record->texts[1];
    }
  } else if (list) {
    texts[0] = list->default_texts[0];
    texts[1] = list->default_texts[1];
  }
  if (first) *first = texts[0];
  if (second) *second = texts[1];
  if (third) *third = texts[2];
}

ichar yzvInputMapDefaultChar(const YzvInputMapList* list, const char* font) {
  YzvInputMap* record = yzvInputMapFind(list, font);
  // A zero in the record counts as not set and gives the hyphen as well.
  return record && record->default_char ? record->default_char : ichar('-');
}

int yzvInputMapIsSkipped(const YzvInputMapList* list, const char* font) {
  // Tested before the list is searched, so this font is skipped even with a null list.
  if (font && std::strcmp(font, "EditControl") == 0) return 1;
  YzvInputMap* record = yzvInputMapFind(list, font);
  return record ? record->flags[0] : 0;
}

namespace {
// The last argument lets callers keep "no record" apart from a flag of 0. Pitch and serif use -1
// for that; the others treat a missing record as a cleared flag.
int FlagOr(const YzvInputMapList* list, const char* font, int index, int without) {
  YzvInputMap* record = yzvInputMapFind(list, font);
  return record ? record->flags[index] : without;
}
}  // namespace

int yzvInputMapFixedPitch(const YzvInputMapList* list, const char* font) { return FlagOr(list, font, 3, -1); }
int yzvInputMapSerif(const YzvInputMapList* list, const char* font) { return FlagOr(list, font, 4, -1); }
int yzvInputMapHasTexts(const YzvInputMapList* list, const char* font) { return FlagOr(list, font, 7, 0); }
int yzvInputMapFlag1(const YzvInputMapList* list, const char* font) { return FlagOr(list, font, 1, 0); }
int yzvInputMapFlag2(const YzvInputMapList* list, const char* font) { return FlagOr(list, font, 2, 0); }
int yzvInputMapFlag5(const YzvInputMapList* list, const char* font) { return FlagOr(list, font, 5, 0); }
int yzvInputMapFlag6(const YzvInputMapList* list, const char* font) { return FlagOr(list, font, 6, 0); }

long yzvInputMapRun(const YzvInputMapList* list, const char* font, ichar* out, ichar* out_end, const ichar* text) {
  if (YzvInputMap* record = yzvInputMapFind(list, font)) {
    // A skipped font yields an empty text and 0, not an error, even when there is no room for the
    // terminator.
    if (record->flags[0]) {
      if (out < out_end) *out = 0;
      return 0;
    }
    // The record's table, as a map without case change.
    long written = 0;
    ichar* cursor = out;
    // Same rule as in yzvOutputMapRun: reaching out_end leaves no unit for the terminator and
    // counts as failure.
    bool full = cursor >= out_end;
    for (const ichar* p = text; p && *p && !full; ++p) {
      const ichar* replacement = Replacement(record->table, *p);
      if (!replacement) {
        *cursor++ = *p;
      } else {
        for (const ichar* r = replacement; *r && cursor < out_end; ++r) *cursor++ = *r;
      }
      full = cursor >= out_end;
    }
    if (full) {
      YZV_REPORT(1, "Output mapping ran out of space");
      return -1;
    }
    *cursor = 0;
    written = long(cursor - out);
    return written;
  }
  // Without a matching record the text is copied unchanged, and a null text becomes an empty one.
  const size_t length = text ? istrlen(text) : 0;
  if (out_end > out && length + 1 < size_t(out_end - out)) {
    if (text) std::memcpy(out, text, (length + 1) * sizeof(ichar));
    else *out = 0;
    return long(length);
  }
  YZV_REPORT(1, "yzvInputMapRun");
  return -1;
}

// Passing null brings the built-in arithmetic back.
void yzvSetColourTransform(YzvColourTransformKind kind, yzvColourTransform transform) {
  g_transforms[int(kind)].store(transform);
}

namespace {
// Clamping comes first because converting an out-of-range float to a byte is undefined. The
// product is truncated, not rounded: 0.5 gives 127.
uint8_t ToByte(float value) { return uint8_t(std::clamp(value, 0.0f, 1.0f) * 255.0f); }
}  // namespace

void yzvCmykToRgb(float rgb[3], const float cmyk[4]) {
  if (yzvColourTransform transform = Transform(YzvColourTransformKind::kCmykToRgb)) {
    const uint8_t in[4] = {ToByte(cmyk[0]), ToByte(cmyk[1]), ToByte(cmyk[2]), ToByte(cmyk[3])};
    // Full black gives pure black whatever the other inks are, without asking the transform.
    // Because ToByte truncates, a black of 0.999 gives 254 and still goes through it.
    if (in[3] == 255) {
      rgb[0] = rgb[1] = rgb[2] = 0;
      return;
    }
    uint8_t out[3] = {};
    transform(in, out, 1);
    for (int i = 0; i < 3; ++i) rgb[i] = out[i] / 255.0f;
    return;
  }
  // Black adds to each ink and the sum stops at 1: (0.75, 0.5, 0, 0.25) gives (0, 0.25, 0.75).
  for (int i = 0; i < 3; ++i) rgb[i] = 1.0f - std::min(1.0f, cmyk[i] + cmyk[3]);
}

void yzvRgbToCmyk(float cmyk[4], const float rgb[3]) {
  if (yzvColourTransform transform = Transform(YzvColourTransformKind::kRgbToCmyk)) {
    const uint8_t in[3] = {ToByte(rgb[0]), ToByte(rgb[1]), ToByte(rgb[2])};
    uint8_t out[4] = {};
    transform(in, out, 1);
    for (int i = 0; i < 4; ++i) cmyk[i] = out[i] / 255.0f;
    return;
  }
  const float c = 1 - rgb[0], m = 1 - rgb[1], y = 1 - rgb[2];
  // The part common to all three inks moves to black, so at least one of them ends at 0. RGB (0.2,
  // 0.4, 0.6) gives (0.4, 0.2, 0, 0.4), which the arithmetic in yzvCmykToRgb turns back into the
  // same colour.
  const float k = std::min({c, m, y});
  cmyk[0] = c - k;
  cmyk[1] = m - k;
  cmyk[2] = y - k;
  cmyk[3] = k;
}

void yzvLabToRgb(float* r, float* g, float* b, float l, float a, float b_value) {
  if (yzvColourTransform transform = Transform(YzvColourTransformKind::kLabToRgb)) {
    const uint8_t in[3] = {ToByte(l), ToByte(a), ToByte(b_value)};
    uint8_t out[3] = {};
    transform(in, out, 1);
    *r = out[0] / 255.0f;
    *g = out[1] / 255.0f;
    *b = out[2] / 255.0f;
    return;
  }
  const double fy = std::pow((100.0 * l + 16.0) / 116.0, 0.6);
  const double fx = fy + 0.65 * (255.0 * a - 128.0) / 500.0;
  const double fz = fy - 0.65 * (255.0 * b_value - 128.0) / 200.0;
  // A cube with a straight line below 6/29, where both pieces give about 0.008856, so the curve
  // has no jump.
  auto inverse = [](double t) {
    return t >= 0.20689655172413793 ? t * t * t : (t - 0.13793103448275862) * 0.12841854934601665;
  };
  const double x = 0.9505 * inverse(fx);
  const double y = inverse(fy);
  const double z = 1.089 * inverse(fz);
  // Lab reaches colours that RGB cannot show, which come out below 0 or above 1. Even white needs
  // the limit, as its red sums to about 1.00002.
  auto limit = [](double v) { return float(std::clamp(v, 0.0, 1.0)); };
  *r = limit(3.240479 * x - 1.53715 * y - 0.498535 * z);
  *g = limit(-0.969256 * x + 1.875991 * y + 0.041556 * z);
  *b = limit(0.055648 * x - 0.204043 * y + 1.057311 * z);
}

// Counts in bytes but converts whole triples: 10 bytes are three pixels and the last byte is left
// alone.
void convertRGBtoLab(uint8_t* out, const uint8_t* in, size_t bytes) {
  yzvColourTransform transform = Transform(YzvColourTransformKind::kRgbToLab);
  if (!transform || !out || !in) return;
  // The transform gets a copy as its input, so it cannot read samples it has already overwritten.
  if (out == in) {
    std::vector<uint8_t> copy(in, in + bytes);
    transform(copy.data(), out, bytes / 3);
  } else {
    transform(in, out, bytes / 3);
  }
}

uint32_t yzvParseCssColour(const char* text) {
  if (!text || !*text) return 0;
  const char* p = text;
  while (*p && !std::isalnum(static_cast<unsigned char>(*p))) ++p;
  int r = 0, g = 0, b = 0;
  // Spaces in the format match any amount of white space, none included, so "rgb(1,2,3)" works
  // too. Components are limited to a byte: "rgb(300, -5, 16)" gives 0xFF0010.
  if (std::sscanf(p, "rgb(%d, %d, %d)", &r, &g, &b) == 3) {
    auto byte = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
  }
  // Must come before the hexadecimal digits, since "b" is one of them.
  if (std::strncmp(p, "black", 5) == 0) return 0;
  int32_t value = 0;
  // Digits fill from the right and reading stops after six, at a semicolon or at the end:
  // "#1A2B3C;" gives 0x1A2B3C and "#FF" gives 0x0000FF.
  for (int i = 0; i < 6 && *p && *p != ';'; ++i, ++p) {
    const int digit = std::isxdigit(static_cast<unsigned char>(*p)) ? yzvHexValue(*p) : -1;
    value = value * 16 + digit;
  }
  return uint32_t(value) & 0xFFFFFF;
}

}  // namespace kyv::Qestra
