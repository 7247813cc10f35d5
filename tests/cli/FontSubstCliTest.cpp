// A font without a program is drawn by a substitute, and the substitution is
// told at --verb 2 and above only.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRunner.h"
#include "cli/RenderPdfKit.h"

namespace {

TEST(FontSubstCli, SubstitutionIsReportedFromVerbosityTwo) {
  cli::PdfPage page;
  page.media_box = "0 0 200 100";
  page.content = "BT /F1 24 Tf 10 40 Td (Hello) Tj ET";
  page.resources = "/Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /Verdana,Bold "
                   "/Encoding /WinAnsiEncoding >> >>";
  cli::TempFolder folder;
  folder.Write("doc.pdf", cli::MakePdf({page}));
  struct Case {
    const char* verbosity;
    bool told;
  };
  for (const Case c : {Case{"1", false}, Case{"2", true}, Case{"3", true}}) {
    cli::Result result =
        cli::RunRastavoIn(folder.Path(), {"-o", "out", "--dpi", "20", "--verb", c.verbosity, "doc.pdf"});
    EXPECT_EQ(result.status, 0) << c.verbosity;
    const std::string all = result.out + result.err;
    EXPECT_EQ(all.find("Font substituted: Verdana,Bold is drawn with Helvetica-Bold") != std::string::npos, c.told)
        << c.verbosity << ": " << all;
  }
}

// A run keeps the substitutes it chose for the runs after it, which then
// need not start fontconfig: the next run takes the face the store names
// (here renamed in the file, to show where it came from), and a run after a
// change of what the choice depends on ranks again.
TEST(FontSubstCli, ALaterRunTakesTheSubstituteKeptByAnEarlierOne) {
  cli::PdfPage page;
  page.media_box = "0 0 200 100";
  page.content = "BT /F1 24 Tf 10 40 Td (ABC) Tj ET";
  page.resources = "/Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /SomeGreek "
                   "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /Alpha /Beta /Gamma] >> >> >>";
  cli::TempFolder folder;
  folder.Write("doc.pdf", cli::MakePdf({page}));
  folder.Write("watched.conf", "<fontconfig/>");
  const std::string store = folder.Path() + "/store";
  ::setenv("RASTAVO_SUBSTITUTE_CACHE", store.c_str(), 1);
  auto told = [&] {
    cli::Result result = cli::RunRastavoIn(folder.Path(), {"-o", "out", "--dpi", "20", "--verb", "2", "doc.pdf"});
    EXPECT_EQ(result.status, 0);
    const std::string all = result.out + result.err;
    const std::string lead = "Font substituted: SomeGreek is drawn with ";
    const size_t at = all.find(lead);
    if (at == std::string::npos) return std::string();
    return all.substr(at + lead.size(), all.find('\n', at) - at - lead.size());
  };
  const std::string first = told();
  ASSERT_FALSE(first.empty()) << "a face for the Greek letters";
  std::string text;
  {
    std::ifstream in(store);
    std::stringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  const size_t face = text.find("\nface\t");
  ASSERT_NE(face, std::string::npos) << text;
  const size_t family = text.rfind('\t', text.find('\n', face + 1));
  // Renamed, and watching one more file.
  std::string changed = text.substr(0, family + 1) + "Kept Family" + text.substr(text.find('\n', face + 1));
  changed += "input\t-\t" + folder.Path() + "/appears.conf\n";
  std::ofstream(store) << changed;
  EXPECT_EQ(told(), "Kept Family") << "taken from the store";
  folder.Write("appears.conf", "<fontconfig/>");
  EXPECT_EQ(told(), first) << "ranked again once an input changed";
  EXPECT_EQ(told(), first);
  ::unsetenv("RASTAVO_SUBSTITUTE_CACHE");
}

// The store is written in batches; the choices a batch has not written yet
// are kept once a page fails, before the failure is told, so that a run
// stopped after it (here killed as soon as it tells it, while it draws a
// long page after the damaged one) leaves them for the next run. Three
// fonts ranked: the batches write the first two at once, the third waited
// for the end of the process.
TEST(FontSubstCli, ChoicesAreKeptWhenAPageFailsEvenIfTheRunIsThenStopped) {
  std::string fonts, text;
  for (int i = 0; i < 3; ++i) {
    fonts += " /F" + std::to_string(i) + " << /Type /Font /Subtype /TrueType /BaseFont /KeptGreek" +
             std::to_string(i) +
             " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /Alpha /Beta /Gamma] >> >>";
    text += "/F" + std::to_string(i) + " 24 Tf 10 " + std::to_string(20 + 30 * i) + " Td (ABC) Tj\n";
  }
  // A page of much work after the damaged one.
  std::string long_page;
  for (int i = 0; i < 4000; ++i)
    long_page += std::to_string(i % 97) + " " + std::to_string(i % 89) + " m 590 " + std::to_string(i % 777) +
                 " l 7 " + std::to_string(780 - i % 701) + " 300 9 600 700 c 30 w S\n";
  std::string cut;
  for (int i = 0; i < 40; ++i) cut += "0 0 1 rg 0 0 9 9 re f\n";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font <<" + fonts +
                           " >> >> /Contents ";
  // Pages 1, 2 (cut short: its content is the file's last object) and 3.
  const std::string whole = kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>",
       page + "4 0 R >>", "<< /Length " + std::to_string(text.size() + 6) + " >>\nstream\nBT\n" + text + "ET\nendstream",
       page + "8 0 R >>", page + "6 0 R >>",
       "<< /Length " + std::to_string(long_page.size()) + " >>\nstream\n" + long_page + "\nendstream",
       "<< /Length " + std::to_string(cut.size()) + " >>\nstream\n" + cut + "\nendstream"});
  cli::TempFolder folder;
  folder.Write("doc.pdf", whole.substr(0, whole.rfind("0 0 1 rg") - 40));
  const std::string store = folder / "store";
  ::setenv("RASTAVO_SUBSTITUTE_CACHE", store.c_str(), 1);
  const std::string out = folder / "out";
  std::vector<std::string> args{KYV_RASTAVO_BIN, "-o", out, "--dpi", "600", folder / "doc.pdf"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  std::string told;
  char buffer[4096];
  ssize_t n;
  while (told.find("is damaged") == std::string::npos && (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    told.append(buffer, size_t(n));
  kill(pid, SIGKILL);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ::unsetenv("RASTAVO_SUBSTITUTE_CACHE");
  ASSERT_NE(told.find("Page 2 in doc.pdf is damaged"), std::string::npos) << told;
  std::ifstream in(store);
  std::stringstream all;
  all << in.rdbuf();
  const std::string kept = all.str();
  // A choice is a face, or none where no installed face covers the text.
  size_t choices = 0;
  for (const char* kind : {"\nface\t", "\nnone\t"})
    for (size_t at = kept.find(kind); at != std::string::npos; at = kept.find(kind, at + 1)) ++choices;
  EXPECT_EQ(choices, 3u) << kept;
}

}  // namespace
