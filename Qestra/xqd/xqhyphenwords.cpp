#include "Qestra/xqd/xqhyphenwords.h"

#include <hunspell.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Hyphenator.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlchar-inl.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

// The installed spelling checker's list. Its affix checks keep what they
// matched in the checker itself, so one check runs at a time.
//
// A list is opened by first letters (`byLetters`): a word of ASCII letters
// can only be found through stems that begin with its own first letter or
// with the one after a prefix its affix rules add, so the checker is
// opened on the stems of those letters alone (and those of no letter) and
// given more as later words need them. Opening a whole list of tens of
// thousands of stems cost a run more than all its questions, of which a
// run asks a few dozen. The checker then answers each such word as the
// whole list does; any other word, and any list whose affix file uses more
// than plain prefixes and suffixes, opens the whole list.
struct XQHyphenSpelling {
  mutable Hunhandle* handle = nullptr;
  mutable bool utf8 = true;  // the list's words are in UTF-8, else in Latin-1
  mutable std::mutex checking;
  struct ByLetters {
    std::string affixes;                  // the affix file's text
    std::string stems;                    // the stem list's text
    std::string affixesPath, stemsPath;   // where they were read from
    std::string dir;                      // where the checker reads its files
    std::vector<std::string> prefixes;    // the prefix rules' additions, lower-cased
    // The stems by first letter, 'a' 0 to 'z' 25, then all others, as
    // stretches of the stem list's lines (where each begins in `stems`,
    // and its length without its last line's end), each in the list's
    // order: a stem's several entries share a letter and keep their order.
    std::vector<std::pair<uint32_t, uint32_t>> lines[27];
    size_t count[27] = {};                // the stems of each
    size_t total = 0;                     // the stems in all
    size_t given = 0;                     // those given to the checker
    int pieces = 0;                       // the times it was given some
    uint32_t loaded = 0;                  // the letters given to the checker, bit 26 the others
    bool whole = false;                   // the whole list is open
  };
  mutable std::unique_ptr<ByLetters> byLetters;
  ~XQHyphenSpelling() { Hunspell_destroy(handle); }
};

namespace {

// Enough words of a page for the evidence; a page of more reads the rest as
// telling nothing.
constexpr size_t kMaxHyphenWords = 50000;
// Enough of a page's broken line ends to tell whether its layout hyphenates.
constexpr size_t kMaxLineBreaks = 48;

bool IsHyphenCode(uint32_t u) { return u == '-' || u == 0x2010 || u == 0x2011; }

char32_t Lowered(char32_t u) { return u < 0x10000 ? char32_t(yzvToLower(ichar(u))) : u; }

std::u32string Lowered(std::u32string_view s) {
  std::u32string out(s);
  for (char32_t& c : out) c = Lowered(c);
  return out;
}

bool IsLower(char32_t u) { return yzvIsLowerLetter(int32_t(u)) != 0; }

// A hyphen or a digit joining a word's part to more ("to-trace", "sha1").
bool JoinsParts(uint32_t u) { return IsHyphenCode(u) || (u < 0x10000 && yzvIsDigit(int32_t(u))); }

size_t Count(const XQHyphenWords& w) { return w.whole.size() + w.joined.size() + w.parts.size() + w.heads.size(); }

// The dictionary the reflow hyphenates with, else the built-in patterns,
// held for the process.
const yzvHyphenDict* HyphenationDictionary() {
  if (const void* d = xqGetHyphenationDictionary()) return static_cast<const yzvHyphenDict*>(d);
  struct Held {
    yzvHyphenDict* dict = yzvHyphenDictAcquire(nullptr, nullptr);
    ~Held() { yzvHyphenDictRelease(dict); }
  };
  static Held held;
  yzvErrorClear();
  return held.dict;
}

// Whether the dictionary breaks `a` + `b` between them.
bool DictionaryBreaks(const std::u32string& a, const std::u32string& b) {
  if (a.size() < 2 || b.size() < 2 || a.size() + b.size() >= 255) return false;
  std::u16string joined;
  for (char32_t c : a + b) {
    if (c > 0xFFFF) return false;
    joined += char16_t(c);
  }
  int32_t values[256] = {};
  if (!yzvHyphenateWord(HyphenationDictionary(), reinterpret_cast<const ichar*>(joined.c_str()), values)) return false;
  return (values[a.size() - 1] & 1) != 0;
}

// A continuation that is only a word's ending goes on the word before.
bool IsWordEnding(const std::u32string& b) {
  static const char32_t* const kEndings[] = {
      U"able",  U"al",     U"alism",   U"alize",  U"ance",    U"ant",      U"ate",    U"ation",  U"ational",
      U"ative", U"ator",   U"ators",   U"ble",    U"ed",      U"eds",      U"eed",    U"ement",  U"ements",
      U"ence",  U"ent",    U"er",      U"fic",    U"ful",     U"fulness",  U"fully",  U"ible",   U"ic",
      U"ical",  U"icate",  U"icates",  U"ies",    U"ing",     U"ings",     U"ion",    U"ions",   U"ism",
      U"ive",   U"ised",   U"ity",     U"ities",  U"eration", U"erations", U"est",    U"ives",   U"ivity",
      U"ivities", U"iveness", U"ization", U"izations", U"ize", U"izer",   U"lence",  U"lences", U"less",
      U"log",   U"logs",   U"ment",    U"ments",  U"ness",    U"ous",      U"ousness", U"sses",  U"ter",
      U"ters",  U"tion",   U"tions",   U"tional", U"tionals"};
  for (const char32_t* e : kEndings) {
    if (b == e) return true;
  }
  return false;
}

// A prefix the language writes joined to its word or with a hyphen
// ("semi-arid", "non-linear", "self-aware"), as a writer chooses.
bool IsHyphenatedPrefix(const std::u32string& a) {
  // Not those that also open many words of the language as plain letters
  // ("mini-mum", "sub-stance", "pre-sent", "proto-col").
  static const char32_t* const kPrefixes[] = {U"anti", U"counter", U"cross", U"extra", U"infra",  U"inter",
                                              U"intra", U"mid",    U"multi", U"non",   U"post",   U"pseudo",
                                              U"quasi", U"self",   U"semi",  U"ultra"};
  for (const char32_t* p : kPrefixes) {
    if (a == p) return true;
  }
  return false;
}

// Bounds on a spelling list: its files, a word's letters.
constexpr uintmax_t kMaxSpellingFile = uintmax_t(16) << 20;
constexpr size_t kMaxSpellingWord = 64;

std::string Utf8(std::u32string_view s) {
  std::string out;
  for (char32_t u : s) {
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xF0 | (u >> 18));
      out += char(0x80 | ((u >> 12) & 0x3F));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

// Whether the file is one of bounded length.
bool IsListFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  return !ec && size > 0 && size <= kMaxSpellingFile;
}

// Whether the stem list's opening gives a word after the line that counts
// them: the checker takes a list of none as well, and then knows nothing.
bool GivesAStem(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (int n = 0; n < 64 && std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '\t' || line[0] == ' ') continue;
    if (n == 0 && yzvIsDigit(int32_t(static_cast<unsigned char>(line[0])))) continue;
    return true;
  }
  return false;
}

// The word as the list writes its letters; empty where it has none such.
std::string InListForm(const XQHyphenSpelling& s, std::u32string_view word) {
  if (s.utf8) return Utf8(word);
  std::string out;
  for (char32_t u : word) {
    if (u > 0xFF) return {};
    out += char(u);
  }
  return out;
}

// The texts of a spelling list's files; false where one cannot be read.
bool ReadListFile(const std::string& path, std::string* out) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxSpellingFile) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->resize(size_t(size));
  in.read(out->data(), std::streamsize(size));
  out->resize(size_t(in.gcount()));
  return !in.bad();
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool IsAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// The affix file's words split at blanks.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t from = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > from) out.push_back(line.substr(from, i - from));
  }
  return out;
}

// The list to open by first letters, from the texts of its files; null
// where the affix file uses anything but plain prefixes (no letters
// stripped) and suffixes with one-letter flags and no affixes of their own,
// compounds of flagged stems only, a conversion of no ASCII letter, and
// what only suggestions read: there a word may be found through stems of
// other letters than the rules give.
std::unique_ptr<XQHyphenSpelling::ByLetters> PlanByLetters(std::string affixes, std::string stems) {
  auto plan = std::make_unique<XQHyphenSpelling::ByLetters>();
  static constexpr std::string_view kPlain[] = {"SET", "TRY", "KEY", "WORDCHARS", "NOSUGGEST", "REP", "MAP",
                                               "OCONV", "COMPOUNDMIN", "NAME", "VERSION", "HOME", "LANG"};
  std::string compound_flags;
  int prefix_left[256] = {}, suffix_left[256] = {};
  size_t at = 0;
  while (at < affixes.size()) {
    size_t end = affixes.find('\n', at);
    if (end == std::string::npos) end = affixes.size();
    const std::vector<std::string_view> f = Fields(std::string_view(affixes).substr(at, end - at));
    at = end + 1;
    if (f.empty() || f[0][0] == '#') continue;
    const std::string_view key = f[0];
    if (std::find(std::begin(kPlain), std::end(kPlain), key) != std::end(kPlain)) continue;
    if (key == "PFX" || key == "SFX") {
      if (f.size() < 4 || f[1].size() != 1) return nullptr;
      // A rule's first line is its header, giving the count of its entries.
      int& left = (key == "PFX" ? prefix_left : suffix_left)[static_cast<unsigned char>(f[1][0])];
      if (left == 0) {
        if (f[2] != "Y" && f[2] != "N") return nullptr;
        int n = 0;
        for (char c : f[3]) {
          if (c < '0' || c > '9' || n > 100000) return nullptr;
          n = n * 10 + (c - '0');
        }
        left = n;
        continue;
      }
      --left;
      const std::string_view strip = f[2] == "0" ? std::string_view() : f[2];
      const std::string_view add = f[3] == "0" ? std::string_view() : f[3];
      if (add.find('/') != std::string_view::npos) return nullptr;
      if (key == "PFX") {
        if (!strip.empty()) return nullptr;
        std::string low(add);
        for (char& c : low) c = LowerAscii(c);
        plan->prefixes.push_back(std::move(low));
      }
      continue;
    }
    if (key == "ICONV") {
      // A conversion of characters other than ASCII letters leaves a word
      // of them as it is.
      if (f.size() == 2) continue;
      if (f.size() < 3) return nullptr;
      for (char c : f[1]) {
        if (IsAsciiLetter(char32_t(static_cast<unsigned char>(c)))) return nullptr;
      }
      continue;
    }
    if (key == "ONLYINCOMPOUND") {
      if (f.size() < 2 || f[1].size() != 1) return nullptr;
      compound_flags += f[1];
      continue;
    }
    if (key == "COMPOUNDRULE") {
      if (f.size() < 2) return nullptr;
      for (char c : f[1]) {
        if (c != '*' && c != '?' && c != '(' && c != ')') compound_flags += c;
      }
      continue;
    }
    return nullptr;
  }
  // The stems by their first letters; a stem of the compound flags goes
  // with those of no letter, which every opening takes. The list is read
  // a byte at a time against tables of the bytes that end a part of a
  // line: the line's end or its flags' start, then the line's end or a
  // compound flag. The string's closing zero stops both.
  uint8_t stem_end[256] = {}, flags_end[256] = {};
  stem_end['\n'] = stem_end['/'] = stem_end[0] = 1;
  flags_end['\n'] = flags_end[0] = 1;
  for (char c : compound_flags) flags_end[static_cast<unsigned char>(c)] = 2;
  const auto* const text = reinterpret_cast<const unsigned char*>(stems.c_str());
  const size_t size = stems.size();
  size_t i = 0;
  while (i < size && text[i] != '\n') ++i;  // the count
  ++i;
  // A list sorted by its stems holds each letter's in a few stretches:
  // a stem right after the last of its letter lengthens that stretch.
  size_t last_end[27];
  std::fill(std::begin(last_end), std::end(last_end), SIZE_MAX);
  while (i < size) {
    const size_t from = i;
    const unsigned char lead = text[i];
    size_t bucket = lead < 0x80 && IsAsciiLetter(char32_t(lead)) ? size_t(LowerAscii(char(lead)) - 'a') : 26;
    while (!stem_end[text[i]]) ++i;
    if (text[i] == '/') {
      for (;;) {
        ++i;
        while (!flags_end[text[i]]) ++i;
        if (flags_end[text[i]] != 2) break;
        bucket = 26;  // a compound flag
      }
    }
    // A zero byte inside the list ends the stem's reading there, as at
    // the list's end: its line goes on to the next line's end.
    while (i < size && text[i] != '\n') ++i;
    if (i > from) {
      const size_t length = i - from;
      auto& runs = plan->lines[bucket];
      if (last_end[bucket] == from) {
        runs.back().second += uint32_t(length + 1);
      } else {
        runs.emplace_back(uint32_t(from), uint32_t(length));
      }
      last_end[bucket] = i + 1;
      ++plan->count[bucket];
      ++plan->total;
    }
    ++i;
  }
  plan->affixes = std::move(affixes);
  plan->stems = std::move(stems);
  return plan;
}

// The letters whose stems may find `word` (ASCII letters only), as bits
// ('a' bit 0), with bit 26 for the stems of no letter: its own first
// letter, and the one after each prefix it begins with. The checker strips
// an affix only where a letter of the stem is left on each side, so a
// suffix rule never begins a stem with letters of its own.
uint32_t LettersFor(const XQHyphenSpelling::ByLetters& plan, std::u32string_view word) {
  uint32_t bits = 1u << 26;
  if (word.empty()) return bits;
  bits |= 1u << (LowerAscii(char(word[0])) - 'a');
  for (const std::string& p : plan.prefixes) {
    if (p.empty() || p.size() >= word.size()) continue;
    bool begins = true;
    for (size_t i = 0; begins && i < p.size(); ++i) begins = p[i] == LowerAscii(char(word[i]));
    if (begins) bits |= 1u << (LowerAscii(char(word[p.size()])) - 'a');
  }
  return bits;
}

// A folder of the list's own for the files the checker reads, there only
// while it reads them. Its path stays the list's: the checker reads the
// affix file again, where it was first opened, when given more stems.
class ListFiles {
 public:
  explicit ListFiles(std::string* dir) : dir_(*dir) {
    std::error_code ec;
    if (dir_.empty()) {
      static std::atomic<uint64_t> made{0};
      const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
      if (ec) return;
      *dir = (base / ("rastavo_spelling_" + std::to_string(::getpid()) + "_" + std::to_string(made++))).string();
      dir_ = *dir;
    }
    made_ = std::filesystem::create_directory(dir_, ec) && !ec;
  }
  ~ListFiles() {
    std::error_code ec;
    if (made_) std::filesystem::remove_all(dir_, ec);
  }
  // The file `name` holding `text`, or an empty path.
  std::string Write(const char* name, std::string_view text) {
    if (!made_) return {};
    const std::filesystem::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    out.close();
    return out ? path.string() : std::string();
  }

 private:
  std::filesystem::path dir_;
  bool made_ = false;
};

// The stems of the letters in `bits`, as a list with its count.
std::string StemsOf(const XQHyphenSpelling::ByLetters& plan, uint32_t bits) {
  size_t count = 0, bytes = 0;
  for (int b = 0; b < 27; ++b) {
    if (!(bits & (1u << b))) continue;
    count += plan.count[b];
    for (const auto& [from, n] : plan.lines[b]) bytes += n + 1;
  }
  std::string out = std::to_string(std::max<size_t>(count, 1)) + "\n";
  out.reserve(out.size() + bytes);
  for (int b = 0; b < 27; ++b) {
    if (!(bits & (1u << b))) continue;
    for (const auto& [from, n] : plan.lines[b]) {
      out.append(plan.stems, from, n);
      out += '\n';
    }
  }
  return out;
}

size_t StemCount(const XQHyphenSpelling::ByLetters& plan, uint32_t bits) {
  size_t n = 0;
  for (int b = 0; b < 27; ++b) n += bits & (1u << b) ? plan.count[b] : 0;
  return n;
}

// The whole list opened from its own files, as where it cannot be opened
// by letters.
void OpenWhole(const XQHyphenSpelling& s) {
  XQHyphenSpelling::ByLetters* plan = s.byLetters.get();
  if (s.handle) Hunspell_destroy(s.handle);
  s.handle = Hunspell_create(plan->affixesPath.c_str(), plan->stemsPath.c_str());
  plan->whole = true;
}

// The checker opened (or given more stems) so that it answers `word` as
// the whole list does; false where it cannot be. Called holding the lock.
bool ReadyFor(const XQHyphenSpelling& s, std::u32string_view word) {
  XQHyphenSpelling::ByLetters* plan = s.byLetters.get();
  if (!plan || plan->whole) return s.handle != nullptr;
  bool letters = !word.empty() && word.size() <= kMaxSpellingWord;
  for (char32_t c : word) letters = letters && IsAsciiLetter(c);
  constexpr uint32_t kAll = (1u << 27) - 1;
  uint32_t wanted = letters ? LettersFor(*plan, word) : kAll;
  if (s.handle && (plan->loaded & wanted) == wanted) return true;
  uint32_t adds = wanted & ~plan->loaded;
  // Past most of the list, or after many pieces (each a table the checker
  // looks in for every stem), the rest goes in at once.
  constexpr int kMostPieces = 8;
  if ((plan->given + StemCount(*plan, adds)) * 5 > plan->total * 3 || plan->pieces + 1 >= kMostPieces) {
    adds = kAll & ~plan->loaded;
  }
  ListFiles files(&plan->dir);
  const std::string aff = files.Write("list.aff", plan->affixes);
  const std::string dic = aff.empty() ? std::string() : files.Write("list.dic", StemsOf(*plan, adds));
  if (dic.empty()) {
    // No room for the files.
    OpenWhole(s);
  } else if (!s.handle) {
    s.handle = Hunspell_create(aff.c_str(), dic.c_str());
    if (!s.handle) OpenWhole(s);
  } else if (Hunspell_add_dic(s.handle, dic.c_str()) != 0) {
    OpenWhole(s);
  }
  if (!s.handle) return false;
  if (!plan->whole) {
    plan->loaded |= adds;
    plan->given += StemCount(*plan, adds);
    ++plan->pieces;
    plan->whole = plan->loaded == kAll;
  }
  const char* encoding = Hunspell_get_dic_encoding(s.handle);
  s.utf8 = encoding && std::string_view(encoding) == "UTF-8";
  if (plan->whole) {
    // Nothing more to read: the texts go.
    std::string().swap(plan->affixes);
    std::string().swap(plan->stems);
    for (auto& l : plan->lines) std::vector<std::pair<uint32_t, uint32_t>>().swap(l);
  }
  return true;
}

bool Checks(const XQHyphenSpelling& s, std::u32string_view word) {
  std::lock_guard<std::mutex> hold(s.checking);
  if (!ReadyFor(s, word)) return false;
  const std::string form = InListForm(s, word);
  if (form.empty()) return false;
  return Hunspell_spell(s.handle, form.c_str()) != 0;
}

// Whether the file's producer is a word processor whose layout adds a
// hyphen only where its document turns hyphenation on: its own default.
bool FromHyphenlessProducer(XQPage* page) {
  XQDoc* doc = xqPageGetDoc(page);
  SDF::Obj* info = doc ? xqDocGetInfo(doc) : nullptr;
  SDF::Obj* producer = info ? xqDictFind(info, "Producer") : nullptr;
  if (!producer || !xqObjIsKind(producer, 3)) return false;
  const std::string name = xqObjGetText(producer);
  const auto has = [&](std::string_view part) { return name.find(part) != std::string::npos; };
  return has("LibreOffice") || has("OpenOffice") || (has("Microsoft") && has("Word"));
}

std::shared_ptr<XQHyphenWords> ReadPage(XQPage* page) {
  auto w = std::make_shared<XQHyphenWords>();
  w->hyphenlessLayout = FromHyphenlessProducer(page);
  // Opening the list costs tens of milliseconds: only a hyphen the page's
  // words leave open asks for it.
  w->machineSpelling = true;
  w->serial = xqPageChangeSerial(page);
  std::vector<XQVisual*>* galleys = xqPageGalleyList(page);
  w->boxes = galleys ? galleys->size() : 0;
  if (!galleys) return w;
  std::u32string line;
  for (XQVisual* v : *galleys) {
    XQGalley* g = v ? xqTLGalleyOf(v) : nullptr;
    if (!g) continue;
    bool broken = false;
    int walked = 0;
    // A box's lines run on into the next box's: its own end where their
    // box does.
    for (const XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
         l = l->next, ++walked) {
      line.clear();
      uint32_t flags = 0;
      bool lettered = false;
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        const uint32_t u = c && !tlchar::IsControl(c) ? tlchar::CharCode(c) : 0;
        if (IsHyphenCode(u)) {
          line += U'-';
          // The hyphen a line ends in may be one the reflow set.
          if (c->flags & kXQTextLineHyphen) flags |= kXQHyphenLineOwnHyphen;
          continue;
        }
        if (u != 0 && u != U' ') flags &= ~uint32_t(kXQHyphenLineOwnHyphen);
        if (!lettered && u) {
          lettered = true;
          if (yzvIsUpperLetter(int32_t(u))) flags |= kXQHyphenLineCapitalFirst;
        }
        // A letter stands for itself lower-cased, as xqHyphenLettersOf
        // gives it: only a ligature spells out several, and no character
        // of a page's hundred thousand makes a string of its own.
        if (u < 0x80) {
          // The letters of ASCII are its 52 alone; most of a page's text.
          const char32_t small = char32_t(u | 0x20);
          line += small >= U'a' && small <= U'z' ? small : U' ';
        } else if (u >= 0xFB00 && u <= 0xFB06) {
          line += xqHyphenLettersOf(u);
        } else {
          line += yzvIsAlpha(int32_t(u)) ? Lowered(char32_t(u)) : U' ';
        }
      }
      if (!xqHyphenWordsAddLine(*w, line, broken, flags)) return w;
    }
  }
  return w;
}

}  // namespace

std::shared_ptr<const XQHyphenSpelling> xqHyphenSpellingOpen(const std::string& affixes,
                                                              const std::string& stems, bool whole) {
  if (!IsListFile(affixes) || !IsListFile(stems) || !GivesAStem(stems)) return nullptr;
  if (!whole) {
    std::string aff_text, dic_text;
    if (ReadListFile(affixes, &aff_text) && ReadListFile(stems, &dic_text)) {
      if (auto plan = PlanByLetters(std::move(aff_text), std::move(dic_text))) {
        plan->affixesPath = affixes;
        plan->stemsPath = stems;
        auto s = std::make_shared<XQHyphenSpelling>();
        s->byLetters = std::move(plan);
        return s;
      }
    }
  }
  Hunhandle* handle = Hunspell_create(affixes.c_str(), stems.c_str());
  if (!handle) return nullptr;
  auto s = std::make_shared<XQHyphenSpelling>();
  s->handle = handle;
  const char* encoding = Hunspell_get_dic_encoding(handle);
  s->utf8 = encoding && std::string_view(encoding) == "UTF-8";
  return s;
}

const XQHyphenSpelling* xqHyphenSpellingDefault() {
  // Held to the process's end and never freed: freeing the checker's many
  // small pieces would cost a run's exit much of what opening it did.
  static const std::shared_ptr<const XQHyphenSpelling>* const held = [] {
    // The English lists a system's spelling checker installs.
    static const char* const kLists[] = {"/usr/share/hunspell/en_US", "/usr/share/hunspell/en_GB",
                                         "/usr/share/myspell/en_US", "/usr/share/myspell/dicts/en_US"};
    std::shared_ptr<const XQHyphenSpelling> s;
    for (const char* base : kLists) {
      s = xqHyphenSpellingOpen(std::string(base) + ".aff", std::string(base) + ".dic");
      if (s) break;
    }
    return new std::shared_ptr<const XQHyphenSpelling>(std::move(s));
  }();
  return held->get();
}

bool xqHyphenSpellingKnows(const XQHyphenSpelling& s, std::u32string_view word, bool small) {
  if (word.empty() || word.size() > kMaxSpellingWord) return false;
  // The checker takes a word in small letters only where the list writes it
  // so; in capitals, as a name ("OLAF"), an abbreviation ("NASA") or a word.
  if (Checks(s, word)) return true;
  if (small) return false;
  std::u32string capitals(word);
  for (char32_t& c : capitals) {
    if (c < 0x10000) c = char32_t(yzvToUpper(ichar(c)));
  }
  return Checks(s, capitals);
}

std::u32string xqHyphenLettersOf(uint32_t code) {
  static const char32_t* const kLigatures[] = {U"ff", U"fi", U"fl", U"ffi", U"ffl", U"ft", U"st"};
  if (code >= 0xFB00 && code <= 0xFB06) return kLigatures[code - 0xFB00];
  if (!code || !yzvIsAlpha(int32_t(code))) return {};
  return std::u32string(1, Lowered(char32_t(code)));
}

bool xqHyphenWordsAddLine(XQHyphenWords& w, std::u32string_view line, bool& brokenBefore, uint32_t flags) {
  const bool broken_start = brokenBefore;
  // The part the line before ended in waits for the rest this line opens
  // with; a capital there says the author wrote the hyphen, and a hyphen
  // the reflow set tells nothing of the page's own layout.
  const bool tell_break = broken_start && !w.brokenPart.empty() && !(flags & kXQHyphenLineCapitalFirst) &&
                          w.breaks.size() < kMaxLineBreaks;
  std::u32string broken_part;
  broken_part.swap(w.brokenPart);
  const uint32_t broken_ahead = w.brokenAhead;
  // The line ends in a hyphen after a letter: its last word goes on on the
  // next line.
  size_t last = line.size();
  while (last > 0 && line[last - 1] == U' ') --last;
  const bool broken_end = last >= 2 && line[last - 1] == U'-' && line[last - 2] != U' ' && line[last - 2] != U'-';
  brokenBefore = broken_end;
  // The parts are read in place, and a set copies a word only when it is
  // new to the page, where each word was made anew, letter by letter, for
  // every line; a joined pair is put together in one string kept from
  // pair to pair.
  thread_local std::vector<std::u32string_view> parts;
  thread_local std::u32string word;
  auto add = [](XQHyphenWordSet& set, std::u32string_view text) {
    if (!set.contains(text)) set.emplace(text);
  };
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == U' ' || line[i] == U'-') {
      ++i;
      continue;
    }
    // A token: letters and the hyphens within and after them.
    const size_t from = i;
    parts.clear();
    size_t part_from = i;
    for (; i < line.size() && line[i] != U' '; ++i) {
      if (line[i] == U'-') {
        parts.push_back(line.substr(part_from, i - part_from));
        part_from = i + 1;
      }
    }
    parts.push_back(line.substr(part_from, i - part_from));
    const bool first_broken = broken_start && from == 0;
    const bool last_broken = broken_end && i >= last;
    if (first_broken && tell_break && !parts[0].empty()) {
      w.breaks.push_back({std::move(broken_part), std::u32string(parts[0]), broken_ahead,
                          parts.size() > 1 ? uint32_t(U'-') : 0u});
    }
    if (parts.size() == 1) {
      // The rest of a word the line before broke stands alone nowhere.
      if (!first_broken) add(w.whole, parts[0]);
    } else {
      for (size_t k = 0; k + 1 < parts.size(); ++k) {
        if (parts[k].empty() || parts[k + 1].empty()) continue;
        word.assign(parts[k]);
        word += U'-';
        word.append(parts[k + 1]);
        add(w.joined, word);
        add(w.heads, parts[k]);
      }
    }
    // The parts a line end broke are no words of their own.
    size_t end = parts.size();
    while (end > 0 && parts[end - 1].empty()) --end;
    for (size_t k = first_broken ? 1 : 0; k < end; ++k) {
      if (last_broken && k + 1 == end) break;
      if (!parts[k].empty()) add(w.parts, parts[k]);
    }
    if (last_broken && end > 0 && !(flags & kXQHyphenLineOwnHyphen)) {
      w.brokenPart.assign(parts[end - 1]);
      w.brokenAhead = end > 1 ? uint32_t(U'-') : 0u;
    }
    if (Count(w) >= kMaxHyphenWords) return false;
  }
  return true;
}

const XQHyphenWords& xqPageHyphenWordsRead(XQPage* page, bool current) {
  static const XQHyphenWords kNone;
  std::shared_ptr<void>* slot = xqPageHyphenWords(page);
  if (!slot) return kNone;
  const std::vector<XQVisual*>* galleys = xqPageGalleyList(page);
  const size_t boxes = galleys ? galleys->size() : 0;
  const auto* held = static_cast<const XQHyphenWords*>(slot->get());
  if (!held || (current && (held->serial != xqPageChangeSerial(page) || held->boxes != boxes))) {
    *slot = ReadPage(page);
    held = static_cast<const XQHyphenWords*>(slot->get());
  }
  return *held;
}

namespace {

// Who set a line-end hyphen, by the page's words and the language's: the
// author, the layout, or either, where the two joined are a word and each
// part is one too ("semi" and "arid", "some" and "thing").
enum class LineEndHyphenBy { kAuthor, kLayout, kEither };

LineEndHyphenBy DecideLineEndHyphen(const XQHyphenWords& w, std::u32string_view before, std::u32string_view after,
                                    uint32_t ahead, uint32_t behind, XQHyphenReach reach) {
  constexpr LineEndHyphenBy kAuthor = LineEndHyphenBy::kAuthor, kLayout = LineEndHyphenBy::kLayout;
  auto by = [](bool layout) { return layout ? kLayout : kAuthor; };
  if (after.empty()) return kAuthor;
  const bool lower_after = IsLower(after.front());
  // A small letter after the hyphen says the layout broke the word, a
  // capital that the author wrote the hyphen.
  if (before.empty()) return by(reach == XQHyphenReach::kPageWords && lower_after);
  // A layout that hyphenates leaves two letters of a word at least on each
  // side of its break: a hyphen after or before a single letter ("e-" over
  // "mail", "X-" over "ray") is the author's, whatever words the two
  // joined make. Taken for the layout's, the rejoined line lost it.
  if (before.size() < 2 || after.size() < 2) return kAuthor;
  const std::u32string a = Lowered(before), b = Lowered(after);
  // The page writing the word whole, or hyphenated within a line, tells.
  const bool whole = w.whole.count(a + b) != 0;
  const bool joined = w.joined.count(a + U"-" + b) != 0;
  if (whole != joined) return by(whole);
  // A second part that goes on in a hyphen or a digit is a compound's or
  // a name's ("to-trace", "sha1"), and so is a first part after a digit
  // ("3d"); a first part after a hyphen is no such sign, as a layout
  // breaks a compound's last word too ("self-em-" over "ployment").
  const bool digit_ahead = ahead < 0x10000 && yzvIsDigit(int32_t(ahead));
  if (JoinsParts(behind) || digit_ahead) {
    // Unless the two joined are a word of the language's that its parts
    // are not ("weath-" over "er-related"): the layout broke the compound's
    // first word, and the hyphen goes wherever the word's halves meet.
    if (!IsHyphenCode(behind) || digit_ahead || joined || !lower_after || !IsLower(before.back())) {
      return kAuthor;
    }
    const XQHyphenSpelling* s = w.spelling ? w.spelling : w.machineSpelling ? xqHyphenSpellingDefault() : nullptr;
    if (!s || !xqHyphenSpellingKnows(*s, a + b, true)) return kAuthor;
    const auto word = [&](const std::u32string& part) {
      return w.parts.count(part) != 0 || (part.size() >= 3 && xqHyphenSpellingKnows(*s, part, true));
    };
    return by(!(word(a) && word(b)));
  }
  if (joined) return by(reach == XQHyphenReach::kPageWords && lower_after);
  // The language's words tell next: the two joined are a word (a small
  // letter before a capital makes none: "McDonald" is no "mcdonald"), or
  // each part is one where joined they are not ("floating" and "point").
  // A list knows a name's parts as words but not the name ("Olafson"),
  // and a part of one or two letters ("up", "be") as often starts a word
  // the list does not hold as it is a word: neither tells from the list.
  const bool small_before_capital = IsLower(before.back()) && !lower_after;
  // A small letter before a capital is never a word the list knows, and
  // makes a double name or no sign of a broken word whatever the parts are.
  if (small_before_capital) return kAuthor;
  // A prefix opening a sentence ("Semi-" over "arid") is no name.
  const bool prefix = IsHyphenatedPrefix(a);
  const bool name = !IsLower(before.front()) && lower_after && !prefix;
  // Opening the list costs a run more than the rest of its questions: it
  // is opened only for a question the page's words leave open.
  const XQHyphenSpelling* s = nullptr;
  bool opened = false;
  auto spelling = [&] {
    if (!opened) {
      s = w.spelling ? w.spelling : w.machineSpelling ? xqHyphenSpellingDefault() : nullptr;
      opened = true;
    }
    return s;
  };
  // A part the list may still take for a word: one of the page's, or one
  // of some length that is no name's.
  auto mayBeWord = [&](const std::u32string& part) {
    return w.parts.count(part) != 0 || (!name && part.size() >= 3);
  };
  auto isWord = [&](const std::u32string& part) {
    return w.parts.count(part) != 0 ||
           (!name && part.size() >= 3 && spelling() && xqHyphenSpellingKnows(*s, part, true));
  };
  auto known = [&] { return spelling() && xqHyphenSpellingKnows(*s, a + b, false); };
  // The page joining the first part to other words with a hyphen
  // ("non-differential", "access-nsieve") writes its compounds so, where
  // the two make no word, or the rest is a word of some length of its own
  // ("non-hierarchical"; not "free-dom").
  if (a.size() >= 3 && w.heads.count(a)) {
    if (b.size() >= 4 && (w.whole.count(b) || w.parts.count(b))) return kAuthor;
    return by(known() && !(b.size() >= 4 && isWord(b)));
  }
  // Where the parts cannot both be words, a small letter after the hyphen
  // (for the reflow) or a word ending (for the export) says the layout broke
  // the word whether the list knows the two joined or not.
  if (!(mayBeWord(a) && mayBeWord(b))) {
    if (reach == XQHyphenReach::kPageWords) {
      if (lower_after) return kLayout;
    } else if (IsWordEnding(b)) {
      return kLayout;
    }
  }
  if (known()) {
    // A prefix the language writes with its hyphen or without before a
    // word of its own ("semi-arid" and "semiarid"): either is the word.
    const bool rest_is_word =
        w.parts.count(b) != 0 || (b.size() >= 3 && spelling() && xqHyphenSpellingKnows(*s, b, true));
    return prefix && rest_is_word ? LineEndHyphenBy::kEither : kLayout;
  }
  if (isWord(a) && isWord(b)) return kAuthor;
  if (reach == XQHyphenReach::kPageWords) return by(lower_after);
  if (IsWordEnding(b)) return kLayout;
  return by(DictionaryBreaks(a, b));
}

// Whether some line end of the page's own is the layout's by its letters:
// a word broken where its parts cannot both be words ("com-" over "pile").
bool PageLayoutHyphenates(const XQHyphenWords& w) {
  int known = w.hyphenates ? w.hyphenates->load(std::memory_order_relaxed) : 0;
  if (known >= 0) return known != 0;
  known = 0;
  for (const XQHyphenLineBreak& b : w.breaks) {
    if (DecideLineEndHyphen(w, b.before, b.after, b.ahead, b.behind, XQHyphenReach::kFull) ==
        LineEndHyphenBy::kLayout) {
      known = 1;
      break;
    }
  }
  w.hyphenates->store(known, std::memory_order_relaxed);
  return known != 0;
}

// The first two line ends of the page's own, of different letters, taken
// for the layout's by the page's words and the language's; -1 for none.
std::pair<int, int> PageLayoutBreaks(const XQHyphenWords& w) {
  int known = w.layoutBreaks ? w.layoutBreaks->load(std::memory_order_relaxed) : 0;
  if (known < 0) {
    int first = -1, second = -1;
    // Each index is kept in 15 bits: line ends past them count as none.
    const size_t within = std::min(w.breaks.size(), size_t(0x7FFE));
    for (size_t i = 0; i < within && second < 0; ++i) {
      const XQHyphenLineBreak& b = w.breaks[i];
      if (first >= 0 && b.before == w.breaks[size_t(first)].before && b.after == w.breaks[size_t(first)].after) {
        continue;
      }
      if (DecideLineEndHyphen(w, b.before, b.after, b.ahead, b.behind, XQHyphenReach::kFull) !=
          LineEndHyphenBy::kLayout) {
        continue;
      }
      (first < 0 ? first : second) = int(i);
    }
    known = (first + 1) | ((second + 1) << 15);
    if (w.layoutBreaks) w.layoutBreaks->store(known, std::memory_order_relaxed);
  }
  return {(known & 0x7FFF) - 1, ((known >> 15) & 0x7FFF) - 1};
}

// Whether a hyphen the letters alone take for the layout's is the author's
// by the page's own line ends: the page comes from a word processor that
// hyphenates only when asked, the hyphen is one of them, and the page's
// layout breaks no other word. The page writing the two joined within a line
// tells otherwise, whatever its other line ends.
bool KeptByAHyphenlessLayout(const XQHyphenWords& w, std::u32string_view before, std::u32string_view after) {
  if (!w.hyphenlessLayout || w.breaks.empty()) return false;
  const std::u32string a = Lowered(before), b = Lowered(after);
  const auto same = [&](const XQHyphenLineBreak& k) { return k.before == a && k.after == b; };
  if (std::none_of(w.breaks.begin(), w.breaks.end(), same)) return false;
  if (w.whole.count(a + b) != 0) return false;
  const auto [first, second] = PageLayoutBreaks(w);
  if (first < 0) return true;
  return second < 0 && same(w.breaks[size_t(first)]);
}

}  // namespace

bool xqHyphenBreaksWord(const XQHyphenWords& w, std::u32string_view before, std::u32string_view after,
                        uint32_t ahead, uint32_t behind, XQHyphenReach reach) {
  const LineEndHyphenBy by = DecideLineEndHyphen(w, before, after, ahead, behind, reach);
  if (by == LineEndHyphenBy::kLayout) return !KeptByAHyphenlessLayout(w, before, after);
  if (by == LineEndHyphenBy::kAuthor) return false;
  // Both readings are the word ("semi-arid" and "semiarid"). A hyphen
  // taken for the layout's and dropped loses the author's text, one kept
  // shows a hyphen the word may have: it goes only where the page's layout
  // is seen breaking words elsewhere. (The dictionary the file was set
  // with is not ours: ours not breaking the word there tells nothing.)
  return PageLayoutHyphenates(w);
}

}  // namespace kyv::Qestra
