// Selections over whole galleys, the chain's text, counts, boxes and
// points, and the walks by paragraph and with insertions.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Selections are built here from galleys, chains, boxes, points or counts, and existing ones are
// walked by character or by paragraph. The builders settle on a first and a last character and
// pass them to xqTLCreateSelection or xqTLSelectionFromPositions, giving null when there is no
// text to hold. The walks resolve the selection's ends to positions first, then follow the line
// chain until the end line. A callback stops its walk by returning nonzero, and the walk then
// returns the recorded error, or 31 when none is recorded.
constexpr int kMaxWalk = 10000000;

// The chain can run on from one galley into the next, so a walk along next has to test every line
// against the galley. Lines point at the galley's group header, hence the address compared. A null
// line is in no galley, which also ends a walk.
bool InGalley(const XQTextLine* l, const XQGalley* g) { return l && g && l->galley == &g->group.header; }

// The galley's line at the index (the last for -1); null past its end.
XQTextLine* GalleyLine(XQGalley* g, int index) {
  if (!g) return nullptr;
  // Any negative index means the last line, not only -1.
  if (index < 0) return xqTLGalleyLastLine(g);
  XQTextLine* l = g->firstLine;
  for (int i = 0; InGalley(l, g) && i < index && i < kMaxWalk; ++i) l = l->next;
  return InGalley(l, g) ? l : nullptr;
}

// A selection from index 0 of first to the last character of last: empty
// lines at either end are passed over towards the other.
XQTextSelection* Span(XQTextLine* first, XQTextLine* last) {
  if (!first || !last) return nullptr;
  int walked = 0;
  while (first && first->count == 0 && first != last && walked++ < kMaxWalk) first = first->next;
  walked = 0;
  while (last && last->count == 0 && last != first && walked++ < kMaxWalk) last = last->prev;
  // When every line between the two is empty, both walks stop on an empty line and there is no
  // character to select.
  if (!first || !last || first->count == 0 || last->count == 0) return nullptr;
  return xqTLCreateSelection(first, &first->chars[0]->header, &last->chars[last->count - 1]->header);
}

bool Ends(XQTextSelection* s, XQTextLine** l0, int* i0, XQTextLine** l1, int* i1) {
  if (!s || !s->line || !s->first || !s->last) return false;
  // The second search starts where the first ended, so the last character is looked for from the
  // first one's line onwards.
  if (!xqTLFindObject(s->line, s->first, l0, i0)) return false;
  return xqTLFindObject(*l0, s->last, l1, i1);
}

// The first and last characters of the galley (in line order) that the
// tests pick; 15 with the message when either is missing.
template <typename First, typename Last>
XQTextSelection* FromGalley(XQGalley* galley, First is_first, Last is_last) {
  if (!galley || !galley->firstLine) return nullptr;
  XQVisual *first = nullptr, *last = nullptr;
  int walked = 0;
  for (XQTextLine* l = galley->firstLine; InGalley(l, galley) && walked < kMaxWalk && !(first && last);
       l = l->next, ++walked) {
    // The two tests run independently on each character, so a single character can be both first
    // and last. The search stops as soon as both are found, and the earliest match in line order
    // wins for each.
    for (int i = 0; i < l->count && !(first && last); ++i) {
      const XQRect box = xqRectNormalised(l->chars[i]->header.bbox);
      if (!first && is_first(box)) first = &l->chars[i]->header;
      if (!last && is_last(box)) last = &l->chars[i]->header;
    }
  }
  // Only a failed search is reported. A missing galley or one without lines gives null with no
  // error recorded.
  if (!first || !last) {
    YZV_REPORT(15, "%s", "unable to locate text from gbboxes for xqTLSelectionFromGalleyAndBBoxes");
    return nullptr;
  }
  return xqTLCreateSelection(galley->firstLine, first, last);
}

// Boxes may differ by half a unit, the limit included: 100 and 100.5 match, 100 and 100.6 do not.
bool Near(float a, float b) { return std::fabs(a - b) <= 0.5f; }

}  // namespace

// Takes the paragraph around each end and joins the start of one to the finish of the other. Both
// are temporary and are freed once the new selection is made; the result is the caller's to free.
XQTextSelection* xqTLSelectExtendToParas(XQTextSelection* selection) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(selection, &l0, &i0, &l1, &i1)) return nullptr;
  XQTextSelection* a = xqTLParaSelection(l0);
  XQTextSelection* b = a ? xqTLParaSelection(l1) : nullptr;
  XQTextSelection* out = a && b ? xqTLCreateSelection(a->line, &a->first->header, &b->last->header) : nullptr;
  xqTLSelectFree(a);
  xqTLSelectFree(b);
  return out;
}

XQTextSelection* xqTLGalleySelection(XQTextLine* line) {
  XQGalley* g = line ? xqTLGalleyOfLine(line) : nullptr;
  if (!g) return nullptr;
  XQTextLine* first = GalleyLine(g, 0);
  XQTextLine* last = GalleyLine(g, -1);
  // With no last line found, the selection covers the first line alone.
  return Span(first, last ? last : first);
}

// Line numbers count from 0. In a galley of three lines, 1 and -1 select the second and third, 1
// and 9 select just the second because the missing end falls back to the start, and a start past
// the end gives null.
XQTextSelection* xqTLGalleyLinesSelection(XQGalley* galley, int n, int m) {
  XQTextLine* first = GalleyLine(galley, n);
  XQTextLine* last = GalleyLine(galley, m);
  return Span(first, last ? last : first);
}

XQTextSelection* xqTLChainTextSelection(XQTextLine* line) {
  if (!line) return nullptr;
  XQTextLine* first = xqTLFirstOfChain(line);
  XQTextLine* last = xqTLLastOfChain(line);
  int walked = 0;
  while (first && first->count == 0 && first != last && walked++ < kMaxWalk) first = first->next;
  walked = 0;
  while (last && last->count == 0 && walked++ < kMaxWalk) last = last->prev;
  // The walk back needs no stop at first: a first line with text ends it there at the latest, and
  // in a chain without text last runs out to null.
  if (!first || !last || first->count == 0) return nullptr;
  // The final mark stays out; a last line of two characters keeps both.
  const int end = std::min(std::max(last->count - 2, 1), last->count - 1);
  // A last line of 5 characters ends at index 3, one of 2 at index 1, and one of 1 at index 0.
  return xqTLSelectionFromPositions(first, 0, last, end);
}

// Starts at index 0 of the given line, or at the next line with text when that one is empty.
XQTextSelection* xqTLSelectToGalleyEnd(XQTextLine* line) {
  XQGalley* g = line ? xqTLGalleyOfLine(line) : nullptr;
  if (!g) return nullptr;
  return Span(line, xqTLGalleyLastLine(g));
}

XQTextSelection* xqTLSelectionFromGalleyAndBBoxes(XQPage* page, XQGalley* galley, const XQRect& firstBox,
                                                  const XQRect& lastBox) {
  (void)page;
  const XQRect a = xqRectNormalised(firstBox), b = xqRectNormalised(lastBox);
  return FromGalley(
      galley,
      [&](const XQRect& r) {
        // The right edge may also fall short, so a box wider than the character still finds it by
        // its left edge: for a box from 10 to 60, a character from 10 to 16 of the same height
        // matches. The last box mirrors this, matching by its right edge.
        return Near(r.top, a.top) && Near(r.bottom, a.bottom) && Near(r.left, a.left) && (Near(r.right, a.right) || r.right <= a.right);
      },
      [&](const XQRect& r) {
        return Near(r.top, b.top) && Near(r.bottom, b.bottom) && Near(r.right, b.right) && (Near(r.left, b.left) || r.left >= b.left);
      });
}

XQTextSelection* xqTLSelectionFromGalleyAndPoints(XQPage* page, XQGalley* galley, XQPoint firstPoint, XQPoint lastPoint) {
  (void)page;
  // All four edges count as inside, so a point on the border between two characters falls to the
  // one that comes first in line order.
  auto holds = [](const XQRect& r, XQPoint p) { return p.x >= r.left && p.x <= r.right && p.y >= r.bottom && p.y <= r.top; };
  return FromGalley(
      galley, [&](const XQRect& r) { return holds(r, firstPoint); }, [&](const XQRect& r) { return holds(r, lastPoint); });
}

XQTextLine* xqTLSelectMarkLinesChanged(XQTextSelection* selection) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(selection, &l0, &i0, &l1, &i1)) return nullptr;
  int walked = 0;
  // Marking begins at the selection's own line, which can lie before the line of its first
  // character. The last line marked is returned.
  for (XQTextLine* l = selection->line; l && walked < kMaxWalk; l = l->next, ++walked) {
    l->changed = 1;
    if (l == l1) break;
  }
  return l1;
}

void xqTLSelectSetFromCount(XQTextSelection* selection, XQTextLine* line, int index, int n) {
  if (!selection || !line || line->count == 0) return;
  if (n == 0) index = 0;
  // An index outside the line is pulled to its nearest character: in a line of 10, -1 becomes 0
  // and 99 becomes 9.
  index = std::clamp(index, 0, line->count - 1);
  if (n > 0) {
    selection->line = line;
    selection->first = line->chars[index];
    selection->count = n;
    XQTextLine* l = line;
    int i = index;
    // The anchor counts as the first character, so n of 3 from index 4 takes two steps and ends at
    // index 6 if the line is long enough.
    for (int k = 0; k < n - 1 && k < kMaxWalk; ++k) {
      if (!xqTLNextPos(&l, &i)) break;  // the chain's end
    }
    if (i < l->count) selection->last = l->chars[i];
  } else if (n < 0) {
    // For a negative count the anchor is the last character and the walk goes back: -3 at index 4
    // starts at index 2. The line is set after the walk, as the start may be on an earlier line.
    selection->last = line->chars[index];
    selection->count = -n;
    XQTextLine* l = line;
    int i = index;
    for (int k = 0; k < -n - 1 && k < kMaxWalk; ++k) {
      if (!xqTLPrevPos(&l, &i)) break;
    }
    selection->line = l;
    selection->first = l->chars[std::clamp(i, 0, l->count - 1)];
  } else {
    selection->line = line;
    selection->first = selection->last = line->chars[0];
    // Both ends name a real character here, so the count of 0 is what tells an empty selection
    // from one of a single character.
    selection->count = 0;
  }
}

int xqTLSelectEnumCharsLive(XQTextSelection* selection, XQTLCharFn fn, void* data) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(selection, &l0, &i0, &l1, &i1)) return 0;
  // Taken before the first callback, so the walk keeps its end even if the callback alters the
  // selection.
  XQTextVisual* const last = selection->last;
  int walked = 0;
  for (XQTextLine* l = l0; l && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count <= 0) {
      if (l == l1) break;
      continue;
    }
    // Where this line's visit ends, read once: characters the callback puts
    // after the current one are visited as well.
    XQTextVisual* const stop = l == l1 ? last : l->chars[l->count - 1];
    // Limits the visits in one line, because a callback that inserts a character each time would
    // keep moving the stop away.
    int visited = 0;
    // The count is read again on every pass, as the callback may have lengthened the line.
    for (int i = l == l0 ? i0 : 0; i < l->count && visited < kMaxWalk; ++i, ++visited) {
      XQTextVisual* c = l->chars[i];
      if (fn && fn(c, l, i, data)) return yzvErrorGet() ? yzvErrorGet() : 31;
      // The end is known by its character, not its index, since insertions before it shift the
      // index.
      if (c == stop) break;
    }
    if (l == l1) break;
  }
  return 0;
}

int xqTLSelectEnumParaDicts(XQTextSelection* selection, XQTLParaDictFn fn, void* data) {
  if (!fn) return 0;
  // Widened to whole paragraphs because the dictionary is read at a paragraph's last line, which
  // may lie beyond the selected text.
  XQTextSelection* whole = xqTLSelectExtendToParas(selection);
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(whole, &l0, &i0, &l1, &i1)) {
    xqTLSelectFree(whole);
    return 0;
  }
  int status = 0, walked = 0;
  for (XQTextLine* l = whole->line; l && walked < kMaxWalk; l = l->next, ++walked) {
    if (xqTLEndsPara(l)) {
      SDF::Obj* dict = xqTLParaGetDict(l, nullptr);
      if (dict && fn(l, dict, data)) {
        status = yzvErrorGet() ? yzvErrorGet() : 31;
        // Leaves the loop instead of returning, so that the widened selection is still freed.
        break;
      }
    }
    if (l == l1) break;
  }
  xqTLSelectFree(whole);
  return status;
}

int xqTLSelectEnumPara(XQTextSelection* selection, XQTLParaTextFn fn, void* data) {
  if (!fn) return 0;
  XQTextLine *l0 = nullptr, *end_line = nullptr;
  int i0 = 0, end_index = 0;
  if (!xqTLSelectGetStart(selection, &l0, &i0) || !xqTLSelectGetEnd(selection, &end_line, &end_index)) return 0;
  XQTextLine* l = l0;
  int from = i0, walked = 0;
  while (l && walked < kMaxWalk) {
    // The paragraph's lines from this one; none past the end position's.
    std::vector<XQTextVisual*> chars;
    XQTextLine* para_last = l;
    for (XQTextLine* p = l; p && walked < kMaxWalk; p = p->next, ++walked) {
      para_last = p;
      // The end index is itself included, hence the 1 added: an end at index 3 takes four
      // characters. The minimum covers an end position standing after the line's last character.
      const int to = p == end_line ? std::min(end_index + 1, p->count) : p->count;
      for (int i = p == l ? from : 0; i < to; ++i) {
        if (!xqTextIsSoftHyphen(p->chars[i])) chars.push_back(p->chars[i]);
      }
      if (p == end_line || xqTLEndsPara(p)) break;
    }
    if (!chars.empty()) {
      // The number passed is one less than the characters gathered: five arrive with 4. The array
      // lives only during the call, so fn must copy whatever it wants to keep. A paragraph that
      // yields no characters causes no call.
      if (fn(chars.data(), int(chars.size()) - 1, data)) return yzvErrorGet() ? yzvErrorGet() : 31;
    }
    if (para_last == end_line || !para_last->next) break;
    l = para_last->next;
    // Only the first paragraph can start in the middle of a line.
    from = 0;
  }
  return 0;
}

}  // namespace kyv::Qestra
