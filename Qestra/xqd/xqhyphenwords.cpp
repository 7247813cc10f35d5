#include "Qestra/xqd/xqhyphenwords.h"

#include <hunspell.h>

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
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

// The installed spelling checker's list. Its affix checks keep what they
// matched in the checker itself, so one check runs at a time.
struct XQHyphenSpelling {
  Hunhandle* handle = nullptr;
  bool utf8 = true;  // the list's words are in UTF-8, else in Latin-1
  mutable std::mutex checking;
  ~XQHyphenSpelling() { Hunspell_destroy(handle); }
};

namespace {

// Enough words of a page for the evidence; a page of more reads the rest as
// telling nothing.
constexpr size_t kMaxHyphenWords = 50000;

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

bool Checks(const XQHyphenSpelling& s, std::u32string_view word) {
  const std::string form = InListForm(s, word);
  if (form.empty()) return false;
  std::lock_guard<std::mutex> hold(s.checking);
  return Hunspell_spell(s.handle, form.c_str()) != 0;
}

std::shared_ptr<XQHyphenWords> ReadPage(XQPage* page) {
  auto w = std::make_shared<XQHyphenWords>();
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
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        const uint32_t u = c && !xqTLIsControlChar(c) ? xqTLCharCode(c) : 0;
        if (IsHyphenCode(u)) {
          line += U'-';
          continue;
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
      if (!xqHyphenWordsAddLine(*w, line, broken)) return w;
    }
  }
  return w;
}

}  // namespace

std::shared_ptr<const XQHyphenSpelling> xqHyphenSpellingOpen(const std::string& affixes,
                                                              const std::string& stems) {
  if (!IsListFile(affixes) || !IsListFile(stems) || !GivesAStem(stems)) return nullptr;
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

bool xqHyphenWordsAddLine(XQHyphenWords& w, std::u32string_view line, bool& brokenBefore) {
  const bool broken_start = brokenBefore;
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

bool xqHyphenBreaksWord(const XQHyphenWords& w, std::u32string_view before, std::u32string_view after,
                        uint32_t ahead, uint32_t behind, XQHyphenReach reach) {
  if (after.empty()) return false;
  const bool lower_after = IsLower(after.front());
  // A small letter after the hyphen says the layout broke the word, a
  // capital that the author wrote the hyphen.
  if (before.empty()) return reach == XQHyphenReach::kPageWords && lower_after;
  const std::u32string a = Lowered(before), b = Lowered(after);
  // The page writing the word whole, or hyphenated within a line, tells.
  const bool whole = w.whole.count(a + b) != 0;
  const bool joined = w.joined.count(a + U"-" + b) != 0;
  if (whole != joined) return whole;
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
      return false;
    }
    const XQHyphenSpelling* s = w.spelling ? w.spelling : w.machineSpelling ? xqHyphenSpellingDefault() : nullptr;
    if (!s || !xqHyphenSpellingKnows(*s, a + b, true)) return false;
    const auto word = [&](const std::u32string& part) {
      return w.parts.count(part) != 0 || (part.size() >= 3 && xqHyphenSpellingKnows(*s, part, true));
    };
    return !(word(a) && word(b));
  }
  if (joined) return reach == XQHyphenReach::kPageWords && lower_after;
  // The language's words tell next: the two joined are a word (a small
  // letter before a capital makes none: "McDonald" is no "mcdonald"), or
  // each part is one where joined they are not ("floating" and "point").
  // A list knows a name's parts as words but not the name ("Olafson"),
  // and a part of one or two letters ("up", "be") as often starts a word
  // the list does not hold as it is a word: neither tells from the list.
  const bool small_before_capital = IsLower(before.back()) && !lower_after;
  // A small letter before a capital is never a word the list knows, and
  // makes a double name or no sign of a broken word whatever the parts are.
  if (small_before_capital) return false;
  const bool name = !IsLower(before.front()) && lower_after;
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
    if (b.size() >= 4 && (w.whole.count(b) || w.parts.count(b))) return false;
    return known() && !(b.size() >= 4 && isWord(b));
  }
  // Where the parts cannot both be words, a small letter after the hyphen
  // (for the reflow) or a word ending (for the export) says the layout broke
  // the word whether the list knows the two joined or not.
  if (!(mayBeWord(a) && mayBeWord(b))) {
    if (reach == XQHyphenReach::kPageWords) {
      if (lower_after) return true;
    } else if (IsWordEnding(b)) {
      return true;
    }
  }
  if (known()) return true;
  if (isWord(a) && isWord(b)) return false;
  if (reach == XQHyphenReach::kPageWords) return lower_after;
  if (IsWordEnding(b)) return true;
  return DictionaryBreaks(a, b);
}

}  // namespace kyv::Qestra
