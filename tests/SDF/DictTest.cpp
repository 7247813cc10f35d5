/*
 * Exercises the dictionary object both free-standing and as the value of a document's indirect
 * object. The tests separate three things that are easily confused: whether an entry is stored,
 * whether it reads as present, and whether touching it marks the owner dirty. Others cover the
 * exact error messages, renaming, cloning, and how an inserted tree takes on its owner's object
 * number while references keep their own.
 */
#include "SDF/Dict.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SDF/Array.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "ObjTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using objtest::LazyDoc;
using objtest::MessageOf;

// Collects the keys in iteration order without sorting them, so comparing the result also checks
// the order.
std::vector<std::string> Keys(Obj& dict) {
  std::vector<std::string> keys;
  for (auto it = dict.DictBegin(); it != dict.DictEnd(); ++it) keys.push_back(it->first->GetName());
  return keys;
}

TEST(DictTest, IteratesKeysInByteOrder) {
  Dict dict;
  for (const char* key : {"Type", "Kids", "Count", "count", "Z"}) dict.PutNumber(key, 1);
  // Capitals sort before small letters, so "Z" precedes "count", and "Count" and "count" are
  // separate keys.
  EXPECT_EQ(Keys(dict), (std::vector<std::string>{"Count", "Kids", "Type", "Z", "count"}));
}

TEST(DictTest, NullValuesCountButReadAsAbsent) {
  Dict dict;
  dict.Put("N", new Null());
  EXPECT_EQ(dict.Size(), 1);
  // Get finds the stored entry whatever its value, while Find and FindObj treat a null value as a
  // missing key.
  EXPECT_NE(dict.Get("N"), dict.DictEnd());
  EXPECT_EQ(dict.Find("N"), dict.DictEnd());
  EXPECT_EQ(dict.FindObj("N"), nullptr);
  EXPECT_EQ(dict.FindObj("Missing"), nullptr);
  dict.Erase("N");
  EXPECT_EQ(dict.Size(), 0);
}

TEST(DictTest, ReferencesToFreeOrNullObjectsReadAsAbsent) {
  LazyDoc doc;
  Indirect* free_entry = doc.AddFreeObject(5);
  Indirect* null_entry = doc.AddFileObject(6, [](Indirect&) { return new Null(); });
  Indirect* number = doc.AddFileObject(7, [](Indirect&) { return new Number(42); });
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  dict->Put("Free", free_entry);
  dict->Put("Null", null_entry);
  dict->Put("Num", number);

  EXPECT_EQ(dict->FindObj("Free"), nullptr);
  // The free entry is recognised without being loaded. The null object further down has to be
  // loaded before its value is known.
  EXPECT_FALSE(free_entry->IsLoaded());
  EXPECT_EQ(dict->FindObj("Null"), nullptr);
  EXPECT_TRUE(null_entry->IsLoaded());
  // FindObj hands back the indirect object itself, not the number behind it; GetNumber then reads
  // through it.
  EXPECT_EQ(dict->FindObj("Num"), number);
  EXPECT_EQ(dict->FindObj("Num")->GetNumber(), 42);
  EXPECT_EQ(dict->Size(), 3);
}

TEST(DictTest, PutOfTheStoredValueChangesNothing) {
  LazyDoc doc;
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  Obj* value = dict->PutNumber("N", 1);
  // PutNumber has already marked the dictionary, so the mark is cleared to make the next calls'
  // effect visible.
  dict->ClearDirty();
  auto pos = dict->Put("N", value);
  EXPECT_EQ(pos->second, value);
  EXPECT_FALSE(dict->IsDirty());
  // Replace marks the dictionary even when the value is the one already there, unlike Put. In both
  // cases the stored value must stay alive, which the last lookup relies on.
  dict->Replace(pos, value);
  EXPECT_TRUE(dict->IsDirty());
  EXPECT_EQ(dict->FindObj("N"), value);
}

TEST(DictTest, PutAndReplaceRefuseNullAndForeignReferences) {
  LazyDoc doc;
  LazyDoc other;
  Indirect* foreign = other.Doc()->CreateIndirectDict();
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  EXPECT_EQ(MessageOf([&] { dict->Put("A", nullptr); }), "The value can't be NULL (0)");
  EXPECT_EQ(MessageOf([&] { dict->Put("A", foreign); }),
            "Objects cannot belong to different documents");
  auto pos = dict->Put("A", new Number(1));
  EXPECT_EQ(MessageOf([&] { dict->Replace(pos, nullptr); }), "The value can't be NULL (0)");
  EXPECT_EQ(MessageOf([&] { dict->Replace(pos, foreign); }),
            "Objects can't belong to different documents");
  // Still one entry: the refused calls neither added a key nor removed the number stored under
  // "A".
  EXPECT_EQ(dict->Size(), 1);

  // A dictionary outside any document has no document to compare with, so it accepts a reference
  // from anywhere.
  Dict free_standing;
  free_standing.Put("A", foreign);
  free_standing.Replace(free_standing.Get("A"), foreign);
  EXPECT_EQ(free_standing.FindObj("A"), foreign);
}

TEST(DictTest, GetAndEraseAtEndFailWithTheirMessages) {
  Dict dict;
  // A missing key is an error for Get, whereas Find answers with DictEnd.
  EXPECT_EQ(MessageOf([&] { dict.Get("Missing"); }),
            "The dictionary does not contain required key: Missing");
  EXPECT_EQ(MessageOf([&] { dict.Erase(dict.DictEnd()); }),
            "Invalid iterator to erase. Please call HasNext to verify the iterator.");
}

TEST(DictTest, EraseOfAMissingKeyDoesNotMark) {
  LazyDoc doc;
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  dict->PutNumber("A", 1);
  dict->ClearDirty();
  // Erasing by a key that is not there changes nothing, so the owner stays clean; the erase by
  // position below does remove an entry and marks it.
  dict->Erase("B");
  EXPECT_FALSE(dict->IsDirty());
  dict->Erase(dict->Get("A"));
  EXPECT_TRUE(dict->IsDirty());
  EXPECT_EQ(dict->Size(), 0);
}

TEST(DictTest, RenameMovesTheValueUnlessTheKeyExists) {
  Dict dict;
  Obj* a = dict.PutNumber("A", 1);
  dict.PutNumber("B", 2);
  dict.Put("N", new Null());
  // Four refusals, each answered with DictEnd: the new key is taken, the new key is the old one,
  // the value is null, and the old key is missing.
  EXPECT_EQ(dict.Rename("A", "B"), dict.DictEnd());
  EXPECT_EQ(dict.Rename("A", "A"), dict.DictEnd());
  EXPECT_EQ(dict.Rename("N", "M"), dict.DictEnd());
  EXPECT_EQ(dict.Rename("Missing", "X"), dict.DictEnd());
  auto pos = dict.Rename("A", "C");
  ASSERT_NE(pos, dict.DictEnd());
  EXPECT_STREQ(pos->first->GetName(), "C");
  // The value is moved, not copied: the same object now sits under "C".
  EXPECT_EQ(pos->second, a);
  EXPECT_EQ(Keys(dict), (std::vector<std::string>{"B", "C", "N"}));
}

TEST(DictTest, CloneSharesReferencesAndCopiesDirectValues) {
  LazyDoc doc;
  Indirect* target = doc.Doc()->CreateIndirectDict();
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  dict->Put("Ref", target);
  Obj* kids = dict->PutArray("Kids");
  // GetDirect(true) reaches the dictionary behind the indirect object. The copy belongs to no
  // document, so the test owns it and frees it.
  std::unique_ptr<Obj> copy(dict->GetDirect(true)->Clone());
  EXPECT_EQ(copy->FindObj("Ref"), target);
  EXPECT_NE(copy->FindObj("Kids"), kids);
  EXPECT_EQ(copy->FindObj("Kids")->GetIndirect(), nullptr);
  EXPECT_EQ(copy->GetDoc(), nullptr);
}

TEST(DictTest, InsertedTreesTakeTheOwnerButReferencesKeepTheirs) {
  LazyDoc doc;
  Indirect* other = doc.Doc()->CreateIndirectDict();
  Indirect* owner = doc.Doc()->CreateIndirectDict();
  auto* inner = new Dict();
  Obj* numbers = inner->PutArray("A");
  numbers->PushBackNumber(1);
  numbers->PushBackNumber(2);
  inner->Put("R", other);
  // The inner tree was built before it had an owner, so this Put has to pass the owner's number
  // down to every nested value, including array elements and keys.
  owner->Put("Inner", inner);
  EXPECT_EQ(inner->GetObjNum(), owner->GetObjNum());
  EXPECT_EQ(numbers->GetAt(0)->GetObjNum(), owner->GetObjNum());
  EXPECT_EQ(numbers->GetAt(1)->GetObjNum(), owner->GetObjNum());
  EXPECT_EQ(inner->Get("A")->first->GetObjNum(), owner->GetObjNum());
  EXPECT_EQ(inner->FindObj("R")->GetObjNum(), other->GetObjNum());
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
