// The content reader over a large page content stream, read into elements
// with their graphics state the way the rasteriser's page loop reads it. The
// stream mixes text blocks (font changes, kerned arrays), paths with curves,
// colour and graphics-state changes, saves and restores and image draws; its
// resources live in a small real document. Compare with the tokenizer's own
// figure (TokenizerBench), the ceiling for this reader.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/Parser.h"
#include "bench/ContentStreamKit.h"

namespace {

// Generates a large content stream and a small PDF with the resources it names, then times work on
// them. The same stream is tokenized, read into elements, and read and written back, so the three
// figures can be set against each other; a further benchmark writes elements made by the builder.
// The stream and the document must agree on resource names: fonts F0 to F8, graphics states GS0 to
// GS3 and images Im0 to Im11.
constexpr size_t kTargetBytes = kyv::bench::kContentStreamBytes;

using kyv::bench::Rand;

// Appends a number below whole with two decimals and a trailing space, so operands can be chained
// and the operator follows directly. Real(s, r, 1) gives 0.00 to 0.99, the range of a colour
// component.
void Real(std::string& out, Rand& r, unsigned whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ", r.Below(whole * 100) / 100.0);
  out += text;
}

std::string MakeContentStream() {
  static const char* words[] = {"the", "quick", "brown", "fox", "jumps", "over",
                                "lazy", "dog", "PDF", "page", "value", "total"};
  std::string s;
  // Size is tested between blocks, so the last block runs past the target; the extra 4096 bytes
  // leave room for it without another allocation.
  s.reserve(kTargetBytes + 4096);
  Rand r;
  while (s.size() < kTargetBytes) {
    switch (r.Below(4)) {
      // Two of the four cases share the text block, so text is drawn about twice as often as paths
      // or images.
      case 0:
      case 1:
        s += "BT\n/F" + std::to_string(r.Below(9)) + " ";
        Real(s, r, 24);
        s += "Tf\n";
        Real(s, r, 600);
        Real(s, r, 800);
        s += "Td\n";
        // n is drawn once in the loop header, giving 3 to 8 lines. Drawing it in the condition
        // would change the limit at each step.
        for (unsigned line = 0, n = 3 + r.Below(6); line < n; ++line) {
          if (r.Below(2)) {
            s += '(';
            for (unsigned w = 0, k = 2 + r.Below(8); w < k; ++w) {
              s += words[r.Below(12)];
              s += ' ';
            }
            s += ") Tj\n0 -14.4 Td\n";
          } else {
            s += '[';
            for (unsigned w = 0, k = 2 + r.Below(6); w < k; ++w) {
              s += '(';
              s += words[r.Below(12)];
              // The minus sign makes the kerning number negative, or zero, which in a TJ array
              // widens the gap before the next string.
              s += ")-" + std::to_string(r.Below(300)) + " ";
            }
            s += "] TJ\nT*\n";
          }
        }
        s += "ET\n";
        break;
      case 2:
        // Each path block opens with q and closes with Q on both painting branches, so colour and
        // line width do not leak into later blocks and the state stack does not grow.
        s += "q\n";
        for (int k = 0; k < 3; ++k) Real(s, r, 1);
        s += r.Below(2) ? "rg\n" : "RG\n";
        Real(s, r, 3);
        s += "w\n";
        Real(s, r, 600);
        Real(s, r, 800);
        s += "m\n";
        for (unsigned seg = 0, n = 2 + r.Below(10); seg < n; ++seg) {
          // About one segment in three is a curve. The operand count has to follow the operator:
          // three points for c, one for l.
          const bool curve = r.Below(3) == 0;
          for (int k = 0; k < (curve ? 6 : 2); ++k) Real(s, r, 800);
          s += curve ? "c\n" : "l\n";
        }
        s += r.Below(2) ? "h f\nQ\n" : "S\nQ\n";
        break;
      default:
        s += "q 1 0 0 1 ";
        Real(s, r, 600);
        Real(s, r, 800);
        // The limits 4 here and 12 for the image below match the resource loops in
        // MakeResourceDocument; a larger limit would name missing resources.
        s += "cm /GS" + std::to_string(r.Below(4)) + " gs\n";
        for (int k = 0; k < 4; ++k) Real(s, r, 200);
        s += "re f\n/Im" + std::to_string(r.Below(12)) + " Do Q\n";
        break;
    }
  }
  return s;
}

// A one-page document whose resources hold the fonts, graphics states and
// images the stream names.
std::string MakeResourceDocument() {
  std::map<int, std::string> objects;
  std::string fonts, states, images;
  // Numbers 1 to 3 are kept for the catalog, page tree and page, which are written last because
  // the page needs the finished resource lists. Fonts take 4 to 12, graphics states 13 to 16 and
  // images 17 to 28.
  int next = 4;
  for (int i = 0; i < 9; ++i) {
    std::string widths;
    // One width for each code from FirstChar to LastChar, 95 in all. Code 32 gets 400 + 1184 % 300
    // = 684.
    for (int c = 32; c <= 126; ++c) widths += std::to_string(400 + (c * 37) % 300) + " ";
    objects[next] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 "
                    "/LastChar 126 /Widths [" + widths + "] >>";
    // next is raised here, after the object was stored under it, so the reference and the object
    // share a number.
    fonts += "/F" + std::to_string(i) + " " + std::to_string(next++) + " 0 R ";
  }
  for (int i = 0; i < 4; ++i) {
    objects[next] = "<< /Type /ExtGState /CA 0.5 /ca 0.8 /LW 2 /BM /Multiply >>";
    states += "/GS" + std::to_string(i) + " " + std::to_string(next++) + " 0 R ";
  }
  for (int i = 0; i < 12; ++i) {
    // One pixel of 8-bit gray is one byte, so the single x is the whole image and Length is 1.
    objects[next] = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                    "/ColorSpace /DeviceGray /Length 1 >>\nstream\nx\nendstream";
    images += "/Im" + std::to_string(i) + " " + std::to_string(next++) + " 0 R ";
  }
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " +
               fonts + ">> /ExtGState << " + states + ">> /XObject << " + images + ">> >> >>";
  std::string out = "%PDF-1.7\n";
  std::map<int, size_t> offsets;
  for (const auto& [num, body] : objects) {
    // The offset is taken before the object is appended, so it points at the first digit of its
    // number, as the cross-reference table requires.
    offsets[num] = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(next) + "\n0000000000 65535 f \n";
  for (int i = 1; i < next; ++i) {
    char line[32];
    // An entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, n, a space and the
    // newline. The space before the newline is part of that length.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
    out += line;
  }
  // next is now 29, one more than the highest object number, which is what Size has to be.
  out += "trailer\n<< /Size " + std::to_string(next) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

void BM_ReadContentStreamIntoElements(benchmark::State& state) {
  // Static, so both strings are built once, before the timed loop, and outlive the document and
  // the filters that are given their addresses.
  static const std::string content = MakeContentStream();
  static const std::string file = MakeResourceDocument();
  kyv::PDF::PDFDoc doc(file.data(), file.size());
  doc.InitSecurityHandler();
  kyv::SDF::Obj* resources = doc.GetPage(1).GetResourceDict();
  kyv::PDF::ElementReaderImpl reader;
  size_t elements = 0;
  for (auto _ : state) {
    // Each pass gets a new filter, since the previous one has been read to its end. It reads the
    // static string directly as its buffer.
    reader.BeginContent(std::make_unique<kyv::Filters::ExtBufInputFilter>(
                            content.data(), static_cast<kyv::UInt32>(content.size())),
                        resources, doc.GetSDFDoc());
    // Next returns null at the end of the stream, which ends the pass.
    while (kyv::PDF::Element* e = reader.Next()) {
      benchmark::DoNotOptimize(e);
      ++elements;
    }
    reader.End();
    // A reader error marks the run as failed with the first message, so a badly read stream does
    // not pass for a speed.
    if (reader.GetErrorCount() != 0) state.SkipWithError(reader.GetErrors().front().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(content.size()));
  // elements is summed over the iterations, so the plain rate flag, which just divides by time, is
  // the right one.
  state.counters["elements/s"] =
      benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsRate);
  state.counters["stream_MB"] = static_cast<double>(content.size()) / (1 << 20);
}
BENCHMARK(BM_ReadContentStreamIntoElements)->Unit(benchmark::kMillisecond);

// The same stream read into elements and written back element by element:
// the round trip. The writer's own share is this minus the read above.
void BM_RoundTripContentStream(benchmark::State& state) {
  static const std::string content = MakeContentStream();
  static const std::string file = MakeResourceDocument();
  kyv::PDF::PDFDoc doc(file.data(), file.size());
  doc.InitSecurityHandler();
  kyv::SDF::Obj* resources = doc.GetPage(1).GetResourceDict();
  kyv::PDF::ElementReaderImpl reader;
  kyv::PDF::ElementWriterImpl writer;
  size_t elements = 0, written = 0;
  for (auto _ : state) {
    reader.BeginContent(std::make_unique<kyv::Filters::ExtBufInputFilter>(
                            content.data(), static_cast<kyv::UInt32>(content.size())),
                        resources, doc.GetSDFDoc());
    // The writer is begun again for each pass, while reader and writer objects are reused across
    // passes.
    writer.Begin(doc.GetSDFDoc(), false);
    while (kyv::PDF::Element* e = reader.Next()) {
      writer.WriteElement(*e);
      ++elements;
    }
    reader.End();
    // The size of the output text is added up per pass. Bytes processed below count the input
    // stream instead, so the two rates differ when the rewritten text is longer or shorter.
    written += writer.GetWrittenText().size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(content.size()));
  state.counters["elements/s"] =
      benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsRate);
  state.counters["written_MB/s"] =
      benchmark::Counter(static_cast<double>(written) / (1 << 20), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTripContentStream)->Unit(benchmark::kMillisecond);

// A large page made with the builder: 200,000 rectangles whose colour, line
// width and opacity change, so that every kind of state write happens.
void BM_WriteBuiltElements(benchmark::State& state) {
  static const std::string file = MakeResourceDocument();
  kyv::PDF::PDFDoc doc(file.data(), file.size());
  doc.InitSecurityHandler();
  kyv::PDF::ElementWriterImpl writer;
  kyv::PDF::ElementBuilder builder;
  constexpr int kElements = 200000;
  size_t written = 0;
  for (auto _ : state) {
    writer.Begin(doc.GetSDFDoc(), false);
    builder.Reset();
    // The generator is made anew in each pass, so a pass does not carry on from the sequence of
    // the one before.
    Rand r;
    for (int i = 0; i < kElements; ++i) {
      kyv::PDF::GState& gs = builder.GetGState();
      // Width changes on every 7th rectangle and opacity on every 5th, so both change together at
      // multiples of 35, starting with the first. Opacity takes the values 0.25, 0.5, 0.75 and 1.
      if (i % 7 == 0) gs.SetLineWidth(1 + r.Below(4));
      if (i % 5 == 0) gs.SetFillOpacity(r.Below(4) / 4.0 + 0.25);
      kyv::PDF::ContentColor c(r.Below(256) / 255.0, r.Below(256) / 255.0, 0.5, 0);
      c.SetNumComps(1);
      gs.SetFillColor(c);
      writer.WriteElement(builder.CreateRect(r.Below(600), r.Below(800), 10, 10, true, i % 3 == 0));
    }
    written += writer.GetWrittenText().size();
  }
  // The count per pass is fixed, so the total is derived here from the iterations.
  state.counters["elements/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kElements, benchmark::Counter::kIsRate);
  state.counters["written_MB/s"] =
      benchmark::Counter(static_cast<double>(written) / (1 << 20), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteBuiltElements)->Unit(benchmark::kMillisecond);

// The tokenizer alone over the same stream: the ceiling of the reader.
void BM_TokenizeSameContentStream(benchmark::State& state) {
  static const std::string content = MakeContentStream();
  // Passing the result to DoNotOptimize keeps the compiler from dropping the call as unused work.
  for (auto _ : state) benchmark::DoNotOptimize(kyv::bench::TokenizeContent(content));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(content.size()));
}
BENCHMARK(BM_TokenizeSameContentStream)->Unit(benchmark::kMillisecond);

}  // namespace
