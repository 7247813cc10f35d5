// Path commands, geometries and the placeholder frame drawn into a handler
// that logs its calls: the units, the rounding, the state changes that
// paint what precedes them, and the failures that drop only one command.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "OOXML/Common/WordTestKit.h"
#include "OOXML/DrawingML/DrawingContext.h"
#include "OOXML/DrawingML/DrawingMLShapes.h"
#include "OOXML/DrawingML/DrawingMLToFlow.h"
#include "OOXML/Geometry/OOXMLDrawingCommands.h"
#include "OOXML/Geometry/VMLParser.h"
#include "OOXML/Base/OOXMLInternalException.h"
#include "OOXML/Base/OOXMLShapeException.h"
#include "OOXML/Geometry/PresetGeometryDispatcher.h"
#include "OOXML/Geometry/PresetShapeGeometry.h"
#include "OOXML/Geometry/PresetShapeTable.h"
#include "OOXML/RecordingContentHandler.h"

namespace kyv {
namespace OOXML {
namespace {

using testkit::RecordingHandler;

template <typename C>
std::shared_ptr<OOXMLDrawingCommand> Make(std::vector<CommandPoint> points) {
  auto c = std::make_shared<C>();
  for (const CommandPoint& p : points) c->m_arguments.PushBack(p);
  return c;
}

std::string Draw(const std::vector<std::shared_ptr<OOXMLDrawingCommand>>& commands, ShapeDrawState& state) {
  RecordingHandler h;
  for (const auto& c : commands) c->SetContentBufferStream(h, state);
  return h.log;
}

std::string Draw(const std::vector<std::shared_ptr<OOXMLDrawingCommand>>& commands) {
  ShapeDrawState state;
  return Draw(commands, state);
}

TEST(PathDrawingTest, MovesAndLinesRoundTiesToEvenAndTrackTheExactPoint) {
  struct Row {
    const char* what;
    std::vector<std::shared_ptr<OOXMLDrawingCommand>> commands;
    const char* log;
  };
  const Row rows[] = {
      {"a quarter twip rounds to 0, the next half twip to 1",
       {Make<LineTo>({{0.25, 0}}), Make<LineTo>({{0.5, 0}})},
       "LineBy(0,0)\nLineBy(1,0)\n"},
      {"three moves; the last starts the sub-path", {Make<MoveTo>({{1, 1}, {2, 2}, {10, 0}}), Make<LineTo>({{10, 10}}), Make<Close>({})},
       "MoveBy(2,2)\nMoveBy(2,2)\nMoveBy(16,-4)\nLineBy(0,20)\nLineBy(0,-20)\n"},
      {"a close at the start sends nothing", {Make<MoveTo>({{5, 5}}), Make<Close>({})}, "MoveBy(10,10)\n"},
      {"curves are relative to the segment's start",
       {Make<MoveTo>({{10, 10}}), Make<CurveTo>({{20, 10}, {30, 20}, {30, 30}})},
       "MoveBy(20,20)\nCurveBy(20,0,40,20,40,40)\n"},
      {"quadratic curves truncate", {Make<QuadraticBezier>({{1.7, 0}, {1.7, 0}}), Make<LineTo>({{3.4, 0}})},
       "QuadCurveBy(2,0,2,0)\nLineBy(3,0)\n"},
      {"relative moves and lines", {Make<RelativeMoveTo>({{1, 2}}), Make<RelativeLineTo>({{3, 4}})},
       "MoveBy(2,4)\nLineBy(6,8)\n"},
  };
  for (const Row& row : rows) EXPECT_EQ(Draw(row.commands), row.log) << row.what;
}

TEST(PathDrawingTest, ArcAngleToFindsItsCentreFromTheCurrentPoint) {
  ShapeDrawState state;
  // hR 100, start 0, sweep 90 degrees, wR 100: centre (-100, 0), end (-100, 100).
  const std::string quarter = Draw({Make<ArcAngleTo>({{100, 0}, {5400000, 100}})}, state);
  EXPECT_EQ(quarter, "ArcBy(200,200,-200,200,4)\n");
  EXPECT_DOUBLE_EQ(state.current_x, -100);
  EXPECT_DOUBLE_EQ(state.current_y, 100);
  // A whole turn and a sweep of 0 both draw two halves through the opposite point.
  for (double sweep : {0.0, 21600000.0}) {
    ShapeDrawState s;
    const std::string log = Draw({Make<ArcAngleTo>({{100, 0}, {sweep, 100}})}, s);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_NE(log.find("ArcBy(200,200,-400,0,"), std::string::npos) << log;
  }
  // No radii: a line of no length.
  EXPECT_EQ(Draw({Make<ArcAngleTo>({{0, 5400000}, {5400000, 0}})}), "LineBy(0,0)\n");
}

TEST(PathDrawingTest, QuadrantsTakeTheTurnOfTheirOwnDirection) {
  EXPECT_EQ(Draw({Make<EllipticalQaudrantX>({{100, 100}})}), "ArcBy(200,200,200,200,4)\n");
  EXPECT_EQ(Draw({Make<EllipticalQaudrantY>({{100, 100}})}), "ArcBy(200,200,200,200,3)\n");
  EXPECT_EQ(Draw({Make<EllipticalQaudrantX>({{100, 0}})}), "LineBy(200,0)\n");
  // A straight first piece no longer leaves the next quarter without a
  // type (it was 0, which the handler refuses).
  const std::string chain = Draw({Make<EllipticalQaudrantX>({{100, 0}, {200, 100}, {100, 200}})});
  EXPECT_EQ(chain, "LineBy(200,0)\nArcBy(200,200,200,200,3)\nArcBy(200,200,-200,200,3)\n");
}

TEST(PathDrawingTest, StateCommandsPaintWhatPrecedesThem) {
  ShapeDrawState state;
  state.stroked = true, state.line_width = 20, state.stroke_color = 0xFF112233;
  state.filled = true, state.has_fill_color = true, state.fill_color = 0xFF445566;
  EXPECT_EQ(Draw({Make<NoFill>({}), Make<NoStroke>({}), Make<End>({})}, state),
            "SetFillColor(00000000)\nSetLineWidth(0)\nSetStrokeColor(00000000)\n"
            "SetLineWidth(40)\nSetStrokeColor(FF112233)\nSetFillColor(FF445566)\n");
  ShapeDrawState bare;
  EXPECT_EQ(Draw({Make<End>({})}, bare), "SetStrokeColor(00000000)\nSetFillColor(00000000)\n");
}

TEST(PathDrawingTest, ArgumentFailuresAndNonFiniteValues) {
  EXPECT_THROW(Draw({Make<CurveTo>({{1, 1}})}), OOXMLShapeException);
  EXPECT_THROW(Draw({Make<CurveTo>({{1, 1}, {2, 2}, {3, 3}, {4, 4}})}), OOXMLInternalException);
  // Not a number, infinities and values past Int32 never reach an
  // undefined conversion: 0 and saturation.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(SaturateToInt32(nan), 0);
  EXPECT_EQ(SaturateToInt32(inf), 0);
  EXPECT_EQ(SaturateToInt32(-inf), 0);
  EXPECT_EQ(SaturateToInt32(1e300), 2147483647);
  EXPECT_EQ(SaturateToInt32(-1e300), -2147483647 - 1);
  EXPECT_EQ(RoundToInt32(2.5), 2);
  EXPECT_EQ(RoundToInt32(3.5), 4);
  EXPECT_EQ(TruncateToInt32(-1.7), -1);
  EXPECT_EQ(Draw({Make<LineTo>({{1e300, nan}})}), "LineBy(2147483647,0)\n");
}

TEST(PathDrawingTest, EllipseTypeByZones) {
  Int32 type = 0;
  VMLParser::SetEllipseType(type, 0, 0, 10, 0, 0, 10, false);
  EXPECT_EQ(type, 1);
  VMLParser::SetEllipseType(type, 0, 0, 10, 0, 0, 10, true);
  EXPECT_EQ(type, 4);
  VMLParser::SetEllipseType(type, 0, 0, 10, 0, -10, 0, false);
  EXPECT_EQ(type, 1);
  VMLParser::SetEllipseType(type, 0, 0, 10, 0, -10, 0, true);
  EXPECT_EQ(type, 4);
  // A start on the centre in a (4, 2) pair leaves the type; 0 then throws.
  type = 0;
  EXPECT_THROW(VMLParser::SetEllipseType(type, 0, 0, 0, 0, -5, -5, false), OOXMLShapeException);
  EXPECT_THROW(VMLParser::SetEllipseType(type, 0, 0, std::nan(""), 0, 1, 1, false), OOXMLShapeException);
}

// A geometry's drawing: unfilled paths after the filled ones, a dropped
// command leaving the rest of its path, and the line ends.
TEST(PathDrawingTest, GeometryDrawsUnfilledPathsLastAndDropsOnlyABadCommand) {
  PresetShapeGeometry g("custom");
  Path& outline = g.AppendPath();
  PresetShapeGeometry::AppendCommand(outline, std::make_unique<NoFill>());
  PresetShapeGeometry::AppendCommand(outline, std::make_unique<MoveTo>());
  PresetShapeGeometry::AppendCommand(outline, std::make_unique<End>());
  Path& body = g.AppendPath();
  PresetShapeGeometry::AppendCommand(body, std::make_unique<MoveTo>());
  PresetShapeGeometry::AppendCommand(body, std::make_unique<LineTo>());
  PresetShapeGeometry::AppendCommand(body, std::make_unique<End>());
  for (auto* p : {&outline.m_commands.Data()[1], &body.m_commands.Data()[0]}) (*p)->m_arguments.PushBack({0, 0});
  body.m_commands.Data()[1]->m_arguments.PushBack({10, 0});
  // A curve of one and a half segments in the body: only it is dropped.
  auto bad = std::make_unique<CurveTo>();
  for (int i = 0; i < 4; ++i) bad->m_arguments.PushBack({1, 1});
  PresetShapeGeometry::AppendCommand(body, std::move(bad));
  ShapeDrawState state;
  std::vector<std::string> warnings;
  state.warnings = &warnings;
  state.filled = state.has_fill_color = true;
  state.fill_color = 0xFF0000FF;
  RecordingHandler h;
  g.Draw(h, state, true, true);
  EXPECT_EQ(h.log,
            "MoveBy(0,0)\nLineBy(20,0)\nSetStrokeColor(00000000)\nSetFillColor(FF0000FF)\n"
            "SetFillColor(00000000)\nMoveBy(-20,0)\nSetStrokeColor(00000000)\nSetFillColor(FF0000FF)\n");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("CurveTo"), std::string::npos);

  // Without keeping the handler's state and without painting the fill, the
  // state goes out first and the fill is switched off.
  RecordingHandler first;
  ShapeDrawState plain;
  PresetShapeGeometry empty("custom");
  empty.Draw(first, plain, false, false);
  EXPECT_EQ(first.log, "SetStrokeColor(00000000)\nSetFillColor(00000000)\nSetFillColor(00000000)\n");
}

TEST(PathDrawingTest, StraightLinesAreShortenedUnderTheirArrowHeads) {
  const auto connector = [](double width) {
    PresetShapeGeometry g("custom");
    Path& p = g.AppendPath();
    PresetShapeGeometry::AppendCommand(p, std::make_unique<MoveTo>());
    PresetShapeGeometry::AppendCommand(p, std::make_unique<LineTo>());
    PresetShapeGeometry::AppendCommand(p, std::make_unique<End>());
    p.m_commands.Data()[0]->m_arguments.PushBack({0, 0});
    p.m_commands.Data()[1]->m_arguments.PushBack({1000, 0});
    ShapeDrawState s;
    s.stroked = true;
    s.line_width = static_cast<Int32>(width);
    s.stroke_color = 0xFF000000;
    s.tail_end_type = "triangle";
    RecordingHandler h;
    g.Draw(h, s, true, true);
    return h.log;
  };
  EXPECT_EQ(connector(40), "MoveBy(0,0)\nLineBy(1960,0)\nSetLineWidth(0)\nLineBy(40,0)\nSetLineWidth(80)\n"
                           "SetLineWidth(80)\nSetStrokeColor(FF000000)\nSetFillColor(00000000)\n");
  EXPECT_EQ(connector(15), "MoveBy(0,0)\nLineBy(2000,0)\nSetLineWidth(30)\nSetStrokeColor(FF000000)\n"
                           "SetFillColor(00000000)\n");
}

TEST(PathDrawingTest, EveryPresetDrawsAndBothCloudsFromTheirFixedOutline) {
  UInt32 drawn = 0;
  const PresetShapeTable& table = GetPresetShapeTable();
  for (UInt32 i = 0; i < table.presetCount; ++i) {
    std::unique_ptr<PresetShapeGeometry> g;
    CreatePresetGeometry(g, std::string_view(table.presets[i].name));
    ASSERT_TRUE(g) << table.presets[i].name;
    g->Evaluate(914400, 457200, {});
    ShapeDrawState s;
    std::vector<std::string> warnings;
    s.warnings = &warnings;
    s.stroked = s.filled = s.has_fill_color = true;
    RecordingHandler h;
    g->Draw(h, s, true, false);
    EXPECT_TRUE(warnings.empty()) << table.presets[i].name << ": " << warnings.front();
    EXPECT_NE(h.log.find("By("), std::string::npos) << table.presets[i].name;
    ++drawn;
  }
  EXPECT_EQ(drawn, 187u);

  // The cloud is the fixed outline scaled to the box: 11 body arcs and 11
  // inner ones; the callout adds its three small ellipses after it.
  const auto log_of = [](const char* name) {
    std::unique_ptr<PresetShapeGeometry> g;
    CreatePresetGeometry(g, std::string_view(name));
    g->Evaluate(1440 * 635, 720 * 635, {});
    ShapeDrawState s;
    RecordingHandler h;
    g->Draw(h, s, true, true);
    return h.log;
  };
  const std::string cloud = log_of("cloud"), callout = log_of("cloudCallout");
  const auto count = [](const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(cloud, "ArcBy("), 22u);
  EXPECT_EQ(callout.substr(0, cloud.size()), cloud);
  EXPECT_GT(count(callout, "ArcBy("), 22u);
  // The first body arc starts at (1950, 7185) of 21600 scaled to 1440 x 720 twips.
  EXPECT_EQ(cloud.substr(0, cloud.find('\n')), "MoveBy(260,479)");

  // A damaged callout with fewer than four paths still draws its cloud.
  std::unique_ptr<PresetShapeGeometry> g;
  CreatePresetGeometry(g, std::string_view("cloudCallout"));
  g->m_paths.Resize(2);
  g->Evaluate(914400, 914400, {});
  ShapeDrawState s;
  RecordingHandler h;
  g->Draw(h, s, true, true);
  EXPECT_GE(count(h.log, "ArcBy("), 22u);
}

// A custom geometry's sub-path flags: fill="none" and stroke="0" hold up to
// the path's end, where the shape's own state comes back; the unfilled path
// is drawn after the filled one.
TEST(PathDrawingTest, CustomGeometryFlagsHoldForTheirSubPath) {
  wordkit::Part holder(
      "<a:spPr xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:custGeom><a:pathLst>"
      "<a:path w=\"10\" h=\"10\" fill=\"none\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo><a:pt x=\"10\" y=\"0\"/>"
      "</a:lnTo></a:path><a:path w=\"10\" h=\"10\" stroke=\"0\"><a:moveTo><a:pt x=\"0\" y=\"10\"/></a:moveTo><a:lnTo>"
      "<a:pt x=\"10\" y=\"10\"/></a:lnTo><a:close/></a:path></a:pathLst></a:custGeom></a:spPr>");
  FlowGeometry geometry;
  DrawingContext ctx;
  CollectGeometry(geometry, holder.Document(), ctx);
  ASSERT_TRUE(geometry.m_custom);
  PresetShapeGeometry g = *geometry.m_custom;
  g.Evaluate(12700 * 10, 12700 * 10, {});  // 200 x 200 twips
  ShapeDrawState s;
  s.stroked = true, s.line_width = 20, s.stroke_color = 0xFF000000;
  s.filled = s.has_fill_color = true, s.fill_color = 0xFFFF0000;
  RecordingHandler h;
  g.Draw(h, s, true, true);
  EXPECT_EQ(h.log,
            "SetLineWidth(0)\nSetStrokeColor(00000000)\nMoveBy(0,400)\nLineBy(400,0)\nLineBy(-400,0)\n"
            "SetLineWidth(40)\nSetStrokeColor(FF000000)\nSetFillColor(FFFF0000)\n"
            "SetFillColor(00000000)\nMoveBy(0,-400)\nLineBy(400,0)\n"
            "SetLineWidth(40)\nSetStrokeColor(FF000000)\nSetFillColor(FFFF0000)\n");
}

TEST(PathDrawingTest, PlaceholderFrameIsTheBoxAFrameAndACross) {
  Layout::BasicContentBuffer b = MakePlaceholderContent(1440, 720, 0);
  RecordingHandler h;
  b.ReplayInto(h);
  EXPECT_NE(h.log.find("SetLineWidth(40)\n"), std::string::npos);
  EXPECT_NE(h.log.find("LineBy(2880,0)\nLineBy(0,1440)\nLineBy(-2880,0)\nLineBy(0,-1440)\n"), std::string::npos) << h.log;
  EXPECT_NE(h.log.find("SetStrokeColor(FFFF0000)\nMoveBy(120,160)\nLineBy(160,160)\nMoveBy(0,-160)\nLineBy(-160,160)\n"),
            std::string::npos)
      << h.log;
  // A quarter turn moves the box's corner about its centre (1440, 720).
  Layout::BasicContentBuffer turned = MakePlaceholderContent(1440, 720, 90);
  const Layout::IntBox box = turned.GetBBox();
  EXPECT_NEAR(box.width, 1440, 60);
  EXPECT_NEAR(box.height, 2880, 60);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
