#pragma once
// Where the tests find the shared PDF corpus: the folder named by
// $RASTAVO_CORPUS, else ../shared/corpus beside the repository (the path the
// build recorded). A clone without it still passes: every test that needs a
// corpus file skips with KYV_REQUIRE_CORPUS, which prints why.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace kyv {
namespace testing {

// The folder the tests look in, whether or not it exists.
inline const std::string& CorpusLookedFor() {
  static const std::string dir = [] {
    const char* env = std::getenv("RASTAVO_CORPUS");
    return std::string(env && *env ? env : KYV_CORPUS_DIR);
  }();
  return dir;
}

// True when the corpus folder is there.
inline bool HaveCorpus() {
  struct stat info;
  return ::stat(CorpusLookedFor().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The full path of a file of the corpus.
inline std::string CorpusPath(const std::string& name) { return CorpusLookedFor() + "/" + name; }

inline std::string CorpusMissingReason() {
  return "the shared PDF corpus is not at " + CorpusLookedFor() +
         " (set RASTAVO_CORPUS to its folder to run this test)";
}

}  // namespace testing
}  // namespace kyv

// Skips the current GoogleTest test, saying why, when the corpus is absent.
#define KYV_REQUIRE_CORPUS()                                              \
  do {                                                                    \
    if (!::kyv::testing::HaveCorpus())                                    \
      GTEST_SKIP() << ::kyv::testing::CorpusMissingReason();              \
  } while (0)
