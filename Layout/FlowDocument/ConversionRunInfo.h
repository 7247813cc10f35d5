#pragma once
// What a conversion reports besides its output: errors, warnings and named
// lists of text lines (the font lookup writes "fonts"), the time spent per
// processing category, and the progress of the run. The caller reads the
// lists once the conversion is done, or the whole report as JSON.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/Profiler.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/RunInfoSink.h"

namespace kyv {
namespace Layout {

// Processing categories of the timing table.
enum TimeCategory : Int32 {
  eTimeCategoryInvalid = 0,
  LayoutTextShaping,
  LayoutExternal,
  LayoutVerification,
  LayoutkMaxIndex,
  LayoutGeneral,
  LayoutFloatPlacement,
  LayoutImage,
  OOXMLParagraph,
  OOXMLTable,
  OOXMLField,
  OOXMLTextRun,
  OOXMLImage,
  OOXMLShape,
  OOXMLUnzip,
  OOXMLParse,
  OOXMLCreateHelperDocument,
  kTimeCategoryCount
};
const char* TimeCategoryName(Int32 category);

class ConversionRunInfo {
public:
  ConversionRunInfo();
  ~ConversionRunInfo();
  ConversionRunInfo(const ConversionRunInfo&) = delete;
  ConversionRunInfo& operator=(const ConversionRunInfo&) = delete;

  void AddError(std::string text) { Report(RunInfoSink::kError, std::move(text), StringRef(), 0, 0); }
  void AddWarning(std::string text) { Report(RunInfoSink::kWarning, std::move(text), StringRef(), 0, 0); }
  // A warning that repeated placements of the same content would repeat.
  void AddWarningOnce(std::string text) {
    for (const std::string& w : m_warnings)
      if (w == text) return;
    AddWarning(std::move(text));
  }
  // An error (level 4) or warning (3) with its source position and code.
  // Beyond the sink's limit of kept messages they are only counted.
  void Report(Int32 level, std::string text, StringRef file, Int32 line, Int32 code);
  // Appends to the list under `key`, creating it on first use.
  void AppendToList(StringRef key, std::string line) { m_sink->AddGroupValue(key, StringRef(line)); }

  const std::vector<std::string>& Errors() const { return m_errors; }
  const std::vector<std::string>& Warnings() const { return m_warnings; }
  // Null when nothing was appended under `key` (or after ToJson wrote it).
  const std::vector<std::string>* GetList(StringRef key) const { return m_sink->Group(key); }

  // ---- The report ----
  RunInfoSink& Sink() noexcept { return *m_sink; }
  // Timed sections by category; a section's time excludes those opened
  // inside it.
  Profiler& Timer() noexcept { return m_profiler; }
  // Books one interval of `seconds` to the category, as a closed section
  // would.
  void BookTime(Int32 category, double seconds);
  // The statistics of a category: timed sections and booked intervals.
  Profiler::SectionStats TimeStats(Int32 category) const;
  // Writes "total_time" and "time_stats" into the sink.
  void WriteTimeStats();
  // The JSON report: the timing statistics, "Errors" and "Warnings" (each
  // only when not empty) and the lists. The kept messages and lists are
  // written out by it; call it once the run is over.
  std::string ToJson();

  // The run's progress: (first + second amount) / second total, exactly 1
  // once the amounts reach the total.
  double ProgressFraction() const {
    const double done = m_progress_amounts[0] + m_progress_amounts[1];
    return m_progress_totals[1] <= done ? 1.0 : done / m_progress_totals[1];
  }
  double m_progress_amounts[2] = {0, 0};
  double m_progress_totals[2] = {1.0, 1.0};
  // Set by the caller to stop a conversion before its next page.
  bool m_cancelled = false;

  // Progress of a run: a value between its start and end.
  double m_progress = 0.0;
  double m_progress_start = 0.0;
  double m_progress_end = 1.0;

  // Weighted stages of a run. The first stage added starts at once, at the
  // progress reached so far.
  struct Stage {
    double weight = 0;
    std::string label;
  };
  void AddStage(double weight, StringRef label) {
    const bool first = m_stages.empty();
    if (first) m_stage_total = m_stage_end = m_progress;
    m_stages.push_back(Stage{weight, label.ToStdString()});
    m_stage_end += weight;
    if (!first || m_stage_index == 1) return;
    m_stage_start = m_stage_total;
    m_stage_progress = 0;
    const bool none_yet = m_stage_index == -1;
    ++m_stage_index;
    if (none_yet) {
      m_stage_total = m_stage_start + m_stages.front().weight;
      m_stage_label = m_stages.front().label;
    } else {
      m_stage_label.clear();
    }
  }
  const std::vector<Stage>& Stages() const { return m_stages; }
  double m_stage_total = 0;
  double m_stage_end = 0;
  double m_stage_start = 0;
  double m_stage_progress = 0;
  Int32 m_stage_index = -1;
  std::string m_stage_label;

private:
  std::vector<Stage> m_stages;
  std::vector<std::string> m_errors;
  std::vector<std::string> m_warnings;
  std::unique_ptr<RunInfoSink> m_sink;
  Profiler m_profiler;
  std::array<Profiler::SectionStats, kTimeCategoryCount> m_booked{};
};

}  // namespace Layout
}  // namespace kyv
