// A page whose media box has no area as read (zero, or its numbers in a
// form the syntax has not) is read on the sheet a viewer shows: its words
// are exported and found, never left out under OK.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace page_without_area {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;
using test::XliffSources;

class PageWithoutAreaTest : public ServerTest {};

// A page of one line; `boxes` its box entries as written.
std::string FoxPagePdf(const std::string& boxes) {
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R " + boxes +
                            " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream("BT /F1 12 Tf 72 700 Td (The quick brown fox) Tj ET"), HelveticaFont()});
}

std::string FoxPdf(const std::string& media) { return FoxPagePdf("/MediaBox " + media); }

TEST_F(PageWithoutAreaTest, WordsAreExportedAndFound) {
  for (const char* media : {"[0 0 1e6 1e6]", "[0 0 1e9 1e9]", "[0 0 0 0]", "[0 0 1000000 1000000]"}) {
    SCOPED_TRACE(media);
    const std::string in = WriteTemp("area_in.pdf", FoxPdf(media));
    const std::string xliff = TempPath("area.xlf");
    const std::string out = TempPath("area_out.pdf");
    const std::string body =
        "<Command Name=\"Translate Export\"><File>" + xliff +
        "</File></Command><Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
        "<From><Text>fox</Text></From><To><Text>cat</Text></To></Replace></Command>"
        "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
    const auto [run, root, results] = RunParsed(Commands(body, in));
    ASSERT_EQ(results.size(), 4u) << run.results;
    const std::vector<std::string> sources = XliffSources(test::ReadAll(xliff));
    ASSERT_EQ(sources.size(), 1u) << run.results;
    EXPECT_NE(sources[0].find("The quick brown fox"), std::string::npos) << sources[0];
    EXPECT_EQ(test::ChildText(results[2], "Found"), "1") << run.results;
    EXPECT_NE(test::PdfText(out).find("The quick brown cat"), std::string::npos) << test::PdfText(out);
    std::remove(in.c_str());
    std::remove(xliff.c_str());
    std::remove(out.c_str());
  }
}

// The page's own dictionary of the file, as qpdf shows it.
std::string FirstPageDict(const std::string& pdf) {
  return test::ShellOutput("qpdf --show-object=$(qpdf --show-pages '" + pdf +
                           "' | sed -n 's/^page 1: \\([0-9]*\\) .*/\\1/p') '" + pdf + "' 2>/dev/null");
}

// The saved file names the box the page was read and edited on, so that
// every reader shows it as the edit laid it out (each falls back its own
// way for a box without area); a box with area stays as the file wrote it.
TEST_F(PageWithoutAreaTest, TheSavedFileNamesTheBoxThePageWasEditedOn) {
  if (!test::ToolOnPath("qpdf") || !test::ToolOnPath("pdftotext")) GTEST_SKIP() << "qpdf or poppler missing";
  const struct {
    const char* boxes;  // the page's as written
    const char* saved;  // its media box in the saved file
  } cases[] = {
      {"/MediaBox [0 0 0 0]", "/MediaBox [ 0 0 612 792 ]"},
      {"/MediaBox [0 0 1e6 1e6]", "/MediaBox [ 0 0 612 792 ]"},
      {"/MediaBox [0 0 612 0]", "/MediaBox [ 0 0 612 792 ]"},
      {"/MediaBox [0 0 nan 792]", "/MediaBox [ 0 0 612 792 ]"},
      {"/MediaBox [0 0 0 0] /CropBox [10 20 410 720]", "/MediaBox [ 10 20 410 720 ]"},
      {"/MediaBox [0 0 400 720]", "/MediaBox [ 0 0 400 720 ]"},
      {"/MediaBox [400 720 0 0]", "/MediaBox [ 400 720 0 0 ]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boxes);
    const std::string in = WriteTemp("area_saved_in.pdf", FoxPagePdf(c.boxes));
    const std::string out = TempPath("area_saved_out.pdf");
    const std::string body =
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
        "<From><Text>fox</Text></From><To><Text>cat</Text></To></Replace></Command>"
        "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
    const auto [run, root, results] = RunParsed(Commands(body, in));
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(test::ChildText(results[1], "Found"), "1") << run.results;
    const std::string dict = FirstPageDict(out);
    EXPECT_NE(dict.find(c.saved), std::string::npos) << dict;
    EXPECT_NE(test::PdfText(out).find("The quick brown cat"), std::string::npos) << test::PdfText(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace page_without_area
}  // namespace kyv::Qestra
