// Charts end to end: hand-made chart sheets and embedded charts to the
// written chart parts (group writers as a table, caches, titles, the
// charts that are left out), and the fixture and corpus workbooks against
// the chart kinds, series counts and references of LibreOffice's own
// conversion.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"
#include "office_b2x/Spreadsheet/XlsChartKit.h"
#include "office_b2x/Spreadsheet/XlsToXlsx.h"

namespace kyv::xls_testing {
namespace {

using b2xtranslator::ConvertXlsToXlsx;

// ChartLine walks the kinds in this order, so it also fixes the order of groups within a line. A
// plot area holding bars and then a scatter group still gives "scatterChart:1 barChart:4".
// Changing the order here changes the lines that the expected values must match.
const char* const kGroupKinds[] = {"areaChart", "area3DChart", "lineChart", "line3DChart", "radarChart",
                                   "scatterChart", "pieChart", "pie3DChart", "doughnutChart", "barChart",
                                   "bar3DChart", "ofPieChart", "surfaceChart", "surface3DChart", "bubbleChart"};

// Drops dollar signs and single quotes, so that references compare equal whichever way they were
// quoted: 'Sheet Two'!$A$1:$A$3 becomes Sheet Two!A1:A3.
std::string Strip(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '$' || c == '\''; }), s.end());
  return s;
}

// A chart part as one line: kind:series:sorted value references per group
// (kind:series without the references).
std::string ChartLine(const std::string& xml, bool withReferences) {
  tinyxml2::XMLDocument doc;
  // Problems come back as text instead of stopping the test; the text then fails the comparison
  // with the expected lines and shows what went wrong. Elements are looked up with their "c:"
  // prefix because tinyxml2 does not resolve namespaces.
  if (doc.Parse(xml.c_str()) != tinyxml2::XML_SUCCESS) return "unreadable";
  const auto* chart = doc.FirstChildElement("c:chartSpace");
  const auto* plot = chart ? chart->FirstChildElement("c:chart") : nullptr;
  plot = plot ? plot->FirstChildElement("c:plotArea") : nullptr;
  if (!plot) return "no plot area";
  std::string line;
  for (const char* kind : kGroupKinds) {
    // A plot area can hold several groups of one kind, and each gets its own entry in the line.
    for (const auto* g = plot->FirstChildElement((std::string("c:") + kind).c_str()); g;
         g = g->NextSiblingElement((std::string("c:") + kind).c_str())) {
      int series = 0;
      std::vector<std::string> refs;
      for (const auto* s = g->FirstChildElement("c:ser"); s; s = s->NextSiblingElement("c:ser")) {
        ++series;
        // Scatter and bubble series keep their values in c:yVal, the other kinds in c:val. A
        // series without a numeric reference still counts in the series number but adds no
        // reference.
        for (const char* v : {"c:val", "c:yVal"})
          if (const auto* val = s->FirstChildElement(v))
            if (const auto* ref = val->FirstChildElement("c:numRef"))
              if (const auto* f = ref->FirstChildElement("c:f"); f && f->GetText()) refs.push_back(Strip(f->GetText()));
      }
      // Sorting makes the line independent of the order of the series. Two bar series over A and B
      // give "barChart:2:Data!A1:A3,Data!B1:B3".
      std::sort(refs.begin(), refs.end());
      if (!line.empty()) line += ' ';
      line += kind;
      line += ':';
      line += std::to_string(series);
      if (!withReferences) continue;
      line += ':';
      for (size_t i = 0; i < refs.size(); ++i) {
        if (i) line += ',';
        line += refs[i];
      }
    }
  }
  return line;
}

// One line per chart part, sorted, so that tests compare the set of charts and not their
// numbering. The prefix does not match the parts under xl/charts/_rels. Equal lines are kept, so
// two alike charts must be expected twice.
std::vector<std::string> ChartLines(const std::map<std::string, std::string>& parts, bool withReferences = true) {
  std::vector<std::string> lines;
  for (const auto& [name, xml] : parts)
    if (name.rfind("xl/charts/chart", 0) == 0) lines.push_back(ChartLine(xml, withReferences));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// An empty string means that no chart was written; the tests of left-out charts rely on this.
std::string ChartPart(const std::map<std::string, std::string>& parts) {
  const auto found = parts.find("xl/charts/chart1.xml");
  return found == parts.end() ? std::string() : found->second;
}

bool Has(const std::string& xml, const std::string& piece) { return xml.find(piece) != std::string::npos; }

// The smallest chart the tests start from: the given type record and one series. The token's
// numbers are sheet index, first and last row, first and last column, counted from 0, so this one
// is Data!$B$1:$B$3.
ChartSpec Spec(const Bytes& typeRecord) {
  ChartSpec spec;
  spec.typeRecord = typeRecord;
  spec.valueRefs = {Area3dToken(0, 0, 2, 1, 1)};
  return spec;
}

TEST(ChartMappingTest, EachChartGroupKindWritesItsElementAndOptions) {
  struct Row {
    const char* what;
    Bytes type;
    // The same bar record gives barChart or bar3DChart depending on this flag, which goes into the
    // spec and not into the type record.
    bool is3D;
    std::vector<std::string> pieces;
  };
  // In the bar rows the flags add up: 0 is clustered columns, 3 (1 + 2) is stacked bars and 6 (2 +
  // 4) is 100% stacked. Line and area flags have no bar direction, so there 1 is stacked and 3 is
  // 100% stacked. The overlap changes its sign on the way: -20 in the record is written as 20.
  const Row rows[] = {
      {"clustered columns", BarRec(0, -20, 120), false,
       {"<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>", "<c:gapWidth val=\"120\"/>",
        "<c:overlap val=\"20\"/>", "<c:catAx>", "<c:valAx>"}},
      {"stacked bars", BarRec(0x3), false, {"<c:barDir val=\"bar\"/><c:grouping val=\"stacked\"/>", "<c:axPos val=\"l\"/>"}},
      {"100% stacked bars", BarRec(0x6), false, {"<c:grouping val=\"percentStacked\"/>"}},
      {"3-D columns", BarRec(0), true, {"<c:bar3DChart>", "<c:grouping val=\"clustered\"/>", "<c:gapDepth val=\"100\"/>",
                                         "<c:serAx>", "<c:view3D>"}},
      {"lines", FlagsRec(0x1018, 0), false, {"<c:lineChart><c:grouping val=\"standard\"/>", "<c:marker val=\"1\"/>"}},
      {"stacked lines", FlagsRec(0x1018, 1), false, {"<c:grouping val=\"stacked\"/>"}},
      {"areas", FlagsRec(0x101A, 3), false, {"<c:areaChart><c:grouping val=\"percentStacked\"/>"}},
      {"pie", PieRec(30, 0), false, {"<c:pieChart>", "<c:firstSliceAng val=\"30\"/>"}},
      {"doughnut", PieRec(0, 50), false, {"<c:doughnutChart>", "<c:holeSize val=\"50\"/>"}},
      {"bar of pie", BopPopRec(2), false, {"<c:ofPieChart><c:ofPieType val=\"bar\"/>", "<c:secondPieSize val=\"75\"/>"}},
      {"scatter", ScatterRec(false), false,
       {"<c:scatterChart><c:scatterStyle val=\"lineMarker\"/>", "<c:yVal><c:numRef>", "<c:smooth val=\"0\"/>"}},
      {"bubbles", ScatterRec(true), false, {"<c:bubbleChart>", "<c:bubbleScale val=\"100\"/>"}},
      {"radar", FlagsRec(0x103E, 0), false, {"<c:radarChart><c:radarStyle val=\"marker\"/>"}},
      {"filled radar", FlagsRec(0x1040, 0), false, {"<c:radarStyle val=\"filled\"/>"}},
      {"surface", FlagsRec(0x103F, 1), false, {"<c:surfaceChart><c:wireframe val=\"0\"/>", "<c:serAx>"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ChartSpec spec = Spec(row.type);
    spec.chart3d = row.is3D;
    const auto parts = OpenPackage(ConvertXlsToXlsx(ChartSheetWorkbook(spec)));
    const std::string chart = ChartPart(parts);
    // Leaves the whole test, so the kinds after a chart that was not written are not tried.
    ASSERT_FALSE(chart.empty());
    for (const auto& piece : row.pieces) EXPECT_TRUE(Has(chart, piece)) << piece << "\n" << chart;
    // Pies name no axes; every other group names the axes written.
    const bool pie = Has(chart, "<c:pieChart>") || Has(chart, "<c:doughnutChart>") || Has(chart, "<c:ofPieChart>");
    // Checks both directions: a pie with axis ids fails just as a bar chart without them does.
    EXPECT_EQ(Has(chart, "<c:axId"), !pie);
  }
}

// A PNG of one red pixel.
const Bytes kRedPixelPng = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                            0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
                            0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
                            0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xDD, 0x8D,
                            0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The chart area's frame: its line, its area and a GelFrame whose
// property table fills it with a picture (fill type 2 a texture, 3 a
// stretched picture) held in the table itself.
Bytes PictureFrame(UInt32 fillType) {
  // The picture record is an 8-byte header followed by a 16-byte UID, one tag byte and the PNG.
  // The length leaves out the header: 16 + 1 + 69 = 86, which makes the whole record 94 bytes.
  Bytes blip;
  Add16(blip, 0x6E00);  // version 0, instance 0x6E0: a PNG with one UID
  Add16(blip, 0xF01E);
  Add32(blip, static_cast<UInt32>(16 + 1 + kRedPixelPng.size()));
  Append(blip, Zeros(16));
  blip.push_back(0xFF);
  Append(blip, kRedPixelPng);
  Bytes table;
  // The table's header holds the number of properties, here 2, above the version 3 in the low four
  // bits. The count must match the entries written below.
  Add16(table, (2 << 4) | 3);
  Add16(table, 0xF00B);
  // Two entries of 6 bytes each and then the picture record: 12 + 94 = 106.
  Add32(table, static_cast<UInt32>(12 + blip.size()));
  Add16(table, 0x0180);  // fillType
  Add32(table, fillType);
  // The bit 0x8000 marks a property whose value is only the length of its data. The data follow
  // after the last entry, which is why the picture is appended once both entries are written.
  Add16(table, 0x8186);  // fillBlip, complex
  Add32(table, static_cast<UInt32>(blip.size()));
  Append(table, blip);
  Bytes line;
  Append(line, Zeros(4));
  Add16(line, 0);
  Add16(line, 0);
  Add16(line, 0);  // not automatic
  Add16(line, 8);
  Bytes area;
  Append(area, {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0});
  Add16(area, 1);
  Add16(area, 0);  // not automatic
  Add16(area, 9);
  Add16(area, 8);
  // The line, area and property records belong to the frame only because they stand between its
  // Begin and End records.
  Bytes b = Rec(0x1032, {0, 0, 0, 0});
  Append(b, BeginRec());
  Append(b, Rec(0x1007, line));
  Append(b, Rec(0x100A, area));
  Append(b, Rec(0x1066, table));
  Append(b, EndRec());
  return b;
}

// A picture or texture filling a chart's area becomes a picture fill of the
// chart part with the picture as its image part.
TEST(ChartMappingTest, PictureFillsOfTheChartAreaBecomeImagesOfTheChart) {
  for (UInt32 fillType : {2u, 3u}) {
    SCOPED_TRACE(fillType);
    ChartSpec spec = Spec(BarRec(0));
    spec.extraInChart = PictureFrame(fillType);
    const auto parts = OpenPackage(ConvertXlsToXlsx(ChartSheetWorkbook(spec)));
    const std::string chart = ChartPart(parts);
    // The chart area's own properties come directly after the closing c:chart tag. Searching from
    // there keeps fills of the plot area or of a series from being taken for it.
    const size_t space = chart.find("</c:chart><c:spPr>");
    ASSERT_NE(space, std::string::npos) << chart;
    const size_t blip = chart.find("<a:blipFill", space);
    ASSERT_NE(blip, std::string::npos) << chart;
    EXPECT_TRUE(Has(chart.substr(blip), fillType == 2 ? "<a:tile" : "<a:stretch")) << chart;
    const std::regex embed("r:embed=\"([^\"]+)\"");
    std::smatch m;
    // The match results point into the searched string, so it has to be a variable that outlives
    // the search.
    const std::string rest = chart.substr(blip);
    ASSERT_TRUE(std::regex_search(rest, m, embed)) << chart;
    const std::string& rels = parts.at("xl/charts/_rels/chart1.xml.rels");
    // The id named in the fill must be one that the chart's own relationships define; otherwise
    // the picture could not be found.
    EXPECT_TRUE(Has(rels, "Id=\"" + m[1].str() + "\"")) << rels;
    bool image = false;
    // The media part is found by its content, so the test does not depend on its name, and the
    // bytes must arrive unchanged.
    for (const auto& [name, bytes] : parts)
      if (name.rfind("xl/media/", 0) == 0) image = image || bytes == std::string(kRedPixelPng.begin(), kRedPixelPng.end());
    EXPECT_TRUE(image);
  }
}

TEST(ChartMappingTest, ChartSheetsGetTheirDrawingAndCachesFollowTheCells) {
  ChartSpec spec = Spec(BarRec(0));
  // Two series: the first over the numbers in B1:B3, the second over the text column A1:A4, where
  // the last row is empty.
  spec.valueRefs = {Area3dToken(0, 0, 2, 1, 1), Area3dToken(0, 0, 3, 0, 0)};
  const auto parts = OpenPackage(ConvertXlsToXlsx(ChartSheetWorkbook(spec)));
  const std::string& sheet = parts.at("xl/chartsheets/sheet1.xml");
  EXPECT_TRUE(Has(sheet, "<drawing r:id=\"")) << sheet;
  // A chart sheet has no cells to anchor to, so its drawing is placed absolutely and sized in EMU,
  // 12700 to the point: 400 * 12700 = 5080000 and 300 * 12700 = 3810000.
  const std::string& drawing = parts.at("xl/drawings/drawing1.xml");
  EXPECT_TRUE(Has(drawing, "<xdr:absoluteAnchor>")) << drawing;
  EXPECT_TRUE(Has(drawing, "<c:chart xmlns:c=")) << drawing;
  EXPECT_TRUE(Has(drawing, "name=\"[b2x]")) << drawing;
  // The chart record's 400 x 300 points.
  EXPECT_TRUE(Has(drawing, "cx=\"5080000\" cy=\"3810000\"")) << drawing;
  const std::string chart = ChartPart(parts);
  EXPECT_TRUE(Has(chart, "<c:f>Data!$B$1:$B$3</c:f><c:numCache><c:formatCode>General</c:formatCode>"
                         "<c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>4</c:v></c:pt><c:pt idx=\"1\"><c:v>5</c:v></c:pt>"
                         "<c:pt idx=\"2\"><c:v>6</c:v></c:pt></c:numCache>"))
      << chart;
  // Text cells have no place in a number cache; the empty fourth row
  // counts all the same.
  EXPECT_TRUE(Has(chart, "<c:f>Data!$A$1:$A$4</c:f><c:numCache><c:formatCode>General</c:formatCode>"
                         "<c:ptCount val=\"4\"/></c:numCache>"))
      << chart;
  // The series has no name of its own and gets a numbered one. The chart has no title either,
  // which must be marked as deleted so that a reader does not make one up.
  EXPECT_TRUE(Has(chart, "<c:tx><c:v>Series 1</c:v></c:tx>")) << chart;
  EXPECT_TRUE(Has(chart, "<c:autoTitleDeleted val=\"1\"/>")) << chart;
}

TEST(ChartMappingTest, ReferencesOutsideTheWorkbookTakeTheChartsOwnData) {
  ChartSpec spec = Spec(FlagsRec(0x1018, 0));
  spec.valueRefs = {Area3dToken(5, 0, 1, 1, 1)};  // an external sheet index past the list
  {
    // With neither cells nor stored data to read from, the series is still written, with an empty
    // cache.
    const std::string chart = ChartPart(OpenPackage(ConvertXlsToXlsx(ChartSheetWorkbook(spec))));
    EXPECT_TRUE(Has(chart, "<c:ptCount val=\"0\"/>")) << chart;
  }
  // Data kept inside the chart itself: the numbers in rows 0 and 1 of column 0 become points 0 and
  // 1 of the series, and the point count follows from them.
  Bytes data = Rec(0x0200, Zeros(14));
  Append(data, Rec(0x1065, {1, 0}));
  Append(data, NumberRec(0, 0, 7.5));
  Append(data, NumberRec(1, 0, 8.25));
  spec.seriesData = data;
  const std::string chart = ChartPart(OpenPackage(ConvertXlsToXlsx(ChartSheetWorkbook(spec))));
  EXPECT_TRUE(Has(chart, "<c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>7.5</c:v></c:pt><c:pt idx=\"1\"><c:v>8.25</c:v>"))
      << chart;
}

TEST(ChartMappingTest, ReferencesOfManyAreasAreCapped) {
  // 400 whole-column areas of column B, joined by unions: the first 256 are
  // read, each giving the three cells there are.
  Bytes rgce;
  // The tokens are in postfix order: area, area, union, area, union. Each area but the first is
  // therefore followed by the union operator 0x10.
  for (int i = 0; i < 400; ++i) {
    Append(rgce, Area3dToken(0, 0, 0xFFFF, 1, 1));
    if (i) rgce.push_back(0x10);
  }
  ChartSpec spec = Spec(BarRec(0));
  spec.valueRefs = {rgce};
  const std::string chart = ChartPart(OpenPackage(ConvertXlsToXlsx(ChartSheetWorkbook(spec))));
  size_t points = 0;
  // The space after "<c:pt" keeps "<c:ptCount" from being counted as a point.
  for (size_t at = chart.find("<c:pt "); at != std::string::npos; at = chart.find("<c:pt ", at + 1)) ++points;
  // Points and count differ on purpose: 256 areas with three filled cells give 768 points, while
  // the count covers the rows of those areas, 256 * 65536 = 16777216, empty ones included.
  EXPECT_EQ(points, 256u * 3);
  EXPECT_TRUE(Has(chart, "<c:ptCount val=\"16777216\"/>")) << chart.substr(0, 2000);
}

TEST(ChartMappingTest, TitlesKeepTheirTextAndRotation) {
  struct Row {
    UInt16 trot;
    const char* bodyPr;
  };
  // The record counts degrees upwards to 90 and downwards from 91, while the chart part wants
  // clockwise 60000ths of a degree. So 90 becomes -90 * 60000 = -5400000, and 135, which is 45
  // degrees downwards, becomes 45 * 60000 = 2700000. The value 255 stands for stacked letters and
  // is no angle.
  for (const Row& row : {Row{0, "<a:bodyPr/>"}, Row{255, "<a:bodyPr vert=\"wordArtVert\"/>"},
                         Row{90, "<a:bodyPr rot=\"-5400000\"/>"}, Row{135, "<a:bodyPr rot=\"2700000\"/>"}}) {
    SCOPED_TRACE(row.trot);
    ChartSpec spec = Spec(BarRec(0));
    // The angle brackets show that the text is escaped when it is written.
    spec.title = "Quarterly <sales>";
    spec.titleRotation = row.trot;
    const std::string chart = ChartPart(OpenPackage(ConvertXlsToXlsx(ChartSheetWorkbook(spec))));
    EXPECT_TRUE(Has(chart, row.bodyPr)) << chart;
    EXPECT_TRUE(Has(chart, "<a:t>Quarterly &lt;sales&gt;</a:t>")) << chart;
    EXPECT_TRUE(Has(chart, "<c:autoTitleDeleted val=\"0\"/>")) << chart;
  }
}

TEST(ChartMappingTest, TitleFontsComeFromTheWorkbooksFonts) {
  struct Row {
    UInt16 font;
    bool hasFont;
  };
  for (const Row& row : {Row{5, true}, Row{99, false}}) {
    SCOPED_TRACE(row.font);
    ChartSpec spec = Spec(BarRec(0));
    // A title whose FontX names the font: the file's index 5 is the fifth
    // font read (index 4 is never used); 99 names no font.
    Bytes label = TextRec(0x0011, 0);
    // The records up to End describe this one label: its font, its text and, through the object
    // link with value 1, that it is the chart's title.
    Append(label, BeginRec());
    Append(label, Rec(0x1026, {static_cast<UInt8>(row.font), 0}));
    Append(label, BraiRec(0, 1));
    Append(label, SeriesTextRec("Fonts"));
    Append(label, ObjectLinkRec(1));
    Append(label, EndRec());
    spec.extraInChart = label;
    const std::string chart = ChartPart(OpenPackage(ConvertXlsToXlsx(ChartSheetWorkbook(spec))));
    EXPECT_TRUE(Has(chart, "<a:t>Fonts</a:t>")) << chart;
    EXPECT_EQ(Has(chart, "<a:rPr lang=\"en-US\" sz=\"1000\" b=\"0\" i=\"0\"><a:latin typeface=\"Arial\"/></a:rPr>"),
              row.hasFont)
        << chart;
    // A font index that leads nowhere must not cost the title its text; the run just carries no
    // size or typeface.
    if (!row.hasFont) {
      EXPECT_TRUE(Has(chart, "<a:rPr lang=\"en-US\"/>")) << chart;
    }
  }
}

// A title's rich-text runs become runs in their fonts: the last reaches to
// the text's end, a single run holds the whole text, text before the first
// run keeps the title's font, and a run naming no font takes the title's.
TEST(ChartMappingTest, TitleRichTextRunsKeepTheirFonts) {
  const std::string times = "<a:rPr lang=\"en-US\" sz=\"1200\" b=\"1\" i=\"0\"><a:latin typeface=\"Times\"/></a:rPr>";
  const std::string arial = "<a:rPr lang=\"en-US\" sz=\"1000\" b=\"0\" i=\"0\"><a:latin typeface=\"Arial\"/></a:rPr>";
  const std::string plain = "<a:rPr lang=\"en-US\"/>";
  struct Row {
    const char* what;
    // Each pair is the first character of a run and the index of its font.
    std::vector<std::pair<UInt16, UInt16>> runs;
    std::string expected;
  };
  // Traced on "Hello": runs at 0, 2 and 4 cut it into "He", "ll" and "o". Font 6 is the Times
  // added below, 0 is the Arial of the workbook, and 99 does not exist, so the last run falls back
  // to the title's font, which is plain here.
  const Row rows[] = {
      {"three runs", {{0, 6}, {2, 0}, {4, 99}},
       "<a:r>" + times + "<a:t>He</a:t></a:r><a:r>" + arial + "<a:t>ll</a:t></a:r><a:r>" + plain + "<a:t>o</a:t></a:r>"},
      {"one run", {{0, 6}}, "<a:r>" + times + "<a:t>Hello</a:t></a:r>"},
      {"a first run at 2", {{2, 6}}, "<a:r>" + plain + "<a:t>He</a:t></a:r><a:r>" + times + "<a:t>llo</a:t></a:r>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ChartSpec spec = Spec(BarRec(0));
    Bytes label = TextRec(0x0011, 0);
    Append(label, BeginRec());
    Bytes runs;
    // The record starts with the number of runs, followed by two 16-bit values for each.
    Add16(runs, static_cast<UInt16>(row.runs.size()));
    for (const auto& [ich, ifnt] : row.runs) {
      Add16(runs, ich);
      Add16(runs, ifnt);
    }
    Append(label, Rec(0x1050, runs));
    Append(label, BraiRec(0, 1));
    Append(label, SeriesTextRec("Hello"));
    Append(label, ObjectLinkRec(1));
    Append(label, EndRec());
    spec.extraInChart = label;
    // The workbook is put together by hand here because it needs one font more than the shared
    // helper writes. The new font record must come after the existing ones, since its place in the
    // order is what makes it index 6.
    Bytes globals = ChartWorkbookGlobals(true);
    // File font index 6: bold 12 pt Times.
    Bytes font;
    // The height is in twentieths of a point: 240 / 20 = 12 pt, written as sz="1200" in
    // hundredths. The weight 700 is what makes the run bold.
    for (UInt16 v : {UInt16(240), UInt16(0), UInt16(0x7FFF), UInt16(700), UInt16(0)}) Add16(font, v);
    // The last two bytes open the name: its length, 5 for "Times", and a 0 for one byte per
    // character. A longer name would need another length.
    for (UInt8 v : {UInt8(0), UInt8(0), UInt8(0), UInt8(0), UInt8(5), UInt8(0)}) font.push_back(v);
    for (const char c : std::string("Times")) font.push_back(static_cast<UInt8>(c));
    Append(globals, Rec(0x0031, font));
    Bytes data = BOF(0x0010);
    Append(data, DataSheetCells());
    Append(data, EOFRec());
    // The data sheet goes in before the chart, as the chart's references point to the workbook's
    // first sheet.
    const std::string chart =
        ChartPart(OpenPackage(ConvertXlsToXlsx(ToCfb(MakeStream(globals, {data, ChartSubstream(spec)}, false)))));
    // The enclosing paragraph tags make this an exact match: an additional, missing or reordered
    // run fails.
    EXPECT_TRUE(Has(chart, "<a:p>" + row.expected + "</a:p>")) << chart;
  }
}

TEST(ChartMappingTest, LayoutsTrendLinesAndDataLabelsReachTheirSeries) {
  ChartSpec spec = Spec(FlagsRec(0x1018, 0));
  // The plot area's manual layout: x as a factor, y as an edge, no size.
  Bytes layout = FrtHead(0x08A7);
  Add32(layout, 0);
  Add16(layout, 1);  // the inner rectangle
  Append(layout, Zeros(8));
  // Modes and values both run x, y, width, height. Mode 1 is written as factor and 2 as edge; the
  // two zeros mean automatic, so no width or height appears although values are stored for them.
  for (UInt16 mode : {1, 2, 0, 0}) Add16(layout, mode);
  for (double v : {0.125, 0.5, 0.0, 0.0}) AddDouble(layout, v);
  Add16(layout, 0);
  Bytes extra = Rec(0x08A7, layout);
  // A linear trend line of the first series: a series of its own.
  Bytes series;
  for (int v = 0; v < 6; ++v) Add16(series, 1);
  Append(extra, Rec(0x1003, series));
  Append(extra, BeginRec());
  // A series needs its four references (name, values, categories, bubble sizes) even when, as
  // here, they point to no cells.
  for (UInt8 id = 0; id < 4; ++id) Append(extra, BraiRec(id, id == 0 ? 0 : 1));
  // Names the parent by its number counted from 1. This link and the trend record below turn the
  // additional series into a trend line of the first one.
  Append(extra, Rec(0x104A, {1, 0}));
  // The type byte 0 takes its degree from the second byte, so the pair 0, 2 is expected as "poly"
  // with order 2.
  Bytes trend{0, 2};  // polynomial of order 2
  // Eight bytes ending in 0xFF 0xFF stand for "no number", so no fixed intercept is written.
  Append(trend, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
  trend.push_back(1);  // equation shown
  trend.push_back(0);
  // The distances the line runs on, forward and then backward. The backward 0 leaves no element in
  // the chart.
  AddDouble(trend, 1.5);
  AddDouble(trend, 0);
  Append(extra, Rec(0x104B, trend));
  Append(extra, EndRec());
  // Values shown as labels on the whole first series.
  Append(extra, TextRec(0x0004, 0));
  Append(extra, BeginRec());
  // Links the label to series 0; the point number 0xFFFF means the series as a whole and not one
  // of its points.
  Append(extra, ObjectLinkRec(4, 0, 0xFFFF));
  Append(extra, EndRec());
  spec.extraInChart = extra;
  const std::string chart = ChartPart(OpenPackage(ConvertXlsToXlsx(ChartSheetWorkbook(spec))));
  EXPECT_TRUE(Has(chart, "<c:plotArea><c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/><c:xMode val=\"factor\"/>"
                         "<c:yMode val=\"edge\"/><c:x val=\"0.125\"/><c:y val=\"0.5\"/></c:manualLayout></c:layout>"))
      << chart;
  EXPECT_TRUE(Has(chart, "<c:dLbls><c:showLegendKey val=\"0\"/><c:showVal val=\"1\"/>")) << chart;
  EXPECT_TRUE(Has(chart, "<c:trendline><c:trendlineType val=\"poly\"/><c:order val=\"2\"/><c:forward val=\"1.5\"/>"
                         "<c:dispRSqr val=\"0\"/><c:dispEq val=\"1\"/></c:trendline>"))
      << chart;
  // The trend line is no series of its own.
  EXPECT_EQ(ChartLines(OpenPackage(ConvertXlsToXlsx(ChartSheetWorkbook(spec))), false),
            std::vector<std::string>{"lineChart:1"});
}

TEST(ChartMappingTest, ChartAreaFillsComeFromAreaFormatsOrTheirOfficeArtProperties) {
  // The chart area's frame: an automatic line, a solid red area, and
  // optionally OfficeArt properties of a two-colour linear gradient.
  auto frame = [](bool gradient) {
    Bytes b = Rec(0x1032, Zeros(4));
    Append(b, BeginRec());
    Bytes line = Zeros(8);
    Add16(line, 0x0001);
    Add16(line, 0);
    Append(b, Rec(0x1007, line));
    // Colours are stored red first, so FF 0 0 is the foreground red expected as "ff0000"; white is
    // the background.
    Bytes area{0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
    Add16(area, 1);
    Add16(area, 0);
    Append(area, Zeros(4));
    Append(b, Rec(0x100A, area));
    if (gradient) {
      Bytes props;
      // The colours are numbers with red in the lowest byte: 0x0000FF is red and 0xFF0000 is blue.
      // The first property, 0x0180, is the fill type, and 7 asks for a gradient.
      for (const auto& [pid, op] : {std::pair<UInt16, UInt32>{0x0180, 7}, {0x0181, 0x0000FF}, {0x0183, 0xFF0000}}) {
        Add16(props, pid);
        Add32(props, op);
      }
      Bytes opt;
      Add16(opt, static_cast<UInt16>((3 << 4) | 3));
      Add16(opt, 0xF00B);
      Add32(opt, static_cast<UInt32>(props.size()));
      // The table is 8 + 3 * 6 = 26 bytes long. Cutting it after 10 splits the first property
      // between its id and its value, so the gradient only comes out if both records are joined
      // before they are read.
      Append(opt, props);
      // The properties run on into a Continue record.
      Append(b, Rec(0x1066, Bytes(opt.begin(), opt.begin() + 10)));
      Append(b, Rec(0x003C, Bytes(opt.begin() + 10, opt.end())));
    }
    Append(b, EndRec());
    return b;
  };
  for (const bool gradient : {false, true}) {
    SCOPED_TRACE(gradient);
    ChartSpec spec = Spec(BarRec(0));
    spec.extraInChart = frame(gradient);
    const std::string chart = ChartPart(OpenPackage(ConvertXlsToXlsx(ChartSheetWorkbook(spec))));
    // The last such place in the part is the chart area's.
    const size_t area = chart.rfind("</c:chart><c:spPr>");
    ASSERT_NE(area, std::string::npos) << chart;
    const std::string spPr = chart.substr(area);
    // One of the two fills must be there and the other must not: when the OfficeArt properties
    // exist, they replace the solid colour of the area record.
    EXPECT_EQ(Has(spPr, "<a:gradFill"), gradient) << spPr;
    EXPECT_EQ(Has(spPr, "<a:solidFill><a:srgbClr val=\"ff0000\"/></a:solidFill>"), !gradient) << spPr;
  }
}

TEST(ChartMappingTest, BrokenChartsLeaveTheSheetWithoutThem) {
  struct Row {
    const char* what;
    ChartSpec spec;
  };
  // An axis record stands where the chart group's type record belongs, so the group has no kind
  // that could be written.
  ChartSpec wrongType = Spec(AxisRec(0));
  ChartSpec noProps = Spec(BarRec(0));
  noProps.withShtProps = false;
  ChartSpec deleted = Spec(BarRec(0));
  deleted.valueRefs = {Bytes{0x3D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};  // AreaErr3d: #REF!
  for (const Row& row : {Row{"wrong type record", wrongType}, Row{"no sheet properties", noProps},
                         Row{"values of deleted cells only", deleted}}) {
    SCOPED_TRACE(row.what);
    // A chart that cannot be written must not take the rest with it: the chart sheet stays,
    // without a drawing, and so does the data sheet.
    const auto parts = OpenPackage(ConvertXlsToXlsx(ChartSheetWorkbook(row.spec)));
    EXPECT_TRUE(ChartPart(parts).empty());
    ASSERT_TRUE(parts.count("xl/chartsheets/sheet1.xml"));
    EXPECT_FALSE(Has(parts.at("xl/chartsheets/sheet1.xml"), "<drawing"));
    EXPECT_TRUE(parts.count("xl/worksheets/sheet1.xml"));
  }
}

// Counts the reports of one message while it lives.
struct Reports {
  // Counts only reports whose text equals the wanted message; other diagnostics of the same
  // conversion are ignored.
  struct Sink : Common::iDiagnosticSink {
    explicit Sink(std::string m) : message(std::move(m)) {}
    const char* GetTypeName() const override { return "Sink"; }
    void Report(Int32, const char* text, const char*) override {
      if (message == text) ++count;
    }
    std::string message;
    int count = 0;
  };
  explicit Reports(const char* message)
      : sink(new Sink(message)), previous(Common::SetDiagnosticSink(RefPtr<Common::iDiagnosticSink>(sink.Get()))) {}
  // Puts back the sink that was active before. Counters that overlap must therefore end in the
  // reverse order of their creation.
  ~Reports() { Common::SetDiagnosticSink(previous); }
  // This field must stay declared before the other one: members are initialized in order of
  // declaration, and the other's initializer installs this sink.
  RefPtr<Sink> sink;
  RefPtr<Common::iDiagnosticSink> previous;
};

TEST(ChartMappingTest, LeftOutChartsAndCommentsAreReported) {
  namespace msg = b2xtranslator::Spreadsheet::XlsFileFormat::msg;
  {
    // The inner block ends this counter before the next one starts, so the two do not replace each
    // other's sink.
    Reports dropped(msg::kChartDropped);
    ConvertXlsToXlsx(ChartSheetWorkbook(Spec(AxisRec(0))));
    EXPECT_EQ(dropped.sink->count, 1);
  }
  // A comment's object (type 25) without the note that places it: left
  // out, and the caller hears of it.
  Reports comments(msg::kCommentWithoutNote);
  Bytes obj;
  // The first part of the object record: its id, its length 0x12 = 18, the object type 25 and the
  // object's number. Type, number and the 14 zeros below make up the 18 bytes, and the four zero
  // bytes after them end the record.
  for (UInt16 v : {0x15, 0x12, 25, 1}) Add16(obj, v);
  Append(obj, Zeros(14));
  Add32(obj, 0);
  Bytes sheet = BOF(0x0010);
  Append(sheet, DataSheetCells());
  Append(sheet, Rec(0x005D, obj));
  Append(sheet, EOFRec());
  ConvertXlsToXlsx(ToCfb(MakeStream(ChartWorkbookGlobals(false), {sheet}, false)));
  EXPECT_EQ(comments.sink->count, 1);
}

TEST(ChartMappingTest, TwoConversionsGiveTheSamePackage) {
  ChartSpec spec = Spec(BarRec(0));
  spec.chart3d = true;
  const Bytes xls = ChartSheetWorkbook(spec);
  const auto first = OpenPackage(ConvertXlsToXlsx(xls));
  const auto second = OpenPackage(ConvertXlsToXlsx(xls));
  // Converting the same bytes twice in one process shows that no counter is carried over from one
  // run to the next. The axis ids begin at a fixed number for the same reason.
  EXPECT_EQ(ChartPart(first), ChartPart(second));
  EXPECT_TRUE(Has(ChartPart(first), "<c:axId val=\"50000000\"/>"));
}

// An embedded chart: its Obj record, right after it the chart substream,
// inside a sheet drawing whose shape is anchored at B2:F10.
Bytes EmbeddedChartSheet(const Bytes& substream) {
  // Builds one OfficeArt record: version in the low 4 bits, instance in the upper 12, then type
  // and body length. For the shape record, instance 201 and version 2 give (201 << 4) | 2 = 0xC92.
  // Containers use version 0xF and hold finished records as their body, so the code below works
  // from the inside outwards.
  auto art = [](UInt16 ver, UInt16 inst, UInt16 type, const Bytes& body) {
    Bytes b;
    Add16(b, static_cast<UInt16>((inst << 4) | (ver & 0xF)));
    Add16(b, type);
    Add32(b, static_cast<UInt32>(body.size()));
    Append(b, body);
    return b;
  };
  Bytes sp;
  Add32(sp, 1025);
  Add32(sp, 0x0A00);
  Bytes anchor;
  // After the leading flags come column, offset, row, offset for the top left corner and again for
  // the bottom right. Counted from 0, column 1 and row 1 are B2, and column 5 and row 9 are F10.
  for (UInt16 v : {3, 1, 0, 1, 0, 5, 0, 9, 0}) Add16(anchor, v);
  Bytes shapeBody = art(2, 201, 0xF00A, sp);
  Append(shapeBody, art(0, 0, 0xF010, anchor));
  Append(shapeBody, art(0, 0, 0xF011, {}));
  const Bytes shape = art(0xF, 0, 0xF004, shapeBody);
  Bytes patriarchSp;
  Add32(patriarchSp, 1024);
  Add32(patriarchSp, 0x0005);
  Bytes patriarchBody = art(1, 0, 0xF009, Zeros(16));
  Append(patriarchBody, art(2, 0, 0xF00A, patriarchSp));
  // The group's own shape, number 1024, has to come first in its container; the chart's shape,
  // 1025, follows it.
  Bytes group = art(0xF, 0, 0xF004, patriarchBody);
  Append(group, shape);
  Bytes dg;
  // The number of shapes, the group's own included, and the highest shape number in use. Both
  // change if a shape is added.
  Add32(dg, 2);
  Add32(dg, 1025);
  Bytes dgBody = art(0, 1, 0xF008, dg);
  Append(dgBody, art(0xF, 0, 0xF003, group));
  const Bytes drawing = art(0xF, 0, 0xF002, dgBody);
  Bytes obj;
  for (UInt16 v : {0x15, 0x12, 5, 1}) Add16(obj, v);
  Append(obj, Zeros(14));
  Add32(obj, 0);
  Bytes sheet = BOF(0x0010);
  Append(sheet, DataSheetCells());
  // The order ties the three together: the drawing gives the shape, the object record says that it
  // is a chart (type 5), and the substream directly after it is that chart's content.
  Append(sheet, Rec(0x00EC, drawing));
  Append(sheet, Rec(0x005D, obj));
  Append(sheet, substream);
  // Row 5 and column 5, counted from 0, are F6. The cell is only found if reading returns to the
  // sheet at the end of the nested substream instead of stopping there.
  Append(sheet, NumberRec(5, 5, 42));  // the sheet goes on after the chart
  Append(sheet, EOFRec());
  return sheet;
}

TEST(ChartMappingTest, EmbeddedChartsBecomeGraphicFramesAtTheirAnchor) {
  const Bytes sheet = EmbeddedChartSheet(ChartSubstream(Spec(FlagsRec(0x1018, 0))));
  const auto parts = OpenPackage(ConvertXlsToXlsx(ToCfb(MakeStream(ChartWorkbookGlobals(false), {sheet}, false))));
  const std::string& drawing = parts.at("xl/drawings/drawing1.xml");
  // The anchor's columns arrive unchanged because both formats count them from 0.
  EXPECT_TRUE(Has(drawing, "<xdr:twoCellAnchor editAs=\"twoCell\"><xdr:from><xdr:col>1</xdr:col>")) << drawing;
  EXPECT_TRUE(Has(drawing, "<xdr:to><xdr:col>5</xdr:col>")) << drawing;
  EXPECT_TRUE(Has(drawing, "<xdr:graphicFrame macro=\"\">")) << drawing;
  EXPECT_TRUE(Has(drawing, "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"));
  EXPECT_TRUE(Has(ChartPart(parts), "<c:lineChart>"));
  EXPECT_TRUE(Has(parts.at("xl/worksheets/sheet1.xml"), "<c r=\"F6\"")) << "cells after the chart are lost";
  // A broken embedded chart: the sheet keeps its cells and names no chart.
  ChartSpec broken = Spec(AxisRec(0));
  const auto without = OpenPackage(ConvertXlsToXlsx(
      ToCfb(MakeStream(ChartWorkbookGlobals(false), {EmbeddedChartSheet(ChartSubstream(broken))}, false))));
  EXPECT_TRUE(ChartPart(without).empty());
  EXPECT_TRUE(Has(without.at("xl/worksheets/sheet1.xml"), "<c r=\"F6\""));
}

TEST(ChartMappingTest, HostileChartRecordsEndCleanlyWithinBoundedWork) {
  ChartSpec spec = Spec(BarRec(0));
  spec.title = "T";
  const Bytes good = EmbeddedChartSheet(ChartSubstream(spec));
  const Bytes globals = ChartWorkbookGlobals(false);
  // Every byte of the sheet flipped in turn, and cut at every 13th byte: a
  // package or a b2x_exception, nothing else.
  size_t packages = 0;
  for (size_t i = 0; i < good.size(); ++i) {
    // Each round starts from a fresh copy, so exactly one byte differs from the good sheet. The
    // flip also hits record types and lengths, not just contents.
    Bytes bad = good;
    bad[i] ^= 0xA5;
    try {
      // An exception of another type is not caught here and fails the test.
      ConvertXlsToXlsx(ToCfb(MakeStream(globals, {bad}, false)));
      ++packages;
    } catch (const b2x_exception&) {
    }
  }
  // The first cut is at 0, a sheet without any bytes; the later ones end inside records as well as
  // between them.
  for (size_t cut = 0; cut < good.size(); cut += 13) {
    try {
      ConvertXlsToXlsx(ToCfb(MakeStream(globals, {Bytes(good.begin(), good.begin() + static_cast<long>(cut))}, false)));
      ++packages;
    } catch (const b2x_exception&) {
    }
  }
  // Without this, a converter that refused every input would pass.
  EXPECT_GT(packages, 0u);
}

// The environment variable takes precedence over the default place beside the test data. The
// corpus may be absent, in which case the test that uses it is skipped.
std::string CorpusDir() {
  const char* env = std::getenv("KYV_OFFICE_CORPUS");
  return env ? env : std::string(KYV_TEST_DATA_DIR) + "/../../../shared/office-corpus";
}

// A file that cannot be opened gives empty bytes and no error here; the conversion then has to
// deal with them.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ChartMappingTest, FixtureChartsMatchLibreOfficesConversion) {
  const std::string dir = std::string(KYV_TEST_DATA_DIR) + "/office_b2x/xls/";
  std::ifstream expected(dir + "charts.expected");
  ASSERT_TRUE(expected) << dir;
  std::vector<std::string> want;
  // Each line that is not empty describes one chart in ChartLine's form, references included.
  // Sorting both sides makes the order in the file irrelevant.
  for (std::string line; std::getline(expected, line);)
    if (!line.empty()) want.push_back(line);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ChartLines(OpenPackage(ConvertXlsToXlsx(ReadFile(dir + "charts.xls")))), want);
}

TEST(ChartMappingTest, CorpusChartsMatchLibreOfficesConversion) {
  const std::string dir = CorpusDir() + "/xls/";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "office corpus not found at " << dir;
  // Chart kinds and series counts of LibreOffice's .xlsx of each file (its
  // charts whose every series lost its cells are left out there too).
  const std::vector<std::pair<const char*, std::vector<std::string>>> files = {
      {"50939.xls", {"barChart:4"}},
      {"52527.xls", {}},
      {"EmbeddedChartHeaderTest.xls", {"barChart:3"}},
      {"SimpleChart.xls", {"barChart:1"}},
      {"WithChart.xls", {"lineChart:2"}},
      {"WithThreeCharts.xls", {"areaChart:2", "lineChart:2", "pieChart:1"}},
      {"external_name.xls",
       {"barChart:5", "barChart:5", "scatterChart:1", "scatterChart:1 barChart:4", "scatterChart:1 barChart:4"}},
  };
  // Only kinds and series counts are compared here. An empty list means that the workbook must
  // give no chart at all, and two groups in one string are one chart that combines them.
  for (const auto& [name, kinds] : files) {
    SCOPED_TRACE(name);
    const auto parts = OpenPackage(ConvertXlsToXlsx(ReadFile(dir + name)));
    std::vector<std::string> got = ChartLines(parts, false);
    std::vector<std::string> want = kinds;
    // The lists above may be in any order, while ChartLines returns its lines sorted.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace kyv::xls_testing
