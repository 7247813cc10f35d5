// A font without a program is drawn by a substitute, and the substitution is
// told at --verb 2 and above only.
#include <gtest/gtest.h>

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

}  // namespace
