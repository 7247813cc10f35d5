// A paragraph set across both columns of a page, right above (or below)
// the first column, is a box of its own: the first column's box keeps to
// its column, so that an edit of it wraps inside the column and never
// over the column beside it. A page of one column keeps the paragraph in
// the box of the text under it, as read before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../pelmorserver/ServerFixture.h"
#include "FindFixture.h"

namespace kyv::Qestra::spanning_paragraph_box {
namespace {

using test::Commands;
using test::ParseResults;
using test::Results;
using test::ServerTest;

constexpr double kColumn1 = 72, kColumn2 = 320;

const char* const kSpanning =
    "Prepared by the finance office for the board meeting of March, with the figures of every region and shop.";

// Each column: two paragraphs of three lines in 10-point type on a
// 12-point pitch.
const std::vector<std::string> kColumnLines = {
    "The committee reviewed the quarterly", "figures and found that revenue grew in", "every region except the north.",
    "Costs rose more slowly than expected",  "because the new warehouse opened on",   "time, and the board was pleased.",
};
const std::vector<std::string> kSecondColumnLines = {
    "The auditors read the accounts of the", "year and signed them without a single", "remark on the stock.",
    "Members will vote on the new rules at",  "the spring meeting, which is to be held", "in the hall of the mill.",
};

std::string Show(double x, double baseline, const std::string& text) {
  std::ostringstream s;
  s << "BT /F1 10 Tf 1 0 0 1 " << x << " " << baseline << " Tm (" << text << ") Tj ET\n";
  return s.str();
}

// The column's lines from 700 down, 18 points between its paragraphs.
double LineBaseline(size_t k) { return 700 - 12.0 * double(k) - (k >= 3 ? 6 : 0); }

// The spanning line 20 points above the columns' first lines (or below
// their last), then the first column, then the second when asked.
std::string Page(bool above, bool two_columns) {
  std::string content = Show(kColumn1, above ? 720 : LineBaseline(kColumnLines.size() - 1) - 20, kSpanning);
  for (size_t k = 0; k < kColumnLines.size(); ++k) content += Show(kColumn1, LineBaseline(k), kColumnLines[k]);
  for (size_t k = 0; two_columns && k < kSecondColumnLines.size(); ++k) {
    content += Show(kColumn2, LineBaseline(k), kSecondColumnLines[k]);
  }
  return test::OnePagePdf(content, test::HelveticaFont());
}

std::string Write(const std::string& pdf, const std::string& name) {
  const std::string path = test::TempPath("spanning_" + name);
  std::ofstream(path, std::ios::binary) << pdf;
  return path;
}

struct Box {
  std::string oid;
  double top = 0, bottom = 0, left = 0, right = 0;
  bool Holds(double baseline) const { return bottom < baseline && top > baseline; }
};

// The text boxes "Edit Page" lists, with their quads' extent.
std::vector<Box> TextBoxes(const std::string& results) {
  std::vector<Box> out;
  test::XmlTree root = ParseResults(results);
  const std::vector<ezxml_t> r = Results(root.get());
  if (r.size() < 2) return out;
  for (ezxml_t o = ezxml_child(ezxml_child(r[1], "Page"), "Object"); o; o = o->next) {
    const char* sub = ezxml_attr(o, "Subtype");
    if (!sub || std::string(sub) != "Text") continue;
    Box b;
    b.oid = ezxml_attr(o, "OID");
    bool first = true;
    for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
      const double x = std::strtod(ezxml_attr(p, "X"), nullptr), y = std::strtod(ezxml_attr(p, "Y"), nullptr);
      b.top = first ? y : std::max(b.top, y);
      b.bottom = first ? y : std::min(b.bottom, y);
      b.left = first ? x : std::min(b.left, x);
      b.right = first ? x : std::max(b.right, x);
      first = false;
    }
    out.push_back(b);
  }
  return out;
}

// The box holding the first column's first line and the one holding the
// spanning line.
void FindBoxes(const std::vector<Box>& boxes, bool above, const Box** column, const Box** spanning) {
  const double spanning_at = above ? 720 : LineBaseline(kColumnLines.size() - 1) - 20;
  *column = *spanning = nullptr;
  for (const Box& b : boxes) {
    if (b.left < kColumn1 + 1 && b.Holds(LineBaseline(0))) *column = &b;
    if (b.left < kColumn1 + 1 && b.Holds(spanning_at)) *spanning = &b;
  }
}

class SpanningParagraphBoxTest : public ServerTest {};

TEST_F(SpanningParagraphBoxTest, TheColumnsBoxStopsAtItsColumnAndTheSpanningLineIsABoxOfItsOwn) {
  for (const bool above : {true, false}) {
    SCOPED_TRACE(above ? "spanning line above the columns" : "spanning line below the columns");
    const std::string in = Write(Page(above, true), above ? "above.pdf" : "below.pdf");
    const ServerRun run = Run(Commands(test::EditPageCommand(), in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<Box> boxes = TextBoxes(run.results);
    const Box *column = nullptr, *spanning = nullptr;
    FindBoxes(boxes, above, &column, &spanning);
    ASSERT_NE(column, nullptr) << run.results;
    ASSERT_NE(spanning, nullptr) << run.results;
    EXPECT_NE(column, spanning) << run.results;
    // The column's frame ends before the second column starts; it holds
    // both its paragraphs.
    EXPECT_LT(column->right, kColumn2) << column->oid;
    EXPECT_TRUE(column->Holds(LineBaseline(kColumnLines.size() - 1))) << column->oid;
    // The spanning line keeps its own measure.
    EXPECT_GT(spanning->right, kColumn2) << spanning->oid;
    std::remove(in.c_str());
  }
}

TEST_F(SpanningParagraphBoxTest, ALongerReplaceInTheFirstColumnWrapsInsideIt) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string in = Write(Page(true, true), "replace_in.pdf"), out = test::TempPath("spanning_replace_out.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Replace><From><Text>north.</Text>"
      "</From><To><Text>north, where a late harvest delayed the shipments of the whole season.</Text></To></Replace>"
      "</Command><Command Name=\"SavePDF\"><File>" +
          out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  ASSERT_FALSE(words.empty());
  // The new words are there, every word of the first column's lines ends
  // before the gap to the second (page space runs down from the top in
  // pdftotext's boxes: the columns stand below the spanning line), and no
  // word prints over another.
  int new_words = 0;
  for (const test::WordBox& w : words) {
    new_words += w.text == "harvest" || w.text == "season.";
    if (w.yMin > 792 - 712 && w.xMin < kColumn2 - 1) {
      EXPECT_LT(w.xMax, kColumn2 - 4) << w.text << " at " << w.xMin << ", " << w.yMin;
    }
  }
  EXPECT_EQ(new_words, 2);
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = i + 1; j < words.size(); ++j) {
      const test::WordBox &a = words[i], &b = words[j];
      const bool meet = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin) > 0.5 &&
                        std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin) > 0.5;
      EXPECT_FALSE(meet) << a.text << " and " << b.text << " at " << a.xMin << ", " << a.yMin;
    }
  }
  // The second column reads as it did.
  for (const std::string& line : kSecondColumnLines) {
    std::istringstream s(line);
    for (std::string w; s >> w;) {
      EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const test::WordBox& b) {
        return b.text == w && b.xMin >= kColumn2 - 0.5;
      })) << w;
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST_F(SpanningParagraphBoxTest, OnAPageOfOneColumnTheWideLineStaysInTheBoxOfTheTextUnderIt) {
  const std::string in = Write(Page(true, false), "one_column.pdf");
  const ServerRun run = Run(Commands(test::EditPageCommand(), in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<Box> boxes = TextBoxes(run.results);
  const Box *column = nullptr, *spanning = nullptr;
  FindBoxes(boxes, true, &column, &spanning);
  ASSERT_NE(column, nullptr) << run.results;
  EXPECT_EQ(column, spanning) << run.results;
  EXPECT_EQ(boxes.size(), 1u) << run.results;
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::spanning_paragraph_box
