/*
 * Turns an axis model and the range of its data into a scale, and from that into coordinates, tick
 * positions and labels. The constructor fixes the side and whether categories sit between ticks;
 * ComputeScale must then run before the other results make sense, and lengths also need the axis
 * extent. An axis is treated as time, category or value. Time steps are kept in days, categories
 * are numbered from 1, and a logarithmic scale is kept as exponents, which labels turn back into
 * values.
 */
#include "Layout/FlowDocument/impl/Chart/MutableChartAxis.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Common/DataFormatter/DataFormatter.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"

namespace kyv {
namespace Layout {

namespace {

// 2 to the power 26, so up to 31 such coordinates can be added within 32 bits.
constexpr Int32 kFarCoordinate = 1 << 26;

// Given units from outside: only positive finite ones count.
bool Usable(double unit) { return unit > 0 && std::isfinite(unit); }

// Flow lengths from doubles: nearest, ties to even, saturated.
Int32 Nint(double v) {
  // Only NaN differs from itself. It becomes 0, since converting it to an integer is undefined.
  if (!(v == v)) return 0;
  v = std::nearbyint(v);
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<Int32>(v);
}

std::string G(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Moves a day serial by whole months and shortens the day to fit: January 31 plus one month gives
// February 28, or 29 in a leap year. Failures and years outside 1400 to 9999 give DBL_MAX, which
// lies past any scale and so ends the label walk.
double AddMonths(double serial, Int64 months) {
  try {
    Common::DataFormatter::DateTime d(serial);
    Int64 m = static_cast<Int64>(d.m_month) - 1 + months;
    // The year is rounded down, also for negative months: January minus one month has m = -1,
    // which gives the year before and month index 11, December.
    Int64 y = static_cast<Int64>(d.m_year) + (m >= 0 ? m / 12 : (m - 11) / 12);
    m = ((m % 12) + 12) % 12;
    if (y < 1400 || y > 9999) return DBL_MAX;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int dim = kDays[m];
    if (m == 1 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) dim = 29;
    Common::CalendarDate cd{static_cast<Int32>(y), static_cast<Int32>(m + 1),
                            std::min<Int32>(static_cast<Int32>(d.m_day), dim)};
    return Common::DataFormatter::DateTime(cd).m_day_count;
  } catch (...) {
    return DBL_MAX;
  }
}

}  // namespace

NiceScaleResult NiceScale(double a, double b, bool auto_min, bool auto_max, double given_unit,
                          const NiceScaleOptions& options) {
  double lo = std::min(a, b), hi = std::max(a, b);
  // A range wholly at or below zero is solved as its positive mirror image and turned back at the
  // end. The automatic flags change places because minimum and maximum do.
  const bool mirrored = hi <= 0 && lo < 0;
  if (mirrored) {
    const double t = lo;
    lo = -hi;
    hi = -t;
    std::swap(auto_min, auto_max);
  }
  double m;
  if (!auto_min || lo <= 0) {
    m = lo;
  } else if (lo != hi && lo / hi >= 5.0 / 6.0) {
    // Values close together start half a range below the lowest instead of at zero: 90 to 100 has
    // a ratio of 0.9, above five sixths, and starts from 85.
    m = options.allow_five_sixths ? lo - (hi - lo) / 2 : lo;
  } else {
    m = 0;
  }
  double bottom = m, top = hi;
  // Without a span there is nothing to divide, so one end is moved: 0 to 0 becomes 0 to 1, or -1
  // to 0 if only the maximum is fixed.
  if (hi == m) {
    if (auto_max || !auto_min) {
      top = hi == 0 ? 1 : 2 * hi;
      if (top < bottom) std::swap(top, bottom);
    } else {
      bottom = m == 0 ? -1 : m / 2;
      if (bottom > top) std::swap(top, bottom);
    }
  }
  // Steps are counted from a fixed minimum, else from a fixed maximum, else from zero. A given
  // unit always counts from zero.
  double origin = !auto_min ? m : (auto_max ? 0 : top);
  const Int32 intervals = std::max<Int32>(1, options.max_intervals);
  double unit;
  int factor_index = 0;
  static const double kFactors[4] = {1, 2, 5, 10};
  double t = 1;
  if (Usable(given_unit)) {
    unit = given_unit;
    origin = 0;
  } else {
    const double w = (top - bottom) / intervals;
    // Keeps the logarithm below away from zero, negative, NaN and infinite widths.
    if (!(w > 1e-307) || !std::isfinite(w)) {
      unit = std::isfinite(w) ? 1e-307 : DBL_MAX / 16;
    } else {
      // Rounds the width up to 1, 2, 5 or 10 times a power of ten: 37 over 10 intervals is 3.7
      // each, so the unit is 5.
      t = std::pow(10.0, std::floor(std::log10(w)));
      while (factor_index < 3 && w / t > kFactors[factor_index]) ++factor_index;
      unit = t * kFactors[factor_index];
    }
  }
  NiceScaleResult r;
  // Each round at least doubles the unit: the loop ends long before 64.
  for (int round = 0; round < 64; ++round) {
    double nmin = bottom, nmax = top;
    if (auto_min) {
      nmin = std::floor((bottom - origin) / unit) * unit + origin;
      // Undoes a rounding error that left the minimum above the data.
      if (nmin - bottom > 0.001) nmin -= unit;
      if (nmin != 0 && top - nmin != 0 && (top - lo) / (top - nmin) > options.extension_limit) nmin -= unit;
    }
    if (auto_max) {
      nmax = std::ceil((top - origin) / unit) * unit + origin;
      if (top - nmax > 0.001) nmax += unit;
      // Adds a unit when the data would nearly touch the end. For 0 to 100 with 10 intervals and a
      // limit of 20/21, unit 10 gives a maximum of 110, which is 11 intervals; the next round uses
      // 20 and ends at 120.
      if (nmax - nmin != 0 && (hi - nmin) / (nmax - nmin) > options.extension_limit) nmax += unit;
    }
    r = {nmin, nmax, unit};
    // A given unit is kept however many intervals it makes.
    if (Usable(given_unit) || !(std::floor((nmax - nmin) / unit) > intervals) || !std::isfinite(nmax - nmin)) break;
    if (++factor_index > 3) {
      // Restarts at 2 with the next power of ten, because 1 times that power is the unit just
      // tried.
      factor_index = 1;
      t *= 10;
    }
    unit = t * kFactors[factor_index];
  }
  if (mirrored) r = {-r.maximum, -r.minimum, r.unit};
  return r;
}

MutableChartAxis::MutableChartAxis(const SimpleChart& chart, const SimpleChartAxis& axis)
    : m_chart(&chart), m_axis(&axis) {
  bool vertical = false, radar = false;
  // The first series that uses this axis settles its direction. Rotated series have a vertical
  // domain axis, others a vertical value axis.
  for (const SimpleChartDataSeries* s : chart.DrawList()) {
    const bool domain = chart.DomainAxisIdFor(*s) == axis.Id();
    const bool value = chart.ValueAxisIdFor(*s) == axis.Id();
    if (!domain && !value) continue;
    radar = s->Option() == kOptionRadar;
    vertical = domain == (s->Option() == kOptionRotated);
    break;
  }
  const SimpleChartAxis* cross = chart.Axes().FindAxis(axis.CrossAxisId());
  // Labels next to an axis at the far end of its cross axis (crossing at
  // its maximum, or at its start when it runs reversed) sit outside the
  // plot, on the high side.
  const bool far_end = cross != nullptr && (cross->Reversed() != axis.CrossAtMaxValue());
  const bool high = axis.TickLabelPosition() == kTickLabelHigh ||
                    (axis.TickLabelPosition() == kTickLabelNextToAxis && far_end);
  // 0 and 2 are the low and high sides of a vertical axis, 3 and 1 those of a horizontal one.
  // Radar axes always use 0.
  m_side = radar ? 0 : vertical ? (high ? 2 : 0) : (high ? 1 : 3);
  const Int32 position = cross != nullptr ? cross->AxisPosition() : axis.AxisPosition();
  m_between = axis.IsCategoryAxis() && !axis.HasData() && !axis.TimeAxis() && position == 1;
}

// A category axis that has data and is not a time axis is neither this nor time, and is scaled by
// value.
bool MutableChartAxis::IsCategory() const { return m_axis->IsCategoryAxis() && !m_axis->HasData() && !IsTime(); }

bool MutableChartAxis::IsTime() const { return m_axis->IsCategoryAxis() && m_axis->TimeAxis(); }

// Returns 0 for a linear axis, also when the base is outside 2 to 1000.
double MutableChartAxis::LogBase() const {
  const double b = m_axis->LogBase();
  return b >= 2 && b <= 1000 ? b : 0;
}

void MutableChartAxis::ComputeScale(Int32 max_intervals) {
  const SimpleChartAxis& a = *m_axis;
  double dmin = DBL_MAX, dmax = -DBL_MAX;
  const bool has_range = m_chart->AxisRange(a.Id(), dmin, dmax);
  if (IsTime()) {
    if (!has_range || dmin > dmax) dmin = 0, dmax = 1;
    // DBL_MAX and DBL_MIN mark a maximum or minimum that is not set. DBL_MIN is the smallest
    // positive normal double, not the lowest value.
    if (a.MaxValue() != DBL_MAX && std::isfinite(a.MaxValue())) dmax = a.MaxValue();
    if (a.MinValue() != DBL_MIN && std::isfinite(a.MinValue())) dmin = a.MinValue();
    if (dmax < dmin) std::swap(dmin, dmax);
    const double s = dmax - dmin;
    const double n = max_intervals > 0 ? max_intervals : 10;
    double unit = 1;
    Int32 kind = kTimeDay;
    const Int32 given_kind = a.MajorTimeUnit() != 0 ? a.MajorTimeUnit() : a.BaseTimeUnit();
    if (given_kind >= kTimeDay && given_kind <= kTimeYear && Usable(a.MajorUnit())) {
      unit = a.MajorUnit();
      kind = given_kind;
    } else {
      // Takes the first step that gives fewer intervals than allowed. 100 days with a limit of 10
      // need 100, 50 and 15 intervals at 1, 2 and 7 days, but 4 at 31 days, so the step is one
      // month.
      static const double kDays[6] = {1, 2, 7, 31, 62, 93};
      int i = 0;
      while (i < 6 && !(std::ceil(s / kDays[i]) < n)) ++i;
      if (i < 3) {
        unit = kDays[i];
      } else if (i < 6) {
        unit = i - 2;
        kind = kTimeMonth;
      } else {
        unit = std::max(1.0, std::ceil(s / 365.25 / n));
        kind = kTimeYear;
      }
      if (a.BaseTimeUnit() > kind && a.BaseTimeUnit() <= kTimeYear) unit = 1, kind = a.BaseTimeUnit();
    }
    Int32 base = a.BaseTimeUnit();
    if (base < kTimeDay || base > kTimeYear) {
      // Without a valid base unit, the smallest gap between points supplies one: from 28 days it
      // is months, from 365 years, and with no gap at all days.
      const double gap = m_chart->AxisMinGap(a.Id());
      base = gap == DBL_MAX ? kTimeDay : gap >= 365 ? kTimeYear : gap >= 28 ? kTimeMonth : kTimeDay;
    }
    // Steps finer than the base unit would fall between points, so they are raised to one base
    // unit.
    if (base == kTimeMonth && kind == kTimeDay) unit = 1, kind = kTimeMonth;
    if (base == kTimeYear && kind != kTimeYear) unit = 1, kind = kTimeYear;
    m_time_unit = kind;
    m_min = dmin;
    m_max = dmax == dmin ? dmin + 1 : dmax;
    // Months count as 31 days and years as 365 here. BuildLabels divides by the same numbers to
    // get the step count back, so both places must agree.
    m_major = unit * (kind == kTimeYear ? 365 : kind == kTimeMonth ? 31 : 1);
    if (!Usable(m_major)) m_major = 1, m_time_unit = kTimeDay;
    m_minor = m_major / 5;
    return;
  }
  if (IsCategory()) {
    const UInt32 n = m_chart->CategoryCount(a.Id());
    // Categories run from 1 to n, so a single one has no span; the coordinate methods allow for
    // that.
    m_min = n > 0 ? 1 : 0;
    m_max = n > 0 ? n : 1;
    m_major = 1;
    m_minor = 0.5;
    return;
  }
  Int32 option = kOptionNone, grouping = kGroupStandard;
  for (const SimpleChartDataSeries* s : m_chart->DrawList()) {
    if (m_chart->ValueAxisIdFor(*s) == a.Id() || m_chart->DomainAxisIdFor(*s) == a.Id()) {
      option = s->Option();
      grouping = s->Grouping();
      break;
    }
  }
  if (!has_range) dmax = -DBL_MAX, dmin = DBL_MAX;
  m_percent = grouping == kGroupPercentStacked;
  if (dmin > dmax) {
    dmin = 0;
    dmax = option == kOptionScatter ? 1 : 0;
  }
  // Percent-stacked series without values (or all zero) still span the
  // whole share, not a scale below zero.
  if (m_percent && !(dmax > dmin)) dmin = 0, dmax = 1;
  // Spans past the double range (huge values of both signs) cannot be
  // divided into units.
  if (!std::isfinite(dmax - dmin)) {
    dmin = std::max(dmin, -DBL_MAX / 4);
    dmax = std::min(dmax, DBL_MAX / 4);
  }
  bool auto_max = a.MaxValue() == DBL_MAX || !std::isfinite(a.MaxValue());
  bool auto_min = a.MinValue() == DBL_MIN || !std::isfinite(a.MinValue());
  double fixed_max = a.MaxValue(), fixed_min = a.MinValue();
  // Fixing the maximum at the data's own keeps NiceScale from adding a margin above the full
  // share.
  if (grouping == kGroupPercentStacked && auto_max) auto_max = false, fixed_max = dmax;
  double given_major = Usable(a.MajorUnit()) ? a.MajorUnit() : 0;
  const double base = LogBase();
  // Zero and negative values have no logarithm and map to exponent 0, the value 1.
  auto to_log = [&](double x) { return x > 0 ? std::log(x) / std::log(base) : 0.0; };
  if (base > 0) {
    fixed_max = to_log(fixed_max);
    fixed_min = to_log(fixed_min);
    dmin = to_log(dmin);
    dmax = to_log(dmax);
    // On a logarithmic axis the step is in powers of the base and at least one: with base 10, a
    // major unit of 100 becomes 2.
    given_major = given_major == 0 ? 1 : std::max(1.0, std::log(given_major) / std::log(base));
  }
  NiceScaleOptions options;
  options.max_intervals = max_intervals > 0 ? std::max<Int32>(2, max_intervals) : 10;
  if (a.IntervalBetweenLabels() > 0) {
    given_major = a.IntervalBetweenLabels();
    options.max_intervals = 100;
  }
  options.allow_five_sixths = option != kOptionScatter;
  // At 1.0 the data may reach the outermost ring of a radar chart; other charts keep a margin.
  options.extension_limit = option == kOptionRadar ? 1.0 : 20.0 / 21.0;
  const double start_min = auto_min ? (std::isnan(dmin) ? 0 : dmin) : fixed_min;
  const double start_max = auto_max ? (std::isnan(dmax) ? 10 : dmax) : fixed_max;
  NiceScaleResult r = NiceScale(start_min, start_max, auto_min, auto_max, given_major, options);
  if (base > 0 && r.minimum == 0 && !auto_min && a.MinValue() > 0)
    r = NiceScale(fixed_min, start_max, false, auto_max, given_major, options);
  m_min = r.minimum;
  m_max = r.maximum;
  m_major = given_major > 0 ? given_major : r.unit;
  m_minor = Usable(a.MinorUnit()) ? a.MinorUnit() : m_major / 5;
  if (!(m_max > m_min)) m_max = m_min + (Usable(m_major) ? m_major : 1);
  const double span = m_max - m_min;
  if (!Usable(m_major)) m_major = span > 0 && std::isfinite(span) ? span : 1;
  // Widens the step so that the number of ticks stays under the cap.
  if (span / m_major + 1 >= kMaxAxisTicks) m_major = std::ceil(std::fabs(span) / (kMaxAxisTicks - 1));
  // Minor ticks obey the same cap as the major ones.
  if (!Usable(m_minor) || span / m_minor + 1 >= kMaxAxisTicks) m_minor = m_major;
}

Int32 MutableChartAxis::CategoryWidth() const {
  if (!Usable(m_major)) return m_extent;
  // The major unit is kept in days already.
  return AxisIntervalLength(m_major, kTimeDay);
}

Int32 MutableChartAxis::AxisIntervalLength(double value, Int32 time_unit) const {
  if (IsTime()) value *= time_unit == kTimeMonth ? 31 : time_unit == kTimeYear ? 365 : 1;
  // With categories between ticks, the axis holds one more interval than its span: 4 categories
  // run from 1 to 4, a span of 3, and on 8000 units each is 2000 wide.
  const double span = m_max - m_min + (m_between ? value : 0);
  // An empty or reversed scale: the whole axis.
  if (!(span > 0)) return m_extent;
  return Nint(m_extent * value / span);
}

// Pass apply_log as false for positions already on the scale, such as ticks. With at_edge the
// result is where a category starts rather than its middle.
Int32 MutableChartAxis::ValueToCoordinate(double x, bool apply_log, bool at_edge, bool flip) const {
  const double base = LogBase();
  if (base > 0 && apply_log) x = x > 0 ? std::log(x) / std::log(base) : m_min;
  const double c = m_between ? CategoryWidth() : 0;
  const double f = m_max > m_min ? (x - m_min) / (m_max - m_min) : 0;
  // Coordinates grow downwards, so an ordinary vertical axis runs against them; reversing the axis
  // or setting flip turns this round.
  const bool increasing = (m_axis->Reversed() != IsVertical()) == flip;
  // For 4 categories on 8000 units, category 2 has a fraction of 1/3 of 6000, which gives 2000 at
  // its edge and 3000 at its middle.
  const Int32 p = increasing ? Nint((m_extent - c) * f + (at_edge ? 0 : c / 2))
                             : Nint((m_extent - c) * (1 - f) + (at_edge ? c : c / 2));
  // Values far off the scale land far off the plot, where the clip cuts
  // them; near enough that sums of a few coordinates stay in 32 bits.
  return std::clamp(p, -kFarCoordinate, kFarCoordinate);
}

Int32 MutableChartAxis::CrossingOffset(const MutableChartAxis* cross) const {
  if (cross == nullptr) return 0;
  // Crossing at the minimum or maximum is crossing at that end of the cross
  // axis: its edge, whatever its scale (a deleted axis keeps none) and
  // wherever its last category starts.
  const bool increasing = (cross->m_axis->Reversed() != cross->IsVertical()) == false;
  if (m_axis->CrossAtMinValue()) return increasing ? 0 : cross->m_extent;
  if (m_axis->CrossAtMaxValue()) return increasing ? cross->m_extent : 0;
  double v = m_axis->CrossAtValue();
  if (std::isnan(v)) v = 0;
  const Int32 p = cross->ValueToCoordinate(v, true, true);
  // A crossing value off the scale puts the axis at the nearer end of the plot.
  return std::clamp(p, 0, std::max(0, cross->m_extent));
}

std::vector<Int32> MutableChartAxis::TickPositions(bool major) const {
  std::vector<Int32> out;
  const double unit = major ? m_major : m_minor;
  if (!Usable(unit) || !(m_max >= m_min)) return out;
  const bool increasing = (m_axis->Reversed() != IsVertical()) == false;
  const Int32 step = IsCategory() ? std::max<Int32>(1, m_axis->IntervalBetweenMarks()) : 1;
  Int32 last = INT32_MIN;
  for (Int32 k = 0; k <= kMaxAxisTicks; k += step) {
    Int32 p;
    if (m_between) {
      // Ticks here bound the categories, so 4 categories on 8000 units get five, from 0 to 8000 in
      // steps of 2000.
      const double spacing = m_extent * unit / (m_max - m_min + m_major);
      const double along = k * spacing;
      if (along > m_extent + 0.5) break;
      p = increasing ? Nint(along) : Nint(m_extent - along);
    } else {
      const double v = m_min + k * unit;
      // The small allowance keeps the last tick when rounding puts it just past the maximum.
      if (v > m_max + unit * 1e-9) break;
      p = ValueToCoordinate(v, false, true);
    }
    // A repeated coordinate means the step is below one unit of length, so further ticks would
    // only pile up.
    if (p == last || p < 0 || p > m_extent) break;
    out.push_back(p);
    last = p;
  }
  return out;
}

std::vector<MutableChartAxis::AxisLabel> MutableChartAxis::BuildLabels(Common::DataFormatter& formatter) const {
  std::vector<AxisLabel> out;
  const SimpleChartAxis& a = *m_axis;
  const std::string& code = a.FormatCode();
  // A missing or General format code gives way to the fallback. If that is empty too, or
  // formatting throws or yields nothing, the plain number is shown, so a bad code cannot stop the
  // layout.
  auto format = [&](double v, Int32 type, const std::string& fallback_code) {
    const std::string& use = code.empty() || code == "General" ? fallback_code : code;
    if (use.empty()) return G(v);
    try {
      std::string s = formatter.Format(v, type, use).m_value;
      return s.empty() ? G(v) : s;
    } catch (...) {
      return G(v);
    }
  };
  if (IsTime()) {
    double serial = m_min;
    const double step = m_major / (m_time_unit == kTimeYear ? 365 : m_time_unit == kTimeMonth ? 31 : 1);
    for (Int32 k = 0; k < kMaxAxisTicks && serial <= m_max + 1e-9; ++k) {
      out.push_back({format(serial, 2, "m/d/yyyy"), serial, 1});
      double next;
      if (m_time_unit == kTimeDay) {
        next = serial + step;
      } else {
        // Steps past the calendar's range end the walk.
        const double months = std::clamp(std::round(step), 1.0, 120000.0) * (m_time_unit == kTimeYear ? 12 : 1);
        next = AddMonths(serial, static_cast<Int64>(months));
      }
      // Also stops on NaN, so the walk cannot stand still.
      if (!(next > serial)) break;
      serial = next;
    }
    return out;
  }
  if (IsCategory()) {
    const UInt32 n = m_chart->CategoryCount(a.Id());
    const auto& level = a.Categories(0);
    for (UInt32 k = 0; k < n; ++k) {
      auto it = level.find(static_cast<Int32>(k));
      // Categories without text keep an empty label, so there is one label per category and
      // positions match the scale from 1 to n.
      out.push_back({it != level.end() ? it->second : std::string(), k + 1.0, 1});
    }
    return out;
  }
  if (!Usable(m_major)) return out;
  double count = std::floor((m_max - m_min) / m_major) + 1;
  // Recovers a last label lost to rounding: 0.3 / 0.1 comes out just below 3, which gives 3
  // labels, and the check adds the fourth at 0.3.
  if (std::fabs(m_min + count * m_major - m_max) <= 1e-6 * m_major) count += 1;
  count = std::min<double>(count, kMaxAxisTicks);
  const double base = LogBase();
  for (Int32 k = 0; k < static_cast<Int32>(count); ++k) {
    const double position = m_min + k * m_major;
    // The label shows the real value while its position stays an exponent: position 2 with base 10
    // reads 100.
    double v = base > 0 ? std::pow(base, position) : position;
    if (a.DisplayUnit() != 0 && std::isfinite(a.DisplayUnit())) v /= a.DisplayUnit();
    // Steps of a decimal unit leave binary noise (0.30000000000000004).
    if (base == 0 && std::fabs(v) < std::fabs(m_major) * 1e-9) v = 0;
    // Shares read as percentages unless the axis has a format of its own.
    out.push_back({format(v, 1, m_percent && base == 0 && a.DisplayUnit() == 0 ? "0%" : ""), position, 1});
  }
  return out;
}

// Builds the outer rows of multi-level categories; level 0 is left to BuildLabels. Each text
// covers the categories up to the next one in its level, and the last runs to the end.
std::vector<MutableChartAxis::AxisLabel> MutableChartAxis::BuildLevelLabels(UInt32 level) const {
  std::vector<AxisLabel> out;
  if (!IsCategory() || level == 0 || level >= m_axis->CategoryLevelCount()) return out;
  const UInt32 n = std::min<UInt32>(m_chart->CategoryCount(m_axis->Id()), static_cast<UInt32>(kMaxAxisTicks) * 100);
  std::vector<std::pair<UInt32, const std::string*>> entries;
  for (const auto& [k, text] : m_axis->Categories(static_cast<Int32>(level)))
    if (k >= 0 && static_cast<UInt32>(k) < n && !text.empty()) entries.emplace_back(static_cast<UInt32>(k), &text);
  for (size_t j = 0; j < entries.size(); ++j) {
    const UInt32 first = entries[j].first;
    const UInt32 end = j + 1 < entries.size() ? entries[j + 1].first : n;
    // Equal neighbouring texts merge into one label. Its start is worked back from its centre:
    // position 2.5 with span 4 starts at 0, and joining 4 more gives span 8 at position 4.5.
    if (!out.empty() && out.back().text == *entries[j].second &&
        static_cast<UInt32>(out.back().position - (out.back().span + 1) / 2.0) + out.back().span == first) {
      AxisLabel& joined = out.back();
      const UInt32 start = static_cast<UInt32>(joined.position - (joined.span + 1) / 2.0);
      joined.span += static_cast<Int32>(end - first);
      joined.position = start + (joined.span + 1) / 2.0;
      continue;
    }
    const Int32 span = static_cast<Int32>(end - first);
    // The position is the middle of the covered categories: a text at index 4 that spans 4 covers
    // categories 5 to 8 and sits at 6.5.
    out.push_back({*entries[j].second, first + (span + 1) / 2.0, span});
  }
  return out;
}

}  // namespace Layout
}  // namespace kyv
