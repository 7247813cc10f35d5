/*
 * The tests check how page iterators walk, search and edit page trees, from a regular five-page
 * tree to trees with wrong counts, empty nodes, loops and shared nodes. Fixture tests share one
 * tree whose `pages` vector lists the leaves in document order, so page n is compared with pages[n
 * - 1]; the remaining tests build their own trees. Pages are matched by object pointer, not by
 * content. Page numbers start at 1, and an iterator at the end position reports 0.
 */
#include "PDF/PageIteratorImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PageTreeFixture.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace {

using testing::AddNode;
using testing::AddPage;
using testing::FixCounts;

// Only Common::Exception is caught, so another exception type still fails the test. The fallback
// text makes a call that does not throw show up as a plain string mismatch.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "(no exception)";
}

// root -> [p1, A -> [p2, p3], E (empty), B -> [C -> [p4]], p5]
class PageIteratorTest : public ::testing::Test {
protected:
  void SetUp() override {
    SDF::SDFDoc* sdf = doc.GetSDFDoc();
    root = doc.GetPages();
    pages.push_back(AddPage(sdf, root));
    SDF::Obj* a = AddNode(sdf, root);
    pages.push_back(AddPage(sdf, a));
    pages.push_back(AddPage(sdf, a));
    // The empty node is not kept in a variable, yet it takes up root.Kids[2]. That is why B sits
    // at index 3 in the index checks further down.
    AddNode(sdf, root);
    SDF::Obj* b = AddNode(sdf, root);
    SDF::Obj* c = AddNode(sdf, b);
    pages.push_back(AddPage(sdf, c));
    pages.push_back(AddPage(sdf, root));
    // Has to come after the last AddPage, because counts worked out earlier would miss the pages
    // added later.
    FixCounts(root);
  }

  PDFDoc doc;
  // `root` and `pages` hold raw pointers to objects of `doc`, so they may be used only while `doc`
  // exists.
  SDF::Obj* root = nullptr;
  std::vector<SDF::Obj*> pages;
};

TEST_F(PageIteratorTest, WalksForwardAndBackwardInDocumentOrder) {
  ASSERT_EQ(doc.GetPageCount(), 5);
  std::vector<SDF::Obj*> seen;
  for (PageIterator it = doc.PageBegin(), end = doc.PageEnd(); it != end; it.Next()) {
    // The current page is not in `seen` yet: on the third round seen.size() is 2 and the expected
    // number is 3.
    EXPECT_EQ(it.GetPageNumber(), static_cast<Int32>(seen.size()) + 1);
    seen.push_back(it.Current().mp_leaf_node);
  }
  EXPECT_EQ(seen, pages);

  // From the end position backwards to page 1.
  std::vector<SDF::Obj*> back;
  PageIterator it = doc.PageEnd();
  // The first Prev from the end lands on page 5, so five steps visit every page. Inserting at the
  // front turns the order 5 to 1 back into document order.
  for (int n = 5; n >= 1; --n) {
    it.Prev();
    EXPECT_EQ(it.GetPageNumber(), n);
    back.insert(back.begin(), it.Current().mp_leaf_node);
  }
  EXPECT_EQ(back, pages);
  // The iterator stands on page 1 here. After the failed Prev a Next throws as well, so a caller
  // cannot go on from page 1 with the same iterator.
  EXPECT_EQ(MessageOf([&] { it.Prev(); }), "Invalid decrement operation");
  EXPECT_EQ(MessageOf([&] { it.Next(); }), "Invalid increment operation");
}

TEST_F(PageIteratorTest, FindPositionsAndAdvance) {
  for (int n = 1; n <= 5; ++n) {
    PageIterator it = doc.PageFind(n);
    ASSERT_EQ(it.GetPageNumber(), n);
    EXPECT_EQ(it.Current().mp_leaf_node, pages[n - 1]);
  }
  // Numbers outside 1 to 5, including zero and negative ones, yield the end position rather than
  // an exception.
  EXPECT_TRUE(doc.PageFind(0) == doc.PageEnd());
  EXPECT_TRUE(doc.PageFind(6) == doc.PageEnd());
  EXPECT_TRUE(doc.PageFind(-4) == doc.PageEnd());

  PageIterator it = doc.PageFind(5);
  // Advance is relative to the current page: 5 + 0 = 5, 5 - 3 = 2, then 2 + 2 = 4, which is
  // pages[3].
  it.Advance(0);
  EXPECT_EQ(it.GetPageNumber(), 5);
  it.Advance(-3);
  EXPECT_EQ(it.GetPageNumber(), 2);
  EXPECT_EQ(it.Current().mp_leaf_node, pages[1]);
  it.Advance(2);
  EXPECT_EQ(it.Current().mp_leaf_node, pages[3]);

  // Page 4 lies at root.Kids[3] (B), B.Kids[0] (C), C.Kids[0].
  const iPageIteratorImpl& impl = it.GetImpl();
  // The stack has one index for each level between the root and the leaf, topmost first. With
  // three levels the valid arguments are 0 to 2, so -1 and 3 must throw.
  ASSERT_EQ(impl.GetKidsIndexStackSize(), 3);
  EXPECT_EQ(impl.GetKidsIndex(0), 3);
  EXPECT_EQ(impl.GetKidsIndex(1), 0);
  EXPECT_EQ(impl.GetKidsIndex(2), 0);
  EXPECT_EQ(MessageOf([&] { impl.GetKidsIndex(-1); }), "Invalid index in Kids index stack.");
  EXPECT_EQ(MessageOf([&] { impl.GetKidsIndex(3); }), "Invalid index in Kids index stack.");
}

TEST_F(PageIteratorTest, EndPositionsAreEqualWhateverTheirRoot) {
  // Number 0 gives an end position even when the root passed in is itself a page, and two such
  // positions compare equal although their roots differ.
  PageIterator a(root, 0);
  PageIterator b(pages[0], 0);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == doc.PageBegin());
  PageIterator copy = doc.PageFind(3);
  PageIterator other = copy;
  // Stepping `other` must leave `copy` on page 3, so copies may not share their position.
  other.Next();
  EXPECT_EQ(copy.GetPageNumber(), 3);
  EXPECT_EQ(other.GetPageNumber(), 4);
}

TEST_F(PageIteratorTest, StepsStopAtTheDeclaredCount) {
  // The tree still holds five pages, but the root now declares two. Next from page 2 therefore
  // reaches the end instead of page 3.
  root->PutNumber(SDF::NameId::Count, 2);
  PageIterator it = doc.PageFind(2);
  it.Next();
  EXPECT_TRUE(it == doc.PageEnd());
}

TEST_F(PageIteratorTest, SubtreeWithoutOrWithTooLargeCountIsStillFound) {
  // The fixture keeps only the leaves, so A and C are reached through the Parent entries of pages
  // 2 and 4.
  SDF::Obj* a = pages[1]->FindObj(SDF::NameId::Parent);
  SDF::Obj* c = pages[3]->FindObj(SDF::NameId::Parent);
  for (int variant = 0; variant < 2; ++variant) {
    if (variant == 0) {
      a->Erase(SDF::NameId::Count);  // counted instead
      c->PutNumber(SDF::NameId::Count, -5);
    } else {
      // Taken at its word, a count of 100 would place page 4 below A, which holds only pages 2 and
      // 3. The search has to notice this and carry on to B and C.
      a->PutNumber(SDF::NameId::Count, 100);  // the pages after A are not below it
      c->PutNumber(SDF::NameId::Count, 100);
    }
    for (int n = 1; n <= 5; ++n) {
      PageIterator it = doc.PageFind(n);
      ASSERT_EQ(it.GetPageNumber(), n) << variant << " " << n;
      EXPECT_EQ(it.Current().mp_leaf_node, pages[n - 1]) << variant << " " << n;
      // Page 1 has no predecessor, and Prev would throw there.
      if (n == 1) continue;
      it.Prev();
      EXPECT_EQ(it.GetPageNumber(), n - 1);
      EXPECT_EQ(it.Current().mp_leaf_node, pages[n - 2]);
    }
    EXPECT_TRUE(doc.PageFind(6) == doc.PageEnd());
  }
}

TEST_F(PageIteratorTest, RemoveEntryUnlinksAndFixesCounts) {
  SDF::Obj* kids_a = pages[1]->FindObj(SDF::NameId::Parent)->FindObj(SDF::NameId::Kids);
  // Page 3 is the second child of A. Its removal takes A from two pages to one and the root from
  // five to four, so counts change on the whole path up.
  PageIterator it = doc.PageFind(3);
  SDF::Obj* removed = it.GetImpl().RemoveEntry();
  EXPECT_EQ(removed, pages[2]);
  EXPECT_EQ(kids_a->Size(), 1);
  EXPECT_EQ(root->FindObj(SDF::NameId::Count)->GetNumber(), 4);
  EXPECT_EQ(pages[1]->FindObj(SDF::NameId::Parent)->FindObj(SDF::NameId::Count)->GetNumber(), 1);
}

TEST_F(PageIteratorTest, FixParentLinksRestoresParents) {
  // The lookup of page 4 has to succeed without this entry, going down through Kids.
  // FixParentLinks then writes it again, and Kids[0] of the restored parent must be this very
  // page.
  pages[3]->Erase(SDF::NameId::Parent);
  PageIterator it = doc.PageFind(4);
  it.GetImpl().FixParentLinks();
  SDF::Obj* parent = pages[3]->FindObj(SDF::NameId::Parent);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->FindObj(SDF::NameId::Kids)->GetAt(0), pages[3]);
}

TEST(PageIteratorImpl, RootThatIsAPage) {
  PDFDoc doc;
  SDF::Obj* page = doc.GetSDFDoc()->CreateIndirectDict();
  page->PutName(SDF::NameId::Type, SDF::NameId::Page);
  // With a page as root there is no Kids level to descend, so the index stack is empty and 1 is
  // the only page number that Find accepts.
  PageIteratorImpl impl(page, 1);
  EXPECT_EQ(impl.GetPage().mp_leaf_node, page);
  EXPECT_EQ(impl.GetKidsIndexStackSize(), 0);
  EXPECT_EQ(MessageOf([&] { impl.Find(page, 2); }), "Page root is not valid.");
  // A second iterator takes the failing decrement, since `impl` still has to step forward. Its own
  // failed Find does not prevent that step.
  PageIteratorImpl back(page, 1);
  EXPECT_EQ(MessageOf([&] { back.decrement(); }), "Invalid decrement operation");
  impl.increment();
  EXPECT_EQ(impl.GetPageNumber(), 0);
}

TEST(PageIteratorImpl, EmptyKidsGivesEndAndNoLastPage) {
  PDFDoc doc;
  PageIterator it = doc.PageBegin();
  EXPECT_TRUE(it == doc.PageEnd());
  // Page 1 is asked for in a tree without pages, which gives number 0 and no exception.
  PageIteratorImpl impl(doc.GetPages(), 1);
  EXPECT_EQ(impl.GetPageNumber(), 0);
  // Decrementing from the end of an empty tree does not throw, unlike a decrement from page 1. It
  // leaves the iterator without a leaf, and only the increment that follows throws.
  impl.decrement();
  EXPECT_EQ(impl.GetPage().mp_leaf_node, nullptr);
  EXPECT_EQ(MessageOf([&] { impl.increment(); }), "Invalid increment operation");
  PageIterator unset;
  EXPECT_EQ(MessageOf([&] { unset.Next(); }), "Invalid increment operation");
}

TEST(PageIteratorImpl, BrokenKidsEntriesStandForTheDummyPage) {
  PDFDoc doc;
  SDF::SDFDoc* sdf = doc.GetSDFDoc();
  SDF::Obj* root = doc.GetPages();
  SDF::Obj* kids = root->FindObj(SDF::NameId::Kids);
  SDF::Obj* first = AddPage(sdf, root);
  kids->PushBackNumber(7);              // not a dictionary
  kids->PushBack(sdf->GetObj(99999));   // an object that does not exist
  SDF::Obj* last = AddPage(sdf, root);
  // The two broken entries count as pages too: two real pages plus two broken entries make 4.
  root->PutNumber(SDF::NameId::Count, 4);

  std::vector<SDF::Obj*> seen;
  for (PageIterator it = doc.PageBegin(); it != doc.PageEnd(); it.Next()) {
    seen.push_back(it.Current().mp_leaf_node);
  }
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], first);
  EXPECT_EQ(seen[3], last);
  EXPECT_TRUE(seen[1]->IsDummyPage());
  // One shared object stands in for both broken entries. A write through one would show in the
  // other, and the last check expects writes to throw.
  EXPECT_EQ(seen[1], seen[2]);
  EXPECT_EQ(doc.PageFind(2).Current().mp_leaf_node, seen[1]);
  Page dummy(seen[1]);
  EXPECT_TRUE(dummy.IsValid());
  EXPECT_DOUBLE_EQ(dummy.GetPageWidth(kMediaBox), 612);
  EXPECT_THROW(seen[1]->PutNumber(SDF::NameId::Rotate, 90), Common::Exception);
}

TEST(PageIteratorImpl, EmptyNodesAreSkippedBothWays) {
  PDFDoc doc;
  SDF::SDFDoc* sdf = doc.GetSDFDoc();
  SDF::Obj* root = doc.GetPages();
  AddNode(sdf, root);
  SDF::Obj* p1 = AddPage(sdf, root);
  AddNode(sdf, root);
  SDF::Obj* p2 = AddPage(sdf, root);
  AddNode(sdf, root);
  FixCounts(root);
  // Kids is [empty, p1, empty, p2, empty], so begin has to skip index 0, and both Next and Prev
  // must cross the trailing empty node between p2 and the end.
  PageIterator it = doc.PageBegin();
  EXPECT_EQ(it.Current().mp_leaf_node, p1);
  it.Next();
  EXPECT_EQ(it.Current().mp_leaf_node, p2);
  it.Next();
  EXPECT_TRUE(it == doc.PageEnd());
  it.Prev();
  EXPECT_EQ(it.Current().mp_leaf_node, p2);
  it.Prev();
  EXPECT_EQ(it.Current().mp_leaf_node, p1);
}

TEST(PageIteratorImpl, FlatTreeIsIndexedDirectly) {
  PDFDoc doc;
  SDF::SDFDoc* sdf = doc.GetSDFDoc();
  SDF::Obj* root = doc.GetPages();
  std::vector<SDF::Obj*> pages;
  for (int i = 0; i < 1500; ++i) pages.push_back(AddPage(sdf, root));
  // The second round declares one page fewer than Kids holds. Page n must still be found at index
  // n - 1, for example page 1499 at Kids[1498].
  for (int count : {1500, 1499}) {
    root->PutNumber(SDF::NameId::Count, count);
    PageIteratorImpl impl(root, count);
    EXPECT_EQ(impl.GetPage().mp_leaf_node, pages[count - 1]);
    ASSERT_EQ(impl.GetKidsIndexStackSize(), 1);
    EXPECT_EQ(impl.GetKidsIndex(0), count - 1);
  }
}

// A node whose Kids lead back to an ancestor: the loop is skipped, every
// walk ends and the real pages are still numbered 1 to 3.
TEST(PageIteratorImpl, LoopInTheTreeEndsEveryWalk) {
  PDFDoc doc;
  SDF::SDFDoc* sdf = doc.GetSDFDoc();
  SDF::Obj* root = doc.GetPages();
  SDF::Obj* p1 = AddPage(sdf, root);
  SDF::Obj* a = AddNode(sdf, root);
  SDF::Obj* p2 = AddPage(sdf, a);
  a->FindObj(SDF::NameId::Kids)->PushBack(root);  // back to the root
  a->FindObj(SDF::NameId::Kids)->PushBack(a);     // back to itself
  SDF::Obj* p3 = AddPage(sdf, root);

  // A correct count, one far too large and a negative one must all give three pages, so the
  // declared value cannot be what decides the result here.
  for (double count : {3.0, 1e9, -1.0}) {
    root->PutNumber(SDF::NameId::Count, count);
    a->PutNumber(SDF::NameId::Count, count);
    EXPECT_EQ(doc.GetPageCount(), 3) << count;
    std::vector<SDF::Obj*> seen;
    // The limit of 10 keeps a walk that never ends from hanging the test; the comparison with the
    // three pages fails instead.
    for (PageIterator it = doc.PageBegin(); it != doc.PageEnd() && seen.size() < 10; it.Next()) {
      seen.push_back(it.Current().mp_leaf_node);
    }
    EXPECT_EQ(seen, (std::vector<SDF::Obj*>{p1, p2, p3})) << count;
    PageIterator last = doc.PageEnd();
    last.Prev();
    EXPECT_EQ(last.Current().mp_leaf_node, p3);
    last.Prev();
    EXPECT_EQ(last.Current().mp_leaf_node, p2);
    EXPECT_EQ(doc.PageFind(3).Current().mp_leaf_node, p3) << count;
    EXPECT_TRUE(doc.PageFind(4) == doc.PageEnd());
  }
}

// One page at the bottom of a chain of nodes 20,000 deep: finding it and
// stepping past it cost time in proportion to the depth, not its square.
TEST(PageIteratorImpl, ADeepChainIsWalkedToItsPage) {
  PDFDoc doc;
  SDF::SDFDoc* sdf = doc.GetSDFDoc();
  SDF::Obj* node = doc.GetPages();
  std::vector<SDF::Obj*> chain{node};
  for (int depth = 0; depth < 20000; ++depth) {
    node = AddNode(sdf, node);
    chain.push_back(node);
  }
  SDF::Obj* page = AddPage(sdf, node);
  // Each node in the chain has exactly one page below it, so the count can be set directly to 1
  // everywhere, the root included.
  for (SDF::Obj* n : chain) n->PutNumber(SDF::NameId::Count, 1);
  PageIterator it = doc.PageBegin();
  EXPECT_EQ(it.Current().mp_leaf_node, page);
  EXPECT_EQ(doc.PageFind(1).Current().mp_leaf_node, page);
  it.Next();
  EXPECT_TRUE(it == doc.PageEnd());
}

// Nodes that refer to the next node twice: 2^40 leaves by references, but
// only 41 distinct entries. Counting and stepping stay bounded.
TEST(PageIteratorImpl, SharedSubtreesDoNotMultiplyPages) {
  PDFDoc doc;
  SDF::SDFDoc* sdf = doc.GetSDFDoc();
  SDF::Obj* node = doc.GetPages();
  node->Erase(SDF::NameId::Count);
  for (int depth = 0; depth < 40; ++depth) {
    SDF::Obj* next = AddNode(sdf, node);
    // AddNode has already linked `next` once; this adds the second reference to the same node,
    // doubling the number of paths at each of the 40 levels.
    node->FindObj(SDF::NameId::Kids)->PushBack(next);
    node = next;
  }
  AddPage(sdf, node);
  // The root has no Count, so the number cannot be read from it. The single page counts once,
  // however many paths lead to it.
  EXPECT_EQ(doc.GetPageCount(), 1);
  int steps = 0;
  for (PageIterator it = doc.PageBegin(); it != doc.PageEnd() && steps < 100; it.Next()) ++steps;
  EXPECT_EQ(steps, 1);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
