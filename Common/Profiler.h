#pragma once
#include <vector>

#include "Common/Types.h"

namespace kyv {

// Timing of numbered, nested sections. A section's total holds only its own
// time: while a nested section runs, the enclosing one is not charged. One
// profiler belongs to one thread.
class Profiler {
public:
  struct SectionStats {
    Int32 count = 0;  // 0: no samples yet
    double min_seconds = 0;
    double max_seconds = 0;
    double total_seconds = 0;
  };

  // Opens a section on construction and ends it on destruction.
  class SectionScope {
  public:
    SectionScope(Profiler& profiler, Int32 index) : m_profiler(profiler) {
      m_profiler.BeginSection(index);
    }
    ~SectionScope() { m_profiler.EndSection(); }
    SectionScope(const SectionScope&) = delete;
    SectionScope& operator=(const SectionScope&) = delete;

  private:
    Profiler& m_profiler;
  };

  Profiler();

  // Pushes the section and starts a new interval. Throws Common::Exception
  // for a negative index.
  void BeginSection(Int32 index);

  // Adds the time since the interval started as one sample of the section;
  // leaves the stack and the interval start alone.
  void AccumulateSection(Int32 index);

  // Charges the innermost section and closes it; the enclosing section, if
  // any, goes on timing from now. Nothing when no section is open.
  void EndSection();

  // The statistics of a section (all zero for one never timed).
  SectionStats GetSection(Int32 index) const;
  UInt32 GetOpenSectionCount() const { return static_cast<UInt32>(m_stack.size()); }
  UInt64 GetIntervalStart() const { return m_interval_start; }

private:
  std::vector<SectionStats> m_sections;
  UInt64 m_interval_start = 0;
  double m_seconds_per_tick;
  std::vector<Int32> m_stack;  // innermost last
};

}  // namespace kyv
