// Tab-aligned text read as tables when "Tab Table" is asked for: rows of
// pieces level with each other whose pieces keep to common columns.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "GalleyFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/PageAnalysis.h"

namespace kyv::Qestra {
namespace {

class TabTables : public test::GalleyTest {
protected:
  // Every test writes its page to one file: it goes with the test.
  void TearDown() override {
    test::GalleyTest::TearDown();
    std::remove(test::WriteTemp("tab_tables.pdf", "").c_str());
  }
  // A page of Helvetica lines: each row's pieces at the x positions given.
  static std::string Page(const std::vector<std::vector<std::pair<float, std::string>>>& rows, float top = 700,
                          const std::string& before = "") {
    std::string content = "BT /F1 10 Tf\n" + before;
    float y = top;
    for (const auto& row : rows) {
      for (const auto& [x, text] : row) {
        content += "1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " Tm (" + text + ") Tj\n";
      }
      y -= 14;
    }
    content += "ET\n";
    return test::WriteTemp("tab_tables.pdf",
                           test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R "
                                          "/Resources << /Font << /F1 5 0 R >> >> >>",
                                          test::Stream(content),
                                          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  }
  static PageAnalysis Analyse(const std::string& path, bool tabs) {
    AnalysisOptions o;
    if (tabs) o.features |= 0x80000;
    PageAnalysis a;
    EXPECT_EQ(AnalysePdfPage(path, 0, o, &a), 0) << yzvErrorMessage();
    return a;
  }
  static std::string CellText(const PageAnalysis& a, const AnalysedCell& c) {
    std::string out;
    for (int32_t g : c.galleys) {
      for (const AnalysedParagraph& p : a.galleys[size_t(g)].paragraphs) {
        for (const AnalysedRun& r : p.runs) out += (out.empty() ? "" : " ") + r.text;
      }
    }
    return out;
  }
};

TEST_F(TabTables, AlignedColumnsOfPiecesMakeATable) {
  const std::string path = Page({{{72, "Name"}, {200, "Count"}, {320, "Price"}},
                                 {{72, "Apples"}, {200, "12"}, {320, "3.50"}},
                                 {{72, "Pears"}, {200, "7"}, {320, "4.10"}},
                                 {{72, "Plums and more"}, {200, "140"}, {320, "0.95"}}});
  const PageAnalysis a = Analyse(path, true);
  ASSERT_EQ(a.tables.size(), 1u);
  const AnalysedTable& t = a.tables[0];
  EXPECT_EQ(t.rows, 4);
  EXPECT_EQ(t.columns, 3);
  ASSERT_EQ(t.cells.size(), 12u);
  EXPECT_EQ(CellText(a, t.cells[0]), "Name");
  EXPECT_EQ(CellText(a, t.cells[4]), "12");
  EXPECT_EQ(CellText(a, t.cells[9]), "Plums and more");
  EXPECT_EQ(CellText(a, t.cells[11]), "0.95");
  // The text is written row by row.
  std::string text;
  AnalysisOptions o;
  o.features |= 0x80000;
  ASSERT_EQ(WritePageText(path, 0, o, &text), 0);
  EXPECT_LT(text.find("Price"), text.find("Apples"));
  EXPECT_LT(text.find("Apples"), text.find("3.50"));
  EXPECT_LT(text.find("3.50"), text.find("Pears"));
  // Without the feature the lines stay text.
  EXPECT_TRUE(Analyse(path, false).tables.empty());
}

// A row whose pieces do not keep to the columns ends the table; one row
// alone, or one column, is no table.
TEST_F(TabTables, OnlyRowsThatKeepToTheColumnsJoin) {
  const PageAnalysis a = Analyse(Page({{{72, "Name"}, {200, "Count"}},
                                       {{72, "Apples"}, {200, "12"}},
                                       {{72, "Some"}, {110, "words"}, {160, "across"}, {230, "the columns"}}}),
                                 true);
  ASSERT_EQ(a.tables.size(), 1u);
  EXPECT_EQ(a.tables[0].rows, 2);
  EXPECT_EQ(a.tables[0].columns, 2);
  EXPECT_TRUE(Analyse(Page({{{72, "Name"}, {200, "Count"}}}), true).tables.empty());
  EXPECT_TRUE(Analyse(Page({{{72, "One"}}, {{72, "Two"}}, {{72, "Three"}}}), true).tables.empty());
}

}  // namespace
}  // namespace kyv::Qestra
