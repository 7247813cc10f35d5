// Undo snapshots: one state made of 1,000 changed objects.
#include <benchmark/benchmark.h>

#include <vector>

#include "Common/RefPtr.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SDF/SnapshotList.h"

namespace {

// Times TakeSnapshot alone: with the clock paused, each iteration rewrites one number in all 1,000
// dictionaries, then takes a snapshot with it running.
void BM_TakeSnapshotOf1000ChangedObjects(benchmark::State& state) {
  kyv::RefPtr<kyv::SDF::SDFDoc> doc(new kyv::SDF::SDFDoc());
  std::vector<kyv::SDF::Indirect*> objects;
  for (int i = 0; i < 1000; ++i) {
    kyv::SDF::Indirect* obj = doc->CreateIndirectDict();
    obj->PutName("Type", "Sample");
    objects.push_back(obj);
  }
  kyv::SDF::SnapshotList& list = doc->GetImpl()->EnableUndo();
  // The objects' creation comes before this untimed call, so the snapshots in the loop follow
  // changes to Round only.
  list.TakeSnapshot();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Grows each pass, so no object is given the number it already holds.
    ++round;
    for (kyv::SDF::Indirect* obj : objects) obj->PutNumber("Round", round);
    state.ResumeTiming();
    benchmark::DoNotOptimize(list.TakeSnapshot());
  }
  state.counters["states"] = static_cast<double>(list.GetStateCount());
}
BENCHMARK(BM_TakeSnapshotOf1000ChangedObjects)->Unit(benchmark::kMillisecond);

}  // namespace
