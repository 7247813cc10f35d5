// Pie, doughnut, pie-of-pie and sunburst charts: rings of slices around one
// centre, clockwise from the first-slice angle (degrees from twelve
// o'clock, y downward), with their data labels.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "Layout/FlowDocument/impl/Chart/ChartDrawing.h"

namespace kyv {
namespace Layout {

namespace {

// Sizes the plot rectangle, turns the values into rings of angular slices, draws them with the
// chart pen and then places the labels. Run fits the rectangle to one pie or two side by side and
// picks the drawing path. Plain and split pies go through DrawRings, and a sunburst first builds a
// tree of segments and flattens it into rings. These paths all meet in Slice and PlaceLabel. Each
// placed label box is added to the taken list in the shared layout state, so drawing order decides
// which labels later best-fit ones must avoid.
constexpr double kPi = 3.14159265358979323846;

// Reduces the angle by whole turns before converting, so start angles and running sums beyond 360
// are accepted: 450 gives 1.75, then 0.75, then 0.25 of a turn, which is a quarter turn clockwise.
double Radians(double degrees) { return (std::fmod(degrees / 360 + 0.5, 1.0) - 0.5) * 2 * kPi; }

// Sweep and middle angle of each point in degrees, keyed by point index. DrawRings fills both maps
// together, so a key found in one is also in the other.
struct SliceMaps {
  std::map<Int32, double> sweep, mid;
};

class PieDrawer {
public:
  PieDrawer(ChartLayoutState& state) : m_state(state), m_chart(*state.chart), m_pen(state.pen) {}

  void Run(ChartRect rect);

private:
  // Centre, inner radius r and outer radius R of one ring. An r of 0 means slices that reach the
  // centre.
  struct Ring {
    Int32 cx, cy, r, R;
  };
  // A point's own explosion wins when it is 0 or more; a negative one means not set and falls back
  // to the series value. The result is a percentage of the outer radius, held to 0 to 400.
  Int32 Explosion(const SimpleChartDataSeries& s, Int32 k) const {
    const Int32 own = s.PointExplosion(k);
    return std::clamp(own >= 0 ? own : s.PointExplosion(), 0, 400);
  }
  void Slice(double a, double b, const SimpleChartDataSeries& s, Int32 k, UInt32 colour, const Ring& ring);
  void DrawRings(const ChartRect& rect, const std::vector<const SimpleChartDataSeries*>& series, double start);
  void RingLabels(const SimpleChartDataSeries& s, const SliceMaps& maps, const Ring& ring, double total);
  // The label's text laid out to fit the slice (its size and the width it
  // was laid out at), searched in bands of rows through the slice; none
  // when it fits nowhere.
  std::optional<std::pair<ChartText::Size, Int32>> FitInSlice(const ChartTextLines& lines,
                                                              const SimpleChartDataLabel& label, double mu,
                                                              double sweep, const Ring& ring);
  void PlaceLabel(const SimpleChartDataLabel& label, const std::string& text, double mu, double sweep, Int32 kind,
                  const Ring& ring, Int32 explosion, bool centred);
  void DrawPieOfPie(const ChartRect& rect);
  void DrawSunburst(const ChartRect& rect);

  ChartLayoutState& m_state;
  SimpleChart& m_chart;
  ChartPen& m_pen;
};

// Draws one slice from angle a to angle b, both in degrees. The whole slice moves outward along
// its bisector by its explosion: 20 percent with R = 1000 shifts its centre by 200. Unlike in
// PlaceLabel, mu is in radians here.
void PieDrawer::Slice(double a, double b, const SimpleChartDataSeries& s, Int32 k, UInt32 colour, const Ring& ring) {
  const double sweep = b - a;
  const bool full = std::fabs(sweep - 360) < 0.01;
  const Int32 R = ring.R;
  const Int32 ri = ring.r;
  const double mu = Radians((a + b) / 2);
  const Int32 d = ChartNint(Explosion(s, k) / 100.0 * R);
  const Int32 cx = ring.cx + ChartNint(std::sin(mu) * d), cy = ring.cy + ChartNint(-std::cos(mu) * d);
  auto at = [&](Int32 radius, double deg, Int32& x, Int32& y) {
    x = cx + ChartNint(radius * std::sin(Radians(deg)));
    y = cy + ChartNint(-radius * std::cos(Radians(deg)));
  };
  // A visible point fill comes first, then a visible series fill. With neither, chosen stays null
  // and the palette colour passed in is used.
  const SimpleChartFillProperties* pf = s.FindPointFill(k);
  const SimpleChartFillProperties* chosen = nullptr;
  if (pf != nullptr && pf->IsVisible()) {
    chosen = pf;
  } else if (s.Fill().IsVisible()) {
    chosen = &s.Fill();
  }
  const SimpleChartLineProperties* pl = s.FindPointLine(k);
  m_pen.End();
  m_pen.Line(pl != nullptr ? *pl : s.Line());
  // A gradient spans the slice's whole circle.
  m_pen.Fill(chosen != nullptr ? chosen->Color() : colour, chosen, ChartRect{cx - R, cy - R, 2 * R, 2 * R});
  Int32 sx, sy, ex, ey;
  at(R, a, sx, sy);
  at(R, b, ex, ey);
  // A full circle starts and ends at the same point, which leaves a single arc undefined, so it is
  // drawn as two half arcs through the opposite point.
  if (full) {
    Int32 ox, oy;
    at(R, a + 180, ox, oy);
    m_pen.MoveTo(sx, sy);
    m_pen.ArcTo(R, ox, oy, eCCWLarge);
    m_pen.ArcTo(R, sx, sy, eCCWLarge);
    if (ri > 0) {
      // The hole runs the other way round so that it stays empty.
      Int32 ix, iy, jx, jy;
      at(ri, a, ix, iy);
      at(ri, a + 180, jx, jy);
      m_pen.Close();
      m_pen.MoveTo(ix, iy);
      m_pen.ArcTo(ri, jx, jy, eCWLarge);
      m_pen.ArcTo(ri, ix, iy, eCWLarge);
    }
    m_pen.Close();
  } else {
    m_pen.MoveTo(sx, sy);
    // The outer arc goes from a to b, and the inner arc comes back from b to a in the opposite
    // direction. Both must switch between the small and large arc at the same 180 degrees, or the
    // two edges would bound different slices.
    m_pen.ArcTo(R, ex, ey, sweep < 180 ? eCCWSmall : eCCWLarge);
    if (ri > 0) {
      Int32 ix, iy, jx, jy;
      at(ri, b, ix, iy);
      at(ri, a, jx, jy);
      m_pen.LineTo(ix, iy);
      m_pen.ArcTo(ri, jx, jy, sweep < 180 ? eCWSmall : eCWLarge);
    } else {
      m_pen.LineTo(cx, cy);
    }
    m_pen.LineTo(sx, sy);
    m_pen.Close();
  }
  m_pen.End();
}

// Measures the text, finds a position for the box, keeps it within the layout area, draws it and
// records it as taken. Here mu is the slice's middle angle in degrees. Only best-fit labels are
// pushed away from boxes already placed; the others stay at their chosen position even when they
// overlap.
void PieDrawer::PlaceLabel(const SimpleChartDataLabel& label, const std::string& text, double mu, double sweep,
                           Int32 kind, const Ring& ring, Int32 explosion, bool centred) {
  const Int32 W = m_state.width, H = m_state.height;
  const ChartTextLines lines = ChartTextFromString(text);
  const bool fixed = label.LabelWidth() > 0 && label.LabelHeight() > 0;
  // A label's own width counts only when its height is set too. Otherwise the text may take a
  // fifth of the layout width, but at least 400: a width of 1500 gives 400 and one of 5000 gives
  // 1000.
  const Int32 max_w = fixed ? label.LabelWidth() : std::max(400, W / 5);
  ChartText::Size size = m_state.text.Measure(lines, label.ParagraphStyle(), max_w);
  Int32 place_width = size.w + 40;
  // Computes the top left corner of the box for label position k, reading size by reference, so it
  // must run after a fit has replaced size. The centre position uses the middle of the ring: r =
  // 500 and R = 1000 give radius 750. Any kind not tested here is treated as outside end.
  auto corner = [&](Int32 k, Int32& x, Int32& y) {
    const ChartOffset edge = LabelEdgeOffset(size.w, size.h, mu);
    double radius = ring.R;
    ChartOffset off{edge.x, edge.y};
    if (k == kLabelCenter) {
      radius = (ring.r + ring.R) / 2.0;
      off = {0, 0};
    } else if (k == kLabelInsideEnd) {
      off = {-edge.x, -edge.y};
    } else if (k == kLabelInsideBase) {
      radius = ring.r;
    }
    // The same outward shift as in Slice, so that the label follows its exploded slice.
    const double d = ChartNint(explosion / 100.0 * ring.R);
    Int32 ax = ChartNint(std::sin(Radians(mu)) * (radius + d)), ay = ChartNint(-std::cos(Radians(mu)) * (radius + d));
    // A slice that fills the whole ring has no meaningful direction, so its label sits on the
    // ring's centre.
    if (centred) ax = ay = 0, off = {0, 0};
    x = ax + off.x - size.w / 2 + ring.cx;
    y = ay + off.y + ring.cy - size.h / 2;
  };
  Int32 x, y;
  bool best_fit = kind == kLabelBestFit;
  if (best_fit) {
    kind = kLabelOutsideEnd;
    // Without a fit the label goes outside the slice. When it fits but has a manual offset, the
    // fitted size is kept and the offset is still applied from the outside-end position.
    if (const std::optional<std::pair<ChartText::Size, Int32>> fit = FitInSlice(lines, label, mu, sweep, ring)) {
      size = fit->first;
      place_width = std::min(size.w + 40, fit->second);
      kind = label.XPositionOffset() != 0 || label.YPositionOffset() != 0 ? kLabelOutsideEnd : kLabelInsideEnd;
    }
  }
  corner(kind, x, y);
  // Moves the box into the layout area and reports whether it had to move. The upper bounds stop
  // at 0 because std::clamp needs an ordered range; a box larger than the area therefore starts at
  // 0.
  auto clamp = [&](Int32& px, Int32& py) {
    bool clamped = false;
    const Int32 nx = std::clamp(px, 0, std::max(0, W - size.w)), ny = std::clamp(py, 0, std::max(0, H - size.h));
    clamped = nx != px || ny != py;
    px = nx, py = ny;
    return clamped;
  };
  bool clamped = clamp(x, y);
  if (best_fit) {
    // Push the box away from the labels and titles already placed.
    for (int pass = 0; pass < 20; ++pass) {
      const Int32 dx0 = x + size.w / 2 - ring.cx, dy0 = y + size.h / 2 - ring.cy;
      Int32 push_x = 0, push_y = 0;
      bool overlap = false;
      auto sign = [](Int64 v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
      for (const ChartRect& t : m_state.taken) {
        const Int32 ox0 = std::max(x, t.x), oy0 = std::max(y, t.y);
        const Int32 ox1 = std::min(x + size.w, t.x + t.w), oy1 = std::min(y + size.h, t.y + t.h);
        // Boxes that only touch do not count as overlapping, so a push by exactly the overlap is
        // enough to end the search.
        if (ox1 <= ox0 || oy1 <= oy0) continue;
        overlap = true;
        const Int32 ow = ox1 - ox0, oh = oy1 - oy0;
        const Int32 ox = x + size.w / 2 - (ox0 + ox1) / 2, oy = y + size.h / 2 - (oy0 + oy1) / 2;
        // Once the edge of the area has stopped the box, a push along one axis may be undone by
        // the next clamp, so it is pushed along both axes, away from the pie's centre.
        if (clamped) {
          push_x = std::max(std::abs(push_x), ow) * sign(dx0);
          push_y = std::max(std::abs(push_y), oh) * sign(dy0);
        } else if (sign(ox) == sign(dx0)) {
          push_x = std::max(std::abs(push_x), ow) * sign(dx0);
        } else if (sign(oy) != sign(dy0) && std::abs(dx0) < std::abs(dy0)) {
          push_x = std::max(std::abs(push_x), ow) * sign(ox);
        } else {
          push_y = std::max(std::abs(push_y), oh) * sign(oy);
        }
      }
      if (!overlap) break;
      x += push_x;
      y += push_y;
      clamped = clamp(x, y);
    }
  }
  // The manual offset comes after the pushing, so avoiding other boxes does not cancel it. The
  // second clamp keeps the shifted box within the area.
  x += label.XPositionOffset();
  y += label.YPositionOffset();
  clamp(x, y);
  DrawLabelBox(m_pen, label, {x, y, size.w, size.h});
  m_state.text.Place(lines, label.ParagraphStyle(), x, y, place_width, 1);
  m_state.taken.push_back({x, y, size.w, size.h});
}

// Cuts the slice into thin rows, then looks for a band of rows that is wide and tall enough for
// the text, trying one line first and then more. Returns the measured size and the width it was
// measured at, which PlaceLabel uses to cap the placing width.
std::optional<std::pair<ChartText::Size, Int32>> PieDrawer::FitInSlice(const ChartTextLines& lines,
                                                                       const SimpleChartDataLabel& label, double mu,
                                                                       double sweep, const Ring& ring) {
  const Int32 lh = std::max<Int32>(1, m_state.text.LineHeight(label.ParagraphStyle()));
  const double R = ring.R, r = ring.r;
  // Infinite angles must be turned away here, because the loops that wrap an angle into the
  // slice's turn would never end with them.
  if (!(R > 0) || !std::isfinite(mu) || !std::isfinite(sweep)) return std::nullopt;
  const double lo = mu - sweep / 2;
  // Whether a point (relative to the centre, y down) lies in the slice.
  const auto inside = [&](double px, double py) {
    const double dist = std::hypot(px, py);
    if (dist > R || dist < r) return false;
    if (sweep >= 359.99) return true;
    // The angle clockwise from twelve o'clock, brought into the turn that begins at lo. For a
    // slice from 300 to 420 degrees, a point at 10 becomes 370 and counts as inside.
    double ang = std::atan2(px, -py) * 180 / kPi;
    while (ang < lo) ang += 360;
    while (ang > lo + 360) ang -= 360;
    return ang <= lo + sweep;
  };
  // Rows every quarter line: each row's longest run inside the slice.
  constexpr int kSamples = 256;
  constexpr size_t kMaxRows = 4096;
  std::vector<std::pair<double, double>> rows;
  // A quarter of a line height per row, with a lower limit tied to the radius so that a very small
  // line height does not produce an excessive number of rows.
  const double step = std::max(lh / 4.0, R / kMaxRows);
  for (double row = step - R; row < R && rows.size() < kMaxRows; row += step) {
    const double half = std::sqrt(std::max(0.0, R * R - row * row));
    if (half <= 0) continue;
    // Samples the circle's chord on this row from left to right. A ring's hole can split the row
    // into several runs, and only the longest one is kept.
    double best_start = 0, best_end = 0, start = 0;
    bool in = false;
    for (int i = 0; i <= kSamples; ++i) {
      const double px = -half + 2 * half * i / kSamples;
      const bool now = inside(px, row);
      if (now && !in) start = px;
      if (!now && in && px - start > best_end - best_start) best_start = start, best_end = px;
      in = now;
    }
    // A run still open at the right end of the chord has no outside sample to close it, so it is
    // closed here.
    if (in && half - start > best_end - best_start) best_start = start, best_end = half;
    if (best_end - best_start > 0) rows.emplace_back(best_start, best_end);
  }
  // The widest band of n rows: the room common to a row and the row n on.
  const auto band = [&](size_t n) {
    Int32 widest = 0;
    // Only the first and last row of a band are compared. With n equal to the number of rows there
    // is no pair left and the result is 0, which ends the search below.
    for (size_t j = 0; j + n < rows.size(); ++j)
      widest = std::max(widest, ChartNint(std::min(rows[j].second, rows[j + n].second) -
                                          std::max(rows[j].first, rows[j + n].first)));
    return widest;
  };
  // One line in the widest band of four rows (half a line to spare), then
  // two lines in the widest of eight, and so on while any band is left.
  for (size_t n = 4; n <= rows.size(); n += 4) {
    const Int32 width = band(n) + (n == 4 ? lh / 2 : 0);
    if (band(n) <= 0) break;
    // Four quarter-line rows make one line: with a line height of 200 the rows are normally 50
    // apart, so n = 8 offers a height of 400 for two lines.
    const Int32 height = static_cast<Int32>(n / 4) * lh;
    const ChartText::Size laid = m_state.text.Measure(lines, label.ParagraphStyle(), width);
    if (laid.w <= width && laid.h <= height) return std::make_pair(laid, width);
  }
  return std::nullopt;
}

// Places the labels of one ring, using the angles DrawRings has just recorded. The total is the
// sum of absolute values and is above zero, since DrawRings skips a series without one.
void PieDrawer::RingLabels(const SimpleChartDataSeries& s, const SliceMaps& maps, const Ring& ring, double total) {
  if (s.DataLabels().empty()) return;
  std::map<Int32, std::string> categories;
  if (const SimpleChartAxis* axis = m_chart.Axes().FindAxis(m_chart.DomainAxisIdFor(s))) categories = axis->Categories(0);
  std::map<Int32, double> percentages;
  bool any_percent = false;
  for (const auto& [k, l] : s.DataLabels()) any_percent = any_percent || l.ShowPercentage();
  if (any_percent) {
    // The carry keeps the whole-number percentages adding up to 100.
    double carry = 0;
    // Walks all points, not only the labelled ones, so a percentage does not depend on which
    // labels are shown. Three equal values give 33, then 33.67 rounded to 34 with -0.33 carried
    // on, then 33.
    for (const auto& [k, v] : s.Data()) {
      carry += v / total * 100;
      const double p = (carry < 0 ? -1 : 1) * std::floor(std::fabs(carry) + 0.5);
      percentages[k] = p;
      carry -= p;
    }
  }
  for (const auto& [k, label] : s.DataLabels()) {
    auto it = s.Data().find(k);
    if (it == s.Data().end() || !label.ShowsAnything()) continue;
    auto mid = maps.mid.find(k);
    // Points beyond the category walk limit were not drawn and have no angle, so they get no
    // label.
    if (mid == maps.mid.end()) continue;
    auto cat = categories.find(k);
    // A label with a percent format of its own shows the exact share.
    const double share = label.FormatCode().find('%') != std::string::npos && total != 0
                             ? it->second / total * 100
                             : (percentages.count(k) ? percentages[k] : 0);
    const std::string text = ComposeLabelText(label, it->second, share, s.Name(),
                                              cat != categories.end() ? cat->second : std::string(), true,
                                              &m_state.formatter);
    if (text.empty()) continue;
    // Position 0 on a point that makes up the whole total puts the label in the centre of the
    // ring.
    const bool centred = label.LabelPosition() == 0 && std::fabs(it->second) == total;
    PlaceLabel(label, text, mid->second, maps.sweep.at(k), label.LabelPosition(), ring, Explosion(s, k), centred);
  }
}

// Draws one ring per series, the last series outermost, starting with the outermost. The radii
// come from half the width, so the rectangle must be no wider than it is high.
void PieDrawer::DrawRings(const ChartRect& rect, const std::vector<const SimpleChartDataSeries*>& series,
                          double start_angle) {
  if (series.empty()) return;
  const double count = static_cast<double>(series.size());
  const Int32 w2 = rect.w / 2;
  const double hole = std::clamp(std::isfinite(m_chart.HoleSize()) ? m_chart.HoleSize() : 0, 0.0, 0.95);
  // The hole is a fraction of the radius, and the series share the rest equally: a hole of 0.5 and
  // two series give rings from 0.5 to 0.75 and from 0.75 to 1.
  const double thickness = (1 - hole) / count;
  const double e = std::clamp(series.back()->PointExplosion(), 0, 400);
  // Shrinks the rings to leave room for the last series' explosion. At 25 percent the scale is
  // 0.8, and a radius of 0.8 moved out by a quarter of itself ends at 1 again.
  const double scale = 100 / (e + 100);
  const Int32 cx = ChartNint(rect.x + rect.w * 0.5), cy = ChartNint(rect.y + rect.h * 0.5);
  if (!std::isfinite(start_angle)) start_angle = 0;
  for (size_t i = 0; i < series.size(); ++i) {
    const size_t j = series.size() - 1 - i;
    const SimpleChartDataSeries& s = *series[j];
    double total = 0;
    Int32 last = -1;
    // Negative values count by their size. The keys come in ascending order, so last ends as the
    // highest point index and decides how many colours are needed.
    for (const auto& [k, v] : s.Data()) total += std::fabs(v), last = k;
    if (!(total > 0) || !std::isfinite(total)) continue;
    const std::vector<UInt32> colours =
        ChartColours(m_chart, static_cast<UInt32>(std::min<Int64>(static_cast<Int64>(last) + 1, m_chart.MaxCategoryWalk())));
    Ring ring{cx, cy, ChartNint(w2 * (hole + j * thickness) * scale), ChartNint(w2 * (hole + (j + 1) * thickness) * scale)};
    SliceMaps maps;
    double start = start_angle;
    UInt32 walked = 0;
    for (const auto& [k, v] : s.Data()) {
      if (++walked > m_chart.MaxCategoryWalk()) break;
      const double pct = std::fabs(v) / total;
      KYV_LAYOUT_ASSERT(pct <= 1 && pct >= 0);
      const double sweep = pct * 360;
      // The angles are recorded for zero values too. Such a point has no slice, but its label can
      // still be placed at the angle reached so far.
      maps.sweep[k] = sweep;
      maps.mid[k] = start + sweep / 2;
      if (pct != 0) {
        const UInt32 colour = k >= 0 && static_cast<size_t>(k) < colours.size() ? colours[static_cast<size_t>(k)] : 0xFF808080;
        Slice(start, start + sweep, s, k, colour, ring);
        start += sweep;
      }
    }
    RingLabels(s, maps, ring, total);
  }
}

// Splits the first series into a main and a secondary pie, places them side by side, draws the
// connector lines and hands each pie to DrawRings as a series of its own.
void PieDrawer::DrawPieOfPie(const ChartRect& rect) {
  const SimpleChartDataSeries& first = *m_chart.Series(0);
  if (first.Data().empty()) return;
  const SimpleChartOffsetPartInfo& info = *m_chart.OffsetPartInfo();
  std::map<Int32, double> main, secondary;
  info.SplitValues(first.Data(), main, secondary);
  SimpleChartDataSeries main_series(&m_chart, StringRef("Main")), second_series(&m_chart, StringRef("Secondary"));
  main_series.CopyFrom(first);
  main_series.SetName(StringRef("Main"));
  second_series.CopyFrom(first);
  second_series.SetName(StringRef("Secondary"));
  main_series.SetData(main, std::max<UInt32>(static_cast<UInt32>(main.size()), first.PointCount() + 1));
  second_series.SetData(secondary, std::max<UInt32>(static_cast<UInt32>(secondary.size()), first.PointCount()));
  double sum = 0;
  for (const auto& [k, v] : main) sum += v;
  const double f = sum != 0 && !main.empty() ? main.rbegin()->second / sum : 0;
  // Turns the main pie so that its last slice, the aggregate, is centred on three o'clock, facing
  // the secondary pie. With a share of 0.2 the start is 126 degrees and the last slice runs from
  // 54 to 126.
  const double a = 90 + (std::isfinite(f) ? f : 0) * 180;
  const double g = std::clamp(info.GapWidth(), 0.0, 500.0) / 100, s = std::clamp(info.SecondPieSize(), 5.0, 200.0) / 100;
  const double half = rect.w * 0.5;
  const double gap = half / (s * g * 0.5 + 2) * g;
  ChartRect m{rect.x, rect.y, rect.w - std::min(rect.w, ChartNint(gap * s * 0.5 + half)), rect.h};
  const Int32 q = std::min(rect.w, ChartNint((1 - s * 0.5) * gap + half));
  ChartRect sec{rect.x + q, rect.y, rect.w - q, rect.h};
  // Trims one width so that the secondary pie's width is s times the main one's. The cut is taken
  // from the left of the main part or the right of the secondary part, which leaves the gap
  // between them as it was.
  const Int32 e = ChartNint(m.w * s - sec.w);
  if (e > 0) {
    const Int32 t = std::min(ChartNint(e / s), m.w);
    m.x += t;
    m.w -= t;
  } else if (e < 0) {
    sec.w -= std::min(-e, sec.w);
  }
  // Both pies square and centred in their halves.
  auto square = [](ChartRect& r) {
    const Int32 side = std::min(r.w, r.h);
    r.x += (r.w - side) / 2;
    r.y += (r.h - side) / 2;
    r.w = r.h = side;
  };
  square(m);
  square(sec);
  // Connector lines from the aggregate slice to the secondary pie.
  const Int32 c1x = ChartNint(m.x + m.w * 0.5), c1y = ChartNint(m.y + m.h * 0.5), r1 = m.w / 2;
  const Int32 c2x = ChartNint(sec.x + sec.w * 0.5), c2y = ChartNint(sec.y + sec.h * 0.5), r2 = sec.w / 2;
  // The angle is turned by 90 degrees because the cosine here gives x and the sine gives y
  // downward. The point is the aggregate slice's lower corner on the main pie.
  const double mr = (a - 90) * kPi / 180;
  const Int32 px = c1x + ChartNint(r1 * std::cos(mr)), py = c1y + ChartNint(r1 * std::sin(mr));
  const double dx = c2x - px, dy = c2y - py, dist = std::hypot(dx, dy);
  // A tangent to the secondary circle exists only from a point outside it. The line ends at the
  // lower tangent point, and the upper connector is its mirror image about the main pie's centre
  // line.
  if (dist > r2 && dist > 0) {
    const double delta = std::acos(std::clamp(dx / dist, -1.0, 1.0)) + std::acos(std::clamp(r2 / dist, -1.0, 1.0));
    const Int32 tx = c2x - ChartNint(r2 * std::cos(delta)), ty = c2y + ChartNint(r2 * std::sin(delta));
    m_pen.End();
    m_pen.Line(info.ConnectorLines());
    m_pen.MoveTo(px, py);
    m_pen.LineTo(tx, ty);
    m_pen.MoveTo(px, 2 * c1y - py);
    m_pen.LineTo(tx, 2 * c1y - ty);
    m_pen.End();
    ResetChartStroke(m_pen.Handler());
  }
  DrawRings(m, {&main_series}, a);
  DrawRings(sec, {&second_series}, a);
}

// A run of neighbouring points with the same text on one category level. The point is the first
// index of the run and stands for it when looking up fills and labels. A colour of 0 means the
// segment takes up its angle but is not drawn.
struct Segment {
  double value = 0;
  std::string label;
  Int32 point = 0;
  UInt32 colour = 0;
  std::vector<Segment> children;
};

// Groups the points from from to to, both included, into runs of equal text and builds each run's
// children from its own range on the next level. Texts A, A, B with values 2, 3, 7 give A = 5 and
// B = 7, sorted as B, A. Equal texts that are not neighbours stay separate segments.
void BuildLevel(const SimpleChartDataSeries& s, const std::vector<const std::map<Int32, std::string>*>& levels,
                size_t level, Int32 from, Int32 to, std::vector<Segment>& out, const std::vector<UInt32>& colours,
                size_t& cursor) {
  const size_t L = levels.size();
  std::vector<Int32> last_points;
  auto close_last = [&]() {
    if (out.empty() || level + 1 >= L) return;
    BuildLevel(s, levels, level + 1, out.back().point, last_points.back(), out.back().children, colours, cursor);
  };
  for (auto it = s.Data().lower_bound(from); it != s.Data().end() && it->first <= to; ++it) {
    // Points that are zero, negative or not a number add nothing to the sunburst.
    if (!(it->second > 0)) continue;
    const auto& map = *levels[level];
    auto t = map.find(it->first);
    const std::string text = t != map.end() ? t->second : std::string();
    if (out.empty() || text != out.back().label) {
      // The finished run must get its children before the new segment is added, because close_last
      // works on the last element of out.
      close_last();
      Segment seg;
      seg.value = it->second;
      seg.label = text;
      seg.point = it->first;
      // Only the top level takes colours, in data order, before the sort by size. The deeper
      // levels get theirs in Flatten.
      if (level == 0) seg.colour = cursor < colours.size() ? colours[cursor++] : 0xFF808080;
      out.push_back(std::move(seg));
      last_points.push_back(it->first);
    } else {
      out.back().value += it->second;
      last_points.back() = it->first;
    }
  }
  close_last();
  // Sorting has to wait until the last run is closed, since last_points matches out only in data
  // order. Equal values keep their data order.
  std::stable_sort(out.begin(), out.end(), [](const Segment& a, const Segment& b) { return a.value > b.value; });
}

// Copies the descendants depth first into one list per ring, so the children follow the order of
// their parents and line up with them. Each takes its top segment's colour, while those without
// text get 0 and remain as gaps.
void Flatten(const std::vector<Segment>& children, size_t depth, UInt32 colour, std::vector<std::vector<Segment>>& rings) {
  for (const Segment& c : children) {
    if (depth < rings.size()) {
      Segment flat = c;
      flat.children.clear();
      flat.colour = c.label.empty() ? 0 : colour;
      rings[depth].push_back(std::move(flat));
    }
    Flatten(c.children, depth + 1, colour, rings);
  }
}

void PieDrawer::DrawSunburst(const ChartRect& rect) {
  const SimpleChartDataSeries& s = *m_chart.Series(0);
  if (s.Data().empty()) return;
  const SimpleChartAxis* axis = m_chart.Axes().FindAxis(s.DomainAxisId());
  std::vector<const std::map<Int32, std::string>*> levels;
  // Static so that the pointer stored in levels stays valid. With no category levels, all positive
  // points join into one segment without text.
  static const std::map<Int32, std::string> kNone;
  if (axis != nullptr)
    for (UInt32 i = 0; i < axis->CategoryLevelCount(); ++i) levels.push_back(&axis->Categories(static_cast<Int32>(i)));
  if (levels.empty()) levels.push_back(&kNone);
  const size_t L = levels.size();
  std::vector<UInt32> colours = m_chart.CategoryFillColors();
  for (UInt32& c : colours)
    if ((c >> 24) == 0) c |= 0xFF000000u;
  const UInt32 need = static_cast<UInt32>(std::min<Int64>(static_cast<Int64>(s.Data().rbegin()->first) + 1, m_chart.MaxCategoryWalk()));
  if (colours.size() < need) {
    const std::vector<UInt32> more = ChartColours(m_chart, need - static_cast<UInt32>(colours.size()));
    colours.insert(colours.end(), more.begin(), more.end());
  }
  std::vector<Segment> top;
  size_t cursor = 0;
  BuildLevel(s, levels, 0, s.Data().begin()->first, s.Data().rbegin()->first, top, colours, cursor);
  std::vector<std::vector<Segment>> rings(L);
  for (const Segment& t : top) {
    Segment flat = t;
    flat.children.clear();
    // A fill on the first point of a top segment recolours that whole branch, because the colour
    // is passed on to Flatten.
    if (const SimpleChartFillProperties* pf = s.FindPointFill(t.point)) flat.colour = pf->Color();
    rings[0].push_back(flat);
    Flatten(t.children, 1, flat.colour, rings);
  }
  double total = 0;
  for (const Segment& t : rings[0]) total += t.value;
  if (!(total > 0) || !std::isfinite(total)) return;
  double all = 0;
  // Unlike total, this sum includes the size of negative values, so a segment is centred as the
  // whole chart only when no negative point exists.
  for (const auto& [k, v] : s.Data()) all += std::fabs(v);
  const Int32 w2 = rect.w / 2;
  const double hole = std::clamp(std::isfinite(m_chart.HoleSize()) ? m_chart.HoleSize() : 0, 0.0, 0.95);
  const double thickness = (1 - hole) / static_cast<double>(L);
  const double e = std::clamp(m_chart.Series(m_chart.SeriesCount() - 1)->PointExplosion(), 0, 400);
  const double scale = 100 / (e + 100);
  const Int32 cx = ChartNint(rect.x + rect.w * 0.5), cy = ChartNint(rect.y + rect.h * 0.5);
  std::map<Int32, std::string> no_categories;
  for (size_t i = 0; i < L; ++i) {
    Ring ring{cx, cy, ChartNint(w2 * (hole + i * thickness) * scale), ChartNint(w2 * (hole + (i + 1) * thickness) * scale)};
    // Each ring starts at the same angle and is divided by the same total, which keeps the
    // children above their parent.
    double start = std::isfinite(m_chart.FirstSliceAngle()) ? m_chart.FirstSliceAngle() : 0;
    for (const Segment& seg : rings[i]) {
      const double pct = seg.value / total;
      KYV_LAYOUT_ASSERT(pct <= 1 && pct >= 0);
      const double sweep = pct * 360;
      if (seg.colour != 0 && pct > 0) Slice(start, start + sweep, s, seg.point, seg.colour, ring);
      // A segment's label needs a label entry for its point; without one
      // it has none.
      const SimpleChartDataLabel* label = s.FindDataLabel(seg.point);
      if (label != nullptr && !seg.label.empty() && label->ShowsAnything()) {
        SimpleChartDataLabel copy(*label);
        const std::string text =
            ComposeLabelText(*label, seg.value, 0, s.Name(), seg.label, true, &m_state.formatter);
        if (!text.empty()) {
          // Without a size of its own, the label gets the ring's thickness as width and the inner
          // chord as height: r = 1000 and a sweep of 60 degrees give 1000. Both are at least 1,
          // since PlaceLabel ignores a size of 0.
          if (copy.LabelWidth() <= 0 || copy.LabelHeight() <= 0) {
            copy.SetLabelWidth(std::max(1, ring.R - ring.r));
            copy.SetLabelHeight(std::max(1, ChartNint(2 * ring.r * std::sin(Radians(sweep / 2)))));
          }
          PlaceLabel(copy, text, start + sweep / 2, sweep, kLabelCenter, ring, 0, seg.value == all);
        }
      }
      // Undrawn segments also advance the angle, or the ones after them would slip out of line
      // with the inner ring.
      start += sweep;
    }
  }
}

void PieDrawer::Run(ChartRect rect) {
  const SimpleChartDataSeries& first = *m_chart.Series(0);
  if (!m_chart.Axes().PlotAreaPosition().HasAny()) {
    const SimpleChartDataLabel* label = first.DataLabels().empty() ? nullptr : &first.DataLabels().begin()->second;
    const bool wide = label != nullptr && (first.Option() == kOptionDoughnut || label->LabelPosition() == kLabelOutsideEnd ||
                                           label->LabelPosition() == 0);
    // Without a set plot position a margin is left for labels, at most a quarter of the shorter
    // side: 3000 by 2400 gives 440, or 600 for the wide case.
    const Int32 m = std::min(wide ? 1070 : 440, std::min(rect.w, rect.h) / 4);
    rect.x += m, rect.y += m, rect.w -= 2 * m, rect.h -= 2 * m;
  }
  // Two pies need a rectangle twice as wide as high, and one pie needs a square. The excess is cut
  // equally from both sides: a single pie in 5000 by 3000 loses 1000 on the left and on the right.
  const Int32 k = m_chart.OffsetPartInfo() != nullptr && first.Option() != kOptionSunburst ? 2 : 1;
  Int32 d = rect.w / k - rect.h;
  if (d > 0) {
    d = d / (k == 1 ? 2 : 1);
    rect.x += d;
    rect.w -= 2 * d;
  } else if (d < 0) {
    rect.y += -(d / 2);
    rect.h -= 2 * (-(d / 2));
  }
  if (rect.w <= 0 || rect.h <= 0) return;
  DrawPlotAreaBackground(m_chart, m_pen, rect);
  // The sunburst is tested first, which matches the choice of k above: its rectangle was sized for
  // one pie even when offset part information exists.
  if (first.Option() == kOptionSunburst) {
    DrawSunburst(rect);
  } else if (m_chart.OffsetPartInfo() != nullptr) {
    DrawPieOfPie(rect);
  } else {
    std::vector<const SimpleChartDataSeries*> all;
    for (UInt32 i = 0; i < m_chart.SeriesCount(); ++i) all.push_back(m_chart.Series(i));
    DrawRings(rect, all, m_chart.FirstSliceAngle());
  }
  m_pen.End();
  ResetChartStroke(m_pen.Handler());
}

}  // namespace

// The chart needs at least one series, as Run reads the first one at once.
void DrawPieChart(ChartLayoutState& state, const ChartRect& plot) { PieDrawer(state).Run(plot); }

}  // namespace Layout
}  // namespace kyv
