// A page turned by its /Rotate alone, its content as on the page upright,
// is edited as upright: turned back, the result is the upright one. A
// flush-right line made longer grows leftwards into the free room beside
// it and stays one line (it wrapped inside its box, breaking its longest
// word, and pushed the lines under it down); a column of vertical writing
// set larger grows down its free room and shows whole (on a page shown a
// quarter or half turned, where the column runs left or up as shown, the
// box grew across it and the column's end was held past its foot); a box
// with a word slanted to look italic is held to its room as upright (it
// was held as shown, and a longer text ran out of its clip).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace rotated_like_upright {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

class RotatedLikeUprightTest : public ServerTest {};

std::string PagePdf(int rotate, const std::string& content, const std::string& fonts,
                    const std::vector<std::string>& font_objects) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" +
          (rotate ? " /Rotate " + std::to_string(rotate) : std::string()) + " /Contents 4 0 R /Resources << /Font << " +
          fonts + " >> >> >>",
      Stream(content)};
  objects.insert(objects.end(), font_objects.begin(), font_objects.end());
  return MakePdf(objects);
}

// A slide's subtitle box: four lines set flush right at x 540 (Courier 12,
// 0.6 em a character), each ended by a break, the page's title far above.
std::string SubtitlePdf(int rotate) {
  const char* lines[] = {"Nikolaos Eleftheriadis", "Team six", "One Man Army", "November 29, 2011"};
  std::string c = "BT /F1 20 Tf 72 740 Td (Music Sound Interpreter) Tj ET\n";
  double y = 600;
  for (const char* s : lines) {
    const double x = 540 - 0.6 * 12 * double(std::string(s).size());
    char b[200];
    std::snprintf(b, sizeof b, "BT /F1 12 Tf %.3f %.3f Td (%s) Tj ET\n", x, y, s);
    c += b;
    y -= 15;
  }
  return PagePdf(rotate, c, "/F1 5 0 R", {CourierFont()});
}

// A column of vertical writing, "わたくしとい" down from (300, 700) at 10
// points, in a Japan1 font in Identity-V.
std::string ColumnPdf(int rotate) {
  return PagePdf(rotate, "BT /F1 10 Tf 1 0 0 1 300 700 Tm <03980368035803600371034d> Tj ET", "/F1 5 0 R",
                 {"<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
                  "/DescendantFonts [6 0 R] >>",
                  "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
                  "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
                  "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
                  "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"});
}

// A note of two paragraphs (Courier 12 at 15 points) inside a clip just
// deeper than its text; the second paragraph begins with a word slanted to
// look italic, its glyphs' y axis leaning a quarter along the line.
std::string SlantedNotePdf(int rotate) {
  const char* lines[] = {"The grid is kept as the writer set it, with every cell and every",
                         "rule in place, and each of its rows is read the way it was drawn.",
                         "Trailing spaces are stripped of any line, and the rest of it is",
                         "left as it stood."};
  std::string c = "q 60 586 480 130 re W n\n";
  double y = 700;
  for (int i = 0; i < 4; ++i) {
    char b[200];
    if (i == 2) {
      std::snprintf(b, sizeof b, "BT /F1 12 Tf 1 0 0.25 1 72 %.3f Tm (Note:) Tj ET\n", y);
      c += b;
      std::snprintf(b, sizeof b, "BT /F1 12 Tf 1 0 0 1 115.2 %.3f Tm (%s) Tj ET\n", y, lines[i]);
    } else {
      std::snprintf(b, sizeof b, "BT /F1 12 Tf 1 0 0 1 72 %.3f Tm (%s) Tj ET\n", y, lines[i]);
    }
    c += b;
    y -= 15;
  }
  c += "Q\nBT /F1 12 Tf 1 0 0 1 72 560 Tm (Below the note.) Tj ET\n";
  return PagePdf(rotate, c, "/F1 5 0 R", {CourierFont()});
}

// A column of body text (Courier 10 at 12 points) ending low on the page,
// and the page's running footer at its foot under the other side.
std::string FooterPagePdf(int rotate) {
  const char* lines[] = {"The body of the page runs down this column to",
                         "the foot of its text, where the footer stands",
                         "under it at the other side of the page, and",
                         "nothing else is set in the band between them."};
  std::string c = "BT /F1 12 Tf 72 760 Td (Title of the page) Tj ET\n";
  double y = 130;
  for (const char* s : lines) {
    char b[200];
    std::snprintf(b, sizeof b, "BT /F1 10 Tf 1 0 0 1 72 %.3f Tm (%s) Tj ET\n", y, s);
    c += b;
    y -= 12;
  }
  c += "BT /F1 9 Tf 1 0 0 1 460 40 Tm (Page 1 of 1) Tj ET\n";
  return PagePdf(rotate, c, "/F1 5 0 R", {CourierFont()});
}

// The page turned back by -rotate with qpdf; false when qpdf fails.
bool TurnedBack(const std::string& in, int rotate, const std::string& out) {
  const std::string command =
      "qpdf --rotate=-" + std::to_string(rotate) + ":1 '" + in + "' '" + out + "' >/dev/null 2>&1";
  const int rc = std::system(command.c_str());
  return rc == 0 || (WIFEXITED(rc) && WEXITSTATUS(rc) == 3);  // 3: done with warnings
}

std::string Listed(const std::vector<WordBox>& words) {
  std::string s;
  for (const WordBox& w : words) {
    char b[200];
    std::snprintf(b, sizeof b, "%s %.1f-%.1f, %.1f-%.1f\n", w.text.c_str(), w.xMin, w.xMax, w.yMin, w.yMax);
    s += b;
  }
  return s;
}

// The same words at the same places, within a tenth of a point.
void ExpectSameWords(const std::vector<WordBox>& want, const std::vector<WordBox>& got) {
  ASSERT_EQ(want.size(), got.size()) << "upright:\n" << Listed(want) << "turned back:\n" << Listed(got);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i].text, got[i].text) << Listed(got);
    EXPECT_NEAR(want[i].xMin, got[i].xMin, 0.1) << want[i].text << "\n" << Listed(got);
    EXPECT_NEAR(want[i].xMax, got[i].xMax, 0.1) << want[i].text << "\n" << Listed(got);
    EXPECT_NEAR(want[i].yMin, got[i].yMin, 0.1) << want[i].text << "\n" << Listed(got);
  }
}

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

TEST_F(RotatedLikeUprightTest, AFlushRightLineMadeLongerGrowsLeftwardsAsUpright) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string replace = ReplaceCommand("Eleftheriadis", "Eleftheriadisness and eleftheriadisly");
  std::vector<WordBox> upright;
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    const std::string in = WriteTemp("rotated_subtitle.pdf", SubtitlePdf(rotate));
    const std::string out = TempPath("rotated_subtitle_out.pdf");
    const auto [run, root, r] =
        RunParsed(Commands(replace + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    // No word broken, nothing pushed down.
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    std::string read = out;
    if (rotate) {
      read = TempPath("rotated_subtitle_back.pdf");
      ASSERT_TRUE(TurnedBack(out, rotate, read));
    }
    const std::vector<WordBox> words = test::PdfWordBoxes(read);
    if (rotate == 0) {
      upright = words;
      // Upright, the line grew leftwards, ending where it ended.
      const auto last = std::find_if(upright.begin(), upright.end(),
                                     [](const WordBox& w) { return w.text == "eleftheriadisly"; });
      ASSERT_NE(last, upright.end()) << Listed(upright);
      EXPECT_NEAR(last->xMax, 540, 0.2) << Listed(upright);
      const auto name = std::find_if(upright.begin(), upright.end(),
                                     [](const WordBox& w) { return w.text == "Nikolaos"; });
      ASSERT_NE(name, upright.end()) << Listed(upright);
      EXPECT_NEAR(name->yMin, last->yMin, 0.1) << Listed(upright);
    } else {
      ExpectSameWords(upright, words);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    if (read != out) std::remove(read.c_str());
  }
}

TEST_F(RotatedLikeUprightTest, AVerticalColumnSetLargerShowsWholeAsUpright) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  std::vector<WordBox> upright;
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    const std::string in = WriteTemp("rotated_column.pdf", ColumnPdf(rotate));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string out = TempPath("rotated_column_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\"><FontSize>20</FontSize>"
        "</Command><Command Name=\"SavePDF\"><File>" + out + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    // Nothing held past the box's foot.
    EXPECT_TRUE(test::DetailsStartingWith(r[2], {"Overset:"}).empty()) << run.results;
    std::string read = out;
    if (rotate) {
      read = TempPath("rotated_column_back.pdf");
      ASSERT_TRUE(TurnedBack(out, rotate, read));
    }
    const std::vector<WordBox> words = test::PdfWordBoxes(read);
    if (rotate == 0) {
      upright = words;
      ASSERT_FALSE(upright.empty());
    } else {
      ExpectSameWords(upright, words);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    if (read != out) std::remove(read.c_str());
  }
}

TEST_F(RotatedLikeUprightTest, APartSlantedToLookItalicIsHeldToItsRoomAsUpright) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string replace = ReplaceCommand("writer", "writerliness and writerly");
  std::vector<WordBox> upright;
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    const std::string in = WriteTemp("rotated_slanted.pdf", SlantedNotePdf(rotate));
    const std::string out = TempPath("rotated_slanted_out.pdf");
    const auto [run, root, r] =
        RunParsed(Commands(replace + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    // Nothing left past the clip that holds the note.
    EXPECT_TRUE(test::DetailsStartingWith(r[1], {"Hidden:", "Overset:"}).empty()) << run.results;
    std::string read = out;
    if (rotate) {
      read = TempPath("rotated_slanted_back.pdf");
      ASSERT_TRUE(TurnedBack(out, rotate, read));
    }
    const std::vector<WordBox> words = test::PdfWordBoxes(read);
    if (rotate == 0) {
      upright = words;
      ASSERT_NE(std::find_if(upright.begin(), upright.end(), [](const WordBox& w) { return w.text == "writerly"; }),
                upright.end())
          << Listed(upright);
    } else {
      ExpectSameWords(upright, words);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    if (read != out) std::remove(read.c_str());
  }
}

TEST_F(RotatedLikeUprightTest, TextMadeLongerStopsAtTheFooterAsUpright) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string replace = ReplaceCommand(
      "column", "column and on and on, further still, past where it stood, and further again to make more lines of "
                "it, and then more again until it has run well past the line of the footer at the foot");
  std::vector<WordBox> upright;
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    const std::string in = WriteTemp("rotated_footer.pdf", FooterPagePdf(rotate));
    const std::string out = TempPath("rotated_footer_out.pdf");
    const auto [run, root, r] =
        RunParsed(Commands(replace + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    // Set smaller to stay above the footer, and said so.
    EXPECT_EQ(test::DetailsStartingWith(r[1], {"Font size reduced"}).size(), 1u) << run.results;
    std::string read = out;
    if (rotate) {
      read = TempPath("rotated_footer_back.pdf");
      ASSERT_TRUE(TurnedBack(out, rotate, read));
    }
    const std::vector<WordBox> words = test::PdfWordBoxes(read);
    if (rotate == 0) {
      upright = words;
      // The body's last line ends above the footer's top.
      float body_bottom = 0, footer_top = 0;
      for (const WordBox& w : upright) {
        if (w.text == "Page") footer_top = float(w.yMin);
        if (w.text == "them.") body_bottom = float(w.yMax);
      }
      ASSERT_GT(footer_top, 0) << Listed(upright);
      ASSERT_GT(body_bottom, 0) << Listed(upright);
      EXPECT_LT(body_bottom, footer_top) << Listed(upright);
    } else {
      ExpectSameWords(upright, words);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    if (read != out) std::remove(read.c_str());
  }
}

// A form's label under a long line of its box, and the label's value in
// a box of its own at the label's height further along (Courier 12 and
// 10): made longer, the label runs on toward the value and is set smaller
// to part from it, as upright. On the turned pages no text was read beside
// the label (its line ran down or up the page as shown, and nothing stood
// after its end across it): it kept its size and ran on over the value,
// said to print over it.
TEST_F(RotatedLikeUprightTest, ALabelRunOnTowardItsValueIsSetSmallerAsUpright) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string content =
      "BT /F1 12 Tf 14 TL 45 700 Td (Send the form to the office named on it) Tj (Email:) ' ET\n"
      "BT /F1 10 Tf 200 686 Td (office@example.com) Tj ET\n";
  const std::string replace = ReplaceCommand("Email:", "Email or postal address:");
  std::vector<WordBox> upright;
  for (int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotate);
    const std::string in = WriteTemp("rotated_label.pdf", PagePdf(rotate, content, "/F1 5 0 R", {CourierFont()}));
    const std::string out = TempPath("rotated_label_out.pdf");
    const auto [run, root, r] =
        RunParsed(Commands(replace + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(test::DetailsStartingWith(r[1], {"Font size reduced"}).size(), 1u) << run.results;
    EXPECT_TRUE(test::DetailsStartingWith(r[1], {"Overset"}).empty()) << run.results;
    std::string read = out;
    if (rotate) {
      read = TempPath("rotated_label_back.pdf");
      ASSERT_TRUE(TurnedBack(out, rotate, read));
    }
    const std::vector<WordBox> words = test::PdfWordBoxes(read);
    if (rotate == 0) {
      upright = words;
      // The label ends short of its value.
      float label_end = 0, value_start = 0;
      for (const WordBox& w : upright) {
        if (w.text == "address:") label_end = float(w.xMax);
        if (w.text == "office@example.com") value_start = float(w.xMin);
      }
      ASSERT_GT(label_end, 0) << Listed(upright);
      ASSERT_GT(value_start, 0) << Listed(upright);
      EXPECT_LT(label_end, value_start) << Listed(upright);
    } else {
      ExpectSameWords(upright, words);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    if (read != out) std::remove(read.c_str());
  }
}

}  // namespace
}  // namespace rotated_like_upright
}  // namespace kyv::Qestra
