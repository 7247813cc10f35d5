// Pages a second through the front end's page loop (draw, encode to PNG,
// write) on 1, 2, 4 and 8 threads: the scaling is the figure. A 14-page
// corpus paper at 150 dpi. BM_PageLoop draws pages side by side, each
// thread from an instance of the document of its own; BM_PageLoopOneDocument
// reads the document from one thread at a time, as for input that cannot be
// read twice.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Apps/DocumentAccess.h"
#include "Apps/InputWalk.h"
#include "Apps/Options.h"
#include "Apps/Rastavo.h"
#include "PDF/Korvane.h"

namespace {

const char* Quiet(kyv::Int32, const char*, void*) { return nullptr; }

// A document that offers no second instance.
class OnlyDocument : public rastavo::Document {
public:
  explicit OnlyDocument(std::unique_ptr<rastavo::Document> inner) : m_inner(std::move(inner)) {}
  bool InitSecurityHandler() override { return m_inner->InitSecurityHandler(); }
  bool InitStdSecurityHandler(const kyv::UString& password) override {
    return m_inner->InitStdSecurityHandler(password);
  }
  kyv::Int32 GetPageCount() override { return m_inner->GetPageCount(); }
  kyv::PDF::PDFDoc* GetPDFDoc() override { return m_inner->GetPDFDoc(); }

private:
  std::unique_ptr<rastavo::Document> m_inner;
};

std::unique_ptr<rastavo::Document> OpenOnly(const std::string& path) {
  return std::make_unique<OnlyDocument>(rastavo::DocumentAccess::Open(path));
}

void RunPageLoop(benchmark::State& state) {
  const std::string pdf = std::string(KYV_CORPUS_DIR) + "/pdfjs-tracemonkey_with_editable_annotations.pdf";
  if (!std::filesystem::exists(pdf)) {
    state.SkipWithError("corpus file missing");
    return;
  }
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("rastavo_pageloop_bench_" + std::to_string(::getpid()));
  constexpr int kPages = 14;
  for (auto _ : state) {
    std::vector<std::string> texts{"rastavo", "-o", out.string(), "--noprompt", "--dpi", "150", pdf};
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    rastavo::Options options;
    options.m_threads = static_cast<kyv::Int32>(state.range(0));
    options.m_callback = Quiet;
    std::string program = "/nowhere";
    benchmark::DoNotOptimize(rastavo::Run(static_cast<int>(argv.size()), argv.data(), options, &program));
    kyv::Korvane::Terminate(0);
  }
  std::filesystem::remove_all(out);
  state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * kPages, benchmark::Counter::kIsRate);
}
void BM_PageLoop(benchmark::State& state) { RunPageLoop(state); }
BENCHMARK(BM_PageLoop)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageLoopOneDocument(benchmark::State& state) {
  rastavo::SetDocumentOpener(OpenOnly);
  RunPageLoop(state);
  rastavo::SetDocumentOpener(nullptr);
}
BENCHMARK(BM_PageLoopOneDocument)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first page of a document at 72 dpi to PNG, as a batch of thumbnails
// renders it: a text page, an image page, a CJK page drawn with a
// substitute font, and an AES-256 encrypted file. Process CPU time counts what every thread burns,
// the pool's idle workers included: a worker woken for work it cannot get
// shows here and not in the wall time.
void BM_FirstPage(benchmark::State& state) {
  struct File {
    const char* name;
    const char* password;
  };
  static const File kFiles[] = {{"pdf20-Simple-PDF-2.0-file.pdf", ""},
                                {"ocrmypdf-cmyk.pdf", ""},
                                {"pdfcpu-korean.pdf", ""},
                                {"pikepdf-graph-encrypted.pdf", "user"}};
  const File& file = kFiles[state.range(0)];
  const std::string pdf = std::string(KYV_CORPUS_DIR) + "/" + file.name;
  if (!std::filesystem::exists(pdf)) {
    state.SkipWithError("corpus file missing");
    return;
  }
  state.SetLabel(file.name);
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("rastavo_firstpage_bench_" + std::to_string(::getpid()));
  for (auto _ : state) {
    std::vector<std::string> texts{"rastavo", "-o", out.string(), "--noprompt", "--dpi", "72", "--pages", "1"};
    if (*file.password != 0) texts.insert(texts.end(), {"--pass", file.password});
    texts.push_back(pdf);
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    rastavo::Options options;
    options.m_callback = Quiet;
    std::string program = "/nowhere";
    benchmark::DoNotOptimize(rastavo::Run(static_cast<int>(argv.size()), argv.data(), options, &program));
    kyv::Korvane::Terminate(0);
  }
  std::filesystem::remove_all(out);
}
BENCHMARK(BM_FirstPage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
