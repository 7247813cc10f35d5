// Legacy VML and shape text in elements per second: a w:pict of 200 mixed
// VML shapes through the Word converter, a text body of 100 bulleted
// paragraphs through DrawingMLToPDF, and the recolouring of a 1-megapixel
// picture. When soffice is installed the 200-shape document is converted by
// LibreOffice in the same run, start-up included, and the ratio of the times
// is printed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Filters/FilterWriter.h"
#include "Filters/ImageWriters.h"
#include "Filters/MemoryFilter.h"
#include "OOXML/Common/PictureCache.h"
#include "OOXML/DrawingML/DrawingPage.h"
#include "OOXML/Conversion/OfficeToPDF.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/Relationships.h"
#include "PDF/Korvane.h"
#include "PDF/PDFDoc.h"
#include "bench/SofficeRatioKit.h"

namespace {

using namespace kyv;

// Builds its inputs in memory as XML strings and pixel data, then times the converters on them.
// VmlDocx wraps the shapes from VmlShapes in a Word package, which ConvertVml turns into a PDF for
// both the plain benchmark and the LibreOffice comparison, so the two measure the same bytes.
// BulletTree and WarpTree go straight to DrawingMLToPDF, while the recolouring run encodes a PNG
// first and works from that. The generated documents are function-local statics, built on first
// use and reused by later iterations. The benchmarks that convert to PDF call Initialise before
// their loops.
void Initialise() {
  // The comma operator makes the value true whatever Initialize returns, and the static runs it
  // once per process however many benchmarks ask for it.
  static const bool done = (Korvane::Initialize(nullptr), true);
  (void)done;
}

// 200 shapes of eight kinds in a 10 x 20 grid on a letter page.
std::string VmlShapes() {
  // Indexed by i % 8 like the switch below, so a kind keeps its colour throughout. The list mixes
  // names, three-digit and six-digit hex to exercise the different colour notations.
  const char* const colours[] = {"red", "#00f", "#00FF00", "yellow", "#f80", "teal", "#808080", "purple"};
  // The template has to be in the same document because the case 5 shapes refer to it by id. Its
  // path starts at @0, the formula that returns the first adjust value: the default 10800 puts the
  // triangle's apex at half of the 21600 width.
  std::string s =
      "<v:shapetype id=\"_x0000_t5\" coordsize=\"21600,21600\" adj=\"10800\" path=\"m@0,l,21600r21600,xe\">"
      "<v:formulas><v:f eqn=\"val #0\"/></v:formulas></v:shapetype>";
  for (int i = 0; i < 200; ++i) {
    // The remainder picks the column and the integer division the row: i = 57 is column 7, row 5,
    // so x = 36 + 378 = 414 and y = 36 + 180 = 216. The last shape starts at 522, 720 and ends at
    // 567, 748, inside the 612 x 792 point page.
    const double x = 36 + (i % 10) * 54, y = 36 + (i / 10) * 36;
    // Positions are relative to the page, so neither the paragraph that holds the picture nor the
    // one-inch margins shift the grid.
    const std::string place = "position:absolute;mso-position-horizontal-relative:page;mso-position-vertical-relative:page;"
                              "margin-left:" + std::to_string(x) + "pt;margin-top:" + std::to_string(y) +
                              "pt;width:45pt;height:28pt";
    const std::string paint = std::string(" fillcolor=\"") + colours[i % 8] + "\" strokecolor=\"black\" strokeweight=\"1pt\"";
    // 200 shapes over eight cases give 25 of each kind. A group counts as one shape although it
    // draws a rectangle and an oval.
    switch (i % 8) {
      case 0: s += "<v:rect style=\"" + place + "\"" + paint + "/>"; break;
      case 1: s += "<v:oval style=\"" + place + "\"" + paint + "/>"; break;
      case 2: s += "<v:roundrect arcsize=\"0.25\" style=\"" + place + "\"" + paint + "/>"; break;
      case 3:
        // A line carries its own end points instead of a box, so they are worked out as the
        // diagonal of the 45 x 28 cell the other kinds fill.
        s += "<v:line from=\"" + std::to_string(x) + "pt," + std::to_string(y) + "pt\" to=\"" + std::to_string(x + 45) + "pt," +
             std::to_string(y + 28) + "pt\" style=\"position:absolute;mso-position-horizontal-relative:page;"
             "mso-position-vertical-relative:page\"" + paint + "/>";
        break;
      case 4:
        s += "<v:polyline points=\"" + std::to_string(x) + "pt," + std::to_string(y + 28) + "pt," + std::to_string(x + 22) + "pt," +
             std::to_string(y) + "pt," + std::to_string(x + 45) + "pt," + std::to_string(y + 28) +
             "pt\" style=\"position:absolute;mso-position-horizontal-relative:page;mso-position-vertical-relative:page\"" +
             paint + "/>";
        break;
      // Overrides the template's adjust value: 5400 of 21600 moves the apex to a quarter of the
      // width.
      case 5: s += "<v:shape type=\"#_x0000_t5\" adj=\"5400\" style=\"" + place + "\"" + paint + "/>"; break;
      case 6:
        // The path is drawn in a private 100 x 100 space that is stretched to the 45 x 28 point
        // box, then turned by 30 degrees.
        s += "<v:shape coordsize=\"100,100\" path=\"m0,0l100,0,50,100xe\" style=\"" + place + ";rotation:30\"" + paint + "/>";
        break;
      default:
        // Child positions are in the group's own 200 x 100 units, not points: a child 100 wide
        // covers half the group, 22.5 points.
        s += "<v:group style=\"" + place + "\" coordsize=\"200,100\"><v:rect style=\"left:0;top:0;width:100;height:100\"" +
             paint + "/><v:oval style=\"left:100;top:0;width:100;height:100\"" + paint + "/></v:group>";
        break;
    }
  }
  return s;
}

const std::string& VmlDocx() {
  static const std::string bytes = [] {
    static constexpr char kRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"><w:body><w:p>"
        "<w:r><w:t>Shapes</w:t></w:r><w:r><w:pict>" + VmlShapes() +
        "</w:pict></w:r></w:p><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
        "w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr></w:body></w:document>";
    OPC::Package p;
    // The main part hangs off the package's root relationships; its officeDocument type is how a
    // reader finds the document body.
    OPC::Part* main = p.GetRelationships()->CreateRelatedPart(
        std::string(kRel) + "officeDocument", "word/document.xml",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", 1);
    main->SetBytes(document.data(), document.size());
    Filters::MemoryFilter sink(4096, false);
    {
      // The writer has a block of its own so that it is destroyed before the sink's buffer is read
      // below.
      Filters::FilterWriter w(sink);
      p.Save(w);
    }
    // Copies the package out, since the sink dies with the lambda. The length is passed because
    // zip data contains zero bytes.
    return std::string(reinterpret_cast<const char*>(sink.GetBuffer()), sink.GetWrittenSize());
  }();
  return bytes;
}

void ConvertVml() {
  // A fresh document per call keeps pages from piling up across iterations; creating and
  // destroying it is part of the measured time.
  PDF::PDFDoc doc;
  const std::string& bytes = VmlDocx();
  benchmark::DoNotOptimize(OOXML::ConvertWordToPDF(reinterpret_cast<const UChar*>(bytes.data()), bytes.size(), doc));
}

void BM_VML200Shapes(benchmark::State& state) {
  Initialise();
  for (auto _ : state) ConvertVml();
  // The count is per iteration, and the library scales it by the iterations and divides by the
  // elapsed time: 50 ms per conversion would show as 4,000 shapes/s.
  state.counters["shapes/s"] = benchmark::Counter(200, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VML200Shapes)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string& BulletTree() {
  static const std::string tree = [] {
    std::string paras;
    // The negative indent cancels the left margin of 342900 EMU (27 points), which gives a hanging
    // bullet with wrapped lines aligned to the text. Levels cycle through 0, 1 and 2.
    for (int i = 0; i < 100; ++i)
      paras += "<a:p><a:pPr marL=\"342900\" indent=\"-342900\" lvl=\"" + std::to_string(i % 3) +
               "\"><a:buFont typeface=\"Arial\"/><a:buChar char=\"&#8226;\"/><a:tabLst><a:tab pos=\"1828800\"/></a:tabLst>"
               "</a:pPr><a:r><a:rPr sz=\"1000\"/><a:t>Point " + std::to_string(i) +
               "\twith a tab and words enough to wrap across the column once or twice</a:t></a:r></a:p>";
    return "<p:spTree xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"t\"/>"
           "<p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"9144000\" cy=\"6858000\"/>"
           "</a:xfrm><a:prstGeom prst=\"rect\"/></p:spPr><p:txBody><a:bodyPr numCol=\"2\" spcCol=\"182880\"/><a:lstStyle/>" +
           paras + "</p:txBody></p:sp></p:spTree>";
  }();
  return tree;
}

void BM_TextBody100BulletedParagraphs(benchmark::State& state) {
  Initialise();
  OOXML::DrawingPageOptions options;
  // Matches the shape's extent at 12700 EMU per point: 9144000 is 720 and 6858000 is 540. Change
  // both together or the text box no longer fills the page.
  options.width_pt = 720, options.height_pt = 540;
  for (auto _ : state) benchmark::DoNotOptimize(OOXML::DrawingMLToPDF(BulletTree(), options));
  state.counters["paragraphs/s"] = benchmark::Counter(100, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TextBody100BulletedParagraphs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Twenty WordArt shapes of 24 characters each, half along an arch and half
// in a wave: glyph outlines flattened and mapped through the warp.
const std::string& WarpTree() {
  static const std::string tree = [] {
    std::string shapes;
    // Four columns of 180 points and five rows of 108 fill the 720 x 540 page; i = 13 lands in
    // column 1, row 3. Odd shapes get the wave. The i % 10 suffix stays one digit, which keeps the
    // text at 24 characters.
    for (int i = 0; i < 20; ++i)
      shapes += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(i + 2) + "\" name=\"w\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
                "<p:spPr><a:xfrm><a:off x=\"" + std::to_string((i % 4) * 2286000) + "\" y=\"" + std::to_string((i / 4) * 1371600) +
                "\"/><a:ext cx=\"2286000\" cy=\"1371600\"/></a:xfrm><a:prstGeom prst=\"rect\"/><a:noFill/></p:spPr><p:txBody>"
                "<a:bodyPr><a:prstTxWarp prst=\"" + (i % 2 ? "textWave1" : "textArchUp") +
                "\"><a:avLst/></a:prstTxWarp></a:bodyPr><a:lstStyle/><a:p><a:r><a:rPr sz=\"2400\"/><a:t>WordArt along its path " +
                std::to_string(i % 10) + "</a:t></a:r></a:p></p:txBody></p:sp>";
    return "<p:spTree xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" + shapes + "</p:spTree>";
  }();
  return tree;
}

void BM_WordArt20Shapes(benchmark::State& state) {
  Initialise();
  OOXML::DrawingPageOptions options;
  options.width_pt = 720, options.height_pt = 540;
  for (auto _ : state) benchmark::DoNotOptimize(OOXML::DrawingMLToPDF(WarpTree(), options));
  state.counters["shapes/s"] = benchmark::Counter(20, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WordArt20Shapes)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1000 x 1000 RGB gradient, recoloured by the colour change, luminance,
// bi-level and grey-scale mappings and encoded again.
void BM_RecolourMegapixel(benchmark::State& state) {
  constexpr UInt32 kSide = 1000;
  std::vector<UChar> pixels(static_cast<size_t>(kSide) * kSide * 3);
  for (UInt32 y = 0; y < kSide; ++y)
    for (UInt32 x = 0; x < kSide; ++x) {
      UChar* p = &pixels[(static_cast<size_t>(y) * kSide + x) * 3];
      // The casts keep the low byte, so the gradients repeat after 256 pixels: x = 300, y = 5
      // gives 44, 5 and 41.
      p[0] = static_cast<UChar>(x), p[1] = static_cast<UChar>(y), p[2] = static_cast<UChar>(x ^ y);
    }
  std::vector<UChar> png;
  // Encoded before the loop, so making the source picture is not timed.
  Filters::PNG::PNGCompress(png, pixels.data(), kSide, kSide, kSide * 3, 2, 8, nullptr, 0, nullptr, 0, -1);
  const OOXML::ChangeColorMapping change(0xFFFFFFFFu, 0x00FFFFFFu);
  const OOXML::LuminanceMapping lum(0.2f, 0.3f);
  const OOXML::BiLevelMapping bilevel(0.5f);
  const OOXML::GrayscaleMapping grey;
  // Pointers to the locals above, which must outlive the loop. The literal 4 passed below has to
  // follow the length of this array.
  const OOXML::iColorMapping* const effects[] = {&change, &lum, &bilevel, &grey};
  std::vector<UInt8> out;
  for (auto _ : state) {
    out.clear();
    if (!OOXML::ConvertPictureWithEffects(png.data(), png.size(), effects, 4, out)) state.SkipWithError("not recoloured");
  }
  state.counters["pixels/s"] = benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RecolourMegapixel)->Unit(benchmark::kMillisecond)->UseRealTime();

// LibreOffice on the same 200-shape document, one process per conversion.
void BM_SofficeVML200ShapesRatio(benchmark::State& state) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice is missing");
    return;
  }
  // A writable array, because mkdtemp replaces the six X characters in place.
  char dir[] = "/tmp/kyv_vml_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = dir, docx = folder + "/shapes.docx";
  // The temporary stream closes at the end of the statement, so the file is complete before
  // soffice opens it.
  std::ofstream(docx, std::ios::binary) << VmlDocx();
  Initialise();
  bench::TimeBesideSoffice(state, folder, docx, [] { ConvertVml(); });
}
// The iteration count is fixed because an iteration involves starting a soffice process, which is
// slow.
BENCHMARK(BM_SofficeVML200ShapesRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
