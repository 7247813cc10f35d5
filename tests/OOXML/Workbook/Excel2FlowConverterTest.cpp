/*
 * Builds small workbooks in memory from XML strings, opens them and checks what the converter
 * makes of references, colours, sheets, limits and exported text. Most tests construct an Opened,
 * which reads the workbook at once, then ask its converter for a flow document and look at the
 * table cells or the warnings. Others take the whole route to a PDF or to files on disk. The grid
 * limit and the cell cap are library-wide settings, so a test that lowers one saves the old value
 * and puts it back. The last test feeds in damaged parts and random edits, where an error message
 * is as good a result as a PDF.
 */
#include "OOXML/Workbook/Excel2FlowConverter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include "Common/Options/JSONOptionsBase.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/Conversion/OfficeToPDF.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/OfficeFileTestSupport.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"
#include "Common/UString.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "OOXML/WorkbookTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

using namespace Excel;
using namespace workbookkit;
namespace fs = std::filesystem;

// References are one-based and come back as row, then column: "B3" gives row 3 and column 2.
TEST(WorkbookReferences, CellsRangesAndPaper) {
  UInt32 r = 0, c = 0;
  EXPECT_TRUE(ParseCellReference("B3", r, c));
  EXPECT_EQ(r, 3u);
  EXPECT_EQ(c, 2u);
  // Dollar signs are passed over. This is the last cell of a sheet: X, F and D are 24, 6 and 4, so
  // the column is 24*676 + 6*26 + 4 = 16384.
  EXPECT_TRUE(ParseCellReference("$XFD$1048576", r, c));
  EXPECT_EQ(c, 16384u);
  // Letters in either case; only ASCII letters and digits count.
  EXPECT_TRUE(ParseCellReference("aB10", r, c));
  EXPECT_EQ(r, 10u);
  // Columns count in base 26 without a zero digit: A then B is 1*26 + 2 = 28.
  EXPECT_EQ(c, 28u);
  // Covers a missing row, a missing column, row 0, one step past the last column (XFE) and the
  // last row (1048577), trailing characters, a sign, and a letter and a digit from outside ASCII.
  // "[" directly follows "Z" in ASCII and catches a letter test that is off by one. The literal
  // before "1" is split so that the hex escape does not swallow that digit.
  for (const char* bad : {"", "A", "1", "A0", "XFE1", "A1048577", "A1x", "-1", "\xC3\x89" "1", "A\xD9\xA1", "[1"})
    EXPECT_FALSE(ParseCellReference(bad, r, c)) << bad;
  FlowMergeCell m;
  // The corners may come in any order; the parser sorts them, so the first row is 1 and the last
  // column is 3 although C4 is written first.
  EXPECT_TRUE(ParseRangeReference("C4:A1", m));
  EXPECT_EQ(m.m_first_row, 1u);
  EXPECT_EQ(m.m_last_column, 3u);

  // Sizes are in twentieths of a point. Letter, which a page setup without a paper size gets, is
  // 612 by 792 points, hence 12240 by 15840.
  FlowPageSetup a4;
  a4.m_paper_size = 9;
  ApplyPaperSize(a4, std::nullopt, std::nullopt);
  EXPECT_EQ(a4.m_paper_width, 11906);
  EXPECT_EQ(a4.m_paper_height, 16838);
  FlowPageSetup letter;
  ApplyPaperSize(letter, std::nullopt, std::nullopt);
  EXPECT_EQ(letter.m_paper_width, 12240);
  EXPECT_EQ(letter.m_paper_height, 15840);
  // An explicit width counts with or without a paperSize beside it.
  FlowPageSetup explicit_size;
  // Each side is taken on its own: the given width replaces 12240 while the height keeps the
  // default 15840.
  ApplyPaperSize(explicit_size, 5669, std::nullopt);
  EXPECT_EQ(explicit_size.m_paper_width, 5669);
  EXPECT_EQ(explicit_size.m_paper_height, 15840);
}

// Opens a workbook held in a string and keeps all that the converter works on alive beside it.
// Members are initialised in the order of their declaration, and each one needs those before it:
// the options read the set, the file takes the options, the converter takes both. Reordering the
// fields would hand out objects that are not yet built. Reading happens in the constructor, so a
// workbook over a limit throws from here.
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
  // Palette entry 10 is pure red, and the result carries full opacity in its top byte.
  indexed.m_indexed = 10;
  EXPECT_EQ(o.converter.ResolveColor(indexed), 0xFFFF0000u);
  FlowColor tinted;
  tinted.m_rgb = 0xFF000000u;
  // A positive tint moves the colour towards white and a negative one towards black. Half way from
  // either end is 255 * 0.5 = 127.5, rounded to 128, so both cases meet at 0x80 in each channel.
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

// Workbooks share the readings of their themes, and a batch of many themes
// keeps each workbook's own: every workbook paints with its theme's accent,
// also the first again after all the others.
TEST(WorkbookColors, EveryWorkbookTakesItsOwnThemeAmongMany) {
  // Returns a whole theme part in which only accent1 varies. The buffer holds six hex digits and
  // the closing zero.
  const auto theme = [](UInt32 accent) {
    char rgb[8];
    std::snprintf(rgb, sizeof rgb, "%06X", accent);
    return std::string("<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\">"
                       "<a:themeElements><a:clrScheme name=\"C\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1>"
                       "<a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2>"
                       "<a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2><a:accent1><a:srgbClr val=\"") +
           rgb +
           "\"/></a:accent1></a:clrScheme><a:fontScheme name=\"F\"><a:majorFont><a:latin typeface=\"Arial\"/>"
           "</a:majorFont><a:minorFont><a:latin typeface=\"Arial\"/></a:minorFont></a:fontScheme>"
           "</a:themeElements></a:theme>";
  };
  FlowColor accent;
  // Theme colours count from zero, and accent1 is the fifth entry after the two dark and two light
  // ones.
  accent.m_theme = 4;
  std::vector<UInt32> order;
  // Each step adds one to each channel, so the 70 accents all differ. The last is 0x556575, and no
  // channel carries into the next.
  for (UInt32 i = 0; i < 70; ++i) order.push_back(0x102030 + i * 0x010101);
  // The first two themes come round again at the end, after 68 or more others, to show that a
  // shared reading that was dropped or replaced in between still gives the right colour.
  order.push_back(order.front());
  order.push_back(order[1]);
  for (const UInt32 rgb : order) {
    Opened o(MakeWorkbook({{"S", ""}}, "", "", "", "", theme(rgb)));
    EXPECT_EQ(o.converter.ResolveColor(accent), 0xFF000000u | rgb) << std::hex << rgb;
  }
}

TEST(WorkbookSheets, BrokenAndEmptySheetsDoNotStopTheWorkbook) {
  // No sheets at all: finished from the start.
  Opened none(MakeWorkbook({}));
  // With nothing to build, BuildItem returns null instead of an empty item.
  EXPECT_TRUE(none.converter.IsFinished());
  EXPECT_EQ(none.converter.BuildItem(), nullptr);

  const std::string good = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>";
  // "Bad" never closes its sheetData, which makes its part malformed. The hidden and the broken
  // sheet both keep their places in Sheets(), so "Last" is still at index 3.
  Opened o(MakeWorkbook({{"Good", good}, {"Bad", "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"},
                         {"Hidden", good, "hidden"}, {"Last", good}}));
  ASSERT_EQ(o.converter.Sheets().size(), 4u);
  // The returned document is not needed; the call is made to run the converter through all the
  // sheets.
  o.converter.GetRemainingFlowDoc();
  EXPECT_TRUE(o.converter.IsFinished());
  EXPECT_FALSE(o.converter.Sheets()[0]->m_failed);
  EXPECT_FALSE(o.converter.Sheets()[3]->m_failed);
  EXPECT_TRUE(o.converter.Sheets()[2]->m_hidden);
  // The broken sheet is named with its part and the reason.
  bool named = false;
  for (const std::string& w : o.converter.Warnings())
    named = named || std::regex_search(w, std::regex("^Sheet \"Bad\" \\([a-z/]*worksheets/sheet2\\.xml\\) could not be "
                                                     "read: XML parse error: mismatched tag"));
  // All warnings are joined only to show them if the expected one is missing.
  std::string all;
  for (const std::string& w : o.converter.Warnings()) all += w + "\n";
  EXPECT_TRUE(named) << all;
}

TEST(WorkbookSheets, ASheetThatFailsToBuildIsPassedOver) {
  // Six rows of six cells need 36 grid entries, over the limit of 20 set below, while the single
  // cell of "Small" stays under it.
  std::string big = "<sheetData>";
  for (int r = 1; r <= 6; ++r) {
    big += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 6; ++c) big += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(r) + "\"><v>1</v></c>";
    big += "</row>";
  }
  big += "</sheetData>";
  const std::string small = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>";
  const std::string bytes = MakeWorkbook({{"Big", big}, {"Small", small}});
  const UInt64 saved = Layout::GetMaxTableGridEntries();
  Layout::SetMaxTableGridEntries(20);
  PDF::PDFDoc pdf;
  const OfficeToPDFResult r = ConvertWorkbookToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), pdf);
  // The limit goes back before the first ASSERT, since a failing ASSERT leaves the function and
  // would pass the low limit on to later tests.
  Layout::SetMaxTableGridEntries(saved);
  ASSERT_TRUE(r.ok) << r.error;
  // The one page is that of "Small"; the sheet that failed adds none, and the conversion as a
  // whole still counts as good.
  EXPECT_EQ(r.pages, 1);
  bool reported = false;
  for (const std::string& w : r.warnings) reported |= w.find("Sheet \"Big\" could not be converted") == 0;
  EXPECT_TRUE(reported);
}

TEST(WorkbookSheets, GridlinesOnRequest) {
  const std::string sheet = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row></sheetData>";
  // Without the option there must be no border at all, so the off case expects a null pointer and
  // not a border of zero width.
  for (const bool on : {false, true}) {
    Opened o(MakeWorkbook({{"S", sheet}}), on ? "{\"ShowExcelGridlines\": true}" : "{}");
    Layout::SimpleFlowDocument* doc = o.converter.GetFlowDoc();
    const Layout::SimpleTable* table = nullptr;
    // A section can hold other content beside the table, so the cast picks tables out of its
    // children, and the last one found is used.
    for (Layout::iContentElement* e = doc->GetCurrentSection()->FirstChild(); e != nullptr; e = e->GetNextSibling())
      if (auto* t = dynamic_cast<Layout::SimpleTable*>(e)) table = t;
    ASSERT_NE(table, nullptr);
    const Layout::SimpleTableCell* cell = table->ConstCell(0, 0);
    ASSERT_NE(cell, nullptr);
    const Layout::SimpleBorder* left = cell->OwnBorder(0);
    if (on) {
      ASSERT_NE(left, nullptr);
      EXPECT_EQ(left->GetThickness(), 20);  // 0.5 pt
    } else {
      EXPECT_EQ(left, nullptr);
    }
  }
}

// Cells of one format share their fill and borders with the page's first
// cell of it; a cell of another format, or under a conditional format,
// keeps its own, and so do the cells of its format after it.
TEST(WorkbookSheets, EveryCellDrawsItsOwnFormatsFillAndBorders) {
  // Formats are numbered from zero by their place in cellXfs: 0 is plain, 1 has the red fill and
  // the blue left side, 2 has the blue left side alone. The first two fills are the customary
  // "none" and "gray125", so the red one has fillId 2.
  const std::string styles =
      "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
      "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill></fills>"
      "<borders count=\"2\"><border/><border><left style=\"thick\"><color rgb=\"FF0000FF\"/></left></border></borders>"
      "<cellXfs count=\"3\"><xf/><xf fillId=\"2\" borderId=\"1\"/><xf fillId=\"0\" borderId=\"1\"/></cellXfs>"
      "<dxfs count=\"1\"><dxf><fill><patternFill><bgColor rgb=\"FF00FF00\"/></patternFill></fill></dxf></dxfs>";
  // A1 to F1 in formats 1, 2, 1, 0, 1 (turned green by its rule), 1; A2
  // and B2 blank in formats 1 and 2.
  const std::string sheet =
      "<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"B1\" s=\"2\"><v>2</v></c>"
      "<c r=\"C1\" s=\"1\"><v>3</v></c><c r=\"D1\"><v>4</v></c><c r=\"E1\" s=\"1\"><v>5</v></c>"
      "<c r=\"F1\" s=\"1\"><v>6</v></c></row><row r=\"2\"><c r=\"A2\" s=\"1\"/><c r=\"B2\" s=\"2\"/></row></sheetData>"
      "<conditionalFormatting sqref=\"E1\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" operator=\"equal\">"
      "<formula>5</formula></cfRule></conditionalFormatting>";
  Opened o(MakeWorkbook({{"S", sheet}}, styles));
  Layout::SimpleFlowDocument* doc = o.converter.GetFlowDoc();
  const Layout::SimpleTable* table = nullptr;
  for (Layout::iContentElement* e = doc->GetCurrentSection()->FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (auto* t = dynamic_cast<Layout::SimpleTable*>(e)) table = t;
  ASSERT_NE(table, nullptr);
  // Borders are committed before any cell is looked at, so the checks below see them as they stand
  // after that step.
  table->CommitBorders();
  struct Case {
    UInt32 x, y;
    UInt32 background;  // 0: none
    bool left;          // the format's thick blue left side
  };
  // Positions are column, then row, from zero. E1 at (4, 0) turns green but keeps its left side,
  // because the rule sets only a fill. F1 at (5, 0) has the same format and must be red again,
  // which shows that the rule's colour did not spread. A2 at (0, 1) is blank and is painted all
  // the same.
  const Case cases[] = {{0, 0, 0xFFFF0000u, true}, {1, 0, 0, true},  {2, 0, 0xFFFF0000u, true},
                        {3, 0, 0, false},          {4, 0, 0xFF00FF00u, true}, {5, 0, 0xFFFF0000u, true},
                        {0, 1, 0xFFFF0000u, true}, {1, 1, 0, true}};
  for (const Case& c : cases) {
    const Layout::SimpleTableCell* cell = table->ConstCell(c.x, c.y);
    ASSERT_NE(cell, nullptr) << c.x << "," << c.y;
    const Layout::SimpleBoxBorder* box = cell->GetBorders();
    const UInt32 background = box != nullptr ? box->GetBackground() : 0;
    // A background whose opacity byte is zero counts as none, whatever its other bytes hold, and
    // so does a cell without a box.
    EXPECT_EQ(background & 0xFF000000u ? background : 0, c.background) << c.x << "," << c.y;
    const Layout::SimpleBorder* left = cell->OwnBorder(0);
    EXPECT_EQ(left != nullptr, c.left) << c.x << "," << c.y;
    if (left != nullptr) {
      EXPECT_EQ(left->GetColor(), 0xFF0000FFu) << c.x << "," << c.y;
      EXPECT_TRUE(cell->HasCellFlags(2)) << c.x << "," << c.y;
    }
    // The format gives a left side and nothing else, so the next side must stay unset.
    EXPECT_EQ(cell->OwnBorder(1), nullptr) << c.x << "," << c.y;
  }
}

TEST(WorkbookSheets, PrintedHeadingsLabelColumnsAndRows) {
  const std::string sheet = "<sheetData><row r=\"2\"><c r=\"B2\"><v>7</v></c></row></sheetData>"
                            "<printOptions headings=\"1\"/>";
  Opened o(MakeWorkbook({{"S", sheet}}));
  Layout::SimpleFlowDocument* doc = o.converter.GetFlowDoc();
  Layout::SimpleTable* table = nullptr;
  for (Layout::iContentElement* e = doc->GetCurrentSection()->FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (auto* t = dynamic_cast<Layout::SimpleTable*>(e)) table = t;
  ASSERT_NE(table, nullptr);
  // Only B2 is filled, but the table starts at column A: one column of row labels plus A and B
  // makes three.
  ASSERT_EQ(table->NumColumns(), 3u);
  // Yields an empty string when the cell is missing or does not begin with a paragraph, so a lost
  // label shows up as a wrong text and not as a crash.
  const auto text = [&](UInt32 x, UInt32 y) {
    const Layout::SimpleTableCell* c = table->ConstCell(x, y);
    const auto* p = c ? dynamic_cast<const Layout::SimpleParagraph*>(c->FirstChild()) : nullptr;
    return p ? p->GetPlainText() : std::string();
  };
  EXPECT_EQ(text(1, 0), "A");
  EXPECT_EQ(text(2, 0), "B");
  EXPECT_EQ(text(0, 2), "2");
  // The labels take row 0 and column 0, which moves each cell to its one-based place: B2 is found
  // at (2, 2).
  EXPECT_EQ(text(2, 2), "7");
}

// The PDF route drops the cell records once every sheet is built; a later
// sheet's formula still reads an earlier sheet's cells while it is built.
TEST(WorkbookSheets, CellRecordsGoOnceTheLastSheetIsBuilt) {
  // The formula cell has no stored value, so the 6 expected below can only be worked out from the
  // 3 in the first sheet. Dropping that sheet's records as soon as it was built would break this.
  Opened o(MakeWorkbook({{"First", "<sheetData><row r=\"1\"><c r=\"A1\"><v>3</v></c></row></sheetData>"},
                         {"Second", "<sheetData><row r=\"1\"><c r=\"A1\"><f>First!A1*2</f></c></row></sheetData>"}}));
  // Set before the document is built, since the records are dropped in the course of building.
  o.converter.SetReleaseCellsWhenBuilt(true);
  Layout::SimpleFlowDocument* doc = o.converter.GetFlowDoc();
  for (const auto& sheet : o.converter.Sheets()) EXPECT_TRUE(sheet->m_data->m_rows.empty()) << sheet->m_name;
  Layout::SimpleTable* table = nullptr;
  for (Layout::iContentElement* e = doc->GetCurrentSection()->FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (auto* t = dynamic_cast<Layout::SimpleTable*>(e)) table = t;
  ASSERT_NE(table, nullptr);
  const Layout::SimpleTableCell* c = table->ConstCell(0, 0);
  const auto* p = c ? dynamic_cast<const Layout::SimpleParagraph*>(c->FirstChild()) : nullptr;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetPlainText(), "6");

  // Without the setting the records stay for the caller.
  Opened kept(MakeWorkbook({{"S", "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"}}));
  kept.converter.GetFlowDoc();
  EXPECT_EQ(kept.converter.Sheets()[0]->m_data->m_rows.size(), 1u);
}

TEST(WorkbookSheets, BackgroundPicturesWithoutPixelsAreReportedAndLeftOut) {
  // The length is given because the data contains zero bytes; a string made from the bare literal
  // would end at the first of them.
  const std::string png(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08\x02\x00"
      "\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x44\x0c\x10\x0a\x00\x1f"
      "\xee\x03\xfd\x8b\x5f\x14\xd4\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      73);
  const std::string body = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData><picture r:id=\"rIdImg\"/>";
  // Each case pairs the picture's bytes with the warning it must cause, or null for none. The
  // second is no picture at all. The third begins like a PNG but states a width and height of zero
  // and stops after its 29 bytes of header.
  const std::pair<std::string, const char*> cases[] = {
      {png, nullptr},  // a picture with pixels draws and reports nothing
      {"not a picture", "The background picture of sheet \"S\" is empty or unreadable; it is left out"},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\0\0\0\0\0\x08\x02\0\0\0", 29),
       "The background picture of sheet \"S\" is empty or unreadable; it is left out"}};
  for (const auto& [image, warning] : cases) {
    Opened o(MakeWorkbook({{"S", body, "", image}}));
    o.converter.GetFlowDoc();
    const auto& w = o.converter.Warnings();
    if (warning == nullptr) {
      // Only warnings about the background are ruled out here; others would not fail the case.
      for (const std::string& text : w) EXPECT_EQ(text.find("background"), std::string::npos) << text;
      continue;
    }
    EXPECT_NE(std::find(w.begin(), w.end(), warning), w.end()) << warning;
  }
}

TEST(WorkbookSheets, RangeQueriesStopAtTheUsedArea) {
  Opened o(MakeWorkbook({{"S", "<sheetData><row r=\"3\"><c r=\"B3\"><v>4</v></c></row></sheetData>"}}));
  // The single cell B3 makes the used area three rows by two columns. Column A therefore has three
  // slots, although none of them is filled.
  FlowSheetData& data = *o.converter.Sheets()[0]->m_data;
  // "A:A" lists the used rows of column A, not a million slots.
  EXPECT_EQ(data.QueryRangeCells(SingleReference(1, 1), SingleReference(kMaxRows, 1)).size(), 3u);
  EXPECT_EQ(data.GetUsedExtent(), SingleReference(3, 2));
  // std::get throws if the value is held as anything but a double, so this line checks the type as
  // well as the number.
  EXPECT_EQ(std::get<double>(data.GetCellValue(SingleReference(3, 2), false).m_value), 4.0);
}

TEST(WorkbookSheets, CellLimitsHoldWhileSheetsAreRead) {
  const std::string cells = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c>"
                            "<c r=\"C1\"><v>3</v></c></row></sheetData>";
  const std::string bytes = MakeWorkbook({{"S", cells}});
  try {
    // The limit is applied while the constructor reads the sheets, so the line after it is reached
    // only if the third cell was let through.
    Opened o(bytes, "{\"ExcelMaxAllowedCellCount\": 2}");
    ADD_FAILURE() << "three cells passed a limit of two";
  } catch (const OOXMLBadOfficeDocException& e) {
    EXPECT_STREQ(e.GetMessage(), "Total cell count has exceeded the maximum allowed cell count (2).");
  }
  // The library cap holds when the option says "no limit".
  const UInt64 saved = GetExcelCellCountCap();
  SetExcelCellCountCap(2);
  EXPECT_THROW(Opened(bytes, "{\"ExcelMaxAllowedCellCount\": 0}"), OOXMLBadOfficeDocException);
  SetExcelCellCountCap(saved);
  // The same bytes and options load once the old cap is back, which shows that the cap alone
  // caused the exception above.
  EXPECT_NO_THROW(Opened(bytes, "{\"ExcelMaxAllowedCellCount\": 0}"));
}

// Opens in binary mode so that line ends arrive as written; the export is compared with its
// carriage returns. A file that cannot be opened reads as an empty string.
std::string ReadAllText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(WorkbookExport, TabSeparatedFilesPerSheetWithSafeNames) {
  const std::string sheet = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c>"
                            "<c r=\"C1\"><v>2.5</v></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c></row></sheetData>";
  // The process number in the name keeps test runs that go on at the same time out of each other's
  // files.
  const fs::path dir = fs::temp_directory_path() / ("tsv-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string input = (dir / "book.xlsx").string();
  {
    // The inner block closes the stream, so the workbook is complete on disk before the export
    // opens it.
    std::ofstream out(input, std::ios::binary);
    out << MakeWorkbook({{"One", sheet}, {"a/b", sheet}, {"..", sheet}});
  }
  std::string error;
  const std::vector<std::string> written = ExportWorkbookAsTSV(input, (dir / "out").string(), "{}", &error);
  // Three sheets go in and two files come out: the slash in "a/b" becomes an underscore, while
  // ".." is refused as a name.
  ASSERT_EQ(written.size(), 2u) << error;
  EXPECT_EQ(written[0], (dir / "out.One.tsv").string());
  EXPECT_EQ(written[1], (dir / "out.a_b.tsv").string());
  // Rows are filled up to the widest one, here three columns. The missing B1 leaves two tabs in a
  // row, and the second row ends in two tabs after its only value.
  EXPECT_EQ(ReadAllText(written[0]), "a\t\t2.5\r\n1\t\t\r\n");
  EXPECT_FALSE(fs::exists(dir / "out.tsv"));
  // The message is set even though files were written, so a caller has to look at it as well as at
  // the list.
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

namespace kyv {
namespace OOXML {
namespace {

using namespace workbookkit;

// Damaged and hostile parts, and a fixed-seed run of byte mutations over a
// valid sheet: every input converts or fails with a message.
TEST(WorkbookHostileInput, DamagedPartsConvertOrFailWithAMessage) {
  // Each value is out of range in some way: font 999 where one font exists, a border from a table
  // that is absent, a theme index at the top of 32 bits, a tint beyond -1 and a font size of
  // 1e300.
  const std::string styles =
      "<fonts><font><sz val=\"1e300\"/><name val=\"\"/></font></fonts><fills><fill><patternFill patternType=\"solid\">"
      "<fgColor theme=\"4294967295\" tint=\"-7\"/></patternFill></fill></fills><cellXfs><xf fontId=\"999\" fillId=\"0\" "
      "borderId=\"77\" numFmtId=\"4294967295\" xfId=\"5\"/></cellXfs>";
  // The bodies go in turn through row and cell numbers out of range, bad shared string indexes,
  // oversized columns and merges, formulas that refer to themselves, broken header codes, a used
  // area reaching the sheet's last corner, and XML that is cut short. The index
  // 18446744073709551617 is 2^64 + 1, which would wrap to the valid index 1 if its overflow went
  // unnoticed.
  const std::string bodies[] = {
      "<sheetData><row r=\"4294967295\"><c r=\"A1\"><v>1</v></c></row></sheetData>",
      "<sheetData><row r=\"1\"><c r=\"A0\" s=\"4294967295\"><v>1</v></c><c t=\"s\"><v>-1</v></c>"
      "<c t=\"s\"><v>18446744073709551617</v></c><c t=\"d\"><v>1e308</v></c></row></sheetData>",
      "<cols><col min=\"0\" max=\"99999999\" width=\"1e308\"/></cols><sheetData><row r=\"2\"><c r=\"B2\"><v>x</v>"
      "</c></row></sheetData><mergeCells><mergeCell ref=\"A1:XFD1048576\"/><mergeCell ref=\"B2:A1\"/></mergeCells>",
      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"str\"><f>A1+1</f></c><c r=\"B1\"><f>SUM(A:XFD)</f></c></row></sheetData>"
      "<pageSetup scale=\"0\" fitToWidth=\"4294967295\" paperSize=\"400\"/><headerFooter><oddHeader>&amp;\"&amp;&amp;"
      "&amp;99&amp;K&amp;P+99999999999&amp;</oddHeader></headerFooter>",
      "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
      "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row></sheetData><rowBreaks><brk id=\"0\"/>"
      "<brk id=\"4294967295\"/></rowBreaks>",
      "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>",
  };
  for (const std::string& body : bodies) {
    const std::string bytes = MakeWorkbook({{"S", body}}, styles, "<si><t>a</t></si><si><r><t>b</t></r></si>");
    PDF::PDFDoc pdf;
    const OfficeToPDFResult r =
        ConvertWorkbookToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), pdf, "{\"ApplyPageBreaksToSheet\": true}");
    // Either outcome passes as long as a failure carries a text. What the test catches is a crash,
    // an escaping exception or a silent failure.
    EXPECT_TRUE(r.ok || !r.error.empty()) << body;
  }
  const std::string valid =
      "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
      "<c r=\"B1\" s=\"0\"><v>12.5</v></c></row><row r=\"3\"><c r=\"C3\" t=\"b\"><v>1</v></c></row></sheetData>"
      "<mergeCells><mergeCell ref=\"A1:B2\"/></mergeCells><pageMargins left=\"0.5\" right=\"0.5\" top=\"1\" "
      "bottom=\"1\" header=\"0.3\" footer=\"0.3\"/><headerFooter><oddFooter>&amp;L&amp;A&amp;RPage &amp;P</oddFooter>"
      "</headerFooter>";
  // The seed is fixed, so a failing round comes back the same on each run. Unsigned arithmetic
  // wraps at 2^32 by definition, and the first number drawn is 3554416254.
  UInt32 seed = 12345;
  const auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 150; ++round) {
    // Each round starts again from the valid text, so damage never adds up beyond three edits and
    // most of the sheet remains readable.
    std::string body = valid;
    for (int k = 0; k < 3; ++k) {
      // The body cannot run empty here: three edits remove at most 21 characters from a text of
      // several hundred. The remainder is therefore defined, and the position lies inside the
      // string.
      const size_t at = next() % body.size();
      switch (next() % 3) {
        // The mask keeps the new byte within ASCII, which still includes zero and the control
        // characters.
        case 0: body[at] = static_cast<char>(next() & 0x7F); break;
        // Removes up to seven characters; erase stops at the end of the string if fewer are left.
        case 1: body.erase(at, next() % 8); break;
        // Puts in up to ten digits, which can make a number or reference far too large or break a
        // tag apart.
        default: body.insert(at, std::to_string(next()));
      }
    }
    const std::string bytes = MakeWorkbook({{"S", body}}, "", "<si><t>a</t></si>");
    PDF::PDFDoc pdf;
    const OfficeToPDFResult r =
        ConvertWorkbookToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), pdf, "{\"ApplyPageBreaksToSheet\": true}");
    EXPECT_TRUE(r.ok || !r.error.empty()) << body;
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
