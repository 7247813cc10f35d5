/*
 * Checks a workbook converter from small helpers up to whole files: cell references and paper
 * sizes, colour resolution, reading of sheets, cell limits, and export to tab-separated text. Most
 * tests build workbook bytes in memory with MakeWorkbook and open them through the Opened fixture,
 * which holds the options, file and converter together. The export test instead goes through real
 * files in a temporary directory. The cell cap is state shared beyond a single converter, so the
 * test that changes it has to put it back.
 */
#include "OOXML/Excel2FlowConverter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Common/Options/JSONOptionsBase.h"
#include "OOXML/OOXMLBadOfficeDocException.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/OfficeToPDF.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OfficeFileTestSupport.h"
#include "WorkbookTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace Excel;
using namespace workbookkit;
namespace fs = std::filesystem;

TEST(WorkbookReferences, CellsRangesAndPaper) {
  UInt32 r = 0, c = 0;
  EXPECT_TRUE(ParseCellReference("B3", r, c));
  EXPECT_EQ(r, 3u);
  EXPECT_EQ(c, 2u);
  EXPECT_TRUE(ParseCellReference("$XFD$1048576", r, c));
  EXPECT_EQ(c, 16384u);
  // XFE1 and A1048577 lie one past the last column (XFD, 16384) and the last row (1048576). Rows
  // count from 1, so A0 fails too.
  for (const char* bad : {"", "A", "1", "A0", "XFE1", "A1048577", "A1x", "-1"}) EXPECT_FALSE(ParseCellReference(bad, r, c)) << bad;
  FlowMergeCell m;
  // The corners come in reverse order; parsing sorts them, so C4:A1 gives first row 1 and last
  // column 3.
  EXPECT_TRUE(ParseRangeReference("C4:A1", m));
  EXPECT_EQ(m.m_first_row, 1u);
  EXPECT_EQ(m.m_last_column, 3u);

  FlowPageSetup a4;
  a4.m_paper_size = 9;
  ApplyPaperSize(a4, std::nullopt, std::nullopt);
  EXPECT_EQ(a4.m_paper_width, 11906);
  EXPECT_EQ(a4.m_paper_height, 16838);
  FlowPageSetup letter;
  ApplyPaperSize(letter, std::nullopt, std::nullopt);
  // Sizes are in twips, 1440 to the inch: 12240 by 15840 is 8.5 by 11 inches, the result when no
  // paper size is set.
  EXPECT_EQ(letter.m_paper_width, 12240);
  EXPECT_EQ(letter.m_paper_height, 15840);
  // An explicit width counts with or without a paperSize beside it.
  FlowPageSetup explicit_size;
  ApplyPaperSize(explicit_size, 5669, std::nullopt);
  EXPECT_EQ(explicit_size.m_paper_width, 5669);
  EXPECT_EQ(explicit_size.m_paper_height, 15840);
}

// Member order matters: options is built from set, file takes the address of options, and
// converter uses both. Members are initialised in the order declared, so moving one would hand a
// later member something not yet constructed.
struct Opened {
  explicit Opened(const std::string& bytes, const std::string& json = "{}")
      : set(StringRef(json)), options(set), file(officetest::StreamOf(bytes), &options),
        converter(file, &options, nullptr) {}
  JSONOptionsBase set;
  OfficeToPDFOptions options;
  OfficeFileBase file;
  Excel2FlowConverter converter;
};

const char kTheme[] = "";

TEST(WorkbookColors, PaletteTintsAndMissingThemes) {
  Opened o(MakeWorkbook({{"S", ""}}));
  FlowColor indexed;
  indexed.m_indexed = 10;
  EXPECT_EQ(o.converter.ResolveColor(indexed), 0xFFFF0000u);
  FlowColor tinted;
  tinted.m_rgb = 0xFF000000u;
  // A positive tint moves each channel towards white, a negative one towards black. From 0, half
  // of 255 is 127.5, which rounds to 128 (0x80); from 255, -0.5 lands on the same value. Alpha
  // stays FF.
  tinted.m_tint = 0.5;
  EXPECT_EQ(o.converter.ResolveColor(tinted), 0xFF808080u);
  tinted.m_rgb = 0xFFFFFFFFu;
  tinted.m_tint = -0.5;
  EXPECT_EQ(o.converter.ResolveColor(tinted), 0xFF808080u);
  // Without a theme, a theme colour stays unset: nothing is painted.
  FlowColor theme;
  theme.m_theme = 4;
  EXPECT_EQ(o.converter.ResolveColor(theme), std::nullopt);
  (void)kTheme;
}

TEST(WorkbookSheets, BrokenAndEmptySheetsDoNotStopTheWorkbook) {
  // No sheets at all: finished from the start.
  Opened none(MakeWorkbook({}));
  EXPECT_TRUE(none.converter.IsFinished());
  EXPECT_EQ(none.converter.BuildItem(), nullptr);

  const std::string good = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>";
  // The second sheet never closes its sheetData. The sheets after it must still convert, and the
  // hidden one keeps its place in the list, so the indexes below follow the order given here.
  Opened o(MakeWorkbook({{"Good", good}, {"Bad", "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"},
                         {"Hidden", good, "hidden"}, {"Last", good}}));
  ASSERT_EQ(o.converter.Sheets().size(), 4u);
  o.converter.GetRemainingFlowDoc();
  EXPECT_TRUE(o.converter.IsFinished());
  EXPECT_FALSE(o.converter.Sheets()[0]->m_failed);
  EXPECT_FALSE(o.converter.Sheets()[3]->m_failed);
  EXPECT_TRUE(o.converter.Sheets()[2]->m_hidden);
}

TEST(WorkbookSheets, CellLimitsHoldWhileSheetsAreRead) {
  const std::string cells = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c>"
                            "<c r=\"C1\"><v>3</v></c></row></sheetData>";
  const std::string bytes = MakeWorkbook({{"S", cells}});
  try {
    // The limit is enforced while Opened is being constructed, so no conversion call is needed to
    // trigger the exception.
    Opened o(bytes, "{\"ExcelMaxAllowedCellCount\": 2}");
    ADD_FAILURE() << "three cells passed a limit of two";
  } catch (const OOXMLBadOfficeDocException& e) {
    EXPECT_STREQ(e.GetMessage(), "Total cell count has exceeded the maximum allowed cell count (2).");
  }
  // The library cap holds when the option says "no limit".
  const UInt64 saved = GetExcelCellCountCap();
  // EXPECT_THROW catches the exception, so the restoring call below still runs and later tests see
  // the saved cap.
  SetExcelCellCountCap(2);
  EXPECT_THROW(Opened(bytes, "{\"ExcelMaxAllowedCellCount\": 0}"), OOXMLBadOfficeDocException);
  SetExcelCellCountCap(saved);
  EXPECT_NO_THROW(Opened(bytes, "{\"ExcelMaxAllowedCellCount\": 0}"));
}

std::string ReadAllText(const std::string& path) {
  // Binary mode keeps the \r\n line ends intact for the exact comparison.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(WorkbookExport, TabSeparatedFilesPerSheetWithSafeNames) {
  const std::string sheet = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c>"
                            "<c r=\"C1\"><v>2.5</v></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c></row></sheetData>";
  const fs::path dir = fs::temp_directory_path() / ("tsv-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string input = (dir / "book.xlsx").string();
  {
    // The inner scope closes the stream, so the workbook is fully on disk before the export opens
    // it.
    std::ofstream out(input, std::ios::binary);
    out << MakeWorkbook({{"One", sheet}, {"a/b", sheet}, {"..", sheet}});
  }
  std::string error;
  const std::vector<std::string> written = ExportWorkbookAsTSV(input, (dir / "out").string(), "{}", &error);
  // Three sheets give two files: the slash in a/b becomes an underscore, while the sheet named ..
  // is skipped and reported in error without stopping the others.
  ASSERT_EQ(written.size(), 2u) << error;
  EXPECT_EQ(written[0], (dir / "out.One.tsv").string());
  EXPECT_EQ(written[1], (dir / "out.a_b.tsv").string());
  // The missing B1 leaves an empty field between two tabs, and row 2 is padded to the same three
  // columns.
  EXPECT_EQ(ReadAllText(written[0]), "a\t\t2.5\r\n1\t\t\r\n");
  EXPECT_FALSE(fs::exists(dir / "out.tsv"));
  EXPECT_NE(error.find("cannot name a file"), std::string::npos);
  // A workbook without cells writes nothing and says so.
  const std::string empty = (dir / "empty.xlsx").string();
  {
    std::ofstream out(empty, std::ios::binary);
    out << MakeWorkbook({{"S", ""}});
  }
  EXPECT_TRUE(ExportWorkbookAsTSV(empty, (dir / "none").string(), "{}", &error).empty());
  EXPECT_FALSE(error.empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
