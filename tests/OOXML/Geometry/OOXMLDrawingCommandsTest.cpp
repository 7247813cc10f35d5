/*
 * Checks the drawing commands by themselves and then inside a shape geometry that is evaluated for
 * a size. A path is filled by appending a command and then its points as formula text or guide
 * names; Evaluate turns them into numbers in the commands' argument lists, from which the tests
 * read them back. Coordinates and radii are scaled and converted from EMU to twips (1 twip is 635
 * EMU), while arc angles pass through unchanged.
 */
#include "OOXML/Geometry/OOXMLDrawingCommands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "OOXML/Geometry/PresetShapeGeometry.h"

namespace kyv {
namespace OOXML {
namespace {

TEST(OOXMLDrawingCommandsTest, NamesAndValueCounts) {
  struct Row {
    std::shared_ptr<OOXMLDrawingCommand> command;
    const char* name;
    const char* keyword;
    const char* letters;
    UInt32 values;
  };
  const Row rows[] = {
      {std::make_shared<MoveTo>(), "MoveTo", "moveto", "m", 2},
      {std::make_shared<LineTo>(), "LineTo", "lineto", "l", 2},
      {std::make_shared<CurveTo>(), "CurveTo", "curveto", "c", 6},
      {std::make_shared<QuadraticBezier>(), "QuadraticBezier", "quadraticbezier", "qb", 4},
      {std::make_shared<ArcAngleTo>(), "ArcAngleTo", "arcangleto", "aat", 4},
      {std::make_shared<Close>(), "Close", "close", "x", 0},
      {std::make_shared<End>(), "End", "end", "e", 0},
      {std::make_shared<NoFill>(), "NoFill", "nofill", "nf", 0},
      {std::make_shared<NoStroke>(), "NoStroke", "nostroke", "ns", 0},
  };
  for (const Row& row : rows) {
    EXPECT_STREQ(row.command->GetName(), row.name);
    EXPECT_STREQ(row.command->GetKeyword(), row.keyword);
    EXPECT_STREQ(row.command->GetPathCommand(), row.letters);
    EXPECT_EQ(row.command->MinParameters(), row.values);
    // A new command holds no points, so MinParameters tells how many values it needs, not how many
    // it has. It counts single numbers: the 6 of CurveTo are three x/y pairs.
    EXPECT_TRUE(row.command->m_arguments.IsEmpty());
    auto clone = row.command->Clone();
    EXPECT_STREQ(clone->GetName(), row.name);
    // The name alone would also match if Clone handed back the same object, so the addresses are
    // compared too.
    EXPECT_NE(clone.get(), row.command.get());
  }
}

TEST(OOXMLDrawingCommandsTest, OffsetAndTextForm) {
  CurveTo curve;
  curve.m_arguments.PushBack({1, 2});
  curve.m_arguments.PushBack({3.5, -4});
  // The shift applies to both pairs: 1 + 10 = 11, 2 + 20 = 22, 3.5 + 10 = 13.5 and -4 + 20 = 16.
  curve.Offset(10, 20);
  EXPECT_EQ(curve.ToString(), "CurveTo(11, 22, 13.5, 16)");
  auto clone = curve.Clone();
  clone->Offset(1, 1);
  // Shared arguments would read 12 here after the clone was moved by 1.
  EXPECT_DOUBLE_EQ(curve.m_arguments[0].x, 11);
  EXPECT_EQ(End().ToString(), "End()");
}

// A shape geometry with one custom path, evaluated for a size in EMU; the
// commands then hold 1/20 point.
struct EvalFixture {
  // Must stay declared before path, because members are initialized in declaration order and path
  // binds to an entry inside record.
  PresetShapeGeometry record{"custom"};
  Path& path;
  EvalFixture() : path(record.AppendPath()) {}
  // The command is appended before its points, since AppendPoint is given just the path and adds
  // to the command put there last.
  void Add(std::unique_ptr<OOXMLDrawingCommand> command,
           std::initializer_list<std::pair<const char*, const char*>> points) {
    PresetShapeGeometry::AppendCommand(path, std::move(command));
    for (const auto& p : points) PresetShapeGeometry::AppendPoint(path, {p.first, p.second, 0, 0});
  }
  const CommandPoint& At(int command, int point) {
    return record.m_paths[0].m_commands[command]->m_arguments[point];
  }
};

TEST(GeometryEvaluationTest, ShapeCoordinatesBecomeTwips) {
  EvalFixture f;
  f.Add(std::make_unique<MoveTo>(), {{"l", "t"}});
  f.Add(std::make_unique<LineTo>(), {{"r", "t"}});
  f.Add(std::make_unique<LineTo>(), {{"r", "b"}});
  f.Add(std::make_unique<LineTo>(), {{"l", "b"}});
  // 914400 EMU is one inch, and 914400 / 635 = 1440 twips.
  f.record.Evaluate(914400, 914400, {});
  EXPECT_DOUBLE_EQ(f.At(0, 0).x, 0);
  EXPECT_DOUBLE_EQ(f.At(1, 0).x, 1440);
  EXPECT_DOUBLE_EQ(f.At(2, 0).y, 1440);
  EXPECT_DOUBLE_EQ(f.At(3, 0).x, 0);
  EXPECT_DOUBLE_EQ(f.At(3, 0).y, 1440);
}

TEST(GeometryEvaluationTest, PathSpaceMapsOntoTheShape) {
  EvalFixture f;
  f.path.m_width = 100;
  f.path.m_height = 200;
  f.Add(std::make_unique<MoveTo>(), {{"50", "100"}});
  f.Add(std::make_unique<ArcAngleTo>(), {{"100", "cd4"}, {"cd2", "50"}});
  // With a path space of 100 by 200, x is 50 / 100 * 12700 = 6350 EMU or 10 twips, and y is 100 /
  // 200 * 25400 = 12700 EMU or 20 twips.
  f.record.Evaluate(12700, 25400, {});
  EXPECT_DOUBLE_EQ(f.At(0, 0).x, 10);
  EXPECT_DOUBLE_EQ(f.At(0, 0).y, 20);
  // hR 100 of 200 down a 25400 EMU shape is 20 twips, wR 50 of 100 across a
  // 12700 EMU one is 10; the angles stay.
  EXPECT_DOUBLE_EQ(f.At(1, 0).x, 20);
  EXPECT_DOUBLE_EQ(f.At(1, 0).y, 5400000);
  EXPECT_DOUBLE_EQ(f.At(1, 1).x, 10800000);
  EXPECT_DOUBLE_EQ(f.At(1, 1).y, 10);
}

TEST(GeometryEvaluationTest, ArcRadiiWithoutPathSpace) {
  EvalFixture f;
  f.Add(std::make_unique<ArcAngleTo>(), {{"6350", "0"}, {"cd4", "6350"}});
  // No path size is set, so the radii count as EMU and do not depend on the shape size: 6350 / 635
  // = 10 for both.
  f.record.Evaluate(12700, 25400, {});
  EXPECT_DOUBLE_EQ(f.At(0, 0).x, 10);
  EXPECT_DOUBLE_EQ(f.At(0, 1).y, 10);
}

// The lone pair is the radius and start angle; the sweep and the other
// radius it lacks read 0 instead of being read past the list.
TEST(GeometryEvaluationTest, ALoneArcPairIsReadAndTheMissingValuesAreZero) {
  EvalFixture f;
  f.Add(std::make_unique<ArcAngleTo>(), {{"635", "60"}});
  f.record.Evaluate(100, 100, {});
  // Evaluate has to pad the list to two points; the assertion also keeps the reads of point 1
  // below within it.
  ASSERT_EQ(f.record.m_paths[0].m_commands[0]->m_arguments.Size(), 2u);
  EXPECT_DOUBLE_EQ(f.At(0, 0).x, 1);
  EXPECT_DOUBLE_EQ(f.At(0, 0).y, 60);
  EXPECT_DOUBLE_EQ(f.At(0, 1).x, 0);
  EXPECT_DOUBLE_EQ(f.At(0, 1).y, 0);
}

TEST(GeometryEvaluationTest, TwoAdjustEntriesOfOneNameBothTakeTheShapesFormula) {
  EvalFixture f;
  PresetShapeGeometry::AppendFormula(f.record.m_adjustValues, "adj", "val 1");
  PresetShapeGeometry::AppendFormula(f.record.m_adjustValues, "adj", "val 2");
  PresetShapeGeometry::AppendFormula(f.record.m_guides, "g", "*/ adj 2 1");
  // The shape's formula is matched by name and replaces both entries, so the guide is 7 * 2 / 1 =
  // 14. A default left in force would give 2 or 4.
  f.record.Evaluate(100, 100, {{"adj", "val 7"}});
  EXPECT_EQ(f.record.m_adjustValues[0].second, "val 7");
  EXPECT_EQ(f.record.m_adjustValues[1].second, "val 7");
  EXPECT_DOUBLE_EQ(f.record.m_guideResults.at("g"), 14);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
