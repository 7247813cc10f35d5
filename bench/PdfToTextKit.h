#pragma once
// pdftotext reading a file, the yardstick the text benchmarks are measured
// against.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace bench {

// Times `pdftotext -q <options> '<path>'` once per iteration; skips when
// pdftotext is not installed or fails.
inline void TimePdfToText(benchmark::State& state, const std::string& options, const std::string& path) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
    state.SkipWithError("pdftotext is not installed");
    return;
  }
  std::string command = "pdftotext -q ";
  if (!options.empty()) {
    command += options;
    command += ' ';
  }
  command += '\'';
  command += path;
  command += "' /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("pdftotext failed");
      return;
    }
  }
}

}  // namespace bench
