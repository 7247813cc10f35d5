/*
 * Works out a page's trim or bleed box from short, thin, visible paths. Such paths are reduced to
 * horizontal and vertical segments, and positions that occur in pairs are taken as trim lines, the
 * outermost of which form the trim box. For the bleed box, the segments lying outside the trim box
 * then show how far in the marks reach on each side.
 */
#include "Qestra/pelmorserver/CropMarks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr float kSame = 0.0005f;

struct Segment {
  float x0, y0, x1, y1;
};

// A thin path (a hairline or a rectangle under 1 point across) no longer
// than the longest mark becomes one segment.
bool MarkSegment(const XQPathVisual* path, float longest, Segment* out, bool* vertical) {
  if (!path->points || path->pointCount < 2 || path->pointCount > 32) return false;
  float x0 = path->points[0].x, x1 = x0, y0 = path->points[0].y, y1 = y0;
  for (int i = 1; i < path->pointCount; ++i) {
    x0 = std::min(x0, path->points[i].x);
    x1 = std::max(x1, path->points[i].x);
    y0 = std::min(y0, path->points[i].y);
    y1 = std::max(y1, path->points[i].y);
  }
  // A path from (10, 700) to (30, 700.5) becomes a segment at y 700.25 from x 10 to 30. Paths
  // under 1 point both ways, or at least 1 point both ways, are no marks.
  if (y1 - y0 < 1 && x1 - x0 >= 1) {
    const float y = (y0 + y1) / 2;
    *out = {x0, y, x1, y};
    *vertical = false;
    return x1 - x0 <= longest;
  }
  if (x1 - x0 < 1 && y1 - y0 >= 1) {
    const float x = (x0 + x1) / 2;
    *out = {x, y0, x, y1};
    *vertical = true;
    return y1 - y0 <= longest;
  }
  return false;
}

// Values that occur at least twice: marks come in pairs, one at each end
// of a trim line.
std::vector<float> Paired(std::vector<float> values) {
  std::sort(values.begin(), values.end());
  std::vector<float> out;
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    // Sorting has put equal values side by side. A third copy matches the value stored last and is
    // passed over: 20, 20, 20, 580 gives just 20.
    if (std::fabs(values[i] - values[i + 1]) <= kSame && (out.empty() || std::fabs(out.back() - values[i]) > kSame)) {
      out.push_back(values[i]);
    }
  }
  return out;
}

}  // namespace

// Mode 3 gives the trim box and other modes the bleed box. The box is zeroed before the page is
// looked at, so a result of 15 leaves it all zero.
int findCropMarkBox(XQPage* page, XQRect* box, int mode) {
  if (!box) return 24;
  *box = {};
  if (!page) return 15;
  xqPageLoadContent(page);
  const XQRect media = xqPageGetMediaBox(page);
  // On a page of 612 by 792 points a mark may be 122.4 points long; longer rules and frames are
  // ignored.
  const float longest = 0.2f * std::min(media.right - media.left, media.top - media.bottom);
  std::vector<Segment> horizontals, verticals;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_PATH || v->hidden) continue;
    Segment s{};
    bool vertical = false;
    if (!MarkSegment(reinterpret_cast<XQPathVisual*>(v), longest, &s, &vertical)) continue;
    (vertical ? verticals : horizontals).push_back(s);
  }
  if (horizontals.size() <= 3 || verticals.size() <= 3) return 15;
  std::vector<float> ys, xs;
  for (const Segment& s : horizontals) ys.push_back(s.y0);
  for (const Segment& s : verticals) xs.push_back(s.x0);
  const std::vector<float> trim_y = Paired(ys), trim_x = Paired(xs);
  if (trim_y.size() < 2 || trim_x.size() < 2) return 15;
  const XQRect trim{trim_y.back(), trim_x.front(), trim_y.front(), trim_x.back()};
  if (mode == 3) {
    *box = trim;
    return 0;
  }
  // The bleed edge is where the marks' inner ends stop.
  XQRect bleed = trim;
  bool left = false, right = false, top = false, bottom = false;
  for (const Segment& s : horizontals) {
    // The first mark found outside a side replaces the trim edge, and later ones move it only
    // inwards: ends at 5 and 8 left of a trim edge at 20 give a bleed edge at 8. The flag is set
    // after the value that tests it.
    if (s.x1 <= trim.left + kSame) bleed.left = left ? std::max(bleed.left, s.x1) : s.x1, left = true;
    if (s.x0 >= trim.right - kSame) bleed.right = right ? std::min(bleed.right, s.x0) : s.x0, right = true;
  }
  for (const Segment& s : verticals) {
    if (s.y0 >= trim.top - kSame) bleed.top = top ? std::min(bleed.top, s.y0) : s.y0, top = true;
    if (s.y1 <= trim.bottom + kSame) bleed.bottom = bottom ? std::max(bleed.bottom, s.y1) : s.y1, bottom = true;
  }
  if (!(left && right && top && bottom)) return 15;
  *box = bleed;
  return 0;
}

int findAutoBleedBox(XQPage* page, XQRect* box) { return findCropMarkBox(page, box, 2); }
int findAutoTrimBox(XQPage* page, XQRect* box) { return findCropMarkBox(page, box, 3); }

}  // namespace kyv::Qestra
