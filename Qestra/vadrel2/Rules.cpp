#include <algorithm>
#include <cmath>

#include "Qestra/global/Progress.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageRender.h"
#include "Qestra/xqd/xqpathstats.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlwidgets.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

void addRule(YZVPage* page, YzvRect r, bool vertical) {
  if (!(page->doc->graphicsOptions & (vertical ? 0x2 : 0x4))) return;
  for (const Rule& x : page->rules) {
    if (x.vertical == vertical && std::fabs(x.rect.top - r.top) < 2 && std::fabs(x.rect.left - r.left) < 2 &&
        std::fabs(x.rect.bottom - r.bottom) < 2 && std::fabs(x.rect.right - r.right) < 2) {
      return;
    }
  }
  Rule rule;
  rule.rect = r;
  rule.vertical = vertical ? 1 : 0;
  page->rules.push_back(rule);
}

void addHorizontalRule(YZVPage* page, const YzvRect& r) { addRule(page, r, false); }
void addVerticalRule(YZVPage* page, const YzvRect& r) { addRule(page, r, true); }

void AddSegment(YZVPage* page, const XQPoint& a, const XQPoint& b) {
  const float dx = std::fabs(a.x - b.x), dy = std::fabs(a.y - b.y);
  const YzvRect r{std::max(a.y, b.y), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x)};
  if (dx < 10 && dy > 25) addVerticalRule(page, r);
  else if (dy < 10 && dx > 100) addHorizontalRule(page, r);
}

void addBox(YZVPage* page, const YzvRect& r) {
  const float w = rectWidth(r), h = rectHeight(r);
  if (w < 3.5f && h > 25) addVerticalRule(page, YzvRect{r.top, r.left, r.bottom, r.left});
  else if (h < 3.5f && w > 100) addHorizontalRule(page, YzvRect{r.top, r.left, r.top, r.right});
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
void collectPathRules(YZVPage* page, const XQPathVisual* path) {
  std::vector<XQPoint> pts;
  const bool stroked = xqPathIsStroked(&path->header, 0);
  auto flushSubpath = [&]() {
    if (pts.size() == 2) {
      AddSegment(page, pts[0], pts[1]);
    } else if (pts.size() == 4 || pts.size() == 5) {
      const YzvRect box = xqBoundsOf<YzvRect>(pts);
      addBox(page, box);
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

// Walks the page's paths once for rules and, when asked, box items. Returns
// false when the page holds more paths than the complexity limit.
bool walkPageObjects(YZVPage* page, std::vector<YzvRect>* items) {
  const int32_t limit = yzvPageComplexity(page);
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
      return false;
    }
    if (items) CollectBoxItem(page, path, items);
    if (PathPaints(path->paintOp)) collectPathRules(page, path);
  }
  return true;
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
  readPageLines(page);
  const uint32_t features = page->doc->features;
  if (!(features & kFeatFullRenderZone)) {
    const bool boxes = (features & kFeatIllustrations) != 0;
    std::vector<YzvRect> items;
    if (walkPageObjects(page, boxes ? &items : nullptr) && boxes) {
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
  for (const Rule& r : page->rules) {
    if (r.vertical) continue;
    const float y = r.rect.top;
    if (y <= lo || y >= hi) continue;
    // The rule must run under the segment between the two points.
    const float x = c1.x + (c2.x - c1.x) * (c1.y != c2.y ? (y - c1.y) / (c2.y - c1.y) : 0);
    if (x >= r.rect.left && x <= r.rect.right) return true;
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
  for (const Rule& r : page->rules) {
    if (!r.vertical) continue;
    const float x = r.rect.left;
    if (x <= lo || x >= hi) continue;
    const float y = ya + (yb - ya) * (xa != xb ? (x - xa) / (xb - xa) : 0);
    if (y >= r.rect.bottom && y <= r.rect.top) return 1;
  }
  bool found = false;
  forPageLinesCrossing(page, YzvPoint{xa, ya}, YzvPoint{xb, yb}, [&](size_t) { return found = true; });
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
