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

}  // namespace
