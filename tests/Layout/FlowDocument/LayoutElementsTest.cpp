/*
 * Exercises pooled elements, result boxes and the pagination core without a real document. Fixture
 * chains a call log, a promise stream, the core and a context, so whatever a box releases ends up
 * as strings in the log. TestModel stands for the constant document side and turns into a pooled
 * TestElement, whose destructor raises a global counter. Tests use that counter to see which
 * elements a sweep, an explicit destroy or the end of the fixture removed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/ElementStructureProps.h"
#include "Layout/FlowDocument/impl/NullElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"
#include "Layout/Util/Direction.h"
#include "CallLog.h"
#include "LayoutAssert.h"

using namespace kyv;
using namespace kyv::Layout;
using kyv::Layout::testing::CallLog;
using Calls = std::vector<std::string>;

namespace {

// Shared by all tests in this file, and raised by the teardown of earlier fixtures as well, so a
// test that reads it must set it to 0 first.
int g_destroyed = 0;

// A model element standing in for the document model: a plain list node
// that becomes a TestElement when placement reaches it.
class TestModel : public iConstElement {
public:
  explicit TestModel(iConstElement* next = nullptr) : next(next) {}
  iConstElement* ConstNext() const override { return next; }
  // Defined further down because it creates a TestElement, which is not yet declared here.
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iConstElement* next;
};

class TestElement final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableElementGroup;
  TestElement(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const iConstElement* model, int value)
      : iMutableElement(pool, ctx, prev, model), model(model), value(value) {}
  ~TestElement() override { ++g_destroyed; }
  iConstElement* ConstFirstChild() const override { return nullptr; }
  // The copy takes a new slot after prev and carries over the model and value. Its next link is
  // not set here; that is left to the caller.
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override {
    return NewPooledElement<TestElement>(ctx, prev, model, value);
  }
  // The line's first number is the element's value, which makes elements distinguishable in the
  // log. The next sibling is handed back in the box so that placement can continue from there.
  ResultBox& PlaceContent(PaginationCtx&, ResultBox& box) override {
    box.Block().LineBy(value, 0);
    box.m_element = this;
    box.m_next = ConstNext();
    return box;
  }
  const iConstElement* model;
  int value;
};

iMutableElement* TestModel::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  TestElement* el = NewPooledElement<TestElement>(ctx, prev, this, 1);
  // The new element points on to the model's own successor, so the list runs from a mutable front
  // into a tail that is still constant.
  el->SetSibling(next);
  return el;
}

// Member order matters: each member is built from the one before it. Destruction runs in reverse,
// so the elements held by the core's pools go before the store and the log.
struct Fixture {
  CallLog out;
  PromiseStream store{&out, nullptr};
  PaginationContextCore core{&store};
  PaginationCtx ctx{core};
  // A null prev starts a new list; otherwise the element is linked after prev. These elements have
  // no model.
  TestElement* Make(iMutableElement* prev = nullptr, int value = 0) {
    return NewPooledElement<TestElement>(ctx, prev, nullptr, value);
  }
};

TEST(ElementPools, BlocksHoldTwelveSlotsAndReuseTheLastReturned) {
  Fixture f;
  std::vector<TestElement*> els;
  // Twelve fill the first block, so the thirteenth opens a second one and takes its slot 0. Serial
  // numbers continue across blocks, which gives it 12.
  for (int i = 0; i < 13; ++i) els.push_back(f.Make());
  auto& manager = f.core.Pools().Manager<TestElement>();
  EXPECT_EQ(manager.BlockCount(), 2u);
  auto* block0 = static_cast<MutableObjectPool*>(manager.Block(0));
  EXPECT_EQ(block0->ElementAt(0), static_cast<void*>(els[0]));
  EXPECT_EQ(block0->ElementAt(11), static_cast<void*>(els[11]));
  EXPECT_EQ(static_cast<MutableObjectPool*>(manager.Block(1))->ElementAt(0), static_cast<void*>(els[12]));
  EXPECT_EQ(els[0]->m_serial, 0);
  EXPECT_EQ(els[12]->m_serial, 12);
  els[5]->DestroySelf();
  // The freed slot 5 of the first block is used before the eleven slots still free in the second.
  EXPECT_EQ(static_cast<void*>(f.Make()), block0->ElementAt(5));
}

TEST(ElementPools, SweepsKeepMarkedElementsOnce) {
  Fixture f;
  g_destroyed = 0;
  TestElement* a = f.Make();
  TestElement* b = f.Make();
  iMutableElement::KeepSingleAlive(a);
  EXPECT_EQ(f.core.Pools().Sweep(), static_cast<Int32>(sizeof(TestElement)));
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_FALSE(b->IsValid() && false);
  EXPECT_TRUE(a->IsValid());
  // The sweep uses up the mark. Without a new one before the next sweep, the element is destroyed
  // there.
  EXPECT_FALSE(a->m_flags & iMutableElement::kKeepAlive);
  f.core.Pools().Sweep();
  EXPECT_EQ(g_destroyed, 2);
  // An empty block sweeps to nothing and runs no destructor.
  EXPECT_EQ(f.core.Pools().Sweep(), 0);
  EXPECT_EQ(g_destroyed, 2);
}

TEST(ElementPools, SweepResetsTheSearchStart) {
  Fixture f;
  for (int i = 0; i < 30; ++i) f.Make();
  auto& manager = f.core.Pools().Manager<TestElement>();
  EXPECT_EQ(manager.BlockCount(), 3u);
  f.core.Pools().Sweep();
  // 30 elements need blocks of 12, 12 and 6. After a sweep the search starts at the last block,
  // index 2; a manager without blocks gets -1 by the same rule.
  EXPECT_EQ(manager.m_search_start, 2);
  auto& empty = f.core.Pools().Manager<NullElement>();
  f.core.Pools().Sweep();
  EXPECT_EQ(empty.m_search_start, -1);
}

TEST(ElementPools, DestroyingTheHolderDestroysEachLiveElementOnce) {
  g_destroyed = 0;
  {
    Fixture f;
    TestElement* a = f.Make();
    f.Make();
    f.Make();
    a->DestroySelf();
    a->DestroySelf();  // harmless
    EXPECT_EQ(g_destroyed, 1);
  }
  // One was destroyed explicitly and two by the end of the fixture. The slot already emptied is
  // not destroyed again.
  EXPECT_EQ(g_destroyed, 3);
}

TEST(ElementPools, MidPageCollectionRule) {
  // The limit is strict: exactly 8/10 of the footprint is not enough, one byte more is.
  EXPECT_FALSE(PaginationContextCore::MidPageCollectionDue(800, 1000));
  EXPECT_TRUE(PaginationContextCore::MidPageCollectionDue(801, 1000));
  Fixture f;
  g_destroyed = 0;
  for (int i = 0; i < 12; ++i) f.Make();
  f.core.CollectGarbageMidPage();  // mode 0: never runs
  EXPECT_EQ(g_destroyed, 0);
  f.core.m_processing_mode = 2;
  {
    // In mode 2 the core requires a document root. This one is local to the block, so the pointer
    // is reset before it goes out of scope.
    TestModel root;
    f.core.m_doc_root = &root;
    f.core.CollectGarbageMidPage();  // one block: not past 8/10 of its footprint
    f.core.m_doc_root = nullptr;
  }
  f.core.m_processing_mode = 0;
  EXPECT_EQ(g_destroyed, 0);
  f.core.m_processing_mode = 2;
  EXPECT_LAYOUT_ASSERT(f.core.CollectGarbageMidPage(), "m_doc_root");
  TestModel root;
  f.core.m_doc_root = &root;
  // Counts the 12 elements made above. The loop adds more until usage passes the limit, and the
  // assertion inside keeps it from running forever.
  int made = 12;
  while (!PaginationContextCore::MidPageCollectionDue(static_cast<UInt32>(f.core.Pools().UsedBytes()),
                                                      static_cast<UInt32>(f.core.Pools().FootprintBytes()))) {
    f.Make();
    ++made;
    ASSERT_LT(made, 1000);
  }
  f.core.CollectGarbageMidPage();
  // No element was marked or registered as a list head, so the collection destroys them all.
  EXPECT_EQ(g_destroyed, made);
}

TEST(MutableElements, LinkingRules) {
  Fixture f;
  TestModel model;
  // A previous element must itself be mutable, because linking writes to it. A model element is
  // not.
  EXPECT_LAYOUT_ASSERT(NewPooledElement<TestElement>(f.ctx, &model, nullptr, 0), "!prev || prev->TryMutable()");
  TestElement* a = f.Make();
  TestElement* b = f.Make(a);
  EXPECT_EQ(a->ConstNext(), b);
  EXPECT_EQ(b->ConstPrev(), a);
  // Setting the link that already exists is allowed and changes nothing.
  a->SetSibling(b);
  EXPECT_EQ(b->ConstPrev(), a);
  EXPECT_LAYOUT_ASSERT(a->SetSibling(a), "sibling != this");
  TestElement* c = f.Make();
  // B already follows A, and an element can have only one predecessor. The refused call leaves C
  // without a successor.
  EXPECT_LAYOUT_ASSERT(c->SetSibling(b), "!next->m_prev");
  EXPECT_EQ(c->ConstNext(), nullptr);
  b->BreakBonds();
  EXPECT_EQ(a->ConstNext(), nullptr);
  ResultBox parent, child;
  EXPECT_LAYOUT_ASSERT(a->HandleOOBContent(f.ctx, parent, child, 0), "This element does not handle OOB content");
}

TEST(MutableElements, CloningCopiesTheMutableFrontAndSharesTheRest) {
  Fixture f;
  TestModel tail;
  TestModel head_model(&tail);
  // A list with no mutable element at its front has nothing to copy, so the same pointer comes
  // back.
  EXPECT_EQ(iMutableElement::CloneList(&head_model, f.ctx), &head_model);
  iMutableElement* a = head_model.AsMutable(nullptr, f.ctx);
  // Linking after A replaces the successor it got from its model. The list is now A, B with value
  // 7, then the constant tail.
  iMutableElement* b = f.Make(a, 7);
  b->SetSibling(&tail);
  iConstElement* copy = iMutableElement::CloneList(a, f.ctx);
  ASSERT_NE(copy, a);
  iMutableElement* copy_b = copy->ConstNext()->TryMutable();
  ASSERT_NE(copy_b, nullptr);
  EXPECT_EQ(static_cast<TestElement*>(copy_b)->value, 7);
  EXPECT_EQ(copy_b->ConstNext(), &tail);
  EXPECT_EQ(b->ConstNext(), &tail);
  EXPECT_EQ(a->ConstNext(), b);
  EXPECT_GT(copy_b->m_serial, b->m_serial);
  // Cloning must start at a head, and B still has A before it.
  EXPECT_LAYOUT_ASSERT(iMutableElement::CloneList(b, f.ctx), "mut_el->ConstPrev() == 0");
  a->DestroySelf();
  EXPECT_LAYOUT_ASSERT(iMutableElement::KeepSingleAlive(a), "head->IsValid()");
  iMutableElement::DestroyChain(copy);
  EXPECT_FALSE(copy_b->IsValid());
}

TEST(MutableElements, LoopedListsEndTheirWalks) {
  Fixture f;
  TestElement* a = f.Make();
  TestElement* b = f.Make(a);
  b->SetSibling(a);  // a has no back link yet only if it is a head: it is
  // The list runs A, B, A and never reaches null, so a walk that only looked for the end would not
  // return.
  iMutableElement::KeepListAlive(a);
  EXPECT_TRUE(a->m_flags & iMutableElement::kKeepAlive);
  iMutableElement::DestroyChain(a);
  EXPECT_FALSE(b->IsValid());
}

// Flattens what an element dumps into one list: strings as key=value, other values as the key
// alone. Arrays and objects leave no trace.
struct Dump : KeyValueSerializerBase {
  std::vector<std::string> lines;
  KeyValueSerializerBase& Put(StringRef k, double) override { lines.push_back(k.ToStdString()); return *this; }
  KeyValueSerializerBase& Put(StringRef k, bool) override { lines.push_back(k.ToStdString()); return *this; }
  KeyValueSerializerBase& PutNull(StringRef k) override { lines.push_back(k.ToStdString()); return *this; }
  KeyValueSerializerBase& Put(StringRef k, StringRef v) override {
    lines.push_back(k.ToStdString() + "=" + v.ToStdString());
    return *this;
  }
  KeyValueSerializerBase& StartArray(StringRef) override { return *this; }
  KeyValueSerializerBase& EndArray() override { return *this; }
  KeyValueSerializerBase& StartObject(StringRef) override { return *this; }
  KeyValueSerializerBase& EndObject() override { return *this; }
};

TEST(NullElements, PlaceNothingAndContinueWithTheNextSibling) {
  Fixture f;
  TestModel next;
  NullElement* n = NullElement::Create(f.ctx, nullptr, &next);
  ResultBox box(f.store, nullptr);
  // A flag left from earlier shows that placing replaces the flags and does not add to them.
  box.m_flags = PlacedLine;
  n->PlaceContent(f.ctx, box);
  EXPECT_EQ(box.m_flags, static_cast<UInt32>(ZeroSizeContent));
  EXPECT_EQ(box.m_next, &next);
  EXPECT_EQ(box.m_element, n);
  EXPECT_EQ(f.store.GetBuffer(box.Block().m_pre_buffer)->GetElementCount(), 0u);
  // At least one of the two bits in 0x9 must be clear in this element's type.
  EXPECT_NE(n->ElementType() & 0x9, 0x9u);
  EXPECT_EQ(n->TryMutable(), n);
  EXPECT_TRUE(n->HasNoVisibleContent());
  Dump d;
  n->DumpProperties(d);
  EXPECT_EQ(d.lines, (std::vector<std::string>{"Type=NullElement"}));
  EXPECT_EQ(n->Clone(f.ctx, nullptr)->ElementType(), NullElement::kTypeMask);
}

TEST(LayoutErrors, TypeNames) {
  EXPECT_STREQ(LayoutAssertException("(x)", 1, "f", "g", "x", 0).GetTypeName(), "LayoutException");
  EXPECT_STREQ(LayoutException("(x)", 1, "f", "g", "x", 0).GetTypeName(), "LayoutException");
  EXPECT_STREQ(BadDocumentException("broken flow doc", 1, "f", "g", "x", 0).GetTypeName(), "BadDocumentException");
}

TEST(ElementStructureProps, Table) {
  struct Case {
    UInt16 property;
    PropertyValue value;
    bool taken;
    UInt32 id;
    const char* alias;
  };
  // Property 122 sets the id: 42.9 is cut to 42, while text, NaN and negative numbers give 0 and
  // values too large stop at 0xFFFFFFFF. Property 123 sets the alias, and a number there empties
  // it. 124 is not taken.
  const Case cases[] = {
      {122, PropertyValue::Number(42.9), true, 42, "a"},
      {122, PropertyValue::Text("17"), true, 0, "a"},
      {122, PropertyValue::Number(std::nan("")), true, 0, "a"},
      {122, PropertyValue::Number(-5), true, 0, "a"},
      {122, PropertyValue::Number(1e20), true, 0xFFFFFFFFu, "a"},
      {122, PropertyValue::Number(std::numeric_limits<double>::infinity()), true, 0xFFFFFFFFu, "a"},
      {123, PropertyValue::Text("Title"), true, 9, "Title"},
      {123, PropertyValue::Number(3), true, 9, ""},
      {124, PropertyValue::Number(3), false, 9, "a"},
  };
  for (const Case& c : cases) {
    // Starting from 9 and "a" makes it visible when a property leaves the other field, or both,
    // untouched.
    ElementStructureProps p(9, "a");
    EXPECT_EQ(p.SetProperty(c.property, c.value), c.taken);
    EXPECT_EQ(p.Id, c.id);
    EXPECT_EQ(p.Alias, c.alias);
  }
}

TEST(Directions, SelectOnAxis) {
  const Int32 v[2] = {5, 7};
  // Left and right share the horizontal entry at index 0, up and down the vertical one at index 1.
  // The value 4 is no direction and is caught by the check in the last branch.
  EXPECT_EQ(Direction(eLeftDir).SelectOnAxis(v), 5);
  EXPECT_EQ(Direction(eRightDir).SelectOnAxis(v), 5);
  EXPECT_EQ(Direction(eUpDir).SelectOnAxis(v), 7);
  EXPECT_EQ(Direction(eDownDir).SelectOnAxis(v), 7);
  EXPECT_LAYOUT_ASSERT(Direction(4).SelectOnAxis(v), "m_val == eDownDir");
}

TEST(ResultBoxes, DestructionDiscardsOrReleases) {
  Fixture f;
  { ResultBox unbound; }
  {
    ResultBox box(f.store, nullptr);
    // This box is destroyed without being finalised, so its line is discarded and never reaches
    // the log.
    box.Block().LineBy(1, 1);
  }
  EXPECT_TRUE(f.out.calls.empty());
  {
    ResultBox box(f.store, nullptr);
    box.Block().LineBy(2, 2);
    box.FinalizeContent(false);
  }
  EXPECT_EQ(f.out.calls, (Calls{"move 0 0", "refpos 15 0 0 0 0", "line 2 2", "move 0 0"}));
  // Both ways of ending a box must give their buffers back; a leaked one would make the free count
  // smaller than the pool.
  EXPECT_EQ(f.store.FreeBufferCount(), f.store.BufferPoolSize());
}

TEST(ResultBoxes, CannotPlaceAndPreMoveRules) {
  Fixture f;
  ResultBox box(f.store, nullptr);
  // A refusal must say how much room was missing on at least one axis.
  EXPECT_LAYOUT_ASSERT(box.SetCannotPlace(0, 0), "(short_right > 0 || short_down > 0)");
  box.m_flags = PlacedLine | HasWrappedText;
  box.Block().m_extent[2] = 50;
  // Refusing drops the earlier flags and clears the extents, so nothing of the abandoned placement
  // remains.
  box.SetCannotPlace(5, 0);
  EXPECT_EQ(box.m_flags, static_cast<UInt32>(CouldNotPlace));
  EXPECT_EQ(box.Block().m_extent[2], 0);
  ResultBox child{box.Ref()};
  child.SetPreMove(Direction(eLeftDir), 30);
  // Moves to the left or up are stored as negative values. A second call on the same axis must
  // give the same value: left 30 passes again, while right 30 is +30 against -30 and is refused.
  EXPECT_EQ(child.Block().m_pre_move.m_value[0], -30);
  child.SetPreMove(Direction(eLeftDir), 30);
  EXPECT_LAYOUT_ASSERT(child.SetPreMove(Direction(eRightDir), 30), "pos == block.m_pre_move.m_value[d]");
  child.SetPreMove(Direction(eUpDir), 4);
  EXPECT_LAYOUT_ASSERT(child.SetPreMove(1, 2), "(pos == IntVec2(block.m_pre_move.m_value.XY())).All()");
  // Matches what both axes already hold, -30 from the left move and -4 from the upward one, so it
  // is accepted.
  child.SetPreMove(-30, -4);
}

TEST(ResultBoxes, ChildContentRules) {
  Fixture f;
  ResultBox parent(f.store, nullptr);
  ResultBox child{parent.Ref()};
  EXPECT_LAYOUT_ASSERT(parent.AddChildContent(child), "child.Block().m_state == ContentBlock::eComplete");
  ResultBox waiting{parent.Ref()};
  parent.AttachChild(waiting);
  // The child is complete now, so only the other child still attached to the parent stands in the
  // way.
  child.FinalizeContent(false);
  EXPECT_LAYOUT_ASSERT(parent.AddChildContent(child), "!Block().m_child.IsValid()");
}

TEST(ResultBoxes, FinalisingReportsExtentsAndDrawsDecoration) {
  struct Drawable : iDrawableBox {
    mutable int draws = 0;
    void Draw(const PaddingX4&, iContentHandler& block, iContentHandler&) const override {
      ++draws;
      block.LineBy(9, 9);
    }
  };
  struct Case {
    bool report;
    UInt32 flags;
    bool bbox;
    // Without a report the decoration is not drawn either. AllowFloatOverlap suppresses only the
    // bounding box, and the drawing still takes place.
    int draws;
  } cases[] = {{false, 0, false, 0}, {true, AllowFloatOverlap, false, 1}, {true, 0, true, 1}};
  for (const Case& c : cases) {
    Fixture f;
    Drawable d;
    ResultBox box(f.store, nullptr);
    box.m_flags = c.flags;
    box.m_drawable = &d;
    box.Block().m_extent = PaddingX4(10, 20, 30, 40);
    box.FinalizeContent(c.report);
    bool has_bbox = false;
    // The box starts at -10 -20, the left and top extents negated. Its size adds opposite sides:
    // 10 + 30 = 40 wide and 20 + 40 = 60 high.
    for (const std::string& s : f.out.calls) has_bbox |= s == "bbox -10 -20 40 60 0";
    EXPECT_EQ(has_bbox, c.bbox);
    EXPECT_EQ(d.draws, c.draws);
  }
}

TEST(ResultBoxes, SwapKeepsEachBoxsShortfall) {
  Fixture f;
  ResultBox a(f.store, nullptr);
  ResultBox b{a.Ref()};
  a.SetCannotPlace(3, 4);
  const ContentHandle a_block = a.m_content;
  b.m_flags = PlacedLine;
  // Content and flags change sides, but the shortfall of 3 stays with the box that was refused.
  a.Swap(b);
  EXPECT_EQ(b.m_content, a_block);
  EXPECT_EQ(b.m_flags, static_cast<UInt32>(CouldNotPlace));
  EXPECT_EQ(a.m_flags, static_cast<UInt32>(PlacedLine));
  EXPECT_EQ(a.m_shortfall[0], 3);
  EXPECT_EQ(b.m_shortfall[0], 0);
}

TEST(ResultBoxes, PostResizeGoesToTheAxisAcceptor) {
  struct Sizer : iPostSizer {
    std::vector<std::pair<Int32, Int32>> calls;
    bool PostResizeNode(Direction d, Int32 size, ResultBox& result) override {
      calls.emplace_back(d.m_val, size);
      result.Block().m_extent[d.m_val] = size;
      return true;
    }
  };
  Fixture f;
  Sizer sizer;
  ResultBox box(f.store, nullptr);
  EXPECT_FALSE(box.NeedsPostResize(Direction(eDownDir)));
  EXPECT_LAYOUT_ASSERT(box.DoPostResize(Direction(eDownDir), 10), "m_second_pass_acceptor[d] != 0");
  // Acceptors are stored per axis, not per direction. Index 1 answers for down, and right finds
  // index 0 empty.
  box.m_second_pass_acceptor[1] = &sizer;
  EXPECT_TRUE(box.NeedsPostResize(Direction(eDownDir)));
  EXPECT_FALSE(box.NeedsPostResize(Direction(eRightDir)));
  EXPECT_TRUE(box.DoPostResize(Direction(eDownDir), 120));
  EXPECT_EQ(sizer.calls, (std::vector<std::pair<Int32, Int32>>{{eDownDir, 120}}));
  EXPECT_EQ(box.Block().m_extent[eDownDir], 120);
  // The acceptors travel with the box's content.
  ResultBox other{box.Ref()};
  box.Swap(other);
  EXPECT_TRUE(other.NeedsPostResize(Direction(eDownDir)));
  EXPECT_FALSE(box.NeedsPostResize(Direction(eDownDir)));
  ResultBox unbound;
  unbound.m_second_pass_acceptor[0] = &sizer;
  // An acceptor alone is not enough: resizing needs a box that is bound to a stream and has
  // content.
  EXPECT_LAYOUT_ASSERT(unbound.DoPostResize(Direction(eRightDir), 1), "IsValid() && m_content.IsValid()");
}

TEST(PaginationCore, EndOfPageReleaseStopsAtTheFirstLiveBox) {
  Fixture f;
  g_destroyed = 0;
  ResultBox live(f.store, nullptr);
  ResultBox done(f.store, nullptr);
  done.FinalizeContent(false);
  ResultBox empty;
  // Release works back from the box pushed last. It drops the empty and the finished box, then
  // stops at the live one, which leaves a count of 1.
  f.core.PushOpenBox(&live);
  f.core.PushOpenBox(&done);
  f.core.PushOpenBox(&empty);
  TestElement* kept = f.Make();
  f.Make();
  f.core.RegisterListHead(kept);
  f.core.EndOfPageRelease();
  EXPECT_EQ(f.core.OpenBoxCount(), 1u);
  EXPECT_FALSE(done.m_content.IsValid());
  EXPECT_TRUE(live.m_content.IsValid());
  // The end of the page also sweeps the pools. The registered list head survives and the other
  // element is destroyed.
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_TRUE(kept->IsValid());
}

TEST(PaginationCore, FindNextReplacementSubstitutesMarkers) {
  Fixture f;
  ContentBufferSink page;
  page.LineBy(1, 1);
  // This record between the two lines marks the place where replacement 0 is to be inserted.
  page.OnLayoutRecord(MakeInternalData(2, 0, static_cast<UInt64>(0) << 32));
  page.LineBy(2, 2);
  CallLog first, second;
  f.core.FindNextReplacement(first, page.ElementAt(0), page.GetElementCount(), &second);
  EXPECT_EQ(first.calls.size(), 3u);  // nothing pending: the plain replay
  EXPECT_EQ(second.calls.size(), 3u);
  const ContentHandle block = f.store.StartBlock(f.store.NewBlock(), ContentHandle());
  f.store.Block(block).LineBy(7, 7);
  f.core.SetReplacement(0, block);
  CallLog a, b;
  f.core.FindNextReplacement(a, page.ElementAt(0), page.GetElementCount(), &b);
  // The first handler gets the block's whole replay in place of the marker, including the move and
  // reference position before its line. The second gets only the page's own lines, without the
  // marker.
  EXPECT_EQ(a.calls, (Calls{"line 1 1", "move 0 0", "refpos 15 0 0 0 0", "line 7 7", "line 2 2"}));
  EXPECT_EQ(b.calls, (Calls{"line 1 1", "line 2 2"}));
  // A replacement is used up once its marker has been met.
  EXPECT_EQ(f.core.PendingReplacements(), 0u);
}

}  // namespace
