// Parsing and writing a 500-shape slide and a 10,000-point chart with the
// Office schema, beside python3 lxml parsing and serialising the same text in
// the same run (its time is the "lxml_s" counter, per parse and write;
// "ratio" is ours over its).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OOXML/schema/ParserRoot.h"

namespace {

// Starts with a space because it is pasted straight after an element name. Both documents declare
// all four prefixes, though neither uses them all; an undeclared prefix in use would make lxml
// reject the text.
constexpr char kNs[] =
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""
    " xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"";

std::string SlideWithShapes(int shapes) {
  std::string s = std::string("<p:sld") + kNs + "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/>"
                  "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";
  for (int i = 0; i < shapes; ++i) {
    // Id 1 belongs to the shape tree itself, so shapes count from 2: the last of 500 has id 501
    // and an x of 499 * 12700 = 6,337,300.
    const std::string n = std::to_string(i + 2);
    s += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + n + "\" name=\"Shape " + n + "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
         "<p:spPr><a:xfrm rot=\"5400000\"><a:off x=\"" + std::to_string(i * 12700) + "\" y=\"914400\"/>"
         "<a:ext cx=\"1828800\" cy=\"457200\"/></a:xfrm><a:prstGeom prst=\"roundRect\"><a:avLst>"
         "<a:gd name=\"adj\" fmla=\"val 16667\"/></a:avLst></a:prstGeom><a:solidFill><a:schemeClr val=\"accent1\">"
         "<a:lumMod val=\"75000\"/></a:schemeClr></a:solidFill><a:ln w=\"12700\"><a:solidFill>"
         "<a:srgbClr val=\"4F81BD\"/></a:solidFill></a:ln></p:spPr><p:txBody><a:bodyPr lIns=\"91440\" anchor=\"ctr\"/>"
         "<a:lstStyle/><a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr lang=\"en-US\" sz=\"1800\" b=\"1\"/><a:t>Text " + n +
         "</a:t></a:r></a:p></p:txBody></p:sp>";
  }
  return s + "</p:spTree></p:cSld></p:sld>";
}

std::string ChartWithPoints(int points) {
  // The data starts in row 2, so 10,000 points end at row 10,001. The point count written here has
  // to agree with the loop below.
  std::string s = std::string("<c:chartSpace") + kNs + "><c:chart><c:plotArea><c:layout/><c:scatterChart>"
                  "<c:scatterStyle val=\"lineMarker\"/><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:xVal><c:numRef>"
                  "<c:f>Sheet1!$A$2:$A$" + std::to_string(points + 1) + "</c:f><c:numCache><c:formatCode>General"
                  "</c:formatCode><c:ptCount val=\"" + std::to_string(points) + "\"/>";
  for (int i = 0; i < points; ++i) {
    // std::to_string writes a double with six decimals, so point 1 is "0.500000"; the y values
    // below are ints and stay short.
    s += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + std::to_string(i * 0.5) + "</c:v></c:pt>";
  }
  s += "</c:numCache></c:numRef></c:xVal><c:yVal><c:numRef><c:numCache><c:ptCount val=\"" + std::to_string(points) +
       "\"/>";
  for (int i = 0; i < points; ++i) {
    // Goes up by 37 and wraps below 1000: point 27 is 999 and point 28 is 36.
    s += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + std::to_string((i * 37) % 1000) + "</c:v></c:pt>";
  }
  return s + "</c:numCache></c:numRef></c:yVal></c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:scatterChart>"
             "<c:valAx><c:axId val=\"1\"/></c:valAx><c:valAx><c:axId val=\"2\"/></c:valAx></c:plotArea></c:chart>"
             "</c:chartSpace>";
}

// Seconds python3 lxml takes to parse and serialise the text (best of five),
// or -1 when it is not at hand.
double LxmlSeconds(const std::string& text) {
  // mkstemp writes the chosen name over the X's, so this has to be a writable array, not a pointer
  // to a literal.
  char path[] = "/tmp/kyv-drawing-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  close(fd);
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // Python opens it.
  std::ofstream(path, std::ios::binary) << text;
  // The "\n" escapes become real line breaks inside the shell's double quotes. Python needs them,
  // since a for statement cannot follow a semicolon on the same line.
  const std::string command =
      std::string("/usr/bin/python3 -c \"import sys,time;from lxml import etree;d=open(sys.argv[1],'rb').read();"
                  "b=1e9\nfor i in range(5):\n t=time.perf_counter();etree.tostring(etree.fromstring(d));"
                  "b=min(b,time.perf_counter()-t)\nprint(b)\" ") + path + " 2>/dev/null";
  double seconds = -1;
  if (FILE* p = popen(command.c_str(), "r")) {
    // If Python or lxml is missing nothing is printed, the scan finds no number and the result is
    // -1.
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    pclose(p);
  }
  std::remove(path);
  return seconds;
}

void ParseAndWrite(benchmark::State& state, const std::string& text) {
  // The fastest pass is kept, as LxmlSeconds does, so the ratio compares best with best.
  double best = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    kyv::OOXML::ParserRoot root(
        std::make_unique<kyv::Filters::ExtBufInputFilter>(text.data(), static_cast<kyv::UInt32>(text.size())),
        kyv::StringRef("part"));
    root.Parse(-1);
    kyv::Filters::MemoryFilter sink(static_cast<kyv::UInt32>(text.size()), false);
    {
      kyv::Filters::FilterWriter out(sink);
      root.WriteDocument(out);
      out.Flush();
    }
    benchmark::DoNotOptimize(sink.GetWrittenSize());
    // Covers building the root, parsing and writing. The root and sink are destroyed after this
    // reading, so their release counts in the library's own time but not in the ratio.
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Run after the loop, so the Python process adds nothing to the measured time.
  const double lxml = LxmlSeconds(text);
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["lxml_s"] = lxml;
  // Left out when lxml gave no time. Below 1 means this code is faster: 0.02 s against 0.04 s
  // gives 0.5.
  if (lxml > 0) state.counters["ratio"] = best / lxml;
}

void BM_SlideParseWrite(benchmark::State& state) {
  ParseAndWrite(state, SlideWithShapes(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_SlideParseWrite)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ChartParseWrite(benchmark::State& state) {
  ParseAndWrite(state, ChartWithPoints(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ChartParseWrite)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
