// Items of a list the file draws out of order (the first, then the fourth,
// the second, the fifth, the third) are text boxes of their own: no box
// holds two items with another item's line between them. An edit that
// wraps the first item moves the items below it and leaves every word on
// the page, no line over another. Two paragraphs of a column with a line
// of the other column beside their gap stay one box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../pelmorserver/ServerFixture.h"
#include "FindFixture.h"

namespace kyv::Qestra::interleaved_boxes {
namespace {

using test::Commands;
using test::ParseResults;
using test::Results;
using test::ServerTest;

struct Line {
  double x, baseline;
  std::string text;
};

// Five items at 20-point steps in 16-point type, the first further left
// (a box to tick beside it would stand there), drawn in the file's order.
const std::vector<Line> kItems = {
    {80, 672, "I would like to join the club, and I know its rules well."},
    {120, 652, "Standard hackerspace membership for 42 a month."},
    {120, 632, "Reduced hackerspace membership for 23 a month."},
    {120, 612, "Standard membership for 70 a year."},
    {120, 592, "Reduced membership for 35 a year."},
};
const std::vector<int> kDrawnOrder = {0, 3, 1, 4, 2};

std::string Show(const Line& l, int size) {
  std::ostringstream s;
  s << "BT /F1 " << size << " Tf 1 0 0 1 " << l.x << " " << l.baseline << " Tm (" << l.text << ") Tj ET\n";
  return s.str();
}

std::string ListPdf() {
  std::string content;
  for (int k : kDrawnOrder) content += Show(kItems[size_t(k)], 16);
  return test::OnePagePdf(content, test::HelveticaFont());
}

// Two paragraphs of a column at 72 with a two-line gap between them, and
// a line of a second column at 330 level with the gap.
std::string ColumnPdf() {
  std::string content;
  for (const Line& l : std::vector<Line>{{72, 700, "The first paragraph of the column starts"},
                                         {72, 684, "here and ends on this line."},
                                         {72, 648, "The second paragraph of the column goes"},
                                         {72, 632, "on below a clear gap of two lines."},
                                         {330, 666, "A note in the other column."}}) {
    content += Show(l, 12);
  }
  return test::OnePagePdf(content, test::HelveticaFont());
}

std::string Write(const std::string& pdf, const std::string& name) {
  const std::string path = test::TempPath("interleaved_" + name);
  std::ofstream(path, std::ios::binary) << pdf;
  return path;
}

struct Box {
  std::string oid;
  double top = 0, bottom = 0, left = 0;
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
      first = false;
    }
    out.push_back(b);
  }
  return out;
}

class InterleavedBoxesTest : public ServerTest {};

TEST_F(InterleavedBoxesTest, ItemsDrawnOutOfOrderAreBoxesOfTheirOwn) {
  const std::string in = Write(ListPdf(), "list.pdf");
  const ServerRun run = Run(Commands(test::EditPageCommand(), in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<Box> boxes = TextBoxes(run.results);
  ASSERT_EQ(boxes.size(), kItems.size()) << run.results;
  // Each box is one item's line: no taller than a line, and standing at
  // one item's baseline.
  std::vector<int> held(kItems.size(), 0);
  for (const Box& b : boxes) {
    EXPECT_LT(b.top - b.bottom, 20) << b.oid;
    for (size_t k = 0; k < kItems.size(); ++k) {
      if (b.bottom < kItems[k].baseline && b.top > kItems[k].baseline) {
        ++held[k];
        EXPECT_NEAR(b.left, kItems[k].x, 0.5) << b.oid;
      }
    }
  }
  for (size_t k = 0; k < kItems.size(); ++k) EXPECT_EQ(held[k], 1) << kItems[k].text;
  std::remove(in.c_str());
}

TEST_F(InterleavedBoxesTest, WrappingTheFirstItemMovesTheItemsBelowIt) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string in = Write(ListPdf(), "wrap_in.pdf"), out = test::TempPath("interleaved_wrap_out.pdf");
  ServerRun run = Run(Commands(test::EditPageCommand(), in));
  ASSERT_EQ(run.status, 0) << run.results;
  std::string first;
  for (const Box& b : TextBoxes(run.results)) {
    if (b.bottom < kItems[0].baseline && b.top > kItems[0].baseline) first = b.oid;
  }
  ASSERT_FALSE(first.empty()) << run.results;
  run = Run(Commands(test::EditPageCommand() + "<Command Name=\"Insert Text\" OID=\"" + first +
                         "\" Pos=\"0\"><Text>Yes, certainly and gladly: </Text></Command><Command Name=\"SavePDF\"><File>" +
                         out + "</File></Command>",
                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  {
    // Whatever it says names the first item's box, the one edited.
    test::XmlTree root = ParseResults(run.results);
    const std::vector<ezxml_t> r = Results(root.get());
    ASSERT_GE(r.size(), 3u) << run.results;
    for (const std::string& d : test::DetailsStartingWith(r[2], {""})) EXPECT_NE(d.find(first), std::string::npos) << d;
  }
  // Every item's words are on the page, the first item's over two lines,
  // each other item's on one line below the one before it, no line over
  // another.
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  auto on_line = [&](const std::string& w, double top) {
    return std::any_of(words.begin(), words.end(), [&](const test::WordBox& b) {
      return b.text == w && (top < 0 || std::abs(b.yMin - top) < 0.5);
    });
  };
  std::vector<double> tops;
  for (size_t k = 0; k < kItems.size(); ++k) {
    std::vector<std::string> item;
    std::istringstream s(kItems[k].text);
    for (std::string w; s >> w;) item.push_back(w);
    double top = -1;
    if (k == 0) {
      for (const std::string& w : item) EXPECT_TRUE(on_line(w, -1)) << w;
      for (const test::WordBox& b : words) {
        if (b.text == item.back()) top = b.yMin;
      }
    } else {
      // The first line below the item before it that holds all its words.
      for (const test::WordBox& b : words) {
        if (b.text != item.front() || b.yMin <= tops.back() + 1 || (top >= 0 && b.yMin > top)) continue;
        if (std::all_of(item.begin(), item.end(), [&](const std::string& w) { return on_line(w, b.yMin); })) {
          top = b.yMin;
        }
      }
    }
    ASSERT_GE(top, 0) << "“" << kItems[k].text << "” is not on one line below the item before it";
    tops.push_back(top);
  }
  // Page space runs down from the top here: each line 16 points or more
  // below the line before it.
  for (size_t k = 1; k < tops.size(); ++k) EXPECT_GT(tops[k] - tops[k - 1], 14) << kItems[k].text;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST_F(InterleavedBoxesTest, AColumnWithALineOfTheNextColumnBesideItsGapStaysOneBox) {
  const std::string in = Write(ColumnPdf(), "column.pdf");
  const ServerRun run = Run(Commands(test::EditPageCommand(), in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<Box> boxes = TextBoxes(run.results);
  ASSERT_EQ(boxes.size(), 2u) << run.results;
  int column = 0;
  for (const Box& b : boxes) {
    if (b.left > 100) continue;
    ++column;
    EXPECT_GT(b.top, 700);
    EXPECT_LT(b.bottom, 632);
  }
  EXPECT_EQ(column, 1);
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::interleaved_boxes
