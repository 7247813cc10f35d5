// A save whose content an edit writes again elsewhere goes whole with all
// it holds, and the commit's reading passes over it: what is drawn after
// it takes the state it found (colour, font, spacing set before it), what
// is set between such saves holds, and nothing set inside one holds past
// its restore.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "support/PageFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Replace.h"

namespace kyv::Qestra {
namespace {

std::string SavesTemp(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + "_saves_" + name;
}

// A letter-size page in Courier (/F1, 600 units a glyph).
std::string CourierPage(const std::string& content) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
       "/LastChar 126 /Widths " + widths + " >>"});
}

struct Rgb {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  // The darkest pixel of a box (page points from the top left, 72 dpi).
  std::array<int, 3> Darkest(int x0, int y0, int x1, int y1) const {
    std::array<int, 3> best{255, 255, 255};
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
        const unsigned char* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3];
        if (p[0] + p[1] + p[2] < best[0] + best[1] + best[2]) best = {p[0], p[1], p[2]};
      }
    }
    return best;
  }
};

Rgb RenderRgb(const std::string& pdf) {
  Rgb g;
  const std::string base = pdf + ".rgb";
  if (std::system(("pdftoppm -q -r 72 -f 1 -l 1 -singlefile '" + pdf + "' '" + base + "'").c_str()) != 0) return g;
  std::ifstream in(base + ".ppm", std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> g.width >> g.height >> max;
  in.get();
  g.pixels.resize(size_t(g.width) * size_t(g.height) * 3);
  in.read(reinterpret_cast<char*>(g.pixels.data()), std::streamsize(g.pixels.size()));
  std::remove((base + ".ppm").c_str());
  return g;
}

const test::WordBox* Word(const std::vector<test::WordBox>& words, const std::string& w) {
  const auto it = std::find_if(words.begin(), words.end(), [&](const test::WordBox& b) { return b.text == w; });
  return it == words.end() ? nullptr : &*it;
}

// A paragraph of two lines, each drawn in a save of its own that sets its
// red colour, size and spacing; the replacement writes the paragraph again
// after them, so both saves go whole. The page's 10 points and 2 points of
// character spacing are set before them, its blue between them, green
// between the next two lines: the lines after draw with those, whatever
// the paragraph's saves set inside.
TEST(LeftOutSavesTest, WhatFollowsASaveThatGoesWholeDrawsInTheStateSetAroundIt) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "poppler missing";
  const struct {
    const char* what;
    const char* open;   // inside each save, before its text
    const char* close;  // inside each save, after its text
  } cases[] = {
      {"plain saves", "", ""},
      {"a marked sequence in each", "/P BMC ", " EMC"},
      {"a save in each", "q 0.5 g Q ", " q 0 0 0 rg Q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content = "/F1 10 Tf 2 Tc\n";
    const char* lines[] = {"alpha needle bravo charlie delta echo", "foxtrot golf hotel."};
    for (int k = 0; k < 2; ++k) {
      content += std::string("q 1 0 0 rg /F1 12 Tf 0 Tc ") + c.open + "BT 72 " + std::to_string(700 - 14 * k) +
                 " Td (" + lines[k] + ") Tj ET" + c.close + " Q\n";
      if (k == 0) content += "0 0 1 rg\n";
    }
    content += "BT 72 500 Td (kept blue words) Tj ET\n0 1 0 rg\nq BT 72 400 Td (kept green words) Tj ET Q\n";
    const std::string in = SavesTemp("in.pdf"), out = SavesTemp("out.pdf");
    std::ofstream(in, std::ios::binary) << CourierPage(content);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"needle", "pin", true, true, false}}, ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<test::WordBox> was = test::PdfWordBoxes(in), now = test::PdfWordBoxes(out);
    EXPECT_TRUE(Word(now, "pin"));
    EXPECT_FALSE(Word(now, "needle"));
    for (const char* w : {"alpha", "hotel.", "kept", "blue", "words", "green"}) {
      EXPECT_TRUE(Word(now, w)) << w;
    }
    // 10 points with 2 of spacing: 8 points a letter, "kept " 40 on.
    for (const char* w : {"blue", "green"}) {
      const test::WordBox* before = Word(was, w);
      const test::WordBox* after = Word(now, w);
      ASSERT_TRUE(before && after) << w;
      EXPECT_NEAR(before->xMin, 112, 1) << w;
      EXPECT_NEAR(after->xMin, before->xMin, 0.5) << w;
      EXPECT_NEAR(after->yMin, before->yMin, 0.5) << w;
      EXPECT_NEAR(after->yMax - after->yMin, before->yMax - before->yMin, 0.5) << w;
    }
    const Rgb page = RenderRgb(out);
    ASSERT_GT(page.width, 0);
    const std::array<int, 3> blue = page.Darkest(72, 792 - 508, 110, 792 - 499);
    EXPECT_GT(blue[2] - blue[0], 100) << blue[0] << " " << blue[1] << " " << blue[2];
    EXPECT_GT(blue[2] - blue[1], 100) << blue[0] << " " << blue[1] << " " << blue[2];
    const std::array<int, 3> green = page.Darkest(72, 792 - 408, 110, 792 - 399);
    EXPECT_GT(green[1] - green[0], 60) << green[0] << " " << green[1] << " " << green[2];
    EXPECT_GT(green[1] - green[2], 60) << green[0] << " " << green[1] << " " << green[2];
    // The paragraph written again keeps its own red.
    const test::WordBox* alpha = Word(now, "alpha");
    ASSERT_TRUE(alpha);
    const std::array<int, 3> red =
        page.Darkest(int(alpha->xMin), int(alpha->yMin), int(alpha->xMax) + 1, int(alpha->yMax) + 1);
    EXPECT_GT(red[0] - red[2], 100) << red[0] << " " << red[1] << " " << red[2];
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
