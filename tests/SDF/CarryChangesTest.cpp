#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "DocTestSupport.h"
#include "SDF/CarryChanges.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"
#include "SaveTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using savetest::Decoded;
using savetest::Open;
using savetest::SaveToString;

// Two pages sharing resources (6) with a font (7), a content stream each
// (8, 9) and an array (10); number 5 is free.
std::string CarrySource() {
  return doctest::PagesFile(2)
      .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 6 0 R /Contents 8 0 R >>")
      .Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources 6 0 R /Contents 9 0 R >>")
      .Obj(6, "<< /Font << /F1 7 0 R >> >>")
      .Obj(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
      .Obj(8, "<< /Length 5 >>\nstream\nfirst\nendstream")
      .Obj(9, "<< /Length 6 >>\nstream\nsecond\nendstream")
      .Obj(10, "[1 2 3]")
      .Build();
}

Indirect* NewContent(SDFDoc& doc, const std::string& text) {
  return doc.CreateIndirectStream(text.data(), text.size());
}

TEST(CarryChangesTest, ChangedAndNewObjectsTravelInOrderWithSharedOnesStandingForThemselves) {
  const std::string file = CarrySource();
  RefPtr<SDFDoc> into = Open(file);
  RefPtr<SDFDoc> from = Open(file);
  const UInt32 shared = into->XRefSize();
  ASSERT_EQ(shared, from->XRefSize());

  // The destination's own edit of page 3 comes first.
  Obj* own_page = into->GetObj(3)->GetDirect(true);
  into->GetObj(3)->Put(Name("Contents"), NewContent(*into, "mine"));

  // The other edits page 4: new content, a new pair of objects that refer
  // to each other and to the shared font, and the array.
  Indirect* content = NewContent(*from, "theirs");
  Indirect* first = from->CreateIndirectDict();
  Indirect* second = from->CreateIndirectDict();
  first->Put(Name("Next"), second);
  first->Put(Name("Font"), from->GetObj(7));
  second->Put(Name("Back"), first);
  from->GetObj(4)->Put(Name("Contents"), content);
  from->GetObj(4)->Put(Name("Extra"), first);
  from->GetObj(10)->PushBack(from->GetObj(6));

  std::string why;
  ASSERT_TRUE(CarryChangedObjects(*into, *from, shared, &why)) << why;

  // New objects follow the destination's own, in the other's order.
  EXPECT_EQ(into->XRefSize(), shared + 4);
  Obj* page4 = into->GetObj(4);
  Obj* carried = page4->FindObj("Contents");
  ASSERT_NE(carried, nullptr);
  EXPECT_EQ(carried->GetObjNum(), shared + 1);
  EXPECT_EQ(Decoded(carried), "theirs");
  Obj* extra = page4->FindObj("Extra");
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->GetObjNum(), shared + 2);
  EXPECT_EQ(extra->FindObj("Next")->GetObjNum(), shared + 3);
  EXPECT_EQ(extra->FindObj("Next")->FindObj("Back"), extra);
  // Shared objects are the destination's own, not copies; what was not
  // changed keeps its entries.
  EXPECT_EQ(extra->FindObj("Font"), into->GetObj(7));
  EXPECT_EQ(page4->FindObj("Resources"), into->GetObj(6));
  EXPECT_EQ(page4->FindObj("Parent"), into->GetObj(2));
  Obj* array = into->GetObj(10);
  ASSERT_EQ(array->Size(), 4);
  EXPECT_EQ(array->GetAt(3), into->GetObj(6));
  // The destination's own edit stands, its page dictionary the same object.
  EXPECT_EQ(into->GetObj(3)->GetDirect(true), own_page);
  EXPECT_EQ(Decoded(into->GetObj(3)->FindObj("Contents")), "mine");

  // The saved file reads back with both edits.
  RefPtr<SDFDoc> reread = Open(SaveToString(*into, 0));
  EXPECT_EQ(Decoded(reread->GetObj(3)->FindObj("Contents")), "mine");
  EXPECT_EQ(Decoded(reread->GetObj(4)->FindObj("Contents")), "theirs");
  EXPECT_STREQ(reread->GetObj(4)->FindObj("Extra")->FindObj("Font")->FindObj("BaseFont")->GetName(), "Helvetica");
}

// Work split over copies of one file comes back together: what both copies
// changed alike (a mark set and taken again) is no conflict, and what the
// caller brings together itself (the catalog) is left to it, the new
// objects' numbers following the offset it is told.
TEST(CarryChangesTest, ChangesMadeAlikeAndEntriesLeftToTheCallerAreNoConflict) {
  const std::string file = CarrySource();
  RefPtr<SDFDoc> into = Open(file);
  RefPtr<SDFDoc> from = Open(file);
  const UInt32 shared = into->XRefSize();
  for (SDFDoc* doc : {into.Get(), from.Get()}) {
    doc->GetObj(7)->PutName("Name", "F1");
    doc->GetObj(7)->Erase("Name");
    doc->GetObj(6)->PutName("Both", "alike");
  }
  into->GetObj(1)->PutName("Mine", "yes");
  Indirect* record = from->CreateIndirectDict();
  from->GetObj(1)->Put(Name("Record"), record);
  from->GetObj(3)->PutName("Theirs", "yes");

  const UInt32 offset = into->XRefSize() - shared;
  const std::set<UInt32> left = {1};
  std::string why;
  ASSERT_TRUE(CarryChangedObjects(*into, *from, shared, &why, &left)) << why;
  // The catalog is the destination's; the record the other made is there
  // for the caller to refer to.
  EXPECT_EQ(into->GetObj(1)->FindObj("Record"), nullptr);
  EXPECT_STREQ(into->GetObj(1)->FindObj("Mine")->GetName(), "yes");
  EXPECT_TRUE(into->GetObj(record->GetObjNum() + offset)->IsDict());
  EXPECT_STREQ(into->GetObj(3)->FindObj("Theirs")->GetName(), "yes");
  EXPECT_STREQ(into->GetObj(6)->FindObj("Both")->GetName(), "alike");
  EXPECT_EQ(into->GetObj(7)->FindObj("Name"), nullptr);

  // Told apart only by a reference to an object each made for itself,
  // the two are unlike.
  RefPtr<SDFDoc> again = Open(file);
  RefPtr<SDFDoc> other = Open(file);
  again->GetObj(6)->Put(Name("New"), again->CreateIndirectDict());
  other->GetObj(6)->Put(Name("New"), other->CreateIndirectDict());
  EXPECT_FALSE(CarryChangedObjects(*again, *other, shared, &why));
  EXPECT_EQ(why, "Object 6 was changed by both documents");
}

TEST(CarryChangesTest, ChangesThatCannotTravelAreRefusedWithTheDestinationUnchanged) {
  struct Case {
    const char* name;
    std::function<void(SDFDoc& into, SDFDoc& from)> edit;
    UInt32 shared_extra;  // added to the shared table size
    const char* why;
  };
  const Case cases[] = {
      {"both change page 4",
       [](SDFDoc& into, SDFDoc& from) {
         into.GetObj(4)->PutName("Mine", "yes");
         from.GetObj(4)->PutName("Theirs", "yes");
       },
       0, "Object 4 was changed by both documents"},
      {"a shared stream changed",
       [](SDFDoc&, SDFDoc& from) { from.GetObj(9)->PutName("Changed", "yes"); },
       0, "Object 9 changed in a way that cannot travel"},
      {"the trailer changed",
       [](SDFDoc&, SDFDoc& from) { from.GetTrailer()->PutName("Changed", "yes"); },
       0, "The trailer was changed"},
      {"a table smaller than the shared size",
       [](SDFDoc&, SDFDoc& from) { from.GetObj(4)->PutName("Theirs", "yes"); },
       100, "The documents do not hold the shared table"},
  };
  const std::string file = CarrySource();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefPtr<SDFDoc> into = Open(file);
    RefPtr<SDFDoc> from = Open(file);
    const UInt32 shared = into->XRefSize();
    c.edit(*into, *from);
    from->CreateIndirectDict()->PutName("New", "yes");
    const UInt32 size_before = into->XRefSize();
    std::string why;
    EXPECT_FALSE(CarryChangedObjects(*into, *from, shared + c.shared_extra, &why));
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(into->XRefSize(), size_before);
    EXPECT_EQ(into->GetObj(4)->FindObj("Theirs"), nullptr);
  }
}

// New objects numbered in the order the caller lists them: a reference
// between them names the copy wherever it went; an order that leaves one
// out or lists one twice is refused before anything travels.
TEST(CarryChangesTest, NewObjectsTakeTheNumbersOfTheOrderGiven) {
  const std::string file = CarrySource();
  for (const char* name : {"reversed", "short", "twice", "not new"}) {
    SCOPED_TRACE(name);
    RefPtr<SDFDoc> into = Open(file);
    RefPtr<SDFDoc> from = Open(file);
    const UInt32 shared = into->XRefSize();
    Indirect* first = from->CreateIndirectDict();
    Indirect* second = from->CreateIndirectDict();
    Indirect* third = from->CreateIndirectDict();
    first->PutName("Name", "first");
    first->Put(Name("Next"), second);
    second->PutName("Name", "second");
    third->PutName("Name", "third");
    from->GetObj(4)->Put(Name("Extra"), first);
    std::vector<UInt32> order{shared + 2, shared + 1, shared};
    if (std::string(name) == "short") order.pop_back();
    if (std::string(name) == "twice") order.back() = shared + 1;
    if (std::string(name) == "not new") order.back() = 4;
    std::string why;
    const bool carried = CarryChangedObjects(*into, *from, shared, &why, nullptr, &order);
    if (std::string(name) != "reversed") {
      EXPECT_FALSE(carried);
      EXPECT_FALSE(why.empty());
      EXPECT_EQ(into->XRefSize(), shared);
      EXPECT_EQ(into->GetObj(4)->FindObj("Extra"), nullptr);
      continue;
    }
    ASSERT_TRUE(carried) << why;
    ASSERT_EQ(into->XRefSize(), shared + 3);
    EXPECT_STREQ(into->GetObj(shared)->FindObj("Name")->GetName(), "third");
    EXPECT_STREQ(into->GetObj(shared + 1)->FindObj("Name")->GetName(), "second");
    EXPECT_STREQ(into->GetObj(shared + 2)->FindObj("Name")->GetName(), "first");
    Obj* extra = into->GetObj(4)->FindObj("Extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->GetObjNum(), shared + 2);
    EXPECT_EQ(extra->FindObj("Next")->GetObjNum(), shared + 1);
  }
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
