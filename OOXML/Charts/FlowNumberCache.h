#pragma once
// Cached and literal numbers of a chart series (c:numCache, c:numLit), the
// number reference that carries one, the number data source, and the
// values a reference resolved against the workbook gives.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace Layout {
class SimpleChartAxis;
class SimpleChartDataSeries;
}  // namespace Layout
namespace OOXML {

// A reference resolved against the workbook: values or texts by point.
struct ChartDataProvider {
  std::map<UInt32, double> m_values;
  std::map<UInt32, std::string> m_texts;
  std::vector<std::vector<std::string>> m_text_levels;  // category labels by level
  UInt32 m_point_count = 0;
  bool m_empty = true;
  bool m_all_na = false;
};

struct FlowNumberPoint {
  std::optional<UInt32> m_idx;
  std::optional<std::string> m_format_code;
  std::optional<std::string> m_number_value;
  std::optional<double> m_value;
};

struct FlowNumberCache {
  std::optional<std::string> m_format_code;
  std::optional<UInt32> m_point_count;
  std::vector<FlowNumberPoint> m_number_points;
  std::optional<std::pair<Int32, Int32>> m_sequence;  // first value, increment
  bool m_all_na = false;

  void CollectNumberCache(const XML::ParserBranchBase* e);

  bool IsUsableIndex(UInt32 index) const;
  // Index to number over the usable points; a point without index or value
  // is left out with a warning counted in `skipped`.
  std::map<Int32, double> ValueMap(bool zero_for_text, UInt32* skipped = nullptr) const;
  // Series Data with its point count, FormatCode and the points' codes.
  UInt32 SetSeriesValues(Layout::SimpleChartDataSeries& series, std::map<Int32, std::string>& point_formats) const;
  UInt32 SetSeriesValuesDomain(Layout::SimpleChartDataSeries& series) const;
  UInt32 SetMarkerSeriesValues(Layout::SimpleChartDataSeries& series) const;
  // Numbers as level-0 labels, formatted by their codes unless the axis
  // is a time axis.
  UInt32 SetCategoriesString(Layout::SimpleChartAxis& axis) const;
  UInt32 SetCategoriesValue(Layout::SimpleChartAxis& axis) const;
};

struct FlowNumberReference {
  std::optional<std::string> m_formula;
  std::shared_ptr<ChartDataProvider> m_provider;
  std::optional<FlowNumberCache> m_cache;

  void CollectNumberReference(const XML::ParserBranchBase* e);
};

struct FlowNumberDataSource {
  std::optional<FlowNumberReference> m_reference;
  std::optional<FlowNumberCache> m_literal;

  void CollectNumberData(const XML::ParserBranchBase* e);
  // Index to number: the reference's cache, its provider, or the literal.
  std::map<Int32, double> PointValueMap() const;
  // True when the values are all "#N/A" (cache or resolved range).
  bool AllNA() const;
};

// Every backslash of a format code removed.
std::string StripBackslashes(std::string_view code);

}  // namespace OOXML
}  // namespace kyv
