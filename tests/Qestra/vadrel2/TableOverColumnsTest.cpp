// A ruled table of two rows over a two-column section of ragged prose:
// the table's cells are boxes of their own, each column is a box of its
// own, and the column's wrapped lines read on as one paragraph.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "FindFixture.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "Qestra/vadrel2/Replace.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

constexpr double kLeftColumn = 56.8, kRightColumn = 308.6, kColumnWidth = 229.8;
constexpr double kRowOne = 617.6, kRowTwo = 603.8, kColumnTop = 590.9, kLeading = 12.6;

const std::vector<std::string> kColumnLines = {
    "The committee met on Tuesday to review the",
    "annual budget and the plans for the new library",
    "wing. Members discussed the costs of heating,",
    "lighting and the repair of the old roof, which has",
    "leaked since the winter storms. The committee met",
    "on Tuesday to review the annual budget and the",
    "plans for the new library wing. Members discussed",
    "the costs of heating, lighting and the repair of the",
    "old roof, which has leaked since the winter storms.",
};

struct Cell {
  double x;
  const char* head;
  const char* value;
};
const std::vector<Cell> kCells = {
    {56.8, "Heating costs", "1,200 pounds per year"},
    {200.8, "Lighting costs", "800 pounds"},
    {296.8, "Roof repair", "4,500 pounds once"},
};

std::string CellShow(double x, double y, double size, const std::string& text) {
  std::ostringstream s;
  s << "BT /F1 " << size << " Tf 1 0 0 1 " << x << " " << y << " Tm (" << text << ") Tj ET\n";
  return s.str();
}

// A paragraph above, the table's rows drawn row by row with rules round
// the cells, then the left column and the right column.
std::string TableOverColumnsPdf(bool ruled) {
  std::string content = CellShow(56.8, 636.9, 11, "Here is a paragraph above the table, set across the whole page width.");
  if (ruled) {
    content += "0.5 w\n";
    for (double y : {630.0, 615.2, 601.4}) content += "56.3 " + std::to_string(y) + " m 420 " + std::to_string(y) + " l S\n";
    for (double x : {56.3, 200.3, 296.3, 420.0}) content += std::to_string(x) + " 601.4 m " + std::to_string(x) + " 630 l S\n";
  }
  for (const Cell& c : kCells) content += CellShow(c.x, kRowOne, 12, c.head);
  for (const Cell& c : kCells) content += CellShow(c.x, kRowTwo, 12, c.value);
  for (double x : {kLeftColumn, kRightColumn}) {
    double y = kColumnTop;
    for (const std::string& line : kColumnLines) {
      content += CellShow(x, y, 11, line);
      y -= kLeading;
    }
  }
  content += CellShow(56.8, 471.3, 11, "Closing paragraph after the columns, which should stay below them.");
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
  });
}

std::string TableTemp(const std::string& name) { return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name; }

struct Variant {
  const char* name;
  bool ruled;
};
const std::vector<Variant> kVariants = {{"ruled", true}, {"without rules", false}};

bool Holds(const AnalysedGalley& g, const std::string& text) {
  for (const AnalysedParagraph& p : g.paragraphs) {
    for (const AnalysedRun& r : p.runs) {
      if (r.text.find(text) != std::string::npos) return true;
    }
  }
  return false;
}

// The left column is a box of its own, inside its column, one paragraph
// whose wrapped lines read on; no cell of the table is in it.
TEST(TableOverColumns, EachColumnIsABoxOfItsOwnWithItsWrappedLinesReadOn) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const std::string pdf = TableTemp("table_columns.pdf");
    std::ofstream(pdf, std::ios::binary) << TableOverColumnsPdf(v.ruled);
    PageAnalysis a;
    // Read as for an edit: lines are parted at their wide gaps.
    AnalysisOptions options;
    options.features |= 0x200;
    ASSERT_EQ(AnalysePdfPage(pdf, 0, options, &a), 0) << yzvErrorMessage();
    std::remove(pdf.c_str());
    int columns = 0;
    for (const AnalysedGalley& g : a.galleys) {
      if (!Holds(g, "The committee met")) continue;
      ++columns;
      for (const Cell& c : kCells) {
        EXPECT_FALSE(Holds(g, c.head)) << c.head << " in galley " << g.id;
        EXPECT_FALSE(Holds(g, c.value)) << c.value << " in galley " << g.id;
      }
      EXPECT_LE(g.right - g.left, kColumnWidth + 1) << "galley " << g.id;
      EXPECT_LT(g.top, kRowTwo) << "galley " << g.id;
      ASSERT_EQ(g.paragraphs.size(), 1u) << "galley " << g.id;
      const std::vector<AnalysedRun>& runs = g.paragraphs[0].runs;
      EXPECT_EQ(runs.size(), kColumnLines.size());
      for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i].flags & 0x100u, 0u) << "line break before " << runs[i].text;
    }
    EXPECT_EQ(columns, 2);
  }
}

// A longer word in each column re-wraps the column inside its own width: a
// phrase across a wrapped line's end is found, and no word runs into the
// other column or over the table.
TEST(TableOverColumns, ALongerWordRewrapsEachColumnInItsOwnWidth) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const std::string pdf = TableTemp("table_columns_in.pdf"), out = TableTemp("table_columns_out.pdf");
    std::ofstream(pdf, std::ios::binary) << TableOverColumnsPdf(v.ruled);
    ReplaceCounts counts;
    // Once on the first line of each column, once across its fifth line's end.
    ASSERT_EQ(ReplaceTextInPdf(pdf, out, {{"met on Tuesday", "met on Tuesday afternoon", true, true, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.found, 4);
    EXPECT_EQ(counts.replaced, 4);
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    std::remove(pdf.c_str());
    std::remove(out.c_str());
    ASSERT_FALSE(words.empty());
    const double page_height = 842, table_foot = page_height - 601.4;
    int afternoons = 0;
    for (const test::WordBox& w : words) {
      afternoons += w.text == "afternoon" ? 1 : 0;
      if (w.yMin < table_foot) continue;
      if (w.yMin > page_height - 480) continue;  // the closing paragraph
      const bool left = w.xMin < kRightColumn - 5;
      EXPECT_LE(w.xMax, (left ? kLeftColumn : kRightColumn) + kColumnWidth + 1) << w.text << " at " << w.xMin << "," << w.yMin;
    }
    EXPECT_EQ(afternoons, 4);
    for (size_t i = 0; i < words.size(); ++i) {
      for (size_t j = i + 1; j < words.size(); ++j) {
        const test::WordBox &a = words[i], &b = words[j];
        const double w = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
        const double h = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
        EXPECT_FALSE(w > 1 && h > 1) << a.text << " at " << a.xMin << "," << a.yMin << " over " << b.text;
      }
    }
  }
}

}  // namespace
}  // namespace kyv::Qestra
