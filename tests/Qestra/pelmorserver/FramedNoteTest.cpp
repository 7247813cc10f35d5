// A note in a framed box (a filled rectangle with a border) over a ruled
// table, on the page upright, turned by /Rotate or drawn mirrored: text
// made longer or larger keeps to the frame, or the answer names what it
// cannot show, as upright. And a legend's narrow entry translated longer,
// its word wider than its line, says it was broken between its letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

namespace framednote {

constexpr double kWidth = 612, kHeight = 792;

struct Look {
  const char* what;
  int rotate;
  char mirror;  // 'x' left to right, 'y' top to bottom, 0 none
};

constexpr Look kLooks[] = {
    {"upright", 0, 0},     {"/Rotate 90", 90, 0}, {"/Rotate 180", 180, 0},
    {"/Rotate 270", 270, 0}, {"mirrored left to right", 0, 'x'}, {"mirrored top to bottom", 0, 'y'},
};

// The note: two lines of Courier 10 on a light blue panel with a border
// (300 to 480 across, 404 to 440 up); under it, from 370 down, a ruled
// table of two rows.
std::string NoteContent() {
  return "0.75 0.85 1 rg 0 0 0.6 RG 1 w 300 404 180 36 re B 0 g\n"
         "BT /F1 10 Tf 306 428 Td (Note: the office closes) Tj ET\n"
         "BT /F1 10 Tf 306 416 Td (early on Friday for the) Tj ET\n"
         "0 G 0.5 w 300 370 m 480 370 l S 300 340 m 480 340 l S 300 310 m 480 310 l S\n"
         "300 370 m 300 310 l S 390 370 m 390 310 l S 480 370 m 480 310 l S\n"
         "BT /F1 10 Tf 306 356 Td (Region) Tj ET BT /F1 10 Tf 396 356 Td (Budget) Tj ET\n"
         "BT /F1 10 Tf 306 326 Td (North) Tj ET BT /F1 10 Tf 396 326 Td (12,400) Tj ET\n";
}

std::string PagePdf(const Look& look, const std::string& content) {
  std::string drawn = content;
  if (look.mirror == 'x') drawn = "q -1 0 0 1 612 0 cm\n" + content + "Q\n";
  if (look.mirror == 'y') drawn = "q 1 0 0 -1 0 792 cm\n" + content + "Q\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(look.rotate) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(drawn), CourierFont()});
}

// The darkest pixel pdftoppm draws (gray, 72 dpi) over a rectangle of the
// upright content (page space), wherever the look shows it: 255 for none.
int DarkestIn(const test::GrayPage& page, const Look& look, double x0, double y0, double x1, double y1) {
  int darkest = 255;
  for (double y = y0; y <= y1; y += 0.5) {
    for (double x = x0; x <= x1; x += 0.5) {
      double cx = look.mirror == 'x' ? kWidth - x : x, cy = look.mirror == 'y' ? kHeight - y : y;
      double px = cx, py = kHeight - cy;
      if (look.rotate == 90) px = cy, py = cx;
      if (look.rotate == 180) px = kWidth - cx, py = cy;
      if (look.rotate == 270) px = kHeight - cy, py = kWidth - cx;
      const int ix = int(px), iy = int(py);
      if (ix < 0 || iy < 0 || ix >= page.width || iy >= page.height) continue;
      darkest = std::min(darkest, int(page.At(ix, iy)));
    }
  }
  return darkest;
}

// The answer's details, each up to where it names its page (the box's
// place differs as the look shows it).
std::vector<std::string> Said(ezxml_t result) {
  std::vector<std::string> out;
  for (ezxml_t d = ezxml_child(result, "Detail"); d; d = d->next) {
    const std::string text = d->txt ? d->txt : "";
    out.push_back(text.substr(0, text.find(" on page")));
  }
  return out;
}

}  // namespace framednote

class FramedNoteTest : public ServerTest {};

// Made longer, the note takes a third line that its frame has no room for:
// upright it is set smaller to stay inside, and so on every turn and
// mirror. There the panel was looked for in the page as shown while the
// note was fitted in its own upright frame: none was found, the third line
// hung under the frame on the white page over the table, and the answer
// said OK. Set twice as large, the note keeps the lines its frame shows
// and names the rest as not shown: grown down to the table, its lines were
// drawn under the frame, the table pushed down, with no word of them.
TEST_F(FramedNoteTest, ANoteGrownPastItsFrameKeepsToItOrSaysSoOnEveryLook) {
  if (!test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "poppler missing";
  const struct {
    const char* what;
    bool replace;  // or set twice as large
    const char* said;
  } edits[] = {
      {"made longer", true, "Font size reduced to "},
      {"set twice as large", false, "Overset: "},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    std::vector<std::string> upright;
    for (const framednote::Look& look : framednote::kLooks) {
      SCOPED_TRACE(look.what);
      const std::string in = WriteTemp("framed_note.pdf", framednote::PagePdf(look, framednote::NoteContent()));
      const std::string out = TempPath("framed_note_out.pdf");
      std::string edit;
      if (e.replace) {
        edit = "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
               "Friday</Text></From><To><Text>Fridayness and fridayly</Text></To></Replace></Command>";
      } else {
        edit = test::EditPageCommand() + "<Command Name='Set Font Size' OID='" + FirstTextBoxOid(in) +
               "' Pos='0' GlyphCount='-1'><FontSize>20</FontSize></Command>";
      }
      const auto [run, root, r] = RunParsed(Commands(edit + "<Command Name='SavePDF'><File>" + out + "</File></Command>", in));
      ASSERT_EQ(run.status, 0) << run.results;
      ASSERT_GE(r.size(), 3u) << run.results;
      const std::vector<std::string> said = framednote::Said(r[r.size() - 2]);
      EXPECT_TRUE(!said.empty() && said.front().rfind(e.said, 0) == 0) << run.results;
      if (look.rotate == 0 && !look.mirror) {
        upright = said;
      } else {
        EXPECT_EQ(said, upright) << run.results;
      }
      // Nothing drawn between the frame's border and the table's top rule,
      // and the table's first row stands where it did.
      const test::GrayPage page = test::PopplerGrayPage(out);
      ASSERT_GT(page.width, 0);
      EXPECT_GE(framednote::DarkestIn(page, look, 302, 373, 478, 402), 240) << run.results;
      EXPECT_LT(framednote::DarkestIn(page, look, 306, 356, 340, 362), 128) << run.results;
      for (const std::string& f : {in, out}) std::remove(f.c_str());
    }
  }
}

// A line grown along its baseline over a light panel whose top stands a
// point under that baseline: only the descent of its glyphs' boxes meets
// the panel, upright told as no run into it. On a page turned a quarter
// the glyphs' depth into the panel was taken down the page as shown, along
// the line, where each glyph's whole advance lies over it: the answer said
// the text ran into a filled figure, upright and half turned said OK.
TEST_F(FramedNoteTest, ALineTouchingAPanelWithItsDescentIsToldAsUprightOnEveryTurn) {
  const std::string content =
      "0.8 0.9 1 rg 250 500 200 99 re f 0 g\n"
      "BT /F1 10 Tf 72 600 Td (Budget planning notes) Tj ET\n"
      "BT /F1 10 Tf 72 700 Td (A heading of the page) Tj ET\n";
  for (const framednote::Look& look : framednote::kLooks) {
    if (look.mirror) continue;
    SCOPED_TRACE(look.what);
    const std::string in = WriteTemp("line_over_panel.pdf", framednote::PagePdf(look, content));
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>notes"
        "</Text></From><To><Text>notes and the spring review</Text></To></Replace></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 2u) << run.results;
    EXPECT_TRUE(framednote::Said(r[1]).empty()) << run.results;
    std::remove(in.c_str());
  }
}

// A chart's legend: three entries of one short word each in a ruled box
// just wider than them. Translated to "EN extra", each entry's new word
// is wider than the box leaves its line and is set across lines between
// its letters ("ex" / "tra"), which reads as two words: the import says
// so, as a replacement does, where it answered OK.
TEST_F(FramedNoteTest, ALegendEntryTranslatedWiderThanItsLineSaysItsWordIsBroken) {
  const std::string content =
      "0 G 0.5 w 296 650 34 64 re S\n"
      "BT /F1 10 Tf 300 700 Td (EN) Tj ET\nBT /F1 10 Tf 300 680 Td (CP) Tj ET\nBT /F1 10 Tf 300 660 Td (MF) Tj ET\n"
      "BT /F1 10 Tf 72 700 Td (Figure 3: levels by group) Tj ET\n";
  const std::string in = WriteTemp("legend_entries.pdf", framednote::PagePdf(framednote::kLooks[0], content));
  const std::string xliff = TempPath("legend_entries.xlf");
  ASSERT_EQ(Run(Commands("<Command Name='Translate Export'><File>" + xliff + "</File></Command>", in)).status, 0);
  std::string x = ReadAll(xliff);
  int changed = 0;
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 1)) {
    const size_t end = x.find("</source>", at);
    const size_t target = x.find("<target/>", end);
    if (end == std::string::npos || target == std::string::npos) break;
    const std::string source = x.substr(at + 8, end - at - 8);
    const bool entry = source == "EN" || source == "CP" || source == "MF";
    changed += entry ? 1 : 0;
    x.replace(target, 9, "<target>" + source + (entry ? " extra" : "") + "</target>");
  }
  ASSERT_EQ(changed, 3) << x;
  std::ofstream(xliff, std::ios::binary) << x;
  const auto run = Run(Commands("<Command Name='Translate Import'><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(run.results.find("Word broken: a word wider than its line's room on page 1 in the text box at 300, "),
            std::string::npos)
      << run.results;
  EXPECT_NE(run.results.find("is set across lines between its letters, from “ex”"), std::string::npos) << run.results;
  for (const std::string& f : {in, xliff}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
