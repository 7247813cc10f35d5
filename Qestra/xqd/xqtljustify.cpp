#include "Qestra/xqd/xqtljustify.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Hyphenator.h"
#include "Qestra/global/TextAnalysis.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqhyphenwords.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlparafix.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtltab.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// The images of the page of the lines a measure walks, read once.
struct LineImages {
  const XQPage* page = nullptr;
  bool read = false;
  std::vector<XQDisplayRect> rects;
};

// A small image stands in the gap from `from` to `to` (display space) on
// the line: it fills most of the gap, crosses the line's text and is no
// more than a few lines high (a word processor sets one several lines tall).
bool PictureInGap(XQTextLine* l, float from, float to, float size, LineImages* images) {
  if (!l || !l->page || !(to > from)) return false;
  if (!images->read || images->page != l->page) {
    images->rects = xqTLPageImageRects(l->page);
    images->page = l->page;
    images->read = true;
  }
  const float top = std::max(l->bbox.top, l->bbox.bottom), bottom = std::min(l->bbox.top, l->bbox.bottom);
  const float left = std::min(l->bbox.left, l->bbox.right), right = std::max(l->bbox.left, l->bbox.right);
  for (const XQDisplayRect& r : images->rects) {
    if (r.top - r.bottom > 6 * size || r.bottom >= top || r.top <= bottom) continue;
    if (r.left >= from - 0.5f * size && r.right <= to + 0.5f * size && r.right - r.left >= 0.5f * (to - from)) return true;
    // An edit in the line before it moved the gap along with the words
    // after it, and the picture follows only once the line is set: a
    // picture in the line as wide as the gap is the gap's.
    if (l->edited && r.left >= left - 0.5f * size && r.right <= right + 0.5f * size &&
        std::fabs((r.right - r.left) - (to - from)) <= 0.5f * size) {
      return true;
    }
  }
  return false;
}

constexpr int kMaxLines = 100000;

// The file's own names for xqJIsSpace and xqJIsBreak.
inline bool EntryIsSpace(const XQJC& c) { return xqJIsSpace(c); }
inline bool EntryIsBreak(const XQJC& c) { return xqJIsBreak(c); }

float Size(const XQTextVisual* c) { return c->size > 0 ? c->size : std::fabs(c->fontSize); }

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// xqTLSpacingPending, its common case inline: a character whose spacing
// was never held has only the justifier's natural spacing to place.
inline bool SpacingPendingOf(const XQTextVisual* c) {
  if (!c->spacingHeld) return std::fabs(c->savedCharSpacing) > 1e-5f || std::fabs(c->savedWordSpacing) > 1e-5f;
  return xqTLSpacingPending(c);
}

// xqTLSpacingOf, and the page distance the text's own character spacing
// (and word spacing, for a space) puts after the character as it was shown
// (spacing is in unscaled text space, so it takes the text matrix without
// the font size), for the copy's walk, which knows each character's
// control state and value already: the length of the matrix's
// first row, and its scale over the font size, are asked once for a run of
// characters that share them. The same expressions give the same bits.
class RunSpacing {
 public:
  // `control` and `code` as xqTLIsControlChar and xqTLCharCode give them.
  void Of(const XQTextVisual* c, bool control, uint32_t code, bool space, float* wanted, float* held) {
    const bool own_control = control && code != kXQCharSyntheticSpace;
    float cs = 0, ws = 0;
    if (!own_control) {
      if (c->charSpacing == 0 && c->wordSpacing == 0) {
        // Most characters: the scale is finite and positive, and zero
        // times it is the zero itself.
        cs = c->charSpacing;
        ws = c->wordSpacing;
      } else {
        const float page = PageScale(c);
        cs = c->charSpacing * page;
        ws = c->wordSpacing * page;
      }
    }
    float w = cs + c->savedCharSpacing;
    float h = c->spacingHeld ? c->heldCharSpacing : cs;
    if (space) {
      w += ws + c->savedWordSpacing;
      h += c->spacingHeld ? c->heldWordSpacing : ws;
    }
    *wanted = w;
    *held = h;
  }
  float OwnOnPage(const XQTextVisual* c, bool control, bool space) {
    if (control) return 0;
    const float tfs = std::fabs(c->fontSize) < 0.0005f ? 1.0f : c->fontSize;
    const float s = (c->charSpacing + (space ? c->wordSpacing : 0.0f)) / tfs;
    return s * RowLength(c);
  }

 private:
  float RowLength(const XQTextVisual* c) {
    if (!row_known_ || !SameBits(row_m0_, c->matrix[0]) || !SameBits(row_m1_, c->matrix[1])) {
      row_m0_ = c->matrix[0];
      row_m1_ = c->matrix[1];
      row_ = std::hypot(c->matrix[0], c->matrix[1]);
      row_known_ = true;
      scale_known_ = false;
    }
    return row_;
  }
  float PageScale(const XQTextVisual* c) {
    const float row = RowLength(c);
    if (!scale_known_ || !SameBits(scale_fs_, c->fontSize)) {
      scale_fs_ = c->fontSize;
      const float tfs = std::fabs(c->fontSize) < 0.0005f ? 1.0f : c->fontSize;
      const float scale = row / std::fabs(tfs);
      page_ = std::isfinite(scale) && scale > 0 ? scale : 1.0f;
      scale_known_ = true;
    }
    return page_;
  }
  float row_m0_ = 0, row_m1_ = 0, row_ = 0;
  float scale_fs_ = 0, page_ = 1;
  bool row_known_ = false, scale_known_ = false;
};

// The glyph whose code MoreCharacters reads, or null where it reads none;
// `control` is whether the character is a control character.
const XQChar* MoreCharactersGlyph(const XQTextVisual* c, bool control) {
  if (control || !c->font || c->font->isEditControl || (c->flags & kXQTextUnicode) || !c->string) return nullptr;
  for (int32_t i = 0; i < c->string->length; ++i) {
    if (!xqTextIsGapChar(c->string->chars[i])) return &c->string->chars[i];
  }
  return nullptr;
}

// What the font's code stands for after its first character.
void MoreCharactersOfCode(PDF::YzvFont* font, uint16_t ch, char16_t (&more)[3]);

// The characters after the first that the glyph stands for (a ligature
// mapped to "fi" reads "i" here), at most three; none for most glyphs.
void MoreCharacters(const XQTextVisual* c, char16_t (&more)[3]) {
  const XQChar* g = MoreCharactersGlyph(c, xqTLIsControlChar(c));
  if (g) MoreCharactersOfCode(c->font, g->ch, more);
}

// A paragraph's glyphs repeat a few codes of a few fonts: what a code
// stands for is asked of its font once (a code beyond the cached ones
// costs a mapping and a string).
class MoreCharactersMemo {
 public:
  // `g` as MoreCharactersGlyph gives it; `more` arrives empty.
  void Get(const XQTextVisual* c, const XQChar* g, char16_t (&more)[3]) {
    if (!g) return;
    Entry& e = entries_[g->ch % kSize];
    if (e.font != c->font || e.ch != g->ch) {
      e.font = c->font;
      e.ch = g->ch;
      e.more[0] = e.more[1] = e.more[2] = 0;
      MoreCharactersOfCode(c->font, g->ch, e.more);
    }
    // The characters are filled from the first: most glyphs have none.
    if (e.more[0]) {
      for (int k = 0; k < 3; ++k) more[k] = e.more[k];
    }
  }

 private:
  static constexpr size_t kSize = 64;
  struct Entry {
    const PDF::YzvFont* font = nullptr;
    uint16_t ch = 0;
    char16_t more[3] = {};
  };
  std::array<Entry, kSize> entries_{};
};

void MoreCharactersOfCode(PDF::YzvFont* font, uint16_t ch, char16_t (&more)[3]) {
  // A cached value is a code's single one.
  if (ch >= 32 && font->CachedUnicode(ch)) return;
  // Codes up to 32 are never cached with the others: with their glyph
  // there, the mapping alone says whether there is more than one value.
  if (ch <= 32 && font->CodeState(ch) == 1) {
    int8_t& several = font->lowMapsToSeveral[ch];
    if (several == 0) {
      UInt32 values[10];
      several = font->MapToUnicode(ch, values, 10) >= 2 ? 2 : 1;
    }
    if (several == 1) return;
  }
  ichar* text = xqFontCodeToUnicodeString(font, ch, 0);
  if (text && text[0] && !(text[0] >= 0xD800 && text[0] <= 0xDBFF)) {
    for (int k = 0; k < 3 && text[k + 1]; ++k) more[k] = char16_t(text[k + 1]);
  }
  std::free(text);
}

// The letters of one entry as the hyphenator reads them: a ligature
// character (U+FB00..U+FB06) as its letters.
void EntryLetters(const XQJC& c, std::u16string& out) {
  static const char16_t* const kLigatures[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"st", u"st"};
  if (c.code >= 0xFB00 && c.code <= 0xFB06) {
    out += kLigatures[c.code - 0xFB00];
  } else {
    out += char16_t(c.code);
  }
  for (char16_t m : c.more) {
    if (!m) break;
    out += m;
  }
}

// An accent the file set as a glyph of its own over (or under) the letter
// beside it, as typesetting programs compose accented letters: the two
// boxes overlap.
bool IsAccentCode(uint32_t code) {
  if (code <= 32 || code == kXQCharSyntheticSpace) return false;
  // Every character of a paragraph laid out is asked, most of them ASCII:
  // those answers are looked up once.
  static const std::array<bool, 128> kAscii = [] {
    std::array<bool, 128> known{};
    for (int32_t k = 0; k < 128; ++k) known[size_t(k)] = yzvIsDiacritic(k) != 0;
    return known;
  }();
  return code < 128 ? kAscii[code] : yzvIsDiacritic(int32_t(code)) != 0;
}

bool IsSpaceCode(uint32_t code) { return code == 32 || code == kXQCharSyntheticSpace; }

// Whether a word too wide for its line may be broken between two of its
// entries: not before an entry that goes with the glyph before it (a
// ligature's stand-in, an accent set over its letter, a combining mark or
// joiner), nor after a joiner, nor between the halves of a surrogate pair.
bool LettersPartBetween(const XQJC& before, const XQJC& after) {
  if (after.joined) return false;
  if (before.code == 0x200D) return false;
  if (before.code >= 0xD800 && before.code < 0xDC00 && after.code >= 0xDC00 && after.code < 0xE000) return false;
  return after.code < 0x300 || !yzvIsClusterExtend(int32_t(after.code));
}

// Whether a word too wide for its line may end the line between the two
// entries at a place its text allows (xqJBreaksInsideWord).
bool BreaksInsideWordBetween(const XQJC& before, const XQJC& after) {
  return !before.control && !after.control && LettersPartBetween(before, after) &&
         xqJBreaksInsideWord(before.code, after.code);
}

}  // namespace

bool xqJBreaksInsideWord(uint32_t before, uint32_t after) {
  const auto word_char = [](uint32_t c) { return c < 0x10000 && c > 32 && std::iswalnum(wint_t(c)) != 0; };
  if (before == '/' || before == '\\') return after != '/' && after != '\\' && after > 32;
  if (before == '-' || before == 0x2010 || before == 0x2013) return word_char(after);
  return false;
}

bool xqTLEndsBetweenLetters(const XQTextLine* line) {
  if (!line || line->endsInText != kXQEndsInWord) return false;
  const XQTextVisual* last = nullptr;
  for (int i = line->count - 1; i >= 0 && !last; --i) {
    if (line->chars[i] && !xqTLIsControlChar(line->chars[i])) last = line->chars[i];
  }
  const XQTextLine* next = line->next;
  const XQTextVisual* first = nullptr;
  for (int i = 0; next && i < next->count && !first; ++i) {
    if (next->chars[i] && !xqTLIsControlChar(next->chars[i])) first = next->chars[i];
  }
  return !last || !first || !xqJBreaksInsideWord(xqTLCharCode(last), xqTLCharCode(first));
}

namespace {

// The value xqTLCharCode gives, told from the character's first glyph
// (FirstGlyph of it, or null) where its font already holds the value; the
// full lookup otherwise.
inline uint32_t CodeFromGlyph(const XQTextVisual* c, const XQChar* g) {
  if (!g) return 0;
  const PDF::YzvFont* font = c->font;
  const uint16_t ch = g->ch;
  if (!font || font->isEditControl || (c->flags & kXQTextUnicode)) return ch == 0 ? kXQCharSyntheticSpace : ch;
  if (g->attributes) return g->attributes;
  // A subset numbers its glyphs from 1: codes below 32 have a cache of
  // their own, and a space its known mapping.
  uint32_t cached = 0;
  if (ch >= 32) {
    if (ch != kXQUndefinedChar) cached = font->CachedUnicode(ch);
    if (!cached && ch == 32 && font->spaceMapsToSpace == 1) cached = 32;
  } else if (ch > 0) {
    const int32_t state = font->CodeState(ch);
    if (state == 1) {
      cached = font->lowUnicodeCache[ch];
    } else if (state == 0 && font->lowMapsToSpace[ch] == 1) {
      // A missing low glyph whose code maps to U+0020 alone, once the font
      // knows it, reads as a space.
      cached = 32;
    }
  }
  return cached ? cached : xqTLCharCode(c);
}

// What a line's characters are asked more than once while it is copied,
// each asked once, in one walk from the glyphs they hold: value, control
// character or not, accent or not, where it starts and ends as shown, and
// its first glyph (null when it has none).
struct LineFacts {
  std::vector<uint32_t> codes;
  std::vector<uint8_t> control;
  std::vector<uint8_t> accent;
  std::vector<XQDisplayPoint> start;
  std::vector<XQDisplayPoint> end;
  std::vector<const XQChar*> glyph;
  // `known`, when given, holds the line's values as xqJLineCodes reads them.
  void Read(const XQTextLine* l, const uint32_t* known) {
    const size_t n = size_t(std::max(0, l->count));
    codes.resize(n);
    control.resize(n);
    accent.resize(n);
    start.resize(n);
    end.resize(n);
    glyph.resize(n);
    // On an upright page display space is page space.
    const bool upright = xqPageGetQuadrant(l->page) == 0;
    // The arrays held in locals: a store of a byte could be any of them, and
    // the walk would read each one's place again after every store.
    XQTextVisual* const* chars = l->chars;
    XQPage* const page = l->page;
    uint32_t* const code_at = codes.data();
    uint8_t* const control_at = control.data();
    uint8_t* const accent_at = accent.data();
    XQDisplayPoint* const start_at = start.data();
    XQDisplayPoint* const end_at = end.data();
    const XQChar** const glyph_at = glyph.data();
    for (size_t i = 0; i < n; ++i) {
      const XQTextVisual* c = chars[i];
      // The first and last glyphs that are no gap marks (most characters
      // hold one glyph, both at once).
      const XQChar* first = nullptr;
      const XQChar* last = nullptr;
      if (c->string) {
        const int32_t len = c->string->length;
        const XQChar* g = c->string->chars;
        if (len == 1) {
          if (!xqTextIsGapChar(g[0])) first = last = &g[0];
        } else {
          for (int32_t k = 0; k < len; ++k) {
            if (!xqTextIsGapChar(g[k])) {
              first = &g[k];
              break;
            }
          }
          for (int32_t k = len - 1; k >= 0; --k) {
            if (!xqTextIsGapChar(g[k])) {
              last = &g[k];
              break;
            }
          }
        }
      }
      const uint32_t code = known ? known[i] : CodeFromGlyph(c, first);
      const XQPoint a = first ? XQPoint{first->x0, first->y0} : c->header.quad[0];
      const XQPoint b = last ? XQPoint{last->x1, last->y1} : c->header.quad[3];
      glyph_at[i] = first;
      code_at[i] = code;
      start_at[i] = upright ? XQDisplayPoint{a.x, a.y} : xqPageToDisplay(page, a);
      end_at[i] = upright ? XQDisplayPoint{b.x, b.y} : xqPageToDisplay(page, b);
      control_at[i] = c->font && c->font->isEditControl ? 1 : 0;
      accent_at[i] = IsAccentCode(code) ? 1 : 0;
    }
  }
};

// The room a copy reads its lines into, kept from one copy to the next (a
// replace over a document copies a paragraph for every match); a copy made
// while another is made takes room of its own.
struct CopyRoom {
  LineFacts facts;
  std::vector<float> gaps;
  std::vector<XQTextVisual*> hyphens;  // those the copy leaves out, when its caller does not ask for them
  void Reuse() {}
  size_t Held() const { return facts.codes.capacity(); }
};

// A room leased for one copy or search and kept on its thread for the next;
// a lease taken while another is held gets room of its own. A room grown far
// past most paragraphs (Held) is given back rather than kept.
template <class Room>
class RoomLease {
 public:
  RoomLease() : room_(Spare() ? std::move(Spare()) : std::make_unique<Room>()) { room_->Reuse(); }
  ~RoomLease() {
    if (!Spare() && room_->Held() <= kKept) Spare() = std::move(room_);
  }
  RoomLease(const RoomLease&) = delete;
  RoomLease& operator=(const RoomLease&) = delete;
  Room& operator*() const { return *room_; }

 private:
  static constexpr size_t kKept = 1 << 16;
  static std::unique_ptr<Room>& Spare() {
    thread_local std::unique_ptr<Room> spare;
    return spare;
  }
  std::unique_ptr<Room> room_;
};
using CopyRoomLease = RoomLease<CopyRoom>;

// The most a justified line's fit spreads a word space within its bounds
// (the justified presets' greatest word spacing): a gap wider than this
// many times what a copy read for it was spread by a loose line.
constexpr float kMostWordSpread = 1.5f;
// The narrowest a space reads against its note: a paragraph whose words
// grow replace after replace closes its spaces up a little at each reflow;
// read as placed however far that went, they closed up until its words
// ran together.
constexpr float kLeastWordSpread = 0.85f;
// A gap between two glyphs, past the first's own spacing, that readers of
// the page take for a word break, in ems of the glyph before it.
constexpr float kReadWordGap = 0.1f;
// A gap the page set by position narrower than this share of its font's
// space is a thin space (a sixth of an em between math symbols, a kern the
// author put), not a word gap closed up: justification closes word gaps to
// two thirds of a space at the most.
constexpr float kThinGap = 0.6f;

// Inlined where the copy asks it of every character (LettersApart asks it
// too, at a gap).
[[gnu::always_inline]] inline bool AccentOverLetter(const XQTextLine* l, int i, const LineFacts& facts) {
  if (i + 1 >= l->count) return false;
  // Asked of every character: two letters side by side, the common answer,
  // are told first. Two accents one over the other are a letter's marks.
  if (!(facts.accent[size_t(i)] | facts.accent[size_t(i + 1)])) return false;
  const std::vector<uint32_t>& codes = facts.codes;
  if (facts.control[size_t(i)] || facts.control[size_t(i + 1)] || IsSpaceCode(codes[size_t(i)]) ||
      IsSpaceCode(codes[size_t(i + 1)])) {
    return false;
  }
  const float a0 = facts.start[size_t(i)].x, a1 = facts.end[size_t(i)].x;
  const float b0 = facts.start[size_t(i + 1)].x, b1 = facts.end[size_t(i + 1)].x;
  // Most of the narrower glyph lies inside the other's box.
  const float overlap = std::min(a1, b1) - std::max(a0, b0);
  return overlap > 0.5f * std::min(a1 - a0, b1 - b0);
}

// The distance `d` from character i's start to the next one's, read to the
// letter after that where the next is an accent the page placed over it on
// its own ("B", a dieresis over the "u" after it, "unning"): the accent's
// place says nothing of the gap between the letters, and read from it the
// two halves of the word stood a word gap apart. Asked at gaps only, out
// of the copy's loop.
[[gnu::noinline]] float LettersApart(const XQTextLine* l, int i, const LineFacts& facts, float d, float off) {
  const size_t k = size_t(i + 1);
  if (i + 2 >= l->count || !facts.accent[k] || facts.accent[k + 1] || !AccentOverLetter(l, i + 1, facts)) return d;
  return facts.start[k + 1].x - facts.start[size_t(i)].x - off;
}

// The character before i is the copy's last entry and stands for itself
// alone (no ligature code, no further characters): no space after it is a
// stand-in, which xqJIsLigatureStandIn would find asking its font again.
bool PlainGlyphBefore(const XQTextLine* l, int i, const std::vector<uint32_t>& codes, const XQJC& last) {
  if (i < 1 || last.chr != l->chars[i - 1]) return false;
  const uint32_t b = codes[size_t(i - 1)];
  return !(b >= 0xFB00 && b <= 0xFB06) && last.more[0] == 0;
}

// `control` and `code` as xqTLIsControlChar and xqTLCharCode give them.
bool StandsForSeveral(const XQTextVisual* c, bool control, uint32_t code) {
  if (control) return false;
  if (code >= 0xFB00 && code <= 0xFB06) return true;
  char16_t more[3] = {};
  MoreCharacters(c, more);
  return more[0] != 0;
}

bool StandsForSeveral(const XQTextVisual* c) { return StandsForSeveral(c, xqTLIsControlChar(c), xqTLCharCode(c)); }

// Words parted by a gap the page set by position, not by a space glyph
// (xqTLCreate notes those it made a space for): the gap is noted on the
// character before it, so that a line a reflow ends there gives it back
// where the two meet again. Any other pair meets with the font's space.
void NoteGap(XQTextVisual* before, const XQTextVisual* next, float gap, float space) {
  if (!before || !next || !(gap > 0) || !(space > 0)) return;
  before->gapNext = next;
  before->gapSpaces = gap / space;
}

// The gap noted on c, the last character of line l, when the paragraph's
// next line with any character (an edit may have emptied those between)
// starts with the character it was noted to; 0 otherwise.
float PartedGap(const XQTextLine* l, const XQTextLine* last, const XQTextVisual* c, float space) {
  if (!c || !c->gapNext || l == last) return 0;
  const XQTextLine* n = l->next;
  for (int walked = 0; n && n->count <= 0 && n != last && walked < kMaxLines; ++walked) n = n->next;
  if (!n || n->count <= 0 || n->chars[0] != c->gapNext) return 0;
  // A wider gap (a column's, a leader's) closes up as the copy closes one
  // inside a line.
  if (!(space > 0) || !(c->gapSpaces > 0) || c->gapSpaces > 3) return 0;
  return c->gapSpaces * space;
}

// A section number leading a definition or a heading ("3.1.108",
// "A.2.3"): groups of up to four digits, or one letter, parted by stops,
// at least one of digits. Its text stands at a tab after it as a list
// item's does, though no stop or bracket ends it.
bool SectionNumber(const std::u16string& word) {
  int groups = 0, length = 0;
  bool digits = false, letter = false, any_digits = false;
  for (size_t k = 0; k <= word.size(); ++k) {
    const char16_t c = k < word.size() ? word[k] : u'.';
    if (c == u'.') {
      if (length == 0 || (letter && length > 1)) return false;
      ++groups;
      any_digits = any_digits || digits;
      length = 0;
      digits = letter = false;
    } else if (c >= u'0' && c <= u'9') {
      if (letter || ++length > 4) return false;
      digits = true;
    } else if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
      if (digits) return false;
      ++length;
      letter = true;
    } else {
      return false;
    }
  }
  return groups >= 2 && any_digits;
}

// The line's first i characters are glyphs that make a list item's label,
// after any blanks that lead the line (a space glyph drawn before its
// bullet): a bullet (a dingbat, a symbol font's private code or its raw
// glyph, whatever letter that reads as, the "o" word processors draw in a
// monospaced font) or a numbered label ("1.", "a)", "1.1.", or a section
// number). The gap after them is the item's tab to its text, the hanging
// indent. The line's values and control bytes are as LineFacts reads them.
// With `bare_number`, a number of one to three digits with no stop counts
// too, and *bare_number (false as the caller sets it) is set when the
// answer came from it: a heading's chapter number ("3   Model") is a label
// only across a gap wider than any word space, which the caller measures.
// Without that gap it is a line's first word like any other ("3 apples").
constexpr int kMaxLabel = 12, kMaxLead = 8;
// A gap after a label wider than this many spaces is a tab the page set,
// not a word space.
constexpr float kNarrowTab = 1.2f;

// With `base`, the label opens the paragraph that starts at the line's
// character `base` (after a paragraph's end within the line): i and the
// values are counted from there.
bool AfterListLabelOf(const XQTextLine* l, int i, const uint32_t* codes, const uint8_t* control,
                      bool* bare_number = nullptr, int base = 0) {
  // Asked at every space of every line: those past where a label could end
  // are none.
  if (i < 1 || i > kMaxLabel + kMaxLead || base + i >= l->count) return false;
  int from = 0;
  for (; from < i && from < kMaxLead; ++from) {
    const uint32_t code = codes[size_t(from)];
    const bool blank = control[size_t(from)] ? code == kXQCharSyntheticSpace || code == kXQCharTab
                                              : IsSpaceCode(code) || code == 0xA0;
    if (!blank) break;
  }
  if (i - from < 1 || i - from > kMaxLabel) return false;
  // A label ends its number or letters with a stop or a bracket: a word
  // without either (most lines' first) is none.
  bool stop = false;
  for (int k = from; k < i; ++k) {
    const uint32_t code = codes[size_t(k)];
    if (control[size_t(k)] || code == 0 || code > 0xFFFF || IsSpaceCode(code)) return false;
    stop = stop || code == '.' || code == ')';
  }
  if (bare_number && !stop && i - from <= 3 &&
      std::all_of(codes + from, codes + i, [](uint32_t code) { return code >= '0' && code <= '9'; })) {
    *bare_number = true;
    return true;
  }
  if (i - from == 1) {
    // Besides the bullets proper, the marks typed as bullets: dashes, a
    // middle dot, an asterisk, a check mark.
    static constexpr uint32_t kTypedBullets[] = {0x2013, 0x2014, 0x00B7, 0x2219, 0x2713, '-', '*'};
    const uint32_t code = codes[size_t(from)];
    if (yzvIsBullet(int32_t(code)) || (code >= 0xE000 && code <= 0xF8FF) || code == 'o' ||
        std::find(std::begin(kTypedBullets), std::end(kTypedBullets), code) != std::end(kTypedBullets)) {
      return true;
    }
    // A symbol font's bullet whose text reads as the character of its
    // code, a letter or a Latin-1 one ("h", "l", Wingdings' arrowhead "Ø",
    // its second face's "¢"); a Greek letter of a symbol font reads as
    // itself, and so do the Latin-1 signs it shares (plus-minus, degree,
    // not, micro, copyright, registered), and the blanks.
    static constexpr uint32_t kOwnSigns[] = {0xA0, 0xAD, 0xB0, 0xB1, 0xAC, 0xB5, 0xA9, 0xAE};
    const XQTextVisual* c = l->chars[base + from];
    if (code < 0x100 && std::find(std::begin(kOwnSigns), std::end(kOwnSigns), code) == std::end(kOwnSigns) &&
        c->font && xqFontIsSymbolic(c->font) && xqTLIsRawBullet(c)) {
      return true;
    }
  }
  if (!stop) return false;
  std::u16string word;
  for (int k = from; k < i; ++k) word.push_back(char16_t(codes[size_t(k)]));
  if (SectionNumber(word)) return true;
  word.push_back(u' ');
  return yzvIsListLabel(word.c_str()) != 0;
}

// A list item's label, the glyphs of entries from..to of the copy: no
// letter spacing opens or closes inside it or after it. Its text stands at
// a tab from the label's start, and the label spread by a justified line's
// fit pushed the text past the tab, once more at each step of a fit.
void KeepLabelApart(std::vector<XQJC>& out, size_t from, size_t to) {
  for (size_t k = from; k < to && k < out.size(); ++k) {
    XQJC& c = out[k];
    if (!c.control && !EntryIsSpace(c) && !EntryIsBreak(c)) c.partedAfter = true;
  }
}

// The copy's last entry is the gap after a list item's label (its line's
// entries from `from` on), its tab: no fit spreads it, nor the label.
void HoldLabelGap(std::vector<XQJC>& out, size_t from) {
  out.back().labelGap = true;
  KeepLabelApart(out, from, out.size() - 1);
}

// How far the tab at character i of the line goes to reach a list item's
// text, where it follows the item's label at the start of a paragraph (the
// line's, or one that starts after a paragraph's end within the line, as
// an insertion leaves it): the paragraph's hanging indent, less what the
// label takes of it; the copy's entries from `from` on are the line's, the
// tab the last. 0 elsewhere, without a hanging indent, or past it.
float LabelTabStop(XQTextLine* l, int i, const LineFacts& facts, const std::vector<XQJC>& out, size_t from) {
  int base = i;
  while (base > 0 && !(facts.control[size_t(base - 1)] && facts.codes[size_t(base - 1)] == kXQCharParaEnd)) --base;
  if (base == 0 && xqTLParaFirstLine(l) != l) return 0;
  if (!AfterListLabelOf(l, i - base, facts.codes.data() + base, facts.control.data() + base, nullptr, base)) return 0;
  // The paragraph's settings are held by the end that closes it: on this
  // line after the tab, or the paragraph's last line's.
  SDF::Obj* para = nullptr;
  for (int k = i + 1; k < l->count && !para; ++k) {
    if (facts.control[size_t(k)] && facts.codes[size_t(k)] == kXQCharParaEnd) para = l->chars[k]->header.dict;
    if (facts.control[size_t(k)] && facts.codes[size_t(k)] == kXQCharParaEnd && !para) break;
  }
  const float hang = -(para ? xqTLParaDictNumber(para, "TextIndent") : xqTLParaGetNumber(l, "TextIndent"));
  if (!(hang > 0) || !std::isfinite(hang)) return 0;
  // The entries of the paragraph's line: those after the copy's last
  // paragraph end on it.
  size_t start = from;
  for (size_t k = out.size() - 1; k > from; --k) {
    if (out[k - 1].control && out[k - 1].code == kXQCharParaEnd) {
      start = k;
      break;
    }
  }
  double taken = 0;
  for (size_t k = start; k + 1 < out.size(); ++k) taken += out[k].advance;
  return taken < hang ? float(hang - taken) : 0.0f;
}

// Glyph i of the line and the next are dots of a leader: a run of three
// or more, no control between them (an ellipsis set apart by its spacing
// has its spaces made).
[[gnu::noinline]] bool LeaderDotAt(const XQTextLine* l, int i, const LineFacts& facts) {
  auto dot = [&](int k) { return k >= 0 && k < l->count && !facts.control[size_t(k)] && facts.codes[size_t(k)] == '.'; };
  return dot(i + 1) && (dot(i - 1) || dot(i + 2));
}

// Whether tabs of the line's paragraph reach default stops: it has no
// stop of its own to reach.
bool DefaultStopsFor(XQTextLine* l) {
  SDF::Obj* stops = xqTLTabGetStops(xqTLParaDict(l));
  return !stops || xqArraySize(stops) == 0;
}

bool AfterListLabel(const XQTextLine* l, int i, const LineFacts& facts, bool* bare_number = nullptr) {
  return AfterListLabelOf(l, i, facts.codes.data(), facts.control.data(), bare_number);
}

// The line's first i characters are a label its text stands `gap` points
// after by position alone; a chapter number only across more than a word
// space would take (three of `space`, or half an em where the font has none).
bool LabelSetApart(const XQTextLine* l, int i, const LineFacts& facts, float gap, float space) {
  bool bare = false;
  if (!AfterListLabel(l, i, facts, &bare)) return false;
  return !bare || gap > std::max(3 * space, 0.5f * Size(l->chars[i - 1]));
}

// Whether a space from `at` to `past` stands well inside the ligature
// drawn from `from` to `to`, measured along the ligature's own advance,
// whatever way the page shows it: read across a page turned by its /Rotate,
// or backwards on one drawn mirrored, the space that starts inside the
// ligature stood past it and parted its word ("Offi ce"). `top` is the
// ligature's top edge, the way taken where neither glyph advances. Read
// right to left (lam and alef as one glyph), the space after the ligature
// stands at its start: only one reaching into the glyph stands in.
bool SpaceInsideLigature(XQPoint from, XQPoint to, XQPoint at, XQPoint past, XQPoint top, bool right_to_left) {
  float ux = to.x - from.x, uy = to.y - from.y;
  float length = std::hypot(ux, uy);
  if (!(length > 1e-4f)) {
    ux = past.x - at.x, uy = past.y - at.y;
    length = std::hypot(ux, uy);
    if (!(length > 1e-4f)) ux = top.x, uy = top.y, length = std::hypot(ux, uy);
    if (!(length > 1e-4f)) ux = 1, uy = 0, length = 1;
  }
  ux /= length, uy /= length;
  const auto along = [&](XQPoint p) { return (p.x - from.x) * ux + (p.y - from.y) * uy; };
  const float start = along(at);
  const float width = std::max(0.0f, along(past) - start);
  if (right_to_left) return along(past) > 0.25f * std::max(width, 0.5f);
  return start < along(to) - 0.25f * std::max(width, 0.5f);
}

// The glyph's top edge, left to right as drawn; `shown`, as the page shows it.
XQPoint TopEdge(const XQTextVisual* c, const XQPage* shown = nullptr) {
  const XQPoint* q = c->header.quad;
  if (!shown || xqPageGetQuadrant(shown) == 0) return {q[1].x - q[0].x, q[1].y - q[0].y};
  const XQDisplayPoint a = xqPageToDisplay(shown, q[0]), b = xqPageToDisplay(shown, q[1]);
  return {b.x - a.x, b.y - a.y};
}

// xqJIsLigatureStandIn of character i of the line, from its facts.
bool LigatureStandInAt(const XQTextLine* l, int i, const LineFacts& facts) {
  if (i < 1 || i >= l->count) return false;
  const XQTextVisual* c = l->chars[i];
  const XQTextVisual* before = l->chars[i - 1];
  if (!c || !before || facts.control[size_t(i)] || facts.codes[size_t(i)] != 32) return false;
  if (before->flags & kXQTextLineHyphen) return false;
  const uint32_t b = facts.codes[size_t(i - 1)];
  if (b == 32 || b == 0 || !StandsForSeveral(before, facts.control[size_t(i - 1)] != 0, b)) return false;
  const auto point = [](XQDisplayPoint p) { return XQPoint{p.x, p.y}; };
  return SpaceInsideLigature(point(facts.start[size_t(i - 1)]), point(facts.end[size_t(i - 1)]),
                             point(facts.start[size_t(i)]), point(facts.end[size_t(i)]), TopEdge(before, l->page),
                             xqIsRightToLeftCode(b));
}

// Everything the copy reads of a line's characters, by its bits, folded
// into four words: each character itself, its string, font and dictionary;
// the corners and glyphs that place it; its glyphs' values, its flags and
// whether it is a soft hyphen; its sizes, matrix and spacing. The same
// words give the same entries. A line kept whole in the memo wrote and read
// back every one of those values per character, more than the copy it
// saves read; the words cost a few bytes a line.
struct LineDigest {
  uint64_t words[4] = {};
  bool operator==(const LineDigest& o) const { return std::memcmp(words, o.words, sizeof words) == 0; }
};

// Two 32-bit fields side by side in a record, as one word: read at once
// rather than each on its own and joined.
template <class Record>
uint64_t WordAt(const Record* r, size_t offset) {
  uint64_t v;
  std::memcpy(&v, reinterpret_cast<const char*>(r) + offset, sizeof v);
  return v;
}

static_assert(offsetof(XQTextVisual, matrix) % 4 == 0 && sizeof(XQPoint) == 8);
static_assert(offsetof(XQTextVisual, wordSpacing) == offsetof(XQTextVisual, charSpacing) + 4);
static_assert(offsetof(XQTextVisual, savedWordSpacing) == offsetof(XQTextVisual, savedCharSpacing) + 4);
static_assert(offsetof(XQTextVisual, heldWordSpacing) == offsetof(XQTextVisual, heldCharSpacing) + 4);
static_assert(offsetof(XQChar, code) == 2 && offsetof(XQChar, attributes) == 4 && offsetof(XQChar, y0) == 12 &&
              offsetof(XQChar, y1) == 20);

// `gap`, when given, is set when the line holds a null character.
LineDigest DigestOf(const XQTextLine* l, bool* gap = nullptr) {
  // Each step is one to one in its word: a change of any one bit shows.
  // The four words are folded side by side, so that the steps of one do
  // not wait on another's.
  constexpr uint64_t kMul = 0xff51afd7ed558ccdull;
  uint64_t p = 0x9E3779B97F4A7C15ull, q = 0xC2B2AE3D27D4EB4Full, t = 0x165667B19E3779F9ull, z = 0x27D4EB2F165667C5ull;
  auto fold = [](uint64_t& h, uint64_t x) { h = (h ^ x) * kMul; };
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof(u));
    return uint64_t(u);
  };
  auto pointer = [](const void* v) { return uint64_t(reinterpret_cast<uintptr_t>(v)); };
  fold(p, uint64_t(uint32_t(l->count)));
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    fold(p, pointer(c));
    if (!c) {
      if (gap) *gap = true;
      continue;
    }
    fold(p, pointer(c->string));
    fold(p, pointer(c->font));
    fold(p, pointer(c->header.dict));
    fold(q, WordAt(&c->header.quad[0], 0));
    fold(q, WordAt(&c->header.quad[3], 0));
    const int32_t length = c->string ? std::max(0, c->string->length) : 0;
    fold(t, uint64_t(uint32_t(length)) << 32 | uint32_t(c->flags));
    for (int32_t k = 0; k < length; ++k) {
      const XQChar& g = c->string->chars[k];
      fold(t, WordAt(&g, offsetof(XQChar, ch)));  // its value, code and attributes
      fold(t, g.word);
      fold(q, WordAt(&g, offsetof(XQChar, x0)));
      fold(q, WordAt(&g, offsetof(XQChar, x1)));
    }
    // A paragraph's settings live in its end's dictionary, which may change.
    const uint64_t soft = c->header.dict && xqTextIsSoftHyphen(c) ? 1 : 0;
    fold(t, uint64_t(c->spacingHeld) << 8 | soft);
    fold(z, bits(c->size) << 32 | bits(c->fontSize));
    fold(z, WordAt(c, offsetof(XQTextVisual, matrix)));
    fold(z, WordAt(c, offsetof(XQTextVisual, matrix) + 8));
    fold(z, WordAt(c, offsetof(XQTextVisual, charSpacing)));
    fold(z, WordAt(c, offsetof(XQTextVisual, savedCharSpacing)));
    fold(z, WordAt(c, offsetof(XQTextVisual, heldCharSpacing)));
  }
  return {{p, q, t, z}};
}

// One line's copy as it was made, with what it was made from.
struct LineRecord {
  const XQPage* page = nullptr;
  int quadrant = 0;
  XQRect displayBox{};
  float baseline = 0;
  float spaceIn = 0;  // the space the lines before handed on
  float spaceOut = 0;
  int32_t count = 0;
  int typed = -1;
  uint8_t edited = 0;
  uint8_t endsInText = 0;
  bool isLast = false;
  bool unspaced = false;  // the line holds a value UnspacedCandidate takes
  bool keepSoft = false;
  LineDigest digest;
  std::vector<XQJC> entries;
  std::vector<uint32_t> codes;
  std::vector<XQTextVisual*> hyphens;  // the line's hyphens the copy left out
};

// A value that may be a letter or mark of the scripts set with no spaces
// (yzvSetsUnspaced), or a Hangul syllable: a cheap first test.
inline bool UnspacedCandidate(uint32_t code) { return code - 0x2E80u < 0xA924u || code - 0xFF01u < 0x65u; }

// A character the copy leaves out as a hyphen that is not the text's: one
// an earlier justification added, or a soft hyphen unless the context
// keeps them (only a character with a dictionary of its own can be one).
bool LeftOutHyphen(const XQTextVisual* c, bool keep_soft) {
  return (c->flags & kXQTextLineHyphen) || (!keep_soft && c->header.dict && xqTextIsSoftHyphen(c));
}

// The hyphens of the line the copy leaves out, in the line's order, then
// the text's own hyphen at its end (`typed`, when not below 0).
void LineHyphens(const XQTextLine* l, int typed, bool keep_soft, std::vector<XQTextVisual*>& out) {
  for (int i = 0; i < l->count; ++i) {
    if (LeftOutHyphen(l->chars[i], keep_soft)) out.push_back(l->chars[i]);
  }
  if (typed >= 0) out.push_back(l->chars[typed]);
}

thread_local XQJLineMemoScope::Memo* g_line_memo = nullptr;

}  // namespace

struct XQJLineMemoScope::Memo {
  std::unordered_map<const XQTextLine*, LineRecord> lines;
  // Lines offered once: a line is kept the second time it is offered, for
  // most paragraphs of a replace are reflowed once, and a line kept then
  // is never asked for. Once a line comes back (paragraphs that hold
  // several matches), every line is kept when first offered, on the
  // batch's later pages too while a line comes back on each.
  std::unordered_set<const XQTextLine*> offered;
  bool eager = false;
  bool cameBack = false;  // a line came back since the last Clear
  bool asked = false;     // a line was offered or asked for since then
  int64_t reused = 0, kept = 0;
  // Whether the page's words (and the language's) take a line-end hyphen
  // between these letters for the layout's, by the words read and the
  // letters asked: every copy of a paragraph asks it again of each of its
  // lines that ends in a hyphen, and the answer stands while the page's
  // words do.
  std::unordered_map<std::u32string, bool> hyphenBreaks;
  std::u32string key_;  // HyphenBreaks' key, built in place

  bool HyphenBreaks(const XQHyphenWords& w, const std::u32string& left, const std::u32string& right, uint32_t ahead,
                    uint32_t behind) {
    const uint64_t at = uint64_t(reinterpret_cast<uintptr_t>(&w));
    // The key is built in room kept from one question to the next: most
    // are answered from the map, which copies a key only when it is new.
    std::u32string& key = key_;
    key.clear();
    key.push_back(char32_t(uint32_t(at)));
    key.push_back(char32_t(uint32_t(at >> 32)));
    key.push_back(char32_t(uint32_t(w.serial)));
    key.push_back(char32_t(uint32_t(w.boxes)));
    key.push_back(char32_t(ahead));
    key.push_back(char32_t(behind));
    key.push_back(char32_t(uint32_t(left.size())));
    key += left;
    key += right;
    if (const auto it = hyphenBreaks.find(key); it != hyphenBreaks.end()) return it->second;
    const bool breaks = xqHyphenBreaksWord(w, left, right, ahead, behind, XQHyphenReach::kPageWords);
    try {
      hyphenBreaks.emplace(key, breaks);
    } catch (const std::bad_alloc&) {
      // Asked again the next time.
    }
    return breaks;
  }

  // The record of l when l and all the copy reads of it are as they were.
  // `digest` receives the line's fingerprint when it was taken (and
  // `digested` says so): the line read otherwise than its record.
  // `handed`, when given, is the line's fingerprint as it reads now (of a
  // line with no null character), taken by the caller: it is not taken
  // again, and it goes to the line's keeping whatever the record says.
  const LineRecord* Find(const XQTextLine* l, bool is_last, int typed, bool keep_soft, float space,
                         const LineDigest* handed, LineDigest* digest, bool* digested) {
    *digested = false;
    if (handed) {
      *digest = *handed;
      *digested = true;
    }
    auto it = lines.find(l);
    if (it == lines.end()) return nullptr;
    const LineRecord& r = it->second;
    if (r.page != l->page || r.count != l->count || r.edited != l->edited || r.endsInText != l->endsInText ||
        r.isLast != is_last || r.typed != typed || r.keepSoft != keep_soft || !SameBits(r.baseline, l->baseline) ||
        !SameBits(r.spaceIn, space)) {
      return nullptr;
    }
    const int quadrant = xqPageGetQuadrant(l->page);
    if (quadrant != r.quadrant) return nullptr;
    if (quadrant != 0) {
      const XQRect box = xqPageGetDisplayBox(l->page);
      if (std::memcmp(&box, &r.displayBox, sizeof box) != 0) return nullptr;
    }
    // A line with a null character is read anew.
    bool gap = false;
    if (!handed) {
      *digest = DigestOf(l, &gap);
      *digested = true;
    }
    if (gap || !(*digest == r.digest)) return nullptr;
    ++reused;
    cameBack = true;
    return &r;
  }

  // `known`, when given, is the line's fingerprint as it reads now;
  // `hyphens`, when given, the line's hyphens the copy left out.
  void Keep(const XQTextLine* l, bool is_last, int typed, bool keep_soft, float space_in, float space_out,
            const XQJC* entries, size_t n_entries, const uint32_t* codes, size_t n_codes, const LineDigest* known,
            const std::vector<XQTextVisual*>* hyphens, size_t hyphens_from, size_t hyphens_to, bool unspaced) {
    asked = true;
    if (!eager && lines.find(l) == lines.end()) {
      if (offered.insert(l).second) return;
      eager = true;
      cameBack = true;
    }
    LineRecord& r = lines[l];
    // A record filled in part could pass for the line: it goes.
    try {
      r.page = l->page;
      r.quadrant = xqPageGetQuadrant(l->page);
      r.displayBox = r.quadrant != 0 ? xqPageGetDisplayBox(l->page) : XQRect{};
      r.baseline = l->baseline;
      r.spaceIn = space_in;
      r.spaceOut = space_out;
      r.count = l->count;
      r.typed = typed;
      r.edited = l->edited;
      r.endsInText = l->endsInText;
      r.isLast = is_last;
      r.keepSoft = keep_soft;
      r.digest = known ? *known : DigestOf(l);
      r.entries.assign(entries, entries + n_entries);
      r.codes.assign(codes, codes + n_codes);
      r.unspaced = unspaced;
      r.hyphens.clear();
      if (hyphens) {
        r.hyphens.assign(hyphens->begin() + long(hyphens_from), hyphens->begin() + long(hyphens_to));
      } else {
        LineHyphens(l, typed, keep_soft, r.hyphens);
      }
    } catch (const std::bad_alloc&) {
      lines.erase(l);
      throw;
    }
    ++kept;
  }
};

XQJLineMemoScope::XQJLineMemoScope() : m_memo(new Memo()), m_outer(g_line_memo) { g_line_memo = m_memo; }

XQJLineMemoScope::~XQJLineMemoScope() {
  g_line_memo = m_outer;
  delete m_memo;
}

void XQJLineMemoScope::Clear() {
  m_memo->lines.clear();
  m_memo->offered.clear();
  m_memo->hyphenBreaks.clear();
  // Whether lines come back is the batch's more than the page's: a
  // document whose paragraphs hold several matches mostly does so on every
  // page, and each page's first such paragraph was read anew at its second
  // reflow. A page where none came back ends it: lines kept for nothing
  // cost a third of their reading.
  if (m_memo->asked) m_memo->eager = m_memo->eager && m_memo->cameBack;
  m_memo->cameBack = m_memo->asked = false;
}
int64_t XQJLineMemoScope::Reused() const { return m_memo->reused; }
int64_t XQJLineMemoScope::Kept() const { return m_memo->kept; }

namespace {

// xqTLCharCode of a line's character as xqJLineCodes reads it: from its
// first glyph that is no gap mark, 0 for a character without a string.
inline uint32_t LineCodeOf(const XQTextVisual* c) {
  const XQString* str = c ? c->string : nullptr;
  if (!str) return 0;
  // Held in locals: a stored value could be the string's length.
  const XQChar* g = str->chars;
  const int32_t length = str->length;
  // Most characters hold one glyph: no walk for it.
  if (length == 1) return CodeFromGlyph(c, xqTextIsGapChar(*g) ? nullptr : g);
  for (const XQChar* end = g + std::max(0, length); g < end; ++g) {
    if (!xqTextIsGapChar(*g)) return CodeFromGlyph(c, g);
  }
  return 0;
}

}  // namespace

void xqJLineCodes(const XQTextLine* l, uint32_t* out) {
  XQTextVisual* const* const chars = l->chars;
  const int n = l->count;
  for (int i = 0; i < n; ++i) out[i] = LineCodeOf(chars[i]);
}

bool xqJLineHoldsJoiningLetter(const XQTextLine* l) {
  XQTextVisual* const* const chars = l->chars;
  const int n = l->count;
  for (int i = 0; i < n; ++i) {
    const uint32_t u = LineCodeOf(chars[i]);
    if (u < 0x0620 || u > 0x06FF) continue;
    const char t = xqArabicJoiningType(u);
    if (t == 'D' || t == 'R') return true;
  }
  return false;
}

bool xqJKeptLineCodes(const XQTextLine* l, uint32_t* out, XQJLineFingerprint* fingerprint) {
  fingerprint->taken = false;
  XQJLineMemoScope::Memo* memo = g_line_memo;
  if (!memo || !l || l->edited) return false;
  const auto it = memo->lines.find(l);
  if (it == memo->lines.end()) return false;
  const LineRecord& r = it->second;
  const size_t n = size_t(std::max(0, l->count));
  if (r.page != l->page || r.count != l->count || r.codes.size() != n) return false;
  // A line with a null character is read anew, its fingerprint not handed on.
  bool gap = false;
  const LineDigest digest = DigestOf(l, &gap);
  if (gap) return false;
  std::memcpy(fingerprint->words, digest.words, sizeof fingerprint->words);
  fingerprint->taken = true;
  if (!(digest == r.digest)) return false;
  // The record's values were read from characters that read as these do.
  std::copy(r.codes.begin(), r.codes.end(), out);
  return true;
}

bool xqJIsLigatureStandIn(const XQTextLine* l, int i) {
  if (!l || i < 1 || i >= l->count) return false;
  const XQTextVisual* c = l->chars[i];
  const XQTextVisual* before = l->chars[i - 1];
  if (!c || !before || xqTLIsControlChar(c) || xqTLCharCode(c) != 32) return false;
  if (before->flags & kXQTextLineHyphen) return false;
  const uint32_t b = xqTLCharCode(before);
  if (b == 32 || b == 0 || !StandsForSeveral(before)) return false;
  return SpaceInsideLigature(xqTLCharStart(before), xqTLCharEnd(before), xqTLCharStart(c), xqTLCharEnd(c),
                             TopEdge(before), false);
}

bool xqJIsLigatureStandInAfter(const XQTextLine* l, int i, bool beforeStandsForSeveral) {
  // The tests all must hold: the told one first, which most spaces fail.
  return beforeStandsForSeveral && xqJIsLigatureStandIn(l, i);
}

bool xqJStandsForSeveral(const XQTextVisual* c) { return c && StandsForSeveral(c); }


namespace {

// A letter's code, a ligature's spelt out, in its case, after `out`: only
// a ligature spells out more than its code, and no letter makes a string
// of its own.
void AppendSpeltOut(std::u32string& out, uint32_t u) {
  if (u >= 0xFB00 && u <= 0xFB06) {
    out += xqHyphenLettersOf(u);
  } else {
    out += char32_t(u);
  }
}

// The letters of a line from `from` back to the start of their word, in
// their order, a ligature's spelt out.
// No word is longer than the hyphenation dictionary reads (255 letters):
// a longer run of letters tells nothing, and is not read.
// *ahead is the character before them (0 for none). `out` receives them.
void WordBefore(const XQTextLine* l, int from, uint32_t* ahead, std::u32string& out) {
  out.clear();
  int start = from + 1;
  *ahead = 0;
  while (start > 0 && from - start < 255) {
    const XQTextVisual* c = l->chars[start - 1];
    if (!c || xqTLIsControlChar(c)) break;
    const uint32_t u = xqTLCharCode(c);
    if (!yzvIsAlpha(int32_t(u))) {
      *ahead = u;
      break;
    }
    --start;
  }
  if (from - start >= 255) return;
  for (int i = start; i <= from; ++i) AppendSpeltOut(out, xqTLCharCode(l->chars[i]));
}

}  // namespace

int xqJTypedLineEndHyphen(const XQTextLine* l) {
  if (!l || !l->next || l->count < 2) return -1;
  int at = l->count - 1;
  while (at >= 0 && xqTLIsControlChar(l->chars[at]) && xqTLCharCode(l->chars[at]) == kXQCharSyntheticSpace) --at;
  if (at < 1 || xqTLIsControlChar(l->chars[at]) || (l->chars[at]->flags & kXQTextLineHyphen)) return -1;
  const uint32_t h = xqTLCharCode(l->chars[at]);
  if (h != '-' && h != 0x2010) return -1;
  // A ligature's stand-in space before the hyphen goes with the ligature
  // ("Quali\uFB01" and its space, then "-"): the letter is the ligature's.
  int letter = at - 1;
  if (letter >= 1 && xqJIsLigatureStandIn(l, letter)) --letter;
  const uint32_t before = xqTLCharCode(l->chars[letter]);
  // Letters beyond ASCII count too (a ligature "fi" ending the first part,
  // an accented letter): the C library's classes in the C locale know none.
  if (xqTLIsControlChar(l->chars[letter]) || !yzvIsAlpha(int32_t(before))) return -1;
  const XQTextLine* n = l->next;
  for (int i = 0; i < n->count; ++i) {
    const XQTextVisual* c = n->chars[i];
    if (xqTLIsControlChar(c)) {
      if (xqTLCharCode(c) == kXQCharSyntheticSpace) continue;
      return -1;
    }
    const uint32_t u = xqTLCharCode(c);
    const bool lower = yzvIsLowerLetter(int32_t(u)) != 0;
    if (!lower && !yzvIsUpperLetter(int32_t(u))) return -1;
    // A small letter after the hyphen says the layout broke the word, a
    // capital that the author wrote the hyphen, unless the page writes the
    // same word otherwise within a line or the language's words tell.
    // The two parts are read into strings kept from one line's end to the
    // next: every copy of a paragraph asks this of each line ending in a
    // hyphen, and the parts are mostly longer than a string holds in place.
    thread_local std::u32string right, left;
    right.clear();
    uint32_t behind = 0;
    for (int k = i; k < n->count; ++k) {
      const XQTextVisual* r = n->chars[k];
      if (!r || xqTLIsControlChar(r)) break;
      const uint32_t letter_code = xqTLCharCode(r);
      if (!yzvIsAlpha(int32_t(letter_code))) {
        behind = letter_code;
        break;
      }
      AppendSpeltOut(right, letter_code);
    }
    uint32_t ahead = 0;
    left.clear();
    if (letter == at - 1) WordBefore(l, letter, &ahead, left);
    static const XQHyphenWords kNoWords;
    const XQHyphenWords& w = left.empty() ? kNoWords : xqPageHyphenWordsRead(l->page, false);
    if (XQJLineMemoScope::Memo* memo = g_line_memo; memo && !left.empty()) {
      return memo->HyphenBreaks(w, left, right, ahead, behind) ? at : -1;
    }
    return xqHyphenBreaksWord(w, left, right, ahead, behind, XQHyphenReach::kPageWords) ? at : -1;
  }
  return -1;
}

int xqJListItemTextStart(const XQTextLine* l) {
  if (!l || l->count < 2) return -1;
  // A label and the blanks around it are a few characters: the line's
  // first ones are read, no more.
  constexpr int kRead = kMaxLabel + 2 * kMaxLead + 1;
  const int n = std::min(l->count, kRead);
  uint32_t codes[kRead];
  uint8_t control[kRead];
  for (int i = 0; i < n; ++i) {
    codes[i] = LineCodeOf(l->chars[i]);
    control[i] = xqTLIsControlChar(l->chars[i]) ? 1 : 0;
    if (control[i]) codes[i] = xqTLCharCode(l->chars[i]);
  }
  auto blank = [&](int i) {
    return control[i] ? codes[i] == kXQCharSyntheticSpace : IsSpaceCode(codes[i]) || codes[i] == 0xA0;
  };
  // Asked of every line a fit sets smaller, at each of its steps. A label
  // is the line's first word after its leading blanks (AfterListLabelOf
  // refuses one holding a blank or a control): only the places up to that
  // word's end can end one, and no other is asked.
  int lead = 0;
  while (lead < n && lead < kMaxLead &&
         (control[lead] ? codes[lead] == kXQCharSyntheticSpace || codes[lead] == kXQCharTab
                        : IsSpaceCode(codes[lead]) || codes[lead] == 0xA0)) {
    ++lead;
  }
  int word_end = lead;
  while (word_end < n && !control[word_end] && codes[word_end] != 0 && codes[word_end] <= 0xFFFF &&
         !IsSpaceCode(codes[word_end])) {
    ++word_end;
  }
  const int last = std::min({word_end, lead + kMaxLabel, n - 1});
  // The way the line reads on the display, taken once a gap is measured:
  // on a turned page it runs down or up the page.
  XQDisplayPoint way = {1, 0};
  bool have_way = false;
  for (int i = std::max(1, lead + 1); i <= last; ++i) {
    if (!blank(i) && !control[i]) {
      // Glyph to glyph: an item's text set apart by position, half an em
      // of the label past its end at least ("1." of "1.1." is none). The
      // gap is measured first: most lines' second letter stands against
      // the first, and the label test reads the font's name.
      const XQTextVisual* label = l->chars[i - 1];
      const float size = std::max(1.0f, Size(label));
      if (!have_way) way = xqTLShownDirection(l), have_way = true;
      const XQDisplayPoint to = xqPageToDisplay(l->page, xqTLCharStart(l->chars[i]));
      const XQDisplayPoint from = xqPageToDisplay(l->page, xqTLCharEnd(label));
      const float gap = (to.x - from.x) * way.x + (to.y - from.y) * way.y;
      if (gap > 0.5f * size && AfterListLabelOf(l, i, codes, control)) return i;
      continue;
    }
    if (!AfterListLabelOf(l, i, codes, control)) continue;
    if (blank(i)) {
      int t = i;
      while (t < n && blank(t)) ++t;
      return t < n && !control[t] ? t : -1;
    }
    return -1;  // a control after the label
  }
  return -1;
}

void xqJKeepLine(const XQJLineToKeep& k, const std::vector<XQJC>& entries, const std::vector<uint32_t>& codes,
                 const std::vector<XQTextVisual*>* hyphens) {
  XQJLineMemoScope::Memo* memo = g_line_memo;
  if (!memo || !k.line || k.entryFrom > k.entryTo || k.entryTo > entries.size() || k.codeFrom > k.codeTo ||
      k.codeTo > codes.size()) {
    return;
  }
  // Hyphens the copy listed elsewhere than the caller says are read again.
  if (!k.hyphensListed || (hyphens && (k.hyphenFrom > k.hyphenTo || k.hyphenTo > hyphens->size()))) hyphens = nullptr;
  LineDigest known;
  std::memcpy(known.words, k.digest, sizeof known.words);
  try {
    memo->Keep(k.line, k.isLast, k.typed, k.keepSoft, k.spaceIn, k.spaceOut, entries.data() + k.entryFrom,
               k.entryTo - k.entryFrom, codes.data() + k.codeFrom, k.codeTo - k.codeFrom, k.digested ? &known : nullptr,
               hyphens, k.hyphenFrom, k.hyphenTo, k.unspaced);
  } catch (const std::bad_alloc&) {
    // The line is read anew the next time.
  }
}

namespace {
std::atomic<bool> break_hints_noted{false};
}  // namespace

void xqJNoteBreakHint() { break_hints_noted.store(true, std::memory_order_relaxed); }

namespace {

// A zero-width space typed with the text, which the page does not show,
// is a place a line may end: asked of the glyphs once one was typed, and
// apart from the copy's own walk, which stays as it was.
[[gnu::noinline]] void ReadBreakHints(std::vector<XQJC>& out) {
  for (XQJC& j : out) {
    if (j.chr && (j.chr->flags & kXQTextBreakAfter)) j.breakAfter = true;
  }
}

// Whether the lines hold a column of upright glyphs set one to a line (a
// vertical text frame written in a font across, each glyph stacked under
// the one before): three lines or more of one Chinese or Japanese glyph
// each, and few that hold more (text put in by the edit). Such a column
// breaks after every glyph (xqJColumnBreaks).
[[gnu::noinline]] bool StackedColumn(XQTextLine* first, XQTextLine* last) {
  int single = 0, more = 0, walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    int glyphs = 0;
    uint32_t code = 0;
    for (int i = 0; i < l->count && glyphs < 2; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      const uint32_t u = xqTLCharCode(c);
      if (IsSpaceCode(u)) continue;
      ++glyphs;
      code = u;
    }
    if (glyphs == 1 && code >= 0x2E80 && yzvSetsUnspaced(int32_t(code))) {
      ++single;
    } else if (glyphs > 0) {
      ++more;
    }
    if (l == last) break;
  }
  return single >= 3 && more * 4 <= single;
}

// Between two glyphs of a column set a glyph to a line: both Chinese or
// Japanese.
bool ColumnBreak(const XQJC& a, const XQJC& b) {
  return a.code >= 0x2E80 && b.code >= 0x2E80 && yzvSetsUnspaced(a.code) && yzvSetsUnspaced(b.code);
}

// A line may end between two glyphs where Chinese or Japanese text meets
// (yzvUnspacedLineBreak), as it may at a space: asked only of a copy that
// holds such text. A place the copy of a kept line brought that no longer
// holds (its next line changed) is taken back, but for the text's own
// hyphen that ended the line.
[[gnu::noinline]] void ReadUnspacedBreaks(std::vector<XQJC>& out, bool column) {
  for (size_t i = 0; i < out.size(); ++i) {
    XQJC& a = out[i];
    const XQJC* b = i + 1 < out.size() ? &out[i + 1] : nullptr;
    const bool opens = b && a.chr && b->chr && !a.control && !b->control && !b->joined && !a.hyphen && !a.more[0] &&
                       (a.code >= 0x2E80 || b->code >= 0x2E80) && !EntryIsSpace(a) && !EntryIsSpace(*b) &&
                       (yzvUnspacedLineBreak(a.code, b->code) || (column && ColumnBreak(a, *b)));
    if (opens) {
      a.breakAfter = a.unspacedBreak = true;
    } else if (a.unspacedBreak) {
      a.unspacedBreak = false;
      if (a.code != '-' && a.code != 0x2010 && a.code != 0x2011) a.breakAfter = false;
    }
  }
}

// The room a justified line an earlier session wrote holds between its
// letters past their advances and the text's own spacing: what most pairs
// of glyphs side by side on it hold (a kern is none), 0 where they hold
// none or too few tell.
float WrittenLetterSpread(const XQTextLine* l, const LineFacts& facts) {
  constexpr int kRead = 64;
  float read[kRead];
  int n = 0;
  RunSpacing spacing;
  for (int i = 0; i + 1 < l->count && n < kRead; ++i) {
    if (facts.control[size_t(i)] || facts.control[size_t(i + 1)] || IsSpaceCode(facts.codes[size_t(i)]) ||
        IsSpaceCode(facts.codes[size_t(i + 1)]) || facts.accent[size_t(i)] || facts.accent[size_t(i + 1)]) {
      continue;
    }
    float wanted = 0, held = 0;
    spacing.Of(l->chars[i], false, facts.codes[size_t(i)], false, &wanted, &held);
    read[n++] = facts.start[size_t(i + 1)].x - facts.end[size_t(i)].x - held;
  }
  if (n < 4) return 0;
  std::nth_element(read, read + n / 2, read + n);
  return std::max(0.0f, read[n / 2]);
}

// A justified paragraph an earlier session wrote holds each line's spread
// as it was saved: the offsets after its space glyphs and between its
// letters. Its notes went with the save, and read as they stand the next
// edit took the spread for natural spacing: a word that had fitted on a
// line no longer fitted back. The copy of such a line (its entries from
// `from` on in `out`), no reflow having placed it since, reads its space
// glyphs at their own width and the text's spacing (ending the line too),
// and its letters without the room most of them hold past their advances,
// as before the save; the fit spreads them again. A gap wider than a word
// space was read as placed and stays so.
[[gnu::noinline]] void TakeOutWrittenSpread(XQTextLine* l, const LineFacts& facts, std::vector<XQJC>& out,
                                            size_t from) {
  const XQGalley* g = xqTLGalleyOfLine(l);
  if (!g || !g->fromDict || !xqAlignIsJustified(xqTLParaGetAlign(l))) return;
  float letters = -1;  // WrittenLetterSpread's, once asked
  for (size_t k = from; k < out.size(); ++k) {
    XQJC& e = out[k];
    const XQTextVisual* c = e.chr;
    if (!c || e.control || e.labelGap || e.joined) continue;
    const float size = e.size > 0 ? e.size : 10;
    if (e.code == 32) {
      // A space glyph's advance holds its width and the text's spacing;
      // one that ends the line reads so too, or the gap where its words
      // meet again stood narrower than the line's others.
      const float natural = e.width + e.ownSpacing;
      if (c->gapNext || !(e.width > 0)) continue;
      if (c == l->chars[l->count - 1]) {
        e.advance = natural;
      } else if (e.measured && e.advance > natural) {
        e.advance = natural;
      }
    } else if (!xqJIsBreak(e) && !xqJIsSpace(e) && !c->spreadNext && !e.partedAfter && k + 1 < out.size() &&
               out[k + 1].chr && !out[k + 1].joined && !out[k + 1].control && out[k + 1].code != 32) {
      if (letters < 0) letters = WrittenLetterSpread(l, facts);
      if (letters > 0 && e.advance - letters >= e.width - 0.3f * size && e.advance <= e.width + 0.5f * size) {
        e.advance -= letters;
      }
    }
  }
}

}  // namespace

bool createJCFromTLine(XQTextLine* first, XQTextLine* last, std::vector<XQJC>& out, std::vector<uint32_t>* all_codes,
                       std::vector<XQJLineToKeep>* later, std::vector<XQTextVisual*>* dropped,
                       const std::vector<uint32_t>* known, const std::vector<XQJLineFingerprint>* fingerprints) {
  out.clear();
  if (all_codes) all_codes->clear();
  if (later) later->clear();
  if (dropped) dropped->clear();
  if (!all_codes) later = nullptr;
  bool unspaced = false;  // a line holds Chinese, Japanese or Korean text (UnspacedCandidate)
  try {
    float space = 0;  // the last font's space, for synthetic spaces
    int walked = 0;
    const CopyRoomLease room;
    std::vector<float>& gaps = (*room).gaps;
    std::vector<XQTextVisual*>& hyphens = dropped ? *dropped : (*room).hyphens;
    hyphens.clear();
    LineFacts& facts = (*room).facts;  // the line's characters as read once
    const std::vector<uint32_t>& codes = facts.codes;
    const bool keep_soft = xqKeepSoftHyphens() != 0;
    MoreCharactersMemo more_memo;
    RunSpacing run_spacing;
    {
      // The copy holds about one entry per character and one per line end.
      size_t total = 0;
      int n = 0;
      for (XQTextLine* l = first; l && n < kMaxLines; l = l->next, ++n) {
        total += size_t(std::max(0, l->count)) + 1;
        if (l == last) break;
      }
      out.reserve(total);
      if (all_codes) all_codes->reserve(total);
    }
    // The space of the last font and size asked, for the run of characters
    // that share them.
    const PDF::YzvFont* space_font = nullptr;
    float space_m0 = 0, space_m1 = 0, space_of = 0;
    // The same two matrix entries as bits, when neither is a NaN: equal
    // bits are equal values then, told in one comparison.
    uint64_t space_bits = 0;
    bool space_plain = false;
    XQJLineMemoScope::Memo* memo = g_line_memo;
    // The copy's lines stand in a box an earlier session wrote (asked once:
    // a paragraph's lines share their box, and most boxes are none).
    const XQGalley* first_box = xqTLGalleyOfLine(first);
    const bool written_box = first_box && first_box->fromDict;
    size_t known_at = 0;  // where the line's values start in `known`
    const bool row_scope = XQTLRowLinesScope::Row() != nullptr;
    // The page's images, read at the first gap wider than a word space.
    LineImages line_images;
    for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
      const bool keep_gaps = row_scope && XQTLRowLinesScope::KeepsGaps(l);
      const size_t count = size_t(std::max(0, l->count));
      const uint32_t* line_known = known && known_at + count <= known->size() ? known->data() + known_at : nullptr;
      known_at += count;
      const bool is_last = l == last;
      const int typed = !is_last ? xqJTypedLineEndHyphen(l) : -1;
      // The caller's fingerprint of the line, taken as it reads now.
      LineDigest handed;
      const bool handed_on = line_known && fingerprints && size_t(walked) < fingerprints->size() &&
                             (*fingerprints)[size_t(walked)].taken;
      if (handed_on) std::memcpy(handed.words, (*fingerprints)[size_t(walked)].words, sizeof handed.words);
      LineDigest digest;
      bool digested = false;
      if (const LineRecord* kept =
              memo ? memo->Find(l, is_last, typed, keep_soft, space, handed_on ? &handed : nullptr, &digest, &digested)
                   : nullptr) {
        out.insert(out.end(), kept->entries.begin(), kept->entries.end());
        if (all_codes) all_codes->insert(all_codes->end(), kept->codes.begin(), kept->codes.end());
        unspaced = unspaced || kept->unspaced;
        if (dropped) dropped->insert(dropped->end(), kept->hyphens.begin(), kept->hyphens.end());
        space = kept->spaceOut;
        if (is_last) break;
        continue;
      }
      const size_t line_from = out.size();
      const float space_in = space;
      // The line's copy read or changed the entries before its own: it is
      // not kept, for they may differ the next time.
      bool reaches_back = false;
      bool hyphen_end = false;
      const size_t hyphens_from = hyphens.size();
      facts.Read(l, line_known);
      const size_t code_from = all_codes ? all_codes->size() : 0;
      if (all_codes) all_codes->insert(all_codes->end(), codes.begin(), codes.end());
      // The line's typical space: a line justified by positioning holds all
      // its spaces alike, wider than a plain space may be.
      gaps.clear();
      for (int i = 0; i + 1 < l->count; ++i) {
        if (!IsSpaceCode(codes[size_t(i)])) continue;
        const float d = facts.start[size_t(i + 1)].x - facts.start[size_t(i)].x;
        if (d >= 0) gaps.push_back(d);
      }
      float typical = 0;
      if (gaps.size() >= 2) {
        std::nth_element(gaps.begin(), gaps.begin() + long(gaps.size() / 2), gaps.end());
        typical = gaps[gaps.size() / 2];
      }
      bool line_unspaced = false;  // the line holds a value UnspacedCandidate takes
      bool after_glyph = false;  // the entry before is a glyph of its own
      float raw_before = 0;      // the entry before's advance as measured, before spacing
      bool accent_pair = false;  // the entry and the next are an accent and its letter
      // Blanks that only pushed a wrapped line in under the text above are
      // no text: the line above's end parts the words as any line end does
      // (one stays after a line ending on a word, which has no blank of its
      // own there), and the blanks leave the page once the paragraph is set
      // anew.
      const int pushed = walked > 0 ? xqTLPushedInBlanksLeftOut(l) : 0;
      int text_end = l->count;  // where the controls that end the line start
      while (text_end > 0 && facts.control[size_t(text_end - 1)]) --text_end;
      if (pushed > 0) reaches_back = true;
      for (int i = 0; i < l->count; ++i) {
        XQTextVisual* c = l->chars[i];
        if (i < pushed) [[unlikely]] {
          hyphens.push_back(c);
          continue;
        }
        // A hyphen an earlier justification added is not the text's: the
        // word it broke goes on across the line's end.
        // A soft hyphen goes too, unless the context keeps them: it breaks a
        // word only where a line ends after it. Either leaves the page once
        // the paragraph is laid out anew, wherever it stands in the line.
        const bool left_out = LeftOutHyphen(c, keep_soft);
        if (left_out) hyphens.push_back(c);
        // A hyphen the text set where a word broke at the line's end goes
        // with the entry before it: the word is whole again.
        if (typed >= 0 && i >= typed) {
          if (i == typed && out.size() <= line_from) reaches_back = true;
          if (i == typed && !out.empty()) out.back().hyphen = c;
          hyphen_end = true;
          continue;
        }
        if (left_out) {
          hyphen_end = true;
          continue;
        }
        hyphen_end = false;
        const XQDisplayPoint a = facts.start[size_t(i)];
        const XQDisplayPoint b = facts.end[size_t(i)];
        // The entry is made in its place (the copy's room is reserved); the
        // one before it, when there is one, is the copy's last but one.
        const bool had_entry = !out.empty();
        XQJC& j = out.emplace_back();
        j.chr = c;
        j.size = Size(c);
        j.control = facts.control[size_t(i)] != 0;
        j.pending = SpacingPendingOf(c);
        const uint32_t code = codes[size_t(i)];
        // A character beyond the basic plane is a printing one, never a
        // space the justifier may stretch or break at. So is a glyph of no
        // advance and no value that draws (a slash set over the sign after
        // it): it reads as a blank, but no line ends there and no word
        // space opens, and it stays on its glyph. Both codes lie past the
        // start of the private use area, which few lines reach.
        j.code = uint16_t(code);
        if (code >= 0x2E80) [[unlikely]] {
          // Chinese, Japanese or Korean text: the copy's break places
          // between its letters are read once it is whole.
          if (UnspacedCandidate(code)) line_unspaced = true;
          if (code > 0xFFFF || (code == kXQCharSyntheticSpace && !facts.control[size_t(i)] && b.x <= a.x &&
                                xqTLValuelessGlyphDrawsInk(c))) {
            j.code = 0xFFFD;
          }
        }
        const bool control = facts.control[size_t(i)] != 0;
        if (!control && code == 0) j.code = kXQCharSyntheticSpace;
        // A gap the page set up to a default tab stop is that tab (or as
        // many as stops it passed): it reaches the next stop past where the
        // text before it ends now, not one word space after it.
        // So in a row of cells as anywhere: the word processor set it so.
        bool stop_gap = false;
        if (control && code == kXQCharSyntheticSpace && (c->flags & kXQTextDefaultStop)) [[unlikely]] {
          const int stops = xqTLDefaultStopGap(c);
          if (stops > 0 && DefaultStopsFor(l) && !xqStyleGetListStyle(xqTLParaDict(l))) {
            j.code = kXQCharTab;
            j.stops = uint8_t(stops);
            stop_gap = true;
          }
        }
        j.width = std::max(0.0f, b.x - a.x);
        j.rise = a.y - l->baseline;
        // The glyph MoreCharactersGlyph reads is the first one, where it reads any.
        // (A character with a font is a control character by its font.)
        const bool reads_more = !control && c->font && !(c->flags & kXQTextUnicode);
        more_memo.Get(c, reads_more ? facts.glyph[size_t(i)] : nullptr, j.more);
        // A ligature's stand-in space is no word space: the word goes on.
        bool stand_in = false;
        if (after_glyph && had_entry && code == 32 && !PlainGlyphBefore(l, i, codes, out[out.size() - 2]) &&
            LigatureStandInAt(l, i, facts)) {
          j.joined = true;
          stand_in = true;
        }
        // An accent and its letter stay together as set, one over the other.
        if (accent_pair && had_entry) j.joined = true;
        accent_pair = AccentOverLetter(l, i, facts);
        after_glyph = !control && !EntryIsSpace(j) && !j.joined;
        if (!control) {
          uint64_t bits;
          std::memcpy(&bits, &c->matrix[0], sizeof bits);
          const bool same = space_plain && space_font && c->font == space_font && bits == space_bits;
          if (!same && (!space_font || c->font != space_font || c->matrix[0] != space_m0 || c->matrix[1] != space_m1)) {
            space_font = c->font;
            space_m0 = c->matrix[0];
            space_m1 = c->matrix[1];
            space_bits = bits;
            space_plain = !std::isnan(space_m0) && !std::isnan(space_m1);
            space_of = xqTLSpaceWidth(c);
          }
          const float s = space_of;
          if (s > 0) space = s;
        }
        const float size = j.size > 0 ? j.size : 10;
        // The spacing the character wants and the spacing its place holds:
        // a change of spacing moves what follows by the difference. Once a
        // change is held, the measured distance is read without it, so
        // that wide spacing is not taken for a gap an edit opened.
        float wanted = 0, held = 0;
        run_spacing.Of(c, control, code, EntryIsSpace(j), &wanted, &held);
        const float off = c->spacingHeld ? held : 0;
        // The distance to the next character of the same line keeps the
        // text's own spacing; a gap that an edit opened or closed does not.
        float advance = j.width;
        float word_gap = 0;  // a gap between words held by positioning alone
        // The controls that end a line set right to left stand at its start
        // as shown, on the last glyph read: that is no advance of the glyph,
        // and read as one the glyph was set again on the one before it.
        const bool ends_on_own_start =
            i + 1 == text_end && !control && facts.start[size_t(i + 1)].x - a.x - off < 0.5f * j.width;
        if (i + 1 < l->count && !ends_on_own_start) {
          const XQDisplayPoint n = facts.start[size_t(i + 1)];
          float d = n.x - a.x - off;
          // Room a justified line's fit put between the two is the line's:
          // read as theirs, typing taken out again left the words wider and
          // the lines broken otherwise than before.
          if (c->spreadNext && c->spreadNext == l->chars[i + 1] &&
              std::fabs(n.x - a.x - c->spreadPlaced) <= 1e-3f * size) {
            d -= c->spreadExtra;
          }
          // An Arabic vowel sign drawn with no advance stands over its
          // letter: it takes no room, nor is the letter's room read up to it.
          // Signs are accents: a line of neither is told by those marks.
          auto vowel_sign = [&](size_t k) {
            return facts.accent[k] && !facts.control[k] && codes[k] >= 0x0610 &&
                   xqArabicJoiningType(codes[k]) == 'T' && facts.end[k].x == facts.start[k].x;
          };
          const bool by_accent = (facts.accent[size_t(i)] | facts.accent[size_t(i + 1)]) != 0;
          if (by_accent && vowel_sign(size_t(i))) {
            advance = 0;
          } else if (by_accent && vowel_sign(size_t(i + 1))) {
            advance = j.width;
          } else if (accent_pair) {
            // The accent keeps its place over its letter, before or after it.
            advance = d;
          } else if (EntryIsSpace(j)) {
            // A line justified by word spacing holds its spaces wider than
            // a plain space by that spacing: it is the text's own, not a gap.
            // A line justified by word spacing or by positioning holds its
            // spaces wider than a plain space: that is the text's own, not a
            // gap an edit opened (a space at most one em, as the line's
            // others stand).
            float allow = 3 * space + std::max(0.0f, run_spacing.OwnOnPage(c, control, true));
            if (typical > allow && typical <= std::max(allow, size)) allow = 1.25f * typical;
            advance = d >= 0 && space > 0 && d <= allow ? d : space;
            // A small picture the page set in the line between the two
            // keeps its room: closed up to a word space, the words after it
            // ran in under it.
            if (advance != d && d > allow && space > 0 && PictureInGap(l, a.x + j.width, n.x, size, &line_images)) {
              advance = d;
            }
            // A glyph with no character value reads as a blank, yet it is
            // drawn at its own advance: closed up to a space, the glyphs
            // after it were set over it (a run of such glyphs, all of them
            // on one place). Where the page set the next glyph closer, as
            // read, it stays so.
            if (!control && j.code == kXQCharSyntheticSpace && advance != d && advance < j.width)
              advance = d >= j.width - 0.3f * size && d <= j.width + 0.5f * size ? d : j.width;
            // A space glyph a reflow placed reads no wider than that reflow's
            // copy read it (its note, without the text's own spacing, which
            // may have changed since): read at the width the fit spread it
            // to, one reflow's spacing passed for natural to the next, and
            // text typed and taken out again left the paragraph broken a
            // word early. A space the fit closed up reads as the line holds
            // it, down to a bound: a paragraph whose words grow replace
            // after replace keeps its lines as far as its spaces give. A gap
            // spread past the fit's word spacing (a loose line's), or on a
            // line whose text was set at another size since, reads as
            // placed: taken back to its note there, the fit spread the
            // letters of its words apart.
            j.measured = advance == d;
            if (!control && code == 32 && space > 0 && c->gapNext == c && c->gapSpaces > 0 && advance == d) {
              const float noted = c->gapSpaces * space + held - off;
              const bool resized = l->edited && std::fabs(j.size - l->fontSize) > 1e-3f * j.size;
              if (d <= kMostWordSpread * noted && !resized) {
                advance = std::clamp(d, kLeastWordSpread * noted, noted);
              } else {
                // Read as placed, the gap is no measure for the note: a loose
                // line's spread noted would pass for natural ever after.
                j.measured = false;
              }
            }
            // The gap after a list item's label keeps the item's text at its
            // tab: closed to a word space, the text ran up to its bullet
            // after any edit. The gap noted when the line was read stands
            // for it once an edit moved the text after it.
            // A label the page followed by its space glyph and then a jump
            // of the pen ("3.1 " and the title at its tab): the gap made for
            // the jump is the label's tab, once it is wider than a word
            // space. So is the gap after a chapter number ("3   Model").
            // Either counts only across a gap that is no word space.
            bool tab_only = false;
            bool label = space > 0 && AfterListLabel(l, i, facts, &tab_only);
            if (!label && control && i >= 2 && i <= kMaxLabel + kMaxLead + 1 && space > 0 && j.code == kXQCharSyntheticSpace &&
                !facts.control[size_t(i - 1)] && codes[size_t(i - 1)] == 32 && AfterListLabel(l, i - 1, facts, &tab_only)) {
              label = true;
              tab_only = true;
            }
            if (label) {
              // A right-to-left item's gap was noted as shown, from its
              // text's last letter on to its bullet: in spaces of the
              // text's font, which follows it as read, not the bullet's.
              float unit = space;
              if (control && c->gapNext && c->gapNext == l->chars[i - 1] && !facts.control[size_t(i + 1)]) {
                const float text_space = xqTLSpaceWidth(l->chars[i + 1]);
                if (text_space > 0) unit = text_space;
              }
              float noted = control && j.code == kXQCharSyntheticSpace && c->gapSpaces > 0 ? c->gapSpaces * unit : 0.0f;
              // The tab is a stop, not a width: a label set at another size
              // since (its gap's space keeps the size it was noted at) leaves
              // the text where the label and its gap reached then, as the
              // item's next lines hang, and takes at least a space once
              // grown past it. Scaled with the font, the first line stood
              // off its own next lines.
              bool at_stop = false;
              if (noted > 0 && unit == space && i > 0 && !facts.control[size_t(i - 1)]) {
                const float gap_size = c->originalSize > 0 ? c->originalSize : j.size;
                const float k = gap_size > 0 ? Size(l->chars[i - 1]) / gap_size : 1.0f;
                const float label_w = a.x - facts.start[0].x;
                if (k > 0 && std::fabs(k - 1) > 1e-3f && label_w >= 0) {
                  noted = std::max(space, (label_w + noted) / k - label_w);
                  at_stop = true;
                }
              }
              // Read right to left from the places shown, the text stands
              // before its bullet's space: the space's own note is the gap.
              const bool noted_rtl = d < 0 && !control && code == 32 && c->gapNext == c && c->gapSpaces > kNarrowTab;
              const float label_gap = noted > 0 ? noted : noted_rtl ? c->gapSpaces * space + held - off : d;
              const bool wide = (at_stop || label_gap > allow) && label_gap <= 4 * size;
              if (wide) advance = label_gap;
              // It is the item's tab, however the line's spaces were spread:
              // wider than they are, or two spaces or more on the line that
              // opens the paragraph ("(e.g." opening a justified paragraph's
              // later line is no label). Told by the line's place, that copy
              // of the line is not kept.
              const bool opening = !wide && !tab_only && l == first && label_gap >= 2 * space && label_gap <= 4 * size;
              // So is a narrower one the page set by position there, noted on
              // the space made for it, wider than a word space: read from
              // where an edit left the text after it (an import set its new
              // text further on first), it closed to a word space, and the
              // item's text stood short of the stop its other items keep.
              // A label's space glyph whose note holds such a tab (an import
              // noted it, holdLabelSpace) is read as placed: a fit that set the
              // box smaller kept the text at its tab, further than the note.
              const bool own_note = !control && code == 32 && c->gapNext == c && c->gapSpaces > kNarrowTab;
              const bool narrow = !wide && !opening && !tab_only && (noted > 0 || own_note) && l == first &&
                                  label_gap > kNarrowTab * space && label_gap <= 4 * size;
              // On the opening line the noted gap is the tab as well: a copy
              // that met the label at its line's end (an import's new text
              // stood on the next line) closed the gap to a word space, and
              // read as placed the text stayed there.
              if ((opening || narrow) && (noted > 0 || own_note)) advance = label_gap;
              if (advance == label_gap && (wide || opening || narrow)) {
                if (opening || narrow) reaches_back = true;
                HoldLabelGap(out, line_from);
              }
            }
            // A space made for a gap the page set by position keeps that gap
            // in spaces of its font. Read from the page at another width, the
            // gap was laid out at another size (its words grew and it did
            // not) or closed up or spread by a justification; read as
            // natural, it closed up again at every reflow until the words ran
            // together, however little each fit had closed it.
            // The space took the size of the glyph before it when it was
            // made, and a size change leaves control characters as they
            // were: a glyph set at another size since, whose gap still
            // stands as noted at the old size, had its gap kept in points.
            // The gap is a word space of the text's size: it scales with
            // the glyphs, as a space glyph would, the text's own letter
            // spacing it holds (a run's last glyph's) kept as set. Kept in
            // points, a line set smaller stayed as wide as its gaps and a
            // fit shrank it further than it needed. A gap that moved with
            // its glyphs (a fit scales the places too) reads as placed: the
            // fit notes on the space the size it set the gap at, or the
            // gaps of a paragraph a Replace set smaller were scaled twice
            // and its words closed up.
            const float noted = c->gapSpaces * space;
            bool rescaled = false;
            if (advance == d && control && j.code == kXQCharSyntheticSpace && j.width <= 0 &&
                c->gapNext == l->chars[i + 1] && c->gapSpaces > 0 && noted <= allow) {
              const float before_size = i > 0 && !facts.control[size_t(i - 1)] ? Size(l->chars[i - 1]) : j.size;
              const float gap_size = c->originalSize > 0 ? c->originalSize : j.size;
              const float k = gap_size > 0 ? before_size / gap_size : 1.0f;
              const float at_old = k > 0 ? noted / k : 0.0f;
              if (std::fabs(k - 1) > 1e-3f && std::fabs(d - at_old) <= 1e-3f * std::max(d, at_old) + 0.005f) {
                const float own = held - off;
                advance = std::max(0.0f, own + (d - own) * k);
                rescaled = true;
              } else if (std::fabs(d - noted) > 1e-4f * size) {
                advance = noted;
              }
            }
            // An edit left the space before the glyph it stood before on
            // the page, at no place the page gave them: the gap it noted,
            // where that is a word space as the line's others may be.
            if (!rescaled && advance != d && control && j.code == kXQCharSyntheticSpace && j.width <= 0 &&
                c->gapNext == l->chars[i + 1] && c->gapSpaces > 0 && c->gapSpaces * space <= allow) {
              advance = c->gapSpaces * space;
            }
            // A gap between two cells of a table row beside the row an edit
            // sets again stays: a row pushed down a line keeps its columns.
            if (keep_gaps && d > allow) advance = d;
          } else if (d >= j.width - 0.3f * size && d <= j.width + 0.5f * size) {
            advance = d;
            // A gap set by position that reads as a word break keeps its
            // width: a tight line's letter spacing closed it up with the
            // glyph's own advance until the two words read as one.
            if (!control && !facts.control[size_t(i + 1)] && !IsSpaceCode(codes[size_t(i + 1)]) &&
                d + off - held - j.width > kReadWordGap * size &&
                LettersApart(l, i, facts, d, off) + off - held - j.width > kReadWordGap * size) {
              j.partedAfter = true;
            }
          } else if (!control && d > j.width + 0.5f * size && d <= j.width + 4 * size && !facts.control[size_t(i + 1)] &&
                     !IsSpaceCode(codes[size_t(i + 1)]) && LabelSetApart(l, i + 1, facts, d - j.width, space)) {
            // A label the page set its item's text apart from by position
            // alone keeps it at its tab, edited or not: no letter spacing
            // opens or closes it, nor inside the label.
            advance = d;
            KeepLabelApart(out, line_from, out.size());
          } else if (!l->edited && !control && !EntryIsSpace(j) && !IsSpaceCode(codes[size_t(i + 1)]) &&
                     d > j.width + 0.5f * size && d <= j.width + 3 * size) {
            // Words parted by positioning with no space between them: the
            // gap is the text's own word space, kept where the words stay
            // on one line, not closed up.
            word_gap = d - j.width;
            NoteGap(c, l->chars[i + 1], word_gap, space);
          } else if (code == '.' && !control && d > j.width && d <= j.width + 2 * size && LeaderDotAt(l, i, facts)) [[unlikely]] {
            // A leader's dots the page set apart by moves of the pen (offsets
            // inside one string, as TeX sets a contents line's) keep their
            // pitch on an edited line too: read at their advance, an edit of
            // the title drew the leader closed up, "Out ..........".
            advance = d;
            j.partedAfter = true;
          }
        } else if (EntryIsSpace(j)) {
          // A space made for a gap has no width of its own: one a reflow's
          // break parted keeps the gap its words had, not the font's space.
          const float parted = control && j.code == kXQCharSyntheticSpace && j.width <= 0
                                   ? PartedGap(l, last, c, space)
                                   : 0.0f;
          advance = parted > 0 ? parted : std::max(j.width, space);
          // The gap after a list item's label its opening line ends with (a
          // translation's text stands on the next line until the copy is
          // set) is the tab noted, as within a line: closed to a word space,
          // the text was set there and read so ever after.
          if (!(parted > 0) && control && j.code == kXQCharSyntheticSpace && j.width <= 0 && l == first &&
              c->gapSpaces > 0 && space > 0 && c->gapSpaces * space <= 4 * size && AfterListLabel(l, i, facts)) {
            advance = c->gapSpaces * space;
            reaches_back = true;
            if (c->gapSpaces > kNarrowTab) HoldLabelGap(out, line_from);
          }
          // A space glyph that ended its line as a reflow placed it keeps
          // the width that reflow read. A list label's space glyph may be
          // drawn smaller than its item's text (8 points before 10): that
          // is the page's, not a line set at another size since, and its
          // note holds the item's tab.
          bool resized = l->edited && std::fabs(j.size - l->fontSize) > 1e-3f * j.size;
          const bool label_space = !control && code == 32 && c->gapNext == c && l == first &&
                                   (resized || c->gapSpaces > kNarrowTab) && AfterListLabel(l, i, facts);
          if (label_space) resized = false;
          if (!control && code == 32 && space > 0 && c->gapNext == c && c->gapSpaces > 0 && !resized) {
            advance = c->gapSpaces * space + held - off;
            j.measured = true;
            // Wider than a word space, that note is the item's tab, as a
            // space made for the gap notes it: a justified line the text
            // comes back to spreads its word spaces, not this one.
            if (label_space && c->gapSpaces > kNarrowTab && advance <= 4 * size) {
              reaches_back = true;
              HoldLabelGap(out, line_from);
            }
          }
        } else if (!control && c->gapNext == c && c->gapSpaces > 0 && space > 0) {
          // A glyph its line ends after since what followed it there was
          // deleted keeps the advance it had within the line (its note),
          // and the text's own spacing after it, which its place would
          // hold had a character followed: moved back within a line, it
          // stands off the next as it did.
          advance = c->gapSpaces * space + held - off;
        }
        // A space made for a narrow gap the page set by position
        // ("law.)-130(That") is as narrow as a word gap may be: the letter
        // spacing of a tight line, after the glyph before it, closed it up
        // further until the two words read as one.
        if (control && j.code == kXQCharSyntheticSpace && had_entry && advance < 2 * kReadWordGap * size) {
          XQJC& before = out[out.size() - 2];
          if (!before.control && !EntryIsSpace(before) && !EntryIsBreak(before)) before.partedAfter = true;
        }
        const float raw = advance;
        advance += wanted - held + off;
        j.ownSpacing = wanted;
        if (EntryIsBreak(j) || (control && j.code != kXQCharTab && !EntryIsSpace(j))) advance = 0;
        // A tab after a list item's label on the item's first line reaches
        // the paragraph's hanging indent, the item's text: a tab typed or
        // pasted there stands where it went in, no wider, and the text ran
        // on from the label.
        bool label_tab = false;
        if (control && j.code == kXQCharTab && i >= 1 && i + 1 < l->count) {
          const float stop = LabelTabStop(l, i, facts, out, line_from);
          if (stop > 0) advance = stop;
          // Read from the paragraph's settings, not the line's characters:
          // the copy is not kept, for those may change alone.
          if (stop > 0) reaches_back = true;
          label_tab = stop > 0;
        }
        // A tab typed or imported where its paragraph has no stop took no
        // room of its own: the words it parted ran together. It reaches
        // the next default stop instead, set once the lines are broken,
        // and a line may end after it. One the page set with its room, a
        // row's cell boundary, or a stop's keeps what it has.
        if (control && j.code == kXQCharTab && !label_tab && (stop_gap || (!keep_gaps && !row_scope)) &&
            ((c->flags & kXQTextDefaultStop) || (i + 1 < l->count && raw <= 0.01f * size && !(c->tabWidth > 0) &&
                                                 !XQTLHoldTabsScope::Active())) &&
            DefaultStopsFor(l)) {
          j.defaultStop = true;
          j.breakAfter = true;
          reaches_back = true;
        }
        j.advance = advance;
        // A gap made for a thin space the page put keeps its width.
        j.keepsWidth = control && j.code == kXQCharSyntheticSpace && j.width <= 0 && space > 0 && advance > 0 &&
                       advance < kThinGap * space && !j.labelGap;
        if (stand_in) {
          // A stand-in takes no room of its own: it keeps its place in the
          // ligature's box, and what follows comes after the ligature as the
          // page set it, or at its end where the page's place reads as a gap.
          // Measured one by one, a stand-in set far back in a wide glyph's box
          // gave the glyph its whole width and itself the way back again.
          XQJC& lig = out[out.size() - 2];
          const float lig_size = lig.size > 0 ? lig.size : 10;
          float total = lig.width;
          if (i + 1 < l->count) {
            const float reach = facts.start[size_t(i + 1)].x - facts.start[size_t(i - 1)].x;
            if (reach >= lig.width - 0.3f * lig_size && reach <= lig.width + 0.5f * lig_size) total = reach;
          }
          if (std::fabs(raw_before + raw - total) > 0.01f) {
            const float placed = std::clamp(facts.start[size_t(i)].x - facts.start[size_t(i - 1)].x, 0.0f, total);
            lig.advance += placed - raw_before;
            j.advance += total - placed - raw;
            j.width = total - placed;
          }
        }
        raw_before = raw;
        if (word_gap > 0) out.push_back(XQJC{kXQCharSyntheticSpace, word_gap, 0, 0, nullptr});
      }
      unspaced = unspaced || line_unspaced;
      // A line of a box an earlier session wrote may hold the spread of a
      // justified fit.
      if (written_box) [[unlikely]] TakeOutWrittenSpread(l, facts, out, line_from);
      // The text's own hyphen goes too unless a line ends there again.
      if (typed >= 0) hyphens.push_back(l->chars[typed]);
      // A line that ends without a break or space ends a word: a space
      // without a character stands there, kept as a gap when the words
      // meet on one line. A hyphen the text kept after a glyph there, the
      // word going on with no part to join ("CD-" over "ROMs", "01-" over
      // "618"), joins the parts as the text reads them: no space, but a
      // line may end after it again. A line the reflow ended inside the
      // text ends no word: the text goes on across its end as it reads.
      if (l != last && l->count > 0 && !hyphen_end && out.size() - line_from < 2) reaches_back = true;
      if (l != last && l->count > 0 && !hyphen_end && !out.empty()) {
        XQJC& end = out.back();
        const XQJC* before = out.size() >= 2 ? &out[out.size() - 2] : nullptr;
        const bool kept_hyphen = (end.code == '-' || end.code == 0x2010 || end.code == 0x2011) && end.chr &&
                                 !xqTLIsControlChar(end.chr) && before && before->chr &&
                                 !xqTLIsControlChar(before->chr) && !EntryIsSpace(*before) && !EntryIsBreak(*before);
        if (kept_hyphen) {
          end.breakAfter = true;
        } else if (!EntryIsSpace(end) && !EntryIsBreak(end) && !l->endsInText &&
                   !(end.code >= 0x2E80 && yzvSetsUnspaced(end.code))) {
          const float parted = PartedGap(l, last, end.chr, space);
          out.push_back(XQJC{kXQCharSyntheticSpace, parted > 0 ? parted : space, 0, 0, nullptr});
        }
      }
      // A gap kept across the line's end holds only while the next line
      // starts with the character it parted from: the copy is not kept.
      // (A space's note of its own advance is no such gap.)
      if (l != last && l->count > 0 && l->chars[l->count - 1] && l->chars[l->count - 1]->gapNext &&
          l->chars[l->count - 1]->gapNext != l->chars[l->count - 1]) {
        reaches_back = true;
      }
      // An edited line is placed anew by the reflow that copies it: its copy
      // would not be the same the next time.
      if (memo && !reaches_back && !l->edited) {
        if (later) {
          XQJLineToKeep& k = later->emplace_back(XQJLineToKeep{l, is_last, typed, keep_soft, space_in, space, line_from,
                                                               out.size(), code_from, code_from + codes.size()});
          k.hyphenFrom = hyphens_from;
          k.hyphenTo = hyphens.size();
          k.hyphensListed = dropped != nullptr;
          k.unspaced = line_unspaced;
          if (digested) {
            std::memcpy(k.digest, digest.words, sizeof k.digest);
            k.digested = true;
          }
        } else {
          memo->Keep(l, is_last, typed, keep_soft, space_in, space, out.data() + line_from, out.size() - line_from,
                     codes.data(), codes.size(), digested ? &digest : nullptr, &hyphens, hyphens_from, hyphens.size(),
                     line_unspaced);
        }
      }
      if (l == last) break;
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "createJCFromTLine");
    out.clear();
    if (all_codes) all_codes->clear();
    if (later) later->clear();
    if (dropped) dropped->clear();
    return false;
  }
  if (unspaced) [[unlikely]] ReadUnspacedBreaks(out, StackedColumn(first, last));
  if (break_hints_noted.load(std::memory_order_relaxed)) [[unlikely]] ReadBreakHints(out);
  return true;
}

bool xqJColumnBreaks(std::vector<XQJC>& chars, const std::vector<float>& widths) {
  // The largest Chinese or Japanese glyph, and whether three are there.
  float largest = 0;
  int unspaced = 0;
  for (const XQJC& c : chars) {
    if (!c.chr || c.control || c.code < 0x2E80 || !yzvSetsUnspaced(c.code)) continue;
    ++unspaced;
    largest = std::max(largest, c.size);
  }
  if (unspaced < 3 || !(largest > 0) || widths.empty()) return false;
  for (const float w : widths) {
    if (!(w < 2 * largest)) return false;
  }
  bool any = false;
  for (size_t i = 0; i + 1 < chars.size(); ++i) {
    XQJC& a = chars[i];
    const XQJC& b = chars[i + 1];
    if (a.breakAfter || !a.chr || !b.chr || a.control || b.control || b.joined || a.hyphen || a.more[0]) continue;
    if (!ColumnBreak(a, b)) continue;
    a.breakAfter = a.unspacedBreak = true;
    any = true;
  }
  return any;
}

bool xqJReachDefaultStops(std::vector<XQJC>& chars, const std::vector<XQJLine>& lines, float origin, float every,
                          const std::function<float(size_t)>& lineStart, const std::function<float(size_t)>& lineWidth) {
  if (!(every > 0) || !std::isfinite(origin)) return false;
  bool changed = false;
  for (size_t j = 0; j < lines.size(); ++j) {
    const XQJLine& jl = lines[j];
    const float start = lineStart(j), width = lineWidth(j);
    if (!std::isfinite(start) || !std::isfinite(width)) continue;
    double pen = 0;  // from the line's start
    for (int k = jl.from; k < jl.to && size_t(k) < chars.size(); ++k) {
      XQJC& c = chars[size_t(k)];
      if (c.defaultStop) {
        const double at = start - origin + pen;
        // The next stop past the tab's place; one a hair past it is no
        // room to reach (the place may round either way of it).
        const double stop = (std::floor((at + 0.05) / every) + std::max<int>(1, c.stops)) * every;
        double advance = stop - at;
        if (pen + advance > width) advance = std::max(0.0, width - pen);
        if (std::fabs(advance - c.advance) > 0.01) {
          c.advance = float(advance);
          changed = true;
        }
      }
      pen += c.advance;
    }
  }
  return changed;
}

std::vector<XQJLine> createJLines(const std::vector<XQJC>& chars, const std::vector<float>& widths,
                                  bool breakWideWords, float wideRoom, float wholeWordRoom) {
  std::vector<XQJLine> lines;
  const int n = int(chars.size());
  auto width_of = [&](size_t line) {
    if (widths.empty()) return 1e9f;
    return widths[std::min(line, widths.size() - 1)];
  };
  XQJLine cur{0, 0, 0, 0, false};
  float pen = 0;  // where the next character starts
  int i = 0;
  auto finish = [&](int to, bool forced) {
    cur.to = to;
    cur.forced = forced;
    // Spaces before the line's last glyph are its word spaces.
    cur.spaces = 0;
    int last_glyph = -1;
    for (int k = cur.from; k < cur.to; ++k) {
      if (!EntryIsSpace(chars[size_t(k)]) && !EntryIsBreak(chars[size_t(k)])) last_glyph = k;
    }
    for (int k = cur.from; k < last_glyph; ++k) {
      if (EntryIsSpace(chars[size_t(k)])) ++cur.spaces;
    }
    lines.push_back(cur);
    cur = XQJLine{to, to, 0, 0, false};
    pen = 0;
  };
  while (i < n) {
    // A word: glyphs up to the next space or break, then its spaces.
    int end = i;
    float word = 0, fit = 0;
    while (end < n && !EntryIsSpace(chars[size_t(end)]) && !EntryIsBreak(chars[size_t(end)])) {
      fit = word + chars[size_t(end)].width;
      word += chars[size_t(end)].advance;
      // Chinese and Japanese text may end a line between its letters.
      if (chars[size_t(end++)].unspacedBreak) break;
    }
    if (end > i && cur.to > cur.from && pen + fit > width_of(lines.size()) + 0.01f) finish(i, false);
    // A word too wide for the line even alone, one that would set a letter
    // wholly past its end, is broken between its letters: the longest
    // piece that fits, one letter at least, on each line, the rest going on
    // as the next line's word.
    const bool stands_whole =
        wholeWordRoom > 0 &&
        pen + word - chars[size_t(end - 1)].advance <= width_of(lines.size()) + wideRoom + wholeWordRoom + 0.5f;
    while (breakWideWords && !stands_whole && end - i >= 2 &&
           pen + word - chars[size_t(end - 1)].advance > width_of(lines.size()) + wideRoom + 0.5f) {
      const float width = width_of(lines.size()) + wideRoom;
      int cut = -1;
      float cut_fit = 0, cut_word = 0, run = 0;
      // The longest piece that fits and ends where the word's text allows
      // a break (after a slash of an address), else between letters.
      int at_break = -1;
      float break_fit = 0, break_word = 0;
      for (int k = i + 1; k < end; ++k) {
        run += chars[size_t(k - 1)].advance;
        if (!LettersPartBetween(chars[size_t(k - 1)], chars[size_t(k)])) continue;
        const float piece = run - chars[size_t(k - 1)].advance + chars[size_t(k - 1)].width;
        if (cut >= 0 && pen + piece > width + 0.01f) break;
        if (pen + piece <= width + 0.01f && BreaksInsideWordBetween(chars[size_t(k - 1)], chars[size_t(k)])) {
          at_break = k;
          break_fit = piece;
          break_word = run;
        }
        cut = k;
        cut_fit = piece;
        cut_word = run;
        if (pen + piece > width + 0.01f) break;
      }
      if (at_break >= 0) {
        cut = at_break;
        cut_fit = break_fit;
        cut_word = break_word;
      }
      if (cut < 0) break;
      cur.natural = pen + cut_fit;
      cur.split = true;
      finish(cut, false);
      i = cut;
      fit -= cut_word;
      word -= cut_word;
    }
    if (end > i) {
      cur.natural = pen + fit;
      pen += word;
      cur.to = end;
    }
    while (end < n && EntryIsSpace(chars[size_t(end)])) {
      pen += chars[size_t(end)].advance;
      ++end;
    }
    cur.to = end;
    if (end < n && EntryIsBreak(chars[size_t(end)])) {
      finish(end + 1, true);
      ++end;
    }
    i = end;
  }
  if (cur.to > cur.from || lines.empty()) finish(cur.to, true);
  return lines;
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {

void setJStatePreset(XQJState* js, char mode, bool forceReflow, bool paraJoin) {
  if (!js) return;
  *js = XQJState{};
  js->mode = uint8_t(mode);
  switch (mode) {
    case 'A':
    case 'F':
    case 'f': *js = {0.95f, 1.5f, 0.925f, 1.1f, 8, 3, 110, 0.5f, 220, uint8_t(mode)}; break;
    case 'C': *js = {1, 1, 1, 2, 0, 100, 200, 0.5f, 400, uint8_t(mode)}; break;
    case 'L':
    case 'R': *js = {1, 100, 1, 100, forceReflow ? 8 : 1, 3, 200, 0.5f, 400, uint8_t(mode)}; break;
    default: js->linePenalty = 0.5f; break;
  }
  if (paraJoin) {
    js->minWordSpace = 0.6f;
    js->minCharSpace = 0.5f;
  }
}

namespace {

// The least and greatest of a set of advances.
struct AdvanceRange {
  double low = 0, high = 0;
  bool any = false;
  void Add(double a) {
    if (!any) {
      low = high = a;
      any = true;
    } else {
      low = std::min(low, a);
      high = std::max(high, a);
    }
  }
};

// Whether holding every advance `a` of the range to its bounds, as
//   if (a * lower > a + v) v = (lower - 1) * a; else if (a + v > upper * a) v = (upper - 1) * a;
// with `slack` added on the lower side, leaves v as it is: the tests are
// linear in a, so their extremes lie at the range's ends, and a margin far
// above the rounding of the tests keeps the answer sure. Near a bound the
// answer is no, and the advances are held one by one.
bool WithinBounds(const AdvanceRange& r, double v, double lower, double upper, double slack) {
  if (!r.any) return true;
  const double low_bound = std::max((lower - 1) * r.low, (lower - 1) * r.high) + slack;
  const double high_bound = std::min((upper - 1) * r.low, (upper - 1) * r.high);
  const double margin = 1e-7 * (1 + std::fabs(v) + std::max(std::fabs(r.low), std::fabs(r.high)));
  return v >= low_bound + margin && v <= high_bound - margin;
}

// The pass of a line's fit over its entries, one entry after another: a
// line that goes on past an end carries on from where that end left it.
// Glyphs and the spaces before the line's last glyph: the sums as they
// stood at the last glyph are those of the spaces before it, and the last
// glyph counts its width, not its advance.
struct FitRun {
  int last_glyph = -1;
  double G = 0, S = 0;
  int g = 0, k = 0;
  double glyphs_run = 0, spaces_run = 0;
  int spaces_counted = 0;
  // A space that keeps its width (XQJC::keepsWidth) was passed: a line
  // closing up counts those before its last glyph, which the others close
  // for (few lines hold one, and the count is not kept glyph by glyph).
  bool kept_seen = false;
  // The advances the spacing bounds hold: of the spaces before the last
  // glyph, and of the glyphs that open a gap (none joined to them).
  AdvanceRange spaces_seen, spaces, gaps;
  bool spaces_grew = false;  // spaces_seen took a space since `spaces` was taken
  bool gap_pending = false;
  double gap_advance = 0;
  bool parted_before = false;  // the glyph before opens no letter gap (XQJC::partedAfter)
  // The spaces before the first glyph: no gap between words, they keep
  // their width and take that much of the line's room.
  float lead = 0;
  // A list label's gap keeps its width too, where a glyph follows it: all
  // of them, and the last one, after entry `tab_at`. A gap past the last
  // glyph follows its label, that glyph: it can only be the last one.
  double tab = 0, tab_last = 0;
  int tab_at = -1;
  double TabBeforeLastGlyph() const { return last_glyph > tab_at ? tab : tab - tab_last; }

  void Add(const XQJC& c, int i) {
    if (gap_pending && !c.joined) gaps.Add(gap_advance);
    gap_pending = false;
    if (EntryIsBreak(c)) return;
    if (EntryIsSpace(c)) {
      if (c.labelGap) {
        if (last_glyph < 0) {
          lead += c.advance;
        } else {
          tab += c.advance;
          tab_last = c.advance;
          tab_at = i;
        }
        return;
      }
      if (last_glyph < 0) lead += c.advance;
      spaces_seen.Add(c.advance);
      spaces_grew = true;
      if (g > 0) {
        spaces_run += c.advance;
        ++spaces_counted;
        kept_seen |= c.keepsWidth;
      }
      return;
    }
    // The spacing after the line's last glyph does not count; an entry
    // joined to the glyph before it opens no gap of its own.
    last_glyph = i;
    G = glyphs_run + c.width;
    glyphs_run += c.advance;
    S = spaces_run;
    k = spaces_counted;
    if (spaces_grew) {
      spaces = spaces_seen;
      spaces_grew = false;
    }
    // Nor does one the page set apart from the glyph before by position:
    // that gap is no letter gap.
    if (!c.joined && !parted_before) ++g;
    parted_before = c.partedAfter;
    if (c.code > 32 && c.code != kXQCharSyntheticSpace && !c.joined && !c.partedAfter) {
      gap_pending = true;
      gap_advance = c.advance;
    }
  }
};

// The fit of entries from..to (exclusive) the accessor gives, the pass over
// them taken: a line of the copy, or one with a hyphen after its last
// entry, with no copy made of it.
// `Kept`: the run passed a space that keeps its width (the fit of a line
// with none, by far the most, reads no count of them).
template <bool Kept, class Entry>
XQJFit FinishFitAs(const XQJState& js, const Entry& at, int from, int to, float width, const FitRun& run) {
  XQJFit f{0, 0, 1, 1, true};
  const float W = float(width - run.lead - run.TabBeforeLastGlyph());
  const int last_glyph = run.last_glyph;
  const double G = run.G, S = run.S;
  const int g = run.g, k = run.k;
  const AdvanceRange& spaces = run.spaces;
  // The line ends after its last entry: a glyph there opens its gap.
  AdvanceRange gaps = run.gaps;
  if (run.gap_pending) gaps.Add(run.gap_advance);
  if (G <= 0) return f;
  double x = 0, e = 0;
  if (js.minCharSpace > 1 && g > 1) {
    x = (js.minCharSpace - 1) * G / (g - 1);
    f.charSpaceRatio = js.minCharSpace;
  }
  if (js.minWordSpace > 1 && k > 0) {
    e = (js.minWordSpace - 1) * S / k;
    f.wordSpaceRatio = js.minWordSpace;
  }
  if (k == 0 && g == 1) {
    f.fits = S + G - W < 0.1;
    return f;
  }
  double T = 0;
  // Spaces that keep their width take no part when the line closes up:
  // the others close by as much more.
  int kk = 0;
  double K = 0;
  if constexpr (Kept) {
    // Counted as the run counts spaces: once a glyph opened a gap.
    int glyphs = 0;
    bool parted = false;
    for (int i = from; i < last_glyph; ++i) {
      const XQJC& c = at(i);
      if (EntryIsBreak(c)) continue;
      if (EntryIsSpace(c)) {
        if (glyphs > 0 && c.keepsWidth && !c.labelGap) {
          K += c.advance;
          ++kk;
        }
        continue;
      }
      if (!c.joined && !parted) ++glyphs;
      parted = c.partedAfter;
    }
  }
  const auto closing = [k, kk](double extra) {
    if constexpr (Kept) return extra < 0 ? k - kk : k;
    return k;
  };
  if (k > 0) {
    e = (W - G - S) / k;
    if constexpr (Kept) {
      if (e < 0 && kk > 0) e = k > kk ? (W - G - S) / (k - kk) : 0;
    }
    const bool held = (!Kept || kk == 0) && WithinBounds(spaces, e, js.minWordSpace, js.maxWordSpace, 0);
    for (int i = held ? last_glyph : from; i < last_glyph; ++i) {
      const XQJC& c = at(i);
      if (!EntryIsSpace(c) || c.labelGap) continue;
      const double a = c.advance;
      if constexpr (Kept) {
        if (c.keepsWidth && e < 0) continue;
      }
      if (a * js.minWordSpace > a + e) {
        e = (js.minWordSpace - 1) * a;
      } else if (a + e > js.maxWordSpace * a) {
        e = (js.maxWordSpace - 1) * a;
      }
    }
    T = closing(e) * e + S;
  }
  x = g == 1 ? 0 : (W - G - T) / (g - 1);
  double L = 0;
  if (k == 0) {
    // A word wider than the measure closes up no further than its glyphs'
    // bounds: held to the measure alone, its letters were drawn one on
    // another. It then runs on past the measure and does not fit.
    for (int i = from; x < 0 && i <= last_glyph; ++i) {
      const XQJC& c = at(i);
      if (c.code <= 32 || c.code == kXQCharSyntheticSpace || EntryIsBreak(c) || c.joined) continue;
      if (i + 1 < to && (at(i + 1).joined || c.partedAfter)) continue;
      const double a = c.advance;
      if (a * js.minCharSpace - (a + x) > 0.03) x = (js.minCharSpace - 1) * a;
    }
    L = (g - 1) * x + G;
    f.glyphExtra = float(x);
    f.charSpaceRatio = L / G;
    f.wordSpaceRatio = 1;
    f.fits = std::fabs(L - W) < 0.1;
    return f;
  }
  // Past the last glyph stand only spaces and breaks, which have no gap.
  const bool held = WithinBounds(gaps, x, js.minCharSpace, js.maxCharSpace, -0.03);
  for (int i = held ? last_glyph + 1 : from; i <= last_glyph; ++i) {
    const XQJC& c = at(i);
    if (c.code <= 32 || c.code == kXQCharSyntheticSpace || EntryIsBreak(c) || c.joined) continue;
    // Nor has a glyph the next one is joined to (an accent over its letter).
    if (i + 1 < to && (at(i + 1).joined || c.partedAfter)) continue;
    const double a = c.advance;
    if (a * js.minCharSpace - (a + x) > 0.03) {
      x = (js.minCharSpace - 1) * a;
    } else if (a + x > js.maxCharSpace * a) {
      x = (js.maxCharSpace - 1) * a;
    }
  }
  f.glyphExtra = float(x);
  L = (g - 1) * x + G;
  f.charSpaceRatio = L / G;
  bool fits = true;
  if (S == 0) {
    f.wordSpaceRatio = 1;
  } else {
    e = (W - L - S) / k;
    f.wordSpaceRatio = (W - L) / S;
    if (Kept && e < 0 && kk > 0) {
      // Closed up at the spaces that may close: their ratio is the line's.
      if (k > kk && S - K > 0) {
        e = (W - L - S) / (k - kk);
        f.wordSpaceRatio = (W - L - K) / (S - K);
      } else {
        e = 0;
        fits = false;
      }
    }
    if (js.minWordSpace - f.wordSpaceRatio > 0.001) fits = false;
    T = closing(e) * e + S;
  }
  f.spaceExtra = float(e);
  f.fits = fits && std::fabs(L + T - W) < 0.1;
  return f;
}

template <class Entry>
XQJFit FinishFit(const XQJState& js, const Entry& at, int from, int to, float width, const FitRun& run) {
  return run.kept_seen ? FinishFitAs<true>(js, at, from, to, width, run) : FinishFitAs<false>(js, at, from, to, width, run);
}

template <class Entry>
XQJFit FitEntries(const XQJState& js, const Entry& at, int from, int to, float W) {
  FitRun run;
  for (int i = from; i < to; ++i) run.Add(at(i), i);
  return FinishFit(js, at, from, to, W, run);
}

}  // namespace

XQJFit fitJLine(const XQJState& js, const std::vector<XQJC>& chars, int from, int to, float W) {
  const XQJC* entries = chars.data();
  return FitEntries(js, [entries](int i) -> const XQJC& { return entries[i]; }, from, to, W);
}

bool xqJLineOverflows(const XQJFit& fit) { return fit.charSpaceRatio < 0.9 || fit.wordSpaceRatio < 0.6; }

float scoreJLine(const XQJState& js, const XQJFit& fit, float penX, float start, float limit, bool hasNext) {
  double score = 0;
  const double rw = fit.wordSpaceRatio, rc = fit.charSpaceRatio;
  double d = rw < 1 ? 1 - js.minWordSpace : js.maxWordSpace - 1;
  if (d != 0) score += std::fabs(1 - rw) / d * 100 * 0.25;
  d = rc < 1 ? std::max(0.01, 1.0 - js.minCharSpace) : js.maxCharSpace - 1;
  d += 0.01;
  if (d != 0) score += std::fabs(1 - rc) / d * 100 * 0.5;
  if (penX > limit) {
    score += 5;
  } else if (hasNext || js.mode == 'A') {
    const double w = limit - start;
    if (limit - penX > 0 && w > 0) score += (limit - penX) / w * js.hyphenPenalty;
  }
  return float(score);
}

namespace {

constexpr float kNoScore = 100000;
// What a line beyond those the file set a paragraph in adds to its score
// (XQJState's spacing terms of one line reach 75 at most).
constexpr float kBeyondOwnLines = 100;
// A letter that starts further than this past a line's end is drawn wholly
// outside it (as the overflow report counts it).
constexpr float kPastSide = 0.5f;

// The thread's CPU time in milliseconds: the library renders on several
// threads, so the process's time would charge their work to this search.
int64_t ThreadCpuMs() {
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A word: leading spaces, glyphs, trailing spaces; a break closes its line.
struct JWord {
  int from, glyphs, glyphEnd, to;  // entries: start, first glyph, after the last glyph, end
  bool breaks;
};

void Words(const std::vector<XQJC>& chars, std::vector<JWord>& words) {
  words.clear();
  const int n = int(chars.size());
  int i = 0;
  while (i < n) {
    JWord w{i, i, i, i, false};
    while (i < n && EntryIsSpace(chars[size_t(i)])) ++i;
    w.glyphs = i;
    while (i < n && !EntryIsSpace(chars[size_t(i)]) && !EntryIsBreak(chars[size_t(i)])) {
      if (chars[size_t(i++)].breakAfter) break;
    }
    w.glyphEnd = i;
    while (i < n && EntryIsSpace(chars[size_t(i)])) ++i;
    if (i < n && EntryIsBreak(chars[size_t(i)])) {
      w.breaks = true;
      ++i;
    }
    w.to = i;
    words.push_back(w);
  }
}

bool IsLetterUpper(uint16_t c) { return std::iswupper(wint_t(c)) != 0; }
bool IsLetterLower(uint16_t c) { return std::iswlower(wint_t(c)) != 0; }

// One candidate end of a line: the entry it ends before, and for a
// hyphenated line the hyphen's advance after the entry before it.
struct JEnd {
  int end;
  float hyphen = -1;  // below 0: no hyphen
  bool typed = false;  // the text's own hyphen: no penalty, and not counted
  bool split = false;  // inside a word too wide for the line, no hyphen
};

// A line's fit asked of the search: its entries, the hyphen's advance and
// the width, the floats by their bits.
struct FitKey {
  int from, end;
  uint32_t hyphen, width;
  bool operator==(const FitKey& o) const {
    return from == o.from && end == o.end && hyphen == o.hyphen && width == o.width;
  }
};
struct FitKeyHash {
  size_t operator()(const FitKey& k) const {
    uint64_t h = uint64_t(uint32_t(k.from)) * 0x9E3779B97F4A7C15ull ^ uint64_t(uint32_t(k.end)) * 0xC2B2AE3D27D4EB4Full;
    h ^= (uint64_t(k.hyphen) << 32 | k.width) * 0x165667B19E3779F9ull;
    return size_t(h ^ (h >> 29));
  }
};
struct StateHash {
  size_t operator()(int64_t k) const {
    const uint64_t h = uint64_t(k) * 0x9E3779B97F4A7C15ull;
    return size_t(h ^ (h >> 31));
  }
};

// A table of the answers one search found, by open addressing in one
// array: the search asks and fills one at each step, and a map of nodes
// allocated a node for every answer and freed them all as it ended. The
// array is kept from search to search, but each search starts on a small
// part of it and widens that as it fills: answers scattered over room a
// long paragraph once needed cost a cache line each. A search's mark
// tells its own slots from those left before.
template <class Key, class Value, class Hash>
class SearchTable {
 public:
  void Clear() {
    size_ = 0;
    used_ = std::min<size_t>(kFirst, slots_.size());
    NextMark();
  }
  size_t size() const { return size_; }
  size_t Capacity() const { return slots_.size(); }
  Value* Find(const Key& key) {
    if (used_ == 0) return nullptr;
    for (size_t i = Hash()(key) & (used_ - 1);; i = (i + 1) & (used_ - 1)) {
      Slot& s = slots_[i];
      if (s.mark != mark_) return nullptr;
      if (s.key == key) return &s.value;
    }
  }
  // The value of `key`, and true when it was not there before and is now
  // `value`.
  std::pair<Value*, bool> Insert(const Key& key, const Value& value) {
    if (2 * (size_ + 1) > used_) Grow();
    for (size_t i = Hash()(key) & (used_ - 1);; i = (i + 1) & (used_ - 1)) {
      Slot& s = slots_[i];
      if (s.mark != mark_) {
        s.mark = mark_;
        s.key = key;
        s.value = value;
        ++size_;
        return {&s.value, true};
      }
      if (s.key == key) return {&s.value, false};
    }
  }

 private:
  static constexpr size_t kFirst = 64;
  struct Slot {
    Key key{};
    Value value{};
    uint32_t mark = 0;
  };
  void NextMark() {
    if (++mark_ == 0) {
      for (Slot& s : slots_) s.mark = 0;
      mark_ = 1;
    }
  }
  void Grow() {
    // The answers so far move out, and come back into twice the room.
    moving_.clear();
    for (size_t i = 0; i < used_; ++i) {
      if (slots_[i].mark == mark_) moving_.push_back(slots_[i]);
    }
    used_ = std::max(kFirst, 2 * used_);
    if (slots_.size() < used_) slots_.resize(used_);
    NextMark();
    size_ = 0;
    for (const Slot& s : moving_) Insert(s.key, s.value);
  }
  std::vector<Slot> slots_;
  std::vector<Slot> moving_;
  size_t used_ = 0;  // the part of slots_ this search uses: a power of two
  uint32_t mark_ = 1;
  size_t size_ = 0;
};

// The search's per-paragraph arrays (words, sums, the ends tried and the
// best, the states reached and the fits found), kept from one search to
// the next: a replace over a document breaks a paragraph for every match.
// A search made while another runs takes arrays of its own.
struct SearchRoom {
  std::vector<JWord> words;
  std::vector<float> sum;
  std::vector<int> wordOf;
  std::vector<JEnd> path, best;
  SearchTable<int64_t, float, StateHash> seen;
  SearchTable<FitKey, XQJFit, FitKeyHash> fits;
  void Reuse() {
    path.clear();
    best.clear();
    seen.Clear();
    fits.Clear();
  }
  // Tables grown far past most paragraphs' count as much as the arrays.
  size_t Held() const { return std::max({sum.capacity(), 4 * seen.Capacity(), 4 * fits.Capacity()}); }
};
using SearchRoomLease = RoomLease<SearchRoom>;

class Search {
public:
  Search(const XQJState& js, const std::vector<XQJC>& chars, const std::vector<float>& widths,
         const XQJHyphenation* hyphenation, const std::vector<int>* keep,
         const std::vector<std::pair<int, int>>* own, const std::vector<float>* own_floor)
      : m_js(js),
        m_own(own && !own->empty() ? own : nullptr),
        m_own_floor(m_own && own_floor && own_floor->size() == own->size() ? own_floor : nullptr),
        m_chars(chars),
        m_widths(widths),
        m_words((*m_room).words),
        m_hyphenation(hyphenation),
        m_sum((*m_room).sum),
        m_word_of((*m_room).wordOf),
        m_path((*m_room).path),
        m_best((*m_room).best),
        m_seen((*m_room).seen),
        m_fits((*m_room).fits) {
    Words(chars, m_words);
    // Kept ends rise and lie inside the copy; the first that does not ends them.
    for (size_t k = 0; keep && k < keep->size(); ++k) {
      const int end = (*keep)[k];
      if (end <= (m_keep.empty() ? 0 : m_keep.back()) || end > int(chars.size())) break;
      m_keep.push_back(end);
    }
    m_timed = chars.size() < 850;
    m_idle_ms = xqGetJustifyIdleMs();
    m_total_ms = xqGetJustifyTotalMs();
    m_work = xqGetJustifyWork();
    // The clock is read first by OutOfTime: most searches end before its
    // first reading, and each reading is a system call.
    m_sum.assign(chars.size() + 1, 0);
    for (size_t i = 0; i < chars.size(); ++i) m_sum[i + 1] = m_sum[i] + chars[i].advance;
    m_word_of.assign(chars.size() + 1, int(m_words.size()));
    for (size_t w = 0; w < m_words.size(); ++w) {
      for (int k = m_words[w].from; k < m_words[w].to; ++k) m_word_of[size_t(k)] = int(w);
    }
  }

  std::vector<XQJLine> Run(XQJSearchInfo* info) {
    if (!m_timed) {
      First(info != nullptr);
    } else if (!m_words.empty()) {
      From(0, 0, 0, 0);
    }
    if (info) {
      info->score = m_best_score;
      info->tried = m_tried;
      info->limited = m_limited;
    }
    std::vector<XQJLine> lines;
    int from = 0;
    for (const JEnd& end : m_best) {
      lines.push_back(MakeLine(from, end));
      from = end.end;
    }
    return lines;
  }

private:
  float Width(int line) const {
    if (m_widths.empty()) return 1e9f;
    return m_widths[std::min(size_t(line), m_widths.size() - 1)];
  }
  float Advances(int a, int b) const { return m_sum[size_t(b)] - m_sum[size_t(a)]; }
  bool EndsWithBreak(int end) const { return end > 0 && EntryIsBreak(m_chars[size_t(end - 1)]); }

  XQJLine MakeLine(int from, const JEnd& e) const {
    XQJLine l{from, e.end, 0, 0, false};
    l.forced = EndsWithBreak(e.end) || e.end == int(m_chars.size());
    l.hyphenated = e.hyphen >= 0;
    l.typedHyphen = e.typed;
    l.split = e.split;
    if (m_own_floor && e.end < int(m_chars.size())) {
      const int own = OwnIndex(from);
      if (own >= 0 && (*m_own)[size_t(own)].second == e.end) l.minWordSpace = (*m_own_floor)[size_t(own)];
    }
    // The last glyph, looked for from the line's end: past it stand only
    // the spaces and the break that end the line.
    int last_glyph = l.to - 1;
    while (last_glyph >= l.from &&
           (EntryIsSpace(m_chars[size_t(last_glyph)]) || EntryIsBreak(m_chars[size_t(last_glyph)]))) {
      --last_glyph;
    }
    if (last_glyph < l.from) last_glyph = -1;
    float pen = 0;
    for (int k = l.from; k <= last_glyph; ++k) {
      if (EntryIsBreak(m_chars[size_t(k)])) continue;
      if (k == last_glyph) {
        l.natural = l.hyphenated ? pen + m_chars[size_t(k)].advance + e.hyphen : pen + m_chars[size_t(k)].width;
      } else {
        pen += m_chars[size_t(k)].advance;
        if (EntryIsSpace(m_chars[size_t(k)])) ++l.spaces;
      }
    }
    return l;
  }

  // Entries from..end as one line, with the hyphen when there is one.
  // The search asks the same line's fit more than once (its ends are
  // tried, then scored): each is fitted once.
  static FitKey KeyOf(int from, const JEnd& e, float width) {
    FitKey key{from, e.end, 0, 0};
    std::memcpy(&key.hyphen, &e.hyphen, sizeof key.hyphen);
    std::memcpy(&key.width, &width, sizeof key.width);
    return key;
  }

  void Remember(const FitKey& key, const XQJFit& fit) {
    // The memo is held to a bound: past it, fits are computed again.
    if (m_fits.size() < kMaxFits) m_fits.Insert(key, fit);
  }

  // The fit of entries from..end with no hyphen, known or taken on from
  // where `run` stands (it has passed the entries from..run_to): the ends
  // a line is tried at come one after another.
  [[gnu::always_inline]] XQJFit FitAlong(int from, int end, float width, FitRun& run, int& run_to) {
    const FitKey key = KeyOf(from, JEnd{end}, width);
    if (const XQJFit* known = m_fits.Find(key)) return *known;
    const XQJC* entries = m_chars.data();
    for (; run_to < end; ++run_to) run.Add(entries[run_to], run_to);
    const XQJFit fit =
        FinishFit(m_js, [entries](int i) -> const XQJC& { return entries[i]; }, from, end, width, run);
    Remember(key, fit);
    return fit;
  }

  XQJFit Fit(int from, const JEnd& e, float width) {
    const FitKey key = KeyOf(from, e, width);
    if (const XQJFit* known = m_fits.Find(key)) return *known;
    // A hyphenated line is fitted as the reflow sets it: the hyphen's room
    // kept after the last glyph, with no letter gap before it to close up.
    // Fitted as one more glyph, the line took that gap's squeeze and was
    // kept, then did not fit as set and ran on past the measure.
    const XQJFit fit = fitJLine(m_js, m_chars, from, e.end, e.hyphen < 0 ? width : width - e.hyphen);
    Remember(key, fit);
    return fit;
  }

  // The score of entries from..end as line `line`.
  float LineScore(int from, const JEnd& e, int line) {
    ++m_tried;
    const float width = Width(line);
    const bool last = e.end == int(m_chars.size());
    const float pen = Advances(from, e.end) + std::max(e.hyphen, 0.0f);
    XQJFit fit{0, 0, 1, 1, true};
    // A line a break ends is not fitted; the last line is never stretched
    // except in mode 'A'.
    if (!EndsWithBreak(e.end) || m_js.mode == 'A') {
      fit = Fit(from, e, width);
      if (last && m_js.mode != 'A' && (fit.charSpaceRatio > 1 || fit.wordSpaceRatio > 1)) {
        fit.charSpaceRatio = fit.wordSpaceRatio = 1;
      }
      if (!std::isfinite(fit.charSpaceRatio) || !std::isfinite(fit.wordSpaceRatio)) {
        fit.charSpaceRatio = fit.wordSpaceRatio = 1;
      }
    }
    // A line more than the file set costs more than closing the others
    // up: with the file's lines as good as any, a line added at the end
    // cost less than setting a line or two anew, and the paragraph grew
    // past its box.
    const float beyond = m_own && line >= int(m_own->size()) ? kBeyondOwnLines : 0.0f;
    // The file's own line, its spaces alone setting it, is as good as any.
    if (m_own && !last && SpacesSet(fit) && OwnEnd(from) == e.end) return m_js.linePenalty + beyond;
    // So is one its paragraph's own range of gaps sets.
    if (m_own_floor && !last && !EndsWithBreak(e.end) && OwnEnd(from) == e.end && FloorSets(from, e, width)) {
      return m_js.linePenalty + beyond;
    }
    float score = scoreJLine(m_js, fit, pen, 0, width, !last) + m_js.linePenalty + beyond;
    if (e.hyphen >= 0 && !e.typed) score += m_js.hyphenPenalty;
    if (e.split) score += m_js.splitPenalty;
    return score;
  }

  bool OutOfTime() {
    if (m_limited) return true;
    if (m_tried >= m_work) {
      m_limited = true;
      return true;
    }
    if ((++m_checks & 63) != 0) return false;
    if (m_idle_ms <= 0 && m_total_ms <= 0) return false;
    // The start and the last improvement take the time of the reading that
    // follows them: the budgets then start at most 64 checks late.
    const int64_t now = ThreadCpuMs();
    if (!m_clock_read) {
      m_started = m_improved = now;
      m_clock_read = true;
    } else if (m_improved_unread) {
      m_improved = now;
    }
    m_improved_unread = false;
    if ((m_idle_ms > 0 && now - m_improved > m_idle_ms) || (m_total_ms > 0 && now - m_started > m_total_ms)) {
      m_limited = true;
    }
    return m_limited;
  }

  // The first complete configuration, as the search would find it first,
  // line by line: long paragraphs are not searched further. Each line takes
  // its first end whatever it scores: the lines are scored only for a
  // caller that asks for the score (a replace reflows a long paragraph for
  // every match, and fitted each of its lines once more for nothing).
  void First(bool scored) {
    float sum = 0;
    int hyphens = 0;
    for (int from = 0, line = 0; from < int(m_chars.size()); ++line) {
      const JEnd end = Ends(from, line, hyphens).front();
      if (scored) sum += LineScore(from, end, line);
      hyphens += end.hyphen >= 0 && !end.typed;
      m_best.push_back(end);
      from = end.end;
    }
    m_best_score = sum;
  }

  // The hyphenation points of the word, as ends of a line from `from`,
  // shortest prefix first, while the prefix and its hyphen fit the line.
  void HyphenEnds(int from, int w, int line, int hyphens, std::vector<JEnd>& out) {
    const XQJHyphenation* h = m_hyphenation;
    if (!h || !h->hyphenAdvance) return;
    const JWord& word = m_words[size_t(w)];
    const int count = word.to - word.from;
    const int n = word.glyphEnd - word.glyphs;
    // The points the text broke the word at itself, and those the
    // dictionary gives while hyphens are left.
    // Only the places of the word's glyphs are read.
    int32_t values[256];
    std::fill_n(values, std::clamp(n - 1, 0, 256), 0);
    bool any = false;
    const bool soft_hyphens = break_hints_noted.load(std::memory_order_relaxed);
    for (int p = 0; p + 1 < n && p < 256; ++p) {
      const XQJC& entry = m_chars[size_t(word.glyphs + p)];
      if (entry.hyphen) {
        values[p] = 2;
        any = true;
      } else if (soft_hyphens && entry.chr && (entry.chr->flags & kXQTextSoftHyphenAfter)) {
        // A soft hyphen the text itself gave, weighed as a point the
        // dictionary gives; its hyphen is drawn only where a line ends there.
        values[p] = 1;
        any = true;
      }
    }
    if (h->dictionary && hyphens < m_js.maxHyphens && count >= m_js.minHyphenWord && count < 256 && n - 2 > 1) {
      // The word as its letters read, each glyph's characters in turn (a
      // ligature stands for several), with the glyph that ends at each
      // letter: a hyphen falls only after the last letter of a glyph.
      std::u16string text;
      int glyph_ending[256];
      bool usable = true;
      for (int k = word.glyphs; k < word.glyphEnd && usable; ++k) {
        const uint16_t c = m_chars[size_t(k)].code;
        if (std::iswdigit(wint_t(c))) usable = false;
        // A stand-in joined to the ligature before it adds no letter: the
        // ligature's letters end with it. Nor does an accent set as a glyph
        // of its own: its letter is the word's, and one set after its letter
        // ends that letter's glyphs.
        const bool joined = m_chars[size_t(k)].joined;
        if (((joined && c == 32) || yzvIsDiacritic(int32_t(c))) && !text.empty()) {
          if (joined) glyph_ending[text.size() - 1] = k - word.glyphs;
          continue;
        }
        const size_t at = text.size();
        EntryLetters(m_chars[size_t(k)], text);
        if (text.size() >= 256) {
          usable = false;
          break;
        }
        for (size_t u = at; u + 1 < text.size(); ++u) glyph_ending[u] = -1;
        glyph_ending[text.size() - 1] = k - word.glyphs;
      }
      const int units = int(text.size());
      // Capitalised words are never hyphenated; words in capitals may be.
      const uint16_t second = usable && text.size() > 1 ? uint16_t(text[1]) : 0;
      for (size_t k = 0; usable && k < text.size(); ++k) {
        const uint16_t c = uint16_t(text[k]);
        if (IsLetterUpper(second) && k >= 2 && IsLetterLower(c)) usable = false;
        if (IsLetterLower(second) && IsLetterUpper(c)) usable = false;
      }
      int32_t found[256] = {};
      if (usable && yzvHyphenateWord(static_cast<const yzvHyphenDict*>(h->dictionary),
                                     reinterpret_cast<const ichar*>(text.c_str()), found)) {
        for (int u = 1; u < units - 2; ++u) {
          const int p = glyph_ending[u];
          if ((found[u] & 1) && p >= 0 && p + 1 < n) {
            values[p] |= 1;
            any = true;
          }
        }
      }
    }
    if (!any) return;
    const float width = Width(line);
    for (int p = 0; p + 1 < n && p < 256; ++p) {
      if (!values[p]) continue;
      const int end = word.glyphs + p + 1;
      const bool typed = (values[p] & 2) != 0;
      const float hyphen = h->hyphenAdvance(m_chars[size_t(end - 1)], h->data);
      if (hyphen < 0) continue;  // no hyphen in the font
      const JEnd e{end, hyphen, typed};
      if (!Fit(from, e, width).fits) break;  // longer prefixes cannot fit either
      out.push_back(e);
    }
  }

  // The candidate ends of the line that starts at entry `from`, preferred
  // first: squeezing each further word that still fits the line by
  // shrinking its spacing (the longest first), hyphenating the word that
  // does not fit (the shortest prefix first), then ending before it. An
  // empty line takes one word anyway.
  std::vector<JEnd> Ends(int from, int line, int hyphens) {
    if (line < int(m_keep.size()) && m_keep[size_t(line)] > from) return {KeptEnd(m_keep[size_t(line)])};
    // The file's own line from here comes first, where its spaces alone
    // still set it.
    JEnd own_end;
    bool owned = false;
    if (m_own) {
      const int end = OwnEnd(from);
      if (end > from) {
        own_end = KeptEnd(end);
        if (m_own_floor) {
          owned = end < int(m_chars.size()) && !EndsWithBreak(end) && FloorSets(from, own_end, Width(line));
        } else {
          owned = SpacesSet(Fit(from, own_end, Width(line)));
        }
      }
    }
    const int nwords = int(m_words.size());
    const float width = Width(line);
    int w = m_word_of[size_t(from)];
    float pen = 0;
    int end_word = w;
    while (end_word < nwords) {
      const JWord& word = m_words[size_t(end_word)];
      const int start = std::max(from, word.from);
      const float glyphs = Advances(std::max(start, word.glyphs), word.glyphEnd);
      if (end_word > w && width - pen - glyphs <= -0.2f) break;
      pen += Advances(start, word.to);
      ++end_word;
      if (word.breaks) break;
    }
    const int end = end_word < nwords ? m_words[size_t(end_word)].from : int(m_chars.size());
    JEnd split;
    if (end_word == w + 1 && !owned && SplitEnd(from, w, width, &split)) return {split};
    std::vector<JEnd> ends;
    if (end_word < nwords && !EndsWithBreak(end)) {
      // The line to its natural end is scored later: its fit is taken on
      // the way to the longer ends.
      FitRun run;
      int run_to = from;
      FitAlong(from, end, width, run, run_to);
      for (int more = end_word; more < nwords; ++more) {
        const JEnd e{m_words[size_t(more)].to};
        const XQJFit fit = FitAlong(from, e.end, width, run, run_to);
        if (!fit.fits || fit.charSpaceRatio < m_js.minCharSpace - 1e-6) break;
        ends.push_back(e);
        if (m_words[size_t(more)].breaks) break;
      }
      std::reverse(ends.begin(), ends.end());
      HyphenEnds(from, end_word, line, hyphens, ends);
    }
    ends.push_back(JEnd{end});
    if (owned) {
      std::erase_if(ends, [&](const JEnd& e) { return e.end == own_end.end; });
      ends.insert(ends.begin(), own_end);
    }
    return ends;
  }

  // Where the file's own line that starts at entry `from` ends, or -1.
  int OwnEnd(int from) const {
    const int own = OwnIndex(from);
    return own >= 0 ? (*m_own)[size_t(own)].second : -1;
  }
  // Which of the file's own lines starts at entry `from`, or -1.
  int OwnIndex(int from) const {
    const auto at = std::lower_bound(m_own->begin(), m_own->end(), std::pair<int, int>{from, -1});
    return at != m_own->end() && at->first == from ? int(at - m_own->begin()) : -1;
  }
  // The fit of the file's own line from `from` with its word gaps allowed
  // to close as far as its floor: not kept with the other fits, which the
  // state's bounds alone decide. Asked only after several edits, it is kept
  // out of the search's inner loop.
  [[gnu::noinline]] XQJFit FloorFit(int from, const JEnd& e, float width) const {
    const int own = OwnIndex(from);
    XQJState js = m_js;
    if (own >= 0) js.minWordSpace = std::min(js.minWordSpace, (*m_own_floor)[size_t(own)]);
    return fitJLine(js, m_chars, from, e.end, e.hyphen < 0 ? width : width - e.hyphen);
  }
  // The file's own line from `from` is set to its width within its
  // paragraph's range of gaps: closed no further than its floor, and its
  // gaps and letters spread no further than the state lets them open (a
  // line the file left short, a label on a line of its own, fits only
  // spread across the measure, and reads as such).
  bool FloorSets(int from, const JEnd& e, float width) const {
    const XQJFit fit = FloorFit(from, e, width);
    return fit.fits && fit.wordSpaceRatio <= m_js.maxWordSpace + 0.001 &&
           fit.charSpaceRatio <= m_js.maxCharSpace + 0.001;
  }
  // The line fits its width by its word spacing alone.
  static bool SpacesSet(const XQJFit& fit) { return fit.fits && std::fabs(fit.glyphExtra) <= 0.01f; }

  // Where a line from `from` that holds word `w` alone ends when the word
  // does not fit it even squeezed as far as the mode allows and would set
  // a letter wholly past the line's end: inside the word, after its
  // longest piece that fits (its first letter at least). False when the
  // word fits, only its last letter reaches past, or it cannot be parted.
  bool SplitEnd(int from, int w, float width, JEnd* out) {
    const JWord& word = m_words[size_t(w)];
    const int start = std::max(from, word.glyphs);
    if (!m_js.breakWideWords || word.glyphEnd - start < 2) return false;
    // Where the word may stand past the line's width, it is broken only
    // where it cannot stand there, and its pieces take that room too.
    width += m_js.wideRoom;
    const float reach = Advances(from, word.glyphEnd - 1);
    if (reach <= width + kPastSide) return false;
    if (m_js.wholeWordRoom > 0 && reach <= width + m_js.wholeWordRoom + kPastSide) return false;
    // Closed up as far as the mode allows, it may still fit; one far wider
    // cannot, and is not fitted whole on each line it is broken over.
    if (reach * std::min(1.0f, m_js.minCharSpace) <= width + 1 && Fit(from, JEnd{word.glyphEnd}, width).fits) {
      return false;
    }
    FitRun run;
    int run_to = from;
    int cut = -1;
    // The longest piece that fits and ends where the word's text allows a
    // break (after a slash of an address) goes first: one ending between
    // any two letters read as two words.
    int at_break = -1;
    for (int k = start + 1; k < word.glyphEnd; ++k) {
      if (!LettersPartBetween(m_chars[size_t(k - 1)], m_chars[size_t(k)])) continue;
      const bool fits = FitAlong(from, k, width, run, run_to).fits;
      if (fits || cut < 0) cut = k;
      if (fits && BreaksInsideWordBetween(m_chars[size_t(k - 1)], m_chars[size_t(k)])) at_break = k;
      if (!fits) break;
    }
    if (at_break >= 0) cut = at_break;
    if (cut < 0) return false;
    *out = JEnd{cut};
    out->split = true;
    return true;
  }

  // A kept line's end, after the text's own hyphen when it ended in one.
  JEnd KeptEnd(int end) const {
    const XQJC& last = m_chars[size_t(end - 1)];
    // A line kept ending inside a word after a soft hyphen the text gave
    // shows that hyphen, as a line broken there does.
    const bool soft = !last.hyphen && last.chr && (last.chr->flags & kXQTextSoftHyphenAfter) &&
                      break_hints_noted.load(std::memory_order_relaxed) && size_t(end) < m_chars.size() &&
                      !xqJIsSpace(m_chars[size_t(end)]) && !m_chars[size_t(end)].control;
    if ((last.hyphen || soft) && m_hyphenation && m_hyphenation->hyphenAdvance) {
      const float hyphen = m_hyphenation->hyphenAdvance(last, m_hyphenation->data);
      if (hyphen >= 0) return JEnd{end, hyphen, true};
    }
    return JEnd{end};
  }

  // Lays entries from.. from line `line` on, with `sum` scored so far.
  void From(int from, int line, int hyphens, float sum) {
    if (from >= int(m_chars.size())) {
      if (m_best_score - sum > 0.1f) {
        m_best_score = sum;
        m_best = m_path;
        m_improved_unread = true;
      }
      return;
    }
    if (!m_best.empty()) {
      if (!m_timed || OutOfTime() || sum > m_best_score) return;
    }
    // The rest from here depends only on the entry, the line's width and
    // the hyphens left: arriving again no better than before cannot win.
    const int key_line = std::min(line, std::max(int(m_widths.size()) - 1, 0));
    const int64_t key = (int64_t(from) * 1000003 + key_line) * 257 + std::min(hyphens, 256);
    const auto [seen, first] = m_seen.Insert(key, sum);
    if (!first) {
      if (sum >= *seen) return;
      *seen = sum;
    }
    const std::vector<JEnd> ends = Ends(from, line, hyphens);
    const bool choice = line >= int(m_keep.size()) &&
                        (ends.size() > 1 || (ends.back().end < int(m_chars.size()) && !EndsWithBreak(ends.back().end)));
    // A good enough best configuration ends the search of alternatives.
    if (choice && !m_best.empty() && m_best_score / float(m_best.size()) < 1.15f) return;
    for (size_t i = 0; i < ends.size(); ++i) {
      if (i > 0 && OutOfTime()) return;
      const JEnd& e = ends[i];
      const bool counted = e.hyphen >= 0 && !e.typed;
      if (counted && hyphens >= m_js.maxHyphens) continue;
      const float score = LineScore(from, e, line);
      m_path.push_back(e);
      From(e.end, line + 1, hyphens + (counted ? 1 : 0), sum + score);
      m_path.pop_back();
    }
  }

  const SearchRoomLease m_room;  // first: the arrays below are its
  const XQJState& m_js;
  const std::vector<std::pair<int, int>>* m_own;  // the file's lines, or null
  const std::vector<float>* m_own_floor;  // the least word spacing each may close to, or null
  const std::vector<XQJC>& m_chars;
  const std::vector<float>& m_widths;
  std::vector<JWord>& m_words;
  const XQJHyphenation* m_hyphenation;
  std::vector<int> m_keep;      // the ends of the lines kept as they were
  std::vector<float>& m_sum;     // advances before each entry
  std::vector<int>& m_word_of;   // each entry's word
  std::vector<JEnd>& m_path;
  std::vector<JEnd>& m_best;
  SearchTable<int64_t, float, StateHash>& m_seen;
  static constexpr size_t kMaxFits = 65536;
  SearchTable<FitKey, XQJFit, FitKeyHash>& m_fits;
  float m_best_score = kNoScore;
  bool m_timed = true, m_limited = false, m_clock_read = false, m_improved_unread = false;
  int64_t m_tried = 0, m_checks = 0, m_work = 0, m_idle_ms = 0, m_total_ms = 0, m_started = 0, m_improved = 0;
};

}  // namespace

std::vector<XQJLine> searchJLines(const XQJState& js, const std::vector<XQJC>& chars,
                                  const std::vector<float>& widths, XQJSearchInfo* info,
                                  const XQJHyphenation* hyphenation, const std::vector<int>* keep,
                                  const std::vector<std::pair<int, int>>* own, const std::vector<float>* ownFloor) {
  if (chars.empty()) {
    if (info) *info = XQJSearchInfo{};
    return createJLines(chars, widths, js.breakWideWords, js.wideRoom, js.wholeWordRoom);
  }
  try {
    Search search(js, chars, widths, hyphenation, keep, own, ownFloor);
    std::vector<XQJLine> lines = search.Run(info);
    if (!lines.empty()) return lines;
  } catch (const std::bad_alloc&) {
    // Too large to search: the first fit still breaks it.
  }
  return createJLines(chars, widths, js.breakWideWords, js.wideRoom, js.wholeWordRoom);
}

}  // namespace kyv::Qestra
