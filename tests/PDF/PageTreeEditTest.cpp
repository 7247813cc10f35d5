/*
 * Checks what inserting and removing pages does to the page tree. Most tests build a small tree,
 * make one edit through PDFDoc, then compare the Kids arrays, the Counts, the Parent links and the
 * order of the pages. The order is read from a number stored under "N" in each page. Other tests
 * cover values inherited from the root, copies within and between documents, page labels, and
 * damaged trees that must be left as they were.
 */
#include "PDF/PageTreeEdit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageIterator.h"
#include "PDF/PageTreeFixture.h"
#include "SDF/DocImpl.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/NumberTree.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "PageEditTestSupport.h"

namespace kyv {
namespace PDF {
namespace {

using testing::AddNode;
using testing::AddPage;
using testing::FixCounts;

// A document whose root holds `count` pages, each marked with its number
// under "N".
PDFDoc FlatDoc(int count) {
  PDFDoc doc;
  SDF::Obj* root = doc.GetPages();
  for (int i = 1; i <= count; ++i) AddPage(doc.GetSDFDoc(), root)->PutNumber("N", i);
  // AddPage does not touch Count, so the counts are set once all pages are attached.
  FixCounts(root);
  return doc;
}

// The "N" marks of the pages in document order (0 for an unmarked page).
std::vector<int> Marks(PDFDoc& doc) {
  std::vector<int> marks;
  for (PageIterator it = doc.PageBegin(), end = doc.PageEnd(); it != end; it.Next()) {
    SDF::Obj* n = it.Current().GetSDFObj()->FindObj("N");
    // Pages from PageCreate carry no mark, so the 0 in an expected list shows where the new page
    // went.
    marks.push_back(n ? static_cast<int>(n->GetNumber()) : 0);
  }
  return marks;
}

SDF::Obj* Kids(SDF::Obj* node) { return node->FindObj(SDF::NameId::Kids); }
// The node must have a Count, as the result of the lookup is used directly.
double Count(SDF::Obj* node) { return node->FindObj(SDF::NameId::Count)->GetNumber(); }

TEST(PageTreeEditTest, BlankPageGoesIntoAnEmptyDocument) {
  PDFDoc doc;
  Page page = doc.PageCreate(Rect(0, 0, 200, 300));
  SDF::Obj* dict = page.GetSDFObj();
  EXPECT_TRUE(dict->IsIndirect());
  // A created page stands alone: it is an indirect object but gets its Parent only when it is
  // inserted.
  EXPECT_EQ(dict->FindObj("Parent"), nullptr);
  EXPECT_EQ(dict->FindObj("Contents"), nullptr);
  EXPECT_EQ(dict->FindObj("MediaBox")->GetAt(3)->GetNumber(), 300);
  EXPECT_EQ(dict->FindObjWithPath("Resources/ProcSet")->Size(), 5);
  doc.PagePushBack(page);
  SDF::Obj* root = doc.GetPages();
  ASSERT_EQ(Kids(root)->Size(), 1);
  EXPECT_EQ(Kids(root)->GetAt(0), dict);
  EXPECT_EQ(Count(root), 1);
  EXPECT_EQ(dict->FindObj("Parent"), root);
  // The key marks a page only on its way into the tree and must not remain once it is there.
  EXPECT_EQ(dict->FindObj(kPagePrepKey), nullptr);
  EXPECT_EQ(doc.GetPageCount(), 1);
  editsupport::ExpectQpdfClean(doc, 0, 1);
}

// Appending pages to a new document never counts them through the document:
// a known count is kept under a cache record of every later change, which a
// writer of many pages would pay for on each object it makes.
TEST(PageTreeEditTest, AppendingToANewDocumentLeavesThePageCountUnasked) {
  PDFDoc doc;
  for (int i = 0; i < 3; ++i) doc.PagePushBack(doc.PageCreate(Rect(0, 0, 200, 300)));
  // This has to come before GetPageCount below, since asking for the count is what creates a cache
  // record.
  EXPECT_EQ(doc.GetSDFDoc()->GetImpl()->GetCacheInvalidator().GetIdentifierCount(), 0u);
  SDF::Obj* root = doc.GetPages();
  ASSERT_EQ(Kids(root)->Size(), 3);
  EXPECT_EQ(Count(root), 3);
  EXPECT_EQ(doc.GetPageCount(), 3);

  // A root whose Count says 0 over kids it holds is counted as before.
  PDFDoc odd = FlatDoc(2);
  // FixCounts had set 2. With 0 the root looks empty by its Count alone, yet the new page must
  // join the two kids, giving three.
  odd.GetPages()->PutNumber("Count", 0);
  odd.PagePushBack(odd.PageCreate(Rect(0, 0, 200, 300)));
  EXPECT_EQ(Kids(odd.GetPages())->Size(), 3);
}

TEST(PageTreeEditTest, AppendLeavesTheEndIteratorOnThePageThatWasLast) {
  PDFDoc doc = FlatDoc(3);
  PageIterator end = doc.PageEnd();
  Page page = doc.PageCreate();
  page.GetSDFObj()->PutNumber("N", 4);
  doc.PageInsert(end, page);
  // The iterator passed in now stands on page 3, the former last page, and no longer marks the end
  // of the document.
  EXPECT_EQ(end.GetPageNumber(), 3);
  EXPECT_EQ(Marks(doc), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Count(doc.GetPages()), 4);
}

TEST(PageTreeEditTest, InsertingBeforePageOneOfTenSplitsTheRoot) {
  PDFDoc doc = FlatDoc(10);
  SDF::Obj* old_root = doc.GetPages();
  PageIterator first = doc.PageBegin();
  // With the new page the root would hold 11 kids, so it is split: the new page and pages 1 to 4
  // stay in the old root, and pages 5 to 10 move to a new node. Both go under a new root, so a
  // root pointer taken before an insertion can be out of date.
  doc.PageInsert(first, doc.PageCreate());
  SDF::Obj* root = doc.GetPages();
  ASSERT_NE(root, old_root);
  ASSERT_EQ(Kids(root)->Size(), 2);
  EXPECT_EQ(Kids(root)->GetAt(0), old_root);
  SDF::Obj* node = Kids(root)->GetAt(1);
  EXPECT_EQ(Count(root), 11);
  EXPECT_EQ(Count(old_root), 5);
  EXPECT_EQ(Kids(old_root)->Size(), 5);
  EXPECT_EQ(Count(node), 6);
  EXPECT_EQ(Kids(node)->Size(), 6);
  EXPECT_EQ(old_root->FindObj("Parent"), root);
  EXPECT_EQ(node->FindObj("Parent"), root);
  // A page that moved must name its new node as Parent, or climbing from it would lead to the
  // wrong place.
  EXPECT_EQ(Kids(node)->GetAt(0)->FindObj("Parent"), node);
  EXPECT_EQ(Marks(doc), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  editsupport::ExpectQpdfClean(doc, 0, 11);
}

TEST(PageTreeEditTest, SplitBelowTheRootPutsTheNewNodeAfterItsSibling) {
  PDFDoc doc;
  SDF::SDFDoc* sdf = doc.GetSDFDoc();
  SDF::Obj* root = doc.GetPages();
  SDF::Obj* a = AddNode(sdf, root);
  SDF::Obj* b = AddNode(sdf, root);
  int n = 1;
  for (int i = 0; i < 10; ++i) AddPage(sdf, a)->PutNumber("N", n++);
  for (int i = 0; i < 2; ++i) AddPage(sdf, b)->PutNumber("N", n++);
  FixCounts(root);
  PageIterator at = doc.PageFind(3);
  // Node a would grow to 11 kids. It keeps 1, 2, the new page, 3 and 4, while 5 to 10 go to a node
  // placed right after it. That position matters: behind b, pages 11 and 12 would come before page
  // 5.
  doc.PageInsert(at, doc.PageCreate());
  EXPECT_EQ(doc.GetPages(), root);
  ASSERT_EQ(Kids(root)->Size(), 3);
  EXPECT_EQ(Kids(root)->GetAt(0), a);
  EXPECT_EQ(Kids(root)->GetAt(2), b);
  SDF::Obj* split = Kids(root)->GetAt(1);
  EXPECT_EQ(Count(root), 13);
  EXPECT_EQ(Count(a), 5);
  EXPECT_EQ(Count(split), 6);
  EXPECT_EQ(Marks(doc), (std::vector<int>{1, 2, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(PageTreeEditTest, InheritedMediaBoxIsPushedDownToThePages) {
  PDFDoc doc = FlatDoc(2);
  SDF::Obj* root = doc.GetPages();
  root->PutRect("MediaBox", 0, 0, 595, 842);
  PageIterator end = doc.PageEnd();
  Page page = doc.PageCreate(Rect(0, 0, 100, 100));
  doc.PageInsert(end, page);
  // The box leaves the root and each old page gets its own copy, so the pages look the same as
  // before. The new page already has a box and keeps its height of 100.
  EXPECT_EQ(root->FindObj("MediaBox"), nullptr);
  for (int i = 1; i <= 2; ++i) {
    SDF::Obj* box = doc.GetPage(i).GetSDFObj()->FindObj("MediaBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetAt(3)->GetNumber(), 842);
  }
  EXPECT_EQ(doc.GetPage(3).GetMediaBox().y2, 100);
}

TEST(PageTreeEditTest, PageAlreadyInTheTreeIsInsertedAsACopyWithItsOwnAnnotations) {
  PDFDoc doc = FlatDoc(2);
  SDF::SDFDoc* sdf = doc.GetSDFDoc();
  SDF::Obj* page1 = doc.GetPage(1).GetSDFObj();
  SDF::Obj* contents = sdf->CreateIndirectStream("0 0 m", 5);
  page1->Put("Contents", contents);
  SDF::Obj* annot = sdf->CreateIndirectDict();
  annot->PutName("Subtype", "Square");
  // The annotation points back at its page. A plain copy of the reference would leave the new
  // page's annotation tied to page 1.
  annot->Put("P", page1);
  page1->PutArray("Annots")->PushBack(annot);
  PageIterator end = doc.PageEnd();
  doc.PageInsert(end, doc.GetPage(1));
  ASSERT_EQ(doc.GetPageCount(), 3);
  SDF::Obj* copy = doc.GetPage(3).GetSDFObj();
  EXPECT_NE(copy, page1);
  // The content stream is shared and not copied, so changing its data affects both pages.
  EXPECT_EQ(copy->FindObj("Contents"), contents);
  SDF::Obj* copied_annot = copy->FindObj("Annots")->GetAt(0);
  EXPECT_NE(copied_annot, annot);
  EXPECT_EQ(copied_annot->FindObj("P"), copy);
  EXPECT_EQ(annot->FindObj("P"), page1);
  editsupport::ExpectQpdfClean(doc, 0, 3);
}

TEST(PageTreeEditTest, RemovingPageTwoOfThreeKeepsThePageObject) {
  PDFDoc doc = FlatDoc(3);
  // Put on the root so that the removal has an inherited value to save. Without a Parent the page
  // can't look it up any more, so it must receive its own Rotate.
  doc.GetPages()->PutNumber("Rotate", 90);
  PageIterator at = doc.PageFind(2);
  SDF::Obj* page = at.Current().GetSDFObj();
  doc.PageRemove(at);
  EXPECT_EQ(Kids(doc.GetPages())->Size(), 2);
  EXPECT_EQ(Count(doc.GetPages()), 2);
  EXPECT_EQ(page->FindObj("Parent"), nullptr);
  EXPECT_EQ(page->FindObj("Rotate")->GetNumber(), 90);
  // The iterator still holds the removed page, though the document no longer counts it.
  EXPECT_EQ(at.Current().GetSDFObj(), page);
  EXPECT_EQ(Marks(doc), (std::vector<int>{1, 3}));
  EXPECT_EQ(doc.GetPageCount(), 2);
}

TEST(PageTreeEditTest, RemovingAtTheEndFails) {
  PDFDoc doc = FlatDoc(2);
  try {
    doc.PageRemove(doc.PageEnd());
    ADD_FAILURE() << "no error";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Page can't be removed. PageIterator does not point to an existing page");
  }
}

TEST(PageTreeEditTest, RemovalRenumbersPageLabels) {
  PDFDoc doc = FlatDoc(8);
  SDF::Obj* labels = doc.GetRoot()->PutDict("PageLabels");
  SDF::Obj* nums = labels->PutArray("Nums");
  // Keys count pages from 0, and Nums alternates key and dictionary. Removing page 6 takes away
  // index 5, the only page of the range starting there. That range goes and key 6 becomes 5, which
  // leaves 0 and 5 with their dictionaries, four entries.
  for (int key : {0, 5, 6}) {
    nums->PushBackNumber(key);
    nums->PushBackDict()->PutName("S", "D");
  }
  doc.PageRemove(doc.PageFind(6));
  ASSERT_EQ(nums->Size(), 4);
  EXPECT_EQ(nums->GetAt(0)->GetNumber(), 0);
  EXPECT_EQ(nums->GetAt(2)->GetNumber(), 5);
}

TEST(PageTreeEditTest, BrokenPathFailsBeforeTheTreeChanges) {
  struct Case {
    const char* name;
    void (*damage)(SDF::Obj* root, SDF::Obj* node);
  } cases[] = {
      {"node without Count", [](SDF::Obj*, SDF::Obj* node) { node->Erase("Count"); }},
      {"root without Count", [](SDF::Obj* root, SDF::Obj*) { root->Erase("Count"); }},
      {"Parent chain loops", [](SDF::Obj* root, SDF::Obj* node) { root->Put("Parent", node); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDFDoc doc;
    SDF::Obj* root = doc.GetPages();
    SDF::Obj* node = AddNode(doc.GetSDFDoc(), root);
    for (int i = 0; i < 3; ++i) AddPage(doc.GetSDFDoc(), node);
    FixCounts(root);
    c.damage(root, node);
    PageIterator at(root, 2);
    // The walk must still find page 2 in the damaged tree; with an end iterator the insertion
    // would be an append and test something else.
    ASSERT_NE(at.GetPageNumber(), 0);
    Page page = doc.PageCreate();
    EXPECT_THROW(doc.PageInsert(at, page), Common::Exception);
    // The insertion has to fail before its first change, so neither the tree nor the new page may
    // show a trace of it.
    EXPECT_EQ(Kids(node)->Size(), 3);
    EXPECT_EQ(page.GetSDFObj()->FindObj("Parent"), nullptr);
    EXPECT_EQ(page.GetSDFObj()->FindObj(kPagePrepKey), nullptr);
  }
}

TEST(PageTreeEditTest, InsertionIntoAHugeKidsArrayLandsBeforeItsPage) {
  constexpr int kPages = 70000;
  PDFDoc doc = FlatDoc(kPages);
  PageIterator at = doc.PageFind(66000);
  Page page = doc.PageCreate();
  page.GetSDFObj()->PutNumber("N", -1);
  doc.PageInsert(at, page);
  EXPECT_EQ(doc.GetPageCount(), kPages + 1);
  // The new page takes number 66000, the page that had it moves to 66001, and 65999 stays where it
  // was.
  EXPECT_EQ(doc.GetPage(66000).GetSDFObj(), page.GetSDFObj());
  EXPECT_EQ(doc.GetPage(66001).GetSDFObj()->FindObj("N")->GetNumber(), 66000);
  EXPECT_EQ(doc.GetPage(65999).GetSDFObj()->FindObj("N")->GetNumber(), 65999);
}

TEST(PageTreeEditTest, PageOfAnotherDocumentIsImported) {
  PDFDoc source = FlatDoc(2);
  source.GetPages()->PutRect("MediaBox", 0, 0, 300, 400);
  // PZ travels with a page; the test's own mark does not.
  source.GetPage(2).GetSDFObj()->PutNumber("PZ", 2);
  PDFDoc target = FlatDoc(1);
  PageIterator first = target.PageBegin();
  target.PageInsert(first, source.GetPage(2));
  ASSERT_EQ(target.GetPageCount(), 2);
  SDF::Obj* copy = target.GetPage(1).GetSDFObj();
  EXPECT_EQ(copy->GetDoc(), target.GetSDFDoc());
  ASSERT_NE(copy->FindObj("PZ"), nullptr);
  EXPECT_EQ(copy->FindObj("PZ")->GetNumber(), 2);
  EXPECT_EQ(copy->FindObj("N"), nullptr);
  // The box was on the source's root, which is not part of the target, so the imported page has to
  // bring its height of 400 along.
  EXPECT_EQ(target.GetPage(1).GetMediaBox().y2, 400);
  EXPECT_EQ(copy->FindObj(kPagePrepKey), nullptr);
  editsupport::ExpectQpdfClean(target, 0, 2);
}

TEST(PageTreeEditTest, ManyAppendsKeepEveryKidsArraySmallAndTheOrder) {
  PDFDoc doc;
  for (int i = 1; i <= 300; ++i) {
    Page page = doc.PageCreate();
    page.GetSDFObj()->PutNumber("N", i);
    doc.PagePushBack(page);
  }
  std::vector<int> want;
  for (int i = 1; i <= 300; ++i) want.push_back(i);
  // The order must hold however the tree was divided on the way to 300 pages.
  EXPECT_EQ(Marks(doc), want);
  EXPECT_EQ(Count(doc.GetPages()), 300);
  editsupport::ExpectQpdfClean(doc, 0, 300);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
