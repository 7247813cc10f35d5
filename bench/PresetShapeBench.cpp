// Building and evaluating DrawingML preset shapes: every preset in turn, and
// the two heaviest (circularArrow, gear9) alone. Counted in shapes per second.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "OOXML/Geometry/PresetGeometryDispatcher.h"
#include "OOXML/Geometry/PresetShapeTable.h"

namespace {

using namespace kyv;

// Empty and built once at namespace scope, so evaluations share it and no map construction is
// timed.
const std::map<std::string, std::string> kNoAdjustments;

// The dispatcher fills the record through its reference argument and it is dereferenced at once,
// so the name has to be one that yields a record. The record is freed on return, inside the timed
// region.
void BuildAndEvaluate(std::string_view name, benchmark::State& state) {
  std::unique_ptr<OOXML::PresetShapeGeometry> record;
  OOXML::CreatePresetGeometry(record, name);
  record->Evaluate(914400.0 * 2, 914400.0, kNoAdjustments);
  benchmark::DoNotOptimize(record->m_textRectValues[0]);
}

void BM_PresetShapesAll(benchmark::State& state) {
  const OOXML::PresetShapeTable& table = OOXML::GetPresetShapeTable();
  for (auto _ : state) {
    for (UInt32 i = 0; i < table.presetCount; ++i) BuildAndEvaluate(table.presets[i].name, state);
  }
  // Items are shapes, not passes over the table: 100 iterations over a table of 180 presets would
  // count 18,000. The cast comes first so that the product is formed in 64 bits.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * table.presetCount);
}
BENCHMARK(BM_PresetShapesAll);

// Runs the same pass as BM_PresetShapesAll but without Evaluate, so the gap between the two
// results is roughly the cost of evaluation.
void BM_PresetShapesBuildOnly(benchmark::State& state) {
  const OOXML::PresetShapeTable& table = OOXML::GetPresetShapeTable();
  for (auto _ : state) {
    for (UInt32 i = 0; i < table.presetCount; ++i) {
      std::unique_ptr<OOXML::PresetShapeGeometry> record;
      OOXML::CreatePresetGeometry(record, std::string_view(table.presets[i].name));
      benchmark::DoNotOptimize(record.get());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * table.presetCount);
}
BENCHMARK(BM_PresetShapesBuildOnly);

void BM_PresetShapeCircularArrow(benchmark::State& state) {
  for (auto _ : state) BuildAndEvaluate("circularArrow", state);
  // One shape is built and evaluated per iteration, so the iteration count is already the item
  // count.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PresetShapeCircularArrow);

void BM_PresetShapeGear9(benchmark::State& state) {
  for (auto _ : state) BuildAndEvaluate("gear9", state);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PresetShapeGear9);

}  // namespace
