/*
 * Reads the cached or literal numbers of a chart series into point records, then hands them to the
 * layout chart as series values, marker values or axis categories. Parsing keeps a value as text,
 * and conversion to double waits until a setter or ValueMap runs, so one cache can serve as
 * numbers or as labels. The setters return how many points they skipped for missing data, while
 * points whose index is out of range are dropped without being counted. Collecting has to come
 * before the setters, which work from the stored points, point count and format codes.
 */
#include "OOXML/Charts/FlowNumberCache.h"

#include <algorithm>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/Exception.h"
#include "Layout/FlowDocument/impl/Chart/SimpleChart.h"
#include "OOXML/Charts/ChartXmlAccess.h"
#include "OOXML/Charts/FlowStringCache.h"

namespace kyv {
namespace OOXML {

using namespace ChartXml;

// An escaped character stays and loses only its escape: "0\.00" becomes "0.00", and a doubled
// backslash vanishes whole.
std::string StripBackslashes(std::string_view code) {
  std::string out;
  out.reserve(code.size());
  for (char c : code)
    if (c != '\\') out += c;
  return out;
}

void FlowNumberCache::CollectNumberCache(const Node* e) {
  if (e == nullptr) return;
  m_all_na = false;
  // The cache's own code is read before the points because a point without a formatCode attribute
  // inherits it in the loop below.
  if (const Node* f = Child(e, "formatCode")) m_format_code = Text(f);
  const std::vector<const Node*> points = Children(e, "pt");
  // Starts true only when there are points, so an empty cache never counts as all "#N/A"; the
  // first point with another text, or with none, clears it for good.
  m_all_na = !points.empty();
  for (const Node* pt : points) {
    FlowNumberPoint p;
    if (const auto code = Attr(pt, "formatCode")) {
      p.m_format_code = StripBackslashes(*code);
    } else if (m_format_code && !m_format_code->empty()) {
      p.m_format_code = *m_format_code;
    }
    p.m_idx = AttrUInt(pt, "idx");
    if (const Node* v = Child(pt, "v")) p.m_number_value = Text(v);
    if (m_all_na && (!p.m_number_value || *p.m_number_value != "#N/A")) m_all_na = false;
    m_number_points.push_back(std::move(p));
  }
  if (const auto n = ValUInt(e, "ptCount")) m_point_count = n;
}

// Indexes are zero-based: with a point count of 5, 0 to 4 pass and 5 fails. Without a count only
// the fixed upper bound applies. Callers check this before they cast an index to Int32 for a map
// key.
bool FlowNumberCache::IsUsableIndex(UInt32 index) const {
  return index <= kMaxChartPointIndex && (!m_point_count || index < *m_point_count);
}

// A number already in m_value wins over the text, and of two points with the same index the later
// one wins. Text that does not parse is left out, or becomes 0.0 when zero_for_text is set;
// neither case adds to `skipped`.
std::map<Int32, double> FlowNumberCache::ValueMap(bool zero_for_text, UInt32* skipped) const {
  std::map<Int32, double> out;
  UInt32 bad = 0;
  for (const FlowNumberPoint& p : m_number_points) {
    if (!p.m_idx || (!p.m_number_value && !p.m_value)) {
      ++bad;
      continue;
    }
    if (!IsUsableIndex(*p.m_idx)) continue;
    std::optional<double> v = p.m_value;
    if (!v && p.m_number_value) v = ParseDouble(*p.m_number_value);
    if (!v && zero_for_text) v = 0.0;
    if (v) out[static_cast<Int32>(*p.m_idx)] = *v;
  }
  // The count is added to the caller's variable, not assigned, so the caller has to initialise it.
  if (skipped != nullptr) *skipped += bad;
  return out;
}

UInt32 FlowNumberCache::SetSeriesValues(Layout::SimpleChartDataSeries& series,
                                        std::map<Int32, std::string>& point_formats) const {
  UInt32 skipped = 0;
  const std::map<Int32, double> values = ValueMap(false, &skipped);
  // A point's format code is passed on only if the point also produced a number, so point_formats
  // never names an index that the values lack.
  for (const FlowNumberPoint& p : m_number_points)
    if (p.m_idx && IsUsableIndex(*p.m_idx) && p.m_format_code && values.count(static_cast<Int32>(*p.m_idx)) != 0)
      point_formats[static_cast<Int32>(*p.m_idx)] = *p.m_format_code;
  // The point count says how many categories the series spans, blanks at
  // its end included; it is never taken beyond the points the cache lists,
  // so that a count from a hostile file cannot make every later walk long.
  UInt32 listed = static_cast<UInt32>(std::min<size_t>(m_number_points.size(), kMaxChartPointIndex + 1));
  // With a point count of 10 and two points at indexes 0 and 7, `listed` rises from 2 to 8 and the
  // series gets a count of 8.
  if (!values.empty()) listed = std::max(listed, static_cast<UInt32>(values.rbegin()->first) + 1);
  const UInt32 count = m_point_count ? std::min(*m_point_count, listed) : static_cast<UInt32>(values.size());
  series.SetData(values, count);
  if (m_format_code) series.SetFormatCode(StringRef(*m_format_code));
  return skipped;
}

UInt32 FlowNumberCache::SetSeriesValuesDomain(Layout::SimpleChartDataSeries& series) const {
  UInt32 skipped = 0;
  series.SetDataDomain(ValueMap(false, &skipped));
  return skipped;
}

UInt32 FlowNumberCache::SetMarkerSeriesValues(Layout::SimpleChartDataSeries& series) const {
  UInt32 skipped = 0;
  // Markers ask for zero_for_text, so a point holding unparsable text keeps its place with the
  // value 0.
  series.SetMarkerData(ValueMap(true, &skipped));
  return skipped;
}

UInt32 FlowNumberCache::SetCategoriesString(Layout::SimpleChartAxis& axis) const {
  std::map<Int32, std::string> labels;
  UInt32 skipped = 0;
  // Built at the first label that needs it and reused for the rest; labels that stay as plain text
  // never create one.
  std::optional<Common::DataFormatter> formatter;
  for (const FlowNumberPoint& p : m_number_points) {
    if (!p.m_idx || !p.m_number_value) {
      ++skipped;
      continue;
    }
    if (!IsUsableIndex(*p.m_idx)) continue;
    std::string label = *p.m_number_value;
    if (!axis.TimeAxis() && p.m_format_code && *p.m_format_code != "General") {
      if (const auto v = ParseDouble(*p.m_number_value)) {
        if (!formatter) formatter.emplace();
        // A date or time code formats nothing of a plain number: the value
        // is read as a serial date then ("h:mm" of 42213.29 gives 7:00).
        std::string text = formatter->Format(*v, 1, *p.m_format_code).m_value;
        // Serials outside the calendar the formatter knows keep their text.
        if (text.empty()) {
          try {
            text = formatter->Format(*v, 2, *p.m_format_code).m_value;
          } catch (const Common::Exception&) {
            text.clear();
          }
        }
        if (!text.empty()) label = std::move(text);
      }
    }
    labels[static_cast<Int32>(*p.m_idx)] = std::move(label);
  }
  axis.SetCategories(0, labels);
  return skipped;
}

UInt32 FlowNumberCache::SetCategoriesValue(Layout::SimpleChartAxis& axis) const {
  std::map<Int32, double> data;
  if (m_sequence) {
    // The sequence stands for as many numbers as there are points, never
    // more than a worksheet has rows.
    const UInt32 n = std::min<UInt32>(m_point_count.value_or(0), kMaxChartPointIndex + 1);
    // A first value of 1, an increment of 2 and three points give 1, 3, 5. The product is computed
    // in double, so a large increment cannot overflow Int32.
    for (UInt32 i = 0; i < n; ++i)
      data[static_cast<Int32>(i)] = m_sequence->first + static_cast<double>(i) * m_sequence->second;
    axis.SetData(data);
    return 0;
  }
  UInt32 skipped = 0;
  for (const FlowNumberPoint& p : m_number_points) {
    if (!p.m_number_value) {
      ++skipped;
      continue;
    }
    const UInt32 idx = p.m_idx.value_or(0);
    if (!IsUsableIndex(idx)) continue;
    if (const auto v = ParseDouble(*p.m_number_value)) data[static_cast<Int32>(idx)] = *v;
  }
  // When no point parses as a number the axis keeps whatever data it had.
  if (!data.empty()) axis.SetData(data);
  return skipped;
}

void FlowNumberReference::CollectNumberReference(const Node* e) {
  if (e == nullptr) return;
  if (const Node* f = Child(e, "f")) m_formula = Text(f);
  CollectChild(m_cache, e, "numCache", &FlowNumberCache::CollectNumberCache);
}

void FlowNumberDataSource::CollectNumberData(const Node* e) {
  if (e == nullptr) return;
  if (!CollectChild(m_literal, e, "numLit", &FlowNumberCache::CollectNumberCache))
    CollectChild(m_reference, e, "numRef", &FlowNumberReference::CollectNumberReference);
}

std::map<Int32, double> FlowNumberDataSource::PointValueMap() const {
  if (m_reference && m_reference->m_cache) return m_reference->m_cache->ValueMap(false);
  if (m_reference && m_reference->m_provider) {
    std::map<Int32, double> out;
    for (const auto& [i, v] : m_reference->m_provider->m_values) out[static_cast<Int32>(i)] = v;
    return out;
  }
  if (m_literal) return m_literal->ValueMap(false);
  return {};
}

// Asks the sources in the same order as PointValueMap, so both answers describe the same set of
// numbers.
bool FlowNumberDataSource::AllNA() const {
  if (m_reference && m_reference->m_cache) return m_reference->m_cache->m_all_na;
  if (m_reference && m_reference->m_provider) return m_reference->m_provider->m_all_na;
  if (m_literal) return m_literal->m_all_na;
  return false;
}

}  // namespace OOXML
}  // namespace kyv
