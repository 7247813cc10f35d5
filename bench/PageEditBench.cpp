// Page-tree editing and page import: importing every page of a corpus file
// (186 pages) into a new document and appending them, appending blank pages
// to a new document, and removing pages from the front of a large tree.
// Counters give pages per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/PDFDoc.h"
#include "PDF/PageImport.h"
#include "PDF/PageTreeEdit.h"
#include "SDF/DocImpl.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace kyv;

// The source is opened and its page objects gathered once, before the timed loop. The loop then
// repeats the import into a fresh target document. The vector holds raw pointers, so the source
// has to stay alive until the last iteration is done.
void BM_ImportCorpusFile(benchmark::State& state) {
  const std::string path = std::string(KYV_CORPUS_DIR) + "/pdfcpu-itu-t81.pdf";
  std::unique_ptr<PDF::PDFDoc> source;
  try {
    source = std::make_unique<PDF::PDFDoc>(UString(path.c_str()));
    source->InitSecurityHandler();
  } catch (const Common::Exception&) {
    state.SkipWithError("corpus file pdfcpu-itu-t81.pdf not found");
    return;
  }
  std::vector<SDF::Obj*> pages;
  for (PDF::PageIterator it = source->PageBegin(), end = source->PageEnd(); it != end; it.Next()) {
    pages.push_back(it.Current().GetSDFObj());
  }
  for (auto _ : state) {
    PDF::PDFDoc target;
    // The cloner is bound to this iteration's target, so it is built anew with each target and
    // never carried over to the next.
    SDF::ImportObjClonerMap cloner(target.GetSDFDoc()->GetImpl());
    std::vector<SDF::Obj*> copies;
    PDF::IMPL_KYV_PDFDocImportPages(copies, target.GetSDFDoc(), pages, cloner, PDF::kImportBookmarks,
                                    PDF::kAppendPosition);
    // The pages are pushed in the order the import left them in copies, and this loop is part of
    // the measured time.
    for (SDF::Obj* copy : copies) target.PagePushBack(PDF::Page(copy));
    benchmark::DoNotOptimize(target.GetPageCount());
  }
  // A rate counter is divided by elapsed time: 186 pages over 10 iterations in 2 seconds reads as
  // 930 pages/s. With no UseRealTime on the benchmark, that time is CPU time.
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages.size()) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportCorpusFile)->Unit(benchmark::kMillisecond);

void BM_AppendBlankPages(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    PDF::PDFDoc doc;
    // The document is a local of the loop body, so its construction and destruction are timed
    // along with the appends.
    for (int i = 0; i < count; ++i) doc.PagePushBack(doc.PageCreate());
    benchmark::DoNotOptimize(doc.GetPageCount());
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(count) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AppendBlankPages)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RemoveFromFront(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // Filling the tree is kept off the clock, and timing resumes just before the first removal.
    // The document is destroyed after that point, so its teardown does count.
    state.PauseTiming();
    PDF::PDFDoc doc;
    for (int i = 0; i < count; ++i) doc.PagePushBack(doc.PageCreate());
    state.ResumeTiming();
    // Removal shifts the remaining pages down, so a new iterator at page 1 finds the next one each
    // time: with three pages, the original first, second and third go in turn, leaving an empty
    // tree.
    for (int i = 0; i < count; ++i) doc.PageRemove(PDF::PageIterator(doc.GetPages(), 1));
    benchmark::DoNotOptimize(doc.GetPageCount());
  }
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(count) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RemoveFromFront)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
