/*
 * Pins down how Array edits its elements and what those edits do to ownership and the changed
 * mark. Where the mark matters, the array hangs under an indirect object of a LazyDoc, and
 * ClearDirty runs before the edit under test so that a mark seen afterwards can only come from
 * that edit. An Array declared on the stack has no owner and shows the behaviour outside a
 * document. Contents are compared through WriteToString, failures through the text MessageOf gives
 * back.
 */
#include "SDF/Array.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "ObjTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using objtest::LazyDoc;
using objtest::MessageOf;
using objtest::WriteToString;

TEST(ArrayTest, InsertPositionsBeyondTheEndAppend) {
  Array array;
  array.PushBackNumber(0);
  array.PushBackNumber(1);
  // Index 5 lies past the two elements and -1 before them, yet both append, giving [0 1 2 3].
  // After -1 goes to the front, index 1 is a real position, so 9 lands before the 0.
  array.Insert(5, new Number(2));
  array.Insert(-1, new Number(3));
  array.PushFront(new Number(-1));
  array.Insert(1, new Number(9));
  EXPECT_EQ(WriteToString(array), "[-1 9 0 1 2 3]");
}

TEST(ArrayTest, OutOfRangeIndexesFailOrDoNothing) {
  LazyDoc doc;
  Indirect* array = doc.Doc()->CreateIndirectArray();
  array->PushBackNumber(1);
  array->ClearDirty();
  // Erasing out of range is silent and leaves no mark, whereas GetAt with the same two indexes
  // fails with a message.
  array->EraseAt(1);
  array->EraseAt(-1);
  EXPECT_EQ(array->Size(), 1);
  EXPECT_FALSE(array->IsDirty());
  EXPECT_EQ(MessageOf([&] { array->GetAt(-1); }), "Array::GetAt - Index is out of range");
  EXPECT_EQ(MessageOf([&] { array->GetAt(1); }), "Array::GetAt - Index is out of range");
  EXPECT_EQ(MessageOf([&] { array->Insert(0, nullptr); }), "Obj can't be NULL (0)");
  EXPECT_EQ(MessageOf([&] { array->Replace(0, nullptr); }), "Obj can't be NULL (0)");
}

TEST(ArrayTest, ReplaceOutOfRangeLeavesTheNewObjectWithTheCaller) {
  LazyDoc doc;
  Indirect* array = doc.Doc()->CreateIndirectArray();
  // The failing Replace does not take ownership, so the unique_ptr still has to free the number.
  auto replacement = std::make_unique<Number>(5);
  EXPECT_EQ(MessageOf([&] { array->Replace(3, replacement.get()); }),
            "Array::Replace: Index is out of range");
  // Re-owned before the index test, as the order of checks requires.
  EXPECT_EQ(replacement->GetIndirect(), array);
  replacement->SetOwner(nullptr);
}

TEST(ArrayTest, ReplaceByItselfDoesNotMark) {
  LazyDoc doc;
  Indirect* array = doc.Doc()->CreateIndirectArray();
  Obj* element = array->PushBackNumber(1);
  array->ClearDirty();
  // Putting back the pointer already stored at index 0 is no change; a different Number at the
  // same index is one.
  array->Replace(0, element);
  EXPECT_FALSE(array->IsDirty());
  array->Replace(0, new Number(2));
  EXPECT_TRUE(array->IsDirty());
  EXPECT_EQ(array->GetAt(0)->GetNumber(), 2);
}

TEST(ArrayTest, GetObjIndexComparesPointers) {
  LazyDoc doc;
  Indirect* ref = doc.Doc()->CreateIndirectDict();
  Array array;
  array.PushBackNumber(1);
  array.PushBack(ref);
  array.PushBack(ref);
  // Holds the same value as element 0 but is another object, so it is not found. The reference
  // stands at 1 and 2, and the lower index is returned.
  Number equal(1);
  EXPECT_EQ(array.GetObjIndex(&equal), -1);
  EXPECT_EQ(array.GetObjIndex(ref), 1);
  EXPECT_EQ(Array().GetObjIndex(ref), -1);
}

TEST(ArrayTest, ErasingReferencesAndTheSharedNullLeavesThemIntact) {
  LazyDoc doc;
  Indirect* ref = doc.Doc()->CreateIndirectDict();
  Indirect* array = doc.Doc()->CreateIndirectArray();
  array->PushBack(ref);
  Obj* shared = array->PushBackNull();
  EXPECT_EQ(shared->GetIndirect(), array);
  // Erasing the null only detaches it: its owner goes back to nullptr and the object itself lives
  // on. Replacing the reference likewise leaves the dictionary it names in the document.
  array->EraseAt(1);
  array->Replace(0, new Number(1));
  EXPECT_TRUE(shared->IsDummy());
  EXPECT_EQ(shared->GetIndirect(), nullptr);
  EXPECT_TRUE(ref->IsDict());
}

TEST(ArrayTest, InsertedDictionaryTreeTakesTheArraysOwner) {
  LazyDoc doc;
  Indirect* array = doc.Doc()->CreateIndirectArray();
  auto* dict = new Dict();
  // The number is nested two levels deep before the dictionary has an owner, so the later PushBack
  // must hand the owner down the whole tree, not just to the dictionary.
  Obj* number = dict->PutArray("A")->PushBackNumber(3);
  array->PushBack(dict);
  EXPECT_EQ(number->GetObjNum(), array->GetObjNum());
  EXPECT_EQ(dict->GetObjNum(), array->GetObjNum());
}

// Numbers pushed together stand as those pushed one at a time: the same
// values written the same way, each owned by the array's object, which is
// marked changed; an empty push changes nothing.
TEST(ArrayTest, NumbersPushedTogetherStandAsThosePushedOneAtATime) {
  const std::vector<std::vector<double>> cases = {
      {}, {0}, {-0.0, 1.5, 612, 792}, {-3e-5, 1e9, 72.125, -1, 2, 3, 4, 5, 6}};
  for (const std::vector<double>& values : cases) {
    for (const bool held : {false, true}) {
      LazyDoc doc;
      Indirect* dict = doc.Doc()->CreateIndirectDict();
      Obj* together = dict->PutArray("T");
      Obj* alone = dict->PutArray("A");
      // An array that already holds a number appends after it.
      if (held) {
        together->PushBackNumber(9);
        alone->PushBackNumber(9);
      }
      for (double v : values) alone->PushBackNumber(v);
      // Both arrays live in the same dictionary, so the mark left by the single pushes must go
      // before the joint push is judged.
      dict->ClearDirty();
      // For the empty case data() may be null, with a count of 0.
      static_cast<Array*>(together)->PushBackNumbers(values.data(), values.size());
      EXPECT_EQ(dict->IsDirty(), !values.empty());
      EXPECT_EQ(WriteToString(*together), WriteToString(*alone));
      ASSERT_EQ(together->Size(), alone->Size());
      for (int i = 0; i < together->Size(); ++i) {
        EXPECT_EQ(together->GetAt(i)->GetIndirect(), dict);
        // -0.0 compares equal to 0, so only the sign bit shows whether the sign survived.
        EXPECT_EQ(std::signbit(together->GetAt(i)->GetNumber()), std::signbit(alone->GetAt(i)->GetNumber()));
      }
    }
  }
  // With no owner, nothing is marked.
  Array free_standing;
  const double two[] = {1, 2};
  free_standing.PushBackNumbers(two, 2);
  EXPECT_EQ(WriteToString(free_standing), "[1 2]");
  EXPECT_EQ(free_standing.GetAt(1)->GetIndirect(), nullptr);
}

TEST(ArrayTest, ForeignReferencesAreRefused) {
  LazyDoc doc;
  LazyDoc other;
  Indirect* foreign = other.Doc()->CreateIndirectDict();
  Indirect* array = doc.Doc()->CreateIndirectArray();
  array->PushBackNumber(0);
  EXPECT_EQ(MessageOf([&] { array->PushBack(foreign); }),
            "Objects cannot belong to different documents");
  EXPECT_EQ(MessageOf([&] { array->Replace(0, foreign); }),
            "Objects cannot belong to different documents");
  // An array with no owner belongs to no document, so a reference from any document is accepted.
  Array free_standing;
  free_standing.PushBack(foreign);
  EXPECT_EQ(free_standing.GetAt(0), foreign);
}

TEST(ArrayTest, CloneReservesAndSharesReferences) {
  LazyDoc doc;
  Indirect* ref = doc.Doc()->CreateIndirectDict();
  // The 8 is room set aside, not a size: the first push still lands at index 0.
  Array array(8);
  array.PushBack(ref);
  array.PushBackName("N");
  std::unique_ptr<Obj> copy(array.Clone());
  // The clone holds the same reference but its own copy of the direct name.
  EXPECT_EQ(copy->GetAt(0), ref);
  EXPECT_NE(copy->GetAt(1), array.GetAt(1));
  EXPECT_THROW(Array(1073741824u), std::length_error);
}

TEST(ArrayTest, LongArraysBreakLinesEveryFiftyElements) {
  Array array;
  for (int i = 0; i < 120; ++i) array.PushBackNumber(0);
  const std::string text = WriteToString(array);
  std::vector<size_t> breaks;
  int element = 0;
  // Skips the outer brackets and notes how many zeros came before each line break. The first break
  // follows element 51 and the next comes 50 later, at 101; another 50 would be 151, past the 120
  // written.
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '0') ++element;
    if (text[i] == '\n') breaks.push_back(static_cast<size_t>(element));
  }
  EXPECT_EQ(breaks, (std::vector<size_t>{51, 101}));
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
