// Format calls the way spreadsheet conversion makes them: one formatter per
// workbook, few codes, many values; and the cost of compiling a new code.
#include <benchmark/benchmark.h>

#include <string>

#include "Common/DataFormatter/DataFormatter.h"

namespace {

void BM_DataFormatterCachedNumber(benchmark::State& state) {
  kyv::Common::DataFormatter formatter;
  double value = 1234.5678;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatter.Format(value, 1, "#,##0.00;[Red]-#,##0.00"));
    value += 1.25;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataFormatterCachedNumber);

void BM_DataFormatterCachedDate(benchmark::State& state) {
  kyv::Common::DataFormatter formatter;
  double value = 45000.75;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatter.Format(value, 2, "dddd, mmmm dd, yyyy h:mm:ss AM/PM"));
    value += 0.37;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataFormatterCachedDate);

void BM_DataFormatterFirstCompilation(benchmark::State& state) {
  for (auto _ : state) {
    kyv::Common::DataFormatter formatter;
    benchmark::DoNotOptimize(formatter.Format(1234.5678, 1, "#,##0.00;[Red]-#,##0.00;\"zero\";@"));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataFormatterFirstCompilation);

// A sheet column: a few hundred distinct values repeated down many rows under
// one code, so most calls find their result remembered.
void BM_DataFormatterRepeatedColumnValues(benchmark::State& state) {
  kyv::Common::DataFormatter formatter;
  int row = 0;
  for (auto _ : state) {
    const double value = 43831 + (row % 1000);
    benchmark::DoNotOptimize(formatter.Format(value, 2, "d-mmm-yy"));
    ++row;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataFormatterRepeatedColumnValues);

// Distinct values under a simple fixed code: the cost of running the program.
void BM_DataFormatterDistinctFixed(benchmark::State& state) {
  kyv::Common::DataFormatter formatter;
  int row = 0;
  for (auto _ : state) {
    const double value = ((row * 37 + 11) % 10007) / 7.0 + row;
    benchmark::DoNotOptimize(formatter.Format(value, 1, "0.00"));
    ++row;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataFormatterDistinctFixed);

// The same under a code the direct path does not take (three places), for
// the program's own cost beside it.
void BM_DataFormatterDistinctProgram(benchmark::State& state) {
  kyv::Common::DataFormatter formatter;
  int row = 0;
  for (auto _ : state) {
    const double value = ((row * 37 + 11) % 10007) / 7.0 + row;
    benchmark::DoNotOptimize(formatter.Format(value, 1, "#,##0.000"));
    ++row;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DataFormatterDistinctProgram);

}  // namespace
