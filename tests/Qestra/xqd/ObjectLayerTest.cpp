/*
 * Exercises the functions that read, write, copy, compare and print PDF objects through SDF::Obj
 * handles. A test typically puts values into a dictionary of a fresh document, calls the layer on
 * the returned handles, and checks the answer together with what null or an object of another kind
 * gives. The handles belong to their document, so a test that makes an engine document of its own
 * finishes with it before freeing it. Within a test the dictionary keeps what earlier lines put
 * there, so size and pair counts depend on the order of the puts.
 */
#include "Qestra/xqd/xqobj-tovalis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Common/UString.h"
#include "Filters/Filter.h"

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::XqdTest;

// GoogleTest builds a new fixture for each test, so entries put by one test are not seen by the
// next.
class ObjectLayerTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    // The dictionary is indirect, which matters later: it has an object number and a unique
    // identifier of its own, and is put elsewhere as a reference rather than as a copy.
    dict = doc.GetSDFDoc()->CreateIndirectDict();
  }
  // Owns the objects that dict and the handles made from it point to, so they stay usable for the
  // length of the test.
  PDF::PDFDoc doc;
  SDF::Obj* dict = nullptr;
};

TEST_F(ObjectLayerTest, NumberKindsUseTheIntegerTolerance) {
  struct Case {
    double value;
    // The values behave as if truncated toward zero before the tolerance is applied: 3.0004
    // truncates to 3 and is 0.0004 away, so it gets the integer's kind, while 2.9999 truncates to
    // 2, is 0.9999 away and gets the real's kind.
    int kind;
  } cases[] = {{3, 5}, {3.0004, 5}, {2.9999, 6}, {-2.9999, 6}, {-3.0001, 5}, {3.7, 6}};
  for (const Case& c : cases) {
    // Each round reuses the key "N", so the handle is read before the next put.
    SDF::Obj* number = dict->PutNumber("N", c.value);
    EXPECT_EQ(xqObjGetKind(number), c.kind) << c.value;
  }
  EXPECT_EQ(xqObjGetKind(nullptr), 0);
  EXPECT_EQ(xqObjGetKind(dict), 1);
}

TEST_F(ObjectLayerTest, IntegersAndRealsCompareWithinTolerance) {
  SDF::Obj* three = dict->PutNumber("a", 3);
  SDF::Obj* near = dict->PutNumber("b", 3.0004);
  SDF::Obj* far = dict->PutNumber("c", 3.7);
  SDF::Obj* real = dict->PutNumber("d", 3.2);
  SDF::Obj* real_near = dict->PutNumber("e", 3.2003);
  // The two differ by 0.0004, and both count as integers of value 3.
  EXPECT_TRUE(xqObjEqual(three, near));
  // 3.7 truncates to 3 as well, but its kind is the real's, so it must not match the integer 3.
  // The next line checks that swapping the operands changes nothing.
  EXPECT_FALSE(xqObjEqual(three, far));
  EXPECT_FALSE(xqObjEqual(far, three));
  // Two reals need not be identical: 3.2 and 3.2003 are 0.0003 apart and still compare equal.
  EXPECT_TRUE(xqObjEqual(real, real_near));
  EXPECT_TRUE(xqObjEqual(nullptr, nullptr));
  EXPECT_FALSE(xqObjEqual(three, nullptr));
  // Containers and names are equal only as the same object.
  SDF::Obj* one = dict->PutName("n1", "X");
  SDF::Obj* two = dict->PutName("n2", "X");
  EXPECT_TRUE(xqObjEqual(one, one));
  EXPECT_FALSE(xqObjEqual(one, two));
}

TEST_F(ObjectLayerTest, ArraysConvertToRectangles) {
  SDF::Obj* good = dict->PutArray("good");
  for (double v : {0.0, 0.0, 612.0, 792.0}) good->PushBackNumber(v);
  XQRect rect{};
  // The array runs left, bottom, right, top, while XQRect is checked by field name: 0 0 612 792
  // gives right 612 and top 792.
  EXPECT_EQ(xqArrayToRect(&rect, good), 0);
  EXPECT_EQ(rect.top, 792);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.bottom, 0);
  EXPECT_EQ(rect.right, 612);

  SDF::Obj* short_array = dict->PutArray("short");
  for (double v : {0.0, 0.0, 612.0}) short_array->PushBackNumber(v);
  // Fewer than four elements is refused with 12, and the same code is left in the error record
  // that yzvErrorGet reads.
  EXPECT_EQ(xqArrayToRect(&rect, short_array), 12);
  EXPECT_EQ(yzvErrorGet(), 12);

  SDF::Obj* named = dict->PutArray("named");
  named->PushBackNumber(1);
  named->PushBackName(StringRef("a"));
  named->PushBackNumber(600);
  named->PushBackNumber(700);
  // Cleared so that the values checked below can come from no conversion but this one.
  rect = XQRect{};
  // An element that is no number gives 35, yet the numeric elements around it are still stored. A
  // caller that ignores the result therefore gets a partly filled rectangle.
  EXPECT_EQ(xqArrayToRect(&rect, named), 35);
  EXPECT_EQ(rect.left, 1);
  EXPECT_EQ(rect.right, 600);
  EXPECT_EQ(rect.top, 700);
}

TEST_F(ObjectLayerTest, ShortTextWritesControlBytesInOctal) {
  char buffer[128];
  // The length is passed explicitly. The newline is byte 10, octal 012, and is written after a
  // forward slash, not a backslash.
  dict->PutString("s", "A\n", 2);
  EXPECT_STREQ(xqObjShortText(dict->FindObj("s"), buffer), "A/012");
  EXPECT_STREQ(xqObjShortText(nullptr, buffer), "[NULL]");
  EXPECT_STREQ(xqObjShortText(dict->PutNumber("i", 42), buffer), "42");
  // Reals are written with two decimals, whole numbers with none.
  EXPECT_STREQ(xqObjShortText(dict->PutNumber("r", 1.5), buffer), "1.50");
  EXPECT_STREQ(xqObjShortText(dict->PutArray("a"), buffer), "[array]");
  // A long string stops near 94 characters, still terminated.
  const std::string controls(200, '\x01');
  // At four characters per control byte the full text would need 800 characters, far more than the
  // 128-byte buffer.
  dict->PutString("long", controls.data(), UInt32(controls.size()));
  xqObjShortText(dict->FindObj("long"), buffer);
  // The bound leaves room for one whole four-character escape begun at 94: 94 + 4 = 98.
  EXPECT_LE(std::strlen(buffer), 98u);
}

TEST_F(ObjectLayerTest, SetNameKeepsAnEqualNameAndRefusesAnother) {
  SDF::Obj* type1 = dict->PutName("Subtype", "Type1");
  // The answer is the object already in the dictionary, not a new one, so handles to it stay good.
  EXPECT_EQ(xqDictSetName(dict, "Subtype", "Type1"), type1);
  // A different name is refused with null and the old value stays; a caller that means to change a
  // name has to use another function, such as xqDictPutName.
  EXPECT_EQ(xqDictSetName(dict, "Subtype", "TrueType"), nullptr);
  EXPECT_STREQ(dict->FindObj("Subtype")->GetName(), "Type1");
  EXPECT_NE(xqDictSetName(dict, "Missing", "TrueType"), nullptr);
}

TEST_F(ObjectLayerTest, TypedReadsFallBack) {
  dict->PutNumber("n", 7.9);
  dict->PutBool("b", true);
  // A real is truncated, not rounded: 7.9 reads as 7.
  EXPECT_EQ(xqDictGetInt(dict, "n", -1), 7);
  // A boolean is not taken for 0 or 1; the caller's fallback comes back instead.
  EXPECT_EQ(xqDictGetInt(dict, "b", -1), -1);
  EXPECT_TRUE(xqDictGetBool(dict, "b", false));
  EXPECT_TRUE(xqDictGetBool(dict, "missing", true));
  EXPECT_EQ(xqDictGetArray(dict, "n"), nullptr);
  float value = 0;
  // Null and a wrong kind are told apart: 3 for a null object, 35 for one that is no number, 0 for
  // success.
  EXPECT_EQ(xqObjToFloat(&value, nullptr), 3);
  EXPECT_EQ(xqObjToFloat(&value, dict->FindObj("b")), 35);
  EXPECT_EQ(xqObjToFloat(&value, dict->FindObj("n")), 0);
  EXPECT_FLOAT_EQ(value, 7.9f);
}

// Lookups keep the names of recent keys: a key text rewritten in place,
// at the same address, finds its own entry, as do keys that are the
// library's predefined names and keys that are not.
TEST_F(ObjectLayerTest, AKeyRewrittenInPlaceFindsItsOwnEntry) {
  // "Lead" is the beginning of "Leading", so a match on part of the text, or on the key's address
  // alone, would find the wrong entry.
  dict->PutNumber("Leading", 1.5);
  dict->PutNumber("Lead", 2);
  dict->PutNumber("Type", 3);
  dict->PutNumber("EngineKeyX", 4);
  char key[16];
  struct Case {
    const char* text;
    double value;  // 0: no entry
  } cases[] = {{"Leading", 1.5}, {"Lead", 2}, {"Type", 3}, {"EngineKeyX", 4}, {"EngineKeyY", 0},
               {"Leading", 1.5}, {"Type", 3},  {"Lead", 2}, {"", 0}};
  // The second round repeats the lookups when the keys have already been seen once, including the
  // two that have no entry.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      // Writing into the same buffer keeps the address and changes the text. After "EngineKeyX"
      // comes "EngineKeyY", one character different, which must find nothing.
      std::snprintf(key, sizeof key, "%s", c.text);
      SDF::Obj* found = xqDictFind(dict, key);
      if (c.value == 0) {
        EXPECT_EQ(found, nullptr) << c.text;
      } else {
        ASSERT_NE(found, nullptr) << c.text;
        EXPECT_EQ(xqObjGetDouble(found), c.value) << c.text;
      }
      // The same text from elsewhere finds the same entry.
      EXPECT_EQ(xqDictFind(dict, c.text), found) << c.text;
    }
  }
}

TEST_F(ObjectLayerTest, WideStringsReadBack) {
  // One character outside ASCII, one inside it and one that does not fit a single byte, so a
  // narrowing at either step would show. The zero ends the text.
  const ichar text[] = {u'Ä', u'b', 0x4E2D, 0};
  xqDictPutWideString(dict, "w", text);
  ichar* back = xqDictGetWideString(dict, "w");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::u16string(back), std::u16string(text));
  // The text read back is a heap copy that belongs to the caller and is released with free, not
  // delete.
  std::free(back);
}

TEST_F(ObjectLayerTest, StreamsAnswerForTheirDictionary) {
  SDF::Obj* stream = doc.GetSDFDoc()->CreateIndirectStream("q Q", 3);
  // The stream is passed where a dictionary is expected, and the entry lands in the stream's own
  // dictionary.
  ASSERT_NE(xqDictPutName(stream, "Subtype", "Form"), nullptr);
  EXPECT_TRUE(xqObjNameIs(xqDictFind(stream, "Subtype"), "Form"));
  // The new Group dictionary is empty, so the 4 is the fallback coming back.
  EXPECT_EQ(xqDictGetInt(xqDictPutDict(stream, "Group"), "S", 4), 4);
  EXPECT_NE(xqDictGetDict(stream, "Group"), nullptr);
  EXPECT_EQ(xqDictSize(stream), stream->Size());
  xqDictRemove(stream, "Group");
  EXPECT_EQ(xqDictFind(stream, "Group"), nullptr);
}

TEST_F(ObjectLayerTest, NumbersReadAndWriteExactly) {
  // A float has 24 bits of mantissa and could not hold this value; reading it back unchanged shows
  // that it passes through as a double.
  SDF::Obj* big = xqDictPutNumber(dict, "big", 16777217.25);
  EXPECT_EQ(xqObjGetDouble(big), 16777217.25);
  EXPECT_EQ(xqObjGetDouble(xqDictFind(dict, "big")), 16777217.25);
  EXPECT_EQ(xqObjGetDouble(dict), 0.0);
  EXPECT_EQ(xqObjGetDouble(nullptr), 0.0);
  SDF::Obj* array = xqDictPutArray(dict, "a");
  xqArrayAppendNumber(array, 1);
  xqArrayAppendNumber(array, 3);
  // Inserting at 1 moves the 3 up: 1, 3 becomes 1, 0.1, 3.
  xqArrayInsertNumber(array, 1, 0.1);
  // An index past the end appends, so the 4 lands at index 3 and no gap is filled.
  xqArrayInsertNumber(array, 9, 4);
  ASSERT_EQ(xqArraySize(array), 4);
  EXPECT_EQ(xqObjGetDouble(xqArrayGet(array, 1)), 0.1);
  EXPECT_EQ(xqObjGetDouble(xqArrayGet(array, 3)), 4.0);
  SDF::Obj* box = xqDictPutRect(dict, "Box", 1, 2, 612.5, 792);
  XQRect rect{};
  EXPECT_EQ(xqArrayToRect(&rect, box), 0);
  EXPECT_EQ(rect.right, 612.5f);
}

TEST_F(ObjectLayerTest, TextStringsDecodeBothEncodings) {
  struct Case {
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"plain", "plain"},
      {std::string("\xFE\xFF\x00\x41\x4E\x2D", 6), "A\xE4\xB8\xAD"},
      // PDFDocEncoding: 0x80 is a bullet, 0xE9 e acute.
      {std::string("\x80\xE9", 2), "\xE2\x80\xA2\xC3\xA9"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The size must be passed, since the UTF-16 case has a zero byte inside. Its first two bytes
    // mark the encoding, then 00 41 is A and 4E 2D becomes the three UTF-8 bytes E4 B8 AD.
    SDF::Obj* string = xqDictPutString(dict, "s", c.bytes.data(), c.bytes.size());
    EXPECT_EQ(xqObjGetText(string), c.utf8) << c.utf8;
  }
  EXPECT_EQ(xqObjGetText(dict), "");
  EXPECT_EQ(xqObjGetText(nullptr), "");
  // Written text reads back as written.
  const std::string written = "Stra\xC3\x9F" "e \xE4\xB8\xAD";
  SDF::Obj* text = xqDictPutText(dict, "t", UString(written, TextEncoding::kUTF8));
  EXPECT_EQ(xqObjGetText(text), written);
  UString wide;
  xqObjGetText(text, wide);
  EXPECT_EQ(wide.ConvertToUtf8(), written);
  // The target still holds the previous text here; an object that is no string must empty it
  // rather than leave it.
  xqObjGetText(dict, wide);
  EXPECT_EQ(wide.ConvertToUtf8(), "");
}

TEST_F(ObjectLayerTest, NullsReferencesAndOwners) {
  SDF::Obj* null_ref = doc.GetSDFDoc()->CreateIndirectNull();
  EXPECT_TRUE(xqObjIsNull(nullptr));
  // An indirect object whose value is null counts as null just as a null pointer does.
  EXPECT_TRUE(xqObjIsNull(null_ref));
  EXPECT_FALSE(xqObjIsNull(dict));
  xqDictPutNull(dict, "z");
  xqDictRemove(dict, "z");
  EXPECT_EQ(dict->Size(), 0);
  SDF::Obj* inner = xqDictPutDict(dict, "inner");
  // The dictionary is put into itself. As it is indirect, the entry is a reference and not an
  // endless copy, so both sides are resolved with xqObjDirect before they are compared.
  SDF::Obj* ref = xqDictPutCopy(dict, "ref", dict);
  EXPECT_EQ(xqObjDirect(ref), xqObjDirect(dict));
  EXPECT_EQ(xqObjDirect(inner), inner);
  EXPECT_EQ(xqObjDirect(nullptr), nullptr);
  EXPECT_EQ(xqObjGetKyvDoc(inner), doc.GetSDFDoc());
  EXPECT_EQ(xqObjGetKyvDoc(nullptr), nullptr);
  SDF::Obj* strings = xqDictPutArray(dict, "strings");
  // The length counts, not the zero byte in the middle: all three bytes come back.
  EXPECT_EQ(xqObjGetText(xqArrayAppendString(strings, "a\0b", 3)).size(), 3u);
}

TEST_F(ObjectLayerTest, EntriesListWholeKeysAndCopyEverything) {
  const std::string long_key(400, 'k');
  xqDictPutInt(dict, long_key.c_str(), 1);
  xqDictPutName(dict, "QZUID", "u1");
  xqDictPutNull(dict, "Nothing");
  const auto entries = xqDictEntries(dict);
  ASSERT_EQ(entries.size(), 3u);
  // Entries come in byte order of their keys, not in the order they were put: 'N' before 'Q'
  // before 'k'. The entry whose value is null is listed too.
  EXPECT_EQ(entries[0].first, "Nothing");
  EXPECT_EQ(entries[1].first, "QZUID");
  EXPECT_EQ(entries[2].first, long_key);
  EXPECT_TRUE(xqDictEntries(nullptr).empty());

  // The holder owns a dictionary that belongs to no document, which is why its document reads as
  // null below.
  XQFreeDict aside = xqDictCreateFree();
  xqDictPutInt(aside.get(), "Old", 2);
  xqDictClear(aside.get());
  EXPECT_EQ(xqDictSize(aside.get()), 0);
  // Unlike xqDictCopyAll, this copy takes QZUID along with the rest.
  xqDictCopyInto(aside.get(), dict);
  EXPECT_EQ(xqDictSize(aside.get()), 3);
  EXPECT_TRUE(xqObjNameIs(xqDictFind(aside.get(), "QZUID"), "u1"));
  EXPECT_EQ(xqObjGetKyvDoc(aside.get()), nullptr);

  SDF::Obj* fresh = xqObjCreateIndirectDict(doc.GetSDFDoc());
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(xqObjIsIndirect(fresh));
  EXPECT_GT(xqObjGetObjNum(fresh), 0u);
  EXPECT_EQ(xqObjGetGenNum(fresh), 0u);
  EXPECT_EQ(xqObjCreateIndirectDict(nullptr), nullptr);
}

TEST_F(ObjectLayerTest, ObjectsGoInAsThemselves) {
  SDF::Obj* target = xqObjCreateIndirectDict(doc.GetSDFDoc());
  // A reference goes in as itself, in a dictionary and in an array.
  SDF::Obj* ref = xqDictPut(dict, "Target", target);
  EXPECT_EQ(xqObjDirect(ref), xqObjDirect(target));
  SDF::Obj* array = xqDictPutArray(dict, "List");
  xqArrayPush(array, target);
  // The number already has its place in dict, so a clone of it is pushed and the array gets an
  // object of its own.
  xqArrayPush(array, xqObjClone(xqDictPutNumber(dict, "n", 7)));
  xqArrayInsert(array, 0, xqObjClone(xqDictPutName(dict, "first", "First")));
  ASSERT_EQ(xqArraySize(array), 3);
  EXPECT_TRUE(xqObjNameIs(xqArrayGet(array, 0), "First"));
  EXPECT_EQ(xqObjDirect(xqArrayGet(array, 1)), xqObjDirect(target));
  EXPECT_EQ(xqObjGetDouble(xqArrayGet(array, 2)), 7.0);
  // Replacing with a new indirect copy, as lists make their styles.
  SDF::Obj* direct = xqArrayAppendDict(array);
  xqDictPutInt(direct, "ID", 5);
  // The clone is made before the replacement, while the direct dictionary is still in the array;
  // the old handle is not used afterwards.
  xqArrayReplace(array, 3, xqObjCreateIndirect(doc.GetSDFDoc(), xqObjClone(direct)));
  EXPECT_TRUE(xqObjIsIndirect(xqArrayGet(array, 3)));
  EXPECT_EQ(xqDictGetInt(xqArrayGet(array, 3), "ID", 0), 5);
  // Past the end a replacement does nothing, unlike xqArrayInsertNumber and the xqArraySet
  // functions, which append there.
  xqArrayReplace(array, 9, nullptr);
  EXPECT_EQ(xqArraySize(array), 4);
  // The number object is changed where it stands; the array keeps its size.
  xqObjSetNumber(xqArrayGet(array, 2), 8.5);
  EXPECT_EQ(xqObjGetDouble(xqArrayGet(array, 2)), 8.5);
  EXPECT_EQ(xqObjSize(array), 4);
  EXPECT_EQ(xqObjSize(xqDictPutString(dict, "s", "abc")), 3);
  EXPECT_EQ(xqObjSize(nullptr), 0);
}

TEST_F(ObjectLayerTest, DeepEqualityLooksInside) {
  SDF::Obj* a = xqDictPutDict(dict, "a");
  SDF::Obj* b = xqDictPutDict(dict, "b");
  xqDictPutName(a, "Type", "Para");
  xqDictPutName(b, "Type", "Para");
  EXPECT_TRUE(xqObjDeepEqual(a, b));
  // The shallow comparison goes by identity for containers, so two dictionaries with the same
  // content differ here and match in the deep one.
  EXPECT_FALSE(xqObjEqual(a, b));
  xqDictPutNumber(b, "Size", 12);
  EXPECT_FALSE(xqObjDeepEqual(a, b));
  EXPECT_TRUE(xqObjDeepEqual(nullptr, nullptr));
  EXPECT_FALSE(xqObjDeepEqual(a, nullptr));
  // A copy into another document brings its referenced objects along.
  PDF::PDFDoc other;
  SDF::Obj* target = xqObjCreateIndirectDict(doc.GetSDFDoc());
  xqDictPutName(target, "Kind", "Target");
  xqDictPut(a, "Ref", target);
  SDF::Obj* copied = xqObjImportInto(other.GetSDFDoc(), a);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(xqObjGetKyvDoc(copied), other.GetSDFDoc());
  EXPECT_TRUE(xqObjNameIs(xqDictFind(xqDictFind(copied, "Ref"), "Kind"), "Target"));
  EXPECT_EQ(xqObjImportInto(nullptr, a), nullptr);
}

TEST_F(ObjectLayerTest, CopyAllLeavesTheUniqueIdentifierBehind) {
  dict->PutNumber("QZUID", 9);
  dict->PutName("Type", "Font");
  SDF::Obj* copy = doc.GetSDFDoc()->CreateIndirectDict();
  // Both dictionaries would otherwise answer to the same identifier.
  xqDictCopyAll(copy, dict);
  EXPECT_EQ(copy->FindObj("QZUID"), nullptr);
  EXPECT_TRUE(xqObjNameIs(copy->FindObj("Type"), "Font"));
}

TEST_F(ObjectLayerTest, ArraysGrowAndTakeValuesInPlace) {
  SDF::Obj* array = dict->PutArray("A");
  SDF::Obj* shared = doc.GetSDFDoc()->CreateIndirectDict();
  ASSERT_TRUE(xqArrayAppendArray(array));
  ASSERT_TRUE(xqArrayAppendBool(array, true));
  ASSERT_TRUE(xqArrayAppendDict(array));
  ASSERT_TRUE(xqArrayAppendNull(array));
  ASSERT_TRUE(xqArrayAppendText(array, "t"));
  // An indirect object goes in as itself, a direct one as a copy.
  EXPECT_EQ(xqArrayAppend(array, shared)->GetDirect(true), shared->GetDirect(true));
  SDF::Obj* name = dict->PutName("N", "X");
  SDF::Obj* copy = xqArrayAppend(array, name);
  EXPECT_NE(copy, name);
  EXPECT_TRUE(xqObjNameIs(copy, "X"));
  // Five values, the shared dictionary and the copied name make seven.
  EXPECT_EQ(xqArraySize(array), 7);
  // A set replaces the element where it stands; past the end it appends.
  EXPECT_TRUE(xqObjNameIs(xqArraySetName(array, 1, "B"), "B"));
  EXPECT_TRUE(xqObjNameIs(xqArrayGet(array, 1), "B"));
  // The element replaced was an array; a set may change the kind as well as the value.
  EXPECT_EQ(xqObjGetNumber(xqArraySetNumber(array, 0, 7)), 7);
  EXPECT_EQ(xqObjGetKind(xqArrayGet(array, 0)), 5);
  EXPECT_EQ(xqArraySize(array), 7);
  // Index 40 is past the seven elements, so the number is appended at index 7 and the size becomes
  // 8, with no filler between.
  xqArraySetNumber(array, 40, 2.5);
  xqArraySetText(array, 2, "s");
  EXPECT_EQ(xqArraySize(array), 8);
  EXPECT_EQ(xqObjGetReal(xqArrayGet(array, 7)), 2.5f);
  EXPECT_EQ(xqObjGetKind(xqArrayGet(array, 2)), 3);
  EXPECT_EQ(xqArrayAppendText(nullptr, "t"), nullptr);
  EXPECT_EQ(xqArraySetName(dict, 0, "X"), nullptr);
}

TEST_F(ObjectLayerTest, DictionariesEnumerateCompareAndCopy) {
  SDF::Obj* a = doc.GetSDFDoc()->CreateIndirectDict();
  SDF::Obj* b = doc.GetSDFDoc()->CreateIndirectDict();
  xqDictPutInt(a, "N", 3);
  xqDictPutName(a, "T", "X");
  SDF::Obj* name = xqDictFind(a, "T");
  // 3.0004 against 3 is within tolerance, so the result below turns on T alone.
  xqDictPutReal(b, "N", 3.0004f);
  xqDictPutCopy(b, "T", name);
  // The copied name is another object, so the entries differ.
  EXPECT_EQ(xqDictCompare(a, b), 1);
  // T now holds a copy of the number N in both dictionaries. Numbers compare by value, so separate
  // copies are equal where separate names were not.
  xqDictPutCopy(b, "T", xqDictFind(a, "N"));
  xqDictPutCopy(a, "T", xqDictFind(a, "N"));
  EXPECT_EQ(xqDictCompare(a, b), 0);
  EXPECT_EQ(xqDictCompare(a, a), 0);
  EXPECT_EQ(xqDictCompare(nullptr, nullptr), 0);
  EXPECT_EQ(xqDictCompare(a, nullptr), 1);
  xqDictPutInt(b, "Extra", 1);
  EXPECT_EQ(xqDictCompare(a, b), 1);

  std::string keys;
  // The callback's return value steers the walk: 0 goes on to the next entry, anything else ends
  // it.
  auto collect = [](const char* key, SDF::Obj*, void* argument) {
    *static_cast<std::string*>(argument) += key;
    return 0;
  };
  EXPECT_EQ(xqDictEnum(b, collect, &keys), 0);
  EXPECT_EQ(keys, "ExtraNT");
  int seen = 0;
  // Answers 1 at the second entry, so the third of b's entries, T, is not visited.
  auto stop = [](const char*, SDF::Obj*, void* argument) { return ++*static_cast<int*>(argument) == 2 ? 1 : 0; };
  xqDictEnum(b, stop, &seen);
  EXPECT_EQ(seen, 2);
}

TEST_F(ObjectLayerTest, NumbersMatchAsTheyPrint) {
  SDF::Obj* a = dict->PutNumber("a", 1.2341);
  SDF::Obj* b = dict->PutNumber("b", 1.2344);
  SDF::Obj* c = dict->PutNumber("c", 1.2361);
  SDF::Obj* whole = dict->PutNumber("d", 2);
  // Both print as 1.234 with three decimals; 1.2361 prints as 1.236 and does not match.
  EXPECT_TRUE(xqObjNumbersMatch(a, b, "%.3f"));
  EXPECT_FALSE(xqObjNumbersMatch(a, c, "%.3f"));
  EXPECT_FALSE(xqObjNumbersMatch(a, whole, "%.0f"));  // a real against an integer
  EXPECT_TRUE(xqObjNumbersMatch(nullptr, nullptr, "%.3f"));
  EXPECT_FALSE(xqObjNumbersMatch(a, nullptr, "%.3f"));
}

TEST_F(ObjectLayerTest, UniqueIdentifiersReadAsText) {
  // Room for seven characters and the terminator, which is why the ten-character identifier below
  // is cut to "abcdefg".
  char text[8] = "";
  EXPECT_FALSE(xqObjGetUid(text, sizeof(text), dict));
  xqDictPutInt(dict, "QZUID", 42);
  EXPECT_TRUE(xqObjGetUid(text, sizeof(text), dict));
  EXPECT_STREQ(text, "42");
  xqDictPutString(dict, "QZUID", "abcdefghij", 10);
  EXPECT_TRUE(xqObjGetUid(text, sizeof(text), dict));
  EXPECT_STREQ(text, "abcdefg");
  // A direct dictionary has no identifier of its own.
  SDF::Obj* direct = dict->PutDict("D");
  xqDictPutInt(direct, "QZUID", 1);
  EXPECT_FALSE(xqObjGetUid(text, sizeof(text), direct));
}

TEST_F(ObjectLayerTest, AnonymousPoolsLiveInTheScratchDictionary) {
  // A document without a library file has no catalog, so no pools.
  XQDoc* bare = xqDocCreate();
  EXPECT_EQ(xqAnonDict(bare), nullptr);
  xqDocFree(bare);
  XQDoc* engine = xqDocOpen(
      test::WriteTemp("xqd_anon.pdf", test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                     "<< /Type /Pages /Kids [] /Count 0 >>"}))
          .c_str());
  ASSERT_TRUE(engine);
  SDF::Obj* first = xqAnonDict(engine);
  SDF::Obj* second = xqAnonDict(engine);
  ASSERT_TRUE(first && second);
  // Each call makes a new dictionary, and the pool array in the scratch dictionary holds them
  // both.
  EXPECT_NE(first, second);
  SDF::Obj* scratch = xqDocGetScratch(engine);
  EXPECT_EQ(xqArraySize(xqDictGetArray(scratch, "Anon Dicts")), 2);
  size_t length = 0;
  xqObjGetStringBytes(xqAnonString(engine, "hi"), &length);
  EXPECT_EQ(length, 2u);
  // A name is added once, and the key object is answered.
  SDF::Obj* name = xqAnonName(engine, "Pelmor");
  EXPECT_TRUE(xqObjNameIs(name, "Pelmor"));
  // The same object comes back for a repeated name, so the pool does not grow.
  EXPECT_EQ(xqAnonName(engine, "Pelmor"), name);
  EXPECT_EQ(xqDictGetDict(scratch, "Annon Names")->Size(), 1u);
  // Each number call replaces the one before.
  EXPECT_EQ(xqObjGetNumber(xqAnonInt(engine, 16777217)), 16777216);
  EXPECT_EQ(xqObjGetNumber(xqAnonIntExact(engine, 16777217)), 16777217);
  xqAnonInt(engine, 5);
  EXPECT_EQ(xqObjGetNumber(xqDictFind(scratch, "Anon Int")), 5);
  EXPECT_FLOAT_EQ(xqObjGetReal(xqAnonFloat(engine, 0.25f)), 0.25f);
  // A pool entry of another kind is made anew.
  xqDictPutInt(scratch, "Anon Strings", 1);
  EXPECT_TRUE(xqAnonString(engine, "x"));
  // The number was replaced by a new array, so the earlier "hi" is gone and "x" is the sole
  // member.
  EXPECT_EQ(xqArraySize(xqDictGetArray(scratch, "Anon Strings")), 1);

  // A clone leaves the unique identifier behind; an indirect source gives an
  // indirect copy, a direct one a pool member.
  SDF::Obj* source = xqDocGetKyvDoc(engine)->GetSDFDoc()->CreateIndirectDict();
  xqDictPutInt(source, "QZUID", 9);
  xqDictPutInt(source, "W", 4);
  SDF::Obj* clone = xqDictCloneAnon(engine, source);
  ASSERT_TRUE(clone);
  EXPECT_TRUE(clone->IsIndirect());
  EXPECT_EQ(xqDictGetInt(clone, "W", 0), 4);
  EXPECT_FALSE(xqDictFind(clone, "QZUID"));
  SDF::Obj* direct = xqDictCloneAnon(engine, xqDictGetDict(scratch, "Annon Names"));
  // The names dictionary is direct, so its clone joins the two dictionaries already in the pool.
  EXPECT_EQ(xqArraySize(xqDictGetArray(scratch, "Anon Dicts")), 3);
  // Pooled names are kept as keys whose value is true.
  EXPECT_TRUE(xqDictGetBool(direct, "Pelmor", false));
  EXPECT_EQ(xqAnonDict(nullptr), nullptr);

  // An import copies deeply into the engine's own document.
  SDF::Obj* outside = doc.GetSDFDoc()->CreateIndirectDict();
  xqDictPutDict(outside, "Inner")->PutNumber("V", 3);
  SDF::Obj* imported = xqObjImport(engine, outside);
  ASSERT_TRUE(imported);
  // The source lives in the fixture's document, so the copy must report the engine's document as
  // its owner.
  EXPECT_EQ(imported->GetDoc(), xqDocGetKyvDoc(engine)->GetSDFDoc());
  EXPECT_EQ(xqDictGetInt(xqDictGetDict(imported, "Inner"), "V", 0), 3);
  xqDocFree(engine);
}

TEST(XqdObjectIds, LargeObjectNumbersDoNotOverflow) {
  // Object 4,194,305 overflowed a 32-bit identifier.
  const XQObjId id = xqObjIdOf(4194305u, 3);
  // The identifier is the object number shifted up ten bits, with the generation in the low ten.
  EXPECT_EQ(id >> 10, 4194305u);
  EXPECT_EQ(id & 1023u, 3u);
  // 4194305 is 2 to the 22nd plus 1. Shifted by ten in 32 bits it would lose its top bit and come
  // out equal to object 1.
  EXPECT_NE(xqObjIdOf(4194305u, 0), xqObjIdOf(1u, 0));
}


// The dump's text as the caller's stream received it.
std::string DumpText(XQDoc* doc, SDF::Obj* obj, int depth) {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  EXPECT_EQ(xqObjDump(doc, obj, depth, out), 0);
  // The stream has to be closed first: closing flushes it and settles data and size.
  std::fclose(out);
  std::string text(data ? data : "", size);
  // open_memstream allocates the buffer and leaves it to the caller to free.
  std::free(data);
  return text;
}

TEST_F(ObjectLayerTest, DebugTextNamesEachKind) {
  char buffer[128];
  EXPECT_STREQ(xqObjDebugText(nullptr, buffer, sizeof buffer), "null");
  EXPECT_STREQ(xqObjDebugText(dict->PutBool("B", true), buffer, sizeof buffer), "true");
  EXPECT_STREQ(xqObjDebugText(dict->PutNumber("N", 2.5), buffer, sizeof buffer), "2.50");
  EXPECT_STREQ(xqObjDebugText(dict->PutName("Nm", "Font"), buffer, sizeof buffer), "/Font");
  // rfind from position 0 matches at the start or not at all, so this checks the prefix and leaves
  // the rest of the text open.
  EXPECT_EQ(std::string(xqObjDebugText(dict->PutString("S", "abc"), buffer, sizeof buffer)).rfind("(abc) ", 0), 0u);
  // Bytes a line cannot carry come out in hexadecimal; a long string is cut.
  EXPECT_EQ(std::string(xqObjDebugText(dict->PutString("H", "\x01\xff", 2), buffer, sizeof buffer)).rfind("(01ff) ", 0),
            0u);
  // The string is cut after 20 characters, a to t, and three dots mark the cut.
  EXPECT_EQ(std::string(xqObjDebugText(dict->PutString("L", "abcdefghijklmnopqrstuvwxyz"), buffer, sizeof buffer))
                .rfind("(abcdefghijklmnopqrst...) ", 0),
            0u);
  const std::string d = xqObjDebugText(dict, buffer, sizeof buffer);
  EXPECT_NE(d.find(" (" + std::to_string(dict->GetObjNum()) + " 0 obj)"), std::string::npos) << d;
  // The six are B, N, Nm, S, H and L from the lines above; a put added before this point changes
  // the count.
  EXPECT_NE(d.find(" 6 pairs"), std::string::npos) << d;
  SDF::Obj* array = dict->PutArray("A");
  array->PushBackNumber(1);
  EXPECT_NE(std::string(xqObjDebugText(array, buffer, sizeof buffer)).find("] 1 entries"), std::string::npos);
  // A small buffer holds a cut text, never more.
  char tiny[4];
  EXPECT_STREQ(xqObjDebugText(dict->PutName("T", "Longer"), tiny, sizeof tiny), "/Lo");
  EXPECT_STREQ(xqObjDebugTextStatic(nullptr), "null");
}

TEST_F(ObjectLayerTest, DumpEntersEachContainerOnceToTheCallersStream) {
  XQDoc* xq = xqDocCreate();
  ASSERT_NE(xq, nullptr);
  SDF::Obj* root = dict;
  root->PutName("Type", "Catalog");
  SDF::Obj* kid = doc.GetSDFDoc()->CreateIndirectDict();
  kid->PutNumber("Size", 3);
  kid->PutClone("Up", root);  // a cycle back to the root
  // Kid sorts before List and Type, so the dump reaches the dictionary through this entry first.
  root->PutClone("Kid", kid);
  SDF::Obj* list = root->PutArray("List");
  list->PushBack(kid->Clone());
  const std::string text = DumpText(xq, root, 10);
  EXPECT_NE(text.find("/Size 3.00"), std::string::npos) << text;
  // The kid is entered once, by the first entry that names it; the cycle
  // and the array's second naming are marked, not walked again.
  EXPECT_EQ(text.find("/Size"), text.rfind("/Size")) << text;
  EXPECT_NE(text.find("ALREADY VISITED"), std::string::npos) << text;
  EXPECT_NE(text.find("]\n"), std::string::npos) << text;
  // Depth 1 lists the root's entries without entering the kid.
  const std::string shallow = DumpText(xq, root, 1);
  EXPECT_NE(shallow.find("/Kid"), std::string::npos);
  EXPECT_EQ(shallow.find("/Size"), std::string::npos) << shallow;
  // A value that is no container says what it is.
  EXPECT_EQ(DumpText(xq, root->PutName("X", "Y"), 3), "Object is not a dict or stream but a <name>\n");
  // Without a stream the call answers 2 and has nowhere to write.
  EXPECT_EQ(xqObjDump(xq, root, 1, nullptr), 2);
  xqDocFree(xq);
}

}  // namespace
}  // namespace kyv::Qestra
