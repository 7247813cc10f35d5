/*
 * Checks how destinations and actions lead to a page, from named lookups to links and bookmarks.
 * NavDoc builds the shared document, with destinations stored as arrays, as dictionaries and under
 * names. Most tests follow the same path: an action yields a destination, a name is resolved to
 * its stored value, and the first entry of that value gives the page. That entry may be a page
 * reference or a zero-based number, and a number that matches no page comes back as the number
 * object itself. Results are mostly compared by pointer, so they must be the document's own
 * objects and not copies.
 */
#include "PDF/Destination.h"
#include "PDF/Action.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Common/Exception.h"
#include "PDF/Bookmark.h"
#include "SDF/DocTestSupport.h"
#include "SDF/Indirect.h"
#include "SDF/NameTree.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"
#include "SDF/SaveTestSupport.h"

namespace kyv {
namespace PDF {
namespace {

using SDF::Obj;

// Pages 3..6 (four pages); 10 a named-destination tree, 11 the old Dests
// dictionary when asked for.
RefPtr<SDF::SDFDoc> NavDoc(bool with_dests_dict, int pages = 4) {
  auto b = SDF::doctest::PagesFile(pages);
  std::string catalog = "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 10 0 R >>";
  if (with_dests_dict) catalog += " /Dests 11 0 R";
  catalog += " >>";
  // The tree holds one value of each kind: chap1 a dictionary around /D, num a plain number that
  // is no destination, and page3 a bare array. The keys stand in sorted order, as a name tree
  // requires. Despite its name, chap1 leads to object 4, the second page.
  b.Obj(1, catalog)
      .Obj(10, "<< /Names [(chap1) << /D [4 0 R /Fit] >> (num) 5 (page3) [5 0 R /FitH 700]] >>")
      .Obj(11, "<< /old [3 0 R /XYZ 0 0 0] /bad 7 >>")
      .Obj(20, "[3 /XYZ 0 792 0]")
      .Obj(21, "<< /S /GoTo /D (chap1) >>")
      .Obj(22, "<< /S /URI /URI (http://x) >>")
      .Obj(23, "<< /S /GoTo >>")
      .Obj(30, "<< /Type /Annot /Subtype /Link /A << /S /GoTo /D [0 /Fit] >> >>")
      .Obj(31, "<< /Type /Annot /Subtype /Link /A 22 0 R >>");
  return SDF::savetest::Open(b.Build());
}

TEST(DestinationTest, ResolvesNamesStringsAndArrays) {
  RefPtr<SDF::SDFDoc> doc = NavDoc(false);
  Obj* tree = doc->GetObj(10);
  // The length 5 leaves out the terminating zero. The tree's value is fetched directly so that the
  // resolver can be held to the same object, still wrapped in its dictionary.
  Obj* chap1 = SDF::NameTree(tree).GetValue(reinterpret_cast<const UChar*>("chap1"), 5);
  Obj* s = doc->GetObj(21)->FindObj("D");
  EXPECT_EQ(ResolveNamedDestination(s), chap1);
  // A number value is no destination.
  doc->GetObj(23)->PutString("D", "num");
  EXPECT_EQ(ResolveNamedDestination(doc->GetObj(23)->FindObj("D")), nullptr);
  // Without a Dests dictionary a name is looked up in the tree.
  doc->GetObj(23)->PutName("D", "page3");
  Obj* named = ResolveNamedDestination(doc->GetObj(23)->FindObj("D"));
  ASSERT_NE(named, nullptr);
  EXPECT_TRUE(named->IsArray());
  // An explicit array needs no lookup and is returned as it is.
  EXPECT_EQ(ResolveNamedDestination(doc->GetObj(20)), doc->GetObj(20));
  EXPECT_EQ(ResolveNamedDestination(nullptr), nullptr);
}

TEST(DestinationTest, ADestsDictionaryIsTheOnlyPlaceForNames) {
  RefPtr<SDF::SDFDoc> doc = NavDoc(true);
  Obj* holder = doc->GetObj(23);
  holder->PutName("D", "page3");
  // The tree does hold page3, but once the catalog has a /Dests dictionary, names are not looked
  // up in the tree as a fallback.
  EXPECT_EQ(ResolveNamedDestination(holder->FindObj("D")), nullptr);
  holder->PutName("D", "old");
  EXPECT_EQ(ResolveNamedDestination(holder->FindObj("D")), doc->GetObj(11)->FindObj("old"));
  holder->PutName("D", "bad");
  // The key bad is found, but its value is the number 7, which is refused just as in the tree.
  EXPECT_EQ(ResolveNamedDestination(holder->FindObj("D")), nullptr);
}

TEST(DestinationTest, PageGivenByNumberIsAZeroBasedIndex) {
  RefPtr<SDF::SDFDoc> doc = NavDoc(false);
  // [3 /XYZ 0 792 0] is on page 4 of a four-page document.
  EXPECT_EQ(IMPL_KYV_DestinationGetPage(doc->GetObj(20)), doc->GetObj(6));
  // With two pages the usable indexes are 0 and 1, so index 3 finds no page. Callers therefore
  // have to check for a number before they treat the result as a page.
  RefPtr<SDF::SDFDoc> two = NavDoc(false, 2);
  Obj* page = IMPL_KYV_DestinationGetPage(two->GetObj(20));
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->IsNumber());
  EXPECT_EQ(page->GetNumber(), 3);
  // Indexes outside Int32, negative or not finite give the number back.
  for (const char* body : {"[-1 /Fit]", "[99999999999 /Fit]", "[-99999999999 /Fit]", "[2147483647 /Fit]"}) {
    // 2147483647 is the largest Int32, so adding one for a one-based page number would overflow.
    // The two values of eleven nines do not fit Int32 at all.
    RefPtr<SDF::SDFDoc> d = SDF::savetest::Open(SDF::doctest::PagesFile(2).Obj(40, body).Build());
    Obj* p = IMPL_KYV_DestinationGetPage(d->GetObj(40));
    ASSERT_NE(p, nullptr) << body;
    EXPECT_TRUE(p->IsNumber()) << body;
  }
  // PDF number syntax has no way to write NaN or infinity, so these arrays are built in memory.
  // 1e300 is finite but far outside Int32.
  for (double v : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300}) {
    Obj* arr = two->CreateIndirectArray();
    arr->PushBack(new SDF::Number(v));
    arr->PushBackName("Fit");
    Obj* p = IMPL_KYV_DestinationGetPage(arr);
    ASSERT_NE(p, nullptr) << v;
    EXPECT_TRUE(p->IsNumber()) << v;
  }
}

TEST(DestinationTest, ValidityTable) {
  RefPtr<SDF::SDFDoc> doc = SDF::savetest::Open(SDF::doctest::PagesFile(1)
                                                    .Obj(40, "[3 0 R]")
                                                    .Obj(41, "[3 0 R /Fit]")
                                                    .Obj(42, "[5 /Fit]")
                                                    .Obj(43, "[3 0 R 1]")
                                                    .Obj(44, "<< /Foo 1 >>")
                                                    .Obj(45, "<< /D [3 0 R /Fit] >>")
                                                    .Obj(46, "<< /D 7 >>")
                                                    .Obj(47, "/Name")
                                                    .Build());
  struct Case {
    UInt32 num;
    bool valid;
  };
  // Validity is a matter of form: [5 /Fit] passes although the document has one page. The second
  // entry must be present and be a name, a dictionary needs a usable /D, and a bare name is not
  // looked up here.
  for (const Case& c : {Case{40, false}, Case{41, true}, Case{42, true}, Case{43, false},
                        Case{44, false}, Case{45, true}, Case{46, false}, Case{47, false}}) {
    EXPECT_EQ(IMPL_KYV_DestinationIsValid(doc->GetObj(c.num)), c.valid) << c.num;
  }
  EXPECT_FALSE(IMPL_KYV_DestinationIsValid(nullptr));
  // Where the validity check answers false, asking for the explicit array throws, for null as
  // well.
  EXPECT_THROW(IMPL_KYV_DestinationGetExplicitDestObj(doc->GetObj(44)), Common::Exception);
  EXPECT_THROW(IMPL_KYV_DestinationGetExplicitDestObj(nullptr), Common::Exception);
}

TEST(DestinationTest, FitTypesAreCaseSensitive) {
  RefPtr<SDF::SDFDoc> doc = SDF::savetest::Open(SDF::doctest::PagesFile(1)
                                                    .Obj(40, "[3 0 R /FitBH 6]")
                                                    .Obj(41, "[3 0 R /Fith 1]")
                                                    .Obj(42, "[3 0 R /XYZ 0 792 0]")
                                                    .Obj(43, "[3 0 R /FitR 0 0 1 1]")
                                                    .Obj(44, "[3 0 R 1]")
                                                    .Build());
  EXPECT_EQ(Destination(doc->GetObj(40)).GetFitType(), Destination::e_FitBH);
  // Fith differs from FitH in one letter's case, so it counts as an unknown name and falls back to
  // e_Fit.
  EXPECT_EQ(Destination(doc->GetObj(41)).GetFitType(), Destination::e_Fit);
  EXPECT_EQ(Destination(doc->GetObj(42)).GetFitType(), Destination::e_XYZ);
  EXPECT_EQ(Destination(doc->GetObj(43)).GetFitType(), Destination::e_FitR);
  // An unknown name has a fallback, but a second entry that is no name at all has none.
  EXPECT_THROW(Destination(doc->GetObj(44)).GetFitType(), Common::Exception);
}

TEST(DestinationTest, CreateXYZNeedsAnIndirectPage) {
  RefPtr<SDF::SDFDoc> doc = NavDoc(false);
  const UInt32 before = doc->XRefSize();
  // This dictionary sits directly inside object 22 and has no object number, so a destination
  // could not refer to it.
  Obj* direct = doc->GetObj(22)->PutDict("P");
  EXPECT_THROW(IMPL_KYV_DestinationCreateXYZ(direct, 0, 0, 0), Common::Exception);
  EXPECT_THROW(IMPL_KYV_DestinationCreateXYZ(nullptr, 0, 0, 0), Common::Exception);
  // The page is checked before anything is created: a refused call leaves no orphan array in the
  // cross-reference table.
  EXPECT_EQ(doc->XRefSize(), before);
  Obj* dest = IMPL_KYV_DestinationCreateXYZ(doc->GetObj(3), 10, 20, 0);
  ASSERT_TRUE(dest->IsIndirect());
  // The five entries are the page, /XYZ, left, top and zoom, so the 20 passed as top is found at
  // index 3.
  EXPECT_EQ(dest->Size(), 5);
  EXPECT_EQ(IMPL_KYV_DestinationGetPage(dest), doc->GetObj(3));
  EXPECT_EQ(dest->GetAt(3)->GetNumber(), 20);
  // A zoom of 0 is stored as a number, not as null.
  EXPECT_TRUE(dest->GetAt(4)->IsNumber());
  EXPECT_THROW(IMPL_KYV_DestinationSetPage(dest, direct), Common::Exception);
}

TEST(DestinationTest, BindLinkGivesNumberedDestinationsTheirPage) {
  RefPtr<SDF::SDFDoc> doc = NavDoc(false);
  BindLinkDestinationPage(doc->GetObj(30));
  Obj* d = doc->GetObj(30)->FindObj("A")->FindObj("D");
  // The link held [0 /Fit]; index 0 is the first page, object 3, which now stands in the array in
  // place of the number.
  EXPECT_EQ(d->GetAt(0), doc->GetObj(3));
  // A URI link is left as it was.
  BindLinkDestinationPage(doc->GetObj(31));
  EXPECT_EQ(doc->GetObj(22)->FindObj("D"), nullptr);
  // A null link is accepted and ignored.
  BindLinkDestinationPage(nullptr);
}

TEST(DestinationTest, TheDummyPageOfABrokenTreeIsNeverStored) {
  // Page 2 of the tree is missing: the page iterator stands the dummy page
  // in for it, which no destination may hold.
  RefPtr<SDF::SDFDoc> doc = SDF::savetest::Open(
      SDF::doctest::PagesFile(1)
          .Obj(2, "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>")
          .Obj(30, "<< /Type /Annot /Subtype /Link /A << /S /GoTo /D [1 /Fit] >> >>")
          .Build());
  Obj* dest = doc->GetObj(30)->FindObj("A")->FindObj("D");
  // Index 1 picks the second kid, 9 0 R, an object the file does not define.
  Obj* page = IMPL_KYV_DestinationGetPage(dest);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->IsDummyPage());
  // The dummy page passes the null check, so storing it has to be refused separately, both when
  // setting a page and when creating a destination.
  EXPECT_THROW(IMPL_KYV_DestinationSetPage(dest, page), Common::Exception);
  EXPECT_THROW(IMPL_KYV_DestinationCreateXYZ(page, 0, 0, 0), Common::Exception);
  // Binding performs the same lookup but, unlike the setter, must not throw, since one broken link
  // would otherwise stop its caller.
  BindLinkDestinationPage(doc->GetObj(30));
  EXPECT_FALSE(dest->GetAt(0)->IsDummyPage());
}

TEST(ActionTest, TypeTable) {
  RefPtr<SDF::SDFDoc> doc = SDF::savetest::Open(SDF::doctest::PagesFile(1)
                                                    .Obj(40, "[3 0 R /Fit]")
                                                    .Obj(41, "/Name")
                                                    .Obj(42, "(str)")
                                                    .Obj(43, "12")
                                                    .Obj(44, "<< /S /Foo >>")
                                                    .Obj(45, "<< /S /Unknown >>")
                                                    .Obj(46, "<< /Type /Action >>")
                                                    .Obj(47, "<< /S /URI >>")
                                                    .Obj(48, "<< /S /GoToDp >>")
                                                    .Obj(49, "<< /S /JavaScript >>")
                                                    .Build());
  struct Case {
    UInt32 num;
    Int32 type;
  };
  // Arrays, names, strings and numbers all give 0, because a bare destination is taken as an
  // action that goes there. 20 covers a dictionary whose /S is missing or not recognised. The
  // numbers are written out instead of the enumerators, so a renumbered enum fails here.
  for (const Case& c : {Case{40, 0}, Case{41, 0}, Case{42, 0}, Case{43, 0}, Case{44, 20},
                        Case{45, 20}, Case{46, 20}, Case{47, 5}, Case{48, 19}, Case{49, 13}}) {
    EXPECT_EQ(IMPL_KYV_ActionGetType(doc->GetObj(c.num)), c.type) << c.num;
  }
  EXPECT_THROW(IMPL_KYV_ActionGetType(nullptr), Common::Exception);
  EXPECT_STREQ(Action::GetTypeName(Action::e_SubmitForm), "SubmitForm");
}

TEST(ActionTest, GetDestLeadsToThePage) {
  RefPtr<SDF::SDFDoc> doc = NavDoc(false);
  Obj* dest = Action(doc->GetObj(21)).GetDest();
  ASSERT_TRUE(IMPL_KYV_DestinationIsValid(dest));
  // The action names chap1, whose array starts with 4 0 R.
  EXPECT_EQ(IMPL_KYV_DestinationGetPage(dest), doc->GetObj(4));
  EXPECT_EQ(Action(doc->GetObj(22)).GetDest(), nullptr);
  // A GoTo action without /D gives null, the same answer as an action of another kind.
  EXPECT_EQ(Action(doc->GetObj(23)).GetDest(), nullptr);
  // A bare array passed as the action is its own destination.
  EXPECT_EQ(Action(doc->GetObj(20)).GetDest(), doc->GetObj(20));
  EXPECT_EQ(Action(nullptr).GetDest(), nullptr);
}

TEST(ActionTest, EveryBookmarkLeadsToItsPage) {
  RefPtr<SDF::SDFDoc> doc = NavDoc(false);
  Obj* catalog = doc->GetTrailer()->FindObj("Root");
  Obj* outlines = doc->CreateIndirectDict();
  catalog->Put("Outlines", outlines);
  Obj* a = IMPL_KYV_BookmarkCreate(doc.Get(), UString("a"));
  // The new item is not yet part of the outline, so the test links it by hand as first and last
  // child and sets its parent before a sibling is added.
  outlines->Put("First", a);
  outlines->Put("Last", a);
  a->Put("Parent", outlines);
  IMPL_KYV_BookmarkSetAction(a, doc->GetObj(21));
  Obj* b = IMPL_KYV_BookmarkAddNext(a, UString("b"));
  // The second bookmark has a /Dest and no action, so the loop covers both ways of storing a
  // target. The name page3 resolves through the tree because this document was built without a
  // /Dests dictionary.
  b->PutName("Dest", "page3");
  std::vector<Obj*> pages;
  for (Obj* item = IMPL_KYV_PDFDocGetFirstBookmark(doc.Get()); item;
       item = IMPL_KYV_BookmarkGetNext(item)) {
    Obj* dest = Action(IMPL_KYV_BookmarkGetAction(item)).GetDest();
    ASSERT_TRUE(IMPL_KYV_DestinationIsValid(dest));
    pages.push_back(IMPL_KYV_DestinationGetPage(dest));
  }
  // The order is that of the sibling links: a reaches object 4 through chap1, then b reaches
  // object 5 through page3.
  EXPECT_EQ(pages, (std::vector<Obj*>{doc->GetObj(4), doc->GetObj(5)}));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
