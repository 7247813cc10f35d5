#pragma once
// LibreOffice converting the same input as ours, one process per conversion,
// timed in the same run so that the ratio holds on any machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace bench {

// Times `ours()` beside soffice converting `input` to PDF (or the given
// format) in `folder` (which also holds soffice's profile), reports ours_ms,
// soffice_ms and their ratio, and removes `folder`.
template <class Ours>
void TimeBesideSoffice(benchmark::State& state, const std::string& folder, const std::string& input, Ours&& ours,
                       const char* format = "pdf") {
  std::string command = "soffice -env:UserInstallation=file://";
  command += folder;
  command += "/profile --headless --convert-to ";
  command += format;
  command += " --outdir ";
  command += folder;
  command += ' ';
  command += input;
  command += " >/dev/null 2>&1";
  // The first start creates the profile; it is not measured.
  if (std::system(command.c_str()) != 0) state.SkipWithError("soffice failed");
  double our_time = 0, their_time = 0;
  int rounds = 0;
  for (auto _ : state) {
    const auto a = std::chrono::steady_clock::now();
    ours();
    const auto b = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("soffice failed");
    const auto c = std::chrono::steady_clock::now();
    our_time += std::chrono::duration<double>(b - a).count();
    their_time += std::chrono::duration<double>(c - b).count();
    ++rounds;
  }
  if (rounds > 0 && their_time > 0) {
    state.counters["ours_ms"] = our_time / rounds * 1000;
    state.counters["soffice_ms"] = their_time / rounds * 1000;
    state.counters["ratio"] = our_time / their_time;
  }
  std::string remove = "rm -rf ";
  remove += folder;
  std::system(remove.c_str());
}

// Times soffice alone converting `input` to PDF into `folder` (which also
// holds its profile), for benchmarks that time ours in a case of their own.
// Skips with a message when soffice is not installed.
inline void TimeSofficeAlone(benchmark::State& state, const std::string& folder, const std::string& input) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    state.SkipWithError("LibreOffice (soffice) is not installed");
    return;
  }
  const std::string convert = "soffice -env:UserInstallation=file://" + folder + "/profile --headless --convert-to pdf --outdir " +
                              folder + " " + input + " >/dev/null 2>&1";
  // The first start sets up the profile; it is not measured.
  std::system(convert.c_str());
  for (auto _ : state) {
    if (std::system(convert.c_str()) != 0) {
      state.SkipWithError("soffice failed");
      break;
    }
  }
}

}  // namespace bench
