// Workbooks made with openpyxl (tests/OOXML/scripts/workbook_fixtures.py)
// converted to PDF and read back with pdftotext -bbox, pdfinfo and qpdf.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "Layout/FlowDocument/Providers/iFlowDocumentProvider.h"
#include "OOXML/Conversion/OfficeToPDF.h"
#include "Convert/OfficeConversion.h"
#include "PDF/PDFDoc.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "OOXML/WorkbookTestKit.h"

namespace kyv {
namespace OOXML {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name) {
  return (fs::path(KYV_TEST_DATA_DIR) / ".." / "OOXML" / "data" / "workbooks" / name).string();
}

bool HaveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RunCommand(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    pclose(p);
  }
  return text;
}

struct Word {
  int page = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string text;
};

// The first page at 72 dpi, one pixel a point, at most 1000 points each way.
struct Rgb {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  const unsigned char* At(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 3]; }
  bool Is(int x, int y, int r, int g, int b) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const unsigned char* p = At(x, y);
    return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
  }
};

// Reads a binary PPM as pdftoppm writes it.
Rgb ReadPpm(const std::string& path) {
  Rgb out;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> out.w >> out.h >> max;
  in.get();
  if (magic != "P6" || out.w <= 0 || out.h <= 0 || max != 255) return Rgb{};
  out.px.resize(static_cast<size_t>(out.w) * out.h * 3);
  in.read(reinterpret_cast<char*>(out.px.data()), static_cast<std::streamsize>(out.px.size()));
  return in ? out : Rgb{};
}

struct Pages {
  OfficeToPDFResult result;
  Rgb first_page;  // with Convert's `render`
  std::vector<std::pair<double, double>> sizes;  // points
  std::vector<Word> words;
  std::string qpdf;

  // Reading order: by page, line (baseline to half a point) and x.
  std::vector<std::string> Texts(int page = -1) const {
    std::vector<Word> sorted;
    for (const Word& w : words)
      if (page < 0 || w.page == page) sorted.push_back(w);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Word& a, const Word& b) {
      if (a.page != b.page) return a.page < b.page;
      if (std::fabs(a.y1 - b.y1) > 0.5) return a.y1 < b.y1;
      return a.x0 < b.x0;
    });
    std::vector<std::string> out;
    for (const Word& w : sorted) out.push_back(w.text);
    return out;
  }
  const Word* Find(const std::string& text, int page = -1) const {
    for (const Word& w : words)
      if (w.text == text && (page < 0 || w.page == page)) return &w;
    return nullptr;
  }
};

std::string Unescape(std::string s) {
  const std::pair<const char*, const char*> kEntities[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}};
  for (const auto& [from, to] : kEntities)
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
  return s;
}

// Most checks measure a sheet on one page sized to its cells; printed pages
// are the entry point's default and are asked for with "{}" or kPrinted.
const char kSized[] = "{\"ApplyPageBreaksToSheet\": false}";

Pages Convert(const std::string& fixture, const std::string& options = kSized, bool render = false) {
  Pages pages;
  PDF::PDFDoc pdf;
  pages.result = ConvertWorkbookToPDF(Fixture(fixture), pdf, options);
  if (!pages.result.ok) return pages;
  const fs::path path = fs::temp_directory_path() / ("workbook-" + std::to_string(::getpid()) + ".pdf");
  pdf.GetSDFDoc()->Save(UString(path.string(), TextEncoding::kUTF8), 0, nullptr, "%PDF-1.7");
  const std::string html = RunCommand("pdftotext -bbox '" + path.string() + "' - 2>/dev/null");
  const std::regex page_re("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">");
  const std::regex word_re("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  std::istringstream in(html);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, page_re)) {
      pages.sizes.emplace_back(std::stod(m[1]), std::stod(m[2]));
    } else if (std::regex_search(line, m, word_re)) {
      pages.words.push_back({static_cast<int>(pages.sizes.size()) - 1, std::stod(m[1]), std::stod(m[2]),
                             std::stod(m[3]), std::stod(m[4]), Unescape(m[5])});
    }
  }
  if (HaveTool("qpdf")) pages.qpdf = RunCommand("qpdf --check '" + path.string() + "' 2>&1");
  if (render && HaveTool("pdftoppm")) {
    const std::string image = path.string() + ".ppm";
    RunCommand("pdftoppm -r 72 -f 1 -l 1 -x 0 -y 0 -W 1000 -H 1000 -singlefile '" + path.string() + "' '" + path.string() + "' 2>/dev/null");
    pages.first_page = ReadPpm(image);
    fs::remove(image);
  }
  fs::remove(path);
  return pages;
}

class WorkbookConversion : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  }
};

std::string CellName(int r, int c) {
  char name[32];
  std::snprintf(name, sizeof name, "r%dc%d", r, c);
  return name;
}

const char kPrinted[] = "{\"ApplyPageBreaksToSheet\": true}";
// A default column's width in points (61 pixels).
constexpr double kDefaultColumn = 45.75;

TEST_F(WorkbookConversion, CellBlockSitsOnCommonBaselinesInColumnOrder) {
  const Pages p = Convert("grid.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_NE(p.qpdf.find("No syntax or stream encoding errors"), std::string::npos) << p.qpdf;
  ASSERT_EQ(p.sizes.size(), 1u);
  const std::vector<std::string> expected = {"r1c1", "r1c2", "r1c3", "r1c4", "r2c1", "r2c2", "r2c3",
                                             "r2c4", "r3c1", "r3c2", "r3c3", "r3c4"};
  EXPECT_EQ(p.Texts(), expected);
  for (int r = 1; r <= 3; ++r) {
    const Word* first = p.Find(CellName(r, 1));
    ASSERT_NE(first, nullptr);
    for (int c = 2; c <= 4; ++c) {
      const Word* w = p.Find(CellName(r, c));
      ASSERT_NE(w, nullptr);
      EXPECT_NEAR(w->y1, first->y1, 0.5) << w->text;
      // Default columns are 45.75 pt apart.
      EXPECT_NEAR(w->x0 - first->x0, 45.75 * (c - 1), 1.0) << w->text;
      const Word* above = p.Find(CellName(1, c));
      EXPECT_NEAR(w->x0, above->x0, 0.5);
    }
  }
}

TEST_F(WorkbookConversion, NumberFormatsShowTheirTexts) {
  const Pages p = Convert("numbers.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const std::vector<std::string> expected = {"1234.57", "1,235",     "$1,234.57", "1.23E+03", "26%",  "2024-03-15",
                                             "15-Mar-24", "(42)", "TRUE",      "plain",    "text", "17.5"};
  EXPECT_EQ(p.Texts(), expected);
}

// Built-in dates 14 and 22 of the default (en-US) locale, thousands scaling
// by trailing commas and fractions with fixed and digit denominators, with
// negative and zero values: each text as LibreOffice prints it. A negative
// value that a scaling rounds to zero keeps its sign here ("-0K"), as
// spreadsheets show it; LibreOffice drops it, so those rows are not listed.
TEST_F(WorkbookConversion, NumberFormatTableAsASpreadsheetPrintsIt) {
  const Pages p = Convert("number_formats.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const std::pair<const char*, const char*> kExpected[] = {
      {"c0v0", "4/1/2012"}, {"c0v1", "12/30/1899"}, {"c0v2", "2/8/1904"}, {"c0v3", "12/31/2023"},
      {"c1v0", "4/1/2012 12:00"}, {"c1v1", "12/30/1899 12:00"}, {"c1v2", "2/8/1904 0:00"},
      {"c1v3", "12/31/2023 18:00"}, {"c2v0", "1,021K"}, {"c2v1", "1,235K"}, {"c2v3", "0K"},
      {"c2v4", "0K"}, {"c2v6", "-1K"}, {"c2v7", "41K"}, {"c3v0", "1.0M"}, {"c3v1", "1.2M"},
      {"c3v3", "0.0M"}, {"c3v4", "0.0M"}, {"c3v7", "0.0M"},
      {"c4v0", "1,021"}, {"c4v1", "1,235"}, {"c4v3", "0"}, {"c4v4", "0"}, 
      {"c4v6", "-1"}, {"c4v7", "41"}, {"c5v0", "1.02"}, {"c5v1", "1.23"}, {"c5v3", "0.00"},
      {"c5v4", "0.00"}, {"c5v7", "0.04"}, {"c6v0", "1021000"},
      {"c6v1", "1234567"}, {"c6v2", "-1"}, {"c6v3", "0"}, {"c6v4", "1/2"}, {"c6v5", "-2 1/2"}, {"c6v6", "-999"},
      {"c6v7", "41000 1/2"}, {"c7v0", "2042000/2"}, {"c7v1", "2469134/2"}, {"c7v2", "-2/2"}, {"c7v3", "0/2"},
      {"c7v4", "1/2"}, {"c7v5", "-5/2"}, {"c7v6", "-1998/2"}, {"c7v7", "82001/2"}, {"c8v0", "1021000"},
      {"c8v1", "1234567"}, {"c8v2", "-1 1/20"}, {"c8v3", "0"}, {"c8v4", "1/2"}, {"c8v5", "-2 1/3"},
      {"c8v6", "-999"}, {"c8v7", "41000 1/2"}, {"c9v0", "1021000"}, {"c9v1", "1234567"}, {"c9v2", "-1"},
      {"c9v3", "0"}, {"c9v4", "0 4/8"}, {"c9v5", "-2 3/8"}, {"c9v6", "-999"}, {"c9v7", "41000 4/8"}};
  for (const auto& [label, expected] : kExpected) {
    const Word* at = p.Find(label);
    ASSERT_NE(at, nullptr) << label;
    // The words of the label's line right of it, left to right.
    std::vector<const Word*> line;
    for (const Word& w : p.words)
      if (w.page == at->page && std::fabs(w.y1 - at->y1) < 0.5 && w.x0 > at->x1) line.push_back(&w);
    std::sort(line.begin(), line.end(), [](const Word* a, const Word* b) { return a->x0 < b->x0; });
    std::string text;
    for (const Word* w : line) text += (text.empty() ? "" : " ") + w->text;
    EXPECT_EQ(text, expected) << label;
  }
}

// A negative value's sign stands in front of the literals of its code,
// zeros on the last "#" places after the point are left out, and a text
// section alone leaves numbers as General; texts as
// LibreOffice prints them. Not listed: a negative that rounds to zero keeps
// its sign ("-$0") as in spreadsheets, and "#.##" shows 0 as "." where
// LibreOffice shows nothing.
TEST_F(WorkbookConversion, NumberSignsAndOptionalDecimalsAsASpreadsheetPrintsThem) {
  const Pages p = Convert("number_signs.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const std::pair<const char*, const char*> kExpected[] = {
      {"c0v0", "-$2"},       {"c0v1", "$12"},       {"c0v2", "$0"},         {"c1v0", "-000-02"},
      {"c1v1", "000-12"},    {"c1v2", "000-00"},    {"c2v0", "-x2.25"},     {"c2v1", "x12.35"},
      {"c2v2", "x0.00"},     {"c2v3", "-x0.01"},    {"c3v0", "-(000) 000-0002"}, {"c3v1", "(000) 000-0012"},
      {"c3v2", "(000) 000-0000"}, {"c4v0", "-2.25"}, {"c4v1", "12.35"},     {"c4v3", "-.01"},
      {"c5v0", "-2.25"},     {"c5v1", "12.35"},     {"c5v2", "0.0"},        {"c5v3", "-0.01"},
      {"c6v0", "-2.25"},     {"c6v1", "12.35"},     {"c6v2", "0.0"},        {"c6v3", "-0.01"},
      {"c7v0", "-2.25"},     {"c7v1", "12.35"},     {"c7v2", "0.00"},       {"c7v3", "-0.01"},
      {"c8v0", "-225.00%"},  {"c8v1", "1234.56%"},  {"c8v2", "0.00%"},      {"c8v3", "-1.23%"},
      {"c9v0", "-2.25E+00"}, {"c9v1", "1.23E+01"},  {"c9v2", "0.00E+00"},   {"c9v3", "-1.23E-02"},
      // A code of one text section shows numbers as General, and texts in it.
      {"c10v0", "-2.25"},    {"c10v1", "12.3456"},  {"c10v2", "0"},         {"c10v3", "-0.0123"},
      {"c11v0", "-2.25"},    {"c11v1", "12.3456"},  {"c11v2", "0"},         {"c11v3", "-0.0123"},
      {"t0", "pre abc post"}};
  for (const auto& [label, expected] : kExpected) {
    const Word* at = p.Find(label);
    ASSERT_NE(at, nullptr) << label;
    std::vector<const Word*> line;
    for (const Word& w : p.words)
      if (w.page == at->page && std::fabs(w.y1 - at->y1) < 0.5 && w.x0 > at->x1) line.push_back(&w);
    std::sort(line.begin(), line.end(), [](const Word* a, const Word* b) { return a->x0 < b->x0; });
    std::string text;
    for (const Word* w : line) text += (text.empty() ? "" : " ") + w->text;
    EXPECT_EQ(text, expected) << label;
  }
}

TEST_F(WorkbookConversion, NumberFormatsFollowTheConversionLocale) {
  const Pages p = Convert("numbers.xlsx", "{\"Locale\": \"de-DE\"}");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const std::vector<std::string> texts = p.Texts();
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0], "1234,57");
  EXPECT_EQ(texts[1], "1.235");
  EXPECT_EQ(texts[4], "26%");
}

TEST_F(WorkbookConversion, DateSlashesTakeTheLocalesDateSeparator) {
  const struct {
    const char* options;
    const char* text;
  } kCases[] = {{"{}", "15/03/2024"}, {"{\"Locale\": \"de-DE\"}", "15.03.2024"}};
  for (const auto& c : kCases) {
    const Pages p = Convert("slash_date.xlsx", c.options);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    EXPECT_EQ(p.Texts(), std::vector<std::string>{c.text}) << c.options;
  }
}

TEST_F(WorkbookConversion, SheetsComeOnSeparatePagesInWorkbookOrder) {
  const Pages p = Convert("two_sheets.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 2u);
  EXPECT_EQ(p.Texts(0), std::vector<std::string>{"alpha"});
  EXPECT_EQ(p.Texts(1), std::vector<std::string>{"beta"});
}

TEST_F(WorkbookConversion, HeaderAndFooterOnEveryPage) {
  const Pages p = Convert("header_footer.xlsx", kPrinted);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 2u);
  for (int page = 0; page < 2; ++page) {
    const Word* title = p.Find("Title", page);
    ASSERT_NE(title, nullptr) << page;
    EXPECT_LT(title->y1, 54);
    EXPECT_NEAR((title->x0 + title->x1) / 2, 306, 2);
    const Word* label = p.Find("Page", page);
    ASSERT_NE(label, nullptr);
    EXPECT_GT(label->y0, 792 - 54);
    std::vector<std::string> line;
    for (const Word& w : p.words)
      if (w.page == page && std::fabs(w.y1 - label->y1) < 0.5) line.push_back(w.text);
    EXPECT_EQ(line, (std::vector<std::string>{"Page", std::to_string(page + 1), "of", "2"}));
  }
}

// Page numbers and counts are each sheet's own: two sheets of two pages
// each both print "Page 1 of 2" and "Page 2 of 2".
TEST_F(WorkbookConversion, PageNumbersCountWithinEachSheet) {
  const Pages p = Convert("sheet_page_numbers.xlsx", kPrinted);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 4u);
  for (int page = 0; page < 4; ++page) {
    const Word* label = p.Find("Page", page);
    ASSERT_NE(label, nullptr) << page;
    std::vector<std::string> line;
    for (const Word& w : p.words)
      if (w.page == page && std::fabs(w.y1 - label->y1) < 0.5) line.push_back(w.text);
    EXPECT_EQ(line, (std::vector<std::string>{"Page", std::to_string(page % 2 + 1), "of", "2"})) << page;
  }
  EXPECT_NE(p.Find("One", 1), nullptr);
  EXPECT_NE(p.Find("Two", 2), nullptr);
}

TEST_F(WorkbookConversion, PrintedPagesFollowBreaksAreasScalingAndPaper) {
  {
    const Pages p = Convert("row_break.xlsx", kPrinted);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    ASSERT_EQ(p.sizes.size(), 2u);
    EXPECT_NE(p.Find("5", 0), nullptr);
    EXPECT_NE(p.Find("6", 1), nullptr);
    EXPECT_EQ(p.sizes[0], std::make_pair(612.0, 792.0));
  }
  {
    const Pages p = Convert("print_area.xlsx", kPrinted);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    EXPECT_EQ(p.Texts(), (std::vector<std::string>{"inside1", "inside2"}));
  }
  {
    const Pages three = Convert("three_pages.xlsx", kPrinted);
    ASSERT_TRUE(three.result.ok) << three.result.error;
    EXPECT_EQ(three.sizes.size(), 3u);
    const Pages fit = Convert("fit_to_page.xlsx", kPrinted);
    ASSERT_TRUE(fit.result.ok) << fit.result.error;
    EXPECT_EQ(fit.sizes.size(), 1u);
    EXPECT_NE(fit.Find("1203"), nullptr);
  }
  {
    const Pages p = Convert("landscape_a4.xlsx", kPrinted);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    ASSERT_EQ(p.sizes.size(), 1u);
    EXPECT_NEAR(p.sizes[0].first, 842, 0.5);
    EXPECT_NEAR(p.sizes[0].second, 595, 0.5);
  }
}

// Rows print at the height the sheet's font prints them (Calibri 11 at 0.968
// of the stored height), not at the stored height: 45 rows whose stored
// heights total 686.25 pt fill one Letter page of 684 pt between its
// margins, and a page breaks only where the printed heights run out. A sheet
// without a paper size prints on Letter.
TEST_F(WorkbookConversion, RowsBreakAtTheirPrintedHeights) {
  const struct {
    const char* fixture;
    size_t pages;
    const char* last_on_first;  // the last row on the first page
  } kCases[] = {{"printed_rows_45.xlsx", 1, "row45"}, {"printed_rows_48.xlsx", 2, "row46"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fixture);
    const Pages p = Convert(c.fixture, kPrinted);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    ASSERT_EQ(p.sizes.size(), c.pages);
    EXPECT_EQ(p.sizes[0], std::make_pair(612.0, 792.0));
    EXPECT_NE(p.Find("row1", 0), nullptr);
    EXPECT_NE(p.Find(c.last_on_first, 0), nullptr);
    if (c.pages == 2) {
      EXPECT_EQ(p.Texts(1), (std::vector<std::string>{"row47", "row48"}));
    }
  }
}

// A header and a footer print in the margins: the rows have all the room
// between the top and bottom margins (771.3 pt of A4: 39 rows printed at
// 19.46 pt, with less to spare than the footer's line takes).
TEST_F(WorkbookConversion, HeadersAndFootersTakeNoRoomFromTheRows) {
  const Pages p = Convert("header_footer_rows.xlsx", kPrinted);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 2u);
  EXPECT_NEAR(p.sizes[0].second, 842, 0.5);
  EXPECT_NE(p.Find("row39", 0), nullptr);
  EXPECT_NE(p.Find("row40", 1), nullptr);
  EXPECT_NE(p.Find("header_footer_rows.xlsx", 0), nullptr);
}

// Blank cells whose format draws nothing add no page; a blank with a fill does.
TEST_F(WorkbookConversion, StyledBlankCellsPrintOnlyWhenTheyDrawSomething) {
  const Pages plain = Convert("styled_blanks.xlsx", "{}");
  ASSERT_TRUE(plain.result.ok) << plain.result.error;
  EXPECT_EQ(plain.sizes.size(), 1u);
  EXPECT_EQ(plain.Texts(), (std::vector<std::string>{"value"}));
  const Pages filled = Convert("filled_blank.xlsx", "{}");
  ASSERT_TRUE(filled.result.ok) << filled.result.error;
  EXPECT_EQ(filled.sizes.size(), 2u);
  // A plain white fill shows nothing on paper.
  const Pages white = Convert("white_blank.xlsx", "{}");
  ASSERT_TRUE(white.result.ok) << white.result.error;
  EXPECT_EQ(white.sizes.size(), 1u);
}

// A sheet whose print set-up centres it stands in the middle of the page
// (its three columns, A to C, centred between the margins), while its
// header sections keep to the margins.
TEST_F(WorkbookConversion, HorizontallyCentredSheetsStandInTheMiddleOfThePage) {
  const Pages p = Convert("centred_page.xlsx", kPrinted);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 1u);
  const Word* a1 = p.Find("centred", 0);
  const Word* c3 = p.Find("third", 0);
  const Word* left = p.Find("LeftHead", 0);
  const Word* right = p.Find("RightHead", 0);
  ASSERT_TRUE(a1 && c3 && left && right);
  // Three default columns of 45.75 points: column A starts 68.6 points
  // left of the page's middle, column C 22.9 points right of it.
  EXPECT_NEAR(a1->x0, 306 - 1.5 * 45.75, 3);
  EXPECT_NEAR(c3->x0, 306 + 0.5 * 45.75, 3);
  EXPECT_NEAR(left->x0, 0.75 * 72, 2);
  EXPECT_NEAR(right->x1, 612 - 0.75 * 72, 2);
}

// A picture filling the chart area is drawn behind the chart: stretched,
// its red top half and blue bottom half split the area once; tiled at its
// own 20 pixels (15 points), the two colours take turns down the area.
TEST_F(WorkbookConversion, PictureFillOfTheChartAreaIsDrawn) {
  struct Case {
    const char* file;
    bool tiled;
  };
  for (const Case& c : {Case{"chart_picture_stretch.xlsx", false}, Case{"chart_picture_tile.xlsx", true}}) {
    SCOPED_TRACE(c.file);
    const Pages p = Convert(c.file, "{}", true);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    if (p.first_page.w == 0) GTEST_SKIP() << "pdftoppm is not installed";
    // Down a line through the chart's left half, which the plot area
    // leaves free: the runs of red and blue.
    std::vector<std::pair<char, int>> runs;
    for (int y = 0; y < std::min(p.first_page.h, 500); ++y) {
      const char colour = p.first_page.Is(100, y, 255, 0, 0) ? 'r' : p.first_page.Is(100, y, 0, 0, 255) ? 'b' : 0;
      if (colour == 0) continue;
      if (runs.empty() || runs.back().first != colour) runs.emplace_back(colour, 0);
      ++runs.back().second;
    }
    // A pixel of the other colour may show where the area's edge cuts a
    // tile.
    if (!runs.empty() && runs.front().second < 3) runs.erase(runs.begin());
    if (!runs.empty() && runs.back().second < 3) runs.pop_back();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().first, 'r');
    if (!c.tiled) {
      ASSERT_EQ(runs.size(), 2u);
      EXPECT_GT(runs[0].second, 80);
      EXPECT_NEAR(runs[0].second, runs[1].second, 3);
    } else {
      EXPECT_GE(runs.size(), 20u);
      for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_NEAR(runs[i].second, 7.5, 1.5) << i;
    }
  }
}

// Formatting carried far past the data is the format of whole rows or
// columns: a fill or borders 300 rows down, or a fill 60 columns along,
// make no page of their own, while a bordered box just below the data
// still prints.
TEST_F(WorkbookConversion, UniformFormattingPastTheDataMakesNoPages) {
  struct Case {
    const char* file;
    size_t pages;
  };
  for (const Case& c : {Case{"fill_down.xlsx", 1}, Case{"border_down.xlsx", 1}, Case{"fill_across.xlsx", 1},
                      Case{"border_box.xlsx", 2}}) {
    SCOPED_TRACE(c.file);
    const Pages p = Convert(c.file, "{}");
    ASSERT_TRUE(p.result.ok) << p.result.error;
    EXPECT_EQ(p.sizes.size(), c.pages);
    EXPECT_NE(p.Find(c.pages == 1 ? "row20" : "value", 0), nullptr);
  }
}

// A text that runs over empty cells onto the next column of pages prints
// its rest there, though that page holds no cell of its own.
TEST_F(WorkbookConversion, TextRunningOverEmptyCellsPrintsTheirPages) {
  const Pages p = Convert("spill_over_used.xlsx", "{}");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 4u);
  EXPECT_NE(p.Find("word1", 0), nullptr);
  EXPECT_NE(p.Find("word20", 1), nullptr);
  EXPECT_NE(p.Find("far", 2), nullptr);
  EXPECT_NE(p.Find("last", 3), nullptr);
}

// A merged range that a page break cuts is laid out whole, and each page
// shows the part of its text that lies in the page's own cells.
TEST_F(WorkbookConversion, MergedRangesCutByAPageShowTheirPartOnEachPage) {
  const Pages p = Convert("merged_cut.xlsx", kPrinted);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  // Pages go down, then across: A:B above the row break, A:B below it, C:D,
  // then the second sheet's A:B and C:D.
  ASSERT_EQ(p.sizes.size(), 5u);
  // One line across A1:D1: its start on the first page, its end on C:D's.
  EXPECT_NE(p.Find("alpha", 0), nullptr);
  EXPECT_EQ(p.Find("alpha", 2), nullptr);
  EXPECT_NE(p.Find("tango", 2), nullptr);
  EXPECT_EQ(p.Find("tango", 0), nullptr);
  const Word* november = p.Find("november", 2);
  const Word* c3 = p.Find("c3", 2);
  ASSERT_TRUE(november && c3);
  EXPECT_NEAR(november->x0, c3->x0, 6);  // the line goes on where column C starts
  // A bottom-aligned text shows on the page holding the range's bottom.
  EXPECT_EQ(p.Find("bottom", 0), nullptr);
  EXPECT_NE(p.Find("bottom", 1), nullptr);
  // Wrapped text breaks at the whole range's width, and every line of a
  // range of several rows shows.
  EXPECT_NE(p.Find("w1", 3), nullptr);
  EXPECT_NE(p.Find("w40", 4), nullptr);
  const Word* w1 = p.Find("w1", 3);
  const Word* w24 = p.Find("w24", 3);
  ASSERT_NE(w24, nullptr);
  EXPECT_NEAR(w24->x0, w1->x0, 1);
  EXPECT_GT(w24->y0, w1->y1 - 1);
}

// Printed headings take a row and a column of every page: the rows are cut
// so that each page holds its heading and whole rows, never one row alone.
TEST_F(WorkbookConversion, PrintedHeadingsTakeRoomOnEveryPage) {
  const Pages p = Convert("headings.xlsx", kPrinted);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 3u);
  int last_page = 0;
  for (int r = 1; r <= 120; ++r) {
    char name[16];
    std::snprintf(name, sizeof name, "v%d", r);
    int page = -1;
    for (const Word& w : p.words)
      if (w.text == name) page = w.page;
    ASSERT_GE(page, last_page) << name;
    last_page = page;
  }
  EXPECT_EQ(last_page, 2);
  // 43 rows of 15 points and the heading fill the 9 inches left by the margins.
  EXPECT_NE(p.Find("v43", 0), nullptr);
  EXPECT_NE(p.Find("v44", 1), nullptr);
}

// Without options a workbook prints on its paper; asked to, a sheet is one
// page sized to its cells.
TEST_F(WorkbookConversion, PrintedPagesAreTheDefault) {
  const Pages printed = Convert("row_break.xlsx", "{}");
  ASSERT_TRUE(printed.result.ok) << printed.result.error;
  ASSERT_EQ(printed.sizes.size(), 2u);
  EXPECT_EQ(printed.sizes[0], std::make_pair(612.0, 792.0));
  const Pages spaced = Convert("row_break.xlsx", " { \"Locale\": \"en-US\" }");
  ASSERT_TRUE(spaced.result.ok) << spaced.result.error;
  EXPECT_EQ(spaced.sizes.size(), 2u);
  const Pages sized = Convert("row_break.xlsx", kSized);
  ASSERT_TRUE(sized.result.ok) << sized.result.error;
  ASSERT_EQ(sized.sizes.size(), 1u);
  EXPECT_LT(sized.sizes[0].second, 792.0);
  EXPECT_FALSE(Convert("row_break.xlsx", "[1]").result.ok);
}

TEST_F(WorkbookConversion, LongTextSpillsIntoEmptyNeighbours) {
  const Pages p = Convert("styled.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const Word* first = p.Find("rather");
  const Word* last = p.Find("neighbours");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_NEAR(first->y1, last->y1, 0.5);
  EXPECT_GT(last->x0, first->x0 + 2 * 45.75);
  // Fonts, fills and borders of the first row.
  const Word* bold = p.Find("Bold");
  ASSERT_NE(bold, nullptr);
  EXPECT_GT(bold->y1 - bold->y0, 13);  // 14 pt Arial
}

// Texts are measured by their font alone: a red text runs over empty cells
// and is cut at a full one as far as the same text in black, a General
// number loses the same decimals in a narrow cell, and a second workbook
// with the same fonts sets its texts as the first did.
TEST_F(WorkbookConversion, TextsMeasureAlikeInEveryColour) {
  const std::string styles =
      "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
      "<font><sz val=\"11\"/><color rgb=\"FFFF0000\"/><name val=\"Calibri\"/></font></fonts>"
      "<cellXfs count=\"2\"><xf/><xf fontId=\"1\" applyFont=\"1\"/></cellXfs>";
  std::string rows;
  for (int r = 1; r <= 4; ++r) {
    const std::string at = std::to_string(r), style = r % 2 == 0 ? " s=\"1\"" : "";
    rows += "<row r=\"" + at + "\">";
    if (r <= 2) {
      rows += "<c r=\"A" + at + "\"" + style + "><v>1234.56789</v></c>";
    } else {
      rows += "<c r=\"A" + at + "\"" + style + " t=\"inlineStr\"><is><t>alpha beta gamma delta epsilon zeta</t></is></c>"
              "<c r=\"C" + at + "\" t=\"inlineStr\"><is><t>stop</t></is></c>";
    }
    rows += "</row>";
  }
  const std::string bytes = workbookkit::MakeWorkbook(
      {{"S", "<cols><col min=\"1\" max=\"1\" width=\"6\" customWidth=\"1\"/></cols><sheetData>" + rows +
                 "</sheetData>"}},
      styles);
  const fs::path path = fs::temp_directory_path() / ("colours-" + std::to_string(::getpid()) + ".xlsx");
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::vector<std::vector<Word>> runs;
  for (int run = 0; run < 2; ++run) {
    const Pages p = Convert(path.string());
    ASSERT_TRUE(p.result.ok) << p.result.error;
    runs.push_back(p.words);
  }
  fs::remove(path);
  // The words of each row, in order.
  const auto lines = [](const std::vector<Word>& words) {
    std::vector<std::vector<Word>> out;
    std::vector<Word> sorted = words;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Word& a, const Word& b) {
      return std::fabs(a.y1 - b.y1) > 0.5 ? a.y1 < b.y1 : a.x0 < b.x0;
    });
    for (const Word& w : sorted) {
      if (out.empty() || std::fabs(out.back().front().y1 - w.y1) > 0.5) out.emplace_back();
      out.back().push_back(w);
    }
    return out;
  };
  const std::vector<std::vector<Word>> first = lines(runs[0]);
  ASSERT_EQ(first.size(), 4u);
  // The number lost decimals; the text stops before "stop".
  ASSERT_EQ(first[0].size(), 1u);
  EXPECT_LT(first[0][0].text.size(), std::string("1234.56789").size());
  EXPECT_EQ(first[0][0].text.substr(0, 4), "1234");
  EXPECT_EQ(first[2].front().text, "alpha");
  // (pdftotext may join the cut word to "stop".)
  EXPECT_NE(first[2].back().text.find("stop"), std::string::npos);
  for (const Word& w : first[2]) EXPECT_EQ(w.text.find("zeta"), std::string::npos);
  for (size_t row : {0u, 2u}) {
    const std::vector<Word>& black = first[row];
    const std::vector<Word>& red = first[row + 1];
    ASSERT_EQ(black.size(), red.size()) << "row " << row + 1;
    for (size_t i = 0; i < black.size(); ++i) {
      EXPECT_EQ(black[i].text, red[i].text) << "row " << row + 1;
      EXPECT_NEAR(black[i].x0, red[i].x0, 0.01) << black[i].text;
      EXPECT_NEAR(black[i].x1, red[i].x1, 0.01) << black[i].text;
    }
  }
  const std::vector<std::vector<Word>> second = lines(runs[1]);
  ASSERT_EQ(second.size(), first.size());
  for (size_t row = 0; row < first.size(); ++row) {
    ASSERT_EQ(second[row].size(), first[row].size()) << "row " << row + 1;
    for (size_t i = 0; i < first[row].size(); ++i) {
      EXPECT_EQ(second[row][i].text, first[row][i].text);
      EXPECT_NEAR(second[row][i].x0, first[row][i].x0, 0.01) << first[row][i].text;
    }
  }
}

// Texts that do not wrap stay on their line: they run into empty cells on
// the side their alignment gives them, past the last column, and are cut
// at the edge of a cell with content.
TEST_F(WorkbookConversion, UnwrappedTextRunsIntoEmptyCellsAndIsCutAtFullOnes) {
  const Pages p = Convert("overflow.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const Word* next = p.Find("next");
  const Word* mark = p.Find("mark");
  const Word* end = p.Find("end");
  ASSERT_TRUE(next && mark && end);
  // Left-aligned, blocked by B1 (right-aligned there): the start shows, the
  // rest is cut where B starts, a character past the start of "next".
  const Word* blocked = p.Find("Blocked");
  ASSERT_NE(blocked, nullptr);
  EXPECT_EQ(p.Find("that"), nullptr);
  EXPECT_EQ(p.Find("on"), nullptr);
  const double b_left = mark->x0 - 45.75 - 1.5;
  for (const Word& w : p.words)
    if (std::fabs(w.y1 - next->y1) < 0.5 && w.x0 < next->x0) {
      EXPECT_LE(w.x0, b_left) << w.text;
      EXPECT_LE(w.x1, b_left + 8) << w.text;
    }
  const auto line_of = [&](const char* first, const char* last) {
    const Word* a = p.Find(first);
    const Word* b = p.Find(last);
    EXPECT_TRUE(a && b) << first << " " << last;
    if (a && b) {
      EXPECT_NEAR(a->y1, b->y1, 0.5);
    }
    return std::make_pair(a, b);
  };
  // Right-aligned in C2: ends at C's right edge, starts left of C.
  const auto [spills, left] = line_of("spills", "left");
  ASSERT_TRUE(spills && left);
  const Word* d2 = p.Find("d2");
  ASSERT_NE(d2, nullptr);
  EXPECT_LT(spills->x0, mark->x0 - 10);
  EXPECT_LT(left->x1, d2->x0);
  EXPECT_GT(left->x1, end->x0 - 6);
  // Centred in B3: over both neighbours, its middle in B's.
  const auto [centred, sides] = line_of("centred", "sides");
  ASSERT_TRUE(centred && sides);
  EXPECT_LT(centred->x0, b_left - 3);
  EXPECT_GT(sides->x1, mark->x0);
  EXPECT_NEAR((centred->x0 + sides->x1) / 2, b_left + 45.75 / 2, 1.5);
  // D4 is the last column: nothing stops the text.
  const auto [runs, column] = line_of("runs", "column");
  ASSERT_TRUE(runs && column);
  EXPECT_NEAR(runs->x0, end->x0, 0.5);
  EXPECT_GT(column->x0, end->x0 + 48);
}

// Row 1 is 60 points high: texts sit at its bottom by default, at its top
// or middle when asked, wrapped lines end at the bottom; row 2's text turns
// up by 45 degrees.
TEST_F(WorkbookConversion, CellTextsSitWhereTheirVerticalAlignmentAndRotationSay) {
  const Pages p = Convert("vertical.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const Word* low = p.Find("low");
  const Word* high = p.Find("high");
  const Word* middle = p.Find("middle");
  const Word* wrapped = p.Find("wrapped");
  const Word* lines = p.Find("lines");
  ASSERT_TRUE(low && high && middle && wrapped && lines);
  // The words' boxes reach their font's ascent and descent, 3.3 points
  // short of an 11-point Calibri line's height.
  EXPECT_NEAR(low->y1 - high->y0, 60 - 2 - 3.3, 2);
  EXPECT_NEAR((middle->y0 + middle->y1) / 2, (high->y0 + low->y1) / 2, 1.5);
  EXPECT_NEAR(lines->y1, low->y1, 0.5);
  EXPECT_GT(wrapped->y0, high->y0 + 10);
  EXPECT_LT(wrapped->y1, lines->y0 + 1);
  // The turned text's pieces rise from left to right in row 2.
  const Word* first = nullptr;
  const Word* last = nullptr;
  const Word* row3 = p.Find("row");
  ASSERT_NE(row3, nullptr);
  for (const Word& w : p.words) {
    if (w.y0 < low->y1 || w.y0 >= row3->y0 - 1) continue;
    if (first == nullptr || w.x0 < first->x0) first = &w;
    if (last == nullptr || w.x1 > last->x1) last = &w;
  }
  ASSERT_TRUE(first && last && first != last);
  EXPECT_GT(first->y1, last->y1 + 5);
}

// A row without a height of its own grows for the lines of its wrapped text.
TEST_F(WorkbookConversion, RowsGrowForTheirWrappedTexts) {
  const Pages p = Convert("vertical.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const Word* grows = p.Find("grows");
  const Word* line = p.Find("line");
  const Word* below = p.Find("below");
  ASSERT_TRUE(grows && line && below);
  // On a later line: consecutive lines' boxes may overlap a little.
  EXPECT_GT(line->y0, (grows->y0 + grows->y1) / 2);
  EXPECT_GT(below->y0, line->y1 - 0.5);
}

// A wrapped text short enough for its cell is one line, as high as the
// same line laid out whole (an accented text is): it sits where the text
// unwrapped would, at the bottom or in the middle of a tall row, and a row
// without a height of its own grows as much for it.
TEST_F(WorkbookConversion, ShortWrappedTextsSitAsOneLine) {
  const std::string styles =
      "<cellXfs count=\"3\"><xf/>"
      "<xf applyAlignment=\"1\"><alignment wrapText=\"1\"/></xf>"
      "<xf applyAlignment=\"1\"><alignment wrapText=\"1\" vertical=\"center\"/></xf></cellXfs>";
  const auto cell = [](const char* at, const char* style, const char* text) {
    return std::string("<c r=\"") + at + "\"" + style + " t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
  };
  const char* kWrap = " s=\"1\"";
  const char* kMiddle = " s=\"2\"";
  const std::string rows =
      "<row r=\"1\" ht=\"40\" customHeight=\"1\">" + cell("A1", "", "plain") + cell("B1", kWrap, "short") +
      cell("C1", kWrap, "sh\xc3\xb6rt") + cell("D1", kMiddle, "mid") + cell("E1", kMiddle, "m\xc3\xaf" "d") + "</row>" +
      "<row r=\"2\">" + cell("A2", kWrap, "tiny") + "</row><row r=\"3\">" + cell("A3", "", "gap") + "</row>" +
      "<row r=\"4\">" + cell("A4", kWrap, "t\xc3\xafny") + "</row><row r=\"5\">" + cell("A5", "", "end") + "</row>";
  const std::string bytes = workbookkit::MakeWorkbook({{"S", "<sheetData>" + rows + "</sheetData>"}}, styles);
  const fs::path path = fs::temp_directory_path() / ("short-wrap-" + std::to_string(::getpid()) + ".xlsx");
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  for (const char* options : {kSized, kPrinted}) {
    const Pages p = Convert(path.string(), options);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    const Word* plain = p.Find("plain");
    const Word* plain_wrapped = p.Find("short");
    const Word* accented = p.Find("sh\xc3\xb6rt");
    const Word* mid = p.Find("mid");
    const Word* mid_accented = p.Find("m\xc3\xaf" "d");
    const Word* tiny = p.Find("tiny");
    const Word* gap = p.Find("gap");
    const Word* tiny_accented = p.Find("t\xc3\xafny");
    const Word* end = p.Find("end");
    ASSERT_TRUE(plain && plain_wrapped && accented && mid && mid_accented && tiny && gap && tiny_accented && end)
        << options;
    EXPECT_NEAR(plain_wrapped->y1, plain->y1, 0.3) << options;
    EXPECT_NEAR(accented->y1, plain->y1, 0.3) << options;
    EXPECT_NEAR(mid->y1, mid_accented->y1, 0.3) << options;
    EXPECT_LT(mid->y1, plain->y1 - 5) << options;
    EXPECT_NEAR(gap->y0 - tiny->y0, end->y0 - tiny_accented->y0, 0.3) << options;
    EXPECT_LT(gap->y0 - tiny->y0, 20) << options;  // one line and its paddings
  }
  fs::remove(path);
}

// A formatted number too wide for its column shows as "#" across the cell;
// one that fits shows its digits.
TEST_F(WorkbookConversion, NumbersTooWideForTheirCellShowHashSigns) {
  const Pages p = Convert("vertical.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_EQ(p.Find("123,456,789.13"), nullptr);
  EXPECT_NE(p.Find("42.50"), nullptr);
  const Word* hashes = nullptr;
  for (const Word& w : p.words)
    if (!w.text.empty() && w.text.find_first_not_of('#') == std::string::npos) hashes = &w;
  ASSERT_NE(hashes, nullptr);
  EXPECT_GE(hashes->text.size(), 3u);
  EXPECT_LE(hashes->x1, p.Find("42.50")->x1 + 1);
}

TEST_F(WorkbookConversion, PrintTitlesRepeatOnEveryPage) {
  const Pages p = Convert("titles.xlsx", kPrinted);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_GE(p.sizes.size(), 2u);
  for (size_t page = 0; page < p.sizes.size(); ++page) {
    const std::vector<std::string> texts = p.Texts(static_cast<int>(page));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], "Heading") << page;
  }
}

TEST_F(WorkbookConversion, FormulasWithoutStoredResultsAreEvaluated) {
  const Pages p = Convert("formulas.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_EQ(p.Texts(), (std::vector<std::string>{"2", "3", "7"}));
}

// openpyxl stores no results: costs read prices and quantities, revenues
// read costs, the totals, the conditional sum and the margin read those, and
// the bar chart reads the costs. The texts are LibreOffice's.
TEST_F(WorkbookConversion, FormulaChainsAreComputedInDependencyOrder) {
  const Pages p = Convert("chained_formulas.xlsx", kSized, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  for (const char* text : {"50.00", "30.00", "45.00", "51.00", "75.00", "67.50", "76.50", "176.00", "264.00",
                           "80.00", "33.3%"})
    EXPECT_NE(p.Find(text), nullptr) << text;
  // The chart's bars are drawn (the first accent colour) right of the cells.
  const Word* revenue = p.Find("Revenue");
  ASSERT_NE(revenue, nullptr);
  ASSERT_GT(p.first_page.w, 0);
  int bar = 0;
  for (int y = 0; y < p.first_page.h; ++y)
    for (int x = static_cast<int>(revenue->x1); x < p.first_page.w; ++x) bar += p.first_page.Is(x, y, 68, 114, 196);
  EXPECT_GT(bar, 200);
}

// Formulas over computed cells, another sheet and a chain of three, and
// error results: a division by zero shows its error, and so does a cell
// reading it; the texts are LibreOffice's.
TEST_F(WorkbookConversion, FormulaResultsAndTheirErrorsShowAsLibreOfficeShowsThem) {
  const Pages p = Convert("formula_lookups.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const std::pair<const char*, const char*> kExpected[] = {
      {"Apples", "1.25 40 50 big 0.1"}, {"Pears", "2.5 12 30 small 0.2"}, {"Saws", "17 3 51 big 0.4"},
      {"Avg", "43.66667"},   {"Cross", "26.2"},      {"One", "69.86667"}, {"Two", "139.7333"},
      {"Three", "138.7333"}, {"Div", "#DIV/0!"},     {"Reads", "#DIV/0!"}, {"Miss", "#N/A"},
      {"Caught", "none"}};
  for (const auto& [label, expected] : kExpected) {
    const Word* at = p.Find(label);
    ASSERT_NE(at, nullptr) << label;
    std::vector<const Word*> line;
    for (const Word& w : p.words)
      if (w.page == at->page && std::fabs(w.y1 - at->y1) < 0.5 && w.x0 > at->x1) line.push_back(&w);
    std::sort(line.begin(), line.end(), [](const Word* a, const Word* b) { return a->x0 < b->x0; });
    std::string text;
    for (const Word* w : line) text += (text.empty() ? "" : " ") + w->text;
    EXPECT_EQ(text, expected) << label;
  }
}

// On printed pages the chart anchored at column H starts there, cut at the
// paper's edge, rather than moved back over the cells it would leave.
TEST_F(WorkbookConversion, ChartReachingPastThePaperStaysAtItsAnchor) {
  const Pages p = Convert("chained_formulas.xlsx", kPrinted, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const Word* revenue = p.Find("Revenue");
  ASSERT_NE(revenue, nullptr);
  ASSERT_GT(p.first_page.w, 0);
  int left = 0, right = 0;
  for (int y = 0; y < p.first_page.h; ++y)
    for (int x = 0; x < p.first_page.w; ++x)
      if (p.first_page.Is(x, y, 68, 114, 196)) ++(x < revenue->x1 + 5 ? left : right);
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 200);
}

// fullCalcOnLoad: the stale stored 99 gives way to the computed 2, a
// formula the engine cannot evaluate keeps its stored 5, and two cells that
// read each other are named in a warning.
TEST_F(WorkbookConversion, RecalculatedWorkbookShowsComputedValuesAndNamesItsCycle) {
  const Pages p = Convert("recalculated.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_EQ(p.Texts(), (std::vector<std::string>{"1", "5", "2"}));
  const bool named = std::any_of(p.result.warnings.begin(), p.result.warnings.end(), [](const std::string& w) {
    // Both cells of the cycle, not only the one met again.
    return w.find("refer to themselves") != std::string::npos && w.find("(B1, C1)") != std::string::npos;
  });
  EXPECT_TRUE(named);
}

// A function the engine does not compute is named once for the workbook,
// with the first cell calling it, however many cells and sheets call it,
// written with the prefix of newer functions or not; a cell whose file
// stores a result shows it, and SQRT is computed.
TEST_F(WorkbookConversion, UncomputedFunctionIsNamedOnceWithItsCell) {
  const Pages p = Convert("unsupported_function.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_EQ(p.Texts(), (std::vector<std::string>{"12", "4", "5"}));
  const auto named = std::count_if(p.result.warnings.begin(), p.result.warnings.end(), [](const std::string& w) {
    return w.find("RTD") != std::string::npos;
  });
  EXPECT_EQ(named, 1);
  const bool with_cell = std::any_of(p.result.warnings.begin(), p.result.warnings.end(), [](const std::string& w) {
    return w.find("the function RTD (first in cell B1)") != std::string::npos &&
           w.find("Sheet \"Sheet1\"") != std::string::npos;
  });
  EXPECT_TRUE(with_cell);
  const bool prefixed = std::any_of(p.result.warnings.begin(), p.result.warnings.end(), [](const std::string& w) {
    return w.find("the function WEBSERVICE (first in cell E1)") != std::string::npos;
  });
  EXPECT_TRUE(prefixed);
  for (const std::string& w : p.result.warnings) EXPECT_EQ(w.find("SQRT"), std::string::npos) << w;
}

// A wrapped text shows all the lines it needs, in a row grown to hold them
// on the printed page; a row of a custom height keeps it, cutting its text;
// hidden rows and columns print nothing.
TEST_F(WorkbookConversion, WrappedRowsGrowUnlessTheirHeightIsCustom) {
  for (const char* options : {kPrinted, kSized}) {
    const Pages p = Convert("wrapped_rows.xlsx", options);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    const Word* first = p.Find("Citigroup");
    const Word* second = p.Find("Global");
    const Word* third = p.Find("Inc.");
    const Word* beside = p.Find("beside");
    ASSERT_TRUE(first && second && third && beside) << options;
    EXPECT_GT(second->y0, first->y0 + 5) << options;
    EXPECT_GT(third->y0, second->y0 + 5) << options;
    // Bottom-aligned, the cell beside sits on the last line.
    EXPECT_NEAR(beside->y1, third->y1, 0.5) << options;
    EXPECT_EQ(p.Find("secret"), nullptr) << options;
    EXPECT_EQ(p.Find("unseen"), nullptr) << options;
    EXPECT_NE(p.Find("shown"), nullptr) << options;
    // 30 points hold two of the custom row's lines: the rest is cut.
    const Word* one = p.Find("one");
    const Word* below = p.Find("below");
    ASSERT_TRUE(one && below) << options;
    EXPECT_NE(p.Find("four"), nullptr) << options;
    EXPECT_EQ(p.Find("seven"), nullptr) << options;
    EXPECT_LT(below->y0 - one->y0, 31) << options;
    EXPECT_GT(one->y0, third->y1) << options;
  }
}

// A pivot table over the cells its sheet stores draws in its built-in pivot
// style: the header row filled, the values plain. One whose sheet stores
// none of its cells is named in a warning.
TEST_F(WorkbookConversion, PivotTableDrawsInItsStyleOrIsNamed) {
  const Pages p = Convert("pivot.xlsx", kSized, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_GT(p.first_page.w, 0);
  const auto blue = [&](const Word& w) {
    int n = 0;
    for (int y = static_cast<int>(w.y0); y <= static_cast<int>(w.y1); ++y)
      for (int x = static_cast<int>(w.x0); x <= static_cast<int>(w.x1); ++x) {
        if (x < 0 || y < 0 || x >= p.first_page.w || y >= p.first_page.h) continue;
        const unsigned char* px = p.first_page.At(x, y);
        n += px[2] > px[0] + 40;
      }
    return n;
  };
  const Word* header = p.Find("Row");
  const Word* value = p.Find("apple");
  ASSERT_TRUE(header && value);
  EXPECT_GT(blue(*header), 20);
  EXPECT_EQ(blue(*value), 0);
  const bool named = std::any_of(p.result.warnings.begin(), p.result.warnings.end(), [](const std::string& w) {
    return w.find("Pivot table \"Unsaved\"") != std::string::npos;
  });
  EXPECT_TRUE(named);
}

// The text spans of a page of a saved PDF with their fonts, as mutool reads
// them: (font name, text without its edge spaces).
std::vector<std::pair<std::string, std::string>> FontSpans(const fs::path& pdf, int page) {
  const std::string xml =
      RunCommand("mutool draw -F stext -o - '" + pdf.string() + "' " + std::to_string(page + 1) + " 2>/dev/null");
  std::vector<std::pair<std::string, std::string>> spans;
  const std::regex font_re("<font name=\"([^\"]*)\"[^>]*>([\\s\\S]*?)</font>");
  const std::regex char_re("c=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), font_re); it != std::sregex_iterator(); ++it) {
    std::string text;
    const std::string body = (*it)[2];
    for (auto c = std::sregex_iterator(body.begin(), body.end(), char_re); c != std::sregex_iterator(); ++c)
      text += Unescape((*c)[1]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    spans.emplace_back((*it)[1], text);
  }
  return spans;
}

// A pivot table in a built-in pivot style draws the rows of its outer
// items (their labels and the subtotals they show) and its grand total
// bold, its inner items plain: read from the row items of a table whose
// sheet stores its cells, and from the layout of one laid out from its
// cache.
TEST_F(WorkbookConversion, PivotSubtotalRowsAndGrandTotalsAreBold) {
  if (!HaveTool("mutool")) GTEST_SKIP() << "mutool is not installed";
  struct Case {
    const char* file;
    int page;
  };
  for (const Case& c : {Case{"pivot_subtotals.xlsx", 0}, Case{"pivot_cache.xlsx", 1}}) {
    SCOPED_TRACE(c.file);
    PDF::PDFDoc pdf;
    const OfficeToPDFResult r = ConvertWorkbookToPDF(Fixture(c.file), pdf, kSized);
    ASSERT_TRUE(r.ok) << r.error;
    const fs::path path = fs::temp_directory_path() / ("workbook-pivot-" + std::to_string(::getpid()) + ".pdf");
    pdf.GetSDFDoc()->Save(UString(path.string(), TextEncoding::kUTF8), 0, nullptr, "%PDF-1.7");
    const auto spans = FontSpans(path, c.page);
    fs::remove(path);
    // The first of each word is the nested table's (the page's other
    // tables have one row field, whose items are plain).
    int north = 0, apple = 0, grand = 0, north_value = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
      const auto& [font, text] = spans[i];
      const bool bold = font.find("Bold") != std::string::npos;
      if (text == "North" && north++ == 0) {
        EXPECT_TRUE(bold) << font;
        // Its subtotal beside it.
        if (i + 1 < spans.size() && spans[i + 1].second == "10") {
          ++north_value;
          EXPECT_NE(spans[i + 1].first.find("Bold"), std::string::npos) << spans[i + 1].first;
        }
      } else if (text == "apple" && apple++ == 0) {
        EXPECT_FALSE(bold) << font;
      } else if (text.rfind("Grand", 0) == 0 && grand++ == 0) {
        EXPECT_TRUE(bold) << font;
      }
    }
    EXPECT_GE(north, 1);
    EXPECT_GE(north_value, 1);
    EXPECT_GE(apple, 1);
    EXPECT_GE(grand, 1);
  }
}

// Pivot tables whose sheet stores none of their cells are laid out from
// their cached records: nested row items under their parent's subtotal, a
// column field's items across, the sums and grand totals as LibreOffice
// computes them. One whose sheet keeps only some of its cells gets the
// rest from the cache.
TEST_F(WorkbookConversion, PivotTableWithoutStoredCellsIsLaidOutFromItsCache) {
  const Pages p = Convert("pivot_cache.xlsx", kSized, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const bool named = std::any_of(p.result.warnings.begin(), p.result.warnings.end(),
                                 [](const std::string& w) { return w.find("Pivot table") != std::string::npos; });
  EXPECT_FALSE(named);
  // The summary sheet's lines, split between the three tables at their
  // "Row Labels".
  std::vector<Word> sorted;
  std::vector<double> starts;
  for (const Word& w : p.words)
    if (w.page == 1) {
      sorted.push_back(w);
      if (w.text == "Row" && std::none_of(starts.begin(), starts.end(), [&](double x) { return std::fabs(x - w.x0) < 1; }))
        starts.push_back(w.x0);
    }
  std::sort(starts.begin(), starts.end());
  ASSERT_EQ(starts.size(), 3u);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Word& a, const Word& b) {
    return std::fabs(a.y1 - b.y1) > 0.5 ? a.y1 < b.y1 : a.x0 < b.x0;
  });
  std::vector<std::string> tables[3];
  double baseline = -100;
  for (const Word& w : sorted) {
    if (std::fabs(w.y1 - baseline) > 0.5) {
      baseline = w.y1;
      for (std::vector<std::string>& t : tables) t.emplace_back();
    }
    size_t k = 0;
    while (k + 1 < starts.size() && w.x0 >= starts[k + 1] - 1) ++k;
    std::string& line = tables[k].back();
    line += (line.empty() ? "" : " ") + w.text;
  }
  for (std::vector<std::string>& t : tables)
    t.erase(std::remove_if(t.begin(), t.end(), [](const std::string& l) { return l.empty() || l == "Fruit sold"; }),
            t.end());
  EXPECT_EQ(tables[0], (std::vector<std::string>{"Row Labels Sum of Qty", "North 10", "apple 5", "pear 5", "South 5",
                                                 "apple 4", "plum 1", "Grand Total 15"}));
  EXPECT_EQ(tables[1], (std::vector<std::string>{"Sum of Qty Column Labels", "Row Labels North South Grand Total",
                                                 "apple 5 4 9", "pear 5 5", "plum 1 1", "Grand Total 10 5 15"}));
  // The sheet keeps the third table's labels; its sums come from the cache,
  // in the data field's number format.
  EXPECT_EQ(tables[2],
            (std::vector<std::string>{"Row Labels Sum of Qty", "North 10.00", "South 5.00", "Grand Total 15.00"}));
  const double split = starts[1];
  // Fruit indents under its region; a value missing from a column leaves
  // its cell blank rather than moving the rest along: plum's 1 stands in
  // South's column, not North's.
  const auto first = [&](const char* label, double from) -> const Word* {
    for (const Word& w : sorted)
      if (w.text == label && w.x0 >= from) return &w;
    return nullptr;
  };
  const Word* north = first("North", 0);
  const Word* apple = first("apple", 0);
  const Word* south_c = first("South", split);
  const Word* grand_c = first("Grand", split + 5);
  const Word* plum_c = first("plum", split - 1);
  ASSERT_TRUE(north && apple && south_c && grand_c && plum_c);
  EXPECT_GT(apple->x0, north->x0 + 2);
  const Word* one = nullptr;
  for (const Word& w : sorted)
    if (w.text == "1" && std::fabs(w.y1 - plum_c->y1) < 0.5 && one == nullptr) one = &w;
  ASSERT_NE(one, nullptr);
  EXPECT_GT(one->x0, south_c->x0);
  EXPECT_LT(one->x1, grand_c->x0);
}

// A damaged cache: a table naming a row field its cache lacks is left out
// with a warning that names it and says why; a record naming an item past
// the shared ones counts as a blank item, and the conversion goes on.
TEST_F(WorkbookConversion, DamagedPivotCacheIsToldAndTheRestLaidOut) {
  const Pages p = Convert("pivot_damaged.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const bool named = std::any_of(p.result.warnings.begin(), p.result.warnings.end(), [](const std::string& w) {
    return w.find("Pivot table \"ByRegion\"") != std::string::npos &&
           w.find("names a field its cache lacks") != std::string::npos;
  });
  EXPECT_TRUE(named);
  EXPECT_NE(p.Find("(blank)", 1), nullptr);
  EXPECT_NE(p.Find("sold", 1), nullptr) << "the sheet's own text stands";
  EXPECT_NE(p.Find("15.00", 1), nullptr);
}

// Comments the page setup prints at the end come after the sheet's pages,
// on paper of the sheet's size, by row and then column, each with its cell;
// the sheet's own pages show none of them.
TEST_F(WorkbookConversion, CommentsPrintedAtTheEndFollowTheSheet) {
  for (const char* options : {kPrinted, kSized}) {
    const Pages p = Convert("comments_at_end.xlsx", options);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    ASSERT_EQ(p.sizes.size(), 2u) << options;
    EXPECT_EQ(p.Texts(0), (std::vector<std::string>{"Item", "Total", "paper", "12", "late"})) << options;
    EXPECT_EQ(p.Texts(1), (std::vector<std::string>{"Cell:", "B2", "Comment:", "Check", "this", "total", "Cell:", "D5",
                                                    "Comment:", "Ann:", "Arrived", "after", "the", "count"}))
        << options;
    EXPECT_NEAR(p.sizes[1].first, 612, 1) << options;
    EXPECT_NEAR(p.sizes[1].second, 792, 1) << options;
    // The second line of a comment starts its own line, at the margin.
    const Word* cell = p.Find("Cell:", 1);
    const Word* arrived = p.Find("Arrived", 1);
    const Word* ann = p.Find("Ann:", 1);
    ASSERT_TRUE(cell && arrived && ann) << options;
    EXPECT_NEAR(arrived->x0, cell->x0, 1) << options;
    EXPECT_GT(arrived->y0, ann->y1 - 1) << options;
  }
}

// Category labels too long to stand level turn on a top axis as on a
// bottom one, so all of them show rather than every third.
TEST_F(WorkbookConversion, LabelsOfATopCategoryAxisTurnRatherThanThin) {
  PDF::PDFDoc pdf;
  const OfficeToPDFResult r = ConvertWorkbookToPDF(Fixture("top_axis.xlsx"), pdf, kSized);
  ASSERT_TRUE(r.ok) << r.error;
  const fs::path path = fs::temp_directory_path() / ("workbook-top-" + std::to_string(::getpid()) + ".pdf");
  pdf.GetSDFDoc()->Save(UString(path.string(), TextEncoding::kUTF8), 0, nullptr, "%PDF-1.7");
  std::string text = RunCommand("pdftotext -raw '" + path.string() + "' - 2>/dev/null");
  fs::remove(path);
  // Turned text comes out a letter a line: the labels read with the
  // white space taken out.
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
             text.end());
  for (const char* label : {"Northernregion", "Southernregion", "Easternregion", "Westernregion", "Centralregion",
                            "Overseasregion", "Onlinechannel", "Wholesaletrade"})
    EXPECT_NE(text.find(label), std::string::npos) << label;
}

TEST_F(WorkbookConversion, MergedTextIsCentredAcrossItsColumns) {
  const Pages p = Convert("merged.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const Word* title = p.Find("Centred");
  const Word* c1 = p.Find("c1");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(c1, nullptr);
  // Three default columns from the left margin.
  const double centre = c1->x0 - 1.5 + 3 * 45.75 / 2;
  EXPECT_NEAR((title->x0 + title->x1) / 2, centre, 1.5);
}

TEST_F(WorkbookConversion, TableHeaderOfABuiltInStyleIsBold) {
  const Pages p = Convert("table.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_EQ(p.Texts(), (std::vector<std::string>{"Name", "Qty", "apple", "3", "pear", "5"}));
  const fs::path path = fs::temp_directory_path() / ("workbook-table-" + std::to_string(::getpid()) + ".pdf");
  PDF::PDFDoc pdf;
  ASSERT_TRUE(ConvertWorkbookToPDF(Fixture("table.xlsx"), pdf).ok);
  pdf.GetSDFDoc()->Save(UString(path.string(), TextEncoding::kUTF8), 0, nullptr, "%PDF-1.7");
  const std::string fonts = RunCommand("pdffonts '" + path.string() + "' 2>/dev/null");
  fs::remove(path);
  EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
}

// A text running past a column break is cut at the page's last cell and
// goes on in the next page's first cells.
TEST_F(WorkbookConversion, TextRunningPastAColumnBreakGoesOnOnTheNextPage) {
  const Pages p = Convert("spill_cut.xlsx", kPrinted);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 2u);
  EXPECT_NE(p.Find("alpha", 0), nullptr);
  EXPECT_EQ(p.Find("november", 0), nullptr);
  EXPECT_EQ(p.Find("alpha", 1), nullptr);
  const Word* november = p.Find("november", 1);
  const Word* echo = p.Find("echo", 1);
  const Word* d2 = p.Find("d2", 1);
  ASSERT_TRUE(november && echo && d2);
  EXPECT_NEAR(echo->y0, november->y0, 0.5);  // one line
  EXPECT_LT(echo->y1, d2->y1);               // in the first row
  // Past the last used column the sheet goes on for the text: its end
  // prints on a page of its own.
  const Pages end = Convert("spill_end.xlsx", kPrinted);
  ASSERT_TRUE(end.result.ok) << end.result.error;
  ASSERT_EQ(end.sizes.size(), 2u);
  EXPECT_NE(end.Find("start", 0), nullptr);
  EXPECT_NE(end.Find("last", 1), nullptr);
  EXPECT_EQ(end.Find("last", 0), nullptr);
}

// Right-aligned and centred texts just past a column break run back over
// the empty cells before it: the previous page shows their start.
TEST_F(WorkbookConversion, TextRunningBackPastAColumnBreakShowsOnThePreviousPage) {
  const Pages p = Convert("spill_back.xlsx", kPrinted);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 2u);
  const Word* alpha = p.Find("alpha", 0);
  const Word* one = p.Find("one", 0);
  const Word* a5 = p.Find("a5", 0);
  ASSERT_TRUE(alpha && one && a5);
  EXPECT_GT(alpha->x0, a5->x1);  // it starts right of column A's text
  EXPECT_LT(alpha->y1, a5->y0);  // in its own row
  EXPECT_EQ(p.Find("end", 0), nullptr);
  EXPECT_EQ(p.Find("seven", 0), nullptr);
  EXPECT_NE(p.Find("end", 1), nullptr);
  EXPECT_EQ(p.Find("alpha", 1), nullptr);
  // The centred texts are cut at the page's edge, not at their own cell's,
  // and run as far to each side: C3's on the page after its start, B7's on
  // the page before its end.
  const Word* seven = p.Find("seven", 1);
  const Word* uno = p.Find("uno", 0);
  const Word* seis = p.Find("seis", 1);
  ASSERT_TRUE(seven && uno && seis);
  EXPECT_EQ(p.Find("one", 1), nullptr);
  EXPECT_EQ(p.Find("seis", 0), nullptr);
  const double column_a = a5->x0 - 0.9;  // where both pages' cells start
  // Each text is whole across the break and centred on its cell: as far
  // past one side of it as past the other.
  EXPECT_NEAR(column_a + 2 * kDefaultColumn - one->x0, seven->x1 - (column_a + kDefaultColumn), 1.0);
  EXPECT_NEAR(column_a + kDefaultColumn - uno->x0, seis->x1 - column_a, 1.0);
}

// A cell's font record names its face; the workbook's default face stays
// for the others.
TEST_F(WorkbookConversion, CellsKeepTheFaceOfTheirFont) {
  if (!HaveTool("pdffonts")) GTEST_SKIP() << "pdffonts is not installed";
  const fs::path path = fs::temp_directory_path() / ("workbook-faces-" + std::to_string(::getpid()) + ".pdf");
  PDF::PDFDoc pdf;
  ASSERT_TRUE(ConvertWorkbookToPDF(Fixture("font_faces.xlsx"), pdf).ok);
  pdf.GetSDFDoc()->Save(UString(path.string(), TextEncoding::kUTF8), 0, nullptr, "%PDF-1.7");
  const std::string fonts = RunCommand("pdffonts '" + path.string() + "' 2>/dev/null");
  fs::remove(path);
  // Arial and Times New Roman resolve to their metric-compatible faces.
  EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("LiberationSerif"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("Carlito"), std::string::npos) << fonts;
}

// A theme font sets each script in the theme's face for it: the East Asian
// letters of "abc 日本語" in the theme's East Asian face, the rest in the
// Latin one.
TEST_F(WorkbookConversion, ScriptsOfAThemeFontTakeTheThemesFaces) {
  if (!HaveTool("pdffonts")) GTEST_SKIP() << "pdffonts is not installed";
  if (RunCommand("fc-list 'Noto Serif CJK JP' family").empty()) GTEST_SKIP() << "Noto Serif CJK JP is not installed";
  const fs::path path = fs::temp_directory_path() / ("workbook-scripts-" + std::to_string(::getpid()) + ".pdf");
  PDF::PDFDoc pdf;
  ASSERT_TRUE(ConvertWorkbookToPDF(Fixture("script_faces.xlsx"), pdf).ok);
  pdf.GetSDFDoc()->Save(UString(path.string(), TextEncoding::kUTF8), 0, nullptr, "%PDF-1.7");
  const std::string fonts = RunCommand("pdffonts '" + path.string() + "' 2>/dev/null");
  const std::string text = RunCommand("pdftotext '" + path.string() + "' - 2>/dev/null");
  fs::remove(path);
  EXPECT_NE(fonts.find("NotoSerifCJK"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("Carlito"), std::string::npos) << fonts;
  EXPECT_NE(text.find("abc \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), std::string::npos) << text;
  // The cell is 24 pt bold: its East Asian part keeps both.
  EXPECT_TRUE(std::regex_search(fonts, std::regex("NotoSerifCJK[A-Za-z]*-Bold"))) << fonts;
  const Pages pages = Convert("script_faces.xlsx");
  ASSERT_TRUE(pages.result.ok) << pages.result.error;
  const Word* latin = pages.Find("abc");
  const Word* cjk = pages.Find("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
  const Word* plain = pages.Find("plain");
  ASSERT_TRUE(latin != nullptr && cjk != nullptr && plain != nullptr);
  // A word's box reaches its face's ascent and descent: 1 em in Carlito,
  // 1.437 em in Noto Serif CJK. By the em both parts are 24 points.
  const double cjk_em = (cjk->y1 - cjk->y0) / 1.437, latin_em = latin->y1 - latin->y0;
  EXPECT_GT(cjk_em, 1.6 * (plain->y1 - plain->y0));
  EXPECT_NEAR(cjk_em, latin_em, 0.3 * latin_em);
}

// "structure_tag_level" reaches the page writer: exactly 1 leaves the
// structure out, other numbers keep it, and the words are the same.
TEST_F(WorkbookConversion, StructureTagLevelOneLeavesTheStructureOut) {
  const Pages tagged = Convert("table.xlsx");
  ASSERT_TRUE(tagged.result.ok) << tagged.result.error;
  for (const char* options : {"{}", "{\"structure_tag_level\": 1}", "{\"structure_tag_level\": 1.5}"}) {
    SCOPED_TRACE(options);
    PDF::PDFDoc pdf;
    ASSERT_TRUE(ConvertWorkbookToPDF(Fixture("table.xlsx"), pdf, options).ok);
    const bool untagged = std::string(options).find(": 1}") != std::string::npos;
    EXPECT_EQ(pdf.GetRoot()->FindObj("StructTreeRoot") == nullptr, untagged);
    if (untagged) {
      EXPECT_EQ(Convert("table.xlsx", options).Texts(), tagged.Texts());
    }
  }
}

TEST_F(WorkbookConversion, TheConversionByFileTypeMakesTheWorkbookProvider) {
  PDF::PDFDoc pdf;
  ASSERT_TRUE(ConvertWorkbookToPDF(Fixture("grid.xlsx"), pdf).ok);
  std::ifstream in(Fixture("grid.xlsx"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto filter = std::make_unique<Filters::ExtBufInputFilter>(bytes.data(), static_cast<UInt32>(bytes.size()));
  std::unique_ptr<Layout::iFlowDocumentProvider> provider =
      PDF::Office2PDFNative::CreateProvider(PDF::OfficeFileType::eXlsx, std::move(filter), "{}");
  ASSERT_NE(provider, nullptr);
  ASSERT_NE(provider->GetInitialFlowDoc(), nullptr);
  EXPECT_TRUE(provider->IsComplete());
}

TEST_F(WorkbookConversion, CellLimitFailsWithItsMessage) {
  const Pages p = Convert("eleven_cells.xlsx", "{\"ExcelMaxAllowedCellCount\": 10}");
  EXPECT_FALSE(p.result.ok);
  EXPECT_EQ(p.result.error, "Total cell count has exceeded the maximum allowed cell count (10).");
  EXPECT_TRUE(Convert("eleven_cells.xlsx", "{\"ExcelMaxAllowedCellCount\": 11}").result.ok);
}

// The pixels of one colour inside a window of the page: their bounds, or
// an empty span (x0 > x1) when there are none.
struct Span {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
};
Span ColorSpan(const Rgb& img, int r, int g, int b, int wx0, int wy0, int wx1, int wy1) {
  Span s;
  for (int y = std::max(0, wy0); y < std::min(img.h, wy1); ++y)
    for (int x = std::max(0, wx0); x < std::min(img.w, wx1); ++x)
      if (img.Is(x, y, r, g, b)) s.x0 = std::min(s.x0, x), s.y0 = std::min(s.y0, y), s.x1 = std::max(s.x1, x), s.y1 = std::max(s.y1, y);
  return s;
}

// The cell grid as the texts "r1c1", "r1c2" and "r2c1" show it: cell texts
// start 1.5 points into their cells, and the page's top margin is an inch.
struct CellGrid {
  double cw = 0, rh = 0, left = 0, top = 72;
  bool ok = false;
};

CellGrid GridOf(const Pages& p) {
  CellGrid grid;
  const Word* a1 = p.Find("r1c1");
  const Word* b1 = p.Find("r1c2");
  const Word* a2 = p.Find("r2c1");
  if (!a1 || !b1 || !a2) return grid;
  grid.cw = b1->x0 - a1->x0;
  grid.rh = a2->y0 - a1->y0;
  grid.left = a1->x0 - 1.5;
  grid.ok = true;
  return grid;
}

// The colour fills the box (x0, y0)-(x1, y1) to 1.5 points, looked for
// within 6 points of it.
void ExpectColourBox(const Rgb& img, int r, int g, int b, double x0, double y0, double x1, double y1,
                     const char* name) {
  const Span s = ColorSpan(img, r, g, b, static_cast<int>(x0) - 6, static_cast<int>(y0) - 6,
                           static_cast<int>(x1) + 6, static_cast<int>(y1) + 6);
  EXPECT_NEAR(s.x0, x0, 1.5) << name;
  EXPECT_NEAR(s.y0, y0, 1.5) << name;
  EXPECT_NEAR(s.x1 + 1, x1, 1.5) << name;
  EXPECT_NEAR(s.y1 + 1, y1, 1.5) << name;
}

// Anchored objects stand at their anchors' cells: a picture over D5:E8, a
// text box at A11 sized by its extent, a group at G1, a square in a theme
// colour at I11 and a square at an absolute position of 3 inches; a
// hidden object shows nowhere.
TEST_F(WorkbookConversion, DrawingObjectsStandAtTheirAnchors) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const Pages p = Convert("drawings.xlsx", kSized, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 1u);
  ASSERT_GT(p.first_page.w, 0);
  const CellGrid grid = GridOf(p);
  ASSERT_TRUE(grid.ok);
  const double cw = grid.cw, rh = grid.rh, left = grid.left, top = grid.top;
  struct Case {
    const char* name;
    int r, g, b;
    double x0, y0, x1, y1;
  };
  const Case cases[] = {
      {"picture", 255, 0, 0, left + 3 * cw, top + 4 * rh, left + 5 * cw, top + 8 * rh},
      {"text box", 0, 0, 255, left, top + 10 * rh, left + 72, top + 10 * rh + 36},
      {"group", 0, 255, 0, left + 6 * cw, top, left + 6 * cw + 36, top + 36},
      {"absolute", 255, 0, 0, left + 216, top + 216, left + 234, top + 234},
      // The workbook's theme (openpyxl's): accent2 is C0504D, not the built-in ED7D31.
      {"theme colour", 0xC0, 0x50, 0x4D, left + 8 * cw, top + 10 * rh, left + 8 * cw + 36, top + 10 * rh + 36},
  };
  for (const Case& c : cases) ExpectColourBox(p.first_page, c.r, c.g, c.b, c.x0, c.y0, c.x1, c.y1, c.name);
  // The text box's text is in the box; the cells keep their places.
  const Word* boxed = p.Find("boxed");
  ASSERT_NE(boxed, nullptr);
  EXPECT_GT(boxed->x0, left);
  EXPECT_LT(boxed->x1, left + 72);
  EXPECT_GT(boxed->y0, top + 10 * rh);
  EXPECT_LT(boxed->y1, top + 10 * rh + 36);
  EXPECT_NE(p.Find("end"), nullptr);
  // The hidden square at U41 does not grow the page.
  EXPECT_LT(p.sizes[0].first, left + 12 * cw);
  EXPECT_LT(p.sizes[0].second, top + 30 * rh);
}

// On a right-to-left sheet column A is the rightmost: an object anchored
// there ends at the cells' right edge.
TEST_F(WorkbookConversion, DrawingsOfARightToLeftSheetAreMirrored) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const Pages p = Convert("rtl_drawing.xlsx", kSized, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const Word* a1 = p.Find("r1c1");
  const Word* b1 = p.Find("r1c2");
  ASSERT_TRUE(a1 && b1);
  const double cw = a1->x0 - b1->x0, right = 54 + 3 * cw;
  ASSERT_GT(cw, 10);
  const Span s = ColorSpan(p.first_page, 255, 0, 0, 0, 0, p.first_page.w, p.first_page.h);
  EXPECT_NEAR(s.x1 + 1, right, 1.5);
  EXPECT_NEAR(s.x0, right - 72, 1.5);
  EXPECT_NEAR(s.y0, 72, 1.5);
}

// A chart anchored at E2 shows its title and its category labels, which it
// takes from the cells as it saved no values; the page grows to hold it.
TEST_F(WorkbookConversion, ChartShowsItsTitleAndCategories) {
  const Pages p = Convert("chart.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 1u);
  const Word* region = p.Find("Region");
  const Word* sales = p.Find("Sales");
  ASSERT_TRUE(region && sales);
  const double column_e = region->x0 - 1.5 + 4 * (sales->x0 - region->x0);
  const Word* title = p.Find("Quarterly");
  ASSERT_NE(title, nullptr);
  EXPECT_GT(title->x0, column_e);
  for (const char* category : {"North", "South", "East"}) {
    int in_chart = 0;
    for (const Word& w : p.words)
      if (w.text == category && w.x0 > column_e && w.y0 > title->y1) ++in_chart;
    EXPECT_EQ(in_chart, 1) << category;
  }
  // openpyxl's chart is 15 cm wide.
  EXPECT_GT(p.sizes[0].first, column_e + 15 / 2.54 * 72);
}

// A chart sheet prints one page across the paper, its chart filling the
// printable area: the title is centred over the page.
TEST_F(WorkbookConversion, ChartSheetIsOnePageFilledByItsChart) {
  const Pages p = Convert("chart_sheet.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 2u);
  EXPECT_NE(p.Find("Apples", 0), nullptr);
  EXPECT_NEAR(p.sizes[1].first, 792, 0.5);
  EXPECT_NEAR(p.sizes[1].second, 612, 0.5);
  const Word* title = p.Find("Harvest", 1);
  ASSERT_NE(title, nullptr);
  EXPECT_NEAR((title->x0 + title->x1) / 2, 396, 3);
  EXPECT_LT(title->y0, 100);
}

// The background picture repeats over the whole page behind the cells.
TEST_F(WorkbookConversion, BackgroundPictureCoversThePageBehindTheCells) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const Pages p = Convert("background.xlsx", "{}", true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 1u);
  const Rgb& img = p.first_page;
  ASSERT_GT(img.w, 0);
  for (const auto& [x, y] : {std::pair<int, int>{2, 2}, {img.w - 3, 2}, {2, img.h - 3}, {img.w - 3, img.h - 3},
                             {img.w / 2, img.h / 2}})
    EXPECT_TRUE(img.Is(x, y, 128, 128, 128)) << x << "," << y;
  EXPECT_EQ(p.Texts().size(), 12u);
}

// A group whose children use units far coarser than EMU is drawn, and its
// box at its own size: it was skipped as reaching off the page.
TEST_F(WorkbookConversion, GroupsInCoarseChildUnitsAreDrawnAtTheirSize) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const Pages p = Convert("coarse_group.xlsx", kSized, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_GT(p.first_page.w, 0);
  const CellGrid grid = GridOf(p);
  ASSERT_TRUE(grid.ok);
  EXPECT_NE(p.Find("grouped"), nullptr);
  const double x0 = grid.left + grid.cw, y0 = grid.top + 5 * grid.rh;
  ExpectColourBox(p.first_page, 0, 255, 0, x0, y0, x0 + 144, y0 + 72, "group");
  for (const std::string& w : p.result.warnings) EXPECT_EQ(w.find("too far off the page"), std::string::npos) << w;
}

// A shape's text that names no face is set in the face its style's font
// reference names (the theme's minor one), not the layout's fallback: the
// word keeps to one line of its button.
TEST_F(WorkbookConversion, ShapeTextTakesTheFaceOfItsStylesFontReference) {
  const Pages p = Convert("shape_font.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_NE(p.Find("RESET"), nullptr);
  const fs::path path = fs::temp_directory_path() / ("workbook-shape-font-" + std::to_string(::getpid()) + ".pdf");
  PDF::PDFDoc pdf;
  ASSERT_TRUE(ConvertWorkbookToPDF(Fixture("shape_font.xlsx"), pdf).ok);
  pdf.GetSDFDoc()->Save(UString(path.string(), TextEncoding::kUTF8), 0, nullptr, "%PDF-1.7");
  const std::string fonts = RunCommand("pdffonts '" + path.string() + "' 2>/dev/null");
  fs::remove(path);
  EXPECT_NE(fonts.find("Carlito"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("DejaVu"), std::string::npos) << fonts;
}

// Anchors far outside the sheet, without markers or with a huge extent,
// a picture without its part and a drawing part that is missing are
// reported; the cells, the other sheet and the good object stay.
TEST_F(WorkbookConversion, BadDrawingsAreReportedAndTheSheetsStay) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const Pages p = Convert("bad_drawings.xlsx", "{}", true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 2u);
  EXPECT_EQ(p.Texts(0).size(), 12u);
  EXPECT_EQ(p.Texts(1), (std::vector<std::string>{"still", "here"}));
  const auto warned = [&](const std::string& part) {
    return std::any_of(p.result.warnings.begin(), p.result.warnings.end(),
                       [&](const std::string& w) { return w.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(warned("The drawing of sheet \"Missing\" is missing"));
  EXPECT_TRUE(warned("2 drawing objects of sheet \"Bad\" have no place on the sheet"));
  EXPECT_TRUE(warned("is larger than a page may be; it is cut"));
  const Word* e1 = p.Find("r1c3");
  ASSERT_NE(e1, nullptr);
  const double cw = p.Find("r1c2")->x0 - p.Find("r1c1")->x0;
  const Span s = ColorSpan(p.first_page, 0, 255, 0, 0, 0, p.first_page.w, p.first_page.h);
  EXPECT_NEAR(s.x0, e1->x0 - 1.5 + 2 * cw, 1.5);
  EXPECT_NEAR(s.y0, 72, 1.5);
}

// An object that a page break cuts prints in parts: on its own page up to
// the page's last column (K), the rest on the next page, though that page
// holds no cell.
TEST_F(WorkbookConversion, ObjectsCutByAPageBreakPrintAPartOnEachPage) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const Pages p = Convert("object_across_pages.xlsx", kPrinted, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 2u);
  EXPECT_TRUE(p.Texts(1).empty());
  const Word* a1 = p.Find("r1c1");
  const Word* b1 = p.Find("r1c2");
  ASSERT_TRUE(a1 && b1);
  const double cw = b1->x0 - a1->x0;
  ASSERT_GT(cw, 10);
  // From column J to the end of column K, the cells starting at the margin.
  const Span s = ColorSpan(p.first_page, 255, 0, 0, 0, 0, p.first_page.w, p.first_page.h);
  EXPECT_NEAR(s.x0, 54 + 9 * cw, 1.5);
  EXPECT_NEAR(s.x1 + 1, 54 + 11 * cw, 1.5);
}

// A drawing translated from a binary workbook gives its column offsets in
// 1/1024 of the column's width: 512 starts the object half-way into B.
TEST_F(WorkbookConversion, TranslatedDrawingsReadColumnOffsetsAsShares) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const Pages p = Convert("translated_offsets.xlsx", kPrinted, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const Word* a1 = p.Find("r1c1");
  const Word* b1 = p.Find("r1c2");
  ASSERT_TRUE(a1 && b1);
  const double cw = b1->x0 - a1->x0;
  const Span s = ColorSpan(p.first_page, 255, 0, 0, 0, 0, p.first_page.w, p.first_page.h);
  EXPECT_NEAR(s.x0, 54 + 1.5 * cw, 1.5);
  EXPECT_NEAR(s.x1 + 1, 54 + 3.5 * cw, 1.5);
}

// The share of a box's pixels in a colour.
double ColorShare(const Rgb& img, int r, int g, int b, double x0, double y0, double x1, double y1) {
  int hits = 0, all = 0;
  for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y)
    for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x, ++all) hits += img.Is(x, y, r, g, b);
  return all > 0 ? static_cast<double>(hits) / all : 0;
}

// A header's &G shows the picture of its slot in the legacy header drawing
// (shape "lh": the header's left), at the size the drawing gives, starting
// at the page's left margin like the section's text; the centre section
// stays centred on the page.
TEST_F(WorkbookConversion, HeaderPicturesShowInTheirSection) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const Pages p = Convert("header_picture.xlsx", kSized, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_GT(p.first_page.w, 0);
  const Word* title = p.Find("Title");
  ASSERT_NE(title, nullptr);
  EXPECT_NEAR((title->x0 + title->x1) / 2, p.first_page.w / 2.0, 1.5);
  const Span s = ColorSpan(p.first_page, 0, 0, 255, 0, 0, p.first_page.w, 150);
  EXPECT_NEAR(s.x0, 54, 1.5);  // the left margin of 0.75 inch
  EXPECT_NEAR(s.x1 + 1 - s.x0, 72, 1.5);
  EXPECT_NEAR(s.y1 + 1 - s.y0, 36, 1.5);
}

// Form controls saved as hidden shapes show with their states: check boxes
// with their box, ticked when checked (from the control's properties, or
// from the name of a converted binary workbook's check box); an option
// button dotted when chosen. Buttons do not print.
TEST_F(WorkbookConversion, FormControlsShowTheirStates) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const Pages p = Convert("form_controls.xlsx", kSized, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_GT(p.first_page.w, 0);
  const Word* alpha = p.Find("Alpha");
  const Word* beta = p.Find("Beta");
  const Word* gamma = p.Find("Gamma");
  const Word* epsilon = p.Find("Epsilon");
  ASSERT_TRUE(alpha && beta && gamma && epsilon);
  EXPECT_EQ(p.Find("Delta"), nullptr);
  // Labels at their size (8 points), not a default one.
  EXPECT_LT(alpha->y1 - alpha->y0, 12);
  // A tick left of each checked box's label, none by the unchecked one.
  int ticks = 0;
  for (const Word& w : p.words) {
    if (w.text != "\u2713") continue;
    ++ticks;
    EXPECT_TRUE(std::fabs(w.y0 - alpha->y0) < 3 || std::fabs(w.y0 - epsilon->y0) < 3) << w.y0;
    EXPECT_LT(w.x1, alpha->x0);
  }
  EXPECT_EQ(ticks, 2);
  // Each box: 9 points wide ending 3 points before its label; the chosen
  // option button has a black dot in its middle, the unchecked box none.
  const auto centre_dark = [&](const Word* label) {
    const double cx = label->x0 - 3 - 4.5, cy = (label->y0 + label->y1) / 2;
    return ColorShare(p.first_page, 0, 0, 0, cx - 1, cy - 1, cx + 1, cy + 1) > 0;
  };
  EXPECT_TRUE(centre_dark(gamma));
  EXPECT_FALSE(centre_dark(beta));
  const auto frame = [&](const Word* label) {
    const double cy = (label->y0 + label->y1) / 2;
    return ColorSpan(p.first_page, 0, 0, 0, static_cast<int>(label->x0) - 16, static_cast<int>(cy) - 7,
                     static_cast<int>(label->x0) - 1, static_cast<int>(cy) + 7);
  };
  const Span box = frame(beta);
  EXPECT_NEAR(box.x1 + 1 - box.x0, 9.75, 1.5);
  EXPECT_NEAR(box.x1 + 1, beta->x0 - 3 + 0.375, 1.5);
}

// A list box shows the entries of its cells (H1:H3) one a line, a
// drop-down list its chosen entry (the second of I1:I3), both saved hidden;
// a check box set not to print stays off the page. A check box named as a
// converted binary workbook names it prints its box, ticked.
TEST_F(WorkbookConversion, ListControlsShowTheirEntries) {
  const Pages p = Convert("form_lists.xlsx", kPrinted);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 1u);
  const auto all = [&](const std::string& text) {
    std::vector<const Word*> found;
    for (const Word& w : p.words)
      if (w.text == text) found.push_back(&w);
    return found;
  };
  const std::vector<const Word*> blue = all("Blue"), green = all("Green"), black = all("Black"), two = all("Two");
  ASSERT_EQ(blue.size(), 2u);
  ASSERT_EQ(green.size(), 2u);
  ASSERT_EQ(black.size(), 2u);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(all("One").size(), 1u);
  EXPECT_EQ(all("Three").size(), 1u);
  EXPECT_TRUE(all("Hidden").empty());
  // The list's entries stand one under another in column E, left of the
  // cells' copies, at the list's small size; the chosen entry below them.
  const Word* entry = blue[0]->x0 < blue[1]->x0 ? blue[0] : blue[1];
  const Word* next = green[0]->x0 < green[1]->x0 ? green[0] : green[1];
  EXPECT_NEAR(next->x0, entry->x0, 0.5);
  EXPECT_GT(next->y0, entry->y0 + 5);
  EXPECT_LT(entry->y1 - entry->y0, 12);
  const Word* chosen = two[0]->x0 < two[1]->x0 ? two[0] : two[1];
  EXPECT_NEAR(chosen->x0, entry->x0, 0.5);
  EXPECT_GT(chosen->y0, next->y0 + 20);
  const Word* zeta = p.Find("Zeta");
  const Word* tick = p.Find("\u2713");
  ASSERT_TRUE(zeta && tick);
  EXPECT_LT(tick->x1, zeta->x0);
  EXPECT_LT(std::fabs(tick->y0 - zeta->y0), 3);
}

// Controls and OLE objects with a preview picture of their own show it
// over their anchor's cells, once: the legacy picture of the same shape
// gives way. A block around the whole controls element is read too.
TEST_F(WorkbookConversion, ObjectsShowTheirOwnPreviewOverTheirCells) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const Pages p = Convert("object_pictures.xlsx", kSized, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_GT(p.first_page.w, 0);
  const CellGrid g = GridOf(p);
  ASSERT_TRUE(g.ok);
  struct Case {
    const char* name;
    int r, g, b;
    int c0, r0, c1, r1;
  };
  const Case cases[] = {{"object", 0, 0, 255, 3, 1, 6, 6}, {"control", 0, 255, 0, 7, 1, 9, 4}};
  for (const Case& c : cases)
    ExpectColourBox(p.first_page, c.r, c.g, c.b, g.left + c.c0 * g.cw, g.top + c.r0 * g.rh, g.left + c.c1 * g.cw,
                    g.top + c.r1 * g.rh, c.name);
  EXPECT_EQ(ColorShare(p.first_page, 255, 0, 0, 0, 0, p.first_page.w, p.first_page.h), 0.0);
}

// Right-angle turns are drawn turned: upward text at its cell's end and
// bottom, downward text at its start, centred text in the middle; stacked
// text has one letter a line in the cell's centre.
TEST_F(WorkbookConversion, TextTurnsByRightAnglesAndStacks) {
  const Pages p = Convert("rotated.xlsx");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const Word* level = p.Find("level");
  const Word* below = p.Find("below");
  ASSERT_TRUE(level && below);
  // The box of the next row's text starts at its font's ascent, 3.2 points
  // below the row's bottom.
  const double left = below->x0 - 1.5, row_bottom = below->y0 - 3.2;
  const double pitch = (level->x0 - 1.5 - left) / 4;
  struct Case {
    const char* text;
    int column;      // 0-based
    double x_share;  // where the word's middle stands across its cell
  };
  const Case cases[] = {{"upward", 0, 0.85}, {"downward", 1, 0.15}, {"centred", 3, 0.5}};
  for (const Case& c : cases) {
    const Word* w = p.Find(c.text);
    ASSERT_NE(w, nullptr) << c.text;
    EXPECT_GT(w->y1 - w->y0, 2 * (w->x1 - w->x0)) << c.text << " is upright";
    EXPECT_NEAR((w->x0 + w->x1) / 2, left + (c.column + c.x_share) * pitch, 0.2 * pitch) << c.text;
    // Bottom-aligned along the line: the text ends at the row's bottom.
    EXPECT_NEAR(w->y1, row_bottom, 3) << c.text;
  }
  double last_y = 0, x = -1;
  for (const char* letter : {"S", "T", "A", "C", "K"}) {
    const Word* w = p.Find(letter);
    ASSERT_NE(w, nullptr) << letter;
    EXPECT_GT(w->y0, last_y) << letter;
    if (x < 0) x = (w->x0 + w->x1) / 2;
    EXPECT_NEAR((w->x0 + w->x1) / 2, x, 1) << letter;
    last_y = w->y0;
  }
  EXPECT_NEAR(x, left + 2.5 * pitch, 2);
  EXPECT_NEAR(last_y + 11.8, row_bottom, 3);
}

// Sparklines of sparklines.xlsx in column F: a blue line with green
// markers, columns blue above zero and red below, win/loss bars up blue
// and down red.
TEST_F(WorkbookConversion, SparklinesAreDrawnInTheirCells) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const Pages p = Convert("sparklines.xlsx", "{}", true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const Rgb& img = p.first_page;
  ASSERT_GT(img.w, 0);
  const Word* end = p.Find("end");  // G1, left-aligned
  const Word* e1 = p.Find("3");     // E1, right-aligned
  ASSERT_TRUE(end && e1);
  const double f0 = e1->x1 + 1.5, f1 = end->x0 - 1.5;  // column F
  const double row_h = 30 * 0.968, bottom1 = end->y1 + 1.5;
  const auto count = [&](int row, int r, int g, int b, double y_from, double y_to) {
    const double top = bottom1 - row_h * (2 - row);
    return ColorShare(img, r, g, b, f0 + 2, top + y_from * row_h, f1 - 2, top + y_to * row_h);
  };
  EXPECT_GT(count(1, 0, 0, 255, 0, 1), 0.01);   // the line
  EXPECT_GT(count(1, 0, 255, 0, 0, 1), 0.001);  // its markers
  EXPECT_LT(count(1, 255, 0, 0, 0, 1), 0.001);
  EXPECT_GT(count(2, 0, 0, 255, 0, 1), 0.1);   // columns above zero
  EXPECT_GT(count(2, 255, 0, 0, 0, 1), 0.02);  // and the negative ones
  EXPECT_GT(count(3, 0, 0, 255, 0.05, 0.45), 0.2);  // wins above the middle
  EXPECT_LT(count(3, 0, 0, 255, 0.55, 0.95), 0.01);
  EXPECT_GT(count(3, 255, 0, 0, 0.55, 0.95), 0.1);  // losses below
}


// Conditional formats of conditional.xlsx on the rendered page: fills of
// cell-is, expression, top-N, above-average, text and duplicate rules, a
// black-grey-white colour scale, a data bar, traffic lights, and a
// stopIfTrue rule keeping a lower rule's fill off its cell.
TEST_F(WorkbookConversion, ConditionalFormatsShowInTheirCells) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const Pages p = Convert("conditional.xlsx", kSized, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  ASSERT_EQ(p.sizes.size(), 1u);
  const Rgb& img = p.first_page;
  ASSERT_GT(img.w, 0);
  // Column F holds left-aligned "r1" to "r4", column I "xabcx": the grid
  // follows from them.
  const Word* r1 = p.Find("r1");
  const Word* r2 = p.Find("r2");
  const Word* i1 = p.Find("xabcx");
  ASSERT_TRUE(r1 && r2 && i1);
  const double pitch = (i1->x0 - r1->x0) / 3, row_h = r2->y1 - r1->y1;
  const double left = r1->x0 - 1.5 - 5 * pitch, bottom1 = r1->y1 + 1.5;
  // The inner part of a cell, 1-based, away from its edges.
  struct Box {
    double x0, y0, x1, y1;
  };
  const auto cell = [&](int row, int column) {
    const double x = left + (column - 1) * pitch, y = bottom1 - row_h + (row - 1) * row_h;
    return Box{x + 3, y + 3, x + pitch - 3, y + row_h - 3};
  };
  const auto share = [&](int row, int column, int r, int g, int b) {
    const Box c = cell(row, column);
    return ColorShare(img, r, g, b, c.x0, c.y0, c.x1, c.y1);
  };
  struct Case {
    const char* what;
    int row, column, r, g, b;
    bool filled;
  };
  const Case cases[] = {
      {"60 > 50", 2, 1, 255, 0, 0, true},         {"10 is not > 50", 1, 1, 255, 0, 0, false},
      {"51 > 50", 6, 1, 255, 0, 0, true},         {"50 is not > 50", 5, 1, 255, 0, 0, false},
      {"scale minimum", 1, 2, 0, 0, 0, true},     {"scale midpoint", 2, 2, 128, 128, 128, true},
      {"scale maximum", 3, 2, 255, 255, 255, true},
      {"stopIfTrue keeps the lower fill off", 1, 5, 255, 255, 0, false},
      {"lower rule without the stop", 2, 5, 255, 255, 0, true},
      {"even row by expression", 2, 6, 0, 0, 255, true}, {"odd row by expression", 3, 6, 0, 0, 255, false},
      {"top 1 and its tie", 2, 7, 255, 0, 0, true}, {"top 1 tie", 4, 7, 255, 0, 0, true},
      {"not top", 1, 7, 255, 0, 0, false},        {"above mean + 1 sd", 4, 8, 0, 0, 255, true},
      {"within 1 sd", 1, 8, 0, 0, 255, false},    {"contains abc", 1, 9, 255, 255, 0, true},
      {"does not contain abc", 2, 9, 255, 255, 0, false}, {"Apple and apple", 3, 9, 255, 0, 0, true},
  };
  for (const Case& c : cases) {
    const double s = share(c.row, c.column, c.r, c.g, c.b);
    if (c.filled) EXPECT_GT(s, 0.5) << c.what;
    else EXPECT_LT(s, 0.05) << c.what;
  }
  // The data bar is longest in the largest cell and absent at the minimum.
  const auto bar = [&](int row) {
    const Box c = cell(row, 3);
    return ColorShare(img, 0x00, 0xB0, 0x50, c.x0, c.y0, c.x1, c.y1);
  };
  EXPECT_LT(bar(1), 0.02);
  EXPECT_GT(bar(2), 0.05);
  EXPECT_GT(bar(3), bar(2));
  // Traffic lights: red, amber and green by percent thresholds 0, 33, 67.
  EXPECT_GT(share(1, 4, 0xD6, 0x55, 0x32), 0.03);
  EXPECT_GT(share(2, 4, 0xEA, 0xC2, 0x82), 0.03);
  EXPECT_GT(share(3, 4, 0x68, 0xA4, 0x90), 0.03);
  EXPECT_GT(share(1, 4, 0xD6, 0x55, 0x32), 3 * share(1, 4, 0x68, 0xA4, 0x90));
  EXPECT_GT(share(3, 4, 0x68, 0xA4, 0x90), 3 * share(3, 4, 0xD6, 0x55, 0x32));
  // The values stay shown.
  EXPECT_NE(p.Find("90"), nullptr);
  EXPECT_NE(p.Find("100"), nullptr);
}

TEST_F(WorkbookConversion, BadInputFailsWithAMessage) {
  PDF::PDFDoc pdf;
  const OfficeToPDFResult missing = ConvertWorkbookToPDF(Fixture("no-such-file.xlsx"), pdf);
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(missing.error.empty());
  const std::string junk = "PK\x03\x04 not really a zip";
  const OfficeToPDFResult bad = ConvertWorkbookToPDF(reinterpret_cast<const UChar*>(junk.data()), junk.size(), pdf);
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.error.empty());
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {
namespace {

// Every workbook of the office corpus converts or fails with a message.
// With KYV_XLSX_PROBE_OUT set, the PDFs are kept there for comparisons.
TEST(WorkbookCorpus, EveryWorkbookConvertsOrSaysWhy) {
  const char* override_root = std::getenv("KYV_OFFICE_CORPUS");
  const fs::path root = override_root != nullptr ? fs::path(override_root) : fs::path(KYV_CORPUS_DIR) / ".." / "office-corpus";
  if (!fs::is_directory(root / "xlsx")) GTEST_SKIP() << "office corpus missing at " << root;
  const char* keep = std::getenv("KYV_XLSX_PROBE_OUT");
  int converted = 0, failed = 0;
  for (const char* dir : {"xlsx", "xlsm"}) {
    if (!fs::is_directory(root / dir)) continue;
    for (const auto& entry : fs::directory_iterator(root / dir)) {
      PDF::PDFDoc pdf;
      const OfficeToPDFResult r =
          ConvertWorkbookToPDF(entry.path().string(), pdf, "{\"ApplyPageBreaksToSheet\": true}");
      if (r.ok) {
        ++converted;
        EXPECT_GT(r.pages, 0) << entry.path();
        if (keep != nullptr)
          pdf.GetSDFDoc()->Save(UString((fs::path(keep) / (entry.path().stem().string() + ".pdf")).string(),
                                        TextEncoding::kUTF8),
                                0, nullptr, "%PDF-1.7");
      } else {
        ++failed;
        EXPECT_FALSE(r.error.empty()) << entry.path();
        if (keep != nullptr) std::printf("FAILED %s: %s\n", entry.path().filename().c_str(), r.error.c_str());
      }
    }
  }
  std::printf("corpus workbooks: %d converted, %d failed\n", converted, failed);
  EXPECT_GT(converted, 0);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

namespace kyv {
namespace OOXML {
namespace {

// Encrypted workbooks of the office corpus open with their password and
// fail with the password message without it.
TEST(WorkbookCorpus, EncryptedWorkbooksNeedTheirPassword) {
  const char* override_root = std::getenv("KYV_OFFICE_CORPUS");
  const fs::path root = override_root != nullptr ? fs::path(override_root) : fs::path(KYV_CORPUS_DIR) / ".." / "office-corpus";
  const fs::path file = root / "xlsx" / "60320-protected.xlsx";
  if (!fs::exists(file)) GTEST_SKIP() << "office corpus missing at " << root;
  PDF::PDFDoc without;
  const OfficeToPDFResult locked = ConvertWorkbookToPDF(file.string(), without);
  EXPECT_FALSE(locked.ok);
  EXPECT_NE(locked.error.find("password"), std::string::npos) << locked.error;
  PDF::PDFDoc with;
  const OfficeToPDFResult opened = ConvertWorkbookToPDF(file.string(), with, "{\"Password\": \"Test001!!\"}");
  EXPECT_TRUE(opened.ok) << opened.error;
  EXPECT_GT(opened.pages, 0);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
