#include "Qestra/xqd/xqhyphenwords.h"

#include <memory>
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

size_t Count(const XQHyphenWords& w) { return w.whole.size() + w.joined.size() + w.parts.size(); }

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

std::shared_ptr<XQHyphenWords> ReadPage(XQPage* page) {
  auto w = std::make_shared<XQHyphenWords>();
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
        if (!parts[k].empty() && !parts[k + 1].empty()) w.joined.insert(parts[k] + U"-" + parts[k + 1]);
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
                        XQHyphenReach reach) {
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
  if (reach == XQHyphenReach::kPageWords) return lower_after;
  if (joined) return false;
  // Both parts standing as words of the page ("floating" and "point") make
  // a compound, and so does a small letter before a capital (a double name).
  if (w.parts.count(a) && w.parts.count(b)) return false;
  if (IsLower(before.back()) && !lower_after) return false;
  if (IsWordEnding(b)) return true;
  return DictionaryBreaks(a, b);
}

}  // namespace kyv::Qestra
