#include "Qestra/xqd/xqtlshape.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Qestra/global/CharClass.h"
#include <vector>

#include "PDF/Font/CMap.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFFu;
// A punctuation sign drawn by a code the font's text map leaves out: its
// text is the encoding's guess, and between two letters it is a mark.
constexpr uint32_t kGuessedSign = 0xFFFFFFFEu;
// Bounds on the walk that learns a font's forms: a page of text many times over.
constexpr int kMaxLearnLines = 20000;
constexpr int64_t kMaxLearnChars = 2000000;

}  // namespace

// The forms a font's codes were seen drawing, and the code for a letter's form.
struct XQJoinForms {
  std::unordered_map<uint32_t, int8_t> formOfCode;  // -1: seen in two forms
  std::unordered_map<uint32_t, uint32_t> letterOfCode;
  std::map<std::pair<uint32_t, int8_t>, uint32_t> codeOfForm;
  // Whether the page draws lam and alef by one code of the font.
  bool lamAlef = false;
  // That code for each alef and form (final or not), the first seen.
  std::map<std::pair<uint32_t, bool>, uint32_t> lamAlefCode;
};

char xqArabicJoiningType(uint32_t u) {
  if (u == 0x200D || u == 0x0640 || u == 0x07FA) return 'C';
  if ((u >= 0x064B && u <= 0x065F) || u == 0x0670 || (u >= 0x06D6 && u <= 0x06DC) || (u >= 0x06DF && u <= 0x06E4) ||
      u == 0x06E7 || u == 0x06E8 || (u >= 0x06EA && u <= 0x06ED) || (u >= 0x0610 && u <= 0x061A))
    return 'T';
  if (u < 0x0620 || u > 0x06FF) return 'U';
  switch (u) {
    case 0x0621: case 0x0674: case 0x06D4: case 0x06DD: case 0x06DE:
      return 'U';
    case 0x0622: case 0x0623: case 0x0624: case 0x0625: case 0x0627: case 0x0629: case 0x062F: case 0x0630:
    case 0x0631: case 0x0632: case 0x0648: case 0x0671: case 0x0672: case 0x0673: case 0x0675: case 0x0676:
    case 0x0677: case 0x06C0: case 0x06CD: case 0x06CF: case 0x06D2: case 0x06D3: case 0x06D5: case 0x06EE:
    case 0x06EF:
      return 'R';
    default:
      break;
  }
  if ((u >= 0x0688 && u <= 0x0699) || (u >= 0x06C3 && u <= 0x06CB)) return 'R';
  if ((u >= 0x0620 && u <= 0x064A) || (u >= 0x066E && u <= 0x06D3) || (u >= 0x06FA && u <= 0x06FC) || u == 0x06FF)
    return 'D';
  return 'U';
}

bool xqTextHasArabicJoining(const char16_t* text, size_t count) {
  for (size_t k = 0; text && k < count; ++k) {
    const char t = xqArabicJoiningType(text[k]);
    if (t == 'D' || t == 'R') return true;
  }
  return false;
}

namespace {

// The joining type of the nearest neighbour that is not a mark, stepping by
// `step` from k; 'U' past the run's ends, '?' for a value not known.
char NeighbourType(const uint32_t* values, size_t count, size_t k, int step) {
  for (ptrdiff_t i = ptrdiff_t(k) + step; i >= 0 && size_t(i) < count; i += step) {
    if (values[i] == kUnknown) return '?';
    const char t = xqArabicJoiningType(values[i]);
    if (t != 'T') return t;
  }
  return 'U';
}

// -1 where a neighbour that decides the form is not known.
int FormAt(const uint32_t* values, size_t count, size_t k) {
  const char own = xqArabicJoiningType(values[k]);
  if (own != 'D' && own != 'R') return kXQJoinIsolated;
  const char before = NeighbourType(values, count, k, -1);
  const char after = own == 'D' ? NeighbourType(values, count, k, 1) : 'U';
  if (before == '?' || after == '?') return -1;
  const bool joins_before = before == 'D' || before == 'C';
  const bool joins_after = own == 'D' && (after == 'D' || after == 'R' || after == 'C');
  if (joins_before) return joins_after ? kXQJoinMedial : kXQJoinFinal;
  return joins_after ? kXQJoinInitial : kXQJoinIsolated;
}

const XQChar* OnlyGlyph(const XQTextVisual* c) {
  if (!c || !c->string || c->string->length != 1 || xqTLIsControlChar(c)) return nullptr;
  return &c->string->chars[0];
}

// The single letter the code maps to, or kUnknown.
uint32_t LetterOfCode(PDF::YzvFont* font, uint32_t code) {
  if (!font || font->isEditControl) return kUnknown;
  UInt32 out[4] = {};
  return font->MapToUnicode(code, out, 4) == 1 ? uint32_t(out[0]) : kUnknown;
}

// The letter's presentation form (Arabic Presentation Forms-B), or 0: the
// isolated, final, initial and medial forms of a letter stand in that order.
uint32_t PresentationForm(uint32_t letter, XQJoinForm form) {
  static constexpr uint16_t kFirst[] = {
      0xFE80, 0xFE81, 0xFE83, 0xFE85, 0xFE87, 0xFE89, 0xFE8D, 0xFE8F, 0xFE93, 0xFE95, 0xFE99, 0xFE9D, 0xFEA1,
      0xFEA5, 0xFEA9, 0xFEAB, 0xFEAD, 0xFEAF, 0xFEB1, 0xFEB5, 0xFEB9, 0xFEBD, 0xFEC1, 0xFEC5, 0xFEC9, 0xFECD};
  static constexpr uint16_t kLater[] = {0xFED1, 0xFED5, 0xFED9, 0xFEDD, 0xFEE1, 0xFEE5, 0xFEE9, 0xFEED, 0xFEEF, 0xFEF1};
  uint32_t first = 0;
  if (letter >= 0x0621 && letter <= 0x063A) {
    first = kFirst[letter - 0x0621];
  } else if (letter >= 0x0641 && letter <= 0x064A) {
    first = kLater[letter - 0x0641];
  } else {
    return 0;
  }
  const int forms = letter == 0x0621 ? 1 : letter == 0x0649 ? 2 : xqArabicJoiningType(letter) == 'D' ? 4 : 2;
  return int(form) < forms ? first + uint32_t(form) : 0;
}

bool IsPresentationFormOf(uint32_t value, uint32_t letter) { return xqIsArabicPresentationFormOf(value, letter); }

// The letter a presentation form (U+FE80 to U+FEF4) draws, or the value
// itself: a neighbour drawn by its form that reads as such still joins as
// its letter.
uint32_t LetterOfForm(uint32_t value) {
  static const auto kLetters = [] {
    std::array<uint16_t, 0xFEF5 - 0xFE80> letters{};
    for (uint32_t letter = 0x0621; letter <= 0x064A; ++letter) {
      for (int f = 0; f < 4; ++f) {
        const uint32_t p = PresentationForm(letter, XQJoinForm(f));
        if (p >= 0xFE80 && p < 0xFEF5) letters[p - 0xFE80] = uint16_t(letter);
      }
    }
    return letters;
  }();
  if (value < 0xFE80 || value >= 0xFEF5) return value;
  return kLetters[value - 0xFE80] ? kLetters[value - 0xFE80] : value;
}

// A sign (not a letter, digit or space) that stands glued between two
// Arabic letters: what a producer stretched a word with, drawn by a code
// the font's text map does not give (read through its encoding instead).
// Punctuation that real text sets between letters with no space ("ص.ب",
// a slash between words) is never taken for one: dropping it would lose
// text.
// Punctuation the font's text map does not give (office producers draw
// the stretching mark by such a code, which the encoding names an
// apostrophe) reads as kGuessedSign and is one.
constexpr char kPunctuation[] = ".,/:;!?-'\"%&+=_";

bool IsPunctuation(uint32_t v) { return v > 32 && v < 0x80 && std::memchr(kPunctuation, int(v), sizeof kPunctuation - 1); }

bool IsGluedSign(uint32_t v) {
  if (v == kGuessedSign) return true;
  return v > 32 && v < 0x80 && !(v >= '0' && v <= '9') && !(v >= 'A' && v <= 'Z') && !(v >= 'a' && v <= 'z') &&
         !IsPunctuation(v);
}

// The text maps (ToUnicode) of the fonts asked, each read once.
struct TextMaps {
  std::unordered_map<const PDF::YzvFont*, std::shared_ptr<const PDF::CMap>> read;

  // Whether the font has a text map that leaves the code out.
  bool LeavesOut(PDF::YzvFont* font, uint32_t code) {
    auto [it, fresh] = read.emplace(font, nullptr);
    if (fresh) {
      try {
        it->second = PDF::CMap::FromObj(xqDictFind(font->GetFontDict(), "ToUnicode"));
      } catch (...) {
        it->second.reset();  // a damaged map gives no verdict
      }
    }
    UInt32 out[4];
    return it->second && it->second->MapToUnicode(code, out, 4) == 0;
  }

  // The character's value, kGuessedSign for punctuation its font's text
  // map leaves out.
  uint32_t ValueOf(const XQTextVisual* c, uint32_t value) {
    if (!c || !c->font || c->font->isEditControl || (c->flags & kXQTextUnicode)) return value;
    // A glyph read as a control character or as no character has no text
    // of its own: a code its font gives no value (a stretching mark drawn
    // by code 4).
    if (((value > 0 && value < 32 && value != 9 && value != 10 && value != 13) || value == kXQUndefinedChar) &&
        OnlyGlyph(c)) {
      return kGuessedSign;
    }
    if (!IsPunctuation(value)) return value;
    const XQChar* g = c->string && c->string->length == 1 ? &c->string->chars[0] : nullptr;
    return g && LeavesOut(c->font, g->code) ? kGuessedSign : value;
  }
};

bool IsAlef(uint32_t v) { return v == 0x0622 || v == 0x0623 || v == 0x0625 || v == 0x0627; }

// Whether a glyph of the character is one code for lam and an alef.
bool DrawsLamAlef(const XQTextVisual* c, PDF::YzvFont* font) {
  if (!c || !c->string || c->font != font || !font || font->isEditControl || (c->flags & kXQTextUnicode)) return false;
  for (int32_t e = 0; e < c->string->length && e < 4; ++e) {
    UInt32 out[4] = {};
    if (font->MapToUnicode(c->string->chars[e].code, out, 4) == 2 && out[0] == 0x0644 && IsAlef(out[1])) return true;
  }
  return false;
}

// The alefs of the lam-alef ligatures U+FEF5 to U+FEFC, two forms each
// (isolated, final).
constexpr uint32_t kLigatureAlefs[4] = {0x0622, 0x0623, 0x0625, 0x0627};

uint32_t LamAlefForm(uint32_t alef, bool final) {
  for (uint32_t k = 0; k < 4; ++k) {
    if (kLigatureAlefs[k] == alef) return 0xFEF5 + 2 * k + (final ? 1 : 0);
  }
  return 0;
}

// The alef of the lam-alef ligature the character draws as one glyph (its
// code read as the ligature's presentation form or as the two letters, or
// its text the two letters), or 0.
uint32_t LamAlefOf(const XQTextVisual* c) {
  const XQChar* g = OnlyGlyph(c);
  if (!g || !c->font || c->font->isEditControl || (c->flags & kXQTextUnicode)) return 0;
  if (const XQActualText* a = c->actualText) {
    if (a->glyphs == 1 && a->length == 2 && a->text[0] == 0x0644 && IsAlef(a->text[1])) return a->text[1];
  }
  UInt32 out[4] = {};
  const UInt32 n = c->font->MapToUnicode(g->code, out, 4);
  if (n == 1 && out[0] >= 0xFEF5 && out[0] <= 0xFEFC) return kLigatureAlefs[(out[0] - 0xFEF5) / 2];
  if (n == 2 && out[0] == 0x0644 && IsAlef(out[1])) return out[1];
  return 0;
}

// The font's code for lam and the alef as one glyph in the form: its
// presentation form, else the code the page draws the two by in that form;
// -1 for none.
int32_t LamAlefCode(PDF::YzvFont* font, const XQJoinForms* forms, uint32_t alef, bool final) {
  if (!font || font->isEditControl) return -1;
  const uint32_t form = LamAlefForm(alef, final);
  const int32_t code = form ? xqFontCodeForUnicode(font, form) : -1;
  if (code >= 0 && code <= 0xFFFF) return code;
  if (forms) {
    if (auto it = forms->lamAlefCode.find({alef, final}); it != forms->lamAlefCode.end() && it->second <= 0xFFFF)
      return int32_t(it->second);
  }
  return -1;
}

// The form the character's lam-alef glyph is drawn in: 1 final, 0
// isolated, -1 not known.
int LamAlefDrawnFinal(const XQTextVisual* c, const XQJoinForms* forms, uint32_t alef) {
  const XQChar* g = OnlyGlyph(c);
  if (!g || !c->font) return -1;
  UInt32 out[4] = {};
  if (c->font->MapToUnicode(g->code, out, 4) == 1 && out[0] >= 0xFEF5 && out[0] <= 0xFEFC) return (out[0] - 0xFEF5) % 2;
  for (const bool final : {false, true}) {
    if (LamAlefCode(c->font, forms, alef, final) == int32_t(g->code)) return final ? 1 : 0;
  }
  return -1;
}

bool IsJoiningLetter(uint32_t v) {
  const char t = v == kUnknown ? 'U' : xqArabicJoiningType(v);
  return t == 'D' || t == 'R';
}

// Signs glued between two letters read as the stretching mark they draw
// (U+0640, which the letters either side join).
void MarkGluedSigns(std::vector<uint32_t>& values) {
  for (size_t k = 1; k + 1 < values.size(); ++k) {
    if (values[k] == kUnknown || !IsGluedSign(values[k])) continue;
    size_t end = k;
    while (end + 1 < values.size() && values[end + 1] != kUnknown && IsGluedSign(values[end + 1])) ++end;
    if (end + 1 < values.size() && IsJoiningLetter(values[k - 1]) && IsJoiningLetter(values[end + 1])) {
      for (size_t j = k; j <= end; ++j) values[j] = 0x0640;
    }
    k = end;
  }
}

// The fonts a letter wanted a joined form of that they have no code for,
// each named once, until the command that set the letters takes them.
thread_local std::vector<std::string> t_unjoined;

void NoteUnjoined(PDF::YzvFont* font) {
  const std::string shown = xqFontShownName(font);
  const std::string named = !shown.empty() ? shown : "(unnamed)";
  if (t_unjoined.size() < 64 && std::find(t_unjoined.begin(), t_unjoined.end(), named) == t_unjoined.end())
    t_unjoined.push_back(named);
}

// The nearest letter after k (marks passed over) where it is an alef, or 0.
uint32_t AlefAfter(const uint32_t* values, size_t count, size_t k) {
  for (size_t i = k + 1; i < count; ++i) {
    if (values[i] == kUnknown || xqArabicJoiningType(values[i]) != 'T')
      return values[i] != kUnknown && IsAlef(values[i]) ? values[i] : 0;
  }
  return 0;
}

XQJoinForms* FormsOf(const PDF::YzvFont* font) {
  return font ? static_cast<XQJoinForms*>(font->joinForms.get()) : nullptr;
}

// The lam-alef glyph of a lam and an alef stands, for the letters around
// it, as the alef it ends in: joined on by the letter before it, joining
// none after it.
constexpr uint32_t kLamAlefJoins = 0x0627;

// Gives the character the code of the two letters' glyph. The map a saved
// font's text is read by gives that glyph as the two letters.
bool SetLamAlefCode(XQPage* page, XQTextVisual* c, int32_t code) {
  XQChar* g = c->string && c->string->length == 1 ? &c->string->chars[0] : nullptr;
  if (!g || code < 0 || code > 0xFFFF) return false;
  g->ch = g->code = uint16_t(code);
  g->attributes = 0;
  c->header.bbox = XQRect{};
  XQMatrix m = xqMatrixFromArray(c->matrix);
  xqTextLayout(c, m);
  xqPageMarkModified(page, &c->header);
  return true;
}

// Whether two characters are drawn alike but for their glyphs.
bool DrawnAlike(const XQTextVisual* a, const XQTextVisual* b) {
  return a->font == b->font && a->size == b->size && a->fontSize == b->fontSize && a->hScale == b->hScale &&
         a->render == b->render && a->rise == b->rise && a->decoration == b->decoration && a->props == b->props &&
         !a->header.hidden && !b->header.hidden && !a->actualText && !b->actualText &&
         !(a->flags & kXQTextUnicode) && !(b->flags & kXQTextUnicode) &&
         std::memcmp(a->matrix, b->matrix, 4 * sizeof(float)) == 0;
}

// Whether the character is an Arabic vowel sign drawn by a glyph of no
// advance, which stands over the letter beside it.
bool IsVowelSign(const XQTextVisual* c) {
  const XQChar* g = OnlyGlyph(c);
  if (!g || !c->font || c->font->isEditControl) return false;
  const uint32_t v = xqTLCharCode(c);
  return v >= 0x0610 && xqArabicJoiningType(v) == 'T' && xqFontAdvance(c->font, int32_t(g->code), nullptr) == 0;
}

// Lam, the vowel signs over it and an alef drawn as the ligature's glyph
// and the signs: the two glyphs (or more) read together as the letters in
// their order, in an ActualText the commit writes around them. `glyphs`
// stand as shown, the ligature's last; `text` reads as written.
const XQActualText* LamAlefText(XQPage* page, const std::vector<uint32_t>& codes, const std::u16string& text) {
  yzvChain* pool = page ? xqPageGetObjectChain(page) : nullptr;
  if (!pool || codes.empty() || text.empty()) return nullptr;
  auto* actual = static_cast<XQActualText*>(xqChainAlloc(pool, sizeof(XQActualText), __FILE__, __LINE__));
  const auto* units = static_cast<const char16_t*>(xqChainCopy(pool, text.data(), text.size() * sizeof(char16_t)));
  const auto* kept = static_cast<const uint32_t*>(xqChainCopy(pool, codes.data(), codes.size() * sizeof(uint32_t)));
  if (!actual || !units || !kept) {
    yzvErrorClear();
    return nullptr;
  }
  actual->text = units;
  actual->length = int32_t(text.size());
  actual->codes = kept;
  actual->glyphs = int32_t(codes.size());
  return actual;
}

// After the ligature's glyph changed from `was` to its other form: the
// ActualText it reads by with its signs, if any, names the new glyph, so
// that the commit still writes it around them.
void RenameLamAlefText(XQPage* page, XQTextVisual* const* chars, size_t count, size_t k, uint32_t was) {
  const XQActualText* a = chars[k]->actualText;
  if (!a || a->glyphs < 2 || a->glyphs > 8) return;
  std::vector<uint32_t> codes(a->codes, a->codes + a->glyphs);
  bool renamed = false;
  for (uint32_t& code : codes) {
    if (code == was && !renamed) {
      code = chars[k]->string->chars[0].code;
      renamed = true;
    }
  }
  const XQActualText* now = renamed ? LamAlefText(page, codes, std::u16string(a->text, a->text + a->length)) : nullptr;
  if (!now) return;
  // Its signs stand next to it, on one side or the other as the run reads.
  const size_t from = k >= 8 ? k - 8 : 0;
  for (size_t m = from; m < count && m <= k + 8; ++m) {
    if (chars[m] && chars[m]->actualText == a) chars[m]->actualText = now;
  }
}

}  // namespace

bool xqLamAlefSignsText(const XQTextVisual* c, std::u16string* text) {
  const XQActualText* a = c ? c->actualText : nullptr;
  if (!a || a->glyphs < 2 || a->length != a->glyphs + 1 || a->text[0] != 0x0644 || !IsAlef(a->text[a->length - 1]))
    return false;
  if (!c->string || c->string->length != 1) return false;
  for (int32_t k = 1; k + 1 < a->length; ++k) {
    if (a->text[k] < 0x0610 || xqArabicJoiningType(a->text[k]) != 'T') return false;
  }
  // The ligature's glyph stands last as shown, after its signs; a glyph
  // the text does not name is none of them.
  const uint32_t code = c->string->chars[0].code;
  const bool ligature = code == a->codes[a->glyphs - 1];
  if (!ligature && std::find(a->codes, a->codes + a->glyphs - 1, code) == a->codes + a->glyphs - 1) return false;
  if (text) *text = ligature ? std::u16string(a->text, a->text + a->length) : std::u16string();
  return true;
}

bool xqIsArabicPresentationFormOf(uint32_t value, uint32_t letter) { return xqArabicPresentationFormIndex(value, letter) >= 0; }

int xqArabicPresentationFormIndex(uint32_t value, uint32_t letter) {
  if (value < 0xFE80 || value > 0xFEFC) return -1;
  for (int f = 0; f < 4; ++f) {
    const uint32_t p = PresentationForm(letter, XQJoinForm(f));
    if (p && p == value) return f;
  }
  return -1;
}

XQJoinForm xqArabicFormAt(const uint32_t* values, size_t count, size_t k) {
  if (!values || k >= count) return kXQJoinIsolated;
  const int form = FormAt(values, count, k);
  return form < 0 ? kXQJoinIsolated : XQJoinForm(form);
}

void xqTLLearnJoinForms(XQTextLine* line, PDF::YzvFont* font) {
  if (!line || !font || font->isEditControl || font->joinForms) return;
  auto forms = std::make_shared<XQJoinForms>();
  XQTextLine* head = line;
  for (int walked = 0; head->prev && walked < kMaxLearnLines; ++walked) head = head->prev;
  std::vector<uint32_t> values;
  std::vector<const XQChar*> glyphs;
  std::vector<uint32_t> lam_alef;  // the alef of a glyph drawing lam and alef
  TextMaps maps;
  int64_t read = 0;
  int walked = 0;
  for (XQTextLine* l = head; l && walked < kMaxLearnLines && read < kMaxLearnChars; l = l->next, ++walked) {
    // Shown left to right: an Arabic run reads from its right, so the
    // letter before one in reading order stands to its right.
    values.clear();
    glyphs.clear();
    lam_alef.clear();
    bool any = false;
    for (int i = l->count - 1; i >= 0; --i) {
      const XQTextVisual* c = l->chars[i];
      const XQChar* g = OnlyGlyph(c);
      uint32_t v = xqTLIsControlChar(c) ? uint32_t(' ') : kUnknown;
      // A letter drawn by a code that reads otherwise (a presentation form
      // whose span gives the letter) joins its neighbours as that letter,
      // and its code is not learned: the page tells nothing of its form.
      const bool spanned = g && c->font == font && !(c->flags & kXQTextUnicode) && g->attributes;
      if (spanned) {
        v = g->attributes;
      } else if (g && c->font == font && !(c->flags & kXQTextUnicode)) {
        v = LetterOfCode(font, g->code);
      } else if (g && c->font && !c->font->isEditControl) {
        v = xqTLCharCode(c);
      }
      // Lam and alef drawn by one glyph stand, for the letters around, as
      // the alef; the glyph's own form is noted apart.
      const uint32_t pair = g && c->font == font ? LamAlefOf(c) : 0;
      if (pair) v = kLamAlefJoins;
      lam_alef.push_back(pair);
      values.push_back(v == kUnknown ? v : maps.ValueOf(c, v));
      if (v == kUnknown && !forms->lamAlef) forms->lamAlef = DrawsLamAlef(c, font);
      if (pair) forms->lamAlef = true;
      glyphs.push_back(g && c->font == font && !(c->flags & kXQTextUnicode) && !spanned ? g : nullptr);
      any = any || (v != kUnknown && (xqArabicJoiningType(v) == 'D' || xqArabicJoiningType(v) == 'R'));
    }
    read += l->count;
    if (!any) continue;
    MarkGluedSigns(values);
    for (size_t k = 0; k < values.size(); ++k) {
      if (!glyphs[k] || values[k] == kUnknown) continue;
      const char t = xqArabicJoiningType(values[k]);
      if (t != 'D' && t != 'R') continue;
      const int form = FormAt(values.data(), values.size(), k);
      if (form < 0) continue;
      const uint32_t code = glyphs[k]->code;
      if (lam_alef[k]) {
        forms->lamAlefCode.emplace(std::make_pair(lam_alef[k], form == kXQJoinFinal), code);
        continue;
      }
      auto [it, fresh] = forms->formOfCode.emplace(code, int8_t(form));
      if (!fresh && it->second != form) it->second = -1;
      forms->letterOfCode[code] = values[k];
    }
  }
  for (const auto& [code, form] : forms->formOfCode) {
    if (form < 0) continue;
    const auto key = std::make_pair(forms->letterOfCode[code], form);
    auto [it, fresh] = forms->codeOfForm.emplace(key, code);
    if (!fresh) it->second = std::min(it->second, code);
  }
  font->joinForms = std::move(forms);
}

bool xqFontKnowsJoinForms(const PDF::YzvFont* font) {
  const XQJoinForms* forms = FormsOf(font);
  return forms && !forms->codeOfForm.empty();
}

bool xqFontDrawsFormsApart(const PDF::YzvFont* font) {
  const XQJoinForms* forms = FormsOf(font);
  if (!forms) return false;
  // Keys run by letter: two codes for one letter are two of its forms.
  uint32_t letter = 0, code = 0;
  bool first = true;
  for (const auto& [key, c] : forms->codeOfForm) {
    if (!first && key.first == letter && c != code) return true;
    first = false;
    letter = key.first;
    code = c;
  }
  return false;
}

int32_t xqFontJoinFormCode(const PDF::YzvFont* font, uint32_t letter, XQJoinForm form) {
  const XQJoinForms* forms = FormsOf(font);
  if (!forms) return -1;
  auto it = forms->codeOfForm.find({letter, int8_t(form)});
  if (it != forms->codeOfForm.end()) return int32_t(it->second);
  // A letter joining only the one before it has no initial or medial form.
  if (xqArabicJoiningType(letter) == 'R' && (form == kXQJoinInitial || form == kXQJoinMedial)) {
    it = forms->codeOfForm.find({letter, int8_t(form == kXQJoinMedial ? kXQJoinFinal : kXQJoinIsolated)});
    if (it != forms->codeOfForm.end()) return int32_t(it->second);
  }
  return -1;
}

void xqTLLearnParaJoinForms(XQTextLine* first, XQTextLine* last) {
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLearnLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (c->font && !c->font->isEditControl && !c->font->joinForms && IsJoiningLetter(xqTLCharCode(c)))
        xqTLLearnJoinForms(l, c->font);
    }
    if (l == last) break;
  }
}

int xqTLJoinArabicRun(XQPage* page, XQTextVisual* const* chars, size_t count) {
  if (!page || !chars || count == 0) return 0;
  std::vector<uint32_t> values(count);
  TextMaps maps;
  bool any = false;
  std::vector<uint32_t> lam_alef(count, 0);  // the alef of a lam-alef glyph
  for (size_t k = 0; k < count; ++k) {
    const XQTextVisual* c = chars[k];
    lam_alef[k] = c && !xqTLIsControlChar(c) ? LamAlefOf(c) : 0;
    values[k] = !c || xqTLIsControlChar(c) ? uint32_t(' ')
                : lam_alef[k]              ? kLamAlefJoins
                                           : LetterOfForm(maps.ValueOf(c, xqTLCharCode(c)));
    const char t = xqArabicJoiningType(values[k]);
    any = any || t == 'D' || t == 'R';
  }
  if (!any) return 0;
  // A non-joiner or joiner typed between two letters, which the line does
  // not hold, stands between them again for their forms: `at` gives each
  // character's place among the values with them.
  std::vector<size_t> at;
  for (size_t k = 0; k < count && at.empty(); ++k) {
    if (chars[k] && (chars[k]->flags & (kXQTextUnjoinedBefore | kXQTextJoinedBefore))) at.resize(count);
  }
  if (!at.empty()) {
    std::vector<uint32_t> with;
    with.reserve(count + count / 2);
    for (size_t k = 0; k < count; ++k) {
      const int32_t flags = chars[k] ? chars[k]->flags : 0;
      if (flags & kXQTextUnjoinedBefore) with.push_back(0x200C);
      if (flags & kXQTextJoinedBefore) with.push_back(0x200D);
      at[k] = with.size();
      with.push_back(values[k]);
    }
    values.swap(with);
  }
  const size_t n = values.size();
  auto place = [&at](size_t k) { return at.empty() ? k : at[k]; };
  MarkGluedSigns(values);
  int changed = 0;
  for (size_t k = 0; k < count; ++k) {
    XQTextVisual* c = chars[k];
    if (lam_alef[k]) {
      // The two letters' glyph in its form: final where the letter before
      // joins on.
      const int known = FormAt(values.data(), n, place(k));
      if (known < 0) continue;
      const int32_t code = LamAlefCode(c->font, FormsOf(c->font), lam_alef[k], known == kXQJoinFinal);
      const uint32_t was = c->string->chars[0].code;
      if (code < 0 && LamAlefDrawnFinal(c, FormsOf(c->font), lam_alef[k]) == (known == kXQJoinFinal ? 0 : 1)) {
        // The font (a saved subset) has no glyph for the two in the form
        // the letters around now call for: the glyph keeps its old form,
        // which is said as other letters left unjoined are.
        NoteUnjoined(c->font);
      }
      if (code >= 0 && uint32_t(code) != was && SetLamAlefCode(page, c, code)) {
        RenameLamAlefText(page, chars, count, k, was);
        ++changed;
      }
      continue;
    }
    const uint32_t letter = values[place(k)];
    const char t = letter == kUnknown ? 'U' : xqArabicJoiningType(letter);
    if (!c || (t != 'D' && t != 'R') || (c->flags & kXQTextUnicode) || !c->font || c->font->isEditControl) continue;
    XQChar* g = c->string && c->string->length == 1 ? &c->string->chars[0] : nullptr;
    if (!g) continue;
    // Only a letter drawn by a plain code of its own, or by a form set here
    // (a presentation form read as the plain letter), is changed.
    const uint32_t drawn = LetterOfCode(c->font, g->code);
    if (!(g->attributes == 0 && drawn == letter) && !(g->attributes == letter && IsPresentationFormOf(drawn, letter)))
      continue;
    const int known = FormAt(values.data(), n, place(k));
    if (known < 0) continue;
    const XQJoinForm form = XQJoinForm(known);
    static const XQJoinForms kNone;
    const XQJoinForms* forms = FormsOf(c->font);
    if (!forms) forms = &kNone;
    // A code the page shows in more than one form is left as it is.
    if (g->attributes == 0) {
      if (auto seen = forms->formOfCode.find(g->code); seen != forms->formOfCode.end() && seen->second < 0) continue;
    }
    int32_t code = xqFontJoinFormCode(c->font, letter, form);
    uint32_t own = 0;
    if (code < 0 && form == kXQJoinIsolated) code = xqFontCodeForUnicode(c->font, letter);
    if (code < 0) {
      // The font's glyph for the letter's presentation form, read as the
      // plain letter: found, and extracted through the content's own text.
      const uint32_t shape = PresentationForm(letter, form);
      code = shape ? xqFontCodeForUnicode(c->font, shape) : -1;
      own = letter;
    }
    if (code < 0 && form != kXQJoinIsolated) {
      // Said where the font showed no joined letter at all, or the letter
      // is known to stand in another form: a code the page showed in no
      // form read may well be the right one.
      const auto seen = forms->formOfCode.find(g->code);
      if (forms->formOfCode.empty() || g->attributes != 0 ||
          (seen != forms->formOfCode.end() && seen->second != int8_t(form)))
        NoteUnjoined(c->font);
    }
    if (code < 0 || code > 0xFFFF || (uint32_t(code) == g->code && g->attributes == own)) continue;
    if (const uint32_t alef = letter == 0x0644 ? AlefAfter(values.data(), n, place(k)) : 0;
        alef && LamAlefCode(c->font, forms, alef, form == kXQJoinFinal || form == kXQJoinMedial) < 0) {
      // Lam set before alef is drawn with it as one glyph: a font with none
      // for the two in the form (no code the page draws them by, no
      // presentation form) draws them apart, which is said as other
      // letters left unjoined are.
      NoteUnjoined(c->font);
    }
    g->ch = g->code = uint16_t(code);
    g->attributes = own;
    c->header.bbox = XQRect{};
    XQMatrix m = xqMatrixFromArray(c->matrix);
    xqTextLayout(c, m);
    xqPageMarkModified(page, &c->header);
    ++changed;
  }
  return changed;
}

int xqTLJoinLamAlef(XQTextLine* line) {
  if (!line || line->count < 2) return 0;
  // Shown left to right, lam reads before the alef at its left; vowel
  // signs over the lam stand between them.
  constexpr int kMostSigns = 3;
  std::vector<std::pair<int, int>> pairs;  // the alef's index and the lam's
  for (int i = line->count - 2; i >= 0; --i) {
    XQTextVisual* alef = line->chars[i];
    int j = i + 1;
    while (j < line->count && j - i <= kMostSigns && IsVowelSign(line->chars[j])) ++j;
    if (j >= line->count) continue;
    XQTextVisual* lam = line->chars[j];
    if (!OnlyGlyph(alef) || !OnlyGlyph(lam) || !lam->font || lam->font->isEditControl || !DrawnAlike(alef, lam))
      continue;
    if (xqTLCharCode(lam) != 0x0644 || !IsAlef(xqTLCharCode(alef))) continue;
    bool signs_alike = true;
    for (int m = i + 1; m < j && signs_alike; ++m) signs_alike = DrawnAlike(line->chars[m], lam);
    if (!signs_alike) continue;
    if (LamAlefCode(lam->font, FormsOf(lam->font), xqTLCharCode(alef), false) < 0) continue;
    pairs.emplace_back(i, j);
    --i;  // an alef is one pair's
  }
  if (pairs.empty()) return 0;
  // One step with the edit whose reflow joins them; a failure fails that
  // reflow, whose edit puts the line back.
  XQUndoEdit edit(xqPageGetDoc(line->page), "lam alef", true);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return -4;
  std::vector<int> alefs;
  for (const auto& [i, j] : pairs) {
    XQTextVisual* lam = line->chars[j];
    const uint32_t alef = xqTLCharCode(line->chars[i]);
    const int32_t code = LamAlefCode(lam->font, FormsOf(lam->font), alef, false);
    if (!SetLamAlefCode(line->page, lam, code)) continue;
    alefs.push_back(i);
    if (j == i + 1) continue;
    // The signs stay before the ligature as shown, over it; read, they
    // come between its letters, as typed.
    std::vector<uint32_t> codes;
    std::u16string text(1, u'\u0644');
    for (int m = i + 1; m <= j; ++m) codes.push_back(line->chars[m]->string->chars[0].code);
    for (int m = j - 1; m > i; --m) text.push_back(char16_t(xqTLCharCode(line->chars[m])));
    text.push_back(char16_t(alef));
    if (const XQActualText* a = LamAlefText(line->page, codes, text)) {
      for (int m = i + 1; m <= j; ++m) line->chars[m]->actualText = a;
    }
  }
  // The alefs go at once: one at a time, each moved the rest of the line.
  int joined = 0;
  if (const int status = xqTLDeleteCharsAt(line, alefs, &joined)) return -status;
  if (joined) edit.Commit();
  return joined;
}

std::vector<std::string> xqTLTakeUnjoinedFonts() {
  std::vector<std::string> taken;
  taken.swap(t_unjoined);
  return taken;
}

std::string xqTLUnjoinedWarning(const std::string& font) {
  return "Arabic letters are not joined: the font " + font + " has no joined forms for them";
}

int xqTLDropStretchMarks(XQTextLine* line) {
  if (!line) return 0;
  // The marks of a line go in one step, joined to the edit whose reflow
  // drops them, so that one undo takes that edit back whole.
  XQUndoEdit edit(xqPageGetDoc(line->page), "stretch marks", true);
  edit.MarkTextEdit();
  bool captured = false;
  int dropped = 0;
  TextMaps maps;
  auto sign = [&](const XQTextVisual* c) { return IsGluedSign(maps.ValueOf(c, xqTLCharCode(c))); };
  // Shown left to right: the letter read before a mark stands to its right
  // and must join on; the one after, to its left, must take a join.
  for (int i = line->count - 2; i >= 1; --i) {
    const XQTextVisual* c = line->chars[i];
    if (!OnlyGlyph(c) || !c->font || c->font->isEditControl || !sign(c)) continue;
    int left = i;
    while (left - 1 >= 1 && OnlyGlyph(line->chars[left - 1]) && line->chars[left - 1]->font == c->font &&
           sign(line->chars[left - 1]))
      --left;
    const XQTextVisual* after = line->chars[left - 1];
    const XQTextVisual* before = line->chars[i + 1];
    const bool stretches = OnlyGlyph(after) && OnlyGlyph(before) && after->font == c->font && before->font == c->font &&
                           xqArabicJoiningType(xqTLCharCode(before)) == 'D' && IsJoiningLetter(xqTLCharCode(after));
    if (stretches) {
      // Captured once a mark is found: most lines have none.
      if (!captured && !edit.CaptureChain(line)) return -4;
      captured = true;
      for (int k = i; k >= left; --k) {
        // A failure is the caller's: the edit it runs in puts the line back.
        if (const int status = xqTLDeleteChar(line, k)) return -status;
        ++dropped;
      }
    }
    i = left;
  }
  if (dropped) edit.Commit();
  return dropped;
}

bool xqTLIsStretchMark(const XQTextLine* line, int i) {
  if (!line || i < 1 || i + 1 >= line->count) return false;
  const XQTextVisual* c = line->chars[i];
  if (!OnlyGlyph(c) || !c->font || c->font->isEditControl) return false;
  // Letters either side first, before any text map is read: most signs
  // stand among Latin text or spaces.
  const auto maybe = [](uint32_t v) {
    const bool ascii_alnum = (v - '0' < 10u) || ((v | 0x20u) - 'a' < 26u);
    return (v < 0x80 && v != 32 && !ascii_alnum) || v == kXQUndefinedChar;
  };
  if (!maybe(xqTLCharCode(c))) return false;
  int l = i, r = i;
  while (l - 1 >= 0 && i - l < 16 && maybe(xqTLCharCode(line->chars[l - 1]))) --l;
  while (r + 1 < line->count && r - i < 16 && maybe(xqTLCharCode(line->chars[r + 1]))) ++r;
  if (l < 1 || r + 1 >= line->count || !IsJoiningLetter(xqTLCharCode(line->chars[l - 1])) ||
      !IsJoiningLetter(xqTLCharCode(line->chars[r + 1]))) {
    return false;
  }
  TextMaps maps;
  auto sign = [&](const XQTextVisual* x) {
    return OnlyGlyph(x) && x->font == c->font && IsGluedSign(maps.ValueOf(x, xqTLCharCode(x)));
  };
  if (!sign(c)) return false;
  // Shown left to right: the letter to the marks' right joins on, the one
  // to their left takes the join.
  int left = i, right = i;
  while (left - 1 >= 0 && sign(line->chars[left - 1])) --left;
  while (right + 1 < line->count && sign(line->chars[right + 1])) ++right;
  if (left < 1 || right + 1 >= line->count) return false;
  const XQTextVisual* after = line->chars[left - 1];
  const XQTextVisual* before = line->chars[right + 1];
  return OnlyGlyph(after) && OnlyGlyph(before) && after->font == c->font && before->font == c->font &&
         xqArabicJoiningType(xqTLCharCode(before)) == 'D' && IsJoiningLetter(xqTLCharCode(after));
}

std::vector<XQVisual*> xqTLLooseStretchMarks(XQTextLine* first, XQTextLine* last) {
  std::vector<XQVisual*> loose;
  if (!first || !first->galley || !first->page) return loose;
  XQPage* page = first->page;
  XQVisual* galley = first->galley;
  // The characters the galley's lines hold, and the lines asked of with
  // the fonts their Arabic letters are in.
  std::unordered_set<const XQVisual*> held;
  std::unordered_set<PDF::YzvFont*> fonts;
  std::vector<const XQTextLine*> para;
  XQTextLine* head = first;
  for (int walked = 0; head->prev && head->prev->galley == galley && walked < kMaxLearnLines; ++walked) head = head->prev;
  bool in_para = false;
  int walked = 0;
  for (XQTextLine* l = head; l && l->galley == galley && walked < kMaxLearnLines; l = l->next, ++walked) {
    in_para = in_para || l == first;
    for (int i = 0; i < l->count; ++i) {
      held.insert(&l->chars[i]->header);
      if (in_para && IsJoiningLetter(xqTLCharCode(l->chars[i]))) fonts.insert(l->chars[i]->font);
    }
    if (in_para) para.push_back(l);
    if (l == last) in_para = false;
  }
  if (fonts.empty()) return loose;
  // A mark's font is one the letters are in, or one of the same name: text
  // put in whole (a translation) may have taken a full font of the
  // subset's name, which leaves the subset's marks behind.
  std::unordered_map<const PDF::YzvFont*, bool> named;
  auto lettersFont = [&](PDF::YzvFont* font) {
    if (!font || font->isEditControl) return false;
    if (fonts.count(font)) return true;
    auto [it, fresh] = named.emplace(font, false);
    if (fresh) {
      for (PDF::YzvFont* f : fonts) it->second = it->second || (f && !xqFontNamesDiffer(f, font));
    }
    return it->second;
  };
  // The page's text pieces outside the lines, groups searched within.
  TextMaps maps;
  std::vector<std::pair<XQVisual*, int>> stack;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = v->next) {
    stack.emplace_back(v, 0);
    if (int64_t(stack.size()) > kMaxLearnChars) break;
  }
  int64_t seen = 0;
  while (!stack.empty() && seen++ < kMaxLearnChars) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (v->type == XQ_VIS_GROUP && depth < 64) {
      for (XQVisual* c = xqGroupFirstChild(v); c && int64_t(stack.size()) < kMaxLearnChars; c = c->next)
        stack.emplace_back(c, depth + 1);
      continue;
    }
    if (v->type != XQ_VIS_TEXT || held.count(v)) continue;
    const auto* t = reinterpret_cast<const XQTextVisual*>(v);
    if (!OnlyGlyph(t) || !lettersFont(t->font) || !IsGluedSign(maps.ValueOf(t, xqTLCharCode(t)))) continue;
    // On one of the lines, within its reach.
    const XQDisplayPoint at = xqPageToDisplay(page, xqTLCharStart(t));
    const float size = t->size > 0 ? t->size : std::fabs(t->fontSize);
    for (const XQTextLine* l : para) {
      if (std::fabs(at.y - l->baseline) <= 0.1f * size + 0.01f && at.x >= l->startX - size && at.x <= l->endX + size) {
        loose.push_back(v);
        break;
      }
    }
  }
  return loose;
}

int xqTLDropLooseStretchMarks(XQTextLine* first, XQTextLine* last) {
  const std::vector<XQVisual*> loose = xqTLLooseStretchMarks(first, last);
  if (loose.empty()) return 0;
  XQPage* page = first->page;
  int dropped = 0;
  // One step with the edit whose reflow drops them; a failure fails that
  // reflow, whose edit puts the page back.
  XQUndoEdit edit(xqPageGetDoc(page), "stretch marks", true);
  edit.MarkTextEdit();
  for (XQVisual* v : loose) {
    if (!edit.CaptureVisual(page, v)) return -4;
    if (const int status = xqPageDeleteObject(page, v)) return -status;
    ++dropped;
  }
  if (dropped) edit.Commit();
  return dropped;
}

}  // namespace kyv::Qestra
