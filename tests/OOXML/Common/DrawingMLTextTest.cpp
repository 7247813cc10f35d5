// DrawingML paragraphs into the shared paragraph and run records.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "OOXML/Common/DrawingMLText.h"
#include "OOXML/schema/SchemaIds.h"
#include "WordTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordkit;

// Wraps the fragment in a paragraph that declares the a, a14 and m prefixes, so that the tests can
// write bare markup, and collects it into a fresh record.
FlowDmlParagraph Collect(const std::string& inner) {
  Part part("<a:p xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
            "xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" "
            "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">" +
            inner + "</a:p>");
  FlowDmlParagraph p;
  CollectParagraph(p, part.Document());
  return p;
}

TEST(DrawingMLText, LevelsBulletsAndSpacing) {
  // lvl counts from zero in the markup and from one in the record; a missing lvl means the first
  // level.
  EXPECT_EQ(Collect("<a:pPr/>").level, 1);
  EXPECT_EQ(Collect("<a:pPr lvl=\"0\"/>").level, 1);
  EXPECT_EQ(Collect("<a:pPr lvl=\"8\"/>").level, 9);
  // buNone after buChar wins: the character is dropped as well as the flag being set.
  const FlowDmlParagraph none = Collect("<a:pPr><a:buChar char=\"*\"/><a:buNone/></a:pPr>");
  EXPECT_TRUE(none.no_bullet);
  EXPECT_FALSE(none.bullet_char.has_value());
  // Numbering without a type defaults to arabicPeriod and takes the paragraph's own level, counted
  // from one.
  const FlowDmlParagraph numbered = Collect("<a:pPr lvl=\"1\"><a:buAutoNum/></a:pPr>");
  ASSERT_TRUE(numbered.auto_number.has_value());
  EXPECT_EQ(numbered.auto_number->scheme, "arabicPeriod");
  EXPECT_EQ(numbered.auto_number->level, 2);
  const FlowDmlParagraph spaced =
      Collect("<a:pPr marL=\"457200\"><a:lnSpc><a:spcPct val=\"150000\"/></a:lnSpc><a:spcBef><a:spcPts val=\"600\"/>"
              "</a:spcBef></a:pPr>");
  // spcPts is in hundredths of a point: 600 is 6 points, or 120 twips. marL is in EMU: 457200 is
  // half an inch, or 720 twips. The line spacing of 150000 becomes the factor 1.5.
  EXPECT_EQ(spaced.space_before.twips, 120);
  EXPECT_FALSE(spaced.space_before.percent.has_value());
  EXPECT_EQ(spaced.left_margin, 720);
  EXPECT_DOUBLE_EQ(*spaced.line_value, 1.5);
}

TEST(DrawingMLText, RunsFieldsAndEndProperties) {
  const FlowDmlParagraph p = Collect(
      "<a:r><a:rPr sz=\"1800\" b=\"1\"/><a:t>Hi</a:t></a:r><a:br/><a:fld id=\"{1}\" type=\"slidenum\"><a:t>3</a:t></a:fld>");
  // A break takes a run of its own, and a field contributes its stored text as a run. Sizes are in
  // hundredths of a point, so 1800 reads as 18.
  ASSERT_EQ(p.runs.size(), 3u);
  EXPECT_EQ(p.runs[0].text, "Hi");
  EXPECT_DOUBLE_EQ(*p.runs[0].properties->size, 18);
  EXPECT_EQ(p.runs[1].kind, FlowDmlRun::kLineBreak);
  EXPECT_EQ(p.runs[2].text, "3");
  // The end properties are kept only for a paragraph without runs, and a run with empty text still
  // counts as one.
  const FlowDmlParagraph kept = Collect("<a:r><a:t></a:t></a:r><a:endParaRPr sz=\"1200\"/>");
  EXPECT_EQ(kept.runs.size(), 1u);
  EXPECT_FALSE(kept.end_run_properties.has_value());
  const FlowDmlParagraph end = Collect("<a:endParaRPr sz=\"1200\"/>");
  ASSERT_TRUE(end.end_run_properties.has_value());
  EXPECT_DOUBLE_EQ(*end.end_run_properties->size, 12);
}

// An equation block is centred unless its jc says left or right.
TEST(DrawingMLText, EquationBlocksTakeTheirJustification) {
  // Each case is a jc value and the expected alignment number. An unknown word such as "sideways"
  // falls back to centred, as a missing jc does.
  const std::pair<const char*, int> cases[] = {{"", 3}, {"left", 1}, {"right", 2}, {"center", 3},
                                               {"centerGroup", 3}, {"sideways", 3}};
  for (const auto& [jc, want] : cases) {
    // The empty case leaves out the whole oMathParaPr, not just its value.
    const std::string pr = *jc == 0 ? std::string() : std::string("<m:oMathParaPr><m:jc m:val=\"") + jc + "\"/></m:oMathParaPr>";
    const FlowDmlParagraph p =
        Collect("<a14:m><m:oMathPara>" + pr + "<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath></m:oMathPara></a14:m>");
    EXPECT_EQ(p.alignment, want) << jc;
    // The whole equation arrives as a single run.
    EXPECT_EQ(p.runs.size(), 1u) << jc;
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
