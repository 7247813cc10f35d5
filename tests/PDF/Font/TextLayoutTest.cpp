// Wrap units, measured text blocks and text laid out in boxes, read back
// from the content the writer wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "FontSupport/FontDescription.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Font.h"
#include "PDF/Font/TextLayout.h"
#include "PDF/PDFDoc.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SaveTestSupport.h"
#include "support/ContentOps.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

UString U(const char16_t* text) { return UString(std::u16string(text)); }

std::vector<std::u16string> Units(const char16_t* text, bool per_character) {
  std::vector<UString> units;
  SplitTextIntoWrapUnits(U(text), units, per_character);
  std::vector<std::u16string> out;
  for (const UString& u : units) out.push_back(u.GetRep());
  return out;
}

TEST(WrapUnitsTest, WordsBreaksAndLineBreaks) {
  using V = std::vector<std::u16string>;
  struct Case {
    const char16_t* text;
    bool per_character;
    V want;
  } cases[] = {
      {u"a, b", false, V{u"a, ", u"b"}},
      {u"a  b", false, V{u"a  ", u"b"}},
      {u"a\r\nb", false, V{u"a", u"\n", u"b"}},
      {u"a\n\rb", false, V{u"a", u"\n", u"b"}},
      {u"a\r\rb", false, V{u"a", u"\n", u"\n", u"b"}},
      {u"\r\nx", false, V{u"\n", u"x"}},
      {u"one two.three", false, V{u"one ", u"two.", u"three"}},
      {u"  lead", false, V{u"  ", u"lead"}},
      {u"ab\ncd", true, V{u"a", u"b", u"\n", u"c", u"d"}},
      {u"x", false, V{u"x"}},
      {u"", false, V{}},
  };
  for (const Case& c : cases) EXPECT_EQ(Units(c.text, c.per_character), c.want) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
}

TEST(WrapUnitsTest, EmitTokens) {
  std::vector<UString> list;
  EmitTextTokens(U(u"a\rb"), 1, 1, list, true);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].GetRep(), u"\r");
  list.clear();
  EmitTextTokens(U(u"abc"), 1, 10, list, true);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].GetRep(), u"c");
  list.clear();
  EmitTextTokens(U(u"abc"), 1, 10, list, false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].GetRep(), u"bc");
  EXPECT_TRUE(IsBlankText(UString()));
  EXPECT_TRUE(IsBlankText(U(u" \t\u00A0\u2002\n")));
  EXPECT_FALSE(IsBlankText(U(u" x ")));
}

// Helvetica (WinAnsi) as a simple font, and DejaVu Sans from a description
// as an Identity-H font, in one document.
class TextLayoutTest : public LibraryCycleTest {
protected:
  void SetUp() override {
    LibraryCycleTest::SetUp();
    m_page = testing::OnePage("", "<< /Font << >> >>");
    m_doc = std::make_unique<PDFDoc>(m_page.data(), m_page.size());
    SDF::Obj* helv = m_doc->GetSDFDoc()->CreateIndirectDict();
    helv->PutName("Type", "Font");
    helv->PutName("Subtype", "Type1");
    helv->PutName("BaseFont", "Helvetica");
    helv->PutName("Encoding", "WinAnsiEncoding");
    m_helv = Font(helv);
  }
  Font Identity() {
    FontSupport::FontDescription desc;
    desc.SetName(StringRef("DejaVu Sans"));
    Font font;
    Font::CreateIdentityFont(font, *m_doc->GetSDFDoc(), desc, StringRef(), 0);
    return font;
  }
  // Lays the text out and returns the written operators.
  std::vector<testing::ContentOp> Lay(const Rect& box, const UString& text, const Font& font, double size,
                                      Int32 alignment, bool two_byte, Int32 rotation, UString* rest = nullptr,
                                      Rect* remaining = nullptr) {
    ElementWriterImpl writer;
    writer.Begin(m_doc->GetSDFDoc(), false);
    ElementBuilder builder;
    writer.WriteElement(builder.CreateTextBegin());
    UString r = LayOutTextInBox(box, text, font, size, alignment, writer, builder, two_byte, remaining, true,
                                rotation);
    writer.WriteElement(builder.CreateTextEnd());
    if (rest) *rest = r;
    const std::string content = writer.GetWrittenText();
    writer.End();
    if (std::getenv("SHOW_CONTENT")) std::printf("[%s]\n", content.c_str());
    return testing::ParseContentOps(content);
  }
  static std::vector<const testing::ContentOp*> Find(const std::vector<testing::ContentOp>& ops, const char* op) {
    std::vector<const testing::ContentOp*> found;
    for (const auto& o : ops)
      if (o.op == op) found.push_back(&o);
    return found;
  }
  std::string m_page;
  std::unique_ptr<PDFDoc> m_doc;
  Font m_helv;
};

TEST_F(TextLayoutTest, MeasuredBlocks) {
  Rect out;
  MeasureTextBlock(out, m_helv, 10, U(u"A\nBB"), false, nullptr);
  EXPECT_DOUBLE_EQ(out.y2, 2 * 10 * 1.2);
  EXPECT_NEAR(out.x2, 2 * 6.67, 0.01);  // "BB": 667 each
  EXPECT_EQ(out.x1, 0);
  EXPECT_EQ(out.y1, 0);
  // CR LF counts two lines.
  MeasureTextBlock(out, m_helv, 10, U(u"A\r\nB"), false, nullptr);
  EXPECT_DOUBLE_EQ(out.y2, 3 * 12.0);
  double ink = -1;
  MeasureTextBlock(out, m_helv, 100, U(u"H"), false, &ink);
  EXPECT_NEAR(ink, 71.8, 1.5);  // Helvetica's cap height
}

TEST_F(TextLayoutTest, EmptyBlankAndNarrow) {
  UString rest;
  std::vector<testing::ContentOp> ops = Lay(Rect(0, 0, 100, 50), UString(), m_helv, 10, 0, false, 0, &rest);
  EXPECT_TRUE(Find(ops, "Tj").empty());
  EXPECT_TRUE(rest.Empty());

  // Spaces only: the opening run and one more, holding LF as a byte in the
  // single-byte form and nothing in the two-byte form.
  ops = Lay(Rect(0, 0, 100, 50), U(u"   "), m_helv, 10, 0, false, 0);
  std::string joined;
  for (const auto* tj : Find(ops, "Tj")) joined += tj->operands.back();
  EXPECT_EQ(joined, "\n");
  ops = Lay(Rect(0, 0, 100, 50), U(u"   "), Identity(), 10, 0, true, 0);
  joined.clear();
  for (const auto* tj : Find(ops, "Tj")) joined += tj->operands.back();
  EXPECT_EQ(joined, "");
  EXPECT_EQ(Find(ops, "Tm").size(), 1u);

  // Narrower than half the font size: nothing written, the text returned.
  ops = Lay(Rect(0, 0, 4, 50), U(u"abc"), m_helv, 10, 0, false, 0, &rest);
  EXPECT_TRUE(Find(ops, "Tm").empty());
  EXPECT_EQ(rest.GetRep(), u"abc");
}

TEST_F(TextLayoutTest, CentredLineAndLineBudget) {
  // "A B" at size 24.81: 667 + 278 + 667 = 1612 thousandths, 40 points.
  const double size = 40 / 1.612;
  std::vector<testing::ContentOp> ops = Lay(Rect(0, 0, 100, 100), U(u"A B"), m_helv, size, 1, false, 0);
  std::vector<const testing::ContentOp*> tm = Find(ops, "Tm");
  ASSERT_EQ(tm.size(), 1u);
  EXPECT_NEAR(tm[0]->Num(4), 30, 0.01);
  EXPECT_EQ(tm[0]->Num(0), 1);
  // Right aligned: 60 from the left edge.
  ops = Lay(Rect(0, 0, 100, 100), U(u"A B"), m_helv, size, 2, false, 0);
  EXPECT_NEAR(Find(ops, "Tm")[0]->Num(4), 60, 0.01);

  // Height 30 at size 10: pitch 12, two lines, 6 left over is more than
  // 20% of a pitch: three lines. Five lines of text: two come back.
  UString rest;
  Rect remaining;
  ops = Lay(Rect(0, 0, 100, 30), U(u"l1\nl2\nl3\nl4\nl5"), m_helv, 10, 0, false, 0, &rest, &remaining);
  EXPECT_EQ(Find(ops, "Tm").size(), 3u);
  EXPECT_EQ(rest.GetRep(), u"l4\nl5");
  EXPECT_DOUBLE_EQ(remaining.y2, 0);  // max(y1, 30 - 4 × 12)
  EXPECT_EQ(remaining.x2, 100);
  // The first line's LF is written as a byte in the single-byte form.
  std::vector<const testing::ContentOp*> tj = Find(ops, "Tj");
  ASSERT_GE(tj.size(), 2u);
  bool lf_seen = false;
  for (const auto* t : tj) lf_seen |= t->operands.back() == "l1\n";
  EXPECT_TRUE(lf_seen);
}

TEST_F(TextLayoutTest, WideWordsBreakBetweenCharacters) {
  // "WWWW" is 3.776 em wide: 37.8 points at size 10, in a box 20 wide;
  // two of its characters fit on a line.
  UString rest;
  std::vector<testing::ContentOp> ops = Lay(Rect(0, 0, 20, 100), U(u"WWWW"), m_helv, 10, 0, false, 0, &rest);
  EXPECT_TRUE(rest.Empty());
  std::vector<std::string> lines;
  for (const auto* t : Find(ops, "Tj"))
    if (!t->operands.back().empty()) lines.push_back(t->operands.back());
  EXPECT_EQ(lines, (std::vector<std::string>{"WW", "WW"}));
}

TEST_F(TextLayoutTest, RotationThreeReadsDownward) {
  std::vector<testing::ContentOp> ops = Lay(Rect(10, 20, 60, 220), U(u"ab\ncd"), m_helv, 10, 0, false, 3);
  std::vector<const testing::ContentOp*> tm = Find(ops, "Tm");
  ASSERT_EQ(tm.size(), 2u);
  EXPECT_NEAR(tm[0]->Num(0), 0, 1e-9);
  EXPECT_NEAR(tm[0]->Num(1), -1, 1e-9);
  EXPECT_NEAR(tm[0]->Num(2), 1, 1e-9);
  EXPECT_NEAR(tm[0]->Num(3), 0, 1e-9);
  // W = 200 along, H = 50 across: q = 0.8, the first baseline 8 from the
  // right edge (the ink of "ab" stays below 0.8 × size); the line starts at
  // the top; the next is 12 further left.
  EXPECT_NEAR(tm[0]->Num(4), 60 - 8, 0.01);
  EXPECT_NEAR(tm[0]->Num(5), 220, 0.01);
  EXPECT_NEAR(tm[1]->Num(4), 60 - 20, 0.01);
}

TEST_F(TextLayoutTest, HebrewWordsInAnEnglishLine) {
  Font font = Identity();
  const UString text = U(u"ab \u05D0\u05D1 \u05D2\u05D3 cd");
  std::vector<testing::ContentOp> ops = Lay(Rect(0, 0, 300, 30), text, font, 10, 0, true, 0);
  std::string want;
  for (char16_t c : std::u16string(u"ab \u05D3\u05D2 \u05D1\u05D0 cd")) {
    want += static_cast<char>(c >> 8);
    want += static_cast<char>(c & 0xFF);
  }
  std::string got;
  for (const auto* t : Find(ops, "Tj")) got += t->operands.back();
  EXPECT_EQ(got, want);
}

TEST_F(TextLayoutTest, BuilderTextRuns) {
  ElementBuilder builder;
  Element& run = builder.CreateTwoByteTextRun(U(u"AB"), m_helv, 10);
  ASSERT_EQ(run.GetTextDataSize(), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(run.GetTextData()), 4), std::string("\0A\0B", 4));
  builder.CreateTextBegin(m_helv, 10);
  Element& latin = builder.CreateUnicodeTextRun(U(u"a\u20AC\u4E00"), m_helv);
  ASSERT_EQ(latin.GetTextDataSize(), 3);
  EXPECT_EQ(latin.GetTextData()[0], 'a');
  EXPECT_EQ(latin.GetTextData()[1], 0x80);  // the euro sign in WinAnsi
  EXPECT_EQ(latin.GetTextData()[2], 0);     // no code
  Element& none = builder.CreateUnicodeTextRun(U(u"abc"), m_helv, 0);
  EXPECT_EQ(none.GetTextDataSize(), 0);
  Element& end = builder.CreateTextEnd();
  EXPECT_EQ(end.GetType(), Element::e_text_end);
  const double pts[] = {1, 2, 3, 4};
  const UInt8 path_ops[] = {1, 2};
  Element& path = builder.CreatePath(pts, 4, path_ops, 2);
  EXPECT_EQ(path.GetType(), Element::e_path);
  EXPECT_EQ(path.GetPointCount(), 4);
  EXPECT_EQ(path.GetPathPoints()[0], 1);
  Element& mc = builder.CreateMarkedContentBegin("Span", nullptr);
  EXPECT_EQ(mc.GetType(), Element::e_marked_content_begin);
  EXPECT_EQ(builder.CreateMarkedContentEnd().GetType(), Element::e_marked_content_end);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
