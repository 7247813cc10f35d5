#pragma once
// Where the benchmarks find the corpus, the sources and the program. Every
// benchmark sees these names (the build includes this header first); their
// values live in one file the build writes, so that a checkout in another
// folder reuses the compiled benchmarks from the compiler cache.
namespace kyv_bench_paths {

const char* BuiltCorpusDir();
const char* BuiltSourceDir();
const char* BuiltRastavoPath();

}  // namespace kyv_bench_paths

#define KYV_CORPUS_DIR (::kyv_bench_paths::BuiltCorpusDir())
#define KYV_SOURCE_DIR (::kyv_bench_paths::BuiltSourceDir())
#define KYV_RASTAVO_PATH (::kyv_bench_paths::BuiltRastavoPath())
