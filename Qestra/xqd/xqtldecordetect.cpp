// Drawn underlines and strike-throughs of imported text become the
// characters' own decorations: a straight line or thin rectangle under (or
// through) a run of characters is taken off the page and drawn again with
// the text whenever its line is written, so that it follows the words an
// edit moves.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Log.h"
#include "Qestra/xqd/xqcolor.h"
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
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtlchar-inl.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvislink.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisualtransform.h"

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
  // Most text is set level: no angle to work out.
  if (c->matrix[1] == 0 && c->matrix[0] > 0) return true;
  return std::fabs(std::atan2(double(c->matrix[1]), double(c->matrix[0]))) * 180 / M_PI < 0.1;
}

// The frame a run of text is read in: along its baseline and toward its
// glyphs' up. A turned or mirrored line's underline lies below it in its
// own frame, not in the page's: read in the page's it lay beside the
// glyphs, or over them, and was taken for their strike line.
struct Frame {
  XQPoint u{1, 0}, n{0, 1};
  bool level = true;  // the page's own
  XQPoint To(XQPoint p) const { return level ? p : XQPoint{p.x * u.x + p.y * u.y, p.x * n.x + p.y * n.y}; }
  // The page direction of a step (dx, dy) in the frame.
  XQPoint Back(float dx, float dy) const { return XQPoint{u.x * dx + n.x * dy, u.y * dx + n.y * dy}; }
  bool Same(const Frame& o) const {
    if (level || o.level) return level == o.level;
    return u.x * o.u.x + u.y * o.u.y > 0.9999985f && n.x * o.n.x + n.y * o.n.y > 0;
  }
};

// The character's frame; false when its matrix has no direction.
bool FrameOf(const XQTextVisual* c, Frame* f) {
  *f = Frame{};
  if (UprightChar(c) && !(c->matrix[3] < 0)) return true;
  const float a = c->matrix[0], b = c->matrix[1];
  const float along = std::hypot(a, b);
  if (!(along > 0) || !std::isfinite(along)) return false;
  f->level = false;
  f->u = XQPoint{a / along, b / along};
  f->n = XQPoint{-f->u.y, f->u.x};
  if (f->n.x * c->matrix[2] + f->n.y * c->matrix[3] < 0) f->n = XQPoint{-f->n.x, -f->n.y};
  return true;
}

XQRect FramedBox(const Frame& f, const XQRect& r) {
  if (f.level) return r;
  const XQPoint q[4] = {f.To({r.left, r.top}), f.To({r.right, r.top}), f.To({r.left, r.bottom}),
                        f.To({r.right, r.bottom})};
  XQRect out{q[0].y, q[0].x, q[0].y, q[0].x};
  for (const XQPoint& p : q) {
    out = XQRect{std::max(out.top, p.y), std::min(out.left, p.x), std::min(out.bottom, p.y), std::max(out.right, p.x)};
  }
  return out;
}

// The page's box about a rectangle of the frame.
XQRect PageBox(const Frame& f, const XQRect& r) {
  if (f.level) return r;
  const XQPoint q[4] = {f.Back(r.left, r.top), f.Back(r.right, r.top), f.Back(r.left, r.bottom),
                        f.Back(r.right, r.bottom)};
  XQRect out{q[0].y, q[0].x, q[0].y, q[0].x};
  for (const XQPoint& p : q) {
    out = XQRect{std::max(out.top, p.y), std::min(out.left, p.x), std::min(out.bottom, p.y), std::max(out.right, p.x)};
  }
  return out;
}

// The font size, against which a column's drawings are read.
float SizeOf(const XQTextVisual* c) { return c->fontSize > 0 ? c->fontSize : c->size; }
// The size a character is shown at: the zones a line is looked for in and
// what is thin beside the text scale with it. A file that writes "1 Tf"
// and puts the size in its text matrix has a font size of 1 and text of
// any size.
float ShownSizeOf(const XQTextVisual* c) { return c->size > 0.0005f ? c->size : std::fabs(c->fontSize); }

// Whether a character of [from, to) other than the engine's own is drawn
// (its render mode is not 3 or 7).
bool AnySeen(const XQTextLine* l, int from, int to) {
  for (int i = from; i < to; ++i) {
    const XQTextVisual* c = l->chars[i];
    const int mode = c->render & 7;
    if (!tlchar::IsControl(c) && mode != 3 && mode != 7) return true;
  }
  return false;
}

bool EndsLine(const XQTextVisual* c) {
  // Only a control character ends a line: the others' codes are not read.
  if (!tlchar::IsControl(c)) return false;
  const uint32_t code = tlchar::CharCode(c);
  return code == kXQCharParaEnd || code == kXQCharLineBreak;
}

int Op(const XQPathVisual* p) { return p->paintOp & 0xFF; }

// A path painted as a line could be: what its paint says. Its shape is
// looked at only when a run's zone holds it (Shaped).
bool MayBeCandidate(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_PATH || v->hidden || v->ignored || v->locked) return false;
  const auto* p = reinterpret_cast<const XQPathVisual*>(v);
  const int op = Op(p);
  if (op != 1 && op != 3 && op != 5 && op != 6 && op != 15) return false;
  if (p->linkFlags) return false;
  // Filled and stroked in two colours is a drawn box, not a line.
  return !((op == 1 || op == 3) && xqColourDiffers(&p->fillColour, &p->strokeColour));
}

bool Shaped(const XQVisual* v) { return xqPathIsStraight(v) || xqPathIsRectangle(v); }

// Calls f with each point the path paints from: a move that starts no
// segment (a producer's stray current point, as in "m l m m B") paints
// nothing and is left out. A path with an operator the walk does not know,
// or with no segment at all, gives every point.
template <class F>
void EachPaintedPoint(const XQPathVisual* p, F&& f) {
  const auto all = [&] {
    for (int32_t i = 0; i < p->pointCount; ++i) f(p->points[i]);
  };
  if (!p->ops || p->opCount <= 0) return all();
  int32_t point = 0, segments = 0;
  for (int32_t i = 0; i < p->opCount; ++i) {
    const uint8_t op = p->ops[i];
    const int32_t need = op == kXQPathCurve ? 3 : 1;
    if (op != kXQPathMove && op != kXQPathLine && op != kXQPathCurve && op != kXQPathClose) return all();
    if (point + need > p->pointCount) return all();
    if (op == kXQPathLine || op == kXQPathCurve) ++segments;
    point += need;
  }
  if (segments == 0 || point != p->pointCount) return all();
  point = 0;
  for (int32_t i = 0; i < p->opCount; ++i) {
    const uint8_t op = p->ops[i];
    if (op == kXQPathMove) {
      const bool starts = i + 1 < p->opCount && (p->ops[i + 1] == kXQPathLine || p->ops[i + 1] == kXQPathCurve);
      if (starts) f(p->points[point]);
      ++point;
    } else if (op == kXQPathCurve) {
      for (int k = 0; k < 3; ++k) f(p->points[point + k]);
      point += 3;
    } else {
      if (op == kXQPathLine) f(p->points[point]);
      ++point;  // a close holds its subpath's start, already given
    }
  }
}

bool Inside(const XQPathVisual* p, const Zone& z, const Frame& f = Frame{}) {
  if (z.empty || p->pointCount <= 0) return false;
  bool inside = true;
  EachPaintedPoint(p, [&](const XQPoint& page) {
    const XQPoint q = f.To(page);
    inside = inside && !(q.x < z.left - 0.5f || q.x > z.right + 0.5f || q.y < z.bottom - 0.5f || q.y > z.top + 0.5f);
  });
  return inside;
}

XQRect Bounds(const XQPathVisual* p, const Frame& f = Frame{}) {
  XQRect box{};
  bool first = true;
  EachPaintedPoint(p, [&](const XQPoint& page) {
    const XQPoint q = f.To(page);
    if (first) box = xqRectAt<XQRect>(q);
    else xqRectInclude(box, q);
    first = false;
  });
  return box;
}

// A path that may be a decoration, with its box: the page's candidates are
// gathered once for all the runs of a chain of lines.
struct Line {
  XQVisual* visual;
  XQRect box;
  bool boxed;  // false when a point is no number: the box then says nothing
  bool taken;  // attached: it has left the page
  int8_t shaped;  // straight or a rectangle: -1 not yet known
};

// The candidates of a page whose galleys share a scan, gathered at the
// first call. Between calls the page gains only the galleys' boxes and
// their lines' marks: the visual count is kept as a bound grown by
// generous steps, and counted again when the bound reaches the limit.
struct Scan {
  bool gathered = false;
  int visuals = 0;
  // The page paints more than the limit: making its boxes only adds to its
  // visuals (their lines and groups), so every later box of the same
  // making finds it so too, and the page is not walked again for each.
  bool over = false;
  std::vector<Line> lines;
  // The lines with a box by the height of its bottom, those without one,
  // and room for a run's picks.
  std::vector<std::pair<float, uint32_t>> byBottom;
  std::vector<uint32_t> unboxed, picked;
  void Index() {
    for (uint32_t i = 0; i < lines.size(); ++i) {
      if (lines[i].boxed) byBottom.emplace_back(lines[i].box.bottom, i);
      else unboxed.push_back(i);
    }
    std::sort(byBottom.begin(), byBottom.end());
  }
};

// How far a level line reaches with the level lines it runs on into, end
// to end or overlapping, at its height: a border drawn a cell at a time.
XQRect Reach(const Scan& scan, const XQVisual* v, const XQRect& box, const Frame& f) {
  constexpr float kTouch = 1, kLevel = 0.5f;
  XQRect reach = box;
  std::vector<XQRect> level;
  if (f.level) {
    auto it =
        std::lower_bound(scan.byBottom.begin(), scan.byBottom.end(), std::make_pair(box.bottom - kLevel, uint32_t(0)));
    for (; it != scan.byBottom.end() && it->first <= box.bottom + kLevel; ++it) {
      const Line& line = scan.lines[it->second];
      if (line.visual != v && std::fabs(line.box.top - box.top) <= kLevel) level.push_back(line.box);
    }
  } else {
    // A turned line's height is not the page's: each box is read turned.
    for (const Line& line : scan.lines) {
      if (!line.boxed || line.visual == v) continue;
      const XQRect b = FramedBox(f, line.box);
      if (std::fabs(b.bottom - box.bottom) <= kLevel && std::fabs(b.top - box.top) <= kLevel) level.push_back(b);
    }
  }
  // Each pass takes in at least one more line, or ends.
  for (bool grew = true; grew;) {
    grew = false;
    for (XQRect& other : level) {
      if (other.left > other.right) continue;  // taken in already
      if (other.left <= reach.right + kTouch && other.right >= reach.left - kTouch) {
        reach.left = std::min(reach.left, other.left);
        reach.right = std::max(reach.right, other.right);
        other.left = 1;
        other.right = 0;
        grew = true;
      }
    }
  }
  return reach;
}

// Whether a line standing across the level line's height meets one of its
// ends: the two are sides of a drawn box.
bool EndMet(const Scan& scan, const XQVisual* v, const XQRect& reach, const Frame& f) {
  constexpr float kTouch = 1;
  const float y = (reach.top + reach.bottom) / 2;
  for (const Line& line : scan.lines) {
    if (!line.boxed || line.visual == v) continue;
    const XQRect b = FramedBox(f, line.box);
    if (b.right - b.left > 1.5f || b.top - b.bottom < 2) continue;
    if (b.bottom > y + kTouch || b.top < y - kTouch) continue;
    const float x = (b.left + b.right) / 2;
    if (std::fabs(x - reach.left) <= kTouch || std::fabs(x - reach.right) <= kTouch) return true;
  }
  return false;
}

struct Run {
  XQPage* page;
  XQTextLine* line;
  int a, b;  // chars [a, b) of the line
  XQUndoEdit* edit;
  Scan* scan;
  Frame f{};  // the frame the run's characters are read in
  int status = 0;
  int attached = 0;
};

float AverageSize(XQTextLine* l, int from, int to, float (*size_of)(const XQTextVisual*) = ShownSizeOf) {
  double sum = 0;
  int n = 0;
  for (int i = from; i < to; ++i) {
    if (tlchar::IsControl(l->chars[i])) continue;
    sum += size_of(l->chars[i]);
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
  const Frame& f = r.f;
  const XQRect box = Bounds(p, f);
  // Filled and stroked, a fill that covers nothing (an open line painted
  // with B) leaves only the stroke to show.
  const bool filled = xqPathIsFilled(v) && !(xqPathIsStroked(v, 0) && !(box.top - box.bottom > 0.01f));
  // A stroke's width is read in the user space the file painted it in: on
  // the page it is as thick as that space's scale across the line.
  const XQPoint across = f.Back(box.right - box.left, box.top - box.bottom);
  const float pen = xqPathPageLineWidthAcross(v, across.x, across.y);
  const float thickness = filled ? box.top - box.bottom : pen;
  const XQColour& source = filled ? p->fillColour : p->strokeColour;
  int start = -1, end = r.b;
  float start_extension = 0;
  for (int i = r.a; i < r.b; ++i) {
    const XQTextVisual* c = l->chars[i];
    const float x = f.To(xqTLCharStart(c)).x;
    const float mid = (x + f.To(xqTLCharEnd(c)).x) / 2;
    // A blank before or after the words whose middle the line does not
    // reach is not under it: taken in, a reopened page drew its line under
    // the blank, without the extension that kept it off.
    const bool blank = xqTLIsSpaceChar(c);
    if (start < 0) {
      if (x + 2 <= box.left || box.right <= mid || (blank && mid <= box.left)) continue;
      if (t == 0 && std::fabs(x - box.left) > 5) return false;
      start = i;
      start_extension = x - box.left;
    }
    // A line past a narrow letter's middle runs under it ("l", "i"): left
    // out, the letter was written apart from its words' decoration.
    if (box.right < x + 2 && (blank || box.right < mid)) {
      end = i;
      break;
    }
    if (box.right < mid && std::fabs(box.right - mid) > 5) return false;  // it ends inside a character
  }
  if (start < 0 || end <= start) return false;
  // A line under a word is about as long as the letters it runs under: a
  // dash of a drawn connector crossing under a label is not its underline.
  if (box.right - box.left < 0.5f * (f.To(xqTLCharEnd(l->chars[end - 1])).x - f.To(xqTLCharStart(l->chars[start])).x)) {
    return false;
  }
  for (int i = start; i < end; ++i) {
    if (xqTLCharDecorationOn(l->chars[i], 0)) return false;
  }
  const float end_extension = box.right - f.To(xqTLCharEnd(l->chars[end - 1])).x;
  const float s = AverageSize(l, start, end);
  if (s <= 0) return false;
  // Only a thin line within the run's own width is the text's decoration: a
  // table's rule or a shaded bar reaches past its cell's text or is as
  // heavy as the letters, and stays a drawing of the page.
  // A rule drawn a cell at a time (a table's border under its last row)
  // reaches as far as the level rules it runs on into, and one whose end
  // meets a rule across it closes a box: neither is the text's.
  const float run_left = f.To(xqTLCharStart(l->chars[r.a])).x, run_right = f.To(xqTLCharEnd(l->chars[r.b - 1])).x;
  if (!(thickness > 0) || thickness > 0.25f * s || box.left < run_left - 2 || box.right > run_right + 0.33f * s) {
    return false;
  }
  const XQRect reach = Reach(*r.scan, v, box, f);
  if (reach.left < run_left - 2 || reach.right > run_right + 0.33f * s || EndMet(*r.scan, v, reach, f)) return false;
  if (k == 1 && t != 0 && t < thickness) k = 0;
  if (k == 0 && thickness < t) return false;
  const XQPoint origin = f.To(xqTLCharStart(l->chars[start]));
  const float q0 = f.To(v->quad[0]).y, q1 = f.To(v->quad[1]).y, q2 = f.To(v->quad[2]).y, q3 = f.To(v->quad[3]).y;
  float centre = (q0 + q1 + q2 + q3) / 4;
  {
    // A quad that reaches past what the path paints holds stray points.
    const float low = std::min({q0, q1, q2, q3});
    const float high = std::max({q0, q1, q2, q3});
    const float slack = 0.5f + pen;
    if (low < box.bottom - slack || high > box.top + slack) centre = (box.top + box.bottom) / 2;
  }
  const float offset = centre - origin.y;
  // Set by size only where drawn again from the size the drawing reads:
  // the size the letters are shown at.
  const float drawn_size = AverageSize(l, start, end);
  const bool auto_offset = std::fabs(xqTLDecorationDefaultOffset(k, drawn_size) - offset) < 0.1f;
  const bool auto_thickness = std::fabs(xqTLDecorationDefaultThickness(drawn_size) - thickness) < 0.1f;
  const bool span_space = xqTLIsSpaceChar(l->chars[end - 1]);
  if (k == 1) {
    // A bar as tall as the text is a highlight, not a line through it.
    const XQTextVisual* last = l->chars[end - 1];
    const XQRect last_box = FramedBox(f, last->header.bbox);
    const float text_height = last_box.top - last_box.bottom;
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

// The page's candidate lines in chain order, gathered through Select, Clip
// and Form groups.
void Gather(XQVisual* first, int depth, std::vector<Line>* out) {
  if (depth > kMaxDepth) return;
  for (XQVisual* v = first; v; v = v->next) {
    if (v->type == XQ_VIS_GROUP && !v->hidden) {
      const int kind = xqGroupGetKind(v);
      if (kind == kXQGroupSelect || kind == kXQGroupClip || kind == kXQGroupForm) {
        Gather(xqGroupFirstChild(v), depth + 1, out);
      }
    } else if (MayBeCandidate(v)) {
      auto* p = reinterpret_cast<XQPathVisual*>(v);
      bool finite = p->pointCount > 0;
      for (int32_t i = 0; i < p->pointCount && finite; ++i) {
        finite = std::isfinite(p->points[i].x) && std::isfinite(p->points[i].y);
      }
      out->push_back(Line{v, finite ? Bounds(p) : XQRect{}, finite, false, -1});
    }
  }
}

// The box can lie within the zone: Inside has the last word.
bool Finite(const Zone& z) {
  return std::isfinite(z.top) && std::isfinite(z.left) && std::isfinite(z.bottom) && std::isfinite(z.right);
}

bool MayBeInside(const Line& line, const Zone& z) {
  if (z.empty) return false;
  // A zone of no numbers compares as holding everything.
  if (!line.boxed || !Finite(z)) return true;
  const XQRect& box = line.box;
  return box.left >= z.left - 1 && box.right <= z.right + 1 && box.bottom >= z.bottom - 1 &&
         box.top <= z.top + 1;
}

// The candidate lines in the zones, in the page's order: only those whose
// bottom lies within the zones' heights can be inside one.
void Search(Run& r, const Zone& strike, const Zone& under, float t) {
  Scan& scan = *r.scan;
  float lo = INFINITY, hi = -INFINITY;
  for (const Zone* z : {&strike, &under}) {
    if (z->empty) continue;
    lo = std::min(lo, z->bottom - 1);
    hi = std::max(hi, z->top + 1);
  }
  std::vector<uint32_t>& picked = scan.picked;
  picked.clear();
  if (!r.f.level || (!strike.empty && !Finite(strike)) || (!under.empty && !Finite(under))) {
    for (uint32_t i = 0; i < scan.lines.size(); ++i) picked.push_back(i);
  } else {
    picked = scan.unboxed;
    auto it = std::lower_bound(scan.byBottom.begin(), scan.byBottom.end(), std::make_pair(lo, uint32_t(0)));
    for (; it != scan.byBottom.end() && it->first <= hi; ++it) picked.push_back(it->second);
    std::sort(picked.begin(), picked.end());
  }
  for (uint32_t index : picked) {
    Line& line = scan.lines[index];
    if (r.status) return;
    if (line.taken) continue;
    Line framed = line;
    if (!r.f.level && line.boxed) framed.box = FramedBox(r.f, line.box);
    const bool may_under = MayBeInside(framed, under), may_strike = MayBeInside(framed, strike);
    if (!may_under && !may_strike) continue;
    if (line.shaped < 0) line.shaped = Shaped(line.visual) ? 1 : 0;
    if (!line.shaped) continue;
    auto* p = reinterpret_cast<XQPathVisual*>(line.visual);
    if (may_under && Inside(p, under, r.f)) {
      line.taken = Attach(r, line.visual, 0, t);
    } else if (may_strike && Inside(p, strike, r.f)) {
      line.taken = Attach(r, line.visual, 1, t);
    }
  }
}

void Analyse(Run& r) {
  XQTextLine* l = r.line;
  const float s = AverageSize(l, r.a, r.b);
  if (s <= 0) return;
  const XQPoint o = r.f.To(xqTLCharStart(l->chars[r.a]));
  const float xe = r.f.To(xqTLCharEnd(l->chars[r.b - 1])).x;
  const Zone strike{o.y + 2 * (0.33333334f * s), o.x - 2, o.y, xe + 0.33f * s, false};
  const Zone under{o.y, o.x - 2, o.y - 0.5f * s, xe + 0.33f * s, false};
  Search(r, strike, under, 0);
  if (r.status) return;
  // Heavier lines drawn further out.
  const float w = under.right - under.left;
  const float right_margin = w / s > 10 ? s : w / 10;
  const float left_margin = w / s > 10 ? s : std::max(4.0f, w / 10);
  const Zone wide{strike.top + s / 1.7f, under.left - left_margin, o.y - s / 1.5f, under.right + right_margin, false};
  Search(r, Zone{0, 0, 0, 0, true}, wide, s);
}


// A drawing the content lays over a column of vertical writing (a bar, a
// line beside or through its glyphs) is the page's, not the column's: the
// column is written glyph by glyph and the drawing stays where the content
// has it. What an edit does to the glyphs about it is watched: moved all
// alike, they take the drawing with them (a redaction bar read back from a
// save keeps covering its place); moved apart or taken out, the text left
// the drawing behind, which is said.
struct ColumnMark {
  int32_t box;                  // the text box's id
  uint32_t oid;                 // the drawing's
  XQRect mark;                  // its box as read
  XQRect about;                 // where the column's glyphs about it lie
  // Those glyphs and their starts. A glyph is looked for among the box's
  // own, never read through this pointer unless found there.
  std::vector<std::pair<const XQTextVisual*, XQPoint>> glyphs;
  // Where each stood to it down the column: before it (-1), over it (0),
  // after it (1).
  std::vector<int8_t> sides;
};

// A drawing that marks words of a level line and is not one of their
// decorations (a highlight's fill behind them, the second stroke of a
// double underline, a band behind a heading line) is the page's, but it
// belongs to those words: what an edit does to them is watched, and the
// drawing follows them after the edit (moved, stretched with their new
// width, cut into a piece a line where they now wrap). One that cannot
// follow is said to stay.
enum class LevelKind : uint8_t { kFill, kStroke, kBand };

struct LevelMark {
  int32_t box;   // the text box's id
  // The drawing: looked for among the page's own, never read through
  // this pointer unless found there. (Asking its object id would number
  // it, and every object numbered after it would take another id.)
  const XQVisual* drawing;
  LevelKind kind;
  XQRect mark;  // its box as it now stands (points painted)
  // The words it marks, in reading order, and the characters just before
  // and after them. A glyph is looked for among the chain's own, never read
  // through these pointers unless found there.
  std::vector<const XQTextVisual*> glyphs;
  const XQTextVisual* before = nullptr;
  const XQTextVisual* after = nullptr;
  // Their codes (control characters left out) and where the first stood
  // in the chain's text: an edit that sets the box's text anew (an import)
  // makes new glyphs, and the words are then found again by what they read.
  std::vector<uint32_t> text;
  int offset = 0;
  // Where those words stood: the first one's baseline, their size, their
  // left and right.
  float baseline = 0, size = 0, left = 0, right = 0;
  // How far the drawing reaches past them: its top above the first line's
  // baseline, its bottom below the last's (a stroke's centre), its ends
  // past the words' ends.
  float top = 0, bottom = 0, before_x = 0, after_x = 0;
  // Half a stroke's thickness (a line's points share one y).
  float half = 0;
  // Its points were drawn again as one piece a line (the words wrapped).
  bool redrawn = false;
  // A stroked level line (a stroke's points share one y), not a thin fill.
  bool line = false;
  // The frame of its words: what is said of it above (its box, baseline,
  // reach) is read in it.
  Frame f{};
};

struct ColumnMarks {
  std::vector<ColumnMark> list;
  std::vector<LevelMark> level;
  // The page's change serial when the level marks were last followed: a
  // page no edit changed since is not walked again.
  int32_t followed = -1;
};

XQGalley* BoxOfId(XQPage* page, int32_t id) {
  auto* galleys = xqPageGalleyList(page);
  if (!galleys || id <= 0) return nullptr;
  for (XQVisual* v : *galleys) {
    XQGalley* g = xqTLGalleyOf(v);
    if (g && !g->removed && g->id == id) return g;
  }
  return nullptr;
}

bool Meets(const XQRect& a, const XQRect& b) {
  return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

// The box's glyphs that lie about the drawing, with their starts, in order.
std::vector<std::pair<const XQTextVisual*, XQPoint>> GlyphsAbout(XQGalley* g, const XQRect& about) {
  std::vector<std::pair<const XQTextVisual*, XQPoint>> out;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (!Meets(l->bbox, about)) continue;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (c && !xqTLIsControlChar(c) && Meets(c->header.bbox, about)) out.emplace_back(c, xqTLCharStart(c));
    }
  }
  return out;
}

// Where a glyph stands to the drawing down the column (`down`): before it
// (-1), over it (0: the two share more than an edge), after it (1).
int8_t SideOf(const XQTextVisual* c, const XQRect& mark, XQPoint down) {
  const XQRect& b = c->header.bbox;
  const float w = std::min(b.right, mark.right) - std::max(b.left, mark.left);
  const float h = std::min(b.top, mark.top) - std::max(b.bottom, mark.bottom);
  if (w > 0.05f && h > 0.05f) return 0;
  const float glyph = (b.left + b.right) * down.x + (b.top + b.bottom) * down.y;
  const float drawing = (mark.left + mark.right) * down.x + (mark.top + mark.bottom) * down.y;
  return glyph < drawing ? -1 : 1;
}

// Notes the page's drawings lying over the column `l` of box `g`.
void NoteColumnMarks(XQPage* page, XQGalley* g, XQTextLine* l, Scan& scan) {
  if (!g || g->id <= 0 || l->count <= 0) return;
  const XQTextVisual *head = nullptr, *foot = nullptr;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || tlchar::IsControl(c)) continue;
    if (!head) head = c;
    foot = c;
  }
  if (!head) return;
  const float s = AverageSize(l, 0, l->count, SizeOf);
  if (!(s > 0) || !std::isfinite(s)) return;
  // Down the column and across it.
  const XQPoint a = xqTLCharStart(head), b = xqTLCharEnd(foot);
  float ux = b.x - a.x, uy = b.y - a.y;
  float len = std::hypot(ux, uy);
  if (!(len > 1e-4f)) {
    ux = -head->matrix[2], uy = -head->matrix[3];
    len = std::hypot(ux, uy);
  }
  if (!(len > 0) || !std::isfinite(len)) return;
  ux /= len, uy /= len;
  const float nx = -uy, ny = ux;
  auto span = [](const XQRect& r, float dx, float dy, float* lo, float* hi) {
    const float v[4] = {r.left * dx + r.top * dy, r.right * dx + r.top * dy, r.left * dx + r.bottom * dy,
                        r.right * dx + r.bottom * dy};
    *lo = *std::min_element(v, v + 4);
    *hi = *std::max_element(v, v + 4);
  };
  float across_lo, across_hi, along_lo, along_hi;
  span(l->bbox, nx, ny, &across_lo, &across_hi);
  span(l->bbox, ux, uy, &along_lo, &along_hi);
  const XQVisual* form = xqGroupEnclosingForm(&head->header);
  for (Line& line : scan.lines) {
    if (line.taken || !line.boxed || line.visual->hidden) continue;
    const XQRect& m = line.box;
    float m_across_lo, m_across_hi, m_along_lo, m_along_hi;
    span(m, nx, ny, &m_across_lo, &m_across_hi);
    span(m, ux, uy, &m_along_lo, &m_along_hi);
    // Over the column: most of it within the column's width, no wider than
    // the column and a glyph to either side, and along the column where
    // its glyphs are (or a glyph before or past them). A frame or a rule
    // between columns is not over one.
    const float width = m_across_hi - m_across_lo;
    const float overlap = std::min(m_across_hi, across_hi) - std::max(m_across_lo, across_lo);
    if (!(overlap >= 0.5f * width) || width > across_hi - across_lo + 2 * s) continue;
    if (m_along_hi < along_lo || m_along_lo > along_hi) continue;
    if (m_along_hi - m_along_lo > along_hi - along_lo + 2 * s) continue;
    if (line.shaped < 0) line.shaped = Shaped(line.visual) ? 1 : 0;
    if (!line.shaped || xqGroupEnclosingForm(line.visual) != form) continue;
    auto* held = xqPageColumnMarks(page);
    if (!held) return;
    if (!*held) *held = std::make_shared<ColumnMarks>();
    auto* marks = static_cast<ColumnMarks*>(held->get());
    if (marks->list.size() >= 256) return;  // each is looked at after every command
    // Its glyphs: those within half a glyph of it (the glyphs either side
    // of a bar across the column, those beside a line along it).
    const XQRect about{m.top + 0.5f * s, m.left - 0.5f * s, m.bottom - 0.5f * s, m.right + 0.5f * s};
    ColumnMark mark{g->id, xqVisGetOID(page, line.visual), m, about, GlyphsAbout(g, about), {}};
    // Over two columns of the box (a bar across a column's break), noted once.
    bool known = false;
    for (const ColumnMark& other : marks->list) known = known || (other.box == mark.box && other.oid == mark.oid);
    if (known) continue;
    for (const auto& glyph : mark.glyphs) mark.sides.push_back(SideOf(glyph.first, m, XQPoint{ux, uy}));
    marks->list.push_back(std::move(mark));
  }
}

bool PlainChar(const XQTextVisual* c) { return c && !xqTLIsControlChar(c) && !xqTLIsSpaceChar(c); }

// Whether a line of a box on the page other than `own` prints within the
// rectangle: a fill behind more than one line is no line's.
bool OtherLineWithin(XQPage* page, const XQTextLine* own, const XQRect& r) {
  const std::vector<XQVisual*>* galleys = xqPageGalleyList(page);
  if (!galleys) return false;
  int walked = 0;
  for (XQVisual* box : *galleys) {
    XQGalley* g = xqTLGalleyOf(box);
    if (!g || g->removed) continue;
    for (XQTextLine* l = g->firstLine; l && l->galley == box && walked < 20000; l = l->next, ++walked) {
      if (l == own || l->count <= 0) continue;
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!PlainChar(c)) continue;
        const XQPoint a = xqTLCharStart(c), b = xqTLCharEnd(c);
        const float mid = (a.x + b.x) / 2;
        if (mid > r.left && mid < r.right && a.y > r.bottom && a.y < r.top) return true;
      }
    }
  }
  return false;
}

// Whether a clip about the drawing holds it close (within a few sizes of
// its text): moved, it would be cut away, and the file drew it for that
// place alone (a panel's colour in a hole cut for one line).
bool ClippedClose(const XQVisual* v, const XQRect& box, float size) {
  int depth = 0;
  for (const XQVisual* g = v->group; g && depth < kMaxDepth; g = g->group, ++depth) {
    if (!xqGroupIsClip(g)) continue;
    const XQVisual* clip = xqGroupFirstChild(const_cast<XQVisual*>(g));
    if (!clip || clip == v || !xqVisIsClipPath(clip)) continue;
    const XQRect c = xqRectNormalised(clip->bbox);
    const float room = 3 * size;
    if (c.left > box.left - room || c.right < box.right + room || c.bottom > box.bottom - room || c.top < box.top + room) {
      return true;
    }
  }
  return false;
}

// Whether the fill stands as a table's cell: a rule along one of its
// sides, or another fill of its height beside it end to end. A page of
// very many drawings is not read for it: its fills are taken for cells.
bool CellLike(const Scan& scan, const XQVisual* v, const XQRect& b, const Frame& f) {
  constexpr size_t kMaxRead = 2000;
  constexpr float kTouch = 1.5f;
  if (scan.lines.size() > kMaxRead) return true;
  const float w = b.right - b.left, h = b.top - b.bottom;
  for (const Line& line : scan.lines) {
    if (line.visual == v || !line.boxed) continue;
    const XQRect o = FramedBox(f, line.box);
    const float ow = o.right - o.left, oh = o.top - o.bottom;
    const bool beside_x = std::fabs(o.left - b.right) <= kTouch || std::fabs(o.right - b.left) <= kTouch;
    if (ow <= 2 && oh >= 0.5f * h && o.bottom < b.top && o.top > b.bottom &&
        (std::fabs(o.left - b.left) <= kTouch || std::fabs(o.right - b.right) <= kTouch || beside_x)) {
      return true;  // an upright rule at its side
    }
    if (oh <= 2 && ow >= 0.9f * w && (std::fabs(o.top - b.top) <= kTouch || std::fabs(o.bottom - b.bottom) <= kTouch)) {
      return true;  // a level rule along its top or foot
    }
    if (std::fabs(o.top - b.top) <= 1 && std::fabs(o.bottom - b.bottom) <= 1 && beside_x) return true;
  }
  return false;
}

// Notes the drawings that mark words of the level line `l` of box `g`.
void NoteLevelMarks(XQPage* page, XQGalley* g, XQTextLine* l, Scan& scan) {
  if (!g || g->id <= 0 || l->count <= 0 || scan.byBottom.empty()) return;
  // The frame of the line's words: one for all of them.
  Frame f;
  {
    int lead = 0;
    while (lead < l->count && !PlainChar(l->chars[lead])) ++lead;
    if (lead == l->count || !FrameOf(l->chars[lead], &f)) return;
  }
  // Level text on a turned page is not read for them.
  if (f.level && xqPageGetQuadrant(page) != 0) return;
  // Most lines have no drawing at their foot: asked first by the largest
  // size a glyph of the line has, which bounds the size the marks are
  // measured by, before each character is read.
  {
    int lead = 0;
    while (lead < l->count && !PlainChar(l->chars[lead])) ++lead;
    if (lead == l->count) return;
    float most = 0;
    for (int i = 0; i < l->count; ++i) most = std::max(most, ShownSizeOf(l->chars[i]));
    if (f.level && std::isfinite(most)) {
      const float y = xqTLCharStart(l->chars[lead]).y;
      const auto near = std::lower_bound(scan.byBottom.begin(), scan.byBottom.end(),
                                         std::make_pair(y - 0.7f * most, uint32_t(0)));
      if (near == scan.byBottom.end() || near->first > y + 0.1f * most) return;
    }
  }
  int first = -1, last = -1;
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!PlainChar(c)) continue;
    Frame own;
    if (!FrameOf(c, &own) || !own.Same(f)) return;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return;
  const float s = AverageSize(l, first, last + 1);
  if (!(s > 0) || !std::isfinite(s)) return;
  const float y0 = f.To(xqTLCharStart(l->chars[first])).y;
  const float line_left = f.To(xqTLCharStart(l->chars[first])).x, line_right = f.To(xqTLCharEnd(l->chars[last])).x;
  const XQVisual* form = xqGroupEnclosingForm(&l->chars[first]->header);
  // The drawings whose foot lies about the words' baseline: a turned line's
  // are read turned, one by one.
  std::vector<uint32_t>& near = scan.picked;
  near.clear();
  if (f.level) {
    auto it = std::lower_bound(scan.byBottom.begin(), scan.byBottom.end(), std::make_pair(y0 - 0.7f * s, uint32_t(0)));
    for (; it != scan.byBottom.end() && it->first <= y0 + 0.1f * s; ++it) near.push_back(it->second);
  } else {
    for (uint32_t i = 0; i < scan.lines.size(); ++i) {
      if (!scan.lines[i].boxed) continue;
      const float foot = FramedBox(f, scan.lines[i].box).bottom;
      if (foot >= y0 - 0.7f * s && foot <= y0 + 0.1f * s) near.push_back(i);
    }
  }
  for (const uint32_t index : near) {
    Line& line = scan.lines[index];
    if (line.taken || !line.boxed || line.visual->hidden) continue;
    const XQRect b = FramedBox(f, line.box);
    if (b.right < line_left - 2 * s || b.left > line_right + 2 * s) continue;
    if (line.shaped < 0) line.shaped = Shaped(line.visual) ? 1 : 0;
    if (!line.shaped || xqGroupEnclosingForm(line.visual) != form) continue;
    auto* p = reinterpret_cast<XQPathVisual*>(line.visual);
    const int op = Op(p);
    const float height = b.top - b.bottom;
    LevelKind kind;
    if ((op == 5 || op == 6) && xqPathIsRectangle(line.visual) && height >= 0.6f * s && height <= 2 * s &&
        b.top >= y0 + 0.5f * s && b.top <= y0 + 1.5f * s) {
      // Behind the words' height: a band when it reaches past the line's
      // ends, else a highlight hugging the words it lies behind.
      kind = b.left <= line_left + 1 && b.right >= line_right - 1 && b.right - b.left > line_right - line_left + s
                 ? LevelKind::kBand
                 : LevelKind::kFill;
      if (kind == LevelKind::kBand && CellLike(scan, line.visual, b, f)) continue;
    } else if (height <= 0.25f * s && (b.top + b.bottom) / 2 <= y0 && (b.top + b.bottom) / 2 >= y0 - 0.5f * s) {
      kind = LevelKind::kStroke;
    } else {
      continue;
    }
    // The words it lies behind or under: those whose middle it reaches.
    int a = -1, z = -1;
    for (int i = first; i <= last; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!PlainChar(c)) continue;
      const float mid = (f.To(xqTLCharStart(c)).x + f.To(xqTLCharEnd(c)).x) / 2;
      if (mid < b.left || mid > b.right) continue;
      if (a < 0) a = i;
      z = i;
    }
    if (a < 0) continue;
    const float x0 = f.To(xqTLCharStart(l->chars[a])).x, x1 = f.To(xqTLCharEnd(l->chars[z])).x;
    if (kind == LevelKind::kBand) {
      if (a != first || z != last) continue;
    } else {
      // A highlight or a stroke runs from its first word's start to its
      // last one's end; a stroke of a double underline lies under words
      // underlined already.
      if (std::fabs(b.left - x0) > 0.5f * s || std::fabs(b.right - x1) > 0.5f * s) continue;
      if (kind == LevelKind::kStroke) {
        bool underlined = true;
        for (int i = a; i <= z && underlined; ++i) {
          underlined = !PlainChar(l->chars[i]) || xqTLCharDecorationOn(l->chars[i], 0);
        }
        if (!underlined) continue;
      }
    }
    if (xqVisComputeOpacity(line.visual) == 0) continue;
    if (ClippedClose(line.visual, line.box, s)) continue;
    if (kind != LevelKind::kStroke) {
      // A white fill behind a line is its ground on the white page (a
      // word processor's line background), not a mark of its words: what
      // it covers as the words move is the line's own affair.
      const XQColour& fill = p->fillColour;
      float rgb[3] = {0, 0, 0};
      if (fill.type == kXQColourNone || fill.type >= kXQColourPattern || xqColourToRGBFloats(page, rgb, &fill) != 0) {
        yzvErrorClear();
        continue;
      }
      if (rgb[0] >= 0.97f && rgb[1] >= 0.97f && rgb[2] >= 0.97f) continue;
      if (OtherLineWithin(page, l, line.box)) continue;
    }
    auto* held = xqPageColumnMarks(page);
    if (!held) return;
    if (!*held) *held = std::make_shared<ColumnMarks>();
    auto* marks = static_cast<ColumnMarks*>(held->get());
    if (marks->level.size() >= 256) return;  // each is looked at after every command
    bool known = false;
    for (const LevelMark& other : marks->level) known = known || other.drawing == line.visual;
    if (known) continue;
    LevelMark m;
    m.box = g->id;
    m.drawing = line.visual;
    m.kind = kind;
    m.mark = b;
    for (int i = a; i <= z; ++i) m.glyphs.push_back(l->chars[i]);
    m.before = a > 0 ? l->chars[a - 1] : (l->prev && l->prev->count > 0 ? l->prev->chars[l->prev->count - 1] : nullptr);
    m.after = z + 1 < l->count ? l->chars[z + 1] : (l->next && l->next->count > 0 ? l->next->chars[0] : nullptr);
    m.f = f;
    m.baseline = f.To(xqTLCharStart(l->chars[a])).y;
    m.size = ShownSizeOf(l->chars[a]);
    m.left = x0;
    m.right = x1;
    m.top = b.top - m.baseline;
    m.bottom = (kind == LevelKind::kStroke ? (b.top + b.bottom) / 2 : b.bottom) - m.baseline;
    m.before_x = x0 - b.left;
    m.after_x = b.right - x1;
    m.half = (b.top - b.bottom) / 2;
    for (int i = a; i <= z; ++i) {
      if (!tlchar::IsControl(l->chars[i])) m.text.push_back(tlchar::CharCode(l->chars[i]));
    }
    {
      int walked = 0;
      for (XQTextLine* k = xqTLFirstOfChain(l); k && k != l && walked < kMaxLines; k = k->next, ++walked) {
        m.offset += k->count;
      }
      m.offset += a;
    }
    m.line = kind == LevelKind::kStroke && !xqPathIsRectangle(line.visual);
    marks->level.push_back(std::move(m));
  }
}

// A chain's characters in reading order, each with its line.
struct ChainText {
  std::vector<std::pair<XQTextLine*, int>> at;
  std::unordered_map<const XQTextVisual*, int> index;
  // The codes of its characters but the control ones, with where each
  // stands in `at`: made when words are first looked for by what they read.
  std::vector<uint32_t> codes;
  std::vector<int> placed;
  bool read = false;
};

const ChainText* ChainOf(std::unordered_map<const XQTextLine*, ChainText>& chains, XQGalley* g) {
  XQTextLine* head = xqTLFirstOfChain(g->firstLine);
  if (!head) return nullptr;
  auto found = chains.find(head);
  if (found != chains.end()) return &found->second;
  ChainText& t = chains[head];
  int walked = 0;
  for (XQTextLine* l = head; l && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      t.index.emplace(l->chars[i], int(t.at.size()));
      t.at.emplace_back(l, i);
    }
  }
  return &t;
}

// Where the marked words now stand: a rectangle a line they are on.
struct Piece {
  float baseline, size, left, right;
  XQTextLine* line;
};

XQRect PieceRect(const LevelMark& m, const Piece& p, float first_baseline, float first_size) {
  const float ratio = m.size > 0 && p.size > 0 ? p.size / m.size : 1;
  const float first_ratio = m.size > 0 && first_size > 0 ? first_size / m.size : 1;
  XQRect r = m.mark;
  if (m.kind != LevelKind::kBand) {
    r.left = p.left - m.before_x;
    r.right = p.right + m.after_x;
  }
  if (m.kind == LevelKind::kStroke) {
    const float now = p.baseline + m.bottom * ratio;
    r.top = now + m.half;
    r.bottom = now - m.half;
  } else {
    r.top = first_baseline + m.top * first_ratio;
    r.bottom = p.baseline + m.bottom * ratio;
  }
  return r;
}

// The matrix that takes rectangle a onto rectangle b (a's height kept for
// a line, whose points share one y).
XQMatrix RectOnto(const XQRect& a, const XQRect& b, bool level_line) {
  XQMatrix m;
  const float w = a.right - a.left, h = a.top - a.bottom;
  m.a = w > 0.001f ? (b.right - b.left) / w : 1;
  m.d = !level_line && h > 0.001f ? (b.top - b.bottom) / h : 1;
  m.e = b.left - m.a * a.left;
  m.f = level_line ? (b.top + b.bottom) / 2 - (a.top + a.bottom) / 2 : b.bottom - m.d * a.bottom;
  return m;
}

// The page's matrix of a matrix of the frame: into the frame, through it,
// and back.
XQMatrix OnPage(const Frame& f, const XQMatrix& m) {
  if (f.level) return m;
  const auto through = [&](float x, float y) {
    const XQPoint q = f.To(XQPoint{x, y});
    const XQPoint r = xqMatrixApply(m, q.x, q.y);
    return f.Back(r.x, r.y);
  };
  const XQPoint o = through(0, 0), i = through(1, 0), j = through(0, 1);
  XQMatrix out = m;
  out.a = i.x - o.x, out.b = i.y - o.y, out.c = j.x - o.x, out.d = j.y - o.y, out.e = o.x, out.f = o.y;
  return out;
}

bool SameRect(const XQRect& a, const XQRect& b) {
  return std::fabs(a.top - b.top) <= 0.01f && std::fabs(a.left - b.left) <= 0.01f &&
         std::fabs(a.bottom - b.bottom) <= 0.01f && std::fabs(a.right - b.right) <= 0.01f;
}

// The drawing's points become one piece a rectangle: a fill's rectangle,
// a stroke's level line along its middle. Drawn where the drawing is, with
// its paint, the pieces stay behind the words as it did.
bool Redraw(XQPage* page, XQVisual* drawing, const std::vector<XQRect>& rects, bool line, const Frame& f) {
  auto* p = reinterpret_cast<XQPathVisual*>(drawing);
  yzvChain* pool = xqPageGetObjectChain(page);
  const size_t per = line ? 2 : 5;
  const size_t n = per * rects.size();
  if (!pool || rects.empty() || n > 100000) return false;
  auto* ops = static_cast<uint8_t*>(xqChainAlloc(pool, n, __FILE__, __LINE__));
  auto* points = static_cast<XQPoint*>(xqChainAlloc(pool, sizeof(XQPoint) * n, __FILE__, __LINE__));
  if (!ops || !points) return false;
  size_t k = 0;
  for (const XQRect& r : rects) {
    if (line) {
      const float y = (r.top + r.bottom) / 2;
      ops[k] = kXQPathMove, points[k++] = f.Back(r.left, y);
      ops[k] = kXQPathLine, points[k++] = f.Back(r.right, y);
    } else {
      ops[k] = kXQPathMove, points[k++] = f.Back(r.left, r.bottom);
      ops[k] = kXQPathLine, points[k++] = f.Back(r.right, r.bottom);
      ops[k] = kXQPathLine, points[k++] = f.Back(r.right, r.top);
      ops[k] = kXQPathLine, points[k++] = f.Back(r.left, r.top);
      ops[k] = kXQPathClose, points[k++] = f.Back(r.left, r.bottom);
    }
  }
  p->ops = ops;
  p->points = points;
  p->opCount = p->pointCount = int32_t(n);
  ++p->changeCount;
  xqPathComputeBounds(nullptr, drawing);
  xqPageMarkModified(page, drawing);
  return true;
}

const char* KindName(LevelKind k) {
  switch (k) {
    case LevelKind::kFill: return "a highlight drawn behind words";
    case LevelKind::kStroke: return "a second underline drawn under words";
    case LevelKind::kBand: return "a band drawn behind the heading line";
  }
  return "a mark";
}

void NoteLevelLeft(XQPage* page, XQGalley* g, const LevelMark& m, const char* why) {
  char name[32] = {};
  if (g) {
    xqVisGetOID(page, &g->group.header);
    xqVisOIDString(name, page, &g->group.header);
  }
  const XQRect shown = PageBox(m.f, m.mark);
  char text[400];
  std::snprintf(text, sizeof text,
                "Page %d: %s of the text box %s (%.0f, %.0f to %.0f, %.0f) stays where it was while its words "
                "moved (%s): it may no longer mark them, and may mark what now lies there",
                xqPageGetIndex(page) + 1, KindName(m.kind), g ? name : "?", double(shown.left),
                double(shown.bottom), double(shown.right), double(shown.top), why);
  xqDocNoteLeftBehind(xqPageGetDoc(page), text);
}

// Takes each drawing after the words it marks; false when the mark is no
// longer followed.
bool FollowLevelMark(XQPage* page, LevelMark& m, std::unordered_map<const XQTextLine*, ChainText>& chains,
                     const std::unordered_set<const XQVisual*>& paths) {
  XQGalley* g = BoxOfId(page, m.box);
  XQVisual* drawing = paths.count(m.drawing) ? const_cast<XQVisual*>(m.drawing) : nullptr;
  if (!g || !drawing || drawing->type != XQ_VIS_PATH || drawing->hidden || drawing->locked) return false;
  // Moved by another hand (a box pushed with its drawings), it is theirs.
  if (!SameRect(Bounds(reinterpret_cast<const XQPathVisual*>(drawing), m.f), m.mark)) return false;
  const ChainText* chain = ChainOf(chains, g);
  if (!chain) return false;
  auto find = [&](const XQTextVisual* c) {
    auto f = c ? chain->index.find(c) : chain->index.end();
    return f == chain->index.end() ? -1 : f->second;
  };
  // The words now: from the first marked one (or past the character
  // before it, when the first went, as a replacement takes it) to the
  // last (or up to the one after).
  int lo = find(m.glyphs.front()), hi = find(m.glyphs.back());
  if (lo < 0) {
    const int b = find(m.before);
    if (b >= 0) lo = b + 1;
  }
  if (hi < 0) {
    const int a = find(m.after);
    if (a >= 0) hi = a - 1;
  }
  if (lo < 0 || hi < 0) {
    for (const XQTextVisual* c : m.glyphs) {
      const int k = find(c);
      if (k < 0) continue;
      if (lo < 0 || k < lo) lo = lo < 0 ? k : lo;
      hi = std::max(hi, k);
    }
  }
  if ((lo < 0 || hi < 0) && !m.text.empty()) {
    // The words read again where they stand nearest their old place, looked
    // for no further off than a few pages of text.
    constexpr int kReach = 20000;
    ChainText& text = const_cast<ChainText&>(*chain);
    if (!text.read) {
      text.read = true;
      for (int k = 0; k < int(text.at.size()); ++k) {
        const XQTextVisual* c = text.at[size_t(k)].first->chars[text.at[size_t(k)].second];
        if (xqTLIsControlChar(c)) continue;
        text.placed.push_back(k);
        text.codes.push_back(xqTLCharCode(c));
      }
    }
    const std::vector<int>& at = text.placed;
    const std::vector<uint32_t>& codes = text.codes;
    int best = -1;
    auto from = std::lower_bound(at.begin(), at.end(), m.offset - kReach);
    for (size_t k = size_t(from - at.begin()); k + m.text.size() <= codes.size() && at[k] <= m.offset + kReach; ++k) {
      if (!std::equal(m.text.begin(), m.text.end(), codes.begin() + std::ptrdiff_t(k))) continue;
      if (best < 0 || std::abs(at[k] - m.offset) < std::abs(at[size_t(best)] - m.offset)) best = int(k);
    }
    if (best >= 0) {
      lo = at[size_t(best)];
      hi = at[size_t(best) + m.text.size() - 1];
    }
  }
  if (lo < 0 || hi < 0) {
    NoteLevelLeft(page, g, m, "its words went");
    return false;
  }
  std::vector<Piece> pieces;
  std::vector<const XQTextVisual*> glyphs;
  for (int k = lo; k <= hi && k < int(chain->at.size()); ++k) {
    XQTextLine* l = chain->at[size_t(k)].first;
    const XQTextVisual* c = l->chars[chain->at[size_t(k)].second];
    glyphs.push_back(c);
    if (!PlainChar(c)) continue;
    Frame own;
    if (!FrameOf(c, &own) || !own.Same(m.f)) {
      NoteLevelLeft(page, g, m, m.f.level ? "they are no longer set level" : "they are no longer set as they were");
      return false;
    }
    const float x0 = m.f.To(xqTLCharStart(c)).x, x1 = m.f.To(xqTLCharEnd(c)).x;
    if (pieces.empty() || pieces.back().line != l) {
      pieces.push_back(Piece{m.f.To(xqTLCharStart(c)).y, ShownSizeOf(c), x0, x1, l});
    } else {
      pieces.back().left = std::min(pieces.back().left, x0);
      pieces.back().right = std::max(pieces.back().right, x1);
    }
  }
  // Deleted words take their mark with them.
  if (pieces.empty()) {
    xqPageDeleteObject(page, drawing);
    yzvErrorClear();
    return false;
  }
  // A band follows its heading down one box.
  for (size_t k = 1; k < pieces.size(); ++k) {
    if (m.kind == LevelKind::kBand && pieces[k].line->galley != pieces[0].line->galley) {
      NoteLevelLeft(page, g, m, "the heading went on into another box");
      return false;
    }
  }
  std::vector<XQRect> rects;
  if (m.kind == LevelKind::kBand) {
    XQRect r = PieceRect(m, pieces[0], pieces[0].baseline, pieces[0].size);
    r.bottom = PieceRect(m, pieces.back(), pieces[0].baseline, pieces[0].size).bottom;
    rects.push_back(r);
  } else {
    for (const Piece& piece : pieces) rects.push_back(PieceRect(m, piece, piece.baseline, piece.size));
  }
  const bool split = rects.size() > 1 || m.redrawn;
  if (split) {
    // The drawing itself takes the pieces: its paint, opacity and place
    // among the page's drawings stay its own.
    if (!Redraw(page, drawing, rects, m.line, m.f)) {
      yzvErrorClear();
      NoteLevelLeft(page, g, m, "it could not be drawn again");
      return false;
    }
    m.redrawn = true;
  } else if (!SameRect(rects[0], m.mark)) {
    if (xqVisTransform(page, drawing, OnPage(m.f, RectOnto(m.mark, rects[0], m.line)), 1) != 0) {
      yzvErrorClear();
      NoteLevelLeft(page, g, m, "it could not be moved");
      return false;
    }
    xqPageMarkModified(page, drawing);
  }
  m.mark = Bounds(reinterpret_cast<const XQPathVisual*>(drawing), m.f);
  // Watched on with the words it now marks, as they now stand.
  m.glyphs = std::move(glyphs);
  m.before = lo > 0 ? chain->at[size_t(lo - 1)].first->chars[chain->at[size_t(lo - 1)].second] : nullptr;
  m.after = hi + 1 < int(chain->at.size()) ? chain->at[size_t(hi + 1)].first->chars[chain->at[size_t(hi + 1)].second]
                                           : nullptr;
  // Its reach past them now read against the words' first line, at the
  // size they now have.
  const float ratio = m.size > 0 && pieces[0].size > 0 ? pieces[0].size / m.size : 1;
  m.top *= ratio;
  m.bottom *= (m.size > 0 && pieces.back().size > 0 ? pieces.back().size / m.size : 1);
  m.text.clear();
  for (const XQTextVisual* c : m.glyphs) {
    if (!xqTLIsControlChar(c)) m.text.push_back(xqTLCharCode(c));
  }
  m.offset = lo;
  m.baseline = pieces[0].baseline;
  m.size = pieces[0].size;
  m.left = pieces[0].left;
  m.right = pieces[0].right;
  return true;
}

void FollowLevelMarks(XQPage* page, ColumnMarks& marks) {
  std::vector<LevelMark>& list = marks.level;
  if (list.empty() || xqPageChangeSerial(page) == marks.followed) return;
  std::unordered_map<const XQTextLine*, ChainText> chains;
  // The page's paths now: a drawing taken off the page is not among them.
  std::unordered_set<const XQVisual*> paths;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) paths.insert(v);
  }
  std::vector<LevelMark> kept;
  for (LevelMark& m : list) {
    if (m.glyphs.empty()) continue;
    if (FollowLevelMark(page, m, chains, paths)) kept.push_back(std::move(m));
  }
  list = std::move(kept);
  marks.followed = xqPageChangeSerial(page);
}

thread_local int64_t g_visuals_counted = 0;

}  // namespace

int64_t xqTLDecorationVisualsCounted() { return g_visuals_counted; }

int xqTLComputeDecorations(XQTextLine* line, int* taken, XQDecorationScan* shared) {
  if (taken) *taken = 0;
  if (!line || !line->page || !xqGetComputeDecoration()) return 0;
  XQPage* page = line->page;
  Scan local;
  if (shared && !shared->state) shared->state = std::make_shared<Scan>();
  Scan* scan = shared ? static_cast<Scan*>(shared->state.get()) : &local;
  if (scan->over) return 0;
  if (scan->gathered) {
    int lines = 0;
    for (XQTextLine* l = xqTLFirstOfChain(line); l && lines <= kMaxPainted; l = l->next) ++lines;
    scan->visuals += 1 + 3 * lines;
  }
  if (!scan->gathered || scan->visuals > kMaxPainted) {
    // Only a page of more visuals than the limit can paint more than it:
    // the costlier count of those that paint is made only then.
    int visuals = 0;
    for (XQVisual* v = xqPageFirstVisual(page); v && visuals <= kMaxPainted; v = xqVisNextInOrder(v)) ++visuals;
    scan->visuals = visuals;
    g_visuals_counted += visuals;
    int painted = 0;
    for (XQVisual* v = visuals > kMaxPainted ? xqPageFirstVisual(page) : nullptr; v; v = xqVisNextInOrder(v)) {
      ++g_visuals_counted;
      if ((xqVisHasFill(v) || xqVisHasStroke(v)) && ++painted > kMaxPainted) {
        yzvTrace(__FILE__, __LINE__, __func__, "Aborting %s due to page complexity\n", "computeDecoration");
        scan->over = true;
        return 0;
      }
    }
  }
  if (!scan->gathered) {
    Gather(xqPageFirstVisual(page), 0, &scan->lines);
    scan->Index();
    scan->gathered = true;
  }
  // A page without a drawn line has none to attach.
  if (scan->lines.empty()) return 0;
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
  const XQVisual* asked = nullptr;  // the last box asked whether its rules are drawn
  bool drawn = true;
  float box_foot = -INFINITY;  // the display foot of the box asked
  XQVisual* noted = nullptr;  // the last box of columns whose drawings were noted
  for (XQTextLine* l = xqTLFirstOfChain(line); l && walked < kMaxLines; l = l->next, ++walked) {
    // Only a galley's lines are written with their decorations: a line
    // taken for the decoration of text whose rules a save does not draw (a
    // box holding a column that is not one of columns) was lost from the
    // page. A column's own rules are written with their markers, and any
    // other line drawn along a column is the page's (a rule across its
    // head), left as it stands.
    if (!l->galley) continue;
    if (xqTLLineIsVertical(l)) {
      if (l->galley != noted) {
        // The box's drawings are noted anew from its first column.
        noted = l->galley;
        if (auto* held = xqPageColumnMarks(page); held && *held) {
          auto& list = static_cast<ColumnMarks*>(held->get())->list;
          const int32_t id = xqTLGalleyOf(l->galley) ? xqTLGalleyOf(l->galley)->id : 0;
          list.erase(std::remove_if(list.begin(), list.end(), [id](const ColumnMark& m) { return m.box == id; }),
                     list.end());
        }
      }
      NoteColumnMarks(page, xqTLGalleyOf(l->galley), l, *scan);
      continue;
    }
    if (l->galley != asked) {
      asked = l->galley;
      drawn = xqTLDecorationsDrawn(l);
      const XQGalley* g = xqTLGalleyOfLine(l);
      box_foot = g ? xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox)).bottom : -INFINITY;
    }
    if (!drawn) continue;
    // A line held past its box's foot is not shown: what lies under it (a
    // rule at the page's foot) is the page's.
    if (std::isfinite(box_foot) && xqTBLineOverset(l, box_foot)) continue;
    int a = 0;
    while (a < l->count) {
      if (EndsLine(l->chars[a])) break;
      // A run of upright characters up to the line's end: decorations are
      // drawn level with their text.
      // A run of characters set in one frame: level, or turned or mirrored
      // alike (its decorations are drawn in that frame).
      Frame f;
      int b = a;
      if (FrameOf(l->chars[a], &f)) {
        Frame g;
        while (b < l->count && !EndsLine(l->chars[b]) && FrameOf(l->chars[b], &g) && g.Same(f)) ++b;
      }
      if (b > a && !AnySeen(l, a, b)) {
        // A line drawn under a scan's invisible text is the page's: the
        // text's decorations are not drawn, and the line would be lost.
        a = b;
      } else if (b > a) {
        Run r{page, l, a, b, &edit, scan, f};
        Analyse(r);
        if (r.status) {
          // The edit puts back what it took: the page is gathered anew.
          if (shared) shared->state.reset();
          return r.status;
        }
        attached += r.attached;
        a = b;
      } else {
        ++a;
      }
    }
    NoteLevelMarks(page, xqTLGalleyOfLine(l), l, *scan);
  }
  edit.Commit();
  if (taken) *taken = attached;
  return 0;
}

void xqPageFollowColumnMarks(XQPage* page) {
  auto* held = page ? xqPageColumnMarks(page) : nullptr;
  if (!held || !*held) return;
  FollowLevelMarks(page, *static_cast<ColumnMarks*>(held->get()));
  auto& list = static_cast<ColumnMarks*>(held->get())->list;
  std::vector<ColumnMark> kept;
  for (ColumnMark& m : list) {
    XQGalley* g = BoxOfId(page, m.box);
    XQVisual* drawing = m.oid ? xqPageFindVisualByOID(page, m.oid) : nullptr;
    // A box or drawing gone, or a drawing moved, is no longer watched.
    if (!g || !drawing || drawing->type != XQ_VIS_PATH || drawing->hidden || drawing->locked) continue;
    const XQRect now = Bounds(reinterpret_cast<const XQPathVisual*>(drawing));
    if (std::fabs(now.top - m.mark.top) > 0.01f || std::fabs(now.left - m.mark.left) > 0.01f ||
        std::fabs(now.bottom - m.mark.bottom) > 0.01f || std::fabs(now.right - m.mark.right) > 0.01f) {
      continue;
    }
    // Where the glyphs about it stand now: each found among the box's own.
    std::vector<XQPoint> at(m.glyphs.size());
    std::vector<bool> found(m.glyphs.size(), false);
    size_t missing = m.glyphs.size();
    int walked = 0;
    for (XQTextLine* l = g->firstLine; missing && l && l->galley == &g->group.header && walked < kXQMaxGalleyLines;
         l = l->next, ++walked) {
      for (int i = 0; missing && i < l->count; ++i) {
        for (size_t k = 0; k < m.glyphs.size(); ++k) {
          if (found[k] || m.glyphs[k].first != l->chars[i]) continue;
          found[k] = true;
          at[k] = xqTLCharStart(l->chars[i]);
          --missing;
          break;
        }
      }
    }
    // Those left moved all alike (one the edit took out, as a replacement
    // does, is passed), and no other glyph come about it: the drawing goes
    // with them, when they hold it (one lies under it, or one lies either
    // side of it down the column). Glyphs on one side only (a rule past a
    // column's head) may have moved away from it or toward it: said.
    bool alike = missing < m.glyphs.size();
    bool before = false, after = false, over = false;
    for (size_t k = 0; k < m.glyphs.size(); ++k) {
      if (!found[k]) continue;
      before = before || m.sides[k] < 0;
      after = after || m.sides[k] > 0;
      over = over || m.sides[k] == 0;
    }
    const bool held_by_glyphs = over || (before && after);
    bool first = true;
    XQPoint d{0, 0};
    std::vector<const XQTextVisual*> left;
    for (size_t k = 0; alike && k < m.glyphs.size(); ++k) {
      if (!found[k]) continue;
      const XQPoint step{at[k].x - m.glyphs[k].second.x, at[k].y - m.glyphs[k].second.y};
      if (first) d = step;
      first = false;
      alike = std::isfinite(step.x) && std::isfinite(step.y) && std::fabs(step.x - d.x) <= 0.25f &&
              std::fabs(step.y - d.y) <= 0.25f;
      left.push_back(m.glyphs[k].first);
    }
    const XQRect about{m.about.top + d.y, m.about.left + d.x, m.about.bottom + d.y, m.about.right + d.x};
    if (alike) {
      const auto glyphs = GlyphsAbout(g, about);
      alike = glyphs.size() == left.size();
      for (size_t k = 0; alike && k < glyphs.size(); ++k) alike = glyphs[k].first == left[k];
    }
    const bool moved = std::fabs(d.x) > 0.01f || std::fabs(d.y) > 0.01f;
    if (alike && moved && !held_by_glyphs) alike = false;
    if (alike) {
      if (moved) {
        XQMatrix shift;
        shift.e = d.x;
        shift.f = d.y;
        if (xqVisTransform(page, drawing, shift, 1) != 0) {
          yzvErrorClear();
          alike = false;
        } else {
          xqPageMarkModified(page, drawing);
          m.mark = Bounds(reinterpret_cast<const XQPathVisual*>(drawing));
          m.about = about;
        }
      }
      if (alike) {
        // Watched on with the glyphs that are left, where they now stand.
        std::vector<std::pair<const XQTextVisual*, XQPoint>> kept_glyphs;
        std::vector<int8_t> kept_sides;
        for (size_t k = 0; k < m.glyphs.size(); ++k) {
          if (!found[k]) continue;
          kept_glyphs.emplace_back(m.glyphs[k].first, at[k]);
          kept_sides.push_back(m.sides[k]);
        }
        m.glyphs = std::move(kept_glyphs);
        m.sides = std::move(kept_sides);
        kept.push_back(std::move(m));
        continue;
      }
    }
    char name[32] = {};
    xqVisGetOID(page, &g->group.header);
    xqVisOIDString(name, page, &g->group.header);
    char text[320];
    std::snprintf(text, sizeof text,
                  "Page %d: a mark drawn over a column of the text box %s (%.0f, %.0f to %.0f, %.0f) stays where it "
                  "was while the column's text moved: it may no longer cover what it covered, and may hide what "
                  "now lies under it",
                  xqPageGetIndex(page) + 1, name, double(m.mark.left), double(m.mark.bottom), double(m.mark.right),
                  double(m.mark.top));
    xqDocNoteLeftBehind(xqPageGetDoc(page), text);
  }
  list = std::move(kept);
}

void xqDocFollowColumnMarks(XQDoc* doc) {
  const int count = doc ? xqDocGetPageCount(doc) : 0;
  for (int i = 0; i < count; ++i) xqPageFollowColumnMarks(xqDocPageSlot(doc, i));
}

}  // namespace kyv::Qestra
