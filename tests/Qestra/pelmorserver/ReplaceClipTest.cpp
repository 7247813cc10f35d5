// Replace Text over lines the file drew each under a clip of its own: the
// paragraph written again wraps and moves its lines, and every word still
// shows where the saved file places it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::MakePdf;
using test::ParseResults;
using test::Results;
using test::ServerTest;
using test::Stream;
using test::WriteTemp;

std::string ClipTemp(const std::string& name) { return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name; }

std::string ClipReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ClipTools() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

// Dark pixels of the page rendered at 72 dpi inside a word's box (y from
// the page's top, as pdftotext gives it).
int DarkIn(const testing::RenderedPage& r, const test::WordBox& w) {
  int dark = 0;
  for (int y = int(w.yMin); y <= int(w.yMax + 0.5); ++y) {
    for (int x = int(w.xMin); x <= int(w.xMax + 0.5); ++x) {
      if (!r.Inside(x, y)) continue;
      const unsigned c = r.RGB(x, y);
      dark += ((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80;
    }
  }
  return dark;
}

// One paragraph of five lines, each in "q <clip> W n BT ... ET Q"; the
// longest line holds "the" and reaches near the page's edge, so upper-cased
// it wraps and the lines below it move down, out of any clip the file drew
// around a line alone.
std::string LineClipPdf(bool line_clips) {
  const char* lines[] = {"Send the cart down to the river bank now,", "and bring back a load of stones",
                         "for the wall we build along", "the field where sheep graze at", "noon and rest."};
  std::string content;
  for (int i = 0; i < 5; ++i) {
    const int y = 700 - 14 * i;
    char clip[100];
    if (line_clips) {
      std::snprintf(clip, sizeof(clip), "70 %d 300 13 re", y - 3);  // tight around the line
    } else {
      std::snprintf(clip, sizeof(clip), "60 560 320 160 re");  // around the whole paragraph
    }
    content += std::string("q ") + clip + " W n BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + lines[i] + ") Tj ET Q\n";
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 310 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

TEST_F(ServerTest, ReplacedLinesShowOutsideTheClipsOfTheirOldLines) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  for (const bool line_clips : {true, false}) {
    const char* name = line_clips ? "a clip per line" : "one clip around the paragraph";
    const std::string in = WriteTemp("replace_clip_in.pdf", LineClipPdf(line_clips));
    const std::string out = ClipTemp("replace_clip_out.pdf");
    const auto run =
        Run(Commands("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>the</Text></From>"
                     "<To><Text>THE</Text></To></Replace></Command>"
                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                     in));
    ASSERT_EQ(run.status, 0) << name;
    auto root = ParseResults(run.results);
    const auto results = Results(root.get());
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), "4") << name << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    ASSERT_GE(words.size(), 30u) << name;
    const testing::RenderedPage r = testing::RenderFirstPage(ClipReadFile(out));
    ASSERT_TRUE(r.Inside(309, 799)) << name;
    int hidden = 0;
    std::string hidden_words;
    for (const test::WordBox& w : words) {
      if (DarkIn(r, w) < 3) {
        ++hidden;
        hidden_words += " " + w.text;
      }
    }
    EXPECT_EQ(hidden, 0) << name << ":" << hidden_words;
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
