// Replace's check of the page's fills, pictures and paths: a replacement
// that moves words under a fill or picture painted after the text, or
// across an ornament it did not cross, is told with the box's place and
// page; one that stays clear of them is not. The page's marks are read
// only where some box's text moved, once for the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "support/PageFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqtldrawnover.h"

namespace kyv::Qestra {
namespace {

std::string Temp(const std::string& name) { return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name; }

// A letter-size page drawn in Courier (/F1, 600 units a glyph), with a
// grey picture /Im1 and graphics states: /Clear (fill alpha 0.4), /Opaque
// (alpha 1), /Multiply (a highlighter's blend), /Masked (a soft mask) and
// /StrokeClear (stroke alpha 0.4 only); with `form`, a form /Fm1 over the
// whole page drawing it (in /F1 too); with `field` ("[left bottom right
// top]"), a text field's widget there.
std::string CourierPagePdf(const std::string& content, const std::string& form = "", const std::string& field = "") {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R" + std::string(field.empty() ? "" : " /AcroForm << /Fields [9 0 R] >>") + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R" +
          std::string(field.empty() ? "" : " /Annots [9 0 R]") +
          " /Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R" +
          std::string(form.empty() ? "" : " /Fm1 8 0 R") +
          " >> /ExtGState << /Clear << /ca 0.4 >>"
          " /Opaque << /ca 1 /CA 1 >> /Multiply << /BM /Multiply >> /StrokeClear << /CA 0.4 >>"
          " /Masked << /SMask << /S /Luminosity /G 7 0 R >> >> >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>",
      "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>"
      "\nstream\n\x80\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS /DeviceGray >>"
      " /Length 22 >>\nstream\n0.5 g 0 0 612 792 re f\nendstream"};
  if (!form.empty() || !field.empty()) {
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>"
                      " /Length " + std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream");
  }
  if (!field.empty()) objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (place) /Rect " + field + " /F 4 >>");
  return kyv::testing::PdfFromObjects(objects);
}

std::vector<std::string> MarkWarnings(const std::vector<std::string>& warnings) {
  std::vector<std::string> out;
  for (const std::string& w : warnings) {
    if (w.rfind("Hidden: ", 0) == 0 || w.rfind("Printed over: ", 0) == 0) out.push_back(w);
  }
  return out;
}

// One line, "The cat sat on the mat", from 72 to 237.6 at 12 points; a
// mark just past its end (from 246). "cat" made "elephant" runs the line
// 36 points on, into the mark.
TEST(ReplaceMarksTest, TextAReplacementMovesUnderAFillOrAcrossAnOrnamentIsNamedWithItsBox) {
  const std::string text = "BT /F1 12 Tf 72 700 Td (The cat sat on the mat) Tj ET\n";
  const std::string fill_after = "1 1 1 rg 246 694 80 20 re f\n";
  const struct {
    const char* what;
    std::string content;
    const char* to;
    const char* warning;  // how the warning begins; null: none of the marks
    // With no warning of the marks: the words grown over a picture or a
    // filled figure that stands under them are overset, as the import
    // tells them; else no warning at all.
    bool overPicture = false;
  } cases[] = {
      {"opaque fill after", text + fill_after, "elephant", "Hidden: "},
      {"picture after", text + "q 80 0 0 20 246 694 cm /Im1 Do Q\n", "elephant", "Hidden: "},
      {"picture before", "q 80 0 0 20 246 694 cm /Im1 Do Q\n" + text, "elephant", nullptr, true},
      {"ornament before", "0 0 0 RG 1 w 250 696 m 270 716 290 690 310 706 c S\n" + text, "elephant",
       "Printed over: "},
      // A dot painted in the gap after "sat" (151.2 to 158.4), as marks
      // stand among a line's words: "cats" moves "sat" under it, inside
      // the line's old reach.
      {"dot in a word gap", text + "0 0 0 rg 153 701 4 4 re f\n", "cats", "Hidden: "},
      {"shorter word", text + fill_after, "ox", nullptr},
      {"same width", text + fill_after, "dog", nullptr},
      {"fill far past the end", text + "1 1 1 rg 400 694 80 20 re f\n", "elephant", nullptr},
      {"fill below the line", text + "1 1 1 rg 246 600 80 20 re f\n", "elephant", nullptr},
      // Its top just under the baseline, within the glyphs' boxes but
      // under none of the letters there.
      {"fill touching the baseline", text + "1 1 1 rg 246 680 80 19.4 re f\n", "elephant", nullptr},
      {"background all along", "0.9 0.9 0.9 rg 60 690 400 30 re f\n" + text, "elephant", nullptr},
      // Text grown onto a panel beside it painted first still shows whole.
      {"background beside", "0.9 0.9 0.9 rg 246 660 200 80 re f\n" + text, "elephant", nullptr, true},
      // The line is held to a rule standing across its end: its last word
      // goes down a line rather than across it.
      {"rule across the line's way", text + "0 0 0 RG 1 w 260 690 m 260 716 l S\n", "elephant", nullptr},
      {"underline before", "0 0 0 RG 1 w 60 690 m 400 690 l S\n" + text, "elephant", nullptr},
      {"clip only", text + "246 694 80 20 re W n\n", "elephant", nullptr},
      // A fill whose own path runs over the line's new end, drawn within a
      // clip that lets it show only well past it (a figure's white ground
      // framed by its clip): it hides nothing there. Within a clip that
      // takes in the line's new end it does.
      {"fill after, clipped away from the line", text + "q 400 694 80 20 re W n 1 1 1 rg 240 694 260 20 re f Q\n",
       "elephant", nullptr},
      {"fill after, clipped about the line's end", text + "q 246 694 80 20 re W n 1 1 1 rg 240 694 260 20 re f Q\n",
       "elephant", "Hidden: "},
      // A level rule 2 points thick close above the line's way (707 to 709
      // up), drawn 20 wide under a matrix that squeezes only its height to
      // a tenth, or under one that scales it a tenth every way: it meets
      // no glyph. One as thick as the squeeze's mean scale would make it
      // reaches into the glyphs.
      {"squeezed rule close above", "q 1 0 0 0.1 0 0 cm 0 0 0 RG 20 w 246 7080 m 326 7080 l S Q\n" + text,
       "elephant", nullptr},
      {"scaled rule close above", "q 0.1 0 0 0.1 0 0 cm 0 0 0 RG 20 w 2460 7080 m 3260 7080 l S Q\n" + text,
       "elephant", nullptr},
      {"rule as thick as the mean scale", "0 0 0 RG 6.3245 w 246 708 m 326 708 l S\n" + text, "elephant",
       "Printed over: "},
      // Marks that let the text show through them hide nothing: a
      // highlight painted over the words is the common one.
      {"see-through fill after", text + "q /Clear gs 1 1 0 rg 246 694 80 20 re f Q\n", "elephant", nullptr},
      {"opaque state, fill after", text + "q /Opaque gs 1 1 0 rg 246 694 80 20 re f Q\n", "elephant", "Hidden: "},
      {"Multiply highlight after", text + "q /Multiply gs 1 1 0 rg 246 694 80 20 re f Q\n", "elephant", nullptr},
      {"soft-masked fill after", text + "q /Masked gs 1 1 0 rg 246 694 80 20 re f Q\n", "elephant", nullptr},
      {"see-through picture after", text + "q /Clear gs 80 0 0 20 246 694 cm /Im1 Do Q\n", "elephant", nullptr,
       true},
      // Only the stroke's alpha is low: the fill still hides.
      {"fill after under a clear stroke", text + "q /StrokeClear gs 1 1 0 rg 246 694 80 20 re f Q\n", "elephant",
       "Hidden: "},
      // The state ends with its "Q": a fill after it is opaque again.
      {"opaque fill after a see-through one",
       text + "q /Clear gs 1 1 0 rg 500 100 10 10 re f Q 1 1 0 rg 246 694 80 20 re f\n", "elephant", "Hidden: "},
      {"inline image after", text + "q 80 0 0 20 246 694 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n", "elephant",
       "Hidden: "},
      {"inline image before", "q 80 0 0 20 246 694 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n" + text, "elephant",
       nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("marks.pdf"), out = Temp("marks_out.pdf");
    std::ofstream(in, std::ios::binary) << CourierPagePdf(c.content);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"cat", c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<std::string> found = MarkWarnings(counts.warnings);
    if (!c.warning) {
      EXPECT_TRUE(found.empty()) << found.front();
      ASSERT_EQ(counts.warnings.size(), c.overPicture ? 1u : 0u) << ::testing::PrintToString(counts.warnings);
      if (c.overPicture) {
        EXPECT_EQ(counts.warnings[0].rfind("Overset by ", 0), 0u) << counts.warnings[0];
        EXPECT_NE(counts.warnings[0].find("on page 1 in the text box at 72, 708"), std::string::npos)
            << counts.warnings[0];
      }
    } else {
      ASSERT_EQ(found.size(), 1u) << (counts.warnings.empty() ? "" : counts.warnings.front());
      EXPECT_EQ(found[0].rfind(std::string(c.warning) + "1 line of the text box at 72, ", 0), 0u) << found[0];
      EXPECT_NE(found[0].find(" on page 1 is set "), std::string::npos) << found[0];
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A figure drawn as a form after the text, its white ground a path that
// runs far past the form's box (which clips it) over the line's way: the
// line grown into where the ground's path runs, short of the form's box,
// prints over nothing and hides nowhere; grown into the box, it is hidden
// there. Read by the path's own box, the first was told hidden and overset.
TEST(ReplaceMarksTest, AFormsGroundHidesNothingPastTheFormsBox) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  const std::string text = "BT /F1 12 Tf 72 700 Td (The cat sat on the mat) Tj ET\n";
  const std::string content = text + "q 1 0 0 1 400 690 cm /Fm1 Do Q\n";
  const std::string ground = "1 g -160 -20 400 60 re f 0 g 10 10 20 20 re f";
  const struct {
    const char* what;
    const char* to;
    bool hidden;
  } cases[] = {{"short of the form's box", "elephant", false},
               {"into the form's box", "elephant in the long grass by the", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("marks_form.pdf"), out = Temp("marks_form_out.pdf");
    std::ofstream(in, std::ios::binary) << kyv::testing::PdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
         " /Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >> >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
         "/Widths " + widths + " >>",
         "<< /Type /XObject /Subtype /Form /BBox [0 0 50 40] /Length " + std::to_string(ground.size()) +
             " >>\nstream\n" + ground + "\nendstream"});
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"cat", c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<std::string> found = MarkWarnings(counts.warnings);
    if (c.hidden) {
      ASSERT_EQ(found.size(), 1u) << (counts.warnings.empty() ? "" : counts.warnings.front());
      EXPECT_EQ(found[0].rfind("Hidden: 1 line of the text box at 72, ", 0), 0u) << found[0];
    } else {
      EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A column of ten lines over a footer, with a rule across the page just
// below the column: a word too long for the room leaves the column set
// smaller and still overset, its last lines kept past its foot, across
// the rule, but not drawn. Those lines are not said to cross it: only the
// overset is told.
TEST(ReplaceMarksTest, LinesKeptPastTheFootAreNotSaidToCrossARule) {
  std::string content;
  for (int k = 0; k < 10; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(200 - 12 * k) + " Td (and the cat sat on the mat by the door) Tj ET\n";
  }
  content += "BT /F1 8 Tf 72 52 Td (Footer of this page) Tj ET\n";
  content += "0 0 0 RG 0.5 w 20 85 m 590 85 l S\n";
  const std::string in = Temp("marks_foot.pdf"), out = Temp("marks_foot_out.pdf");
  std::ofstream(in, std::ios::binary) << CourierPagePdf(content);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"the", "THEREFOREANDFURTHERMOREANDMOREOVERBESIDES", true, true, false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  ASSERT_FALSE(counts.warnings.empty());
  EXPECT_EQ(counts.warnings[0].find("Overset by"), 0u) << counts.warnings[0];
  EXPECT_TRUE(MarkWarnings(counts.warnings).empty()) << MarkWarnings(counts.warnings).front();
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Three boxes a page apart in size and place, each with "cat", under an
// opaque fill painted after them all: grown, they are checked against the
// page's marks read once; kept to their width, the marks are never read.
TEST(ReplaceMarksTest, ThePagesMarksAreReadOnceAndOnlyWhereTextMoved) {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (The cat sat on the mat) Tj ET\n"
      "BT /F1 9 Tf 300 480 Td (A cat in the hat) Tj ET\n"
      "BT /F1 16 Tf 90 240 Td (No cat at all) Tj ET\n"
      "1 1 1 rg 500 20 60 30 re f\n";
  const struct {
    const char* to;
    int64_t reads;
  } cases[] = {{"dog", 0}, {"elephant", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string in = Temp("marks_read.pdf"), out = Temp("marks_read_out.pdf");
    std::ofstream(in, std::ios::binary) << CourierPagePdf(content);
    ReplaceCounts counts;
    const int64_t was = xqTLPageMarksRead();
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"cat", c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 3);
    EXPECT_EQ(xqTLPageMarksRead() - was, c.reads);
    EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A grey page rendered at 72 dpi: the shade at (x, y), y from the top; -1
// outside or when it could not be rendered.
struct Grey {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  int At(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height ? pixels[size_t(y) * size_t(width) + size_t(x)] : -1;
  }
};

Grey RenderGrey(const std::string& pdf) {
  Grey g;
  const std::string base = pdf + ".grey";
  if (std::system(("pdftoppm -q -gray -r 72 -f 1 -l 1 -singlefile '" + pdf + "' '" + base + "'").c_str()) != 0) return g;
  std::ifstream in(base + ".pgm", std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> g.width >> g.height >> max;
  in.get();
  g.pixels.resize(size_t(g.width) * size_t(g.height));
  in.read(reinterpret_cast<char*>(g.pixels.data()), std::streamsize(g.pixels.size()));
  std::remove((base + ".pgm").c_str());
  return g;
}

// A listing in Courier 12 of four numbered lines, the first the widest
// (72 to 396), the last only "6" (baseline 658), and beside that "6" from
// 110 a code line of another box in Courier 9; or, in place of that box,
// a big grey "W" painted first under the last lines (a watermark). A "6"
// grown into the code line prints over it within where the listing's
// text reached before, under its wider first line, and is told; one kept
// short of it is not, nor text grown over the watermark it lay on: that
// goes in at its size. A tall glyph of another box on the "6"'s own
// baseline (a symbol's arrow, its box reaching up across the line above)
// stands beside the "6" still: grown into, it is told. Each numbered line keeps its place, its number at
// 72, when a word of the line above it grows or shrinks. Prose whose
// wrapped lines merely open with a number ("2 apples" after a line that
// ends no sentence, "3 miles" after it) is one paragraph still: each
// number goes up a line where room opens there.
TEST(ReplaceMarksTest, ALineGrownIntoTheNextBoxsLineWithinItsOwnReachIsToldAndOverAWatermarkIsNot) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string listing =
      "BT /F1 12 Tf 72 700 Td (1 Alpha bravo charlie delta echo foxtrot golf) Tj ET\n"
      "BT /F1 12 Tf 72 686 Td (2 juliet kilo lima) Tj ET\n"
      "BT /F1 12 Tf 72 672 Td (3 mike november oscar papa quebec) Tj ET\n"
      "BT /F1 12 Tf 72 658 Td (6) Tj ET\n";
  const std::string code = "BT /F1 9 Tf 110 658 Td (NewAndExpression\\(x\\)) Tj ET\n";
  const std::string watermark = "0.8 g BT /F1 60 Tf 100 640 Td (W) Tj ET 0 g\n";
  const std::string arrow = "BT /F1 30 Tf 100 658 Td (>) Tj ET\n";
  const std::string prose =
      "BT /F1 12 Tf 14 TL 72 700 Td (We went down to the marketplace and bought) Tj T* "
      "(2 apples and a bag of pears for the walks) Tj T* (3 miles back to the farm.) Tj ET\n";
  const struct {
    const char* what;
    std::string content;
    const char* from;
    const char* to;
    bool told;
    // The words that open a line, each kept where it stood; and words
    // that go up a line, each with a word of the line it goes onto.
    std::vector<std::string> kept = {"1", "2", "3", "6"};
    std::vector<std::pair<std::string, std::string>> up = {};
  } cases[] = {
      {"grown into the code line", listing + code, "6", "6 six seven", true},
      {"kept short of it", listing + code, "6", "6 a", false},
      {"grown over the watermark", watermark + listing, "6", "6 six seven", false},
      {"grown into a tall glyph on its baseline", listing + arrow, "6", "6 six seven", true},
      {"a word made longer over the watermark", watermark + listing, "juliet", "julietta", false},
      {"a word of the line above made shorter", watermark + listing, "charlie", "cy", false},
      {"a word made shorter beside the code line", listing + code, "charlie", "cy", false},
      {"prose opening lines with numbers", prose, "marketplace", "shop", false, {"We", "apples"},
       {{"2", "We"}, {"3", "apples"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("listing.pdf"), out = Temp("listing_out.pdf");
    std::ofstream(in, std::ios::binary) << CourierPagePdf(c.content);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{c.from, c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    if (c.told) {
      ASSERT_EQ(counts.warnings.size(), 1u);
      EXPECT_EQ(counts.warnings[0].rfind("Overset by ", 0), 0u) << counts.warnings[0];
      EXPECT_NE(counts.warnings[0].find("on page 1 in the text box at 72, "), std::string::npos) << counts.warnings[0];
    } else {
      // Nothing printed over, nothing set smaller: OK.
      for (const std::string& w : counts.warnings) ADD_FAILURE() << w;
      const std::vector<test::WordBox> was = test::PdfWordBoxes(in), now = test::PdfWordBoxes(out);
      const auto find = [](const std::vector<test::WordBox>& words, const std::string& w) {
        const auto it = std::find_if(words.begin(), words.end(), [&](const test::WordBox& b) { return b.text == w; });
        return it == words.end() ? test::WordBox{-1, 0, 0, 0, 0, ""} : *it;
      };
      for (const std::string& w : c.kept) {
        SCOPED_TRACE(w);
        const test::WordBox a = find(was, w), b = find(now, w);
        ASSERT_EQ(b.page, 0);
        EXPECT_NEAR(b.xMin, 72, 0.5);
        EXPECT_NEAR(b.yMin, a.yMin, 0.5);
        EXPECT_NEAR(b.yMax - b.yMin, a.yMax - a.yMin, 0.1);
      }
      for (const auto& [w, onto] : c.up) {
        SCOPED_TRACE(w);
        const test::WordBox b = find(now, w), line = find(now, onto);
        ASSERT_EQ(b.page, 0);
        EXPECT_NEAR(b.yMin, line.yMin, 0.5);
        EXPECT_GT(b.xMin, 200);
      }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A paragraph of three lines at 12 points (72 to 360, then a short last
// line "it ends here", 72 to 158.4, its baseline at 672), with a dark
// square painted first to the right of that last line (230 to 270, 664 to
// 684) and a big grey letter painted first under the first two lines (a
// watermark). A replacement that runs the last line on onto the square
// is told, as the import tells it, by the words set on it ("again", from
// 237.6; "there" ends 0.4 short of the square's edge): the points alone
// read as lines held past the foot. After a form field it runs over (a
// widget past the square, 280 to 330), they are named next. One that
// keeps the line short of it, or only changes letters over the
// watermark, is not told.
TEST(ReplaceMarksTest, AParagraphGrownOntoAFilledSquareIsToldAndOneOverAWatermarkIsNot) {
  const std::string watermark = "0.8 g BT /F1 60 Tf 100 680 Td (W) Tj ET 0 g\n";
  const std::string square = "0.2 0.2 0.2 rg 230 664 40 20 re f 0 g\n";
  const std::string text =
      "BT /F1 12 Tf 14 TL 72 700 Td (Alpha bravo charlie delta echo foxtrot golf) Tj T* "
      "(hotel india juliet kilo lima mike november) Tj T* (it ends here) Tj ET\n";
  // The warning's tail naming the words on the square; none: not told.
  const std::string on_square = "its text “again” runs into a picture or filled figure it did not reach before";
  const struct {
    const char* what;
    std::string content;
    const char* from;
    const char* to;
    std::string tail;
    std::string field = "";
  } cases[] = {
      {"last line run onto the square", square + text, "here", "here and there again", ": " + on_square},
      {"run onto the square and a field", square + text, "here", "here and there again and more",
       "; " + on_square, "[280 664 330 684]"},
      {"last line kept short of it", square + text, "here", "here now", ""},
      {"same width", square + text, "here", "HERE", ""},
      {"letters changed over the watermark", watermark + text, "delta", "DELTA", ""},
      {"last line grown under the watermark's foot", watermark + text, "here", "here and there again", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("square.pdf"), out = Temp("square_out.pdf");
    std::ofstream(in, std::ios::binary) << CourierPagePdf(c.content, "", c.field);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{c.from, c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    if (!c.tail.empty()) {
      ASSERT_EQ(counts.warnings.size(), 1u);
      const std::string& said = counts.warnings[0];
      EXPECT_EQ(said.rfind("Overset by ", 0), 0u) << said;
      EXPECT_NE(said.find("on page 1 in the text box at 72, "), std::string::npos) << said;
      EXPECT_EQ(said.substr(said.size() - std::min(c.tail.size(), said.size())), c.tail) << said;
    } else {
      EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A box of one line over a paragraph of three, a grey picture right under
// that paragraph (72 to 172 across, 600 to 620 up), the page free below
// down to a footer. A replacement that runs the box to several lines moves
// the paragraph below down the page, and the picture with it when it is
// an object of the page; an inline image is drawn where the file has it
// and cannot move: then nothing moves (the picture is never left behind
// under the moved text, nor apart from it), and the box's text past its
// foot is held and reported.
TEST(ReplaceMarksTest, APictureBelowAGrowingBoxMovesWithTheTextOrNothingMoves) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "poppler missing";
  std::string text = "BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n";
  const char* below[] = {"oscar papa quebec romeo", "sierra tango uniform", "whiskey xray yankee zulu"};
  for (int k = 0; k < 3; ++k) {
    text += "BT /F1 10 Tf 72 " + std::to_string(676 - 12 * k) + " Td (" + below[k] + ") Tj ET\n";
  }
  text += "BT /F1 8 Tf 72 40 Td (Footer of this page) Tj ET\n";
  const struct {
    const char* what;
    std::string picture;
    bool moves;
  } cases[] = {
      {"image object", "q 100 0 0 20 72 600 cm /Im1 Do Q\n", true},
      {"inline image", "q 100 0 0 20 72 600 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n", false},
  };
  const ReplacePair pair{"charlie",
                         "charlie and a long run of further words that take the first paragraph on to more lines than "
                         "the room between it and the paragraph below can hold, so that the paragraph below must move "
                         "down the page",
                         true, true, false};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("marks_below.pdf"), out = Temp("marks_below_out.pdf");
    std::ofstream(in, std::ios::binary) << CourierPagePdf(text + c.picture);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const auto find = [](const std::vector<test::WordBox>& words, const std::string& w) {
      const auto it = std::find_if(words.begin(), words.end(), [&](const test::WordBox& b) { return b.text == w; });
      return it == words.end() ? test::WordBox{} : *it;
    };
    const std::vector<test::WordBox> was = test::PdfWordBoxes(in), now = test::PdfWordBoxes(out);
    const double drop = find(now, "oscar").yMin - find(was, "oscar").yMin;
    const Grey page = RenderGrey(out);
    ASSERT_GT(page.width, 0);
    // The picture's middle, from the page's top, as it was.
    const int x = 122, y = 792 - 610;
    if (c.moves) {
      // The one-line box that grew names what it moved, and nothing else.
      ASSERT_EQ(counts.warnings.size(), 1u) << (counts.warnings.empty() ? "" : counts.warnings.front());
      EXPECT_EQ(counts.warnings[0].rfind("Moved: the text box at 72, 682", 0), 0u) << counts.warnings[0];
      EXPECT_NE(counts.warnings[0].find(" below the text box at 72, 708 on page 1 moved down by "), std::string::npos)
          << counts.warnings[0];
      ASSERT_GT(drop, 22);
      EXPECT_NEAR(page.At(x, y + int(drop)), 0x80, 2);
      // Nothing of it left where it stood (the paragraph, gone down with
      // its gap over the picture kept, may now print there).
      int grey = 0, seen = 0;
      for (int px = 76; px <= 168; px += 4) {
        for (int py = 792 - 618; py <= 792 - 602; py += 4, ++seen) grey += std::abs(page.At(px, py) - 0x80) <= 2;
      }
      EXPECT_LT(grey, seen / 4) << grey << " of " << seen;
    } else {
      EXPECT_NEAR(drop, 0, 0.01);
      EXPECT_NEAR(page.At(x, y), 0x80, 2);
      ASSERT_FALSE(counts.warnings.empty());
      EXPECT_EQ(counts.warnings[0].find("Overset by"), 0u) << counts.warnings[0];
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A box of one line over a paragraph of three, the page free below down
// to a footer, and a form drawn over the whole page (a letterhead: a mark
// at its head, and what it shows further down), which stays as the box,
// grown by a replacement to several lines, moves the paragraph down the
// page. The paragraph, none of its text replaced, pushed under a fill the
// form paints after it, across a rule the form draws or over a form
// field's widget (no object of the page, it never moves) says so, naming
// the paragraph by its place; pushed into free space, over a background
// the form painted first, or along with a fill that moves with it, it
// says nothing of its own; the box that grew names the push each time.
TEST(ReplaceMarksTest, ABoxPushedDownUnderAFillAcrossARuleOrOverAFieldThatStaysIsNamed) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  std::string text = "BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n";
  const char* below[] = {"oscar papa quebec romeo", "sierra tango uniform", "whiskey xray yankee zulu"};
  for (int k = 0; k < 3; ++k) {
    text += "BT /F1 10 Tf 72 " + std::to_string(676 - 12 * k) + " Td (" + below[k] + ") Tj ET\n";
  }
  text += "BT /F1 8 Tf 72 40 Td (Footer of this page) Tj ET\n";
  const std::string head = "0 0 0 rg 560 760 8 8 re f\n";
  const std::string fill = "1 1 1 rg 60 560 300 75 re f\n";
  const struct {
    const char* what;
    std::string content, form;
    const char* warning;  // how the warning begins; null: none at all
    std::string field = "";
  } cases[] = {
      {"fill the form paints after", text + "/Fm1 Do\n", head + fill, "Hidden: "},
      {"form field", text + "/Fm1 Do\n", head, "Overset by ", "[60 560 360 635]"},
      {"rule the form draws", text + "/Fm1 Do\n", head + "0 0 0 RG 0.5 w 60 637 m 360 637 l S\n", "Printed over: "},
      {"free space", text + "/Fm1 Do\n", head, nullptr},
      {"background the form painted first", "/Fm1 Do\n" + text, head + fill, nullptr},
      {"fill that moves with it", text + fill + "/Fm1 Do\n", head, nullptr},
  };
  const ReplacePair pair{"charlie",
                         "charlie and a long run of further words that take the first paragraph on to more lines than "
                         "the room between it and the paragraph below can hold, so that the paragraph below must move "
                         "down the page",
                         true, true, false};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("pushed.pdf"), out = Temp("pushed_out.pdf");
    std::ofstream(in, std::ios::binary) << CourierPagePdf(c.content, c.form, c.field);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const auto find = [](const std::vector<test::WordBox>& words, const std::string& w) {
      const auto it = std::find_if(words.begin(), words.end(), [&](const test::WordBox& b) { return b.text == w; });
      return it == words.end() ? test::WordBox{} : *it;
    };
    // The paragraph went down, its last line past the fill's top.
    const std::vector<test::WordBox> was = test::PdfWordBoxes(in), now = test::PdfWordBoxes(out);
    EXPECT_GT(find(now, "whiskey").yMin - find(was, "whiskey").yMin, 20);
    // The one-line box that grew names the box it pushed down, each time;
    // the pushed box's own warning, where it has one, beside that.
    std::vector<std::string> others;
    int moved = 0;
    for (const std::string& w : counts.warnings) {
      if (w.rfind("Moved: the text box at 72, 682", 0) == 0 &&
          w.find(" below the text box at 72, 708 on page 1 moved down by ") != std::string::npos) {
        ++moved;
      } else {
        others.push_back(w);
      }
    }
    EXPECT_EQ(moved, 1);
    if (!c.warning) {
      EXPECT_TRUE(others.empty()) << others.front();
    } else {
      ASSERT_EQ(others.size(), 1u) << (others.empty() ? "" : others.front());
      EXPECT_EQ(others[0].rfind(c.warning, 0), 0u) << others[0];
      EXPECT_NE(others[0].find("text box at 72, 682"), std::string::npos) << others[0];
      EXPECT_NE(others[0].find("page 1"), std::string::npos) << others[0];
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// The Courier page on a page turned by /Rotate (0: none), with the forms
// /Fm1 (moved 100 right by its /Matrix, holding `form`) and /Fm2 (drawing
// /Fm1 as it is).
std::string FormsCourierPdf(const std::string& content, const std::string& form, int rotate = 0) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  const std::string turned = rotate ? " /Rotate " + std::to_string(rotate) : "";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + turned +
           " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R /Fm2 7 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + widths + " >>",
       "<< /Type /XObject /Subtype /Form /BBox [-1000 -1000 1000 1000] /Matrix [1 0 0 1 100 0] /Length " +
           std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream",
       "<< /Type /XObject /Subtype /Form /BBox [-1000 -1000 1000 1000] /Resources << /XObject << /Fm1 6 0 R >> >>"
       " /Length 8 >>\nstream\n/Fm1 Do\nendstream"});
}

// The line of the first test grown into a picture drawn by a form: an
// inline image of the form's content, placed through the form's /Matrix
// and the matrix at its Do, painted after the text, hides the words grown
// under it, as one of the page's own does; one painted before, or drawn
// elsewhere, hides nothing. A form drawn many times is read at each place
// it is drawn; one drawn by another form too.
TEST(ReplaceMarksTest, AnInlineImageAFormDrawsHidesTextGrownUnderItWhenPaintedAfter) {
  const std::string text = "BT /F1 12 Tf 72 700 Td (The cat sat on the mat) Tj ET\n";
  // At 246 across once the form and its Do have moved it 200 right.
  const std::string image = "q 80 0 0 20 46 694 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n";
  std::string elsewhere;
  for (int k = 0; k < 50; ++k) elsewhere += "q 1 0 0 1 100 " + std::to_string(-10 * k - 100) + " cm /Fm1 Do Q\n";
  const struct {
    const char* what;
    std::string content;
    const char* warning;  // how the warning begins; null: none of the marks
    // With no warning of the marks: the words grown over the image under
    // them are overset; else no warning at all.
    bool overPicture = false;
  } cases[] = {
      {"form after", text + "q 1 0 0 1 100 0 cm /Fm1 Do Q\n", "Hidden: "},
      {"form before", "q 1 0 0 1 100 0 cm /Fm1 Do Q\n" + text, nullptr, true},
      {"form after, drawn elsewhere", text + "q 1 0 0 1 100 -300 cm /Fm1 Do Q\n", nullptr},
      {"form in a form, after", text + "q 1 0 0 1 100 0 cm /Fm2 Do Q\n", "Hidden: "},
      {"form drawn many times, once over the line", text + elsewhere + "q 1 0 0 1 100 0 cm /Fm1 Do Q\n",
       "Hidden: "},
      {"form drawn many times, never over the line", text + elsewhere, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("marks_form.pdf"), out = Temp("marks_form_out.pdf");
    std::ofstream(in, std::ios::binary) << FormsCourierPdf(c.content, image);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"cat", "elephant", true, true, false}}, ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<std::string> marks = MarkWarnings(counts.warnings);
    if (!c.warning) {
      EXPECT_TRUE(marks.empty()) << marks.front();
      ASSERT_EQ(counts.warnings.size(), c.overPicture ? 1u : 0u) << ::testing::PrintToString(counts.warnings);
      if (c.overPicture) {
        EXPECT_EQ(counts.warnings[0].rfind("Overset by ", 0), 0u) << counts.warnings[0];
      }
    } else {
      ASSERT_EQ(marks.size(), 1u);
      EXPECT_EQ(marks[0].rfind(c.warning, 0), 0u) << marks[0];
      EXPECT_NE(marks[0].find("1 line of the text box at 72, 708 on page 1"), std::string::npos) << marks[0];
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A paragraph of three lines grown by a replacement to several, with a
// grey inline image right under it (72 to 172 across, 630 to 650 up, in
// the content), on a page turned each way: painted before the text or
// after it, the box holds above it (its text set smaller to the room, or
// reported), as above a picture of the page's objects, and is never set
// over it with OK. Where the words stand is read as the page is shown.
TEST(ReplaceMarksTest, ABoxGrowingOnATurnedPageHoldsAboveAnInlineImageOrSaysSo) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string text =
      "BT /F1 12 Tf 14 TL 72 700 Td (Alpha bravo charlie delta echo) Tj T* (foxtrot golf hotel india juliet) Tj T*"
      " (kilo lima mike november oscar) Tj ET\n"
      "BT /F1 8 Tf 72 40 Td (Footer of this page) Tj ET\n";
  const std::string image = "q 100 0 0 20 72 630 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n";
  const ReplacePair pair{"charlie", "charlie and a long run of further words that take the box on to several lines", true,
                         true, false};
  // The image as shown (y from the top), its sides a point in.
  const auto shown = [](int rotate) {
    const double x0 = 73, x1 = 171, y0 = 631, y1 = 649;
    struct Box {
      double left, top, right, bottom;
    };
    switch (rotate) {
      case 90: return Box{y0, x0, y1, x1};
      case 180: return Box{612 - x1, y0, 612 - x0, y1};
      case 270: return Box{792 - y1, 612 - x1, 792 - y0, 612 - x0};
      default: return Box{x0, 792 - y1, x1, 792 - y0};
    }
  };
  for (int rotate : {0, 90, 180, 270}) {
    for (bool after : {false, true}) {
      SCOPED_TRACE(std::to_string(rotate) + (after ? ", painted after" : ", painted before"));
      const std::string in = Temp("marks_turned.pdf"), out = Temp("marks_turned_out.pdf");
      std::ofstream(in, std::ios::binary) << FormsCourierPdf(after ? text + image : image + text, "", rotate);
      ReplaceCounts counts;
      ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
      EXPECT_EQ(counts.replaced, 1);
      const auto box = shown(rotate);
      int over = 0;
      for (const test::WordBox& w : test::PdfWordBoxes(out)) {
        over += w.xMin < box.right && w.xMax > box.left && w.yMin < box.bottom && w.yMax > box.top;
      }
      EXPECT_EQ(over, 0);
      // Text moved, or held with what it lost told.
      const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
      EXPECT_TRUE(std::any_of(words.begin(), words.end(), [](const test::WordBox& w) { return w.text == "several"; }) ||
                  !counts.warnings.empty());
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
  }
}

// A row of a table, two cells with a column rule between them (at 160):
// the left cell's word made longer ("elephantine", to 180) runs its line
// over the rule, which is told, whether the rule is as tall as the row,
// shorter than the text, a hairline, thick, or drawn by a matrix of its
// own; made no longer than the room before the rule ("elephant", to
// 158.4), nothing is. In a grid ruled all round the cell is the box's
// room: the line is set smaller to stand within its rules, and said so.
TEST(ReplaceMarksTest, ALineRunOverAShortColumnRuleIsPrintedOver) {
  const std::string cells = "BT /F1 12 Tf 72 700 Td (The cat) Tj ET\nBT /F1 12 Tf 250 700 Td (sat on) Tj ET\n";
  const struct {
    const char* what;
    const char* rule;
    const char* to;
    bool over;
    bool smaller = false;  // set smaller within the cell's rules instead
  } cases[] = {
      {"row-tall rule, word over it", "0 0 0 RG 0.5 w 160 696 m 160 712 l S\n", "elephantine", true},
      {"rule of a grid drawn as one path",
       "0 0 0 RG 0.5 w 60 694 m 400 694 l 60 714 m 400 714 l 60 694 m 60 714 l 160 694 m 160 714 l "
       "400 694 m 400 714 l S\n",
       "elephantine", false, true},
      {"short thick rule", "0 0 0 RG 2 w 160 701 m 160 704 l S\n", "elephantine", true},
      {"short rule in a form", "q 1 0 0 1 100 0 cm 0 0 0 RG 0.5 w 60 699 m 60 705 l S Q\n", "elephantine", true},
      {"rule shorter than the text, word over it", "0 0 0 RG 0.5 w 160 699 m 160 705 l S\n", "elephantine", true},
      {"hairline, word over it", "0 0 0 RG 0 w 160 697 m 160 709 l S\n", "elephantine", true},
      {"row-tall rule, word short of it", "0 0 0 RG 0.5 w 160 696 m 160 712 l S\n", "elephant", false},
      {"rule shorter than the text, word short of it", "0 0 0 RG 0.5 w 160 699 m 160 705 l S\n", "elephant", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("marks_column.pdf"), out = Temp("marks_column_out.pdf");
    std::ofstream(in, std::ios::binary) << CourierPagePdf(cells + c.rule);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"cat", c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<std::string> found = MarkWarnings(counts.warnings);
    if (!c.over) {
      EXPECT_TRUE(found.empty()) << found.front();
      const bool reduced = std::any_of(counts.warnings.begin(), counts.warnings.end(), [](const std::string& w) {
        return w.rfind("Font size reduced to ", 0) == 0;
      });
      EXPECT_EQ(reduced, c.smaller);
    } else {
      ASSERT_EQ(found.size(), 1u) << (counts.warnings.empty() ? "" : counts.warnings.front());
      EXPECT_EQ(found[0].rfind("Printed over: 1 line of the text box at 72, ", 0), 0u) << found[0];
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

}  // namespace

}  // namespace kyv::Qestra
