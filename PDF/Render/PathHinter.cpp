#include "PDF/Render/PathHinter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "PDF/Render/ClipStack.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

// Fixed point: 512 units to the pixel.
constexpr Int64 kOne = 512;
// Coordinates at or beyond this (in fixed point) are not hinted.
constexpr double kFixedLimit = 1047483640.0;
// Rectangles of a fill up to this many fixed units both ways keep their size.
constexpr Int64 kSmallRect = 15 * kOne;

// std::llround for |v| below 2^52, without a call: the truncation's
// remainder v - t is exact there, and halves go away from zero.
inline Int64 RoundHalfAway(double v) {
  const Int64 t = static_cast<Int64>(v);
  const double f = v - static_cast<double>(t);
  // Without branches: the fractions of coordinates follow no pattern.
  return t + static_cast<Int64>(f >= 0.5) - static_cast<Int64>(f <= -0.5);
}

// Rounds to the nearest whole pixel, halves away from zero.
Int64 Round512(Int64 z) {
  if (z >= 0) return (z + 256) / kOne * kOne;
  return -((256 - z) / kOne * kOne);
}
// Down to a whole pixel.
Int64 Floor512(Int64 z) { return z >= 0 ? z / kOne * kOne : -((-z + kOne - 1) / kOne * kOne); }

// A rectangle's extent in whole pixels: under half a pixel becomes one, and
// a fraction of about a quarter pixel or more rounds up.
Int64 SnappedSize(Int64 e) { return e < 257 ? kOne : (e + 383) / kOne * kOne; }

// Four corners (x, y pairs) that make an axis-aligned rectangle: consecutive
// corners share x or y, alternately.
template <class T>
bool IsAxisRect(const T* p) {
  const bool x_first = p[0] == p[2];
  for (int i = 0; i < 4; ++i) {
    const T* a = p + 2 * i;
    const T* b = p + 2 * ((i + 1) % 4);
    const bool need_x = (i % 2 == 0) == x_first;
    if (need_x ? a[0] != b[0] : a[1] != b[1]) return false;
  }
  return true;
}

// Writes the snapped box back to corners in their own order: each corner
// keeps the side it was on.
void WriteBack(Int64* p, const Int64 old_box[4], const Int64 box[4]) {
  for (int i = 0; i < 4; ++i) {
    p[2 * i] = p[2 * i] == old_box[0] ? box[0] : box[2];
    p[2 * i + 1] = p[2 * i + 1] == old_box[1] ? box[1] : box[3];
  }
}

}  // namespace

// Called for every point of every fill: kept inline in Prepare.
[[gnu::always_inline]] inline void PathHinter::AddStat(double x, double y, int weight) {
  if (!m_has_point) {
    m_has_point = true;
    m_bbox[0] = m_bbox[2] = x;
    m_bbox[1] = m_bbox[3] = y;
    m_prev[0] = x;
    m_prev[1] = y;
    return;
  }
  if (weight == 0) return;
  m_bbox[0] = std::min(m_bbox[0], x);
  m_bbox[1] = std::min(m_bbox[1], y);
  m_bbox[2] = std::max(m_bbox[2], x);
  m_bbox[3] = std::max(m_bbox[3], y);
  const double dx = x - m_prev[0], dy = y - m_prev[1];
  m_prev[0] = x;
  m_prev[1] = y;
  const double s = std::fabs(dx) + std::fabs(dy);
  if (!(s >= 1.0 / 1024)) return;
  if (dx < 1e-6 || dy < 1e-6) m_longest = std::max(m_longest, s);
  m_total += s;
  m_weighted += s * weight;
  // The shortness term is the largest 1 - s / 15 over the steps, which is
  // that of the shortest step (the rounded division and subtraction never
  // reverse an order): worked out once, at the end of Prepare.
  if (!m_counted || s < m_shortest) m_shortest = s;
  m_counted = true;
}

bool PathHinter::Prepare(const PathData& path, const Common::Matrix2D& ctm, bool fill) {
  m_ops.clear();
  m_pts.clear();
  m_has_point = false;
  m_total = m_weighted = m_short = m_longest = 0;
  m_shortest = 0;
  m_counted = false;
  m_subpaths = 0;
  m_score = 0;
  const std::vector<UChar>& ops = path.Ops();
  const std::vector<double>& in = path.Points();
  const size_t n = ops.size();
  size_t k = 0;
  size_t start = 0;  // index in m_pts of the subpath's first point
  bool bad = false;
  auto xf = [&](size_t at, double& ox, double& oy) {
    ox = ctm.a * in[at] + ctm.c * in[at + 1] + ctm.h;
    oy = ctm.b * in[at] + ctm.d * in[at + 1] + ctm.v;
    if (!std::isfinite(ox) || !std::isfinite(oy)) bad = true;
  };
  auto last = [&]() -> int { return m_ops.empty() ? -1 : m_ops.back(); };
  auto drawn = [&]() { return last() == PathData::kLineTo || last() == PathData::kCurveTo; };
  for (size_t i = 0; i < n && !bad; ++i) {
    const UChar op = ops[i];
    const int next = i + 1 < n ? ops[i + 1] : -1;
    switch (op) {
      case PathData::kMoveTo: {
        if (k + 2 > in.size()) return false;
        double x, y;
        xf(k, x, y);
        k += 2;
        // A move with nothing drawn from it.
        if (fill && (next < 0 || next == PathData::kMoveTo)) break;
        if (drawn()) ++m_subpaths;
        start = m_pts.size();
        m_ops.push_back(op);
        m_pts.insert(m_pts.end(), {x, y});
        AddStat(x, y, 1);
        break;
      }
      case PathData::kLineTo: {
        if (k + 2 > in.size()) return false;
        double x, y;
        xf(k, x, y);
        k += 2;
        if (fill && (next < 0 || next == PathData::kClose)) {
          // The line back to the start of a rectangle, which the close draws.
          const size_t m = m_ops.size();
          const bool rect_return = m >= 4 && m_ops[m - 4] == PathData::kMoveTo && m_ops[m - 3] == PathData::kLineTo &&
                                   m_ops[m - 2] == PathData::kLineTo && m_ops[m - 1] == PathData::kLineTo &&
                                   m_pts[start] == x && m_pts[start + 1] == y;
          if (rect_return || last() == PathData::kClose) break;
        }
        m_ops.push_back(op);
        m_pts.insert(m_pts.end(), {x, y});
        AddStat(x, y, 1);
        break;
      }
      case PathData::kCurveTo: {
        if (k + 6 > in.size()) return false;
        double p[6];
        xf(k, p[0], p[1]);
        xf(k + 2, p[2], p[3]);
        xf(k + 4, p[4], p[5]);
        k += 6;
        if (fill && last() == PathData::kClose && next == PathData::kClose) break;
        m_ops.push_back(op);
        m_pts.insert(m_pts.end(), p, p + 6);
        AddStat(p[0], p[1], 0);
        AddStat(p[2], p[3], 0);
        AddStat(p[4], p[5], 2);
        break;
      }
      case PathData::kClose:
        if (fill && last() == PathData::kClose) break;
        if (drawn()) {
          ++m_subpaths;
          if (start + 1 < m_pts.size()) AddStat(m_pts[start], m_pts[start + 1], 1);
        }
        m_ops.push_back(op);
        break;
      default:
        return false;
    }
  }
  if (bad) return false;
  if (fill && drawn()) {
    m_ops.push_back(PathData::kClose);
    ++m_subpaths;
  }
  if (m_counted) m_short = std::max(0.0, 1 - m_shortest / 15);
  const double extent = (m_bbox[2] - m_bbox[0]) + (m_bbox[3] - m_bbox[1]);
  if (m_total > 0 && extent > 0)
    m_score = m_total / (2 * extent) * m_short * (m_weighted / m_total) *
              std::max(0.0, 1 - 0.04 * m_longest) * m_subpaths;
  return !m_pts.empty();
}

void PathHinter::ToPath(PathData& out) const {
  out.Clear();
  out.Reserve(m_ops.size(), m_pts.size());
  size_t k = 0;
  for (UChar op : m_ops) {
    switch (op) {
      case PathData::kMoveTo:
        out.MoveTo(m_pts[k], m_pts[k + 1]);
        k += 2;
        break;
      case PathData::kLineTo:
        out.LineTo(m_pts[k], m_pts[k + 1]);
        k += 2;
        break;
      case PathData::kCurveTo:
        out.CurveTo(m_pts[k], m_pts[k + 1], m_pts[k + 2], m_pts[k + 3], m_pts[k + 4], m_pts[k + 5]);
        k += 6;
        break;
      case PathData::kClose:
        out.Close();
        break;
    }
  }
}

bool PathHinter::HintStroke(const PathData& path, const Common::Matrix2D& ctm, double& width, PathData& out) {
  if (!Prepare(path, ctm, false) || !(m_score < kMaxComplexity)) return false;
  if (m_ops.empty() || m_ops[0] != PathData::kMoveTo) return false;
  const double line_width = std::fabs(width);
  if (!(line_width < 1e6)) return false;
  double w = std::max(1.0, std::floor(line_width + 0.75));
  const bool single = m_pts.size() == 4;
  bool adjusted = false;
  auto snap = [&](double c) {
    if (!single) return std::fmod(w, 2) == 1 ? std::floor(c) + 0.5 : std::floor(c + 0.5);
    // One line: its width is chosen with its position.
    const double h = line_width / 2;
    const double frac = h - std::floor(h);
    if (std::fabs(frac - 0.5) <= 0.25) {
      w = 2 * std::floor(0.2 + h) + 1;
      return std::floor(c) + 0.5;
    }
    w = 2 * std::floor(0.7 + h);
    if (w == 0) {
      w = 1;
      return std::floor(c) + 0.5;
    }
    return std::floor(c + 0.5);
  };
  auto segment = [&](size_t i, size_t j) {
    double& x0 = m_pts[i];
    double& y0 = m_pts[i + 1];
    double& x1 = m_pts[j];
    double& y1 = m_pts[j + 1];
    const double dx = std::fabs(x1 - x0), dy = std::fabs(y1 - y0);
    if ((x0 == x1 && y0 != y1) || (dx <= 0.5 && dx > 0 && dy / dx >= 28.64)) {
      x0 = x1 = snap((x0 + x1) / 2);
      adjusted = true;
    } else if ((y0 == y1 && x0 != x1) || (dy <= 0.5 && dx > 0 && dy / dx <= 0.035)) {
      y0 = y1 = snap((y0 + y1) / 2);
      adjusted = true;
    } else if (dx == 0 && dy == 0 && single) {
      const double sx = snap(x0), sy = snap(y0);
      x0 = x1 = sx;
      y0 = y1 = sy;
      adjusted = true;
    }
  };
  size_t k = 0, cur = 0, start = 0, points = 0;
  for (UChar op : m_ops) {
    switch (op) {
      case PathData::kMoveTo:
        cur = start = k;
        points = 1;
        k += 2;
        break;
      case PathData::kLineTo:
        segment(cur, k);
        cur = k;
        ++points;
        k += 2;
        break;
      case PathData::kCurveTo:
        cur = k + 4;
        points += 3;
        k += 6;
        break;
      case PathData::kClose:
        if (points >= 3) segment(cur, start);
        cur = start;
        break;
    }
  }
  if (!adjusted) return false;
  width = w;
  ToPath(out);
  return true;
}

void PathHinter::SnapRect(Int64 r[4], bool clip_mode) const {
  const Int64 w = r[2] - r[0], h = r[3] - r[1];
  const bool clipped = m_clip && m_clip->Clipped();
  Int64 pixel[4] = {0, 0, 0, 0}, exact[4] = {0, 0, 0, 0};
  if (clipped) {
    pixel[0] = Int64(m_clip->X0()) * kOne;
    pixel[1] = Int64(m_clip->Y0()) * kOne;
    pixel[2] = Int64(m_clip->X1()) * kOne;
    pixel[3] = Int64(m_clip->Y1()) * kOne;
    for (int i = 0; i < 4; ++i)
      exact[i] = static_cast<Int64>(std::llround(std::clamp(m_clip->Exact()[i], -4e6, 4e6) * kOne));
  }
  auto snap_box = [&]() {
    const Int64 sw = SnappedSize(w), sh = SnappedSize(h);
    const Int64 cx = (r[0] + r[2]) / 2, cy = (r[1] + r[3]) / 2;
    r[0] = Round512(cx - sw / 2);
    r[2] = r[0] + sw;
    r[1] = Round512(cy - sh / 2);
    r[3] = r[1] + sh;
  };
  if (clip_mode) {
    snap_box();
    if (!clipped) return;
    // Edges within a pixel of the clip's edges go onto them.
    for (int i = 0; i < 4; ++i) {
      const Int64 f = Floor512(r[i]);
      if (f == pixel[i] - kOne || f == pixel[i]) r[i] = pixel[i];
    }
    return;
  }
  if (clipped) {
    // A thin bar crossing the clip's edge keeps its visible width and starts
    // exactly at the clip's pixel edge.
    for (int axis = 0; axis < 2; ++axis) {
      if ((axis == 0 ? w : h) >= 2 * kOne) continue;
      Int64& lo = r[axis];
      Int64& hi = r[axis + 2];
      if (lo < pixel[axis] && exact[axis] < hi) {
        const Int64 visible = hi - exact[axis];
        lo = pixel[axis];
        hi = pixel[axis] + visible;
      } else if (pixel[axis + 2] < hi && lo < exact[axis + 2]) {
        const Int64 visible = lo - exact[axis + 2];
        hi = pixel[axis + 2];
        lo = pixel[axis + 2] + visible;
      }
    }
  }
  if (w <= kSmallRect && h <= kSmallRect) return;
  snap_box();
}

namespace {

// Whole fixed-point units around a box in pixels, one unit wider each way
// than the rounding can reach; false beyond the range hinted.
bool FixedBox(const double* b, Int64 out[4]) {
  constexpr double kReach = 1e6;
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(b[i]) < kReach)) return false;
  out[0] = static_cast<Int64>(std::floor(b[0] * kOne)) - 1;
  out[1] = static_cast<Int64>(std::floor(b[1] * kOne)) - 1;
  out[2] = static_cast<Int64>(std::ceil(b[2] * kOne)) + 1;
  out[3] = static_cast<Int64>(std::ceil(b[3] * kOne)) + 1;
  return out[0] <= out[2] && out[1] <= out[3];
}

}  // namespace

void PathHinter::MeasureSteps(const PathData& path, ShapeSteps& s) {
  s = ShapeSteps();
  const std::vector<UChar>& ops = path.Ops();
  const std::vector<double>& pts = path.Points();
  const size_t n = ops.size();
  if (n == 0 || ops.back() != PathData::kClose) return;
  size_t k = 0;
  int last = -1;  // the last operator Prepare keeps
  bool have_prev = false, have_first = false;
  double prev[2] = {0, 0}, start[2] = {0, 0};
  // A line just before a close may be left out (a rectangle's return):
  // the point before it, from which the close may then step.
  bool maybe_left = false;
  double before[2] = {0, 0};
  auto drawn = [&]() { return last == PathData::kLineTo || last == PathData::kCurveTo; };
  auto reach = [&](const double* a, const double* b) {
    s.max_step = std::max(s.max_step, std::fabs(b[0] - a[0]) + std::fabs(b[1] - a[1]));
  };
  auto taken = [&](const double* a, const double* b, double weight) {
    const double dx = std::fabs(b[0] - a[0]), dy = std::fabs(b[1] - a[1]);
    s.sum_x += weight * dx;
    s.sum_y += weight * dy;
    s.weight += weight;
    if (dx + dy > 0 && (!s.has_min || dx + dy < s.min_x + s.min_y)) {
      s.has_min = true;
      s.min_x = dx;
      s.min_y = dy;
    }
  };
  for (size_t i = 0; i < n; ++i) {
    const UChar op = ops[i];
    const int next = i + 1 < n ? ops[i + 1] : -1;
    switch (op) {
      case PathData::kMoveTo: {
        if (k + 2 > pts.size()) return;
        const double p[2] = {pts[k], pts[k + 1]};
        k += 2;
        if (next < 0 || next == PathData::kMoveTo) break;
        if (have_prev) reach(prev, p);
        if (!have_first) {
          s.first[0] = p[0];
          s.first[1] = p[1];
          have_first = true;
        }
        if (drawn()) ++s.subpaths;
        start[0] = prev[0] = s.last[0] = p[0];
        start[1] = prev[1] = s.last[1] = p[1];
        have_prev = true;
        last = op;
        break;
      }
      case PathData::kLineTo: {
        if (k + 2 > pts.size() || !have_prev || last == PathData::kClose) return;
        const double p[2] = {pts[k], pts[k + 1]};
        k += 2;
        reach(prev, p);
        if (next < 0 || next == PathData::kClose) {
          maybe_left = true;
          before[0] = prev[0];
          before[1] = prev[1];
        } else {
          taken(prev, p, 1);
        }
        prev[0] = p[0];
        prev[1] = p[1];
        last = op;
        break;
      }
      case PathData::kCurveTo: {
        if (k + 6 > pts.size() || !have_prev || last == PathData::kClose) return;
        const double p[2] = {pts[k + 4], pts[k + 5]};
        k += 6;
        reach(prev, p);
        taken(prev, p, 2);
        prev[0] = p[0];
        prev[1] = p[1];
        last = op;
        break;
      }
      case PathData::kClose:
        if (last == PathData::kClose) break;
        if (drawn()) {
          ++s.subpaths;
          reach(prev, start);
          if (maybe_left) reach(before, start);
          prev[0] = start[0];
          prev[1] = start[1];
        }
        maybe_left = false;
        last = op;
        break;
      default:
        return;
    }
  }
  s.usable = have_first;
}

void PathHinter::PlaceShape(const Common::Matrix2D& m, const double* b, double margin, double* out) {
  const double xs[4] = {b[0], b[2], b[0], b[2]}, ys[4] = {b[1], b[1], b[3], b[3]};
  out[0] = out[1] = std::numeric_limits<double>::infinity();
  out[2] = out[3] = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < 4; ++i) {
    const double x = m.a * xs[i] + m.c * ys[i] + m.h, y = m.b * xs[i] + m.d * ys[i] + m.v;
    out[0] = std::min(out[0], x);
    out[1] = std::min(out[1], y);
    out[2] = std::max(out[2], x);
    out[3] = std::max(out[3], y);
  }
  out[0] -= margin;
  out[1] -= margin;
  out[2] += margin;
  out[3] += margin;
}

void PathHinter::ComplexityFloor::Add(const ShapeSteps& s, const Common::Matrix2D& m, double margin,
                                      const double placed[4]) {
  if (!s.usable) m_usable = false;
  if (!m_usable) return;
  const double a = std::fabs(m.a), b = std::fabs(m.b), c = std::fabs(m.c), d = std::fabs(m.d);
  // A step's length on the page (|dx| + |dy|) lies between these bounds of
  // its own |dx| and |dy|, and the arithmetic that places its two ends errs
  // by less than four margins.
  const double slack = 4 * margin;
  const double least = (a - b) * s.sum_x + (d - c) * s.sum_y;
  m_weighted += std::max(0.0, least) - s.weight * (1.0 / 1024 + slack);
  if (s.has_min) {
    const double low = (a - b) * s.min_x + (d - c) * s.min_y - slack;
    const double high = (a + b) * s.min_x + (c + d) * s.min_y + slack;
    // Taken for sure when not below the smallest step counted.
    if (low >= 1.0 / 1024 && (!m_has_short || high < m_shortest)) {
      m_shortest = high;
      m_has_short = true;
    }
  }
  m_longest = std::max(m_longest, std::max(a + b, c + d) * s.max_step + slack);
  const double first[2] = {m.a * s.first[0] + m.c * s.first[1] + m.h, m.b * s.first[0] + m.d * s.first[1] + m.v};
  if (m_any) {
    m_longest = std::max(m_longest, std::fabs(first[0] - m_last[0]) + std::fabs(first[1] - m_last[1]) + 2 * slack);
    m_box[0] = std::min(m_box[0], placed[0]);
    m_box[1] = std::min(m_box[1], placed[1]);
    m_box[2] = std::max(m_box[2], placed[2]);
    m_box[3] = std::max(m_box[3], placed[3]);
  } else {
    std::copy(placed, placed + 4, m_box);
  }
  m_last[0] = m.a * s.last[0] + m.c * s.last[1] + m.h;
  m_last[1] = m.b * s.last[0] + m.d * s.last[1] + m.v;
  m_subpaths += s.subpaths;
  m_any = true;
}

double PathHinter::ComplexityFloor::Value() const {
  if (!m_usable || !m_any || !m_has_short || !(m_weighted > 0)) return 0;
  const double extent = (m_box[2] - m_box[0]) + (m_box[3] - m_box[1]);
  if (!(extent > 0)) return 0;
  // The score is weighted / (2 extent) times the shortness and length
  // terms and the subpaths (Prepare); each factor here is on the low side.
  const double shortness = std::max(0.0, 1 - m_shortest / 15);
  const double length = std::max(0.0, 1 - 0.04 * m_longest);
  // Rounding in the score's own arithmetic is far below this.
  return m_weighted / (2 * extent) * shortness * length * static_cast<double>(m_subpaths) * (1 - 1e-9);
}

bool PathHinter::ComplexityFloor::Refused() const { return Value() >= kMaxComplexity; }

bool PathHinter::SnappedWithin(int axis, Int64 lo, Int64 hi) const {
  const std::vector<Int64>& keys = m_snap_keys[axis];
  if (keys.empty()) return false;
  // Narrow ranges are first looked up in the bit filter.
  const std::vector<UInt64>& seen = m_snap_seen[axis];
  if (hi - lo < 8 && !seen.empty()) {
    bool maybe = false;
    for (Int64 v = lo; v <= hi && !maybe; ++v) {
      const size_t bit = static_cast<size_t>((static_cast<UInt64>(v) * 0x9E3779B97F4A7C15ull) >> 48);
      maybe = (seen[bit >> 6] >> (bit & 63)) & 1;
    }
    if (!maybe) return false;
  }
  auto at = std::lower_bound(keys.begin(), keys.end(), lo);
  return at != keys.end() && *at <= hi;
}

void PathHinter::SortAxes(const double* points, size_t count, ShapeAxes& out) {
  out.made = true;
  out.xs.clear();
  out.ys.clear();
  // Values that are not numbers have no order: such a shape is looked at
  // point by point.
  for (size_t i = 0; i < 2 * count; ++i)
    if (!(points[i] == points[i])) return;
  out.xs.resize(count);
  out.ys.resize(count);
  for (size_t i = 0; i < count; ++i) {
    out.xs[i] = points[2 * i];
    out.ys[i] = points[2 * i + 1];
  }
  for (std::vector<double>* v : {&out.xs, &out.ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
}

bool PathHinter::KeepsShape(const Common::Matrix2D& m, double margin, const double* points, size_t count,
                            const double placed[4], const double* rects, size_t rect_count,
                            ShapeAxes* axes) const {
  Int64 f[4];
  if (!FixedBox(placed, f)) return false;
  // A rectangle keeps its corners when small (SnapRect) and, under a
  // clip, when inside the clip's pixels (no thin bar crosses its edge).
  const bool clipped = m_clip && m_clip->Clipped();
  for (size_t i = 0; i < rect_count; ++i) {
    double b[4];
    Int64 r[4];
    PlaceShape(m, rects + 4 * i, margin, b);
    if (!FixedBox(b, r)) return false;
    if (r[2] - r[0] > kSmallRect || r[3] - r[1] > kSmallRect) return false;
    if (clipped && (r[0] < Int64(m_clip->X0()) * kOne || r[1] < Int64(m_clip->Y0()) * kOne ||
                    r[2] > Int64(m_clip->X1()) * kOne || r[3] > Int64(m_clip->Y1()) * kOne))
      return false;
  }
  // Points on a coordinate snapped before would follow it. The snapped
  // coordinates within the shape's box are taken out first (mostly none,
  // or a few); each point is then held against them.
  constexpr size_t kFew = 8;
  Int64 near[2][kFew];
  size_t found[2] = {0, 0};
  bool many[2] = {false, false};
  for (int axis = 0; axis < 2; ++axis) {
    const std::vector<Int64>& keys = m_snap_keys[axis];
    for (auto at = std::lower_bound(keys.begin(), keys.end(), f[axis]); at != keys.end() && *at <= f[axis + 2];
         ++at) {
      if (found[axis] == kFew) {
        many[axis] = true;
        break;
      }
      near[axis][found[axis]++] = *at;
    }
  }
  if (found[0] == 0 && found[1] == 0) return true;
  const double slack = margin * kOne;
  // Whether the point's coordinate `v` (fixed point) may round, as HintFill
  // rounds (which never reverses an order), onto a snapped one.
  // A rounded end lies within half a unit of its value, so a snapped
  // coordinate more than `reach` away cannot be met: most points are passed
  // on a subtraction per coordinate, and only the rest are rounded (a value
  // that is not a number is rounded too, as before).
  const double reach = slack + 1;
  double near_value[2][kFew];
  for (int axis = 0; axis < 2; ++axis)
    for (size_t k = 0; k < found[axis]; ++k) near_value[axis][k] = static_cast<double>(near[axis][k]);
  auto lands = [&](int axis, double v) {
    if (!many[axis]) {
      bool close = false;
      for (size_t k = 0; k < found[axis]; ++k) close |= !(std::fabs(v - near_value[axis][k]) > reach);
      if (!close) return false;
    }
    const Int64 lo = RoundHalfAway(v - slack), hi = RoundHalfAway(v + slack);
    if (many[axis]) return SnappedWithin(axis, lo, hi);
    for (size_t k = 0; k < found[axis]; ++k)
      if (near[axis][k] >= lo && near[axis][k] <= hi) return true;
    return false;
  };
  // The shape keeps its place unless some point lands on either axis.
  const bool finite = std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
                      std::isfinite(m.h) && std::isfinite(m.v);
  for (int axis = 0; axis < 2; ++axis) {
    if (!found[axis]) continue;
    // Upright on this axis, a point's coordinate on it depends on its own
    // value alone (the other term is a zero), and grows or shrinks with it.
    const double scale = axis ? m.d : m.a, across = axis ? m.b : m.c, move = axis ? m.v : m.h;
    if (axes && finite && across == 0 && !axes->made) SortAxes(points, count, *axes);
    const std::vector<double>* values = axes ? (axis ? &axes->ys : &axes->xs) : nullptr;
    if (values && finite && across == 0 && !values->empty()) {
      const std::vector<double>& u = *values;
      auto at = [&](size_t i) { return (scale * u[i] + move) * kOne; };
      if (many[axis] || scale == 0) {
        for (size_t i = 0; i < u.size(); ++i)
          if (lands(axis, at(i))) return false;
        continue;
      }
      // Near each snapped coordinate, the values whose distance to it is
      // within `reach` (what `lands` looks at first) are one stretch of the
      // ordered values: found by halving, then each looked at in full.
      const size_t n = u.size();
      auto value = [&](size_t k) { return scale > 0 ? at(k) : at(n - 1 - k); };
      for (size_t k = 0; k < found[axis]; ++k) {
        const double snapped = near_value[axis][k];
        size_t lo = 0, hi = n;
        while (lo < hi) {
          const size_t mid = lo + (hi - lo) / 2;
          if (value(mid) - snapped < -reach) lo = mid + 1;
          else hi = mid;
        }
        for (size_t i = lo; i < n && value(i) - snapped <= reach; ++i)
          if (lands(axis, value(i))) return false;
      }
      continue;
    }
    for (size_t i = 0; i < count; ++i) {
      const double x = points[2 * i], y = points[2 * i + 1];
      if (lands(axis, axis ? (m.b * x + m.d * y + m.v) * kOne : (m.a * x + m.c * y + m.h) * kOne)) return false;
    }
  }
  return true;
}

bool PathHinter::HintSubpath(size_t& op, size_t& pt, bool clip_mode, bool axes) {
  const size_t n = m_ops.size();
  if (op + 5 <= n && m_ops[op] == PathData::kMoveTo && m_ops[op + 1] == PathData::kLineTo &&
      m_ops[op + 2] == PathData::kLineTo && m_ops[op + 3] == PathData::kLineTo &&
      m_ops[op + 4] == PathData::kClose && pt + 8 <= m_fixed.size() && IsAxisRect(&m_fixed[pt])) {
    Int64* p = &m_fixed[pt];
    const Int64 old_box[4] = {std::min(p[0], p[4]), std::min(p[1], p[5]), std::max(p[0], p[4]),
                              std::max(p[1], p[5])};
    op += 5;
    pt += 8;
    // A rectangle without width or height covers nothing and stays so.
    if (old_box[0] == old_box[2] || old_box[1] == old_box[3]) return false;
    Int64 box[4] = {old_box[0], old_box[1], old_box[2], old_box[3]};
    SnapRect(box, clip_mode);
    if (std::equal(box, box + 4, old_box)) return false;
    WriteBack(p, old_box, box);
    return true;
  }
  bool changed = false;
  size_t start = pt, cur = pt;
  while (op < n && m_ops[op] == PathData::kMoveTo) {
    start = cur = pt;
    pt += 2;
    ++op;
  }
  auto segment = [&](size_t i, size_t j) {
    if (!axes || j + 2 > m_fixed.size() || i + 2 > m_fixed.size()) return;
    Int64* a = &m_fixed[i];
    Int64* b = &m_fixed[j];
    if (a[0] == b[0] && a[1] != b[1]) {
      const Int64 c = Round512(a[0]);
      if (c != a[0]) changed = true;
      a[0] = b[0] = c;
    } else if (a[1] == b[1] && a[0] != b[0]) {
      const Int64 c = Round512(a[1]);
      if (c != a[1]) changed = true;
      a[1] = b[1] = c;
    }
  };
  while (op < n) {
    const UChar o = m_ops[op];
    if (o == PathData::kMoveTo) break;
    ++op;
    if (o == PathData::kLineTo) {
      segment(cur, pt);
      cur = pt;
      pt += 2;
    } else if (o == PathData::kCurveTo) {
      cur = pt + 4;
      pt += 6;
    } else {
      segment(cur, start);
      break;
    }
  }
  return changed;
}

bool PathHinter::ApplySnapCache(const std::vector<Int64>& before) {
  // Enough for a page of table cells; beyond it the cache starts afresh.
  constexpr size_t kCacheLimit = 4096;
  constexpr size_t kFilterBits = size_t(1) << 16;
  bool changed = false;
  for (std::vector<UInt64>& seen : m_snap_seen)
    if (seen.empty()) seen.assign(kFilterBits / 64, 0);
  // The filters stay where they are (they are cleared in place), so their
  // words are read through these.
  const UInt64* const filter[2] = {m_snap_seen[0].data(), m_snap_seen[1].data()};
  const size_t count = std::min(m_fixed.size(), before.size());
  Int64* const fixed = m_fixed.data();
  for (size_t i = 0; i < count; ++i) {
    const Int64 unsnapped = before[i];
    const size_t bit = static_cast<size_t>((static_cast<UInt64>(unsnapped) * 0x9E3779B97F4A7C15ull) >> 48);
    const bool maybe = (filter[i % 2][bit >> 6] >> (bit & 63)) & 1;
    // Most coordinates are in neither the filter nor moved: passed here.
    if (!maybe && fixed[i] == unsnapped) continue;
    std::unordered_map<Int64, Int64>& cache = m_snap_cache[i % 2];
    std::vector<UInt64>& seen = m_snap_seen[i % 2];
    auto found = maybe ? cache.find(unsnapped) : cache.end();
    if (found != cache.end()) {
      m_fixed[i] = found->second;
    } else if (m_fixed[i] != unsnapped) {
      if (cache.size() >= kCacheLimit) {
        cache.clear();
        m_snap_keys[i % 2].clear();
        std::fill(seen.begin(), seen.end(), UInt64(0));
      }
      cache.emplace(unsnapped, m_fixed[i]);
      std::vector<Int64>& keys = m_snap_keys[i % 2];
      const auto at = std::lower_bound(keys.begin(), keys.end(), unsnapped);
      if (at == keys.end() || *at != unsnapped) keys.insert(at, unsnapped);
      seen[bit >> 6] |= UInt64(1) << (bit & 63);
    }
    if (m_fixed[i] != unsnapped) changed = true;
  }
  return changed;
}

bool PathHinter::HintFill(const PathData& path, const Common::Matrix2D& ctm, bool winding, bool clip_mode,
                          PathData& out) {
  // Complex paths (text runs, most of them) are refused before any point
  // is converted.
  if (!Prepare(path, ctm, true) || !(m_score < kMaxComplexity)) return false;
  m_fixed.resize(m_pts.size());
  for (size_t i = 0; i < m_pts.size(); ++i) {
    const double v = m_pts[i] * kOne;
    if (!(std::fabs(v) < kFixedLimit)) return false;
    m_fixed[i] = RoundHalfAway(v);
  }
  bool snap = m_subpaths < 2 || winding;
  if (!snap && m_subpaths <= 10) {
    // Up to ten rectangles that do not overlap.
    std::vector<std::array<Int64, 4>> boxes;
    size_t pt = 0;
    snap = true;
    for (size_t op = 0; op < m_ops.size() && snap;) {
      if (op + 5 <= m_ops.size() && m_ops[op] == PathData::kMoveTo && m_ops[op + 1] == PathData::kLineTo &&
          m_ops[op + 2] == PathData::kLineTo && m_ops[op + 3] == PathData::kLineTo &&
          m_ops[op + 4] == PathData::kClose && IsAxisRect(&m_fixed[pt])) {
        const Int64* p = &m_fixed[pt];
        boxes.push_back({std::min(p[0], p[4]), std::min(p[1], p[5]), std::max(p[0], p[4]), std::max(p[1], p[5])});
        op += 5;
        pt += 8;
      } else {
        snap = false;
      }
    }
    for (size_t i = 0; snap && i < boxes.size(); ++i)
      for (size_t j = i + 1; snap && j < boxes.size(); ++j)
        if (boxes[i][0] < boxes[j][2] && boxes[j][0] < boxes[i][2] && boxes[i][1] < boxes[j][3] &&
            boxes[j][1] < boxes[i][3])
          snap = false;
  }
  m_before = m_fixed;
  const std::vector<Int64>& before = m_before;
  if (snap) {
    const bool axes =
        clip_mode || (m_bbox[2] - m_bbox[0] > kAxisFillSize && m_bbox[3] - m_bbox[1] > kAxisFillSize);
    size_t op = 0, pt = 0;
    while (op < m_ops.size()) {
      const size_t at = op;
      HintSubpath(op, pt, clip_mode, axes);
      if (op == at) ++op;  // a stray close
    }
  }
  if (!ApplySnapCache(before)) return false;
  for (size_t i = 0; i < m_pts.size(); ++i) m_pts[i] = static_cast<double>(m_fixed[i]) / kOne;
  ToPath(out);
  return true;
}

bool PathHinter::HintQuad(double corners[8]) {
  Int64 p[8];
  for (int i = 0; i < 8; ++i) {
    const double v = corners[i] * kOne;
    if (!(std::fabs(v) < kFixedLimit)) return false;
    p[i] = RoundHalfAway(v);
  }
  m_fixed.assign(p, p + 8);
  m_before = m_fixed;
  const std::vector<Int64>& before = m_before;
  m_ops = {PathData::kMoveTo, PathData::kLineTo, PathData::kLineTo, PathData::kLineTo, PathData::kClose};
  size_t op = 0, pt = 0;
  HintSubpath(op, pt, true, true);
  if (!ApplySnapCache(before)) return false;
  for (int i = 0; i < 8; ++i) corners[i] = static_cast<double>(m_fixed[static_cast<size_t>(i)]) / kOne;
  return true;
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
