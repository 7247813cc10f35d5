/*
 * Checks the performance counter and a profiler that adds up time per numbered section. Sections
 * nest, and time spent in an inner one is not charged to the one around it. Sleeps supply the
 * time, so the limits are mostly lower bounds: a sleep may last longer than asked.
 */
#include "Common/Profiler.h"

#include <gtest/gtest.h>

#include "Common/PerformanceCounter.h"
#include "Common/Platform/Platform.h"

namespace kyv {
namespace {

TEST(PerformanceCounterTest, MeasuresASleep) {
  const UInt64 start = Common::GetPerformanceCounter();
  Common::Platform::SleepMilliseconds(20);
  const UInt64 end = Common::GetPerformanceCounter();
  ASSERT_GT(end, start);
  const double seconds = static_cast<double>(end - start) * Common::SecondsPerCount();
  EXPECT_GE(seconds, 0.019);
}

TEST(ProfilerTest, EndWithoutOpenSectionChangesNothing) {
  Profiler profiler;
  profiler.EndSection();
  EXPECT_EQ(profiler.GetOpenSectionCount(), 0u);
  EXPECT_EQ(profiler.GetSection(0).count, 0);
}

TEST(ProfilerTest, NestedSectionTimeIsNotChargedToTheEnclosingOne) {
  Profiler profiler;
  const UInt64 start = Common::GetPerformanceCounter();
  {
    // The scopes end their sections at the closing braces, inner first, so both are finished
    // before the whole span is measured.
    Profiler::SectionScope outer(profiler, 1);
    {
      Profiler::SectionScope inner(profiler, 2);
      Common::Platform::SleepMilliseconds(30);
    }
    Common::Platform::SleepMilliseconds(5);
  }
  const double whole = static_cast<double>(Common::GetPerformanceCounter() - start) * Common::SecondsPerCount();
  const Profiler::SectionStats outer = profiler.GetSection(1);
  const Profiler::SectionStats inner = profiler.GetSection(2);
  EXPECT_EQ(outer.count, 1);
  EXPECT_EQ(inner.count, 1);
  EXPECT_GE(inner.total_seconds, 0.029);
  EXPECT_GE(outer.total_seconds, 0.004);
  // Charged twice, the two would add up to more than the whole span.
  EXPECT_LE(outer.total_seconds + inner.total_seconds, whole);
  // With one sample, minimum, maximum and total are the same value, so exact comparison works.
  EXPECT_EQ(inner.min_seconds, inner.total_seconds);
  EXPECT_EQ(inner.max_seconds, inner.total_seconds);
  EXPECT_EQ(profiler.GetOpenSectionCount(), 0u);
}

TEST(ProfilerTest, EndingTheLastSectionKeepsTheIntervalStart) {
  Profiler profiler;
  profiler.BeginSection(0);
  const UInt64 start = profiler.GetIntervalStart();
  profiler.EndSection();
  EXPECT_EQ(profiler.GetIntervalStart(), start);
}

TEST(ProfilerTest, RepeatedSamplesUpdateMinimumMaximumAndTotal) {
  Profiler profiler;
  for (int ms : {2, 12, 6}) {
    Profiler::SectionScope scope(profiler, 3);
    Common::Platform::SleepMilliseconds(ms);
  }
  const Profiler::SectionStats stats = profiler.GetSection(3);
  EXPECT_EQ(stats.count, 3);
  EXPECT_GE(stats.min_seconds, 0.0019);
  EXPECT_GE(stats.max_seconds, 0.0119);
  EXPECT_LE(stats.min_seconds, stats.max_seconds);
  // Taking the shortest and the longest sample from the total leaves the middle one, which slept
  // at least 6 ms; 0.0059 allows a little for the clock.
  EXPECT_GE(stats.total_seconds, stats.min_seconds + stats.max_seconds + 0.0059);
}

}  // namespace
}  // namespace kyv
