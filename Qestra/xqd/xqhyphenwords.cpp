#include "Qestra/xqd/xqhyphenwords.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <unordered_map>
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

struct XQHyphenSpelling {
  // One letter of an affix's condition: a set of letters, or any but them.
  struct Letter {
    std::u32string set;
    bool except = false;
  };
  struct Affix {
    char32_t flag = 0;
    std::u32string strip, add;
    std::vector<Letter> condition;  // the root's last letters (a suffix) or first (a prefix)
  };
  std::vector<Affix> prefixes, suffixes;
  std::u32string crossing;            // the flags whose affixes combine with those of the other side
  std::u32string notAlone;            // a stem with one of these flags is no word by itself
  // A lower-cased stem (in UTF-8, most short enough to need no storage of
  // their own): its flags (those of one ASCII letter; an affix of another
  // takes no stem), and whether the list writes it small (a word of its
  // own) and not only as a name ("Dom", "Al").
  struct Stem {
    std::string flags;
    bool small = false;
  };
  std::unordered_map<std::string, Stem> stems;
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

// Bounds on a spelling list: its files, its rules, a word's letters.
constexpr size_t kMaxSpellingFile = size_t(16) << 20;
constexpr size_t kMaxAffixes = 20000;
constexpr size_t kMaxSpellingWord = 64;

// The UTF-8 text's characters, a byte that is no character's read as itself.
std::u32string Decoded(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t u = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = n != 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c >> 6) == 2;
      u = (u << 6) | (c & 0x3F);
    }
    out += ok ? u : char32_t(b);
    i += ok ? n : 1;
  }
  return out;
}

std::vector<std::u32string_view> Fields(std::u32string_view line) {
  std::vector<std::u32string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == U' ' || line[i] == U'\t')) ++i;
    const size_t from = i;
    while (i < line.size() && line[i] != U' ' && line[i] != U'\t') ++i;
    if (i > from) out.push_back(line.substr(from, i - from));
  }
  return out;
}

template <typename Visit>
void EachLine(std::u32string_view text, Visit visit) {
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find_first_of(U"\r\n", from);
    if (end == std::u32string_view::npos) end = text.size();
    visit(text.substr(from, end - from));
    from = end + 1;
  }
}

std::vector<XQHyphenSpelling::Letter> Condition(std::u32string_view c) {
  std::vector<XQHyphenSpelling::Letter> out;
  if (c == U".") return out;
  for (size_t i = 0; i < c.size(); ++i) {
    XQHyphenSpelling::Letter l;
    if (c[i] == U'[') {
      size_t j = i + 1;
      if (j < c.size() && c[j] == U'^') {
        l.except = true;
        ++j;
      }
      const size_t close = c.find(U']', j);
      if (close == std::u32string_view::npos) return {};
      l.set = Lowered(c.substr(j, close - j));
      i = close;
    } else if (c[i] == U'.') {
      l.except = true;  // any letter: none excepted
    } else {
      l.set.assign(1, Lowered(c[i]));
    }
    out.push_back(std::move(l));
  }
  return out;
}

// Whether the root's letters from `at` on fit the condition.
bool Fits(const std::vector<XQHyphenSpelling::Letter>& condition, std::u32string_view root, bool at_end) {
  if (root.size() < condition.size()) return false;
  const size_t at = at_end ? root.size() - condition.size() : 0;
  for (size_t k = 0; k < condition.size(); ++k) {
    const bool in = condition[k].set.find(root[at + k]) != std::u32string::npos;
    if (in == condition[k].except) return false;
  }
  return true;
}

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

bool HasFlag(const std::string& flags, char32_t flag) { return flag < 0x80 && flags.find(char(flag)) != std::string::npos; }

bool StemHas(const XQHyphenSpelling& s, std::u32string_view root, char32_t flag, char32_t also, bool small) {
  auto it = s.stems.find(Utf8(root));
  if (it == s.stems.end() || (small && !it->second.small)) return false;
  const std::string& f = it->second.flags;
  if (!flag) {
    for (char c : f) {
      if (s.notAlone.find(char32_t(c)) != std::u32string::npos) return false;
    }
    return true;
  }
  return HasFlag(f, flag) && (!also || HasFlag(f, also));
}

// Whether the word is a stem with one of the suffixes its flags allow
// (with `prefix_flag`, a stem that allows that prefix as well).
bool KnownWithSuffix(const XQHyphenSpelling& s, std::u32string_view word, char32_t prefix_flag, bool small) {
  std::u32string root;
  for (const XQHyphenSpelling::Affix& a : s.suffixes) {
    if (prefix_flag && s.crossing.find(a.flag) == std::u32string::npos) continue;
    if (word.size() <= a.add.size() || word.substr(word.size() - a.add.size()) != a.add) continue;
    root.assign(word.substr(0, word.size() - a.add.size()));
    root += a.strip;
    if (!Fits(a.condition, root, true)) continue;
    if (StemHas(s, root, prefix_flag ? prefix_flag : a.flag, prefix_flag ? a.flag : 0, small)) return true;
  }
  return false;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string out;
  char buf[65536];
  while (in && out.size() < kMaxSpellingFile) {
    in.read(buf, sizeof buf);
    out.append(buf, size_t(in.gcount()));
  }
  return out.size() < kMaxSpellingFile ? out : std::string();
}

std::shared_ptr<XQHyphenWords> ReadPage(XQPage* page) {
  auto w = std::make_shared<XQHyphenWords>();
  w->spelling = xqHyphenSpellingDefault();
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
        const std::u32string letters = xqHyphenLettersOf(u);
        line += letters.empty() ? std::u32string(U" ") : letters;
      }
      if (!xqHyphenWordsAddLine(*w, line, broken)) return w;
    }
  }
  return w;
}

}  // namespace

std::shared_ptr<const XQHyphenSpelling> xqHyphenSpellingRead(std::string_view affixes, std::string_view stems) {
  if (affixes.size() > kMaxSpellingFile || stems.size() > kMaxSpellingFile) return nullptr;
  auto s = std::make_shared<XQHyphenSpelling>();
  EachLine(Decoded(affixes), [&](std::u32string_view line) {
    const std::vector<std::u32string_view> f = Fields(line);
    if (f.size() == 2 && f[1].size() == 1 && (f[0] == U"ONLYINCOMPOUND" || f[0] == U"NEEDAFFIX")) {
      s->notAlone += f[1];
      return;
    }
    const bool prefix = !f.empty() && f[0] == U"PFX";
    if ((!prefix && (f.empty() || f[0] != U"SFX")) || f.size() < 4 || f[1].size() != 1) return;
    if (f.size() == 4 && (f[2] == U"Y" || f[2] == U"N")) {
      if (f[2] == U"Y") s->crossing += f[1];
      return;
    }
    if (f.size() < 5 || s->prefixes.size() + s->suffixes.size() >= kMaxAffixes) return;
    XQHyphenSpelling::Affix a;
    a.flag = f[1][0];
    if (f[2] != U"0") a.strip = Lowered(f[2]);
    std::u32string_view add = f[3].substr(0, f[3].find(U'/'));
    if (add != U"0") a.add = Lowered(add);
    a.condition = Condition(f[4]);
    (prefix ? s->prefixes : s->suffixes).push_back(std::move(a));
  });
  bool first = true;
  EachLine(Decoded(stems), [&](std::u32string_view line) {
    // The first line counts the stems.
    if (std::exchange(first, false) && !line.empty() && yzvIsDigit(int32_t(line[0]))) return;
    const size_t end = line.find_first_of(U" \t");
    line = line.substr(0, end);
    const size_t slash = line.find(U'/');
    const std::u32string_view word = line.substr(0, slash);
    if (word.empty() || word.size() > kMaxSpellingWord) return;
    XQHyphenSpelling::Stem& stem = s->stems[Utf8(Lowered(word))];
    if (slash != std::u32string_view::npos) {
      for (char32_t f : line.substr(slash + 1)) {
        if (f < 0x80 && !HasFlag(stem.flags, f)) stem.flags += char(f);
      }
    }
    if (!stem.small) stem.small = IsLower(word.front());
  });
  if (s->stems.empty()) return nullptr;
  return s;
}

const XQHyphenSpelling* xqHyphenSpellingDefault() {
  static const std::shared_ptr<const XQHyphenSpelling> held = [] {
    // The English lists a system's spelling checker installs.
    static const char* const kLists[] = {"/usr/share/hunspell/en_US", "/usr/share/hunspell/en_GB",
                                         "/usr/share/myspell/en_US", "/usr/share/myspell/dicts/en_US"};
    for (const char* base : kLists) {
      const std::string stems = FileText(std::string(base) + ".dic");
      if (stems.empty()) continue;
      if (auto s = xqHyphenSpellingRead(FileText(std::string(base) + ".aff"), stems)) return s;
    }
    return std::shared_ptr<const XQHyphenSpelling>();
  }();
  return held.get();
}

bool xqHyphenSpellingKnows(const XQHyphenSpelling& s, std::u32string_view word, bool small) {
  if (word.empty() || word.size() > kMaxSpellingWord) return false;
  if (StemHas(s, word, 0, 0, small) || KnownWithSuffix(s, word, 0, small)) return true;
  std::u32string root;
  for (const XQHyphenSpelling::Affix& a : s.prefixes) {
    if (word.size() <= a.add.size() || word.substr(0, a.add.size()) != a.add) continue;
    root = a.strip;
    root += word.substr(a.add.size());
    if (!Fits(a.condition, root, false)) continue;
    if (StemHas(s, root, a.flag, 0, small)) return true;
    if (s.crossing.find(a.flag) != std::u32string::npos && KnownWithSuffix(s, root, a.flag, small)) return true;
  }
  return false;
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
  std::vector<std::u32string> parts;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == U' ' || line[i] == U'-') {
      ++i;
      continue;
    }
    // A token: letters and the hyphens within and after them.
    const size_t from = i;
    parts.assign(1, std::u32string());
    for (; i < line.size() && line[i] != U' '; ++i) {
      if (line[i] == U'-') {
        parts.emplace_back();
      } else {
        parts.back() += line[i];
      }
    }
    const bool first_broken = broken_start && from == 0;
    const bool last_broken = broken_end && i >= last;
    if (parts.size() == 1) {
      w.whole.insert(parts[0]);
    } else {
      for (size_t k = 0; k + 1 < parts.size(); ++k) {
        if (parts[k].empty() || parts[k + 1].empty()) continue;
        w.joined.insert(parts[k] + U"-" + parts[k + 1]);
        w.heads.insert(parts[k]);
      }
    }
    // The parts a line end broke are no words of their own.
    size_t end = parts.size();
    while (end > 0 && parts[end - 1].empty()) --end;
    for (size_t k = first_broken ? 1 : 0; k < end; ++k) {
      if (last_broken && k + 1 == end) break;
      if (!parts[k].empty()) w.parts.insert(parts[k]);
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
  if (JoinsParts(behind) || (ahead < 0x10000 && yzvIsDigit(int32_t(ahead)))) return false;
  if (joined) return reach == XQHyphenReach::kPageWords && lower_after;
  // The language's words tell next: the two joined are a word (a small
  // letter before a capital makes none: "McDonald" is no "mcdonald"), or
  // each part is one where joined they are not ("floating" and "point").
  // A list knows a name's parts as words but not the name ("Olafson"),
  // and a part of one or two letters ("up", "be") as often starts a word
  // the list does not hold as it is a word: neither tells from the list.
  const bool small_before_capital = IsLower(before.back()) && !lower_after;
  const bool name = !IsLower(before.front()) && lower_after;
  const XQHyphenSpelling* s = w.spelling;
  auto isWord = [&](const std::u32string& part) {
    return w.parts.count(part) != 0 || (s && !name && part.size() >= 3 && xqHyphenSpellingKnows(*s, part, true));
  };
  const bool known = s && !small_before_capital && xqHyphenSpellingKnows(*s, a + b, false);
  // The page joining the first part to other words with a hyphen
  // ("non-differential", "access-nsieve") writes its compounds so, where
  // the two make no word, or the rest is a word of some length of its own
  // ("non-hierarchical"; not "free-dom").
  if (a.size() >= 3 && w.heads.count(a) && (!known || (b.size() >= 4 && (w.whole.count(b) || isWord(b))))) {
    return false;
  }
  if (known) return true;
  if (isWord(a) && isWord(b)) return false;
  if (reach == XQHyphenReach::kPageWords) return lower_after;
  // A small letter before a capital makes a double name.
  if (small_before_capital) return false;
  if (IsWordEnding(b)) return true;
  return DictionaryBreaks(a, b);
}

}  // namespace kyv::Qestra
