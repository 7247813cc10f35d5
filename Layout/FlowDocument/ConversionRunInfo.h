#pragma once
// What a conversion reports besides its output: errors, warnings and named
// lists of text lines (the font lookup writes "fonts"). A plain record the
// caller reads once the conversion is done.
#include <map>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

class ConversionRunInfo {
public:
  void AddError(std::string text) { m_errors.push_back(std::move(text)); }
  void AddWarning(std::string text) { m_warnings.push_back(std::move(text)); }
  // A warning that repeated placements of the same content would repeat.
  void AddWarningOnce(std::string text) {
    for (const std::string& w : m_warnings)
      if (w == text) return;
    m_warnings.push_back(std::move(text));
  }
  // Appends to the list under `key`, creating it on first use.
  void AppendToList(StringRef key, std::string line) { m_lists[key.ToStdString()].push_back(std::move(line)); }

  const std::vector<std::string>& Errors() const { return m_errors; }
  const std::vector<std::string>& Warnings() const { return m_warnings; }
  // Null when nothing was appended under `key`.
  const std::vector<std::string>* GetList(StringRef key) const {
    auto it = m_lists.find(key.ToStdString());
    return it == m_lists.end() ? nullptr : &it->second;
  }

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
  std::map<std::string, std::vector<std::string>> m_lists;
};

}  // namespace Layout
}  // namespace kyv
