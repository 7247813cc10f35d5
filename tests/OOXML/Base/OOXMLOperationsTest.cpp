/*
 * Checks the arithmetic of shape guide formulas on two levels: whole formula strings evaluated by
 * a PresetShapeGeometry, and single operations made by CreateOperation from a keyword and a set of
 * angle units. A formula is a keyword with arguments, a built-in guide name or a plain number, and
 * arguments may be guide names too. Both formula tables feed one parameterised test, so a further
 * formula needs only a row. The two levels treat bad input differently: a formula gives 0 where an
 * operation called directly may throw or return NaN.
 */
#include "OOXML/Base/OOXMLOperations.h"

#include <gtest/gtest.h>

#include <cmath>

#include "OOXML/Base/OOXMLInternalException.h"
#include "OOXML/Geometry/PresetShapeGeometry.h"

namespace kyv {
namespace OOXML {
namespace {

struct FormulaCase {
  const char* formula;
  double expected;
};

class DrawingMLFormulaTest : public ::testing::TestWithParam<FormulaCase> {};

// The 200 by 100 shape fixes what the guide names are worth: hc is 200 / 2 = 100, ss is the
// shorter side, 100, and ssd16 is 100 / 16 = 6.25. The small tolerance is needed because cos of 90
// degrees is not exactly 0 in floating point.
TEST_P(DrawingMLFormulaTest, GivesItsValue) {
  PresetShapeGeometry record("test");
  record.m_width = 200;
  record.m_height = 100;
  const FormulaCase& c = GetParam();
  EXPECT_NEAR(record.EvaluateFormula(c.formula), c.expected, 1e-9) << c.formula;
}

// Angles are in 60000ths of a degree, so 5400000 is 90 degrees. mid drops the half towards zero:
// 3.5 gives 3 and -3.5 gives -3. The last choice of "if" is taken when the condition is 0. A
// missing or unknown argument makes the whole formula 0, as "+- 1 2 x" shows, which would be 3 if
// x merely counted as 0. Surplus arguments are ignored: "+- 5 2 1 9" is 5 + 2 - 1 = 6.
INSTANTIATE_TEST_SUITE_P(
    Formulas, DrawingMLFormulaTest,
    ::testing::Values(FormulaCase{"*/ 10 1 3", 10.0 / 3}, FormulaCase{"prod 10 1 3", 4},
                      FormulaCase{"mid 3 4", 3}, FormulaCase{"mid -3 -4", -3},
                      FormulaCase{"+- 1 2", 0}, FormulaCase{"+- 1 2 x", 0},
                      FormulaCase{"at2 0 0", 0}, FormulaCase{"pin 0 -5 10", 0},
                      FormulaCase{"pin 0 15 10", 10}, FormulaCase{"if 0 1 2", 2},
                      FormulaCase{"?: 1 5 6", 5}, FormulaCase{"cos 100 5400000", 0},
                      FormulaCase{"at2 0 1", 5400000}, FormulaCase{"hc", 100},
                      FormulaCase{"ls", 200}, FormulaCase{"ss", 100}, FormulaCase{"r", 200},
                      FormulaCase{"b", 100}, FormulaCase{"l", 0}, FormulaCase{"cd4", 5400000},
                      FormulaCase{"3cd4", 16200000}, FormulaCase{"hd3", 100.0 / 3},
                      FormulaCase{"wd3", 200.0 / 3}, FormulaCase{"wd12", 200.0 / 12},
                      FormulaCase{"ssd16", 6.25}, FormulaCase{"ssd32", 3.125},
                      FormulaCase{"*/ w 1 hd3", 6}, FormulaCase{"+-  1  2   3", 0},
                      FormulaCase{"+- 5 2 1 9", 6}, FormulaCase{"mod 3 4 0", 5},
                      FormulaCase{"cat2 10 0 0", 10}, FormulaCase{"sat2 10 0 0", 0},
                      FormulaCase{"sqrt 16", 4}, FormulaCase{"abs -7", 7},
                      FormulaCase{"max 3 -4", 3}, FormulaCase{"min 3 -4", -4},
                      FormulaCase{"+/ 3 5 2", 4}, FormulaCase{"21699", 21699},
                      FormulaCase{"", 0}, FormulaCase{"nosuchname", 0},
                      FormulaCase{"tan 10 2700000", 10}, FormulaCase{"sin 100 cd4", 100}));

// Values that are not finite would reach the drawing's integer grid.
INSTANTIATE_TEST_SUITE_P(
    NonFinite, DrawingMLFormulaTest,
    ::testing::Values(FormulaCase{"*/ 1 5 0", 0}, FormulaCase{"+/ 1 5 0", 0},
                      FormulaCase{"sqrt -4", 0}, FormulaCase{"val 1e999", 0},
                      FormulaCase{"val nan", 0}, FormulaCase{"1e999", 0},
                      FormulaCase{"?: nan 1 2", 2}, FormulaCase{"*/ 1e300 1e300 1", 0}));

// Several keywords may share one operation, as at2 and atan2 do, and keywords are case-sensitive:
// VAL is not val. An unknown keyword still gives an object, named "invalid" and needing no
// parameters, so the caller can use it like the others.
TEST(OOXMLOperationsTest, CreateOperationNamesTheFamily) {
  struct Row {
    const char* keyword;
    const char* name;
    UInt32 params;
  };
  const Row rows[] = {{"val", "val", 1},      {"sum", "sum", 3},         {"prod", "product", 3},
                      {"mid", "mid", 2},      {"abs", "abs", 1},         {"min", "min", 2},
                      {"max", "max", 2},      {"if", "If", 3},           {"?:", "If", 3},
                      {"mod", "mod", 3},      {"atan2", "atan2", 2},     {"at2", "atan2", 2},
                      {"sin", "sin", 2},      {"cos", "cos", 2},         {"cosatan2", "cosatan2", 3},
                      {"cat2", "cosatan2", 3}, {"sinatan2", "sinatan2", 3}, {"sat2", "sinatan2", 3},
                      {"sqrt", "sqrt", 1},    {"sumangle", "sumangle", 3}, {"ellipse", "ellipse", 3},
                      {"tan", "tan", 2},      {"*/", "*/", 3},           {"+-", "+-", 3},
                      {"+/", "+/", 3},        {"pin", "pin", 3},         {"VAL", "invalid", 0},
                      {"", "invalid", 0}};
  for (const Row& row : rows) {
    auto op = CreateOperation(row.keyword, kDrawingMLAngleUnits);
    EXPECT_EQ(op->GetName(), row.name) << row.keyword;
    EXPECT_EQ(op->MinParameters(), row.params) << row.keyword;
  }
}

// In VML units a degree is 65536, so 90 degrees are 90 * 65536 = 5898240. sumangle takes its
// second argument in whole degrees and returns units.
TEST(OOXMLOperationsTest, VmlAngleUnits) {
  auto sumangle = CreateOperation("sumangle", kVMLAngleUnits);
  EXPECT_DOUBLE_EQ(sumangle->GetValue({0, 90, 0}), 5898240);
  auto sin = CreateOperation("sin", kVMLAngleUnits);
  EXPECT_NEAR(sin->GetValue({100, 5898240}), 100, 1e-9);
  auto ellipse = CreateOperation("ellipse", kVMLAngleUnits);
  EXPECT_DOUBLE_EQ(ellipse->GetValue({0, 10, 7}), 7);
  // 20 lies outside the half axis of 10, so the root is taken of 1 - 4 = -3. The operation passes
  // the NaN on, unlike a formula such as "sqrt -4", which gives 0.
  EXPECT_TRUE(std::isnan(ellipse->GetValue({20, 10, 7})));
}

TEST(OOXMLOperationsTest, TooFewArgumentsThrowInternalException) {
  auto op = CreateOperation("+-", kDrawingMLAngleUnits);
  try {
    op->GetValue({1, 2});
    FAIL() << "no exception";
  } catch (const OOXMLInternalException& e) {
    EXPECT_STREQ(e.GetMessage(), "Not enough arguments!");
    EXPECT_STREQ(e.GetCondition(), "args.size() >= MinParameters()");
    // The exception carries the qualified function name as text, so renaming the class or the
    // method changes this expectation.
    EXPECT_STREQ(e.GetFunction(), "kyv::OOXML::AddSubstract::GetValue");
  }
  auto abs = CreateOperation("abs", kDrawingMLAngleUnits);
  EXPECT_THROW(abs->GetValue({}), OOXMLException);
  // The invalid operation needs no arguments, so the empty list that makes abs throw gives 0 here.
  auto invalid = CreateOperation("nothing", kDrawingMLAngleUnits);
  EXPECT_EQ(invalid->GetValue({}), 0);
}

// The count notices a guide added or dropped. The names looked up below would notice one swapped
// for another, which leaves the count at 38.
TEST(OOXMLOperationsTest, BuiltInGuidesHoldThirtyEightNames) {
  const auto& table = BuiltInGuideFormulas();
  EXPECT_EQ(table.size(), 38u);
  for (const char* name : {"hd3", "wd3", "wd12", "ssd16", "ssd32", "wd10", "ls", "7cd8"}) {
    EXPECT_EQ(table.count(name), 1u) << name;
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
