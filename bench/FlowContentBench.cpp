// The flow engine's content pipeline: recording and replaying content
// elements, a tree of content blocks reaching the output, and measuring a
// long path.
#include <benchmark/benchmark.h>

#include "Layout/FlowDocument/impl/ContentStream/BBoxFindingStream.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"

using namespace kyv;
using namespace kyv::Layout;

namespace {

// A dense page's mix: mostly path segments, some state and rectangles.
void RecordMix(iContentHandler& h, int repeats) {
  // Six calls per repeat. The x move cycles through 0 to 63 and the colour changes every time,
  // from 0xFF000000 to 0xFF0007CF over 2,000 repeats.
  for (int i = 0; i < repeats; ++i) {
    h.MoveBy(i & 63, 40);
    h.LineBy(400, 0);
    h.CurveBy({10, 20, 30, 40, 50, 60});
    h.SetFillColor(0xFF000000u | static_cast<UInt32>(i));
    h.Rect(0, 0, 200, 100);
    h.ClosePath();
  }
}

// Stands at the output of the block tree and adds a fixed number of units for each move, line or
// rectangle that arrives. Other calls go to the base class and are not counted.
class UnitCounter : public NullContentStream {
public:
  UInt64 units = 0;
  void MoveBy(Int32, Int32) override { units += 2; }
  void LineBy(Int32, Int32) override { units += 2; }
  void SetFloatRect(Int32, const RefRect&) override { units += 3; }
};

void BM_FlowContentRecord(benchmark::State& state) {
  ContentBufferSink sink;
  for (auto _ : state) {
    // Emptied before each recording, so the element count read after the loop is that of one pass
    // and can be multiplied by the iterations.
    sink.SavedStream(false).Clear();
    RecordMix(sink, 2000);
    benchmark::DoNotOptimize(sink.ElementAt(0));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sink.GetElementCount());
  state.SetLabel("units");
}
BENCHMARK(BM_FlowContentRecord);

void BM_FlowContentReplay(benchmark::State& state) {
  ContentBufferSink sink;
  // Recorded once before the timed loop, so only the replay is measured.
  RecordMix(sink, 2000);
  NullContentStream null;
  for (auto _ : state) benchmark::DoNotOptimize(null.AddElements(sink.ElementAt(0), sink.GetElementCount()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sink.GetElementCount());
  state.SetLabel("units");
}
BENCHMARK(BM_FlowContentReplay);

void BM_FlowContentRecordAndReplay(benchmark::State& state) {
  ContentBufferSink sink;
  NullContentStream null;
  for (auto _ : state) {
    sink.SavedStream(false).Clear();
    RecordMix(sink, 2000);
    null.AddElements(sink.ElementAt(0), sink.GetElementCount());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * sink.GetElementCount());
  state.SetLabel("units");
}
BENCHMARK(BM_FlowContentRecordAndReplay);

// 1,000 placements under one root, each child's position known only after
// its content was written.
void BM_FlowContentBlockTree(benchmark::State& state) {
  // Lives outside the loop, so its units add up over all passes. That is why the total below is
  // not multiplied by the iterations.
  UnitCounter out;
  for (auto _ : state) {
    PromiseStream store(&out, nullptr);
    const ContentHandle root = store.StartBlock(store.NewBlock(), ContentHandle());
    store.Block(root).SetMaxTarget(ContentBlock::eBaseStream);
    // The root's position is marked known in both directions before any child starts, unlike the
    // children's, which is given after their lines.
    store.Block(root).m_pre_move.m_known[0] = store.Block(root).m_pre_move.m_known[1] = true;
    store.Block(root).CheckPreMove();
    for (int i = 0; i < 1000; ++i) {
      const ContentHandle child = store.StartBlock(store.NewBlock(), root);
      for (int k = 0; k < 8; ++k) store.Block(child).LineBy(k, i);
      ContentBlock& c = store.Block(child);
      // Only now is the child placed, after its eight lines. The post-move takes the x shift back:
      // child 5 moves by 5 before its content and by -5 after it, so the shifts do not pile up
      // along the root.
      c.m_pre_move.m_value[0] = i;
      c.m_pre_move.m_known[0] = c.m_pre_move.m_known[1] = true;
      c.CheckPreMove();
      c.m_post_move.m_value[0] = -i;
      store.Block(child).FinalizeContent();
      store.Block(child).Release();
      // One line in the root between children, so its own content alternates with theirs.
      store.Block(root).LineBy(1, 1);
    }
    // The root is finalized last, once all its children have been finalized and released.
    store.Block(root).FinalizeContent();
    store.Block(root).Release();
  }
  state.SetItemsProcessed(static_cast<int64_t>(out.units));
  state.SetLabel("units at the output");
}
BENCHMARK(BM_FlowContentBlockTree);

void BM_FlowContentBBox10000Segments(benchmark::State& state) {
  ContentBufferSink path;
  path.MoveBy(0, 0);
  for (int i = 0; i < 10000; ++i) {
    // Every fourth segment is a curve, which makes 2,500 curves and 7,500 lines. The small
    // remainders give steps in both directions.
    if (i % 4 == 3) {
      path.CurveBy({10, -20, 30, 40, 50, (i % 7) - 3});
    } else {
      path.LineBy((i % 13) - 6, (i % 11) - 5);
    }
  }
  for (auto _ : state) {
    // A new finder in each pass, so no box is carried over from the one before.
    BBoxFindingStream finder;
    finder.AddElements(path.ElementAt(0), path.GetElementCount());
    benchmark::DoNotOptimize(finder.m_bb);
  }
  // The 10,000 must match the loop count above; the opening move is not counted as a segment.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
  state.SetLabel("segments");
}
BENCHMARK(BM_FlowContentBBox10000Segments);

}  // namespace
