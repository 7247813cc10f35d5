// Small queries over a galley.
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtlgalleyquery.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Bounds the walks over lines and the climb through groups, so links that run in a ring still come
// to an end.
constexpr int kMaxWalk = 1000000;

// Lines of one chain are linked through next across galleys, so a walk kept to one galley ends at
// the first line whose galley pointer is not this header.
bool InGalley(const XQTextLine* l, const XQGalley* g) { return l && g && l->galley == &g->group.header; }

}  // namespace

int32_t xqTLGalleyGetNumber(XQTextLine* line, const char* key, int32_t fallback) {
  XQGalley* g = xqTLGalleyOfLine(line);
  SDF::Obj* dict = g && g->galleyDict && xqObjIsKind(g->galleyDict, 1) ? g->galleyDict : nullptr;
  SDF::Obj* v = dict && key ? xqDictFind(dict, key) : nullptr;
  // NaN has to be turned away before the next line: clamp would pass it through, and its cast to
  // an integer is undefined.
  if (!v || !xqObjIsKind(v, 5) || !std::isfinite(xqObjGetDouble(v))) return fallback;
  // Truncates toward zero, then limits to the 32-bit range: -2.7 gives -2 and 3e9 gives
  // 2147483647.
  return int32_t(std::clamp(std::trunc(xqObjGetDouble(v)), -2147483648.0, 2147483647.0));
}

XQTextLine* xqTLGalleyLastTextLine(XQGalley* g) {
  XQTextLine* last = g ? g->firstLine : nullptr;
  int walked = 0;
  for (XQTextLine* l = last; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count > 0) last = l;
  }
  return last;
}

int xqTLGalleyTextLineCount(XQGalley* g) {
  int place = 0, found = 0, walked = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    ++place;
    // Remembers the place, not a tally: lines holding 2, 0, 3 and 0 characters give 3, as the
    // empty line between counts and the trailing one does not.
    if (l->count > 0) found = place;
  }
  return found;
}

int xqTLGalleyChainTextLineCount(XQGalley* g) {
  int n = 0, walked = 0;
  // No InGalley test here, so the walk goes on into the chain's later galleys. Empty lines add
  // nothing: counts of 2, 0, 3 and 0 give 2.
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && walked < kMaxWalk; l = l->next, ++walked) n += l->count > 0;
  return n;
}

XQTextVisual* xqTLGalleyFirstChar(XQGalley* g) {
  int walked = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count > 0) return l->chars[0];
  }
  return nullptr;
}

int xqTLGalleyForEachChar(XQGalley* g, XQGalleyCharCallback fn, void* data) {
  if (!fn) return 0;
  int walked = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      // The line's count and next are read again after the callback returns, so it must leave the
      // current line alive.
      if (const int answer = fn(l->chars[i], data)) return answer;
    }
  }
  return 0;
}

XQGalley* xqTLGalleyOfVisual(XQPage* page, XQVisual* v) {
  if (!page) return nullptr;
  int depth = 0;
  // Starts at the visual itself, so a galley passed in is its own answer.
  for (XQVisual* at = v; at && depth < kMaxWalk; at = at->group, ++depth) {
    if (XQGalley* g = xqTLGalleyOf(at)) return g;
  }
  return nullptr;
}

XQGalley* xqTLGalleyPrev(XQGalley* g, XQPage* page) {
  std::vector<XQVisual*>* list = g && page ? xqPageGalleyList(page) : nullptr;
  if (!list) return nullptr;
  auto at = std::find(list->begin(), list->end(), &g->group.header);
  // A galley missing from the list and one at its head both end here, since at - 1 needs an
  // element before it.
  if (at == list->end() || at == list->begin()) return nullptr;
  return xqTLGalleyOf(*(at - 1));
}

XQPage* xqTLGalleyPage(XQGalley* g) { return g && g->firstLine ? g->firstLine->page : nullptr; }

XQTextLine* xqTLGalleyFirstLineOf(XQVisual* v) {
  XQGalley* g = xqTLGalleyOf(v);
  return g ? g->firstLine : nullptr;
}

int32_t xqTLGalleyChangeCount(const XQGalley* g) { return g ? g->changeCount : 0; }

int xqTLGalleyFromDict(const XQGalley* g) { return g && g->fromDict ? 1 : 0; }

int xqTLGalleyHasVisibleText(const XQGalley* g) { return g && g->hasVisibleText ? 1 : 0; }

char xqTLGalleyGetVAlign(XQTextLine* line) {
  // Goes back to the chain's first line, so any line of a chain gets the same answer.
  XQGalley* g = xqTLGalleyOfLine(xqTLFirstOfChain(line));
  return g ? g->vAlign : 'T';
}

int xqTLGalleySetVAlign(XQTextLine* line, char code) {
  XQTextLine* first = xqTLFirstOfChain(line);
  XQGalley* g0 = xqTLGalleyOfLine(first);
  // Returning before the undo edit is opened keeps a call that changes nothing from starting one.
  if (!g0 || g0->vAlign == code) return 0;
  XQUndoEdit edit(xqPageGetDoc(first->page), "vertical alignment");
  edit.MarkTextEdit();
  // The chain is captured before the loop writes to it, and a failed capture leaves with no galley
  // or line touched.
  if (!edit.CaptureChain(first)) return 0;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxWalk; l = l->next, ++walked) {
    if (XQGalley* g = xqTLGalleyOfLine(l)) g->vAlign = code;
    l->changed = 1;
  }
  xqPageNextSerial(first->page);
  edit.Commit();
  return 1;
}

}  // namespace kyv::Qestra
