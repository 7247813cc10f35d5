#pragma once
// Axis scaling and the layout record of one axis while an axis chart is
// placed: the side it lies on, its scale, value-to-coordinate mapping, tick
// positions and tick-label texts.
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Common {
class DataFormatter;
}
namespace Layout {

class SimpleChart;
class SimpleChartAxis;

// At most this many ticks (major, minor or date labels) on one axis.
constexpr Int32 kMaxAxisTicks = 500;

struct NiceScaleResult {
  double minimum = 0;
  double maximum = 1;
  double unit = 1;
};

struct NiceScaleOptions {
  Int32 max_intervals = 10;
  // The 5/6 rule (off for scatter charts).
  bool allow_five_sixths = true;
  // One more unit when the data comes within this fraction of an end
  // (20/21; 1 for radar charts, which never extend).
  double extension_limit = 20.0 / 21.0;
};

// Automatic bounds start at the data; a given unit (> 0) is kept.
NiceScaleResult NiceScale(double lo, double hi, bool auto_min, bool auto_max, double given_unit,
                          const NiceScaleOptions& options = NiceScaleOptions());

// eTickLabelPos, tick marks and time units.
enum : Int32 { kTickLabelNextToAxis = 1, kTickLabelHigh = 2, kTickLabelLow = 3, kTickLabelNone = 4 };
enum : Int32 { kTickNone = 0, kTickCross = 1, kTickIn = 2, kTickOut = 3 };
enum : Int32 { kTimeDay = 1, kTimeMonth = 2, kTimeYear = 3 };

class MutableChartAxis {
public:
  struct AxisLabel {
    std::string text;
    double position = 0;  // in axis values
    Int32 span = 1;
  };

  MutableChartAxis(const SimpleChart& chart, const SimpleChartAxis& axis);

  const SimpleChartAxis& Model() const { return *m_axis; }
  Int32 Side() const { return m_side; }
  bool IsVertical() const { return m_side == 0 || m_side == 2; }
  bool IsCategory() const;
  bool IsTime() const;
  bool BetweenTickMarks() const { return m_between; }
  double LogBase() const;

  // Scale for an axis of `extent` with at most `max_intervals` labels
  // (0: the default of ten).
  void ComputeScale(Int32 max_intervals);
  void SetExtent(Int32 extent) { m_extent = extent; }
  Int32 Extent() const { return m_extent; }
  double Minimum() const { return m_min; }
  double Maximum() const { return m_max; }
  double MajorUnit() const { return m_major; }
  double MinorUnit() const { return m_minor; }
  // The width of one category slot (or of one major unit).
  Int32 CategoryWidth() const;
  // The length along the axis of `value` axis units; on a time axis the
  // value is in `time_unit`s (kTimeMonth and kTimeYear count as 31 and 365
  // days). Between tick marks the value's own gap is part of the scale.
  Int32 AxisIntervalLength(double value, Int32 time_unit) const;

  // Along the axis from its start (left or top of the plot), in flow
  // lengths; vertical axes grow upward unless reversed.
  Int32 ValueToCoordinate(double x, bool apply_log = true, bool at_edge = false, bool flip = false) const;
  // Where this axis crosses `cross` (an offset along the cross axis).
  Int32 CrossingOffset(const MutableChartAxis* cross) const;

  // Tick positions along the axis for the major (or minor) unit, at most
  // kMaxAxisTicks.
  std::vector<Int32> TickPositions(bool major) const;
  // The label texts and their values.
  std::vector<AxisLabel> BuildLabels(Common::DataFormatter& formatter) const;
  // The labels of an outer category level (1 and up): each text spans the
  // categories up to the level's next text, and equal neighbours join.
  std::vector<AxisLabel> BuildLevelLabels(UInt32 level) const;

private:
  const SimpleChart* m_chart;
  const SimpleChartAxis* m_axis;
  Int32 m_side = 3;
  bool m_between = false;
  Int32 m_extent = 0;
  double m_min = 0, m_max = 1, m_major = 1, m_minor = 0.5;
  Int32 m_time_unit = kTimeDay;
  // The axis of percent-stacked series: its values are shares of 1.
  bool m_percent = false;
};

}  // namespace Layout
}  // namespace kyv
