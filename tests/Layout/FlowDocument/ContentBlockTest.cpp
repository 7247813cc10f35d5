/*
 * Tests how a tree of blocks holds back content until positions are known and then writes it in
 * document order. A block takes calls into buffers from the store; once its pre-move is known and
 * no earlier child is pending, content passes to its parent or, for a root, to the base stream.
 * Finalising writes the closing move, Release gives up a completed block, and Vacate discards a
 * block with its held content. Later tests replay buffers directly, including nested ones, and
 * record pages. Many tests end by comparing free buffers with the pool size, which exposes a
 * leaked buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Layout/FlowDocument/impl/ContentStream/PageRecording.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"
#include "CallLog.h"
#include "LayoutAssert.h"

using namespace kyv;
using namespace kyv::Layout;
using kyv::Layout::testing::CallLog;

namespace {

using Calls = std::vector<std::string>;

// A root block: started without a parent, allowed to reach the output.
ContentHandle StartRoot(PromiseStream& store) {
  // A block started without a parent may go no further than its own pre-buffer, so the next line
  // has to raise that limit before anything can reach the output.
  const ContentHandle h = store.StartBlock(store.NewBlock(), ContentHandle());
  store.Block(h).SetMaxTarget(ContentBlock::eBaseStream);
  return h;
}

// Makes the position before the content known. Both coordinates and their flags are set before
// CheckPreMove, because that call can write the move and the held content at once.
void SetPreMove(PromiseStream& store, ContentHandle h, Int32 x, Int32 y) {
  ContentBlock& b = store.Block(h);
  b.m_pre_move.m_value[0] = x;
  b.m_pre_move.m_value[1] = y;
  b.m_pre_move.m_known[0] = b.m_pre_move.m_known[1] = true;
  b.CheckPreMove();
}

// Sets the closing move. Nothing is written here: FinalizeContent picks the values up, so this has
// to run before it. Without it the closing move is "move 0 0".
void SetPostMove(PromiseStream& store, ContentHandle h, Int32 x, Int32 y) {
  ContentBlock& b = store.Block(h);
  b.m_post_move.m_value[0] = x;
  b.m_post_move.m_value[1] = y;
  b.m_post_move.m_known[0] = b.m_post_move.m_known[1] = true;
}

// The line that follows a block's opening move when its extents are all zero.
const char kHeaderRect[] = "refpos 15 0 0 0 0";

TEST(ContentBlocks, RootHoldsContentUntilItsPositionIsKnown) {
  CallLog out;
  PromiseStream store(&out, nullptr);
  const ContentHandle root = StartRoot(store);
  store.Block(root).LineBy(1, 1);
  // The position is still open, so the line has to wait in a buffer.
  EXPECT_TRUE(out.calls.empty());
  SetPreMove(store, root, 5, 6);
  EXPECT_EQ(out.calls, (Calls{"move 5 6", kHeaderRect, "line 1 1"}));
  // With the position known, the block passes calls straight on.
  store.Block(root).LineBy(2, 2);
  EXPECT_EQ(out.calls.back(), "line 2 2");
  store.Block(root).FinalizeContent();
  EXPECT_EQ(store.Block(root).m_state, ContentBlock::eComplete);
  EXPECT_EQ(out.calls.back(), "move 0 0");
  store.Block(root).Release();
  EXPECT_EQ(store.Block(root).m_state, ContentBlock::eVacant);
  // Equal counts mean that no buffer is still held by the released block.
  EXPECT_EQ(store.FreeBufferCount(), store.BufferPoolSize());
}

// A position that never became known is written as zero, so the frame of opening move, rectangle
// and closing move is complete even then. The post-move was known and keeps its values.
TEST(ContentBlocks, FinalisingWithoutPreMoveFramesContentWithZeroMoves) {
  CallLog out;
  PromiseStream store(&out, nullptr);
  const ContentHandle root = StartRoot(store);
  store.Block(root).LineBy(3, 4);
  SetPostMove(store, root, -7, -8);
  store.Block(root).FinalizeContent();
  EXPECT_EQ(out.calls, (Calls{"move 0 0", kHeaderRect, "line 3 4", "move -7 -8"}));
}

TEST(ContentBlocks, HeaderRectangleTakesTheExtents) {
  CallLog out;
  PromiseStream store(&out, nullptr);
  const ContentHandle root = StartRoot(store);
  ContentBlock& b = store.Block(root);
  b.m_extent[0] = 10;  // left
  b.m_extent[1] = 20;  // top
  b.m_extent[2] = 30;  // right
  b.m_extent[3] = 40;  // bottom
  b.m_extent_offset[0] = 1;
  b.m_extent_offset[1] = 2;
  SetPreMove(store, root, 0, 0);
  // The rectangle starts at minus the left and top extents with their offsets: -(10 + 1) = -11 and
  // -(20 + 2) = -22. Its size adds the right and bottom extents: 11 + 30 = 41 and 22 + 40 = 62.
  // Index 1 is used because the opening move comes first.
  EXPECT_EQ(out.calls[1], "refpos 15 -11 -22 41 62");
}

// A root, a child completed late, a grandchild thrown away, and a parent
// that writes while it waits: the output is in document order, exactly once.
TEST(ContentBlocks, ThreeLevelTreeReachesTheOutputInDocumentOrder) {
  CallLog out;
  PromiseStream store(&out, nullptr);
  const ContentHandle root = StartRoot(store);
  store.Block(root).LineBy(1, 0);

  const ContentHandle child = store.StartBlock(store.NewBlock(), root);
  EXPECT_EQ(store.Block(root).m_state, ContentBlock::eWaitingOnChild);
  store.Block(root).LineBy(2, 0);  // after the child's content
  store.Block(child).LineBy(3, 0);

  const ContentHandle grandchild = store.StartBlock(store.NewBlock(), child);
  store.Block(child).LineBy(4, 0);
  store.Block(grandchild).LineBy(99, 99);
  store.Block(grandchild).Vacate();
  EXPECT_EQ(store.Block(grandchild).m_state, ContentBlock::eVacant);
  EXPECT_EQ(store.Block(child).m_state, ContentBlock::eWaitingOnPreMove);

  SetPreMove(store, root, 10, 20);
  EXPECT_EQ(out.calls, (Calls{"move 10 20", kHeaderRect, "line 1 0"}));
  SetPreMove(store, child, 5, 5);
  store.Block(child).LineBy(6, 0);
  SetPostMove(store, child, -5, -5);
  store.Block(child).FinalizeContent();
  store.Block(root).LineBy(7, 0);
  store.Block(root).FinalizeContent();
  store.Block(child).Release();
  store.Block(root).Release();

  const Calls expected = {"move 10 20", kHeaderRect, "line 1 0", "move 5 5",  kHeaderRect, "line 3 0",
                          "line 4 0",   "line 6 0",  "move -5 -5", "line 2 0", "line 7 0",  "move 0 0"};
  EXPECT_EQ(out.calls, expected);
  EXPECT_EQ(store.FreeBufferCount(), store.BufferPoolSize());
  // Root, child and grandchild were the only blocks made, and each is back on the free list once.
  EXPECT_EQ(store.FreeBlockCount(), 3u);
}

// The same tree into an element recorder: the recording equals one made by
// calling the expected sequence directly.
TEST(ContentBlocks, ThreeLevelTreeRecordsTheExpectedElements) {
  ContentBufferSink out;
  PromiseStream store(&out, nullptr);
  const ContentHandle root = StartRoot(store);
  store.Block(root).LineBy(1, 0);
  const ContentHandle child = store.StartBlock(store.NewBlock(), root);
  store.Block(root).LineBy(2, 0);
  store.Block(child).LineBy(3, 0);
  const ContentHandle grandchild = store.StartBlock(store.NewBlock(), child);
  store.Block(child).LineBy(4, 0);
  store.Block(grandchild).LineBy(99, 99);
  store.Block(grandchild).Vacate();
  SetPreMove(store, root, 10, 20);
  SetPreMove(store, child, 5, 5);
  store.Block(child).LineBy(6, 0);
  SetPostMove(store, child, -5, -5);
  store.Block(child).FinalizeContent();
  store.Block(root).LineBy(7, 0);
  store.Block(root).FinalizeContent();

  ContentBufferSink expected;
  expected.MoveBy(10, 20);
  expected.SetFloatRect(15, {0, 0, 0, 0});
  expected.LineBy(1, 0);
  expected.MoveBy(5, 5);
  expected.SetFloatRect(15, {0, 0, 0, 0});
  expected.LineBy(3, 0);
  expected.LineBy(4, 0);
  expected.LineBy(6, 0);
  expected.MoveBy(-5, -5);
  expected.LineBy(2, 0);
  expected.LineBy(7, 0);
  expected.MoveBy(0, 0);
  ASSERT_EQ(out.GetElementCount(), expected.GetElementCount());
  // Compares raw 64-bit units, which also covers element types and packing that a text log would
  // hide.
  for (UInt32 i = 0; i < out.GetElementCount(); ++i) EXPECT_EQ(out.ElementAt(i)->m_u64, expected.ElementAt(i)->m_u64) << i;
}

// Attaching normally makes the parent wait. Here the child is already complete, so its framed
// content is written inside AttachDependent and the root stays open with no child recorded.
TEST(ContentBlocks, ChildCompletedBeforeAttachingIsEmittedAtOnce) {
  CallLog out;
  PromiseStream store(&out, nullptr);
  const ContentHandle root = StartRoot(store);
  SetPreMove(store, root, 0, 0);
  const ContentHandle detached = store.StartBlock(store.NewBlock(), ContentHandle());
  EXPECT_EQ(store.Block(detached).m_max_base_target, ContentBlock::ePreBuffer);
  store.Block(detached).LineBy(1, 0);
  SetPreMove(store, detached, 3, 3);
  store.Block(detached).FinalizeContent();
  EXPECT_EQ(store.Block(detached).m_state, ContentBlock::eComplete);
  // Drops the root's own opening move and rectangle, so the comparison below sees just what
  // attaching wrote.
  out.calls.clear();
  store.Block(root).AttachDependent(detached);
  EXPECT_EQ(out.calls, (Calls{"move 3 3", kHeaderRect, "line 1 0", "move 0 0"}));
  EXPECT_FALSE(store.Block(root).m_child.IsValid());
  EXPECT_EQ(store.Block(root).m_state, ContentBlock::eOpen);
}

// One row of the merge test: how many lines the child gets, whether a close path is added, and
// whether the parent is then expected to refer to the child's buffer instead of copying it.
struct MergeCase {
  UInt32 lines;
  bool closes;
  bool nested;
};

// Pins the size at which a child's buffer stops being copied into its parent's. At 100 units the
// content is merged, and at 101 the parent stores a single unit that refers to the child's buffer.
// The output has to be the same either way.
TEST(ContentBlocks, SmallBuffersMergeAndLargeOnesNest) {
  // 50 lines are 100 units; a close path makes 101.
  for (const MergeCase& c : {MergeCase{50, false, false}, MergeCase{50, true, true}}) {
    CallLog out;
    PromiseStream store(&out, nullptr);
    const ContentHandle root = StartRoot(store);
    const ContentHandle child = store.StartBlock(store.NewBlock(), root);
    for (UInt32 i = 0; i < c.lines; ++i) store.Block(child).LineBy(1, 0);
    if (c.closes) store.Block(child).ClosePath();
    SetPreMove(store, child, 0, 0);  // passes to the root, whose position is open
    NestableContentBufferSink* pre = store.GetBuffer(store.Block(root).m_pre_buffer);
    const bool has_nested = !pre->NestedHandles().IsEmpty();
    EXPECT_EQ(has_nested, c.nested) << c.closes;
    if (c.nested) {
      // The reference has to be the last unit, since the content it stands for comes after what
      // the parent already holds.
      EXPECT_EQ(pre->ElementAt(pre->GetElementCount() - 1)->m_op_and_int.m_element_type, eNestedBuffer);
    }
    store.Block(child).FinalizeContent();
    SetPreMove(store, root, 0, 0);
    store.Block(root).FinalizeContent();
    UInt32 lines = 0;
    // The comparison adds one for each matching line, so content that was lost or written twice
    // changes the total.
    for (const std::string& s : out.calls) lines += s == "line 1 0";
    EXPECT_EQ(lines, c.lines);
    store.Block(child).Release();
    store.Block(root).Release();
    EXPECT_EQ(store.FreeBufferCount(), store.BufferPoolSize());
  }
}

TEST(ContentBlocks, VacatingReturnsEveryBufferIncludingNestedOnes) {
  CallLog out;
  PromiseStream store(&out, nullptr);
  const ContentHandle root = StartRoot(store);
  for (int k = 0; k < 3; ++k) {
    const ContentHandle child = store.StartBlock(store.NewBlock(), root);
    // 80 lines are 160 units, well over the 100 that would still be copied, so each child ends up
    // as a nested buffer.
    for (int i = 0; i < 80; ++i) store.Block(child).LineBy(k, i);
    SetPreMove(store, child, 0, 0);
    store.Block(child).FinalizeContent();
    // The child's block goes away here, but its nested buffers now belong to the root and have to
    // survive until the root is vacated.
    store.Block(child).Release();
  }
  EXPECT_GT(store.GetBuffer(store.Block(root).m_pre_buffer)->NestedHandles().Size(), 0u);
  store.Block(root).Vacate();
  EXPECT_TRUE(out.calls.empty());
  EXPECT_EQ(store.FreeBufferCount(), store.BufferPoolSize());
  // Vacating again hands the handle out only once.
  store.Block(root).Vacate();
  const ContentHandle a = store.NewBlock();
  const ContentHandle b = store.NewBlock();
  EXPECT_NE(a.m_val, b.m_val);
}

TEST(ContentBlocks, VacatingAWaitedChildReleasesTheParentsHeldContent) {
  CallLog out;
  PromiseStream store(&out, nullptr);
  const ContentHandle root = StartRoot(store);
  SetPreMove(store, root, 0, 0);
  const ContentHandle child = store.StartBlock(store.NewBlock(), root);
  store.Block(root).LineBy(8, 8);
  EXPECT_EQ(out.calls.back(), kHeaderRect);
  store.Block(child).LineBy(9, 9);
  store.Block(child).Vacate();
  EXPECT_EQ(out.calls.back(), "line 8 8");
  EXPECT_EQ(store.Block(root).m_state, ContentBlock::eOpen);
}

// A parent can be completed while its child is still open. The child loses its parent and its
// right to write beyond its own pre-buffer, so its content stays there instead of turning up after
// the parent's closing move.
TEST(ContentBlocks, FinalisingAWaitingParentCutsTheChildLoose) {
  CallLog out;
  PromiseStream store(&out, nullptr);
  const ContentHandle root = StartRoot(store);
  const ContentHandle child = store.StartBlock(store.NewBlock(), root);
  store.Block(child).LineBy(5, 5);
  store.Block(root).FinalizeContent();
  EXPECT_EQ(store.Block(root).m_state, ContentBlock::eComplete);
  EXPECT_FALSE(store.Block(child).m_parent.IsValid());
  EXPECT_EQ(store.Block(child).m_max_base_target, ContentBlock::ePreBuffer);
  for (const std::string& s : out.calls) EXPECT_NE(s, "line 5 5");
  // The two units are the child's single line, still held and not discarded.
  EXPECT_EQ(store.GetBuffer(store.Block(child).m_pre_buffer)->GetElementCount(), 2u);
}

// Walks through calls that the blocks have to refuse, in an order where later steps build on
// earlier ones. A refused call therefore has to leave the blocks usable: the root still takes a
// child after it has refused itself.
TEST(ContentBlocks, AssertionsOfTheStateMachine) {
  CallLog out;
  PromiseStream store(&out, nullptr);
  const ContentHandle root = StartRoot(store);
  // The root is already started and waits for its position, so a second start is refused; once it
  // is open, the same call is accepted further down.
  EXPECT_LAYOUT_ASSERT(store.StartBlock(root, ContentHandle()),
                       "trans == eUnspecified || trans == eAttachToParent || trans == eFlush");
  EXPECT_LAYOUT_ASSERT(store.Block(root).AttachDependent(root), "child != m_handle");
  const ContentHandle child = store.StartBlock(store.NewBlock(), root);
  const ContentHandle second = store.StartBlock(store.NewBlock(), ContentHandle());
  // A block waits for one child at a time, and the first child is still attached.
  EXPECT_LAYOUT_ASSERT(store.Block(root).AttachDependent(second), "!m_child.IsValid()");
  // This block has no parent and its limit was never raised, so it may not aim at the output.
  EXPECT_LAYOUT_ASSERT(store.Block(second).SetSelfTarget(ContentBlock::eBaseStream),
                       "target == ePostBuffer || m_base_target >= target");
  store.Block(child).FinalizeContent();
  EXPECT_LAYOUT_ASSERT(store.StartBlock(child, ContentHandle()), "trans == eFlush || trans == eUnspecified");
  // Starting an open block changes nothing.
  SetPreMove(store, root, 0, 0);
  EXPECT_EQ(store.Block(root).m_state, ContentBlock::eOpen);
  store.StartBlock(root, ContentHandle());
  EXPECT_EQ(store.Block(root).m_state, ContentBlock::eOpen);
  // Overwrites the target with a number the block does not accept. This comes last because the
  // block cannot take content afterwards.
  store.Block(second).m_self_target = 7;
  EXPECT_LAYOUT_ASSERT(store.Block(second).LineBy(1, 1), "Bad base target value");
}

// Any subclass of the recorder is written call by call, as every stream
// other than a plain recorder is.
class CallByCallRecorder : public ContentBufferSink {};

// Shared by the recorder tests. The array has static storage, so it outlives every store and
// recorder that is given it.
const FT::cGlyphPos kGlyphs[2] = {{0, 0, 7, 500, 'a', 0}, {500, 0, 8, 400, 'b', 0}};

// Places a root with a nested large child and a small one onto `out`.
void PlaceTreeOnto(iContentHandler& out) {
  // The store has no output of its own; the stream is set on the root instead.
  PromiseStream store(nullptr, nullptr);
  const ContentHandle root = StartRoot(store);
  // Has to happen before the root's position is known, because from then on content goes to this
  // stream.
  store.Block(root).m_base_stream = &out;
  store.Block(root).BeginStructure("P");
  const ContentHandle large = store.StartBlock(store.NewBlock(), root);
  for (Int32 i = 0; i < 60; ++i) store.Block(large).LineBy(i, 1);
  // 60 lines and the close path make 121 units, enough for this buffer to be nested and not
  // copied.
  store.Block(large).ClosePath();
  TextStyleRecord style;
  style.size = 240;
  store.Block(large).SetTextStyle(style);
  store.Block(large).DrawGlyphs(kGlyphs, 2);
  SetPreMove(store, large, 3, 4);
  SetPostMove(store, large, -3, -4);
  store.Block(large).FinalizeContent();
  store.Block(large).Release();
  // The first child is complete, so the root can take another. This one holds a few units and
  // takes the merging path, which puts both ways of holding content into one tree.
  const ContentHandle small = store.StartBlock(store.NewBlock(), root);
  store.Block(small).SetFillColor(0xFF112233u);
  store.Block(small).AddReference(1, 2);
  store.Block(small).OnBoundingBox(1, 2, 3, 4, 8);
  SetPreMove(store, small, 5, 6);
  store.Block(small).FinalizeContent();
  store.Block(small).Release();
  store.Block(root).EndStructure("P");
  // Set last, so the whole tree is still held and goes out in one pass, through the path for held
  // buffers.
  SetPreMove(store, root, 10, 20);
  store.Block(root).FinalizeContent();
  store.Block(root).Release();
  EXPECT_EQ(store.FreeBufferCount(), store.BufferPoolSize());
}

// Compares two ways of placing the same tree. A plain recorder can be given whole buffers, while
// the subclass receives single calls, and both have to end up with identical units.
TEST(ContentBlocks, PlainRecorderReceivesTheUnitsACallByCallRecorderWrites) {
  ContentBufferSink plain;
  CallByCallRecorder calls;
  PlaceTreeOnto(plain);
  PlaceTreeOnto(calls);
  // The large child's lines alone make 120 units, so a recording that kept a mere reference to the
  // nested buffer would fail here.
  ASSERT_GT(plain.GetElementCount(), 120u);
  ASSERT_EQ(plain.GetElementCount(), calls.GetElementCount());
  for (UInt32 i = 0; i < plain.GetElementCount(); ++i)
    EXPECT_EQ(plain.ElementAt(i)->m_u64, calls.ElementAt(i)->m_u64) << i;
  CallLog log;
  // Turns the recorded units back into calls, which shows that the recording can be read and not
  // just that both copies agree.
  log.AddElements(plain.ElementAt(0), plain.GetElementCount());
  EXPECT_EQ(log.calls.front(), "move 10 20");
  // The reference comes from the small child, so its merged content arrived too.
  EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), "ref 1 2"), log.calls.end());
}

TEST(ContentBlocks, PlainRecorderKeepsCopiedGlyphsWhenBuffersAreReused) {
  // Glyphs copied into a recording (a value-types recorder) reach a block
  // as units; the plain recorder keeps the values, not a pointer into the
  // block's buffer, which the store hands out again.
  ValueTypesContentBufferSink copied;
  copied.DrawGlyphs(kGlyphs, 2);
  PromiseStream store(nullptr, nullptr);
  ContentBufferSink plain;
  const ContentHandle root = StartRoot(store);
  store.Block(root).m_base_stream = &plain;
  store.Block(root).AddElements(copied.ElementAt(0), copied.GetElementCount());
  SetPreMove(store, root, 0, 0);
  store.Block(root).FinalizeContent();
  store.Block(root).Release();
  // The released root has returned its buffers, so taking as many as the pool holds reuses each of
  // them. Writing 40 lines into each overwrites old content, and a glyph pointer into such a
  // buffer would then read wrong values.
  for (UInt32 i = 0; i < store.BufferPoolSize(); ++i) {
    NestableContentBufferSink* reused = store.GetBuffer(store.GetNewBuffer());
    for (Int32 k = 0; k < 40; ++k) reused->LineBy(-1, -1);
  }
  CallLog log;
  log.AddElements(plain.ElementAt(0), plain.GetElementCount());
  CallLog expected;
  expected.DrawGlyphs(kGlyphs, 2);
  // The expected text is made by the same log class, so the test does not depend on how glyph
  // lines are worded.
  EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), expected.calls[0]), log.calls.end());
}

TEST(PageRecordings, KeepPlacedBuffersInPlaceAndReplayEveryElementOnce) {
  CallLog out;
  PromiseStream store(&out, nullptr);
  {
    PageRecording page(store);
    page.LineBy(1, 0);
    const ContentHandle root = StartRoot(store);
    // The page takes the place of the output, so whatever the root places ends up in the
    // recording.
    store.Block(root).m_base_stream = &page;
    store.Block(root).LineBy(2, 0);
    SetPreMove(store, root, 5, 5);
    page.LineBy(3, 0);
    store.Block(root).LineBy(4, 0);
    store.Block(root).FinalizeContent();
    store.Block(root).Release();
    // The block's buffers wait in the page uncopied; what came once its
    // position was known went to the page as calls (lines 3 and 4, the
    // closing move).
    EXPECT_EQ(page.GetElementCount(), 8u);
    // The root is released, yet the pool is not full: the page now holds the root's buffer until
    // it is replayed or dropped.
    EXPECT_LT(store.FreeBufferCount(), store.BufferPoolSize());
    EXPECT_TRUE(out.calls.empty());
    page.ReplayOnto(store);
    EXPECT_EQ(out.calls, (Calls{"line 1 0", "move 5 5", kHeaderRect, "line 2 0", "line 3 0", "line 4 0", "move 0 0"}));
    EXPECT_EQ(store.FreeBufferCount(), store.BufferPoolSize());
  }
  out.calls.clear();
  {
    // A page dropped without replay gives its buffers back.
    PageRecording page(store);
    const ContentHandle root = StartRoot(store);
    store.Block(root).m_base_stream = &page;
    for (Int32 i = 0; i < 60; ++i) store.Block(root).LineBy(i, 0);
    // The position was never set, so finalising is what places the root's 120 units of lines into
    // the page.
    store.Block(root).FinalizeContent();
    store.Block(root).Release();
  }
  EXPECT_TRUE(out.calls.empty());
  EXPECT_EQ(store.FreeBufferCount(), store.BufferPoolSize());
}

// Replays with a bit mask of element types. Elements whose bit is clear are not passed on, but
// they are still walked through, counted and checked, and nested buffers are still entered.
TEST(PromiseStreams, ReplayOfChosenKindsSkipsTheOthersAndStillChecksThem) {
  CallLog out;
  PromiseStream store(&out, nullptr);
  const ContentHandle a = store.GetNewBuffer();
  const ContentHandle b = store.GetNewBuffer();
  store.GetBuffer(b)->AddReference(7, 8);
  store.GetBuffer(b)->LineBy(2, 2);
  store.GetBuffer(a)->AddReference(5, 6);
  store.GetBuffer(a)->DrawGlyphs(kGlyphs, 2);
  uStreamContent nest[1] = {};
  nest[0].m_op_and_int = {eNestedBuffer, b.m_val};
  store.GetBuffer(a)->AddElements(nest, 1);
  // Records that the first buffer owns the second. The unit added above marks only the place where
  // its content belongs.
  store.GetBuffer(a)->NestedHandles().PushBack(b.m_val);
  store.GetBuffer(a)->LineBy(3, 3);
  // One bit per element type, set at the type's number, so this mask lets references through and
  // nothing else.
  const UInt64 refs = UInt64{1} << eFootnoteReference;
  NullContentStream none;
  // The returned count covers the units walked, so it does not depend on the mask or on the
  // receiver.
  EXPECT_EQ(store.ReplayBuffers(&a, 1, out, refs), store.ReplayBuffers(&a, 1, none, ~UInt64{0}));
  EXPECT_EQ(out.calls, (Calls{"ref 5 6", "ref 7 8"}));
  // A skipped element that does not fit its array is refused all the same.
  uStreamContent broken[1] = {};
  // A line needs a second unit for its coordinates. With the type unit alone at the end, the walk
  // runs past the buffer's size, and the check fails even though the mask skips lines.
  broken[0].m_op_and_int = {eLineRelative, 0};
  store.GetBuffer(b)->AddElements(broken, 1);
  EXPECT_LAYOUT_ASSERT(store.ReplayBuffers(&a, 1, out, refs), "index == els.size()");
}

// The two buffers refer to each other, which would recurse without end. Neither is listed among
// the other's nested handles, so the refusal has to come from following the units themselves.
TEST(PromiseStreams, ReplayRefusesABufferThatNestsItself) {
  CallLog out;
  PromiseStream store(&out, nullptr);
  const ContentHandle a = store.GetNewBuffer();
  const ContentHandle b = store.GetNewBuffer();
  uStreamContent nest[1] = {};
  nest[0].m_op_and_int = {eNestedBuffer, b.m_val};
  store.GetBuffer(a)->LineBy(1, 1);
  store.GetBuffer(a)->AddElements(nest, 1);
  nest[0].m_op_and_int.m_int = a.m_val;
  store.GetBuffer(b)->LineBy(2, 2);
  store.GetBuffer(b)->AddElements(nest, 1);
  EXPECT_LAYOUT_ASSERT(store.ReplayBuffer(a, out), "nested buffer is replayed once");
  // Replay writes as it goes: both lines were out before the reference back to the first buffer
  // was met. A refused replay therefore does not mean an untouched output.
  EXPECT_EQ(out.calls, (Calls{"line 1 1", "line 2 2"}));
  ElementVector flat;
  EXPECT_LAYOUT_ASSERT(store.FlattenBuffers(&a, 1, flat), "nested buffer is replayed once");
}

TEST(PromiseStreams, ReplayAndFlattenExpandNestedBuffers) {
  CallLog out;
  PromiseStream store(&out, nullptr);
  const ContentHandle a = store.GetNewBuffer();
  const ContentHandle b = store.GetNewBuffer();
  store.GetBuffer(b)->LineBy(2, 2);
  store.GetBuffer(a)->LineBy(1, 1);
  uStreamContent nest[1] = {};
  nest[0].m_op_and_int = {eNestedBuffer, b.m_val};
  store.GetBuffer(a)->AddElements(nest, 1);
  store.GetBuffer(a)->NestedHandles().PushBack(b.m_val);
  // An invalid handle in a nesting unit stands for no content and is passed over.
  nest[0].m_op_and_int.m_int = -1;
  store.GetBuffer(a)->AddElements(nest, 1);
  store.GetBuffer(a)->LineBy(3, 3);
  // Six units are in the first buffer, two lines at two units each and two nesting units, and two
  // more are in the nested one.
  EXPECT_EQ(store.ReplayBuffer(a, out), 8u);
  EXPECT_EQ(out.calls, (Calls{"line 1 1", "line 2 2", "line 3 3"}));
  ElementVector flat;
  const ContentHandle list[2] = {a, ContentHandle()};
  // Flattening puts the nested content in place of the nesting units, so three lines at two units
  // each remain. The invalid handle in the list adds nothing.
  EXPECT_EQ(store.FlattenBuffers(list, 2, flat), 6u);
  // The same buffer referred to twice would multiply the work: refused.
  nest[0].m_op_and_int.m_int = b.m_val;
  store.GetBuffer(a)->AddElements(nest, 1);
  EXPECT_LAYOUT_ASSERT(store.ReplayBuffer(a, out), "nested buffer is replayed once");
  EXPECT_EQ(flat.Size(), 6u);
  store.ReleaseBuffer(a);
  // Releasing the outer buffer also frees the one in its nested handles, and frees it once
  // although two units refer to it.
  EXPECT_EQ(store.FreeBufferCount(), 2u);
  // Pins the order of reuse as well: the nested buffer is the next one handed out.
  EXPECT_EQ(store.GetNewBuffer().m_val, b.m_val);
}

}  // namespace
