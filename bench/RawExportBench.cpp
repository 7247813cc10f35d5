// The fixed costs of a page in the page loop's raw export: clearing the page
// buffer, narrowing it to RGB and writing the rows out. A Letter page at
// 150 dpi holding a column of text-like stripes (cheap to draw, so what is
// measured is the buffer's round trip), exported again and again through one
// PDFDraw into a file in memory, as the front end does page after page;
// the same page filled with a tiling pattern of a small image; and a poster
// page of 3672 by 4036 points at 72 dpi, 57 MiB of buffer, drawn by a new
// PDFDraw each time, as a batch of one process per file draws its first
// page: the fresh buffer's first touch and fill is most of it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"

namespace {

// A Letter page of `ops` over `resources`, with `extra` objects numbered
// from 5.
std::string LetterPage(const std::string& ops, const std::string& resources = "<< >>",
                       const std::vector<std::string>& extra = {}, const std::string& box = "0 0 612 792") {
  std::map<int, std::string> objects;
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "] /Resources " + resources +
               " /Contents 4 0 R >>";
  objects[4] = "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
  for (size_t i = 0; i < extra.size(); ++i) objects[int(i) + 5] = extra[i];
  std::string out = "%PDF-1.7\n";
  std::map<int, size_t> offsets;
  for (const auto& [num, body] : objects) {
    offsets[num] = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  const size_t xref = out.size();
  const int size = int(objects.size()) + 1;
  out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  for (int i = 1; i < size; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

std::string StripedLetterPage() {
  std::string ops = "0.1 0.1 0.1 rg\n";
  for (int line = 0; line < 50; ++line)
    for (int word = 0; word < 9; ++word) {
      char rect[64];
      std::snprintf(rect, sizeof rect, "%d %d %d 7 re\n", 72 + word * 52, 720 - line * 13, 30 + (line * 7 + word * 3) % 18);
      ops += rect;
    }
  ops += "f\n";
  return LetterPage(ops);
}

// The whole page filled with a tiling pattern whose 5-point cell draws a
// 5 × 5 image, as slide backgrounds are made.
std::string PatternLetterPage() {
  std::string samples;
  for (int i = 0; i < 25; ++i) {
    char px[8];
    std::snprintf(px, sizeof px, "%02X%02X%02X", 200 + i, 180 + 2 * i, 240 - i);
    samples += px;
  }
  samples += ">";
  const std::string cell = "q 5 0 0 5 0 0 cm /Im Do Q";
  return LetterPage("/Pattern cs /P1 scn 0 0 612 792 re f", "<< /Pattern << /P1 5 0 R >> >>",
                    {"<< /PatternType 1 /PaintType 1 /TilingType 2 /BBox [0 0 5 5] /XStep 5 /YStep 5 "
                     "/Matrix [0.9 0 0 0.9 0 540] /Resources << /XObject << /Im 6 0 R >> >> /Length " +
                         std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream",
                     "<< /Type /XObject /Subtype /Image /Width 5 /Height 5 /BitsPerComponent 8 /ColorSpace "
                     "/DeviceRGB /Filter /ASCIIHexDecode /Length " +
                         std::to_string(samples.size()) + " >>\nstream\n" + samples + "\nendstream"});
}

// Exports `file`'s page `mode` ways: 0 as it stands; 1 with the caches
// filled with other data before each page, as a real page's drawing leaves
// them, so that the rows the page did not paint come from memory; 2 as 1
// but to /dev/null, which takes the bytes without copying them: what is
// left is the export's own work (drawing, narrowing, clearing).
void RawExport(benchmark::State& state, const std::string& file, int mode) {
  kyv::PDF::PDFDoc doc(file.data(), file.size());
  kyv::PDF::Page page = doc.GetPage(1);
  kyv::PDF::PDFDraw draw(150);
  draw.SetViewerCache(false);
  kyv::PDF::ExportHints hints;
  // A file in memory, as the benchmarks of the page loop write to.
  const bool discard = mode == 2;
  std::FILE* out = discard ? std::fopen("/dev/null", "wb") : std::fopen("/dev/shm/rastavo_bench_raw", "w+b");
  if (!discard) unlink("/dev/shm/rastavo_bench_raw");
  if (!out) out = std::tmpfile();
  const bool evict = mode >= 1;
  std::vector<unsigned char> other(evict ? size_t(64) << 20 : 0);
  size_t bytes = 0;
  for (auto _ : state) {
    if (evict) {
      state.PauseTiming();
      for (size_t i = 0; i < other.size(); i += 64) ++other[i];
      benchmark::DoNotOptimize(other.data());
      state.ResumeTiming();
    }
    std::rewind(out);
    draw.Export(page, out, "raw", hints);
    bytes = size_t(3) * draw.GetWidth() * draw.GetHeight();
  }
  std::fclose(out);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
void BM_RawExportPage(benchmark::State& state) {
  static const std::string file = StripedLetterPage();
  RawExport(state, file, int(state.range(0)));
}
BENCHMARK(BM_RawExportPage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_RawExportPatternPage(benchmark::State& state) {
  static const std::string file = PatternLetterPage();
  RawExport(state, file, 0);
}
BENCHMARK(BM_RawExportPatternPage)->Unit(benchmark::kMicrosecond);

// The poster page, a new PDFDraw for each export (to /dev/null).
void BM_RawExportFreshPosterPage(benchmark::State& state) {
  static const std::string file = LetterPage("0.1 0.1 0.1 rg 100 100 3000 20 re 100 3900 3400 20 re f", "<< >>", {},
                                             "0 0 3672 4036");
  kyv::PDF::PDFDoc doc(file.data(), file.size());
  kyv::PDF::Page page = doc.GetPage(1);
  kyv::PDF::ExportHints hints;
  std::FILE* out = std::fopen("/dev/null", "wb");
  if (!out) out = std::tmpfile();
  for (auto _ : state) {
    kyv::PDF::PDFDraw draw(72);
    draw.SetViewerCache(false);
    std::rewind(out);
    draw.Export(page, out, "raw", hints);
  }
  std::fclose(out);
  state.SetBytesProcessed(state.iterations() * int64_t(3672) * 4036 * 4);
}
BENCHMARK(BM_RawExportFreshPosterPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
