// kyv_ligaturegen: writes the ligature tables of Common/Ligatures.cpp at build
// time from the Unicode data that ICU carries, so that no mapping is ever typed
// in by hand.
//
// Two groups of BMP code points, each with its one-level decomposition mapping
// (the mapping's tag dropped, only its code points kept):
//   1  every code point whose character name contains the word LIGATURE and
//      that has a decomposition mapping;
//   2  every other code point of Arabic Presentation Forms-A (U+FB50..U+FDFF)
//      and -B (U+FE70..U+FEFF) that has a decomposition mapping.
//
// The output is a C++ source with
//   - one pool of UTF-16 units in which the component sequences overlap where
//     one is a run of another (f f i f l ... gives ff, fi, fl and ffi);
//   - the entries {code point, offset, length, group}, entry 0 unused;
//   - a two-level page table from a unit to its entry, for constant-time
//     decomposition;
//   - the group-1 entries with at least two units, sorted by length and then by
//     their units, one per distinct sequence (the lowest code point), with the
//     start of each length, for composition by binary search.
//
// Usage: kyv_ligaturegen OUT.cpp
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Entry {
  UChar32 code_point;
  std::u16string units;
  int group;
  size_t offset = 0;
};

bool NameHasWord(const char* name, const char* word) {
  const size_t n = std::strlen(word);
  for (const char* p = std::strstr(name, word); p != nullptr; p = std::strstr(p + 1, word)) {
    const bool starts = p == name || p[-1] == ' ';
    const bool ends = p[n] == '\0' || p[n] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

bool InArabicPresentationForms(UChar32 c) {
  return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "kyv_ligaturegen: %s\n", message.c_str());
  return 1;
}

void WriteHex(std::ofstream& out, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "0x%04X", value);
  out << buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: kyv_ligaturegen OUT.cpp");

  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) return Fail(std::string("no NFKD data: ") + u_errorName(status));

  std::vector<Entry> entries;
  for (UChar32 c = 0; c < 0x10000; ++c) {
    icu::UnicodeString mapping;
    // The NFKD instance's raw decomposition is the code point's own mapping,
    // canonical or compatibility, one level deep.
    if (!nfkd->getRawDecomposition(c, mapping)) continue;
    char name[256];
    UErrorCode name_status = U_ZERO_ERROR;
    u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof(name), &name_status);
    if (U_FAILURE(name_status)) return Fail("no character name data");
    int group = 0;
    if (NameHasWord(name, "LIGATURE")) {
      group = 1;
    } else if (InArabicPresentationForms(c)) {
      group = 2;
    }
    if (group == 0) continue;
    Entry entry{c, std::u16string(reinterpret_cast<const char16_t*>(mapping.getBuffer()),
                                  static_cast<size_t>(mapping.length())),
                group};
    if (entry.units.empty() || entry.units.size() > 255) return Fail("unexpected mapping length");
    entries.push_back(entry);
  }

  // The pool: longest sequences first, each placed where it already occurs
  // when it does.
  std::vector<size_t> by_length(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) by_length[i] = i;
  std::stable_sort(by_length.begin(), by_length.end(), [&](size_t a, size_t b) {
    return entries[a].units.size() > entries[b].units.size();
  });
  std::u16string pool;
  for (size_t i : by_length) {
    const size_t at = pool.find(entries[i].units);
    if (at != std::u16string::npos) {
      entries[i].offset = at;
    } else {
      entries[i].offset = pool.size();
      pool += entries[i].units;
    }
  }
  if (pool.size() > 0xFFFF || entries.size() >= 0xFFFF) return Fail("tables too large");

  // Pages of 256 units: page 0 of the page list stands for "no entries".
  std::vector<int> page_of_high(256, 0);
  std::vector<std::vector<unsigned>> pages(1, std::vector<unsigned>(256, 0));
  for (size_t i = 0; i < entries.size(); ++i) {
    const unsigned high = static_cast<unsigned>(entries[i].code_point) >> 8;
    if (page_of_high[high] == 0) {
      page_of_high[high] = static_cast<int>(pages.size());
      pages.emplace_back(256, 0);
    }
    pages[page_of_high[high]][entries[i].code_point & 0xFF] = static_cast<unsigned>(i + 1);
  }
  if (pages.size() > 255) return Fail("too many pages");

  // Composition order: group 1, two units or more, by (length, units); equal
  // sequences keep only their lowest code point (entries are in code point
  // order, so the first one seen).
  std::map<std::pair<size_t, std::u16string>, size_t> compose;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].group != 1 || entries[i].units.size() < 2) continue;
    compose.emplace(std::make_pair(entries[i].units.size(), entries[i].units), i + 1);
  }
  size_t max_length = 0;
  for (const Entry& e : entries) max_length = std::max(max_length, e.units.size());
  std::vector<unsigned> length_start(max_length + 2, 0);
  std::vector<unsigned> compose_order;
  for (const auto& [key, index] : compose) {
    compose_order.push_back(static_cast<unsigned>(index));
  }
  {
    size_t pos = 0;
    auto it = compose.begin();
    for (size_t len = 0; len <= max_length + 1; ++len) {
      while (it != compose.end() && it->first.first < len) {
        ++it;
        ++pos;
      }
      length_start[len] = static_cast<unsigned>(pos);
    }
  }

  int count1 = 0, count2 = 0;
  for (const Entry& e : entries) (e.group == 1 ? count1 : count2)++;

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  if (!out) return Fail(std::string("cannot write ") + argv[1]);
  out << "// Generated at build time by kyv_ligaturegen from the Unicode data of ICU "
      << U_ICU_VERSION << " (Unicode " << U_UNICODE_VERSION << ").\n"
      << "// Group 1: " << count1 << " ligatures; group 2: " << count2
      << " Arabic presentation forms. Do not edit.\n"
      << "#include \"Common/LigatureTables.h\"\n\n"
      << "namespace kyv {\nnamespace Uni {\nnamespace detail {\n\n";

  out << "const Unicode kLigatureUnits[] = {";
  for (size_t i = 0; i < pool.size(); ++i) {
    out << (i % 10 == 0 ? "\n   " : "") << " ";
    WriteHex(out, pool[i]);
    out << ",";
  }
  out << "\n};\n\n";

  out << "const LigatureEntry kLigatureEntries[] = {\n    {0x0000, 0, 0, 0},\n";
  for (const Entry& e : entries) {
    out << "    {";
    WriteHex(out, static_cast<unsigned>(e.code_point));
    out << ", " << e.offset << ", " << e.units.size() << ", " << e.group << "},\n";
  }
  out << "};\n\n";

  out << "const UInt8 kLigaturePageOfHighByte[256] = {";
  for (int i = 0; i < 256; ++i) out << (i % 16 == 0 ? "\n   " : "") << " " << page_of_high[i] << ",";
  out << "\n};\n\n";

  out << "const UInt16 kLigaturePages[][256] = {\n";
  for (const auto& page : pages) {
    out << "    {";
    for (int i = 0; i < 256; ++i) out << (i % 16 == 0 ? "\n        " : " ") << page[i] << ",";
    out << "\n    },\n";
  }
  out << "};\n\n";

  out << "const UInt16 kLigatureComposeOrder[] = {";
  for (size_t i = 0; i < compose_order.size(); ++i) {
    out << (i % 16 == 0 ? "\n   " : "") << " " << compose_order[i] << ",";
  }
  out << "\n};\n\n";

  out << "const UInt16 kLigatureComposeStart[kLigatureMaxComponents + 2] = {";
  if (max_length != 18) return Fail("the longest mapping is no longer 18 units");
  for (size_t i = 0; i < length_start.size(); ++i) out << " " << length_start[i] << ",";
  out << " };\n\n";

  out << "const UInt32 kLigatureEntryCount = " << entries.size() << ";\n"
      << "const UInt32 kLigatureGroupCounts[2] = {" << count1 << ", " << count2 << "};\n\n"
      << "}  // namespace detail\n}  // namespace Uni\n}  // namespace kyv\n";
  out.close();
  if (!out) return Fail(std::string("failed writing ") + argv[1]);
  return 0;
}
