// Rules the page's own later fills paint over: a connector drawn under a
// flowchart's white shapes does not cut the shapes' labels, while rules
// that show (beside a fill, over it, in a table's holes, between cells
// that meet at them) part text as before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "GalleyFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "fuzz/PageAnalysisFuzzKit.h"

namespace kyv::Qestra {
namespace {

class CoveredRules : public test::GalleyTest {
protected:
  void TearDown() override {
    std::remove(path.c_str());
    test::GalleyTest::TearDown();
  }
  // The page's paragraphs, runs joined by "|".
  std::vector<std::string> CoveredParagraphs(const std::string& content) {
    path = ::testing::TempDir() + std::to_string(getpid()) + "_covered_rules.pdf";
    std::ofstream(path, std::ios::binary)
        << kyv::testing::PageAnalysisFuzzPdf(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    PageAnalysis a;
    EXPECT_EQ(AnalysePdfPage(path, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
    std::vector<std::string> out;
    for (const auto& g : a.galleys) {
      for (const auto& para : g.paragraphs) {
        std::string text;
        for (const auto& r : para.runs) text += (text.empty() ? "" : "|") + r.text;
        out.push_back(text);
      }
    }
    return out;
  }
  std::string path;
};

// "Do" and "ne" in Helvetica 12, touching at x 135.336; the connector, a
// filled rectangle 0.24 wide, stands just past "Do" from y 600 to 720.
const char* const kCoveredWord = "0 g BT /F5 12 Tf 120 695 Td (Do) Tj ET BT /F5 12 Tf 135.336 695 Td (ne) Tj ET\n";
const char* const kConnector = "0 g 135.4 600 0.24 120 re f\n";
// A white shape around the word, as a flowchart draws its boxes.
const char* const kShape = "1 g 100 680 80 40 re f\n";

TEST_F(CoveredRules, AConnectorUnderAShapePartsNotTheShapesLabel) {
  const std::string word = kCoveredWord, rule = kConnector, shape = kShape;
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> paragraphs;
  } cases[] = {
      {"no rule", word, {"Done"}},
      // The rule as drawn, nothing over it: it cuts the word.
      {"rule shown", rule + word, {"Do", "ne"}},
      // Painted over by the shape: the page shows no rule there.
      {"under the shape", rule + shape + word, {"Done"}},
      // A shape of curves (a terminal's rounded ends) and an even-odd fill
      // hide it as well.
      {"under a rounded shape",
       rule + "1 g 110 680 m 170 680 l 190 680 190 720 170 720 c 110 720 l 90 720 90 680 110 680 c f*\n" + word,
       {"Done"}},
      // Painted over the shape, the rule shows, and so it does when drawn
      // again after the shape.
      {"over the shape", shape + rule + word, {"Do", "ne"}},
      {"drawn again over it", rule + shape + rule + word, {"Do", "ne"}},
      // A shape below the word, or one ending before the rule, hides
      // nothing where the word crosses it.
      {"shape below", rule + "1 g 100 610 80 40 re f\n" + word, {"Do", "ne"}},
      {"shape to one side", rule + "1 g 100 680 35 40 re f\n" + word, {"Do", "ne"}},
      // A shape in a clip that leaves the word's place out is not painted
      // there; inside a clip that holds it, it is.
      {"clipped away", rule + "q 0 0 100 100 re W n " + shape + "Q\n" + word, {"Do", "ne"}},
      {"clip around", rule + "q 50 500 300 300 re W n " + shape + "Q\n" + word, {"Done"}},
      // A frame drawn as an even-odd fill, its hole around the word: the
      // rule shows in the hole. Filled by the nonzero rule, the hole, drawn
      // the same way round, is painted.
      {"in a frame's hole", rule + "1 g 60 640 160 120 re 100 680 80 40 re f*\n" + word, {"Do", "ne"}},
      {"frame filled whole", rule + "1 g 60 640 160 120 re 100 680 80 40 re f\n" + word, {"Done"}},
  };
  for (const Case& c : cases) EXPECT_EQ(CoveredParagraphs(c.content), c.paragraphs) << c.name;
}

// A table whose cells are drawn as one grey even-odd fill with a hole for
// each cell, over the column rule: the fill's bounding box holds the two
// cells, but its holes' edges lie between them, so the rule still parts
// them. Cells filled white one by one, or as one path of two rectangles
// meeting at the rule, part them too: an edge lies at the rule.
TEST_F(CoveredRules, TableRulesUnderCellFillsStillPartTheCells) {
  const std::string cells = "0 g BT /F5 12 Tf 184 695 Td (Do) Tj ET BT /F5 12 Tf 200.6 695 Td (ne) Tj ET\n";
  const std::string rule = "0 g 200 600 0.24 120 re f\n";
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> paragraphs;
  } cases[] = {
      {"rule only", rule + cells, {"Do", "ne"}},
      {"even-odd grid", rule + "0.8 g 100 600 200 120 re 102 602 97.5 116 re 200.74 602 97.26 116 re f*\n" + cells,
       {"Do", "ne"}},
      {"cell by cell", rule + "1 g 100 600 100 120 re f 200.24 600 100 120 re f\n" + cells, {"Do", "ne"}},
      {"cells meeting at the rule", rule + "1 g 100 600 100 120 re 200 600 100 120 re f\n" + cells, {"Do", "ne"}},
  };
  for (const Case& c : cases) EXPECT_EQ(CoveredParagraphs(c.content), c.paragraphs) << c.name;
}

// A drawn line (a stroke) cuts two words a space apart; under a shape it
// does not. A horizontal rule under a two-line label keeps the label one
// paragraph when the label's box is painted over it.
TEST_F(CoveredRules, DrawnLinesAndHorizontalRulesUnderAShape) {
  const std::string words =
      "BT /F1 12 Tf 72 700 Td (Sepa) Tj ET 100 697 m 100 711 l S BT /F1 12 Tf 103 700 Td (rate) Tj ET\n";
  EXPECT_EQ(CoveredParagraphs(words), (std::vector<std::string>{"Sepa", "rate"}));
  // The line stands first in the content, then the shape: its place in the
  // paint order is found from its path.
  const std::string line_first =
      "0 G 100 697 m 100 711 l S 1 g 60 690 80 30 re f 0 g "
      "BT /F1 12 Tf 72 700 Td (Sepa) Tj ET BT /F1 12 Tf 103 700 Td (rate) Tj ET\n";
  EXPECT_EQ(CoveredParagraphs(line_first), (std::vector<std::string>{"Sepa rate"}));
  const std::string line_last =
      "1 g 60 690 80 30 re f 0 G 100 697 m 100 711 l S 0 g "
      "BT /F1 12 Tf 72 700 Td (Sepa) Tj ET BT /F1 12 Tf 103 700 Td (rate) Tj ET\n";
  EXPECT_EQ(CoveredParagraphs(line_last), (std::vector<std::string>{"Sepa", "rate"}));

  const std::string label = "BT /F1 12 Tf 72 700 Td (First line of it) Tj 0 -14 Td (second line of it) Tj ET\n";
  const std::string rule = "0 g 60 694 200 0.5 re f\n";
  const std::vector<std::string> cut = CoveredParagraphs(rule + label);
  EXPECT_EQ(cut.size(), 2u);
  EXPECT_EQ(CoveredParagraphs(rule + "1 g 60 670 220 50 re f 0 g\n" + label),
            (std::vector<std::string>{"First line of it|second line of it"}));
}

// Shapes of every kind the reader may meet stay safe: an outline past the
// bound of edges covers nothing, and empty, open and degenerate shapes are
// read without harm.
TEST_F(CoveredRules, OutlinesPastTheBoundOrDegenerateCoverNothing) {
  const std::string word = kCoveredWord, rule = kConnector;
  // A white staircase around the word with 30,000 steps along its top.
  std::string stairs = "1 g 100 680 m ";
  char buf[96];
  for (int i = 0; i < 30000; ++i) {
    const float x = 180 - 80.0f * float(i) / 30000;
    std::snprintf(buf, sizeof buf, "%.4f %.3f l %.4f %.3f l ", x, i % 2 ? 720.0 : 719.5, x, i % 2 ? 719.5 : 720.0);
    if (i == 0) stairs += "180 680 l ";
    stairs += buf;
  }
  stairs += "h f\n";
  EXPECT_EQ(CoveredParagraphs(rule + stairs + word), (std::vector<std::string>{"Do", "ne"}));
  const char* const odd[] = {
      "1 g 100 680 m f\n",                  // a lone point
      "1 g 100 680 m 180 680 l f\n",        // a line, no area
      "1 g 100 680 0 0 re f\n",             // an empty rectangle
      "1 g 180 680 l 180 720 l 100 720 l f\n",  // lines with no move first
      "1 g 100 680 m 180 680 180 720 100 720 c h f\n",
  };
  for (const char* shape : odd) {
    const std::vector<std::string> got = CoveredParagraphs(rule + shape + word);
    EXPECT_FALSE(got.empty()) << shape;
  }
}

}  // namespace
}  // namespace kyv::Qestra
