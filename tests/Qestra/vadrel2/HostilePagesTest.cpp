// Content streams shaped to strain the analysis: deep nesting, many
// fragments, paths and images, huge numbers and broken operators. Each
// page is analysed and written out; the work stays bounded by the caps.
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>

#include "GalleyFixture.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "fuzz/PageAnalysisFuzzKit.h"

namespace kyv::Qestra {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class HostilePages : public test::GalleyTest {
protected:
  // Returns the analysis status; the page's text must come out as well.
  int Run(const std::string& content, PageAnalysis* a) {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_hostile.pdf";
    std::ofstream(path, std::ios::binary)
        << kyv::testing::PageAnalysisFuzzPdf(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    AnalysisOptions o;
    o.features = 0x740411;
    const int status = AnalysePdfPage(path, 0, o, a);
    std::string text;
    WritePageText(path, 0, o, &text);
    return status;
  }
};

TEST_F(HostilePages, CapsHoldAndNothingCrashes) {
  const std::string cases[] = {
      Repeat("q ", 20000) + "BT /F1 12 Tf 72 700 Td (deep) Tj ET" + Repeat(" Q", 20000),
      // Lines deep under nested clips: each line's questions about its
      // parents stay bounded.
      Repeat("q 0 0 612 792 re W n ", 20000) + "BT /F1 12 Tf 72 780 Td " + Repeat("0 -9 Td (word and more) Tj ", 3000) +
          "ET" + Repeat(" Q", 20000),
      "BT /F5 10 Tf " + Repeat("(w) Tj 3 0 Td ", 15000) + "ET",
      "BT /F9 8 Tf " + Repeat("0 -9 Td (line of text) Tj ", 3000) + "ET",
      Repeat("0 0 m 600 0 l 600 1 l S 300 0 m 300 790 l S ", 6000),
      Repeat("q 5 0 0 5 10 10 cm /Im1 Do Q ", 12000) + "BT /F1 12 Tf 72 700 Td (kept) Tj ET",
      "BI /W 4 /H 4 /CS /G /BPC 8 ID " + std::string(16, '\x7f') + " EI BT /F2 1e30 Tf 1e30 1e30 Td (huge) Tj ET",
      Repeat("/P <</MCID 0>> BDC ", 5000) + "BT /F3 12 Tf 72 700 Td (marked) Tj ET" + Repeat(" EMC", 5000),
      "BT /F13 12 Tf 72 700 Td (abc) Tj /F14 12 Tf (def) Tj 3 Tr (clip) Tj 7 Tr (only) Tj ET",
      "BT /F1 12 Tf 1 0 0 -1 72 700 Tm (mirrored) Tj 0 1 -1 0 300 300 Tm (turned) Tj ET",
      "BT /F1 0 Tf 72 700 Td (zero size) Tj /F1 -12 Tf (negative) Tj ET",
      "BT /F99 12 Tf (missing font) Tj ET 1 2 3 re f ) ( << >> [ ] ] } { Tj TJ Td",
  };
  for (const std::string& content : cases) {
    PageAnalysis a;
    Run(content, &a);
    size_t paragraphs = 0;
    for (const auto& g : a.galleys) {
      EXPECT_LE(g.paragraphs.size(), 149u);
      paragraphs += g.paragraphs.size();
    }
    EXPECT_LE(a.pictures.size(), 10000u);
  }
}

TEST_F(HostilePages, RandomContentStreams) {
  // Fixed seeds: the same streams each run.
  const char* const tokens[] = {"BT", "ET", "q", "Q", "/F1 12 Tf", "/F6 30 Tf", "(word)", "Tj", "TJ", "[(a) -300 (b)]",
                                "Td", "TD", "Tm", "cm", "re", "m", "l", "c", "h", "f", "S", "n", "W", "/Im1 Do",
                                "BDC", "EMC", "/P1", "<<", ">>", "0", "1", "72", "700", "-14", "1e9", "3 Tr", "T*"};
  std::mt19937 random(12345);
  for (int round = 0; round < 60; ++round) {
    std::string content;
    const int n = int(random() % 400);
    for (int i = 0; i < n; ++i) {
      content += tokens[random() % (sizeof tokens / sizeof *tokens)];
      content += ' ';
    }
    PageAnalysis a;
    Run(content, &a);
  }
}

}  // namespace
}  // namespace kyv::Qestra
