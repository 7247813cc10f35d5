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

// Runs the program through the shell with the input on standard input
// (and its standard error after its standard output when asked).
Outcome RunProgram(const std::string& args, const std::string& input, bool with_errors = false) {
  const std::string in = TempPath("prog_in.xml");
  { std::ofstream(in, std::ios::binary) << input; }
  const std::string command = std::string("'") + KYV_PELMORSERVER_BIN + "' " + args + " < '" + in + (with_errors ? "' 2>&1" : "' 2>/dev/null");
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
  const std::string results = TempPath("prog_results.xml");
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

// Refusals that name their cause, on standard error or in the results.
TEST(PelmorServerProgram, RefusalsSayWhatIsWrong) {
  const std::string folder = ::testing::TempDir();
  struct Case {
    std::string args;
    std::string said;
  };
  const Case cases[] = {
      {"-o /nonexistent/dir/results.xml", "there is no folder for the results file"},
      {"'" + folder + "'", "is a folder"},
      {"--help", "--root DIR"},
  };
  for (const Case& c : cases) {
    const Outcome o = RunProgram(c.args, Commands("<Command Name=\"Version\"/>"), true);
    EXPECT_NE(o.out.find(c.said), std::string::npos) << c.args << ": " << o.out;
  }
}

// The configuration: its "SWITCHES" reach the galley toolkit (switch 21
// keeps Begin Edit to galleys marked "TextPlus", which the fixture has
// none of, so the export holds no unit), its "SERVER" section names the
// translation template, and one that does not read stops the run.
TEST(PelmorServerProgram, TheConfigurationSetsTheToolkitSwitchesAndTheServerDefaults) {
  const std::string dir = TempPath("config_");
  const std::string xliff = dir + "out.xlf", templ = dir + "markup.prefs";
  {
    std::ofstream(templ, std::ios::binary) << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
                                              "[DOC MARKUP]\nStart =<units>;\nEnd =</units>;\n[-- END --]\n"
                                              "[PARA MARKUP]\nStart =<u id='[FID]'>;\nEnd =</u>;\n[-- END --]\n";
    std::ofstream(dir + "switches.prefs", std::ios::binary)
        << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n[SWITCHES]\n21=1;\n[-- END --]\n";
    std::ofstream(dir + "server.prefs", std::ios::binary)
        << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n[SERVER]\nTranslationTemplate=" << templ
        << ";\n[-- END --]\n";
  }
  const std::string export_file =
      Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", ServerData("two_pages.pdf"));
  auto units = [&](const std::string& args) {
    std::remove(xliff.c_str());
    const Outcome o = RunProgram(args, export_file);
    EXPECT_EQ(o.status, 0) << args << o.out;
    const std::string x = ReadAll(xliff);
    size_t n = 0;
    for (size_t at = x.find("<trans-unit"); at != std::string::npos; at = x.find("<trans-unit", at + 1)) ++n;
    for (size_t at = x.find("<u id="); at != std::string::npos; at = x.find("<u id=", at + 1)) ++n;
    return std::make_pair(n, x);
  };
  // The fixtures and the scratch folder lie apart: the root holds both.
  const auto plain = units("--root /");
  EXPECT_GT(plain.first, 2u) << plain.second;
  EXPECT_NE(plain.second.find("<xliff"), std::string::npos);
  const auto only_text_plus = units("--root / --config '" + dir + "switches.prefs'");
  EXPECT_EQ(only_text_plus.first, 0u) << only_text_plus.second;
  const auto templated = units("--root / --config '" + dir + "server.prefs'");
  EXPECT_EQ(templated.first, plain.first) << templated.second;
  EXPECT_EQ(templated.second.find("<xliff"), std::string::npos) << templated.second;
  EXPECT_NE(templated.second.find("<units><u id='"), std::string::npos) << templated.second;
  const Outcome missing = RunProgram("--root / --config '" + dir + "none.prefs'", export_file);
  EXPECT_EQ(missing.status, 5) << missing.out;
  EXPECT_NE(missing.out.find("<Status>Error</Status>"), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("none.prefs"), std::string::npos) << missing.out;
  for (const char* f : {"out.xlf", "markup.prefs", "switches.prefs", "server.prefs"}) std::remove((dir + f).c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test
