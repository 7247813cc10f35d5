// A plain-text file of about 500 pages converted to PDF through the text
// provider and the provider page loop (the file read, laid out, the document
// saved in memory), against LibreOffice converting the same file headless in
// the same run, its start-up included as a user meets it. The LibreOffice
// case is skipped with a message when soffice is missing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Common/WorkerVar.h"
#include "Convert/UniversalConversion.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace kyv;

// About 38 lines fit a default page: 19,000 lines short enough not to wrap
// make some 500 pages.
const std::string& TextFile() {
  static const std::string path = [] {
    const std::string p = "/tmp/kyv-text-bench-" + std::to_string(::getpid()) + ".txt";
    std::ofstream out(p, std::ios::binary);
    for (int i = 0; i < 19000; ++i)
      out << "Line " << i << " of the benchmark text, with words enough to fill part of a line.\n";
    return p;
  }();
  return path;
}

void BM_TextFileToPdf(benchmark::State& state) {
  const std::string& path = TextFile();
  Int64 pages = 0;
  for (auto _ : state) {
    PDF::PDFDoc doc;
    RefPtr<PDF::iDocumentConversion> c =
        PDF::UniversalConversion::CreateFromPathWithDoc(doc, path, WorkerVar::NewDictionary());
    if (c->TryConvert() != PDF::iDocumentConversion::eDone) {
      state.SkipWithError(c->GetErrorTextUtf8().c_str());
      return;
    }
    const char* buffer = nullptr;
    UInt32 length = 0;
    doc.GetSDFDoc()->Save(buffer, length, 0, nullptr, "%PDF-1.7");
    benchmark::DoNotOptimize(length);
    pages += doc.GetPageCount();
  }
  state.counters["pages"] = benchmark::Counter(double(pages) / double(state.iterations()));
  state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextFileToPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TextFileToPdfLibreOffice(benchmark::State& state) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice is not installed: LibreOffice's rate is not measured");
    return;
  }
  const std::string& path = TextFile();
  const std::string out = "/tmp/kyv-text-bench-out-" + std::to_string(::getpid());
  const std::string command = "soffice --headless -env:UserInstallation=file://" + out +
                              "-profile --convert-to pdf --outdir '" + out + "' '" + path + "' >/dev/null 2>&1";
  Int64 pages = 0;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("soffice failed");
      break;
    }
    state.PauseTiming();
    const std::string pdf = out + "/" + path.substr(path.find_last_of('/') + 1, path.size() - path.find_last_of('/') - 5) + ".pdf";
    FILE* p = popen(("pdfinfo '" + pdf + "' 2>/dev/null | sed -n 's/^Pages: *//p'").c_str(), "r");
    int n = 0;
    if (p != nullptr) {
      if (std::fscanf(p, "%d", &n) != 1) n = 0;
      pclose(p);
    }
    pages += n;
    state.ResumeTiming();
  }
  std::system(("rm -rf '" + out + "' '" + out + "-profile'").c_str());
  state.counters["pages"] = benchmark::Counter(double(pages) / double(std::max<Int64>(1, state.iterations())));
  state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextFileToPdfLibreOffice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
