// Replays the committed reproducers of one fuzz target through its entry
// function, built without sanitizers by the ordinary compiler, so that a fault
// a fuzzer once found fails the test run if it comes back. The folder is
// listed when the test runs: a reproducer dropped into it needs no change to
// the build.
//
//   fuzz_replay <target> <folder>
//
// A crash, a trap or an abort ends the process (the test fails, naming the
// file it was on); an entry function that returns non-zero fails the run too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/replay/ReplayTargets.h"

namespace {

// Reproducers are small; a stray large file in the folder is a mistake to
// report, not something to read into memory whole.
constexpr std::uintmax_t kMaxInputBytes = 16u << 20;

int Usage() {
  std::fprintf(stderr, "usage: fuzz_replay <target> <folder>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::string name = argv[1];
  const kyv::fuzz::ReplayTarget* target = kyv::fuzz::FindReplayTarget(name);
  if (target == nullptr) {
    std::fprintf(stderr, "fuzz_replay: no fuzz target named %s (is tests/fuzz/%s.cpp missing?)\n", name.c_str(),
                 name.c_str());
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path folder = argv[2];
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec && ec != std::errc::no_such_file_or_directory) {
    std::fprintf(stderr, "fuzz_replay: cannot list %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::printf("%s: no reproducers in %s\n", name.c_str(), folder.c_str());
    return 0;
  }
  if (target->initialize != nullptr) {
    // libFuzzer hands its own command line to the initializer.
    int fuzz_argc = 1;
    char** fuzz_argv = argv;
    target->initialize(&fuzz_argc, &fuzz_argv);
  }
  int failures = 0;
  for (const fs::path& file : files) {
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxInputBytes) {
      std::fprintf(stderr, "%s: %s: %s\n", name.c_str(), file.filename().c_str(),
                   ec ? ec.message().c_str() : "larger than a reproducer may be (16 MB)");
      ++failures;
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The input sits in a buffer of exactly its size, as libFuzzer gives it,
    // so that a read past its end lands where a debugger or valgrind sees it.
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    // Named before it runs: a crash ends the process, and this is the last line.
    std::printf("%s: %s (%zu bytes)\n", name.c_str(), file.filename().c_str(), bytes.size());
    std::fflush(stdout);
    if (target->test_one_input(data.get(), bytes.size()) != 0) {
      std::fprintf(stderr, "%s: %s: the entry function refused the input\n", name.c_str(), file.filename().c_str());
      ++failures;
    }
  }
  std::printf("%s: %zu reproducers replayed, %d failed\n", name.c_str(), files.size(), failures);
  return failures == 0 ? 0 : 1;
}
