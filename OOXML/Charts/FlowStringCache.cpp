/*
 * Reads cached category and label texts, from a flat list or from several levels, and gives them
 * to a chart axis as numbers or as labels. A reference collects its formula and fills a cache; the
 * cache stores one entry per point with its texts ordered by level, and the axis setters turn
 * these into index-to-text maps. Level merging relies on the point count being set beforehand,
 * since that count limits how far the list may grow.
 */
#include "OOXML/Charts/FlowStringCache.h"

#include <algorithm>

#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"
#include "OOXML/Charts/ChartXmlAccess.h"

namespace kyv {
namespace OOXML {

using namespace ChartXml;

// Category levels a multi-level cache may have: more would be a hostile
// file, not a chart.
constexpr UInt32 kMaxCategoryLevels = 64;

void FlowStringCache::CollectStringCache(const Node* e) {
  if (e == nullptr) return;
  for (const Node* pt : Children(e, "pt")) {
    FlowStringPoint p;
    p.m_idx = AttrUInt(pt, "idx");
    // A point without a v element keeps an empty list, which differs from a point whose text is
    // empty.
    if (const Node* v = Child(pt, "v")) p.m_value.push_back(Text(v));
    m_string_pts.push_back(std::move(p));
  }
  if (const auto n = ValUInt(e, "ptCount")) m_point_count = n;
}

void FlowStringCache::MergeLevel(const Node* lvl, UInt32 level) {
  if (lvl == nullptr || level >= kMaxCategoryLevels) return;
  UInt32 i = 0;
  for (const Node* pt : Children(lvl, "pt")) {
    const auto idx = AttrUInt(pt, "idx");
    // A point without an index takes the position after the previous one: an index of 2 followed
    // by a point without one fills positions 2 and 3.
    if (idx) i = *idx;
    // A position past the point count or the last row grows nothing: the
    // point is skipped.
    if (!IsUsableIndex(i)) {
      // Counting stops just past the upper bound, so the position cannot wrap round to 0.
      if (i <= kMaxChartPointIndex) ++i;
      continue;
    }
    if (i >= m_string_pts.size()) m_string_pts.resize(static_cast<size_t>(i) + 1);
    FlowStringPoint& p = m_string_pts[i];
    if (idx) p.m_idx = idx;
    if (const Node* v = Child(pt, "v")) {
      // Levels the point lacked so far are filled with empty texts, so a text at level 2 always
      // sits at position 2.
      if (p.m_value.size() < level + 1) p.m_value.resize(level + 1);
      p.m_value[level] = Text(v);
    }
    ++i;
  }
}

bool FlowStringCache::IsUsableIndex(UInt32 index) const {
  return index <= kMaxChartPointIndex && (!m_point_count || index < *m_point_count);
}

void FlowStringCache::SetCategoriesFromLevels(Layout::SimpleChartAxis& axis) const {
  size_t levels = 0;
  for (const FlowStringPoint& p : m_string_pts)
    if (p.m_idx && IsUsableIndex(*p.m_idx)) levels = std::max(levels, p.m_value.size());
  // One SetCategories call is made per level, level 0 first; a point with fewer levels is absent
  // from the higher maps.
  for (size_t k = 0; k < levels; ++k) {
    std::map<Int32, std::string> labels;
    for (const FlowStringPoint& p : m_string_pts)
      if (p.m_idx && IsUsableIndex(*p.m_idx) && p.m_value.size() > k)
        labels[static_cast<Int32>(*p.m_idx)] = p.m_value[k];
    axis.SetCategories(static_cast<Int32>(k), labels);
  }
}

void FlowStringCache::SetCategoriesValue(Layout::SimpleChartAxis& axis) const {
  std::vector<double> numbers;
  for (const FlowStringPoint& p : m_string_pts) {
    // A point without text cannot be a number; it makes the texts labels.
    if (p.m_value.empty()) continue;
    if (const auto v = ParseDouble(p.m_value[0])) numbers.push_back(*v);
  }
  const UInt32 count = m_point_count.value_or(static_cast<UInt32>(m_string_pts.size()));
  // Numbers are used only if the whole count parsed: "1", "2", "x" with a count of 3 gives two
  // numbers, so all three become labels.
  if (numbers.size() == count) {
    axis.SetData(numbers.data(), static_cast<UInt32>(numbers.size()));
  } else if (numbers.size() < count) {
    SetCategoriesFromLevels(axis);
  }
}

std::string FlowStringCache::JoinedText() const {
  std::string out;
  for (const FlowStringPoint& p : m_string_pts)
    if (!p.m_value.empty()) out += p.m_value[0];
  return out;
}

void FlowStringReference::CollectStringReference(const Node* e) {
  if (e == nullptr) return;
  if (const Node* f = Child(e, "f")) m_formula = Text(f);
  CollectChild(m_cache, e, "strCache", &FlowStringCache::CollectStringCache);
}

void FlowStringReference::CollectMultiLevelReference(const Node* e) {
  if (e == nullptr) return;
  if (const Node* f = Child(e, "f")) m_formula = Text(f);
  if (const Node* c = Child(e, "multiLvlStrCache")) {
    FlowStringCache cache;
    // Point counts come first so that the level merge can stop at them.
    if (const auto n = ValUInt(c, "ptCount")) cache.m_point_count = std::min<UInt32>(*n, kMaxChartPointIndex + 1);
    UInt32 level = 0;
    for (const Node* lvl : Children(c, "lvl")) {
      cache.MergeLevel(lvl, level++);
    }
    if (cache.m_point_count && cache.m_string_pts.size() > *cache.m_point_count)
      cache.m_string_pts.resize(*cache.m_point_count);
    // The merge ran with a capped count; the stated one is put back for later readers.
    if (const auto n = ValUInt(c, "ptCount")) cache.m_point_count = n;
    m_cache = std::move(cache);
  }
}

void FlowStringReference::CollectDataLabelsRange(const Node* e) {
  if (e == nullptr) return;
  if (const Node* f = Child(e, "f")) m_formula = Text(f);
  CollectChild(m_cache, e, "dlblRangeCache", &FlowStringCache::CollectStringCache);
}

void FlowStringReference::CollectTextData(const Node* e) {
  if (e == nullptr) return;
  if (const Node* v = Child(e, "v")) {
    FlowStringCache cache;
    // This point carries no index, so SetCategoriesFromLevels passes over it, while JoinedText and
    // FirstCachedString still find its text.
    FlowStringPoint p;
    p.m_value.push_back(Text(v));
    cache.m_string_pts.push_back(std::move(p));
    cache.m_point_count = 1;
    m_cache = std::move(cache);
  }
  if (const Node* f = Child(e, "f")) m_formula = Text(f);
}

std::string FlowStringReference::FirstCachedString() const {
  if (!m_cache || m_cache->m_string_pts.empty() || m_cache->m_string_pts[0].m_value.empty()) return {};
  return m_cache->m_string_pts[0].m_value[0];
}

}  // namespace OOXML
}  // namespace kyv
