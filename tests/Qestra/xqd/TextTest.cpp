// Text geometry and the operations on text objects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "SDF/Obj.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// F1: A 600 and B 500 units wide, a space of 250.
std::string TextPdf() {
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
      "/F1 5 0 R >> >> >>",
      Stream("BT /F1 10 Tf 0 0 Td (AB) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 108 /Widths [250 "
      "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 600 500 500 500 500 500 500 "
      "500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 0 0 0 0 0 0 500 "
      "500 500 500 500 500 500 500 500 500 500 500] /Encoding /WinAnsiEncoding >>",
  });
}

class TextTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    doc = xqDocOpen(WriteTemp("xqd_text.pdf", TextPdf()).c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ctx.page = page;
    ctx.pool = xqPageGetObjectChain(page);
    font = xqFontFromDict(doc, xqPageGetResources(page)->FindObj("Font")->FindObj("F1"));
    ASSERT_NE(font, nullptr);
    ctx.state.font = font;
    ctx.state.Tfs = 10;
    xqTextStateUpdateMatrix(ctx.state);
  }
  void TearDown() override {
    xqPageRelease(page);
    xqDocFree(doc);
    XqdTest::TearDown();
  }
  XQString* Codes(const std::string& text) {
    XQString* s = xqStringCreate(ctx.pool, int32_t(text.size()), __FILE__, __LINE__);
    for (size_t i = 0; i < text.size(); ++i) s->chars[i].ch = s->chars[i].code = uint8_t(text[i]);
    return s;
  }
  XQTextVisual* Build(const std::string& text, bool gaps = false) {
    XQTextVisual* t = nullptr;
    EXPECT_EQ(xqTextBuildObject(ctx, Codes(text), gaps, false, &t), 0);
    return t;
  }
  std::u16string Text(const XQVisual* v) {
    ichar* text = xqTextUnicodeWide(v);
    std::u16string out = text ? std::u16string(text) : u"";
    std::free(text);
    return out;
  }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  PDF::YzvFont* font = nullptr;
  XQTextContext ctx;
};

TEST_F(TextTest, CharactersArePlacedByTheirWidths) {
  XQString* ab = Codes("AB");
  XQPoint quad[4];
  XQPoint end{};
  xqTextPlaceNew(ctx.state, quad, ab, &end, 0);
  EXPECT_FLOAT_EQ(ab->chars[0].x0, 0);
  EXPECT_FLOAT_EQ(ab->chars[0].x1, 6);
  EXPECT_FLOAT_EQ(ab->chars[1].x0, 6);
  EXPECT_FLOAT_EQ(ab->chars[1].x1, 11);
  EXPECT_FLOAT_EQ(end.x, 11);
  EXPECT_FLOAT_EQ(end.y, 0);

  // Character spacing: the last spacing is not part of the glyphs.
  ctx.state.Tc = 1;
  xqTextPlaceNew(ctx.state, quad, ab, &end, 0);
  EXPECT_FLOAT_EQ(ab->chars[1].x0, 7);
  EXPECT_FLOAT_EQ(end.x, 13);
  EXPECT_FLOAT_EQ(quad[2].x, 12);
  EXPECT_FLOAT_EQ(quad[1].y, 10);  // one text-space unit high

  // Word spacing widens a single-byte space; multi-byte runs ignore it.
  ctx.state.Tc = 0;
  ctx.state.Tw = 2;
  XQTextVisual* single = nullptr;
  ASSERT_EQ(xqTextBuildObject(ctx, Codes("A B"), false, false, &single), 0);
  EXPECT_FLOAT_EQ(single->string->chars[2].x0, 6 + 2.5f + 2);
  XQTextVisual* multi = nullptr;
  ASSERT_EQ(xqTextBuildObject(ctx, Codes("A B"), false, true, &multi), 0);
  EXPECT_FLOAT_EQ(multi->string->chars[2].x0, 6 + 2.5f);
}

TEST_F(TextTest, LetterSpacedTextGetsWordGaps) {
  ctx.state.Tc = 20;
  XQTextVisual* t = Build("abc", true);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->string->length, 5);
  EXPECT_TRUE(xqTextIsGapChar(t->string->chars[1]));
  EXPECT_TRUE(xqTextIsGapChar(t->string->chars[3]));
  EXPECT_EQ(Text(&t->header), u"abc");
  // Spaces get none.
  XQTextVisual* spaced = Build("a b", true);
  EXPECT_EQ(spaced->string->length, 3);
}

TEST_F(TextTest, TooManyPendingLineBreaksAreRefused) {
  ctx.state.pendingLineBreaks = 300;
  XQTextVisual* t = nullptr;
  EXPECT_EQ(xqTextBuildObject(ctx, Codes("A"), false, false, &t), 28);
  EXPECT_EQ(t, nullptr);
  EXPECT_STREQ(yzvErrorMessage(), "Parse Info lineBreakCount 300 > 255");
  EXPECT_EQ(ctx.state.pendingLineBreaks, 300u);
}

TEST_F(TextTest, SplitsKeepEachPartsCharacters) {
  XQTextVisual* hello = Build("Hello");
  EXPECT_EQ(xqTextSplit(page, hello, 0), 0);
  EXPECT_EQ(hello->header.next, nullptr);
  ASSERT_EQ(xqTextSplit(page, hello, 2), 0);
  auto* tail = reinterpret_cast<XQTextVisual*>(hello->header.next);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(Text(&hello->header), u"He");
  EXPECT_EQ(Text(&tail->header), u"llo");
  EXPECT_NEAR(hello->header.quad[2].x, hello->string->chars[1].x1, 0.01);
  EXPECT_NEAR(tail->header.quad[0].x, tail->string->chars[0].x0, 0.01);
  EXPECT_FLOAT_EQ(tail->matrix[4], tail->string->chars[0].x0);
}

TEST_F(TextTest, RangePartsDescribeARectangle) {
  XQTextVisual* text = Build("abcdef");  // 5 units each: b at 5-10, e at 20-25
  const XQRect rect{5, 6, -1, 21};  // from b's middle to e's middle
  ASSERT_EQ(xqTextSplitByRect(page, text, rect), 0);
  EXPECT_EQ(xqTextCount(&text->header), 6);  // the head keeps its text
  ASSERT_EQ(xqTextRangeCount(text), 3);
  auto part = [&](int n) {
    XQString* s = xqTextRangeString(text, n);
    std::u16string out;
    for (int32_t i = 0; s && i < s->length; ++i) out += char16_t(s->chars[i].ch);
    xqStringFree(s);
    return out;
  };
  EXPECT_EQ(part(0), u"a");
  EXPECT_EQ(part(1), u"bcd");
  EXPECT_EQ(part(2), u"ef");
  EXPECT_EQ(xqTextRangeAt(text, 2)->rangeStart, 4);
}

TEST_F(TextTest, SpacesSplitObjects) {
  XQTextVisual* lead = Build("  ab");
  ASSERT_EQ(xqTextSplitLeadingSpaces(page), 0);
  EXPECT_EQ(Text(&lead->header), u"  ");
  ASSERT_NE(lead->header.next, nullptr);
  EXPECT_EQ(Text(lead->header.next), u"ab");
  XQTextVisual* words = Build("ab cd e");
  ASSERT_EQ(xqTextSplitAtSpaces(page, words), 0);
  EXPECT_EQ(Text(&words->header), u"ab");
  ASSERT_NE(words->header.next, nullptr);
  EXPECT_EQ(Text(words->header.next), u" cd");
  EXPECT_GT(xqTextGapToNext(words, reinterpret_cast<XQTextVisual*>(words->header.next)), -0.01f);
}

TEST_F(TextTest, WordGapsSplitObjects) {
  XQString* s = Codes("Hi_there");
  s->chars[2] = xqTextGapChar();
  XQTextVisual* t = nullptr;
  ASSERT_EQ(xqTextBuildObject(ctx, s, false, false, &t), 0);
  XQString* lead = Codes("_x");
  lead->chars[0] = xqTextGapChar();
  XQTextVisual* starts = nullptr;
  ASSERT_EQ(xqTextBuildObject(ctx, lead, false, false, &starts), 0);
  ASSERT_EQ(xqTextSplitAtGaps(page), 0);
  EXPECT_EQ(Text(&t->header), u"Hi");
  ASSERT_NE(t->header.next, nullptr);
  EXPECT_EQ(Text(t->header.next), u"there");
  EXPECT_EQ(starts->string->chars[0].ch, kXQEmptyChar);
}

TEST_F(TextTest, DeletingTheMiddleCharacterSplits) {
  XQTextVisual* abc = Build("abc");
  XQTextVisual* current = abc;
  int index = 2;
  ASSERT_EQ(xqTextDeleteChar(page, abc, 1, &current, &index), 0);
  EXPECT_EQ(Text(&abc->header), u"a");
  ASSERT_NE(abc->header.next, nullptr);
  EXPECT_EQ(Text(abc->header.next), u"c");
  EXPECT_EQ(current, reinterpret_cast<XQTextVisual*>(abc->header.next));
  EXPECT_EQ(index, 0);
}

TEST_F(TextTest, ExplodingSkipsWordGaps) {
  XQString* s = Codes("a_b");
  s->chars[1] = xqTextGapChar();
  XQTextVisual* t = nullptr;
  ASSERT_EQ(xqTextBuildObject(ctx, s, false, false, &t), 0);
  int count = 0;
  XQTextVisual** parts = xqTextExplode(ctx.pool, t, &count);
  ASSERT_NE(parts, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(Text(&parts[0]->header), u"a");
  EXPECT_EQ(Text(&parts[1]->header), u"b");
  EXPECT_NEAR(parts[1]->string->chars[0].x0, t->string->chars[2].x0, 0.01);
  std::free(parts);
}

TEST_F(TextTest, PaintColoursAndSharedRecords) {
  ctx.state.fill = XQColour{2, 3, {1, 0, 0, 0}, nullptr, 0, {}};
  ctx.state.stroke = XQColour{2, 3, {0, 0, 1, 0}, nullptr, 0, {}};
  XQTextVisual* a = Build("A");
  XQTextVisual* b = Build("B");
  xqTextSetRenderMode(a, 1);
  EXPECT_EQ(xqTextPaintColour(a)->c[2], 1);
  xqTextSetRenderMode(a, 2);
  EXPECT_EQ(xqTextPaintColour(a)->c[0], 1);
  EXPECT_EQ(xqTextColourGet(&a->fill), xqTextColourGet(&b->fill));
  XQColour* own = xqTextColourModify(&a->fill);
  own->c[1] = 1;
  EXPECT_NE(xqTextColourGet(&a->fill), xqTextColourGet(&b->fill));
  EXPECT_EQ(xqTextColourGet(&b->fill)->c[1], 0);
}

}  // namespace
}  // namespace kyv::Qestra
