// The engine page's drawn lines beside the rules: they cut word runs and
// paragraphs, and are dismissed where they cut touching pieces of a word
// or a list number from its item (which a second pass then joins).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "FakePage.h"
#include "GalleyFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"
#include "fuzz/PageAnalysisFuzzKit.h"

namespace kyv::Qestra {
namespace {

YzvRect At(float x, float y) { return YzvRect{y, x, y, x}; }

PageLine Line(float x0, float y0, float x1, float y1, int32_t point) {
  PageLine l;
  l.a = YzvPoint{x0, y0};
  l.b = YzvPoint{x1, y1};
  l.point = point;
  l.left = std::min(x0, x1);
  l.right = std::max(x0, x1);
  return l;
}

TEST(PageLineTests, RulesComeBeforePageLinesAndDismissedLinesCutNothing) {
  test::FakePage p;
  YZVPage* page = &p.page;
  page->pageLines = {Line(100, 0, 100, 200, 0), Line(300, 0, 300.5f, 200, 2)};
  int kind = -1;
  EXPECT_EQ(verticalRuleBetween(page, At(50, 100), At(150, 100), &kind), 1);
  EXPECT_EQ(kind, 1);
  // Above the line's top end, or not reaching it, nothing lies between.
  EXPECT_EQ(verticalRuleBetween(page, At(50, 250), At(150, 250), &kind), 0);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(verticalRuleBetween(page, At(50, 100), At(99, 100)), 0);
  // A rule of the page's own paths is reported first.
  Rule rule;
  rule.rect = YzvRect{200, 120, 0, 120};
  rule.vertical = 1;
  page->rules.push_back(rule);
  EXPECT_EQ(verticalRuleBetween(page, At(50, 100), At(150, 100), &kind), 1);
  EXPECT_EQ(kind, 0);
  page->rules.clear();
  // Dismissing goes by the segment between the two points: both lines on
  // it go, and then nothing lies between.
  EXPECT_EQ(dismissPageLinesBetweenPoints(page, YzvPoint{50, 100}, YzvPoint{150, 100}), 1);
  EXPECT_EQ(verticalRuleBetween(page, At(50, 100), At(150, 100)), 0);
  EXPECT_EQ(verticalRuleBetween(page, At(250, 100), At(350, 100), &kind), 1);
  EXPECT_EQ(dismissPageLinesBetween(page, At(250, 100), At(350, 100)), 1);
  EXPECT_EQ(dismissPageLinesBetween(page, At(250, 100), At(350, 100)), 0);
}

// The lines are searched by their x: the answers are those of a walk over
// every line, for lines of every length and lean within one unit.
TEST(PageLineTests, TheSearchByXAnswersAsAWalkOverEveryLine) {
  test::FakePage p;
  YZVPage* page = &p.page;
  std::mt19937 random(98);
  std::uniform_real_distribution<float> x(0, 600), y(0, 800), lean(-0.99f, 0.99f);
  for (int i = 0; i < 400; ++i) {
    const float x0 = x(random), y0 = y(random);
    page->pageLines.push_back(Line(x0, y0, x0 + lean(random), y0 + y(random) / 8, 2 * i));
  }
  std::vector<PageLine> all = page->pageLines;
  std::stable_sort(page->pageLines.begin(), page->pageLines.end(),
                   [](const PageLine& a, const PageLine& b) { return a.left < b.left; });
  int hits = 0;
  for (int i = 0; i < 2000; ++i) {
    const YzvPoint a{x(random), y(random)};
    const YzvPoint b{a.x + x(random) / 10, a.y + lean(random) * 20};
    bool walked = false;
    for (const PageLine& l : all) walked = walked || yzvSegmentsIntersect(&a, &b, &l.a, &l.b);
    EXPECT_EQ(verticalRuleBetween(page, At(a.x, a.y), At(b.x, b.y)), walked ? 1 : 0) << i;
    hits += walked;
  }
  EXPECT_GT(hits, 50);
}

class PageLines : public test::GalleyTest {
protected:
  void TearDown() override {
    std::remove(path.c_str());
    test::GalleyTest::TearDown();
  }
  void Write(const std::string& content) {
    path = ::testing::TempDir() + std::to_string(getpid()) + "_pagelines.pdf";
    std::ofstream(path, std::ios::binary)
        << kyv::testing::PageAnalysisFuzzPdf(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  }
  // The analysed paragraphs of the page, one text each (runs joined by
  // "|"), and the number of galleys.
  std::vector<std::string> Paragraphs(size_t* galleys = nullptr) {
    PageAnalysis a;
    EXPECT_EQ(AnalysePdfPage(path, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
    std::vector<std::string> out;
    for (const auto& g : a.galleys) {
      for (const auto& para : g.paragraphs) {
        std::string text;
        for (const auto& r : para.runs) text += (text.empty() ? "" : "|") + r.text;
        out.push_back(text);
      }
    }
    if (galleys) *galleys = a.galleys.size();
    return out;
  }
  std::string path;
};

// Numbered items, each number cut from its text by a short drawn line.
std::string ListRows(int rows, bool lines) {
  std::string c;
  for (int i = 0; i < rows; ++i) {
    const int y = 700 - 20 * i;
    char buf[256];
    std::snprintf(buf, sizeof buf, "BT /F1 12 Tf 72 %d Td (%d.) Tj ET\n", y, i + 1);
    c += buf;
    if (lines) {
      std::snprintf(buf, sizeof buf, "90 %d m 90 %d l S\n", y - 3, y + 11);
      c += buf;
    }
    std::snprintf(buf, sizeof buf, "BT /F1 12 Tf 96 %d Td (Item number %d of the list) Tj ET\n", y, i + 1);
    c += buf;
  }
  return c;
}

TEST_F(PageLines, ANumberCutFromItsItemByADrawnLineJoinsItOnASecondPass) {
  Write(ListRows(5, false));
  const std::vector<std::string> plain = Paragraphs();
  ASSERT_EQ(plain.size(), 5u);
  EXPECT_EQ(plain[0], "1. Item number 1 of the list");
  Write(ListRows(5, true));
  // Without the re-scan each line stays cut at its drawn line, numbers and
  // items apart.
  const uint8_t before = xqSetListRescan(0);
  EXPECT_EQ(before, 1) << "on by default";
  size_t galleys = 0;
  const std::vector<std::string> cut = Paragraphs(&galleys);
  EXPECT_EQ(galleys, 10u);
  ASSERT_EQ(cut.size(), 10u);
  EXPECT_EQ(cut[0], "1.");
  EXPECT_EQ(cut[1], "Item number 1 of the list");
  // With it the lines go and the page reads as the page without them, the
  // last item included.
  xqSetListRescan(1);
  EXPECT_EQ(Paragraphs(&galleys), plain);
  EXPECT_EQ(galleys, 1u);
}

TEST_F(PageLines, TheDismissedLinesAndMarksStayWithTheEnginePage) {
  Write(ListRows(3, true));
  Toolkit* tk = toolkitCreate(nullptr);
  YZVDoc* doc = yzvDocCreate(tk, path.c_str(), kDefaultFeatures);
  ASSERT_NE(doc, nullptr) << yzvErrorMessage();
  YZVPage* page = yzvDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(analysePage(page), 0);
  EXPECT_EQ(page->rescans, 1);
  EXPECT_TRUE(page->pageLines.empty());
  int count = 0;
  const float* xy = xqPageRulePoints(page->engine, &count);
  ASSERT_EQ(count, 6);
  // Each line's first point is moved far off; its second stays.
  for (int k = 0; k < count; k += 2) {
    EXPECT_FLOAT_EQ(xy[2 * k], -1000000) << k;
    EXPECT_FLOAT_EQ(xy[2 * k + 2], 90) << k;
  }
  int marked = 0;
  for (const auto& w : page->words) {
    const bool mark = (w->element->flags & kXQTextLineFlag) != 0;
    marked += mark;
    EXPECT_EQ(mark, w->text.size() == 2 && w->text[1] == u'.') << int(w->order);
  }
  EXPECT_EQ(marked, 3);
  // A second analysis of the same page reads it whole at once.
  analyseReset(page, 1);
  ASSERT_EQ(analysePage(page), 0);
  EXPECT_EQ(page->rescans, 0);
  ASSERT_EQ(page->info.galleys.size(), 1u);
  EXPECT_EQ(page->info.galleys[0]->paraCount, 3);
  yzvPageRelease(page);
  yzvDocFree(doc);
  toolkitFree(tk);
}

TEST_F(PageLines, LinesCutRunsUnlessTheyTouchCrossTheRunOrFollowABullet) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> paragraphs;
  } cases[] = {
      // Two pieces of a word drawn apart, a short line where they touch:
      // the line is no separator and goes.
      {"touching", "BT /F1 12 Tf 72 700 Td (Sepa) Tj ET 95.33 697 m 95.33 711 l S BT /F1 12 Tf 95.33 700 Td (rate) Tj ET",
       {"Separate"}},
      // A word space away, the same line cuts.
      {"apart", "BT /F1 12 Tf 72 700 Td (Sepa) Tj ET 100 697 m 100 711 l S BT /F1 12 Tf 103 700 Td (rate) Tj ET",
       {"Sepa", "rate"}},
      // A line through the run's own text does not cut what follows.
      {"through", "BT /F1 12 Tf 72 700 Td (Longer words here) Tj ET 140 697 m 140 711 l S "
                  "BT /F1 12 Tf 166 700 Td (and more) Tj ET",
       {"Longer words here and more"}},
      // A bullet keeps its item across a line; a dash leader does too.
      {"bullet", "BT /F1 12 Tf 72 700 Td (\\267) Tj ET 82 697 m 82 711 l S BT /F1 12 Tf 90 700 Td (Bullet item) Tj ET",
       {"\xE2\x80\xA2 Bullet item"}},
      {"leader", "BT /F1 12 Tf 72 700 Td (Chapter one . . .) Tj ET 162 697 m 162 711 l S "
                 "BT /F1 12 Tf 166 700 Td (12) Tj ET",
       {"Chapter one . . . 12"}},
  };
  for (const Case& c : cases) {
    Write(c.content);
    EXPECT_EQ(Paragraphs(), c.paragraphs) << c.name;
  }
}

}  // namespace
}  // namespace kyv::Qestra
