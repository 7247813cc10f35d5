// Drawn underlines and strike-throughs of imported text become the
// characters' own decorations: a straight line or thin rectangle under (or
// through) a run of characters is taken off the page and drawn again with
// the text whenever its line is written, so that it follows the words an
// edit moves.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Log.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqgstate.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqpathlines.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxPainted = 10000;
constexpr int kMaxLines = 100000;
constexpr int kMaxDepth = 64;

struct Zone {
  float top, left, bottom, right;
  bool empty;
};

bool UprightChar(const XQTextVisual* c) {
  return std::fabs(std::atan2(double(c->matrix[1]), double(c->matrix[0]))) * 180 / M_PI < 0.1;
}

float SizeOf(const XQTextVisual* c) { return c->fontSize > 0 ? c->fontSize : c->size; }

bool EndsLine(const XQTextVisual* c) {
  const uint32_t code = xqTLCharCode(c);
  return xqTLIsControlChar(c) && (code == kXQCharParaEnd || code == kXQCharLineBreak);
}

int Op(const XQPathVisual* p) { return p->paintOp & 0xFF; }

bool Candidate(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_PATH || v->hidden || v->ignored || v->locked) return false;
  const auto* p = reinterpret_cast<const XQPathVisual*>(v);
  const int op = Op(p);
  if (op != 1 && op != 3 && op != 5 && op != 6 && op != 15) return false;
  if (p->linkFlags) return false;
  // Filled and stroked in two colours is a drawn box, not a line.
  if ((op == 1 || op == 3) && xqColourDiffers(&p->fillColour, &p->strokeColour)) return false;
  return xqPathIsStraight(v) || xqPathIsRectangle(v);
}

bool Inside(const XQPathVisual* p, const Zone& z) {
  if (z.empty || p->pointCount <= 0) return false;
  for (int32_t i = 0; i < p->pointCount; ++i) {
    const XQPoint& q = p->points[i];
    if (q.x < z.left - 0.5f || q.x > z.right + 0.5f || q.y < z.bottom - 0.5f || q.y > z.top + 0.5f) return false;
  }
  return true;
}

XQRect Bounds(const XQPathVisual* p) {
  return xqBoundsOf<XQRect>(std::span<const XQPoint>(p->points, size_t(p->pointCount)));
}

struct Run {
  XQPage* page;
  XQTextLine* line;
  int a, b;  // chars [a, b) of the line
  XQUndoEdit* edit;
  int status = 0;
  int attached = 0;
};

float AverageSize(XQTextLine* l, int from, int to) {
  double sum = 0;
  int n = 0;
  for (int i = from; i < to; ++i) {
    if (xqTLIsControlChar(l->chars[i])) continue;
    sum += SizeOf(l->chars[i]);
    ++n;
  }
  return n ? float(sum / n) : 0.0f;
}

// Makes the path the decoration of kind k of the characters it lies
// under; true when it did.
bool Attach(Run& r, XQVisual* v, int k, float t) {
  auto* p = reinterpret_cast<XQPathVisual*>(v);
  XQTextLine* l = r.line;
  if (xqVisComputeOpacity(v) == 0) return false;
  if (xqGroupEnclosingForm(v) != xqGroupEnclosingForm(&l->chars[0]->header)) return false;
  const XQRect box = Bounds(p);
  const bool filled = xqPathIsFilled(v);
  const float thickness = filled ? box.top - box.bottom : p->lineWidth;
  const XQColour& source = filled ? p->fillColour : p->strokeColour;
  int start = -1, end = r.b;
  float start_extension = 0;
  for (int i = r.a; i < r.b; ++i) {
    const XQTextVisual* c = l->chars[i];
    const float x = xqTLCharStart(c).x;
    const float mid = (x + xqTLCharEnd(c).x) / 2;
    if (start < 0) {
      if (x + 2 <= box.left || box.right <= mid) continue;
      if (t == 0 && std::fabs(x - box.left) > 5) return false;
      start = i;
      start_extension = x - box.left;
    }
    if (box.right < x + 2) {
      end = i;
      break;
    }
    if (box.right < mid && std::fabs(box.right - mid) > 5) return false;  // it ends inside a character
  }
  if (start < 0 || end <= start) return false;
  for (int i = start; i < end; ++i) {
    if (xqTLCharDecorationOn(l->chars[i], 0)) return false;
  }
  const float end_extension = box.right - xqTLCharEnd(l->chars[end - 1]).x;
  const float s = AverageSize(l, start, end);
  if (s <= 0) return false;
  // Only a thin line within the run's own width is the text's decoration: a
  // table's rule or a shaded bar reaches past its cell's text or is as
  // heavy as the letters, and stays a drawing of the page.
  const float run_left = xqTLCharStart(l->chars[r.a]).x, run_right = xqTLCharEnd(l->chars[r.b - 1]).x;
  if (!(thickness > 0) || thickness > 0.25f * s || box.left < run_left - 2 || box.right > run_right + 0.33f * s) {
    return false;
  }
  if (k == 1 && t != 0 && t < thickness) k = 0;
  if (k == 0 && thickness < t) return false;
  const XQPoint origin = xqTLCharStart(l->chars[start]);
  const float centre = (v->quad[0].y + v->quad[1].y + v->quad[2].y + v->quad[3].y) / 4;
  const float offset = centre - origin.y;
  const bool auto_offset = std::fabs(xqTLDecorationDefaultOffset(k, s) - offset) < 0.1f;
  const bool auto_thickness = std::fabs(xqTLDecorationDefaultThickness(s) - thickness) < 0.1f;
  const bool span_space = xqTLIsSpaceChar(l->chars[end - 1]);
  if (k == 1) {
    // A bar as tall as the text is a highlight, not a line through it.
    const XQTextVisual* last = l->chars[end - 1];
    const float text_height = last->header.bbox.top - last->header.bbox.bottom;
    if (text_height > 0 && (box.top - box.bottom) / text_height > 0.8f) return false;
  }
  for (int i = start; i < end; ++i) {
    if (!r.edit->CaptureVisual(r.page, &l->chars[i]->header)) {
      r.status = 4;
      return false;
    }
  }
  if (!r.edit->CaptureVisual(r.page, v)) {
    r.status = 4;
    return false;
  }
  for (int i = start; i < end; ++i) {
    XQTextVisual* c = l->chars[i];
    if (const int status = xqTLCharSetDecoration(r.page, c, k, 1)) {
      r.status = status;
      return false;
    }
    if (!c->decoration) return false;
    XQDecorationSlot& slot = c->decoration->slot[k];
    slot.thickness = thickness;
    slot.autoOffset = auto_offset ? 1 : 0;
    slot.autoThickness = auto_thickness ? 1 : 0;
    slot.startExtension = start_extension;
    slot.endExtension = end_extension;
    slot.spanSpace = span_space ? 1 : 0;
    slot.colour = source;
    slot.colour.alternate = nullptr;
    const XQColour* fill = xqTextColourGet(&c->fill);
    slot.textColour = fill && !xqColourDiffers(&source, fill) ? 1 : 0;
    slot.offset = offset;
    slot.on = 1;
    slot.uid[0] = 0;
    slot.sourceIndex = v->contentIndex;
  }
  if (const int status = xqPageDeleteObject(r.page, v)) {
    r.status = status;
    return false;
  }
  ++r.attached;
  return true;
}

// The page's lines in the zones, searched from first through Select,
// Clip and Form groups.
void Search(Run& r, XQVisual* first, const Zone& strike, const Zone& under, float t, int depth) {
  if (depth > kMaxDepth) return;
  for (XQVisual* v = first; v && r.status == 0;) {
    XQVisual* next = v->next;  // an attached line leaves the chain
    if (v->type == XQ_VIS_GROUP && !v->hidden) {
      const int kind = xqGroupGetKind(v);
      if (kind == kXQGroupSelect || kind == kXQGroupClip || kind == kXQGroupForm) {
        Search(r, xqGroupFirstChild(v), strike, under, t, depth + 1);
      }
    } else if (Candidate(v)) {
      auto* p = reinterpret_cast<XQPathVisual*>(v);
      if (Inside(p, under)) {
        Attach(r, v, 0, t);
      } else if (Inside(p, strike)) {
        Attach(r, v, 1, t);
      }
    }
    v = next;
  }
}

void Analyse(Run& r) {
  XQTextLine* l = r.line;
  const float s = AverageSize(l, r.a, r.b);
  if (s <= 0) return;
  const XQPoint o = xqTLCharStart(l->chars[r.a]);
  const float xe = xqTLCharEnd(l->chars[r.b - 1]).x;
  const Zone strike{o.y + 2 * (0.33333334f * s), o.x - 2, o.y, xe + 0.33f * s, false};
  const Zone under{o.y, o.x - 2, o.y - 0.5f * s, xe + 0.33f * s, false};
  XQVisual* first = xqPageFirstVisual(r.page);
  Search(r, first, strike, under, 0, 0);
  if (r.status) return;
  // Heavier lines drawn further out.
  const float w = under.right - under.left;
  const float right_margin = w / s > 10 ? s : w / 10;
  const float left_margin = w / s > 10 ? s : std::max(4.0f, w / 10);
  const Zone wide{strike.top + s / 1.7f, under.left - left_margin, o.y - s / 1.5f, under.right + right_margin, false};
  Search(r, first, Zone{0, 0, 0, 0, true}, wide, s, 0);
}

}  // namespace

int xqTLComputeDecorations(XQTextLine* line, int* taken) {
  if (taken) *taken = 0;
  if (!line || !line->page || !xqGetComputeDecoration()) return 0;
  XQPage* page = line->page;
  int painted = 0;
  bool candidates = false;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if ((xqVisHasFill(v) || xqVisHasStroke(v)) && ++painted > kMaxPainted) {
      yzvTrace(__FILE__, __LINE__, __func__, "Aborting %s due to page complexity\n", "computeDecoration");
      return 0;
    }
    candidates = candidates || Candidate(v);
  }
  // A page without a drawn line has none to attach: its lines need not be
  // searched, each against the whole page.
  if (!candidates) return 0;
  // Finding the decorations is no edit of the document.
  XQDoc* doc = xqPageGetDoc(page);
  struct Unmarked {
    XQDoc* doc;
    uint8_t was;
    ~Unmarked() { xqDocSuppressChanges(doc, was); }
  } unmarked{doc, xqDocSuppressChanges(doc, 1)};
  XQUndoEdit edit(doc, "decorations", true);
  edit.MarkTextEdit();
  int attached = 0;
  int walked = 0;
  for (XQTextLine* l = xqTLFirstOfChain(line); l && walked < kMaxLines; l = l->next, ++walked) {
    // Only a galley's lines are written with their decorations.
    if (!l->galley) continue;
    int a = 0;
    while (a < l->count) {
      if (EndsLine(l->chars[a])) break;
      // A run of upright characters up to the line's end: decorations are
      // drawn level with their text.
      int b = a;
      while (b < l->count && !EndsLine(l->chars[b]) && UprightChar(l->chars[b])) ++b;
      if (b > a) {
        Run r{page, l, a, b, &edit};
        Analyse(r);
        if (r.status) return r.status;  // the edit puts back what it took
        attached += r.attached;
        a = b;
      } else {
        ++a;
      }
    }
  }
  edit.Commit();
  if (taken) *taken = attached;
  return 0;
}

}  // namespace kyv::Qestra
