// The cost of tagging and pictures: the 2,000-paragraph document of the
// pagination benchmark laid out and written as PDF, once tagged with
// headings, links and 200 pictures added to the laid-out content, once
// untagged without them; the ratio of the two times is the cost (aim: at
// most 1.5). Then the same pages drawn into BGRA bitmaps at 150 dpi against
// pdftoppm drawing the written PDF at 150 dpi (aim: at least its rate).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/impl/BitmapWritingContentStream.h"
#include "Layout/FlowDocument/impl/ContentStream/PassThroughContentHandler.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace kyv;

// Builds one generated flow document and measures what it costs to send it through different
// content handlers. Paginate makes the model, lays it out and pushes each page into the handler it
// is given: the PDF writer, the PDF writer behind Annotating, or the bitmap writer. WritePdf wraps
// the two PDF variants and returns the saved bytes, which the pdftoppm case also uses as its
// input. The text comes from a fixed seed and is kept in a static, so the variants compare equal
// work.
constexpr int kParagraphs = 2000;
constexpr int kPictures = 200;

// A fixed seed and unsigned 32-bit wraparound give the same text on every run, so timings of
// different runs can be compared. Each paragraph has 40 to 120 words, about 160,000 in the whole
// document.
std::vector<std::string> Paragraphs() {
  static const char* const words[] = {"the", "of", "and", "to", "in", "document", "paragraph", "typesetting",
                                      "justification", "hyphenation", "pagination", "information", "structure",
                                      "quickly", "brown", "foxes", "jumped", "over", "lazy", "dogs"};
  std::vector<std::string> out;
  UInt32 seed = 20241217;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    // The upper half of the state is used because the low bits of such a generator repeat after
    // very few steps.
    return seed >> 16;
  };
  for (int p = 0; p < kParagraphs; ++p) {
    const int n = 40 + static_cast<int>(next() % 81);
    std::string text;
    // The 20 must equal the number of entries in the word list.
    for (int w = 0; w < n; ++w) text += (w ? " " : "") + std::string(words[next() % 20]);
    out.push_back(text + ".");
  }
  return out;
}

// A 16 × 16 BMP whose colour depends on `n`: pictures of 20 kinds.
std::string Picture(int n) {
  // The header takes 54 bytes (14 for the file, 40 for the image) and the pixels 768, together
  // 822. Header fields not set below stay zero, which also means no compression. A row is 16 * 3 =
  // 48 bytes, already a multiple of four, so the format asks for no row padding; another width
  // might need it.
  std::string b(54 + 16 * 16 * 3, '\0');
  auto put32 = [&](int at, unsigned v) {
    // BMP numbers are little-endian: the size 822 (0x336) is stored as 36 03 00 00.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<unsigned>(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, 16);
  put32(22, 16);
  b[26] = 1;
  b[28] = 24;
  // Since 37 is odd, each n from 0 to 19 shifts the byte pattern by a different amount modulo 256,
  // so no two of the pictures are equal.
  for (size_t i = 54; i < b.size(); ++i) b[i] = static_cast<char>((i * 7 + n * 37) & 0xFF);
  return b;
}

// Adds what a tagged document carries to laid-out content: every line is a
// paragraph, every 40th line a heading anchor, every 25th a link, and
// pictures spread over the document.
class Annotating : public Layout::PassThroughContentHandler {
public:
  explicit Annotating(Layout::iContentHandler* target) : PassThroughContentHandler(target) {
    for (int i = 0; i < 20; ++i) m_pictures.push_back(Picture(i));
  }
  void DrawGlyphs(const FT::cGlyphPos* glyphs, UInt32 count) override {
    // Counted before use, so numbering starts at 1 and the first call is neither a heading nor a
    // link. Each call counts as one line.
    ++m_runs;
    // Heading levels cycle through 2, 3, 1: run 40 gives "<<#H2::40>>Heading 40", run 80 level 3,
    // run 120 level 1. The run number makes each tag unique.
    std::string tag = m_runs % 40 == 0 ? "<<#H" + std::to_string(1 + m_runs / 40 % 3) + "::" +
                                             std::to_string(m_runs) + ">>Heading " + std::to_string(m_runs)
                                       : "<<P::" + std::to_string(m_runs) + ">>";
    const bool link = m_runs % 25 == 0;
    BeginStructure(StringRef(tag));
    // Links alternate between the two kinds: run 25 opens a URL, run 50 a reference to "40", the
    // number of the run ten back. The closing signal must follow the glyphs and come before
    // EndStructure, so that the link nests inside its paragraph.
    if (link) OnSignal(StringRef(m_runs % 50 == 0 ? "{{REF}}@" + std::to_string(m_runs - 10)
                                                  : std::string("{{URL}}https://example.com/")));
    Fwd()->DrawGlyphs(glyphs, count);
    if (link) OnSignal(StringRef("{{URL_END}}"));
    EndStructure(StringRef(tag));
    // The picture follows the closed paragraph, so the figure is its sibling and not its child.
    // With a spacing of 40 the limit of 200 is reached at run 8,000; later runs add none.
    if (m_runs % m_every == 0 && m_drawn < kPictures) {
      const std::string& bytes = m_pictures[m_drawn % m_pictures.size()];
      Layout::ImageFill f;
      // The fill points into m_pictures and owns nothing. The strings are not changed after the
      // constructor, so the pointer holds as long as this object lives.
      f.data = reinterpret_cast<const UInt8*>(bytes.data());
      f.length = static_cast<UInt32>(bytes.size());
      f.width = f.height = 800;
      BeginStructure(StringRef("<<Figure::Picture " + std::to_string(m_drawn) + ">>"));
      Fwd()->DrawPicture(f);
      EndStructure(StringRef("<<Figure::Picture " + std::to_string(m_drawn) + ">>"));
      ++m_drawn;
    }
  }
  // Must not be zero, because DrawGlyphs takes a remainder by it.
  void SetPictureSpacing(int every) { m_every = every; }

private:
  std::vector<std::string> m_pictures;
  int m_runs = 0;
  int m_drawn = 0;
  int m_every = 40;
};

// Lays the document out into `out`; the number of pages.
int Paginate(Layout::iContentHandler& out) {
  // Generated on the first call only, then shared by all benchmarks. The flow model below is built
  // anew on each call, so its cost is part of every measured time.
  static const std::vector<std::string> paragraphs = Paragraphs();
  Layout::SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  Layout::StyleRef<Layout::iParagraphStyle> style = flow.GetStyleManager().CreateParagraphStyle();
  style->SetFontFace(StringRef("Liberation Serif"));
  style->SetFontSize(11);
  style->SetLineHeightExactly(13);
  style->SetJustification(4);
  for (const std::string& text : paragraphs) flow.GetCurrentSection()->AddParagraph(style)->AppendText(StringRef(text));
  Layout::ConversionRunInfo info;
  Layout::PaginationDescription description(flow.GetDefaultSectionDescription());
  std::unique_ptr<Layout::SimplePagination> pagination = flow.CreatePagination(description, out, &info);
  // Fonts have to be set up before the first page is asked for.
  pagination->Core().SetUpFonts(Layout::PaginationFontOptions());
  int pages = 0;
  while (pagination->PaginateNextPage()) ++pages;
  pagination->Finish();
  return pages;
}

// Runs the whole path from an empty document to saved bytes, so both variants include model
// building, layout and saving.
std::string WritePdf(bool tagged) {
  PDF::PDFDoc doc;
  Layout::ConversionRunInfo info;
  PDF::FlowToPDFStream writer(doc, &info);
  writer.Settings().structure_tag_level = tagged ? 0 : 1;
  if (tagged) {
    // The annotator stands between the pagination and the writer, so the writer receives tags,
    // links and pictures as if the layout had produced them.
    Annotating annotate(&writer);
    // About 8,000 lines: 200 pictures spread over them.
    annotate.SetPictureSpacing(40);
    Paginate(annotate);
  } else {
    Paginate(writer);
  }
  const char* out = nullptr;
  UInt32 size = 0;
  doc.GetSDFDoc()->Save(out, size, 0, nullptr, "%PDF-1.7");
  // Copied into a string so that the result does not depend on doc, which is destroyed on return.
  return std::string(out, size);
}

void BM_FlowPDFTaggedWithPictures(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WritePdf(true));
}
BENCHMARK(BM_FlowPDFTaggedWithPictures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FlowPDFUntagged(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WritePdf(false));
}
BENCHMARK(BM_FlowPDFUntagged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FlowBitmap150(benchmark::State& state) {
  Int64 pages = 0;
  for (auto _ : state) {
    // A new bitmap and writer for each pass, so no pass draws into what an earlier one left.
    BGRABitmap bitmap;
    Layout::BitmapWritingContentStream writer(150, &bitmap);
    pages += Paginate(writer);
  }
  // The pages of all passes are summed and divided by the elapsed real time, which makes the
  // figure comparable with the pdftoppm case.
  state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlowBitmap150)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_PdftoppmOfTheSamePages150(benchmark::State& state) {
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) {
    state.SkipWithError("pdftoppm is not installed: the peer case is skipped");
    return;
  }
  // Written once before the loop, so producing the PDF is not part of the measured time.
  const std::string pdf = WritePdf(false);
  // The process id keeps two runs at the same time from overwriting each other's file.
  const std::string path = "/tmp/kyv_flow_bitmap_bench_" + std::to_string(::getpid()) + ".pdf";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(pdf.data(), 1, pdf.size(), f);
    std::fclose(f);
  }
  Int64 pages = 0;
  for (auto _ : state) {
    // The pages as PPM files in the temporary folder, removed afterwards.
    const std::string prefix = path + ".page";
    if (std::system(("pdftoppm -r 150 '" + path + "' '" + prefix + "' 2>/dev/null").c_str()) != 0) break;
    std::system(("rm -f '" + prefix + "'-*.ppm").c_str());
    FILE* info = popen(("pdfinfo '" + path + "' 2>/dev/null | grep Pages").c_str(), "r");
    int n = 0;
    // The space in the format matches any run of blanks, so the padded column that pdfinfo prints
    // is read correctly. If the line cannot be read, the pass adds no pages.
    if (info != nullptr && std::fscanf(info, "Pages: %d", &n) == 1) pages += n;
    if (info != nullptr) pclose(info);
  }
  std::remove(path.c_str());
  state.counters["pages_per_second"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
// Real time is essential here: the work happens in child processes, whose CPU time is not counted
// as this process's own.
BENCHMARK(BM_PdftoppmOfTheSamePages150)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
