/*
 * Builds small BIFF workbooks in memory, record by record, converts them to xlsx and compares the
 * written package parts with expected XML fragments or cell values. In most tests a record body
 * goes through Rec into a sheet or globals stream, MakeStream joins the streams, ToCfb wraps the
 * result as a compound file, and OpenPackage and ReadCells take the converted package apart again.
 * Other tests read fixtures or a corpus of real workbooks from disk, and those that need the
 * corpus skip themselves when it is absent. Failures are observed through the message of the
 * thrown exception. The default password is state shared by the whole process, so a test that
 * changes it has to put it back.
 */
#include "office_b2x/Spreadsheet/XlsToXlsx.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "OOXML/ExcelFormula/FormulaTokenizer.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsDocument.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"
#include "office_b2x/Spreadsheet/XlsTestKit.h"

namespace kyv::xls_testing {
namespace {

using b2xtranslator::ConvertXlsToXlsx;
namespace msg = b2xtranslator::Spreadsheet::XlsFileFormat::msg;

// The trailing slash matters, because callers append a bare file name.
const std::string kData = std::string(KYV_TEST_DATA_DIR) + "/office_b2x/xls/";

// A file that cannot be opened gives empty bytes and no error, which is why some callers assert
// that the result is not empty before they use it.
Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The message of a failed conversion as a caller of the common exception
// reads it; every failure has code 2.
std::string MessageOf(const Bytes& xls, const UString& password = UString(), Int64 maxCells = 0) {
  // A maxCells of 0 sets no limit: workbooks with cells convert under it in the tests below.
  try {
    ConvertXlsToXlsx(xls, password, maxCells);
  } catch (const b2x_exception& e) {
    // Code and message are read through a reference to the base class, so what is checked is what
    // a handler of Common::Exception would get.
    const Common::Exception& common = e;
    EXPECT_EQ(common.GetErrorCode(), 2);
    return common.GetMessage();
  }
  // Tests compare against this fixed text to say that nothing was thrown. An exception of another
  // type is not caught here and fails the test.
  return "(converted)";
}

// One sheet with the given records, with an SST of the given strings.
Bytes OneSheet(const Bytes& cells, const std::vector<std::string>& sst = {}) {
  // The order is fixed by the format: the globals come first, with the BoundSheet that announces
  // the sheet, then the string table, then the sheet's own records.
  Bytes g = GlobalsHead();
  Append(g, BoundSheet("Sheet1"));
  if (!sst.empty()) {
    Bytes body;
    // The table opens with two counts, the references to strings and the distinct strings. This
    // helper writes the same number for both, while a later test makes them differ.
    Add32(body, static_cast<UInt32>(sst.size()));
    Add32(body, static_cast<UInt32>(sst.size()));
    for (const auto& s : sst) Append(body, XLString(s));
    Append(g, Rec(0x00FC, body));
  }
  return MakeStream(g, {cells});
}

std::map<std::string, WrittenCell> SheetCells(const Bytes& stream, int sheet = 1) {
  // A sheet part that is absent from the package gives an empty map, so a size check sees 0 and
  // at() throws instead of reading a wrong sheet.
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(stream)));
  auto it = parts.find("xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
  return it == parts.end() ? std::map<std::string, WrittenCell>{} : ReadCells(it->second);
}

TEST(XlsToXlsxTest, CellsOfEveryKindAreWritten) {
  Bytes cells;
  Append(cells, NumberRec(0, 0, 3.0));
  Append(cells, NumberRec(0, 1, 0.1));
  Append(cells, NumberRec(0, 2, 1e20));
  // The record holds an index into the string table, so the expected value of A2 is the index "1"
  // with type "s", not the text "one".
  Append(cells, LabelSstRec(1, 0, 1));
  Append(cells, LabelRec(1, 1, "inline"));
  Append(cells, BoolErrRec(2, 0, 1, false));
  Append(cells, BoolErrRec(2, 1, 0, false));
  // The last argument tells an error code from a boolean: 0x2A is #N/A and 0x07 is #DIV/0!,
  // whereas the two records before hold plain true and false.
  Append(cells, BoolErrRec(2, 2, 0x2A, true));
  Append(cells, BoolErrRec(2, 3, 0x07, true));
  Append(cells, Rec(0x027E, [] {  // RK 1.23 as an integer 123 divided by 100
    Bytes b = CellHead(3, 0);
    // The two low bits of an RK number are flags, bit 0 for "divide by 100" and bit 1 for
    // "integer", and the value sits above them. Here 123 shifted by 2 with both flags set is 495,
    // which reads back as 123 / 100 = 1.23.
    Add32(b, (123u << 2) | 0x03);
    return b;
  }()));
  const auto c = SheetCells(OneSheet(cells, {"zero", "one"}));
  const struct {
    const char* ref;
    const char* t;
    const char* v;
  } expected[] = {{"A1", "", "3"},     {"B1", "", "0.1"}, {"C1", "", "1e+20"}, {"A2", "s", "1"},
                  {"B2", "str", "inline"}, {"A3", "b", "1"}, {"B3", "b", "0"}, {"C3", "e", "#N/A"},
                  {"D3", "e", "#DIV/0!"}, {"A4", "", "1.23"}};
  for (const auto& e : expected) {
    // The assertion stops the test with the cell's name, since at() on the next line would
    // otherwise throw without saying which cell is absent.
    ASSERT_TRUE(c.count(e.ref)) << e.ref;
    EXPECT_EQ(c.at(e.ref).t, e.t) << e.ref;
    EXPECT_EQ(c.at(e.ref).v, e.v) << e.ref;
  }
}

TEST(XlsToXlsxTest, MulRkWithFewerPairsThanColumnsGivesTheCellsBothCover) {
  Bytes b;
  Add16(b, 0);
  Add16(b, 2);  // colFirst C
  for (int i = 0; i < 2; ++i) {
    Add16(b, 15);
    // With flag bit 1 alone the value is an integer that is not divided: (10 << 2) | 2 = 42 reads
    // back as 10, and the next pair gives 11.
    Add32(b, ((10u + i) << 2) | 0x02);
  }
  Add16(b, 9);  // colLast J: eight columns claimed, two pairs present
  const auto c = SheetCells(OneSheet(Rec(0x00BD, b)));
  // The record claims columns C to J but has pairs for C and D. A reader that trusted the last
  // column would take the bytes after the second pair for further cells.
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(c.at("C1").v, "10");
  EXPECT_EQ(c.at("D1").v, "11");
}

TEST(XlsToXlsxTest, StringResultGoesToItsOwnFormulaReadAcrossContinue) {
  Bytes cells;
  const Bytes rgce = {0x17, 0x02, 0x00, 'h', 'i'};  // PtgStr "hi"
  Append(cells, FormulaRec(0, 0, StringValue(), rgce));
  // The String record splits "hello" over a Continue that switches to UTF-16.
  Append(cells, Rec(0x0207, {5, 0, 0, 'h', 'e'}));
  // A Continue that goes on with a string's characters starts with a new width byte. The value
  // 0x01 makes the remaining "l", "l", "o" two bytes wide, though "h" and "e" were stored as one
  // byte each; the declared length of 5 counts characters over both records.
  Append(cells, Rec(0x003C, {0x01, 'l', 0, 'l', 0, 'o', 0}));
  // A later formula with a string result but no String record of its own.
  Append(cells, FormulaRec(1, 0, StringValue(), rgce));
  // The Number record separates the formula in A2 from the String record after it. That string
  // must neither become A2's result nor change A3.
  Append(cells, NumberRec(2, 0, 5));
  Append(cells, Rec(0x0207, XLString("stray")));
  const auto c = SheetCells(OneSheet(cells));
  EXPECT_EQ(c.at("A1").t, "str");
  EXPECT_EQ(c.at("A1").v, "hello");
  // The formula text is written without a leading "=", and a string constant keeps its quotes.
  EXPECT_EQ(c.at("A1").f, "\"hi\"");
  EXPECT_EQ(c.at("A2").v, "");
  EXPECT_EQ(c.at("A3").v, "5");
}

TEST(XlsToXlsxTest, SharedStringsReadAcrossContinueWithAWidthSwitch) {
  Bytes g = GlobalsHead();
  Append(g, BoundSheet("Sheet1"));
  Bytes sst;
  // Three references but two distinct strings: the reader has to take the second count for the
  // number of strings, or it would look for a third one past the data.
  Add32(sst, 3);
  Add32(sst, 2);
  Append(sst, XLString("first"));
  // The length 6 covers the characters of both records, so the three bytes left in this one do not
  // end the string.
  Add16(sst, 6);  // "abcdef": "abc" here, "def" as UTF-16 in the Continue
  sst.push_back(0);
  sst.insert(sst.end(), {'a', 'b', 'c'});
  Append(g, Rec(0x00FC, sst));
  Append(g, Rec(0x003C, {0x01, 'd', 0, 'e', 0, 'f', 0}));
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(MakeStream(g, {LabelSstRec(0, 0, 1)}))));
  const auto strings = ReadSharedStrings(parts.at("xl/sharedStrings.xml"));
  ASSERT_EQ(strings.size(), 2u);
  EXPECT_EQ(strings[0], "first");
  EXPECT_EQ(strings[1], "abcdef");
}

TEST(XlsToXlsxTest, RichRunsAreCutOnStoredCharactersAndControlsEscaped) {
  Bytes g = GlobalsHead();
  Append(g, BoundSheet("Sheet1"));
  Bytes sst;
  Add32(sst, 1);
  Add32(sst, 1);
  Add16(sst, 4);
  sst.push_back(0x08);  // rich
  Add16(sst, 2);        // two runs
  // The stored string has four characters, and the first, 0x01, becomes the seven characters of
  // _x0001_ in the XML. Run starts 1 and 2 count stored characters, so cutting the escaped text at
  // those places would split the escape.
  sst.insert(sst.end(), {0x01, 'a', 'b', 'c'});
  Add16(sst, 2);  // from "b": font 5
  Add16(sst, 5);
  Add16(sst, 3);  // from "c": a font that does not exist
  // A run with an unknown font index still ends the run before it. Its text is kept and carries no
  // font properties.
  Add16(sst, 200);
  Append(g, Rec(0x00FC, sst));
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(MakeStream(g, {LabelSstRec(0, 0, 0)}))));
  const std::string& xml = parts.at("xl/sharedStrings.xml");
  // The escape does not move the runs: "\x01a", then "b" with a font, then "c" without.
  EXPECT_NE(xml.find("<r><t>_x0001_a</t></r><r><rPr>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<t>b</t></r><r><t>c</t></r>"), std::string::npos) << xml;
}

TEST(XlsToXlsxTest, CellLimitStopsTheConversion) {
  // The fixture has four cells, so limits of 3 and 4 test both sides of the boundary: reaching the
  // limit is allowed, passing it is not.
  const Bytes xls = ReadFileBytes(kData + "cells4.xls");
  ASSERT_FALSE(xls.empty());
  EXPECT_EQ(MessageOf(xls, UString(), 3), "Total cell count has exceeded the maximum allowed cell count (3).");
  EXPECT_EQ(MessageOf(xls, UString(), 4), "(converted)");
}

TEST(XlsToXlsxTest, RefusedWorkbooksSayWhy) {
  // A BIFF5 header.
  Bytes old = BOF(0x0005, 0x0500);
  Append(old, EOFRec());
  EXPECT_EQ(MessageOf(ToCfb(old)), msg::kOldBiff);
  // XOR obfuscation.
  Bytes g = BOF(0x0005);
  // The first word of the FilePass record selects the encryption scheme, and 0 stands for XOR. The
  // refusal comes from this record alone, as no encrypted data follows.
  Append(g, Rec(0x002F, {0, 0, 0x34, 0x12, 0x78, 0x56}));
  Append(g, EOFRec());
  EXPECT_EQ(MessageOf(ToCfb(g)), msg::kUnsupportedEncryption);
  // No workbook stream (stream names compare without regard to case, so
  // the stream is named otherwise).
  EXPECT_EQ(MessageOf(ToCfb(OneSheet({}), u"Worksheet")), msg::kWorkbookStreamNotFound);
  // The name in capitals must be found just like the usual "Workbook".
  EXPECT_EQ(MessageOf(ToCfb(OneSheet({}), u"WORKBOOK")), "(converted)");
  // Not a compound file at all.
  EXPECT_NE(MessageOf(Bytes(600, 0x41)), "(converted)");
}

TEST(XlsToXlsxTest, EncryptedWorkbooksOpenWithTheRightPasswordOnly) {
  Bytes cells;
  Append(cells, NumberRec(0, 0, 42));
  Append(cells, LabelSstRec(0, 1, 0));
  // Enough cells to cross several 1024-byte blocks.
  for (UInt16 r = 1; r < 200; ++r) Append(cells, NumberRec(r, 0, r * 1.5));
  // The same plain stream feeds the unencrypted conversion and both encrypted ones, so differences
  // in the cells can come from decryption alone.
  const Bytes plain = OneSheet(cells, {"secret text"});
  const auto expected = SheetCells(plain);
  for (bool cryptoApi : {false, true}) {
    SCOPED_TRACE(cryptoApi ? "RC4 CryptoAPI" : "RC4");
    // VelvetSweatshop is the password Excel itself uses for workbooks that are encrypted without
    // asking the user for one. The conversion below is given no password and must still open the
    // file.
    const Bytes byDefault = ToCfb(EncryptStream(plain, UString(std::u16string(u"VelvetSweatshop")), cryptoApi));
    const auto parts = OpenPackage(ConvertXlsToXlsx(byDefault));
    const auto cellsRead = ReadCells(parts.at("xl/worksheets/sheet1.xml"));
    // Equal sizes, together with the lookups by reference in the loop, show that no cell was lost
    // and none was added.
    ASSERT_EQ(cellsRead.size(), expected.size());
    for (const auto& [ref, c] : expected) EXPECT_EQ(cellsRead.at(ref).v, c.v) << ref;
    EXPECT_EQ(ReadSharedStrings(parts.at("xl/sharedStrings.xml")).at(0), "secret text");

    const Bytes byUser = ToCfb(EncryptStream(plain, UString(std::u16string(u"pa55")), cryptoApi));
    // With no password given, the default one is tried and does not fit, so the caller gets the
    // same message as for a wrong password.
    EXPECT_EQ(MessageOf(byUser), msg::kWrongPassword);
    EXPECT_EQ(MessageOf(byUser, UString(std::u16string(u"wrong"))), msg::kWrongPassword);
    const auto opened = ReadCells(OpenPackage(ConvertXlsToXlsx(byUser, UString(std::u16string(u"pa55"))))
                                      .at("xl/worksheets/sheet1.xml"));
    // A Number record takes 18 bytes, 4 of header and 14 of body, so the 199 records up to A200
    // fill 3582 bytes and cross several blocks. A mistake in changing the key at a block border
    // would show in this last value, 199 * 1.5 = 298.5.
    EXPECT_EQ(opened.at("A200").v, expected.at("A200").v);
  }
}

TEST(XlsToXlsxTest, DefaultPasswordIsASetting) {
  const Bytes plain = OneSheet(NumberRec(0, 0, 1));
  const Bytes xls = ToCfb(EncryptStream(plain, UString(std::u16string(u"VelvetSweatshop")), false));
  using b2xtranslator::Spreadsheet::XlsFileFormat::XlsDocument;
  // The default password is static, so it outlives this test. Without the restore below, later
  // tests in the same process that rely on it would fail.
  const UString saved = XlsDocument::GetDefaultPassword();
  XlsDocument::SetDefaultPassword(UString());
  // A non-fatal check is used on purpose here: a fatal one would return before the saved password
  // is put back.
  EXPECT_EQ(MessageOf(xls), msg::kWrongPassword);
  XlsDocument::SetDefaultPassword(saved);
  EXPECT_EQ(MessageOf(xls), "(converted)");
}

TEST(XlsToXlsxTest, TwoConversionsGiveIdenticalPackages) {
  const Bytes xls = ReadFileBytes(kData + "basic.xls");
  // Part by part: the archive's entry times may differ by a second.
  EXPECT_EQ(OpenPackage(ConvertXlsToXlsx(xls)), OpenPackage(ConvertXlsToXlsx(xls)));
}

TEST(XlsToXlsxTest, FileConversionLeavesNoFileWhenItFails) {
  const auto dir = std::filesystem::temp_directory_path() / "kyv_xls_test";
  std::filesystem::create_directories(dir);
  const std::string bad = (dir / "bad.xls").string(), out = (dir / "out.xlsx").string();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the conversion opens the file.
  std::ofstream(bad, std::ios::binary) << "not a workbook";
  // A package left by an interrupted earlier run would make the existence check below fail for the
  // wrong reason.
  std::filesystem::remove(out);
  EXPECT_THROW(b2xtranslator::ConvertXlsFileToXlsx(bad, out), b2x_exception);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_THROW(b2xtranslator::ConvertXlsFileToXlsx((dir / "missing.xls").string(), out), b2x_exception);
  // The same output path now succeeds, which shows that the absent file above was due to the bad
  // input and not to the folder.
  b2xtranslator::ConvertXlsFileToXlsx(kData + "cells4.xls", out);
  EXPECT_TRUE(std::filesystem::exists(out));
  std::filesystem::remove_all(dir);
}

TEST(XlsToXlsxTest, SheetWalkSkipsNestedSubstreamsAndStopsAtAForeignHeader) {
  Bytes g = GlobalsHead();
  Append(g, BoundSheet("One"));
  Append(g, BoundSheet("Two"));
  // Sheet one: a chart substream in the middle, then a cell after it; no EOF.
  Bytes one = BOF(0x0010);
  Append(one, NumberRec(0, 0, 1));
  Append(one, BOF(0x0020));
  Append(one, NumberRec(5, 5, 99));  // inside the chart: not a cell of the sheet
  Append(one, EOFRec());
  // This cell lies after the nested EOF, so it is lost if the walk takes that EOF for the end of
  // the sheet.
  Append(one, NumberRec(1, 0, 2));
  Bytes two = BOF(0x0010);
  Append(two, NumberRec(0, 0, 3));
  Append(two, EOFRec());
  // The sheet streams above already carry their own BOF, and sheet one deliberately has no EOF, so
  // MakeStream is told by the last argument not to frame them.
  const Bytes stream = MakeStream(g, {one, two}, false);
  const auto first = SheetCells(stream, 1);
  EXPECT_EQ(first.size(), 2u);
  // Row 5 and column 5, both counted from zero, are cell F6.
  EXPECT_EQ(first.count("F6"), 0u);
  const auto second = SheetCells(stream, 2);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second.at("A1").v, "3");
}

TEST(XlsToXlsxTest, ShortAndLongBodiesStayInsideTheirRecord) {
  Bytes cells;
  // Four bytes hold the row and the column but neither the format nor the value; a complete body
  // has 14.
  Append(cells, Rec(0x0203, {0, 0, 1, 0}));  // a Number cut short: dropped
  Bytes longer = CellHead(1, 0);
  AddDouble(longer, 7);
  // Read as a header, these bytes would be a Number record of length 0. The next record has to be
  // found from the stated length of this one, not from the last byte its value needed.
  Append(longer, Bytes{0x03, 0x02, 0x00, 0x00});  // trailing bytes that look like a header
  Append(cells, Rec(0x0203, longer));
  Append(cells, NumberRec(2, 0, 8));
  Bytes merge;
  // The count says 65535, but the body has room for one range. Its fields are first row, last row,
  // first column and last column, so 0, 1, 0, 1 is A1:B2, and the written count must be 1 as well.
  Add16(merge, 0xFFFF);  // a count far beyond the body
  Add16(merge, 0);
  Add16(merge, 1);
  Add16(merge, 0);
  Add16(merge, 1);
  Append(cells, Rec(0x00E5, merge));
  const Bytes stream = OneSheet(cells);
  const auto c = SheetCells(stream);
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(c.at("A2").v, "7");
  EXPECT_EQ(c.at("A3").v, "8");
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(stream)));
  EXPECT_NE(parts.at("xl/worksheets/sheet1.xml").find("<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/>"),
            std::string::npos);
}

TEST(XlsToXlsxTest, ViewZoomAndHyperlinkEdges) {
  Bytes cells = NumberRec(0, 0, 1);
  // The two words are numerator and denominator. A denominator of zero gives no scale, so the
  // sheet must come out without a zoomScale attribute.
  Append(cells, Rec(0x00A0, {3, 0, 0, 0}));  // zoom 3/0
  // A URL hyperlink on A1 with spaces in it.
  Bytes h;
  // First row, last row, first column and last column are 0, which places the link on A1.
  for (UInt16 v : {0, 0, 0, 0}) Add16(h, v);
  Append(h, Bytes(16, 0));
  Add32(h, 2);
  Add32(h, 0x03);  // moniker, absolute
  const UInt8 url[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                         0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  h.insert(h.end(), url, url + 16);
  const std::string target = "file:///C:/My Files/a.xls";
  // The length is in bytes and includes the closing null: 25 characters and the null make 26 units
  // of two bytes, that is 52.
  Add32(h, static_cast<UInt32>(target.size() + 1) * 2);
  for (char ch : target) Add16(h, static_cast<UInt8>(ch));
  Add16(h, 0);
  Append(cells, Rec(0x01B8, h));
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(OneSheet(cells))));
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet.find("zoomScale"), std::string::npos);
  // The sheet names the link by relationship id and the relationships part holds its target, so
  // both parts have to agree on extId1.
  EXPECT_NE(sheet.find("<hyperlink ref=\"A1\" r:id=\"extId1\"/>"), std::string::npos) << sheet;
  // The space in the path must be written as %20, because the target of a relationship is a URI.
  EXPECT_NE(parts.at("xl/worksheets/_rels/sheet1.xml.rels").find("Target=\"file:///C:/My%20Files/a.xls\""),
            std::string::npos);
}

// The generated fixtures against python3-xlrd's reading of them.
TEST(XlsToXlsxTest, FixturesMatchXlrd) {
  std::ifstream in(kData + "expected.json");
  std::stringstream ss;
  ss << in.rdbuf();
  rapidjson::Document doc;
  doc.Parse(ss.str().c_str());
  // An absent or damaged expected.json does not parse to an object, so the test fails here instead
  // of looping over nothing and passing.
  ASSERT_TRUE(doc.IsObject());
  // The JSON maps a workbook's name to an array of sheets. A sheet has a name and a map from cell
  // reference to a pair of kind and value.
  for (auto f = doc.MemberBegin(); f != doc.MemberEnd(); ++f) {
    const std::string name = f->name.GetString();
    SCOPED_TRACE(name);
    const auto parts = OpenPackage(ConvertXlsToXlsx(ReadFileBytes(kData + name)));
    // A workbook without shared strings has no such part, and an empty list then stands in for it.
    const auto strings = parts.count("xl/sharedStrings.xml") ? ReadSharedStrings(parts.at("xl/sharedStrings.xml"))
                                                              : std::vector<std::string>{};
    int index = 1;
    for (const auto& sheet : f->value.GetArray()) {
      // The expected sheets are in workbook order and the parts are numbered from 1 in that order,
      // so the position alone finds the part.
      const std::string path = "xl/worksheets/sheet" + std::to_string(index++) + ".xml";
      ASSERT_TRUE(parts.count(path));
      EXPECT_NE(parts.at("xl/workbook.xml").find("name=\"" + std::string(sheet["name"].GetString()) + "\""),
                std::string::npos);
      const auto cells = ReadCells(parts.at(path));
      for (auto c = sheet["cells"].MemberBegin(); c != sheet["cells"].MemberEnd(); ++c) {
        const std::string ref = c->name.GetString();
        const auto& value = c->value.GetArray();
        const std::string kind = value[0].GetString();
        ASSERT_TRUE(cells.count(ref)) << ref;
        const WrittenCell& w = cells.at(ref);
        if (kind == "n") {
          EXPECT_DOUBLE_EQ(std::stod(w.v), value[1].GetDouble()) << ref;
        } else if (kind == "b") {
          EXPECT_EQ(w.v, value[1].GetBool() ? "1" : "0") << ref;
        } else if (kind == "s") {
          // For type "s" the written value is an index into the shared strings; for other types
          // the text stands in the cell itself.
          std::string text = w.t == "s" ? strings.at(std::stoul(w.v)) : w.v;
          std::string want = value[1].GetString();
          // The expected text holds the raw character 0x01 while the package holds its escape. The
          // loop ends because the replacement contains no such character.
          for (size_t p; (p = want.find('\x01')) != std::string::npos;) want.replace(p, 1, "_x0001_");
          EXPECT_EQ(text, want) << ref;
        } else {
          EXPECT_EQ(w.v, value[1].GetString()) << ref;
        }
      }
    }
  }
}

// A workbook that LibreOffice saved: formula texts as its own conversion
// writes them, cached values as xlrd reads them.
TEST(XlsToXlsxTest, FormulasMatchLibreOfficeAndTokenize) {
  std::ifstream in(kData + "formulas.json");
  std::stringstream ss;
  ss << in.rdbuf();
  rapidjson::Document doc;
  doc.Parse(ss.str().c_str());
  ASSERT_TRUE(doc.IsObject());
  const auto parts = OpenPackage(ConvertXlsToXlsx(ReadFileBytes(kData + "formulas.xls")));
  std::vector<std::string> sheetNames;
  for (const auto& s : doc["sheets"].GetArray()) sheetNames.push_back(s.GetString());
  std::map<std::string, std::map<std::string, WrittenCell>> cells;
  // Cells are stored under the sheet's name, because the expected references below have the form
  // sheet!cell.
  for (size_t i = 0; i < sheetNames.size(); ++i)
    cells[sheetNames[i]] = ReadCells(parts.at("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"));
  // Both sides drop "=", spaces and "_xlfn."; LibreOffice writes TRUE and
  // FALSE as calls, its own "~" for the union, and quotes a sheet range
  // around its second name only.
  auto norm = [](std::string s) {
    // Spaces go first, so the patterns searched for below need not allow for them. An "=" is
    // dropped wherever it stands, on both sides of the comparison alike.
    std::string out;
    for (char c : s)
      if (c != ' ' && c != '=') out += c;
    for (const char* junk : {"_xlfn.", "()"}) {
      // Empty parentheses are removed after TRUE and FALSE and nowhere else; a call such as PI()
      // keeps its own. In "TRUE()" the erase starts at 6 - 2 = 4 and takes two characters, leaving
      // "TRUE".
      if (std::string(junk) == "()") {
        for (const char* b : {"TRUE()", "FALSE()"})
          for (size_t p; (p = out.find(b)) != std::string::npos;) out.erase(p + std::strlen(b) - 2, 2);
        continue;
      }
      for (size_t p; (p = out.find(junk)) != std::string::npos;) out.erase(p, std::strlen(junk));
    }
    for (char& c : out)
      if (c == '~') c = ',';
    // The searched text has 12 characters, and moving the quote to its front keeps that length:
    // Other:'Sheet becomes 'Other:Sheet. The result no longer matches the pattern, so the loop
    // ends.
    for (size_t p; (p = out.find("Other:'Sheet")) != std::string::npos;) out.replace(p, 12, "'Other:Sheet");
    return out;
  };
  int compared = 0;
  for (auto f = doc["formulas"].MemberBegin(); f != doc["formulas"].MemberEnd(); ++f) {
    const std::string ref = f->name.GetString();
    const auto bang = ref.find('!');
    // An unknown sheet name creates an empty map here, and the assertion on the cell then reports
    // the whole reference.
    const auto& sheet = cells[ref.substr(0, bang)];
    const std::string cell = ref.substr(bang + 1);
    ASSERT_TRUE(sheet.count(cell)) << ref;
    const WrittenCell& w = sheet.at(cell);
    // Cells of a shared block hold their text in the block's first cell.
    if (w.fAttributes.count("t") && w.fAttributes.at("t") == "shared" && w.f.empty()) continue;
    EXPECT_EQ(norm(w.f), norm(f->value.GetString())) << ref;
    // The package stores the text without "=", so it is put back before the formula is tokenized.
    OOXML::Excel::FormulaTokenizer tokenizer("=" + w.f);
    EXPECT_NO_THROW(tokenizer.Tokenize()) << ref;
    EXPECT_FALSE(tokenizer.GetTokens().empty()) << ref;
    ++compared;
  }
  // Formulas of shared blocks are skipped above, so this floor makes sure that enough texts were
  // really compared and the test did not pass on a nearly empty set.
  EXPECT_GT(compared, 150);
  for (auto v = doc["values"].MemberBegin(); v != doc["values"].MemberEnd(); ++v) {
    const std::string ref = v->name.GetString();
    const auto bang = ref.find('!');
    // An absent cell is created empty by the lookup. Its empty value then fails the comparison for
    // a boolean or an error, and makes stod throw for a number.
    const WrittenCell& w = cells[ref.substr(0, bang)][ref.substr(bang + 1)];
    const auto& value = v->value.GetArray();
    const std::string kind = value[0].GetString();
    if (kind == "n") {
      const double want = value[1].GetDouble();
      // The tolerance is relative for large values and absolute for small ones: for 5000 it is
      // 5e-6, for 0.001 it stays at 1e-9.
      EXPECT_NEAR(std::stod(w.v), want, 1e-9 * std::max(1.0, std::fabs(want))) << ref;
    } else if (kind == "b") {
      EXPECT_EQ(w.v, value[1].GetBool() ? "1" : "0") << ref;
    } else if (kind == "e") {
      EXPECT_EQ(w.v, value[1].GetString()) << ref;
    }
  }
  const std::string& workbook = parts.at("xl/workbook.xml");
  EXPECT_NE(workbook.find("<definedName name=\"MyName\">Calc!$A$2</definedName>"), std::string::npos);
  EXPECT_NE(parts.at("xl/worksheets/sheet1.xml").find("<mergeCell ref=\"H1:I2\"/>"), std::string::npos);
}

// Real files: each converts or fails with the translator's exception.
TEST(XlsToXlsxTest, CorpusFilesConvertOrFailCleanly) {
  const std::filesystem::path dir = std::filesystem::path(KYV_TEST_DATA_DIR) / "../../../shared/office-corpus/xls";
  const std::filesystem::path alt = "/work/shared/office-corpus/xls";
  const auto& use = std::filesystem::exists(dir) ? dir : alt;
  if (!std::filesystem::exists(use)) GTEST_SKIP() << "office corpus not found";
  // A refusal is not a failure of the test, since a corpus may hold workbooks that the translator
  // does not accept.
  int converted = 0, refused = 0;
  // KYV_XLS_OUT names a folder that receives every package, for outside
  // readers to compare.
  const char* out = std::getenv("KYV_XLS_OUT");
  for (const auto& e : std::filesystem::directory_iterator(use)) {
    if (e.path().extension() != ".xls") continue;
    const Bytes xls = ReadFileBytes(e.path().string());
    try {
      // The cell limit bounds the work spent on a single file; a workbook with more cells than
      // this throws and counts as refused.
      const Bytes xlsx = ConvertXlsToXlsx(xls, UString(), 5000000);
      const auto parts = OpenPackage(xlsx);
      EXPECT_TRUE(parts.count("xl/workbook.xml")) << e.path();
      if (out) {
        std::ofstream file(std::filesystem::path(out) / (e.path().stem().string() + ".xlsx"), std::ios::binary);
        file.write(reinterpret_cast<const char*>(xlsx.data()), static_cast<std::streamsize>(xlsx.size()));
      }
      ++converted;
    } catch (const b2x_exception&) {
      // The handler names one exception type, so any other that escapes the conversion fails the
      // test.
      ++refused;
    }
  }
  // Without this floor a translator that refused the whole corpus would pass.
  EXPECT_GT(converted, 80) << "refused " << refused;
}

// Damaged copies of a fixture: every one converts or fails cleanly.
TEST(XlsToXlsxTest, BitFlippedAndTruncatedWorkbooksFailCleanly) {
  const Bytes good = ReadFileBytes(kData + "basic.xls");
  ASSERT_FALSE(good.empty());
  // A fixed seed makes the same damage in each run, so a failing round can be repeated. It must
  // not be 0, because the shifts and XORs below would then give 0 for ever.
  UInt32 seed = 12345;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  for (int round = 0; round < 300; ++round) {
    Bytes bad = good;
    if (round % 3 == 0) {
      // The remainder lies between 0 and size - 1, so the copy loses at least one byte and may
      // become empty.
      bad.resize(next() % bad.size());
    } else {
      // Between one and eight flips are made, for example 1 + 7 % 8 = 8 in round 7. The right side
      // of the assignment is evaluated first in C++17, so the draws have a fixed order and the
      // sequence stays repeatable.
      for (int k = 0; k < 1 + round % 8; ++k) bad[next() % bad.size()] ^= static_cast<UInt8>(1u << (next() % 8));
    }
    try {
      // The result is ignored: a damaged copy may still convert. The limit keeps altered cell
      // records from making one round arbitrarily large.
      ConvertXlsToXlsx(bad, UString(), 100000);
    } catch (const b2x_exception&) {
    }
  }
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

// Sheet settings of a workbook LibreOffice saved; features.json holds what
// LibreOffice's own conversion shows of them.
TEST(XlsToXlsxTest, SheetSettingsOfALibreOfficeWorkbook) {
  const auto parts = OpenPackage(ConvertXlsToXlsx(ReadFileBytes(kData + "features.xls")));
  const std::string& wb = parts.at("xl/workbook.xml");
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  const char* const inWorkbook[] = {
      "<sheet name=\"Other\" sheetId=\"5\" state=\"hidden\"",
      "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Report!$A$1:$C$20</definedName>",
      "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">",
      "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">Report!1:1</definedName>"};
  for (const char* s : inWorkbook) EXPECT_NE(wb.find(s), std::string::npos) << s;
  // The print area is stored twice in the file and written once.
  EXPECT_EQ(wb.find("_xlnm.Print_Area"), wb.rfind("_xlnm.Print_Area"));
  // Several of these fragments stop before the end of the tag, so further attributes after the
  // checked ones do not break the test.
  const char* const inSheet[] = {
      "<autoFilter ref=\"A1:C20\"/>",
      "<conditionalFormatting sqref=\"B1:B20\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" "
      "operator=\"greaterThan\"><formula>100</formula></cfRule></conditionalFormatting>",
      "<formula>MOD(C1,4)=0</formula>",
      "<col min=\"5\" max=\"5\" width=\"13\" hidden=\"1\"",
      "<row r=\"5\" ht=\"15\" hidden=\"1\">",
      "<pageMargins left=\"0.5\"",
      "<pageSetup paperSize=\"9\" orientation=\"landscape\"/>",
      "<oddHeader>&amp;CHead</oddHeader>",
      "<hyperlink ref=\"D1\" r:id=\"extId1\" display=\"site\"/>"};
  for (const char* s : inSheet) EXPECT_NE(sheet.find(s), std::string::npos) << s;
  // The space in the link's address is escaped in the relationship target, while the sheet part
  // refers to the link by its id.
  EXPECT_NE(parts.at("xl/worksheets/_rels/sheet1.xml.rels").find("Target=\"http://example.com/a%20b\""),
            std::string::npos);
  const std::string& styles = parts.at("xl/styles.xml");
  EXPECT_NE(styles.find("<dxfs count=\"2\">"), std::string::npos) << styles;
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

TEST(XlsToXlsxTest, FormulasThatCannotBeWrittenKeepTheirValues) {
  Bytes cells;
  Append(cells, FormulaRec(0, 0, NumValue(5), {0x02, 0x00, 0x00, 0x00, 0x00}));  // a data table
  Append(cells, FormulaRec(1, 0, NumValue(6), {0xFF, 0x00}));                    // an unknown token
  // The token 0x24 is a cell reference, which needs four more bytes for row and column; one is
  // there. The reader has to notice the end of the formula instead of reading on.
  Append(cells, FormulaRec(2, 0, NumValue(7), {0x24, 0x00}));                    // a token cut short
  Append(cells, FormulaRec(3, 0, NumValue(8), {0x1E, 0x08, 0x00}));              // the constant 8
  const auto c = SheetCells(OneSheet(cells));
  // The formula element must be absent altogether, while the cached result stays as an ordinary
  // cell value. A workbook thus loses a formula it cannot express but not the number shown.
  for (const char* ref : {"A1", "A2", "A3"}) {
    EXPECT_FALSE(c.at(ref).hasF) << ref;
  }
  EXPECT_EQ(c.at("A1").v, "5");
  EXPECT_EQ(c.at("A2").v, "6");
  EXPECT_EQ(c.at("A3").v, "7");
  // The readable formula in the last row shows that the failures above it do not turn off formulas
  // for the rest of the sheet.
  EXPECT_EQ(c.at("A4").f, "8");
}

TEST(XlsToXlsxTest, ExternalRecordsBeforeTheirSupBookAreDropped) {
  Bytes g = GlobalsHead();
  Append(g, BoundSheet("Sheet1"));
  Bytes name = {0, 0, 0, 0, 0, 0, 3, 0, 'a', 'b', 'c'};
  // These three records describe a name, a cache header and a cached cell of an external book.
  // They belong to the SupBook before them, and here there is none yet.
  Append(g, Rec(0x0023, name));
  Append(g, Rec(0x0059, {1, 0, 0, 0}));
  // The body gives last column, first column and row, then type 1 for a number and its eight
  // bytes. The bytes ending in 0xF0, 0x3F are the double 1.0, so this is A1 = 1.
  Append(g, Rec(0x005A, {0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  // An external workbook with one sheet, a name and a cached value.
  Bytes book;
  // The SupBook starts with its sheet count, here 1, followed by the path with its length and
  // width byte and then the names of the sheets.
  Add16(book, 1);
  Add16(book, 5);
  book.push_back(0);
  for (char ch : std::string("b.xls")) book.push_back(static_cast<UInt8>(ch));
  Append(book, XLString("Ext"));
  Append(g, Rec(0x01AE, book));
  // The same three records follow once more, this time after their book, and these must reach the
  // package.
  Append(g, Rec(0x0023, name));
  Append(g, Rec(0x0059, {1, 0, 0, 0}));
  Append(g, Rec(0x005A, {0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(MakeStream(g, {NumberRec(0, 0, 1)}))));
  ASSERT_TRUE(parts.count("xl/externalLinks/externalLink1.xml"));
  const std::string& link = parts.at("xl/externalLinks/externalLink1.xml");
  EXPECT_NE(link.find("<sheetName val=\"Ext\"/>"), std::string::npos) << link;
  // The fragment includes both enclosing tags, so it also shows that the name is written once and
  // the early copy was not attached to the book.
  EXPECT_NE(link.find("<definedNames><definedName name=\"abc\"/></definedNames>"), std::string::npos) << link;
  EXPECT_NE(link.find("<cell r=\"A1\"><v>1</v></cell>"), std::string::npos) << link;
  EXPECT_NE(parts.at("xl/workbook.xml").find("<externalReferences><externalReference r:id="), std::string::npos);
}

TEST(XlsToXlsxTest, ThemeOfAnExcelWorkbookIsKept) {
  // A custom theme (version 0), a later theme version, and the default theme
  // that stores no package.
  const std::pair<const char*, bool> cases[] = {{"49219.xls", true}, {"46670_local.xls", true}, {"Formatting.xls", false}};
  for (const auto& [name, has] : cases) {
    const std::string path = std::string("/work/shared/office-corpus/xls/") + name;
    // The skip returns from the test function, so the first absent file ends the loop and the
    // remaining cases are not run.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "office corpus not found";
    const auto parts = OpenPackage(ConvertXlsToXlsx(ReadFileBytes(path)));
    // The part has to be absent, not merely empty, for the workbook that stores no theme package.
    ASSERT_EQ(parts.count("xl/theme/theme1.xml"), has ? 1u : 0u) << name;
    if (has) {
      EXPECT_NE(parts.at("xl/theme/theme1.xml").find("<a:theme "), std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

TEST(XlsToXlsxTest, SheetTabColourAndFrozenPane) {
  Bytes cells = NumberRec(0, 0, 1);
  // Records of this later family repeat their own type, 0x0862, at the start of a 12-byte header
  // inside the body.
  Bytes ext = {0x62, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Add32(ext, 0x28);
  Add32(ext, 11);  // palette index 11: green
  Append(cells, Rec(0x0862, ext));
  Bytes w2;
  // The frozen bit, 0x0008, decides how the Pane record below is read: its first two words then
  // count columns and rows instead of measuring a position.
  Add16(w2, 0x0002 | 0x0004 | 0x0008 | 0x0100 | 0x0200);  // grid, headers, frozen without split, selected
  Add16(w2, 0);
  Add16(w2, 0);
  Add32(w2, 0x40);
  Add16(w2, 0);
  Add16(w2, 0);
  Add32(w2, 0);
  Append(cells, Rec(0x023E, w2));
  Bytes pane;
  // The words are columns left of the split, rows above it, first visible row and first visible
  // column. Row 2 and column 1, counted from zero, give the topLeftCell B3.
  for (UInt16 v : {1, 2, 2, 1}) Add16(pane, v);  // one column and two rows frozen
  // The active pane 0 is the bottom right one, and the byte after it is padding.
  pane.push_back(0);
  pane.push_back(0);
  Append(cells, Rec(0x0041, pane));
  Append(cells, Rec(0x0012, {1, 0}));
  // The password hash is stored with its low byte first, so 0x3B, 0xCE is written as CE3B.
  Append(cells, Rec(0x0013, {0x3B, 0xCE}));
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(OneSheet(cells))));
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<sheetProtection password=\"CE3B\" sheet=\"1\"/>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<sheetPr><tabColor rgb=\"FF00FF00\"/></sheetPr>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" activePane=\"bottomRight\" state=\"frozen\"/>"),
            std::string::npos)
      << sheet;
}

}  // namespace
}  // namespace kyv::xls_testing

#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/Extractor.h"

namespace kyv::xls_testing {
namespace {

TEST(XlsToXlsxTest, EncodedExternalPaths) {
  using b2xtranslator::Spreadsheet::XlsFileFormat::DecodeVirtualPath;
  // A leading 0x01 marks an encoded path. After it, 0x01 introduces a drive letter or "@" and a
  // server, 0x02 the root of the current drive, 0x03 a separator, 0x04 a parent folder, 0x05 a URL
  // after one length byte and 0x08 a library folder. Without the marker the text is kept apart
  // from outer spaces, even a 0x03 inside it. Some literals are split because a hex escape would
  // swallow following letters such as "C" or "d".
  const std::pair<std::string, std::string> cases[] = {
      {"\x01\x01" "Cdata.xls", "C:\\data.xls"},
      {"\x01\x01" "C", "C:\\"},
      {"\x01\x01@server\x03share\x03" "b.xls", "\\\\server\\share\\b.xls"},
      {"\x01\x08lib.xla", "file:///lib.xla"},
      {"\x01\x02", "\x02"},
      {"\x01\x02" "dir\x03" "a.xls", "dir\\a.xls"},
      {"\x01\x04\x04up.xls", "..\\..\\up.xls"},
      {"\x01\x05\x14http://x.org/a.xls", "http://x.org/a.xls"},
      {" book.xls ", "book.xls"},
      {"plain\x03name", "plain\x03name"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DecodeVirtualPath(in), out);
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

TEST(XlsToXlsxTest, AutoFilterConditions) {
  Bytes g = GlobalsHead();
  Append(g, BoundSheet("Sheet1"));
  // The hidden _FilterDatabase name of sheet 1 over A1:B10.
  Bytes lbl;
  Add16(lbl, 0x0021);  // hidden, built-in
  lbl.push_back(0);
  lbl.push_back(1);
  // The formula has 11 bytes and must match the array appended below: one token byte, the sheet
  // reference, two rows and two columns.
  Add16(lbl, 11);
  Add16(lbl, 0);
  // The name's sheet is counted from 1, with 0 meaning the whole workbook, whereas the sheet
  // indexes in the xti entry below start at 0.
  Add16(lbl, 1);
  Add32(lbl, 0);
  lbl.push_back(0);
  lbl.push_back(0x0D);
  // Token 0x3B is an area on another sheet: entry 0 of the sheet references, rows 0 to 9 and
  // columns 0 to 1, which is A1:B10.
  Append(lbl, {0x3B, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0});
  Bytes supbook;
  Add16(supbook, 1);
  // The value 0x0401 in place of a path length marks this workbook itself, so the area resolves to
  // a sheet of its own.
  Add16(supbook, 0x0401);
  Append(g, Rec(0x01AE, supbook));
  Bytes xti;
  // One entry follows: book 0, first sheet 0, last sheet 0. The name's formula refers to it by
  // position.
  Add16(xti, 1);
  Add16(xti, 0);
  Add16(xti, 0);
  Add16(xti, 0);
  Append(g, Rec(0x0017, xti));
  Append(g, Rec(0x0018, lbl));
  Bytes cells = NumberRec(0, 0, 1);
  // Column B: greater than 5 and not equal to "x".
  Bytes af;
  Add16(af, 1);
  // The join bits are 0, which means that both conditions must hold, hence and="1" in the result.
  Add16(af, 0);
  // A condition is ten bytes: a type, an operator and eight bytes of value. Type 4 is a number and
  // operator 4 is "greater than".
  af.push_back(0x04);
  af.push_back(4);
  AddDouble(af, 5);
  // Type 6 is a string and operator 5 is "not equal". The eight value bytes then hold just the
  // length, here 1, and flags; the text itself follows after both conditions, with its own width
  // byte.
  af.push_back(0x06);
  af.push_back(5);
  Add32(af, 0);
  af.push_back(1);
  af.push_back(1);
  af.push_back(0);
  af.push_back(0);
  af.push_back(0);
  af.push_back('x');
  Append(cells, Rec(0x009E, af));
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(MakeStream(g, {cells}))));
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<autoFilter ref=\"A1:B10\"><filterColumn colId=\"1\"><customFilters and=\"1\">"
                       "<customFilter operator=\"greaterThan\" val=\"5\"/><customFilter operator=\"notEqual\" val=\"x\"/>"
                       "</customFilters></filterColumn></autoFilter>"),
            std::string::npos)
      << sheet;
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

// A colour scale whose thresholds are a percent and a formula: both keep
// their kind.
TEST(XlsToXlsxTest, ColourScaleThresholdsKeepTheirKind) {
  Bytes cells = NumberRec(0, 0, 1);
  // The header repeats the record's type, 0x0879, as later conditional formatting records do.
  Bytes cf12h = {0x79, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes fmt = cf12h;
  // One rule belongs to this block, so the single 0x087A record after it must be matched to these
  // ranges.
  Add16(fmt, 1);
  Add16(fmt, 0);
  for (UInt16 v : {0, 9, 0, 0}) Add16(fmt, v);
  Add16(fmt, 1);
  for (UInt16 v : {0, 9, 0, 0}) Add16(fmt, v);  // A1:A10
  Append(cells, Rec(0x0879, fmt));
  Bytes rule = {0x7A, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  rule.push_back(3);  // colour scale
  rule.push_back(0);
  Add16(rule, 0);
  Add16(rule, 0);
  Add32(rule, 0);  // no format
  Add16(rule, 0);  // its reserved bytes
  Add16(rule, 0);  // no active formula
  rule.push_back(0);
  Add16(rule, 1);
  Add16(rule, 2);
  rule.push_back(16);
  Append(rule, Bytes(16, 0));
  // The counts of thresholds and of colours are both 2, and the two lists follow in that order.
  Append(rule, {0, 0, 0, 2, 2, 0});
  // Percent 10, then the formula 5.
  rule.push_back(4);
  // A formula length of 0 means that a number follows: 10 is the threshold and the 0 after it is
  // the position on the scale.
  Add16(rule, 0);
  AddDouble(rule, 10);
  AddDouble(rule, 0);
  rule.push_back(7);
  // Here the length is 3 and no number comes after the formula bytes, just the position. A reader
  // that expected the number anyway would be eight bytes off for the colours.
  Add16(rule, 3);
  Append(rule, {0x1E, 5, 0});
  AddDouble(rule, 1);
  for (UInt32 rgb : {0x0000FFu, 0x00FF00u}) {
    AddDouble(rule, 0);
    Add32(rule, 2);
    // The red component is in the lowest byte, so 0x0000FF is red and is written as FFFF0000 with
    // the alpha byte in front.
    Add32(rule, rgb);
    AddDouble(rule, 0);
  }
  Append(cells, Rec(0x087A, rule));
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(OneSheet(cells))));
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<conditionalFormatting sqref=\"A1:A10\"><cfRule type=\"colorScale\" priority=\"1\"><colorScale>"
                       "<cfvo type=\"percent\" val=\"10\"/><cfvo type=\"formula\" val=\"5\"/>"
                       "<color rgb=\"FFFF0000\"/><color rgb=\"FF00FF00\"/></colorScale></cfRule>"),
            std::string::npos)
      << sheet;
}

TEST(XlsToXlsxTest, NewStyleConditionalFormatsOfAnExcelWorkbook) {
  const std::string path = "/work/shared/office-corpus/xls/NewStyleConditionalFormattings.xls";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "office corpus not found";
  const auto parts = OpenPackage(ConvertXlsToXlsx(ReadFileBytes(path)));
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FF63C384\"/></dataBar>"),
            std::string::npos);
  EXPECT_NE(sheet.find("<cfvo type=\"percentile\" val=\"50\"/>"), std::string::npos);
  EXPECT_NE(sheet.find("<formula>MOD(ROW($T2),2)=1</formula>"), std::string::npos);
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

TEST(XlsToXlsxTest, ExtendedColoursOfACellFormat) {
  Bytes g = GlobalsHead();
  Bytes xf;  // a solid fill with a palette colour, replaced by a theme colour
  Add16(xf, 0);
  Add16(xf, 0);
  Add16(xf, 0x0001);
  xf.push_back(0x20);
  xf.push_back(0);
  xf.push_back(0);
  xf.push_back(0x40);
  Add32(xf, 0);
  // The fill pattern is in the top six bits of this field, so 1 << 26 is pattern 1, solid.
  Add32(xf, 1u << 26);
  // The pattern's foreground colour takes the low seven bits and the background the next seven:
  // index 10 in front and 65 behind.
  Add16(xf, 10 | (65 << 7));
  Append(g, Rec(0x00E0, xf));
  Bytes ext = {0x7D, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Add16(ext, 16);  // the new format's index
  Add16(ext, 0);
  Add16(ext, 1);
  Add16(ext, 0x04);
  // The size counts the whole property with its own four bytes of type and size: 4 + 2 + 2 + 4 + 8
  // = 20.
  Add16(ext, 20);
  Add16(ext, 3);       // theme
  // The tint is a signed 16-bit fraction of 32767, and 16383 / 32767 gives the 0.499984740745262
  // expected below.
  Add16(ext, 0x3FFF);  // tint about 0.5
  Add32(ext, 4);
  Append(ext, Bytes(8, 0));
  Append(g, Rec(0x087D, ext));
  Append(g, BoundSheet("Sheet1"));
  // The cell refers to format 16, the one added above, so that format is in use when the styles
  // are written.
  Bytes cell = CellHead(0, 0, 16);
  AddDouble(cell, 1);
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(MakeStream(g, {Rec(0x0203, cell)}))));
  const std::string& styles = parts.at("xl/styles.xml");
  EXPECT_NE(styles.find("<patternFill patternType=\"solid\"><fgColor theme=\"4\" tint=\"0.499984740745262\"/>"),
            std::string::npos)
      << styles;
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

TEST(XlsToXlsxTest, HeadersOfEvenAndFirstPages) {
  Bytes cells = NumberRec(0, 0, 1);
  Append(cells, Rec(0x0014, XLString("&CHead")));
  Bytes hf = {0x9C, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // These 16 bytes identify a custom view, and zeros mean that the record belongs to the sheet
  // itself.
  Append(hf, Bytes(16, 0));
  Add16(hf, 0x03 | 0x04 | 0x08);
  // The lengths are for even header, even footer, first header and first footer. Where the length
  // is 0 no string is stored, so the two strings below have to be assigned to the first and the
  // last of them.
  for (UInt16 v : {4, 0, 0, 5}) Add16(hf, v);
  Append(hf, XLString("Even"));
  Append(hf, XLString("First"));
  Append(cells, Rec(0x089C, hf));
  // The same record for a custom view changes nothing.
  Bytes other = hf;
  other[12] = 1;
  // Byte 12 starts the view's id and byte 28, after 12 + 16, holds the flags. If this copy were
  // applied, it would switch off the different odd, even and first pages set before.
  other[28] = 0;
  Append(cells, Rec(0x089C, other));
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(OneSheet(cells))));
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<headerFooter differentOddEven=\"1\" differentFirst=\"1\"><oddHeader>&amp;CHead</oddHeader>"
                       "<evenHeader>Even</evenHeader><firstFooter>First</firstFooter></headerFooter>"),
            std::string::npos)
      << sheet;
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

// Builds a Row record. The height is in twentieths of a point, and bit 0x40 of the flags says that
// it was set by hand.
Bytes RowRec(UInt16 rw, UInt16 height, UInt16 flags) {
  Bytes b;
  // The casts give the braced list a single element type, which the range-based loop needs to
  // deduce it.
  for (UInt16 v : {rw, UInt16(0), UInt16(1), height}) Add16(b, v);
  Add32(b, 0);
  Add16(b, static_cast<UInt16>(flags | 0x0100));
  Add16(b, 0x000F);
  return Rec(0x0208, b);
}

// Rows a spreadsheet fitted to their text keep their height (without the
// custom flag); rows set by hand keep both; an empty row of the default
// height adds nothing.
TEST(XlsToXlsxTest, RowHeightsReachThePackage) {
  Bytes cells;
  Append(cells, RowRec(0, 600, 0));
  Append(cells, RowRec(1, 400, 0x40));
  // The height 255 is 12.75 pt, the default, so this row without cells has nothing worth writing.
  // The others convert by the same division: 600 / 20 = 30, 400 / 20 = 20 and 500 / 20 = 25.
  Append(cells, RowRec(2, 255, 0));
  Append(cells, RowRec(3, 500, 0));
  Append(cells, NumberRec(0, 0, 1));
  Append(cells, NumberRec(1, 0, 2));
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(OneSheet(cells))));
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<row r=\"1\" ht=\"30\">"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<row r=\"2\" ht=\"20\" customHeight=\"1\">"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("<row r=\"3\""), std::string::npos) << sheet;
  // The row has no cells, but its height differs from the default, so it is written as an empty
  // element.
  EXPECT_NE(sheet.find("<row r=\"4\" ht=\"25\"/>"), std::string::npos) << sheet;
}

}  // namespace
}  // namespace kyv::xls_testing

namespace kyv::xls_testing {
namespace {

// A workbook whose rows the spreadsheet fitted to their wrapped text keeps
// those heights (45 and 30 pt, as LibreOffice reads them), without the
// custom flag.
TEST(XlsToXlsxTest, FittedRowsOfACorpusWorkbookKeepTheirHeights) {
  const std::filesystem::path dir = std::filesystem::path(KYV_TEST_DATA_DIR) / "../../../shared/office-corpus/xls";
  const std::filesystem::path alt = "/work/shared/office-corpus/xls";
  const auto& use = std::filesystem::exists(dir) ? dir : alt;
  const std::filesystem::path file = use / "57003-FixedFunctionTestCaseData.xls";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "office corpus file not found: " << file;
  const auto parts = OpenPackage(ConvertXlsToXlsx(ReadFileBytes(file.string())));
  const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
  // The excerpt shortens the failure message alone; the search covers the whole sheet.
  EXPECT_NE(sheet.find("<row r=\"8\" ht=\"45\">"), std::string::npos) << sheet.substr(0, 3000);
  EXPECT_NE(sheet.find("<row r=\"9\" ht=\"30\">"), std::string::npos) << sheet.substr(0, 3000);
}

// Form controls the package leaves out are named in a warning with their
// count, by kind: those not drawn at all, and printed lists, whose frames
// are drawn without their entries. Controls drawn whole (a check box),
// controls that do not print and other objects give none.
TEST(XlsToXlsxTest, FormControlsLeftOutAreNamed) {
  const auto obj = [](UInt16 ot, UInt16 id, bool prints) {
    Bytes body;
    Add16(body, 0x0015);
    // The size 18 covers type, id, flags and 12 unused bytes: 2 + 2 + 2 + 12.
    Add16(body, 0x0012);
    Add16(body, ot);
    Add16(body, id);
    Add16(body, prints ? 0x0010 : 0);
    Append(body, Bytes(12, 0));
    Add32(body, 0);  // the end of the object's data
    return Rec(0x005D, body);
  };
  Bytes cells = NumberRec(0, 0, 1);
  // The kinds are 0x12 for a list box, 0x0B for a check box, 0x19 for a note, 0x0D for an edit box
  // and 0x14 for a combo box. The combo box is the one that does not print.
  Append(cells, obj(0x12, 1, true));
  Append(cells, obj(0x0B, 2, true));
  Append(cells, obj(0x12, 3, true));
  Append(cells, obj(0x19, 4, true));
  Append(cells, obj(0x0D, 5, true));
  Append(cells, obj(0x14, 6, false));
  const Bytes xls = ToCfb(OneSheet(cells));
  std::vector<std::string> warnings;
  b2xtranslator::XlsConversionOptions options;
  // The options hold a pointer to the caller's list, so the list has to live until the conversion
  // returns.
  options.warnings = &warnings;
  const auto parts = OpenPackage(ConvertXlsToXlsx(xls, options));
  EXPECT_EQ(ReadCells(parts.at("xl/worksheets/sheet1.xml")).count("A1"), 1u);
  const std::vector<std::string> want = {
      "An edit box form control of sheet \"Sheet1\" is not drawn",
      "2 list box form controls of sheet \"Sheet1\" are drawn without their entries",
  };
  // The comparison includes the order: the edit box comes first although its record follows the
  // list boxes. It also shows that no warning was added for the other three objects.
  EXPECT_EQ(warnings, want);
  // Without a list to hear them the conversion is the same.
  EXPECT_EQ(OpenPackage(ConvertXlsToXlsx(xls)).count("xl/worksheets/sheet1.xml"), 1u);
}

}  // namespace
}  // namespace kyv::xls_testing
