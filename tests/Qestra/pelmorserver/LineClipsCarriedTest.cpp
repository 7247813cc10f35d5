// Replace Text over a line the file drew as a code listing highlights one:
// each run a light fill, then the run under a clip of the fill's
// rectangle. The line above grows and wraps, which moves the highlighted
// line down: its clips and fills go with it, and the wrapped words, now
// where its fill stood, show. Where a run's text cannot go along (it wraps
// past its clip), or a wrapped line now lies under a fill painted after
// it, the answer names the hidden line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "PDF/PDFDoc.h"
#include "PDF/Render/PDFDraw.h"
#include "ServerFixture.h"
#include "support/Corpus.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ParseResults;
using test::ReadAll;
using test::Results;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

bool CarryTools() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

constexpr unsigned kHighlight = 0xCCE6FF;  // the highlight's light blue

// A run of the highlighted line: a fill of its rectangle, then the run
// under a clip of the same rectangle.
std::string RunPiece(int x, int right, int y, const std::string& text) {
  const std::string box = std::to_string(x) + " " + std::to_string(y - 3) + " " + std::to_string(right - x) + " 12 re";
  return "0.8 0.9 1 rg " + box + " f q " + box + " W n 0 g BT /F1 10 Tf " + std::to_string(x) + " " +
         std::to_string(y) + " Td (" + text + ") Tj ET Q\n";
}

// Two lines of a listing: the first plain, the second highlighted run by
// run (the last run `last`, its highlight ending at `end`), then a line
// that stays plain.
std::string HighlightedListingPdf(const std::string& first, const std::string& last, int end = 330) {
  std::string content = "BT /F1 10 Tf 20 150 Td (" + first + ") Tj ET\n";
  content += RunPiece(20, 44, 138, "var") + RunPiece(44, 80, 138, "Final") + RunPiece(80, 104, 138, "int") + RunPiece(104, end, 138, last);
  content += "0 g BT /F1 10 Tf 20 110 Td (// next line stays) Tj ET\n";
  return OnePagePdf(content, CourierFont(), "360 200");
}

// A page that draws `content` through a form: a form's text is written
// back within the form's clips, in the form's order.
std::string FormPagePdf(const std::string& content) {
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 360 200] /Contents 4 0 R "
                        "/Resources << /XObject << /Fm0 6 0 R >> >> >>",
                        test::Stream("q 1 0 0 1 0 0 cm /Fm0 Do Q"), CourierFont(),
                        test::Stream(content, "/Type /XObject /Subtype /Form /BBox [0 0 360 200] "
                                              "/Resources << /Font << /F1 5 0 R >> >>")});
}

// The listing drawn by a form.
std::string FormListingPdf(const std::string& first, const std::string& last) {
  std::string content = "BT /F1 10 Tf 20 150 Td (" + first + ") Tj ET\n";
  content += RunPiece(20, 44, 138, "var") + RunPiece(44, 80, 138, "Final") + RunPiece(80, 104, 138, "int") +
             RunPiece(104, 330, 138, last);
  content += "0 g BT /F1 10 Tf 20 110 Td (// next line stays) Tj ET\n";
  return FormPagePdf(content);
}

std::string ReplaceTheLonger(const std::string& in, const std::string& out) {
  return Commands(
      "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From><Text>the"
      "</Text></From><To><Text>THE longer word</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in);
}

// Pixels inside a word's box (y from the page's top, 72 dpi) that are dark,
// and that are of the highlight's colour.
struct HighlightInk {
  int dark = 0, band = 0;
};
HighlightInk HighlightInkIn(const testing::RenderedPage& r, const test::WordBox& w) {
  HighlightInk ink;
  for (int y = int(w.yMin); y <= int(w.yMax + 0.5); ++y) {
    for (int x = int(w.xMin); x <= int(w.xMax + 0.5); ++x) {
      if (!r.Inside(x, y)) continue;
      const unsigned c = r.RGB(x, y);
      ink.dark += ((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80;
      ink.band += r.IsNear(x, y, kHighlight, 12);
    }
  }
  return ink;
}

// Every detail of the Replace Text result, one a line.
std::string ReplaceDetails(const std::string& results) {
  auto root = ParseResults(results);
  const auto all = Results(root.get());
  std::string out;
  if (all.size() < 2) return out;
  for (ezxml_t d = ezxml_child(all[1], "Detail"); d; d = d->next) out += std::string(d->txt) + "\n";
  return out;
}

TEST_F(ServerTest, AHighlightedLineMovedDownTakesItsClipsAndFillsAlong) {
  if (!CarryTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in =
      WriteTemp("carried_in.pdf", HighlightedListingPdf("var Level int // controls the level of print", "// marks the last box", 230));
  const std::string out = TempPath("carried_out.pdf");
  const auto run = ServerTest::Run(ReplaceTheLonger(in, out));
  ASSERT_EQ(run.status, 0) << run.results;
  // Nothing is hidden, so nothing is told hidden.
  EXPECT_EQ(ReplaceDetails(run.results).find("Hidden"), std::string::npos) << run.results;
  EXPECT_EQ(ReplaceDetails(run.results).find("Overset"), std::string::npos) << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  ASSERT_TRUE(r.Inside(359, 199));
  double print_top = 0, final_top = 0;
  for (const test::WordBox& w : words) {
    const HighlightInk ink = HighlightInkIn(r, w);
    // A slash or two shows in fewer dark pixels than a word.
    EXPECT_GT(ink.dark, w.text == "//" ? 0 : 3) << "\"" << w.text << "\" does not show";
    if (w.text == "print") print_top = w.yMin;
    if (w.text == "Final") final_top = w.yMin;
    // The highlighted line's words stand on their fill where they went;
    // the words wrapped from the line above stand on none.
    const bool moved = w.text == "Final" || w.text == "marks" || w.text == "box" || (w.text == "var" && w.yMin > 60);
    if (moved) {
      EXPECT_GT(ink.band, 10) << "no highlight under the moved \"" << w.text << "\"";
    }
    if (w.text == "print") {
      EXPECT_EQ(ink.band, 0) << "the old highlight is still under \"print\"";
    }
  }
  ASSERT_GT(print_top, 0) << "the first line did not wrap";
  EXPECT_GT(final_top, print_top + 8) << "the highlighted line did not move down";
  // The last run grew past the end of its highlight: the highlight reaches
  // to its new end and no further.
  for (const test::WordBox& w : words) {
    if (w.text != "box" || w.yMin < 40) continue;
    // Below the baseline "box" has no ink: the highlight shows there.
    EXPECT_TRUE(r.IsNear(int(w.xMax) - 1, int(w.yMax) - 1, kHighlight, 12)) << "the fill stops short";
    EXPECT_FALSE(r.IsNear(int(w.xMax) + 12, int((w.yMin + w.yMax) / 2), kHighlight, 12)) << "the fill runs on";
  }
  std::remove(out.c_str());
}

// What cannot go along is named: a run whose text wraps past its own clip,
// and a wrapped line now under a fill painted after it.
TEST_F(ServerTest, TextLeftOutsideItsRunClipOrUnderALaterFillIsNamed) {
  if (!CarryTools()) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* name;
    std::string pdf;
    const char* said;
  };
  const Case cases[] = {
      {"a run a form draws, wrapped past its clip",
       FormListingPdf("var Level int // controls a level of print", "// marks the last box of the run"),
       "lies past the clipping that holds it"},
      {"a wrapped line under a later fill",
       OnePagePdf("BT /F1 10 Tf 20 150 Td (var Level int // controls the level of print) Tj ET\n"
                  "0.8 0.9 1 rg 20 135.5 310 12 re f\n0 g BT /F1 10 Tf 20 110 Td (// next line stays) Tj ET\n",
                  CourierFont(), "360 200"),
       "is set under a fill, picture or ornament painted over it"},
      {"a wrapped line a form draws under the next line's fill",
       FormPagePdf("BT /F1 10 Tf 20 150 Td (var Level int // controls the level of print) Tj ET\n"
                   "0.8 0.9 1 rg 20 135.5 310 12 re f\n0 g BT /F1 10 Tf 20 138 Td (var Final int // marks a last box) Tj"
                   " ET\n0 g BT /F1 10 Tf 20 110 Td (// next line stays) Tj ET\n"),
       "is set under a fill, picture or ornament painted over it"},
  };
  for (const Case& c : cases) {
    const std::string in = WriteTemp("carried_named_in.pdf", c.pdf);
    const std::string out = TempPath("carried_named_out.pdf");
    const auto run = ServerTest::Run(ReplaceTheLonger(in, out));
    ASSERT_EQ(run.status, 0) << c.name << run.results;
    const std::string said = ReplaceDetails(run.results);
    EXPECT_NE(said.find(std::string("Hidden: 1 line of the text box at 20, 156 on page 1 ") + c.said),
              std::string::npos)
        << c.name << "\n" << said;
    // And the answer is right: some word of the saved page does not show.
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
    int hidden = 0;
    for (const test::WordBox& w : words) hidden += HighlightInkIn(r, w).dark <= 3;
    EXPECT_GT(hidden, 0) << c.name << ": nothing is hidden after all";
    std::remove(out.c_str());
  }
}

// The slide of a code listing: its highlighted line pushed down by the
// line above it shows with its highlight, the wrapped end of that line
// shows, and the one line still cut by its run's clip (the end of a
// comment wrapped below it) is named.
TEST_F(ServerTest, ACodeSlidesHighlightedLineShowsWhereItMoved) {
  KYV_REQUIRE_CORPUS();
  if (!CarryTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = testing::CorpusPath("pdfcpu-GoForOptimization.pdf");
  if (access(in.c_str(), R_OK) != 0) GTEST_SKIP() << "not in the corpus";
  const std::string out = TempPath("carried_slide_out.pdf");
  const auto run = ServerTest::Run(ReplaceTheLonger(in, out));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(ReplaceDetails(run.results).find("Hidden: 1 line of the text box at 263, 108 on page 7 lies past the clipping"),
            std::string::npos)
      << run.results;
  const std::string pdf = ReadAll(out);
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  PDF::PDFDraw draw(72);
  const testing::RenderedPage r = testing::DrawPage(draw, doc.GetPage(7), PDF::PDFDraw::kRGB);
  ASSERT_TRUE(r.Inside(700, 500));
  int checked = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page != 6) continue;
    const bool highlighted = w.text == "FinalBox" || w.text == "Captures" || w.text == "commenced";
    if (!highlighted && w.text != "off" && w.text != "printing") continue;
    if (w.text == "printing" && w.xMin > 150) continue;  // the one in the comment's middle
    // Green, purple or black text: dark in some channel.
    int inked = 0;
    for (int y = int(w.yMin); y <= int(w.yMax + 0.5); ++y) {
      for (int x = int(w.xMin); x <= int(w.xMax + 0.5); ++x) {
        if (!r.Inside(x, y)) continue;
        const unsigned c = r.RGB(x, y);
        inked += std::min({(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF}) < 0x90;
      }
    }
    EXPECT_GT(inked, 3) << "\"" << w.text << "\" does not show";
    if (highlighted) {
      EXPECT_TRUE(r.IsNear(int(w.xMax) + 1, int(w.yMax) - 1, 0xE8F2FE, 10)) << "no highlight by \"" << w.text << "\"";
    }
    ++checked;
  }
  EXPECT_GE(checked, 5) << "the words looked for are not all on page 7";
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
