// The document keeps its page count until the page tree changes, and keeps
// one dummy page of its own.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PDF/DocDummyPage.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageIterator.h"
#include "PageTreeFixture.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

using testing::AddNode;
using testing::AddPage;
using testing::FixCounts;

TEST(PageCountCache, CountIsKeptUntilTheTreeChanges) {
  PDFDoc doc;
  SDF::SDFDoc* sdf = doc.GetSDFDoc();
  SDF::Obj* root = doc.GetPages();
  SDF::Obj* node = AddNode(sdf, root);
  for (int i = 0; i < 3; ++i) AddPage(sdf, node);
  FixCounts(root);
  EXPECT_EQ(doc.GetPageCount(), 3);
  Int32 known = 0;
  ASSERT_TRUE(sdf->GetImpl()->GetKnownPageCount(known));
  EXPECT_EQ(known, 3);

  // Editing a page leaves the count alone.
  node->FindObj(SDF::NameId::Kids)->GetAt(0)->PutNumber(SDF::NameId::Rotate, 90);
  EXPECT_TRUE(sdf->GetImpl()->GetKnownPageCount(known));

  // An iterator made before an insertion walks onto the new page.
  PageIterator it = doc.PageBegin();
  SDF::Obj* added = AddPage(sdf, node);
  FixCounts(root);
  EXPECT_FALSE(sdf->GetImpl()->GetKnownPageCount(known));
  EXPECT_EQ(doc.GetPageCount(), 4);
  std::vector<SDF::Obj*> seen;
  for (; it != doc.PageEnd(); it.Next()) seen.push_back(it.Current().mp_leaf_node);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen.back(), added);

  // And one made before a removal stops before the page that went.
  PageIterator again = doc.PageBegin();
  node->FindObj(SDF::NameId::Kids)->EraseAt(3);
  FixCounts(root);
  EXPECT_EQ(doc.GetPageCount(), 3);
  int steps = 0;
  for (; again != doc.PageEnd(); again.Next()) ++steps;
  EXPECT_EQ(steps, 3);
}

TEST(PageCountCache, AWrongCountStillFallsBackToTheWalk) {
  PDFDoc doc;
  SDF::SDFDoc* sdf = doc.GetSDFDoc();
  SDF::Obj* root = doc.GetPages();
  for (int i = 0; i < 5; ++i) AddPage(sdf, root);
  root->PutNumber(SDF::NameId::Count, 2000);
  EXPECT_EQ(doc.GetPageCount(), 5);
  EXPECT_EQ(doc.GetPageCount(), 5);
  root->PutNumber(SDF::NameId::Count, 2);
  EXPECT_EQ(doc.GetPageCount(), 2);
}

// A document made where an earlier one lived gets a dummy page of its own,
// whose number names no object of it.
TEST(PageCountCache, EachDocumentHasItsOwnDummyPage) {
  const void* first_address = nullptr;
  bool reused = false;
  for (int round = 0; round < 16; ++round) {
    auto doc = std::make_unique<PDFDoc>();
    SDF::SDFDoc* sdf = doc->GetSDFDoc();
    SDF::Obj* root = doc->GetPages();
    // Later documents hold more objects than the first.
    for (int i = 0; i < 2 + round * 3; ++i) AddPage(sdf, root);
    root->FindObj(SDF::NameId::Kids)->PushBackNumber(7);
    FixCounts(root);
    root->PutNumber(SDF::NameId::Count, 3 + round * 3);
    std::vector<SDF::Obj*> seen;
    for (PageIterator it = doc->PageBegin(); it != doc->PageEnd(); it.Next()) {
      seen.push_back(it.Current().mp_leaf_node);
    }
    ASSERT_FALSE(seen.empty());
    SDF::Obj* dummy = seen.back();
    ASSERT_TRUE(dummy->IsDummyPage());
    EXPECT_EQ(dummy->GetDoc(), sdf);
    EXPECT_EQ(PDF::GetDocDummyPage(sdf), dummy);
    EXPECT_GE(dummy->GetObjNum(), sdf->XRefSize());
    const void* address = sdf->GetImpl();
    if (round == 0) first_address = address;
    else if (address == first_address) reused = true;
  }
  if (!reused) GTEST_LOG_(INFO) << "no document was made at a reused address";
}

SDF::Obj* Found(PDFDoc& doc, Int32 number) { return doc.PageFind(number).Current().mp_leaf_node; }

// Nodes without /Count are counted once; later look-ups use the kept count
// until the tree changes, and then see the change.
TEST(PageCountCache, NodesWithoutCountAreCountedOncePerTree) {
  PDFDoc doc;
  SDF::SDFDoc* sdf = doc.GetSDFDoc();
  SDF::Obj* root = doc.GetPages();
  std::vector<SDF::Obj*> nodes;
  std::vector<SDF::Obj*> pages;
  for (int n = 0; n < 4; ++n) {
    nodes.push_back(AddNode(sdf, root));
    for (int i = 0; i < 5; ++i) pages.push_back(AddPage(sdf, nodes.back()));
  }
  root->PutNumber(SDF::NameId::Count, 20);  // only the root is counted
  SDF::DocImpl* impl = sdf->GetImpl();
  Int32 known = 0;
  EXPECT_FALSE(impl->GetKnownSubtreeCount(nodes[0]->GetDirect(true), known));

  for (int number = 1; number <= 20; ++number) {
    EXPECT_EQ(Found(doc, number), pages[number - 1]) << number;
  }
  ASSERT_TRUE(impl->GetKnownSubtreeCount(nodes[0]->GetDirect(true), known));
  EXPECT_EQ(known, 5);
  EXPECT_EQ(doc.PageFind(21), doc.PageEnd());

  // A page added to the second node: the kept counts are dropped, and the
  // numbers after it move on by one.
  SDF::Obj* added = AddPage(sdf, nodes[1]);
  root->PutNumber(SDF::NameId::Count, 21);
  EXPECT_FALSE(impl->GetKnownSubtreeCount(nodes[0]->GetDirect(true), known));
  EXPECT_EQ(Found(doc, 11), added);
  EXPECT_EQ(Found(doc, 12), pages[10]);
  EXPECT_EQ(Found(doc, 21), pages[19]);
  ASSERT_TRUE(impl->GetKnownSubtreeCount(nodes[1]->GetDirect(true), known));
  EXPECT_EQ(known, 6);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
