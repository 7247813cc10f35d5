/*
 * Resets text by measuring first and moving second: each character's advance and rise are read
 * while it still stands on its old line, then a pen walks the new baseline and shifts each
 * character by the difference. Placing a range does this within one line, and moving a line's text
 * does it from one line to another. Making room or closing up repeats that line move along the
 * chain, in an order that empties a line before it receives text, and then brings the page tree
 * into line order. Positions are worked out in display space and converted back to page space for
 * the move. Vertical lines are refused with code 26 before their characters move.
 */
#include "Qestra/xqd/xqtlplace.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Bounds the walks along a chain, so that one whose links form a loop still ends, and is also the
// largest k that xqTLPushDown takes.
constexpr int kMaxLines = 100000;

// The fallback 4 keeps a failed measurement that recorded no error from being returned as 0, which
// callers read as success.
int Status() { return yzvErrorGet() ? yzvErrorGet() : 4; }

// A character's advance to the next one and its height above the
// baseline, as the justifier reads them.
struct Step {
  float advance;
  float rise;
};

using Steps = std::unordered_map<const XQTextVisual*, Step>;

// The steps of the line's characters, measured on the line as it stands.
// Characters the justifier passes over (the hyphens it added) keep the
// width of their glyph.
bool MeasureSteps(XQTextLine* line, Steps* out) {
  std::vector<XQJC> chars;
  if (!createJCFromTLine(line, line, chars)) return false;
  for (const XQJC& j : chars) {
    if (j.chr) (*out)[j.chr] = Step{j.advance, j.rise};
  }
  // The rise is taken from line->baseline, so this has to run before the baseline or the
  // characters change. A glyph whose end lies left of its start gets advance 0 rather than pulling
  // the pen back.
  for (int i = 0; i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (out->count(c)) continue;
    const XQDisplayPoint a = xqPageToDisplay(line->page, xqTLCharStart(c));
    const XQDisplayPoint b = xqPageToDisplay(line->page, xqTLCharEnd(c));
    (*out)[c] = Step{std::max(0.0f, b.x - a.x), a.y - line->baseline};
  }
  return true;
}

// Sets [from, to) from the display point on the baseline y.
int PlaceSteps(XQTextLine* line, int from, int to, XQDisplayPoint pen, float baseline, const Steps& steps) {
  XQPage* page = line->page;
  for (int i = from; i < to; ++i) {
    XQTextVisual* c = line->chars[i];
    const auto it = steps.find(c);
    // A character without a measured step is set on the baseline at the pen and takes up no room.
    const Step s = it != steps.end() ? it->second : Step{0, 0};
    const XQPoint target = xqPageFromDisplay(page, {pen.x, baseline + s.rise});
    const XQPoint at = xqTLCharStart(c);
    // Characters already within 0.0001 of their target are left alone, so setting a line where it
    // already stands does not mark the page modified.
    if (std::fabs(target.x - at.x) > 1e-4f || std::fabs(target.y - at.y) > 1e-4f) {
      xqTLMoveChar(c, {target.x - at.x, target.y - at.y});
      if (!xqTLIsControlChar(c)) {
        if (const int status = xqPageMarkModified(page, &c->header)) return status;
      }
    }
    // With the pen at 100 and advances 5 and 3, the characters start at 100 and 105 and the pen
    // ends at 108.
    pen.x += s.advance;
  }
  return 0;
}

bool Refuse(XQTextLine* line) {
  if (!xqTLLineIsVertical(line)) return false;
  YZV_REPORT(26, "Vertical text is not moved");
  return true;
}

void Finish(XQTextLine* line) {
  if (line->count > 0) line->origin = xqTLTextStart(line);
  xqTLComputeBBox(line);
  line->changed = 1;
  xqPageNextSerial(line->page);
}

// Only the count drops: the characters stay on the page, and a line that was already empty is not
// marked.
void Empty(XQTextLine* line) {
  if (line->count == 0) return;
  line->count = 0;
  line->moved = line->changed = 1;
  xqTLComputeBBox(line);
}

}  // namespace

// Only the matrix's e and f are read; scale and rotation have no effect. Indices are clamped, so
// on a line of 10 the range 12 to 5 becomes 10 to 10 and nothing happens. Characters outside the
// range keep their place.
int xqTLPlaceRange(XQTextLine* line, int from, int to, const XQMatrix& matrix) {
  if (!line) return 0;
  if (!std::isfinite(matrix.e) || !std::isfinite(matrix.f)) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  from = std::clamp(from, 0, line->count);
  to = std::clamp(to, from, line->count);
  if (from == to) return 0;
  if (Refuse(line)) return 26;
  Steps steps;
  if (!MeasureSteps(line, &steps)) return Status();
  const XQDisplayPoint pen = xqPageToDisplay(line->page, {matrix.e, matrix.f});
  // The pen's height is the baseline the characters' rises stand on.
  if (const int status = PlaceSteps(line, from, to, pen, pen.y, steps)) return status;
  // The line's baseline follows the pen only when the range includes the line's first character.
  if (from == 0) line->baseline = pen.y;
  Finish(line);
  return 0;
}

int xqTLPlaceFrom(XQTextLine* line, int index, const XQMatrix& matrix) {
  return line ? xqTLPlaceRange(line, index, line->count, matrix) : 0;
}

int xqTLReplace(XQTextLine* line) {
  if (!line || line->count == 0) return 0;
  const XQDisplayPoint start = xqPageToDisplay(line->page, xqTLCharStart(line->chars[0]));
  // The height comes from the baseline, not from the first character. If that character were
  // raised by 3, starting from its own height would lift the whole line by 3 on every call.
  const XQPoint at = xqPageFromDisplay(line->page, {start.x, line->baseline});
  XQMatrix m{1, 0, 0, 1, at.x, at.y};
  return xqTLPlaceRange(line, 0, line->count, m);
}

int xqTLMoveChars(XQTextLine* target, XQTextLine* source) {
  if (!target || !source || target == source) return 0;
  xqPageNextSerial(target->page);
  if (source->page != target->page) xqPageNextSerial(source->page);
  if (source->count == 0) {
    Empty(target);
    return 0;
  }
  if (Refuse(source) || Refuse(target)) return 26;
  // Measured where they stand: their rises are above source's baseline.
  Steps steps;
  if (!MeasureSteps(source, &steps)) return Status();
  // Resetting the count makes the inserts below append from index 0. Whatever target held is no
  // longer listed by any line unless the caller moved it on first.
  target->count = 0;
  for (int i = 0; i < source->count; ++i) {
    if (const int status = xqTLInsertCharAt(target, target->count, source->chars[i])) return status;
  }
  source->count = 0;
  source->moved = source->changed = 1;
  xqTLComputeBBox(source);
  target->moved = 1;
  const XQDisplayPoint start{target->startX, target->baseline};
  if (const int status = PlaceSteps(target, 0, target->count, start, target->baseline, steps)) return status;
  Finish(target);
  return 0;
}

int xqTLPushDown(XQTextLine* line, int k) {
  if (!line || k <= 0) return 0;
  if (k > kMaxLines) {
    YZV_REPORT(28, "Limit check");
    return 28;
  }
  // Counts the empty lines that already end the chain, stopping at k, so only the shortfall is
  // added: with k 3 and one empty line at the end, two are appended.
  auto trailing_empty = [&]() {
    int n = 0;
    for (XQTextLine* l = xqTLLastOfChain(line); l && l->count == 0 && n < k; l = l->prev) ++n;
    return n;
  };
  for (int have = trailing_empty(); have < k; ++have) {
    // A new line belongs to the chain's last line's galley and stands a
    // line below it, as the lines that fill a frame do.
    XQTextLine* last = xqTLLastOfChain(line);
    if (const int status = xqTLAppendEmptyLine(last)) return status;
    XQTextLine* added = last->next;
    // The pitch of the text's last size: empty lines have none of their own.
    XQTextLine* sized = last;
    for (int n = 0; sized && sized->count == 0 && n < kMaxLines; ++n) sized = sized->prev;
    const float text_size = sized ? xqTLGetFontSize(sized) : 0;
    const float size = text_size > 0 ? text_size : 10;
    // After a last line at baseline 700 with text size 12, the new line stands at 685.6. Without a
    // usable size, 10 is assumed and the step is 12.
    added->baseline = last->baseline - 1.2f * size;
    added->origin = xqPageFromDisplay(line->page, {added->startX, added->baseline});
    xqTLComputeBBox(added);
  }
  // The chain from the line, so that each line's text goes k further on.
  std::vector<XQTextLine*> lines;
  for (XQTextLine* l = line; l && int(lines.size()) < kMaxLines; l = l->next) lines.push_back(l);
  for (size_t i = lines.size(); i-- > size_t(k);) {
    if (const int status = xqTLMoveChars(lines[i], lines[i - size_t(k)])) return status;
  }
  xqTLSyncVisualOrder(line);
  return 0;
}

// The given line keeps its own text; only the run of empty lines directly after it sets how far
// the rest moves up.
int xqTLPullUp(XQTextLine* line) {
  if (!line) return 0;
  int gap = 0;
  for (XQTextLine* l = line->next; l && l->count == 0 && gap < kMaxLines; l = l->next) {
    l->changed = 1;
    ++gap;
  }
  if (gap == 0) return 0;
  std::vector<XQTextLine*> lines;
  for (XQTextLine* l = line->next; l && int(lines.size()) < kMaxLines; l = l->next) lines.push_back(l);
  // Runs from the top down, the reverse of xqTLPushDown, so each target is empty when its text
  // arrives. With a gap of 2 and four following lines, the first takes the third and the second
  // takes the fourth.
  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t from = i + size_t(gap);
    if (from < lines.size()) {
      if (const int status = xqTLMoveChars(lines[i], lines[from])) return status;
    } else {
      Empty(lines[i]);
    }
  }
  xqTLSyncVisualOrder(line);
  return 0;
}

XQPage* xqTLSyncVisualOrder(XQTextLine* line) {
  if (!line) return nullptr;
  XQPage* page = line->page;
  XQGalley* first_galley = xqTLGalleyOfLine(line);
  // Starts at the galley's first line, since the first character met in a galley is made its
  // group's first child.
  XQTextLine* start = first_galley && first_galley->firstLine ? first_galley->firstLine : line;
  if (start->count <= 1 && !start->next) return page;
  XQGroupVisual* group = nullptr;
  XQVisual* prev = nullptr;
  int walked = 0;
  for (XQTextLine* l = start; l && walked < kMaxLines; l = l->next, ++walked) {
    XQGalley* g = xqTLGalleyOfLine(l);
    if (!g || l->count == 0) continue;
    if (&g->group != group) {
      group = &g->group;
      prev = nullptr;
    }
    for (int i = 0; i < l->count; ++i) {
      XQVisual* v = &l->chars[i]->header;
      if (!prev) {
        if (group->firstChild != v) {
          xqVisUnlink(page, v);
          xqGroupInsertFirstChild(group, v);
        }
      } else if (prev->next != v || v->group != &group->header) {
        // Once a character has been appended it is the group's last child, so the galley's later
        // characters fail the test above and are appended in turn, which keeps them in line order.
        xqVisUnlink(page, v);
        xqVisAppendChild(group, v);
      }
      prev = v;
    }
  }
  return page;
}

// Each cut clears the link on both sides and returns nothing about the neighbours, so a caller
// that means to join the chain again must note them beforehand.
void xqTLCutAtGalley(XQTextLine* line) {
  if (!line) return;
  XQTextLine* first = line;
  for (int n = 0; first->prev && first->prev->galley == line->galley && n < kMaxLines; ++n) first = first->prev;
  if (first->prev) {
    first->prev->next = nullptr;
    first->prev = nullptr;
  }
  XQTextLine* last = line;
  for (int n = 0; last->next && last->next->galley == line->galley && n < kMaxLines; ++n) last = last->next;
  if (last->next) {
    last->next->prev = nullptr;
    last->next = nullptr;
  }
}

}  // namespace kyv::Qestra
