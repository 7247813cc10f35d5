/*
 * Builds hyphenation dictionaries from TeX pattern files and finds the places where a word may be
 * broken. Loading gathers raw pattern and exception text, follows \input recursively with one
 * shared LoadState, then parses, sorts and copies the entries into chain storage. A lookup tries
 * the exceptions first and falls back to the patterns; both searches depend on the sort order made
 * at load time. Dictionaries can also be shared by name through a counted cache behind one mutex,
 * and a shared one has to go back through the release call.
 */
#include "Qestra/global/Hyphenator.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/StdFile.h"
#include "Qestra/global/Allocation.h"
#include "Qestra/global/Buffer.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Log.h"
#include "Qestra/global/ResourceFile.h"
#include "Qestra/global/WideString.h"

namespace kyv::Qestra {

extern const unsigned char kBuiltinHyphenPatterns[];
extern const std::size_t kBuiltinHyphenPatternsSize;

namespace {

constexpr int kMaxInputDepth = 16;
// Keeps lengths inside the 257 slots of length_index: a longest pattern of 255 letters puts the
// end marker at 256.
constexpr int kMaxLetters = 255;
constexpr size_t kMaxDictionaryBytes = 64u << 20;  // all files of one dictionary together
constexpr size_t kMaxWordUnits = 254;

using WideText = std::u16string;

struct Accent {
  const char* notation;
  ichar character;  // 0: the notation is removed
};

constexpr Accent kAccents[] = {
    {"\\n{", 0},       {"}", 0},         {"\\`a", 224},  {"\\^a", 226},  {"\\c{c}", 231}, {"\\`e", 232},
    {"\\'e", 233},     {"\\^e", 234},    {"\\\"e", 235}, {"\\^i", 238},  {"\\\"i", 239},  {"\\^o", 244},
    {"\\oe", 339},     {"\\oeOT", 339},  {"\\`u", 249},  {"\\^u", 251},  {"\\\"u", 252},  {"\\\"y", 255},
    {"\"a", 228},      {"\"o", 246},     {"\"u", 252},
};

struct Sections {
  WideText patterns;
  WideText exceptions;
};

struct LoadState {
  std::string directory;            // where "\input" files are looked for
  // Works as a stack: ReadInput pushes a file before reading it and pops it afterwards, so a file
  // may be included twice in a row but not from within itself.
  std::vector<std::string> open;    // real paths of the files being read
  size_t bytes = 0;
};

bool StartsWith(const ichar* text, const char* ascii) {
  for (; *ascii; ++text, ++ascii) {
    if (*text != ichar(static_cast<unsigned char>(*ascii))) return false;
  }
  return true;
}

const ichar* Find(const ichar* text, const char* ascii) {
  for (; *text; ++text) {
    if (StartsWith(text, ascii)) return text;
  }
  return nullptr;
}

bool IsSpace(ichar c) { return yzvIsSpaceChar(c) != 0; }

std::string RealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string result = resolved;
  std::free(resolved);
  return result;
}

std::string DirectoryOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

int ReadStream(Filters::Filter& stream, LoadState& state, Sections& sections, int depth);

// Reads an "\input" file into the same sections.
int ReadInput(const std::string& name, LoadState& state, Sections& sections, int depth) {
  if (name.find("..") != std::string::npos || name.find('/') != std::string::npos) {
    YZV_REPORT(14, "Hyphenation dictionary '%s': the name must not leave the folder", name.c_str());
    return 14;
  }
  // The top stream runs at depth 0 and ReadStream gets depth + 1, so inputs may nest 16 levels
  // below it.
  if (depth >= kMaxInputDepth) {
    YZV_REPORT(14, "Hyphenation dictionary '%s': \\input nested too deeply", name.c_str());
    return 14;
  }
  std::string path = state.directory.empty() ? name : state.directory + "/" + name;
  if (path.size() < 4 || path.compare(path.size() - 4, 4, ".tex") != 0) path += ".tex";
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    YZV_REPORT(5, "Hyphenation dictionary '%s'", name.c_str());
    return 5;
  }
  const std::string real = RealPath(path);
  if (std::find(state.open.begin(), state.open.end(), real) != state.open.end()) {
    YZV_REPORT(14, "Hyphenation dictionary '%s': \\input cycle", name.c_str());
    return 14;
  }
  std::unique_ptr<Filters::StdFile> file;
  try {
    file = std::make_unique<Filters::StdFile>(path.c_str(), Filters::StdFile::e_read_mode, 65536);
  } catch (...) {
    YZV_REPORT(5, "Hyphenation dictionary '%s'", name.c_str());
    return 5;
  }
  state.open.push_back(real);
  const int status = ReadStream(*file, state, sections, depth + 1);
  state.open.pop_back();
  return status;
}

void AppendSection(WideText& section, const ichar* begin, const ichar* end) {
  section.append(begin, end);
  section.push_back(u' ');
}

// Splits the text into lines and sorts them into the two sections.
int ReadLines(WideText& text, LoadState& state, Sections& sections, int depth) {
  // Null outside a section. It starts null for each stream, so a section left open at the end of
  // an \input file does not run on into the including file.
  WideText* section = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == WideText::npos) end = text.size();
    if (end < text.size()) text[end] = 0;  // the line feed becomes a terminator
    ichar* line = text.data() + start;
    const size_t next = end + 1;
    if (ichar* comment = const_cast<ichar*>(Find(line, "%"))) *comment = 0;
    for (ichar* c = line; *c; ++c) {
      if (*c == '\r') *c = ' ';
    }
    // Keywords count only outside a section, and a line yields at most one; what follows the file
    // name of an \input is ignored.
    if (!section) {
      if (const ichar* input = Find(line, "\\input")) {
        const ichar* at = input + 6;
        while (*at && IsSpace(*at)) ++at;
        if (!*at) {
          YZV_REPORT(14, "/input - parse error");
          return 14;
        }
        const ichar* name_end = at;
        while (*name_end && !IsSpace(*name_end)) ++name_end;
        char* name = nullptr;
        {
          WideText wide(at, name_end);
          name = istrtoUTF8Alloc(wide.c_str());
        }
        if (!name) return yzvErrorGet() ? yzvErrorGet() : 4;
        const int status = ReadInput(name, state, sections, depth);
        std::free(name);
        if (status) return status;
        start = next;
        continue;
      }
      const ichar* rest = nullptr;
      if (const ichar* keyword = Find(line, "\\patterns{")) {
        section = &sections.patterns;
        // Steps over the keyword and its brace, 10 units here and 13 below, so that brace is not
        // seen by the search for a closing line.
        rest = keyword + 10;
      } else if (const ichar* keyword = Find(line, "\\hyphenation{")) {
        section = &sections.exceptions;
        rest = keyword + 13;
      }
      if (!section) {
        start = next;
        continue;
      }
      line = const_cast<ichar*>(rest);
    }
    const ichar* close = Find(line, "}");
    // A closing brace on a line that also has an opening one is taken as accent notation such as
    // \n{, so the line is added whole and the section stays open.
    if (close && !Find(line, "{")) {
      AppendSection(*section, line, close);
      section = nullptr;
    } else {
      AppendSection(*section, line, line + std::char_traits<char16_t>::length(line));
    }
    start = next;
  }
  return 0;
}

int ReadStream(Filters::Filter& stream, LoadState& state, Sections& sections, int depth) {
  std::string bytes;
  try {
    Filters::FilterReader reader(stream);
    char piece[2048];
    for (;;) {
      const UInt32 got = reader.Read(piece, sizeof(piece));
      bytes.append(piece, got);
      state.bytes += got;
      // Tested after each piece, so an oversized stream stops at the piece that crosses the limit
      // instead of being read into memory whole.
      if (state.bytes > kMaxDictionaryBytes) {
        YZV_REPORT(14, "Hyphenation dictionary larger than %zu bytes", kMaxDictionaryBytes);
        return 14;
      }
      if (got < sizeof(piece)) break;
    }
  } catch (...) {
    YZV_REPORT(11, "Hyphenation dictionary could not be read");
    return 11;
  }
  // A zero byte would end the decoded text early; it separates like a blank.
  std::replace(bytes.begin(), bytes.end(), '\0', ' ');
  ichar* wide = utf8toistrAlloc(bytes.c_str());
  if (!wide) return 4;
  WideText text(wide);
  std::free(wide);
  return ReadLines(text, state, sections, depth);
}

// Words of a section, split at space characters.
std::vector<WideText> SplitWords(const WideText& section) {
  std::vector<WideText> words;
  size_t i = 0;
  while (i < section.size()) {
    while (i < section.size() && IsSpace(section[i])) ++i;
    const size_t begin = i;
    while (i < section.size() && !IsSpace(section[i])) ++i;
    if (i > begin) words.emplace_back(section.substr(begin, i - begin));
  }
  return words;
}

// Runs before a pattern is parsed, since a notation of several units would count as several
// letters and shift the values. For example 1\'e2 becomes three units: 1, character 233 and 2.
void ReplaceAccents(WideText& word) {
  for (const Accent& accent : kAccents) {
    WideText notation;
    for (const char* c = accent.notation; *c; ++c) notation.push_back(ichar(static_cast<unsigned char>(*c)));
    size_t at = 0;
    while ((at = word.find(notation, at)) != WideText::npos) {
      if (accent.character) {
        word.replace(at, notation.size(), 1, accent.character);
        ++at;
      } else {
        word.erase(at, notation.size());
      }
    }
  }
}

struct ParsedEntry {
  WideText letters;
  std::vector<int32_t> values;
};

// values has one entry more than letters: a digit overwrites the last entry, and a letter appends
// a 0 for the gap behind it. So a1b gives the letters ab and the values 0, 1, 0, and of several
// digits in a row the last one counts. A pattern with no letters or more than 255 returns false
// and is left out of the dictionary.
bool ParsePattern(WideText word, ParsedEntry& entry) {
  ReplaceAccents(word);
  entry.letters.clear();
  entry.values.assign(1, 0);
  for (size_t i = 0; i < word.size(); ++i) {
    const ichar c = word[i];
    if (c >= '0' && c <= '9') {
      entry.values.back() = c - '0';
      continue;
    }
    ichar letter = c;
    // TeX writes a character by its code as ^^ and two hex digits: ^^e9 becomes 14 * 16 + 9 = 233.
    if (c == '^' && i + 3 < word.size() && word[i + 1] == '^' && yzvHexValue(word[i + 2]) >= 0 &&
        yzvHexValue(word[i + 3]) >= 0) {
      letter = ichar(yzvHexValue(word[i + 2]) * 16 + yzvHexValue(word[i + 3]));
      i += 3;
    }
    if (entry.letters.size() >= size_t(kMaxLetters)) return false;
    entry.letters.push_back(letter);
    entry.values.push_back(0);
  }
  return !entry.letters.empty();
}

// Skips leading units that are neither alphanumeric nor a hyphen; a later one ends the word.
// ta-ble gives .table. with the values 0, 0, 0, 1, 0, 0, 0, the 1 standing before the b. The dots
// are stored because yzvHyphenateWord searches with them.
bool ParseException(const WideText& word, ParsedEntry& entry) {
  size_t i = 0;
  while (i < word.size() && !yzvIsAlnum(word[i]) && word[i] != '-') ++i;
  entry.letters.assign(1, u'.');
  entry.values.assign(2, 0);
  bool hyphen = false;
  for (; i < word.size(); ++i) {
    const ichar c = word[i];
    if (c == '-') {
      hyphen = true;
      continue;
    }
    if (!yzvIsAlnum(c) || entry.letters.size() > size_t(kMaxLetters)) break;
    if (hyphen) entry.values.back() = 1;
    hyphen = false;
    entry.letters.push_back(yzvToLower(c));
    entry.values.push_back(0);
  }
  if (entry.letters.size() == 1) return false;
  // This dot brings no value, so values is one short of letters + 1; StoreEntries fills the
  // missing one with 0.
  entry.letters.push_back(u'.');
  return true;
}

// Pieces holding pointers need the alignment of a pointer, which the chain's
// 4-byte cuts do not promise.
void* CutAligned(yzvChain* chain, size_t bytes) {
  // The 8 spare bytes cover the shift: a piece at remainder 4 moves up by 4, and one at remainder
  // 0 stays because of the outer % 8.
  unsigned char* piece = static_cast<unsigned char*>(yzvChainAllocr(chain, bytes + 8, __FILE__, __LINE__));
  if (!piece) return nullptr;
  return piece + ((8 - reinterpret_cast<uintptr_t>(piece) % 8) % 8);
}

// Entries and their arrays are cut from the chain and not freed singly, so after a failure the
// caller drops the whole chain. An empty list succeeds and leaves out null.
bool StoreEntries(yzvChain* chain, const std::vector<ParsedEntry>& parsed, yzvHyphenEntry*& out) {
  out = nullptr;
  if (parsed.empty()) return true;
  out = static_cast<yzvHyphenEntry*>(CutAligned(chain, parsed.size() * sizeof(yzvHyphenEntry)));
  if (!out) return false;
  for (size_t i = 0; i < parsed.size(); ++i) {
    const ParsedEntry& source = parsed[i];
    const size_t n = source.letters.size();
    yzvHyphenEntry& entry = out[i];
    entry.letter_count = int32_t(n);
    entry.letters = static_cast<ichar*>(yzvChainAllocr(chain, (n + 1) * sizeof(ichar), __FILE__, __LINE__));
    entry.values = static_cast<int32_t*>(yzvChainAllocr(chain, (n + 1) * sizeof(int32_t), __FILE__, __LINE__));
    if (!entry.letters || !entry.values) return false;
    std::memcpy(entry.letters, source.letters.data(), n * sizeof(ichar));
    entry.letters[n] = 0;
    for (size_t k = 0; k <= n; ++k) entry.values[k] = k < source.values.size() ? source.values[k] : 0;
  }
  return true;
}

// Compares exactly n units, because the searched word goes on behind the compared part. The order
// has to agree with the sort in BuildDictionary.
int CompareUnits(const ichar* a, const ichar* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return int(a[i]) - int(b[i]);
  }
  return 0;
}

yzvHyphenDict* BuildDictionary(const Sections& sections) {
  std::vector<ParsedEntry> patterns;
  for (const WideText& word : SplitWords(sections.patterns)) {
    ParsedEntry entry;
    if (ParsePattern(word, entry)) patterns.push_back(std::move(entry));
  }
  // Grouping by length gives length_index one run per length, and the order by letters inside a
  // run is what the binary search needs.
  std::sort(patterns.begin(), patterns.end(), [](const ParsedEntry& a, const ParsedEntry& b) {
    if (a.letters.size() != b.letters.size()) return a.letters.size() < b.letters.size();
    return a.letters < b.letters;
  });
  std::vector<ParsedEntry> exceptions;
  for (const WideText& word : SplitWords(sections.exceptions)) {
    ParsedEntry entry;
    if (ParseException(word, entry)) exceptions.push_back(std::move(entry));
  }
  std::sort(exceptions.begin(), exceptions.end(),
            [](const ParsedEntry& a, const ParsedEntry& b) { return a.letters < b.letters; });

  yzvHyphenDict* dict = static_cast<yzvHyphenDict*>(yzvMalloc(sizeof(yzvHyphenDict), "loadHyphenationDict"));
  if (!dict) {
    YZV_REPORT(4, "Could not allocate memory for hyphens");
    return nullptr;
  }
  std::memset(dict, 0, sizeof(*dict));
  dict->storage = yzvChainBlockCreate(4096);
  if (!dict->storage || !StoreEntries(dict->storage, patterns, dict->patterns) ||
      !StoreEntries(dict->storage, exceptions, dict->exceptions)) {
    yzvHyphenDictFree(dict);
    YZV_REPORT(4, "Could not allocate memory for hyphens");
    return nullptr;
  }
  dict->pattern_count = int32_t(patterns.size());
  dict->exception_count = int32_t(exceptions.size());
  std::fill(std::begin(dict->length_index), std::end(dict->length_index), -1);
  int32_t longest = 0;
  // The first pattern met for a length starts its run. With three patterns of 2 letters and two of
  // 4, length_index[2] is 0, [3] stays -1, [4] is 3 and [5] becomes -2.
  for (int32_t i = 0; i < dict->pattern_count; ++i) {
    const int32_t d = dict->patterns[i].letter_count;
    if (dict->length_index[d] < 0) dict->length_index[d] = i;
    longest = std::max(longest, d);
  }
  dict->length_index[longest + 1] = -2;
  return dict;
}

// The patterns with exactly d letters: [first, end).
bool LengthRange(const yzvHyphenDict* dict, int d, int32_t& first, int32_t& end) {
  if (d <= 0 || d > kMaxLetters) return false;
  first = dict->length_index[d];
  if (first < 0) return false;
  end = dict->pattern_count;
  // The run ends where the next used length starts, or at pattern_count when the end marker comes
  // first.
  for (int k = d + 1; k <= kMaxLetters + 1; ++k) {
    const int32_t next = dict->length_index[k];
    if (next == -2) break;
    if (next >= 0) {
      end = next;
      break;
    }
  }
  return true;
}

struct CacheEntry {
  yzvHyphenDict* dictionary;
  int count;
};

std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, CacheEntry>& Cache() {
  static std::map<std::string, CacheEntry> cache;
  return cache;
}

}  // namespace

yzvHyphenDict* loadHyphenationDict(const char* name, Filters::Filter* stream) {
  LoadState state;
  Sections sections;
  std::unique_ptr<Filters::Filter> owned;
  std::string path = name ? name : "";
  if (!stream) {
    if (name && *name) {
      char* found = nullptr;
      owned.reset(xqdOpenResourceFile(name, &found));
      if (!owned) return nullptr;
      path = found ? found : name;
      std::free(found);
    } else {
      yzvLogWrite(yzvGetDefaultLog(), "Loading default hyphenation dictionary - hyph-en-gb");
      owned = std::make_unique<Filters::ExtBufInputFilter>(kBuiltinHyphenPatterns,
                                                           UInt32(kBuiltinHyphenPatternsSize));
    }
    stream = owned.get();
  }
  state.directory = DirectoryOf(path);
  // The top file goes on the stack too, so an \input leading back to it is refused as a cycle.
  if (!path.empty()) state.open.push_back(RealPath(path));
  if (ReadStream(*stream, state, sections, 0) != 0) return nullptr;
  return BuildDictionary(sections);
}

yzvHyphenDict* yzvHyphenDictLoad(const char* name, Filters::Filter* stream) {
  return loadHyphenationDict(name, stream);
}

// The chain holds entries, letters and values, so one call frees them together. A dictionary from
// yzvHyphenDictAcquire must not come here directly, because the cache would keep pointing at it.
void yzvHyphenDictFree(yzvHyphenDict* dictionary) {
  if (!dictionary) return;
  yzvChainFreeAll(dictionary->storage, __FILE__, __LINE__);
  std::free(dictionary);
}

yzvHyphenDict* yzvHyphenDictAcquire(const char* name, Filters::Filter* stream) {
  const std::string key = name ? name : "";
  // Held during the load too, so two threads asking for one name do not both load it; other
  // acquires and releases wait meanwhile.
  std::lock_guard<std::mutex> hold(CacheMutex());
  // The name alone is the key: when it is cached, a stream passed along is not read.
  auto found = Cache().find(key);
  if (found != Cache().end()) {
    ++found->second.count;
    return found->second.dictionary;
  }
  yzvHyphenDict* dictionary = loadHyphenationDict(name, stream);
  // A failed load leaves no cache entry, so the next acquire tries again.
  if (!dictionary) return nullptr;
  Cache().emplace(key, CacheEntry{dictionary, 1});
  return dictionary;
}

void yzvHyphenDictRelease(yzvHyphenDict* dictionary) {
  if (!dictionary) return;
  std::lock_guard<std::mutex> hold(CacheMutex());
  for (auto it = Cache().begin(); it != Cache().end(); ++it) {
    if (it->second.dictionary != dictionary) continue;
    if (--it->second.count <= 0) {
      yzvHyphenDictFree(it->second.dictionary);
      Cache().erase(it);
    }
    return;
  }
}

void yzvHyphenDictFreeCached() {
  std::lock_guard<std::mutex> hold(CacheMutex());
  for (auto it = Cache().begin(); it != Cache().end();) {
    if (it->second.count <= 0) {
      yzvHyphenDictFree(it->second.dictionary);
      it = Cache().erase(it);
    } else {
      ++it;
    }
  }
}

// v collects one value before each unit of the lower-cased .word., and the inner gaps are copied
// out. For ab and the pattern a1b the search text is .ab., the match at s = 1 puts the 1 into
// v[2], and values[0] becomes 1. Null arguments, 254 or more units, or fewer than two letters
// before the stop return 0 and leave values untouched.
int yzvHyphenateWord(const yzvHyphenDict* dict, const ichar* word, int32_t* values) {
  if (!dict || !word || !values) return 0;
  size_t length = 0;
  while (word[length]) {
    if (++length >= kMaxWordUnits) return 0;
  }
  ichar search[kMaxWordUnits + 3];
  size_t m = 0;
  search[m++] = u'.';
  for (size_t i = 0; i < length; ++i) {
    const ichar c = word[i];
    if (c == ' ' || c == '.' || c == ',' || c == ';' || c == ':' || c == '-') break;
    search[m++] = yzvToLower(c);
  }
  search[m++] = u'.';
  search[m] = 0;
  int32_t v[kMaxWordUnits + 4] = {};

  bool exception = false;
  int32_t low = 0, high = dict->exception_count;
  while (low < high) {
    const int32_t mid = (low + high) / 2;
    const yzvHyphenEntry& entry = dict->exceptions[mid];
    const int order = istrcmp(entry.letters, search);
    if (order == 0) {
      // An exception settles the word by itself: its values are taken and the patterns are not
      // searched.
      std::memcpy(v, entry.values, (size_t(entry.letter_count) + 1) * sizeof(int32_t));
      exception = true;
      break;
    }
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (!exception) {
    size_t longest = 0;
    while (longest <= size_t(kMaxLetters) && dict->length_index[longest + 1] != -2) ++longest;
    // The dots take part in the search, which ties a pattern that starts with a dot to the start
    // of the word.
    for (size_t s = 0; s < m; ++s) {
      for (size_t d = 1; s + d <= m && d <= longest; ++d) {
        int32_t first, end;
        if (!LengthRange(dict, int(d), first, end)) continue;
        while (first < end) {
          const int32_t mid = (first + end) / 2;
          const yzvHyphenEntry& entry = dict->patterns[mid];
          const int order = CompareUnits(entry.letters, search + s, d);
          if (order == 0) {
            // Patterns overlap and the highest value wins in a gap: a 2 overrides a 1 from another
            // pattern and, being even, forbids the break.
            for (size_t k = 0; k <= d; ++k) v[s + k] = std::max(v[s + k], entry.values[k]);
            break;
          }
          if (order < 0) {
            first = mid + 1;
          } else {
            end = mid;
          }
        }
      }
    }
  }
  if (m < 4) return 0;
  int any_odd = 0;
  // The two values at either end of v touch the dots and are left out, so .table. with m = 7 gives
  // 4 gaps. No minimum distance from the word's ends is applied.
  for (size_t k = 0; k < m - 3; ++k) {
    values[k] = v[k + 2];
    if (values[k] & 1) any_odd = 1;
  }
  return any_odd;
}

}  // namespace kyv::Qestra
