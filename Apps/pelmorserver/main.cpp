// pelmorserver [COMMANDS.xml | -] [-o RESULTS.xml] [--errlog F] [--progress F] [--config F] [--no-declaration]
// Runs a command file (standard input without one, or with "-") and writes
// the results to RESULTS.xml or standard output; the exit status is the
// run's status.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "PDF/Korvane.h"
#include "Qestra/pelmorserver/CommandServer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: pelmorserver [COMMANDS.xml | -] [-o RESULTS.xml] [--errlog F] [--progress F] "
               "[--config F] [--no-declaration]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kyv::Qestra;
  ServerSettings settings;
  std::string input = "-";
  bool have_input = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (arg == "-o") {
      if (!value(&settings.results_path)) return Usage();
    } else if (arg == "--errlog") {
      if (!value(&settings.error_log)) return Usage();
    } else if (arg == "--progress") {
      if (!value(&settings.progress_log)) return Usage();
    } else if (arg == "--config") {
      if (!value(&settings.configuration)) return Usage();
    } else if (arg == "--no-declaration") {
      settings.declaration = false;
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if ((arg == "-" || arg[0] != '-') && !have_input) {
      input = arg;
      have_input = true;
    } else {
      return Usage();
    }
  }
  kyv::Korvane::Initialize("");
  ServerRun run{0, {}};
  if (input == "-") {
    // Read with a bound: one byte past the limit is enough to refuse.
    std::string text;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
      text.append(buffer, n);
      if (text.size() > settings.max_command_bytes) break;
    }
    run = RunCommandText(text, settings);
  } else {
    run = RunCommandFile(input, settings);
  }
  // Without a results file, or when it could not be written, the results
  // go to standard output.
  if (settings.results_path.empty() || run.status == 5) std::fwrite(run.results.data(), 1, run.results.size(), stdout);
  std::fflush(stdout);
  return run.status;
}
