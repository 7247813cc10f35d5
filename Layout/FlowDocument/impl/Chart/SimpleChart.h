/*
 * Holds a chart as plain settable state and, apart from it, the ranges, totals and lists worked
 * out from that state. Series and axes are tied by axis ids: a series names its value and domain
 * axis, and the axes container finds or creates the axis for an id. Point values are sparse maps
 * from point index to number, so a missing key is a blank. Prepare() belongs after the filling and
 * before the derived getters are read. For a histogram, the first series is binned into a derived
 * copy of the chart, which is drawn instead.
 */
#pragma once
// The chart element of a flow document: series, axes, legend, title and the
// derived data (`Prepare`) that drawing needs. The Office chart converter
// fills it; pagination lays it out (MutableChart.h).
#include <cfloat>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/FlexVector.h"
#include "Layout/FlowDocument/impl/Chart/ChartParts.h"
#include "Layout/FlowDocument/impl/Chart/TrendlineEquation.h"

namespace kyv {
namespace Layout {

// Declared ahead because series and axes take a SimpleChart pointer in their constructors, while
// SimpleChart itself holds the axes by value and so has to be defined after them.
class SimpleChart;

// eChartOptions
enum : Int32 {
  // The enumerations here are unnamed with a fixed Int32 base, so their constants go into the
  // Int32 fields without a cast. The compiler therefore can't catch a mix-up between sets:
  // kOptionNone, kGroupStandard and kSeriesColumn are all 1. The option set starts at 1, so "no
  // option" is 1 and not 0.
  kOptionNone = 1,
  kOptionRotated = 2,
  kOptionPie = 3,
  kOptionScatter = 4,
  kOptionDoughnut = 5,
  kOptionRadar = 6,
  kOptionBoxWhisker = 7,
  kOptionClusteredColumn = 8,
  kOptionFunnel = 9,
  kOptionParetoLine = 10,
  kOptionRegionMap = 11,
  kOptionSunburst = 12,
  kOptionTreemap = 13,
  kOptionWaterfall = 14,
};
// eChartGrouping
enum : Int32 { kGroupStandard = 1, kGroupStacked = 2, kGroupPercentStacked = 3 };
// eSeriesType
enum : Int32 { kSeriesColumn = 1, kSeriesLine = 2, kSeriesMarker = 3, kSeriesLineMarker = 4, kSeriesStockMarker = 5 };
// eDisplayBlanksAs
enum : Int32 { kBlanksGap = 1, kBlanksSpan = 2, kBlanksZero = 3 };
// eLegendPos
enum : Int32 { kLegendLeft = 1, kLegendTop = 2, kLegendRight = 3, kLegendBottom = 4, kLegendTopRight = 5 };
// Error bars: kinds and value kinds.
enum : Int32 { kErrorBoth = 0, kErrorMinus = 1, kErrorPlus = 2 };
// In both error bar sets 0 is a real choice, unlike the sets above that start at 1: a zeroed type
// means both directions and a zeroed value type means a fixed amount.
enum : Int32 { kErrorFixed = 0, kErrorPercentage = 1, kErrorStdDev = 2, kErrorStdErr = 3, kErrorCustom = 4 };

// Counts that come from outside are saturated to this many categories per
// axis (a setting: SetMaxCategoryWalk).
constexpr UInt32 kDefaultMaxCategoryWalk = 100000;
// A histogram with more bins than this fails with a warning.
constexpr UInt32 kMaxHistogramBins = 10000;

// One set of error bars of a series. The settings come first; ComputeEnds then turns them and the
// series' values into stored ends. The setters don't touch those ends, so after a change of type,
// value or custom values the ends stay as they were until ComputeEnds runs again.
class SimpleChartErrorBars {
public:
  void CopyFrom(const SimpleChartErrorBars& other);
  void DumpTree(KeyValueSerializerBase& w) const;
  void LoadTree(const KeyValueNode& n);
  bool IsVertical() const { return m_vertical; }
  void SetIsVertical(bool v) { m_vertical = v; }
  Int32 ErrorBarsType() const { return m_type; }
  void SetErrorBarsType(Int32 v) { m_type = v; }
  Int32 ValueType() const { return m_value_type; }
  void SetValueType(Int32 v) { m_value_type = v; }
  double Value() const { return m_value; }
  void SetValue(double v) { m_value = v; }
  bool ShowEndCaps() const { return m_caps; }
  void SetShowEndCaps(bool v) { m_caps = v; }
  const SimpleChartLineProperties& Line() const { return m_line; }
  SimpleChartLineProperties& Line() { return m_line; }
  // Custom amounts are keyed by point index like the series' data and may have gaps, so look an
  // index up instead of walking both maps in step.
  const std::map<Int32, double>& CustomMinusValues() const { return m_minus; }
  const std::map<Int32, double>& CustomPlusValues() const { return m_plus; }
  void SetCustomMinusValues(const std::map<Int32, double>& v) { m_minus = v; }
  void SetCustomPlusValues(const std::map<Int32, double>& v) { m_plus = v; }

  // The ends are positions on the value scale, not distances from the point, since the range is
  // widened by them: ends of 8 and 12 turn a range of [0, 10] into [0, 12].
  struct Ends {
    double low;
    double high;
  };
  // Computes every point's ends and widens [min, max] by them.
  void ComputeEnds(const std::map<Int32, double>& values, double& min, double& max);
  const std::map<Int32, Ends>& ComputedEnds() const { return m_ends; }

private:
  bool m_vertical = true;
  Int32 m_type = kErrorBoth;
  Int32 m_value_type = kErrorFixed;
  double m_value = 0;
  bool m_caps = true;
  SimpleChartLineProperties m_line{0xFF000000, 0.75};
  std::map<Int32, double> m_minus, m_plus;
  std::map<Int32, Ends> m_ends;
};

// The binning choices of a histogram. Each limit is optional, and its plain getter returns 0 when
// unset, so ask the Has method first. After SetUnderflow(0) both HasUnderflow() is true and
// Underflow() is 0; after ClearUnderflow() the value still reads 0, but HasUnderflow() is false.
class SimpleChartDataSeriesBinning {
public:
  void DumpTree(KeyValueSerializerBase& w) const;
  void LoadTree(const KeyValueNode& n);
  bool HasUnderflow() const { return m_underflow.has_value(); }
  double Underflow() const { return m_underflow.value_or(0); }
  void SetUnderflow(double v) { m_underflow = v; }
  void ClearUnderflow() { m_underflow.reset(); }
  bool HasOverflow() const { return m_overflow.has_value(); }
  double Overflow() const { return m_overflow.value_or(0); }
  void SetOverflow(double v) { m_overflow = v; }
  void ClearOverflow() { m_overflow.reset(); }
  bool ClosedRight() const { return m_closed_right; }
  void SetClosedRight(bool v) { m_closed_right = v; }
  bool HasNumBins() const { return m_num_bins.has_value(); }
  UInt32 NumBins() const { return m_num_bins.value_or(0); }
  void SetNumBins(UInt32 v) { m_num_bins = v; }
  void ClearNumBins() { m_num_bins.reset(); }
  bool HasBinSize() const { return m_bin_size.has_value(); }
  double BinSize() const { return m_bin_size.value_or(0); }
  void SetBinSize(double v) { m_bin_size = v; }
  void ClearBinSize() { m_bin_size.reset(); }
  // The closed side is left out on purpose of the test: it has a default and no unset state, so a
  // binning on which only SetClosedRight was called still reports false here.
  bool IsSet() const { return HasUnderflow() || HasOverflow() || HasNumBins() || HasBinSize(); }

private:
  std::optional<double> m_underflow, m_overflow;
  bool m_closed_right = true;
  std::optional<UInt32> m_num_bins;
  std::optional<double> m_bin_size;
};

// The result of binning: counts and labels, or a failure.
struct HistogramBins {
  // Counts are doubles so that they can be handed to SetData(const double*, UInt32) as the values
  // of a series. Entry i of the labels names the bin counted in entry i here, so the two vectors
  // have to stay the same length.
  std::vector<double> counts;
  std::vector<std::string> labels;
  // Has to be checked before the vectors are used: empty counts alone don't tell a failure from an
  // empty result.
  bool failed = false;
};
// Bins `values` (their minimum and maximum given) as a histogram does.
HistogramBins ComputeHistogramBins(const std::vector<double>& values, double lo, double hi,
                                   const SimpleChartDataSeriesBinning* binning);

// Settings of a trendline plus the equation fitted from them. The equation is a cache:
// BuildEquation fills it once and later calls reuse it. It is held by a unique_ptr, so copying
// goes through CopyFrom.
class SimpleChartTrendline {
public:
  SimpleChartTrendline() = default;
  SimpleChartTrendline(const SimpleChartTrendline&) = delete;
  SimpleChartTrendline& operator=(const SimpleChartTrendline&) = delete;

  void CopyFrom(const SimpleChartTrendline& other);
  void WriteTree(KeyValueSerializerBase& w) const;
  void LoadTree(const KeyValueNode& n);
  Int32 GetType() const { return m_type; }
  // Changing the type drops the cached equation, since a fit of the old type would otherwise be
  // returned. The setters for order, period, intercept and forecast lengths don't do this; after
  // using them on a trendline already fitted, call ResetEquation() so that the next BuildEquation
  // sees the new settings.
  void SetType(Int32 t) {
    m_type = t;
    m_equation.reset();
  }
  const std::string& GetName() const { return m_name; }
  // A null Data() never reaches assign, but the length is still taken from Size(), so a null text
  // has to come with size 0.
  void SetName(StringRef name) { m_name.assign(name.Data() != nullptr ? name.Data() : "", name.Size()); }
  const SimpleChartLineProperties& GetLineProperties() const { return m_line; }
  SimpleChartLineProperties& GetLineProperties() { return m_line; }
  double GetForwardForecastPeriods() const { return m_forward; }
  void SetForwardForecastPeriods(double v) { m_forward = v; }
  double GetBackwardForecastPeriods() const { return m_backward; }
  void SetBackwardForecastPeriods(double v) { m_backward = v; }
  // Null means that no intercept is fixed, which is different from an intercept of 0. The pointer
  // leads into this object, so it must not be used after the intercept is cleared or the trendline
  // is destroyed.
  const double* GetIntercept() const { return m_intercept ? &*m_intercept : nullptr; }
  // Copies the number, so the caller's variable need not outlive the call; null clears the
  // intercept.
  void SetIntercept(const double* v) {
    if (v != nullptr) {
      m_intercept = *v;
    } else {
      m_intercept.reset();
    }
  }
  UInt8 GetPolylineOrder() const { return m_order; }
  void SetPolylineOrder(UInt8 v) { m_order = v; }
  UInt8 GetMovingAvgPeriod() const { return m_period; }
  void SetMovingAvgPeriod(UInt8 v) { m_period = v; }
  bool GetDisplayRSqr() const { return m_show_r2; }
  void SetDisplayRSqr(bool v) { m_show_r2 = v; }
  bool GetDisplayEquation() const { return m_show_equation; }
  void SetDisplayEquation(bool v) { m_show_equation = v; }
  const SimpleChartElementPosition& LabelPosition() const { return m_label_position; }
  SimpleChartElementPosition& LabelPosition() { return m_label_position; }
  // A typed label's text ("\n" between lines); it replaces the equation and
  // R squared when set.
  const std::string& GetLabelText() const { return m_label_text; }
  void SetLabelText(std::string text) { m_label_text = std::move(text); }
  // The label's own text formatting; null: the series'.
  const SimpleParagraphStyle* LabelParagraphStyle() const { return m_label_style ? &*m_label_style : nullptr; }
  void SetLabelParagraphStyle(const SimpleParagraphStyle& style) { m_label_style = style; }

  // Fits the equation over the points (index + 1 as x when
  // `x_is_index`), once; widens to `limit` categories. Null without type.
  const TrendlineEquation* BuildEquation(const std::map<Int32, double>& values, const std::map<Int32, double>& xs,
                                         UInt32 limit, bool x_is_index);
  // Only looks at the cache and never fits: null before BuildEquation has succeeded and again
  // after SetType or ResetEquation.
  const TrendlineEquation* Equation() const { return m_equation.get(); }
  void ResetEquation() { m_equation.reset(); }
  // The label's runs: the equation, then R squared, each its own line.
  std::vector<std::vector<TrendlineTextRun>> LabelLines() const;

private:
  // Type 0 stands for no trendline, and BuildEquation gives null for it. Every series can
  // therefore carry a trendline object without one being drawn.
  Int32 m_type = 0;
  std::string m_name;
  SimpleChartLineProperties m_line{0xFF000000, 0};
  double m_forward = 0;
  double m_backward = 0;
  std::optional<double> m_intercept;
  UInt8 m_order = 2;
  UInt8 m_period = 2;
  bool m_show_r2 = false;
  bool m_show_equation = false;
  SimpleChartElementPosition m_label_position;
  std::string m_label_text;
  std::optional<SimpleParagraphStyle> m_label_style;
  std::unique_ptr<TrendlineEquation> m_equation;
};

// Keyed texts of a series or an axis: the converters keep there the
// formula texts their data came from (195 values, bubble sizes or label
// range; 196 x values; 197 categories; 198 the series name). A second
// value for a key replaces the first.
class SimpleChartProperties {
public:
  // Stores its own copy of the text, so the caller's buffer may go away afterwards.
  void SetProperty(UInt16 key, StringRef value) { m_values[key] = std::string(value.ToStringView()); }
  // Null means the key was never set, while a key set to an empty text gives a pointer to an empty
  // string. The pointer stays valid when other keys are added, because std::map doesn't move its
  // nodes; setting the same key again changes the text it leads to.
  const std::string* Property(UInt16 key) const {
    auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
  }
  bool Empty() const { return m_values.empty(); }
  // "Properties", only when there are any.
  void DumpTree(KeyValueSerializerBase& w) const;
  void LoadTree(const KeyValueNode& n);

private:
  std::map<UInt16, std::string> m_values;
};

// One series: its points, its looks, its per-point overrides and its own value and x ranges.
// Overrides sit in separate maps keyed by point index, so a point may have a label but no fill, or
// the reverse. Most setters return the series so that calls can be chained. They only store;
// ranges come from ComputeRange, which takes the chart.
class SimpleChartDataSeries {
public:
  SimpleChartDataSeries(SimpleChart* chart, StringRef name);
  SimpleChartDataSeries(const SimpleChartDataSeries&) = delete;
  SimpleChartDataSeries& operator=(const SimpleChartDataSeries&) = delete;

  // A point's own fill, line and explosion share one entry, so the entry's existence doesn't tell
  // which of them was set. The two flags answer that for fill and line, and an explosion of -1
  // does so for the explosion, as 0 is a value a point can really have.
  struct PointStyle {
    SimpleChartFillProperties fill;
    SimpleChartLineProperties line{0, 1.0};
    bool fill_set = false;
    bool line_set = false;
    Int32 explosion = -1;
  };
  // Works like PointStyle for the marker. Setting only a point's marker size creates the entry
  // with style 0 and both flags false, so a reader must test each part before taking it over the
  // series' marker.
  struct PointMarker {
    SimpleChartFillProperties fill;
    SimpleChartLineProperties border{0, 1.0};
    bool fill_set = false;
    bool border_set = false;
    Int32 style = 0;
    double size = 0;
  };

  // The mutable form hands out a reference and so needs an entry to refer to. For mere reading use
  // the Find form: it is const, leaves the map alone and can answer null for a point without an
  // entry.
  SimpleChartFillProperties& PointFill(Int32 index);
  const SimpleChartFillProperties* FindPointFill(Int32 index) const;
  SimpleChartLineProperties& PointLine(Int32 index);
  const SimpleChartLineProperties* FindPointLine(Int32 index) const;
  // With two arguments this sets one point; the one-argument SetPointExplosion further down sets
  // the whole series. The getters are split the same way, so a forgotten index compiles and
  // changes every point's default instead of one point.
  bool SetPointExplosion(Int32 index, Int32 value);
  Int32 PointExplosion(Int32 index) const;
  // Whether the point carries a fill or line of its own.
  bool HasPointFormat(Int32 index) const;

  // Non-finite values are blanks: they are dropped here.
  SimpleChartDataSeries& SetData(const std::map<Int32, double>& values, UInt32 count);
  // The position in the array becomes the point index. For the values 1, NaN, 3 the data holds
  // keys 0 and 2 only, and the blank shows as the missing key 1.
  SimpleChartDataSeries& SetData(const double* values, UInt32 count);
  SimpleChartDataSeries& SetDataDomain(const std::map<Int32, double>& values);
  SimpleChartDataSeries& SetDataDomain(const double* values, UInt32 count);
  SimpleChartDataLabel& DataLabel(Int32 index);
  const SimpleChartDataLabel* FindDataLabel(Int32 index) const;
  // Removing a label that doesn't exist does nothing, since erase by key accepts an absent key.
  void RemoveDataLabel(Int32 index) { m_labels.erase(index); }
  const std::map<Int32, SimpleChartDataLabel>& DataLabels() const { return m_labels; }
  void SetCategory(Int32 index, StringRef text);
  std::string Category(Int32 index) const;
  void CopyPointData(const SimpleChartDataSeries& other);
  void CopyFrom(const SimpleChartDataSeries& other);
  void DumpTree(KeyValueSerializerBase& w) const;
  void LoadTree(const KeyValueNode& n);
  SimpleChartErrorBars& AddErrorBars();
  // What the flow record keeps beside the dump: the point count, the points'
  // formats, markers, categories and labels, the style and the binning switch.
  void WriteRecordContent(KeyValueSerializerBase& w) const;
  // Reads what WriteRecordContent wrote, while LoadTree reads what DumpTree wrote. Restoring a
  // whole series takes both, and a field added to one writer needs its place in the matching
  // reader.
  void ReadRecordContent(const KeyValueNode& n);

  SimpleChartDataSeries& SetProperty(UInt16 key, StringRef value) {
    m_properties.SetProperty(key, value);
    return *this;
  }
  const SimpleChartProperties& Properties() const { return m_properties; }

  Int32 Option() const { return m_option; }
  SimpleChartDataSeries& SetOption(Int32 v) {
    m_option = v;
    return *this;
  }
  const std::map<Int32, double>& Data() const { return m_data; }
  // The number of points including blanks, so it can exceed Data().size(). Walk the indexes up to
  // this count and look each one up, or gaps are lost.
  UInt32 PointCount() const { return m_count; }
  const std::map<Int32, double>& DataDomain() const { return m_domain; }
  Int32 Grouping() const { return m_grouping; }
  SimpleChartDataSeries& SetGrouping(Int32 v) {
    m_grouping = v;
    return *this;
  }
  Int32 GroupIndex() const { return m_group_index; }
  SimpleChartDataSeries& SetGroupIndex(Int32 v) {
    m_group_index = v;
    return *this;
  }
  const std::map<Int32, double>& MarkerData() const { return m_marker_data; }
  SimpleChartDataSeries& SetMarkerData(const std::map<Int32, double>& v);

  // The five flags share one array, and the position in it is the contract with the setters: 0
  // labels, 1 categories, 2 series, 3 percentages, 4 specific values. Getter and setter must use
  // the same number.
  bool ShowAllDataLabels() const { return m_show_all[0]; }
  bool ShowAllDataLabelCategories() const { return m_show_all[1]; }
  bool ShowAllDataLabelSeries() const { return m_show_all[2]; }
  bool ShowAllDataLabelPercentages() const { return m_show_all[3]; }
  bool ShowAllDataLabelSpecificValues() const { return m_show_all[4]; }
  SimpleChartDataSeries& SetShowAllDataLabels(bool v);
  SimpleChartDataSeries& SetShowAllDataLabelCategories(bool v) { return ShowAll(1, v); }
  SimpleChartDataSeries& SetShowAllDataLabelSeries(bool v) { return ShowAll(2, v); }
  SimpleChartDataSeries& SetShowAllDataLabelPercentages(bool v) { return ShowAll(3, v); }
  SimpleChartDataSeries& SetShowAllDataLabelSpecificValues(bool v) { return ShowAll(4, v); }

  bool ShowInLegend() const { return m_show_in_legend; }
  SimpleChartDataSeries& SetShowInLegend(bool v) {
    m_show_in_legend = v;
    return *this;
  }
  Int32 DisplayType() const { return m_display_type; }
  SimpleChartDataSeries& SetDisplayType(Int32 v) {
    m_display_type = v;
    return *this;
  }
  const std::string& Name() const { return m_name; }
  SimpleChartDataSeries& SetName(StringRef name) {
    m_name.assign(name.Data() != nullptr ? name.Data() : "", name.Size());
    return *this;
  }
  const SimpleChartFillProperties& Fill() const { return m_fill; }
  SimpleChartFillProperties& Fill() { return m_fill; }
  const SimpleChartLineProperties& Line() const { return m_line; }
  SimpleChartLineProperties& Line() { return m_line; }
  Int32 MarkerStyle() const { return m_marker_style; }
  SimpleChartDataSeries& SetMarkerStyle(Int32 v) {
    m_marker_style = v;
    return *this;
  }
  double MarkerSize() const { return m_marker_size; }
  SimpleChartDataSeries& SetMarkerSize(double v) {
    m_marker_size = v;
    return *this;
  }
  const SimpleChartFillProperties& MarkerFill() const { return m_marker_fill; }
  SimpleChartFillProperties& MarkerFill() { return m_marker_fill; }
  const SimpleChartLineProperties& MarkerBorder() const { return m_marker_border; }
  SimpleChartLineProperties& MarkerBorder() { return m_marker_border; }
  SimpleChartFillProperties& PointMarkerFill(Int32 index);
  const SimpleChartFillProperties& FindPointMarkerFill(Int32 index) const;
  SimpleChartLineProperties& PointMarkerBorder(Int32 index);
  const SimpleChartLineProperties& FindPointMarkerBorder(Int32 index) const;
  // The map's operator[] makes the entry when it is missing, so setting a style also brings in a
  // size of 0 for this point, and setting a size a style of 0.
  void SetPointMarkerStyle(Int32 index, Int32 style) { m_point_markers[index].style = style; }
  Int32 PointMarkerStyle(Int32 index) const;
  void SetPointMarkerSize(Int32 index, double size) { m_point_markers[index].size = size; }
  double PointMarkerSize(Int32 index) const;
  bool SmoothLine() const { return m_smooth; }
  SimpleChartDataSeries& SetSmoothLine(bool v) {
    m_smooth = v;
    return *this;
  }
  Int32 PointExplosion() const { return m_explosion; }
  SimpleChartDataSeries& SetPointExplosion(Int32 v) {
    m_explosion = v;
    return *this;
  }
  const std::string& FormatCode() const { return m_format; }
  SimpleChartDataSeries& SetFormatCode(StringRef code);
  Int32 Index() const { return m_index; }
  SimpleChartDataSeries& SetIndex(Int32 v) {
    m_index = v;
    return *this;
  }
  bool DisplayNegativeMarker() const { return m_negative_marker; }
  SimpleChartDataSeries& SetDisplayNegativeMarker(bool v) {
    m_negative_marker = v;
    return *this;
  }
  double BubbleScale() const { return m_bubble_scale; }
  SimpleChartDataSeries& SetBubbleScale(double v) {
    m_bubble_scale = v;
    return *this;
  }
  bool BubbleSizeRepresentsArea() const { return m_bubble_area; }
  SimpleChartDataSeries& SetBubbleSizeRepresentsArea(bool v) {
    m_bubble_area = v;
    return *this;
  }
  bool FillArea() const { return m_fill_area; }
  SimpleChartDataSeries& SetFillArea(bool v) {
    m_fill_area = v;
    return *this;
  }
  Int32 ValueAxisId() const { return m_value_axis; }
  SimpleChartDataSeries& SetValueAxisId(Int32 v) {
    m_value_axis = v;
    return *this;
  }
  Int32 DomainAxisId() const { return m_domain_axis; }
  SimpleChartDataSeries& SetDomainAxisId(Int32 v) {
    m_domain_axis = v;
    return *this;
  }
  // Dereferences without a test, so m_trendline has to be set for the whole life of the series.
  // Binning() differs: it returns a pointer that is null while the series has no binning.
  const SimpleChartTrendline& Trendline() const { return *m_trendline; }
  SimpleChartTrendline& Trendline() { return *m_trendline; }
  const std::vector<std::unique_ptr<SimpleChartErrorBars>>& ErrorBars() const { return m_error_bars; }
  // Takes an array of `count` pointers to const objects. The series owns its error bars through
  // unique_ptr, so these are copied and the caller keeps its own.
  void SetErrorBars(const SimpleChartErrorBars* const* list, UInt32 count);
  SimpleChartDataSeriesBinning& CreateBinning();
  const SimpleChartDataSeriesBinning* Binning() const { return m_binning.get(); }
  void SetBinning(const SimpleChartDataSeriesBinning* binning);
  bool SkipBinning() const { return m_skip_binning; }
  SimpleChartDataSeries& SetSkipBinning(bool v) {
    m_skip_binning = v;
    return *this;
  }
  const SimpleParagraphStyle& ParagraphStyle() const { return m_style; }
  // Adopts the style for the series and its labels.
  void SetParagraphStyle(const iParagraphStyle& style);

  // The value and x ranges; MinValue and MaxValue assert before it ran.
  void ComputeRange(SimpleChart& chart);
  double MinValue() const;
  double MaxValue() const;
  // Without x values the result is the inverted range DBL_MAX to -DBL_MAX, which is neutral when
  // ranges are merged: the smaller of DBL_MAX and 5 is 5. MinValue and MaxValue assert instead, so
  // they can't be used this way before ComputeRange.
  double MinDomain() const { return m_min_domain.value_or(DBL_MAX); }
  double MaxDomain() const { return m_max_domain.value_or(-DBL_MAX); }
  // Moves values with their points so that the x values rise (time axes).
  void SortByDomain(const std::vector<double>& xs);
  // Takes the map over as it is: unlike SetDataDomain it drops no non-finite values, so the caller
  // must pass finite ones. The stored x range isn't touched either and stays that of the last
  // ComputeRange.
  void SetDataDomainRaw(std::map<Int32, double> domain) { m_domain = std::move(domain); }

private:
  // `which` indexes m_show_all directly, so it has to be 0 to 4.
  SimpleChartDataSeries& ShowAll(int which, bool v);
  // Not owned; the chart has to outlive the series.
  SimpleChart* m_chart;
  Int32 m_option = kOptionNone;
  Int32 m_marker_style = 0;
  std::map<Int32, double> m_marker_data;
  std::map<Int32, double> m_data;
  UInt32 m_count = 0;
  std::map<Int32, double> m_domain;
  Int32 m_grouping = kGroupStandard;
  Int32 m_group_index = 0;
  Int32 m_display_type = kSeriesColumn;
  std::string m_name;
  // -1 marks an index never set, as 0 is a valid one.
  Int32 m_index = -1;
  std::map<Int32, PointStyle> m_point_styles;
  std::map<Int32, PointMarker> m_point_markers;
  std::map<Int32, std::string> m_categories;
  std::map<Int32, SimpleChartDataLabel> m_labels;
  SimpleChartFillProperties m_fill;
  SimpleChartLineProperties m_line{0, 1.0};
  double m_marker_size = 6.25;
  SimpleChartFillProperties m_marker_fill;
  SimpleChartLineProperties m_marker_border{0, 1.0};
  // Empty until computed, which is what lets MinValue and MaxValue notice a read that comes too
  // early.
  std::optional<double> m_min_value, m_max_value, m_min_domain, m_max_domain;
  bool m_smooth = false;
  Int32 m_explosion = 0;
  std::string m_format;
  bool m_show_all[5] = {false, false, false, false, false};
  bool m_show_in_legend = true;
  bool m_negative_marker = false;
  double m_bubble_scale = 1.0;
  bool m_bubble_area = true;
  bool m_fill_area = false;
  Int32 m_value_axis = 0;
  Int32 m_domain_axis = 0;
  bool m_skip_binning = false;
  SimpleParagraphStyle m_style;
  // Held by pointer so that a reference from AddErrorBars stays valid when the vector grows.
  std::vector<std::unique_ptr<SimpleChartErrorBars>> m_error_bars;
  std::unique_ptr<SimpleChartTrendline> m_trendline;
  std::unique_ptr<SimpleChartDataSeriesBinning> m_binning;
  SimpleChartProperties m_properties;
};

// One axis: scale, ticks, labels, gridlines, title, and the categories or numbers along it. It
// isn't bound to a series directly; a series refers to it by id. The value fields are stored as
// given, without checks against each other, so a minimum above the maximum is for the reader to
// deal with.
class SimpleChartAxis : public ChartElementBorders {
public:
  SimpleChartAxis(SimpleChart* chart, SimpleFlowDocument* doc);
  SimpleChartAxis(const SimpleChartAxis&) = delete;
  SimpleChartAxis& operator=(const SimpleChartAxis&) = delete;

  const SimpleChartLineProperties& MajorGridlinesObject() const { return m_major_grid; }
  SimpleChartLineProperties& MajorGridlinesObject() { return m_major_grid; }
  const SimpleChartLineProperties& MinorGridlinesObject() const { return m_minor_grid; }
  SimpleChartLineProperties& MinorGridlinesObject() { return m_minor_grid; }
  SimpleChartAxis& SetCategories(Int32 level, const std::map<Int32, std::string>& categories);
  SimpleChartAxis& SetCategories(const StringRef* texts, UInt32 count);
  SimpleChartAxis& SetData(const std::map<Int32, double>& data);
  SimpleChartAxis& SetData(const double* values, UInt32 count);
  void CopyFrom(const SimpleChartAxis& other);
  void DumpTree(KeyValueSerializerBase& w) const;
  void LoadTree(const KeyValueNode& n);
  SimpleChartAxis& SetProperty(UInt16 key, StringRef value) {
    m_properties.SetProperty(key, value);
    return *this;
  }
  const SimpleChartProperties& Properties() const { return m_properties; }
  const SimpleChartTitle& Title() const { return m_title; }
  SimpleChartTitle& Title() { return m_title; }
  // Returns a copy, and an empty map when there is none. Keep the result in a variable before
  // iterating: begin() and end() taken from two calls belong to two different maps.
  std::map<Int32, double> Data() const { return m_data ? *m_data : std::map<Int32, double>(); }
  // False both when no data was set and when an empty map was, so the two cases look the same to
  // callers.
  bool HasData() const { return m_data && !m_data->empty(); }
  const std::map<Int32, std::string>& Categories(Int32 level) const;
  UInt32 CategoryLevelCount() const { return static_cast<UInt32>(m_levels.size()); }

// Each use makes a getter and a chaining setter for one field: (double, MaxValue, m_max) gives
// MaxValue() and SetMaxValue(double). The setter only assigns, so a field that needs a check or
// conversion, such as IntervalBetweenMarks, is written by hand below. The macro is undefined right
// after its last use so that it doesn't leak into including files.
#define KYV_CHART_AXIS_VALUE(Type, Name, member) \
  Type Name() const { return member; }           \
  SimpleChartAxis& Set##Name(Type v) {           \
    member = v;                                  \
    return *this;                                \
  }
  KYV_CHART_AXIS_VALUE(double, MaxValue, m_max)
  KYV_CHART_AXIS_VALUE(double, MinValue, m_min)
  KYV_CHART_AXIS_VALUE(double, MajorUnit, m_major)
  KYV_CHART_AXIS_VALUE(double, MinorUnit, m_minor)
  KYV_CHART_AXIS_VALUE(double, DisplayUnit, m_display_unit)
  KYV_CHART_AXIS_VALUE(Int32, BaseTimeUnit, m_base_time)
  KYV_CHART_AXIS_VALUE(Int32, MajorTimeUnit, m_major_time)
  KYV_CHART_AXIS_VALUE(Int32, MinorTimeUnit, m_minor_time)
  KYV_CHART_AXIS_VALUE(Int32, TickMark, m_tick)
  KYV_CHART_AXIS_VALUE(Int32, MinorTickMark, m_minor_tick)
  KYV_CHART_AXIS_VALUE(Int32, IntervalBetweenLabels, m_label_interval)
  KYV_CHART_AXIS_VALUE(Int32, TickLabelPosition, m_tick_label_pos)
  KYV_CHART_AXIS_VALUE(bool, ShowAxis, m_show)
  KYV_CHART_AXIS_VALUE(bool, TimeAxis, m_time)
  KYV_CHART_AXIS_VALUE(bool, Reversed, m_reversed)
  KYV_CHART_AXIS_VALUE(bool, ShowMultiLevelLabels, m_multi_level)
  KYV_CHART_AXIS_VALUE(double, LogBase, m_log_base)
  KYV_CHART_AXIS_VALUE(Int32, SeriesOverlap, m_overlap)
  KYV_CHART_AXIS_VALUE(bool, IsCategoryAxis, m_is_category)
  KYV_CHART_AXIS_VALUE(Int32, CrossAxisId, m_cross_axis)
  KYV_CHART_AXIS_VALUE(UInt8, TitlePosition, m_title_position)
  KYV_CHART_AXIS_VALUE(Int32, Id, m_id)
#undef KYV_CHART_AXIS_VALUE
  const std::string& FormatCode() const { return m_format; }
  SimpleChartAxis& SetFormatCode(StringRef code) {
    m_format.assign(code.Data() != nullptr ? code.Data() : "", code.Size());
    return *this;
  }
  // Only two positions exist, kept as a bool. Any value other than 1 is read back as 2: after
  // SetAxisPosition(7) this returns 2.
  Int32 AxisPosition() const { return m_between ? 1 : 2; }
  SimpleChartAxis& SetAxisPosition(Int32 v) {
    m_between = v == 1;
    return *this;
  }
  double CrossAtValue() const;
  SimpleChartAxis& SetCrossAtValue(double v);
  // Unset and explicitly false look alike here; only the optional behind it keeps them apart,
  // which matters when the axis is copied or written out.
  bool CrossAtMaxValue() const { return m_cross_max.value_or(false); }
  SimpleChartAxis& SetCrossAtMaxValue(bool v);
  bool CrossAtMinValue() const { return m_cross_min.value_or(false); }
  SimpleChartAxis& SetCrossAtMinValue(bool v);
  Int32 IntervalBetweenMarks() const { return m_mark_interval; }
  SimpleChartAxis& SetIntervalBetweenMarks(Int32 v) {
    // An interval of 0 becomes 1, so code that steps from mark to mark by it always moves on.
    // Negative values pass through unchanged.
    m_mark_interval = v == 0 ? 1 : v;
    return *this;
  }
  double ColumnGapWidth() const { return m_gap; }
  SimpleChartAxis& SetColumnGapWidth(double v);
  const SimpleChartLineProperties& Line() const { return m_line; }
  SimpleChartLineProperties& Line() { return m_line; }
  const SimpleParagraphStyle& LabelParagraphStyle() const { return m_label_style; }
  SimpleChartAxis& SetLabelParagraphStyle(const iParagraphStyle& style) {
    m_label_style.CopyFrom(style);
    return *this;
  }
  void SetTitleParagraphStyle(const iParagraphStyle& style) { m_title.SetParagraphStyle(style); }

private:
  SimpleChartProperties m_properties;
  SimpleChartTitle m_title;
  SimpleChartLineProperties m_major_grid{0, 0.75};
  SimpleChartLineProperties m_minor_grid{0, 0.75};
  std::unique_ptr<std::map<Int32, double>> m_data;
  // The position in the vector is the category level, and each level is a sparse map from category
  // index to text. A single-level axis has one entry.
  std::vector<std::map<Int32, std::string>> m_levels;
  double m_max = DBL_MAX;
  // DBL_MIN is the smallest positive normal double, about 2.2e-308, not the most negative one. A
  // test for an untouched minimum must compare with exactly this value, and one for an untouched
  // maximum with DBL_MAX.
  double m_min = DBL_MIN;
  double m_major = 0, m_minor = 0, m_display_unit = 0;
  Int32 m_base_time = 0, m_major_time = 0, m_minor_time = 0;
  std::optional<double> m_cross_value;
  std::optional<bool> m_cross_max, m_cross_min;
  Int32 m_mark_interval = 1;
  Int32 m_label_interval = 0;
  std::string m_format;
  bool m_show = true;
  Int32 m_tick = 0, m_minor_tick = 0;
  bool m_between = true;
  bool m_time = false;
  Int32 m_tick_label_pos = 1;
  SimpleParagraphStyle m_label_style;
  SimpleChartLineProperties m_line{0xFF868686, 0.5};
  Int32 m_id = 0;
  bool m_reversed = false;
  bool m_multi_level = false;
  double m_log_base = 0;
  double m_gap = 100;
  Int32 m_overlap = 0;
  bool m_is_category = false;
  Int32 m_cross_axis = 0;
  UInt8 m_title_position = 0;
};

// Owns the axes and the look of the plot area they surround. Axes are kept in a vector and carry
// their ids themselves, so SetId on an axis changes what it is found by; ids have to stay unique
// for a lookup to be clear.
class SimpleChartAxes : public ChartElementBorders {
public:
  SimpleChartAxes(SimpleChart* chart, SimpleFlowDocument* doc);
  // Null when no axis has the id. Use this for reading and Axis() for filling, since Axis() adds
  // an axis for an id it doesn't know. Although the method is const, the axis it returns can be
  // changed.
  SimpleChartAxis* FindAxis(Int32 id) const;
  // The axis of `id`, created when missing.
  SimpleChartAxis& Axis(Int32 id);
  // Destroys the axes, so references from Axis() and pointers from FindAxis() taken before must
  // not be used again.
  void ClearAxes() { m_axes.clear(); }
  std::vector<Int32> AxisIds() const;
  const std::vector<std::unique_ptr<SimpleChartAxis>>& AllAxes() const { return m_axes; }
  void CopyFrom(const SimpleChartAxes& other);
  void DumpTree(KeyValueSerializerBase& w) const;
  void LoadTree(const KeyValueNode& n);
  const SimpleChartElementPosition& PlotAreaPosition() const { return m_plot_position; }
  SimpleChartElementPosition& PlotAreaPosition() { return m_plot_position; }
  bool PlotAreaPositionIncludesAxes() const { return m_includes_axes; }
  void SetPlotAreaPositionIncludesAxes(bool v) { m_includes_axes = v; }
  const SimpleChartFillProperties& PlotAreaFill() const { return m_plot_fill; }
  SimpleChartFillProperties& PlotAreaFill() { return m_plot_fill; }
  const SimpleChartLineProperties& PlotAreaBorder() const { return m_plot_border; }
  SimpleChartLineProperties& PlotAreaBorder() { return m_plot_border; }
  const SimpleParagraphStyle& ParagraphStyle() const { return m_style; }
  void SetParagraphStyle(const iParagraphStyle& style) { m_style.CopyFrom(style); }

private:
  SimpleChart* m_chart;
  SimpleFlowDocument* m_doc;
  // Held by pointer so that an axis keeps its address while others are added; a converter can hold
  // several Axis() references at once.
  std::vector<std::unique_ptr<SimpleChartAxis>> m_axes;
  SimpleParagraphStyle m_style;
  SimpleChartElementPosition m_plot_position;
  bool m_includes_axes = true;
  SimpleChartFillProperties m_plot_fill;
  SimpleChartLineProperties m_plot_border{0, 0.75};
};

class SimpleChartLegend : public ChartElementBorders {
public:
  SimpleChartLegend() : m_style(DefaultChartTextStyle()) {}
  void CopyFrom(const SimpleChartLegend& other);
  void DumpTree(KeyValueSerializerBase& w) const;
  void LoadTree(const KeyValueNode& n);
  const SimpleChartElementPosition& Position() const { return m_position; }
  SimpleChartElementPosition& Position() { return m_position; }
  bool ShowLegend() const { return m_show; }
  void SetShowLegend(bool v) { m_show = v; }
  Int32 LegendPosition() const { return m_legend_position; }
  // 0 keeps the position.
  void SetLegendPosition(Int32 v) {
    if (v != 0) m_legend_position = v;
  }
  const std::vector<UInt32>& EntriesToSkip() const { return m_skip; }
  void SetEntriesToSkip(const UInt32* entries, UInt32 count);
  const SimpleParagraphStyle& ParagraphStyle() const { return m_style; }
  SimpleParagraphStyle& ParagraphStyle() { return m_style; }

private:
  SimpleChartElementPosition m_position;
  // 0 is none of the legend constants, which start at 1, so LegendPosition() can return a value
  // that readers must treat as "not set". SetLegendPosition ignores 0, so once a position is set
  // it can be changed but not taken back.
  Int32 m_legend_position = 0;
  bool m_show = true;
  std::vector<UInt32> m_skip;
  SimpleParagraphStyle m_style;
};

// The chart as a content element. It owns the series, axes, legend and title, and keeps what
// Prepare works out beside them in separate members. Drawing reads both, so the derived part is
// only as fresh as the last Prepare. The inline setters here don't clear the prepared flag.
class SimpleChart : public iContentElement, public ChartElementBorders {
public:
  // Sets bits 0, 1, 4 and 24, which makes 0x1000013. The ull suffixes keep the sum in 64 bits,
  // matching the UInt64 that ElementType returns.
  static constexpr UInt64 kChartKind = 0x3ull | (1ull << 4) | (1ull << 24);

  SimpleChart(iContentNode* parent, SimpleFlowDocument* doc);
  ~SimpleChart() override;

  UInt64 ElementType() const override { return kChartKind; }
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  // A default argument of a virtual method is chosen by the static type of the call, so a call
  // through iContentElement doesn't take its depth from this declaration.
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;
  // The chart's dump (series, axes, legend, title and the chart values).
  void Serialize(KeyValueSerializerBase& w) const;
  // Rebuilds the chart from the tree of its flow record: the dump and what
  // the record adds to it (titles with their texts and styles, the axes'
  // style, the series' points).
  void ReadRecord(const KeyValueNode& record);
  void WriteRecordContent(KeyValueSerializerBase& w) const;

  void AddSeries(const StringRef* names, UInt32 count);
  // The pointer is for filling in the series and stays owned by the chart. It remains valid when
  // more series are added, as m_series holds pointers and only those move.
  SimpleChartDataSeries* AddSeries();
  SimpleChartDataSeries* Series(UInt32 index) const;
  // Destroys the series. Pointers from AddSeries() or Series(), and entries taken from DrawList()
  // or LegendList(), are dangling afterwards.
  void ClearSeries();
  UInt32 SeriesCount() const { return static_cast<UInt32>(m_series.size()); }
  void CopyFrom(const SimpleChart& other);
  const SimpleChartAxes& Axes() const { return m_axes; }
  SimpleChartAxes& Axes() { return m_axes; }
  const SimpleChartLegend& Legend() const { return m_legend; }
  SimpleChartLegend& Legend() { return m_legend; }
  const SimpleChartTitle& Title() const { return m_title; }
  SimpleChartTitle& Title() { return m_title; }
  const SimpleChartLineProperties& SeriesLines() const { return m_series_lines; }
  SimpleChartLineProperties& SeriesLines() { return m_series_lines; }
  Int32 Width() const { return m_width; }
  SimpleChart& SetWidth(Int32 v) {
    m_width = v;
    return *this;
  }
  Int32 Height() const { return m_height; }
  SimpleChart& SetHeight(Int32 v) {
    m_height = v;
    return *this;
  }
  Int32 DisplayBlanksAs() const { return m_blanks; }
  SimpleChart& SetDisplayBlanksAs(Int32 v) {
    m_blanks = v;
    return *this;
  }
  // The chart's colours, or the eight defaults when none are set.
  std::vector<UInt32> CategoryFillColors() const;
  SimpleChart& SetCategoryFillColors(const UInt32* colors, UInt32 count);
  double HoleSize() const { return m_hole; }
  SimpleChart& SetHoleSize(double v) {
    m_hole = v;
    return *this;
  }
  double FirstSliceAngle() const { return m_first_slice; }
  SimpleChart& SetFirstSliceAngle(double v) {
    m_first_slice = v;
    return *this;
  }
  const SimpleParagraphStyle& ParagraphStyle() const { return m_style; }
  SimpleChart& SetParagraphStyle(const iParagraphStyle& style);
  Int32 ElementPadding() const { return m_padding; }
  SimpleChart& SetElementPadding(Int32 v) {
    m_padding = v;
    return *this;
  }
  // Null while the chart has no such part, so test before use; CreateOffsetPartInfo() returns a
  // reference instead. HiLowLines() and CreateHiLowLines() follow the same pattern. Both getters
  // are const yet hand out an object that can be changed.
  SimpleChartOffsetPartInfo* OffsetPartInfo() const { return m_offset_part.get(); }
  SimpleChartOffsetPartInfo& CreateOffsetPartInfo();
  SimpleChartLineProperties* HiLowLines() const { return m_hilo.get(); }
  SimpleChartLineProperties& CreateHiLowLines();
  // The most categories any walk over an axis takes.
  UInt32 MaxCategoryWalk() const { return m_max_walk; }
  // 0 is raised to 1, so a walk over an axis with data covers at least one category. To lift the
  // limit, pass a large number and not 0.
  void SetMaxCategoryWalk(UInt32 v) { m_max_walk = v == 0 ? 1 : v; }

  // `count` colours from the chart's colours: darker shades first, then
  // the colours, then lighter ones.
  void BuildColourSeries(FlexVector<UInt32, 0>& out, UInt32 count) const;

  // Fills the derived members: draw and legend lists, ranges, percent totals, gaps and the largest
  // bubble size. It needs finished series and axes, because later changes through the inline
  // setters don't mark the chart as unprepared. It may also add warnings.
  void Prepare();
  bool IsPrepared() const { return m_prepared; }
  // The entries aren't owned. The list can differ from the series in number and order, so a
  // position in it must not be used with Series().
  const std::vector<SimpleChartDataSeries*>& DrawList() const { return m_draw_list; }
  const std::vector<SimpleChartDataSeries*>& LegendList() const { return m_legend_list; }
  Int32 ValueAxisIdFor(const SimpleChartDataSeries& series) const;
  Int32 DomainAxisIdFor(const SimpleChartDataSeries& series) const;
  UInt32 CategoryCount(Int32 axis_id) const;
  double AxisMaximum(Int32 axis_id) const;
  // {minimum, maximum} of an axis; false when none was recorded.
  bool AxisRange(Int32 axis_id, double& min, double& max) const;
  bool SeriesRange(UInt32 draw_index, double& min, double& max) const;
  // Derived data like the ranges: meaningful after Prepare only.
  double AxisMinGap(Int32 axis_id) const;
  // The stack total of a percent-stacked group at a category, or 0.
  double PercentTotal(Int32 group, Int32 category) const;
  double MaxBubbleSize() const { return m_max_bubble; }
  // Warnings met by Prepare and by drawing (saturated counts, bins).
  const std::vector<std::string>& Warnings() const { return m_warnings; }
  void AddWarning(std::string text) const;

private:
  // Used for both series and axes. A missing map entry means no range, which AxisRange reports as
  // false; the caller must then not read its min and max as a result.
  struct Range {
    double min;
    double max;
  };
  void ComputeStackRange(size_t first, size_t last);
  // Takes the series by non-const reference, since putting a time axis in order can move its
  // points. Point indexes noted before Prepare may therefore name other points afterwards.
  void PrepareTimeAxis(SimpleChartDataSeries& series);

  SimpleFlowDocument* m_doc;
  bool m_prepared = false;
  Int32 m_width = 0;
  Int32 m_height = 0;
  Int32 m_blanks = kBlanksGap;
  // Members are built in declaration order, so the axes exist before the legend, series and title
  // below. The constructor of SimpleChartAxes gets a chart pointer and may store it, but must not
  // use those later members through it.
  SimpleChartAxes m_axes;
  SimpleChartLegend m_legend;
  std::vector<std::unique_ptr<SimpleChartDataSeries>> m_series;
  // Raw pointers to series that are owned elsewhere; rebuild both lists whenever the series
  // change.
  std::vector<SimpleChartDataSeries*> m_draw_list, m_legend_list;
  std::map<Int32, Range> m_series_ranges;
  std::map<Int32, Range> m_axis_ranges;
  // Holds the highest index and not a count: with indexes starting at 0, a highest index of 11
  // stands for 12 categories.
  std::map<Int32, Int32> m_axis_max_index;
  std::map<Int32, double> m_axis_min_gaps;
  // Group first, then category. PercentTotal gives 0 for a missing entry, so a share needs a test
  // before the division: 30 of a total of 120 is 0.25, while a total of 0 would give infinity or
  // NaN.
  std::map<Int32, std::map<Int32, double>> m_percent_totals;
  double m_max_bubble = 0;
  SimpleChartTitle m_title;
  SimpleChartLineProperties m_series_lines;
  double m_hole = 0;
  double m_first_slice = 0;
  SimpleParagraphStyle m_style;
  // Empty means that none were set, and CategoryFillColors() then returns eight colours. Don't use
  // this vector's size as the number of colours available.
  std::vector<UInt32> m_colors;
  Int32 m_padding = 200;
  std::unique_ptr<SimpleChartOffsetPartInfo> m_offset_part;
  std::unique_ptr<SimpleChartLineProperties> m_hilo;
  UInt32 m_max_walk = kDefaultMaxCategoryWalk;
  // Mutable because AddWarning is const: drawing can report a problem on a chart it may otherwise
  // only read.
  mutable std::vector<std::string> m_warnings;
};

// Bins the first series of `chart` into `derived` (a copy of the chart):
// the counts become its first series, the bin labels its categories.
// False when the binning failed (nothing is to be drawn).
bool BuildBinnedChart(const SimpleChart& chart, SimpleChart& derived);

}  // namespace Layout
}  // namespace kyv
