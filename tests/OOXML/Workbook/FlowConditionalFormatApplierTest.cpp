/*
 * Builds small workbooks in memory, lets the sheet builder evaluate their conditional formats, and
 * checks what each cell ends up with. The Sheet fixture loads the XML and runs extent, sizes and
 * formats in its constructor, so a test only looks up results by 1-based row and column. Broken
 * rules are expected as converter warnings, which the tests search by text. The threshold,
 * percentile and colour helpers are also called directly with hand-made statistics. The drawing
 * tests need no workbook: they record into a content buffer and check its bounding box and element
 * count.
 */
#include "OOXML/Workbook/FlowConditionalFormatApplier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Common/Options/JSONOptionsBase.h"
#include "Layout/FlowDocument/BasicContentBuffer.h"
#include "OOXML/Workbook/Excel2FlowConverter.h"
#include "OOXML/Workbook/FlowSheetBuilder.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/OfficeFileTestSupport.h"
#include "OOXML/WorkbookTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace Excel;
using namespace workbookkit;

// The members are built in the order of their declaration, and each one takes those above it: the
// file needs the options, the converter needs the file, the builder needs the converter.
// Reordering the fields would pass an object to a constructor before it exists.
struct Sheet {
  // The body is worksheet XML, while styles and strings are the fragments that the cells reach
  // through style ids and shared-string indexes. The sheet is named "S", which is the name that
  // formulas such as S!A1:A2 refer to.
  explicit Sheet(const std::string& body, const std::string& styles = "", const std::string& strings = "")
      : set(StringRef("{}")), options(set),
        file(officetest::StreamOf(MakeWorkbook({{"S", body}}, styles, strings)), &options),
        converter(file, &options, nullptr), builder(converter, *converter.Sheets()[0], true) {
    // The three steps run in this order because the rules are evaluated over the cells of the
    // extent, which has to be known by then.
    builder.ComputeExtent();
    builder.ComputeSizes();
    builder.ApplyConditionalFormats();
  }
  // How many rules hold for the cell.
  size_t Entries(UInt32 row, UInt32 column) const {
    // Find returns null for a cell on which no rule left anything, and that counts as zero. Icons
    // and data bars sit in fields of their own, m_icon and m_data_bar, so tests for them go
    // through At.
    const ConditionalCellResult* r = builder.ConditionalFormats().Find(row, column);
    return r != nullptr ? r->m_formats.size() : 0;
  }
  // Null means that the cell has no result at all. A result may still have an empty icon or data
  // bar, so tests check the pointer first and then the part they need.
  const ConditionalCellResult* At(UInt32 row, UInt32 column) const {
    return builder.ConditionalFormats().Find(row, column);
  }
  // Matches a part of a warning, so a test can name the telling words and ignore the text around
  // them.
  bool Warned(const std::string& part) const {
    for (const std::string& w : converter.Warnings())
      if (w.find(part) != std::string::npos) return true;
    return false;
  }
  // Parsed from an empty JSON object, so the sheets of these tests run with the default options.
  JSONOptionsBase set;
  OfficeToPDFOptions options;
  OfficeFileBase file;
  Excel2FlowConverter converter;
  FlowSheetBuilder builder;
};

// Number cells A1, A2, ... of one column.
std::string Column(const std::vector<double>& values, const char* column = "A") {
  std::string rows;
  // Rows are numbered from 1 without gaps: {10, 3} becomes A1 = 10 and A2 = 3.
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string r = std::to_string(i + 1);
    char v[32];
    // Seventeen significant digits bring any double back unchanged, so the sheet holds exactly the
    // number the test wrote. The longest such text, with sign and exponent, has 24 characters and
    // fits the buffer.
    std::snprintf(v, sizeof v, "%.17g", values[i]);
    rows += "<row r=\"" + r + "\"><c r=\"" + column + r + "\"><v>" + v + "</v></c></row>";
  }
  return "<sheetData>" + rows + "</sheetData>";
}

// The rules string may hold several cfRule elements, which then share one range. Nothing is
// escaped here, so a formula has to spell its operators as XML entities, as in A1&gt;3.
std::string Formatting(const std::string& sqref, const std::string& rules) {
  return "<conditionalFormatting sqref=\"" + sqref + "\">" + rules + "</conditionalFormatting>";
}

// Holds a single differential format, a red fill, at index 0. This is what dxfId="0" in the rules
// points to.
const char kStyles[] = "<dxfs count=\"1\"><dxf><fill><patternFill><bgColor rgb=\"FFFF0000\"/></patternFill></fill></dxf></dxfs>";

TEST(ConditionalFormatValues, ThresholdsPercentilesAndScales) {
  ValueStatistics range;
  // The statistics are written by hand, so minimum, maximum and list must agree with each other.
  // The lists are kept in ascending order, since a percentile is found by position.
  range.m_min = 10, range.m_max = 30, range.m_values = {10, 30};
  ValueStatistics four;
  four.m_min = 1, four.m_max = 4, four.m_values = {1, 2, 3, 4};
  ValueStatistics negative;
  negative.m_min = -3, negative.m_max = 7, negative.m_values = {-3, 7};
  // Passing {} leaves the value unset, which is different from passing zero.
  const auto vo = [](const char* type, std::optional<double> value) {
    FlowConditionalFormatValueObject v;
    v.m_type = type;
    v.m_value = value;
    return v;
  };
  // The stats pointer refers to one of the locals above, which live as long as the table does.
  struct Case {
    FlowConditionalFormatValueObject vo;
    const ValueStatistics* stats;
    double expected;
  };
  // Half of the way from 10 to 30 is 20. The 50th percentile of four values falls on position 1.5
  // counted from 0, halfway between 2 and 3, hence 2.5. autoMin is the smaller of zero and the
  // minimum: 0 for 10..30, but -3 for -3..7. A "num" without a value counts as 0.
  const Case cases[] = {
      {vo("percent", 50), &range, 20},      {vo("percentile", 50), &four, 2.5}, {vo("min", {}), &four, 1},
      {vo("max", {}), &four, 4},            {vo("autoMin", {}), &range, 0},     {vo("autoMin", {}), &negative, -3},
      {vo("autoMax", {}), &negative, 7},    {vo("num", {}), &four, 0},          {vo("num", 12), &four, 12},
      // Percentiles beyond 0..100 stay within the values.
      {vo("percentile", 150), &four, 4},    {vo("percentile", -20), &four, 1},
  };
  // No case has a formula, so a null evaluator will do here.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(ValueObjectValue(c.vo, *c.stats, nullptr), c.expected) << *c.vo.m_type;
  ValueStatistics one;
  one.m_min = one.m_max = 5, one.m_values = {5};
  // With one value there is nothing to interpolate, so any percentile is that value. Empty
  // statistics give 0 instead of reading from an empty list.
  EXPECT_DOUBLE_EQ(Percentile(one, 0.5), 5);
  EXPECT_DOUBLE_EQ(Percentile(ValueStatistics{}, 0.5), 0);
  // A formula threshold takes its number from the evaluator.
  FlowConditionalFormatValueObject f;
  // The value stays unset and the stub ignores the formula text, so 42 can come from nowhere but
  // the evaluator.
  f.m_type = "num";
  f.m_formula = "$B$1";
  EXPECT_DOUBLE_EQ(ValueObjectValue(f, four, [](const std::string&) { return 42.0; }), 42);
  FlowConditionalFormatValueObject untyped;
  // A value object without a type is an error and does not fall back to zero, unlike a "num"
  // without a value.
  EXPECT_THROW(ValueObjectValue(untyped, four, nullptr), OOXMLException);

  // Black to white: the midpoint is 127 on every channel.
  EXPECT_EQ(ColorScaleColor({0, 10}, {0xFF000000u, 0xFFFFFFFFu}, 5), 0xFF7F7F7Fu);
  // A value below the first threshold or above the last one takes the colour of that end; nothing
  // is extrapolated.
  EXPECT_EQ(ColorScaleColor({0, 10}, {0xFF000000u, 0xFFFFFFFFu}, -1), 0xFF000000u);
  EXPECT_EQ(ColorScaleColor({0, 10}, {0xFF000000u, 0xFFFFFFFFu}, 11), 0xFFFFFFFFu);
  // A value that sits exactly on the middle threshold gets the pure middle colour.
  EXPECT_EQ(ColorScaleColor({0, 5, 10}, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}, 5), 0xFF00FF00u);
  // 7.5 is halfway between the second and third thresholds, so green falls from 255 to 127.5 while
  // blue rises to 127.5. Both are cut to 127, which is 7F.
  EXPECT_EQ(ColorScaleColor({0, 5, 10}, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}, 7.5), 0xFF007F7Fu);
  // Equal thresholds give the first colour, never a division by zero.
  EXPECT_EQ(ColorScaleColor({3, 3}, {0xFF000000u, 0xFFFFFFFFu}, 3), 0xFF000000u);
}

// Which cells of A1:An each rule picks, by value.
TEST(ConditionalFormatRules, PredicatesPickTheirCells) {
  // picked[i] belongs to values[i] and row i + 1. The check loop runs over picked, so both lists
  // need the same length for every row to be looked at.
  struct Case {
    const char* what;
    std::vector<double> values;
    std::string rule;
    std::vector<bool> picked;
  };
  // In "top 3 with ties" the third largest value is 8, so all three eights are taken and four
  // cells match. Ten percent of five cells is half a cell, yet one is still picked. For 1, 1, 1, 9
  // the mean is 3 and the standard deviation about 3.5 (4 with the sample formula), so only 9 lies
  // above the limit. For 1, 2, 9 the mean is 4, which puts 1 and 2 below it.
  const Case cases[] = {
      {"between, operands either way", {7, 4, 11},
       "<cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" operator=\"between\"><formula>10</formula><formula>5</formula></cfRule>",
       {true, false, false}},
      {"notBetween", {7, 4, 11},
       "<cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" operator=\"notBetween\"><formula>5</formula><formula>10</formula></cfRule>",
       {false, true, true}},
      {"lessThanOrEqual", {5, 6},
       "<cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" operator=\"lessThanOrEqual\"><formula>5</formula></cfRule>",
       {true, false}},
      {"against another cell", {3, 9},
       "<cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" operator=\"greaterThan\"><formula>$A$1</formula></cfRule>",
       {false, true}},
      {"top 3 with ties", {9, 8, 8, 8, 1}, "<cfRule type=\"top10\" dxfId=\"0\" priority=\"1\" rank=\"3\"/>",
       {true, true, true, true, false}},
      {"rank 0 still takes the largest", {2, 5}, "<cfRule type=\"top10\" dxfId=\"0\" priority=\"1\" rank=\"0\"/>",
       {false, true}},
      {"10 percent of 5 cells", {1, 2, 3, 4, 5},
       "<cfRule type=\"top10\" dxfId=\"0\" priority=\"1\" rank=\"10\" percent=\"1\"/>", {false, false, false, false, true}},
      {"a huge percent does not wrap", {1, 2, 3},
       "<cfRule type=\"top10\" dxfId=\"0\" priority=\"1\" rank=\"4294967295\" percent=\"1\"/>", {true, true, true}},
      {"bottom 1 with a tie", {3, 1, 1}, "<cfRule type=\"top10\" dxfId=\"0\" priority=\"1\" rank=\"1\" bottom=\"1\"/>",
       {false, true, true}},
      {"above mean + 1 sd", {1, 1, 1, 9},
       "<cfRule type=\"aboveAverage\" dxfId=\"0\" priority=\"1\" stdDev=\"1\"/>", {false, false, false, true}},
      {"below average", {1, 2, 9}, "<cfRule type=\"aboveAverage\" dxfId=\"0\" priority=\"1\" aboveAverage=\"0\"/>",
       {true, true, false}},
      {"duplicates", {1, 2, 1}, "<cfRule type=\"duplicateValues\" dxfId=\"0\" priority=\"1\"/>", {true, false, true}},
      {"uniques", {1, 2, 1}, "<cfRule type=\"uniqueValues\" dxfId=\"0\" priority=\"1\"/>", {false, true, false}},
      {"a constant text is never true", {1},
       "<cfRule type=\"expression\" dxfId=\"0\" priority=\"1\"><formula>\"x\"</formula></cfRule>", {false}},
      {"expression relative to the range", {4, 6, 2},
       "<cfRule type=\"expression\" dxfId=\"0\" priority=\"1\"><formula>A1&gt;3</formula></cfRule>", {true, true, false}},
      {"expression on the row", {0, 0, 0, 0},
       "<cfRule type=\"expression\" dxfId=\"0\" priority=\"1\"><formula>MOD(ROW(),2)=0</formula></cfRule>",
       {false, true, false, true}},
      {"timePeriod far in the past", {100},
       "<cfRule type=\"timePeriod\" dxfId=\"0\" priority=\"1\" timePeriod=\"today\"><formula>FLOOR(A1,1)=TODAY()</formula></cfRule>",
       {false}},
      {"unknown type", {1}, "<cfRule type=\"somethingNew\" dxfId=\"0\" priority=\"1\"/>", {false}},
  };
  // Formulas are written for the top left cell of the range. A1>3 therefore tests A2 on row 2,
  // while $A$1 stays put: row 1 compares 3 with itself and fails, and row 2 finds 9 > 3.
  for (const Case& c : cases) {
    const std::string sqref = "A1:A" + std::to_string(c.values.size());
    // Each case gets a workbook of its own, so one rule cannot touch the result of another.
    Sheet s(Column(c.values) + Formatting(sqref, c.rule), kStyles);
    // Only whether the rule holds matters here, so the count is reduced to yes or no before it is
    // compared.
    for (size_t i = 0; i < c.picked.size(); ++i)
      EXPECT_EQ(s.Entries(static_cast<UInt32>(i + 1), 1) > 0, c.picked[i]) << c.what << ", row " << i + 1;
  }
}

TEST(ConditionalFormatRules, ColorScalesColourTheirCells) {
  // Thresholds and colours pair up by position: low goes with black and high with white.
  const auto scale = [](const char* low, const char* high) {
    return Formatting("A1:A3", std::string("<cfRule type=\"colorScale\" priority=\"1\"><colorScale>") + low + high +
                                   "<color rgb=\"FF000000\"/><color rgb=\"FFFFFFFF\"/></colorScale></cfRule>");
  };
  // No styles are passed, because a colour scale brings its own colours and does not refer to a
  // differential format.
  Sheet s(Column({0, 5, 10}) + scale("<cfvo type=\"min\"/>", "<cfvo type=\"max\"/>"));
  // A colour scale adds one entry per cell, with the worked-out colour in the entry itself. The
  // value 5 lies halfway between 0 and 10, so its channels are 127.
  ASSERT_EQ(s.Entries(2, 1), 1u);
  EXPECT_EQ(s.At(1, 1)->m_formats[0].m_color, 0xFF000000u);
  EXPECT_EQ(s.At(2, 1)->m_formats[0].m_color, 0xFF7F7F7Fu);
  EXPECT_EQ(s.At(3, 1)->m_formats[0].m_color, 0xFFFFFFFFu);
  // Thresholds out of order paint nothing and say so.
  Sheet inverted(Column({0, 5, 10}) + scale("<cfvo type=\"num\" val=\"10\"/>", "<cfvo type=\"num\" val=\"0\"/>"));
  EXPECT_EQ(inverted.Entries(2, 1), 0u);
  EXPECT_TRUE(inverted.Warned("thresholds out of order"));
}

TEST(ConditionalFormatRules, TextRulesCompareWithoutCase) {
  // The position in this list is the shared-string index: 0 is xabcx, 1 is xyz, 2 is Apple, 3 is
  // apple and 4 is b.
  const std::string strings = "<si><t>xabcx</t></si><si><t>xyz</t></si><si><t>Apple</t></si><si><t>apple</t></si>"
                              "<si><t>b</t></si>";
  // Cells with t="s" hold such an index and not a number, so A1 reads xabcx and B1 reads Apple.
  const std::string data =
      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>2</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" t=\"s\"><v>3</v></c></row>"
      "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>4</v></c></row></sheetData>";
  // The rules on A1:A2 use capital letters against lower-case cells. The notContainsText rule has
  // only a formula and no text; if it applied, the counts for column A would be higher. Duplicate
  // and unique exclude each other, so every cell in B1:B3 gets exactly one entry.
  Sheet s(data +
              Formatting("A1:A2", "<cfRule type=\"containsText\" dxfId=\"0\" priority=\"1\" operator=\"containsText\" text=\"ABC\"/>") +
              Formatting("A1:A2", "<cfRule type=\"endsWith\" dxfId=\"0\" priority=\"2\" operator=\"endsWith\" text=\"Z\"/>") +
              Formatting("A1:A2", "<cfRule type=\"notContainsText\" dxfId=\"0\" priority=\"3\" operator=\"notContains\"><formula>A1</formula></cfRule>") +
              Formatting("B1:B3", "<cfRule type=\"duplicateValues\" dxfId=\"0\" priority=\"4\"/>") +
              Formatting("B1:B3", "<cfRule type=\"uniqueValues\" dxfId=\"0\" priority=\"5\"/>"),
          kStyles, strings);
  EXPECT_EQ(s.Entries(1, 1), 1u);  // xabcx contains abc
  EXPECT_EQ(s.Entries(2, 1), 1u);  // xyz ends with z; the text-less rule picks nothing
  EXPECT_EQ(s.Entries(1, 2), 1u);  // Apple and apple are duplicates
  EXPECT_EQ(s.Entries(2, 2), 1u);
  EXPECT_EQ(s.Entries(3, 2), 1u);  // b is unique
}

TEST(ConditionalFormatRules, EntriesFollowPriorityAndStopIfTrueEndsLowerRules) {
  // Format 0 is red and format 1 is blue, so the format pointer of an entry shows which rule made
  // it.
  const std::string styles =
      "<dxfs count=\"2\"><dxf><fill><patternFill><bgColor rgb=\"FFFF0000\"/></patternFill></fill></dxf>"
      "<dxf><fill><patternFill><bgColor rgb=\"FF0000FF\"/></patternFill></fill></dxf></dxfs>";
  // The rules stand in the order 5, 2, 1 and in two blocks, so the outcome has to follow priority
  // across blocks and not document order. All three conditions hold for 10, but priority 1 comes
  // first and stops the others. For 3 only "greater than 0" holds.
  Sheet s(Column({10, 3}) +
              Formatting("A1:A2", "<cfRule type=\"cellIs\" dxfId=\"1\" priority=\"5\" operator=\"greaterThan\"><formula>0</formula></cfRule>"
                                  "<cfRule type=\"cellIs\" dxfId=\"0\" priority=\"2\" operator=\"greaterThan\"><formula>5</formula></cfRule>") +
              Formatting("A1:A2", "<cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" stopIfTrue=\"1\" operator=\"greaterThan\"><formula>8</formula></cfRule>"),
          styles);
  // A1: the stopping rule holds, and nothing after it applies.
  ASSERT_EQ(s.Entries(1, 1), 1u);
  EXPECT_EQ(s.At(1, 1)->m_formats[0].m_priority, 1);
  // A2: only the lowest rule holds.
  ASSERT_EQ(s.Entries(2, 1), 1u);
  EXPECT_EQ(s.At(2, 1)->m_formats[0].m_priority, 5);
  // The entry points to the differential format chosen by dxfId="1", the blue one.
  const FlowDifferentialFormat* blue = s.At(2, 1)->m_formats[0].m_format;
  ASSERT_NE(blue, nullptr);
  ASSERT_TRUE(blue->m_fill);
  EXPECT_EQ(blue->m_fill->m_bg_color.m_rgb, 0xFF0000FFu);
}

TEST(ConditionalFormatRules, IconThresholdsAndReverse) {
  const std::string set3 = "<cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"33\"/><cfvo type=\"percent\" val=\"67\"/>";
  // The values span 0 to 100, so a percent threshold equals the cell value at which it lies: 33
  // percent is 33.
  const std::vector<double> values = {0, 10, 33, 34, 50, 80, 100};
  struct Case {
    const char* what;
    std::string rule;
    // The expected icon index for each row, counted from 0 within the set.
    std::vector<Int32> icons;
  };
  // A value equal to a threshold normally reaches it, so 33 gets icon 1. With gte="0" it has to be
  // greater, so 33 stays at icon 0 and 34 is the first to get icon 1. Reversing a set of three
  // turns index i into 2 - i, so 0 becomes 2 and 1 stays.
  const Case cases[] = {
      {"percent thresholds", "<iconSet>" + set3 + "</iconSet>", {0, 0, 1, 1, 1, 2, 2}},
      {"second threshold not gte",
       "<iconSet><cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"33\" gte=\"0\"/><cfvo type=\"percent\" val=\"67\"/></iconSet>",
       {0, 0, 0, 1, 1, 2, 2}},
      {"reversed", "<iconSet reverse=\"1\">" + set3 + "</iconSet>", {2, 2, 1, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    Sheet s(Column(values) + Formatting("A1:A7", "<cfRule type=\"iconSet\" priority=\"1\">" + c.rule + "</cfRule>"));
    for (size_t i = 0; i < values.size(); ++i) {
      const ConditionalCellResult* r = s.At(static_cast<UInt32>(i + 1), 1);
      ASSERT_TRUE(r && r->m_icon) << c.what << ", row " << i + 1;
      // These rules name no icon set, so this is the default one.
      EXPECT_EQ(r->m_icon->m_set, "3TrafficLights1");
      EXPECT_EQ(r->m_icon->m_index, c.icons[i]) << c.what << ", value " << values[i];
    }
  }
  // showValue 0 hides the values; "NoIcons" draws nothing.
  Sheet hidden(Column({1, 2, 3}) +
               Formatting("A1:A3", "<cfRule type=\"iconSet\" priority=\"1\"><iconSet iconSet=\"NoIcons\" showValue=\"0\">" + set3 +
                                       "</iconSet></cfRule>"));
  // The cell has a result although no icon is drawn, because the result also carries the flag that
  // hides the value.
  ASSERT_NE(hidden.At(1, 1), nullptr);
  EXPECT_TRUE(hidden.At(1, 1)->m_value_hidden);
  EXPECT_FALSE(hidden.At(1, 1)->m_icon);
}

TEST(ConditionalFormatRules, DataBarsAndTheirAxis) {
  // The extra text is put straight behind the element name, so it has to begin with a space when
  // it holds an attribute.
  const auto bars = [](const std::vector<double>& values, const std::string& extra, const std::string& cfvos) {
    return Column(values) +
           Formatting("A1:A" + std::to_string(values.size()),
                      "<cfRule type=\"dataBar\" priority=\"1\"><dataBar" + extra + ">" + cfvos +
                          "<color rgb=\"FF00B050\"/></dataBar></cfRule>");
  };
  const std::string minmax = "<cfvo type=\"min\"/><cfvo type=\"max\"/>";
  Sheet plain(bars({0, 5, 10}, "", minmax));
  ASSERT_TRUE(plain.At(3, 1) && plain.At(3, 1)->m_data_bar);
  // The length is the share of the way from minimum to maximum, so 5 in 0..10 gives 0.5. The
  // minimum itself gives an empty bar, not a missing one.
  EXPECT_DOUBLE_EQ(plain.At(1, 1)->m_data_bar->m_length, 0);
  EXPECT_DOUBLE_EQ(plain.At(2, 1)->m_data_bar->m_length, 0.5);
  EXPECT_DOUBLE_EQ(plain.At(3, 1)->m_data_bar->m_length, 1);
  EXPECT_EQ(plain.At(3, 1)->m_data_bar->m_axis_color, 0u);  // no negative values: no axis
  EXPECT_EQ(plain.At(3, 1)->m_data_bar->m_color, 0xFF00B050u);
  // Values on both sides of zero: the axis stands where zero falls.
  Sheet both(bars({-10, 30}, "", minmax));
  ASSERT_TRUE(both.At(1, 1) && both.At(1, 1)->m_data_bar);
  EXPECT_DOUBLE_EQ(both.At(1, 1)->m_data_bar->m_axis, 0.25);
  EXPECT_DOUBLE_EQ(both.At(1, 1)->m_data_bar->m_length, -0.25);
  EXPECT_DOUBLE_EQ(both.At(2, 1)->m_data_bar->m_length, 0.75);
  // The rule names no axis colour, so the axis that the negative value calls for is black.
  EXPECT_EQ(both.At(1, 1)->m_data_bar->m_axis_color, 0xFF000000u);
  // Equal thresholds give empty bars, never NaN lengths.
  Sheet equal(bars({4, 4}, "", minmax));
  ASSERT_TRUE(equal.At(1, 1) && equal.At(1, 1)->m_data_bar);
  EXPECT_DOUBLE_EQ(equal.At(1, 1)->m_data_bar->m_length, 0);
  EXPECT_DOUBLE_EQ(equal.At(1, 1)->m_data_bar->m_axis, 0);
  // Clamped to the thresholds; showValue 0 hides the text.
  Sheet clamped(bars({-5, 5, 50}, " showValue=\"0\"", "<cfvo type=\"num\" val=\"0\"/><cfvo type=\"num\" val=\"10\"/>"));
  EXPECT_DOUBLE_EQ(clamped.At(1, 1)->m_data_bar->m_length, 0);
  EXPECT_DOUBLE_EQ(clamped.At(3, 1)->m_data_bar->m_length, 1);
  EXPECT_TRUE(clamped.At(2, 1)->m_value_hidden);
}

// The extension form of a data bar lends the main form its negative colour
// and axis; extension rules read their thresholds from formula children.
TEST(ConditionalFormatRules, ExtensionFormsAreRead) {
  // The data bar in the sheet and the one in the extension are joined by their shared id {1}. The
  // extension icon set has id {2}, with no partner in the main part, and so stands as a rule of
  // its own.
  const std::string body =
      Column({-5, 5}) +
      Formatting("A1:A2",
                 "<cfRule type=\"dataBar\" priority=\"1\"><dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/>"
                 "<color rgb=\"FF00B050\"/></dataBar><extLst><ext uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\" "
                 "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:id>{1}</x14:id></ext>"
                 "</extLst></cfRule>") +
      "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" "
      "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:conditionalFormattings>"
      "<x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
      "<x14:cfRule type=\"dataBar\" id=\"{1}\"><x14:dataBar><x14:cfvo type=\"autoMin\"/><x14:cfvo type=\"autoMax\"/>"
      "<x14:negativeFillColor rgb=\"FFFF0000\"/><x14:axisColor rgb=\"FF00FF00\"/></x14:dataBar></x14:cfRule>"
      "<xm:sqref>A1:A2</xm:sqref></x14:conditionalFormatting>"
      "<x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
      "<x14:cfRule type=\"iconSet\" priority=\"2\" id=\"{2}\"><x14:iconSet iconSet=\"3Arrows\">"
      "<x14:cfvo type=\"percent\"><xm:f>0</xm:f></x14:cfvo><x14:cfvo type=\"num\"><xm:f>0</xm:f></x14:cfvo>"
      "<x14:cfvo type=\"num\"><xm:f>4</xm:f></x14:cfvo></x14:iconSet></x14:cfRule>"
      "<xm:sqref>A1:A2</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>";
  Sheet s(body);
  // The extension data bar only adds to its partner and makes no entry, so the main block and the
  // extension icon set give two.
  ASSERT_EQ(s.converter.Sheets()[0]->m_conditional_formats.size(), 2u);
  const ConditionalCellResult* neg = s.At(1, 1);
  ASSERT_TRUE(neg && neg->m_data_bar);
  // The value -5 takes the negative colour from the extension, while 5 keeps the colour of the
  // main form.
  EXPECT_EQ(neg->m_data_bar->m_color, 0xFFFF0000u);
  EXPECT_EQ(neg->m_data_bar->m_axis_color, 0xFF00FF00u);
  EXPECT_EQ(s.At(2, 1)->m_data_bar->m_color, 0xFF00B050u);
  ASSERT_TRUE(neg->m_icon && s.At(2, 1)->m_icon);
  EXPECT_EQ(neg->m_icon->m_set, "3Arrows");
  // Zero percent of the range -5..5 is -5, and the other thresholds are 0 and 4. So -5 reaches
  // only the first and gets icon 0, while 5 passes all three and gets icon 2.
  EXPECT_EQ(neg->m_icon->m_index, 0);
  EXPECT_EQ(s.At(2, 1)->m_icon->m_index, 2);
}

// Custom icons take their set and id from the matched threshold's cfIcon;
// an id outside the set keeps the threshold's own place.
TEST(ConditionalFormatRules, CustomIconsTakeTheirOwnSets) {
  // The thresholds 0, 4 and 8 meet the values 0, 5 and 10, so each row matches a different
  // threshold and with it a different cfIcon.
  const std::string body =
      Column({0, 5, 10}) +
      "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" "
      "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:conditionalFormattings>"
      "<x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
      "<x14:cfRule type=\"iconSet\" priority=\"1\" id=\"{3}\"><x14:iconSet iconSet=\"3Arrows\" custom=\"1\">"
      "<x14:cfvo type=\"num\"><xm:f>0</xm:f></x14:cfvo><x14:cfvo type=\"num\"><xm:f>4</xm:f></x14:cfvo>"
      "<x14:cfvo type=\"num\"><xm:f>8</xm:f></x14:cfvo><x14:cfIcon iconSet=\"3Flags\" iconId=\"0\"/>"
      "<x14:cfIcon iconSet=\"3Flags\" iconId=\"9\"/><x14:cfIcon iconSet=\"3Symbols\" iconId=\"2\"/>"
      "</x14:iconSet></x14:cfRule><xm:sqref>A1:A3</xm:sqref></x14:conditionalFormatting>"
      "</x14:conditionalFormattings></ext></extLst>";
  Sheet s(body);
  // The second row asks for icon 9 of 3Flags, which has only three. It keeps the set but uses 1,
  // the place of its threshold.
  const std::pair<const char*, Int32> expected[] = {{"3Flags", 0}, {"3Flags", 1}, {"3Symbols", 2}};
  for (UInt32 row = 1; row <= 3; ++row) {
    const ConditionalCellResult* r = s.At(row, 1);
    ASSERT_TRUE(r && r->m_icon) << row;
    EXPECT_EQ(r->m_icon->m_set, expected[row - 1].first) << row;
    EXPECT_EQ(r->m_icon->m_index, expected[row - 1].second) << row;
  }
}

// Broken rules are reported and left out; the others still apply, and a
// rule over the whole sheet costs no more than the cells it holds.
TEST(ConditionalFormatRules, BadRulesAreReportedAndSkipped) {
  // Priorities 2, 3 and 5 have too few thresholds, priority 4 has no type, and the last block has
  // a range that cannot be read. The whole-sheet block is well formed and has to work in spite of
  // its neighbours.
  Sheet s(Column({1, 60}) +
              Formatting("A1:A2", "<cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\"><formula>5</formula></cfRule>") +
              Formatting("A1:A2", "<cfRule type=\"colorScale\" priority=\"2\"><colorScale><cfvo type=\"min\"/>"
                                  "<color rgb=\"FF000000\"/></colorScale></cfRule>") +
              Formatting("A1:A2", "<cfRule type=\"dataBar\" priority=\"3\"><dataBar><cfvo type=\"min\"/>"
                                  "<color rgb=\"FF000000\"/></dataBar></cfRule>") +
              Formatting("A1:A2", "<cfRule priority=\"4\" dxfId=\"0\"/>") +
              Formatting("A1:A2", "<cfRule type=\"iconSet\" priority=\"5\"><iconSet><cfvo type=\"min\"/></iconSet></cfRule>") +
              Formatting("A1:XFD1048576", "<cfRule type=\"expression\" dxfId=\"0\" priority=\"6\"><formula>A1&gt;50</formula></cfRule>"
                                          "<cfRule type=\"containsBlanks\" dxfId=\"0\" priority=\"7\"/>") +
              Formatting("not a range", "<cfRule type=\"containsBlanks\" dxfId=\"0\" priority=\"8\"/>"),
          kStyles);
  EXPECT_TRUE(s.Warned("Conditional-format rule 1 of range \"A1:A2\" is left out"));
  EXPECT_TRUE(s.Warned("Expected 2 cfvo within DataBar"));
  // Some of the expected texts read like the checked condition itself, so rewording such a
  // condition can change the warning and fail this test.
  EXPECT_TRUE(s.Warned("m_rule.m_color_scale && m_rule.m_color_scale->m_cfvos.size() >= 2"));
  EXPECT_TRUE(s.Warned("m_rule.m_icon_set->m_cfvos.size() >= 3"));
  EXPECT_TRUE(s.Warned("it has no type"));
  EXPECT_TRUE(s.Warned("formatrange.SolveReferenceString()"));
  // 1 is not above 50, so A1 gets nothing. For A2 the formula shifts to A2>50, and 60 gives the
  // single entry. Neither cell is blank, so the containsBlanks rule adds none.
  EXPECT_EQ(s.Entries(1, 1), 0u);
  EXPECT_EQ(s.Entries(2, 1), 1u);
  // Only the used extent is walked: positions without cells get nothing
  // from the blank rule.
  EXPECT_LE(s.builder.ConditionalFormats().Size(), 2u);
}

TEST(Sparklines, GroupsAreReadWithTheirDefaults) {
  // The first sparkline has a source range and a cell, the second only a range. The second group
  // is empty, so whatever it reports is a default.
  const std::string body =
      Column({1, 2}) +
      "<extLst><ext uri=\"{05C60535-1F16-4fd2-B633-F4F36F0B64E0}\" "
      "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
      "<x14:sparklineGroups xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
      "<x14:sparklineGroup type=\"column\" lineWeight=\"2.25\" high=\"1\"><x14:colorSeries rgb=\"FF0000FF\"/>"
      "<x14:sparklines><x14:sparkline><xm:f>S!A1:A2</xm:f><xm:sqref>C4</xm:sqref></x14:sparkline>"
      "<x14:sparkline><xm:f>S!A1:A2</xm:f></x14:sparkline></x14:sparklines></x14:sparklineGroup>"
      "<x14:sparklineGroup/></x14:sparklineGroups></ext></extLst>";
  Sheet s(body);
  // The groups are read from the converter's sheet and not from the builder, because they are
  // already there once the sheet is loaded.
  const auto& groups = s.converter.Sheets()[0]->m_sparkline_groups;
  ASSERT_EQ(groups.size(), 2u);
  const FlowSparklineGroup& g = groups[0];
  EXPECT_EQ(g.m_type, "column");
  EXPECT_DOUBLE_EQ(g.m_line_weight, 2.25);
  EXPECT_TRUE(g.m_high);
  EXPECT_FALSE(g.m_low);
  ASSERT_TRUE(g.m_color_series);
  EXPECT_EQ(g.m_color_series->m_rgb, 0xFF0000FFu);
  ASSERT_EQ(g.m_sparklines.size(), 2u);
  EXPECT_EQ(g.m_sparklines[0].m_formula, "S!A1:A2");
  // C4 is kept as row 4 and column 3, both counted from 1.
  EXPECT_EQ(g.m_sparklines[0].m_row, 4);
  EXPECT_EQ(g.m_sparklines[0].m_column, 3);
  // Without a cell a sparkline has none and raises no extent.
  EXPECT_EQ(g.m_sparklines[1].m_row, -1);
  // The extents lie one past the furthest sparkline: row 4 gives 5 and column 3 gives 4. A group
  // without placed sparklines stays at 0 and 0.
  EXPECT_EQ(g.m_extents[0], 5);
  EXPECT_EQ(g.m_extents[1], 4);
  const FlowSparklineGroup& empty = groups[1];
  EXPECT_EQ(empty.m_type, "line");
  EXPECT_DOUBLE_EQ(empty.m_line_weight, 0.75);
  EXPECT_EQ(empty.m_display_empty_cells_as, "zero");
  EXPECT_EQ(empty.m_min_axis_type, "individual");
  EXPECT_TRUE(empty.m_sparklines.empty());
  EXPECT_EQ(empty.m_extents[0], 0);
  EXPECT_EQ(empty.m_extents[1], 0);
}

TEST(ConditionalFormatDrawings, IconsAndBarsRecordPaths) {
  const char* const sets[] = {"3Arrows", "3ArrowsGray", "4Arrows", "5Arrows", "3Flags", "3TrafficLights1",
                              "3TrafficLights2", "4TrafficLights", "4RedToBlack", "3Signs", "3Symbols", "3Symbols2",
                              "3Stars", "3Triangles", "4Rating", "5Rating", "5Quarters", "5Boxes"};
  // The largest sets have five icons, 0 to 4, so indexes -1 and 5 lie outside every set. They
  // still have to draw something within the same limits.
  for (const char* set : sets)
    for (Int32 index = -1; index <= 5; ++index) {
      Layout::BasicContentBuffer b;
      // The glyph is centred on the pen, so a size of 432 reaches 216 to either side. The limit of
      // 230 leaves a little room for outlines.
      DrawIcon(b, set, index, 432);
      const Layout::IntBox box = b.GetBBox();
      EXPECT_GT(b.GetElementCount(), 0u) << set;
      // Every glyph stays in its box around the pen.
      EXPECT_GE(box.x, -230) << set << " " << index;
      EXPECT_LE(box.x + box.width, 230) << set << " " << index;
    }
  Layout::BasicContentBuffer none;
  // An unknown set name draws nothing, whereas an index outside a known set still gives a glyph.
  DrawIcon(none, "NotASet", 0, 432);
  EXPECT_EQ(none.GetElementCount(), 0u);
  DataBarShape bar;
  // On a width of 400 the axis lies at 100, and a length of -0.25 runs 100 back from it, so the
  // bar covers 0 to 100.
  bar.m_axis = 0.25, bar.m_length = -0.25, bar.m_color = 0xFFFF0000u;
  Layout::BasicContentBuffer b;
  DrawDataBar(b, bar, 400, 200);
  const Layout::IntBox box = b.GetBBox();
  EXPECT_NEAR(box.x, 0, 2);
  EXPECT_NEAR(box.width, 100, 2);
  // Mirroring puts the same bar at the other end, from 300 to 400.
  bar.m_right_to_left = true;
  Layout::BasicContentBuffer mirrored;
  DrawDataBar(mirrored, bar, 400, 200);
  EXPECT_NEAR(mirrored.GetBBox().x, 300, 2);
  // A sparkline stays in its box, gaps and all; no values draw nothing.
  SparklineShape line;
  // The empty entry is a gap in the series. The shape does not get its scale from the values here:
  // the minimum and maximum are set by hand to match -2 and 3.
  line.m_values = {1.0, std::nullopt, 3.0, -2.0};
  line.m_min = -2, line.m_max = 3, line.m_markers = 0xFF00FF00u, line.m_axis = 0xFF000000u;
  for (const char* type : {"line", "column", "stacked"}) {
    line.m_type = type;
    Layout::BasicContentBuffer spark;
    // The allowance of 40 around the 400 by 200 box leaves room for markers and line ends.
    DrawSparkline(spark, line, 400, 200);
    const Layout::IntBox sb = spark.GetBBox();
    EXPECT_GE(sb.x, -40) << type;
    EXPECT_LE(sb.x + sb.width, 440) << type;
    EXPECT_GE(sb.y, -40) << type;
    EXPECT_LE(sb.y + sb.height, 240) << type;
  }
  // The shape keeps its colours and its last type, so only the missing values can be why nothing
  // is drawn.
  line.m_values.clear();
  Layout::BasicContentBuffer nothing;
  DrawSparkline(nothing, line, 400, 200);
  EXPECT_EQ(nothing.GetElementCount(), 0u);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
