// A shaded paragraph (a filled rectangle drawn behind it) in a box of
// several paragraphs: text above it that grows moves it down, and its
// shading goes with it; grown itself, its shading grows with it. Where the
// shading cannot follow, the answer names it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace shading_follows_text {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// A paragraph of two lines, then a paragraph of two lines on a grey panel
// (36..336 across, 470..500 up), then a line under them, 10-point
// Helvetica set 12 points apart: one box as read. `extra` is drawn last.
std::string ShadedParagraphPage(const std::string& extra = "") {
  return OnePagePdf(
      "BT /F1 10 Tf 40 520 Td (The paragraph above the shaded one runs here and) Tj ET\n"
      "BT /F1 10 Tf 40 508 Td (ends on a second line.) Tj ET\n"
      "0.8 g 36 470 300 30 re f 0 g\n"
      "BT /F1 10 Tf 40 490 Td (A shaded paragraph stands on its panel) Tj ET\n"
      "BT /F1 10 Tf 40 478 Td (of two lines.) Tj ET\n"
      "BT /F1 10 Tf 40 430 Td (A line under it all.) Tj ET\n" +
          extra,
      HelveticaFont(), "460 600");
}

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

// The first word box reading `text` that begins left of `before`.
const test::WordBox* Word(const std::vector<test::WordBox>& words, const std::string& text, double before = 1e9) {
  for (const test::WordBox& w : words) {
    if (w.text == text && w.xMin < before) return &w;
  }
  return nullptr;
}

// The grey of the panel (0.8 g) at a pixel, as rendered.
bool Grey(const testing::RenderedPage& page, int x, int y) {
  if (!page.Inside(x, y)) return false;
  const unsigned c = page.RGB(x, y);
  const auto near = [](unsigned v) { return v >= 0xC0 && v <= 0xD8; };
  return near((c >> 16) & 0xFF) && near((c >> 8) & 0xFF) && near(c & 0xFF);
}

// How far down the panel's top and foot stand, as shown (y down, one
// pixel a point), read down a column right of the text.
std::pair<int, int> PanelSpan(const testing::RenderedPage& page, int x) {
  int top = -1, foot = -1;
  for (int y = 0; y < 600; ++y) {
    if (!Grey(page, x, y)) continue;
    if (top < 0) top = y;
    foot = y;
  }
  return {top, foot};
}

class ShadingFollowsTextTest : public ServerTest {};

// Text above the shaded paragraph grows by a line, by a replacement or by
// a larger size: the paragraph goes down and its panel with it, behind it
// as it stood; nothing is told as left.
TEST_F(ShadingFollowsTextTest, AShadedParagraphPushedDownTakesItsShading) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("shading_pushed_in.pdf", ShadedParagraphPage());
  const std::string box = test::FirstTextOid(RunEditPage(in).results);
  ASSERT_FALSE(box.empty());
  const struct {
    const char* name;
    std::string job;
  } cases[] = {
      {"replace", ReplaceCommand("second", "second line of its own that is long enough to wrap onto a third")},
      {"font size",
       "<Command Name=\"Set Font Size\" OID=\"" + box +
           "\" Pos=\"0\" GlyphCount=\"40\"><FontSize>14</FontSize></Command>"},
  };
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  // "shaded" of the shaded paragraph, not of the paragraph above.
  const test::WordBox* was = Word(before, "shaded", 80);
  ASSERT_NE(was, nullptr);
  const std::pair<int, int> panel_was = PanelSpan(testing::RenderFirstPage(ReadAll(in)), 330);
  ASSERT_EQ(panel_was.first, 100);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath("shading_pushed_out.pdf");
    const auto [run, root, r] =
        RunParsed(Commands(test::EditPageCommand() + c.job + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                           in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(run.results.find("Left behind"), std::string::npos) << run.results;
    EXPECT_EQ(run.results.find("filled figure"), std::string::npos) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(out);
    const test::WordBox* now = Word(after, "shaded", 80);
    ASSERT_NE(now, nullptr);
    const double down = now->yMin - was->yMin;
    ASSERT_GT(down, 5);
    // The panel went down by as much, its height kept.
    const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(out));
    const std::pair<int, int> panel = PanelSpan(page, 330);
    EXPECT_NEAR(panel.first - panel_was.first, down, 1.5);
    EXPECT_NEAR(panel.second - panel.first, panel_was.second - panel_was.first, 1.5);
    // The shaded words stand on it.
    EXPECT_TRUE(Grey(page, int(now->xMax) + 2, int(now->yMin + now->yMax) / 2));
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// The shaded paragraph itself grows by a line: its panel reaches down
// under its new last line.
TEST_F(ShadingFollowsTextTest, AShadedParagraphGrownTakesItsShadingDown) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("shading_grown_in.pdf", ShadedParagraphPage());
  const std::string out = TempPath("shading_grown_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      test::EditPageCommand() +
          ReplaceCommand("its panel", "its panel, which the words put in here run past by far and wrap to a line of their own") +
          "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("Left behind"), std::string::npos) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  const test::WordBox* last = Word(after, "lines.");
  ASSERT_NE(last, nullptr);
  const test::WordBox* last_was = Word(before, "lines.");
  ASSERT_NE(last_was, nullptr);
  ASSERT_GT(last->yMin - last_was->yMin, 8);
  const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(out));
  const std::pair<int, int> panel = PanelSpan(page, 330);
  EXPECT_NEAR(panel.first, 100, 1.5);
  EXPECT_GE(panel.second, last->yMax);
  EXPECT_TRUE(Grey(page, int(last->xMax) + 2, int(last->yMin + last->yMax) / 2));
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A note in a box of its own beside the text stands just under the
// panel: moved down with its paragraph, the panel would be drawn over the
// note. It stays where it was, and the answer names it.
TEST_F(ShadingFollowsTextTest, AShadingThatWouldCoverTextBesideStaysAndIsNamed) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in =
      WriteTemp("shading_left_in.pdf", ShadedParagraphPage("BT /F1 8 Tf 300 461 Td (Note) Tj ET\n"));
  const std::string out = TempPath("shading_left_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      test::EditPageCommand() +
          ReplaceCommand("second", "second line of its own that is long enough to wrap onto a third") +
          "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  bool named = false;
  for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) {
    named = named || std::string(d->txt ? d->txt : "") ==
                         "Left behind: the shading behind paragraph “A shaded paragraph stands on…” on page 1 stays "
                         "where it was";
  }
  EXPECT_TRUE(named) << run.results;
  // The panel stands where it stood, off the note.
  const testing::RenderedPage page = testing::RenderFirstPage(ReadAll(out));
  EXPECT_EQ(PanelSpan(page, 330).first, 100);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace shading_follows_text
}  // namespace kyv::Qestra
