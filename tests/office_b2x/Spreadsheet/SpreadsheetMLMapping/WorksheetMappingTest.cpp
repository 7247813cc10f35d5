// Sheet settings end to end: custom views, printer settings, background
// pictures, tables, table styles and the Excel 2007 rule kinds, from
// hand-made workbooks to the written package.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "office_b2x/Spreadsheet/XlsTestKit.h"
#include "office_b2x/Spreadsheet/XlsToXlsx.h"

namespace kyv::xls_testing {
namespace {

using b2xtranslator::ConvertXlsToXlsx;

// The package of a workbook stream; with KYV_XLS_OUT set it is kept there
// too, for outside readers.
std::map<std::string, std::string> Convert(const Bytes& stream, const std::string& name) {
  // The argument is a bare workbook stream; ToCfb adds the compound-file container the converter
  // takes. Input that already is a whole .xls file must not come through here.
  const Bytes xlsx = ConvertXlsToXlsx(ToCfb(stream));
  // The name becomes the file name, so two tests sharing one would overwrite each other's output.
  // The directory is not created here, and a failed open or write goes unreported.
  if (const char* out = std::getenv("KYV_XLS_OUT")) {
    std::ofstream file(std::filesystem::path(out) / (name + ".xlsx"), std::ios::binary);
    file.write(reinterpret_cast<const char*>(xlsx.data()), static_cast<std::streamsize>(xlsx.size()));
  }
  return OpenPackage(xlsx);
}

// One selected cell, which is also the active one: Selection(1, 1) gives B2. The range at the end
// holds rows as 16-bit values but columns as single bytes, so a column above 255 would be cut
// there.
Bytes Selection(UInt16 rw, UInt16 col) {
  Bytes b = {3};
  Add16(b, rw);
  Add16(b, col);
  Add16(b, 0);
  Add16(b, 1);
  Add16(b, rw);
  Add16(b, rw);
  b.push_back(static_cast<UInt8>(col));
  b.push_back(static_cast<UInt8>(col));
  return Rec(0x001D, b);
}

// Replaces just the low byte of the first word of the setup body, so paper codes have to stay
// below 256.
Bytes SetupWithPaper(UInt16 paper) {
  Bytes b = SetupBody(0x0002);
  b[0] = static_cast<UInt8>(paper);
  return Rec(0x00A1, b);
}

// The first three GUID fields are little-endian, the last eight bytes stand in reading order: 04
// AB 5E 6A becomes 6A5EAB04 and AD 1D becomes 1DAD, while 8F 69 stays 8F69.
const Bytes kGuid = {0x04, 0xAB, 0x5E, 0x6A, 0xAD, 0x1D, 0x83, 0x44,
                     0x8F, 0x69, 0xBF, 0x80, 0x93, 0xD4, 0x98, 0x04};
const char kGuidText[] = "{6A5EAB04-1DAD-4483-8F69-BF8093D49804}";

// The view's records have the same types as the sheet's own, so each setting gets a different
// value on either side (paper 9 and 5, header Sheet and View, selection A1 and B2). A value that
// leaks across then shows up.
TEST(WorksheetMappingTest, CustomViewsKeepTheirOwnSettings) {
  Bytes g = GlobalsHead();
  Append(g, BoundSheet("Sheet1"));
  Append(g, Rec(0x013D, {1, 0}));
  Bytes view = {0x20, 0x02, 0x0E, 0x00};
  Add32(view, 1);
  Append(view, kGuid);
  // Left, top, width and height of the view's window. The expected XML goes straight from the guid
  // to the width, so the two zeros write no attribute.
  for (UInt32 v : {0u, 0u, 1436u, 750u}) Add32(view, v);
  Add16(view, 600);
  Append(view, Zeros(8));
  Append(view, XLString("Personal View"));
  Append(g, Rec(0x01A9, view));

  Bytes cells = NumberRec(0, 0, 1);
  Append(cells, Rec(0x0014, XLString("&CSheet")));
  Append(cells, SetupWithPaper(9));
  Append(cells, Selection(0, 0));
  // A view with a record its rule does not name, then one it does.
  Bytes begin = kGuid;
  Append(begin, Zeros(48));
  // The same GUID in the workbook's view record and here joins the two halves of the view. Records
  // up to the closing 0x01AB belong to the view, not to the sheet.
  Append(cells, Rec(0x01AA, begin));
  Append(cells, Selection(1, 1));
  Append(cells, Rec(0x0014, XLString("&CView")));
  Append(cells, SetupWithPaper(5));
  Append(cells, Rec(0x0041, Zeros(10)));
  // This footer follows a record the view's rule does not name. Its text must turn up neither in
  // the view nor as the sheet's footer.
  Append(cells, Rec(0x0015, XLString("&CNot the sheet's")));
  Append(cells, Rec(0x01AB, {1, 0}));
  // A cell after the view's end shows that reading of the sheet goes on there; it is checked as
  // A2.
  Append(cells, NumberRec(1, 0, 2));
  const auto parts = Convert(MakeStream(g, {cells}), "custom_views");
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  // The sheet's own settings stand.
  EXPECT_NE(sheet.find("<oddHeader>&amp;CSheet</oddHeader>"), std::string::npos) << sheet;
  // The search text stops before the apostrophe, so the check does not depend on how that
  // character is escaped.
  EXPECT_EQ(sheet.find("Not the sheet"), std::string::npos);
  EXPECT_NE(sheet.find("<pageSetup paperSize=\"9\""), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"A2\""), std::string::npos);
  const size_t views = sheet.find("<customSheetViews>");
  ASSERT_NE(views, std::string::npos);
  // Equal positions mean that no B2 selection stands before the views. Both would also be equal if
  // nothing were found, which the next check rules out.
  EXPECT_EQ(sheet.find("<selection activeCell=\"B2\""), sheet.find("<selection activeCell=\"B2\"", views));
  EXPECT_NE(sheet.find(std::string("<customSheetView guid=\"") + kGuidText + "\"><selection activeCell=\"B2\""),
            std::string::npos);
  EXPECT_NE(sheet.find("<pageSetup paperSize=\"5\"", views), std::string::npos);
  EXPECT_NE(sheet.find("<oddHeader>&amp;CView</oddHeader>", views), std::string::npos);
  const std::string& book = parts.at("xl/workbook.xml");
  EXPECT_NE(book.find(std::string("<customWorkbookView name=\"Personal View\" guid=\"") + kGuidText +
                      "\" windowWidth=\"1436\" windowHeight=\"750\""),
            std::string::npos)
      << book;
}

TEST(WorksheetMappingTest, PrinterSettingsAndBackgroundPicture) {
  Bytes cells = NumberRec(0, 0, 1);
  Append(cells, SetupWithPaper(9));
  Append(cells, Rec(0x004D, {0, 0, 'D', 'E'}));
  // The Continue record carries on the body before it: four bytes and these two make the six
  // expected in the binary part.
  Append(cells, Rec(0x003C, {'V', 'M'}));
  // A 2 x 1 bitmap with the 12-byte header, its pixels in a Continue.
  Bytes bk;
  Add16(bk, 0x0009);
  Add16(bk, 1);
  // Header plus pixels: a row of two 24-bit pixels takes 6 bytes and is padded to a multiple of
  // four, giving 8.
  Add32(bk, 12 + 8);
  Add32(bk, 12);
  Add16(bk, 2);
  Add16(bk, 1);
  Add16(bk, 1);
  Add16(bk, 24);
  Append(cells, Rec(0x00E9, bk));
  Append(cells, Rec(0x003C, {0, 0, 255, 255, 0, 0, 0, 0}));
  Append(cells, NumberRec(1, 0, 2));
  Bytes g = GlobalsHead();
  Append(g, BoundSheet("Sheet1"));
  const auto parts = Convert(MakeStream(g, {cells}), "printer_background");
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<pageSetup paperSize=\"9\" orientation=\"portrait\" r:id=\"rId"), std::string::npos)
      << sheet;
  ASSERT_TRUE(parts.count("xl/printerSettings/printerSettings1.bin"));
  // The explicit length is needed because the literal starts with a NUL; without it the string
  // would be empty.
  EXPECT_EQ(parts.at("xl/printerSettings/printerSettings1.bin"), std::string("\0\0DEVM", 6));
  EXPECT_NE(parts.at("[Content_Types].xml").find("spreadsheetml.printerSettings"), std::string::npos);
  EXPECT_NE(sheet.find("<picture r:id=\"rId"), std::string::npos);
  ASSERT_TRUE(parts.count("xl/media/image1.bmp"));
  const std::string& bmp = parts.at("xl/media/image1.bmp");
  // The 12-byte header comes out as a 40-byte one behind a 14-byte file header, so the pixels
  // start at 54. Bytes 56 and 57 are the third and fourth pixel bytes, the two 255s.
  ASSERT_EQ(bmp.size(), 14u + 40u + 8u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<UInt8>(bmp[10]), 54);  // the pixels after both headers
  EXPECT_EQ(static_cast<UInt8>(bmp[14]), 40);
  EXPECT_EQ(bmp.substr(56, 2), "\xFF\xFF");
  EXPECT_NE(sheet.find("<c r=\"A2\""), std::string::npos);
}

// The size must be 14 or not positive: the format appended below always takes 4 + 2 + 4 + 4 bytes,
// and the size field has to agree with it.
Bytes List12Block(Int32 headerBorderSize) {
  Bytes b = FrtHead(0x0877);
  Add16(b, 0);
  Add32(b, 7);
  for (Int32 v : {0, -1, 0, -1, 0, -1, 0, headerBorderSize, 0}) Add32(b, static_cast<UInt32>(v));
  if (headerBorderSize > 0) {
    // A format of a border block only: thin left and right.
    Add32(b, 1u << 28);
    Add16(b, 0);
    // Each side has four bits for its line style, left lowest: 0x0011 sets left and right to 1 and
    // leaves top and bottom at 0.
    Add32(b, 0x0011 | (8u << 16));
    Add32(b, 0);
  }
  return Rec(0x0877, b);
}

TEST(WorksheetMappingTest, TablesWithTheirColumnsFormatsAndStyles) {
  Bytes g = GlobalsHead();
  // A custom table style whose header row uses the workbook's first format.
  Bytes dxf = FrtHead(0x088D);
  Add16(dxf, 0);
  Add16(dxf, 0);
  Add16(dxf, 1);
  // A property of type 0x19 and size 6, which counts its own four header bytes; the value 0x02BC
  // is 700, the bold weight.
  Append(dxf, {0x19, 0, 6, 0, 0xBC, 0x02});  // bold
  Append(g, Rec(0x088D, dxf));
  Bytes style = FrtHead(0x088F);
  Add16(style, 0x0004);  // a table style only
  Add32(style, 1);
  Add16(style, 4);
  for (char c : std::string("Mine")) Add16(style, static_cast<UInt8>(c));
  Append(g, Rec(0x088F, style));
  Bytes element = FrtHead(0x0890);
  // Element type 1 comes out as headerRow, and the final 0 is the index of the format record
  // above.
  Add32(element, 1);
  Add32(element, 1);
  Add32(element, 0);
  Append(g, Rec(0x0890, element));
  Append(g, BoundSheet("Sheet1"));

  Bytes cells = LabelRec(1, 1, "Name");
  Append(cells, LabelRec(1, 2, "Value"));
  Append(cells, NumberRec(2, 2, 1));
  Append(cells, NumberRec(3, 2, 2));
  const Bytes area = TableArea(0, {Column(1, "Name"), Column(2, "Value")}, 2);
  Append(cells, Rec(0x0872, Feature11Body(area, true)));
  // The workbook's format already holds index 0, so this border is appended as 1. That is why the
  // table expects headerRowBorderDxfId 1 and the styles part two formats.
  Append(cells, List12Block(14));
  Bytes info = FrtHead(0x0877);
  Add16(info, 1);
  // Both 0x0877 blocks carry list id 7, the id expected on the written table.
  Add32(info, 7);
  Add16(info, 0x0004);  // row stripes
  Append(info, XLString("TableStyleMedium9"));
  Append(cells, Rec(0x0877, info));
  // A second table whose columns cannot all be read: left out.
  const Bytes cut = TableArea(0, {Column(1, "A"), Column(2, "", 3)}, 2);
  Append(cells, Rec(0x0872, Feature11Body(cut, true)));
  const auto parts = Convert(MakeStream(g, {cells}), "tables");
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<tableParts count=\"1\"><tablePart r:id=\"rId"), std::string::npos) << sheet;
  ASSERT_TRUE(parts.count("xl/tables/table1.xml"));
  EXPECT_FALSE(parts.count("xl/tables/table2.xml"));
  const std::string& table = parts.at("xl/tables/table1.xml");
  EXPECT_NE(table.find("<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"7\" "
                       "name=\"Table1\" displayName=\"Table1\" ref=\"B2:C4\" totalsRowShown=\"0\" "
                       "headerRowBorderDxfId=\"1\">"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("<tableColumns count=\"2\"><tableColumn id=\"1\" name=\"Name\"/><tableColumn id=\"2\" "
                       "name=\"Value\"/></tableColumns>"),
            std::string::npos);
  EXPECT_NE(table.find("<tableStyleInfo name=\"TableStyleMedium9\" showFirstColumn=\"0\" showLastColumn=\"0\" "
                       "showRowStripes=\"1\" showColumnStripes=\"0\"/>"),
            std::string::npos);
  const std::string& styles = parts.at("xl/styles.xml");
  EXPECT_NE(styles.find("<dxfs count=\"2\"><dxf><font><b/></font></dxf><dxf><border>"), std::string::npos)
      << styles;
  EXPECT_NE(styles.find("<tableStyles count=\"1\"><tableStyle name=\"Mine\" pivot=\"0\" count=\"1\">"
                        "<tableStyleElement type=\"headerRow\" dxfId=\"0\"/></tableStyle></tableStyles>"),
            std::string::npos);
}

// Describes one block of rules over A1:A10, given once as the bounding range and once as the
// single range in the list.
Bytes CondFmtBody(UInt16 nID, UInt16 ccf, bool cf12) {
  Bytes b;
  if (cf12) b = FrtHead(0x0879);
  Add16(b, ccf);
  // The id sits above the lowest bit, which stays 0: id 3 is stored as 6.
  Add16(b, static_cast<UInt16>(nID << 1));
  for (UInt16 v : {0, 9, 0, 0}) Add16(b, v);
  Add16(b, 1);
  for (UInt16 v : {0, 9, 0, 0}) Add16(b, v);
  return b;
}

TEST(WorksheetMappingTest, RuleExtensionsAndTopNRules) {
  Bytes cells = NumberRec(0, 0, 1);
  // A classic formula rule: A1>5.
  Append(cells, Rec(0x01B0, CondFmtBody(3, 1, false)));
  Bytes cf = {2, 0};
  // Length of the formula tokens below: 5 bytes for the cell reference, 3 for the integer and 1
  // for the comparison.
  Add16(cf, 9);
  Add16(cf, 0);
  Add32(cf, 0);
  Add16(cf, 0);
  Append(cf, {0x44, 0, 0, 0, 0xC0, 0x1E, 5, 0, 0x0D});  // relative A1, 5, >
  Append(cells, Rec(0x01B1, cf));
  // A top-N rule: the bottom 15 percent.
  Append(cells, Rec(0x0879, CondFmtBody(4, 1, true)));
  Bytes top = FrtHead(0x087A);
  Append(top, {5, 0});
  Add16(top, 0);
  Add16(top, 0);
  Add32(top, 0);
  Add16(top, 0);
  Add16(top, 0);
  top.push_back(0);
  Add16(top, 2);
  Add16(top, 5);
  top.push_back(16);
  Append(top, Zeros(16));
  // The filter's size: two bytes of flags and the 16-bit rank.
  Add16(top, 4);
  // In the second byte bit 0 would mean top and bit 1 means percent, so 0x02 asks for the bottom
  // 15 percent.
  Append(top, {0, 0x02});
  Add16(top, 15);
  Append(cells, Rec(0x087A, top));
  // The extension of the classic rule: its priority and stop flag.
  Bytes ex;
  Add16(ex, 0x087B);
  Add16(ex, 1);
  Append(ex, Zeros(8));
  Add32(ex, 0);
  // Id 3 picks the classic block written with CondFmtBody(3, ...), and the 0 after it the first
  // rule in that block.
  Add16(ex, 3);
  Add16(ex, 0);
  Append(ex, {0, 0});
  Add16(ex, 1);
  // Bit 1 of the first byte is the stop flag, expected as stopIfTrue; 16 is the size of the
  // parameter block that follows.
  Append(ex, {0x02, 0, 16});
  Append(ex, Zeros(16));
  Append(cells, Rec(0x087B, ex));
  Bytes g = GlobalsHead();
  Append(g, BoundSheet("Sheet1"));
  const auto parts = Convert(MakeStream(g, {cells}), "rules");
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<cfRule type=\"top10\" priority=\"2\" percent=\"1\" bottom=\"1\" rank=\"15\"/>"),
            std::string::npos)
      << sheet;
  EXPECT_NE(sheet.find("<cfRule type=\"expression\" dxfId=\"0\" priority=\"1\" stopIfTrue=\"1\"><formula>A1&gt;5"
                       "</formula></cfRule>"),
            std::string::npos);
}

// The page layout zoom has to be written even though the sheet does not open in that view, so the
// two attributes are checked separately.
TEST(WorksheetMappingTest, PageLayoutZoomOfTheSheetWindow) {
  Bytes cells = NumberRec(0, 0, 1);
  Bytes w2;
  Add16(w2, 0x06B6);
  Append(w2, Zeros(16));
  Append(cells, Rec(0x023E, w2));
  Bytes plv = FrtHead(0x088B);
  Add16(plv, 75);
  Add16(plv, 0x0001);
  Append(cells, Rec(0x088B, plv));
  Bytes g = GlobalsHead();
  Append(g, BoundSheet("Sheet1"));
  const auto parts = Convert(MakeStream(g, {cells}), "page_layout");
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("zoomScalePageLayoutView=\"75\""), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("view=\"pageLayout\""), std::string::npos);
}

TEST(WorksheetMappingTest, IconSetsOfAnExcelWorkbook) {
  const std::string path = "/work/shared/office-corpus/xls/NewStyleConditionalFormattings.xls";
  // Where the corpus is absent the test is skipped, so a green run does not prove that these
  // checks ran.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "office corpus not found";
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const Bytes xls((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is already a compound file, so it bypasses Convert and no copy is kept in
  // KYV_XLS_OUT.
  const auto parts = OpenPackage(ConvertXlsToXlsx(xls));
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<iconSet iconSet=\"5ArrowsGray\"><cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" "
                       "val=\"20\"/>"),
            std::string::npos);
  // The default set is named by leaving the name out.
  EXPECT_NE(sheet.find("<cfRule type=\"iconSet\" priority=\"16\"><iconSet><cfvo"), std::string::npos);
  // A threshold given as a formula has to keep its sheet name and absolute reference.
  EXPECT_NE(sheet.find("<cfvo type=\"formula\" val=\"CF!$T$5\"/>"), std::string::npos);
}

}  // namespace
}  // namespace kyv::xls_testing
