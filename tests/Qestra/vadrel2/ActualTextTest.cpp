// A rewritten galley keeps the ActualText its glyphs stood for: a flag
// drawn as one glyph, a ligature standing for "fi" and a span over several
// glyphs read as before after a replace elsewhere on their line; a glyph a
// replace takes away takes its span with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "FindFixture.h"
#include "support/PageFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Replace.h"

namespace kyv::Qestra {
namespace {

std::string ActualTemp(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + "_actual_" + name;
}

// One line in Helvetica: "Hello", a flag drawn as one glyph whose own
// mapping is a private-use character, "world", "fine" whose "fi" is one
// ligature glyph (mapped to U+FB01), "day" and "ok" drawn as the glyphs "q"
// and "z" by two strings in one span.
std::string ActualTextPdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /A def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfrange <20> <7E> <0020> endbfrange\n"
      "2 beginbfchar <A4> <E001> <AE> <FB01> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  const std::string content =
      "BT /F1 10 Tf 10 50 Td (Hello ) Tj /Span << /ActualText <FEFFD83CDDEED83CDDE9> >> BDC (\\244) Tj EMC "
      "( world ) Tj /Span << /ActualText (fi) >> BDC (\\256) Tj EMC (ne day ) Tj "
      "/Span << /ActualText (ok) >> BDC (q) Tj (z) Tj EMC ( end) Tj ET\n";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
       "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream"});
}

std::string FirstLine(const std::string& pdf) {
  const std::string text = test::PdfText(pdf, 1, 1);
  return text.substr(0, text.find('\n'));
}

const char kFlag[] = "\xF0\x9F\x87\xAE\xF0\x9F\x87\xA9";

TEST(ActualTextTest, AReplaceElsewhereOnTheLineKeepsWhatItsGlyphsStoodFor) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = ActualTemp("in.pdf"), out = ActualTemp("out.pdf");
  std::ofstream(in, std::ios::binary) << ActualTextPdf();
  const std::string before = FirstLine(in);
  ASSERT_EQ(before, std::string("Hello ") + kFlag + " world fine day ok end");
  const struct {
    const char *from, *to;
    std::string want;
  } cases[] = {
      // The galley is rewritten; every span that stood whole reads as before.
      {"world", "earth", std::string("Hello ") + kFlag + " earth fine day ok end"},
      {"Hello", "Hi", std::string("Hi ") + kFlag + " world fine day ok end"},
      // The word holding the ligature is replaced: the new word reads as
      // itself, no "fi" is left over it or near it.
      {"fine", "good", std::string("Hello ") + kFlag + " world good day ok end"},
      {"fine", "fun", std::string("Hello ") + kFlag + " world fun day ok end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_EQ(FirstLine(out), c.want);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A replace that takes one of a span's glyphs away splits it: the span goes,
// the glyph left reads as its own character and the new one as itself.
TEST(ActualTextTest, ASpanWhoseGlyphsAReplaceSplitIsNotWrittenAgain) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = ActualTemp("split_in.pdf"), out = ActualTemp("split_out.pdf");
  std::ofstream(in, std::ios::binary) << ActualTextPdf();
  ReplaceCounts counts;
  // "q", the first glyph of the span reading "ok".
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"q", "x", true, false, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::string line = FirstLine(out);
  EXPECT_EQ(line, std::string("Hello ") + kFlag + " world fine day xz end");
  EXPECT_EQ(line.find("ok"), std::string::npos) << line;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
