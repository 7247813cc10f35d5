#pragma once
// Extended charts (cx:chartSpace): data sets apart from their series, and
// the two series layouts drawn: clustered-column histograms and sunbursts.
#include <optional>
#include <string>
#include <vector>

#include "OOXML/Charts/FlowChartSpace.h"

namespace kyv {
namespace OOXML {

struct FlowChartExData {
  UInt32 m_id = 0;
  std::optional<std::string> m_string_formula;
  FlowStringCache m_string_cache;
  std::optional<std::string> m_number_formula;
  std::optional<FlowNumberCache> m_number_cache;

  void CollectData(const XML::ParserBranchBase* e);
};

struct FlowChartBinning {
  std::optional<double> m_underflow, m_overflow;
  bool m_closed_right = false;
  std::optional<UInt32> m_bin_count;
  std::optional<double> m_bin_size;
};

class FlowChartEx : public FlowChartBase {
public:
  explicit FlowChartEx(FlowChartKind kind) : FlowChartBase(kind) { m_series.resize(1); }
  void CollectSeriesEx(const XML::ParserBranchBase* e, DrawingContext& ctx);
  void PrepareLayout(FlowChart* chart, ChartBuildContext* ctx) override;
  // The histogram's series colours name "phClr": they become accent1.
  virtual void FixPlaceholderColors() {}

  UInt32 m_idx = 0;
  std::vector<UInt32> m_value_axis_ids;
  UInt32 m_domain_axis_id = 0;
  bool m_aggregation = false;
  std::optional<FlowChartBinning> m_binning;
  std::vector<UInt32> m_axis_id_list;
  double m_gap_width = 0;
  FlowPlotArea* m_plot_area = nullptr;  // the plot area holding the object
};

class FlowSunburstChart : public FlowChartEx {
public:
  FlowSunburstChart() : FlowChartEx(FlowChartKind::kSunburst) {}
  void PrepareLayout(FlowChart* chart, ChartBuildContext* ctx) override;
  void BuildChart(Layout::SimpleChart& chart, ChartBuildContext& ctx) override;
};

class FlowClusteredColumnChart : public FlowChartEx {
public:
  FlowClusteredColumnChart() : FlowChartEx(FlowChartKind::kClusteredColumn) {}
  void PrepareLayout(FlowChart* chart, ChartBuildContext* ctx) override;
  void BuildChart(Layout::SimpleChart& chart, ChartBuildContext& ctx) override;
  void FixPlaceholderColors() override;
};

}  // namespace OOXML
}  // namespace kyv
