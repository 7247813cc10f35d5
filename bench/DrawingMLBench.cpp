// DrawingML shape trees to PDF through DrawingMLToPDF, in shapes per
// second: all 187 presets with fill and outline, a 200-shape tree, and
// pattern and gradient fills. When soffice is installed the same 200-shape
// tree is converted by LibreOffice from a .pptx in the same run
// (tools/drawingml/make_pptx.py builds it), start-up included, and the
// ratio of the times is printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "OOXML/DrawingML/DrawingPage.h"
#include "OOXML/Geometry/PresetShapeTable.h"
#include "PDF/Korvane.h"
#include "bench/SofficeRatioKit.h"

namespace {

using namespace kyv;

// Builds presentationml shape trees as XML strings and times their conversion to PDF. Shape writes
// one shape, Tree wraps the shapes in a group, and the tree builders keep their result in a
// function static, so that string building stays out of the timed loop. Run sets up the library,
// converts the tree over and over and reports the rate and the size of the PDF. The soffice
// comparison instead writes a tree to disk, has a Python script pack it, and hands both sides to
// TimeBesideSoffice.
void Initialise() {
  // A function static is initialised once, so the many calls the benchmark library makes set the
  // library up a single time.
  static const bool done = [] {
    Korvane::Initialize(nullptr);
    return true;
  }();
  (void)done;
}

// A point is 12700 EMU, and the cast drops any fraction: 44.5 points give 565150.
std::string Emu(double points) { return std::to_string(static_cast<long long>(points * 12700)); }

// Takes positions and sizes in points. The geometry and fill go in as ready XML, geometry first,
// as the schema orders the children of spPr; the outline is 12700 EMU, one point wide.
std::string Shape(int id, double x, double y, double w, double h, const std::string& geometry, const std::string& fill) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
         "<p:spPr><a:xfrm><a:off x=\"" + Emu(x) + "\" y=\"" + Emu(y) + "\"/><a:ext cx=\"" + Emu(w) + "\" cy=\"" + Emu(h) +
         "\"/></a:xfrm>" + geometry + fill +
         "<a:ln w=\"12700\"><a:solidFill><a:srgbClr val=\"1F3864\"/></a:solidFill></a:ln></p:spPr></p:sp>";
}

// The group itself takes id 1, which is why the callers number their shapes from 2.
std::string Tree(const std::string& body) {
  return "<p:spTree xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/>"
         "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" + body + "</p:spTree>";
}

const std::string kSolid = "<a:solidFill><a:schemeClr val=\"accent1\"><a:lumMod val=\"75000\"/></a:schemeClr></a:solidFill>";

// Every preset in a 16-column grid of 40 x 30 point cells.
const std::string& PresetTree() {
  static const std::string tree = [] {
    std::string body;
    const OOXML::PresetShapeTable& table = OOXML::GetPresetShapeTable();
    // Integer division gives the row: preset 186 falls in column 10, row 11, so at x = 5 + 10 *
    // 44.5 = 450 and y = 5 + 11 * 44 = 489.
    for (UInt32 i = 0; i < table.presetCount; ++i)
      body += Shape(static_cast<int>(i) + 2, 5 + (i % 16) * 44.5, 5 + (i / 16) * 44, 36, 30,
                    "<a:prstGeom prst=\"" + std::string(table.presets[i].name) + "\"/>", kSolid);
    return Tree(body);
  }();
  return tree;
}

// 200 shapes of ten kinds, in a 20 x 10 grid.
const std::string& TwoHundredTree() {
  static const std::string tree = [] {
    const char* const kinds[] = {"rect", "ellipse", "roundRect", "triangle", "rightArrow",
                                 "star5", "hexagon", "cloud", "wedgeRectCallout", "can"};
    std::string body;
    // Twenty columns are twice the ten kinds, so a column holds a single kind and each kind is
    // drawn 20 times.
    for (int i = 0; i < 200; ++i)
      body += Shape(i + 2, 5 + (i % 20) * 35.5, 5 + (i / 20) * 53, 30, 45,
                    "<a:prstGeom prst=\"" + std::string(kinds[i % 10]) + "\"/>", kSolid);
    return Tree(body);
  }();
  return tree;
}

const std::string& FillTree() {
  static const std::string tree = [] {
    const char* const patterns[] = {"pct50", "dkDnDiag", "smCheck", "diagCross", "horzBrick"};
    std::string body;
    // Even shapes take a pattern and odd ones a three-stop gradient at 45 degrees (2700000
    // sixty-thousandths). Halving i before the remainder lets the even shapes step through all
    // five patterns: shape 12 gives 6 % 5 = 1, dkDnDiag.
    for (int i = 0; i < 50; ++i) {
      const std::string fill =
          i % 2 == 0
              ? "<a:pattFill prst=\"" + std::string(patterns[i / 2 % 5]) +
                    "\"><a:fgClr><a:srgbClr val=\"C00000\"/></a:fgClr><a:bgClr><a:srgbClr val=\"FFFFFF\"/></a:bgClr></a:pattFill>"
              : "<a:gradFill><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"accent2\"/></a:gs><a:gs pos=\"50000\">"
                "<a:srgbClr val=\"FFFFFF\"/></a:gs><a:gs pos=\"100000\"><a:schemeClr val=\"accent5\"/></a:gs></a:gsLst>"
                "<a:lin ang=\"2700000\"/></a:gradFill>";
      body += Shape(i + 2, 5 + (i % 10) * 71, 5 + (i / 10) * 105, 65, 95, "<a:prstGeom prst=\"roundRect\"/>", fill);
    }
    return Tree(body);
  }();
  return tree;
}

// One text box of 100 short paragraphs, their runs plain or with a
// shadow, a glow and a reflection, which the page draws as copies.
std::string TextTree(bool effects) {
  // Both variants share the 9 point size (sz counts hundredths), the text and the box, so the
  // effect list alone accounts for a difference in time.
  const std::string r_pr =
      effects ? "<a:rPr sz=\"900\"><a:effectLst><a:outerShdw blurRad=\"38100\" dist=\"38100\" dir=\"2700000\">"
                "<a:srgbClr val=\"000000\"><a:alpha val=\"40000\"/></a:srgbClr></a:outerShdw><a:glow rad=\"25400\">"
                "<a:schemeClr val=\"accent1\"><a:alpha val=\"40000\"/></a:schemeClr></a:glow><a:reflection stA=\"50000\" "
                "endPos=\"35000\"/></a:effectLst></a:rPr>"
              : "<a:rPr sz=\"900\"/>";
  std::string paragraphs;
  for (int i = 0; i < 100; ++i)
    paragraphs += "<a:p><a:r>" + r_pr + "<a:t>Paragraph " + std::to_string(i) + " of the text box</a:t></a:r></a:p>";
  return Tree("<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"t\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm>"
              "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + Emu(700) + "\" cy=\"" + Emu(1400) + "\"/></a:xfrm>"
              "<a:prstGeom prst=\"rect\"/></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>" + paragraphs +
              "</p:txBody></p:sp>");
}

// The shapes argument is the count in one tree, not a total; it feeds the rate only and must match
// what the tree holds.
void Run(benchmark::State& state, const std::string& tree, double shapes) {
  Initialise();
  size_t bytes = 0;
  for (auto _ : state) bytes = OOXML::DrawingMLToPDF(tree).size();
  // The library multiplies this value by the iterations and divides by the time: 200 shapes over
  // 10 passes in 0.5 s read as 4000 shapes/s.
  state.counters["shapes/s"] = benchmark::Counter(shapes, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}

void BM_DrawingMLAllPresets(benchmark::State& state) { Run(state, PresetTree(), 187); }
BENCHMARK(BM_DrawingMLAllPresets)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawingML200Shapes(benchmark::State& state) { Run(state, TwoHundredTree(), 200); }
BENCHMARK(BM_DrawingML200Shapes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawingMLPatternAndGradientFills(benchmark::State& state) { Run(state, FillTree(), 50); }
BENCHMARK(BM_DrawingMLPatternAndGradientFills)->Unit(benchmark::kMillisecond)->UseRealTime();

// The counter reads paragraphs per second here.
void BM_DrawingMLTextRuns(benchmark::State& state) {
  // Both trees are built on the first call, whichever argument comes first, and before Run starts
  // its loop.
  static const std::string plain = TextTree(false), effects = TextTree(true);
  Run(state, state.range(0) != 0 ? effects : plain, 100);
}
BENCHMARK(BM_DrawingMLTextRuns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// LibreOffice on the same 200 shapes from a .pptx, one process per
// conversion, beside ours measured in the same run.
void BM_Soffice200ShapesRatio(benchmark::State& state) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0 ||
      std::system("command -v python3 >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice or python3 is missing");
    return;
  }
  // mkdtemp writes the folder's real name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/kyv_drawingml_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = dir, tree = folder + "/tree.xml", pptx = folder + "/tree.pptx";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the script reads it.
  std::ofstream(tree) << TwoHundredTree();
  if (std::system(("python3 " + std::string(KYV_SOURCE_DIR) + "/tools/drawingml/make_pptx.py " + tree + " " + pptx)
                      .c_str()) != 0) {
    state.SkipWithError("the .pptx could not be made");
    return;
  }
  // Set-up comes before the timing, and the tree string already exists from the write above, so
  // the lambda's first pass pays for neither.
  Initialise();
  bench::TimeBesideSoffice(state, folder, pptx, [] { benchmark::DoNotOptimize(OOXML::DrawingMLToPDF(TwoHundredTree())); });
}
// A fixed count of three keeps the library from searching for an iteration count, which would
// start many slow processes.
BENCHMARK(BM_Soffice200ShapesRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
