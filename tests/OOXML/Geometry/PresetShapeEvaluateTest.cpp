// Worked values of the preset shapes, evaluated for a shape size given in EMU
// (the units cancel: every expected value below is in the same units as the
// size).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OOXML/Geometry/PresetGeometryDispatcher.h"
#include "OOXML/Geometry/PresetShapeGeometry.h"

namespace kyv {
namespace OOXML {
namespace {

using Adjustments = std::map<std::string, std::string>;

// Builds a preset by name and evaluates it once. An unknown name is reported as a failure and
// yields an empty, unevaluated record instead of null, because callers dereference the result
// without checking it.
std::unique_ptr<PresetShapeGeometry> Evaluated(const char* name, double w, double h,
                                               const Adjustments& adjustments = {}) {
  std::unique_ptr<PresetShapeGeometry> record;
  CreatePresetGeometry(record, std::string_view(name));
  if (!record) {
    ADD_FAILURE() << "no preset " << name;
    return std::make_unique<PresetShapeGeometry>(name);
  }
  // Passing no adjustments leaves the preset's own default adjust values in force.
  record->Evaluate(w, h, adjustments);
  return record;
}

// The evaluated points of every command of a path, in shape units.
std::vector<std::pair<double, double>> PathPoints(const PresetShapeGeometry& record, UInt32 path) {
  std::vector<std::pair<double, double>> points;
  for (const auto& command : record.m_paths[path].m_commands) {
    // Evaluate leaves coordinates in twips, that is, divided by 635, so multiplying gives back the
    // units of the size. Arc angles are not divided, so the pairs an arc adds here are not usable
    // as points; tests on shapes with arcs read the first point or the arguments themselves.
    for (const CommandPoint& p : command->m_arguments) points.emplace_back(p.x * 635, p.y * 635);
  }
  return points;
}

void ExpectPoints(const PresetShapeGeometry& record, UInt32 path,
                  const std::vector<std::pair<double, double>>& expected, double tolerance) {
  const auto got = PathPoints(record, path);
  // The sizes must match before the loop indexes both lists. A fatal assertion leaves just this
  // helper, so the calling test goes on with its next check.
  ASSERT_EQ(got.size(), expected.size()) << record.m_name;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, expected[i].first, tolerance) << record.m_name << " point " << i;
    EXPECT_NEAR(got[i].second, expected[i].second, tolerance) << record.m_name << " point " << i;
  }
}

// Looks the guide up with find, so that a missing name is reported along with the shape instead of
// throwing. The 0 returned then is a filler; the test has already failed.
double Guide(const PresetShapeGeometry& record, const char* name) {
  const auto it = record.m_guideResults.find(name);
  if (it == record.m_guideResults.end()) {
    ADD_FAILURE() << record.m_name << " has no guide " << name;
    return 0;
  }
  return it->second;
}

TEST(PresetShapeEvaluateTest, BentConnector3FollowsItsAdjustValue) {
  auto record = Evaluated("bentConnector3", 200, 100);
  // The middle segment stands at half the width by default, 200 * 50000 / 100000 = 100.
  ExpectPoints(*record, 0, {{0, 0}, {100, 0}, {100, 100}, {200, 100}}, 1e-9);
  // Adjust values are hundred-thousandths of the width and are not clamped here: -20000 gives -40,
  // left of the shape, and 150000 below gives 300, right of it.
  record = Evaluated("bentConnector3", 200, 100, {{"adj1", "val -20000"}});
  ExpectPoints(*record, 0, {{0, 0}, {-40, 0}, {-40, 100}, {200, 100}}, 1e-9);
  record = Evaluated("bentConnector3", 200, 100, {{"adj1", "val 150000"}, {"adj2", "val 7"}});
  ExpectPoints(*record, 0, {{0, 0}, {300, 0}, {300, 100}, {200, 100}}, 1e-9);
  // This connector has no adjust value named adj2, so the one passed in must not create a result.
  EXPECT_EQ(record->m_adjustValueResults.count("adj2"), 0u);
  record = Evaluated("bentConnector4", 200, 100);
  // The extra bend comes from a second adjust value that acts on the height, 50 of 100 by default.
  ExpectPoints(*record, 0, {{0, 0}, {100, 0}, {100, 50}, {200, 50}, {200, 100}}, 1e-9);
}

TEST(PresetShapeEvaluateTest, CurvedConnector3Controls) {
  auto record = Evaluated("curvedConnector3", 200, 100);
  // Seven points are the start plus two cubic curves of three points, which meet at the centre
  // (100, 50). The control points lie halfway along each leg, such as 50 on the way to x 100 and
  // 25 on the way to y 50.
  ExpectPoints(*record, 0,
               {{0, 0}, {50, 0}, {100, 25}, {100, 50}, {100, 75}, {150, 100}, {200, 100}}, 1e-9);
}

TEST(PresetShapeEvaluateTest, BorderCallout2ReadsVerticalValueFirst) {
  auto record = Evaluated("borderCallout2", 200, 100);
  // The callout line is the second path; the first one is the box.
  const auto points = PathPoints(*record, 1);
  ASSERT_FALSE(points.empty());
  // The first adjust value sets y and the second x: 100 * 18750 / 100000 = 18.75 and 200 * -8333 /
  // 100000 = -16.666. Reading them the other way round would put the line's start inside the box.
  EXPECT_NEAR(points[0].first, -16.666, 1e-3);
  EXPECT_NEAR(points[0].second, 18.75, 1e-9);
}

// One worked text rectangle for a preset at a given size.
struct RectCase {
  const char* preset;
  double w;
  double h;
  // Edges in the order left, top, right, bottom, which the test relies on when it compares them by
  // index with m_textRectValues.
  double l, t, r, b;
  // Follows the number of decimals the expected edges are written with; 0 asks for exact equality.
  double tolerance;
  // Formulas by adjust name that replace the preset's defaults; empty keeps them.
  Adjustments adjustments;
};

class PresetTextRectTest : public ::testing::TestWithParam<RectCase> {};

// All four edges are checked without stopping at the first mismatch, and the message gives the
// index of the wrong edge, 0 for left to 3 for bottom.
TEST_P(PresetTextRectTest, MatchesWorkedValue) {
  const RectCase& c = GetParam();
  auto record = Evaluated(c.preset, c.w, c.h, c.adjustments);
  const double expected[4] = {c.l, c.t, c.r, c.b};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(record->m_textRectValues[i], expected[i], c.tolerance) << c.preset << " edge " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    FirstHalf, PresetTextRectTest,
    ::testing::Values(
        RectCase{"arc", 200, 100, 100, 0, 200, 50, 0.01, {}},
        RectCase{"arc", 200, 100, 0, 0, 200, 100, 0.01, {{"adj1", "val 2700000"}, {"adj2", "val 2700000"}}},
        RectCase{"arc", 200, 100, 100, 0, 200, 94.72, 0.01,
                 {{"adj1", "val 16200000"}, {"adj2", "val 2700000"}}},
        RectCase{"chord", 200, 100, 29.29, 14.64, 170.71, 85.36, 0.01, {}},
        RectCase{"chord", 200, 100, 29.29, 14.64, 170.71, 85.36, 0.01, {{"adj1", "val 0"}}},
        RectCase{"circularArrow", 200, 100, 33.71, 19.06, 166.29, 80.94, 0.01, {}},
        RectCase{"ellipse", 200, 100, 29.2893, 14.6447, 170.7107, 85.3553, 1e-4, {}},
        RectCase{"cloud", 21600, 21600, 2977, 3262, 17087, 17337, 1e-9, {}},
        RectCase{"cloudCallout", 21600, 21600, 2977, 3262, 17087, 17337, 1e-9, {{"adj1", "val 5000"}}},
        RectCase{"doubleWave", 1000, 1000, 0, 125, 1000, 875, 1e-3, {}},
        RectCase{"doubleWave", 1000, 1000, 200, 125, 800, 875, 1e-3, {{"adj2", "val 10000"}}},
        RectCase{"doubleWave", 1000, 1000, 200, 125, 800, 875, 1e-3, {{"adj2", "val -10000"}}},
        RectCase{"ellipseRibbon", 800, 800, 200, 200, 600, 775, 1e-6, {}},
        RectCase{"cornerTabs", 300, 400, 25, 25, 275, 375, 1e-9, {}},
        RectCase{"diamond", 100, 200, 25, 50, 75, 150, 1e-9, {}},
        RectCase{"bentConnector2", 200, 100, 0, 0, 200, 100, 0, {}},
        RectCase{"blockArc", 200, 100, 0, 0, 200, 50, 1e-9, {}},
        RectCase{"downArrow", 300, 100, 75, 0, 225, 75, 1e-9, {}},
        RectCase{"corner", 200, 100, 0, 50, 200, 100, 1e-9, {}},
        RectCase{"corner", 200, 100, 0, 0, 200, 100, 1e-9, {{"adj1", "val 200000"}}},
        RectCase{"doubleWave", 1000, 1000, 200, 250, 800, 750, 1e-3,
                 {{"adj1", "val 20000"}, {"adj2", "val 15000"}}},
        RectCase{"ellipseRibbon2", 800, 800, 200, 25, 600, 600, 1e-6, {}},
        RectCase{"leftCircularArrow", 200, 100, 33.71, 19.06, 166.29, 80.94, 0.01, {}},
        RectCase{"leftCircularArrow", 200, 100, 33.71, 19.06, 166.29, 80.94, 0.01,
                 {{"adj2", "val 1142319"}, {"adj3", "val 3000000"}}},
        RectCase{"flowChartAlternateProcess", 600, 120, 5.8578, 5.8578, 594.1422, 114.1422, 1e-4, {}}));

// In rightArrow, the default head starts at x 150 and the text runs 25 further into it. An adj1 of
// -5 is clamped to 0, which leaves a shaft without height at y 50, and an adj2 of 300000 is
// clamped so the head is no longer than the shape, which gives 0 + 25 * 200 / 50 = 100. The sun
// clamps on both sides: 5000 counts as 12500, so the inset is 50 - 37.5 * 0.70711 = 23.484, and
// 60000 counts as 46875, giving 50 - 3.125 * 0.70711 = 47.79.
INSTANTIATE_TEST_SUITE_P(
    SecondHalf, PresetTextRectTest,
    ::testing::Values(
        RectCase{"trapezoid", 200, 100, 16.667, 8.333, 183.333, 100, 1e-3, {}},
        RectCase{"rtTriangle", 120, 120, 10, 70, 70, 110, 1e-9, {}},
        RectCase{"line", 200, 100, 0, 0, 0, 0, 0, {}},
        RectCase{"frame", 200, 100, 12.5, 12.5, 187.5, 87.5, 1e-9, {}},
        RectCase{"frame", 200, 100, 50, 50, 150, 50, 1e-9, {{"adj1", "val 50000"}}},
        RectCase{"foldedCorner", 200, 100, 0, 0, 200, 83.333, 1e-3, {}},
        RectCase{"foldedCorner", 200, 100, 0, 0, 200, 100, 1e-9, {{"adj", "val 0"}}},
        RectCase{"heptagon", 200, 100, 19.81, 19.81, 180.19, 80.19, 0.01, {}},
        RectCase{"pentagon", 200, 100, 38.20, 23.61, 161.80, 100, 0.01, {}},
        RectCase{"hexagon", 200, 100, 58.33, 29.17, 141.67, 70.83, 0.01, {{"adj", "val 100000"}}},
        RectCase{"hexagon", 200, 100, 16.67, 8.33, 183.33, 91.67, 0.01, {{"adj", "val 0"}}},
        RectCase{"hexagon", 200, 100, 33.33, 16.67, 166.67, 83.33, 0.01, {{"adj", "val 50000"}}},
        RectCase{"rightArrow", 200, 100, 0, 25, 175, 75, 1e-9, {}},
        RectCase{"rightArrow", 200, 100, 0, 50, 200, 50, 1e-9, {{"adj1", "val -5"}}},
        RectCase{"rightArrow", 200, 100, 0, 0, 150, 100, 1e-9, {{"adj1", "val 100000"}}},
        RectCase{"rightArrow", 200, 100, 0, 25, 100, 75, 1e-9, {{"adj2", "val 300000"}}},
        RectCase{"rightArrow", 1000, 100, 0, 25, 975, 75, 1e-9, {}},
        RectCase{"leftArrow", 200, 100, 25, 25, 200, 75, 1e-9, {}},
        RectCase{"notchedRightArrow", 200, 100, 25, 25, 175, 75, 1e-9, {}},
        RectCase{"leftRightArrow", 200, 100, 25, 25, 175, 75, 1e-9, {}},
        RectCase{"leftRightArrow", 200, 100, 50, 25, 150, 75, 1e-9, {{"adj2", "val 150000"}}},
        RectCase{"stripedRightArrow", 200, 100, 15.625, 25, 175, 75, 1e-9, {}},
        RectCase{"leftRightUpArrow", 200, 100, 12.5, 62.5, 187.5, 87.5, 1e-9, {}},
        RectCase{"leftUpArrow", 200, 100, 12.5, 62.5, 175, 87.5, 1e-9, {}},
        RectCase{"quadArrow", 200, 100, 11.25, 38.75, 188.75, 61.25, 1e-9, {}},
        RectCase{"quadArrow", 100, 100, 0, 38.75, 100, 61.25, 1e-9, {{"adj2", "val 50000"}}},
        RectCase{"upArrow", 100, 200, 25, 25, 75, 200, 1e-9, {}},
        RectCase{"upArrow", 100, 200, 25, 100, 75, 200, 1e-9, {{"adj2", "val 250000"}}},
        RectCase{"upDownArrow", 100, 200, 25, 25, 75, 175, 1e-9, {}},
        RectCase{"leftArrowCallout", 200, 100, 70.046, 0, 200, 100, 1e-3, {}},
        RectCase{"wedgeEllipseCallout", 200, 100, 29.289, 14.645, 170.711, 85.355, 1e-3, {}},
        RectCase{"irregularSeal1", 216, 108, 46.27, 31.6, 167.02, 69.685, 1e-9, {}},
        RectCase{"sun", 100, 100, 32.323, 32.323, 67.677, 67.677, 1e-3, {}},
        RectCase{"sun", 100, 100, 23.484, 23.484, 76.516, 76.516, 1e-3, {{"adj", "val 5000"}}},
        RectCase{"sun", 100, 100, 47.79, 47.79, 52.21, 52.21, 1e-2, {{"adj", "val 60000"}}}));

// One worked guide value, for results that the text rectangle does not show, such as clamped
// adjust values and intermediate lengths.
struct GuideCase {
  const char* preset;
  double w;
  double h;
  // Has to be spelled exactly as in the preset's guide list; a wrong name fails the test instead
  // of being skipped.
  const char* guide;
  double expected;
  double tolerance;
  Adjustments adjustments;
};

class PresetGuideTest : public ::testing::TestWithParam<GuideCase> {};

// Reads the value through Guide, so a missing guide fails even where the filler 0 would lie within
// the tolerance.
TEST_P(PresetGuideTest, MatchesWorkedValue) {
  const GuideCase& c = GetParam();
  auto record = Evaluated(c.preset, c.w, c.h, c.adjustments);
  EXPECT_NEAR(Guide(*record, c.guide), c.expected, c.tolerance) << c.preset << " " << c.guide;
}

// Limits often depend on the shape. For can, adj 200000 stands at 100 by 400, giving y1 100, but
// is cut to 50000 at 400 by 100, giving 100 * 50000 / 200000 = 25. In halfFrame the limit of adj1
// depends on adj2: x1 100 leaves 100 - 100 * 100 / 200 = 50 for y1. In pie the sweep is end minus
// start, plus a full turn of 21600000 when that is not positive: 5400000 - 16200000 + 21600000 =
// 10800000, and equal angles give a whole circle, not an empty one.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues, PresetGuideTest,
    ::testing::Values(
        GuideCase{"roundRect", 200, 100, "x1", 16.667, 1e-3, {}},
        GuideCase{"roundRect", 200, 100, "il", 4.8816, 1e-4, {}},
        GuideCase{"plaque", 200, 100, "il", 11.7854, 1e-4, {}},
        GuideCase{"snip1Rect", 200, 100, "it", 8.3335, 1e-4, {}},
        GuideCase{"snip1Rect", 200, 100, "ir", 191.6665, 1e-4, {}},
        GuideCase{"frame", 200, 100, "x1", 12.5, 1e-9, {}},
        GuideCase{"foldedCorner", 200, 100, "dy1", 3.3334, 1e-4, {}},
        GuideCase{"plaqueTabs", 200, 100, "dx", 11.1803, 1e-4, {}},
        GuideCase{"squareTabs", 200, 100, "dx", 11.1803, 1e-4, {}},
        GuideCase{"halfFrame", 100, 100, "x1", 33.333, 1e-3, {}},
        GuideCase{"halfFrame", 100, 100, "y2", 66.667, 1e-3, {}},
        GuideCase{"halfFrame", 200, 100, "x1", 100, 1e-9, {{"adj1", "val 100000"}, {"adj2", "val 100000"}}},
        GuideCase{"halfFrame", 200, 100, "y1", 50, 1e-9, {{"adj1", "val 100000"}, {"adj2", "val 100000"}}},
        GuideCase{"parallelogram", 200, 100, "it", 13.5417, 1e-4, {}},
        GuideCase{"rightArrow", 200, 100, "x1", 150, 1e-9, {}},
        GuideCase{"rightArrow", 200, 100, "y1", 25, 1e-9, {}},
        GuideCase{"rightArrow", 200, 100, "y2", 75, 1e-9, {}},
        GuideCase{"leftArrow", 200, 100, "x2", 50, 1e-9, {}},
        GuideCase{"stripedRightArrow", 200, 100, "x4", 15.625, 1e-9, {}},
        GuideCase{"stripedRightArrow", 200, 100, "x5", 150, 1e-9, {}},
        GuideCase{"stripedRightArrow", 200, 100, "x5", 31.25, 1e-9, {{"adj2", "val 200000"}}},
        GuideCase{"uturnArrow", 200, 100, "th", 25, 1e-9, {}},
        GuideCase{"uturnArrow", 200, 100, "bd", 43.75, 1e-9, {}},
        GuideCase{"uturnArrow", 200, 100, "bd2", 18.75, 1e-9, {}},
        GuideCase{"uturnArrow", 200, 100, "x9", 187.5, 1e-9, {}},
        GuideCase{"uturnArrow", 200, 100, "y4", 50, 1e-9, {}},
        GuideCase{"uturnArrow", 200, 100, "bd", 10, 1e-9, {{"adj4", "val 10000"}}},
        GuideCase{"quadArrow", 100, 100, "x1", 27.5, 1e-9, {{"adj3", "val 100000"}}},
        GuideCase{"leftUpArrow", 100, 100, "x1", 50, 1e-9, {{"adj3", "val 100000"}}},
        GuideCase{"upDownArrow", 100, 200, "y3", 150, 1e-9, {}},
        GuideCase{"star5", 200, 100, "y1", 38.20, 0.01, {}},
        GuideCase{"bevel", 200, 100, "a", 50000, 0, {{"adj", "val 80000"}}},
        GuideCase{"doubleWave", 1000, 1000, "y2", -145.833, 1e-3, {}},
        GuideCase{"ellipseRibbon", 800, 800, "q2", 187.5, 1e-9, {}},
        GuideCase{"ellipseRibbon", 800, 800, "q1", 200, 1e-9, {}},
        GuideCase{"ellipseRibbon", 800, 800, "cy6", 825, 1e-9, {}},
        GuideCase{"cornerTabs", 300, 400, "dx", 25, 1e-9, {}},
        GuideCase{"curvedRightArrow", 200, 100, "th", 25, 1e-9, {}},
        GuideCase{"curvedRightArrow", 200, 100, "aw", 50, 1e-9, {}},
        GuideCase{"curvedRightArrow", 200, 100, "hR", 31.25, 1e-9, {}},
        GuideCase{"curvedRightArrow", 200, 100, "ah", 25, 1e-9, {}},
        GuideCase{"bentUpArrow", 100, 100, "x4", 115, 1e-9, {{"adj1", "val 50000"}, {"adj2", "val 10000"}}},
        GuideCase{"can", 100, 400, "y1", 12.5, 1e-9, {}},
        GuideCase{"can", 100, 400, "y1", 100, 1e-9, {{"adj", "val 200000"}}},
        GuideCase{"can", 400, 100, "y1", 25, 1e-9, {{"adj", "val 200000"}}},
        GuideCase{"cube", 200, 100, "y1", 100, 1e-9, {{"adj", "val 100000"}}},
        GuideCase{"bracePair", 120, 360, "x1", 9.9996, 1e-4, {}},
        GuideCase{"cloudCallout", 21600, 21600, "g8", 10800, 1e-6, {{"adj1", "val 0"}, {"adj2", "val 0"}}},
        GuideCase{"cloudCallout", 21600, 21600, "g10", 4200, 1e-6, {{"adj1", "val 0"}, {"adj2", "val 0"}}},
        GuideCase{"cloudCallout", 21600, 21600, "g11", 1400, 1e-6, {{"adj1", "val 0"}, {"adj2", "val 0"}}},
        GuideCase{"cloudCallout", 21600, 21600, "dxPos", -4499.928, 1e-3, {}},
        GuideCase{"cloudCallout", 21600, 21600, "g8", 3430.23, 1e-2, {}},
        GuideCase{"cloudCallout", 21600, 21600, "g10", -3169.77, 1e-2, {}},
        GuideCase{"ellipseRibbon2", 800, 800, "y1", 706.25, 1e-9, {}},
        GuideCase{"ellipseRibbon2", 800, 800, "cy6", -25, 1e-9, {}},
        GuideCase{"ellipseRibbon2", 800, 800, "cy7", 593.75, 1e-9, {}},
        GuideCase{"ellipseRibbon", 800, 800, "y7", 193.75, 1e-9, {}},
        GuideCase{"ellipseRibbon", 800, 800, "rh", 600, 1e-9, {}},
        GuideCase{"leftCircularArrow", 100, 100, "th", 12.5, 1e-9, {}},
        GuideCase{"leftCircularArrow", 100, 100, "rw1", 43.75, 1e-9, {}},
        GuideCase{"leftCircularArrow", 100, 100, "rw2", 31.25, 1e-9, {}},
        GuideCase{"leftCircularArrow", 100, 100, "rw3", 37.5, 1e-9, {}},
        GuideCase{"pie", 200, 100, "swAng", 16200000, 1e-6, {}},
        GuideCase{"pie", 200, 100, "swAng", 21600000, 1e-6, {{"adj1", "val 5400000"}, {"adj2", "val 5400000"}}},
        GuideCase{"pie", 200, 100, "swAng", 10800000, 1e-6,
                  {{"adj1", "val 16200000"}, {"adj2", "val 5400000"}}}));

TEST(PresetShapeEvaluateTest, PolygonCornersFillTheirBox) {
  auto record = Evaluated("heptagon", 200, 100);
  ExpectPoints(*record, 0,
               {{0, 64.31}, {19.81, 19.81}, {100, 0}, {180.19, 19.81}, {200, 64.31}, {144.50, 100},
                {55.50, 100}},
               0.01);
  record = Evaluated("pentagon", 200, 100);
  // The corners touch all four sides. A regular pentagon on the inscribed ellipse would start at x
  // 100 - 100 * cos 18 degrees = 4.89, so the expected 0 and 200 hold just when the stretch
  // factors are applied.
  ExpectPoints(*record, 0, {{0, 38.20}, {100, 0}, {200, 38.20}, {161.80, 100}, {38.20, 100}}, 0.01);
}

TEST(PresetShapeEvaluateTest, WorkedPathsOfArcsAndPolygons) {
  // The start of arc's path and of chord's, and circularArrow's first point E.
  auto record = Evaluated("arc", 200, 100);
  // The default start angle is three quarters of a turn, clockwise from the right, which is the
  // middle of the top edge.
  EXPECT_NEAR(PathPoints(*record, 0)[0].first, 100, 1e-6);
  EXPECT_NEAR(PathPoints(*record, 0)[0].second, 0, 1e-6);
  record = Evaluated("chord", 200, 100);
  // The angle is the direction seen from the centre, not the parameter of the ellipse. At 45
  // degrees both offsets must be equal: 1 / sqrt(1/100^2 + 1/50^2) = 44.72, giving (144.72,
  // 94.72). Taking 45 degrees as the parameter would give (170.71, 85.36).
  EXPECT_NEAR(PathPoints(*record, 0)[0].first, 144.72, 0.01);
  EXPECT_NEAR(PathPoints(*record, 0)[0].second, 94.72, 0.01);
  record = Evaluated("circularArrow", 200, 100);
  // The ring is 12.5 thick and this point lies half of that, 6.25, in from the left edge at mid
  // height.
  EXPECT_NEAR(PathPoints(*record, 0)[0].first, 6.25, 0.01);
  EXPECT_NEAR(PathPoints(*record, 0)[0].second, 50, 0.01);
  record = Evaluated("decagon", 100, 100);
  const auto decagon = PathPoints(*record, 0);
  ASSERT_GE(decagon.size(), 4u);
  EXPECT_NEAR(decagon[0].first, 0, 1e-3);
  EXPECT_NEAR(decagon[0].second, 50, 1e-3);
  // 50 - 50 * cos 36 degrees = 9.549. The next two corners lie 50 * cos 72 degrees = 15.451 to
  // either side of the centre.
  EXPECT_NEAR(decagon[1].first, 9.549, 1e-3);
  EXPECT_NEAR(decagon[1].second, 19.098, 1e-3);
  EXPECT_NEAR(decagon[2].first, 34.549, 1e-3);
  EXPECT_NEAR(decagon[3].first, 65.451, 1e-3);
  record = Evaluated("flowChartDecision", 300, 100);
  ExpectPoints(*record, 0, {{0, 50}, {150, 0}, {300, 50}, {150, 100}}, 1e-9);
  record = Evaluated("flowChartPreparation", 200, 100);
  const auto preparation = PathPoints(*record, 0);
  ASSERT_GE(preparation.size(), 3u);
  EXPECT_NEAR(preparation[0].first, 0, 1e-9);
  EXPECT_NEAR(preparation[0].second, 50, 1e-9);
  // The slanted ends each take a fifth of the width: 200 / 5 = 40 and 200 - 40 = 160.
  EXPECT_NEAR(preparation[1].first, 40, 1e-9);
  EXPECT_NEAR(preparation[2].first, 160, 1e-9);
}

TEST(PresetShapeEvaluateTest, PathSpacesScaleAcrossAndDown) {
  // A path of its own 21600 space: the seal's first vertex (10800, 5800).
  auto record = Evaluated("irregularSeal1", 216, 108);
  const auto points = PathPoints(*record, 0);
  ASSERT_FALSE(points.empty());
  // The two axes have their own factors: 10800 / 21600 * 216 = 108 across and 5800 / 21600 * 108 =
  // 29 down.
  EXPECT_NEAR(points[0].first, 108, 1e-9);
  EXPECT_NEAR(points[0].second, 29, 1e-9);
  record = Evaluated("flowChartPunchedCard", 200, 100);
  // The cut corner is a fifth of each side, so it measures 40 across but 20 down; one factor for
  // both axes would make these equal.
  ExpectPoints(*record, 0, {{0, 20}, {40, 0}, {200, 0}, {200, 100}, {0, 100}}, 1e-9);
}

TEST(PresetShapeEvaluateTest, ArcRadiiScaleOnlyWithBothPathSizes) {
  // flowChartPunchedTape's path is 20 x 20: hR 2 and wR 5 become 2/20 of the
  // height and 5/20 of the width; the angles stay.
  auto record = Evaluated("flowChartPunchedTape", 200 * 635, 100 * 635);
  const auto& arc = record->m_paths[0].m_commands[1];
  ASSERT_STREQ(arc->GetName(), "ArcAngleTo");
  ASSERT_EQ(arc->m_arguments.Size(), 2u);
  EXPECT_DOUBLE_EQ(arc->m_arguments[0].x, 10);
  EXPECT_DOUBLE_EQ(arc->m_arguments[0].y, 10800000);
  // The sweep is negative for an arc drawn the other way, and its sign must survive evaluation.
  EXPECT_DOUBLE_EQ(arc->m_arguments[1].x, -10800000);
  EXPECT_DOUBLE_EQ(arc->m_arguments[1].y, 50);
}

TEST(PresetShapeEvaluateTest, DocumentAdjustValuesReplaceDefaultsBeforeGuides) {
  auto record = Evaluated("bevel", 200, 100, {{"adj", "val 80000"}, {"unknown", "val 1"}});
  // The adjust entry keeps the document's value as given. The limit is applied later by a guide:
  // the worked case for bevel above expects its guide "a" to be 50000 for this same 80000.
  EXPECT_EQ(record->m_adjustValues[0].second, "val 80000");
  EXPECT_DOUBLE_EQ(record->m_adjustValueResults.at("adj"), 80000);
  EXPECT_EQ(record->m_adjustValueResults.count("unknown"), 0u);
}

TEST(PresetShapeEvaluateTest, RepeatedGuideNameTakesLaterValueFromItsTurn) {
  PresetShapeGeometry record("test");
  PresetShapeGeometry::AppendFormula(record.m_guides, "q1", "val 3");
  PresetShapeGeometry::AppendFormula(record.m_guides, "q2", "*/ q1 2 1");
  PresetShapeGeometry::AppendFormula(record.m_guides, "q1", "val 10");
  PresetShapeGeometry::AppendFormula(record.m_guides, "q3", "*/ q1 2 1");
  // Guides are worked out in list order. q2 runs while q1 is 3 and gives 3 * 2 / 1 = 6, while q3
  // runs after q1 was set to 10 and gives 20. The results keep one value per name, the last one,
  // so building a map of formulas by name up front would break q2.
  record.Evaluate(100, 100, {});
  EXPECT_DOUBLE_EQ(record.m_guideResults.at("q2"), 6);
  EXPECT_DOUBLE_EQ(record.m_guideResults.at("q3"), 20);
  EXPECT_DOUBLE_EQ(record.m_guideResults.at("q1"), 10);
}

TEST(PresetShapeEvaluateTest, SelfReferenceAndCycleReadZero) {
  PresetShapeGeometry record("test");
  PresetShapeGeometry::AppendFormula(record.m_guides, "p", "+- q 1 0");
  PresetShapeGeometry::AppendFormula(record.m_guides, "q", "+- p 1 0");
  PresetShapeGeometry::AppendFormula(record.m_guides, "c", "+- c 5 0");
  record.Evaluate(100, 100, {});
  // While c is being worked out its own value reads 0, so the result is 0 + 5.
  EXPECT_DOUBLE_EQ(record.m_guideResults.at("c"), 5);
  // p's turn sees q through p at 0; q's own turn then sees p's value.
  EXPECT_DOUBLE_EQ(record.m_guideResults.at("p"), 2);
  // Inside p's turn q was 0 + 1 = 1, which made p 2. That inner value does not stay: q's own turn
  // works it out again as 2 + 1.
  EXPECT_DOUBLE_EQ(record.m_guideResults.at("q"), 3);
}

// Gives names such as g0 and g12, used both to define a guide and to refer to the one after it.
std::string GuideName(int i) {
  std::string name(1, 'g');
  name += std::to_string(i);
  return name;
}

TEST(PresetShapeEvaluateTest, LongForwardChainIsBoundedAndFinite) {
  // Each guide refers to the next one: the nesting is capped, so the stack
  // holds and every value stays finite.
  PresetShapeGeometry record("chain");
  // Large enough that following each reference by a nested call without a cap would go 200000
  // levels deep from the first guide.
  const int count = 200000;
  for (int i = 0; i < count; ++i) {
    const std::string name = GuideName(i);
    std::string formula = "+- ";
    formula += GuideName(i + 1);
    formula += " 1 0";
    PresetShapeGeometry::AppendFormula(record.m_guides, name.c_str(), formula.c_str());
  }
  record.Evaluate(100, 100, {});
  EXPECT_EQ(record.m_guideResults.size(), static_cast<size_t>(count));
  // The last guide names a guide that does not exist: too few arguments.
  EXPECT_DOUBLE_EQ(record.m_guideResults.at(GuideName(count - 1)), 0);
  // Its reference is the last guide, which reads 0, so adding 1 gives 1.
  EXPECT_DOUBLE_EQ(record.m_guideResults.at(GuideName(count - 2)), 1);
  for (const auto& [name, value] : record.m_guideResults) {
    // Where the cap cuts the chain decides the exact values, so a range is checked: a full chain
    // would reach 199999 at g0, and a cut one gives less. NaN fails both comparisons.
    ASSERT_TRUE(value >= 0 && value <= count) << name;
  }
}

TEST(PresetShapeEvaluateTest, EvaluatingAgainOrACopyNeverDoublesCoordinates) {
  auto record = Evaluated("bentConnector3", 200, 100);
  PresetShapeGeometry copy(*record);
  EXPECT_EQ(copy.m_nameToken.GetToken(), 0);
  // A copy needs commands of its own. Evaluate writes its results into them, so with shared
  // commands the size used last would show up in both records.
  EXPECT_NE(copy.m_paths[0].m_commands[1].get(), record->m_paths[0].m_commands[1].get());
  copy.Evaluate(400, 100, {});
  // The record is evaluated a second time after the copy, and both are compared when both runs are
  // done. This catches shared commands as well as results that build on those of the run before:
  // the middle must be 100 again, not 200.
  record->Evaluate(200, 100, {});
  ExpectPoints(*record, 0, {{0, 0}, {100, 0}, {100, 100}, {200, 100}}, 1e-9);
  ExpectPoints(copy, 0, {{0, 0}, {200, 0}, {200, 100}, {400, 100}}, 1e-9);
  PresetShapeGeometry assigned("other");
  assigned = copy;
  // The assigned record gets another size than its source, so the unchanged points of copy show
  // that assignment duplicates the commands too.
  assigned.Evaluate(200, 100, {});
  ExpectPoints(copy, 0, {{0, 0}, {200, 0}, {200, 100}, {400, 100}}, 1e-9);
  ExpectPoints(assigned, 0, {{0, 0}, {100, 0}, {100, 100}, {200, 100}}, 1e-9);
}

TEST(PresetShapeEvaluateTest, MissingPointsArePaddedAndZeroSizesStayFinite) {
  PresetShapeGeometry record("custom");
  Path& path = record.AppendPath();
  PresetShapeGeometry::AppendCommand(path, std::make_unique<MoveTo>());
  PresetShapeGeometry::AppendPoint(path, {"w", "h", 0, 0});
  PresetShapeGeometry::AppendCommand(path, std::make_unique<LineTo>());
  PresetShapeGeometry::AppendCommand(path, std::make_unique<End>());
  record.Evaluate(635, 1270, {});
  // The LineTo was given no point, so Evaluate adds one, which reads 1 twip in both directions and
  // comes back from PathPoints as 635. End takes no values and gets none, so there are two points
  // in all.
  ExpectPoints(record, 0, {{635, 1270}, {635, 635}}, 1e-9);

  // Every preset at a zero size: divisions by zero read 0, never inf or NaN.
  for (const char* name : {"halfFrame", "hexagon", "curvedUpArrow", "wedgeRectCallout", "pentagon"}) {
    // With width 0 the shorter side is 0 as well, so both ratios to the width and limits relative
    // to the shorter side divide by zero here.
    auto zero = Evaluated(name, 0, 100);
    for (const auto& [guide, value] : zero->m_guideResults) {
      EXPECT_TRUE(std::isfinite(value)) << name << " " << guide;
    }
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
