// A galley's frame and its lines kept consistent: appending and releasing
// lines, growth keys, line limits, vertical alignment and measures.
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqpathstats.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtlinsertchars.h"
#include "Qestra/xqd/xqtlpushed.h"
#include "Qestra/xqd/xqtlqueries.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlwidgets.h"
#include "Qestra/xqd/xqvisorder.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisualtransform.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxWalk = 1000000;

XQPage* PageOf(const XQGalley* g) { return g && g->firstLine ? g->firstLine->page : nullptr; }

// A push is measured in a frame the grown box's text matrix turns (on an
// upright page), not the page's /Rotate.
thread_local bool t_frameByMatrix = false;
// Set while a ruled cell's row grows (xqTLGalleyGrowRow): what lies under
// the rule the cell stands on goes down across the table.
thread_local bool t_rowGrowth = false;

// Where a box the answer names stands as the page shows it: in a frame a
// text matrix turns, display space is that frame's, and the upright page
// shows its own space.
XQDisplayRect NamedPlace(XQPage* page, const XQRect& r) {
  const XQRect n = xqRectNormalised(r);
  if (t_frameByMatrix || !page) return XQDisplayRect{n.top, n.left, n.bottom, n.right};
  return xqPageRectToDisplay(page, n);
}

bool InGalley(const XQTextLine* l, const XQGalley* g) { return l && g && l->galley == &g->group.header; }

bool HasBox(const XQRect& r) { return r.top > r.bottom || r.right > r.left; }

XQRect Union(const XQRect& a, const XQRect& b) {
  return XQRect{std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom), std::max(a.right, b.right)};
}

// A line's box, kept as the page shows it already, top above bottom. Mapped
// to display space again, on a page turned by its /Rotate it stood
// somewhere else (further off where the page's boxes start away from the
// origin), turned away from what lies beside it.
XQDisplayRect ShownLineBox(const XQTextLine* l) {
  const XQRect& b = l->bbox;
  return XQDisplayRect{std::max(b.top, b.bottom), std::min(b.left, b.right), std::min(b.top, b.bottom),
                       std::max(b.left, b.right)};
}

}  // namespace

float xqTLGalleyNumberedRowPitch(const XQGalley* o, float* row) {
  int n = 0, walked = 0;
  long last = -1;
  float pitch = 0, prev = 0;
  for (const XQTextLine* l = o ? o->firstLine : nullptr; InGalley(l, o) && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count <= 0) continue;
    const std::string words = xqTLLineWords(l, 12);
    if (words.empty() || words.size() > 9 || words.find_first_not_of("0123456789") != std::string::npos) return 0;
    const long value = std::strtol(words.c_str(), nullptr, 10);
    const float size = std::max(1.0f, l->fontSize);
    if (n > 0 && value != last + 1) return 0;
    if (n == 1) pitch = std::fabs(prev - l->baseline);
    if (n >= 2 && std::fabs(std::fabs(prev - l->baseline) - pitch) > 0.1f * size) return 0;
    if (n == 0) *row = l->baseline;
    prev = l->baseline;
    last = value;
    ++n;
  }
  return n >= 5 && pitch > 0 ? pitch : 0;
}

int xqTLGalleyAppendLine(XQGalley* g) {
  if (!g || !g->firstLine) return 0;
  XQTextLine* last = xqTLGalleyLastLine(g);
  if (XQTextLine* spare = g->spareLines) {
    // A spare line is used again before any new one is made.
    g->spareLines = spare->next;
    if (g->spareLines) g->spareLines->prev = nullptr;
    if (g->spareCount > 0) --g->spareCount;
    spare->count = 0;
    spare->startX = last->startX;
    spare->endX = last->endX;
    spare->galley = last->galley;
    spare->page = last->page;
    spare->layoutContext = last->layoutContext;
    spare->changed = 1;
    spare->next = last->next;
    if (spare->next) spare->next->prev = spare;
    spare->prev = last;
    last->next = spare;
    return 0;
  }
  return xqTLInsertEmptyLine(last);
}

int xqTLGalleyReleaseTrailingLines(XQTextLine* line) {
  XQGalley* g = xqTLGalleyOfLine(line);
  if (!g) return 0;
  XQTextLine* from = line == g->firstLine ? line->next : line;
  if (!InGalley(from, g)) return 0;
  int filled = 0, walked = 0;
  XQTextLine* last = from;
  for (XQTextLine* l = from; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count > 0) ++filled;
    last = l;
  }
  xqTLGalleyReleaseLines(from, last);
  return filled;
}

void xqTLGalleyClearSpareCount(XQTextLine* line) {
  if (XQGalley* g = xqTLGalleyOfLine(line)) g->spareCount = 0;
}

int xqTLGalleySpareCount(XQTextLine* line) {
  XQGalley* g = xqTLGalleyOfLine(line);
  return g ? g->spareCount : 0;
}

bool xqTLGalleySpareLinesBox(XQTextLine* line, XQRect* out) {
  XQGalley* g = xqTLGalleyOfLine(line);
  if (out) *out = XQRect{};
  if (!g || !out) return false;
  XQTextLine* l = g->spareLines;
  int walked = 0;
  while (l && !HasBox(l->bbox) && walked++ < kMaxWalk) l = l->next;
  if (!l) return false;
  XQRect box = l->bbox;
  int more = g->spareCount - 1;
  for (XQTextLine* m = l->next; m && more > 0; m = m->next, --more) {
    if (HasBox(m->bbox)) box = Union(box, m->bbox);
  }
  *out = box;
  return true;
}

namespace {

// The line's last character leaves its word open.
bool EndsInWord(XQTextLine* l) {
  if (!l || l->count <= 0) return false;
  const XQTextVisual* c = l->chars[l->count - 1];
  if (xqTLIsControlChar(c)) return false;
  const uint32_t code = xqTLCharCode(c);
  return !(code == 32 || code == kXQCharSyntheticSpace || code == 0xAD || code == '-');
}

// The line's characters copied, marked as moved, into `to` at *at, which
// moves past them.
int InsertCopyOf(XQTextLine* l, XQTextLine* to, int* at) {
  XQTextSelection* selection = xqTLSelectionFromPositions(l, 0, l, l->count - 1);
  XQTextCopy* copy = selection ? xqTLCopy(selection) : nullptr;
  xqTLSelectFree(selection);
  if (!copy) return yzvErrorGet() ? yzvErrorGet() : 4;
  xqTLCopySetMoved(copy);
  const int before = to->count;
  const int status = xqTLInsertChars(to, *at, copy);
  std::free(copy);
  *at += to->count - before;
  return status;
}

}  // namespace

int xqTLGalleyPushOverflowFrom(XQTextLine* line) {
  XQGalley* g = xqTLGalleyOfLine(line);
  if (!g || !g->firstLine) return 0;
  XQTextLine* last = xqTLGalleyLastLine(g);
  XQTextLine* next = last ? last->next : nullptr;
  if (!next || !next->galley || next->galley == last->galley) return 0;
  XQDoc* doc = xqPageGetDoc(line->page);
  // The copy, the insertion, the deletion and the lines released undo as
  // one: the chain is captured whole before any of them.
  XQUndoEdit edit(doc, "push overflow");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(g->firstLine)) return 4;
  if (xqTLGalleyLineCount(g) > 1) {
    // The text from the first line with characters at or after the line to
    // the galley's last character.
    XQTextLine* from = nullptr;
    XQTextLine* to = nullptr;
    int walked = 0;
    for (XQTextLine* l = line; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
      if (l->count <= 0) continue;
      if (!from) from = l;
      to = l;
    }
    if (from) {
      // Line by line: a line's end is a word's end unless a space, a break
      // or a hyphen says otherwise, and one line now takes them all.
      int at = 0;
      walked = 0;
      for (XQTextLine* l = from; l && walked < kMaxWalk; l = l->next, ++walked) {
        if (l->count > 0) {
          const int status = InsertCopyOf(l, next, &at);
          if (status) return status;  // the edit puts the text back
          if (EndsInWord(l) && (l != to || at < next->count)) {
            if (int rc = xqTLInsertChar(next, at, u' ', nullptr, 0, nullptr, nullptr)) return rc;
            ++at;
          }
        }
        if (l == to) break;
      }
      XQTextSelection* selection = xqTLSelectionFromPositions(from, 0, to, to->count - 1);
      const int status = selection ? xqTLSelectDelete(selection) : (yzvErrorGet() ? yzvErrorGet() : 4);
      xqTLSelectFree(selection);
      if (status) return status;
    }
  }
  xqTLGalleyReleaseTrailingLines(line);
  for (XQTextLine* l = next; l && l->galley == next->galley; l = l->next) l->changed = 1;
  if (line->page) xqPageNextSerial(line->page);
  edit.Commit();
  return 0;
}

int xqTLGalleyPushOverflow(XQGalley* g) {
  if (!g || !g->firstLine) return 0;
  XQTextLine* last = xqTLGalleyLastLine(g);
  XQTextLine* next = last ? last->next : nullptr;
  XQPage* page = PageOf(g);
  if (!next || !page) return 0;
  const XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  XQTextLine* below = nullptr;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->baseline < frame.bottom) {
      below = l;
      break;
    }
  }
  if (!below) {
    // Nothing overflows: the frame takes empty lines to its foot, and the
    // next galley is laid out again (it may take text back).
    const int status = xqTLGalleyFillLines(g, last->fontSize);
    next->changed = 1;
    return status;
  }
  return xqTLGalleyPushOverflowFrom(below);
}

int xqTLGalleyCanGrow(XQGalley* g, int32_t* outMinHeight) {
  if (outMinHeight) *outMinHeight = 4;
  if (!g) return 0;
  // Asking makes no dictionary: a galley without one follows the setting.
  SDF::Obj* dict = g->galleyDict && xqObjIsKind(g->galleyDict, 1) ? g->galleyDict : nullptr;
  SDF::Obj* grow = dict ? xqDictFind(dict, "CanGrow") : nullptr;
  if (!grow) return xqGetGalleyGrowMode() != 0 ? 1 : 0;
  SDF::Obj* least = xqDictFind(dict, "MinHeight");
  if (outMinHeight) {
    *outMinHeight = INT32_MAX;
    if (least && xqObjIsKind(least, 5) && std::isfinite(xqObjGetDouble(least))) {
      *outMinHeight = int32_t(std::clamp(xqObjGetDouble(least), -2147483648.0, 2147483647.0));
    }
  }
  if (xqObjIsKind(grow, 4)) return xqObjGetBool(grow) ? 1 : 0;
  return xqObjIsKind(grow, 5) && xqObjGetDouble(grow) != 0 ? 1 : 0;
}

bool xqTLGalleyHoldsGivenFrame(const XQGalley* g) {
  SDF::Obj* dict = g && g->galleyDict && xqObjIsKind(g->galleyDict, 1) ? g->galleyDict : nullptr;
  SDF::Obj* grow = dict ? xqDictFind(dict, "CanGrow") : nullptr;
  if (!grow) return false;
  if (xqObjIsKind(grow, 4)) return !xqObjGetBool(grow);
  return xqObjIsKind(grow, 5) && xqObjGetDouble(grow) == 0;
}

int xqTLGalleySetCanGrow(XQTextLine* line, int flag) {
  SDF::Obj* dict = xqTLGalleyGetDict(xqTLGalleyOfLine(line));
  if (!dict) return 0;
  xqDictPutBool(dict, "CanGrow", flag != 0);
  xqDictPutNumber(dict, "MinHeight", 4);
  return 0;
}

bool xqTLGalleyHasOversetLine(XQGalley* g) {
  int set = 0, overset = 0;
  if (!g || xqTBLineCounts(g, &set, &overset) != 0) {
    yzvErrorClear();
    return false;
  }
  return overset > 0;
}

float xqTLGalleyHeldOverset(XQGalley* g) {
  if (!g || !g->holdsAtFoot || !g->firstLine) return 0;
  // Measured down the box's own lines: on a page its /Rotate shows turned,
  // they follow one another across the page as shown.
  const XQTBAxes axes = xqTBBoxAxes(g);
  const float foot = xqTBBoxFoot(g, axes);
  float lowest = foot;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (!xqTLHasInk(l)) continue;
    const XQRect& b = l->bbox;
    for (const XQDisplayPoint p : {XQDisplayPoint{b.left, b.bottom}, XQDisplayPoint{b.right, b.bottom},
                                   XQDisplayPoint{b.left, b.top}, XQDisplayPoint{b.right, b.top}}) {
      lowest = std::min(lowest, axes.Up(p));
    }
  }
  return foot - lowest > 0.01f ? foot - lowest : 0;
}

int xqTLGalleySetOverset(XQGalley* g, int flag) {
  if (SDF::Obj* dict = xqTLGalleyGetDict(g)) xqDictPutBool(dict, "Overset", flag != 0);
  return 0;
}

void xqTLLineSetOwnLimits(XQTextLine* line, int flag) {
  if (!line) return;
  const uint8_t now = flag ? 1 : 0;
  if (line->ownLimits != now) line->changed = 1;
  line->ownLimits = now;
}

int xqTLLineHasOwnLimits(const XQTextLine* line) { return line ? line->ownLimits : 0; }

void xqTLGalleySetLineLimits(XQTextLine* line) {
  XQGalley* g = xqTLGalleyOfLine(line);
  if (!g) return;
  const XQDisplayRect frame = xqPageRectToDisplay(line->page, xqRectNormalised(g->group.header.bbox));
  int walked = 0;
  for (XQTextLine* l = line; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->ownLimits) continue;
    l->startX = frame.left;
    l->endX = frame.right;
  }
}

void xqTLGalleyMarkDirty(XQTextLine* line) {
  XQGalley* g = xqTLGalleyOfLine(line);
  int walked = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    l->changed = 1;
  }
}

int xqTLGalleyApplyVAlign(XQGalley* g, char code) {
  if (!g || !g->firstLine || code == 'T' || code == 'F' || code == 0) return 0;
  XQDisplayRect frame{};
  if (!xqTLGalleyPageRect(g, &frame)) return 0;
  // The text: from the first line to the last that holds characters.
  XQRect text{};
  bool any = false;
  int walked = 0;
  XQTextLine* last_filled = nullptr;
  for (XQTextLine* l = g->firstLine; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count > 0) last_filled = l;
  }
  if (!last_filled) return 0;
  walked = 0;
  for (XQTextLine* l = g->firstLine; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    if (HasBox(l->bbox)) {
      text = any ? Union(text, l->bbox) : l->bbox;
      any = true;
    }
    if (l == last_filled) break;
  }
  if (!any) return 0;
  float dy = 0;
  if (std::fabs(frame.top - text.top) > 1) dy = frame.top - text.top;
  const float h = text.top - text.bottom, room = frame.top - frame.bottom;
  if (h <= room) dy -= code == 'M' ? (room - h) * 0.5f : code == 'B' ? room - h : 0.0f;
  if (std::fabs(dy) < 1e-4f) return 0;
  return xqTLGalleyShiftLines(g->firstLine, dy);
}

int xqTLGalleyApplyVAlignIfLast(XQGalley* g) {
  if (!g || !g->firstLine || g->firstLine->prev || !xqTLGalleyIsChainEnd(g)) return 0;
  return xqTLGalleyApplyVAlign(g, g->vAlign);
}

void xqTLGalleySetQuad(XQGalley* g, const XQPoint quad[4]) {
  if (!g || !quad) return;
  XQVisual& h = g->group.header;
  XQRect b{quad[0].y, quad[0].x, quad[0].y, quad[0].x};
  for (int i = 0; i < 4; ++i) {
    h.quad[i] = quad[i];
    b = Union(b, XQRect{quad[i].y, quad[i].x, quad[i].y, quad[i].x});
  }
  h.bbox = b;
}

float xqTLGalleyWidth(const XQGalley* g) {
  if (!g) return 0;
  const XQPoint* q = g->group.header.quad;
  return float(std::hypot(double(q[3].x) - q[0].x, double(q[3].y) - q[0].y));
}

bool xqTLGalleyPageRect(const XQGalley* g, XQDisplayRect* out) {
  XQPage* page = PageOf(g);
  if (!page || !out) return false;
  *out = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  return true;
}

int xqTLGalleySnapBottom(XQGalley* g, int* outChanged) {
  if (outChanged) *outChanged = 0;
  XQPage* page = PageOf(g);
  if (!page) return 0;
  // A turned galley is measured in its own upright frame.
  xqTLStraightenBegin(g->firstLine);
  XQTextLine* last = nullptr;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count > 0) last = l;
  }
  XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  if (last && std::fabs(frame.bottom - last->bbox.bottom) > 2) {
    frame.bottom = last->bbox.bottom;
    const XQRect r = xqRectNormalised(xqPageRectFromDisplay(page, frame));
    const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
    xqTLGalleySetQuad(g, quad);
    if (outChanged) *outChanged = 1;
  }
  xqTLStraightenEnd(g->firstLine);
  return 0;
}

namespace {

double GalleyNumber(SDF::Obj* dict, const char* key, double fallback) {
  SDF::Obj* v = dict ? xqDictFind(dict, key) : nullptr;
  return v && xqObjIsKind(v, 5) && std::isfinite(xqObjGetDouble(v)) ? xqObjGetDouble(v) : fallback;
}

// "MoveObjects" as the growth reads it: a galley without a dictionary
// moves what lies below it.
bool MovesObjects(SDF::Obj* dict) {
  if (!dict || !xqObjIsKind(dict, 1)) return true;
  SDF::Obj* move = xqDictFind(dict, "MoveObjects");
  if (!move) return false;
  if (xqObjIsKind(move, 4)) return xqObjGetBool(move);
  return xqObjIsKind(move, 5) && xqObjGetDouble(move) != 0;
}

void SetFrameFromDisplay(XQGalley* g, XQPage* page, const XQDisplayRect& d) {
  const XQRect r = xqRectNormalised(xqPageRectFromDisplay(page, d));
  const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
  xqTLGalleySetQuad(g, quad);
}

// The page's own boxes before it grew: put back on undo, grown again on
// redo.
class PageBoxesAction : public XQUndoAction {
public:
  PageBoxesAction(XQPage* page, float amount) : m_page(page), m_amount(amount) {
    SDF::Obj* dict = xqPageGetDict(page);
    for (int i = 0; i < kBoxes; ++i) {
      SDF::Obj* box = dict ? xqDictFind(dict, kNames[i]) : nullptr;
      m_had[i] = box != nullptr;
      if (m_had[i] && xqPageGetBox(page, kNames[i], &m_old[i]) != 0) {
        yzvErrorClear();
        m_had[i] = false;
      }
    }
  }
  void Undo() override {
    SDF::Obj* dict = xqPageGetDict(m_page);
    if (!dict) return;
    for (int i = 0; i < kBoxes; ++i) {
      if (m_had[i]) {
        xqPageWriteBox(m_page, kNames[i], &m_old[i]);
      } else if (xqDictFind(dict, kNames[i])) {
        xqDictRemove(dict, kNames[i]);
      }
    }
    xqPageReloadBoxes(m_page);
  }
  void Redo() override {
    if (xqPageExtendDown(m_page, m_amount) != 0) yzvErrorClear();
  }

private:
  static constexpr int kBoxes = 5;
  static constexpr const char* kNames[kBoxes] = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
  XQPage* m_page;
  float m_amount;
  bool m_had[kBoxes] = {};
  XQRect m_old[kBoxes] = {};
};

// A frame rectangle of the working frame as it stands on the page: turned
// by `turn` when the caller turned the chain, else by the angle the
// straighten bracket took off the galley; display space.
XQDisplayRect Standing(XQPage* page, const XQGalley* g, const XQMatrix* turn, const XQRect& r) {
  XQMatrix m;
  if (turn) {
    m = *turn;
  } else if (g->angle != 0) {
    xqMatrixRotationAbout(&m, g->angle * 3.14159265358979 / 180.0, XQPoint{0, 0});
  } else {
    return xqPageRectToDisplay(page, r);
  }
  const XQPoint corners[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
  XQRect b{};
  for (int i = 0; i < 4; ++i) {
    const XQPoint p = xqMatrixApply(m, corners[i].x, corners[i].y);
    b = i == 0 ? XQRect{p.y, p.x, p.y, p.x} : Union(b, XQRect{p.y, p.x, p.y, p.x});
  }
  return xqPageRectToDisplay(page, b);
}

int Grow(XQTextLine* line, const XQMatrix* turn);

// Whether one of the page's own inline images lies wholly below the region
// (display space), where the objects a growth moves down stand. A form's
// inline images move with their form.
bool InlineImageBelow(XQPage* page, const XQDisplayRect& region) {
  const std::vector<XQInlineImageMark>* images = xqPageInlineImages(page);
  for (size_t k = 0; images && k < images->size(); ++k) {
    if (region.bottom > xqPageRectToDisplay(page, (*images)[k].box).top) return true;
  }
  return false;
}

}  // namespace

int xqTLGalleyGrow(XQTextLine* line) { return xqTLGalleyGrowTurned(line, nullptr); }

int xqTLGalleyGrowTurned(XQTextLine* line, const XQMatrix* turn) {
  XQGalley* g = xqTLGalleyOfLine(line);
  if (turn || !g || g->straightenDepth != 0) return Grow(line, turn);
  // A turned galley grows in its own upright frame: straightened here when
  // nothing holds it so (its frame would otherwise be set level).
  xqTLStraightenBegin(g->firstLine);
  const int status = Grow(line, nullptr);
  xqTLStraightenEnd(g->firstLine);
  return status;
}

namespace {

int Grow(XQTextLine* line, const XQMatrix* turn) {
  XQGalley* g = xqTLGalleyOfLine(line);
  XQPage* page = PageOf(g);
  if (!g || !page || xqTLGalleyAutoFitOn(g)) return 0;
  // Only a chain that starts in the galley and goes on into at most one
  // more grows: the frames of a longer story are the layout's own.
  if (xqTLChainGalleyChanges(g->firstLine) > 1) return 0;
  int32_t least = 4;
  if (!xqTLGalleyCanGrow(g, &least)) return 0;
  const XQDisplayRect r0 = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  const XQDisplayRect r0_standing = Standing(page, g, turn, xqRectNormalised(g->group.header.bbox));
  // The chain's last galley, and the last of the run of lines with
  // characters that starts at its first line.
  XQTextLine* tail = g->firstLine;
  int walked = 0;
  while (tail->next && walked++ < kMaxWalk) tail = tail->next;
  XQGalley* last = xqTLGalleyOfLine(tail);
  if (!last || PageOf(last) != page) return 0;
  XQTextLine* end = nullptr;
  walked = 0;
  for (XQTextLine* l = last->firstLine; InGalley(l, last) && l->count > 0 && walked < kMaxWalk; l = l->next, ++walked) end = l;
  XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(last->group.header.bbox));
  const XQDisplayRect frame_was = frame;
  SDF::Obj* dict = xqTLGalleyGetDict(last);
  // The frame, what moves below it and the page's foot are one undo step
  // (joined to the edit that made the text grow).
  XQUndoEdit edit(xqPageGetDoc(page), "grow", true);
  // The undo keeps the chain as it stands on the page, not as the
  // straighten bracket holds it upright.
  auto held = [](const XQGalley* x) { return x->angle != 0 && x->straightenDepth == 1; };
  const bool upright = !turn && (held(g) || held(last));
  if (upright) xqTLStraightenEnd(g->firstLine);
  const bool captured = edit.CaptureChain(g->firstLine);
  if (upright) xqTLStraightenBegin(g->firstLine);
  if (!captured) return 4;
  const double height = double(frame.top) - frame.bottom;
  if (double(least) > height && dict) {
    // The height the frame had first is the least it keeps.
    least = int32_t(std::clamp(std::trunc(height), 0.0, 2147483647.0));
    xqDictPutNumber(dict, "MinHeight", least);
  }
  if (end && std::fabs(end->bbox.bottom - frame.bottom) > 1.0f) frame.bottom = end->bbox.bottom;
  if (double(least) > double(frame.top) - frame.bottom) frame.bottom = float(double(frame.top) - least);
  const double step = dict ? GalleyNumber(dict, "GrowthStep", 0) : 1;
  if (step > 0) {
    // The page height plus the growth goes up to a whole number of steps.
    const XQDisplayRect page_box = xqPageRectToDisplay(page, xqPageGetMediaBox(page));
    const double a = double(page_box.top) - ((double(frame.bottom) - r0.bottom) + page_box.bottom);
    const double q = a / step;
    if (std::isfinite(q) && q - std::trunc(q) >= 0.005) frame.bottom = float(a - (std::trunc(q) + 1) * step + frame.bottom);
  }
  if (!std::isfinite(frame.bottom)) {
    edit.Commit();  // the least height may have been written
    return 0;
  }
  SetFrameFromDisplay(last, page, frame);
  const float d = float(double(frame.bottom) - r0.bottom);
  if (!(d < -0.0005f) || !MovesObjects(dict)) {
    edit.Commit();
    return 0;
  }
  // The frame grew down its own frame; on the page it is its foot as it
  // stands that goes down (by the growth times the cosine of a turned
  // galley's angle, not at all for one on its side). What lies below that
  // foot makes room, and the page grows by as much at its foot as shown.
  XQDisplayRect region = Standing(page, last, turn, xqRectNormalised(last->group.header.bbox));
  const float drop = float(double(region.bottom) - r0_standing.bottom);
  if (!(drop < -0.0005f)) {
    edit.Commit();
    return 0;
  }
  region.bottom = r0_standing.bottom;
  // An inline image below would stay where the file draws it while all
  // else below moves down: then nothing moves, and the frame keeps its
  // foot, its text past it held there (and told as overset).
  if (InlineImageBelow(page, region)) {
    SetFrameFromDisplay(last, page, frame_was);
    if (dict && xqObjIsKind(dict, 1)) xqTLGalleySetOverset(last, xqTLGalleyHasOversetLine(last) ? 1 : 0);
    edit.Commit();
    return 0;
  }
  // With the frames upright in their real place meanwhile.
  xqTLStraightenEnd(g->firstLine);
  const float old_foot = xqPageRectToDisplay(page, xqPageGetCropBox(page)).bottom;
  int status = xqTLGalleyMoveObjectsBelow(page, last, xqPageFirstVisual(page), region, drop);
  if (!status) {
    PageBoxesAction before(page, -drop);
    status = xqPageExtendDown(page, -drop);
    if (!status && !edit.RecordAction(page, std::make_unique<PageBoxesAction>(before))) {
      before.Undo();  // not kept for undo: the page keeps its size
      status = 4;
    }
  }
  if (!status) status = xqPageStretchFootClips(page, old_foot, old_foot + drop, &edit);
  xqTLStraightenBegin(g->firstLine);
  if (!status) edit.Commit();
  return status;
}

}  // namespace

namespace {

// Calls `take` with each object under `first` that is painted, shown and
// free to move, clip groups walked into, `skip` passed over.
template <class Take>
void EachMovable(XQVisual* skip, XQVisual* first, Take& take, int depth) {
  if (depth > 1100) return;
  int walked = 0;
  for (XQVisual* v = first; v && walked < kMaxWalk; v = v->next, ++walked) {
    if (v == skip) continue;
    if (xqGroupIsClip(v)) {
      EachMovable(skip, xqGroupFirstChild(v), take, depth + 1);
      continue;
    }
    if (!xqVisIsPaintable(v) || v->hidden || v->locked) continue;
    take(v);
  }
}

void CollectBelow(XQPage* page, XQVisual* skip, XQVisual* first, const XQDisplayRect& region,
                  std::vector<XQVisual*>& out, int depth) {
  auto take = [&](XQVisual* v) {
    const XQDisplayRect box = xqPageRectToDisplay(page, xqRectNormalised(v->bbox));
    // Objects the frame overlaps would be the tables' to make room in;
    // none is laid out here.
    if (region.bottom > box.top) out.push_back(v);
  };
  EachMovable(skip, first, take, depth);
}

// The text boxes that begin at or over the region's foot and run on below
// it (a box beside the one that grew, its lines going down past its foot).
void CollectRunningPast(XQPage* page, XQVisual* skip, XQVisual* first, const XQDisplayRect& region,
                        std::vector<XQVisual*>& out, int depth) {
  auto take = [&](XQVisual* v) {
    if (!xqTLGalleyOf(v)) return;
    const XQDisplayRect box = xqPageRectToDisplay(page, xqRectNormalised(v->bbox));
    if (box.top >= region.bottom && box.bottom < region.bottom - 1) out.push_back(v);
  };
  EachMovable(skip, first, take, depth);
}

XQRect PaintedBox(const XQVisual* v);

// The text boxes across the frame whose frames begin over `from` (the
// region's foot: what begins lower is below already) by no more than a
// third of their first line's size, that line's baseline under the
// frame's foot by half that size at least: the next box of a column of
// large type, set line under line. Each one not in `below` yet is added.
// Only under text of `size` large enough that the region's margin (a
// quarter of it, 4 points at the most) was cut short: smaller type's
// margin holds its own ascenders. Returns those added, sorted.
std::vector<XQVisual*> AddTextBoxesUnderFoot(XQPage* page, XQGalley* g, const std::vector<XQVisual*>& boxes,
                                             const XQDisplayRect& frame, float from, float size,
                                             std::vector<XQVisual*>* below) {
  if (!(0.25f * size > 4)) return {};
  std::vector<const XQVisual*> known(below->begin(), below->end());
  std::sort(known.begin(), known.end());
  std::vector<XQVisual*> added;
  for (XQVisual* v : boxes) {
    XQGalley* o = v ? xqTLGalleyOf(v) : nullptr;
    if (!o || o == g || o->removed || v->hidden || v->locked || std::binary_search(known.begin(), known.end(), v)) {
      continue;
    }
    const XQDisplayRect box = xqPageRectToDisplay(page, xqRectNormalised(v->bbox));
    if (!(box.top >= from) || !(box.left < frame.right) || !(box.right > frame.left)) continue;
    XQTextLine* first = nullptr;
    int walked = 0;
    for (XQTextLine* l = o->firstLine; InGalley(l, o) && walked < kMaxWalk && !first; l = l->next, ++walked) {
      if (xqTLHasInk(l)) first = l;
    }
    if (!first) continue;
    const float own = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
    if (!(0.25f * own > 4) || !(box.top - frame.bottom <= own / 3) || !(frame.bottom - first->baseline >= 0.5f * own)) {
      continue;
    }
    added.push_back(v);
  }
  below->insert(below->end(), added.begin(), added.end());
  std::sort(added.begin(), added.end());
  return added;
}

std::vector<std::pair<XQVisual*, XQDisplayRect>> RulesEndingOnWhatMoves(XQPage* page, float foot,
                                                                       const std::vector<XQDisplayRect>& moving,
                                                                       bool panels = false, bool continued = false,
                                                                       float above = 0);
void StretchRules(XQPage* page, const std::vector<std::pair<XQVisual*, XQDisplayRect>>& rules, float amount,
                  XQUndoEdit& edit);

}  // namespace

int xqTLGalleyMoveObjectsBelow(XQPage* page, XQGalley* g, XQVisual* root, const XQDisplayRect& region, float amount) {
  if (!page || !root || !std::isfinite(amount) || amount == 0) return 0;
  std::vector<XQVisual*> below;
  try {
    CollectBelow(page, g ? &g->group.header : nullptr, root, region, below, 0);
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqTLGalleyMoveObjectsBelow");
    return 4;
  }
  // A table's column rules crossing the old foot and resting on a rule
  // that moves lengthen with the rows: left as they were, the moved rows
  // would stand beside no rule.
  std::vector<std::pair<XQVisual*, XQDisplayRect>> stretched;
  try {
    std::vector<XQDisplayRect> boxes;
    boxes.reserve(below.size());
    for (XQVisual* v : below) boxes.push_back(xqPageRectToDisplay(page, PaintedBox(v)));
    stretched = RulesEndingOnWhatMoves(page, region.bottom, boxes);
  } catch (const std::bad_alloc&) {
    stretched.clear();
  }
  // Through the outermost group that acts as one object: a Clip group does
  // not, and moving it would take along what it holds above the frame (the
  // galley too).
  for (XQVisual*& v : below) {
    if (XQVisual* outer = xqGroupOutermostClosed(v)) v = outer;
  }
  XQUndoEdit edit(xqPageGetDoc(page), "grow", true);
  const int status = xqPageMoveObjectsDown(page, below.data(), below.size(), amount);
  if (status) {
    edit.Cancel();
    return status;
  }
  StretchRules(page, stretched, amount, edit);
  edit.Commit();
  return 0;
}

namespace {
thread_local int64_t g_objectMoves = 0;
}  // namespace

int64_t xqPageObjectMoves() { return g_objectMoves; }

int xqPageMoveObjectsDown(XQPage* page, XQVisual* const* objects, size_t count, float amount) {
  return xqPageMoveObjectsBy(page, objects, count, 0, amount);
}

int xqPageMoveObjectsBy(XQPage* page, XQVisual* const* objects, size_t count, float dx, float dy) {
  if (!page || count == 0) return 0;
  ++g_objectMoves;
  XQSelect* sel = xqSelectCreate(xqPageGetDoc(page));
  if (!sel) return 4;
  int status = 0;
  for (size_t k = 0; k < count && !status; ++k) status = xqSelectAddObject(sel, page, objects[k]);
  if (!status) {
    // As shown: on a turned page another content direction.
    const XQPoint delta = xqPageDeltaFromDisplay(page, dx, dy);
    const XQRect from{0, 0, 0, 0};
    const XQRect to{delta.y, delta.x, delta.y, delta.x};
    status = xqSelectMove(sel, &from, &to, page);
  }
  xqSelectFree(sel);
  return status;
}

namespace {

// Foot furniture: what a page repeats at its foot (a wide thin rule, a
// running footer or page number of a line or two) and keeps there. Text
// above it may push down to it, never over it.
bool GalleyHasInk(XQGalley* o) {
  int walked = 0;
  for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxWalk; l = l->next, ++walked) {
    if (xqTLHasInk(l)) return true;
  }
  return false;
}

// The page box of what a path paints: the box of its drawn outline, as the
// path analysis measures it (pathStatistics), widened by half the stroke
// on every side and kept within the path's own box. It differs from that
// own box (the reader's, or xqPathComputeBBox's) on purpose: those take in
// every move, and a move another move follows starts nothing (a
// converter's border leaves one at each side it does not draw), so a rule
// looked tens of points tall and was neither furniture nor could it move
// below the foot. A path read only in part would paint more than its
// outline tells, and keeps its own box, as other objects do.
XQRect PaintedBox(const XQVisual* v) {
  const XQRect whole = xqRectNormalised(v->bbox);
  if (v->type != XQ_VIS_PATH) return whole;
  const auto* p = reinterpret_cast<const XQPathVisual*>(v);
  if (p->opCount > kMaxWalk) return whole;
  XQPathStats outline;
  pathStatistics(p, &outline);
  if (!outline.whole || !outline.drawn) return whole;
  const XQRect& r = outline.box;
  const XQPoint pen = xqPathPagePenReach(v);
  const float wx = std::max(0.5f, pen.x), wy = std::max(0.5f, pen.y);
  return XQRect{std::min(whole.top, r.top + wy), std::max(whole.left, r.left - wx), std::max(whole.bottom, r.bottom - wy),
                std::min(whole.right, r.right + wx)};
}

bool IsFootFurniture(const XQVisual* v, const XQDisplayRect& box, const XQDisplayRect& page) {
  const float width = page.right - page.left, height = page.top - page.bottom;
  if (v->type == XQ_VIS_PATH && !xqPathIsClip(v)) {
    const float thick = box.top - box.bottom, wide = box.right - box.left;
    if (box.top > page.bottom + 0.15f * height) return false;
    // A page frame's bottom bar, thicker than a footer's rule, runs
    // across nearly the whole page close to its edge.
    constexpr float kFrameBar = 6, kFrameEdge = 36;
    if (thick <= kFrameBar && wide >= 0.85f * width && box.bottom <= page.bottom + kFrameEdge) return true;
    return thick <= 2.5f && wide >= 0.25f * width;
  }
  XQGalley* o = xqTLGalleyOf(const_cast<XQVisual*>(v));
  if (!o || box.top > page.bottom + 0.1f * height) return false;
  int lines = 0, walked = 0;
  for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxWalk; l = l->next, ++walked) {
    if (xqTLHasInk(l)) ++lines;
  }
  return lines <= 2;
}

}  // namespace

bool xqTLLineReadsAsPageNumber(XQTextLine* l) {
  constexpr int kMaxChars = 24;
  if (!l || l->count <= 0 || l->count > kMaxChars) return false;
  std::u32string t;
  for (int i = 0; i < l->count; ++i) {
    if (xqTLIsControlChar(l->chars[i]) || xqTLIsSpaceChar(l->chars[i])) continue;
    const uint32_t c = xqTLUnicodeAt(l, i);
    if (c == ' ' || c == 0xA0) continue;
    t.push_back(char32_t(c));
  }
  const auto dash = [](char32_t c) { return c == U'-' || c == 0x2013 || c == 0x2014; };
  while (!t.empty() && dash(t.front())) t.erase(t.begin());
  while (!t.empty() && dash(t.back())) t.pop_back();
  if (t.empty() || t.size() > 8) return false;
  const auto all = [&](std::u32string_view set) {
    return std::all_of(t.begin(), t.end(), [&](char32_t c) { return set.find(c) != std::u32string_view::npos; });
  };
  return (t.size() <= 4 && all(U"0123456789")) || all(U"ivxlcdm") || all(U"IVXLCDM");
}

namespace {

// Whether a text box is the page's number standing higher, in a wider
// bottom margin: a short line low on the page with no other text of
// `below` beside it or under it (a table's last row is no page number).
// A line that reads as a number may stand higher, a quarter up the page
// at the most: a book's wide foot margin sets it there.
bool IsPageNumber(XQPage* page, const XQVisual* v, const XQDisplayRect& box, const XQDisplayRect& crop,
                  const std::vector<XQVisual*>& below) {
  const float width = crop.right - crop.left, height = crop.top - crop.bottom;
  XQGalley* o = xqTLGalleyOf(const_cast<XQVisual*>(v));
  if (!o || box.top > crop.bottom + 0.25f * height) return false;
  int lines = 0, walked = 0;
  XQTextLine* inked = nullptr;
  for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxWalk; l = l->next, ++walked) {
    if (xqTLHasInk(l)) {
      ++lines;
      inked = l;
    }
  }
  if (lines != 1) return false;
  // Short by its box, or by its line where the box reaches on to its
  // column's edge, the line reading as a number.
  if (box.top > crop.bottom + 0.15f * height || box.right - box.left > 0.2f * width) {
    const XQDisplayRect line = ShownLineBox(inked);
    if (line.right - line.left > 0.2f * width || !xqTLLineReadsAsPageNumber(inked)) return false;
  }
  for (const XQVisual* w : below) {
    XQGalley* other = w == v ? nullptr : xqTLGalleyOf(const_cast<XQVisual*>(w));
    if (!other || !GalleyHasInk(other)) continue;
    const XQDisplayRect b = xqPageRectToDisplay(page, PaintedBox(w));
    if (b.bottom < box.top) return false;  // beside it or under it
  }
  return true;
}

// Whether a line prints nothing: spaces alone, none of them underlined or
// struck through.
bool PrintsNothing(XQTextLine* l) {
  if (!xqTLLineIsBlank(l)) return false;
  for (int i = 0; i < l->count; ++i) {
    if (l->chars[i] && l->chars[i]->decoration) return false;
  }
  return true;
}

// How high foot furniture bounds what moves down to it: a footer's box
// by its lines that print, not by a blank line over them (nothing text
// could stand over); anything else by its box.
float FurnitureTop(XQVisual* v, const XQDisplayRect& box) {
  XQGalley* o = xqTLGalleyOf(v);
  if (!o) return box.top;
  float top = -std::numeric_limits<float>::infinity();
  int walked = 0;
  for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count > 0 && !PrintsNothing(l)) top = std::max({top, l->bbox.top, l->bbox.bottom});
  }
  return std::isfinite(top) ? std::min(top, box.top) : box.top;
}

bool Meet(const XQDisplayRect& a, const XQDisplayRect& b) {
  constexpr float kSlack = 1;
  return std::min(a.right, b.right) - std::max(a.left, b.left) > kSlack &&
         std::min(a.top, b.top) - std::max(a.bottom, b.bottom) > kSlack;
}

// Whether a line with ink of a text box that stays (of `boxes`, neither g
// nor one of `moving` or within one) lies where one of the objects moved
// down by `amount` (`moved`: their boxes before the move) would newly
// stand, or within the frame grown (`grown`, as wide as its text). A line
// of spaces prints nothing to cover (a footer's blank line over its page
// number).
bool CoversWhatStays(XQGalley* g, const std::vector<XQVisual*>& boxes, const std::vector<XQVisual*>& moving,
                     const std::vector<XQDisplayRect>& moved, const XQDisplayRect& grown, float amount,
                     const std::vector<const XQTextLine*>* going = nullptr) {
  std::vector<const XQVisual*> goes(moving.begin(), moving.end());
  std::sort(goes.begin(), goes.end());
  XQDisplayRect reach = grown;  // all the new places, to pass over most lines at once
  for (const XQDisplayRect& m : moved) {
    reach = XQDisplayRect{std::max(reach.top, m.top - amount), std::min(reach.left, m.left),
                          std::min(reach.bottom, m.bottom - amount), std::max(reach.right, m.right)};
  }
  long long walked = 0;
  for (XQVisual* b : boxes) {
    XQGalley* o = b ? xqTLGalleyOf(b) : nullptr;
    if (!o || o == g || o->removed) continue;
    const XQVisual* outer = xqGroupOutermostClosed(b);
    if (std::binary_search(goes.begin(), goes.end(), b) ||
        (outer && std::binary_search(goes.begin(), goes.end(), outer))) {
      continue;
    }
    for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header; l = l->next) {
      if (++walked > kMaxWalk) return true;  // past the bound: nothing is moved
      if (!xqTLHasInk(l) || PrintsNothing(l)) continue;
      if (going && std::binary_search(going->begin(), going->end(), l)) continue;
      const XQDisplayRect line = ShownLineBox(l);
      if (!Meet(line, reach)) continue;
      // Within the frame by its middle: a line of the box above reaching
      // over the frame's top by its descenders is not in its way.
      const float middle = (line.top + line.bottom) / 2;
      if (Meet(line, grown) && middle < grown.top && middle > grown.bottom) return true;
      for (const XQDisplayRect& m : moved) {
        const XQDisplayRect to{m.top - amount, m.left, m.bottom - amount, m.right};
        if (Meet(line, to) && !Meet(line, m)) return true;
      }
    }
  }
  return false;
}

// Whether an object that moves (`moved`: its box as it stands) would go
// down past the foot of a clip it is drawn in and that stays (the shaded
// panel of a form): it would be cut off there, or hidden. A clip whose
// path moves too (a line's own clip, found below the box as its text is),
// or that a moving group holds, goes down with what it clips; a clip path
// that moves while something it clips stays would cut that off at its
// top, and is as bad. `outer`: what moves, through the outermost groups.
bool LeavesItsClip(XQPage* page, const std::vector<XQVisual*>& moving, const std::vector<XQDisplayRect>& moved,
                   const std::vector<XQVisual*>& outer, float amount) {
  std::vector<const XQVisual*> goes(moving.begin(), moving.end());
  goes.insert(goes.end(), outer.begin(), outer.end());
  std::sort(goes.begin(), goes.end());
  const auto goes_itself = [&](const XQVisual* v) {
    int depth = 0;
    for (const XQVisual* up = v; up && depth < 64; up = up->group, ++depth) {
      if (std::binary_search(goes.begin(), goes.end(), up)) return true;
    }
    return false;
  };
  const auto goes_along = [&](const XQVisual* clip, const XQVisual* path) {
    return std::binary_search(goes.begin(), goes.end(), path) || goes_itself(clip);
  };
  // Each clip path that moves alone: all it clips goes with it.
  int walked = 0;
  std::function<bool(const XQVisual*, int)> all_go = [&](const XQVisual* group, int depth) {
    if (depth > 64) return false;
    for (const XQVisual* c = xqGroupFirstChild(group); c; c = c->next) {
      if (++walked > kMaxWalk) return false;
      if (std::binary_search(goes.begin(), goes.end(), c)) continue;
      if (!xqGroupIsGroup(c) || !all_go(c, depth + 1)) return false;
    }
    return true;
  };
  for (XQVisual* v : moving) {
    const XQVisual* clip = v ? v->group : nullptr;
    if (!clip || !xqVisIsClipPath(v) || !xqGroupIsClip(clip) || xqGroupFirstChild(clip) != v || goes_itself(clip)) {
      continue;
    }
    if (!all_go(clip, 0)) return true;
  }
  for (size_t k = 0; k < moving.size() && k < moved.size(); ++k) {
    int depth = 0;
    for (const XQVisual* up = moving[k]->group; up && depth < 64; up = up->group, ++depth) {
      if (!xqGroupIsClip(up)) continue;
      const XQVisual* path = xqGroupFirstChild(up);
      if (!path || !xqVisIsClipPath(path) || goes_along(up, path)) continue;
      const float foot = xqPageRectToDisplay(page, xqRectNormalised(path->bbox)).bottom;
      if (moved[k].bottom >= foot - 0.5f && moved[k].bottom - amount < foot - 0.5f) return true;
    }
  }
  return false;
}

// Whether a drawing that stays (not among `moving`, nor a rule in
// `stretched`) is painted from within a point over the frame's `foot`,
// as what moves is, and down past it about an object that moves and that
// the move would take past the drawing's own foot: a framed note's fill
// and top edge moved, while the path of its rounded corners and sides,
// whose box reaches higher than its paint, stayed. Moved in part, the
// frame came apart and its note printed over its edges.
bool TearsAFigure(XQPage* page, XQVisual* skip, const std::vector<XQVisual*>& moving,
                  const std::vector<XQDisplayRect>& moved, float foot, float amount,
                  const std::vector<std::pair<XQVisual*, XQDisplayRect>>& stretched) {
  std::vector<const XQVisual*> goes(moving.begin(), moving.end());
  for (const auto& rule : stretched) goes.push_back(rule.first);
  std::sort(goes.begin(), goes.end());
  bool tears = false;
  auto look = [&](XQVisual* v) {
    if (tears || v->type != XQ_VIS_PATH || xqPathIsClip(v) || std::binary_search(goes.begin(), goes.end(), v)) return;
    const XQVisual* outer = xqGroupOutermostClosed(v);
    if (outer && std::binary_search(goes.begin(), goes.end(), outer)) return;
    // Its painted box lies within its box: most paths are passed by that.
    const XQDisplayRect whole = xqPageRectToDisplay(page, xqRectNormalised(v->bbox));
    if (!(whole.top > foot) || !(whole.bottom < foot - 1.0f)) return;
    const XQDisplayRect box = xqPageRectToDisplay(page, PaintedBox(v));
    if (!(box.top > foot) || box.top > foot + 1.0f || !(box.bottom < foot - 1.0f)) return;
    for (const XQDisplayRect& m : moved) {
      if (Meet(box, m) && m.bottom >= box.bottom - 0.5f && m.bottom - amount < box.bottom - 0.5f) {
        tears = true;
        return;
      }
    }
  };
  EachMovable(skip, xqPageFirstVisual(page), look, 0);
  return tears;
}

}  // namespace

XQMatrix xqTLDisplayYMap(const XQPage* page, double a, double b) {
  // The display mapping is affine, so three points give the matrix.
  auto map = [&](XQPoint c) {
    XQDisplayPoint p = xqPageToDisplay(page, c);
    p.y = float(a * p.y + b);
    return xqPageFromDisplay(page, p);
  };
  constexpr double kSpan = 1024;  // points far apart keep rounding out
  const XQPoint o = map({0, 0}), x = map({float(kSpan), 0}), y = map({0, float(kSpan)});
  XQMatrix m;
  m.a = float((double(x.x) - o.x) / kSpan);
  m.b = float((double(x.y) - o.y) / kSpan);
  m.c = float((double(y.x) - o.x) / kSpan);
  m.d = float((double(y.y) - o.y) / kSpan);
  m.e = o.x;
  m.f = o.y;
  return m;
}

namespace {

// The content matrix of a stretch of display y about `fixed`: what stood at
// `from` goes to `to`.
XQMatrix DisplayStretch(const XQPage* page, float fixed, float from, float to) {
  const double s = (double(to) - fixed) / (double(from) - fixed);
  return xqTLDisplayYMap(page, s, fixed * (1 - s));
}

// The thin upright rules that begin above `foot` and reach down past it
// (a table's column rules running on beside the rows below a cell), and
// with `panels` the filled rectangles that do, as CollectBelow walks the
// page: each with its painted box. With `ending`, the thin upright rules
// that end at `foot`, within a point, are gathered there. A thin upright
// rule that ends within `above` over the foot is taken as one crossing it
// (a table's column rules ending on its last rule, the grown cell's frame
// laid out a little past that rule).
void CollectRulesAcross(XQPage* page, XQVisual* first, float foot, std::vector<std::pair<XQVisual*, XQDisplayRect>>& out,
                        int depth, int& walked, bool panels,
                        std::vector<std::pair<XQVisual*, XQDisplayRect>>* ending = nullptr, float above = 0) {
  if (depth > 1100) return;
  for (XQVisual* v = first; v && walked < kMaxWalk; v = v->next, ++walked) {
    if (xqGroupIsClip(v)) {
      CollectRulesAcross(page, xqGroupFirstChild(v), foot, out, depth + 1, walked, panels, ending, above);
      continue;
    }
    if (v->type != XQ_VIS_PATH || xqPathIsClip(v) || !xqVisIsPaintable(v) || v->hidden || v->locked) continue;
    const XQDisplayRect box = xqPageRectToDisplay(page, PaintedBox(v));
    const float wide = box.right - box.left, tall = box.top - box.bottom;
    if (!(box.top > foot + 1.0f)) continue;
    const bool rule = wide <= 3.0f && tall > 4 * std::max(wide, 1.0f);
    if (!(box.bottom < foot - 1.0f)) {
      if (ending && rule && box.bottom < foot + 1.0f) {
        ending->emplace_back(v, box);
      } else if (rule && box.bottom < foot + above && box.top > foot + above + 1.0f) {
        out.emplace_back(v, box);
      }
      continue;
    }
    // With `panels`, a filled rectangle is a panel the rows stand on (a
    // table's shading, its frame's sides drawn as bars): it grows with them
    // as a rule does.
    if (rule || (panels && wide > 3.0f && xqPathIsFilled(v) && xqPathIsRectangle(v))) out.emplace_back(v, box);
  }
}

// Of the rules crossing `foot`, those whose own foot rests on one of the
// objects that move (`moving`: their boxes as they stand), beside it: a
// table's column rules ending on its last rule. A bar beside the table
// that ends on nothing moved keeps its length. With `continued`, so does
// a rule that ends at `foot` where a rule that moves goes on from it: a
// frame's side drawn a row at a time, the grown box's row ending at its
// foot, stays whole down to the next row moved down; and one ending at
// `foot` on a rule across it that moves (a grown last row's column rules
// on the table's bottom rule) reaches it where it goes.
std::vector<std::pair<XQVisual*, XQDisplayRect>> RulesEndingOnWhatMoves(XQPage* page, float foot,
                                                                       const std::vector<XQDisplayRect>& moving,
                                                                       bool panels, bool continued, float above) {
  std::vector<std::pair<XQVisual*, XQDisplayRect>> across, ending, out;
  int walked = 0;
  CollectRulesAcross(page, xqPageFirstVisual(page), foot, across, 0, walked, panels, continued ? &ending : nullptr,
                     std::max(0.0f, above));
  for (const auto& [v, box] : across) {
    for (const XQDisplayRect& m : moving) {
      const bool beside = m.left <= box.right + 1.0f && m.right >= box.left - 1.0f;
      if (beside && box.bottom >= m.bottom - 1.5f && box.bottom <= m.top + 1.5f) {
        out.emplace_back(v, box);
        break;
      }
    }
  }
  int64_t work = 0;
  for (const auto& [v, box] : ending) {
    for (const XQDisplayRect& m : moving) {
      if (++work > kMaxWalk) break;
      const float wide = m.right - m.left, tall = m.top - m.bottom;
      const bool rule = wide <= 3.0f && tall > 4 * std::max(wide, 1.0f);
      // Beginning at its end or within it (as painted, a stroke's ends
      // reach past its points), and running on down.
      if (rule && m.left <= box.right && m.right >= box.left && m.top >= box.bottom - 1.5f &&
          m.bottom < box.bottom - 1.0f) {
        out.emplace_back(v, box);
        break;
      }
      // Or resting on a rule across it that moves: the table's last rule
      // under a grown last row, which nothing goes on down from.
      const bool across_rule = tall <= 3.0f && wide > 4 * std::max(tall, 1.0f);
      if (across_rule && m.left <= box.right + 1.0f && m.right >= box.left - 1.0f && box.bottom >= m.bottom - 1.5f &&
          box.bottom <= m.top + 1.5f) {
        out.emplace_back(v, box);
        break;
      }
    }
  }
  // A rule or panel drawn in a clip of its own that ends where it does
  // (a converter's clip about each stroke): the clip goes down with it,
  // else the part lengthened is cut away.
  const size_t drawn = out.size();
  for (size_t k = 0; k < drawn; ++k) {
    XQVisual* v = out[k].first;
    if (!v->group || !xqGroupIsClip(v->group)) continue;
    XQVisual* clip = xqGroupFirstChild(v->group);
    if (!clip || clip == v || !xqVisIsClipPath(clip)) continue;
    const XQDisplayRect box = xqPageRectToDisplay(page, xqRectNormalised(clip->bbox));
    if (!(box.top > foot + 1.0f) || std::fabs(box.bottom - out[k].second.bottom) > 1.5f) continue;
    if (std::none_of(out.begin(), out.end(), [&](const auto& r) { return r.first == clip; })) out.emplace_back(clip, box);
  }
  return out;
}

// Lengthens each rule down the page as shown by `amount` (negative: down),
// its top kept, each change held by the edit. One that cannot be
// lengthened stays as it was: what moved has moved.
void StretchRules(XQPage* page, const std::vector<std::pair<XQVisual*, XQDisplayRect>>& rules, float amount,
                  XQUndoEdit& edit) {
  for (const auto& [v, box] : rules) {
    if (!edit.CaptureVisual(page, v) ||
        xqPathTransform(page, v, DisplayStretch(page, box.top, box.bottom, box.bottom + amount), 1.0f) != 0) {
      yzvErrorClear();
    } else if (xqVisIsClipPath(v) && v->group && xqGroupIsClip(v->group)) {
      xqGroupComputeQuad(reinterpret_cast<XQGroupVisual*>(v->group));
    }
  }
}

// Whether the object is a rule: a drawn line, thin one way and long the
// other, as shown.
bool IsRule(const XQVisual* v, const XQDisplayRect& box) {
  if (v->type != XQ_VIS_PATH || xqPathIsClip(v)) return false;
  const float wide = box.right - box.left, tall = box.top - box.bottom;
  const float thin = std::min(wide, tall), length = std::max(wide, tall);
  return thin >= 0 && thin <= 3.0f && length > 4 * std::max(thin, 1.0f);
}

// A small drawing painted across the frame's `foot` whose own outline
// stays while paths drawn within it are among what moves (`movers`, with
// their boxes `boxes`; `moving` as found, parallel): the outline of a mark
// stayed while its strokes went down, or drove into its lower edge. Such
// a drawing goes down whole when most of it lies under the foot: its
// outline joins what moves, with the clip drawn about it alone. Else it
// stays whole where it stands, its strokes kept with it (a line of the
// box grown over it is told as printed over a rule or ornament). An
// outline that joins lowers `lowest` to its foot.
void KeepDrawingsWhole(XQPage* page, XQGalley* g, std::vector<XQVisual*>& movers, std::vector<XQVisual*>& moving,
                       std::vector<XQDisplayRect>& boxes, float foot, float* lowest) {
  XQVisual* skip = &g->group.header;
  constexpr float kSmall = 72;  // a mark or figure beside text, not a panel
  std::vector<const XQVisual*> goes(movers.begin(), movers.end());
  std::sort(goes.begin(), goes.end());
  std::vector<std::pair<XQVisual*, XQDisplayRect>> across;  // the outlines that stay
  std::vector<XQDisplayRect> near;  // the other paths that stay about the foot
  bool crowded = false;
  auto look = [&](XQVisual* v) {
    if (v->type != XQ_VIS_PATH || xqPathIsClip(v) || std::binary_search(goes.begin(), goes.end(), v)) return;
    const XQDisplayRect box = xqPageRectToDisplay(page, PaintedBox(v));
    if (!(box.top > foot - kSmall) || !(box.bottom < foot + kSmall)) return;
    // An outline drawn with the pen alone (a filled cell is a form's or a
    // table's), neither a rule nor a panel.
    const bool outline = box.top > foot + 1.0f && box.bottom < foot - 1.0f && !IsRule(v, box) &&
                         box.top - box.bottom <= kSmall && box.right - box.left <= 2 * kSmall &&
                         xqPathIsStroked(v, 0) && !xqPathIsFilled(v);
    if (outline && across.size() < 64) {
      across.emplace_back(v, box);
    } else if (near.size() < 4096) {
      near.push_back(box);
    } else {
      crowded = true;
    }
  };
  EachMovable(skip, xqPageFirstVisual(page), look, 0);
  if (across.empty() || crowded) return;
  std::vector<char> stays(movers.size(), 0);
  std::vector<std::pair<XQVisual*, XQDisplayRect>> joins;
  int64_t work = 0;
  for (const auto& [v, box] : across) {
    // A frame about text (a table's, a panel's, the grown box's own) is
    // no mark: its rules are stretched, or it stays as it always did. Text
    // it holds has its middle within it; a line of the grown box set across
    // the mark does not.
    const auto within = [&](const XQDisplayRect& t) {
      const float x = (t.left + t.right) / 2, y = (t.top + t.bottom) / 2;
      return x > box.left && x < box.right && y > box.bottom && y < box.top;
    };
    bool holds_text = false;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; InGalley(l, g) && walked < kMaxWalk && !holds_text; l = l->next, ++walked) {
      holds_text = xqTLHasInk(l) && within(ShownLineBox(l));
    }
    std::vector<size_t> parts;
    for (size_t k = 0; k < movers.size() && !holds_text; ++k) {
      if (++work > kMaxWalk) return;  // past the bound: left as found
      const XQDisplayRect& b = boxes[k];
      if (xqTLGalleyOf(movers[k])) {
        holds_text = within(b);
      } else if (movers[k]->type == XQ_VIS_PATH && b.left >= box.left - 1.0f && b.right <= box.right + 1.0f &&
                 b.top <= box.top + 1.0f && b.bottom >= box.bottom - 1.0f) {
        parts.push_back(k);
      }
    }
    if (holds_text || parts.empty()) continue;
    // A mark stands apart: one met by drawing that stays, neither within
    // it nor about it (the panel or page it stands on), is a cell of a grid
    // or a piece of a larger figure, and is left as it was.
    const XQDisplayRect wider{box.top + 1.0f, box.left - 1.0f, box.bottom - 1.0f, box.right + 1.0f};
    if (std::any_of(near.begin(), near.end(), [&](const XQDisplayRect& b) {
          const bool meets =
              b.left <= wider.right && b.right >= wider.left && b.bottom <= wider.top && b.top >= wider.bottom;
          const bool inside =
              b.left >= wider.left && b.right <= wider.right && b.bottom >= wider.bottom && b.top <= wider.top;
          const bool about = b.left <= box.left && b.right >= box.right && b.bottom <= box.bottom && b.top >= box.top;
          return meets && !inside && !about;
        })) {
      continue;
    }
    if (foot - box.bottom > 0.5f * (box.top - box.bottom)) {
      joins.emplace_back(v, box);
      // Its clip, when drawn about the drawing alone (its outline and the
      // strokes within it), goes with it.
      XQVisual* group = v->group;
      XQVisual* clip = group && xqGroupIsClip(group) ? xqGroupFirstChild(group) : nullptr;
      if (!clip || clip == v || !xqVisIsClipPath(clip) || std::binary_search(goes.begin(), goes.end(), clip)) continue;
      bool alone = true;
      int children = 0;
      for (const XQVisual* c = clip->next; c && alone; c = c->next) {
        alone = ++children <= 64 && (c == v || std::any_of(parts.begin(), parts.end(), [&](size_t k) { return movers[k] == c; }));
      }
      if (alone) joins.emplace_back(clip, xqPageRectToDisplay(page, xqRectNormalised(clip->bbox)));
    } else {
      for (size_t k : parts) stays[k] = 1;
    }
  }
  size_t kept = 0;
  for (size_t k = 0; k < movers.size(); ++k) {
    if (stays[k]) continue;
    movers[kept] = movers[k];
    moving[kept] = moving[k];
    boxes[kept] = boxes[k];
    ++kept;
  }
  movers.resize(kept);
  moving.resize(kept);
  boxes.resize(kept);
  for (const auto& [v, box] : joins) {
    movers.push_back(v);
    moving.push_back(v);
    boxes.push_back(box);
  }
  for (const auto& join : joins) *lowest = std::min(*lowest, join.second.bottom);
}

// Whether the object is a text box of one line with ink.
bool OneInkLine(XQVisual* v) {
  XQGalley* o = xqTLGalleyOf(v);
  if (!o) return false;
  int lines = 0, walked = 0;
  for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxWalk && lines < 2;
       l = l->next, ++walked) {
    if (xqTLHasInk(l)) ++lines;
  }
  return lines == 1;
}

// Whether a text box's lines print nothing (spaces alone: a blank line
// between paragraphs set as a box of its own). What leaves it behind
// leaves no row.
bool PrintsNoLine(XQVisual* v) {
  XQGalley* o = xqTLGalleyOf(v);
  if (!o) return false;
  int walked = 0;
  for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxWalk; l = l->next, ++walked) {
    if (xqTLHasInk(l) && !PrintsNothing(l)) return false;
  }
  return true;
}

// A list item's label set as a text box of its own (a bullet, a dash, a
// number of a few glyphs on one line): its one inked line, or null.
const XQTextLine* LabelBoxLine(XQVisual* v) {
  constexpr int kMaxLabelGlyphs = 4;
  XQGalley* o = xqTLGalleyOf(v);
  if (!o) return nullptr;
  const XQTextLine* found = nullptr;
  int walked = 0;
  for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxWalk; l = l->next, ++walked) {
    if (!xqTLHasInk(l)) continue;
    if (found) return nullptr;
    found = l;
  }
  if (!found || xqTLLineIsVertical(found)) return nullptr;
  int glyphs = 0;
  for (int i = 0; i < found->count; ++i) {
    if (!xqTLIsControlChar(found->chars[i]) && !xqTLIsSpaceChar(found->chars[i]) && ++glyphs > kMaxLabelGlyphs) {
      return nullptr;
    }
  }
  return glyphs > 0 ? found : nullptr;
}

// Whether the label stands beside the line as its marker: about its
// baseline, ending just before the line's start.
bool LabelBeside(const XQTextLine* label, const XQTextLine* line) {
  const float size = std::max(1.0f, line->fontSize > 0 ? line->fontSize : label->fontSize);
  if (!(std::fabs(label->baseline - line->baseline) <= 0.3f * size)) return false;
  const XQDisplayRect a = ShownLineBox(label), b = ShownLineBox(line);
  return a.right <= b.left + 0.1f * size && a.right >= b.left - 2.5f * size;
}

// Whether an object stands in a row of boxes side by side (a label, the
// button beside it): a text box of one line, or a small drawing or picture
// (a radio button drawn as a square or circle, a check box).
bool RowMember(XQVisual* v, const XQDisplayRect& box) {
  if (xqTLGalleyOf(v)) return OneInkLine(v);
  constexpr float kSmall = 24;
  if (v->type != XQ_VIS_PATH && v->type != XQ_VIS_IMAGE) return false;
  if (v->type == XQ_VIS_PATH && xqPathIsClip(v)) return false;
  return box.top - box.bottom <= kSmall && box.right - box.left <= kSmall;
}

// Whether two boxes stand in one row and near each other: as tall within
// twice, about one middle, side by side with a gap of at most twice the
// taller's height. Further off, another column's line meets a line by the
// page's line grid. With `across`, also one over the other's span.
bool NearInRow(const XQDisplayRect& m, const XQDisplayRect& b, bool across = false) {
  const float tall = m.top - m.bottom, other = b.top - b.bottom;
  if (!(tall > 0.5f) || !(other > 0.5f) || std::max(tall, other) > 2 * std::min(tall, other)) return false;
  const float middles = std::fabs((m.top + m.bottom) - (b.top + b.bottom)) / 2;
  if (!(middles < 0.3f * std::min(tall, other))) return false;
  const float gap = b.left >= m.right ? b.left - m.right : m.left >= b.right ? m.left - b.right : -1;
  return (gap >= 0 && gap <= 2 * std::max(tall, other)) || (across && gap < 0);
}

// A form field's widget is no object of the page's content, and stays
// where it stands when what lies below a growing box moves down. Whether
// the move (`movers`, their boxes as they stand) would part a label from
// its field: a field near a line that moves, in its row (a choice's label
// beside its button, a question beside its answer box), or within the
// line's reach (a row of choices read as one line, its buttons between its
// words). Text moved down over a field is told as each pushed box is
// checked.
bool PartsTextFromFields(XQPage* page, const std::vector<XQVisual*>& movers, const std::vector<XQDisplayRect>& boxes) {
  const std::vector<XQShownWidget> widgets = xqPageShownWidgets(page);
  if (widgets.empty()) return false;
  std::vector<XQDisplayRect> fields;
  for (const XQShownWidget& w : widgets) {
    const XQDisplayRect b = xqPageRectToDisplay(page, w.rect);
    fields.push_back(XQDisplayRect{std::max(b.top, b.bottom), std::min(b.left, b.right), std::min(b.top, b.bottom),
                                   std::max(b.left, b.right)});
  }
  int64_t work = 0;
  for (size_t k = 0; k < movers.size() && k < boxes.size(); ++k) {
    XQGalley* o = xqTLGalleyOf(movers[k]);
    if (!o) {
      for (const XQDisplayRect& f : fields) {
        if (++work > kMaxWalk || NearInRow(boxes[k], f)) return true;
      }
      continue;
    }
    int walked = 0;
    for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxWalk; l = l->next, ++walked) {
      if (!xqTLHasInk(l)) continue;
      const XQDisplayRect line = ShownLineBox(l);
      for (const XQDisplayRect& f : fields) {
        if (++work > kMaxWalk || NearInRow(line, f, true)) return true;
      }
    }
  }
  return false;
}

// The text boxes an object that moves takes with it: itself, or those a
// group holds (each once, never g).
void BoxesWithin(XQVisual* v, const XQGalley* g, std::vector<XQGalley*>* out, int depth, int* walked) {
  if (!v || depth > 64 || ++*walked > kMaxWalk) return;
  if (XQGalley* o = xqTLGalleyOf(v)) {
    if (o != g && !o->removed && std::find(out->begin(), out->end(), o) == out->end()) out->push_back(o);
    return;
  }
  if (v->type != XQ_VIS_GROUP) return;
  for (XQVisual* c = xqGroupFirstChild(v); c && *walked <= kMaxWalk; c = c->next) BoxesWithin(c, g, out, depth + 1, walked);
}

// What an object that moves takes with it, for the report: text boxes
// (where the three highest stood), pictures and drawn shapes.
struct PushedKinds {
  int texts = 0, pictures = 0, shapes = 0;
  float at[3][2] = {};
};
void ClearPushedBelow(XQGalley* g) {
  g->pushedBelowTexts = g->pushedBelowPictures = g->pushedBelowShapes = 0;
  g->pushedBelowBy = 0;
  std::fill(&g->pushedBelowAt[0][0], &g->pushedBelowAt[0][0] + 6, 0.0f);
}
void CountPushed(XQVisual* v, const XQGalley* g, PushedKinds* out, int depth, int* walked) {
  if (!v || depth > 64 || ++*walked > kMaxWalk) return;
  if (XQGalley* o = xqTLGalleyOf(v)) {
    if (o == g || o->removed) return;
    // The three highest are named, nearest the grown box first and those
    // of one row from the left, by where they stand as shown, as the boxes
    // left out of their rows are: on a page turned by its /Rotate the
    // page's own space named other places, in another order.
    XQDisplayRect r = NamedPlace(PageOf(o), o->group.header.bbox);
    // Named where its text begins, as the box that grew is.
    float text_left = 0, text_top = 0;
    if (!t_frameByMatrix && PageOf(o) && xqPageGetQuadrant(PageOf(o)) == 0 &&
        xqTLGalleyTextStart(o, &text_left, &text_top)) {
      r.left = text_left;
      r.top = text_top;
    }
    const auto after = [&](const float* at) {
      return at[1] < r.top - 0.5f || (!(at[1] > r.top + 0.5f) && at[0] > r.left);
    };
    int k = std::min(out->texts, 3);
    for (; k > 0 && after(out->at[k - 1]); --k) {
      if (k < 3) std::copy(out->at[k - 1], out->at[k - 1] + 2, out->at[k]);
    }
    if (k < 3) {
      out->at[k][0] = r.left;
      out->at[k][1] = r.top;
    }
    ++out->texts;
    return;
  }
  if (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) ++out->pictures;
  if (v->type == XQ_VIS_PATH) ++out->shapes;
  if (v->type != XQ_VIS_GROUP) return;
  for (XQVisual* c = xqGroupFirstChild(v); c && *walked <= kMaxWalk; c = c->next) CountPushed(c, g, out, depth + 1, walked);
}

}  // namespace

int xqTLGalleyReadingQuadrant(XQGalley* g) {
  XQPage* page = g ? PageOf(g) : nullptr;
  if (!page || xqTLLineIsVertical(g->firstLine)) return -1;
  const XQTBAxes axes = xqTBBoxAxes(g);
  if (axes.Upright()) return -1;
  const auto unit = [](float v) { return std::fabs(std::fabs(v) - 1) < 1e-3f || std::fabs(v) < 1e-3f; };
  const int shown = xqPageGetQuadrant(page);
  // Mirrored top to bottom on an upright page (its lines follow one
  // another up it as shown): read on the page turned half round, where
  // they follow one another down and run leftwards, as lines mirrored left
  // to right do as shown. What follows the box is below it there.
  if (shown == 0 && axes.ax == 1 && axes.ay == 0 && axes.ux == 0 && axes.uy == -1) return 2;
  // A turn, not a reflection: up is along turned a quarter left.
  if (!unit(axes.ax) || !unit(axes.ay) || std::fabs(axes.ux + axes.ay) > 1e-3f || std::fabs(axes.uy - axes.ax) > 1e-3f) {
    return -1;
  }
  const XQPoint along = xqPageDeltaFromDisplay(page, axes.ax, axes.ay);
  // Upright on the page's own space, which its /Rotate shows turned.
  if (shown != 0) return along.x > 0.5f ? 0 : -1;
  // On an upright page, turned by its text matrix (a sideways heading, a
  // page set sideways): read as on the page turned so that it stands
  // upright.
  for (int q = 1; q < 4; ++q) {
    xqPageShowTurnedFor(page, q);
    const XQDisplayPoint a = xqPageToDisplay(page, XQPoint{0, 0}), b = xqPageToDisplay(page, along);
    xqPageShowTurnedFor(page, shown);
    if (b.x - a.x > 0.5f && std::fabs(b.y - a.y) < 1e-3f) return q;
  }
  return -1;
}

bool xqPageTextUprightOnOwnSpace(XQPage* page) {
  if (!page) return false;
  bool any = false;
  size_t walked = 0;
  constexpr size_t kWalkCap = 2000000;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (++walked > kWalkCap) return false;
    if (v->type != XQ_VIS_TEXT || v->hidden) continue;
    const auto* t = reinterpret_cast<const XQTextVisual*>(v);
    if (!t->string || t->string->length <= 0) continue;
    const float* m = t->matrix;
    if (!(m[0] > 0 && m[3] > 0) || std::fabs(m[1]) >= 1e-3f * m[0] || std::fabs(m[2]) >= 1e-3f * m[3]) return false;
    any = true;
  }
  return any;
}

XQDisplayRect XQReadingFrameMap::FromShown(const XQDisplayRect& r) const {
  if (!Turned()) {
    return XQDisplayRect{std::max(r.top, r.bottom), std::min(r.left, r.right), std::min(r.top, r.bottom),
                         std::max(r.left, r.right)};
  }
  return FromContent(xqPageRectFromDisplay(page, r));
}

XQDisplayPoint XQReadingFrameMap::FromShown(XQDisplayPoint p) const {
  if (!Turned()) return p;
  const XQPoint c = xqPageFromDisplay(page, p);
  const int was = xqPageShowTurnedFor(page, quadrant);
  const XQDisplayPoint d = xqPageToDisplay(page, c);
  xqPageShowTurnedFor(page, was);
  return d;
}

XQDisplayRect XQReadingFrameMap::FromContent(const XQRect& r) const {
  XQDisplayRect d{};
  if (!page) return XQDisplayRect{r.top, r.left, r.bottom, r.right};
  const int was = Turned() ? xqPageShowTurnedFor(page, quadrant) : 0;
  d = xqPageRectToDisplay(page, xqRectNormalised(r));
  if (Turned()) xqPageShowTurnedFor(page, was);
  return XQDisplayRect{std::max(d.top, d.bottom), std::min(d.left, d.right), std::min(d.top, d.bottom),
                       std::max(d.left, d.right)};
}

namespace {

// The frame a box's text reads in, for the length of a push: where its
// lines stand upright on the page's own space, which the page's /Rotate
// shows turned, display space is mapped for a while as if the page were
// not turned, so that they read upright, left to right and down, as the
// reflow set them. The push then finds what is below the box in reading
// order and moves it down by the growth there, as on an upright page, and
// each move goes to the page in content space. The lines' own places as
// shown are taken into that frame and back again, moved by as much as the
// push moved them. Text its own text matrix turns a quarter on an upright
// page (a sideways heading, a page set sideways) reads so on the page as
// if turned by as much, and pushes only what reads that way with it. A
// box upright as shown, or one turned otherwise (mirrored, at a slant,
// vertical) changes nothing.
class ReadingFrame {
public:
  // `hold`: something in the frame may change the page (a push, a row's
  // tabs set), so each box is held first; a reading alone holds nothing.
  // `ends_along`: a line of a box upright on the page's own space, which
  // the /Rotate shows running up, down or leftwards, ends in the frame
  // where its length along its way (sideLength) takes it, as the reflow
  // set it upright ends it: its end as shown is no point on it. Its
  // length is kept from the frame's end again. (A push asks only where
  // lines start.)
  explicit ReadingFrame(XQGalley* g, bool hold = true, bool ends_along = false) {
    XQPage* page = PageOf(g);
    const int quadrant = xqTLGalleyReadingQuadrant(g);
    if (quadrant < 0) return;
    // Every box of the page is held by the edit as it stands, before its
    // places are taken into the frame: one the push moves would be put
    // back with the frame's places by an undo.
    if (hold) {
      XQUndoEdit edit(xqPageGetDoc(page), "grow", true);
      const std::vector<XQVisual*>* boxes = xqPageGalleyList(page);
      for (size_t k = 0; boxes && k < boxes->size(); ++k) {
        XQGalley* o = (*boxes)[k] ? xqTLGalleyOf((*boxes)[k]) : nullptr;
        if (o && o->firstLine && !edit.CaptureChain(o->firstLine)) {
          yzvErrorClear();
          return;
        }
      }
      edit.Commit();
    }
    // What the frame needs is kept before the mapping changes: nothing
    // after that can fail.
    try {
      std::unordered_map<const XQGalley*, bool> upright;
      EachLine(page, [&](XQTextLine* l) {
        Kept k{};
        if (ends_along && quadrant == 0 && l->sideLength > 0 && !l->ownLimits) {
          const XQGalley* o = xqTLGalleyOfLine(l);
          auto at = upright.find(o);
          if (at == upright.end()) {
            at = upright.emplace(o, xqTLGalleyReadingQuadrant(const_cast<XQGalley*>(o)) == 0).first;
            if (at->second) along_.push_back(o);
          }
          k.along = at->second;
        }
        k.start = xqPageFromDisplay(page, {l->startX, l->baseline});
        k.end = xqPageFromDisplay(page, {l->endX, l->baseline});
        k.content = xqPageRectFromDisplay(page, Shown(l->bbox));
        k.startX = l->startX;
        k.endX = l->endX;
        k.baseline = l->baseline;
        k.bbox = l->bbox;
        lines_.emplace(l, k);
      });
    } catch (const std::bad_alloc&) {
      lines_.clear();
      return;
    }
    page_ = page;
    read_ = quadrant;
    was_ = xqPageShowTurnedFor(page, quadrant);
    outerByMatrix_ = t_frameByMatrix;
    t_frameByMatrix = was_ == 0;
    for (auto& [l, k] : lines_) {
      const XQDisplayPoint a = xqPageToDisplay(page, k.start), b = xqPageToDisplay(page, k.end);
      l->startX = k.readStartX = a.x;
      l->baseline = k.readBaseline = a.y;
      l->endX = k.readEndX = k.along ? a.x + l->sideLength : b.x;
      l->bbox = k.readBox = Box(xqPageRectToDisplay(page, k.content));
    }
  }
  ~ReadingFrame() {
    if (!page_) return;
    Restore();
    t_frameByMatrix = outerByMatrix_;
  }
  ReadingFrame(const ReadingFrame&) = delete;
  ReadingFrame& operator=(const ReadingFrame&) = delete;
  // Whether the push is measured in a frame other than the page's as shown:
  // places the caller measured as shown mean nothing in it.
  bool Turned() const { return page_ != nullptr; }
  // Where the text ended before the edit in the reading frame, from its
  // lines' places as shown then; false where none was noted.
  bool FootBefore(const XQTextBefore* before, float* out) const {
    if (!page_ || !before) return false;
    const auto read = [&](const XQDisplayRect& shown) {
      xqPageShowTurnedFor(page_, was_);
      const XQRect r = xqPageRectFromDisplay(page_, shown);
      xqPageShowTurnedFor(page_, read_);
      return xqPageRectToDisplay(page_, r).bottom;
    };
    // Lines shown sideways leave no feet: their text as a whole tells.
    if (before->feet.empty()) {
      if (!before->shownKnown) return false;
      *out = read(XQDisplayRect{before->shownTop, before->shownLeft, before->shownBottom, before->shownRight});
      return std::isfinite(*out);
    }
    bool any = false;
    for (const XQTextBefore::Foot& f : before->feet) {
      const float bottom = read(XQDisplayRect{f.top, f.left, f.bottom, f.right});
      *out = any ? std::min(*out, bottom) : bottom;
      any = true;
    }
    return std::isfinite(*out);
  }

private:
  struct Kept {
    XQPoint start, end;  // content space: where the line begins and ends on its baseline
    XQRect content;      // its box in content space
    float startX, endX, baseline;  // as shown
    XQRect bbox;
    float readStartX, readEndX, readBaseline;  // in the reading frame
    XQRect readBox;
    bool along = false;  // its end in the frame from its length (ends_along)
  };

  template <class Each>
  static void EachLine(XQPage* page, Each each) {
    const std::vector<XQVisual*>* boxes = xqPageGalleyList(page);
    for (size_t k = 0; boxes && k < boxes->size(); ++k) {
      XQGalley* o = (*boxes)[k] ? xqTLGalleyOf((*boxes)[k]) : nullptr;
      if (!o) continue;
      int walked = 0;
      for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxWalk; l = l->next, ++walked) {
        each(l);
      }
    }
  }

  static XQRect Box(const XQDisplayRect& d) { return XQRect{d.top, d.left, d.bottom, d.right}; }
  static XQDisplayRect Shown(const XQRect& r) { return XQDisplayRect{r.top, r.left, r.bottom, r.right}; }

  // Each line back as shown, moved by as much as it moved in the frame; a
  // line the push did not touch gets its own places back as they were. A
  // line made meanwhile is taken across as it stands. Nothing here can
  // fail: each line is read in the frame and written as shown in turn.
  void Restore() {
    XQPage* page = page_;
    EachLine(page, [&](XQTextLine* l) {
      const auto it = lines_.find(l);
      const Kept* k = it == lines_.end() ? nullptr : &it->second;
      if (k && l->startX == k->readStartX && l->endX == k->readEndX && l->baseline == k->readBaseline &&
          l->bbox.top == k->readBox.top && l->bbox.left == k->readBox.left && l->bbox.bottom == k->readBox.bottom &&
          l->bbox.right == k->readBox.right) {
        l->startX = k->startX;
        l->endX = k->endX;
        l->baseline = k->baseline;
        l->bbox = k->bbox;
        return;
      }
      // A line of a box whose ends the frame took along its way (one made
      // meanwhile too): its length kept, and its end as shown where that
      // is a point on it across the page (running leftwards), else none.
      const bool along = k ? k->along
                           : !along_.empty() &&
                                 std::find(along_.begin(), along_.end(), xqTLGalleyOfLine(l)) != along_.end();
      if (along) {
        const float length = l->endX - l->startX;
        const XQPoint from = xqPageFromDisplay(page, {l->startX, l->baseline});
        const XQPoint to = xqPageFromDisplay(page, {l->endX, l->baseline});
        const XQRect content = xqPageRectFromDisplay(page, Shown(l->bbox));
        xqPageShowTurnedFor(page, was_);
        const XQDisplayPoint a = xqPageToDisplay(page, from), b = xqPageToDisplay(page, to);
        l->startX = a.x;
        l->baseline = a.y;
        l->endX = length > 0 && std::fabs(b.x - a.x) > 0.5f ? b.x : 0;
        if (length > 0 && std::isfinite(length)) l->sideLength = length;
        l->bbox = Box(xqPageRectToDisplay(page, content));
        xqPageShowTurnedFor(page, read_);
        return;
      }
      XQPoint start, end;
      if (k) {
        const XQPoint ds = xqPageDeltaFromDisplay(page, l->startX - k->readStartX, l->baseline - k->readBaseline);
        const XQPoint de = xqPageDeltaFromDisplay(page, l->endX - k->readEndX, l->baseline - k->readBaseline);
        start = XQPoint{k->start.x + ds.x, k->start.y + ds.y};
        end = XQPoint{k->end.x + de.x, k->end.y + de.y};
      } else {
        start = xqPageFromDisplay(page, {l->startX, l->baseline});
        end = xqPageFromDisplay(page, {l->endX, l->baseline});
      }
      const XQRect content = xqPageRectFromDisplay(page, Shown(l->bbox));
      xqPageShowTurnedFor(page, was_);
      const XQDisplayPoint a = xqPageToDisplay(page, start), b = xqPageToDisplay(page, end);
      l->startX = a.x;
      l->baseline = a.y;
      l->endX = b.x;
      l->bbox = Box(xqPageRectToDisplay(page, content));
      xqPageShowTurnedFor(page, read_);
    });
    xqPageShowTurnedFor(page, was_);
    page_ = nullptr;
  }

  XQPage* page_ = nullptr;
  int was_ = 0;
  int read_ = 0;  // the quadrant it maps
  bool outerByMatrix_ = false;
  std::unordered_map<XQTextLine*, Kept> lines_;
  std::vector<const XQGalley*> along_;  // the boxes whose lines end along their way
};

// The last push a growth made, for a hold that then sets the box's text
// smaller (xqTLGalleyTakeBackPush): what moved (through their outermost
// groups), the text boxes among them, the rules lengthened with them (each
// as it now stands) and how far; and what the push was asked for, so that
// the push the text's final end asks is found the same way: how far the
// text ran past its room and where it ended then, the top of what moved as
// it stood, the end of the text before the edit whose gap the push kept
// (NaN: none kept) and the pitch of the numbered rows it went down by (0:
// none). Good while nothing on any page moved since (xqPageObjectMoves),
// or while what moved still stands as the push left it (`at`, each box as
// it was then): the box's own reflow may have moved the labels of its own
// lines meanwhile.
struct LastPush {
  const XQGalley* galley = nullptr;
  const XQPage* page = nullptr;
  int64_t moves = -1;
  std::vector<XQVisual*> moving;
  std::vector<XQGalley*> boxes;
  std::vector<std::pair<XQVisual*, XQDisplayRect>> rules;
  float down = 0;
  float over = 0;
  float textEnd = 0;
  float nearest = 0;
  float textWas = std::numeric_limits<float>::quiet_NaN();
  float pitch = 0;
  float pageGap = 0;
  // How far the nearest of what moved reached over the foot by its
  // ascenders (a column of large type, set line under line).
  float reachOver = 0;
  std::vector<XQRect> at{};
  // Where the box's text ended before the edit that pushed (NaN: not
  // known); for a push that others followed, before the first of them.
  float before = std::numeric_limits<float>::quiet_NaN();
};
thread_local LastPush g_lastPush;

// The pushes that edits of a page's boxes made and that still stand, one
// per box, each as its last push record holds it: a later edit that leaves
// the box's text needing less room takes back what it no longer needs
// (xqTLGalleyTakeBackStandingPush), as a hold that sets the text smaller
// does within its own edit. A box pushed again by another edit, with the
// same objects moving, adds to its push, the room and gap of its first push
// kept. Forgotten with the page, whose objects the records point to.
thread_local std::unordered_map<const XQPage*, std::vector<LastPush>> g_standing;

bool SameRules(const LastPush& a, const LastPush& b) {
  if (a.rules.size() != b.rules.size()) return false;
  for (size_t k = 0; k < a.rules.size(); ++k) {
    if (a.rules[k].first != b.rules[k].first) return false;
  }
  return true;
}

void NoteStandingPush(const LastPush& last) {
  if (!last.galley || !last.page || !(last.down > 0.5f) || last.moving.empty()) return;
  try {
    std::vector<LastPush>& on_page = g_standing[last.page];
    for (LastPush& s : on_page) {
      if (s.galley != last.galley) continue;
      if (s.moving == last.moving && SameRules(s, last) && s.at.size() == s.moving.size()) {
        const float down = s.down + last.down;
        const float before = s.before;
        const LastPush first = s;
        s = last;
        s.down = down;
        s.before = before;
        s.over = first.over;
        s.textEnd = first.textEnd;
        s.nearest = first.nearest;
        s.textWas = first.textWas;
        s.reachOver = first.reachOver;
      } else {
        s = last;
      }
      return;
    }
    on_page.push_back(last);
  } catch (const std::bad_alloc&) {
    g_standing.erase(last.page);
  }
}

// Forgets the box's standing push once what it moved no longer stands as
// the push left it (an undo, another box's push): a push after that adds to
// nothing.
void CheckStandingPush(const XQGalley* g, const XQPage* page) {
  auto it = g_standing.find(page);
  if (it == g_standing.end()) return;
  std::vector<LastPush>& on_page = it->second;
  for (size_t k = 0; k < on_page.size(); ++k) {
    const LastPush& s = on_page[k];
    if (s.galley != g) continue;
    // An edit put back by its undo moved nothing the count of moves tells:
    // each must stand where the push left it.
    bool stands = s.at.size() == s.moving.size();
    for (size_t j = 0; stands && j < s.moving.size(); ++j) {
      const XQRect& now = s.moving[j]->bbox;
      const XQRect& was = s.at[j];
      stands = now.top == was.top && now.left == was.left && now.bottom == was.bottom && now.right == was.right;
    }
    if (!stands) on_page.erase(on_page.begin() + std::ptrdiff_t(k));
    break;
  }
  if (on_page.empty()) g_standing.erase(it);
}

// The box's standing push after `back` of the push `last` went back up.
void StandingPushTakenBack(const XQGalley* g, const XQPage* page, const LastPush& last, float back) {
  auto it = g_standing.find(page);
  if (it == g_standing.end()) return;
  std::vector<LastPush>& on_page = it->second;
  for (size_t k = 0; k < on_page.size(); ++k) {
    LastPush& s = on_page[k];
    if (s.galley != g) continue;
    if (s.moving != last.moving || !SameRules(s, last) || !(s.down - back > 0.5f)) {
      on_page.erase(on_page.begin() + std::ptrdiff_t(k));
    } else {
      s.down -= back;
      s.moves = xqPageObjectMoves();
      for (size_t j = 0; j < s.moving.size() && j < s.at.size(); ++j) s.at[j] = s.moving[j]->bbox;
      for (auto& [rule, box] : s.rules) box.bottom += back;
    }
    break;
  }
  if (on_page.empty()) g_standing.erase(it);
}

// A gap between text and what lies below it that a growth's push closed,
// the room of the page being too short to keep it: the box over it
// (`upper`, the grown one or a box the push took down), the nearest of
// what lies under it, the gap as it stood and the gap a push keeps there.
// Told by the caller once the box is held (xqTLGalleyTakeGapClosed).
struct GapClosed {
  const XQGalley* galley = nullptr;
  const XQPage* page = nullptr;
  XQGalley* upper = nullptr;
  XQVisual* lower = nullptr;
  float from = 0;
  float keep = 0;
  int64_t moves = -1;  // good while nothing else moved since (xqPageObjectMoves)
};
thread_local GapClosed g_gapClosed;

// The size of the galley's last line that prints (the push's gap is
// measured in it).
float LastInkedLineSize(XQGalley* g) {
  XQTextLine* last = xqTLGalleyLastLine(g);
  for (int walked = 0; last && !xqTLHasInk(last) && last != g->firstLine && walked < kMaxWalk; ++walked) {
    last = last->prev;
  }
  return last ? (last->fontSize > 0 ? last->fontSize : xqTLGetFontSize(last)) : 0;
}

// Whether a text box reads as a backdrop of the page (a watermark): a
// line or two of light glyphs, turned on the page or far larger than the
// text of `g`, drawn before `g`. It stands behind the body wherever the
// body's boxes move, and stays where the page has it.
bool IsBackdropText(XQPage* page, XQGalley* g, XQVisual* v) {
  XQGalley* o = xqTLGalleyOf(v);
  if (!page || !o || o == g || o->removed) return false;
  constexpr float kLight = 0.65f;
  constexpr float kLarger = 2.5f;
  constexpr int kMaxLines = 2;
  int lines = 0, glyphs = 0, walked = 0;
  float largest = 0;
  // Glyphs mostly share their fill: a colour found light is not read again
  // for the glyphs after it.
  const XQColour* light = nullptr;
  for (XQTextLine* l = o->firstLine; InGalley(l, o) && walked < kMaxWalk; l = l->next, ++walked) {
    if (!xqTLHasInk(l)) continue;
    if (++lines > kMaxLines) return false;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      const XQColour* fill = c->fill.own ? c->fill.own : c->fill.shared;
      if (!xqTextIsFillMode(c) || !fill || fill->type == kXQColourNone || fill->type >= kXQColourPattern) {
        yzvErrorClear();
        return false;
      }
      if (fill != light) {
        float rgb[3] = {0, 0, 0};
        if (xqColourToRGBFloats(page, rgb, fill) != 0) {
          yzvErrorClear();
          return false;
        }
        if (0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2] < kLight) return false;
        light = fill;
      }
      largest = std::max(largest, c->fontSize);
      ++glyphs;
    }
  }
  // Measured only for a box of light glyphs: most boxes end at their
  // first dark glyph above, and reading a box's axes walks all its glyphs.
  if (glyphs == 0) return false;
  const float size = std::max(1.0f, LastInkedLineSize(g));
  if (largest < kLarger * size && o->angle == 0 && xqTBBoxAxes(o).Upright()) return false;
  // Drawn before the box that grows: behind it.
  int order = 0;
  for (XQVisual* w = xqPageFirstVisual(page); w && order < kMaxWalk; w = xqVisNextInOrder(w), ++order) {
    if (w == v) return true;
    if (w == &g->group.header) return false;
  }
  return false;
}

// The text boxes of `boxes` less the page's backdrops (IsBackdropText):
// text grows over a watermark as over the page, and pushes it nowhere.
std::vector<XQVisual*> WithoutBackdrops(XQGalley* g, const std::vector<XQVisual*>& boxes) {
  std::vector<XQVisual*> out;
  XQPage* page = PageOf(g);
  out.reserve(boxes.size());
  for (XQVisual* b : boxes) {
    if (!IsBackdropText(page, g, b)) out.push_back(b);
  }
  return out;
}

// How far what lies below moves for text ending at `text_bottom`, `over`
// past its room, the nearest of what moves with its top at `nearest`: the
// gap it had under the text's end before the edit (`text_was`, when kept)
// is kept as far as a gap of text (twice the size, or a quarter more than
// the gap the page sets between its paragraphs, `page_gap`, when wider: the
// page's own measure read from its boxes' frames), and the move goes by
// whole rows of `pitch` (when given).
float PushWanted(float over, float text_bottom, float nearest, const float* text_was, float size, float pitch,
                 float page_gap) {
  float wanted = over;
  if (text_was) {
    float gap = std::max(0.0f, *text_was - nearest);
    if (!(gap <= std::max(2 * size, 1.25f * page_gap))) gap = std::min(gap, 0.5f * std::max(0.0f, size));
    if (std::isfinite(nearest) && std::isfinite(gap)) wanted = std::max(wanted, gap - (text_bottom - nearest));
  }
  if (pitch > 0) wanted = std::ceil(wanted / pitch - 0.01f) * pitch;
  return wanted;
}

// Whether a text box holds a paragraph: two inked lines at least.
bool HoldsParagraph(const XQGalley* o) {
  int lines = 0, walked = 0;
  for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxWalk && lines < 2;
       l = l->next, ++walked) {
    if (xqTLHasInk(l)) ++lines;
  }
  return lines >= 2;
}

// The gap the page sets between its paragraphs (`g` one of them): the
// middle of the gaps between each box of two lines or more and the
// nearest such box under it across (at least three, each within six times
// `size`); 0 where the page shows no such rule, or holds too many boxes to
// read it from cheaply. Cells and labels of a line set no such gap.
float ParagraphGap(XQPage* page, const XQGalley* g, const std::vector<XQVisual*>& boxes, float size) {
  constexpr size_t kMaxBoxes = 256;
  if (!(size > 0) || boxes.size() > kMaxBoxes || !HoldsParagraph(g)) return 0;
  try {
    std::vector<XQDisplayRect> paragraphs;
    paragraphs.reserve(boxes.size());
    for (XQVisual* b : boxes) {
      const XQGalley* o = b ? xqTLGalleyOf(b) : nullptr;
      if (!o || o->removed || !HoldsParagraph(o)) continue;
      paragraphs.push_back(xqPageRectToDisplay(page, PaintedBox(b)));
    }
    std::vector<float> gaps;
    for (const XQDisplayRect& a : paragraphs) {
      float nearest = std::numeric_limits<float>::infinity();
      for (const XQDisplayRect& b : paragraphs) {
        const float gap = a.bottom - b.top;
        if (gap > 0.5f && b.left < a.right && b.right > a.left) nearest = std::min(nearest, gap);
      }
      if (nearest <= 6 * size) gaps.push_back(nearest);
    }
    if (gaps.size() < 3) return 0;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    return gaps[gaps.size() / 2];
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Where what a push moves may go down to, past the foot it found: what
// moves ends the page's text (its lowest box, `lowest`, ending in the
// lowest fifth of the page and above its lowest tenth) with nothing of
// the page's text under it but the page's number, set apart in the
// margin above the lowest tenth. The page's text area ends there, and
// pushed on down the page's last lines stood in the band between the
// text and its number, the edit saying it fitted: nothing is moved, and
// the grown text is held as a hold holds it. `crop.bottom` where the
// page's text goes on lower, or no number shows where its area ends.
float TextAreaFloor(XQPage* page, const XQGalley* g, const std::vector<XQVisual*>& boxes,
                    const std::vector<XQVisual*>& movers, float lowest, const XQDisplayRect& crop) {
  const float height = crop.top - crop.bottom;
  if (!(lowest > crop.bottom + 0.1f * height) || !(lowest < crop.bottom + 0.2f * height)) return crop.bottom;
  std::vector<const XQGalley*> goes;
  for (XQVisual* v : movers) {
    if (const XQGalley* o = xqTLGalleyOf(v)) goes.push_back(o);
  }
  std::sort(goes.begin(), goes.end());
  bool numbered = false;  // a page number stands under what moves
  for (XQVisual* v : boxes) {
    XQGalley* o = v ? xqTLGalleyOf(v) : nullptr;
    if (!o || o == g || o->removed || std::binary_search(goes.begin(), goes.end(), o)) continue;
    const XQDisplayRect box = xqPageRectToDisplay(page, xqRectNormalised(o->group.header.bbox));
    if (!(std::min(box.top, box.bottom) < lowest - 1)) continue;
    int lines = 0, walked = 0;
    XQTextLine* inked = nullptr;
    for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxWalk && lines <= 1;
         l = l->next, ++walked) {
      if (xqTLHasInk(l)) {
        ++lines;
        inked = l;
      }
    }
    if (lines == 0) continue;
    const float top = std::max(box.top, box.bottom);
    if (top > lowest || lines > 1 || !(top > crop.bottom + 0.1f * height) || !xqTLLineReadsAsPageNumber(inked)) {
      return crop.bottom;
    }
    numbered = true;
  }
  return numbered ? lowest : crop.bottom;
}

}  // namespace

namespace {

// The lines of boxes that stay which stand under the grown box's foot
// and go down with what lies below it: a box that begins above the grown
// one (beside or over it) and whose last lines run on under it (a heading
// of three lines, its middle line a box of its own). From the first line
// wholly under `foot` and over the grown box's span (`left`, `right`) to
// the box's end, every inked line so; the box's earlier lines stand over
// the foot. Each entry: the box and the first line that goes.
std::vector<std::pair<XQGalley*, XQTextLine*>> TailsUnderFoot(XQGalley* g, const std::vector<XQVisual*>& boxes,
                                                              float foot, float left, float right) {
  std::vector<std::pair<XQGalley*, XQTextLine*>> out;
  int64_t work = 0;
  for (XQVisual* b : boxes) {
    XQGalley* o = b ? xqTLGalleyOf(b) : nullptr;
    if (!o || o == g || o->removed || o->holdsAtFoot || o->angle != 0 || !xqTBBoxAxes(o).Upright()) continue;
    XQTextLine* from = nullptr;
    bool over_foot = false, ok = true;
    for (XQTextLine* l = o->firstLine; InGalley(l, o) && ok; l = l->next) {
      if (++work > kMaxWalk) return {};
      if (!xqTLHasInk(l)) continue;
      const XQDisplayRect line = ShownLineBox(l);
      const bool under = line.top <= foot + 0.5f;
      if (!from && !under) {
        over_foot = true;
        continue;
      }
      if (!under) {
        ok = false;  // a line over the foot after one under it
      } else if (!from) {
        if (!over_foot || line.right <= left || line.left >= right) {
          ok = false;
        } else {
          from = l;
        }
      }
    }
    if (ok && from) out.emplace_back(o, from);
  }
  return out;
}

// The span across the page of the rule a ruled cell stands on (the row's
// foot): its own segment under the cell, and those joined to it end to end
// at the same height (a table's rules drawn a cell at a time), with the
// room of a join either side. The cell's frame alone when no rule lies
// there.
std::pair<float, float> RowFootSpan(XQPage* page, XQGalley* g, const XQDisplayRect& frame) {
  std::vector<std::pair<float, float>> rules;
  const float foot = frame.bottom;
  auto take = [&](XQVisual* v) {
    if (v->type != XQ_VIS_PATH || xqPathIsClip(v) || rules.size() > 4096) return;
    const XQDisplayRect box = xqPageRectToDisplay(page, PaintedBox(v));
    const float wide = box.right - box.left, tall = box.top - box.bottom;
    if (!(tall >= 0) || tall > 3.0f || !(wide > 4 * std::max(tall, 1.0f))) return;
    if (std::fabs((box.top + box.bottom) / 2 - foot) > 2.5f) return;
    rules.emplace_back(box.left, box.right);
  };
  EachMovable(&g->group.header, xqPageFirstVisual(page), take, 0);
  std::pair<float, float> span{frame.left, frame.right};
  constexpr float kJoin = 1.5f;
  bool met_own = false;
  // Each pass that widens takes in another segment: few passes for a row.
  for (int pass = 0, grew = 1; grew && pass < 64; ++pass) {
    grew = 0;
    for (const auto& [l, r] : rules) {
      if (l > span.second + kJoin || r < span.first - kJoin) continue;
      if (l >= span.first && r <= span.second) {
        met_own = true;
        continue;
      }
      met_own = true;
      span = {std::min(span.first, l), std::max(span.second, r)};
      grew = 1;
    }
  }
  // The table's outer rules stand at its ends, their width over them.
  if (met_own) return {span.first - kJoin, span.second + kJoin};
  return {frame.left, frame.right};
}

// A box of text drawn in clips of its own (a converter's clips about each
// cell of a table, nested: the cell's and its text's) goes down with them
// where they lie wholly below the region's foot and all they clip goes:
// moved alone, the text would leave its clip and be cut away. Each such
// clip's path joins what moves (`movers`, `moving`, `boxes` parallel).
void TakeOwnClips(XQPage* page, float foot, std::vector<XQVisual*>& movers, std::vector<XQVisual*>& moving,
                  std::vector<XQDisplayRect>& boxes) {
  std::vector<const XQVisual*> goes(movers.begin(), movers.end());
  goes.insert(goes.end(), moving.begin(), moving.end());
  std::sort(goes.begin(), goes.end());
  std::vector<const XQVisual*> added;  // few: searched as they stand
  const auto go = [&](const XQVisual* v) {
    return std::binary_search(goes.begin(), goes.end(), v) || std::find(added.begin(), added.end(), v) != added.end();
  };
  int64_t work = 0;
  // Whether everything the group paints goes (its members, or all theirs);
  // the clip paths of the groups within go with them (`within`).
  std::vector<XQVisual*> within;
  std::function<bool(XQVisual*, int)> all_go = [&](XQVisual* group, int depth) {
    if (depth > 16) return false;
    for (XQVisual* c = xqGroupFirstChild(group); c; c = c->next) {
      if (++work > kMaxWalk) return false;
      if (go(c)) continue;
      if (xqGroupIsGroup(c)) {
        if (!all_go(c, depth + 1)) return false;
        continue;
      }
      if (depth > 0 && c == xqGroupFirstChild(group) && xqVisIsClipPath(c) && xqGroupIsClip(group)) {
        within.push_back(c);
        continue;
      }
      if (xqVisIsPaintable(c) && !c->hidden) return false;
    }
    return true;
  };
  const size_t n = std::min(movers.size(), boxes.size());
  for (size_t k = 0; k < n && work <= kMaxWalk; ++k) {
    XQVisual* v = movers[k];
    if (!v || !xqTLGalleyOf(v)) continue;
    int depth = 0;
    for (XQVisual* group = v->group; group && xqGroupIsClip(group) && depth < 8; group = group->group, ++depth) {
      XQVisual* clip = xqGroupFirstChild(group);
      if (!clip || clip == v || !xqVisIsClipPath(clip)) break;
      if (go(clip)) continue;
      const XQDisplayRect box = xqPageRectToDisplay(page, xqRectNormalised(clip->bbox));
      if (!(box.top < foot)) break;
      added.push_back(clip);
      within.clear();
      if (!all_go(group, 0)) {
        added.pop_back();
        break;
      }
      movers.push_back(clip);
      moving.push_back(clip);
      boxes.push_back(box);
      for (XQVisual* inner : within) {
        if (go(inner)) continue;
        added.push_back(inner);
        movers.push_back(inner);
        moving.push_back(inner);
        boxes.push_back(xqPageRectToDisplay(page, xqRectNormalised(inner->bbox)));
      }
    }
  }
}

}  // namespace

float xqTLGalleyMakeRoomBelow(XQGalley* g, const std::vector<XQVisual*>& all_boxes, float over,
                              const XQPushWatch* pushed, const float* textWas, bool setSmallerAfter) {
  g_lastPush = LastPush{};  // of an earlier growth
  g_gapClosed = GapClosed{};
  GapClosed closing;  // told once the push is made
  XQPage* page = PageOf(g);
  if (textWas && !std::isfinite(*textWas)) textWas = nullptr;
  if (!page || !g->firstLine || g->holdsAtFoot || g->angle != 0 || !std::isfinite(over)) return 0;
  CheckStandingPush(g, page);
  if (!(over > 0.5f) && !textWas) return 0;
  std::vector<XQVisual*> boxes;
  try {
    boxes = WithoutBackdrops(g, all_boxes);
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return 0;
  }
  over = std::max(over, 0.0f);
  // Its lines following one another down as shown only (upright, or
  // mirrored left to right; a box that reads otherwise is measured in the
  // frame it reads in, ReadingFrame): a turned box grows along another
  // edge of the page.
  const XQTBAxes own_axes = xqTBBoxAxes(g);
  if (!own_axes.FootDown()) return 0;
  // Nor a box of vertical writing: its columns run down to its foot and
  // it is held there, over the text below.
  if (XQTBColumns columns; xqTBBoxColumns(g, &columns)) return 0;
  // A box that says it keeps what lies below it in place does.
  SDF::Obj* dict = g->galleyDict && xqObjIsKind(g->galleyDict, 1) ? g->galleyDict : nullptr;
  if (dict && xqDictFind(dict, "MoveObjects") && !MovesObjects(dict)) return 0;
  const XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  XQDisplayRect crop = xqPageRectToDisplay(page, xqRectNormalised(xqPageGetCropBox(page)));
  crop = XQDisplayRect{std::max(crop.top, crop.bottom), std::min(crop.left, crop.right), std::min(crop.top, crop.bottom),
                       std::max(crop.left, crop.right)};
  if (!(crop.top - crop.bottom > 0) || !(crop.right - crop.left > 0)) return 0;
  // What begins at or just over the frame's foot is below it too (the
  // next box's ascenders over this one's descenders, a quarter of the
  // text's size at the most).
  XQDisplayRect region = frame;
  float last_size = 0;
  {
    XQTextLine* last = xqTLGalleyLastLine(g);
    const float size = last ? (last->fontSize > 0 ? last->fontSize : xqTLGetFontSize(last)) : 0;
    region.bottom = frame.bottom + std::clamp(std::isfinite(size) ? 0.25f * size : 0.0f, 1.0f, 4.0f);
    last_size = std::isfinite(size) ? size : 0;
  }
  std::vector<XQVisual*> below, moving, movers;  // movers: as found, moving: through their outermost groups
  std::vector<XQDisplayRect> moving_boxes;  // as they stand now
  try {
    CollectBelow(page, &g->group.header, xqPageFirstVisual(page), region, below, 0);
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return 0;
  }
  // A watermark behind the page's text is no box below this one.
  std::erase_if(below, [&](XQVisual* v) { return IsBackdropText(page, g, v); });
  // Boxes of large type set a line's pitch apart (a slide's list items)
  // are taller than the pitch: the next item's frame reaches over this
  // one's foot by its ascenders, further than the margin above allows,
  // while its first line stands wholly under the foot. It is below too.
  std::vector<XQVisual*> over_foot;
  try {
    over_foot = AddTextBoxesUnderFoot(page, g, boxes, frame, region.bottom, last_size, &below);
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return 0;
  }
  float foot = crop.bottom;
  std::vector<const XQVisual*> furniture;  // sorted once found
  // Page numbers higher than a footer's place are looked for among the
  // lowest few boxes only.
  constexpr size_t kNumberWalk = 4096;
  for (XQVisual* v : below) {
    const XQDisplayRect box = xqPageRectToDisplay(page, PaintedBox(v));
    if (IsFootFurniture(v, box, crop) || (below.size() <= kNumberWalk && IsPageNumber(page, v, box, crop, below))) {
      foot = std::max(foot, FurnitureTop(v, box));
      furniture.push_back(v);
    }
    // An empty text box laid out under this one is a frame kept for text
    // to come: the layout is fixed there, and the text is held above it.
    if (XQGalley* o = xqTLGalleyOf(v); o && !GalleyHasInk(o) && box.left < frame.right && box.right > frame.left) {
      return 0;
    }
  }
  std::sort(furniture.begin(), furniture.end());
  const auto stays = [&](const XQVisual* v, const XQDisplayRect& box) {
    return !(box.top > foot + 0.5f) || std::binary_search(furniture.begin(), furniture.end(), v);
  };
  // The objects above the furniture in the box's shadow move: what lies
  // under it, or under something that moves, from the top down. Another
  // column beside it stays where it is. The lowest mover decides how far.
  constexpr float kGap = 4;
  float lowest = frame.bottom;
  // Where the text ends as it now runs past the foot, and its span across
  // the frame (the frame's own where it has none).
  float text_bottom = frame.bottom, text_left = frame.left, text_right = frame.right;
  xqTLGalleyTextExtent(g, &text_bottom, &text_left, &text_right);
  bool rows_whole = false;  // rows of a table below were taken whole
  std::vector<const XQVisual*> rows_beside;  // boxes beside this one taken with their rows
  try {
    std::vector<std::pair<XQDisplayRect, XQVisual*>> candidates;
    for (XQVisual* v : below) {
      const XQDisplayRect box = xqPageRectToDisplay(page, PaintedBox(v));
      if (!stays(v, box)) candidates.emplace_back(box, v);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first.top > b.first.top; });
    // Across the page a text box reaches as far as its text: a frame may be
    // laid out wider than its column.
    auto across = [](XQVisual* v, float left, float right) {
      float b = 0, l = 0, r = 0;
      if (XQGalley* o = xqTLGalleyOf(v); o && xqTLGalleyTextExtent(o, &b, &l, &r)) return std::make_pair(l, r);
      return std::make_pair(left, right);
    };
    // A ruled cell's row grows across its table: what lies under the rule
    // it stands on goes down, whichever column it is in.
    std::pair<float, float> own = across(&g->group.header, frame.left, frame.right);
    if (t_rowGrowth) {
      const std::pair<float, float> row = RowFootSpan(page, g, frame);
      own = {std::min(own.first, row.first), std::max(own.second, row.second)};
    }
    // After those below, the text boxes beside this one that run on down
    // past its foot (a table's label over its first row, read as one box
    // with that row's first cell): taken only as a row's cells, with the
    // rows they stand in.
    // One whose first line stands level with this box's first stands in
    // this box's row, which stays.
    const size_t below_count = candidates.size();
    const auto first_inked = [](XQGalley* o) -> const XQTextLine* {
      int walked = 0;
      for (XQTextLine* l = o->firstLine; InGalley(l, o) && walked < kMaxWalk; l = l->next, ++walked) {
        if (xqTLHasInk(l)) return l;
      }
      return nullptr;
    };
    const XQTextLine* own_first = first_inked(g);
    for (XQVisual* v : boxes) {
      XQGalley* o = v ? xqTLGalleyOf(v) : nullptr;
      if (!o || o == g || o->removed || !own_first) continue;
      const XQDisplayRect box = xqPageRectToDisplay(page, PaintedBox(v));
      if (!(box.top >= region.bottom) || !(box.bottom < frame.bottom - 1) || stays(v, box) ||
          (box.left < std::max(frame.right, own.second) && box.right > std::min(frame.left, own.first))) {
        continue;
      }
      const XQTextLine* first = first_inked(o);
      if (!first) continue;
      const XQDisplayRect a = ShownLineBox(own_first), b = ShownLineBox(first);
      if (std::min(a.top, b.top) - std::max(a.bottom, b.bottom) > 0.5f * std::min(a.top - a.bottom, b.top - b.bottom)) {
        continue;
      }
      candidates.emplace_back(box, v);
    }
    std::vector<std::pair<float, float>> shadow{own};
    std::vector<char> taken(candidates.size(), 0);
    // The shadow's spans, merged, stay few: at most one per column.
    const auto shade = [&](std::pair<float, float> merged) {
      std::vector<std::pair<float, float>> next;
      for (const auto& span : shadow) {
        if (span.first <= merged.second && span.second >= merged.first) {
          merged = {std::min(merged.first, span.first), std::max(merged.second, span.second)};
        } else {
          next.push_back(span);
        }
      }
      next.push_back(merged);
      shadow.swap(next);
    };
    auto take = [&](size_t i) {
      const auto& [box, v] = candidates[i];
      taken[i] = 1;
      lowest = std::min(lowest, box.bottom);
      moving.push_back(v);
      movers.push_back(v);
      moving_boxes.push_back(box);
      shade(across(v, box.left, box.right));
    };
    int64_t work = 0;
    // The rules passed over, not under the shadow when their turn came,
    // whose tops stand near enough over those still to come: a table's
    // outer column rules begin at the outer edge of its top rule, over it
    // by half their width, and are read before the rule that brings the
    // table's width into the shadow. A rule that meets what then moves and
    // stands under the shadow as it now is, or against its edge (a panel's
    // side beside its fill), would have gone with it read a little lower:
    // it goes now. One beside that meets nothing stays, and so does one
    // that but touches the end of what moves.
    constexpr float kRuleOver = 2;
    std::vector<size_t> passed;
    // A rule drawn in a clip of its own (a converter's clip about each
    // stroke, a panel's side drawn a row at a time) goes with its clip, or
    // it is cut away where it moves to and the push is refused: the clip
    // was passed over as the rule was. A rule in a clip that holds more
    // and ends about where it does, or in one of its own not below, stays
    // as it stood; a clip about more of the page (a page's own) leaves the
    // rule free to go. Found through a list of the candidates sorted by
    // object, made the first time a rule needs it.
    std::vector<std::pair<const XQVisual*, size_t>> index_of;
    const auto clip_of = [&](size_t j, size_t* at) {
      const XQVisual* v = candidates[j].second;
      const XQVisual* group = v->group;
      if (!group || !xqGroupIsClip(group)) return true;  // none of its own
      const XQVisual* clip = xqGroupFirstChild(group);
      if (!clip || clip == v || !xqVisIsClipPath(clip)) return true;
      if (clip->next != v || v->next) {
        const float foot = xqPageRectToDisplay(page, xqRectNormalised(clip->bbox)).bottom;
        return !(foot > candidates[j].first.bottom - 1.5f);
      }
      if (index_of.empty()) {
        index_of.reserve(candidates.size());
        for (size_t k = 0; k < candidates.size(); ++k) index_of.emplace_back(candidates[k].second, k);
        std::sort(index_of.begin(), index_of.end());
        work += int64_t(candidates.size());
      }
      const auto found = std::lower_bound(index_of.begin(), index_of.end(), std::make_pair(clip, size_t(0)));
      if (found == index_of.end() || found->first != clip) return false;
      *at = found->second;
      return true;
    };
    const auto take_rules_meeting = [&](size_t i) {
      constexpr float kMeet = 1;
      std::vector<size_t> met{i};  // each taken, for what meets it in turn
      for (size_t q = 0; q < met.size(); ++q) {
        const XQDisplayRect m = candidates[met[q]].first;
        for (const size_t j : passed) {
          if (++work > kMaxWalk) return false;
          const XQDisplayRect& b = candidates[j].first;
          if (taken[j] || !(b.top <= m.top + kRuleOver) || b.left > m.right + kMeet || b.right < m.left - kMeet ||
              b.bottom > m.top + kMeet || b.top < m.bottom - kMeet) {
            continue;
          }
          bool under = false;
          // Against its edge: an upright rule beside what moves along the
          // most of its length, not one meeting it end to end.
          const float length = b.top - b.bottom;
          const bool along =
              length > b.right - b.left && std::min(b.top, m.top) - std::max(b.bottom, m.bottom) > 0.5f * length;
          const float edge = along ? kMeet : 0;
          for (const auto& [l, r] : shadow) under = under || (b.left < r + edge && b.right > l - edge);
          size_t clip = candidates.size();
          if (!under || !clip_of(j, &clip)) continue;
          take(j);
          met.push_back(j);
          if (clip < candidates.size() && !taken[clip]) take(clip);
        }
      }
      return true;
    };
    // A cell of a table's row goes down with the whole row, however far
    // apart its columns stand: moved alone, the row's cells would land at
    // different heights. Rows are read from the boxes of a few lines
    // (cells): a line of one such box and a line of another beside it, one
    // of the two a box of one line, stand in one row (as tall within
    // twice, about one middle). It is a table's row only where another row
    // of other boxes stands in the same two columns: the lines of two
    // columns of prose meet by the page's line grid, their paragraphs
    // longer than cells. Past the work bound no more rows are taken.
    struct CellLine {
      size_t at;  // the candidate (past them: a box of the grown box's own row)
      XQDisplayRect line;
      bool head = false;  // the box's first line (or, turned, the box itself)
      float size = 0;     // of its text, across its lines
      // Read as a cell by its place alone (a turned box, or the first line
      // of a paragraph that wraps): it stands in a row only beside a
      // neighbour, no other text between them.
      bool loose = false;
    };
    std::vector<CellLine> cell_lines;               // sorted by middle, top down
    std::vector<std::pair<size_t, size_t>> mates;  // same-row pairs of cell_lines
    std::vector<char> single_line;                 // per candidate: a box of one inked line
    bool rows_read = false;
    int64_t row_work = 0;  // apart from the bound on the rules taken
    // The boxes of the grown box's own row (it, and those beside it that
    // begin between a little over its top and its foot): they stay, but
    // show which columns the table's rows have.
    std::vector<std::pair<XQVisual*, XQDisplayRect>> own_row;
    const auto read_rows = [&]() {
      rows_read = true;
      constexpr int kCellLines = 6;
      own_row.emplace_back(&g->group.header, frame);
      const float own_size = own_first ? own_first->fontSize : 0;
      std::vector<const XQVisual*> found;
      found.reserve(candidates.size());
      for (const auto& c : candidates) found.push_back(c.second);
      std::sort(found.begin(), found.end());
      for (XQVisual* v : boxes) {
        XQGalley* o = v ? xqTLGalleyOf(v) : nullptr;
        if (!o || o == g || o->removed || ++row_work > kMaxWalk || std::binary_search(found.begin(), found.end(), v)) {
          continue;
        }
        const XQDisplayRect box = xqPageRectToDisplay(page, PaintedBox(v));
        if (!(box.top >= region.bottom) || !(box.top <= frame.top + std::max(1.0f, 0.5f * own_size)) ||
            !(box.left >= frame.right || box.right <= frame.left)) {
          continue;
        }
        own_row.emplace_back(v, box);
      }
      const size_t count = candidates.size() + own_row.size();
      single_line.assign(count, 0);
      for (size_t k = 0; k < count; ++k) {
        const bool own_one = k >= candidates.size();
        XQVisual* v = own_one ? own_row[k - candidates.size()].first : candidates[k].second;
        const XQDisplayRect painted = own_one ? own_row[k - candidates.size()].second : candidates[k].first;
        XQGalley* o = xqTLGalleyOf(v);
        if (!o) continue;
        // A box turned on the page (a label set up the side of its row)
        // stands in its row by the top of its box.
        const bool upright = xqTBBoxAxes(o).Upright();
        const size_t first = cell_lines.size();
        int walked = 0, lines = 0;
        bool ended = true;  // the line before ended its paragraph
        std::vector<char> own;  // per line taken: a paragraph of its own
        for (XQTextLine* l = o->firstLine; InGalley(l, o) && walked < kMaxWalk && lines <= kCellLines;
             l = l->next, ++walked) {
          if (!xqTLHasInk(l)) continue;
          const bool ends = xqTLEndsPara(l);
          // A line of spaces alone (a blank between paragraphs, set as
          // text) is no cell: such lines stand on every column's grid.
          if (PrintsNothing(l)) {
            ended = ended || ends;
            continue;
          }
          ++lines;
          const float size = l->fontSize > 0 ? l->fontSize : xqTLGetFontSize(l);
          cell_lines.push_back(
              CellLine{k, upright ? ShownLineBox(l) : painted, lines == 1, std::isfinite(size) ? size : 0});
          own.push_back(ended && ends);
          ended = ends;
        }
        row_work += walked;
        single_line[k] = lines == 1;
        if (cell_lines.size() > first) cell_lines[first].loose = !upright || (lines > 1 && !own[0]);
        if (!upright && lines > 1) {
          cell_lines.resize(first + 1);
        } else if (lines > 1) {
          // Of a box of several lines, only a line that is a paragraph of
          // its own stands in a row as a cell, and its first line, by the
          // top a cell's text begins at: a paragraph's wrapped lines are
          // prose. Past a few lines, only the first.
          size_t kept = first;
          for (size_t q = first; q < cell_lines.size(); ++q) {
            if (q == first || (lines <= kCellLines && own[q - first])) cell_lines[kept++] = cell_lines[q];
          }
          cell_lines.resize(kept);
        }
      }
      // The text boxes of the page, for what stands between two cells.
      // Each by its text's span across (a frame may be laid out wider).
      std::vector<std::pair<const XQGalley*, XQDisplayRect>> texts;
      for (XQVisual* v : boxes) {
        XQGalley* o = v ? xqTLGalleyOf(v) : nullptr;
        if (!o || o->removed || ++row_work > kMaxWalk) continue;
        XQDisplayRect t = xqPageRectToDisplay(page, PaintedBox(v));
        std::tie(t.left, t.right) = across(v, t.left, t.right);
        texts.emplace_back(o, t);
      }
      // And the edges of what is drawn: a rule or a panel's side between
      // two lines parts them (the columns of a page set in panels). Past a
      // few thousand drawings, no line read by its place alone has a
      // neighbour.
      constexpr size_t kDrawings = 4096;
      std::vector<XQDisplayRect> drawn;
      bool drawn_all = true;
      {
        int walked = 0;
        for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
          if (v->type != XQ_VIS_PATH || xqPathIsClip(v) || !xqVisIsPaintable(v) || v->hidden) continue;
          if (drawn.size() >= kDrawings) {
            drawn_all = false;
            break;
          }
          drawn.push_back(xqPageRectToDisplay(page, PaintedBox(v)));
        }
        row_work += walked;
      }
      const auto box_of = [&](size_t at) -> const XQGalley* {
        return xqTLGalleyOf(at < candidates.size() ? candidates[at].second : own_row[at - candidates.size()].first);
      };
      // Whether two lines side by side are neighbours: no other text box
      // stands between them across the middle of their height (a heading
      // over the row may reach down into its lines' tops).
      const auto neighbours = [&](const CellLine& a, const CellLine& b) {
        const CellLine& l = a.line.left <= b.line.left ? a : b;
        const CellLine& r = &l == &a ? b : a;
        const float from = l.line.right, to = r.line.left;
        const float top = std::min(a.line.top, b.line.top), bottom = std::max(a.line.bottom, b.line.bottom);
        const float mid = (top + bottom) / 2;
        const XQGalley *x = box_of(a.at), *y = box_of(b.at);
        row_work += int64_t(texts.size() + drawn.size());
        if (!drawn_all) return false;
        for (const auto& [v, t] : texts) {
          if (v != x && v != y && t.left < to - 0.5f && t.right > from + 0.5f && t.bottom < mid && t.top > mid) {
            return false;
          }
        }
        const auto within = [&](float edge) { return edge > from + 0.5f && edge < to - 0.5f; };
        for (const XQDisplayRect& d : drawn) {
          if ((within(d.left) || within(d.right)) && d.bottom < mid && d.top > mid) return false;
        }
        return true;
      };
      const auto middle = [](const XQDisplayRect& r) { return (r.top + r.bottom) / 2; };
      std::stable_sort(cell_lines.begin(), cell_lines.end(),
                       [&](const CellLine& a, const CellLine& b) { return middle(a.line) > middle(b.line); });
      for (size_t a = 0; a < cell_lines.size(); ++a) {
        const XQDisplayRect& m = cell_lines[a].line;
        const float tall = m.top - m.bottom;
        for (size_t b = a + 1; b < cell_lines.size(); ++b) {
          if (++row_work > kMaxWalk) return;
          const XQDisplayRect& o = cell_lines[b].line;
          if (middle(m) - middle(o) > tall) break;
          const float other = o.top - o.bottom;
          if (cell_lines[a].at == cell_lines[b].at || !(tall > 0.5f) || !(other > 0.5f) ||
              std::max(tall, other) > 2 * std::min(tall, other) ||
              !(std::fabs(middle(m) - middle(o)) < 0.3f * std::min(tall, other)) ||
              !(o.left >= m.right || o.right <= m.left) ||
              !(single_line[cell_lines[a].at] || single_line[cell_lines[b].at]) ||
              ((cell_lines[a].loose || cell_lines[b].loose) && !neighbours(cell_lines[a], cell_lines[b]))) {
            continue;
          }
          mates.emplace_back(a, b);
        }
      }
      // The cells of a row set at its top begin level, however tall each
      // is and whichever way it is turned: first lines whose tops stand
      // level within a third of the smaller text, side by side, one of
      // them a box of one line, and one read by its place alone (lines
      // that are cells by their text are paired by their middles above).
      std::vector<size_t> heads;
      for (size_t a = 0; a < cell_lines.size(); ++a) {
        if (cell_lines[a].head && cell_lines[a].size > 0.5f) heads.push_back(a);
      }
      std::stable_sort(heads.begin(), heads.end(),
                       [&](size_t a, size_t b) { return cell_lines[a].line.top > cell_lines[b].line.top; });
      for (size_t x = 0; x < heads.size(); ++x) {
        const CellLine& m = cell_lines[heads[x]];
        for (size_t y = x + 1; y < heads.size(); ++y) {
          if (++row_work > kMaxWalk) return;
          const CellLine& o = cell_lines[heads[y]];
          if (m.line.top - o.line.top > 0.3f * m.size) break;
          if (m.line.top - o.line.top > 0.3f * std::min(m.size, o.size) || m.at == o.at ||
              !(o.line.left >= m.line.right || o.line.right <= m.line.left) ||
              !(single_line[m.at] || single_line[o.at]) || !(m.loose || o.loose) || !neighbours(m, o)) {
            continue;
          }
          const auto pair = std::minmax(heads[x], heads[y]);
          row_work += int64_t(mates.size());
          if (std::find(mates.begin(), mates.end(), std::make_pair(pair.first, pair.second)) == mates.end()) {
            mates.emplace_back(pair.first, pair.second);
          }
        }
      }
    };
    const auto over = [](const XQDisplayRect& a, const XQDisplayRect& b) { return a.left < b.right && a.right > b.left; };
    // Whether another row of other boxes stands in the columns of the pair.
    const auto in_table = [&](const std::pair<size_t, size_t>& p) {
      const CellLine &a = cell_lines[p.first], &b = cell_lines[p.second];
      for (const auto& q : mates) {
        if (++row_work > kMaxWalk) return false;
        const CellLine &c = cell_lines[q.first], &d = cell_lines[q.second];
        const bool apart = c.at != a.at && c.at != b.at && d.at != a.at && d.at != b.at;
        if (apart && ((over(c.line, a.line) && over(d.line, b.line)) || (over(c.line, b.line) && over(d.line, a.line)))) {
          return true;
        }
      }
      return false;
    };
    const auto take_table_row = [&](size_t i) {
      if (!xqTLGalleyOf(candidates[i].second) || row_work > kMaxWalk) return;
      if (!rows_read) read_rows();
      std::vector<size_t> row{i};
      for (size_t r = 0; r < row.size(); ++r) {
        for (const auto& p : mates) {
          if (++row_work > kMaxWalk) return;
          const size_t a = cell_lines[p.first].at, b = cell_lines[p.second].at;
          if (a != row[r] && b != row[r]) continue;
          const size_t mate = a == row[r] ? b : a;
          if (mate >= candidates.size() || taken[mate] || !in_table(p)) continue;
          take(mate);
          rows_whole = true;
          if (mate >= below_count) rows_beside.push_back(candidates[mate].second);
          row.push_back(mate);
        }
      }
      // Under the row's width, across the gaps between its columns, what
      // lies below goes down too: the table as a whole moves.
      if (row.size() > 1) {
        std::pair<float, float> span{candidates[i].first.left, candidates[i].first.right};
        for (const size_t k : row) {
          span = {std::min(span.first, candidates[k].first.left), std::max(span.second, candidates[k].first.right)};
        }
        shade(span);
      }
    };
    // A text box that moves takes the label beside its first line along
    // (a slide's bullet set as a box of its own, left of the item): left
    // behind, the bullet stood beside another item's line. The label adds
    // nothing to the shadow: what lies under it moves only as it would.
    // Its own bound on the work: past it, labels are left where they stand
    // and the push goes on as it would without them.
    std::vector<const XQTextLine*> label_lines;
    bool labels_read = false;
    int64_t label_work = 0;
    const auto take_labels = [&](size_t i) {
      XQGalley* o = xqTLGalleyOf(candidates[i].second);
      const XQTextLine* first = o ? first_inked(o) : nullptr;
      if (!first || label_work > kMaxWalk) return;
      if (!labels_read) {
        labels_read = true;
        label_lines.assign(candidates.size(), nullptr);
        for (size_t k = 0; k < candidates.size() && label_work <= kMaxWalk; ++k, ++label_work) {
          label_lines[k] = LabelBoxLine(candidates[k].second);
        }
      }
      for (size_t j = 0; j < candidates.size() && j < label_lines.size(); ++j) {
        if (++label_work > kMaxWalk) return;
        if (taken[j] || j == i || !label_lines[j] || !LabelBeside(label_lines[j], first)) continue;
        taken[j] = 1;
        lowest = std::min(lowest, candidates[j].first.bottom);
        moving.push_back(candidates[j].second);
        movers.push_back(candidates[j].second);
        moving_boxes.push_back(candidates[j].first);
      }
    };
    for (size_t i = 0; i < below_count; ++i) {
      if (taken[i]) continue;
      const auto& [box, v] = candidates[i];
      // Those passed that stand too far over this one for any later to
      // meet them so are let go.
      passed.erase(std::remove_if(passed.begin(), passed.end(),
                                  [&](size_t j) { return taken[j] || candidates[j].first.top > box.top + kRuleOver; }),
                   passed.end());
      const auto [left, right] = across(v, box.left, box.right);
      bool under = false;
      for (const auto& [l, r] : shadow) under = under || (left < r && right > l);
      // A text box whose frame stands under the text, within the room it
      // needs, bounds the growth (the room is found by the frames below,
      // xqTLGrowGalleyToRoom): left where it stood, whatever else moved, no
      // room was made, and the growth pushed again for nothing.
      under = under || (xqTLGalleyOf(v) && box.left < own.second && box.right > own.first && box.top + 1 > text_bottom);
      if (!under) {
        if (IsRule(v, box)) passed.push_back(i);
        continue;
      }
      take(i);
      if (!passed.empty() && !take_rules_meeting(i)) return 0;  // past the bound: nothing is moved
      take_table_row(i);
      take_labels(i);
      // The row it stands in goes with it, each mate's mates too: a label
      // moved past the button beside it stood beside another's.
      if (!RowMember(v, box)) continue;
      std::vector<size_t> row{i};
      for (size_t r = 0; r < row.size(); ++r) {
        const XQDisplayRect m = candidates[row[r]].first;
        for (size_t j = 0; j < below_count; ++j) {
          if (++work > kMaxWalk) return 0;  // past the bound: nothing is moved
          if (taken[j] || !NearInRow(m, candidates[j].first) || !RowMember(candidates[j].second, candidates[j].first)) {
            continue;
          }
          take(j);
          row.push_back(j);
        }
      }
    }
    // An inline image is drawn where the file has it, and is no object
    // that moves: what stands about it moving down would leave it behind,
    // over or apart from its neighbours. Then nothing moves, and the text
    // is held as before.
    const std::vector<XQInlineImageMark>* images = moving.empty() ? nullptr : xqPageInlineImages(page);
    for (size_t k = 0; images && k < images->size(); ++k) {
      const XQDisplayRect box = xqPageRectToDisplay(page, (*images)[k].box);
      if (!(region.bottom > box.top) || !(box.top > foot + 0.5f)) continue;
      for (const auto& [l, r] : shadow) {
        if (box.left < r && box.right > l) return 0;
      }
    }
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return 0;
  }
  auto one_line = [](XQVisual* v) { return OneInkLine(v); };
  // The display boxes of a text box's inked lines (none past a few dozen:
  // a column of figures, not a page of prose).
  auto ink_lines = [](XQVisual* v, std::vector<XQDisplayRect>* out) {
    out->clear();
    XQGalley* o = xqTLGalleyOf(v);
    if (!o) return;
    int walked = 0;
    for (XQTextLine* l = o->firstLine; l && l->galley == &o->group.header && walked < kMaxWalk; l = l->next, ++walked) {
      if (!xqTLHasInk(l)) continue;
      if (out->size() >= 64) {
        out->clear();
        return;
      }
      out->push_back(ShownLineBox(l));
    }
  };
  // Whether two boxes of one line stand in one row: as tall within twice,
  // about one middle, side by side.
  const auto row_mates = [](const XQDisplayRect& m, const XQDisplayRect& b) {
    const float tall = m.top - m.bottom, other = b.top - b.bottom;
    if (!(tall > 0.5f) || !(other > 0.5f) || std::max(tall, other) > 2 * std::min(tall, other)) return false;
    const float middles = std::fabs((m.top + m.bottom) - (b.top + b.bottom)) / 2;
    return (b.left > m.right || b.right < m.left) && middles < 0.3f * std::min(tall, other);
  };
  // The cells of a table's rows that stand beside cells that move go down
  // with them, and what lies under them in their columns too: a figure
  // box left where it stood would stand in the row above its label. Only
  // for a box that is a table's cell itself, of a few lines, its first
  // beside a cell of its row (a block of paragraphs beside another column
  // of the page is no cell, and that column's lines may meet its rows by
  // the page's line grid), and only where more than one cell that moves
  // has such a neighbour (a heading beside a line of another column meets
  // it by chance).
  const auto is_cell = [&]() {
    constexpr int kCellLines = 6;
    int lines = 0, walked = 0;
    const XQTextLine* first = nullptr;
    for (XQTextLine* l = g->firstLine; InGalley(l, g) && walked < kMaxWalk && lines <= kCellLines;
         l = l->next, ++walked) {
      if (!xqTLHasInk(l)) continue;
      if (!first) first = l;
      ++lines;
    }
    if (!first || lines > kCellLines) return false;
    const XQDisplayRect line = ShownLineBox(first);
    std::vector<XQVisual*> all;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    CollectBelow(page, &g->group.header, xqPageFirstVisual(page), XQDisplayRect{kInf, -kInf, kInf, kInf}, all, 0);
    for (XQVisual* v : all) {
      if (!xqTLGalleyOf(v) || !one_line(v)) continue;
      // Its middle within the line's height (the cell's text may have been
      // set larger), side by side.
      const XQDisplayRect b = xqPageRectToDisplay(page, PaintedBox(v));
      const float middle = (b.top + b.bottom) / 2;
      if (middle < line.top && middle > line.bottom && (b.left > line.right || b.right < line.left)) return true;
    }
    return false;
  };
  bool table_rows = false;  // the grown box is a cell of rows that move
  const bool cell = !moving.empty() && is_cell();
  if (cell) {
    try {
      std::vector<std::pair<XQVisual*, XQDisplayRect>> rest;  // what does not move yet, top down
      {
        std::vector<const XQVisual*> goes(movers.begin(), movers.end());
        std::sort(goes.begin(), goes.end());
        for (XQVisual* v : below) {
          const XQDisplayRect box = xqPageRectToDisplay(page, PaintedBox(v));
          if (!stays(v, box) && !std::binary_search(goes.begin(), goes.end(), v)) rest.emplace_back(v, box);
        }
        std::stable_sort(rest.begin(), rest.end(),
                         [](const auto& a, const auto& b) { return a.second.top > b.second.top; });
      }
      // A row whose cells the push takes together (a value and the label
      // beside it, near enough to go as one row) is a row too: each such
      // pair counts once.
      int beside = 0;
      int64_t mates_work = 0;
      std::vector<char> paired(movers.size(), 0);
      for (size_t k = 0; k < movers.size() && beside < 2; ++k) {
        if (!one_line(movers[k])) continue;
        bool mate = false;
        for (const auto& [v, box] : rest) {
          if (one_line(v) && row_mates(moving_boxes[k], box)) {
            mate = true;
            break;
          }
        }
        for (size_t j = k + 1; j < movers.size() && !mate && !paired[k] && mates_work <= kMaxWalk; ++j, ++mates_work) {
          if (paired[j] || !xqTLGalleyOf(movers[j]) || !row_mates(moving_boxes[k], moving_boxes[j]) ||
              !one_line(movers[j])) {
            continue;
          }
          mate = true;
          paired[j] = 1;
        }
        if (mate) ++beside;
      }
      table_rows = beside >= 2;
      if (table_rows) {
        std::vector<std::pair<float, float>> columns;  // the spans across of the row mates taken
        std::vector<char> single(rest.size());
        for (size_t i = 0; i < rest.size(); ++i) single[i] = one_line(rest[i].first);
        std::vector<char> taken(rest.size(), 0);
        std::vector<XQDisplayRect> lines;
        std::vector<char> mover_single(movers.size());
        for (size_t k = 0; k < movers.size(); ++k) mover_single[k] = one_line(movers[k]);
        // Top down, twice (a row's cells read in either order); the work
        // bounded whatever the page holds: past it, no more are taken.
        int64_t work = 0;
        for (int pass = 0; pass < 2; ++pass) {
          for (size_t i = 0; i < rest.size() && work <= kMaxWalk; ++i) {
            if (taken[i]) continue;
            const XQDisplayRect& box = rest[i].second;
            bool take = false;
            for (const auto& [l, r] : columns) {
              ++work;
              take = take || (box.left < r && box.right > l);
            }
            for (size_t k = 0; k < movers.size() && !take && single[i]; ++k) {
              ++work;
              take = mover_single[k] && row_mates(moving_boxes[k], box);
            }
            // A column of figures the page reads as one box of lines, each
            // line in a row of cells that move: it goes down whole with
            // them, each figure in its row still.
            if (!take && !single[i]) {
              ink_lines(rest[i].first, &lines);
              take = lines.size() >= 2;
              for (const XQDisplayRect& line : lines) {
                bool mate = false;
                for (size_t k = 0; k < movers.size() && !mate; ++k) {
                  ++work;
                  mate = mover_single[k] && row_mates(moving_boxes[k], line);
                }
                take = take && mate;
              }
            }
            if (!take) continue;
            taken[i] = 1;
            lowest = std::min(lowest, box.bottom);
            moving.push_back(rest[i].first);
            movers.push_back(rest[i].first);
            moving_boxes.push_back(box);
            mover_single.push_back(single[i]);
            columns.emplace_back(box.left, box.right);
          }
        }
      }
    } catch (const std::bad_alloc&) {
      yzvErrorClear();
      return 0;
    }
  }
  if (moving.empty()) return 0;
  // The gap the text had over what lies below it is kept: pushed only as
  // far as the text now reaches, the next paragraph or heading stood
  // against its last line. A gap wider than twice the last line's size is
  // blank room the text grows into, with half its size left at the least.
  // What would move for the gap alone stays where text that stays stands
  // beside it (descriptions beside their fields' labels): moved further,
  // it would leave their rows further. Then only the text's reach moves it.
  // A column of prose beside, whose paragraph runs down past the top and
  // the foot of what moves, holds no row of it: the next column of a page
  // set in two stays as it is while the paragraphs of this one go down.
  const auto beside_what_stays = [&] {
    std::vector<const XQVisual*> goes(movers.begin(), movers.end());
    std::sort(goes.begin(), goes.end());
    int64_t work = 0;
    for (XQVisual* b : boxes) {
      XQGalley* o = b ? xqTLGalleyOf(b) : nullptr;
      if (!o || o == g || o->removed || !GalleyHasInk(o) || std::binary_search(goes.begin(), goes.end(), b)) continue;
      // A box of blank lines (spaces set as an empty cell) holds no row.
      if (PrintsNoLine(b)) continue;
      const XQDisplayRect q = xqPageRectToDisplay(page, PaintedBox(b));
      int column = -1;  // read once: whether o is a column of prose
      for (const XQDisplayRect& m : moving_boxes) {
        if (++work > kMaxWalk) return true;
        const bool level = std::min(q.top, m.top) - std::max(q.bottom, m.bottom) > 1.0f;
        if (!level || !(q.right <= m.left || q.left >= m.right)) continue;
        const bool spans = q.top >= m.top - 1.0f && q.bottom <= m.bottom + 1.0f &&
                           q.right - q.left >= 0.5f * (m.right - m.left);
        if (spans && column < 0) column = HoldsParagraph(o) ? 1 : 0;
        if (!spans || column == 0) return true;
      }
    }
    return false;
  };
  float nearest = -std::numeric_limits<float>::infinity();
  // A box beside this one, taken with its rows, begins above its foot: the
  // gap kept is that over what stood below.
  std::sort(rows_beside.begin(), rows_beside.end());
  for (size_t k = 0; k < moving_boxes.size(); ++k) {
    if (!std::binary_search(rows_beside.begin(), rows_beside.end(), movers[k])) {
      nearest = std::max(nearest, moving_boxes[k].top);
    }
  }
  // The nearest reaching over the foot by its ascenders (of `over_foot`)
  // stood with its lines a line's pitch under this box's: once the push is
  // done, it may go back up so near again (see TakeBack).
  float reach_over = 0;
  if (!over_foot.empty() && nearest > frame.bottom) {
    for (size_t k = 0; k < movers.size(); ++k) {
      if (moving_boxes[k].top >= nearest && std::binary_search(over_foot.begin(), over_foot.end(), movers[k])) {
        reach_over = nearest - frame.bottom;
      }
    }
  }
  const bool keeps_gap = textWas && !beside_what_stays();
  // Set on the rows of a column of numbers that stays beside it (a
  // transcript's lines), what moves goes down by whole rows: each line
  // lands on the next numbered row, not between two.
  float row_pitch = 0;
  {
    int64_t work = 0;
    for (XQVisual* b : boxes) {
      XQGalley* o = b ? xqTLGalleyOf(b) : nullptr;
      if (!o || o == g || o->removed) continue;
      const XQDisplayRect q = xqPageRectToDisplay(page, PaintedBox(b));
      if (!(q.right <= frame.left) || q.top < frame.bottom || q.bottom > frame.top || ++work > 64) continue;
      float row = 0;
      const float pitch = xqTLGalleyNumberedRowPitch(o, &row);
      if (!(pitch > 0)) continue;
      const float size = std::max(1.0f, g->firstLine->fontSize);
      const float off = std::fmod(std::fabs(g->firstLine->baseline - row), pitch);
      if (std::min(off, pitch - off) > 0.25f * size) continue;
      row_pitch = pitch;
      break;
    }
  }
  const float size = LastInkedLineSize(g);
  const float page_gap = keeps_gap ? ParagraphGap(page, g, boxes, size) : 0;
  const float wanted =
      PushWanted(over, text_bottom, nearest, keeps_gap ? textWas : nullptr, size, row_pitch, page_gap);
  // What moves may stand in bands, one under another, blank room between
  // them. A band under more blank room than the push and a gap of text
  // (as PushWanted reads it) stays: the push ends in that room,
  // and what stood apart under it (a date over the signatures at the
  // page's foot) is not driven down onto what stays. Where the page's
  // room is too short for the push, the gap over a lower band gives what
  // it has (half a point left) instead of the box's text being set
  // smaller, as the box's own gap gives it; that gap is told as closed.
  // Not through a group that holds both sides. A table's rows go down
  // whole: under them the push ends only in blank room over what holds no
  // piece of a table (a logo at the page's foot), never between two rows,
  // and no gap of theirs is closed. A text box reaches down as far as the
  // lines it shows: the blank frame under them (laid out to the page's
  // foot) is room over a picture or a drawing, not something in the way.
  // Over another text box it is not: the frame would cover its lines.
  // What moves without the cut, for when what stays would be in the way of
  // the push cut short.
  std::vector<XQVisual*> whole_moving, whole_movers;
  std::vector<XQDisplayRect> whole_boxes;
  float whole_lowest = lowest;
  if (moving.size() > 1 && !(row_pitch > 0) && std::isfinite(wanted)) try {
    const size_t n = moving.size();
    std::vector<size_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return moving_boxes[a].top > moving_boxes[b].top; });
    std::vector<float> reach(n);  // each one's foot as it prints
    for (size_t k = 0; k < n; ++k) {
      reach[k] = moving_boxes[k].bottom;
      XQDisplayRect shown;
      if (XQGalley* o = xqTLGalleyOf(moving[k]);
          o && xqTLGalleyTextShown(o, &shown) && std::isfinite(shown.bottom) && shown.bottom < shown.top) {
        reach[k] = std::clamp(shown.bottom, reach[k], moving_boxes[k].top);
      }
    }
    // Whether what stands from the k-th place down (top down) holds a
    // piece of a table: a rule, or a cell of one line beside another.
    std::vector<char> table_below(n + 1, 0);
    if (table_rows) {
      std::vector<char> single(n);
      for (size_t k = 0; k < n; ++k) single[k] = one_line(moving[k]);
      int64_t work = 0;
      for (size_t k = n; k-- > 0;) {
        const size_t i = order[k];
        bool piece = IsRule(moving[i], moving_boxes[i]);
        for (size_t j = 0; j < n && !piece && single[i]; ++j) {
          if (++work > kMaxWalk) piece = true;  // past the bound: no cut
          piece = piece || (j != i && single[j] && row_mates(moving_boxes[i], moving_boxes[j]));
        }
        table_below[k] = table_below[k + 1] || piece;
      }
    }
    // Whether a group holds what stands on both sides of a gap: each
    // group's first and last place top down mark the gaps between them.
    std::vector<int> held(n + 1, 0);
    {
      std::vector<std::pair<const XQVisual*, size_t>> outer(n);
      for (size_t k = 0; k < n; ++k) {
        const XQVisual* o = xqGroupOutermostClosed(moving[order[k]]);
        outer[k] = {o ? o : moving[order[k]], k};
      }
      std::sort(outer.begin(), outer.end());
      for (size_t a = 0, b = 0; a < n; a = b) {
        while (b < n && outer[b].first == outer[a].first) ++b;
        if (outer[b - 1].second > outer[a].second) {
          ++held[outer[a].second + 1];
          --held[outer[b - 1].second + 1];
        }
      }
      for (size_t k = 1; k <= n; ++k) held[k] += held[k - 1];
    }
    const float all = std::min(wanted, lowest - foot - kGap);
    const float text_gap = std::max(2 * std::max(0.0f, size), 1.25f * page_gap);
    constexpr float kGapLeft = 0.5f;
    size_t cut = 0;  // the count of what moves, top down; 0: all of it
    float best = all, band_bottom = reach[order[0]], band_frames = moving_boxes[order[0]].bottom;
    size_t upper = order[0];  // the lowest of the band
    GapClosed short_cut;
    size_t short_at = 0;
    for (size_t k = 1; k < n; ++k) {
      const XQDisplayRect& next = moving_boxes[order[k]];
      // A text box under the band has room below the band's frames only: a
      // frame moved down over its lines, blank foot and all, would cover
      // them, and the push would be refused for it.
      const float edge = xqTLGalleyOf(moving[order[k]]) ? band_frames : band_bottom;
      if (next.top < edge - 0.5f && held[k] == 0 && !table_below[k]) {
        const float gap = edge - next.top;
        const float band_room = edge - foot - kGap;
        if (gap > text_gap && gap - wanted >= text_gap && band_room >= wanted) {
          cut = k;
          break;
        }
        // The gap told is under a text box, the band's lowest.
        XQGalley* over_gap = xqTLGalleyOf(moving[upper]);
        const float given = std::min({wanted, gap - kGapLeft, band_room});
        if (!table_rows && over_gap && all < wanted - 0.5f && given > best + 0.5f) {
          short_at = k;
          best = given;
          short_cut = GapClosed{g, page, over_gap, moving[order[k]], gap, std::min(gap, text_gap)};
        }
      }
      band_frames = std::min(band_frames, next.bottom);
      if (reach[order[k]] < band_bottom) {
        band_bottom = reach[order[k]];
        upper = order[k];
      }
    }
    // Short of room, and no blank room to end the push in: the gap that
    // gives most is closed.
    if (cut == 0 && short_at > 0) {
      cut = short_at;
      closing = short_cut;
    }
    if (cut > 0) {
      whole_moving = moving;
      whole_movers = movers;
      whole_boxes = moving_boxes;
      whole_lowest = lowest;
      std::vector<char> keep(n, 0);
      for (size_t k = 0; k < cut; ++k) keep[order[k]] = 1;
      std::vector<XQVisual*> kept_moving, kept_movers;
      std::vector<XQDisplayRect> kept_boxes;
      lowest = frame.bottom;
      for (size_t k = 0; k < n; ++k) {
        if (!keep[k]) continue;
        kept_moving.push_back(moving[k]);
        kept_movers.push_back(movers[k]);
        kept_boxes.push_back(moving_boxes[k]);
        lowest = std::min(lowest, reach[k]);
      }
      moving.swap(kept_moving);
      movers.swap(kept_movers);
      moving_boxes.swap(kept_boxes);
    }
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return 0;
  }
  try {
    if (t_rowGrowth) {
      TakeOwnClips(page, region.bottom, movers, moving, moving_boxes);
      if (!whole_moving.empty()) TakeOwnClips(page, region.bottom, whole_movers, whole_moving, whole_boxes);
    }
    KeepDrawingsWhole(page, g, movers, moving, moving_boxes, frame.bottom, &lowest);
    if (!whole_moving.empty()) {
      KeepDrawingsWhole(page, g, whole_movers, whole_moving, whole_boxes, frame.bottom, &whole_lowest);
    }
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return 0;
  }
  if (moving.empty()) return 0;
  float amount = 0;
  // The last lines of boxes that stay, under the foot (TailsUnderFoot),
  // sorted; `use_tails`: they go down with the push.
  // Looked for only once a push is refused without them.
  std::vector<std::pair<XQGalley*, XQTextLine*>> tails;
  std::vector<const XQTextLine*> tail_lines;
  bool use_tails = false, tails_read = false;
  const auto read_tails = [&]() {
    if (tails_read || t_rowGrowth) return;
    tails_read = true;
    try {
      tails = TailsUnderFoot(g, boxes, frame.bottom, text_left, text_right);
      for (const auto& [o, from] : tails) {
        for (XQTextLine* l = from; InGalley(l, o); l = l->next) tail_lines.push_back(l);
      }
      std::sort(tail_lines.begin(), tail_lines.end());
    } catch (const std::bad_alloc&) {
      yzvErrorClear();
      tails.clear();
      tail_lines.clear();
    }
  };
  // Whether the push can be made: false leaves the page as it is.
  const auto can_push = [&]() {
    if (!(TextAreaFloor(page, g, boxes, movers, lowest, crop) < lowest)) return false;
    amount = std::min(wanted, lowest - foot - kGap);
    if (!(amount > 0.5f)) return false;
    // Kept short of the gap it had by the page's room, the box's own gap
    // closes by what is missing.
    if (keeps_gap && !closing.galley && amount < wanted - 0.5f) {
      XQVisual* next = nullptr;
      for (size_t k = 0; k < moving.size(); ++k) {
        if (moving_boxes[k].top >= nearest) next = moving[k];
      }
      const float from = *textWas - nearest;
      const float keep =
          from <= std::max(2 * size, 1.25f * page_gap) ? from : std::min(from, 0.5f * std::max(0.0f, size));
      if (next && from > 0.5f) closing = GapClosed{g, page, g, next, from, keep};
    }
    try {
      if (PartsTextFromFields(page, movers, moving_boxes)) return false;
    } catch (const std::bad_alloc&) {
      yzvErrorClear();
      return false;
    }
    for (XQVisual*& v : moving) {
      if (XQVisual* outer = xqGroupOutermostClosed(v)) v = outer;
    }
    // What stays keeps its room: a box that begins above this one's foot and
    // runs on beside and below it (a form's column of questions round the
    // answer boxes) is not moved, and lines of it within the frame, or that
    // the moved objects or the frame grown into the room made would newly
    // cover, would be printed over as the text is set down the frame. Then
    // nothing moves, and the text is held as before.
    const XQDisplayRect grown{frame.top, text_left, frame.bottom - std::min(amount, over), text_right};
    if (use_tails) {
      std::vector<XQDisplayRect> moved = moving_boxes;
      for (const XQTextLine* l : tail_lines) moved.push_back(ShownLineBox(l));
      if (CoversWhatStays(g, boxes, moving, moved, grown, amount, &tail_lines)) return false;
    } else if (CoversWhatStays(g, boxes, moving, moving_boxes, grown, amount)) {
      return false;
    }
    return !LeavesItsClip(page, movers, moving_boxes, moving, amount);
  };
  // Where what stays is in the way only by the last lines of a box that
  // begins over this one and runs on under it, those lines go down with
  // what lies below (the rest of that box stays).
  const auto try_push = [&]() {
    use_tails = false;
    if (can_push()) return true;
    read_tails();
    if (tails.empty()) return false;
    use_tails = true;
    if (can_push()) return true;
    use_tails = false;
    return false;
  };
  if (!try_push()) {
    // Cut short, the push may be in the way of what it left; whole, it
    // moves as it did.
    if (whole_moving.empty()) return 0;
    moving.swap(whole_moving);
    movers.swap(whole_movers);
    moving_boxes.swap(whole_boxes);
    lowest = whole_lowest;
    closing = GapClosed{};
    if (!try_push()) return 0;
  }
  // Cells of one line that move and stood in rows with cells of one line
  // that stay beside them (as tall, about one middle) leave their table's
  // rows: the report says so. Columns of prose beside one another hold
  // paragraphs, and one moving down the page past the other is no loss; a
  // heading or a note of one line may meet a line beside it by chance,
  // rows of a table are more than one.
  // So do the lines of a box of several that stays (a column of figures
  // read as one box, beside rows that move, or running down beside the
  // grown one): the first such box the cells leave is named.
  int out_of_line = 0;
  std::vector<XQDisplayRect> staying;  // the cells of one line that stay, and lines of boxes that stay
  std::vector<XQVisual*> staying_of;   // the box each stands in
  try {
    std::vector<const XQVisual*> goes(movers.begin(), movers.end());
    std::sort(goes.begin(), goes.end());
    // Beside a table's rows alone: a column of prose beside meets the cells
    // moving under a heading by chance.
    std::vector<XQVisual*> past;
    if (table_rows) CollectRunningPast(page, &g->group.header, xqPageFirstVisual(page), region, past, 0);
    std::vector<XQDisplayRect> lines;
    for (const std::vector<XQVisual*>* from : {&below, &past}) {
      for (XQVisual* v : *from) {
        if (std::binary_search(goes.begin(), goes.end(), v)) continue;
        if (one_line(v)) {
          if (from == &past || PrintsNoLine(v)) continue;
          staying.push_back(xqPageRectToDisplay(page, PaintedBox(v)));
          staying_of.push_back(nullptr);
          continue;
        }
        if (!table_rows) continue;
        ink_lines(v, &lines);
        for (const XQDisplayRect& line : lines) {
          if (line.top > region.bottom) continue;  // beside the grown box, not below it
          staying.push_back(line);
          staying_of.push_back(v);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    staying.clear();
    staying_of.clear();
  }
  XQVisual* beside = nullptr;  // the first box of several lines the cells leave
  for (size_t k = 0; k < movers.size() && !staying.empty(); ++k) {
    if (!one_line(movers[k])) continue;
    const XQDisplayRect& m = moving_boxes[k];
    const float tall = m.top - m.bottom;
    if (!(tall > 0.5f)) continue;
    for (size_t b = 0; b < staying.size(); ++b) {
      if (row_mates(m, staying[b])) {
        ++out_of_line;
        if (!beside) beside = staying_of[b];
        break;
      }
    }
  }
  // A table's column rules cross the frame's foot and end on its last
  // rule, which moves: left as they were, they would stop short of the
  // rows moved down, the table's frame open under them. Each rule whose
  // foot meets what moves is lengthened down with it. A drawing the move
  // would take apart keeps everything where it is.
  std::vector<std::pair<XQVisual*, XQDisplayRect>> stretched;
  try {
    // A cell's panel grows with its rows; a column of prose on a panel
    // (a poster's) is held to it as it stands.
    // The frame may reach a little past the table's last rule (its
    // descenders' room): the column rules ending on that rule end over the
    // foot, as far as what begins there counts as below.
    stretched =
        RulesEndingOnWhatMoves(page, frame.bottom, moving_boxes, cell, true, region.bottom - frame.bottom + 1.5f);
    // One that begins just over the foot may be among what moves (what
    // begins a little over it is below too): it moves and is not stretched
    // as well, nor is its clip.
    if (!stretched.empty()) {
      std::vector<const XQVisual*> goes(movers.begin(), movers.end());
      std::sort(goes.begin(), goes.end());
      std::erase_if(stretched,
                    [&](const auto& rule) { return std::binary_search(goes.begin(), goes.end(), rule.first); });
    }
    if (TearsAFigure(page, &g->group.header, movers, moving_boxes, frame.bottom, amount, stretched)) return 0;
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return 0;
  }
  // In a frame its text matrix turns, the box pushes only what reads that
  // way with it (a page set sideways): a box of another orientation below
  // it in that frame stands beside it on the page, and nothing moves. So
  // does a box mirrored left to right, measured on the page as shown.
  if (t_frameByMatrix || !own_axes.Upright()) {
    std::vector<XQGalley*> taken;
    try {
      int walked = 0;
      for (XQVisual* v : moving) BoxesWithin(v, g, &taken, 0, &walked);
    } catch (const std::bad_alloc&) {
      yzvErrorClear();
      return 0;
    }
    for (XQGalley* o : taken) {
      if (GalleyHasInk(o) && !xqTBBoxAxes(o).Same(own_axes)) return 0;
    }
  }
  // The text boxes that go down with the move, told as they stand first.
  std::vector<XQGalley*> pushed_boxes;
  if (pushed && *pushed) {
    try {
      int walked = 0;
      for (XQVisual* v : moving) BoxesWithin(v, g, &pushed_boxes, 0, &walked);
    } catch (const std::bad_alloc&) {
      pushed_boxes.clear();
    }
    for (XQGalley* o : pushed_boxes) (*pushed)(o, false, 0);
  }
  // What goes down, told as it stands.
  PushedKinds kinds;
  {
    int walked = 0;
    for (XQVisual* v : moving) CountPushed(v, g, &kinds, 0, &walked);
  }
  XQPoint was[4];
  std::copy(g->group.header.quad, g->group.header.quad + 4, was);
  // The lines the box shows as it stands: a push must show more of them.
  int shown_before = 0;
  {
    int overset = 0;
    if (xqTBLineCounts(g, &shown_before, &overset) != 0) {
      yzvErrorClear();
      return 0;
    }
  }
  XQUndoEdit edit(xqPageGetDoc(page), "grow", true);
  // What moves, and with `use_tails` the last lines of the boxes that stay
  // (their frames' feet with them), by `dy` down the page as shown.
  const auto move_all = [&](float dy) {
    if (xqPageMoveObjectsDown(page, moving.data(), moving.size(), dy) != 0) return 1;
    for (const auto& [o, from] : use_tails ? tails : decltype(tails){}) {
      if (xqTLGalleyShiftLines(from, dy) != 0) yzvErrorClear();
      XQDisplayRect f = xqPageRectToDisplay(page, xqRectNormalised(o->group.header.bbox));
      f.bottom += dy;
      SetFrameFromDisplay(o, page, f);
    }
    return 0;
  };
  bool captured = edit.CaptureChain(g->firstLine);
  for (const auto& [o, from] : use_tails ? tails : decltype(tails){}) captured = captured && edit.CaptureChain(o->firstLine);
  if (use_tails && pushed && *pushed) {
    for (const auto& [o, from] : tails) (*pushed)(o, false, 0);
  }
  if (!captured || move_all(-amount) != 0) {
    yzvErrorClear();
    edit.Cancel();
    return 0;
  }
  // The frame takes the room made: down to its text when all of it fits,
  // else to the box below, the rest held.
  const auto take_room = [&] {
    const float still = xqTLGrowGalleyToRoom(g, boxes);
    yzvErrorClear();
    float bottom = 0, left = 0, right = 0;
    if (still > 0 && xqTLGalleyTextExtent(g, &bottom, &left, &right)) {
      XQDisplayRect grown = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
      const float room = bottom + still;
      if (room < grown.bottom) {
        grown.bottom = room;
        SetFrameFromDisplay(g, page, grown);
        if (g->galleyDict && xqObjIsKind(g->galleyDict, 1)) xqTLGalleySetOverset(g, xqTLGalleyHasOversetLine(g) ? 1 : 0);
      }
    }
  };
  take_room();
  // Something that stays may still bound the room (a picture or rule
  // below, lines of a box beside), the text still past the foot: what
  // moved further than the frame could follow goes back up by as much, and
  // with no room made, back where it stood. Pushed again at the next
  // growth, it went down twice for nothing.
  float down = amount;
  const float made = frame.bottom - xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox)).bottom;
  // Still past its foot and showing no line more than it did (a heading
  // set too large for any room the page has), the box gained nothing by
  // the push: all of it goes back, unless the caller sets the text smaller
  // into the room made.
  bool gained = true;
  if (!setSmallerAfter && xqTLGalleyHasOversetLine(g)) {
    int shown = 0, overset = 0;
    gained = xqTBLineCounts(g, &shown, &overset) == 0 && shown > shown_before;
    yzvErrorClear();
  }
  if (!gained || (made < amount - 0.5f && xqTLGalleyHasOversetLine(g))) {
    const float back = made > 0.5f && gained ? amount - made : amount;
    if (move_all(back) == 0) {
      down = amount - back;
    } else {
      yzvErrorClear();
    }
    if (!(down > 0.5f)) {
      xqTLGalleySetQuad(g, was);
      if (g->galleyDict && xqObjIsKind(g->galleyDict, 1)) xqTLGalleySetOverset(g, xqTLGalleyHasOversetLine(g) ? 1 : 0);
      edit.Commit();
      return 0;
    }
    take_room();
  }
  // Short of the room all its text needs, the box still holds lines past
  // its foot, which are not shown: what moved for them goes back up to
  // where the push for the lines it shows would have put it, the gap under
  // them kept. Left lower, the page showed blank room where the hidden
  // lines were made room for.
  if (!setSmallerAfter && down > 0.5f && xqTLGalleyHasOversetLine(g)) {
    XQDisplayRect shown{};
    if (xqTLGalleyTextShown(g, &shown) && std::isfinite(shown.bottom)) {
      // The frame ends no lower than its lines shown, nor under the top of
      // the first line held past it: the clip about the held lines begins
      // there, and the frame holds it.
      float end = shown.bottom;
      const float foot = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox)).bottom;
      int walked = 0;
      for (XQTextLine* l = g->firstLine; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
        if (l->count == 0 || !xqTBLineOverset(l, foot)) continue;
        end = std::min(end, std::max(l->bbox.top, l->bbox.bottom));
        break;
      }
      // What moved keeps its gap under the lines shown, and stands no
      // higher than the frame's foot.
      const float room = text_bottom + over;
      const float need =
          std::max(PushWanted(std::max(0.0f, room - shown.bottom), shown.bottom, nearest,
                              keeps_gap ? textWas : nullptr, size, row_pitch, page_gap),
                   nearest - end);
      const float back = down - std::clamp(need, 0.0f, down);
      if (back > 0.5f && std::isfinite(back) &&
          move_all(back) == 0) {
        down -= back;
        XQDisplayRect grown = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
        grown.bottom = std::min(grown.bottom + back, end);
        SetFrameFromDisplay(g, page, grown);
        if (g->galleyDict && xqObjIsKind(g->galleyDict, 1)) xqTLGalleySetOverset(g, xqTLGalleyHasOversetLine(g) ? 1 : 0);
        if (!(down > 0.5f)) {
          xqTLGalleySetQuad(g, was);
          if (g->galleyDict && xqObjIsKind(g->galleyDict, 1)) {
            xqTLGalleySetOverset(g, xqTLGalleyHasOversetLine(g) ? 1 : 0);
          }
          if (down != 0 && move_all(down) != 0) yzvErrorClear();
          edit.Commit();
          return 0;
        }
      } else {
        yzvErrorClear();
      }
    }
  }
  StretchRules(page, stretched, -down, edit);
  for (XQGalley* o : pushed_boxes) (*pushed)(o, true, down);
  if (use_tails && pushed && *pushed) {
    for (const auto& [o, from] : tails) (*pushed)(o, true, down);
  }
  if (use_tails) kinds.texts += int(tails.size());
  if (g->pushedBelowBy == 0) std::copy(&kinds.at[0][0], &kinds.at[0][0] + 6, &g->pushedBelowAt[0][0]);
  g->pushedBelowTexts = std::max(g->pushedBelowTexts, int32_t(kinds.texts));
  g->pushedBelowPictures = std::max(g->pushedBelowPictures, int32_t(kinds.pictures));
  g->pushedBelowShapes = std::max(g->pushedBelowShapes, int32_t(kinds.shapes));
  g->pushedBelowBy += down;
  if (out_of_line > 1) {
    // Every text box that went down is counted, those out of their rows
    // among them.
    std::vector<XQGalley*> taken;
    try {
      int walked = 0;
      for (XQVisual* v : moving) BoxesWithin(v, g, &taken, 0, &walked);
    } catch (const std::bad_alloc&) {
      taken.clear();
    }
    g->pushedOutOfLine += out_of_line;
    g->pushedMoved += std::max<int32_t>(int32_t(taken.size()), out_of_line);
    g->pushedBy += down;
    if (beside && g->pushedBesideLeft == 0 && g->pushedBesideTop == 0) {
      const XQDisplayRect at = NamedPlace(page, beside->bbox);
      g->pushedBesideLeft = at.left;
      g->pushedBesideTop = at.top;
    }
  }
  edit.Commit();
  // Lines of boxes that stay went down with the push: it is not taken back
  // (what moved would go back up without them).
  if (use_tails) {
    g_lastPush = LastPush{};
    g_gapClosed = closing;
    g_gapClosed.moves = xqPageObjectMoves();
    return down;
  }
  try {
    LastPush last{g, page, xqPageObjectMoves(), std::move(moving), std::move(pushed_boxes), {}, down};
    last.over = over;
    last.textEnd = text_bottom;
    last.nearest = nearest;
    if (keeps_gap) last.textWas = *textWas;
    if (textWas) last.before = *textWas;
    last.pitch = row_pitch;
    last.pageGap = page_gap;
    last.reachOver = reach_over;
    last.at.reserve(last.moving.size());
    for (const XQVisual* v : last.moving) last.at.push_back(v->bbox);
    for (const auto& [rule, box] : stretched) {
      last.rules.emplace_back(rule, XQDisplayRect{box.top, box.left, box.bottom - down, box.right});
    }
    NoteStandingPush(last);
    g_lastPush = std::move(last);
  } catch (const std::bad_alloc&) {
    g_lastPush = LastPush{};
  }
  g_gapClosed = closing;
  g_gapClosed.moves = xqPageObjectMoves();
  return down;
}

namespace {
// Moves what the box's last push moved back up by `back`, the frame's foot
// with it (`frame_follows`) down to `text_bottom` at least; the push's
// records follow. Returns `back`, or 0 when nothing could move.
float MovePushBack(XQGalley* g, XQPage* page, const LastPush& last, float back, const XQPushWatch* pushed,
                   bool frame_follows, float text_bottom = 0);
}  // namespace

namespace {

// What the push `last` of the box moved goes back up as far as the box's
// text now lets it (xqTLGalleyTakeBackPush); `standing`: a push an earlier
// edit made, which text still past its foot keeps whole, and which text
// ending no lower than it did before that edit (`reached`) takes back
// whole: what moved stands again where it stood, as measured before any
// push, whatever its painted box now reads.
float TakeBack(XQGalley* g, const LastPush& last, const XQPushWatch* pushed, const float* reached, bool standing) {
  if (!g || last.galley != g || !(last.down > 0.5f) || last.moving.empty()) return 0;
  // In the frame the push was measured in.
  const ReadingFrame reading(g);
  if (reading.Turned()) reached = nullptr;
  if (last.moves != xqPageObjectMoves()) {
    // Something moved since: taken back, what the push moved would go
    // from where it no longer stands.
    if (last.at.size() != last.moving.size()) return 0;
    for (size_t k = 0; k < last.moving.size(); ++k) {
      const XQRect& now = last.moving[k]->bbox;
      const XQRect& was = last.at[k];
      if (now.top != was.top || now.left != was.left || now.bottom != was.bottom || now.right != was.right) return 0;
    }
  }
  XQPage* page = PageOf(g);
  if (!page || page != last.page) return 0;
  float nearest = -std::numeric_limits<float>::infinity();
  for (const XQVisual* v : last.moving) nearest = std::max(nearest, xqPageRectToDisplay(page, PaintedBox(v)).top);
  if (xqTLGalleyHasOversetLine(g)) {
    if (standing) return 0;
    // Text still past its foot needs all the room there is, as long as
    // its frame reaches into that room: lines past the foot are not
    // shown, so a frame the hold kept above where what moved stood before
    // the push (a title held to its banner) shows nothing in the room, and
    // the whole push goes back; a frame that grew into the room shows
    // lines there, which keep it.
    const XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
    if (!std::isfinite(nearest) || frame.bottom < nearest + last.down - 0.5f) return 0;
    return MovePushBack(g, page, last, last.down, pushed, false);
  }
  float bottom = 0, left = 0, right = 0;
  if (!xqTLGalleyTextExtent(g, &bottom, &left, &right)) return 0;
  if (standing && reached && std::isfinite(*reached) && bottom >= *reached - 0.01f) {
    return MovePushBack(g, page, last, last.down, pushed, true, bottom);
  }
  // What moved goes back up to where the push its text now asks would
  // have put it: the text ends higher by as much as it was set smaller,
  // and runs that much less past its room, the gap it kept found as the
  // push found it. The text may end again as low as it did before the
  // edit with nothing moved for it, as the hold lets it (lines that met
  // the next box's ascenders still meet them). Never nearer the text than
  // a point under its end, or than what lay below met it before, nor
  // higher than it stood.
  const float room = last.textEnd + last.over;
  const bool had_end = reached && std::isfinite(*reached);
  const float held_to = had_end ? std::min(room, *reached) : room;
  const float size = LastInkedLineSize(g);
  const float* text_was = std::isfinite(last.textWas) ? &last.textWas : nullptr;
  // What stood reaching over the foot by its ascenders is wanted no lower
  // than where its lines keep their pitch under the text's.
  float wanted = PushWanted(std::max(0.0f, held_to - bottom), bottom, last.nearest - last.reachOver, text_was, size,
                            last.pitch, last.pageGap);
  if (!(wanted > 0.5f)) wanted = 0;  // a push that small moves nothing
  const float met = had_end ? std::max(-1.0f, last.nearest - *reached) : -1.0f;
  const float back = std::min({last.down - std::min(wanted, last.down), bottom + met - nearest, last.down});
  if (!(back > 0.5f) || !std::isfinite(back)) return 0;
  return MovePushBack(g, page, last, back, pushed, true, bottom);
}

}  // namespace

float xqTLGalleyTakeBackPush(XQGalley* g, const XQPushWatch* pushed, const float* reached) {
  LastPush last;
  std::swap(last, g_lastPush);
  return TakeBack(g, last, pushed, reached, false);
}

float xqTLGalleyTakeBackStandingPush(XQGalley* g, const XQPushWatch* pushed) {
  XQPage* page = g ? PageOf(g) : nullptr;
  auto it = page ? g_standing.find(page) : g_standing.end();
  if (it == g_standing.end()) return 0;
  const LastPush* found = nullptr;
  for (const LastPush& s : it->second) {
    if (s.galley == g) found = &s;
  }
  if (!found) return 0;
  LastPush last;
  try {
    last = *found;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // Each must still stand as the push left it: an edit put back by its
  // undo moved nothing the count of moves tells.
  last.moves = -1;
  const float* before = std::isfinite(last.before) ? &last.before : nullptr;
  return TakeBack(g, last, pushed, before, true);
}

void xqTLForgetStandingPushes(const XQPage* page) {
  if (page) g_standing.erase(page);
}

bool xqTLGalleyStandingPush(const XQGalley* g, float* down, std::vector<XQDisplayPoint>* places) {
  XQPage* page = g ? PageOf(g) : nullptr;
  auto it = page ? g_standing.find(page) : g_standing.end();
  if (it == g_standing.end()) return false;
  for (const LastPush& s : it->second) {
    if (s.galley != g || !(s.down > 0.5f)) continue;
    if (down) *down = s.down;
    if (places) {
      try {
        places->clear();
        for (const XQVisual* v : s.moving) {
          const XQDisplayRect at = NamedPlace(page, v->bbox);
          places->push_back(XQDisplayPoint{at.left, at.top});
        }
        std::sort(places->begin(), places->end(),
                  [](const XQDisplayPoint& a, const XQDisplayPoint& b) { return a.y > b.y; });
      } catch (const std::bad_alloc&) {
        places->clear();
      }
    }
    return true;
  }
  return false;
}

std::vector<XQCarriedPush> xqTLCarryStandingPushes(const XQPage* page, std::vector<XQCarriedPush>* unnumbered) {
  std::vector<XQCarriedPush> out;
  auto it = page ? g_standing.find(page) : g_standing.end();
  if (it == g_standing.end()) return out;
  XQPage* own = const_cast<XQPage*>(page);
  try {
    for (const LastPush& s : it->second) {
      if (!s.galley || s.at.size() != s.moving.size()) continue;
      XQCarriedPush c;
      bool numbered = s.galley->group.header.oid != 0;
      c.galley = s.galley->group.header.oid;
      for (const XQVisual* v : s.moving) {
        numbered = numbered && v->oid != 0;
        c.moving.push_back(v->oid);
        const XQDisplayRect at = NamedPlace(own, v->bbox);
        c.places.push_back(XQDisplayPoint{at.left, at.top});
      }
      c.at = s.at;
      for (const auto& [rule, box] : s.rules) {
        numbered = numbered && rule->oid != 0;
        c.rules.emplace_back(rule->oid, box);
      }
      c.down = s.down;
      c.over = s.over;
      c.textEnd = s.textEnd;
      c.nearest = s.nearest;
      c.textWas = s.textWas;
      c.pitch = s.pitch;
      c.pageGap = s.pageGap;
      c.reachOver = s.reachOver;
      c.before = s.before;
      std::sort(c.places.begin(), c.places.end(),
                [](const XQDisplayPoint& a, const XQDisplayPoint& b) { return a.y > b.y; });
      if (numbered) {
        out.push_back(std::move(c));
      } else if (unnumbered) {
        unnumbered->push_back(std::move(c));
      }
    }
  } catch (const std::bad_alloc&) {
    // Not carried: the later edit takes back nothing, as before the save.
    yzvErrorClear();
  }
  return out;
}

void xqTLAdoptStandingPushes(XQPage* page, const std::vector<XQCarriedPush>& pushes,
                             const std::function<XQVisual*(uint32_t)>& find, std::vector<XQCarriedPush>* lost) {
  if (!page) return;
  // The saved numbers of a place are rounded: what stands within this of
  // where the push left it stands there.
  constexpr float kSaved = 0.05f;
  // Its extent is read again from the content the save wrote, which may
  // measure a stroke otherwise (its width taken along the line as well as
  // across it, a picture's shapes a little wider): its middle stands where
  // it stood, its size within a rounding of its own.
  auto near = [](const XQRect& a, const XQRect& b) {
    auto along = [](float a0, float a1, float b0, float b1) {
      if (std::fabs(a0 - b0) <= kSaved && std::fabs(a1 - b1) <= kSaved) return true;
      const float size_a = std::fabs(a1 - a0), size_b = std::fabs(b1 - b0);
      return std::fabs((a0 + a1) - (b0 + b1)) <= 2 * kSaved &&
             std::fabs(size_a - size_b) <= std::max(0.5f, 0.05f * std::max(size_a, size_b));
    };
    return along(a.top, a.bottom, b.top, b.bottom) && along(a.left, a.right, b.left, b.right);
  };
  for (const XQCarriedPush& c : pushes) {
    try {
      LastPush last;
      XQVisual* gv = c.galley ? find(c.galley) : nullptr;
      XQGalley* g = gv ? xqTLGalleyOf(gv) : nullptr;
      bool found = g && !g->removed && c.at.size() == c.moving.size();
      for (size_t k = 0; found && k < c.moving.size(); ++k) {
        XQVisual* v = find(c.moving[k]);
        found = v && near(v->bbox, c.at[k]);
        if (found) last.moving.push_back(v);
      }
      for (size_t k = 0; found && k < c.rules.size(); ++k) {
        XQVisual* v = find(c.rules[k].first);
        found = v != nullptr;
        if (found) last.rules.emplace_back(v, c.rules[k].second);
      }
      if (!found) {
        if (lost) lost->push_back(c);
        continue;
      }
      last.galley = g;
      last.page = page;
      last.moves = xqPageObjectMoves();
      int walked = 0;
      for (XQVisual* v : last.moving) BoxesWithin(v, g, &last.boxes, 0, &walked);
      for (const XQVisual* v : last.moving) last.at.push_back(v->bbox);
      last.down = c.down;
      last.over = c.over;
      last.textEnd = c.textEnd;
      last.nearest = c.nearest;
      last.textWas = c.textWas;
      last.pitch = c.pitch;
      last.pageGap = c.pageGap;
      last.reachOver = c.reachOver;
      last.before = c.before;
      NoteStandingPush(last);
    } catch (const std::bad_alloc&) {
      yzvErrorClear();
      if (lost) lost->push_back(c);
    }
  }
}

namespace {

float MovePushBack(XQGalley* g, XQPage* page, const LastPush& last, float back, const XQPushWatch* pushed,
                   bool frame_follows, float text_bottom) {
  XQUndoEdit edit(xqPageGetDoc(page), "grow", true);
  if (!edit.CaptureChain(g->firstLine) || xqPageMoveObjectsDown(page, last.moving.data(), last.moving.size(), back) != 0) {
    yzvErrorClear();
    edit.Cancel();
    return 0;
  }
  StretchRules(page, last.rules, back, edit);
  StandingPushTakenBack(g, page, last, back);
  if (g_gapClosed.galley == g) g_gapClosed.moves = xqPageObjectMoves();
  // The frame's foot goes back up with them, down to its text at least.
  if (frame_follows) {
    XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
    frame.bottom = std::min(frame.bottom + back, text_bottom);
    SetFrameFromDisplay(g, page, frame);
  }
  if (g->galleyDict && xqObjIsKind(g->galleyDict, 1)) xqTLGalleySetOverset(g, xqTLGalleyHasOversetLine(g) ? 1 : 0);
  if (pushed && *pushed) {
    for (XQGalley* o : last.boxes) (*pushed)(o, true, -back);
  }
  // Back where they stood, what went down is no move to tell.
  if (g->pushedBelowBy > 0) {
    g->pushedBelowBy -= back;
    if (!(g->pushedBelowBy > 0.005f)) ClearPushedBelow(g);
  }
  // Back in their rows, the boxes it took out of them are no loss to tell.
  if (g->pushedOutOfLine > 0) {
    if (back >= g->pushedBy - 0.005f) {
      g->pushedOutOfLine = 0;
      g->pushedMoved = 0;
      g->pushedBy = 0;
      g->pushedBesideLeft = g->pushedBesideTop = 0;
    } else {
      g->pushedBy -= back;
    }
  }
  edit.Commit();
  return back;
}

}  // namespace

bool xqTLGalleyTakePushedOutOfLine(XQGalley* g, const char* name, char* out, size_t size) {
  if (out && size) *out = 0;
  if (g) ClearPushedBelow(g);
  if (!g || g->pushedOutOfLine <= 0) return false;
  const int count = g->pushedOutOfLine;
  const int moved = std::max(count, int(g->pushedMoved));
  const float by = g->pushedBy;
  const float beside_left = g->pushedBesideLeft, beside_top = g->pushedBesideTop;
  g->pushedOutOfLine = 0;
  g->pushedMoved = 0;
  g->pushedBy = 0;
  g->pushedBesideLeft = g->pushedBesideTop = 0;
  if (out && size) {
    XQPage* page = PageOf(g);
    char on_page[32] = "";
    if (page && (!name || !std::strstr(name, "page"))) {
      std::snprintf(on_page, sizeof on_page, " on page %d", xqPageGetIndex(page) + 1);
    }
    const bool one = moved == 1;
    // Every box that went down is counted; those that left their rows
    // are told apart when others went down whole with theirs.
    char of_them[48] = "";
    if (count < moved) std::snprintf(of_them, sizeof of_them, " %d of them", count);
    // A box of several lines that stays is named by where it stands.
    char stays[96] = "";
    if (beside_left != 0 || beside_top != 0) {
      std::snprintf(stays, sizeof stays, ", the text box at %.0f, %.0f among them", double(beside_left),
                    double(beside_top));
    }
    const bool rows_one = count == 1;
    std::snprintf(out, size,
                  "Moved: %d %s below the text box %s%s %s pushed down %.2f points as it grew,%s out of the %s "
                  "%s stood in beside the boxes that stay%s",
                  moved, one ? "text box" : "text boxes", name ? name : "", on_page, one ? "is" : "are", double(by),
                  of_them, rows_one ? "row" : "rows", rows_one ? "it" : "they", stays);
  }
  return true;
}

bool xqTLGalleyTakePushedBelow(XQGalley* g, const char* name, char* out, size_t size) {
  if (out && size) *out = 0;
  if (!g) return false;
  const int texts = g->pushedBelowTexts, pictures = g->pushedBelowPictures, shapes = g->pushedBelowShapes;
  const float by = g->pushedBelowBy;
  float at[3][2];
  std::copy(&g->pushedBelowAt[0][0], &g->pushedBelowAt[0][0] + 6, &at[0][0]);
  ClearPushedBelow(g);
  if (!(by > 0.005f) || texts + pictures + shapes <= 0) return false;
  if (!out || !size) return true;
  std::string what;
  if (texts > 0) {
    what = texts == 1 ? "the text box at " : "the text boxes at ";
    char place[48];
    for (int k = 0; k < std::min(texts, 3); ++k) {
      std::snprintf(place, sizeof place, "%s%.0f, %.0f", k ? "; " : "", double(at[k][0]), double(at[k][1]));
      what += place;
    }
    if (texts > 3) what += " and " + std::to_string(texts - 3) + " more";
  }
  std::vector<std::string> counted;
  if (pictures > 0) counted.push_back(std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures"));
  if (shapes > 0) counted.push_back(std::to_string(shapes) + (shapes == 1 ? " drawn shape" : " drawn shapes"));
  for (size_t k = 0; k < counted.size(); ++k) {
    if (!what.empty()) what += k + 1 == counted.size() ? " and " : ", ";
    what += counted[k];
  }
  XQPage* page = PageOf(g);
  char on_page[32] = "";
  if (page && (!name || !std::strstr(name, "page"))) {
    std::snprintf(on_page, sizeof on_page, " on page %d", xqPageGetIndex(page) + 1);
  }
  std::snprintf(out, size, "Moved: %s below the text box %s%s moved down by %.2f points to make room", what.c_str(),
                name ? name : "", on_page, double(by));
  return true;
}

bool xqTLGalleyTakeGapClosed(XQGalley* g, const char* name, char* out, size_t size) {
  if (out && size) *out = 0;
  GapClosed c;
  std::swap(c, g_gapClosed);
  XQPage* page = PageOf(g);
  if (!g || c.galley != g || page != c.page || c.moves != xqPageObjectMoves() || !c.upper || !c.lower ||
      c.upper->removed) {
    return false;
  }
  float bottom = 0, left = 0, right = 0;
  if (!xqTLGalleyTextExtent(c.upper, &bottom, &left, &right)) return false;
  // Measured as the push measured it: in the frame the text reads in.
  const XQReadingFrameMap frame{page, xqTLGalleyReadingQuadrant(g)};
  if (frame.Turned()) {
    bool any = false;
    int walked = 0;
    // Lines held past the foot are not shown: the gap is under those that
    // are, the foot taken in the box's own axes as on an upright page.
    const XQTBAxes axes = xqTBBoxAxes(c.upper);
    const float held_foot = xqTBBoxFoot(c.upper, axes);
    for (XQTextLine* l = c.upper->firstLine; l && l->galley == &c.upper->group.header && walked < kMaxWalk;
         l = l->next, ++walked) {
      if (l->count == 0 || xqTBLineOversetIn(l, axes, held_foot)) continue;
      const XQRect s = xqRectNormalised(l->bbox);
      const float b = frame.FromShown(XQDisplayRect{s.top, s.left, s.bottom, s.right}).bottom;
      bottom = any ? std::min(bottom, b) : b;
      any = true;
    }
  } else if (XQDisplayRect shown{}; xqTLGalleyHasOversetLine(c.upper)) {
    // Lines held past the foot are not shown: the gap is under those that are.
    if (!xqTLGalleyTextShown(c.upper, &shown) || !std::isfinite(shown.bottom)) return false;
    bottom = shown.bottom;
  }
  const float top = frame.Turned() ? frame.FromContent(PaintedBox(c.lower)).top
                                   : xqPageRectToDisplay(page, PaintedBox(c.lower)).top;
  const float now = std::max(0.0f, bottom - top);
  if (!std::isfinite(now) || !(now < c.keep - 0.5f) || !(now < c.from - 0.5f)) return false;
  if (!out || !size) return true;
  char upper[96];
  if (c.upper == g && name) {
    // The grown box by the name its caller gives it, its page said after.
    std::snprintf(upper, sizeof upper, "%s", name);
    if (char* on = std::strstr(upper, " on page")) *on = 0;
  } else {
    XQDisplayRect at = xqPageRectToDisplay(page, xqRectNormalised(c.upper->group.header.bbox));
    // Named where its text begins, as the box grown is.
    float text_left = 0, text_top = 0;
    if (xqPageGetQuadrant(page) == 0 && xqTLGalleyTextStart(c.upper, &text_left, &text_top)) {
      const XQDisplayPoint p = xqPageToDisplay(page, XQPoint{text_left, text_top});
      at.left = p.x;
      at.top = p.y;
    }
    std::snprintf(upper, sizeof upper, "at %.0f, %.0f", double(at.left), double(at.top));
  }
  const char* below = "what lies below it";
  if (xqTLGalleyOf(c.lower)) {
    below = "the text box below it";
  } else if (c.lower->type == XQ_VIS_IMAGE || c.lower->type == XQ_VIS_INLINE_IMAGE) {
    below = "the picture below it";
  }
  std::snprintf(out, size, "Moved: the gap between the text box %s and %s on page %d closed from %.2f to %.2f points",
                upper, below, xqPageGetIndex(page) + 1, double(c.from), double(now));
  return true;
}

bool xqTLGalleyGrowMakingRoom(XQGalley* g, const std::vector<XQVisual*>& all_boxes, bool* moved,
                              const XQPushWatch* pushed, const float* textWas, const XQTextBefore* textBefore,
                              bool setSmallerAfter) {
  if (moved) *moved = false;
  g_lastPush = LastPush{};  // of an earlier growth
  g_gapClosed = GapClosed{};
  if (!g || g->holdsAtFoot || !xqTLGalleyHasOversetLine(g)) return false;
  XQVisual* v = &g->group.header;
  XQPoint before[4];
  std::copy(v->quad, v->quad + 4, before);
  std::vector<XQVisual*> boxes;
  try {
    boxes = WithoutBackdrops(g, all_boxes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const float over = xqTLGrowGalleyToRoom(g, boxes, textBefore);
  yzvErrorClear();
  // A box that fits its text by its own settings keeps to them: what lies
  // below is not moved for it.
  // Kept the gap it had over what lies below, the text grown into it
  // pushes that down by as much, even where it fits the room.
  if ((over > 0 || textWas) && !xqTLGalleyFitsItsOwnText(g)) {
    // Measured in the frame the box's text reads in, where the text's end
    // the caller took as shown is no place.
    const ReadingFrame frame(g);
    // Its lines' places as they stood, or else its frame's foot: a frame
    // read from the page ends where its text did, and one with room under
    // its text keeps a smaller gap, never a wider one.
    float read_was = 0;
    if (frame.Turned() && textWas && !frame.FootBefore(textBefore, &read_was)) {
      read_was = xqPageRectToDisplay(PageOf(g), xqRectNormalised(g->group.header.bbox)).bottom;
    }
    const float* was = !frame.Turned() ? textWas : textWas && std::isfinite(read_was) ? &read_was : nullptr;
    if (xqTLGalleyMakeRoomBelow(g, boxes, over, pushed, was, setSmallerAfter) > 0 && moved) {
      *moved = true;
    }
  }
  yzvErrorClear();
  bool grew = false;
  for (int i = 0; i < 4; ++i) grew = grew || before[i].x != v->quad[i].x || before[i].y != v->quad[i].y;
  return grew;
}

bool xqTLGalleyGrowRow(XQGalley* g, const std::vector<XQVisual*>& boxes, const XQPushWatch* pushed,
                       const float* textWas, const XQRect* frameBefore, const XQTextBefore* textBefore) {
  if (!g || !g->holdsAtFoot || t_rowGrowth || !xqTLGalleyHasOversetLine(g)) return false;
  XQPage* page = PageOf(g);
  if (!page) return false;
  // A box within the cell's rules that begins a line or more under the
  // row's top stands level with a later line of the cell (a form's answer
  // beside the question's next row, inside the same rules): the cell's
  // lines are rows of their own, which growing the row would take away
  // from what stands beside them.
  const XQDisplayRect frame =
      xqPageRectToDisplay(page, xqRectNormalised(frameBefore ? *frameBefore : g->group.header.bbox));
  int64_t work = 0;
  for (XQVisual* b : boxes) {
    XQGalley* o = b ? xqTLGalleyOf(b) : nullptr;
    if (!o || o == g || o->removed || !GalleyHasInk(o) || ++work > kMaxWalk) continue;
    const XQDisplayRect box = xqPageRectToDisplay(page, PaintedBox(b));
    const float tall = box.top - box.bottom;
    if (!(tall > 0) || box.top > frame.top + 1 || box.bottom < frame.bottom - 1) continue;
    if (box.right <= frame.left || box.left >= frame.right) continue;
    if (box.top < frame.top - tall) return false;
  }
  XQPoint was[4];
  std::copy(g->group.header.quad, g->group.header.quad + 4, was);
  bool moved = false;
  t_rowGrowth = true;
  g->holdsAtFoot = 0;
  const bool grew = xqTLGalleyGrowMakingRoom(g, boxes, &moved, pushed, textWas, textBefore);
  g->holdsAtFoot = 1;
  t_rowGrowth = false;
  yzvErrorClear();
  // Grown only into blank room under it (an empty cell of the next row),
  // the frame would reach across the rule it stands on: it keeps its foot
  // unless the row moved.
  if (grew && !moved) {
    xqTLGalleySetQuad(g, was);
    if (g->galleyDict && xqObjIsKind(g->galleyDict, 1)) xqTLGalleySetOverset(g, xqTLGalleyHasOversetLine(g) ? 1 : 0);
    return false;
  }
  return grew;
}

int xqPageStretchFootClips(XQPage* page, float oldFoot, float newFoot, XQUndoEdit* edit) {
  if (!page || !std::isfinite(oldFoot) || !std::isfinite(newFoot) || !(newFoot < oldFoot)) return 0;
  const XQDisplayRect crop = xqPageRectToDisplay(page, xqPageGetCropBox(page));
  int walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < kMaxWalk; v = xqVisNextInOrder(v), ++walked) {
    // Only the path that heads a Clip group clips what it holds.
    if (!xqVisIsClipPath(v) || !xqGroupIsClip(v->group) || xqGroupFirstChild(v->group) != v) continue;
    const XQDisplayRect box = xqPageRectToDisplay(page, xqRectNormalised(v->bbox));
    // A clip over the page's whole width that ends at the old foot: what
    // moved below that foot would be cut off.
    const float tol = 1.0f;
    if (box.left > crop.left + tol || box.right < crop.right - tol) continue;
    if (std::fabs(box.bottom - oldFoot) > tol || !(box.top > box.bottom + tol)) continue;
    if (edit && !edit->CaptureVisual(page, v)) return 4;
    const int status = xqPathTransform(page, v, DisplayStretch(page, box.top, box.bottom, newFoot), 1.0f);
    if (status) return status;
    xqGroupComputeQuad(reinterpret_cast<XQGroupVisual*>(v->group));
  }
  return 0;
}

namespace {

bool Inside(const XQPoint& p, const XQRect& r) { return p.x >= r.left && p.x <= r.right && p.y >= r.bottom && p.y <= r.top; }

XQPoint Clamp(const XQPoint& p, const XQRect& r) {
  return XQPoint{std::clamp(p.x, r.left, r.right), std::clamp(p.y, r.bottom, r.top)};
}

// Where segment a-b crosses c-d, when it does.
bool Crossing(const XQPoint& a, const XQPoint& b, const XQPoint& c, const XQPoint& d, XQPoint* at) {
  const double rx = double(b.x) - a.x, ry = double(b.y) - a.y;
  const double sx = double(d.x) - c.x, sy = double(d.y) - c.y;
  const double den = rx * sy - ry * sx;
  if (std::fabs(den) < 1e-12) return false;
  const double t = ((double(c.x) - a.x) * sy - (double(c.y) - a.y) * sx) / den;
  const double u = ((double(c.x) - a.x) * ry - (double(c.y) - a.y) * rx) / den;
  if (t < 0 || t > 1 || u < 0 || u > 1) return false;
  *at = XQPoint{float(a.x + t * rx), float(a.y + t * ry)};
  return true;
}

}  // namespace

int xqQuadClipToRect(const XQPoint quad[4], const XQRect& rect, XQPoint out[4]) {
  if (!quad || !out) return 0;
  const XQRect r = xqRectNormalised(rect);
  const XQPoint corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
  for (int i = 0; i < 4; ++i) out[i] = quad[i];
  int crossed = 0;
  for (int e = 0; e < 4; ++e) {
    const int i = e, j = (e + 1) % 4;
    const XQPoint a = quad[i], b = quad[j];
    const bool a_in = Inside(a, r), b_in = Inside(b, r);
    // An edge on or inside the rectangle is kept as it is.
    if (a_in && b_in) continue;
    XQPoint hits[4];
    int n = 0;
    for (int side = 0; side < 4; ++side) {
      if (Crossing(a, b, corners[side], corners[(side + 1) % 4], &hits[n])) ++n;
    }
    if (n == 0) {
      out[i] = Clamp(a, r);
      out[j] = Clamp(b, r);
      continue;
    }
    crossed = 1;
    // Each end outside moves to the crossing nearest it: an edge running
    // across the whole rectangle keeps the part inside.
    auto nearest = [&](const XQPoint& p) {
      int best = 0;
      for (int k = 1; k < n; ++k) {
        if (std::hypot(hits[k].x - p.x, hits[k].y - p.y) < std::hypot(hits[best].x - p.x, hits[best].y - p.y)) best = k;
      }
      return hits[best];
    };
    if (!a_in) out[i] = nearest(a);
    if (!b_in) out[j] = nearest(b);
  }
  return crossed;
}

int xqTLGalleySetRect(XQGalley* g, const XQRect& rect) {
  XQPage* page = PageOf(g);
  if (!page) return 0;
  const XQRect now = xqRectNormalised(rect);
  if (!std::isfinite(now.top) || !std::isfinite(now.left) || !std::isfinite(now.bottom) || !std::isfinite(now.right)) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  XQUndoEdit edit(xqPageGetDoc(page), "resize galley");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(g->firstLine)) return 4;
  const XQDisplayRect was = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  const XQDisplayRect to = xqPageRectToDisplay(page, now);
  float dy = 0;
  if (std::fabs(to.top - was.top) >= 0.0005f) {
    dy = to.top - was.top;
  } else if (std::fabs(to.bottom - was.bottom) >= 0.0005f) {
    dy = to.bottom - was.bottom;
  }
  const bool sides = std::fabs(to.left - was.left) >= 0.0005f || std::fabs(to.right - was.right) >= 0.0005f;
  if (dy != 0) {
    if (const int status = xqTLGalleyShiftLines(g->firstLine, dy)) return status;
  }
  if (sides) {
    int walked = 0;
    for (XQTextLine* l = g->firstLine; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
      if (!l->ownLimits) {
        l->startX += to.left - was.left;
        l->endX = to.right;
      }
      l->bbox.left += to.left - was.left;
      l->bbox.right += to.right - was.right;
      l->changed = 1;
      l->reflowLast = 1;
    }
  }
  const XQPoint quad[4] = {{now.left, now.bottom}, {now.left, now.top}, {now.right, now.top}, {now.right, now.bottom}};
  xqTLGalleySetQuad(g, quad);
  if (SDF::Obj* dict = g->galleyDict && xqObjIsKind(g->galleyDict, 1) ? g->galleyDict : nullptr) {
    if (xqDictFind(dict, "GalleyColumn")) xqDictPutNumber(dict, "GalleyColumn", 0);
  }
  xqPageNextSerial(page);
  edit.Commit();
  return 0;
}

bool xqTLGalleyOnPage(XQGalley* g) {
  XQPage* page = PageOf(g);
  if (!page) return false;
  const XQRect frame = xqRectNormalised(g->group.header.bbox);
  const XQRect box = xqRectNormalised(xqPageGetCropBox(page));
  const XQRect common{std::min(frame.top, box.top), std::max(frame.left, box.left), std::max(frame.bottom, box.bottom),
                      std::min(frame.right, box.right)};
  const double area = double(frame.top - frame.bottom) * (frame.right - frame.left);
  if (common.top <= common.bottom || common.right <= common.left || !(area > 0)) return false;
  return double(common.top - common.bottom) * (common.right - common.left) > 0.1 * area;
}

int xqTLGalleyClipToPage(XQGalley* g) {
  XQPage* page = PageOf(g);
  if (!page || !xqTLGalleyOnPage(g)) return 0;
  XQRect box = xqRectNormalised(xqPageGetCropBox(page));
  box.left += 5;
  box.right -= 5;
  XQPoint clipped[4];
  if (!xqQuadClipToRect(g->group.header.quad, box, clipped)) return 0;
  XQRect b{clipped[0].y, clipped[0].x, clipped[0].y, clipped[0].x};
  for (const XQPoint& p : clipped) b = Union(b, XQRect{p.y, p.x, p.y, p.x});
  if (!(b.top - b.bottom > 5 && b.right - b.left > 5)) return 0;
  if (xqTLGalleySetRect(g, b) != 0) return 0;
  return 1;
}

void xqTLGalleyRecomputeBox(XQGalley* g) {
  if (!g) return;
  bool any = false;
  XQRect r{};
  int walked = 0;
  for (XQTextLine* l = g->firstLine; InGalley(l, g) && walked < kMaxWalk; l = l->next, ++walked) {
    if (l->count == 0) continue;
    for (const XQPoint& p : l->quad) {
      const XQRect b{p.y, p.x, p.y, p.x};
      r = any ? Union(r, b) : b;
      any = true;
    }
  }
  if (any) {
    const XQPoint quad[4] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}};
    xqTLGalleySetQuad(g, quad);
  }
  if (g->galleyDict && xqObjIsKind(g->galleyDict, 1)) xqTLGalleySetOverset(g, xqTLGalleyHasOversetLine(g) ? 1 : 0);
}

// ---- Galley questions by name ----

int xqTLGalleyCountOverset(XQGalley* g, int* outFitting, int* outOverset) {
  int set = 0, overset = 0;
  const int status = xqTBLineCounts(g, &set, &overset);
  if (outFitting) *outFitting = set;
  if (outOverset) *outOverset = overset;
  return status;
}

int xqTLGalleySetStrokeWidth(XQPage* page, XQGalley* g, float width, float second) {
  if (!g) {
    YZV_REPORT(19, "No text box");
    return 19;
  }
  if (!std::isfinite(width) || width < 0 || width > 10000) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  if (!page) page = PageOf(g);
  struct Target {
    XQPage* page;
    float width;
    float second;
  } target{page, width, second};
  return xqTLGalleyForEachChar(
      g,
      [](XQTextVisual* c, void* data) {
        const auto* t = static_cast<const Target*>(data);
        return xqVisSetStrokeWidth(t->page, &c->header, t->width, t->second);
      },
      &target);
}

void xqTLGalleysResetSingleLine(XQVisual* root) {
  // The tree's depth is bounded by the group stack; the walk by the count.
  std::vector<XQVisual*> pending;
  int walked = 0;
  for (XQVisual* v = root; v && walked < kMaxWalk; ++walked) {
    if (XQGalley* g = xqTLGalleyOf(v)) {
      if (XQTextLine* first = g->firstLine) {
        XQTextLine* last = xqTLGalleyLastLine(g);
        const bool chained = first->prev || (last && last->next);
        if (chained || xqTLGalleyLineCount(g) > 1 || xqGetNoSingleLineResize()) {
          first->reflowLast = 0;
        } else {
          first->reflowLast = xqTLGalleyAutoFitOn(g) ? 0 : 1;
        }
      }
    } else if (xqGroupIsGroup(v)) {
      const int kind = xqGroupGetKind(v);
      XQVisual* child = kind == kXQGroupSelect || kind == kXQGroupClip || kind == kXQGroupForm ? xqGroupFirstChild(v) : nullptr;
      if (child) {
        try {
          pending.push_back(v->next);
        } catch (const std::bad_alloc&) {
          return;
        }
        v = child;
        continue;
      }
    }
    v = v->next;
    while (!v && !pending.empty()) {
      v = pending.back();
      pending.pop_back();
    }
  }
}

bool xqTLGalleyIsMultiLine(XQGalley* g) {
  XQPage* page = PageOf(g);
  XQTextLine* first = g ? g->firstLine : nullptr;
  if (!page || !first) return false;
  const XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  const double ascent = double(first->bbox.top) - first->baseline;
  return ascent > 0 && double(frame.top) - frame.bottom >= 2 * ascent;
}

bool xqTLGalleyTextQuad(XQPoint outQuad[4], XQGalley* g) {
  if (!outQuad || !g) return false;
  const XQPoint* q = g->group.header.quad;
  for (int i = 0; i < 4; ++i) outQuad[i] = q[i];
  XQTextLine* last = xqTLGalleyLastTextLine(g);
  if (!last) return true;
  // The lower edge goes up, along the frame's own upward side, by a fifth
  // of the last line's height: the descent below it holds no ink to avoid.
  const double ux = double(q[1].x) - q[0].x, uy = double(q[1].y) - q[0].y;
  const double side = std::hypot(ux, uy);
  const double lift = (double(last->bbox.top) - last->bbox.bottom) / 5;
  if (!(side > 0) || !(lift > 0) || !std::isfinite(lift)) return true;
  const double k = std::min(lift, side) / side;
  outQuad[0] = XQPoint{float(q[0].x + ux * k), float(q[0].y + uy * k)};
  outQuad[3] = XQPoint{float(q[3].x + ux * k), float(q[3].y + uy * k)};
  return true;
}

bool xqTLGalleyIsBackdropOf(XQGalley* g, XQVisual* v) {
  XQPage* page = PageOf(g);
  return page && IsBackdropText(page, g, v);
}

struct XQUprightRowsFrame::Held {
  ReadingFrame frame;
  Held(XQGalley* g, bool hold) : frame(g, hold, true) {}
};

XQUprightRowsFrame::XQUprightRowsFrame(XQGalley* g, bool hold) {
  XQPage* page = PageOf(g);
  // Only a page its /Rotate shows turned, its text upright on its own
  // space; a page already read unturned (a push's frame) stays as it is.
  if (!page || xqPageGetQuadrant(page) == 0 || xqTLGalleyReadingQuadrant(g) != 0) return;
  try {
    held_ = std::make_unique<Held>(g, hold);
  } catch (const std::bad_alloc&) {
    held_.reset();
  }
  if (held_ && !held_->frame.Turned()) held_.reset();
}

XQUprightRowsFrame::~XQUprightRowsFrame() = default;

bool XQUprightRowsFrame::Turned() const { return held_ != nullptr; }

}  // namespace kyv::Qestra
