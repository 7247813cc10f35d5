#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqvertical.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Common/BidiReordering.h"
#include "Common/Exception.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/TextAnalysis.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlgalleytransform.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqtlparafix.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtlinputbreaks.h"
#include "Qestra/xqd/xqtlrunaround.h"
#include "Qestra/xqd/xqtlsidebox.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqtlstretch.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtlwalk.h"
#include "Qestra/xqd/xqvisorder.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisualtransform.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxLines = 100000;

std::atomic<int64_t> g_reflow_work{0};

// xqTLIsPrintingChar of the entry's character, read from its copied code and
// control state: the copy gives a value beyond the basic plane as U+FFFD
// and a glyph without one as a synthetic space, neither of which changes
// the answer.
bool IsPrintingEntry(const XQJC& j) { return j.chr && j.code > 32 && j.code != kXQCharSyntheticSpace && !j.control; }

// A line whose glyphs run leftwards on the page as shown: drawn mirrored,
// or turned upside down by their text matrix on an upright page. The
// justifier lays lines out left to right: set by it, such a line's
// characters came out piled on one another. It keeps its own order
// instead, an insertion having moved what follows along the line.
bool RunsLeftwards(const XQTextLine* l) {
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!xqTLIsPrintingChar(c)) continue;
    const XQDisplayPoint a = xqPageToDisplay(l->page, xqTLCharStart(c));
    const XQDisplayPoint b = xqPageToDisplay(l->page, xqTLCharEnd(c));
    return b.x < a.x;
  }
  return false;
}

// A line turned upside down by its text matrix (a half turn, not a
// mirror): its glyphs run leftwards as shown, their matrix keeps its
// handedness. Such a line is set turned upright and turned back.
bool TurnedUpsideDown(const XQTextLine* l) {
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!xqTLIsPrintingChar(c)) continue;
    const XQMatrix m = xqMatrixFromArray(c->matrix);
    return RunsLeftwards(l) && m.a * m.d - m.b * m.c > 0 && m.a < 0 && m.d < 0 && std::fabs(m.b) < 1e-3f * -m.a &&
           std::fabs(m.c) < 1e-3f * -m.d;
  }
  return false;
}

// A line drawn mirrored by its text matrix as the page is shown: 'x' for
// glyphs mirrored across their upright axis (drawn leftwards), 'y' for
// glyphs turned over along an upright baseline; 0 for any other line.
char MirroredAs(const XQTextLine* l) {
  XQShownAxes s;
  if (!xqTLShownGlyphAxes(l, &s)) return 0;
  if (std::fabs(s.bx) >= 1e-3f * std::fabs(s.ax) || std::fabs(s.ay) >= 1e-3f * std::fabs(s.by)) return 0;
  if (s.ax < 0 && s.by > 0) return 'x';
  if (s.ax > 0 && s.by < 0) return 'y';
  return 0;
}

// Galleys of a chain at a slant set level whose frames stood level on the
// page, as the bounds of their slanted lines: turned with the lines, such
// a frame's sides lie further apart than the lines' own measure, by the
// frame's height across the slant. While the reflow sets them, their
// measure is their lines' own extent (see OwnMeasureScope).
struct OwnMeasure {
  const XQVisual* galley;
  float left, right;
};
thread_local const std::vector<OwnMeasure>* t_own_measures = nullptr;

// The galley's frame in display space, or false without a galley.
bool Frame(XQTextLine* line, XQDisplayRect* out) {
  XQGalley* g = xqTLGalleyOfLine(line);
  if (!g) return false;
  *out = xqPageRectToDisplay(line->page, g->group.header.bbox);
  if (t_own_measures) {
    for (const OwnMeasure& m : *t_own_measures) {
      if (m.galley != &g->group.header) continue;
      out->left = std::max(out->left, m.left);
      out->right = std::min(out->right, m.right);
      break;
    }
  }
  return out->right > out->left;
}

// Where the galley's lines other than those of `line`..`last` end as
// placed: the widest, and whether at least two others end there too (a
// justified column's measure); 0 without any.
float GalleyMeasure(XQTextLine* line, XQTextLine* last, bool* shared) {
  XQGalley* g = xqTLGalleyOfLine(line);
  std::vector<float> ends;
  int walked = 0;
  bool inside = false;
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == line->galley && walked < kMaxLines;
       l = l->next, ++walked) {
    if (l == line) inside = true;
    if (!inside && l->count > 0) ends.push_back(l->endX > 0 ? l->endX : l->bbox.right);
    if (l == last) inside = false;
  }
  *shared = false;
  if (ends.empty()) return 0;
  const float widest = *std::max_element(ends.begin(), ends.end());
  *shared = std::count_if(ends.begin(), ends.end(), [&](float e) { return e > widest - 1; }) >= 3;
  return widest;
}

// Some line of the galley other than the widest of the paragraph of
// `line` ends within a point of where that one does, at `end`.
bool SharedEnd(XQTextLine* line, float end) {
  XQGalley* g = xqTLGalleyOfLine(line);
  int at = 0, walked = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == line->galley && walked < kMaxLines;
       l = l->next, ++walked) {
    if (l->count > 0 && std::fabs((l->endX > 0 ? l->endX : l->bbox.right) - end) < 1) ++at;
  }
  return at >= 2;
}

// While the reflow sets a chain turned upright on a page its /Rotate
// turns, the map that took the chain into its frame: the page's other
// lines are seen through it (as shown they stand elsewhere). Null
// otherwise.
thread_local const XQMatrix* t_other_lines_map = nullptr;

struct OtherLinesMapScope {
  const XQMatrix* outer = t_other_lines_map;
  explicit OtherLinesMapScope(const XQMatrix* map) {
    if (map) t_other_lines_map = map;
  }
  ~OtherLinesMapScope() { t_other_lines_map = outer; }
  OtherLinesMapScope(const OtherLinesMapScope&) = delete;
  OtherLinesMapScope& operator=(const OtherLinesMapScope&) = delete;
};

// A line's box as shown, seen through the map (display space).
XQRect SeenThrough(const XQPage* page, const XQMatrix& m, const XQRect& shown) {
  const XQRect r = xqPageRectFromDisplay(page, XQDisplayRect{shown.top, shown.left, shown.bottom, shown.right});
  const XQPoint corners[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
  XQRect b{};
  for (int i = 0; i < 4; ++i) {
    const XQPoint q = xqMatrixApply(m, corners[i].x, corners[i].y);
    b = i == 0 ? XQRect{q.y, q.x, q.y, q.x}
               : XQRect{std::max(b.top, q.y), std::min(b.left, q.x), std::min(b.bottom, q.y), std::max(b.right, q.x)};
  }
  const XQDisplayRect d = xqPageRectToDisplay(page, b);
  return XQRect{std::max(d.top, d.bottom), std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right)};
}

// A line of another galley of the page stands beside `line` (their heights
// share a good part of the shorter's: boxes of the lines above and below
// meet it by a sliver of their leading) and `spans` takes its box.
template <typename Spans>
bool OtherLineBeside(XQTextLine* line, Spans spans) {
  const float own = std::fabs(line->bbox.top - line->bbox.bottom);
  auto* list = line->page ? xqPageGalleyList(line->page) : nullptr;
  if (!list) return false;
  int walked = 0;
  for (XQVisual* v : *list) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || g->removed || &g->group.header == line->galley) continue;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
      if (l->count == 0) continue;
      const XQRect box = t_other_lines_map ? SeenThrough(line->page, *t_other_lines_map, l->bbox) : l->bbox;
      if (!spans(box)) continue;
      const float shared = std::min(std::max(box.top, box.bottom), std::max(line->bbox.top, line->bbox.bottom)) -
                           std::max(std::min(box.top, box.bottom), std::min(line->bbox.top, line->bbox.bottom));
      if (shared > 0.25f * std::min(own, std::fabs(box.top - box.bottom))) return true;
    }
  }
  return false;
}

// Such a line starts between x0 and x1.
bool TextBeside(XQTextLine* line, float x0, float x1) {
  return OtherLineBeside(line, [x0, x1](const XQRect& b) { return b.left > x0 && b.left < x1; });
}

// Such a line has text between x0 and x1.
bool TextAcross(XQTextLine* line, float x0, float x1) {
  return OtherLineBeside(line, [x0, x1](const XQRect& b) { return b.right > x0 && b.left < x1; });
}

struct Slot {
  XQTextLine* line;
  float left;
  float baseline;
  float right = 0;  // the end of the line's measure; 0 until known
  float justified = 1e30f;  // where a justified line of it ends, when before right
};

// xqPageRectToDisplay, its upright case inline: asked of characters one
// by one.
XQDisplayRect ShownRect(const XQPage* page, const XQRect& r) {
  if (xqPageGetQuadrant(page) != 0) return xqPageRectToDisplay(page, r);
  return {std::max(r.bottom, r.top), std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right)};
}

// Where the line ended as placed: its own limit, else its text's end.
float PlacedEnd(const XQTextLine* l) { return l->endX > 0 ? l->endX : l->bbox.right; }

// The width the paragraph's text from entry `from` takes set on one line:
// to its next break's last glyph before it, as the breaker measures a line.
float NaturalWidth(const std::vector<XQJC>& chars, size_t from = 0) {
  float pen = 0, natural = 0;
  for (size_t i = from; i < chars.size(); ++i) {
    const XQJC& c = chars[i];
    if (xqJIsBreak(c)) break;
    if (!xqJIsSpace(c)) natural = pen + c.width;
    pen += c.advance;
  }
  return natural;
}

// The galley's frame reaches from left to right (display x) at least.
void WidenFrame(XQPage* page, XQGalley* g, float left, float right) {
  XQDisplayRect d = xqPageRectToDisplay(page, g->group.header.bbox);
  if (left >= d.left && right <= d.right) return;
  d.left = std::min(d.left, left);
  d.right = std::max(d.right, right);
  const XQRect r = xqPageRectFromDisplay(page, d);
  const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
  xqTLGalleySetQuad(g, quad);
}

// A synthetic space reads as a space already.
bool IsBlankEntry(const XQTextVisual* c) { return xqTLIsControlChar(c) || xqTLIsSpaceChar(c); }

// The width of the line's first word, 0 without one.
float FirstWordWidth(const XQTextLine* l) {
  float from = 0, to = 0;
  bool any = false;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (IsBlankEntry(c)) {
      if (any) break;
      continue;
    }
    const XQDisplayRect r = ShownRect(l->page, c->header.bbox);
    from = any ? std::min(from, r.left) : r.left;
    to = any ? std::max(to, r.right) : r.right;
    any = true;
  }
  return any ? to - from : 0;
}

// Where the line's text ends as it stands, past its trailing spaces; 0
// without any. A line's own limit can be older than its text: a line the
// reflow made took its neighbour's.
float TextEnd(const XQTextLine* l) {
  for (int i = l->count - 1; i >= 0; --i) {
    if (!IsBlankEntry(l->chars[i])) return ShownRect(l->page, l->chars[i]->header.bbox).right;
  }
  return 0;
}

// Where a line that begins with blanks starts for its text to stay where
// the file placed it: its first glyph's place less the blanks' width as
// they are set now, when that glyph stands more than an em further on;
// 0 otherwise. The line's text is the paragraph's from entry `from`.
float KeptStart(XQTextLine* l, const std::vector<XQJC>& chars, size_t from = 0) {
  int k = 0;
  while (k < l->count && IsBlankEntry(l->chars[k])) ++k;
  if (k == 0 || k >= l->count) return 0;
  const XQTextVisual* ink = l->chars[k];
  float blanks = 0;
  size_t e = from;
  for (; e < chars.size() && chars[e].chr != ink; ++e) {
    if (chars[e].chr && !IsBlankEntry(chars[e].chr)) return 0;  // not the line's copy as read
    blanks += chars[e].advance;
  }
  if (e >= chars.size()) return 0;
  const float em = l->fontSize > 0 ? l->fontSize : xqTLGetFontSize(l);
  const float at = xqPageToDisplay(l->page, xqTLCharStart(ink)).x;
  return at - l->startX > blanks + std::max(em, 1.0f) ? at - blanks : 0;
}

// KeptStart from the place handed for the line (XQTLHandedStartsScope),
// its text the paragraph's from entry `from`: the blanks it starts with as
// they are set now end there.
float HandedKeptStart(XQTextLine* l, const std::vector<XQJC>& chars, size_t from) {
  const float at = XQTLHandedStartsScope::Of(l);
  if (at <= 0) return 0;
  float blanks = 0;
  size_t e = from;
  for (; e < chars.size() && (!chars[e].chr || IsBlankEntry(chars[e].chr)) && !xqJIsBreak(chars[e]); ++e) {
    blanks += chars[e].advance;
  }
  if (e >= chars.size() || xqJIsBreak(chars[e])) return 0;
  const float em = l->fontSize > 0 ? l->fontSize : xqTLGetFontSize(l);
  return at - l->startX > blanks + std::max(em, 1.0f) ? at - blanks : 0;
}

// The mirror of KeptStart for a right-to-left line, its characters in
// reading order: where the line ended as placed (its text's start as
// read), when the file placed its text more than an em past the blanks
// that end it as read (at its left as shown); 0 otherwise.
float KeptEndRightToLeft(XQTextLine* l, const std::vector<XQJC>& chars) {
  int end = l->count;
  while (end > 0 && xqTLIsControlChar(l->chars[end - 1])) --end;
  int k = end;
  while (k > 0 && IsBlankEntry(l->chars[k - 1])) --k;
  if (k == end || k == 0) return 0;
  float ink = 1e30f;  // the text's left as shown
  for (int i = 0; i < k; ++i) {
    if (!IsBlankEntry(l->chars[i])) ink = std::min(ink, ShownRect(l->page, l->chars[i]->header.bbox).left);
  }
  if (ink >= 1e30f) return 0;
  // The blanks as they are set now: the copy's entries after its last ink,
  // which must be the line's own.
  float blanks = 0;
  size_t e = chars.size();
  while (e > 0 && xqJIsBreak(chars[e - 1])) --e;
  for (int i = end; i > k; --i, --e) {
    if (e == 0 || chars[e - 1].chr != l->chars[i - 1]) return 0;
    blanks += chars[e - 1].advance;
  }
  if (e == 0 || chars[e - 1].chr != l->chars[k - 1]) return 0;
  const float em = l->fontSize > 0 ? l->fontSize : xqTLGetFontSize(l);
  return ink - l->startX > blanks + std::max(em, 1.0f) ? PlacedEnd(l) : 0;
}

// Each line of a paragraph whose lines forced breaks end starts at its
// kept start (KeptStart) where its text, set from there, ends inside its
// measure (`right`, or its own); no line moves unless every line, from
// where it is set, still holds its text, so that each line's text stays
// on its own line.
void KeepForcedLineStarts(std::vector<Slot>& slots, const std::vector<XQJC>& chars, float right) {
  std::vector<float> starts(slots.size(), 0);
  bool any = false;
  size_t from = 0;
  for (size_t j = 0; j < slots.size(); ++j) {
    if (from >= chars.size()) return;
    const float natural = NaturalWidth(chars, from);
    const float end = slots[j].right > 0 ? slots[j].right : right;
    float kept = KeptStart(slots[j].line, chars, from);
    if (kept <= 0) kept = HandedKeptStart(slots[j].line, chars, from);
    if (kept > slots[j].left && kept + natural <= end + 0.01f) {
      starts[j] = kept;
      any = true;
    } else if (slots[j].left + natural > end + 0.01f) {
      return;
    }
    // The next line's text follows this one's forced break.
    while (from < chars.size() && !xqJIsBreak(chars[from])) ++from;
    if (j + 1 < slots.size()) {
      if (from >= chars.size() || chars[from].code != kXQCharLineBreak) return;
      ++from;
    }
  }
  if (!any) return;
  for (size_t j = 0; j < slots.size(); ++j) {
    if (starts[j] > 0) slots[j].left = starts[j];
  }
}

// The width of the paragraph's first word in the copy (from its first
// printing entry to the space or break after it), 0 without one.
float FirstWordNatural(const std::vector<XQJC>& chars) {
  size_t e = 0;
  while (e < chars.size() && !xqJIsBreak(chars[e]) && (!chars[e].chr || xqJIsSpace(chars[e]))) ++e;
  float pen = 0, natural = 0;
  for (; e < chars.size() && !xqJIsBreak(chars[e]) && !xqJIsSpace(chars[e]) && chars[e].chr; ++e) {
    natural = pen + chars[e].width;
    pen += chars[e].advance;
  }
  return natural;
}

// The forced line breaks the copy holds.
size_t LineBreaks(const std::vector<XQJC>& chars) {
  return size_t(std::count_if(chars.begin(), chars.end(), [](const XQJC& c) { return c.code == kXQCharLineBreak; }));
}

// Where the first line of a wrapped paragraph starts for its text to stay
// where the file set it in past the blanks it starts with (a few blanks,
// then a jump by position: an indent drawn so), its text the copy's; 0
// where it starts as it stands. Set from the blanks' own width, the first
// word moved left by the jump and the paragraph wrapped anew. A line that
// new text emptied takes the place handed for it.
float KeptIndentStart(const std::vector<Slot>& slots, const std::vector<XQJC>& chars, float right) {
  XQTextLine* first = slots[0].line;
  if (first->prev && !xqTLEndsPara(first->prev)) return 0;
  // Only spaces set it in: a line that opens with a glyph read as a blank
  // that draws (a box to tick before the text) starts as it stands.
  for (size_t e = 0; e < chars.size() && (!chars[e].chr || IsBlankEntry(chars[e].chr)) && !xqJIsBreak(chars[e]); ++e) {
    if (chars[e].chr && chars[e].code != 32 && chars[e].code != 0xA0) return 0;
  }
  float kept = KeptStart(first, chars);
  if (kept <= 0) kept = HandedKeptStart(first, chars, 0);
  if (kept <= slots[0].left) return 0;
  // The first word still fits from there.
  const float end = slots[0].right > 0 ? slots[0].right : right;
  return kept + FirstWordNatural(chars) <= end + 0.01f ? kept : 0;
}

// The reflow maps the chain into a working frame of its own (turned,
// reflected), where the page's other objects do not stand.
thread_local bool t_chain_mapped = false;

struct ChainMappedScope {
  bool outer = t_chain_mapped;
  explicit ChainMappedScope(bool mapped) { t_chain_mapped = outer || mapped; }
  ~ChainMappedScope() { t_chain_mapped = outer; }
  ChainMappedScope(const ChainMappedScope&) = delete;
  ChainMappedScope& operator=(const ChainMappedScope&) = delete;
};

// The galleys of a chain set reflected left to right whose lines were
// read as the page shows them (lines alone, see MirroredChain): their
// paragraphs' alignments tell sides as shown, swapped in the reflection.
thread_local const std::vector<const XQVisual*>* t_aligned_as_shown = nullptr;

// The paragraph's alignment in the frame the reflow sets it in. A line
// alone flush right as shown, set reflected, stands at its frame's left:
// read as set there, a right-to-left title kept its old end for its right
// and its longer text ran out of that narrow measure.
char AlignAsSet(XQTextLine* first) {
  const char align = xqTLParaGetAlign(first);
  if (align != 'R' || !t_aligned_as_shown) return align;
  const std::vector<const XQVisual*>& shown = *t_aligned_as_shown;
  return std::find(shown.begin(), shown.end(), first->galley) != shown.end() ? 'L' : align;
}

struct AlignedAsShownScope {
  const std::vector<const XQVisual*>* outer = t_aligned_as_shown;
  explicit AlignedAsShownScope(const std::vector<const XQVisual*>* galleys) { t_aligned_as_shown = galleys; }
  ~AlignedAsShownScope() { t_aligned_as_shown = outer; }
  AlignedAsShownScope(const AlignedAsShownScope&) = delete;
  AlignedAsShownScope& operator=(const AlignedAsShownScope&) = delete;
};

// Lines turned a quarter as shown, set upright for a rewrite
// (XQTLRewriteTurnedScope), keep a word wider than their measure whole:
// their frame is often a narrow cell's (a table's turned heading), and a
// word broken between letters read as two.
thread_local bool t_turned_words_whole = false;

using TurnedWordsWholeScope = XQTLTurnedWordsWholeScope;

// Something the page shows stands in the room a run of short lines left
// (display x from `end` to `reach`, between the top of `top` and the foot
// of `foot`): another box's text, a picture, a fill or a rule. An object
// reaching in under the run's own text (a page's ground, a frame about the
// box) is none. Without one the lines ended short by their breaks (an
// address, lines the file broke one by one): no sidebar narrowed them.
constexpr int kMaxBesideWalk = 200000;

template <typename Box>
bool InRoom(const Box& box, float end, float reach, float high, float low, float em) {
  const float left = std::min(box.left, box.right), right = std::max(box.left, box.right);
  const float top = std::max(box.top, box.bottom), bottom = std::min(box.top, box.bottom);
  return left >= end - 0.25f * em && left < reach && right > end && bottom < high && top > low;
}

bool ObjectInRoom(XQPage* page, XQVisual* first, float end, float reach, float high, float low, float em, int depth,
                  int& walked) {
  if (depth > 64) return false;
  for (XQVisual* v = first; v && walked < kMaxBesideWalk; v = v->next, ++walked) {
    if (xqTLGalleyOf(v) || v->hidden) continue;
    if (xqGroupIsClip(v)) {
      if (ObjectInRoom(page, xqGroupFirstChild(v), end, reach, high, low, em, depth + 1, walked)) return true;
      continue;
    }
    if (!xqVisIsPaintable(v)) continue;
    if (InRoom(xqPageRectToDisplay(page, xqRectNormalised(v->bbox)), end, reach, high, low, em)) return true;
  }
  return walked >= kMaxBesideWalk;  // past the bound: taken as there
}

bool SomethingBeside(const XQTextLine* top, const XQTextLine* foot, float end, float reach, float em) {
  XQPage* page = top->page;
  const XQGalley* own = xqTLGalleyOfLine(const_cast<XQTextLine*>(top));
  // A galley turned upright for the while stands away from the page too.
  const bool straightened = own && own->straightenDepth > 0 && own->angle != 0;
  if (t_chain_mapped || straightened || !page) return true;
  const float high = top->baseline + 0.8f * em, low = foot->baseline - 0.25f * em;
  int walked = 0;
  if (const std::vector<XQVisual*>* list = xqPageGalleyList(page)) {
    for (XQVisual* v : *list) {
      XQGalley* g = xqTLGalleyOf(v);
      if (!g || g->removed || v == top->galley) continue;
      for (XQTextLine* l = g->firstLine; l && l->galley == v && walked < kMaxBesideWalk; l = l->next, ++walked) {
        if (l->count > 0 && InRoom(l->bbox, end, reach, high, low, em)) return true;
      }
    }
  }
  return ObjectInRoom(page, xqPageFirstVisual(page), end, reach, high, low, em, 0, walked);
}

// The ends of the measures a paragraph's lines were set to where these
// were narrower than the paragraph's own (`reach`), 0 elsewhere. A line
// beside a sidebar or a picture stopped short: the next line's first word
// would have fitted after it within the paragraph's measure, both where the
// line ended as placed and where its text ends now. A run of such lines kept
// to a measure of its own, the widest of its lines' ends as placed, and the
// paragraph's last line after the run joins it when it ends within it.
// Lines ended short by a word for balance are no such run: it takes two
// lines a good way short of the reach. Only lines whose text lies within
// where they ended as placed tell the measure: text an edit added was never
// set to it.
std::vector<float> NarrowedEnds(const std::vector<Slot>& slots, float reach, float em) {
  const size_t n = slots.size();
  std::vector<float> ends(n, 0.0f);
  std::vector<uint8_t> short_of(n, 0), telling(n, 0);
  std::vector<float> held(n, 0.0f);  // the furthest the line reaches, as placed or as it stands
  for (size_t i = 0; i < n; ++i) {
    const XQTextLine* l = slots[i].line;
    if (l->count == 0) continue;
    const float text = TextEnd(l), placed = PlacedEnd(l);
    held[i] = std::max(text, placed);
    telling[i] = text > 0 && text <= placed + 0.25f * em;
  }
  // A run is kept to only with two telling lines before the last, each
  // ended as placed a good way short of the reach (the run's end is the
  // widest of theirs): without them no line's first word is measured.
  int may_tell = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (telling[i] && PlacedEnd(slots[i].line) + 3 * em <= reach) ++may_tell;
  }
  if (may_tell < 2) return ends;
  for (size_t i = 0; i + 1 < n; ++i) {
    const XQTextLine* l = slots[i].line;
    const XQTextLine* next = slots[i + 1].line;
    if (l->count == 0 || xqTLEndsBreak(l) || xqTLEndsPara(l)) continue;
    const float word = FirstWordWidth(next);
    if (word <= 0) continue;
    const float space = std::max(xqTLSpaceWidth(l->chars[l->count - 1]), 0.0f);
    short_of[i] = held[i] + space + word < reach - 1 ? 1 : 0;
  }
  // A line an edit lengthened inside such a run (its new text past where
  // it ended as placed) stood short as placed, as the lines either side of
  // it did: it is set to their measure, not to the paragraph's.
  for (size_t i = 1; i + 2 < n; ++i) {
    const XQTextLine* l = slots[i].line;
    if (short_of[i] || telling[i] || !l->edited || !short_of[i - 1] || !short_of[i + 1]) continue;
    short_of[i] = PlacedEnd(l) + 3 * em <= reach ? 1 : 0;
  }
  for (size_t i = 0; i + 1 < n;) {
    if (!short_of[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    float end = 0;
    int told = 0;
    for (; j + 1 < n && short_of[j]; ++j) {
      if (!telling[j]) continue;
      end = std::max(end, PlacedEnd(slots[j].line));
      ++told;
    }
    if (told >= 2 && end + 3 * em <= reach && SomethingBeside(slots[i].line, slots[j - 1].line, end, reach, em)) {
      const XQTextLine* last = slots[n - 1].line;
      const float last_end = last->edited ? PlacedEnd(last) : held[n - 1];
      if (j == n - 1 && last->count > 0 && last_end <= end) j = n;
      for (size_t k = i; k < j; ++k) ends[k] = end;
    }
    i = j;
  }
  return ends;
}

// NarrowedEnds for a paragraph whose text an edit gathered on its last line
// (a translation put in whole), the lines before it left empty: only where
// they ended as placed tells their measures. A run of three or more that
// ended well short of the widest, each by a fifth of the measure, was set
// beside something. Text with forced breaks ended its lines by them.
std::vector<float> EmptiedNarrowedEnds(const std::vector<Slot>& slots, float em) {
  const size_t n = slots.size();
  std::vector<float> ends(n, 0.0f);
  if (n < 4) return ends;
  const XQTextLine* last = slots[n - 1].line;
  for (int i = 0; i < last->count; ++i) {
    if (xqTLIsControlChar(last->chars[i]) && xqTLCharCode(last->chars[i]) == kXQCharLineBreak) return ends;
  }
  float reach = 0, left = slots[0].left;
  for (size_t i = 0; i + 1 < n; ++i) {
    const XQTextLine* l = slots[i].line;
    if (l->count > 0 || !l->edited || !(l->endX > 0)) return ends;
    reach = std::max(reach, l->endX);
    left = std::min(left, slots[i].left);
  }
  auto narrow = [&](size_t i) {
    const float end = slots[i].line->endX;
    return end + 3 * em <= reach && end - left <= 0.8f * (reach - left);
  };
  for (size_t i = 0; i + 1 < n;) {
    if (!narrow(i)) {
      ++i;
      continue;
    }
    size_t j = i;
    float end = 0;
    for (; j + 1 < n && narrow(j); ++j) end = std::max(end, slots[j].line->endX);
    if (j - i >= 3) {
      if (j == n - 1 && last->count > 0 && last->endX > 0 && last->endX <= end) j = n;
      for (size_t k = i; k < j; ++k) ends[k] = end;
    }
    i = j;
  }
  return ends;
}

// The measures of lines an edit emptied (its text gathered on the last
// line) that were set short beside something standing in the box (a
// panel, a picture), where EmptiedNarrowedEnds tells none: the paragraph
// lies wholly beside it, so no wider line of its own shows the measure,
// or its text holds a forced break. A run of three or more lines, each
// ending three ems or more short of `right`, with something in the room
// they leave, keeps the widest of their ends; the last line joins a run
// it ends inside.
std::vector<float> EmptiedBesideEnds(const std::vector<Slot>& slots, float right, float em) {
  const size_t n = slots.size();
  std::vector<float> ends(n, 0.0f);
  if (n < 4 || !(em > 0)) return ends;
  for (size_t i = 0; i + 1 < n; ++i) {
    const XQTextLine* l = slots[i].line;
    if (l->count > 0 || !l->edited || !(l->endX > 0)) return ends;
  }
  const auto short_of = [&](size_t i) { return slots[i].line->endX + 3 * em <= right; };
  const XQTextLine* last = slots[n - 1].line;
  for (size_t i = 0; i + 1 < n;) {
    if (!short_of(i)) {
      ++i;
      continue;
    }
    size_t j = i;
    float end = 0;
    for (; j + 1 < n && short_of(j); ++j) end = std::max(end, slots[j].line->endX);
    if (j - i >= 3 && SomethingBeside(slots[i].line, slots[j - 1].line, end, right, em)) {
      if (j == n - 1 && last->count > 0 && last->endX > 0 && last->endX <= end) j = n;
      for (size_t k = i; k < j; ++k) ends[k] = end;
    }
    i = j;
  }
  return ends;
}

// A galley's run-around profile narrows the measure of a line at the
// baseline: its [left, right] in display space, which on an unrotated page
// is page space. False without a profile or where no band applies.
bool RunaroundLimits(XQTextLine* line, float baseline, float size, float* left, float* right) {
  XQGalley* g = xqTLGalleyOfLine(line);
  // A turned galley's bands are in its own frame, not display space.
  if (!g || !xqGalleyHasProfile(g) || xqPageGetQuadrant(line->page) != 0 || xqGalleyIsTurned(g)) return false;
  return xqTLRunaroundIntervalAt(g, baseline - 0.25f * size, baseline + 0.8f * size, left, right, nullptr, nullptr) != 0;
}

// Whether a line of the paragraph from `start` to `end` now reaches past
// the interval its galley's run-around profile leaves it: text an edit
// before it moved into a picture's band is set again there.
bool LeavesItsInterval(XQTextLine* start, XQTextLine* end) {
  XQGalley* g = xqTLGalleyOfLine(start);
  if (!g || !xqGalleyHasProfile(g) || xqPageGetQuadrant(start->page) != 0 || xqGalleyIsTurned(g)) return false;
  int n = 0;
  for (XQTextLine* l = start; l && n < kMaxLines; l = l->next, ++n) {
    float x0 = 0, x1 = 0;
    if (l->count > 0 && xqTLRunaroundInterval(l, &x0, &x1, nullptr, nullptr)) {
      float left = 0, right = 0;
      bool any = false;
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!c || !xqTLIsPrintingChar(c)) continue;
        left = any ? std::min(left, c->header.bbox.left) : c->header.bbox.left;
        right = any ? std::max(right, c->header.bbox.right) : c->header.bbox.right;
        any = true;
      }
      if (any && (right > x1 + 1 || left < x0 - 1)) return true;
    }
    if (l == end) break;
  }
  return false;
}

void Unlink(XQTextLine* l) {
  if (l->prev) l->prev->next = l->next;
  if (l->next) l->next->prev = l->prev;
  l->prev = l->next = nullptr;
  l->count = 0;
}

// Each line's characters apart from synthetic spaces, which come and go
// with the breaks, one line after another in one block.
struct PlacedLines {
  std::vector<XQTextVisual*> chars;
  std::vector<size_t> ends;  // where each line's characters end in chars
  size_t size() const { return ends.size(); }
  std::span<XQTextVisual* const> operator[](size_t j) const {
    const size_t from = j > 0 ? ends[j - 1] : 0;
    return {chars.data() + from, ends[j] - from};
  }
  // The line's characters; `codes`, when given, holds their values.
  void Add(const XQTextLine* l, const uint32_t* codes = nullptr) {
    // Room for the whole line made once, the characters written in place.
    const size_t at = chars.size();
    chars.resize(at + size_t(std::max(0, l->count)));
    XQTextVisual** put = chars.data() + at;
    int i = 0;
#if defined(__SSE2__)
    // Four values to a test: four characters none of which is a synthetic
    // space go in at once, the others one by one as below.
    const __m128i synthetic = _mm_set1_epi32(int32_t(kXQCharSyntheticSpace));
    for (; codes && i + 4 <= l->count; i += 4) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(four, synthetic)) == 0) {
        std::memcpy(put, l->chars + i, 4 * sizeof(XQTextVisual*));
        put += 4;
        continue;
      }
      for (int k = i; k < i + 4; ++k) {
        if (codes[k] != kXQCharSyntheticSpace) *put++ = l->chars[k];
      }
    }
#endif
    for (; i < l->count; ++i) {
      const uint32_t code = codes ? codes[i] : xqTLCharCode(l->chars[i]);
      if (code != kXQCharSyntheticSpace) *put++ = l->chars[i];
    }
    chars.resize(size_t(put - chars.data()));
    ends.push_back(chars.size());
  }
  void AddEmpty() { ends.push_back(chars.size()); }
};

// A line of another galley of the page has text between x0 and x1 on
// `line`'s own height: their boxes share a quarter of the lower one's
// height at least (the lines over and under it reach into its box by
// their descent or ascent alone).
bool LineAcrossOnItsHeight(XQTextLine* line, float x0, float x1) {
  const float top = std::max(line->bbox.top, line->bbox.bottom), bottom = std::min(line->bbox.top, line->bbox.bottom);
  return OtherLineBeside(line, [&](const XQRect& b) {
    const float b_top = std::max(b.top, b.bottom), b_bottom = std::min(b.top, b.bottom);
    const float shared = std::min(top, b_top) - std::max(bottom, b_bottom);
    return b.right > x0 && b.left < x1 && shared > 0.25f * std::min(top - bottom, b_top - b_bottom);
  });
}

// A box of the page (page space) as shown, or seen through `seen` (the
// turn a chain stands in for its reflow) where given.
XQDisplayRect ShownOrSeen(const XQPage* page, const XQMatrix* seen, const XQRect& r) {
  const XQDisplayRect d = xqPageRectToDisplay(page, r);
  if (!seen) return d;
  const XQRect b = SeenThrough(page, *seen, XQRect{d.top, d.left, d.bottom, d.right});
  return {b.top, b.left, b.bottom, b.right};
}

// Something the page shows (a picture, a fill, a rule) stands in the
// room before a line's start, display x from x0 to x1 on its height from
// `low` to `high` (seen through `seen` where given): an object reaching in
// under the line's own text (a page's ground, a panel behind the box) is
// none.
bool ObjectBefore(XQPage* page, XQVisual* first, float x0, float x1, float high, float low, float em, int depth,
                  int& walked, const XQMatrix* seen = nullptr) {
  if (depth > 64) return false;
  for (XQVisual* v = first; v && walked < kMaxBesideWalk; v = v->next, ++walked) {
    if (xqTLGalleyOf(v) || v->hidden) continue;
    if (xqGroupIsClip(v)) {
      if (ObjectBefore(page, xqGroupFirstChild(v), x0, x1, high, low, em, depth + 1, walked, seen)) return true;
      continue;
    }
    if (!xqVisIsPaintable(v)) continue;
    const XQDisplayRect b = ShownOrSeen(page, seen, xqRectNormalised(v->bbox));
    const float left = std::min(b.left, b.right), right = std::max(b.left, b.right);
    const float top = std::max(b.top, b.bottom), bottom = std::min(b.top, b.bottom);
    if (right > x0 && left < x1 && right <= x1 + 0.25f * em && bottom < high && top > low) return true;
  }
  return walked >= kMaxBesideWalk;  // past the bound: taken as there
}

// Where the page's text column starts as shown (or seen through `seen`):
// the leftmost start of the page's other boxes, their frames' left;
// FLT_MAX without any.
float PageTextLeft(XQPage* page, const XQVisual* own, const XQMatrix* seen = nullptr) {
  float left = FLT_MAX;
  const std::vector<XQVisual*>* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return left;
  for (XQVisual* v : *list) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || g->removed || &g->group.header == own || !g->firstLine) continue;
    const XQDisplayRect r = ShownOrSeen(page, seen, g->group.header.bbox);
    if (r.right > r.left) left = std::min(left, r.left);
  }
  return left;
}

// The lines of a paragraph set flush right each start where their own
// text did: a short line under a longer one (a date under a sender's
// name) took its own start as its measure's. One whose text an edit made
// longer grows leftwards instead of wrapping, its end kept at `end`: as
// far as its own text needs (so that no word of the next line comes up
// onto it), across the frame, and past the frame's left while no other
// box's text nor anything the page draws stands there, half an em clear,
// and within the page's text column; a line too long for that room wraps
// within the frame, as the paragraph's lines share it. Only where the
// line reads upright as shown, or upright on the page's own space which
// its /Rotate shows turned (seen as the page unturned shows it), not for
// a chain mirrored for its reflow; in a paragraph whose lines all ended
// together, and where the line's own text is known: the lines on either
// side of it kept theirs.
// Returns the least start given, or FLT_MAX when none grew.
// The width an edited line's own text needs set on one line, as the
// breaker measures it: its characters lie after the last of the line
// before and before the first of the line after, both left unedited. 0
// when the lines around it do not tell, or a break falls within its text.
float EditedLineNeed(const std::vector<Slot>& slots, const PlacedLines& placed, const std::vector<XQJC>& chars,
                     size_t j) {
  const size_t n = chars.size();
  const auto index_of = [&](const XQTextVisual* c, size_t from) {
    for (size_t i = from; i < n; ++i) {
      if (chars[i].chr == c) return i;
    }
    return n;
  };
  size_t from = 0, to = n;
  if (j > 0) {
    if (slots[j - 1].line->edited || placed[j - 1].empty()) return 0;
    const size_t at = index_of(placed[j - 1].back(), 0);
    if (at >= n) return 0;
    from = at + 1;
  }
  if (j + 1 < slots.size()) {
    if (slots[j + 1].line->edited || j + 1 >= placed.size() || placed[j + 1].empty()) return 0;
    to = index_of(placed[j + 1].front(), from);
    if (to >= n) return 0;
  }
  float pen = 0, need = 0;
  for (size_t i = from; i < to; ++i) {
    const XQJC& c = chars[i];
    if (xqJIsBreak(c)) {
      if (i + 1 < to) return 0;
      break;
    }
    if (!xqJIsSpace(c)) need = pen + c.width;
    pen += c.advance;
  }
  return need;
}

float GrowFlushRightLines(std::vector<Slot>& slots, const PlacedLines& placed, const std::vector<XQJC>& chars,
                          float end, const XQDisplayRect& frame, float em) {
  float least = FLT_MAX;
  // Only lines set flush right grow so: every line with text the edit left
  // ended where the others do, and their starts wander (a ragged, centred
  // or justified paragraph read as flush right keeps its measures).
  float start_low = FLT_MAX, start_high = -FLT_MAX;
  for (const Slot& slot : slots) {
    const XQTextLine* l = slot.line;
    if (l->count == 0) continue;
    if (!l->edited && std::fabs(std::max(l->bbox.left, l->bbox.right) - end) > 0.5f) return least;
    start_low = std::min(start_low, slot.left);
    start_high = std::max(start_high, slot.left);
  }
  // Lines each ended by a forced break but the last were set to no measure
  // (an epigraph's place and date): starting alike, they are no block.
  bool forced = slots.size() >= 2;
  for (size_t j = 0; j + 1 < slots.size() && forced; ++j) forced = xqTLEndsBreak(slots[j].line);
  if (!(start_high - start_low > 1.0f) && !forced) return least;
  // A first line that starts in from all the lines after it, which share
  // one start, is indented (a justified paragraph's first line, read as
  // flush right by its two ends): its indent is no room to grow into. One
  // a forced break ends was set to no measure, and tells no indent.
  bool indented = slots.size() >= 2 && !xqTLEndsBreak(slots[0].line);
  for (size_t j = 1; j < slots.size() && indented; ++j) {
    if (slots[j].line->count == 0) continue;
    indented = slots[0].left > slots[j].left + 0.5f && std::fabs(slots[j].left - slots[1].left) <= 0.5f;
  }
  for (size_t j = indented ? 1 : 0; j < slots.size() && j < placed.size(); ++j) {
    XQTextLine* l = slots[j].line;
    if (!l->edited) continue;
    const float need = EditedLineNeed(slots, placed, chars, j);
    const float right = slots[j].right > 0 ? std::min(slots[j].right, end) : end;
    if (!(need > 0) || need <= right - slots[j].left - 0.01f) continue;
    const float want = end - need - 0.5f;
    // The room before its start is free of other text and of what the page
    // draws there (an icon before a note's first line).
    // On a page its /Rotate shows turned, a chain its reflow stands
    // upright there sees the rest of the page through that turn, as the
    // page unturned shows it, and one upright as shown sees it as shown:
    // their lines grow so as upright. A chain mirrored for its reflow
    // keeps its measure.
    XQPage* page = l->page;
    const XQMatrix* seen = page && xqPageGetQuadrant(page) != 0 ? t_other_lines_map : nullptr;
    if (!page || (t_chain_mapped && !seen)) continue;
    const float room_from = std::max(want, std::min(slots[j].left, frame.left));
    const float high = l->baseline + 0.8f * em, low = l->baseline - 0.25f * em;
    int walked = 0;
    if (LineAcrossOnItsHeight(l, room_from - 0.5f * em, slots[j].left) ||
        ObjectBefore(page, xqPageFirstVisual(page), room_from - 0.5f * em, slots[j].left, high, low, em, 0, walked,
                     seen)) {
      continue;
    }
    float bound = std::min(slots[j].left, frame.left);
    if (want < bound) {
      const float column = PageTextLeft(page, l->galley, seen);
      walked = 0;
      if (column <= want && !LineAcrossOnItsHeight(l, want - 0.5f * em, bound) &&
          !ObjectBefore(page, xqPageFirstVisual(page), want - 0.5f * em, bound, high, low, em, 0, walked, seen)) {
        bound = want;
      }
    }
    const float left = std::max(want, bound);
    if (left < slots[j].left) {
      slots[j].left = left;
      least = std::min(least, left);
    }
  }
  return least;
}

// Something the page shows stands in the room after a line's end, display
// x from x0 to x1 on its height: the mirror of ObjectBefore.
bool ObjectAfter(XQPage* page, XQVisual* first, float x0, float x1, float high, float low, float em, int depth,
                 int& walked) {
  if (depth > 64) return false;
  for (XQVisual* v = first; v && walked < kMaxBesideWalk; v = v->next, ++walked) {
    if (xqTLGalleyOf(v) || v->hidden) continue;
    if (xqGroupIsClip(v)) {
      if (ObjectAfter(page, xqGroupFirstChild(v), x0, x1, high, low, em, depth + 1, walked)) return true;
      continue;
    }
    if (!xqVisIsPaintable(v)) continue;
    const XQDisplayRect b = xqPageRectToDisplay(page, xqRectNormalised(v->bbox));
    const float left = std::min(b.left, b.right), right = std::max(b.left, b.right);
    const float top = std::max(b.top, b.bottom), bottom = std::min(b.top, b.bottom);
    if (right > x0 && left < x1 && left >= x0 - 0.25f * em && bottom < high && top > low) return true;
  }
  return walked >= kMaxBesideWalk;
}

// Where the page's text column ends as shown: the rightmost end of the
// page's other boxes, their frames' right; -FLT_MAX without any.
float PageTextRight(XQPage* page, const XQVisual* own) {
  float right = -FLT_MAX;
  const std::vector<XQVisual*>* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return right;
  for (XQVisual* v : *list) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || g->removed || &g->group.header == own || !g->firstLine) continue;
    const XQDisplayRect r = xqPageRectToDisplay(page, g->group.header.bbox);
    if (r.right > r.left) right = std::max(right, r.right);
  }
  return right;
}

// The lines of a centred paragraph each ended by a forced break (an
// epigraph, a title's lines) were set to no measure but their own: one
// whose text an edit made longer than the block grows outwards about the
// paragraph's axis, by half its growth on each side, instead of wrapping:
// across the frame, and past it while the page's text column holds it
// and no other box's text nor anything the page draws stands in the room
// on either side, half an em clear. A line too long for that room wraps
// within the block, about its axis. Only on an upright page, and where
// the line's own text is known: the lines on either side of it kept
// theirs. Returns the least start given and *most the greatest end, or
// FLT_MAX when none grew.
float GrowCentredLines(std::vector<Slot>& slots, const PlacedLines& placed, const std::vector<XQJC>& chars, float axis,
                       float right, const XQDisplayRect& frame, float em, float* most) {
  float least = FLT_MAX;
  *most = -FLT_MAX;
  if (slots.size() < 2) return least;
  for (size_t j = 0; j + 1 < slots.size(); ++j) {
    if (!xqTLEndsBreak(slots[j].line)) return least;
  }
  for (size_t j = 0; j < slots.size() && j < placed.size(); ++j) {
    XQTextLine* l = slots[j].line;
    if (!l->edited) continue;
    const float need = EditedLineNeed(slots, placed, chars, j);
    const float start = slots[j].left, end = slots[j].right > 0 ? slots[j].right : right;
    if (!(need > 0) || need <= end - start - 0.01f) continue;
    XQPage* page = l->page;
    if (!page || xqPageGetQuadrant(page) != 0 || t_chain_mapped) continue;
    const float half = need / 2 + 0.5f;
    const float want_left = axis - half, want_right = axis + half;
    // Past the frame only within the page's text column.
    if ((want_left < frame.left && PageTextLeft(page, l->galley) > want_left) ||
        (want_right > frame.right && PageTextRight(page, l->galley) < want_right)) {
      continue;
    }
    const float high = l->baseline + 0.8f * em, low = l->baseline - 0.25f * em;
    int walked = 0;
    if (LineAcrossOnItsHeight(l, want_left - 0.5f * em, start) || LineAcrossOnItsHeight(l, end, want_right + 0.5f * em) ||
        ObjectBefore(page, xqPageFirstVisual(page), want_left - 0.5f * em, start, high, low, em, 0, walked)) {
      continue;
    }
    walked = 0;
    if (ObjectAfter(page, xqPageFirstVisual(page), end, want_right + 0.5f * em, high, low, em, 0, walked)) continue;
    slots[j].left = want_left;
    slots[j].right = want_right;
    least = std::min(least, want_left);
    *most = std::max(*most, want_right);
  }
  return least;
}

// A word space's entry as it was before its line's spaces were set to
// one word spacing, and the word spacing (unscaled) its character is to
// take once the line is set so (CommitSpacing), unless its entry is given
// back (RestoreSpacing).
struct SpacingChange {
  int k;
  float advance, ownSpacing;
  float wordSpacing;
  // Only the entry's place changed (a gap set by position): its
  // character's spacing stays.
  bool placeOnly = false;
};

// What one reflow of a paragraph fills, kept for the next: a replace over
// a long document reflows a paragraph for every match, and each reflow
// allocated its copy, its slots and its measures anew. A reflow that runs
// inside another (a style set on its paragraph) takes a set of its own.
struct ReflowScratch {
  std::vector<XQJC> chars;
  std::vector<uint32_t> codes;
  std::vector<XQJLineToKeep> toKeep;
  std::vector<XQTextVisual*> hyphens;
  std::vector<Slot> slots;
  PlacedLines placed;
  std::vector<float> laidSize;
  std::vector<float> widths;
  std::vector<std::pair<float, float>> extraLimits;
  std::vector<uint8_t> stays;
  std::vector<SpacingChange> respaced;
  std::vector<SpacingChange> positioned;
  std::vector<std::pair<int, int>> ownLines;
  std::vector<float> ownFloor;

  void Clear() {
    chars.clear();
    codes.clear();
    toKeep.clear();
    hyphens.clear();
    slots.clear();
    placed.chars.clear();
    placed.ends.clear();
    laidSize.clear();
    widths.clear();
    extraLimits.clear();
    stays.clear();
  }
};

class ReflowScratchLease {
 public:
  ReflowScratchLease() {
    std::vector<std::unique_ptr<ReflowScratch>>& spare = Spare();
    if (!spare.empty()) {
      scratch_ = std::move(spare.back());
      spare.pop_back();
    } else {
      scratch_ = std::make_unique<ReflowScratch>();
    }
  }
  ~ReflowScratchLease() {
    // A paragraph far longer than most gives its room back.
    if (!scratch_ || scratch_->chars.capacity() > kKeptEntries || Spare().size() >= kKeptSets) return;
    scratch_->Clear();
    try {
      Spare().push_back(std::move(scratch_));
    } catch (const std::bad_alloc&) {
      // The set is freed with the lease.
    }
  }
  ReflowScratchLease(const ReflowScratchLease&) = delete;
  ReflowScratchLease& operator=(const ReflowScratchLease&) = delete;
  ReflowScratch& operator*() const { return *scratch_; }

 private:
  static constexpr size_t kKeptEntries = 1 << 16;
  static constexpr size_t kKeptSets = 8;
  static std::vector<std::unique_ptr<ReflowScratch>>& Spare() {
    thread_local std::vector<std::unique_ptr<ReflowScratch>> spare;
    return spare;
  }
  std::unique_ptr<ReflowScratch> scratch_;
};

// The line's space glyphs are set with no word spacing, and it has one,
// nor are its glyphs set with character spacing: a justified paragraph's
// last line as office suites write it, the others spread by word spacing
// alone. `codes` holds the line's character values, when given.
bool SpacedWithoutSpacing(const XQTextLine* l, const uint32_t* codes) {
  bool any = false;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (xqTLIsControlChar(c)) continue;
    if (c->charSpacing != 0) return false;
    if ((codes ? codes[i] : xqTLCharCode(c)) != 32) continue;
    if (c->wordSpacing != 0) return false;
    any = true;
  }
  return any;
}

// A word space of a line set anew whose word spacing the line sets.
inline bool RespacedEntry(const XQJC& c) { return c.chr && !c.control && c.code == 32 && !c.joined && !c.labelGap; }

// A gap where words met with no space glyph (a line's end they were
// parted at) at the width of the line's space glyph `space`: it holds no
// word spacing. One wider is set by position and stays as it is.
inline bool PlainGapEntry(const XQJC& c, float space) {
  return (!c.chr || (c.control && c.code == kXQCharSyntheticSpace)) && !c.labelGap && c.width <= 0 &&
         std::fabs(c.advance - space) <= 0.01f * std::max(space, 1.0f);
}

// The word spacing (page units) a word space holds as placed: its own, or
// less where its place holds less (a space an edit made at the font's
// space, with the spacing of its neighbour).
float HeldWordSpacing(const XQJC& c) {
  if (!RespacedEntry(c)) return 0;
  const float own = xqTLOwnWordSpacing(c.chr);
  const float room = c.advance - c.width - xqTLOwnCharSpacing(c.chr);
  return own > 0 && room < own - 1e-3f ? std::max(0.0f, room) : own;
}

// The room a space glyph's place holds past its width and the text's own
// spacing: an offset the page set after it, as a line justified by
// positioning spreads its spaces.
inline float SpreadPastSpace(const XQJC& c) { return c.advance - c.width - c.ownSpacing; }

// A line justified by offsets after its space glyphs, each spread alike:
// a gap where words met at a line's end they were parted at (with no
// space, or with the space glyph that ended the line, at its width) holds
// none of that spread and stood narrower than the line's others. The
// line's spread is shared over those gaps too, the room the spaces hold
// kept, as word spacing is (EvenWordSpacing). Spaces spread unlike (a wide
// gap set on purpose, cells set apart by spaces) stay as they are.
void EvenSpreadGaps(std::vector<XQJC>& chars, int from, int to, float space, std::vector<SpacingChange>& changes) {
  // Spaces after the line's last glyph show no gap.
  while (to > from && (xqJIsSpace(chars[size_t(to - 1)]) || xqJIsBreak(chars[size_t(to - 1)]))) --to;
  float low = 0, high = 0, least = 0;
  double sum = 0;
  int spread = 0, plain = 0;
  for (int k = from; k < to; ++k) {
    const XQJC& c = chars[size_t(k)];
    if (RespacedEntry(c)) {
      if (c.chr->wordSpacing != 0 || std::fabs(c.width - space) > 0.01f * space) return;
      if (!c.measured && std::fabs(SpreadPastSpace(c)) <= 0.01f * space) {
        ++plain;
        continue;
      }
      if (!c.measured) return;
      const float past = SpreadPastSpace(c);
      low = spread ? std::min(low, past) : past;
      high = spread ? std::max(high, past) : past;
      least = std::max(least, 0.01f * c.size);
      sum += past;
      ++spread;
    } else if (PlainGapEntry(c, space)) {
      ++plain;
    }
  }
  if (!plain || !spread || !(low > least) || high - low > 0.05f * space) return;
  const float target = float(sum / (spread + plain));
  for (int k = from; k < to; ++k) {
    XQJC& c = chars[size_t(k)];
    if (!RespacedEntry(c) && !PlainGapEntry(c, space)) continue;
    changes.push_back({k, c.advance, c.ownSpacing, 0, true});
    c.advance += RespacedEntry(c) ? target - SpreadPastSpace(c) : target;
  }
}

// Sets the word spaces of entries from..to with one word spacing (page
// units): with `mean` the mean of what they hold, the room they hold
// kept, where the line's space glyphs differ; else `target`, closing up
// those that stand wider. Each held the spacing of the line it came
// from, and a line justified by word spacing that took words from
// another spread its gaps unevenly.
// The entries are changed; `changes` receives what each was (SpacingChange).
void EvenWordSpacing(std::vector<XQJC>& chars, int from, int to, float target, bool mean,
                     std::vector<SpacingChange>& changes) {
  changes.clear();
  // Most text sets no word spacing, and most lines set anew keep their
  // spaces' own: nothing to read then.
  const XQJC* first = nullptr;
  bool differ = false, spaced = false;
  for (int k = from; k < to && !differ; ++k) {
    const XQJC& c = chars[size_t(k)];
    if (!RespacedEntry(c)) continue;
    if (!first) first = &c;
    spaced = spaced || c.chr->wordSpacing != 0;
    differ = c.chr->wordSpacing != first->chr->wordSpacing;
  }
  if (!first || (!mean && !spaced)) return;
  const float space = first->width;
  if (!spaced) {
    EvenSpreadGaps(chars, from, to, space, changes);
    return;
  }
  // Spaces that share one spacing are even already, unless words met at
  // a line's end they were parted at: that gap holds none of it and stood
  // narrower than the line's others.
  if (mean && !differ) {
    bool plain = false;
    for (int k = from; k < to && spaced && !plain; ++k) plain = PlainGapEntry(chars[size_t(k)], space);
    if (!plain) return;
  }
  if (!mean) {
    // Only spaces wider than the last line's are closed up, and only in
    // text whose gaps word spacing alone sets: a gap the page set wider by
    // position (typesetters spread some gaps so) is read with the line's
    // spread in it, and its words are spaced as the page spaced them.
    bool wider = false;
    for (int k = from; k < to; ++k) {
      const XQJC& c = chars[size_t(k)];
      if (RespacedEntry(c)) {
        const float own = xqTLOwnWordSpacing(c.chr);
        if (c.advance - c.width - xqTLOwnCharSpacing(c.chr) > own + 0.05f * space) return;
        wider = wider || (c.chr->wordSpacing != 0 && HeldWordSpacing(c) > target + 1e-3f);
      } else if ((!c.chr || (c.control && c.code == kXQCharSyntheticSpace)) && c.width <= 0 &&
                 c.advance > 1.05f * space) {
        return;
      }
    }
    if (!wider) return;
  }
  if (mean) {
    double sum = 0;
    int n = 0;
    for (int k = from; k < to; ++k) {
      const XQJC& c = chars[size_t(k)];
      if (!RespacedEntry(c) && !PlainGapEntry(c, space)) continue;
      sum += HeldWordSpacing(c);
      ++n;
    }
    target = float(sum / n);
    if (!std::isfinite(target)) return;
  }
  for (int k = from; k < to; ++k) {
    XQJC& c = chars[size_t(k)];
    if (!RespacedEntry(c)) {
      if (mean && PlainGapEntry(c, space)) {
        changes.push_back({k, c.advance, c.ownSpacing, 0});
        c.advance += target;
      }
      continue;
    }
    const float scale = xqTLSpacingScale(c.chr);
    if (!(scale > 0)) continue;
    const float held = HeldWordSpacing(c), own = xqTLOwnWordSpacing(c.chr);
    // A line set at its natural width is only closed up: one opened would
    // run past the measure the breaker gave it its words for.
    const float to_spacing = mean ? target : std::min(target, held);
    if (std::fabs(held - to_spacing) <= 1e-4f && std::fabs(own - to_spacing) <= 1e-4f) continue;
    changes.push_back({k, c.advance, c.ownSpacing, to_spacing / scale});
    c.advance += to_spacing - held;
    c.ownSpacing += to_spacing - own;
  }
}

// The line's glyphs between its spaces take the spacing too: it moves
// none of them, and the line is written with one word spacing, not one
// change of it before and after each space.
void CommitSpacing(std::vector<XQJC>& chars, int from, int to, const std::vector<SpacingChange>& changes) {
  const SpacingChange* any = nullptr;
  for (const SpacingChange& ch : changes) {
    XQTextVisual* c = chars[size_t(ch.k)].chr;
    if (!c || ch.placeOnly || !RespacedEntry(chars[size_t(ch.k)])) continue;
    xqTLHoldSpacing(c);
    c->wordSpacing = ch.wordSpacing;
    any = &ch;
  }
  if (!any) return;
  for (int k = from; k < to; ++k) {
    const XQJC& e = chars[size_t(k)];
    // A glyph's place holds no word spacing: one whose spacing was never
    // held stays so. One that was keeps its own.
    if (!e.chr || e.control || e.code == 32 || e.chr->spacingHeld || e.chr->wordSpacing == any->wordSpacing) continue;
    e.chr->wordSpacing = any->wordSpacing;
  }
}

void RestoreSpacing(std::vector<XQJC>& chars, const std::vector<SpacingChange>& changes) {
  for (const SpacingChange& ch : changes) {
    chars[size_t(ch.k)].advance = ch.advance;
    chars[size_t(ch.k)].ownSpacing = ch.ownSpacing;
  }
}

// A word gap the page set by position alone, read from where the next
// glyph stands: a space made for it, no glyph of its own.
inline bool PositionedGapEntry(const XQJC& c) {
  return c.chr && c.control && c.code == kXQCharSyntheticSpace && c.width <= 0 && c.measured && !c.labelGap;
}
inline bool SpaceGlyphEntry(const XQJC& c) { return c.chr && !c.control && c.code == 32 && !c.joined; }

// How a paragraph justified by positions alone (as TeX sets it: no space
// glyph, each gap an offset) spaced its words: the natural gap its short
// last line holds, and the least and most its full lines were closed or
// spread to, as ratios of it.
struct PositionedGaps {
  float natural = 0;
  float low = 1, high = 1;
};

// A gap wider than this many natural ones is set so on purpose (a quad
// before a formula, a run-in heading's space): it keeps its width.
constexpr float kWidePositionedGap = 3;

// Reads the paragraph's own lines (slots, each as the copy `chars` holds
// it) as justified by positions alone: every gap of its lines as read a
// positioned one, its full lines ending at one measure, its last line
// short. An edited line tells nothing, nor may the last one be. False for
// any other paragraph, most often at the last line's last space glyph.
// `lines` receives the lines as they stand, by the entries they start and
// end at (the breaker's own lines).
bool ReadPositionedGaps(const std::vector<Slot>& slots, size_t own, const std::vector<XQJC>& chars,
                        PositionedGaps* out, std::vector<std::pair<int, int>>* lines) {
  lines->clear();
  if (own < 2 || chars.empty()) return false;
  const XQTextLine* last = slots[own - 1].line;
  if (last->edited || last->count <= 0) return false;
  // The last line first, from the copy's end: a space glyph there ends it.
  int last_gaps = 0;
  for (size_t k = chars.size(); k-- > 0;) {
    const XQJC& c = chars[k];
    if (SpaceGlyphEntry(c)) return false;
    if (PositionedGapEntry(c)) ++last_gaps;
    if (c.chr == last->chars[0]) break;
  }
  if (last_gaps == 0) return false;
  float natural = 1e30f, last_end = 0;
  float end_low = 1e30f, end_high = -1e30f;
  double full_sum = 0;
  int full_lines = 0, full_gaps = 0;
  float low = 1e30f, high_reach = 0;
  float full_size = 0;
  constexpr int kLastGapsRead = 32;
  float last_gaps_read[kLastGapsRead];
  size_t k = 0;
  int start = 0;  // where the line starts in the copy
  for (size_t j = 0; j < own; ++j) {
    const XQTextLine* l = slots[j].line;
    bool any_glyph = false;
    int gaps = 0;
    float line_low = 1e30f, line_high = 0;
    // The line's entries: its characters in order, the gaps made for its
    // end between them.
    for (int i = 0; i < l->count; ++i) {
      size_t t = k;
      while (t < chars.size() && !chars[t].chr) ++t;
      if (t >= chars.size() || chars[t].chr != l->chars[i]) continue;
      k = t + 1;
      const XQJC& c = chars[t];
      if (!any_glyph && !xqJIsSpace(c) && !xqJIsBreak(c) && !c.control) {
        any_glyph = true;
        // The line before ends where this one's first glyph starts, after
        // a space or the text's own hyphen: a hyphen a justification made
        // is gone from the copy, and the word is whole there.
        if (j > 0) {
          if (start < 0 || t <= size_t(start) || !(xqJIsSpace(chars[t - 1]) || chars[t - 1].hyphen)) return false;
          lines->push_back({start, int(t)});
          start = int(t);
        }
        continue;
      }
      if (l->edited || !any_glyph) continue;
      if (SpaceGlyphEntry(c)) return false;
      if (PositionedGapEntry(c)) {
        if (j + 1 == own && gaps < kLastGapsRead) last_gaps_read[gaps] = c.advance;
        ++gaps;
        line_low = std::min(line_low, c.advance);
        line_high = std::max(line_high, c.advance);
        if (j + 1 < own) full_sum += c.advance;
      }
    }
    if (!any_glyph) return false;
    if (l->edited) continue;
    if (j + 1 == own) {
      if (gaps == 0) return false;
      // The gap most of its gaps hold: a sentence's wider one or a thin
      // space before a unit is none.
      const int n = std::min(gaps, kLastGapsRead);
      std::nth_element(last_gaps_read, last_gaps_read + (n - 1) / 2, last_gaps_read + n);
      natural = last_gaps_read[(n - 1) / 2];
      last_end = TextEnd(l);
      continue;
    }
    // A line ended by a break is not fitted: at the natural gap it would
    // stand short of the others. Every other line ends at the measure,
    // one of a single word too (a formula's line, centred, ends short).
    if (xqTLEndsBreak(l)) return false;
    const float end = TextEnd(l);
    end_low = std::min(end_low, end);
    end_high = std::max(end_high, end);
    if (gaps == 0) continue;
    if (full_lines++ == 0) full_size = l->fontSize > 0 ? l->fontSize : 10.0f;
    full_gaps += gaps;
    low = std::min(low, line_low);
    high_reach = std::max(high_reach, line_high + 0.5f / float(gaps));
  }
  lines->push_back({start, int(chars.size())});
  // Two full lines at least: a formula's line over its subscripts is no
  // paragraph's measure.
  if (full_lines < 2 || !(natural > 0) || natural >= 1e29f) return false;
  // The full lines end together (a protruded hyphen or stop a little
  // past the others), and the last was set at its natural gap, in the
  // size of the others: it ends well short of them, or its gaps are
  // narrower than theirs (a last line a reflow filled).
  const float em = last->fontSize > 0 ? last->fontSize : 10.0f;
  const float full_gap = float(full_sum / full_gaps);
  if (end_high - end_low > 0.3f * em || std::fabs(full_size - em) > 0.05f * em) return false;
  if (natural > 1.02f * full_gap) return false;
  if (last_end >= end_low - 0.1f * em && natural > 0.98f * full_gap) return false;
  out->natural = natural;
  out->low = std::min(1.0f, low / natural);
  // The breaker measures a line with half a point to spare: each full
  // line takes its share of it at its gaps, or the most spread would read
  // as set by its letters too and lose its place as one of the file's.
  out->high = std::max(1.0f, std::min(high_reach, kWidePositionedGap * natural + 0.5f) / natural);
  return out->low >= 0.5f;
}

// Whether each of the file's own lines (`lines`, by the entries of the
// copy `chars`) still stands in the size it was laid out in (`laid`), its
// largest printing entry's: no fit has set the paragraph smaller.
bool SetAtLaidSizes(const std::vector<XQJC>& chars, const std::vector<std::pair<int, int>>& lines,
                    const std::vector<float>& laid) {
  for (size_t j = 0; j < lines.size() && j < laid.size(); ++j) {
    float size = 0;
    for (int k = lines[j].first; k < lines[j].second && k < int(chars.size()); ++k) {
      const XQJC& e = chars[size_t(k)];
      if (e.size > size && IsPrintingEntry(e)) size = e.size;
    }
    if (size > 0 && laid[j] > 0 && std::fabs(size - laid[j]) > laid[j] * 0.001f) return false;
  }
  return true;
}

constexpr float kLeastOwnFloor = 0.6f;

// Reads a justified paragraph's own lines (slots, each as the copy `chars`
// holds it) by the entries they start and end at, into `lines`, and for
// each the least word spacing it may close to (`floor`, a ratio of its own
// gaps): as far as takes its narrowest gap to the narrowest word gap the
// paragraph's lines no edit changed hold, or the state's bound `least`
// where that closes no further. False where a line cannot be found in the
// copy, or no such line holds a word gap.
bool OwnGapRange(const std::vector<Slot>& slots, const std::vector<XQJC>& chars, float least,
                 std::vector<std::pair<int, int>>* lines, std::vector<float>* floor) {
  lines->clear();
  floor->clear();
  const size_t own = slots.size();
  if (own < 2 || chars.empty()) return false;
  size_t k = 0;
  int start = 0;
  for (size_t j = 0; j < own; ++j) {
    const XQTextLine* l = slots[j].line;
    if (l->count <= 0) return false;
    bool any_glyph = false;
    for (int i = 0; i < l->count; ++i) {
      size_t t = k;
      while (t < chars.size() && chars[t].chr != l->chars[i]) ++t;
      if (t >= chars.size()) continue;
      k = t + 1;
      if (!any_glyph && !xqJIsSpace(chars[t]) && !xqJIsBreak(chars[t])) {
        if (j > 0) {
          if (int(t) <= start) return false;
          lines->push_back({start, int(t)});
          start = int(t);
        }
        any_glyph = true;
      }
    }
    if (!any_glyph) return false;
  }
  lines->push_back({start, int(chars.size())});
  // Each line's word gaps between its glyphs, as they show: the one most
  // of them hold (a sentence's wider gap is none) and the narrowest.
  std::vector<float> held;
  const auto line_gaps = [&](size_t j, float* typical, float* narrowest) {
    *typical = 0;
    *narrowest = 1e30f;
    held.clear();
    float gap = 0, after_glyph = 0;
    bool glyph = false, blank = false;
    for (int t = (*lines)[j].first; t < (*lines)[j].second; ++t) {
      const XQJC& c = chars[size_t(t)];
      if (xqJIsBreak(c)) continue;
      if (!xqJIsSpace(c)) {
        if (blank && gap > 0) {
          held.push_back(gap);
          *narrowest = std::min(*narrowest, gap);
        }
        gap = 0;
        blank = false;
        glyph = true;
        // Where the glyph's advance falls short of its ink (a kern after a
        // full stop), the gap after it is as much narrower.
        after_glyph = c.advance - c.width;
        continue;
      }
      if (!glyph || c.labelGap || c.keepsWidth) continue;
      if (!blank) gap = std::min(0.0f, after_glyph);
      blank = true;
      gap += c.advance;
    }
    if (held.empty()) return;
    std::nth_element(held.begin(), held.begin() + ptrdiff_t(held.size() / 2), held.end());
    *typical = held[held.size() / 2];
  };
  // The gaps of a line an edit changed are partly the new text's. A last
  // line set at its natural gap is a gap the paragraph holds too.
  float narrowest = 1e30f;
  for (size_t j = 0; j < own; ++j) {
    if (slots[j].line->edited) continue;
    float high = 0, low = 0;
    line_gaps(j, &high, &low);
    narrowest = std::min(narrowest, low);
  }
  if (!(narrowest < 1e29f)) return false;
  // The ratio that takes a line's narrowest gap to the paragraph's: none
  // of its gaps closes past what the paragraph holds (a gap the file set
  // narrow after a full stop ran into the next word). A gap far narrower
  // than the line's usual one (a thin space set on purpose) is no measure
  // of how far its word gaps may close.
  for (size_t j = 0; j < own; ++j) {
    float usual = 0, low = 0;
    line_gaps(j, &usual, &low);
    const float ratio = low < 1e29f ? std::max(kLeastOwnFloor, narrowest / low) : least;
    floor->push_back(usual > 0 && low >= kLeastOwnFloor * usual ? std::min(least, ratio) : least);
  }
  return true;
}

// Sets each space of the paragraph's copy after its first glyph that
// `takes` (and is no list label's gap) to `gap`; `changes` receives what
// each was.
template <typename Takes>
void SetSpaceGaps(std::vector<XQJC>& chars, float gap, std::vector<SpacingChange>& changes, Takes takes) {
  changes.clear();
  bool any_glyph = false;
  for (size_t k = 0; k < chars.size(); ++k) {
    XQJC& c = chars[k];
    if (!xqJIsSpace(c)) {
      if (!xqJIsBreak(c) && !c.control) any_glyph = true;
      continue;
    }
    if (!any_glyph || c.labelGap || c.keepsWidth || !takes(c)) continue;
    changes.push_back({int(k), c.advance, c.ownSpacing, 0});
    c.advance = gap;
  }
}

// Sets the word gaps of the paragraph's copy (positioned ones, the gaps
// made at its lines' ends, and space glyphs an edit brought in) to its
// natural gap before it is broken: each held what the line it stood on
// was spread to, and words that met other lines' words kept their old
// line's gaps among the new line's. `changes` receives what each was.
void SetPositionedGapsNatural(std::vector<XQJC>& chars, float natural, std::vector<SpacingChange>& changes) {
  SetSpaceGaps(chars, natural, changes, [natural](const XQJC& c) {
    if (c.width > 0 && !SpaceGlyphEntry(c)) return false;
    if (SpaceGlyphEntry(c) ? c.ownSpacing != 0 : !(c.control || !c.chr)) return false;
    return !(c.advance < 0.5f * natural || c.advance > kWidePositionedGap * natural);
  });
}

// The gap a justified line spread around the space glyph at chars[t] (an
// offset before the space, one after it) set back to the space's own width
// and the text's spacing; a gap wider than kWidePositionedGap spaces was
// set so on purpose and stays. The width taken off, or 0.
float SetSpreadGapNatural(std::vector<XQJC>& chars, size_t t, std::vector<SpacingChange>& changes) {
  if (t == 0 || t >= chars.size()) return 0;
  XQJC& c = chars[t];
  if (!SpaceGlyphEntry(c) || c.labelGap || c.keepsWidth || !(c.width > 0) || c.chr->wordSpacing != 0) return 0;
  const float natural = c.width + c.ownSpacing;
  const float past = c.advance - natural;
  if (!(past > 0.01f * c.width)) return 0;
  // The offset before the space: held by the glyph before it, or, as
  // wide as a gap of its own, by the gap made for it.
  XQJC& before = chars[t - 1];
  const bool glyph_before = before.chr && !before.control && !before.joined && !xqJIsSpace(before) &&
                            !xqJIsBreak(before) && std::fabs(before.size - c.size) <= c.size * 0.001f;
  const float lead = glyph_before                  ? std::max(0.0f, before.advance - before.width - before.ownSpacing)
                     : PositionedGapEntry(before) ? std::max(0.0f, before.advance)
                                                  : 0.0f;
  if (natural + past + lead > kWidePositionedGap * natural) return 0;
  changes.push_back({int(t), c.advance, c.ownSpacing, 0, true});
  c.advance = natural;
  if (lead > 0) {
    changes.push_back({int(t - 1), before.advance, before.ownSpacing, 0, true});
    before.advance -= lead;
  }
  return past + lead;
}

// Sets the gaps of a justified paragraph's copy that the page spread by
// position around its space glyphs (an offset before the space, one after
// it, as office suites write a justified line) back to the space's own
// width and the text's spacing, where the text around the gap is set at
// another size than its line was laid out in (`laid`, by the paragraph's
// lines `slots`): each gap held, scaled, the spread of the line it stood
// on at the old size, and the lines set anew kept it word by word, the
// loose line's gaps among the next one's plain ones. The fit spreads the
// new lines again. A gap wider than kWidePositionedGap spaces was set so
// on purpose and stays. `changes` receives what each entry was.
void SetResizedSpreadGapsNatural(const std::vector<Slot>& slots, const std::vector<float>& laid, std::vector<XQJC>& chars,
                                 std::vector<SpacingChange>& changes) {
  size_t k = 0;
  for (size_t j = 0; j < slots.size() && j < laid.size() && k < chars.size(); ++j) {
    const XQTextLine* l = slots[j].line;
    if (!l->edited || !(laid[j] > 0)) {
      // Its entries are passed over with it.
      for (int i = 0; i < l->count; ++i) {
        size_t t = k;
        while (t < chars.size() && chars[t].chr != l->chars[i]) ++t;
        if (t < chars.size()) k = t + 1;
      }
      continue;
    }
    for (int i = 0; i < l->count; ++i) {
      size_t t = k;
      while (t < chars.size() && chars[t].chr != l->chars[i]) ++t;
      if (t >= chars.size()) continue;
      k = t + 1;
      const XQJC& c = chars[t];
      if (!SpaceGlyphEntry(c) || std::fabs(c.size - laid[j]) <= laid[j] * 0.001f) continue;
      SetSpreadGapNatural(chars, t, changes);
    }
  }
}

// Sets the gaps that the page spread by position around the space glyphs
// of a justified paragraph's line the fit sets unspread (its last, or one
// a forced break ends) back to the space's own width: a line of the old
// paragraph brought down to its end kept its spread, and the last line
// stood with gaps three times its words' spaces. Only gaps within the
// line, and they are taken off its natural width. `changes` receives
// what each entry was.
void SetUnspreadLineGapsNatural(XQJLine& jl, std::vector<XQJC>& chars, std::vector<SpacingChange>& changes) {
  for (int t = std::max(1, jl.from); t + 1 < jl.to && size_t(t + 1) < chars.size(); ++t) {
    if (!SpaceGlyphEntry(chars[size_t(t)]) || t - 1 < jl.from) continue;
    jl.natural -= SetSpreadGapNatural(chars, size_t(t), changes);
  }
}

// The gap a paragraph set ragged by positions alone (no space glyph, each
// gap an offset) holds between its words, or 0: four of its positioned
// gaps or more, three in four of them alike.
float RaggedPositionedGap(const std::vector<XQJC>& chars) {
  constexpr int kGapsRead = 64;
  float read[kGapsRead];
  int n = 0;
  for (const XQJC& c : chars) {
    if (SpaceGlyphEntry(c)) return 0;
    if (n < kGapsRead && PositionedGapEntry(c)) read[n++] = c.advance;
  }
  if (n < 4) return 0;
  std::nth_element(read, read + n / 2, read + n);
  const float gap = read[n / 2];
  if (!(gap > 0)) return 0;
  const int alike = int(std::count_if(read, read + n, [&](float a) { return std::fabs(a - gap) <= 0.02f * gap; }));
  return alike * 4 >= n * 3 ? gap : 0;
}

// Sets the gaps made where words met at a line's end they were parted at
// to `gap`, the paragraph's own: made at the font's space, they stood
// narrower than its others. `changes` receives what each was.
void SetJoinGaps(std::vector<XQJC>& chars, float gap, std::vector<SpacingChange>& changes) {
  SetSpaceGaps(chars, gap, changes, [gap](const XQJC& c) {
    if (c.width > 0 || PositionedGapEntry(c)) return false;
    if (!(!c.chr || (c.control && c.code == kXQCharSyntheticSpace))) return false;
    return !(c.advance >= gap || c.advance < 0.5f * gap);
  });
}

// The entry is a synthetic space. Its copied code says so but for a glyph
// without a value, which the copy reads as one too: only that is asked again.
bool IsSyntheticEntry(const XQJC& j) {
  return j.chr && j.code == kXQCharSyntheticSpace && xqTLCharCode(j.chr) == kXQCharSyntheticSpace;
}

// True when the line as it stands holds the entries of jl; `trailing`, when
// given, is the text's own hyphen the line ends with after them. The
// entries' pending marks were read as the copy was made: nothing changes
// a character's spacing before it is placed.
bool SameChars(std::span<XQTextVisual* const> own, const std::vector<XQJC>& chars, const XQJLine& jl,
               const XQTextVisual* trailing = nullptr) {
  size_t n = 0;
  for (int k = jl.from; k < jl.to; ++k) {
    XQTextVisual* c = chars[size_t(k)].chr;
    // A character whose spacing changed moves what follows it.
    if (c && chars[size_t(k)].pending) return false;
    if (!c || IsSyntheticEntry(chars[size_t(k)])) continue;
    if (n >= own.size() || own[n] != c) return false;
    ++n;
  }
  if (trailing) return n + 1 == own.size() && own[n] == trailing;
  return n == own.size();
}

// The ends in the copy of the paragraph's first lines that stay as they
// were: lines before the first one an edit touched whose characters are
// still the copy's next entries, in their places, within their measure.
// A later edit gave the search the freedom to break them anew, and lines
// whose text had not changed came back with hyphens of the justifier's.
std::vector<int> KeptEnds(const std::vector<Slot>& slots, const PlacedLines& placed, const std::vector<XQJC>& chars) {
  std::vector<int> keep;
  const int n = int(chars.size());
  int pos = 0;
  for (size_t j = 0; j + 1 < slots.size() && j < placed.size(); ++j) {
    const XQTextLine* l = slots[j].line;
    // A line whose limits were set anew (the room a moved picture left it)
    // is laid out to them.
    if (l->edited || l->reflowLast || l->limitsMoved || placed[j].empty()) break;
    if ((l->endX > 0 ? l->endX : l->bbox.right) > slots[j].right + 0.01f) break;
    bool same = true;
    for (const XQTextVisual* c : placed[j]) {
      // The text's own hyphen ending the line is left out of the copy.
      if (pos > 0 && chars[size_t(pos - 1)].hyphen == c) continue;
      while (pos < n && (!chars[size_t(pos)].chr || IsSyntheticEntry(chars[size_t(pos)]))) ++pos;
      if (pos >= n || chars[size_t(pos)].chr != c || chars[size_t(pos)].pending) {
        same = false;
        break;
      }
      ++pos;
    }
    if (!same) break;
    while (pos < n && (!chars[size_t(pos)].chr || IsSyntheticEntry(chars[size_t(pos)]))) ++pos;
    if (pos >= n) break;
    keep.push_back(pos);
  }
  return keep;
}

// The ends in the copy of the lines of a paragraph whose wrapped lines
// blanks pushed in under its text (`pushed`): an item its author typed
// line by line, as no word processor wraps a line onto blanks. Edited, it
// keeps those breaks; between them its text runs on from line to line as
// the page wrapped it, each line within `room(j)` (its frame's room from
// where line j stood, `placed(j)` how far along it the line reached as
// placed), a line the page ended keeping its end while it still fits from
// where it started. Only where that sets the item in as many lines as it
// had (a longer word runs its line on into the room beside it): empty
// otherwise, for the item to be set anew.
template <typename Room, typename Placed>
std::vector<int> AuthorEnds(const std::vector<Slot>& slots, const std::vector<char>& pushed,
                            const std::vector<XQJC>& chars, Room room, Placed placed) {
  if (slots.size() < 2 || pushed.size() != slots.size() || std::find(pushed.begin(), pushed.end(), 1) == pushed.end()) {
    return {};
  }
  // Where each line's first entry in the copy stands: lines hold their
  // characters in order, and the copy follows them.
  std::unordered_map<const XQTextVisual*, size_t> line_of;
  for (size_t j = 0; j < slots.size(); ++j) {
    const XQTextLine* l = slots[j].line;
    for (int i = 0; i < l->count; ++i) line_of.emplace(l->chars[i], j);
  }
  std::vector<int> starts(slots.size(), -1);
  for (size_t k = 0; k < chars.size(); ++k) {
    const auto it = chars[k].chr ? line_of.find(chars[k].chr) : line_of.end();
    if (it != line_of.end() && starts[it->second] < 0) starts[it->second] = int(k);
  }
  if (starts[0] < 0) return {};
  for (size_t j = 1; j < slots.size(); ++j) {
    if (pushed[j] && starts[j] <= starts[j - 1]) return {};
  }
  constexpr float kSpare = 0.5f;
  const int n = int(chars.size());
  const auto blank = [&](int i) { return chars[size_t(i)].control || xqJIsSpace(chars[size_t(i)]) || !chars[size_t(i)].chr; };
  // The width entries from..to take set on one line, blanks at its end
  // left out.
  std::vector<double> pen(chars.size() + 1, 0.0);
  for (size_t i = 0; i < chars.size(); ++i) pen[i + 1] = pen[i] + double(chars[i].advance);
  const auto width_of = [&](int from, int to) {
    int last = to;
    while (last > from && blank(last - 1)) --last;
    if (last == from) return 0.0f;
    const XQJC& c = chars[size_t(last - 1)];
    return float(pen[size_t(last)] - pen[size_t(from)]) + c.width - c.advance;
  };
  // The entry after the word from `i` and the blanks after it; a word ends
  // at a blank or where the text's own hyphen may end a line.
  const auto word_end = [&](int i, int to) {
    while (i < to && !blank(i)) {
      const XQJC& c = chars[size_t(i++)];
      if (c.breakAfter || c.hyphen) break;
    }
    while (i < to && blank(i)) ++i;
    return i;
  };
  std::vector<int> ends;
  size_t j = 0;  // the line being set
  int pos = starts[0];
  for (size_t seg = 0; seg < slots.size(); ++seg) {
    if (seg > 0 && !pushed[seg]) continue;
    size_t next = seg + 1;
    while (next < slots.size() && !pushed[next]) ++next;
    const int to = next < slots.size() ? starts[next] : n;
    if (seg > 0) {
      if (j != seg) return {};  // the text before ran onto a line more or less
      ends.push_back(pos);
      pos = starts[seg];
    }
    while (pos < to) {
      if (j >= slots.size()) return {};
      const float width = room(j);
      int end = -1;
      // The page's own end, while the line starts where it did and fits,
      // unless an edit made it short enough to take up the next word where
      // the page wrapped the line (a word already fitting as placed was
      // left on the next line on purpose).
      if (j + 1 < next && pos == starts[j] && starts[j + 1] > pos && width_of(pos, starts[j + 1]) <= width + kSpare) {
        end = starts[j + 1];
        const int after = word_end(starts[j + 1], to);
        const float more = width_of(pos, after) - width_of(pos, starts[j + 1]);
        if (width_of(pos, after) <= width + kSpare && placed(j) + more > width + kSpare) end = -1;
      }
      if (end < 0) {
        end = word_end(pos, to);
        if (width_of(pos, end) > width + kSpare) return {};  // a word too wide for the line
        for (int more = word_end(end, to); end < to && width_of(pos, more) <= width + kSpare; more = word_end(end, to)) {
          end = more;
        }
      }
      if (end < to) ends.push_back(end);
      pos = end;
      ++j;
    }
  }
  if (j != slots.size()) return {};
  return ends;
}

// How far a word gap of a paragraph set back as the page broke it may
// spread, as a ratio of its natural width: as far as the page spread it.
constexpr float kInputWordSpread = 8.0f;

// The ends in the copy of the lines of a paragraph that holds what it held
// when its box was made (xqTLInputLineStarts): where each of its lines but
// the first started then; none when it holds anything else. `lengths`
// gets the lengths the page set those lines at.
std::vector<int> InputEnds(XQTextLine* first, XQTextLine* last, const std::vector<XQJC>& chars,
                           std::vector<float>* lengths) {
  std::vector<int> ends;
  std::vector<const XQTextVisual*> starts;
  if (!xqTLInputLineStarts(first, last, &starts, lengths)) return ends;
  size_t pos = 0;
  for (const XQTextVisual* c : starts) {
    while (pos < chars.size() && chars[pos].chr != c) ++pos;
    if (pos >= chars.size() || pos == 0) return {};
    ends.push_back(int(pos));
  }
  return ends;
}

// Whether the lines the page's breaks `ends` make of `chars` each fit
// their measure, or the length the page set them at (`lengths`, a line
// the file ran past the measure), as the text now stands: spacing an edit
// opened (a word space set wider) makes the page's lines too long for the
// box, and the paragraph is broken anew.
bool InputLinesFit(const std::vector<XQJC>& chars, const std::vector<int>& ends, const std::vector<float>& widths,
                   const std::vector<float>& lengths) {
  if (widths.empty()) return false;
  size_t start = 0;
  for (size_t k = 0; k <= ends.size(); ++k) {
    const size_t end = k < ends.size() ? size_t(ends[k]) : chars.size();
    // Blanks and controls a line ends with stand past its measure.
    size_t last = end;
    while (last > start && (chars[last - 1].control || chars[last - 1].code == 32 || !chars[last - 1].chr)) --last;
    float run = 0;
    for (size_t i = start; i < last; ++i) run += chars[i].advance;
    // The last glyph's own width ends the line, not its advance.
    if (last > start) run += chars[last - 1].width - chars[last - 1].advance;
    const float measure = std::max(widths[std::min(k, widths.size() - 1)], k < lengths.size() ? lengths[k] : 0.0f);
    if (run > measure + std::max(0.5f, 0.002f * measure)) return false;
    start = end;
  }
  return true;
}

// A paragraph's first lines that hold only blanks as the file placed them
// (the gap before its text, set as a line of spaces) stay lines of their
// own, the words on the lines after them. Pulled onto such a line, the
// words were set from where its blanks stood: the text moved across the
// gap, right to the blanks' place. A line an edit emptied of its words
// still ends where they did, past the blanks it has left: its words' room
// takes the text after them as before. The ends in the copy after each
// such line's blanks, rising, go into `keep`.
void KeepBlankFirstLines(const std::vector<Slot>& slots, const std::vector<XQJC>& chars, std::vector<int>* keep) {
  const size_t n = chars.size();
  size_t pos = 0;
  for (size_t j = 0; j + 1 < slots.size(); ++j) {
    XQTextLine* l = slots[j].line;
    float blanks_end = -1e30f;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      // A printing glyph, a tab or a break: the line is no gap, or ends
      // where its break does anyway.
      if (!xqTLIsSpaceChar(c)) return;
      if (xqTLCharCode(c) == kXQCharSyntheticSpace) continue;
      while (pos < n && (!chars[pos].chr || IsSyntheticEntry(chars[pos]))) ++pos;
      if (pos >= n || chars[pos].chr != c || !xqJIsSpace(chars[pos])) return;  // not the line as read
      ++pos;
      blanks_end = std::max(blanks_end, xqPageToDisplay(l->page, xqTLCharEnd(c)).x);
    }
    const float em = l->fontSize > 0 ? l->fontSize : xqTLGetFontSize(l);
    if (l->endX <= 0 || l->endX > blanks_end + 0.5f * em) return;
    while (pos < n && (!chars[pos].chr || IsSyntheticEntry(chars[pos]))) ++pos;
    if (pos >= n) return;
    keep->push_back(int(pos));
  }
}

bool IsGalleyFirst(XQTextLine* l) {
  XQGalley* g = xqTLGalleyOfLine(l);
  return g && g->firstLine == l;
}

// How far a paragraph's first line moves for each point its size changes
// by. Under other lines of its box, when it follows them at about a
// line's pitch (a paragraph break, with or without some spacing), it
// stands its pitch under them, which grows with its size: `own` is its
// paragraph's own pitch per point of size (0 for a paragraph of one line,
// which takes the leading of the lines above). Opening its box, or well
// apart (a letter's salutation under its date), it keeps its top: 0.8.
// The same for every size the line is laid out in, so that a line set
// larger and then smaller (or its larger text deleted) takes its old
// place again.
// `above` (when given) gets the pitch of the lines above where the rise is
// read under them, else 0.
float FirstLineRise(const XQTextLine* first, float laid, float own, float* above = nullptr) {
  constexpr float kKeepTop = 0.8f;
  if (above) *above = 0;
  const XQTextLine* a = first ? first->prev : nullptr;
  const XQTextLine* b = a ? a->prev : nullptr;
  if (!a || !b || a->galley != first->galley || b->galley != first->galley || a->count <= 0 || b->count <= 0) {
    return kKeepTop;
  }
  const float sa = a->fontSize > 0 ? a->fontSize : xqTLGetFontSize(const_cast<XQTextLine*>(a));
  const float sb = b->fontSize > 0 ? b->fontSize : xqTLGetFontSize(const_cast<XQTextLine*>(b));
  const float apart = b->baseline - a->baseline;
  if (!(sa > 0) || std::fabs(sa - sb) > 0.1f * sa || apart < sa || apart > 2.5f * sa) return kKeepTop;
  const float leading = apart / sa;
  const float rise = own > 0 ? own : leading;
  if (!(laid > 0) || !(rise > 0.8f) || !(rise < 2.5f)) return kKeepTop;
  // The room the line leaves above its own pitch, which a change of its
  // size leaves as it was, against the lines' pitch at the size of the
  // lines above: read at the size it now has, a line set larger no longer
  // counted as following them, and set back it rose by its ascent alone.
  const float room = a->baseline - first->baseline - rise * laid;
  if (!(room >= (0.8f * leading - rise) * sa && room <= (2 * leading - rise) * sa)) return kKeepTop;
  if (above) *above = apart;
  return rise;
}

// A list item's label the file set as text of its own (a bullet or a
// number, a short line of another galley): the reflow moves the item's
// lines, and a label left behind lands over other lines.
constexpr int kMaxLabelGlyphs = 4;

std::vector<XQTextLine*> LabelLines(XQPage* page, const XQGalley* own) {
  std::vector<XQTextLine*> out;
  const std::vector<XQVisual*>* galleys = xqPageGalleyList(page);
  if (!galleys) return out;
  for (XQVisual* box : *galleys) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g || g == own || g->removed) continue;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == box && walked < kMaxLines; l = l->next, ++walked) {
      int glyphs = 0;
      for (int i = 0; i < l->count && glyphs <= kMaxLabelGlyphs; ++i) {
        if (!xqTLIsControlChar(l->chars[i]) && !xqTLIsSpaceChar(l->chars[i])) ++glyphs;
      }
      if (glyphs >= 1 && glyphs <= kMaxLabelGlyphs && !xqTLLineIsVertical(l)) out.push_back(l);
    }
  }
  return out;
}

// Labels drawn as small objects (a bullet's path, alone or in the clip
// that holds just it): objects no larger than this each way (points).
constexpr float kMaxLabelObject = 16;
constexpr int kMaxLabelWalk = 200000;

void CollectLabelObjects(XQPage* page, XQVisual* first, std::vector<XQVisual*>& out, int depth, int& walked) {
  if (depth > 64) return;
  for (XQVisual* v = first; v && walked < kMaxLabelWalk; v = v->next, ++walked) {
    if (xqTLGalleyOf(v) || v->hidden || v->locked) continue;
    const XQDisplayRect box = xqPageRectToDisplay(page, xqRectNormalised(v->bbox));
    const bool small = std::fabs(box.right - box.left) <= kMaxLabelObject && std::fabs(box.top - box.bottom) <= kMaxLabelObject;
    if (small && (xqGroupIsClip(v) || (v->type == XQ_VIS_PATH && xqVisIsPaintable(v)))) {
      out.push_back(v);
    } else if (xqGroupIsClip(v)) {
      CollectLabelObjects(page, xqGroupFirstChild(v), out, depth + 1, walked);
    }
  }
}

// Whether one of the path's outlines, beside others, goes around the
// rectangle `r` alone: a hole cut in a panel drawn as one fill (or a
// part of it), within `slack`.
bool OutlinesRect(const XQPathVisual* p, const XQRect& r, float slack) {
  if (!p->ops || !p->points || p->opCount <= 0) return false;
  int outlines = 0;
  bool found = false;
  XQPoint q[6];
  int n = 0;
  bool straight = true;
  auto close = [&]() {
    if (n == 0) return;
    ++outlines;
    // A rectangle's outline back at its start (closed, or by a line).
    while (n > 4 && std::fabs(q[n - 1].x - q[0].x) <= slack && std::fabs(q[n - 1].y - q[0].y) <= slack) --n;
    if (straight && n == 4) {
      bool corners = true;
      float left = q[0].x, right = q[0].x, bottom = q[0].y, top = q[0].y;
      for (int k = 0; k < 4; ++k) {
        left = std::min(left, q[k].x), right = std::max(right, q[k].x);
        bottom = std::min(bottom, q[k].y), top = std::max(top, q[k].y);
      }
      for (int k = 0; k < 4; ++k) {
        const bool x = std::fabs(q[k].x - left) <= slack || std::fabs(q[k].x - right) <= slack;
        const bool y = std::fabs(q[k].y - bottom) <= slack || std::fabs(q[k].y - top) <= slack;
        corners = corners && x && y;
      }
      found = found || (corners && std::fabs(left - r.left) <= slack && std::fabs(right - r.right) <= slack &&
                        std::fabs(bottom - r.bottom) <= slack && std::fabs(top - r.top) <= slack);
    }
    n = 0;
    straight = true;
  };
  int32_t k = 0;
  for (int32_t i = 0; i < p->opCount && i < kMaxLabelWalk; ++i) {
    const uint8_t op = p->ops[i];
    const int need = xqPathOpPointCount(op);
    if (k + need > p->pointCount) return false;
    const XQPoint* at = p->points + k;
    k += need;
    if (op == kXQPathMove) {
      close();
      q[n++] = at[0];
    } else if (op == kXQPathLine || op == kXQPathClose) {
      if (n < 6) {
        q[n++] = at[0];
      } else {
        straight = false;
      }
      if (op == kXQPathClose) close();
    } else if (op == kXQPathRectangle) {
      close();
      const XQPoint outline[4] = {at[0], {at[0].x, at[1].y}, at[1], {at[1].x, at[0].y}};
      for (const XQPoint& o : outline) q[n++] = o;
      close();
    } else if (need > 0) {
      straight = false;
    }
  }
  close();
  return found && outlines >= 2;
}

// The page's fills of more than one outline, read once for a reflow
// when a label it moves might fill a hole in one of them.
struct PanelFills {
  bool read = false;
  std::vector<const XQPathVisual*> fills;
  void Read(XQPage* page) {
    read = true;
    int walked = 0;
    Collect(xqPageFirstVisual(page), 0, walked);
  }

private:
  void Collect(XQVisual* first, int depth, int& walked) {
    if (depth > 64) return;
    for (XQVisual* v = first; v && walked < kMaxLabelWalk; v = v->next, ++walked) {
      if (v->hidden || xqTLGalleyOf(v)) continue;
      if (xqGroupIsGroup(v) && xqGroupGetKind(v) != kXQGroupForm) {
        Collect(xqGroupFirstChild(v), depth + 1, walked);
      } else if (v->type == XQ_VIS_PATH && xqPathIsFilled(v) && !xqPathIsClip(v)) {
        const auto* p = reinterpret_cast<const XQPathVisual*>(v);
        int moves = 0;
        for (int32_t i = 0; p->ops && i < p->opCount && moves < 2; ++i) moves += p->ops[i] == kXQPathMove;
        if (moves >= 2 && !p->fillPattern) fills.push_back(p);
      }
    }
  }
};

// Whether the rectangle lies within every clip the visual is drawn under
// up to the first group that also holds `other`: each a rectangle, in a
// group of clips (no text clip, form or other kind of group).
bool WithinOwnClips(const XQVisual* v, const XQVisual* other, const XQRect& r) {
  constexpr float kSlack = 0.1f;
  int depth = 0;
  for (const XQVisual* g = v->group; g && depth < 64; g = g->group, ++depth) {
    bool shared = false;
    int up = 0;
    for (const XQVisual* h = other->group; h && !shared && up < 64; h = h->group, ++up) shared = h == g;
    if (shared) return true;
    if (!xqGroupIsClip(g)) return false;
    const XQVisual* clip = xqGroupFirstChild(g);
    if (!clip || clip->type != XQ_VIS_PATH || !xqPathIsRectangle(clip)) return false;
    const XQRect c = xqRectNormalised(clip->bbox);
    if (r.left < c.left - kSlack || r.right > c.right + kSlack || r.bottom < c.bottom - kSlack ||
        r.top > c.top + kSlack) {
      return false;
    }
  }
  return depth < 64;
}

// Whether the rectangle, painted by `from` and drawn instead beside `to`,
// is cut by no clip one of them is under and the other is not.
bool SameClipsFor(const XQVisual* from, const XQVisual* to, const XQRect& r) {
  return WithinOwnClips(from, to, r) && WithinOwnClips(to, from, r);
}

// The fill of more than one outline, drawn before `v` in the content, that
// `v` (a filled rectangle of its colour) fills a hole of: a panel drawn as
// one path with a hole at each line and mark, each hole painted again under
// the clip of what is drawn there. Such a fill is the panel's drawing,
// which stays where the file drew it when the mark moves with its line:
// carried along, it left the hole white. Null for any other object, or a
// panel under a clip that would cut the hole.
const XQPathVisual* PanelWithHoleFilled(XQPage* page, PanelFills& panels, const XQVisual* v) {
  constexpr float kSlack = 0.1f;
  if (v->type != XQ_VIS_PATH || v->hidden || v->seeThrough || v->softMasked || !xqPathIsFilled(v) ||
      xqPathIsClip(v) || !xqPathIsRectangle(v) || v->contentIndex < 0) {
    return nullptr;
  }
  const auto* fill = reinterpret_cast<const XQPathVisual*>(v);
  const XQColour& colour = fill->fillColour;
  if (fill->fillPattern || colour.pattern || colour.count > 4) return nullptr;
  if (!panels.read) panels.Read(page);
  const XQRect r = xqRectNormalised(v->bbox);
  for (const XQPathVisual* panel : panels.fills) {
    const XQColour& c = panel->fillColour;
    const XQVisual* o = &panel->header;
    if (o == v || o->contentIndex < 0 || o->contentIndex >= v->contentIndex || c.type != colour.type ||
        c.count != colour.count) {
      continue;
    }
    bool same = true;
    for (int k = 0; k < colour.count; ++k) same = same && std::fabs(c.c[k] - colour.c[k]) <= 0.002f;
    if (!same) continue;
    const XQRect b = xqRectNormalised(o->bbox);
    if (b.left > r.left + kSlack || b.right < r.right - kSlack || b.bottom > r.bottom + kSlack ||
        b.top < r.top - kSlack) {
      continue;
    }
    if (OutlinesRect(panel, r, kSlack) && SameClipsFor(v, o, r)) return panel;
  }
  return nullptr;
}

// The fill a label's clip group paints over its whole clip before the
// mark, when it fills a hole in a panel (PanelWithHoleFilled, in *panel);
// null otherwise.
XQVisual* PanelHoleBackdrop(XQPage* page, PanelFills& panels, XQVisual* g, const XQPathVisual** panel) {
  constexpr float kEdge = 0.1f;
  if (!xqGroupIsClip(g)) return nullptr;
  XQVisual* clip = xqGroupFirstChild(g);
  if (!clip || clip->type != XQ_VIS_PATH || !xqPathIsClip(clip) || !xqPathIsRectangle(clip)) return nullptr;
  XQVisual* fill = clip->next;
  if (!fill || fill->type != XQ_VIS_PATH) return nullptr;
  const XQRect c = xqRectNormalised(clip->bbox), f = xqRectNormalised(fill->bbox);
  if (f.left > c.left + kEdge || f.right < c.right - kEdge || f.bottom > c.bottom + kEdge || f.top < c.top - kEdge) {
    return nullptr;
  }
  *panel = PanelWithHoleFilled(page, panels, fill);
  return *panel ? fill : nullptr;
}

// A hole's fill taken out of its label's clip group to be drawn with the
// panel, right after it: put back on undo, taken out again on redo. Either
// way the next commit writes it where it stands.
class HoleFillOutAction : public XQUndoAction {
public:
  HoleFillOutAction(XQPage* page, XQGroupVisual* group, XQVisual* fill, XQVisual* panel)
      : m_page(page), m_group(group), m_fill(fill), m_panel(panel) {}
  void Undo() override {
    XQVisual* clip = m_group->firstChild;
    if (!clip || !m_fill->prev || !m_group->header.prev) return;
    xqVisUnlink(m_page, m_fill);
    xqVisInsertAfter(m_page, clip, m_fill);
    xqPageMarkModified(m_page, m_fill);
    xqPageNextSerial(m_page);
  }
  void Redo() override {
    if (m_fill->group != &m_group->header || !m_panel->prev) return;
    TakeOut(m_page, m_fill, m_panel);
  }
  static void TakeOut(XQPage* page, XQVisual* fill, XQVisual* panel) {
    xqVisUnlink(page, fill);
    xqVisInsertAfter(page, panel, fill);
    xqPageMarkModified(page, fill);
    xqPageNextSerial(page);
  }

private:
  XQPage* m_page;
  XQGroupVisual* m_group;
  XQVisual* m_fill;
  XQVisual* m_panel;
};

// The label object `v` about to move with its line: a panel's hole fill
// stays, and one its clip group paints leaves the group to be drawn with
// its panel. False when nothing of it moves (a hole's fill standing alone,
// or a group holding nothing else); the status of a failed record in
// `status`.
bool LabelMovesLeavingHoleFill(XQPage* page, PanelFills& panels, XQVisual* v, int& status) {
  if (v->type == XQ_VIS_PATH) return !PanelWithHoleFilled(page, panels, v);
  const XQPathVisual* panel = nullptr;
  XQVisual* fill = v->prev ? PanelHoleBackdrop(page, panels, v, &panel) : nullptr;
  if (!fill) return true;
  auto* group = reinterpret_cast<XQGroupVisual*>(v);
  auto* drawn = const_cast<XQVisual*>(&panel->header);
  XQUndoEdit edit(xqPageGetDoc(page), "reflow", true);
  HoleFillOutAction::TakeOut(page, fill, drawn);
  if (!edit.RecordAction(page, std::make_unique<HoleFillOutAction>(page, group, fill, drawn))) {
    xqVisUnlink(page, fill);
    xqVisInsertAfter(page, group->firstChild, fill);
    status = 4;
    return false;
  }
  edit.Commit();
  // A clip left with nothing to clip moves nothing.
  return group->firstChild && group->firstChild->next;
}

// How tall a label object shows: a clip group's paint within its clip (a
// bullet's dot drawn in a clip a size larger than it), else its box.
float ShownHeight(XQPage* page, XQVisual* v, const XQDisplayRect& box) {
  const float whole = std::fabs(box.top - box.bottom);
  if (!xqGroupIsClip(v)) return whole;
  const XQVisual* clip = xqGroupFirstChild(v);
  if (!clip || clip->type != XQ_VIS_PATH || !xqPathIsClip(clip)) return whole;
  const XQRect c = xqRectNormalised(clip->bbox);
  float low = 0, high = 0;
  bool any = false;
  int walked = 0;
  for (const XQVisual* k = clip->next; k && walked < 64; k = k->next, ++walked) {
    if (k->hidden || (k->type == XQ_VIS_PATH && xqPathIsClip(k))) continue;
    const XQRect r = xqRectNormalised(k->bbox);
    const float bottom = std::max(r.bottom, c.bottom), top = std::min(r.top, c.top);
    if (!(top >= bottom)) continue;
    low = any ? std::min(low, bottom) : bottom;
    high = any ? std::max(high, top) : top;
    any = true;
  }
  if (!any || walked >= 64) return whole;
  const XQDisplayRect shown = xqPageRectToDisplay(page, XQRect{high, c.left, low, c.right});
  return std::min(whole, std::fabs(shown.top - shown.bottom));
}

// The object stands beside the line's first glyphs, between its baseline
// and its capitals, just before the line's start, and shows no taller than
// the text: a dot in a clip of the text's old size stays its item's label
// when a fit sets the text smaller.
bool IsLabelObjectOf(XQPage* page, XQVisual* v, const XQTextLine* line) {
  const float size = std::max(1.0f, line->fontSize);
  const XQDisplayRect box = xqPageRectToDisplay(page, xqRectNormalised(v->bbox));
  const float low = std::min(box.top, box.bottom), high = std::max(box.top, box.bottom);
  const float mid = (low + high) / 2;
  if (mid < line->baseline - 0.1f * size || mid > line->baseline + 0.8f * size) return false;
  if (high - low > 1.2f * size && ShownHeight(page, v, box) > 1.2f * size) return false;
  const float right = std::max(box.left, box.right);
  const float start = line->bbox.left;
  return right <= start + 0.1f * size && right >= start - 2.5f * size;
}

// Whether labels beside the line are its own: it prints something, or it
// is blank and a line of its box that prints stands on its row next to it.
bool LabelsBeside(XQTextLine* l) {
  if (!xqTLLineIsBlank(l)) return true;
  const float size = std::max(1.0f, l->fontSize);
  int looked = 0;
  for (XQTextLine* n = l->next; n && n->galley == l->galley && looked < 2; n = n->next, ++looked) {
    if (std::fabs(n->baseline - l->baseline) > 0.25f * size) break;
    if (!xqTLLineIsBlank(n)) return true;
  }
  looked = 0;
  for (XQTextLine* p = l->prev; p && p->galley == l->galley && looked < 2; p = p->prev, ++looked) {
    if (std::fabs(p->baseline - l->baseline) > 0.25f * size) break;
    if (!xqTLLineIsBlank(p)) return true;
  }
  return false;
}

// The label stands on the line's baseline just before the line's start.
bool IsLabelOf(const XQTextLine* label, const XQTextLine* line) {
  const float size = std::max(1.0f, line->fontSize > 0 ? line->fontSize : label->fontSize);
  if (std::fabs(label->baseline - line->baseline) > 0.25f * size) return false;
  const float start = line->bbox.left;
  return label->bbox.right <= start + 0.1f * size && label->bbox.right >= start - 2.5f * size;
}

// A label moved by `delta` would land on, or pass, a line of its own box
// that stays: it is one of a column of numbers set beside the page's rows
// (a transcript's line numbers), not the label of the item that moves.
bool LabelMoveMeetsItsBox(const XQTextLine* label, float delta, const std::vector<XQTextLine*>& moving) {
  const XQVisual* box = label->galley;
  const float size = std::max(1.0f, label->fontSize);
  const float from = label->baseline, to = label->baseline + delta;
  const float low = std::min(from, to) - 0.25f * size, high = std::max(from, to) + 0.25f * size;
  XQGalley* g = box ? xqTLGalleyOf(const_cast<XQVisual*>(box)) : nullptr;
  int walked = 0;
  for (const XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == box && walked < kMaxLines;
       l = l->next, ++walked) {
    if (l == label || l->count <= 0 || std::find(moving.begin(), moving.end(), l) != moving.end()) continue;
    const bool beside = std::min(l->bbox.right, label->bbox.right) < std::max(l->bbox.left, label->bbox.left);
    const bool passed = (from - l->baseline) * (to - l->baseline) <= 0;
    if (!beside && ((l->baseline > low && l->baseline < high) || passed)) return true;
  }
  return false;
}

// Set while a deletion's reflow runs (XQTLKeepRowsScope).
thread_local bool t_keep_rows = false;

// The lines of a box that its reflow moved down after setting a paragraph
// above them, their boxes made again only once the reflow comes to their
// own paragraph: each paragraph set moves every line after it in its box,
// and a line near the foot of a long box was boxed again for each
// paragraph above it, mostly to be set anew straight after. Only the
// reflow's own walk (xqTLReflow) lets boxes wait, and only for moves along
// display y of a line of text set level on an upright page: those leave its
// box's left and right as they were (its glyphs' x stay), and the
// paragraphs set in the meantime read of the lines after them only their
// ends, starts and baselines. What reads more of them has their boxes made
// first: a line held past its box's foot (its label stays), the marks drawn
// apart from Arabic lines, a reflow from elsewhere, a right-to-left or a
// vertical paragraph.
struct WaitingBoxes {
  std::unordered_set<XQTextLine*> lines;
  const XQTextLine* para = nullptr;  // the first line of the paragraph the walk sets
};
thread_local WaitingBoxes* t_waiting_boxes = nullptr;

void MakeWaitingBoxes(WaitingBoxes* w) {
  if (!w || w->lines.empty()) return;
  for (XQTextLine* l : w->lines) xqTLComputeBBox(l);
  w->lines.clear();
}

// Made again when the walk comes to the line.
void MakeWaitingBox(WaitingBoxes& w, XQTextLine* l) {
  if (!w.lines.empty() && w.lines.erase(l)) xqTLComputeBBox(l);
}

// A reflow inside another's walk has that walk's boxes made first; all of
// its own are made by its end, whatever way it ends.
class WaitingBoxesScope {
 public:
  WaitingBoxesScope() : m_outer(t_waiting_boxes) {
    MakeWaitingBoxes(m_outer);
    t_waiting_boxes = &m_own;
  }
  ~WaitingBoxesScope() {
    MakeWaitingBoxes(&m_own);
    t_waiting_boxes = m_outer;
  }
  WaitingBoxesScope(const WaitingBoxesScope&) = delete;
  WaitingBoxesScope& operator=(const WaitingBoxesScope&) = delete;
  WaitingBoxes& Own() { return m_own; }

 private:
  WaitingBoxes m_own;
  WaitingBoxes* m_outer;
};

// A move along display y keeps the line's box's left and right bit for bit:
// on an upright page its glyphs' x stay, and with its first glyph level the
// box is made without a turn that would mix y into x. An empty line's box
// is made from its size, which making it may set.
bool BoxMayWait(const XQTextLine* l) {
  if (l->count <= 0 || !l->chars || xqPageGetQuadrant(l->page) != 0) return false;
  const XQPoint* q = l->chars[0]->header.quad;
  return q[3].y == q[0].y && q[3].x > q[0].x;
}

// A line after the paragraph stands on the row of one of its lines as they
// stood (text set beside it, in another column of the box).
bool RowMateOf(const XQTextLine* l, const std::vector<Slot>& slots, size_t own) {
  const float size = std::max(1.0f, l->fontSize);
  for (size_t j = 0; j < own && j < slots.size(); ++j) {
    if (std::fabs(slots[j].baseline - l->baseline) <= 0.25f * size) return true;
  }
  return false;
}

// The hyphen a line may end in after the entry: one of the entry's font;
// where that font has none (a symbol before "-nodes"), the text's own
// hyphen, set in a font of its own. Taken for none, the hyphen of a line
// kept as it ended went, and the line still broke there: "x" then "nodes".
float HyphenAdvance(const XQJC& after, void*) {
  const float own = xqTLJustifyHyphenAdvance(after.chr);
  return own < 0 && after.hyphen ? xqTLJustifyHyphenAdvance(after.hyphen) : own;
}

// Where the line's text ended as placed. A line whose limit is its
// frame's right (a chain turned upright takes its frame's measure, indents
// set the limits) ended where its glyphs do: read at its limit, every line
// of a box turned a quarter shared one end, and a break the file set after
// a short line read as the break of a full one.
float EndAsPlaced(const XQTextLine* l, const XQDisplayRect& frame) {
  if (l->count > 0 && l->endX >= frame.right - 0.01f) return l->bbox.right;
  return PlacedEnd(l);
}

// How many lines of the galley outside `first`..`last` end within a point
// of `end`, counted up to `enough`: a column of justified text asks this
// of each of its paragraph's lines, and its lines all end there.
int OthersEndingAt(XQTextLine* first, XQTextLine* last, float end, int enough, const XQDisplayRect& frame) {
  XQGalley* g = xqTLGalleyOfLine(first);
  int at = 0, walked = 0;
  bool inside = false;
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == first->galley && walked < kMaxLines && at < enough;
       l = l->next, ++walked) {
    if (l == first) inside = true;
    if (!inside && l->count > 0 && std::fabs(EndAsPlaced(l, frame) - end) < 1) ++at;
    if (l == last) inside = false;
  }
  return at;
}

bool IsHyphenCode(uint32_t u) { return u == '-' || u == 0x2010 || u == 0x2011 || u == 0xAD; }

// Lines the file ended with a break at the measure its column's lines
// share (justified text broken line by line) ended there because they
// were full: from the first line an edit touched on, such a break becomes
// a space (the break itself, so that whatever names it, as a search going
// on after the word before, still finds it), or goes when a hyphen ends
// the line, and the text goes on across it as across a wrapped line's
// end. A line is full when at least three other lines of its galley end
// where it ends, and starts, unless it is the paragraph's first, at the
// frame's left edge; nothing changes unless every line but the last is
// full. The number of breaks so changed; 0 or below on failure (-code).
int SoftenFullLineBreaks(XQTextLine* first, XQTextLine* last) {
  // The paragraph's lines counted first, so that their list is one block.
  int count = 0;
  for (XQTextLine* l = first; l && count < kMaxLines; l = l->next) {
    ++count;
    if (l == last) break;
  }
  if (count < 2) return 0;
  std::vector<XQTextLine*> lines;
  lines.reserve(size_t(count));
  XQTextLine* at = first;
  for (int i = 0; i < count; ++i, at = at->next) lines.push_back(at);
  if (lines.size() < 2) return 0;
  size_t from = lines.size();
  for (size_t j = 0; j < lines.size(); ++j) {
    if (lines[j]->edited || lines[j]->reflowLast) {
      from = j;
      break;
    }
  }
  if (from + 1 >= lines.size()) return 0;
  // Without a break to change the lines' ends need not be asked of the
  // galley (most paragraphs wrap their lines).
  bool any_break = false;
  for (size_t j = from; j + 1 < lines.size() && !any_break; ++j) any_break = xqTLEndsBreak(lines[j]);
  if (!any_break) return 0;
  XQDisplayRect frame{};
  if (!Frame(first, &frame)) return 0;
  float full = 0;  // the end the full lines share
  for (size_t j = 0; j + 1 < lines.size(); ++j) {
    XQTextLine* l = lines[j];
    const float end = EndAsPlaced(l, frame);
    if (l->count == 0 || OthersEndingAt(first, last, end, 3, frame) < 3) return 0;
    if (j > 0 && std::fabs(l->startX - frame.left) > 1) return 0;
    full = std::max(full, end);
  }
  // A last line that runs on past that end (a worksheet row's figure after
  // its leader) shows the paragraph's measure lies further: its other lines
  // are short ones, broken where the file broke them, that end together
  // only because other entries of the page read the same words.
  if (lines.back()->count > 0 && EndAsPlaced(lines.back(), frame) > full + 1) return 0;
  int changed = 0;
  for (size_t j = from; j + 1 < lines.size(); ++j) {
    XQTextLine* l = lines[j];
    if (!xqTLEndsBreak(l)) continue;
    XQTextVisual* brk = l->chars[l->count - 1];
    if (!brk->string || brk->string->length != 1) continue;
    const XQTextVisual* before = l->count >= 2 ? l->chars[l->count - 2] : nullptr;
    if (before && !xqTLIsControlChar(before) && IsHyphenCode(xqTLCharCode(before))) {
      xqTLRemoveCharAt(l, l->count - 1);
      if (const int status = xqPageDeleteObject(l->page, &brk->header)) return -status;
    } else {
      brk->string->chars[0].ch = brk->string->chars[0].code = kXQCharSyntheticSpace;
    }
    l->changed = 1;
    ++changed;
  }
  return changed;
}

// The glyph gap a justified line of one word is set with: no wider than
// the letter spacing allows, so that past that the word stays short of the
// measure rather than letter-spaced across the column. A line with a word
// space keeps its gap, which its fit has already held to the bounds.
float OneWordSpread(const XQJState& js, const std::vector<XQJC>& chars, int from, int to, float gap) {
  int last = -1;
  for (int k = from; k < to; ++k) {
    if (!xqJIsSpace(chars[size_t(k)]) && !xqJIsBreak(chars[size_t(k)])) last = k;
  }
  double held = gap;
  bool glyph = false;
  for (int k = from; k <= last; ++k) {
    const XQJC& c = chars[size_t(k)];
    if (xqJIsSpace(c)) {
      if (glyph) return gap;  // a word space between glyphs
      continue;
    }
    if (xqJIsBreak(c) || c.joined || !(c.advance > 0)) continue;
    glyph = true;
    held = std::min(held, double(js.maxCharSpace - 1) * c.advance);
  }
  return float(std::max(0.0, held));
}

bool InLine(const XQTextLine* l, const XQTextVisual* c) {
  for (int i = 0; i < l->count; ++i) {
    if (l->chars[i] == c) return true;
  }
  return false;
}


// A reflow of a chain sets its paragraphs in order, each moving
// characters only among its own lines and making new lines only in its own
// galley, adding none but hyphens and spaces. So once no line from some
// line to the end of its galley holds a joining letter, and the galley's
// last paragraph ends there (no paragraph brings letters in from the next
// galley), no line after any later paragraph of that galley holds one
// either: the walk after each paragraph is made once per galley, not once
// per paragraph over all the lines after it.
struct JoiningLettersKnown {
  const XQVisual* noneAfterIn = nullptr;  // the galley known to hold none after its set paragraph
};
thread_local JoiningLettersKnown* t_joining_known = nullptr;

// For the paragraphs of one reflow, set one after another.
class JoiningLettersScope {
 public:
  JoiningLettersScope() : outer_(t_joining_known) { t_joining_known = &known_; }
  ~JoiningLettersScope() { t_joining_known = outer_; }
  JoiningLettersScope(const JoiningLettersScope&) = delete;
  JoiningLettersScope& operator=(const JoiningLettersScope&) = delete;

 private:
  JoiningLettersKnown known_;
  JoiningLettersKnown* outer_;
};

// Whether a line from `first` to the end of its galley holds an Arabic
// letter that joins. It is asked of every line after a paragraph that
// grew or shrank, at each of its reflows: each line is asked in one walk
// of its characters, their values tested as they are read, none kept.
bool HoldsJoiningLetter(const XQTextLine* first) {
  if (!first) return false;
  JoiningLettersKnown* known = t_joining_known;
  if (known && known->noneAfterIn && known->noneAfterIn == first->galley) return false;
  int walked = 0;
  const XQTextLine* l = first;
  const XQTextLine* last = nullptr;
  for (; l && l->galley == first->galley && walked < kMaxLines; l = l->next, ++walked) {
    if (l->count > 0 && xqJLineHoldsJoiningLetter(l)) return true;
    last = l;
  }
  const bool to_end = !l || l->galley != first->galley;
  if (known && to_end && last && (!l || xqTLEndsPara(last))) known->noneAfterIn = first->galley;
  return false;
}

// Right-to-left paragraphs. A line holds its characters as shown, left to
// right; the breaker fills lines in the order it is given. A paragraph of
// right-to-left text is handed over in reading order, its lines filled as
// left-to-right ones, and each line set anew is then shown in the order
// the bidirectional algorithm gives it, mirrored into its measure: the
// first words stand at the right of the first line.
struct RightToLeftSet {
  struct Kept {
    XQTextLine* line;
    std::vector<int> order;  // entry k: the index as shown of the k-th character read
  };
  struct Placed {
    XQTextLine* line;
    float end;     // where the line, set left to right, ended
    float mirror;  // its measure's left plus right edge
  };
  std::vector<Kept> kept;
  std::vector<Placed> placed;
  // 1 for a right-to-left paragraph, whose lines are mirrored into their
  // measure; 0 for a left-to-right one with right-to-left words, whose
  // lines are only shown in the order the algorithm gives them.
  UInt8 level = 1;
};

// Whether the line, as shown, opens at its left with a numbered label
// ("1.", "a)", "2.1.") and a blank after it, before more text: an item laid
// out left to right, whatever the letters of its words (a right-to-left
// item stands at the right of its label). Read as right to left, the
// label's tab after it was lost to the end of the line as read.
bool OpensWithLabelAtLeft(const XQTextLine* l) {
  constexpr int kMaxLabel = 12;
  auto blank = [](const XQTextVisual* c, uint32_t u) {
    return xqTLIsControlChar(c) || u == ' ' || u == 0xA0 || u == kXQCharSyntheticSpace;
  };
  int i = 0;
  while (i < l->count && i < kMaxLabel && blank(l->chars[i], xqTLCharCode(l->chars[i])) &&
         !xqTLIsControlChar(l->chars[i]))
    ++i;
  std::u16string label;
  for (; i < l->count && int(label.size()) <= kMaxLabel; ++i) {
    const uint32_t u = xqTLCharCode(l->chars[i]);
    if (blank(l->chars[i], u)) break;
    if (u < 0x21 || u >= 0x7F) return false;
    label += char16_t(u);
  }
  if (label.size() < 2 || int(label.size()) > kMaxLabel || i >= l->count) return false;
  if ((label.back() != '.' && label.back() != ')') || !std::isalnum(static_cast<unsigned char>(label[0]))) return false;
  // A blank, then text that prints.
  bool blank_after = false;
  for (; i < l->count; ++i) {
    const uint32_t u = xqTLCharCode(l->chars[i]);
    if (xqTLIsControlChar(l->chars[i]) && u != kXQCharSyntheticSpace) return false;
    if (!blank(l->chars[i], u)) break;
    blank_after = true;
  }
  label += u' ';  // the label test asks for the blank that ends it
  return blank_after && i < l->count && yzvIsListLabel(label.c_str()) != 0;
}

// The width an item's number ("2.", "10)") and the blanks after it take at
// the head of the paragraph's entries, read in reading order, before its
// text; 0 where the entries open otherwise.
float LeadingNumberWidth(const std::vector<XQJC>& chars) {
  constexpr size_t kMaxFigures = 3;
  size_t k = 0;
  float width = 0;
  while (k < chars.size() && k < kMaxFigures && chars[k].code >= '0' && chars[k].code <= '9') width += chars[k++].advance;
  if (k == 0 || k >= chars.size() || (chars[k].code != '.' && chars[k].code != ')')) return 0;
  width += chars[k++].advance;
  while (k < chars.size() && (chars[k].code == ' ' || chars[k].code == 0xA0)) width += chars[k++].advance;
  if (k >= chars.size() || !chars[k].chr || xqTLIsControlChar(chars[k].chr) || chars[k].code <= ' ') return 0;
  return width > 0 && std::isfinite(width) ? width : 0;
}

// Whether the line, as shown, ends at its right with a right-to-left
// item's number ("2." read first, its figures rightmost as the line shows
// them, its stop left of them), right after a right-to-left letter: an
// item laid out right to left, however many Latin letters its words hold.
bool EndsWithLabelAtRight(const XQTextLine* l) {
  constexpr int kMaxFigures = 3;
  int i = l->count - 1;
  while (i >= 0 && xqTLIsControlChar(l->chars[i])) --i;
  int figures = 0;
  for (; i >= 0 && figures <= kMaxFigures; --i, ++figures) {
    const uint32_t u = xqTLCharCode(l->chars[i]);
    if (u < '0' || u > '9') break;
  }
  if (figures == 0 || figures > kMaxFigures || i < 1) return false;
  const uint32_t stop = xqTLCharCode(l->chars[i]);
  if (stop != '.' && stop != ')') return false;
  const XQTextVisual* before = l->chars[i - 1];
  return !xqTLIsControlChar(before) && xqIsStrongRightToLeft(xqTLCharCode(before));
}

// 1 when more of the paragraph's letters run right to left than left to
// right (or its first line shows a right-to-left item's number at its
// right), 0 when fewer but some do (a Hebrew name, an Arabic phrase in a
// left-to-right paragraph), -1 without any or for lines set leftwards.
// Letters are told apart by the bidirectional algorithm's classes only once
// a right-to-left one is met: a paragraph without is read in one plain pass.
// `codes`, when given, takes the values of first..last's characters, line
// after line, as xqJLineCodes reads them: all of them for a paragraph
// without a right-to-left letter, else left empty. `prints` takes the
// fingerprint of each of those lines the line memo took to read them from
// its copy (xqJKeptLineCodes), one a line beside them.
int ParaDirection(XQTextLine* first, XQTextLine* last, std::vector<uint32_t>* codes,
                  std::vector<XQJLineFingerprint>* prints) {
  auto letter = [](const XQTextVisual* c, uint32_t u) {
    return u > 32 && u != kXQCharSyntheticSpace && !xqTLIsControlChar(c);
  };
  bool any = false;
  int walked = 0;
  codes->clear();
  prints->clear();
  {
    // Room for the paragraph's values made once, not grown line by line.
    size_t total = 0;
    for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
      total += size_t(std::max(0, l->count));
      if (l == last) break;
    }
    codes->reserve(total);
    prints->reserve(size_t(walked) + 1);
    walked = 0;
  }
  for (XQTextLine* l = first; l && walked < kMaxLines && !any; l = l->next, ++walked) {
    const size_t from = codes->size();
    codes->resize(from + size_t(std::max(0, l->count)));
    uint32_t* line_codes = codes->data() + from;
    // A line the memo keeps as it reads gives its values from there; its
    // fingerprint goes on to the copy, which then need not take it again.
    if (!xqJKeptLineCodes(l, line_codes, &prints->emplace_back())) xqJLineCodes(l, line_codes);
    const int n = l->count;
    for (int i = 0; i < n; ++i) {
      const uint32_t u = line_codes[i];
      // Below Hebrew's block no code runs right to left: one test for most.
      if (!xqMayRunRightToLeft(u)) continue;
      if (xqIsRightToLeftCode(u) && letter(l->chars[i], u)) {
        any = true;
        break;
      }
    }
    if (l == last) break;
  }
  if (!any) return -1;
  codes->clear();
  prints->clear();
  int rtl = 0, ltr = 0;
  walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    if (RunsLeftwards(l)) return -1;
    for (int i = 0; i < l->count; ++i) {
      const uint32_t u = xqTLCharCode(l->chars[i]);
      if (!letter(l->chars[i], u)) continue;
      if (xqIsRightToLeftCode(u)) {
        ++rtl;
      } else if (u < 0xD800 && ICU::GetStrongDirection(u) == 0) {
        ++ltr;
      }
    }
    if (l == last) break;
  }
  return (rtl > ltr || EndsWithLabelAtRight(first)) && !OpensWithLabelAtLeft(first) ? 1 : 0;
}

// The line's characters as units for the bidirectional algorithm, one a
// character.
std::u16string BidiUnits(const XQTextLine* l) {
  std::u16string units;
  units.reserve(size_t(l->count));
  for (int i = 0; i < l->count; ++i) units += xqTLBidiUnit(l->chars[i]);
  return units;
}

// Entry i: the index in the line of the character shown i-th from the left,
// the line's characters read as in reading order in a paragraph of the
// level (1 right to left, 0 left to right). For runs of one direction each,
// showing is its own inverse: the same order read on the characters as
// shown gives their reading order. Empty when the algorithm fails.
// Whether no line of l's paragraph before it holds a glyph (an import's
// new text stands on the line after the first until it is set).
bool OpensItsParagraphsText(const XQTextLine* l) {
  constexpr int kMaxBefore = 64;
  int walked = 0;
  for (const XQTextLine* p = l->prev; p && p->galley == l->galley && !xqTLEndsPara(p); p = p->prev) {
    if (++walked > kMaxBefore) return false;
    for (int i = 0; i < p->count; ++i) {
      if (!xqTLIsControlChar(p->chars[i])) return false;
    }
  }
  return true;
}

// `as_shown`: the line is as the page or an edit shows it, not as a reflow
// set it in reading order.
std::vector<int> RightToLeftOrder(const XQTextLine* l, UInt8 level = 1, bool as_shown = false) {
  // The controls that end the line (its end's space, a break, the
  // paragraph's mark) end it read either way: they stay last.
  int text_end = l->count;
  while (text_end > 0 && xqTLIsControlChar(l->chars[text_end - 1])) --text_end;
  // A blank made for a mark (an import's stand-in for a bullet, which
  // notes no gap of words) that a paragraph of one line, as an import
  // sets its text before it is laid out, shows past its text, at its
  // right, is where a right-to-left item reads from: kept
  // last, the bullet went to the paragraph's end, onto another line when
  // the item wrapped. The line's end stands at its left as shown.
  const auto ends_para = [&] {
    for (int k = text_end; k < l->count; ++k) {
      if (xqTLCharCode(l->chars[k]) == kXQCharParaEnd) return true;
    }
    return false;
  };
  if (as_shown && level == 1 && text_end > 0 && text_end < l->count && ends_para() && OpensItsParagraphsText(l)) {
    const float text_x = xqPageToDisplay(l->page, xqTLCharStart(l->chars[text_end - 1])).x;
    while (text_end < l->count && xqTLIsControlChar(l->chars[text_end]) &&
           xqTLCharCode(l->chars[text_end]) == kXQCharSyntheticSpace && !l->chars[text_end]->gapNext &&
           xqPageToDisplay(l->page, xqTLCharStart(l->chars[text_end])).x > text_x) {
      ++text_end;
    }
  }
  const std::u16string units = BidiUnits(l).substr(0, size_t(text_end));
  std::vector<int> order;
  try {
    const std::vector<Int32> visual =
        units.empty() ? std::vector<Int32>{} : ICU::VisualOrder(ICU::ResolveLevels(units.data(), UInt32(units.size()), level));
    if (visual.size() != units.size()) return {};
    order.reserve(size_t(l->count));
    for (Int32 v : visual) {
      if (v < 0 || v >= text_end) return {};
      order.push_back(int(v));
    }
  } catch (const Common::Exception&) {
    return {};
  }
  for (int k = text_end; k < l->count; ++k) order.push_back(k);
  return order;
}

void PermuteLine(XQTextLine* l, const std::vector<int>& order) {
  std::vector<XQTextVisual*> was(l->chars, l->chars + l->count);
  for (size_t k = 0; k < order.size(); ++k) l->chars[k] = was[size_t(order[k])];
}

void UnpermuteLine(XQTextLine* l, const std::vector<int>& order) {
  std::vector<XQTextVisual*> was(l->chars, l->chars + l->count);
  for (size_t k = 0; k < order.size(); ++k) l->chars[size_t(order[k])] = was[k];
}

// Where a line's characters stood before they were set in reading order
// (ReadInOrder), kept exactly so that a line the breaker leaves stands as
// it did.
struct ShownPlaces {
  struct Place {
    XQTextVisual* c;
    float e, f;
    XQPoint quad[4], range[4];
    XQRect bbox;
    std::vector<std::array<float, 4>> glyphs;
  };
  std::vector<Place> places;

  void Keep(XQTextVisual* c) {
    Place p{c, c->matrix[4], c->matrix[5], {}, {}, c->header.bbox, {}};
    std::copy(c->header.quad, c->header.quad + 4, p.quad);
    std::copy(c->rangeQuad, c->rangeQuad + 4, p.range);
    for (int32_t i = 0; c->string && i < c->string->length; ++i) {
      const XQChar& g = c->string->chars[i];
      p.glyphs.push_back({g.x0, g.y0, g.x1, g.y1});
    }
    places.push_back(std::move(p));
  }

  void Restore() const {
    for (const Place& p : places) {
      XQTextVisual* c = p.c;
      c->matrix[4] = p.e;
      c->matrix[5] = p.f;
      std::copy(p.quad, p.quad + 4, c->header.quad);
      std::copy(p.range, p.range + 4, c->rangeQuad);
      c->header.bbox = p.bbox;
      for (int32_t i = 0; c->string && i < c->string->length && size_t(i) < p.glyphs.size(); ++i) {
        XQChar& g = c->string->chars[i];
        g.x0 = p.glyphs[size_t(i)][0];
        g.y0 = p.glyphs[size_t(i)][1];
        g.x1 = p.glyphs[size_t(i)][2];
        g.y1 = p.glyphs[size_t(i)][3];
      }
    }
  }
};

// How a line shown left to right is read in order (ReadInOrder): the levels
// of its characters as shown and the gap the page shows after each.
struct ReadPlan {
  std::vector<UInt8> levels;
  std::vector<float> gaps;
  float from = 0;  // its first character's start as shown
};

// The plan of a line, its characters as shown, that PermuteLine(order) puts
// in reading order; none (empty) for a line whose characters do not stand
// in their order as shown, or whose order reverses otherwise than the
// levels say.
ReadPlan PlanReadInOrder(const XQTextLine* l, const std::vector<int>& order, UInt8 level) {
  const int n = l->count;
  int text_end = n;
  while (text_end > 0 && xqTLIsControlChar(l->chars[text_end - 1])) --text_end;
  if (text_end < 2 || order.size() != size_t(n)) return {};
  XQPage* page = l->page;
  std::vector<float> start(static_cast<size_t>(text_end) + 1), end(static_cast<size_t>(text_end));
  for (int i = 0; i < text_end; ++i) {
    start[size_t(i)] = xqPageToDisplay(page, xqTLCharStart(l->chars[i])).x;
    end[size_t(i)] = xqPageToDisplay(page, xqTLCharEnd(l->chars[i])).x;
  }
  start[size_t(text_end)] = end[size_t(text_end) - 1];
  for (int i = 0; i < text_end; ++i) {
    if (start[size_t(i) + 1] < start[size_t(i)] - 0.01f || end[size_t(i)] < start[size_t(i)] - 0.01f) return {};
  }
  ReadPlan plan;
  try {
    const std::u16string units = BidiUnits(l).substr(0, size_t(text_end));
    plan.levels = ICU::ResolveLevels(units.data(), UInt32(units.size()), level);
  } catch (const Common::Exception&) {
    return {};
  }
  if (plan.levels.size() != size_t(text_end)) return {};
  // The order reverses, from the highest level down, each stretch at that
  // level or above: the same steps on the places must give it.
  std::vector<int> at(static_cast<size_t>(text_end));
  std::vector<UInt8> levels = plan.levels;
  for (int i = 0; i < text_end; ++i) at[size_t(i)] = i;
  UInt8 top = 0, lowest_odd = 0xFF;
  for (UInt8 v : levels) {
    top = std::max(top, v);
    if (v & 1) lowest_odd = std::min(lowest_odd, v);
  }
  if (lowest_odd == 0xFF) return {};
  for (int k = top; k >= lowest_odd; --k) {
    for (int a = 0; a < text_end;) {
      if (levels[size_t(a)] < k) {
        ++a;
        continue;
      }
      int b = a;
      while (b + 1 < text_end && levels[size_t(b) + 1] >= k) ++b;
      std::reverse(at.begin() + a, at.begin() + b + 1);
      std::reverse(levels.begin() + a, levels.begin() + b + 1);
      a = b + 1;
    }
  }
  for (int i = 0; i < text_end; ++i) {
    if (at[size_t(i)] != order[size_t(i)]) return {};
  }
  plan.gaps.resize(static_cast<size_t>(text_end));
  for (int i = 0; i < text_end; ++i) plan.gaps[size_t(i)] = start[size_t(i) + 1] - end[size_t(i)];
  plan.from = start[0];
  return plan;
}

// A line in reading order (PermuteLine(order) of a line shown left to
// right, planned before): each character is moved to where it stands read
// in that order, its right-to-left runs mirrored within the room they take
// (as the order reverses them, run in run), each at its own width now and
// the gaps the page showed kept between the characters it showed them
// between. The breaker then reads between two characters read one after
// the other the gap the page shows between them: read from their places
// as shown, the space before a right-to-left word stood the word's width
// from its first letter (its right end), and a label's tab took that
// width, or the gap closed to a space. Each character moved is kept in
// `kept` first.
void ReadInOrder(XQTextLine* l, const std::vector<int>& order, const ReadPlan& plan, ShownPlaces* kept) {
  const int text_end = int(plan.gaps.size());
  if (text_end == 0 || order.size() != size_t(l->count) || text_end > l->count) return;
  XQPage* page = l->page;
  // As shown: the character, its place laid out again at its own width.
  std::vector<XQTextVisual*> shown(static_cast<size_t>(text_end));
  for (int k = 0; k < text_end; ++k) {
    if (order[size_t(k)] < 0 || order[size_t(k)] >= text_end) return;
    shown[size_t(order[size_t(k)])] = l->chars[k];
  }
  std::vector<float> start(static_cast<size_t>(text_end)), left(static_cast<size_t>(text_end)), width(static_cast<size_t>(text_end));
  std::vector<int> at(static_cast<size_t>(text_end));
  std::vector<UInt8> levels = plan.levels;
  float x = plan.from;
  UInt8 top = 0, lowest_odd = 0xFF;
  for (int i = 0; i < text_end; ++i) {
    XQTextVisual* c = shown[size_t(i)];
    if (!c) return;
    start[size_t(i)] = xqPageToDisplay(page, xqTLCharStart(c)).x;
    const float own = std::max(0.0f, xqPageToDisplay(page, xqTLCharEnd(c)).x - start[size_t(i)]);
    at[size_t(i)] = i;
    left[size_t(i)] = x;
    width[size_t(i)] = own + plan.gaps[size_t(i)];
    x += width[size_t(i)];
    top = std::max(top, levels[size_t(i)]);
    if (levels[size_t(i)] & 1) lowest_odd = std::min(lowest_odd, levels[size_t(i)]);
  }
  for (int k = top; lowest_odd != 0xFF && k >= lowest_odd; --k) {
    for (int a = 0; a < text_end;) {
      if (levels[size_t(a)] < k) {
        ++a;
        continue;
      }
      int b = a;
      while (b + 1 < text_end && levels[size_t(b) + 1] >= k) ++b;
      const float from = left[size_t(a)], to = left[size_t(b)] + width[size_t(b)];
      for (int i = a; i <= b; ++i) left[size_t(i)] = from + to - left[size_t(i)] - width[size_t(i)];
      std::reverse(at.begin() + a, at.begin() + b + 1);
      std::reverse(levels.begin() + a, levels.begin() + b + 1);
      std::reverse(left.begin() + a, left.begin() + b + 1);
      std::reverse(width.begin() + a, width.begin() + b + 1);
      a = b + 1;
    }
  }
  for (int k = 0; k < text_end; ++k) {
    if (shown[size_t(at[size_t(k)])] != l->chars[k]) return;
  }
  for (int k = 0; k < text_end; ++k) {
    XQTextVisual* c = l->chars[k];
    const float move = left[size_t(k)] - start[size_t(at[size_t(k)])];
    if (std::fabs(move) <= 1e-4f) continue;
    const XQPoint was = xqTLCharStart(c);
    XQDisplayPoint d = xqPageToDisplay(page, was);
    d.x += move;
    const XQPoint target = xqPageFromDisplay(page, d);
    kept->Keep(c);
    xqTLMoveChar(c, {target.x - was.x, target.y - was.y});
  }
}

// A line the breaker set left to right in reading order, from its measure's
// left to `end`, shown instead as it reads right to left: its characters in
// visual order, each keeping its advance, from the mirror of `end`. At
// level 0 (a left-to-right paragraph) the line keeps its place and only its
// right-to-left words are shown in their order.
void ShowRightToLeft(XQTextLine* l, float end, float mirror, UInt8 level = 1) {
  const int n = l->count;
  if (n == 0) return;
  XQPage* page = l->page;
  const std::vector<int> order = RightToLeftOrder(l, level);
  if (order.size() != size_t(n)) return;
  // A line of a left-to-right paragraph without right-to-left words stands
  // as the breaker set it.
  bool moves = level != 0;
  for (int i = 0; i < n && !moves; ++i) moves = order[size_t(i)] != i;
  if (!moves) return;
  std::vector<float> start(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) start[size_t(k)] = xqPageToDisplay(page, xqTLCharStart(l->chars[k])).x;
  // The controls that end the line stay last and stand before its start
  // as shown, as they stood past its end.
  int text_end = n;
  while (text_end > 0 && xqTLIsControlChar(l->chars[text_end - 1])) --text_end;
  const float text_x_end = text_end < n ? start[size_t(text_end)] : end;
  const float left = level == 0 ? start[0] : mirror - text_x_end;
  std::vector<XQTextVisual*> shown(static_cast<size_t>(n));
  float x = left;
  for (int i = 0; i < n; ++i) {
    const int k = order[size_t(i)];
    XQTextVisual* c = l->chars[k];
    shown[size_t(i)] = c;
    if (i >= text_end) x = level == 0 ? start[size_t(k)] : left - (end - text_x_end) + (start[size_t(k)] - text_x_end);
    const XQPoint at = xqTLCharStart(c);
    XQDisplayPoint d = xqPageToDisplay(page, at);
    d.x = x;
    const XQPoint target = xqPageFromDisplay(page, d);
    if (std::fabs(target.x - at.x) > 1e-4f || std::fabs(target.y - at.y) > 1e-4f) {
      xqTLMoveChar(c, {target.x - at.x, target.y - at.y});
      if (!l->galley && !xqTLIsControlChar(c)) xqPageMarkModified(page, &c->header);
    }
    x += (k + 1 < n ? start[size_t(k + 1)] : end) - start[size_t(k)];
  }
  std::copy(shown.begin(), shown.end(), l->chars);
  l->startX = left;
  l->origin = xqPageFromDisplay(page, {left, l->baseline});
  xqTLComputeBBox(l);
}

// Re-breaks first..last, in the alignment given or else the paragraph's
// own; *last_out is the paragraph's last line afterwards. `rtl`, for a
// right-to-left paragraph handed over in reading order, gathers the lines
// set anew.
// `known`, when given, holds ParaDirection's values of first..last's
// characters, and `prints` its fingerprints of the lines.
// xqTLSpaceWidth of the characters a reflow places, asked once for a run
// that shares its font and the first row of its matrix (all the width
// depends on): a line's spaces are asked one after another.
class SpaceWidths {
 public:
  float Of(const XQTextVisual* c) {
    if (!c) return xqTLSpaceWidth(c);
    uint64_t bits;
    std::memcpy(&bits, &c->matrix[0], sizeof bits);
    if (!known_ || c->font != font_ || bits != bits_) {
      font_ = c->font;
      bits_ = bits;
      width_ = xqTLSpaceWidth(c);
      known_ = true;
    }
    return width_;
  }

 private:
  const PDF::YzvFont* font_ = nullptr;
  uint64_t bits_ = 0;
  float width_ = 0;
  bool known_ = false;
};

// Where a line of a paragraph of rows set part by part stands: on the
// measure of the line `slot` it takes the place of, at `baseline`.
struct RowPlace {
  size_t slot;
  float baseline;
};

// The paragraph's lines broken where they broke as they stood, for the
// paragraph holding the table row XQTLRowLinesScope names: each line's text from
// its first character, as it stands (typed text there its own), to the
// next line's; each broken again only where it no longer fits its own
// measure. False, and nothing changed, where a line's first character is
// not in the copy in order, or another line waits with an edit of its own.
// With the rows named, `places` gets where each line stands.
bool RowLines(const std::vector<Slot>& slots, const std::vector<XQJC>& chars, const std::vector<float>& widths,
              const XQJState& js, std::vector<XQJLine>* lines, std::vector<RowPlace>* places) {
  places->clear();
  const XQTextLine* row = XQTLRowLinesScope::Row();
  constexpr size_t kMostRows = 2000;
  if (!row || slots.size() < 2 || slots.size() > kMostRows) return false;
  if (std::none_of(slots.begin(), slots.end(), [&](const Slot& s) { return s.line == row; })) return false;
  // With the rows of the paragraph named, the line named is an edited
  // running line: the running lines between two rows break anew among
  // themselves, each row on a line of its own.
  const std::vector<const XQTextLine*>* rows = XQTLRowLinesScope::Rows();
  const auto is_row = [&](const XQTextLine* l) {
    return rows && std::find(rows->begin(), rows->end(), l) != rows->end();
  };
  // Another line's edit waiting for this reflow (a replace's earlier match)
  // is set as running text is; beside an edited running line, an edited row.
  if (std::any_of(slots.begin(), slots.end(), [&](const Slot& s) {
        return s.line != row && s.line->edited && (!rows || is_row(s.line));
      })) {
    return false;
  }
  // Where each part starts in the copy, and the slot (line) it starts on.
  std::vector<int> starts{0};
  std::vector<size_t> first_slot{0};
  int at = 0;
  // Whether the part open holds the edited line: the running lines from it
  // to the next row break anew among themselves; every other running line
  // stays the line it is, as the rows do (set anew with the edited one, a
  // page read as one paragraph took its blank lines and the lines under
  // its table in with the edit, and the rows went up with them).
  bool open_edited = slots[0].line == row;
  // After a deletion that took part of a row, the joined text runs up to
  // the line holding the first character after it, and no further.
  size_t joined_slot = slots.size();
  if (const XQTextVisual* joined = rows ? XQTLRowLinesScope::JoinedTo() : nullptr) {
    bool from_row = false;
    for (size_t j = 0; j < slots.size() && joined_slot == slots.size(); ++j) {
      from_row = from_row || slots[j].line == row;
      const XQTextLine* l = slots[j].line;
      if (from_row && std::find(l->chars, l->chars + std::max(0, l->count), joined) != l->chars + std::max(0, l->count)) {
        joined_slot = j;
      }
    }
    // Not met on or after the line named: the joined text is that line's.
    if (joined_slot == slots.size()) {
      for (size_t j = 0; j < slots.size(); ++j) {
        if (slots[j].line == row) joined_slot = j;
      }
    }
  }
  for (size_t j = 1; j < slots.size(); ++j) {
    const XQTextLine* l = slots[j].line;
    // A running line after the edited running line goes on with it; after
    // the lines a deletion across rows joined, it stays the line it is.
    if (rows && !is_row(l) && !is_row(slots[j - 1].line) && open_edited && (joined_slot == slots.size() || j <= joined_slot)) {
      continue;
    }
    const XQTextVisual* head = nullptr;
    for (int i = 0; i < l->count && !head; ++i) {
      if (xqTLCharCode(l->chars[i]) != kXQCharSyntheticSpace) head = l->chars[i];
    }
    if (!head) {
      // A running line the edit emptied takes no part of its own.
      if (rows && !is_row(l)) continue;
      return false;
    }
    while (at < int(chars.size()) && chars[size_t(at)].chr != head) ++at;
    if (at >= int(chars.size()) || at <= starts.back()) return false;
    starts.push_back(at);
    first_slot.push_back(j);
    open_edited = l == row;
  }
  std::vector<XQJLine> out;
  std::vector<RowPlace> placed;
  std::vector<XQJC> part;
  std::vector<float> width;
  // How far the parts set so far moved the ones after them down the page:
  // each part's lines stand where its own lines stood, moved by what the
  // parts before gained or gave up in lines of their own pitch.
  float down = 0;
  const float para_pitch = slots[0].baseline - slots[1].baseline;
  for (size_t j = 0; j < starts.size(); ++j) {
    const int from = starts[j], to = j + 1 < starts.size() ? starts[j + 1] : int(chars.size());
    part.assign(chars.begin() + from, chars.begin() + to);
    // A part that ends where the text's own hyphen broke a word as it stood
    // (the word goes on on the next line) ends with that hyphen again, its
    // room after the word's last letter: broken there without it, the
    // word's two parts read as two words, and the hyphen left the page.
    // The hyphen stands in the part as a letter joined to the one before.
    float typed_hyphen = -1;
    if (to > from && to < int(chars.size()) && chars[size_t(to - 1)].hyphen && chars[size_t(to - 1)].chr) {
      typed_hyphen = HyphenAdvance(chars[size_t(to - 1)], nullptr);
    }
    if (typed_hyphen >= 0) {
      XQJC& h = part.emplace_back();
      h.code = '-';
      h.advance = h.width = typed_hyphen;
      h.joined = true;
    }
    // Each line of the part on the measure of the line it takes the place of.
    const size_t first_line = first_slot[j];
    const size_t lines_in = rows ? (j + 1 < starts.size() ? first_slot[j + 1] : slots.size()) - first_line : 1;
    width.clear();
    for (size_t k = 0; k < lines_in; ++k) width.push_back(widths[std::min(first_line + k, widths.size() - 1)]);
    const size_t out_from = out.size();
    for (XQJLine jl : createJLines(part, width, js.breakWideWords, js.wideRoom, js.wholeWordRoom)) {
      if (typed_hyphen >= 0 && jl.to > to - from) {
        // The line that holds the hyphen ends with the word's first part:
        // the reflow sets the hyphen after it.
        jl.to = to - from;
        if (jl.to <= jl.from) continue;
        jl.hyphenated = jl.typedHyphen = true;
        jl.split = false;
      }
      jl.from += from;
      jl.to += from;
      jl.forced = jl.forced && (jl.to == int(chars.size()) || (jl.to > 0 && xqJIsBreak(chars[size_t(jl.to - 1)])));
      out.push_back(jl);
    }
    if (!rows) continue;
    const size_t made = out.size() - out_from;
    const size_t last_in = first_line + lines_in - 1;
    // A part of one line grows at the paragraph's own pitch.
    const float pitch = lines_in >= 2 ? slots[first_line].baseline - slots[first_line + 1].baseline : para_pitch;
    for (size_t m = 0; m < made; ++m) {
      const size_t k = std::min(first_line + m, last_in);
      placed.push_back({k, slots[k].baseline - down - (m < lines_in ? 0 : pitch * float(m - lines_in + 1))});
    }
    down += pitch * (float(made) - float(lines_in));
  }
  if (out.empty()) return false;
  *lines = std::move(out);
  *places = std::move(placed);
  return true;
}

// How far the text after a label's gap (an entry the copy holds apart as
// a list item's tab) stands from the line's start, as the entries before
// it are set; 0 where no such gap opens the text.
float LabelGapHang(const std::vector<XQJC>& chars) {
  constexpr size_t kLabelEntries = 24;  // a label and the blanks before it
  // Only a note's mark: one to three digits, or a star, dagger or section
  // sign. A numbered heading or a definition's number ("4.3.1") runs its
  // later lines on from the margin.
  const auto mark = [](uint16_t c) { return (c >= '0' && c <= '9') || c == '*' || c == 0x2020 || c == 0x2021 || c == 0xA7; };
  float x = 0;
  int marks = 0;
  for (size_t k = 0; k < chars.size() && k < kLabelEntries; ++k) {
    x += chars[k].advance;
    if (chars[k].labelGap) {
      return marks >= 1 && marks <= 3 && k + 1 < chars.size() && IsPrintingEntry(chars[k + 1]) ? x : 0.0f;
    }
    if (IsPrintingEntry(chars[k]) && !mark(chars[k].code)) return 0;
    if (IsPrintingEntry(chars[k])) ++marks;
  }
  return 0;
}

// The room a bullet and the tab's gap after it take at the head of the
// entries (a glyph, then the gap held as the item's tab); 0 elsewhere.
float LabelGapWidth(const std::vector<XQJC>& chars) {
  if (chars.size() < 3 || !chars[0].chr || chars[0].control || !chars[1].labelGap || !IsPrintingEntry(chars[2])) return 0;
  const float width = chars[0].advance + chars[1].advance;
  return width > 0 && std::isfinite(width) ? width : 0.0f;
}

// Where the text after such a gap stands as placed (display x); 0 where
// none opens the text.
float PlacedTextAfterLabel(const XQPage* page, const std::vector<XQJC>& chars) {
  constexpr size_t kLabelEntries = 24;
  for (size_t k = 0; k + 1 < chars.size() && k < kLabelEntries; ++k) {
    if (!chars[k].labelGap) continue;
    const XQTextVisual* c = chars[k + 1].chr;
    if (!c || !IsPrintingEntry(chars[k + 1])) return 0;
    return xqPageToDisplay(page, xqTLCharStart(c)).x;
  }
  return 0;
}

// The measure of a line alone in its paragraph (or of lines each ended
// by a break): its frame, less the paragraph's end indent. Lines that wrap
// take their measure from where they end, this one only from its frame.
// Standing inside the measure its galley's other lines share, or inside
// their widest with the text of another galley beyond (at most two ems
// past the frame), it keeps to that: the frame can reach past its column,
// and the line grew into the next column's text.
float MeasureAlone(XQTextLine* first, XQTextLine* last, float left, float reach_all, bool framed,
                   const XQDisplayRect& frame) {
  float right = framed ? frame.right : std::max({first->bbox.right, first->endX, reach_all});
  if (framed) {
    const float end_indent = xqTLParaGetNumber(first, "EndIndent");
    if (end_indent > 0 && frame.right - end_indent > left) right = frame.right - end_indent;
  }
  const float own_end = std::max(first->endX > 0 ? first->endX : first->bbox.right, reach_all);
  bool shared = false;
  float column = framed ? GalleyMeasure(first, last, &shared) : 0;
  const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
  if (column > 0 && !shared && !TextBeside(first, column, right + 2 * em)) column = 0;
  if (column >= own_end && column + 0.5f < right) right = column + 0.5f;
  // Set flush right, a line alone ends where it ended: its frame reaches a
  // little past it, to the column's edge, and a shorter or longer text set
  // to the frame moved its end out there.
  if (framed && AlignAsSet(first) == 'R' && own_end > left && own_end < right && right - own_end < 0.5f * em) {
    right = own_end;
  }
  return right;
}

// Each line but the last ended, as placed, short enough of the frame's
// right that the next line's first word would have fitted after it.
bool ShortOfFrame(const std::vector<Slot>& slots, float frame_right) {
  if (slots.size() < 2) return false;
  // A heading over its title: a line of some length, not a listing's
  // number alone on its line.
  if (slots.size() == 2) {
    const XQTextLine* head = slots[0].line;
    const XQTextLine* title = slots[1].line;
    if (3 * (PlacedEnd(head) - slots[0].left) < PlacedEnd(title) - slots[1].left) return false;
  }
  for (size_t i = 0; i + 1 < slots.size(); ++i) {
    const XQTextLine* l = slots[i].line;
    const XQTextLine* next = slots[i + 1].line;
    if (l->count == 0 || next->count == 0) return false;
    const float word = FirstWordWidth(next);
    if (word <= 0) return false;
    const float space = std::max(xqTLSpaceWidth(l->chars[l->count - 1]), 0.0f);
    if (std::max(PlacedEnd(l), TextEnd(l)) + space + word >= frame_right - 1) return false;
  }
  return true;
}

// Each line but the last was ended by the frame: as placed, the next
// line's first word would not have fitted after it before the frame's
// right. Their ends tell no narrower measure (a short first line over a
// long word): the frame is theirs. Asked only where one of them now runs
// past `reach`, the measure their ends tell: elsewhere the lines set to
// that measure break as they would at the frame.
bool BrokenByFrame(const std::vector<Slot>& slots, float frame_right, float reach) {
  if (slots.size() < 2) return false;
  bool past = false;
  for (size_t i = 0; i + 1 < slots.size() && !past; ++i) {
    const XQTextLine* l = slots[i].line;
    past = l->count > 0 && TextEnd(l) > reach + 0.5f;
  }
  if (!past) return false;
  for (size_t i = 0; i + 1 < slots.size(); ++i) {
    const XQTextLine* l = slots[i].line;
    const XQTextLine* next = slots[i + 1].line;
    if (l->count == 0 || next->count == 0 || xqTLEndsBreak(l) || xqTLEndsPara(l)) return false;
    // An edited line tells where it ended as placed only by its end.
    if (l->edited && !(l->endX > 0)) return false;
    const float word = FirstWordWidth(next);
    if (word <= 0) return false;
    const float space = std::max(xqTLSpaceWidth(l->chars[l->count - 1]), 0.0f);
    if (PlacedEnd(l) + space + word <= frame_right + 0.5f) return false;
  }
  return true;
}

// The pitch of text of `size` after `last`: that of the next two lines of
// its galley where they are of about its size and stand a plausible line
// apart, else 1.2 of the size.
float LinePitchAfter(const XQTextLine* last, float size) {
  const XQTextLine* a = last->next;
  const XQTextLine* b = a ? a->next : nullptr;
  if (a && b && a->galley == last->galley && b->galley == last->galley && a->count > 0 && b->count > 0) {
    const float sa = a->fontSize > 0 ? a->fontSize : xqTLGetFontSize(const_cast<XQTextLine*>(a));
    const float sb = b->fontSize > 0 ? b->fontSize : xqTLGetFontSize(const_cast<XQTextLine*>(b));
    const float apart = a->baseline - b->baseline;
    if (std::fabs(sa - size) <= 0.1f * size && std::fabs(sb - size) <= 0.1f * size && apart >= size &&
        apart <= 2.5f * size) {
      return apart;
    }
  }
  return 1.2f * size;
}

// The largest size `line` prints, 0 for none.
float LargestPrinted(const XQTextLine* line) {
  float size = 0;
  for (int i = 0; i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (xqTLIsPrintingChar(c) && !xqTLIsSpaceChar(c)) size = std::max(size, c->size > 0.0005f ? c->size : std::fabs(c->fontSize));
  }
  return size;
}

// The pitch `line` stands over the next line of its paragraph at, where
// that is of about its size and a plausible line apart, else 1.2 of its
// size.
float OwnPitchOf(const XQTextLine* line, float size) {
  const XQTextLine* n = line->next;
  if (n && n->galley == line->galley && n->count > 0 && !xqTLEndsPara(line)) {
    const float sn = n->fontSize > 0 ? n->fontSize : xqTLGetFontSize(const_cast<XQTextLine*>(n));
    const float apart = line->baseline - n->baseline;
    if (std::fabs(sn - size) <= 0.1f * size && apart >= size && apart <= 2.5f * size) return apart;
  }
  return 1.2f * size;
}

// How far the line after a paragraph whose last line changed size from
// `laid` to `scale` times it moves beyond that line's own move (down the
// page negative): it stands `stood` under that line, and keeps at least
// the mean of the two lines' pitches under it, its own and the last
// line's at its new size (`laid_pitch` at the old), so that the
// descenders of a line set larger clear the capitals under it. A gap the
// paragraphs keep beyond that stays as it was. Set smaller again, a line
// that stood at that mean under it rises to the mean at the new size, as
// far as its own pitch allows. 0 for a line that changes size itself, is
// blank, or stands beside the last line rather than under it.
float NextLineClearing(const XQTextLine* below, float laid, float scale, float laid_pitch, float stood) {
  if (!below || below->count <= 0 || !(laid > 0) || std::fabs(scale - 1) <= 0.001f) return 0;
  if (!(laid_pitch >= 0.9f * laid && laid_pitch <= 2.5f * laid)) return 0;
  const float size = below->fontSize > 0 ? below->fontSize : xqTLGetFontSize(const_cast<XQTextLine*>(below));
  const float printed = LargestPrinted(below);
  if (!(size > 0) || !(printed > 0) || std::fabs(printed - size) > 0.001f * size) return 0;
  if (!(stood >= 0.5f * std::min(size, laid))) return 0;
  const float own = OwnPitchOf(below, size);
  const float least = (laid_pitch * scale + own) / 2;
  if (scale > 1) return least > stood + 0.01f ? -(least - stood) : 0.0f;
  // Set smaller: only a line that stood as a larger size set it.
  const float held = (laid_pitch + own) / 2;
  if (std::fabs(stood - held) > 0.05f || !(held > own + 0.05f)) return 0;
  const float to = std::max(least, own);
  return to < stood - 0.01f ? stood - to : 0.0f;
}

// The pitch of a column of line numbers standing left of `line` whose
// rows the line sits on (a transcript's margin); 0 where there is none.
float NumberedRowsBeside(const XQTextLine* line) {
  XQPage* page = line->page;
  const std::vector<XQVisual*>* galleys = page ? xqPageGalleyList(page) : nullptr;
  const XQGalley* own = xqTLGalleyOfLine(const_cast<XQTextLine*>(line));
  if (!galleys || !own) return 0;
  const float size = std::max(1.0f, line->fontSize);
  // Asked of each paragraph that grows a line: a page of many boxes (a
  // table's cells) is looked through only so far.
  int looked = 0, walked = 0;
  for (XQVisual* box : *galleys) {
    if (++walked > 1024) break;
    const XQGalley* g = xqTLGalleyOf(box);
    if (!g || g == own || g->removed || !g->firstLine || g->firstLine->galley != box) continue;
    if (!(g->firstLine->bbox.right <= line->bbox.left + 0.1f * size) || ++looked > 64) continue;
    float row = 0;
    const float pitch = xqTLGalleyNumberedRowPitch(g, &row);
    if (!(pitch > 0) || line->baseline > row + 0.25f * size) continue;
    const float off = std::fmod(row - line->baseline, pitch);
    if (std::min(off, pitch - off) <= 0.25f * size) return pitch;
  }
  return 0;
}

// The pitch the lines a paragraph needs beyond its own follow at, where
// the pitch read from its lines (`gap`) spans whole rows of blank room (a
// forced break over an empty row): the rows' own pitch, that of the
// numbered rows beside it or, after a forced break, that of the box's
// lines about the paragraph. Read as the gap, each new line left rows
// empty and sent what follows that many rows down. A line alone on a
// numbered row wraps onto the next row, not between the two. `gap` where
// no rows are told.
float RowPitchUnder(const std::vector<Slot>& slots, float gap, float size) {
  // A mirrored line's rows run the other way as shown: it keeps its gap.
  if (slots.empty() || MirroredAs(slots[0].line) != 0) return gap;
  if (slots.size() == 1) {
    const float row = NumberedRowsBeside(slots[0].line);
    return row >= 0.9f * size && row <= 4 * size ? row : gap;
  }
  if (slots.size() < 2 || !(gap > 1.6f * size)) return gap;
  const XQTextLine* first = slots[0].line;
  float row = NumberedRowsBeside(first);
  if (!(row > 0)) {
    bool forced = false;
    for (size_t j = 0; j + 1 < slots.size() && !forced; ++j) {
      const XQTextLine* l = slots[j].line;
      forced = l->count > 0 && xqTLCharCode(l->chars[l->count - 1]) == kXQCharLineBreak &&
               slots[j].baseline - slots[j + 1].baseline > 1.6f * size;
    }
    if (!forced) return gap;
    // The box's lines under the paragraph, else over it, two of its size
    // a plausible line apart.
    const XQTextLine* last = slots.back().line;
    const auto apart = [&](const XQTextLine* a, const XQTextLine* b) {
      if (!a || !b || a->galley != first->galley || b->galley != first->galley || a->count <= 0 || b->count <= 0) {
        return 0.0f;
      }
      const float d = a->baseline - b->baseline;
      const bool alike = std::fabs(a->fontSize - size) <= 0.1f * size && std::fabs(b->fontSize - size) <= 0.1f * size;
      return alike && d >= 0.9f * size && d <= 2.5f * size ? d : 0.0f;
    };
    row = apart(last->next, last->next ? last->next->next : nullptr);
    if (!(row > 0)) row = apart(first->prev ? first->prev->prev : nullptr, first->prev);
  }
  if (!(row > 0)) return gap;
  const float rows = std::round(gap / row);
  return rows >= 2 && std::fabs(gap - rows * row) <= 0.15f * size ? row : gap;
}

int ReflowParaInOrder(XQTextLine* first, XQTextLine* last, XQTextLine** last_out, char align_as,
                      RightToLeftSet* rtl, const std::vector<uint32_t>* known = nullptr,
                      const std::vector<XQJLineFingerprint>* prints = nullptr) {
  *last_out = last;
  // Set from elsewhere than the reflow's walk, a paragraph reads its box's
  // lines as they stand.
  if (t_waiting_boxes && t_waiting_boxes->para != first) MakeWaitingBoxes(t_waiting_boxes);
  // A wider word carries over to the next line rather than onto a line
  // of its own.
  const int softened = SoftenFullLineBreaks(first, last);
  if (softened < 0) return -softened;
  // A break it changed reads anew.
  if (softened > 0) {
    known = nullptr;
    prints = nullptr;
  }
  const ReflowScratchLease lease;
  ReflowScratch& scratch = *lease;
  std::vector<XQJC>& chars = scratch.chars;
  std::vector<uint32_t>& codes = scratch.codes;  // the values of first..last's characters, line after line
  // The copies of lines that stay as they stand are kept for the next
  // reflow of the paragraph; a line set anew would not read the same.
  std::vector<XQJLineToKeep>& to_keep = scratch.toKeep;
  // The hyphens the copy leaves out (the words they broke are whole
  // again): they leave the page once the paragraph is laid out anew, but
  // the text's own where a line ends with it again.
  std::vector<XQTextVisual*>& old_hyphens = scratch.hyphens;
  if (!createJCFromTLine(first, last, chars, &codes, &to_keep, &old_hyphens, known, known ? prints : nullptr)) {
    return yzvErrorGet() ? yzvErrorGet() : 4;
  }
  g_reflow_work.fetch_add(int64_t(chars.size()), std::memory_order_relaxed);
  std::vector<Slot>& slots = scratch.slots;
  PlacedLines& placed = scratch.placed;  // each line's characters as they stand
  placed.chars.reserve(codes.size());
  std::vector<float>& laid_size = scratch.laidSize;  // each line's size as it was last laid out
  float measure = 0;
  std::vector<float> emptied_ends;  // where lines an edit emptied ended as placed
  float emptied_narrowest = 1e30f;  // the narrowest of those lines, from its start
  float last_end = 0;  // where the last line ended as placed
  // Lines a forced break ended (lines of code, an address) ended where
  // their text did, not at a measure: they are set like lines alone.
  bool wrapped = false;
  float reach_all = 0;  // the widest of the paragraph's lines as placed
  float placed_reach = 0;  // the same, with the lines an edit emptied
  int walked = 0;
  size_t code_at = 0;
  // Where the first wrapped line pushed in by blanks has its text: the
  // text column the paragraph's wrapped lines hang at.
  float hang_x = 0;
  // A right-to-left item opened by a bullet and the tab's gap after it:
  // the bullet's right as shown, and the room the two take.
  const float label_hang = rtl && rtl->level == 1 ? LabelGapWidth(chars) : 0.0f;
  const float label_right =
      label_hang > 0 ? std::min(xqPageToDisplay(first->page, xqTLCharEnd(chars[0].chr)).x, (first->endX > 0 ? first->endX : first->bbox.right) + label_hang) : 0.0f;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    // A wrapped line pushed in by blanks starts where its text did: the
    // copy holds no blanks to push it there again.
    float pushed_x = 0;
    const bool pushed = l != first && xqTLPushedInBlanks(l, &pushed_x) > 0;
    if (pushed && !(hang_x > 0)) hang_x = pushed_x;
    slots.push_back({l, pushed ? pushed_x : l->startX, l->baseline});
    const uint32_t* line_codes = code_at + size_t(l->count) <= codes.size() ? codes.data() + code_at : nullptr;
    code_at += size_t(l->count);
    if (l->edited) {
      placed.AddEmpty();
    } else {
      placed.Add(l, line_codes);
    }
    laid_size.push_back(l->fontSize > 0 ? l->fontSize : xqTLGetFontSize(l));
    float end = l->endX > 0 ? l->endX : l->bbox.right;
    // A right-to-left item's bullet ends its first line as shown: the
    // line's end, read without it (a glyph of no value reads as a blank),
    // took the item's text for its measure, and the text set anew ran up
    // under where the bullet stood.
    if (l == first && l->count > 0 && label_right > end) end = label_right;
    if (l->count > 0) reach_all = std::max(reach_all, end);
    if (l->count > 0 || l->endX > 0) placed_reach = std::max(placed_reach, end);
    // The measure is where the lines ended as placed, not as edited.
    if (l != last && l->count > 0) {
      measure = std::max(measure, end);
      wrapped = wrapped || !xqTLEndsBreak(l);
    } else if (l != last && l->edited && l->endX > 0) {
      // A line the edit emptied (its text gone to a later line, as an
      // import sets a paragraph) still tells where it ended as placed.
      emptied_ends.push_back(l->endX);
      emptied_narrowest = std::min(emptied_narrowest, l->endX - l->startX);
    }
    if (l == last && l->count > 0 && l->endX > 0) last_end = l->endX;
    if (l == last) break;
  }
  if (slots.empty()) return 0;
  // Where each line stood and which were pushed in, for the lines that
  // keep their breaks (AuthorEnds).
  std::vector<float> own_left;
  std::vector<char> pushed_in;
  // Its other wrapped lines, which started further out (a line the word
  // processor wrapped on from a pushed-in one), hang there too once set
  // anew: the text runs on through them.
  if (hang_x > 0) {
    own_left.resize(slots.size());
    pushed_in.resize(slots.size());
    // Where the first line's words after its first start: a line pushed
    // in under the item's text starts at one of them. Blanks an edit left
    // after words it took out (a heading's double spaces) push none there.
    std::vector<float> word_starts;
    const XQTextLine* head_line = slots[0].line;
    for (int i = 1; i < head_line->count; ++i) {
      if (!IsBlankEntry(head_line->chars[i]) && IsBlankEntry(head_line->chars[i - 1])) {
        word_starts.push_back(xqPageToDisplay(head_line->page, xqTLCharStart(head_line->chars[i])).x);
      }
    }
    for (size_t j = 0; j < slots.size(); ++j) {
      own_left[j] = slots[j].left;
      float text_x = 0;
      if (j == 0 || xqTLPushedInBlanks(slots[j].line, &text_x) == 0) continue;
      const float size = laid_size[j] > 0 ? laid_size[j] : 10.0f;
      pushed_in[j] = std::any_of(word_starts.begin(), word_starts.end(),
                                 [&](float x) { return std::fabs(x - text_x) <= std::max(0.15f * size, 0.5f); });
    }
    for (size_t j = 1; j < slots.size(); ++j) slots[j].left = std::max(slots[j].left, hang_x);
  }
  // Lines an edit emptied at the paragraph's head, its end with them (a
  // whole list item deleted), leave the text to the item after them: it
  // moves up onto them with its own lines' starts (its label's, then its
  // text's), not at the deleted item's indent.
  size_t head = 0;
  while (head < slots.size() && slots[head].line->count == 0 && slots[head].line->edited) ++head;
  // The item's own first line is as the file placed it: new text an edit
  // put in a paragraph's later line (a translation's) is no item after.
  const bool item_after_emptied = head > 0 && head < slots.size() && !slots[head].line->edited &&
                                  (!rtl || rtl->level == 0) &&
                                  (!first->prev || first->prev->galley != first->galley || xqTLEndsPara(first->prev)) &&
                                  xqTLLineListLabel(slots[head].line) != kXQLabelNone;
  if (item_after_emptied) {
    for (size_t j = 0; j < slots.size(); ++j) slots[j].left = slots[std::min(j + head, slots.size() - 1)].left;
  }
  if (rtl && rtl->level == 1) {
    // Right-to-left lines end at the measure's right and start anywhere
    // (a line an edit emptied keeps its start): set in reading order, each
    // starts at the paragraph's left edge.
    float margin = slots.front().left;
    for (const Slot& slot : slots) margin = std::min(margin, slot.left);
    for (Slot& slot : slots) slot.left = margin;
  }
  XQDisplayRect frame{};
  const bool framed = Frame(first, &frame);
  // Centred lines are set about the paragraph's axis (the middle of its
  // lines as placed, when two or more share it), on a measure as wide on
  // both sides of it as the frame allows: with its own start (where its
  // text stood centred) as its left limit and the frame's right as its
  // right, a line set anew moved right by half its indent, and the lines
  // it wrapped onto with it. A line alone tells no axis from a start.
  float axis = 0, axis_right = 0;
  // The alignment asked once: its dictionary is looked up each time.
  char para_align = align_as ? align_as : AlignAsSet(first);
  // A line alone the page read as set from its left, whose right ends
  // where a line a little above it does (the next item of a list, its
  // number under the one before), is flush with its start too.
  if (rtl && rtl->level == 1 && framed && para_align == 'L' && slots.size() == 1 && !align_as && first->endX > 0) {
    const XQTextLine* l = first->prev;
    for (int n = 0; l && l->galley == first->galley && n < 3; l = l->prev, ++n) {
      if (l->count > 0 && std::fabs(PlacedEnd(l) - first->endX) < 0.5f && PlacedEnd(l) < frame.right - 0.5f) {
        para_align = 'R';
        break;
      }
    }
  }
  // Set flush with its start, a right-to-left line alone begins at its
  // right and may run as far left as its frame: its own left is only where
  // its old text ended. Set from there, a word added went down onto a line
  // of its own beside all that room (a list's short item).
  const bool rtl_flush_start =
      rtl && rtl->level == 1 && framed && (para_align == 'R' || xqAlignIsJustified(para_align));
  if (rtl_flush_start && slots.size() == 1 && frame.left < slots[0].left - 0.5f) {
    const XQGalley* g = xqTLGalleyOfLine(first);
    const float lo = g && g->cellRight > g->cellLeft ? std::max(frame.left, g->cellLeft) : frame.left;
    if (lo < slots[0].left - 0.5f && !TextAcross(first, lo, slots[0].left - 0.5f)) slots[0].left = lo;
  }
  // Justified lines an edit emptied that ended within a point of one
  // another (three or more) were set to that measure: the text put in
  // their paragraph keeps to it. Taken for lines ended by breaks, the text
  // was set to the frame, wider than the paragraph's own right edge. Only
  // near the frame's right: trailing blanks widen a frame past its lines
  // by a little, while lines ending far short of it (a word each, ended
  // by breaks) tell no measure, and text set to theirs broke its words.
  if (!wrapped && framed && xqAlignIsJustified(para_align) && emptied_ends.size() >= 3) {
    const float widest = *std::max_element(emptied_ends.begin(), emptied_ends.end());
    const auto shared =
        std::count_if(emptied_ends.begin(), emptied_ends.end(), [&](float e) { return e > widest - 1; });
    const float near_frame = frame.right - 0.1f * (frame.right - frame.left);
    // Lines that long ending together were wrapped at a measure short of
    // the frame (a paragraph with a right indent), not broken a word each.
    const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
    const bool long_lines = shared == std::ptrdiff_t(emptied_ends.size()) && em > 0 &&
                            emptied_narrowest >= std::max(15 * em, (frame.right - frame.left) / 3);
    if (shared >= 3 && widest > measure && (widest >= near_frame || long_lines)) {
      measure = widest;
      wrapped = true;
    }
  }
  // Ragged lines of prose an edit emptied, each long, that all ended well
  // short of the frame while lines of the box near them reach on past
  // them, were wrapped at the paragraph's own limit (a block quote, a
  // right indent): the text put in keeps to their widest. Short lines (an
  // address) tell no measure, and a paragraph as wide as its box's text
  // (a column whose box reaches into the gutter) is set to the frame.
  if (!wrapped && framed && para_align == 'L' && (!rtl || rtl->level == 0) && emptied_ends.size() >= 2) {
    const float widest = *std::max_element(emptied_ends.begin(), emptied_ends.end());
    const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
    const float near_frame = frame.right - 0.1f * (frame.right - frame.left);
    if (em > 0 && widest > measure && widest < near_frame &&
        emptied_narrowest >= std::max(15 * em, (frame.right - frame.left) / 3)) {
      // The lines around it, a few paragraphs' worth each way.
      constexpr int kNear = 64;
      bool wider_near = false;
      const auto reaches_past = [&](const XQTextLine* l) {
        const float end = l->endX > 0 ? l->endX : l->bbox.right;
        return (l->count > 0 || l->endX > 0) && end > widest + 2 * em;
      };
      int n = 0;
      for (const XQTextLine* l = first->prev; l && l->galley == first->galley && n < kNear && !wider_near;
           l = l->prev, ++n) {
        wider_near = reaches_past(l);
      }
      n = 0;
      for (const XQTextLine* l = last->next; l && l->galley == first->galley && n < kNear && !wider_near;
           l = l->next, ++n) {
        wider_near = reaches_past(l);
      }
      if (wider_near) {
        measure = widest;
        wrapped = true;
      }
    }
  }
  // A line alone in its paragraph whose text the file placed well past the
  // blanks it starts with (a space at the box's left, the figure moved on
  // to its column in a table) starts where that text stood: set from the
  // blanks' own width, it jumped left into the next cell.
  float kept_start = 0;
  if (para_align == 'L' && slots.size() == 1 && XQTLKeepStartsScope::Active() && (!rtl || rtl->level == 0)) {
    const float kept = KeptStart(first, chars);
    if (kept > slots[0].left) kept_start = kept;
  }
  if (kept_start > 0 && !XQTLKeepStartsScope::OnlyWhereItFits()) slots[0].left = kept_start;
  // A right-to-left one the file placed well before the blanks that end it
  // (at its left as shown) keeps its start as read, its right end as shown,
  // where new text set from there still ends past the blanks' start: set
  // from its line's left, it moved into the cell before.
  float kept_rtl_end = 0;
  if (para_align == 'L' && slots.size() == 1 && XQTLKeepStartsScope::OnlyWhereItFits() && rtl && rtl->level == 1) {
    kept_rtl_end = KeptEndRightToLeft(first, chars);
  }
  if (para_align == 'C' && (!rtl || rtl->level == 0) && framed) {
    // A first line set in from its indent is centred on what the indent
    // leaves (its middle half the indent along): it tells the axis from
    // where the others' measure starts. Read as it stood, a small indent
    // moved every line by a quarter of it, a larger one the first by half.
    float indent = 0;
    if (slots.size() >= 2 && (!first->prev || xqTLEndsPara(first->prev))) {
      const float text_indent = xqTLParaGetNumber(first, "TextIndent");
      if (text_indent != 0 && std::fabs(slots[0].left - slots[1].left - text_indent) < 0.01f) indent = text_indent;
    }
    std::vector<float> mids;
    for (const Slot& slot : slots) {
      const float end = slot.line->endX;
      const float left = &slot == &slots[0] ? slot.left - indent : slot.left;
      // A line an edit emptied still stands where it was placed.
      if (end > slot.left) mids.push_back((left + end) / 2);
    }
    if (mids.size() >= 2) {
      const auto [low, high] = std::minmax_element(mids.begin(), mids.end());
      const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
      const float mid = (*low + *high) / 2;
      // Lines set about the middle of a table's cell start left of a frame
      // that began where the line alone did: they keep the cell's room.
      float side = frame.left;
      const XQGalley* g = xqTLGalleyOfLine(first);
      if (g && g->cellRight > g->cellLeft) {
        for (const Slot& slot : slots) side = std::min(side, std::max(slot.left, g->cellLeft));
      }
      const float half = std::min(mid - side, frame.right - mid);
      if (*high - *low <= std::max(2.0f, 0.25f * em) && half > 0) {
        axis = mid;
        axis_right = mid + half;
        for (Slot& slot : slots) slot.left = mid - half;
        slots[0].left += indent;
      }
    }
  }
  float right = 0;
  // Whether the last line took the measure of a line alone: the lines it
  // wraps onto follow at its own size's pitch, not at the gap above it.
  bool last_alone = false;
  // Each run of lines set short beside something: the line after it and
  // the run's measure.
  struct ShortRun {
    size_t after;
    float end;
  };
  std::vector<ShortRun> runs;
  // Lines break with half a point to spare, but a justified line is set to
  // the measure itself: set to the spare, it ended past its neighbours.
  float justify_right = 1e30f;
  // Where lines set flush right end, when short of their measure's end.
  float flush_end = 1e30f;
  // Whether a forced break ended each line, whatever measure they share.
  const bool each_forced = !wrapped;
  // Lines ended by breaks at a measure other lines share (justified text
  // the file broke line by line) keep to it all the same.
  if (!wrapped && slots.size() >= 2 && SharedEnd(first, reach_all)) wrapped = true;
  if (slots.size() >= 2 && measure > slots[0].left && wrapped) {
    // A last line longer than the others held its words in the measure too:
    // a paragraph of a short line over a longer one keeps its lines.
    float reach = std::max(measure, last_end);
    // Lines set from the left that each broke only where the next word
    // would have run past the frame were set to it: measured from their own
    // ends, a word grown on the first line sent its last word down onto a
    // line that had the room. Only where the frame stands a few ems past
    // their ends (the slack of a frame cut halfway across a gutter tells no
    // measure), and not where another box's text stands beside the lines
    // within as far again past the frame (a table's next cell).
    const float own_em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
    if (framed && para_align == 'L' && (!rtl || rtl->level == 0) && reach + 3 * own_em <= frame.right &&
        BrokenByFrame(slots, frame.right, reach)) {
      const float beyond = frame.right + (frame.right - reach) + 2 * own_em;
      bool beside = false;
      for (size_t j = 0; j < slots.size() && !beside; ++j) beside = TextBeside(slots[j].line, reach, beyond);
      if (!beside) reach = frame.right - 0.5f;
    }
    right = framed ? std::min(frame.right, reach + 0.5f) : reach + 0.5f;
    justify_right = std::min(right, measure);
    // Lines set flush right end where they ended, not at the half point
    // the breaker spares; a line an edit made longer grows leftwards.
    if (framed && para_align == 'R' && (!rtl || rtl->level == 0)) {
      flush_end = std::min(right, reach);
      const float grown = GrowFlushRightLines(slots, placed, chars, flush_end, frame, own_em);
      if (grown < frame.left) WidenFrame(first->page, xqTLGalleyOfLine(first), grown, frame.right);
    }
    // Lines set narrower at their height (beside a sidebar) keep to it.
    const char shape_align = para_align;
    if ((!rtl || rtl->level == 0) && (shape_align == 'L' || xqAlignIsJustified(shape_align))) {
      const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
      const std::vector<float> narrowed = NarrowedEnds(slots, reach, em);
      for (size_t j = 0; j < slots.size(); ++j) {
        if (narrowed[j] <= 0) continue;
        slots[j].right = std::min(right, narrowed[j] + 0.5f);
        slots[j].justified = narrowed[j];
        if (j + 1 < slots.size() && narrowed[j + 1] <= 0) runs.push_back({j + 1, narrowed[j]});
      }
      // The last line, the longest, under lines that each stopped a word
      // short of the frame (a title under its heading, read as one
      // paragraph): none of them was ended by a measure, so its own end
      // is none either. It takes the measure of a line alone; the lines
      // above keep theirs and take no word up. Justified lines share one
      // measure, and keep it.
      if (shape_align == 'L' && slots.size() == 2 && framed && last_end > measure && slots.back().right <= 0 && ShortOfFrame(slots, frame.right)) {
        const float alone = MeasureAlone(first, last, slots[0].left, reach_all, framed, frame);
        if (alone > right) {
          slots.back().right = alone;
          last_alone = true;
        }
      }
    }
  } else {
    right = MeasureAlone(first, slots.back().line, slots[0].left, reach_all, framed, frame);
    const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
    const char shape_align = para_align;
    if ((!rtl || rtl->level == 0) && (shape_align == 'L' || xqAlignIsJustified(shape_align))) {
      std::vector<float> narrowed = EmptiedNarrowedEnds(slots, em);
      if (std::none_of(narrowed.begin(), narrowed.end(), [](float e) { return e > 0; })) {
        narrowed = EmptiedBesideEnds(slots, right, em);
      }
      for (size_t j = 0; j < slots.size(); ++j) {
        if (narrowed[j] <= 0) continue;
        slots[j].right = std::min(right, narrowed[j] + 0.5f);
        slots[j].justified = narrowed[j];
      }
    }
  }
  // Centred beside a picture, each line is centred in the room its height
  // leaves it: the measure is the frame's, and the run-around narrows the
  // lines beside the picture. Read from the lines' ends as placed, the
  // measure ended where the picture began, or where the last line did,
  // and a line under the picture stayed flush left.
  if (para_align == 'C' && framed && axis <= 0 && (!rtl || rtl->level == 0) && right < frame.right) {
    const float size = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
    bool beside = false;
    for (size_t j = 0; j < slots.size() && !beside; ++j) {
      float x0 = 0, x1 = 0;
      beside = RunaroundLimits(first, slots[j].baseline, size, &x0, &x1);
    }
    if (beside) right = frame.right;
  }
  // New text (a replacement, a translation) keeps the start only while it
  // still ends inside the line's measure set from there: a longer label ran
  // out of its box, or broke onto a second line.
  if (kept_start > 0 && XQTLKeepStartsScope::OnlyWhereItFits() && framed) {
    const float natural = NaturalWidth(chars);
    const float end = PlacedEnd(first);
    if (kept_start + natural <= right + 0.01f) {
      slots[0].left = kept_start;
    } else if (end <= right + 0.01f && end - natural > slots[0].left) {
      // Longer than its room from there, it ends where the old text did (a
      // figure set flush with its column's end) while that stands inside
      // the measure: set from the blanks it landed in the cell before.
      slots[0].left = end - natural;
    }
  }
  // Set flush with the measure's end and mirrored, the text starts as shown
  // at the measure's start, its blanks before it.
  if (kept_rtl_end > 0 && framed && kept_rtl_end <= right + 0.01f) {
    const float from = kept_rtl_end - NaturalWidth(chars);
    if (from > slots[0].left + 0.01f) slots[0].left = from;
  }
  // Lines each ended by a forced break (an address placed past the blanks
  // each of its lines starts with, a hanging indent drawn so) are set one
  // by one: each keeps its own start where the file placed its text past
  // its blanks and its new text (or its text at a new size) still ends
  // inside its measure from there. Only while every line still fits on its
  // own: one that wrapped would hand the next its measure.
  if (XQTLKeepStartsScope::Active() && framed && para_align == 'L' && slots.size() >= 2 && each_forced &&
      (!rtl || rtl->level == 0)) {
    KeepForcedLineStarts(slots, chars, right);
  }
  // An indent the file drew as blanks and a jump to the text keeps the
  // first line's text where it stood, for an edit of the text or its look.
  // Lines that forced breaks end, each of them, are set one by one above:
  // moved on, a first line could no longer hold its text. (Lines new text
  // emptied tell no wrapping: the copy's breaks do.)
  if (slots.size() >= 2 && (para_align == 'L' || xqAlignIsJustified(para_align)) && (!rtl || rtl->level == 0) &&
      (XQTLKeepStartsScope::Active() || XQTLTypingScope::Active())) {
    const float kept = KeptIndentStart(slots, chars, right);
    if (kept > 0 && (!each_forced || LineBreaks(chars) + 1 < slots.size())) slots[0].left = kept;
  }
  // A paragraph of one line in a table's cell shows its alignment by its
  // place between the cell's rules alone: set about its middle, or flush
  // with its end, it is set so again whether its new text is longer or
  // shorter; one set from the cell's left keeps its start, so that a
  // changed word moves no word before it.
  // Its lines end, as placed, where their measure does: the next reflow
  // reads the same axis or end from them.
  // One that stands about the cell's middle, or was read as centred, stays
  // about its own middle fitting or not: set from its start, or about the
  // middle of its start and the measure's end, a longer text moved right
  // by its growth or half of it.
  bool set_in_cell = false;
  const XQGalley* cell_g = xqTLGalleyOfLine(first);
  const bool ruled_cell = cell_g && cell_g->cellRight > cell_g->cellLeft;
  const bool alone_ltr = slots.size() == 1 && (!rtl || rtl->level == 0) && framed;
  const bool centred_in_cell =
      ruled_cell && slots.size() == 1 &&
      (para_align == 'C' || (para_align == 'L' && xqTLAlignInCell(first, slots[0].left, PlacedEnd(first)) == 'C'));
  // Only a line whose text an edit changed reads its alignment from where
  // it stood: one set again for its alignment's own sake (made flush left
  // or right by a command) tells nothing by its old place.
  // Nor does one whose indents moved its limits: it is set between them,
  // not flush with the cell's side its new start came near.
  const bool text_edited = first->edited != 0;
  if (!align_as && !first->limitsMoved && (para_align == 'L' || centred_in_cell) && alone_ltr && ruled_cell &&
      (text_edited || centred_in_cell || NaturalWidth(chars) > right - slots[0].left + 0.01f)) {
    const XQGalley* g = cell_g;
    const float start = slots[0].left, end = PlacedEnd(first);
    char in_cell = xqTLAlignInCell(first, start, end);
    // A line an earlier pass of the edit set from its start ends where its
    // measure did, its text well short of there: flush with the cell's end
    // by that measure alone, it was set from the left.
    if (in_cell == 'R' && first->count > 0 &&
        first->bbox.right < end - 0.5f * (first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first))) {
      in_cell = 'L';
    }
    if (para_align == 'C' && in_cell != 'C') in_cell = 'L';
    // The cell's rules bound its lines, not its frame: a centred line's
    // frame reaches only to the margin that mirrors its start, which held
    // its lines to the width it had.
    if (in_cell == 'C' && g->cellRight > (start + end) / 2) {
      axis = (start + end) / 2;
      const float half = std::min(axis - g->cellLeft, g->cellRight - axis);
      axis_right = right = axis + half;
      slots[0].left = axis - half;
      set_in_cell = true;
    } else if (in_cell == 'R') {
      slots[0].left = g->cellLeft + std::max(0.0f, g->cellRight - end);
      right = end;
      set_in_cell = true;
    }
    if (set_in_cell) {
      if (para_align != in_cell) {
        para_align = in_cell;
        if (const int status = xqTLSetTextAlign(first, in_cell)) return status;
        // Setting it may have given the paragraph's end a dictionary: its
        // line does not read as copied.
        to_keep.clear();
      }
      // The frame takes in the room of the cell its lines now reach across.
      WidenFrame(first->page, xqTLGalleyOfLine(first), slots[0].left, right);
    }
  } else if (!align_as && (para_align == 'R' || para_align == 'C') && alone_ltr && text_edited &&
             first->endX > slots[0].left) {
    // A line alone set flush with its end or about its middle keeps that
    // end or middle as it was placed, not its frame's: a frame reaches a
    // little past its line's end (or to a margin), and the line set to it
    // moved on by that at every edit. Longer than its room from there, it
    // takes its cell's room before it, or its frame's.
    const float start = slots[0].left, end = first->endX;
    const float lo = ruled_cell ? std::min(frame.left, cell_g->cellLeft) : frame.left;
    const float hi = ruled_cell ? std::max(frame.right, cell_g->cellRight) : frame.right;
    if (para_align == 'R' && end <= hi + 0.5f) {
      right = end;
      const float natural = NaturalWidth(chars);
      if (natural > right - slots[0].left + 0.01f) {
        const float own_start = slots[0].left;
        slots[0].left = ruled_cell ? std::min(slots[0].left, cell_g->cellLeft + std::max(0.0f, cell_g->cellRight - end))
                                   : std::min(slots[0].left, frame.left);
        // Past its frame's left (a column of figures whose widest made it)
        // while no other box's text stands there, half an em clear.
        const float want = right - natural - 0.5f;
        const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
        if (!ruled_cell && want < slots[0].left && want > 0 && !TextAcross(first, want - 0.5f * em, slots[0].left)) {
          slots[0].left = want;
        }
        // Nor over what the page draws in the room before it (an icon
        // before a note): grown over it, the text printed over the icon.
        // It wraps from its own start instead.
        XQPage* page = first->page;
        if (!ruled_cell && page && xqPageGetQuadrant(page) == 0 && !t_chain_mapped && slots[0].left < own_start) {
          const float from = std::max(slots[0].left, want);
          int walked = 0;
          if (ObjectBefore(page, xqPageFirstVisual(page), from - 0.5f * em, own_start, first->baseline + 0.8f * em,
                           first->baseline - 0.25f * em, em, 0, walked)) {
            slots[0].left = own_start;
          }
        }
      }
      set_in_cell = true;
    } else if (para_align == 'C' && axis <= 0) {
      const float mid = (start + end) / 2;
      const float half = std::min(mid - lo, hi - mid);
      if (half > 0) {
        axis = mid;
        axis_right = right = mid + half;
        slots[0].left = mid - half;
        set_in_cell = true;
      }
    }
    if (set_in_cell) WidenFrame(first->page, xqTLGalleyOfLine(first), slots[0].left, right);
  }
  if (axis > 0) {
    // The measure stays even about the axis: a right limit short of the
    // frame's takes the left in as far.
    right = std::min(right, axis_right);
    for (Slot& slot : slots) slot.left = std::max(slot.left, 2 * axis - right);
    // A line of a block its forced breaks end, made longer, grows about
    // the axis into the free room on both sides.
    if (para_align == 'C' && framed && !set_in_cell && (!rtl || rtl->level == 0)) {
      const float own_em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
      float most = 0;
      const float least = GrowCentredLines(slots, placed, chars, axis, right, frame, own_em, &most);
      if (least < FLT_MAX) WidenFrame(first->page, xqTLGalleyOfLine(first), least, most);
    }
  }
  const float base_size = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
  const float pitch = slots.size() >= 2 ? slots[0].baseline - slots[1].baseline : 1.2f * base_size;
  // The pitch a line was placed at under the one before it, for the size
  // it was laid out in. The paragraph's pitch is that of its second line:
  // a line laid out at another size (a run set larger on it) stood at a
  // pitch of its own, which its text's change of size scales, so that a
  // line set larger and back takes its old place again. Read as the second
  // line's pitch, a line set from 14 points back to 11 rose by the ratio
  // of the sizes under it.
  const size_t placed_lines = slots.size();
  auto placed_pitch = [&](size_t j) {
    if (j < 2 || j >= placed_lines) return pitch;
    const float laid = laid_size[j], second = laid_size[1];
    if (laid <= 0 || second <= 0 || std::fabs(laid - second) <= second * 0.001f) return pitch;
    const float own_pitch = slots[j - 1].baseline - slots[j].baseline;
    return own_pitch > 0.01f ? own_pitch : pitch * laid / second;
  };
  // Lines the paragraph needs beyond its own follow at its last line's.
  const float extra_pitch = last_alone ? LinePitchAfter(last, laid_size.back() > 0 ? laid_size.back() : base_size)
                                       : RowPitchUnder(slots, placed_pitch(slots.size() - 1), base_size);
  // A line alone in its paragraph that hangs its first line (a list item's
  // label before its text) wraps onto the text's edge, not the label's.
  // The indent is the file's: a hang that leaves no word's room before the
  // measure's end is none.
  // An item left alone after emptied lines hangs as one alone does.
  const bool alone = slots.size() == 1 || (item_after_emptied && head + 1 == slots.size());
  float hang = alone ? -xqTLParaGetNumber(first, "TextIndent") : 0;
  // Where no indent says so, a label the copy parted from its text by the
  // tab the page set (a note's number, its gap, then the note) hangs the
  // text as an item's indent does: its lines wrap onto the text's start on
  // the first line, not under the label.
  if (alone && !(hang > 0.5f) && (!rtl || rtl->level == 0) && (para_align == 'L' || xqAlignIsJustified(para_align))) {
    hang = LabelGapHang(chars);
  }
  const float first_right = slots[0].right > 0 ? slots[0].right : right;
  const bool hangs = hang > 0.5f && slots[0].left + hang < first_right - base_size;
  if (alone && hangs) {
    for (size_t j = 1; j < slots.size(); ++j) slots[j].left = slots[0].left + hang;
  }
  // Lines that hung under such a label's text as placed keep hanging under
  // it where the label or its gap is set at another width (a size change,
  // a fit): they follow the text's start, not where it stood.
  if (!alone && slots.size() >= 2 && !(xqTLParaGetNumber(first, "TextIndent") < -0.5f) &&
      (!rtl || rtl->level == 0) && (para_align == 'L' || xqAlignIsJustified(para_align))) {
    const float now = LabelGapHang(chars);
    const float stood = now > 0 ? PlacedTextAfterLabel(first->page, chars) : 0;
    // Where the label was laid out at another size than its copy's (a fit
    // scales the glyphs' places before it sets them again), its text stood
    // as far along as that size set it.
    const float laid = laid_size[0], size = chars.empty() ? 0.0f : chars[0].size;
    const float was = laid > 0 && size > 0 ? slots[0].left + now * laid / size : stood;
    if (now > 0 && stood > slots[0].left + 0.5f && slots[0].left + now < first_right - base_size) {
      bool under = true;
      for (size_t j = 1; j < slots.size() && under; ++j) {
        under = slots[j].line->count == 0 || std::fabs(slots[j].left - stood) < 0.5f ||
                std::fabs(slots[j].left - was) < 0.5f;
      }
      if (under) {
        for (size_t j = 1; j < slots.size(); ++j) slots[j].left = slots[0].left + now;
      }
    }
  }
  // Lines past its own start where its last line does: its second may
  // stand in from the others beside a large initial or a picture whose
  // foot the paragraph runs on past.
  const float cont_left = !alone ? slots.back().left : slots[0].left + (hangs ? hang : 0);
  // Each line's measure, narrowed where run-around bands apply; lines the
  // paragraph may need beyond its own follow at the pitch.
  auto limits = [&](float line_baseline, float left, float line_right, float* out_left, float* out_right) {
    float l = left, r = line_right;
    float x0 = 0, x1 = 0;
    if (RunaroundLimits(first, line_baseline, base_size, &x0, &x1)) {
      l = std::max(l, x0);
      r = std::min(r, x1);
      if (r < l + base_size) r = l + base_size;  // a sliver still takes a word
    }
    *out_left = l;
    *out_right = r;
  };
  // Each line of a right-to-left paragraph set flush with its start
  // begins where it began as placed, at its right, when that stands in
  // from the measure: a list item's first line at its label, its wrapped
  // lines hanging at its text, as lines set from the left keep their
  // starts. Set to the measure, the item lost its indent and its hang.
  if (rtl_flush_start && !set_in_cell) {
    const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
    for (Slot& slot : slots) {
      const float own = &slot == &slots[0] ? std::max(slot.line->endX, label_right) : slot.line->endX;
      if (slot.right <= 0 && own > slot.left + em && own < right - 0.5f * em) slot.right = own;
    }
  }
  std::vector<float>& widths = scratch.widths;
  for (Slot& slot : slots) {
    if (slot.right <= 0) slot.right = right;
  }
  // Its wrapped lines hang at its text, short of the bullet and its gap,
  // as a left-to-right item's start past them.
  if (label_hang > 0 && !set_in_cell) {
    for (size_t j = 1; j < slots.size(); ++j) {
      if (slots[j].right - label_hang > slots[j].left + base_size) slots[j].right -= label_hang;
    }
  }
  // Lines past the paragraph's own take its last line's measure. Those a
  // right-to-left item of one line wraps onto hang at its text, inside its
  // number, as its own wrapped lines would.
  float last_right = slots.back().right;
  if (label_hang > 0 && slots.size() == 1 && !set_in_cell && last_right - label_hang > slots[0].left + base_size) {
    last_right -= label_hang;
  } else if (rtl_flush_start && slots.size() == 1 && !set_in_cell) {
    const float label = LeadingNumberWidth(chars);
    if (label > 0 && last_right - label > slots[0].left + label) last_right -= label;
  }
  const float last_justified = slots.back().justified;
  for (Slot& slot : slots) {
    limits(slot.baseline, slot.left, slot.right, &slot.left, &slot.right);
    widths.push_back(slot.right - slot.left);
  }
  std::vector<std::pair<float, float>>& extra_limits = scratch.extraLimits;  // of the lines after the paragraph's own
  {
    const bool profiled = xqTLGalleyOfLine(first) && xqGalleyHasProfile(xqTLGalleyOfLine(first));
    const int more = profiled ? 2000 : 0;
    for (int k = 1; k <= more; ++k) {
      float l = 0, r = 0;
      limits(slots.back().baseline - extra_pitch * float(k), cont_left, last_right, &l, &r);
      extra_limits.push_back({l, r});
      widths.push_back(r - l);
    }
    if (!profiled) widths.push_back(last_right - cont_left);
  }
  char align = para_align;
  // Set left to right and then mirrored, a line flush right is set flush left.
  if (rtl && rtl->level == 1 && align == 'L') align = 'R';
  else if (rtl && rtl->level == 1 && align == 'R') align = 'L';
  // Full lines whose breaks went were set to the measure: the paragraph is
  // justified text.
  if (softened > 0 && !align_as && (align == 'L' || align == 'R')) {
    align = 'F';
    if (const int status = xqTLSetTextAlign(first, align)) return status;
    // Setting it may have given the paragraph's end a character or a
    // dictionary: its lines do not read as copied.
    to_keep.clear();
  }
  const bool justified = xqAlignIsJustified(align);
  if (justified && !rtl) xqTLTakeOutLetterStretch(first, last, chars);
  XQJState js;
  setJStatePreset(&js, align, false, false);
  // A box of one line's height was made to its line: a word too wide for
  // it runs on as before, where a taller box breaks it between letters.
  js.breakWideWords = xqTLGalleyOfLine(first) && xqTLGalleyIsMultiLine(xqTLGalleyOfLine(first)) &&
                      !t_turned_words_whole;
  if (const XQTLWideWordsScope* wide = XQTLWideWordsScope::Of(xqTLGalleyOfLine(first))) {
    if (wide->KeepWhole()) {
      js.breakWideWords = false;
    } else if ((!rtl || rtl->level == 0) && align != 'R' && align != 'C') {
      // Only a line set from its left takes the room to the right; one set
      // from its right or about its middle would run past its left.
      js.wideRoom = std::max(0.0f, wide->Right() - right);
    }
  } else if (js.breakWideWords && framed && (!rtl || rtl->level == 0) && align != 'R' && align != 'C') {
    // A word too wide for the lines' measure stands whole while its frame
    // has the room for it past the measure: broken at the measure with
    // free room beside it, it read as two words.
    js.wholeWordRoom = std::max(0.0f, frame.right - right);
  }
  // A paragraph justified by positions alone is broken at its natural
  // gap, and its lines spread as far as its full lines were: read as
  // placed, each gap kept the spread of the line it came from.
  std::vector<SpacingChange>& positioned = scratch.positioned;
  positioned.clear();
  PositionedGaps gaps;
  std::vector<std::pair<int, int>>& own_lines = scratch.ownLines;
  const bool positioned_gaps = justified && !rtl && ReadPositionedGaps(slots, slots.size(), chars, &gaps, &own_lines);
  if (positioned_gaps) {
    SetPositionedGapsNatural(chars, gaps.natural, positioned);
    js.minWordSpace = std::min(js.minWordSpace, gaps.low);
    js.maxWordSpace = std::max(js.maxWordSpace, gaps.high);
  } else if (!justified && !rtl) {
    // Set ragged by positions alone, words brought together at a line's
    // end take the paragraph's gap.
    if (const float gap = RaggedPositionedGap(chars); gap > 0) SetJoinGaps(chars, gap, positioned);
  } else if (justified && !rtl) {
    SetResizedSpreadGapsNatural(slots, laid_size, chars, positioned);
  }
  // Alignments without limits of their own are broken first-fit.
  const bool scored = justified || align == 'C' || align == 'L' || align == 'R';
  XQJHyphenation hyphenation;
  hyphenation.dictionary = xqGetHyphenationDictionary();
  hyphenation.hyphenAdvance = HyphenAdvance;
  std::vector<int> keep = KeptEnds(slots, placed, chars);
  if (keep.empty()) KeepBlankFirstLines(slots, chars, &keep);
  // An item typed line by line keeps its author's lines where they stood
  // while they fit the frame: a longer word ran its line on into the room
  // beside it, where set anew to the lines' own reach the item took a line
  // more and its box was set smaller.
  if (!own_left.empty() && framed && !rtl && align == 'L') {
    // The first line starts where it was set to (its text kept at its
    // place past blanks it opens with), the others where they stood.
    const auto start = [&](size_t j) { return j == 0 ? slots[0].left : own_left[j]; };
    const auto room = [&](size_t j) {
      float l = 0, r = 0;
      limits(slots[j].baseline, start(j), frame.right, &l, &r);
      return r - l;
    };
    const auto placed_along = [&](size_t j) { return PlacedEnd(slots[j].line) - start(j); };
    std::vector<int> authored = AuthorEnds(slots, pushed_in, chars, room, placed_along);
    if (!authored.empty() && authored.size() + 1 == slots.size()) {
      for (size_t j = 0; j < slots.size() && j < widths.size(); ++j) {
        limits(slots[j].baseline, start(j), frame.right, &slots[j].left, &slots[j].right);
        widths[j] = slots[j].right - slots[j].left;
      }
      keep = std::move(authored);
    }
  }
  // A paragraph an edit gave back what it held, at the measure it had,
  // breaks where the page broke it: the page's breaks need not be the
  // search's (a line the file ended short, a justified line's gaps).
  std::vector<float> input_lengths;
  if (std::vector<int> input = InputEnds(first, last, chars, &input_lengths);
      !input.empty() && InputLinesFit(chars, input, widths, input_lengths)) {
    keep = std::move(input);
    // Its full lines spread as the page spread them, by their word gaps:
    // read anew, gaps an edit closed up and opened again passed for
    // natural ones, and the lines spread their letters apart as well.
    if (justified) {
      js.maxWordSpace = std::max(js.maxWordSpace, kInputWordSpread);
      // Every word gap from its natural width: read as placed, the gaps the
      // page spread and those an edit put in anew spread unevenly.
      for (XQJC& c : chars) {
        if (c.chr && !c.control && c.code == 32 && !c.joined && !c.labelGap && !c.keepsWidth && c.width > 0) {
          c.advance = c.width + c.ownSpacing;
        }
      }
    }
  }
  std::vector<float>& own_floor = scratch.ownFloor;
  own_floor.clear();
  // Set again after several edits, a line keeps the file's break where its
  // gaps, within the paragraph's own range, and its letters take its growth.
  // Only at the sizes the file set them in: set smaller to fit its box,
  // the file's breaks left each line loose, and the paragraph as long.
  const bool own_wanted = justified && !rtl && XQTLKeepOwnBreaksScope::ActiveFor(last);
  bool own_range = !positioned_gaps && own_wanted && OwnGapRange(slots, chars, js.minWordSpace, &own_lines, &own_floor);
  if (positioned_gaps && own_wanted) own_floor.assign(own_lines.size(), js.minWordSpace);
  if (!own_floor.empty() && !SetAtLaidSizes(chars, own_lines, laid_size)) {
    own_floor.clear();
    own_range = false;
  }
  const std::vector<std::pair<int, int>>* own_breaks = positioned_gaps || own_range ? &own_lines : nullptr;
  const std::vector<float>* own_floors = own_floor.empty() ? nullptr : &own_floor;
  xqJColumnBreaks(chars, widths);
  // Tabs with no stop of their paragraph reach the default stops, which
  // lie where the lines' breaks put the text before them: broken again
  // while a tab's room changes, a few times at most.
  bool default_stops = false;
  float stops_origin = 1e30f;
  if (!rtl) {
    for (const XQJC& c : chars) default_stops = default_stops || c.defaultStop;
    for (const Slot& slot : slots) stops_origin = std::min(stops_origin, slot.left);
    default_stops = default_stops && std::isfinite(stops_origin) && stops_origin < 1e29f;
  }
  // A tab its paragraph has no stop for reaches the next default stop: they
  // stand from the paragraph's left edge, as far apart as the page's text
  // was read set at, else every half inch.
  const float stops_every = default_stops ? xqPageDefaultTabEvery(first->page) : kXQDefaultTabEvery;
  const size_t own_lines_count = slots.size();
  auto line_start = [&](size_t j) {
    if (j < own_lines_count) return slots[j].left;
    const size_t k = j - own_lines_count;
    return k < extra_limits.size() ? extra_limits[k].first : cont_left;
  };
  auto line_width = [&](size_t j) { return widths.empty() ? 1e9f : widths[std::min(j, widths.size() - 1)]; };
  auto break_lines = [&]() {
    std::vector<XQJLine> out = scored ? searchJLines(js, chars, widths, nullptr, &hyphenation, &keep, own_breaks, own_floors)
                                      : createJLines(chars, widths, js.breakWideWords, js.wideRoom, js.wholeWordRoom);
    for (int pass = 0; default_stops && pass < 4 && !out.empty(); ++pass) {
      if (!xqJReachDefaultStops(chars, out, stops_origin, stops_every, line_start, line_width)) break;
      out = scored ? searchJLines(js, chars, widths, nullptr, &hyphenation, &keep, own_breaks, own_floors)
                   : createJLines(chars, widths, js.breakWideWords, js.wideRoom, js.wholeWordRoom);
    }
    // The tabs reach their stops on the lines as they are set.
    if (default_stops && !out.empty()) xqJReachDefaultStops(chars, out, stops_origin, stops_every, line_start, line_width);
    return out;
  };
  std::vector<XQJLine> lines = break_lines();
  if (lines.empty()) return 0;
  // The lines of a paragraph of table rows stay the lines they were.
  std::vector<RowPlace> row_places;
  if (!justified) RowLines(slots, chars, widths, js, &lines, &row_places);
  XQPage* page = first->page;
  // On an upright page display space is page space.
  const bool upright = xqPageGetQuadrant(page) == 0;
  const size_t own = slots.size();
  // The size a line is set in, and the ratio of its pitch to the one it
  // was placed at: a line whose text changed size takes a pitch in
  // proportion. Each line is measured against the size it was laid out
  // in: a heading over its body is no change of size.
  // How far a first line set at another size moves, per unit of its
  // scale: one opening its box keeps its top; one under other lines of
  // its box stands its pitch under them, so the whole pitch scales, and
  // paragraphs set twice as large no longer ran into each other at their
  // breaks. The paragraph's pitch per point is its second line's, at the
  // size that line was laid out in.
  const float second_laid = slots.size() >= 2 && laid_size.size() >= 2 && laid_size[1] > 0 ? laid_size[1] : base_size;
  const float own_rise = slots.size() >= 2 && second_laid > 0 ? pitch / second_laid : 0.0f;
  float above_pitch = 0;
  const float rise_per_size = !XQTLKeepTopScope::Active()
                                  ? FirstLineRise(first, laid_size.empty() ? base_size : laid_size[0], own_rise, &above_pitch)
                                  : 0.8f;
  auto first_rise = [&](float laid) { return rise_per_size * laid; };
  // How far down the first line moves set at `scale` times the size it was
  // laid out in. Under lines of larger text (at `above_pitch`), one set
  // smaller keeps at least the mean of the two pitches under them: at its
  // own smaller pitch, the descenders of the line above ran into its
  // capitals. Set larger again from there, it stands its own pitch under
  // them, or that mean where still smaller.
  auto first_drop = [&](float scale, float laid) {
    const float natural = (scale - 1) * first_rise(laid);
    const XQTextLine* over = first->prev;
    if (!(above_pitch > 0) || !over || std::fabs(scale - 1) <= 0.001f) return natural;
    const float stood = over->baseline - slots[0].baseline;
    const float own_laid = first_rise(laid), own_now = own_laid * scale;
    if (scale < 1) {
      const float least = std::min(stood, (above_pitch + own_now) / 2);
      return std::max(stood + natural, least) - stood;
    }
    const float held = (above_pitch + own_laid) / 2;
    if (std::fabs(stood - held) > 0.05f || !(held > own_laid + 0.05f)) return natural;
    return std::max(own_now, (above_pitch + own_now) / 2) - stood;
  };
  auto line_scale = [&](size_t j, const XQJLine& jl, float* size_out) {
    float size = 0;
    for (int k = jl.from; k < jl.to; ++k) {
      // Only a larger size asks whether the entry prints.
      const XQJC& e = chars[size_t(k)];
      if (!e.chr) continue;
      const float s = e.size;
      if (s > size && IsPrintingEntry(e)) size = s;
    }
    // A line of rows set part by part is measured against the line it
    // stands for.
    const size_t at = j < row_places.size() ? row_places[j].slot : j;
    const float laid = at < laid_size.size() && laid_size[at] > 0 ? laid_size[at]
                       : laid_size.back() > 0                       ? laid_size.back()
                                                                    : base_size;
    if (size_out) *size_out = size > 0 ? size : laid;
    return laid > 0 && size > 0 && std::fabs(size - laid) > laid * 0.001f ? size / laid : 1.0f;
  };
  // Set smaller, the lines rise at a smaller pitch: a run set short beside
  // a sidebar ends higher, and the lines after it, set to the full
  // measure, rose under the sidebar's foot over its text. A line after the
  // run whose top now stands above where the first line after it stood
  // keeps the run's measure too: at most four breaks more, and only the
  // paragraph's own lines take it.
  for (int pass = 0; pass < 4 && !runs.empty(); ++pass) {
    bool more = false;
    bool kept_pitch = true;
    float baseline = slots[0].baseline;
    std::vector<float> tops;
    for (size_t j = 0; j < lines.size() && j < own; ++j) {
      float size = 0;
      const float scale = line_scale(j, lines[j], &size);
      if (scale != 1) kept_pitch = false;
      if (j == 0) {
        baseline = slots[0].baseline - first_drop(scale, size / scale);
      } else {
        baseline = kept_pitch ? slots[j].baseline : baseline - placed_pitch(j) * scale;
      }
      tops.push_back(baseline + 0.8f * size);
    }
    for (size_t r = 0; r < runs.size(); ++r) {
      const size_t next_run = r + 1 < runs.size() ? runs[r + 1].after : own;
      const float stood = slots[runs[r].after].baseline + 0.8f * laid_size[runs[r].after];
      for (size_t k = runs[r].after; k < tops.size() && k < next_run; ++k) {
        if (slots[k].justified < 1e29f) continue;  // kept to a measure already
        if (tops[k] <= stood + 0.5f) break;
        slots[k].right = std::min(slots[k].right, runs[r].end + 0.5f);
        slots[k].justified = runs[r].end;
        widths[k] = std::min(widths[k], slots[k].right - slots[k].left);
        more = true;
      }
    }
    if (!more) break;
    lines = break_lines();
    row_places.clear();
    if (lines.empty()) return 0;
  }
  if ((align == 'F' || align == 'f') && !rtl && !positioned_gaps) {
    for (XQJLine& jl : lines) {
      if (jl.forced) SetUnspreadLineGapsNatural(jl, chars, positioned);
    }
  }
  // Lines the paragraph now needs beyond its own come after its last.
  const float old_bottom = slots.back().baseline;
  while (slots.size() < lines.size()) {
    XQTextLine* prev = slots.back().line;
    XQTextLine* l = xqTLCreateEmpty(page);
    if (!l) return yzvErrorGet() ? yzvErrorGet() : 4;
    l->galley = prev->galley;
    l->layoutContext = prev->layoutContext;
    l->fontSize = prev->fontSize;
    l->startX = cont_left;
    // A line made here ends, as placed, at the furthest the paragraph's
    // lines did: the end of its short last line would read as a measure.
    l->endX = placed_reach > 0 ? placed_reach : prev->endX;
    l->charSpaceRatio = l->wordSpaceRatio = 1;
    l->next = prev->next;
    if (l->next) l->next->prev = l;
    prev->next = l;
    l->prev = prev;
    const size_t k = slots.size() - own;
    Slot slot{l, cont_left, prev->baseline - extra_pitch, last_right, last_justified};
    if (k < extra_limits.size()) {
      slot.left = extra_limits[k].first;
      slot.right = extra_limits[k].second;
    }
    slots.push_back(slot);
  }
  // Whether the paragraph's last line was set with no spacing, read before
  // its characters are set anew.
  bool last_unspaced = false;
  if (justified && !rtl) {
    const XQTextLine* input_last = slots[own - 1].line;
    const size_t n = size_t(std::max(0, input_last->count));
    last_unspaced =
        SpacedWithoutSpacing(input_last, n <= code_at && code_at <= codes.size() ? codes.data() + code_at - n : nullptr);
  }
  bool kept = true;  // baselines stay while no line grew taller
  float baseline = slots[0].baseline;
  // A line alone in a table's cell, or a list's item hanging its label,
  // that now wraps was set to its measure alone: its lines end there as
  // placed, with the half point the breaker spares. Read from the old
  // line's end, the next reflow (a fit's) set them to the old text's
  // width, a narrow column.
  const XQGalley* cell_of = own == 1 && lines.size() >= 2 ? xqTLGalleyOfLine(first) : nullptr;
  const bool alone_wraps_in_cell =
      cell_of && (cell_of->cellRight > cell_of->cellLeft ||
                  (hangs && !set_in_cell && axis <= 0 && (!rtl || rtl->level == 0) &&
                   (para_align == 'L' || xqAlignIsJustified(para_align))));
  SpaceWidths space_widths;
  std::vector<uint8_t>& stays = scratch.stays;
  stays.assign(slots.size(), 0);
  // Where each line of the paragraph went: its baseline, its span along
  // it and its size. Lines of a paragraph the page set side by side on one
  // baseline (a running header's parts, a row's two halves) stand a
  // pitch of nothing apart; re-set, a line that would now run over another
  // on its baseline goes under it instead.
  struct PlacedSpan {
    float baseline, left, right, size;
  };
  std::vector<PlacedSpan> placed_spans;
  for (size_t j = 0; j < lines.size(); ++j) {
    const XQJLine& jl = lines[j];
    Slot& slot = slots[j];
    // A line of a paragraph of rows set part by part takes the measure of
    // the line it stands for, which may be another than the one it goes in.
    Slot mapped = slot;
    const bool row_mapped = j < row_places.size() && row_places[j].slot < slots.size();
    if (row_mapped) {
      mapped = slots[row_places[j].slot];
      mapped.line = slot.line;
    }
    const Slot& geo = mapped;
    // Lines whose text changed size take a pitch in proportion, so that
    // growing and shrinking again gives the lines back their places.
    const size_t laid_at = row_mapped ? row_places[j].slot : j;
    const float laid = laid_at < laid_size.size() && laid_size[laid_at] > 0 ? laid_size[laid_at]
                       : laid_size.back() > 0                                 ? laid_size.back()
                                                                              : base_size;
    const float scale = line_scale(j, jl, nullptr);
    if (scale != 1) kept = false;
    float across = 0;  // the first line's move across itself along display x
    if (j == 0) {
      // A grown first line keeps its top: its baseline moves down by the
      // growth. A line turned a quarter on the page runs along display y,
      // where that move took its start along the line: it moves across
      // instead, against its glyphs' y axis.
      const float drop = first_drop(scale, laid);
      XQShownAxes axes;
      if (drop != 0 && xqTLShownGlyphAxes(slot.line, &axes) && std::fabs(axes.by) < 1e-3f * std::fabs(axes.ay)) {
        across = axes.ay > 0 ? -drop : drop;
        baseline = slot.baseline;
      } else {
        baseline = slot.baseline - drop;
      }
    } else {
      baseline = kept && row_mapped ? row_places[j].baseline
                 : kept && j < own    ? slot.baseline
                                      : baseline - (j < own ? placed_pitch(j) : extra_pitch) * scale;
    }
    if (j > 0 && !rtl && across == 0 && !row_mapped) {
      float size = 0;
      line_scale(j, jl, &size);
      const float natural = std::max(0.0f, jl.natural);
      const float room = geo.right - geo.left;
      const float in = align == 'C' ? std::max(0.0f, (room - natural) / 2)
                       : align == 'R' ? std::max(0.0f, std::min(geo.right, flush_end) - geo.left - natural)
                                      : 0.0f;
      const float from = geo.left + in, to = from + natural;
      const float down = extra_pitch >= 0.8f * size ? extra_pitch : 1.2f * size;
      // Bounded by the lines placed: each move goes under one of them.
      for (size_t moves = 0; moves <= placed_spans.size() && size > 0 && down > 0; ++moves) {
        const PlacedSpan* over = nullptr;
        for (const PlacedSpan& p : placed_spans) {
          const float tall = 0.5f * std::max(size, p.size);
          if (std::fabs(p.baseline - baseline) < tall && from < p.right - 0.1f && to > p.left + 0.1f) {
            if (!over || p.baseline < over->baseline) over = &p;
          }
        }
        if (!over) break;
        baseline = over->baseline - down;
        kept = false;
      }
    }
    XQTextLine* l = slot.line;
    // The text's own hyphen the line ends with again.
    XQTextVisual* typed_hyphen = jl.hyphenated && jl.typedHyphen && jl.to > jl.from ? chars[size_t(jl.to - 1)].hyphen : nullptr;
    // A line that keeps its characters, its place and its measure stays as
    // it stands: fitting it again would move its words by the rounding of
    // the file's own kerning and spacing. Nothing of it is fitted.
    if (j < own && !l->edited && (!jl.hyphenated || typed_hyphen) && !placed[j].empty() &&
        std::fabs(baseline - slot.baseline) < 1e-4f && across == 0 && (l->endX > 0 ? l->endX : l->bbox.right) <= slot.right + 0.01f &&
        SameChars(placed[j], chars, jl, typed_hyphen)) {
      l->reflowLast = 0;
      stays[j] = 1;
      const XQRect kept_box = xqRectNormalised(l->bbox);
      placed_spans.push_back({baseline, kept_box.left, kept_box.right, l->fontSize > 0 ? l->fontSize : laid});
      continue;
    }
    // Justified lines are fitted to the measure, spaces first, then the
    // glyph gaps within their bounds; the last line and lines ended by a
    // break keep their natural width (all of them in mode 'A'), unless it
    // is wider than the measure: the breaker gave it its words counting on
    // the spaces it may close up, and set at its width it would run out of
    // its column.
    float extra = 0, glyph_extra = 0;
    XQJFit fit{0, 0, 1, 1, true};
    // A hyphenated line keeps room for its hyphen after the last glyph.
    float width = std::min({geo.right, justify_right, geo.justified}) - geo.left;
    const float hyphen = jl.hyphenated && jl.to > jl.from ? std::max(0.0f, HyphenAdvance(chars[size_t(jl.to - 1)], nullptr)) : 0.0f;
    width -= hyphen;
    // In a paragraph justified by word spacing alone, its last line set
    // with none (as office suites write it), a line's word spaces share
    // one word spacing, the room they hold kept, before it is fitted: each
    // held the spacing of the line it came from. Its last line, set at its
    // natural width, takes none: words brought down from a justified line
    // stood as far apart there as on the line they left.
    // A line the spaces so set no longer fit (each closes up in proportion
    // to its own width, a wide one further) keeps them as they were.
    const bool fit_wanted = justified && (!jl.forced || align == 'A' || jl.natural > width + 0.01f);
    std::vector<SpacingChange>& respaced = scratch.respaced;
    respaced.clear();
    if (last_unspaced) EvenWordSpacing(chars, jl.from, jl.to, 0, fit_wanted || j + 1 < lines.size(), respaced);
    for (int attempt = 0; fit_wanted && attempt < 2; ++attempt) {
      fit = fitJLine(js, chars, jl.from, jl.to, width);
      if (!fit.fits && jl.minWordSpace > 0 && jl.minWordSpace < js.minWordSpace) {
        // The file's own line kept by its paragraph's range of gaps closes
        // them that far.
        XQJState floor_js = js;
        floor_js.minWordSpace = jl.minWordSpace;
        if (const XQJFit closer = fitJLine(floor_js, chars, jl.from, jl.to, width); closer.fits) fit = closer;
      }
      if (!fit.fits && fit.wordSpaceRatio < 1 && jl.natural > width + 0.01f) {
        // The breaker gave the line its words closing it up within the half
        // point it breaks with to spare: closed up to the measure alone it
        // may not fit, and set at its natural width it ran on past the
        // measure into the next column.
        const XQJFit spare = fitJLine(js, chars, jl.from, jl.to, geo.right - geo.left - hyphen);
        if (spare.fits) fit = spare;
      }
      if (fit.fits || fit.wordSpaceRatio >= 1) {
        extra = fit.spaceExtra;
        glyph_extra = fit.glyphExtra;
        if (glyph_extra > 0 && extra == 0) glyph_extra = OneWordSpread(js, chars, jl.from, jl.to, glyph_extra);
        break;
      }
      fit = XQJFit{0, 0, 1, 1, true};
      if (respaced.empty()) break;
      RestoreSpacing(chars, respaced);
      respaced.clear();
    }
    CommitSpacing(chars, jl.from, jl.to, respaced);
    float shift = 0;
    if (align == 'C') shift = (geo.right - geo.left - jl.natural) / 2;
    if (align == 'R') shift = std::min(geo.right, flush_end) - geo.left - jl.natural;
    shift = std::max(0.0f, shift);
    // A turned heading's word kept whole (TurnedWordsWholeScope) on a line
    // set in from the frame's start (a second line's indent, taken by the
    // lines after it) starts as far back as the frame allows, about the
    // frame's middle where the lines are centred: set from the indent, it
    // ran past the frame's end over what stood beyond. A justified line is
    // fitted to its measure instead.
    if (t_turned_words_whole && framed && (align == 'L' || align == 'C') &&
        jl.natural > geo.right - geo.left + 0.01f) {
      const float back = std::max(0.0f, geo.left - frame.left);
      const float from_frame = geo.right - frame.left - jl.natural;
      shift -= align == 'C' && from_frame > 0 ? back - from_frame / 2
                                              : std::min(jl.natural - (geo.right - geo.left), back);
    }
    // A line shown sideways reads its glyphs' places across it as x and
    // their widths there as none: each glyph keeps its place across the
    // line off the line's start as read (a note's number raised by its
    // rise or its matrix, a script). Taken from the gaps read between
    // them as along a line, a raised first glyph went to the line's start
    // and took the line across with it by its height.
    XQShownAxes shown;
    const bool sideways = j < own && l->count > 0 && xqTLShownGlyphAxes(l, &shown) &&
                          std::fabs(shown.by) < 1e-3f * std::fabs(shown.ay);
    const float read_start = l->startX;
    l->count = 0;
    const float line_x = geo.left + shift + across;
    float x = line_x;
    int first_glyph = -1, last_glyph = -1;
    for (int k = jl.from; k < jl.to; ++k) {
      if (xqJIsSpace(chars[size_t(k)]) || xqJIsBreak(chars[size_t(k)])) continue;
      if (first_glyph < 0) first_glyph = k;
      last_glyph = k;
    }
    // A replace notes the room too where the fit spread or closed the
    // line's letters: read back as the letters' own widths, each edit spread
    // a loose line's letters further, or closed a tight one's up further.
    const bool noting = XQTLTypingScope::Active() || glyph_extra != 0;
    // The character placed before, when the fit spread the room after it.
    XQTextVisual* spread_from = nullptr;
    float spread_by = 0, spread_at = 0;
    // Room made once for each entry's character and a hyphen after them:
    // each goes in after the last, as xqTLInsertCharAt at the end puts it.
    if (const int status = xqTLReserveChars(l, jl.to - jl.from + 1)) return status;
    for (int k = jl.from; k < jl.to; ++k) {
      // The entry read in place; its character is made here for a gap.
      const XQJC& c = chars[size_t(k)];
      XQTextVisual* chr = c.chr;
      if (c.defaultStop && chr) chr->flags |= kXQTextDefaultStop;
      bool made = false;
      XQTextVisual* spread_before = spread_from;
      spread_from = nullptr;
      if (!chr) {
        // Words that met on one line get a space between them.
        if (k > last_glyph || l->count == 0) continue;
        chr = xqTLNewControlChar(page, l->chars[l->count - 1], kXQCharSyntheticSpace);
        if (!chr) return yzvErrorGet() ? yzvErrorGet() : 4;
        made = true;
        // It stands for the gap the words met with, should a break part them.
        const float space = space_widths.Of(l->chars[l->count - 1]);
        if (chars[size_t(k + 1)].chr && space > 0 && c.advance > 0) {
          chr->gapNext = chars[size_t(k + 1)].chr;
          chr->gapSpaces = c.advance / space;
        }
      }
      l->chars[l->count++] = chr;
      l->changed = 1;
      chr->spreadNext = nullptr;
      if (spread_before) {
        spread_before->spreadNext = chr;
        spread_before->spreadExtra = spread_by;
        spread_before->spreadPlaced = spread_at;
      }
      // A character whose spacing was never held and waits for none (as its
      // entry read it) has none to place; one made here took its model's.
      if (made || chr->spacingHeld || c.pending) xqTLSpacingPlaced(chr);
      // A space glyph notes the widest advance a copy read for it between
      // two characters of a line, without the text's own spacing, in spaces
      // of its font, and marks the note as its own (a copy made from it, as
      // typing makes one, holds none): the next copy reads it no wider,
      // whatever the fit spread it to here, also where the fit spread the
      // line's letters apart (that room is noted as the line's). A line set
      // right to left (read in another order than it is shown) keeps none:
      // its spaces read as placed, as before.
      if (!made && !c.control && c.code == 32 && !c.joined) {
        const float space = space_widths.Of(chr);
        const float natural = c.advance - c.ownSpacing;
        if (rtl && c.labelGap && space > 0 && natural > 0) {
          // But for a bullet's space holding the item's tab: read as
          // placed, right to left, the gap closed to a word space.
          chr->gapNext = chr;
          chr->gapSpaces = natural / space;
        } else if (rtl) {
          if (chr->gapNext == chr) {
            chr->gapNext = nullptr;
            chr->gapSpaces = 0;
          }
        } else if (c.measured && (!chr->gapNext || chr->gapNext == chr) && space > 0 && natural > 0) {
          const float noted = chr->gapNext == chr ? chr->gapSpaces : 0.0f;
          chr->gapSpaces = std::max(noted, natural / space);
          chr->gapNext = chr;
        }
      }
      const XQPoint at = xqTLCharStart(chr);
      const float set_x = sideways ? line_x + (xqPageToDisplay(page, at).x - read_start) : x;
      const XQPoint target =
          upright ? XQPoint{set_x, baseline + c.rise} : xqPageFromDisplay(page, {set_x, baseline + c.rise});
      if (std::fabs(target.x - at.x) > 1e-4f || std::fabs(target.y - at.y) > 1e-4f) {
        xqTLMoveChar(chr, {target.x - at.x, target.y - at.y});
        if (!l->galley && !xqTLIsControlChar(chr)) xqPageMarkModified(page, &chr->header);
      }
      x += c.advance;
      // No letter spacing opens inside a ligature's box. Spaces before the
      // line's first glyph are no gap between its words: the fit spread the
      // line's room over those between, and stretched too they pushed its
      // end past the measure.
      if (k < last_glyph) {
        // A thin space the page put keeps its width where the line closes up.
        const float spread = xqJIsSpace(c) ? (k > first_glyph && !c.labelGap && !(extra < 0 && c.keepsWidth) ? extra
                                                                                                          : 0.0f)
                                           : (xqJIsBreak(c) || chars[size_t(k + 1)].joined || c.partedAfter
                                                  ? 0
                                                  : glyph_extra);
        x += spread;
        // The room is the line's: noted for the next copy (see spreadNext).
        if (spread != 0 && !rtl && noting) {
          spread_from = chr;
          spread_by = spread;
          spread_at = c.advance + spread;
        }
      }
    }
    // A break that fell where words met without a space (one left out at
    // this line's end or the next line's start) still parts them when they
    // meet again; any other break is inside the text, and a space made
    // there once its space is deleted would split a word.
    bool words_met = false;
    for (int k = std::max(jl.from, last_glyph + 1); k < jl.to && !words_met; ++k) words_met = !chars[size_t(k)].chr;
    if (j + 1 < lines.size() && lines[j + 1].from < lines[j + 1].to && !chars[size_t(lines[j + 1].from)].chr) {
      words_met = true;
    }
    l->endsInText = j + 1 < lines.size() && l->count > 0 && !words_met && !xqTLEndsBreak(l) && !xqTLEndsPara(l);
    if (l->endsInText && jl.split) l->endsInText = kXQEndsInWord;
    if (jl.hyphenated && l->count > 0) {
      // The word goes on after a hyphen of its own font, or after the one
      // the text set there itself.
      XQTextVisual* before = l->chars[l->count - 1];
      XQTextVisual* hyphen = typed_hyphen ? typed_hyphen : xqTLNewJustifyHyphen(l, before);
      if (!hyphen) return yzvErrorGet() ? yzvErrorGet() : 4;
      l->chars[l->count++] = hyphen;
      l->changed = 1;
      const XQPoint target = xqPageFromDisplay(page, {x, baseline});
      const XQPoint at = xqTLCharStart(hyphen);
      xqTLMoveChar(hyphen, {target.x - at.x, target.y - at.y});
      if (!l->galley) xqPageMarkModified(page, &hyphen->header);
    }
    l->charSpaceRatio = float(fit.charSpaceRatio);
    l->wordSpaceRatio = float(fit.wordSpaceRatio);
    l->overflowFlag = xqJLineOverflows(fit) ? 1 : 0;
    l->baseline = baseline;
    l->startX = geo.left + across;
    // A line set to a narrower measure of its paragraph ends there as
    // placed: the next reflow reads the same measure from it.
    if (alone_wraps_in_cell) l->endX = geo.right - 0.5f;
    if (geo.justified < 1e29f) l->endX = geo.justified;
    if (set_in_cell) l->endX = geo.right;
    // A right-to-left item's first line ends, as the page read it, at its
    // text, its bullet past that: the next reflow reads the same measure.
    if (j == 0 && label_hang > 0 && !set_in_cell && label_right > geo.left + label_hang) {
      l->endX = label_right - label_hang;
    }
    l->origin = xqPageFromDisplay(page, {l->startX, baseline});
    xqTLComputeBBox(l);
    l->fontSize = xqTLGetFontSize(l);
    if (l->count > 0) {
      const XQRect set_box = xqRectNormalised(l->bbox);
      placed_spans.push_back({baseline, set_box.left, set_box.right, l->fontSize > 0 ? l->fontSize : laid});
    }
    l->changed = l->moved = 1;
    l->edited = 0;
    l->reflowLast = 0;
    if (rtl) rtl->placed.push_back({l, x + (jl.hyphenated ? hyphen : 0.0f), geo.left + std::min(geo.right, justify_right)});
  }
  // The lines that stayed read as they did when copied.
  RestoreSpacing(chars, positioned);
  {
    size_t j = 0;
    for (const XQJLineToKeep& k : to_keep) {
      while (j < own && slots[j].line != k.line) ++j;
      if (j >= own) break;
      if (stays[j] && size_t(std::max(0, k.line->count)) == k.codeTo - k.codeFrom) {
        xqJKeepLine(k, chars, codes, &old_hyphens);
      }
    }
  }
  // Lines the paragraph no longer needs leave the chain.
  for (size_t j = lines.size(); j < slots.size(); ++j) {
    XQTextLine* l = slots[j].line;
    if (IsGalleyFirst(l)) {
      l->count = 0;
      l->changed = 1;
      continue;
    }
    Unlink(l);
  }
  XQTextLine* new_last = slots[lines.size() - 1].line;
  *last_out = new_last;
  for (XQTextVisual* c : old_hyphens) {
    bool kept = false;
    for (size_t j = 0; j < lines.size() && !kept; ++j) kept = InLine(slots[j].line, c);
    if (kept) continue;
    const int status = xqPageDeleteObject(page, &c->header);
    if (status) return status;
  }
  // What follows in the galley moves by the height gained or lost, and the
  // labels set beside its paragraphs' first lines move with them.
  float delta = baseline - old_bottom;
  if (XQTextLine* below = new_last->next; below && below->galley == new_last->galley) {
    const size_t j = lines.size() - 1;
    float size = 0;
    const float scale = line_scale(j, lines[j], &size);
    const float laid_pitch = j < own && own >= 2 ? placed_pitch(j) : extra_pitch;
    delta += NextLineClearing(below, size / scale, scale, laid_pitch, old_bottom - below->baseline);
  }
  // A deletion that made the paragraph give up lines beside which the box
  // set other text (a row of columns: "ALEXANDRE MIRZAYANCE." and its ":")
  // leaves what follows where it stands: closing the gap put that text
  // over the joined line.
  if (delta > 0.01f && t_keep_rows) {
    int looked = 0;
    for (XQTextLine* l = new_last->next; l && l->galley == new_last->galley && looked < kMaxLines;
         l = l->next, ++looked) {
      if (l->count > 0 && RowMateOf(l, slots, own)) {
        delta = 0;
        break;
      }
    }
  }
  if (std::fabs(delta) > 0.01f) {
    // The page's labels are read only when lines follow in the galley to
    // take them: a box's last paragraph (a table cell's only one) moves
    // none, and a walk of the whole page for each cell of a page of many
    // made an import or a replace there grow with their square.
    std::vector<XQTextLine*> labels;
    std::vector<XQVisual*> objects, moving;
    if (new_last->next && new_last->next->galley == new_last->galley) {
      labels = LabelLines(page, xqTLGalleyOfLine(new_last));
      int walked = 0;
      CollectLabelObjects(page, xqPageFirstVisual(page), objects, 0, walked);
    }
    // The boxes the following lines run around go with them (a side note
    // beside the next paragraph), unless a label beside a first line.
    std::vector<XQSideBox> sides;
    if (new_last->next && new_last->next->galley == new_last->galley) {
      sides = xqTLSideBoxesBeside(new_last->next);
      std::erase_if(sides, [&](const XQSideBox& s) {
        return std::any_of(labels.begin(), labels.end(),
                           [&](const XQTextLine* label) { return label && label->galley == &s.box->group.header; });
      });
    }
    const bool joining = HoldsJoiningLetter(new_last->next);
    // The lines' boxes may wait for the walk (see WaitingBoxes), but for
    // what reads them below: the marks told by the lines they stand on, and
    // a line held past the box's foot, which is told by its box.
    WaitingBoxes* waiting = t_waiting_boxes && t_waiting_boxes->para == first && !rtl ? t_waiting_boxes : nullptr;
    if (waiting && joining) {
      MakeWaitingBoxes(waiting);
      waiting = nullptr;
    }
    // The stretching marks a producer drew apart from the lines of Arabic
    // words move with the lines they stand on: left behind, they stood on
    // the line that came there, and a later edit of their own paragraph no
    // longer found them on it.
    if (joining) moving = xqTLLooseStretchMarks(new_last->next, nullptr);
    // A line kept past its box's foot is not shown: a label beside where
    // it stands is another box's (a footnote's number beside a body line
    // held below the column), and moving it with that line carried it away
    // from its own text.
    XQGalley* own_box = labels.empty() ? nullptr : xqTLGalleyOfLine(new_last);
    const XQTBAxes axes = own_box ? xqTBBoxAxes(own_box) : XQTBAxes();
    const float foot = own_box ? xqTBBoxFoot(own_box, axes) : 0;
    int moved = 0;
    std::vector<XQTextLine*> following;
    PanelFills panels;
    // The next paragraph's lines are boxed again as soon as the walk comes
    // to them: theirs wait for nothing.
    bool past_next = false;
    for (XQTextLine* l = new_last->next; l && l->galley == new_last->galley && moved < kMaxLines; l = l->next, ++moved) {
      const bool may_wait = past_next;
      past_next = past_next || xqTLEndsPara(l);
      // A line that prints nothing labels nothing of its own: a bullet
      // beside a blank line is another box's, carried along with the blank
      // line it was left over another item (several stacked on one). A
      // blank beside text on its row (the gap after an item's bullet, read
      // as a paragraph of its own) stands for that text.
      if ((!labels.empty() || !objects.empty()) && xqTLParaFirstLine(l) == l && LabelsBeside(l)) {
        // Asked once a label stands beside the line, of its box made again.
        int held = -1;
        for (XQTextLine*& label : labels) {
          if (!label || !IsLabelOf(label, l)) continue;
          if (held < 0) {
            if (waiting) MakeWaitingBox(*waiting, l);
            held = own_box && xqTBLineOversetIn(l, axes, foot) ? 1 : 0;
          }
          if (held) continue;
          following.push_back(label);
          label = nullptr;  // moved once
        }
        for (XQVisual*& v : objects) {
          if (!v || !IsLabelObjectOf(page, v, l)) continue;
          int status = 0;
          if (LabelMovesLeavingHoleFill(page, panels, v, status)) moving.push_back(v);
          if (status) return status;
          v = nullptr;
        }
      }
      if (waiting && may_wait && BoxMayWait(l)) {
        const int status = xqTLShiftLineBoxLater(l, 0, delta);
        if (status && status != 26) {
          xqTLComputeBBox(l);
          return status;
        }
        if (!status) {
          try {
            waiting->lines.insert(l);
          } catch (const std::bad_alloc&) {
            xqTLComputeBBox(l);
          }
        }
        continue;
      }
      const int status = xqTLShiftLine(l, 0, delta);
      // Boxed again by the move, the line waits no longer.
      if (!status && waiting && !waiting->lines.empty()) waiting->lines.erase(l);
      if (status && status != 26) return status;
    }
    // A column of numbered rows (a transcript's line numbers) numbers the
    // page's rows, not the lines set on them: it stays whatever moves
    // beside it. Moved with the lines, a number left its row and stood
    // between two, over or under the next one's.
    std::vector<const XQVisual*> held, read;
    for (const XQTextLine* label : following) {
      if (std::find(read.begin(), read.end(), label->galley) != read.end()) continue;
      read.push_back(label->galley);
      float row = 0;
      if (xqTLGalleyNumberedRowPitch(xqTLGalleyOf(const_cast<XQVisual*>(label->galley)), &row) > 0) {
        held.push_back(label->galley);
      }
    }
    for (XQTextLine* label : following) {
      if (std::find(held.begin(), held.end(), label->galley) != held.end() ||
          LabelMoveMeetsItsBox(label, delta, following)) {
        continue;
      }
      const int status = xqTLShiftLine(label, 0, delta);
      if (status && status != 26) return status;
      if (!status) XQTLTrialMovesScope::NoteLine(label, delta);
      if (!status) xqTLListNoteMarkLineMoved(label);
    }
    if (!moving.empty()) MakeWaitingBoxes(waiting);
    if (const int status = xqPageMoveObjectsDown(page, moving.data(), moving.size(), delta)) return status;
    XQTLTrialMovesScope::NoteObjects(page, moving, delta);
    if (const int status = xqTLMoveSideBoxes(page, xqTLGalleyOfLine(new_last), sides, delta)) return status;
  }
  return 0;
}

int ReflowPara(XQTextLine* first, XQTextLine* last, XQTextLine** last_out, char align_as = 0) {
  std::vector<uint32_t> codes;
  std::vector<XQJLineFingerprint> prints;
  int direction = ParaDirection(first, last, &codes, &prints);
  // An edit that knows which way the paragraph reads says so.
  if (const int handed = direction < 0 ? -1 : XQTLParaDirectionScope::Of(last); handed >= 0) direction = handed;
  if (direction < 0) {
    return ReflowParaInOrder(first, last, last_out, align_as, nullptr, codes.empty() ? nullptr : &codes,
                             codes.empty() ? nullptr : &prints);
  }
  // Set right to left, a paragraph reads the stretching marks of its box's
  // lines: their boxes are made first.
  MakeWaitingBoxes(t_waiting_boxes);
  RightToLeftSet rtl;
  rtl.level = UInt8(direction);
  int walked = 0;
  // The marks a producer stretched Arabic words with have no place in
  // the new layout.
  if (const int dropped = xqTLDropLooseStretchMarks(first, last); dropped < 0) return -dropped;
  xqTLLearnParaJoinForms(first, last);
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    if (const int dropped = xqTLDropStretchMarks(l); dropped < 0) return -dropped;
    if (const int joined = xqTLJoinLamAlef(l); joined < 0) return -joined;
    if (l == last) break;
  }
  walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    std::vector<int> order = RightToLeftOrder(l, rtl.level, true);
    if (order.size() != size_t(l->count)) {
      // Without the order of one line the paragraph is set as shown.
      return ReflowParaInOrder(first, last, last_out, align_as, nullptr);
    }
    rtl.kept.push_back({l, std::move(order)});
    if (l == last) break;
  }
  // The lines go in reading order.
  std::vector<ReadPlan> plans(rtl.kept.size());
  for (size_t k = 0; k < rtl.kept.size(); ++k) {
    if (rtl.level == 0) plans[k] = PlanReadInOrder(rtl.kept[k].line, rtl.kept[k].order, rtl.level);
    PermuteLine(rtl.kept[k].line, rtl.kept[k].order);
  }
  // In reading order, before the breaker measures them, Arabic letters
  // take the joined forms their new neighbours call for.
  {
    std::vector<XQTextVisual*> read;
    for (const RightToLeftSet::Kept& k : rtl.kept) read.insert(read.end(), k.line->chars, k.line->chars + k.line->count);
    xqTLJoinArabicRun(first->page, read.data(), read.size());
  }
  // Then in a left-to-right paragraph each character stands where it is
  // read, at its width as joined. A right-to-left one is read from its
  // places as shown (its kept end, its lines' starts).
  std::vector<ShownPlaces> shown(rtl.kept.size());
  for (size_t k = 0; k < rtl.kept.size() && rtl.level == 0; ++k) {
    ReadInOrder(rtl.kept[k].line, rtl.kept[k].order, plans[k], &shown[k]);
  }
  const int status = ReflowParaInOrder(first, last, last_out, align_as, &rtl);
  if (status) return status;  // the edit puts the chain back
  std::unordered_set<const XQTextLine*> placed;
  for (const RightToLeftSet::Placed& p : rtl.placed) {
    placed.insert(p.line);
    ShowRightToLeft(p.line, p.end, p.mirror, rtl.level);
  }
  // Lines that stayed as they stood take back the order and the places
  // they are shown in.
  for (size_t k = 0; k < rtl.kept.size(); ++k) {
    const RightToLeftSet::Kept& kept = rtl.kept[k];
    if (placed.count(kept.line) || size_t(kept.line->count) != kept.order.size()) continue;
    shown[k].Restore();
    UnpermuteLine(kept.line, kept.order);
  }
  return 0;
}

}  // namespace

int64_t xqTLReflowWork() { return g_reflow_work.load(std::memory_order_relaxed); }

void xqTLCollectLabelObjects(XQPage* page, std::vector<XQVisual*>* out) {
  if (!page || !out) return;
  int walked = 0;
  CollectLabelObjects(page, xqPageFirstVisual(page), *out, 0, walked);
}

bool xqTLIsLabelObjectOf(XQPage* page, XQVisual* object, const XQTextLine* line) {
  return page && object && line && line->count > 0 && LabelsBeside(const_cast<XQTextLine*>(line)) &&
         IsLabelObjectOf(page, object, line);
}

int xqTLMoveLabelObjects(XQPage* page, const std::vector<XQVisual*>& objects, float dy) {
  if (!page || objects.empty() || !std::isfinite(dy) || dy == 0) return 0;
  PanelFills panels;
  std::vector<XQVisual*> moving;
  for (XQVisual* v : objects) {
    int status = 0;
    if (LabelMovesLeavingHoleFill(page, panels, v, status)) moving.push_back(v);
    if (status) return status;
  }
  return xqPageMoveObjectsDown(page, moving.data(), moving.size(), dy);
}

void xqTLMarkForReflow(XQTextLine* line) {
  if (line) line->reflowLast = 1;
}

namespace {
thread_local XQTLWideWordsScope* t_wide_words = nullptr;
}  // namespace

XQTLWideWordsScope::XQTLWideWordsScope(XQGalley* galley, float right, bool keepWhole)
    : m_galley(galley), m_right(right), m_keep_whole(keepWhole), m_outer(t_wide_words) {
  t_wide_words = this;
}

XQTLWideWordsScope::~XQTLWideWordsScope() { t_wide_words = m_outer; }

namespace {
thread_local XQTLTrialMovesScope* t_trial_moves = nullptr;
}  // namespace

XQTLTrialMovesScope::XQTLTrialMovesScope() : m_outer(t_trial_moves) { t_trial_moves = this; }

XQTLTrialMovesScope::~XQTLTrialMovesScope() {
  t_trial_moves = m_outer;
  if (!m_outer) return;
  try {
    for (Move& m : m_moves) m_outer->m_moves.push_back(std::move(m));
  } catch (const std::bad_alloc&) {
    m_outer->m_failed = true;
  }
  m_outer->m_failed = m_outer->m_failed || m_failed;
}

void XQTLTrialMovesScope::Note(Move move) {
  XQTLTrialMovesScope* scope = t_trial_moves;
  if (!scope) return;
  try {
    scope->m_moves.push_back(std::move(move));
  } catch (const std::bad_alloc&) {
    scope->m_failed = true;
  }
}

void XQTLTrialMovesScope::NoteLine(XQTextLine* line, float down) {
  if (!t_trial_moves || !line) return;
  Move m;
  m.line = line;
  m.down = down;
  Note(std::move(m));
}

void XQTLTrialMovesScope::NoteObjects(XQPage* page, const std::vector<XQVisual*>& objects, float down) {
  if (!t_trial_moves || !page || objects.empty()) return;
  Move m;
  m.page = page;
  try {
    m.objects = objects;
  } catch (const std::bad_alloc&) {
    t_trial_moves->m_failed = true;
    return;
  }
  m.down = down;
  Note(std::move(m));
}

int XQTLTrialMovesScope::PutBack() {
  int status = 0;
  while (!m_moves.empty()) {
    Move& m = m_moves.back();
    int s = 0;
    if (m.line) {
      s = xqTLShiftLine(m.line, 0, -m.down);
      if (s == 26) s = 0;  // a column, never moved
    } else {
      s = xqPageMoveObjectsDown(m.page, m.objects.data(), m.objects.size(), -m.down);
    }
    if (s && !status) status = s;
    m_moves.pop_back();
  }
  if (m_failed && !status) {
    m_failed = false;
    YZV_REPORT(4, "Out of memory (%s)", "XQTLTrialMovesScope");
    return 4;
  }
  return status;
}

namespace {
// 0 none stands, 1 starts kept always, 2 only where the text still fits.
thread_local int t_keep_starts = 0;
}  // namespace

XQTLKeepStartsScope::XQTLKeepStartsScope(bool onlyWhereItFits) : m_outer(t_keep_starts) {
  t_keep_starts = onlyWhereItFits ? 2 : 1;
}
XQTLKeepStartsScope::~XQTLKeepStartsScope() { t_keep_starts = m_outer; }
bool XQTLKeepStartsScope::Active() { return t_keep_starts != 0; }
bool XQTLKeepStartsScope::OnlyWhereItFits() { return t_keep_starts == 2; }

namespace {
thread_local bool t_keep_own_breaks = false;
thread_local const std::vector<const XQTextVisual*>* t_keep_own_ends = nullptr;
}  // namespace

XQTLKeepOwnBreaksScope::XQTLKeepOwnBreaksScope() : m_outer(t_keep_own_breaks), m_outerEnds(t_keep_own_ends) {
  t_keep_own_breaks = true;
}
XQTLKeepOwnBreaksScope::XQTLKeepOwnBreaksScope(const std::vector<const XQTextVisual*>* paragraphEnds)
    : m_outer(t_keep_own_breaks), m_outerEnds(t_keep_own_ends) {
  if (paragraphEnds && !paragraphEnds->empty()) t_keep_own_ends = paragraphEnds;
}
XQTLKeepOwnBreaksScope::~XQTLKeepOwnBreaksScope() {
  t_keep_own_breaks = m_outer;
  t_keep_own_ends = m_outerEnds;
}
bool XQTLKeepOwnBreaksScope::Active() { return t_keep_own_breaks; }
bool XQTLKeepOwnBreaksScope::ActiveFor(XQTextLine* last) {
  if (t_keep_own_breaks) return true;
  if (!t_keep_own_ends || !last) return false;
  const XQTextVisual* end = xqTLParaEndMark(last);
  return end && std::find(t_keep_own_ends->begin(), t_keep_own_ends->end(), end) != t_keep_own_ends->end();
}

namespace {
thread_local bool t_keep_top = false;
}  // namespace

XQTLKeepTopScope::XQTLKeepTopScope() : m_outer(t_keep_top) { t_keep_top = true; }
XQTLKeepTopScope::~XQTLKeepTopScope() { t_keep_top = m_outer; }
bool XQTLKeepTopScope::Active() { return t_keep_top; }

namespace {
thread_local bool t_rewrite_turned = false;
}  // namespace

XQTLRewriteTurnedScope::XQTLRewriteTurnedScope() : m_outer(t_rewrite_turned) { t_rewrite_turned = true; }
XQTLRewriteTurnedScope::~XQTLRewriteTurnedScope() { t_rewrite_turned = m_outer; }
bool XQTLRewriteTurnedScope::Active() { return t_rewrite_turned; }

XQTLTurnedWordsWholeScope::XQTLTurnedWordsWholeScope(bool whole) : m_outer(t_turned_words_whole) {
  t_turned_words_whole = m_outer || whole;
}
XQTLTurnedWordsWholeScope::~XQTLTurnedWordsWholeScope() { t_turned_words_whole = m_outer; }

XQTLKeepRowsScope::XQTLKeepRowsScope() : m_outer(t_keep_rows) { t_keep_rows = true; }
XQTLKeepRowsScope::~XQTLKeepRowsScope() { t_keep_rows = m_outer; }

namespace {
thread_local bool t_hold_tabs = false;
}  // namespace

XQTLHoldTabsScope::XQTLHoldTabsScope() : m_outer(t_hold_tabs) { t_hold_tabs = true; }
XQTLHoldTabsScope::~XQTLHoldTabsScope() { t_hold_tabs = m_outer; }
bool XQTLHoldTabsScope::Active() { return t_hold_tabs; }

namespace {
thread_local const XQTextLine* t_row_lines = nullptr;
thread_local const std::vector<const XQTextLine*>* t_rows_of_para = nullptr;
thread_local const XQTextVisual* t_joined_to = nullptr;
}  // namespace

XQTLRowLinesScope::XQTLRowLinesScope(const XQTextLine* row, const std::vector<const XQTextLine*>* rows,
                                     const XQTextVisual* joined_to)
    : m_outer(t_row_lines), m_outerRows(t_rows_of_para), m_outerJoined(t_joined_to) {
  if (row && (!rows || !rows->empty() || joined_to)) {
    t_row_lines = row;
    t_rows_of_para = rows;
    t_joined_to = rows ? joined_to : nullptr;
  }
}
XQTLRowLinesScope::~XQTLRowLinesScope() {
  t_row_lines = m_outer;
  t_rows_of_para = m_outerRows;
  t_joined_to = m_outerJoined;
}
const XQTextVisual* XQTLRowLinesScope::JoinedTo() { return t_row_lines ? t_joined_to : nullptr; }
const XQTextLine* XQTLRowLinesScope::Row() { return t_row_lines; }
const std::vector<const XQTextLine*>* XQTLRowLinesScope::Rows() { return t_row_lines ? t_rows_of_para : nullptr; }
bool XQTLRowLinesScope::KeepsGaps(const XQTextLine* l) {
  const XQTextLine* row = t_row_lines;
  if (!row || !l) return false;
  // Beside an edited running line only the rows keep their gaps: a
  // justified running line's wide spaces are set anew with its words.
  if (t_rows_of_para) return std::find(t_rows_of_para->begin(), t_rows_of_para->end(), l) != t_rows_of_para->end();
  return l != row && l->galley == row->galley;
}

namespace {
thread_local const XQTLHandedStartsScope* t_handed_starts = nullptr;
}  // namespace

namespace {
thread_local const XQTLParaDirectionScope* t_para_direction = nullptr;
}  // namespace

XQTLParaDirectionScope::XQTLParaDirectionScope(const XQTextVisual* paraEnd, int level)
    : m_outer(t_para_direction) {
  Add(paraEnd, level);
  t_para_direction = this;
}
XQTLParaDirectionScope::~XQTLParaDirectionScope() { t_para_direction = m_outer; }
void XQTLParaDirectionScope::Add(const XQTextVisual* paraEnd, int level) {
  if (paraEnd) m_ends.emplace(paraEnd, level < 0 ? -1 : level);
}
int XQTLParaDirectionScope::Of(const XQTextLine* last) {
  if (!t_para_direction || !last || last->count <= 0 || !last->chars) return -1;
  const XQTextVisual* end = last->chars[last->count - 1];
  if (!end || !xqTLIsControlChar(end)) return -1;
  for (const XQTLParaDirectionScope* s = t_para_direction; s; s = s->m_outer) {
    if (const auto at = s->m_ends.find(end); at != s->m_ends.end() && at->second >= 0) return at->second;
  }
  return -1;
}

const XQTextVisual* xqTLParaEndMark(XQTextLine* line) {
  XQTextLine* last = line ? xqTLParaLastLine(line) : nullptr;
  if (!last || last->count <= 0 || !last->chars) return nullptr;
  const XQTextVisual* end = last->chars[last->count - 1];
  return end && xqTLIsControlChar(end) ? end : nullptr;
}

int xqTLParaDirection(XQTextLine* line) {
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  XQTextLine* last = line ? xqTLParaLastLine(line) : nullptr;
  if (!first || !last) return -1;
  std::vector<uint32_t> codes;
  std::vector<XQJLineFingerprint> prints;
  return ParaDirection(first, last, &codes, &prints);
}

XQTLHandedStartsScope::XQTLHandedStartsScope(std::vector<std::pair<const XQTextLine*, float>> starts)
    : m_outer(t_handed_starts) {
  m_starts.reserve(starts.size());
  for (const auto& [l, x] : starts) m_starts.push_back({l, x, l->startX, l->baseline});
  t_handed_starts = this;
}
XQTLHandedStartsScope::~XQTLHandedStartsScope() { t_handed_starts = m_outer; }
float XQTLHandedStartsScope::Of(const XQTextLine* line) {
  for (const XQTLHandedStartsScope* s = t_handed_starts; s; s = s->m_outer) {
    for (const Handed& h : s->m_starts) {
      if (h.line == line && std::fabs(h.startX - line->startX) <= 0.01f && std::fabs(h.baseline - line->baseline) <= 0.01f) {
        return h.x;
      }
    }
  }
  return 0;
}

const XQTLWideWordsScope* XQTLWideWordsScope::Of(const XQGalley* galley) {
  if (!galley) return nullptr;
  for (const XQTLWideWordsScope* s = t_wide_words; s; s = s->m_outer) {
    if (s->m_galley == galley) return s;
  }
  return nullptr;
}

namespace {

// The turn by the angle (radians) about the point.
XQMatrix TurnMatrix(const XQPoint& origin, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  XQMatrix m;
  m.a = float(c);
  m.b = float(s);
  m.c = float(-s);
  m.d = float(c);
  m.e = float(origin.x - c * origin.x + s * origin.y);
  m.f = float(origin.y - s * origin.x - c * origin.y);
  return m;
}

// The map leaves every point where it was across the page as shown (a
// reflection across a level line).
bool KeepsSides(const XQPage* page, const XQMatrix& m) {
  for (const XQPoint p : {XQPoint{0, 0}, XQPoint{100, 0}, XQPoint{0, 100}}) {
    const XQPoint q = xqMatrixApply(m, p.x, p.y);
    if (std::fabs(xqPageToDisplay(page, p).x - xqPageToDisplay(page, q).x) > 1e-3f) return false;
  }
  return true;
}

// The map keeps level lines level as shown and runs them the other way
// (a reflection across an upright line, a half turn).
bool SwapsSides(const XQPage* page, const XQMatrix& m) {
  const XQPoint p0 = xqPageFromDisplay(page, {0, 0}), p1 = xqPageFromDisplay(page, {100, 0});
  const XQDisplayPoint d0 = xqPageToDisplay(page, xqMatrixApply(m, p0.x, p0.y));
  const XQDisplayPoint d1 = xqPageToDisplay(page, xqMatrixApply(m, p1.x, p1.y));
  return std::fabs(d1.x - d0.x + 100) < 1e-2f && std::fabs(d1.y - d0.y) < 1e-2f;
}

// Where the line ended as placed, along the way its glyphs run as shown:
// its right for a line that runs rightwards, its left for one that runs
// leftwards (mirrored or upside down); 0 when that is not known. A line
// running leftwards holds its far end once a map that swapped sides gave
// it one; as made it holds its right, its start, and its text is where
// it was placed only while no edit moved it: once one did, the length it
// was read with (sideLength, on a page its /Rotate turns) still tells.
float PlacedFarEnd(const XQTextLine* l) {
  if (!(l->endX > 0)) return 0;
  if (!RunsLeftwards(l)) return l->endX;
  if (l->endX < l->startX - 0.01f) return l->endX;
  if (l->edited || l->count == 0) {
    const float from_length = l->startX - l->sideLength;
    return l->sideLength > 0 && from_length > 0 ? from_length : 0;
  }
  return l->bbox.left;
}

// Where a line that runs rightwards as shown (level, or at a slant of
// less than a quarter, its glyphs' axes `axes`) ended as placed, taken
// along its baseline through the map (display x); 0 when it has no end as
// placed, or the map leaves it running otherwise. A turn that sets a
// slanted line level keeps its measure so: its end is a point on the
// line, not an x across the page.
float TurnedPlacedEnd(const XQTextLine* l, const XQShownAxes& axes, const XQMatrix& m) {
  if (!(l->endX > l->startX) || !(axes.ax > 0) || !(std::fabs(axes.bx) < axes.ax * 1e3f)) return 0;
  const float rise = (l->endX - l->startX) * axes.bx / axes.ax;
  const XQPoint start = xqPageFromDisplay(l->page, XQDisplayPoint{l->startX, l->baseline});
  const XQPoint end = xqPageFromDisplay(l->page, XQDisplayPoint{l->endX, l->baseline + rise});
  const XQDisplayPoint a = xqPageToDisplay(l->page, xqMatrixApply(m, start.x, start.y));
  const XQDisplayPoint b = xqPageToDisplay(l->page, xqMatrixApply(m, end.x, end.y));
  // Still running rightwards, by less than a quarter.
  if (!std::isfinite(b.x) || !(b.x - a.x > 1e-3f * std::fabs(b.y - a.y))) return 0;
  return b.x;
}

// Where a line that runs up or down as shown (its glyphs' axes `axes`)
// ends once the map sets it running rightwards: its start and its length
// along its way (sideLength) taken through the map (display x); 0 when it
// has no such length, or the map does not set it running rightwards.
float TurnedSideEnd(const XQTextLine* l, const XQShownAxes& axes, const XQMatrix& m) {
  const float n = std::hypot(axes.ax, axes.bx);
  if (!(l->sideLength > 0) || !(n > 0) || !std::isfinite(n) || std::fabs(axes.ax) >= 1e-3f * std::fabs(axes.bx)) {
    return 0;
  }
  const float along = l->sideLength / n;
  const XQPoint start = xqPageFromDisplay(l->page, XQDisplayPoint{l->startX, l->baseline});
  const XQPoint end =
      xqPageFromDisplay(l->page, XQDisplayPoint{l->startX + axes.ax * along, l->baseline + axes.bx * along});
  const XQDisplayPoint a = xqPageToDisplay(l->page, xqMatrixApply(m, start.x, start.y));
  const XQDisplayPoint b = xqPageToDisplay(l->page, xqMatrixApply(m, end.x, end.y));
  if (!std::isfinite(b.x) || !(b.x - a.x > 0.5f * l->sideLength)) return 0;
  return b.x;
}

// How far a line that runs rightwards as shown on a page its /Rotate
// turns reaches along its way to its end as placed, when the map stands
// it running up or down; 0 otherwise.
float LengthAlong(const XQTextLine* l, const XQShownAxes& axes, const XQMatrix& m) {
  if (xqPageGetQuadrant(l->page) == 0) return 0;
  if (!(l->endX > l->startX) || !(axes.ax > 0) || !(std::fabs(axes.bx) < axes.ax * 1e3f)) return 0;
  const XQPoint o = xqPageFromDisplay(l->page, XQDisplayPoint{0, 0});
  const XQPoint x = xqPageFromDisplay(l->page, XQDisplayPoint{axes.ax, axes.bx});
  const XQDisplayPoint a = xqPageToDisplay(l->page, xqMatrixApply(m, o.x, o.y));
  const XQDisplayPoint b = xqPageToDisplay(l->page, xqMatrixApply(m, x.x, x.y));
  if (!(std::fabs(b.x - a.x) < 1e-3f * std::fabs(b.y - a.y))) return 0;
  const float length = (l->endX - l->startX) * std::hypot(axes.ax, axes.bx) / axes.ax;
  return std::isfinite(length) ? length : 0;
}

// Maps the chain's characters, lines and galleys by the matrix.
// `only`, when given, keeps it to that galley's lines. A map that keeps
// what is left and right as shown keeps where the lines ended as placed;
// one that swaps them takes that end across, where it stays the end of
// the line's glyphs (a mirrored line set upright ends on its right as an
// upright line does, and the reflow measures both alike); a turn that
// leaves a line running rightwards by less than a quarter takes its end
// along the line; any other lets the frame give their ends.
int MapChain(XQTextLine* first, const XQMatrix& m, const XQVisual* only = nullptr) {
  const bool keeps_sides = first && KeepsSides(first->page, m);
  const bool swaps_sides = first && !keeps_sides && SwapsSides(first->page, m);
  // The way the chain's glyphs run, for a line an edit emptied.
  XQShownAxes chain_axes{};
  bool chain_has_axes = false;
  if (!keeps_sides && !swaps_sides) {
    int seen = 0;
    for (XQTextLine* l = first; l && (!only || l->galley == only) && seen < kMaxLines && !chain_has_axes;
         l = l->next, ++seen) {
      chain_has_axes = xqTLShownGlyphAxes(l, &chain_axes);
    }
  }
  std::vector<XQGalley*> galleys;
  int walked = 0;
  for (XQTextLine* l = first; l && (!only || l->galley == only) && walked < kMaxLines; l = l->next, ++walked) {
    const float far_end = !l->ownLimits && swaps_sides ? PlacedFarEnd(l) : 0;
    // A line turned by less than a quarter keeps its end as placed; one
    // that runs up or down as shown takes its end from its length along
    // its way, and one the map stands up or down keeps that length.
    float turned_end = 0;
    float side_length = 0;
    if (!l->ownLimits && chain_has_axes) {
      XQShownAxes axes;
      const XQShownAxes& own = xqTLShownGlyphAxes(l, &axes) ? axes : chain_axes;
      turned_end = TurnedPlacedEnd(l, own, m);
      if (turned_end == 0) turned_end = TurnedSideEnd(l, own, m);
      if (turned_end == 0) side_length = LengthAlong(l, own, m);
    }
    if (!l->ownLimits && !keeps_sides) {
      l->endX = turned_end;
      if (side_length > 0) l->sideLength = side_length;
    }
    if (far_end > 0) {
      const XQPoint end = xqPageFromDisplay(l->page, XQDisplayPoint{far_end, l->baseline});
      const float mapped = xqPageToDisplay(l->page, xqMatrixApply(m, end.x, end.y)).x;
      if (mapped > 0) l->endX = mapped;
    }
    if (const int status = xqTLLineTransform(l, m, 1)) return status;
    XQGalley* g = xqTLGalleyOfLine(l);
    if (g && std::find(galleys.begin(), galleys.end(), g) == galleys.end()) galleys.push_back(g);
  }
  for (XQGalley* g : galleys) xqTLGalleyTransformFrame(g, m);
  return 0;
}

// Turns the chain's characters, lines and galleys by the angle about the
// point. A turned galley is laid out in its own upright frame: the breaking,
// the measures and the run-around bands are all in that frame, and display
// space is not (its lines would come out level).
// `only`, when given, keeps the turn to that galley's lines.
int TurnChain(XQTextLine* first, const XQPoint& origin, double angle, const XQVisual* only = nullptr) {
  return MapChain(first, TurnMatrix(origin, angle), only);
}

// A table's cell sides of the chain's boxes, taken into the frame the chain
// is turned to for its reflow, for as long as it stands there. On a page
// its /Rotate shows turned a quarter, the sides were read where the
// page's boxes were made, across the page unturned; the chain turned
// upright as shown stands elsewhere, and its lines measured against the
// sides there read as set from the cell's left.
class CellSidesTurned {
 public:
  CellSidesTurned(XQTextLine* first, const XQMatrix& m) {
    XQPage* page = first ? first->page : nullptr;
    if (!page || xqPageGetQuadrant(page) == 0) return;
    int walked = 0;
    for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
      XQGalley* g = xqTLGalleyOfLine(l);
      if (!g || !(g->cellRight > g->cellLeft)) continue;
      if (std::any_of(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.g == g; })) continue;
      // Each side at two heights: the frames agree across only when the
      // side maps to one place whatever the height.
      float at[2][2] = {};
      const float sides[2] = {g->cellLeft, g->cellRight};
      const int was = xqPageShowTurnedFor(page, 0);
      XQPoint content[2][2];
      for (int k = 0; k < 2; ++k) {
        for (int h = 0; h < 2; ++h) content[k][h] = xqPageFromDisplay(page, XQDisplayPoint{sides[k], h * 100.0f});
      }
      xqPageShowTurnedFor(page, was);
      for (int k = 0; k < 2; ++k) {
        for (int h = 0; h < 2; ++h) {
          const XQPoint t = xqMatrixApply(m, content[k][h].x, content[k][h].y);
          at[k][h] = xqPageToDisplay(page, t).x;
        }
      }
      if (std::fabs(at[0][0] - at[0][1]) > 0.5f || std::fabs(at[1][0] - at[1][1]) > 0.5f) continue;
      if (!(at[1][0] > at[0][0])) continue;
      try {
        kept_.push_back({g, g->cellLeft, g->cellRight});
      } catch (const std::bad_alloc&) {
        break;
      }
      g->cellLeft = at[0][0];
      g->cellRight = at[1][0];
    }
  }
  ~CellSidesTurned() {
    for (const Kept& k : kept_) {
      k.g->cellLeft = k.left;
      k.g->cellRight = k.right;
    }
  }
  CellSidesTurned(const CellSidesTurned&) = delete;
  CellSidesTurned& operator=(const CellSidesTurned&) = delete;

 private:
  struct Kept {
    XQGalley* g;
    float left, right;
  };
  std::vector<Kept> kept_;
};

// Every line with text of the chain is turned upside down by its text
// matrix (none upright, mirrored or vertical among them): the centre of
// the first galley's frame, about which the chain is turned upright.
// `only`, when given, keeps the test to that galley's lines.
bool UpsideDownChain(XQTextLine* first, XQPoint* centre, const XQVisual* only = nullptr) {
  XQGalley* g = xqTLGalleyOfLine(first);
  if (!g || !first->page || xqPageGetQuadrant(first->page) != 0 || xqGalleyIsTurned(g)) return false;
  bool any = false;
  int walked = 0;
  for (XQTextLine* l = first; l && (!only || l->galley == only) && walked < kMaxLines; l = l->next, ++walked) {
    if (l->count == 0 || xqTLLineIsBlank(l)) continue;
    // The glyphs' matrix first: an upright line answers at its first
    // glyph, where the font's writing mode is looked up in its dictionary.
    if (!TurnedUpsideDown(l) || xqTLLineIsVertical(l)) return false;
    any = true;
  }
  if (!any) return false;
  const XQRect& b = g->group.header.bbox;
  *centre = XQPoint{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  return true;
}

// The affine map that takes points as `map` does, read from where it
// takes the origin and the two unit points.
template <class Map>
XQMatrix AffineOf(Map map) {
  const XQPoint o = map(0, 0), x = map(1, 0), y = map(0, 1);
  return XQMatrix{x.x - o.x, x.y - o.y, y.x - o.x, y.y - o.y, o.x, o.y};
}

// Every line with text of the chain is mirrored the same way by its text
// matrix as the page is shown (none upright, turned or vertical among
// them), and some paragraph has two lines or more: the reflection across
// the first galley's frame's centre, as shown, that stands the chain's
// glyphs upright, and takes them back; the way they are mirrored (see
// MirroredAs), 0 for a chain that is not. A mirrored line alone keeps its
// new word along its line, but for a reflow's with `lone`: a line it
// wraps to goes down its own text, which is up the page as shown for a
// line mirrored top to bottom, and its words run on from the end it
// reads to, which is the left as shown for one mirrored left to right;
// so a mirrored line is set reflected alone too. Held to its room after,
// a line that stayed one is seen as the page shows it, as before; one
// that wrapped is a paragraph of two lines.
// `only`, when given, keeps the test to that galley's lines.
char MirroredChain(XQTextLine* first, XQMatrix* reflection, const XQVisual* only = nullptr, bool lone = false) {
  XQGalley* g = xqTLGalleyOfLine(first);
  if (!g || !first->page || xqGalleyIsTurned(g)) return 0;
  char mirror = 0;
  bool paragraph = false;
  int walked = 0, in_para = 0, inked = 0;
  bool spaced = false;
  int lines = 0;
  for (XQTextLine* l = first; l && (!only || l->galley == only) && walked < kMaxLines; l = l->next, ++walked) {
    if (l->count > 0) ++lines;
    if (l->count > 0 && !xqTLLineIsBlank(l)) {
      ++inked;
      const char as = MirroredAs(l);
      if (as && xqTLLineIsVertical(l)) return 0;
      if (!as || (mirror && as != mirror)) return 0;
      for (int i = 0; i < l->count && !spaced; ++i) spaced = xqTLIsSpaceChar(l->chars[i]);
      mirror = as;
      paragraph = paragraph || ++in_para >= 2;
    } else if (l->count == 0 && !xqTLEndsPara(l)) {
      // A line an edit emptied is one of its paragraph's still: a
      // paragraph set anew whole from one of its lines is set as it stood.
      paragraph = paragraph || ++in_para >= 2;
    }
    if (xqTLEndsPara(l)) in_para = 0;
  }
  // Left to right, only a box of lines of words on a page upright as shown
  // is set so, each line its own paragraph (a title, a slide's items):
  // held after, it keeps its room along its line as upright. A run of one
  // word (a mirrored word inside an upright line) has nowhere to wrap and
  // stays set as the page shows it. A box of several such lines kept to
  // its lines as shown, and a longer item ran on past its frame where
  // upright it wraps.
  const bool lone_across = spaced && xqPageGetQuadrant(first->page) == 0;
  // A line under a blank one in its box (a cell's empty line over a note)
  // is no line alone: set upright by the reflow, it stood below the blank
  // line in the frame, and held as the page shows it, it was set smaller.
  const bool under_blank = mirror == 'y' && inked == 1 && lines >= 2;
  if (!mirror || (!paragraph && !under_blank && !(lone && (mirror == 'y' || lone_across)))) return 0;
  const XQRect& b = g->group.header.bbox;
  const XQDisplayPoint c = xqPageToDisplay(first->page, XQPoint{(b.left + b.right) / 2, (b.top + b.bottom) / 2});
  auto reflect = [&](float x, float y) {
    XQDisplayPoint d = xqPageToDisplay(first->page, XQPoint{x, y});
    if (mirror == 'x') {
      d.x = 2 * c.x - d.x;
    } else {
      d.y = 2 * c.y - d.y;
    }
    return xqPageFromDisplay(first->page, d);
  };
  *reflection = AffineOf(reflect);
  return mirror;
}

// The galleys of the chain from `first`, still mirrored, that the reading
// takes as the page shows them: no paragraph of two lines or more among
// their mirrored lines (a title, a slide's items), which a reflow sets
// reflected all the same (MirroredChain with `lone`).
std::vector<const XQVisual*> GalleysReadAsShown(XQTextLine* first) {
  std::vector<const XQVisual*> shown;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    if (l != first && l->galley == l->prev->galley) continue;
    XQGalley* g = xqTLGalleyOfLine(l);
    XQMatrix unused{};
    if (g && g->firstLine && !MirroredChain(g->firstLine, &unused, &g->group.header)) shown.push_back(l->galley);
  }
  return shown;
}

// A line whose glyphs are mirrored and shown sideways: a quarter turn as
// shown composed with a reflection (a mirrored matrix on a page turned a
// quarter by /Rotate, or a text matrix that is both on an upright page),
// so that their axes lie across each other's places. 1 for glyphs whose x
// axis points up and y axis right as shown, -1 for down and left (the
// reflection across the rising or the falling diagonal that stands them
// upright), 0 for any other line.
int MirroredSideways(const XQTextLine* l) {
  XQShownAxes s;
  if (!xqTLShownGlyphAxes(l, &s)) return 0;
  if (std::fabs(s.ax) >= 1e-3f * std::fabs(s.bx) || std::fabs(s.by) >= 1e-3f * std::fabs(s.ay)) return 0;
  if (s.bx > 0 && s.ay > 0) return 1;
  if (s.bx < 0 && s.ay < 0) return -1;
  return 0;
}

// Every line with text of the chain is mirrored and shown sideways the
// same way (see MirroredSideways; none upright, turned, level-mirrored or
// vertical among them), and some paragraph has two lines or more: the
// reflection across a diagonal through the first galley's frame's centre,
// as shown, that stands the chain's glyphs upright (a turn upright and a
// reflection in one), and takes them back; false for a chain that is not.
// The frame goes with the lines, its extent along them becoming its
// measure. A sideways line alone keeps its new word along its line.
// `only`, when given, keeps the test to that galley's lines.
bool MirroredSidewaysChain(XQTextLine* first, XQMatrix* reflection, const XQVisual* only = nullptr) {
  XQGalley* g = xqTLGalleyOfLine(first);
  if (!g || !first->page) return false;
  int diagonal = 0;
  bool paragraph = false;
  int walked = 0, in_para = 0;
  for (XQTextLine* l = first; l && (!only || l->galley == only) && walked < kMaxLines; l = l->next, ++walked) {
    if (l->count > 0 && !xqTLLineIsBlank(l)) {
      const int as = MirroredSideways(l);
      if (!as || (diagonal && as != diagonal) || xqTLLineIsVertical(l)) return false;
      diagonal = as;
      paragraph = paragraph || ++in_para >= 2;
    }
    if (xqTLEndsPara(l)) in_para = 0;
  }
  if (!diagonal || !paragraph) return false;
  const XQRect& b = g->group.header.bbox;
  const XQDisplayPoint c = xqPageToDisplay(first->page, XQPoint{(b.left + b.right) / 2, (b.top + b.bottom) / 2});
  auto reflect = [&](float x, float y) {
    const XQDisplayPoint d = xqPageToDisplay(first->page, XQPoint{x, y});
    const float dx = d.x - c.x, dy = d.y - c.y;
    return xqPageFromDisplay(first->page, XQDisplayPoint{c.x + diagonal * dy, c.y + diagonal * dx});
  };
  *reflection = AffineOf(reflect);
  return true;
}

// The angle (radians, counter-clockwise as shown) at which a line's glyphs
// run at a slant rightwards on the page as shown: climbing or falling by
// less than a quarter, neither level nor sideways, not mirrored. 0 for any
// other line, or one without a printing character.
double SlantAsShown(const XQTextLine* l) {
  XQShownAxes s;
  // The glyphs' x axis as shown is (ax, bx), their y axis (ay, by).
  if (!xqTLShownGlyphAxes(l, &s) || !(s.ax > 0) || s.ax * s.by - s.bx * s.ay <= 0) return 0;
  const double angle = std::atan2(double(s.bx), double(s.ax));
  constexpr double kLevel = 0.01;
  return std::isfinite(angle) && std::fabs(angle) >= kLevel && std::fabs(angle) <= M_PI / 2 - kLevel ? angle : 0;
}

// A chain of lines each a paragraph of its own, all turned the same
// quarter as shown, or with `half` all upside down as shown on a turned
// page (none vertical): the turn that sets them upright as shown, and the
// centre of the first galley's frame about which it turns, as
// xqTLChainTurnAsShown gives for a chain with a paragraph of two lines; 0
// for any other chain. `only`, when given, keeps the test to that
// galley's lines.
double TurnedLinesAlone(XQTextLine* first, XQPoint* centre, bool half, const XQVisual* only = nullptr) {
  XQGalley* g = first && first->page ? xqTLGalleyOfLine(first) : nullptr;
  if (!g) return 0;
  double turn = 0;
  int walked = 0;
  for (XQTextLine* l = first; l && (!only || l->galley == only) && walked < kMaxLines; l = l->next, ++walked) {
    if (l->count == 0 || xqTLLineIsBlank(l)) continue;
    XQShownAxes s;
    if (xqTLLineIsVertical(l) || !xqTLShownGlyphAxes(l, &s)) return 0;
    double as = 0;
    if (std::fabs(s.ax) < 1e-3f * std::fabs(s.bx) && std::fabs(s.by) < 1e-3f * std::fabs(s.ay)) {
      // Glyphs whose x axis stands along display y and y axis along x.
      as = s.bx > 0 && s.ay < 0 ? M_PI / 2 : s.bx < 0 && s.ay > 0 ? -M_PI / 2 : 0;
    } else if (half && xqPageGetQuadrant(l->page) != 0 && std::fabs(s.bx) < 1e-3f * std::fabs(s.ax) &&
               std::fabs(s.ay) < 1e-3f * std::fabs(s.by) && s.ax < 0 && s.by < 0) {
      // Upside down as shown on a page turned by its /Rotate (an upright
      // matrix on a page turned a half): set unturned it ran on leftwards
      // as shown, never broken, off the page. On an upright page such
      // lines are the text matrix's own turn, set turned upright before.
      as = M_PI;
    }
    if (as == 0 || (turn != 0 && as != turn)) return 0;
    turn = as;
  }
  if (turn == 0) return 0;
  const XQRect& b = g->group.header.bbox;
  *centre = XQPoint{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  return turn;
}

// Every line with text of the chain has glyphs upright in the page's own
// space (its text matrix neither turned, mirrored nor slanted).
bool UprightInOwnSpace(XQTextLine* first) {
  bool any = false;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!xqTLIsPrintingChar(c)) continue;
      const float* m = c->matrix;
      if (!(m[0] > 0 && m[3] > 0) || std::fabs(m[1]) >= 1e-3f * m[0] || std::fabs(m[2]) >= 1e-3f * m[3]) return false;
      any = true;
      break;
    }
  }
  return any;
}

// Such a chain typed into or rewritten whole (0 otherwise, see
// XQTLRewriteTurnedScope), or upright in the page's own space: set
// unturned, the new line ran on up or down the page far past its frame's
// end and out of the box, as the line is measured across the page's
// level; an edit that rewrites text in place (a replace) keeps a line its
// text matrix turned as it runs.
double TypedTurnedLines(XQTextLine* first, XQPoint* centre) {
  if (XQTLTypingScope::Active()) return TurnedLinesAlone(first, centre, true);
  // Lines alone upright in the page's own space, shown turned by its
  // /Rotate, are set as on the page unturned, for any edit: set as they
  // stand, a longer line ran on past its frame and the page's edge as one
  // line, and a line set larger kept its baseline where an upright page
  // sets it again from its frame's top.
  if (first && first->page && xqPageGetQuadrant(first->page) != 0 && UprightInOwnSpace(first)) {
    return TurnedLinesAlone(first, centre, true);
  }
  // A rewrite takes only lines its text matrix turned on an upright page:
  // on a page turned by its /Rotate, lines alone that run down it as shown
  // by their own turn keep their starts as placed.
  if (XQTLRewriteTurnedScope::Active() && first && first->page && xqPageGetQuadrant(first->page) == 0) {
    return TurnedLinesAlone(first, centre, false);
  }
  return 0;
}

// Every line with text of the chain runs at one slant rightwards (see
// SlantAsShown; none vertical among them), and some paragraph has two lines
// or more: the slant, and the centre of the first galley's frame about
// which the chain is turned level; 0 for a chain that is not. Set as they
// stand, the lines were broken and stacked along the page's level, and the
// words a longer one moved on went on a line above the first. A slanting
// line alone is not set again: its new word goes on along its line.
// `only`, when given, keeps the test to that galley's lines.
double SlantedChain(XQTextLine* first, XQPoint* centre, const XQVisual* only = nullptr) {
  XQGalley* g = xqTLGalleyOfLine(first);
  if (!g || !first->page) return 0;
  double slant = 0;
  bool paragraph = false;
  int walked = 0, in_para = 0;
  for (XQTextLine* l = first; l && (!only || l->galley == only) && walked < kMaxLines; l = l->next, ++walked) {
    if (l->count > 0 && !xqTLLineIsBlank(l)) {
      const double as = SlantAsShown(l);
      if (as == 0 || (slant != 0 && std::fabs(as - slant) > 1e-3) || xqTLLineIsVertical(l)) return 0;
      slant = as;
    }
    // A line an edit emptied is still one of its paragraph's: new text put
    // in whole on the first line (a translation) left the others empty, and
    // the paragraph read as a line alone went on along its slant, its
    // run-on line stacked across the page's level.
    paragraph = paragraph || ++in_para >= 2;
    if (xqTLEndsPara(l)) in_para = 0;
  }
  if (!paragraph || slant == 0) return 0;
  const XQRect& b = g->group.header.bbox;
  *centre = XQPoint{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  return slant;
}

// The galleys of the chain whose frames stand level on the page (their
// quads' sides along the page's axes).
std::vector<const XQVisual*> LevelFramesOf(XQTextLine* first) {
  std::vector<const XQVisual*> out;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    XQGalley* g = xqTLGalleyOfLine(l);
    if (!g || (!out.empty() && out.back() == &g->group.header)) continue;
    const XQPoint* q = g->group.header.quad;
    const bool level = std::fabs(q[0].x - q[1].x) < 0.01f && std::fabs(q[1].y - q[2].y) < 0.01f &&
                       std::fabs(q[2].x - q[3].x) < 0.01f && std::fabs(q[3].y - q[0].y) < 0.01f;
    if (level) out.push_back(&g->group.header);
  }
  return out;
}

// While it lives, the lines of a chain turned level from a slant or a
// turn of less than a quarter share
// their galley's measure: the furthest any of them ended as placed, with
// the closing blank that line held (its end as placed stops before it), so
// text no wider than the longest line with its blank keeps that line's
// break. The lines go back to that furthest end without the blank, which
// the next turn adds again.
class SharedMeasureScope {
 public:
  explicit SharedMeasureScope(XQTextLine* first) : m_first(first) {
    if (!first) return;
    int walked = 0;
    for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
      // Set flush left only: a centred, right or justified line sets its
      // text by its own two ends.
      if (!(l->endX > 0) || l->ownLimits || xqTLParaGetAlign(l) != 'L') continue;
      float blank = 0;
      if (l->count > 0 && xqTLIsSpaceChar(l->chars[l->count - 1])) blank = xqTLSpaceWidth(l->chars[l->count - 1]);
      Measure* m = Find(l->galley);
      if (!m) {
        m_measures.push_back({l->galley, l->endX, l->endX + blank});
        continue;
      }
      m->raw = std::max(m->raw, l->endX);
      m->wide = std::max(m->wide, l->endX + blank);
    }
    walked = 0;
    for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
      if (!(l->endX > 0) || l->ownLimits || xqTLParaGetAlign(l) != 'L') continue;
      if (const Measure* m = Find(l->galley)) l->endX = m->wide;
    }
  }
  ~SharedMeasureScope() { Restore(); }
  // Puts the lines that end at their galley's measure back at its raw end.
  void Restore() {
    int walked = 0;
    for (XQTextLine* l = m_first; l && !m_measures.empty() && walked < kMaxLines; l = l->next, ++walked) {
      const Measure* m = Find(l->galley);
      if (m && std::fabs(l->endX - m->wide) < 0.01f) l->endX = m->raw;
    }
    m_measures.clear();
  }
  SharedMeasureScope(const SharedMeasureScope&) = delete;
  SharedMeasureScope& operator=(const SharedMeasureScope&) = delete;

 private:
  struct Measure {
    const XQVisual* galley;
    float raw, wide;
  };
  Measure* Find(const XQVisual* galley) {
    for (Measure& m : m_measures) {
      if (m.galley == galley) return &m;
    }
    return nullptr;
  }
  XQTextLine* m_first;
  std::vector<Measure> m_measures;
};

// While it lives, the galleys named (set level with their slanted lines)
// take their lines' own extent as their measure: from the lines' least
// start to the furthest their text ended as placed (a line an edit
// changed tells its end as placed only). A galley whose lines tell no end
// keeps its frame.
class OwnMeasureScope {
 public:
  OwnMeasureScope(XQTextLine* first, const std::vector<const XQVisual*>& galleys) : m_outer(t_own_measures) {
    if (galleys.empty()) return;
    for (const XQVisual* v : galleys) {
      float left = std::numeric_limits<float>::infinity(), right = 0;
      int walked = 0;
      for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
        if (l->galley != v) continue;
        if (l->count > 0 || l->endX > 0) left = std::min(left, l->startX);
        // A line's end as placed stops before its closing blank, which
        // the measure holds: a line no wider with it keeps its break.
        const float blank = l->count > 0 && xqTLIsSpaceChar(l->chars[l->count - 1]) && l->endX > 0
                                ? xqTLSpaceWidth(l->chars[l->count - 1])
                                : 0;
        if (l->endX > 0) {
          right = std::max(right, l->endX + blank);
        } else if (l->count > 0 && !l->edited) {
          right = std::max(right, l->bbox.right);
        }
      }
      if (std::isfinite(left) && right > left) m_measures.push_back({v, left, right});
    }
    if (!m_measures.empty()) t_own_measures = &m_measures;
  }
  ~OwnMeasureScope() { t_own_measures = m_outer; }
  OwnMeasureScope(const OwnMeasureScope&) = delete;
  OwnMeasureScope& operator=(const OwnMeasureScope&) = delete;

 private:
  const std::vector<OwnMeasure>* m_outer;
  std::vector<OwnMeasure> m_measures;
};

// Lines of such a chain reflected upright start again from their own first
// characters: their start as shown sideways was a point across the page
// from them, which the reflection puts on one height for every line. Lines
// without limits of their own take their frame's sides as their measure.
void StartFromOwnText(XQTextLine* first, const XQVisual* only = nullptr) {
  XQMatrix none;
  xqMatrixIdentity(&none);
  XQGalley* last = nullptr;
  int walked = 0;
  for (XQTextLine* l = first; l && (!only || l->galley == only) && walked < kMaxLines; l = l->next, ++walked) {
    XQGalley* g = xqTLGalleyOfLine(l);
    if (!g || g == last) continue;
    last = g;
    // The lines and their empty lines' origins are mapped already.
    xqTLGalleyRelayLines(g, none);
  }
}

// The chain's galley-wide adjustments, read from its first galley: the
// leading factor (1 for none, or when the fit leaves the leading alone)
// and the points added after each paragraph.

// The adjustments as a galley's own dictionary gives them.
void OwnAdjusts(XQGalley* g, float* leading, float* para) {
  *leading = 1;
  *para = 0;
  SDF::Obj* dict = g->galleyDict && xqObjIsKind(g->galleyDict, 1) ? g->galleyDict : nullptr;
  if (!dict) return;
  auto number = [&](const char* key, float fallback) {
    SDF::Obj* v = xqDictFind(dict, key);
    if (!v || !xqObjIsKind(v, 5) || !std::isfinite(xqObjGetDouble(v))) return fallback;
    return float(xqObjGetDouble(v));
  };
  const float l = number("LeadingAdjust", 0);
  if (l > 0 && number("DoLeading", 1) != 2) *leading = std::clamp(l, 0.05f, 20.0f);
  *para = std::clamp(number("ParaAdjust", 0), -1000.0f, 1000.0f);
}

// Spaces the lines of each galley of the chain again where its adjustments
// differ from those its lines were set with: every gap between baselines
// scales with the leading factor (a paragraph's space after too), and each
// paragraph end gains the paragraph addition. The first line of a galley
// stays; lines without characters move with the line before them.
int Respace(XQTextLine* first) {
  float leading = 1, para = 0;
  if (XQGalley* g0 = xqTLGalleyOfLine(first)) OwnAdjusts(g0, &leading, &para);
  XQGalley* last_galley = nullptr;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    XQGalley* g = xqTLGalleyOfLine(l);
    if (!g || g == last_galley) continue;
    last_galley = g;
    const float was_leading = g->appliedLeadingAdjust > 0 ? g->appliedLeadingAdjust : 1;
    const float was_para = g->appliedParaAdjust;
    if (std::fabs(leading - was_leading) < 1e-6f && std::fabs(para - was_para) < 1e-6f) continue;
    const float ratio = leading / was_leading;
    XQTextLine* prev = nullptr;
    float prev_old = 0, prev_new = 0, dy = 0;
    int n = 0;
    for (XQTextLine* m = l; m && m->galley == l->galley && n < kMaxLines; m = m->next, ++n) {
      if (m->count > 0) {
        const float old = m->baseline;
        float now = old;
        if (prev) {
          const float gap = prev_old - old;
          now = prev_new - (xqTLEndsPara(prev) ? (gap - was_para) * ratio + para : gap * ratio);
        }
        dy = now - old;
        prev = m;
        prev_old = old;
        prev_new = now;
      }
      if (std::fabs(dy) > 1e-4f) {
        const int status = xqTLShiftLine(m, 0, dy);
        if (status && status != 26) return status;
        m->changed = m->moved = 1;
      }
    }
    g->appliedLeadingAdjust = leading == 1 ? 0 : leading;
    g->appliedParaAdjust = para;
  }
  return 0;
}

// After the paragraphs are set: the story's last galley takes its text's
// height where it may grow, and a galley holding its whole story keeps
// its vertical alignment. `turn` takes a chain laid out turned upright
// back to the page.
int FinishGalleys(XQTextLine* first, const XQMatrix* turn) {
  XQTextLine* last_text = nullptr;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    if (l->count > 0) last_text = l;
  }
  if (last_text) {
    if (const int status = xqTLGalleyGrowTurned(last_text, turn)) return status;
  }
  return xqTLGalleyApplyVAlignIfLast(xqTLGalleyOfLine(first));
}

}  // namespace

namespace {

std::atomic<int64_t> g_paras_kept{0};

// Where the breaker's pen stands after the line's last word: the start of
// the blank after its last glyph (its advance taken), else that glyph's
// end. 0 for a line without a glyph.
float LineReach(const XQTextLine* l) {
  for (int i = l->count - 1; i >= 0; --i) {
    if (IsBlankEntry(l->chars[i])) continue;
    const float end = ShownRect(l->page, l->chars[i]->header.bbox).right;
    if (i + 1 >= l->count) return end;
    return std::max(end, ShownRect(l->page, l->chars[i + 1]->header.bbox).left);
  }
  return 0;
}

// A character the test below reads as plain running text: no tab, no
// forced break, no hyphen a line may end in, no script set right to left
// or between letters, no gap or spread a reflow noted on it.
bool PlainRunningChar(const XQTextVisual* c) {
  if (!c) return false;
  if (c->flags & (kXQTextLineHyphen | kXQTextSoftHyphenAfter)) return false;
  const uint32_t code = xqTLCharCode(c);
  if (xqTLIsControlChar(c)) return code == kXQCharSyntheticSpace;
  return code >= 32 && code < 0x0590 && code != '-' && code != 0xAD && !c->spreadNext && !c->gapNext;
}

// Whether the paragraph first..last keeps every line's break as it stands
// after its edits, so that laying it out anew would only set its edited
// lines again where they stand: an upright paragraph of two lines or more,
// in a box without a run-around shape, set from the left (or justified,
// each edited line still ending at the measure: its new text as wide as
// the text it took), of plain running text at the size it was laid in,
// each line but the last ending after a word on a blank, and
//  - every edited line's words still within the measure the reflow sets
//    (where the lines but the last ended as placed, no further than the
//    frame), which no line but the last runs past,
//  - and no line's next first word fitting after it on that measure.
// Anything else is laid out as the reflow sets it.
bool KeepsItsBreaks(XQTextLine* first, XQTextLine* last) {
  if (!first || !last || first == last || xqPageGetQuadrant(first->page) != 0) return false;
  XQGalley* g = xqTLGalleyOfLine(first);
  // A box whose text runs around a shape sets each line to the room the
  // shape leaves it.
  if (!g || g->fromDict || xqGalleyHasProfile(g) || XQTLWideWordsScope::Of(g) || XQTLRowLinesScope::Row() ||
      t_handed_starts) {
    return false;
  }
  // The cheap tests first: most paragraphs an edit reflows grew past their
  // measure, and are told by their lines' ends alone.
  // The measure as the reflow reads it: where the lines but the last ended
  // as placed (not as edited).
  float measure = 0;
  bool any_edited = false;
  int lines = 0;
  for (XQTextLine* l = first;; l = l->next) {
    if (!l || ++lines > kMaxLines) return false;
    if (l->count <= 0 || l->ownLimits || l->limitsMoved || l->endsInText == kXQEndsInWord) return false;
    if (IsBlankEntry(l->chars[0])) return false;  // a line set in by blanks keeps its start otherwise
    if (l->edited) {
      // Set at another size since it was laid (a fit), it is laid anew.
      const float size = xqTLGetFontSize(l);
      if (!(l->fontSize > 0) || std::fabs(size - l->fontSize) > 1e-3f * l->fontSize) return false;
      any_edited = true;
    }
    if (l == last) break;
    // It ends after a word, on a space of its own or one made for the gap.
    if (!IsBlankEntry(l->chars[l->count - 1])) return false;
    measure = std::max(measure, PlacedEnd(l));
  }
  if (!any_edited || !(measure > 0)) return false;
  // The measure the reflow sets the lines to: the lines' own, past which
  // no line but the last runs (else the frame's may be taken), nor the
  // last of two (else it may take a measure of its own).
  const float reach = std::max(measure, last->endX > 0 ? last->endX : 0.0f);
  if (lines == 2 && LineReach(last) > measure) return false;
  XQDisplayRect frame{};
  const bool framed = Frame(first, &frame);
  const float fits_by = framed ? std::min(frame.right, reach + 0.5f) : reach + 0.5f;
  const float reach_by = std::max(fits_by, reach + 0.5f);
  // The breaker keeps a word on a line while it ends within a fifth of a
  // point past the measure: a margin past that keeps the answer sure.
  constexpr float kSure = 0.25f;
  for (XQTextLine* l = first;; l = l->next) {
    if (l->edited && LineReach(l) > fits_by) return false;
    if (l == last) break;
  }
  for (XQTextLine* l = first; l != last; l = l->next) {
    if (TextEnd(l) > reach + 0.5f) return false;
    const float space = std::max(xqTLSpaceWidth(l->chars[l->count - 1]), 0.0f);
    if (LineReach(l) + space + FirstWordWidth(l->next) <= reach_by + kSure) return false;
  }
  const char align = xqTLParaGetAlign(first);
  const bool justified = xqAlignIsJustified(align);
  if (align != 'L' && !justified) return false;
  for (XQTextLine* l = first;; l = l->next) {
    if (l->edited) {
      // A justified line ends at the measure still: its new text is as
      // wide as the text it took.
      if (justified && l != last && std::fabs(LineReach(l) - measure) > 0.01f &&
          std::fabs(TextEnd(l) - measure) > 0.01f) {
        return false;
      }
    }
    if (l == last) break;
    if (xqTLEndsBreak(l) || xqTLEndsPara(l)) return false;
  }
  if (xqTLLineListLabel(first) != kXQLabelNone) return false;
  for (XQTextLine* l = first;; l = l->next) {
    if (xqTLLineIsVertical(l)) return false;
    // The paragraph's end mark may close its last line, and only that.
    const int plain = l == last && xqTLEndsPara(l) ? l->count - 1 : l->count;
    for (int i = 0; i < plain; ++i) {
      if (!PlainRunningChar(l->chars[i])) return false;
    }
    if (l == last) break;
  }
  // One that holds what it held when its box was made takes the breaks it
  // had then, not those it has now. Asked last: the notes are read through
  // every character.
  if (std::vector<const XQTextVisual*> starts; xqTLInputLineStarts(first, last, &starts)) return false;
  return true;
}

// The paragraph's lines as a reflow that kept their breaks leaves them:
// the edited ones set where they stand, nothing waiting.
void SettleKeptBreaks(XQTextLine* first, XQTextLine* last) {
  g_paras_kept.fetch_add(1, std::memory_order_relaxed);
  for (XQTextLine* l = first; l; l = l->next) {
    if (l->edited) {
      xqTLComputeBBox(l);
      l->fontSize = xqTLGetFontSize(l);
      l->charSpaceRatio = l->wordSpaceRatio = 1;
      l->overflowFlag = 0;
      // A line the reflow breaks after a blank it holds ends inside the
      // text: the blank is the line's.
      l->endsInText = l != last ? 1 : 0;
      l->changed = l->moved = 1;
      l->edited = 0;
    }
    l->reflowLast = 0;
    if (l == last) break;
  }
}

}  // namespace

int64_t xqTLReflowParasKept() { return g_paras_kept.load(std::memory_order_relaxed); }

int xqTLReflow(XQTextLine* line) {
  // A box whose lines are held (a scan's text layer set where its words
  // stand) keeps them as they are.
  if (!line || XQTLHoldLinesScope::Holds(line)) return 0;
  XQUndoEdit edit(xqPageGetDoc(line->page), "reflow", true);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  // The line's paragraph is set, but a line waits only when none of its
  // paragraph does already: its lines before the one an edit touched are
  // kept as the page broke them, the first as well as the others.
  bool para_waits = false;
  int para_walked = 0;
  XQTextLine* const para_last = xqTLParaLastLine(line);
  for (XQTextLine* l = xqTLParaFirstLine(line); l && !para_waits && para_walked < kMaxLines; l = l->next, ++para_walked) {
    para_waits = l->reflowLast != 0;
    if (l == para_last) break;
  }
  if (!para_waits) line->reflowLast = 1;
  XQTextLine* first = xqTLFirstOfChain(line);
  // The room the pictures take is measured where they stand now.
  {
    int chained = 0;
    for (XQTextLine* l = first; l && chained < kMaxLines; l = l->next, ++chained) {
      if (l == first || l->galley != l->prev->galley) xqGalleyProfileFollowObjects(xqTLGalleyOfLine(l));
    }
  }
  if (const int status = xqTLListBeforeReflow(first)) return status;  // the edit puts the chain back
  XQPoint turn_origin{};
  double turn_angle = 0;
  // Asked of the first line's fonts, which nothing below changes before
  // the chain is turned: once, not for each way of turning it.
  const bool vertical = xqTLLineIsVertical(first);
  // Lines both mirrored and shown sideways are set reflected upright across
  // a diagonal, which turns and reflects them at once; the reflection is
  // its own way back. Their galley's frame may stand turned with them: the
  // reflection takes it, not a turn that would leave them mirrored.
  XQMatrix across{};
  const bool sideways = !vertical && MirroredSidewaysChain(first, &across);
  bool turned = !sideways && xqPageGetQuadrant(line->page) == 0 && !vertical &&
                xqGalleyTurnFrame(xqTLGalleyOfLine(first), &turn_origin, &turn_angle);
  if (!turned && !sideways && xqPageGetQuadrant(line->page) == 0 && UpsideDownChain(first, &turn_origin)) {
    // Lines turned upside down by their text matrix are set turned upright
    // about their galley's centre, where the frame stays as it is.
    turned = true;
    turn_angle = M_PI;
  }
  bool quarter = false;
  bool rewritten_quarter = false;
  if (!turned && !sideways && !vertical) {
    // Lines shown sideways, or upside down on a turned page, are set
    // turned upright as shown about their galley's centre, the frame with
    // them.
    turn_angle = xqTLChainTurnAsShown(first, &turn_origin);
    if (turn_angle == 0) turn_angle = TypedTurnedLines(first, &turn_origin);
    turned = turn_angle != 0;
    quarter = turned && turn_angle != M_PI;
    rewritten_quarter = quarter && XQTLRewriteTurnedScope::Active() && !XQTLTypingScope::Active();
  }
  bool slanted = false;
  if (!turned && !sideways && !vertical) {
    // Lines at a slant are set turned level about their galley's centre,
    // the frame with them.
    turn_angle = SlantedChain(first, &turn_origin);
    turned = slanted = turn_angle != 0;
  }
  // The galleys whose frames stood level about the slanted lines.
  std::vector<const XQVisual*> level_frames;
  if (slanted) level_frames = LevelFramesOf(first);
  // Mirrored lines are set reflected upright across their galley's centre,
  // the reflection its own way back.
  XQMatrix reflection = across;
  const char reflected = sideways ? 'd' : turned ? 0 : MirroredChain(first, &reflection, nullptr, true);
  std::vector<const XQVisual*> aligned_as_shown;
  const AlignedAsShownScope aligned_scope(&aligned_as_shown);
  std::optional<CellSidesTurned> cell_sides;
  if (turned) {
    const int status = TurnChain(first, turn_origin, -turn_angle);
    if (status) return status;  // the edit puts the chain back
    if (quarter) cell_sides.emplace(first, TurnMatrix(turn_origin, -turn_angle));
    if (quarter) {
      // A justified paragraph upright on a page its /Rotate shows turned
      // keeps its measure as read, as on the page unturned.
      xqTLChainEndAtFrame(first, nullptr, false, xqPageGetQuadrant(line->page) != 0);
    } else if (turn_angle == M_PI && xqPageGetQuadrant(line->page) != 0) {
      // Upright on a page its /Rotate shows upside down: the turn took each
      // line's end from its text's far end, and a centred line alone has
      // its middle between its frame's sides, not there; a line alone
      // flush right ends at its frame's right, its column's.
      xqTLChainEndAtFrame(first, nullptr, true);
    }
  } else if (reflected) {
    if (reflected == 'x') aligned_as_shown = GalleysReadAsShown(first);
    if (const int status = MapChain(first, reflection)) return status;  // the edit puts the chain back
    if (sideways) StartFromOwnText(first);
  }
  if (const int status = Respace(first)) return status;
  const OwnMeasureScope own_measures(first, level_frames);
  std::optional<SharedMeasureScope> shared_measure;
  // A chain turned level from less than a quarter kept its ends as placed.
  if (turned && std::fabs(turn_angle) < M_PI / 2 && !sideways) shared_measure.emplace(first);
  const ChainMappedScope mapped_scope(turned || reflected);
  // Turned upright on a page its /Rotate turns, the chain sees the page's
  // other lines through the turn.
  const XQMatrix into_frame = TurnMatrix(turn_origin, -turn_angle);
  // Set reflected, it sees them through the reflection: as shown, a line
  // of another galley stood at the height a paragraph's line took in the
  // chain's frame, and read as text beside it, narrowed its measure.
  const OtherLinesMapScope other_lines(turned && xqPageGetQuadrant(line->page) != 0 ? &into_frame
                                       : reflected                                  ? &reflection
                                                                                    : nullptr);
  const TurnedWordsWholeScope whole_scope(rewritten_quarter);
  const JoiningLettersScope joining_scope;
  WaitingBoxesScope waiting_scope;
  WaitingBoxes& waiting = waiting_scope.Own();
  int walked = 0;
  for (XQTextLine* start = first; start && walked < kMaxLines; ++walked) {
    XQTextLine* end = xqTLParaLastLine(start);
    bool wanted = false;
    int n = 0;
    bool limits_moved = false;
    for (XQTextLine* l = start; l && n < kMaxLines; l = l->next, ++n) {
      MakeWaitingBox(waiting, l);
      wanted = wanted || l->reflowLast;
      limits_moved = limits_moved || l->limitsMoved;
      if (l == end) break;
    }
    if (!wanted) wanted = LeavesItsInterval(start, end);
    waiting.para = start;
    g_reflow_work.fetch_add(n + 1, std::memory_order_relaxed);
    const bool column = wanted && xqTLLineIsVertical(start);
    if (column) MakeWaitingBoxes(&waiting);
    if (column) {
      // A column is not set as lines are; one holding glyphs set upright
      // in it is put back in order down it from where an edit left them.
      int k = 0;
      for (XQTextLine* l = start; l && k < kMaxLines; l = l->next, ++k) {
        xqTLColumnSetInOrder(l);
        if (l == end) break;
      }
    } else if (wanted && !RunsLeftwards(start) && SlantAsShown(start) == 0) {
      if (!turned && !reflected && KeepsItsBreaks(start, end)) {
        SettleKeptBreaks(start, end);
      } else {
        if (const int status = ReflowPara(start, end, &end)) return status;  // the edit puts the chain back
        // Set to their new limits: the next reflow reads them as placed.
        int k = 0;
        for (XQTextLine* l = start; limits_moved && l && k < kMaxLines; l = l->next, ++k) {
          l->limitsMoved = 0;
          if (l == end) break;
        }
      }
    }
    start = end ? end->next : nullptr;
  }
  MakeWaitingBoxes(&waiting);
  waiting.para = nullptr;
  if (shared_measure) shared_measure->Restore();
  const XQMatrix back = reflected ? reflection : TurnMatrix(turn_origin, turn_angle);
  if (const int status = FinishGalleys(first, turned || reflected ? &back : nullptr)) {
    return status;  // the edit puts the chain back
  }
  if (turned || reflected) {
    // From the chain's head: the line the edit named may have been emptied
    // and taken out of the chain, and turned back alone, it left the
    // chain's other lines set level (a translation put in whole on a
    // slanted paragraph's first line, shorter than before).
    XQTextLine* const head = line->prev || line->next || line == first ? xqTLFirstOfChain(line) : first;
    if (const int status = MapChain(head, back)) return status;
  }
  xqPageNextSerial(line->page);
  edit.Commit();
  yzvErrorClear();
  return 0;
}

bool xqTLGalleyGrowsLeftwards(XQGalley* g) {
  if (!g || !g->firstLine) return false;
  XQPoint centre{};
  XQMatrix reflection{};
  return UpsideDownChain(g->firstLine, &centre, &g->group.header) ||
         MirroredChain(g->firstLine, &reflection, &g->group.header) == 'x';
}

bool xqTLGalleySetMirroredUpright(XQGalley* g) {
  if (!g || !g->firstLine) return false;
  XQMatrix reflection{};
  return MirroredSidewaysChain(g->firstLine, &reflection, &g->group.header) ||
         MirroredChain(g->firstLine, &reflection, &g->group.header) != 0;
}

int xqTLGalleyTurnUpright(XQGalley* g, XQMatrix* back, bool* turned, bool lines_alone) {
  *turned = false;
  if (!g || !g->firstLine) return 0;
  if (MirroredSidewaysChain(g->firstLine, back, &g->group.header)) {
    *turned = true;
    const int status = MapChain(g->firstLine, *back, &g->group.header);
    if (status == 0) StartFromOwnText(g->firstLine, &g->group.header);
    return status;
  }
  XQPoint centre{};
  const double angle = UpsideDownChain(g->firstLine, &centre, &g->group.header)
                           ? M_PI
                           : xqTLChainTurnAsShown(g->firstLine, &centre, &g->group.header);
  if (angle != 0) {
    *turned = true;
    *back = TurnMatrix(centre, angle);
    const int status = TurnChain(g->firstLine, centre, -angle, &g->group.header);
    if (status == 0 && angle != M_PI) xqTLChainEndAtFrame(g->firstLine, &g->group.header);
    return status;
  }
  if (MirroredChain(g->firstLine, back, &g->group.header)) {
    *turned = true;
    // A reflection is its own way back.
    return MapChain(g->firstLine, *back, &g->group.header);
  }
  const double alone = lines_alone ? TurnedLinesAlone(g->firstLine, &centre, true, &g->group.header) : 0;
  if (alone == 0) return 0;
  *turned = true;
  *back = TurnMatrix(centre, alone);
  const int status = TurnChain(g->firstLine, centre, -alone, &g->group.header);
  if (status == 0) xqTLChainEndAtFrame(g->firstLine, &g->group.header);
  return status;
}

int xqTLGalleyTurnColumnsDown(XQGalley* g, XQMatrix* back, bool* turned) {
  *turned = false;
  if (!g || !g->firstLine || !g->firstLine->page || xqPageGetQuadrant(g->firstLine->page) == 0) return 0;
  // Every line with text a column, the first telling the way they run.
  bool known = false;
  XQShownAxes axes{};
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxLines; l = l->next, ++walked) {
    if (l->count == 0 || xqTLLineIsBlank(l)) continue;
    if (!xqTLLineIsVertical(l)) return 0;
    if (!known) known = xqTLShownGlyphAxes(l, &axes);
  }
  if (!known) return 0;
  // Down a column is against its glyphs' y axis.
  const float dx = -axes.ay, dy = -axes.by;
  const float n = std::hypot(dx, dy);
  if (!(n > 0) || !std::isfinite(n)) return 0;
  double angle = 0;
  if (dy > 0.999f * n) {
    angle = M_PI;  // up the page as shown
  } else if (dx < -0.999f * n) {
    angle = M_PI / 2;  // leftwards: a quarter anticlockwise sets it down
  } else {
    return 0;  // down or rightwards, or at a slant
  }
  const XQRect& b = g->group.header.bbox;
  const XQPoint centre{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  *turned = true;
  *back = TurnMatrix(centre, -angle);
  return TurnChain(g->firstLine, centre, angle, &g->group.header);
}

int xqTLGalleyTurnLevel(XQGalley* g, XQMatrix* back, bool* turned) {
  *turned = false;
  if (!g || !g->firstLine || xqPageGetQuadrant(g->firstLine->page) != 0 || xqGalleyIsTurned(g)) return 0;
  XQPoint centre{};
  const double slant = SlantedChain(g->firstLine, &centre, &g->group.header);
  if (slant == 0) return 0;
  *turned = true;
  *back = TurnMatrix(centre, slant);
  return TurnChain(g->firstLine, centre, -slant, &g->group.header);
}

int xqTLGalleyTurnBack(XQGalley* g, const XQMatrix& back) {
  return g && g->firstLine ? MapChain(g->firstLine, back, &g->group.header) : 0;
}

int xqTLGalleyTransformAndReflow(XQGalley* g, const XQMatrix& m) {
  if (!g) return 0;
  if (xqMatrixIsSingular(m)) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  XQTextLine* first = g->firstLine;
  XQVisual& h = g->group.header;
  if (!first) {
    xqTLGalleyTransformFrame(g, m);
    return 0;
  }
  XQPage* page = first->page;
  XQUndoEdit edit(xqPageGetDoc(page), "transform galley", true);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(first)) return 4;
  const XQDisplayRect was = xqPageRectToDisplay(page, h.bbox);
  // A soft mask over all of the box is the box's: fitted at another size,
  // the box takes it along resized as its frame is, where it would go
  // with the text's first corner alone. The box's matrix carries it.
  const bool resized = std::fabs(m.a - 1) > 1e-6f || std::fabs(m.d - 1) > 1e-6f || m.b != 0 || m.c != 0;
  bool masked = false;
  int asked = 0;
  for (XQTextLine* l = first; resized && !masked && l && l->galley == &h && asked < kMaxLines; l = l->next, ++asked) {
    for (int i = 0; i < l->count && !masked; ++i) masked = l->chars[i]->header.softMasked;
  }
  float own[6];
  std::copy(g->group.matrix, g->group.matrix + 6, own);
  const bool mask_fits = masked && xqPageBoxMaskFit(page, g) == kXQBoxMaskCovers;
  xqTLGalleyTransformFrame(g, m);
  if (mask_fits) xqMatrixToArray(xqMatrixConcat(xqMatrixFromArray(own), m), g->group.matrix);
  const XQDisplayRect now = xqPageRectToDisplay(page, h.bbox);
  const float dx = now.left - was.left, dy = now.top - was.top;
  int walked = 0;
  for (XQTextLine* l = first; l && l->galley == &h && walked < kMaxLines; l = l->next, ++walked) {
    if (std::fabs(dx) > 1e-4f || std::fabs(dy) > 1e-4f) {
      const int status = xqTLShiftLine(l, dx, dy);
      if (status && status != 26) return status;
    }
    if (!l->ownLimits) l->endX = now.right;
    l->changed = l->edited = 1;
    l->reflowLast = 1;
  }
  if (SDF::Obj* dict = xqTLGalleyGetDict(g)) {
    xqDictPutBool(dict, "CanGrow", false);
    xqDictPutNumber(dict, "MinHeight", 4);
  }
  if (const int status = xqTLReflow(first)) return status;
  edit.Commit();
  yzvErrorClear();
  return 0;
}

void xqTLGalleyTakeAdjusts(XQGalley* g) {
  if (!g) return;
  float leading = 1, para = 0;
  OwnAdjusts(g, &leading, &para);
  g->appliedLeadingAdjust = leading == 1 ? 0 : leading;
  g->appliedParaAdjust = para;
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {

int xqTLGalleyShiftLines(XQTextLine* line, float dy) {
  if (!line || !std::isfinite(dy)) return 0;
  XQVisual* galley = line->galley;
  int walked = 0;
  for (XQTextLine* l = line; l && walked < kMaxLines; l = l->next, ++walked) {
    if (l != line && (!galley || l->galley != galley)) break;
    if (std::fabs(dy) > 0) {
      const int status = xqTLShiftLine(l, 0, dy);
      if (status && status != 26) return status;
    }
    l->moved = l->changed = 1;
  }
  return 0;
}

bool xqTLLineIsBlank(XQTextLine* line) {
  for (int i = 0; line && i < line->count; ++i) {
    // A space the engine put between words is a space.
    const uint32_t code = xqTLCharCode(line->chars[i]);
    if (code > 32 && code != kXQCharSyntheticSpace) return false;
  }
  return true;
}

XQTextLine* xqTLReflowPara(XQTextLine* line) {
  if (!line) return nullptr;
  XQGalley* g = xqTLGalleyOfLine(line);
  xqTLGalleyBumpChange(g, -1);
  if (xqTLLineIsVertical(line)) return line;
  // Lines turned upside down or mirrored are set in their galley's upright
  // frame, as the reflow of an edit sets them.
  bool turned = false;
  XQMatrix back{};
  if (g && xqTLGalleyTurnUpright(g, &back, &turned) != 0) return nullptr;
  XQTextLine* last = nullptr;
  int status = 0;
  if (RunsLeftwards(line)) {
    last = line;
  } else {
    last = xqTLParaLastLine(line);
    const ChainMappedScope mapped_scope(turned);
    status = ReflowPara(line, last ? last : line, &last);
  }
  if (turned && xqTLGalleyTurnBack(g, back) != 0) return nullptr;
  return status == 0 ? last : nullptr;
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {

int xqTLReflowGalleyChain(XQTextLine* line) {
  XQTextLine* changed = nullptr;
  int walked = 0;
  for (XQTextLine* l = xqTLFirstOfChain(line); l && walked < kMaxLines; l = l->next, ++walked) {
    if (!l->changed || l->count == 0) continue;
    l->reflowLast = 1;
    if (!changed) changed = l;
  }
  // The reflow sets the paragraphs waiting for it, from the first changed.
  return changed ? xqTLReflow(changed) : 0;
}

void xqTLMarkParaForRelayout(XQTextLine* line) {
  XQTextLine* first = xqTLParaFirstLine(line);
  XQTextLine* last = xqTLParaLastLine(line);
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    l->changed = l->edited = 1;
    l->reflowLast = 1;
    if (l == last) break;
  }
}

namespace {

// Sets first..last with the alignment (0: the paragraph's own), which the
// paragraph does not keep; *end is the last line afterwards.
int ReflowRangeAs(XQTextLine* first, XQTextLine* last, char align, XQTextLine** end) {
  // The range is set with the alignment asked for, and its paragraph keeps its own.
  SDF::Obj* dict = xqTLParaGetDict(first, nullptr);
  SDF::Obj* kept = dict ? xqDictFind(dict, "TextAlign") : nullptr;
  const std::string was = kept && xqObjIsKind(kept, 2) ? xqObjGetName(kept) : "";
  // A value of another kind is not ours to judge: a copy goes back as it was.
  XQFreeDict other = xqDictCreateFree();
  if (dict && align && kept && !xqObjIsKind(kept, 2)) xqDictPutCopy(other.get(), "TextAlign", kept);
  if (align && align != xqTLParaGetAlign(first)) {
    // Lines set in another alignment are placed anew, even those whose
    // words stay on them.
    int walked = 0;
    for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
      l->edited = 1;
      if (l == last) break;
    }
  }
  if (dict && align) xqDictPutName(dict, "TextAlign", xqAlignAttributeName(align));
  *end = last;
  const int status = ReflowPara(first, last, end, align);
  if (dict && align) {
    if (SDF::Obj* value = xqDictFind(other.get(), "TextAlign")) {
      xqDictPutCopy(dict, "TextAlign", value);
    } else if (was.empty()) {
      xqDictRemove(dict, "TextAlign");
    } else {
      xqDictPutName(dict, "TextAlign", was.c_str());
    }
  }
  return status;
}

}  // namespace

int xqTLReflowRange(XQTextLine* first, XQTextLine* last, char align) {
  if (!first || !last || last->count == 0) return 0;
  int before = 0, walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    ++before;
    if (l == last) break;
  }
  if (walked >= kMaxLines) return 0;
  XQTextLine* end = last;
  if (ReflowRangeAs(first, last, align, &end)) return 0;
  int after = 0;
  walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    ++after;
    if (l == end) break;
  }
  return std::max(0, after - before);
}

int xqTLJustify(XQTextLine** lineRef, char mode) {
  XQTextLine* line = lineRef ? *lineRef : nullptr;
  if (!line) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  XQTextLine* first = xqTLBlockFirstLine(line);
  if (!first) first = line;
  XQTextLine* last = xqTLParaLastLine(first);
  if (!last) last = first;
  if (xqTLLineIsVertical(first) || last->count == 0) {
    *lineRef = last;
    return 0;
  }
  XQUndoEdit edit(xqPageGetDoc(first->page), "justify");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(first)) return 4;
  XQTextLine* end = last;
  if (const int status = ReflowRangeAs(first, last, mode, &end)) return status;
  edit.Commit();
  *lineRef = end;
  return 0;
}

int xqTLJustifyCentre(XQTextLine** lineRef) { return xqTLJustify(lineRef, 'C'); }
int xqTLJustifyLeft(XQTextLine** lineRef) { return xqTLJustify(lineRef, 'L'); }
int xqTLJustifyRight(XQTextLine** lineRef) { return xqTLJustify(lineRef, 'R'); }

int xqTLUpdateOverset(XQTextLine* line) {
  XQTextLine* first = xqTLFirstOfChain(line);
  XQGalley* seen = nullptr;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    XQGalley* g = xqTLGalleyOfLine(l);
    if (!g || g == seen) continue;
    seen = g;
    xqTLGalleySetOverset(g, xqTLGalleyHasOversetLine(g) ? 1 : 0);
  }
  return 1;
}

void xqTLMarkSpacingChanges(XQTextLine* line) {
  if (!line) return;
  int walked = 0;
  for (XQTextLine* l = line; l && walked < kMaxLines; l = l->next, ++walked) l->fontSize = xqTLGetFontSize(l);
  auto starts_with_break = [](const XQTextLine* l) {
    if (l->count <= 1 || !xqTLIsControlChar(l->chars[0])) return false;
    const uint32_t code = xqTLCharCode(l->chars[0]);
    return code == kXQCharParaEnd || code == kXQCharLineBreak;
  };
  walked = 0;
  for (XQTextLine* u = line->prev ? line->prev : line; u && u->next && walked < kMaxLines; u = u->next, ++walked) {
    XQTextLine* w = u->next;
    if (w->galley != u->galley || w->count == 0) continue;
    const float gap = starts_with_break(u) || starts_with_break(w) ? 0.0f : xqTLLineGap(u, w);
    if (std::fabs(gap) >= 0.1f) {
      w->changed = 1;
      return;
    }
  }
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {

int xqTLGalleysReflowEmbeddedBreaks(XQPage* page) {
  std::vector<XQVisual*>* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return 0;
  // The chains to set again, each once: a reflow may change the list.
  std::vector<XQTextLine*> chains;
  for (XQVisual* v : *list) {
    XQGalley* g = xqTLGalleyOf(v);
    int walked = 0;
    // A galley's lines are of one chain, looked up once.
    XQTextLine* first = nullptr;
    for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == v && walked < kMaxLines; l = l->next, ++walked) {
      bool embedded = false;
      for (int i = 0; i + 1 < l->count && !embedded; ++i) {
        const uint32_t code = xqTLIsControlChar(l->chars[i]) ? xqTLCharCode(l->chars[i]) : 0;
        embedded = code == kXQCharParaEnd || code == kXQCharLineBreak;
      }
      if (!embedded) continue;
      xqTLMarkForReflow(l);
      if (first) continue;
      first = xqTLFirstOfChain(l);
      if (std::find(chains.begin(), chains.end(), first) == chains.end()) chains.push_back(first);
    }
  }
  for (XQTextLine* first : chains) {
    if (const int status = xqTLReflow(first)) return status;
  }
  return 0;
}

}  // namespace kyv::Qestra
