// Replace Text over lines the file drew each under a clip of its own, or
// on a box of its own: the paragraph written again wraps and moves its
// lines, and every word still shows where the saved file places it. And
// over list items whose text the file set well apart from their labels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "ServerFixture.h"
#include "support/Corpus.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::CourierFont;
using test::HelveticaFont;
using test::MakePdf;
using test::OnePagePdf;
using test::ParseResults;
using test::ReadAll;
using test::Results;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;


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
  return OnePagePdf(content,
                    HelveticaFont(),
                    "310 800");
}

// The paragraph of LineClipPdf drawn see-through: each line's save sets
// a fill opacity of 0.3 after its clip.
std::string SeeThroughLineClipPdf() {
  const char* lines[] = {"Send the cart down to the river bank now,", "and bring back a load of stones",
                         "for the wall we build along", "the field where sheep graze at", "noon and rest."};
  std::string content;
  for (int i = 0; i < 5; ++i) {
    const int y = 700 - 14 * i;
    content += "q 70 " + std::to_string(y - 3) + " 300 13 re W n /GS1 gs BT /F1 12 Tf 72 " + std::to_string(y) +
               " Td (" + lines[i] + ") Tj ET Q\n";
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 310 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> /ExtGState << /GS1 6 0 R >> >> >>",
                  Stream(content), HelveticaFont(),
                  "<< /Type /ExtGState /ca 0.3 >>"});
}

// Pixels of the page rendered at 72 dpi inside a word's box that are
// drawn (darker than the white page) and that are dark (as solid black
// text draws them).
struct Ink {
  int drawn = 0, dark = 0;
};
Ink InkIn(const testing::RenderedPage& r, const test::WordBox& w) {
  Ink ink;
  for (int y = int(w.yMin); y <= int(w.yMax + 0.5); ++y) {
    for (int x = int(w.xMin); x <= int(w.xMax + 0.5); ++x) {
      if (!r.Inside(x, y)) continue;
      const unsigned g = (r.RGB(x, y) >> 8) & 0xFF;
      ink.drawn += g < 0xF0;
      ink.dark += g < 0x80;
    }
  }
  return ink;
}

// See-through lines the replace sets again stay see-through: the state
// that makes them so is set within the save of each line's clip, and the
// lines written again, lifted out of it so that the clips cut none of
// them, take their opacity along. They were drawn solid black.
TEST_F(ServerTest, SeeThroughLinesSetAgainStaySeeThrough) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("replace_clip_see_through_in.pdf", SeeThroughLineClipPdf());
  const std::string out = TempPath("replace_clip_see_through_out.pdf");
  const auto run =
      Run(Commands("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>the</Text></From>"
                   "<To><Text>THE</Text></To></Replace></Command>"
                   "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                   in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  ASSERT_GE(words.size(), 30u);
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  int shown = 0;
  for (const test::WordBox& w : words) {
    const Ink ink = InkIn(r, w);
    EXPECT_EQ(ink.dark, 0) << w.text << " drawn solid";
    shown += ink.drawn > 3;
  }
  EXPECT_EQ(shown, int(words.size())) << "words cut away";
  std::remove(out.c_str());
}

// "Set State" with the "DeleteTextClips" switch.
std::string SwitchCommand(int delete_text_clips) {
  return "<Command Name=\"Set State\"><DeleteTextClips>" + std::to_string(delete_text_clips) +
         "</DeleteTextClips></Command>";
}

// Words of the saved page whose boxes show fewer than three dark pixels.
std::string HiddenWords(const std::string& pdf) {
  const std::vector<test::WordBox> words = test::PdfWordBoxes(pdf);
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(pdf));
  std::string hidden;
  for (const test::WordBox& w : words) {
    if (DarkIn(r, w) < 3) hidden += " " + w.text;
  }
  return hidden;
}

TEST_F(ServerTest, ReplacedLinesShowOutsideTheClipsOfTheirOldLines) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  for (const bool line_clips : {true, false}) {
    const char* name = line_clips ? "a clip per line" : "one clip around the paragraph";
    const std::string in = WriteTemp("replace_clip_in.pdf", LineClipPdf(line_clips));
    const std::string out = TempPath("replace_clip_out.pdf");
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
    const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(r.Inside(309, 799)) << name;
    EXPECT_EQ(HiddenWords(out), "") << name;
    std::remove(out.c_str());
  }
}

// Two boxes of one line each, parted by a raised "st" the file drew as a
// clip for a fill, each under a clip drawn close around it alone: a clip
// holds all of its box's text, but grown by the replace each box wraps
// below it, and with the switch on no word is cut.
TEST_F(ServerTest, AParagraphGrownPastTheClipAroundAllOfItShowsWhole) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string content =
      "q 72 195 108 15 re W n BT /F1 10 Tf 72 200 Td (Repealed by the 21) Tj ET Q\n"
      "q /TextClip BMC BT /F1 6 Tf 7 Tr 180 204 Td (st) Tj ET EMC 180 203 8 6 re f Q\n"
      "q 190 195 150 15 re W n BT /F1 10 Tf 194 200 Td (Amendment of the law.) Tj ET Q\n";
  const std::string in = WriteTemp(
      "whole_clip_in.pdf",
      OnePagePdf(content, CourierFont(), "400 300"));
  // The raised letters are too small to count as shown at this size.
  const std::string hidden_before = HiddenWords(in);
  const std::string out = TempPath("whole_clip_out.pdf");
  const auto run =
      Run(Commands("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>the</Text></From>"
                   "<To><Text>those</Text></To></Replace></Command>"
                   "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                   in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(test::PdfWordBoxes(out).size(), 9u);
  EXPECT_EQ(HiddenWords(out), hidden_before) << run.results;
  std::remove(out.c_str());
}

// With "DeleteTextClips" off the file's clips stay in force at the text
// written again: the lines that wrap and move out of their old line's clip
// are cut by it. With the switch on (as it starts) they show. A "Set State"
// that does not name the switch leaves it on.
TEST_F(ServerTest, DeleteTextClipsSwitchDecidesWhetherReplacedLinesLeaveTheirClips) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("replace_clip_switch_in.pdf", LineClipPdf(true));
  const std::string unnamed = "<Command Name=\"Set State\"><DoTabs>1</DoTabs></Command>";
  for (const int on : {0, 1, 2}) {  // 2: a "Set State" without the switch
    const std::string out = TempPath("replace_clip_switch_out.pdf");
    const auto run =
        Run(Commands((on == 2 ? unnamed : SwitchCommand(on)) +
                         "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>the</Text>"
                         "</From><To><Text>THE</Text></To></Replace></Command>"
                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                     in));
    ASSERT_EQ(run.status, 0) << on;
    const std::string hidden = HiddenWords(out);
    if (on) {
      EXPECT_EQ(hidden, "") << run.results;
    } else {
      EXPECT_NE(hidden, "") << "the old line clips cut nothing with the switch off";
    }
    std::remove(out.c_str());
  }
}

// A page with two lines of text: the first under a clip around its whole
// paragraph, which cuts nothing; the second under a band of a clip that
// shows only the middle of its glyphs, and hides their tops and feet.
std::string TwoClipsPdf() {
  const std::string content =
      "q 40 250 320 110 re W n BT /F1 12 Tf 60 300 Td (Loose clip around this line) Tj ET Q\n"
      "q 40 150 320 6 re W n BT /F1 24 Tf 60 145 Td (Halfway cut words) Tj ET Q\n";
  return OnePagePdf(content,
                    HelveticaFont(),
                    "400 400");
}

// The clipping paths of the saved file's first page, by their boxes' bottoms.
std::vector<int> ClipBottoms(const std::string& pdf) {
  const std::string bytes = ReadAll(pdf);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(doc.GetPage(1).GetSDFObj());
  std::vector<int> out;
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_path || !e->IsClippingPath() || e->GetPointCount() < 2) continue;
    out.push_back(int(e->GetPathPoints()[1]));
  }
  reader.End();
  return out;
}

// Each page's content as qpdf decodes it (its streams in turn), from its
// QDF form; empty when qpdf cannot read the file.
std::vector<std::string> PageContents(const std::string& pdf) {
  const std::string qdf = TempPath("contents.qdf.pdf");
  std::vector<std::string> pages;
  const std::string command = "qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0 && std::system(("test -s '" + qdf + "'").c_str()) != 0) return pages;
  const std::string all = ReadAll(qdf);
  std::remove(qdf.c_str());
  const std::string mark = "%% Contents for page ";
  for (size_t at = all.find(mark); at != std::string::npos; at = all.find(mark, at + 1)) {
    const size_t number_end = all.find('\n', at);
    const size_t page = size_t(std::strtol(all.c_str() + at + mark.size(), nullptr, 10));
    const size_t start = all.find("stream\n", number_end);
    const size_t end = start == std::string::npos ? start : all.find("endstream", start);
    if (end == std::string::npos || page < 1) break;
    if (pages.size() < page) pages.resize(page);
    pages[page - 1] += all.substr(start + 7, end - start - 7);
  }
  return pages;
}

int DarkPixels(const testing::RenderedPage& r, int x0, int y0, int x1, int y1) {
  int dark = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (!r.Inside(x, y)) continue;
      const unsigned c = r.RGB(x, y);
      dark += ((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80;
    }
  }
  return dark;
}

// One line drawn in pieces, each under a clip of its own, as some
// producers draw a line whose glyphs overlap: the text before a raised
// "st", the "st" under a clip that cuts its glyphs a little, a knockout
// piece where the two meet (a copy of the first piece cut to a sliver, and
// a fill clipped by the "st" used as a clip), and the rest of the line.
std::string KnockoutLinePdf() {
  const std::string content =
      "q 20 290 192 30 re W n BT /F1 20 Tf 20 300 Td (Repeal of the 21) Tj ET Q\n"
      "q 212 311 14.4 6 re W n BT /F1 12 Tf 212 310 Td (st) Tj ET Q\n"
      "q 212 311 5 6 re W n BT /F1 20 Tf 20 300 Td (Repeal of the 21) Tj ET\n"
      "q /TextClip BMC 200 305 40 20 re W* n BT /F1 12 Tf 7 Tr 212 310 Td (st) Tj ET EMC 212 311 5 6 re f Q Q\n"
      "q 226.4 290 150 30 re W n BT /F1 20 Tf 230 300 Td (Law.) Tj ET Q\n";
  return OnePagePdf(content, CourierFont(), "400 400");
}

// "the" grows to "those" and moves the "st" along its line. With the
// switch on the old pieces leave with their text: the raised "st" shows
// whole at its new place, nothing of it stays at the old one, and the page
// reads as one line. With it off the file's pieces stay where they were.
TEST_F(ServerTest, AMovedLineTakesItsKnockoutPiecesAndTextClipsAlong) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("knockout_in.pdf", KnockoutLinePdf());
  const testing::RenderedPage before = testing::RenderFirstPage(ReadAll(in));
  ASSERT_TRUE(before.Inside(399, 399));
  // Where the raised "st" stood, above the digits' tops (y from the top).
  const int old_x0 = 212, old_x1 = 217, old_y0 = 400 - 317, old_y1 = 400 - 313;
  ASSERT_GT(DarkPixels(before, old_x0, old_y0, old_x1, old_y1), 3);
  for (const int on : {0, 1}) {  // ending on, as the engine starts
    const std::string out = TempPath("knockout_out.pdf");
    const auto run =
        Run(Commands(SwitchCommand(on) +
                         "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>the</Text>"
                         "</From><To><Text>those</Text></To></Replace></Command>"
                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                     in));
    ASSERT_EQ(run.status, 0) << run.results;
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(after.Inside(399, 399));
    const int left_behind = DarkPixels(after, old_x0, old_y0, old_x1, old_y1);
    if (!on) {
      EXPECT_GT(left_behind, 3) << "the file's pieces stay with the switch off";
      std::remove(out.c_str());
      continue;
    }
    EXPECT_EQ(left_behind, 0);
    std::string words;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      words += (words.empty() ? "" : " ") + w.text;
      if (w.text == "st") {
        EXPECT_GT(w.xMin, 230) << "moved along its line";
        EXPECT_GT(DarkIn(after, w), 10) << "shown, not cut away by its old clip";
      }
    }
    EXPECT_EQ(words, "Repeal of those 21 st Law.");
    std::remove(out.c_str());
  }
}

// A heading drawn as a clip (render mode 7) for the fill painted after it:
// when its page is written again for a replace elsewhere, the clip still
// holds for the fill, which shows only through the heading's letters.
TEST_F(ServerTest, TextThatClipsAFillKeepsItsClipWhenItsPageIsWrittenAgain) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string content =
      "q /TextClip BMC BT /F1 30 Tf 7 Tr 60 300 Td (HEADING) Tj ET EMC 0.2 g 50 290 250 40 re f Q\n"
      "BT /F1 12 Tf 60 200 Td (Repealed by the law of the land.) Tj ET\n";
  const std::string in = WriteTemp(
      "text_clip_fill_in.pdf",
      OnePagePdf(content,
                 HelveticaFont(),
                 "400 400"));
  const std::string out = TempPath("text_clip_fill_out.pdf");
  const auto run =
      Run(Commands("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>the</Text>"
                   "</From><To><Text>THE</Text></To></Replace></Command>"
                   "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                   in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_NE(test::PdfText(out).find("THE law of THE land"), std::string::npos) << test::PdfText(out);
  const testing::RenderedPage before = testing::RenderFirstPage(ReadAll(in));
  const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
  ASSERT_TRUE(before.Inside(399, 399) && after.Inside(399, 399));
  // The fill's box, y from the page's top: dark only in the letters.
  const int shown = DarkPixels(before, 50, 400 - 330, 300, 400 - 290);
  ASSERT_GT(shown, 100);
  ASSERT_LT(shown, 250 * 40 / 2);
  EXPECT_LE(DarkPixels(after, 50, 400 - 330, 300, 400 - 290), shown + 20);
  std::remove(out.c_str());
}

// Translate Export, Import and Save with no change to the text, with the
// switch off and on: both clips stay, the one that cuts nothing and the one
// that hides the glyphs' tops and feet, and the page reads and looks as it
// did. The export only reads the page.
TEST_F(ServerTest, ExportImportAndSaveOfTheSameTextKeepTheClips) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("export_clip_in.pdf", TwoClipsPdf());
  const std::string before_text = test::PdfText(in);
  ASSERT_NE(before_text.find("Loose clip around this line"), std::string::npos) << before_text;
  const testing::RenderedPage before = testing::RenderFirstPage(ReadAll(in));
  ASSERT_TRUE(before.Inside(399, 399));
  // pdftotext's y runs down from the top of the 400 pt page.
  ASSERT_EQ(DarkPixels(before, 60, 400 - 165, 300, 400 - 157), 0) << "the band clip hides the glyphs' tops";
  ASSERT_GT(DarkPixels(before, 60, 400 - 155, 300, 400 - 151), 20) << "and shows their middle";
  struct Case {
    int on;
    std::vector<int> clips;  // left in the saved page, by their bottoms
  };
  for (const Case& c : {Case{0, {250, 150}}, Case{1, {250, 150}}}) {  // ending on, as the engine starts
    const std::string xliff = TempPath("export_clip.xlf");
    const std::string out = TempPath("export_clip_out.pdf");
    const auto run = Run(Commands(SwitchCommand(c.on) + "<Command Name=\"Translate Export\"><File>" + xliff +
                                      "</File></Command><Command Name=\"Translate Import\"><File>" + xliff +
                                      "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                  in));
    ASSERT_EQ(run.status, 0) << c.on << run.results;
    EXPECT_EQ(ClipBottoms(out), c.clips) << "switch " << c.on;
    EXPECT_EQ(test::PdfText(out), before_text) << "switch " << c.on;
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(after.Inside(399, 399));
    int differ = 0;
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 400; ++x) differ += before.RGB(x, y) != after.RGB(x, y);
    }
    EXPECT_EQ(differ, 0) << "switch " << c.on;
    EXPECT_EQ(DarkPixels(after, 60, 400 - 165, 300, 400 - 157), 0) << "switch " << c.on;
    std::remove(out.c_str());
    std::remove(xliff.c_str());
  }
}

// One clip around a line of text, and what else it holds: Translate Export
// and Save keep every clip, the box that hides nothing too, and write the
// page's content as the file has it.
TEST_F(ServerTest, ExportAndSaveKeepEveryClipAroundText) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* name;
    const char* content;
  };
  const char* text = "BT /F1 12 Tf 60 300 Td (A line under its clip) Tj ET";
  const Case cases[] = {
      {"a box around the text", "q 40 250 320 110 re W n %s Q"},
      {"a box around the text and a bar that runs past it", "q 40 250 320 110 re W n %s 20 260 380 4 re f Q"},
      {"a triangle around the text", "q 20 200 m 390 200 l 200 390 l h W n %s Q"},
      {"a box turned a little", "q 0.99 0.14 -0.14 0.99 0 0 cm 40 220 340 140 re W n 1.0 -0.14 0.14 1.0 -42 0 cm %s Q"},
      {"a box that paints itself", "q 0.9 g 40 250 320 110 re W f 0 g %s Q"},
  };
  for (const Case& c : cases) {
    char content[400];
    std::snprintf(content, sizeof(content), c.content, text);
    const std::string in =
        WriteTemp("export_clip_kinds_in.pdf",
                  OnePagePdf(content,
                             HelveticaFont(),
                             "400 400"));
    const std::string xliff = TempPath("export_clip_kinds.xlf");
    const std::string out = TempPath("export_clip_kinds_out.pdf");
    const auto run = Run(Commands(SwitchCommand(1) + "<Command Name=\"Translate Export\"><File>" + xliff +
                                      "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                  in));
    ASSERT_EQ(run.status, 0) << c.name << run.results;
    EXPECT_EQ(ClipBottoms(out).size(), 1u) << c.name;
    if (test::ToolOnPath("qpdf")) {
      EXPECT_EQ(PageContents(out), PageContents(in)) << c.name;
    }
    EXPECT_EQ(test::PdfText(out), test::PdfText(in)) << c.name;
    const testing::RenderedPage before = testing::RenderFirstPage(ReadAll(in));
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(before.Inside(399, 399) && after.Inside(399, 399)) << c.name;
    int differ = 0;
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 400; ++x) differ += before.RGB(x, y) != after.RGB(x, y);
    }
    EXPECT_EQ(differ, 0) << c.name;
    std::remove(out.c_str());
    std::remove(xliff.c_str());
  }
}

// A table of filled cells, each cell's text under a clip that hides
// nothing, drawn under a matrix of more digits than a rewrite keeps: an
// export reads the page, so a save after it (after other reads too) writes
// the page's content as the file has it, numbers, fills and clips alike.
TEST_F(ServerTest, ExportThenSaveLeavesATableOfFilledCellsAsTheFileWroteIt) {
  if (!ClipTools() || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  std::string content = "q 1 0 0 1 -427.14636 12.0000153 cm 0.75 w\n";
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 3; ++col) {
      const int x = 467 + 100 * col, y = 300 - 24 * row;
      content += (row % 2 ? "0.92 g " : "0.83 0.9 0.97 rg ") + std::to_string(x) + " " + std::to_string(y) +
                 " 100 24 re f\n";
      content += "q " + std::to_string(x) + " " + std::to_string(y) + " 100 24 re W n 0 g BT /F1 8 Tf " +
                 std::to_string(x + 6) + " " + std::to_string(y + 8) + " Td (Cell " + std::to_string(row + 1) +
                 "." + std::to_string(col + 1) + " 427.14636) Tj ET Q\n";
    }
  }
  content += "0 G 467 204 m 767 204 l S 467 324 m 767 324 l S Q\n";
  const std::string in = WriteTemp("export_table_in.pdf", OnePagePdf(content, HelveticaFont(), "400 400"));
  const std::vector<std::string> before = PageContents(in);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_NE(before[0].find("427.14636"), std::string::npos) << before[0];
  const std::string xliff = TempPath("export_table.xlf");
  const std::string export_command = "<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>";
  const struct {
    const char* name;
    std::string commands;
  } cases[] = {
      {"export", export_command},
      {"export with the switch set on", SwitchCommand(1) + export_command},
      {"two exports", export_command + export_command},
      {"an export of the page opened for editing",
       "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + export_command},
  };
  for (const auto& c : cases) {
    const std::string out = TempPath("export_table_out.pdf");
    const auto run = Run(Commands(c.commands + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << c.name << run.results;
    ASSERT_NE(ReadAll(xliff).find("Cell 4.3 427.14636"), std::string::npos) << c.name;
    const std::vector<std::string> after = PageContents(out);
    ASSERT_EQ(after.size(), 1u) << c.name;
    EXPECT_EQ(after[0], before[0]) << c.name;
    EXPECT_EQ(ClipBottoms(out).size(), 12u) << c.name;
    std::remove(out.c_str());
    std::remove(xliff.c_str());
  }
}

// Real files whose tables a rewrite changed: after Translate Export and
// Save every page's content is the input's.
TEST_F(ServerTest, ExportThenSaveLeavesCorpusPagesAsTheyWere) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("qpdf")) GTEST_SKIP() << "qpdf missing";
  for (const char* name : {"pypdf-example.pdf", "pdflib-normal.pdf"}) {
    const std::string in = testing::CorpusPath(name);
    const std::vector<std::string> before = PageContents(in);
    ASSERT_FALSE(before.empty()) << name;
    const std::string xliff = TempPath("export_corpus.xlf");
    const std::string out = TempPath("export_corpus_out.pdf");
    const auto run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff +
                                      "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                  in));
    ASSERT_EQ(run.status, 0) << name << run.results;
    const std::vector<std::string> after = PageContents(out);
    ASSERT_EQ(after.size(), before.size()) << name;
    for (size_t p = 0; p < before.size(); ++p) EXPECT_TRUE(after[p] == before[p]) << name << " page " << p + 1;
    std::remove(out.c_str());
    std::remove(xliff.c_str());
  }
}

// A translation longer than its text wraps onto a line below the clip the
// file drew close around the old line: with the switch on the export takes
// that clip away and the new line shows; with it off the clip cuts it.
TEST_F(ServerTest, ALongerTranslationShowsBelowTheClipAroundItsOldLine) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp(
      "translate_clip_in.pdf",
      OnePagePdf("q 40 292 320 24 re W n BT /F1 12 Tf 60 300 Td (Short words in a box) Tj ET Q\n",
                 HelveticaFont(),
                 "400 400"));
  for (const int on : {0, 1}) {  // ending on, as the engine starts
    const std::string exported = TempPath("translate_clip_out.xlf");
    const std::string translated = TempPath("translate_clip_in.xlf");
    const std::string out = TempPath("translate_clip_out.pdf");
    // The translation, made from an export of the untouched file.
    const auto first = Run(Commands(
        "<Command Name=\"Translate Export\"><File>" + exported + "</File></Command>", in));
    ASSERT_EQ(first.status, 0) << first.results;
    std::string x = ReadAll(exported);
    const size_t target = x.find("<target/>");
    ASSERT_NE(target, std::string::npos) << x;
    x.replace(target, 9,
              "<target>Short words in a box grow into a much longer sentence that wraps onto the line below</target>");
    {
      std::ofstream f(translated, std::ios::binary);
      f << x;
    }
    const auto run = Run(Commands(SwitchCommand(on) + "<Command Name=\"Translate Export\"><File>" + exported +
                                      "</File></Command><Command Name=\"Translate Import\"><File>" + translated +
                                      "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                  in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::string text = test::PdfText(out);
    ASSERT_NE(text.find("sentence"), std::string::npos) << text;
    const std::string hidden = HiddenWords(out);
    if (on) {
      EXPECT_EQ(hidden, "") << run.results;
    } else {
      EXPECT_NE(hidden.find("sentence"), std::string::npos) << "the clip kept with the switch off cuts the new line";
    }
    std::remove(out.c_str());
    std::remove(exported.c_str());
    std::remove(translated.c_str());
  }
}

// Text on boxes: a white box painted before each line, as some converters
// write a page. A paragraph lies above, another below it, each line on its
// box; the replace makes the first line of the lower paragraph longer, and
// the words it carries over land on the next lines' boxes. With `white_out`
// a white box painted after that line's text hides its first word, as a
// box over text hides it on purpose.
std::string BoxedLinesPdf(bool white_out) {
  struct Line {
    int y;
    const char* text;
  };
  const Line lines[] = {{350, "A quiet morning by the water,"}, {336, "cool and still at dawn."},
                        {300, "Send the cart down to the river bank now and"},
                        {286, "bring back a load of stones for the wall we"},
                        {272, "build along the field where sheep graze at"}, {258, "noon and rest by the old gate."}};
  std::string content;
  for (const Line& l : lines) {
    content += "1 g 70 " + std::to_string(l.y - 3) + " 270 14 re f 0 g BT /F1 12 Tf 72 " + std::to_string(l.y) +
               " Td (" + l.text + ") Tj ET\n";
    if (white_out && l.y == 300) content += "1 g 70 297 32 14 re f 0 g\n";
  }
  return OnePagePdf(content,
                    HelveticaFont(),
                    "400 400");
}

// The words carried onto the next lines show above those lines' boxes; the
// word a box was painted over stays hidden; the paragraph above, untouched,
// keeps every word's box.
TEST_F(ServerTest, WordsAReplaceCarriesOntoTheNextLineShowAboveItsBox) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  for (const bool white_out : {false, true}) {
    const char* name = white_out ? "with a box over a word" : "boxes under the lines only";
    const std::string in = WriteTemp("boxed_lines_in.pdf", BoxedLinesPdf(white_out));
    const std::string hidden_before = HiddenWords(in);
    EXPECT_EQ(hidden_before, white_out ? " Send" : "") << name;
    const std::string out = TempPath("boxed_lines_out.pdf");
    const auto run =
        Run(Commands("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>cart</Text></From>"
                     "<To><Text>big wooden farm cart</Text></To></Replace></Command>"
                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                     in));
    ASSERT_EQ(run.status, 0) << name;
    auto root = ParseResults(run.results);
    const auto results = Results(root.get());
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), "1") << name << run.results;
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
    const std::vector<test::WordBox> after = test::PdfWordBoxes(out);
    ASSERT_EQ(after.size(), before.size() + 3) << name;
    // The lower paragraph took one line more.
    double lowest_before = 0, lowest_after = 0;
    for (const test::WordBox& w : before) lowest_before = std::max(lowest_before, w.yMax);
    for (const test::WordBox& w : after) lowest_after = std::max(lowest_after, w.yMax);
    EXPECT_GT(lowest_after, lowest_before + 10) << name;
    EXPECT_EQ(HiddenWords(out), hidden_before) << name << run.results;
    for (size_t k = 0; k < 10; ++k) {
      EXPECT_EQ(after[k].text, before[k].text) << name << " word " << k;
      EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.05) << name << " " << before[k].text;
      EXPECT_NEAR(after[k].xMax, before[k].xMax, 0.05) << name << " " << before[k].text;
      EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.05) << name << " " << before[k].text;
      EXPECT_NEAR(after[k].yMax, before[k].yMax, 0.05) << name << " " << before[k].text;
    }
    std::remove(out.c_str());
  }
}

// Two list items in Courier 12, a "*" and a "1." label each with a space
// and a gap set by position up to the item's text, which its second line
// starts under.
std::string LabelledItemsPdf() {
  const std::string content =
      "BT /F1 12 Tf 90 700 Td [(* ) -1800 (Send the cart down to the river)] TJ ET\n"
      "BT /F1 12 Tf 126 685.6 Td (bank and bring back stones.) Tj ET\n"
      "BT /F1 12 Tf 90 650 Td [(1. ) -1800 (Feed the hens at noon and)] TJ ET\n"
      "BT /F1 12 Tf 133.2 635.6 Td (rest by the old gate.) Tj ET\n";
  return OnePagePdf(content, CourierFont());
}

// Each item's text keeps its place after its label once the items are laid
// out again: the gap there is the label's, not a word space an edit opened.
TEST_F(ServerTest, ListItemsLaidOutAgainKeepTheGapAfterTheirLabels) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("labelled_items_in.pdf", LabelledItemsPdf());
  const std::string out = TempPath("labelled_items_out.pdf");
  const auto run =
      Run(Commands("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>the</Text></From>"
                   "<To><Text>THE</Text></To></Replace></Command>"
                   "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                   in));
  ASSERT_EQ(run.status, 0) << run.results;
  auto root = ParseResults(run.results);
  const auto results = Results(root.get());
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(results[1], "Replaced"), "4") << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const std::vector<test::WordBox> after = test::PdfWordBoxes(out);
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.05) << before[k].text << " | " << after[k].text;
    EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.05) << before[k].text << " | " << after[k].text;
  }
  std::remove(out.c_str());
}

// A panel that draws each of its lines twice: once under the panel's
// fill, which has a hole cut at each line, and again over it, each line
// under a clip of its own on a backdrop of the panel's colour. The text
// is read from the first copy; the line replaced is written again in the
// place of the copy that showed, over what would hide it, and the other
// lines look as they did.
std::string TwiceDrawnPanelPdf() {
  const char* lines[] = {"Plan the route and pack the bags early,", "slow or fast walks.",
                         "Keep water close at hand."};
  const int widths[] = {215, 95, 140};
  std::string under = "BT /F1 10 Tf 0 g 100 700 Td 12 TL (" + std::string(lines[0]) + ") Tj";
  for (int i = 1; i < 3; ++i) under += " (" + std::string(lines[i]) + ") '";
  under += " ET\n";
  // The panel, its holes the lines' places (drawn the other way round).
  std::string panel = "q 0.7 0.9 0.9 rg 80 600 m 480 600 l 480 730 l 80 730 l h\n";
  std::string over;
  for (int i = 0; i < 3; ++i) {
    const int y = 700 - 12 * i, w = widths[i];
    char hole[160], copy[300];
    std::snprintf(hole, sizeof(hole), "99 %d m 99 %d l %d %d l %d %d l h\n", y - 2, y + 8, 99 + w, y + 8, 99 + w, y - 2);
    panel += hole;
    std::snprintf(copy, sizeof(copy),
                  "q 99 %d %d 10 re W n 0.7 0.9 0.9 rg 99 %d %d 10 re f BT /F1 10 Tf 0 g 1 0 0 1 100 %d Tm (%s) Tj ET Q\n",
                  y - 2, w, y - 2, w, y, lines[i]);
    over += copy;
  }
  panel += "f Q\n";
  return OnePagePdf(under + panel + over, HelveticaFont());
}

TEST_F(ServerTest, AReplacedLineOfAPanelDrawnTwiceShowsWhereItsCopyShowed) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* from;
    const char* to;
    const char* added;  // a word only the new text has
    int replaced;
    std::vector<std::pair<int, int>> same;  // bands of rows (from the page's top) that look as they did
  };
  const Case cases[] = {
      // One line grows in its place: the lines above and below stay.
      {"slow or fast", "slow or very fast", "very", 1, {{792 - 730, 792 - 697}, {792 - 685, 792 - 600}}},
      // The first line grows past its width: the paragraph wraps again and
      // its lines move, each shown.
      {"the", "all of the", "all", 2, {{792 - 730, 792 - 712}}},
  };
  const std::string in = WriteTemp("replace_twice_in.pdf", TwiceDrawnPanelPdf());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string out = TempPath("replace_twice_out.pdf");
    const auto [run, root, results] = RunParsed(Commands(std::string("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>") +
                                                             c.from + "</Text></From><To><Text>" + c.to + "</Text></To></Replace></Command>"
                                                             "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), std::to_string(c.replaced)) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    ASSERT_TRUE(std::any_of(words.begin(), words.end(), [&](const test::WordBox& w) { return w.text == c.added; }));
    EXPECT_EQ(HiddenWords(out), "");
    const testing::RenderedPage before = testing::RenderFirstPage(ReadAll(in));
    const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
    ASSERT_TRUE(before.Inside(611, 791) && after.Inside(611, 791));
    for (const auto& [top, bottom] : c.same) {
      int differ = 0;
      for (int y = top; y < bottom; ++y) {
        for (int x = 80; x < 480; ++x) differ += std::abs(int(before.RGB(x, y) & 0xFF) - int(after.RGB(x, y) & 0xFF)) > 60;
      }
      EXPECT_EQ(differ, 0) << "rows " << top << " to " << bottom;
    }
    std::remove(out.c_str());
  }
}

// The letters the first page's text shows, each as often as it is drawn,
// spaces left out, in order of code.
std::string ShownLetters(const std::string& pdf) {
  const std::string bytes = ReadAll(pdf);
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(doc.GetPage(1).GetSDFObj());
  std::string out;
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_text) continue;
    for (char c : e->GetTextString().ConvertToUtf8()) out += c == ' ' ? "" : std::string(1, c);
  }
  reader.End();
  std::sort(out.begin(), out.end());
  return out;
}

// A line set as a kerned string of pieces, a panel painted over it, and
// the same line drawn again over the panel under a clip, at `copy_y`
// (the line stands at 680), as a producer draws a line that must show
// over a panel.
std::string KernedLineDrawnTwicePdf(const std::string& copy_y) {
  const std::string line =
      "[(Savoir traiter une ac)-12.5 (idose m)-5.8 (etabolique, une ac)-12.5 (idose ventilatoire.)]TJ";
  return OnePagePdf("q 0.9 0.95 1 rg 60 660 480 40 re f Q\n"
                    "BT 0 g /F1 10 Tf 1 0 0 1 72 680 Tm " + line + " ET\n"
                    "q 70 677 400 12 re W n 0.9 0.95 1 rg 70 677 400 12 re f BT 0 g /F1 10 Tf 1 0 0 1 72 " + copy_y +
                        " Tm " + line + " ET Q\n",
                    HelveticaFont());
}

// The copy stands over the line's glyphs: the replace, and the import of
// a translation, take all its pieces away with the line, which is written
// whole over the panel, every letter drawn as often as every other and
// shown. Half a point off, the copy is no longer the line's: it stays and
// the answer says so.
TEST_F(ServerTest, ALineDrawnAgainInPiecesOverAPanelLeavesWholeWithItsCopy) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  const std::string to = "Savoir traiter une ac metabolique, une ac ventilatoire.";
  std::string one_line;
  for (char c : to) one_line += c == ' ' ? "" : std::string(1, c);
  std::sort(one_line.begin(), one_line.end());
  struct Case {
    const char* copy_y;
    bool left_behind;
  };
  const std::string exported = TempPath("kerned_twice_out.xlf");
  const std::string translated = TempPath("kerned_twice_in.xlf");
  for (const bool translate : {false, true}) {
    for (const Case& c : {Case{"680", false}, Case{"679.99", false}, Case{"680.05", false}, Case{"679.5", true}}) {
      SCOPED_TRACE(std::string(translate ? "translate " : "replace ") + c.copy_y);
      const std::string in = WriteTemp("kerned_twice_in.pdf", KernedLineDrawnTwicePdf(c.copy_y));
      const std::string out = TempPath("kerned_twice_out.pdf");
      std::string edit =
          "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From>"
          "<Text>acidose</Text></From><To><Text>ac</Text></To></Replace></Command>";
      if (translate) {
        // The translation, made from an export of the untouched file.
        const auto first = Run(Commands("<Command Name=\"Translate Export\"><File>" + exported + "</File></Command>", in));
        ASSERT_EQ(first.status, 0) << first.results;
        std::string x = ReadAll(exported);
        const size_t target = x.find("<target/>");
        ASSERT_NE(target, std::string::npos) << x;
        ASSERT_EQ(x.find("<target/>", target + 1), std::string::npos) << x;
        x.replace(target, 9, "<target>" + to + "</target>");
        std::ofstream(translated, std::ios::binary) << x;
        edit = "<Command Name=\"Translate Export\"><File>" + exported + "</File></Command>" +
               "<Command Name=\"Translate Import\"><File>" + translated + "</File></Command>";
      }
      const auto [run, root, results] =
          RunParsed(Commands(edit + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
      ASSERT_EQ(run.status, 0);
      ASSERT_EQ(results.size(), translate ? 4u : 3u) << run.results;
      const auto& answer = results[translate ? 2 : 1];
      if (!translate) {
        EXPECT_EQ(ChildText(answer, "Replaced"), "2") << run.results;
      }
      if (c.left_behind) {
        EXPECT_EQ(ChildText(answer, "Status"), "Warning") << run.results;
        EXPECT_NE(run.results.find("Left behind"), std::string::npos) << run.results;
        std::remove(out.c_str());
        continue;
      }
      EXPECT_EQ(ChildText(answer, "Status"), "OK") << run.results;
      EXPECT_EQ(test::PdfText(out).find(to), 0u) << test::PdfText(out);
      // As often as the line is drawn, each of its letters is.
      const std::string shown = ShownLetters(out);
      const size_t times = shown.size() / one_line.size();
      std::string expected;
      for (size_t i = 0; i < times; ++i) expected += one_line;
      std::sort(expected.begin(), expected.end());
      EXPECT_GE(times, 1u);
      EXPECT_EQ(shown, expected);
      EXPECT_EQ(HiddenWords(out), "");
      std::remove(out.c_str());
    }
  }
  std::remove(exported.c_str());
  std::remove(translated.c_str());
}

// A line of one box drawn on a white backdrop under a clip of their own,
// its last word replaced by a longer one. A clip that ends short of the
// line's end, cutting its last letters as the file drew them, stays (the
// file hid them on purpose), and the new letters past it are hidden: the
// answer says so, where it said OK. A clip around the whole line lets the
// line go, and the word shows whole.
TEST_F(ServerTest, ALongWordReplacedAtALineEndPastItsClipSaysSo) {
  if (!ClipTools()) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* what;
    int clip_right;
    bool hidden;
  } cases[] = {
      {"a clip that cuts the line's end", 170, true},
      {"a clip around the whole line", 230, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string clip = "60 650 " + std::to_string(c.clip_right - 60) + " 64 re";
    const std::string content = "q " + clip + " W n 1 1 1 rg " + clip +
                                " f 0 g BT /F1 10 Tf 72 700 Td (Alpha bravo ) Tj (charlie) Tj ET Q\n"
                                "BT /F1 10 Tf 72 300 Td (Another box far below) Tj ET\n";
    const std::string in = WriteTemp("long_word_clip_in.pdf", OnePagePdf(content, CourierFont(), "400 800"));
    const std::string out = TempPath("long_word_clip_out.pdf");
    const auto run = Run(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>charlie</Text></From>"
                                  "<To><Text>charlemagnificently</Text></To></Replace></Command>"
                                  "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                  in));
    ASSERT_EQ(run.status, 0) << run.results;
    auto root = ParseResults(run.results);
    const auto results = Results(root.get());
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::vector<std::string> hidden = test::DetailsStartingWith(results[1], {"Hidden: "});
    ASSERT_EQ(hidden.size(), c.hidden ? 1u : 0u) << run.results;
    if (c.hidden) {
      EXPECT_NE(hidden[0].find("past the clipping that holds"), std::string::npos) << hidden[0];
    }
    // "charlemagnificently", Courier 10 from x 144 to 258 on the line at
    // 700: ink past x 200 only where the line left its clip.
    const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
    EXPECT_EQ(DarkPixels(r, 200, 800 - 707, 257, 800 - 698) > 20, !c.hidden);
    EXPECT_GT(DarkPixels(r, 72, 800 - 707, 138, 800 - 698), 20) << "Alpha bravo";
    std::remove(out.c_str());
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
