#include "Qestra/xqd/xqobj-tovalis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::XqdTest;

class ObjectLayerTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    dict = doc.GetSDFDoc()->CreateIndirectDict();
  }
  PDF::PDFDoc doc;
  SDF::Obj* dict = nullptr;
};

TEST_F(ObjectLayerTest, NumberKindsUseTheIntegerTolerance) {
  struct Case {
    double value;
    int kind;
  } cases[] = {{3, 5}, {3.0004, 5}, {2.9999, 6}, {-2.9999, 6}, {-3.0001, 5}, {3.7, 6}};
  for (const Case& c : cases) {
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
  EXPECT_TRUE(xqObjEqual(three, near));
  EXPECT_FALSE(xqObjEqual(three, far));
  EXPECT_FALSE(xqObjEqual(far, three));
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
  EXPECT_EQ(xqArrayToRect(&rect, good), 0);
  EXPECT_EQ(rect.top, 792);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.bottom, 0);
  EXPECT_EQ(rect.right, 612);

  SDF::Obj* short_array = dict->PutArray("short");
  for (double v : {0.0, 0.0, 612.0}) short_array->PushBackNumber(v);
  EXPECT_EQ(xqArrayToRect(&rect, short_array), 12);
  EXPECT_EQ(yzvErrorGet(), 12);

  SDF::Obj* named = dict->PutArray("named");
  named->PushBackNumber(1);
  named->PushBackName(StringRef("a"));
  named->PushBackNumber(600);
  named->PushBackNumber(700);
  rect = XQRect{};
  EXPECT_EQ(xqArrayToRect(&rect, named), 35);
  EXPECT_EQ(rect.left, 1);
  EXPECT_EQ(rect.right, 600);
  EXPECT_EQ(rect.top, 700);
}

TEST_F(ObjectLayerTest, ShortTextWritesControlBytesInOctal) {
  char buffer[128];
  dict->PutString("s", "A\n", 2);
  EXPECT_STREQ(xqObjShortText(dict->FindObj("s"), buffer), "A/012");
  EXPECT_STREQ(xqObjShortText(nullptr, buffer), "[NULL]");
  EXPECT_STREQ(xqObjShortText(dict->PutNumber("i", 42), buffer), "42");
  EXPECT_STREQ(xqObjShortText(dict->PutNumber("r", 1.5), buffer), "1.50");
  EXPECT_STREQ(xqObjShortText(dict->PutArray("a"), buffer), "[array]");
  // A long string stops near 94 characters, still terminated.
  const std::string controls(200, '\x01');
  dict->PutString("long", controls.data(), UInt32(controls.size()));
  xqObjShortText(dict->FindObj("long"), buffer);
  EXPECT_LE(std::strlen(buffer), 98u);
}

TEST_F(ObjectLayerTest, SetNameKeepsAnEqualNameAndRefusesAnother) {
  SDF::Obj* type1 = dict->PutName("Subtype", "Type1");
  EXPECT_EQ(xqDictSetName(dict, "Subtype", "Type1"), type1);
  EXPECT_EQ(xqDictSetName(dict, "Subtype", "TrueType"), nullptr);
  EXPECT_STREQ(dict->FindObj("Subtype")->GetName(), "Type1");
  EXPECT_NE(xqDictSetName(dict, "Missing", "TrueType"), nullptr);
}

TEST_F(ObjectLayerTest, TypedReadsFallBack) {
  dict->PutNumber("n", 7.9);
  dict->PutBool("b", true);
  EXPECT_EQ(xqDictGetInt(dict, "n", -1), 7);
  EXPECT_EQ(xqDictGetInt(dict, "b", -1), -1);
  EXPECT_TRUE(xqDictGetBool(dict, "b", false));
  EXPECT_TRUE(xqDictGetBool(dict, "missing", true));
  EXPECT_EQ(xqDictGetArray(dict, "n"), nullptr);
  float value = 0;
  EXPECT_EQ(xqObjToFloat(&value, nullptr), 3);
  EXPECT_EQ(xqObjToFloat(&value, dict->FindObj("b")), 35);
  EXPECT_EQ(xqObjToFloat(&value, dict->FindObj("n")), 0);
  EXPECT_FLOAT_EQ(value, 7.9f);
}

TEST_F(ObjectLayerTest, WideStringsReadBack) {
  const ichar text[] = {u'Ä', u'b', 0x4E2D, 0};
  xqDictPutWideString(dict, "w", text);
  ichar* back = xqDictGetWideString(dict, "w");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::u16string(back), std::u16string(text));
  std::free(back);
}

TEST_F(ObjectLayerTest, CopyAllLeavesTheUniqueIdentifierBehind) {
  dict->PutNumber("QZUID", 9);
  dict->PutName("Type", "Font");
  SDF::Obj* copy = doc.GetSDFDoc()->CreateIndirectDict();
  xqDictCopyAll(copy, dict);
  EXPECT_EQ(copy->FindObj("QZUID"), nullptr);
  EXPECT_TRUE(xqObjNameIs(copy->FindObj("Type"), "Font"));
}

TEST(XqdObjectIds, LargeObjectNumbersDoNotOverflow) {
  // Object 4,194,305 overflowed a 32-bit identifier.
  const XQObjId id = xqObjIdOf(4194305u, 3);
  EXPECT_EQ(id >> 10, 4194305u);
  EXPECT_EQ(id & 1023u, 3u);
  EXPECT_NE(xqObjIdOf(4194305u, 0), xqObjIdOf(1u, 0));
}

}  // namespace
}  // namespace kyv::Qestra
