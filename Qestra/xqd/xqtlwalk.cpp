// Walks over a chain's lines.
#include "Qestra/xqd/xqtlwalk.h"

#include <algorithm>
#include <vector>

#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxWalk = 1000000;

// An index past the end means the last character: in a line of 5, index 9 looks at chars[4]. Empty
// lines and negative indexes give false.
bool ControlAt(const XQTextLine* line, int index, uint32_t a, uint32_t b) {
  if (!line || line->count == 0 || index < 0) return false;
  const XQTextVisual* c = line->chars[std::min(index, line->count - 1)];
  if (!xqTLIsControlChar(c)) return false;
  const uint32_t code = xqTLCharCode(c);
  return code == a || code == b;
}

}  // namespace

bool xqTLEndsParaOrBreak(const XQTextLine* line) {
  return line && ControlAt(line, line->count - 1, kXQCharParaEnd, kXQCharLineBreak);
}

bool xqTLEndsParaOrPlaceholder(const XQTextLine* line) {
  return line && ControlAt(line, line->count - 1, kXQCharParaEnd, kXQCharPlaceholder);
}

bool xqTLEndsBreakAt(const XQTextLine* line, int index) { return ControlAt(line, index, kXQCharLineBreak, kXQCharParaEnd); }

XQTextLine* xqTLLastLine(XQTextLine* line) {
  XQTextLine* last = line;
  int walked = 0;
  while (last && last->next && walked++ < kMaxWalk) last = last->next;
  // The way back over trailing empty lines may pass the line the walk started from. In a chain of
  // nothing but empty lines it stops at the first, so the result can still be empty.
  walked = 0;
  while (last && last->count == 0 && last->prev && walked++ < kMaxWalk) last = last->prev;
  return last;
}

XQTextLine* xqTLNextLine(XQTextLine* line) { return line ? line->next : nullptr; }

XQTextLine* xqTLNextNonEmptyLine(XQTextLine* line) {
  XQTextLine* l = line ? line->next : nullptr;
  int walked = 0;
  while (l && l->count == 0 && walked++ < kMaxWalk) l = l->next;
  return l;
}

// The start may be anywhere in a paragraph. Without a paragraph end ahead the result is null.
XQTextLine* xqTLNextParaFirstLine(XQTextLine* line) {
  XQTextLine* l = line;
  int walked = 0;
  while (l && !xqTLEndsPara(l) && walked++ < kMaxWalk) l = l->next;
  return l ? xqTLNextNonEmptyLine(l) : nullptr;
}

XQTextLine* xqTLPrevParaFirstLine(XQTextLine* line) {
  XQTextLine* first = xqTLParaFirstLine(line);
  XQTextLine* before = first ? first->prev : nullptr;
  return before ? xqTLParaFirstLine(before) : nullptr;
}

// A block is narrower than a paragraph: it also starts after a line break or an empty line.
XQTextLine* xqTLBlockFirstLine(XQTextLine* line) {
  XQTextLine* l = line;
  int walked = 0;
  while (l && l->prev && l->prev->count > 0 && !xqTLEndsParaOrBreak(l->prev) && walked++ < kMaxWalk) l = l->prev;
  return l;
}

// Counts from the given line, not from the paragraph's start. Two lines that end the chain without
// a paragraph end give 3.
int xqTLParaLineCount(XQTextLine* line) {
  if (!line) return 0;
  int n = 1, walked = 0;
  XQTextLine* l = line;
  while (!xqTLEndsPara(l) && walked++ < kMaxWalk) {
    l = l->next;
    // A chain without a paragraph end counts the end it lacks.
    ++n;
    if (!l) break;
  }
  return n;
}

// Control characters count too, so the paragraph end itself adds one.
int xqTLParaCharCount(XQTextLine* line) {
  int n = 0, walked = 0;
  for (XQTextLine* l = line; l && walked < kMaxWalk; l = l->next, ++walked) {
    n += l->count;
    if (xqTLEndsPara(l)) break;
  }
  return n;
}

XQTextLine* xqTLGalleyLine(XQGalley* g, int n) {
  if (!g || !g->firstLine) return nullptr;
  if (n == -1) return xqTLGalleyLastLine(g);
  if (n < 0) return nullptr;
  int at = 0;
  // The galley test makes an index past this galley's last line null, even where the chain runs on
  // into another.
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && at < kMaxWalk; l = l->next, ++at) {
    if (at == n) return l;
  }
  return nullptr;
}

XQGalley* xqTLLastGalley(XQPage* page) {
  std::vector<XQVisual*>* list = page ? xqPageGalleyList(page) : nullptr;
  // Last means last in the list's order, not lowest on the page.
  return list && !list->empty() ? xqTLGalleyOf(list->back()) : nullptr;
}

}  // namespace kyv::Qestra
