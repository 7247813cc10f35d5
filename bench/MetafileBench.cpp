// Metafiles converted to one-page PDF files per second: our conversion (the
// file read, played, the document saved in memory) against LibreOffice
// converting the same files in one headless run, its start-up included as a
// user meets it. The LibreOffice case is skipped with a message when
// soffice is missing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Common/WorkerVar.h"
#include "Convert/UniversalConversion.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace kyv;

// Keeps only the files that can be opened, so a partial corpus shortens the list instead of
// failing. Both benchmarks take their files from here and so convert the same set; an empty result
// makes them skip.
std::vector<std::string> MetafileSet() {
  const std::string base = std::string(KYV_CORPUS_DIR) + "/../office-corpus/";
  std::vector<std::string> out;
  for (const char* f : {"emf/61294.emf", "emf/SimpleEMF_mac.emf", "emf/jack-sign.emf", "emf/vector_image.emf",
                        "wmf/60677.wmf", "wmf/64716_image1.wmf", "wmf/64716_image3.wmf", "wmf/santa.wmf"}) {
    if (std::ifstream(base + f).good()) out.push_back(base + f);
  }
  return out;
}

void BM_MetafileToPdf(benchmark::State& state) {
  const std::vector<std::string> files = MetafileSet();
  if (files.empty()) {
    state.SkipWithError("the office corpus is missing");
    return;
  }
  size_t converted = 0;
  for (auto _ : state) {
    for (const std::string& path : files) {
      // A new document for each file keeps pages from piling up. The conversion is declared after
      // it and is therefore released first, while its document still exists.
      PDF::PDFDoc doc;
      RefPtr<PDF::iDocumentConversion> c =
          PDF::UniversalConversion::CreateFromPathWithDoc(doc, path, WorkerVar::NewDictionary());
      if (c->TryConvert() != PDF::iDocumentConversion::eDone) {
        state.SkipWithError(("conversion failed: " + path).c_str());
        return;
      }
      const char* buf = nullptr;
      UInt32 size = 0;
      doc.GetSDFDoc()->Save(buf, size, 0, nullptr, "%PDF-1.7");
      benchmark::DoNotOptimize(buf);
      ++converted;
    }
  }
  // The library divides by the elapsed time: 8 files over 10 iterations count as 80.
  state.counters["files/s"] = benchmark::Counter(double(converted), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MetafileToPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MetafileToPdfLibreOffice(benchmark::State& state) {
  const std::vector<std::string> files = MetafileSet();
  if (files.empty()) {
    state.SkipWithError("the office corpus is missing");
    return;
  }
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("soffice is not installed: LibreOffice's rate is not measured");
    return;
  }
  // The process id keeps the output and profile directories of simultaneous runs apart.
  const std::string out = "/tmp/kyv-metafile-bench-" + std::to_string(::getpid());
  // A separate user profile keeps this run off the one a LibreOffice already open on the machine
  // may be using.
  std::string command = "soffice --headless -env:UserInstallation=file://" + out +
                        "-profile --convert-to pdf --outdir '" + out + "'";
  for (const std::string& f : files) command += " '" + f + "'";
  command += " >/dev/null 2>&1";
  size_t converted = 0;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("soffice failed");
      // Leaves the loop rather than the function, so the directories are still removed below.
      break;
    }
    converted += files.size();
  }
  std::system(("rm -rf '" + out + "' '" + out + "-profile'").c_str());
  state.counters["files/s"] = benchmark::Counter(double(converted), benchmark::Counter::kIsRate);
}
// The conversion runs in a child process, whose work this process's CPU time would miss, so the
// rate needs wall-clock time.
BENCHMARK(BM_MetafileToPdfLibreOffice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
