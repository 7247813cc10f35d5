// A transcript's page: line numbers down the margin on a fixed pitch, the
// text set on their rows, a paragraph's forced break over an empty row.
// A paragraph grown by a translation or a replace wraps onto the next
// row: its new line and every line after it land on rows, none left
// empty between its lines, and the margin's numbers stay where they
// stand. Read from the paragraph's two lines two rows apart, its new line
// went two rows down and left one empty, and a line alone wrapped at a
// fifth of its size under it, between two rows, with the numbers beside
// it carried along.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace numbered_rows_grow {
namespace {

using test::Commands;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

constexpr double kRowPitch = 25.8;
constexpr double kFirstRow = 716.52;
constexpr int kNumbers = 20;

double RowBaseline(int row) { return kFirstRow - kRowPitch * (row - 1); }

// Numbers 1 to 20 at the margin, drawn first; then the text, Courier 12,
// on rows 1 to 12 (row 4 empty: the date's forced break stands over it).
std::string TranscriptPdf() {
  struct Row {
    int row;
    double x;
    const char* text;
  };
  const Row rows[] = {
      {1, 126, "- - - - - - - - - - - - - - - - - x"},
      {2, 284.4, "Washington, D.C."},
      {3, 284.4, "Tuesday, January 13, 2009"},
      {5, 219.6, "The above-entitled matter came on for oral"},
      {6, 126, "argument before the Supreme Court of the United States"},
      {7, 126, "at 1:01 p.m."},
      {8, 126, "APPEARANCES:"},
      {9, 126, "STEVEN E. MERCER, ESQ., Deputy Attorney General, Los"},
      {10, 147.6, "Angeles, Cal.; on behalf of the Petitioner."},
      {11, 126, "CHARLES M. SEVILLA, ESQ., San Diego, Cal.; on behalf"},
      {12, 147.6, "of the Respondent."},
  };
  std::string content;
  char line[200];
  for (int k = 1; k <= kNumbers; ++k) {
    std::snprintf(line, sizeof line, "BT /F1 12 Tf %.1f %.2f Td (%d) Tj ET\n", k < 10 ? 97.2 : 90.0, RowBaseline(k), k);
    content += line;
  }
  for (const Row& r : rows) {
    std::snprintf(line, sizeof line, "BT /F1 12 Tf %.1f %.2f Td (%s) Tj ET\n", r.x, RowBaseline(r.row), r.text);
    content += line;
  }
  return OnePagePdf(content, test::CourierFont());
}

// Each unit's target: its source with every third word said twice.
std::string EveryThirdWordTwice(std::string x) {
  const auto grow = [](const std::string& source) {
    std::string out;
    int words = 0;
    size_t at = 0;
    while (at < source.size()) {
      size_t end = source.find_first_of(" &", at);
      if (end == std::string::npos) end = source.size();
      if (source.compare(end, 5, "&#13;") == 0 || end == source.size() || source[end] == ' ') {
        const std::string word = source.substr(at, end - at);
        out += word;
        bool letters = false;
        for (char c : word) letters = letters || std::isalpha(static_cast<unsigned char>(c));
        if (letters && ++words % 3 == 0) out += " " + word;
        if (end < source.size()) {
          const size_t step = source[end] == ' ' ? 1 : 5;
          out += source.substr(end, step);
          end += step;
        }
        at = end;
      } else {
        out += source.substr(at, end - at + 1);  // a lone "&"
        at = end + 1;
      }
    }
    return out;
  };
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 1)) {
    const size_t end = x.find("</source>", at);
    const size_t target = x.find("<target/>", end);
    if (end == std::string::npos || target == std::string::npos) break;
    x.replace(target, 9, "<target>" + grow(x.substr(at + 8, end - at - 8)) + "</target>");
  }
  return x;
}

// The row a word stands on (its box's foot against the first row's), or
// 0 where it stands between two.
int RowOf(const test::WordBox& w, double first_foot) {
  const double rows = (w.yMax - first_foot) / kRowPitch;
  const double nearest = std::round(rows);
  return std::fabs(rows - nearest) < 0.05 ? int(nearest) + 1 : 0;
}

const test::WordBox* Find(const std::vector<test::WordBox>& words, const std::string& text, int nth = 0) {
  for (const test::WordBox& w : words) {
    if (w.text == text && nth-- == 0) return &w;
  }
  return nullptr;
}

TEST_F(ServerTest, AGrownParagraphBesideNumberedRowsWrapsOntoTheNextRow) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("numbered_rows.pdf", TranscriptPdf());
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const test::WordBox* one = Find(before, "1");
  ASSERT_TRUE(one);
  const double first_foot = one->yMax;
  const struct {
    const char* name;
    bool import;
    const char* from;  // for a replace
    const char* to;
    const char* wrapped;  // a word the grown paragraph wraps onto its new row
    int row;              // that row
    const char* after;    // the first word of the paragraph after it
    int afterRow;
  } cases[] = {
      // "The above-entitled ... oral" after the date's forced break: its
      // new line on row 6, the next paragraph from row 7.
      {"imported a third longer", true, nullptr, nullptr, "oral", 6, "argument", 7},
      {"replaced longer", false, "above-entitled matter", "above-entitled matter and the matter", "oral", 6,
       "argument", 7},
      // A line alone, its paragraph of one line.
      {"a line alone replaced longer", false, "Washington, D.C.", "Washington, in the District of Columbia, D.C.",
       "D.C.", 3, "Tuesday,", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xliff = TempPath("numbered_rows.xlf"), out = TempPath("numbered_rows_out.pdf");
    std::string edit;
    if (c.import) {
      ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
      const std::string grown = EveryThirdWordTwice(ReadAll(xliff));
      std::ofstream(xliff, std::ios::binary) << grown;
      edit = "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>";
    } else {
      edit = std::string("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>") + c.from +
             "</Text></From><To><Text>" + c.to + "</Text></To></Replace></Command>";
    }
    const auto run = Run(Commands(edit + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(out);
    ASSERT_FALSE(after.empty());
    // The margin's numbers where they stood.
    for (int k = 1; k <= kNumbers; ++k) {
      const test::WordBox *was = Find(before, std::to_string(k)), *now = Find(after, std::to_string(k));
      ASSERT_TRUE(was && now) << k;
      EXPECT_NEAR(now->xMin, was->xMin, 0.05) << k;
      EXPECT_NEAR(now->yMin, was->yMin, 0.05) << k << "\n" << run.results;
    }
    // Every word of the text on a row.
    for (const test::WordBox& w : after) {
      if (w.xMin < 120) continue;
      EXPECT_NE(RowOf(w, first_foot), 0) << w.text << " at " << w.yMax << "\n" << run.results;
    }
    // The grown paragraph's new line on the row after its last, and the
    // next paragraph straight under it.
    const test::WordBox *wrapped = nullptr, *next = Find(after, c.after);
    for (const test::WordBox& w : after) {
      if (w.text == c.wrapped) wrapped = &w;  // the last, where the word is said twice
    }
    ASSERT_TRUE(wrapped && next) << test::PdfText(out);
    EXPECT_EQ(RowOf(*wrapped, first_foot), c.row) << test::PdfText(out) << run.results;
    EXPECT_EQ(RowOf(*next, first_foot), c.afterRow) << test::PdfText(out) << run.results;
    for (const std::string& f : {xliff, out}) std::remove(f.c_str());
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace numbered_rows_grow
}  // namespace kyv::Qestra
