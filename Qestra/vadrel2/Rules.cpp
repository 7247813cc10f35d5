#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "Qestra/global/Progress.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageRender.h"
#include "Qestra/xqd/xqpathstats.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqpathrule.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlwidgets.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

void addRule(YZVPage* page, YzvRect r, bool vertical, int32_t painted) {
  if (!(page->doc->graphicsOptions & (vertical ? 0x2 : 0x4))) return;
  for (Rule& x : page->rules) {
    if (x.vertical == vertical && std::fabs(x.rect.top - r.top) < 2 && std::fabs(x.rect.left - r.left) < 2 &&
        std::fabs(x.rect.bottom - r.bottom) < 2 && std::fabs(x.rect.right - r.right) < 2) {
      // Drawn again: it shows from its last painting on.
      x.painted = std::max(x.painted, painted);
      return;
    }
  }
  Rule rule;
  rule.rect = r;
  rule.vertical = vertical ? 1 : 0;
  rule.painted = painted;
  page->rules.push_back(rule);
}

// A rule is told by how it stands to the page's text: one upright from a
// quarter of the length a level one needs. On a page its /Rotate turns a
// quarter, whose text reads upright as shown (drawn turned on the page's
// own space), the page's own level lines stand upright beside the text:
// told by the length of a level one, a frame's side was no rule, and text
// grown beside it was set on over it. (Text upright on the page's own
// space is read as on the page unturned, its rules with it.) Told by most
// of the page's text objects: one slanted stamp or sideways label does not
// make a page of level text read as shown, whose cells' rules would then
// be taken the wrong way and their text set on across them. `quarter`:
// the rules are told so.
bool RulesAsShownTurned(YZVPage* page) {
  if (!page->engine || xqPageGetQuadrant(page->engine) % 2 == 0) return false;
  size_t turned = 0, level = 0, walked = 0;
  constexpr size_t kWalkCap = 2000000;
  for (XQVisual* v = xqPageFirstVisual(page->engine); v && ++walked <= kWalkCap; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT || v->hidden) continue;
    const auto* t = reinterpret_cast<const XQTextVisual*>(v);
    if (!t->string || t->string->length <= 0) continue;
    const float* m = t->matrix;
    if (std::fabs(m[0]) < 1e-3f * std::fabs(m[1]) && std::fabs(m[3]) < 1e-3f * std::fabs(m[2])) {
      ++turned;
    } else if (std::fabs(m[1]) < 1e-3f * std::fabs(m[0]) && std::fabs(m[2]) < 1e-3f * std::fabs(m[3])) {
      ++level;
    }
  }
  return turned > level;
}

void AddSegment(YZVPage* page, const XQPoint& a, const XQPoint& b, int32_t painted, bool quarter) {
  const float dx = std::fabs(a.x - b.x), dy = std::fabs(a.y - b.y);
  const YzvRect r{std::max(a.y, b.y), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x)};
  const float across = quarter ? dy : dx, up = quarter ? dx : dy;  // as shown
  if (across < 10 && up > 25) addRule(page, r, !quarter, painted);
  else if (up < 10 && across > 100) addRule(page, r, quarter, painted);
}

void addBox(YZVPage* page, const YzvRect& r, int32_t painted, bool quarter) {
  const float w = quarter ? rectHeight(r) : rectWidth(r), h = quarter ? rectWidth(r) : rectHeight(r);  // as shown
  // The page's own vertical rule along the box's left, or level one along its top.
  const auto add = [&](bool vertical) {
    addRule(page, vertical ? YzvRect{r.top, r.left, r.bottom, r.left} : YzvRect{r.top, r.left, r.top, r.right},
            vertical, painted);
  };
  if (w < 3.5f && h > 25) add(!quarter);
  else if (h < 3.5f && w > 100) add(quarter);
  if ((page->doc->graphicsOptions & 0x1) && rectsOverlapStrict(r, page->box)) pageAddSyntheticZone(page, r, 1);
}

// A page's field frames are bounded like its other lists: past the bound
// no more are kept, and text is parted by those kept.
constexpr size_t kMaxFieldFrames = 4000;

// Whether the subpath's points are the corners of an upright rectangle.
bool UprightRectangle(const std::vector<XQPoint>& pts, const YzvRect& r) {
  constexpr float kSlack = 0.01f;
  for (const XQPoint& p : pts) {
    const bool x_edge = std::fabs(p.x - r.left) < kSlack || std::fabs(p.x - r.right) < kSlack;
    const bool y_edge = std::fabs(p.y - r.bottom) < kSlack || std::fabs(p.y - r.top) < kSlack;
    if (!x_edge || !y_edge) return false;
  }
  return true;
}

// A stroked rectangle big enough to hold a line of text: a button or a
// cell drawn as a box of its own. A thin one is a rule's.
void AddDrawnFrame(YZVPage* page, const YzvRect& r) {
  constexpr float kLeast = 4;
  if (page->fieldFrames.size() >= kMaxFieldFrames || !(rectWidth(r) >= kLeast) || !(rectHeight(r) >= kLeast)) return;
  page->fieldFrames.push_back({r, 0});
}

// Collects the rules of one path: straight two-point subpaths and
// axis-aligned boxes; a stroked box is a field frame too.
void collectPathRules(YZVPage* page, const XQPathVisual* path, int32_t painted, bool quarter) {
  std::vector<XQPoint> pts;
  const bool stroked = xqPathIsStroked(&path->header, 0);
  auto flushSubpath = [&]() {
    if (pts.size() == 2) {
      AddSegment(page, pts[0], pts[1], painted, quarter);
    } else if (pts.size() == 4 || pts.size() == 5) {
      const YzvRect box = xqBoundsOf<YzvRect>(pts);
      addBox(page, box, painted, quarter);
      if (stroked && UprightRectangle(pts, box)) AddDrawnFrame(page, box);
    }
    pts.clear();
  };
  int32_t point = 0;
  for (int32_t i = 0; i < path->opCount; ++i) {
    const uint8_t op = path->ops[i];
    if (op == kXQPathMove || op == kXQPathLine) {
      if (point >= path->pointCount) break;
      if (op == kXQPathMove) flushSubpath();
      if (pts.size() < 199) pts.push_back(path->points[point]);
      ++point;
    } else if (op == kXQPathCurve) {
      point += 3;
      pts.clear();
      if (point > path->pointCount) break;
    } else if (op == kXQPathClose) {
      // The close's point is the subpath's start, read past.
      ++point;
      flushSubpath();
    }
  }
  flushSubpath();
}

// Painting operations that leave a mark: fills (1, 3, 5, 6 and the clipping
// fills 20 to 23) and strokes (15). Clip-only paths and "End" draw nothing,
// so they make neither rules nor boxes.
bool PathPaints(uint16_t op) { return op == 1 || op == 3 || op == 5 || op == 6 || op == 15 || (op >= 20 && op <= 23); }

// Operations whose shape can become a box item: fill-and-stroke, fill, and
// stroke.
bool BoxItemPaint(uint16_t op) { return op == 1 || op == 3 || op == 5 || op == 6 || op == 15; }

// A drawn shape with curves or slanted edges lying on the page, as a box
// item; the engine keeps no clipping parents, so the clip is the page box.
void CollectBoxItem(YZVPage* page, const XQPathVisual* path, std::vector<YzvRect>* items) {
  if (!BoxItemPaint(path->paintOp)) return;
  XQPathStats stats;
  pathStatistics(path, &stats);
  if (stats.curves <= 1 && !stats.complex) return;
  YzvRect box{stats.box.top, stats.box.left, stats.box.bottom, stats.box.right};
  const YzvRect& area = page->box;
  if (!rectsOverlapStrict(box, area)) return;
  const float slack = 0.1f;
  if (box.left < area.left - slack || box.right > area.right + slack || box.bottom < area.bottom - slack ||
      box.top > area.top + slack) {
    return;  // straddles the page edge
  }
  box = YzvRect{std::min(box.top, area.top), std::max(box.left, area.left), std::max(box.bottom, area.bottom),
                std::min(box.right, area.right)};
  items->push_back(box);
}

// The paths of one walk that may cover a rule or give a drawn line, with
// their places in the paint order.
struct PaintsSeen {
  std::vector<std::pair<const XQPathVisual*, int32_t>> fills;
  std::vector<std::pair<const XQPathVisual*, int32_t>> lines;
};

// A fill that hides what lies under it: painted in a plain colour (no
// pattern, which may leave gaps), neither see-through nor masked, and of
// the file's own content (not a mark the engine draws over a link).
bool OpaqueFill(const XQPathVisual* path) {
  const XQVisual& v = path->header;
  return !path->linkFlags && xqPathIsFilled(&v) && !v.seeThrough && !v.softMasked && !path->fillPattern &&
         path->fillColour.type != 12 && path->pointCount >= 3;
}

// Walks the page's paths once for rules and, when asked, box items. Returns
// false when the page holds more paths than the complexity limit.
bool walkPageObjects(YZVPage* page, std::vector<YzvRect>* items, PaintsSeen* seen) {
  const int32_t limit = yzvPageComplexity(page);
  const bool lines = !page->pageLines.empty();
  const bool quarter = RulesAsShownTurned(page);
  int32_t examined = 0;
  size_t walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page->engine); v && walked < 5000000; v = xqVisNextInOrder(v)) {
    ++walked;
    if (v->type != XQ_VIS_PATH || v->hidden) continue;
    auto* path = reinterpret_cast<XQPathVisual*>(v);
    if (!path->ops || !path->points) continue;
    if (++examined > limit) {
      page->pictureWarning += "Aborting illustration analysis due to page complexity\n";
      if (YzvProgress* progress = page->doc->toolkit->progress) {
        yzvProgressCheckpoint(progress, 0, "Aborting illustration analysis due to page complexity");
      }
      page->rules.clear();
      page->fieldFrames.clear();
      seen->fills.clear();
      seen->lines.clear();
      return false;
    }
    if (items) CollectBoxItem(page, path, items);
    const auto painted = int32_t(walked);
    if (PathPaints(path->paintOp)) collectPathRules(page, path, painted, quarter);
    if (OpaqueFill(path)) seen->fills.emplace_back(path, painted);
    // The page lines were read before: their paths are needed only then.
    if (lines && (path->ruleConverted || xqPathIsStroked(v, 1))) seen->lines.emplace_back(path, painted);
  }
  return true;
}

// ---- Rules covered by later fills ----
//
// A connector drawn under a flowchart's shapes shows only between them: the
// white shape painted over it hides it where the shape's label crosses it.
// A fill covers a rule for two pieces of text when, painted after the rule,
// it holds the whole stretch from one piece's centre to the other's, some
// points either side of the rule, with none of its edges inside: a table's
// even-odd fill with a hole for each cell holds no stretch between two
// cells (the holes' edges lie across it), and neither do cell fills that
// meet at the rule (their shared edge lies on it). A bounding box would
// hold both.

constexpr size_t kMaxCoverEdges = 100000;     // edges kept for a page
constexpr uint32_t kMaxOutlineEdges = 20000;  // of one fill or clip
constexpr int kCurveChords = 8;

YzvRect Normalised(const XQRect& r) {
  const XQRect n = xqRectNormalised(r);
  return YzvRect{n.top, n.left, n.bottom, n.right};
}

// Appends the outline of the path's subpaths, each closed and its curves
// cut into chords, to `edges`. False, with `edges` as it was, for an
// outline past the bound or with a point that is not a number.
bool AppendOutline(const XQPathVisual* path, std::vector<float>& edges) {
  const size_t from = edges.size();
  const size_t bound = std::min(from + 4 * size_t(kMaxOutlineEdges), 4 * kMaxCoverEdges);
  bool ok = true;
  XQPoint start{}, at{};
  bool current = false, open = false;
  auto edge = [&](const XQPoint& a, const XQPoint& b) {
    if (!std::isfinite(b.x) || !std::isfinite(b.y) || edges.size() + 4 > bound) {
      ok = false;
      return;
    }
    if (a.x == b.x && a.y == b.y) return;
    edges.push_back(a.x);
    edges.push_back(a.y);
    edges.push_back(b.x);
    edges.push_back(b.y);
  };
  auto close = [&]() {
    if (open) edge(at, start);
    open = false;
    at = start;
  };
  // A line or curve with no move before it starts its subpath where the
  // last one ended.
  auto begin = [&](const XQPoint& p) {
    if (!current) at = p;
    if (!open) start = at;
    current = open = true;
  };
  const XQPoint* pts = path->points;
  int32_t point = 0;
  for (int32_t i = 0; ok && i < path->opCount; ++i) {
    const uint8_t op = path->ops[i];
    if (op == kXQPathMove) {
      if (point >= path->pointCount) break;
      close();
      start = at = pts[point++];
      if (!std::isfinite(at.x) || !std::isfinite(at.y)) ok = false;
      current = open = true;
    } else if (op == kXQPathLine) {
      if (point >= path->pointCount) break;
      begin(pts[point]);
      edge(at, pts[point]);
      at = pts[point++];
    } else if (op == kXQPathCurve) {
      if (point + 3 > path->pointCount) break;
      begin(pts[point]);
      const XQPoint p0 = at, p1 = pts[point], p2 = pts[point + 1], p3 = pts[point + 2];
      for (int k = 1; ok && k <= kCurveChords; ++k) {
        const float t = float(k) / kCurveChords, u = 1 - t;
        const XQPoint q{u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                        u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y};
        edge(at, q);
        at = q;
      }
      point += 3;
    } else if (op == kXQPathClose) {
      ++point;  // the close holds the subpath's start
      close();
    }
  }
  if (ok) close();
  if (!ok || edges.size() == from) {
    edges.resize(from);
    return false;
  }
  return true;
}

// Whether the segment meets the closed rectangle (Liang-Barsky).
bool SegmentMeetsRect(float x0, float y0, float x1, float y1, const YzvRect& r) {
  float t0 = 0, t1 = 1;
  const float dx = x1 - x0, dy = y1 - y0;
  const float p[4] = {-dx, dx, -dy, dy};
  const float q[4] = {x0 - r.left, r.right - x0, y0 - r.bottom, r.top - y0};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const float t = q[k] / p[k];
    if (p[k] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

// Whether the shape holds the rectangle: none of its edges meets it, and
// its centre lies inside by the shape's rule.
bool ShapeHolds(const RuleCovers& covers, const CoverShape& shape, const YzvRect& r) {
  const float* e = covers.edges.data() + 4 * size_t(shape.first);
  const float cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  int winding = 0, crossings = 0;
  covers.budget -= shape.count;
  for (uint32_t k = 0; k < shape.count; ++k, e += 4) {
    if (SegmentMeetsRect(e[0], e[1], e[2], e[3], r)) return false;
    if ((e[1] <= cy) != (e[3] <= cy)) {
      const float x = e[0] + (cy - e[1]) * (e[2] - e[0]) / (e[3] - e[1]);
      if (x > cx) {
        ++crossings;
        winding += e[3] > e[1] ? 1 : -1;
      }
    }
  }
  return shape.evenOdd ? (crossings & 1) != 0 : winding != 0;
}

// Whether a fill painted after `painted` hides the page under all of `r`.
bool CoveredOver(const YZVPage* page, int32_t painted, const YzvRect& r) {
  const RuleCovers& covers = page->ruleCovers;
  for (const CoverFill& f : covers.fills) {
    if (f.painted <= painted || r.left < f.box.left || r.right > f.box.right || r.bottom < f.box.bottom ||
        r.top > f.box.top) {
      continue;
    }
    if (covers.budget <= 0) return false;
    bool holds = true;
    for (uint32_t k = 0; holds && k < f.shapeCount; ++k) {
      holds = ShapeHolds(covers, covers.shapes[f.firstShape + k], r);
    }
    if (holds) return true;
  }
  return false;
}

// Room either side of a rule's line that a cover must hold too: a rule
// kept by one edge of its box, or by its middle, is at most 3.5 wide.
constexpr float kRuleRoom = 4;

// The stretch two pieces of text cross a vertical rule at x by: from one
// centre to the other, the room either side of the rule, and a quarter of
// the lower piece's height above and below the centres.
YzvRect AcrossVertical(const YzvRect& a, const YzvRect& b, float x) {
  const float q = std::max(0.0f, 0.25f * std::min(rectHeight(a), rectHeight(b)));
  const float xa = (a.left + a.right) / 2, xb = (b.left + b.right) / 2;
  const float ya = (a.top + a.bottom) / 2, yb = (b.top + b.bottom) / 2;
  return YzvRect{std::max(ya, yb) + q, std::min({xa, xb, x - kRuleRoom}), std::min(ya, yb) - q,
                 std::max({xa, xb, x + kRuleRoom})};
}

// The fill's own outline, then each clip it is painted in; false (nothing
// kept) where a group around it may let the rule show through: a
// see-through or masked one, a text clip, or any group but a clip or a form.
bool AddCover(RuleCovers& covers, const XQPathVisual* fill, int32_t painted) {
  const size_t shapes = covers.shapes.size(), edges = covers.edges.size();
  auto add = [&](const XQPathVisual* path, bool even_odd) {
    const auto first = uint32_t(covers.edges.size() / 4);
    if (!AppendOutline(path, covers.edges)) return false;
    covers.shapes.push_back(CoverShape{first, uint32_t(covers.edges.size() / 4) - first, uint8_t(even_odd)});
    return true;
  };
  auto undo = [&]() {
    covers.shapes.resize(shapes);
    covers.edges.resize(edges);
    return false;
  };
  // The nonzero rule is taken only where the paint says so; an even-odd
  // inside is inside by both rules.
  const uint16_t op = fill->paintOp;
  if (!add(fill, op != 5)) return undo();
  // The fill's own outline bounds what it may cover.
  YzvRect box{};
  const float* e = covers.edges.data() + edges;
  for (size_t k = edges; k < covers.edges.size(); k += 4, e += 4) {
    const YzvRect r{std::max(e[1], e[3]), std::min(e[0], e[2]), std::min(e[1], e[3]), std::max(e[0], e[2])};
    box = k == edges ? r : rectUnion(box, r);
  }
  int depth = 0;
  for (const XQVisual* g = fill->header.group; g; g = g->group) {
    if (++depth > 1100 || g->type != XQ_VIS_GROUP || g->hidden || g->seeThrough || g->softMasked) return undo();
    const auto* group = reinterpret_cast<const XQGroupVisual*>(g);
    if (group->kind == kXQGroupForm) continue;
    if (group->kind != kXQGroupClip) return undo();
    const XQVisual* clip = group->firstChild;
    if (clip == &fill->header) continue;  // a path clips what follows it, not its own paint
    if (!clip || clip->type != XQ_VIS_PATH) return undo();
    const auto* clip_path = reinterpret_cast<const XQPathVisual*>(clip);
    if (!clip_path->ops || !clip_path->points || !add(clip_path, clip_path->paintOp != 18)) return undo();
  }
  covers.fills.push_back(CoverFill{box, painted, uint32_t(shapes), uint32_t(covers.shapes.size() - shapes)});
  return true;
}

// Whether the upright rectangle reaches the rule's or line's extent.
bool Reaches(const YzvRect& box, float left, float right, float bottom, float top) {
  return left <= box.right && right >= box.left && bottom <= box.top && top >= box.bottom;
}

// Whether a fill within `box` may cover the rule for some text: the
// stretch a crossing is tested by holds the room either side of the rule,
// so the box must hold it somewhere along the rule's length.
bool MayCover(const YzvRect& box, const Rule& r) {
  if (r.vertical) {
    const float x = r.rect.left;
    return box.left <= x - kRuleRoom && box.right >= x + kRuleRoom && r.rect.bottom <= box.top &&
           r.rect.top >= box.bottom;
  }
  const float y = r.rect.top;
  return box.bottom <= y - kRuleRoom && box.top >= y + kRuleRoom && r.rect.left <= box.right &&
         r.rect.right >= box.left;
}
bool MayCover(const YzvRect& box, const PageLine& l) {
  const float x = (l.left + l.right) / 2;
  return box.left <= x - kRuleRoom && box.right >= x + kRuleRoom && std::min(l.a.y, l.b.y) <= box.top &&
         std::max(l.a.y, l.b.y) >= box.bottom;
}

// The place in the paint order of the last path that draws the page line:
// its rule rectangle's middle line, or a subpath of a move and a line.
// INT32_MAX (never covered) when none is found within the budget.
int32_t LinePainted(const PaintsSeen& seen, const PageLine& line, int64_t& budget) {
  auto same = [](const XQPoint& p, const YzvPoint& q) { return p.x == q.x && p.y == q.y; };
  for (auto it = seen.lines.rbegin(); it != seen.lines.rend() && budget > 0; ++it, --budget) {
    const XQPathVisual* path = it->first;
    const YzvRect box = Normalised(path->header.bbox);
    if (!Reaches(YzvRect{box.top + 1, box.left - 1, box.bottom - 1, box.right + 1}, line.left, line.right,
                 std::min(line.a.y, line.b.y), std::max(line.a.y, line.b.y))) {
      continue;
    }
    if (XQPoint s{}, e{}; xqPathRuleLine(&path->header, &s, &e)) {
      if (same(s, line.a) && same(e, line.b)) return it->second;
      continue;
    }
    int32_t point = 0;
    for (int32_t i = 0; i + 1 < path->opCount && point + 1 < path->pointCount; ++i) {
      const uint8_t op = path->ops[i];
      if (op == kXQPathMove && path->ops[i + 1] == kXQPathLine && same(path->points[point], line.a) &&
          same(path->points[point + 1], line.b)) {
        return it->second;
      }
      point += op == kXQPathCurve ? 3 : 1;
    }
    budget -= path->opCount;
  }
  return INT32_MAX;
}

// Keeps the opaque fills painted over the page's rules and drawn lines,
// and finds when each line under one was drawn. Bounded: past the budget
// the rest of the fills cover nothing, and the rules part text as drawn.
void ReadRuleCovers(YZVPage* page, const PaintsSeen& seen) {
  RuleCovers& covers = page->ruleCovers;
  covers.clear();
  if (seen.fills.empty() || (page->rules.empty() && page->pageLines.empty())) return;
  int32_t first_rule = INT32_MAX;
  for (const Rule& r : page->rules) first_rule = std::min(first_rule, r.painted);
  const bool lines = !page->pageLines.empty();
  int64_t budget = 4'000'000;
  for (const auto& [fill, painted] : seen.fills) {
    if (!lines && painted <= first_rule) continue;
    const YzvRect box = Normalised(fill->header.bbox);
    bool over = false;
    for (size_t i = 0; !over && i < page->rules.size(); ++i, --budget) {
      const Rule& r = page->rules[i];
      over = r.painted < painted && MayCover(box, r);
    }
    for (size_t i = 0; !over && i < page->pageLines.size(); ++i, --budget) {
      over = MayCover(box, page->pageLines[i]);
    }
    if (budget <= 0) break;
    if (over && !AddCover(covers, fill, painted) && covers.edges.size() + 4 > 4 * kMaxCoverEdges) break;
  }
  if (covers.fills.empty()) return;
  covers.budget = 50'000'000;
  for (PageLine& l : page->pageLines) {
    bool under = false;
    for (size_t k = 0; !under && k < covers.fills.size(); ++k, --budget) {
      under = MayCover(covers.fills[k].box, l);
    }
    if (under && budget > 0) l.painted = LinePainted(seen, l, budget);
  }
}

// The render areas outlast an analysis: one handed over before stands.
bool HasRenderArea(const YZVPage* page, const YzvRect& box, int kind) {
  const YzvRect q{std::min(box.top, page->box.top), std::max(box.left, page->box.left),
                  std::max(box.bottom, page->box.bottom), std::min(box.right, page->box.right)};
  for (const auto& area : page->renderAreas) {
    const YzvRect& r = area->item.rect;
    if (area->areaKind == kind && r.top == q.top && r.left == q.left && r.bottom == q.bottom && r.right == q.right) {
      return true;
    }
  }
  return false;
}

// The page's shown form field widgets join its field frames, and the
// frames are sorted by their left x.
void readFieldWidgets(YZVPage* page) {
  if (page->engine) {
    for (const XQShownWidget& w : xqPageShownWidgets(page->engine)) {
      if (page->fieldFrames.size() >= kMaxFieldFrames) break;
      page->fieldFrames.push_back({YzvRect{w.rect.top, w.rect.left, w.rect.bottom, w.rect.right}, 1});
    }
  }
  std::stable_sort(page->fieldFrames.begin(), page->fieldFrames.end(),
                   [](const FieldFrame& a, const FieldFrame& b) { return a.rect.left < b.rect.left; });
}

}  // namespace

std::vector<YzvRect> mergeBoxItems(std::vector<YzvRect> items) {
  std::vector<uint8_t> merged(items.size(), 0);
  // Each merge removes a box, so the rounds are bounded by the count; the
  // budget bounds the comparisons of a page full of far-apart shapes.
  int64_t budget = 50'000'000;
  for (bool changed = true; changed && budget > 0;) {
    changed = false;
    for (size_t i = 0; i < items.size() && budget > 0; ++i) {
      if (merged[i]) continue;
      for (size_t j = i + 1; j < items.size() && budget > 0; ++j, --budget) {
        if (merged[j]) continue;
        if (rectsOverlapStrict(items[i], items[j]) || rectDistance(items[i], items[j]) / 72 <= 0.2f) {
          items[i] = rectUnion(items[i], items[j]);
          merged[j] = 1;
          changed = true;
        }
      }
    }
  }
  std::vector<YzvRect> out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!merged[i]) out.push_back(items[i]);
  }
  return out;
}

void readPageLines(YZVPage* page) {
  page->pageLines.clear();
  if (!page->engine) return;
  xqPageGatherRulePoints(page->engine);
  int count = 0;
  const float* xy = xqPageRulePoints(page->engine, &count);
  if (!xy) return;
  // The lines are tested against every pair of pieces of text that may
  // join: bounded like every other list of a page.
  const size_t limit = size_t(yzvPageComplexity(page));
  for (int k = 0; k + 1 < count && page->pageLines.size() < limit; k += 2) {
    PageLine line;
    line.a = YzvPoint{xy[2 * k], xy[2 * k + 1]};
    line.b = YzvPoint{xy[2 * k + 2], xy[2 * k + 3]};
    line.point = k;
    if (!std::isfinite(line.a.x) || !std::isfinite(line.a.y) || !std::isfinite(line.b.x) ||
        !std::isfinite(line.b.y) || !(std::fabs(line.a.x - line.b.x) < 1)) {
      continue;  // not vertical, or dismissed before
    }
    line.left = std::min(line.a.x, line.b.x);
    line.right = std::max(line.a.x, line.b.x);
    page->pageLines.push_back(line);
  }
  std::stable_sort(page->pageLines.begin(), page->pageLines.end(),
                   [](const PageLine& x, const PageLine& y) { return x.left < y.left; });
}

void analyseIllustrations(YZVPage* page) {
  page->rules.clear();
  page->cornerRules.clear();
  page->fieldFrames.clear();
  page->ruleCovers.clear();
  readPageLines(page);
  const uint32_t features = page->doc->features;
  if (!(features & kFeatFullRenderZone)) {
    const bool boxes = (features & kFeatIllustrations) != 0;
    std::vector<YzvRect> items;
    PaintsSeen seen;
    const bool walked = walkPageObjects(page, boxes ? &items : nullptr, &seen);
    ReadRuleCovers(page, seen);
    if (walked && boxes) {
      // Newest first, as the list keeps them.
      std::reverse(items.begin(), items.end());
      YzvRect named{};
      YZVDoc* doc = page->doc;
      const bool has_named =
          findNamedBox(doc->namedBoxes, "Qestra Image Box", page->number, doc->pageCount, &named, nullptr);
      for (const YzvRect& box : mergeBoxItems(std::move(items))) {
        if (has_named && rectsOverlapStrict(box, named)) continue;
        if (rectWidth(box) <= 4 || rectHeight(box) <= 4 || HasRenderArea(page, box, 2)) continue;
        pageAddRenderArea(page, box, 0, 0);
      }
    }
  }
  analyseImageBox(page);
  readFieldWidgets(page);
}

void removeCornerRules(YZVPage* page) {
  auto& rules = page->rules;
  // The pairs are bounded like every all-pairs pass of a page.
  if (rules.size() < 2 || rules.size() > size_t(yzvPageComplexity(page))) return;
  // A rule's two ends: its start (left, top) and its end (right, bottom).
  auto ends = [](const Rule& r, int k) {
    return k == 0 ? YzvPoint{r.rect.left, r.rect.top} : YzvPoint{r.rect.right, r.rect.bottom};
  };
  auto meets = [](const YzvPoint& p, const YzvPoint& q) {
    return std::fabs(p.x - q.x) <= 2 && std::fabs(p.y - q.y) <= 2;
  };
  // An end standing on another rule's length, away from its ends (a T).
  auto on_length = [](const Rule& r, const YzvPoint& p) {
    if (r.vertical) {
      const float lo = std::min(r.rect.top, r.rect.bottom), hi = std::max(r.rect.top, r.rect.bottom);
      return std::fabs(p.x - r.rect.left) <= 2 && p.y > lo + 2 && p.y < hi - 2;
    }
    return std::fabs(p.y - r.rect.top) <= 2 && p.x > r.rect.left + 2 && p.x < r.rect.right - 2;
  };
  // Rules of a ruled grid, a table's, stay: they separate its cells. A rule
  // is of a grid when one of its ends meets two other rules or stands on
  // another's length, or another's end stands on its own length; a frame's
  // four rules meet only in pairs, at its corners.
  std::vector<uint8_t> grid(rules.size(), 0);
  for (size_t i = 0; i < rules.size(); ++i) {
    for (int k = 0; k < 2; ++k) {
      const YzvPoint p = ends(rules[i], k);
      int met = 0;
      for (size_t j = 0; j < rules.size(); ++j) {
        if (j == i) continue;
        if (meets(p, ends(rules[j], 0)) || meets(p, ends(rules[j], 1))) ++met;
        if (on_length(rules[j], p)) grid[i] = grid[j] = 1;
      }
      if (met >= 2) grid[i] = 1;
    }
  }
  std::vector<uint8_t> corner(rules.size(), 0);
  for (size_t i = 0; i < rules.size(); ++i) {
    const Rule& a = rules[i];
    for (size_t j = i + 1; j < rules.size(); ++j) {
      const Rule& b = rules[j];
      bool meet = false;
      for (int ka = 0; ka < 2 && !meet; ++ka) {
        for (int kb = 0; kb < 2 && !meet; ++kb) {
          const YzvPoint p = ends(a, ka), q = ends(b, kb);
          meet = std::fabs(p.x - q.x) <= 2 && std::fabs(p.y - q.y) <= 2;
        }
      }
      if (!meet) continue;
      // Two pieces of one straight line touch end to end and stay; rules
      // meeting at an angle are a frame's corner, not a separator.
      const float x0 = a.rect.left, y0 = a.rect.top;
      const bool same_x = std::fabs(a.rect.right - x0) <= 10 && std::fabs(b.rect.left - x0) <= 10 &&
                          std::fabs(b.rect.right - x0) <= 10;
      const bool same_y = std::fabs(a.rect.bottom - y0) <= 10 && std::fabs(b.rect.top - y0) <= 10 &&
                          std::fabs(b.rect.bottom - y0) <= 10;
      if (same_x || same_y) continue;
      corner[i] |= uint8_t(!grid[i]);
      corner[j] |= uint8_t(!grid[j]);
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (corner[i]) page->cornerRules.push_back(rules[i]);
    else rules[kept++] = rules[i];
  }
  rules.resize(kept);
}

namespace {

float CentreX(const YzvRect& r) { return (r.left + r.right) / 2; }
float CentreY(const YzvRect& r) { return (r.top + r.bottom) / 2; }

}  // namespace

bool hasHorizontalRuleBetween(const YZVPage* page, const YzvPoint& c1, const YzvPoint& c2) {
  if (!page) return false;
  const float lo = std::min(c1.y, c2.y), hi = std::max(c1.y, c2.y);
  const bool covers = !page->ruleCovers.fills.empty();
  for (const Rule& r : page->rules) {
    if (r.vertical) continue;
    const float y = r.rect.top;
    if (y <= lo || y >= hi) continue;
    // The rule must run under the segment between the two points.
    const float x = c1.x + (c2.x - c1.x) * (c1.y != c2.y ? (y - c1.y) / (c2.y - c1.y) : 0);
    if (x < r.rect.left || x > r.rect.right) continue;
    // Where a fill painted over it holds both points, it is not seen.
    if (covers && CoveredOver(page, r.painted,
                              YzvRect{std::max(hi, y + kRuleRoom), std::min(c1.x, c2.x),
                                      std::min(lo, y - kRuleRoom), std::max(c1.x, c2.x)})) {
      continue;
    }
    return true;
  }
  return false;
}

bool horizontalRuleBetweenRects(const YZVPage* page, const YzvRect& a, const YzvRect& b) {
  return hasHorizontalRuleBetween(page, YzvPoint{CentreX(a), CentreY(a)}, YzvPoint{CentreX(b), CentreY(b)});
}

namespace {

// Calls `fn` with the index of every live page line that crosses the
// segment p-q, in order of their left x, until it answers true.
template <typename Fn>
void forPageLinesCrossing(const YZVPage* page, const YzvPoint& p, const YzvPoint& q, Fn fn) {
  const auto& lines = page->pageLines;
  // The crossing test allows a tenth of a unit; a vertical line is less
  // than one unit wide, so those that start further left cannot reach.
  const float slack = 0.1f;
  const float lo = std::min(p.x, q.x) - slack, hi = std::max(p.x, q.x) + slack;
  auto it = std::lower_bound(lines.begin(), lines.end(), lo - 1,
                             [](const PageLine& l, float x) { return l.left < x; });
  // Nor can a line wholly above or below the segment, by more than the
  // test's tenth of a unit on each side.
  const float bottom = std::min(p.y, q.y) - 3 * slack, top = std::max(p.y, q.y) + 3 * slack;
  for (; it != lines.end() && it->left <= hi; ++it) {
    if (it->right < lo || it->point < 0) continue;
    if (std::max(it->a.y, it->b.y) < bottom || std::min(it->a.y, it->b.y) > top) continue;
    if (yzvSegmentsIntersect(&p, &q, &it->a, &it->b) && fn(size_t(it - lines.begin()))) return;
  }
}

}  // namespace

int verticalRuleBetween(const YZVPage* page, const YzvRect& a, const YzvRect& b, int* kind) {
  if (kind) *kind = 0;
  const float xa = CentreX(a), xb = CentreX(b);
  const float lo = std::min(xa, xb), hi = std::max(xa, xb);
  const float ya = CentreY(a), yb = CentreY(b);
  const bool covers = !page->ruleCovers.fills.empty();
  for (const Rule& r : page->rules) {
    if (!r.vertical) continue;
    const float x = r.rect.left;
    if (x <= lo || x >= hi) continue;
    const float y = ya + (yb - ya) * (xa != xb ? (x - xa) / (xb - xa) : 0);
    if (y < r.rect.bottom || y > r.rect.top) continue;
    // Where a fill painted over it holds the text on both sides, it is not seen.
    if (covers && CoveredOver(page, r.painted, AcrossVertical(a, b, x))) continue;
    return 1;
  }
  bool found = false;
  forPageLinesCrossing(page, YzvPoint{xa, ya}, YzvPoint{xb, yb}, [&](size_t i) {
    const PageLine& l = page->pageLines[i];
    if (covers && CoveredOver(page, l.painted, AcrossVertical(a, b, (l.left + l.right) / 2))) return false;
    return found = true;
  });
  if (found && kind) *kind = 1;
  return found ? 1 : 0;
}

int dismissPageLinesBetweenPoints(YZVPage* page, const YzvPoint& p, const YzvPoint& q) {
  int count = 0;
  forPageLinesCrossing(page, p, q, [&](size_t i) {
    PageLine& line = page->pageLines[i];
    if (page->engine) xqPageCancelRulePoint(page->engine, line.point);
    line.point = -1;
    ++count;
    return false;
  });
  return count;
}

int dismissPageLinesBetween(YZVPage* page, const YzvRect& a, const YzvRect& b) {
  return dismissPageLinesBetweenPoints(page, YzvPoint{CentreX(a), CentreY(a)}, YzvPoint{CentreX(b), CentreY(b)});
}

int verticalRuleSeparates(YZVPage* page, const YzvRect& a, const YzvRect& b) {
  if (!page) return 0;
  // A page of neither rules nor drawn lines has nothing to separate by.
  if (page->rules.empty() && page->pageLines.empty()) return 0;
  int kind = 0;
  if (!verticalRuleBetween(page, a, b, &kind)) return 0;
  // A rule that crosses the first rectangle itself separates nothing from it.
  const float cy = CentreY(a);
  if (verticalRuleBetween(page, YzvRect{cy, a.left + 1, cy, a.left + 1}, YzvRect{cy, a.right - 1, cy, a.right - 1})) {
    return 0;
  }
  // A drawn line between touching pieces of a word is no separator: it is
  // dismissed, so that later tests do not see it either.
  const float gap = b.left - a.right;
  if (kind == 1 && gap > -1 && gap < 0.2f) {
    dismissPageLinesBetween(page, a, b);
    return 0;
  }
  return 1;
}

bool fieldFramesPart(const YZVPage* page, const YzvRect& a, const YzvRect& b, bool stacked) {
  if (!page || page->fieldFrames.empty()) return false;
  // Pieces of one word (a label drawn across its box's edge) stay one.
  if (!stacked && b.left - a.right < 0.15f * std::min(rectHeight(a), rectHeight(b))) return false;
  // A box around one line: no taller than two and a half of its lines.
  const auto one_line = [](const YzvRect& r, const YzvRect& text) {
    return rectHeight(r) <= 2.5f * rectHeight(text);
  };
  const float xa = CentreX(a), ya = CentreY(a), xb = CentreX(b), yb = CentreY(b);
  const float reach = std::max(xa, xb);
  const auto holds = [](const YzvRect& r, float x, float y) {
    return x > r.left && x < r.right && y > r.bottom && y < r.top;
  };
  // A frame holding one and not the other, on each side.
  bool a_alone = false, b_alone = false;
  for (const FieldFrame& f : page->fieldFrames) {
    const YzvRect& r = f.rect;
    if (r.left >= reach) break;
    const bool in_a = holds(r, xa, ya), in_b = holds(r, xb, yb);
    // A widget's edge between the two parts them whichever holds them.
    if (f.widget && in_a != in_b) return true;
    // So does a widget standing between them across their line.
    if (f.widget && !in_a && !in_b && r.left >= a.right - 0.5f && r.right <= b.left + 0.5f && r.bottom < yb &&
        r.top > yb) {
      return true;
    }
    a_alone = a_alone || (in_a && !in_b);
    b_alone = b_alone || (in_b && !in_a);
    if (a_alone && b_alone) return true;
    if (stacked && ((in_a && !in_b && one_line(r, a)) || (in_b && !in_a && one_line(r, b)))) return true;
  }
  return false;
}

void analyseImageBox(YZVPage* page) {
  YzvRect box{};
  int32_t value = 0;
  YZVDoc* doc = page->doc;
  if (!findNamedBox(doc->namedBoxes, "Qestra Image Box", page->number, doc->pageCount, &box, &value)) return;
  const bool zero = box.top == 0 && box.left == 0 && box.bottom == 0 && box.right == 0;
  const bool nan = std::isnan(box.top) || std::isnan(box.left) || std::isnan(box.bottom) || std::isnan(box.right);
  if (zero || nan) box = page->box;
  if (HasRenderArea(page, box, 6)) return;
  pageAddRenderArea(page, box, 1, value);
}

}  // namespace kyv::Qestra
