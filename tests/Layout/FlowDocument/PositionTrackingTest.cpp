/*
 * Drives the position-tracking handlers and the float-filtering buffer with short call sequences
 * and compares what comes out with literal lists of text lines. The handlers write straight into a
 * CallLog, while a buffer records its calls and the Recorded helper replays them into a log
 * afterwards. A fake manager supplies the float state as plain fields, so a test can set flags
 * beforehand and read counters afterwards. Moves are held back until something flushes them, so
 * the point at which output is inspected matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Layout/FlowDocument/impl/ContentStream/FloatFilteringBuffer.h"
#include "Layout/FlowDocument/impl/iFloatManager.h"
#include "CallLog.h"
#include "LayoutAssert.h"

using namespace kyv;
using namespace kyv::Layout;
using kyv::Layout::testing::CallLog;
using Calls = std::vector<std::string>;

namespace {

TEST(PositionTracking, RunsOfMovesReachTheTargetAsOne) {
  CallLog out;
  PositionTrackingHandler t(&out);
  t.MoveBy(1, 2);
  t.MoveBy(10, 20);
  t.MoveBy(100, 200);
  t.LineBy(5, 0);
  // The three moves are summed, 1+10+100 and 2+20+200, and the total goes out just ahead of the
  // line. Two calls therefore reach the target, and the pen ends at 111+5 = 116.
  EXPECT_EQ(out.calls, (Calls{"move 111 222", "line 5 0"}));
  EXPECT_EQ(t.m_pos[0], 116);
  EXPECT_EQ(t.m_pos[1], 222);
  EXPECT_EQ(t.ForwardCount(), 2);
}

TEST(PositionTracking, ALoneZeroMoveIsStillForwarded) {
  CallLog out;
  PositionTrackingHandler t(&out);
  // Whether a move is pending can't be judged from its sum: this one adds up to zero and must
  // still come out.
  t.MoveBy(0, 0);
  t.LineBy(1, 1);
  EXPECT_EQ(out.calls, (Calls{"move 0 0", "line 1 1"}));
}

TEST(PositionTracking, PageStartDoesNotFlushOrReset) {
  CallLog out;
  PositionTrackingHandler t(&out);
  t.MoveBy(3, 3);
  t.BeginPage(10, 10);
  EXPECT_EQ(out.calls, (Calls{"page 10 10"}));
  // An empty batch with a null pointer is enough to release the held move.
  t.AddElements(nullptr, 0);
  EXPECT_EQ(out.calls.back(), "move 3 3");
  EXPECT_EQ(t.m_pos[0], 3);
}

TEST(PositionTracking, ParaBreakCollectorRecordsPenPositions) {
  std::vector<Int32> positions;
  ParaBreakPositionsCollector c(&positions);
  c.SetPosition(0, -100);
  c.MoveBy(0, 150);
  // The pen's y is recorded, here -100+150 = 50, and the next signal records 80.
  c.OnSignal("{{PotentialParaBreak}}");
  c.MoveBy(0, 30);
  c.OnSignal("{{PotentialParaBreak}}");
  // A pop drops the latest entry, so 80 goes here and 50 at the next pop. The unrelated signal
  // between them changes nothing, and the third pop finds an empty list and is harmless.
  c.OnSignal("{{PopPotentialParaBreak}}");
  c.OnSignal("{{URL}}");
  c.OnSignal("{{PopPotentialParaBreak}}");
  c.OnSignal("{{PopPotentialParaBreak}}");
  c.MoveBy(0, 5);
  c.OnSignal("{{PotentialParaBreak}}");
  EXPECT_EQ(positions, (std::vector<Int32>{85}));
}

class FakeFloatManager : public iFloatManager {
public:
  // The buffer receives a pointer to a manager still under construction. Its field is declared
  // last, so the other fields already hold their initial values when its constructor runs.
  FakeFloatManager() : main(this, nullptr) {}
  bool FloatsActive() const override { return active; }
  UInt32 GetFlags() const override { return flags; }
  void SetFlags(UInt32 f) override { flags = f; }
  Int32 NumChanges() const override { return changes; }
  void RefreshRasters() override {
    ++refreshes;
    // Clearing the bit is what lets a test see that a second query does not refresh again.
    flags &= ~kRastersStale;
  }
  void AddContentBox(const RefRect& box) override { boxes.push_back(box); }
  // Stands in for a real raster: whatever starts left of x = 100 counts as occupied.
  bool RasterOccupied(const RefRect& box) override { return box.x < 100; }
  bool HasFloatRasterIntersection(const RefRect&) override { return false; }
  void RaiseNesting() override { ++nesting; }
  void LowerNesting() override { --nesting; }
  void AddPlacedObstruction(Int32 id) override { placed.push_back(id); }
  bool DepthLevelPassThrough() const override { return pass_through; }
  FloatFilteringBuffer& MainBuffer() override { return main; }

  bool active = true;
  UInt32 flags = 0;
  Int32 changes = 1;
  int refreshes = 0;
  int nesting = 0;
  bool pass_through = false;
  std::vector<RefRect> boxes;
  std::vector<Int32> placed;
  FloatFilteringBuffer main;
};

Calls Recorded(FloatFilteringBuffer& b) {
  // Without this a trailing move would be missing from the replay. The recording is not emptied,
  // so a later call returns the earlier lines again.
  b.FlushPendingMove();
  CallLog log;
  ContentBufferSink& rec = b.Recording();
  if (rec.GetElementCount() != 0) log.AddElements(rec.ElementAt(0), rec.GetElementCount());
  return log.calls;
}

TEST(FloatFiltering, ReferencePositionsKeepTheirMarkedParts) {
  FakeFloatManager fm;
  FloatFilteringBuffer& b = fm.main;
  b.MoveBy(100, 200);
  b.SetFloatRect(3, {1, 2, 30, 40});
  EXPECT_EQ(b.RefRectAt(3).x, 101);
  EXPECT_EQ(b.RefRectAt(3).y, 202);
  // With 0x400 the pen's x is stored with zero width while y and height are kept; 0x800 below does
  // the same for the vertical part. The bits are stripped before the kind is used as an index.
  b.SetFloatRect(4 | 0x400, {1, 2, 30, 40});
  EXPECT_EQ(b.RefRectAt(4).x, 100);
  EXPECT_EQ(b.RefRectAt(4).width, 0);
  EXPECT_EQ(b.RefRectAt(4).y, 202);
  EXPECT_EQ(b.RefRectAt(4).height, 40);
  b.SetFloatRect(5 | 0x800, {1, 2, 30, 40});
  EXPECT_EQ(b.RefRectAt(5).y, 200);
  EXPECT_EQ(b.RefRectAt(5).height, 0);
  EXPECT_EQ(b.RefRectAt(5).width, 30);
  // Kind 1 loses its width with no flag bit set.
  b.SetFloatRect(1, {1, 2, 30, 40});
  EXPECT_EQ(b.RefRectAt(1).width, 0);
  EXPECT_EQ(Recorded(b), (Calls{"move 100 200"}));
  // Kinds past the table are refused instead of written past it.
  EXPECT_LAYOUT_ASSERT(b.SetFloatRect(19, {0, 0, 1, 1}), "ref_type >= 0 && ref_type < InternalRefPos::eNumValues");
  EXPECT_LAYOUT_ASSERT(b.PushReferenceClippingPath("c", 0, 0, 25, 0),
                       "ref_type >= 0 && ref_type < InternalRefPos::eNumValues");
}

TEST(FloatFiltering, TableRegionsSaveAndRestoreTheTableRectangle) {
  FakeFloatManager fm;
  FloatFilteringBuffer& b = fm.main;
  b.SetFloatRect(16, {1, 1, 10, 10});
  b.BeginStructure("<<Table::x>>");
  b.SetFloatRect(16, {5, 5, 50, 50});
  b.EndStructure("<<Table::x>>");
  EXPECT_EQ(b.RefRectAt(16).width, 10);
  // An end with no matching begin must leave the rectangle alone.
  b.EndStructure("<<Table::y>>");
  EXPECT_EQ(b.RefRectAt(16).width, 10);
  // A name shorter than the table prefix must pass through as an ordinary structure.
  b.BeginStructure("<<Tab");
  EXPECT_EQ(Recorded(b), (Calls{"begin <<Table::x>>", "end <<Table::x>>", "end <<Table::y>>", "begin <<Tab"}));
}

TEST(FloatFiltering, CollisionsAreBracketedOncePerAttempt) {
  FakeFloatManager fm;
  fm.flags = iFloatManager::kRastersStale;
  FloatFilteringBuffer& b = fm.main;
  b.OnBoundingBox(0, 0, 0, 10, 2);  // no width: swallowed
  b.OnBoundingBox(500, 0, 10, 10, 2);  // clear of floats
  b.OnBoundingBox(0, 0, 10, 10, 2);  // collides
  b.OnBoundingBox(5, 0, 10, 10, 2);  // collides, already marked
  EXPECT_EQ(fm.refreshes, 1);
  EXPECT_EQ(fm.boxes.size(), 3u);
  EXPECT_TRUE(fm.flags & iFloatManager::kConflictMarked);
  EXPECT_EQ(Recorded(b), (Calls{"bbox 500 0 10 10 2", "internal 1 1625261313", "bbox 0 0 10 10 2",
                                "internal 1 1117110575", "bbox 5 0 10 10 2"}));
  fm.active = false;
  FloatFilteringBuffer inactive(&fm, nullptr);
  // With floats inactive, even an empty box is recorded instead of swallowed.
  inactive.OnBoundingBox(0, 0, 0, 0, 2);
  EXPECT_EQ(Recorded(inactive), (Calls{"bbox 0 0 0 0 2"}));
}

TEST(FloatFiltering, ReferenceClipsBecomeRectangles) {
  FakeFloatManager fm;
  fm.main.SetFloatRect(2, {100, 0, 0, 0});
  fm.main.SetFloatRect(3, {0, 200, 0, 0});
  fm.main.SetFloatRect(4, {0, 0, -300, 0});
  fm.main.SetFloatRect(5, {0, 0, 0, 400});
  // The rectangles were stored in the manager's main buffer, and this second buffer has to look
  // them up there.
  FloatFilteringBuffer other(&fm, nullptr);
  other.MoveBy(10, 20);
  other.PushReferenceClippingPath("clip", 2, 3, 4, 5);
  // The pen is subtracted from the stored corner: 100-10 = 90 and 200-20 = 180. The size comes
  // from kinds 4 and 5, with the sign of -300 dropped.
  EXPECT_EQ(Recorded(other), (Calls{"move 10 20", "clipgroup clip 3 rect 90 180 300 400"}));
}

TEST(FloatFiltering, DepthLevelsOpenRangesOnlyForNewOffsets) {
  FakeFloatManager fm;
  FloatFilteringBuffer& b = fm.main;
  b.MoveBy(7, 8);
  b.PushOffset(0, false);
  b.PopOffset(0, false);
  EXPECT_EQ(Recorded(b), (Calls{"move 7 8"}));
  b.PushOffset(5, false);
  b.LineBy(1, 1);
  b.PopOffset(5, false);
  b.LineBy(2, 2);
  // Opening a level repeats the pen position inside the transform, and closing takes it back
  // before the end. The recorded x steps up to there add up to 7+7+1-7 = 8, which is the pen after
  // the first line.
  EXPECT_EQ(Recorded(b), (Calls{"move 7 8", "transform DLT 1.000000 0.000000", "move 7 8", "line 1 1",
                                "move -7 -8", "endtransform DLT", "line 2 2"}));
  std::vector<FloatFilteringBuffer::Range> ranges;
  b.CollectRanges(ranges);
  // Stops the test here on a mismatch, since the indexing below would run past a shorter list.
  ASSERT_EQ(ranges.size(), 4u);  // the start, the first pop, the new level, its pop
  EXPECT_EQ(ranges[1].offset, 0.0);
  EXPECT_EQ(ranges[2].offset, 5.0);
  EXPECT_EQ(ranges[3].offset, 0.0);
  UInt32 total = 0;
  for (const auto& r : ranges) total += r.count;
  // The ranges together account for the whole recording, so an element lost or counted twice
  // between levels would show here.
  EXPECT_EQ(total, b.Recording().GetElementCount());
  fm.pass_through = true;
  b.PushOffset(3, true);
  EXPECT_EQ(Recorded(b).back(), "pushdepth 3.000000 1");
}

TEST(FloatFiltering, ObstructionsRunWithRaisedNesting) {
  struct Obstruction : iObstruction {
    int runs = 0;
    int seen_nesting = 0;
    FakeFloatManager* fm = nullptr;
    bool Run(iFloatManager&, const uStreamContent*, UInt32) override {
      ++runs;
      // Captured during the run because the nesting is back at zero by the time the call returns.
      seen_nesting = fm->nesting;
      return true;
    }
    Int32 GetId() const override { return 42; }
  } o;
  FakeFloatManager fm;
  // Must be set before the callback is added, as Run dereferences it during that call.
  o.fm = &fm;
  fm.main.AddCallbackElements(&o, nullptr, 0);
  EXPECT_EQ(o.runs, 1);
  EXPECT_EQ(o.seen_nesting, 1);
  EXPECT_EQ(fm.nesting, 0);
  EXPECT_EQ(fm.placed, (std::vector<Int32>{42}));
}

}  // namespace
