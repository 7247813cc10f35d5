// Committed chart parts through ChartToPDF, checked by text (pdftotext) and
// by pixels at known places as rastavo renders the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "OOXML/DataFixture.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/Charts/ChartPage.h"
#include "OOXML/Base/OOXMLException.h"
#include "SDF/SaveTestSupport.h"
#include "support/CommandLine.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace OOXML {
namespace {

namespace st = SDF::savetest;

std::string ChartFixture(const std::string& name) { return testdata::DataFile("charts", name); }

bool HavePdftotext() { return testing::HasTool("pdftotext"); }

// The words of the page, as pdftotext reads them.
std::vector<std::string> PageWords(const std::string& pdf) {
  const std::string path = st::TempPath("chart-page.pdf");
  st::WriteFile(path, pdf);
  const std::string text = testing::RunCommand("pdftotext -raw '" + path + "' - 2>/dev/null");
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool Has(const std::vector<std::string>& words, const std::string& w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

class ChartPageTest : public PDF::LibraryCycleTest {};

struct Page {
  std::string pdf;
  testing::RenderedPage image;
  std::vector<std::string> warnings;
};

Page RenderXml(const std::string& xml, double width = 480, double height = 288) {
  Layout::ConversionRunInfo info;
  ChartPageOptions options;
  options.width_pt = width;
  options.height_pt = height;
  options.run_info = &info;
  Page page;
  page.pdf = ChartToPDF(xml, options);
  page.image = testing::RenderFirstPage(page.pdf);
  page.warnings = info.Warnings();
  return page;
}

Page Render(const std::string& name, double width = 480, double height = 288) {
  return RenderXml(ChartFixture(name), width, height);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct WordBox {
  double top = 0, left = 0, width = 0, height = 0;
  bool found = false;
};

// The box pdftotext gives the word, in points.
WordBox BoxOfWord(const std::string& pdf, const std::string& word) {
  const std::string path = st::TempPath("chart-words.pdf");
  st::WriteFile(path, pdf);
  const std::string html = testing::RunCommand("pdftotext -bbox '" + path + "' - 2>/dev/null");
  WordBox box;
  const size_t end = html.find(">" + word + "</word>");
  if (end == std::string::npos) return box;
  const size_t start = html.rfind("<word", end);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (std::sscanf(html.c_str() + start, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0,
                  &x1, &y1) != 4)
    return box;
  box.top = y0;
  box.left = x0;
  box.width = x1 - x0;
  box.height = y1 - y0;
  box.found = true;
  return box;
}

bool Near(unsigned a, unsigned b, int tolerance = 24) {
  for (int shift : {16, 8, 0})
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) return false;
  return true;
}

// Whether a pixel of `rgb` lies within `r` pixels of (x, y).
bool ColourNear(const testing::RenderedPage& page, int x, int y, unsigned rgb, int r = 3) {
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      if (page.Inside(x + dx, y + dy) && Near(page.RGB(x + dx, y + dy), rgb)) return true;
  return false;
}

constexpr unsigned kAccent1 = 0x4472C4, kAccent2 = 0xED7D31;

TEST_F(ChartPageTest, LineChartWithKnownPoints) {
  const Page page = Render("line_known_points.xml");
  ASSERT_EQ(page.image.width, 480);
  ASSERT_EQ(page.image.height, 288);
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(page.pdf, &report), 0) << report;
  }
  if (HavePdftotext()) {
    const auto words = PageWords(page.pdf);
    for (const char* w : {"Weekly", "Traffic", "Visitors", "Buyers", "Jan", "Feb", "Mar", "Apr", "May", "0", "50"})
      EXPECT_TRUE(Has(words, w)) << w;
  }
  // The values rise by ten a month on a 0..60 axis: the first series'
  // colour is found along its line between the first and the last point,
  // the second's (below it) too, and nothing above the line at its end.
  int accent1 = 0;
  for (int x = 80; x < 420; x += 20)
    for (int y = 40; y < 240; ++y)
      if (Near(page.image.RGB(x, y), kAccent1)) {
        ++accent1;
        break;
      }
  EXPECT_GE(accent1, 15);
  int accent2 = 0;
  for (int x = 80; x < 420; x += 20)
    for (int y = 40; y < 240; ++y)
      if (Near(page.image.RGB(x, y), kAccent2)) {
        ++accent2;
        break;
      }
  EXPECT_GE(accent2, 15);
  // Style 2 gives the chart area a 0.75 pt line of tx1 tinted 75 %: a grey
  // frame round the page, white inside it.
  bool frame = false;
  for (int x = 0; x < 3 && !frame; ++x) {
    const unsigned c = page.image.RGB(x, 144);
    frame = c != 0xFFFFFFu && ((c >> 16) & 0xFF) == (c & 0xFF);
  }
  EXPECT_TRUE(frame);
  EXPECT_EQ(page.image.RGB(8, 144), 0xFFFFFFu);
}

// Axis ids written signed: the category labels stand under the plot.
TEST_F(ChartPageTest, CategoryLabelsOnAxesWithSignedIds) {
  const Page page = Render("line_signed_axis_ids.xml");
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext not installed";
  const auto words = PageWords(page.pdf);
  for (const char* w : {"1st", "2nd", "3rd", "4th", "Qtr", "Sales", "0"}) EXPECT_TRUE(Has(words, w)) << w;
}

TEST_F(ChartPageTest, PieWithLabelsAndItsSeriesNameAsTitle) {
  const Page page = Render("pie_labels.xml");
  if (HavePdftotext()) {
    const auto words = PageWords(page.pdf);
    // The labels' 0.0% format shows the shares.
    for (const char* w : {"Budget", "Rent,", "Food,", "Travel,", "50.0%", "30.0%", "20.0%"})
      EXPECT_TRUE(Has(words, w)) << w;
  }
  // Slices in the palette's first three accents (the flow engine shades
  // them a little): a blue, an orange and a grey slice.
  bool blue = false, orange = false, grey = false;
  for (int y = 30; y < 280; y += 2)
    for (int x = 80; x < 360; x += 2) {
      const unsigned c = page.image.RGB(x, y);
      const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      blue |= b > r + 60 && b > g + 30;
      orange |= r > g + 40 && g > b + 20;
      grey |= std::abs(r - g) < 8 && std::abs(g - b) < 8 && r > 100 && r < 200;
    }
  EXPECT_TRUE(blue);
  EXPECT_TRUE(orange);
  EXPECT_TRUE(grey);
}

// A label's separator stands between its parts: the series' for every
// label, a point's own for that point; without a percent format the share
// is a whole percent.
TEST_F(ChartPageTest, DataLabelsJoinTheirPartsWithTheirSeparator) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext not installed";
  std::string xml = ChartFixture("pie_labels.xml");
  xml = Replaced(xml, "<c:numFmt formatCode=\"0.0%\" sourceLinked=\"0\"/>",
                 "<c:dLbl><c:idx val=\"2\"/><c:showCatName val=\"1\"/><c:showPercent val=\"1\"/>"
                 "<c:separator> / </c:separator></c:dLbl>");
  xml = Replaced(xml, "<c:showBubbleSize val=\"0\"/></c:dLbls>",
                 "<c:showBubbleSize val=\"0\"/><c:separator>\n</c:separator></c:dLbls>");
  const auto words = PageWords(RenderXml(xml).pdf);
  for (const char* w : {"Rent", "50%", "Food", "30%", "Travel", "/", "20%"}) EXPECT_TRUE(Has(words, w)) << w;
  for (const char* w : {"Rent,", "Food,", "Travel,", "50.0%"}) EXPECT_FALSE(Has(words, w)) << w;
}

// Number categories and value labels in a date or time code show as dates
// and times; a serial past the calendar keeps its text.
TEST_F(ChartPageTest, NumberCategoriesInTimeCodesShowAsTimes) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext not installed";
  const std::string xml =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart><c:autoTitleDeleted val=\"1\"/>"
      "<c:plotArea><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:ser><c:idx val=\"0\"/>"
      "<c:order val=\"0\"/><c:cat><c:numRef><c:f>S!$A$1:$A$3</c:f><c:numCache><c:formatCode>h:mm</c:formatCode>"
      "<c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>42213.291666666664</c:v></c:pt><c:pt idx=\"1\"><c:v>42213.3125</c:v>"
      "</c:pt><c:pt idx=\"2\" formatCode=\"m/d/yyyy\"><c:v>900000000</c:v></c:pt></c:numCache></c:numRef></c:cat>"
      "<c:dLbls><c:numFmt formatCode=\"h:mm\" sourceLinked=\"0\"/><c:showVal val=\"1\"/></c:dLbls>"
      "<c:val><c:numLit><c:ptCount val=\"3\"/><c:pt idx=\"0\"><c:v>0.25</c:v></c:pt><c:pt idx=\"1\"><c:v>0.5</c:v></c:pt>"
      "<c:pt idx=\"2\"><c:v>0.75</c:v></c:pt></c:numLit></c:val></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>"
      "<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
      "<c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:scaling>"
      "<c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/><c:axPos val=\"l\"/><c:crossAx val=\"1\"/>"
      "</c:valAx></c:plotArea></c:chart></c:chartSpace>";
  const auto words = PageWords(RenderXml(xml).pdf);
  for (const char* w : {"7:00", "7:30", "900000000", "6:00", "12:00", "18:00"}) EXPECT_TRUE(Has(words, w)) << w;
  EXPECT_FALSE(Has(words, "42213.3125"));
}

TEST_F(ChartPageTest, CombinationOfBarsAndALineOnTwoValueAxes) {
  const Page page = Render("combination.xml");
  if (HavePdftotext()) {
    const auto words = PageWords(page.pdf);
    for (const char* w : {"Revenue", "and", "Margin", "Jan", "May", "0%", "20%", "160"})
      EXPECT_TRUE(Has(words, w)) << w;
  }
  // Bars in accent1, the line in its own red.
  bool bar = false, line = false;
  for (int y = 40; y < 240; ++y)
    for (int x = 40; x < 460; ++x) {
      bar |= Near(page.image.RGB(x, y), kAccent1, 8);
      line |= Near(page.image.RGB(x, y), 0xFF0000, 8);
    }
  EXPECT_TRUE(bar);
  EXPECT_TRUE(line);
}

// The left edge of a word on the page, as pdftotext -bbox reads it; -1 when
// it is not there.
double WordLeft(const std::string& pdf, const std::string& word) {
  const std::string path = st::TempPath("chart-page-boxes.pdf");
  st::WriteFile(path, pdf);
  std::string text;
  if (FILE* pipe = popen(("pdftotext -bbox '" + path + "' - 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, got);
    pclose(pipe);
  }
  const size_t at = text.find(">" + word + "</word>");
  if (at == std::string::npos) return -1;
  const size_t start = text.rfind("xMin=\"", at);
  return start == std::string::npos ? -1 : std::atof(text.c_str() + start + 6);
}

// The line's value axis crosses its (deleted) category axis at the maximum:
// it stands at the plot's right edge with its labels outside, not inside
// the plot where an unscaled category axis would put it.
TEST_F(ChartPageTest, ASecondaryAxisCrossingAtTheMaximumStandsAtTheRightEdge) {
  const Page page = Render("combination.xml");
  if (HavePdftotext()) {
    EXPECT_GT(WordLeft(page.pdf, "20%"), 440) << "secondary labels right of the plot";
    EXPECT_LT(WordLeft(page.pdf, "160"), 40) << "primary labels stay left";
  }
  // Between two gridlines above the bars: nothing in the middle, the axis
  // line near the right edge.
  const int y = 45;
  bool middle = false, right = false;
  for (int x = 230; x < 290; ++x) middle |= !Near(page.image.RGB(x, y), 0xFFFFFF, 16);
  for (int x = 440; x < 462; ++x) {
    const unsigned c = page.image.RGB(x, y);
    right |= ((c >> 16) & 0xFF) < 200 && ((c >> 8) & 0xFF) < 200 && (c & 0xFF) < 200;
  }
  EXPECT_FALSE(middle);
  EXPECT_TRUE(right);
}

TEST_F(ChartPageTest, HistogramOfAnExtendedChart) {
  const Page page = Render("histogram_cx.xml");
  if (HavePdftotext()) {
    const auto words = PageWords(page.pdf);
    EXPECT_TRUE(Has(words, "Score"));
    EXPECT_TRUE(Has(words, "Spread"));
    EXPECT_TRUE(Has(words, "[1,3.7]"));
  }
  bool column = false;
  for (int y = 40; y < 260 && !column; ++y)
    for (int x = 40; x < 460 && !column; ++x) column = Near(page.image.RGB(x, y), kAccent1, 8);
  EXPECT_TRUE(column);
}

// Known points on fixed, deleted axes in a manual inner plot area: the
// line from (0, 0) to (10, 10) runs from the plot's bottom-left corner
// (120, 216) to its top-right (360, 72) on a 480 x 288 page.
TEST_F(ChartPageTest, ScatterLineThroughTheExpectedPixels) {
  const Page page = Render("scatter_pixels.xml");
  for (double t = 0.05; t < 1; t += 0.1) {
    const int x = static_cast<int>(120 + 240 * t + 0.5), y = static_cast<int>(216 - 144 * t + 0.5);
    EXPECT_TRUE(ColourNear(page.image, x, y, 0xFF0000, 3)) << "t=" << t;
  }
  EXPECT_FALSE(ColourNear(page.image, 240, 200, 0xFF0000, 10));
  EXPECT_FALSE(ColourNear(page.image, 60, 250, 0xFF0000, 10));
}

// A vertical axis's title reads upwards unless its text body turns it
// back; a horizontal axis's stays level.
TEST_F(ChartPageTest, AxisTitlesTurnWithTheirAxisOrTheirText) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext not installed";
  const std::string base = ChartFixture("line_known_points.xml");
  auto title = [](const std::string& body, const std::string& text) {
    return "<c:title><c:tx><c:rich>" + body + "<a:p><a:r><a:t>" + text +
           "</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>";
  };
  struct Case {
    const char* body;
    bool upright;
  } cases[] = {{"<a:bodyPr/>", false}, {"<a:bodyPr rot=\"-5400000\" vert=\"horz\"/>", false},
               {"<a:bodyPr rot=\"0\" vert=\"horz\"/>", true}};
  for (const Case& c : cases) {
    std::string xml = Replaced(base, "<c:axPos val=\"l\"/>", "<c:axPos val=\"l\"/>" + title(c.body, "Revenue"));
    xml = Replaced(xml, "<c:axPos val=\"b\"/>", "<c:axPos val=\"b\"/>" + title("<a:bodyPr/>", "Quarter"));
    const Page page = RenderXml(xml);
    const WordBox revenue = BoxOfWord(page.pdf, "Revenue"), quarter = BoxOfWord(page.pdf, "Quarter");
    ASSERT_TRUE(revenue.found && quarter.found) << c.body;
    EXPECT_EQ(revenue.width > revenue.height, c.upright) << c.body;
    EXPECT_GT(quarter.width, quarter.height) << c.body;
  }
}

// A preset dash on a series line: the 3 pt line at y = 5 of 0..10 breaks
// into dashes along the plot instead of one solid stroke.
TEST_F(ChartPageTest, SeriesLinesKeepTheirPresetDash) {
  std::string xml = Replaced(ChartFixture("scatter_pixels.xml"), "<c:v>0</c:v></c:pt><c:pt idx=\"1\"><c:v>10</c:v></c:pt></c:numLit></c:yVal>",
                             "<c:v>5</c:v></c:pt><c:pt idx=\"1\"><c:v>5</c:v></c:pt></c:numLit></c:yVal>");
  const Page solid = RenderXml(xml);
  xml = Replaced(xml, "<a:srgbClr val=\"FF0000\"/></a:solidFill>", "<a:srgbClr val=\"FF0000\"/></a:solidFill><a:prstDash val=\"dash\"/>");
  const Page dashed = RenderXml(xml);
  auto runs = [](const testing::RenderedPage& image, int& red) {
    int changes = 0;
    bool was = false;
    red = 0;
    for (int x = 125; x < 355; ++x) {
      const bool is = Near(image.RGB(x, 144), 0xFF0000);
      red += is;
      changes += is != was;
      was = is;
    }
    return changes;
  };
  int solid_red = 0, dashed_red = 0;
  EXPECT_LE(runs(solid.image, solid_red), 2);
  EXPECT_GE(solid_red, 220);
  // Dashes of 12 pt with 9 pt gaps: about ten dashes, four sevenths inked.
  EXPECT_GE(runs(dashed.image, dashed_red), 12);
  EXPECT_GT(dashed_red, 90);
  EXPECT_LT(dashed_red, 170);
}

// A horizontal value axis leaves about two label heights a step: x from 1
// to 4 under 18 pt labels steps by a half up to 4.5, as the peer shows.
TEST_F(ChartPageTest, HorizontalValueAxisStepsByItsLabelHeight) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext not installed";
  auto points = [](const char* a, const char* b, const char* c, const char* d) {
    return std::string("<c:numLit><c:ptCount val=\"4\"/><c:pt idx=\"0\"><c:v>") + a + "</c:v></c:pt><c:pt idx=\"1\"><c:v>" +
           b + "</c:v></c:pt><c:pt idx=\"2\"><c:v>" + c + "</c:v></c:pt><c:pt idx=\"3\"><c:v>" + d +
           "</c:v></c:pt></c:numLit>";
  };
  auto axis = [](int id, int cross, const char* pos) {
    return "<c:valAx><c:axId val=\"" + std::to_string(id) + "\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
           "<c:delete val=\"0\"/><c:axPos val=\"" + pos + "\"/><c:tickLblPos val=\"nextTo\"/><c:crossAx val=\"" +
           std::to_string(cross) + "\"/></c:valAx>";
  };
  const std::string xml =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart><c:autoTitleDeleted val=\"1\"/>"
      "<c:plotArea><c:layout/><c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:ser><c:idx val=\"0\"/>"
      "<c:order val=\"0\"/><c:xVal>" + points("1", "2", "3", "4") + "</c:xVal><c:yVal>" + points("120", "250", "310", "380") +
      "</c:yVal></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>" + axis(1, 2, "b") + axis(2, 1, "l") +
      "</c:plotArea></c:chart><c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr sz=\"1800\"/></a:pPr></a:p></c:txPr></c:chartSpace>";
  const auto words = PageWords(RenderXml(xml).pdf);
  for (const char* w : {"0.5", "1.5", "2.5", "3.5", "4.5"}) EXPECT_TRUE(Has(words, w)) << w;
}

// The labels at a horizontal axis's ends are centred on the plot's sides;
// an automatic plot leaves them room, so the page does not cut the last.
TEST_F(ChartPageTest, EndLabelsOfAHorizontalAxisStayOnThePage) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext not installed";
  auto axis = [](int id, int cross, const char* pos, const char* bounds) {
    return "<c:valAx><c:axId val=\"" + std::to_string(id) + "\"/><c:scaling><c:orientation val=\"minMax\"/>" + bounds +
           "</c:scaling><c:delete val=\"0\"/><c:axPos val=\"" + pos +
           "\"/><c:numFmt formatCode=\"0&quot;\u00b0&quot;\" sourceLinked=\"0\"/><c:tickLblPos val=\"low\"/>"
           "<c:crossAx val=\"" + std::to_string(cross) + "\"/><c:majorUnit val=\"60\"/></c:valAx>";
  };
  const std::string xml =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart><c:autoTitleDeleted val=\"1\"/>"
      "<c:plotArea><c:layout/><c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:ser><c:idx val=\"0\"/>"
      "<c:order val=\"0\"/><c:xVal><c:numLit><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>-100</c:v></c:pt>"
      "<c:pt idx=\"1\"><c:v>100</c:v></c:pt></c:numLit></c:xVal><c:yVal><c:numLit><c:ptCount val=\"2\"/>"
      "<c:pt idx=\"0\"><c:v>-50</c:v></c:pt><c:pt idx=\"1\"><c:v>50</c:v></c:pt></c:numLit></c:yVal></c:ser>"
      "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>" +
      axis(1, 2, "b", "<c:max val=\"180\"/><c:min val=\"-180\"/>") +
      axis(2, 1, "l", "<c:max val=\"90\"/><c:min val=\"-90\"/>") +
      "</c:plotArea></c:chart><c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr sz=\"1600\"/></a:pPr></a:p></c:txPr>"
      "</c:chartSpace>";
  const Page page = RenderXml(xml);
  const auto words = PageWords(page.pdf);
  for (const char* w : {"-180\u00b0", "180\u00b0", "0\u00b0", "90\u00b0"}) EXPECT_TRUE(Has(words, w)) << w;
  const WordBox last = BoxOfWord(page.pdf, "180\u00b0");
  ASSERT_TRUE(last.found);
  EXPECT_LE(last.left + last.width, 480.5);
}

// Horizontal bars draw the first series lowest; a legend beside them lists
// the series top down in that order, one under them keeps series order.
TEST_F(ChartPageTest, LegendBesideHorizontalBarsListsTheLastSeriesFirst) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext not installed";
  std::string series;
  const char* names[] = {"Alpha", "Beta", "Gamma"};
  for (int i = 0; i < 3; ++i)
    series += "<c:ser><c:idx val=\"" + std::to_string(i) + "\"/><c:order val=\"" + std::to_string(i) +
              "\"/><c:tx><c:v>" + names[i] + "</c:v></c:tx><c:val><c:numLit><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>" +
              std::to_string(i + 2) + "</c:v></c:pt><c:pt idx=\"1\"><c:v>4</c:v></c:pt></c:numLit></c:val></c:ser>";
  for (const char* pos : {"r", "b"}) {
    const std::string xml =
        "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart><c:autoTitleDeleted val=\"1\"/>"
        "<c:plotArea><c:layout/><c:barChart><c:barDir val=\"bar\"/><c:grouping val=\"clustered\"/>" + series +
        "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/><c:axPos val=\"l\"/>"
        "<c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:axPos val=\"b\"/><c:crossAx val=\"1\"/>"
        "</c:valAx></c:plotArea><c:legend><c:legendPos val=\"" + pos + "\"/></c:legend></c:chart></c:chartSpace>";
    const std::string pdf = RenderXml(xml).pdf;
    const WordBox alpha = BoxOfWord(pdf, "Alpha"), gamma = BoxOfWord(pdf, "Gamma");
    ASSERT_TRUE(alpha.found && gamma.found) << pos;
    if (std::string(pos) == "r") {
      EXPECT_LT(gamma.top, alpha.top);
    } else {
      EXPECT_LT(alpha.left, gamma.left);
    }
  }
}

// Clustered bars stand in series order from where the category axis
// starts: the first series at the foot of each group of horizontal bars (at
// its head when the axis is reversed), and at the left of each group of
// columns.
TEST_F(ChartPageTest, ClusteredSeriesStartWhereTheirCategoryAxisStarts) {
  const auto series = [](int i, const char* rgb) {
    return "<c:ser><c:idx val=\"" + std::to_string(i) + "\"/><c:order val=\"" + std::to_string(i) +
           "\"/><c:spPr><a:solidFill><a:srgbClr val=\"" + rgb + "\"/></a:solidFill></c:spPr><c:val><c:numLit>"
           "<c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>4</c:v></c:pt></c:numLit></c:val></c:ser>";
  };
  struct Case {
    const char* dir;
    bool reversed;
    bool red_first_along;  // red nearer the top (bars) or the left (columns)
  } cases[] = {{"bar", false, false}, {"bar", true, true}, {"col", false, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.dir) + (k.reversed ? " reversed" : ""));
    const bool bars = std::string(k.dir) == "bar";
    const std::string xml =
        std::string("<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
                    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart><c:autoTitleDeleted "
                    "val=\"1\"/><c:plotArea><c:layout/><c:barChart><c:barDir val=\"") +
        k.dir + "\"/><c:grouping val=\"clustered\"/>" + series(0, "FF0000") + series(1, "0000FF") +
        "<c:gapWidth val=\"50\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart><c:catAx><c:axId val=\"1\"/>"
        "<c:scaling><c:orientation val=\"" + (k.reversed ? "maxMin" : "minMax") + "\"/></c:scaling><c:axPos val=\"" +
        (bars ? "l" : "b") + "\"/><c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:scaling>"
        "<c:orientation val=\"minMax\"/><c:max val=\"5\"/><c:min val=\"0\"/></c:scaling><c:axPos val=\"" +
        (bars ? "b" : "l") + "\"/><c:crossAx val=\"1\"/></c:valAx></c:plotArea></c:chart></c:chartSpace>";
    const Page page = RenderXml(xml);
    // The mean place of each colour along the category axis.
    double red_sum = 0, blue_sum = 0;
    int red = 0, blue = 0;
    for (int y = 0; y < page.image.height; ++y)
      for (int x = 0; x < page.image.width; ++x) {
        const unsigned c = page.image.RGB(x, y);
        const int along = bars ? y : x;
        if (Near(c, 0xFF0000)) red_sum += along, ++red;
        if (Near(c, 0x0000FF)) blue_sum += along, ++blue;
      }
    ASSERT_GT(red, 100);
    ASSERT_GT(blue, 100);
    if (k.red_first_along) EXPECT_LT(red_sum / red, blue_sum / blue);
    else EXPECT_GT(red_sum / red, blue_sum / blue);
  }
}

// A trendline label with typed text draws that text beside the line's end.
TEST_F(ChartPageTest, TrendlineLabelShowsItsTypedText) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext not installed";
  const std::string xml = Replaced(
      ChartFixture("line_known_points.xml"), "</c:val></c:ser>",
      "</c:val><c:trendline><c:trendlineType val=\"linear\"/><c:dispEq val=\"1\"/><c:trendlineLbl><c:tx><c:rich>"
      "<a:bodyPr/><a:p><a:r><a:t>Steady growth</a:t></a:r></a:p></c:rich></c:tx></c:trendlineLbl></c:trendline></c:ser>");
  const auto words = PageWords(RenderXml(xml).pdf);
  EXPECT_TRUE(Has(words, "Steady") && Has(words, "growth"));
  EXPECT_FALSE(Has(words, "y"));  // no equation
}

// The equation takes its label's text properties: larger and red here.
TEST_F(ChartPageTest, TrendlineEquationTakesItsLabelsTextProperties) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext not installed";
  const auto render = [&](const std::string& label) {
    return RenderXml(Replaced(ChartFixture("line_known_points.xml"), "</c:val></c:ser>",
                              "</c:val><c:trendline><c:trendlineType val=\"linear\"/><c:dispEq val=\"1\"/>" + label +
                                  "</c:trendline></c:ser>"));
  };
  const auto plain = render("");
  const auto red = render(
      "<c:trendlineLbl><c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr sz=\"2000\"><a:solidFill><a:srgbClr val=\"FF0000\"/>"
      "</a:solidFill></a:defRPr></a:pPr></a:p></c:txPr></c:trendlineLbl>");
  const WordBox small = BoxOfWord(plain.pdf, "y"), big = BoxOfWord(red.pdf, "y");
  ASSERT_TRUE(small.found && big.found);
  EXPECT_GT(big.height, small.height * 1.3);
  int reds = 0;
  for (int y = static_cast<int>(big.top); y < static_cast<int>(big.top + big.height); ++y)
    for (int x = static_cast<int>(big.left) - 2; x < static_cast<int>(big.left + big.width * 8); ++x)
      reds += red.image.Inside(x, y) && red.image.Near(x, y, 0xFF0000, 60);
  EXPECT_GT(reds, 5) << "the equation is not red";
}

TEST_F(ChartPageTest, MalformedPartsThrowAndEmptyChartsGiveAPage) {
  EXPECT_THROW(ChartToPDF("<c:chartSpace"), OOXMLException);
  EXPECT_THROW(ChartToPDF(""), OOXMLException);
  const std::string empty =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart/></c:chartSpace>";
  const testing::RenderedPage page = testing::RenderFirstPage(ChartToPDF(empty));
  EXPECT_EQ(page.width, 480);
  // A title of text properties alone over a chart without series still
  // reads "Chart Title".
  if (!HavePdftotext()) return;
  const std::string titled =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart><c:title><c:overlay val=\"0\"/>"
      "<c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr sz=\"1400\"/></a:pPr><a:endParaRPr lang=\"sv-SE\"/></a:p></c:txPr>"
      "</c:title><c:plotArea><c:layout/><c:pie3DChart><c:varyColors val=\"1\"/></c:pie3DChart></c:plotArea>"
      "</c:chart></c:chartSpace>";
  const auto words = PageWords(ChartToPDF(titled));
  EXPECT_TRUE(Has(words, "Chart") && Has(words, "Title"));
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv
