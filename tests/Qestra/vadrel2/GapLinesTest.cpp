// Text output writes the space between paragraphs and galleys as empty
// lines when the document asks for paragraph and galley gaps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "GalleyFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "fuzz/PageAnalysisFuzzKit.h"

namespace kyv::Qestra {
namespace {

class GapLines : public test::GalleyTest {};

TEST_F(GapLines, GapsBetweenParagraphsAndGalleysBecomeEmptyLines) {
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (First paragraph line one) Tj 0 -12 Td (and its second line.) Tj ET\n"
      "BT /F1 10 Tf 72 664 Td (Second paragraph after a gap) Tj 0 -12 Td (and its second line.) Tj ET\n"
      "BT /F1 10 Tf 72 640 Td (Third paragraph right after) Tj 0 -12 Td (and its second line.) Tj ET\n"
      "BT /F1 10 Tf 72 400 Td (A galley far below the others) Tj 0 -12 Td (and its second line.) Tj ET\n";
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_gaplines.pdf";
  std::ofstream(path, std::ios::binary)
      << kyv::testing::PageAnalysisFuzzPdf(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  auto text = [&](uint32_t extra) {
    AnalysisOptions o;
    o.features = kDefaultFeatures | extra;
    std::string out;
    EXPECT_EQ(WritePageText(path, 0, o, &out), 0) << yzvErrorMessage();
    return out;
  };
  const std::string plain = text(0);
  const std::string paras = text(kFeatParaGaps);
  const std::string both = text(kFeatParaGaps | kFeatGalleyGaps);
  auto blank_lines = [](const std::string& s) {
    int n = 0;
    for (size_t i = s.find("\n\n"); i != std::string::npos; i = s.find("\n\n", i + 1)) ++n;
    return n;
  };
  // The gap of three lines after the first paragraph is one empty line;
  // the third paragraph follows at its line spacing and gets none.
  EXPECT_EQ(paras.find("second line.\n\nSecond"), plain.find("second line.\nSecond")) << paras;
  EXPECT_NE(paras.find("second line.\nThird"), std::string::npos) << paras;
  EXPECT_EQ(blank_lines(paras), blank_lines(plain) + 1) << paras;
  // A galley apart from the one before (not in its chain) takes one more.
  EXPECT_EQ(blank_lines(both) - blank_lines(paras), 1) << both;
  EXPECT_NE(both.find("\n\n\nA galley"), std::string::npos) << both;
  std::remove(path.c_str());
}

TEST(LineAdvance, LinesAGapHolds) {
  YZVStyle snapping;
  snapping.lineSnap = 1;
  const YzvRect above{710, 0, 700, 100};
  const struct {
    float next_top;
    const YZVStyle* style;
    int lines;
  } cases[] = {
      {700 - 12 * 1.2f * 0.8f, nullptr, 1},  // most of a line counts as one
      {700 - 12 * 1.2f * 0.6f, nullptr, 0},
      {700 - 12 * 1.2f, nullptr, 1},
      {700 - 12 * 1.2f * 1.6f, nullptr, 1},
      {700 - 12 * 1.2f * 1.6f, &snapping, 2},
      {700 - 12 * 1.2f * 3, nullptr, 3},
      {705, nullptr, 0},  // overlapping lines hold none
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lineAdvanceCount(c.style, 0, above, YzvRect{c.next_top, 0, c.next_top - 10, 100}, 12), c.lines)
        << c.next_top;
  }
  EXPECT_EQ(lineAdvanceCount(nullptr, 0, above, YzvRect{0, 0, -10, 100}, 0), 0) << "no line height";
  // Vertical lines advance across: right to left for flag 0x20.
  EXPECT_EQ(lineAdvanceCount(nullptr, kRunVerticalA, YzvRect{700, 100, 600, 110}, YzvRect{700, 136, 600, 146}, 12), 2);
  EXPECT_EQ(lineAdvanceCount(nullptr, kRunVerticalB, YzvRect{700, 136, 600, 146}, YzvRect{700, 100, 600, 110}, 12), 2);
}

}  // namespace
}  // namespace kyv::Qestra
