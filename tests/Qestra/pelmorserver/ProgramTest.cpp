// The pelmorserver program: standard input or a file in, standard output
// or a file out, and the run's status as its exit status.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "Qestra/pelmorserver/ServerFixture.h"

namespace kyv::Qestra::test {
namespace {

struct Outcome {
  int status;
  std::string out;
};

// Runs the program through the shell with the input on standard input.
Outcome RunProgram(const std::string& args, const std::string& input) {
  const std::string in = ::testing::TempDir() + std::to_string(::getpid()) + "_prog_in.xml";
  { std::ofstream(in, std::ios::binary) << input; }
  const std::string command = std::string("'") + KYV_PELMORSERVER_BIN + "' " + args + " < '" + in + "' 2>/dev/null";
  Outcome o{-1, {}};
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) o.out.append(buffer, n);
    const int raw = ::pclose(pipe);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  return o;
}

TEST(PelmorServerProgram, ReadsStandardInputAndWritesStandardOutput) {
  const Outcome o = RunProgram("", Commands("<Command Name=\"Version\"/>"));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  EXPECT_NE(o.out.find("4.01 Release"), std::string::npos);
  const Outcome dash = RunProgram("- --no-declaration", Commands("<Command Name=\"Version\"/>"));
  EXPECT_EQ(dash.status, 0);
  EXPECT_EQ(dash.out.find("<?xml"), std::string::npos);
}

TEST(PelmorServerProgram, ExitStatusIsTheRunsStatus) {
  const std::string results = ::testing::TempDir() + std::to_string(::getpid()) + "_prog_results.xml";
  struct Case {
    std::string args, input;
    int status;
    bool on_stdout;
  };
  const Case cases[] = {
      {"", "<PelmorServer><Commands>", 12, true},
      {"", "\x01\x02\xff binary", 12, true},
      {"-o '" + results + "'", Commands("<Command Name=\"Nope\"/>"), 0, false},
      {"-o /nonexistent/dir/results.xml", Commands("<Command Name=\"Version\"/>"), 5, true},
      {"/nonexistent/commands.xml", "", 5, true},
      {"--bogus", "", 2, false},
  };
  for (const Case& c : cases) {
    const Outcome o = RunProgram(c.args, c.input);
    EXPECT_EQ(o.status, c.status) << c.args;
    EXPECT_EQ(o.out.find("<PelmorResults") != std::string::npos, c.on_stdout) << c.args;
  }
  EXPECT_NE(ReadAll(results).find("Unknown command 'Nope'"), std::string::npos);
}

}  // namespace
}  // namespace kyv::Qestra::test
