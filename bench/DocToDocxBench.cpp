// Binary Word to WordprocessingML: converting a 2 MB text-and-table .doc and
// a 5 MB picture-and-shape .doc.
// The document is made by bench/make_doc_bench_input.py (python-docx and
// LibreOffice); give its path in KYV_DOC_BENCH_INPUT, or leave it at
// /tmp/text_and_tables.doc. LibreOffice's own --convert-to docx of the same
// file is the peer, timed by hand beside this run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "office_b2x/WordProcessing/DocToDocx.h"

namespace {

// Converts the document named by `env` (or found at `fallback`) over and
// over; the inputs come from bench/make_doc_bench_input.py.
void ConvertDocRepeatedly(benchmark::State& state, const char* env, const char* fallback) {
  const char* given = std::getenv(env);
  const std::string path = given ? given : fallback;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    state.SkipWithError(("no input at " + path + " (see bench/make_doc_bench_input.py)").c_str());
    return;
  }
  const std::vector<kyv::UInt8> doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t out = 0;
  for (auto _ : state) {
    const std::vector<kyv::UInt8> docx = kyv::b2xtranslator::ConvertDocToDocx(doc);
    out = docx.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
  state.counters["docx_bytes"] = static_cast<double>(out);
}

void BM_DocToDocxTextAndTables(benchmark::State& state) {
  ConvertDocRepeatedly(state, "KYV_DOC_BENCH_INPUT", "/tmp/text_and_tables.doc");
}
BENCHMARK(BM_DocToDocxTextAndTables)->Unit(benchmark::kMillisecond);

// A picture-and-shape document of about 5 MB (pictures_and_shapes.doc of the
// same script): inline PNG and JPEG pictures, drawn shapes and text boxes.
void BM_DocToDocxPicturesAndShapes(benchmark::State& state) {
  ConvertDocRepeatedly(state, "KYV_DOC_PICTURE_BENCH_INPUT", "/tmp/pictures_and_shapes.doc");
}
BENCHMARK(BM_DocToDocxPicturesAndShapes)->Unit(benchmark::kMillisecond);

}  // namespace
