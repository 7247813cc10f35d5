/*
 * Keeps the messages and timings of a run and turns them into the report. A message goes to the
 * sink first, and to the error or warning list only if the sink kept it. Timings come from two
 * sources, the profiler's sections and the intervals booked by hand, which TimeStats merges each
 * time it is asked. ToJson writes the merged timings into the sink before it has the sink finish
 * the text.
 */
#include "Layout/FlowDocument/ConversionRunInfo.h"

#include <algorithm>

namespace kyv {
namespace Layout {

namespace {

// Indexed by TimeCategory, so a new category needs its name at the same position; one missing at
// the end would leave a null pointer.
const char* const kCategoryNames[kTimeCategoryCount] = {
    "eTimeCategoryInvalid", "LayoutTextShaping", "LayoutExternal",  "LayoutVerification", "LayoutkMaxIndex",
    "LayoutGeneral",        "LayoutFloatPlacement", "LayoutImage", "OOXMLParagraph",     "OOXMLTable",
    "OOXMLField",           "OOXMLTextRun",      "OOXMLImage",      "OOXMLShape",         "OOXMLUnzip",
    "OOXMLParse",           "OOXMLCreateHelperDocument",
};

void Merge(Profiler::SectionStats& into, const Profiler::SectionStats& more) {
  if (more.count == 0) return;
  // Copied whole, since the minimum held by an empty record is no measurement and must not compete
  // with a real one.
  if (into.count == 0) {
    into = more;
    return;
  }
  into.count += more.count;
  into.min_seconds = std::min(into.min_seconds, more.min_seconds);
  into.max_seconds = std::max(into.max_seconds, more.max_seconds);
  into.total_seconds += more.total_seconds;
}

}  // namespace

const char* TimeCategoryName(Int32 category) {
  return category >= 0 && category < kTimeCategoryCount ? kCategoryNames[category] : "";
}

ConversionRunInfo::ConversionRunInfo() : m_sink(std::make_unique<RunInfoSink>()) {}

ConversionRunInfo::~ConversionRunInfo() = default;

void ConversionRunInfo::Report(Int32 level, std::string text, StringRef file, Int32 line, Int32 code) {
  // A changed count after the call is the sign that the sink dropped this message.
  const UInt64 dropped = m_sink->Dropped();
  m_sink->Report(text.data(), static_cast<UInt32>(text.size()), code, line, file.Data(), file.Size(), level);
  // The lists callers read keep the same bound as the report.
  if (m_sink->Dropped() != dropped) return;
  if (level == RunInfoSink::kError) m_errors.push_back(std::move(text));
  else if (level == RunInfoSink::kWarning) m_warnings.push_back(std::move(text));
}

void ConversionRunInfo::BookTime(Int32 category, double seconds) {
  if (category < 0 || category >= kTimeCategoryCount) return;
  Merge(m_booked[category], Profiler::SectionStats{1, seconds, seconds, seconds});
}

Profiler::SectionStats ConversionRunInfo::TimeStats(Int32 category) const {
  Profiler::SectionStats out = m_profiler.GetSection(category);
  if (category >= 0 && category < kTimeCategoryCount) Merge(out, m_booked[category]);
  return out;
}

void ConversionRunInfo::WriteTimeStats() {
  double total = 0;
  // The shares need the sum first, hence two passes: 3 s and 1 s give 75 and 25.
  for (Int32 c = 0; c < kTimeCategoryCount; ++c) {
    const Profiler::SectionStats s = TimeStats(c);
    if (s.count != 0 && s.total_seconds > 0) total += s.total_seconds;
  }
  m_sink->Put(StringRef("total_time"), total);
  m_sink->StartObject(StringRef("time_stats"));
  for (Int32 c = 0; c < kTimeCategoryCount; ++c) {
    const Profiler::SectionStats s = TimeStats(c);
    // Whatever passes this test has added to total, so the division below never meets 0.
    if (s.count == 0 || !(s.total_seconds > 0)) continue;
    m_sink->StartObject(StringRef(kCategoryNames[c]));
    m_sink->Put(StringRef("Percentage"), s.total_seconds / total * 100);
    m_sink->Put(StringRef("NumOfRecords"), s.count);
    m_sink->EndObject();
  }
  m_sink->EndObject();
}

std::string ConversionRunInfo::ToJson() {
  WriteTimeStats();
  std::string out;
  m_sink->Finish(out);
  return out;
}

}  // namespace Layout
}  // namespace kyv
