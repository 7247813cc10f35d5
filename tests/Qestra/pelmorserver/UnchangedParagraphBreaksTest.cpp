// A paragraph an edit gives back what it held (a style set and taken off
// again, a size set and set back, a face set and set back across a save)
// breaks its lines where the page broke them, though the page's breaks are
// not the ones the engine would choose: its second line ends short, with
// room for the next line's first words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace unchanged_breaks_test {

using test::Commands;
using test::EditPageCommand;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

bool HasPoppler() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

std::string Line(double x, double y, const std::string& s) {
  return "BT /F1 12 Tf 1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " Tm (" + s + ") Tj ET\n";
}

// One ragged paragraph at 72, 15 points a line: its first line reaches
// about 520, its second ends near 430 (the next line's "and the key" would
// fit after it), its third ends the paragraph; a line of its own under it.
std::string ShortLinePdf() {
  std::string c = Line(72, 720, "Thank you for your membership renewal. We have received your payment, which");
  c += Line(72, 705, "covers the rent and the water charge for the season. Plot is");
  c += Line(72, 690, "and the key to the gate can be collected from the shed by the lane.");
  c += Line(72, 660, "Yours sincerely,");
  return test::OnePagePdf(c, test::HelveticaFont());
}

constexpr auto Listing = test::ListedWordBoxes;

// Every word of `now` where the page set it in `was`.
void ExpectSamePlaces(const std::vector<test::WordBox>& was, const std::vector<test::WordBox>& now) {
  ASSERT_EQ(now.size(), was.size()) << Listing(now);
  for (size_t k = 0; k < now.size(); ++k) {
    EXPECT_EQ(now[k].text, was[k].text);
    EXPECT_NEAR(now[k].xMin, was[k].xMin, 0.3) << now[k].text << "\n" << Listing(now);
    EXPECT_NEAR(now[k].yMin, was[k].yMin, 0.3) << now[k].text << "\n" << Listing(now);
  }
}

// Helvetica's widths of the letters the justified paragraph uses, in
// thousandths of its size.
double HelveticaWidth(const std::string& s) {
  double w = 0;
  for (char c : s) {
    switch (c) {
      case ' ': case 'f': case 't': case ',': case '.': case 'I': w += 278; break;
      case 'i': case 'j': case 'l': w += 222; break;
      case 'c': case 'k': case 's': case 'v': case 'x': case 'y': case 'z': w += 500; break;
      case 'm': w += 833; break;
      case 'r': w += 333; break;
      case 'w': w += 722; break;
      case 'T': w += 611; break;
      default: w += 556;  // the other lower-case letters
    }
  }
  return w * 12 / 1000;
}

// Four lines at 72, 15 points apart, the first three spread to 540 by word
// spacing (each line's own Tw), the last set natural.
std::string JustifiedPdf() {
  const char* lines[] = {"The orchard was planted over a period of ten years, beginning with the",
                         "apple trees along the northern wall. The pear trees followed in the second",
                         "stage, and the plums were added last when the soil had been improved with",
                         "manure from the farm across the lane, which took a whole winter to spread."};
  std::string c;
  double y = 720;
  for (size_t i = 0; i < 4; ++i) {
    const std::string l = lines[i];
    double tw = 0;
    if (i < 3) tw = (468 - HelveticaWidth(l)) / double(std::count(l.begin(), l.end(), ' '));
    c += "BT /F1 12 Tf " + std::to_string(tw) + " Tw 1 0 0 1 72 " + std::to_string(y) + " Tm (" + l + ") Tj ET\n";
    y -= 15;
  }
  return test::OnePagePdf(c, test::HelveticaFont());
}

class UnchangedParagraphBreaksTest : public ServerTest {};

// Text cut from a justified paragraph and pasted back from the HTML its
// copy gave leaves every word where the page set it: the same breaks, the
// lines spread by their word gaps as before. Read anew, the second line's
// gaps (spread by the page) passed for natural ones and "stage," came up
// onto it.
TEST_F(UnchangedParagraphBreaksTest, TextCutAndPastedBackKeepsAJustifiedParagraphsLines) {
  if (!HasPoppler()) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("justified_para.pdf", JustifiedPdf());
  const std::vector<test::WordBox> was = test::PdfWordBoxes(in);
  ASSERT_EQ(was.size(), 54u) << Listing(was);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string range = "OID=\"" + oid + "\" Pos=\"100\" GlyphCount=\"25\"";
  const std::string copy = Run(Commands(EditPageCommand() + "<Command Name=\"Copy Text\" " + range + "/>", in)).results;
  ASSERT_NE(copy.find("<Text>n wall. The pear trees fo</Text>"), std::string::npos) << copy;
  const size_t h0 = copy.find("<HTML>"), h1 = copy.find("</HTML>");
  ASSERT_TRUE(h0 != std::string::npos && h1 != std::string::npos) << copy;
  const std::string html = copy.substr(h0 + 6, h1 - h0 - 6);
  const std::string out = TempPath("justified_para_out.pdf");
  const ServerRun run = Run(Commands(EditPageCommand() + "<Command Name=\"Delete Text\" " + range + "/>" +
                                         "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"100\"><HTML>" +
                                         html + "</HTML></Command><Command Name=\"SavePDF\"><File>" + out +
                                         "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("<Status>Error"), std::string::npos) << run.results;
  ExpectSamePlaces(was, test::PdfWordBoxes(out));
}

// Each pair of edits gives the paragraph back its text, styles and widths:
// every word stays where the page set it. The engine's own breaks pulled
// "and the" up onto the short line.
TEST_F(UnchangedParagraphBreaksTest, AnEditUndoneByTheNextKeepsThePagesBreaks) {
  if (!HasPoppler()) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("short_line_para.pdf", ShortLinePdf());
  const std::vector<test::WordBox> was = test::PdfWordBoxes(in);
  // The page's second line ends short: its last word well before the first's.
  double first_end = 0, second_end = 0;
  for (const test::WordBox& w : was) {
    if (std::fabs(w.yMin - was.front().yMin) < 1) first_end = std::max(first_end, w.xMax);
    if (w.text == "is") second_end = w.xMax;
  }
  ASSERT_GT(first_end - second_end, 55) << Listing(was);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  // "water charge" on the second line, from where it starts.
  const std::string range = "OID=\"" + oid + "\" Pos=\"100\" GlyphCount=\"12\"";
  const struct {
    const char* name;
    std::string edits;
  } cases[] = {
      {"bold on and off", "<Command Name=\"Set Bold\" " + range + ">true</Command><Command Name=\"Set Bold\" " + range +
                              ">false</Command>"},
      {"italic on and off", "<Command Name=\"Set Italic\" " + range + ">true</Command><Command Name=\"Set Italic\" " +
                                range + ">false</Command>"},
      {"a size and back", "<Command Name=\"Set Font Size\" " + range +
                              "><FontSize>20</FontSize></Command><Command Name=\"Set Font Size\" " + range +
                              "><FontSize>12</FontSize></Command>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = Run(Commands(EditPageCommand() + "<Command Name=\"Copy Text\" " + range + "/>", in)).results;
    ASSERT_NE(copy.find("<Text>water charge</Text>"), std::string::npos) << copy;
    const std::string out = TempPath("short_line_para_out.pdf");
    const ServerRun run = Run(Commands(EditPageCommand() + c.edits + "<Command Name=\"SavePDF\"><File>" + out +
                                           "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("<Status>Error"), std::string::npos) << run.results;
    ExpectSamePlaces(was, test::PdfWordBoxes(out));
  }
}

// Word spacing set wider keeps the paragraph's text, sizes and faces, but
// the page's lines no longer fit the box: the paragraph is broken anew
// within the room its lines had. Kept at the page's breaks, the first line
// ran some 90 points past the box.
TEST_F(UnchangedParagraphBreaksTest, WordSpacingSetWiderBreaksTheParagraphAnew) {
  if (!HasPoppler()) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("short_line_para_ws.pdf", ShortLinePdf());
  const std::vector<test::WordBox> was = test::PdfWordBoxes(in);
  double right = 0;
  for (const test::WordBox& w : was) right = std::max(right, w.xMax);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string out = TempPath("short_line_para_ws_out.pdf");
  const ServerRun run = Run(Commands(EditPageCommand() + "<Command Name=\"Set Word Space\" OID=\"" + oid +
                                         "\" Pos=\"0\" GlyphCount=\"60\">8</Command>" +
                                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("<Status>Error"), std::string::npos) << run.results;
  const std::vector<test::WordBox> now = test::PdfWordBoxes(out);
  ASSERT_EQ(now.size(), was.size()) << Listing(now);
  for (const test::WordBox& w : now) EXPECT_LE(w.xMax, right + 1) << w.text << "\n" << Listing(now);
}

// A real change still sets the paragraph anew: with its words bold the
// second line holds other words than the page's, or ends elsewhere.
TEST_F(UnchangedParagraphBreaksTest, AnEditLeftInPlaceSetsTheParagraphAnew) {
  if (!HasPoppler()) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("short_line_para_b.pdf", ShortLinePdf());
  const std::vector<test::WordBox> was = test::PdfWordBoxes(in);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string out = TempPath("short_line_para_b_out.pdf");
  const ServerRun run = Run(Commands(EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + oid +
                                         "\" Pos=\"100\" GlyphCount=\"12\"><FontSize>20</FontSize></Command>" +
                                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> now = test::PdfWordBoxes(out);
  ASSERT_EQ(now.size(), was.size()) << Listing(now);
  int moved = 0;
  for (size_t k = 0; k < now.size(); ++k) {
    if (std::fabs(now[k].xMin - was[k].xMin) > 0.3 || std::fabs(now[k].yMin - was[k].yMin) > 0.3) ++moved;
  }
  EXPECT_GT(moved, 0) << Listing(now);
}

}  // namespace unchanged_breaks_test
}  // namespace kyv::Qestra
