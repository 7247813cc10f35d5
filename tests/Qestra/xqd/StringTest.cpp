#include "Qestra/xqd/xqstring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "PDF/PDFDoc.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xq2uni.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::XqdTest;

TEST_F(XqdTest, ExpansionReplacesSpecialCodes) {
  XQChar records[3] = {};
  records[0].ch = records[0].code = 147;
  records[0].x0 = 10;
  records[1].ch = records[1].code = 159;  // no entry
  records[2].ch = records[2].code = 'A';
  XQString* source = xqStringFromChars(nullptr, records, 3);
  XQString* expanded = xqStringExpandUnicode(source);
  ASSERT_NE(expanded, nullptr);
  ASSERT_EQ(expanded->length, 3);
  EXPECT_EQ(expanded->chars[0].ch, 0xFB01);
  EXPECT_EQ(expanded->chars[0].code, 0xFB01);
  EXPECT_EQ(expanded->chars[0].x0, 10);  // the position stays with the character
  EXPECT_EQ(expanded->chars[1].ch, 159);
  EXPECT_EQ(expanded->chars[2].ch, 'A');
  xqStringFree(source);
  xqStringFree(expanded);
}

TEST_F(XqdTest, UnicodeTableEntries) {
  EXPECT_EQ(xqUnicodeTableFind(0x20AC), 160);
  EXPECT_EQ(xqUnicodeTableFind(0x2022), 128);
  EXPECT_EQ(xqUnicodeTableFind('Q'), -1);
  // A text of more than four characters is refused; the entry stays.
  xqUnicodeTableSet(160, "00410042004300440045");
  EXPECT_EQ(xqGetUnicodeTable()[160][0], 0x20AC);
  xqUnicodeTableSet(200, "00410042");
  EXPECT_EQ(std::u16string(xqGetUnicodeTable()[200]), u"AB");
}

TEST_F(XqdTest, PdfStringsConvertToWideText) {
  PDF::PDFDoc doc;
  SDF::Obj* dict = doc.GetSDFDoc()->CreateIndirectDict();
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {{std::string("\xFE\xFF\x00\x41", 4), u"A"},
               {std::string("\xFF\xFE\x41\x00", 4), u"A"},
               {"\xE9", u"\u00E9"},
               {"", u""}};
  for (const Case& c : cases) {
    SDF::Obj* string = dict->PutString("S", c.bytes.data(), UInt32(c.bytes.size()));
    size_t bytes = 99;
    ichar* text = xqString2icharLen(string, &bytes);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), c.text);
    EXPECT_EQ(bytes, c.text.size() * 2);
    std::free(text);
  }
}

TEST_F(XqdTest, ChainStringsStayWithTheirChain) {
  yzvChain* chain = yzvChainBlockCreate(4096);
  XQString* string = xqStringCreate(chain, 4, __FILE__, __LINE__);
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(string->owner, 1);
  xqStringFree(string);  // left in place
  EXPECT_EQ(string->length, 4);
  EXPECT_TRUE(yzvChainContains(chain, string));
  yzvChainFreeAll(chain, __FILE__, __LINE__);
}

// A grown string holds the records copied into it, leaves the ones its
// caller writes next, and has the rest of its room zeroed; counts past
// the room are held to it.
TEST_F(XqdTest, StringHoldingCopiesAndZeroesTheRest) {
  yzvChain* chain = yzvChainBlockCreate(4096);
  XQChar records[3] = {};
  for (int i = 0; i < 3; ++i) {
    records[i].ch = records[i].code = uint16_t('a' + i);
    records[i].x0 = float(10 * (i + 1));
  }
  XQString* grown = xqStringCreateHolding(chain, 8, records, 3, 2);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown->owner, 1);
  EXPECT_EQ(grown->length, 3);
  EXPECT_EQ(grown->capacity, 8);
  EXPECT_TRUE(yzvChainContains(chain, grown));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(grown->chars[i].ch, 'a' + i);
    EXPECT_EQ(grown->chars[i].x0, 10.0f * float(i + 1));
  }
  const XQChar zero{};
  for (int i = 5; i < 8; ++i) EXPECT_EQ(std::memcmp(&grown->chars[i], &zero, sizeof zero), 0) << i;
  // More than the room: all of it copied, nothing left pending.
  XQString* held = xqStringCreateHolding(chain, 2, records, 3, 4);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->length, 2);
  EXPECT_EQ(held->chars[1].ch, 'b');
  // No records to copy from: the counted ones are zeroed as well.
  XQString* blank = xqStringCreateHolding(nullptr, 4, nullptr, 2, 0);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->owner, 0);
  EXPECT_EQ(blank->length, 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&blank->chars[i], &zero, sizeof zero), 0) << i;
  xqStringFree(blank);
  EXPECT_EQ(xqStringCreateHolding(chain, -1, records, 3, 0), nullptr);
  yzvErrorClear();
  yzvChainFreeAll(chain, __FILE__, __LINE__);
}

}  // namespace
}  // namespace kyv::Qestra
