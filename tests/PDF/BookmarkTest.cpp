/*
 * Exercises the outline functions on small documents built in memory, along with the structure
 * tree root and inherited page attributes. Items are linked either through the add functions,
 * which keep the Count entries up to date, or by writing dictionary entries by hand to make broken
 * trees. Asking for the first bookmark checks the outline for loops and records the links to be
 * ignored in the document, and the next, child and has-children calls then follow those records.
 * After a change made by hand, the first bookmark must therefore be fetched again before the other
 * calls are tested.
 */
#include "PDF/Bookmark.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace {

using SDF::Obj;

class BookmarkTest : public ::testing::Test {
protected:
  BookmarkTest() : m_doc(IMPL_KYV_PDFDocCreate()) {
    // The create call hands over one reference and the RefPtr adds a second. Without this release
    // the count would never reach zero and the document would leak.
    m_doc->Release();  // the RefPtr took its own reference
  }
  // Makes an item that is not linked yet, so it has no Parent and can still be passed to the add
  // functions.
  Obj* Item(const char* title) { return IMPL_KYV_BookmarkCreate(m_doc.Get(), UString(title)); }
  // Returns the outline dictionary, creating it in the catalog on the first call. It starts
  // without Count, First or Last, so tests add what they need.
  Obj* Root() {
    Obj* catalog = m_doc->GetImpl()->GetRoot();
    if (Obj* o = catalog->FindObj("Outlines")) return o;
    Obj* outlines = m_doc->CreateIndirectDict();
    catalog->Put("Outlines", outlines);
    return outlines;
  }
  Int32 Count(Obj* o) { return IMPL_KYV_BookmarkGetOpenCount(o); }
  std::string Title(Obj* o) { return o->FindObj("Title")->GetAsPDFText(); }
  // Lists the titles of the top items and their direct children, the latter indented by two
  // spaces; deeper levels are not visited. It keeps no set of visited items, so it ends on a
  // looping outline only because the loop check has cut the bad links.
  std::vector<std::string> WalkTitles() {
    std::vector<std::string> out;
    std::vector<Obj*> stack;
    for (Obj* top = IMPL_KYV_PDFDocGetFirstBookmark(m_doc.Get()); top;
         top = IMPL_KYV_BookmarkGetNext(top)) {
      out.push_back(Title(top));
      for (Obj* k = IMPL_KYV_BookmarkGetFirstChild(top); k; k = IMPL_KYV_BookmarkGetNext(k))
        out.push_back("  " + Title(k));
    }
    return out;
  }
  RefPtr<SDF::SDFDoc> m_doc;
};

TEST_F(BookmarkTest, CountTable) {
  // root (open, Count 0 given) > a (open) > b (closed, -3) > c (no Count)
  Obj* root = Item("root");
  root->PutNumber("Count", 0);
  Obj* a = IMPL_KYV_BookmarkAddChild(root, UString("a"));
  EXPECT_EQ(Count(root), 1);
  EXPECT_EQ(Count(a), 0);
  EXPECT_EQ(root->FindObj("First"), a);
  EXPECT_EQ(root->FindObj("Last"), a);

  // First child of a: a gets Count 1, root grows by 1.
  Obj* b = IMPL_KYV_BookmarkAddChild(a, UString("b"));
  EXPECT_EQ(Count(a), 1);
  EXPECT_EQ(Count(root), 2);

  // b closed with -3: a child makes it -4 and nothing above changes.
  Obj* b1 = IMPL_KYV_BookmarkAddChild(b, UString("b1"));
  b->PutNumber("Count", -3);
  IMPL_KYV_BookmarkAddChild(b, UString("b2"));
  EXPECT_EQ(Count(b), -4);
  EXPECT_EQ(Count(a), 2);
  EXPECT_EQ(Count(root), 3);

  // An open item with Count 5 weighs 6; a closed one with -5 weighs 1.
  Obj* open5 = Item("open5");
  open5->PutNumber("Count", 5);
  // The item itself plus its 5 visible descendants: a goes from 2 to 8. The closed item below
  // hides its descendants and adds 1, which makes 9.
  IMPL_KYV_BookmarkAddNext(b, open5);
  EXPECT_EQ(Count(a), 8);
  Obj* closed5 = Item("closed5");
  closed5->PutNumber("Count", -5);
  // The order under a is now closed5, b, open5, so both ends of the child list had to be updated.
  IMPL_KYV_BookmarkAddPrev(b, closed5);
  EXPECT_EQ(Count(a), 9);
  EXPECT_EQ(a->FindObj("First"), closed5);
  EXPECT_EQ(a->FindObj("Last"), open5);

  // Children but no Count: nothing changes anywhere.
  b1->PutNumber("Count", 0);
  Obj* leaf = IMPL_KYV_BookmarkAddChild(b1, UString("leaf"));
  // Now b1 has a child but no Count. This differs from a above, which had neither and was given a
  // Count of 1 with its first child; here no Count is made up.
  b1->Erase("Count");
  const Int32 before = Count(root);
  IMPL_KYV_BookmarkAddChild(b1, UString("leaf2"));
  EXPECT_EQ(b1->FindObj("Count"), nullptr);
  EXPECT_EQ(Count(root), before);
  (void)leaf;

  // Linking an item that already has a Parent fails and changes nothing.
  try {
    // The Parent entry is what marks b as linked. The refusal comes before the links are touched,
    // so b still belongs to a.
    IMPL_KYV_BookmarkAddChild(root, b);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Bookmark is linked to the bookmark tree");
  }
  EXPECT_EQ(b->FindObj("Parent"), a);
  EXPECT_THROW(IMPL_KYV_BookmarkAddChild(nullptr, UString("x")), Common::Exception);
}

TEST_F(BookmarkTest, OpenCountsClampAndParentLoopsEnd) {
  Obj* x = Item("x");
  Obj* y = Item("y");
  x->Put("Parent", y);
  y->Put("Parent", x);
  x->PutNumber("Count", 1);
  y->PutNumber("Count", 1);
  // Each item on the loop is changed once, so both counts go from 1 to 2.
  UpdateOpenCount(x, 1);  // ends: the Parent chain loops
  EXPECT_EQ(Count(x), 2);
  EXPECT_EQ(Count(y), 2);

  // Values beyond 32 bits are clamped to the nearest limit, for Count as for the flags in F, and a
  // fraction is cut off: 2.7 reads as 2.
  x->PutNumber("Count", 1e12);
  EXPECT_EQ(Count(x), 2147483647);
  x->PutNumber("Count", -1e12);
  // The smallest 32-bit value is written as a difference because 2147483648 does not fit in an int
  // before the minus sign is applied.
  EXPECT_EQ(Count(x), -2147483647 - 1);
  x->PutNumber("F", 5e10);
  EXPECT_EQ(IMPL_KYV_BookmarkGetFlags(x), 2147483647);
  x->PutNumber("Count", 2.7);
  EXPECT_EQ(Count(x), 2);
}

TEST_F(BookmarkTest, ActionsColoursAndFlags) {
  Obj* i = Item("i");
  EXPECT_EQ(IMPL_KYV_BookmarkGetColor(i), (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(IMPL_KYV_BookmarkGetFlags(i), 0);
  IMPL_KYV_BookmarkSetColor(i, 1, 0.5, 0);
  EXPECT_EQ(IMPL_KYV_BookmarkGetColor(i), (std::array<double, 3>{1, 0.5, 0}));
  IMPL_KYV_BookmarkSetFlags(i, 2);
  EXPECT_EQ(IMPL_KYV_BookmarkGetFlags(i), 2);
  Obj* action = m_doc->CreateIndirectDict();
  IMPL_KYV_BookmarkSetAction(i, action);
  EXPECT_EQ(IMPL_KYV_BookmarkGetAction(i), action);
  Obj* dest = m_doc->CreateIndirectArray();
  // An array is a destination and is stored as Dest, a dictionary as A. Setting one removes the
  // other, which is why the next test has to write A by hand to have both.
  IMPL_KYV_BookmarkSetAction(i, dest);
  EXPECT_EQ(i->FindObj("A"), nullptr);
  EXPECT_EQ(IMPL_KYV_BookmarkGetAction(i), dest);
  i->Put("A", action);  // both: Dest wins
  EXPECT_EQ(IMPL_KYV_BookmarkGetAction(i), dest);
}

TEST_F(BookmarkTest, LoopCheckCutsLoopsAndSecondParents) {
  RefPtr<SDF::SDFDoc> no_catalog(new SDF::SDFDoc());
  // Three kinds of document have no first bookmark and give null: one without a catalog, one whose
  // catalog has no Outlines and, after Root() below, one whose outline has no First.
  EXPECT_EQ(IMPL_KYV_PDFDocGetFirstBookmark(no_catalog.Get()), nullptr);
  EXPECT_EQ(IMPL_KYV_PDFDocGetFirstBookmark(m_doc.Get()), nullptr);
  Obj* root = Root();
  EXPECT_EQ(IMPL_KYV_PDFDocGetFirstBookmark(m_doc.Get()), nullptr);
  root->PutNumber("Count", 0);
  Obj* first = IMPL_KYV_BookmarkAddChild(root, UString("one"));
  Obj* two = IMPL_KYV_BookmarkAddChild(root, UString("two"));
  Obj* kid = IMPL_KYV_BookmarkAddChild(first, UString("kid"));
  EXPECT_EQ(WalkTitles(), (std::vector<std::string>{"one", "  kid", "two"}));

  // The last item's Next points back to the first.
  two->Put("Next", first);
  EXPECT_EQ(WalkTitles(), (std::vector<std::string>{"one", "  kid", "two"}));
  // The cut is recorded under the item that holds the bad link, here two, and not under the item
  // it points to.
  EXPECT_EQ(m_doc->GetImpl()->m_outline_next_cut.count(two), 1u);
  two->Erase("Next");

  // The same item under two parents stays under the first met.
  two->Put("First", kid);
  two->Put("Last", kid);
  EXPECT_EQ(WalkTitles(), (std::vector<std::string>{"one", "  kid", "two"}));
  EXPECT_FALSE(IMPL_KYV_BookmarkHasChildren(two));

  // An item whose First is its own parent, at a PDF/A level: violation 11.
  two->Erase("First");
  two->Erase("Last");
  kid->Put("First", first);
  // The level has to be set before the walk, because the violation is reported by the loop check
  // that the walk starts.
  m_doc->GetImpl()->SetConformanceLevel(2);
  EXPECT_EQ(WalkTitles(), (std::vector<std::string>{"one", "  kid", "two"}));
  EXPECT_FALSE(IMPL_KYV_BookmarkHasChildren(kid));
  EXPECT_TRUE(m_doc->GetImpl()->GetComplianceErrors().Has(11));

  // A clean outline again: the records start clean each time.
  kid->Erase("First");
  // Called only to run the loop check again; the titles do not matter here.
  WalkTitles();
  EXPECT_TRUE(m_doc->GetImpl()->m_outline_child_cut.empty());
  EXPECT_TRUE(m_doc->GetImpl()->m_outline_next_cut.empty());
}

TEST_F(BookmarkTest, VeryDeepOutlineIsCheckedWithoutRecursion) {
  Obj* root = Root();
  Obj* item = Item("0");
  root->Put("First", item);
  root->Put("Last", item);
  // Builds one chain of 300000 nested items, linked by First alone. A check that called itself for
  // each level would be likely to run out of stack here.
  for (int i = 0; i < 300000; ++i) {
    Obj* child = m_doc->CreateIndirectDict();
    item->Put("First", child);
    item = child;
  }
  // The deepest item points back to the top one, so the cut has to be recorded at the very end of
  // the chain.
  item->Put("First", root->FindObj("First"));  // and a loop at the bottom
  ASSERT_NE(IMPL_KYV_PDFDocGetFirstBookmark(m_doc.Get()), nullptr);
  EXPECT_EQ(m_doc->GetImpl()->m_outline_child_cut.count(item), 1u);
}

TEST_F(BookmarkTest, StructTreeRootAndInheritedAttributes) {
  EXPECT_EQ(IMPL_KYV_PDFDocGetStructTreeRoot(m_doc.Get()), nullptr);
  Obj* str = m_doc->CreateIndirectDict();
  m_doc->GetImpl()->GetRoot()->Put("StructTreeRoot", str);
  EXPECT_EQ(IMPL_KYV_PDFDocGetStructTreeRoot(m_doc.Get()), str);

  Obj* top = m_doc->CreateIndirectDict();
  Obj* mid = m_doc->CreateIndirectDict();
  Obj* page = m_doc->CreateIndirectDict();
  mid->Put("Parent", top);
  page->Put("Parent", mid);
  top->PutNumber("Rotate", 90);
  page->PutArray("MediaBox");
  Obj* holder = nullptr;
  // The holder receives the dictionary in which the value was found: the page itself for MediaBox,
  // but two levels up for Rotate. The last argument is the length of the key.
  EXPECT_NE(FindInheritedAttributeWithHolder(page, holder, "MediaBox", 8), nullptr);
  EXPECT_EQ(holder, page);
  EXPECT_EQ(FindInheritedAttributeWithHolder(page, holder, "Rotate", 6)->GetNumber(), 90);
  EXPECT_EQ(holder, top);
  EXPECT_EQ(FindInheritedAttributeWithHolder(page, holder, "CropBox", 7), nullptr);
  // The chain now runs page, mid, top and back to page. A key that none of them has must still end
  // the search with null.
  top->Put("Parent", page);  // a loop through three dictionaries
  EXPECT_EQ(FindInheritedAttributeWithHolder(page, holder, "CropBox", 7), nullptr);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
