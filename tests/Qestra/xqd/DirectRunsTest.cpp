// A commit writes the characters of a re-set line that follow the one
// before them straight into its strings; written instead each as an
// element through the writer's comparison of states, the page's content
// comes out byte for byte the same. Each paragraph below is replaced in
// so that its lines break anew, then saved both ways.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqpage.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::ReadAll;
using test::Stream;
using test::WriteTemp;

// The first page's content as qpdf gives it decoded (empty without qpdf
// or when it fails).
std::string PageContent(const std::string& pdf) {
  const std::string qdf = pdf + ".qdf";
  const std::string command = "qpdf --qdf --object-streams=disable " + test::ShellQuote(pdf) + " " +
                              test::ShellQuote(qdf) + " 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::string();
  const std::string text = ReadAll(qdf);
  std::remove(qdf.c_str());
  const size_t page = text.find("%% Contents for page 1");
  if (page == std::string::npos) return std::string();
  const size_t from = text.find("stream\n", page);
  const size_t to = from == std::string::npos ? from : text.find("endstream", from);
  return to == std::string::npos ? std::string() : text.substr(from + 7, to - from - 7);
}

struct Saved {
  std::string content;
  int replaced = 0;
  uint64_t direct_chars = 0;  // written straight into their line's strings
};

Saved ReplaceAndSave(const std::string& in, const std::string& from, const std::string& to, bool direct,
                     const std::string& name) {
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_direct_runs_" + name +
                          (direct ? "_direct.pdf" : "_elements.pdf");
  xqPageCommitWritesRunsDirect(direct);
  ReplaceCounts counts;
  Saved saved;
  const uint64_t direct_before = xqPageCommitCharsWrittenDirect();
  EXPECT_EQ(ReplaceTextInPdf(in, out, {{from, to, false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  xqPageCommitWritesRunsDirect(true);
  saved.direct_chars = xqPageCommitCharsWrittenDirect() - direct_before;
  saved.replaced = counts.replaced;
  saved.content = PageContent(out);
  std::remove(out.c_str());
  return saved;
}

// The offset of the first byte the two differ at, or npos.
size_t FirstDifference(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return i;
  }
  return a.size() == b.size() ? std::string::npos : n;
}

std::string Pdf(const std::string& content) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>"});
}

// Lines of a paragraph, one text object each, `leading` apart from y 700.
std::string Lines(const std::vector<std::string>& lines, const std::string& before = "",
                  const std::string& state = "") {
  std::string content;
  int y = 700;
  for (const std::string& line : lines) {
    content += before + "BT /F1 11 Tf " + state + "72 " + std::to_string(y) + " Td " + line + " ET\n";
    y -= 14;
  }
  return content;
}

TEST(DirectRunsTest, AReSetParagraphIsWrittenTheSameEitherWay) {
  if (std::system("command -v qpdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf is not installed";
  const std::vector<std::string> ragged = {
      "(The alpha words of this paragraph run on over several lines,) Tj",
      "(each broken short of the measure, so that a longer alpha word) Tj",
      "(pushes the words after it down to the next line and the lines) Tj",
      "(after that break anew until the alpha paragraph ends here.) Tj",
  };
  const std::vector<std::string> justified = {
      "[(The) -250 (alpha) -400 (words) -400 (of) -400 (this) -400 (paragraph) -400 (run) -400 (on) -400 "
      "(over) -400 (lines) -400 (set) -400 (full)] TJ",
      "[(to) -380 (the) -380 (measure,) -380 (each) -380 (space) -380 (widened) -380 (so) -380 (that) -380 "
      "(the) -380 (alpha) -380 (lines) -380 (end)] TJ",
      "[(together) -420 (at) -420 (the) -420 (right) -420 (edge) -420 (of) -420 (the) -420 (column) -420 "
      "(as) -420 (they) -420 (began.)] TJ",
      "(The last alpha line is short.) Tj",
  };
  const struct {
    const char* name;
    std::string content;
    const char* from;
    const char* to;
  } cases[] = {
      {"ragged", Lines(ragged), "alpha", "omega and more"},
      {"justified", Lines(justified), "alpha", "omega and more"},
      // Two fonts and a colour change within the lines.
      {"fonts",
       "BT /F1 11 Tf 72 700 Td (The alpha words here are set ) Tj /F2 11 Tf (in bold ) Tj 0.8 0 0 rg "
       "(and in red, ) Tj 0 g /F1 11 Tf (then plain alpha again) Tj ET\n"
       "BT /F1 11 Tf 72 686 Td (on a second line that a longer alpha word pushes ) Tj /F2 11 Tf "
       "(bold words) Tj ET\n"
       "BT /F1 11 Tf 72 672 Td 0 0 0.7 rg (into, blue ) Tj 0 g (to the end of the alpha paragraph.) Tj ET\n",
       "alpha", "omega and more"},
      // Marked content about the paragraph and about a word of it.
      {"marked",
       "/P << /MCID 0 >> BDC\n" +
           Lines({"(The alpha words of a tagged paragraph run on over several) Tj",
                  "(lines, a longer alpha word pushing the words after it) Tj",
                  "(down to the next line until the paragraph ends.) Tj"}) +
           "EMC\n/Span << /MCID 1 >> BDC BT /F1 11 Tf 72 600 Td (A tagged alpha line.) Tj ET EMC\n",
       "alpha", "omega and more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp(std::string("direct_runs_") + c.name + ".pdf", Pdf(c.content));
    const Saved direct = ReplaceAndSave(in, c.from, c.to, true, c.name);
    const Saved elements = ReplaceAndSave(in, c.from, c.to, false, c.name);
    std::remove(in.c_str());
    EXPECT_GT(direct.replaced, 1);
    EXPECT_EQ(elements.replaced, direct.replaced);
    // Each way was the one taken: most of a re-set line's characters go
    // straight into its strings, and none with the switch off.
    EXPECT_GT(direct.direct_chars, 40u);
    EXPECT_EQ(elements.direct_chars, 0u);
    ASSERT_FALSE(direct.content.empty());
    // The paragraph was set anew: its lines carry text matrices of the
    // engine's, not only the file's own Td.
    EXPECT_NE(direct.content.find(" Tm"), std::string::npos);
    const size_t at = FirstDifference(direct.content, elements.content);
    EXPECT_EQ(at, std::string::npos) << "first difference at byte " << at << ": direct \""
                                     << direct.content.substr(at == std::string::npos ? 0 : at, 80)
                                     << "\", elements \""
                                     << elements.content.substr(at == std::string::npos ? 0 : at, 80) << "\"";
  }
}

}  // namespace
}  // namespace kyv::Qestra
