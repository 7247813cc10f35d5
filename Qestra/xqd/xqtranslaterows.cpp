#include "Qestra/xqd/xqtranslaterows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlchar-inl.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// A gap this many times the text's size after a blank parts two cells: far
// wider than a justified line's word spaces, as wide as the narrowest
// columns of figures leave between them.
constexpr float kCellGapEms = 2.0f;
// In a line set alone (a paragraph, or a box, of one line: no justified
// line's spaces) that no cell-wide gap parts, an edit reads a gap of an em,
// and of three word spaces, after a blank as parting two cells: columns of
// figures set closer than two ems ran together when the edit closed their
// gaps. (Two spaces after a sentence in a fixed-width face are wider than
// an em.)
constexpr float kLoneCellGapEms = 1.0f;
constexpr float kLoneCellGapSpaces = 3.0f;
// Rows longer than these are no table rows (and the words' alignment costs
// their product).
constexpr int kMostRowChars = 2000;
constexpr size_t kMostRowWords = 200;
// The lines above and below the row read for its columns' alignment.
constexpr int kLinesAbout = 6;
// A box's lines read for their columns, at most.
constexpr int kMostBoxLines = 2000;
// Edges within this of each other are one (display units).
constexpr float kSameEdge = 0.5f;

// A row's box, whose frame its cells are measured in: the page unturned
// where its /Rotate shows the row running down it (XQUprightRowsFrame).
XQGalley* BoxOf(XQTextLine* l) { return xqTLGalleyOfLine(l); }

struct Span {
  float left = 0, right = 0;
  int first = -1, last = -1;  // the line's indexes of its first and last inked characters
};

bool IsBlank(const XQTextVisual* c) {
  return xqTLIsControlChar(c) ? xqTLCharCode(c) == kXQCharSyntheticSpace : xqTLIsSpaceChar(c);
}

bool IsFigureChar(uint32_t c) {
  return (c >= '0' && c <= '9') || c == '.' || c == ',' || c == '-' || c == '+' || c == '%' || c == '(' ||
         c == ')' || c == '*' || c == '$' || c == 0x2013 || c == 0x2212 || c == 0x20AC || c == 0xA3 || c == 0xA0;
}

// A leader ends on this many dots or more (fewer are an ellipsis).
constexpr int kLeaderDots = 4;

// Whether the ink of the line from character i on (before `to`) is a money
// or percent column's sign alone, "$": a worksheet's line number after its
// leader stands a little before the column its amount goes in.
bool LoneSignFrom(const XQTextLine* l, int i, int to) {
  int signs = 0;
  for (; i < to; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (IsBlank(c) || tlchar::IsControl(c)) {
      if (signs) break;
      continue;
    }
    const uint32_t u = tlchar::CharCode(c);
    if (u != '$' && u != '%' && u != 0x20AC && u != 0xA3 && u != 0xA5 && u != 0xA2) return false;
    ++signs;
  }
  for (; i < to; ++i) {
    if (!IsBlank(l->chars[i]) && !tlchar::IsControl(l->chars[i])) return false;
  }
  return signs >= 1 && signs <= 2;
}

// Whether the word of the line from character i (before `to`) is a figure
// that ends the run of ink it starts: the last ink before `to`, one a
// cell-wide gap after a blank parts from the next, or one a column's sign
// alone follows.
bool FigureEndsRun(const XQTextLine* l, int i, int to) {
  bool digit = false;
  int j = i;
  for (; j < to; ++j) {
    const XQTextVisual* c = l->chars[j];
    if (IsBlank(c) || tlchar::IsControl(c)) break;
    const uint32_t code = tlchar::CharCode(c);
    if (!IsFigureChar(code)) return false;
    digit = digit || (code >= '0' && code <= '9');
  }
  if (!digit) return false;
  const XQTextVisual* last = l->chars[j - 1];
  for (int k = j; k < to; ++k) {
    const XQTextVisual* c = l->chars[k];
    if (IsBlank(c) || tlchar::IsControl(c)) continue;
    const float gap = xqPageToDisplay(l->page, xqTLCharStart(c)).x - xqPageToDisplay(l->page, xqTLCharEnd(last)).x;
    return k > j && (gap >= kCellGapEms * std::max(xqTLCharShownSize(last), 1.0f) || LoneSignFrom(l, k, to));
  }
  return true;
}

// Whether the line may hold a leader's run of dots, as InkSpans reads one
// (blanks among them passed). Read by codes alone, a Latin letter or digit
// ends a run and anything else is passed: never false where InkSpans finds
// one.
bool MayHoldLeaderDots(const XQTextLine* l) {
  int dots = 0;
  for (int i = 0; i < l->count; ++i) {
    const uint32_t code = tlchar::CharCode(l->chars[i]);
    if (code == '.') {
      if (++dots >= kLeaderDots) return true;
    } else if ((code >= '0' && code <= '9') || ((code | 0x20) >= 'a' && (code | 0x20) <= 'z')) {
      dots = 0;
    }
  }
  return false;
}

// The runs of ink of chars from..to-1 of the line that gaps after a blank
// part. `plain` is cleared by a control other than a blank or the
// paragraph's end (a tab, a forced break: the line is set by them already);
// with `tabs_part`, a tab parts two runs whatever its width, and leaves
// `plain` as it is. With `leaders`, a blank after a leader (a run of dots,
// ". . . ." or "....") parts it from the figure after it whatever the gap,
// where that figure ends its run: a contents line's or a table row's
// label and its figure are two cells, however near the dots run to it;
// a column's sign alone after that figure is a cell of its own.
std::vector<Span> InkSpans(XQTextLine* l, int from, int to, bool* plain, bool tabs_part = false,
                           bool leaders = false, float gap_ems = kCellGapEms) {
  std::vector<Span> spans;
  bool blank = false, tab = false;
  float prev_size = 0;
  const XQTextVisual* prev_ink = nullptr;
  int dots = 0;  // the dots the run's ink ends on, blanks among them passed
  bool leader_figure = false;  // the run is the figure a leader parted off
  for (int i = from; i < to; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (IsBlank(c)) {
      blank = true;
      continue;
    }
    if (xqTLIsControlChar(c)) {
      const uint32_t code = xqTLCharCode(c);
      if (tabs_part && code == kXQCharTab) {
        tab = true;
      } else if (code != kXQCharParaEnd && plain) {
        *plain = false;
      }
      continue;
    }
    const float a = xqPageToDisplay(l->page, xqTLCharStart(c)).x;
    const float b = xqPageToDisplay(l->page, xqTLCharEnd(c)).x;
    const float size = xqTLCharShownSize(c);
    const uint32_t code = xqTLCharCode(c);
    const float gap = a - (spans.empty() ? a : spans.back().right);
    const bool wide = gap >= gap_ems * std::max(prev_size, 1.0f) &&
                      (gap_ems >= kCellGapEms || !prev_ink || gap >= kLoneCellGapSpaces * xqTLSpaceWidth(prev_ink));
    const bool after_leader = leaders && blank && !spans.empty() && dots >= kLeaderDots && code != '.' &&
                              FigureEndsRun(l, i, to);
    const bool sign = leaders && blank && leader_figure && LoneSignFrom(l, i, to);
    const bool parted = tab || (blank && wide) || after_leader || sign;
    dots = code == '.' ? dots + 1 : 0;
    tab = false;
    if (parted || spans.empty()) leader_figure = after_leader;
    if (spans.empty() || !parted) {
      if (spans.empty()) spans.push_back(Span{a, b, i, i});
      Span& s = spans.back();
      s.left = std::min(s.left, a);
      s.right = std::max(s.right, b);
      s.last = i;
    } else {
      spans.push_back(Span{a, b, i, i});
    }
    blank = false;
    prev_size = size;
    prev_ink = c;
  }
  return spans;
}

void AppendUpper(std::u16string* out, uint32_t code) {
  if (code > 0xFFFF) {
    code -= 0x10000;
    *out += char16_t(0xD800 + (code >> 10));
    *out += char16_t(0xDC00 + (code & 0x3FF));
    return;
  }
  *out += char16_t(yzvToUpper(ichar(code)));
}

// What the runs of the lines about a run of ink (left..right) say of its
// column: runs of other widths sharing its start keep their start, its
// end their end, its middle their middle.
struct EdgeVotes {
  int starts = 0, ends = 0, middles = 0;
  void Add(float s_left, float s_right, float left, float right) {
    if (!(s_left < right && left < s_right)) return;
    const bool start = std::fabs(s_left - left) <= kSameEdge;
    const bool end = std::fabs(s_right - right) <= kSameEdge;
    const bool middle = std::fabs((s_left + s_right) - (left + right)) <= 2 * kSameEdge;
    // A run as wide as this one tells nothing.
    if (start && end) return;
    starts += start;
    ends += end;
    middles += middle;
  }
  bool Told() const { return starts + ends + middles > 0; }
  char Keep(char untold) const {
    const int best = std::max({starts, ends, middles});
    return best == 0 ? untold : starts == best ? 'L' : ends == best ? 'R' : 'C';
  }
};

// Whether the run, its line's first, is a clause or list number ("1.1.2",
// "3.", "2)", "(4)") that words follow on the line: a label, which keeps
// its start as the words after it do, not a figure set flush right (moved
// on by what a look change took from it, it left the labels above it).
bool IsClauseLabel(const XQTextLine* l, const Span& run, const Span* next) {
  if (!next || next->first < 0 || next->first >= l->count) return false;
  const XQTextVisual* head = l->chars[next->first];
  if (!head || tlchar::IsControl(head)) return false;
  const uint32_t opens = tlchar::CharCode(head);
  if (!yzvIsAlpha(int32_t(opens)) && opens != '"' && opens != 0x201C && opens != 0x2018 && opens != 0xAB) return false;
  int groups = 0, digits = 0;
  bool open = false, closed = false, trailing_dot = false;
  for (int i = run.first; i <= run.last && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || tlchar::IsControl(c) || IsBlank(c)) return false;
    const uint32_t u = tlchar::CharCode(c);
    if (closed) return false;
    if (u >= '0' && u <= '9') {
      if (digits == 0) ++groups;
      if (++digits > 3) return false;
      trailing_dot = false;
    } else if (u == '.') {
      if (digits == 0) return false;
      digits = 0;
      trailing_dot = true;
    } else if (u == '(' && i == run.first) {
      open = true;
    } else if (u == ')' && digits > 0) {
      closed = true;
    } else {
      return false;
    }
  }
  if (groups == 0 || open != closed) return false;
  return groups >= 2 || trailing_dot || closed;
}

// The alignment the lines about each run of ink give it: a column whose
// runs of other widths share their starts keeps its start, their ends its
// end, their middles its middle. Without such runs, one of figures keeps
// its end and one of words its start; a clause number opening a line of
// words is a label, which keeps its start. With `tabs_part`, a tab parts two
// runs; with `leaders`, a leader and the figure after it.
XQRowColumns::Box BoxAlignment(XQGalley* g, bool tabs_part, bool leaders, float gap_ems) {
  struct Line {
    std::vector<Span> spans;
    std::vector<bool> figures;
    float baseline;
  };
  std::vector<Line> lines;
  XQRowColumns::Box out;
  out.gapEms = gap_ems;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && xqTLGalleyOfLine(l) == g && walked < kMostBoxLines; l = l->next, ++walked) {
    if (l->count > 0) out.reach = std::max(out.reach, l->endX > 0 ? l->endX : l->bbox.right);
    Line line{{}, {}, l->baseline};
    if (l->count > 0 && l->count <= kMostRowChars) line.spans = InkSpans(l, 0, l->count, nullptr, tabs_part, leaders, gap_ems);
    for (const Span& s : line.spans) {
      bool digit = false, figure = true;
      for (int i = s.first; i <= s.last; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (xqTLIsControlChar(c) || IsBlank(c)) continue;
        const uint32_t code = xqTLCharCode(c);
        digit = digit || (code >= '0' && code <= '9');
        figure = figure && IsFigureChar(code);
      }
      const bool label = &s == &line.spans.front() && line.spans.size() > 1 && IsClauseLabel(l, s, &s + 1);
      line.figures.push_back(digit && figure && !label);
    }
    lines.push_back(std::move(line));
  }
  for (size_t n = 0; n < lines.size(); ++n) {
    for (size_t k = 0; k < lines[n].spans.size(); ++k) {
      const Span& c = lines[n].spans[k];
      EdgeVotes votes;
      const size_t from = n > size_t(kLinesAbout) ? n - size_t(kLinesAbout) : 0;
      for (size_t m = from; m < lines.size() && m <= n + size_t(kLinesAbout); ++m) {
        if (m == n) continue;
        for (const Span& s : lines[m].spans) votes.Add(s.left, s.right, c.left, c.right);
      }
      out.inks.push_back(XQRowColumns::Ink{c.left, c.right, lines[n].baseline,
                                           votes.Keep(lines[n].figures[k] ? 'R' : 'L'), votes.Told()});
    }
  }
  return out;
}

// Tab i of the line as wide as `width` (display units) along its baseline,
// its box laid out again and what follows it on the line moved by what it
// grew: the reflow reads a gap as placed where it is near the tab's width.
// 0 or the code reported.
int SetTabWidth(XQTextLine* l, int i, float width) {
  XQTextVisual* tab = l->chars[i];
  const float len = std::hypot(tab->matrix[0], tab->matrix[1]);
  const XQPoint was = xqTLCharEnd(tab);
  tab->tabWidth = len > 0 ? width / len : 0;
  // Its width is the row's now, no default stop's.
  tab->flags &= ~kXQTextDefaultStop;
  tab->header.bbox = XQRect{};
  XQMatrix m = xqMatrixFromArray(tab->matrix);
  xqTextLayout(tab, m);
  const XQPoint now = xqTLCharEnd(tab);
  const XQPoint d{now.x - was.x, now.y - was.y};
  for (int j = i + 1; j < l->count; ++j) xqTLMoveChar(l->chars[j], d);
  return xqPageMarkModified(l->page, &tab->header);
}

// The text after tab i of the line moved along the line to start at the
// tab's end, where a blank of no width of its own stood apart from it by
// the line's fit alone: across the line only, a figure the page set a
// little lower or higher than the text before it keeping its height.
void StartAtTabEnd(XQTextLine* l, int i) {
  if (i + 1 >= l->count) return;
  const XQTextVisual* tab = l->chars[i];
  const XQPoint end = xqTLCharEnd(tab);
  const XQPoint next = xqTLCharStart(l->chars[i + 1]);
  const float len = std::hypot(tab->matrix[0], tab->matrix[1]);
  if (!(len > 0)) return;
  const float ux = tab->matrix[0] / len, uy = tab->matrix[1] / len;
  const float along = (end.x - next.x) * ux + (end.y - next.y) * uy;
  const XQPoint back{along * ux, along * uy};
  for (int j = i + 1; j < l->count; ++j) xqTLMoveChar(l->chars[j], back);
}

// A word space of the text before character i of the line.
float SpaceBefore(const XQTextLine* l, int i) {
  const XQTextVisual* before = l->chars[std::max(0, i - 1)];
  return std::max(xqTLSpaceWidth(before), 0.25f * xqTLCharShownSize(before));
}

// Laid out again, not kept as it stood.
void MarkLaidOut(XQTextLine* l) {
  l->changed = l->edited = 1;
  xqTLComputeBBox(l);
  xqTLMarkForReflow(l);
}

// Every tab of the paragraph from `first` on (of `first` alone with
// `alone`) as wide as a word space: the row set as one line of words, as
// its blanks stood, where its cells cannot be kept. 0 or the code
// reported.
int SpaceTabs(XQTextLine* first, bool alone) {
  XQUndoEdit edit(xqPageGetDoc(first->page), "row cells");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(first)) return 4;
  XQTextLine* last = xqTLParaLastLine(first);
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMostBoxLines; l = l->next, ++walked) {
    bool any = false;
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (!xqTLIsControlChar(c) || xqTLCharCode(c) != kXQCharTab) continue;
      if (const int status = SetTabWidth(l, i, SpaceBefore(l, i))) return status;
      any = true;
    }
    if (any) MarkLaidOut(l);
    if (l == last || alone) break;
  }
  xqTLMarkForReflow(first);
  if (const int status = xqTLReflow(first)) return status;
  edit.Commit();
  return 0;
}

// The line's characters before the forced break that ends it, if one does:
// rows a file set line by line end so.
int TextCount(const XQTextLine* l) { return xqTLEndsBreak(l) ? l->count - 1 : l->count; }

// Whether the line may part into cells: the boxes of two characters next
// to each other on it stand apart by an em or more (half a cell gap, as
// a blank standing in it leaves), spaces passed over. Asked of every line
// a replace changes before its neighbours are read, by the boxes alone:
// few lines of running text pass, and a line let pass is read in full.
bool MayHoldCells(const XQTextLine* l) {
  const float em = l->fontSize;
  if (!(em > 0)) return true;
  const float least = 0.5f * kCellGapEms * em;
  const XQRect* a = nullptr;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    // A control's box (a synthetic space's) may reach across the gap, and
    // so do the boxes of a run of spaces a form set between its cells (told
    // by the glyph's own character: read for every character of every line
    // asked, where a space the lookup alone tells only costs this filter
    // its say).
    if (!c || (c->font && c->font->isEditControl) ||
        (c->string && c->string->length > 0 && c->string->chars[0].ch == ' ')) {
      continue;
    }
    const XQRect& b = c->header.bbox;
    if (a) {
      const float dx = std::max(b.left - a->right, a->left - b.right);
      const float dy = std::max(std::min(b.top, b.bottom) - std::max(a->top, a->bottom),
                                std::min(a->top, a->bottom) - std::max(b.top, b.bottom));
      if (std::max(dx, dy) >= least) return true;
    }
    a = &b;
  }
  return false;
}

// MayHoldCells for a line set across the page (the boxes of its first
// and last characters further apart across than down), told by the gaps
// across alone: asked of every line of a box a replace changes.
bool MayHoldCellsAcross(const XQTextLine* l) {
  const float em = l->fontSize;
  if (!(em > 0) || l->count < 2 || !l->chars[0] || !l->chars[l->count - 1]) return MayHoldCells(l);
  const XQRect& head = l->chars[0]->header.bbox;
  const XQRect& tail = l->chars[l->count - 1]->header.bbox;
  if (!(std::fabs(tail.left - head.left) > std::fabs(tail.top - head.top))) return MayHoldCells(l);
  const float least = 0.5f * kCellGapEms * em;
  float left = 0, right = 0;
  bool have = false;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || (c->font && c->font->isEditControl)) continue;
    const XQRect& b = c->header.bbox;
    if (have && (b.left - right >= least || left - b.right >= least)) return true;
    left = b.left;
    right = b.right;
    have = true;
  }
  return false;
}

// A line next to l in its box parts into cells as a table row's does.
bool RowBeside(XQTextLine* l) {
  XQGalley* g = xqTLGalleyOfLine(l);
  for (XQTextLine* n : {l->prev, l->next}) {
    if (!n || xqTLGalleyOfLine(n) != g || n->count <= 0 || n->count > kMostRowChars) continue;
    bool plain = true;
    // A row an earlier edit set cell by cell parts at its tabs.
    if (InkSpans(n, 0, TextCount(n), &plain, true, true).size() >= 2 && plain) return true;
  }
  return false;
}

// Whether the lines of l's paragraph before it hold nothing but blanks
// and breaks (a space and a line break the file set before a table row):
// l stands first in its paragraph as far as ink goes.
bool BlanksBefore(const XQTextLine* l) {
  const XQGalley* g = xqTLGalleyOfLine(const_cast<XQTextLine*>(l));
  int walked = 0;
  for (const XQTextLine* n = l->prev; n; n = n->prev) {
    if (xqTLGalleyOfLine(const_cast<XQTextLine*>(n)) != g || xqTLEndsPara(n)) return true;
    if (++walked > kMostBoxLines || n->count > kMostRowChars) return false;
    for (int i = 0; i < n->count; ++i) {
      if (xqTLIsPrintingChar(n->chars[i])) return false;
    }
  }
  return true;
}

bool IsTab(const XQTextVisual* c) { return xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharTab; }

// Whether every line of l's paragraph but l stands as the file set it, or
// parts into cells as a row (one an earlier edit set cell by cell): each
// can stay the line it is while l is edited. A line an earlier edit
// wrapped off a row goes on with the row's text.
bool LinesStandApart(XQTextLine* l) {
  XQGalley* g = xqTLGalleyOfLine(l);
  XQTextLine* last = xqTLParaLastLine(l);
  int walked = 0;
  for (XQTextLine* n = xqTLParaFirstLine(l); n; n = n->next) {
    if (xqTLGalleyOfLine(n) != g || ++walked > kMostBoxLines) return false;
    if (n != l && n->changed) {
      bool plain = true;
      if (n->count <= 0 || n->count > kMostRowChars || InkSpans(n, 0, TextCount(n), &plain, true, true).size() < 2 ||
          !plain) {
        return false;
      }
    }
    if (n == last) return true;
  }
  return false;
}

// Whether the line's ink from character i on is a leader: kLeaderDots dots
// or more, blanks among them passed.
bool LeaderFrom(const XQTextLine* l, int i) {
  int dots = 0;
  for (; i < l->count && dots < kLeaderDots; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (IsBlank(c) || xqTLIsControlChar(c)) continue;
    if (xqTLCharCode(c) != '.') return false;
    ++dots;
  }
  return dots >= kLeaderDots;
}

bool IsRowBlank(const XQTextVisual* c) {
  return IsTab(c) || (tlchar::IsControl(c) ? tlchar::CharCode(c) == kXQCharSyntheticSpace : tlchar::IsSpace(c));
}

// A blank a tab may take the place of: one that draws nothing. A symbol
// whose code has no Unicode value reads as a blank, and draws its glyph
// (a brace of a formula), unless its outline is empty (a file's own
// glyph for a tab or a space).
bool IsTabbableBlank(const XQTextVisual* c) {
  if (!IsRowBlank(c) || !xqTLValuelessGlyphDrawsInk(c)) return IsRowBlank(c);
  double lo = 0, hi = 0;
  return xqTBGlyphsInk(c, lo, hi, true) && lo > hi;
}

// The rows above and below a row, for the boxes about it, reach this many
// ems down and up the page.
constexpr float kRowsAboutEms = kLinesAbout * 1.5f;
// Lines of other boxes read for a row's columns, at most.
constexpr int kMostLinesAbout = 400;

// The keep of the cells `untold` of row l (its box's own lines told
// nothing of them) as the lines of the page's other boxes above and below
// it align the runs of ink they meet: a table the file set cell by cell,
// box by box, holds rows the page read as a box of their own (a label
// near its first figure joined to it), whose label column the labels of
// the other rows' boxes set flush right.
void KeepByBoxesAbout(XQTextLine* l, const XQGalley* g, float gap_ems, bool tabs_part, bool leaders,
                      const std::vector<size_t>& untold, std::vector<XQRowCell>* cells) {
  const std::vector<XQVisual*>* galleys = xqPageGalleyList(l->page);
  if (!galleys || cells->empty()) return;
  const XQRowCell& head = cells->front();
  const float y = xqPageToDisplay(l->page, xqTLCharStart(l->chars[head.first])).y;
  const float reach = kRowsAboutEms * std::max(xqTLCharShownSize(l->chars[head.first]), 1.0f);
  const float left = head.left, right = cells->back().right;
  std::vector<EdgeVotes> votes(untold.size());
  int read = 0;
  for (XQVisual* v : *galleys) {
    XQGalley* o = v ? xqTLGalleyOf(v) : nullptr;
    if (!o || o == g) continue;
    const XQDisplayRect frame = xqPageRectToDisplay(l->page, xqRectNormalised(o->group.header.bbox));
    if (std::min(frame.top, frame.bottom) > y + reach || std::max(frame.top, frame.bottom) < y - reach ||
        std::min(frame.left, frame.right) > right || std::max(frame.left, frame.right) < left) {
      continue;
    }
    int walked = 0;
    for (XQTextLine* n = o->firstLine; n && n->galley == &o->group.header && walked < kMostBoxLines;
         n = n->next, ++walked) {
      if (n->count <= 0 || n->count > kMostRowChars) continue;
      if (++read > kMostLinesAbout) return;
      const std::vector<Span> spans = InkSpans(n, 0, TextCount(n), nullptr, tabs_part, leaders, gap_ems);
      if (spans.empty()) continue;
      // A level line of another row, across the page as the row is.
      const float y0 = xqPageToDisplay(n->page, xqTLCharStart(n->chars[spans.front().first])).y;
      const float y1 = xqPageToDisplay(n->page, xqTLCharStart(n->chars[spans.back().last])).y;
      if (!(std::fabs(y0 - y1) <= 1) || std::fabs(y0 - y) > reach || std::fabs(y0 - y) <= kSameEdge) continue;
      for (const Span& s : spans) {
        for (size_t u = 0; u < untold.size(); ++u) {
          const XQRowCell& cell = (*cells)[untold[u]];
          votes[u].Add(s.left, s.right, cell.left, cell.right);
        }
      }
    }
  }
  for (size_t u = 0; u < untold.size(); ++u) {
    XQRowCell& cell = (*cells)[untold[u]];
    cell.keep = votes[u].Keep(cell.keep);
  }
}

}  // namespace

std::vector<XQRowCell> xqTranslateRowCells(const std::vector<std::pair<XQTextLine*, int>>& chars,
                                           XQRowColumns* known, bool tabs_part, bool leaders, bool lone,
                                           size_t lone_cells) {
  const XQUprightRowsFrame upright(BoxOf(chars.empty() ? nullptr : chars.front().first));
  if (chars.empty()) return {};
  XQTextLine* l = chars.front().first;
  int from = chars.front().second, to = from;
  for (const auto& [line, i] : chars) {
    if (line != l) return {};  // a paragraph of several lines
    from = std::min(from, i);
    to = std::max(to, i + 1);
  }
  if (to - from > kMostRowChars || to - from != int(chars.size())) return {};
  bool plain = true;
  // A line set alone parts at narrower gaps where none is cell-wide: a
  // row's own cell-wide gaps part it as they part its neighbours.
  float gap_ems = kCellGapEms;
  std::vector<Span> spans = InkSpans(l, from, to, &plain, tabs_part, leaders, gap_ems);
  if (lone && plain && spans.size() < 2) {
    gap_ems = kLoneCellGapEms;
    spans = InkSpans(l, from, to, &plain, tabs_part, leaders, gap_ems);
    // Two runs are two cells short of `lone_cells` where the second is a
    // figure (a label and its amount), not words (a number or a bullet and
    // the text it leads).
    bool figure = false;
    if (spans.size() == 2) {
      figure = true;
      bool digit = false;
      for (int i = spans[1].first; i <= spans[1].last && figure; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (IsBlank(c) || xqTLIsControlChar(c)) continue;
        const uint32_t code = xqTLCharCode(c);
        digit = digit || (code >= '0' && code <= '9');
        figure = IsFigureChar(code);
      }
      figure = figure && digit;
    }
    if (spans.size() < lone_cells && !(spans.size() == 2 && figure)) return {};
  }
  if (!plain || spans.size() < 2) return {};
  // A row stands level: the first and last ink on one baseline as shown.
  const float y0 = xqPageToDisplay(l->page, xqTLCharStart(l->chars[spans.front().first])).y;
  const float y1 = xqPageToDisplay(l->page, xqTLCharStart(l->chars[spans.back().last])).y;
  if (!(std::fabs(y0 - y1) <= 1)) return {};
  std::vector<XQRowCell> cells(spans.size());
  std::vector<bool> figures(spans.size(), false);
  size_t words = 0;
  for (size_t k = 0; k < spans.size(); ++k) {
    XQRowCell& cell = cells[k];
    cell.left = spans[k].left;
    cell.right = spans[k].right;
    cell.first = spans[k].first;
    cell.last = spans[k].last;
    bool digit = false, figure = true;
    std::u16string word;
    for (int i = spans[k].first; i <= spans[k].last + 1; ++i) {
      const XQTextVisual* c = i <= spans[k].last ? l->chars[i] : nullptr;
      if (!c || IsBlank(c)) {
        if (!word.empty()) cell.words.push_back(std::move(word));
        word.clear();
        continue;
      }
      if (xqTLIsControlChar(c)) continue;
      const uint32_t code = xqTLCharCode(c);
      digit = digit || (code >= '0' && code <= '9');
      figure = figure && IsFigureChar(code);
      AppendUpper(&word, code);
    }
    figures[k] = digit && figure;
    cell.leader = !cell.words.empty() && std::all_of(cell.words.begin(), cell.words.end(), [](const std::u16string& w) {
      return !w.empty() && std::all_of(w.begin(), w.end(), [](char16_t c) { return c == u'.'; });
    });
    words += cell.words.size();
  }
  if (words > kMostRowWords) return {};
  XQGalley* g = xqTLGalleyOfLine(l);
  if (!g) return {};
  auto box = known->boxes.find(g);
  if (box == known->boxes.end()) box = known->boxes.emplace(g, BoxAlignment(g, tabs_part, leaders, gap_ems)).first;
  const XQRowColumns::Box* columns = &box->second;
  if (columns->gapEms != gap_ems) {
    auto other = known->otherGap.find(g);
    if (other == known->otherGap.end() || other->second.gapEms != gap_ems) {
      other = known->otherGap.insert_or_assign(g, BoxAlignment(g, tabs_part, leaders, gap_ems)).first;
    }
    columns = &other->second;
  }
  std::vector<size_t> untold;
  for (size_t k = 0; k < cells.size(); ++k) {
    XQRowCell& cell = cells[k];
    cell.keep = figures[k] ? 'R' : 'L';
    bool told = false;
    // The run as the box stood; a line laid out since reads as it is.
    for (const XQRowColumns::Ink& ink : columns->inks) {
      if (std::fabs(ink.left - cell.left) < 0.01f && std::fabs(ink.right - cell.right) < 0.01f &&
          std::fabs(ink.baseline - l->baseline) < 0.01f) {
        cell.keep = ink.keep;
        told = ink.told;
        break;
      }
    }
    if (!told) untold.push_back(k);
  }
  // An edit's row (its page known) whose own box tells nothing of some
  // cells: the boxes about it may.
  if (!untold.empty() && known->page && known->page == l->page) {
    KeepByBoxesAbout(l, g, gap_ems, tabs_part, leaders, untold, &cells);
  }
  return cells;
}

bool xqTranslateRowParts(const std::vector<XQRowCell>& cells, const std::u16string& text,
                         std::vector<XQRowPart>* parts) {
  parts->clear();
  if (cells.size() < 2) return false;
  const size_t tabs = size_t(std::count(text.begin(), text.end(), u'\t'));
  if (tabs) {
    // The translator's tabs part the text, one to each boundary, or it is
    // set as it reads.
    if (tabs != cells.size() - 1) return false;
    for (size_t at = 0, cell = 1; (at = text.find(u'\t', at)) != std::u16string::npos; ++at) {
      parts->push_back(XQRowPart{at, cell++});
    }
    return true;
  }
  // A leader is the same word however many dots it has: a translation's
  // leader, longer or shorter than the row's, still anchors the words
  // about it.
  static const std::u16string kLeader = u"....";
  auto leaderWord = [](const std::u16string& w) {
    return w.size() >= kLeaderDots && std::all_of(w.begin(), w.end(), [](char16_t c) { return c == u'.'; });
  };
  // The source's words, each with its cell, and the text's.
  std::vector<const std::u16string*> source;
  std::vector<size_t> source_cell;
  for (size_t k = 0; k < cells.size(); ++k) {
    for (const std::u16string& w : cells[k].words) {
      source.push_back(leaderWord(w) ? &kLeader : &w);
      source_cell.push_back(k);
    }
  }
  struct Word {
    size_t begin, end;
    std::u16string upper;
  };
  std::vector<Word> target;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == u' ') {
      ++i;
      continue;
    }
    Word w{i, i, {}};
    while (w.end < text.size() && text[w.end] != u' ') {
      w.upper += char16_t(yzvToUpper(text[w.end]));
      ++w.end;
    }
    i = w.end;
    if (leaderWord(w.upper)) w.upper = kLeader;
    target.push_back(std::move(w));
    if (target.size() > kMostRowWords) return false;
  }
  const size_t S = source.size(), T = target.size();
  if (!S || !T) return false;
  // The longest run of words the two share, in order: those are the row's
  // own (figures, names), and anchor the words between them.
  std::vector<uint16_t> common((S + 1) * (T + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint16_t& { return common[i * (T + 1) + j]; };
  for (size_t i = S; i-- > 0;) {
    for (size_t j = T; j-- > 0;) {
      at(i, j) = *source[i] == target[j].upper ? uint16_t(at(i + 1, j + 1) + 1)
                                               : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::vector<std::pair<size_t, size_t>> anchors;
  for (size_t i = 0, j = 0; i < S && j < T;) {
    if (*source[i] == target[j].upper && at(i, j) == at(i + 1, j + 1) + 1) {
      anchors.emplace_back(i, j);
      ++i;
      ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  std::vector<size_t> cell_of(T, 0);
  for (const auto& [i, j] : anchors) cell_of[j] = source_cell[i];
  // Between two anchors the words of the text take the cell of the source's
  // words there when those stand in one cell, or one for one when as many;
  // words with none there go with the anchor before them.
  for (size_t a = 0; a <= anchors.size(); ++a) {
    const long si = a ? long(anchors[a - 1].first) : -1, ti = a ? long(anchors[a - 1].second) : -1;
    const long sj = a < anchors.size() ? long(anchors[a].first) : long(S);
    const long tj = a < anchors.size() ? long(anchors[a].second) : long(T);
    const long sources = sj - si - 1, targets = tj - ti - 1;
    if (targets <= 0) continue;
    for (long k = 0; k < targets; ++k) {
      size_t cell;
      if (sources <= 0) {
        cell = si >= 0 ? source_cell[size_t(si)] : sj < long(S) ? source_cell[size_t(sj)] : 0;
      } else if (source_cell[size_t(si + 1)] == source_cell[size_t(sj - 1)]) {
        cell = source_cell[size_t(si + 1)];
      } else if (sources == targets) {
        cell = source_cell[size_t(si + 1 + k)];
      } else {
        return false;
      }
      cell_of[size_t(ti + 1 + k)] = cell;
    }
  }
  // The text starts in the row's first cell.
  if (cell_of[0] != 0) return false;
  for (size_t j = 1; j < T; ++j) {
    if (cell_of[j] < cell_of[j - 1]) return false;
    if (cell_of[j] != cell_of[j - 1]) parts->push_back(XQRowPart{target[j].begin - 1, cell_of[j]});
  }
  return true;
}

int xqTranslateRowPlace(XQTextLine* line, const std::vector<XQRowCell>& cells, const std::vector<XQRowPart>& parts,
                        const XQRowColumns& known, bool* placed, const std::vector<int>* trial, bool alone,
                        const std::vector<int>* tabs_at, const std::pair<const XQTextVisual*, float>* first_at,
                        std::vector<size_t>* off) {
  const XQUprightRowsFrame upright(BoxOf(line), !trial);
  *placed = false;
  if (off) off->clear();
  // A trial changes nothing.
  auto space_tabs = [&] { return trial ? 0 : SpaceTabs(line, alone); };
  if (!line || parts.empty()) return 0;
  XQGalley* g = xqTLGalleyOfLine(line);
  if (!g) return 0;
  // The paragraph's first line: the text went in from its start.
  for (int k = 0; !alone && line->prev && !xqTLEndsPara(line->prev) && xqTLGalleyOfLine(line->prev) == g && k < 10000;
       ++k) {
    line = line->prev;
  }
  // Set on more than one line, the row is no row any more.
  if ((!alone && !xqTLEndsPara(line)) || line->count > kMostRowChars) return space_tabs();
  std::vector<int> tabs;
  auto find_tabs = [&] {
    tabs.clear();
    if (const std::vector<int>* given = trial ? trial : tabs_at) {
      for (const int i : *given) {
        if (i < 0 || i >= line->count) return false;
        tabs.push_back(i);
      }
      return tabs.size() == parts.size();
    }
    for (int i = 0; i < line->count; ++i) {
      const XQTextVisual* c = line->chars[i];
      if (xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharTab) tabs.push_back(i);
    }
    return tabs.size() == parts.size();
  };
  if (!find_tabs()) return space_tabs();
  struct Piece {
    Span ink;
    float want = 0;
    float place = 0;  // where its cell wants it, the text before it aside
  };
  auto pieces_now = [&](std::vector<Piece>* out) {
    out->clear();
    for (size_t k = 0; k <= tabs.size(); ++k) {
      const int from = k ? tabs[k - 1] + 1 : 0, to = k < tabs.size() ? tabs[k] : line->count;
      Span whole;
      for (const Span& s : InkSpans(line, from, to, nullptr)) {
        if (whole.first < 0) whole = s;
        whole.right = std::max(whole.right, s.right);
        whole.last = s.last;
      }
      if (whole.first < 0) return false;
      out->push_back(Piece{whole, whole.left, whole.left});
    }
    return true;
  };
  std::vector<Piece> pieces;
  if (!pieces_now(&pieces)) return space_tabs();
  const XQDisplayRect frame = xqPageRectToDisplay(line->page, g->group.header.bbox);
  // The measure a line alone keeps to is where the box's widest line ends
  // (as the box stood: its rows change as they go in): set past it, the
  // row would wrap.
  float reach = cells.back().right;
  if (auto box = known.boxes.find(g); box != known.boxes.end()) reach = std::max(reach, box->second.reach);
  const float limit = std::min(frame.right, reach);
  std::vector<float> widths(tabs.size(), 0);
  bool all = true, clamped = false;
  std::vector<size_t> pushed;  // parts the text before them pushes on past their places
  float shift_before = 0;
  float end_before = pieces[0].ink.right;
  for (size_t k = 0; k < tabs.size(); ++k) {
    const XQTextVisual* tab = line->chars[tabs[k]];
    Piece& piece = pieces[k + 1];
    const XQRowCell& cell = cells[std::min(parts[k].cell, cells.size() - 1)];
    const float w = piece.ink.right - piece.ink.left;
    float want = cell.keep == 'R' ? cell.right - w : cell.keep == 'C' ? (cell.left + cell.right - w) / 2 : cell.left;
    // Inside the box rather than past its side.
    if (want + w > limit + kSameEdge) {
      want = limit - w;
      all = false;
      clamped = true;
    }
    piece.place = want;
    // No nearer the text before it than a word space.
    const float space = SpaceBefore(line, tabs[k]);
    if (want < end_before + space) {
      if (want < end_before + space - kSameEdge && !cell.leader) {
        all = false;
        pushed.push_back(parts[k].cell);
      }
      want = end_before + space;
    }
    const float tab_now = xqPageToDisplay(line->page, xqTLCharEnd(tab)).x -
                          xqPageToDisplay(line->page, xqTLCharStart(tab)).x;
    const float shift = want - piece.ink.left;
    widths[k] = std::max(0.0f, tab_now + shift - shift_before);
    piece.want = want;
    shift_before = shift;
    end_before = piece.ink.right + shift;
  }
  // Widened past the box's side it would wrap.
  if (end_before > limit + kSameEdge) return space_tabs();
  if (trial) {
    *placed = all;
    // Pushed on, within the measure: the cells after them may still stand.
    if (off && !all && !clamped) *off = pushed;
    return 0;
  }
  XQUndoEdit edit(xqPageGetDoc(line->page), "row cells");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  // The row's first ink, and where it stands before the row is laid out.
  XQTextVisual* head = line->chars[pieces[0].ink.first];
  const XQPoint head_was = xqTLCharStart(head);
  for (size_t k = 0; k < tabs.size(); ++k) {
    if (const int status = SetTabWidth(line, tabs[k], widths[k])) return status;
  }
  MarkLaidOut(line);
  if (const int status = xqTLReflow(line)) return status;
  // An edit's row keeps its first cell where it stood: laid out again, a
  // first cell set past a blank at the line's start went back to the
  // blank's end, and every later cell with it, short of its column.
  XQTextLine* on = nullptr;
  int at_head = 0;
  if (tabs_at && xqTLFindObject(line, head, &on, &at_head) && on == line) {
    const XQPoint now = xqTLCharStart(head);
    XQPoint back{head_was.x - now.x, head_was.y - now.y};
    // Where it stood before the edit, the first tab giving up (or taking)
    // the difference, so that the later cells stay at their places: a
    // reflow of the edit itself may have moved the first cell already.
    float extra = 0, tab_width = 0;
    if (first_at && first_at->first == head && find_tabs() && !tabs.empty()) {
      // The page's way across at the ink, from where a step each way along
      // the page goes.
      const XQPoint at{now.x + back.x, now.y + back.y};
      const XQDisplayPoint d0 = xqPageToDisplay(line->page, at);
      const XQDisplayPoint dx = xqPageToDisplay(line->page, XQPoint{at.x + 1, at.y});
      const XQDisplayPoint dy = xqPageToDisplay(line->page, XQPoint{at.x, at.y + 1});
      const float ax = dx.x - d0.x, ay = dx.y - d0.y, bx = dy.x - d0.x, by = dy.y - d0.y;
      const float det = ax * by - bx * ay;
      const XQTextVisual* tab = line->chars[tabs[0]];
      tab_width = xqPageToDisplay(line->page, xqTLCharEnd(tab)).x - xqPageToDisplay(line->page, xqTLCharStart(tab)).x;
      extra = first_at->second - d0.x;  // across, nothing down
      if (std::fabs(det) > 1e-6f && std::fabs(extra) > 0.01f && tab_width - extra >= SpaceBefore(line, tabs[0])) {
        back.x += extra * by / det;
        back.y += -extra * ay / det;
      } else {
        extra = 0;
      }
    }
    if (std::fabs(back.x) > 0.01f || std::fabs(back.y) > 0.01f) {
      for (int i = 0; i < line->count; ++i) {
        xqTLMoveChar(line->chars[i], back);
        if (const int status = xqPageMarkModified(line->page, &line->chars[i]->header)) return status;
      }
      if (extra != 0) {
        if (const int status = SetTabWidth(line, tabs[0], tab_width - extra)) return status;
      }
      xqTLComputeBBox(line);
    }
  }
  edit.Commit();
  // As the reflow set it: every part where its cell wants it.
  std::vector<Piece> now;
  if (!alone && !xqTLEndsPara(line)) return space_tabs();
  if (!find_tabs() || !pieces_now(&now) || now.size() != pieces.size()) return 0;
  for (size_t k = 1; k < now.size(); ++k) {
    all = all && std::fabs(now[k].ink.left - pieces[k].want) <= kSameEdge;
    if (off && std::fabs(now[k].ink.left - pieces[k].place) > kSameEdge) off->push_back(parts[k - 1].cell);
  }
  *placed = all;
  return 0;
}

// The row the match i0..i1 of line l stands in, as it reads before the
// change; no cells where the line is no row.
namespace {

// A note at the page's foot: its number or mark (up to three digits, or
// up to three of the marks notes take, a stop or bracket after), a blank,
// then its words. Read as two cells, it is no table row: the text after
// the number is the note's own, and wraps under it as a note's does.
bool IsNoteHead(XQTextLine* l, const std::vector<XQRowCell>& cells) {
  if (cells.size() != 2 || !l || !l->page) return false;
  std::u32string mark;
  for (int i = cells[0].first; i <= cells[0].last && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || xqTLIsControlChar(c) || IsRowBlank(c)) continue;
    if (mark.size() >= 4) return false;
    mark += char32_t(xqTLCharCode(c));
  }
  if (mark.empty()) return false;
  if (mark.back() == U'.' || mark.back() == U')') mark.pop_back();
  if (mark.empty() || mark.size() > 3) return false;
  const bool digits = std::all_of(mark.begin(), mark.end(), [](char32_t u) { return u >= U'0' && u <= U'9'; });
  const bool marks = std::all_of(mark.begin(), mark.end(), [](char32_t u) {
    return u == U'*' || u == 0x2020 || u == 0x2021 || u == 0xA7 || u == 0xB6 || u == 0x2016;
  });
  if (!digits && !marks) return false;
  // Its words: two at least.
  int words = 0;
  bool in_word = false;
  for (int i = cells[1].first; i <= cells[1].last && i < l->count && words < 2; ++i) {
    const XQTextVisual* c = l->chars[i];
    const bool blank = !c || xqTLIsControlChar(c) || IsRowBlank(c);
    if (!blank && !in_word) ++words;
    in_word = !blank;
  }
  if (words < 2) return false;
  // At the page's foot: below its middle as shown (display space runs up
  // the page, as the content's does). The line's box is in display space.
  const XQDisplayRect page = xqPageRectToDisplay(l->page, xqRectNormalised(xqPageGetCropBox(l->page)));
  const float top = std::max(page.top, page.bottom), foot = std::min(page.top, page.bottom);
  const float middle = 0.5f * (l->bbox.top + l->bbox.bottom);
  return top > foot && middle < foot + 0.5f * (top - foot);
}

}  // namespace

XQRowEdit xqRowEditRead(XQTextLine* l, int i0, int i1, XQRowColumns* known, bool lines_of_rows, bool rows_of_para) {
  const XQUprightRowsFrame upright(BoxOf(l));
  XQRowEdit row;
  if (!l || l->count < 3) return row;
  XQGalley* g = xqTLGalleyOfLine(l);
  const bool first = !l->prev || xqTLEndsPara(l->prev) || xqTLGalleyOfLine(l->prev) != g || BlanksBefore(l);
  const bool ends = xqTLEndsPara(l);
  // A row is a paragraph of one line; with `lines_of_rows`, also its box's
  // last line where no paragraph end follows it, or a line of a paragraph
  // of rows (a line beside it parted into cells too, as a table's rows
  // are and a paragraph's lines of words are not).
  if (!(first && ends)) {
    if (!lines_of_rows && !rows_of_para) return row;
    if (l->count > kMostRowChars || !MayHoldCells(l)) return row;
    const bool last = !l->next || xqTLGalleyOfLine(l->next) != g;
    if (first && last) {
      if (!lines_of_rows) return row;
      row.alone = true;
    } else if (RowBeside(l)) {
      row.inPara = true;
      row.keepsLines = LinesStandApart(l);
    } else {
      return row;
    }
  }
  if (known->page != l->page) {
    known->boxes.clear();
    known->otherGap.clear();
    known->rowless.clear();
    known->firstInks.clear();
    known->page = l->page;
  }
  std::vector<std::pair<XQTextLine*, int>> chars;
  chars.reserve(size_t(l->count));
  for (int i = 0; i < TextCount(l); ++i) chars.emplace_back(l, i);
  // Typed in or deleted from, a line set alone parts at narrower gaps.
  // So does a paragraph of one line a replace changes, where that parts
  // it into three cells or more (a table's label and its figures), or two
  // ending in a figure: a label and its text parted so are two, which the
  // label's own tab keeps apart as the text after it changes.
  const bool lone = (lines_of_rows && row.alone) || (first && ends);
  std::vector<XQRowCell> cells = xqTranslateRowCells(chars, known, true, true, lone, lines_of_rows ? 2 : 3);
  if (cells.size() < 2) return row;
  // A cell's text as it reads: its blanks one space each.
  const auto text_of = [&](const XQRowCell& cell) {
    std::u16string text;
    for (int i = cell.first; i <= cell.last && text.size() < 80; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (IsRowBlank(c)) {
        if (!text.empty() && text.back() != u' ') text += u' ';
      } else if (!xqTLIsControlChar(c) && xqTLCharCode(c) <= 0xFFFF) {
        text += char16_t(xqTLCharCode(c));
      }
    }
    return text;
  };
  if (IsNoteHead(l, cells)) return row;
  for (size_t k = 1; k < cells.size(); ++k) {
    int b = cells[k].first - 1;
    while (b > cells[k - 1].last && !IsRowBlank(l->chars[b])) --b;
    // A blank that may draw its glyph is kept: no tab takes its place.
    if (b <= cells[k - 1].last || !IsTabbableBlank(l->chars[b])) return row;
    if (i0 <= b && b <= i1) {
      if (!row.across) row.joinedBefore = text_of(cells[k - 1]);
      row.joinedAfter = text_of(cells[k]);
      row.across = true;
    }
    row.bounds.push_back(l->chars[b]);
  }
  for (size_t k = 0; k < cells.size(); ++k) {
    if (i0 <= cells[k].first && cells[k].last <= i1) row.whole = k + 1;
    if (cells[k].first <= i0) row.edited = k;
    if (row.inPara) {
      const XQTextVisual* head = l->chars[cells[k].first];
      row.heads.push_back(head);
      row.headY.push_back(xqPageToDisplay(l->page, xqTLCharStart(head)).y);
    }
    auto& inks = row.inks.emplace_back();
    const bool edited = row.edited == k;
    if (edited) {
      row.editInk = row.editEnd = 0;
      row.wideBefore.clear();
    }
    auto& wide_in = row.wideIn.emplace_back();
    int prev = -1;
    for (int i = cells[k].first; i <= cells[k].last; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (IsBlank(c) || xqTLIsControlChar(c)) continue;
      const float x = xqPageToDisplay(l->page, xqTLCharStart(c)).x;
      bool wide = prev >= 0 && i > prev + 1;
      for (int b = prev + 1; b < i && wide; ++b) wide = IsRowBlank(l->chars[b]);
      wide = wide && x - xqPageToDisplay(l->page, xqTLCharEnd(l->chars[prev])).x > SpaceBefore(l, i) + kSameEdge;
      wide_in.push_back(wide);
      if (edited) {
        row.editInk += i < i0;
        row.editEnd += i <= i1;
        row.wideBefore.push_back(wide);
      }
      prev = i;
      inks.emplace_back(c, x);
    }
    row.leaderWas.emplace_back(NAN, NAN);
    if (cells[k].leader && !inks.empty()) {
      // The first reading of each end dot stays; a glyph at one's address
      // stands for it only with its character, on its line.
      const auto first_x = [&](const std::pair<const XQTextVisual*, float>& ink) {
        const float y = xqPageToDisplay(l->page, xqTLCharStart(ink.first)).y;
        const uint32_t code = xqTLCharCode(ink.first);
        const auto [at, fresh] = known->firstInks.try_emplace(ink.first, XQRowColumns::FirstInk{ink.second, y, code});
        if (!fresh && (at->second.code != code || std::fabs(at->second.y - y) > kSameEdge)) {
          at->second = XQRowColumns::FirstInk{ink.second, y, code};
        }
        return at->second.x;
      };
      row.leaderWas.back() = {first_x(inks.front()), first_x(inks.back())};
    }
  }
  row.texts.reserve(cells.size());
  for (const XQRowCell& cell : cells) row.texts.push_back(text_of(cell));
  row.cells = std::move(cells);
  return row;
}

bool xqRowEditOwnGapsStand(XQTextLine* line, const XQRowEdit& row) {
  const XQUprightRowsFrame upright(BoxOf(line));
  // Two inks that stood side by side, nothing but blanks between them
  // still, stand as far apart as they did, or no nearer by half a word
  // space.
  if (row.edited < row.inks.size()) {
    const auto& inks = row.inks[row.edited];
    XQTextLine *at0 = nullptr, *at1 = nullptr;
    int i0 = 0, i1 = 0;
    for (size_t j = 1; j < inks.size(); ++j) {
      if (!xqTLFindObject(line, inks[j - 1].first, &at0, &i0) || !xqTLFindObject(line, inks[j].first, &at1, &i1)) {
        continue;  // deleted
      }
      if (at0 != at1) {
        // A word gap the cell's text now wraps at closed no column: one
        // of the cell's own wide gaps did.
        if (j < row.wideBefore.size() && row.wideBefore[j]) return false;
        continue;
      }
      if (i1 <= i0 + 1) continue;
      bool blanks = true;
      for (int i = i0 + 1; i < i1 && blanks; ++i) blanks = IsRowBlank(at1->chars[i]);
      if (!blanks) continue;
      const float now = xqPageToDisplay(at1->page, xqTLCharStart(at1->chars[i1])).x -
                        xqPageToDisplay(at1->page, xqTLCharStart(at1->chars[i0])).x;
      // The gap the edit took (blanks typed or deleted between two
      // words) is the user's.
      if (j <= row.editInk && j >= row.editEnd) continue;
      const float was = inks[j].second - inks[j - 1].second;
      if (now >= was - std::max(kSameEdge, 0.5f * SpaceBefore(at1, i1))) continue;
      // A column of the cell's own after the edit keeps its place.
      const float x1 = xqPageToDisplay(at1->page, xqTLCharStart(at1->chars[i1])).x;
      const bool kept = j - 1 >= row.editEnd && j < row.wideBefore.size() && row.wideBefore[j] &&
                        std::fabs(x1 - inks[j].second) <= kSameEdge;
      if (kept) continue;
      // A leader's dots after the edit are a fill: their start gives way to
      // the longer text before them while a word space is left.
      if (j - 1 >= row.editEnd && LeaderFrom(at1, i1) &&
          x1 - xqPageToDisplay(at1->page, xqTLCharEnd(at1->chars[i0])).x >= SpaceBefore(at1, i1) - 0.01f) {
        continue;
      }
      // The last column of a row as wide as its box, grown by the edit,
      // keeps its end: the gap before it gave up the room, a word space
      // left.
      if (j < row.editInk && row.edited + 1 == row.inks.size() && row.editEnd < inks.size()) {
        XQTextLine* on = nullptr;
        int last = 0;
        const bool ends = xqTLFindObject(line, inks.back().first, &on, &last) && on == at1 &&
                          std::fabs(xqPageToDisplay(on->page, xqTLCharStart(on->chars[last])).x - inks.back().second) <=
                              kSameEdge;
        const float gap = x1 - xqPageToDisplay(at1->page, xqTLCharEnd(at1->chars[i0])).x;
        bool later = false;  // a column of its own after this one
        for (size_t m = j + 1; m < inks.size() && m < row.wideBefore.size(); ++m) later = later || row.wideBefore[m];
        if (ends && !later && gap >= SpaceBefore(at1, i1) - 0.01f) continue;
      }
      return false;
    }
  }
  return true;
}

bool xqRowEditCellsStand(XQTextLine* line, const XQRowEdit& row) {
  const XQUprightRowsFrame upright(BoxOf(line));
  const XQTextLine* on = nullptr;
  std::unordered_map<const XQTextVisual*, int> at_index;
  for (size_t k = 0; k < row.inks.size(); ++k) {
    // A leader's dots are a fill, whose start gives way to a longer text
    // before them.
    if (k == row.edited || (k < row.cells.size() && row.cells[k].leader)) continue;
    for (const auto& [c, x] : row.inks[k]) {
      auto found = at_index.find(c);
      if (found == at_index.end()) {
        XQTextLine* at = nullptr;
        int i = 0;
        if (!xqTLFindObject(line, c, &at, &i)) continue;  // deleted
        if (on && at != on) return false;
        on = at;
        at_index.clear();
        for (int j = 0; j < at->count; ++j) at_index.emplace(at->chars[j], j);
        found = at_index.find(c);
        if (found == at_index.end()) return false;
      }
      const XQDisplayPoint now = xqPageToDisplay(on->page, xqTLCharStart(on->chars[found->second]));
      if (std::fabs(now.x - x) > kSameEdge) return false;
    }
  }
  return true;
}

namespace {

// Whether every cell of a row in a paragraph of rows but the one edited
// starts where it did, on its line.
bool CellsStand(XQTextLine* line, const XQRowEdit& row) {
  for (size_t k = 0; k < row.heads.size(); ++k) {
    if (k == row.edited) continue;
    XQTextLine* at = nullptr;
    int i = 0;
    if (!xqTLFindObject(line, row.heads[k], &at, &i)) continue;  // deleted
    const XQDisplayPoint now = xqPageToDisplay(at->page, xqTLCharStart(at->chars[i]));
    if (std::fabs(now.x - row.cells[k].left) > kSameEdge || std::fabs(now.y - row.headY[k]) > kSameEdge) return false;
  }
  return true;
}

// A row whose cells an edit joined is set as one line from the line's
// start: a first cell the file set past a blank at the line's start went
// back to the blank's end (a census row's label 5.8 points left, the edit
// at the far end of its leader). The line goes back so that its first ink
// stands where it stood, when only blanks stand before that ink on its
// line and the line still ends within its box. 0 or the code reported.
int KeepFirstInk(XQTextLine* line, const XQRowEdit& row) {
  if (row.inks.empty() || row.inks[0].empty()) return 0;
  const auto& [first, stood] = row.inks[0][0];
  XQTextLine* on = nullptr;
  int at = 0;
  if (!xqTLFindObject(line, first, &on, &at) || !on || !on->page) return 0;  // deleted
  // A line centred or set flush right stands where its alignment puts it.
  if (xqTLParaGetAlign(on) != 'L') return 0;
  for (int i = 0; i < at; ++i) {
    if (xqTLIsPrintingChar(on->chars[i])) return 0;
  }
  const float d = stood - xqPageToDisplay(on->page, xqTLCharStart(on->chars[at])).x;
  if (!std::isfinite(d) || std::fabs(d) <= 0.01f) return 0;
  XQGalley* g = xqTLGalleyOfLine(on);
  if (!g) return 0;
  const XQDisplayRect frame = xqPageRectToDisplay(on->page, xqRectNormalised(g->group.header.bbox));
  float end = -std::numeric_limits<float>::infinity();
  for (int i = at; i < on->count; ++i) {
    if (xqTLIsPrintingChar(on->chars[i])) end = std::max(end, xqPageToDisplay(on->page, xqTLCharEnd(on->chars[i])).x);
  }
  if (end + d > std::max(frame.left, frame.right) + kSameEdge) return 0;
  // One undo step with the edit that joined the cells.
  XQUndoEdit edit(xqPageGetDoc(on->page), "row cells", true);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(on)) return 4;
  const XQPoint delta = xqPageDeltaFromDisplay(on->page, d, 0);
  for (int i = 0; i < on->count; ++i) {
    xqTLMoveChar(on->chars[i], delta);
    if (const int status = xqPageMarkModified(on->page, &on->chars[i]->header)) return status;
  }
  xqTLComputeBBox(on);
  edit.Commit();
  return 0;
}

// Whether the cells of a row of a paragraph all stand on one line still
// (the ones the edit deleted aside).
bool OnOneLine(XQTextLine* line, const XQRowEdit& row) {
  const XQTextLine* on = nullptr;
  for (const XQTextVisual* head : row.heads) {
    XQTextLine* at = nullptr;
    int i = 0;
    if (!xqTLFindObject(line, head, &at, &i)) continue;  // deleted
    if (on && at != on) return false;
    on = at;
  }
  return true;
}

// The column the edit grew, the last of a row that ended where its box's
// widest line did (`reach`): kept, it would run past the box's measure and
// the reflow close up the row's gaps. Its end keeps its place instead, the
// gap before it giving up the room while a word space is left. 0 or the
// code reported.
int KeepLastColumnEnd(XQTextLine* at, const XQRowEdit& row, float reach) {
  const auto& inks = row.inks[row.edited];
  if (inks.size() < 2 || row.edited >= row.cells.size()) return 0;
  // The column's start: the last ink after a gap of its own, before the edit.
  size_t col = 0;
  for (size_t j = 1; j < inks.size() && j < row.wideBefore.size(); ++j) {
    if (row.wideBefore[j]) col = j;
  }
  if (col == 0 || col >= row.editInk || row.editEnd >= inks.size()) return 0;
  XQTextLine* on = nullptr;
  int head = 0, last = 0;
  if (!xqTLFindObject(at, inks[col].first, &on, &head) || on != at) return 0;
  if (!xqTLFindObject(at, inks.back().first, &on, &last) || on != at) return 0;
  if (head < 1 || !IsTab(at->chars[head - 1])) return 0;
  const float end = xqPageToDisplay(at->page, xqTLCharEnd(at->chars[last])).x;
  // Only a row as wide as its box, run past it by the edit.
  if (reach <= 0 || std::fabs(row.cells[row.edited].right - reach) > kSameEdge || end <= reach + 0.01f) return 0;
  const float d = xqPageToDisplay(at->page, xqTLCharStart(at->chars[last])).x - inks.back().second;
  const XQTextVisual* tab = at->chars[head - 1];
  const float width = xqPageToDisplay(at->page, xqTLCharEnd(tab)).x - xqPageToDisplay(at->page, xqTLCharStart(tab)).x;
  if (d <= 0 || width - d < SpaceBefore(at, head)) return 0;
  return SetTabWidth(at, head - 1, width - d);
}

// Where the widest line of the line's box ended before the edit, 0 when
// not known.
float ReachOf(XQTextLine* line, const XQRowColumns& known) {
  XQGalley* g = line ? xqTLGalleyOfLine(line) : nullptr;
  if (!g) return 0;
  const auto stood = known.boxes.find(g);
  return stood == known.boxes.end() ? 0 : stood->second.reach;
}

// Once every cell stands at its column: the cells the edit is not in keep
// their own wide gaps (columns nearer each other than cells are, "2 Year
// 7 Year"), which setting the row anew closed to word spaces. Each such
// gap becomes a tab as wide as sets the ink after it where it stood, and
// the tab before the next cell gives up that room, so the later cells
// stay. 0 or the code reported.
// With `own`, the edited cell alone: each column of its own before or after
// the edit keeps its place, so that where the next cell's tab has no room
// to give, only this is given up (the result warns); `reach`: where the
// box's widest line ended before the edit.
int KeepCellGaps(XQTextLine* line, const XQRowEdit& row, bool own, float reach) {
  XQTextLine* at = nullptr;
  int i = 0;
  bool any = false;
  std::unique_ptr<XQUndoEdit> edit;
  const auto width_of = [&](const XQTextVisual* c) {
    return xqPageToDisplay(at->page, xqTLCharEnd(c)).x - xqPageToDisplay(at->page, xqTLCharStart(c)).x;
  };
  for (size_t k = 0; k < row.inks.size(); ++k) {
    const bool edited = k == row.edited;
    if (edited != own) continue;
    bool first = true;
    float grown = 0;  // what the cell's gaps took up
    for (size_t j = 0; j < row.inks[k].size(); ++j) {
      const auto& [c, x] = row.inks[k][j];
      // In the edited cell, only a column of its own wholly before or after
      // the edit: the text between the edit and it moves with what was
      // typed or deleted.
      const bool column = j >= 1 && j < row.wideBefore.size() && row.wideBefore[j];
      if (edited && !(column && (j - 1 >= row.editEnd || j < row.editInk))) continue;
      XQTextLine* on = nullptr;
      if (!xqTLFindObject(line, c, &on, &i)) continue;  // deleted
      if (at && on != at) return 0;
      at = on;
      if (!edited && std::exchange(first, false)) continue;  // the cell's start: its column
      // Another cell keeps only the gaps that stood wider than a word space.
      if (!edited && !(k < row.wideIn.size() && j < row.wideIn[k].size() && row.wideIn[k][j])) continue;
      const float now = xqPageToDisplay(at->page, xqTLCharStart(at->chars[i])).x;
      // Only a gap the reflow closed: one as wide as it stood, or wider, is
      // the page's own. In the edited cell, a column of its own that text
      // typed before it pushed on goes back, while a word space is left
      // before it.
      if (i < 1 || !IsTabbableBlank(at->chars[i - 1])) continue;
      if (now > x + kSameEdge && edited) {
        int p = i - 1;
        while (p > 0 && IsRowBlank(at->chars[p])) --p;
        if (IsRowBlank(at->chars[p]) ||
            x - xqPageToDisplay(at->page, xqTLCharEnd(at->chars[p])).x < SpaceBefore(at, i)) {
          continue;
        }
      } else if (now >= x - kSameEdge) {
        continue;
      }
      if (!edit) {
        edit = std::make_unique<XQUndoEdit>(xqPageGetDoc(at->page), "row cells");
        edit->MarkTextEdit();
        if (!edit->CaptureChain(at)) return 4;
      }
      const int b = i - 1;
      // Where the ink stood before its blank became a tab: the later cells
      // moved with all it took to get back to its place.
      const float stood = now;
      if (!IsTab(at->chars[b])) {
        const XQTextVisual* blank = at->chars[b];
        const bool unwide = xqTLIsControlChar(blank) && xqTLCharCode(blank) == kXQCharSyntheticSpace;
        if (const int status = xqTLInsertChar(at, b + 1, '\t', nullptr, 0, nullptr, nullptr)) return status;
        if (const int status = xqTLDeleteChar(at, b)) return status;
        if (unwide) {
          // A blank of no width of its own: the text after it starts at the
          // tab's end.
          StartAtTabEnd(at, b);
        }
      }
      const float was = xqPageToDisplay(at->page, xqTLCharStart(at->chars[i])).x;
      if (const int status = SetTabWidth(at, b, std::max(0.0f, width_of(at->chars[b]) + x - was))) return status;
      grown += xqPageToDisplay(at->page, xqTLCharStart(at->chars[i])).x - stood;
      any = true;
    }
    if (edited && edit && k + 1 == row.inks.size()) {
      if (const int status = KeepLastColumnEnd(at, row, reach)) return status;
    }
    if (std::fabs(grown) <= 0.01f) continue;
    // The next cell's tab, before its first ink still on the line: it gives
    // up what the gaps took, or takes what they gave.
    for (size_t n = k + 1; n < row.inks.size(); ++n) {
      int h = -1;
      for (size_t m = 0; m < row.inks[n].size() && h < 0; ++m) {
        XQTextLine* on = nullptr;
        if (!xqTLFindObject(line, row.inks[n][m].first, &on, &h) || on != at) h = -1;
      }
      if (h < 0) continue;
      if (h < 1 || !IsTab(at->chars[h - 1]) || width_of(at->chars[h - 1]) < grown) return 0;
      if (const int status = SetTabWidth(at, h - 1, width_of(at->chars[h - 1]) - grown)) return status;
      break;
    }
  }
  if (!any) return 0;
  MarkLaidOut(at);
  if (const int status = xqTLReflow(at)) return status;
  edit->Commit();
  return 0;
}

// A row that ended at its line's measure (`limit`), its last cell grown by
// the edit past it: set from its column's start, the cell would run past
// the measure and the row lose its columns. The last column keeps its end,
// the gap before it taking up the growth while a word space is left: the
// cell's own gap after the edit, else the one before the column the edit
// is in, else (a cell of one column) the gap before the cell, the cell set
// by its end. Where no gap can give the room, nothing changes and the row's
// placing warns. 0 or the code reported.
int RoomForLastCell(XQTextLine* at, int bound, const XQRowEdit& row, float limit, std::vector<XQRowCell>* cells) {
  if (row.across || row.edited + 1 != row.cells.size() || row.edited >= row.inks.size()) return 0;
  const XQRowCell& cell = row.cells[row.edited];
  if (std::fabs(cell.right - limit) > kSameEdge) return 0;
  // The cell as the edit left it, from the boundary before it to the line's end.
  float left = std::numeric_limits<float>::infinity(), right = -left;
  for (int i = bound + 1; i < TextCount(at); ++i) {
    const XQTextVisual* c = at->chars[i];
    if (IsRowBlank(c) || xqTLIsControlChar(c)) continue;
    left = std::min(left, xqPageToDisplay(at->page, xqTLCharStart(c)).x);
    right = std::max(right, xqPageToDisplay(at->page, xqTLCharEnd(c)).x);
  }
  if (!(left < right)) return 0;
  const float over = cell.left + (right - left) - limit;
  if (!(over > kSameEdge)) return 0;
  // The gap that gives up the room: the cell's own gap after the edit,
  // else the one before the column the edit is in.
  const auto& inks = row.inks[row.edited];
  size_t after = 0, before = 0;
  bool columns = false;
  for (size_t j = 1; j < inks.size() && j < row.wideBefore.size(); ++j) {
    if (!row.wideBefore[j]) continue;
    columns = true;
    if (!after && j - 1 >= row.editEnd) after = j;
    if (j < row.editInk) before = j;
  }
  const size_t col = after ? after : before;
  if (!col) {
    if (!columns) (*cells)[row.edited].keep = 'R';
    return 0;
  }
  XQTextLine* on = nullptr;
  int i = 0;
  if (!xqTLFindObject(at, inks[col].first, &on, &i) || on != at || i < 1 || !IsTabbableBlank(at->chars[i - 1])) {
    return 0;
  }
  int p = i - 1;
  while (p > 0 && IsRowBlank(at->chars[p])) --p;
  if (IsRowBlank(at->chars[p])) return 0;
  const float now = xqPageToDisplay(at->page, xqTLCharStart(at->chars[i])).x;
  const float want = now - over;
  if (want - xqPageToDisplay(at->page, xqTLCharEnd(at->chars[p])).x < SpaceBefore(at, i) - 0.01f) return 0;
  XQUndoEdit edit(xqPageGetDoc(at->page), "row cells");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(at)) return 4;
  const int b = i - 1;
  if (!IsTab(at->chars[b])) {
    const XQTextVisual* blank = at->chars[b];
    const bool unwide = xqTLIsControlChar(blank) && xqTLCharCode(blank) == kXQCharSyntheticSpace;
    if (const int status = xqTLInsertChar(at, b + 1, '\t', nullptr, 0, nullptr, nullptr)) return status;
    if (const int status = xqTLDeleteChar(at, b)) return status;
    if (unwide) StartAtTabEnd(at, b);
  }
  const XQTextVisual* tab = at->chars[b];
  const float width = xqPageToDisplay(at->page, xqTLCharEnd(tab)).x - xqPageToDisplay(at->page, xqTLCharStart(tab)).x;
  const float was = xqPageToDisplay(at->page, xqTLCharStart(at->chars[i])).x;
  if (const int status = SetTabWidth(at, b, std::max(0.0f, width + want - was))) return status;
  MarkLaidOut(at);
  edit.Commit();
  return 0;
}

// Whether cell k of the row (after the first) was moved by the edit: its
// first ink stands past where it stood, or on another line than the ink
// of the cells before it (the grown row wrapped before it). A leader's
// dots are a fill, whose start gives way to a longer text before them:
// they are never asked of.
bool CellMovedOn(XQTextLine* line, const XQRowEdit& row, size_t k) {
  if (k == 0 || k >= row.inks.size() || row.inks[k].empty()) return false;
  if (k < row.cells.size() && row.cells[k].leader) return false;
  XQTextLine *on = nullptr, *before_on = nullptr;
  int i = 0, b = 0;
  if (!xqTLFindObject(line, row.inks[k][0].first, &on, &i)) return false;
  for (size_t m = 0; m < k && !before_on; ++m) {
    for (const auto& ink : row.inks[m]) {
      if (xqTLFindObject(line, ink.first, &before_on, &b)) break;
      before_on = nullptr;  // taken out by the edit
    }
  }
  return (before_on && on != before_on) ||
         xqPageToDisplay(on->page, xqTLCharStart(on->chars[i])).x > row.inks[k][0].second + kSameEdge;
}

// The blanks of the run before boundary j of the row but the boundary's
// own (which a tab takes the place of) go: once the row is set cell by
// cell its tabs keep each cell at its column, and blanks kept before a tab
// would hold the cells after a grown cell off theirs by their width. The
// run may reach back over a line end where the grown row wrapped. A
// search over the page going on from a blank that went goes on from the
// glyph after the run.
// *first gets the first line a blank went from. 0 or the code reported.
int GiveRunToTab(XQTextLine* line, const XQRowEdit& row, size_t j, XQTextLine** first) {
  XQTextLine* l = nullptr;
  int i = 0;
  if (j >= row.bounds.size() || !xqTLFindObject(line, row.bounds[j], &l, &i)) return 0;
  std::vector<std::pair<XQTextLine*, int>> blanks;
  for (int walked = 0; walked < kMostRowChars && xqTLPrevPos(&l, &i); ++walked) {
    const XQTextVisual* c = l->chars[i];
    if (IsTab(c) || !IsRowBlank(c)) break;
    if (!IsTabbableBlank(c)) return 0;  // a blank that draws: the run stays whole
    blanks.emplace_back(l, i);
  }
  // Later ones first: the indexes before them stand.
  for (const auto& [on, at] : blanks) {
    if (const int status = xqTLDeleteChar(on, at)) return status;
    MarkLaidOut(on);
    *first = on;
  }
  return 0;
}

// Reflows the box of `gave`. Under a scope keeping each line of a
// paragraph of rows as it broke, the lines a grown row wrapped onto would
// stay apart: they go on with the row's first line, while the rows about
// it stay lines of their own. 0 or the code reported.
int ReflowRowBack(XQTextLine* gave, XQTextLine* line, const XQRowEdit& row) {
  XQTextLine *first = nullptr, *last = nullptr;
  if (XQTLRowLinesScope::Row() && !XQTLRowLinesScope::Rows()) {
    for (const auto& cell : row.inks) {
      for (const auto& ink : cell) {
        XQTextLine* at = nullptr;
        int i = 0;
        if (!xqTLFindObject(line, ink.first, &at, &i)) continue;  // deleted
        if (!first) first = at;
        last = at;
      }
    }
  }
  std::vector<const XQTextLine*> others;
  if (first && last && first != last) {
    XQTextLine* const para_last = xqTLParaLastLine(first);
    bool in_row = false;
    int walked = 0;
    for (XQTextLine* l = xqTLParaFirstLine(first); l && walked < kMostBoxLines; l = l->next, ++walked) {
      if (l == first) in_row = true;
      if (!in_row) others.push_back(l);
      if (l == last) in_row = false;
      if (l == para_last) break;
    }
  }
  if (others.empty()) return xqTLReflow(gave);
  const XQTLRowLinesScope row_back(first, &others);
  return xqTLReflow(first);
}

// A grown cell takes its room from the runs of blanks beside it: the one
// after it, and for a cell that keeps its end or middle the one before
// it. Laid out again, a row that wrapped for the blanks' width comes back
// onto its line. 0 or the code reported.
int TakeRoomFromRuns(XQTextLine* line, const XQRowEdit& row) {
  if (!line || row.across || !CellMovedOn(line, row, row.edited + 1)) return 0;
  XQTextLine* gave = nullptr;
  if (const int status = GiveRunToTab(line, row, row.edited, &gave)) return status;
  if (row.edited > 0 && row.edited < row.cells.size() && row.cells[row.edited].keep != 'L') {
    if (const int status = GiveRunToTab(line, row, row.edited - 1, &gave)) return status;
  }
  return gave ? ReflowRowBack(gave, line, row) : 0;
}

// The edited cell of a row standing on line `at` (its boundaries' blanks
// at `bounds`) set smaller, to `least` of its size at the least, where its
// grown text is wider than its column's room: from its column's kept edge
// to a word space before the next cell's place (the box's measure `limit`
// after the last cell), and for a cell keeping its end or middle from a
// word space after the cell before. Set in steps of 5 %, as a box's fit
// sets its text; a cell with columns of its own or a leader is not.
// *scale: the share of its size the cell is set at (1 where it fits as it
// is or cannot fit so). 0 or the code reported.
int FitCellToColumn(XQTextLine* at, const std::vector<int>& bounds, const XQRowEdit& row,
                    const std::vector<XQRowCell>& cells, float limit, float least, float* scale) {
  *scale = 1;
  const size_t k = row.edited;
  if (!(least < 1) || row.across || k >= cells.size() || cells.size() != bounds.size() + 1) return 0;
  // A cell with columns of its own (wide gaps within it) keeps their
  // places: set smaller, they closed up.
  if (std::any_of(row.wideBefore.begin(), row.wideBefore.end(), [](char wide) { return wide != 0; })) return 0;
  const int from = k ? bounds[k - 1] + 1 : 0, to = k < bounds.size() ? bounds[k] : TextCount(at);
  float left = std::numeric_limits<float>::infinity(), right = -left;
  for (int i = from; i < to; ++i) {
    const XQTextVisual* c = at->chars[i];
    if (IsRowBlank(c) || xqTLIsControlChar(c)) continue;
    // A leader of its own gives way to the text before it: the cell is
    // not set smaller for it.
    if (xqTLCharCode(c) == '.' && LeaderFrom(at, i)) return 0;
    left = std::min(left, xqPageToDisplay(at->page, xqTLCharStart(c)).x);
    right = std::max(right, xqPageToDisplay(at->page, xqTLCharEnd(c)).x);
  }
  const float w = right - left;
  if (!(w > 0)) return 0;
  const XQRowCell& cell = cells[k];
  const float hi = k + 1 < cells.size() ? cells[k + 1].left - SpaceBefore(at, bounds[k]) : limit;
  // A leader before the cell gives way to it, as one after it does.
  const float lo = k && !cells[k - 1].leader ? cells[k - 1].right + SpaceBefore(at, bounds[k - 1])
                                             : -std::numeric_limits<float>::infinity();
  const float start = k ? cell.left : left;
  const float mid = (cell.left + cell.right) / 2;
  const float room = cell.keep == 'R'   ? std::min(cell.right, hi) - lo
                     : cell.keep == 'C' ? 2 * std::min(mid - lo, hi - mid)
                                        : hi - start;
  if (w <= room + kSameEdge || !(room > 0)) return 0;
  float set = 1;
  while (set * w > room + 0.01f && set > least) set = std::max(least, set * 0.95f);
  if (set * w > room + kSameEdge) return 0;
  XQUndoEdit edit(xqPageGetDoc(at->page), "row cells");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(at)) return 4;
  // Each glyph set smaller where its pen stood, the next one from its end
  // past the gap the page set between them (a word gap drawn by
  // positioning alone), that gap set smaller too; the rest of the line
  // after the cell moved by what it gave up.
  XQPoint pen = xqTLCharStart(at->chars[from]), end_was = pen;
  for (int i = from; i < to; ++i) {
    XQTextVisual* c = at->chars[i];
    if (!c) continue;
    const XQPoint was = xqTLCharStart(c);
    pen = XQPoint{pen.x + (was.x - end_was.x) * set, pen.y + (was.y - end_was.y) * set};
    end_was = xqTLCharEnd(c);
    if (!xqTLIsControlChar(c)) {
      xqTLCharScaleToSize(c, xqTLCharShownSize(c) * set);
      c->header.bbox = XQRect{};
      XQMatrix m = xqMatrixFromArray(c->matrix);
      xqTextLayout(c, m);
    }
    const XQPoint now = xqTLCharStart(c);
    xqTLMoveChar(c, XQPoint{pen.x - now.x, pen.y - now.y});
    pen = xqTLCharEnd(c);
    if (const int status = xqPageMarkModified(at->page, &c->header)) return status;
  }
  if (to < at->count) {
    const XQPoint next = xqTLCharStart(at->chars[to]);
    const XQPoint d{pen.x - next.x, pen.y - next.y};
    for (int j = to; j < at->count; ++j) xqTLMoveChar(at->chars[j], d);
  }
  MarkLaidOut(at);
  if (const int status = xqTLReflow(at)) return status;
  edit.Commit();
  *scale = set;
  return 0;
}

// Where the kept edge of a cell stands: its first ink's start, its last
// ink's end, or their middle.
float KeptEdge(const XQTextLine* l, int first, int last, char keep) {
  const float a = xqPageToDisplay(l->page, xqTLCharStart(l->chars[first])).x;
  const float b = xqPageToDisplay(l->page, xqTLCharEnd(l->chars[last])).x;
  return keep == 'R' ? b : keep == 'C' ? (a + b) / 2 : a;
}

// The places of the cells after the row's tabs at `at` (on line l), as
// they stand once set; none where a tab is not one or a cell has no ink.
void ReadPlaces(XQTextLine* l, const std::vector<int>& at, const std::vector<XQRowCell>& cells, XQRowPlaces* out) {
  *out = XQRowPlaces{};
  out->line = l;
  for (size_t j = 0; j < at.size() && j + 1 < cells.size(); ++j) {
    if (at[j] < 0 || at[j] >= l->count || !IsTab(l->chars[at[j]])) {
      *out = XQRowPlaces{};
      return;
    }
    const int end = j + 1 < at.size() ? at[j + 1] : TextCount(l);
    int first = -1, last = -1;
    for (int i = at[j] + 1; i < end && i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (IsRowBlank(c) || xqTLIsControlChar(c)) continue;
      if (first < 0) first = i;
      last = i;
    }
    if (first < 0) {
      *out = XQRowPlaces{};
      return;
    }
    const char keep = cells[j + 1].keep;
    out->cells.push_back(XQRowPlaces::Cell{l->chars[at[j]], l->chars[first], l->chars[last], keep,
                                           KeptEdge(l, first, last, keep)});
  }
}

}  // namespace

namespace {

// Where each cell of `places` stands now: its boundary's line, the tab's
// and the cell's first and last inked characters' indexes. False where one
// is gone or the cell is no longer after its tab on one line.
struct CellAt {
  XQTextLine* on;
  int tab, first, last;
};
bool FindCells(const XQRowPlaces& places, std::vector<CellAt>* at) {
  at->clear();
  for (const XQRowPlaces::Cell& cell : places.cells) {
    CellAt c{nullptr, 0, 0, 0};
    XQTextLine *on_first = nullptr, *on_last = nullptr;
    if (!xqTLFindObject(places.line, cell.tab, &c.on, &c.tab) ||
        !xqTLFindObject(places.line, cell.first, &on_first, &c.first) ||
        !xqTLFindObject(places.line, cell.last, &on_last, &c.last)) {
      return false;
    }
    if (c.on != on_first || c.on != on_last || !IsTab(c.on->chars[c.tab]) || c.first <= c.tab || c.last < c.first) {
      return false;
    }
    at->push_back(c);
  }
  return true;
}

// Whether every cell stands on one line at its column's edge.
bool PlacesStand(const XQRowPlaces& places) {
  std::vector<CellAt> at;
  if (!FindCells(places, &at)) return false;
  for (size_t k = 0; k < at.size(); ++k) {
    if (at[k].on != at[0].on) return false;
    const XQRowPlaces::Cell& cell = places.cells[k];
    if (std::fabs(cell.x - KeptEdge(at[k].on, at[k].first, at[k].last, cell.keep)) > kSameEdge) return false;
  }
  return true;
}

}  // namespace

int xqRowPlacesKeep(const XQRowPlaces& places, bool* stands) {
  const XQUprightRowsFrame upright(BoxOf(places.line), true);
  if (stands) *stands = true;
  if (!places.line || places.cells.empty()) return 0;
  std::unique_ptr<XQUndoEdit> edit;
  const auto capture = [&](XQTextLine* l) {
    if (edit) return true;
    edit = std::make_unique<XQUndoEdit>(xqPageGetDoc(l->page), "row cells", true);
    edit->MarkTextEdit();
    return edit->CaptureChain(l);
  };
  XQTextLine* at = nullptr;
  bool kept = true;
  for (const XQRowPlaces::Cell& cell : places.cells) {
    XQTextLine *on = nullptr, *on_first = nullptr, *on_last = nullptr;
    int i = 0, first = 0, last = 0;
    if (!xqTLFindObject(places.line, cell.tab, &on, &i) || !xqTLFindObject(places.line, cell.first, &on_first, &first) ||
        !xqTLFindObject(places.line, cell.last, &on_last, &last)) {
      kept = false;
      break;
    }
    // Set on more than one line, the row is no row any more.
    if (on != on_first || on != on_last || (at && on != at) || !IsTab(on->chars[i]) || first <= i || last < first) {
      kept = false;
      break;
    }
    at = on;
    const float d = cell.x - KeptEdge(at, first, last, cell.keep);
    if (std::fabs(d) <= 0.01f) continue;
    const XQTextVisual* tab = at->chars[i];
    const float width =
        xqPageToDisplay(at->page, xqTLCharEnd(tab)).x - xqPageToDisplay(at->page, xqTLCharStart(tab)).x;
    if (width + d < SpaceBefore(at, i) - 0.01f) {
      kept = false;
      break;
    }
    if (!capture(at)) return 4;
    if (const int status = SetTabWidth(at, i, width + d)) return status;
  }
  if (kept && at && edit) {
    MarkLaidOut(at);
    if (const int status = xqTLReflow(at)) return status;
  }
  if (edit) edit->Commit();
  // Read after the reflow: what the page shows, not what was meant.
  if (stands) *stands = PlacesStand(places);
  return 0;
}

// Once the new text stands, the row's boundaries become tabs, each as wide
// as keeps the cell after it at its column's start, end or middle.
// *placed: every cell stands so. Where they could not all, a row of blanks
// is left as the new text left it: pushed on past its neighbours it could
// wrap once its box is fitted to its room. 0 or the code reported.
int xqRowEditPlace(XQTextLine* line, const XQRowEdit& row, const XQRowColumns& known, bool* placed,
                   std::vector<size_t>* off, XQRowPlaces* places, float least_scale, float* scaled) {
  const XQUprightRowsFrame upright(BoxOf(line), true);
  *placed = false;
  if (scaled) *scaled = 1;
  if (places) *places = XQRowPlaces{};
  std::vector<size_t> pushed;
  if (!off) off = &pushed;
  off->clear();
  if (const int status = TakeRoomFromRuns(line, row)) return status;
  XQTextLine* at_line = nullptr;
  std::vector<int> at(row.bounds.size(), -1);
  for (size_t j = 0; j < row.bounds.size(); ++j) {
    XQTextLine* l = nullptr;
    if (!xqTLFindObject(line, row.bounds[j], &l, &at[j])) return 0;
    // Set on more than one line, the row is no row any more.
    if (at_line && l != at_line) return 0;
    at_line = l;
  }
  if (!at_line) return 0;
  XQGalley* g = xqTLGalleyOfLine(at_line);
  if (!g) return 0;
  // The line's measure: the box's widest line as it stood, or the row
  // itself where the reflow let the new text take it further on one line.
  XQRowColumns measure;
  measure.page = known.page;
  XQRowColumns::Box& box = measure.boxes[g];
  if (auto stood = known.boxes.find(g); stood != known.boxes.end()) box.reach = stood->second.reach;
  box.reach = std::max(box.reach, at_line->endX > 0 ? at_line->endX : at_line->bbox.right);
  // The measure xqTranslateRowPlace keeps the row to.
  const XQDisplayRect frame = xqPageRectToDisplay(at_line->page, g->group.header.bbox);
  std::vector<XQRowCell> cells = row.cells;
  if (const int status = RoomForLastCell(at_line, at.back(), row,
                                         std::min(frame.right, std::max(cells.back().right, box.reach)), &cells)) {
    return status;
  }
  // Grown past its column's room, the edited cell is set smaller first:
  // only where that cannot fit it either does the row wrap.
  if (least_scale < 1 && CellMovedOn(line, row, row.edited + 1)) {
    float set = 1;
    const float limit = std::min(frame.right, std::max(cells.back().right, box.reach));
    if (const int status = FitCellToColumn(at_line, at, row, cells, limit, least_scale, &set)) return status;
    if (set < 1) {
      if (scaled) *scaled = set;
      for (size_t j = 0; j < row.bounds.size(); ++j) {
        XQTextLine* l = nullptr;
        if (!xqTLFindObject(line, row.bounds[j], &l, &at[j]) || l != at_line) return 0;
      }
    }
  }
  std::vector<XQRowPart> parts;
  for (size_t k = 1; k < row.cells.size(); ++k) parts.push_back(XQRowPart{0, k});
  bool fits = false;
  // A row of a paragraph of rows is its line alone, as a box's last line
  // is; so is one after lines of blanks alone.
  const bool alone = row.alone || row.inPara ||
                     (at_line->prev && !xqTLEndsPara(at_line->prev) &&
                      xqTLGalleyOfLine(at_line->prev) == g && BlanksBefore(at_line));
  if (const int status = xqTranslateRowPlace(at_line, cells, parts, measure, &fits, &at, alone, nullptr, nullptr, off)) {
    return status;
  }
  // A row an earlier replace set cell by cell has its tabs set for the
  // text then: they are set again, as near its cells' places as they go.
  // So is a row whose cells the grown text only pushes on within its
  // measure: the cells after them keep their columns (the result names
  // those pushed off theirs).
  const bool tabbed = std::any_of(at.begin(), at.end(), [&](int i) { return IsTab(at_line->chars[i]); });
  if (!fits && !tabbed && off->empty()) return 0;
  // The last first: the indexes before it stand.
  for (size_t j = row.bounds.size(); j-- > 0;) {
    if (IsTab(at_line->chars[at[j]])) continue;
    // A blank the text after it stood apart from by the line's fit alone
    // (one of no width of its own, or one the page set a positioned gap
    // after): the tab in its place has that room to take up, not the text
    // after it to keep (set at the tab's end, each later cell fell that
    // much short of its column, or ran into the cell before it).
    const XQTextVisual* blank = at_line->chars[at[j]];
    const bool unwide = (xqTLIsControlChar(blank) && xqTLCharCode(blank) == kXQCharSyntheticSpace) ||
                        (at[j] + 1 < at_line->count &&
                         std::fabs(xqPageToDisplay(at_line->page, xqTLCharStart(at_line->chars[at[j] + 1])).x -
                                   xqPageToDisplay(at_line->page, xqTLCharEnd(blank)).x) > 0.01f);
    if (const int status = xqTLInsertChar(at_line, at[j] + 1, '\t', nullptr, 0, nullptr, nullptr)) return status;
    if (const int status = xqTLDeleteChar(at_line, at[j])) return status;
    if (unwide) StartAtTabEnd(at_line, at[j]);
  }
  // The boundaries' tabs alone: a cell's own gaps kept as tabs by an edit
  // before are no boundaries.
  // The row's first ink where it stood before the edit, the edit's text
  // not before it.
  const std::pair<const XQTextVisual*, float>* first_at =
      !row.inks.empty() && !row.inks[0].empty() && row.edited == 0 && row.editInk == 0 ? nullptr
      : !row.inks.empty() && !row.inks[0].empty()                                    ? &row.inks[0][0]
                                                                                     : nullptr;
  // An edited first cell whose column keeps its end (a label set flush
  // right) or its middle keeps it, within its box, where its text is no
  // wider than it was: set from the row's start, a shorter label left its
  // column's edge.
  std::pair<const XQTextVisual*, float> first_kept{nullptr, 0.0f};
  if (row.edited == 0 && cells[0].keep != 'L' && at[0] > 0) {
    float left = std::numeric_limits<float>::infinity(), right = -left;
    for (int i = 0; i < at[0]; ++i) {
      const XQTextVisual* c = at_line->chars[i];
      if (IsRowBlank(c) || xqTLIsControlChar(c)) continue;
      if (!first_kept.first) first_kept.first = c;
      left = std::min(left, xqPageToDisplay(at_line->page, xqTLCharStart(c)).x);
      right = std::max(right, xqPageToDisplay(at_line->page, xqTLCharEnd(c)).x);
    }
    const float w = right - left;
    const float want = cells[0].keep == 'R' ? cells[0].right - w : (cells[0].left + cells[0].right - w) / 2;
    if (first_kept.first && w > 0 && want + w <= cells[0].right + kSameEdge &&
        want >= std::min(cells[0].left, std::min(frame.left, frame.right)) - kSameEdge) {
      first_kept.second = want;
      first_at = &first_kept;
    }
  }
  if (const int status = xqTranslateRowPlace(at_line, cells, parts, measure, placed, nullptr, alone, &at, first_at, off)) {
    return status;
  }
  if (places) ReadPlaces(at_line, at, cells, places);
  return 0;
}


int xqRowEditNarrowTabs(XQTextLine* line, const XQRowEdit& row) {
  const XQUprightRowsFrame upright(BoxOf(line), true);
  if (!line || !row.inPara || row.bounds.empty()) return 0;
  XQTextLine* at_line = nullptr;
  std::vector<int> tabs;
  for (const XQTextVisual* bound : row.bounds) {
    XQTextLine* l = nullptr;
    int i = 0;
    if (!xqTLFindObject(line, bound, &l, &i) || (at_line && l != at_line)) return 0;
    at_line = l;
    if (IsTab(l->chars[i])) tabs.push_back(i);
  }
  if (tabs.empty()) return 0;
  XQUndoEdit edit(xqPageGetDoc(at_line->page), "row cells");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(at_line)) return 4;
  for (const int i : tabs) {
    if (const int status = SetTabWidth(at_line, i, SpaceBefore(at_line, i))) return status;
  }
  MarkLaidOut(at_line);
  edit.Commit();
  return 0;
}

namespace {

// A cell's text for a warning, in double quotes.
std::string CellTextQuoted(const std::u16string& text) {
  char* utf8 = istrtoUTF8Alloc(text.c_str());
  std::string out(1, '"');
  if (utf8) out.append(utf8);
  out.push_back('"');
  std::free(utf8);
  return out;
}

// How a row left as the grown text set it reads on the page: the cells
// wrapped onto a line below its first cell's, and those pushed off their
// columns, each named by its text; the row on one line where none of its
// cells was found, or the edited cell's start moved along it; empty where
// each cell stands on the row's line, at its column. A leader's dots are a
// fill, whose start gives way to the longer text before them: pushed on
// along the line they are not told, moved back or closed up short of their
// end they are.
// With `lost_cells`, whether a cell but the edited one has none of its
// first ink left (set again since, where the edit took none of it).
std::string CellsAsSet(XQTextLine* line, const XQRowEdit& row, bool* lost_cells = nullptr) {
  const XQTextLine* first_on = nullptr;
  std::vector<size_t> wrapped, off;
  bool edited_moved = false;  // the edited cell's first ink left its place
  if (lost_cells) *lost_cells = false;
  for (size_t k = 0; k < row.inks.size(); ++k) {
    if (row.inks[k].empty()) continue;
    const auto& [c, x] = row.inks[k][0];
    XQTextLine* on = nullptr;
    int i = 0;
    if (!xqTLFindObject(line, c, &on, &i)) {  // deleted
      if (lost_cells && k != row.edited) *lost_cells = true;
      continue;
    }
    if (!first_on) first_on = on;
    // (Cells an emptying edit took out leave the cells short of the inks.)
    const bool leader = row.cells.size() == row.inks.size() && row.cells[k].leader;
    const float now_x = xqPageToDisplay(on->page, xqTLCharStart(on->chars[i])).x;
    const bool moved = std::fabs(now_x - x) > kSameEdge;
    // A leader gives way at its start; moved back, or closed up short of
    // where it ended, it no longer leads to its figure. Both as the dots
    // stood before the command's first edit in the row.
    const bool was_known = k < row.leaderWas.size() && !std::isnan(row.leaderWas[k].first);
    const float start_was = was_known ? row.leaderWas[k].first : x;
    bool short_end = leader && now_x < start_was - kSameEdge;
    if (leader && !short_end) {
      XQTextLine* end_on = nullptr;
      int e = 0;
      const auto& [last, last_x] = row.inks[k].back();
      const float end_was = was_known ? row.leaderWas[k].second : last_x;
      short_end = xqTLFindObject(line, last, &end_on, &e) && end_on == on &&
                  xqPageToDisplay(on->page, xqTLCharStart(on->chars[e])).x < end_was - kSameEdge;
    }
    if (on != first_on) {
      wrapped.push_back(k);
    } else if (k != row.edited && (leader ? short_end : moved)) {
      off.push_back(k);
    } else if (k == row.edited && moved) {
      edited_moved = true;
    }
  }
  if (first_on && wrapped.empty() && off.empty() && !edited_moved) return std::string();
  const auto names = [&](const std::vector<size_t>& ks) {
    std::string named;
    for (size_t n = 0; n < ks.size() && n < 8; ++n) {
      named += (n ? ", " : "") + CellTextQuoted(ks[n] < row.texts.size() ? row.texts[ks[n]] : std::u16string());
    }
    if (ks.size() > 8) named += ", ...";
    return named;
  };
  std::string told;
  if (!wrapped.empty()) {
    told = "the row wraps, " + std::string(wrapped.size() == 1 ? "the cell " : "the cells ") + names(wrapped) +
           " set on a line below the row";
  }
  if (!off.empty()) {
    told += (told.empty() ? "" : "; ") + std::string(off.size() == 1 ? "the cell " : "the cells ") + names(off) +
            (off.size() == 1 ? " is pushed off its column" : " are pushed off their columns");
  }
  if (told.empty()) told = "the row is set as one line, its cells may stand off their columns";
  return told;
}

}  // namespace

int xqRowEditKeep(XQTextLine* line, XQRowEdit row, const XQRowColumns& known, bool emptied, std::string* lost,
                  XQRowPlaces* places, float least_scale, float* scaled, bool* as_set) {
  const XQUprightRowsFrame upright(BoxOf(line), true);
  lost->clear();
  if (as_set) *as_set = false;
  if (scaled) *scaled = 1;
  if (places) *places = XQRowPlaces{};
  // A row of a paragraph wrapped by a grown cell's blanks comes back onto
  // its line once they give up their room.
  if (row.inPara && line && !OnOneLine(line, row)) {
    if (const int status = TakeRoomFromRuns(line, row)) return status;
  }
  // A row of a paragraph set again as running text, its cells run into
  // the lines about it, has no cells left to keep.
  if (row.inPara && line && !OnOneLine(line, row)) {
    if (line && !CellsStand(line, row)) {
      *lost = " moved the row's other cells: the row is set again as a line of its paragraph, its cells' columns "
              "lost";
    }
    return 0;
  }
  if (emptied && row.whole > 1) {
    // An emptied cell is no cell: the blank before it stays a blank.
    row.cells.erase(row.cells.begin() + std::ptrdiff_t(row.whole - 1));
    row.bounds.erase(row.bounds.begin() + std::ptrdiff_t(row.whole - 2));
    if (row.cells.size() < 2) row.cells.clear();
  }
  if (row.cells.empty() || !line) return 0;
  bool placed = false;
  std::vector<size_t> off;
  if (row.across) {
    // What it joined, by the cells' text as they stood.
    std::string joined;
    if (!row.joinedBefore.empty() && !row.joinedAfter.empty()) {
      joined = ", joining " + CellTextQuoted(row.joinedBefore) + " and " + CellTextQuoted(row.joinedAfter);
    }
    *lost = " took in the gap between two of its cells" + joined +
            ": the row is set as one line, its cells' columns lost";
    if (const int status = KeepFirstInk(line, row)) return status;
  } else if (emptied && row.whole == 1) {
    // Nothing before the row's second cell to widen.
    *lost = " left its first cell empty: the row is set as one line, its cells' columns lost";
  } else if (const int status = xqRowEditPlace(line, row, known, &placed, &off, places, least_scale, scaled)) {
    return status;
  } else if (!placed && !off.empty()) {
    // Set cell by cell, the cells the grown text pushed on named by their
    // text as they read.
    std::string named;
    for (size_t n = 0; n < off.size() && n < 8; ++n) {
      const size_t k = off[n];
      named += (n ? ", " : "") + CellTextQuoted(k < row.texts.size() ? row.texts[k] : std::u16string());
    }
    if (off.size() > 8) named += ", ...";
    *lost = off.size() == 1 ? " does not fit its cell: the cell " + named +
                                  " is pushed off its column by the text before it, the row's other cells keep theirs"
                            : " does not fit its cell: the cells " + named +
                                  " are pushed off their columns by the text before them, the row's other cells keep "
                                  "theirs";
  } else if (!placed) {
    // Told as the line now stands: the reflow may have wrapped the row.
    if (std::string as = CellsAsSet(line, row); !as.empty()) *lost = " does not fit its cell: " + as;
    if (as_set) *as_set = true;
  } else if (const int status = KeepCellGaps(line, row, false, 0)) {
    return status;
  } else if (const int status = KeepCellGaps(line, row, true, ReachOf(line, known))) {
    return status;
  }
  return 0;
}

bool xqRowEditTellAgain(XQTextLine* line, const XQRowEdit& row, std::string* lost) {
  const XQUprightRowsFrame upright(BoxOf(line));
  lost->clear();
  if (!line) return false;
  bool lost_cells = false;
  const std::string as = CellsAsSet(line, row, &lost_cells);
  // A cell set again since (its glyphs made anew) is not found by them.
  if (lost_cells) return false;
  if (!as.empty()) {
    *lost = " does not fit its cell: " + as;
  } else if (!xqRowEditCellsStand(line, row)) {
    // On its line again, as xqRowEditKeep's caller asks of a row set whole.
    *lost = " moved text of the row's other cells off the columns it stood in";
  } else if (!xqRowEditOwnGapsStand(line, row)) {
    *lost = " closed up the columns within its cell";
  }
  return true;
}

namespace {

// A line whose ink runs from left to right, in a justified paragraph
// another of whose full lines, running text with no cell's gap, runs
// between the same edges: its wide gaps are the spread of a line of few
// words, not a row's cells. (After a save, the first line of such a
// paragraph was read as a row, and a deletion across its start named it
// and joined it to the line above as a row's rest.)
bool SpreadAsItsParagraph(XQTextLine* n, float left, float right) {
  XQTextLine* last = xqTLParaLastLine(n);
  if (!last || last == n || !xqAlignIsJustified(xqTLParaGetAlign(n))) return false;
  constexpr float kEdge = 2 * kSameEdge;
  int walked = 0;
  for (XQTextLine* m = xqTLParaFirstLine(n); m && m != last && walked < kMostBoxLines; m = m->next, ++walked) {
    if (m == n || m->galley != n->galley || m->count <= 2 || m->count > kMostRowChars) continue;
    bool plain = true;
    const std::vector<Span> spans = InkSpans(m, 0, TextCount(m), &plain, true, true);
    if (spans.size() == 1 && std::fabs(spans.front().left - left) <= kEdge &&
        std::fabs(spans.front().right - right) <= kEdge) {
      return true;
    }
  }
  return false;
}

// The rows of the lines first..last of l's box (l's paragraph, or the
// paragraphs a deletion joins), but the lines skip0..skip1 (the edited
// ones). Where one of those is a row itself: with `cut`, the text of each
// such row whose ink the deletion of skip0's characters from i0 to skip1's
// to i1 takes only in part goes to `cut`; without, there are no rows (the
// edited line is no running line).
XQParaRows ReadParaRows(XQTextLine* l, XQTextLine* first, XQTextLine* last, XQTextLine* skip0, XQTextLine* skip1,
                        int i0, int i1, XQRowColumns* known, std::vector<std::u16string>* cut) {
  XQParaRows rows;
  XQGalley* g = xqTLGalleyOfLine(l);
  if (!g) return rows;
  if (known->page != l->page) {
    known->boxes.clear();
    known->otherGap.clear();
    known->rowless.clear();
    known->firstInks.clear();
    known->page = l->page;
  }
  // A box of running text alone is told once: a replace asks at every
  // match, and the boxes are read alone.
  // A line parts into cells at a cell-wide gap, or at a leader and the
  // figure after it, as a row edited alone does: a contents block's or a
  // census table's lines, their dots run to within a word space of their
  // figures, are rows too.
  const auto may_be_row = [](XQTextLine* n) {
    if (n->count <= 2 || n->count > kMostRowChars) return false;
    if (MayHoldCellsAcross(n)) return true;
    // Only a leader parts such a line: most lines have none, and are passed
    // over without measuring their ink.
    if (!MayHoldLeaderDots(n)) return false;
    bool plain = true;
    return InkSpans(n, 0, TextCount(n), &plain, false, true).size() >= 2 && plain;
  };
  auto told = known->rowless.find(g);
  if (told == known->rowless.end()) {
    bool any = false;
    int walked = 0;
    for (XQTextLine* n = g->firstLine; n && !any && walked < kMostBoxLines; n = n->next, ++walked) {
      if (xqTLGalleyOfLine(n) != g) break;
      any = may_be_row(n);
    }
    told = known->rowless.emplace(g, !any).first;
  }
  if (told->second) return rows;
  if (!first || first == last) return rows;
  // A justified paragraph is set anew to its measure, its lines' wide
  // spaces among them: those are no cells' gaps, and it holds no rows (nor
  // rows cut). Told before its lines are read: a replace asks at every match.
  if (xqAlignIsJustified(xqTLParaGetAlign(l))) return rows;
  std::vector<std::u16string> cut_here;
  bool skipping = false;
  int walked = 0;
  for (XQTextLine* n = first; n; n = n->next) {
    if (xqTLGalleyOfLine(n) != g || ++walked > kMostBoxLines) return {};
    if (n == skip0) skipping = true;
    if (may_be_row(n)) {
      bool plain = true;
      const std::vector<Span> spans = InkSpans(n, 0, TextCount(n), &plain, true, true);
      if (spans.size() >= 2 && plain && !SpreadAsItsParagraph(n, spans.front().left, spans.back().right)) {
        if (skipping) {
          // The edited line a row itself: it is no running line.
          if (!cut) return {};
          const int from = n == skip0 ? i0 : 0, to = n == skip1 ? i1 : n->count - 1;
          if (from > spans.front().first || to < spans.back().last) {
            std::u16string text;
            for (int i = spans.front().first; i <= spans.back().last && text.size() < 80; ++i) {
              const XQTextVisual* c = n->chars[i];
              if (IsBlank(c) || tlchar::IsControl(c)) {
                if (!text.empty() && text.back() != u' ') text += u' ';
              } else if (tlchar::CharCode(c) <= 0xFFFF) {
                text += char16_t(tlchar::CharCode(c));
              }
            }
            cut_here.push_back(std::move(text));
          }
        } else {
          rows.lines.push_back(n);
          std::vector<const XQTextVisual*>& heads = rows.heads.emplace_back();
          std::vector<float>& xs = rows.headX.emplace_back();
          for (const Span& span : spans) {
            heads.push_back(n->chars[span.first]);
            xs.push_back(xqPageToDisplay(n->page, xqTLCharStart(n->chars[span.first])).x);
          }
        }
      }
    }
    if (n == skip1) skipping = false;
    if (n == last) break;
  }
  if (cut) *cut = std::move(cut_here);
  return rows;
}

}  // namespace

XQParaRows xqParaRowsRead(XQTextLine* l, XQRowColumns* known) {
  const XQUprightRowsFrame upright(BoxOf(l));
  if (!l || !l->page) return {};
  return ReadParaRows(l, xqTLParaFirstLine(l), xqTLParaLastLine(l), l, l, 0, -1, known, nullptr);
}

XQParaRows xqParaRowsReadAcross(XQTextLine* l0, int i0, XQTextLine* l1, int i1, XQRowColumns* known,
                                std::vector<std::u16string>* cut) {
  const XQUprightRowsFrame upright(BoxOf(l0));
  cut->clear();
  if (!l0 || !l1 || !l0->page || xqTLGalleyOfLine(l0) != xqTLGalleyOfLine(l1)) return {};
  return ReadParaRows(l0, xqTLParaFirstLine(l0), xqTLParaLastLine(l1), l0, l1, i0, i1, known, cut);
}

XQParaRows xqParaRowsReadWhole(XQTextLine* l, XQRowColumns* known) {
  const XQUprightRowsFrame upright(BoxOf(l));
  if (!l || !l->page) return {};
  return ReadParaRows(l, xqTLParaFirstLine(l), xqTLParaLastLine(l), nullptr, nullptr, 0, -1, known, nullptr);
}

bool xqParaRowsStandAgain(XQTextLine* l, const XQParaRows& rows) {
  const XQUprightRowsFrame upright(BoxOf(l));
  if (!l || !l->page) return false;
  // The box as it stands now, read afresh.
  XQRowColumns now_known;
  const XQParaRows now =
      ReadParaRows(l, xqTLParaFirstLine(l), xqTLParaLastLine(l), nullptr, nullptr, 0, -1, &now_known, nullptr);
  if (now.headX.size() != rows.headX.size()) return false;
  for (size_t r = 0; r < rows.headX.size(); ++r) {
    if (now.headX[r].size() != rows.headX[r].size()) return false;
    for (size_t k = 0; k < rows.headX[r].size(); ++k) {
      if (std::fabs(now.headX[r][k] - rows.headX[r][k]) > kSameEdge) return false;
    }
  }
  return true;
}

bool xqParaRowsKept(XQTextLine* line, const XQParaRows& rows) {
  const XQUprightRowsFrame upright(BoxOf(line));
  for (size_t r = 0; r < rows.heads.size(); ++r) {
    const XQTextLine* on = nullptr;
    for (size_t k = 0; k < rows.heads[r].size(); ++k) {
      XQTextLine* at = nullptr;
      int i = 0;
      if (!xqTLFindObject(line, rows.heads[r][k], &at, &i)) continue;  // deleted
      if (on && at != on) return false;
      on = at;
      const XQDisplayPoint now = xqPageToDisplay(at->page, xqTLCharStart(at->chars[i]));
      if (std::fabs(now.x - rows.headX[r][k]) > kSameEdge) return false;
    }
  }
  return true;
}

}  // namespace kyv::Qestra
