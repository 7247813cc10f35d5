// Characters beyond the basic plane: read through a ToUnicode map, given
// back whole in strings, line text and export, and inserted as one glyph.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtextexport.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlformatted.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// F1: a Type 3 font (each glyph a square) whose map gives code 1 U+1F600,
// code 2 U+20000, code 3 "A", code 4 "N" and code 5 U+1004E (which shares
// its low 16 bits with "N"); the page shows codes 1 2 3.
std::string AstralPdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Astral def "
      "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange 5 beginbfchar "
      "<01> <D83DDE00> <02> <D840DC00> <03> <0041> <04> <004E> <05> <D800DC4E> endbfchar endcmap "
      "CMapName currentdict /CMap defineresource pop end end";
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/F1 5 0 R >> >> >>",
      Stream("BT /F1 12 Tf 72 700 Td <010203> Tj ET"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /g1 6 0 R /g2 6 0 R /g3 6 0 R /g4 6 0 R /g5 6 0 R >> "
      "/Encoding << /Type /Encoding /Differences [1 /g1 /g2 /g3 /g4 /g5] >> /FirstChar 1 /LastChar 5 "
      "/Widths [1000 900 600 700 800] /ToUnicode 7 0 R >>",
      Stream("1000 0 d0 0 0 500 500 re f"),
      Stream(cmap),
  });
}

std::u16string Own(ichar* text) {
  std::u16string out = text ? std::u16string(text) : std::u16string();
  std::free(text);
  return out;
}

const std::u16string kSmile = u"\U0001F600";
const std::u16string kHan = u"\U00020000";

class AstralTextTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    doc = xqDocOpen(WriteTemp("xqd_astral.pdf", AstralPdf()).c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    font = xqFontFromDict(doc, xqPageGetResources(page)->FindObj("Font")->FindObj("F1"));
    ASSERT_NE(font, nullptr);
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    XqdTest::TearDown();
  }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  PDF::YzvFont* font = nullptr;
};

TEST_F(AstralTextTest, MappedValuesKeepAllTheirBits) {
  // Asked twice: the second answer comes from the font's cache.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(xqFontCodeToUnicode(font, 1), 0x1F600u);
    EXPECT_EQ(xqFontCodeToUnicode(font, 2), 0x20000u);
    EXPECT_EQ(Own(xqFontCodeToUnicodeString(font, 1, 0)), kSmile);
    EXPECT_EQ(Own(xqFontCodeToUnicodeString(font, 2, 0)), kHan);
    EXPECT_EQ(Own(xqFontCodeToUnicodeString(font, 3, 0)), u"A");
  }
  // The reverse lookup tells the two planes apart.
  EXPECT_EQ(xqFontCodeForUnicode(font, 0x1F600), 1);
  EXPECT_EQ(xqFontCodeForUnicode(font, 0x20000), 2);
  EXPECT_EQ(xqFontCodeForUnicode(font, 'N'), 4);
  EXPECT_EQ(xqFontCodeForUnicode(font, 0x1004E), 5);
  EXPECT_EQ(xqFontCodeForUnicode(font, 'N'), 4);
  EXPECT_EQ(xqFontCodeForUnicode(font, 0x1F601), -1);

  XQString* codes = xqStringCreate(nullptr, 3, __FILE__, __LINE__);
  ASSERT_NE(codes, nullptr);
  codes->length = 3;
  for (int i = 0; i < 3; ++i) {
    codes->chars[i].ch = codes->chars[i].code = uint16_t(i + 1);
    codes->chars[i].x0 = float(10 * i);
  }
  XQString* unicode = xqFontStringToUnicode(font, codes);
  ASSERT_NE(unicode, nullptr);
  ASSERT_EQ(unicode->length, 5);
  const uint16_t want[] = {0xD83D, 0xDE00, 0xD840, 0xDC00, 'A'};
  const uint16_t code[] = {1, 1, 2, 2, 3};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(unicode->chars[i].ch, want[i]) << i;
    EXPECT_EQ(unicode->chars[i].code, code[i]) << i;  // both halves keep their glyph's code and place
    EXPECT_EQ(unicode->chars[i].x0, float(10 * (code[i] - 1))) << i;
  }
  xqStringFree(unicode);
  xqStringFree(codes);
}

// A font shows a pair by the value it stands for, never by its halves:
// a lone half, or two halves in the wrong order, is shown by no font.
TEST_F(AstralTextTest, AFontShowsAPairByItsWholeValue) {
  const struct {
    std::u16string text;
    bool shown;
  } cases[] = {
      {kSmile, true},
      {u"A " + kHan + u"N", true},
      {u"\U0001004E", true},
      {u"\U0001F601", false},
      {kSmile.substr(0, 1), false},
      {kSmile.substr(1, 1) + kSmile.substr(0, 1), false},
      {u"A" + kSmile.substr(0, 1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xqFontShowsText(font, c.text), c.shown) << "case " << (&c - cases);
  }
}

TEST_F(AstralTextTest, PageTextGivesTheWholeCharacters) {
  XQTextVisual* text = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v && !text; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_TEXT) text = reinterpret_cast<XQTextVisual*>(v);
  }
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(xqTextUnicodeAt(text, 0), 0x1F600u);
  EXPECT_EQ(xqTextUnicodeAt(text, 1), 0x20000u);
  EXPECT_EQ(xqTextUnicodeAt(text, 2), uint32_t('A'));

  const std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Own(xqTLGetStr(lines[0])), kSmile + kHan + u"A");

  ichar* runs = nullptr;
  xqPageExportTextRuns(page, &runs);
  const std::u16string exported = Own(runs);
  EXPECT_NE(exported.find(kSmile + kHan + u"A"), std::u16string::npos);
  EXPECT_EQ(exported.find(u'\uF600'), std::u16string::npos);  // no value cut to 16 bits
}

// A surrogate pair is one character to insert: the face is asked for the
// whole value, and the line gets one glyph; a character the face lacks is
// refused whole and named by the units that begin it.
TEST_F(AstralTextTest, InsertionPlacesAWholeCharacter) {
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 1u);
  XQTextLine* line = lines[0];
  ASSERT_EQ(line->count, 3);

  const std::u16string value = u"A" + kHan + kSmile;
  int inserted = -1, units = -1;
  ASSERT_EQ(xqTLInsertString(line, 3, value.data(), int(value.size()), nullptr, 0, nullptr, nullptr, &inserted,
                             &units),
            0);
  EXPECT_EQ(inserted, 3);
  EXPECT_EQ(units, 5);
  EXPECT_EQ(line->count, 6);
  EXPECT_EQ(Own(xqTLGetStr(line)), kSmile + kHan + u"A" + u"A" + kHan + kSmile);
  EXPECT_EQ(xqTLCharCode(line->chars[4]), 0x20000u);

  ASSERT_EQ(xqTLInsertChar(line, 0, 0x1F600, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(line->count, 7);
  EXPECT_EQ(xqTLCharCode(line->chars[0]), 0x1F600u);

  const std::u16string lacking = u"A" + kSmile + u"\U0001F601";
  EXPECT_EQ(xqTLInsertString(line, 0, lacking.data(), int(lacking.size()), nullptr, 0, nullptr, nullptr, &inserted,
                             &units),
            19);
  EXPECT_EQ(inserted, 2);
  EXPECT_EQ(units, 3);
  EXPECT_EQ(lacking[size_t(units)], u'\xD83D');  // the refused character begins there
  EXPECT_EQ(line->count, 7);                     // what went in is taken back
  // A lone half is no character.
  const std::u16string half = u"\xD83D";
  EXPECT_EQ(xqTLInsertString(line, 0, half.data(), 1, nullptr, 0, nullptr, nullptr, &inserted, &units), 19);
}

// Pasted records carry a pair as two units: it goes in as one glyph.
TEST_F(AstralTextTest, PastedPairsGoInAsOneCharacter) {
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 1u);
  XQTextLine* line = lines[0];
  const uint16_t units[] = {0xD840, 0xDC00, 'A', 0xD83D, 0xDE00};
  std::vector<xqFormattedChar> chars;
  for (uint16_t u : units) {
    xqFormattedChar r;
    r.code = u;
    chars.push_back(r);
  }
  chars.push_back(xqFormattedChar{});
  EXPECT_EQ(xqTLInsertFormatted(line, 3, chars.data(), 0, nullptr), 3);
  EXPECT_EQ(line->count, 6);
  EXPECT_EQ(Own(xqTLGetStr(line)), kSmile + kHan + u"A" + kHan + u"A" + kSmile);
}

}  // namespace
}  // namespace kyv::Qestra
