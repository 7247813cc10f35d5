#include <algorithm>
#include <cmath>

#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageRender.h"
#include "Qestra/xqd/xqpathstats.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

void AddRule(YZVPage* page, YzvRect r, bool vertical) {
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

void AddSegment(YZVPage* page, const XQPoint& a, const XQPoint& b) {
  const float dx = std::fabs(a.x - b.x), dy = std::fabs(a.y - b.y);
  const YzvRect r{std::max(a.y, b.y), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x)};
  if (dx < 10 && dy > 25) AddRule(page, r, true);
  else if (dy < 10 && dx > 100) AddRule(page, r, false);
}

void AddBox(YZVPage* page, const YzvRect& r) {
  const float w = rectWidth(r), h = rectHeight(r);
  if (w < 3.5f && h > 25) AddRule(page, YzvRect{r.top, r.left, r.bottom, r.left}, true);
  else if (h < 3.5f && w > 100) AddRule(page, YzvRect{r.top, r.left, r.top, r.right}, false);
  if ((page->doc->graphicsOptions & 0x1) && rectsOverlapStrict(r, page->box)) pageAddSyntheticZone(page, r, 1);
}

// Collects the rules of one path: straight two-point subpaths and
// axis-aligned boxes.
void CollectPathRules(YZVPage* page, const XQPathVisual* path) {
  std::vector<XQPoint> pts;
  auto flush = [&]() {
    if (pts.size() == 2) {
      AddSegment(page, pts[0], pts[1]);
    } else if (pts.size() == 4 || pts.size() == 5) {
      AddBox(page, xqBoundsOf<YzvRect>(pts));
    }
    pts.clear();
  };
  int32_t point = 0;
  for (int32_t i = 0; i < path->opCount; ++i) {
    const uint8_t op = path->ops[i];
    if (op == kXQPathMove || op == kXQPathLine) {
      if (point >= path->pointCount) break;
      if (op == kXQPathMove) flush();
      if (pts.size() < 199) pts.push_back(path->points[point]);
      ++point;
    } else if (op == kXQPathCurve) {
      point += 3;
      pts.clear();
      if (point > path->pointCount) break;
    } else if (op == kXQPathClose) {
      flush();
    }
  }
  flush();
}

}  // namespace

void pageFindRules(YZVPage* page) {
  page->rules.clear();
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
      page->rules.clear();
      return;
    }
    CollectPathRules(page, path);
  }
}

namespace {

float CentreX(const YzvRect& r) { return (r.left + r.right) / 2; }
float CentreY(const YzvRect& r) { return (r.top + r.bottom) / 2; }

}  // namespace

bool hasHorizontalRuleBetween(const YZVPage* page, const YzvRect& a, const YzvRect& b) {
  const float ya = CentreY(a), yb = CentreY(b);
  const float lo = std::min(ya, yb), hi = std::max(ya, yb);
  const float xa = CentreX(a), xb = CentreX(b);
  for (const Rule& r : page->rules) {
    if (r.vertical || r.dismissed) continue;
    const float y = r.rect.top;
    if (y <= lo || y >= hi) continue;
    // The rule must run under the segment between the two centres.
    const float x = xa + (xb - xa) * (ya != yb ? (y - ya) / (yb - ya) : 0);
    if (x >= r.rect.left && x <= r.rect.right) return true;
  }
  return false;
}

const Rule* verticalRuleBetween(const YZVPage* page, const YzvRect& a, const YzvRect& b) {
  const float xa = CentreX(a), xb = CentreX(b);
  const float lo = std::min(xa, xb), hi = std::max(xa, xb);
  const float ya = CentreY(a), yb = CentreY(b);
  for (const Rule& r : page->rules) {
    if (!r.vertical || r.dismissed) continue;
    const float x = r.rect.left;
    if (x <= lo || x >= hi) continue;
    const float y = ya + (yb - ya) * (xa != xb ? (x - xa) / (xb - xa) : 0);
    if (y >= r.rect.bottom && y <= r.rect.top) return &r;
  }
  return nullptr;
}

void analyseImageBox(YZVPage* page) {
  YzvRect box{};
  int32_t value = 0;
  YZVDoc* doc = page->doc;
  if (!findNamedBox(doc->namedBoxes, "Qestra Image Box", page->number, doc->pageCount, &box, &value)) return;
  const bool zero = box.top == 0 && box.left == 0 && box.bottom == 0 && box.right == 0;
  const bool nan = std::isnan(box.top) || std::isnan(box.left) || std::isnan(box.bottom) || std::isnan(box.right);
  if (zero || nan) box = page->box;
  // Render areas outlast an analysis: a box handed over before stands.
  const YzvRect q{std::min(box.top, page->box.top), std::max(box.left, page->box.left),
                  std::max(box.bottom, page->box.bottom), std::min(box.right, page->box.right)};
  for (const auto& area : page->renderAreas) {
    const YzvRect& r = area->item.rect;
    if (area->areaKind == 6 && r.top == q.top && r.left == q.left && r.bottom == q.bottom && r.right == q.right) return;
  }
  pageAddRenderArea(page, box, 1, value);
}

}  // namespace kyv::Qestra
