// Series, error bars, binning and trendlines of the chart model.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"

namespace kyv {
namespace Layout {

namespace {

// Entries come out in ascending index order, because that is how std::map iterates; each integer
// index becomes a text key through IntKeyText.
void PutMap(KeyValueSerializerBase& w, const char* key, const std::map<Int32, double>& m) {
  w.StartObject(StringRef(key));
  for (const auto& [k, v] : m) w.Put(IntKeyText(k), v);
  w.EndObject();
}

// Values from outside: infinities and NaN are blanks.
std::map<Int32, double> FiniteOnly(const std::map<Int32, double>& values) {
  // A dropped value leaves no key behind, so later find calls see a gap, not a zero. The input is
  // already in ascending order, which makes the end() hint correct for each insertion.
  std::map<Int32, double> out;
  for (const auto& [k, v] : values)
    if (std::isfinite(v)) out.emplace_hint(out.end(), k, v);
  return out;
}

double RoundTenth(double x) {
  const double r = std::floor(std::fabs(10 * x) + 0.5) / 10;
  return x < 0 ? -r : r;
}

// %g keeps six significant digits and drops trailing zeros, so 2.0 prints as 2 and 1234567 as
// 1.23457e+06.
std::string G(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

// ---- Error bars ------------------------------------------------------------------

void SimpleChartErrorBars::CopyFrom(const SimpleChartErrorBars& other) {
  // The computed m_ends are not carried over; ComputeEnds has to run on the copy with the copy's
  // own values.
  m_type = other.m_type;
  m_value_type = other.m_value_type;
  m_vertical = other.m_vertical;
  m_value = other.m_value;
  m_minus = other.m_minus;
  m_plus = other.m_plus;
}

void SimpleChartErrorBars::DumpTree(KeyValueSerializerBase& w) const {
  w.Put(StringRef("Type"), StringRef("iChartErrorBars"));
  w.Put(StringRef("IsVertical"), m_vertical);
  w.Put(StringRef("ErrorBarsType"), m_type);
  w.Put(StringRef("ValueType"), m_value_type);
  if (m_value_type == kErrorFixed || m_value_type == kErrorPercentage) w.Put(StringRef("Value"), m_value);
  w.Put(StringRef("ShowEndCaps"), m_caps);
  w.StartObject(StringRef("Line"));
  m_line.DumpTree(w);
  w.EndObject();
  if (m_value_type == kErrorCustom) {
    PutMap(w, "CustomMinusValues", m_minus);
    PutMap(w, "CustomPlusValues", m_plus);
  }
}

// min and max are in-out: the caller passes in a range and it is only ever widened here. The ends
// of each bar are left in m_ends under the index of its point, replacing those of the previous
// run.
void SimpleChartErrorBars::ComputeEnds(const std::map<Int32, double>& values, double& min, double& max) {
  m_ends.clear();
  double mean = 0, sd = 0;
  const double n = static_cast<double>(values.size());
  // Only these two kinds depend on the whole set of values. For 2, 4, 6 the mean is 4, the squared
  // deviations add up to 8, sd is sqrt(8 / 2) = 2 and the standard error is 2 / sqrt(3), about
  // 1.15.
  if (m_value_type == kErrorStdDev || m_value_type == kErrorStdErr) {
    for (const auto& [k, v] : values) mean += v;
    if (n > 0) mean /= n;
    // The sample deviation divides by n - 1, so a single value must be kept out; its sd stays 0
    // and its bar has no length.
    if (n > 1) {
      double ss = 0;
      for (const auto& [k, v] : values) ss += (v - mean) * (v - mean);
      sd = std::sqrt(ss / (n - 1));
    }
  }
  const double se = n > 0 ? sd / std::sqrt(n) : 0;
  for (const auto& [k, v] : values) {
    // Standard deviation bars are centred on the mean, not on the point, so all points get the
    // same ends. With 2, 4, 6 and a multiplier of 1, each bar runs from 2 to 6.
    const double c = m_value_type == kErrorStdDev ? mean : v;
    Ends e{c, c};
    // A plus-only bar keeps its low end at the centre, and a minus-only bar keeps its high end
    // there in the block below. Any other type passes through both blocks.
    if (m_type != kErrorPlus) {
      switch (m_value_type) {
        case kErrorFixed: e.low = c - m_value; break;
        // Ten percent at 50 gives 45 here and 55 on the plus side. For a negative centre the order
        // flips: -50 gives a low of -45 and a high of -55.
        case kErrorPercentage: e.low = (100 - m_value) / 100 * c; break;
        case kErrorStdDev: e.low = c - sd * m_value; break;
        case kErrorStdErr: e.low = c - se; break;
        default: {
          // Custom lengths are looked up by point index. A point without an entry gets no length
          // on this side.
          auto it = m_minus.find(k);
          e.low = it != m_minus.end() ? c - it->second : c;
        }
      }
    }
    if (m_type != kErrorMinus) {
      switch (m_value_type) {
        case kErrorFixed: e.high = c + m_value; break;
        case kErrorPercentage: e.high = c * (m_value + 100) / 100; break;
        case kErrorStdDev: e.high = c + sd * m_value; break;
        case kErrorStdErr: e.high = c + se; break;
        default: {
          auto it = m_plus.find(k);
          e.high = it != m_plus.end() ? c + it->second : c;
        }
      }
    }
    // An overflowing or NaN end drops the whole bar: it neither stretches the range nor gets an
    // entry in m_ends.
    if (!std::isfinite(e.low) || !std::isfinite(e.high)) continue;
    // Both ends are compared with both limits because low can lie above high, as with percentages
    // of negative values.
    min = std::min(min, std::min(e.low, e.high));
    max = std::max(max, std::max(e.low, e.high));
    m_ends[k] = e;
  }
}

// ---- Binning ---------------------------------------------------------------------

void SimpleChartDataSeriesBinning::DumpTree(KeyValueSerializerBase& w) const {
  w.Put(StringRef("Type"), StringRef("iChartDataSeriesBinning"));
  // The limits, bin count and bin size are optional and are left out when unset, so a reader can
  // tell an absent limit from a limit of 0.
  if (m_underflow) w.Put(StringRef("Underflow"), *m_underflow);
  if (m_overflow) w.Put(StringRef("Overflow"), *m_overflow);
  w.Put(StringRef("ClosedRight"), m_closed_right);
  if (m_num_bins) w.Put(StringRef("NumBins"), *m_num_bins);
  if (m_bin_size) w.Put(StringRef("BinSize"), *m_bin_size);
}

// Counts the values per bin and builds one label per bin. lo and hi should span the values; a null
// b means automatic width with right-closed bins. Width comes from the bin size if set, else from
// the number of bins, else from the spread of the values. On failure the counts and labels are
// empty, so check failed first.
HistogramBins ComputeHistogramBins(const std::vector<double>& values, double lo, double hi,
                                   const SimpleChartDataSeriesBinning* b) {
  HistogramBins out;
  const bool closed_right = b == nullptr || b->ClosedRight();
  const bool under = b != nullptr && b->HasUnderflow();
  const bool over = b != nullptr && b->HasOverflow();
  UInt32 extra = 0;
  // A limit replaces that end of the range and adds one open-ended bin outside it, which extra
  // keeps count of.
  if (over) hi = b->Overflow(), ++extra;
  if (under) lo = b->Underflow(), ++extra;
  double w = 0;
  double count = 0;
  if (b != nullptr && b->HasBinSize()) {
    w = b->BinSize();
    // Rounding up lets the last bin reach past hi: a range of 0 to 10 with size 3 needs 4 regular
    // bins, plus one for each limit.
    count = std::ceil((hi - lo) / w) + extra;
  } else if (b != nullptr && b->HasNumBins()) {
    // The requested number includes the limit bins. Five bins with both limits at 0 and 30 leave
    // three regular bins of width 10. Asking for no more bins than there are limits gives an
    // unusable width, which the fallback below catches.
    count = b->NumBins();
    w = (hi - lo) / (static_cast<double>(b->NumBins()) - extra);
  } else {
    const double n = static_cast<double>(values.size());
    double s = 0;
    if (values.size() >= 2) {
      double mean = 0;
      for (double v : values) mean += v / n;
      double ss = 0;
      for (double v : values) ss += (v - mean) * (v - mean);
      s = std::sqrt(ss / (n - 1));
    }
    // This is Scott's rule for histogram width. Eight values with s = 2 give 3.5 * 2 / 2 = 3.5, so
    // a range of 0 to 14 gets 4 bins. Fewer than two values leave s at 0 and lead to the fallback.
    w = n > 0 ? 3.5 * s / std::cbrt(n) : 0;
    count = std::ceil((hi - lo) / w) + extra;
  }
  // No usable width (all values equal, as many bins as limits, a width of
  // zero): everything between the limits is one bin.
  if (!(w > 0) || !std::isfinite(w) || !std::isfinite(count) || count < extra + 1) {
    // The width may still be 0 here, when the range is empty or reversed. The counting loop
    // handles that by treating the quotient as 0.
    w = std::isfinite(hi - lo) && hi > lo ? hi - lo : 0;
    count = extra + 1;
  }
  // Tested while count is still a double and before the vector is allocated, so a tiny bin size
  // can neither overflow the integer conversion nor request a huge block of memory.
  if (count > kMaxHistogramBins || !std::isfinite(lo) || !std::isfinite(hi)) {
    out.failed = true;
    return out;
  }
  const Int64 bins = static_cast<Int64>(count);
  out.counts.assign(static_cast<size_t>(bins), 0.0);
  for (double x : values) {
    Int64 k;
    // Underflow is tested first, so a value that meets both limits lands in bin 0. A value equal
    // to the limit belongs to the underflow bin only when bins are closed on the right.
    if (under && (closed_right ? x <= lo : x < lo)) {
      k = 0;
    } else if (over && (closed_right ? x > hi : x >= hi)) {
      k = bins - 1;
    } else {
      const double q = w > 0 ? (x - lo) / w : 0;
      double f = std::floor(q);
      // In right-closed bins a value on an edge belongs to the bin on its left: with lo = 0 and
      // width 10, x = 10 gives q = 1 and moves to bin 0. The q > 0 test keeps x = lo in the first
      // bin.
      if (closed_right && q > 0 && q == f) f -= 1;
      // Regular bins start at index 1 when bin 0 is taken by the underflow.
      f += under ? 1 : 0;
      // The maximum of a left-closed binning falls one past the last bin,
      // and rounding may put a value just outside: both count in the edge bin.
      const Int64 first = under ? 1 : 0, last = bins - 1 - (over ? 1 : 0);
      // The clamp is done on doubles, before the cast, because converting an out-of-range double
      // to an integer is undefined. Example: left-closed, 0 to 30, width 10, x = 30 gives f = 3,
      // which is pulled back to the last bin, 2.
      k = std::isfinite(f) ? static_cast<Int64>(std::clamp<double>(f, static_cast<double>(first),
                                                                   static_cast<double>(std::max(first, last))))
                           : first;
    }
    out.counts[static_cast<size_t>(std::clamp<Int64>(k, 0, bins - 1))] += 1;
  }
  const Int64 u = under ? 1 : 0;
  for (Int64 j = 0; j < bins; ++j) {
    if (under && j == 0) {
      // The sign in the label follows the same closed side as the counting test, so the label
      // states exactly which bin a value on the limit went to.
      out.labels.push_back((closed_right ? "\xE2\x89\xA4 " : "< ") + G(RoundTenth(lo)));
      continue;
    }
    if (over && j == bins - 1) {
      out.labels.push_back((closed_right ? "> " : "\xE2\x89\xA5 ") + G(RoundTenth(hi)));
      continue;
    }
    // Rounding affects the label text alone; the counting above used the unrounded width.
    // Subtracting u undoes the shift made for the underflow bin.
    const double start = RoundTenth(static_cast<double>(j - u) * w + lo);
    const double end = RoundTenth(start + w);
    // Right-closed bins read [0,10], (10,20] and so on, since the first one also holds the
    // minimum. With an underflow bin, index 0 never gets here and the first regular bin opens with
    // a round bracket, as its lower edge was counted in the underflow.
    std::string open = closed_right ? (j == 0 ? "[" : "(") : "[";
    // The last left-closed bin is shown closed because the maximum was counted in it. With an
    // overflow bin the last index has already been handled, so the bracket stays round.
    std::string close = closed_right ? "]" : (j == bins - 1 ? "]" : ")");
    out.labels.push_back(open + G(start) + "," + G(end) + close);
  }
  return out;
}

// Fills derived with a copy of chart whose first series holds bin counts in place of raw values.
// On false, derived must not be used: it may be untouched or still hold the unbinned copy.
bool BuildBinnedChart(const SimpleChart& chart, SimpleChart& derived) {
  SimpleChartDataSeries* first = chart.Series(0);
  if (first == nullptr) return false;
  derived.CopyFrom(chart);
  // target belongs to the copy, while first keeps pointing at the source series, from which the
  // raw values, range and binning are read.
  SimpleChartDataSeries* target = derived.Series(0);
  // The real chart's range is what the bins cover.
  if (!chart.IsPrepared()) const_cast<SimpleChart&>(chart).Prepare();
  std::vector<double> values;
  for (const auto& [k, v] : first->Data()) values.push_back(v);
  // For a series without data ComputeRange leaves DBL_MAX as the minimum, so zeros are used
  // instead. With no binning set, that produces a single bin with a count of 0.
  const double lo = values.empty() ? 0 : first->MinValue();
  const double hi = values.empty() ? 0 : first->MaxValue();
  HistogramBins bins = ComputeHistogramBins(values, lo, hi, first->Binning());
  if (bins.failed) {
    chart.AddWarning("Histogram needs more than " + std::to_string(kMaxHistogramBins) + " bins; not drawn");
    return false;
  }
  target->SetData(bins.counts.data(), static_cast<UInt32>(bins.counts.size()));
  // Type 0 means no trendline, so ComputeRange will not fit a curve through the bin counts.
  target->Trendline().SetType(0);
  std::map<Int32, std::string> labels;
  // Label i gets the same index as count i in the series data, which is what ties each category to
  // its bar.
  for (size_t i = 0; i < bins.labels.size(); ++i) labels[static_cast<Int32>(i)] = bins.labels[i];
  SimpleChartAxis& axis = derived.Axes().Axis(first->DomainAxisId());
  axis.SetCategories(0, labels);
  axis.SetIsCategoryAxis(true);
  axis.SetTimeAxis(false);
  // Has to come after the data, trendline and axis changes, so that the derived chart is prepared
  // from the bins and not from the copied values.
  derived.Prepare();
  return true;
}

// ---- Trendline -------------------------------------------------------------------

void SimpleChartTrendline::CopyFrom(const SimpleChartTrendline& other) {
  // The fitted equation is not copied. ComputeRange resets it and fits a new one to the data of
  // the series that owns the copy.
  SetType(other.m_type);
  m_name = other.m_name;
  m_line = other.m_line;
  m_forward = other.m_forward;
  m_backward = other.m_backward;
  m_intercept = other.m_intercept;
  m_order = other.m_order;
  m_period = other.m_period;
  m_label_position = other.m_label_position;
  m_label_text = other.m_label_text;
  m_show_r2 = other.m_show_r2;
  m_show_equation = other.m_show_equation;
}

void SimpleChartTrendline::WriteTree(KeyValueSerializerBase& w) const {
  w.Put(StringRef("Type"), StringRef("iChartTrendline"));
  w.Put(StringRef("Name"), StringRef(m_name));
  w.StartObject(StringRef("Line"));
  m_line.DumpTree(w);
  w.EndObject();
  w.Put(StringRef("ForwardForecastPeriods"), m_forward);
  w.Put(StringRef("BackwardForecastPeriods"), m_backward);
  // An unset intercept is written as null so that it differs from an intercept of 0, which is a
  // real setting.
  if (m_intercept) {
    w.Put(StringRef("Intercept"), *m_intercept);
  } else {
    w.PutNull(StringRef("Intercept"));
  }
  w.Put(StringRef("PolylineOrder"), static_cast<Int32>(m_order));
  w.Put(StringRef("MovingAvgPeriod"), static_cast<Int32>(m_period));
  w.StartObject(StringRef("Label"));
  w.StartObject(StringRef("Position"));
  m_label_position.DumpTree(w);
  w.EndObject();
  if (!m_label_text.empty()) w.Put(StringRef("Text"), StringRef(m_label_text));
  w.EndObject();
  w.Put(StringRef("DisplayRSqr"), m_show_r2);
  w.Put(StringRef("DisplayEquation"), m_show_equation);
}

// Creates and fits the equation once, then returns the cached one and ignores the arguments.
// ResetEquation must therefore be called before refitting changed data, as ComputeRange does. The
// trendline owns the result; null means that there is no equation for this type.
const TrendlineEquation* SimpleChartTrendline::BuildEquation(const std::map<Int32, double>& values,
                                                             const std::map<Int32, double>& xs, UInt32 limit,
                                                             bool x_is_index) {
  if (m_equation) return m_equation.get();
  m_equation = TrendlineEquation::Create(m_type, m_order, m_period);
  if (!m_equation) return nullptr;
  std::vector<ChartPoint> points;
  for (const auto& [k, v] : values) {
    if (x_is_index) {
      // Without x values the position is the index counted from 1, so key 0 sits at x = 1.
      points.push_back({static_cast<double>(k) + 1, v});
    } else {
      auto it = xs.find(k);
      // A value whose x is blank is left out of the fit.
      if (it != xs.end()) points.push_back({it->second, v});
    }
  }
  // The code below reads the smallest and largest x from front() and back(), so the points must be
  // in order of x. Points with equal x keep their index order.
  std::stable_sort(points.begin(), points.end(), [](const ChartPoint& a, const ChartPoint& b) { return a.x < b.x; });
  double backward = std::isfinite(m_backward) ? m_backward : 0;
  double forward = std::isfinite(m_forward) ? m_forward : 0;
  // Fewer points than limit means blanks, and the curve is lengthened to span them too. By index,
  // with limit 10 and points at x = 3 to 8, both backward and forward grow by 2. With x values,
  // the span is that of all xs, including those whose value is blank.
  if (!points.empty() && points.size() < limit) {
    if (!x_is_index && !xs.empty()) {
      double lo = xs.begin()->second, hi = lo;
      for (const auto& [k, x] : xs) lo = std::min(lo, x), hi = std::max(hi, x);
      backward += points.front().x - lo;
      forward += hi - points.back().x;
    } else if (x_is_index) {
      backward += points.front().x - 1;
      forward += static_cast<double>(limit) - points.back().x;
    }
  }
  m_equation->Fit(points, backward, forward, GetIntercept());
  return m_equation.get();
}

// Custom text takes precedence over the generated lines. Without it, the lines come from the
// fitted equation, so BuildEquation has to run first or the result is empty.
std::vector<std::vector<TrendlineTextRun>> SimpleChartTrendline::LabelLines() const {
  std::vector<std::vector<TrendlineTextRun>> out;
  if (!m_label_text.empty()) {
    size_t start = 0;
    // The <= lets a trailing line break produce a final empty line. When no break is left, end
    // equals the size and start moves one past it, which ends the loop.
    while (start <= m_label_text.size()) {
      const size_t end = std::min(m_label_text.find('\n', start), m_label_text.size());
      out.emplace_back();
      out.back().push_back({m_label_text.substr(start, end - start), false});
      start = end + 1;
    }
    return out;
  }
  if (!m_equation) return out;
  if (m_show_equation) {
    out.emplace_back();
    m_equation->WriteEquation(out.back());
    // An equation may write nothing; the line added for it is then removed, so that no blank line
    // shows in the label.
    if (out.back().empty()) out.pop_back();
  }
  if (m_show_r2) {
    out.emplace_back();
    m_equation->WriteRSquared(out.back());
    if (out.back().empty()) out.pop_back();
  }
  return out;
}

// ---- Series ----------------------------------------------------------------------

SimpleChartDataSeries::SimpleChartDataSeries(SimpleChart* chart, StringRef name)
    : m_chart(chart), m_style(DefaultChartTextStyle()), m_trendline(std::make_unique<SimpleChartTrendline>()) {
  SetName(name);
}

// Calling this marks the point as having its own fill, even if the caller changes nothing. To look
// without marking, use FindPointFill.
SimpleChartFillProperties& SimpleChartDataSeries::PointFill(Int32 index) {
  PointStyle& s = m_point_styles[index];
  s.fill_set = true;
  return s.fill;
}

const SimpleChartFillProperties* SimpleChartDataSeries::FindPointFill(Int32 index) const {
  auto it = m_point_styles.find(index);
  // An entry alone proves nothing, because setting a line or an explosion creates one too; only
  // fill_set tells that the fill was asked for.
  return it != m_point_styles.end() && it->second.fill_set ? &it->second.fill : nullptr;
}

SimpleChartLineProperties& SimpleChartDataSeries::PointLine(Int32 index) {
  PointStyle& s = m_point_styles[index];
  s.line_set = true;
  return s.line;
}

const SimpleChartLineProperties* SimpleChartDataSeries::FindPointLine(Int32 index) const {
  auto it = m_point_styles.find(index);
  return it != m_point_styles.end() && it->second.line_set ? &it->second.line : nullptr;
}

// Refuses an index without a value, blanks included, so the data must be set before the
// explosions.
bool SimpleChartDataSeries::SetPointExplosion(Int32 index, Int32 value) {
  if (m_data.find(index) == m_data.end()) return false;
  m_point_styles[index].explosion = value;
  return true;
}

// -1 stands for no explosion of the point's own; DataLabel then falls back to the value of the
// series.
Int32 SimpleChartDataSeries::PointExplosion(Int32 index) const {
  auto it = m_point_styles.find(index);
  return it != m_point_styles.end() ? it->second.explosion : -1;
}

bool SimpleChartDataSeries::HasPointFormat(Int32 index) const {
  auto it = m_point_styles.find(index);
  // An explosion by itself does not count as a point format.
  return it != m_point_styles.end() && (it->second.fill_set || it->second.line_set);
}

// The count is at least the size of the map before blanks are removed: three entries, one of them
// NaN, passed with count 2 store two values and a count of 3.
SimpleChartDataSeries& SimpleChartDataSeries::SetData(const std::map<Int32, double>& values, UInt32 count) {
  m_data = FiniteOnly(values);
  // A count is the converter's word: it is kept, but walks over it are
  // bounded by the chart.
  m_count = std::max<UInt32>(static_cast<UInt32>(std::min<size_t>(values.size(), UINT32_MAX)), count);
  return *this;
}

// values must hold at least count elements. Positions become the keys, so {1, NaN, 3} stores keys
// 0 and 2 with a count of 3.
SimpleChartDataSeries& SimpleChartDataSeries::SetData(const double* values, UInt32 count) {
  std::map<Int32, double> m;
  // Keys are Int32, so the walk stops at INT32_MAX even if count is larger.
  for (UInt32 i = 0; i < count && i <= static_cast<UInt32>(INT32_MAX); ++i)
    m.emplace_hint(m.end(), static_cast<Int32>(i), values[i]);
  m_data = FiniteOnly(m);
  m_count = count;
  return *this;
}

SimpleChartDataSeries& SimpleChartDataSeries::SetDataDomain(const std::map<Int32, double>& values) {
  m_domain = FiniteOnly(values);
  return *this;
}

SimpleChartDataSeries& SimpleChartDataSeries::SetDataDomain(const double* values, UInt32 count) {
  std::map<Int32, double> m;
  for (UInt32 i = 0; i < count && i <= static_cast<UInt32>(INT32_MAX); ++i)
    m.emplace_hint(m.end(), static_cast<Int32>(i), values[i]);
  return SetDataDomain(m);
}

SimpleChartDataSeries& SimpleChartDataSeries::SetMarkerData(const std::map<Int32, double>& v) {
  m_marker_data = FiniteOnly(v);
  return *this;
}

// Returns the label of a point, creating it on first use with the current explosion and paragraph
// style. Set the explosion beforehand, since an existing label is returned unchanged. The
// reference survives further insertions, but not the clearing done by SetShowAllDataLabels.
SimpleChartDataLabel& SimpleChartDataSeries::DataLabel(Int32 index) {
  auto it = m_labels.find(index);
  if (it != m_labels.end()) return it->second;
  const Int32 own = PointExplosion(index);
  auto [pos, ok] =
      m_labels.emplace(index, SimpleChartDataLabel(static_cast<UInt32>(index), own == -1 ? m_explosion : own));
  pos->second.SetParagraphStyle(m_style);
  return pos->second;
}

const SimpleChartDataLabel* SimpleChartDataSeries::FindDataLabel(Int32 index) const {
  auto it = m_labels.find(index);
  return it != m_labels.end() ? &it->second : nullptr;
}

void SimpleChartDataSeries::SetCategory(Int32 index, StringRef text) {
  // std::string::assign must not be given a null pointer, so a null text is replaced by an empty
  // literal.
  m_categories[index].assign(text.Data() != nullptr ? text.Data() : "", text.Size());
}

std::string SimpleChartDataSeries::Category(Int32 index) const {
  auto it = m_categories.find(index);
  return it != m_categories.end() ? it->second : std::string();
}

void SimpleChartDataSeries::CopyPointData(const SimpleChartDataSeries& other) {
  m_point_styles = other.m_point_styles;
  m_categories = other.m_categories;
  m_labels = other.m_labels;
}

// which is both the selector of the label flag and the index into m_show_all, where 0 belongs to
// SetShowAllDataLabels. Existing labels are updated in place; labels for all data points are
// created only if there are none yet and the flag is being turned on.
SimpleChartDataSeries& SimpleChartDataSeries::ShowAll(int which, bool v) {
  if (!m_labels.empty()) {
    for (auto& [k, label] : m_labels) {
      switch (which) {
        case 1: label.SetShowCategoryName(v); break;
        case 2: label.SetShowSeriesName(v); break;
        case 3: label.SetShowPercentage(v); break;
        default: label.SetShowSpecificValue(v); break;
      }
    }
  } else if (v) {
    for (const auto& [k, value] : m_data) {
      SimpleChartDataLabel& label = DataLabel(k);
      switch (which) {
        case 1: label.SetShowCategoryName(true); break;
        case 2: label.SetShowSeriesName(true); break;
        case 3: label.SetShowPercentage(true); break;
        default: label.SetShowSpecificValue(true); break;
      }
    }
  }
  m_show_all[which] = v;
  return *this;
}

SimpleChartDataSeries& SimpleChartDataSeries::SetShowAllDataLabels(bool v) {
  // Starts over from the data: settings made on individual labels are lost, and references
  // obtained from DataLabel become invalid.
  m_labels.clear();
  if (v)
    for (const auto& [k, value] : m_data) DataLabel(k).SetShowValue(true);
  m_show_all[0] = v;
  return *this;
}

SimpleChartDataSeries& SimpleChartDataSeries::SetFormatCode(StringRef code) {
  m_format.assign(code.Data() != nullptr ? code.Data() : "", code.Size());
  for (auto& [k, label] : m_labels) label.SetFormatCode(code);
  return *this;
}

SimpleChartFillProperties& SimpleChartDataSeries::PointMarkerFill(Int32 index) {
  PointMarker& m = m_point_markers[index];
  m.fill_set = true;
  return m.fill;
}

const SimpleChartFillProperties& SimpleChartDataSeries::FindPointMarkerFill(Int32 index) const {
  auto it = m_point_markers.find(index);
  // A point without a fill of its own takes the marker fill of the series, so the result is always
  // usable.
  return it != m_point_markers.end() && it->second.fill_set ? it->second.fill : m_marker_fill;
}

SimpleChartLineProperties& SimpleChartDataSeries::PointMarkerBorder(Int32 index) {
  PointMarker& m = m_point_markers[index];
  m.border_set = true;
  return m.border;
}

const SimpleChartLineProperties& SimpleChartDataSeries::FindPointMarkerBorder(Int32 index) const {
  auto it = m_point_markers.find(index);
  return it != m_point_markers.end() && it->second.border_set ? it->second.border : m_marker_border;
}

Int32 SimpleChartDataSeries::PointMarkerStyle(Int32 index) const {
  auto it = m_point_markers.find(index);
  return it != m_point_markers.end() ? it->second.style : m_marker_style;
}

double SimpleChartDataSeries::PointMarkerSize(Int32 index) const {
  auto it = m_point_markers.find(index);
  return it != m_point_markers.end() ? it->second.size : m_marker_size;
}

// The reference stays valid when more bars are added, since the vector moves only the owning
// pointers. SetErrorBars ends its life.
SimpleChartErrorBars& SimpleChartDataSeries::AddErrorBars() {
  m_error_bars.push_back(std::make_unique<SimpleChartErrorBars>());
  return *m_error_bars.back();
}

void SimpleChartDataSeries::SetErrorBars(const SimpleChartErrorBars* const* list, UInt32 count) {
  // The copies are finished before the old bars are released, so list may point at bars of this
  // same series. Its entries must not be null.
  std::vector<std::unique_ptr<SimpleChartErrorBars>> copies;
  for (UInt32 i = 0; i < count; ++i) {
    copies.push_back(std::make_unique<SimpleChartErrorBars>());
    copies.back()->CopyFrom(*list[i]);
  }
  m_error_bars = std::move(copies);
}

SimpleChartDataSeriesBinning& SimpleChartDataSeries::CreateBinning() {
  // A second call returns the existing settings and does not reset them.
  if (!m_binning) m_binning = std::make_unique<SimpleChartDataSeriesBinning>();
  return *m_binning;
}

void SimpleChartDataSeries::SetBinning(const SimpleChartDataSeriesBinning* binning) {
  // Null removes the binning. Passing the series its own binning object changes nothing; any other
  // object is copied and stays the caller's.
  if (binning == nullptr) {
    m_binning.reset();
  } else if (binning != m_binning.get()) {
    m_binning = std::make_unique<SimpleChartDataSeriesBinning>(*binning);
  }
}

void SimpleChartDataSeries::SetParagraphStyle(const iParagraphStyle& style) {
  m_style.CopyFrom(style);
  // Labels are given the style when they are created, so those that already exist have to be
  // updated here.
  for (auto& [k, label] : m_labels) label.SetParagraphStyle(m_style);
}

// The copy stays attached to its own chart, and the computed range is not taken over: ComputeRange
// must run before MinValue or MaxValue can be relied on.
void SimpleChartDataSeries::CopyFrom(const SimpleChartDataSeries& other) {
  if (&other == this) return;
  m_option = other.m_option;
  m_data = other.m_data;
  m_count = other.m_count;
  m_domain = other.m_domain;
  m_marker_data = other.m_marker_data;
  m_grouping = other.m_grouping;
  m_group_index = other.m_group_index;
  m_properties = other.m_properties;
  for (int i = 0; i < 5; ++i) m_show_all[i] = other.m_show_all[i];
  CopyPointData(other);
  m_show_in_legend = other.m_show_in_legend;
  m_display_type = other.m_display_type;
  m_name = other.m_name;
  m_fill = other.m_fill;
  m_line = other.m_line;
  m_marker_style = other.m_marker_style;
  m_marker_size = other.m_marker_size;
  m_marker_fill = other.m_marker_fill;
  m_marker_border = other.m_marker_border;
  m_smooth = other.m_smooth;
  m_explosion = other.m_explosion;
  m_format = other.m_format;
  m_index = other.m_index;
  m_negative_marker = other.m_negative_marker;
  m_bubble_scale = other.m_bubble_scale;
  m_bubble_area = other.m_bubble_area;
  m_fill_area = other.m_fill_area;
  m_value_axis = other.m_value_axis;
  m_domain_axis = other.m_domain_axis;
  m_skip_binning = other.m_skip_binning;
  // The constructor always creates a trendline, with type 0 for none, so both sides can be
  // dereferenced.
  m_trendline->CopyFrom(*other.m_trendline);
  SetBinning(other.m_binning.get());
  // SetErrorBars takes raw pointers and clones what they point to, so this list only borrows the
  // bars of the other series.
  std::vector<const SimpleChartErrorBars*> bars;
  for (const auto& b : other.m_error_bars) bars.push_back(b.get());
  SetErrorBars(bars.data(), static_cast<UInt32>(bars.size()));
}

void SimpleChartDataSeries::DumpTree(KeyValueSerializerBase& w) const {
  w.Put(StringRef("Type"), StringRef("iChartDataSeries"));
  m_properties.DumpTree(w);
  w.Put(StringRef("Option"), m_option);
  PutMap(w, "Data", m_data);
  PutMap(w, "DataDomain", m_domain);
  PutMap(w, "MarkerData", m_marker_data);
  w.Put(StringRef("Grouping"), m_grouping);
  w.Put(StringRef("GroupIndex"), m_group_index);
  w.Put(StringRef("ShowAllDataLabels"), m_show_all[0]);
  w.Put(StringRef("ShowAllDataLabelCategories"), m_show_all[1]);
  w.Put(StringRef("ShowAllDataLabelSeries"), m_show_all[2]);
  w.Put(StringRef("ShowAllDataLabelPercentages"), m_show_all[3]);
  w.Put(StringRef("ShowAllDataLabelSpecificValues"), m_show_all[4]);
  w.Put(StringRef("ShowInLegend"), m_show_in_legend);
  w.Put(StringRef("DisplayType"), m_display_type);
  w.Put(StringRef("Name"), StringRef(m_name));
  w.StartObject(StringRef("Fill"));
  m_fill.DumpTree(w);
  w.EndObject();
  w.StartObject(StringRef("Line"));
  m_line.DumpTree(w);
  w.EndObject();
  w.Put(StringRef("MarkerStyle"), m_marker_style);
  w.Put(StringRef("MarkerSize"), m_marker_size);
  w.StartObject(StringRef("MarkerFill"));
  m_marker_fill.DumpTree(w);
  w.EndObject();
  w.StartObject(StringRef("MarkerBorder"));
  m_marker_border.DumpTree(w);
  w.EndObject();
  w.Put(StringRef("SmoothLine"), m_smooth);
  w.Put(StringRef("FormatCode"), StringRef(m_format));
  w.Put(StringRef("Index"), m_index);
  w.Put(StringRef("DisplayNegativeMarker"), m_negative_marker);
  w.Put(StringRef("PointExplosion"), m_explosion);
  w.Put(StringRef("BubbleScale"), m_bubble_scale);
  w.Put(StringRef("BubbleSizeRepresentsArea"), m_bubble_area);
  w.Put(StringRef("FillArea"), m_fill_area);
  w.Put(StringRef("ValueAxisId"), m_value_axis);
  w.Put(StringRef("DomainAxisId"), m_domain_axis);
  // Trendline, error bars and binning are written only when present, unlike the plain settings
  // above.
  if (m_trendline->GetType() != 0) {
    w.StartObject(StringRef("Trendline"));
    m_trendline->WriteTree(w);
    w.EndObject();
  }
  if (!m_error_bars.empty()) {
    w.StartArray(StringRef("ErrorBars"));
    for (const auto& b : m_error_bars) {
      w.StartObject(StringRef());
      b->DumpTree(w);
      w.EndObject();
    }
    w.EndArray();
  }
  if (m_binning) {
    w.StartObject(StringRef("Binning"));
    m_binning->DumpTree(w);
    w.EndObject();
  }
}

// Works in stages that each widen the range: first the raw data, then the trendline with its
// forecasts, then the error bars. Results are stored at the end for MinValue and MaxValue. Run it
// again after the data changes.
void SimpleChartDataSeries::ComputeRange(SimpleChart& chart) {
  const SimpleChartAxis* value_axis = chart.Axes().FindAxis(chart.ValueAxisIdFor(*this));
  const SimpleChartAxis* domain_axis = chart.Axes().FindAxis(chart.DomainAxisIdFor(*this));
  auto range = [](const std::map<Int32, double>& m, bool log, double& lo, double& hi) {
    // Without data hi is 0 and lo stays DBL_MAX, which later code uses as the mark of an empty
    // range.
    hi = m.empty() ? 0 : -DBL_MAX;
    lo = DBL_MAX;
    for (const auto& [k, v] : m) {
      hi = std::max(hi, v);
      // A logarithmic axis cannot show zero or negative values, so they do not lower the minimum:
      // -5, 0 and 3 give lo = 3.
      if (!log || v > 0) lo = std::min(lo, v);
    }
  };
  double lo, hi, dlo, dhi;
  range(m_data, value_axis != nullptr && value_axis->LogBase() >= 2, lo, hi);
  range(m_domain, domain_axis != nullptr && domain_axis->LogBase() >= 2, dlo, dhi);
  // BuildEquation returns a cached equation if there is one, so the old fit must go before the new
  // data is used.
  m_trendline->ResetEquation();
  if (m_trendline->GetType() != 0) {
    // The stored count can be far larger than the data, so the chart's walking limit caps how far
    // the curve is stretched. The lower bound of 1 covers a count of 0.
    const UInt32 limit = std::min(chart.MaxCategoryWalk(), std::max<UInt32>(m_count, 1));
    const TrendlineEquation* eq = m_trendline->BuildEquation(m_data, m_domain, limit, m_domain.empty());
    if (eq != nullptr && !eq->Curve().empty()) {
      lo = std::min(lo, eq->MinY());
      hi = std::max(hi, eq->MaxY());
      const double bb = m_trendline->GetBackwardForecastPeriods(), ff = m_trendline->GetForwardForecastPeriods();
      // DBL_MAX marks a domain without a usable minimum; it is left alone here so that the mark
      // survives.
      if (std::isfinite(bb) && dlo != DBL_MAX) dlo -= bb;
      // The maximum of an empty domain is 0, which looks like a real number, so emptiness has to
      // be tested on the map itself.
      if (std::isfinite(ff) && dhi != -DBL_MAX && !m_domain.empty()) dhi += ff;
    }
  }
  for (auto& bars : m_error_bars) {
    // Vertical bars stretch the value range, the others the domain range.
    if (bars->IsVertical()) {
      bars->ComputeEnds(m_data, lo, hi);
    } else {
      bars->ComputeEnds(m_domain, dlo, dhi);
    }
  }
  m_min_value = lo;
  m_max_value = hi;
  m_min_domain = dlo;
  m_max_domain = dhi;
}

double SimpleChartDataSeries::MinValue() const {
  // The range exists only after ComputeRange has run for this series.
  KYV_LAYOUT_ASSERT(m_min_value);
  return *m_min_value;
}

double SimpleChartDataSeries::MaxValue() const {
  KYV_LAYOUT_ASSERT(m_max_value);
  return *m_max_value;
}

// With xs = {3, 1, 2} and values 10 and 20 at indices 0 and 1, the domain becomes 1, 2, 3 and the
// values move to 20 at index 0 and 10 at index 2. xs must not contain NaN, which would break the
// sort's ordering.
void SimpleChartDataSeries::SortByDomain(const std::vector<double>& xs) {
  // xs[i] belongs to the i-th point in index order; values travel with
  // their points, indices stay 0, 1, 2, ...
  std::vector<std::pair<double, std::optional<double>>> pts;
  for (size_t i = 0; i < xs.size(); ++i) {
    auto it = m_data.find(static_cast<Int32>(i));
    // A blank travels as an empty optional, so that its x still takes a place in the order and the
    // gap moves along with it.
    pts.push_back({xs[i], it != m_data.end() ? std::optional<double>(it->second) : std::nullopt});
  }
  std::stable_sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<Int32, double> data, domain;
  for (size_t i = 0; i < pts.size(); ++i) {
    domain[static_cast<Int32>(i)] = pts[i].first;
    if (pts[i].second) data[static_cast<Int32>(i)] = *pts[i].second;
  }
  // Values whose index lies outside xs have no x to sort by and keep their index. They cannot
  // collide with the sorted ones, which occupy 0 to xs.size() - 1.
  for (const auto& [k, v] : m_data)
    if (k < 0 || static_cast<size_t>(k) >= xs.size()) data[k] = v;
  m_data = std::move(data);
  m_domain = std::move(domain);
}

}  // namespace Layout
}  // namespace kyv
