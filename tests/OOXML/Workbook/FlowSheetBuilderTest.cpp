/*
 * Checks how a worksheet is cut into pages, measured and turned into cell text. The break,
 * date-code and number helpers are called directly. The other tests load a workbook through Built
 * and drive a FlowSheetBuilder themselves, in the order extent, sizes, bands, reading only what
 * the steps run so far have filled in. Cell formatting needs none of these steps. Sizes are whole
 * numbers at 2880 to the inch, or 40 to the point, which is where most of the expected values come
 * from.
 */
#include "OOXML/Workbook/FlowSheetBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "OOXML/Workbook/Excel2FlowConverter.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "Common/Options/JSONOptionsBase.h"
#include "OOXML/OfficeFileTestSupport.h"
#include "OOXML/WorkbookTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace Excel;
using namespace workbookkit;

TEST(SheetBands, BreaksMakeBands) {
  using B = std::vector<Band>;
  // A band is a start and a count, and a break is the index at which a new band begins. Break 5 in
  // 0..9 therefore gives {0, 5} and {5, 5}.
  EXPECT_EQ(BandsFromBreaks(0, 9, {}), (B{{0, 10}}));
  EXPECT_EQ(BandsFromBreaks(0, 9, {5}), (B{{0, 5}, {5, 5}}));
  // Breaks outside the range are ignored, here 1 and 20. Break 5 leaves entries 2 to 4 and 5 to 9.
  EXPECT_EQ(BandsFromBreaks(2, 9, {1, 5, 20}), (B{{2, 3}, {5, 5}}));
  // A range whose end lies before its start holds nothing and gives no bands.
  EXPECT_EQ(BandsFromBreaks(3, 2, {}), B{});
  // Rows of one inch, 3.5 inches a page, a manual break at 5.
  std::vector<Int32> sizes(12, 2880);
  std::vector<UInt32> breaks = {5};
  // Three rows of an inch fit on 3.5 inches and a fourth does not, so the first page ends at 3.
  // The manual break at 5 starts a new count, which leads to 8 and 11. The vector takes in the
  // manual breaks and comes back with the automatic ones merged in, in order.
  SearchBreaks(sizes, breaks, 3.5, 0, 11, 0, 0, 0);
  EXPECT_EQ(breaks, (std::vector<UInt32>{3, 5, 8, 11}));
  // A row taller than the page still makes its own band.
  std::vector<Int32> tall = {2880 * 10, 2880, 2880};
  std::vector<UInt32> none;
  // The ten-inch row gets a break behind it and none in front, so no empty band appears. The two
  // rows after it share a page.
  SearchBreaks(tall, none, 3.5, 0, 2, 0, 0, 0);
  EXPECT_EQ(none, (std::vector<UInt32>{1}));
  // The entry after a break is measured too: three columns of 3 inches on
  // 3.5-inch pages make three pages, after an automatic break or a manual one.
  const std::vector<Int32> wide = {2880 * 3, 2880 * 3, 2880 * 3};
  std::vector<UInt32> automatic;
  SearchBreaks(wide, automatic, 3.5, 0, 2, 0, 0, 0);
  EXPECT_EQ(automatic, (std::vector<UInt32>{1, 2}));
  const std::vector<Int32> four = {2880, 2880 * 3, 2880 * 3, 2880};
  std::vector<UInt32> manual = {1};
  // The manual break separates the first column. Then 3 + 3 inches is too much, which gives break
  // 2, and 3 + 1 inches is also more than 3.5, which gives break 3.
  SearchBreaks(four, manual, 3.5, 0, 3, 0, 0, 0);
  EXPECT_EQ(manual, (std::vector<UInt32>{1, 2, 3}));
}

TEST(SheetBands, DateCodesAndFontFactors) {
  // A date letter counts only where it works as a code. It does not when it is quoted, follows a
  // backslash, an underscore or an asterisk, or sits in a bracket such as [Red] or [$-409]. The
  // bracket in [h] is different: it means elapsed hours.
  const std::pair<const char*, bool> codes[] = {
      {"yyyy-mm-dd", true}, {"h:mm", true}, {"[h]:mm:ss", true}, {"0.00", false},
      {"\"m/s\" 0.0", false}, {"0.0\\m", false}, {"[Red]0.00", false}, {"#,##0_m", false},
      {"General", false}, {"d-mmm-yy", true}, {"[$-409]0.00", false}, {"0*s", false}};
  for (const auto& [code, date] : codes) EXPECT_EQ(IsDateFormatCode(code), date) << code;
  EXPECT_FLOAT_EQ(FontVerticalFactor("Calibri", 11), 0.968f);
  EXPECT_FLOAT_EQ(FontVerticalFactor("Arial", 7), 1.01333f);
  EXPECT_FLOAT_EQ(FontVerticalFactor("Arial", 99), 0.96633f);
}

TEST(SheetCells, GeneralNumbersFitTheCell) {
  // Eleven digits are written out in full and twelve turn scientific. The minus sign does not
  // count, so -99999999999 stays whole. Decimals are rounded to what is left, which removes the
  // noise from 99.990000000009999 and turns 2.0000000001 into 2. Negative zero loses its sign.
  const std::pair<double, const char*> cases[] = {
      {99.990000000009999, "99.99"}, {3.0000000000000002E-104, "3E-104"}, {1234.5678, "1234.5678"},
      {0.000123456789, "0.000123457"}, {123456789012.0, "1.23457E+11"}, {-17.5, "-17.5"}, {0, "0"},
      {12345678901.0, "12345678901"}, {1.0 / 3, "0.333333333"}, {42, "42"}, {-7, "-7"},
      {99999999999.0, "99999999999"}, {-99999999999.0, "-99999999999"}, {100000000000.0, "1E+11"},
      {1e10, "10000000000"}, {-0.0, "0"}, {2.0000000001, "2"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatGeneralNumber(value, "."), text) << value;
  EXPECT_EQ(FormatGeneralNumber(2.5, ","), "2,5");
}

// In a cell too narrow for the full text a General number loses decimals,
// then turns scientific; a small number never reads as 0, and a cell too
// narrow for any form gets none ("#").
TEST(SheetCells, GeneralNumbersShortenToTheirCell) {
  // With 7 characters 5102.725715 keeps two decimals. 0.000123 still shows a digit in 6
  // characters, but in 5 it would read as zero, so it becomes 1E-04. The shortest form of
  // 123456789 is 1E+08 with 5 characters, so a room of 3 gives an empty text.
  struct Case {
    double value;
    size_t room;  // characters
    const char* text;
  } cases[] = {{5102.725715, 20, "5102.725715"}, {5102.725715, 7, "5102.73"}, {1234.5678, 6, "1234.6"},
               {1234.5678, 4, "1235"},          {123456789, 7, "1.2E+08"},   {123456789, 6, "1E+08"},
               {0.000123, 6, "0.0001"},         {0.000123, 5, "1E-04"},      {123456789, 3, ""},
               {-2.5, 2, "-3"}};
  for (const Case& c : cases) {
    // The function under test only asks whether a text fits, so counting characters can replace
    // measuring a font here.
    const auto fits = [&](const std::string& t) { return t.size() <= c.room; };
    EXPECT_EQ(FitGeneralNumber(c.value, ".", fits), c.text) << c.value << " in " << c.room;
  }
  EXPECT_EQ(FitGeneralNumber(2.25, ",", [](const std::string& t) { return t.size() <= 3; }), "2,3");
}

// Takes a finished workbook and JSON options but runs no builder step, so each test decides how
// far to go. The fields are built in the order of their declaration and depend on those above
// them.
struct Built {
  explicit Built(const std::string& bytes, const std::string& json = "{}")
      : set(StringRef(json)), options(set), file(officetest::StreamOf(bytes), &options),
        converter(file, &options, nullptr) {}
  JSONOptionsBase set;
  OfficeToPDFOptions options;
  OfficeFileBase file;
  Excel2FlowConverter converter;
  FlowWorkSheet& Sheet(size_t i = 0) { return *converter.Sheets()[i]; }
};

TEST(SheetExtent, DefaultWidthsHeightsAndScale) {
  // The only cell is D1, so the extent is four columns and one row. Column 2 has width 0 and
  // column 3 is hidden; both must keep their place in the list with a size of 0.
  Built b(MakeWorkbook({{"S", "<sheetFormatPr defaultRowHeight=\"15\"/><cols><col min=\"2\" max=\"2\" width=\"0\"/>"
                              "<col min=\"3\" max=\"3\" width=\"20\" hidden=\"1\"/></cols>"
                              "<sheetData><row r=\"1\"><c r=\"D1\"><v>1</v></c></row></sheetData>"}}));
  FlowSheetBuilder builder(b.converter, b.Sheet(), true);
  builder.ComputeExtent();
  builder.ComputeSizes();
  // Carlito 11: 7-pixel digits, 8.7109375 characters, 61 pixels.
  EXPECT_DOUBLE_EQ(builder.DefaultColumnWidth(), 45.75);
  ASSERT_EQ(builder.ColumnWidths().size(), 4u);
  EXPECT_EQ(builder.ColumnWidths()[0], 1830);
  EXPECT_EQ(builder.ColumnWidths()[1], 0);  // width 0, not hidden
  EXPECT_EQ(builder.ColumnWidths()[2], 0);  // hidden
  // Widths in characters count the digit's own advance (5.575 pt for
  // Carlito 11), not its whole pixels.
  Built wide(MakeWorkbook({{"S", "<cols><col min=\"1\" max=\"1\" width=\"13\"/></cols>"
                                 "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"}}));
  FlowSheetBuilder wide_builder(wide.converter, wide.Sheet(), true);
  wide_builder.ComputeExtent();
  wide_builder.ComputeSizes();
  ASSERT_EQ(wide_builder.ColumnWidths().size(), 1u);
  // The factor 0.025 turns the stored unit back into points. Thirteen digits of 5.575 points make
  // about 72.5, which lies within the tolerance.
  EXPECT_NEAR(wide_builder.ColumnWidths()[0] * 0.025, 72.6, 0.5);
  ASSERT_EQ(builder.RowHeights().size(), 1u);
  // The default height of 15 points is 15 * 40 = 600.
  EXPECT_EQ(builder.RowHeights()[0], 600);
}

// A sheet's digit width is its default font's, measured as the measurer
// sets the digits, whatever the font's colour and whichever workbook of the
// process measured that font first.
TEST(SheetExtent, DigitWidthsAreTheFontsWhateverItsColour) {
  struct Font {
    const char* face;
    double size;
  };
  // The plain font comes first and again last, so the final round shows whether the coloured fonts
  // in between changed a width that is kept across workbooks.
  const char* const colours[] = {"", "<color rgb=\"FFFF0000\"/>", "<color rgb=\"FF0000FF\"/>", ""};
  for (const Font& font : {Font{"Calibri", 11}, Font{"Arial", 10}, Font{"Times New Roman", 12}}) {
    // Negative until the first colour has been measured; every later colour of the same font must
    // give the same default width.
    double first_width = -1;
    for (const char* colour : colours) {
      const std::string styles = "<fonts count=\"1\"><font><sz val=\"" + std::to_string(font.size) + "\"/>" + colour +
                                 "<name val=\"" + font.face + "\"/></font></fonts>";
      Built b(MakeWorkbook({{"S", "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"}}, styles));
      FlowSheetBuilder builder(b.converter, b.Sheet(), true);
      builder.ComputeExtent();
      builder.ComputeSizes();
      // The expected width is measured with the converter's own document, so the test holds
      // whichever font the machine puts in place of the named one.
      Layout::SimpleTextStyle style;
      style.SetFontFace(font.face);
      style.SetFontSize(font.size);
      double widest = 0;
      for (char d = '0'; d <= '9'; ++d)
        widest = std::max<double>(widest, b.converter.GetRawFlowDoc()->EstimateTextSize(StringRef(&d, 1), &style).width);
      // One pixel at 96 to the inch is 30 units, so a digit is rounded to whole pixels and then
      // multiplied back: 7 pixels give 210.
      double px = std::nearbyint(widest * 96 / 2880);
      // Written as a negation so that a NaN width also ends up at 7 pixels.
      if (!(px >= 1)) px = 7;
      EXPECT_DOUBLE_EQ(builder.DigitWidth40(), px * 30) << font.face << colour;
      if (first_width < 0) first_width = builder.DefaultColumnWidth();
      EXPECT_DOUBLE_EQ(builder.DefaultColumnWidth(), first_width) << font.face << colour;
    }
  }
}

TEST(SheetExtent, HostileMergesAndScalesStayBounded) {
  // One filled cell carries a merge over nearly the whole sheet. Without a limit, the merge alone
  // would stretch the extent to over a million rows.
  Built b(MakeWorkbook({{"S", "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
                              "<mergeCells><mergeCell ref=\"A1:XFC1048575\"/></mergeCells>"
                              "<pageSetup scale=\"5\"/>"}}),
          "{\"ApplyPageBreaksToSheet\": true}");
  FlowSheetBuilder builder(b.converter, b.Sheet(), true);
  builder.ComputeExtent();
  EXPECT_LE(builder.NumRows(), 1025u);
  EXPECT_LE(builder.NumColumns(), 1025u);
  builder.ComputeSizes();
  builder.ComputeBands();
  // The scale is read after the bands are computed. A page scale of 5 percent is raised to 0.1,
  // and 500 percent further down is lowered to 4.
  EXPECT_DOUBLE_EQ(builder.Scale(), 0.1);
  Built big(MakeWorkbook({{"S", "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
                                "<pageSetup scale=\"500\"/>"}}),
            "{\"ApplyPageBreaksToSheet\": true}");
  FlowSheetBuilder scaled(big.converter, big.Sheet(), true);
  scaled.ComputeExtent();
  scaled.ComputeSizes();
  scaled.ComputeBands();
  EXPECT_DOUBLE_EQ(scaled.Scale(), 4.0);
}

// Sheets print on their paper unless the caller turns it off, whichever
// way their converter was made.
TEST(SheetBands, PagesFollowThePaperByDefault) {
  // A break with id 2 falls after row 2, so rows 1 and 2 form one band and row 3 the next. With
  // paper pages turned off, both the break and the 50 percent scale are ignored.
  const std::string sheet = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                            "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row></sheetData>"
                            "<pageSetup scale=\"50\"/><rowBreaks count=\"1\"><brk id=\"2\" man=\"1\"/></rowBreaks>";
  for (const auto& [json, printed] : {std::pair<const char*, bool>{"{}", true},
                                      {"{\"ApplyPageBreaksToSheet\": true}", true},
                                      {"{\"ApplyPageBreaksToSheet\": false}", false}}) {
    Built b(MakeWorkbook({{"S", sheet}}), json);
    FlowSheetBuilder builder(b.converter, b.Sheet(), true);
    builder.ComputeExtent();
    builder.ComputeSizes();
    builder.ComputeBands();
    EXPECT_EQ(builder.RowBands().size(), printed ? 2u : 1u) << json;
    EXPECT_DOUBLE_EQ(builder.Scale(), printed ? 0.5 : 1.0) << json;
  }
}

TEST(SheetCells, NumbersDatesAndTextsFormat) {
  // The s attribute of a cell is an index into cellXfs: 1 is the custom date format, 2 the
  // built-in percent with two decimals, and 3 the built-in format that shows negatives in red
  // parentheses.
  const std::string styles =
      "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></numFmts>"
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<cellXfs count=\"4\"><xf/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/><xf numFmtId=\"10\"/>"
      "<xf numFmtId=\"38\"/></cellXfs>";
  const std::string body =
      "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c><c r=\"B1\" s=\"2\"><v>0.25</v></c>"
      "<c r=\"C1\" t=\"b\"><v>0</v></c><c r=\"D1\" t=\"e\"><v>#N/A</v></c><c r=\"E1\" t=\"s\"><v>0</v></c>"
      "<c r=\"F1\" t=\"s\"><v>-1</v></c><c r=\"G1\" t=\"s\"><v>99</v></c><c r=\"H1\" s=\"3\"><v>-42</v></c>"
      "<c r=\"I1\" t=\"b\" s=\"2\"><v>1</v></c><c r=\"J1\" t=\"b\" s=\"1\"><v>0</v></c></row></sheetData>";
  // With the 1904 date system day 0 is 1904-01-01, so A1 with its value of 0 shows that date.
  Built b(MakeWorkbook({{"S", body}}, styles, "<si><t>shared</t></si>", "<workbookPr date1904=\"1\"/>"));
  FlowSheetBuilder builder(b.converter, b.Sheet(), true);
  // The cells keep the order of the XML, so index 0 is A1 and index 7 is H1.
  const FlowRow& row = b.Sheet().m_data->m_rows[0];
  ASSERT_EQ(row.m_cells.size(), 10u);
  const FlowFormattedValue negative = builder.FormatCell(row.m_cells[7], 1);
  EXPECT_EQ(negative.text, "(42)");
  ASSERT_TRUE(negative.color.has_value());
  // The mask drops the alpha byte and compares only red, green and blue.
  EXPECT_EQ(*negative.color & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(builder.FormatCell(row.m_cells[0], 1).text, "1904-01-01");
  EXPECT_EQ(builder.FormatCell(row.m_cells[1], 1).text, "25.00%");
  EXPECT_EQ(builder.FormatCell(row.m_cells[2], 1).text, "FALSE");
  // A truth value shows as a word whatever number or date format it has.
  EXPECT_EQ(builder.FormatCell(row.m_cells[8], 1).text, "TRUE");
  EXPECT_EQ(builder.FormatCell(row.m_cells[9], 1).text, "FALSE");
  EXPECT_EQ(builder.FormatCell(row.m_cells[3], 1).text, "#N/A");
  EXPECT_EQ(builder.FormatCell(row.m_cells[4], 1).text, "shared");
  // A shared-string index before or past the table is reported and skipped.
  EXPECT_EQ(builder.FormatCell(row.m_cells[5], 1).text, "");
  EXPECT_EQ(builder.FormatCell(row.m_cells[6], 1).text, "");
  // The warnings are read after the cells have been formatted, because looking up the indexes -1
  // and 99 in a table of one string is what raises them.
  const auto& w = b.converter.Warnings();
  EXPECT_NE(std::find(w.begin(), w.end(), "Query out of range!"), w.end());
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
