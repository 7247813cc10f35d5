// Drawings that mark words without being their decorations follow the
// words an edit moves: a highlight's fill behind a phrase and the second
// stroke of a double underline (moved, stretched, cut a piece a line where
// the words now wrap), a band behind a heading line, and a list item's
// bullet set as a box of its own beside the item's first line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::EditPageCommand;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

bool MarkTools() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

std::string MarkNum(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

std::string MarkText(double x, double y, const std::string& s, double size = 10) {
  return "BT /F1 " + MarkNum(size) + " Tf 1 0 0 1 " + MarkNum(x) + " " + MarkNum(y) + " Tm (" + s + ") Tj ET\n";
}

std::string MarkReplace(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

std::string MarkSave(const std::string& out) {
  return "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
}

// The words of the saved page with the text, in reading order.
std::vector<test::WordBox> MarkWords(const std::vector<test::WordBox>& all, const std::string& text) {
  std::vector<test::WordBox> out;
  for (const test::WordBox& w : all) {
    if (w.text == text) out.push_back(w);
  }
  return out;
}

// How many pixels of a word's box are near the colour (rows from the top,
// one pixel a point).
int MarkPixelsNear(const testing::RenderedPage& page, const test::WordBox& w, unsigned rgb) {
  int n = 0;
  for (int y = int(w.yMin) + 1; y < int(w.yMax); ++y) {
    for (int x = int(w.xMin) + 1; x < int(w.xMax); ++x) n += page.Inside(x, y) && page.IsNear(x, y, rgb, 40);
  }
  return n;
}

constexpr unsigned kMarkYellow = 0xFFFF00;

// Three lines of Helvetica 10 from x 72: the first ends in "a new roof"
// with a yellow fill behind "new roof", drawn before the text; the second
// has "thousand pounds" underlined twice, 1.5 and 4.5 below its baseline.
constexpr const char* kMarkLine1 = "The committee looked at the draft budget and the largest change is a new roof";
constexpr const char* kMarkLine2 = "for the pavilion, which will cost about forty thousand pounds paid for";

std::string MarkedParagraphPdf() {
  const double x0 = 72 + test::HelveticaWidth("The committee looked at the draft budget and the largest change is a ", 10);
  const double x1 = 72 + test::HelveticaWidth(kMarkLine1, 10);
  const double u0 = 72 + test::HelveticaWidth("for the pavilion, which will cost about forty ", 10);
  const double u1 = 72 + test::HelveticaWidth("for the pavilion, which will cost about forty thousand pounds", 10);
  std::string c = "q 1 1 0 rg " + MarkNum(x0) + " 697.5 " + MarkNum(x1 - x0) + " 10 re f Q\n";
  c += MarkText(72, 700, kMarkLine1) + MarkText(72, 688, kMarkLine2);
  c += "0 0 0 RG 0.8 w " + MarkNum(u0) + " 686.5 m " + MarkNum(u1) + " 686.5 l S " + MarkNum(u0) + " 683.5 m " + MarkNum(u1) +
       " 683.5 l S\n";
  c += MarkText(72, 676, "from the reserve fund at the end of the year.");
  return test::OnePagePdf(c, test::HelveticaFont());
}

TEST_F(ServerTest, AHighlightAndADoubleUnderlineFollowTheirWordsAsTheyWrapAgain) {
  if (!MarkTools()) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* name;
    const char* to;       // "committee" becomes this
    bool new_on_first;    // "new" still ends the first line
  } cases[] = {
      // "roof" alone goes on to the second line: the fill is cut in two.
      {"the phrase wraps apart", "committees", true},
      // Both words go on to the second line: the fill goes with them.
      {"the phrase wraps whole", "finance committee", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("marks_follow_in.pdf", MarkedParagraphPdf());
    const std::string out = TempPath("marks_follow_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(MarkReplace("committee", c.to) + MarkSave(out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(test::Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    const auto news = MarkWords(words, "new"), roofs = MarkWords(words, "roof"), fors = MarkWords(words, "for");
    ASSERT_EQ(news.size(), 1u);
    ASSERT_EQ(roofs.size(), 1u);
    ASSERT_FALSE(fors.empty());
    // "roof" now opens the second line; "new" ends the first or goes too.
    EXPECT_NEAR((c.new_on_first ? roofs : news)[0].xMin, 72, 0.5);
    EXPECT_NEAR(roofs[0].yMin, fors[0].yMin, 0.5);
    EXPECT_EQ(news[0].yMin < roofs[0].yMin - 6, c.new_on_first);
    const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(page.Inside(300, 300));
    // The fill lies behind both words and behind no other.
    const int area_new = int((news[0].xMax - news[0].xMin) * (news[0].yMax - news[0].yMin));
    EXPECT_GT(MarkPixelsNear(page, news[0], kMarkYellow), area_new / 3);
    const int area_roof = int((roofs[0].xMax - roofs[0].xMin) * (roofs[0].yMax - roofs[0].yMin));
    EXPECT_GT(MarkPixelsNear(page, roofs[0], kMarkYellow), area_roof / 3);
    for (const test::WordBox& w : words) {
      if (w.text == "new" || w.text == "roof") continue;
      EXPECT_EQ(MarkPixelsNear(page, w, kMarkYellow), 0) << w.text;
    }
    // Both underline strokes lie under "thousand pounds" where it now
    // stands, and neither under the words now where it stood.
    const auto thousand = MarkWords(words, "thousand"), pounds = MarkWords(words, "pounds");
    ASSERT_EQ(thousand.size(), 1u);
    ASSERT_EQ(pounds.size(), 1u);
    const double shift = thousand[0].xMin - (72 + test::HelveticaWidth("for the pavilion, which will cost about forty ", 10));
    ASSERT_GT(shift, 10);  // "roof" came before it
    const int baseline_row = int(792 - 688);
    for (const int below : {1, 4}) {
      const int y = baseline_row + below + 1;  // 1.5 and 4.5 points under the baseline, as rows
      int dark_new = 0, dark_old = 0, span_new = 0, span_old = 0;
      for (int x = int(thousand[0].xMin) + 1; x < int(pounds[0].xMax) - 1; ++x) {
        ++span_new;
        dark_new += page.At(x, y)[0] < 160 || page.At(x, y - 1)[0] < 160;
      }
      // Under the old start of the words, before their new start.
      for (int x = int(thousand[0].xMin - shift) + 1; x < int(thousand[0].xMin) - 1; ++x) {
        ++span_old;
        dark_old += page.At(x, y)[0] < 160 && page.At(x, y - 1)[0] < 160;
      }
      EXPECT_GT(dark_new, span_new * 9 / 10) << below << " under the baseline";
      EXPECT_EQ(dark_old, 0) << below << " under the baseline, of " << span_old;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// One box: a paragraph of two lines, a heading on a grey band, two lines
// under it. The paragraph grows by two lines: the heading goes down in the
// box and its band with it.
TEST_F(ServerTest, ABandBehindAHeadingLineGoesDownWithIt) {
  if (!MarkTools()) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* name;
    const char* rules;
    bool follows;
  } cases[] = {
      {"a band", "", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::string c = "q 0.8 0.8 0.8 rg 70 669 330 13 re f Q\n" + std::string(k.rules);
    c += MarkText(72, 700, "The opening paragraph has a few words on it that run") +
         MarkText(72, 686, "along the line and end here.");
    c += MarkText(72, 672, "A heading on a band") + MarkText(72, 658, "Text under the heading goes on here for a while.") +
         MarkText(72, 644, "And a second line of it.");
    const std::string in = WriteTemp("band_follow_in.pdf", test::OnePagePdf(c, test::HelveticaFont()));
    const std::string out = TempPath("band_follow_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        MarkReplace("here.", "here, with many more words that make this paragraph run on to a third line and a fourth.") +
            MarkSave(out),
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    const auto band = MarkWords(words, "band"), make = MarkWords(words, "make");
    ASSERT_EQ(band.size(), 1u);
    ASSERT_EQ(make.size(), 1u);
    ASSERT_GT(band[0].yMin, 792 - 672 + 20);  // the heading went down two lines
    EXPECT_LT(make[0].yMax, band[0].yMin);
    const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(page.Inside(300, 300));
    // Grey behind the heading, from before its words to the band's right
    // end, and none beside the paragraph's line now where the heading
    // stood.
    const int heading_row = int((band[0].yMin + band[0].yMax) / 2), old_row = int(792 - 676);
    EXPECT_EQ(page.IsNear(390, heading_row, 0xCCCCCC, 8), k.follows);
    EXPECT_EQ(page.IsNear(71, heading_row, 0xCCCCCC, 8), k.follows);
    EXPECT_EQ(page.IsNear(390, old_row, 0xFFFFFF, 8), k.follows);
    EXPECT_EQ(page.IsNear(71, old_row, 0xFFFFFF, 8), k.follows);
    if (k.follows) {
      EXPECT_EQ(test::Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A list whose items are boxes of two lines, each with its bullet a box of
// its own at x 60 (the item's text at 92). The first item set in 30 points
// grows and pushes the items below it down: each bullet goes with its item
// and stands beside its first line.
TEST_F(ServerTest, BulletsSetApartGoDownWithTheItemsAGrownItemPushes) {
  if (!MarkTools()) GTEST_SKIP() << "pdftotext missing";
  std::string c = MarkText(72, 700, "A heading line that will grow", 12);
  const char* items[] = {"First item of the list", "Second item of the list", "Third item of the list"};
  for (int k = 0; k < 3; ++k) {
    const double y = 650 - 40 * k;
    c += MarkText(60, y, "\\225") + MarkText(92, y, std::string(items[k]) + " runs on", 12) + MarkText(92, y - 14, "to a second line", 12);
  }
  const std::string in = WriteTemp("bullets_follow_in.pdf", test::OnePagePdf(c, test::HelveticaFont()));
  const std::string out = TempPath("bullets_follow_out.pdf");
  // The first item's box: the one whose first line stands at 650 from 92.
  const auto [listed, list_root, list] = RunParsed(Commands(EditPageCommand(), in));
  ASSERT_EQ(listed.status, 0);
  std::string item;
  for (ezxml_t o = ezxml_child(ezxml_child(list[1], "Page"), "Object"); o; o = o->next) {
    const char* oid = ezxml_attr(o, "OID");
    ezxml_t q = ezxml_child(o, "Quad");
    ezxml_t tl = q ? ezxml_child(q, "Point") : nullptr;
    if (!oid || !tl || !ezxml_attr(tl, "X") || !ezxml_attr(tl, "Y")) continue;
    if (std::abs(std::atof(ezxml_attr(tl, "X")) - 92) < 1 && std::abs(std::atof(ezxml_attr(tl, "Y")) - 659) < 3) {
      item = oid;
      break;
    }
  }
  ASSERT_FALSE(item.empty()) << listed.results;
  const std::string size = "<Command Name=\"Set Font Size\" OID=\"" + item +
                           "\" Pos=\"0\" GlyphCount=\"47\"><FontSize>30</FontSize></Command>";
  const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + size + MarkSave(out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  auto bullets = MarkWords(words, "\xE2\x80\xA2");
  ASSERT_EQ(bullets.size(), 3u);
  std::sort(bullets.begin(), bullets.end(), [](const test::WordBox& a, const test::WordBox& b) { return a.yMin < b.yMin; });
  const char* firsts[] = {"First", "Second", "Third"};
  for (int k = 1; k < 3; ++k) {
    const auto first = MarkWords(words, firsts[k]);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_GT(first[0].yMin, 792 - (650 - 40 * k) + 30) << firsts[k] << " was pushed down";
    // The k-th bullet down the page beside item k's first line.
    EXPECT_NEAR(bullets[size_t(k)].yMax, first[0].yMax, 3) << firsts[k];
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A translation that no longer reads the highlighted words leaves the
// highlight nothing to follow: it stays where it was, and the answer says
// so, naming the box, in place of OK. The double underline's words read
// on in the translation, and their strokes go with them unsaid.
TEST_F(ServerTest, AHighlightWhoseWordsATranslationDropsIsSaidToStay) {
  if (!MarkTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("marks_left_in.pdf", MarkedParagraphPdf());
  const std::string xlf = TempPath("marks_left.xlf");
  const std::string out = TempPath("marks_left_out.pdf");
  const auto [exported, export_root, e] =
      RunParsed(Commands("<Command Name=\"Translate Export\"><File>" + xlf + "</File></Command>", in));
  ASSERT_EQ(exported.status, 0) << exported.results;
  std::string units = ReadAll(xlf);
  const size_t at = units.find("<target/>");
  ASSERT_NE(at, std::string::npos) << units;
  units.replace(at, 9,
                "<target>The board looked at the plan and the biggest change is a fresh cover for the hall, which "
                "will cost about forty <g id='1-1' ctype='x-cstyle'>thousand pounds</g> paid for&#13;from the "
                "fund.</target>");
  ASSERT_NE(units.find("<g id='1-1' ctype='x-cstyle'>thousand pounds</g>"), std::string::npos) << units;
  WriteTemp("marks_left.xlf", units);
  const auto [run, root, r] = RunParsed(
      Commands("<Command Name=\"Translate Import\"><File>" + xlf + "</File></Command>" + MarkSave(out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(test::Statuses(r[1]), std::vector<std::string>{"Warning:50"}) << run.results;
  const std::string detail = test::ChildText(r[1], "Detail");
  EXPECT_NE(detail.find("Page 1: a highlight drawn behind words of the text box A-"), std::string::npos) << detail;
  EXPECT_NE(detail.find("stays where it was while its words moved (its words went)"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("underline"), std::string::npos) << detail;
  std::remove(in.c_str());
  std::remove(xlf.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
