#include "Qestra/xqd/xqreplace.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <unicode/unorm2.h>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqcharstyle.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplaceruns.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtltab.h"
#include "Qestra/xqd/xqtlwordgap.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlselectfont.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqtlstretch.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtranslate.h"
#include "Qestra/xqd/xqtranslaterows.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

xqReplaceInfo* xqReplaceInfoCreate() {
  auto* info = new (std::nothrow) xqReplaceInfo();
  if (!info) {
    YZV_REPORT(4, "Out of memory: %s", "xqReplaceInfoCreate");
    return nullptr;
  }
  info->user = info;
  return info;
}

void xqReplaceInfoFree(xqReplaceInfo* info) {
  if (!info) return;
  delete info->fitting;
  delete info;
}

int32_t xqReplaceInfoChangeCount(const xqReplaceInfo* info) { return info ? int32_t(info->changes.size()) : 0; }

const xqReplaceChange* xqReplaceInfoGetChange(const xqReplaceInfo* info, int32_t i) {
  if (!info || i < 0 || i >= int32_t(info->changes.size())) return nullptr;
  return &info->changes[size_t(i)];
}

void xqReplaceNoteFellBack(std::vector<xqReplaceFellBack>* list, const std::string& face, const std::string& fallback,
                           const std::vector<uint32_t>& chars) {
  if (!list) return;
  auto f = std::find_if(list->begin(), list->end(),
                        [&](const xqReplaceFellBack& x) { return x.face == face && x.fallback == fallback; });
  if (f == list->end()) f = list->insert(list->end(), xqReplaceFellBack{face, fallback, {}});
  for (const uint32_t ch : chars) {
    if (std::find(f->chars.begin(), f->chars.end(), ch) == f->chars.end()) f->chars.push_back(ch);
  }
}

void xqReplaceInfoResetChanges(xqReplaceInfo* info) {
  if (info) info->changes.clear();
}

int xqReplaceInfoLogRange(xqReplaceInfo* info, XQTextSelection* s) {
  if (!info) return 0;
  xqReplaceChange c;
  c.type = 1;
  if (s) {
    c.line = s->line;
    c.first = s->first;
    c.last = s->last;
    c.count = s->count;
  }
  info->changes.push_back(c);
  return 0;
}

int xqReplaceInfoLogKey(xqReplaceInfo* info, const char* name) {
  if (!info) return 0;
  xqReplaceChange c;
  c.type = 4;
  c.key = name ? name : "";
  info->changes.push_back(c);
  return 0;
}

void xqReplaceInfoSetText(xqReplaceInfo* info, const ichar* text) {
  if (!info) return;
  info->hasReplacement = text != nullptr;
  info->replacement = text ? std::u16string(text) : std::u16string();
}

bool xqSelectionCharEnds(XQTextSelection* s, XQTextLine** l0, int* i0, XQTextLine** l1, int* i1) {
  if (!s || !s->line || !s->first || !s->last) return false;
  return xqTLFindObject(s->line, s->first, l0, i0) && xqTLFindObject(*l0, s->last, l1, i1);
}

namespace {

// Page units for one unit of the character's own spacing: the matrix
// holds its size and horizontal scale.
float SpacingScale(const XQTextVisual* c) {
  const float tfs = std::fabs(c->fontSize) < 0.0005f ? 1.0f : std::fabs(c->fontSize);
  const float scale = std::hypot(c->matrix[0], c->matrix[1]) / tfs;
  return std::isfinite(scale) && scale > 0 ? scale : 1.0f;
}

float Distance(XQPoint a, XQPoint b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The spacing after each of the range's letters as set (page units), in
// reading order: its own character spacing, or the gap to the next letter
// where positioning alone spreads every letter of the range at least a
// tenth of an em apart (spacing a word's letters to a scan), past the room
// a justified line's layout spread its letters by. None where a
// letter differs in size or scale from the model. `even` is the spacing
// after every glyph of the range, spaces too, where positioning adds the
// same gap beyond what each glyph's place holds throughout (letter spacing
// written as even per-glyph adjustments): the run's letter spacing, which
// its new glyphs take; `evenAfter`, whether the glyph after the range
// stands that gap on from its last too.
struct RangeSpacing {
  std::vector<float> letters;
  std::optional<float> even;
  bool evenAfter = false;
  // A justified paragraph's own letter spacing, which its new text does
  // not keep: the justification sets its lines' spacing anew.
  std::optional<float> dropped;
  // Every glyph of the range, spaces too, carries the model's character
  // spacing and stands that far at least from the next (a run spaced by its
  // own spacing throughout, whose new glyphs are set as far apart as it
  // says: PlaceNewGlyphsBySpacing), told by `pairsBySpacing` pairs side by
  // side. A run whose positioning takes the spacing back (letters closed up
  // under a spacing set for the gap after them) is none, nor one whose new
  // glyphs take other spacing (`even`, or `letters` read from its gaps).
  bool ownThroughout = false;
  int pairsBySpacing = 0;
  // A justified paragraph's own letter spacing set by positioning (page
  // units past what each glyph's place holds, its last line's too), at
  // which every pair of the range's letters stands past its line's
  // stretch: the new glyphs are set that far apart as the old ones were
  // (PlaceNewGlyphsBySpacing); `positionedAfter`, the glyph after the range
  // stood that far on from its last too. None where the pairs differ
  // (kerning, a few tight pairs) or the paragraph's lines do not share it.
  std::optional<float> positioned;
  bool positionedAfter = false;
  // `letters` are the gaps the old letters stood apart by, which the new
  // ones take as their spacing (KeepLetterSpacing).
  bool lettersByGap = false;
  // The range's paragraph is justified: its word gaps are spread.
  bool justified = false;
};

// The gap positioning adds after c to n beyond the spacing c's place holds,
// or none where the two differ in font, size, scale or spacing (a formula's
// symbols, set apart from its letters by the gaps its layout puts around
// them).
std::optional<float> ExtraGap(const XQTextVisual* c, const XQTextVisual* n, bool any_font = false) {
  if ((!any_font && c->font != n->font) || c->size != n->size || c->hScale != n->hScale ||
      c->charSpacing != n->charSpacing) {
    return std::nullopt;
  }
  float wanted = 0, held = 0;
  xqTLSpacingOf(c, xqTLIsSpaceChar(c), &wanted, &held);
  const float g = Distance(xqTLCharStart(c), xqTLCharStart(n)) - Distance(xqTLCharStart(c), xqTLCharEnd(c)) - held;
  if (!std::isfinite(g)) return std::nullopt;
  return g;
}

bool Drawn(const XQTextVisual* c) {
  return c && !xqTLIsControlChar(c) && xqTLCharCode(c) != kXQCharSyntheticSpace;
}

// The letter spacing of a justified paragraph: the one gap positioning sets
// between the letters of every one of its lines, the last too, which is
// ragged. A justification spreads a line's word gaps, or its letters by as
// much as that line lacks, and never the last line's: a gap its last line
// shares with all the others is the paragraph's own. None where a line's
// letters stand apart by another gap, or the last line is as long as the
// others (a line justified too), or the paragraph has one line.
std::optional<float> JustifiedParagraphSpacing(XQTextLine* line, float slack) {
  XQTextLine* first = xqTLParaFirstLine(line);
  XQTextLine* last = xqTLParaLastLine(line);
  if (!first || !last || first == last) return std::nullopt;
  std::optional<float> gap;
  // How far along the first glyph's baseline each line reaches.
  float ux = 0, uy = 0, longest = 0, last_reach = 0, em = 0;
  int walked = 0;
  for (XQTextLine* l = first; l; l = l->next) {
    if (++walked > 10000) return std::nullopt;
    size_t gaps = 0;
    std::optional<float> reach;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!Drawn(c) || xqTLIsSpaceChar(c)) continue;
      if (em == 0) {
        const float len = std::hypot(c->matrix[0], c->matrix[1]);
        if (!(len > 0) || !std::isfinite(len)) return std::nullopt;
        ux = c->matrix[0] / len;
        uy = c->matrix[1] / len;
        em = c->size > 0 ? c->size : std::fabs(c->fontSize);
      }
      const XQPoint end = xqTLCharEnd(c);
      reach = end.x * ux + end.y * uy;
      const XQTextVisual* n = i + 1 < l->count ? l->chars[i + 1] : nullptr;
      if (!Drawn(n) || xqTLIsSpaceChar(n)) continue;
      const std::optional<float> e = ExtraGap(c, n);
      if (!e) continue;
      if (!gap) gap = e;
      if (std::fabs(*e - *gap) > slack) return std::nullopt;
      ++gaps;
    }
    if (!gaps || !reach) return std::nullopt;
    if (l == last) {
      last_reach = *reach;
      break;
    }
    longest = std::max(longest, *reach);
  }
  if (walked < 2 || !gap || !(last_reach < longest - em)) return std::nullopt;
  return gap;
}

RangeSpacing RangeLetterSpacing(XQTextLine* l0, int i0, XQTextLine* l1, int i1, const XQTextVisual* model) {
  // Room for every character of the range at once, not lists grown a
  // letter at a time for each replacement.
  size_t most = 0;
  int counted = 0;
  for (XQTextLine* l = l0; l && counted < 100000; l = l->next, ++counted) {
    const int from = l == l0 ? i0 : 0;
    const int to = l == l1 ? std::min(i1, l->count - 1) : l->count - 1;
    if (to >= from) most += size_t(to - from + 1);
    if (l == l1) break;
  }
  std::vector<float> own, gap;
  own.reserve(most);
  gap.reserve(most);
  bool spread = true;
  // What positioning adds between glyphs, spaces among them, beyond the
  // spacing each one's place holds (its own, and a fit's): the first, and
  // whether all are as it within rounding of the file's numbers.
  constexpr float kEvenSlack = 0.02f;
  std::optional<float> first_extra;
  bool even = true;
  size_t gaps = 0;
  float even_own = 0;
  // A layout that rounds each glyph's position to its own units spreads
  // one spacing over gaps a tenth of a point or so apart: read as even
  // within a small share of the gap, at their mean. Within the file's
  // rounding of its numbers the first gap is the spacing.
  bool tight = true;
  float least = 0, most_gap = 0;
  double gap_sum = 0;
  const auto round_slack = [&](float g) { return std::max(kEvenSlack, std::min(0.15f, 0.04f * std::fabs(g))); };
  const auto drawn = Drawn;
  const auto extra = [](const XQTextVisual* c, const XQTextVisual* n, bool any_font = false) {
    return ExtraGap(c, n, any_font);
  };
  // Text of no spacing of its own (most) has none to set its glyphs by.
  bool own_throughout = model->charSpacing != 0;
  int pairs_by_spacing = 0;
  int walked = 0;
  for (XQTextLine* l = l0; l && walked < 100000; l = l->next, ++walked) {
    const int from = l == l0 ? i0 : 0;
    const int to = l == l1 ? std::min(i1, l->count - 1) : l->count - 1;
    for (int i = from; i <= to; ++i) {
      const XQTextVisual* c = l->chars[i];
      const XQTextVisual* n = i + 1 <= to ? l->chars[i + 1] : nullptr;
      if (c && !xqTLIsControlChar(c) && c->charSpacing != model->charSpacing) own_throughout = false;
      const bool pair = (own_throughout || even) && drawn(c) && drawn(n);
      const std::optional<float> e = pair ? extra(c, n, false) : std::nullopt;
      if (own_throughout && pair) {
        const float size = c->size > 0 ? c->size : std::fabs(c->fontSize);
        // Letters of a fallback face among the word's (the ones its subset
        // lacked) carry the word's spacing as well: a font change inside
        // the run does not end it.
        const std::optional<float> own_gap = e ? e : extra(c, n, true);
        if (!own_gap || *own_gap < -std::max(kEvenSlack, 0.002f * size)) {
          own_throughout = false;
        } else {
          ++pairs_by_spacing;
        }
      }
      if (even && pair) {
        if (e && !first_extra) {
          first_extra = e;
          even_own = c->charSpacing * SpacingScale(c);
        }
        // Plain text, its first gap none beyond its place's, is read no further.
        even = e && std::fabs(*first_extra) > kEvenSlack;
        if (even) {
          tight = tight && std::fabs(*e - *first_extra) <= kEvenSlack;
          least = gaps ? std::min(least, *e) : *e;
          most_gap = gaps ? std::max(most_gap, *e) : *e;
          gap_sum += *e;
          even = most_gap - least <= round_slack(*first_extra);
        }
        ++gaps;
      }
      if (!c || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      // Spacing is kept only where it means the same for the new text:
      // the same size and scale as the style the new text took.
      if (c->size != model->size || c->hScale != model->hScale) return {};
      own.push_back(c->charSpacing * SpacingScale(c));
      if (!n || xqTLIsControlChar(n) || xqTLIsSpaceChar(n)) continue;
      const float size = c->size > 0 ? c->size : std::fabs(c->fontSize);
      const float g =
          Distance(xqTLCharStart(c), xqTLCharStart(n)) - Distance(xqTLCharStart(c), xqTLCharEnd(c));
      spread = spread && std::isfinite(g) && g - own.back() >= 0.1f * size && g <= size;
      gap.push_back(g);
    }
    if (l == l1) break;
  }
  RangeSpacing out;
  out.ownThroughout = own_throughout;
  out.pairsBySpacing = pairs_by_spacing;
  // Even spacing takes two gaps at least, off the places' own by half a
  // hundredth of an em at least (less is a file's rounding of its glyphs'
  // widths, and shows as none) and by half an em at most: wider is a
  // layout's placing of glyphs, not spacing. In a justified paragraph the
  // gaps are the justification's, which the paragraph set again makes anew;
  // where they are the paragraph's own, that they are lost is said.
  const float em = model->size > 0 ? model->size : std::fabs(model->fontSize);
  const auto spacing = [&](float g) {
    return std::fabs(g) >= std::max(kEvenSlack, 0.005f * em) && std::fabs(g) <= 0.5f * em;
  };
  const bool justified = xqAlignIsJustified(xqTLParaGetAlign(l0));
  out.justified = justified;
  if (justified) {
    // Read only where the range's own letters stand evenly apart: a
    // paragraph walked for each word replaced would cost its length.
    bool letters_even = true;
    // Every pair of the range's letters stands open, beyond any kerning:
    // tracking the pairs' kerns vary (as letters_even cannot tell) may
    // lie under them.
    bool letters_open = true;
    int open_pairs = 0;
    const float open = std::max(kEvenSlack, 0.005f * em);
    // Spacing set by positioning alone: no letter carries a spacing of its own.
    bool by_position = model->charSpacing == 0;
    std::optional<float> letter_gap;
    for (XQTextLine* l = l0; l && (letters_even || letters_open); l = l->next) {
      const int from = l == l0 ? i0 : 0;
      const int to = l == l1 ? std::min(i1, l->count - 1) : l->count - 1;
      for (int i = from; i < to && (letters_even || letters_open); ++i) {
        const XQTextVisual *c = l->chars[i], *n = l->chars[i + 1];
        if (!drawn(c) || !drawn(n) || xqTLIsSpaceChar(c) || xqTLIsSpaceChar(n)) continue;
        by_position = by_position && c->charSpacing == 0 && n->charSpacing == 0;
        const std::optional<float> e = extra(c, n);
        if (!e) continue;
        if (!letter_gap) letter_gap = e;
        letters_even = letters_even && std::fabs(*e - *letter_gap) <= kEvenSlack;
        letters_open = letters_open && *e >= open;
        ++open_pairs;
      }
      if (l == l1) break;
    }
    if (letters_even && letter_gap && spacing(*letter_gap)) {
      const std::optional<float> own = JustifiedParagraphSpacing(l0, kEvenSlack);
      if (own && spacing(*own)) {
        out.dropped = *own + model->charSpacing * SpacingScale(model);
        if (by_position && std::fabs(*letter_gap - *own) <= kEvenSlack) out.positioned = *own;
      } else if (by_position && l0 == l1) {
        // Letters the layout spread line by line stand at the paragraph's
        // own gap and their line's stretch: the range's must stand at the
        // line's.
        float line_gap = 0;
        const float para = xqTLParagraphOwnLetterGap(l0, &line_gap);
        if (spacing(para) && std::fabs(*letter_gap - line_gap) <= kEvenSlack) out.positioned = para;
      }
      if (out.positioned) {
        const XQTextVisual* last = l1->chars[i1];
        const XQTextVisual* next = i1 + 1 < l1->count ? l1->chars[i1 + 1] : nullptr;
        if (drawn(last) && drawn(next)) {
          const std::optional<float> e = extra(last, next);
          out.positionedAfter = e && std::fabs(*e - *letter_gap) <= kEvenSlack;
        }
      }
    }
    if (!out.positioned && by_position && l0 == l1 && letters_open && open_pairs >= 2) {
      // Letters kerned by pair as well as tracked (and spread line by
      // line) share no one gap: the paragraph's own beyond the kerns, read
      // as a new paragraph's text takes it, is what the new letters take.
      const float tracked = xqTLPositionedParagraphGap(l0);
      if (spacing(tracked)) {
        out.positioned = tracked;
        const XQTextVisual* last = l1->chars[i1];
        const XQTextVisual* next = i1 + 1 < l1->count ? l1->chars[i1 + 1] : nullptr;
        if (drawn(last) && drawn(next) && !xqTLIsSpaceChar(last) && !xqTLIsSpaceChar(next)) {
          const std::optional<float> e = extra(last, next);
          out.positionedAfter = e && *e >= open;
        }
      }
    }
  }
  if (even && first_extra && gaps >= 2 && spacing(*first_extra) && !justified) {
    const float gap_of = tight ? *first_extra : float(gap_sum / double(gaps));
    out.even = gap_of + even_own;
    const XQTextVisual* last = l1->chars[i1];
    const XQTextVisual* next = i1 + 1 < l1->count ? l1->chars[i1 + 1] : nullptr;
    if (drawn(last) && drawn(next)) {
      const std::optional<float> e = extra(last, next);
      out.evenAfter = e && std::fabs(*e - gap_of) <= (tight ? kEvenSlack : round_slack(gap_of));
    }
  }
  // Letters a justified line's layout spread by what the line lacked (its
  // last line's gap, the paragraph's own spacing, aside) stand apart by the
  // line's room, not spacing of their own: new text takes the justification
  // of the line it goes on, and a word of it moved to the ragged last line
  // read letter by letter with the old line's stretch.
  if (spread && justified && !gap.empty() && gap.size() + 1 == own.size()) {
    const float stretch = xqTLLineLetterStretch(l0);
    for (size_t k = 0; k < gap.size() && spread && stretch > kEvenSlack; ++k) {
      gap[k] -= stretch;
      spread = gap[k] - own[k] >= 0.1f * em;
    }
  }
  if (spread && !gap.empty() && gap.size() + 1 == own.size()) {
    for (size_t k = 0; k < gap.size(); ++k) own[k] = gap[k];
    // The new letters take those gaps as their spacing instead.
    out.ownThroughout = false;
    out.positioned.reset();
    out.lettersByGap = true;
  }
  if (out.even) out.ownThroughout = false;
  out.letters = std::move(own);
  return out;
}

// Small capitals drawn as capitals of two sizes in one font: each word's
// first letter at the larger, the rest at the smaller.
struct SmallCapitals {
  float capital = 0, small = 0;
};

bool UpperLetter(uint32_t code) {
  return code <= 0xFFFF && yzvToLower(ichar(code)) != ichar(code) && yzvToUpper(ichar(code)) == ichar(code);
}

// A letter that has a capital of its own: not one of small capitals.
bool LowerLetter(uint32_t code) { return code <= 0xFFFF && yzvToUpper(ichar(code)) != ichar(code); }

// The range's small capitals, where all its letters are capitals set so
// (a word of one letter at the larger size, at least one letter at the
// smaller); none for text of one size, or any lower-case letter.
std::optional<SmallCapitals> ReadSmallCapitals(XQTextLine* l0, int i0, XQTextLine* l1, int i1) {
  SmallCapitals out;
  PDF::YzvFont* font = nullptr;
  bool word_start = true;
  int small_letters = 0;
  int walked = 0;
  for (XQTextLine* l = l0; l && walked < 1000; l = l->next, ++walked) {
    const int from = l == l0 ? i0 : 0;
    const int to = l == l1 ? std::min(i1, l->count - 1) : l->count - 1;
    for (int i = from; i <= to; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) {
        word_start = true;
        continue;
      }
      const uint32_t code = xqTLCharCode(c);
      if (LowerLetter(code)) return std::nullopt;
      if (!UpperLetter(code)) continue;  // a digit or a mark between
      // A face of its own name (one that takes the letters the file's
      // subset lacked) is the same font.
      if (font && c->font != font && xqFontNamesDiffer(c->font, font)) return std::nullopt;
      font = c->font;
      const float size = xqTLCharShownSize(c);
      float& want = word_start ? out.capital : out.small;
      if (want == 0) want = size;
      if (std::fabs(size - want) > 0.01f * want) return std::nullopt;
      small_letters += word_start ? 0 : 1;
      word_start = false;
    }
    if (l == l1) break;
  }
  if (!font || small_letters == 0 || !(out.capital > 1.05f * out.small)) return std::nullopt;
  return out;
}

// A glyph's advance along its baseline before a change of its size: what
// follows it on the line moves on by as much as the advance grew, so that
// the reflow keeps the new glyphs where they went in.
struct AdvanceBefore {
  XQPoint start, end;
  double ux, uy;
  explicit AdvanceBefore(const XQTextVisual* c)
      : start(xqTLCharStart(c)), end(xqTLCharEnd(c)), ux(c->matrix[0]), uy(c->matrix[1]) {}
  void MoveRestOn(XQTextLine* line, const XQTextVisual* c, int index) const {
    const double len = std::hypot(ux, uy);
    const XQPoint a1 = xqTLCharStart(c), e1 = xqTLCharEnd(c);
    const double grew = std::hypot(double(e1.x - a1.x), double(e1.y - a1.y)) -
                        std::hypot(double(end.x - start.x), double(end.y - start.y));
    if (!(len > 0) || !std::isfinite(grew) || std::fabs(grew) < 1e-4) return;
    const XQPoint by{float(grew * ux / len), float(grew * uy / len)};
    for (int j = index + 1; j < line->count; ++j) {
      if (line->chars[j]) xqTLMoveChar(line->chars[j], by);
    }
  }
};

// The new glyphs first..first+count-1 take the small capitals of the text
// they replace, where they are capitals all: each word's first at the
// larger size, the rest at the smaller. Whether any changed size.
bool SetSmallCapitals(XQTextLine* line, int first, int count, const SmallCapitals& caps) {
  for (int k = first; k < first + count && k < line->count; ++k) {
    const XQTextVisual* c = line->chars[k];
    if (!c || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    if (LowerLetter(xqTLCharCode(c))) return false;
  }
  bool changed = false, word_start = true;
  for (int k = first; k < first + count && k < line->count; ++k) {
    XQTextVisual* c = line->chars[k];
    if (!c || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) {
      word_start = true;
      continue;
    }
    if (!UpperLetter(xqTLCharCode(c))) continue;
    const float want = word_start ? caps.capital : caps.small;
    word_start = false;
    if (std::fabs(xqTLCharShownSize(c) - want) <= 0.001f * want) continue;
    const AdvanceBefore was(c);
    if (xqTLSetCharFontSize(c, line, k, &want) != 0) continue;
    changed = true;
    was.MoveRestOn(line, c, k);
  }
  return changed;
}

// A raised or lowered glyph of the old text (a note's number, an
// exponent, a subscript) and how it stood, read before the new text goes
// in beside it.
struct OldScript {
  uint32_t code = 0;
  float size = 0;        // shown
  float rise = 0;        // off its line's baseline, in points (0: on it)
  float riseShare = 0;   // its text rise, a share of its size
  float shownY = 0;      // its pen's height as the line is shown
};

int ScriptClass(uint32_t code) {
  if (code < 0x10000 && yzvIsDigit(ichar(code))) return 1;
  if (code < 0x10000 && yzvToUpper(ichar(code)) != yzvToLower(ichar(code))) return 2;
  return 0;
}

// The old text's glyphs l0/i0..l1/i1 as they stand, where any of them is
// raised or lowered; empty otherwise (or for a range of no printing glyph).
std::vector<OldScript> ReadOldScripts(XQTextLine* l0, int i0, XQTextLine* l1, int i1) {
  std::vector<OldScript> out;
  bool any = false;
  std::vector<float> rises;
  const XQTextLine* read = nullptr;
  XQTextLine* l = l0;
  int i = i0;
  for (int guard = 0; guard < 10000; ++guard) {
    const XQTextVisual* c = l->chars[i];
    if (c && !xqTLIsControlChar(c)) {
      if (read != l) {
        read = l;
        rises.assign(size_t(l->count), 0.0f);
        // Only the old text's own characters are asked.
        xqTLLineRisesIn(l, l == l0 ? i0 : 0, l == l1 ? i1 : l->count - 1, rises.data());
      }
      OldScript o;
      o.code = xqTLCharCode(c);
      o.size = xqTLCharShownSize(c);
      o.rise = rises[size_t(i)];
      o.riseShare = c->rise;
      o.shownY = xqPageToDisplay(l->page, XQPoint{c->matrix[4], c->matrix[5]}).y;
      any = any || std::fabs(o.rise) > 0.0005f;
      out.push_back(o);
    }
    if (l == l1 && i == i1) break;
    if (!xqTLNextPos(&l, &i)) return {};
  }
  if (!any) out.clear();
  return out;
}

// The new glyphs first..first+count-1, which went in in the look of the
// old text's last glyph, take the script of the old glyph each stands
// for: the glyphs the two texts share at either end that of their own,
// those between that of an old one of their kind (a digit's, a letter's)
// between, else of one on the baseline. So "x2" made "y2" keeps its "2"
// raised and the "y" on the line, and "H2O" made "CO2" lowers the "2".
// Whether any glyph changed.
bool SetNewScripts(XQTextLine* line, int first, int count, const std::vector<OldScript>& old) {
  if (old.empty() || count <= 0 || first + count > line->count) return false;
  std::vector<uint32_t> codes;
  for (int k = first; k < first + count; ++k) {
    const XQTextVisual* c = line->chars[k];
    if (!c || xqTLIsControlChar(c)) return false;
    codes.push_back(xqTLCharCode(c));
  }
  const size_t n = old.size(), m = codes.size();
  size_t front = 0, back = 0;
  while (front < n && front < m && old[front].code == codes[front]) ++front;
  while (back + front < n && back + front < m && old[n - 1 - back].code == codes[m - 1 - back]) ++back;
  const auto on_line = [&](size_t near) -> const OldScript* {
    const OldScript* best = nullptr;
    for (size_t j = 0; j < n; ++j) {
      if (std::fabs(old[j].rise) > 0.0005f) continue;
      if (!best || (j > near ? j - near : near - j) < size_t(std::abs(int(best - old.data()) - int(near)))) best = &old[j];
    }
    return best;
  };
  const OldScript& model = old.back();
  bool changed = false;
  for (size_t k = 0; k < m; ++k) {
    const OldScript* want = nullptr;
    if (k < front) {
      want = &old[k];
    } else if (k >= m - back) {
      want = &old[n - m + k];
    } else {
      // Between the shared ends: where it stands among the new ones, as
      // far along the old ones between.
      const size_t old_mid = n - front - back, new_mid = m - front - back;
      const size_t near = front + (old_mid > 1 && new_mid > 1 ? (k - front) * (old_mid - 1) / (new_mid - 1) : 0);
      const int kind = ScriptClass(codes[k]);
      for (size_t d = 0; !want && old_mid > 0 && d < old_mid; ++d) {
        for (const size_t j : {near - std::min(near - front, d), near + d}) {
          if (j >= front && j < n - back && ScriptClass(old[j].code) == kind && (d == 0 || j != near)) {
            want = &old[j];
            break;
          }
        }
      }
      // Nothing between (new glyphs added at an end): the nearest old
      // glyph of their kind, as "H2O" made "H2O2".
      for (size_t d = 0; !want && old_mid == 0 && d < n; ++d) {
        for (const size_t j : {near - std::min(near, d), near + d}) {
          if (j < n && ScriptClass(old[j].code) == kind) {
            want = &old[j];
            break;
          }
        }
      }
      if (!want) want = on_line(near);
    }
    if (!want) continue;
    const bool model_raised = std::fabs(model.rise) > 0.0005f, want_raised = std::fabs(want->rise) > 0.0005f;
    if (!model_raised && !want_raised) continue;
    if (std::fabs(want->size - model.size) <= 0.001f * model.size && std::fabs(want->rise - model.rise) <= 0.01f) continue;
    XQTextVisual* c = line->chars[first + int(k)];
    const AdvanceBefore was(c);
    xqTLCharScaleToSize(c, want->size);
    c->rise = want->riseShare;
    c->header.bbox = XQRect{};
    XQMatrix laid = xqMatrixFromArray(c->matrix);
    xqTextLayout(c, laid);
    // Up or down the page as the line is shown, to where the old glyph's pen stood.
    const XQDisplayPoint o = xqPageToDisplay(line->page, XQPoint{c->matrix[4], c->matrix[5]});
    const XQPoint to = xqPageFromDisplay(line->page, XQDisplayPoint{o.x, want->shownY});
    const XQPoint d{to.x - c->matrix[4], to.y - c->matrix[5]};
    if (std::isfinite(d.x) && std::isfinite(d.y) && (std::fabs(d.x) > 1e-4f || std::fabs(d.y) > 1e-4f)) {
      xqTLMoveChar(c, d);
    }
    changed = true;
    was.MoveRestOn(line, c, first + int(k));
  }
  return changed;
}

// Gives a new glyph `want` page units of spacing after it, in its own
// font's units; `fresh`, one just inserted, whatever spacing it took.
void SetLetterSpacing(XQTextLine* line, XQTextVisual* c, float want, bool fresh = false) {
  const float scale = SpacingScale(c);
  if (!fresh && std::fabs(want - c->charSpacing * scale) < 1e-4f) return;
  // A new letter stands one glyph's advance on from the one before: its
  // place holds none of the spacing it took from the model (the dots of
  // a leader after a word), and held as if it did, the reflow closed
  // the new word's letters up by that much, over one another.
  xqTLHoldSpacing(c);
  c->heldCharSpacing = c->savedCharSpacing;
  c->charSpacing = want / scale;
  xqPageMarkModified(line->page, &c->header);
}

// New glyphs stand one glyph's advance apart as they go in, yet carry the
// model's character spacing, which the reflow reads their places as
// holding. Where the old text was spaced by that spacing throughout, each
// new glyph, and what follows them on the line, is moved on along the
// text's baseline by the spacing of the new glyphs before it, so that their
// places hold what it says: a word put into text spaced by its own spacing
// was drawn closed up among its spaced letters, and a justified paragraph's
// reading of its letters took the new word's pairs for parted ones. The
// last new glyph stands off what follows as the old last one did: it opens
// its spacing only where the glyph after the old one stood that spacing on
// (not a gap made for a space, set at a glyph's end). Text shown right to
// left, whose next character stands before it, is left as it went in.
// So are new glyphs among letters a justified paragraph's positioning sets
// apart by a spacing of its own (`positioned`): each stands that much
// further on from the one before, the last from what follows where the old
// last did. Whether any glyph was moved so is returned.
bool PlaceNewGlyphsBySpacing(XQTextLine* line, int first, int count, const RangeSpacing& spacing, bool last_too) {
  const bool own = spacing.ownThroughout && (spacing.pairsBySpacing > 0 || last_too);
  const bool positioned = spacing.positioned.has_value() && (count > 1 || spacing.positionedAfter);
  if ((!own && !positioned) || count <= 0 || first + count > line->count || first + 1 >= line->count) return false;
  const XQTextVisual* lead = line->chars[first];
  const XQTextVisual* after = line->chars[first + 1];
  const double len = lead && after ? std::hypot(double(lead->matrix[0]), double(lead->matrix[1])) : 0;
  if (!(len > 0) || !std::isfinite(len)) return false;
  const double ux = lead->matrix[0] / len, uy = lead->matrix[1] / len;
  // Told by where the character after the first new glyph stands.
  const XQPoint a = xqTLCharStart(lead), b = xqTLCharStart(after);
  if ((b.x - a.x) * ux + (b.y - a.y) * uy < 0) return false;
  const double gap = positioned ? double(*spacing.positioned) : 0;
  double moved = 0;  // page units along the baseline
  for (int i = first; i < line->count; ++i) {
    XQTextVisual* c = line->chars[i];
    if (!c) continue;
    if (moved != 0) xqTLMoveChar(c, XQPoint{float(moved * ux), float(moved * uy)});
    const int k = i - first;
    if (k >= count || xqTLIsControlChar(c)) continue;
    const bool end = k + 1 == count;
    if (own && (!end || last_too)) moved += double(c->charSpacing) * SpacingScale(c);
    if (positioned && (!end || spacing.positionedAfter) && Drawn(c)) moved += gap;
  }
  return own || positioned;
}

// Whether the glyph after character i of the line stands on from it by its
// advance and the spacing its place holds.
bool NextStandsBySpacing(const XQTextLine* line, int i) {
  if (i < 0 || i + 1 >= line->count) return false;
  const XQTextVisual *c = line->chars[i], *n = line->chars[i + 1];
  if (!Drawn(c) || !n || xqTLIsControlChar(n)) return false;
  float wanted = 0, held = 0;
  xqTLSpacingOf(c, xqTLIsSpaceChar(c), &wanted, &held);
  const float g = Distance(xqTLCharStart(c), xqTLCharStart(n)) - Distance(xqTLCharStart(c), xqTLCharEnd(c)) - held;
  const float size = c->size > 0 ? c->size : std::fabs(c->fontSize);
  return std::isfinite(g) && std::fabs(g) <= std::max(0.02f, 0.002f * size);
}

// Text set letter by letter (an OCR layer: each word's letters spaced out
// to the scan, its last letter closed up) spaces its letters with the
// spacing of all but the last: the new text took the last letter's, so its
// letters stood closed up among spaced-out words, and the line read as
// single letters. The new letters take the old ones' spacing place by
// place, the last keeping the last letter's; the reflow moves them so.
// Evenly spaced old text gives every new glyph, spaces too, its spacing.
// New text of another size or scale than the old keeps its own spacing.
// Whether the new letters took the old ones' gaps is returned.
bool KeepLetterSpacing(XQTextLine* line, int first, int count, const RangeSpacing& spacing,
                       const XQTextVisual* model) {
  const std::vector<float>& old = spacing.letters;
  if (spacing.even ? count < (spacing.evenAfter ? 1 : 2) : (old.size() < 2 || count < 2)) return false;
  size_t letter = 0;  // letters are matched to letters, spaces left out
  // The last new glyph keeps its own, but where the text after the range
  // stood the even gap on.
  for (int k = 0; k + (spacing.even && spacing.evenAfter ? 0 : 1) < count && first + k < line->count; ++k) {
    XQTextVisual* c = line->chars[first + k];
    if (!c || xqTLIsControlChar(c)) continue;
    if (!spacing.even && xqTLIsSpaceChar(c)) continue;
    if (c->size != model->size || c->hScale != model->hScale) return false;
    SetLetterSpacing(line, c, spacing.even ? *spacing.even : old[std::min(letter++, old.size() - 2)]);
  }
  return !spacing.even && spacing.lettersByGap;
}

// A line's word gaps around a range replaced on it. Deleting a space gives
// back its glyph's advance, not the word spacing or offset that set it
// wider, and a gap set by positioning alone gives back nothing: the new
// text stood that far past where the old began, and the gap before it read
// as wide as two of the line's. New spaces go in at their glyph's advance,
// where the line's stand as far apart as their spacing or offsets set them:
// read as holding their spacing, or as plain spaces among wider ones, they
// stood narrower than the line's other gaps once it was set again.
struct WordGaps {
  bool read = false;
  double ux = 0, uy = 0;  // along the range's baseline
  XQPoint start{};        // where the range's first glyph started
  float inner = 0;        // the room of the range's own word gaps
  // The room a space of the line takes to the next glyph past the spacing
  // it holds, which a new space of its font takes too (its own spacing held
  // on top), where `spaces` says there are new spaces to set so. A space of
  // another font (a fallback face's) keeps its own width.
  bool spaces = false;
  float room = 0;
  // The room the new text's later spaces take, where the line is set at
  // its natural gaps and its first gap (a label's tab, a cell's pitch) is
  // wider than a word's: its narrowest, or for none (below 0) their glyph's
  // advance. The first new space keeps the first gap.
  float later = 0;
  const PDF::YzvFont* font = nullptr;
};

float Along(XQPoint a, XQPoint b, double ux, double uy) { return float((b.x - a.x) * ux + (b.y - a.y) * uy); }

// Read before the new text goes in. A space of the line (the range's own,
// else the one before or after it) tells how far its spaces stand on.
// Letter-spaced text, whose new glyphs are set by their spacing elsewhere,
// is left as it is, as are ranges across lines.
WordGaps ReadWordGaps(XQTextLine* l0, int i0, XQTextLine* l1, int i1, const XQTextVisual* model,
                      const RangeSpacing& spacing, bool new_spaces) {
  WordGaps out;
  if (l0 != l1 || i1 < i0 || !model) return out;
  const XQTextVisual* s = l0->chars[i0];
  if (!Drawn(s) || xqTLIsSpaceChar(s)) return out;
  const double len = std::hypot(double(s->matrix[0]), double(s->matrix[1]));
  if (!(len > 0) || !std::isfinite(len)) return out;
  out.ux = s->matrix[0] / len;
  out.uy = s->matrix[1] / len;
  out.start = xqTLCharStart(s);
  const XQTextVisual* ref = nullptr;
  const XQTextVisual* ref_next = nullptr;
  const float em = model->size > 0 ? model->size : std::fabs(model->fontSize);
  float space = -1;  // the model's space, read once there is a gap
  bool wide = false;
  // The range's narrowest gap between words.
  const XQTextVisual* narrow = nullptr;
  const XQTextVisual* narrow_next = nullptr;
  float narrow_gap = 0;
  for (int i = i0; i < i1; ++i) {
    const XQTextVisual *c = l0->chars[i], *n = l0->chars[i + 1];
    if (!c || !n || !xqTLIsSpaceChar(c)) continue;
    if (space < 0) space = xqTLSpaceWidth(model);
    const float g = Along(xqTLCharStart(c), xqTLCharStart(n), out.ux, out.uy);
    // A gap wider than a word's (a column's, a tab's) is the line's, kept.
    wide = wide || !(g < space + em);
    out.inner += g;
    if (Drawn(n) && !xqTLIsSpaceChar(n)) {
      if (!ref) {
        ref = c;
        ref_next = n;
      }
      if (!narrow || g < narrow_gap) {
        narrow = c;
        narrow_next = n;
        narrow_gap = g;
      }
    }
  }
  if (wide) out.inner = 0;
  // A word replaced by a word, most replacements, has no gap to set. Text
  // shown right to left, whose next character stands before it, is left
  // as it went in: told by the range's own glyphs, not the whole line's.
  if (!(out.inner > 0) && !new_spaces) return WordGaps();
  const XQTextVisual* on = i1 > i0 ? l0->chars[i1] : i1 + 1 < l0->count ? l0->chars[i1 + 1] : nullptr;
  if (on && Along(out.start, xqTLCharStart(on), out.ux, out.uy) < 0) return WordGaps();
  out.read = true;
  if (!new_spaces || spacing.positioned || spacing.ownThroughout || spacing.even || spacing.lettersByGap) return out;
  const auto gap_at = [&](int i) {
    return i >= 0 && i + 1 < l0->count && xqTLIsSpaceChar(l0->chars[i]) && Drawn(l0->chars[i + 1]) &&
           !xqTLIsSpaceChar(l0->chars[i + 1]);
  };
  // The range's own gap is its text's; one beside it may part it from
  // the next cell.
  const bool beside = !ref;
  if (!ref && gap_at(i0 - 1)) {
    ref = l0->chars[i0 - 1];
    ref_next = l0->chars[i0];
  } else if (!ref && gap_at(i1 + 1)) {
    ref = l0->chars[i1 + 1];
    ref_next = l0->chars[i1 + 2];
  }
  if (!ref || ref->charSpacing != 0 || model->charSpacing != 0 || ref->size != model->size ||
      ref->hScale != model->hScale) {
    return out;
  }
  // The room a space stands to the next glyph past the spacing it holds.
  const auto room_of = [&](const XQTextVisual* c, const XQTextVisual* n) {
    float wanted = 0, held = 0;
    xqTLSpacingOf(c, true, &wanted, &held);
    const float room = Along(xqTLCharStart(c), xqTLCharStart(n), out.ux, out.uy) - held;
    return c->spreadNext == n ? room - c->spreadExtra : room;
  };
  const float room = room_of(ref, ref_next);
  if (space < 0) space = xqTLSpaceWidth(model);
  // A word gap, not a column's or a tab's. Only a justified line spreads
  // its word gaps: in a line set at its natural gaps, one wider than a
  // loose space parts cells of a row set apart by their pitch, or a label
  // from its text, and a space new to a cell's text is a word's. The
  // range's own first gap stays for the first new space.
  const float loose = space + 0.25f * em;
  const float widest = spacing.justified || !beside ? space + em : loose;
  if (std::isfinite(room) && room > space - 0.25f * em && room < widest) {
    out.spaces = true;
    out.room = room;
    out.later = room;
    if (!spacing.justified && room >= loose) {
      const float least = narrow && narrow != ref ? room_of(narrow, narrow_next) : -1.0f;
      out.later = std::isfinite(least) && least > space - 0.25f * em && least < loose ? least : -1.0f;
    }
    // A gap set by position stands between glyphs of its text's font.
    out.font = xqTLIsControlChar(ref) ? ref_next->font : ref->font;
  }
  return out;
}

// Each new space of line->chars[first, first + count) stands as far from
// the new glyph after it as the line's spaces do; with `last_too`, the
// last one as well, which stands before a word kept (text gone in ahead
// of it): left at its glyph's advance among the line's spread gaps, it
// read as a gap too tight to be one, and the line was set letter-spaced.
void OpenNewSpaces(XQTextLine* line, int first, int count, const WordGaps& gaps, bool last_too = false) {
  if (!gaps.spaces || count <= 0 || first < 0 || first + count >= line->count) return;
  double moved = 0;
  bool opened = false;  // the first new space was set
  for (int i = first; i < line->count; ++i) {
    XQTextVisual* c = line->chars[i];
    if (!c) continue;
    if (moved != 0) xqTLMoveChar(c, XQPoint{float(moved * gaps.ux), float(moved * gaps.uy)});
    // A space ending the new text is left to what goes in after it (the
    // next run of a text set in several fonts) or to the reflow.
    if (i + (last_too ? 0 : 1) >= first + count || !xqTLIsSpaceChar(c) || c->font != gaps.font ||
        !line->chars[i + 1]) {
      continue;
    }
    const float room = opened ? gaps.later : gaps.room;
    opened = true;
    if (room < 0) continue;
    float wanted = 0, held = 0;
    xqTLSpacingOf(c, true, &wanted, &held);
    // The next one is still where it went in: c moved on by `moved` already.
    const float now = Along(xqTLCharStart(c), xqTLCharStart(line->chars[i + 1]), gaps.ux, gaps.uy) + float(moved);
    const float open = room + held - now;
    if (std::isfinite(open) && std::fabs(open) > 0.005f) moved += open;
  }
}

// Once the range is gone: the new text, from `first` on, is set back to
// where the range began by as much of the room of its word gaps as the
// deletion left before it. True when it moved.
bool PullBackNewText(XQTextLine* line, int near, const XQTextVisual* first, const WordGaps& gaps) {
  if (!gaps.read || !(gaps.inner > 0) || !first) return false;
  int at = -1;
  for (int i = std::max(0, near - 2); i < line->count && i <= near + 2 && at < 0; ++i) {
    if (line->chars[i] == first) at = i;
  }
  if (at < 0) return false;
  const float d = Along(gaps.start, xqTLCharStart(first), gaps.ux, gaps.uy);
  if (!(d > 0.005f) || d > gaps.inner + 0.01f) return false;
  const XQPoint back{float(-d * gaps.ux), float(-d * gaps.uy)};
  for (int i = at; i < line->count; ++i) xqTLMoveChar(line->chars[i], back);
  return true;
}

// The hidden characters of the range, in order (controls, which draw
// nothing, left out).
std::u16string HiddenText(XQTextSelection* selection) {
  std::u16string text;
  xqTLSelectEnumChars(
      selection,
      [](XQTextVisual* c, XQTextLine*, int, void* data) {
        if (c->header.hidden && !xqTLIsControlChar(c)) {
          const uint32_t u = xqTextUnicodeAt(c, 0);
          auto* out = static_cast<std::u16string*>(data);
          if (u > 0xFFFF) {
            out->push_back(char16_t(0xD800 + ((u - 0x10000) >> 10)));
            out->push_back(char16_t(0xDC00 + ((u - 0x10000) & 0x3FF)));
          } else if (u) {
            out->push_back(char16_t(u));
          }
        }
        return 0;
      },
      &text);
  return text;
}

std::string Quoted(const std::u16string& text) { return xqReplaceQuoted(text); }

// The leader character c draws (a dot, a middle dot, an ellipsis, a
// hyphen or a low line), 0 for none.
uint32_t LeaderCharOf(const XQTextVisual* c) {
  const uint32_t u = c && !xqTLIsControlChar(c) ? xqTLCharCode(c) : 0;
  return xqTLTabIsLeaderChar(u) ? u : 0;
}

// A leader set apart by offsets whose dots a longer title took before the
// reflow: what the line is read by again once it is set.
struct ApartDrop {
  XQTextVisual* first = nullptr;  // the leader's first dot
  XQTextVisual* last = nullptr;   // its last dot kept
  XQTextVisual* next = nullptr;   // what follows the leader
  XQTextVisual* figure = nullptr;  // the first ink after it
  XQPoint stood{};                 // where the first dot stood
  float pitchX = 0, pitchY = 0;
  int dropped = 0;
  uint32_t ch = '.';  // the leader's character
};

bool ReadLeaderFit(XQTextLine* l, int i0, int i1, const std::u16string& text, XQLeaderFit* fit, bool against_own,
                   ApartDrop* apart, bool* leader_after = nullptr);

// A line read as an entry of a list with leaders: its label, a run of
// four or more dots closed up to its figure or a blank before it, and the
// figure, the line's last word. Read before the edit, so that once the line
// is set again its figure ends where it ended and a wrap is told.
struct LeaderEntry {
  XQTextVisual* head = nullptr;       // the label's first ink
  XQTextVisual* firstDot = nullptr;   // the run's first dot (never dropped)
  XQTextVisual* lastDot = nullptr;    // its last dot
  XQTextVisual* figure = nullptr;     // the figure's first ink
  int runFirst = 0, runLast = 0, figureAt = 0, figureEnd = 0;
  XQPoint end{};                      // where the figure ended
  float ux = 1, uy = 0, pitch = 0;    // the line's direction, the dots' pitch
  bool closed = false;                // the dots stand closed up, no blank between
  bool inFigure = false;              // the edit is in the figure
  std::u16string figureText;
  bool startsParagraph = false;
  uint32_t ch = '.';  // the leader's character
  // The entry ends a paragraph of several lines (a contents entry whose
  // title wraps), which had `paraLines` lines before the edit.
  bool multiLine = false;
  int paraLines = 1;
  float gap = 0;  // from the leader's last dot to the figure
  const XQVisual* galley = nullptr;  // the box the entry stood in
  // Its look changed, not its text: its figure may have drawn back or on
  // by much of the line.
  bool restyled = false;
};

int ParaLineCount(XQTextLine* l) {
  constexpr int kMostLines = 10000;
  XQTextLine* const last = xqTLParaLastLine(l);
  int n = 1;
  for (XQTextLine* k = xqTLParaFirstLine(l); k && k != last && n < kMostLines; k = k->next) ++n;
  return n;
}

bool ReadLeaderEntry(XQTextLine* l, int i0, int i1, LeaderEntry* e) {
  constexpr int kLeaderDots = 4;
  const auto inkAt = [l](int i) {
    const XQTextVisual* c = l->chars[i];
    return c && !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c);
  };
  const auto leaderAt = [&](int i) { return i >= 0 && inkAt(i) ? LeaderCharOf(l->chars[i]) : 0; };
  uint32_t ch = 0;
  const auto dotAt = [&](int i) { return leaderAt(i) != 0 && leaderAt(i) == ch; };
  int fe = l->count - 1;
  while (fe >= 0 && !inkAt(fe)) --fe;
  if (fe < 0 || leaderAt(fe)) return false;
  // Back to the leader: two leader characters alike end the figure, which
  // may hold a stop or a dash of its own ("4.50").
  int fs = fe;
  while (fs > 0 && inkAt(fs - 1) && !(leaderAt(fs - 1) && leaderAt(fs - 1) == leaderAt(fs - 2))) --fs;
  if (fs == 0) return false;
  int last = fs - 1;
  while (last >= 0 && !inkAt(last)) {
    if (!xqTLIsSpaceChar(l->chars[last]) && xqTLCharCode(l->chars[last]) != kXQCharSyntheticSpace) return false;
    --last;
  }
  ch = leaderAt(last);
  if (!ch) return false;
  int first = last, dots = 1;
  bool closed = true;
  while (first > 0) {
    if (dotAt(first - 1)) {
      --first;
      ++dots;
    } else if (first > 1 && !inkAt(first - 1) && dotAt(first - 2)) {
      closed = false;
      --first;
    } else {
      break;
    }
  }
  if (dots < kLeaderDots) return false;
  int head = 0;
  while (head < first && !inkAt(head)) ++head;
  if (head >= first) return false;
  // The edit in the label or in the figure, not in the dots.
  const bool in_label = i1 < first && i0 >= head;
  const bool in_figure = i0 >= fs && i1 <= fe && i0 <= i1;
  if (!in_label && !in_figure) return false;
  const XQPoint a = xqTLCharStart(l->chars[first]), b = xqTLCharEnd(l->chars[last]);
  const float run = std::hypot(b.x - a.x, b.y - a.y);
  if (!(run > 0.01f) || !std::isfinite(run)) return false;
  if (xqTLTabLeaderIsRule(ch) &&
      !xqTLTabEndsAtSharedEdge(l, xqPageToDisplay(l->page, xqTLCharEnd(l->chars[fe])).x)) {
    return false;
  }
  *e = LeaderEntry{};
  e->head = l->chars[head];
  e->firstDot = l->chars[first];
  e->lastDot = l->chars[last];
  e->figure = l->chars[fs];
  e->runFirst = first;
  e->runLast = last;
  e->figureAt = fs;
  e->figureEnd = fe;
  e->end = xqTLCharEnd(l->chars[fe]);
  e->ux = (b.x - a.x) / run;
  e->uy = (b.y - a.y) / run;
  e->pitch = run / float(dots);
  const XQPoint f = xqTLCharStart(l->chars[fs]);
  e->gap = ((f.x - b.x) * (b.x - a.x) + (f.y - b.y) * (b.y - a.y)) / run;
  if (!std::isfinite(e->gap)) e->gap = 0;
  e->closed = closed;
  e->inFigure = in_figure;
  e->startsParagraph = xqTLParaFirstLine(l) == l;
  e->ch = ch;
  e->galley = l->galley;
  for (int i = fs; i <= fe; ++i) {
    const uint32_t u = xqTLIsControlChar(l->chars[i]) ? 0 : xqTLCharCode(l->chars[i]);
    if (u && u < 0x10000) e->figureText.push_back(char16_t(u));
  }
  return true;
}

// How much wider `with` sets than the line's characters i0..i1, measured
// by the advances the line's first `end` characters show; a character they
// do not hold by their mean (leader dots left out of the mean where asked).
// False where nothing measures it.
bool GrowthOnLine(const XQTextLine* l, int end, int i0, int i1, const std::u16string& with, uint32_t dots_apart,
                  float* grows) {
  std::unordered_map<uint32_t, float> shown;
  float sum = 0;
  int inks = 0;
  for (int i = 0; i < end; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || xqTLIsControlChar(c)) continue;
    const XQPoint s = xqTLCharStart(c), t = xqTLCharEnd(c);
    const float w = std::hypot(t.x - s.x, t.y - s.y);
    if (!std::isfinite(w)) continue;
    shown.emplace(xqTLCharCode(c), w);
    if (!xqTLIsSpaceChar(c) && !(dots_apart && xqTLCharCode(c) == dots_apart)) {
      sum += w;
      ++inks;
    }
  }
  if (!inks || !l->chars[i0] || !l->chars[i1]) return false;
  float wide = 0;
  for (const char16_t u : with) {
    if (u >= 0xDC00 && u <= 0xDFFF) continue;
    const auto it = shown.find(uint32_t(u));
    wide += it != shown.end() ? it->second : u == u' ' ? xqTLSpaceWidth(l->chars[i0]) : sum / float(inks);
  }
  const XQPoint from = xqTLCharStart(l->chars[i0]), to = xqTLCharEnd(l->chars[i1]);
  *grows = wide - std::hypot(to.x - from.x, to.y - from.y);
  return true;
}

// The figure of an entry edited: a longer figure takes dots off the end of
// its leader, a shorter one is given more, so that the figure keeps its
// right edge (set there once the line is set again, PlaceLeaderFigure).
bool FigureLeaderFit(XQTextLine* l, int i0, int i1, const std::u16string& with, const LeaderEntry& e,
                     XQLeaderFit* fit) {
  constexpr int kLeastDots = 3;
  if (!e.inFigure || !e.closed || i1 < i0) return false;
  const int dots = e.runLast - e.runFirst + 1;
  // The new figure measured by the advances the line shows for its
  // characters.
  float grows = 0;
  if (!GrowthOnLine(l, l->count, i0, i1, with, e.ch, &grows)) return false;
  if (!std::isfinite(grows) || std::fabs(grows) < 0.01f) return false;
  *fit = XQLeaderFit{};
  fit->next = l->chars[e.runLast + 1];
  // What follows the leader moves back by what the figure grows, so that
  // the figure keeps its end where no reflow sets the line again.
  const XQPoint stood = xqTLCharStart(fit->next);
  fit->stoodX = stood.x - grows * e.ux;
  fit->stoodY = stood.y - grows * e.uy;
  if (grows > 0) {
    const int take = int(std::ceil(grows / e.pitch - 0.01f));
    if (take <= 0 || dots - take < kLeastDots) return false;
    fit->drop.assign(l->chars + e.runLast - take + 1, l->chars + e.runLast + 1);
    return true;
  }
  const int give = int(std::floor(-grows / e.pitch + 0.01f));
  if (give <= 0 || give > 1000) return false;
  fit->after = e.lastDot;
  fit->more.assign(size_t(give), char16_t(e.ch));
  return true;
}

// Whether characters i0..i1 reach into the line's last word: no blank
// after them that ink follows. Most matches stand mid-line, a blank after.
bool InLastWord(const XQTextLine* l, int i0, int i1) {
  if (i1 < i0) return false;
  for (int k = i1 + 1; k < l->count; ++k) {
    const XQTextVisual* c = l->chars[k];
    if (!c || xqTLIsControlChar(c) || !xqTLIsSpaceChar(c)) continue;
    for (int m = k + 1; m < l->count; ++m) {
      const XQTextVisual* d = l->chars[m];
      if (d && !xqTLIsControlChar(d) && !xqTLIsSpaceChar(d)) return false;
    }
    break;
  }
  return true;
}

// The entry the match stands in is read with the fit (`entry`); a figure's
// fit is made once the edit stands (`later`): its dots stand before the
// range, whose places the edit still reads.
int FitLeaderAfterMatch(XQTextLine* l, int i0, int i1, const std::u16string& text, ApartDrop* apart,
                        LeaderEntry* entry, bool* has_entry, bool* applied, std::optional<XQLeaderFit>* later) {
  XQLeaderFit fit;
  bool leader_after = false;
  // The dots a longer title gives up are measured along the line, as in a
  // table row's cells: on a page its /Rotate shows turned, in the page's
  // upright frame.
  bool fits = false;
  {
    const XQUprightRowsFrame upright(xqTLGalleyOfLine(l));
    fits = ReadLeaderFit(l, i0, i1, text, &fit, false, apart, &leader_after);
  }
  if (leader_after || InLastWord(l, i0, i1)) *has_entry = ReadLeaderEntry(l, i0, i1, entry);
  if (fits) {
    *applied = true;
    const XQUprightRowsFrame upright(xqTLGalleyOfLine(l), true);
    return xqLeaderFitApply(l, fit);
  }
  if (*has_entry && FigureLeaderFit(l, i0, i1, text, *entry, &fit)) *later = std::move(fit);
  return 0;
}

// Where the entry's figure ends on the line of its leader (`on`, the
// leader's first dot at `first`): its last dot and the figure's last ink.
bool LeaderFigureOn(const XQTextLine* on, int first, uint32_t ch, int* last, int* end) {
  *last = first;
  while (*last + 1 < on->count && LeaderCharOf(on->chars[*last + 1]) == ch) ++*last;
  *end = on->count - 1;
  while (*end > *last &&
         (!on->chars[*end] || xqTLIsControlChar(on->chars[*end]) || xqTLIsSpaceChar(on->chars[*end]))) {
    --*end;
  }
  return *end > *last;
}

// An entry ending a paragraph of several lines whose leader and figure the
// reflow set down onto a line of their own: the dots that keep them on the
// line above go, when three or more are left, and the paragraph is set
// again. True when it was.
bool PullLeaderUp(XQTextLine* on, int first, const LeaderEntry& e) {
  constexpr int kLeastDots = 3;
  XQTextLine* above = on->prev;
  // A one-line entry grown onto a second line comes back up as well when
  // fewer dots let it fit.
  const bool grew = e.multiLine || (e.startsParagraph && e.paraLines == 1);
  if (!grew || !above || xqTLParaFirstLine(on) == on || xqTLParaLastLine(on) != on ||
      xqTLParaFirstLine(above) != xqTLParaFirstLine(on) || ParaLineCount(on) <= e.paraLines) {
    return false;
  }
  int last = 0, end = 0;
  if (!LeaderFigureOn(on, first, e.ch, &last, &end)) return false;
  int head = 0;
  while (head < first && (!on->chars[head] || xqTLIsControlChar(on->chars[head]) || xqTLIsSpaceChar(on->chars[head]))) {
    ++head;
  }
  const XQTextVisual* above_end = nullptr;
  for (int i = above->count - 1; i >= 0 && !above_end; --i) {
    const XQTextVisual* c = above->chars[i];
    if (c && !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c)) above_end = c;
  }
  if (!above_end) return false;
  const XQPoint from = xqTLCharStart(on->chars[head]), to = xqTLCharEnd(on->chars[end]);
  const XQPoint ends = xqTLCharEnd(above_end);
  const float wide = (to.x - from.x) * e.ux + (to.y - from.y) * e.uy;
  const float room = (e.end.x - ends.x) * e.ux + (e.end.y - ends.y) * e.uy - xqTLSpaceWidth(above_end);
  if (!std::isfinite(wide) || !std::isfinite(room) || !(e.pitch > 0.01f)) return false;
  const int take = int(std::ceil((wide - room) / e.pitch - 0.01f));
  const int dots = last - first + 1;
  if (take <= 0 || dots - take < kLeastDots || !e.closed) return false;
  int deleted = 0;
  if (xqTLDeleteChars(on, last - take + 1, last, &deleted) || deleted <= 0) {
    yzvErrorClear();
    return false;
  }
  // Set from the line above: the reflow keeps the lines before the first
  // that waits for it as they stand.
  above->reflowLast = 1;
  if (xqTLReflow(above)) {
    yzvErrorClear();
    return false;
  }
  return true;
}

// The room short of a whole dot left between an entry's leader and its
// figure goes before the leader instead, so that the dots run up to the
// figure by the gap they stood from it.
void CloseLeaderUp(XQTextLine* on, int first, const LeaderEntry& e) {
  int last = 0, end = 0;
  if (first < 0 || first >= on->count || !LeaderFigureOn(on, first, e.ch, &last, &end)) return;
  int figure = last + 1;
  while (figure < end && (!on->chars[figure] || xqTLIsControlChar(on->chars[figure]) ||
                          xqTLIsSpaceChar(on->chars[figure]))) {
    ++figure;
  }
  if (!on->chars[last] || !on->chars[figure]) return;
  const XQPoint dot_end = xqTLCharEnd(on->chars[last]), fig = xqTLCharStart(on->chars[figure]);
  const float open = (fig.x - dot_end.x) * e.ux + (fig.y - dot_end.y) * e.uy - e.gap;
  if (!std::isfinite(open) || open <= 0.05f || open > 1.5f * e.pitch) return;
  const XQPoint by{open * e.ux, open * e.uy};
  for (int i = first; i <= last; ++i) {
    if (on->chars[i]) xqTLMoveChar(on->chars[i], by);
  }
}

// Where a line's first ink starts, along the entry's direction; false
// for a line without ink.
bool InkStart(const XQTextLine* l, const LeaderEntry& e, float* at) {
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    const XQPoint p = xqTLCharStart(c);
    *at = p.x * e.ux + p.y * e.uy;
    return std::isfinite(*at);
  }
  return false;
}

// A one-line entry that wrapped onto a second line (`on`, its leader's
// first dot at `first`) hangs that line as an entry of its box that
// starts where it starts and wraps already does; the figure is set at
// its edge after. Left as it is where the line would not keep three dots.
void HangLikeItsNeighbours(XQTextLine* on, int first, const LeaderEntry& e) {
  constexpr int kMostLines = 10000;
  constexpr int kLeastDots = 3;
  XQTextLine* const top = xqTLParaFirstLine(on);
  float top_at = 0, on_at = 0;
  if (!top || top == on || top->next != on || !InkStart(top, e, &top_at) || !InkStart(on, e, &on_at)) return;
  XQTextLine* k = top;
  for (int n = 0; k->prev && k->prev->galley == top->galley && n < kMostLines; ++n) k = k->prev;
  float hang = 0;
  for (int n = 0; k && k->galley == top->galley && n < kMostLines && !(hang > 0); ++n, k = k->next) {
    if (k == top || xqTLParaFirstLine(k) != k || !k->next || xqTLParaFirstLine(k->next) != k) continue;
    float a = 0, b = 0;
    if (!InkStart(k, e, &a) || !InkStart(k->next, e, &b) || std::fabs(a - top_at) > 0.5f) continue;
    if (b - a > 1) hang = b - a;
  }
  const float by = top_at + hang - on_at;
  if (!(hang > 0) || !(by > 0.05f) || !std::isfinite(by)) return;
  int last = 0, end = 0;
  if (!LeaderFigureOn(on, first, e.ch, &last, &end)) return;
  const XQPoint fig_end = xqTLCharEnd(on->chars[end]);
  const float past = (fig_end.x - e.end.x) * e.ux + (fig_end.y - e.end.y) * e.uy + by;
  if (!std::isfinite(past) || past > float(last - first + 1 - kLeastDots) * e.pitch) return;
  const XQPoint move{by * e.ux, by * e.uy};
  for (int i = 0; i < on->count; ++i) {
    if (on->chars[i]) xqTLMoveChar(on->chars[i], move);
  }
}

// Once the line is set again: an entry still on one line has its figure
// moved on to where it ended, the room a whole dot leaves; a figure set
// past its end takes dots off as far as that keeps three; an entry that
// wrapped is told. An entry ending a paragraph of several lines keeps its
// leader and figure on the paragraph's last line, the figure at its edge.
// True when it wrapped.
bool PlaceLeaderFigure(XQTextLine* line, const LeaderEntry& e, XQTextVisual* head_now) {
  constexpr int kLeastDots = 3;
  XQTextLine* on = nullptr;
  int first = 0;
  if (!line || !e.firstDot || !xqTLFindObject(line, e.firstDot, &on, &first) || !on) return false;
  // Carried on into another box, the entry's edge is that box's own.
  const bool other_box = on->galley != e.galley;
  if (!other_box && PullLeaderUp(on, first, e) &&
      (!xqTLFindObject(line, e.firstDot, &on, &first) || !on)) {
    return false;
  }
  XQTextLine* head_on = nullptr;
  int head = 0;
  XQTextVisual* h = e.head;
  if (!xqTLFindObject(line, h, &head_on, &head)) {
    h = head_now;
    // The label's start gone with the edit: a paragraph's last line is set
    // at its edge all the same.
    if ((!h || !xqTLFindObject(line, h, &head_on, &head)) && !e.multiLine) return false;
    if (e.multiLine) head_on = on;
  }
  // Wrapped: the label's start now on a line above its dots. Only an entry
  // that starts its paragraph is judged so: a label's later line may give
  // its first word to the line above.
  // Wrapped all the same: its leader and figure end the last line, the
  // figure at its edge.
  const bool wrapped = head_on != on && !e.multiLine;
  if (wrapped && !e.startsParagraph) return false;
  if (other_box) return wrapped;
  if (wrapped) HangLikeItsNeighbours(on, first, e);
  // The dots' end on this line, then the figure, the line's last word.
  int last = 0, end = 0;
  if (!e.closed || !LeaderFigureOn(on, first, e.ch, &last, &end)) return wrapped;
  const XQPoint now = xqTLCharEnd(on->chars[end]);
  const float short_by = (e.end.x - now.x) * e.ux + (e.end.y - now.y) * e.uy;
  // A paragraph of several lines may set its last line's words anew
  // anywhere along it.
  const float reach = e.multiLine || wrapped || e.restyled ? 1000 * e.pitch : 8 * e.pitch + 0.5f;
  if (!std::isfinite(short_by) || std::fabs(short_by) <= 0.05f || short_by > reach) return wrapped;
  int figure = last + 1;
  while (figure < end && (!on->chars[figure] || xqTLIsControlChar(on->chars[figure]) ||
                          xqTLIsSpaceChar(on->chars[figure]))) {
    ++figure;
  }
  XQLeaderFit fit;
  fit.next = on->chars[last + 1];
  const XQPoint at = xqTLCharStart(fit.next);
  fit.stoodX = at.x + short_by * e.ux;
  fit.stoodY = at.y + short_by * e.uy;
  // The figure moved to its end leaves room before it past the gap it
  // stood from its leader: whole dots' room takes dots (the new text
  // measured wider than it is set), a figure run into its dots or past
  // its end gives them up as far as that keeps three. A figure drawn over
  // the leader's last dots only moves on.
  const XQPoint dot_end = xqTLCharEnd(on->chars[last]), fig = xqTLCharStart(on->chars[figure]);
  const float slack = (fig.x - dot_end.x) * e.ux + (fig.y - dot_end.y) * e.uy + short_by - e.gap;
  if (!std::isfinite(slack)) return wrapped;
  if (slack > 0) {
    const int more = int(std::floor(slack / e.pitch + 0.02f));
    if (more > 0) {
      fit.after = on->chars[last];
      fit.lastDot = on->chars[last];
      fit.pitchX = e.pitch * e.ux;
      fit.pitchY = e.pitch * e.uy;
      fit.more.assign(size_t(more), char16_t(e.ch));
    }
  } else if (slack < -0.25f * e.pitch) {
    const int take = int(std::ceil(-slack / e.pitch - 0.25f));
    if (take > 0 && last - first + 1 - take < kLeastDots) return wrapped;
    if (take > 0) fit.drop.assign(on->chars + last - take + 1, on->chars + last + 1);
  }
  // A dot the font cannot give leaves the figure where the reflow set it.
  if (xqLeaderFitApply(on, fit)) {
    yzvErrorClear();
    return wrapped;
  }
  CloseLeaderUp(on, first, e);
  return wrapped;
}

// The end of what a leader's fit reads of the line: its last character
// but where the figure after the leader is followed by a money or percent
// column's sign alone, the line's last ink ("Tax Table . . . . 1.   $", a
// worksheet's line number and the column its amount goes in). That sign
// keeps its place with the figure; the fit reads the line up to the
// figure. l->count where the line holds no such sign.
int LeaderLineEnd(const XQTextLine* l) {
  const auto inkAt = [l](int i) {
    const XQTextVisual* c = l->chars[i];
    return c && !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c);
  };
  const auto sign = [](uint32_t u) {
    return u == '$' || u == '%' || u == 0x20AC || u == 0xA3 || u == 0xA5 || u == 0xA2;
  };
  int end = l->count;
  while (end > 0 && !inkAt(end - 1)) --end;
  int word = end;
  while (word > 0 && inkAt(word - 1)) --word;
  if (word == end || end - word > 2) return l->count;
  for (int i = word; i < end; ++i) {
    if (!sign(xqTLCharCode(l->chars[i]))) return l->count;
  }
  // Before it a blank, and before that the figure (digits, perhaps a
  // letter or a stop): the callers read the leader before it.
  int figure = word;
  while (figure > 0 && !inkAt(figure - 1)) --figure;
  if (figure == word || figure == 0) return l->count;
  const int figure_end = figure;
  bool digit = false;
  while (figure > 0 && inkAt(figure - 1)) {
    const uint32_t u = xqTLCharCode(l->chars[figure - 1]);
    if (u >= '0' && u <= '9') {
      digit = true;
    } else if (u != '.' && u != ',' && !(((u | 0x20) >= 'a' && (u | 0x20) <= 'z'))) {
      return l->count;
    }
    --figure;
  }
  if (!digit) return l->count;
  return figure_end;
}

// Whether the line's last ink after index `from`, below `count`, ends at a
// right edge another line of its box keeps (a figure set at a right tab).
bool FigureAtSharedEdge(XQTextLine* l, int from, int count) {
  for (int i = std::min(count, l->count) - 1; i > from; --i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
    return xqTLTabEndsAtSharedEdge(l, xqPageToDisplay(l->page, xqTLCharEnd(c)).x);
  }
  return false;
}

// Characters i0..i1 deleted from the title of a leader's line, the line
// as it stands: the leader is given as many dots as the title gives up
// room, to the nearest dot, and what follows it is kept where it stands.
// Read as the room the line's title and leader take, a deletion typed
// letters had made room for fell short of its dot, the row not given
// back as it stood.
bool DeletionLeaderFit(XQTextLine* l, int i0, int i1, XQLeaderFit* fit) {
  constexpr int kLeaderDots = 4;
  const int count = LeaderLineEnd(l);
  const auto inkAt = [l](int i) {
    const XQTextVisual* c = l->chars[i];
    return c && !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c);
  };
  uint32_t ch = 0;
  const auto dotAt = [&](int i) { return inkAt(i) && ch && LeaderCharOf(l->chars[i]) == ch; };
  // The title's ink goes on to the leader, whose dots stand a blank apart
  // at most; then the one word the figure is, and nothing after it (but
  // its column's sign, which LeaderLineEnd leaves out). The leader is the
  // first run of four of one leader character: a title's own hyphen or
  // stop ("Well-known", "Mr.") is passed.
  int i = i1 + 1;
  for (; i < count; ++i) {
    if (!inkAt(i) && !(l->chars[i] && (xqTLIsSpaceChar(l->chars[i]) || xqTLIsControlChar(l->chars[i])))) return false;
    ch = inkAt(i) ? LeaderCharOf(l->chars[i]) : 0;
    if (!ch) continue;
    int run = 1;
    for (int j = i + 1; j < count && run < kLeaderDots; ++j) {
      if (dotAt(j)) {
        ++run;
      } else if (inkAt(j) || !(j + 1 < count && dotAt(j + 1))) {
        break;
      }
    }
    if (run >= kLeaderDots) break;
  }
  if (i >= count) return false;
  XQTextVisual *first = l->chars[i], *last = first;
  int dots = 1, last_at = i;
  bool spaced = false;
  for (int j = i + 1; j < count; ++j) {
    if (dotAt(j)) {
      last = l->chars[j];
      last_at = j;
      ++dots;
    } else if (!inkAt(j) && j + 1 < count && dotAt(j + 1) && xqTLCharCode(l->chars[j]) != kXQCharSyntheticSpace) {
      spaced = true;
    } else {
      break;
    }
  }
  if (dots < kLeaderDots) return false;
  if (xqTLTabLeaderIsRule(ch) && !FigureAtSharedEdge(l, last_at, count)) return false;
  // A leader set at a column of its own, further from its title than a
  // word space and a half, keeps its start there: the shorter title leaves
  // a wider gap before it, not room for more dots (set on from the
  // leader's end, they ran over its figure).
  for (int t = i - 1; t >= 0; --t) {
    if (!inkAt(t)) continue;
    const XQPoint end = xqTLCharEnd(l->chars[t]), dot = xqTLCharStart(first);
    if (std::hypot(dot.x - end.x, dot.y - end.y) >= 1.5f * std::max(xqTLSpaceWidth(l->chars[t]), 0.01f)) return false;
    break;
  }
  int figure = last_at + 1;
  while (figure < count && !inkAt(figure)) ++figure;
  if (figure >= count) return false;
  for (int j = figure; j < count; ++j) {
    if (inkAt(j)) continue;
    for (int m = j; m < count; ++m) {
      if (inkAt(m)) return false;  // more than one word after the leader
    }
    break;
  }
  const XQPoint a = xqTLCharStart(first), b = xqTLCharStart(last);
  const float pitch = std::hypot(b.x - a.x, b.y - a.y) / float(dots - 1);
  const XQPoint from = xqTLCharStart(l->chars[i0]), to = xqTLCharEnd(l->chars[i1]);
  const float gone = std::hypot(to.x - from.x, to.y - from.y);
  if (!(pitch > 0.01f) || !std::isfinite(gone)) return false;
  int more = int(std::floor(gone / pitch + 0.5f));
  // No further than a word space short of the figure: a dot more, set on
  // from the leader's end, would run over it.
  const XQPoint end = xqTLCharEnd(last), next = xqTLCharStart(l->chars[figure]);
  const float gap = std::hypot(next.x - end.x, next.y - end.y) - xqTLSpaceWidth(l->chars[figure]);
  if (std::isfinite(gap)) more = std::min(more, int(std::floor((gone + gap) / pitch + 0.01f)));
  if (more <= 0 || more > 1000) return false;
  // Dots set further apart than their advance go in at the leader's pitch.
  bool set_apart = false;
  const XQTextVisual* before = nullptr;
  for (int j = i; j <= last_at; ++j) {
    const XQTextVisual* c = l->chars[j];
    if (!c || xqTLIsControlChar(c)) continue;
    if (before) {
      const XQPoint end = xqTLCharEnd(before), start = xqTLCharStart(c);
      if (std::hypot(start.x - end.x, start.y - end.y) > 0.25f) set_apart = true;
    }
    before = c;
  }
  *fit = XQLeaderFit{};
  fit->next = l->chars[figure];
  const XQPoint stood = xqTLCharStart(fit->next);
  fit->stoodX = stood.x;
  fit->stoodY = stood.y;
  fit->after = last;
  if (set_apart) {
    fit->lastDot = last;
    fit->pitchX = (b.x - a.x) / float(dots - 1);
    fit->pitchY = (b.y - a.y) / float(dots - 1);
  }
  for (int d = 0; d < more; ++d) {
    if (spaced && !set_apart) fit->more += u' ';
    fit->more += char16_t(ch);
  }
  return true;
}

// A leader whose dots the page set apart by moves of the pen alone (TeX's
// offsets inside one string) keeps that pitch on the edited line, and the
// reflow carries it on by what the title grows: the dots that room takes
// go, at that pitch, so that the leader still ends where it ended, clear
// of its figure. Read as the room after the title, a leader at a column of
// its own kept a dot too many and ran into its figure's column.
bool SetApartLeaderDrop(XQTextLine* l, int i0, int i1, const std::u16string& with, XQLeaderFit* fit,
                        ApartDrop* apart) {
  constexpr int kLeaderDots = 4, kLeastDots = 3;
  uint32_t ch = 0;
  const auto dotAt = [l, &ch](int i) { return ch && LeaderCharOf(l->chars[i]) == ch; };
  const auto inkAt = [l](int i) {
    const XQTextVisual* c = l->chars[i];
    return c && !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c);
  };
  const int count = LeaderLineEnd(l);
  int first = i1 + 1;
  for (; first + 1 < count; ++first) {
    ch = LeaderCharOf(l->chars[first]);
    if (ch && dotAt(first + 1)) break;
  }
  if (first + 1 >= count) return false;
  int last = first;
  while (last + 1 < count && dotAt(last + 1)) ++last;
  const int dots = last - first + 1;
  if (first >= count || dots < kLeaderDots || last + 1 >= count) return false;
  int figure = last + 1;
  while (figure < count && !inkAt(figure)) ++figure;
  if (figure >= count) return false;
  if (xqTLTabLeaderIsRule(ch) && !FigureAtSharedEdge(l, last, count)) return false;
  const XQPoint a = xqTLCharStart(l->chars[first]), b = xqTLCharStart(l->chars[last]),
                e = xqTLCharEnd(l->chars[first]);
  const float pitch = std::hypot(b.x - a.x, b.y - a.y) / float(dots - 1);
  // Set apart further than their own spacing: dots their character
  // spacing spreads keep their pitch whatever the edit, and the room after
  // the title reads them right.
  const XQTextVisual* model = l->chars[first];
  const float dot = std::hypot(e.x - a.x, e.y - a.y) + model->charSpacing * SpacingScale(model);
  if (!(pitch > dot + 0.25f) || !std::isfinite(pitch)) return false;
  // The new text measured by the advances the title shows for its
  // characters.
  float grows = 0;
  if (!GrowthOnLine(l, first, i0, i1, with, 0, &grows)) return false;
  if (!std::isfinite(grows) || grows <= 0.01f) return false;
  const int keep = std::max(kLeastDots, dots - int(std::ceil(grows / pitch - 0.05f)));
  if (keep >= dots) return false;
  *fit = XQLeaderFit{};
  fit->drop.assign(l->chars + first + keep, l->chars + last + 1);
  fit->next = l->chars[last + 1];
  const XQPoint stood = xqTLCharStart(fit->next);
  fit->stoodX = stood.x;
  fit->stoodY = stood.y;
  *apart = ApartDrop{};
  apart->first = l->chars[first];
  apart->last = l->chars[first + keep - 1];
  apart->next = fit->next;
  apart->stood = a;
  apart->pitchX = (b.x - a.x) / float(dots - 1);
  apart->pitchY = (b.y - a.y) / float(dots - 1);
  apart->figure = l->chars[figure];
  apart->dropped = dots - keep;
  apart->ch = ch;
  return true;
}

// The dots a longer title took from a leader set apart, put back as far
// as the reflow did not carry the leader on: where the gap before the
// leader closes, or the title wraps, the leader moves less than the title
// grew, and dropped for the whole growth it ended short of its figure.
// The first dot's move along the line gives the dots that go. Only with
// the leader and its figure still on one line.
int PutBackApartDots(XQTextLine* line, const ApartDrop& a) {
  if (!line || a.dropped <= 0 || !a.first || !a.last || !a.next) return 0;
  constexpr int kLinesAhead = 8;
  XQTextLine* l = line;
  int last = -1;
  for (int n = 0; l && l->galley == line->galley && n < kLinesAhead; ++n, l = l->next) {
    for (int i = 0; i < l->count && last < 0; ++i) {
      if (l->chars[i] == a.last) last = i;
    }
    if (last >= 0) break;
  }
  if (last < 0 || !l) return 0;
  int first = -1, next = -1;
  for (int i = 0; i <= last && first < 0; ++i) {
    if (l->chars[i] == a.first) first = i;
  }
  for (int i = last + 1; i < l->count && next < 0; ++i) {
    if (l->chars[i] == a.next) next = i;
  }
  int figure = -1;
  for (int i = next; next >= 0 && i < l->count && figure < 0; ++i) {
    if (l->chars[i] == a.figure) figure = i;
  }
  if (first < 0 || figure < 0) return 0;
  const float pitch = std::hypot(a.pitchX, a.pitchY);
  if (!(pitch > 0.01f) || !std::isfinite(pitch)) return 0;
  const float ux = a.pitchX / pitch, uy = a.pitchY / pitch;
  const XQPoint now = xqTLCharStart(a.first);
  const float moved = (now.x - a.stood.x) * ux + (now.y - a.stood.y) * uy;
  if (!std::isfinite(moved)) return 0;
  const int need = std::max(0, int(std::ceil(moved / pitch - 0.05f)));
  const int back = a.dropped - need;
  if (back <= 0) return 0;
  // What follows moves on with the dots put back: a row's cell is set at
  // its column after this.
  const XQPoint follows = xqTLCharStart(a.next);
  XQLeaderFit fit;
  fit.after = fit.lastDot = a.last;
  fit.pitchX = a.pitchX;
  fit.pitchY = a.pitchY;
  fit.more.assign(size_t(back), char16_t(a.ch));
  fit.next = a.next;
  fit.stoodX = follows.x + float(back) * a.pitchX;
  fit.stoodY = follows.y + float(back) * a.pitchY;
  return xqLeaderFitApply(l, fit);
}

// A form's blank after its label in a row of fields ("Postcode:____
// Phone:______", to the line's end or to the blank before the row's next
// field): a longer label takes its room from the blank, which ends where
// it ended, and a shorter one gives it back, so that the fields stay one
// row. The blank keeps a few of
// its low lines at least; where the label needs more, nothing is fitted
// and the row is set as the reflow finds room.
bool FormBlankFit(XQTextLine* l, int i0, int i1, const std::u16string& with, XQLeaderFit* fit) {
  constexpr int kLeastBlank = 4;
  const auto blank_at = [l](int i) {
    const XQTextVisual* c = l->chars[i];
    return !c || xqTLIsSpaceChar(c) || xqTLCharCode(c) == kXQCharSyntheticSpace || xqTLIsControlChar(c);
  };
  const auto low_line = [l](int i) { return LeaderCharOf(l->chars[i]) == '_'; };
  int first = i1 + 1;
  while (first < l->count && blank_at(first)) ++first;
  if (first >= l->count || !low_line(first)) return false;
  // Only the label's own words and blanks stand between it and its blank.
  int last = first, n = 1;
  for (int i = first + 1; i < l->count; ++i) {
    if (low_line(i)) {
      last = i;
      ++n;
    } else if (!xqTLIsControlChar(l->chars[i]) || xqTLCharCode(l->chars[i]) == kXQCharSyntheticSpace) {
      break;
    }
  }
  // The blank ends its field: at the line's end, or a blank before the
  // row's next field, a label with a blank of its own (what follows a
  // contents entry's leader is its page number, placed by its own fit).
  if (last + 1 < l->count && !blank_at(last + 1)) return false;
  if (n < kLeastBlank) return false;
  bool inks_after = false, field_after = false;
  for (int i = last + 1, run = 0; i < l->count; ++i) {
    if (blank_at(i)) continue;
    inks_after = true;
    run = low_line(i) ? run + 1 : 0;
    field_after = field_after || run >= kLeastBlank;
  }
  if (inks_after && !field_after) return false;
  // Only a row of fields: a label alone with its blank has the line's room
  // after it, and its blank stays as drawn.
  bool field_before = false;
  for (int i = 0, run = 0; i < i0 && !field_before; ++i) {
    run = low_line(i) ? run + 1 : blank_at(i) ? run : 0;
    field_before = run >= kLeastBlank;
  }
  if (!field_before && !field_after) return false;
  const XQPoint a = xqTLCharStart(l->chars[first]), b = xqTLCharEnd(l->chars[last]);
  const float pitch = std::hypot(b.x - a.x, b.y - a.y) / float(n);
  if (!(pitch > 0.01f) || !std::isfinite(pitch)) return false;
  float grows = 0;
  if (!GrowthOnLine(l, l->count, i0, i1, with, '_', &grows) || !std::isfinite(grows)) return false;
  *fit = XQLeaderFit{};
  if (grows > 0.01f) {
    const int take = int(std::ceil(grows / pitch - 0.01f));
    if (take <= 0 || n - take < kLeastBlank) return false;
    int from = last, seen = 0;
    while (from > first && seen < take) {
      if (low_line(from)) ++seen;
      if (seen < take) --from;
    }
    fit->drop.assign(l->chars + from, l->chars + last + 1);
    return true;
  }
  const int give = int(std::floor(-grows / pitch + 0.01f));
  if (give <= 0 || give > 1000) return false;
  fit->after = l->chars[last];
  fit->more.assign(size_t(give), u'_');
  if (n >= 2) {
    int before = last - 1;
    while (before > first && !low_line(before)) --before;
    const XQPoint p = xqTLCharStart(l->chars[before]), q = xqTLCharStart(l->chars[last]);
    if (std::hypot(q.x - p.x, q.y - p.y) > 0.01f) {
      fit->lastDot = l->chars[last];
      fit->pitchX = q.x - p.x;
      fit->pitchY = q.y - p.y;
    }
  }
  return true;
}

bool ReadLeaderFit(XQTextLine* l, int i0, int i1, const std::u16string& text, XQLeaderFit* fit, bool against_own,
                   ApartDrop* apart, bool* leader_after) {
  constexpr int kLeaderDots = 4;
  if (!l || !fit || i0 < 0 || i0 > l->count || i1 >= l->count) return false;
  *fit = XQLeaderFit{};
  // Whether a run of leader dots follows the range (text typed in reads
  // from where it goes in): asked of every match, and most lines hold
  // none, the rest is read only where one does.
  {
    int dots = 0;
    uint32_t ch = 0;
    bool leader = false;
    for (int i = i1 < i0 ? i0 : i1 + 1; i < l->count && !leader; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || (c->font && c->font->isEditControl)) continue;  // a control
      const uint32_t u = xqTLCharCode(c);
      if (xqTLTabIsLeaderChar(u)) {
        dots = u == ch ? dots + 1 : 1;
        ch = u;
        leader = dots >= kLeaderDots;
      } else if (u != 32 && u != kXQCharSyntheticSpace) {  // a space's code
        dots = 0;
        ch = 0;
      }
    }
    if (!leader) return false;
  }
  // The text of characters b..e as the line reads it.
  const auto rangeText = [l](int b, int e) {
    std::u16string out;
    for (int i = b; i <= e; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c) continue;
      const uint32_t u = xqTLCharCode(c);
      if (u == kXQCharSyntheticSpace) {
        out += u' ';
      } else if (xqTLIsControlChar(c)) {
        continue;
      } else if (u >= 0x10000 && u <= 0x10FFFF) {
        out.push_back(char16_t(0xD800 + ((u - 0x10000) >> 10)));
        out.push_back(char16_t(0xDC00 + ((u - 0x10000) & 0x3FF)));
      } else {
        out.push_back(char16_t(u));
      }
    }
    return out;
  };
  std::u16string with = text;
  if (i1 < i0) {
    // Text typed in at i0: read as the character before it replaced by
    // itself and the text, so that the title keeps the gaps it shows.
    int k = i0 - 1;
    while (k >= 0 && l->chars[k] && xqTLIsControlChar(l->chars[k]) &&
           xqTLCharCode(l->chars[k]) != kXQCharSyntheticSpace) {
      --k;
    }
    if (k < 0 || !l->chars[k]) return false;
    with = rangeText(k, i0 - 1) + text;
    i1 = i0 - 1;
    i0 = k;
  }
  const std::u16string own_range = against_own ? rangeText(i0, i1) : std::u16string();
  // An edit in the leader itself (its dots typed over, or some deleted)
  // is left as it is asked: only the title's edits are fitted.
  const auto leaderAt = [l](int i) { return LeaderCharOf(l->chars[i]); };
  const auto alike = [&](int a, int b) { return leaderAt(a) && leaderAt(a) == leaderAt(b); };
  const auto blankAt = [l](int i) {
    const XQTextVisual* c = l->chars[i];
    return !c || xqTLIsSpaceChar(c) || xqTLCharCode(c) == kXQCharSyntheticSpace ||
           (xqTLIsControlChar(c) && xqTLCharCode(c) != '.');
  };
  int ahead = i1 + 1;
  while (ahead < l->count && blankAt(ahead)) ++ahead;
  if (ahead < l->count && ahead == i1 + 1 && i0 > 0 && alike(ahead, i0 - 1)) return false;
  for (int i = i0; i <= i1; ++i) {
    if (i + 1 < l->count && alike(i, i + 1)) return false;
  }
  int dots = 0;
  uint32_t ch = 0;
  bool leader = false;
  for (int i = i1 + 1; i < l->count && !leader; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || xqTLIsControlChar(c)) continue;
    const uint32_t u = xqTLCharCode(c);
    if (const uint32_t d = LeaderCharOf(c)) {
      dots = d == ch ? dots + 1 : 1;
      ch = d;
      leader = dots >= kLeaderDots;
    } else if (!xqTLIsSpaceChar(c) && u != kXQCharSyntheticSpace) {
      dots = 0;
      ch = 0;
    }
  }
  if (!leader) return false;
  if (leader_after) *leader_after = true;
  if (ch == '_' && FormBlankFit(l, i0, i1, with, fit)) return true;
  if (apart && !against_own && i0 <= i1 && SetApartLeaderDrop(l, i0, i1, with, fit, apart)) return true;
  // The line as it is to read with the range's text `with`, each unit after
  // the range with the index of the character it comes from; the leader's
  // dots as they are to be when their number changes.
  const int count_read = LeaderLineEnd(l);
  if (i1 >= count_read) return false;
  std::vector<std::pair<XQTextLine*, int>> chars;
  chars.reserve(size_t(count_read));
  for (int i = 0; i < count_read; ++i) chars.emplace_back(l, i);
  const auto read = [&](const std::u16string& with, std::u16string* t, std::vector<int>* from, size_t* at,
                        size_t* units, std::u16string* dots_now) {
    XQLeaderEdit edit;
    edit.oldFrom = size_t(i0);
    edit.oldTo = size_t(i1);
    for (int i = 0; i < count_read; ++i) {
      if (i == i0) {
        edit.newFrom = t->size();
        *t += with;
        edit.newTo = t->size();
        from->insert(from->end(), with.size(), -1);
      }
      if (i >= i0 && i <= i1) continue;
      const XQTextVisual* c = l->chars[i];
      if (!c) continue;
      // A gap the page set by moving the pen reads as a blank.
      uint32_t u = xqTLCharCode(c);
      if (u == kXQCharSyntheticSpace) {
        u = ' ';
      } else if (xqTLIsControlChar(c)) {
        continue;
      }
      const int k = i > i1 ? i : -1;
      if (u >= 0x10000 && u <= 0x10FFFF) {
        t->push_back(char16_t(0xD800 + ((u - 0x10000) >> 10)));
        t->push_back(char16_t(0xDC00 + ((u - 0x10000) & 0x3FF)));
        from->insert(from->end(), 2, k);
      } else {
        t->push_back(char16_t(u));
        from->push_back(k);
      }
    }
    return xqFitContentsLeader(chars, 0, *t, at, units, dots_now, &edit) && *units > 0 &&
           *at + *units <= from->size() && (*from)[*at] >= 0;
  };
  const auto count = [&ch](const std::u16string& s, size_t b, size_t e) {
    return int(std::count(s.begin() + std::ptrdiff_t(b), s.begin() + std::ptrdiff_t(e), char16_t(ch)));
  };
  std::u16string t, dots_now;
  std::vector<int> from;
  size_t at = 0, units = 0;
  if (against_own && i0 <= i1 && text.empty()) return DeletionLeaderFit(l, i0, i1, fit);
  // A leader before the range (a page number replaced) is not the title's.
  const bool changes = read(with, &t, &from, &at, &units, &dots_now);
  // The leader read is the line's longest run, of its own character.
  const auto leaderOf = [](const std::u16string& dots, uint32_t* c) {
    for (const char16_t u : dots) {
      if (u != u' ') {
        *c = u;
        return;
      }
    }
  };
  if (changes) leaderOf(dots_now, &ch);
  int want = changes ? count(dots_now, 0, dots_now.size()) : 0;
  if (against_own) {
    // Measured against what the same reading gives the line as it stands,
    // so that only what the edit changes moves the dots: a leader set a
    // blank off its title reads a dot short of its room.
    std::u16string t_own, dots_own;
    std::vector<int> from_own;
    size_t at_own = 0, units_own = 0;
    const bool own_changes = read(own_range, &t_own, &from_own, &at_own, &units_own, &dots_own);
    if (!changes && !own_changes) return false;
    if (!changes) leaderOf(dots_own, &ch);
    if (!changes) {
      t = t_own;
      from = from_own;
      at = at_own;
      units = units_own;
      dots_now = dots_own;
    }
    const int had = count(t, at, at + units);
    const int edited = changes ? want : had, own = own_changes ? count(dots_own, 0, dots_own.size()) : had;
    want = std::max(3, had + edited - own);
    if (want == had) return false;
    if (dots_now.find(u' ') == std::u16string::npos && dots_own.find(u' ') != std::u16string::npos) {
      dots_now = dots_own;
    }
  } else if (!changes) {
    return false;
  }
  const int had = count(t, at, at + units);
  const int last = from[at + units - 1];
  if (last + 1 >= l->count) return false;
  // What follows the leader (its page number) stays where it stood, as the
  // row it is a cell of is read before the edit: the gap before it takes
  // up what the dots gave or took.
  fit->next = l->chars[last + 1];
  const XQPoint stood = xqTLCharStart(fit->next);
  fit->stoodX = stood.x;
  fit->stoodY = stood.y;
  if (want < had) {
    // The dots past the ones that stay go, with the blanks between them.
    int seen = 0;
    for (size_t k = at; k < at + units; ++k) {
      if (t[k] != char16_t(ch) || ++seen < want) continue;
      if (from[k] < last) fit->drop.assign(l->chars + from[k] + 1, l->chars + last + 1);
      break;
    }
    return !fit->drop.empty();
  }
  // Dots go in at their own advance, their blanks too: a leader whose
  // dots the page set further apart (letter spacing, moves of the pen)
  // keeps the dots it has, as new ones would stand closer than its own.
  // Typed text measured against the line's own: such a leader's new dots
  // go in at its own pitch, the last two dots' distance.
  const XQTextVisual* before = nullptr;
  XQTextVisual *dot = nullptr, *dot_before = nullptr;
  bool set_apart = false;
  for (int i = from[at]; i <= last; ++i) {
    XQTextVisual* c = l->chars[i];
    if (!c || xqTLIsControlChar(c)) continue;
    if (before) {
      const XQPoint end = xqTLCharEnd(before), start = xqTLCharStart(c);
      if (std::hypot(start.x - end.x, start.y - end.y) > 0.25f) set_apart = true;
    }
    if (LeaderCharOf(c) == ch) {
      dot_before = dot;
      dot = c;
    }
    before = c;
  }
  if (set_apart) {
    if (!against_own || !dot || !dot_before) return false;
    const XQPoint a = xqTLCharStart(dot_before), b = xqTLCharStart(dot);
    fit->pitchX = b.x - a.x;
    fit->pitchY = b.y - a.y;
    if (!(std::hypot(fit->pitchX, fit->pitchY) > 0.01f)) return false;
    fit->lastDot = dot;
    for (int d = had; d < want; ++d) fit->more += char16_t(ch);
  } else {
    const bool spaced = dots_now.find(u' ') != std::u16string::npos;
    // Closed up, the new dots follow on from the last one at the run's
    // pitch rather than from where what follows the leader stood.
    if (!spaced && dot && dot_before) {
      const XQPoint a = xqTLCharStart(dot_before), b = xqTLCharStart(dot);
      if (std::hypot(b.x - a.x, b.y - a.y) > 0.01f) {
        fit->pitchX = b.x - a.x;
        fit->pitchY = b.y - a.y;
        fit->lastDot = dot;
      }
    }
    for (int d = had; d < want; ++d) {
      if (spaced) fit->more += u' ';
      fit->more += char16_t(ch);
    }
  }
  // After the leader's last dot, in its style.
  fit->after = l->chars[last];
  return !fit->more.empty();
}

// ---- Marks of the new text set over their letters ----

void WarnUnplacedMarks(xqReplaceInfo* info, int page_number, const std::u16string& marks, const std::u16string& text) {
  info->warnings.emplace_back(50, "Page " + std::to_string(page_number) + ": the mark(s) " + Quoted(marks) + " of " +
                                      Quoted(text) +
                                      " could not be set over their letters and stand as glyphs of their own");
}

// Where a mark drawn as a glyph of its own stands by its letter: above it
// (an acute, a tilde) or below it (a cedilla, an ogonek).
enum class MarkSide : uint8_t { kNone, kAbove, kBelow };

// The spacing accents a file sets as glyphs of their own over (or under)
// a letter, as typesetting programs compose accented letters. The ASCII
// circumflex, grave and tilde are text of their own as often (code, a
// path): they count only where the old text set them over a letter.
MarkSide SpacingMarkSide(uint32_t u) {
  switch (u) {
    case 0x00A8: case 0x00AF: case 0x00B4: case 0x02C6: case 0x02C7: case 0x02C9: case 0x02CA: case 0x02CB:
    case 0x02D8: case 0x02D9: case 0x02DA: case 0x02DC: case 0x02DD:
      return MarkSide::kAbove;
    case 0x00B8: case 0x02DB:
      return MarkSide::kBelow;
    default:
      return MarkSide::kNone;
  }
}

bool AmbiguousMark(uint32_t u) { return u == '^' || u == '`' || u == '~'; }
bool CombiningMark(uint32_t u) { return u >= 0x0300 && u <= 0x036F; }

// A mark of the old text and its letter, one over the other: which it
// followed, and where it stood by it (its middle past the letter's, and
// its start above the letter's, in ems of the letter); or, `apart`, a mark
// the old text never set over a letter.
struct MarkPair {
  uint32_t mark = 0, base = 0;
  bool baseFirst = false;
  float along = 0, rise = 0;
  bool apart = false;
};

// The axes a character runs along and up in page space, from its matrix.
struct GlyphAxes {
  double ux = 1, uy = 0, vx = 0, vy = 1;
};

bool AxesOf(const XQTextVisual* c, GlyphAxes* out) {
  const double len = std::hypot(double(c->matrix[0]), double(c->matrix[1]));
  if (!(len > 0) || !std::isfinite(len)) return false;
  out->ux = c->matrix[0] / len;
  out->uy = c->matrix[1] / len;
  out->vx = -out->uy;
  out->vy = out->ux;
  // Mirrored text draws its glyphs' tops the other way.
  if (double(c->matrix[2]) * out->vx + double(c->matrix[3]) * out->vy < 0) {
    out->vx = -out->vx;
    out->vy = -out->vy;
  }
  return true;
}

double AlongOf(XQPoint a, XQPoint b, const GlyphAxes& g) { return (double(b.x) - a.x) * g.ux + (double(b.y) - a.y) * g.uy; }
double UpOf(XQPoint a, XQPoint b, const GlyphAxes& g) { return (double(b.x) - a.x) * g.vx + (double(b.y) - a.y) * g.vy; }

// Whether a character of that value is one a mark may stand over.
bool MarkBaseValue(uint32_t u) {
  return u > 32 && u != kXQCharSyntheticSpace && SpacingMarkSide(u) == MarkSide::kNone && !CombiningMark(u) &&
         !AmbiguousMark(u) && u != 0xA0;
}

// A glyph a mark may stand over: a printing character, not a space nor a
// mark itself.
bool MarkBase(const XQTextVisual* c) {
  if (!c || xqTLIsControlChar(c) || xqTLCharIsVertical(c) || xqTLIsSpaceChar(c)) return false;
  const uint32_t u = xqTLCharCode(c);
  return u > 32 && u != kXQCharSyntheticSpace && SpacingMarkSide(u) == MarkSide::kNone && !CombiningMark(u) &&
         !AmbiguousMark(u);
}

// Whether the page drew the mark over (or under) the letter: most of the
// narrower glyph inside the other's box along their line, and within two
// ems of the letter. `along` and `rise` get where it stands by the letter
// (its middle past the letter's, its start above the letter's start), in
// ems of the letter.
bool MarkOver(const XQTextVisual* mark, const XQTextVisual* base, float* along, float* rise) {
  GlyphAxes g;
  if (!mark || xqTLIsControlChar(mark) || !MarkBase(base) || !AxesOf(base, &g)) return false;
  const XQPoint bs = xqTLCharStart(base), be = xqTLCharEnd(base);
  const XQPoint ms = xqTLCharStart(mark), me = xqTLCharEnd(mark);
  const double b1 = AlongOf(bs, be, g), m0 = AlongOf(bs, ms, g), m1 = AlongOf(bs, me, g);
  const double overlap = std::min(b1, m1) - std::max(0.0, m0);
  const float size = xqTLCharShownSize(base);
  if (!(overlap > 0.5 * std::min(b1, m1 - m0)) || !(size > 0)) return false;
  const float a = float(((m0 + m1) / 2 - b1 / 2) / size);
  const float r = float(UpOf(bs, ms, g) / size);
  if (!std::isfinite(a) || !std::isfinite(r) || std::fabs(a) >= 2 || std::fabs(r) >= 2) return false;
  *along = a;
  *rise = r;
  return true;
}

// The text holds a character that may be a mark set over a letter: only
// then are the old text's marks read and the new glyphs looked at.
bool HoldsMark(const std::u16string& text) {
  for (const char16_t u : text) {
    if (SpacingMarkSide(u) != MarkSide::kNone || CombiningMark(u) || AmbiguousMark(u)) return true;
  }
  return false;
}

// The marks of the range that the page set over the letter beside them
// (most of the narrower glyph inside the other's box, along their line).
// A mark the range holds only apart from any letter (a symbol's, a letter
// no Unicode value names) is noted with `apart` set: new text keeps it as
// typed.
std::vector<MarkPair> ReadMarkPairs(XQTextLine* l0, int i0, XQTextLine* l1, int i1) {
  std::vector<MarkPair> out;
  std::vector<uint32_t> seen;
  int walked = 0;
  for (XQTextLine* l = l0; l && walked < 10000; l = l->next, ++walked) {
    const int from = l == l0 ? i0 : 0, to = l == l1 ? std::min(i1, l->count - 1) : l->count - 1;
    for (int i = from; i <= to; ++i) {
      const XQTextVisual* c = l->chars[i];
      const uint32_t u = c && !xqTLIsControlChar(c) ? xqTLCharCode(c) : 0;
      if ((SpacingMarkSide(u) != MarkSide::kNone || AmbiguousMark(u) || CombiningMark(u)) &&
          std::find(seen.begin(), seen.end(), u) == seen.end()) {
        seen.push_back(u);
      }
    }
    for (int i = from; i < to; ++i) {
      const XQTextVisual *a = l->chars[i], *b = l->chars[i + 1];
      if (!a || !b || xqTLIsControlChar(a) || xqTLIsControlChar(b)) continue;
      const uint32_t ua = xqTLCharCode(a), ub = xqTLCharCode(b);
      const bool a_mark = SpacingMarkSide(ua) != MarkSide::kNone || AmbiguousMark(ua) || CombiningMark(ua);
      const bool b_mark = SpacingMarkSide(ub) != MarkSide::kNone || AmbiguousMark(ub) || CombiningMark(ub);
      if (a_mark == b_mark) continue;
      const XQTextVisual* mark = a_mark ? a : b;
      const XQTextVisual* base = a_mark ? b : a;
      MarkPair p;
      if (!MarkOver(mark, base, &p.along, &p.rise)) continue;
      p.mark = a_mark ? ua : ub;
      p.base = a_mark ? ub : ua;
      p.baseFirst = !a_mark;
      out.push_back(p);
    }
    if (l == l1) break;
  }
  for (const uint32_t u : seen) {
    if (std::none_of(out.begin(), out.end(), [u](const MarkPair& p) { return p.mark == u; })) {
      MarkPair p;
      p.mark = u;
      p.apart = true;
      out.push_back(p);
    }
  }
  return out;
}

uint32_t Folded(uint32_t u) { return u < 128 ? uint32_t(std::tolower(int(u))) : u; }

// The glyph's ink from its baseline down and up, in the font's thousandths
// of an em; false where its outline cannot be read.
bool GlyphInk(const XQTextVisual* c, double* lo, double* hi) {
  PDF::YzvFont* font = c->font;
  if (!font || font->isEditControl || !c->string || c->string->length < 1 || c->glyphList) return false;
  const XQChar& ch = c->string->chars[0];
  const int32_t code = xqTextIsUnicode(c) ? xqFontCodeForUnicode(font, ch.ch) : int32_t(ch.code);
  return code >= 0 && font->GetGlyphInk(uint32_t(code), *lo, *hi) && *lo <= *hi;
}

// How much higher than `inner`, a mark set over a letter, the next mark
// over that letter goes: by as far as its ink stands above the font's
// small letters, as typesetters stack accents (a fifth of an em where the
// outlines cannot be read).
double StackStep(const XQTextVisual* inner, float size) {
  double lo = 0, hi = 0, xl = 0, xh = 0;
  PDF::YzvFont* font = inner->font;
  const int32_t x = font && !font->isEditControl ? xqFontCodeForUnicode(font, 'x') : -1;
  if (GlyphInk(inner, &lo, &hi) && x > 0 && font->GetGlyphInk(uint32_t(x), xl, xh) && xl <= xh && hi > xh) {
    const double step = (hi - xh) / 1000.0 * double(inner->size);
    if (std::isfinite(step) && step > 0) return step;
  }
  return 0.2 * double(size);
}

// The spacing accents a file sets for the combining mark, most usual first.
std::vector<uint32_t> SpacingFormsOf(uint32_t mark) {
  switch (mark) {
    case 0x0300: return {0x02CB, '`'};
    case 0x0301: return {0x00B4, 0x02CA};
    case 0x0302: return {0x02C6, '^'};
    case 0x0303: return {0x02DC, '~'};
    case 0x0304: return {0x00AF, 0x02C9};
    case 0x0306: return {0x02D8};
    case 0x0307: return {0x02D9};
    case 0x0308: return {0x00A8};
    case 0x030A: return {0x02DA};
    case 0x030B: return {0x02DD};
    case 0x030C: return {0x02C7};
    case 0x0327: return {0x00B8};
    case 0x0328: return {0x02DB};
    default: return {};
  }
}

// How far above its letter's start a mark set over it goes: as far as the
// letter's ink stands above the font's small letters (a capital's accent
// clears it), where both outlines can be read; none otherwise.
double InkRaise(const XQTextVisual* base) {
  PDF::YzvFont* font = base->font;
  double lo = 0, hi = 0;
  if (!GlyphInk(base, &lo, &hi)) return 0;
  for (const uint32_t small : {uint32_t('x'), uint32_t('z'), uint32_t('v'), uint32_t('u'), uint32_t('n'),
                               uint32_t('o'), uint32_t('a'), uint32_t('e')}) {
    const int32_t x = xqFontCodeForUnicode(font, small);
    double xl = 0, xh = 0;
    if (x <= 0 || !font->GetGlyphInk(uint32_t(x), xl, xh) || xl > xh) continue;
    // A small letter's overshoot past the others is no height to clear.
    if (!(hi - xh > 50)) return 0;
    const double raise = (hi - xh) / 1000.0 * double(base->size);
    return std::isfinite(raise) ? raise : 0;
  }
  return 0;
}

// Moves the line's characters from..to (not including to) by d.
void MoveChars(XQTextLine* line, int from, int to, XQPoint d) {
  for (int i = from; i < std::min(to, line->count); ++i) {
    if (line->chars[i]) xqTLMoveChar(line->chars[i], d);
  }
}

// Sets each mark of the new text (first, count glyphs of the line) over
// the letter of the new text beside it, as the old text's marks stood over
// theirs: a mark the page drew after its letter goes over the letter
// before it, one drawn first over the letter after it, where the old text
// shows which; a mark above over the letter after it, one below over the
// letter before it otherwise (a combining mark always over the one before).
// The mark takes no room of its own: what follows it closes up. A mark with
// no letter of the new text beside it stands as typed; the marks that
// could not be set over their letter are given back. Letters from `from`
// on are the new text's (a run's marks may stand over the letter the run
// before ended with); with `goes_on`, more new text follows in another
// step, and a mark the run ends with waits for it (*awaits set).
// `typed_combining`, where given, says by each new glyph whether it is a
// spacing accent set for a combining mark typed after its letter: it goes
// over that letter, over its other marks.
std::u16string SetNewMarks(XQTextLine* line, int from, int first, int count, const std::vector<MarkPair>& pairs,
                           bool goes_on = false, bool* awaits = nullptr,
                           const std::vector<bool>* typed_combining = nullptr) {
  std::u16string unplaced;
  const int end = std::min(first + count, line->count);
  // The letters marks were set over in this pass, with how high the next
  // mark over each goes (above, or below, its start).
  struct Stacked {
    const XQTextVisual* base;
    double above, below;
  };
  std::vector<Stacked> stacked;
  for (int k = first; k < end; ++k) {
    XQTextVisual* m = line->chars[k];
    if (!m || xqTLIsControlChar(m)) continue;
    const uint32_t u = xqTLCharCode(m);
    MarkSide side = SpacingMarkSide(u);
    const bool typed = typed_combining && size_t(k - first) < typed_combining->size() && (*typed_combining)[k - first];
    const bool combining = CombiningMark(u) || typed;
    const auto learned = [&](uint32_t base, bool base_first) {
      return std::any_of(pairs.begin(), pairs.end(), [&](const MarkPair& p) {
        return p.mark == u && !p.apart && p.baseFirst == base_first && (base == 0 || Folded(p.base) == Folded(base));
      });
    };
    if (typed) {
      if (side == MarkSide::kNone) side = MarkSide::kAbove;
    } else {
      if (std::any_of(pairs.begin(), pairs.end(), [u](const MarkPair& p) { return p.mark == u && p.apart; })) continue;
      if (AmbiguousMark(u)) {
        if (!learned(0, true) && !learned(0, false)) continue;
        side = MarkSide::kAbove;
      }
    }
    if (side == MarkSide::kNone && !combining) continue;
    if (goes_on && !combining && k + 1 == end) {
      if (awaits) *awaits = true;
      continue;
    }
    // A typed combining mark's letter stands before it, past its other marks.
    int at = k - 1;
    while (typed && at >= first && at > k - 5 && (*typed_combining)[size_t(at - first)]) --at;
    XQTextVisual* prev = at >= from && at < k && MarkBase(line->chars[at]) ? line->chars[at] : nullptr;
    XQTextVisual* next = !combining && k + 1 < end && MarkBase(line->chars[k + 1]) ? line->chars[k + 1] : nullptr;
    GlyphAxes g;
    const XQPoint ms0 = xqTLCharStart(m), me0 = xqTLCharEnd(m);
    // A combining mark its font draws with no advance stands as the font
    // draws it.
    if (!typed && combining && (!AxesOf(m, &g) || std::fabs(AlongOf(ms0, me0, g)) < 1e-3)) continue;
    if (!prev && !next) continue;
    bool after = false;  // the mark goes over the letter before it
    if (prev && next) {
      const bool by_prev = learned(xqTLCharCode(prev), true), by_next = learned(xqTLCharCode(next), false);
      after = by_prev != by_next ? by_prev : (side == MarkSide::kBelow || combining);
    } else {
      after = prev != nullptr;
    }
    XQTextVisual* base = after ? prev : next;
    if (!AxesOf(base, &g)) {
      unplaced += char16_t(u);
      continue;
    }
    const float size = xqTLCharShownSize(base);
    const double wm = AlongOf(ms0, me0, g);
    const double wb = AlongOf(xqTLCharStart(base), xqTLCharEnd(base), g);
    if (!(size > 0) || !(wb > 0) || !std::isfinite(wm) || wm < 0 || xqTLCharIsVertical(m)) {
      unplaced += char16_t(u);
      continue;
    }
    if (after) {
      // What follows the mark starts where the mark did.
      if (k + 1 < line->count && line->chars[k + 1]) {
        const double back = AlongOf(ms0, xqTLCharStart(line->chars[k + 1]), g);
        if (std::isfinite(back) && back > 0) {
          MoveChars(line, k + 1, line->count, XQPoint{float(-back * g.ux), float(-back * g.uy)});
        }
      }
    } else {
      // The letter, and what follows it, starts where the mark did.
      const double back = AlongOf(ms0, xqTLCharStart(base), g);
      if (std::isfinite(back) && back > 0) {
        MoveChars(line, k + 1, line->count, XQPoint{float(-back * g.ux), float(-back * g.uy)});
      }
    }
    // Over the letter as the old text set this mark over this letter, or
    // in its middle.
    double along = 0, rise = side == MarkSide::kAbove ? InkRaise(base) : 0;
    const uint32_t b = xqTLCharCode(base);
    for (const MarkPair& p : pairs) {
      if (p.mark == u && p.base == b && !p.apart) {
        along = double(p.along) * size;
        rise = double(p.rise) * size;
        break;
      }
    }
    // A second mark over one letter goes over the first, as far above it
    // (or below) as that one's ink reaches.
    auto stack = std::find_if(stacked.begin(), stacked.end(), [base](const Stacked& t) { return t.base == base; });
    if (stack != stacked.end()) {
      rise = side == MarkSide::kBelow ? std::min(rise, stack->below) : std::max(rise, stack->above);
    }
    const XQPoint bs = xqTLCharStart(base), ms = xqTLCharStart(m);
    const double to_along = AlongOf(ms, bs, g) + (wb - wm) / 2 + along;
    const double to_up = UpOf(ms, bs, g) + rise;
    if (!std::isfinite(to_along) || !std::isfinite(to_up)) continue;
    xqTLMoveChar(m, XQPoint{float(to_along * g.ux + to_up * g.vx), float(to_along * g.uy + to_up * g.vy)});
    xqPageMarkModified(line->page, &m->header);
    if (stack == stacked.end()) stack = stacked.insert(stacked.end(), Stacked{base, rise, rise});
    const double step = StackStep(m, size);
    if (side == MarkSide::kBelow) {
      stack->below = std::min(stack->below, rise - step);
    } else {
      stack->above = std::max(stack->above, rise + step);
    }
  }
  return unplaced;
}

// A copy of the old text's glyph of an accent, to go in at `at` of the new
// text.
struct MarkCopy {
  size_t at;
  const XQTextVisual* glyph;
};

// Whether the old text drew a mark as a glyph of its own over a letter.
bool DrawsMarks(XQTextLine* l0, int i0, XQTextLine* l1, int i1) {
  const std::vector<MarkPair> pairs = ReadMarkPairs(l0, i0, l1, i1);
  return std::any_of(pairs.begin(), pairs.end(), [](const MarkPair& p) { return !p.apart; });
}

// The new text with its marks as the font can set them, in *set: a
// combining mark it has no glyph for as the spacing accent it has, and,
// where the old text (l0, i0 to l1, i1) drew its marks as glyphs of their
// own, a letter it lacks as its letter and such accents. *typed gets, by each
// unit of *set, whether it is such an accent of the letter before it.
// False (nothing set, typed left empty) where no mark is set so.
bool MarksAsGlyphs(const std::u16string& text, PDF::YzvFont* font, XQTextLine* l0, int i0, XQTextLine* l1, int i1,
                   std::u16string* set, std::vector<bool>* typed, std::vector<MarkCopy>* copies) {
  typed->clear();
  copies->clear();
  if (!font || font->isEditControl || std::none_of(text.begin(), text.end(), [](char16_t u) { return u >= 0xC0; })) {
    return false;
  }
  // The font's accent for the mark: a spacing accent proper, or (`ascii`)
  // the ASCII grave, circumflex or tilde, drawn as text more than as
  // accents.
  const auto accent = [&](uint32_t mark, bool ascii) -> uint32_t {
    for (const uint32_t a : SpacingFormsOf(mark)) {
      if ((a < 128) == ascii && xqFontCodeForUnicode(font, a) >= 0) return a;
    }
    return 0;
  };
  // The old text's glyph of that accent, where it drew one (in a font of
  // its own, as math accents are).
  const auto old_accent = [&](uint32_t mark) -> const XQTextVisual* {
    const std::vector<uint32_t> forms = SpacingFormsOf(mark);
    int walked = 0;
    for (XQTextLine* l = l0; l && walked < 10000; l = l->next, ++walked) {
      const int to = l == l1 ? std::min(i1, l->count - 1) : l->count - 1;
      for (int i = l == l0 ? i0 : 0; i <= to; ++i) {
        const XQTextVisual* g = l->chars[i];
        if (g && !xqTLIsControlChar(g) && std::find(forms.begin(), forms.end(), xqTLCharCode(g)) != forms.end()) {
          return g;
        }
      }
      if (l == l1) break;
    }
    return nullptr;
  };
  std::u16string out;
  std::vector<bool> marks;
  bool changed = false;
  int drawn_known = -1;
  for (size_t k = 0; k < text.size(); ++k) {
    const char16_t c = text[k];
    // A combining mark typed after a letter (or its other marks).
    if (CombiningMark(c) && !out.empty() && (MarkBaseValue(out.back()) || (!marks.empty() && marks.back()))) {
      if (xqFontCodeForUnicode(font, c) < 0) {
        const uint32_t a = accent(c, false);
        const XQTextVisual* g = a ? nullptr : old_accent(c);
        const uint32_t b = a || g ? a : accent(c, true);
        if (g) {
          copies->push_back({out.size(), g});
          changed = true;
          continue;
        }
        if (b) {
          out += char16_t(b);
          marks.push_back(true);
          changed = true;
          continue;
        }
      }
    }
    // A letter the font lacks, where the old text drew its accents so.
    if (c >= 0xC0 && !CombiningMark(c) && !(c >= 0xD800 && c <= 0xDFFF) && xqFontCodeForUnicode(font, c) < 0) {
      UErrorCode status = U_ZERO_ERROR;
      const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
      char16_t d[6];
      const int32_t n = U_SUCCESS(status) && nfd ? unorm2_getDecomposition(nfd, c, d, 6, &status) : -1;
      bool all = U_SUCCESS(status) && n >= 2 && n <= 5 && !CombiningMark(d[0]) && xqFontCodeForUnicode(font, d[0]) >= 0;
      uint32_t accents[4] = {};
      for (int32_t j = 1; all && j < n; ++j) {
        const uint32_t a = CombiningMark(d[j]) ? accent(d[j], false) : 0;
        accents[j - 1] = a || !CombiningMark(d[j]) ? a : accent(d[j], true);
        all = accents[j - 1] != 0;
      }
      if (all && drawn_known < 0) drawn_known = DrawsMarks(l0, i0, l1, i1) ? 1 : 0;
      if (all && drawn_known == 1) {
        out += d[0];
        marks.push_back(false);
        for (int32_t j = 1; j < n; ++j) {
          out += char16_t(accents[j - 1]);
          marks.push_back(true);
        }
        changed = true;
        continue;
      }
    }
    out += c;
    marks.push_back(false);
  }
  if (!changed) return false;
  *typed = std::move(marks);
  *set = std::move(out);
  return true;
}

// Puts in the copies of the old text's accents MarksAsGlyphs gave for the
// new text just inserted at line->chars[first, first + *inserted), each
// after its letter, and notes them in *typed; false where one did not go
// in.
bool InsertMarkCopies(XQTextLine* line, int first, const std::vector<MarkCopy>& copies, int* inserted,
                      std::vector<bool>* typed) {
  for (size_t k = copies.size(); k-- > 0;) {
    const MarkCopy& m = copies[k];
    if (m.at > typed->size() || int(m.at) > *inserted) return false;
    if (xqTLInsertGlyph(line, first + int(m.at), const_cast<XQTextVisual*>(m.glyph))) return false;
    typed->insert(typed->begin() + std::ptrdiff_t(m.at), true);
    ++*inserted;
  }
  return true;
}

// The letter the marks ending the range at (line, index) are drawn over,
// the last of them at index; null where it ends otherwise.
const XQTextVisual* TrailingMarksLetter(const XQTextLine* line, int index) {
  if (index < 1 || index >= line->count) return nullptr;
  const auto mark = [](const XQTextVisual* g) {
    const uint32_t u = g && !xqTLIsControlChar(g) ? xqTLCharCode(g) : 0;
    return SpacingMarkSide(u) != MarkSide::kNone || AmbiguousMark(u) || CombiningMark(u);
  };
  const XQTextVisual* last = line->chars[index];
  if (!mark(last)) return nullptr;
  int k = index - 1;
  while (k > 0 && k > index - 4 && mark(line->chars[k])) --k;
  const XQTextVisual* base = line->chars[k];
  return MarkBase(base) && xqMarkDrawnOver(last, base) ? base : nullptr;
}

// Moves the line's glyphs from `first`, `count` of them, onto the baseline
// of `letter`.
void OnLetterBaseline(XQTextLine* line, int first, int count, const XQTextVisual* letter) {
  GlyphAxes g;
  if (first >= line->count || !line->chars[first] || !AxesOf(letter, &g)) return;
  const double up = UpOf(xqTLCharStart(letter), xqTLCharStart(line->chars[first]), g);
  if (!std::isfinite(up) || std::fabs(up) < 1e-3) return;
  MoveChars(line, first, first + count, XQPoint{float(-up * g.vx), float(-up * g.vy)});
  for (int k = first; k < std::min(first + count, line->count); ++k) {
    if (line->chars[k]) xqPageMarkModified(line->page, &line->chars[k]->header);
  }
}

}  // namespace

bool xqMarksOneLetter(const XQTextLine* line, int index) {
  if (!line || index < 0 || index + 1 >= line->count) return false;
  const XQTextVisual *c = line->chars[index], *n = line->chars[index + 1];
  if (xqMarkDrawnOver(n, c) || xqMarkDrawnOver(c, n)) return true;
  const auto mark = [](const XQTextVisual* g) {
    const uint32_t u = g && !xqTLIsControlChar(g) ? xqTLCharCode(g) : 0;
    return SpacingMarkSide(u) != MarkSide::kNone || AmbiguousMark(u) || CombiningMark(u);
  };
  // Two marks one over the other, as a letter's two marks stand (its
  // letter may be gone already, deleted before them).
  GlyphAxes g;
  if (!mark(c) || !mark(n) || !AxesOf(c, &g)) return false;
  const XQPoint cs = xqTLCharStart(c);
  const double c1 = AlongOf(cs, xqTLCharEnd(c), g), n0 = AlongOf(cs, xqTLCharStart(n), g),
               n1 = AlongOf(cs, xqTLCharEnd(n), g);
  const double overlap = std::min(c1, n1) - std::max(0.0, n0);
  return overlap > 0.5 * std::min(c1, n1 - n0);
}

bool xqMarkDrawnOver(const XQTextVisual* mark, const XQTextVisual* base, float* rise) {
  const uint32_t u = mark && !xqTLIsControlChar(mark) ? xqTLCharCode(mark) : 0;
  if (SpacingMarkSide(u) == MarkSide::kNone && !AmbiguousMark(u) && !CombiningMark(u)) return false;
  float along = 0, up = 0;
  if (!MarkOver(mark, base, &along, &up)) return false;
  if (rise) *rise = up;
  return true;
}

bool xqLeaderFitRead(XQTextLine* l, int i0, int i1, const std::u16string& text, XQLeaderFit* fit, bool against_own) {
  return ReadLeaderFit(l, i0, i1, text, fit, against_own, nullptr);
}

int xqLeaderFitApply(XQTextLine* l, const XQLeaderFit& fit) {
  const auto indexOf = [l](const XQTextVisual* c) {
    for (int i = 0; c && i < l->count; ++i) {
      if (l->chars[i] == c) return i;
    }
    return -1;
  };
  int status = 0;
  if (!fit.drop.empty()) {
    // The dots read stand together still: what the edit took lay before.
    const int first = indexOf(fit.drop.front());
    const int last = first < 0 ? -1 : first + int(fit.drop.size()) - 1;
    if (first < 0 || last >= l->count || l->chars[last] != fit.drop.back()) return 0;
    int deleted = 0;
    status = xqTLDeleteChars(l, first, last, &deleted);
  } else if (!fit.more.empty()) {
    const int after = indexOf(fit.after);
    if (after < 0) return 0;
    int inserted = 0;
    status = xqTLInsertString(l, after + 1, reinterpret_cast<const ichar*>(fit.more.data()), int(fit.more.size()),
                              nullptr, 0, nullptr, nullptr, &inserted);
    if (!status && fit.lastDot) {
      // Each new dot a pitch on from the one before.
      XQPoint at = xqTLCharStart(fit.lastDot);
      for (int i = after + 1; i <= after + inserted && i < l->count; ++i) {
        XQTextVisual* c = l->chars[i];
        if (!c || xqTLIsControlChar(c)) continue;
        at = XQPoint{at.x + fit.pitchX, at.y + fit.pitchY};
        const XQPoint now = xqTLCharStart(c);
        xqTLMoveChar(c, XQPoint{at.x - now.x, at.y - now.y});
      }
    }
  }
  if (status) return status;
  const int from_here = indexOf(fit.next);
  if (from_here < 0) return 0;
  const XQPoint now = xqTLCharStart(fit.next);
  const XQPoint back{fit.stoodX - now.x, fit.stoodY - now.y};
  for (int i = from_here; i < l->count; ++i) {
    if (l->chars[i]) xqTLMoveChar(l->chars[i], back);
  }
  return 0;
}

std::string xqReplaceQuoted(const std::u16string& text) {
  size_t n = std::min<size_t>(text.size(), 40);
  // A character beyond the basic plane is not cut in two.
  if (n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::string out = "\"";
  out += yzvUtf16ToUtf8(reinterpret_cast<const ichar*>(text.data()), n);
  out += n < text.size() ? "...\"" : "\"";
  return out;
}

namespace {
// How the note of a box whose text a fit set smaller begins.
constexpr const char* kSizeReducedNote = "Font size reduced to ";
}  // namespace

std::string xqReplaceSizeReducedMessage(double scale, int page_number, float left, float top) {
  char text[160];
  std::snprintf(text, sizeof text, "%s%.0f %% to fit on page %d in the text box at %.0f, %.0f", kSizeReducedNote,
                100 * scale, page_number, double(left), double(top));
  return text;
}

bool xqReplaceIsSizeReducedMessage(const std::string& text) { return text.rfind(kSizeReducedNote, 0) == 0; }

bool xqReplaceFitSetSmaller(XQGalley* g, double scale_was, double* scale) {
  const double box_scale = g->textScale > 0 ? g->textScale : 1.0;
  *scale = box_scale;
  bool smaller = box_scale < scale_was - 1e-4;
  // A fit that set only the changed paragraphs smaller leaves the box's
  // scale as it was.
  const float changed = g->changedParagraphsScale;
  g->changedParagraphsScale = 0;
  if (changed > 0 && changed < 1 - 1e-4) {
    smaller = true;
    *scale = std::min(*scale, box_scale * changed);
  }
  return smaller;
}

namespace {

// The row the match was set in, kept cell by cell once its new text
// stands (reflowed from `line`, any line of its box); what it could not
// keep is named in a warning. 0 or the code reported.
int KeepRowCells(xqReplaceInfo* info, XQTextLine* line, XQRowPending edited) {
  std::string lost;
  const XQRowEdit read = edited.row;
  // A cell grown past its column is set smaller, as far as a box's fit
  // would set its text, before its row wraps.
  const float least = info->fitting ? std::clamp(info->fitting->fontSizeMin, 0.5f, 1.0f) : 0.7f;
  float scaled = 1;
  bool as_set = false;
  if (const int status = xqRowEditKeep(line, std::move(edited.row), *info->rowColumns, edited.emptied, &lost,
                                       &info->rowColumns->placed, least, &scaled, &as_set)) {
    return status;
  }
  if (scaled < 1) {
    char note[48];
    std::snprintf(note, sizeof note, "%.0f %%", double(100 * scaled));
    info->warnings.emplace_back(50, "Page " + std::to_string(edited.page) + ": " + Quoted(edited.oldText) +
                                        " replaced by " + Quoted(edited.text) + " in a table row: font size reduced to " +
                                        note + " to fit its cell");
  }
  // Set cell by cell, but not every word stands where it stood: a cell's
  // own wide gaps (columns nearer than cells are) closed up, as typing
  // tells them.
  if (lost.empty() && !xqRowEditCellsStand(line, read)) {
    lost = " moved text of the row's other cells off the columns it stood in";
  } else if (lost.empty() && !xqRowEditOwnGapsStand(line, read)) {
    lost = " closed up the columns within its cell";
  }
  std::string head = "Page " + std::to_string(edited.page) + ": " + Quoted(edited.oldText) + " replaced by " +
                     Quoted(edited.text) + " in a table row";
  if (!lost.empty()) info->warnings.emplace_back(50, head + lost);
  // Told as the line stands now: the box's fitting may set it again.
  if (as_set && line && line->page) {
    const bool said = !lost.empty();
    info->rowColumns->told.push_back(XQRowTold{read, xqTLGalleyOfLine(line), line->page, std::move(head),
                                               said ? info->warnings.back().second : std::string(),
                                               said ? info->warnings.size() - 1 : SIZE_MAX});
  }
  return 0;
}

// What a match and its new text share at their ends, kept as it stands:
// the glyphs between (or, for new text that only adds, the glyph it goes
// beside) are what the alteration works on.
struct SharedEnds {
  XQTextSelection middle{};  // the glyphs written anew; for an insertion the one beside it
  bool insertOnly = false;   // nothing of the match goes: the new text goes in beside `middle`
  bool before = false;       // ... before it (nothing of the match stands ahead)
  // The whole match, which the reads of its spacing, gaps and marks take.
  XQTextLine *wl0 = nullptr, *wl1 = nullptr;
  int wi0 = 0, wi1 = 0;
  // The match's first and last glyphs where they stay, the last glyph kept
  // at its front and the first kept at its back (null where none is).
  XQTextVisual *front = nullptr, *back = nullptr, *frontLast = nullptr, *backFirst = nullptr;
  std::u16string text;      // the new text between
  size_t frontUnits = 0, backUnits = 0;  // the new text's units kept before and after it
  std::u16string oldWhole;  // the match and its new text, which messages name
  std::u16string newWhole;
  XQTextSelection* result = nullptr;  // the caller's, set to the whole new text
};

// The alteration could not keep the ends (a table row, a column of
// vertical writing): it is done whole, nothing changed yet.
constexpr int kWriteWhole = -1;

bool WordUnit(char16_t u) { return yzvIsAlnum(u) != 0; }

// A mark that belongs to the letter before it: the ends kept never part
// a letter from its marks.
bool MarkUnit(uint32_t u) {
  return CombiningMark(u) || SpacingMarkSide(u) != MarkSide::kNone || AmbiguousMark(u) || yzvIsClusterExtend(int32_t(u));
}

// One character's UTF-16 units at the end of `out`.
void AppendCodePoint(std::u16string& out, uint32_t v) {
  if (v > 0xFFFF && v <= 0x10FFFF) {
    out += char16_t(0xD800 + ((v - 0x10000) >> 10));
    out += char16_t(0xDC00 + ((v - 0x10000) & 0x3FF));
  } else {
    out += char16_t(v);
  }
}

struct RangeGlyph {
  XQTextVisual* c;
  XQTextLine* line;
  int index;
  bool hidden;  // kept out of sight: never kept, the new text shows
  // Its text as the match reads it (none for a soft hyphen), read once
  // asked for: most matches share nothing past a glyph or two.
  const std::u16string& units() const {
    if (!read) {
      read = true;
      std::vector<ichar> out;
      // A glyph its span gives another character than its own compares
      // as that character, which a kept end keeps.
      if (const uint32_t given = xqTLCharSpanGiven(c)) {
        AppendCodePoint(text, given);
      } else {
        if (!xqTextIsSoftHyphen(c)) xqTLAppendCharUnicode(out, c);
        text.assign(out.begin(), out.end());
      }
    }
    return text;
  }
  mutable bool read = false;
  mutable std::u16string text{};
};

// The place between the new text's units k - 1 and k, and between the
// match's glyphs g - 1 and g, is one where words part in both (the ends
// of either count).
bool PartsWords(const std::vector<RangeGlyph>& glyphs, size_t g, const std::u16string& text, size_t k) {
  const auto unit_before = [&](size_t at) -> int {
    for (size_t i = at; i-- > 0;) {
      if (!glyphs[i].units().empty()) return glyphs[i].units().back();
    }
    return -1;
  };
  const auto unit_after = [&](size_t at) -> int {
    for (size_t i = at; i < glyphs.size(); ++i) {
      if (!glyphs[i].units().empty()) return glyphs[i].units().front();
    }
    return -1;
  };
  const int a = unit_before(g), b = unit_after(g);
  if (a >= 0 && b >= 0 && WordUnit(char16_t(a)) && WordUnit(char16_t(b))) return false;
  return !(k > 0 && k < text.size() && WordUnit(text[k - 1]) && WordUnit(text[k]));
}

bool BlankUnit(int u) { return u == ' ' || u == '\t' || (u > 0 && yzvIsSpaceChar(u)); }

// The place is one a blank of a line's inside stands beside on the side
// kept, or one a blank stands beside on the side written anew in both (or
// the end of either there): cut there, the words beside keep their gaps.
// A word kept up to punctuation that came in after it ("digital" before
// ", printed") kept the gap of the blank it lost; a blank kept that ended
// its line kept the width its justified line had given it, which the line
// set again took for its word gap: such a blank is set anew.
bool CutBesideBlank(const std::vector<RangeGlyph>& glyphs, size_t g, const std::u16string& text, size_t k, bool front) {
  const auto glyph_before = [&](size_t at) -> const RangeGlyph* {
    for (size_t i = at; i-- > 0;) {
      if (!glyphs[i].units().empty()) return &glyphs[i];
    }
    return nullptr;
  };
  const auto glyph_after = [&](size_t at) -> const RangeGlyph* {
    for (size_t i = at; i < glyphs.size(); ++i) {
      if (!glyphs[i].units().empty()) return &glyphs[i];
    }
    return nullptr;
  };
  const auto ends_line = [](const RangeGlyph& r) {
    for (int i = r.index + 1; i < r.line->count; ++i) {
      if (!xqTLIsControlChar(r.line->chars[i])) return false;
    }
    return true;
  };
  const RangeGlyph* before = glyph_before(g);
  const RangeGlyph* after = glyph_after(g);
  const RangeGlyph* kept_glyph = front ? before : after;
  const int kept = kept_glyph ? (front ? kept_glyph->units().back() : kept_glyph->units().front()) : -1;
  if (BlankUnit(kept)) return !ends_line(*kept_glyph);
  const RangeGlyph* other_glyph = front ? after : before;
  const int other = other_glyph ? (front ? other_glyph->units().front() : other_glyph->units().back()) : -1;
  const int typed = front ? (k < text.size() ? text[k] : -1) : (k > 0 ? text[k - 1] : -1);
  return (other < 0 || BlankUnit(other)) && (typed < 0 || BlankUnit(typed));
}

// Reads what the range and the new text share at their ends: whole words
// (and the blanks and marks of punctuation beside them), glyph for glyph
// the new text as it will stand, and no letter parted from its marks;
// false where they share nothing.
bool ReadSharedEnds(XQTextLine* l0, int i0, XQTextLine* l1, int i1, const std::u16string& text, SharedEnds* out) {
  std::vector<RangeGlyph> glyphs;
  XQTextLine* l = l0;
  int i = i0;
  for (int guard = 0; guard < 100000; ++guard) {
    XQTextVisual* c = l->chars[i];
    if (!c) return false;
    glyphs.push_back({c, l, i, c->header.hidden && !xqTLIsControlChar(c)});
    if (l == l1 && i == i1) break;
    if (!xqTLNextPos(&l, &i)) return false;
  }
  if (glyphs.empty() || glyphs.back().c != l1->chars[i1]) return false;
  const auto mark_next = [&](size_t g) {
    for (size_t n = g; n < glyphs.size(); ++n) {
      if (!glyphs[n].units().empty()) return MarkUnit(glyphs[n].units().front());
    }
    return false;
  };
  // The front: the most glyphs read as the new text's start that end
  // where words part (a glyph of no text, a soft hyphen, is kept only
  // inside it).
  size_t fg = 0, fk = 0;
  for (size_t g = 0, k = 0; g < glyphs.size(); ++g) {
    const std::u16string& u = glyphs[g].units();
    if (glyphs[g].hidden) break;
    if (u.empty()) continue;
    if (text.compare(k, u.size(), u) != 0) break;
    k += u.size();
    if (PartsWords(glyphs, g + 1, text, k) && CutBesideBlank(glyphs, g + 1, text, k, true) &&
        !(k < text.size() && MarkUnit(text[k])) && !mark_next(g + 1)) {
      fg = g + 1;
      fk = k;
    }
  }
  // The back likewise, within what the front left of either.
  size_t bg = 0, bk = 0;
  for (size_t n = glyphs.size(), k = 0; n > fg; --n) {
    const std::u16string& u = glyphs[n - 1].units();
    if (glyphs[n - 1].hidden) break;
    if (u.empty()) continue;
    if (k + u.size() > text.size() - fk || text.compare(text.size() - k - u.size(), u.size(), u) != 0) break;
    k += u.size();
    const size_t first = n - 1;
    if (PartsWords(glyphs, first, text, text.size() - k) && CutBesideBlank(glyphs, first, text, text.size() - k, false) &&
        !MarkUnit(text[text.size() - k]) && !mark_next(first)) {
      bg = glyphs.size() - first;
      bk = k;
    }
  }
  if (fg == 0 && bg == 0) return false;
  const size_t mid_glyphs = glyphs.size() - fg - bg;
  if (text.size() - fk - bk == 0 && mid_glyphs == 0) return false;
  bool mid_prints = false;
  for (size_t g = fg; g < fg + mid_glyphs; ++g) mid_prints = mid_prints || !glyphs[g].units().empty();
  if (!mid_prints && text.size() == fk + bk) return false;
  out->wl0 = l0;
  out->wi0 = i0;
  out->wl1 = l1;
  out->wi1 = i1;
  out->front = fg > 0 ? glyphs.front().c : nullptr;
  out->frontLast = fg > 0 ? glyphs[fg - 1].c : nullptr;
  out->back = bg > 0 ? glyphs.back().c : nullptr;
  out->backFirst = bg > 0 ? glyphs[glyphs.size() - bg].c : nullptr;
  out->text = text.substr(fk, text.size() - fk - bk);
  out->frontUnits = fk;
  out->backUnits = bk;
  out->insertOnly = mid_glyphs == 0;
  if (out->insertOnly) {
    // Beside the glyph the front ends with, or with none before the one the back begins with.
    const RangeGlyph& beside = fg > 0 ? glyphs[fg - 1] : glyphs[glyphs.size() - bg];
    out->before = fg == 0;
    out->middle = XQTextSelection{beside.line, beside.c, beside.c, 1};
  } else {
    const RangeGlyph &a = glyphs[fg], &b = glyphs[fg + mid_glyphs - 1];
    out->middle = XQTextSelection{a.line, a.c, b.c, int32_t(mid_glyphs)};
  }
  return true;
}

// Two glyphs set alike but for their font: of one size, scale, matrix
// (but for where it stands) and fill.
bool AlikeButFont(const XQTextVisual* c, const XQTextVisual* model) {
  if (!c || !model || !c->font || c->fontSize != model->fontSize || c->hScale != model->hScale) return false;
  for (int k = 0; k < 4; ++k) {
    if (c->matrix[k] != model->matrix[k]) return false;
  }
  const XQColour *a = xqTextColourGet(&c->fill), *b = xqTextColourGet(&model->fill);
  return (a == nullptr) == (b == nullptr) && !(a && xqColourDiffers(a, b));
}

bool Letter(const XQTextVisual* c) { return c && xqTLIsPrintingChar(c) && !xqTLIsSpaceChar(c); }

// The font new text in place of the range takes: its first letter's, where
// that differs from the last's (the range's model) in its font alone and
// shows the new text, or the model's does not.
PDF::YzvFont* StartFont(XQTextLine* l0, int i0, XQTextLine* l1, int i1, const XQTextVisual* model,
                        const std::u16string& text) {
  if (!model || xqTLIsControlChar(model)) return nullptr;
  XQTextLine* l = l0;
  int i = i0;
  for (int guard = 0; guard < 100000; ++guard) {
    const XQTextVisual* c = l->chars[i];
    if (Letter(c)) {
      if (c->font == model->font || !AlikeButFont(c, model)) return nullptr;
      return xqFontShowsText(c->font, text) || !xqFontShowsText(model->font, text) ? c->font : nullptr;
    }
    if (l == l1 && i == i1) break;
    if (!xqTLNextPos(&l, &i)) break;
  }
  return nullptr;
}

// The font new text going in at the line's index takes where the one it
// would take (the letter's before it) cannot show it and the letter's
// after it, set alike, can: no fallback face then between two of the
// file's own. Null to take the one before.
PDF::YzvFont* InsertFont(XQTextLine* line, int index, const std::u16string& text) {
  const XQTextVisual* style = xqTLStyleCharAt(line, index, nullptr);
  if (!style || xqTLIsControlChar(style) || !style->font || xqFontShowsText(style->font, text)) return nullptr;
  for (int i = std::max(index, 0); i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (!Letter(c)) continue;
    return c->font != style->font && AlikeButFont(c, style) && xqFontShowsText(c->font, text) ? c->font : nullptr;
  }
  return nullptr;
}

// The font of the letter nearest before glyph `first` or after glyph
// `last` of the line, set alike to `model` but for its font, that shows
// the text: for new text whose own font cannot, between two of the file's
// own. Null where neither does.
PDF::YzvFont* NeighbourFontShowing(XQTextLine* line, int first, int last, const std::u16string& text,
                                   const XQTextVisual* model) {
  const XQTextVisual* before = nullptr;
  const XQTextVisual* after = nullptr;
  for (int i = first - 1; i >= 0 && !before; --i) {
    if (Letter(line->chars[i])) before = line->chars[i];
  }
  for (int i = last + 1; i < line->count && !after; ++i) {
    if (Letter(line->chars[i])) after = line->chars[i];
  }
  for (const XQTextVisual* c : {before, after}) {
    if (c && AlikeButFont(c, model) && xqFontShowsText(c->font, text)) return c->font;
  }
  return nullptr;
}

// Text gone in at the line's index where an underline or strike-through
// of the glyph before it ends, a letter of its paragraph following with
// none, takes none: the rule marked words of their own, as a link's
// underline does, and run on under the new text it would mark it as
// theirs. A rule under all the paragraph's text to its end (a heading's)
// goes on under it.
void EndDecorationsBefore(XQTextLine* line, int at, int count) {
  const XQTextVisual* style = xqTLStyleCharAt(line, at, nullptr);
  if (!style || !style->decoration) return;
  const XQTextVisual* after = nullptr;
  int walked = 0;
  for (XQTextLine* l = line; l && !after && walked < 64; l = l->next, ++walked) {
    for (int i = l == line ? at + count : 0; i < l->count && !after; ++i) {
      if (Letter(l->chars[i])) after = l->chars[i];
    }
    if (xqTLEndsPara(l) || xqTLGalleyOfLine(l->next) != xqTLGalleyOfLine(line)) break;
  }
  if (!after) return;
  for (int kind = 0; kind < 2; ++kind) {
    if (!xqTLCharDecorationOn(style, kind) || xqTLCharDecorationOn(after, kind)) continue;
    for (int k = at; k < at + count && k < line->count; ++k) {
      if (line->chars[k] && xqTLCharDecorationOn(line->chars[k], kind)) xqTLCharSetDecoration(line->page, line->chars[k], kind, 0);
    }
  }
}

int AlterRange(XQTextSelection* selection, xqReplaceInfo* info, SharedEnds* ends);

thread_local bool t_defer_reflows = false;
// The first line of the paragraph whose reflow waits for its last match,
// and how many of its matches wait.
thread_local XQTextLine* t_pending_reflow = nullptr;
thread_local int t_pending_edits = 0;
// The leader entry of that paragraph, read before its first match: its
// figure is set at its edge once the paragraph is set.
thread_local std::optional<LeaderEntry> t_pending_entry;

// Whether the last line of `line`'s paragraph, a paragraph of two lines or
// more, sets its word gaps without a space glyph (by position alone): such
// a paragraph is read as justified from its last line's gaps, which tell
// its natural gap only while no edit has changed them, so its other lines'
// edits are set before a match on that line.
bool LastLineSpacedByPosition(XQTextLine* line) {
  XQTextLine* last = xqTLParaLastLine(line);
  if (!last || last == xqTLParaFirstLine(line) || last->count <= 0) return false;
  for (int i = 0; i < last->count; ++i) {
    const XQTextVisual* c = last->chars[i];
    if (c && !xqTLIsControlChar(c) && xqTLCharCode(c) == 32) return false;
  }
  return true;
}

}  // namespace

void xqReplaceDeferReflows(bool on) { t_defer_reflows = on; }

int xqReplaceFlushReflow() {
  XQTextLine* l = t_pending_reflow;
  const int edits = t_pending_edits;
  t_pending_reflow = nullptr;
  t_pending_edits = 0;
  std::optional<LeaderEntry> entry = std::move(t_pending_entry);
  t_pending_entry.reset();
  if (!l) return 0;
  int status = 0;
  if (edits < 2) {
    status = xqTLReflow(l);
  } else {
    const XQTLKeepOwnBreaksScope own_breaks;
    status = xqTLReflow(l);
  }
  if (!status && entry) PlaceLeaderFigure(l, *entry, nullptr);
  return status;
}

namespace {

// What an entry took before the change: the advances of its characters
// from its label's first ink on its leader's line to its figure's end
// summed, the figure's last character, and the advance of a dot.
struct EntrySpan {
  float advances = 0, dot = 0;
  float set = 0;  // the same characters' width as set, line by line
  const XQTextVisual* figureLast = nullptr;
};

struct RestyledEntries {
  std::vector<LeaderEntry> entries;
  std::vector<std::u16string> labels;
  std::vector<EntrySpan> spans;
  std::vector<const XQTextLine*> lines;  // each entry's line as read
};

float AdvanceOf(const XQTextVisual* c) {
  if (!c || xqTLIsControlChar(c)) return 0;
  const XQPoint s = xqTLCharStart(c), t = xqTLCharEnd(c);
  const float w = std::hypot(t.x - s.x, t.y - s.y);
  return std::isfinite(w) ? w : 0;
}

// The advances of the characters from `i` on `l` through `last`, on
// whatever lines they now stand; false where `last` is not reached.
bool AdvancesThrough(XQTextLine* l, int i, const XQTextVisual* last, float* sum) {
  constexpr int kMostChars = 100000;
  *sum = 0;
  for (int n = 0; n < kMostChars; ++n) {
    const XQTextVisual* c = l->chars[i];
    *sum += AdvanceOf(c);
    if (c == last) return std::isfinite(*sum);
    if (!xqTLNextPos(&l, &i) || !l) return false;
  }
  return false;
}

// The width the characters from `i` on `l` through `last` are set across,
// along (ux, uy): each line's stretch of them, a word space for each break
// between. It holds what their advances do not (letter and word spacing).
bool SetWidthThrough(XQTextLine* l, int i, const XQTextVisual* last, float ux, float uy, float* width) {
  constexpr int kMostChars = 100000;
  *width = 0;
  const XQTextLine* line = l;
  float lo = 0, hi = 0;
  bool any = false;
  for (int n = 0; n < kMostChars; ++n) {
    const XQTextVisual* c = l->chars[i];
    if (l != line) {
      if (any) *width += hi - lo + (c ? xqTLSpaceWidth(c) : 0);
      line = l;
      any = false;
    }
    if (c && !xqTLIsControlChar(c)) {
      const XQPoint a = xqTLCharStart(c), b = xqTLCharEnd(c);
      const float p = a.x * ux + a.y * uy, q = b.x * ux + b.y * uy;
      lo = any ? std::min({lo, p, q}) : std::min(p, q);
      hi = any ? std::max({hi, p, q}) : std::max(p, q);
      any = true;
    }
    if (c == last) {
      if (any) *width += hi - lo;
      return std::isfinite(*width);
    }
    if (!xqTLNextPos(&l, &i) || !l) return false;
  }
  return false;
}

// The entry's label as it reads: its paragraph's text before the leader.
std::u16string LabelOf(XQTextLine* last, const LeaderEntry& e) {
  constexpr int kMostLines = 10000;
  std::u16string out;
  int walked = 0;
  for (XQTextLine* l = xqTLParaFirstLine(last); l && walked < kMostLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (c == e.firstDot) return out;
      if (!c || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) {
        if (!out.empty() && out.back() != u' ') out += u' ';
      } else if (const uint32_t u = xqTLCharCode(c); u && u < 0x10000) {
        out += char16_t(u);
      }
    }
    if (l == last) break;
    if (!out.empty() && out.back() != u' ') out += u' ';
  }
  return out;
}

// The dots' pitch as the leader now stands from its first dot (at `first`
// on `on`): a change of size draws them at another.
void MeasurePitchAgain(const XQTextLine* on, int first, LeaderEntry* e) {
  int last = first, dots = 1;
  const auto dotAt = [&](int i) { return i < on->count && LeaderCharOf(on->chars[i]) == e->ch; };
  while (true) {
    if (dotAt(last + 1)) {
      ++last;
    } else if (!e->closed && last + 2 < on->count && on->chars[last + 1] && xqTLIsSpaceChar(on->chars[last + 1]) &&
               dotAt(last + 2)) {
      last += 2;
    } else {
      break;
    }
    ++dots;
  }
  if (dots < 2 || !on->chars[first] || !on->chars[last]) return;
  const XQPoint a = xqTLCharStart(on->chars[first]), b = xqTLCharEnd(on->chars[last]);
  const float run = std::hypot(b.x - a.x, b.y - a.y);
  if (run > 0.01f && std::isfinite(run)) e->pitch = run / float(dots);
}

// An entry set wider than it was gives up the dots its growth takes, as
// far as that keeps three, from the end of its leader, and its paragraph
// is to be set again (a leader kept whole ran onto a line of its own, or
// broke across lines where it alone was wider than the line): its first
// line, null where no dot went.
// `*from` is moved on to the entry's paragraph, where the next is looked
// for from.
XQTextLine* GiveWayToGrowth(XQTextLine** from, const LeaderEntry& e, const EntrySpan& span) {
  constexpr int kLeastDots = 3;
  if (!span.figureLast || !(span.dot > 0.01f) || !e.head) return nullptr;
  XQTextLine *head_on = nullptr, *on = nullptr;
  int head = 0, first = 0;
  if (!xqTLFindObject(*from, e.head, &head_on, &head) || !xqTLFindObject(head_on, e.firstDot, &on, &first)) {
    return nullptr;
  }
  if (XQTextLine* top = xqTLParaFirstLine(head_on)) *from = top;
  // Grown by its advances, or by the spacing it is set with.
  float now = 0, set_now = 0;
  if (!AdvancesThrough(head_on, head, span.figureLast, &now)) return nullptr;
  float grows = now - span.advances;
  if (span.set > 0 && SetWidthThrough(head_on, head, span.figureLast, e.ux, e.uy, &set_now)) {
    grows = std::max(grows, set_now - span.set);
  }
  const float pitch = e.pitch * AdvanceOf(e.firstDot) / span.dot;
  if (!(grows > 0.05f) || !(pitch > 0.01f) || !std::isfinite(pitch)) return nullptr;
  // The leader's dots as they now stand, from its first on, on whatever
  // lines: the last go, line by line from the last.
  std::vector<std::pair<XQTextLine*, int>> dots;
  XQTextLine* l = on;
  int i = first;
  for (int n = 0; n < 100000; ++n) {
    const XQTextVisual* c = l->chars[i];
    if (LeaderCharOf(c) == e.ch) {
      dots.emplace_back(l, i);
    } else if (c && !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c)) {
      break;
    }
    if (!xqTLNextPos(&l, &i) || !l) break;
  }
  int take = std::min(int(std::ceil(grows / pitch - 0.01f)), int(dots.size()) - kLeastDots);
  if (!e.closed) {
    // Dots a blank apart go each with the blank before it, line by line
    // from the last; a line's first dot goes with what follows it.
    bool gone = false;
    while (take > 0 && !dots.empty()) {
      XQTextLine* const at = dots.back().first;
      size_t first_on = dots.size() - 1;
      while (first_on > 0 && dots[first_on - 1].first == at) --first_on;
      const size_t on_line = dots.size() - first_on;
      const size_t n = std::min(on_line, size_t(take));
      const int from_index = n < on_line ? dots[dots.size() - n - 1].second + 1 : dots[first_on].second;
      int deleted = 0;
      if (xqTLDeleteChars(at, from_index, dots.back().second, &deleted) || deleted <= 0) {
        yzvErrorClear();
        break;
      }
      gone = true;
      take -= int(n);
      dots.resize(dots.size() - n);
    }
    return gone ? xqTLParaFirstLine(head_on) : nullptr;
  }
  bool taken = false;
  while (take > 0 && !dots.empty()) {
    // The dots standing together at the run's end on one line go at once.
    XQTextLine* const at = dots.back().first;
    const int to = dots.back().second;
    int from_dot = to;
    while (take > 0 && !dots.empty() && dots.back().first == at && dots.back().second == from_dot) {
      dots.pop_back();
      --take;
      --from_dot;
    }
    int deleted = 0;
    if (xqTLDeleteChars(at, from_dot + 1, to, &deleted) || deleted <= 0) {
      yzvErrorClear();
      break;
    }
    taken = true;
  }
  return taken ? xqTLParaFirstLine(head_on) : nullptr;
}

// Once the line is set again, an entry whose dots stand a blank apart:
// its figure is set at its end, and its leader given or giving up dots,
// each with a blank before it, at the pitch they stand, so that they run
// up to the figure by the gap they stood from it (three kept). False where
// its leader and figure are not on one line.
bool PlaceSpacedLeader(XQTextLine* from, const LeaderEntry& e) {
  constexpr int kLeastDots = 3;
  XQTextLine* on = nullptr;
  int first = 0;
  if (e.closed || !xqTLFindObject(from, e.firstDot, &on, &first) || !on) return false;
  const auto blankAt = [on](int i) {
    const XQTextVisual* c = on->chars[i];
    return c && (xqTLIsSpaceChar(c) || xqTLCharCode(c) == kXQCharSyntheticSpace);
  };
  std::vector<int> dots{first};
  for (int i = first + 1; i + 1 < on->count && blankAt(i) && LeaderCharOf(on->chars[i + 1]) == e.ch; i += 2) {
    dots.push_back(i + 1);
  }
  int figure = dots.back() + 1;
  while (figure < on->count && (!on->chars[figure] || xqTLIsControlChar(on->chars[figure]) ||
                                xqTLIsSpaceChar(on->chars[figure]))) {
    ++figure;
  }
  int end = on->count - 1;
  while (end > figure && (!on->chars[end] || xqTLIsControlChar(on->chars[end]) || xqTLIsSpaceChar(on->chars[end]))) {
    --end;
  }
  if (dots.size() < 2 || figure >= on->count || end < figure) return false;
  const auto along = [&e](XQPoint p) { return p.x * e.ux + p.y * e.uy; };
  const float pitch =
      (along(xqTLCharStart(on->chars[dots.back()])) - along(xqTLCharStart(on->chars[first]))) / float(dots.size() - 1);
  const float short_by = along(e.end) - along(xqTLCharEnd(on->chars[end]));
  if (!(pitch > 0.01f) || !std::isfinite(short_by)) return false;
  const float slack =
      along(xqTLCharStart(on->chars[figure])) + short_by - along(xqTLCharEnd(on->chars[dots.back()])) - e.gap;
  if (!std::isfinite(slack)) return false;
  const int last = dots.back();
  if (slack >= pitch - 0.02f) {
    const int more = std::min(int(std::floor(slack / pitch + 0.02f)), 100000);
    std::u16string pairs;
    const char16_t blank = char16_t(xqTLCharCode(on->chars[last - 1]));
    for (int k = 0; k < more; ++k) pairs += std::u16string{blank, char16_t(e.ch)};
    int inserted = 0;
    if (xqTLInsertString(on, last + 1, reinterpret_cast<const ichar*>(pairs.data()), int(pairs.size()), nullptr, 0,
                         nullptr, nullptr, &inserted)) {
      yzvErrorClear();
      return false;
    }
    // Each new dot a pitch on from the one before, its blank between.
    const XQPoint from_dot = xqTLCharStart(on->chars[last]);
    for (int k = 0; k < inserted && last + 1 + k < on->count; ++k) {
      XQTextVisual* c = on->chars[last + 1 + k];
      if (!c || xqTLIsControlChar(c)) continue;
      const XQPoint before = xqTLCharEnd(on->chars[last + k]);
      const float to = k % 2 ? along(from_dot) + float(k / 2 + 1) * pitch : along(before);
      const float by = to - along(xqTLCharStart(c));
      xqTLMoveChar(c, XQPoint{by * e.ux, by * e.uy});
    }
  } else if (slack < -0.25f * pitch) {
    const int take = std::min(int(std::ceil(-slack / pitch - 0.25f)), int(dots.size()) - kLeastDots);
    int deleted = 0;
    if (take > 0 && xqTLDeleteChars(on, dots[dots.size() - size_t(take) - 1] + 1, last, &deleted)) {
      yzvErrorClear();
      return false;
    }
  }
  // The figure, wherever the dots put it, at its end.
  int fig_now = -1;
  for (int i = 0; i < on->count && fig_now < 0; ++i) {
    if (on->chars[i] == e.figure) fig_now = i;
  }
  if (fig_now < 0) return false;
  int end_now = on->count - 1;
  while (end_now > fig_now && (!on->chars[end_now] || xqTLIsControlChar(on->chars[end_now]) ||
                               xqTLIsSpaceChar(on->chars[end_now]))) {
    --end_now;
  }
  const float by = along(e.end) - along(xqTLCharEnd(on->chars[end_now]));
  if (std::isfinite(by) && std::fabs(by) > 0.01f) {
    for (int i = fig_now; i < on->count; ++i) {
      if (on->chars[i]) xqTLMoveChar(on->chars[i], XQPoint{by * e.ux, by * e.uy});
    }
  }
  xqTLComputeBBox(on);
  return true;
}

// An entry whose label alone fills its line, broken between its leader
// and its figure: the figure, alone on the line below, is set at its end
// and given dots up to it from where that line starts, as an entry that
// wraps keeps its leader and figure on its last line. True when it was.
bool FigureAloneBelow(XQTextLine* from, const LeaderEntry& e) {
  constexpr int kLeastDots = 3;
  XQTextLine *on = nullptr, *fl = nullptr;
  int first = 0, fi = 0;
  if (!e.figure || !e.closed || !(e.pitch > 0.01f) || !xqTLFindObject(from, e.firstDot, &on, &first) ||
      !xqTLFindObject(on, e.figure, &fl, &fi) || fl == on || on->next != fl || xqTLParaLastLine(fl) != fl ||
      xqTLParaFirstLine(fl) != xqTLParaFirstLine(on)) {
    return false;
  }
  for (int i = 0; i < fi; ++i) {
    const XQTextVisual* c = fl->chars[i];
    if (c && !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c)) return false;
  }
  int end = fl->count - 1;
  while (end > fi && (!fl->chars[end] || xqTLIsControlChar(fl->chars[end]) || xqTLIsSpaceChar(fl->chars[end]))) {
    --end;
  }
  const XQPoint line_start = xqTLCharStart(fl->chars[fi]), fig_end = xqTLCharEnd(fl->chars[end]);
  const float by = (e.end.x - fig_end.x) * e.ux + (e.end.y - fig_end.y) * e.uy;
  if (!std::isfinite(by) || !(by - e.gap < 100000 * e.pitch)) return false;
  const int dots = int(std::floor((by - e.gap) / e.pitch + 0.02f));
  if (dots < kLeastDots) return false;
  const std::u16string more(size_t(dots), char16_t(e.ch));
  int inserted = 0;
  if (xqTLInsertString(fl, fi, reinterpret_cast<const ichar*>(more.data()), int(more.size()), nullptr, 0, nullptr,
                       nullptr, &inserted)) {
    yzvErrorClear();
    return false;
  }
  // Each dot a pitch on from the line's start.
  for (int k = 0; k < inserted && fi + k < fl->count; ++k) {
    XQTextVisual* c = fl->chars[fi + k];
    if (!c || xqTLIsControlChar(c)) continue;
    const XQPoint want{line_start.x + float(k) * e.pitch * e.ux, line_start.y + float(k) * e.pitch * e.uy};
    const XQPoint now = xqTLCharStart(c);
    xqTLMoveChar(c, XQPoint{want.x - now.x, want.y - now.y});
  }
  // The figure after them at its end, wherever the dots going in put it.
  const XQPoint ends = xqTLCharEnd(fl->chars[std::min(end + inserted, fl->count - 1)]);
  const float along = (e.end.x - ends.x) * e.ux + (e.end.y - ends.y) * e.uy;
  const XQPoint move{along * e.ux, along * e.uy};
  for (int i = fi + inserted; i < fl->count; ++i) {
    if (fl->chars[i]) xqTLMoveChar(fl->chars[i], move);
  }
  xqTLComputeBBox(fl);
  return true;
}

}  // namespace

XQLeaderRestyle::XQLeaderRestyle(XQTextSelection* selection) {
  constexpr int kMostParagraphs = 100000;
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!selection || !xqSelectionCharEnds(selection, &l0, &i0, &l1, &i1) || !l0 || !l1) {
    yzvErrorClear();
    return;
  }
  auto read = std::make_unique<RestyledEntries>();
  XQTextLine* const end = xqTLParaLastLine(l1);
  int walked = 0;
  // Paragraph by paragraph, each read at its last line.
  for (XQTextLine* p = xqTLParaFirstLine(l0); p && walked < kMostParagraphs; ++walked) {
    XQTextLine* const l = xqTLParaLastLine(p);
    if (!l) break;
    p = l->next;
    LeaderEntry e;
    if (l->count > 0 && !xqTLLineIsVertical(l) && ReadLeaderEntry(l, l->count, -1, &e)) {
      e.paraLines = ParaLineCount(l);
      e.multiLine = e.paraLines > 1;
      e.restyled = true;
      EntrySpan span;
      int head = 0;
      while (head < e.runFirst && l->chars[head] != e.head) ++head;
      if (head < e.runFirst && AdvancesThrough(l, head, l->chars[e.figureEnd], &span.advances)) {
        span.figureLast = l->chars[e.figureEnd];
        span.dot = AdvanceOf(e.firstDot);
        if (!SetWidthThrough(l, head, span.figureLast, e.ux, e.uy, &span.set)) span.set = 0;
      }
      read->labels.push_back(LabelOf(l, e));
      read->entries.push_back(e);
      read->spans.push_back(span);
      read->lines.push_back(span.figureLast ? l : nullptr);
    }
    if (l == end) break;
  }
  if (!read->entries.empty()) m_read = read.release();
}

XQLeaderRestyle::~XQLeaderRestyle() { delete static_cast<RestyledEntries*>(m_read); }

bool XQLeaderRestyle::Holds(const XQTextLine* line) const {
  const auto* read = static_cast<const RestyledEntries*>(m_read);
  return read && line && std::find(read->lines.begin(), read->lines.end(), line) != read->lines.end();
}

std::vector<XQLeaderRestyle::Told> XQLeaderRestyle::Refit(XQTextLine* from) {
  XQTextLine* const start = from;
  std::vector<Told> told;
  std::vector<bool> wrapped;
  auto* read = static_cast<RestyledEntries*>(m_read);
  // First every entry grown gives way, and the paragraphs are set again
  // at once: each entry's own setting would set again those before it,
  // whose figures were set at their ends by hand.
  XQTextLine* first_grown = nullptr;
  for (size_t k = 0; read && from && k < read->entries.size(); ++k) {
    if (XQTextLine* top = GiveWayToGrowth(&from, read->entries[k], read->spans[k])) {
      top->reflowLast = 1;
      if (!first_grown) first_grown = top;
    }
  }
  if (first_grown && xqTLReflow(first_grown)) yzvErrorClear();
  from = start;
  for (size_t k = 0; read && from && k < read->entries.size(); ++k) {
    LeaderEntry& e = read->entries[k];
    XQTextLine* on = nullptr;
    int first = 0;
    if (!xqTLFindObject(from, e.firstDot, &on, &first) || !on) continue;
    MeasurePitchAgain(on, first, &e);
    // The paragraph's first line stands through its entry's refit, which
    // sets its lines from there on: the next entry is looked for from it.
    XQTextLine* const top = xqTLParaFirstLine(on);
    wrapped.resize(k + 1);
    if (e.closed) {
      wrapped[k] = PlaceLeaderFigure(on, e, nullptr) || FigureAloneBelow(top ? top : from, e);
    } else {
      PlaceSpacedLeader(top ? top : from, e);
    }
    if (top) from = top;
  }
  // Each figure where it ended, or told: wrapped, or left off its end.
  from = start;
  for (size_t k = 0; read && from && k < read->entries.size(); ++k) {
    const LeaderEntry& e = read->entries[k];
    const bool wrap = k < wrapped.size() && wrapped[k];
    XQTextLine* on = nullptr;
    int at = 0;
    if (!read->spans[k].figureLast || !xqTLFindObject(from, read->spans[k].figureLast, &on, &at)) {
      continue;
    }
    from = on;
    const XQPoint end = xqTLCharEnd(on->chars[at]);
    const float off = (end.x - e.end.x) * e.ux + (end.y - e.end.y) * e.uy;
    if (wrap || !(std::fabs(off) <= 0.5f)) {
      told.push_back(Told{read->labels[k], e.figureText, wrap, std::isfinite(off) ? off : 0});
    }
  }
  yzvErrorClear();
  return told;
}

int xqReplaceAlterRange(XQTextSelection* selection, xqReplaceInfo* info) {
  if (!selection || !info) return 0;
  info->keptFront = info->keptBack = 0;
  info->middleFont = nullptr;
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (t_pending_reflow) {
    if (!xqSelectionCharEnds(selection, &l0, &i0, &l1, &i1)) {
      YZV_REPORT(19, "Cannot reach start/end of selection");
      return 19;
    }
    if (!t_defer_reflows || xqTLParaFirstLine(t_pending_reflow) != xqTLParaFirstLine(l0) ||
        xqTLParaFirstLine(l1) != xqTLParaFirstLine(l0) ||
        (xqTLParaLastLine(l1) == l1 && !l1->edited && LastLineSpacedByPosition(l1))) {
      if (const int st = xqReplaceFlushReflow()) return st;
    }
    l0 = l1 = nullptr;
    i0 = i1 = 0;
  }
  // New text set in place over a scan's word, or going in by several
  // steps, is written whole. Most matches share nothing with their new
  // text: neither end glyph's first character is the new text's, and
  // nothing more is read.
  const std::u16string& to = info->replacement;
  const auto ends_in = [&to](const XQTextVisual* c, bool back) {
    if (!c || to.empty()) return false;
    size_t units = 1;
    const size_t at = back && to.size() > 1 && to.back() >= 0xDC00 && to.back() <= 0xDFFF ? to.size() - 2
                      : back                                                                ? to.size() - 1
                                                                                            : 0;
    return xqTLCharCode(c) == xqTextCharAt(to, at, &units);
  };
  if (info->keepSharedEnds && !info->inPlace && !info->replacementGoesOn && info->hasReplacement && !to.empty() &&
      (ends_in(selection->first, false) || ends_in(selection->last, true)) &&
      xqSelectionCharEnds(selection, &l0, &i0, &l1, &i1)) {
    SharedEnds ends;
    if (ReadSharedEnds(l0, i0, l1, i1, info->replacement, &ends)) {
      ichar* was = xqTLSelectGetText(selection);
      ends.oldWhole = was ? std::u16string(was) : std::u16string();
      std::free(was);
      ends.newWhole = info->replacement;
      ends.result = selection;
      const std::u16string whole = info->replacement;
      info->replacement = ends.text;
      const int status = AlterRange(&ends.middle, info, &ends);
      info->replacement = whole;
      if (status != kWriteWhole) {
        info->keptFront = ends.frontUnits;
        info->keptBack = ends.backUnits;
        // The glyphs the match kept are the new text's as much as those it
        // typed: a search going on must not find them again (a new text
        // that begins with the old one was found and grown again and
        // again where the line reads right to left).
        XQTextLine *k0 = nullptr, *k1 = nullptr;
        int j0 = 0, j1 = 0;
        if (status == 0 && info->typedGlyphs && xqSelectionCharEnds(selection, &k0, &j0, &k1, &j1)) {
          constexpr int kMostKept = 1 << 16;
          for (int walked = 0; k0 && walked < kMostKept; ++walked) {
            if (j0 >= 0 && j0 < k0->count) info->typedGlyphs->insert(k0->chars[j0]);
            if (k0 == k1 && j0 == j1) break;
            if (!xqTLNextPos(&k0, &j0)) break;
          }
        }
        return status;
      }
      info->middleFont = nullptr;
    }
  }
  return AlterRange(selection, info, nullptr);
}

namespace {

int AlterRange(XQTextSelection* selection, xqReplaceInfo* info, SharedEnds* ends) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqSelectionCharEnds(selection, &l0, &i0, &l1, &i1)) {
    YZV_REPORT(19, "Cannot reach start/end of selection");
    return 19;
  }
  // The whole match, whose spacing, gaps and marks the new text takes.
  XQTextLine *rl0 = l0, *rl1 = l1;
  int ri0 = i0, ri1 = i1;
  const bool insert_only = ends && ends->insertOnly;
  if (ends) {
    rl0 = ends->wl0;
    ri0 = ends->wi0;
    rl1 = ends->wl1;
    ri1 = ends->wi1;
    // A column of vertical writing and a table row's cells are set whole.
    const XQTextVisual* last = rl1->chars[ri1];
    const auto column_at = [&](int i) { return i >= 0 && i < rl0->count && xqTextIsColumn(rl0->chars[i]); };
    if (!last || xqTLLineIsVertical(rl0) || xqTLLineIsVertical(rl1) || xqTextIsColumn(last) ||
        xqTLCharIsVertical(last) || column_at(ri0) || column_at(ri0 - 1) || column_at(ri1 + 1)) {
      return kWriteWhole;
    }
    if (info->rowColumns && info->reflowMode != 0 && rl0 == rl1) {
      if (!xqRowEditRead(rl0, ri0, ri1, info->rowColumns, false, true).cells.empty() ||
          !xqParaRowsRead(rl0, info->rowColumns).lines.empty()) {
        return kWriteWhole;
      }
    }
    // Text going in ahead of the words kept takes their look, as the whole
    // match written anew took its own: an insertion takes the style of the
    // letter before it, outside the match (a bold head's), which may give
    // it no more than its font. Another size, colour, matrix, rise, render
    // mode, letter or word spacing there (the line before's, in a justified
    // paragraph) is written whole.
    if (insert_only && ends->before && !info->format.font) {
      const XQTextVisual* style = xqTLStyleCharAt(l1, i1, nullptr);
      const XQTextVisual* kept = l1->chars[i1];
      if (style && style != kept &&
          (!AlikeButFont(style, kept) || style->rise != kept->rise || (style->render & 0x07) != (kept->render & 0x07) ||
           style->charSpacing != kept->charSpacing || style->wordSpacing != kept->wordSpacing)) {
        return kWriteWhole;
      }
    }
  }
  // Where the new text goes in: after the range, or beside the glyph it
  // goes in next to.
  const int at = insert_only && ends->before ? i1 : i1 + 1;
  // The whole replacement is one edit: the chain is captured once, not
  // once for each new character (which made long values quadratic), and a
  // failure part-way puts the range back as it was.
  XQUndoEdit edit(xqPageGetDoc(l0->page), "Replace");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(l0) || !edit.CaptureChain(l1)) return 4;
  const XQTextVisual* model = l1->chars[i1];
  // Marks typed as combining ones the font has no glyph for (and letters
  // it lacks, where the old text drew its accents as glyphs of their own)
  // go in as the accents it has, each set over its letter below.
  std::u16string as_glyphs;
  std::vector<bool> typed_marks;
  std::vector<MarkCopy> mark_copies;
  // A range ending in marks drawn over its last letter (as a mark set after
  // its letter and raised is): the new text takes that letter's font and
  // baseline, not the mark's.
  const XQTextVisual* last_letter = l0 == l1 && model && xqTextIsColumn(model) ? nullptr : TrailingMarksLetter(l1, i1);
  // Between ends kept, the new text takes the font its place starts in.
  PDF::YzvFont* start_font = nullptr;
  if (ends && !info->format.font && !last_letter) {
    if (insert_only && ends->before) {
      const XQTextVisual* style = xqTLStyleCharAt(l1, at, nullptr);
      start_font = style && model && style->font != model->font ? model->font : nullptr;
    } else {
      start_font = insert_only ? InsertFont(l1, at, info->replacement)
                               : StartFont(l0, i0, l1, i1, model, info->replacement);
    }
    // Blanks alone between the ends: the letters beside them give the font.
    const XQTextVisual* styled = model && !xqTLIsControlChar(model) && model->font ? model : xqTLStyleCharAt(l1, at, nullptr);
    const auto letters = [&] {
      for (int i = i0; i <= i1 && i < l1->count; ++i) {
        if (Letter(l1->chars[i])) return true;
      }
      return false;
    };
    if (!insert_only && !start_font && l0 == l1 && styled && !xqTLIsControlChar(styled) && styled->font &&
        !letters() && !xqFontShowsText(styled->font, info->replacement)) {
      start_font = NeighbourFontShowing(l1, i0, i1, info->replacement, styled);
    }
  }
  PDF::YzvFont* text_font = info->format.font ? info->format.font
                            : start_font                           ? start_font
                            : last_letter                          ? last_letter->font
                            : model && !xqTLIsControlChar(model)   ? model->font
                                                                   : nullptr;
  if (ends) {
    const XQTextVisual* style = info->format.font || start_font || last_letter ? nullptr : xqTLStyleCharAt(l1, at, nullptr);
    info->middleFont = style && !xqTLIsControlChar(style) ? style->font : text_font;
  }
  const bool marks_as_glyphs =
      MarksAsGlyphs(info->replacement, text_font, rl0, ri0, rl1, ri1, &as_glyphs, &typed_marks, &mark_copies);
  const std::u16string& text = marks_as_glyphs ? as_glyphs : info->replacement;
  const RangeSpacing old_spacing = model ? RangeLetterSpacing(rl0, ri0, rl1, ri1, model) : RangeSpacing();
  // Letters of two sizes (small capitals) spread apart by positioning
  // alone, which the reading above leaves: the new text takes the sizes
  // and the gap.
  const std::optional<SmallCapitals> small_caps =
      !insert_only && model ? ReadSmallCapitals(rl0, ri0, rl1, ri1) : std::nullopt;
  const float spread_gap = small_caps && old_spacing.letters.empty() && !old_spacing.even &&
                                   !old_spacing.positioned && !old_spacing.ownThroughout
                               ? xqTLSpreadLettersGap(rl0)
                               : 0.0f;
  // Whether the glyph after the new text stands by spacing from the one
  // before it: a glyph kept after it, or the one after the match.
  const bool next_by_spacing = old_spacing.ownThroughout && (ends ? at > 0 && NextStandsBySpacing(l1, at - 1)
                                                                  : NextStandsBySpacing(l1, i1));
  // A range down a column of vertical writing ends in a glyph of the
  // column's font or in one of a font across set upright in it (a
  // fallback's, read back from a saved page), a glyph of the column's own
  // font then starting it or standing next to it.
  const auto column_glyph = [&](int i) { return i >= 0 && i < l0->count && xqTextIsColumn(l0->chars[i]); };
  const bool column = l0 == l1 && model && l0->chars[i0] &&
                      (xqTextIsColumn(model) || (!xqTLIsControlChar(model) && !xqTLCharIsVertical(model) &&
                                                 (column_glyph(i0) || column_glyph(i0 - 1) || column_glyph(i1 + 1))));
  // Text going in ahead of the words kept reads the line's gaps by the
  // whole match, on one line: the glyph it goes in beside may open its
  // line, with no space of the line next to it, and the new space before
  // the kept words stood at its glyph's advance among the spread gaps.
  const bool ahead = insert_only && ends->before && rl0 == rl1;
  const WordGaps gaps =
      column ? WordGaps()
             : ReadWordGaps(ahead ? rl0 : l0, ahead ? ri0 : i0, ahead ? rl1 : l1, ahead ? ri1 : i1, model, old_spacing,
                            text.find(u' ') != std::u16string::npos);
  // A column's new glyphs go down it from where the old ones began, which
  // the reflow, setting lines across, leaves to this: the top of the first
  // one's cell (an upright glyph's baseline starts below it). Set from an
  // upright glyph's baseline, the whole column rose by most of an em.
  XQPoint column_pen = column ? xqTLCharStart(l0->chars[i0]) : XQPoint{};
  if (column && !xqTextIsColumn(l0->chars[i0]) && !xqTLColumnPenAt(l0, i0, &column_pen)) {
    column_pen = xqTLCharStart(l0->chars[i0]);
  }
  ApartDrop apart;
  LeaderEntry entry;
  bool has_entry = false;
  std::optional<XQLeaderFit> figure_fit;
  // Set again, the line's lines are broken anew; set in place, none is.
  const bool flows = info->reflowMode != 0 && !info->inPlace;
  if (flows && l0 == l1 && !column) {
    // Text going in beside a glyph kept reads as taking that glyph's place with it.
    std::u16string fitted = text;
    if (insert_only) {
      std::vector<ichar> units;
      xqTLAppendCharUnicode(units, model);
      const std::u16string own(units.begin(), units.end());
      fitted = ends->before ? text + own : own + text;
    }
    if (info->leaderFitted != l0) {
      bool applied = false;
      if (const int status =
              FitLeaderAfterMatch(l0, i0, i1, fitted, &apart, &entry, &has_entry, &applied, &figure_fit)) {
        return status;
      }
      // A leader set apart is read again on a second try: its dots are put
      // back after the reflow by what that reading holds.
      if (applied && !apart.first) {
        info->leaderFitted = l0;
        info->leaderEndKnown = has_entry;
        info->leaderEndX = entry.end.x;
        info->leaderEndY = entry.end.y;
        info->leaderGap = entry.gap;
      }
    } else if (info->leaderEndKnown) {
      // Tried again in another font: the dots stand fitted, the figure's
      // end as read before the first try.
      has_entry = ReadLeaderEntry(l0, i0, i1, &entry);
      entry.end = XQPoint{info->leaderEndX, info->leaderEndY};
      entry.gap = info->leaderGap;
    }
    // An edit above the last line of a paragraph that line ends as an
    // entry (a contents title that wraps): its leader and figure are kept
    // on the paragraph's last line, the figure at its edge.
    XQTextLine* const para_last = xqTLParaLastLine(l0);
    if (!has_entry && para_last && para_last != l0 && para_last->count > 0 &&
        xqTLParaFirstLine(para_last) == xqTLParaFirstLine(l0)) {
      has_entry = ReadLeaderEntry(para_last, para_last->count, -1, &entry);
    }
    if (has_entry) {
      entry.paraLines = ParaLineCount(l0);
      entry.multiLine = entry.paraLines > 1;
    }
  }
  // A match across lines of a paragraph whose last line ends as an entry:
  // the entry's leader and figure are kept there too.
  if (flows && !column && l0 != l1 && !has_entry && xqTLParaFirstLine(l0) == xqTLParaFirstLine(l1)) {
    XQTextLine* const para_last = xqTLParaLastLine(l1);
    if (para_last && para_last->count > 0 &&
        ReadLeaderEntry(para_last, para_last->count, para_last == l1 ? i1 : -1, &entry)) {
      has_entry = true;
      entry.paraLines = ParaLineCount(l0);
      entry.multiLine = true;
    }
    }
  // A match in a table row read as one line changes its own cell alone.
  XQRowEdit row;
  if (info->rowColumns) info->rowColumns->placed = XQRowPlaces{};
  if (info->rowColumns && flows && l0 == l1 && !column && !ends) {
    row = xqRowEditRead(l0, i0, i1, info->rowColumns, false, true);
  }
  // A match in a running line of a paragraph that holds table rows leaves
  // the rows lines of their own, each cell at its column.
  XQParaRows para_rows;
  if (info->rowColumns && flows && l0 == l1 && !column && row.cells.empty() && !ends) {
    para_rows = xqParaRowsRead(l0, info->rowColumns);
  }
  // A row of a paragraph of rows stays a line of its own, edited or beside
  // the running line edited.
  const XQTLRowLinesScope row_lines(row.keepsLines || row.cells.empty() ? l0 : nullptr,
                                    row.cells.empty() ? &para_rows.lines : nullptr);
  std::u16string old_text;
  if (!row.cells.empty() || !para_rows.lines.empty()) {
    for (int i = i0; i <= i1; ++i) {
      if (!xqTLIsControlChar(l0->chars[i])) old_text += char16_t(xqTLCharCode(l0->chars[i]));
    }
  }
  // The marks the old text set over its letters, which the new text's
  // marks follow: read only for new text that holds one.
  const bool new_marks = HoldsMark(text) || !mark_copies.empty();
  const std::vector<MarkPair> mark_pairs = new_marks ? ReadMarkPairs(rl0, ri0, rl1, ri1) : std::vector<MarkPair>();
  // The new text first, after the range in the style of its last
  // character; a character the font lacks takes back what went in. The
  // line's box is left to the range's deletion below, which measures it
  // again, nothing between reading it.
  int inserted = 0, units = 0;
  // Raised and lowered glyphs of the old text, which the new glyphs that
  // stand for them take, and those that stand for plain ones do not.
  const std::vector<OldScript> old_scripts =
      info->scriptsOfOld && !column && !marks_as_glyphs && mark_copies.empty() && !(info->format.size > 0) &&
              !last_letter
          ? ReadOldScripts(l0, i0, l1, i1)
          : std::vector<OldScript>();
  // Whether the match's last glyph ended its line's drawn text, standing
  // off nothing after it.
  bool match_ended_line = true;
  for (int i = i1 + 1; i < l1->count && match_ended_line; ++i) match_ended_line = !Drawn(l1->chars[i]);
  // Set in place on its line (no reflow), a line set flush right or
  // centred keeps its end or middle: where its right edge stood before.
  const bool keeps_line_edge = info->reflowMode == 0 && !info->inPlace && l0 == l1 && !column && l1->count > 0;
  const float right_was = keeps_line_edge ? l1->bbox.right : 0;
  if (const int status = xqTLInsertString(l1, at, text.data(), int(text.size()),
                                          (last_letter || start_font) && !info->format.font ? text_font
                                                                                            : info->format.font,
                                          info->format.size, info->format.fillNone ? nullptr : info->format.fill,
                                          info->format.strokeNone ? nullptr : info->format.stroke, &inserted,
                                          &units, false)) {
    // The edit's end takes back what went in.
    const int code = status == 19 ? 50 : status;
    if (size_t(units) < text.size()) info->missingChar = text[size_t(units)];
    if (code == 50) {
      YZV_REPORT(50, "Some of the characters are unavailable in the target font");
    } else {
      YZV_REPORT(code, "Replacement text could not be written");
    }
    return code;
  }
  if (inserted && last_letter) OnLetterBaseline(l1, at, inserted, last_letter);
  if (!mark_copies.empty() && !InsertMarkCopies(l1, at, mark_copies, &inserted, &typed_marks)) {
    YZV_REPORT(50, "Some of the characters are unavailable in the target font");
    return 50;
  }
  if (inserted && !old_scripts.empty()) SetNewScripts(l1, at, inserted, old_scripts);
  XQTextVisual* first_new = inserted ? l1->chars[at] : nullptr;
  XQTextVisual* last_new = inserted ? l1->chars[at + inserted - 1] : nullptr;
  XQTextVisual* after_new = column && at + inserted < l1->count ? l1->chars[at + inserted] : nullptr;
  if (info->typedGlyphs) {
    for (int k = at; k < at + inserted && k < l1->count; ++k) info->typedGlyphs->insert(l1->chars[k]);
  }
  // New glyphs set as far apart as the paragraph's own positioned spacing
  // says, or taking the old letters' gaps as their spacing, keep it:
  // nothing of it is lost to say.
  bool spacing_kept = false;
  // Set by a reflow now or, for a box set after the page's last match, then.
  const bool sets_again = info->reflowMode != 0 || info->setLater;
  if (inserted && sets_again && !column) {
    spacing_kept = PlaceNewGlyphsBySpacing(l1, at, inserted, old_spacing, next_by_spacing) &&
                   old_spacing.positioned;
  }
  if (inserted && sets_again && KeepLetterSpacing(l1, at, inserted, old_spacing, model)) {
    spacing_kept = true;
  }
  // Text added after an evenly spread match that ended its line: the
  // match's last glyph, which stood off nothing, stands the spread gap off
  // the new text, or the added words begin closed up against it.
  if (inserted && sets_again && insert_only && !ends->before && old_spacing.even &&
      !old_spacing.evenAfter && match_ended_line && at == i1 + 1 && !column) {
    XQTextVisual* kept = l1->chars[i1];
    if (Drawn(kept) && kept->size == model->size && kept->hScale == model->hScale) {
      SetLetterSpacing(l1, kept, *old_spacing.even);
    }
  }
  if (inserted && sets_again && !column && small_caps) {
    if (spread_gap > 0 && !spacing_kept) {
      // Every new letter stands the gap from the next glyph, the last where
      // a letter follows it; the new spaces take the line's word gap
      // (OpenNewSpaces).
      const XQTextVisual* next = at + inserted < l1->count ? l1->chars[at + inserted] : nullptr;
      const bool last_too = Drawn(next) && !xqTLIsSpaceChar(next);
      for (int k = at; k < at + inserted && k < l1->count; ++k) {
        XQTextVisual* c = l1->chars[k];
        if (!c || xqTLIsControlChar(c) || xqTLIsSpaceChar(c) || (k + 1 == at + inserted && !last_too)) continue;
        SetLetterSpacing(l1, c, c->charSpacing * SpacingScale(c) + spread_gap, true);
      }
      spacing_kept = true;
    }
    SetSmallCapitals(l1, at, inserted, *small_caps);
  }
  if (inserted) OpenNewSpaces(l1, at, inserted, gaps, insert_only && ends->before);
  // A match on one line: a paragraph's text set anew is set by its reflow.
  if (inserted && info->spacesTakeLineGap && !gaps.spaces && !spacing_kept && !column && rl0 == rl1) {
    xqTLNewSpacesTakeLineGap(l1, at, inserted);
  }
  if (inserted && insert_only) EndDecorationsBefore(l1, at, inserted);
  info->markAwaits = false;
  info->marksApart.clear();
  for (const MarkPair& p : mark_pairs) {
    if (p.apart && p.mark < 0x10000) info->marksApart += char16_t(p.mark);
  }
  const std::u16string unplaced =
      new_marks && inserted && !column
          ? SetNewMarks(l1, at, at, inserted, mark_pairs, info->replacementGoesOn, &info->markAwaits,
                        marks_as_glyphs && size_t(inserted) == typed_marks.size() ? &typed_marks : nullptr)
          : std::u16string();
  // Hidden characters of the range go with it, and the new text in their
  // place is drawn: what was kept out of sight there shows again, and the
  // result says so rather than OK.
  const std::u16string hidden = insert_only ? std::u16string() : HiddenText(selection);
  // A justified paragraph's own letter spacing its new text does not keep
  // is said, with the old text that names the paragraph.
  std::u16string unspaced;
  const bool spacing_dropped = old_spacing.dropped && inserted && sets_again && !spacing_kept;
  if (spacing_dropped && ends) {
    unspaced = ends->oldWhole;
  } else if (spacing_dropped) {
    if (ichar* t = xqTLSelectGetText(selection)) {
      unspaced = t;
      std::free(t);
    }
  }
  const int page_number = xqPageGetIndex(l0->page) + 1;
  // The characters after the range: where an empty replacement leaves the text.
  XQTextLine* anchor_line = l1;
  const int l1_count = l1->count;
  int status = insert_only ? 0 : xqTLSelectDelete(selection);
  if (status) return status;
  // A deletion that took nothing from the line of the new text left its
  // box unmeasured.
  const bool pulled = inserted && !insert_only && PullBackNewText(anchor_line, i0, first_new, gaps);
  if (inserted && (l1->count == l1_count || pulled)) xqTLComputeBBox(l1);
  XQTextLine* line = anchor_line;
  if (first_new) {
    XQTextSelection* now = xqTLCreateSelection(anchor_line, &first_new->header, &last_new->header);
    if (now) {
      selection->line = now->line;
      selection->first = now->first;
      selection->last = now->last;
      selection->count = now->count;
      line = now->line;
      xqTLSelectFree(now);
    }
  } else {
    selection->first = selection->last = nullptr;
    selection->count = 0;
  }
  if (column) {
    // From the first new glyph, or with none from what followed the range;
    // with neither, the rest of the line is still to be saved.
    XQTextVisual* from = first_new ? first_new : after_new;
    int from_at = from ? -1 : line->count;
    for (int i = 0; from && i < line->count; ++i) {
      if (line->chars[i] == from) from_at = i;
      if (from_at >= 0) break;
    }
    if (from_at >= 0 && from_at + inserted <= line->count) {
      xqTLSetColumnFrom(line, from_at, from_at + inserted, column_pen);
    }
  }
  if (keeps_line_edge && line == anchor_line && line->count > 0) {
    // The command's alignment, or the line's paragraph's as read.
    const int code = info->align ? info->align : xqTLParaGetAlign(line);
    xqTLComputeBBox(line);
    const float grown = line->bbox.right - right_was;
    const float dx = code == 'C' ? -grown / 2 : code == 'R' || code == 'f' ? -grown : 0.0f;
    if (std::isfinite(dx) && std::fabs(dx) > 0.001f) {
      if ((status = xqTLShiftLine(line, dx, 0))) return status;
      line->changed = line->moved = 1;
    }
  }
  if (ends) {
    // The match's place now holds the ends kept and the new text between:
    // the search goes on after it all, and the caller's steps take it all.
    XQTextVisual* first = ends->front ? ends->front : first_new ? first_new : ends->backFirst;
    XQTextVisual* last = ends->back ? ends->back : last_new ? last_new : ends->frontLast;
    XQTextSelection* whole = first && last ? xqTLCreateSelection(anchor_line, &first->header, &last->header) : nullptr;
    yzvErrorClear();
    XQTextSelection* result = ends->result;
    if (whole) {
      *result = *whole;
      xqTLSelectFree(whole);
    } else {
      *result = *selection;
    }
    selection = result;
  }
  info->changed = 1;
  if (first_new && xqTLIsInvisibleGlyph(first_new)) ++info->invisible;
  xqReplaceInfoLogRange(info, selection);
  // A line alone takes its measure from its frame until it wraps, and from
  // where it ends once it has: set once after all its matches, a line
  // alone grown past its column ran on to its frame's edge, where set match
  // by match it kept to the end of the line it was. It is set at each.
  if (figure_fit && line && (status = xqLeaderFitApply(line, *figure_fit))) return status;
  // Line by line with an alignment named other than its paragraph's: the
  // line is set again alone in it, the other lines of its paragraph as they
  // stand. In its paragraph's own, the paragraph is set as ever, about the
  // axis or to the end its lines share.
  const bool line_as_told = flows && line && info->reflowMode == 1 && info->align && l0 == l1 && !column &&
                            row.cells.empty() && para_rows.lines.empty() && !apart.first && !has_entry &&
                            line->count > 0 && !xqTLLineIsVertical(line) && xqTLParaGetAlign(line) != info->align;
  if (line_as_told) {
    yzvErrorClear();
    xqTLReflowRange(line, line, char(info->align));
    if ((status = yzvErrorGet())) return status;
    xqTLUpdateOverset(line);
  }
  const bool defer = !line_as_told && t_defer_reflows && flows && line && row.cells.empty() &&
                     para_rows.lines.empty() && !apart.first && !column && l0 == l1 &&
                     xqTLParaFirstLine(line) != xqTLParaLastLine(line);
  if (defer) {
    bool waits = false;
    int walked = 0;
    XQTextLine* const last = xqTLParaLastLine(line);
    for (XQTextLine* l = xqTLParaFirstLine(line); l && !waits && walked < 100000; l = l->next, ++walked) {
      waits = l->reflowLast != 0;
      if (l == last) break;
    }
    if (!waits) line->reflowLast = 1;
    if (!t_pending_reflow) t_pending_reflow = line;
    if (has_entry && !t_pending_entry && xqTLParaFirstLine(t_pending_reflow) == xqTLParaFirstLine(line)) {
      t_pending_entry = entry;
    }
    ++t_pending_edits;
  } else if (flows && line && !line_as_told &&
             !(info->holdReflow && info->replacementGoesOn && !has_entry && !apart.first && row.cells.empty() &&
               para_rows.lines.empty())) {
    status = xqTLReflow(line);
    if (status) return status;
    if ((status = PutBackApartDots(line, apart))) return status;
    if (has_entry && !apart.first && row.cells.empty() && para_rows.lines.empty() &&
        PlaceLeaderFigure(line, entry, first_new)) {
      info->warnings.emplace_back(50, "Page " + std::to_string(page_number) + ": " +
                                          Quoted(ends ? ends->newWhole : text) +
                                          " is too long for its line with the leader: the entry wraps, its leader and " +
                                          Quoted(entry.figureText) + " set on the line below");
    }
  }
  if (!row.cells.empty() && line) {
    XQRowPending edited{std::move(row), old_text, text, !inserted, page_number};
    if (info->rowColumns->deferKeep) {
      info->rowColumns->pending = std::make_shared<XQRowPending>(std::move(edited));
    } else if ((status = KeepRowCells(info, line, std::move(edited)))) {
      return status;
    }
  }
  if (!para_rows.lines.empty() && line && !xqParaRowsKept(line, para_rows)) {
    info->warnings.emplace_back(50, "Page " + std::to_string(page_number) + ": " + Quoted(old_text) + " replaced by " +
                                        Quoted(text) +
                                        " beside the table rows of its paragraph moved their cells: the rows are set "
                                        "as running text, their cells' columns lost");
  }
  if (spacing_dropped) {
    char spaced[32];
    std::snprintf(spaced, sizeof spaced, "%.2f", double(*old_spacing.dropped));
    info->warnings.emplace_back(50, "Page " + std::to_string(page_number) + ": " + Quoted(unspaced) + " replaced by " +
                                        Quoted(ends ? ends->newWhole : text) +
                                        " in a justified paragraph: its letter spacing of " + spaced +
                                        " pt is not kept, as its lines are justified anew");
  }
  if (!unplaced.empty()) WarnUnplacedMarks(info, page_number, unplaced, ends ? ends->newWhole : text);
  // Named once the replacement stands: a failure above puts the range back.
  if (!hidden.empty() && inserted) {
    info->warnings.emplace_back(kXQShownAgainCode, "Page " + std::to_string(page_number) + ": hidden text " +
                                       Quoted(hidden) + " was replaced by " + Quoted(text) + ", which is drawn");
  }
  edit.Commit();
  return yzvErrorClear();
}

}  // namespace

int xqReplaceKeepPendingRow(xqReplaceInfo* info, XQTextLine* line) {
  if (!info || !info->rowColumns || !info->rowColumns->pending) return 0;
  const std::shared_ptr<XQRowPending> pending = std::move(info->rowColumns->pending);
  info->rowColumns->pending.reset();
  if (!line) return 0;
  // Joined to the replace's own step: one undo takes both back.
  XQUndoEdit edit(xqPageGetDoc(line->page), "Replace", true);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  XQRowPending edited = std::move(*pending);
  // Set cell by cell as in the edit itself: the paragraph's other rows stay
  // lines of their own.
  const XQTLRowLinesScope row_lines(edited.row.keepsLines ? line : nullptr);
  if (const int status = KeepRowCells(info, line, std::move(edited))) return status;
  edit.Commit();
  return 0;
}

XQEvenSpacing xqReplaceReadEvenSpacing(XQTextSelection* range) {
  XQEvenSpacing out;
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!range || !xqSelectionCharEnds(range, &l0, &i0, &l1, &i1)) return out;
  const XQTextVisual* model = l1->chars[i1];
  if (!model) return out;
  const RangeSpacing read = RangeLetterSpacing(l0, i0, l1, i1, model);
  if (!read.even) return out;
  out.set = true;
  out.spacing = *read.even;
  out.after = read.evenAfter;
  out.own = model->charSpacing * SpacingScale(model);
  out.size = model->size;
  out.hScale = model->hScale;
  return out;
}

void xqReplaceSpaceRun(XQTextLine* line, int first, int count, const XQEvenSpacing& spacing, bool last_run) {
  if (!spacing.set || !line || first < 0 || count <= 0 || first + count > line->count) return;
  // The run before's last glyph stood as the last of the new text.
  if (first > 0 && line->chars[first - 1] && !xqTLIsControlChar(line->chars[first - 1])) {
    SetLetterSpacing(line, line->chars[first - 1], spacing.spacing);
  }
  for (int k = first; k < first + count; ++k) {
    XQTextVisual* c = line->chars[k];
    if (!c || xqTLIsControlChar(c)) continue;
    // Each glyph took the spacing of the one before it, which its place
    // does not hold: set, and held as none, whatever it took.
    const bool end = last_run && k + 1 == first + count && !spacing.after;
    SetLetterSpacing(line, c, end ? spacing.own : spacing.spacing, true);
  }
}

void xqReplaceSetRunMarks(XQTextLine* line, int first, int count, xqReplaceInfo* info, const std::u16string& run) {
  if (!line || !info || first < 0 || count <= 0 || first + count > line->count) return;
  const bool waiting = info->markAwaits && first > 0;
  info->markAwaits = false;
  if (!waiting && !HoldsMark(run)) return;
  // The run's marks may stand over the letter the run before ended with;
  // the old text is gone, and with it the places of its marks.
  const int mark_from = waiting ? first - 1 : first;
  std::vector<MarkPair> apart;
  for (const char16_t u : info->marksApart) {
    MarkPair p;
    p.mark = u;
    p.apart = true;
    apart.push_back(p);
  }
  const std::u16string unplaced = SetNewMarks(line, std::max(0, first - 1), mark_from, first + count - mark_from,
                                              apart, info->replacementGoesOn, &info->markAwaits);
  if (!unplaced.empty()) WarnUnplacedMarks(info, xqPageGetIndex(line->page) + 1, unplaced, run);
}

int xqReplaceApplyFitting(XQTextLine* line, const xqFitting& f) {
  XQGalley* g = xqTLGalleyOfLine(line);
  if (!g) return 0;
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  if (!dict) return yzvErrorGet();
  xqDictPutNumber(dict, "DoShrink", f.shrink);
  xqDictPutNumber(dict, "ShrinkFonts", f.shrinkFontSize);
  xqDictPutNumber(dict, "ShrinkLeading", f.shrinkLeading);
  xqDictPutNumber(dict, "DoStretch", f.stretch);
  xqDictPutNumber(dict, "StretchFonts", f.stretchFontSize);
  xqDictPutNumber(dict, "StretchLeading", f.stretchLeading);
  xqDictPutNumber(dict, "OnlyFitIfOverSet", f.onlyFitIfOverset);
  xqDictPutNumber(dict, "Alignment", f.vAlign);
  xqDictPutNumber(dict, "DoLeading", f.fitLeading);
  xqDictPutNumber(dict, "DoFontSize", f.fitFontSize);
  xqDictPutNumber(dict, "DoWordSpace", f.fitWordSpace);
  xqDictPutNumber(dict, "DoCharSpace", f.fitCharSpace);
  xqDictPutNumber(dict, "DoParaSpace", f.fitParaSpace);
  xqDictPutNumber(dict, "MinParaSpace", f.paraSpaceMin);
  xqDictPutNumber(dict, "MaxParaSpace", f.paraSpaceMax);
  xqDictPutNumber(dict, "MinFontSize", f.fontSizeMin);
  xqDictPutNumber(dict, "MaxFontSize", f.fontSizeMax);
  xqDictPutNumber(dict, "MinLeading", f.leadingMin);
  xqDictPutNumber(dict, "MaxLeading", f.leadingMax);
  xqDictPutNumber(dict, "MinWordSpace", f.wordSpaceMin);
  xqDictPutNumber(dict, "MaxWordSpace", f.wordSpaceMax);
  xqDictPutNumber(dict, "MinCharSpace", f.charSpaceMin);
  xqDictPutNumber(dict, "MaxCharSpace", f.charSpaceMax);
  return xqTLAutoFitGalley(g->firstLine);
}

}  // namespace kyv::Qestra
