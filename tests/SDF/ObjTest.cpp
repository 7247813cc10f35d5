/*
 * Checks the object model through its base interface, Obj: what each kind answers, which
 * operations it refuses, who owns it, and how it is cloned, built, searched and written.
 * Free-standing objects are made directly, while tests about ownership open a LazyDoc and create
 * indirect objects in it, whose direct descendants then take their number, document, mark and
 * dirty state from that owner. Refusals are compared by exception text through MessageOf, and
 * finished structures often by the PDF syntax that WriteToString returns.
 */
#include "SDF/Obj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/UString.h"
#include "SDF/Array.h"
#include "SDF/Bool.h"
#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/Number.h"
#include "SDF/Str.h"
#include "ObjTestSupport.h"

namespace kyv {
namespace SDF {
namespace {

using objtest::LazyDoc;
using objtest::MessageOf;
using objtest::WriteToString;

// Returns nullptr for a type outside the switch. The caller dereferences the result unchecked, so
// a row added to its table needs a case here as well.
std::unique_ptr<Obj> MakeKind(int type) {
  switch (type) {
    case kNull: return std::make_unique<Null>();
    case kBool: return std::make_unique<Bool>(true);
    case kNumber: return std::make_unique<Number>(1.5);
    case kName: return std::make_unique<Name>("Foo");
    case kString: return std::make_unique<Str>("abc");
    case kDict: return std::make_unique<Dict>();
    case kArray: return std::make_unique<Array>();
  }
  return nullptr;
}

TEST(ObjTest, EveryKindAnswersItsOwnTypeAndKindTest) {
  // Obj also has static tests that take a pointer under some of these names. The member-pointer
  // type of this field makes overload resolution pick the const form without arguments.
  struct Case {
    int type;
    bool (Obj::*test)() const;
  };
  const std::vector<Case> cases = {
      {kNull, &Obj::IsNull},     {kBool, &Obj::IsBool},   {kNumber, &Obj::IsNumber},
      {kName, &Obj::IsName},     {kString, &Obj::IsString}, {kDict, &Obj::IsDict},
      {kArray, &Obj::IsArray},
  };
  for (const Case& c : cases) {
    auto obj = MakeKind(c.type);
    EXPECT_EQ(obj->GetType(), c.type);
    // Asks each object about every kind in the table, so seven kinds give 49 answers, of which
    // seven are true. A kind that also answers to another's test fails here, which asking only
    // about its own kind would miss.
    for (const Case& other : cases) {
      EXPECT_EQ((obj.get()->*other.test)(), other.type == c.type)
          << "type " << c.type << " asked about " << other.type;
    }
    EXPECT_EQ(obj->IsContainer(), c.type == kDict || c.type == kArray);
    EXPECT_FALSE(obj->IsIndirect());
    EXPECT_FALSE(obj->IsStream());
  }
}

TEST(ObjTest, MisfitOperationsThrowNamingTheOperation) {
  Number number(1);
  Name name("N");
  Array array;
  Dict dict;
  struct Case {
    // The name expected in the message, which is that of the basic operation and not of the typed
    // helper: PutNumber reports Put, InsertNumber reports Insert and PushBackNumber reports
    // PushBack.
    const char* op;
    Obj* receiver;
    std::function<void(Obj*)> call;
  };
  // Each receiver is of a kind that lacks the operation, and the rows share these few objects. The
  // calls go through Obj pointers, so they compile for any kind and the refusal comes at run time.
  const std::vector<Case> cases = {
      {"GetBool", &number, [](Obj* o) { o->GetBool(); }},
      {"SetBool", &number, [](Obj* o) { o->SetBool(true); }},
      {"GetNumber", &name, [](Obj* o) { o->GetNumber(); }},
      {"SetNumber", &name, [](Obj* o) { o->SetNumber(2); }},
      {"GetBuffer", &number, [](Obj* o) { o->GetBuffer(); }},
      {"GetRawBuffer", &number, [](Obj* o) { o->GetRawBuffer(); }},
      {"GetAsPDFText", &number, [](Obj* o) { o->GetAsPDFText(); }},
      {"SetString", &number, [](Obj* o) { o->SetString("x", 1); }},
      {"GetName", &number, [](Obj* o) { o->GetName(); }},
      {"SetName", &number, [](Obj* o) { o->SetName("x"); }},
      {"GetObjNum", &number, [](Obj* o) { o->GetObjNum(); }},
      {"GetGenNum", &number, [](Obj* o) { o->GetGenNum(); }},
      {"GetOffset", &number, [](Obj* o) { o->GetOffset(); }},
      {"DictBegin", &array, [](Obj* o) { o->DictBegin(); }},
      {"DictEnd", &array, [](Obj* o) { o->DictEnd(); }},
      {"Find", &array, [](Obj* o) { o->Find("A"); }},
      {"FindObj", &array, [](Obj* o) { o->FindObj("A"); }},
      {"Get", &array, [](Obj* o) { o->Get("A"); }},
      {"Put", &array, [](Obj* o) { o->PutNumber("A", 1); }},
      {"Erase", &array, [](Obj* o) { o->Erase("A"); }},
      {"Rename", &array, [](Obj* o) { o->Rename("A", "B"); }},
      {"Replace", &dict, [](Obj* o) { o->Replace(0, nullptr); }},
      {"GetAt", &dict, [](Obj* o) { o->GetAt(0); }},
      {"Insert", &dict, [](Obj* o) { o->InsertNumber(0, 1); }},
      {"PushBack", &dict, [](Obj* o) { o->PushBackNumber(1); }},
      {"EraseAt", &dict, [](Obj* o) { o->EraseAt(0); }},
      {"GetObjIndex", &dict, [](Obj* o) { o->GetObjIndex(nullptr); }},
      {"IsNewStream", &dict, [](Obj* o) { o->IsNewStream(); }},
      {"GetRawStreamLength", &dict, [](Obj* o) { o->GetRawStreamLength(); }},
      {"GetRawStream", &dict, [](Obj* o) { o->GetRawStream(true); }},
      {"GetDecodedStream", &dict, [](Obj* o) { o->GetDecodedStream(); }},
      {"SetStreamData", &dict, [](Obj* o) { o->SetStreamData("x", 1, nullptr); }},
      {"SetNumberNoSetDirty", &name, [](Obj* o) { o->SetNumberNoSetDirty(1); }},
  };
  // MessageOf returns an empty string when nothing is thrown, so an operation that quietly
  // succeeds fails this comparison too.
  for (const Case& c : cases) {
    EXPECT_EQ(MessageOf([&] { c.call(c.receiver); }),
              std::string(c.op) + "() can't be invoked on Obj of this type.");
  }
  // MessageOf keeps just the message, so the other fields of the exception are read here by hand.
  // The function recorded is the common thrower, not GetNumber; the operation's name is found in
  // the message.
  try {
    name.GetNumber();
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetCondition(), "false");
    EXPECT_STREQ(e.GetFunction(), "kyv::SDF::Obj::IllegalFunctionException");
  }
  // Nothing changed before the throws.
  EXPECT_EQ(number.GetNumber(), 1);
  EXPECT_EQ(dict.Size(), 0);
  EXPECT_EQ(array.Size(), 0);
}

TEST(ObjTest, FreeStandingObjectsDeferToNoOwner) {
  Number number(3);
  EXPECT_EQ(number.GetDoc(), nullptr);
  EXPECT_EQ(number.GetIndirect(), nullptr);
  EXPECT_FALSE(number.IsMarked());
  EXPECT_FALSE(number.IsFree());
  EXPECT_FALSE(number.IsDirty());
  // Mark and dirty state belong to the indirect owner. Without one the setters are accepted but
  // have no effect, and the getters keep answering false.
  number.SetMark(true);
  EXPECT_FALSE(number.IsMarked());
  number.SetDirty(true);
  EXPECT_FALSE(number.IsDirty());
  EXPECT_TRUE(number.IsLoaded());
  // A number counts as size 1, whereas a string reports its byte count, which is 0 for an empty
  // one.
  EXPECT_EQ(number.Size(), 1);
  EXPECT_EQ(Str("").Size(), 0);
  EXPECT_EQ(&number, number.GetDirect(true));
}

TEST(ObjTest, DirectObjectsDeferToTheirIndirectOwner) {
  LazyDoc doc;
  Indirect* page = doc.Doc()->CreateIndirectDict();
  Obj* kids = page->PutArray("Kids");
  // The number lies three levels below the page: Kids array, dictionary, then Count. The checks
  // that follow therefore need the owner to reach through nested containers and not just to direct
  // children.
  Obj* count = kids->PushBackDict()->PutNumber("Count", 4);
  EXPECT_EQ(count->GetObjNum(), page->GetObjNum());
  EXPECT_EQ(count->GetGenNum(), 0);
  EXPECT_EQ(count->GetDoc(), doc.Doc());
  EXPECT_EQ(count->GetIndirect(), page);

  // Clears what building the tree may have left set, so that the dirty state checked at the end
  // must come from the changes made after this point.
  page->ClearDirty();
  count->SetMark(true);
  EXPECT_TRUE(page->IsMarked());
  count->SetNumber(5);
  EXPECT_TRUE(page->IsDirty());
  // The child has no dirty flag of its own to show; it reports the one its change set on the page.
  EXPECT_TRUE(count->IsDirty());
}

TEST(ObjTest, StaticKindTestsTreatNullFreeAndNullObjectsAsAbsent) {
  LazyDoc doc;
  // A free entry is a real Indirect with number 9 but no value, so the static tests meet a
  // non-null pointer that still has to count as absent.
  Indirect* free_entry = doc.AddFreeObject(9);
  Null null_obj;
  Number number(1);
  // The vector's type is spelled out because nullptr, an Indirect pointer and a Null pointer have
  // no common type that a braced list could deduce.
  for (const Obj* absent : std::vector<const Obj*>{nullptr, free_entry, &null_obj}) {
    EXPECT_TRUE(Obj::IsNull(absent));
    EXPECT_FALSE(Obj::IsNumber(absent));
    EXPECT_FALSE(Obj::IsDict(absent));
  }
  // Being asked for its kind has not made the free entry load.
  EXPECT_FALSE(free_entry->IsLoaded());
  EXPECT_TRUE(Obj::IsNumber(&number));
  EXPECT_FALSE(Obj::IsNull(&number));
}

TEST(ObjTest, CloneGivesFreeStandingDeepCopiesAndSharesReferences) {
  LazyDoc doc;
  Indirect* target = doc.Doc()->CreateIndirectDict();
  Indirect* holder = doc.Doc()->CreateIndirectDict();
  Obj* array = holder->PutArray("A");
  // Element 0 is a reference and element 1 a direct dictionary, the two cases that Clone treats
  // differently.
  array->PushBack(target);
  array->PushBackDict()->PutName("Type", "Page");

  // The clone of a direct object belongs to the caller. Destroying it must leave target alone,
  // because its element 0 is the document's own entry and not a copy.
  std::unique_ptr<Obj> copy(array->Clone());
  EXPECT_EQ(copy->GetDoc(), nullptr);
  EXPECT_EQ(copy->GetIndirect(), nullptr);
  ASSERT_EQ(copy->Size(), 2);
  EXPECT_EQ(copy->GetAt(0), target);
  EXPECT_NE(copy->GetAt(1), array->GetAt(1));
  EXPECT_EQ(copy->GetAt(1)->GetIndirect(), nullptr);
  EXPECT_STREQ(copy->GetAt(1)->FindObj("Type")->GetName(), "Page");
  // Cloning a reference returns the very same entry, still owned by the document. Unlike the copy
  // above, this result must not go into a unique_ptr.
  EXPECT_EQ(target->Clone(), target);

  // The document's shared Null is the exception among direct objects in being a dummy; its clone
  // is an ordinary Null that the caller may delete.
  std::unique_ptr<Obj> null_copy(doc.Impl()->GetSharedNull()->Clone());
  EXPECT_TRUE(doc.Impl()->GetSharedNull()->IsDummy());
  EXPECT_FALSE(null_copy->IsDummy());
}

TEST(ObjTest, OneArgumentEqualityIsIdentity) {
  Number a(1);
  Number b(1);
  EXPECT_TRUE(a.IsEqual(&a));
  // Equal values are not enough: both numbers hold 1 but are separate objects.
  EXPECT_FALSE(a.IsEqual(&b));
  EXPECT_FALSE(a.IsEqual(nullptr));
}

TEST(ObjTest, WritesEveryKindInPDFSyntax) {
  Dict dict;
  dict.PutName("Type", "Pages");
  Obj* kids = dict.PutArray("Kids");
  kids->PushBackNumber(4);
  kids->PushBackString("a(b)");
  dict.PutNumber("Count", 3);
  dict.PutBool("Open", true);
  dict.PutNull("Parent");
  // Keys come out sorted and not in the order they were put, so Type, stored first, is written
  // last. A space appears only where two tokens would run together, as in Count 3 but not in
  // Kids[.
  EXPECT_EQ(WriteToString(dict),
            "<</Count 3/Kids[4 (a\\(b\\))]/Open true/Parent null/Type/Pages>>");
  EXPECT_EQ(WriteToString(Number(-2.5)), "-2.5");
  EXPECT_EQ(WriteToString(Bool(false)), "false");
}

// ---- Building helpers ----

TEST(ObjBuildTest, PutReplacesAndReturnsTheStoredValue) {
  Dict dict;
  dict.PutNumber(NameId::Count, 1);
  Obj* second = dict.PutNumber(NameId::Count, 2);
  EXPECT_EQ(dict.Size(), 1);
  // The value stored by NameId is found again by its text, so both ways of naming a key reach the
  // same entry.
  EXPECT_EQ(dict.FindObj("Count"), second);
  EXPECT_EQ(second->GetNumber(), 2);

  EXPECT_STREQ(dict.PutName(NameId::Type, NameId::Page)->GetName(), "Page");
  EXPECT_STREQ(dict.PutName("S", StringRef("GoTo"))->GetName(), "GoTo");
  // The explicit length keeps the zero byte inside the string: a, b, zero and c make 4 bytes.
  EXPECT_EQ(dict.PutString(NameId::T, "ab\0c", 4)->Size(), 4);
  // U+0100 is stored as UTF-16 behind a byte order mark, two bytes each, which gives 4.
  EXPECT_EQ(dict.PutText("TU", UString(u"\u0100"))->Size(), 4);
  EXPECT_TRUE(dict.PutDict("D")->IsDict());
  EXPECT_TRUE(dict.PutBool("B", false)->IsBool());
}

TEST(ObjBuildTest, ArrayHelpersFillInTheOrderGiven) {
  Dict dict;
  Obj* rect = dict.PutRect(NameId::MediaBox, 1, 2, 3, 4);
  EXPECT_EQ(WriteToString(*rect), "[1 2 3 4]");
  EXPECT_EQ(WriteToString(*dict.PutRect(NameId::CropBox, PDF::Rect(5, 6, 7, 8))), "[5 6 7 8]");
  Obj* matrix = dict.PutMatrix("Matrix", Common::Matrix2D(1, 2, 3, 4, 5, 6));
  EXPECT_EQ(WriteToString(*matrix), "[1 2 3 4 5 6]");

  Array array;
  array.PushBackRect(0, 0, 10, 20);
  array.PushBackName("N");
  array.PushBackString("s");
  array.PushBackBool(true);
  // The array holds four elements here, the rectangle being one nested array. Inserting at 0, 1, 2
  // and 3 in turn pushes them back each time, so the new elements end up in front in the order
  // given.
  array.InsertNumber(0, 7);
  array.InsertName(1, "M");
  array.InsertString(2, "t");
  array.InsertArray(3);
  EXPECT_EQ(WriteToString(array), "[7 /M (t) [] [0 0 10 20] /N (s) true]");
}

TEST(ObjBuildTest, NullHelpersUseTheDocumentsSharedNull) {
  Dict free_dict;
  // With no document there is no shared Null to use, so the dictionary gets an ordinary one.
  free_dict.PutNull("N");
  Obj* own_null = free_dict.GetMap().begin()->second;
  EXPECT_TRUE(own_null->IsNull());
  EXPECT_FALSE(own_null->IsDummy());

  LazyDoc doc;
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  dict->PutNull("N");
  Obj* shared = doc.Impl()->GetSharedNull();
  EXPECT_EQ(dict->Get("N")->second, shared);
  Obj* array = dict->PutArray("A");
  EXPECT_EQ(array->PushBackNull(), shared);
  // Erasing never deletes the shared Null.
  dict->Erase("N");
  array->EraseAt(0);
  // The shared Null was held by two containers at once, and neither became its owner.
  EXPECT_TRUE(shared->IsDummy());
  EXPECT_EQ(shared->GetIndirect(), nullptr);
}

TEST(ObjBuildTest, PutCloneSharesReferencesAndCopiesDirectObjects) {
  LazyDoc doc;
  Indirect* target = doc.Doc()->CreateIndirectDict();
  Indirect* dict = doc.Doc()->CreateIndirectDict();
  EXPECT_EQ(dict->PutClone("R", target), target);
  Array source;
  source.PushBackNumber(1);
  Obj* copy = dict->PutClone(NameId::Kids, &source);
  EXPECT_NE(copy, &source);
  // The copied array takes the dictionary's entry as its owner, down to its elements, while the
  // source and its elements stay free-standing.
  EXPECT_EQ(copy->GetAt(0)->GetObjNum(), dict->GetObjNum());
  EXPECT_EQ(source.GetAt(0)->GetIndirect(), nullptr);
}

TEST(ObjBuildTest, HelpersOnTheWrongKindThrowAndLeakNothing) {
  Array array;
  EXPECT_EQ(MessageOf([&] { array.PutNumber("A", 1); }),
            "Put() can't be invoked on Obj of this type.");
  // A compound helper is refused with the message of the basic Put as well.
  EXPECT_EQ(MessageOf([&] { array.PutRect("R", 0, 0, 1, 1); }),
            "Put() can't be invoked on Obj of this type.");
  Dict dict;
  EXPECT_EQ(MessageOf([&] { dict.PushBackNumber(1); }),
            "PushBack() can't be invoked on Obj of this type.");
  EXPECT_EQ(MessageOf([&] { dict.InsertName(0, "N"); }),
            "Insert() can't be invoked on Obj of this type.");
}

// A failed store must release only what the helper made: a cloned reference
// is the document's own object, and the document frees it on close (under
// ASan a double free or a use after free shows here).
TEST(ObjBuildTest, FailedStoresNeverFreeTheDocumentsObjects) {
  // Held by pointer so that this document can outlive the inner one and be closed at a chosen
  // point.
  auto other = std::make_unique<LazyDoc>();
  Indirect* foreign = other->Doc()->CreateIndirectDict();
  foreign->PutNumber("X", 1);
  {
    LazyDoc doc;
    Indirect* target = doc.Doc()->CreateIndirectDict();
    target->PutNumber("V", 7);
    Indirect* array = doc.Doc()->CreateIndirectArray();
    Indirect* dict = doc.Doc()->CreateIndirectDict();
    // A reference cloned into an array: the wrong receiver for Put.
    EXPECT_EQ(MessageOf([&] { array->PutClone("K", target); }),
              "Put() can't be invoked on Obj of this type.");
    Array loose;
    EXPECT_EQ(MessageOf([&] { loose.PutClone("K", target); }),
              "Put() can't be invoked on Obj of this type.");
    // A reference into another document.
    EXPECT_EQ(MessageOf([&] { dict->PutClone("F", foreign); }),
              "Objects cannot belong to different documents");
    // PushBack gets the foreign entry itself here, with no clone in between. Refusing it must not
    // take ownership either.
    EXPECT_EQ(MessageOf([&] { array->PushBack(foreign); }),
              "Objects cannot belong to different documents");
    // Both objects are still whole and usable.
    EXPECT_EQ(target->GetDirect(false)->Get("V")->second->GetNumber(), 7);
    EXPECT_EQ(foreign->GetDirect(false)->Get("X")->second->GetNumber(), 1);
    EXPECT_EQ(dict->PutClone("T", target), target);
  }
  // The inner document is closed by now, and closing it must not have freed an entry of the other
  // one.
  EXPECT_EQ(foreign->GetDirect(false)->Get("X")->second->GetNumber(), 1);
  other.reset();
}

TEST(ObjBuildTest, HelpersOnAReferenceStoreIntoItsValue) {
  LazyDoc doc;
  Indirect* array = doc.Doc()->CreateIndirectArray();
  array->PushBackNumber(3);
  Obj* value = array->GetDirect(false);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Size(), 1);
  // The number went into the array behind the reference, and it still reports the reference's
  // object number.
  EXPECT_EQ(value->GetAt(0)->GetObjNum(), array->GetObjNum());
}

TEST(ObjTest, FindObjWithPathWalksDictionariesAndArrays) {
  std::unique_ptr<Obj> root(new Dict());
  Obj* font = root->PutDict("Font")->PutDict("Helv");
  font->PutName("BaseFont", "Helvetica");
  Obj* kids = root->PutArray("Kids");
  kids->PushBackNumber(1);
  kids->PushBackDict()->PutNumber("N", 7);
  EXPECT_STREQ(root->FindObjWithPath("Font/Helv/BaseFont")->GetName(), "Helvetica");
  // On an array a path segment is a zero-based index, so 1 selects the dictionary pushed second.
  EXPECT_EQ(root->FindObjWithPath("Kids/1/N")->GetNumber(), 7);
  // A path that cannot go on gives nullptr and does not throw: index 2 is past the two elements, x
  // is no index, and element 0 is a number with nothing inside.
  EXPECT_EQ(root->FindObjWithPath("Kids/2/N"), nullptr);
  EXPECT_EQ(root->FindObjWithPath("Kids/x"), nullptr);
  EXPECT_EQ(root->FindObjWithPath("Kids/0/N"), nullptr);
  EXPECT_EQ(root->FindObjWithPath("Font/F1/BaseFont"), nullptr);
  EXPECT_EQ(root->FindObjWithPath("Font/Helv"), font);
  // Nothing is created on the way.
  EXPECT_EQ(root->FindObj("ExtGState"), nullptr);
  EXPECT_EQ(root->FindObjWithPath("ExtGState/GS0/ca"), nullptr);
  EXPECT_EQ(root->FindObj("ExtGState"), nullptr);
  std::unique_ptr<Obj> number(new Number(3));
  // That leniency covers the steps below the start only; starting from a number throws.
  EXPECT_THROW(number->FindObjWithPath("a"), Common::Exception);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
