// Centred text through Replace: every line of a block set about its own
// middle keeps that middle, made shorter, longer or wrapped (the middle of
// its lines as read, not of its frame, nor its first line's start read as
// an indent); a title alone on its line grows both ways into the blank
// room beside it before anything is set smaller or wrapped. A line of its
// own at the right margin among a box's paragraphs, and an amount in a
// column of amounts of one width, keep their end. Replace's alignment with
// the line-by-line and in-place modes sets the edited line as told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace centred_replace {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

class CentredReplaceTest : public ServerTest {};

constexpr double kSize = 11;

double Width(const std::string& text, double size = kSize) { return test::HelveticaWidth(text, size); }

// A page of a 612-wide sheet with margins of 90: a title centred on the
// page alone on its line; two lines of a paragraph; a block of three
// centred lines about 340 (not the page's middle, nor its frame's); a
// table of items with amounts of one width ending at 400; a closing
// paragraph; minutes whose box ends with a line flush with the right
// margin (522).
constexpr double kTitleMiddle = 306, kBlockMiddle = 340, kAmountEnd = 400, kMargin = 522;
constexpr double kBlockTop = 640, kPitch = 13.2, kTableTop = 540, kClosing = 470;
constexpr double kMinutesTop = 400, kMinutesPitch = 14.5, kMinutesGap = 24.5;
constexpr double kClosingAt = kMinutesTop - 2 * (2 * kMinutesPitch + kMinutesGap);
const char* const kClosingLine = "The meeting closed at half past eight. Next meeting: 9 April.";
const char* const kBlock[] = {"The annual award for careful work", "goes this year to the team that mapped",
                              "the whole of the river from its source to the sea"};

std::string CentredPdf() {
  std::string content;
  char op[240];
  const auto text = [&](double size, double x, double y, const std::string& s) {
    std::snprintf(op, sizeof op, "BT /F1 %.0f Tf 1 0 0 1 %.3f %.2f Tm (%s) Tj ET\n", size, x, y, s.c_str());
    content += op;
  };
  text(16, kTitleMiddle - Width("Annual Report", 16) / 2, 740, "Annual Report");
  text(kSize, 90, 700, "The committee met on the first day of the month and agreed these terms.");
  text(kSize, 90, 686.8, "Every member was present and the minutes were read and signed by all.");
  for (int i = 0; i < 3; ++i) text(kSize, kBlockMiddle - Width(kBlock[i]) / 2, kBlockTop - i * kPitch, kBlock[i]);
  const char* rows[3][2] = {{"Paper", "3.80"}, {"Ink", "1.95"}, {"Toner", "2.40"}};
  for (int i = 0; i < 3; ++i) {
    text(kSize, 90, kTableTop - i * kPitch, rows[i][0]);
    text(kSize, kAmountEnd - Width(rows[i][1]), kTableTop - i * kPitch, rows[i][1]);
  }
  text(kSize, 90, kClosing, "The meeting closed at noon and the members went home for the day.");
  text(kSize, 90, kClosing - kPitch, "Next meeting will be held in the same hall at the same hour.");
  // Minutes: two paragraphs of three lines, their first two set full to
  // the measure, and the closing line flush right below them in their box.
  const char* const para[] = {"Any other business: members discussed the shared tool shed, the state",
                              "of the paths after the winter, and the idea of a seed swap in the autumn,",
                              "and the items will return to the next agenda."};
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < 3; ++i) {
      const std::string line = para[i];
      const double spaces = double(std::count(line.begin(), line.end(), ' '));
      const double tw = i < 2 ? (kMargin - 90 - Width(line)) / spaces : 0;
      std::snprintf(op, sizeof op, "BT /F1 11 Tf %.4f Tw 1 0 0 1 90 %.2f Tm (%s) Tj 0 Tw ET\n", tw,
                    kMinutesTop - p * (2 * kMinutesPitch + kMinutesGap) - i * kMinutesPitch, para[i]);
      content += op;
    }
  }
  text(kSize, kMargin - Width(kClosingLine), kClosingAt, kClosingLine);
  return OnePagePdf(content, HelveticaFont());
}

std::string ReplaceCommand(const std::string& from, const std::string& to, const std::string& options) {
  return "<Command Name=\"Replace Text\">" + options +
         "<Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" + from + "</Text></From><To><Text>" +
         to + "</Text></To></Replace></Command>";
}

constexpr auto Listed = test::ListedWordBoxes;

struct Extent {
  double left = 1e9, right = -1e9;
  int words = 0;
};

// The words of the page within `from`..`to` from its top, line by line
// (by their tops, half a point apart).
std::vector<Extent> Lines(const std::vector<WordBox>& words, double from, double to) {
  std::vector<std::pair<double, Extent>> lines;
  for (const WordBox& w : words) {
    if (w.yMin < from || w.yMin > to) continue;
    auto at = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return std::fabs(l.first - w.yMin) < 0.5; });
    if (at == lines.end()) at = lines.insert(lines.end(), {w.yMin, Extent{}});
    at->second.left = std::min(at->second.left, w.xMin);
    at->second.right = std::max(at->second.right, w.xMax);
    ++at->second.words;
  }
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Extent> out;
  for (const auto& l : lines) out.push_back(l.second);
  return out;
}

// Each case replaces one word of the page; the lines between `top` and
// `bottom` (from the page's top) must each keep `middle` ('C') or end at
// `at` ('R'), or start at it ('L'), as many lines as `lines` (0: any), and
// the new text keep its size (its width at 11 points, or `size`).
TEST_F(CentredReplaceTest, EveryLineKeepsItsMiddleOrEnd) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const double block_top = 792 - kBlockTop - 9, block_bottom = 792 - kBlockTop + 4.5 * kPitch;
  // The tops of the words of a line by its baseline.
  const auto from = [](double baseline) { return 792 - baseline - 9; };
  const auto to = [](double baseline) { return 792 - baseline + 2; };
  const double signed_at = kClosingAt, next_at = kClosing - kPitch;
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* options;
    double top, bottom;  // the lines looked at
    char align;
    double at;
    size_t lines = 0;
    double size = kSize;
    const char* status = "OK";
  } const cases[] = {
      {"centred block, first line made shorter", "careful", "good", "", block_top, block_bottom, 'C', kBlockMiddle, 3},
      {"centred block, first line made longer", "careful", "very careful", "", block_top, block_bottom, 'C',
       kBlockMiddle, 3},
      {"centred block, middle line made shorter", "mapped", "met", "", block_top, block_bottom, 'C', kBlockMiddle, 3},
      // Longer than the block is wide: the words it wraps onto are centred
      // about the block's middle too.
      {"centred block, line wrapped", "mapped", "mapped and measured and photographed and drew and described", "",
       block_top, block_bottom, 'C', kBlockMiddle, 0},
      // Blank room on both sides up to the margins: the title grows both
      // ways at its own size.
      {"centred title made longer", "Report", "Report of the Board and its Committees", "", 30, 60, 'C',
       kTitleMiddle, 1, 16},
      {"centred title made shorter", "Report", "Note", "", 30, 60, 'C', kTitleMiddle, 1, 16},
      {"line at the right margin made shorter", "April.", "May.", "", from(signed_at), to(signed_at), 'R', kMargin,
       1},
      {"line at the right margin made longer", "April.", "September.", "", from(signed_at), to(signed_at), 'R',
       kMargin, 1},
      {"amount of a column of one width made shorter", "3.80", ".8", "", from(kTableTop), to(kTableTop), 'R',
       kAmountEnd, 1},
      // Set alone on its line as the command tells, or shifted in place
      // about its middle.
      {"left line set alone centred", "hall", "big town hall", "<Reflow>Line</Reflow><Alignment>Center</Alignment>",
       from(next_at), to(next_at), 'C', 306, 1},
      {"left line set alone flush right", "hall", "town hall", "<Reflow>Line</Reflow><Alignment>Right</Alignment>",
       from(next_at), to(next_at), 'R', kMargin, 1},
      {"left line set alone from the left", "hall", "town hall", "<Reflow>Line</Reflow><Alignment>Left</Alignment>",
       from(next_at), to(next_at), 'L', 90, 1},
      // Its start moves out past its box's left by half what it gained:
      // the answer says its line runs past its box.
      {"left line kept in place about its middle", "hall", "town hall",
       "<Reflow>Text</Reflow><Alignment>Center</Alignment>", from(next_at), to(next_at), 'C',
       90 + Width("Next meeting will be held in the same hall at the same hour.") / 2, 1, kSize, "Warning:1"},
      {"centred block line set alone centred", "careful", "good",
       "<Reflow>Line</Reflow><Alignment>Center</Alignment>", block_top, block_bottom, 'C', kBlockMiddle, 3},
  };
  const std::string in = WriteTemp("centred_page.pdf", CentredPdf());
  const std::vector<WordBox> was = test::PdfWordBoxes(in);
  ASSERT_FALSE(was.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath("centred_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        ReplaceCommand(c.from, c.to, c.options) + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{c.status}) << run.results;
    const std::vector<WordBox> now = test::PdfWordBoxes(out);
    const std::vector<Extent> lines = Lines(now, c.top, c.bottom);
    ASSERT_FALSE(lines.empty()) << Listed(now);
    if (c.lines) {
      EXPECT_EQ(lines.size(), c.lines) << Listed(now);
    }
    for (const Extent& l : lines) {
      const double got = c.align == 'C' ? (l.left + l.right) / 2 : c.align == 'R' ? l.right : l.left;
      EXPECT_NEAR(got, c.at, c.align == 'L' ? 0.05 : 0.5) << Listed(now);
    }
    // The last word of the new text at its own size.
    const std::string to = c.to;
    const std::string last = to.substr(to.rfind(' ') == std::string::npos ? 0 : to.rfind(' ') + 1);
    bool found = false;
    for (const WordBox& w : now) {
      if (w.text != last || w.yMin < c.top || w.yMin > c.bottom) continue;
      found = true;
      EXPECT_NEAR(w.xMax - w.xMin, Width(last, c.size), 0.3) << Listed(now);
    }
    EXPECT_TRUE(found) << Listed(now);
    // The lines above the ones looked at stand as they stood.
    for (const WordBox& v : was) {
      if (v.yMin >= c.top) continue;
      const bool kept = std::any_of(now.begin(), now.end(), [&](const WordBox& w) {
        return w.text == v.text && std::fabs(w.xMin - v.xMin) < 0.05 && std::fabs(w.yMin - v.yMin) < 0.05;
      });
      EXPECT_TRUE(kept) << v.text << " moved\n" << Listed(now);
    }
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace centred_replace
}  // namespace kyv::Qestra
