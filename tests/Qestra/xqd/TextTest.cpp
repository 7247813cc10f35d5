// Text geometry and the operations on text objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtextcolour.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqcolor.h"
#include "SDF/Name.h"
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
      "/F1 5 0 R >> >> /Annots [6 0 R] >>",
      Stream("BT /F1 10 Tf 0 0 Td (AB) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 108 /Widths [250 "
      "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 600 500 500 500 500 500 500 "
      "500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 0 0 0 0 0 0 500 "
      "500 500 500 500 500 500 500 500 500 500 500] /Encoding /WinAnsiEncoding >>",
      // A link over the first 12 units of the baseline's line.
      "<< /Type /Annot /Subtype /Link /Rect [-1 -3 12 12] /A << /S /URI /URI (http://x.example/ab) >> >>",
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
  // As high as Helvetica's glyphs reach (ascent 718) and as deep (207).
  EXPECT_FLOAT_EQ(quad[1].y, 7.18f);
  EXPECT_FLOAT_EQ(quad[0].y, -2.07f);

  // Word spacing widens a single-byte space. A run read with codes of more
  // than one byte still takes it where the font reads code 32 from one byte,
  // as every simple font does: readers add it there. (A font that reads 32
  // from two bytes ignores it; the composite-font tests of the server hold
  // that case.)
  ctx.state.Tc = 0;
  ctx.state.Tw = 2;
  XQTextVisual* single = nullptr;
  ASSERT_EQ(xqTextBuildObject(ctx, Codes("A B"), false, false, &single), 0);
  EXPECT_FLOAT_EQ(single->string->chars[2].x0, 6 + 2.5f + 2);
  XQTextVisual* multi = nullptr;
  ASSERT_EQ(xqTextBuildObject(ctx, Codes("A B"), false, true, &multi), 0);
  EXPECT_FLOAT_EQ(multi->string->chars[2].x0, 6 + 2.5f + 2);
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
  // Each part's box is its own: the head's no longer reaches over the tail.
  EXPECT_NEAR(hello->header.bbox.right, hello->header.quad[2].x, 0.01);
  EXPECT_LE(hello->header.bbox.right, tail->header.bbox.left + 0.01);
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

// Every glyph object holds a one-character string of its own, cut from the
// same chain; the run's flags and line breaks go with the first glyph only
// and the run keeps its own.
TEST_F(TextTest, ExplodedGlyphsHoldStringsOfTheirOwn) {
  XQTextVisual* t = Build("AB A");
  t->flags = 0x40;
  t->lineBreaks = 2;
  int count = 0;
  XQTextVisual** parts = xqTextExplode(ctx.pool, t, &count);
  ASSERT_NE(parts, nullptr);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(t->flags, 0x40);
  EXPECT_EQ(t->lineBreaks, 2);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    XQTextVisual* part = parts[i];
    ASSERT_NE(part->string, nullptr);
    EXPECT_NE(part->string, t->string);
    EXPECT_EQ(part->string->owner, 1);
    EXPECT_EQ(part->string->length, 1);
    EXPECT_EQ(part->string->capacity, 1);
    EXPECT_TRUE(yzvChainContains(ctx.pool, part->string));
    EXPECT_EQ(part->string->chars[0].code, t->string->chars[i].code);
    EXPECT_EQ(part->header.next, nullptr);
    EXPECT_EQ(part->header.prev, nullptr);
    EXPECT_EQ(part->font, t->font);
    EXPECT_EQ(part->flags, i == 0 ? 0x40 : 0);
    EXPECT_EQ(part->lineBreaks, i == 0 ? 2 : 0);
    // Laid out at its own glyph: the matrix starts there, the quad ends at
    // the glyph's advance.
    EXPECT_NEAR(part->matrix[4], t->string->chars[i].x0, 0.001);
    EXPECT_NEAR(part->matrix[5], t->string->chars[i].y0, 0.001);
    EXPECT_NEAR(part->string->chars[0].x1, t->string->chars[i].x1, 0.001);
  }
  // A change to one glyph's text reaches no other glyph and not the run.
  parts[0]->string->chars[0].code = 'Z';
  EXPECT_EQ(parts[3]->string->chars[0].code, 'A');
  EXPECT_EQ(t->string->chars[0].code, 'A');
  XQPoint quad[4];
  ASSERT_TRUE(xqTextCharQuad(t, 1, quad));
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(quad[k].x, parts[1]->header.quad[k].x);
    EXPECT_FLOAT_EQ(quad[k].y, parts[1]->header.quad[k].y);
  }
  std::free(parts);
}

// A glyph cut from a run is laid out exactly as the text layout lays out
// that glyph alone from the place it starts: level, turned, spaced and
// raised runs alike, and a run of no size, whose spacing is not scaled;
// and bit for bit the same while glyph layouts are reused, over runs of
// one style at other places, of other styles, and at the page's axes.
TEST_F(TextTest, ExplodedGlyphsAreLaidOutAsTheLayoutLaysOutOneGlyph) {
  struct Case {
    const char* name;
    float angle, char_spacing, word_spacing, rise;
    float size = 10;
    float x = 20, y = 30;
  };
  const Case cases[] = {
      {"level", 0, 0, 0, 0},
      {"level, further on", 0, 0, 0, 0, 10, 321.37f, 517.91f},
      {"spaced", 0, 1.5f, 3, 0},
      {"turned", 30, 0.5f, 0, 0},
      {"turned, further on", 30, 0.5f, 0, 0, 10, 0.013f, 1e6f},
      {"raised", 0, 0, 0, 2},
      {"turned and raised", -75, 0, 2, 3},
      {"spaced, of no size", 0, 1.5f, 3, 0, 0},
      {"on the page's left edge", 0, 0, 0, 0, 10, 0, 30},
      {"on the page's foot", 0, 0, 0, 0, 10, 20, 0},
      {"mirrored", 180, 0, 1, 0, 12, -40.5f, -7.25f},
  };
  // Bit for bit: a zero's sign too.
  auto bits = [](float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
  };
  for (const bool reused : {false, true}) {
    SCOPED_TRACE(reused ? "layouts reused" : "each glyph laid out");
    std::unique_ptr<XQGlyphLayoutReuse> reuse(reused ? new XQGlyphLayoutReuse : nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      XQTextVisual* t = Build("AB A");
      const float r = c.angle * 3.14159265f / 180;
      XQMatrix m{10 * std::cos(r), 10 * std::sin(r), -10 * std::sin(r), 10 * std::cos(r), c.x, c.y};
      t->charSpacing = c.char_spacing;
      t->wordSpacing = c.word_spacing;
      t->rise = c.rise;
      t->fontSize = c.size;
      t->size = c.size;
      xqMatrixToArray(m, t->matrix);
      XQMatrix laid = m;
      xqTextLayout(t, laid);
      const XQRect run_box = t->header.bbox;
      int count = 0;
      XQTextVisual** parts = xqTextExplode(ctx.pool, t, &count);
      ASSERT_NE(parts, nullptr);
      ASSERT_EQ(count, 4);
      for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        // The same glyph alone, from where the cut glyph starts.
        XQTextVisual* alone = xqTextCopy(parts[i], page);
        ASSERT_NE(alone, parts[i]);
        alone->header.bbox = run_box;
        XQMatrix start = xqMatrixFromArray(parts[i]->matrix);
        xqTextLayout(alone, start);
        const XQChar& a = alone->string->chars[0];
        const XQChar& b = parts[i]->string->chars[0];
        EXPECT_EQ(bits(a.x0), bits(b.x0));
        EXPECT_EQ(bits(a.y0), bits(b.y0));
        EXPECT_EQ(bits(a.x1), bits(b.x1));
        EXPECT_EQ(bits(a.y1), bits(b.y1));
        for (int k = 0; k < 4; ++k) {
          EXPECT_EQ(bits(alone->header.quad[k].x), bits(parts[i]->header.quad[k].x));
          EXPECT_EQ(bits(alone->header.quad[k].y), bits(parts[i]->header.quad[k].y));
          EXPECT_EQ(bits(alone->rangeQuad[k].x), bits(parts[i]->rangeQuad[k].x));
          EXPECT_EQ(bits(alone->rangeQuad[k].y), bits(parts[i]->rangeQuad[k].y));
        }
        EXPECT_EQ(bits(alone->header.bbox.top), bits(parts[i]->header.bbox.top));
        EXPECT_EQ(bits(alone->header.bbox.left), bits(parts[i]->header.bbox.left));
        EXPECT_EQ(bits(alone->header.bbox.bottom), bits(parts[i]->header.bbox.bottom));
        EXPECT_EQ(bits(alone->header.bbox.right), bits(parts[i]->header.bbox.right));
      }
      std::free(parts);
    }
  }
}

// A style's glyphs of codes from 256 up are kept in a table of bounded
// size, started afresh when full: a run of more such codes than it holds,
// cut twice while layouts are reused, comes out as each glyph laid out alone.
TEST_F(TextTest, GlyphsOfMoreHighCodesThanAStyleKeepsComeOutAsLaidOutAlone) {
  constexpr int kCodes = 5000;
  XQTextVisual* t = Build(std::string(kCodes, 'A'));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->string->length, kCodes);
  for (int i = 0; i < kCodes; ++i) {
    XQChar& c = t->string->chars[i];
    c.ch = c.code = uint16_t(256 + (i * 7) % 3000);
  }
  t->wordSpacing = 0.5f;
  XQMatrix m{10, 0, 0, 10, 20.5f, 30.25f};
  xqMatrixToArray(m, t->matrix);
  xqTextLayout(t, m);
  auto cut = [&](bool reused) {
    std::vector<XQTextVisual*> parts(size_t(kCodes), nullptr);
    const int n = xqTextExplodeInto(ctx.pool, t, parts.data(), true);
    EXPECT_EQ(n, kCodes) << (reused ? "reused" : "alone");
    parts.resize(size_t(std::max(n, 0)));
    return parts;
  };
  // The font learns which of these codes it lacks the first time it is
  // asked: the glyphs compared are cut once it knows.
  cut(false);
  const std::vector<XQTextVisual*> alone = cut(false);
  XQGlyphLayoutReuse reuse;
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<XQTextVisual*> reused = cut(true);
    ASSERT_EQ(reused.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) {
      const XQTextVisual* a = alone[i];
      const XQTextVisual* b = reused[i];
      ASSERT_EQ(std::memcmp(a->string->chars, b->string->chars, sizeof(XQChar)), 0) << "pass " << pass << " glyph " << i;
      ASSERT_EQ(std::memcmp(a->header.quad, b->header.quad, sizeof a->header.quad), 0) << "pass " << pass << " glyph " << i;
      ASSERT_EQ(std::memcmp(a->rangeQuad, b->rangeQuad, sizeof a->rangeQuad), 0) << "pass " << pass << " glyph " << i;
      ASSERT_EQ(std::memcmp(&a->header.bbox, &b->header.bbox, sizeof a->header.bbox), 0) << "pass " << pass << " glyph " << i;
    }
  }
}

// A simple font shows one-byte codes only: a longer code reads as missing
// the first time it is asked about, as every time after.
TEST_F(TextTest, ASimpleFontsCodePastOneByteIsUndefinedFromTheFirstAsk) {
  for (const uint16_t code : {uint16_t(300), uint16_t(0x4E2D), uint16_t(300)}) {
    for (int ask = 0; ask < 2; ++ask) {
      XQString* s = Codes("A");
      s->chars[0].ch = s->chars[0].code = code;
      xqFontFlagUndefined(font, s, 0);
      EXPECT_EQ(s->chars[0].ch, kXQUndefinedChar) << "code " << code << " ask " << ask;
    }
  }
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
  XQColour* own = xqTextColourModify(&a->fill, a->colourDoc);
  own->c[1] = 1;
  EXPECT_NE(xqTextColourGet(&a->fill), xqTextColourGet(&b->fill));
  EXPECT_EQ(xqTextColourGet(&b->fill)->c[1], 0);
}

// The glyphs cut from a run share its colours until one is changed; a
// change, of fill or of stroke, makes a copy of that glyph's own from the
// document and leaves the run, its other glyphs and their strings as they
// were. A glyph's string and its object are cut from one piece: writing
// the whole object touches no string.
TEST_F(TextTest, CutGlyphsChangeTheirColoursAlone) {
  ctx.state.fill = XQColour{2, 3, {1, 0, 0, 0}, nullptr, 0, {}};
  ctx.state.stroke = XQColour{2, 3, {0, 0, 1, 0}, nullptr, 0, {}};
  XQTextVisual* run = Build("ABBA");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->colourDoc, doc);
  int count = 0;
  XQTextVisual** parts = xqTextExplode(ctx.pool, run, &count);
  ASSERT_NE(parts, nullptr);
  ASSERT_EQ(count, 4);
  const char* const codes = "ABBA";
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(parts[i]->colourDoc, doc);
    EXPECT_EQ(xqTextColourGet(&parts[i]->fill), xqTextColourGet(&run->fill));
  }
  struct Case {
    const char* name;
    int part;
    bool fill;
  };
  const Case cases[] = {{"first glyph's fill", 0, true}, {"last glyph's stroke", 3, false},
                        {"second glyph's fill", 1, true}, {"second glyph's stroke, after its fill", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XQTextVisual* t = parts[c.part];
    XQTextColourRef& ref = c.fill ? t->fill : t->stroke;
    const XQColour before = *xqTextColourGet(&ref);
    XQColour* own = xqTextColourModify(&ref, t->colourDoc);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(xqTextColourModify(&ref, t->colourDoc), own);  // made once
    EXPECT_EQ(own->c[0], before.c[0]);
    EXPECT_EQ(own->c[2], before.c[2]);
    own->c[1] = 0.5f;
    EXPECT_EQ(xqTextColourGet(&ref)->c[1], 0.5f);
    EXPECT_EQ(xqTextColourGet(c.fill ? &run->fill : &run->stroke)->c[1], 0);
  }
  // The glyph left alone still reads the run's colours.
  EXPECT_EQ(xqTextColourGet(&parts[2]->fill), xqTextColourGet(&run->fill));
  EXPECT_EQ(xqTextColourGet(&parts[2]->stroke), xqTextColourGet(&run->stroke));
  // Every object written through: the strings keep their one character.
  std::vector<XQTextVisual> kept;
  std::vector<XQString*> strings;
  for (int i = 0; i < count; ++i) {
    kept.push_back(*parts[i]);
    strings.push_back(parts[i]->string);
    std::memset(static_cast<void*>(parts[i]), 0xA5, sizeof(XQTextVisual));
  }
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(strings[size_t(i)], nullptr);
    EXPECT_EQ(strings[size_t(i)]->length, 1);
    EXPECT_EQ(strings[size_t(i)]->chars[0].code, uint16_t(codes[i]));
    *parts[i] = kept[size_t(i)];
  }
  std::free(parts);
}

TEST_F(TextTest, CharacterQuadsComeFromTheExplodedObject) {
  XQString* s = Codes("A_B");
  s->chars[1] = xqTextGapChar();
  XQTextVisual* t = nullptr;
  ASSERT_EQ(xqTextBuildObject(ctx, s, false, false, &t), 0);
  XQPoint quad[4];
  // The word-gap character is not counted: index 1 is B, from 6 to 11.
  ASSERT_TRUE(xqTextCharQuad(t, 1, quad));
  EXPECT_NEAR(quad[0].x, 6, 0.01);
  EXPECT_NEAR(quad[2].x, 11, 0.01);
  EXPECT_NEAR(quad[1].y, 7.18, 0.01);
  ASSERT_TRUE(xqTextCharQuad(t, 0, quad));
  EXPECT_NEAR(quad[0].x, 0, 0.01);
  EXPECT_NEAR(quad[2].x, 6, 0.01);
  EXPECT_FALSE(xqTextCharQuad(t, 2, quad));
  EXPECT_FALSE(xqTextCharQuad(t, -1, quad));
  EXPECT_FALSE(xqTextCharQuad(nullptr, 0, quad));
  // The object itself is left as it was.
  EXPECT_EQ(t->string->length, 3);
  EXPECT_EQ(Text(&t->header), u"AB");
}

TEST_F(TextTest, ScalePercentRebuildsTheMatrix) {
  XQTextVisual* t = Build("AB");
  ASSERT_TRUE(xqTextSetScalePercent(t, 50));
  EXPECT_NEAR(xqTextScalePercent(t), 50, 0.01);
  EXPECT_FLOAT_EQ(t->hScale, 50);
  EXPECT_NEAR(xqTextAngle(t), 0, 0.01);
  // A rotated run keeps its direction.
  const float r = 0.70710678f * 10;
  const float rotated[6] = {r, r, -r, r, 0, 0};
  std::copy(rotated, rotated + 6, t->matrix);
  ASSERT_TRUE(xqTextSetScalePercent(t, 200));
  EXPECT_NEAR(xqTextScalePercent(t), 200, 0.01);
  EXPECT_NEAR(xqTextAngle(t), 45, 0.01);
  for (float bad : {0.0f, -5.0f, std::nanf("")}) EXPECT_FALSE(xqTextSetScalePercent(t, bad)) << bad;
  EXPECT_NEAR(xqTextScalePercent(t), 200, 0.01);
}

TEST_F(TextTest, ClearingTheSelectionResetsInvisibleText) {
  ASSERT_EQ(xqPageLoadContent(page), 0);  // the walk covers the page's own objects too
  XQTextVisual* a = Build("A");
  XQTextVisual* b = Build("B");
  XQTextVisual* c = Build("C");
  xqTextSetSelected(page, a, true);
  xqTextSetSelected(page, b, true);
  xqTextSetRenderMode(b, 3);
  b->render |= 0x10;
  EXPECT_EQ(xqTextClearSelection(page), 2);
  EXPECT_FALSE(xqTextIsSelected(a));
  EXPECT_FALSE(xqTextIsSelected(b));
  EXPECT_EQ(xqTextRenderMode(b), 0);
  EXPECT_EQ(b->render & 0x10, 0x10);
  EXPECT_FALSE(xqTextIsSelected(c));
  EXPECT_EQ(xqTextClearSelection(page), 0);
  EXPECT_EQ(xqTextClearSelection(nullptr), 0);
}

TEST_F(TextTest, TextColoursHonourBlackText) {
  ctx.state.fill = XQColour{2, 3, {1, 0, 0, 0}, nullptr, 0, {}};
  ctx.state.stroke = XQColour{2, 3, {0, 0, 1, 0}, nullptr, 0, {}};
  XQTextVisual* t = Build("A");
  XQColour* fill = nullptr;
  XQColour* stroke = nullptr;
  ASSERT_TRUE(xqTextColours(t, &fill, &stroke, false));
  ASSERT_TRUE(fill && stroke);
  EXPECT_EQ(fill->c[0], 1);
  EXPECT_EQ(stroke->c[2], 1);
  EXPECT_NE(fill, xqTextColourGet(&t->fill));  // a copy
  xqColourFree(fill);
  xqColourFree(stroke);

  xqSetBlackText(1);
  ASSERT_TRUE(xqTextColours(t, &fill, &stroke, false));
  EXPECT_EQ(fill->type, 1);
  EXPECT_EQ(fill->count, 1);
  EXPECT_EQ(fill->c[0], 0);
  EXPECT_EQ(stroke->type, 1);
  xqColourFree(fill);
  xqColourFree(stroke);
  ASSERT_TRUE(xqTextColours(t, &fill, nullptr, true));  // forced real colours
  EXPECT_EQ(fill->c[0], 1);
  xqColourFree(fill);
  xqSetBlackText(0);
  EXPECT_FALSE(xqTextColours(nullptr, &fill, &stroke, false));
  EXPECT_EQ(fill, nullptr);
}

TEST_F(TextTest, ColourIndexesNameTheSwatches) {
  const XQColour red{2, 3, {1, 0, 0, 0}, nullptr, 0, {}};
  const XQColour blue{2, 3, {0, 0, 1, 0}, nullptr, 0, {}};
  xqSwatchAdd(doc, &red, true);
  xqSwatchAdd(doc, &blue, true);
  ctx.state.fill = red;
  ctx.state.stroke = blue;
  XQTextVisual* t = Build("A");
  int fill = -1, stroke = -1;
  xqTextColourIndexes(doc, t, &fill, &stroke);
  EXPECT_EQ(fill, xqSwatchIndexOf(doc, &red, false));
  EXPECT_EQ(stroke, xqSwatchIndexOf(doc, &blue, false));
  EXPECT_GE(fill, 0);
  EXPECT_NE(fill, stroke);
  // A colour the catalogue lacks answers the fallback, never -2.
  ctx.state.fill = XQColour{2, 3, {0, 0.5f, 0, 0}, nullptr, 0, {}};
  XQTextVisual* green = Build("B");
  xqTextColourIndexes(doc, green, &fill, nullptr);
  EXPECT_GE(fill, 0);
}

TEST_F(TextTest, FieldColourComesFromTheFieldOrItsId) {
  XQTextVisual* t = Build("A");
  XQColour out{};
  XQColour expected{};
  EXPECT_EQ(xqTextFieldColour(page, t, &out), 0);
  xqSetColourForIndex(&expected, 0);
  EXPECT_EQ(out.type, expected.type);
  EXPECT_FLOAT_EQ(out.c[0], expected.c[0]);
  EXPECT_FLOAT_EQ(out.c[1], expected.c[1]);

  // An id no field of the document carries.
  t->props = xqPageGetDict(page)->PutDict("TestProps");
  t->props->PutNumber("FID", 7);
  EXPECT_TRUE(xqTextHasFid(t));
  EXPECT_EQ(xqTextFieldColour(page, t, &out), 1);
  xqColourFromId(&expected, 7);
  EXPECT_FLOAT_EQ(out.c[0], expected.c[0]);
  EXPECT_FLOAT_EQ(out.c[1], expected.c[1]);
  EXPECT_FLOAT_EQ(out.c[2], expected.c[2]);

  // A field with its own colour.
  SDF::Obj* field = xqTLFieldCreate(doc, "Callout", 9);
  ASSERT_NE(field, nullptr);
  SDF::Obj* colour = field->PutArray("Colour");
  colour->PushBackNumber(0);
  colour->PushBackNumber(1);
  colour->PushBackNumber(0);
  t->props->PutNumber("FID", 9);
  EXPECT_EQ(xqTextFieldColour(page, t, &out), 1);
  uint32_t rgb = 0;
  ASSERT_EQ(xqColourToRGB24(page, &rgb, &out), 0);
  EXPECT_EQ(rgb, 0x00FF00u);
}

TEST_F(TextTest, LinkOverTheObjectIsCopiedUpToALength) {
  XQTextVisual* ab = Build("AB");
  char uri[64];
  EXPECT_EQ(xqTextLinkURI(page, ab, uri, sizeof uri), 19u);
  EXPECT_STREQ(uri, "http://x.example/ab");
  char cut[5];
  EXPECT_EQ(xqTextLinkURI(page, ab, cut, sizeof cut), 19u);
  EXPECT_STREQ(cut, "http");
  // A run far from the link has none.
  ctx.state.Tm.e = 300;
  ctx.state.Tm.f = 300;
  xqTextStateUpdateMatrix(ctx.state);
  XQTextVisual* away = Build("AB");
  EXPECT_EQ(xqTextLinkURI(page, away, uri, sizeof uri), 0u);
  EXPECT_STREQ(uri, "");
}

TEST_F(TextTest, GalleyFieldsAreReadOnlyInGalleyMode) {
  XQTextVisual* t = Build("A");
  int marker = 0;
  t->galleyRef = &marker;
  xqTextSetGalleyNumber(&t->header, 12);
  EXPECT_EQ(t->galleyNumber, 12);
  EXPECT_TRUE(xqTextHasGalleyRef(&t->header));
  EXPECT_EQ(xqTextGalleyNumber(doc, &t->header), 0);
  EXPECT_EQ(xqTextGalleyRef(doc, &t->header), nullptr);
  xqSetGalleyMode(doc, true);
  EXPECT_EQ(xqTextGalleyNumber(doc, &t->header), 12);
  EXPECT_EQ(xqTextGalleyRef(doc, &t->header), &marker);
  xqSetGalleyMode(doc, false);
  xqTextSetAuxA(t, 3);
  xqTextSetLineBreaks(t, 2);
  EXPECT_EQ(xqTextAuxA(t), 3);
  EXPECT_EQ(xqTextLineBreaks(t), 2);
  EXPECT_EQ(xqTextAuxB(nullptr), 0);
}

TEST_F(TextTest, SmallAccessorsAndFlags) {
  XQTextVisual* t = Build("AB");
  EXPECT_EQ(xqTextFont(t), font);
  EXPECT_EQ(xqTextMatrix(nullptr)[0], 0);
  EXPECT_EQ(xqTextMatrix(t)[0], t->matrix[0]);
  xqTextSetLineFlag(t, true);
  EXPECT_TRUE(t->flags & kXQTextLineFlag);
  xqTextSetLineFlag(t, false);
  EXPECT_FALSE(t->flags & kXQTextLineFlag);
  // Tab widths: a leader needs a width, a plain tab does not.
  t->flags = kXQTextTabLeader;
  EXPECT_FALSE(xqTextHasTabWidth(t));
  t->tabWidth = 4;
  EXPECT_TRUE(xqTextHasTabWidth(t));
  t->flags = kXQTextTab;
  t->tabWidth = 0;
  EXPECT_TRUE(xqTextHasTabWidth(t));
  t->flags = 0;
  xqTextNoteFirstChar(t);
  EXPECT_EQ(font->usedChars[0], 'A');
  XQString* copy = xqTextStringCopy(t);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->length, 2);
  EXPECT_NE(copy->chars, t->string->chars);
  xqStringFree(copy);

  XQTextVisual* text = Build("abcdef");
  ASSERT_EQ(xqTextSplitByRect(page, text, XQRect{5, 6, -1, 21}), 0);
  uint16_t starts[4] = {};
  ASSERT_EQ(xqTextRangeStarts(text, starts, 4), 3);
  EXPECT_EQ(starts[0], 0);
  EXPECT_EQ(starts[1], 1);
  EXPECT_EQ(starts[2], 4);
  EXPECT_EQ(xqTextRangeStarts(text, starts, 2), 2);
}

TEST_F(TextTest, FinishingMovesAHeapStringIntoThePage) {
  XQTextVisual* t = Build("AB");
  ASSERT_EQ(ctx.current, &t->header);
  t->string = xqStringFromChars(nullptr, t->string->chars, t->string->length);
  ASSERT_EQ(t->string->owner, 0);
  XQString* heap = t->string;
  ASSERT_EQ(xqTextFinishObject(ctx), 0);
  EXPECT_NE(t->string, heap);
  EXPECT_EQ(t->string->owner, 1);
  EXPECT_EQ(Text(&t->header), u"AB");
  // A string already in the page stays.
  XQString* kept = t->string;
  ASSERT_EQ(xqTextFinishObject(ctx), 0);
  EXPECT_EQ(t->string, kept);
}

}  // namespace
}  // namespace kyv::Qestra
