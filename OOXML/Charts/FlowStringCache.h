#pragma once
// Cached and literal texts of a chart series (c:strCache, c:strLit,
// c:multiLvlStrCache) and the string reference that carries one.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace Layout {
class SimpleChartAxis;
}
namespace OOXML {

struct ChartDataProvider;

// Point indexes come from the file; a point beyond this (the row count of a
// worksheet) is never a real cell and is skipped, so a hostile index cannot
// make a cache or a map grow without bound.
constexpr UInt32 kMaxChartPointIndex = 1048576;

struct FlowStringPoint {
  std::optional<UInt32> m_idx;
  std::vector<std::string> m_value;  // one text per category level
};

struct FlowStringCache {
  std::optional<UInt32> m_point_count;
  std::vector<FlowStringPoint> m_string_pts;

  // c:strCache, c:strLit, c15:dlblRangeCache.
  void CollectStringCache(const XML::ParserBranchBase* e);
  // One c:lvl of a multi-level cache, as level `level`.
  void MergeLevel(const XML::ParserBranchBase* lvl, UInt32 level);

  // Whether point `i` may be used: an index below the point count (when
  // given) and not above kMaxChartPointIndex.
  bool IsUsableIndex(UInt32 index) const;
  // Axis labels, one SetCategories per level.
  void SetCategoriesFromLevels(Layout::SimpleChartAxis& axis) const;
  // Numeric axis data when every point is a number, else the labels.
  void SetCategoriesValue(Layout::SimpleChartAxis& axis) const;
  // The non-empty first texts joined without separator.
  std::string JoinedText() const;
};

struct FlowStringReference {
  std::optional<std::string> m_formula;
  std::shared_ptr<ChartDataProvider> m_provider;
  std::optional<FlowStringCache> m_cache;
  bool m_date_categories = false;

  void CollectStringReference(const XML::ParserBranchBase* e);
  void CollectMultiLevelReference(const XML::ParserBranchBase* e);
  void CollectDataLabelsRange(const XML::ParserBranchBase* e);
  void CollectTextData(const XML::ParserBranchBase* e);
  // The text of the first cached point, or empty.
  std::string FirstCachedString() const;
};

}  // namespace OOXML
}  // namespace kyv
