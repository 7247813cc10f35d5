// Rows set with tab stops, each column a box of its own: names from a
// left stop, words about a centre stop, amounts on a decimal stop. Given
// a new text, an amount kept its box's right edge (its point moved off
// the others'), a centred word kept its old left edge, and a longer word
// wrapped in its own word's width and was shrunk although its row had
// room.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace tab_columns {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

class TabColumnsReplaceTest : public ServerTest {};

constexpr double kSize = 11, kCentre = 340, kPoint = 510;

double Width(const std::string& text) { return test::HelveticaWidth(text, kSize); }

// A heading line over three rows: a label at the margin, a name from a
// left stop, words about a centre stop and an amount on a decimal stop.
std::string RowsPdf() {
  std::string content;
  char op[200];
  const auto text = [&](double x, double y, const std::string& s) {
    std::snprintf(op, sizeof op, "BT /F1 11 Tf 1 0 0 1 %.3f %.2f Tm (%s) Tj ET\n", x, y, s.c_str());
    content += op;
  };
  text(57, 760, "The plots of the allotment society and what each one pays this year.");
  const char* rows[3][4] = {{"Plot", "Anna", "north", "12.50"},
                            {"Plot", "Bridget", "south bank", "7.25"},
                            {"Shed", "Carl", "by the gate", "120.00"}};
  for (int row = 0; row < 3; ++row) {
    const double y = 730 - row * 13.5;
    text(57, y, rows[row][0]);
    text(170, y, rows[row][1]);
    text(kCentre - Width(rows[row][2]) / 2, y, rows[row][2]);
    const std::string amount = rows[row][3];
    text(kPoint - Width(amount.substr(0, amount.find('.'))), y, amount);
  }
  text(57, 660, "Payments are due by the end of March.");
  return OnePagePdf(content, HelveticaFont());
}

constexpr auto Listed = test::ListedWordBoxes;

// The words of the page's line at `y_min` (pdftotext's top), left to right.
std::vector<WordBox> LineAt(const std::vector<WordBox>& words, double y_min, double from, double to) {
  std::vector<WordBox> out;
  for (const WordBox& w : words) {
    if (std::fabs(w.yMin - y_min) < 1 && w.xMin >= from && w.xMax <= to) out.push_back(w);
  }
  return out;
}

TEST_F(TabColumnsReplaceTest, AColumnKeepsItsDecimalPointOrMiddleAndALongerTextTakesItsRowsRoom) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    char kind;  // 'D' its point at kPoint, 'C' its middle at kCentre
  } const cases[] = {
      {"amount with fewer decimals and more figures", "12.50", "1250.5", 'D'},
      {"amount with fewer decimals", "7.25", "7.2", 'D'},
      {"amount with no decimals", "120.00", "95", 'D'},
      {"centred words made shorter", "south bank", "s", 'C'},
      {"centred word made longer than its box", "north", "north end by the river bank", 'C'},
  };
  const std::string in = WriteTemp("tab_columns.pdf", RowsPdf());
  const std::vector<WordBox> was = test::PdfWordBoxes(in);
  ASSERT_FALSE(was.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath("tab_columns_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>" +
            std::string(c.from) + "</Text></From><To><Text>" + c.to + "</Text></To></Replace></Command>" +
            "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<WordBox> now = test::PdfWordBoxes(out);
    // The row the old text stood on.
    const std::string first_word = std::string(c.from).substr(0, std::string(c.from).find(' '));
    double row_top = -1;
    for (const WordBox& w : was) {
      if (w.text == first_word) row_top = w.yMin;
    }
    ASSERT_GE(row_top, 0);
    const std::vector<WordBox> line =
        c.kind == 'D' ? LineAt(now, row_top, 400, 600) : LineAt(now, row_top, 230, 460);
    ASSERT_FALSE(line.empty()) << Listed(now);
    std::string text;
    for (const WordBox& w : line) text += (text.empty() ? "" : " ") + w.text;
    // On one line, at its size.
    EXPECT_EQ(text, c.to) << Listed(now);
    const double start = line.front().xMin, end = line.back().xMax;
    EXPECT_NEAR(end - start, Width(c.to), 0.3) << Listed(now);
    if (c.kind == 'D') {
      const std::string to = c.to;
      EXPECT_NEAR(start + Width(to.substr(0, to.find('.'))), kPoint, 0.5) << Listed(now);
    } else {
      EXPECT_NEAR((start + end) / 2, kCentre, 0.5) << Listed(now);
    }
    // Every other word of the page stands where it stood.
    for (const WordBox& v : was) {
      if (std::fabs(v.yMin - row_top) < 1 && (c.kind == 'D' ? v.xMin > 400 : v.xMin > 230 && v.xMax < 460)) continue;
      bool found = false;
      for (const WordBox& w : now) {
        found = found || (w.text == v.text && std::fabs(w.xMin - v.xMin) < 0.3 && std::fabs(w.yMin - v.yMin) < 0.3);
      }
      EXPECT_TRUE(found) << v.text << " at " << v.xMin << "\n" << Listed(now);
    }
  }
}

// A slide's list beside a picture: each item led by a bullet, the last
// one wrapped in the list's frame. A longer item was set on one line
// across the slide, under the picture. Set `size` large at a `pitch`
// tighter than the face's box, each item's box reaches over the foot of
// the one above it by its ascenders, as a slide's large type does.
// Without the `picture`, the slide is bare beside the list.
std::string SlideListPdf(int size = 20, double pitch = 26.4, bool picture = true) {
  std::string content = picture ? "0.2 0.5 0.2 rg 453 300 283 200 re f\n0 g\n" : "";
  char op[200];
  const auto text = [&](double x, double y, const std::string& s, int size) {
    std::snprintf(op, sizeof op, "BT /F1 %d Tf 1 0 0 1 %.3f %.2f Tm (%s) Tj ET\n", size, x, y, s.c_str());
    content += op;
  };
  text(50, 540, "Spring planting plan", 32);
  const char* lines[] = {"Prepare the beds in March", "Sow the early peas under fleece", "Plant potatoes at Easter",
                         "Net the brassicas against the", "pigeons that come in May"};
  for (int i = 0; i < 5; ++i) {
    const double y = 470 - i * pitch;
    if (i < 4) {
      std::snprintf(op, sizeof op, "BT /F2 10 Tf 1 0 0 1 58 %.2f Tm (l) Tj ET\n", y + 6.5);
      content += op;
    }
    text(80.8, y, lines[i], size);
  }
  // Bullets of a symbol font of their own, as slides set them.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
      "/F2 6 0 R >> >> >>",
      test::Stream(content), HelveticaFont(), "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"};
  return test::MakePdf(objects);
}

TEST_F(TabColumnsReplaceTest, ALongerListItemWrapsInItsListsFrame) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* name;
    int size;
    double pitch;
    bool picture;
  };
  for (const Case& c : {Case{"open", 20, 26.4, true}, Case{"tight", 22, 18, true}, Case{"bare", 20, 26.4, false}}) {
    SCOPED_TRACE(c.name);
    const std::string in =
        WriteTemp(std::string("slide_list_") + c.name + ".pdf", SlideListPdf(c.size, c.pitch, c.picture));
    const std::vector<WordBox> was = test::PdfWordBoxes(in);
    double widest = 0;
    const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
      for (const WordBox& w : words) {
        if (w.text == text) return w;
      }
      return WordBox{};
    };
    for (const WordBox& w : was) {
      if (w.xMin > 75 && w.yMin > 100 && w.yMin < 400) widest = std::max(widest, w.xMax);
    }
    ASSERT_GT(widest, 300);
    const std::string out = TempPath(std::string("slide_list_out_") + c.name + ".pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>Plant potatoes at Easter</Text>"
        "</From><To><Text>Plant the potatoes at Easter or a week later when the soil is dry</Text></To></Replace>"
        "</Command><Command Name=\"SavePDF\"><File>" +
            out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    const std::vector<WordBox> now = test::PdfWordBoxes(out);
    // Wrapped, the item's new text is all shown: the items under it move
    // down for its second line, told so, and it keeps its size.
    std::string shown;
    for (const WordBox& w : now) shown += w.text + " ";
    EXPECT_NE(shown.find("Plant the potatoes at Easter or a week later when the soil is dry"), std::string::npos)
        << Listed(now);
    std::string told;
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) told += std::string(d->txt) + "\n";
    EXPECT_NE(told.find("Moved: "), std::string::npos) << run.results;
    EXPECT_EQ(told.find("reduced"), std::string::npos) << run.results;
    const WordBox plant_was = find(was, "Plant"), plant = find(now, "Plant");
    EXPECT_NEAR(plant.yMax - plant.yMin, plant_was.yMax - plant_was.yMin, 0.2) << Listed(now);
    const WordBox net_was = find(was, "Net"), net = find(now, "Net"), week = find(now, "week");
    EXPECT_GT(net.yMin, net_was.yMin + 0.9 * c.pitch) << Listed(now);
    EXPECT_GT(week.yMin, plant.yMin + 0.9 * c.pitch) << Listed(now);
    // The item under it stands under its last line at the list's pitch.
    EXPECT_NEAR(net.yMin - week.yMin, c.pitch, 1.0) << Listed(now);
    // No word of the list reaches past the list's widest line, under the
    // picture; nor, on a bare slide, past where the wrapped item's next
    // word would have ended on its first line.
    const WordBox pigeons = find(was, "pigeons");
    double wrapped = 0;
    for (const WordBox& w : was) {
      if (std::fabs(w.yMin - net_was.yMin) < 1) wrapped = std::max(wrapped, w.xMax);
    }
    const double frame_end = wrapped + test::HelveticaWidth(" ", c.size) + (pigeons.xMax - pigeons.xMin);
    for (const WordBox& w : now) {
      if (w.xMin > 75) {
        EXPECT_LE(w.xMax, c.picture ? widest + 1 : frame_end) << w.text << "\n" << Listed(now);
      }
    }
  }
}

}  // namespace
}  // namespace tab_columns
}  // namespace kyv::Qestra
