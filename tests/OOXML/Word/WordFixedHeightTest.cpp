// Areas of fixed height (rows of exact height, text boxes that do not grow)
// cut their text at their bottom edge the way Word draws them: a line or a
// row that starts inside and whose baseline is still inside shows, only its
// descent runs over; what starts lower is left out, and that is told.
#include <gtest/gtest.h>

#include <string>

#include "OOXML/WordConvertKit.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace wordconvert;

const char kCutWarning[] = "Text that does not fit in a table row of fixed height or in a text box is cut at its edge";

bool Warned(const Converted& c) {
  for (const std::string& w : c.result.warnings)
    if (w == kCutWarning) return true;
  return false;
}

class WordFixedHeightTest : public PDF::LibraryCycleTest {
protected:
  void SetUp() override {
    PDF::LibraryCycleTest::SetUp();
    if (!HasTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  }
};

// 10-point Liberation Sans, single-spaced, with no space between
// paragraphs; cells without top and bottom padding.
const char kRun[] = "<w:rFonts w:ascii=\"Liberation Sans\" w:hAnsi=\"Liberation Sans\"/><w:sz w:val=\"20\"/>";
const char kSingle[] = "<w:spacing w:before=\"0\" w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>";

std::string Line(const std::string& text) { return Para(text, kSingle, kRun); }

WordParts Body(const std::string& body) {
  WordParts parts;
  parts.body = body;
  return parts;
}

std::string Cell(const std::string& paragraphs) {
  return "<w:tc><w:tcPr><w:tcW w:w=\"4000\" w:type=\"dxa\"/></w:tcPr>" + paragraphs + "</w:tc>";
}

std::string Table(const std::string& rows) {
  return "<w:tbl><w:tblPr><w:tblW w:w=\"4000\" w:type=\"dxa\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"4000\"/>"
         "</w:tblGrid>" + rows + "</w:tbl>";
}

// The distance of two lines of the text in points, from a row as high as
// its text; a line's baseline lies some four fifths of it below its top.
double LinePitch() {
  Converted c;
  ConvertBytes(WordPackage(Body(Table("<w:tr>" + Cell(Line("Lineone") + Line("Linetwo")) + "</w:tr>"))), c);
  const Word* one = c.Find("Lineone");
  const Word* two = c.Find("Linetwo");
  return one != nullptr && two != nullptr ? two->y0 - one->y0 : 0;
}

// Three lines in a row of exact height, a row of one line below it.
TEST_F(WordFixedHeightTest, RowsOfExactHeightShowTheLineWhoseBaselineFits) {
  const double pitch = LinePitch();
  ASSERT_GT(pitch, 8);
  struct Case {
    double lines;  // the row's height in line pitches
    bool third_line_shows;
  };
  // At 2.9 pitches the third line's baseline is inside, its descent not;
  // at 2.5 the row ends above that baseline.
  const Case cases[] = {{2.9, true}, {2.5, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lines);
    const int twips = static_cast<int>(k.lines * pitch * 20);
    const std::string rows = "<w:tr><w:trPr><w:trHeight w:val=\"" + std::to_string(twips) +
                             "\" w:hRule=\"exact\"/></w:trPr>" +
                             Cell(Line("Lineone") + Line("Linetwo") + Line("Linethree")) + "</w:tr><w:tr>" +
                             Cell(Line("Nextrow")) + "</w:tr>";
    Converted c;
    ConvertBytes(WordPackage(Body(Table(rows))), c);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    const Word* one = c.Find("Lineone");
    const Word* next = c.Find("Nextrow");
    ASSERT_TRUE(one != nullptr && next != nullptr && c.Find("Linetwo") != nullptr) << c.AllText();
    EXPECT_EQ(c.Find("Linethree") != nullptr, k.third_line_shows) << c.AllText();
    // Only text left out is told.
    EXPECT_EQ(Warned(c), !k.third_line_shows);
    // The row keeps its height whatever its text.
    EXPECT_NEAR(next->y0 - one->y0, twips / 20.0, 1.0);
  }
}

// A text box that does not grow, over a table of rows one line high.
TEST_F(WordFixedHeightTest, TextBoxesShowTheRowWhoseBaselineFits) {
  const double pitch = LinePitch();
  ASSERT_GT(pitch, 8);
  struct Case {
    double lines;  // the box's height in line pitches
    bool fourth_row_shows;
  };
  // The fourth row starts 3 pitches down: at 3.9 its baseline is inside,
  // at 3.5 not; the fifth row starts below the box either way.
  const Case cases[] = {{3.9, true}, {3.5, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lines);
    std::string rows;
    for (const char* name : {"Rowone", "Rowtwo", "Rowthree", "Rowfour", "Rowfive"})
      rows += "<w:tr>" + Cell(Line(name)) + "</w:tr>";
    const std::string box =
        "<w:p><w:r><w:pict><v:rect xmlns:v=\"urn:schemas-microsoft-com:vml\" style=\"width:200pt;height:" +
        std::to_string(k.lines * pitch) + "pt\" filled=\"f\" stroked=\"f\"><v:textbox inset=\"0,0,0,0\">"
        "<w:txbxContent>" + Table(rows) + "</w:txbxContent></v:textbox></v:rect></w:pict></w:r></w:p>";
    Converted c;
    ConvertBytes(WordPackage(Body(box + Line("After"))), c);
    ASSERT_TRUE(c.result.ok) << c.result.error;
    EXPECT_NE(c.Find("Rowthree"), nullptr) << c.AllText();
    EXPECT_EQ(c.Find("Rowfour") != nullptr, k.fourth_row_shows) << c.AllText();
    EXPECT_EQ(c.Find("Rowfive"), nullptr) << c.AllText();
    EXPECT_TRUE(Warned(c));
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
