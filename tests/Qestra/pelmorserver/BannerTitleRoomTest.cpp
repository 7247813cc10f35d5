// A centred white title on a coloured banner that a Replace makes too
// long for it: the title is held to its banner and set smaller, its lines
// that still do not fit are told as not shown; nothing below it moves down
// for lines that are not shown, and no move is told.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace banner_title_room {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

class BannerTitleRoomTest : public ServerTest {};

constexpr double kPageWidth = 595, kPageHeight = 842;

// A blue banner across the page with a white 20 pt title centred on it, a
// dark panel under it with two white lines, and two black paragraphs.
std::string BannerPdf() {
  std::string content = "0.1 0.16 0.31 rg 56.65 745.24 481.9 40 re f\n"
                        "0.125 0.125 0.125 rg 56.65 702.94 481.9 36.6 re f\n";
  char op[300];
  const auto text = [&](const char* colour, double size, double x, double y, const std::string& s) {
    std::snprintf(op, sizeof op, "%s rg BT /F1 %.0f Tf 1 0 0 1 %.3f %.3f Tm (%s) Tj ET\n", colour, size, x, y,
                  s.c_str());
    content += op;
  };
  const std::string title = "Community Garden Open Day";
  text("1 1 1", 20, kPageWidth / 2 - test::HelveticaWidth(title, 20) / 2, 757.99, title);
  text("1 1 1", 11, 62.5, 723.59, "Saturday the fourteenth of June, from ten in the morning until four in the");
  text("1 1 1", 11, 62.5, 710.99, "afternoon, with tours of the beds every hour.");
  text("0 0 0", 11, 56.8, 686.99, "Volunteers will show visitors the new greenhouse, the bee hives and the");
  text("0 0 0", 11, 56.8, 674.39, "compost bays. Tea and cake will be served in the pavilion.");
  text("0 0 0", 11, 56.8, 656.09, "Please bring your own cup if you can, to cut down on waste.");
  return OnePagePdf(content, HelveticaFont(), "595 842");
}

constexpr auto Find = test::FindWordBox;

TEST_F(BannerTitleRoomTest, TitleHeldToItsBannerMovesNothingBelow) {
  const std::string in = WriteTemp("banner_title_in.pdf", BannerPdf());
  const std::string out = TempPath("banner_title_out.pdf");
  const std::string body =
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
      "<From><Text>Garden</Text></From><To><Text>Garden and Orchard and Allotment and Meadow and Woodland</Text></To>"
      "</Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
  const auto [run, root, results] = RunParsed(Commands(body, in));
  ASSERT_EQ(results.size(), 3u) << run.results;
  // Told that the title does not fit, and nothing told moved.
  EXPECT_NE(run.results.find("Overset by"), std::string::npos) << run.results;
  EXPECT_NE(run.results.find("not shown"), std::string::npos) << run.results;
  EXPECT_EQ(run.results.find("Moved:"), std::string::npos) << run.results;

  const std::vector<WordBox> before = test::PdfWordBoxes(in);
  const std::vector<WordBox> after = test::PdfWordBoxes(out);
  // The panel's and the paragraphs' words stand where they stood.
  for (const char* word : {"Saturday", "afternoon,", "Volunteers", "compost", "Please"}) {
    const WordBox* was = Find(before, word);
    const WordBox* now = Find(after, word);
    ASSERT_TRUE(was && now) << word;
    EXPECT_NEAR(now->yMin, was->yMin, 0.05) << word;
  }
  // The title's first line is still on the banner.
  const WordBox* first = Find(after, "Community");
  ASSERT_NE(first, nullptr);
  EXPECT_GT(first->yMin, kPageHeight - 785.24 - 0.5);
  EXPECT_LT(first->yMax, kPageHeight - 745.24 + 0.5);

  // And the page shows it so: the dark panel under the banner is painted
  // where it was, a little below the banner's foot (not white there).
  const std::vector<int> panel = test::PagePointPixel(out, 60, 730, int(kPageHeight));
  ASSERT_EQ(panel.size(), 3u);
  EXPECT_LT(panel[0] + panel[1] + panel[2], 3 * 80);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A large title on a plain page, a subtitle and small print below it:
// replaced by a long text, the title grows into the room below and is set
// smaller, some of its lines still not shown. The lines it shows need that
// room: what stood below stays moved down for them.
std::string PosterPdf() {
  std::string content;
  char op[300];
  const auto text = [&](double size, double y, const std::string& s) {
    std::snprintf(op, sizeof op, "0 0 0 rg BT /F1 %.0f Tf 1 0 0 1 %.3f %.3f Tm (%s) Tj ET\n", size,
                  kPageWidth / 2 - test::HelveticaWidth(s, size) / 2, y, s.c_str());
    content += op;
  };
  text(48, 730, "Summer Fair");
  text(24, 660, "Saturday the fourteenth of June, from ten until");
  text(24, 632, "four, on the village green");
  text(9, 200, "Entry is free for children under twelve. Dogs must be kept on a lead.");
  return OnePagePdf(content, HelveticaFont(), "595 842");
}

TEST_F(BannerTitleRoomTest, TitleGrownIntoTheRoomBelowKeepsThePushItsShownLinesNeed) {
  const std::string in = WriteTemp("poster_title_in.pdf", PosterPdf());
  const std::string out = TempPath("poster_title_out.pdf");
  std::string longer = "Summer";
  for (int k = 0; k < 6; ++k) longer += " with a very much longer replacement text that runs on for many words";
  const std::string body =
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
      "<From><Text>Summer</Text></From><To><Text>" + longer + "</Text></To>"
      "</Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
  const auto [run, root, results] = RunParsed(Commands(body, in));
  ASSERT_EQ(results.size(), 3u) << run.results;

  const std::vector<WordBox> before = test::PdfWordBoxes(in);
  const std::vector<WordBox> after = test::PdfWordBoxes(out);
  const WordBox* sub_was = Find(before, "Saturday");
  const WordBox* sub = Find(after, "Saturday");
  const WordBox* small = Find(after, "Entry");
  ASSERT_TRUE(sub_was && sub && small);
  // Some of the title's lines are not shown, and the ones shown keep the
  // room they took: the subtitle and the small print moved well down, and
  // no gap is told closed to nothing.
  EXPECT_NE(run.results.find("not shown"), std::string::npos) << run.results;
  EXPECT_GT(sub->yMin, sub_was->yMin + 100) << run.results;
  const WordBox* small_was = Find(before, "Entry");
  ASSERT_NE(small_was, nullptr);
  EXPECT_GT(small->yMin, small_was->yMin + 100) << run.results;
  EXPECT_EQ(run.results.find("to 0.00 points"), std::string::npos) << run.results;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace banner_title_room
}  // namespace kyv::Qestra
