/*
 * Times sections with one interval start shared by a stack of open indexes. EndSection turns the
 * time since that start into a sample of the innermost section, then restarts the interval for the
 * section beneath it. The statistics sit in a vector indexed by section number.
 */
#include "Common/Profiler.h"

#include "Common/Exception.h"
#include "Common/PerformanceCounter.h"

namespace kyv {

Profiler::Profiler() : m_seconds_per_tick(Common::SecondsPerCount()) {}

void Profiler::BeginSection(Int32 index) {
  KYV_ASSERT(index >= 0, "Invalid profiler section %d", index);
  if (static_cast<size_t>(index) >= m_sections.size()) m_sections.resize(index + 1);
  m_stack.push_back(index);
  m_interval_start = Common::GetPerformanceCounter();
}

void Profiler::AccumulateSection(Int32 index) {
  UInt64 now = Common::GetPerformanceCounter();
  // Equal readings mean that less than one tick has passed; a second reading gives the counter
  // another chance to advance.
  if (now == m_interval_start) now = Common::GetPerformanceCounter();
  const double seconds = static_cast<double>(now - m_interval_start) * m_seconds_per_tick;
  if (index < 0) return;
  if (static_cast<size_t>(index) >= m_sections.size()) m_sections.resize(index + 1);
  SectionStats& stats = m_sections[index];
  // The first sample sets the minimum directly, since no later time could fall below the initial
  // 0.
  if (stats.count == 0) {
    stats.min_seconds = stats.max_seconds = stats.total_seconds = seconds;
  } else {
    if (seconds < stats.min_seconds) stats.min_seconds = seconds;
    if (seconds > stats.max_seconds) stats.max_seconds = seconds;
    stats.total_seconds += seconds;
  }
  ++stats.count;
}

void Profiler::EndSection() {
  if (m_stack.empty()) return;
  AccumulateSection(m_stack.back());
  m_stack.pop_back();
  if (!m_stack.empty()) m_interval_start = Common::GetPerformanceCounter();
}

Profiler::SectionStats Profiler::GetSection(Int32 index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_sections.size()) return SectionStats();
  return m_sections[index];
}

}  // namespace kyv
