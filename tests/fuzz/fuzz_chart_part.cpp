// Input bytes become a chart part (raw text, or a c:chartSpace of chart
// types, series, caches with hostile idx and ptCount, literals, labels,
// error bars, trendlines and axes drawn from a menu, or a cx:chartSpace)
// that ChartToPDF collects, prepares, colours and builds on one page.
// Malformed XML may throw OOXMLException; nothing else may escape, crash,
// hang or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/Exception.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/Charts/ChartPage.h"
#include "PDF/Korvane.h"
#include "support/FuzzBytes.h"

using namespace kyv;

namespace {

// Turns fuzz bytes into chart XML and runs it through ChartToPDF, trapping if the result is not a
// PDF. The builders nest: ChartSpace calls Series, which calls Points, and Fill replaces the
// placeholders %I, %N and %V with entries from these menus. All of them draw from one FuzzBytes,
// so the order of the Byte calls is the input format, and adding, removing or moving one changes
// what an existing corpus input means. The menu lengths and their order matter in the same way,
// because entries are picked by remainder.
const char* const kIndexes[] = {"0", "1", "2", "7", "4000000000", "4294967295", "-1", "1048576", "1048577", "x", ""};
// 4000000000 fits an unsigned 32-bit integer but not a signed one, and these counts are picked
// without regard to how many points follow.
const char* const kCounts[] = {"0", "3", "5", "4000000000", "2000000", "-3", "1"};
// The two 1e308 entries are finite doubles, but the span between them overflows to infinity.
const char* const kValues[] = {"1", "2.5", "-7", "#N/A", "1e308", "-1e308", "nan", "x", "", "0"};
const char* const kTypes[] = {"barChart", "bar3DChart", "lineChart", "line3DChart", "stockChart", "pieChart",
                              "ofPieChart", "doughnutChart", "areaChart", "radarChart", "scatterChart",
                              "bubbleChart", "surfaceChart"};
const char* const kExtras[] = {
    "<c:dLbls><c:dLblPos val=\"bestFit\"/><c:showVal val=\"1\"/><c:dLbl><c:idx val=\"%I\"/><c:delete val=\"1\"/></c:dLbl></c:dLbls>",
    "<c:errBars><c:errValType val=\"cust\"/><c:plus><c:numLit><c:ptCount val=\"%N\"/><c:pt idx=\"%I\"><c:v>%V</c:v></c:pt></c:numLit></c:plus></c:errBars>",
    "<c:trendline><c:trendlineType val=\"poly\"/><c:order val=\"%I\"/><c:period val=\"%I\"/></c:trendline>",
    "<c:dPt><c:idx val=\"%I\"/><c:explosion val=\"%I\"/><c:marker><c:symbol val=\"x\"/><c:spPr><a:gradFill><a:gsLst/></a:gradFill></c:spPr></c:marker></c:dPt>",
    "<c:marker><c:symbol val=\"triangle\"/><c:size val=\"%I\"/></c:marker>",
    "<c:spPr><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:ln w=\"%I\"><a:prstDash val=\"dash\"/></a:ln></c:spPr>",
    "",
};

std::string Fill(std::string s, fuzz::FuzzBytes& in) {
  for (;;) {
    const size_t at = s.find('%');
    if (at == std::string::npos || at + 1 >= s.size()) return s;
    const char k = s[at + 1];
    const char* v = k == 'I' ? kIndexes[in.Byte() % std::size(kIndexes)]
                    : k == 'N' ? kCounts[in.Byte() % std::size(kCounts)]
                               : kValues[in.Byte() % std::size(kValues)];
    // The search restarts at the front after each replacement. It ends because no menu entry
    // contains a percent sign; one that did would be expanded again.
    s.replace(at, 2, v);
  }
}

// Writes a ptCount and then 0 to 5 points, whose number is independent of it: a cache may claim
// 4000000000 points and hold two. Indexes may repeat or run backwards.
std::string Points(fuzz::FuzzBytes& in, bool strings) {
  std::string s = Fill("<c:ptCount val=\"%N\"/>", in);
  for (int n = in.Byte() % 6; n > 0; --n) {
    // Shape 0 leaves out idx, shape 1 leaves out the value, and 2 to 4 write both. Only shape 0
    // looks at the strings flag, so string caches also receive numeric text.
    const uint8_t shape = in.Byte() % 5;
    if (shape == 0) {
      s += strings ? "<c:pt><c:v>t</c:v></c:pt>" : "<c:pt><c:v>1</c:v></c:pt>";
    } else if (shape == 1) {
      s += Fill("<c:pt idx=\"%I\"/>", in);
    } else {
      s += Fill("<c:pt idx=\"%I\"><c:v>%V</c:v></c:pt>", in);
    }
  }
  return s;
}

std::string Series(fuzz::FuzzBytes& in, int index) {
  std::string s = "<c:ser><c:idx val=\"" + std::to_string(index) + "\"/>";
  if (in.Byte() & 1) s += "<c:tx><c:strRef><c:f>S!$A$1</c:f><c:strCache>" + Points(in, true) + "</c:strCache></c:strRef></c:tx>";
  // Remainder 3 leaves the series without categories.
  switch (in.Byte() % 4) {
    case 0: s += "<c:cat><c:strRef><c:strCache>" + Points(in, true) + "</c:strCache></c:strRef></c:cat>"; break;
    case 1: {
      s += "<c:cat><c:multiLvlStrRef><c:multiLvlStrCache>" + Fill("<c:ptCount val=\"%N\"/>", in);
      // Points writes its own ptCount inside each level, so the levels can disagree with the outer
      // count and with each other.
      for (int l = in.Byte() % 4; l > 0; --l) s += "<c:lvl>" + Points(in, true) + "</c:lvl>";
      s += "</c:multiLvlStrCache></c:multiLvlStrRef></c:cat>";
      break;
    }
    case 2: s += "<c:cat><c:numLit><c:formatCode>m/d/yyyy</c:formatCode>" + Points(in, false) + "</c:numLit></c:cat>"; break;
    default: break;
  }
  // The choice ignores the chart type, so a bar chart can receive xVal and yVal, and a scatter
  // chart a plain val.
  const bool xy = in.Byte() & 1;
  if (xy) {
    s += "<c:xVal><c:numRef><c:numCache>" + Points(in, false) + "</c:numCache></c:numRef></c:xVal>";
    s += "<c:yVal><c:numRef><c:numCache>" + Points(in, false) + "</c:numCache></c:numRef></c:yVal>";
    s += "<c:bubbleSize><c:numLit>" + Points(in, false) + "</c:numLit></c:bubbleSize>";
  } else {
    // This text must not go through Fill, which would take the percent sign of the format code for
    // a placeholder.
    s += "<c:val><c:numRef><c:f>S!$B$1:$B$9</c:f><c:numCache><c:formatCode>0.0%</c:formatCode>" + Points(in, false) +
         "</c:numCache></c:numRef></c:val>";
  }
  for (int n = in.Byte() % 3; n > 0; --n) s += Fill(kExtras[in.Byte() % std::size(kExtras)], in);
  return s + "</c:ser>";
}

std::string ChartSpace(fuzz::FuzzBytes& in) {
  std::string s =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:style val=\"" +
      std::to_string(in.Byte()) + "\"/>";
  // The two overrides are decided by separate bytes, so a chart can have either, both or neither.
  if (in.Byte() % 4 == 0) s += "<c:clrMapOvr bg1=\"dk1\"/>";
  if (in.Byte() % 7 == 0) s += "<c:clrMapOvr/>";
  s += "<c:chart>";
  if (in.Byte() & 1) s += "<c:title/>";
  s += "<c:plotArea><c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/><c:x val=\"" +
       std::string(kValues[in.Byte() % std::size(kValues)]) + "\"/><c:w val=\"2\"/></c:manualLayout></c:layout>";
  // One to three chart groups share axes 1 and 2, whatever their types, so pie and bar groups can
  // meet in one plot area.
  for (int t = in.Byte() % 3 + 1; t > 0; --t) {
    const char* type = kTypes[in.Byte() % std::size(kTypes)];
    s += std::string("<c:") + type + ">";
    if (in.Byte() & 1) s += "<c:grouping val=\"stacked\"/>";
    // The index byte is read before the bytes of the series itself. Nothing keeps the indexes
    // distinct, so two series can carry the same idx.
    for (int n = in.Byte() % 4; n > 0; --n) s += Series(in, in.Byte());
    s += Fill("<c:gapWidth val=\"%I\"/><c:overlap val=\"%I\"/><c:holeSize val=\"%I\"/><c:splitPos val=\"%V\"/>", in);
    s += "<c:axId val=\"1\"/><c:axId val=\"2\"/>";
    s += std::string("</c:") + type + ">";
  }
  s += Fill("<c:catAx><c:axId val=\"1\"/><c:crossAx val=\"2\"/><c:tickLblSkip val=\"%I\"/><c:delete val=\"%I\"/></c:catAx>", in);
  // Maximum and minimum are drawn independently, so the scale can be reversed, empty or not a
  // number; the log base can likewise be 0 or negative.
  s += Fill("<c:valAx><c:axId val=\"2\"/><c:scaling><c:logBase val=\"%V\"/><c:max val=\"%V\"/><c:min val=\"%V\"/>"
            "</c:scaling><c:majorUnit val=\"%V\"/><c:crossAx val=\"1\"/><c:dispUnits><c:custUnit val=\"%V\"/></c:dispUnits>"
            "</c:valAx>", in);
  s += "</c:plotArea><c:legend><c:legendPos val=\"tr\"/></c:legend></c:chart></c:chartSpace>";
  return s;
}

// Data blocks and series are counted and numbered separately, so a series can name a dataId that
// no block has, or one that two blocks share.
std::string ChartEx(fuzz::FuzzBytes& in) {
  std::string s = "<cx:chartSpace xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\"><cx:chartData>";
  for (int d = in.Byte() % 3; d > 0; --d) {
    s += Fill("<cx:data id=\"%I\"><cx:strDim type=\"cat\"><cx:lvl ptCount=\"%N\"><cx:pt idx=\"%I\">a</cx:pt></cx:lvl>"
              "</cx:strDim><cx:numDim type=\"val\"><cx:lvl ptCount=\"%N\"><cx:pt idx=\"%I\">%V</cx:pt>"
              "<cx:pt idx=\"%I\">%V</cx:pt></cx:lvl></cx:numDim></cx:data>", in);
  }
  s += "</cx:chartData><cx:chart><cx:plotArea><cx:plotAreaRegion>";
  for (int n = in.Byte() % 3; n > 0; --n)
    s += Fill(std::string("<cx:series layoutId=\"") + (in.Byte() & 1 ? "sunburst" : "clusteredColumn") +
                  "\"><cx:dataId val=\"%I\"/><cx:layoutPr><cx:binning underflow=\"%V\"><cx:binCount>%I</cx:binCount>"
                  "</cx:binning></cx:layoutPr></cx:series>", in);
  return s + "</cx:plotAreaRegion><cx:axis id=\"0\"><cx:catScaling gapWidth=\"%V\"/></cx:axis></cx:plotArea></cx:chart></cx:chartSpace>";
}

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Korvane::Initialize(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  fuzz::FuzzBytes in{data, size};
  // Of the five remainders, 0 passes the bytes on as raw text, 1 builds a cx:chartSpace, and 2 to
  // 4 build a c:chartSpace, which so gets the largest share.
  const uint8_t mode = in.Byte();
  std::string xml;
  if (mode % 5 == 0) {
    xml = std::string(reinterpret_cast<const char*>(in.p), in.n);
  } else if (mode % 5 == 1) {
    xml = ChartEx(in);
  } else {
    xml = ChartSpace(in);
  }
  OOXML::ChartPageOptions options;
  Layout::ConversionRunInfo info;
  // The options hold only a pointer, so info has to outlive the ChartToPDF call.
  options.run_info = &info;
  options.width_pt = 200;
  options.height_pt = 150;
  try {
    const std::string pdf = OOXML::ChartToPDF(xml, options);
    // A normal return must carry a PDF header; an empty string fails the comparison and traps too.
    if (pdf.compare(0, 5, "%PDF-") != 0) __builtin_trap();
  } catch (const Common::Exception&) {
  }
  return 0;
}
