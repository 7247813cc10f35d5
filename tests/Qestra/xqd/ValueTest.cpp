/*
 * Checks how values are made, read, stored in arrays and dictionaries, and turned into SDF
 * objects. A test fills a local XQVal through a maker function and passes the result straight to a
 * reader or container. Refused calls return null or zero, and yzvErrorGet then tells which refusal
 * it was, so it is read right after the failing call. Tests that need containers share a fixture
 * that owns one document per test.
 */
#include <gtest/gtest.h>

#include <string>

#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfarray.h"
#include "Qestra/xqd/xqfdict.h"
#include "Qestra/xqd/xqfobject.h"
#include "Qestra/xqd/xqnametree.h"
#include "Qestra/xqd/xqstring.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::XqdTest;

TEST_F(XqdTest, RealsRoundHalfUpToIntegers) {
  // Ties go toward positive infinity, as floor(v + 0.5) gives: 2.5 becomes 3, but -2.5 becomes -2,
  // where std::lround would give -3.
  struct Case {
    float value;
    int32_t expected;
  } cases[] = {{2.5f, 3}, {-2.5f, -2}, {2.4f, 2}, {0.0f, 0}};
  for (const Case& c : cases) {
    XQVal value;
    EXPECT_EQ(xqValGetInt(xqValReal(c.value, &value)), c.expected) << c.value;
  }
  XQVal name;
  xqValName("Type", &name);
  // Zero is also a proper result, as the 0.0 row shows, so only the error code marks a value that
  // is no number.
  EXPECT_EQ(xqValGetInt(&name), 0);
  EXPECT_EQ(yzvErrorGet(), 35);
}

TEST_F(XqdTest, NamesAreInternedUpTo255Characters) {
  EXPECT_EQ(xqNameIntern("Type"), xqNameIntern("Type"));
  EXPECT_NE(xqNameIntern("Type"), xqNameIntern("Typ"));
  const std::string longest(255, 'n');
  EXPECT_NE(xqNameIntern(longest.c_str()), nullptr);
  const std::string too_long(256, 'n');
  EXPECT_EQ(xqNameIntern(too_long.c_str()), nullptr);
  EXPECT_EQ(yzvErrorGet(), 28);
  XQVal value;
  EXPECT_EQ(xqValKind(xqValName(too_long.c_str(), &value)), 0);
  EXPECT_STREQ(xqNameText(nullptr), "<NULL>");
}

TEST_F(XqdTest, SharedNullIsResetWhenHandedOut) {
  // The write goes through the shared pointer; the next call must undo it, or one caller's change
  // would show in later nulls.
  xqValNull()->kind = kXQInteger;
  EXPECT_EQ(xqValNull()->kind, kXQNull);
}

class EngineValueTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    doc = xqDocCreate();
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    xqDocFree(doc);
    XqdTest::TearDown();
  }
  XQDoc* doc = nullptr;
};

TEST_F(EngineValueTest, ArraysGrowByFourThenDouble) {
  XQFArray* array = xqFArrayCreate(doc, 0);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->capacity, 0);
  // Slot n holds the capacity after n appends, hence 17 slots for 16 appends, with slot 0 unused.
  int capacities[17] = {};
  for (int i = 0; i < 16; ++i) {
    XQVal value;
    ASSERT_EQ(xqFArrayAppend(array, xqValInteger(i, &value)), 0);
    capacities[i + 1] = array->capacity;
  }
  // Growth comes only when an append finds the array full: the 1st gives 4, the 5th 8, the 9th 16,
  // and the 16th still fits.
  EXPECT_EQ(capacities[1], 4);
  EXPECT_EQ(capacities[4], 4);
  EXPECT_EQ(capacities[5], 8);
  EXPECT_EQ(capacities[9], 16);
  EXPECT_EQ(capacities[16], 16);
  EXPECT_EQ(xqValGetInt(xqFArrayGet(array, 15)), 15);
  EXPECT_EQ(xqFArrayGet(array, 16), nullptr);
  EXPECT_EQ(yzvErrorGet(), 19);
}

TEST_F(EngineValueTest, DictionariesMatchNumbersAndRefuseForeignPayloads) {
  XQFDict* dict = xqFDictCreate(doc);
  XQVal value;
  ASSERT_EQ(xqFDictPut(dict, xqNameIntern("W"), xqValReal(2.75f, &value)), 0);
  // Asking for an integer finds the stored real, and it comes back unconverted, still 2.75.
  XQVal* found = xqFDictGet(dict, "W", kXQInteger);
  ASSERT_NE(found, nullptr);
  EXPECT_FLOAT_EQ(xqValGetReal(found), 2.75f);
  EXPECT_EQ(xqFDictGet(dict, "W", kXQName), nullptr);
  // Both failed lookups return null; 35 means the key holds another kind, 34 that the key is
  // absent.
  EXPECT_EQ(yzvErrorGet(), 35);
  EXPECT_EQ(xqFDictGet(dict, "Missing", kXQInteger), nullptr);
  EXPECT_EQ(yzvErrorGet(), 34);
  // A container outside the document's chain is stored as null.
  XQFArray outside{};
  xqFDictPut(dict, xqNameIntern("A"), xqValArray(&outside, &value));
  // The refused payload still leaves an entry, so A is among the keys listed below.
  EXPECT_EQ(xqFDictFind(dict, xqNameIntern("A"))->value.kind, kXQNull);
  // Keys come out in order.
  xqFDictPutBool(dict, "B", 1);
  std::string keys;
  // The keys went in as W, A, B.
  xqFDictEnum(
      dict, [](const char* key, XQVal*, void* out) {
        *static_cast<std::string*>(out) += key;
        return 0;
      },
      &keys);
  EXPECT_EQ(keys, "ABW");
}

TEST_F(EngineValueTest, ValuesBecomeLibraryObjects) {
  PDF::PDFDoc library;
  SDF::Obj* target = library.GetSDFDoc()->CreateIndirectDict();
  XQFDict* dict = xqFDictCreate(doc);
  XQFArray* array = xqFArrayCreate(doc, 0);
  XQVal value;
  // One local slot serves each insert in turn, so the containers must keep their own copy: the 4
  // is still read back after the slot has held a name.
  xqFArrayAppend(array, xqValInteger(4, &value));
  xqFArrayAppend(array, xqValName("Fit", &value));
  xqFDictPut(dict, xqNameIntern("Kids"), xqValArray(array, &value));
  XQBytes* bytes = xqBytesCreate(xqDocGetChain(doc), "ab", 2);
  xqFDictPut(dict, xqNameIntern("T"), xqValString(bytes, &value));
  SDF::Obj* made = xqValPutIntoDict(target, "D", xqValDict(dict, &value));
  ASSERT_NE(made, nullptr);
  SDF::Obj* kids = made->FindObj("Kids");
  ASSERT_TRUE(kids && kids->IsArray());
  EXPECT_EQ(kids->GetAt(0)->GetNumber(), 4);
  EXPECT_STREQ(kids->GetAt(1)->GetName(), "Fit");
  EXPECT_EQ(made->FindObj("T")->Size(), 2);
}

TEST_F(XqdTest, ValuesPutIntoTheScratchDictionary) {
  XQDoc* doc = xqDocOpen(test::WriteTemp("xqd_putvalue.pdf",
                                         test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                        "<< /Type /Pages /Kids [] /Count 0 >>"}))
                             .c_str());
  ASSERT_NE(doc, nullptr);
  XQVal value;
  SDF::Obj* made = xqDocPutValue(doc, "Answer", xqValInteger(42, &value));
  ASSERT_NE(made, nullptr);
  // The same pointer is expected, so a caller may go on editing the returned object in place.
  EXPECT_EQ(xqDocGetScratch(doc)->FindObj("Answer"), made);
  EXPECT_EQ(made->GetNumber(), 42);
  EXPECT_EQ(xqDocPutValue(nullptr, "Answer", &value), nullptr);
  xqDocFree(doc);
}

}  // namespace
}  // namespace kyv::Qestra
