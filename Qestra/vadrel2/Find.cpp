#include "Qestra/vadrel2/Find.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Qestra/global/CString.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/CodePage.h"
#include "Qestra/global/WildMatch.h"
#include "Qestra/global/WordEdges.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/OutputMap.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/FindAccents.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageTextScan.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlselectfont.h"
#include "Qestra/xqd/xqtranslate.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// A paragraph's searchable characters with their (expanded) text.
struct ParaChar {
  XQTextLine* line;
  int index;
  XQTextVisual* c;
  uint32_t unitStart, unitEnd;
  uint32_t shown;  // the character's place in the paragraph as shown
  bool standIn = false;  // a ligature's stand-in space: no text of its own
};
struct Para {
  std::vector<ParaChar> chars;
  std::u16string units;
  std::vector<uint32_t> unitChar;
  bool reordered = false;  // chars stand in reading order, not as shown
  // Where runs of mirrored glyphs were turned round to read as shown: by
  // a character's place as shown, the run it belongs to (-1 none), and its
  // place in `chars`. Empty where none was.
  std::vector<int32_t> mirroredRun;
  std::vector<uint32_t> readingAt;
};

thread_local int64_t chars_read = 0;
thread_local int64_t match_steps = 0;
const std::u16string kNoText;

// Backtracking through '*' is bounded per paragraph, so that a hostile
// pattern cannot hold the search. A pattern with no '*' cannot backtrack:
// each of its tests gets the bound afresh, so that no match of a long
// paragraph is passed over for want of it.
constexpr int64_t kMatchBudget = 200000;

// The characters a resumed search first reads past its resume position.
constexpr size_t kResumeChunk = 32;

bool isSpaceUnit(ichar u) { return u == u' ' || u == 0xA0 || u == kInferredSpace || u == u'\t'; }
bool isWordUnit(ichar u) { return yzvIsAlnum(int32_t(u)) != 0; }
bool isHyphenUnit(ichar u) { return u == u'-' || u == 0x2010 || u == 0xAD; }

// A hyphen that ends a line between letters reads as this unit (a
// noncharacter, which no text holds): a reader sees one word broken there,
// so a pattern runs on over it, and takes it as a hyphen where it has one
// of its own.
constexpr ichar kLineEndHyphen = 0xFDD0;

// A forced line end reads as this unit (a noncharacter too), which no
// pattern character, space or wildcard matches: the text on either side of
// it stands apart as a paragraph's does. A soft line end reads as the space
// the line ends with, or the wrap space set there.
constexpr ichar kForcedLineEnd = 0xFDD1;

std::u16string expand(YzvOutputMap* map, ichar c) {
  if (c == kInferredSpace) return u" ";
  if (map && map->replacements[c]) {
    std::u16string out(map->replacements[c]);
    if (out.size() > 9) out.resize(9);
    return out;
  }
  return std::u16string(1, c);
}

// ASCII, most of the text compared, is folded here as yzvToLower folds it.
ichar fold(ichar c) {
  if (c < 128) return (c >= u'A' && c <= u'Z') ? ichar(c + 32) : c;
  return yzvToLower(c);
}

// True when the unit at `at`, next to a match on the side `step` points
// away from, carries its word on, as a whole word is told in any text
// (yzvCarriesWordOn); a hyphen that ends a line between letters joins them.
bool continuesWord(const std::u16string& units, size_t at, int step) {
  return yzvCarriesWordOn(units, at, step, kLineEndHyphen);
}

// The mark of a note set right after a word (a superscript digit, or a
// smaller run raised off the line) ends the word: "work" stands whole in
// "work\u00B9" as a reader sees it. A word raised as a whole is not cut
// inside.
bool isSuperscriptSign(ichar u) {
  return u == 0xB2 || u == 0xB3 || u == 0xB9 || u == 0x2070 || (u >= 0x2074 && u <= 0x207E);
}

int raisedMarkOf(const XQTextVisual* c) {
  if (!c || xqTLIsControlChar(c)) return 0;
  SDF::Obj* v = xqTLCharGetAttribute(c, "SuperScript");
  if (v && xqObjIsKind(v, 5) && xqObjGetDouble(v) > 0) return 1;
  return 0;
}

bool endsWordAsMark(const ParaChar& before, const ParaChar& mark, ichar last, ichar unit) {
  if (isSuperscriptSign(unit)) return !isSuperscriptSign(last);
  if (!before.c || !mark.c || xqTLIsControlChar(mark.c) || xqTLIsControlChar(before.c)) return false;
  if (raisedMarkOf(mark.c) && !raisedMarkOf(before.c)) return true;
  // Raised by a rise of its own and set smaller than the word.
  const float size = xqTLCharShownSize(mark.c), word = xqTLCharShownSize(before.c);
  return mark.c->rise > 0 && before.c->rise <= 0 && size > 0 && size < 0.9f * word;
}

// Character i of the line, of code `code`, is a mark a producer stretched
// an Arabic word with (the code asked first: most are letters or spaces).
bool stretchMarkAt(const XQTextLine* l, int i, uint32_t code) {
  // Told apart by hand: this runs on every character a find reads.
  const bool ascii_alnum = (code - '0' < 10u) || ((code | 0x20u) - 'a' < 26u);
  return (code == kXQUndefinedChar || (code > 32 && code < 0x80 && !ascii_alnum)) && xqTLIsStretchMark(l, i);
}

std::u16string charText(XQTextVisual* c) {
  if (xqTLIsControlChar(c)) {
    const uint32_t code = xqTLCharCode(c);
    if (code == kXQCharLineBreak) return std::u16string(1, kForcedLineEnd);
    return code == kXQCharParaEnd ? std::u16string() : std::u16string(u" ");
  }
  ichar* u = xqTextUnicodeWide(&c->header);
  std::u16string out = u ? std::u16string(u) : std::u16string();
  std::free(u);
  return out;
}

std::u16string expandedText(YzvFind* f, XQTextVisual* c) {
  std::u16string text = charText(c);
  if (text.size() == 1) text = expand(f->expansion, text[0]);
  return text;
}

// A character of one glyph reads as every other drawn alike: its text is
// a function of its font, the Unicode flag, its code, value and attributes,
// and whether it is a word-gap mark. So is its code. Null for a character
// that is not such a glyph.
// The key of a glyph (font number known) drawn without attributes: 16 bits
// of font, 16 of value, 16 of code, 2 flags.
inline uint64_t glyphKey(uint32_t font, const XQTextVisual* c, const XQChar& g) {
  const uint64_t unicode = (c->flags & kXQTextUnicode) ? 1 : 0;
  const uint64_t gap = xqTextIsGapChar(g) ? 1 : 0;
  return uint64_t(font) << 34 | uint64_t(g.ch) << 18 | uint64_t(g.code) << 2 | unicode << 1 | gap;
}

constexpr size_t kGlyphSlots = 1024;
inline size_t glyphSlotOf(uint64_t key) { return size_t((key ^ key >> 18 ^ key >> 34) & (kGlyphSlots - 1)); }

// Whether glyphEntry may take the last font's characters from the slots
// without the rest of its tests: told again wherever the font, the font
// numbers or the slots change.
void noteGlyphSlotFont(YzvFind* f) {
  const auto* font = static_cast<const PDF::YzvFont*>(f->lastGlyphFont);
  const YzvGlyphTexts& g = *f->glyphs;
  f->glyphSlotsAt = g.slots.empty() ? nullptr : g.slots.data();
  f->glyphSlotFont = font && !font->isEditControl && !g.fonts.empty() && g.fonts.size() < 0xFFFF && !g.slots.empty()
                         ? font
                         : nullptr;
}

// glyphEntry past its first tests: the font's number, and the entry from
// the map when its slot holds another.
__attribute__((noinline)) const YzvFind::GlyphText* glyphEntrySlow(YzvFind* f, XQTextVisual* c) {
  YzvGlyphTexts& glyphs = *f->glyphs;
  if (xqTLIsControlChar(c) || glyphs.fonts.size() >= 0xFFFF) return nullptr;
  // Characters running on in one font ask for its number once.
  if (c->font != f->lastGlyphFont || glyphs.fonts.empty()) {
    auto known = glyphs.fonts.find(c->font);
    if (known == glyphs.fonts.end()) known = glyphs.fonts.emplace(c->font, uint32_t(glyphs.fonts.size())).first;
    f->lastGlyphFont = c->font;
    f->lastGlyphFontNumber = known->second;
  }
  const XQChar& g = c->string->chars[0];
  // The attributes (an ActualText value) are rare and keyed apart.
  if (g.attributes) {
    noteGlyphSlotFont(f);
    return nullptr;
  }
  const uint64_t key = glyphKey(f->lastGlyphFontNumber, c, g);
  if (glyphs.slots.empty()) glyphs.slots.resize(kGlyphSlots);
  noteGlyphSlotFont(f);
  YzvFind::GlyphSlot& slot = glyphs.slots[glyphSlotOf(key)];
  if (slot.key != key || !slot.text) {
    auto it = glyphs.texts.find(key);
    if (it == glyphs.texts.end()) {
      YzvFind::GlyphText entry;
      entry.text = expandedText(f, c);
      entry.code = xqTLCharCode(c);
      it = glyphs.texts.emplace(key, std::move(entry)).first;
    }
    // The map's entries stay where they are as it grows.
    slot.key = key;
    slot.text = &it->second;
  }
  return slot.text;
}

// Most characters run on in the font of the one before and find their
// entry in its slot: that is told here, without the calls of the rest.
inline const YzvFind::GlyphText* glyphEntry(YzvFind* f, XQTextVisual* c) {
  if (c->header.type != XQ_VIS_TEXT || !c->string || c->string->length != 1) return nullptr;
  const PDF::YzvFont* font = c->font;
  if (font && font == f->glyphSlotFont) {
    const XQChar& g = c->string->chars[0];
    if (g.attributes) return nullptr;
    const uint64_t key = glyphKey(f->lastGlyphFontNumber, c, g);
    const YzvFind::GlyphSlot& slot = f->glyphSlotsAt[glyphSlotOf(key)];
    if (slot.key == key && slot.text) return slot.text;
  }
  return glyphEntrySlow(f, c);
}

// xqJIsLigatureStandIn of character i: whether the glyph before it stands
// for several characters is asked once per kind of glyph, not of its font
// for every space.
// `known`, when not null, is glyphEntry of the character before i, which
// a caller reading the line in order has just asked.
bool standInAt(YzvFind* f, XQTextLine* l, int i, const YzvFind::GlyphText* known = nullptr) {
  XQTextVisual* before = i >= 1 && i < l->count ? l->chars[i - 1] : nullptr;
  const YzvFind::GlyphText* entry = known ? known : before ? glyphEntry(f, before) : nullptr;
  if (!entry) return xqJIsLigatureStandIn(l, i);
  if (entry->several < 0) entry->several = xqJStandsForSeveral(before) ? 1 : 0;
  return xqJIsLigatureStandInAfter(l, i, entry->several != 0);
}

// The character's searchable text; `may_stand_in` is false where it cannot
// be a ligature's stand-in space (its code is no space).
const std::u16string& searchableText(YzvFind* f, XQTextVisual* c, std::u16string* scratch,
                                     bool* may_stand_in = nullptr) {
  const YzvFind::GlyphText* entry = glyphEntry(f, c);
  if (may_stand_in) *may_stand_in = !entry || entry->code == 32;
  if (entry) return entry->text;
  *scratch = expandedText(f, c);
  return *scratch;
}

// Where line l ends in a word broken by a hyphen: the hyphen's index,
// last on the line or before a line break that ends it, between a letter
// and the letter the paragraph's next line begins with; -1 for none.
int brokenWordHyphen(YzvFind* f, XQTextLine* l) {
  if (!l || l->count < 2 || xqTLEndsPara(l) || !l->next || l->next->count < 1) return -1;
  int at = l->count - 1;
  XQTextVisual* end = l->chars[at];
  if (xqTLIsControlChar(end)) {
    if (xqTLCharCode(end) != kXQCharLineBreak || at < 2) return -1;
    --at;
  }
  std::u16string scratch;
  const std::u16string& hyphen = searchableText(f, l->chars[at], &scratch);
  if (hyphen.size() != 1 || !isHyphenUnit(hyphen[0])) return -1;
  const std::u16string& before = searchableText(f, l->chars[at - 1], &scratch);
  if (before.empty() || !yzvIsAlpha(int32_t(before.back()))) return -1;
  const std::u16string& after = searchableText(f, l->next->chars[0], &scratch);
  return !after.empty() && yzvIsAlpha(int32_t(after[0])) ? at : -1;
}

// charMirrored of a character known to be a glyph. A glyph is mirrored
// only where its quad turns the other way, which is told here first, as
// yzvMirroredLeftwards tells it: most glyphs, drawn unmirrored, are passed
// by without the call.
inline bool glyphMirrored(const XQTextVisual* c, int quadrant) {
  const XQPoint* q = c->header.quad;
  const float ax = q[3].x - q[0].x, ay = q[3].y - q[0].y;
  const float ux = q[1].x - q[0].x, uy = q[1].y - q[0].y;
  if (!(ax * uy - ay * ux < 0)) return false;
  YzvQuad quad;
  for (int k = 0; k < 4; ++k) quad.corner[k] = YzvPoint{q[k].x, q[k].y};
  return yzvMirroredLeftwards(quad, quadrant);
}

// A glyph drawn mirrored, advancing leftwards across its line as the page
// (turned by `quadrant`) is shown.
bool charMirrored(const XQTextVisual* c, int quadrant) {
  if (c->header.type != XQ_VIS_TEXT || xqTLIsControlChar(c)) return false;
  return glyphMirrored(c, quadrant);
}

// The reading order of characters given as shown, line after line, where
// glyphs drawn mirrored stand in the reverse of the order they read: each
// stretch of them (with the marks the line set between them) reads
// backwards. Empty when no character is mirrored. `run_of` is told, by
// place as shown, the stretch each character belongs to (-1 none).
std::vector<size_t> mirroredReadingOrder(const std::vector<std::pair<XQTextLine*, int>>& shown,
                                         std::vector<int32_t>* run_of) {
  std::vector<size_t> order;
  run_of->clear();
  int32_t runs = 0;
  const int quadrant = shown.empty() ? 0 : xqPageGetQuadrant(shown[0].first->page);
  size_t k = 0;
  while (k < shown.size()) {
    if (!charMirrored(shown[k].first->chars[shown[k].second], quadrant)) {
      if (!order.empty()) order.push_back(k);
      ++k;
      continue;
    }
    if (order.empty()) {
      for (size_t j = 0; j < k; ++j) order.push_back(j);
      run_of->assign(shown.size(), -1);
    }
    // The stretch ends at its last mirrored glyph on this line.
    size_t end = k;
    for (size_t j = k; j < shown.size() && shown[j].first == shown[k].first; ++j) {
      XQTextVisual* c = shown[j].first->chars[shown[j].second];
      if (charMirrored(c, quadrant)) {
        end = j;
      } else if (!xqTLIsControlChar(c)) {
        break;
      }
    }
    for (size_t j = end + 1; j-- > k;) order.push_back(j);
    std::fill(run_of->begin() + long(k), run_of->begin() + long(end + 1), runs++);
    k = end + 1;
  }
  return order;
}

// The characters of the paragraph holding `line`, its mark left out, in
// reading order: lines of right-to-left text are read as the translation
// export reads them (as shown with `as_shown`).
void flattenPara(YzvFind* f, XQTextLine* line, Para* p, bool as_shown = false) {
  p->chars.clear();
  p->units.clear();
  p->unitChar.clear();
  p->reordered = false;
  p->mirroredRun.clear();
  p->readingAt.clear();
  XQTextLine* first = xqTLParaFirstLine(line);
  XQTextLine* last = xqTLParaLastLine(line);
  if (!first) first = line;
  std::vector<std::pair<XQTextLine*, int>> shown;
  size_t guard = 0;
  for (XQTextLine* l = first; l && guard < kXQMaxGalleyLines; l = l->next, ++guard) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharParaEnd) continue;
      shown.emplace_back(l, i);
    }
    if (l == last) break;
  }
  std::vector<size_t> order;
  std::u16string scratch;
  if (!as_shown && xqHasRightToLeft(shown)) {
    order = xqReadingOrder(shown);
    p->reordered = order.size() == shown.size();
  } else if (!as_shown) {
    order = mirroredReadingOrder(shown, &p->mirroredRun);
    p->reordered = !order.empty() && order.size() == shown.size();
    if (p->reordered) {
      p->readingAt.resize(order.size());
      for (size_t k = 0; k < order.size(); ++k) p->readingAt[order[k]] = uint32_t(k);
    } else {
      p->mirroredRun.clear();
    }
  }
  // The line whose end the hyphen test last asked, and its answer: asked
  // once a line.
  const XQTextLine* asked = nullptr;
  int line_hyphen = -1;
  for (size_t k = 0; k < shown.size(); ++k) {
    const size_t at = p->reordered ? order[k] : k;
    auto [l, i] = shown[at];
    XQTextVisual* c = l->chars[i];
    // A space the file set inside a ligature's box stands for the
    // ligature's further letters, which its glyph already reads as.
    bool may_stand_in = true;
    const std::u16string& read = searchableText(f, c, &scratch, &may_stand_in);
    const bool stand_in = may_stand_in && standInAt(f, l, i);
    if (!p->reordered && i >= l->count - 2 && l != asked) {
      asked = l;
      line_hyphen = brokenWordHyphen(f, l);
    }
    const int hyphen = p->reordered || l != asked ? -1 : line_hyphen;
    // The line break after a hyphen breaking a word reads as nothing, and
    // so does a mark stretching an Arabic word.
    const bool stretch = !stand_in && stretchMarkAt(l, i, xqTLCharCode(c));
    const std::u16string& text = stand_in || stretch || (hyphen >= 0 && i == hyphen + 1) ? kNoText : read;
    const uint32_t start = uint32_t(p->units.size());
    // The hyphen's one unit goes with its one character entry; a stand-in
    // reads as nothing, so that units and characters stay in step.
    if (i == hyphen && text.size() == 1) {
      p->units += kLineEndHyphen;
    } else {
      p->units += text;
    }
    for (size_t u = 0; u < text.size(); ++u) p->unitChar.push_back(uint32_t(p->chars.size()));
    p->chars.push_back({l, i, c, start, uint32_t(p->units.size()), uint32_t(at), stand_in});
  }
  chars_read += int64_t(shown.size());
}

// A paragraph read line by line as the search needs it, from a line of it
// on (from a little before the resume position, for the look behind a
// whole-word match): a paragraph with many matches is read once, not
// again after each. Only for text read as shown and patterns of plain
// characters, whose matches read a bounded stretch past their end.
struct LinePara {
  // Read into buffers kept from one search to the next: a replace resumes
  // the search after every match, and each fresh paragraph grew its own.
  explicit LinePara(Para& buffer) : p(buffer) {
    p.chars.clear();
    p.units.clear();
    p.unitChar.clear();
    p.reordered = false;
  }
  Para& p;
  XQTextLine* next = nullptr;  // the next line to read; null once the paragraph's end is read
  XQTextLine* last = nullptr;  // the last line read
  size_t lines = 0;  // lines read to their end
  int nextIndex = 0;  // where `next` is read from: a line read in part goes on there
  // A search resumed after a match reads its line on from there a stretch
  // of this many characters at a time, each twice the last, rather than
  // to the line's end: a long line of many matches is then read once, not
  // again after each. 0: lines are read whole.
  size_t chunk = 0;
  // Whether the paragraph reads as shown is told after the search, from
  // the lines it read: each line read whole, and whether it holds glyphs
  // drawn mirrored or right-to-left text, as lineHasRightToLeft tells.
  bool readDirections = false;
  std::vector<std::pair<XQTextLine*, bool>>* directions = nullptr;
};

// Reads `count` lines on from where the last read stopped, no more than
// `max_chars` characters in all: a line cut short by them goes on from
// where it stopped at the next read.
void readParaLines(YzvFind* f, LinePara* lp, size_t count, size_t max_chars = SIZE_MAX) {
  std::u16string scratch;
  std::vector<std::pair<XQTextLine*, int>> strong;
  // The buffers, held here: what the loop adds to them cannot move them.
  std::vector<ParaChar>& chars = lp->p.chars;
  std::u16string& units = lp->p.units;
  std::vector<uint32_t>& unit_char = lp->p.unitChar;
  for (; lp->next && count > 0 && max_chars > 0; --count) {
    XQTextLine* l = lp->next;
    const int from = std::clamp(lp->nextIndex, 0, l->count);
    const int to = size_t(l->count - from) > max_chars ? from + int(max_chars) : l->count;
    max_chars -= size_t(to - from);
    // Directions are told of lines read whole at once.
    const bool directions = lp->readDirections && lp->directions && from == 0 && to == l->count;
    bool right_to_left = false;
    const int quadrant = directions ? xqPageGetQuadrant(l->page) : 0;
    // A hyphen breaking a word stands last or last but one on its line.
    const int hyphen = to + 2 > l->count ? brokenWordHyphen(f, l) : -1;
    strong.clear();
    // Most characters read as one unit: room for one a character of the
    // line is made at once, and the units and their characters' numbers are
    // written in place (a character of several units makes more).
    size_t nu = units.size();
    units.resize(nu + size_t(to - from));
    unit_char.resize(units.size());
    char16_t* unit_at = units.data();
    uint32_t* char_of = unit_char.data();
    // The entry of the character before, where it was asked: a space's
    // stand-in test asks it again.
    const YzvFind::GlyphText* entry_before = nullptr;
    for (int i = from; i < to; ++i) {
      XQTextVisual* c = l->chars[i];
      // A character with a glyph's entry is no control character.
      const YzvFind::GlyphText* entry = glyphEntry(f, c);
      const YzvFind::GlyphText* const before = entry_before;
      entry_before = entry;
      if (!entry && xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharParaEnd) continue;
      // A ligature's stand-in space reads as nothing, as flattenPara reads it.
      const bool may_stand_in = !entry || entry->code == 32;
      if (!entry) scratch = expandedText(f, c);
      const std::u16string& read = entry ? entry->text : scratch;
      if (directions && !right_to_left) {
        if (entry ? glyphMirrored(c, quadrant) : charMirrored(c, quadrant)) {
          right_to_left = true;
        } else if (xqMayRunRightToLeft(entry ? entry->code : xqTLCharCode(c))) {
          strong.emplace_back(l, i);
        }
      }
      const bool stand_in = may_stand_in && standInAt(f, l, i, before);
      // The line break after a hyphen breaking a word reads as nothing.
      // So does a mark stretching an Arabic word: the word reads whole.
      const bool stretch = !stand_in && stretchMarkAt(l, i, entry ? entry->code : xqTLCharCode(c));
      const std::u16string& text = stand_in || stretch || (hyphen >= 0 && i == hyphen + 1) ? kNoText : read;
      const uint32_t start = uint32_t(nu);
      const uint32_t index = uint32_t(chars.size());
      if (text.size() == 1) {
        unit_at[nu] = i == hyphen ? kLineEndHyphen : text[0];
        char_of[nu++] = index;
      } else if (!text.empty()) {
        // Its units, and room still for one for each character after it.
        const size_t room = nu + text.size() + size_t(to - i - 1);
        if (units.size() < room) {
          units.resize(room);
          unit_char.resize(room);
          unit_at = units.data();
          char_of = unit_char.data();
        }
        for (ichar u : text) {
          unit_at[nu] = u;
          char_of[nu++] = index;
        }
      }
      chars.push_back({l, i, c, start, uint32_t(nu), index, stand_in});
    }
    units.resize(nu);
    unit_char.resize(nu);
    chars_read += to - from;
    if (directions) lp->directions->emplace_back(l, right_to_left || (!strong.empty() && xqHasRightToLeft(strong)));
    lp->last = l;
    if (to < l->count) {
      lp->nextIndex = to;
      break;
    }
    lp->nextIndex = 0;
    ++lp->lines;
    // Where the paragraph's last line is, as flattenPara finds it.
    lp->next = xqTLEndsPara(l) || !l->next || lp->lines >= size_t(kXQMaxGalleyLines) ? nullptr : l->next;
  }
}

// Whether a line holds a glyph drawn mirrored or a strong right-to-left
// character (its paragraph's mark left out), as flattenPara would find.
// Only characters from U+0590 on are asked of xqHasRightToLeft: none
// before it reads right to left.
bool lineHasRightToLeft(YzvFind* f, XQTextLine* l, std::vector<std::pair<XQTextLine*, int>>& shown) {
  shown.clear();
  const int quadrant = xqPageGetQuadrant(l->page);
  for (int i = 0; i < l->count; ++i) {
    XQTextVisual* c = l->chars[i];
    // A character with a glyph's entry is no control character.
    const YzvFind::GlyphText* entry = glyphEntry(f, c);
    if (!entry && xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharParaEnd) continue;
    if (entry ? glyphMirrored(c, quadrant) : charMirrored(c, quadrant)) return true;
    if (xqMayRunRightToLeft(entry ? entry->code : xqTLCharCode(c))) shown.emplace_back(l, i);
  }
  return !shown.empty() && xqHasRightToLeft(shown);
}

// Whether a line of the paragraph holding `line` does. Lines already read
// whole (`known`, in order, each with what lineHasRightToLeft tells of it)
// are not read again.
bool paraHasRightToLeft(YzvFind* f, XQTextLine* line,
                        const std::vector<std::pair<XQTextLine*, bool>>& known = {}) {
  XQTextLine* first = xqTLParaFirstLine(line);
  XQTextLine* last = xqTLParaLastLine(line);
  if (!first) first = line;
  std::vector<std::pair<XQTextLine*, int>> shown;
  size_t guard = 0, k = 0;
  for (XQTextLine* l = first; l && guard < kXQMaxGalleyLines; l = l->next, ++guard) {
    const bool told = k < known.size() && known[k].first == l;
    if (told ? known[k++].second : lineHasRightToLeft(f, l, shown)) return true;
    if (l == last) break;
  }
  return false;
}

// Where a scan of a paragraph read in part can be taken up again once more
// of it is read: the first character whose test may read past the units
// read so far, and the match budget left there. Every test before it reads
// only what was read, which reading more leaves as it is, and so fails
// again as it failed, spending the same budget.
struct ScanResume {
  size_t at = SIZE_MAX;  // SIZE_MAX: the scan never got there
  int64_t budget = 0;
};

bool searchPara(YzvFind* f, Para& p, size_t from, size_t limit, size_t* first, size_t* last,
                int64_t budget_at_from = kMatchBudget, ScanResume* resume = nullptr);

// Where a paragraph resumed at (line, index) is read from: the whole-word
// test looks two units behind a match, so the read begins at the last
// characters before the resume position that hold two units, rather than
// at the start of the line before it (where `lp` begins, `lines` lines
// from the resume position's). Read from there, the search sees what it
// saw before: the resume position, and the units just before it.
void lookBehindStart(YzvFind* f, LinePara* lp, size_t* lines, XQTextLine* line, int index) {
  std::u16string scratch;
  XQTextLine* l = line;
  int i = index;
  size_t spanned = 1;
  size_t units = 0;
  while (units < 2) {
    if (i == 0) {
      // The region's first line read whole, as before.
      if (l == lp->next) return;
      l = l->prev;
      if (!l) return;
      i = l->count;
      ++spanned;
      continue;
    }
    --i;
    XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharParaEnd) continue;
    bool may_stand_in = true;
    const std::u16string& text = searchableText(f, c, &scratch, &may_stand_in);
    if (!(may_stand_in && standInAt(f, l, i))) units += text.size();
  }
  lp->next = l;
  lp->nextIndex = i;
  *lines = spanned;
}

// searchPara over a paragraph read as far as the search needs: a match is
// taken once three units past it are read (the whole-word test looks that
// far, past a possessive's "'s"), or the paragraph is read whole.
// Each scan after more lines are read takes up the one before where its
// tests began to read past what had been read, not from `from` again.
bool searchLinePara(YzvFind* f, LinePara* lp, size_t from, size_t* first, size_t* last) {
  size_t more = 1;
  size_t at = from;
  int64_t budget = kMatchBudget;
  for (;;) {
    ScanResume resume;
    const bool hit = searchPara(f, lp->p, at, lp->p.chars.size(), first, last, budget, &resume);
    if (!lp->next) return hit;
    if (hit && size_t(lp->p.chars[*last].unitEnd) + 3 <= lp->p.units.size()) return true;
    if (lp->chunk > 0 && lp->nextIndex > 0) {
      // The resumed line goes on a stretch at a time; once it is read to
      // its end, lines are read whole.
      readParaLines(f, lp, 1, lp->chunk);
      lp->chunk *= 2;
    } else {
      readParaLines(f, lp, more);
    }
    if (resume.at != SIZE_MAX) {
      // Taken up where it stood, a scan costs what the new line holds: a
      // line at a time reads no line past the match only to read it again
      // once the match is replaced. Where it stood still (a pattern longer
      // than the text read so far, a word of 300,000 letters), each scan
      // read all the lines before again: the lines read double.
      more = resume.at > at ? 1 : more * 2;
      at = resume.at;
      budget = resume.budget;
    } else {
      // Scanned from `from` again, the lines read double each time.
      more *= 2;
      at = from;
      budget = kMatchBudget;
    }
  }
}

// The match a..b (in reading order) as shown: its first and last
// characters on the page, and whether it reads right to left.
void shownEnds(const Para& p, size_t a, size_t b, size_t* first, size_t* last, bool* right_to_left) {
  *first = a;
  *last = b;
  *right_to_left = false;
  if (!p.reordered) return;
  for (size_t k = a; k <= b; ++k) {
    if (p.chars[k].shown < p.chars[*first].shown) *first = k;
    if (p.chars[k].shown > p.chars[*last].shown) *last = k;
  }
  if (a != b) {
    *right_to_left = p.chars[a].shown > p.chars[b].shown;
  } else {
    *right_to_left = xqHasRightToLeft({{p.chars[a].line, p.chars[a].index}});
  }
}

// The first glyph from (l, i) on that is no space, a few characters past
// a run of spaces at most: the controls between words are set anew as
// lines are, and a table row's run of spaces between two cells gives way
// to a tab when a cell before it grows; the glyphs stay.
XQTextVisual* glyphFrom(XQTextLine* l, int i) {
  for (int k = 0, spaces = 0; l && k < 16 + spaces && spaces < 256; ++k) {
    if (i >= 0 && i < l->count && !xqTLIsControlChar(l->chars[i])) {
      if (xqTLCharCode(l->chars[i]) != ' ') return l->chars[i];
      ++spaces;
    }
    if (!xqTLNextPos(&l, &i)) break;
  }
  return nullptr;
}

// Whether the match a..b takes a glyph the running replace typed in.
bool holdsTyped(const YzvFind* f, const Para& p, size_t a, size_t b) {
  if (!f->typedGlyphs || f->typedGlyphs->empty()) return false;
  for (size_t k = a; k <= b && k < p.chars.size(); ++k) {
    if (f->typedGlyphs->count(p.chars[k].c)) return true;
  }
  return false;
}

// Where the search goes on after the match a..b: the next character read
// that the match's range as shown leaves standing; null when none is left
// in the paragraph (the search then goes on after it).
XQTextVisual* resumeAfter(const Para& p, size_t b, size_t first, size_t last) {
  if (!p.reordered) {
    XQTextLine* l = p.chars[b].line;
    int i = p.chars[b].index;
    return xqTLNextPos(&l, &i) ? l->chars[i] : nullptr;
  }
  for (size_t k = b + 1; k < p.chars.size(); ++k) {
    if (p.chars[k].shown < p.chars[first].shown || p.chars[k].shown > p.chars[last].shown) return p.chars[k].c;
  }
  // On after the paragraph's last character as shown.
  size_t end = 0;
  for (size_t k = 0; k < p.chars.size(); ++k) {
    if (p.chars[k].shown > p.chars[end].shown) end = k;
  }
  XQTextLine* l = p.chars[end].line;
  int i = p.chars[end].index;
  return xqTLNextPos(&l, &i) ? l->chars[i] : nullptr;
}

// The residues of ligatures a match cut, kept while another reading is
// searched.
struct Residues {
  ichar prefix[sizeof YzvFind::prefixResidue / sizeof(ichar)];
  ichar suffix[sizeof YzvFind::suffixResidue / sizeof(ichar)];
  explicit Residues(const YzvFind* f) {
    std::memcpy(prefix, f->prefixResidue, sizeof prefix);
    std::memcpy(suffix, f->suffixResidue, sizeof suffix);
  }
  void Restore(YzvFind* f) const {
    std::memcpy(f->prefixResidue, prefix, sizeof prefix);
    std::memcpy(f->suffixResidue, suffix, sizeof suffix);
  }
};

// ---- Letters with marks a page draws as a letter and marks over it ----

// Whether the paragraph's unit `mark_unit` is a glyph the page drew over
// the letter that is unit `base_unit`, each a character of one unit; `rise`
// gets how far above the letter it starts, in ems.
bool drawnOver(const Para& p, size_t mark_unit, size_t base_unit, float* rise = nullptr) {
  if (mark_unit >= p.unitChar.size() || base_unit >= p.unitChar.size()) return false;
  const uint32_t mi = p.unitChar[mark_unit], bi = p.unitChar[base_unit];
  if (mi == bi || mi >= p.chars.size() || bi >= p.chars.size()) return false;
  const ParaChar& m = p.chars[mi];
  const ParaChar& b = p.chars[bi];
  if (m.unitEnd - m.unitStart != 1 || b.unitEnd - b.unitStart != 1) return false;
  return xqMarkDrawnOver(m.c, b.c, rise);
}

bool isMarkUnit(ichar u) { return yzvIsSpacingMark(u) || yzvIsCombiningMark(u); }

// Whether the mark at unit `at` belongs to a word: a combining mark after
// a letter, or a mark drawn over the letter before or after it. A whole
// word does not end at it.
bool markInWord(const Para& p, size_t at) {
  if (at >= p.units.size() || !isMarkUnit(p.units[at])) return false;
  if (at > 0 && isWordUnit(p.units[at - 1]) && (yzvIsCombiningMark(p.units[at]) || drawnOver(p, at, at - 1))) {
    return true;
  }
  return at + 1 < p.units.size() && isWordUnit(p.units[at + 1]) && drawnOver(p, at, at + 1);
}

// The paragraph's glyphs, for the marks a letter of the pattern reads with.
struct ParaGlyphs final : YzvMarkedPage {
  explicit ParaGlyphs(const Para& para) : p(para) {}
  bool drawnOver(size_t mark, size_t base, float* rise) const override {
    return kyv::Qestra::drawnOver(p, mark, base, rise);
  }
  const Para& p;
};

struct Matcher {
  const YzvFind* f;
  const std::u16string& pat;
  const std::u16string& units;
  int64_t& budget;
  const Para* para = nullptr;  // the units' characters, for marks drawn over letters

  // The pattern's letter with marks at `pi`, or null. Out of line: a plain
  // pattern never asks, and its tests stay small.
  const YzvMarkedLetter* markedAt(size_t pi) const {
    return f->marked && pi < f->marked->size() && (*f->marked)[pi].count ? &(*f->marked)[pi] : nullptr;
  }
  [[gnu::noinline]] size_t markedRun(const YzvMarkedLetter& want, size_t ui) const {
    if (!para) return 0;
    return yzvMatchMarkedLetter(want, units, ui, f->matchCase != 0, ParaGlyphs(*para));
  }

  bool unitMatches(ichar p, ichar u) const {
    if (u == kLineEndHyphen) return isHyphenUnit(p);
    if (isSpaceUnit(p) && isSpaceUnit(u)) return true;
    // A forced line end is no space and no text: only '?' needs telling.
    if (f->wildcards && p == u'?') return u != kForcedLineEnd;
    return f->matchCase ? p == u : fold(p) == fold(u);
  }
  // The end (exclusive) of a match of pat[pi..] from units[ui], or -1.
  long run(size_t pi, size_t ui) {
    while (pi < pat.size()) {
      if (--budget < 0) return -1;
      ++match_steps;
      const ichar p = pat[pi];
      if (f->wildcards && p == u'*') {
        if (pi + 1 == pat.size()) {
          // A final '*' takes the rest of the word, or of the paragraph
          // up to a forced line end. A word broken by a hyphen at a line end reads on over it.
          while (ui < units.size() && units[ui] != kForcedLineEnd &&
                 (!f->wholeWords || isWordUnit(units[ui]) || units[ui] == kLineEndHyphen)) {
            ++ui;
          }
          return long(ui);
        }
        for (size_t k = ui; k <= units.size(); ++k) {
          const long end = run(pi + 1, k);
          if (end >= 0) return end;
          if (budget < 0 || k == units.size() || units[k] == kForcedLineEnd) return -1;
          if (f->wholeWords && !isWordUnit(units[k]) && units[k] != kLineEndHyphen) return -1;
        }
        return -1;
      }
      if (ui >= units.size()) return -1;
      // A letter with marks reads with all its marks, however the page
      // sets them, and no other.
      const YzvMarkedLetter* want = f->accented ? markedAt(pi) : nullptr;
      if (want) {
        if (const size_t n = markedRun(*want, ui)) {
          pi += want->units;
          ui += n;
          continue;
        }
      } else if (unitMatches(p, units[ui])) {
        ++pi;
        ++ui;
        continue;
      }
      // A word broken at a line end reads on past its hyphen.
      if (units[ui] == kLineEndHyphen && pi > 0) {
        ++ui;
        continue;
      }
      // Spaces the pattern does not have are stepped over.
      if (f->skipSpaces && isSpaceUnit(units[ui]) && ui > 0) {
        ++ui;
        continue;
      }
      return -1;
    }
    return long(ui);
  }
};

void setResidue(ichar* out, const std::u16string& text) {
  size_t n = std::min<size_t>(text.size(), 9);
  for (size_t i = 0; i < n; ++i) out[i] = text[i];
  out[n] = 0;
}

bool channelsNear(uint32_t a, uint32_t b) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int x = int((a >> shift) & 0xFF), y = int((b >> shift) & 0xFF);
    if (std::abs(x - y) > 12) return false;
  }
  return true;
}

bool nameMatches(const std::string& pattern, const char* name) {
  if (pattern.empty()) return true;
  if (pattern.find_first_of("*?") != std::string::npos) return yzvWildMatch(name, pattern.c_str(), 1) != 0;
  return yzvStrICmp(name, pattern.c_str()) == 0;
}

// The characters of the match all pass the format test.
bool matchPassesFormat(const YzvFind* f, const Para& p, size_t first, size_t last) {
  if (!f->format.Active()) return true;
  for (size_t k = first; k <= last && k < p.chars.size(); ++k) {
    XQTextVisual* c = p.chars[k].c;
    // Spaces between words carry no look of their own.
    if (xqTLIsControlChar(c)) continue;
    if (!yzvFindFormatPasses(f, c)) return false;
  }
  return true;
}

constexpr const char* kTranslationCallout = "TRANSEG";

bool isBreakControl(XQTextVisual* c) {
  if (!xqTLIsControlChar(c)) return false;
  const uint32_t code = xqTLCharCode(c);
  return code == kXQCharLineBreak || code == kXQCharParaEnd || code == 3;
}

std::string fieldCallout(XQTextLine* line, XQTextVisual* c) {
  SDF::Obj* field = xqTLFieldOfChar(line ? line->page : nullptr, c);
  SDF::Obj* name = field && xqObjIsKind(field, 1) ? xqDictFind(field, "CalloutName") : nullptr;
  if (!name) return {};
  if (xqObjIsKind(name, 2)) return xqObjGetName(name);
  if (xqObjIsKind(name, 3)) return xqObjGetText(name);
  return {};
}

// Fields mode: the field holding character i, from i to the last of its
// characters in the paragraph, not begun on a line break. False when the
// character is in no field.
bool fieldAt(YzvFind* f, const Para& p, size_t i, size_t limit, size_t* first, size_t* last, size_t* skip) {
  const int32_t id = xqTLCharFieldId(p.chars[i].c);
  if (id < 0) return false;
  size_t end = i;
  while (end + 1 < limit && xqTLCharFieldId(p.chars[end + 1].c) == id) ++end;
  *skip = end;
  size_t start = i;
  while (start <= end && isBreakControl(p.chars[start].c)) ++start;
  if (start > end) return false;
  std::string callout = fieldCallout(p.chars[start].line, p.chars[start].c);
  // A translation segment is a paragraph's id, not a field to fill: its
  // text is searched as text.
  if (callout == kTranslationCallout) {
    *skip = i;
    return false;
  }
  f->fieldId = id;
  f->calloutName = std::move(callout);
  f->prefixResidue[0] = f->suffixResidue[0] = 0;
  *first = start;
  *last = end;
  return true;
}

// Runs of mirrored glyphs in `p` read turned round, as shown; they read
// as drawn too (the word as its writer spelt it), which `drawn` holds:
// the paragraph as shown. The first match within one run that, read, begins
// at `from` or after and before `before`: its ends in `drawn`, with its
// residues. A match both readings find is the one read as shown.
bool searchMirroredAsDrawn(YzvFind* f, XQTextLine* line, const Para& p, Para* drawn, size_t from, size_t before,
                           size_t* first, size_t* last) {
  if (p.mirroredRun.empty() || from >= before) return false;
  flattenPara(f, line, drawn, true);
  if (drawn->chars.size() != p.mirroredRun.size()) return false;
  // A run that ends its line's glyphs reads on into the one that opens the
  // next line's, as an upright paragraph's lines read on: nothing but the
  // line's end between them. Such runs make one stretch, `stretch_of` them.
  std::vector<int32_t> stretch_of;
  {
    int32_t prev_run = -1, stretch = -1;
    const XQTextLine* prev_line = nullptr;
    bool only_ends = false;  // nothing but controls since prev_run's last
    for (size_t k = 0; k < drawn->chars.size(); ++k) {
      const int32_t run = p.mirroredRun[k];
      if (run < 0) {
        only_ends = only_ends && xqTLIsControlChar(drawn->chars[k].c);
        continue;
      }
      if (run != prev_run) {
        const bool reads_on = prev_run >= 0 && run == prev_run + 1 && only_ends && drawn->chars[k].line != prev_line &&
                              prev_line && prev_line->next == drawn->chars[k].line;
        if (!reads_on) ++stretch;
        stretch_of.push_back(stretch);
        prev_run = run;
      }
      prev_line = drawn->chars[k].line;
      only_ends = true;
    }
  }
  auto stretch = [&](size_t k) {
    const int32_t run = p.mirroredRun[k];
    return run < 0 || size_t(run) >= stretch_of.size() ? -1 : stretch_of[size_t(run)];
  };
  const Residues outside(f);
  Residues kept = outside;
  bool found = false;
  size_t best = before;
  // What reads from `from` on is the rest of its run and all drawn after
  // the run; within a run, read turned round, the first match read is the
  // last drawn, so the run is searched through.
  size_t j = p.chars[from].shown;
  while (j > 0 && p.mirroredRun[j] >= 0 && p.mirroredRun[j - 1] == p.mirroredRun[j]) --j;
  int32_t best_stretch = -1;
  for (size_t a = 0, b = 0; j < drawn->chars.size() && searchPara(f, *drawn, j, drawn->chars.size(), &a, &b);
       j = a + 1) {
    const int32_t at = stretch(a);
    if (found && at != best_stretch) break;
    if (at < 0 || stretch(b) != at || holdsTyped(f, *drawn, a, b)) continue;
    // Turned round, each line's last glyph drawn is its first read: the
    // match reads from the first of them.
    size_t read_at = p.readingAt[b];
    for (size_t k = a; k < b; ++k) read_at = std::min(read_at, size_t(p.readingAt[k]));
    if (read_at < from || read_at >= best) continue;
    best = read_at;
    best_stretch = at;
    *first = a;
    *last = b;
    found = true;
    kept = Residues(f);
  }
  (found ? kept : outside).Restore(f);
  return found;
}

// Whether a whole word may begin at character i: characters before it
// that read as nothing (stand-ins) leave no unit to look at, and the word
// begins the text. A letter or digit across carries the word on, as does a
// mark of a letter of it or of the word it is in (a voicing mark is its
// kana's); but where ideographs, kana or Hangul meet, which have no spaces
// between words, a word stops whatever stands across.
bool wordMayStartAt(const YzvFind* f, const Para& p, size_t i) {
  const uint32_t start = p.chars[i].unitStart;
  if (i == 0 && f->initialAt && p.chars[0].c == f->initialAt) return false;
  return !(i > 0 && start > 0 &&
           (continuesWord(p.units, start - 1, -1) || (isMarkUnit(p.units[start - 1]) && markInWord(p, start - 1))) &&
           !yzvUnspacedWordBreak(p.units[start - 1], p.units[start]));
}

thread_local int64_t scanned_chars = 0;

// Searches one paragraph from character `from`; true with a match.
bool searchPara(YzvFind* f, Para& p, size_t from, size_t limit, size_t* first, size_t* last, int64_t budget_at_from,
                ScanResume* resume) {
  // The characters this scan reads from `from` to where it ends, counted
  // however it ends.
  struct Scanned {
    size_t from, at = 0;
    ~Scanned() {
      if (at > from) scanned_chars += int64_t(at - from);
    }
  } scanned{from};
  const std::u16string& pat = f->matchCase ? f->compared : f->folded;
  if (pat.empty() && !f->fieldsMode) return false;
  f->calloutName.clear();
  f->fieldId = -1;
  int64_t budget = budget_at_from;
  // All the tests of one search of the paragraph, far more than any text
  // needs (a test most often ends at its first or second unit).
  int64_t work_left = std::max<int64_t>(16 * kMatchBudget, 256 * int64_t(p.units.size()));
  // A test from character i reads the units of the pattern's length from
  // one of i's units (at most nine), the units of the character it ends
  // in, and three past them; with room to spare, those read nothing past
  // `stable` units when i's first unit lies this far before the end. Only
  // plain patterns are scanned so (no wildcards, fields or skipped spaces).
  // A letter with marks may read as its letter and each mark.
  const size_t reach = (f->accented ? (YzvMarkedLetter::kMostMarks + 2) * pat.size() : pat.size()) + 24;
  const size_t stable = resume && p.units.size() > reach ? p.units.size() - reach : 0;
  // A whole word begins at a character's first unit: where the pattern's
  // first character is a plain one, a character whose first unit is not it
  // is passed over at once.
  // A first letter with marks may begin at its base letter or a mark.
  const bool accent_first = f->accented && f->marked && !f->marked->empty() && (*f->marked)[0].count;
  const bool plain_first = f->wholeWords && !f->fieldsMode && !pat.empty() && !isSpaceUnit(pat[0]) &&
                           !(f->wildcards && (pat[0] == u'?' || pat[0] == u'*')) && !accent_first;
  const ichar first_unit = plain_first ? (f->matchCase ? pat[0] : fold(pat[0])) : 0;
  const bool backtracks = f->wildcards && pat.find(u'*') != std::u16string::npos;
  // Held here, as the search reads nothing it changes: most characters are
  // passed over at the first test, which then reads no more.
  const size_t end = std::min(limit, p.chars.size());
  const bool match_case = f->matchCase;
  const ichar* const units = p.units.data();
  bool resume_open = resume && resume->at == SIZE_MAX;
  const ParaChar* const chars = p.chars.data();
  for (size_t i = from; i < end && budget > 0; ++i, scanned.at = i) {
    if (plain_first) {
      // Characters whose first unit is not the pattern's are passed over
      // in a loop of their own, which the tests below would each pass by
      // at their first look: only where the resume point is to be noted
      // does it stop short.
      while (i < end) {
        const ParaChar& c = chars[i];
        if (resume_open && c.unitStart >= stable) break;
        if (c.unitStart < c.unitEnd) {
          const ichar u0 = units[c.unitStart];
          if ((match_case ? u0 : fold(u0)) == first_unit) break;
        }
        ++i;
      }
      scanned.at = i;
      if (i == end) break;
    }
    const ParaChar& ci = p.chars[i];
    if (resume_open && ci.unitStart >= stable) {
      resume->at = i;
      resume->budget = budget;
      resume_open = false;
    }
    if (plain_first) {
      if (ci.unitStart >= ci.unitEnd) continue;
      const ichar u0 = units[ci.unitStart];
      if ((match_case ? u0 : fold(u0)) != first_unit) continue;
    }
    if (f->fieldsMode) {
      size_t skip = i;
      if (fieldAt(f, p, i, std::min(limit, p.chars.size()), first, last, &skip)) return true;
      if (skip > i) {
        // A field of line breaks only is no match, and no text to search.
        i = skip;
        continue;
      }
    }
    if (pat.empty()) continue;
    // A whole word begins only where no word runs on into it: read before
    // the match, a word of 300,000 letters was matched from each of them.
    if (f->wholeWords && !wordMayStartAt(f, p, i)) continue;
    for (uint32_t u = ci.unitStart; u < ci.unitEnd; ++u) {
      if (f->wholeWords && u != ci.unitStart) break;
      if (!backtracks) budget = kMatchBudget;
      Matcher m{f, pat, p.units, budget, &p};
      // The first pattern character is never a skipped space.
      if (!accent_first && !(f->wildcards && (pat[0] == u'*')) && !m.unitMatches(pat[0], p.units[u])) continue;
      const long end = m.run(0, u);
      if (!backtracks) {
        // Each start's budget bounds one test, not the paragraph's: a long
        // pattern failing late at every start of a long run read its square.
        work_left -= kMatchBudget - std::max<int64_t>(budget, 0);
        if (work_left < 0) {
          if (f->cutShortPages.empty() || f->cutShortPages.back() != f->currentPage) {
            f->cutShortPages.push_back(f->currentPage);
          }
          return false;
        }
      }
      if (end <= long(u)) continue;
      size_t li = p.unitChar[size_t(end) - 1];
      // A match that ends in a ligature takes its stand-in spaces along:
      // the glyph's letters are set anew, and the stand-ins go with it.
      while (li + 1 < std::min(limit, p.chars.size()) && p.chars[li + 1].standIn &&
             p.chars[li + 1].line == p.chars[li].line && p.chars[li + 1].index == p.chars[li].index + 1) {
        ++li;
      }
      if (!matchPassesFormat(f, p, i, li)) continue;
      if (f->wholeWords) {
        // A word ending the paragraph is a whole word too.
        if (uint32_t(end) != p.chars[li].unitEnd) continue;
        // Where it begins was read before the match (wordMayStartAt).
        const uint32_t next = li + 1 < p.chars.size() ? p.chars[li + 1].unitStart : uint32_t(p.units.size());
        const bool mark_after = next < p.units.size() && li + 1 < p.chars.size() &&
                                endsWordAsMark(p.chars[li], p.chars[li + 1], p.units[size_t(end) - 1], p.units[next]);
        if (next < p.units.size() && !mark_after &&
            (continuesWord(p.units, next, +1) || yzvIsKanaVoicingMark(p.units[next]) ||
             (isMarkUnit(p.units[next]) && markInWord(p, next))) &&
            !yzvUnspacedWordBreak(p.units[size_t(end) - 1], p.units[next])) {
          continue;
        }
      }
      setResidue(f->prefixResidue, p.units.substr(ci.unitStart, u - ci.unitStart));
      setResidue(f->suffixResidue, p.units.substr(size_t(end), p.chars[li].unitEnd - uint32_t(end)));
      *first = i;
      *last = li;
      return true;
    }
  }
  if (backtracks && budget <= 0 && (f->cutShortPages.empty() || f->cutShortPages.back() != f->currentPage)) {
    f->cutShortPages.push_back(f->currentPage);
  }
  return false;
}

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Rate-limited progress; true when the callback asks to stop.
bool reportProgress(YzvFind* f, int32_t page_number) {
  if (!f->progress) return false;
  const int64_t now = nowMs();
  if (f->lastProgress >= 0 && now - f->lastProgress < 333) return false;
  f->lastProgress = now;
  static const char kSpin[4] = {'|', '/', '-', '\\'};
  const char spin = kSpin[f->spinner];
  f->spinner = (f->spinner + 1) % 4;
  char message[96];
  std::snprintf(message, sizeof message, "Searching page %d of %d...%c", page_number, yzvDocPageCount(f->doc), spin);
  if (f->progress(message, page_number, f->progressData)) {
    f->cancelled = 1;
    return true;
  }
  return false;
}

// The quick text of `text` onto the end of `out`: the page's words are
// joined so, with no string made for each.
void appendQuickText(YzvOutputMap* expansion, const std::u16string& text, std::u16string* out) {
  for (ichar c : text) {
    // A hyphen may break a word at a line end, where the find reads on
    // past it: the quick text has none.
    if (isHyphenUnit(c)) continue;
    // Printable ASCII the map passes (most text) reads as its lower case.
    if (c > u' ' && c < 0x7F && !(expansion && expansion->replacements[c])) {
      out->push_back((c >= u'A' && c <= u'Z') ? ichar(c + 32) : c);
      continue;
    }
    // A control character, an unassigned special or a noncharacter is no
    // text a pattern holds: a glyph its font gives no value reads as its
    // code (a mark stretching an Arabic word).
    if (isSpaceUnit(c) || c == kFragmentSeparator || yzvIsSpaceChar(int32_t(c)) || c < u' ' ||
        (c >= 0xFFF0 && c <= 0xFFF8) || c >= 0xFFFE) {
      continue;
    }
    const std::u16string e = expand(expansion, c);
    for (ichar u : e) {
      if (!isSpaceUnit(u)) out->push_back(fold(u));
    }
  }
}

bool patternAllowsQuickTest(const YzvFind* f) {
  if (f->wildcards || f->noPageFilter || f->fieldsMode) return false;
  // As compared: a curly quote reads as a straight one.
  for (ichar c : f->compared) {
    if (c == u' ' || c == u'\'' || c == u'"') return false;
  }
  return true;
}

// What the page's plain text holds where it holds the pattern: the pattern,
// or where it has accented letters (which a page may draw as a letter and
// a mark), its longest stretch without one.
std::u16string quickNeedle(const YzvFind* f) {
  if (!f->accented) return yzvFindQuickText(f->expansion, f->pattern);
  return yzvFindQuickText(f->expansion, yzvUnaccentedStretch(f->pattern));
}

// False when the page's plain text cannot hold the pattern.
bool quickPageTest(YzvFind* f, YZVPage* page) {
  if (page->edited || !patternAllowsQuickTest(f)) return true;
  const std::u16string needle = quickNeedle(f);
  if (needle.empty()) return true;
  // Words of right-to-left text hold their letters as shown, and the
  // pattern is read: such a pattern is looked for in the page's text read
  // as the text boxes read it.
  bool right_to_left = false, left_to_right = false;
  for (ichar u : needle) {
    const bool rtl = xqIsRightToLeftCode(u);
    right_to_left = right_to_left || rtl;
    left_to_right = left_to_right || (!rtl && yzvIsAlpha(int32_t(u)));
  }
  // The content the scan decodes is lent to the import just below, and
  // no further.
  struct EndLoans {
    ~EndLoans() { xqStreamLoansEnd(); }
  } end_loans;
  // A page not yet imported is first read for its shown strings alone: one
  // whose strings cannot hold the pattern is never imported. Sorting words
  // by place reorders them, which the content's order does not show; nor
  // does it show right-to-left text in reading order.
  if (!right_to_left && page->words.empty() && !xqPageIsLoaded(page->engine) &&
      !(page->doc->features & kFeatXYSorting)) {
    if (!f->scanCodes) f->scanCodes = yzvPageScanCodesCreate();
    if (yzvPageScanForText(page, f->expansion, needle, true, f->scanCodes.get()) == PageScan::kCannotHold) return false;
  }
  if (pageBuildWordList(page, 0) != 0) {
    yzvErrorClear();
    return true;
  }
  // Words cut at the page's complexity limit tell nothing of the text past
  // it: the page is searched, and the result names it as cut.
  if (pageTextCapped(page)) return true;
  // So do words of a line left out for running far past the page edge.
  if (!pageLineLeftOff(page).empty()) return true;
  // The fragments in content order, a new piece wherever one does not go
  // on from the end of the one before it on its line.
  std::u16string hay;
  std::vector<size_t> pieces;
  const TextFragment* prev = nullptr;
  const int quadrant = xqPageGetQuadrant(page->engine);
  // The text only grows: once it holds the pattern whole, the page may hold
  // it, whatever the words after it show. It is looked at every so many
  // units, each unit once (with the pattern's length less one before them
  // again).
  constexpr size_t kLookEvery = 256;
  size_t looked = 0;
  for (const auto& w : page->words) {
    if (hay.size() - looked >= kLookEvery) {
      const size_t from = looked >= needle.size() ? looked - (needle.size() - 1) : 0;
      if (hay.find(needle, from) != std::u16string::npos) return true;
      looked = hay.size();
    }
    const float slack = 0.15f * std::max(std::fabs(w->fontSize), 1.0f);
    const bool goes_on = prev && std::fabs(w->rect.bottom - prev->rect.bottom) <= slack &&
                         std::fabs(w->rect.left - prev->rect.right) <= slack;
    if (!goes_on) pieces.push_back(hay.size());
    // Mirrored glyphs read in the reverse of the order they were drawn,
    // and in that order too (the word as written): a piece each way.
    if (yzvMirroredLeftwards(w->quad, quadrant)) {
      pieces.push_back(hay.size());
      hay += yzvMirroredText(yzvFindQuickText(f->expansion, w->text));
      pieces.push_back(hay.size());
      appendQuickText(f->expansion, w->text, &hay);
      pieces.push_back(hay.size());
      prev = nullptr;
      continue;
    }
    appendQuickText(f->expansion, w->text, &hay);
    prev = w.get();
  }
  if (yzvQuickPiecesMayHold(hay, pieces, needle)) return true;
  if (!right_to_left) return false;
  // A pattern of both directions may stand in runs the page orders
  // otherwise: only the page itself tells.
  if (left_to_right) return true;
  return xqReadingOrderText(hay).find(needle) != std::u16string::npos;
}

bool parityWanted(const YzvFind* f, int32_t index) {
  if (f->oddOnly) return index % 2 == 1;
  if (f->evenOnly) return index % 2 == 0;
  return true;
}

// No box of the page is a galley the engine wrote and recorded (only such a
// record goes on from or to another page); with unchained_records, none
// is one recorded with a galley before or after it (a file an earlier
// replace wrote records every box it changed, each alone).
bool convertedFromPlainContent(const YZVPage* page, bool unchained_records) {
  for (XQVisual* box : yzvPageTextBoxes(page)) {
    const XQGalley* g = xqTLGalleyOf(box);
    if (g && g->fromDict && (!unchained_records || g->nextId != 0 || g->prevId != 0)) return false;
  }
  return true;
}

void forgetInitials(YzvFind* f) {
  f->initialsPage = nullptr;
  f->initialsBoxes = 0;
  f->initials.clear();
  f->initialAt = nullptr;
}

void closePage(YzvFind* f) {
  forgetInitials(f);
  f->page = nullptr;
  f->box = 0;
  f->resume = nullptr;
  f->paraAsShown = 0;
  f->boxStarted = 0;
  if (f->typedGlyphs) f->typedGlyphs->clear();
}

// yzvDropCapBeside over the open page, its boxes that may be initials
// found once: a page of many boxes is not read whole again for each.
XQVisual* initialBeside(YzvFind* f, const std::vector<XQVisual*>& boxes, XQVisual* body) {
  XQGalley* g = xqTLGalleyOf(body);
  if (!g || !g->firstLine || g->firstLine->count == 0 || xqTLEndsPara(g->firstLine)) return nullptr;
  if (f->initialsPage != f->page || f->initialsBoxes != boxes.size()) {
    f->initialsPage = f->page;
    f->initialsBoxes = boxes.size();
    f->initials.clear();
    for (XQVisual* box : boxes) {
      if (!xqTLInitialLetters(xqTLGalleyOf(box)).empty()) f->initials.push_back(box);
    }
  }
  for (XQVisual* cap : f->initials) {
    if (cap != body && xqTLStandsAsInitial(xqTLGalleyOf(cap), g)) return cap;
  }
  return nullptr;
}

// The first paragraph of the box `body` when its box starts with the
// letters of a large initial on the page: true with the matched stretch
// `a`..`b` of `p` holding the pattern's remainder after those letters.
bool matchAfterInitial(YzvFind* f, XQVisual* cap, XQGalley* g, Para* p, size_t* a, size_t* b) {
  if (f->wildcards || f->fieldsMode || f->skipSpaces || f->format.Active() || f->accented) return false;
  const std::u16string& pattern = f->compared.empty() ? f->pattern : f->compared;
  std::u16string letters;
  for (ichar u : yzvDropCapText(cap)) letters += expand(f->expansion, u);
  if (letters.empty() || pattern.size() <= letters.size()) return false;
  auto same = [&](ichar x, ichar y) { return f->matchCase ? x == y : fold(x) == fold(y); };
  for (size_t k = 0; k < letters.size(); ++k) {
    if (!same(letters[k], pattern[k])) return false;
  }
  flattenPara(f, g->firstLine, p);
  if (p->reordered) return false;
  const size_t rest = pattern.size() - letters.size();
  if (p->units.size() < rest || p->unitChar.size() < rest) return false;
  for (size_t k = 0; k < rest; ++k) {
    if (!same(p->units[k], pattern[letters.size() + k])) return false;
  }
  if (f->wholeWords && rest < p->units.size() && continuesWord(p->units, rest, 1)) return false;
  f->prefixResidue[0] = 0;
  f->suffixResidue[0] = 0;
  *a = 0;
  *b = p->unitChar[rest - 1];
  if (*b >= p->chars.size()) return false;
  f->dropCap = cap;
  f->dropCapText = yzvDropCapText(cap);
  return true;
}

// The match from `from` to `to` as the find's result, drawn in reading
// order; the search goes on after it, or in the next box past its end.
XQTextSelection* TakeMatch(YzvFind* f, const ParaChar& from, const ParaChar& to) {
  xqTLSelectFree(f->result);
  f->result = xqTLSelectionFromPositions(from.line, from.index, to.line, to.index);
  f->rightToLeft = 0;
  f->mirrored = 0;
  f->asDrawn = 0;
  XQTextLine* l = to.line;
  int i = to.index;
  f->resume = xqTLNextPos(&l, &i) ? l->chars[i] : nullptr;
  f->resumeLine = f->resume ? l : nullptr;
  f->resumeIndex = i;
  f->resumeGlyph = f->resume ? glyphFrom(l, i) : nullptr;
  if (!f->resume) {
    ++f->box;
    f->boxStarted = 0;
  }
  return f->result;
}

// Searches the open page's text boxes from where the last match ended.
XQTextSelection* searchPage(YzvFind* f) {
  const std::vector<XQVisual*>& boxes = yzvPageTextBoxes(f->page);
  Para para, drawn;
  for (; f->box < boxes.size(); ++f->box, f->resume = nullptr, f->paraAsShown = 0, f->boxStarted = 0) {
    XQGalley* g = xqTLGalleyOf(boxes[f->box]);
    if (!g || !g->firstLine) continue;
    XQTextLine* line = g->firstLine;
    int index = 0;
    if (f->boxStarted) {
      // From the line the last match left the resume position on (or the
      // one before it, where a reflow may have moved it), while the box
      // still holds that line; otherwise from the box's start.
      XQTextLine* from = g->firstLine;
      bool placed = false;
      if (f->resumeLine && xqTLGalleyHasLine(g, f->resumeLine)) {
        // Still where the last match left it, unless an edit moved it: a
        // long line is then not walked to it after every match.
        XQTextLine* l = f->resumeLine;
        placed = f->resume && f->resumeIndex >= 0 && f->resumeIndex < l->count && l->chars[f->resumeIndex] == f->resume;
        if (placed) {
          line = l;
          index = f->resumeIndex;
        } else {
          from = l->prev && xqTLGalleyHasLine(g, l->prev) ? l->prev : l;
        }
      }
      if (!placed && (!f->resume || !xqTLFindObject(from, f->resume, &line, &index))) {
        // The edit took the resume position away: the search goes on from
        // the glyph after it rather than passing over the rest of the box.
        if (!f->resume || !f->resumeGlyph || !xqTLFindObject(from, f->resumeGlyph, &line, &index)) continue;
        f->resume = f->resumeGlyph;
      }
    }
    // A box whose first word begins with a large initial set apart reads
    // that word whole.
    if (!f->boxStarted) {
      f->initialAt = nullptr;
      if (XQVisual* cap = initialBeside(f, boxes, boxes[f->box])) {
        for (int k = 0; k < g->firstLine->count && !f->initialAt; ++k) f->initialAt = g->firstLine->chars[k];
        size_t a = 0, b = 0;
        if (matchAfterInitial(f, cap, g, &para, &a, &b)) {
          f->boxStarted = 1;
          return TakeMatch(f, para.chars[a], para.chars[b]);
        }
      }
    }
    f->boxStarted = 1;
    size_t guard = 0;
    while (line && guard++ < size_t(kXQMaxGalleyLines)) {
      // A paragraph known to read as shown is read from the resume
      // position on, as far as the search needs. One met afresh is searched
      // so as its lines are read, and told to read as shown once the search
      // is done, from the lines it read and whatever others it holds: one
      // with right-to-left text or mirrored glyphs is then searched in its
      // reading order instead.
      const bool by_lines = !f->wildcards && !f->fieldsMode && !f->skipSpaces &&
                            !(f->wrapChar && f->currentPage == f->wrapPage) && (f->paraAsShown || !f->resume);
      if (by_lines) {
        const bool telling = !f->resume;
        f->paraAsShown = 1;
        thread_local Para buffer;
        thread_local std::vector<std::pair<XQTextLine*, bool>> directions;
        LinePara lp(buffer);
        directions.clear();
        lp.readDirections = telling;
        lp.directions = &directions;
        // From the paragraph's last line before the resume position's that
        // holds a character, so that the character before it is read.
        lp.next = line;
        size_t lines_read = 1;
        while (f->resume && lines_read < 64 && lp.next->prev && !xqTLEndsPara(lp.next->prev)) {
          lp.next = lp.next->prev;
          ++lines_read;
          if (lp.next->count > 0) break;
        }
        size_t first_read = SIZE_MAX;
        if (f->resume) {
          lookBehindStart(f, &lp, &lines_read, line, index);
          // To the resume position, and a stretch past it.
          first_read = kResumeChunk;
          int at = lp.nextIndex;
          size_t k = 0;
          for (XQTextLine* l = lp.next; l && k < lines_read; l = l->next, ++k, at = 0) {
            const int from = std::clamp(at, 0, l->count);
            if (l == line) {
              first_read += size_t(std::max(index - from, 0));
              break;
            }
            first_read += size_t(l->count - from);
          }
          lp.chunk = 2 * kResumeChunk;
        }
        readParaLines(f, &lp, lines_read, first_read);
        size_t from = 0;
        if (f->resume) {
          // The resume position stands on the lines read; when it is no
          // character searched (the paragraph's mark), nothing is left.
          from = lp.p.chars.size();
          for (size_t k = 0; k < lp.p.chars.size(); ++k) {
            if (lp.p.chars[k].c == f->resume) {
              from = k;
              break;
            }
          }
          if (from == lp.p.chars.size()) lp.next = nullptr;
        }
        size_t a = 0, b = 0;
        ichar prefix[sizeof f->prefixResidue / sizeof(ichar)], suffix[sizeof f->suffixResidue / sizeof(ichar)];
        std::memcpy(prefix, f->prefixResidue, sizeof prefix);
        std::memcpy(suffix, f->suffixResidue, sizeof suffix);
        bool hit = from < lp.p.chars.size() && searchLinePara(f, &lp, from, &a, &b);
        while (hit && holdsTyped(f, lp.p, a, b)) hit = searchLinePara(f, &lp, a + 1, &a, &b);
        if (telling && paraHasRightToLeft(f, line, directions)) {
          // Read in its reading order after all: the match as shown, if
          // any, leaves nothing of it.
          std::memcpy(f->prefixResidue, prefix, sizeof prefix);
          std::memcpy(f->suffixResidue, suffix, sizeof suffix);
        } else if (hit) {
          return TakeMatch(f, lp.p.chars[a], lp.p.chars[b]);
        } else {
          f->resume = nullptr;
          f->paraAsShown = 0;
          XQTextLine* last = xqTLParaLastLine(lp.last ? lp.last : line);
          XQTextLine* next = last ? last->next : nullptr;
          line = next && xqTLGalleyHasLine(g, next) ? next : nullptr;
          continue;
        }
      }
      f->paraAsShown = 0;
      flattenPara(f, line, &para);
      size_t from = 0;
      if (f->resume) {
        from = para.chars.size();
        for (size_t k = 0; k < para.chars.size(); ++k) {
          if (para.chars[k].c == f->resume) {
            from = k;
            break;
          }
        }
      }
      // The last phase of a wrapped search ends where the search began.
      size_t limit = para.chars.size();
      bool wrap_here = false;
      if (f->wrapChar && f->currentPage == f->wrapPage) {
        for (size_t k = 0; k < para.chars.size(); ++k) {
          if (para.chars[k].c == f->wrapChar) {
            limit = k;
            wrap_here = true;
            break;
          }
        }
      }
      size_t a = 0, b = 0;
      bool read_hit = searchPara(f, para, from, limit, &a, &b);
      while (read_hit && holdsTyped(f, para, a, b)) read_hit = a + 1 < limit && searchPara(f, para, a + 1, limit, &a, &b);
      // Mirrored glyphs read as drawn too: a match so that reads before
      // the one as shown comes first.
      size_t da = 0, db = 0;
      const bool drawn_hit =
          !f->fieldsMode && searchMirroredAsDrawn(f, line, para, &drawn, from, read_hit ? a : limit, &da, &db);
      const bool hit = read_hit || drawn_hit;
      if (!hit && wrap_here) {
        f->box = boxes.size();
        f->wrapDone = 1;
        return nullptr;
      }
      if (drawn_hit) {
        xqTLSelectFree(f->result);
        f->result = xqTLSelectionFromPositions(drawn.chars[da].line, drawn.chars[da].index, drawn.chars[db].line,
                                               drawn.chars[db].index);
        f->mirrored = 1;
        f->asDrawn = 1;
        f->rightToLeft = 0;
        // On from the match's first character read: across a line's end,
        // what its lines hold besides it reads after that.
        size_t read_first = para.readingAt[da];
        for (size_t k = da + 1; k <= db; ++k) read_first = std::min(read_first, size_t(para.readingAt[k]));
        f->resume = resumeAfter(para, read_first, para.readingAt[da], para.readingAt[db]);
        f->resumeGlyph = nullptr;
        if (!f->resume) {
          ++f->box;
          f->boxStarted = 0;
        }
        return f->result;
      }
      if (hit) {
        size_t first = a, last = b;
        bool right_to_left = false;
        shownEnds(para, a, b, &first, &last, &right_to_left);
        xqTLSelectFree(f->result);
        f->result = xqTLSelectionFromPositions(para.chars[first].line, para.chars[first].index, para.chars[last].line,
                                               para.chars[last].index);
        // Mirrored glyphs read backwards as right-to-left letters do, but
        // their text is no bidirectional text: a replacement goes in
        // reversed.
        f->mirrored =
            charMirrored(para.chars[a].c, xqPageGetQuadrant(para.chars[a].line->page)) && (right_to_left || a == b) ? 1 : 0;
        f->rightToLeft = right_to_left || f->mirrored ? 1 : 0;
        f->asDrawn = 0;
        f->resume = resumeAfter(para, b, first, last);
        f->resumeGlyph = nullptr;
        if (f->resume && !para.reordered) {
          XQTextLine* l = para.chars[b].line;
          int i = para.chars[b].index;
          if (xqTLNextPos(&l, &i)) f->resumeGlyph = glyphFrom(l, i);
        }
        if (!f->resume) {
          // Nothing follows in this box.
          ++f->box;
          f->boxStarted = 0;
        }
        return f->result;
      }
      f->resume = nullptr;
      XQTextLine* last = xqTLParaLastLine(line);
      XQTextLine* next = last ? last->next : nullptr;
      line = next && xqTLGalleyHasLine(g, next) ? next : nullptr;
    }
  }
  return nullptr;
}

// Mode 3: the characters from the selection's first to its last, paragraph
// by paragraph, from where the last match ended.
XQTextSelection* searchSelection(YzvFind* f) {
  XQTextLine* line = nullptr;
  int index = 0;
  XQTextVisual* from_char = f->resume ? f->resume : f->selFirst;
  if (!from_char || !f->selLine || !xqTLFindObject(f->selLine, from_char, &line, &index)) {
    f->done = 1;
    return nullptr;
  }
  Para para;
  size_t guard = 0;
  while (line && guard++ < size_t(kXQMaxGalleyLines)) {
    // A selection runs from its first character to its last as shown.
    flattenPara(f, line, &para, true);
    size_t from = 0, limit = para.chars.size();
    bool ends_here = false;
    for (size_t k = 0; k < para.chars.size(); ++k) {
      if (para.chars[k].c == from_char) from = k;
      if (para.chars[k].c == f->selLast) {
        limit = k + 1;
        ends_here = true;
      }
    }
    // Matches must end inside the selection: the text beyond it is cut.
    para.chars.resize(limit);
    if (limit > 0) para.units.resize(para.chars[limit - 1].unitEnd);
    size_t a = 0, b = 0;
    bool hit = searchPara(f, para, from, para.chars.size(), &a, &b);
    while (hit && holdsTyped(f, para, a, b)) hit = a + 1 < para.chars.size() && searchPara(f, para, a + 1, para.chars.size(), &a, &b);
    if (hit) {
      f->rightToLeft = 0;
      f->mirrored = 0;
      f->asDrawn = 0;
      xqTLSelectFree(f->result);
      f->result = xqTLSelectionFromPositions(para.chars[a].line, para.chars[a].index, para.chars[b].line,
                                             para.chars[b].index);
      XQTextLine* l = para.chars[b].line;
      int i = para.chars[b].index;
      f->resume = para.chars[b].c != f->selLast && xqTLNextPos(&l, &i) ? l->chars[i] : nullptr;
      if (!f->resume) f->done = 1;
      return f->result;
    }
    if (ends_here) break;
    XQTextLine* last = xqTLParaLastLine(line);
    line = last ? last->next : nullptr;
    from_char = nullptr;
  }
  f->done = 1;
  return nullptr;
}

XQTextSelection* searchPages(YzvFind* f) {
  const int32_t count = yzvDocPageCount(f->doc);
  const int32_t last = f->lastPage < 0 || f->lastPage >= count ? count - 1 : f->lastPage;
  while (f->currentPage <= last) {
    if (!parityWanted(f, f->currentPage)) {
      ++f->currentPage;
      continue;
    }
    if (!f->page) {
      YZVPage* page = yzvDocGetPage(f->doc, f->currentPage);
      if (!page) {
        yzvErrorClear();
        ++f->currentPage;
        continue;
      }
      if (reportProgress(f, f->currentPage + 1)) {
        yzvPageRelease(page);
        return nullptr;
      }
      bool keep = false;
      f->pageStandsAlone = 0;
      if (quickPageTest(f, page)) {
        const bool was_edited = page->edited;
        int32_t boxes = 0;
        if (yzvBeginEdit(page, &boxes) == 0) {
          if (!was_edited) ++f->pagesPrepared;
          f->pageStandsAlone = convertedFromPlainContent(page, f->unchainedRecordsStandAlone != 0) ? 1 : 0;
          keep = true;
        } else {
          yzvErrorClear();
        }
      }
      if (!keep) {
        yzvPageRelease(page);
        ++f->currentPage;
        continue;
      }
      // The converted page stays with the document until the find goes,
      // so that its text boxes (and any replacement) outlive the search.
      f->held.push_back(page);
      forgetInitials(f);
      f->page = page;
      f->box = 0;
      f->resume = nullptr;
      f->boxStarted = 0;
    }
    if (f->pendingStart && f->currentPage == f->startPage) {
      // The first page is searched from the start character on.
      const std::vector<XQVisual*>& boxes = yzvPageTextBoxes(f->page);
      for (size_t b = 0; b < boxes.size(); ++b) {
        XQGalley* g = xqTLGalleyOf(boxes[b]);
        if (g && g->firstLine && xqTLFindObject(g->firstLine, f->pendingStart, nullptr, nullptr)) {
          f->box = b;
          f->resume = f->pendingStart;
          f->resumeGlyph = nullptr;
          f->paraAsShown = 0;
          f->boxStarted = 1;
          break;
        }
      }
      f->pendingStart = nullptr;
    }
    if (XQTextSelection* s = searchPage(f)) return s;
    if (f->leavePage) f->leavePage(f->leavePageData);
    if (f->wrapDone) break;
    closePage(f);
    ++f->currentPage;
    if (f->currentPage > last && f->startPage >= 0 && !f->noWrap) {
      // From a start position: on from the first page up to where it began
      // (the start page again only for the text before the start).
      const int32_t until = f->wrapChar ? f->startPage : f->startPage - 1;
      f->wrapPage = f->startPage;
      f->startPage = -1;
      if (until < 0) break;
      f->firstPage = 0;
      f->lastPage = until;
      f->currentPage = 0;
      return searchPages(f);
    }
  }
  f->done = 1;
  return nullptr;
}

}  // namespace

int64_t yzvFindCharsRead() { return chars_read; }
int64_t yzvFindMatchSteps() { return match_steps; }
int64_t yzvFindCharsScanned() { return scanned_chars; }

std::u16string yzvFindQuickText(YzvOutputMap* expansion, const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  appendQuickText(expansion, text, &out);
  return out;
}

namespace {

// The typographic table every find compares through: built once and only
// read after, where a table made and freed for each find cleared all its
// codes each time (the server makes a find for each page).
YzvOutputMap* sharedExpansion() {
  static std::atomic<YzvOutputMap*> shared{nullptr};
  YzvOutputMap* map = shared.load(std::memory_order_acquire);
  if (map) return map;
  YzvOutputMap* made = yzvOutputMapCreateTypographic();
  if (!made) return nullptr;
  if (shared.compare_exchange_strong(map, made, std::memory_order_acq_rel)) return made;
  yzvOutputMapFree(made);  // another thread's came first
  return map;
}

// The page's characters are read through the expansion table: the pattern
// is compared so too, or a pattern typed as the page shows it (a curly
// apostrophe, a ligature) would match none of them.
void setCompared(YzvFind* f) {
  f->compared.clear();
  bool combining = false;
  for (ichar c : f->pattern) {
    f->compared += expand(f->expansion, c);
    combining = combining || yzvIsCombiningMark(c);
  }
  if (combining) f->compared = yzvComposedText(f->compared);
  f->folded.clear();
  for (ichar c : f->compared) f->folded += fold(c);
  std::vector<YzvMarkedLetter> marked = yzvMarkedLetters(f->compared);
  // A wildcard takes a letter with its marks; it has none of its own.
  if (f->wildcards) {
    for (size_t k = 0; k < marked.size(); ++k) {
      if (f->compared[k] == u'?' || f->compared[k] == u'*') marked[k] = YzvMarkedLetter();
    }
  }
  f->accented = std::any_of(marked.begin(), marked.end(), [](const YzvMarkedLetter& m) { return m.count > 0; });
  f->marked = f->accented ? std::make_shared<const std::vector<YzvMarkedLetter>>(std::move(marked)) : nullptr;
}

}  // namespace

YzvFind* yzvFindCreate(YZVDoc* doc, const ichar* pattern, int32_t match_case, int32_t whole_words) {
  if (!doc) return nullptr;
  auto* f = new (std::nothrow) YzvFind();
  if (!f) {
    YZV_REPORT(4, "Could not allocate memory for Find");
    return nullptr;
  }
  f->expansion = sharedExpansion();
  if (!f->expansion) {
    delete f;
    return nullptr;
  }
  f->doc = doc;
  f->glyphs = std::make_shared<YzvGlyphTexts>();
  f->glyphs->doc = doc;
  f->glyphs->expansion = f->expansion;
  f->glyphs->instance = xqDocGetInstanceId(doc->engine);
  f->matchCase = match_case;
  f->wholeWords = whole_words;
  f->pattern = pattern ? std::u16string(pattern) : std::u16string();
  setCompared(f);
  yzvFindSetRange(f, 0, -1);
  return f;
}

std::string yzvFindCutShortWarning(int32_t page) {
  return "Page " + std::to_string(page + 1) +
         ": the search reached its limit in a paragraph (a pattern with '*', or a long one failing late at every "
         "place); the rest of the paragraph was not searched";
}

std::string yzvFindCappedWarning(int32_t page) {
  return "Page " + std::to_string(page + 1) + ": " + kTextCappedWarning + "; the text after it was not searched";
}

std::string yzvFindLeftOffWarning(int32_t page, const std::string& line) {
  return "Page " + std::to_string(page + 1) + ": " + kLineLeftOffWarning + line +
         " runs far past the page edge; its words were not searched";
}

void yzvFindShareGlyphTexts(YzvFind* f, const std::shared_ptr<YzvGlyphTexts>& texts) {
  if (!f || !texts) return;
  const char* instance = xqDocGetInstanceId(f->doc ? f->doc->engine : nullptr);
  if (!texts->doc) {
    texts->doc = f->doc;
    texts->expansion = f->expansion;
    texts->instance = instance;
  }
  // Texts read of another document's fonts or through another table are
  // not this find's.
  if (texts->doc != f->doc || texts->expansion != f->expansion || texts->instance != instance) return;
  f->glyphs = texts;
  f->lastGlyphFont = nullptr;
  f->glyphSlotFont = nullptr;
  f->glyphSlotsAt = nullptr;
}

void yzvFindFree(YzvFind* f) {
  if (!f) return;
  xqTLSelectFree(f->result);
  for (YZVPage* p : f->held) yzvPageRelease(p);
  // The table is shared; the thread's code-page converter closes as freeing
  // a table closes it.
  yzvCloseEncoding();
  delete f;
}

std::u16string yzvDropCapText(XQVisual* cap) { return xqTLInitialLetters(xqTLGalleyOf(cap)); }

XQTextSelection* yzvDropCapSelection(XQVisual* cap) {
  XQTextLine* line = nullptr;
  if (xqTLInitialLetters(xqTLGalleyOf(cap), &line).empty() || !line) return nullptr;
  int a = -1, b = -1;
  for (int i = 0; i < line->count; ++i) {
    XQTextVisual* c = line->chars[i];
    if (!c || xqTLIsControlChar(c)) continue;
    const std::u16string t = charText(c);
    if (t.empty() || t == u" ") continue;
    if (a < 0) a = i;
    b = i;
  }
  return a < 0 ? nullptr : xqTLSelectionFromPositions(line, a, line, b);
}

XQVisual* yzvDropCapBeside(const YZVPage* page, XQVisual* body) {
  XQGalley* g = body ? xqTLGalleyOf(body) : nullptr;
  if (!page || !g || !g->firstLine) return nullptr;
  XQTextLine* l1 = g->firstLine;
  if (l1->count == 0 || xqTLEndsPara(l1)) return nullptr;
  for (XQVisual* box : yzvPageTextBoxes(page)) {
    if (box != body && xqTLStandsAsInitial(xqTLGalleyOf(box), g)) return box;
  }
  return nullptr;
}

XQVisual* yzvEmptiedDropCapBeside(const YZVPage* page, XQVisual* body) {
  XQGalley* g = body ? xqTLGalleyOf(body) : nullptr;
  if (!page || !g || !g->firstLine) return nullptr;
  for (XQVisual* box : yzvPageTextBoxes(page)) {
    if (box != body && xqTLStandsAsEmptiedInitial(xqTLGalleyOf(box), g)) return box;
  }
  return nullptr;
}

XQTextSelection* yzvFindNext(YzvFind* f) {
  if (!f || f->done) return nullptr;
  yzvErrorClear();
  f->dropCap = nullptr;
  f->dropCapText.clear();
  XQTextSelection* s = f->selectionMode ? searchSelection(f) : searchPages(f);
  if (s) ++f->matchCount;
  return s;
}

int32_t yzvFindMatchCount(const YzvFind* f) { return f ? f->matchCount : 0; }

bool yzvFindCanDropPage(const YzvFind* f, const YZVPage* page, bool unwritten) {
  if (!f || !page || page != f->page || !f->pageStandsAlone) return false;
  // A search that comes back to where it began, or one within a selection,
  // still points into the page.
  if (f->startPage >= 0 || f->wrapPage >= 0 || f->pendingStart || f->wrapChar || f->selectionMode) return false;
  // Held once by the search and once by its conversion, by nothing else.
  if (page->refs != 2 || !page->edited) return false;
  // Its engine page, going with it unwritten, by it alone.
  if (unwritten && (!page->engine || xqPageGetUseCount(page->engine) != 1)) return false;
  return std::find(f->held.begin(), f->held.end(), page) != f->held.end();
}

bool yzvFindDropPage(YzvFind* f, YZVPage* page, bool unwritten) {
  if (!yzvFindCanDropPage(f, page, unwritten)) return false;
  f->held.erase(std::find(f->held.begin(), f->held.end(), page));
  // The last match's selection and the resume point name the page's text.
  xqTLSelectFree(f->result);
  f->result = nullptr;
  closePage(f);
  f->pageStandsAlone = 0;
  page->edited = 0;
  page->textBoxes.clear();
  // Held here through the page's release, which would keep it for its
  // edits, and then freed with them.
  XQPage* engine = unwritten ? xqPageHold(page->engine) : nullptr;
  yzvPageRelease(page);
  yzvPageRelease(page);
  if (engine) xqPageFree(engine);
  return true;
}

XQTextSelection* yzvFindNextField(YZVDoc* doc, int32_t page_index, XQTextLine* line, int32_t char_index,
                                  int32_t page_limit, std::string* callout) {
  if (callout) callout->clear();
  YzvFind* f = yzvFindCreate(doc, u"", 1, 0);
  if (!f) return nullptr;
  yzvFindSetFields(f, 1);
  yzvFindSetRange(f, page_index, page_limit);
  if (line) {
    if (char_index < 0 || char_index >= line->count) {
      yzvFindFree(f);
      return nullptr;
    }
    // From after the position, and after the field that holds it.
    const int32_t here = xqTLCharFieldId(line->chars[char_index]);
    XQTextLine* l = line;
    int i = char_index;
    bool more = xqTLNextPos(&l, &i);
    for (int guard = 0; more && here >= 0 && xqTLCharFieldId(l->chars[i]) == here && guard < 10000000; ++guard) {
      more = xqTLNextPos(&l, &i);
    }
    if (!more) {
      // Nothing follows on this line's chain: the next page on.
      yzvFindSetRange(f, page_index + 1, page_limit);
    } else {
      f->pendingStart = l->chars[i];
      f->startPage = page_index;
      f->noWrap = 1;
    }
  }
  XQTextSelection* out = nullptr;
  if (XQTextSelection* r = yzvFindNext(f)) {
    XQTextLine *l0 = nullptr, *l1 = nullptr;
    int i0 = 0, i1 = 0;
    if (xqTLFindObject(r->line, r->first, &l0, &i0) && xqTLFindObject(l0, r->last, &l1, &i1)) {
      out = xqTLSelectionFromPositions(l0, i0, l1, i1);
    }
    if (callout) *callout = f->calloutName;
  }
  yzvFindFree(f);
  return out;
}

XQTextSelection* yzvFindFieldByCalloutName(const char* name, YZVDoc* doc, int32_t page_index, XQTextLine* line,
                                           int32_t char_index, int32_t page_limit) {
  if (!name) return nullptr;
  for (int guard = 0; guard < 100000; ++guard) {
    std::string callout;
    XQTextSelection* s = yzvFindNextField(doc, page_index, line, char_index, page_limit, &callout);
    if (!s) return nullptr;
    if (callout == name) return s;
    // On from the field's last character, on the page that holds it.
    XQTextLine *l0 = nullptr, *l1 = nullptr;
    int i0 = 0, i1 = 0;
    const bool ends = xqTLFindObject(s->line, s->first, &l0, &i0) && xqTLFindObject(l0, s->last, &l1, &i1);
    xqTLSelectFree(s);
    if (!ends) return nullptr;
    line = l1;
    char_index = i1;
    page_index = xqPageGetIndex(l1->page);
  }
  return nullptr;
}

void yzvFindSetFields(YzvFind* f, int32_t on) {
  if (f) f->fieldsMode = on ? 1 : 0;
}

void yzvFindSetSkipSpaces(YzvFind* f, int32_t on) {
  if (f) f->skipSpaces = on & 0xFF;
}

void yzvFindSetWildcards(YzvFind* f, int32_t on) {
  if (!f) return;
  f->wildcards = on;
  if (!on) return;
  std::u16string p;
  for (ichar c : f->pattern) {
    if (c == u'+') {
      p += u"?*";
    } else if (c == u'*' && !p.empty() && p.back() == u'*') {
      // Two stars match what one does.
    } else {
      p += c;
    }
  }
  f->pattern = p;
  setCompared(f);
}

void yzvFindSetProgress(YzvFind* f, YzvFindProgress callback, void* data) {
  if (!f) return;
  f->progress = callback;
  f->progressData = data;
}

void yzvFindSetRange(YzvFind* f, int32_t first, int32_t last) {
  if (!f) return;
  f->wrapDone = 0;
  f->selectionMode = 0;
  f->firstPage = first < 0 ? 0 : first;
  f->lastPage = last;
  f->currentPage = f->firstPage;
  closePage(f);
  f->done = 0;
}

void yzvFindSetAllPages(YzvFind* f, int32_t page_index, XQTextLine* line, int32_t char_index) {
  if (!f) return;
  yzvFindSetRange(f, page_index, -1);
  f->startPage = page_index;
  f->wrapPage = -1;
  f->wrapChar = nullptr;
  f->wrapDone = 0;
  f->pendingStart = nullptr;
  if (line && char_index >= 0 && char_index < line->count) {
    f->pendingStart = line->chars[char_index];
    f->wrapChar = f->pendingStart;
  }
}

void yzvFindRestart(YzvFind* f, const ichar* pattern, int32_t first, int32_t last) {
  if (!f) return;
  f->pattern = pattern ? std::u16string(pattern) : std::u16string();
  const int32_t wild = f->wildcards;
  setCompared(f);
  if (wild) yzvFindSetWildcards(f, 1);
  f->startPage = -1;
  f->wrapChar = nullptr;
  f->wrapDone = 0;
  f->pendingStart = nullptr;
  yzvFindSetRange(f, first, last);
}

void yzvFindSetSelection(YzvFind* f, XQTextSelection* selection) {
  if (!f) return;
  f->selectionMode = selection && selection->line && selection->first && selection->last ? 1 : 0;
  f->selLine = f->selectionMode ? selection->line : nullptr;
  f->selFirst = f->selectionMode ? selection->first : nullptr;
  f->selLast = f->selectionMode ? selection->last : nullptr;
  f->resume = nullptr;
  f->done = f->selectionMode ? 0 : 1;
}

void yzvFindSetParity(YzvFind* f, char parity) {
  if (!f) return;
  f->oddOnly = parity == 'O' || parity == 'o';
  f->evenOnly = parity == 'E' || parity == 'e';
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {

void yzvFindSetFormat(YzvFind* f, const YzvFindFormat& format) {
  if (f) f->format = format;
}

bool yzvFindFormatPasses(const YzvFind* f, XQTextVisual* c) {
  if (!f || !c) return false;
  const YzvFindFormat& want = f->format;
  if (!want.Active()) return true;
  const std::string bare = fontNameWithoutSubset(c->font);
  if (!nameMatches(want.fontName, bare.c_str())) return false;
  if (!want.secondName.empty()) {
    // The family: the name before its style suffix.
    std::string family = bare;
    const size_t dash = family.find_first_of("-,");
    if (dash != std::string::npos) family.resize(dash);
    if (!nameMatches(want.secondName, family.c_str())) return false;
  }
  if (want.styleCode >= 0) {
    const int style = (c->font && xqFontIsBold(c->font, nullptr, nullptr) ? 1 : 0) |
                      (c->font && xqFontIsItalic(c->font, nullptr, nullptr) ? 2 : 0);
    if (style != want.styleCode) return false;
  }
  if (want.size > 0) {
    const float size = c->fontSize > 0 ? c->fontSize : c->size;
    if (std::fabs(size - want.size) > 0.5f) return false;
  }
  const int mode = c->render & 0x07;
  const bool fills = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  const bool strokes = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  XQPage* page = f->page ? f->page->engine : nullptr;
  if (want.noFill && fills) return false;
  if (want.haveFill && !want.noFill) {
    if (!fills) return false;
    uint32_t rgb = 0;
    const XQColour* colour = xqTextColourGet(&c->fill);
    if (colour) xqColourToRGB24(page, &rgb, colour);
    if (!channelsNear(rgb, want.fill)) return false;
  }
  if (want.noStroke && strokes) return false;
  if (want.haveStroke && !want.noStroke) {
    if (!strokes) return false;
    uint32_t rgb = 0;
    const XQColour* colour = xqTextColourGet(&c->stroke);
    if (colour) xqColourToRGB24(page, &rgb, colour);
    if (!channelsNear(rgb, want.stroke)) return false;
  }
  return true;
}

}  // namespace kyv::Qestra
