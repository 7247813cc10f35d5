// Building every built-in spreadsheet table and pivot style, and every
// presentation table style, through its registry, as the converters do for
// each table that names one. Counted in
// bodies per second; the counters give the body's size and its heap bytes.
#include <benchmark/benchmark.h>

#include <memory>

#include "OOXML/ExcelTableStyles/PresetTableStyle.h"
#include "OOXML/PPTTableStyles/PresetTableStyle.h"

namespace {

using namespace kyv::OOXML::Excel;

// Bytes a body holds: its own record, the formats' block and each table
// style's map nodes (a node is about four pointers beside its value).
double BodyBytes(const FlowPresetTableStyle& body) {
  double bytes = sizeof(FlowPresetTableStyle) + body.m_dxfs.Capacity() * sizeof(FlowDifferentialFormat);
  bytes += body.m_table_styles.m_styles.Capacity() * sizeof(FlowTableStyle);
  for (const FlowTableStyle& style : body.m_table_styles.m_styles) {
    bytes += style.m_elements.size() * (sizeof(FlowTableStyleElement) + 4 * sizeof(void*) + 8);
  }
  return bytes;
}

void BM_PresetTableStylesAll(benchmark::State& state) {
  const auto& factories = PresetTableStyleFactories();
  for (auto _ : state) {
    for (const auto& entry : factories) {
      std::shared_ptr<PresetTableStyle> style = entry.second();
      benchmark::DoNotOptimize(style->GetData()->m_dxfs.Data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(factories.size()));
  double bytes = 0;
  for (const auto& entry : factories) bytes += BodyBytes(*entry.second()->GetData());
  state.counters["body_sizeof"] = sizeof(FlowPresetTableStyle);
  state.counters["dxf_sizeof"] = sizeof(FlowDifferentialFormat);
  state.counters["bytes_per_body"] = bytes / static_cast<double>(factories.size());
}
BENCHMARK(BM_PresetTableStylesAll);

void BM_PresetPPTTableStylesAll(benchmark::State& state) {
  const auto& factories = kyv::OOXML::PPT::PresetTableStyleFactories();
  for (auto _ : state) {
    for (const auto& entry : factories) {
      std::shared_ptr<kyv::OOXML::PPT::PresetTableStyle> style = entry.second();
      benchmark::DoNotOptimize(style->GetData()->m_whole_tbl.get());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(factories.size()));
  state.counters["body_sizeof"] = sizeof(kyv::OOXML::PPT::FlowTableStyles);
  state.counters["item_sizeof"] = sizeof(kyv::OOXML::PPT::FlowTableStyleItem);
}
BENCHMARK(BM_PresetPPTTableStylesAll);

}  // namespace
