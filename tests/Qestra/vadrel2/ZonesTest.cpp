// Zones: adding and numbering, the choice of zone for a rectangle, the
// three pruning passes, dead zones and sorting the words of a box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include <fstream>

#include "FakePage.h"
#include "GalleyFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "fuzz/PageAnalysisFuzzKit.h"
#include "Qestra/vadrel2/PageRender.h"

namespace kyv::Qestra {
namespace {

using test::FakePage;

YzvRect Box(float left, float bottom, float width, float height) {
  return YzvRect{bottom + height, left, bottom, left + width};
}

TEST(Zones, SizeRulesAndNumbering) {
  FakePage p;  // adds the page zone 0
  ASSERT_EQ(p.page.zones.size(), 1u);
  EXPECT_EQ(p.page.zones[0].number, 0);
  EXPECT_EQ(p.page.zoneCounter, 1);

  struct Case {
    float w, h;
    bool zone, dead;
  } cases[] = {{3, 3, false, false}, {3, 5, true, true}, {0.5f, 100, false, true}, {100, 0.5f, false, true}};
  for (const Case& c : cases) {
    const size_t zones = p.page.zones.size();
    const int32_t counter = p.page.zoneCounter;
    EXPECT_EQ(pageAddZone(&p.page, Box(100, 100, c.w, c.h), -1, 0), 0);
    EXPECT_EQ(p.page.zones.size(), zones + (c.zone ? 1 : 0)) << c.w << "x" << c.h;
    EXPECT_EQ(p.page.zoneCounter, counter + 1) << "refused zones count too";
    EXPECT_EQ(pageAddDeadZone(&p.page, Box(100, 100, c.w, c.h)) != 0, c.dead) << c.w << "x" << c.h;
  }
  // Dead zones count from 1, each one above the newest.
  ASSERT_EQ(p.page.deadZones.size(), 3u);
  EXPECT_EQ(p.page.deadZones.back().number, 3);

  // Ten zones so far (page zone included): the next negative number is 11;
  // a positive number stands; the rectangle is clipped to the page.
  while (p.page.zoneCounter < 10) pageAddZone(&p.page, Box(0, 0, 1, 1), -1, 0);
  pageAddZone(&p.page, Box(500, 800, 300, 300), -1, 0);
  EXPECT_EQ(p.page.zones.back().number, 11);
  EXPECT_FLOAT_EQ(p.page.zones.back().rect.right, 595);
  EXPECT_FLOAT_EQ(p.page.zones.back().rect.top, 842);
  pageAddZone(&p.page, Box(10, 10, 50, 50), 77, 0);
  EXPECT_EQ(p.page.zones.back().number, 77);
  EXPECT_EQ(pageAddSyntheticZone(&p.page, Box(10, 10, 50, 50), 0x11), 13);
}

TEST(Zones, RemovingKeepsFixedZonesAndIgnoresUnknownNumbers) {
  FakePage p;
  pageAddZone(&p.page, Box(50, 50, 200, 200), 5, kZoneFixed);
  pageAddZone(&p.page, Box(50, 50, 200, 200), 6, 0);
  pageRemoveZone(&p.page, 5);
  pageRemoveZone(&p.page, 6);
  pageRemoveZone(&p.page, 99);
  ASSERT_EQ(p.page.zones.size(), 2u);
  EXPECT_NE(pageFindZone(&p.page, 5), nullptr);
  EXPECT_EQ(pageFindZone(&p.page, 6), nullptr);
}

TEST(Zones, CoverTest) {
  const YzvRect zone = Box(100, 100, 200, 200);
  // Horizontally inside: more than half the height must lie in the zone.
  EXPECT_TRUE(rectCoveredBy(Box(150, 250, 50, 60), zone, 90));
  EXPECT_FALSE(rectCoveredBy(Box(150, 270, 50, 60), zone, 90));
  // Sticking out sideways: the area share decides.
  EXPECT_TRUE(rectCoveredBy(Box(95, 150, 100, 10), zone, 90));
  EXPECT_FALSE(rectCoveredBy(Box(80, 150, 100, 10), zone, 90));
  EXPECT_TRUE(rectCoveredBy(Box(80, 150, 100, 10), zone, 50));
  // Touching is no overlap.
  EXPECT_FALSE(rectCoveredBy(Box(300, 150, 10, 10), zone, 50));
}

TEST(Zones, ChoiceOfZoneForARectangle) {
  FakePage p;
  const YzvRect para = Box(120, 120, 60, 20);
  EXPECT_EQ(pageZoneFor(&p.page, Box(-500, -500, 10, 10)), 0) << "no overlapping zone gives zone 0";
  EXPECT_EQ(pageZoneFor(&p.page, para), 0);
  pageAddZone(&p.page, Box(50, 50, 400, 400), 2, 0);
  pageAddZone(&p.page, Box(100, 100, 300, 300), 3, kZonePreferred);
  pageAddZone(&p.page, Box(110, 110, 100, 100), 4, 0);
  PageZone copy;
  EXPECT_EQ(pageZoneFor(&p.page, para, &copy), 3) << "a preferred zone wins over a smaller one";
  EXPECT_EQ(copy.kind, kZonePreferred);
  pageRemoveZone(&p.page, 3);
  EXPECT_EQ(pageZoneFor(&p.page, para), 4) << "else the smallest covering zone";
  EXPECT_EQ(pageZoneFor(nullptr, para, &copy), 0);
  EXPECT_EQ(copy.number, 0);
}

TEST(Zones, APageOfItsOwnZoneOnlyAnswersZeroAndCopiesThatZone) {
  FakePage p;  // the page's own zone, number 0
  pageAddZone(&p.page, Box(0, 0, 300, 300), 0, 0);
  for (const YzvRect& r : {Box(120, 120, 60, 20), Box(-500, -500, 10, 10), Box(400, 400, 50, 50)}) {
    EXPECT_EQ(pageZoneFor(&p.page, r), 0);
    PageZone copy;
    copy.number = 9;
    EXPECT_EQ(pageZoneFor(&p.page, r, &copy), 0);
    EXPECT_EQ(copy.number, 0);
  }
  // The copy is the zone chosen: the smallest that covers the rectangle.
  PageZone copy;
  pageZoneFor(&p.page, Box(120, 120, 60, 20), &copy);
  EXPECT_FLOAT_EQ(copy.rect.right, 300);
  // One numbered zone among them and its number is answered again.
  pageAddZone(&p.page, Box(100, 100, 100, 100), 5, 0);
  EXPECT_EQ(pageZoneFor(&p.page, Box(120, 120, 60, 20)), 5);
  EXPECT_EQ(pageZoneFor(&p.page, Box(400, 400, 50, 50)), 0);
}

// Two words on one baseline join one run unless a numbered zone holds the
// second: with the page's own zones only every fragment is in zone 0, and
// a zone added before the text is collected again parts them.
TEST(Zones, ALineRunsOnAcrossThePagesOwnZonesAndPartsAtANumberedOne) {
  struct Case {
    const char* what;
    bool numbered;  // a numbered zone holds the second word
    bool collected_before;  // the text was collected once before the zone came
    int32_t runs;
  };
  const Case cases[] = {
      {"the page's own zones only", false, false, 1},
      {"a numbered zone over the second word", true, false, 2},
      {"a numbered zone added after a first collection", true, true, 2},
  };
  for (const Case& c : cases) {
    FakePage p;
    pageAddZone(&p.page, Box(0, 0, 300, 842), 0, 0);
    p.Add(u"alpha", 72, 700, 12, 30);
    p.Add(u"beta", 105, 700, 12, 24);
    if (c.collected_before) {
      ASSERT_EQ(pageCollectText(&p.page), 0) << c.what;
      EXPECT_EQ(p.page.runCount, 1) << c.what;
      p.page.runCount = 0;
    }
    if (c.numbered) pageAddZone(&p.page, Box(100, 650, 100, 100), 7, 0);
    ASSERT_EQ(pageCollectText(&p.page), 0) << c.what;
    EXPECT_EQ(p.page.runCount, c.runs) << c.what;
  }
}

TEST(Zones, QuadAnglesOfLevelTurnedAndDamagedQuads) {
  auto quad = [](float x0, float y0, float x3, float y3) {
    YzvQuad q{};
    q.corner[0] = YzvPoint{x0, y0};
    q.corner[3] = YzvPoint{x3, y3};
    return q;
  };
  struct Case {
    YzvQuad q;
    float angle;
  };
  const Case cases[] = {
      {quad(10, 700, 60, 700), 0},      {quad(-5, -3, 1e-6f, -3), 0}, {quad(60, 700, 10, 700), 180},
      {quad(10, 700, 10, 750), 90},     {quad(10, 700, 10, 650), -90}, {quad(0, 0, 10, 10), 45},
      {quad(0, 0, 10, -10), -45},
  };
  for (const Case& c : cases) EXPECT_NEAR(quadAngle(c.q), c.angle, 1e-4f) << c.q.corner[3].x << "," << c.q.corner[3].y;
  EXPECT_FALSE(std::signbit(quadAngle(quad(10, 700, 60, 700))));
  // A quad with no width points nowhere in particular, as the arc tangent says.
  EXPECT_EQ(quadAngle(quad(10, 700, 10, 700)), float(std::atan2(0.0f, 0.0f) * 180.0 / M_PI));
  // Infinite or undefined corners give no angle rather than a level one.
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(std::isnan(quadAngle(quad(10, inf, 60, inf))));
  EXPECT_TRUE(std::isnan(quadAngle(quad(10, std::nanf(""), 60, std::nanf("")))));
}

TEST(Zones, AssignmentGivesItemsTheirZones) {
  FakePage p;
  pageAddZone(&p.page, Box(300, 0, 295, 842), 7, 0);
  TextFragment* f = p.Add(u"right column", 320, 500, 10);
  pageResetWordRuns(&p.page);
  ParaInfo* para = pageAddParagraph(&p.page, wordRunStart(&p.page, f));
  Galley* g = galleyCreate(&p.page, para);
  pageResetWordRuns(&p.page);
  para->item.zone = g->item.zone = 0;
  p.page.tables.push_back(std::make_unique<Table>());
  TableCell cell;
  cell.rect = Box(20, 100, 100, 40);
  p.page.tables.back()->cells.push_back(cell);
  p.page.tables.back()->item.zone = 9;
  p.page.pictures.push_back(std::make_unique<PictureInfo>());
  p.page.pictures.back()->item.rect = Box(320, 100, 100, 100);
  pageAssignParagraphZones(&p.page);
  pageAssignGalleyZones(&p.page);
  pageAssignTableZones(&p.page);
  pageAssignPictureZones(&p.page);
  EXPECT_EQ(para->item.zone, 7);
  EXPECT_EQ(g->item.zone, 7);
  EXPECT_EQ(p.page.tables.back()->item.zone, 0);
  EXPECT_FLOAT_EQ(p.page.tables.back()->item.rect.right, 120) << "the table's box comes from its cells";
  EXPECT_EQ(p.page.pictures.back()->item.zone, 7);
}

TEST(ZonePruning, StraddledSyntheticZonesGoUnlessKept) {
  FakePage p;
  pageAddSyntheticZone(&p.page, Box(100, 400, 200, 200), 0);         // straddled: goes
  pageAddSyntheticZone(&p.page, Box(100, 100, 200, 200), kZoneKeep);  // straddled but kept
  pageAddSyntheticZone(&p.page, Box(350, 100, 200, 200), 0);         // not straddled
  pageRealiseSyntheticZones(&p.page);
  ASSERT_EQ(p.page.zones.size(), 4u);
  p.Add(u"across", 50, 500, 10, 120);  // starts left of the first zone and ends inside it
  p.Add(u"across", 50, 200, 10, 120);
  p.Add(u"inside", 400, 200, 10, 40);
  pagePruneStraddledZones(&p.page);
  ASSERT_EQ(p.page.zones.size(), 3u);
  EXPECT_EQ(pageFindZone(&p.page, 2), nullptr);
  EXPECT_NE(pageFindZone(&p.page, 3), nullptr);
  EXPECT_NE(pageFindZone(&p.page, 4), nullptr);
}

TEST(ZonePruning, MoreThanTwentyStraddleRemovalsClearAllButFixedZones) {
  FakePage p;
  for (int i = 0; i < 21; ++i) pageAddSyntheticZone(&p.page, Box(100, 20 + 38 * float(i), 300, 30), 0);
  pageRealiseSyntheticZones(&p.page);
  pageAddZone(&p.page, Box(450, 100, 100, 100), -1, kZoneFixed);
  pageAddZone(&p.page, Box(450, 300, 100, 100), -1, 0);
  for (int i = 0; i < 21; ++i) p.Add(u"straddling", 60, 30 + 38 * float(i), 10, 100);
  pagePruneStraddledZones(&p.page);
  ASSERT_EQ(p.page.zones.size(), 2u);
  EXPECT_EQ(p.page.zones[0].number, 0);
  EXPECT_EQ(p.page.zones[1].kind, kZoneFixed);
  EXPECT_TRUE(p.page.syntheticZones.empty());
}

TEST(ZonePruning, ZonesCuttingIntoAContainerGo) {
  FakePage p;
  pageAddZone(&p.page, Box(100, 100, 300, 300), 2, kZoneContainer);
  pageAddZone(&p.page, Box(350, 350, 100, 100), 3, 0);               // cuts in: goes
  pageAddZone(&p.page, Box(50, 50, 400, 400), 4, 0);                 // holds it: stays
  pageAddZone(&p.page, Box(360, 120, 100, 100), 5, kZonePreferred);  // preferred: stays
  pageAddZone(&p.page, Box(150, 150, 50, 50), 6, 0);                 // inside: goes
  pagePruneStraddledZones(&p.page);
  std::vector<int32_t> left;
  for (const PageZone& z : p.page.zones) left.push_back(z.number);
  EXPECT_EQ(left, (std::vector<int32_t>{0, 2, 4, 5}));
}

TEST(ZonePruning, ThinZonesNeedMoreThanOneRun) {
  FakePage p;
  pageAddZone(&p.page, Box(0, 400, 595, 200), 2, 0);          // two runs: stays
  pageAddZone(&p.page, Box(0, 100, 595, 200), 3, 0);          // one run: goes
  pageAddZone(&p.page, Box(0, 700, 595, 100), 4, 0);          // empty: goes
  pageAddZone(&p.page, Box(0, 700, 595, 100), 5, kZoneSynthetic);  // synthetic: stays
  auto para = [&](float y) {
    TextFragment* f = p.Add(u"text", 50, y, 10);
    pageResetWordRuns(&p.page);
    pageAddParagraph(&p.page, wordRunStart(&p.page, f));
    pageResetWordRuns(&p.page);
  };
  para(500);
  para(450);
  para(200);
  pagePruneThinZones(&p.page);
  std::vector<int32_t> left;
  for (const PageZone& z : p.page.zones) left.push_back(z.number);
  EXPECT_EQ(left, (std::vector<int32_t>{0, 2, 5}));
}

TEST(ZonePruning, AZoneHuggingAPictureGoes) {
  FakePage p;
  pageAddZone(&p.page, Box(102, 98, 198, 203), 2, 0);        // within 1/25: goes
  pageAddZone(&p.page, Box(101, 101, 199, 199), 3, 0);       // also: goes on the repeat
  pageAddZone(&p.page, Box(101, 101, 199, 199), 4, kZoneFixed);  // fixed: stays
  pageAddZone(&p.page, Box(90, 90, 220, 220), 5, 0);         // too far out: stays
  p.page.pictures.push_back(std::make_unique<PictureInfo>());
  p.page.pictures.back()->item.rect = Box(100, 100, 200, 200);
  pagePrunePictureZones(&p.page);
  std::vector<int32_t> left;
  for (const PageZone& z : p.page.zones) left.push_back(z.number);
  EXPECT_EQ(left, (std::vector<int32_t>{0, 4, 5}));
}

TEST(DeadZones, TextMostlyInsideIsDead) {
  FakePage p;
  pageAddDeadZone(&p.page, Box(100, 100, 200, 200));
  EXPECT_TRUE(pageInDeadZone(&p.page, Box(150, 150, 50, 10)));
  EXPECT_TRUE(pageInDeadZone(&p.page, Box(95, 150, 100, 10)));
  EXPECT_FALSE(pageInDeadZone(&p.page, Box(50, 150, 100, 10)));
}

TEST(ZoneWords, ABoxOfWordsIsSortedInPlaceOrGathered) {
  auto texts = [](const FakePage& p) {
    std::u16string s;
    for (const auto& w : p.page.words) s += w->text + u" ";
    return s;
  };
  {
    FakePage p;
    p.Add(u"b2", 100, 400, 10);
    p.Add(u"out", 400, 600, 10);
    p.Add(u"b1", 100, 500, 10);
    sortFragmentsInRect(&p.page, Box(50, 350, 200, 200), 1);
    EXPECT_EQ(texts(p), u"b1 out b2 ");
  }
  {
    FakePage p;
    p.Add(u"b2", 100, 400, 10);
    p.Add(u"out", 400, 600, 10);
    p.Add(u"b1", 100, 500, 10);
    pageAddSyntheticZone(&p.page, Box(50, 350, 200, 200), 2);
    yzvPageSortZoneWords(&p.page, 2);
    EXPECT_EQ(texts(p), u"b1 b2 out ");
  }
}

TEST(ImageBox, TheNamedBoxBecomesOneMarkedRenderArea) {
  FakePage p;
  analyseImageBox(&p.page);
  EXPECT_TRUE(p.page.renderAreas.empty()) << "no named box, no area";
  NamedBox box;
  box.name = "Qestra Image Box";
  box.rect = Box(400, 700, 300, 300);  // sticks out over the page's right and top
  box.value = 5;
  box.ranges = {{0, 0}};
  p.doc.namedBoxes = {box};
  analyseImageBox(&p.page);
  analyseImageBox(&p.page);  // a second analysis hands nothing more over
  ASSERT_EQ(p.page.renderAreas.size(), 1u);
  const PictureInfo& area = *p.page.renderAreas[0];
  EXPECT_EQ(area.areaKind, 6);
  EXPECT_EQ(area.value, 5);
  EXPECT_FLOAT_EQ(area.item.rect.right, 595);
  EXPECT_FLOAT_EQ(area.item.rect.top, 842);
  EXPECT_FLOAT_EQ(area.item.rect.left, 400);
  // An empty rectangle stands for the page; a box for other pages is not read.
  p.page.renderAreas.clear();
  p.doc.namedBoxes[0].rect = YzvRect{};
  analyseImageBox(&p.page);
  ASSERT_EQ(p.page.renderAreas.size(), 1u);
  EXPECT_FLOAT_EQ(p.page.renderAreas[0]->item.rect.bottom, 0);
  EXPECT_FLOAT_EQ(p.page.renderAreas[0]->item.rect.top, 842);
  p.page.renderAreas.clear();
  p.doc.namedBoxes[0].ranges = {{3, 4}};
  analyseImageBox(&p.page);
  EXPECT_TRUE(p.page.renderAreas.empty());
}

// A filled circle drawn with four curves, in content-stream operators.
std::string Circle(float cx, float cy, float r) {
  const float k = 0.5523f * r;
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "%g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c f\n",
                cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r, cx - k, cy + r, cx - r, cy + k, cx - r, cy,
                cx - r, cy - k, cx - k, cy - r, cx, cy - r, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  return buf;
}

struct AnalysedContent {
  std::vector<YzvRect> areas;  // render areas without the named-box mark
  size_t rules = 0;
  size_t boxZones = 0;
};

AnalysedContent AnalyseContent(const std::string& content, uint32_t features, uint8_t options = 6) {
  AnalysedContent out;
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_illustrations.pdf";
  std::ofstream(path, std::ios::binary)
      << kyv::testing::PageAnalysisFuzzPdf(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  Toolkit* tk = toolkitCreate(nullptr);
  YZVDoc* doc = yzvDocCreate(tk, path.c_str(), features);
  EXPECT_NE(doc, nullptr) << yzvErrorMessage();
  if (doc) {
    doc->graphicsOptions = options;
    YZVPage* page = yzvDocGetPage(doc, 0);
    EXPECT_NE(page, nullptr);
    if (page) {
      EXPECT_EQ(analysePage(page), 0);
      for (const auto& a : page->renderAreas) {
        if (a->areaKind == 2) out.areas.push_back(a->item.rect);
      }
      out.rules = page->rules.size();
      for (const PageZone& z : page->zones) out.boxZones += (z.kind & kZoneSynthetic) ? 1 : 0;
      yzvPageRelease(page);
    }
    yzvDocFree(doc);
  }
  toolkitFree(tk);
  std::remove(path.c_str());
  return out;
}

TEST(Illustrations, DrawnShapesMergeIntoIllustrationAreas) {
  const uint32_t on = kDefaultFeatures | kFeatIllustrations;
  // Two circles of radius 20 whose boxes are 14 points apart merge into one
  // area; 15 points apart they stay two.
  {
    const AnalysedContent a = AnalyseContent(Circle(100, 400, 20) + Circle(154, 400, 20), on);
    ASSERT_EQ(a.areas.size(), 1u);
    EXPECT_NEAR(a.areas[0].left, 80, 0.5);
    EXPECT_NEAR(a.areas[0].right, 174, 0.5);
  }
  EXPECT_EQ(AnalyseContent(Circle(100, 400, 20) + Circle(155, 400, 20), on).areas.size(), 2u);
  // Merging goes on until nothing changes: a chain of three closes up.
  EXPECT_EQ(AnalyseContent(Circle(100, 400, 20) + Circle(300, 400, 20) + Circle(200, 400, 20) +
                               Circle(250, 400, 20) + Circle(150, 400, 20),
                           on)
                .areas.size(),
            1u);
  // Without the feature, or for plain rectangles, lines, clip-only shapes
  // and shapes over the page edge, there is none.
  EXPECT_TRUE(AnalyseContent(Circle(100, 400, 20), kDefaultFeatures).areas.empty());
  EXPECT_TRUE(AnalyseContent("100 100 200 200 re f\n100 500 m 300 500 l 300 600 l h S\n", on).areas.empty());
  EXPECT_TRUE(AnalyseContent("100 380 m 140 380 140 420 100 420 c 60 420 60 380 100 380 c W n\n", on).areas.empty());
  EXPECT_TRUE(AnalyseContent(Circle(600, 400, 20), on).areas.empty());
  // A shape of at most 4 points across is no illustration.
  EXPECT_TRUE(AnalyseContent(Circle(100, 400, 1.5f), on).areas.empty());
  // "Full ZWKPage Render Zone" leaves the page without illustration analysis:
  // no areas and no rules.
  const std::string rule = "50 300 m 400 300 l S\n";
  EXPECT_EQ(AnalyseContent(rule, on).rules, 1u);
  const AnalysedContent full = AnalyseContent(rule + Circle(100, 400, 20), on | kFeatFullRenderZone);
  EXPECT_TRUE(full.areas.empty());
  EXPECT_EQ(full.rules, 0u);
}

TEST(Illustrations, OnlyPaintedPathsMakeRulesAndBoxZones) {
  // A stroked frame becomes a box zone; the same rectangle as a clip, or
  // ended with n, draws nothing and makes none.
  EXPECT_EQ(AnalyseContent("100 400 200 200 re S\n", kDefaultFeatures, 7).boxZones, 1u);
  EXPECT_EQ(AnalyseContent("100 400 200 200 re W n\n", kDefaultFeatures, 7).boxZones, 0u);
  EXPECT_EQ(AnalyseContent("100 400 200 200 re n\n", kDefaultFeatures, 7).boxZones, 0u);
  EXPECT_EQ(AnalyseContent("50 300 m 400 300 l W n\n", kDefaultFeatures).rules, 0u);
}

// A closed subpath (a rectangle) holds its start point once more; the
// subpaths after it were read one point early, which made slanted lines
// of straight ones and lost the rules they drew.
TEST(Illustrations, SubpathsAfterAClosedOneKeepTheirOwnPoints) {
  const uint32_t on = kDefaultFeatures | kFeatIllustrations;
  EXPECT_EQ(AnalyseContent("10 10 100 100 re 300 0 m 300 790 l S\n", kDefaultFeatures).rules, 1u);
  EXPECT_EQ(AnalyseContent("10 10 m 130 10 l h 300 0 m 300 790 l S\n", kDefaultFeatures).rules, 2u);
  // Two plain rectangles in one path are no drawn shape.
  EXPECT_TRUE(AnalyseContent("100 100 50 50 re 300 300 50 50 re f\n", on).areas.empty());
}

TEST(Illustrations, MergingABoxFullOfFarApartShapesIsBoundedAndKeepsThemAll) {
  std::vector<YzvRect> boxes;
  for (int i = 0; i < 3000; ++i) {
    const float x = float(i % 60) * 40, y = float(i / 60) * 40;
    boxes.push_back(YzvRect{y + 10, x, y, x + 10});
  }
  EXPECT_EQ(mergeBoxItems(boxes).size(), boxes.size()) << "30 points apart: none merge";
  // Overlapping boxes all come together into the first one's place.
  std::vector<YzvRect> overlapping;
  for (int i = 0; i < 50; ++i) overlapping.push_back(YzvRect{float(i) + 10, float(i), float(i), float(i) + 10});
  const std::vector<YzvRect> one = mergeBoxItems(overlapping);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FLOAT_EQ(one[0].right, 59);
  EXPECT_FLOAT_EQ(one[0].top, 59);
}

TEST(Obstacles, AGalleyInTheGapSplitsOffAOneLetterParagraph) {
  struct Case {
    std::u16string lower;
    bool obstacle;
    size_t galleys;
  } cases[] = {{u"A", true, 3}, {u"A", false, 1}, {u"Two words", true, 2}};
  for (const Case& c : cases) {
    FakePage p;
    auto para = [&](const std::u16string& text, float x, float y) {
      TextFragment* f = p.Add(text, x, y, 10);
      pageResetWordRuns(&p.page);
      ParaInfo* info = pageAddParagraph(&p.page, wordRunStart(&p.page, f));
      pageResetWordRuns(&p.page);
      return info;
    };
    Galley* g = galleyCreate(&p.page, para(u"upper paragraph text", 50, 700));
    galleyAppendPara(&p.page.info, para(c.lower, 50, 500));
    ASSERT_EQ(g->paraCount, 2);
    if (c.obstacle) galleyCreate(&p.page, para(u"in between", 60, 600));
    splitGalleysAtObstacles(&p.page);
    EXPECT_EQ(p.page.info.galleys.size(), c.galleys) << (c.obstacle ? "with" : "without") << " an obstacle";
  }
}

// A drawn box becomes a zone of its own when the graphics options ask for
// it, and text inside it then belongs to that zone.
TEST(Zones, DrawnBoxesBecomeZonesWhenAskedFor) {
  const std::string content =
      "100 400 300 200 re S\n"
      "BT /F1 12 Tf 150 560 Td (Inside the box one) Tj 0 -14 Td (inside the box two) Tj ET\n"
      "BT /F1 12 Tf 150 546 Td ( ) Tj ET\n"
      "BT /F1 12 Tf 150 300 Td (Outside it) Tj ET\n";
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_boxzone.pdf";
  std::ofstream(path, std::ios::binary)
      << kyv::testing::PageAnalysisFuzzPdf(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  for (const uint8_t options : {uint8_t(6), uint8_t(7)}) {
    Toolkit* tk = toolkitCreate(nullptr);
    YZVDoc* doc = yzvDocCreate(tk, path.c_str(), kDefaultFeatures);
    ASSERT_NE(doc, nullptr) << yzvErrorMessage();
    doc->graphicsOptions = options;
    YZVPage* page = yzvDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(analysePage(page), 0);
    int32_t box_zone = -1;
    for (const PageZone& z : page->zones) {
      if (z.kind & kZoneSynthetic) box_zone = z.number;
    }
    EXPECT_EQ(box_zone > 0, options == 7);
    if (options == 7) {
      const PageZone* z = pageFindZone(page, box_zone);
      ASSERT_NE(z, nullptr);
      EXPECT_FLOAT_EQ(z->rect.left, 100);
      EXPECT_FLOAT_EQ(z->rect.top, 600);
      EXPECT_EQ(pageZoneFor(page, Box(150, 540, 100, 30)), box_zone);
      EXPECT_EQ(pageZoneFor(page, Box(150, 290, 100, 30)), 0);
    }
    yzvPageRelease(page);
    yzvDocFree(doc);
    toolkitFree(tk);
  }
  std::remove(path.c_str());
}


TEST(Rules, CornersOfFramesGoAndStraightJoinsStay) {
  // A horizontal and a vertical rule meeting at their ends make a frame's
  // corner: both go.
  EXPECT_EQ(AnalyseContent("50 300 m 400 300 l S\n50 300 m 50 500 l S\n", kDefaultFeatures).rules, 0u);
  // Ends within 2 points still meet; 3 points apart they do not.
  EXPECT_EQ(AnalyseContent("50 300 m 400 300 l S\n52 302 m 52 500 l S\n", kDefaultFeatures).rules, 0u);
  EXPECT_EQ(AnalyseContent("50 300 m 400 300 l S\n47 303 m 47 500 l S\n", kDefaultFeatures).rules, 2u);
  // Two pieces of one line touching end to end stay, as does a rule that
  // meets another in its middle.
  EXPECT_EQ(AnalyseContent("50 300 m 200 300 l S\n200 300 m 400 300 l S\n", kDefaultFeatures).rules, 2u);
  EXPECT_EQ(AnalyseContent("50 300 m 400 300 l S\n200 300 m 200 500 l S\n", kDefaultFeatures).rules, 2u);
  // A corner between two rules leaves a third, separate rule alone.
  EXPECT_EQ(AnalyseContent("50 300 m 400 300 l S\n400 300 m 400 500 l S\n50 100 m 400 100 l S\n", kDefaultFeatures)
                .rules,
            1u);
}

}  // namespace
}  // namespace kyv::Qestra
