// A font without a program is drawn by a substitute, and the substitution is
// told at --verb 2 and above only.
#include <gtest/gtest.h>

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

}  // namespace
