// The display-list cache, each case with the cache on (1) and off (0): a
// page drawn twice by one draw object, one page at 20 then 150 dpi, one
// drawn four times, four pages as 20 dpi thumbnails then at 150 dpi, a
// brochure of JPEG images drawn again, a page drawing one vector form 1,000
// times, the brochure drawn two and four times, and content read (records
// per second: parsed and recorded on the first readings, replayed after).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PDF/DispCache/DispCache.h"
#include "PDF/DispCache/HybridReader.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/ImageRenderer.h"
#include "PDF/Render/PDFDraw.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace {

using kyv::PDF::PDFDoc;
using kyv::PDF::PDFDraw;

const std::string kPaper = std::string(KYV_CORPUS_DIR) + "/pdfjs-tracemonkey_with_editable_annotations.pdf";

// One page drawing a form of 300 filled and stroked curves `uses` times.
std::string FormPage(int uses) {
  std::mt19937 rnd(36);
  std::uniform_real_distribution<double> u(0, 100);
  std::string form = "0.2 w\n";
  char text[256];
  for (int i = 0; i < 300; ++i) {
    std::snprintf(text, sizeof(text), "%.3f %.3f %.3f rg %.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c h B\n",
                  u(rnd) / 100, u(rnd) / 100, u(rnd) / 100, u(rnd) * 0.9, u(rnd) * 0.9, u(rnd), u(rnd), u(rnd),
                  u(rnd), u(rnd), u(rnd));
    form += text;
  }
  std::string content;
  for (int k = 0; k < uses; ++k) {
    std::snprintf(text, sizeof(text), "q 0.14 0 0 0.14 %.1f %.1f cm /F Do Q\n", (k % 40) * 15.0, (k / 40) * 31.6);
    content += text;
  }
  const std::string objs[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /XObject << /F 5 0 R "
      ">> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length " + std::to_string(form.size()) +
          " >>\nstream\n" + form + "\nendstream",
  };
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < 5; ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    std::snprintf(text, sizeof(text), "%010zu 00000 n \n", off);
    pdf += text;
  }
  pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The calling thread's CPU time: the drawing thread's alone, without the
// background jobs and with no wait counted.
double ThreadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Major page faults of the process so far: pages of the cache's files
// read back from the disk.
double MajorFaults() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_majflt);
}

// Minor page faults of the process so far: fresh pages of memory touched.
double MinorFaults() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_minflt);
}

double ProcessCpuSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Draw(PDFDraw& draw, PDFDoc& doc, int page) {
  kyv::Int32 w, h, stride;
  double dpi;
  benchmark::DoNotOptimize(draw.GetBitmap(doc.GetPage(page), w, h, stride, dpi, PDFDraw::kBGRA));
}

// The paper's first page drawn at `first`, then `draws - 1` times at
// `second` dpi by one draw object and a fresh document each time, with the
// cache off (0), on (1), or on as with no second core (2).
void PaperPageDrawn(benchmark::State& state, double first, double second, int draws = 2) {
  if (!std::filesystem::exists(kPaper)) {
    state.SkipWithError("corpus file missing");
    return;
  }
  double thread_cpu = 0, close = 0;
  const double minor_before = MinorFaults();
  for (auto _ : state) {
    const double before = ThreadCpuSeconds();
    std::chrono::steady_clock::time_point closing;
    {
      PDFDoc doc(kPaper.c_str());
      PDFDraw draw(first);
      draw.SetViewerCache(state.range(0) != 0);
      if (state.range(0) == 2) kyv::PDF::DispCache::ForDocument(doc.GetSDFDoc())->SetSingleCore(true);
      Draw(draw, doc, 1);
      draw.SetDPI(second);
      for (int k = 1; k < draws; ++k) Draw(draw, doc, 1);
      closing = std::chrono::steady_clock::now();
    }
    // The document's close (its cache cleared, its jobs stopped) is the
    // drawing thread's too.
    close += std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
    thread_cpu += ThreadCpuSeconds() - before;
  }
  state.counters["draw_thread_cpu_ms"] = benchmark::Counter(thread_cpu * 1000, benchmark::Counter::kAvgIterations);
  state.counters["close_ms"] = benchmark::Counter(close * 1000, benchmark::Counter::kAvgIterations);
  state.counters["minor_faults"] =
      benchmark::Counter(MinorFaults() - minor_before, benchmark::Counter::kAvgIterations);
}

void BM_PageTwice(benchmark::State& state) { PaperPageDrawn(state, 150, 150); }
BENCHMARK(BM_PageTwice)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A thumbnail followed by the page itself.
void BM_PageAtTwoResolutions(benchmark::State& state) { PaperPageDrawn(state, 20, 150); }
BENCHMARK(BM_PageAtTwoResolutions)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page drawn four times (a viewer going back to it): the third draw
// records it, the fourth replays.
void BM_PageFourTimes(benchmark::State& state) { PaperPageDrawn(state, 150, 150, 4); }
BENCHMARK(BM_PageFourTimes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The second and later draws of a page alone: replayed with decoded images
// kept, or parsed and decoded again.
void BM_PageAgain(benchmark::State& state) {
  if (!std::filesystem::exists(kPaper)) {
    state.SkipWithError("corpus file missing");
    return;
  }
  PDFDoc doc(kPaper.c_str());
  PDFDraw draw(static_cast<double>(state.range(1)));
  draw.SetViewerCache(state.range(0) != 0);
  Draw(draw, doc, 1);
  for (auto _ : state) Draw(draw, doc, 1);
}
BENCHMARK(BM_PageAgain)
    ->Args({0, 20})
    ->Args({1, 20})
    ->Args({0, 150})
    ->Args({1, 150})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Pages drawn as 20 dpi thumbnails, then at 150 dpi by the same draw
// object: the paper's first four pages (text, a few small images), or every
// page of a brochure with large images; the cache off (0), on (1), or on as
// with no second core (2).
const std::string kBrochure = std::string(KYV_CORPUS_DIR) + "/pdfcpu-RA_CI.pdf";

void BM_ThumbnailThenFull(benchmark::State& state) {
  const std::string& file = state.range(1) ? kBrochure : kPaper;
  if (!std::filesystem::exists(file)) {
    state.SkipWithError("corpus file missing");
    return;
  }
  // The process's time, background jobs and decoding workers included.
  const double cpu_before = ProcessCpuSeconds();
  double whole = 0, levels = 0, second = 0, second_wall = 0;
  double thread_cpu = 0, file_bytes = 0;
  const double faults_before = MajorFaults();
  for (auto _ : state) {
    const double thread_before = ThreadCpuSeconds();
    auto owned = std::make_unique<PDFDoc>(file.c_str());
    PDFDoc& doc = *owned;
    const int pages = std::min(state.range(1) ? 10 : 4, doc.GetPageCount());
    PDFDraw draw(20);
    draw.SetViewerCache(state.range(0) != 0);
    if (state.range(0) == 2) kyv::PDF::DispCache::ForDocument(doc.GetSDFDoc())->SetSingleCore(true);
    for (int page = 1; page <= pages; ++page) Draw(draw, doc, page);
    draw.SetDPI(150);
    // The 150 dpi pass alone: what the thumbnails left in the cache saves.
    const double second_before = ProcessCpuSeconds();
    const auto wall_before = std::chrono::steady_clock::now();
    for (int page = 1; page <= pages; ++page) Draw(draw, doc, page);
    second += ProcessCpuSeconds() - second_before;
    second_wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    if (state.range(0) != 0) {
      // Levels decoded whole (each level of an image once), and windows
      // or levels made from them without decoding again.
      const auto cache = kyv::PDF::DispCache::ForDocument(doc.GetSDFDoc());
      whole += double(cache->GetImages()->WholeDecodes());
      levels += double(cache->GetImages()->LevelsMade());
      file_bytes += double(cache->GetImages()->FileBytesPlaced());
    }
    owned.reset();
    thread_cpu += ThreadCpuSeconds() - thread_before;
  }
  state.counters["draw_thread_cpu_ms"] = benchmark::Counter(thread_cpu * 1000, benchmark::Counter::kAvgIterations);
  state.counters["whole_decodes"] = benchmark::Counter(whole, benchmark::Counter::kAvgIterations);
  state.counters["levels_made"] = benchmark::Counter(levels, benchmark::Counter::kAvgIterations);
  state.counters["process_cpu_ms"] =
      benchmark::Counter((ProcessCpuSeconds() - cpu_before) * 1000, benchmark::Counter::kAvgIterations);
  state.counters["second_pass_cpu_ms"] = benchmark::Counter(second * 1000, benchmark::Counter::kAvgIterations);
  state.counters["second_pass_ms"] = benchmark::Counter(second_wall * 1000, benchmark::Counter::kAvgIterations);
  state.counters["image_file_mb"] = benchmark::Counter(file_bytes / 1048576, benchmark::Counter::kAvgIterations);
  state.counters["major_faults"] =
      benchmark::Counter(MajorFaults() - faults_before, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ThumbnailThenFull)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Every page of the brochure drawn again by the same draw object, after a
// first pass at the same resolution: its JPEG levels kept, or decoded again.
void BM_BrochureAgain(benchmark::State& state) {
  if (!std::filesystem::exists(kBrochure)) {
    state.SkipWithError("corpus file missing");
    return;
  }
  PDFDoc doc(kBrochure.c_str());
  const int pages = std::min(10, doc.GetPageCount());
  PDFDraw draw(static_cast<double>(state.range(1)));
  draw.SetViewerCache(state.range(0) != 0);
  for (int page = 1; page <= pages; ++page) Draw(draw, doc, page);
  const double cpu_before = ProcessCpuSeconds();
  const double thread_before = ThreadCpuSeconds();
  for (auto _ : state)
    for (int page = 1; page <= pages; ++page) Draw(draw, doc, page);
  state.counters["draw_thread_cpu_ms"] =
      benchmark::Counter((ThreadCpuSeconds() - thread_before) * 1000, benchmark::Counter::kAvgIterations);
  state.counters["process_cpu_ms"] =
      benchmark::Counter((ProcessCpuSeconds() - cpu_before) * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BrochureAgain)
    ->Args({0, 20})
    ->Args({1, 20})
    ->Args({0, 150})
    ->Args({1, 150})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The brochure's pages drawn `passes` times at 150 dpi by one draw object
// and a fresh document each time (range 1): what a single pass costs more
// than none, what a second pass gains (decoded images kept), and what the
// later ones gain from pages recorded at their third reading; the cache off
// (0), on (1), or on as with no second core (2). Minor faults count the
// fresh pages the kept pixels take.
void BM_BrochurePasses(benchmark::State& state) {
  if (!std::filesystem::exists(kBrochure)) {
    state.SkipWithError("corpus file missing");
    return;
  }
  double file_bytes = 0;
  const double faults_before = MajorFaults();
  const double minor_before = MinorFaults();
  for (auto _ : state) {
    PDFDoc doc(kBrochure.c_str());
    const int pages = std::min(10, doc.GetPageCount());
    PDFDraw draw(150);
    draw.SetViewerCache(state.range(0) != 0);
    if (state.range(0) == 2) kyv::PDF::DispCache::ForDocument(doc.GetSDFDoc())->SetSingleCore(true);
    for (int pass = 0; pass < state.range(1); ++pass)
      for (int page = 1; page <= pages; ++page) Draw(draw, doc, page);
    // Pixels written to the document's image file.
    if (state.range(0) != 0)
      file_bytes += double(kyv::PDF::DispCache::ForDocument(doc.GetSDFDoc())->GetImages()->FileBytesPlaced());
  }
  state.counters["image_file_mb"] = benchmark::Counter(file_bytes / 1048576, benchmark::Counter::kAvgIterations);
  state.counters["major_faults"] =
      benchmark::Counter(MajorFaults() - faults_before, benchmark::Counter::kAvgIterations);
  state.counters["minor_faults"] =
      benchmark::Counter(MinorFaults() - minor_before, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BrochurePasses)->ArgsProduct({{0, 1, 2}, {1, 2, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();

// Pages rich in nested content, drawn once by a fresh document and draw
// object (range 1: 0 the Type 3 text of itu-t81, 1 the tiling patterns of
// GeoTopo, 2 those of GoForOptimization). The CPU time is the drawing
// thread's: what background jobs record is not in it.
void BM_NestedContentPages(benchmark::State& state) {
  struct Pages {
    const char* file;
    std::vector<int> pages;
  };
  static const Pages kCases[] = {
      {"pdfcpu-itu-t81.pdf", {22, 28, 32, 44}},
      {"pysample-GeoTopo-komprimiert.pdf", {13, 23, 32, 39, 42}},
      {"pdfcpu-GoForOptimization.pdf", {1, 2, 3, 4, 5, 6}},
  };
  const Pages& c = kCases[state.range(1)];
  const std::string path = std::string(KYV_CORPUS_DIR) + "/" + c.file;
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("corpus file missing");
    return;
  }
  double lists = 0;
  for (auto _ : state) {
    PDFDoc doc(path.c_str());
    PDFDraw draw(72);
    draw.SetViewerCache(state.range(0) != 0);
    for (int page : c.pages) Draw(draw, doc, page);
    if (state.range(0)) lists += double(kyv::PDF::DispCache::ForDocument(doc.GetSDFDoc())->GetRecordCount());
  }
  // Content recorded on the drawing thread, per iteration.
  state.counters["drawing_thread_lists"] = benchmark::Counter(lists, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NestedContentPages)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// `pdf` written to a file of its own, so that background jobs can open the
// document again; removed at the end.
struct PdfFile {
  explicit PdfFile(const std::string& pdf) {
    char name[] = "/tmp/kyv-dispbench-XXXXXX";
    const int fd = ::mkstemp(name);
    path = name;
    if (fd >= 0) {
      if (::write(fd, pdf.data(), pdf.size()) != ssize_t(pdf.size())) path.clear();
      ::close(fd);
    }
  }
  ~PdfFile() { ::unlink(path.c_str()); }
  std::string path;
};

void BM_FormDrawnManyTimes(benchmark::State& state) {
  const PdfFile file(FormPage(1000));
  for (auto _ : state) {
    PDFDoc doc(file.path.c_str());
    PDFDraw draw(150);
    draw.SetViewerCache(state.range(0) != 0);
    Draw(draw, doc, 1);
  }
}
BENCHMARK(BM_FormDrawnManyTimes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every element of every form, counted.
kyv::Int64 ReadAll(kyv::PDF::IElementReader& reader) {
  kyv::Int64 n = 0;
  while (kyv::PDF::Element* e = reader.Next()) {
    ++n;
    if (e->GetType() == kyv::PDF::Element::e_form) {
      reader.FormBegin();
      n += ReadAll(reader);
      reader.End();
    }
  }
  return n;
}

// Content read again and again: parsed (0) or replayed (1), of a page of
// forms of curves (second argument 0) or of the paper's first eight pages,
// text shown through arrays (1).
void BM_RecordsPerSecond(benchmark::State& state) {
  const PdfFile file(FormPage(200));
  const bool text = state.range(1) != 0;
  PDFDoc doc(text ? kPaper.c_str() : file.path.c_str());
  const int pages = text ? std::min(8, int(doc.GetPageCount())) : 1;
  auto cache = std::make_shared<kyv::PDF::DispCache>();
  std::unique_ptr<kyv::PDF::IPDFElementReader> reader;
  if (state.range(0))
    reader = std::make_unique<kyv::PDF::HybridReader>(cache);
  else
    reader = std::make_unique<kyv::PDF::ElementReaderImpl>();
  kyv::Int64 elements = 0;
  for (auto _ : state) {
    for (int page = 1; page <= pages; ++page) {
      reader->Begin(doc.GetPage(page).GetSDFObj());
      elements += ReadAll(*reader);
      reader->End();
    }
  }
  state.counters["elements/s"] = benchmark::Counter(double(elements), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordsPerSecond)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
