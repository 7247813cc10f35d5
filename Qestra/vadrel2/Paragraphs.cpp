#include <algorithm>
#include <atomic>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "Qestra/global/CharClass.h"
#include "Qestra/vadrel2/ElementQueries.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageRender.h"
#include "Qestra/vadrel2/TextFrame.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqpathstats.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

bool IsSpaceUnit(char16_t c) { return c == 0x20 || c == 0xA0 || c == kInferredSpace || c == '\t'; }
bool IsGap(char16_t c) { return IsSpaceUnit(c) || c == kFragmentSeparator; }

// The paragraph in progress: the chain from the head run's next run.
WordRun* Chain(YZVPage* p) { return p->head.next; }

// More of the text's letters run right to left than left to right; with
// `or_none`, also text of no letters either way (a lone stop or blank).
bool textRunsRightToLeft(const std::u16string& text, bool or_none = false) {
  int rtl = 0, ltr = 0;
  for (char16_t u : text) {
    if (u < 0x80) {  // most text: no table lookup
      if ((u | 0x20u) - 'a' < 26u) ++ltr;
    } else if (xqIsStrongRightToLeft(u)) {
      ++rtl;
    } else if (yzvIsAlpha(u)) {
      ++ltr;
    }
  }
  return rtl > ltr || (or_none && rtl == 0 && ltr == 0);
}

}  // namespace

bool textEndsSentence(const std::u16string& text) {
  static const std::u16string kNot = u"#$&'(*+,-<@[{~\u00AD\u00B4\u2019\u2032";
  size_t i = text.size();
  while (i > 0 && IsGap(text[i - 1])) --i;
  if (i == 0) return false;
  const char16_t c = text[i - 1];
  if (yzvIsAlnum(c) || IsSpaceUnit(c)) return false;
  if (kNot.find(c) != std::u16string::npos) return false;
  if (c == '.' && i >= 3 && text[i - 2] == '.' && text[i - 3] == '.' && i > 5) return false;
  return true;
}

bool textStartsLower(const std::u16string& text) {
  for (char16_t c : text) {
    if (IsGap(c)) continue;
    return yzvIsLowerLetter(c) != 0;
  }
  return false;
}

// The text opens with a letter.
bool textStartsLetter(const std::u16string& text) {
  for (char16_t c : text) {
    if (IsGap(c)) continue;
    return yzvIsAlpha(c) != 0;
  }
  return false;
}

// The text opens with a character of the scripts set without spaces
// between words (Chinese, Japanese).
bool textStartsUnspaced(const std::u16string& text) {
  for (char16_t c : text) {
    if (IsGap(c)) continue;
    return yzvSetsUnspaced(c) != 0;
  }
  return false;
}

int textEndsWithHyphen(const std::u16string& text) {
  for (size_t i = text.size(); i-- > 0;) {
    if (IsGap(text[i])) continue;
    return text[i] == '-' || text[i] == 0xAD ? 1 : 0;
  }
  return 0;
}

bool endsInLeaderFigure(const std::u16string& text) {
  size_t i = text.size();
  while (i > 0 && IsGap(text[i - 1])) --i;
  const size_t end = i;
  bool digits = true, romans = true;
  while (i > 0 && !IsGap(text[i - 1]) && end - i < 8) {
    const char16_t c = text[i - 1];
    const char16_t lower = c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
    const bool digit = c >= '0' && c <= '9';
    const bool roman = lower == 'i' || lower == 'v' || lower == 'x' || lower == 'l' || lower == 'c' || lower == 'd' || lower == 'm';
    if (!digit && !roman) break;
    digits = digits && digit;
    romans = romans && roman;
    --i;
  }
  if (i == end || (!digits && !romans)) return false;
  // The figure stands right after the leader, or a gap after it.
  while (i > 0 && IsGap(text[i - 1])) --i;
  if (i == 0) return false;
  const char16_t mark = text[i - 1];
  if (mark != '.' && mark != '-' && mark != '_' && mark != 0xB7 && mark != 0x2026) return false;
  return textHasLeader(text) != 0;
}

int textHasLeader(const std::u16string& text) {
  // A leader is five of one mark or more: a line with fewer marks in all,
  // as nearly every line is, holds none, and counting them is one quick
  // pass with no branch per unit.
  // Middle dots and ellipses fill a tab as full stops do.
  size_t marks = 0;
  for (char16_t c : text) marks += size_t((c == '.') | (c == '-') | (c == '_') | (c == 0xB7) | (c == 0x2026));
  if (marks < 5) return 0;
  char16_t leader = 0;
  int count = 0;
  for (char16_t c : text) {
    // Letters, the most of any text, only end a leader: one test for them.
    if (c > '_' && c != kFragmentSeparator && c != kInferredSpace && c != 0xB7 && c != 0x2026) {
      leader = 0;
      count = 0;
      continue;
    }
    if (c == 0x20 || c == kFragmentSeparator || c == kInferredSpace) continue;
    if (leader && c == leader) {
      if (++count >= 4) return 1;
    } else if (c == '-' || c == '.' || c == '_' || c == 0xB7 || c == 0x2026) {
      leader = c;
      count = 0;
    } else {
      leader = 0;
      count = 0;
    }
  }
  return 0;
}

namespace {

// textStartsLower of t from `from` on, without a copy of the rest.
bool StartsLowerFrom(const std::u16string& t, size_t from) {
  for (size_t i = from; i < t.size(); ++i) {
    if (IsGap(t[i])) continue;
    return yzvIsLowerLetter(t[i]) != 0;
  }
  return false;
}

}  // namespace

int listLabelKind(const YZVDoc* doc, const std::u16string& t) {
  if (!doc || !(doc->features2 & kFeat2ListBreaks)) return 0;
  size_t i = 0;
  while (i < t.size() && (t[i] == '(' || t[i] == '[' || t[i] == '{')) ++i;
  if (i < t.size() && (t[i] == '*' || t[i] == 0x80 || t[i] == 0xB7 || t[i] == 0x2022)) return 1;
  auto closes = [](char16_t c) { return c == ')' || c == '.' || c == ']'; };
  size_t j = i;
  int digits = 0, value = 0;
  while (j < t.size() && (yzvIsDigit(t[j]) || t[j] == kFragmentSeparator)) {
    if (t[j] != kFragmentSeparator) {
      ++digits;
      value = std::min(value * 10 + (t[j] - '0'), 100000);
    }
    ++j;
  }
  if (digits && j < t.size() && closes(t[j]) && value < 100) return 2;
  size_t r = 0;
  int romans = 0;
  // Asked of every character: no string of the letters made for each.
  auto roman = [](char16_t c) {
    return c == 'i' || c == 'l' || c == 'v' || c == 'x' || c == 'I' || c == 'L' || c == 'V' || c == 'X';
  };
  while (r < t.size() && (roman(t[r]) || t[r] == kFragmentSeparator)) {
    if (t[r] != kFragmentSeparator) ++romans;
    ++r;
  }
  if (romans && r < t.size() && closes(t[r])) return 8;
  if (!t.empty() && yzvIsAlpha(t[0]) && t.size() > 1 && closes(t[1])) return t.size() > 3 && t[3] == '.' ? 0 : 4;
  if (digits && value >= 2 && value <= 99) {
    size_t k = j;
    if (k < t.size() && t[k] == kFragmentSeparator) ++k;
    const size_t spaces = k;
    while (k < t.size() && IsSpaceUnit(t[k])) ++k;
    if (k > spaces && k < t.size() && yzvIsAlpha(t[k]) && !yzvIsLowerLetter(t[k])) return 2;
  }
  if (!t.empty() && (t[0] == '-' || t[0] == 0xAD || (t[0] >= 0x2010 && t[0] <= 0x2015))) {
    size_t k = 1, spaces = 0;
    while (k < t.size() && (IsSpaceUnit(t[k]) || t[k] == kFragmentSeparator)) {
      if (t[k] != kFragmentSeparator) ++spaces;
      ++k;
    }
    if (spaces && !StartsLowerFrom(t, k)) return 2;
  }
  return 0;
}

namespace {

// Two rectangle clips the file drew each around one line of text alone,
// the second line's just under the first's in the same column: some
// producers clip every line of a paragraph to a box of its own, and such
// a clip parts no paragraph (the lines' geometry decides).
bool lineClipPair(const TextFragment* a, const TextFragment* b) {
  const XQVisual* ga = a->element->header.group;
  const XQVisual* gb = b->element->header.group;
  if (!ga || !gb || ga == gb) return false;
  if (reinterpret_cast<const XQGroupVisual*>(ga)->kind != kXQGroupClip ||
      reinterpret_cast<const XQGroupVisual*>(gb)->kind != kXQGroupClip) {
    return false;
  }
  const float size = std::max(a->fontSize, b->fontSize);
  if (!(size > 0)) return false;
  const XQRect x = ga->bbox, y = gb->bbox;
  const float xt = std::max(x.top, x.bottom), xb = std::min(x.top, x.bottom);
  const float yt = std::max(y.top, y.bottom), yb = std::min(y.top, y.bottom);
  const float xl = std::min(x.left, x.right), xr = std::max(x.left, x.right);
  const float yl = std::min(y.left, y.right), yr = std::max(y.left, y.right);
  for (const float h : {xt - xb, yt - yb}) {
    if (h < 0.5f * size || h > 2 * size) return false;
  }
  // Each clip holds its own line: the fragment stands inside it.
  const auto holds = [&](const TextFragment* f, float top, float bottom, float left, float right) {
    const float cx = (f->rect.left + f->rect.right) / 2, cy = (f->rect.top + f->rect.bottom) / 2;
    return cx >= left && cx <= right && cy >= bottom && cy <= top;
  };
  if (!holds(a, xt, xb, xl, xr) || !holds(b, yt, yb, yl, yr)) return false;
  if (std::min(xr, yr) - std::max(xl, yl) < 0.5f * std::min(xr - xl, yr - yl)) return false;
  // Lines mirrored top to bottom read on up the page: the next line's clip
  // stands above. Taken as below, each of their lines was a paragraph.
  const bool up_page = frameMirrored(a->quad) == 'y' && frameMirrored(b->quad) == 'y';
  const float gap = up_page ? yb - xt : xb - yt;
  return gap > -0.25f * size && gap < 1.5f * size;
}

// The paragraph a tagged line's Span sits in, or null when the element is
// no Span or sits in what only groups blocks. Word processors put each line
// of a table cell in a Span of its own under the cell's one paragraph. A
// link on a line of its own (a slide's line, then its link under it) is
// not taken so: the link is the paragraph's child, not the Span's sibling,
// and a slide's author breaks there.
SDF::Obj* paragraphElement(SDF::Obj* element) {
  const auto type = [](SDF::Obj* e) {
    const char* name = xqObjGetName(xqDictFind(e, "S"));
    return name ? std::string_view(name) : std::string_view();
  };
  const auto groups = [](std::string_view t) {
    return t.empty() || t == "Document" || t == "Part" || t == "Art" || t == "Sect" || t == "Div" ||
           t == "NonStruct" || t == "Private" || t == "StructTreeRoot" || t == "Table" || t == "TR" ||
           t == "THead" || t == "TBody" || t == "TFoot" || t == "L" || t == "LI" || t == "TOC" || t == "TOCI" ||
           t == "Figure" || t == "Form";
  };
  if (!element || type(element) != "Span") return nullptr;
  SDF::Obj* parent = xqDictFind(element, "P");
  return parent && xqObjGetId(parent) && !groups(type(parent)) ? parent : nullptr;
}

// Two Spans of one paragraph.
bool sameParagraphElement(SDF::Obj* a, SDF::Obj* b) {
  SDF::Obj* pa = paragraphElement(a);
  SDF::Obj* pb = pa ? paragraphElement(b) : nullptr;
  return pa && pb && xqSameContainer(pa, pb);
}

}  // namespace

int clipsDiffer(const TextFragment* a, const TextFragment* b) {
  if (!a || !b || !a->element || !b->element) return 0;
  if (lineClipPair(a, b)) return 0;
  return xqDifferentClips(&a->element->header, &b->element->header);
}

bool isSpecialSpace(const TextFragment* f) {
  // With no input map in the toolkit, the font alone decides: a space it
  // has no glyph for was positioned, not typed.
  if (!f || !f->element || f->text.empty() || f->text[0] != 0x20) return false;
  if (f->element->flags & (kXQTextTab | kXQTextTabLeader)) return false;
  return f->font && !xqFontHasSpaceGlyph(f->font);
}

// A note's first line opens with its number raised above the text (by a
// rise or a matrix of its own), and its next lines hang under the note's
// text, not under the number: such a line goes on the note. `F` is the
// next line's first fragment in the lines' frame. The number's value
// decides nothing here: a note 1 parted after its first line where a
// note 2 was read as a list item.
bool hangsUnderNoteText(const WordRun* run, const YzvRect& F, bool half_round, char mirror, char quarter) {
  if (run->fragments.size() < 2) return false;
  const TextFragment* mark = run->fragments.front();
  const bool raised = mark->kind == 0x20 || mark->marker >= 0 || (!run->kinds.empty() && (run->kinds[0] & 0x20));
  if (!raised || mark->text.empty() || mark->text.size() > 3) return false;
  const YzvRect M = rectInFrame(mark->rect, half_round, mirror, quarter);
  const YzvRect T = rectInFrame(run->fragments[1]->rect, half_round, mirror, quarter);
  // The note's text starts with the fragment after the number (a blank
  // or its first letter).
  return M.left < F.left && std::fabs(F.left - T.left) < 1;
}

namespace {

// The largest size set on the line f opens, read on in the word list from
// f along its line (in the lines' frame): 0 when f is not the fragment
// being collected. A line set larger in part stands lower by the spacing
// its largest size asks, which f alone does not show.
float lineLargestSizeAhead(const YZVPage* page, const TextFragment* f, bool half_round, char mirror, char quarter) {
  const size_t at = page->collectAt;
  if (at >= page->words.size() || page->words[at].get() != f) return 0;
  const YzvRect F = rectInFrame(f->rect, half_round, mirror, quarter);
  const float angle = quadAngle(f->quad);
  float largest = f->fontSize, right = F.right;
  // A line holds some hundreds of fragments at most; the walk stops at the
  // first that is not on it.
  const size_t end = std::min(page->words.size(), at + 512);
  for (size_t j = at + 1; j < end; ++j) {
    const TextFragment* g = page->words[j].get();
    if (!g->element || g->text.empty()) continue;
    const YzvRect G = rectInFrame(g->rect, half_round, mirror, quarter);
    if (!(G.bottom < F.top && G.top > F.bottom) || G.left < right - 0.5f * std::max(f->fontSize, g->fontSize) ||
        std::fabs(quadAngle(g->quad) - angle) > 0.1f) {
      break;
    }
    largest = std::max(largest, g->fontSize);
    right = std::max(right, G.right);
  }
  return largest;
}

// The line f opens, at the run's size M where it starts, stands below the
// run by the spacing its own largest size asks: the spacing of the run's
// paragraph (the run's line below the one before it) when it has one, else
// the usual. Such a line goes on the paragraph: text set larger inside it
// parts nothing.
bool spacedByLargerText(const YZVPage* page, const WordRun* chain, const WordRun* run, const TextFragment* f,
                        const YzvRect& W, const YzvRect& F, float M, bool half_round, char mirror, char quarter) {
  if (std::fabs(f->fontSize - M) > 0.01f * M || F.bottom > W.top) return false;
  const float S = lineLargestSizeAhead(page, f, half_round, mirror, quarter);
  if (!(S > 1.05f * M)) return false;
  const double d = double(W.bottom - F.bottom) / double(S);
  if (d < 0) return false;
  const WordRun* prev = nullptr;
  for (const WordRun* x = chain; x && x != run; x = x->next) prev = x;
  if (prev && std::fabs(prev->runFontSize - M) <= 0.01f * M) {
    const YzvRect Q = rectInFrame(wordRunRect(prev), half_round, mirror, quarter);
    const double r = double(Q.bottom - W.bottom) / double(M);
    return r > 0 && std::fabs(d - r) <= 0.1;
  }
  return d - lineSpacingRatio(page, S) <= 0.3;
}

// The line f opens stands further under the run than the spacing of M
// asks only by a small picture set in one of the two lines: its top over
// the text of f's line, or its foot under the run's, takes the room they
// stand further apart by. Such a picture goes in its line as a larger
// word does and parts nothing where the run, a line of running text,
// goes on in its sentence.
bool spacedByInlinePicture(const YZVPage* page, const WordRun* run, const YzvRect& P, const YzvRect& W,
                           const YzvRect& F, float M, double L, bool half_round, char mirror, char quarter) {
  // A line of running text (some twenty ems at least) going on past its end.
  if (page->pictures.empty() || !(F.bottom < W.bottom) || textEndsSentence(run->text) || W.right - W.left < 20 * M) {
    return false;
  }
  const double pitch = double(W.bottom - F.bottom);
  const float left = std::min(P.left, F.left), right = std::max(P.right, W.right);
  double extra = 0;
  for (const auto& pic : page->pictures) {
    if (!pic) continue;
    const YzvRect R = rectInFrame(pic->visibleRect, half_round, mirror, quarter);
    const float h = R.top - R.bottom, w = R.right - R.left;
    // Small, within the lines' column, not over their whole width.
    if (!(h > 0) || h > 4 * M || !(w > 0) || w > 12 * M || R.left < left - M || R.right > right + M) continue;
    double by = 0;
    if (R.bottom < F.top && R.top > F.bottom && R.top > F.top) by = std::max(by, double(R.top - F.top));
    if (R.bottom < W.top && R.top > W.bottom && R.bottom < W.bottom) by = std::max(by, double(W.bottom - R.bottom));
    extra = std::max(extra, by);
  }
  return extra > 0 && pitch - extra <= (L + 0.3) * double(M);
}

// The run holds text set larger than M and stands below prev by the
// spacing that size asks, as f stands below it by the spacing of M: both
// gaps taken from text of M, each over the size the lower line holds. The
// line spacing grew with the run's size; it did not change.
bool spacedAboveLargerText(const WordRun* prev, const WordRun* run, const TextFragment* f, const YzvRect& F, float M,
                           bool half_round, char mirror, char quarter) {
  if (std::fabs(f->fontSize - M) > 0.01f * M || std::fabs(prev->runFontSize - M) > 0.01f * M) return false;
  float largest = 0;
  const TextFragment* body = nullptr;
  for (const TextFragment* x : run->fragments) {
    largest = std::max(largest, x->fontSize);
    if (!body && std::fabs(x->fontSize - M) <= 0.01f * M) body = x;
  }
  if (!body || !(largest > 1.05f * M)) return false;
  const YzvRect Q = rectInFrame(wordRunRect(prev), half_round, mirror, quarter);
  const YzvRect B = rectInFrame(body->rect, half_round, mirror, quarter);
  const double above = double(Q.bottom - B.bottom) / double(largest), below = double(B.bottom - F.bottom) / double(M);
  return above > 0 && below > 0 && std::fabs(above - below) <= 0.1;
}

// Upright lines: the one f opens stands under the run at the leading the
// run stands under the line before it in its paragraph, each gap measured
// on the baselines and taken over the largest size on the line below it:
// a line set larger in part stands lower by as much. Their boxes' feet
// reach each font's descent, so a gap measured from them grows with the
// larger size alone. With `grown_from`, the gap is wider than that size
// asks: the line below must hold the larger text.
bool baselinesKeepLeading(const YZVPage* page, const WordRun* chain, const WordRun* run, const TextFragment* f,
                          float grown_from = 0) {
  // The sizes of the three lines' own text, least and largest.
  float least = 0, most = 0;
  const auto body = [&](const WordRun* r, float* largest) -> const TextFragment* {
    const TextFragment* b = nullptr;
    for (const TextFragment* x : r->fragments) {
      if (x->kind != 0) continue;
      if (!b) b = x;
      if (largest) *largest = std::max(*largest, x->fontSize);
      least = least > 0 ? std::min(least, x->fontSize) : x->fontSize;
      most = std::max(most, x->fontSize);
    }
    return b;
  };
  const WordRun* prev = nullptr;
  for (const WordRun* x = chain; x && x != run; x = x->next) prev = x;
  float run_size = 0;
  const TextFragment* r = body(run, &run_size);
  const float f_size = std::max(f->fontSize, lineLargestSizeAhead(page, f, false, 0, 0));
  if (!r || !(run_size > 0) || !(f_size > 0)) return false;
  const double below = double(fragmentBaselineY(r)) - fragmentBaselineY(f);
  if (!(below > 0)) return false;
  if (!prev) return false;
  const TextFragment* p = body(prev, nullptr);
  if (!p) return false;
  // Only lines of more than one size are asked so: lines of one size
  // whose gaps differ part as their boxes show.
  least = std::min(least, f->fontSize);
  most = std::max(most, f_size);
  if (!(most > 1.05f * least)) return false;
  // A gap wider than the run's size M asks (grown_from) is the larger
  // text's only where the lower line holds it and stands at its spacing.
  if (grown_from > 0 && !(f_size > 1.05f * grown_from && below / f_size - lineSpacingRatio(page, f_size) <= 0.3)) {
    return false;
  }
  const double above = double(fragmentBaselineY(p)) - fragmentBaselineY(r);
  if (!(above > 0)) return false;
  return std::fabs(above / run_size - below / f_size) <= 0.1;
}

// Lines turned upside down, a quarter or mirrored by their text matrix
// are read in their own frame, where the next line lies below and a line
// starts at its left, as upright lines are; rules and zones stay on the
// page. `last` ends the run, f would open the next line.
LineFrame pairFrame(const YZVPage* page, const TextFragment* last, const TextFragment* f) {
  LineFrame frame;
  frame.half_round = frameTurnedHalfRound(last->quad) && frameTurnedHalfRound(f->quad);
  frame.mirror = frameMirrored(last->quad) == frameMirrored(f->quad) ? frameMirrored(f->quad) : 0;
  // A quarter turn on any page: lines that stand upright on a page turned
  // by its /Rotate, or run up or down a page as shown, join as upright
  // lines do (set along their line alone, a longer one ran off the page).
  frame.quarter = frameQuarterTurned(last->quad) == frameQuarterTurned(f->quad) ? frameQuarterTurned(f->quad) : 0;
  // Glyphs mirrored and turned a quarter on an upright page stand upright
  // reflected across a diagonal: their lines are read in that frame, as
  // their box is set again in it.
  if (!frame.quarter && page->rotate == 0 && frameMirroredSideways(last->quad) &&
      frameMirroredSideways(last->quad) == frameMirroredSideways(f->quad)) {
    frame.quarter = frameMirroredSideways(f->quad);
  }
  return frame;
}

}  // namespace

// The run's line is all of one look and f, opening the next line under
// it, of another (the weight changes, or the font with the size), and the
// two lines stand clearly further apart than lines of their size are set:
// a heading over its text, even where the producer put both in one
// marked-content sequence (a sidebar tagged as one paragraph).
bool headingSetOff(const YZVPage* page, const WordRun* run, const TextFragment* f) {
  if (run->fragments.empty() || !(f->fontSize > 0) || f->text.empty() || IsSpaceUnit(f->text[0])) return false;
  bool bold = true, plain = true, other_font = true;
  size_t printing = 0;
  for (const TextFragment* x : run->fragments) {
    bool blank = true;
    for (char16_t c : x->text) blank = blank && IsGap(c);
    if (blank) continue;
    ++printing;
    bold = bold && x->bold;
    plain = plain && !x->bold;
    other_font = other_font && x->fontName != f->fontName &&
                 std::fabs(x->fontSize - f->fontSize) > 0.05f * std::max(x->fontSize, f->fontSize);
  }
  if (printing == 0) return false;
  const bool weight = (bold && !f->bold) || (plain && f->bold);
  if (!weight && !other_font) return false;
  const LineFrame frame = pairFrame(page, run->fragments.back(), f);
  const YzvRect W = frame(wordRunRect(run)), F = frame(f->rect);
  // Under the line, within its width.
  if (!(F.top <= W.bottom + 0.5f * f->fontSize) || F.left >= W.right || F.right <= W.left) return false;
  const float M = std::max(run->runFontSize, f->fontSize);
  if (!(M > 0)) return false;
  const double d = double(W.bottom - F.bottom) / double(M);
  return d > 0 && d - lineSpacingRatio(page, run->runFontSize) > 0.3;
}

// The run's last fragment that shows more than blanks: blanks closing a
// line may stand past its box's edge.
static const TextFragment* lastInkedFragment(const WordRun* run) {
  for (auto it = run->fragments.rbegin(); it != run->fragments.rend(); ++it) {
    for (const auto c : (*it)->text) {
      if (c != ' ' && c != 0xA0) return *it;
    }
  }
  return run->fragments.empty() ? nullptr : run->fragments.back();
}

// A line of text under the run in one box an earlier session wrote with
// its break marks, in the run's size and starting no further in than the
// run: that session marked each paragraph it began in the box (on the
// text that opens it), and such a line without the mark goes on the
// paragraph above, whatever its spacing says. Parted by the spacing test,
// a paragraph of lines set wide apart came back in two, and a phrase
// across the part was no longer found. (The pieces of a formula, a
// script under its symbol, are read as they always were.)
static bool underInMarkedBox(YZVPage* page, const WordRun* run, const TextFragment* f, const YzvRect& W,
                             const YzvRect& F) {
  const TextFragment* last = lastInkedFragment(run);
  if (!last) return false;
  // A contents entry filled to its page number ends there: a session that
  // took two entries for one paragraph wrote no mark between them, and run
  // on, the next entry's number was set at the end of this one's line.
  if (endsInLeaderFigure(run->text)) return false;
  const float f_size = std::max(f->fontSize, 1.0f);
  // A line the box holds past its foot goes on under its last line, set
  // where its alignment put it (centred, flush right).
  const bool held = (f->element->flags & kXQTextHeldByGalley) != 0;
  if (f->element->galleyNumber > 0 && !(f->element->flags & kXQPendingParaBreak) && !page->breakMarkedBoxes.empty() &&
      W.bottom - F.bottom > 0.5f * f_size &&
      (held || (std::fabs(f->fontSize - last->fontSize) <= 0.05f * f_size && F.left <= W.left + 0.5f * f_size))) {
    const int32_t own = writtenGalleyOf(page, f);
    const std::vector<int32_t>& known = page->breakMarkedBoxes;
    if (own != 0 && writtenGalleyOf(page, last) == own && std::find(known.begin(), known.end(), own) != known.end()) {
      return true;
    }
  }
  return false;
}

namespace {

// The rect of a chain's runs up to the run before the page's current one,
// read at the call before: a run taken on by a paragraph of many lines
// walked all its lines before it, which made the paragraph cost their
// square. It holds while no run's quad but the current one's changed and
// no run was let go or unlinked (wordRunReshapes), and the run it ends at
// still comes before the current one.
struct ChainRectMemo {
  const YZVPage* page = nullptr;
  const WordRun* chain = nullptr;
  const WordRun* upto = nullptr;
  YzvQuad uptoQuad{};
  YzvRect rect{};
  uint64_t reshapes = 0;
};
thread_local ChainRectMemo g_chain_rect;
std::atomic<int64_t> g_chain_steps{0};

bool SameQuad(const YzvQuad& a, const YzvQuad& b) { return std::memcmp(&a, &b, sizeof(YzvQuad)) == 0; }

// wordRunChainRect(chain), and the run before `run` along it (its last run
// when `run` is not on it).
YzvRect ChainRectBefore(YZVPage* page, WordRun* chain, WordRun* run, WordRun** prev_out) {
  ChainRectMemo& m = g_chain_rect;
  const uint64_t reshapes = wordRunReshapes();
  YzvRect acc{}, at_prev{};
  WordRun* prev = nullptr;
  bool found = false;
  int64_t steps = 0;
  if (m.page == page && m.chain == chain && m.upto && m.reshapes == reshapes && SameQuad(m.upto->quad, m.uptoQuad)) {
    acc = m.rect;
    prev = const_cast<WordRun*>(m.upto);
    at_prev = acc;
    for (WordRun* x = m.upto->next; x; x = x->next, ++steps) {
      if (x == run) found = true;
      acc = rectUnion(acc, wordRunRect(x));
      if (!found) {
        prev = x;
        at_prev = acc;
      }
    }
  }
  if (!found) {
    prev = nullptr;
    acc = wordRunRect(chain);
    for (WordRun* x = chain; x; x = x->next, ++steps) {
      if (x != chain) acc = rectUnion(acc, wordRunRect(x));
      if (x == run) found = true;
      if (!found) {
        prev = x;
        at_prev = acc;
      }
    }
  }
  if (found && prev) {
    m.page = page;
    m.chain = chain;
    m.upto = prev;
    m.uptoQuad = prev->quad;
    m.rect = at_prev;
    m.reshapes = reshapes;
  } else {
    m = ChainRectMemo{};
  }
  *prev_out = prev;
  g_chain_steps.fetch_add(steps, std::memory_order_relaxed);
  return acc;
}

}  // namespace

int64_t wordRunChainRectSteps() { return g_chain_steps.load(std::memory_order_relaxed); }

// Whether the line below `run` runs on under the second cell of the run's
// row, the run a cell parted from the cells beside it at a wide gap (a
// table's row set side by side): opening at the row's left edge and
// reaching under the next cell across the gap after the first, it belongs
// to no one cell (a column below the table) and is no wrapped line of this
// cell, whose own lines keep to its left edge. A next row's first cell,
// even a wider one, or a number column's next number, keeps short of the
// second cell and goes on as before.
bool runsUnderRowsCells(const YZVPage* page, const WordRun* run, const YzvRect& W, const YzvRect& F, float M) {
  if (!(run->flags & kRunSplitOff) || !(F.left < W.left - M)) return false;
  // The row's other cells: the last lines of the paragraphs closed just
  // before, on the run's baseline and left of it; and the lines of the row
  // above, one line up.
  std::vector<YzvRect> cells{W}, above;
  int looked = 0;
  for (const ParaInfo* p = page->paragraphs; p && looked < 16; p = p->next, ++looked) {
    const WordRun* last = p->firstRun;
    for (int steps = 0; last && last->next && steps < 10000; ++steps) last = last->next;
    if (!last || last->fragments.empty()) continue;
    const YzvRect C = wordRunRect(last);
    const float up = C.bottom - W.bottom;
    if (up > 0.5f * M && up < 3 * M) above.push_back(C);
    if (std::fabs(up) > 0.1f * M || !(C.right < W.left)) continue;
    cells.push_back(C);
  }
  if (cells.size() < 2) return false;
  std::sort(cells.begin(), cells.end(), [](const YzvRect& a, const YzvRect& b) { return a.left < b.left; });
  // Cells stand well apart; a justified line parted at its widest spaces
  // is prose, whose next line goes on from it.
  for (size_t i = 1; i < cells.size(); ++i) {
    if (!(cells[i].left - cells[i - 1].right > 2.5f * M)) return false;
  }
  // A row under a row: the second cell's column starts a line above as
  // well. A line spread wide to its measure has no such column.
  const bool column = std::any_of(above.begin(), above.end(), [&](const YzvRect& C) { return std::fabs(C.left - cells[1].left) < 1; });
  return column && std::fabs(F.left - cells[0].left) <= 0.5f * M && F.right > cells[1].left + M;
}

// The text opens with a list item's mark standing alone (a bullet, a
// dash, a guillemet, a square or a triangle, then a gap or nothing more):
// an outline's item at its own level.
bool opensWithItemMark(const std::u16string& t) {
  size_t i = 0;
  while (i < t.size() && IsGap(t[i])) ++i;
  if (i >= t.size()) return false;
  const char16_t c = t[i];
  const bool mark = c == 0x2022 || c == 0x2023 || c == 0x2043 || c == 0x25E6 || c == 0x2013 || c == 0x2014 ||
                    c == 0xBB || c == 0x203A || c == 0xB7 || c == 0x25AA || c == 0x25AB || c == 0x25A0 ||
                    c == 0x25A1 || c == 0x25CF || c == 0x25CB || c == 0x25B6 || c == 0x25BA || c == 0x27A2 ||
                    c == 0x2794 || c == 0x2713 || c == 0x2714 || c == 0x2666 || c == 0x25C6;
  return mark && (i + 1 == t.size() || IsGap(t[i + 1]));
}

int isNewParagraph(YZVPage* page, TextFragment* f, uint32_t* reason, int skip_zones) {
  YZVDoc* doc = page->doc;
  if (doc->features & kFeatShatter) return 1;
  WordRun* chain = Chain(page);
  WordRun* run = page->current;
  if (!chain || !run || run == &page->head || run->fragments.empty()) return 1;
  const TextFragment* first = run->fragments.front();
  const TextFragment* last = run->fragments.back();
  const bool clip_f = (f->element->render & 0x0F) == 7, clip_r = (first->element->render & 0x0F) == 7;
  if (clip_f || clip_r) {
    // Clip-only text continues only clip-only text of its own text object.
    if (clip_f && clip_r && xqTextElemObjectNumber(f->element) == xqTextElemObjectNumber(first->element)) return 0;
    *reason = kRunStructure;
    return 1;
  }
  if (xqElemFormOwner(&f->element->header) != xqElemFormOwner(&first->element->header)) return 1;
  // Tagged content: another structure element starts a paragraph; the
  // same marked content of the same element continues it whatever the
  // geometry. One element may be shown in several marked-content
  // sequences (some producers open one per line): there the geometry
  // decides, as a break at each sequence would cut its paragraph into lines.
  if (doc->tagged && f->element->structItem) {
    if (!xqSameContainer(f->element->structItem, last->element->structItem) &&
        !sameParagraphElement(f->element->structItem, last->element->structItem)) {
      *reason = kRunStructure;
      return 1;
    }
    // Two boxes an earlier session wrote are two paragraphs whatever the
    // tags around them say: a box written inside the sequence of another's
    // element is no line of it.
    if (f->element->galleyNumber && first->element->galleyNumber &&
        f->element->galleyNumber != first->element->galleyNumber) {
      *reason = kRunStructure;
      return 1;
    }
    // A line set far below the run is no line of it, whatever its marks:
    // a footer a producer marked as the paragraph above a picture. Read on,
    // a reflow set the footer up into the paragraph, or the paragraph's
    // lines the gap apart.
    if (xqTextElemMarkedContent(f->element) == xqTextElemMarkedContent(first->element)) {
      if (!wordRunFarAbove(page, run, f, nullptr) && !headingSetOff(page, run, f)) return 0;
      if (underInMarkedBox(page, run, f, wordRunRect(run), f->rect)) return 0;
      *reason = kRunSpacing;
      return 1;
    }
  } else if (f->element->fontDict != first->element->fontDict &&
             xqTextElemWritingMode(f->element) != wordRunWritingMode(run)) {
    // The writing mode is the font's: one font dictionary has one mode.
    *reason = kRunZoneChange;
    return 1;
  }
  WordRun* prev = nullptr;
  const YzvRect page_P = ChainRectBefore(page, chain, run, &prev);
  const YzvRect page_W = wordRunRect(run);
  const YzvRect page_F = f->rect;
  if (!skip_zones) {
    if (pageZoneFor(page, page_P) != pageZoneFor(page, page_F) || verticalRuleSeparates(page, page_W, page_F)) {
      *reason = kRunZoneChange;
      return 1;
    }
  }
  const LineFrame frame = pairFrame(page, last, f);
  const bool half_round = frame.half_round;
  const char mirror = frame.mirror, quarter = frame.quarter;
  const YzvRect P = rectInFrame(page_P, half_round, mirror, quarter);
  const YzvRect W = rectInFrame(page_W, half_round, mirror, quarter);
  const YzvRect F = rectInFrame(page_F, half_round, mirror, quarter);
  if (!half_round && std::fabs(quadAngle(last->quad) - quadAngle(f->quad)) > 0.1f) {
    *reason = kRunSpacing;
    return 1;
  }
  if (clipsDiffer(last, f)) {
    *reason = kRunZoneChange;
    return 1;
  }
  if (wordRunIsBlank(chain)) {
    *reason = kRunStructure;
    return 1;
  }
  if (underInMarkedBox(page, run, f, W, F)) return 0;
  // M: the size holding most of the run's text.
  float M = run->runFontSize;
  // Most runs are of one size: it holds all their text, found in one pass.
  const float first_size = run->fragments.empty() ? 0 : run->fragments.front()->fontSize;
  size_t first_units = 0;
  bool one_size = true;
  for (const TextFragment* x : run->fragments) {
    if (x->fontSize != first_size) {
      one_size = false;
      break;
    }
    first_units += x->text.size();
  }
  if (one_size) {
    if (first_units > 0) M = first_size;
  } else {
    size_t best = 0;
    // A size already counted cannot win again (only a larger count does):
    // each size is counted once, not once for each of its fragments.
    std::vector<float> counted;
    for (const TextFragment* x : run->fragments) {
      if (std::find(counted.begin(), counted.end(), x->fontSize) != counted.end()) continue;
      counted.push_back(x->fontSize);
      size_t units = 0;
      for (const TextFragment* y : run->fragments) {
        if (std::fabs(x->fontSize - y->fontSize) < 0.0005f) units += y->text.size();
      }
      if (units > best) {
        best = units;
        M = x->fontSize;
      }
    }
  }
  if (M <= 0) M = 1;
  // Spacing is compared in double: lines exactly 1.5 sizes apart are 0.3
  // beyond the normal 1.2 and break. So do lines drawn turned that the
  // turn's rounding left a hair under 1.5 apart: the same lines drawn
  // upright break there, and the page read otherwise as it was turned.
  constexpr double kTurnRounding = 1e-4;
  const double L = lineSpacingRatio(page, run->runFontSize);
  const double d = double(W.bottom - F.bottom) / double(M);
  double e = d - L;
  if (e > 0.3 - kTurnRounding || F.bottom > W.top || d < 0) {
    e = d - lineSpacingRatio(page, M);
    if (e > 0.3 - kTurnRounding || F.bottom > W.top || d < 0) {
      // A fragment on the run's own baseline beyond a wide gap is a
      // neighbouring column, not a new line.
      const float p = std::fabs(F.bottom - W.bottom) * 100 / M;
      if (!(p < 3 || (W.left > F.right && p < 10)) &&
          !spacedByLargerText(page, chain, run, f, W, F, M, half_round, mirror, quarter) &&
          !spacedByInlinePicture(page, run, P, W, F, M, lineSpacingRatio(page, M), half_round, mirror, quarter) &&
          !(!frame.Turned() && baselinesKeepLeading(page, chain, run, f, M))) {
        *reason = kRunSpacing;
        return 1;
      }
    }
  }
  if (!frame.Turned() && runsUnderRowsCells(page, run, page_W, page_F, M)) {
    *reason = kRunSpacing;
    return 1;
  }
  if (prev) {
    const YzvRect Q = rectInFrame(wordRunRect(prev), half_round, mirror, quarter);
    if (std::fabs(double(Q.bottom - W.bottom) / double(M) - d) > 0.1 &&
        !spacedAboveLargerText(prev, run, f, F, M, half_round, mirror, quarter) &&
        !(!frame.Turned() && baselinesKeepLeading(page, chain, run, f))) {
      const bool sentence = textEndsSentence(run->text) && !textStartsLower(f->text);
      const bool size_change = std::fabs(f->fontSize - M) * 100 > 25 * M;
      if (sentence || size_change) {
        if (last->kind == 0x40 && last->font == f->font && std::fabs(last->fontSize - f->fontSize) < 0.0005f) return 0;
        *reason = kRunSpacing;
        return 1;
      }
    }
  }
  if (chain == run && first->bold && last->bold && !f->bold) return 1;
  if (page->dropCapPending) {
    const YzvRect& R = page->dropCapRect;
    if ((R.top >= F.top && (F.bottom >= R.bottom || std::fabs(F.bottom - R.bottom) < 1)) ||
        (F.top > R.top && F.bottom >= R.bottom && std::fabs(F.top - R.top) < 1)) {
      return 0;
    }
  }
  // A line running right to left starts at its right, and its first
  // fragment here is the one it shows leftmost, where a short last line
  // ends: its starts are told once its lines are whole (the short-line
  // pass), not from where that fragment begins.
  // The fragment first: it is short, and the run's text grows with the
  // paragraph.
  const bool right_to_left = textRunsRightToLeft(f->text, true) && textRunsRightToLeft(run->text);
  if (!(run->flags & (kRunVerticalA | kRunVerticalB)) && !run->text.empty()) {
    const float A = (P.right - P.left) / 60;
    const char16_t c0 = f->text.empty() ? 0 : f->text[0];
    if (!right_to_left && F.left - W.left > A && !yzvIsLowerLetter(c0) && !(c0 && !yzvIsAlnum(c0) && !IsSpaceUnit(c0))) {
      int text_fragment = 0, symbol = 0;
      if ((doc->features2 & kFeat2ListBreaks) && wordRunListGap(run, &text_fragment, &symbol) &&
          text_fragment < run->FragmentCount() && std::fabs(F.left - run->fragments[size_t(text_fragment)]->rect.left) < 1) {
        return 0;
      }
      if (chain == run && hangsUnderNoteText(run, F, half_round, mirror, quarter)) return 0;
      if (!listLabelKind(doc, run->text)) {
        *reason = listLabelKind(doc, f->text) ? kRunListItem : kRunIndent;
        return 1;
      }
    }
    if (!right_to_left && chain != run && std::fabs(W.left - F.left) > A && textEndsSentence(run->text)) {
      *reason = kRunIndent;
      return 1;
    }
    // A line opening with its own item mark at another indent than the
    // item before it (a slide's outline, one level under or over the
    // other) starts an item: a line wrapped in an item hangs under its
    // text, with no mark.
    if (!right_to_left && std::fabs(W.left - F.left) > A && opensWithItemMark(f->text) &&
        opensWithItemMark(run->text)) {
      *reason = kRunIndent;
      return 1;
    }
    if (W.left - F.right > 0.5f * (W.right - W.left)) {
      *reason = kRunIndent;
      return 1;
    }
    const float p = std::fabs(F.bottom - W.bottom) * 100 / M;
    if (p < 3 || (W.left > F.right && p < 10)) {
      *reason = kRunParaStart;
      return 1;
    }
  }
  page->dropCapPending = 0;
  if (f->text.size() >= 2 && f->text[0] == 0x20 && f->text[1] == 0x20) {
    *reason = kRunIndent;
    return 1;
  }
  if (!f->text.empty() && f->text[0] == 0xB6) {
    *reason = kRunSpacing;
    return 1;
  }
  // The last fragment of the run's own size that is not a lone space.
  const TextFragment* t = run->fragments.front();
  for (auto it = run->fragments.rbegin(); it != run->fragments.rend(); ++it) {
    const TextFragment* x = *it;
    if (!(x->text.size() == 1 && IsSpaceUnit(x->text[0])) && x->kind == 0) {
      t = x;
      break;
    }
  }
  const float df = std::fabs(t->fontSize - f->fontSize);
  if (df > 1) {
    if (df < 3 && textEndsSentence(run->text)) return 1;
    if (df > 3) return 1;
    if ((W.bottom - F.bottom) / M > 2) return 1;
  }
  if (fontHeadingLevel(doc, t->fontName, t->fontSize) > 0 &&
      fontHeadingLevel(doc, run->runFontName, run->runFontSize) > 0) {
    if (fontHeadingLevel(doc, f->fontName, f->fontSize) == 0) return 1;
    if (f->fontName != t->fontName && df >= 1) return 1;
  }
  if (toolkitGetParam(doc->toolkit, kParaFontDiff) && f->fontName != run->curFontName) return 1;
  if (listLabelKind(doc, f->text) &&
      (textEndsSentence(run->text) || (chain->flags & kRunListItem) || listLabelKind(doc, chain->text))) {
    *reason = kRunListItem;
    return 1;
  }
  if (textHasLeader(run->text)) {
    *reason = kRunLeader;
    return 1;
  }
  if (F.left > P.right) return 1;
  if (P.left - F.left > 44 && wordRunChainCount(chain) > 2 && textEndsSentence(run->text) && !textStartsLower(f->text)) {
    return 1;
  }
  if (run->text.size() == 1 && run->text[0] == 0x20 && isSpecialSpace(first)) {
    *reason = kRunSpacing;
    return 1;
  }
  // A rule above the run's own line lies among the lines already taken (a
  // link's underline on the line before): it parts nothing from them.
  if (horizontalRuleBetweenRects(page, page_P, page_F) && horizontalRuleBetweenRects(page, page_W, page_F)) return 1;
  return 0;
}

bool wordRunFarAbove(const YZVPage* page, const WordRun* run, const TextFragment* f, const WordRun* below) {
  if (!page || !run || run->fragments.empty() || !f) return false;
  const YzvRect page_W = wordRunRect(run);
  const YzvRect& page_F = f->rect;
  float size = std::max(run->runFontSize, f->fontSize);
  // More than two empty lines of the larger size.
  constexpr float kPitches = 3 * 1.2f;
  // In any frame the gap is one of the edges' distances on the page: most
  // lines are near enough on every side to need nothing more.
  const float near = kPitches * size;
  if (std::fabs(page_W.bottom - page_F.bottom) <= near && std::fabs(page_W.top - page_F.top) <= near &&
      std::fabs(page_W.left - page_F.left) <= near && std::fabs(page_W.right - page_F.right) <= near) {
    return false;
  }
  const LineFrame frame = pairFrame(page, run->fragments.back(), f);
  const YzvRect W = frame(page_W), F = frame(page_F);
  if (!(F.top < W.bottom)) return false;
  for (const TextFragment* x : run->fragments) size = std::max(size, x->fontSize);
  if (below) {
    for (const TextFragment* x : below->fragments) size = std::max(size, x->fontSize);
  } else {
    size = std::max(size, lineLargestSizeAhead(page, f, frame.half_round, frame.mirror, frame.quarter));
  }
  return W.bottom - F.bottom > kPitches * size;
}

int wordRunIsNewParagraph(YZVPage* page, TextFragment* f, uint32_t* reason) {
  if (!page || !f || !f->element || !reason) return 1;
  return isNewParagraph(page, f, reason, 0);
}

// ---- Paragraph records and collection ----

ParaInfo* pageAddParagraph(YZVPage* page, WordRun* first) {
  if (!first) return nullptr;
  page->paraPool.push_back(std::make_unique<ParaInfo>());
  ParaInfo* p = page->paraPool.back().get();
  p->item.kind = kItemPara;
  p->item.page = page;
  p->firstRun = first;
  p->item.rect = wordRunChainRect(first);
  p->item.zone = page->doc->zoneAssignment ? pageZoneFor(page, p->item.rect) : 0;
  for (WordRun* r = first; r; r = r->next) r->owner = p;
  p->next = page->paragraphs;
  page->paragraphs = p;
  ++page->paraCount;
  return p;
}

void pageCloseParagraph(YZVPage* page) {
  WordRun* chain = Chain(page);
  if (chain) {
    ParaInfo* para = pageAddParagraph(page, chain);
    if (isPartOfGalley(page, para)) galleyAppendPara(&page->info, para);
    else galleyCreate(page, para);
  }
  pageResetWordRuns(page);
}

void pageSplitSidewaysJumps(YZVPage* page) {
  WordRun* a = Chain(page);
  while (a && a->next) {
    WordRun* b = a->next;
    const YzvRect ra = wordRunRect(a), rb = wordRunRect(b);
    if (ra.left - rb.right > 44 || rb.left - ra.right > 44) {
      WordRun* current = page->current;
      a->next = nullptr;
      wordRunNoteReshape();
      pageCloseParagraph(page);
      page->head.next = b;
      b->flags |= kRunParaStart | kRunSplitOff;
      b->owner = nullptr;
      page->current = current;
    }
    a = b;
  }
  // A blank last line with a line before it is dropped.
  WordRun* prev = nullptr;
  for (WordRun* x = Chain(page); x; x = x->next) {
    if (!x->next && prev && wordRunIsBlank(x)) {
      if (page->current == x) page->current = prev;
      prev->next = nullptr;
      wordRunNoteReshape();
      break;
    }
    prev = x;
  }
}

namespace {

// The fragment goes on with the run's last word: letters or digits on both
// sides, on one baseline, touching or overlapping a little as kerned glyphs
// do, with no space between.
bool continuesWord(const WordRun* run, const TextFragment* f) {
  if (!run || run->fragments.empty() || f->text.empty()) return false;
  const TextFragment* last = run->fragments.back();
  if (last->text.empty() || last->spaceFollows || !yzvIsAlnum(last->text.back()) || !yzvIsAlnum(f->text[0])) {
    return false;
  }
  if (std::fabs(quadAngle(f->quad)) > 0.01f || std::fabs(quadAngle(last->quad)) > 0.01f) return false;
  const float size = std::min(last->fontSize, f->fontSize);
  if (!(size > 0)) return false;
  const float gap = f->rect.left - last->rect.right;
  return std::fabs(f->rect.bottom - last->rect.bottom) < 0.2f * size && gap > -0.25f * size && gap <= 0.12f * size;
}

// Whether f goes on with the run's last fragment in the line the engine
// held past a galley's foot: both were read under that galley's clip.
bool heldOnInGalley(const WordRun* run, const TextFragment* f) {
  if (!run || run->fragments.empty() || !f->element) return false;
  const TextFragment* last = run->fragments.back();
  if (!last->element || !(last->element->flags & kXQTextHeldByGalley) || !(f->element->flags & kXQTextHeldByGalley)) {
    return false;
  }
  return last->element->galleyNumber > 0 && last->element->galleyNumber == f->element->galleyNumber;
}

// Blanks a matrix of no width collapses (drawn at the page's edge between
// the two objects of one word, say): they show nothing and have no place.
// Asked of every fragment: the text first, as nearly every fragment's
// first letter answers.
bool BlankOfNoWidth(const TextFragment* f) {
  if (!std::all_of(f->text.begin(), f->text.end(), IsSpaceUnit)) return false;
  const YzvQuad& q = f->quad;
  const float reach = 0.001f * std::max(f->fontSize, 0.0f);
  const auto length = [](const YzvPoint& a, const YzvPoint& b) {
    return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
  };
  return length(q.corner[0], q.corner[3]) <= reach * reach && length(q.corner[1], q.corner[2]) <= reach * reach;
}

// The run's last fragment and f stand in one box an earlier session wrote:
// a line of it that grew into a field's box was set there as a line of
// that paragraph, not as the field's label.
bool sameWrittenBox(YZVPage* page, const WordRun* run, const TextFragment* f) {
  if (!run || run->fragments.empty() || !f->element || f->element->galleyNumber <= 0) return false;
  const int32_t own = writtenGalleyOf(page, f);
  return own != 0 && writtenGalleyOf(page, run->fragments.back()) == own;
}

// A blank that closes the line above the current one, drawn after the
// current line's first words: a session that wrote new text at a line's
// start kept the closing blank of the line before as a piece of its own,
// after the new text. Taken for a line of its own up there, it cut the
// line it interrupted in two, read as two paragraphs or as a line set in,
// and the next edit printed the halves over each other. The blank goes to
// the end of the line it closes.

bool ClosesLineAbove(YZVPage* page, TextFragment* f) {
  if (f->text.empty() || !(f->fontSize > 0) || !std::all_of(f->text.begin(), f->text.end(), IsSpaceUnit)) return false;
  const WordRun* current = page->current;
  if (!current || current == &page->head || current->fragments.empty()) return false;
  // The line before the current one is, but for a run or two made and
  // dropped on the way, the run made before it.
  WordRun* above = nullptr;
  int looked = 0;
  for (auto it = page->runPool.rbegin(); it != page->runPool.rend() && looked < 4; ++it, ++looked) {
    if (it->get()->next == current) {
      above = it->get();
      break;
    }
  }
  if (!above || above == &page->head || above->fragments.empty() || (above->flags & kRunRemoved)) return false;
  // Upright text on the line above's baseline, in its size, and not on
  // the current line's.
  const TextFragment* end = above->fragments.back();
  const float size = f->fontSize;
  if (quadAngle(f->quad) != 0 || quadAngle(end->quad) != 0 || std::fabs(end->fontSize - size) > 0.05f * size ||
      std::fabs(end->rect.bottom - f->rect.bottom) > 0.1f * size ||
      std::fabs(current->fragments.back()->rect.bottom - f->rect.bottom) < 0.5f * size) {
    return false;
  }
  const YzvRect rr = wordRunRect(above);
  const float width = rectWidth(f->rect);
  if (f->rect.left < rr.right - 0.2f * width || f->rect.left > rr.right + 0.5f * f->fontSize) return false;
  wordRunAddFragment(page->doc->toolkit, above, f);
  page->interruptedLine = current;
  return true;
}

}  // namespace

void pageAddFragment(YZVPage* page, TextFragment* f) {
  YZVDoc* doc = page->doc;
  Toolkit* tk = doc->toolkit;
  WordRun* run = page->current;
  const WordRun* interrupted = page->interruptedLine;
  page->interruptedLine = nullptr;
  const bool chain_empty = Chain(page) == nullptr;
  // Such a blank goes on a run that takes it, as any space does; where none
  // does, it is let go: as a run of its own it ended the line it stood in
  // and parted the two halves of the word.
  const bool no_width = BlankOfNoWidth(f);
  if (page->dropCapCheck && !chain_empty && !no_width) {
    page->dropCapCheck = 0;
    const YzvRect R = wordRunRect(run);
    const float fh = rectHeight(f->rect);
    if (f->rect.top <= R.top && f->rect.bottom >= R.bottom && 0.25f * rectWidth(R) > f->rect.left - R.right &&
        fh > 0 && run->runFontSize / fh > 1.9f && rectHeight(R) > 1.5f * fh) {
      page->dropCapRect = R;
      page->dropCapPending = 1;
      if (doc->features & kFeatDropCaps) {
        wordRunAddFragment(tk, run, f);
        run->flags |= kRunDropCap;
        return;
      }
      pageCloseParagraph(page);
      WordRun* r = wordRunStart(page, f);
      r->flags |= kRunDropCap | kRunParaStart;
      return;
    }
  }
  // Cells of the page's tables keep their text apart.
  page->nextCell = nullptr;
  if (!page->tables.empty()) {
    const float cx = (f->rect.left + f->rect.right) / 2, cy = (f->rect.top + f->rect.bottom) / 2;
    for (auto& t : page->tables) {
      for (TableCell& c : t->cells) {
        if (cx >= c.rect.left && cx <= c.rect.right && cy >= c.rect.bottom && cy <= c.rect.top) page->nextCell = &c;
      }
    }
  }
  int must_break = 0;
  if (!chain_empty && page->nextCell != page->currentCell) {
    // A cell's edge inside a word parts nothing: the word stays in the cell
    // it began in.
    // Nor does it part a line held past its galley's foot under the clip
    // the engine wrote for it: the line is that box's own, unseen.
    if (continuesWord(run, f) || heldOnInGalley(run, f)) page->nextCell = page->currentCell;
    else must_break = 1;
  }
  if (!chain_empty && !must_break && run && !run->fragments.empty() && doc->tagged) {
    // Tagged text: a fragment of another structure element beyond a gap
    // wider than a word space is a neighbouring cell or column on the same
    // baseline, not the line's next word.
    const TextFragment* last = run->fragments.back();
    const float size = std::max(last->fontSize, f->fontSize);
    if (last->element && last->element->structItem && f->element->structItem &&
        !xqSameContainer(last->element->structItem, f->element->structItem) && size > 0 &&
        f->rect.left - last->rect.right > 0.8f * size) {
      must_break = 1;
    }
  }
  if (!chain_empty && !must_break && run && !run->fragments.empty()) {
    // A box an earlier session wrote and the text beside it on its baseline
    // that it did not write (a row's label, the number at its end) are as
    // many boxes as it held: beyond a gap wider than a word space, the text
    // that comes to the box's own under its mark, or leaves it for text of
    // none, starts a line. (Boxes it wrote side by side on a line, a
    // mirrored run's between two, keep to their line as they did; text
    // after the box whose mark's number it keeps only lies in its frame.)
    const TextFragment* last = run->fragments.back();
    const float size = std::max(last->fontSize, f->fontSize);
    const int32_t was = last->element ? last->element->galleyNumber : 0, is = f->element->galleyNumber;
    if ((was > 0 || is > 0) && size > 0 && f->rect.left - last->rect.right > 0.8f * size) {
      const int32_t was_own = writtenGalleyOf(page, last), is_own = writtenGalleyOf(page, f);
      if ((was_own == 0) != (is_own == 0) && (was != is || was_own != 0)) must_break = 1;
    }
  }
  if (!chain_empty && !must_break && run == interrupted && !run->fragments.empty()) {
    // Where the blank came between them, the text of another box the
    // session wrote starts a line of its own, as it did with the blank
    // read in its place: set on in this line, a word that box breaks across
    // its lines was parted from its second half.
    const int32_t was_own = writtenGalleyOf(page, run->fragments.back()), is_own = writtenGalleyOf(page, f);
    if (was_own != 0 && is_own != 0 && was_own != is_own) must_break = 1;
  }
  if (!chain_empty && !must_break) {
    const YzvRect run_rect = wordRunRect(run);
    YzvRect rr = run_rect;
    if (wordRunAcceptsFragment(run, &rr, f, &must_break)) {
      wordRunAddFragment(tk, run, f, &run_rect);
      return;
    }
  }
  if (no_width) return;
  if (!chain_empty && !must_break && ClosesLineAbove(page, f)) return;
  // Out of content order: a lowered script joins the word it touches; a
  // fragment that belongs to a line collected earlier waits until the
  // galleys exist.
  if (!page->nextCell && !(doc->features & kFeatShatter) && attachLoweredScript(page, f)) return;
  if (!page->nextCell && !(doc->features & kFeatShatter) && fragmentContinuesCollectedLine(page, f)) {
    page->leftovers.push_back(f);
    return;
  }
  // A line in a field's or button's box and the line before it outside
  // it (or in another) are two labels, never one paragraph.
  if (!must_break && !chain_empty && !page->fieldFrames.empty() && run && !run->fragments.empty() &&
      !sameWrittenBox(page, run, f)) {
    const YzvRect& a = run->fragments.back()->rect;
    const bool stacked = f->rect.top <= a.bottom || f->rect.bottom >= a.top;
    if (fieldFramesPart(page, a, f->rect, stacked)) must_break = 1;
  }
  uint32_t reason = 0;
  paraSplitLineAtGaps(page);
  wordRunMarkScripts(page);
  if (Chain(page) == nullptr || must_break || wordRunIsNewParagraph(page, f, &reason)) {
    if (reason != kRunStructure) pageSplitSidewaysJumps(page);
    pageCloseParagraph(page);
    reason |= kRunParaStart;
    page->currentCell = page->nextCell;
  }
  WordRun* r = wordRunStart(page, f);
  r->flags |= reason;
}

namespace {

void (*g_collect_probe)(YZVPage*, TextFragment*) = nullptr;

}  // namespace

void pageSetCollectProbe(void (*probe)(YZVPage* page, TextFragment* f)) { g_collect_probe = probe; }

int pageCollectText(YZVPage* page) {
  YZVDoc* doc = page->doc;
  void (*const probe)(YZVPage*, TextFragment*) = g_collect_probe;
  pageResetWordRuns(page);
  page->interruptedLine = nullptr;
  page->leftovers.clear();
  page->leftoverBudget = 0;
  page->noteScanBudget = 0;
  page->zoneAsked.known = 0;
  page->zoneAsked.allOwn =
      std::all_of(page->zones.begin(), page->zones.end(), [](const PageZone& z) { return z.number == 0; });
  page->zoneAsked.zoneCount = page->zones.size();
  doc->currentMarkedContent = 0;
  for (auto& fp : page->words) {
    if (fp->element) {
      doc->currentMarkedContent = fp->element->markedContent;
      break;
    }
  }
  page->breakMarkedBoxes.clear();
  // A box whose paragraphs the engine's own marks named was written with a
  // mark at every break it holds, though one of a single paragraph carries
  // none on its text (its closing mark stands after it): its wrapped lines
  // are one paragraph still. Read by their spacing instead, a box set at a
  // wide leading came back one paragraph a line, and the next edit broke
  // it there.
  const XQParaStyleMarks* named = xqPageParaStyleMarks(page->engine);
  int32_t asked = 0;
  for (auto& fp : page->words) {
    const TextFragment* f = fp.get();
    if (!f->element || f->element->galleyNumber <= 0 || f->element->galleyNumber == asked) continue;
    const bool marked = (f->element->flags & (kXQPendingLineBreak | kXQPendingParaBreak)) != 0 ||
                        (named && named->lastByGalley.count(f->element->galleyNumber) > 0);
    if (!marked) continue;
    const int32_t own = writtenGalleyOf(page, f);
    if (own != 0) asked = own;
    std::vector<int32_t>& known = page->breakMarkedBoxes;
    if (own != 0 && known.size() < 10000 && std::find(known.begin(), known.end(), own) == known.end()) known.push_back(own);
  }
  for (auto& fp : page->words) {
    TextFragment* f = fp.get();
    if (!f->element || f->text.empty()) continue;
    if (f->quad.corner[1].y == f->quad.corner[0].y && f->quad.corner[1].x == f->quad.corner[3].x) continue;
    if (!page->deadZones.empty() && pageInDeadZone(page, f->rect)) continue;
    if (probe) probe(page, f);
    page->collectAt = size_t(&fp - page->words.data());
    pageAddFragment(page, f);
  }
  page->collectAt = SIZE_MAX;
  wordRunMarkScripts(page);
  paraSplitLineAtGaps(page);
  return 0;
}

// ---- Paragraph operations and passes ----

void galleyRemoveParaSlot(Galley* g, int slot) {
  if (!g || slot < 0 || slot >= g->paraCount) return;
  for (int j = slot; j + 1 < g->paraCount; ++j) g->paras[size_t(j)] = g->paras[size_t(j + 1)];
  g->paras[size_t(--g->paraCount)] = nullptr;
}

void paraJoinChains(WordRun* last, WordRun* first, Galley* g) {
  if (!last || !first || !g) return;
  ParaInfo* owner = last->owner;
  ParaInfo* dropped = first->owner;
  last->next = first;
  wordRunNoteReshape();
  for (WordRun* r = first; r; r = r->next) r->owner = owner;
  for (int i = 0; i < g->paraCount; ++i) {
    if (g->paras[size_t(i)] == first) {
      galleyRemoveParaSlot(g, i);
      break;
    }
  }
  YZVPage* page = g->item.page;
  for (ParaInfo** p = &page->paragraphs; *p; p = &(*p)->next) {
    if (*p == dropped && dropped != owner) {
      *p = dropped->next;
      --page->paraCount;
      break;
    }
  }
  if (owner) owner->item.rect = wordRunChainRect(owner->firstRun);
}

int wordRunBigGapIndex(const Toolkit* tk, const WordRun* run, int skip) {
  if (run->fragments.size() <= 1 || run->text.empty()) return -1;
  float ratio = float(toolkitGetParam(tk, kBigGapRatio));
  const bool layout = (run->page->doc->features & kFeatLayout) != 0;
  if (layout && !toolkitGetSwitch(tk, 2)) ratio = 1.2f;
  float sum = 0;
  for (float g : run->gaps) sum += g;
  // The run's length along its own baseline: across the page for level
  // text, up or down it for a sideways run.
  const YzvQuad& q = run->quad;
  const float length = quadAngle(q) == 0 ? q.corner[2].x - q.corner[1].x
                                         : std::hypot(q.corner[2].x - q.corner[1].x, q.corner[2].y - q.corner[1].y);
  float t = (length - sum) / float(run->text.size()) * ratio;
  if (!layout) t = std::max(t, 10.0f);
  for (int i = std::max(1, skip + 1); i < run->FragmentCount(); ++i) {
    if (run->gaps[size_t(i)] > t) return i;
  }
  return -1;
}

namespace {

bool wordRunGapSplitAllowed(const WordRun* run, int i) {
  if (run->gaps[size_t(i)] > 72) return true;
  const TextFragment* a = run->fragments[size_t(i - 1)];
  if (!a->text.empty() && IsSpaceUnit(a->text[0])) return false;
  for (size_t k = size_t(i); k < run->fragments.size(); ++k) {
    for (char16_t c : run->fragments[k]->text) {
      if (c != 0x20) return true;
    }
  }
  return false;
}

// Moves fragments from n on into a new run after run.
WordRun* wordRunSplitAt(YZVPage* page, WordRun* run, int n) {
  wordRunNoteReshape();
  WordRun* r = wordRunAlloc(page);
  r->owner = run->owner;
  r->flags = run->flags | kRunSplitOff;
  r->runFontSize = run->runFontSize;
  r->runFontName = run->runFontName;
  r->curFontSize = run->curFontSize;
  r->curFontName = run->curFontName;
  std::vector<TextFragment*> moved(run->fragments.begin() + n, run->fragments.end());
  std::vector<TextFragment*> kept(run->fragments.begin(), run->fragments.begin() + n);
  auto rebuild = [&](WordRun* x, const std::vector<TextFragment*>& frags) {
    x->fragments.clear();
    x->sizeCovers = 0;
    x->text.clear();
    x->gaps.clear();
    x->offsets.clear();
    x->kinds.clear();
    x->advance = 0;
    // A turned run keeps its turn: its gaps are measured along its own
    // baseline and its quad is turned with it. Made level from the
    // fragments' bounds, a sideways run's gaps read as nothing (every
    // fragment shares its left edge), so labels far apart along it were
    // never parted, and it read as a level line beside its neighbours.
    const bool turned = std::fabs(quadAngle(frags[0]->quad)) > 0.0005f;
    for (size_t i = 0; i < frags.size(); ++i) {
      if (i) {
        x->text += kFragmentSeparator;
        if (frags[i - 1]->spaceFollows) x->text += kInferredSpace;
      }
      x->text += frags[i]->text;
      x->fragments.push_back(frags[i]);
      x->kinds.push_back(frags[i]->kind);
      if (turned) {
        x->gaps.push_back(i ? quadBaselineGap(x->quad, frags[i]->quad) : 0);
        x->quad = i ? wordRunQuadUnion(x->quad, frags[i]->quad) : frags[0]->quad;
      } else {
        x->gaps.push_back(i ? frags[i]->rect.left - frags[i - 1]->rect.right : 0);
        x->quad = i ? YzvQuad{} : frags[0]->quad;
      }
      x->offsets.push_back(frags[i]->rect.left - frags[0]->rect.left);
      x->advance += float(frags[i]->text.size()) * frags[i]->fontSize;
    }
    if (turned) return;
    YzvRect u = frags[0]->rect;
    for (const TextFragment* f : frags) u = rectUnion(u, f->rect);
    x->quad = levelQuadLike(u, frags[0]->quad);
  };
  rebuild(run, kept);
  rebuild(r, moved);
  ++page->runCount;
  return r;
}

}  // namespace

void paraSplitLineAtGaps(YZVPage* page) {
  WordRun* run = page->current;
  YZVDoc* doc = page->doc;
  if (!run || run == &page->head || run->fragments.empty()) return;
  if (page->columnVerdict == 1 && !(doc->features & kFeatLayout)) return;
  if (!(doc->features & kFeatSplitLines)) return;
  int guard = 0;
  while (run && guard++ < 10000) {
    // A line without a wide gap, the most, is told without reading its
    // text for a leader.
    int k = 0, i = -1;
    for (;;) {
      i = wordRunBigGapIndex(doc->toolkit, run, k);
      if (i <= 0 || wordRunGapSplitAllowed(run, i)) break;
      ++k;
    }
    if (i <= 0) return;
    if (textHasLeader(run->text)) return;
    WordRun* r = wordRunSplitAt(page, run, i);
    run->next = nullptr;
    pageSplitSidewaysJumps(page);
    pageCloseParagraph(page);
    page->head.next = r;
    r->owner = nullptr;
    r->flags |= kRunParaStart;
    page->current = r;
    run = r;
  }
}

namespace {

// Whether c is a bullet: the ASCII answers read once from the full list,
// which a line's first letter would otherwise walk to its end.
bool IsBulletUnit(char16_t c) {
  static const std::array<bool, 128> ascii = [] {
    std::array<bool, 128> a{};
    for (int k = 0; k < 128; ++k) a[size_t(k)] = yzvIsBullet(k) != 0;
    return a;
  }();
  return c < 128 ? ascii[c] : yzvIsBullet(c) != 0;
}

}  // namespace

int wordRunListGap(const WordRun* run, int* text_fragment, int* symbol) {
  *symbol = 0;
  if (run->fragments.size() <= 1 || !(run->page->doc->features2 & kFeat2ListBreaks)) return 0;
  int a = 0;
  const int n = run->FragmentCount();
  auto has_text = [&](int k) {
    for (char16_t c : run->fragments[size_t(k)]->text) {
      if (!IsSpaceUnit(c)) return true;
    }
    return false;
  };
  while (a < n && !has_text(a)) ++a;
  if (a == n) return 0;
  int b = a;
  for (int k = a; k < n; ++k) {
    if (run->gaps[size_t(k)] > run->gaps[size_t(b)]) b = k;
  }
  const char16_t c = run->fragments[size_t(a)]->text[0];
  if (yzvIsDigit(c) || c == '*') return 0;
  if (IsBulletUnit(c)) {
    *symbol = 1;
  } else if (sameFontName(run->fragments[0]->fontName, run->fragments[1]->fontName)) {
    return 0;
  } else if (b == a || !(run->gaps[size_t(b)] > 0.2f * run->fragments[size_t(a)]->fontSize)) {
    // A word in a font of its own that its text follows with no gap is an
    // emphasised word (a keyword in a code line), not a label.
    return 0;
  }
  if (run->fragments[0]->text.size() > 3 || b > 2) return 0;
  int t = b;
  while (t < n && !has_text(t)) ++t;
  *text_fragment = t;
  // A symbol face's glyph alone before the gap reads as the letter or
  // Latin-1 sign of its code ("h", "¢"): it is the item's bullet all
  // the same. Its own signs (plus-minus, degree, ...) read as themselves.
  if (!*symbol && c < 0x100 && run->fragments[size_t(a)]->text.size() == 1 &&
      std::u16string_view(u"\u00A0\u00AD\u00B0\u00B1\u00AC\u00B5\u00A9\u00AE").find(c) == std::u16string_view::npos &&
      xqFontNameIsSymbolic(run->fragments[size_t(a)]->fontName.c_str())) {
    *symbol = 1;
  }
  return 1;
}

namespace {

template <typename F>
void ForEachGalley(YZVPage* page, F f) {
  for (Galley* g : page->info.galleys) f(g);
}

}  // namespace

void paraJoinAlignedStarts(YZVPage* page) {
  ForEachGalley(page, [&](Galley* g) {
    float P = 0, W = 0;
    bool started = false;
    for (int s = 0; s < g->paraCount; ++s) {
      for (WordRun* r = g->paras[size_t(s)]; r; r = r->next) {
        if (r->flags & kRunRemoved) continue;
        // Where the line starts and ends along its own way: a line the
        // content turns (upright on a page its /Rotate turns) runs up or
        // down the page, or back across it.
        float x1 = r->quad.corner[1].x, x2 = r->quad.corner[2].x;
        if (const LineFrame frame = lineFrameOf(page, r); frame.Turned()) {
          const YzvRect R = frame(wordRunRect(r));
          x1 = R.left;
          x2 = R.right;
        }
        if (!started) {
          P = x1;
          started = true;
        }
        if (r->flags & kRunParaStart) {
          int tf = 0, sym = 0;
          if (W > 0 && (r->flags & kRunIndent) && W / 60 > std::fabs(x1 - P) && !wordRunListGap(r, &tf, &sym) &&
              !(r->flags & kRunProtectedStart)) {
            r->flags &= ~(kRunParaStart | kRunIndent);
          }
          W = 0;
        }
        W = std::max(W, x2 - x1);
        P = x1;
      }
    }
  });
}

void paraJoinCentredLines(YZVPage* page) {
  const Toolkit* tk = page->doc->toolkit;
  ForEachGalley(page, [&](Galley* g) {
    for (int s = 1; s < g->paraCount; ++s) {
      WordRun* F = g->paras[size_t(s)];
      if (!F || (F->flags & kRunRemoved) || !(F->flags & kRunIndent)) continue;
      WordRun* L = g->paras[size_t(s - 1)];
      while (L && L->next) L = L->next;
      if (!L) continue;
      if (toolkitGetParam(tk, kParaFontDiff) && L->curFontName != F->runFontName) continue;
      if (std::fabs(L->curFontSize - F->curFontSize) > float(toolkitGetParam(tk, kFontSizeDiff)) || wordRunIsBlank(L)) continue;
      // A line in another colour than the one it follows (a banner's white
      // heading under a dark title) is a heading of its own.
      if (!L->fragments.empty() && !F->fragments.empty() && L->fragments.back()->colour != F->fragments.front()->colour) {
        continue;
      }
      float lx1 = L->quad.corner[1].x, lx2 = L->quad.corner[2].x;
      float fx1 = F->quad.corner[1].x, fx2 = F->quad.corner[2].x;
      // Lines mirrored across their upright axis run leftwards: their
      // extents are measured from their left ends, as upright lines'. So
      // do lines turned upside down by their matrix: measured from their
      // starts, their widths came out negative, and a centred title under
      // a centred paragraph stayed a paragraph of its own, set from its
      // left when it wrapped.
      if ((frameMirrored(L->quad) == 'x' && frameMirrored(F->quad) == 'x') ||
          (frameTurnedHalfRound(L->quad) && frameTurnedHalfRound(F->quad))) {
        std::swap(lx1, lx2);
        std::swap(fx1, fx2);
      }
      // Lines turned a quarter (upright on a page its /Rotate turns back)
      // run up or down the page: their extents are read along them, where
      // across the page each line stood beside the other and never about
      // one middle.
      if (const LineFrame frame = lineFrameOf(page, L); frame.quarter && lineFrameOf(page, F) == frame) {
        const YzvRect a = frame(wordRunRect(L)), b = frame(wordRunRect(F));
        lx1 = a.left;
        lx2 = a.right;
        fx1 = b.left;
        fx2 = b.right;
      }
      if (!((fx2 - lx2) * (lx1 - fx1) > 0)) continue;
      const float lengths = float(L->text.size() + F->text.size());
      if (lengths == 0) continue;
      const float c = (fx2 - fx1 + lx2 - lx1) / lengths;
      const float dl = std::fabs(lx1 - fx1), dr = std::fabs(fx2 - lx2);
      if (!(dl + dr > c && c > std::fabs(dl - dr))) continue;
      F->flags &= ~uint32_t(0x280);
      paraJoinChains(L, F, g);
      --s;
    }
  });
}

// Lines set wider apart than ordinary leading (double-spaced text) were
// parted by the spacing test one by one. A line that is full, so that the
// next line's first word could not have gone on it, and the next line, at
// the spacing of the line above or below them, in the same font, left edge
// and galley, go on one paragraph: a list, a label column or a heading of
// such lines is short of the galley's edge or of a line's length, and
// stays apart. Lines drawn turned (a page its /Rotate shows upright) or
// mirrored are measured where they stand upright: read on the page, each
// line of such a paragraph stayed a paragraph of its own, and an edit
// wrapped only its own line, at ordinary leading, or set it smaller.
void paraJoinWideSpacedLines(YZVPage* page) {
  const YZVDoc* doc = page->doc;
  // What parted the next line from this one, other than its spacing, and
  // what makes a line no plain line of text.
  const uint32_t other = kRunIndent | kRunListItem | kRunZoneChange | kRunStructure | kRunProtectedStart;
  const uint32_t odd = kRunVerticalA | kRunVerticalB | kRunDropCap | kRunRemoved;
  // The frame a line reads upright in, mirrored ones too (their next line
  // lies below and their lines start at the left only there); none for
  // one mirrored across a diagonal.
  const auto frame_of = [page](const WordRun* r) -> std::optional<LineFrame> {
    const LineFrame frame = lineFrameOf(page, r);
    if (frame.quarter && frame.quarter != 'l' && frame.quarter != 'r') return std::nullopt;
    return frame;
  };
  ForEachGalley(page, [&](Galley* g) {
    // Set text fills its measure line after line; a list's one widest
    // item reaches the galley's edge by being the widest.
    int full = 0;
    for (int s = 0; s < g->paraCount && full < 3; ++s) {
      for (const WordRun* r = g->paras[size_t(s)]; r; r = r->next) {
        const std::optional<LineFrame> frame = r->fragments.empty() ? std::nullopt : frame_of(r);
        if (frame && (*frame)(wordRunRect(r)).right >= (*frame)(g->item.rect).right - r->runFontSize) ++full;
      }
    }
    if (full < 3) return;
    for (int s = 1; s < g->paraCount; ++s) {
      WordRun* F = g->paras[size_t(s)];
      WordRun* L = g->paras[size_t(s - 1)];
      if (!F || !L || F->next || F->fragments.empty()) continue;
      const WordRun* Q = nullptr;
      while (L->next) {
        Q = L;
        L = L->next;
      }
      if (!Q && s >= 2) {
        for (const WordRun* r = g->paras[size_t(s - 2)]; r; r = r->next) Q = r;
      }
      const WordRun* N = s + 1 < g->paraCount ? g->paras[size_t(s + 1)] : nullptr;
      if ((F->flags & (kRunSpacing | other | odd)) != kRunSpacing || (L->flags & odd)) continue;
      if (L->fragments.empty() || wordRunIsBlank(L) || wordRunIsBlank(F) || textHasLeader(L->text)) continue;
      int tf = 0, sym = 0;
      if (wordRunListGap(F, &tf, &sym) || listLabelKind(doc, F->text)) continue;
      const float size = L->runFontSize;
      if (!(size > 0) || std::fabs(F->runFontSize - size) > 0.0005f || F->runFontName != L->runFontName) continue;
      const std::optional<LineFrame> frame = frame_of(L);
      if (!frame || frame_of(F) != frame) continue;
      // Spacing is taken between first fragments: a turned glyph in a line
      // stretches the line's box, not its baseline.
      const auto foot = [&](const WordRun* r) { return (*frame)(r->fragments.front()->rect).bottom; };
      const YzvRect A = (*frame)(wordRunRect(L)), B = (*frame)(wordRunRect(F)), G = (*frame)(g->item.rect);
      // A line of prose, not a label or a name: twenty sizes long at least,
      // of words.
      if (A.right - A.left < 20 * size) continue;
      int words = 0;
      for (size_t k = 0; k < L->text.size(); ++k) {
        if (!IsGap(L->text[k]) && (k == 0 || IsGap(L->text[k - 1]))) ++words;
      }
      if (words < 4) continue;
      // A full line that ends a sentence or clause before a capital may
      // end an item: such a line keeps its break.
      if (textEndsSentence(L->text) && !textStartsLower(F->text)) continue;
      // From one and a half sizes apart, which the spacing test parts
      // (a paragraph set at 150 %), as measured in float.
      const float d = (foot(L) - foot(F)) / size;
      if (!(d > 1.45f && d < 2.6f)) continue;
      // The same wide spacing stands next to the pair: the text is set so.
      const auto same = [&](const WordRun* upper, const WordRun* lower) {
        if (!upper || !lower || upper->fragments.empty() || lower->fragments.empty()) return false;
        const WordRun* r = upper == L ? lower : upper;
        if (std::fabs(r->runFontSize - size) > 0.0005f || frame_of(r) != frame) return false;
        return std::fabs((foot(upper) - foot(lower)) / size - d) <= 0.05f;
      };
      if (!same(Q, L) && !same(F, N)) continue;
      if (B.left > A.left + 0.5f * size) continue;
      const float h = 1.2f * wordRunFirstWordWidth(F);
      if (!(h > 0) || G.right > h + A.right) continue;
      F->flags &= ~uint32_t(kRunSpacing | kRunParaStart);
      paraJoinChains(L, F, g);
      --s;
    }
  });
}

namespace {

// The run's last unit that is no gap; 0 without one.
char16_t LastUnit(const std::u16string& t) {
  size_t i = t.size();
  while (i > 0 && IsGap(t[i - 1])) --i;
  return i > 0 ? t[i - 1] : 0;
}
// The index of the first unit from `from` on that is no gap; the size
// without one.
size_t FirstUnitAt(const std::u16string& t, size_t from) {
  while (from < t.size() && IsGap(t[from])) ++from;
  return from;
}

// A sentence ends at the run's end: a full stop, question or exclamation
// mark (ideographic, full-width, half-width or Latin), or an ellipsis,
// before any closing brackets and quotes.
bool EndsSentenceMark(const std::u16string& t) {
  size_t i = t.size();
  for (; i > 0; --i) {
    const char16_t c = t[i - 1];
    if (IsGap(c)) continue;
    const bool closing = c == 0x300D || c == 0x300F || c == 0xFF09 || c == 0x3011 || c == 0x3009 ||
                         c == 0x300B || c == 0x3015 || c == 0xFF63 || c == ')' || c == '"' || c == 0x201D ||
                         c == 0x2019;
    if (!closing) break;
  }
  if (i == 0) return false;
  const char16_t c = t[i - 1];
  return c == 0x3002 || c == 0xFF0E || c == 0xFF61 || c == 0xFF01 || c == 0xFF1F || c == '.' || c == '!' ||
         c == '?' || c == 0x2026 || c == 0x203C || c == 0x2047 || c == 0x2048 || c == 0x2049;
}

// A line that ends in `before` goes on with `after` in Chinese or
// Japanese text: `before` is such text but a digit (a contents line's page
// number), `after` such text or a letter or digit.
bool GoesOnUnspaced(char16_t before, char16_t after) {
  return yzvSetsUnspaced(before) && !yzvIsDigit(before) && (yzvSetsUnspaced(after) || yzvIsAlnum(after));
}

bool IsDigitUnit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19); }

// A digit, or an ideograph of one to ten.
bool IsNumeralUnit(char16_t c) {
  static constexpr std::u16string_view kOneToTen = u"\u4E00\u4E8C\u4E09\u56DB\u4E94\u516D\u4E03\u516B\u4E5D\u5341";
  return IsDigitUnit(c) || kOneToTen.find(c) != std::u16string_view::npos;
}

// The text opens at `at` with a list's label as Chinese and Japanese lists
// set them: a bullet or mark (・, ●, ■, ※, a circled number), or a number of
// up to three digits or numerals followed by a full stop, an ideographic
// comma or a closing parenthesis, or in parentheses.
bool OpensUnspacedItem(const std::u16string& t, size_t at) {
  const char16_t c = t[at];
  if (IsBulletUnit(c) || c == 0x30FB || c == 0x203B || (c >= 0x25A0 && c <= 0x25FF) || (c >= 0x2460 && c <= 0x24FF) ||
      (c >= 0x2600 && c <= 0x26FF) || (c >= 0x3220 && c <= 0x325F) || (c >= 0x3280 && c <= 0x32BF)) {
    return true;
  }
  const bool bracket = c == '(' || c == 0xFF08;
  const size_t from = bracket ? at + 1 : at;
  size_t k = from;
  while (k < t.size() && k - from < 3 && IsNumeralUnit(t[k])) ++k;
  if (k == from || k >= t.size()) return false;
  const char16_t close = t[k];
  if (close == ')' || close == 0xFF09) return true;
  return !bracket && (close == '.' || close == 0xFF0E || close == 0x3001);
}

}  // namespace

// Chinese and Japanese text is set 1.5 to 2 sizes apart, wider than the
// leading the spacing test allows, so it parted such a paragraph's lines
// one by one. Those lines break between any two characters: a wrapped line
// ends within about one character of the measure (two, where the next line
// opens with a pair no line may part), with no space at the break and no
// sentence's end. Such a line and the next one, in its font and size, not
// indented from it, at the spacing the paragraph's lines already stand at,
// go on one paragraph. A short line (a heading, a line its author ended) or
// one that ends a sentence keeps its break: a full line may end a
// paragraph too.
void paraJoinWrappedUnspacedLines(YZVPage* page) {
  const uint32_t other = kRunIndent | kRunListItem | kRunZoneChange | kRunStructure | kRunProtectedStart;
  const uint32_t odd = kRunVerticalA | kRunVerticalB | kRunDropCap | kRunRemoved;
  const auto upright = [](const WordRun* r) {
    return !frameTurnedHalfRound(r->quad) && !frameQuarterTurned(r->quad) && !frameMirrored(r->quad) &&
           !frameMirroredSideways(r->quad);
  };
  const auto foot = [](const WordRun* r) { return r->fragments.front()->rect.bottom; };
  ForEachGalley(page, [&](Galley* g) {
    const float measure = g->item.rect.right;
    for (int s = 1; s < g->paraCount; ++s) {
      WordRun* F = g->paras[size_t(s)];
      WordRun* L = g->paras[size_t(s - 1)];
      if (!F || !L || F->fragments.empty() || (F->flags & (kRunSpacing | other | odd)) != kRunSpacing) continue;
      const WordRun* Q = nullptr;  // the line above L in its paragraph
      while (L->next) {
        Q = L;
        L = L->next;
      }
      if (L->fragments.empty() || (L->flags & odd)) continue;
      // Told first from the two units at the break, which rule out all
      // text but Chinese and Japanese.
      const char16_t end = LastUnit(L->text);
      const size_t at = FirstUnitAt(F->text, 0);
      if (at >= F->text.size() || !GoesOnUnspaced(end, F->text[at]) || EndsSentenceMark(L->text)) continue;
      // A list's next item, or a line of contents, stays apart.
      int tf = 0, sym = 0;
      if (OpensUnspacedItem(F->text, at) || textHasLeader(L->text) || wordRunListGap(F, &tf, &sym) ||
          listLabelKind(page->doc, F->text)) {
        continue;
      }
      const float size = L->runFontSize;
      if (!(size > 0) || std::fabs(F->runFontSize - size) > 0.0005f || F->runFontName != L->runFontName) continue;
      if (!upright(L) || !upright(F) || wordRunIsBlank(L) || wordRunIsBlank(F)) continue;
      const YzvRect A = wordRunRect(L), B = wordRunRect(F);
      // A line of text, not a label or a name.
      if (A.right - A.left < 16 * size) continue;
      // Within a character of the measure; within two where the next line
      // opens with a pair no break parts, which took the character before
      // it along.
      const size_t second = FirstUnitAt(F->text, at + 1);
      const bool pair = second < F->text.size() && !yzvUnspacedLineBreak(F->text[at], F->text[second]);
      if (measure - A.right > (pair ? 2.1f : 1.1f) * size) continue;
      // Not indented from the line above; a first line may stand indented
      // from the next (by an em or two).
      if (B.left > A.left + 0.5f * size || (Q && B.left < A.left - 0.5f * size) || B.left < A.left - 2.5f * size) {
        continue;
      }
      const float d = (foot(L) - foot(F)) / size;
      if (!(d > 1.0f && d <= 2.1f)) continue;
      if (Q && (Q->fragments.empty() || std::fabs((foot(Q) - foot(L)) / size - d) > 0.1f)) continue;
      if (F->next && !F->next->fragments.empty() && std::fabs((foot(F) - foot(F->next)) / size - d) > 0.1f) continue;
      F->flags &= ~uint32_t(kRunSpacing | kRunParaStart);
      paraJoinChains(L, F, g);
      --s;
    }
  });
}

void paraSplitNumberedLists(YZVPage* page) {
  const YZVDoc* doc = page->doc;
  for (ParaInfo* p = page->paragraphs; p; p = p->next) {
    WordRun* prev = nullptr;
    for (WordRun* r = p->firstRun; r; r = r->next) {
      int tf = 0, sym = 0;
      const bool label = wordRunListGap(r, &tf, &sym) || listLabelKind(doc, r->text);
      if (label && prev && (sym || textEndsSentence(prev->text) || (p->firstRun->flags & kRunListItem))) {
        r->flags |= kRunNumberedList | kRunParaStart;
      }
      prev = r;
    }
  }
}

WordRun* galleyInsertParaAfter(YZVPage* page, Galley* g, int slot, WordRun* before) {
  if (!page || !g || !before || !before->next || slot < 0 || slot >= g->paraCount) return nullptr;
  if (g->paraCount >= kMaxParasPerGalley) return nullptr;
  WordRun* n = before->next;
  before->next = nullptr;
  wordRunNoteReshape();
  pageAddParagraph(page, n);
  for (int j = g->paraCount; j > slot + 1; --j) g->paras[size_t(j)] = g->paras[size_t(j - 1)];
  g->paras[size_t(slot + 1)] = n;
  ++g->paraCount;
  if (before->owner) before->owner->item.rect = wordRunChainRect(before->owner->firstRun);
  return n;
}

// Splits galley paragraphs at runs that start a new paragraph.
void paraSplitAtStarts(YZVPage* page) {
  for (Galley* g : page->info.galleys) {
    for (int s = 0; s < g->paraCount; ++s) {
      for (WordRun* r = g->paras[size_t(s)]; r && r->next; r = r->next) {
        WordRun* n = r->next;
        if (!(n->flags & (kRunParaStart | kRunListItem))) continue;
        galleyInsertParaAfter(page, g, s, r);
        break;
      }
    }
  }
}

void paraJoinSplitLines(YZVPage* page) {
  auto& gs = page->info.galleys;
  // A join touches only the two galleys it joins: the pairs before them
  // failed and still fail, and the next pass starts at the pair that ends
  // with the joined galley. Starting each pass at the page's first galley
  // made a page of many split lines quadratic.
  size_t start = 0;
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = start; i + 1 < gs.size() && !joined; ++i) {
      Galley* g = gs[i];
      Galley* h = gs[i + 1];
      if (g->paraCount < 1 || h->paraCount < 1 || g->paraCount + h->paraCount >= kGalleySlots) continue;
      WordRun* a_first = g->paras[size_t(g->paraCount - 1)];
      WordRun* a = a_first;
      while (a->next) a = a->next;
      WordRun* b = h->paras[0];
      if (a->fragments.empty() || b->fragments.empty()) continue;
      // The tests below read upright lines: turned text (a page turned by
      // its /Rotate) has its lines side by side in page space, and two of
      // them would pass for the halves of one.
      if (std::fabs(quadAngle(a->quad)) > 0.0005f || std::fabs(quadAngle(b->quad)) > 0.0005f) continue;
      if (!rectsOverlapStrict(wordRunChainRect(a_first), wordRunChainRect(b)) &&
          !rectsOverlapStrict(wordRunRect(a), wordRunRect(b))) {
        // The two lines must meet: B continues A on its own baseline.
        const YzvRect ra = wordRunRect(a), rb = wordRunRect(b);
        if (!(ra.bottom < rb.top && rb.bottom < ra.top && rb.left - ra.right < 2 * a->runFontSize)) continue;
        // A rule or drawn line between them is what cut the line; so is
        // the edge of a button's or field's box.
        if (verticalRuleBetween(page, ra, rb) || fieldFramesPart(page, ra, rb)) continue;
      }
      if (std::fabs(a->runFontSize - b->runFontSize) > 0.0005f || a->runFontName != b->runFontName) continue;
      if (std::fabs(a->quad.corner[0].y - b->quad.corner[0].y) > 0.0005f) continue;
      if (a->quad.corner[3].x > b->quad.corner[0].x) continue;
      if (clipsDiffer(a->fragments.back(), b->fragments.front())) continue;
      // The line goes back together: B's first run is absorbed into A's
      // last run and the rest of its paragraphs follow.
      WordRun* after = b->next;
      a->text += kFragmentSeparator;
      // The gap between the halves is a space when a word run would see one.
      const int32_t ratio = toolkitGetParam(page->doc->toolkit, kFontSizeGapRatio);
      const float space = a->curFontSize / (ratio ? float(ratio) / 10.0f : 8.9f);
      if (wordRunRect(b).left - wordRunRect(a).right > space) {
        a->text += kInferredSpace;
        a->fragments.back()->spaceFollows = 1;
      }
      a->text += b->text;
      for (size_t k = 0; k < b->fragments.size(); ++k) {
        a->fragments.push_back(b->fragments[k]);
        a->kinds.push_back(b->kinds[k]);
        a->gaps.push_back(b->gaps[k]);
        a->offsets.push_back(b->offsets[k]);
      }
      const YzvRect u = rectUnion(wordRunRect(a), wordRunRect(b));
      a->quad = levelQuadLike(u, a->quad);
      wordRunNoteReshape();
      a->next = after;
      for (WordRun* r = after; r; r = r->next) r->owner = a->owner;
      b->flags |= kRunRemoved;
      b->fragments.clear();
      b->sizeCovers = 0;
      b->text.clear();
      mergeAdjacentGalleys(page, i, 1);
      if (a->owner) a->owner->item.rect = wordRunChainRect(a->owner->firstRun);
      joined = true;
      start = i > 0 ? i - 1 : 0;
    }
  }
}

namespace {

struct WordStart {
  float left = 0;
  std::u16string text;
};

// The run's words, each with where its first glyph's ink starts; with
// `first_only`, only the first (a line pushed in by leading spaces reads
// from there).
std::vector<WordStart> wordStarts(const WordRun* run, bool first_only) {
  std::vector<WordStart> out;
  if (!run || run->fragments.empty()) return out;
  size_t k = 0, unit = 0;
  bool started = false;
  for (char16_t c : run->text) {
    if (c == kFragmentSeparator) {
      ++k;
      unit = 0;
      continue;
    }
    if (k >= run->fragments.size()) break;
    // A space read into the gap between fragments is no unit of either.
    if (c == kInferredSpace) {
      started = false;
      continue;
    }
    const bool space = c == 0x20 || c == 0xA0 || c == '\t';
    if (space) {
      if (started && first_only) break;
      started = false;
    } else {
      if (!started) {
        const TextFragment* f = run->fragments[k];
        const float n = float(std::max<size_t>(f->text.size(), 1)), w = rectWidth(f->rect);
        out.push_back({unit < f->glyphLeft.size() ? f->glyphLeft[unit] : f->rect.left + w * float(unit) / n, {}});
        started = true;
      }
      out.back().text += c;
    }
    ++unit;
  }
  return out;
}

// A list label as the word before an item's text: "2.", "b)", "(iv)",
// "1.2.". A word of several letters not all roman numerals ("ART.", a
// sentence's last word) is text going on, not a label.
bool labelWord(const std::u16string& w) {
  if (w.size() < 2 || w.size() > 5) return false;
  const char16_t last = w.back();
  if (last != '.' && last != ')') return false;
  const size_t from = w[0] == '(' ? 1 : 0;
  if (from + 1 >= w.size()) return false;
  bool digits = true, roman = true;
  size_t letters = 0;
  for (size_t i = from; i + 1 < w.size(); ++i) {
    const char16_t c = w[i];
    if (yzvIsDigit(c) || (c == '.' && i > from)) {
      roman = false;
      continue;
    }
    if (!yzvIsAlpha(c)) return false;
    digits = false;
    ++letters;
    const char16_t l = c >= 'A' && c <= 'Z' ? char16_t(c - 'A' + 'a') : c;
    if (l != 'i' && l != 'v' && l != 'x' && l != 'l' && l != 'c' && l != 'd' && l != 'm') roman = false;
  }
  return digits || letters == 1 || roman;
}

}  // namespace

bool wordRunGoesOnSpacedItem(const WordRun* item, const WordRun* before, const WordRun* line) {
  if (!item || !before || !line || line->text.empty() || line->text[0] != ' ') return false;
  // Glyph places read along each line's baseline (up or down the page for
  // text turned by the content): comparable between lines of one way only.
  const float turn = std::fabs(quadAngle(item->quad) - quadAngle(line->quad));
  if (!(std::min(turn, 360.0f - turn) <= 0.0005f)) return false;
  if (textEndsSentence(before->text) || textHasLeader(item->text)) return false;
  const std::vector<WordStart> ink = wordStarts(line, true);
  if (ink.empty() || labelWord(ink[0].text)) return false;
  const std::vector<WordStart> words = wordStarts(item, false);
  const float tolerance = std::max(0.15f * item->runFontSize, 0.5f);
  for (size_t w = 1; w < words.size(); ++w) {
    if (std::fabs(words[w].left - ink[0].left) <= tolerance) return labelWord(words[w - 1].text);
  }
  return false;
}

void paraJoinHangingIndents(YZVPage* page) {
  for (Galley* g : page->info.galleys) {
    for (int s = 1; s < g->paraCount; ++s) {
      WordRun* F = g->paras[size_t(s)];
      WordRun* P = g->paras[size_t(s - 1)];
      if (!(F->flags & (kRunIndent | kRunParaStart | kRunListItem)) && !F->text.empty() && F->text[0] == ' ') {
        WordRun* tail = P;
        while (tail->next) tail = tail->next;
        if (lineFrameOf(page, P) == lineFrameOf(page, F) && wordRunGoesOnSpacedItem(P, tail, F)) {
          paraJoinChains(tail, F, g);
          --s;
          continue;
        }
      }
      if (!(F->flags & kRunIndent) || P->next || textHasLeader(P->text)) continue;
      // Read where the lines stand as they read: on the page, the lines of
      // text turned by the content (shown upright on a turned page) follow
      // one another across, and each next line read as hung in by the
      // pitch.
      const LineFrame frame = lineFrameOf(page, P);
      if (!(lineFrameOf(page, F) == frame)) continue;
      const YzvRect B = frame(wordRunRect(P)), C = frame(wordRunChainRect(F));
      if (C.left - B.left <= 5 || (F->flags & kRunListItem)) continue;
      F->flags &= ~uint32_t(0x280);
      // A line pushed in by spaces under the item's text goes on with its
      // sentence, however short it ends.
      if (std::fabs(C.right - B.right) > 10 && !wordRunGoesOnSpacedItem(P, P, F)) F->flags |= kRunLineBreak;
      paraJoinChains(P, F, g);
      --s;
    }
  }
}

void paraSpeechMarkBreaks(YZVPage* page) {
  auto opens_quote = [](const std::u16string& t) {
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == kFragmentSeparator)) ++i;
    if (i >= t.size()) return false;
    const char16_t c = t[i];
    const char16_t d = i + 1 < t.size() ? t[i + 1] : 0;
    return c == 0x22 || c == 0x201C || c == 0x201D || (c == 0x27 && d == 0x27) || (c == 0x2018 && d == 0x2018);
  };
  auto opens_dash = [](const std::u16string& t) {
    for (char16_t c : t) {
      if (c == ' ' || c == kFragmentSeparator) continue;
      return c == 0x2013 || c == 0x2014;
    }
    return false;
  };
  for (ParaInfo* p = page->paragraphs; p; p = p->next) {
    for (WordRun* r = p->firstRun; r && r->next; r = r->next) {
      if (opens_quote(r->next->text) && textEndsSentence(r->text)) r->next->flags |= kRunParaStart;
    }
    for (WordRun* r = p->firstRun; r && r->next; r = r->next) {
      if (opens_dash(r->next->text) && textEndsSentence(r->text)) r->next->flags |= kRunParaStart;
    }
  }
}

float paraLineSpacing(const WordRun* run) {
  float sum = 0;
  int n = 0;
  for (const WordRun* r = run; r && r->next; r = r->next) {
    sum += wordRunRect(r).bottom - wordRunRect(r->next).bottom;
    ++n;
  }
  return n ? sum / float(n) : 0;
}

namespace {

bool firstFragmentTagged(const WordRun* r) {
  if (!r || r->fragments.empty() || !r->page) return false;
  const TextFragment* f = r->fragments.front();
  return r->page->doc->tagged && f->element && f->element->structItem;
}

bool startsListLabel(const WordRun* r) {
  int tf = 0, sym = 0;
  return wordRunListGap(r, &tf, &sym) || listLabelKind(r->page ? r->page->doc : nullptr, r->text);
}

}  // namespace

std::string runDominantStyle(const WordRun* r, float* size) {
  // A run in one style, the most, holds that style's every unit: no count.
  const TextFragment* style = nullptr;
  bool one_style = true;
  for (const TextFragment* f : r->fragments) {
    if (f->fontName.empty()) continue;
    if (!style) style = f;
    else if (!(f->fontSize == style->fontSize && sameFontName(f->fontName, style->fontName))) one_style = false;
    if (!one_style) break;
  }
  if (one_style) {
    if (size) *size = style ? style->fontSize : 0;
    return style ? style->fontName : std::string();
  }
  FontTally tally;
  fontTallyAdd(&tally, r, r->next);
  // Of styles holding as much text, the one met first stands: a run's
  // opening style decides its short-line test.
  const FontTally::Entry* best = nullptr;
  for (const FontTally::Entry& t : tally.entries) {
    if (!best || t.units > best->units) best = &t;
  }
  if (size) *size = best ? best->size : 0;
  return best ? best->name : std::string();
}

namespace {

// Hands each word's width of the run to `take` in order, until it answers
// false. A word may span fragments (pages that place glyph by glyph) or end
// inside one; the run's text says where its spaces fall. With `unspaced`,
// Chinese and Japanese text ends a word wherever a line may end between
// two of its characters with no space there: the first word a line of it
// could have taken up is mostly one character.
template <typename Take>
void eachWordWidth(const WordRun* run, Take take, bool unspaced = false) {
  if (!run || run->fragments.empty()) return;
  size_t k = 0, unit = 0;
  bool started = false;
  float left = 0, right = 0;
  char16_t before = 0;
  for (char16_t c : run->text) {
    if (c == kFragmentSeparator) {
      ++k;
      unit = 0;
      continue;
    }
    if (k >= run->fragments.size()) break;
    const bool space = c == 0x20 || c == 0xA0 || c == kInferredSpace || c == '\t';
    if (started && (space || (unspaced && yzvUnspacedLineBreak(before, c)))) {
      if (!take(right - left)) return;
      started = false;
    }
    before = c;
    const TextFragment* f = run->fragments[k];
    if (!space) {
      // Without glyph positions each unit takes an even share of the fragment.
      const float n = float(std::max<size_t>(f->text.size(), 1)), w = rectWidth(f->rect);
      const float l = unit < f->glyphLeft.size() ? f->glyphLeft[unit] : f->rect.left + w * float(unit) / n;
      const float r = unit < f->glyphRight.size() ? f->glyphRight[unit] : f->rect.left + w * float(unit + 1) / n;
      left = started ? std::min(left, l) : l;
      right = started ? std::max(right, r) : r;
      started = true;
    }
    ++unit;
  }
  if (started) take(right - left);
}

}  // namespace

std::vector<float> getWordWidths(const WordRun* run) {
  std::vector<float> widths;
  eachWordWidth(run, [&](float w) {
    widths.push_back(w);
    return true;
  });
  return widths;
}

float wordRunFirstWordWidth(const WordRun* run) {
  // Only the first word: the short-line pass asks this of every line.
  float first = 0;
  eachWordWidth(
      run,
      [&](float w) {
        first = w;
        return false;
      },
      true);
  return first;
}

float wordRunLastWordWidth(const WordRun* run) {
  const std::vector<float> w = getWordWidths(run);
  return w.empty() ? 0 : w.back();
}

namespace {

// Small painted shapes of the page, at most a few points across: bullets
// drawn as paths rather than set as glyphs. A page with very many of them
// is a drawing (a chart, a map) and gives none.
std::vector<YzvRect> drawnMarks(YZVPage* page) {
  std::vector<YzvRect> marks;
  if (!page->engine) return marks;
  const int32_t limit = yzvPageComplexity(page);
  int32_t examined = 0;
  for (XQVisual* v = xqPageFirstVisual(page->engine); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_PATH || v->hidden) continue;
    const auto* path = reinterpret_cast<const XQPathVisual*>(v);
    if (!path->ops || !path->points || path->linkFlags) continue;
    if (++examined > limit || marks.size() > 500) return {};
    const uint16_t op = path->paintOp;
    if (!(op == 1 || op == 3 || op == 5 || op == 6 || op == 15)) continue;
    XQPathStats stats;
    pathStatistics(path, &stats);
    const YzvRect r{stats.box.top, stats.box.left, stats.box.bottom, stats.box.right};
    const float w = rectWidth(r), h = rectHeight(r);
    if (w > 0.5f && h > 0.5f && w < 8 && h < 8) marks.push_back(r);
  }
  return marks;
}

// A line opened by a drawn bullet: a mark smaller than the text, within two
// sizes left of the line's first glyph, level with the line, all in the
// line's own frame.
bool opensWithDrawnMark(const std::vector<YzvRect>& marks, const WordRun* r, const LineFrame& frame) {
  const YzvRect R = frame(wordRunRect(r));
  const float size = r->runFontSize;
  if (!(size > 0)) return false;
  for (const YzvRect& page_mark : marks) {
    const YzvRect m = frame(page_mark);
    const float cy = (m.top + m.bottom) / 2, w = rectWidth(m), h = rectHeight(m);
    if (w > 0.8f * size || h > 0.8f * size || w < 0.15f * size || h < 0.15f * size) continue;
    if (m.right > R.left + 0.5f || R.left - m.right > 2 * size) continue;
    if (cy > R.bottom && cy < R.top) return true;
  }
  return false;
}

// A right-to-left line opened by a bullet glyph: its first fragment as
// read, its rightmost, is one bullet (a bullet character, or a symbol
// font's private-use glyph, which reads as a blank) set off from the
// line's text by a tab's gap, half an em or more. Such a line starts an
// item whatever the line before it, as a left-to-right item does by its
// hanging indent.
bool opensWithGlyphBullet(const WordRun* r, const LineFrame& framed) {
  if (r->fragments.size() < 2 || !textRunsRightToLeft(r->text)) return false;
  const TextFragment* mark = nullptr;
  YzvRect M{};
  for (const TextFragment* f : r->fragments) {
    const YzvRect F = framed(f->rect);
    if (!mark || F.right > M.right) {
      mark = f;
      M = F;
    }
  }
  const XQTextVisual* t = mark->element;
  if (!t || !t->string || !t->font) return false;
  const XQChar* glyph = nullptr;
  for (int32_t k = 0; k < t->string->length; ++k) {
    if (xqTextIsGapChar(t->string->chars[k])) continue;
    if (glyph) return false;
    glyph = &t->string->chars[k];
  }
  if (!glyph) return false;
  char16_t c = 0;
  for (char16_t u : mark->text) {
    if (!IsSpaceUnit(u) && u != kFragmentSeparator && u != kInferredSpace) c = c ? 1 : u;
  }
  if (c ? !IsBulletUnit(c) : !xqFontCodeReadsPrivateUse(t->font, glyph->code)) return false;
  const float size = mark->fontSize > 0 ? mark->fontSize : r->runFontSize;
  if (!(size > 0)) return false;
  float text_right = 0;
  bool any = false;
  for (const TextFragment* f : r->fragments) {
    if (f == mark) continue;
    bool ink = false;
    for (char16_t u : f->text) ink = ink || !IsGap(u);
    if (!ink) continue;
    const YzvRect F = framed(f->rect);
    text_right = any ? std::max(text_right, F.right) : F.right;
    any = true;
  }
  return any && M.left - text_right >= 0.5f * size;
}

// The pitch the line sets every letter at (a typewriter or program font),
// or 0 when its letters' advances differ.
float lineFixedPitch(const WordRun* r) {
  // A line's advances stand on the stack; a longer line's on the heap.
  size_t room = 0;
  for (const TextFragment* f : r->fragments) {
    room += std::min({f->text.size(), f->glyphLeft.size(), f->glyphRight.size()});
  }
  constexpr size_t kOnStack = 256;
  float on_stack[kOnStack];
  std::vector<float> on_heap;
  float* advances = on_stack;
  if (room > kOnStack) {
    on_heap.resize(room);
    advances = on_heap.data();
  }
  size_t count = 0;
  for (const TextFragment* f : r->fragments) {
    const size_t n = std::min({f->text.size(), f->glyphLeft.size(), f->glyphRight.size()});
    const char16_t* text = f->text.data();
    const float* left = f->glyphLeft.data();
    const float* right = f->glyphRight.data();
    for (size_t i = 0; i < n; ++i) {
      const char16_t c = text[i];
      if (c > 0x20 && c != kInferredSpace && c != kFragmentSeparator) advances[count++] = right[i] - left[i];
    }
  }
  if (count < 6) return 0;
  // Nine in ten advances within 3 % of the median leave at most one in ten
  // apart, and each of those spoils one pair of neighbours at most: the
  // other pairs hold two such advances, within 7 % of the smaller (the
  // margin covers rounding; tiny or negative advances count as close). A
  // line with more pairs apart, as any line of proportional type has
  // within its first words, sets no one pitch: answered without the
  // median's selection. An infinite advance (a damaged file) may stand as
  // the median and make every finite one its own: such a line takes the
  // full count.
  const size_t apart_most = count / 10;
  size_t apart = 0;
  for (size_t i = 0; i + 1 < count && apart <= apart_most; i += 2) {
    const float a = advances[i], b = advances[i + 1], low = std::min(a, b);
    apart += size_t(!(std::fabs(a - b) <= 0.07f * low || low < 1e-3f));
  }
  if (apart > apart_most) {
    bool wild = false;
    for (size_t i = 0; i < count; ++i) wild |= !(std::fabs(advances[i]) < 1e30f);
    if (!wild) return 0;
  }
  // The count below does not depend on the order: the median is taken in place.
  std::nth_element(advances, advances + count / 2, advances + count);
  const float pitch = advances[count / 2];
  if (!(pitch > 0)) return 0;
  const size_t at =
      size_t(std::count_if(advances, advances + count, [&](float a) { return std::fabs(a - pitch) <= 0.03f * pitch; }));
  return at * 10 >= count * 9 ? pitch : 0;
}

// A line in a font of one pitch that holds a gap of two letters or more
// inside it: a line of a program with a comment set in a column of its
// own, or of a table. Its text ends where the line does. The gaps between
// its pieces are measured along it, in its frame.
bool isColumnedCodeLine(const WordRun* r, float pitch, const LineFrame& frame) {
  float run_gap = 0;  // the spaces met in a row
  const TextFragment* before = nullptr;
  for (const TextFragment* f : r->fragments) {
    if (before && frame(f->rect).left - frame(before->rect).right >= 1.8f * pitch) return true;
    before = f;
    for (size_t i = 0; i < f->text.size() && i < f->glyphLeft.size() && i < f->glyphRight.size(); ++i) {
      const char16_t c = f->text[i];
      if (c == kFragmentSeparator) continue;
      if (c == 0x20 || c == kInferredSpace || c == 0xA0) {
        run_gap += std::max(0.0f, f->glyphRight[i] - f->glyphLeft[i]);
        if (run_gap >= 1.8f * pitch) return true;
      } else {
        run_gap = 0;
      }
    }
  }
  return false;
}

// Every gap of a columned line (see isColumnedCodeLine) holds a small
// picture set in the line: text flowing round an icon, not a listing's
// column.
bool gapsHoldPictures(const YZVPage* page, const WordRun* r, float pitch, const LineFrame& frame) {
  if (page->pictures.empty()) return false;
  const YzvRect line = frame(wordRunRect(r));
  const float height = line.top - line.bottom;
  bool any = false;
  const TextFragment* before = nullptr;
  for (const TextFragment* f : r->fragments) {
    if (before) {
      const float from = frame(before->rect).right, to = frame(f->rect).left;
      if (to - from >= 1.8f * pitch) {
        bool held = false;
        for (const auto& pic : page->pictures) {
          if (!pic) continue;
          const YzvRect P = frame(pic->visibleRect);
          held = held || (P.left >= from - pitch && P.right <= to + pitch && P.right - P.left >= 0.5f * (to - from) &&
                          P.bottom < line.top && P.top > line.bottom && P.top - P.bottom <= 4 * height);
        }
        if (!held) return false;
        any = true;
      }
    }
    before = f;
  }
  return any;
}

// lineFixedPitch of the last two lines asked: the short-line pass asks it
// of a line as the next one's predecessor, then again for its slack. The
// pass changes no line's fragments, so an answer holds while it runs.
class PitchMemo {
 public:
  float Of(const WordRun* r) {
    for (const Known& k : known_) {
      if (k.run == r) return k.pitch;
    }
    Known& slot = known_[next_];
    next_ ^= 1;
    slot = {r, lineFixedPitch(r)};
    return slot.pitch;
  }

 private:
  struct Known {
    const WordRun* run = nullptr;
    float pitch = 0;
  };
  Known known_[2];
  size_t next_ = 0;
};

// How a line in a font of one pitch spaces its words: spread, as a
// justified line is, when its letters stand at the pitch and it holds two
// word gaps or more, each wider than
// the pitch and all alike (those after a stop or a comma may be wider
// still, as a setter stretches them more); `off_grid` when they are no
// whole number of letters, which spaces typed at the pitch always are.
struct PitchSpread {
  bool spread = false;
  bool off_grid = false;
};

// The gaps are read along the baseline from the glyphs' edges: letters at
// one pitch touch, so a word gap is any room of half a letter or more.
PitchSpread pitchSpreadOf(const WordRun* r, float pitch) {
  constexpr size_t kGapsRead = 64;
  float gaps[kGapsRead];
  size_t count = 0;
  float low = 1e30f, high = 0, stop_low = 1e30f;
  bool started = false, paired = false, ascending = true, gap_seen = false;
  float lo_prev = 0, hi_prev = 0;
  char16_t before = 0;
  for (const TextFragment* f : r->fragments) {
    const size_t n = std::min({f->text.size(), f->glyphLeft.size(), f->glyphRight.size()});
    for (size_t i = 0; i < n; ++i) {
      const char16_t c = f->text[i];
      if (IsGap(c)) {
        gap_seen |= IsSpaceUnit(c);
        continue;
      }
      const float lo = std::min(f->glyphLeft[i], f->glyphRight[i]), hi = std::max(f->glyphLeft[i], f->glyphRight[i]);
      if (started) {
        // A line drawn leftwards (turned half round) reads from its right.
        if (!paired) ascending = lo >= lo_prev;
        paired = true;
        const float gap = ascending ? lo - hi_prev : lo_prev - hi;
        if (gap >= 0.5f * pitch) {
          if (count == kGapsRead) return {};
          if (!yzvIsAlnum(before)) {
            stop_low = std::min(stop_low, gap);
          } else {
            low = std::min(low, gap);
            high = std::max(high, gap);
          }
          gaps[count++] = gap;
        } else if (gap_seen || std::fabs(gap) > 0.05f * pitch) {
          // A space with no room, or letters set apart or over each other
          // (a line stretched by its letters, kerned): no line spread at
          // its word gaps alone.
          return {};
        }
      }
      started = true;
      gap_seen = false;
      lo_prev = lo;
      hi_prev = hi;
      before = c;
    }
  }
  if (count < 2 || !(high > 0)) return {};
  PitchSpread out;
  out.spread = low >= 1.1f * pitch && high - low <= 0.15f * pitch && stop_low >= low - 0.05f * pitch;
  if (!out.spread) return out;
  for (size_t k = 0; k < count && !out.off_grid; ++k) {
    const float letters = gaps[k] / pitch;
    out.off_grid = std::fabs(letters - std::round(letters)) >= 0.08f;
  }
  return out;
}

// The measure a paragraph in a font of one pitch is justified to, or 0
// for none: two of its lines or more at the pitch of `pitch` spread at
// their gaps and ending together there, one of them at least spread to
// no whole number of letters, and its last line not a program's line
// with a comment in a column of its own. Such lines are a justified
// paragraph's, set in a typewriter face, whatever their gaps' width.
float pitchJustifiedMeasure(const WordRun* first, float pitch, const LineFrame& frame) {
  constexpr size_t kEndsRead = 64;
  float ends[kEndsRead];
  bool off_grid[kEndsRead];
  size_t count = 0;
  const WordRun* last = nullptr;
  for (const WordRun* r = first; r; r = r->next) {
    if (r->fragments.empty()) continue;
    last = r;
    if (count == kEndsRead) continue;
    const float p = lineFixedPitch(r);
    if (!(p > 0) || std::fabs(p - pitch) > 0.03f * pitch) continue;
    const PitchSpread s = pitchSpreadOf(r, pitch);
    if (!s.spread) continue;
    ends[count] = frame(wordRunRect(r)).right;
    off_grid[count++] = s.off_grid;
  }
  if (count < 2) return 0;
  if (isColumnedCodeLine(last, pitch, frame) && !pitchSpreadOf(last, pitch).spread) return 0;
  // The measure most spread lines end at, and whether one of them is off
  // the grid of letters.
  float measure = 0;
  size_t best = 1;
  for (size_t a = 0; a < count; ++a) {
    size_t together = 0;
    bool any_off = false;
    for (size_t b = 0; b < count; ++b) {
      if (std::fabs(ends[a] - ends[b]) > 0.3f * pitch) continue;
      ++together;
      any_off |= off_grid[b];
    }
    if (any_off && together > best) {
      best = together;
      measure = ends[a];
    }
  }
  return measure;
}

// Lines of program text set one under the other at one pitch: the line
// after one whose comment stands in a column of its own starts a line of
// its own, never the wrapped rest of it. A line of a paragraph justified
// at its gaps (`measure`, read of the paragraph when first asked) is
// none: its gaps are spread, not set in columns.
bool followsCodeLine(const YZVPage* page, const WordRun* prev, const WordRun* r, const LineFrame& frame,
                     PitchMemo& pitches, const WordRun* first, std::optional<float>& measure) {
  const float pitch = pitches.Of(prev);
  if (!(pitch > 0) || !isColumnedCodeLine(prev, pitch, frame) || gapsHoldPictures(page, prev, pitch, frame)) return false;
  const float next = pitches.Of(r);
  if (!(next > 0 && std::fabs(next - pitch) <= 0.03f * pitch)) return false;
  if (!measure) measure = pitchJustifiedMeasure(first, pitch, frame);
  return !(*measure > 0 && std::fabs(frame(wordRunRect(prev)).right - *measure) <= 0.3f * pitch &&
           pitchSpreadOf(prev, pitch).spread);
}

// The width of the run's first word along its baseline, from its glyphs'
// edges, which are measured along the baseline whichever way it runs (the
// fragments' boxes are the page's and lie across a turned line); 0 when the
// edges are not known. Chinese and Japanese text ends its first word where
// a line may end with no space, as on an upright line: read up to the first
// space, a line of it was one word too long to have gone on the line before.
float firstWordAlong(const WordRun* run) {
  bool started = false;
  float left = 0, right = 0;
  char16_t before = 0;
  for (const TextFragment* f : run->fragments) {
    const size_t n = f->text.size();
    if (f->glyphLeft.size() < n || f->glyphRight.size() < n) return started ? right - left : 0;
    for (size_t i = 0; i < n; ++i) {
      const char16_t c = f->text[i];
      if (IsGap(c) || (started && yzvUnspacedLineBreak(before, c))) {
        if (started) return right - left;
        continue;
      }
      before = c;
      const float l = std::min(f->glyphLeft[i], f->glyphRight[i]), r = std::max(f->glyphLeft[i], f->glyphRight[i]);
      left = started ? std::min(left, l) : l;
      right = started ? std::max(right, r) : r;
      started = true;
    }
    if (started && f->spaceFollows) break;
  }
  return started ? right - left : 0;
}

// The width of the run's last word along its baseline, from its glyphs'
// edges as firstWordAlong reads them; 0 when the edges are not known.
float lastWordAlong(const WordRun* run) {
  bool seen = false, in_word = false;
  float left = 0, right = 0;
  for (const TextFragment* f : run->fragments) {
    const size_t n = f->text.size();
    if (f->glyphLeft.size() < n || f->glyphRight.size() < n) return 0;
    for (size_t i = 0; i < n; ++i) {
      if (IsGap(f->text[i])) {
        in_word = false;
        continue;
      }
      const float l = std::min(f->glyphLeft[i], f->glyphRight[i]), r = std::max(f->glyphLeft[i], f->glyphRight[i]);
      // A blank met since the last letter opens another word.
      if (!in_word) left = l, right = r;
      left = std::min(left, l);
      right = std::max(right, r);
      seen = in_word = true;
    }
    if (f->spaceFollows) in_word = false;
  }
  return seen ? right - left : 0;
}

// The number a line opens with, followed by a blank or ending the line
// (a listing's line number), or -1 for a line that opens otherwise.
int64_t leadingLineNumber(const std::u16string& t) {
  size_t i = 0;
  int digits = 0;
  int64_t value = 0;
  while (i < t.size() && (yzvIsDigit(t[i]) || t[i] == kFragmentSeparator)) {
    if (t[i] != kFragmentSeparator) {
      ++digits;
      value = value * 10 + (t[i] - '0');
    }
    ++i;
  }
  if (!digits || digits > 9) return -1;
  return i == t.size() || IsSpaceUnit(t[i]) ? value : -1;
}

// Two lines of a numbered listing, one under the other: each opens with
// its number, the lower's the greater, the numbers at one left edge or
// set flush right to one edge (9 over 10).
bool numberedLinePair(const WordRun* prev, const WordRun* r, const LineFrame& frame) {
  if (!prev || !r || r->fragments.empty() || (r->flags & (kRunVerticalA | kRunVerticalB))) return false;
  const int64_t a = leadingLineNumber(prev->text);
  if (a < 0) return false;
  const int64_t b = leadingLineNumber(r->text);
  if (b <= a) return false;
  const YzvRect P = frame(wordRunRect(prev)), R = frame(wordRunRect(r));
  const float size = std::min(std::fabs(P.top - P.bottom), std::fabs(R.top - R.bottom));
  if (!(size > 0) || !(R.top < P.top)) return false;
  if (std::fabs(P.left - R.left) <= 0.5f * size) return true;
  const auto number_width = [&](const WordRun* x) {
    return frame.Turned() ? firstWordAlong(x) : wordRunFirstWordWidth(x);
  };
  const float wp = number_width(prev), wr = number_width(r);
  return wp > 0 && wr > 0 && std::fabs(P.left + wp - (R.left + wr)) <= 0.25f * size;
}

// A line of a numbered listing: with the line before it, and the one
// before that or the one after, three lines each opening with its number
// (numberedLinePair). Such lines keep their breaks, as a wrapped sentence
// whose next lines merely open with a number (a year) do not.
bool inNumberedListing(const WordRun* before_prev, const WordRun* prev, const WordRun* r, const LineFrame& frame) {
  if (!numberedLinePair(prev, r, frame)) return false;
  if (before_prev && numberedLinePair(before_prev, prev, frame)) return true;
  const WordRun* next = r->next;
  while (next && next->fragments.empty()) next = next->next;
  return next && numberedLinePair(r, next, frame);
}

// The baselines of a page's numbered lines: a column of lone numbers
// counting up by one (a transcript's or a pleading's margin), five at
// least, one under the other at one pitch. Text set on those baselines is
// set line by line, whatever paragraph its tags put it in.
std::vector<float> numberedLineGrid(YZVPage* page) {
  const auto lone_number = [](const WordRun* r) {
    const int64_t n = leadingLineNumber(r->text);
    if (n < 0) return int64_t(-1);
    for (char16_t c : r->text) {
      if (!yzvIsDigit(c) && !IsGap(c)) return int64_t(-1);
    }
    return n;
  };
  for (Galley* g : page->info.galleys) {
    std::vector<float> feet;
    int64_t last = -1;
    float pitch = 0;
    for (int s = 0; s < g->paraCount; ++s) {
      for (const WordRun* r = g->paras[size_t(s)]; r; r = r->next) {
        if (r->fragments.empty() || (r->flags & kRunRemoved)) continue;
        const int64_t n = lone_number(r);
        const float foot = r->fragments.front()->rect.bottom;
        const float size = r->runFontSize;
        bool goes_on = n >= 0 && last >= 0 && n == last + 1 && size > 0 && !feet.empty() && feet.back() > foot;
        if (goes_on && feet.size() >= 2) goes_on = std::fabs(feet.back() - foot - pitch) <= 0.1f * size;
        if (!goes_on && feet.size() >= 5) return feet;
        if (!goes_on) feet.clear();
        if (n < 0) {
          last = -1;
          continue;
        }
        if (feet.size() == 1) pitch = feet.back() - foot;
        feet.push_back(foot);
        last = n;
      }
    }
    if (feet.size() >= 5) return feet;
  }
  return {};
}

bool onNumberedLine(const std::vector<float>& grid, const WordRun* r) {
  if (grid.empty() || !r || r->fragments.empty()) return false;
  const float foot = r->fragments.front()->rect.bottom, tolerance = 0.2f * r->runFontSize;
  return std::any_of(grid.begin(), grid.end(), [&](float y) { return std::fabs(y - foot) <= tolerance; });
}

// Two runs on numbered rows, the second on a row below the first's (not a
// column further along the same row).
bool numberedRows(const std::vector<float>& grid, const WordRun* prev, const WordRun* r) {
  if (!onNumberedLine(grid, prev) || !onNumberedLine(grid, r)) return false;
  return prev->fragments.front()->rect.bottom - r->fragments.front()->rect.bottom > 0.5f * r->runFontSize;
}

// A heading line: capitals ending in a colon ("APPEARANCES:").
bool capitalsHeading(const std::u16string& t) {
  size_t end = t.size();
  while (end > 0 && IsGap(t[end - 1])) --end;
  if (end == 0 || t[end - 1] != ':') return false;
  int letters = 0;
  for (size_t k = 0; k + 1 < end; ++k) {
    if (t[k] >= 'a' && t[k] <= 'z') return false;
    if (t[k] >= 'A' && t[k] <= 'Z') ++letters;
    else if (yzvIsAlpha(t[k])) return false;
  }
  return letters >= 2;
}

// The right limit a ragged paragraph narrower than its box was set to:
// a block quote, an indented note, text with a right indent sharing its
// box with wider paragraphs. Its lines end well short of the box, and the
// next line's first word would have fitted there at each of them, but
// not within the paragraph's own widest line: read against the box, every
// line end was a forced break and the paragraph was read as lines that
// an edit could never wrap again. The block must be prose wrapped at that
// limit: three lines at least starting at one place (the first may be
// indented), lines of several words in no font of one pitch, none ending
// on a number, most of their ends too close to the limit for the next
// word, most of those going on in lower case (verse and lists open each
// line with a capital), the limit well inside the box, and nothing beside
// the block in the room it leaves. 0 where it is not such a block.
float raggedOwnMeasure(YZVPage* page, const Galley* g, const WordRun* first, const YzvRect& G, const LineFrame& framed,
                       PitchMemo& pitches) {
  constexpr size_t kLinesRead = 256;
  constexpr int kProseWords = 5;
  std::vector<const WordRun*> lines;
  for (const WordRun* r = first; r; r = r->next) {
    if (r->fragments.empty()) continue;
    if ((r->flags & (kRunVerticalA | kRunVerticalB | kRunDropCap)) || lines.size() == kLinesRead) return 0;
    lines.push_back(r);
  }
  if (lines.size() < 3) return 0;
  std::vector<YzvRect> at;
  at.reserve(lines.size());
  float measure = -1e30f, em = 1e30f;
  for (const WordRun* r : lines) {
    at.push_back(framed(wordRunRect(r)));
    measure = std::max(measure, at.back().right);
    em = std::min(em, std::fabs(at.back().top - at.back().bottom));
  }
  if (!(em > 0) || !std::isfinite(measure) || !(G.right - measure > 2 * em)) return 0;
  const float start = at[1].left;
  for (size_t k = 0; k < at.size(); ++k) {
    if (k == 0 ? at[k].left < start - 1 : std::fabs(at[k].left - start) > 1) return 0;
  }
  if (!(measure - start > 10 * em)) return 0;
  size_t wrapped = 0, going_on = 0;
  const size_t ends = lines.size() - 1;
  for (size_t k = 0; k < ends; ++k) {
    const WordRun* r = lines[k];
    int words = 0;
    bool in_word = false;
    for (char16_t u : r->text) {
      const bool gap = IsGap(u);
      words += !gap && !in_word ? 1 : 0;
      in_word = !gap;
    }
    if (words < kProseWords || pitches.Of(r) > 0) return 0;
    // A line ending on a number (a page number, a figure) is an index's
    // or a table's entry, ended where its author broke it.
    size_t end = r->text.size();
    while (end > 0 && (IsGap(r->text[end - 1]) || r->text[end - 1] == ',' || r->text[end - 1] == ';' ||
                       r->text[end - 1] == '.' || r->text[end - 1] == ')')) {
      --end;
    }
    if (end > 0 && yzvIsDigit(r->text[end - 1])) return 0;
    const float h = 1.2f * wordRunFirstWordWidth(lines[k + 1]);
    if (!(h > 0)) return 0;
    if (measure - at[k].right > h) continue;
    ++wrapped;
    going_on += textStartsLower(lines[k + 1]->text) ? 1 : 0;
  }
  if (wrapped < 2 || 3 * wrapped < 2 * ends || 2 * going_on < wrapped) return 0;
  // The room beside the block must be empty: lines set short beside a
  // sidebar, a picture or another text keep their breaks, which the
  // run-around then answers for.
  float top = -1e30f, bottom = 1e30f;
  for (const YzvRect& q : at) {
    top = std::max(top, std::max(q.top, q.bottom));
    bottom = std::min(bottom, std::min(q.top, q.bottom));
  }
  const float middle = (start + measure) / 2;
  const auto in_room = [&](const YzvRect& page_box) {
    const YzvRect b = framed(page_box);
    const float l = std::min(b.left, b.right), r = std::max(b.left, b.right);
    const float t = std::max(b.top, b.bottom), d = std::min(b.top, b.bottom);
    return l >= middle && l < G.right - 1 && r > measure + 1 && d < top - 1 && t > bottom + 1;
  };
  for (const Galley* other : page->info.galleys) {
    if (other != g && in_room(other->item.rect)) return 0;
  }
  // A page of very many drawn things (a map, a chart) is not walked for
  // each such block: its blocks keep their breaks.
  constexpr int kDrawnRead = 20000;
  int drawn = 0;
  if (page->engine) {
    for (XQVisual* v = xqPageFirstVisual(page->engine); v; v = xqVisNextInOrder(v)) {
      if (v->hidden || (v->type != XQ_VIS_PATH && v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE)) continue;
      if (++drawn > kDrawnRead) return 0;
      if (in_room(YzvRect{v->bbox.top, v->bbox.left, v->bbox.bottom, v->bbox.right})) return 0;
    }
  }
  return measure;
}

// What stands beside a galley's lines inside its box: the page's other
// boxes of text and its drawn shapes and pictures (a panel, a figure the
// text was wrapped round). Read from the page once, and only where a line
// asks.
class BesideRoom {
 public:
  // Where the room after line `P` (in its frame) ends before `limit`: an
  // em short of the nearest left edge of such a thing, three ems tall and
  // two wide at least, standing past the line's end at its height or
  // within half an em above or below it (a wrap keeps a margin round what
  // it wraps). Lines set short beside it ended there, wrapped.
  float LimitAfter(YZVPage* page, const Galley* g, const LineFrame& framed, const YzvRect& P, float limit, float em) {
    if (!read_) Read(page);
    if (!usable_) return limit;
    const float top = std::max(P.top, P.bottom) + 0.5f * em, bottom = std::min(P.top, P.bottom) - 0.5f * em;
    const float end = std::max(P.left, P.right);
    float at = limit;
    const auto take = [&](const YzvRect& page_box) {
      const YzvRect b = framed(page_box);
      const float l = std::min(b.left, b.right), r = std::max(b.left, b.right);
      const float t = std::max(b.top, b.bottom), d = std::min(b.top, b.bottom);
      // Tall and wide enough to wrap lines round: not a rule, nor a box
      // drawn for one line's entry.
      if (r - l < 2 * em || t - d < 3 * em) return;
      if (l >= end - 0.25f * em && l - em < at && d < top && t > bottom) at = std::max(l - em, end);
    };
    for (const Galley* other : page->info.galleys) {
      if (other != g) take(other->item.rect);
    }
    for (const YzvRect& b : drawn_) take(b);
    return at;
  }

 private:
  void Read(YZVPage* page) {
    read_ = true;
    // A page of very many drawn things (a map, a chart) is not looked
    // through: its lines are measured against their boxes.
    constexpr size_t kDrawnRead = 20000;
    if (!page->engine) return;
    for (XQVisual* v = xqPageFirstVisual(page->engine); v; v = xqVisNextInOrder(v)) {
      if (v->hidden || (v->type != XQ_VIS_PATH && v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE)) continue;
      if (++walked_ > kDrawnRead) {
        drawn_.clear();
        usable_ = false;
        return;
      }
      // Marks, rules and glyph-sized shapes wrap no lines round them.
      const float w = std::fabs(v->bbox.right - v->bbox.left), h = std::fabs(v->bbox.top - v->bbox.bottom);
      if (std::min(w, h) >= 4 && std::max(w, h) >= 6) {
        drawn_.push_back(YzvRect{v->bbox.top, v->bbox.left, v->bbox.bottom, v->bbox.right});
      }
    }
  }
  bool read_ = false;
  bool usable_ = true;
  size_t walked_ = 0;
  std::vector<YzvRect> drawn_;
};

// For each line of the paragraph from `first` (its place among the lines
// with text), where the room for its first word on the line before ended:
// an em short of a panel, a picture or a box standing beside that line
// inside the galley, else the galley's right. A line of prose had only the
// room up to it: its next word went down because it did not fit there.
// Only a run of three such lines or more is text wrapped round something:
// a form's item of a line or two beside the box drawn for its entry, and
// a line of leaders or ending on a figure, stop there by their author's
// break.
std::vector<float> besideLimits(YZVPage* page, const Galley* g, const WordRun* first, const YzvRect& G,
                                const LineFrame& framed, PitchMemo& pitches, BesideRoom& beside) {
  std::vector<float> limits;
  // Lines shown sideways (upright on a page its /Rotate turns a quarter)
  // keep their breaks: their reflow takes no narrower measure from what
  // stands beside them.
  if (!framed.quarter && page->engine && (xqPageGetQuadrant(page->engine) & 1)) return limits;
  const WordRun* prev = nullptr;
  for (const WordRun* r = first; r; r = r->next) {
    if (r->fragments.empty()) continue;
    float limit = G.right;
    if (prev) {
      const YzvRect P = framed(wordRunRect(prev)), R = framed(wordRunRect(r));
      const float size = std::min(std::fabs(P.bottom - P.top), std::fabs(R.bottom - R.top));
      const float h = 1.2f * (framed.Turned() ? firstWordAlong(r) : wordRunFirstWordWidth(r));
      size_t end = prev->text.size();
      while (end > 0 && IsGap(prev->text[end - 1])) --end;
      const char16_t last = end > 0 ? prev->text[end - 1] : 0;
      int blanks = 0;
      for (char16_t u : prev->text) blanks += IsSpaceUnit(u) ? 1 : 0;
      const bool prose = h > 0 && size > 0 && G.right - P.right > h && blanks >= 3 && pitches.Of(prev) <= 0 &&
                         (yzvIsAlpha(last) || last == ',' || last == ';' || last == ')' ||
                          (last == '.' && end >= 2 && prev->text[end - 2] != '.' && !IsGap(prev->text[end - 2]))) &&
                         P.right - P.left >= 0.25f * (G.right - G.left);
      if (prose) limit = beside.LimitAfter(page, g, framed, P, G.right, size);
    }
    limits.push_back(limit);
    prev = r;
  }
  for (size_t i = 0; i < limits.size();) {
    size_t j = i;
    while (j < limits.size() && limits[j] < G.right) ++j;
    if (j - i < 3) {
      for (size_t k = i; k < j; ++k) limits[k] = G.right;
    }
    i = j > i ? j : i + 1;
  }
  return limits;
}

// Text in the order it reads: a line holds its characters as shown.
std::u16string readingOrder(const std::u16string& shown) { return xqTextAsShown(shown, true); }

// The letter the text reads first (after gaps) is of a script without
// capitals, such as Hebrew or Arabic: no sentence opens with a capital.
bool textStartsCaseless(const std::u16string& text) {
  for (char16_t c : text) {
    if (IsGap(c)) continue;
    return yzvIsLowerLetter(c) && yzvIsUpperLetter(c);
  }
  return false;
}

// The break before line `r` of a paragraph running right to left, after
// `prev`: such a line starts at its right and is ragged at its left, so
// the room its next line's first word (the one that line shows last) had
// is what `prev` left free before the box's left edge. Its sentence ends
// and openings are read in reading order. A line filling most of the box
// and ending on a word was ended on purpose only with an em to spare.
// Returns the flag to set, or 0 where the line was wrapped at its end.
// The kind of item label a right-to-left line opens with, as listLabelKind
// tells it: its figures, set left to right inside the line, may come after
// their full stop as read (".3" for "3.").
int rightToLeftLabelKind(const YZVDoc* doc, const std::u16string& read) {
  if (const int kind = listLabelKind(doc, read)) return kind;
  std::u16string t;
  for (char16_t c : read) {
    if (c != kFragmentSeparator) t += c;
  }
  if (t.size() < 2 || (t[0] != '.' && t[0] != ')')) return 0;
  size_t digits = 1;
  while (digits < t.size() && digits < 3 && yzvIsDigit(t[digits])) ++digits;
  if (digits == 1) return 0;
  std::u16string swapped(t, 1, digits - 1);
  swapped.push_back(t[0]);
  swapped.append(t, digits, std::u16string::npos);
  return listLabelKind(doc, swapped);
}

// Lines mirrored or turned on the page are measured in `framed`, their
// reading frame, where they start at their right as upright ones do.
uint32_t rightToLeftBreak(const WordRun* prev, const WordRun* r, const YzvRect& G, const WordRun* item,
                          const LineFrame& framed) {
  const YzvRect P = framed(wordRunRect(prev)), R = framed(wordRunRect(r));
  // A line opening with an item's label after a line of an item opened so
  // is the next item, as a list set left to right is read: its label
  // stands at its right, where the line begins.
  const YZVDoc* doc = r->page ? r->page->doc : nullptr;
  const std::u16string opens = readingOrder(r->text);
  if (item && rightToLeftLabelKind(doc, opens) && rightToLeftLabelKind(doc, readingOrder(item->text))) {
    return kRunParaStart;
  }
  const float h = 1.2f * (framed.Turned() ? lastWordAlong(r) : wordRunLastWordWidth(r));
  const float size = std::min(std::fabs(P.bottom - P.top), std::fabs(R.bottom - R.top));
  if (!(h > 0)) return 0;
  const std::u16string before = readingOrder(prev->text), after = readingOrder(r->text);
  size_t end = before.size();
  while (end > 0 && IsGap(before[end - 1])) --end;
  const char16_t last = end > 0 ? before[end - 1] : 0;
  const bool goes_on = yzvIsAlpha(last) || last == 0x060C || last == ',' || last == ';';
  const float slack = goes_on && P.right - P.left >= 0.8f * (G.right - G.left) ? size : 0;
  const float room = P.left - G.left;
  if (room > h && textEndsSentence(before) && (!textStartsLower(after) || textStartsCaseless(after))) {
    return kRunParaStart;
  }
  if (room > h + slack && !startsListLabel(r)) return kRunLineBreak;
  return 0;
}

}  // namespace

namespace {

// A line of pieces set apart at tab stops (a footer's "name <tab> page
// <tab> date" line, a form's field row) is no wrapped prose: its pieces lie
// farther apart than any justified word space. Read on from the sentence
// above it, a reflow would pull its pieces out of their stops into the
// text.
bool tabSetFieldLine(const WordRun* r, const LineFrame& framed) {
  if (r->fragments.size() < 2) return false;
  const YzvRect R = framed(wordRunRect(r));
  const float em = std::fabs(R.bottom - R.top);
  if (!(em > 0)) return false;
  const TextFragment* before = nullptr;
  for (const TextFragment* f : r->fragments) {
    bool ink = false;
    for (char16_t c : f->text) ink = ink || !IsGap(c);
    if (!ink) continue;
    if (before) {
      const YzvRect a = framed(before->rect), b = framed(f->rect);
      if (b.left - a.right > 4 * em) return true;
    }
    before = f;
  }
  return false;
}

// Whether r, a tab-set line after a sentence's end, starts a paragraph of
// its own where the room test cannot tell: the sentence's line fills the
// box (a footer alone in its box is as wide as its widest line).
bool partedAtFieldLine(const WordRun* prev, const WordRun* r, const LineFrame& framed, const YzvRect& G) {
  if (!textEndsSentence(prev->text) || tabSetFieldLine(prev, framed) || !tabSetFieldLine(r, framed)) return false;
  const YzvRect P = framed(wordRunRect(prev));
  return G.right - P.right <= std::fabs(P.bottom - P.top);
}

}  // namespace

void paraShortLineBreaks(YZVPage* page) {
  YZVDoc* doc = page->doc;
  // Style widths: each galley chain's width under its dominant style.
  for (Galley* g : page->info.galleys) {
    if (g->chainPrev) continue;
    for (Galley* c = g; c; c = c->chainNext) {
      float size = 0;
      const std::string name = galleyDominantStyle(c, &size);
      if (!name.empty()) addFontSum(doc, size, name, rectWidth(c->item.rect));
      if (c->chainNext == g) break;
    }
  }
  const bool one_column = isSingleColumnPage(page);
  const std::vector<YzvRect> marks = drawnMarks(page);
  const std::vector<float> grid = numberedLineGrid(page);
  PitchMemo pitches;
  BesideRoom beside;
  for (Galley* g : page->info.galleys) {
    for (int s = 0; s < g->paraCount; ++s) {
      WordRun* first = g->paras[size_t(s)];
      if (!first || (first->flags & kRunDropCap)) continue;
      // Lines turned on the page (upside down, mirrored, a quarter: upright
      // on a page turned by its /Rotate, or sideways on any) are measured in
      // their reading frame, where they run across and start at the left,
      // as their paragraph was read: on the page a quarter-turned line's
      // width is its glyphs' height, and a line turned upside down starts
      // at its right, so that each line read as wrapped or as short.
      const LineFrame framed = lineFrameOf(page, first);
      const YzvRect G = framed(g->item.rect);
      const WordRun* prev = nullptr;
      const WordRun* before_prev = nullptr;
      std::optional<float> justified_measure;
      // Lines are measured against the box unless the paragraph was set
      // ragged to a limit of its own inside it.
      const float own = raggedOwnMeasure(page, g, first, G, framed, pitches);
      const float measure_right = own > 0 ? own : G.right;
      const std::vector<float> limits = besideLimits(page, g, first, G, framed, pitches, beside);
      size_t at_run = 0;  // r's place among the paragraph's lines
      const WordRun* item_head = first;  // the first line of the paragraph r goes on
      for (WordRun* r = first; r; r = r->next, ++at_run) {
        if (r->fragments.empty()) {
          --at_run;
          continue;
        }
        const YzvRect R = framed(wordRunRect(r));
        const float W = R.right - R.left;
        if (prev && !(r->flags & (kRunVerticalA | kRunVerticalB)) && !firstFragmentTagged(r) &&
            !(r->flags & kRunParaStart) && (opensWithDrawnMark(marks, r, framed) || opensWithGlyphBullet(r, framed))) {
          // A bullet item starts here, whatever the line before it.
          r->flags = (r->flags | kRunParaStart | kRunListItem) & ~uint32_t(kRunLineBreak);
        } else if (prev && !(r->flags & (kRunVerticalA | kRunVerticalB | kRunParaStart)) &&
                   followsCodeLine(page, prev, r, framed, pitches, first, justified_measure)) {
          r->flags |= kRunLineBreak;
        } else if (prev && !(r->flags & (kRunVerticalA | kRunVerticalB)) && !firstFragmentTagged(r) &&
                   textRunsRightToLeft(prev->text) && textRunsRightToLeft(r->text)) {
          const uint32_t flag = rightToLeftBreak(prev, r, G, item_head, framed);
          if (flag == kRunParaStart) {
            r->flags = (r->flags | kRunParaStart) & ~uint32_t(kRunLineBreak);
          } else {
            r->flags |= flag;
          }
        } else if (prev && !(r->flags & (kRunVerticalA | kRunVerticalB)) &&
                   (!firstFragmentTagged(r) || numberedRows(grid, prev, r))) {
          // Tags may put a numbered page's lines in one paragraph: its
          // short lines and headings are its author's breaks all the same.
          const bool numbered = numberedRows(grid, prev, r);
          float h = 1.2f * (framed.Turned() ? firstWordAlong(r) : wordRunFirstWordWidth(r));
          if (framed.Turned() && !(h > 0)) {
            // Without its glyphs' edges, the first word's share of the
            // line's letters, across it.
            size_t from = 0;
            while (from < r->text.size() && IsGap(r->text[from])) ++from;
            size_t to = from;
            while (to < r->text.size() && !IsGap(r->text[to])) ++to;
            h = r->text.empty() ? 0 : 1.2f * W * float(to - from) / float(r->text.size());
          }
          // A ragged column is broken by its setter's eye, not at the last
          // word that fits: a line filling most of its column and ending
          // on a word (or after a comma or a closing bracket) that the next
          // line's lower-case word goes on from is taken as ended on purpose
          // only when it had room for the word and an em more: a setter of
          // proportional type leaves up to an em free at such a line's end
          // rather than set the next word there. A line of one pitch
          // (program text) is set to the letter and asks only the word's
          // space, a quarter of an em. An address, a list or an index
          // (entries ending on page numbers, the next opening with a
          // capital) keeps the plain test. The em is the lower of the two
          // lines' heights in their frame, whatever the size their text
          // matrix scales.
          const YzvRect P = framed(wordRunRect(prev));
          const float size = std::min(std::fabs(P.bottom - P.top), std::fabs(R.bottom - R.top));
          size_t end = prev->text.size();
          while (end > 0 && IsGap(prev->text[end - 1])) --end;
          const char16_t last = end > 0 ? prev->text[end - 1] : 0;
          const bool goes_on = yzvIsAlpha(last) || last == ',' || last == ';' || last == ')' || last == ']';
          const bool runs_on = goes_on && textStartsLower(r->text) && P.right - P.left >= 0.8f * (measure_right - G.left);
          int blanks = 0;
          for (char16_t u : prev->text) blanks += IsSpaceUnit(u) ? 1 : 0;
          const float limit = at_run < limits.size() ? limits[at_run] : G.right;
          const float room = std::min(measure_right, limit) - P.right;
          const float slack = !runs_on ? 0 : pitches.Of(prev) > 0 ? 0.25f * size : size;
          // A line of prose (some words, much of the galley's width) ending
          // on a word, the next line opening with a letter, level with the
          // line before it or after it, was filled to a measure of its own,
          // short of the galley's: lines set beside a picture or a box,
          // which the next line, clear of it, goes on from.
          bool at_edge = std::fabs(R.right - P.right) <= 0.25f * size;
          if (before_prev && !before_prev->fragments.empty()) {
            at_edge = at_edge || std::fabs(framed(wordRunRect(before_prev)).right - P.right) <= 0.25f * size;
          }
          const bool filled_short = at_edge && goes_on && textStartsLetter(r->text) && pitches.Of(prev) <= 0 &&
                                    blanks >= 3 && P.right - P.left >= 0.4f * (G.right - G.left);
          // A sentence ended before a capital is a paragraph's end on the
          // word alone; so is one before Chinese or Japanese text, which
          // has no capitals to open a sentence with. That is told by the
          // box's room, a paragraph set to a limit of its own or not: a
          // line after its end (a link's word) stays a paragraph.
          if (h > 0 && G.right - P.right > h &&
              ((textEndsSentence(prev->text) &&
                (!textStartsLower(r->text) || startsListLabel(r) || textStartsUnspaced(r->text))) ||
               (numbered && (capitalsHeading(prev->text) || capitalsHeading(r->text))))) {
            r->flags = (r->flags | kRunParaStart) & ~uint32_t(kRunLineBreak);
          } else if (h > 0 && room > h + slack && !filled_short && !startsListLabel(r) &&
                     !(textEndsWithHyphen(prev->text) && textStartsLower(r->text))) {
            // The first word would have fitted on the line before; a word
            // hyphenated across the two lines was wrapped.
            r->flags |= kRunLineBreak;
          }
        }
        if (prev && !(r->flags & (kRunVerticalA | kRunVerticalB | kRunParaStart)) &&
            partedAtFieldLine(prev, r, framed, G)) {
          r->flags = (r->flags | kRunParaStart) & ~uint32_t(kRunLineBreak);
        }
        if (prev && !(r->flags & (kRunVerticalA | kRunVerticalB | kRunParaStart | kRunLineBreak)) &&
            inNumberedListing(before_prev, prev, r, framed)) {
          r->flags |= kRunLineBreak;
        }
        WordRun* next = r->next;
        while (next && next->fragments.empty()) next = next->next;
        if (next && !(next->flags & (kRunLineBreak | kRunParaStart))) {
          // A short line in a style met first here ends where its author
          // broke it. Such a style has no lines measured under it yet, and
          // the line is measured against the galley's width: a line that
          // long, or one the other tests pass by, is not asked its style.
          const float f = r == first ? 0.75f : 0.5f;
          if (f * rectWidth(G) > W && !textStartsLower(next->text) && (one_column || textEndsSentence(r->text)) &&
              !firstFragmentTagged(next)) {
            float size = 0;
            const std::string name = runDominantStyle(r, &size);
            const int32_t i = findFontStat(doc, size, name);
            if (i >= 0 && doc->fontStats[size_t(i)].count == 0) next->flags |= kRunLineBreak;
          }
        }
        if (r->flags & kRunParaStart) item_head = r;
        before_prev = prev;
        prev = r;
      }
    }
  }
}

}  // namespace kyv::Qestra
