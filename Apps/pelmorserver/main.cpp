// pelmorserver [COMMANDS.xml | -] [-o RESULTS.xml] [--root DIR] [--errlog F] [--progress F] [--config F]
//              [--no-declaration]
// Runs a command file (standard input without one, or with "-") and writes
// the results to RESULTS.xml or standard output; the exit status is the
// run's status.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "PDF/Korvane.h"
#include "Qestra/pelmorserver/CommandServer.h"

namespace {

void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: pelmorserver [COMMANDS.xml | -] [-o RESULTS.xml] [--root DIR] [--errlog F] [--progress F] "
               "[--config F] [--no-declaration]\n"
               "  Runs the commands of COMMANDS.xml (standard input without one, or with \"-\") and writes\n"
               "  the results to RESULTS.xml or standard output.\n"
               "  --root DIR  the folder that every path of the command file resolves against and must stay\n"
               "              inside, also after \"..\" and symbolic links (default: the command file's folder;\n"
               "              for standard input the current folder); --errlog and --progress lie inside it\n");
}

int Usage() {
  PrintUsage(stderr);
  return 2;
}

// The folder that a results file is to go into must be there.
bool FolderExists(const std::string& file) {
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return true;
  const std::string folder = slash == 0 ? "/" : file.substr(0, slash);
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  // Nothing a command file or document holds may end the process with a
  // signal: what escapes the run is reported and gives a status.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelmorserver: unexpected failure: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "pelmorserver: unexpected failure\n");
  }
  return 1;
}

namespace {

int Run(int argc, char** argv) {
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
    } else if (arg == "--root") {
      if (!value(&settings.root)) return Usage();
    } else if (arg == "--errlog") {
      if (!value(&settings.error_log)) return Usage();
    } else if (arg == "--progress") {
      if (!value(&settings.progress_log)) return Usage();
    } else if (arg == "--config") {
      if (!value(&settings.configuration)) return Usage();
    } else if (arg == "--no-declaration") {
      settings.declaration = false;
    } else if (arg == "-h" || arg == "--help") {
      PrintUsage(stdout);
      return 0;
    } else if ((arg == "-" || arg[0] != '-') && !have_input) {
      input = arg;
      have_input = true;
    } else {
      return Usage();
    }
  }
  kyv::Korvane::Initialize("");
  // Without a results file the results go out as they come, not kept to
  // the end of a long run.
  if (settings.results_path.empty()) {
    std::fflush(stdout);
    settings.results_stream = STDOUT_FILENO;
  }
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
  // go to standard output: given back with a results path set, they are
  // those the file could not take.
  const bool not_written = !settings.results_path.empty() && !run.results.empty();
  if (not_written) {
    std::fprintf(stderr, "pelmorserver: %s '%s'; the results follow on standard output\n",
                 FolderExists(settings.results_path) ? "could not write the results file"
                                                     : "there is no folder for the results file",
                 settings.results_path.c_str());
  }
  if (settings.results_path.empty() || not_written) std::fwrite(run.results.data(), 1, run.results.size(), stdout);
  std::fflush(stdout);
  return run.status;
}

}  // namespace
