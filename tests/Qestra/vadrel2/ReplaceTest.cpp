// Replace over the LibreOffice fixtures, read back with pdftotext: the new
// word where the old stood, nothing else moved out of order, the file
// sound and every page rendered; case adaptation, ligature residues and a
// replacement the font cannot show.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "MixedArabicFixture.h"
#include "Type3Fixture.h"
#include "support/ChildRun.h"
#include "support/PageFixture.h"
#include "support/CommandLine.h"
#include "support/Corpus.h"
#include "support/PdfText.h"
#include "PDF/Element.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "PDF/GState.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "Qestra/global/ErrorRecord.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/FindText.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqhyphenwords.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlspacing.h"

namespace kyv::Qestra {
namespace {

using test::FindFixture;
using test::MixedArabicPdf;
using test::PdfWordBoxes;
using test::WordBox;

bool Tools() { return test::ToolOnPath("pdftotext") && test::ToolOnPath("qpdf") && test::ToolOnPath("pdftoppm"); }

std::string Temp(const std::string& name) { return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name; }

// The note of the boxes a growth pushed down ("Moved: 1 text box below
// ..."), and how far it says they went (-1 for none).
double PushedDownBy(const std::vector<std::string>& warnings, std::string* note = nullptr) {
  for (const std::string& w : warnings) {
    const size_t at = w.find(" pushed down ");
    if (w.rfind("Moved: ", 0) != 0 || w.find(" below the text box at ") == std::string::npos ||
        at == std::string::npos) {
      continue;
    }
    if (note) *note = w;
    size_t from = at + 13;
    if (w.compare(from, 6, "up to ") == 0) from += 6;
    return std::strtod(w.c_str() + from, nullptr);
  }
  return -1;
}

// The number of warnings that say a box's text was set smaller to fit; -1
// when any other warning stands among them.
int SizeNotes(const std::vector<std::string>& warnings) {
  int n = 0;
  for (const std::string& w : warnings) {
    if (w.rfind("Font size reduced to ", 0) != 0 || w.find("% to fit on page 1 in the text box at ") == std::string::npos) {
      return -1;
    }
    ++n;
  }
  return n;
}

// The /Widths array of a monospaced font of 600 units from code 32 to `last`.
std::string MonoWidths(int last) {
  std::string widths = "[";
  for (int c = 32; c <= last; ++c) widths += " 600";
  return widths + " ]";
}

// Courier with the WinAnsi encoding and 600-unit widths from 32 to 126.
std::string MonoCourierFont() {
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
         "/LastChar 126 /Widths " + MonoWidths(126) + " >>";
}

// A one-page letter-size file whose content draws with one font, /F1;
// `page_keys` go in the page's dictionary.
std::string OneFontPagePdf(const std::string& content, const std::string& font, const std::string& page_keys = "") {
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + page_keys +
           " /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream", font});
}

// A page of one simple font whose glyphs are all 500 units wide and its
// space `space` units: widths a fixture can count in.
std::string EvenWidthsPagePdf(const std::string& content, int space, const char* base_font = "Helvetica") {
  std::string widths = "[ " + std::to_string(space);
  for (int c = 33; c <= 126; ++c) widths += " 500";
  widths += " ]";
  return OneFontPagePdf(content, std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base_font +
                                     " /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths " + widths + " >>");
}

std::vector<std::string> Texts(const std::vector<WordBox>& words, int page = -1) {
  std::vector<std::string> out;
  for (const WordBox& w : words) {
    if (page < 0 || w.page == page) out.push_back(w.text);
  }
  return out;
}

void ExpectSoundAndRendered(const std::string& pdf, int pages) {
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + pdf + "' >/dev/null 2>&1").c_str())), 0) << pdf;
  const std::string prefix = pdf + ".png";
  EXPECT_EQ(std::system(("pdftoppm -r 30 -png '" + pdf + "' '" + prefix + "' 2>/dev/null").c_str()), 0);
  for (int p = 1; p <= pages; ++p) {
    const std::string png = prefix + "-" + std::to_string(p) + ".png";
    EXPECT_EQ(access(png.c_str(), R_OK), 0) << png;
    std::remove(png.c_str());
  }
}

TEST(ReplaceTest, TheNewWordStandsWhereTheOldStoodAndEveryOtherWordKeepsItsOrder) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = FindFixture("find.pdf");
  const std::string out = Temp("replace_cat.pdf");
  ReplaceCounts counts;
  ReplacePair pair{"cat", "dog", false, true, false};
  ReplaceSettings settings;
  settings.last_page = 0;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, settings, &counts), 0) << yzvErrorMessage();
  // "cat’s" holds the word too: it becomes "dog’s".
  EXPECT_EQ(counts.found, 4);
  EXPECT_EQ(counts.replaced, 4);
  const std::vector<WordBox> before = test::ReadWordBoxes(FindFixture("find.bbox.html"));
  const std::vector<WordBox> after = PdfWordBoxes(out);
  std::vector<std::string> want;
  for (const WordBox& w : before) {
    if (w.page != 0) continue;
    want.push_back(w.text == "cat" ? "dog" : w.text == "cat\xE2\x80\x99s" ? "dog\xE2\x80\x99s" : w.text);
  }
  EXPECT_EQ(Texts(after, 0), want);
  // Each new word starts where its old one did.
  std::vector<const WordBox*> old_page, new_page;
  for (const WordBox& w : before) {
    if (w.page == 0) old_page.push_back(&w);
  }
  for (const WordBox& w : after) {
    if (w.page == 0) new_page.push_back(&w);
  }
  ASSERT_EQ(old_page.size(), new_page.size());
  // A wider word moves what follows it on its line, so only the first
  // on each line keeps its very place; all stay on their lines.
  double line_y = -1;
  for (size_t j = 0; j < old_page.size(); ++j) {
    if (old_page[j]->text != "cat") continue;
    EXPECT_NEAR(new_page[j]->yMin, old_page[j]->yMin, 1.0) << j;
    if (old_page[j]->yMin != line_y) {
      EXPECT_NEAR(new_page[j]->xMin, old_page[j]->xMin, 1.0) << j;
    } else {
      EXPECT_GE(new_page[j]->xMin, old_page[j]->xMin - 1.0) << j;
    }
    line_y = old_page[j]->yMin;
  }
  // The pages without a match read as they did.
  for (int p = 1; p < 6; ++p) EXPECT_EQ(Texts(after, p), Texts(before, p)) << p;
  ExpectSoundAndRendered(out, 6);
  std::remove(out.c_str());
}

// A page of two lines in Courier (every glyph 600 units wide) whose text
// stands upright as the page is shown: under /Rotate the text matrix turns
// against the page; "mirrored", the page's space is flipped upside down
// and the text matrix flips the glyphs back.
std::string TurnedPagePdf(int rotate, bool mirrored) {
  const char* lines[] = {"The quick brown fox", "jumps over the dog"};
  std::string content = mirrored ? "1 0 0 -1 0 792 cm\n" : "";
  const bool across = rotate == 90 || rotate == 270;
  for (int k = 0; k < 2; ++k) {
    // Where the line starts on the page as shown, from its bottom left.
    const double x = 72, y = (across ? 612 : 792) - 92 - 20 * k;
    char tm[96];
    switch (rotate) {
      case 90:
        std::snprintf(tm, sizeof tm, "0 1 -1 0 %.1f %.1f", 612 - y, x);
        break;
      case 180:
        std::snprintf(tm, sizeof tm, "-1 0 0 -1 %.1f %.1f", 612 - x, 792 - y);
        break;
      case 270:
        std::snprintf(tm, sizeof tm, "0 -1 1 0 %.1f %.1f", y, 792 - x);
        break;
      default:
        std::snprintf(tm, sizeof tm, mirrored ? "1 0 0 -1 %.1f %.1f" : "1 0 0 1 %.1f %.1f", x, mirrored ? 792 - y : y);
    }
    content += std::string("BT /F1 12 Tf ") + tm + " Tm (" + lines[k] + ") Tj ET\n";
  }
  const std::string widths = MonoWidths(126);
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
           " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + widths + " >>"});
}

// On turned pages and mirrored text the new word stands on its line where
// the old one stood, as wide as its letters need, and every other word
// keeps its place.
TEST(ReplaceTest, OnTurnedPagesAndMirroredTextTheNewWordTakesTheOldOnesPlace) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    int rotate;
    bool mirrored;
  };
  for (const Case c : {Case{0, false}, Case{90, false}, Case{180, false}, Case{270, false}, Case{0, true}}) {
    SCOPED_TRACE("rotate " + std::to_string(c.rotate) + (c.mirrored ? " mirrored" : ""));
    const std::string in = Temp("turned_" + std::to_string(c.rotate) + (c.mirrored ? "m" : "") + ".pdf");
    std::ofstream(in, std::ios::binary) << TurnedPagePdf(c.rotate, c.mirrored);
    const std::vector<WordBox> before = PdfWordBoxes(in);
    ASSERT_EQ(Texts(before), (std::vector<std::string>{"The", "quick", "brown", "fox", "jumps", "over", "the", "dog"}));
    const std::string out = Temp("turned_out_" + std::to_string(c.rotate) + (c.mirrored ? "m" : "") + ".pdf");
    ReplaceCounts counts;
    ReplacePair pair{"brown", "purple", false, true, false};
    ReplaceSettings settings;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, settings, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<WordBox> after = PdfWordBoxes(out);
    ASSERT_EQ(Texts(after), (std::vector<std::string>{"The", "quick", "purple", "fox", "jumps", "over", "the", "dog"}));
    // Courier 12: 7.2 points a letter.
    const WordBox& old_word = before[2];
    const WordBox& new_word = after[2];
    EXPECT_NEAR(new_word.xMin, old_word.xMin, 1.0);
    EXPECT_NEAR(new_word.yMin, old_word.yMin, 1.0);
    EXPECT_NEAR(new_word.xMax - new_word.xMin, 6 * 7.2, 1.5);
    EXPECT_NEAR(new_word.yMax - new_word.yMin, old_word.yMax - old_word.yMin, 1.0);
    for (size_t j : {0u, 1u, 4u, 5u, 6u, 7u}) {
      EXPECT_NEAR(after[j].xMin, before[j].xMin, 1.0) << j;
      EXPECT_NEAR(after[j].yMin, before[j].yMin, 1.0) << j;
    }
    // "fox" follows the longer word on its line.
    EXPECT_NEAR(after[3].yMin, before[3].yMin, 1.0);
    EXPECT_NEAR(after[3].xMin, new_word.xMax + 7.2, 1.5);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Text drawn with mirrored glyphs runs leftwards across the page and reads
// from the left as shown ("xof nworb kciuq ehT"), as pdftotext reads it.
// The new word's letters stand where the old word's were drawn from, one
// beside the other along the line, and what was drawn after it moves on by
// the one letter more; nothing piles up. The lines begin near the page's
// right edge, so that their box reaches on towards the left margin (as an
// upright line begun near the left edge reaches towards the right).
TEST(ReplaceTest, OnMirroredGlyphsTheNewWordIsSetAlongItsLine) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::string content;
  const char* lines[] = {"The quick brown fox", "jumps over the dog"};
  for (int k = 0; k < 2; ++k) {
    content += "BT /F1 12 Tf -1 0 0 1 540 " + std::to_string(700 - 20 * k) + " Tm (" + lines[k] + ") Tj ET\n";
  }
  const std::string widths = MonoWidths(126);
  const std::string in = Temp("mirrored_glyphs.pdf"), out = Temp("mirrored_glyphs_out.pdf");
  std::ofstream(in, std::ios::binary) << OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>");
  ReplaceCounts counts;
  ReplacePair pair{"nworb", "elprup", false, true, false};
  ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  // Each line's letters from the right, as they were drawn.
  auto read = [](const std::vector<WordBox>& boxes) {
    std::vector<std::vector<WordBox>> rows;
    for (const WordBox& w : boxes) {
      auto row =
          std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return std::fabs(r[0].yMin - w.yMin) < 1; });
      if (row == rows.end()) {
        rows.push_back({w});
      } else {
        row->push_back(w);
      }
    }
    std::vector<std::pair<std::string, std::vector<double>>> out;
    for (auto& r : rows) {
      std::sort(r.begin(), r.end(), [](const WordBox& a, const WordBox& b) { return a.xMax > b.xMax; });
      std::string text;
      std::vector<double> right;
      for (const WordBox& w : r) {
        text += w.text;
        right.push_back(w.xMax);
      }
      out.emplace_back(text, right);
    }
    return out;
  };
  const auto before = read(PdfWordBoxes(in));
  const auto after = read(PdfWordBoxes(out));
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(before[0].first, "Thequickbrownfox");
  EXPECT_EQ(after[0].first, "Thequickpurplefox");
  EXPECT_EQ(after[1], before[1]);
  // One letter beside the other, 7.2 points apart but at the spaces; the
  // new word begins where the old one did.
  const std::vector<double>& r = after[0].second;
  for (size_t i = 0; i + 1 < r.size(); ++i) EXPECT_GE(r[i] - r[i + 1], 7.2 - 0.01) << i;
  EXPECT_NEAR(r[8], before[0].second[8], 0.01);  // "p" where "b" stood
  EXPECT_NEAR(r.back(), before[0].second.back() - 7.2, 0.1);  // "x" one letter further on
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Text turned upside down by its text matrix on an upright page, alone or
// with a page space flipped under a mirrored matrix, runs leftwards as on
// a page turned by /Rotate 180: the new word goes along that line from
// where the old one began, one line, as wide as its letters, and the word
// after it moves on along the line. The line begins near the page's right
// edge, so that its box reaches on towards the left margin (as an upright
// line begun near the left edge reaches towards the right).
TEST(ReplaceTest, TextTurnedUpsideDownByItsMatrixTakesTheNewWordAlongItsLine) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* what;
    const char* content;
  };
  const Case cases[] = {
      {"turned by the text matrix", "BT /F1 12 Tf -1 0 0 -1 500 650 Tm (hello world) Tj ET"},
      {"turned by a flip and a mirror", "1 0 0 -1 0 792 cm BT /F1 12 Tf -1 0 0 1 556 142 Tm (hello world) Tj ET"},
  };
  const std::string widths = MonoWidths(126);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("upside_" + std::to_string(n) + ".pdf");
    const std::string out = Temp("upside_out_" + std::to_string(n++) + ".pdf");
    std::ofstream(in, std::ios::binary) << OneFontPagePdf(c.content,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
        "/Widths " + widths + " >>");
    const std::vector<WordBox> before = PdfWordBoxes(in);
    ASSERT_EQ(Texts(before), (std::vector<std::string>{"hello", "world"}));
    ReplaceCounts counts;
    ReplacePair pair{"hello", "planet", false, true, false};
    ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<WordBox> after = PdfWordBoxes(out);
    ASSERT_EQ(Texts(after), (std::vector<std::string>{"planet", "world"}));
    // Courier 12: 7.2 points a letter, the word begun at its right end.
    EXPECT_NEAR(after[0].xMax, before[0].xMax, 1.0);
    EXPECT_NEAR(after[0].xMax - after[0].xMin, 6 * 7.2, 1.5);
    EXPECT_NEAR(after[0].yMin, before[0].yMin, 1.0);
    EXPECT_NEAR(after[0].yMax, before[0].yMax, 1.0);
    // "world" follows on the line, one letter further along it.
    EXPECT_NEAR(after[1].yMin, before[1].yMin, 1.0);
    EXPECT_NEAR(after[1].xMax, before[1].xMax - 7.2, 1.0);
    EXPECT_NE(test::PdfText(out).find("planet world"), std::string::npos);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Four lines of Courier 12 turned upside down by their text matrix, each
// begun at x 300 and the next 14 points higher on the page (below in the
// text's own frame); `turn` draws them upright instead, at x 100 going down.
std::string UpsideDownColumnPdf(bool turn = true) {
  const char* lines[] = {"the old fox ran far", "over the hill and", "into the wood for", "a rest."};
  std::string content;
  for (int k = 0; k < 4; ++k) {
    content += turn ? "BT /F1 12 Tf -1 0 0 -1 300 " + std::to_string(500 + 14 * k) + " Tm ("
                    : "BT /F1 12 Tf 1 0 0 1 100 " + std::to_string(500 - 14 * k) + " Tm (";
    content += std::string(lines[k]) + ") Tj ET\n";
  }
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + MonoWidths(126) + " >>");
}

// A longer word on an upside-down line wraps within the column in the
// text's own direction: what no longer fits goes to the start of the next
// line (below in the text's frame), nothing runs along past the column,
// and no two words print over each other.
TEST(ReplaceTest, ALongerWordOnUpsideDownLinesWrapsOntoTheNextLineInTheirOwnDirection) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("upside_wrap.pdf"), out = Temp("upside_wrap_out.pdf");
  std::ofstream(in, std::ios::binary) << UpsideDownColumnPdf();
  const std::vector<WordBox> before = PdfWordBoxes(in);
  ASSERT_EQ(before.size(), 15u);
  ASSERT_EQ(before[1].text, "old");
  ReplaceCounts counts;
  ReplacePair pair{"old", "grumpy", false, true, false};
  ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  EXPECT_TRUE(counts.warnings.empty());
  const std::vector<WordBox> after = PdfWordBoxes(out);
  EXPECT_EQ(Texts(after), (std::vector<std::string>{"the", "grumpy", "fox", "ran", "far", "over", "the", "hill", "and",
                                                     "into", "the", "wood", "for", "a", "rest."}));
  ASSERT_EQ(after.size(), 15u);
  // The new word begins where the old one did (at its right end), six
  // Courier letters wide, on the old word's line.
  EXPECT_NEAR(after[1].xMax, before[1].xMax, 1.0);
  EXPECT_NEAR(after[1].xMax - after[1].xMin, 6 * 7.2, 1.5);
  EXPECT_NEAR(after[1].yMin, before[1].yMin, 1.0);
  // "far" no longer fits the first line: it starts the second, at the
  // column's edge, and the lines keep their places. "a rest." stays a line
  // of its own, as on the upright page (its first word would have fitted
  // on the line before, so the file broke it there): one line further on.
  EXPECT_NEAR(after[4].xMax, before[0].xMax, 1.0);
  EXPECT_NEAR(after[4].yMin, before[5].yMin, 1.0);
  EXPECT_NEAR(after[12].yMin, before[14].yMin, 1.0);
  EXPECT_NEAR(after[14].yMin, before[14].yMin - 14, 1.0);
  for (const WordBox& w : after) {
    EXPECT_GE(w.xMin, before[0].xMax - 19 * 7.2 - 1.0) << w.text;
    EXPECT_LE(w.xMax, before[0].xMax + 1.0) << w.text;
  }
  for (size_t i = 0; i < after.size(); ++i) {
    for (size_t j = i + 1; j < after.size(); ++j) {
      const WordBox &a = after[i], &b = after[j];
      const bool meet = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin) > 0.5 &&
                        std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin) > 0.5;
      EXPECT_FALSE(meet) << a.text << " over " << b.text;
    }
  }
  EXPECT_NE(test::PdfText(out).find("the grumpy fox ran\nfar over the hill\nand into the wood\nfor\na rest."),
            std::string::npos)
      << test::PdfText(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Four lines of Courier 12 drawn mirrored, as the page is shown (under
// `rotate`): 'x' mirrors the glyphs across their upright axis, so each
// line begins at x 300 and runs leftwards, the next one 14 points lower;
// 'y' turns them over along an upright baseline from x 100, so the next
// line is the one 14 points higher (lower in the text's own frame). The
// text is what was drawn, in drawing order. `drawn_for`, when not -1, is
// the /Rotate the text is drawn mirrored as shown for instead: 0 on a page
// of another /Rotate leaves it mirrored in the page's own space, 90 or 270
// on an upright page gives a text matrix that is a quarter turn times a
// reflection.
const char* const kMirroredLines[] = {"the old fox ran far", "over the hill and", "into the wood for", "a rest."};

std::string MirroredColumnPdf(char mirror, int rotate = 0, int drawn_for = -1) {
  if (drawn_for < 0) drawn_for = rotate;
  // The page's own vector and point for one of the page as shown.
  const double w = 612, h = 792;
  auto vec = [&](double dx, double dy) -> std::pair<double, double> {
    switch (drawn_for) {
      case 90: return {-dy, dx};
      case 180: return {-dx, -dy};
      case 270: return {dy, -dx};
      default: return {dx, dy};
    }
  };
  auto point = [&](double x, double y) -> std::pair<double, double> {
    switch (drawn_for) {
      case 90: return {w - y, x};
      case 180: return {w - x, h - y};
      case 270: return {y, h - x};
      default: return {x, y};
    }
  };
  const auto ax = vec(mirror == 'x' ? -1 : 1, 0), ay = vec(0, mirror == 'x' ? 1 : -1);
  std::string content;
  for (int k = 0; k < 4; ++k) {
    const auto o = mirror == 'x' ? point(300, 500 - 14 * k) : point(100, 300 + 14 * k);
    char tm[128];
    std::snprintf(tm, sizeof tm, "%g %g %g %g %g %g", ax.first, ax.second, ay.first, ay.second, o.first, o.second);
    content += std::string("BT /F1 12 Tf ") + tm + " Tm (" + kMirroredLines[k] + ") Tj ET\n";
  }
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
           " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + MonoWidths(126) + " >>"});
}

// Word boxes of pdftotext of text mirrored as `mirror` says ('h' for text
// turned upside down; 'u' for glyphs mirrored and shown sideways, their
// baseline running up the page as shown and their tops to its right, 'd'
// for running down with their tops to its left), seen in the text's own
// frame (where its glyphs stand upright), with the boxes of one line that
// touch (pdftotext gives mirrored glyphs one box each) joined into words;
// lines top first, each word's boxes from the left, in that frame.
// InTextFrame gives one box in that frame.
WordBox InTextFrame(WordBox w, char mirror) {
  if (mirror == 'x') {
    w = WordBox{w.page, -w.xMax, w.yMin, -w.xMin, w.yMax, w.text};
  } else if (mirror == 'h') {
    w = WordBox{w.page, -w.xMax, -w.yMax, -w.xMin, -w.yMin, w.text};
  } else if (mirror == 'u') {
    w = WordBox{w.page, -w.yMax, -w.xMax, -w.yMin, -w.xMin, w.text};
  } else if (mirror == 'd') {
    w = WordBox{w.page, w.yMin, w.xMin, w.yMax, w.xMax, w.text};
  } else {
    // pdftotext boxes glyphs turned over as though they stood upright on
    // their baseline: the box is turned about the baseline first (in
    // Courier as pdftotext measures it, the ascent is four fifths of the
    // box).
    const double shift = 0.6 * (w.yMax - w.yMin);
    w = WordBox{w.page, w.xMin, -(w.yMax + shift), w.xMax, -(w.yMin + shift), w.text};
  }
  return w;
}

std::vector<std::vector<WordBox>> FrameLines(const std::vector<WordBox>& boxes, char mirror) {
  std::vector<WordBox> framed;
  for (const WordBox& w : boxes) framed.push_back(InTextFrame(w, mirror));
  std::sort(framed.begin(), framed.end(), [](const WordBox& a, const WordBox& b) {
    return std::fabs(a.yMin - b.yMin) > 1 ? a.yMin < b.yMin : a.xMin < b.xMin;
  });
  std::vector<std::vector<WordBox>> lines;
  for (const WordBox& w : framed) {
    if (lines.empty() || std::fabs(lines.back().back().yMin - w.yMin) > 1) {
      lines.push_back({w});
    } else if (w.xMin - lines.back().back().xMax < 0.5) {
      WordBox& word = lines.back().back();
      // A mirrored glyph's box reads the same in either frame: only the
      // order of the boxes changes.
      word.text += w.text;
      word.xMax = w.xMax;
    } else {
      lines.back().push_back(w);
    }
  }
  return lines;
}

std::string LineText(const std::vector<WordBox>& line) {
  std::string text;
  for (const WordBox& w : line) text += (text.empty() ? "" : " ") + w.text;
  return text;
}

// A longer word on mirrored lines wraps within their column as on upright
// lines, in the lines' own direction: what no longer fits goes to the next
// line of the paragraph, the new word begins where the old one did, the
// lines keep their pitch, no word prints over another and none leaves the
// column. So too where the mirrored lines are shown sideways, on a page
// turned a quarter by /Rotate or by a text matrix that is a quarter turn
// times a reflection on an upright page.
TEST(ReplaceTest, ALongerWordOnMirroredLinesWrapsOntoTheNextLineInTheirOwnDirection) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    char mirror;
    int rotate;     // the page's /Rotate
    int drawn_for;  // see MirroredColumnPdf
    char frame;     // see FrameLines
  };
  const Case cases[] = {
      {'x', 0, -1, 'x'}, {'y', 0, -1, 'y'},  {'x', 90, 0, 'u'},  {'y', 90, 0, 'd'}, {'x', 270, 0, 'd'},
      {'y', 270, 0, 'u'}, {'x', 0, 90, 'd'}, {'y', 0, 90, 'u'}, {'x', 0, 270, 'u'}, {'y', 0, 270, 'd'},
  };
  for (const Case& c : cases) {
    const char mirror = c.mirror;
    SCOPED_TRACE(std::string("mirrored across ") + mirror + " on a page of /Rotate " + std::to_string(c.rotate) +
                 ", drawn for " + std::to_string(c.drawn_for));
    const std::string in = Temp(std::string("mirror_wrap_") + mirror + ".pdf");
    const std::string out = Temp(std::string("mirror_wrap_out_") + mirror + ".pdf");
    std::ofstream(in, std::ios::binary) << MirroredColumnPdf(mirror, c.rotate, c.drawn_for);
    const auto before = FrameLines(PdfWordBoxes(in), c.frame);
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(LineText(before[0]), "the old fox ran far");
    // Read as shown, glyphs mirrored across their upright axis give their
    // words turned round; shown sideways, they read along their line.
    const bool across = c.frame == 'x';
    ReplaceCounts counts;
    ReplacePair pair{across ? "dlo" : "old", across ? "ypmurg" : "grumpy", false, true, false};
    ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
    const auto after = FrameLines(PdfWordBoxes(out), c.frame);
    ASSERT_GE(after.size(), 4u);
    std::vector<std::string> texts;
    std::string all;
    for (const auto& line : after) {
      texts.push_back(LineText(line));
      all += (all.empty() ? "" : " ") + texts.back();
    }
    EXPECT_EQ(all, "the grumpy fox ran far over the hill and into the wood for a rest.");
    EXPECT_EQ(texts[0], "the grumpy fox ran");
    EXPECT_EQ(texts[1], "far over the hill");
    EXPECT_EQ(texts[2], "and into the wood");
    // The new word begins where the old one did, six Courier letters wide.
    ASSERT_GE(after[0].size(), 2u);
    EXPECT_NEAR(after[0][1].xMin, before[0][1].xMin, 1.0);
    EXPECT_NEAR(after[0][1].xMax - after[0][1].xMin, 6 * 7.2, 1.5);
    // The lines keep their pitch and the column's start; none reaches past
    // the column's widest line.
    const double start = before[0][0].xMin, end = before[0].back().xMax;
    for (size_t k = 0; k < after.size(); ++k) {
      EXPECT_NEAR(after[k][0].yMin - after[0][0].yMin, 14.0 * double(k), 0.5) << k;
      EXPECT_NEAR(after[k][0].xMin, start, 0.5) << k;
      EXPECT_LE(after[k].back().xMax, end + 1.0) << k;
    }
    std::vector<WordBox> words;
    for (const auto& line : after) words.insert(words.end(), line.begin(), line.end());
    for (size_t i = 0; i < words.size(); ++i) {
      for (size_t j = i + 1; j < words.size(); ++j) {
        const WordBox &a = words[i], &b = words[j];
        const bool meet = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin) > 0.5 &&
                          std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin) > 0.5;
        EXPECT_FALSE(meet) << a.text << " over " << b.text;
      }
    }
    ExpectSoundAndRendered(out, 1);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Ten mirrored lines of Courier 10 over an upright footer 40 points below
// the column's last baseline in the text's own frame: 'x' from x 300
// leftwards going down the page, 'y' from x 72 going up it; 'h' turns them
// upside down instead, from x 300 leftwards going up the page. The page's
// /Rotate is `rotate` (90 or 270 shows the mirrored lines sideways).
std::string MirroredColumnOverFooterPdf(char mirror, int rotate = 0) {
  std::string content;
  for (int k = 0; k < 10; ++k) {
    content += mirror == 'x'   ? "BT /F1 10 Tf -1 0 0 1 300 " + std::to_string(700 - 12 * k)
               : mirror == 'h' ? "BT /F1 10 Tf -1 0 0 -1 300 " + std::to_string(200 + 12 * k)
                               : "BT /F1 10 Tf 1 0 0 -1 72 " + std::to_string(200 + 12 * k);
    content += " Tm (and the cat sat on the mat by the door) Tj ET\n";
  }
  content += mirror == 'x' ? "BT /F1 8 Tf 200 552 Td (Footer of this page) Tj ET\n"
                           : "BT /F1 8 Tf 72 348 Td (Footer of this page) Tj ET\n";
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + MonoWidths(126) + " >>",
      "/Rotate " + std::to_string(rotate));
}

// Longer words make a column of mirrored or upside-down lines longer than
// the room above the footer below it in the text's own frame: as upright
// text, it is set smaller to end above the footer, and what cannot fit
// even at the smallest size is reported. So too for mirrored lines shown
// sideways on a page turned a quarter by /Rotate.
TEST(ReplaceTest, ALongerReplacementOnMirroredLinesFitsAboveTheTextBelowOrIsReportedOverset) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    char mirror;
    const char* to;
    bool fits;
    int rotate = 0;
    char frame = 0;  // see FrameLines; 0 for `mirror`'s own
  };
  const char* const longest = "THEREFOREANDFURTHERMOREANDMOREOVERBESIDES";
  const Case cases[] = {
      {'x', "THEREFORE", true},          {'x', longest, false},          {'y', "THEREFORE", true},
      {'y', longest, false},             {'h', "THEREFORE", true},       {'h', longest, false},
      {'x', "THEREFORE", true, 90, 'u'}, {'x', longest, false, 90, 'u'}, {'y', "THEREFORE", true, 90, 'd'},
      {'y', longest, false, 90, 'd'},    {'x', "THEREFORE", true, 270, 'd'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("mirrored across ") + c.mirror + " on /Rotate " + std::to_string(c.rotate) + " to " +
                 c.to);
    const char frame = c.frame ? c.frame : c.mirror;
    const std::string in = Temp("mirror_footer.pdf"), out = Temp("mirror_footer_out.pdf");
    std::ofstream(in, std::ios::binary) << MirroredColumnOverFooterPdf(c.mirror, c.rotate);
    ReplaceCounts counts;
    // As shown, glyphs mirrored across their upright axis read backwards.
    ReplacePair pair{frame == 'x' ? "eht" : "the", c.to, true, true, false};
    ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 30);
    if (!c.fits) {
      ASSERT_EQ(counts.warnings.size(), 1u);
      EXPECT_NE(counts.warnings[0].find("Overset by"), std::string::npos) << counts.warnings[0];
      EXPECT_NE(counts.warnings[0].find("on page 1"), std::string::npos) << counts.warnings[0];
      std::remove(in.c_str());
      std::remove(out.c_str());
      continue;
    }
    EXPECT_EQ(SizeNotes(counts.warnings), 1) << ::testing::PrintToString(counts.warnings);  // set smaller, and said so
    // The footer stands upright in the page's space: its top in the text's
    // frame.
    const std::vector<WordBox> boxes = PdfWordBoxes(out);
    const auto footer = std::find_if(boxes.begin(), boxes.end(), [](const WordBox& w) { return w.text == "Footer"; });
    ASSERT_NE(footer, boxes.end());
    const double footer_top = frame == 'y' || frame == 'h' ? -footer->yMax : InTextFrame(*footer, frame).yMin;
    std::vector<WordBox> column;
    for (const WordBox& w : boxes) {
      if (w.text != "Footer" && w.text != "of" && w.text != "this" && w.text != "page") column.push_back(w);
    }
    const auto lines = FrameLines(column, frame);
    int replaced = 0;
    std::string all;
    for (const auto& line : lines) {
      all += (all.empty() ? "" : " ") + LineText(line);
      for (const WordBox& w : line) EXPECT_LT(w.yMax, footer_top + 0.5) << w.text;
    }
    // Every word reads whole and in order, the new ones as drawn (mirrored
    // glyphs show them turned round).
    const std::string word = frame == 'x' ? "EROFEREHT" : "THEREFORE";
    std::string want;
    for (int k = 0; k < 10; ++k) {
      want += (k ? " " : "") + ("and " + word + " cat sat on " + word + " mat by " + word + " door");
    }
    EXPECT_EQ(all, want);
    for (size_t pos = all.find(word); pos != std::string::npos; pos = all.find(word, pos + 1)) ++replaced;
    EXPECT_EQ(replaced, 30);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Place Text sets a paragraph into lines by itself (each paragraph once,
// where it stands): on upside-down or mirrored lines it sets them in their
// own frame too, so that what no longer fits goes on to the next line in
// their direction, within the column, at the lines' pitch.
TEST(ReplaceTest, PlaceTextsParagraphSettingWrapsTurnedLinesInTheirOwnDirection) {
  struct Case {
    const char* what;
    std::string pdf;
    float start;  // where each line begins on the page
    float along;  // the way its glyphs advance: 1 right, -1 left
    float next;   // how far up the page the next line's baseline lies
  };
  const Case cases[] = {
      {"upside down", UpsideDownColumnPdf(), 300, -1, 14},
      {"mirrored across the upright axis", MirroredColumnPdf('x'), 300, -1, -14},
      {"mirrored across the baseline", MirroredColumnPdf('y'), 100, 1, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("turned_place.pdf");
    std::ofstream(in, std::ios::binary) << c.pdf;
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
    ASSERT_EQ(boxes, 1);
    XQGalley* g = xqTLGalleyOf(yzvPageTextBoxes(page)[0]);
    ASSERT_NE(g, nullptr);
    XQTextLine* first = g->firstLine;
    const std::u16string more = u"grumpy ";
    int inserted = 0;
    ASSERT_EQ(xqTLInsertString(first, 4, reinterpret_cast<const ichar*>(more.data()), int(more.size()), nullptr, 0,
                               nullptr, nullptr, &inserted),
              0);
    ASSERT_EQ(inserted, 7);
    ASSERT_NE(xqTLReflowPara(first), nullptr) << yzvErrorMessage();
    // The lines' text in order, each drawn from the column's edge along its
    // own direction and no further than its widest line (19 letters), each
    // at the pitch from the one before.
    std::string text;
    int lines = 0;
    float baseline = 0;
    for (XQTextLine* l = g->firstLine; l && xqTLGalleyHasLine(g, l); l = l->next) {
      if (xqTLLineIsBlank(l)) continue;
      SCOPED_TRACE("line " + std::to_string(lines));
      std::string own;
      float nearest = 1e9f, furthest = -1e9f, pen = -1e9f;
      for (int i = 0; i < l->count; ++i) {
        // A space the engine put between words is a space.
        const uint32_t code = xqTLCharCode(l->chars[i]) == kXQCharSyntheticSpace ? ' ' : xqTLCharCode(l->chars[i]);
        if (code < 32 || code >= 127) continue;
        own += char(code);
        // How far along the line from its start the glyph begins.
        const float at = (xqTLCharStart(l->chars[i]).x - c.start) * c.along;
        EXPECT_GT(at, pen - 0.01f) << own;
        pen = at;
        nearest = std::min(nearest, at);
        furthest = std::max(furthest, at + 7.2f);
      }
      while (!own.empty() && own.back() == ' ') own.pop_back();
      text += (text.empty() ? "" : " ") + own;
      EXPECT_NEAR(nearest, 0, 0.5) << own;
      EXPECT_LE(furthest, 19 * 7.2f + 0.5f) << own;
      const float y = xqTLCharStart(l->chars[0]).y;
      if (lines > 0) {
        EXPECT_NEAR(y - baseline, c.next, 0.5) << own;
      }
      baseline = y;
      ++lines;
    }
    EXPECT_EQ(text, "the grumpy old fox ran far over the hill and into the wood for a rest.");
    EXPECT_GE(lines, 4);
    yzvPageRelease(page);
    std::remove(in.c_str());
  }
}

// Mirrored lines shown sideways on a page turned a quarter keep the box
// they were read in. Given any other frame by hand (the whole page, a
// sliver narrower than a letter, a strip one point high), their box still
// takes a longer word: the paragraph is set again with every word kept in
// order and every line's characters there to be read.
TEST(ReplaceTest, MirroredSidewaysLinesInABoxWidenedAcrossThePageSetAgainWithEveryWord) {
  struct Case {
    char mirror;
    int rotate;
    XQRect box;  // the frame given by hand
    bool whole;  // wide enough for the longest word
  };
  const XQRect page_wide{782, 10, 10, 602}, sliver{782, 300, 10, 301}, flat{400, 10, 399, 602};
  const Case cases[] = {{'x', 90, page_wide, true},  {'y', 90, page_wide, true}, {'x', 270, page_wide, true},
                        {'y', 270, page_wide, true}, {'x', 90, sliver, false},   {'y', 270, sliver, false},
                        {'x', 90, flat, true},       {'y', 270, flat, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("mirrored across ") + c.mirror + " on a page of /Rotate " + std::to_string(c.rotate) +
                 " in a box of " + std::to_string(c.box.right - c.box.left) + " by " +
                 std::to_string(c.box.top - c.box.bottom));
    const std::string in = Temp("mirror_widened.pdf");
    std::ofstream(in, std::ios::binary) << MirroredColumnPdf(c.mirror, c.rotate, 0);
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
    ASSERT_GE(boxes, 1);
    XQVisual* box = yzvPageTextBoxes(page)[0];
    XQGalley* g = xqTLGalleyOf(box);
    ASSERT_NE(g, nullptr);
    const XQRect& wide = c.box;
    box->bbox = wide;
    box->quad[0] = XQPoint{wide.left, wide.bottom};
    box->quad[1] = XQPoint{wide.left, wide.top};
    box->quad[2] = XQPoint{wide.right, wide.top};
    box->quad[3] = XQPoint{wide.right, wide.bottom};
    ASSERT_EQ(xqTLGalleyAnalyse(g), 0) << yzvErrorMessage();
    auto words = [&] {
      std::string text;
      for (XQTextLine* l = g->firstLine; l && xqTLGalleyHasLine(g, l); l = l->next) {
        EXPECT_GE(l->count, 0);
        for (int i = 0; i < l->count; ++i) {
          EXPECT_NE(l->chars[i], nullptr) << i;
          if (!l->chars[i]) continue;
          const uint32_t code = xqTLCharCode(l->chars[i]) == kXQCharSyntheticSpace ? ' ' : xqTLCharCode(l->chars[i]);
          text += code > 32 && code < 127 ? char(code) : ' ';
        }
        text += ' ';
      }
      std::string joined;
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ' || (!joined.empty() && joined.back() != ' ')) joined += text[i];
      }
      while (!joined.empty() && joined.back() == ' ') joined.pop_back();
      return joined;
    };
    const std::string was = words();
    const size_t old = was.find("old");
    ASSERT_NE(old, std::string::npos) << was;
    XQTextLine* first = g->firstLine;
    // The old word where the line holds it.
    int at = -1;
    for (int i = 0; i + 2 < first->count && at < 0; ++i) {
      if (xqTLCharCode(first->chars[i]) == 'o' && xqTLCharCode(first->chars[i + 1]) == 'l' &&
          xqTLCharCode(first->chars[i + 2]) == 'd') {
        at = i;
      }
    }
    ASSERT_GE(at, 0) << was;
    const std::u16string more = u"grumpy ";
    int inserted = 0;
    ASSERT_EQ(xqTLInsertString(first, at, reinterpret_cast<const ichar*>(more.data()), int(more.size()), nullptr, 0,
                               nullptr, nullptr, &inserted),
              0);
    ASSERT_EQ(inserted, 7);
    ASSERT_NE(xqTLReflowPara(first), nullptr) << yzvErrorMessage();
    std::string want = was;
    want.insert(old, "grumpy ");
    // Narrower than a letter, the words are broken across lines, each
    // letter kept in its place in the text.
    const auto letters = [](std::string t) {
      t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
      return t;
    };
    EXPECT_EQ(c.whole ? words() : letters(words()), c.whole ? want : letters(want));
    yzvPageRelease(page);
    std::remove(in.c_str());
  }
}

// Mirrored text on a page turned by /Rotate is found as the page shows
// it, and the new word stands on its line where the old one did, as wide
// as its letters; turned by half, the paragraph wraps as on an upright
// page, and so it does on an upright page whose text matrix is a quarter
// turn times a reflection (mirrored and shown sideways). Lines mirrored as
// shown on a page turned by a quarter, which stand neither upright nor
// level-mirrored in the page's own space, are each read alone, as sideways
// lines on an upright page are: there the new word goes on along its line
// and the other lines stay as they were.
TEST(ReplaceTest, OnMirroredTextOfATurnedPageTheNewWordTakesTheOldOnesPlace) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    char mirror;
    int rotate;     // the page's /Rotate
    int drawn_for;  // see MirroredColumnPdf
    char frame;     // see FrameLines
  };
  const Case cases[] = {
      {'x', 90, -1, 'x'}, {'x', 180, -1, 'x'}, {'x', 270, -1, 'x'}, {'y', 90, -1, 'y'}, {'y', 180, -1, 'y'},
      {'y', 270, -1, 'y'}, {'x', 0, 90, 'd'},   {'y', 0, 90, 'u'},   {'x', 0, 270, 'u'}, {'y', 0, 270, 'd'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("mirrored across ") + c.mirror + " as shown under /Rotate " +
                 std::to_string(c.drawn_for < 0 ? c.rotate : c.drawn_for) + " on a page of /Rotate " +
                 std::to_string(c.rotate));
    const std::string in = Temp("mirror_turned.pdf"), out = Temp("mirror_turned_out.pdf");
    std::ofstream(in, std::ios::binary) << MirroredColumnPdf(c.mirror, c.rotate, c.drawn_for);
    const auto before = FrameLines(PdfWordBoxes(in), c.frame);
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(LineText(before[0]), "the old fox ran far");
    ReplaceCounts counts;
    // As shown, glyphs mirrored across their upright axis read backwards.
    const bool backwards = c.frame == 'x';
    ReplacePair pair{backwards ? "dlo" : "old", backwards ? "ypmurg" : "grumpy", false, true, false};
    ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
    const auto after = FrameLines(PdfWordBoxes(out), c.frame);
    ASSERT_GE(after.size(), 4u);
    EXPECT_EQ(LineText(after[0]).rfind("the grumpy fox ran", 0), 0u) << LineText(after[0]);
    ASSERT_GE(after[0].size(), 3u);
    EXPECT_NEAR(after[0][0].xMin, before[0][0].xMin, 0.5);
    EXPECT_NEAR(after[0][1].xMin, before[0][1].xMin, 1.0);
    EXPECT_NEAR(after[0][1].xMax - after[0][1].xMin, 6 * 7.2, 1.5);
    EXPECT_NEAR(after[0][2].xMin, after[0][1].xMax + 7.2, 1.0);
    if (c.rotate == 180 || c.rotate == 0) {
      EXPECT_EQ(LineText(after[1]), "far over the hill");
      EXPECT_EQ(LineText(after[2]), "and into the wood");
    } else {
      ASSERT_EQ(after.size(), 4u);
      EXPECT_EQ(LineText(after[0]), "the grumpy fox ran far");
      for (size_t k = 1; k < 4; ++k) {
        EXPECT_EQ(LineText(after[k]), LineText(before[k])) << k;
        EXPECT_NEAR(after[k][0].xMin, before[k][0].xMin, 0.5) << k;
        EXPECT_NEAR(after[k][0].yMin, before[k][0].yMin, 0.5) << k;
      }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Lines whose text matrix is a quarter turn times a reflection, on an
// upright page: a word too long for their column is broken between its
// letters onto lines of their own, the letters of each one after another
// at one pitch along it; what runs on past the page's edge the replace
// reports overset, never done. No letter prints over another.
TEST(ReplaceTest, AMirroredSidewaysWordLongerThanItsColumnIsBrokenOntoLines) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string longest(100, 'W');
  for (const char mirror : {'x', 'y'}) {
    for (const int drawn_for : {90, 270}) {
      SCOPED_TRACE(std::string("mirrored across ") + mirror + " as shown under /Rotate " + std::to_string(drawn_for));
      const std::string in = Temp("mirror_side_edge.pdf"), out = Temp("mirror_side_edge_out.pdf");
      std::ofstream(in, std::ios::binary) << MirroredColumnPdf(mirror, 0, drawn_for);
      ReplaceCounts counts;
      // Shown sideways, the glyphs read along their line.
      ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"old", longest, false, true, false}}, ReplaceSettings{}, &counts),
                0)
          << yzvErrorMessage();
      EXPECT_EQ(counts.replaced, 1);
      const bool reported = std::any_of(counts.warnings.begin(), counts.warnings.end(), [](const std::string& w) {
        return w.find("Overset by") != std::string::npos;
      });
      // Sideways, pdftotext gives each letter as a word of its own.
      const std::vector<WordBox> boxes = PdfWordBoxes(out);
      std::vector<WordBox> ws;
      for (const WordBox& w : boxes) {
        if (w.text == "W") ws.push_back(w);
      }
      ASSERT_GE(ws.size(), 2u);
      EXPECT_TRUE(reported || ws.size() == 100u) << ws.size();
      // The lines run down the page, one beside another.
      std::sort(ws.begin(), ws.end(), [](const WordBox& a, const WordBox& b) {
        return a.xMin < b.xMin - 0.05 || (a.xMin < b.xMin + 0.05 && a.yMin < b.yMin);
      });
      std::vector<std::vector<WordBox>> lines;
      for (const WordBox& w : ws) {
        if (lines.empty() || std::fabs(w.xMin - lines.back().front().xMin) > 0.05) lines.emplace_back();
        lines.back().push_back(w);
      }
      EXPECT_GE(lines.size(), 2u);
      const double pitch = lines.front().size() > 1 ? lines.front()[1].yMin - lines.front()[0].yMin : 0;
      EXPECT_GT(pitch, 3.6);
      for (const std::vector<WordBox>& line : lines) {
        for (size_t i = 1; i < line.size(); ++i) EXPECT_NEAR(line[i].yMin - line[i - 1].yMin, pitch, 0.05) << i;
      }
      for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j) {
          const WordBox &p = boxes[i], &q = boxes[j];
          const bool meet = std::min(p.xMax, q.xMax) - std::max(p.xMin, q.xMin) > 0.5 &&
                            std::min(p.yMax, q.yMax) - std::max(p.yMin, q.yMin) > 0.5;
          EXPECT_FALSE(meet) << p.text << " over " << q.text;
        }
      }
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
  }
}

// Three Courier 12 lines of one paragraph on a page turned a quarter by
// `rotate` (90 or 270), with a Courier 8 footer line 40 points below the
// last baseline, all in the text's own frame: upright as the page is shown
// (their matrix turned against the /Rotate) when `as_shown`, else upright
// in the page's own space (shown sideways). In that frame each line starts
// at x 100 and the next one lies 14 points lower.
const char* const kQuarterLines[] = {"the old fox ran far", "over the hill and", "into the wood."};

std::string QuarterTurnedColumnPdf(int rotate, bool as_shown) {
  // The page's own point and vector for one of the text's frame.
  auto point = [&](double x, double y) -> std::pair<double, double> {
    if (!as_shown || rotate == 0) return {x, y};
    return rotate == 90 ? std::pair<double, double>{612 - y, x} : std::pair<double, double>{y, 792 - x};
  };
  auto vec = [&](double dx, double dy) -> std::pair<double, double> {
    if (!as_shown || rotate == 0) return {dx, dy};
    return rotate == 90 ? std::pair<double, double>{-dy, dx} : std::pair<double, double>{dy, -dx};
  };
  const auto ax = vec(1, 0), ay = vec(0, 1);
  std::string content;
  auto line = [&](int size, double x, double y, const char* text) {
    const auto o = point(x, y);
    char tm[128];
    std::snprintf(tm, sizeof tm, "%g %g %g %g %g %g", ax.first, ax.second, ay.first, ay.second, o.first, o.second);
    content += "BT /F1 " + std::to_string(size) + " Tf " + tm + " Tm (" + text + ") Tj ET\n";
  };
  // Upright as shown, the footer stands at the page's foot, so that what
  // lies below the column cannot move down to make room there (lines
  // upright in the page's space run across the page as shown and make no
  // room below).
  const double top = as_shown || rotate == 0 ? 120 : 500;
  for (int k = 0; k < 3; ++k) line(12, 100, top - 14 * k, kQuarterLines[k]);
  line(8, 100, top - 28 - 40, "Footer of this page");
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
           " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + MonoWidths(126) + " >>"});
}

// Lines turned upside down or mirrored by their matrix, or on a page turned
// a quarter by /Rotate (upright as shown, upright in the page's space, or
// mirrored there and so shown sideways and mirrored), are read in their
// own frame as upright ones are: the next line is the
// one below there, so a paragraph's lines make one paragraph and one text
// box, and reading them so marks nothing of the unedited page for writing.
TEST(ReplaceTest, TurnedOrMirroredLinesMakeOneParagraphAsUprightOnesDo) {
  struct Case {
    std::string name;
    std::string pdf;
    int paras;  // one column, with a footer on the quarter-turned pages
  };
  const Case cases[] = {
      {"upright", UpsideDownColumnPdf(false), 1},
      {"upside down", UpsideDownColumnPdf(true), 1},
      {"mirrored across x", MirroredColumnPdf('x'), 1},
      {"mirrored across y", MirroredColumnPdf('y'), 1},
      {"/Rotate 90, upright as shown", QuarterTurnedColumnPdf(90, true), 2},
      {"/Rotate 90, upright in page space", QuarterTurnedColumnPdf(90, false), 2},
      {"/Rotate 270, upright as shown", QuarterTurnedColumnPdf(270, true), 2},
      {"/Rotate 270, upright in page space", QuarterTurnedColumnPdf(270, false), 2},
      {"/Rotate 90, mirrored across x in page space", MirroredColumnPdf('x', 90, 0), 1},
      {"/Rotate 90, mirrored across y in page space", MirroredColumnPdf('y', 90, 0), 1},
      {"/Rotate 270, mirrored across x in page space", MirroredColumnPdf('x', 270, 0), 1},
      {"/Rotate 270, mirrored across y in page space", MirroredColumnPdf('y', 270, 0), 1},
      {"upright page, mirrored across x and turned a quarter left", MirroredColumnPdf('x', 0, 90), 1},
      {"upright page, mirrored across y and turned a quarter left", MirroredColumnPdf('y', 0, 90), 1},
      {"upright page, mirrored across x and turned a quarter right", MirroredColumnPdf('x', 0, 270), 1},
      {"upright page, mirrored across y and turned a quarter right", MirroredColumnPdf('y', 0, 270), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Temp("turned_para.pdf");
    std::ofstream(in, std::ios::binary) << c.pdf;
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(analysePage(page), 0);
    ASSERT_EQ(page->info.galleys.size(), size_t(c.paras));
    for (const Galley* g : page->info.galleys) EXPECT_EQ(g->paraCount, 1);
    int32_t boxes = 0;
    ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
    EXPECT_EQ(boxes, c.paras);
    EXPECT_TRUE(xqPageModified(page->engine).empty());
    yzvPageRelease(page);
    std::remove(in.c_str());
  }
}

// Word boxes of pdftotext of QuarterTurnedColumnPdf's page, seen in the
// text's own frame (y from its top), its lines top first, each line's words
// from the left there.
std::vector<std::vector<WordBox>> QuarterFrameLines(const std::vector<WordBox>& boxes, int rotate, bool as_shown) {
  std::vector<WordBox> framed;
  for (WordBox w : boxes) {
    // pdftotext gives the page as shown; text upright in the page's space
    // is seen there through the /Rotate.
    if (!as_shown && rotate == 90) w = WordBox{w.page, w.yMin, 792 - w.xMax, w.yMax, 792 - w.xMin, w.text};
    if (!as_shown && rotate == 270) w = WordBox{w.page, 612 - w.yMax, w.xMin, 612 - w.yMin, w.xMax, w.text};
    framed.push_back(w);
  }
  std::sort(framed.begin(), framed.end(), [](const WordBox& a, const WordBox& b) {
    return std::fabs(a.yMin - b.yMin) > 1 ? a.yMin < b.yMin : a.xMin < b.xMin;
  });
  std::vector<std::vector<WordBox>> lines;
  for (const WordBox& w : framed) {
    if (lines.empty() || std::fabs(lines.back().back().yMin - w.yMin) > 1) {
      lines.push_back({w});
    } else {
      lines.back().push_back(w);
    }
  }
  return lines;
}

// Two paragraphs of Courier 10 upright on the page's own space, each line
// a text object, on a page its /Rotate shows turned by `rotate`.
std::string TwoOwnSpaceParagraphsPdf(int rotate) {
  const char* const lines[] = {"alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo",
                               "lima mike november oscar papa quebec romeo sierra tango uniform",
                               "victor whiskey xray yankee zulu and the end of the first paragraph", "argon neon radon krypton xenon",
                               "helium boron carbon"};
  const int ys[] = {700, 688, 676, 640, 628};
  std::string content;
  for (int k = 0; k < 5; ++k) content += "BT /F1 10 Tf 72 " + std::to_string(ys[k]) + " Td (" + lines[k] + ") Tj ET\n";
  return OneFontPagePdf(content, MonoCourierFont(), "/Rotate " + std::to_string(rotate));
}

// A word's box on the page's own space (pdftotext shows the page turned).
WordBox OwnSpaceBox(const WordBox& w, int rotate) {
  switch (rotate) {
    case 90: return WordBox{w.page, w.yMin, w.xMin, w.yMax, w.xMax, w.text};
    case 180: return WordBox{w.page, 612 - w.xMax, w.yMin, 612 - w.xMin, w.yMax, w.text};
    case 270: return WordBox{w.page, 612 - w.yMax, 792 - w.xMax, 612 - w.yMin, 792 - w.xMin, w.text};
    default: return WordBox{w.page, w.xMin, 792 - w.yMax, w.xMax, 792 - w.yMin, w.text};
  }
}

// A paragraph upright on the page's own space of a turned page made 40 %
// longer by a Replace: it runs on down that space and the next paragraph
// goes down before it, their gap kept, as on the same page unturned;
// undone, every word stands where it stood, and made again, the edit does
// what it did. The push had been measured down the page as shown, across
// the lines, and held the text over the next paragraph. Undone, a box the
// push moved took back places measured in the frame the push read.
TEST(ReplaceTest, AGrowthOnATurnedPagePushesTheNextParagraphInReadingOrderAndIsUndone) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const auto replace = [](GalleySession& s) {
    YzvFind* find = yzvFindCreate(s.doc, u"bravo", 1, 1);
    if (!find) return -1;
    yzvFindSetRange(find, 0, 0);
    xqReplaceInfo* info = xqReplaceInfoCreate();
    xqReplaceInfoSetText(info, u"bravo and a much longer run of words set in it to make it grow by far, "
                                u"so far that the paragraph takes two more lines and then some more of its own");
    info->neverUndone = false;
    const int status = yzvReplaceAlterText(find, info);
    const int count = status == 0 ? int(xqReplaceInfoChangeCount(info)) : -1;
    xqReplaceInfoFree(info);
    yzvFindFree(find);
    return count;
  };
  const auto own = [](const std::string& pdf, int rotate) {
    std::vector<WordBox> out;
    for (const WordBox& w : PdfWordBoxes(pdf)) out.push_back(OwnSpaceBox(w, rotate));
    std::sort(out.begin(), out.end(), [](const WordBox& a, const WordBox& b) {
      return std::fabs(a.yMin - b.yMin) > 1 ? a.yMin > b.yMin : a.xMin < b.xMin;
    });
    return out;
  };
  const auto same = [](const std::vector<WordBox>& a, const std::vector<WordBox>& b, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
      ASSERT_EQ(a[k].text, b[k].text);
      EXPECT_NEAR(a[k].xMin, b[k].xMin, 0.05) << a[k].text;
      EXPECT_NEAR(a[k].yMin, b[k].yMin, 0.05) << a[k].text;
    }
  };
  std::vector<WordBox> unturned;
  for (const int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE("/Rotate " + std::to_string(rotate));
    const std::string in = Temp("own_space_push.pdf"), edited = Temp("own_space_push_edited.pdf"),
                      undone = Temp("own_space_push_undone.pdf"), again = Temp("own_space_push_again.pdf");
    std::ofstream(in, std::ios::binary) << TwoOwnSpaceParagraphsPdf(rotate);
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    ASSERT_EQ(replace(s), 1) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, edited), 0) << yzvErrorMessage();
    const std::vector<WordBox> words = own(edited, rotate);
    if (rotate == 0) {
      // The first paragraph whole, the second under it, its gap kept.
      unturned = words;
      const auto at = [&](const char* text) {
        return *std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
      };
      ASSERT_EQ(words.size(), 73u);
      const WordBox end = at("paragraph"), argon = at("argon");
      EXPECT_LT(argon.yMax, end.yMin - 10);
      EXPECT_LT(argon.yMin, 640 - 10) << "the second paragraph did not go down";
    } else {
      same(words, unturned, "edited, as on the page unturned");
    }
    ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, undone), 0) << yzvErrorMessage();
    same(own(undone, rotate), own(in, rotate), "undone, as it was");
    ASSERT_EQ(replace(s), 1) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, again), 0) << yzvErrorMessage();
    same(own(again, rotate), words, "made again, as the first time");
    for (const std::string& f : {in, edited, undone, again}) std::remove(f.c_str());
  }
}

// One line of Courier 12, "the old fox ran far", drawn with the text
// matrix `tm` (font size 1) on a letter-size page turned by `rotate`.
std::string LoneLinePdf(const char* tm, int rotate) {
  const std::string content = std::string("BT /F1 12 Tf ") + tm + " Tm (the old fox ran far) Tj ET";
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + MonoWidths(126) + " >>",
      "/Rotate " + std::to_string(rotate));
}

// A lone line grows along itself when a word of it is replaced by a
// longer one, whichever way it stands: upright, shown sideways on a page
// turned a quarter by /Rotate (upright or mirrored in the page's space),
// or mirrored and sideways on an upright page. Read in the line's own
// frame, the new word begins where the old one did, as wide as its
// letters, and the words after it follow on, none over another; so
// whether the replace sets the text alone, its line or its paragraph again.
TEST(ReplaceTest, ALoneLineGrowsAlongItselfWhicheverWayItStands) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* what;
    int rotate;
    const char* tm;  // the text matrix, font size 1
    char frame;      // see FrameLines; 0 for upright in the page's space (see QuarterFrameLines)
  };
  const Case cases[] = {
      {"upright", 0, "1 0 0 1 100 500", 0},
      {"upright in the page's space, /Rotate 90", 90, "1 0 0 1 100 500", 0},
      {"upright in the page's space, /Rotate 270", 270, "1 0 0 1 100 500", 0},
      {"mirrored across x in the page's space, /Rotate 90", 90, "-1 0 0 1 300 500", 'u'},
      {"mirrored across y in the page's space, /Rotate 90", 90, "1 0 0 -1 100 300", 'd'},
      {"mirrored across x in the page's space, /Rotate 270", 270, "-1 0 0 1 300 500", 'd'},
      {"a quarter turn times a reflection", 0, "0 1 1 0 500 300", 'u'},
  };
  for (const int reflow : {0, 1, 2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", reflow mode " + std::to_string(reflow));
      const std::string in = Temp("lone_line.pdf"), out = Temp("lone_line_out.pdf");
      std::ofstream(in, std::ios::binary) << LoneLinePdf(c.tm, c.rotate);
      auto lines = [&](const std::string& pdf) {
        const std::vector<WordBox> boxes = PdfWordBoxes(pdf);
        return c.frame ? FrameLines(boxes, c.frame) : QuarterFrameLines(boxes, c.rotate, false);
      };
      const auto before = lines(in);
      ASSERT_EQ(before.size(), 1u);
      ASSERT_EQ(LineText(before[0]), "the old fox ran far");
      ReplaceCounts counts;
      ReplacePair pair{"old", "grumpy", false, true, false};
      ReplaceSettings settings;
      settings.reflow_mode = reflow;
      ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, settings, &counts), 0) << yzvErrorMessage();
      EXPECT_EQ(counts.replaced, 1);
      // Grown a little, it stays on the page: nothing to report.
      EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
      const auto after = lines(out);
      ASSERT_EQ(after.size(), 1u);
      const std::vector<WordBox>& words = after[0];
      EXPECT_EQ(LineText(words), "the grumpy fox ran far");
      ASSERT_EQ(words.size(), 5u);
      EXPECT_NEAR(words[0].xMin, before[0][0].xMin, 0.5);
      EXPECT_NEAR(words[0].yMin, before[0][0].yMin, 0.5);
      EXPECT_NEAR(words[1].xMin, before[0][1].xMin, 1.0);
      // Courier 12: 7.2 points a letter, a space between words.
      EXPECT_NEAR(words[1].xMax - words[1].xMin, 6 * 7.2, 1.5);
      for (size_t k = 1; k < words.size(); ++k) {
        EXPECT_NEAR(words[k].xMin, words[k - 1].xMax + 7.2, 1.0) << words[k].text;
        EXPECT_NEAR(words[k].yMin, words[0].yMin, 0.5) << words[k].text;
      }
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
  }
}

// A line that starts in the right half of the page (a label, a date beside
// a heading) grows along its one line when a word of it gets longer, up to
// the margin that mirrors the page's text's: the margin that mirrors its
// own start lies behind its end, and its longer word went onto a line of
// its own, the rest below it, with nothing reported. So too shown upright
// on a page turned a quarter by /Rotate, and for mirrored text growing to
// the left from the page's left half.
TEST(ReplaceTest, ALineInThePagesFarHalfGrowsAlongItselfToThePagesMargin) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* what;
    int rotate;
    const char* anchor;  // text matrix of a line at the page's text margin
    const char* tm;      // of the line replaced
    bool leftwards;      // its line grows towards the left as shown
  };
  const Case cases[] = {
      {"upright", 0, "1 0 0 1 72 700", "1 0 0 1 380 500", false},
      // Page y is x as shown: the line starts 540 from the left of 792.
      {"upright as shown, /Rotate 90", 90, "0 1 -1 0 100 72", "0 1 -1 0 300 540", false},
      {"upright as shown, /Rotate 180", 180, "-1 0 0 -1 540 92", "-1 0 0 -1 232 292", false},
      {"upright as shown, /Rotate 270", 270, "0 -1 1 0 500 720", "0 -1 1 0 300 252", false},
      {"mirrored across x", 0, "1 0 0 1 430 700", "-1 0 0 1 250 500", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = Temp("far_half.pdf"), out = Temp("far_half_out.pdf");
    const std::string content = std::string("BT /F1 12 Tf ") + c.anchor + " Tm (Upper left red) Tj ET BT /F1 12 Tf " +
                                c.tm + " Tm (the old fox ran far) Tj ET";
    std::ofstream(in, std::ios::binary) << OneFontPagePdf(content,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
        "/Widths " + MonoWidths(126) + " >>",
        "/Rotate " + std::to_string(c.rotate));
    // The replaced line's words as shown: all but the anchor's.
    auto line = [](const std::string& pdf) {
      std::vector<WordBox> words;
      for (const WordBox& w : PdfWordBoxes(pdf)) {
        if (w.text != "Upper" && w.text != "left" && w.text != "red") words.push_back(w);
      }
      return words;
    };
    const std::vector<WordBox> before = line(in);
    ASSERT_FALSE(before.empty());
    ReplaceCounts counts;
    ReplacePair pair{c.leftwards ? "dlo" : "old", c.leftwards ? "ypmurg" : "grumpy", false, true, false};
    ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
    const std::vector<WordBox> after = line(out);
    ASSERT_FALSE(after.empty());
    std::string letters;
    double first = 1e9, last = -1e9;
    for (const WordBox& w : after) {
      EXPECT_NEAR(w.yMin, before[0].yMin, 0.5) << w.text;
      for (char ch : w.text) letters += ch == ' ' ? "" : std::string(1, ch);
      first = std::min(first, w.xMin);
      last = std::max(last, w.xMax);
    }
    EXPECT_EQ(letters.size(), std::string("thegrumpyfoxranfar").size()) << letters;
    // It starts where it did, and is as long as its letters (Courier 12).
    double was_first = 1e9, was_last = -1e9;
    for (const WordBox& w : before) {
      was_first = std::min(was_first, w.xMin);
      was_last = std::max(was_last, w.xMax);
    }
    if (c.leftwards) {
      EXPECT_NEAR(last, was_last, 1.0);
    } else {
      EXPECT_NEAR(first, was_first, 1.0);
    }
    EXPECT_NEAR(last - first, 22 * 7.2, 2.0);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A scan's OCR text on a page turned by /Rotate, its lines sloping
// across the page: each line reads whole, and the lines as the paragraphs
// they make. A longer word takes the old word's place and width, over its
// word of the scan: nothing is wrapped, pushed or set smaller, and every
// other word stays where it was. (Read with its first word's height, a
// sloping line parted where it had risen off it, each piece a paragraph
// of its own; then the longer word wrapped its paragraph and moved the
// words after it off theirs of the scan.)
TEST(ReplaceTest, ALongerWordInATurnedScansTextLayerTakesTheOldWordsPlace) {
  const std::string in = kyv::testing::CorpusPath("pdfjs-issue5747.pdf");
  if (access(in.c_str(), R_OK) != 0 || !Tools()) GTEST_SKIP() << in << " missing, or poppler or qpdf";
  const std::string out = Temp("turned_scan_out.pdf");
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"accusam", "accusamab", false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  EXPECT_TRUE(counts.warnings.empty()) << counts.warnings[0];
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  ASSERT_EQ(after.size(), before.size());
  // Word by word in reading order, each where it stood; the new word over
  // the old one's box, as large as the words the edit left alone.
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(after[k].text, before[k].text == "accusam" ? "accusamab" : before[k].text);
    EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.5) << after[k].text;
    EXPECT_NEAR(after[k].xMax, before[k].xMax, 0.5) << after[k].text;
    EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.5) << after[k].text;
    EXPECT_NEAR(after[k].yMax, before[k].yMax, 0.5) << after[k].text;
  }
  std::remove(out.c_str());
}

// A lone line is not rewrapped: given a replacement long enough, it grows
// along itself past the page's edge as shown, whichever edge that is (up
// or down the page for a line turned a quarter by its matrix, mirrored or
// not, or shown sideways by /Rotate and mirrored). One upright in the
// page's own space that /Rotate shows sideways is set as on the page
// unturned: the long word wraps onto a line of its own and runs past the
// edge by as much. The text the user asked for is
// then not all on the page, and the replace says so with how far it runs
// past; a short one stays on the page and nothing is reported. A line that
// already ran off the page is not reported as newly off it; the words it
// showed that the edit takes past the edge are named.
TEST(ReplaceTest, ALoneLineGrownPastAnyEdgeOfThePageAsShownIsReportedOverset) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* what;
    int rotate;
    const char* tm;  // the text matrix, font size 1
    double over;     // how far the long replacement runs past the edge; 0 for no report
    // It runs down the page as shown, past its room: as level text, it is
    // held to the page and set smaller first, reported by less, or not at
    // all where it then fits.
    bool held = false;
    // Its line already ran past the edge: "fox ran", shown up to 790.0,
    // goes past the top (792) by the three letters more of "grumpy".
    bool already_off = false;
  };
  // Courier 12 is 7.2 points a letter: with "old" replaced by the long
  // word the line is 7.2 * (16 + 105) = 871.2 points long. An upright line
  // wraps at the page's edge, the long word on a line of its own.
  const Case cases[] = {
      {"upright, off the right edge", 0, "1 0 0 1 100 500", 100 + 7.2 * 105 - 612},
      {"turned a quarter by its matrix, up off the top", 0, "0 1 -1 0 300 100", 100 + 871.2 - 792},
      {"turned a quarter by its matrix, down towards the bottom", 0, "0 -1 1 0 300 700", 0, true},
      {"upright in the page's space, /Rotate 90, wrapped as on the page unturned", 90, "1 0 0 1 100 500",
       100 + 7.2 * 105 - 612},
      {"upright in the page's space, /Rotate 270, wrapped as on the page unturned", 270, "1 0 0 1 100 500",
       100 + 7.2 * 105 - 612},
      {"a quarter turn times a reflection, up off the top", 0, "0 1 1 0 500 300", 300 + 871.2 - 792},
      {"mirrored across x in the page's space, /Rotate 90, off the top as shown", 90, "-1 0 0 1 300 500",
       871.2 - 300},
      {"turned a quarter by its matrix, already running off the top", 0, "0 1 -1 0 300 700", 0, false, true},
  };
  std::string longest;
  for (int k = 0; k < 7; ++k) longest += "EXTRAORDINARILY";
  for (const Case& c : cases) {
    for (const bool long_one : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (long_one ? ", long replacement" : ", short replacement"));
      const std::string in = Temp("lone_off_page.pdf"), out = Temp("lone_off_page_out.pdf");
      std::ofstream(in, std::ios::binary) << LoneLinePdf(c.tm, c.rotate);
      ReplaceCounts counts;
      ReplacePair pair{"old", long_one ? longest : "grumpy", false, true, false};
      ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
      EXPECT_EQ(counts.replaced, 1);
      if (c.already_off) {
        ASSERT_EQ(counts.warnings.size(), 1u);
        const std::string& w = counts.warnings.front();
        EXPECT_EQ(w.rfind("Off page: the text of the text box at 292, 700 on page 1 already reached past the edge of "
                          "the page, and the edit took words past it that are not shown there: \u201C",
                          0),
                  0u)
            << w;
        if (!long_one) {
          EXPECT_NE(w.find("\u201Cfox ran\u201D"), std::string::npos) << w;
        }
      } else if (!long_one) {
        EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
      } else if (c.over == 0) {
        // Held and set smaller where it then fits, it says only that.
        EXPECT_GE(SizeNotes(counts.warnings), 0) << counts.warnings.front();
      } else {
        EXPECT_EQ(counts.warnings.size(), 1u);
        for (const std::string& w : counts.warnings) {
          EXPECT_EQ(w.rfind("Overset by ", 0), 0u) << w;
          EXPECT_NE(w.find(" on page 1 in the text box at "), std::string::npos) << w;
          const double by = std::strtod(w.c_str() + std::strlen("Overset by "), nullptr);
          if (c.held) {
            EXPECT_GT(by, 0.5) << w;
            EXPECT_LT(by, c.over - 2.0) << w;
          } else {
            EXPECT_NEAR(by, c.over, 2.0) << w;
          }
        }
      }
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
  }
}

// A longer word on a page turned a quarter by /Rotate wraps within its
// column as on an upright page, in the lines' own direction, whether they
// stand upright as shown or in the page's space: the new word begins where
// the old one did, what no longer fits goes to the next line, the lines
// keep their pitch and the column's start, no word prints over another,
// none leaves the column or reaches the footer, and what cannot fit above
// the footer is reported (where the footer stands at the foot of the text's
// frame; upright in the page's space it stands halfway, and goes down).
// There a column grown by lines keeps its gap over the footer, which goes
// down as on an upright page of that layout, the push named: the gap had
// been read from the frame already grown, and the answer said OK.
TEST(ReplaceTest, ALongerWordOnAPageTurnedAQuarterWrapsOntoTheNextLineInTheLinesOwnDirection) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* from;
    const char* to;
    std::vector<std::string> lines;  // the column's lines after; none when it cannot fit
    // Upright in the page's space, with room under the footer: the
    // column grown by lines keeps its gap over the footer, which goes
    // down as on an upright page of that layout, and the push is named.
    bool pushesInPageSpace = false;
  };
  std::string kOverset;
  for (int k = 0; k < 4; ++k) kOverset += (k ? " " : "") + std::string("and the cat sat on the mat by the door and the dog lay on the rug");
  const Case cases[] = {
      {"old", "grumpy", {"the grumpy fox ran", "far over the hill", "and into the wood."}},
      {"the", "THEREFORE", {"THEREFORE old fox", "ran far over", "THEREFORE hill and", "into THEREFORE", "wood."}, true},
      {"old", kOverset.c_str(), {}},
  };
  // Upright on an upright page first, as the others should read.
  for (const int rotate : {0, 90, 270}) {
    for (const bool as_shown : {true, false}) {
      if (rotate == 0 && !as_shown) continue;
      for (const Case& c : cases) {
        SCOPED_TRACE("/Rotate " + std::to_string(rotate) + (as_shown ? ", upright as shown" : ", upright in page space") +
                     ", " + c.from + " to " + c.to);
        const std::string in = Temp("quarter_wrap.pdf"), out = Temp("quarter_wrap_out.pdf");
        std::ofstream(in, std::ios::binary) << QuarterTurnedColumnPdf(rotate, as_shown);
        const auto before = QuarterFrameLines(PdfWordBoxes(in), rotate, as_shown);
        ASSERT_EQ(before.size(), 4u);
        ASSERT_EQ(LineText(before[0]), kQuarterLines[0]);
        ASSERT_EQ(LineText(before[3]), "Footer of this page");
        ReplaceCounts counts;
        ReplacePair pair{c.from, c.to, true, true, false};
        ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
        EXPECT_EQ(counts.replaced, std::string(c.from) == "the" ? 3 : 1);
        if (c.lines.empty() && rotate != 0 && !as_shown) {
          // Upright in the page's space the footer stands halfway down the
          // page in the text's own frame, with the room of an upright page
          // under it: it goes down before the text in reading order, as on
          // an upright page, and nothing is overset; the push is named.
          // The push had been measured down the page as shown, across the
          // lines: it found no room and held the text.
          ASSERT_EQ(counts.warnings.size(), 1u);
          EXPECT_GT(PushedDownBy(counts.warnings), 14) << counts.warnings.front();
          const auto after = QuarterFrameLines(PdfWordBoxes(out), rotate, as_shown);
          ASSERT_GT(after.size(), 4u);
          EXPECT_EQ(LineText(after.back()), "Footer of this page");
          EXPECT_GT(after.back()[0].yMin, before[3][0].yMin + 14);
          for (size_t k = 0; k + 1 < after.size(); ++k) {
            for (const WordBox& w : after[k]) EXPECT_LT(w.yMax, after.back()[0].yMin) << w.text;
          }
          std::remove(in.c_str());
          std::remove(out.c_str());
          continue;
        }
        if (c.lines.empty()) {
          EXPECT_EQ(counts.warnings.size(), 1u);
          for (const std::string& w : counts.warnings) {
            EXPECT_NE(w.find("Overset by"), std::string::npos) << w;
            EXPECT_NE(w.find("on page 1"), std::string::npos) << w;
          }
          std::remove(in.c_str());
          std::remove(out.c_str());
          continue;
        }
        const bool pushes = c.pushesInPageSpace && rotate != 0 && !as_shown;
        double pushed = 0;
        if (pushes) {
          ASSERT_EQ(counts.warnings.size(), 1u);
          pushed = PushedDownBy(counts.warnings);
          EXPECT_GT(pushed, 0.5) << counts.warnings.front();
          EXPECT_LT(pushed, 14) << counts.warnings.front();
        } else {
          EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
        }
        const auto after = QuarterFrameLines(PdfWordBoxes(out), rotate, as_shown);
        ASSERT_EQ(after.size(), c.lines.size() + 1);
        for (size_t k = 0; k < c.lines.size(); ++k) EXPECT_EQ(LineText(after[k]), c.lines[k]) << k;
        // The footer stays where it was below the column, or went down as
        // far as the note says.
        EXPECT_EQ(LineText(after.back()), "Footer of this page");
        EXPECT_NEAR(after.back()[0].yMin, before[3][0].yMin + pushed, 0.5);
        // The new word begins where the old one did, as wide as its letters.
        const size_t at = std::string(c.from) == "old" ? 1 : 0;
        EXPECT_NEAR(after[0][at].xMin, before[0][at].xMin, 1.0);
        EXPECT_NEAR(after[0][at].xMax - after[0][at].xMin, 7.2 * double(std::string(c.to).size()), 1.5);
        // The lines keep their pitch and the column's start; none reaches
        // past the column's widest line or down to the footer.
        const double start = before[0][0].xMin, end = before[0].back().xMax;
        std::vector<WordBox> words;
        for (size_t k = 0; k < c.lines.size(); ++k) {
          EXPECT_NEAR(after[k][0].yMin - after[0][0].yMin, 14.0 * double(k), 0.5) << k;
          EXPECT_NEAR(after[k][0].xMin, start, 0.5) << k;
          EXPECT_LE(after[k].back().xMax, end + 1.0) << k;
          for (const WordBox& w : after[k]) EXPECT_LT(w.yMax, after.back()[0].yMin) << w.text;
          words.insert(words.end(), after[k].begin(), after[k].end());
        }
        for (size_t i = 0; i < words.size(); ++i) {
          for (size_t j = i + 1; j < words.size(); ++j) {
            const WordBox &a = words[i], &b = words[j];
            const bool meet = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin) > 0.5 &&
                              std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin) > 0.5;
            EXPECT_FALSE(meet) << a.text << " over " << b.text;
          }
        }
        ExpectSoundAndRendered(out, 1);
        std::remove(in.c_str());
        std::remove(out.c_str());
      }
    }
  }
}

// A column of ten Courier lines with a footer line under it at the page's
// foot, the column's last baseline 40 points above the footer's.
std::string ColumnOverFooterPdf() {
  std::string content;
  for (int k = 0; k < 10; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(200 - 12 * k) +
               " Td (and the cat sat on the mat by the door) Tj ET\n";
  }
  content += "BT /F1 8 Tf 72 52 Td (Footer of this page) Tj ET\n";
  const std::string widths = MonoWidths(126);
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>");
}

// Longer words make a column longer than the room above its footer: the
// column's text is set smaller to stay above the footer, every word still
// reads whole (not letter by letter), and only what cannot fit even at the
// smallest size is reported, naming the page.
TEST(ReplaceTest, ALongerReplacementFitsAboveTheTextBelowOrIsReportedOverset) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* to;
    bool fits;
  };
  for (const Case c : {Case{"THEREFORE", true}, Case{"THEREFOREANDFURTHERMOREANDMOREOVERBESIDES", false}}) {
    SCOPED_TRACE(c.to);
    const std::string in = Temp("column_footer.pdf"), out = Temp("column_footer_out.pdf");
    std::ofstream(in, std::ios::binary) << ColumnOverFooterPdf();
    ReplaceCounts counts;
    ReplacePair pair{"the", c.to, true, true, false};
    ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 30);
    const std::vector<WordBox> after = PdfWordBoxes(out);
    const auto footer = std::find_if(after.begin(), after.end(), [](const WordBox& w) { return w.text == "Footer"; });
    ASSERT_NE(footer, after.end());
    int replaced = 0, others = 0;
    for (const WordBox& w : after) {
      if (w.text == c.to) ++replaced;
      if (w.text == "cat" || w.text == "door") ++others;
    }
    if (c.fits) {
      // Smaller text keeps its letters' pitch: a word's box keeps about its
      // shape (justified lines may spread or close their letters a little).
      const std::vector<WordBox> before = PdfWordBoxes(in);
      const auto shape = [](const WordBox& w) { return (w.xMax - w.xMin) / (w.yMax - w.yMin); };
      const auto door = std::find_if(before.begin(), before.end(), [](const WordBox& w) { return w.text == "door"; });
      ASSERT_NE(door, before.end());
      for (const WordBox& w : after) {
        if (w.text == "door") {
          EXPECT_NEAR(shape(w), shape(*door), 0.12 * shape(*door));
        }
      }
      EXPECT_EQ(SizeNotes(counts.warnings), 1) << ::testing::PrintToString(counts.warnings);  // set smaller, and said so
      EXPECT_EQ(replaced, 30);
      EXPECT_EQ(others, 20);
      for (const WordBox& w : after) {
        if (w.text != "Footer" && w.text != "of" && w.text != "this" && w.text != "page") {
          EXPECT_LT(w.yMax, footer->yMin + 0.5) << w.text;
        }
      }
    } else {
      ASSERT_EQ(counts.warnings.size(), 1u);
      EXPECT_NE(counts.warnings[0].find("Overset by"), std::string::npos) << counts.warnings[0];
      EXPECT_NE(counts.warnings[0].find("on page 1"), std::string::npos) << counts.warnings[0];
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Two columns of ten Courier lines of prose, their last baselines at 92,
// and a running footer under the right column alone, its baseline `gap`
// points below the columns'. Only the left column holds "cat".
// An invoice's totals under its text, each a line of 11-point Courier
// set flush right at 522 points by its place ("Subtotal: 888.40", "VAT
// 20%: 177.68", "Total due: 1,066.08"), a paragraph at the column's left
// edge (90 points) below them; with `label`, a 9-point line of its own at
// the column's left on the total's line.
std::string InvoiceTotalsPdf(const char* label) {
  const auto flush_right = [](const std::string& text, int baseline) {
    char at[64];
    std::snprintf(at, sizeof at, "%.2f %d", 522 - 6.6 * double(text.size()), baseline);
    return "BT /F1 11 Tf " + std::string(at) + " Td (" + text + ") Tj ET\n";
  };
  std::string content =
      "BT /F1 11 Tf 14 TL 90 470 Td (Thank you for your order of the garden tools. The) Tj T* (goods were sent by "
      "carrier on the first of the month.) Tj ET\n";
  content += flush_right("Subtotal: 888.40", 412) + flush_right("VAT 20%: 177.68", 388) +
             flush_right("Total due: 1,066.08", 364);
  if (label) content += std::string("BT /F1 9 Tf 90 364 Td (") + label + ") Tj ET\n";
  content += "BT /F1 11 Tf 14 TL 90 300 Td (Payment is due within thirty days of the date of) Tj T* (invoice. Please "
             "quote the invoice number with it.) Tj ET\n";
  return OneFontPagePdf(content, MonoCourierFont());
}

// A total set flush right among the totals over it, given a longer amount,
// stays one line ending where it ended: its measure reaches left into the
// blank width beside it, to the column's edge or an em short of a label
// standing there. Read as set from its start, it wrapped its amount onto a
// line of its own under the label and pushed the text below down. What
// the free width cannot hold wraps as before, never over the label.
TEST(ReplaceTest, ATotalSetFlushRightGivenALongerAmountStaysOneLineEndingWhereItEnded) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const struct {
    const char* label;
    const char* to;
    bool oneLine;
  } cases[] = {
      {nullptr, "21,066.08 GBP", true},
      {nullptr, "1,066.08 GBP, payable by transfer to our bank account", true},
      {"Paid by transfer", "21,066.08 GBP", true},
      {"Paid by transfer", "1,066.08 GBP, payable by transfer to our bank account", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.to) + (c.label ? ", a label beside" : ""));
    const std::string n = std::to_string(&c - cases);
    const std::string in = Temp("totals" + n + ".pdf"), out = Temp("totals_out" + n + ".pdf");
    std::ofstream(in, std::ios::binary) << InvoiceTotalsPdf(c.label);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"1,066.08", c.to, true, false, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
    const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
      const auto at = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
      return at == words.end() ? WordBox{0, 0, 0, 0, 0, ""} : *at;
    };
    const WordBox total_was = find(before, "Total"), amount_was = find(before, "1,066.08");
    ASSERT_FALSE(total_was.text.empty());
    ASSERT_FALSE(amount_was.text.empty());
    // The total's words now: from "Total" to the last word of the amount.
    std::vector<WordBox> total;
    bool in_total = false;
    for (const WordBox& w : after) {
      if (w.text == "Total") in_total = true;
      if (!in_total) continue;
      total.push_back(w);
      if (w.text == (c.oneLine ? std::string(std::strrchr(c.to, ' ') + 1) : std::string("account"))) break;
    }
    ASSERT_GE(total.size(), 3u);
    // The lines over and under it stay where they were.
    for (const char* word : {"Subtotal:", "VAT", "Payment", "invoice.", "Thank"}) {
      EXPECT_NEAR(find(after, word).yMin, find(before, word).yMin, 0.1) << word;
      EXPECT_NEAR(find(after, word).xMin, find(before, word).xMin, 0.1) << word;
    }
    const WordBox label_was = c.label ? find(before, "Paid") : WordBox{0, 0, 0, 0, 0, ""};
    if (c.oneLine) {
      EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
      for (const WordBox& w : total) EXPECT_NEAR(w.yMin, total_was.yMin, 0.1) << w.text;
      EXPECT_NEAR(total.back().xMax, amount_was.xMax, 0.25);
      // Within the column, an em short of the label's box beside it.
      EXPECT_GE(total.front().xMin, 90 - 0.01);
      if (c.label) {
        EXPECT_GT(total.front().xMin, find(before, "transfer").xMax + 11);
      }
    } else {
      // It wraps in its place as before; no word of it reaches the label.
      EXPECT_GT(total.back().yMin, total_was.yMin + 5);
      for (const WordBox& w : total) EXPECT_GE(w.xMin, total_was.xMin - 0.1) << w.text;
      EXPECT_NEAR(find(after, "Paid").xMin, label_was.xMin, 0.1);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

std::string TwoColumnsOverAFooterPdf(int gap) {
  const char* left[] = {"The cat that lived by the old mill was", "known to all who passed, for the cat",
                        "sat each day on the wall by the gate", "and watched the carts go by. No one",
                        "knew whose cat it was, and the miller", "said the cat had come with the mill.",
                        "In the evening the cat went down to", "the river and sat there until dark,",
                        "and when the rain came the cat slept", "in the loft above the grinding stones."};
  const char* right[] = {"The road to the town ran past the", "mill and over the bridge, and the",
                         "carts that took the flour to market", "went that way each morning before",
                         "the sun was up. The drivers knew the", "road so well that they slept on the",
                         "way, and the horses took them there", "and back again without a word from",
                         "them, stopping only at the inn for", "water and a rest in the shade."};
  std::string content = "BT /F1 10 Tf 12 TL 72 200 Td";
  for (const char* line : left) content += std::string(" (") + line + ") Tj T*";
  content += " ET\nBT /F1 10 Tf 12 TL 330 200 Td";
  for (const char* line : right) content += std::string(" (") + line + ") Tj T*";
  content += " ET\nBT /F1 8 Tf 420 " + std::to_string(92 - gap) + " Td (Monthly Review 65) Tj ET\n";
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + MonoWidths(126) + " >>");
}

std::vector<unsigned char> GrayPage(const std::string& pdf, int* width, int* height);

// A longer word makes the left column longer than the body's room above a
// running footer that stands under the other column: the footer bounds
// both columns, so the left one is set smaller, or what cannot fit is held
// and reported overset (naming its box), and nothing of it shows level
// with the footer. Growth into blank room that stays clear of the footer
// is no loss and is answered OK. A line set close under the other column
// is its last row, no footer: the column beside may grow level with it.
TEST(ReplaceTest, AColumnGrownBesideTheRunningFooterStopsAboveItAndSaysSo) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  enum class Told { Nothing, Smaller, Overset };
  struct Case {
    int gap;         // the footer's baseline under the columns'
    const char* to;  // "cat" becomes this
    Told told;
  };
  const Case cases[] = {
      // Three lines longer at its size: it ran level with the footer.
      {20, "caterpillarsandbutterflies", Told::Smaller},
      {20, "cat of the miller and of all the people who lived in the village by the river", Told::Overset},
      // A line longer, well above a lower footer.
      {70, "catkin", Told::Nothing},
      // The line under the right column is its last row.
      {11, "caterpillarsandbutterflies", Told::Smaller},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.to) + ", footer " + std::to_string(c.gap) + " pt below");
    const std::string n = std::to_string(&c - cases);
    const std::string in = Temp("columns_footer" + n + ".pdf"), out = Temp("columns_footer_out" + n + ".pdf");
    std::ofstream(in, std::ios::binary) << TwoColumnsOverAFooterPdf(c.gap);
    ReplaceCounts counts;
    ReplacePair pair{"cat", c.to, true, true, false};
    ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 6);
    const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
    const auto monthly = [](const WordBox& w) { return w.text == "Monthly"; };
    const auto footer = std::find_if(after.begin(), after.end(), monthly);
    const auto footer_was = std::find_if(before.begin(), before.end(), monthly);
    ASSERT_NE(footer, after.end());
    ASSERT_NE(footer_was, before.end());
    EXPECT_NEAR(footer->yMin, footer_was->yMin, 0.1);
    // Nothing prints in the left column's width from the footer's top down
    // (held lines stay in the file, clipped away).
    int width = 0, height = 0;
    const std::vector<unsigned char> gray = GrayPage(out, &width, &height);
    ASSERT_EQ(width, 612);
    ASSERT_EQ(height, 792);
    int inked = 0, lowest = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 60; x < 310; ++x) {
        if (gray[size_t(y) * size_t(width) + size_t(x)] >= 128) continue;
        lowest = std::max(lowest, y);
        if (y >= int(footer->yMin)) ++inked;
      }
    }
    if (c.gap > 12) {
      EXPECT_EQ(inked, 0) << "the left column's ink reaches row " << lowest << ", the footer's top is at " << footer->yMin;
    } else {
      EXPECT_GT(inked, 0) << "the left column's ink ends at row " << lowest << ", the last row's top is at " << footer->yMin;
    }
    // The right column stays as it was, word for word.
    std::vector<WordBox> right_was, right_now;
    for (const auto& [words, right] : {std::pair{&before, &right_was}, std::pair{&after, &right_now}}) {
      for (const WordBox& w : *words) {
        if (w.xMin > 310 && w.yMax < footer->yMin) right->push_back(w);
      }
    }
    ASSERT_EQ(right_now.size(), right_was.size());
    for (size_t k = 0; k < right_now.size(); ++k) {
      EXPECT_EQ(right_now[k].text, right_was[k].text);
      EXPECT_NEAR(right_now[k].yMin, right_was[k].yMin, 0.1) << right_now[k].text;
    }
    switch (c.told) {
      case Told::Nothing:
        EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
        // It took the blank room below its last line, as before.
        EXPECT_GT(lowest, 792 - 92 + 8);
        break;
      case Told::Smaller: {
        // Set level with the last row beside it, it ends lower than the
        // page's text did, and may say so.
        std::vector<std::string> sized = counts.warnings;
        std::erase_if(sized, [](const std::string& w) {
          return w.rfind("Grown into the margin: the text box at 72, ", 0) == 0;
        });
        EXPECT_EQ(sized.size() + 1 >= counts.warnings.size(), true);
        EXPECT_EQ(SizeNotes(sized), 1) << ::testing::PrintToString(counts.warnings);
        for (const std::string& w : counts.warnings) EXPECT_NE(w.find("text box at 72, "), std::string::npos) << w;
        break;
      }
      case Told::Overset:
        ASSERT_EQ(counts.warnings.size(), 1u);
        EXPECT_EQ(counts.warnings[0].rfind("Overset by ", 0), 0u) << counts.warnings[0];
        EXPECT_NE(counts.warnings[0].find("on page 1 in the text box at 72, "), std::string::npos) << counts.warnings[0];
        EXPECT_NE(counts.warnings[0].find("not shown"), std::string::npos) << counts.warnings[0];
        break;
    }
    ExpectSoundAndRendered(out, 1);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A page of one Courier paragraph of full lines, its last baseline at
// `last` (points from the page's foot), and, with `number`, the page's
// number "35" centred under it, its baseline 113 points up: 14 % of the
// page, in a book's wide foot margin.
std::string BodyOverAPageNumberPdf(int last, bool number) {
  const char* lines[] = {
      "The cat that lived by the old mill was known to all who passed by, for it",
      "sat each day on the wall by the gate and watched the carts going by. Nobody",
      "knew whose cat it was, and the miller said the cat had come with the mill.",
      "In the evening the cat went down to the river and sat there until it was",
      "dark, and when the rain came the cat slept in the loft above the stones.",
      "The road to the town ran past the mill and over the bridge, and the carts",
      "that took the flour to market went that way each morning before the sun",
      "was up. The drivers knew the road so well that they slept on the way there.",
  };
  const int size = int(std::size(lines));
  std::string content = "BT /F1 10 Tf 12 TL 72 " + std::to_string(last + 12 * (size - 1)) + " Td";
  for (const char* line : lines) content += std::string(" (") + line + ") Tj T*";
  content += " ET\n";
  if (number) content += "BT /F1 10 Tf 300 113 Td (35) Tj ET\n";
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + MonoWidths(126) + " >>");
}

// A longer word grows a body by two lines or more. A page number set
// apart under it stays where it was, whether the body grows into the room
// over it or is set to fit above it; a body that ran down to the lowest
// fifth of its page over its number filled its text area, and keeps to
// it (set smaller, or named as overset); a body ending higher grows into
// the blank room over the number and is answered OK; with no number, a
// one-page document's text area ends at its own last line, or at the
// bottom margin its side margins tell, where it ended well above that:
// grown into blank room that stays above the margin, it grew into none.
TEST(ReplaceTest, ABodyGrownOverAPageNumberLeavesTheNumberAndTheFootMargin) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  enum class Told { Nothing, Held, Grown };
  struct Case {
    int last;     // the body's last baseline, points up from the foot
    bool number;  // "35" under it
    Told told;    // Held: the body keeps to its old foot, set smaller or overset
  };
  const Case cases[] = {
      // 20 points over the number, which the page reads as the body's
      // last line: its foot is the text area's.
      {133, true, Told::Held},
      {260, true, Told::Nothing},   // high over the number: it grows, the number stays
      // With no number the page alone does not tell where its text area
      // ends. Ending well above the bottom margin its side margins give
      // it (an inch), the body takes the blank room under it and stays
      // above that margin: it grew into no margin (these two were named as
      // grown into it, the page's own last line taken for its text area's
      // foot).
      {133, false, Told::Nothing},
      {260, false, Told::Nothing},
      {300, false, Told::Nothing},  // ending higher, over a third of the page left blank
      // Ending a line over that margin, the body grown two lines runs into
      // it, and says it ran on below where the page's text ended.
      {96, false, Told::Grown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("last baseline " + std::to_string(c.last) + (c.number ? ", page number" : ""));
    const std::string n = std::to_string(&c - cases);
    const std::string in = Temp("body_number" + n + ".pdf"), out = Temp("body_number_out" + n + ".pdf");
    std::ofstream(in, std::ios::binary) << BodyOverAPageNumberPdf(c.last, c.number);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cat", "caterpillar of the garden", true, true, false}}, ReplaceSettings{},
                               &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 5);
    const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
    const auto body_foot = [](const std::vector<WordBox>& words) {
      double foot = 0;
      for (const WordBox& w : words) {
        if (w.text != "35") foot = std::max(foot, w.yMax);
      }
      return foot;
    };
    const double foot_was = body_foot(before);
    WordBox number{0, 0, 0, 0, 0, ""};  // where the number stands now
    if (c.number) {
      const auto is_number = [](const WordBox& w) { return w.text == "35"; };
      const auto was = std::find_if(before.begin(), before.end(), is_number);
      const auto now = std::find_if(after.begin(), after.end(), is_number);
      ASSERT_NE(was, before.end());
      ASSERT_NE(now, after.end());
      EXPECT_NEAR(now->yMin, was->yMin, 0.1);
      EXPECT_NEAR(now->xMin, was->xMin, 0.1);
      number = *now;
    }
    // The body's ink, read in the page's pixels, the number's left out:
    // nothing held past the foot prints (held lines stay in the file,
    // clipped away).
    int width = 0, height = 0;
    const std::vector<unsigned char> gray = GrayPage(out, &width, &height);
    ASSERT_EQ(height, 792);
    int lowest = 0;
    for (int y = 0; y < 792 - 60; ++y) {
      for (int x = 60; x < width - 40; ++x) {
        const bool in_number = x >= number.xMin - 2 && x <= number.xMax + 2 && y >= number.yMin - 2 &&
                               y <= number.yMax + 2;
        if (!in_number && gray[size_t(y) * size_t(width) + size_t(x)] < 128) lowest = std::max(lowest, y);
      }
    }
    if (c.told == Told::Held) {
      EXPECT_LE(lowest, foot_was + 1) << "the body's ink reaches row " << lowest << ", its foot was " << foot_was;
      ASSERT_FALSE(counts.warnings.empty());
      for (const std::string& w : counts.warnings) {
        EXPECT_TRUE(w.rfind("Font size reduced to ", 0) == 0 || w.rfind("Overset by ", 0) == 0) << w;
        EXPECT_NE(w.find("in the text box at 72, "), std::string::npos) << w;
      }
    } else {
      EXPECT_GT(lowest, foot_was + 20) << "two lines longer, at its size";
      EXPECT_GT(body_foot(after), foot_was + 20);
      if (c.told == Told::Nothing) {
        EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
      } else {
        ASSERT_EQ(counts.warnings.size(), 1u);
        const std::string& w = counts.warnings[0];
        EXPECT_EQ(w.rfind("Grown into the margin: the text box at 72, ", 0), 0u) << w;
        EXPECT_NE(w.find(" on page 1 now ends "), std::string::npos) << w;
        // By how far its text now ends lower.
        const size_t at = w.find(" now ends ");
        const double by = at == std::string::npos ? 0 : std::strtod(w.c_str() + at + 10, nullptr);
        EXPECT_NEAR(by, body_foot(after) - foot_was, 2.0) << w;
      }
    }
    ExpectSoundAndRendered(out, 1);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Lines of Courier at `size` points, `lead` apart, the last baseline at
// `last` (points up from the page's foot), left edge at 72.
std::string CourierLines(const std::vector<std::string>& lines, int last, int size = 10, int lead = 12) {
  std::string content = "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(lead) + " TL 72 " +
                        std::to_string(last + lead * (int(lines.size()) - 1)) + " Td";
  for (const std::string& line : lines) content += " (" + line + ") Tj T*";
  return content + " ET\n";
}

// Letter-size pages drawn with one Courier font, /F1, each by its content.
std::string CourierPagesPdf(const std::vector<std::string>& contents) {
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
                           "/FirstChar 32 /LastChar 126 /Widths " + MonoWidths(126) + " >>";
  std::string kids;
  for (size_t i = 0; i < contents.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                          std::to_string(contents.size()) + " >>",
                                      font};
  for (size_t i = 0; i < contents.size(); ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      std::to_string(5 + 2 * i) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back("<< /Length " + std::to_string(contents[i].size()) + " >>\nstream\n" + contents[i] +
                      "\nendstream");
  }
  return kyv::testing::PdfFromObjects(objects);
}

// Full lines of a paragraph with "cat" on each, and of one without.
const std::vector<std::string> kCatLines = {
    "The cat that lived by the old mill was known to all who passed by, for it",
    "sat each day on the wall by the gate and watched the carts going by. The cat",
    "knew whose cart it was, and the miller said the cat had come with the mill.",
    "In the evening the cat went down to the river and sat there until it was",
};
const std::vector<std::string> kMillLines = {
    "The road to the town ran past the mill and over the bridge, and the carts",
    "that took the flour to market went that way each morning before the sun",
    "was up. The drivers knew the road so well that they slept on the way there,",
    "and the horses walked on in the dark as they had walked on every morning.",
    "Nobody in the village could say when the mill was built or who built it.",
};

// The lowest foot of the words on a page, from the top (pdftotext's).
double WordsFoot(const std::vector<WordBox>& words, int page) {
  double foot = 0;
  for (const WordBox& w : words) {
    if (w.page == page) foot = std::max(foot, w.yMax);
  }
  return foot;
}

// How many points lower the note says its box now ends; -1 for no note.
double GrownBy(const std::vector<std::string>& warnings, const std::string& page) {
  for (const std::string& w : warnings) {
    if (w.rfind("Grown into the margin: the text box at 72, ", 0) != 0) continue;
    if (w.find(" on page " + page + " now ends ") == std::string::npos) continue;
    return std::strtod(w.c_str() + w.find(" now ends ") + 10, nullptr);
  }
  return -1;
}

// A paragraph grown by longer words pushes the paragraph under it, a box
// of its own set smaller and the page's last, down the page. Pushed past
// the bottom margin the page's side margins tell, the note names the
// pushed box, by its place before the push, and how far it now ends
// lower; its own text unchanged, nothing named it before. Pushed into
// blank room that stays above that margin (this one-page document's
// text ending well above it), the push alone is named: it was named as
// grown into the margin too, the page's own last line taken for the foot
// of its text area.
TEST(ReplaceTest, ABoxPushedIntoTheMarginByAGrownBoxAboveIsNamed) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const struct {
    int cats, mill;  // the paragraphs' last baselines
    const char* to;
    bool margin;     // the pushed paragraph now reaches the bottom margin
  } cases[] = {{204, 140, "caterpillar of the garden", false},
               {184, 120, "caterpillar of the garden that sat by the old stone wall of the mill", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("the pushed paragraph's last baseline " + std::to_string(c.mill));
    const std::string content = CourierLines(kCatLines, c.cats) + CourierLines(kMillLines, c.mill, 8, 10);
    const std::string in = Temp("pushed_margin.pdf"), out = Temp("pushed_margin_out.pdf");
    std::ofstream(in, std::ios::binary) << CourierPagesPdf({content});
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cat", c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 4);
    const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
    const auto top_of = [](const std::vector<WordBox>& words, const char* text) {
      for (const WordBox& w : words) {
        if (w.text == text) return w.yMin;
      }
      return 0.0;
    };
    // "Nobody" opens the pushed paragraph's last line; "road" its first.
    const double pushed_by = top_of(after, "Nobody") - top_of(before, "Nobody");
    ASSERT_GT(pushed_by, 4) << "the mill's paragraph was pushed down";
    // The push named as far as it went, and the margin note where it is due.
    ASSERT_EQ(counts.warnings.size(), c.margin ? 2u : 1u);
    EXPECT_NEAR(PushedDownBy(counts.warnings), pushed_by, 0.05);
    if (c.margin) {
      const std::string& w = *std::find_if(counts.warnings.begin(), counts.warnings.end(),
                                           [](const std::string& x) { return x.rfind("Grown", 0) == 0; });
      // Named where it stood: its first line's top, over its first baseline.
      const std::string head = "Grown into the margin: the text box at 72, ";
      ASSERT_EQ(w.rfind(head, 0), 0u) << w;
      const double top = std::strtod(w.c_str() + head.size(), nullptr);
      EXPECT_GT(top, c.mill + 40) << w;
      EXPECT_LT(top, c.mill + 40 + 10) << w;
      EXPECT_NEAR(GrownBy(counts.warnings, "1"), WordsFoot(after, 0) - WordsFoot(before, 0), 1.0) << w;
      EXPECT_NEAR(GrownBy(counts.warnings, "1"), pushed_by, 1.0) << w;
    } else {
      EXPECT_EQ(GrownBy(counts.warnings, "1"), -1) << counts.warnings.front();
    }
    // The paragraph that grew stands over it, clear of it.
    double grown_foot = 0;
    for (const WordBox& g : after) {
      if (g.text == "caterpillar") grown_foot = std::max(grown_foot, g.yMax);
    }
    EXPECT_LT(grown_foot, top_of(after, "road"));
    ExpectSoundAndRendered(out, 1);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Two pages: where a page's text area ends is told by where the other
// page's body ended. Page 2's body, grown two lines, is named only where
// it now ends lower than page 1's did, wherever on its page it ended.
TEST(ReplaceTest, WhereABodyRunsIntoTheMarginIsToldByTheOtherPages) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    int first;   // page 1's last baseline, its body not grown
    int second;  // page 2's
    bool told;
  };
  const Case cases[] = {
      {90, 150, false},   // grown into room page 1's body fills, though in the page's lowest fifth
      {90, 100, true},    // past page 1's foot
      {200, 210, true},   // a text area ending a quarter up the page
      {200, 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("page 1 ends at " + std::to_string(c.first) + ", page 2 at " + std::to_string(c.second));
    const std::string n = std::to_string(&c - cases);
    const std::string in = Temp("two_feet" + n + ".pdf"), out = Temp("two_feet_out" + n + ".pdf");
    // Page 1's only "cat" ends a short line, which takes the longer word.
    std::vector<std::string> first = kMillLines;
    first.push_back("So said the cat.");
    std::vector<std::string> second = kCatLines;
    second.insert(second.end(), kMillLines.begin(), kMillLines.end());
    std::ofstream(in, std::ios::binary)
        << CourierPagesPdf({CourierLines(first, c.first), CourierLines(second, c.second)});
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cat", "caterpillar of the garden", true, true, false}}, ReplaceSettings{},
                               &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 5);
    const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
    EXPECT_NEAR(WordsFoot(after, 0), WordsFoot(before, 0), 0.5) << "page 1's body keeps its foot";
    EXPECT_GT(WordsFoot(after, 1), WordsFoot(before, 1) + 20) << "page 2's body grew two lines";
    EXPECT_LT(GrownBy(counts.warnings, "1"), 0);
    if (c.told) {
      ASSERT_EQ(counts.warnings.size(), 1u);
      EXPECT_NEAR(GrownBy(counts.warnings, "2"), WordsFoot(after, 1) - WordsFoot(before, 1), 2.0)
          << counts.warnings[0];
    } else {
      for (const std::string& w : counts.warnings) ADD_FAILURE() << w;
    }
    ExpectSoundAndRendered(out, 2);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A grown paragraph pushes the page's last paragraph down, and the
// running footer under it with it: the footer now ends lower than the
// page's text did, and the answer names it and how far it went.
TEST(ReplaceTest, ARunningFooterPushedDownIsNamed) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content = CourierLines(kCatLines, 204) + CourierLines(kMillLines, 140, 8, 10) +
                              "BT /F1 8 Tf 72 110 Td (The Mill Book, a running footer) Tj ET\n";
  const std::string in = Temp("pushed_footer.pdf"), out = Temp("pushed_footer_out.pdf");
  std::ofstream(in, std::ios::binary) << CourierPagesPdf({content});
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cat", "caterpillar of the garden", true, true, false}}, ReplaceSettings{},
                             &counts),
            0)
      << yzvErrorMessage();
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  const auto footer = [](const std::vector<WordBox>& words) {
    for (const WordBox& w : words) {
      if (w.text == "running") return w;
    }
    return WordBox{0, 0, 0, 0, 0, ""};
  };
  const WordBox was = footer(before), now = footer(after);
  ASSERT_FALSE(now.text.empty());
  // Where the footer stays, no body word reaches it unless said overset.
  if (std::abs(now.yMin - was.yMin) < 0.1) {
    double body_foot = 0;
    for (const WordBox& w : after) {
      if (std::abs(w.yMin - now.yMin) > 0.5) body_foot = std::max(body_foot, w.yMax);
    }
    bool overset = false;
    for (const std::string& w : counts.warnings) overset = overset || w.rfind("Overset by ", 0) == 0;
    if (!overset) {
      EXPECT_LT(body_foot, now.yMin) << "a body word reaches the footer";
    }
  } else {
    // The margin note, and the push that moved the footer named.
    ASSERT_EQ(counts.warnings.size(), 2u) << "the footer moved " << now.yMin - was.yMin << " points";
    EXPECT_GT(PushedDownBy(counts.warnings), 0);
    const std::string& w = *std::find_if(counts.warnings.begin(), counts.warnings.end(),
                                         [](const std::string& x) { return x.rfind("Grown", 0) == 0; });
    // Named where it stood: its line's top, over its baseline 110.
    EXPECT_EQ(w.rfind("Grown into the margin: the text box at 72, 11", 0), 0u) << w;
    EXPECT_NEAR(GrownBy(counts.warnings, "1"), now.yMax - was.yMax, 1.0) << w;
  }
  ExpectSoundAndRendered(out, 1);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A chapter's first page of a book: the heading, the body and the page
// number "35" read as one galley, the number 14 % up from the page's foot.
// A replacement that makes the heading a line longer leaves the number
// where it stood and the body above it, said to be set smaller.
TEST(ReplaceTest, AChaptersFirstPageKeepsItsPageNumberWhenItsHeadingGrows) {
  const std::string in = kyv::testing::CorpusPath("pdfcpu-ECSTR11-01.pdf");
  if (access(in.c_str(), R_OK) != 0 || !Tools()) GTEST_SKIP() << in << " missing, or poppler or qpdf";
  const std::string out = Temp("chapter_number_out.pdf");
  ReplaceCounts counts;
  ReplaceSettings settings;
  settings.first_page = 44;
  settings.last_page = 44;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"GoHotDraw", "GoHotDrawing Framework", true, true, false}}, settings, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 3);
  const auto page45 = [](const std::vector<WordBox>& words) {
    std::vector<WordBox> out;
    std::copy_if(words.begin(), words.end(), std::back_inserter(out), [](const WordBox& w) { return w.page == 44; });
    return out;
  };
  const std::vector<WordBox> before = page45(PdfWordBoxes(in)), after = page45(PdfWordBoxes(out));
  ASSERT_FALSE(before.empty());
  ASSERT_FALSE(after.empty());
  const WordBox number_was = before.back(), number = after.back();
  ASSERT_EQ(number_was.text, "35");
  ASSERT_EQ(number.text, "35");
  EXPECT_NEAR(number.yMin, number_was.yMin, 0.1);
  EXPECT_NEAR(number.xMin, number_was.xMin, 0.1);
  // The body ends where it ended or higher, clear of the number.
  double body_was = 0, body = 0;
  for (size_t k = 0; k + 1 < before.size(); ++k) body_was = std::max(body_was, before[k].yMax);
  for (size_t k = 0; k + 1 < after.size(); ++k) body = std::max(body, after[k].yMax);
  EXPECT_LE(body, body_was + 0.5);
  ASSERT_EQ(counts.warnings.size(), 1u);
  EXPECT_EQ(counts.warnings[0].rfind("Font size reduced to ", 0), 0u) << counts.warnings[0];
  EXPECT_NE(counts.warnings[0].find("on page 45"), std::string::npos) << counts.warnings[0];
  std::remove(out.c_str());
}

// Three paragraphs of Courier lines in one text object, each line moved
// to by its offset from the one before, and the page number "12" with a
// running footer beside it in one string `number_gap` under the last line:
// the page's analysis reads the number as the last line of the body's box.
// The first paragraph holds "cat" three times, the second (with `cat_below`)
// once more.
std::string BodyOverItsNumber(int number_gap, bool cat_below, int top = 250) {
  const std::vector<std::vector<const char*>> paras = {
      {"The cat that lived by the old mill was known to all who passed by, for it",
       "sat each day on the wall by the gate and watched the carts going by. The cat",
       "knew whose cart it was, and the miller said the cat had come with the mill."},
      {cat_below ? "In the evening the cat went down to the river and sat there until it was"
                 : "In the evening the dog went down to the river and sat there until it was",
       "The road to the town ran past the mill and over the bridge, and the carts"},
      {"that took the flour to market went that way each morning before the sun",
       "was up. The drivers knew the road so well that they slept on the way there."},
  };
  std::string content = "BT /F1 10 Tf 72 " + std::to_string(top) + " Td\n";
  for (size_t p = 0; p < paras.size(); ++p) {
    if (p) content += "0 -25 TD\n";
    for (size_t k = 0; k < paras[p].size(); ++k) {
      if (k) content += "0 -12 TD\n";
      content += std::string("(") + paras[p][k] + ") Tj\n";
    }
  }
  content += "0 -" + std::to_string(number_gap) + " TD\n[(12)-3000(The Mill Papers)] TJ\nET\n";
  return content;
}
std::string BodyOverItsNumberPdf(int number_gap, bool cat_below, int top = 250) {
  return CourierPagesPdf({BodyOverItsNumber(number_gap, cat_below, top)});
}

// A growth onto the page number of the body's own box: the number stays
// where it stood, beside its footer, and the text grows down to it, no
// further; where the text would reach the number, the number goes down
// with it and the answer names it. Set smaller where the page's foot
// margin leaves no room, the text does not take the number up with it.
TEST(ReplaceTest, APageNumberReadAsTheBodysLastLineStaysWhereItStood) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* name;
    bool catBelow;      // the second paragraph grows too
    const char* to;
    int top;            // the first baseline, points up
    bool stays;
  };
  const Case cases[] = {
      {"a line's growth, within the gap over the number", false, "kitten", 250, true},
      {"two lines' growth, past the gap", true, "caterpillar of the garden", 250, false},
      {"two lines' growth set smaller over the foot margin", true, "caterpillar of the garden", 212, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Temp("number_in_body.pdf"), out = Temp("number_in_body_out.pdf");
    std::ofstream(in, std::ios::binary) << BodyOverItsNumberPdf(34, c.catBelow, c.top);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cat", c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, c.catBelow ? 4 : 3);
    const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
    const auto word = [](const std::vector<WordBox>& words, const std::string& text) {
      for (const WordBox& w : words) {
        if (w.text == text) return w;
      }
      return WordBox{0, 0, 0, 0, 0, ""};
    };
    const WordBox number_was = word(before, "12"), number = word(after, "12");
    const WordBox footer_was = word(before, "Papers"), footer = word(after, "Papers");
    ASSERT_FALSE(number_was.text.empty());
    ASSERT_FALSE(number.text.empty());
    ASSERT_FALSE(footer.text.empty());
    EXPECT_NEAR(footer.yMin, footer_was.yMin, 0.1);
    // The body's lowest word, the number's line aside.
    double body = 0;
    for (const WordBox& w : after) {
      if (std::abs(w.yMin - number.yMin) > 0.5 && std::abs(w.yMin - footer.yMin) > 0.5) body = std::max(body, w.yMax);
    }
    const auto named = std::count_if(counts.warnings.begin(), counts.warnings.end(), [](const std::string& w) {
      return w.rfind("Moved: the page number at the foot of the text box at 72, ", 0) == 0 &&
             w.find(" on page 1 moved down by ") != std::string::npos;
    });
    if (c.stays) {
      EXPECT_NEAR(number.yMin, number_was.yMin, 0.1);
      EXPECT_NEAR(number.xMin, number_was.xMin, 0.1);
      EXPECT_LT(body, number.yMin - 1) << "the body reaches its page number";
      EXPECT_EQ(named, 0);
    } else {
      EXPECT_GT(number.yMin, number_was.yMin + 1);
      EXPECT_LT(body, number.yMin - 1) << "the body reaches its page number";
      EXPECT_EQ(named, 1) << ::testing::PrintToString(counts.warnings);
    }
    ExpectSoundAndRendered(out, 1);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Two such pages: the first one's body grows a line into the gap over its
// number, the second is left as it was. Where the pages' text area ends
// is told by the second page's body, its number left out as the first
// page's is: the first page's body now ends lower, and is named.
TEST(ReplaceTest, ABodyGrownDownToItsPageNumberIsBoundedByTheOtherPagesBodies) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::string second = BodyOverItsNumber(34, false);
  for (size_t at = second.find("cat"); at != std::string::npos; at = second.find("cat", at)) second.replace(at, 3, "dog");
  const std::string in = Temp("numbers_in_bodies.pdf"), out = Temp("numbers_in_bodies_out.pdf");
  std::ofstream(in, std::ios::binary) << CourierPagesPdf({BodyOverItsNumber(34, false), second});
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cat", "kitten", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 3);
  ASSERT_EQ(counts.warnings.size(), 1u) << ::testing::PrintToString(counts.warnings);
  EXPECT_EQ(counts.warnings[0].rfind("Grown into the margin: the text box at 72, ", 0), 0u) << counts.warnings[0];
  EXPECT_NE(counts.warnings[0].find(" on page 1 now ends 12.00 points lower"), std::string::npos) << counts.warnings[0];
  ExpectSoundAndRendered(out, 2);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Three paragraphs of Courier lines in one column from `top`, a footer 30
// points under them: the second holds the word a replacement makes longer.
// With `links`, a link over "second", one over "cat" and one over "third".
std::string ParagraphsOverFooterPdf(bool links = false, int top = 700) {
  const std::vector<std::vector<const char*>> paras = {
      {"The first paragraph is one that the edit never", "touches at all, and it keeps its size and its", "breaks."},
      {"The second one holds the cat that the replace", "makes much longer than it was before, so that", "it needs more room."},
      {"The third paragraph follows the second and is", "left alone by the edit as the first one is."},
  };
  std::string content;
  int y = top;
  for (const auto& para : paras) {
    for (const char* line : para) {
      content += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
      y -= 12;
    }
    y -= 8;
  }
  content += "BT /F1 8 Tf 72 " + std::to_string(y - 10) + " Td (Footer of this page) Tj ET\n";
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + MonoWidths(126) + " >>";
  if (!links) return OneFontPagePdf(content, font);
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R 7 0 R 8 0 R]"
       " /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream", font,
       "<< /Type /Annot /Subtype /Link /Rect [95 653 133 665] /A << /S /URI /URI (http://a.example/second) >> >>",
       "<< /Type /Annot /Subtype /Link /Rect [95 609 127 621] /A << /S /URI /URI (http://a.example/third) >> >>",
       "<< /Type /Annot /Subtype /Link /Rect [221 653 241 665] /A << /S /URI /URI (http://a.example/cat) >> >>"});
}

// The link rectangles of a saved file, in the order of the page's
// annotations (content space: left, bottom, right, top).
std::vector<std::array<double, 4>> LinkRects(const std::string& pdf) {
  std::string qdf;
  if (FILE* p = popen(("qpdf --qdf --object-streams=disable '" + pdf + "' - 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) qdf.append(buf, n);
    pclose(p);
  }
  std::vector<std::array<double, 4>> out;
  const std::regex rect(R"(/Rect\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])");
  for (auto it = std::sregex_iterator(qdf.begin(), qdf.end(), rect); it != std::sregex_iterator(); ++it) {
    out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  }
  return out;
}

// The links over a paragraph the replacement set smaller and over one it
// moved down stay on their words: each rectangle keeps its margins round
// its word, those of the smaller word in proportion. The link over the
// word replaced stays as it was: its new letters are not known as its.
TEST(ReplaceTest, LinkRectanglesFollowTheWordsTheFitMovedOrSetSmaller) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("paras_links.pdf"), out = Temp("paras_links_out.pdf");
  std::ofstream(in, std::ios::binary) << ParagraphsOverFooterPdf(true);
  ReplaceCounts counts;
  ReplacePair pair{"cat",
                   "caterpillar of enormous size and great appetite that eats every leaf of the garden and then goes "
                   "on to eat more",
                   true, true, false};
  ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  const std::vector<std::array<double, 4>> was = LinkRects(in), now = LinkRects(out);
  ASSERT_EQ(was.size(), 3u);
  // The link over "cat" goes to the words put in its place, one link a line
  // of them, each under the one before.
  ASSERT_GT(now.size(), 3u);
  const auto cater = std::find_if(after.begin(), after.end(), [](const WordBox& w) { return w.text == "caterpillar"; });
  ASSERT_NE(cater, after.end());
  const double x = (cater->xMin + cater->xMax) / 2, y = 792 - (cater->yMin + cater->yMax) / 2;
  EXPECT_TRUE(x > now[2][0] && x < now[2][2] && y > now[2][1] && y < now[2][3]);
  for (size_t k = 3; k < now.size(); ++k) EXPECT_LT(now[k][3], now[k == 3 ? 2 : k - 1][1] + 1.0) << k;
  const char* words[] = {"second", "third", nullptr};
  for (size_t k = 0; k < 3; ++k) {
    if (!words[k]) continue;
    SCOPED_TRACE(words[k]);
    const auto find = [&](const std::vector<WordBox>& list) {
      return std::find_if(list.begin(), list.end(), [&](const WordBox& w) { return w.text == words[k]; });
    };
    const auto word_was = find(before), word_now = find(after);
    ASSERT_NE(word_was, before.end());
    ASSERT_NE(word_now, after.end());
    // pdftotext measures y from the page's top.
    const double scale = (word_now->xMax - word_now->xMin) / (word_was->xMax - word_was->xMin);
    EXPECT_NEAR(now[k][0], word_now->xMin - (word_was->xMin - was[k][0]) * scale, 0.1);
    EXPECT_NEAR(now[k][2], word_now->xMax + (was[k][2] - word_was->xMax) * scale, 0.1);
    const double drop = word_now->yMax - word_was->yMax;
    EXPECT_NEAR(now[k][1], was[k][1] - drop, 1.0);
    // The paragraph below moved down; the line before the replaced word
    // is set from the left as it was and keeps its words where they stood.
    if (k == 0) {
      EXPECT_NEAR(now[k][1], was[k][1], 0.01);
      EXPECT_NEAR(now[k][2], was[k][2], 0.01);
    } else {
      EXPECT_GT(std::fabs(now[k][1] - was[k][1]) + std::fabs(now[k][2] - was[k][2]), 0.5);
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A replacement that makes its paragraph run past the room above the
// footer at the page's foot sets that paragraph smaller, and says so; the
// paragraphs it left alone keep their size and their breaks, the one above
// it its very place.
TEST(ReplaceTest, OnlyTheParagraphAReplacementGrewIsSetSmallerToFitItsRoom) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("paras_footer.pdf"), out = Temp("paras_footer_out.pdf");
  std::ofstream(in, std::ios::binary) << ParagraphsOverFooterPdf(false, 182);
  ReplaceCounts counts;
  ReplacePair pair{"cat",
                   "caterpillar of enormous size and great appetite that eats every leaf of the garden and then goes "
                   "on to eat more",
                   true, true, false};
  ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  ASSERT_FALSE(counts.warnings.empty());
  EXPECT_EQ(SizeNotes(counts.warnings), 1) << counts.warnings.front();  // set smaller, and said so
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  const auto footer = std::find_if(after.begin(), after.end(), [](const WordBox& w) { return w.text == "Footer"; });
  ASSERT_NE(footer, after.end());
  for (const WordBox& w : after) {
    if (w.text != "Footer" && w.text != "of" && w.text != "this" && w.text != "page") {
      EXPECT_LT(w.yMax, footer->yMin + 0.5) << w.text;
    }
  }
  const bool kept[] = {true, false, true};
  // The paragraphs start with "The": the k-th run of words from one.
  std::vector<std::vector<WordBox>> was(3), now(3);
  for (auto [words, split] : {std::pair{&before, &was}, std::pair{&after, &now}}) {
    int k = -1;
    for (const WordBox& w : *words) {
      if (w.text == "The") ++k;
      if (w.text == "Footer") break;
      if (k >= 0 && k < 3) (*split)[size_t(k)].push_back(w);
    }
  }
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    ASSERT_FALSE(was[k].empty());
    ASSERT_FALSE(now[k].empty());
    const double height_was = was[k][0].yMax - was[k][0].yMin, height_now = now[k][0].yMax - now[k][0].yMin;
    if (!kept[k]) {
      EXPECT_LT(height_now, height_was * 0.96);
      continue;
    }
    ASSERT_EQ(now[k].size(), was[k].size());
    const double drop = now[k][0].yMin - was[k][0].yMin;
    if (k == 0) {
      EXPECT_NEAR(drop, 0, 0.01);
    }
    for (size_t i = 0; i < was[k].size(); ++i) {
      EXPECT_EQ(now[k][i].text, was[k][i].text);
      EXPECT_NEAR(now[k][i].xMin, was[k][i].xMin, 0.01) << now[k][i].text;
      EXPECT_NEAR(now[k][i].yMin - was[k][i].yMin, drop, 0.01) << now[k][i].text;
      EXPECT_NEAR(now[k][i].yMax - now[k][i].yMin, was[k][i].yMax - was[k][i].yMin, 0.01) << now[k][i].text;
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Two Courier lines, a large Helvetica "X" of its own 4 points past the
// end of the second, on its line.
std::string LineBeforeAMarkPdf() {
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (The paragraph runs on over two lines set in Courier) Tj ET\n"
      "BT /F1 10 Tf 72 688 Td (and ends with the word) Tj ET\n"
      "BT /F2 24 Tf 208 684 Td (X) Tj ET\n";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
       " /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + MonoWidths(126) + " >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// A longer word pushes a paragraph's last line into the mark beside it:
// the paragraph is set smaller until the line ends a word gap short of it
// again (the 4 points it had, less than Courier's space), rather than the
// last word running into the mark and reading as one with it.
TEST(ReplaceTest, ALineAReplacementRunsIntoTheTextBesideItIsSetSmallerUntilAGapPartsThem) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("line_mark.pdf"), out = Temp("line_mark_out.pdf");
  std::ofstream(in, std::ios::binary) << LineBeforeAMarkPdf();
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"with", "without", true, true, false}}, ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
    return std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
  };
  const auto word = find(after, "word"), mark = find(after, "X"), mark_was = find(before, "X");
  ASSERT_NE(word, after.end());
  ASSERT_NE(mark, after.end());
  ASSERT_NE(mark_was, before.end());
  EXPECT_NEAR(mark->xMin, mark_was->xMin, 0.01);
  EXPECT_LE(word->xMax + 4, mark->xMin + 0.01) << word->xMax;
  EXPECT_NE(test::PdfText(out).find("without the word"), std::string::npos);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Rows of a small table, each drawn as one line of three cells far apart
// (a name, then two columns of figures set flush right), each cell's text
// and the blank after it drawn apart, in Helvetica with its widths given:
// the page reads each row as one paragraph of one line.
std::string FigureRowsPdf() {
  auto width = [](char c) {
    switch (c) {
      case ' ': case ',': return 278;
      case 'A': case 'P': return 667;
      case 'O': return 778;
      case 'l': return 222;
      case 'm': return 833;
      case 'r': return 333;
      case 's': return 500;
      default: return 556;
    }
  };
  std::string widths = "[";
  for (char c = 32; c <= 122; ++c) widths += " " + std::to_string(width(c));
  widths += " ]";
  auto text_width = [&](const std::string& t) {
    double w = 0;
    for (char c : t) w += width(c) * 0.01;  // at 10 points
    return w;
  };
  const std::vector<std::vector<std::string>> rows = {
      {"Apples", "1,234", "5,600"}, {"Oranges", "7", "12,345"}, {"Plums", "89", "4,000"}};
  std::string content;
  char buf[200];
  for (size_t r = 0; r < rows.size(); ++r) {
    const double y = 700 - 24.0 * double(r);
    const double xs[3] = {72, 170 - text_width(rows[r][1]), 250 - text_width(rows[r][2])};
    for (int c = 0; c < 3; ++c) {
      const std::string& t = rows[r][size_t(c)];
      std::snprintf(buf, sizeof buf,
                    "BT /F1 10 Tf 1 0 0 1 %.3f %.1f Tm (%s) Tj ET BT /F1 10 Tf 1 0 0 1 %.3f %.1f Tm ( ) Tj ET\n", xs[c],
                    y, t.c_str(), xs[c] + text_width(t), y);
      content += buf;
    }
  }
  return OneFontPagePdf(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                                 "/FirstChar 32 /LastChar 122 /Widths " + widths + " >>");
}

// A figure replaced in a table row the page reads as one line changes its
// own cell alone: it keeps its column's end, longer or shorter, and every
// other cell of the row (and of the rows about it) stands where it stood.
// Set from the row's start as one line of words, the cells after the match
// were pulled left to a word space after the one before, with OK. A figure
// too wide for its cell (it would run into the name before it) is said.
TEST(ReplaceTest, AFigureReplacedInATableRowKeepsItsColumnsEndAndTheOtherCellsStand) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("figure_rows.pdf"), out = Temp("figure_rows_out.pdf");
  std::ofstream(in, std::ios::binary) << FigureRowsPdf();
  const std::vector<WordBox> before = PdfWordBoxes(in);
  ASSERT_EQ(before.size(), 9u);
  // Where a word starts and ends, by its text; -1 for one not there.
  const auto x_of = [](const std::vector<WordBox>& words, const std::string& text) {
    const auto w = std::find_if(words.begin(), words.end(), [&](const WordBox& b) { return b.text == text; });
    return w == words.end() ? std::make_pair(-1.0, -1.0) : std::make_pair(w->xMin, w->xMax);
  };
  struct Case {
    const char* from;
    const char* to;
    bool fits;
  };
  const Case cases[] = {
      {"7", "7,777,777", true},                 // longer, in the middle column
      {"1,234", "9", true},                     // shorter
      {"5,600", "56,000,000", true},            // the row's last cell
      {"89", "123,456,789,012,345", false},     // runs into "Plums"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{c.from, c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<WordBox> after = PdfWordBoxes(out);
    ASSERT_EQ(after.size(), before.size());
    const bool warned = std::any_of(counts.warnings.begin(), counts.warnings.end(), [&](const std::string& w) {
      return w.find("\"" + std::string(c.from) + "\" replaced by") != std::string::npos &&
             w.find("does not fit its cell") != std::string::npos && w.find("Page 1") != std::string::npos;
    });
    EXPECT_EQ(warned, !c.fits);
    // pdftotext may read the rows in another order: each word by its text.
    const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
      return std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
    };
    const double row_y = find(before, c.from)->yMin;
    for (const WordBox& was : before) {
      SCOPED_TRACE(was.text);
      const bool replaced = was.text == c.from;
      const auto now = find(after, replaced ? c.to : was.text);
      ASSERT_NE(now, after.end());
      EXPECT_NEAR(now->yMin, was.yMin, 0.5);
      if (!replaced) {
        // A row that cannot keep its cells is set as the line it reads as.
        if (c.fits || std::fabs(was.yMin - row_y) > 1) {
          EXPECT_NEAR(now->xMin, was.xMin, 0.5);
        }
      } else if (c.fits) {
        EXPECT_NEAR(now->xMax, was.xMax, 0.5);
      } else {
        // Kept clear of the name before it.
        EXPECT_GT(now->xMin, find(after, "Plums")->xMax + 1);
      }
    }
  }
  {
    // Two cells of one row, one after the other: the second replace reads
    // the row its first set cell by cell, each figure at its column's end.
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"1,234", "1,234,567", true, true, false},
                                         ReplacePair{"5,600", "5", true, true, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 2);
    for (const std::string& w : counts.warnings) EXPECT_EQ(w.find("table row"), std::string::npos) << w;
    const std::vector<WordBox> after = PdfWordBoxes(out);
    EXPECT_NEAR(x_of(after, "Apples").first, x_of(before, "Apples").first, 0.5);
    EXPECT_NEAR(x_of(after, "1,234,567").second, x_of(before, "1,234").second, 0.5);
    EXPECT_NEAR(x_of(after, "5").second, x_of(before, "5,600").second, 0.5);
  }
  {
    // A figure taken out: the cells after it stay in their columns.
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"1,234", "", true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    for (const std::string& w : counts.warnings) EXPECT_EQ(w.find("table row"), std::string::npos) << w;
    const std::vector<WordBox> after = PdfWordBoxes(out);
    EXPECT_EQ(x_of(after, "1,234").first, -1.0);
    EXPECT_NEAR(x_of(after, "Apples").first, x_of(before, "Apples").first, 0.5);
    EXPECT_NEAR(x_of(after, "5,600").first, x_of(before, "5,600").first, 0.5);
  }
  // Where the row cannot be kept cell by cell, the replace says so.
  struct Lost {
    const char* from;
    const char* to;
    const char* warning;
  };
  const Lost losts[] = {
      {"7 12,345", "8 9", "\"7 12,345\" replaced by \"8 9\" in a table row took in the gap between two of its cells"},
      {"Plums", "", "\"Plums\" replaced by \"\" in a table row left its first cell empty"},
  };
  for (const Lost& c : losts) {
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{c.from, c.to, true, false, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1) << c.from;
    EXPECT_TRUE(std::any_of(counts.warnings.begin(), counts.warnings.end(), [&](const std::string& w) {
      return w.find(c.warning) != std::string::npos && w.find("Page 1") != std::string::npos;
    })) << c.from;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The form's second page: "line" lengthened in rows whose figures end a
// leader. Where the leader's dots closed up short of their figure the
// answer names them; no row is told as wrapped, as none is set on a line
// below (the answer had said a row wrapped its dots onto a line below,
// which no line of the page showed).
TEST(ReplaceTest, RowsWhoseLeaderClosedUpAreToldAndNoneIsToldAsWrapped) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("pdflib-with_xfa_fields.pdf"), out = Temp("leader_rows_out.pdf");
  if (access(in.c_str(), R_OK) != 0) GTEST_SKIP() << in << " missing";
  ReplaceSettings settings;
  settings.first_page = 1;
  settings.last_page = 1;
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"line", "lineextra", true, true, false}}, settings, &counts), 0)
      << yzvErrorMessage();
  ASSERT_GT(counts.replaced, 0);
  // The lines of the page as pdftotext reads them: none new.
  const auto lines = [](const std::vector<WordBox>& words) {
    std::set<long> out;
    for (const WordBox& w : words) {
      if (w.page == 1) out.insert(std::lround(w.yMin));
    }
    return out;
  };
  const std::set<long> was = lines(PdfWordBoxes(in));
  for (long y : lines(PdfWordBoxes(out))) {
    EXPECT_TRUE(was.count(y) || was.count(y - 1) || was.count(y + 1)) << "a new line at " << y;
  }
  int pushed = 0;
  for (const std::string& w : counts.warnings) {
    if (w.rfind("Page 2:", 0) != 0) continue;
    EXPECT_EQ(w.find("row wraps"), std::string::npos) << w;
    pushed += w.find("pushed off") != std::string::npos;
  }
  EXPECT_GT(pushed, 0);
  std::remove(out.c_str());
}

// A form's row, its label and a leader's dots one box of one line: the
// longer label first wraps the row's last dots onto a line below, then
// the box takes the room along its line and the row is one line again,
// each figure at its place. The answer had said the row wraps and its
// dots were pushed off their column, though the page showed one line.
TEST(ReplaceTest, ARowBackOnOneLineAfterItsBoxWidensIsNotToldAsWrapped) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("pdflib-with_xfa_fields.pdf"), out = Temp("row_widened_out.pdf");
  if (access(in.c_str(), R_OK) != 0) GTEST_SKIP() << in << " missing";
  const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
    const auto w = std::find_if(words.begin(), words.end(), [&](const WordBox& b) { return b.page == 0 && b.text == text; });
    return w == words.end() ? WordBox{-1, 0, 0, 0, 0, ""} : *w;
  };
  const WordBox figure = find(PdfWordBoxes(in), "4c");
  ASSERT_EQ(figure.page, 0);
  ReplaceSettings settings;
  settings.last_page = 0;
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"Pensions and annuities", "Pensions and annuities received", true, true, false}},
                             settings, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<WordBox> after = PdfWordBoxes(out);
  const WordBox added = find(after, "received"), moved_figure = find(after, "4c");
  ASSERT_EQ(added.page, 0);
  // One line, the figure where it stood, the new word before it.
  EXPECT_NEAR(added.yMin, figure.yMin, 0.5);
  EXPECT_NEAR(moved_figure.xMin, figure.xMin, 0.5);
  EXPECT_NEAR(moved_figure.yMin, figure.yMin, 0.5);
  EXPECT_LT(added.xMax, figure.xMin);
  // Under the row, left of its figure, every word stands as it stood and
  // no dot came onto a line of its own.
  const auto under = [&](const std::vector<WordBox>& words) {
    std::vector<WordBox> out;
    for (const WordBox& w : words) {
      if (w.page == 0 && w.xMin < figure.xMin && w.yMin > figure.yMin + 1 && w.yMin < figure.yMin + 30) out.push_back(w);
    }
    std::sort(out.begin(), out.end(), [](const WordBox& a, const WordBox& b) {
      return std::make_pair(std::round(a.yMin), a.xMin) < std::make_pair(std::round(b.yMin), b.xMin);
    });
    return out;
  };
  const std::vector<WordBox> was_under = under(PdfWordBoxes(in)), now_under = under(after);
  ASSERT_EQ(now_under.size(), was_under.size());
  for (size_t k = 0; k < was_under.size(); ++k) {
    EXPECT_EQ(now_under[k].text, was_under[k].text);
    EXPECT_NEAR(now_under[k].xMin, was_under[k].xMin, 0.5) << was_under[k].text;
    EXPECT_NEAR(now_under[k].yMin, was_under[k].yMin, 0.5) << was_under[k].text;
  }
  for (const std::string& w : counts.warnings) {
    EXPECT_EQ(w.find("row wraps"), std::string::npos) << w;
    EXPECT_EQ(w.find("pushed off"), std::string::npos) << w;
  }
  std::remove(out.c_str());
}

// A table set cell by cell, rows 13.4 points apart at 10 points: labels
// set flush right at 117.84, three columns of figures flush right at 160,
// 203 and 246. Where a label and the figures of a row stand a little over
// an em apart ("Robbery", "Assault"), the page reads the row as one box of
// one line (the "Robbery" row drawn by Td jumps in one text object); the
// other rows' cells stand further apart, each a box of its own.
double LabelRowsWidth(char c) {
  switch (c) {
    case ' ': case ',': return 278;
    case 'A': return 667;
    case 'R': return 722;
    case 'M': return 833;
    case 'i': case 'l': return 222;
    case 'r': return 333;
    case 't': return 278;
    case 's': case 'y': case 'z': return 500;
    default: return 556;
  }
}

double LabelRowsTextWidth(const std::string& t) {
  double w = 0;
  for (char c : t) w += LabelRowsWidth(c) * 0.01;  // at 10 points
  return w;
}

std::string LabelRowsPdf() {
  std::string widths = "[";
  for (char c = 32; c <= 122; ++c) widths += " " + std::to_string(int(LabelRowsWidth(c)));
  widths += " ]";
  const std::vector<std::vector<std::string>> rows = {{"Murder", "124", "86", "26"},
                                                      {"Rape", "207", "222", "114"},
                                                      {"Robbery", "14,866", "10,574", "4,193"},
                                                      {"Assault", "3,997", "3,477", "2,281"},
                                                      {"Burglary", "16,090", "12,208", "5,326"}};
  const double ends[4] = {117.84, 160, 203, 246};
  std::string content;
  char buf[200];
  for (size_t r = 0; r < rows.size(); ++r) {
    const double y = 600 - 13.4 * double(r);
    if (rows[r][0] == "Robbery") {
      // One text object, each cell a jump of the pen from the one before.
      double x = 0;
      content += "BT /F1 10 Tf";
      for (size_t c = 0; c < 4; ++c) {
        const double at = ends[c] - LabelRowsTextWidth(rows[r][c]);
        std::snprintf(buf, sizeof buf, " %.3f %.2f Td (%s) Tj", at - x, c ? 0.0 : y, rows[r][c].c_str());
        content += buf;
        x = at;
      }
      content += " ET\n";
      continue;
    }
    for (size_t c = 0; c < 4; ++c) {
      std::snprintf(buf, sizeof buf, "BT /F1 10 Tf %.3f %.2f Td (%s) Tj ET\n", ends[c] - LabelRowsTextWidth(rows[r][c]),
                    y, rows[r][c].c_str());
      content += buf;
    }
  }
  return OneFontPagePdf(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                                 "/FirstChar 32 /LastChar 122 /Widths " + widths + " >>");
}

// A replace in a row whose cells stand a little over an em apart keeps
// them in their columns: the label set flush right keeps its end, shorter
// or longer, and the figures stand where they stood. Read as one line of
// words (no gap two ems wide), the row was set from its start and every
// figure slid left out of its column, with OK. Where grown text pushes
// cells on, those cells are named and the cells after them keep their
// columns.
TEST(ReplaceTest, AReplaceInARowOfCellsAnEmApartKeepsTheLabelsEndAndTheFiguresColumns) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("label_rows.pdf"), out = Temp("label_rows_out.pdf");
  std::ofstream(in, std::ios::binary) << LabelRowsPdf();
  const std::vector<WordBox> before = PdfWordBoxes(in);
  ASSERT_EQ(before.size(), 20u);
  const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
    return std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
  };
  struct Case {
    const char* from;
    const char* to;
    const char* keeps;   // "end" or "start": what the new text keeps of the old one's place
    const char* pushed;  // the cells the warning names, or null: no warning of the row
  };
  const Case cases[] = {
      {"Robbery", "Rob", "end", nullptr},
      {"10,574", "9", "end", nullptr},
      {"Robbery", "Robberyization", "start", "the cells \"14,866\", \"10,574\" are pushed off their columns"},
      // Too wide to keep its column's end past the label, it is set smaller
      // to fit its column, the figures after it in theirs.
      {"14,866", "14,866,000", "end", "in a table row: font size reduced to 77 % to fit its cell"},
      {"4,193", "24,193", "end", nullptr},  // the row's last cell
      // A letter the font lacks, set in a fallback face.
      {"4,193", "4\xD0\x96", "end", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{c.from, c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    bool warned = false;
    for (const std::string& w : counts.warnings) {
      if (w.find("table row") == std::string::npos) continue;
      warned = true;
      EXPECT_TRUE(c.pushed && w.rfind("Page 1: \"" + std::string(c.from) + "\" replaced by", 0) == 0 &&
                  w.find(c.pushed) != std::string::npos)
          << w;
    }
    EXPECT_EQ(warned, c.pushed != nullptr);
    const std::vector<WordBox> after = PdfWordBoxes(out);
    ASSERT_EQ(after.size(), before.size());
    const auto was = find(before, c.from), now = find(after, c.to);
    ASSERT_NE(now, after.end());
    if (c.pushed && std::string(c.pushed).find("font size reduced") != std::string::npos) {
      // Set smaller on its baseline: within the old text's line.
      EXPECT_GT(now->yMin, was->yMin + 0.5);
      EXPECT_LE(now->yMax, was->yMax + 0.05);
    } else {
      EXPECT_NEAR(now->yMin, was->yMin, 0.5);
    }
    if (std::string(c.keeps) == "end") {
      EXPECT_NEAR(now->xMax, was->xMax, 0.5);
    } else if (std::string(c.keeps) == "start") {
      EXPECT_NEAR(now->xMin, was->xMin, 0.5);
    }
    // Every other word stands where it stood, but those named pushed on,
    // which stand clear of the text before them.
    for (const WordBox& w : before) {
      if (w.text == c.from) continue;
      SCOPED_TRACE(w.text);
      const auto moved = find(after, w.text);
      ASSERT_NE(moved, after.end());
      EXPECT_NEAR(moved->yMin, w.yMin, 0.5);
      if (c.pushed && std::string(c.pushed).find("\"" + w.text + "\"") != std::string::npos) {
        EXPECT_GT(moved->xMin, w.xMin + 0.5);
        for (const WordBox& o : after) {
          if (&o == &*moved || std::fabs(o.yMin - moved->yMin) > 0.5) continue;
          EXPECT_FALSE(o.xMin < moved->xMax && moved->xMin < o.xMax) << o.text;
        }
      } else {
        EXPECT_NEAR(moved->xMin, w.xMin, 0.5);
      }
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A word that cannot be broken, set in the last line beside the mark, so
// long that no size down to the least parts it from the mark: the
// paragraph keeps its size, and the replace reports the box as it reports
// an overset one, naming the page and the box, rather than a clean OK.
TEST(ReplaceTest, ALineNoSizePartsFromTheTextBesideItIsReported) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("line_mark_long.pdf"), out = Temp("line_mark_long_out.pdf");
  std::ofstream(in, std::ios::binary) << LineBeforeAMarkPdf();
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"word", "wordsandmorewordsandmorewordsandmorewordsandmore", true, true,
                                                   false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  ASSERT_EQ(counts.warnings.size(), 1u);
  EXPECT_NE(counts.warnings[0].find("on page 1 in the text box at 72, "), std::string::npos) << counts.warnings[0];
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
    return std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
  };
  const auto first = find(after, "The"), first_was = find(before, "The");
  ASSERT_NE(first, after.end());
  ASSERT_NE(first_was, before.end());
  EXPECT_NEAR(first->yMax - first->yMin, first_was->yMax - first_was->yMin, 0.01);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A column of ten lines over a picture a little below it, at the page's
// foot.
std::string ColumnOverPicturePdf() {
  std::string content;
  for (int k = 0; k < 10; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(200 - 12 * k) + " Td (and the cat sat on the mat by the door) Tj ET\n";
  }
  content += "q 228 0 0 60 72 0 cm /Im1 Do Q\n";
  const std::string widths = MonoWidths(126);
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + widths + " >>",
       "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
       "/Filter /ASCIIHexDecode /Length 9 >>\nstream\n40804080>\nendstream"});
}

// Longer words make the column longer than the room above the picture,
// which has no room to move down: its text is set smaller to end above the
// picture rather than run under it.
TEST(ReplaceTest, ALongerReplacementStaysAboveAPictureBelowItsColumn) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("column_picture.pdf"), out = Temp("column_picture_out.pdf");
  std::ofstream(in, std::ios::binary) << ColumnOverPicturePdf();
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THEREFORE", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 30);
  EXPECT_EQ(SizeNotes(counts.warnings), 1) << ::testing::PrintToString(counts.warnings);  // set smaller, and said so
  const std::vector<WordBox> after = PdfWordBoxes(out);
  ASSERT_EQ(after.size(), 100u);
  const float picture_top = 792 - 60;  // from the page's top, as pdftotext gives it
  for (const WordBox& w : after) EXPECT_LT(w.yMax, picture_top + 0.5) << w.text;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A paragraph of one line of Courier 12 in a box of its own, a paragraph of
// three lines of Courier 10 right under it, the page free below them down
// to a footer at its foot.
std::string OneLineOverAParagraphPdf() {
  std::string content = "BT /F1 12 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n";
  const char* below[] = {"oscar papa quebec romeo", "sierra tango uniform", "whiskey xray yankee zulu"};
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(676 - 12 * k) + " Td (" + below[k] + ") Tj ET\n";
  }
  content += "BT /F1 8 Tf 72 40 Td (Footer of this page) Tj ET\n";
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + MonoWidths(126) + " >>");
}

// A title a longer word wraps onto a second line pushes the paragraph
// below down as far as the page's foot margin lets it, and is then set
// smaller to fit all the same: the answer says the paragraph moved, naming
// it and how far, beside the title's smaller size. It said only that the
// title was set smaller, as if nothing below had moved. A title that grew
// into room enough at its size keeps the gap it had over the paragraph;
// one set smaller for want of room closes it, and the answer says so. The
// paragraph went down only as far as the smaller title needs: it stands
// no further under the title's last line than under the title that had
// room. A paragraph already past the margin is not moved, and
// nothing says it was. Set so small that it goes back onto one line in its
// old room, the title needs none of the push: the paragraph goes back
// where it stood, and nothing says it moved (it stayed pushed down, under
// the note that it was).
TEST(ReplaceTest, ATitleSetSmallerAfterPushingTheParagraphBelowSaysItMoved) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("title_pushed.pdf"), out = Temp("title_pushed_out.pdf");
  struct Run {
    std::string reduced, moved, gap;
    std::vector<WordBox> before, after;
  };
  const auto replace = [&](int top, int lines, Run* r) {
    // The paragraph's last line a little above the foot margin, or past it.
    std::string content = "BT /F1 24 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n";
    const char* below[] = {"oscar papa quebec romeo", "sierra tango uniform", "whiskey xray yankee zulu"};
    for (int k = 0; k < lines; ++k) {
      content += "BT /F1 10 Tf 72 " + std::to_string(top - 12 * k) + " Td (" + below[k % 3] + ") Tj ET\n";
    }
    std::ofstream(in, std::ios::binary) << OneFontPagePdf(content, MonoCourierFont());
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"charlie", "charlieization", true, true, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    for (const std::string& w : counts.warnings) {
      if (w.rfind("Font size reduced to ", 0) == 0) r->reduced = w;
      if (w.rfind("Moved: the gap ", 0) == 0) {
        r->gap = w;
      } else if (w.rfind("Moved: ", 0) == 0) {
        r->moved = w;
      }
    }
    r->before = PdfWordBoxes(in);
    r->after = PdfWordBoxes(out);
  };
  const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
    const auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
    return it == words.end() ? WordBox{} : *it;
  };
  // From the foot of the title's last line (its word "echo") to the top
  // of the paragraph's first.
  const auto gap = [&](const std::vector<WordBox>& words) {
    return find(words, "oscar").yMin - find(words, "echo").yMax;
  };
  // Room enough below: the title keeps its size and the paragraph goes
  // down under its second line.
  Run roomy;
  replace(670, 20, &roomy);
  EXPECT_EQ(roomy.reduced, "");
  ASSERT_GT(find(roomy.after, "echo").yMin, find(roomy.after, "Alpha").yMax) << "the title wraps";
  const double under = gap(roomy.after);
  EXPECT_NEAR(under, gap(roomy.before), 0.5);
  EXPECT_EQ(roomy.gap, "");
  const struct {
    int top, lines;
    bool stays;  // the paragraph is where it stood once the edit is done
  } cases[] = {{670, 56, false}, {670, 58, true}, {680, 57, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.top) + ", " + std::to_string(c.lines) + " lines");
    Run r;
    replace(c.top, c.lines, &r);
    EXPECT_NE(r.reduced.find("to fit on page 1 in the text box at 72, "), std::string::npos) << r.reduced;
    const double drop = find(r.after, "oscar").yMin - find(r.before, "oscar").yMin;
    if (c.stays) {
      EXPECT_NEAR(drop, 0, 0.01);
      EXPECT_EQ(r.moved, "");
      EXPECT_EQ(r.gap, "");
      continue;
    }
    EXPECT_GT(drop, 1);
    // Where the smaller title needs it: the point or two it took back
    // stand as no wider gap than the title with room kept, and the gap
    // the margin left no room for is told, from as it stood to as it is.
    ASSERT_GT(find(r.after, "echo").yMin, find(r.after, "Alpha").yMax) << "the title still wraps";
    EXPECT_LT(gap(r.after), under - 1);
    const std::string closed =
        "Moved: the gap between the text box at 72, 716 and the text box below it on page 1 closed from ";
    ASSERT_EQ(r.gap.rfind(closed, 0), 0u) << r.gap;
    const double from = std::atof(r.gap.c_str() + closed.size());
    const size_t to = r.gap.find(" to ", closed.size());
    ASSERT_NE(to, std::string::npos) << r.gap;
    EXPECT_NEAR(from, under, 2.5) << r.gap;
    EXPECT_LT(std::atof(r.gap.c_str() + to + 4), from - 1) << r.gap;
    const std::string head = "Moved: 1 text box below the text box at 72, ";
    ASSERT_EQ(r.moved.rfind(head, 0), 0u) << r.moved;
    EXPECT_NE(r.moved.find(" on page 1 is pushed down "), std::string::npos) << r.moved;
    EXPECT_NE(r.moved.find("though its text was then set smaller to fit (the text box at 72, 676)"),
              std::string::npos)
        << r.moved;
    const size_t at = r.moved.find("pushed down ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(std::atof(r.moved.c_str() + at + 12), drop, 0.01) << r.moved;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Two boxes: a title of two lines and a paragraph under it. A longer title
// wraps onto a third line at its size and pushes the paragraph down by it; the
// answer said OK, where Set Font Size names the same push. Now it names the
// box pushed and how far (as far as its words went). A replacement that
// grows no line moves nothing and says nothing of it.
TEST(ReplaceTest, ABoxGrownAtItsSizeNamesTheBoxItPushedDown) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("grown_pushes.pdf"), out = Temp("grown_pushes_out.pdf");
  std::string content = "BT /F1 24 Tf 72 700 Td (Alpha bravo charlie delta echo) Tj ET\n"
                        "BT /F1 24 Tf 72 672 Td (foxtrot golf hotel india juliet) Tj ET\n";
  for (int k = 0; k < 20; ++k) content += "BT /F1 10 Tf 72 " + std::to_string(640 - 12 * k) + " Td (oscar papa) Tj ET\n";
  std::ofstream(in, std::ios::binary) << OneFontPagePdf(content, MonoCourierFont());
  const struct {
    const char* to;
    bool pushes;
  } cases[] = {{"charlieization", true}, {"chaplin", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"charlie", c.to, true, true, false}}, ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    std::string moved;
    for (const std::string& w : counts.warnings) {
      if (w.rfind("Moved: ", 0) == 0) moved += w;
    }
    const auto top = [](const std::vector<WordBox>& words) {
      const auto it = std::find_if(words.begin(), words.end(), [](const WordBox& w) { return w.text == "oscar"; });
      return it == words.end() ? -1.0 : it->yMin;
    };
    const double drop = top(PdfWordBoxes(out)) - top(PdfWordBoxes(in));
    if (!c.pushes) {
      EXPECT_NEAR(drop, 0, 0.01);
      EXPECT_EQ(moved, "");
      continue;
    }
    EXPECT_GT(drop, 10);
    const std::string head = "Moved: 1 text box below the text box at 72, ";
    ASSERT_EQ(moved.rfind(head, 0), 0u) << moved;
    const size_t at = moved.find(" on page 1 is pushed down ");
    ASSERT_NE(at, std::string::npos) << moved;
    EXPECT_NEAR(std::atof(moved.c_str() + at + 26), drop, 0.01) << moved;
    EXPECT_NE(moved.find(" as it grew (the text box at 72, "), std::string::npos) << moved;
    EXPECT_EQ(moved.find("set smaller"), std::string::npos) << moved;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A heading's number set as the last line of the box above it, its title a
// box of its own beside it (as a standard's section headings are set), a
// paragraph under both. A replacement grows the paragraph over the number
// by a line. Set a paragraph's gap under it, the number goes down with the
// text and its title stays, so the heading reads apart, and the answer
// named nothing: now it names the box whose line left its row, how far,
// and the box it stood beside. Set a line under it, the paragraph's new
// line stood on the title (the title stands in the box's frame under its
// text): the paragraph is set smaller to end over it, and the number keeps
// its row. A replacement that grows no line leaves the row whole and says
// nothing.
TEST(ReplaceTest, AHeadingNumberTakenOffTheRowOfItsTitleIsNamed) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("heading_row.pdf"), out = Temp("heading_row_out.pdf");
  // The heading's baseline at `row`, the paragraph under it 20 points lower.
  const auto page = [](int row) {
    std::string content;
    const char* above[] = {"alpha bravo the charlie delta the echo foxtrot golf hotel",
                           "india juliet the kilo lima mike", "november oscar papa quebec"};
    for (int k = 0; k < 3; ++k) {
      content += "BT /F1 10 Tf 72 " + std::to_string(700 - 11 * k) + " Td (" + above[k] + ") Tj ET\n";
    }
    content += "BT /F1 10 Tf 72 " + std::to_string(row) + " Td (F.1.4.3.1) Tj ET\n";
    content += "BT /F1 9 Tf 160 " + std::to_string(row) + " Td (Structure of a sequence) Tj ET\n";
    const char* below[] = {"romeo sierra tango uniform victor", "whiskey xray yankee zulu"};
    for (int k = 0; k < 2; ++k) {
      content += "BT /F1 10 Tf 72 " + std::to_string(row - 20 - 11 * k) + " Td (" + below[k] + ") Tj ET\n";
    }
    content += "BT /F1 8 Tf 72 40 Td (Footer of this page) Tj ET\n";
    return OneFontPagePdf(content, MonoCourierFont());
  };
  const struct {
    const char* to;
    int row;
    bool parts;  // the number leaves its title's row
  } cases[] = {{"THE much longer words that wrap", 650, true},
               {"THE much longer words that wrap", 664, false},
               {"THE", 664, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.to) + ", heading at " + std::to_string(c.row));
    std::ofstream(in, std::ios::binary) << page(c.row);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"the", c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    std::string said;
    for (const std::string& w : counts.warnings) {
      if (w.find("out of the row") != std::string::npos) said = w;
    }
    const std::vector<WordBox> after = PdfWordBoxes(out);
    const auto at = [](const std::vector<WordBox>& words, const std::string& text) {
      const auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
      return it == words.end() ? WordBox{} : *it;
    };
    // How far the number's foot stands under its title's, against the input.
    const auto apart = [&](const std::vector<WordBox>& words) {
      EXPECT_FALSE(at(words, "F.1.4.3.1").text.empty());
      EXPECT_FALSE(at(words, "Structure").text.empty());
      return at(words, "F.1.4.3.1").yMax - at(words, "Structure").yMax;
    };
    const double was = apart(PdfWordBoxes(in)), now = apart(after);
    // No word of another line stands on the title.
    const WordBox title = at(after, "Structure");
    for (const WordBox& w : after) {
      if (w.text == "Structure" || w.text == "of" || w.text == "a" || w.text == "sequence") continue;
      const bool meets = w.xMin < title.xMax && w.xMax > title.xMin && w.yMin < title.yMax - 1 && w.yMax > title.yMin + 1;
      EXPECT_FALSE(meets) << w.text << " over the title";
    }
    if (!c.parts) {
      EXPECT_EQ(said, "");
      if (std::string(c.to) == "THE") {
        EXPECT_NEAR(now, was, 0.5);
        continue;
      }
      // Set smaller in more lines of less leading, the paragraph takes the
      // number down a little: it still shares a quarter of its title's
      // height at least, as the note reads a row kept.
      const WordBox number = at(after, "F.1.4.3.1");
      const double shared = std::min(number.yMax, title.yMax) - std::max(number.yMin, title.yMin);
      EXPECT_GT(shared, 0.25 * (title.yMax - title.yMin)) << now - was;
      EXPECT_EQ(SizeNotes(counts.warnings), 1) << counts.warnings.size();
      continue;
    }
    ASSERT_GT(now - was, 5) << "the number stays on its title's row";
    const std::string head = "Moved: 1 paragraph of the text box at 72, ";
    ASSERT_EQ(said.rfind(head, 0), 0u) << said;
    EXPECT_NE(said.find(" on page 1 moved down "), std::string::npos) << said;
    EXPECT_NE(said.find(", out of the row it stood in beside the text box at 160, "), std::string::npos) << said;
    const size_t by = said.find("moved down ");
    EXPECT_NEAR(std::atof(said.c_str() + by + 11), now - was, 1.0) << said;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Three labels of Courier 10 stacked in a box of their own, their values
// in another box beside them, a row under both and a line further down.
// A label made longer wrapped, the labels under it stood beside the values
// of the rows above, and the rows below went down, under an OK answer.
// Now the label's box widens into the blank room towards the values,
// keeping half the gap it had, the rows staying paired and nothing below
// moving; a label
// too long for that room and the sizes a hold may take leaves its rows
// apart, and the answer names the box and any push of the rows below.
TEST(ReplaceTest, ALabelGrownBesideItsValuesKeepsItsRowsOrSaysSo) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("label_rows.pdf"), out = Temp("label_rows_out.pdf");
  std::string content =
      "BT /F1 10 Tf 12 TL 72 700 Td (Doc-No.:) Tj T* (Issue:) Tj T* (Date:) Tj ET\n"
      "BT /F1 10 Tf 12 TL 140 700 Td (GAL-1) Tj T* (1.3) Tj T* (28.09.2010) Tj ET\n"
      "BT /F1 10 Tf 72 652 Td (Page:) Tj ET\nBT /F1 10 Tf 140 652 Td (1 of 1) Tj ET\n";
  content += "BT /F1 12 Tf 72 620 Td (UNCLASSIFIED) Tj ET\n";
  std::ofstream(in, std::ios::binary) << OneFontPagePdf(content, MonoCourierFont());
  const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
    const auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
    return it == words.end() ? WordBox{} : *it;
  };
  const std::vector<WordBox> before = PdfWordBoxes(in);
  const struct {
    const char* to;
    const char* last;  // the label's last word
    int paired;  // 1: the rows stay paired, 0: they cannot, -1: either, and said when not
  } cases[] = {{"Issue no:", "no:", 1}, {"Issue number:", "number:", -1}, {"Issue number of this document:", "document:", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"Issue:", c.to, true, false, false}}, ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    std::string rows, pushed;
    for (const std::string& w : counts.warnings) {
      if (w.find(" no longer stands beside ") != std::string::npos) rows = w;
      if (w.find(" pushed down ") != std::string::npos) pushed = w;
    }
    const std::vector<WordBox> after = PdfWordBoxes(out);
    const WordBox date = find(after, "Date:"), last = find(after, c.last);
    ASSERT_FALSE(date.text.empty());
    ASSERT_FALSE(last.text.empty());
    // Each label on its value's row, short of it.
    const bool paired = std::fabs(last.yMin - find(after, "1.3").yMin) < 0.5 &&
                        std::fabs(date.yMin - find(after, "28.09.2010").yMin) < 0.5;
    if (c.paired >= 0) {
      EXPECT_EQ(paired, c.paired == 1);
    }
    if (paired) {
      EXPECT_LT(last.xMax, find(after, "1.3").xMin - 1);
      EXPECT_NEAR(find(after, "Page:").yMin, find(before, "Page:").yMin, 0.01);
      EXPECT_NEAR(find(after, "UNCLASSIFIED").yMin, find(before, "UNCLASSIFIED").yMin, 0.01);
      EXPECT_EQ(rows, "");
      EXPECT_EQ(pushed, "");
      for (const std::string& w : counts.warnings) {
        if (c.paired == 1) {
          EXPECT_EQ(w.find("Font size reduced"), std::string::npos) << w;
        }
      }
      continue;
    }
    // Apart: said, with the push of the rows below.
    EXPECT_GT(date.yMin, find(after, "28.09.2010").yMax - 1);
    ASSERT_EQ(rows.rfind("Moved: the text box at 72, ", 0), 0u) << rows;
    EXPECT_NE(rows.find(" on page 1 no longer stands beside the text at 140, "), std::string::npos) << rows;
    EXPECT_NE(rows.find("(its 3 lines are now "), std::string::npos) << rows;
    // The row below moves only where the wrapped labels need its room.
    const double drop = find(after, "Page:").yMin - find(before, "Page:").yMin;
    if (c.paired == 0) {
      EXPECT_GT(drop, 5);
    }
    if (drop < 0.01) {
      EXPECT_EQ(pushed, "");
      continue;
    }
    ASSERT_EQ(pushed.rfind("Moved: ", 0), 0u) << pushed;
    EXPECT_NE(pushed.find(" on page 1 "), std::string::npos) << pushed;
    const size_t at = pushed.find("pushed down ");
    ASSERT_NE(at, std::string::npos);
    const char* figure = pushed.c_str() + at + 12;
    if (std::strncmp(figure, "up to ", 6) == 0) figure += 6;
    EXPECT_NEAR(std::atof(figure), drop, 0.05) << pushed;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Two paragraphs of three lines, in 10 and 9 point, a line and a half
// apart; a replacement grows the first by a line. Its gap over the next
// paragraph is kept: the next goes down by the line (it stood right under
// the grown text, the paragraphs run together). Blank room under a paragraph takes the growth, nothing
// moving; a push ends in the blank room under the paragraph it moves, what
// stands apart below it staying. Near a footer, with room for less than
// the line, the gap closes by what is missing, and the answer says so.
TEST(ReplaceTest, AParagraphGrownByALineKeepsTheGapOverTheNext) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("gap_kept.pdf"), out = Temp("gap_kept_out.pdf");
  const char* first[] = {"alpha bravo charlie delta echo foxtrot golf", "hotel india juliet kilo lima mike november",
                         "oscar papa quebec romeo sierra tango"};
  const char* second[] = {"one two three four five six seven eight", "nine ten eleven twelve thirteen fourteen",
                          "fifteen sixteen seventeen"};
  const struct {
    const char* what;
    int next;     // the second paragraph's first baseline
    int lines;    // its lines
    int third;    // a line standing apart below it (0: none)
    bool pushed;  // the second paragraph goes down by the grown line
    bool closes;  // its gap closes, told
    int footer;   // the footer's baseline
  } cases[] = {{"a line and a half apart", 648, 3, 0, true, false, 30},
               {"blank room below", 560, 3, 0, false, false, 30},
               {"the push ends in blank room", 648, 3, 560, true, false, 30},
               {"room short over a footer", 648, 56, 0, false, true, 26}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content;
    for (int k = 0; k < 3; ++k) {
      content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * k) + " Td (" + first[k] + ") Tj ET\n";
    }
    for (int k = 0; k < c.lines; ++k) {
      content += "BT /F1 9 Tf 72 " + std::to_string(c.next - 11 * k) + " Td (" + second[k % 3] + ") Tj ET\n";
    }
    if (c.third) content += "BT /F1 10 Tf 72 " + std::to_string(c.third) + " Td (Dated the third of May) Tj ET\n";
    content += "BT /F1 8 Tf 72 " + std::to_string(c.footer) + " Td (Footer of the page) Tj ET\n";
    std::ofstream(in, std::ios::binary) << OneFontPagePdf(content, MonoCourierFont());
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out,
                               {ReplacePair{"charlie", "charlie and a further line of words that wraps on", true, true,
                                            false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
    const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
      const auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
      return it == words.end() ? WordBox{} : *it;
    };
    // The first paragraph keeps its size and now runs to four lines.
    const double height = find(before, "alpha").yMax - find(before, "alpha").yMin;
    EXPECT_NEAR(find(after, "tango").yMax - find(after, "tango").yMin, height, 0.05);
    ASSERT_NEAR(find(after, "tango").yMin - find(before, "tango").yMin, 12, 0.5) << "grown by a line";
    const auto gap = [&](const std::vector<WordBox>& words) {
      return find(words, "one").yMin - find(words, "tango").yMax;
    };
    const double drop = find(after, "one").yMin - find(before, "one").yMin;
    std::string closed;
    for (const std::string& w : counts.warnings) {
      if (w.rfind("Moved: the gap ", 0) == 0) {
        closed = w;
      } else if (PushedDownBy({w}) < 0) {
        ADD_FAILURE() << w;
      }
    }
    // A push is named, as far as the paragraph went.
    if (drop > 0.01) {
      EXPECT_NEAR(PushedDownBy(counts.warnings), drop, 0.05);
    } else {
      EXPECT_LT(PushedDownBy(counts.warnings), 0);
    }
    if (c.pushed) {
      EXPECT_NEAR(drop, 12, 0.5);
      EXPECT_NEAR(gap(after), gap(before), 0.5);
    } else if (!c.closes) {
      EXPECT_NEAR(drop, 0, 0.01);
    }
    if (c.third) {
      EXPECT_NEAR(find(after, "Dated").yMin, find(before, "Dated").yMin, 0.01);
    }
    EXPECT_NEAR(find(after, "Footer").yMin, find(before, "Footer").yMin, 0.01);
    if (!c.closes) {
      EXPECT_EQ(closed, "");
      continue;
    }
    // Down by what the room had, less than the line; the gap named as it
    // stood and as it is.
    EXPECT_GT(drop, 1);
    EXPECT_LT(drop, 11);
    EXPECT_LT(gap(after), gap(before) - 1);
    const std::string head = "Moved: the gap between the text box at 72, 7";
    ASSERT_EQ(closed.rfind(head, 0), 0u) << closed;
    const std::string tail = " and the text box below it on page 1 closed from ";
    const size_t from = closed.find(tail);
    ASSERT_NE(from, std::string::npos) << closed;
    EXPECT_NEAR(std::atof(closed.c_str() + from + tail.size()), gap(before), 2.5) << closed;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A page that sets its paragraphs three lines apart: the gap under the
// first, wider than twice its size, is the page's own gap between
// paragraphs, no blank room. The first grown by a line pushes the others
// down by the line, each gap kept; the gap was taken, the second
// paragraph staying where it stood.
TEST(ReplaceTest, AParagraphGrownOnAPageOfWideGapsKeepsThePagesGap) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("wide_gaps.pdf"), out = Temp("wide_gaps_out.pdf");
  const char* words[] = {"alpha bravo charlie delta echo foxtrot golf", "hotel india juliet kilo lima mike",
                         "one two three four five six seven eight", "nine ten eleven twelve thirteen",
                         "uno dos tres cuatro cinco seis siete", "ocho nueve diez once doce",
                         "eins zwei drei vier funf sechs sieben", "acht neun zehn elf zwolf"};
  std::string content;
  for (int p = 0; p < 4; ++p) {
    for (int k = 0; k < 2; ++k) {
      content += "BT /F1 10 Tf 72 " + std::to_string(700 - 52 * p - 12 * k) + " Td (" + words[2 * p + k] +
                 ") Tj ET\n";
    }
  }
  std::ofstream(in, std::ios::binary) << OneFontPagePdf(content, MonoCourierFont());
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"charlie", "charlie and a further line of words", true, true, false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  // Only the push is named: the three paragraphs below, by the line.
  ASSERT_EQ(counts.warnings.size(), 1u);
  EXPECT_EQ(counts.warnings[0],
            "Moved: 3 text boxes below the text box at 72, 706 on page 1 are pushed down 12.00 points as it grew (the "
            "text boxes at 72, 654; 72, 602; 72, 550)");
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
    const auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
    return it == words.end() ? WordBox{} : *it;
  };
  ASSERT_NEAR(find(after, "mike").yMin - find(before, "mike").yMin, 12, 0.5) << "grown by a line";
  for (const char* w : {"one", "uno", "eins"}) {
    EXPECT_NEAR(find(after, w).yMin - find(before, w).yMin, 12, 0.5) << w;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Two lines of white text on a navy bar; a replacement wraps the second
// line's last words onto a third, below the bar, on the white page where
// they do not show: the replace names them, on an upright page and on
// pages turned by /Rotate 90, 180 and 270 whose content is drawn upright
// as shown. Turned upside down, the page said nothing.
TEST(ReplaceTest, LightTextAReplacementWrapsOffItsBarIsNamedOnTurnedPages) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("light_wrapped_off_bar.pdf"), out = Temp("light_wrapped_off_bar_out.pdf");
  const struct {
    int rotate;
    const char* upright;  // the content's matrix as the turned page shows it upright
  } cases[] = {{0, ""},
               {90, "q 0 1 -1 0 612 0 cm\n"},
               {180, "q -1 0 0 -1 612 792 cm\n"},
               {270, "q 0 -1 1 0 0 792 cm\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotate);
    const std::string content =
        std::string(c.upright) +
        "0.06 0.15 0.25 rg 60 490 300 40 re f\n1 1 1 rg BT /F1 10 Tf 72 510 Td (alpha bravo charlie delta echo fox) Tj "
        "0 -12 Td (golf hotel india juliet kilo) Tj ET\n0 0 0 rg BT /F1 10 Tf 72 300 Td (Other text far below) Tj ET\n" +
        (*c.upright ? "Q\n" : "");
    std::ofstream(in, std::ios::binary)
        << OneFontPagePdf(content, MonoCourierFont(), c.rotate ? "/Rotate " + std::to_string(c.rotate) : std::string());
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"charlie", "charlie and more words here", true, true, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    std::vector<std::string> hidden;
    for (const std::string& w : counts.warnings) {
      if (w.rfind("Hidden: ", 0) == 0) hidden.push_back(w);
    }
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].rfind("Hidden: \"india juliet kilo\" of the text box at ", 0), 0u) << hidden[0];
    EXPECT_NE(hidden[0].find(", set in a light colour, stands off the dark fill it stood on, where it does not show"),
              std::string::npos)
        << hidden[0];
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A title and a paragraph on a panel framed by one stroked rectangle (a
// poster's column: white on navy, or black on pale yellow), the
// paragraph's last line a line and a half above the frame's foot. The
// title's second line pushes the paragraph down, its gap under the title
// kept; the frame, begun above the title, stays,
// and the last line now stands across its foot: the replace names the
// line as set across a rule, and white text off its navy panel as hidden
// too.
TEST(ReplaceTest, AParagraphPushedAcrossItsPanelsFrameIsNamed) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("pushed_across_frame.pdf"), out = Temp("pushed_across_frame_out.pdf");
  const struct {
    const char* what;
    const char* panel;  // fill, then frame colours
    const char* text;
    bool light;
  } cases[] = {{"white on navy", "0.06 0.15 0.25 rg 1 1 1 RG", "1 1 1 rg", true},
               {"black on pale yellow", "0.95 0.95 0.8 rg 0 0 0 RG", "0 0 0 rg", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content = std::string(c.panel) + " 50 103 512 617 re f 1 w 50 103 512 617 re S\n" + c.text +
                          " BT /F1 24 Tf 72 690 Td (Alpha bravo charlie delta echo) Tj ET\n";
    const char* below[] = {"oscar papa quebec romeo", "sierra tango uniform", "whiskey xray yankee zulu"};
    for (int k = 0; k < 45; ++k) {
      content += "BT /F1 10 Tf 72 " + std::to_string(660 - 12 * k) + " Td (" + below[k % 3] + ") Tj ET\n";
    }
    content += "0 0 0 rg BT /F1 10 Tf 72 30 Td (Footer line) Tj ET\n";
    std::ofstream(in, std::ios::binary) << OneFontPagePdf(content, MonoCourierFont());
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"charlie", "charlieization", true, true, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const auto said = [&](const std::string& start) {
      return std::count_if(counts.warnings.begin(), counts.warnings.end(),
                           [&](const std::string& w) { return w.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(said("Printed over: 1 line of the text box at 72, 666 on page 1 is set across a rule or ornament it did "
                   "not cross before"),
              1);
    EXPECT_EQ(said("Hidden: \"whiskey xray yankee"), c.light ? 1 : 0);
    // The paragraph went down, its last line onto the frame's foot.
    const std::vector<WordBox> after = PdfWordBoxes(out);
    double lowest = 0;
    for (const WordBox& w : after) {
      if (w.text == "zulu") lowest = std::max(lowest, w.yMax);
    }
    EXPECT_GT(lowest, 792 - 103);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// An address block of three lines in Courier 12 at x 72 as the page is
// shown, and beside it at `side` a frame's side as shown: one rule 90
// points long with the frame's top, or (`pieces`) a piece of rule 12
// points long at each line, as some writers draw a frame around a form.
// `rotate` 270 draws it all turned on a page of 612 by 792 so that its
// /Rotate shows it upright, 792 wide; 0 draws it on a page 792 wide.
// `level_turned`: the page unturned drawn as it stands, shown turned by
// /Rotate 90 (its text running up the page as shown); `stamp`: a slanted
// word over it.
std::string AddressBesideFramePdf(int rotate, double side, bool pieces, bool level_turned = false,
                                  bool stamp = false) {
  const auto point = [&](double x, double y) {
    return rotate == 270 ? std::pair<double, double>{y, 792 - x} : std::pair<double, double>{x, y};
  };
  const char* axes = rotate == 270 ? "0 -1 1 0" : "1 0 0 1";
  std::string content;
  const char* lines[] = {"HERAUSGEBER: Bundesamt", "Telefax: 0 18 88/6 81", "e-mail: post@amt.de"};
  for (int k = 0; k < 3; ++k) {
    const auto o = point(72, 500 - 14 * k);
    char tm[96];
    std::snprintf(tm, sizeof tm, "%s %g %g Tm", axes, o.first, o.second);
    content += std::string("BT /F1 12 Tf ") + tm + " (" + lines[k] + ") Tj ET\n";
  }
  const auto rule = [&](double x0, double y0, double x1, double y1) {
    const auto a = point(x0, y0), b = point(x1, y1);
    char op[128];
    std::snprintf(op, sizeof op, "0.5 w %g %g m %g %g l S\n", a.first, a.second, b.first, b.second);
    content += op;
  };
  if (pieces) {
    for (int k = 0; k < 3; ++k) rule(side, 494 - 14 * k, side, 506 - 14 * k);
  } else {
    rule(side, 440, side, 530);
    rule(side, 530, side + 200, 530);
  }
  if (stamp) content += "BT /F1 20 Tf 0.866 0.5 -0.5 0.866 420 150 Tm (DRAFT COPY) Tj ET\n";
  const std::string media = rotate == 270 ? "[0 0 612 792] /Rotate 270"
                            : level_turned ? "[0 0 792 612] /Rotate 90"
                                           : "[0 0 792 612]";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox " + media + " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + MonoWidths(126) + " >>"});
}

struct AddressReplaced {
  std::vector<std::string> warnings;
  std::vector<WordBox> words;  // as the page is shown
};

AddressReplaced ReplaceInAddress(const std::string& pdf) {
  AddressReplaced out;
  const std::string in = Temp("address_frame.pdf"), saved = Temp("address_frame_out.pdf");
  std::ofstream(in, std::ios::binary) << pdf;
  ReplaceCounts counts;
  EXPECT_EQ(ReplaceTextInPdf(in, saved, {ReplacePair{"Telefax:", "Telefax-Nummer-der-Verwaltung-des-Amtes:", true, true, false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  out.warnings = counts.warnings;
  out.words = PdfWordBoxes(saved);
  std::remove(in.c_str());
  std::remove(saved.c_str());
  return out;
}

int WarningsOpening(const AddressReplaced& r, const std::string& start) {
  return int(std::count_if(r.warnings.begin(), r.warnings.end(),
                           [&](const std::string& w) { return w.rfind(start, 0) == 0; }));
}

// The address's second line made longer beside a frame's side: upright,
// the side bounds the box's frame, and the line wraps inside it (its long
// word broken after one of its hyphens, no letters parted, so no word is
// said to be broken). On the page turned by its /Rotate the side is
// drawn level on the page's own space, where a rule was told by the length
// a level rule needs as shown: 90 points was none, the box's frame reached
// on to the page's margin, and the line ran on over the side.
TEST(ReplaceTest, ALineGrownBesideAFramesSideOnAPageTurnedAQuarterWrapsAsUpright) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const AddressReplaced upright = ReplaceInAddress(AddressBesideFramePdf(0, 320.6, false));
  const AddressReplaced turned = ReplaceInAddress(AddressBesideFramePdf(270, 320.6, false));
  EXPECT_EQ(WarningsOpening(upright, "Word broken: "), 0);
  EXPECT_EQ(WarningsOpening(upright, "Printed over: "), 0);
  EXPECT_EQ(WarningsOpening(turned, "Word broken: "), 0);
  EXPECT_EQ(WarningsOpening(turned, "Printed over: "), 0);
  EXPECT_TRUE(std::any_of(upright.words.begin(), upright.words.end(), [](const WordBox& w) {
    return w.text.rfind("Telefax-", 0) == 0 && w.text.size() < 40 && w.text.back() == '-';
  }));
  ASSERT_EQ(turned.words.size(), upright.words.size());
  for (size_t k = 0; k < upright.words.size(); ++k) {
    const WordBox &a = turned.words[k], &b = upright.words[k];
    EXPECT_EQ(a.text, b.text) << k;
    EXPECT_NEAR(a.xMin, b.xMin, 0.5) << k << " " << b.text;
    EXPECT_NEAR(a.yMax, b.yMax, 0.5) << k << " " << b.text;
    EXPECT_LT(a.xMax, 320.6) << a.text;
  }
}

// The same address on a page drawn level and shown turned by its /Rotate,
// its text running up the page as shown: a slanted stamp over it leaves it
// read as the page's level text, its frame's side a rule, and the grown
// line wraps inside it as without the stamp. Read by the stamp as a page
// whose text stands upright as shown, the side was no rule and the line
// ran on over it.
TEST(ReplaceTest, AStampOnALevelPageTurnedByItsRotateLeavesItsFrameSideARule) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const AddressReplaced plain = ReplaceInAddress(AddressBesideFramePdf(0, 320.6, false, true, false));
  const AddressReplaced stamped = ReplaceInAddress(AddressBesideFramePdf(0, 320.6, false, true, true));
  EXPECT_EQ(WarningsOpening(plain, "Word broken: "), 0);
  EXPECT_EQ(stamped.warnings, plain.warnings);
  for (const WordBox& w : plain.words) {
    const auto same = std::find_if(stamped.words.begin(), stamped.words.end(), [&](const WordBox& s) {
      return s.text == w.text && std::fabs(s.xMin - w.xMin) < 0.5 && std::fabs(s.yMin - w.yMin) < 0.5;
    });
    EXPECT_NE(same, stamped.words.end()) << w.text;
  }
}

// A frame's side drawn a piece at each line, too short for rules: the
// line grown past it is set across it, which the answer names, upright and
// on the page turned by its /Rotate alike, wherever the side crosses the
// line's glyphs. There the line runs up the page's own space, and a glyph
// met a mark by its middle band along its advance: a side in the first or
// last fifth of a glyph was not met, and the answer said nothing.
TEST(ReplaceTest, ALineGrownAcrossAFramesSideOnAPageTurnedAQuarterIsNamedAsUpright) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  // Into the 31st glyph of the grown line by 0.7 points, and 1.2 points
  // short of its end (7.2 points each).
  for (const double side : {72 + 30 * 7.2 + 0.7, 72 + 31 * 7.2 - 1.2}) {
    SCOPED_TRACE(side);
    const AddressReplaced upright = ReplaceInAddress(AddressBesideFramePdf(0, side, true));
    const AddressReplaced turned = ReplaceInAddress(AddressBesideFramePdf(270, side, true));
    EXPECT_EQ(WarningsOpening(upright, "Printed over: 1 line of the text box "), 1);
    EXPECT_EQ(WarningsOpening(turned, "Printed over: 1 line of the text box "), 1);
    ASSERT_EQ(turned.words.size(), upright.words.size());
    for (size_t k = 0; k < upright.words.size(); ++k) {
      EXPECT_EQ(turned.words[k].text, upright.words[k].text) << k;
      EXPECT_NEAR(turned.words[k].xMin, upright.words[k].xMin, 0.5) << k;
      EXPECT_NEAR(turned.words[k].yMax, upright.words[k].yMax, 0.5) << k;
    }
  }
}

// A title and a paragraph in black on a pale panel laid over a larger
// dark one, both reaching above the title. The title's second line pushes
// the paragraph down, its gap under the title kept; the panels stay. Its last line now reaches past the
// pale panel's foot onto the near-black one, where those letters do not
// show: the replace names its words. Onto a mid-grey panel black still
// reads, and a paragraph that ends well above the pale panel's foot stays
// on it: no warning.
TEST(ReplaceTest, DarkTextPushedPartlyOffItsLightPanelOntoADarkOneIsNamed) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("dark_off_pale.pdf"), out = Temp("dark_off_pale_out.pdf");
  const struct {
    const char* what;
    const char* under;  // the larger panel
    int foot;           // the pale panel's
    bool told;
  } cases[] = {{"onto a near-black panel", "0.05 0.1 0.2", 104, true},
               {"its upper half still on the pale panel", "0.05 0.1 0.2", 106, true},
               {"onto a mid-grey panel", "0.6 0.6 0.6", 104, false},
               {"kept on the pale panel", "0.05 0.1 0.2", 99, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content = std::string(c.under) + " rg 50 30 512 700 re f 0.95 0.95 0.8 rg 50 " + std::to_string(c.foot) +
                          " 512 " + std::to_string(720 - c.foot) + " re f\n" +
                          "0 0 0 rg BT /F1 24 Tf 72 690 Td (Alpha bravo charlie delta echo) Tj ET\n";
    const char* below[] = {"oscar papa quebec romeo", "sierra tango uniform", "whiskey xray yankee zulu"};
    for (int k = 0; k < 45; ++k) {
      content += "BT /F1 10 Tf 72 " + std::to_string(660 - 12 * k) + " Td (" + below[k % 3] + ") Tj ET\n";
    }
    std::ofstream(in, std::ios::binary) << OneFontPagePdf(content, MonoCourierFont());
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"charlie", "charlieization", true, true, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    std::vector<std::string> hidden;
    for (const std::string& w : counts.warnings) {
      if (w.rfind("Hidden: ", 0) == 0) hidden.push_back(w);
    }
    // The paragraph went down under the title's second line.
    const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
    const auto last = [](const std::vector<WordBox>& words, const char* text) {
      WordBox found{};
      for (const WordBox& w : words) {
        if (w.text == text) found = w;
      }
      return found;
    };
    EXPECT_GT(last(after, "zulu").yMin - last(before, "zulu").yMin, 5);
    if (c.told) {
      ASSERT_EQ(hidden.size(), 1u) << (hidden.empty() ? "" : hidden[0]);
      EXPECT_EQ(hidden[0],
                "Hidden: \"whiskey xray yankee zulu\" of the text box at 72, 666 on page 1, set in a dark colour, "
                "reaches past the light fill it stood on, where its letters past it do not show");
    } else {
      EXPECT_TRUE(hidden.empty()) << hidden[0];
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A running header of one line set from its start, "Page 1 sur 1" at the
// end of its line, a rule under both and a line of text below, drawn as a
// page flipped upside down by its matrix draws them. A longer title with
// a letter the font lacks (set in a fallback font) takes the free room
// along its line first, up to an em short of "Page", before it wraps: it
// becomes two lines where, wrapped at the old line's end, it became three.
// What its growth moved below (the text and the rule) is named. A title
// that fits the room stays one line; the fallback face's taller line
// still moves what is below a little, and that is named too.
TEST(ReplaceTest, AOneLineHeaderTakesTheRoomAlongItsLineBeforeItWraps) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "1 0 0 -1 0 792 cm\n"
      "BT 11 0 0 -11 71 60 Tm /F1 1 Tf [(Fichier : Document 1 sans titre)] TJ 35.1 0 Td [(Page 1 sur 1)] TJ ET\n"
      "0 0 0 RG 0.7 w 71 66 m 524 66 l S\n"
      "BT 9 0 0 -9 71 86 Tm /F1 1 Tf (Hello World) Tj ET\n";
  const struct {
    const char* to;
    int lines;     // the header's lines after
    double least;  // what stands below moved down at least so, and is named
    double most;
  } cases[] = {
      {"Document 1 sans titre, version r\u00e9vis\u00e9e pour le client principal", 2, 11, 2 * 11},
      {"Document 1 sans titre, version r\u00e9vis\u00e9e", 1, 0.5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string in = Temp("header_room.pdf"), out = Temp("header_room_out.pdf");
    std::ofstream(in, std::ios::binary) << OneFontPagePdf(content, MonoCourierFont());
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"Document 1 sans titre", c.to, true, true, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
    const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
      const auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
      return it == words.end() ? WordBox{} : *it;
    };
    // The header's words: left of "Page", each line's top once.
    const WordBox page = find(after, "Page");
    EXPECT_NEAR(page.xMin, find(before, "Page").xMin, 0.1);
    EXPECT_NEAR(page.yMin, find(before, "Page").yMin, 0.1);
    std::vector<double> tops;
    for (const WordBox& w : after) {
      if (w.xMax > page.xMin - 1 || w.text == "Hello" || w.text == "World") continue;
      // An em short of "Page" at most.
      EXPECT_LE(w.xMax, page.xMin - 11 + 0.5) << w.text;
      if (std::none_of(tops.begin(), tops.end(), [&](double t) { return std::fabs(t - w.yMin) < 1; })) {
        tops.push_back(w.yMin);
      }
    }
    EXPECT_EQ(int(tops.size()), c.lines);
    const double down = find(after, "Hello").yMin - find(before, "Hello").yMin;
    std::vector<std::string> moved;
    for (const std::string& w : counts.warnings) {
      if (w.rfind("Moved: ", 0) == 0) moved.push_back(w);
    }
    EXPECT_GT(down, c.least);
    EXPECT_LT(down, c.most);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].rfind("Moved: the text box at 71, ", 0), 0u) << moved[0];
    EXPECT_NE(moved[0].find(" and 1 drawn shape below the text box at 71, "), std::string::npos) << moved[0];
    EXPECT_NE(moved[0].find(" on page 1 moved down by "), std::string::npos) << moved[0];
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A replacement that makes a one-line box run to several lines: the
// paragraph below moves down into the free page, whole, so that the grown
// box shows every line at its size, none over another, and the replace
// names that move and nothing else; the footer stays. The box was set smaller and its lines past
// its foot hidden over the paragraph below, which stayed.
TEST(ReplaceTest, AOneLineBoxAReplacementGrewMovesTheParagraphBelowDown) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("one_line_grown.pdf"), out = Temp("one_line_grown_out.pdf");
  std::ofstream(in, std::ios::binary) << OneLineOverAParagraphPdf();
  ReplaceCounts counts;
  ReplacePair pair{"charlie",
                   "charlie and a long run of further words that take the first paragraph on to more lines than the "
                   "room between it and the paragraph below can hold, so that the paragraph below must move down the "
                   "page",
                   true, true, false};
  ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  ASSERT_EQ(counts.warnings.size(), 1u) << (counts.warnings.empty() ? "" : counts.warnings.front());
  const std::string moved = "Moved: the text box at 72, 682 below the text box at 72, 708 on page 1 moved down by ";
  EXPECT_EQ(counts.warnings[0].rfind(moved, 0), 0u) << counts.warnings[0];
  EXPECT_NE(counts.warnings[0].find(" points to make room"), std::string::npos) << counts.warnings[0];
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
    const auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
    return it == words.end() ? WordBox{} : *it;
  };
  ASSERT_EQ(after.size(), before.size() + 37);
  // Every word of the grown paragraph at its size, down to its last.
  const double height = find(before, "Alpha").yMax - find(before, "Alpha").yMin;
  for (const char* w : {"Alpha", "further", "hold,", "move", "echo"}) {
    EXPECT_NEAR(find(after, w).yMax - find(after, w).yMin, height, 0.1) << w;
  }
  EXPECT_GT(find(after, "echo").yMin, find(after, "Alpha").yMin + 3 * height);
  // The paragraph below moved down, whole, below the grown one's last line.
  const double drop = find(after, "oscar").yMin - find(before, "oscar").yMin;
  EXPECT_GT(drop, height);
  for (const char* w : {"tango", "zulu"}) {
    EXPECT_NEAR(find(after, w).yMin - find(before, w).yMin, drop, 0.01) << w;
  }
  EXPECT_GT(find(after, "oscar").yMin, find(after, "echo").yMax);
  EXPECT_NEAR(find(after, "Footer").yMin, find(before, "Footer").yMin, 0.01);
  for (size_t i = 0; i < after.size(); ++i) {
    for (size_t j = i + 1; j < after.size(); ++j) {
      const WordBox &a = after[i], &b = after[j];
      const bool meet = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin) > 0.5 &&
                        std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin) > 0.5;
      EXPECT_FALSE(meet) << a.text << " over " << b.text;
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A running header set flush right at the end of the text column, over
// a rule and the page's body, its page number at the left: a longer
// replacement keeps it one line, grown leftwards into the free room, its
// end where it was, and nothing below moves. Read as a line set from its
// start, it wrapped under itself onto the rule and pushed the body down.
// A header set at the column's start still grows rightwards. One with a
// box standing just over the room it would grow into (a note's line a
// point above it) does not grow under that box's line: it wraps.
TEST(ReplaceTest, ARunningHeaderSetFlushRightGrowsLeftwardsOnOneLine) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("header_flush_right.pdf"), out = Temp("header_flush_right_out.pdf");
  const struct {
    const char* head;
    int x;  // where the header starts; Courier 10 is 6 points a letter
    bool right;
    bool note;  // a note's line just over the header, left of it
  } cases[] = {{"4.3. HYPERBOLIC GEOMETRY", 540 - 24 * 6, true, false},
               {"HYPERBOLIC GEOMETRY", 72, false, false},
               {"4.3. HYPERBOLIC GEOMETRY", 540 - 24 * 6, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.head) + (c.note ? ", under a note" : ""));
    std::string content = "BT /F1 10 Tf 72 750 Td (81) Tj ET\n";
    if (!c.right) content = "BT /F1 10 Tf 534 750 Td (81) Tj ET\n";
    if (c.note) content += "BT /F1 10 Tf 150 759 Td (a note set close over it) Tj ET\n";
    content += "BT /F1 10 Tf " + std::to_string(c.x) + " 750 Td (" + c.head + ") Tj ET\n";
    content += "0.5 w 72 745 m 540 745 l S\n";
    const char* body[] = {"Definition of a line and of the plane in which this text runs on and on and on",
                          "further words of the body that fill the whole text column from end to end here",
                          "and a last line of the body with words enough to reach the end of the column"};
    for (int k = 0; k < 3; ++k) {
      content += "BT /F1 10 Tf 72 " + std::to_string(720 - 12 * k) + " Td (" + body[k] + ") Tj ET\n";
    }
    std::ofstream(in, std::ios::binary) << OneFontPagePdf(content, MonoCourierFont());
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"GEOMETRY", "GEOMETRY AND ANALYSIS", true, true, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
    const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
      const auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
      return it == words.end() ? WordBox{} : *it;
    };
    const WordBox hyp = find(after, "HYPERBOLIC"), analysis = find(after, "ANALYSIS");
    ASSERT_FALSE(analysis.text.empty());
    if (c.note) {
      EXPECT_GT(analysis.yMin, hyp.yMax) << "the header grew under the note";
      EXPECT_NEAR(find(after, "4.3.").xMin, find(before, "4.3.").xMin, 0.01);
      continue;
    }
    EXPECT_NEAR(analysis.yMin, hyp.yMin, 0.01) << "the header wrapped";
    if (c.right) {
      EXPECT_NEAR(analysis.xMax, find(before, "GEOMETRY").xMax, 0.5);
      EXPECT_LT(find(after, "4.3.").xMin, find(before, "4.3.").xMin - 70);
      EXPECT_GT(find(after, "4.3.").xMin, find(after, "81").xMax + 10);
    } else {
      EXPECT_NEAR(hyp.xMin, find(before, "HYPERBOLIC").xMin, 0.01);
    }
    for (const char* w : {"Definition", "further", "last", "81"}) {
      EXPECT_NEAR(find(after, w).yMin, find(before, w).yMin, 0.01) << w;
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A page of more text objects than the page analysis takes (20,000): the
// replace says which page it could not search whole, never a clean OK.
TEST(ReplaceTest, APageCappedAtItsComplexityIsReported) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::string content;
  for (int k = 0; k < 20100; ++k) {
    content += "BT /F1 6 Tf " + std::to_string(20 + (k % 200) * 15) + " " + std::to_string(3000 - (k / 200) * 12) +
               (k == 5 || k == 10005 || k == 20050 ? " Td (the) Tj ET\n" : " Td (xyz) Tj ET\n");
  }
  const std::string widths = MonoWidths(126);
  const std::string in = Temp("capped.pdf"), out = Temp("capped_out.pdf");
  std::ofstream(in, std::ios::binary) << kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 3100 3100] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + widths + " >>"});
  ReplaceCounts counts;
  ReplacePair pair{"the", "THE", true, true, false};
  ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
  // The third lies past the limit.
  EXPECT_EQ(counts.replaced, 2);
  ASSERT_FALSE(counts.warnings.empty());
  EXPECT_NE(counts.warnings.back().find("Page 1: Text capped at the page complexity limit"), std::string::npos)
      << counts.warnings.back();
  EXPECT_EQ(counts.warnings.back(), yzvFindCappedWarning(0));
  // The find over the page says so as the replace does.
  FindOptions options{};
  options.match_case = options.whole_words = true;
  std::vector<FoundText> found;
  std::vector<std::string> warnings;
  ASSERT_EQ(FindText(in, "the", options, &found, &warnings), 0) << yzvErrorMessage();
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(warnings, std::vector<std::string>{yzvFindCappedWarning(0)});
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A page of many words set apart, each a box of its own, more objects
// painted than the drawn-decoration pass looks through (10,000): the pass
// learns so once for the page, not again for every box made; 2N words
// cost it at most about twice N, and the replace still finds both words.
TEST(ReplaceTest, ManyBoxesOverTheDecorationLimitAreCountedOnce) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string widths = MonoWidths(126);
  const auto counted = [&](int words) {
    std::string content;
    const int rows = (words + 99) / 100;
    for (int k = 0; k < words; ++k) {
      content += "BT /F1 6 Tf " + std::to_string(20 + (k % 100) * 30) + " " +
                 std::to_string(40 + (rows - k / 100) * 12) +
                 (k == 7 || k == words - 3 ? " Td (the) Tj ET\n" : " Td (xyz) Tj ET\n");
    }
    const std::string in = Temp("many_boxes.pdf"), out = Temp("many_boxes_out.pdf");
    std::ofstream(in, std::ios::binary) << kyv::testing::PdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 3100 " + std::to_string(rows * 12 + 100) +
             "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
         "/Widths " + widths + " >>"});
    const int64_t before = xqTLDecorationVisualsCounted();
    ReplaceCounts counts;
    EXPECT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"the", "THE", true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 2) << words;
    std::remove(in.c_str());
    std::remove(out.c_str());
    return xqTLDecorationVisualsCounted() - before;
  };
  // Made into boxes, 6,000 words paint more than 10,000 objects.
  const int64_t n = counted(6000), twice = counted(12000);
  EXPECT_GT(n, 10000);
  EXPECT_LE(twice, 2 * n + n / 10) << n << " " << twice;
  // A few walks of the page; one for each box made past the limit was
  // 10^8 visuals.
  EXPECT_LE(n, 10 * 6000) << n;
}

// The complexity limit falls inside a word of a line set a glyph a text
// object: the word list finishes the word, so the word is found whole and
// an edit before it on the line moves it whole, never parting "re" from
// "turns".
TEST(ReplaceTest, TheComplexityLimitPartsNoWord) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string line = "Reads and returns a file";
  // The limit counts 20,000 text objects: the filler and the line's first
  // letters up to "re" of "returns" fill it.
  const std::string head = line.substr(0, line.find("returns") + 2);
  const int before_cap = 20000 - int(head.size() - size_t(std::count(head.begin(), head.end(), ' ')));
  std::string content;
  for (int k = 0; k < before_cap; ++k) {
    content += "BT /F1 6 Tf " + std::to_string(20 + (k % 200) * 15) + " " + std::to_string(3000 - (k / 200) * 12) +
               " Td (xyz) Tj ET\n";
  }
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') continue;
    content += "BT /F1 10 Tf " + std::to_string(100 + 6 * int(i)) + " 300 Td (" + line[i] + ") Tj ET\n";
  }
  const std::string widths = MonoWidths(126);
  const std::string in = Temp("capped_word.pdf"), out = Temp("capped_word_out.pdf");
  std::ofstream(in, std::ios::binary) << kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 3100 3100] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + widths + " >>"});
  FindOptions options{};
  options.match_case = options.whole_words = true;
  for (const char* word : {"returns", "re"}) {
    std::vector<FoundText> found;
    std::vector<std::string> warnings;
    ASSERT_EQ(FindText(in, word, options, &found, &warnings), 0) << yzvErrorMessage();
    EXPECT_EQ(found.size(), std::string(word) == "returns" ? 1u : 0u) << word;
    EXPECT_EQ(warnings, std::vector<std::string>{yzvFindCappedWarning(0)}) << word;
  }
  ReplaceCounts counts;
  ReplacePair pair{"and", "or", true, true, false};
  ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  std::vector<std::string> words;
  for (const WordBox& w : PdfWordBoxes(out)) {
    if (w.text != "xyz") words.push_back(w.text);
  }
  // "a file" is past the limit and stays where it stood; "returns" moves
  // with the edit, whole.
  EXPECT_EQ(words, (std::vector<std::string>{"Reads", "or", "returns", "a", "file"}));
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A program listing set a glyph a text object (once past the complexity
// limit, which the first replace moved into "returns" on a later line):
// the second replace, on the same line, moves the word whole.
TEST(ReplaceTest, AListingEditedTwiceKeepsTheWordAtItsComplexityLimitWhole) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string corpus = kyv::testing::CorpusPath("pdfcpu-GridFromPDF.pdf");
  if (access(corpus.c_str(), R_OK) != 0) GTEST_SKIP() << corpus << " missing";
  const std::string mid = Temp("grid_listing_mid.pdf"), out = Temp("grid_listing_out.pdf");
  ASSERT_EQ(ReplaceTextInPdf(corpus, mid, {{"the", "thee"}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  ASSERT_EQ(ReplaceTextInPdf(mid, out, {{"and", "or"}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  const auto count = [](const std::vector<WordBox>& words, const std::string& text) {
    return std::count_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
  };
  const std::vector<WordBox> before = PdfWordBoxes(corpus), after = PdfWordBoxes(out);
  EXPECT_EQ(count(after, "returns"), count(before, "returns"));
  EXPECT_EQ(count(after, "re"), 0);
  EXPECT_EQ(count(after, "turns"), 0);
  std::remove(mid.c_str());
  std::remove(out.c_str());
}

TEST(ReplaceTest, CaseIsAdaptedToTheMatch) {
  struct Case {
    const char16_t *matched, *replacement, *want;
  } cases[] = {
      {u"CAT", u"big dog", u"BIG DOG"},
      {u"Cat", u"big dog", u"Big dog"},
      {u"Censored", u"censored or lost to follow-up", u"Censored or lost to follow-up"},
      {u"The data", u"the said data", u"The said data"},
      {u"Sweet Potato", u"sweet yam pie", u"Sweet Yam Pie"},
      {u"New York City", u"big apple", u"Big Apple"},
      {u"Cat", u"  big dog", u"  Big dog"},
      {u"cat", u"big dog", u"big dog"},
      {u"C", u"dog", u"DOG"},
      {u"3cat", u"dog", u"dog"},
      {u"\uFB01ne", u"good", u"good"},
      {u"\uFB01", u"ab", u"ab"},
      {u"\uFB01NE", u"good", u"good"},
      // A replacement with a capital of its own is set as typed over any
      // match; one all in small letters follows the match.
      {u"Data Model", u"new thing", u"New Thing"},
      {u"DATA MODEL", u"new thing", u"NEW THING"},
      {u"data model", u"new thing", u"new thing"},
      {u"Data Model", u"New Thing and more", u"New Thing and more"},
      {u"DATA MODEL", u"New Thing and more", u"New Thing and more"},
      {u"data model", u"New Thing and more", u"New Thing and more"},
      {u"data model", u"Data Model and Schema", u"Data Model and Schema"},
      {u"Data Model", u"NEW", u"NEW"},
      {u"DATA MODEL", u"NEW", u"NEW"},
      {u"data model", u"NEW", u"NEW"},
      {u"Data model", u"eBook reader", u"eBook reader"},
      {u"Data model", u"\u00E9t\u00E9 chaud", u"\u00C9t\u00E9 chaud"},
      {u"DATA MODEL", u"\u00C9t\u00E9 chaud", u"\u00C9t\u00E9 chaud"},
  };
  for (const Case& c : cases) EXPECT_EQ(yzvReplaceAdaptCase(c.matched, c.replacement), c.want) << (const char*)c.want;

  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string out = Temp("replace_case.pdf");
  ReplaceSettings settings;
  settings.last_page = 0;
  ASSERT_EQ(ReplaceTextInPdf(FindFixture("find.pdf"), out, {{"the", "ten", false, true, false}}, settings, nullptr),
            0)
      << yzvErrorMessage();
  const std::vector<std::string> words = Texts(PdfWordBoxes(out), 0);
  EXPECT_EQ(std::count(words.begin(), words.end(), "Ten"), 2);
  EXPECT_EQ(std::count(words.begin(), words.end(), "ten"), 4);
  EXPECT_EQ(std::count(words.begin(), words.end(), "the"), 0);
  EXPECT_EQ(std::count(words.begin(), words.end(), "The"), 0);
  std::remove(out.c_str());
}

TEST(ReplaceTest, AMatchInsideALigatureKeepsItsFirstPart) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string out = Temp("replace_ligature.pdf");
  ReplaceSettings settings;
  settings.last_page = 0;
  // "inal" begins inside U+FB01 of "ﬁnal": its "f" stays in front.
  ASSERT_EQ(ReplaceTextInPdf(FindFixture("find.pdf"), out, {{"inal", "ormal", true, false, false}}, settings, nullptr),
            0)
      << yzvErrorMessage();
  const std::string text = test::PdfText(out, 1, 1);
  EXPECT_NE(text.find("The formal \xEF\xAC\x81le was filed"), std::string::npos) << text;
  std::remove(out.c_str());
}

// "The five ... fine" whose "fi" is one glyph (the font's own ligature,
// its code read as "fi") followed by the file's stand-in space for the
// "i", set back inside the glyph's box, as some producers write ligatures.
std::string StandInLigaturePdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /L def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfchar <AE> <00660069> endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
  const std::string content = "BT /F1 12 Tf 20 200 Td [(The \256) 278 ( ) (ve of us are here and \256) 278 ( ) (ne)] TJ ET\n";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
       "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream"});
}

// A match inside or across the ligature sets its letters as glyphs of their
// own and the stand-in space goes with the glyph, so "Five" never reads
// "Fi ve"; the stand-in reads as nothing, so "five" is found whole; the
// ligature is no capital, so the case of "fine" stays small. Each match is
// counted once.
TEST(ReplaceTest, ALigaturesStandInSpaceGoesWithTheLigatureItStandsIn) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("stand_in_ligature.pdf"), out = Temp("stand_in_ligature_out.pdf");
  std::ofstream(in, std::ios::binary) << StandInLigaturePdf();
  ASSERT_EQ(test::PdfText(in, 1, 1).substr(0, 34), "The five of us are here and fine\n\f");
  const struct {
    const char *from, *to;
    bool whole;
    int replaced;
    const char* want;
  } cases[] = {
      {"f", "F", false, 3, "The Five oF us are here and Fine"},
      {"i", "I", false, 2, "The fIve of us are here and fIne"},
      {"fi", "ab", false, 2, "The abve of us are here and abne"},
      {"five", "seven", true, 1, "The seven of us are here and fine"},
      {"ve", "VE", false, 1, "The fiVE of us are here and fine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, true, c.whole, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.found, c.replaced);
    EXPECT_EQ(counts.replaced, c.replaced);
    const std::string text = test::PdfText(out, 1, 1);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.want);
  }
  // Without case matching the small ligature keeps the replacement small.
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"fine", "good", false, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  const std::string text = test::PdfText(out, 1, 1);
  EXPECT_EQ(text.substr(0, text.find('\n')), "The five of us are here and good");
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// "This caption" in a font subset as LibreOffice writes it: its "ti" is
// one code (0x13) read as two letters, and it has no plain "t".
std::string TiLigaturePdf() {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Ti def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "12 beginbfchar <01> <0054> <02> <0068> <03> <0069> <04> <0073> <05> <0020> <06> <0063> <07> <0061> "
      "<08> <0070> <09> <006F> <0A> <006E> <0B> <0065> <0C> <006C> endbfchar\n"
      "1 beginbfchar <13> <00740069> endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
  std::string widths = "[";
  for (int c = 1; c <= 0x13; ++c) widths += c == 5 ? " 250" : " 500";
  widths += " ]";
  const std::string content = "BT /F1 12 Tf 20 200 Td <010203040506070813090A> Tj ET\n";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Carlito-Bold /FirstChar 1 /LastChar 19 /Widths " + widths +
           " /ToUnicode 6 0 R >>",
       "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream"});
}

// New text never writes a letter with a ligature's code: every "t" of it
// read as "ti" ("nice captiion ati lasti"). The letters the font has take
// its codes; the "t" it has only inside the ligature is set in another font.
TEST(ReplaceTest, ANewLetterIsNeverWrittenWithALigaturesCode) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("ti_ligature.pdf"), out = Temp("ti_ligature_out.pdf");
  std::ofstream(in, std::ios::binary) << TiLigaturePdf();
  ASSERT_EQ(test::PdfText(in, 1, 1).substr(0, 13), "This caption\n");
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"caption", "nice caption at last", true, true, false}}, ReplaceSettings{},
                             &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::string text = test::PdfText(out, 1, 1);
  EXPECT_EQ(text.substr(0, text.find('\n')), "This nice caption at last");
  ExpectSoundAndRendered(out, 1);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

int RefuseMissing(int kind, XQTextSelection*, PDF::YzvFont*, void* user) {
  *static_cast<int*>(user) = kind;
  return 50;
}

TEST(ReplaceTest, AReplacementTheFontCannotShowLeavesTheOldTextWhole) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  GalleySession s;
  ASSERT_EQ(s.Open(FindFixture("find.pdf")), 0);
  YzvFind* find = yzvFindCreate(s.doc, u"dog", 1, 1);
  ASSERT_NE(find, nullptr);
  xqReplaceInfo* info = xqReplaceInfoCreate();
  // U+0378 is unassigned: neither the subset nor any installed font has it.
  xqReplaceInfoSetText(info, u"do\u0378g");
  int kind = 0;
  info->failure = RefuseMissing;
  info->user = &kind;
  EXPECT_EQ(yzvReplaceAlterText(find, info), 50);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(xqReplaceInfoChangeCount(info), 0);
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  const std::string out = Temp("replace_missing.pdf");
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0);
  const std::string text = test::PdfText(out, 1, 1);
  EXPECT_NE(text.find("the dog before"), std::string::npos) << text;
  std::remove(out.c_str());
}

// Replaces every whole "from" of the document's first page with "to",
// never undone, as the batch replace does; the number replaced.
int64_t ReplaceOnFirstPage(GalleySession& s, const char16_t* from, const char16_t* to) {
  YzvFind* find = yzvFindCreate(s.doc, from, 1, 1);
  if (!find) return -1;
  yzvFindSetRange(find, 0, 0);
  xqReplaceInfo* info = xqReplaceInfoCreate();
  xqReplaceInfoSetText(info, to);
  info->neverUndone = true;
  const int status = yzvReplaceAlterText(find, info);
  const int64_t count = status == 0 ? int64_t(xqReplaceInfoChangeCount(info)) : -1;
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  return count;
}

// A closing save leaves the written page's numbers to be read when the page
// is taken up again: a page taken up after it all the same edits and saves
// as after a plain save.
TEST(ReplaceTest, APageTakenUpAgainAfterAClosingSaveEditsAsAfterAPlainSave) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::string texts[2];
  for (int closing = 0; closing < 2; ++closing) {
    GalleySession s;
    ASSERT_EQ(s.Open(FindFixture("find.pdf")), 0);
    ASSERT_GE(ReplaceOnFirstPage(s, u"dog", u"cat"), 1) << yzvErrorMessage();
    const std::string first = Temp("replace_closing_first.pdf");
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, first, closing == 1), 0) << yzvErrorMessage();
    EXPECT_NE(test::PdfText(first, 1, 1).find("the cat before"), std::string::npos) << closing;
    std::remove(first.c_str());
    // The same page again, through the text boxes that still hold it.
    ASSERT_GE(ReplaceOnFirstPage(s, u"cat", u"owl"), 1) << yzvErrorMessage();
    const std::string second = Temp("replace_closing_second.pdf");
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, second), 0) << yzvErrorMessage();
    texts[closing] = test::PdfText(second, 1, 1);
    EXPECT_NE(texts[closing].find("the owl before"), std::string::npos) << texts[closing];
    EXPECT_EQ(texts[closing].find("the cat before"), std::string::npos) << texts[closing];
    ExpectSoundAndRendered(second, 1);
    std::remove(second.c_str());
  }
  EXPECT_EQ(texts[1], texts[0]);
}

// A batch replace with no save next lets each page go as it leaves it,
// holding a few pages' models at a time however long the document. With
// something after it that reads the pages, each is written into its
// content first: read again it shows the new text, and the file saved
// later reads as the one a replace right before the save writes. A page
// another holder keeps (the server's page in hand) stays as the edits left
// it, its edits waiting for the save.
TEST(ReplaceTest, ABatchReplaceWithNoSaveNextLetsThePagesItLeavesGo) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  constexpr int32_t kKept = 3;
  std::vector<WordBox> words[2];
  for (const YzvLeftPages mode : {YzvLeftPages::kWriteForSave, YzvLeftPages::kWrite, YzvLeftPages::kLetGo}) {
    SCOPED_TRACE(int(mode));
    GalleySession s;
    ASSERT_EQ(s.Open(FindFixture("pages50.pdf")), 0) << yzvErrorMessage();
    YZVPage* kept = yzvDocGetPage(s.doc, kKept);
    ASSERT_NE(kept, nullptr);
    YzvFind* find = yzvFindCreate(s.doc, u"alpha", 0, 1);
    ASSERT_NE(find, nullptr);
    xqReplaceInfo* info = xqReplaceInfoCreate();
    xqReplaceInfoSetText(info, u"omega");
    info->neverUndone = true;
    yzvPageModelsResetPeak();
    const int64_t live = yzvPageModelsLive();
    const int status = yzvReplaceAllLeaving(find, info, mode);
    EXPECT_LE(yzvPageModelsPeak() - live, 2);
    EXPECT_GT(xqReplaceInfoChangeCount(info), 250);
    xqReplaceInfoFree(info);
    yzvFindFree(find);
    ASSERT_EQ(status, 0) << yzvErrorMessage();
    for (int32_t n = 0; n < yzvDocPageCount(s.doc); ++n) {
      if (n == kKept) continue;
      EXPECT_FALSE(yzvDocPageLoaded(s.doc, n)) << n;
      EXPECT_EQ(xqDocPageSlot(s.doc->engine, n), nullptr) << n;
    }
    // Written before a save only; otherwise its edits wait.
    EXPECT_EQ(xqPageGetChanges(kept->engine) == 0, mode == YzvLeftPages::kWriteForSave);
    yzvPageRelease(kept);
    if (mode == YzvLeftPages::kLetGo) continue;
    YZVPage* again = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(again, nullptr);
    std::u16string text;
    ASSERT_EQ(yzvPageText(again, &text), 0);
    yzvPageRelease(again);
    EXPECT_NE(text.find(u"omega"), std::u16string::npos);
    EXPECT_EQ(text.find(u"alpha"), std::u16string::npos);
    const std::string out = Temp("replace_left_" + std::to_string(int(mode)) + ".pdf");
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out, true), 0) << yzvErrorMessage();
    words[mode == YzvLeftPages::kWrite ? 1 : 0] = PdfWordBoxes(out);
    std::remove(out.c_str());
  }
  ASSERT_EQ(words[1].size(), words[0].size());
  for (size_t i = 0; i < words[0].size(); ++i) {
    const WordBox& a = words[0][i];
    const WordBox& b = words[1][i];
    ASSERT_EQ(b.text, a.text) << i;
    EXPECT_EQ(b.page, a.page) << i;
    EXPECT_NEAR(b.xMin, a.xMin, 0.01) << a.text << " on page " << a.page;
    EXPECT_NEAR(b.yMin, a.yMin, 0.01) << a.text << " on page " << a.page;
  }
}

// A batch replace that writes each page as it leaves it holds no page's
// model for the save, and saves what the replace that leaves every page to
// the save saves: the same words in the same boxes, the engine's records in
// the catalog.
TEST(ReplaceTest, ABatchReplaceWritesEachPageItLeavesAndSavesTheSameFile) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::vector<WordBox> words[2];
  std::string catalog[2];
  int32_t replaced[2] = {};
  for (int closing = 0; closing < 2; ++closing) {
    GalleySession s;
    ASSERT_EQ(s.Open(FindFixture("pages50.pdf")), 0) << yzvErrorMessage();
    YzvFind* find = yzvFindCreate(s.doc, u"alpha", 0, 1);
    ASSERT_NE(find, nullptr);
    xqReplaceInfo* info = xqReplaceInfoCreate();
    xqReplaceInfoSetText(info, u"omega");
    info->neverUndone = true;
    const int64_t records_before = xqTLGalleyRecordsRead();
    const int status = closing ? yzvReplaceAllClosing(find, info) : yzvReplaceAll(find, info);
    // The records the pages written so far leave are not read again for
    // each page converted after them: the work stays linear in the pages.
    EXPECT_LE(xqTLGalleyRecordsRead() - records_before, int64_t(yzvDocPageCount(s.doc))) << closing;
    replaced[closing] = xqReplaceInfoChangeCount(info);
    xqReplaceInfoFree(info);
    yzvFindFree(find);
    ASSERT_EQ(status, 0) << yzvErrorMessage();
    int loaded = 0;
    for (int n = 0; n < yzvDocPageCount(s.doc); ++n) loaded += yzvDocPageLoaded(s.doc, n) ? 1 : 0;
    if (closing) {
      EXPECT_EQ(loaded, 0);
    } else {
      EXPECT_EQ(loaded, yzvDocPageCount(s.doc));
    }
    const std::string out = Temp("replace_batch_" + std::to_string(closing) + ".pdf");
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out, true), 0) << yzvErrorMessage();
    words[closing] = PdfWordBoxes(out);
    char command[600];
    std::snprintf(command, sizeof command,
                  "qpdf --show-object=$(qpdf --show-object=trailer '%s' | sed -n 's/.*Root \\([0-9]*\\) 0 R.*/\\1/p') "
                  "'%s' 2>/dev/null",
                  out.c_str(), out.c_str());
    catalog[closing] = kyv::testing::RunCommand(command);
    std::remove(out.c_str());
  }
  EXPECT_GT(replaced[0], 250);
  EXPECT_EQ(replaced[1], replaced[0]);
  ASSERT_EQ(words[1].size(), words[0].size());
  int omegas = 0;
  for (size_t i = 0; i < words[0].size(); ++i) {
    const WordBox& a = words[0][i];
    const WordBox& b = words[1][i];
    ASSERT_EQ(b.text, a.text) << i;
    EXPECT_EQ(b.page, a.page) << i;
    EXPECT_NEAR(b.xMin, a.xMin, 0.01) << a.text << " on page " << a.page;
    EXPECT_NEAR(b.yMin, a.yMin, 0.01) << a.text << " on page " << a.page;
    EXPECT_NEAR(b.xMax, a.xMax, 0.01) << a.text << " on page " << a.page;
    EXPECT_NE(a.text, "alpha");
    omegas += a.text.find("mega") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(omegas, replaced[0]);
  for (const std::string& c : catalog) {
    EXPECT_NE(c.find("/Pelmor"), std::string::npos) << c;
    EXPECT_NE(c.find("/ModDate"), std::string::npos) << c;
  }
}

TEST(ReplaceTest, ALetterTheSubsetLacksIsSetInAnInstalledFontThatHasIt) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string out = Temp("replace_fallback.pdf");
  ReplaceCounts counts;
  ReplaceSettings settings;
  settings.last_page = 0;
  // The euro sign is not in the fixture's embedded subset.
  ASSERT_EQ(ReplaceTextInPdf(FindFixture("find.pdf"), out, {{"dog", "\xE2\x82\xAC" "dog", true, true, false}},
                             settings, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, counts.found);
  EXPECT_GE(counts.replaced, 1);
  const std::string text = test::PdfText(out, 1, 1);
  EXPECT_NE(text.find("the \xE2\x82\xAC" "dog before"), std::string::npos) << text;
  ExpectSoundAndRendered(out, 6);
  std::remove(out.c_str());
  // A letter no font has fails the run with 50 instead of reading as done.
  EXPECT_EQ(ReplaceTextInPdf(FindFixture("find.pdf"), out, {{"dog", "do\xCD\xB8" "g", true, true, false}}, settings,
                             &counts),
            50);
  EXPECT_EQ(counts.replaced, 0);
  std::remove(out.c_str());
}

// A replacement in letters the page's font lacks is set in an installed
// font that has them; its box reaches that face's own ascent and descent,
// about as tall as the 10-point text (made-up metrics gave 13 points).
TEST(ReplaceTest, AWordSetInTheFallbackFontIsBoxedAsTallAsItsText) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("fallback_box_in.pdf"), out = Temp("fallback_box.pdf");
  const std::string content = "BT /F1 10 Tf 1 0 0 1 10 30 Tm (the cat sat) Tj ET";
  std::ofstream(in, std::ios::binary) << kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 60] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  ReplaceCounts counts;
  // Greek letters: none in the standard font's encoding.
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cat", "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82", true, true, false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<WordBox> words = PdfWordBoxes(out);
  ASSERT_EQ(Texts(words), (std::vector<std::string>{"the", "\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82", "sat"}));
  const WordBox& word = words[1];
  EXPECT_GT(word.yMax - word.yMin, 9.0);
  EXPECT_LT(word.yMax - word.yMin, 12.0);
  // On its line: the baseline 30 points above the page's bottom edge, 30
  // from its top.
  EXPECT_LT(word.yMin, 30 - 6.0);
  EXPECT_GT(word.yMax, 30 + 1.0);
  EXPECT_LT(word.yMax, 30 + 3.0);
  ExpectSoundAndRendered(out, 1);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

std::string Utf8Of(const std::u16string& text) { return yzvUtf16ToUtf8(text.data(), text.size()); }

// Find reads lines of right-to-left text in reading order, as the
// translation export does: an Arabic word given as read is found on mixed
// lines, and a replacement stands in its place as it is to be shown.
TEST(ReplaceTest, AnArabicWordIsFoundAndReplacedInReadingOrderOnMixedLines) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::u16string salam = u"\u0633\u0644\u0627\u0645", kitab = u"\u0643\u062a\u0627\u0628";
  const std::string path = Temp("mixed_arabic_find.pdf"), out = Temp("mixed_arabic_replaced.pdf");
  std::ofstream(path, std::ios::binary) << MixedArabicPdf({
      u"Hello \u0645\u0627\u0644\u0633 world",
      u"The word \u0628\u0627\u062a\u0643 means book",
      // An Arabic paragraph with a Latin word: "new PDF book" read from the right.
      u"\u062f\u064a\u062f\u062c PDF \u0628\u0627\u062a\u0643",
  });
  FindOptions options{};
  options.whole_words = true;
  struct Case {
    std::u16string pattern;
    size_t found;
  } cases[] = {
      {salam, 1},
      {kitab, 2},
      {u"\u062c\u062f\u064a\u062f", 1},
      // As shown, the words read backwards: no match.
      {u"\u0645\u0627\u0644\u0633", 0},
      {u"\u0628\u0627\u062a\u0643", 0},
  };
  for (const Case& c : cases) {
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(path, Utf8Of(c.pattern), options, &found), 0) << yzvErrorMessage();
    EXPECT_EQ(found.size(), c.found) << Utf8Of(c.pattern);
    for (const FoundText& f : found) EXPECT_EQ(f.text.size(), c.pattern.size() * 2) << Utf8Of(c.pattern);
  }
  std::vector<FoundText> hello, world, before;
  ASSERT_EQ(FindText(path, "Hello", options, &hello), 0);
  ASSERT_EQ(FindText(path, "world", options, &world), 0);
  ASSERT_EQ(FindText(path, Utf8Of(salam), options, &before), 0);
  ASSERT_EQ(hello.size(), 1u);
  ASSERT_EQ(world.size(), 1u);
  ASSERT_EQ(before.size(), 1u);
  EXPECT_GT(before[0].left, hello[0].right);
  EXPECT_LT(before[0].right, world[0].left);

  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(path, out, {{Utf8Of(salam), Utf8Of(kitab), false, true, false}}, ReplaceSettings{},
                             &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.found, 1);
  EXPECT_EQ(counts.replaced, 1);
  std::vector<FoundText> gone, books, latin;
  ASSERT_EQ(FindText(out, Utf8Of(salam), options, &gone), 0) << yzvErrorMessage();
  EXPECT_TRUE(gone.empty());
  // The new word reads as written, between the Latin words of its line.
  ASSERT_EQ(FindText(out, Utf8Of(kitab), options, &books), 0);
  ASSERT_EQ(books.size(), 3u);
  const auto first = std::max_element(books.begin(), books.end(),
                                      [](const FoundText& a, const FoundText& b) { return a.top < b.top; });
  EXPECT_NEAR(first->bottom, before[0].bottom, 2);
  EXPECT_GT(first->left, hello[0].right - 1);
  ASSERT_EQ(FindText(out, "world", options, &latin), 0);
  ASSERT_EQ(latin.size(), 1u);
  EXPECT_LT(first->right, latin[0].left + 1);
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
  for (const std::string& f : {path, out}) std::remove(f.c_str());
}

// A justified paragraph whose lines hold their spaces wide, by word
// spacing or by positioning between words shown without a space, past
// three plain spaces: glyphs 5 points, a space 2, lines 300 points wide.
std::string WideSpacedParagraphPdf(bool by_word_spacing) {
  const char* lines[] = {"alpha bravo charlie delta echo foxtrot golf hotel the",
                         "india juliett kilo lima mike november oscar papa quebec",
                         "romeo sierra tango uniform victor whiskey xray yankee zulu", "the end"};
  std::string content;
  for (int k = 0; k < 4; ++k) {
    const std::string line = lines[k];
    const int spaces = int(std::count(line.begin(), line.end(), ' '));
    const double natural = 5.0 * double(line.size() - size_t(spaces)) + 2.0 * spaces;
    const double extra = k == 3 ? 0 : (300 - natural) / spaces;
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 14 * k) + " Td ";
    if (by_word_spacing) {
      content += std::to_string(extra) + " Tw (" + line + ") Tj ET\n";
      continue;
    }
    // Each word a string of its own, the gap a positioning number.
    content += "[(";
    for (char ch : line) {
      if (ch == ' ') {
        content += ") " + std::to_string(-(2.0 + extra) * 100) + " (";
      } else {
        content += ch;
      }
    }
    content += ")] TJ ET\n";
  }
  return EvenWidthsPagePdf(content, 200);
}

// A word replaced by one as wide leaves the justified lines as they were:
// the wide spaces are read as the text's own, so no line comes back with
// its letters spread, and the last line stays at its natural width.
TEST(ReplaceTest, AJustifiedLineWithWideSpacesKeepsItsLettersAfterAReplace) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (const bool by_word_spacing : {true, false}) {
    SCOPED_TRACE(by_word_spacing ? "word spacing" : "positioned words");
    const std::string in = Temp("wide_spaces.pdf"), out = Temp("wide_spaces_out.pdf");
    std::ofstream(in, std::ios::binary) << WideSpacedParagraphPdf(by_word_spacing);
    const std::vector<WordBox> before = PdfWordBoxes(in);
    ASSERT_EQ(before.size(), 29u);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "dog", true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 2);
    const std::vector<WordBox> after = PdfWordBoxes(out);
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < before.size(); ++k) {
      EXPECT_EQ(after[k].text, before[k].text == "the" ? "dog" : before[k].text);
      EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.3) << before[k].text;
      EXPECT_NEAR(after[k].xMax - after[k].xMin, before[k].xMax - before[k].xMin, 0.3) << before[k].text;
      EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.3) << before[k].text;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A page with text before and after a form drawn twice, the second time
// 100 points lower; the form has a matrix of its own, a grey ground and
// two lines of text over it.
std::string FormTwicePdf() {
  const std::string page =
      "BT /F1 12 Tf 72 700 Td (Before the form) Tj ET\n/Fm1 Do\nq 1 0 0 1 0 -100 cm /Fm1 Do Q\n"
      "BT /F1 12 Tf 72 450 Td (After the form) Tj ET\n";
  const std::string form =
      "0.8 g 60 620 300 50 re f 0 g\nBT /F1 12 Tf 52 650 Td (Inside the box) Tj ET\n"
      "BT /F1 12 Tf 52 636 Td (second form line) Tj ET\n";
  const std::string widths = MonoWidths(126);
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >> >>",
       "<< /Length " + std::to_string(page.size()) + " >>\nstream\n" + page + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + widths + " >>",
       "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [1 0 0 1 20 0] "
       "/Resources << /Font << /F1 5 0 R >> >> /Length " + std::to_string(form.size()) + " >>\nstream\n" + form +
           "\nendstream"});
}

// The first page rendered in grey at 72 dpi, row by row; empty when it
// cannot be rendered.
std::vector<unsigned char> GrayPage(const std::string& pdf, int* width, int* height) {
  const std::string base = pdf + ".gray";
  *width = *height = 0;
  if (std::system(("pdftoppm -q -gray -r 72 -f 1 -l 1 -singlefile '" + pdf + "' '" + base + "'").c_str()) != 0) return {};
  std::ifstream in(base + ".pgm", std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> *width >> *height >> max;
  in.get();
  std::vector<unsigned char> pixels(size_t(std::max(0, *width)) * size_t(std::max(0, *height)));
  in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
  std::remove((base + ".pgm").c_str());
  return pixels;
}

// The darkest grey level inside a word's box (pdftotext's, y from the top)
// of the page rendered at 72 dpi; 255 when it cannot be rendered.
int DarkestIn(const std::string& pdf, const WordBox& w) {
  int width = 0, height = 0;
  const std::vector<unsigned char> pixels = GrayPage(pdf, &width, &height);
  int darkest = 255;
  for (int y = std::max(0, int(w.yMin) + 1); y < std::min(height, int(w.yMax)); ++y) {
    for (int x = std::max(0, int(w.xMin) + 1); x < std::min(width, int(w.xMax)); ++x) {
      darkest = std::min(darkest, int(pixels[size_t(y) * size_t(width) + size_t(x)]));
    }
  }
  return darkest;
}

// Text edited inside a form is written back into the form: both uses show
// it at their own places, over the form's ground, in the reading order of
// the page, and the page's own text stays where it was.
TEST(ReplaceTest, TextEditedInAFormDrawnTwiceStaysInTheForm) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("form_twice.pdf"), out = Temp("form_twice_out.pdf");
  std::ofstream(in, std::ios::binary) << FormTwicePdf();
  const std::vector<WordBox> before = PdfWordBoxes(in);
  ASSERT_EQ(before.size(), 18u);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"box", "BOX", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 2);
  const std::vector<WordBox> after = PdfWordBoxes(out);
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(after[k].text, before[k].text == "box" ? "BOX" : before[k].text) << k;
    EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.5) << before[k].text;
    EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.5) << before[k].text;
  }
  // Each new word is drawn over the grey ground, not under it.
  for (const WordBox& w : after) {
    if (w.text == "BOX") {
      EXPECT_LT(DarkestIn(out, w), 60) << w.yMin;
    }
  }
  // The page's content draws the forms and none of their text.
  const std::string qdf = kyv::testing::RunCommand("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
  const size_t contents = qdf.find("%% Contents for page 1");
  ASSERT_NE(contents, std::string::npos);
  const std::string page = qdf.substr(contents, qdf.find("endstream", contents) - contents);
  EXPECT_NE(page.find("Do"), std::string::npos) << page;
  EXPECT_EQ(page.find("(I)"), std::string::npos) << page;
  EXPECT_EQ(page.find("(B)(O)(X)"), std::string::npos) << page;
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// "the façade and Zürich are here" over a second line, the accents set as
// glyphs of their own as typesetting programs compose them: the cedilla
// after its "c" and set back over it, the dieresis before its "u" with
// the "u" set back under it.
std::string ComposedAccentsPdf() {
  const std::string content =
      "BT /F1 10 Tf 72 700 Td [(the fac) 600 (\270) (ade and Z) (\250) 600 (urich are here)] TJ ET\n"
      "BT /F1 10 Tf 72 688 Td (and the next line follows) Tj ET\n";
  const std::string widths = MonoWidths(255);
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 255 "
      "/Widths " + widths + " >>");
}

// Lines set anew keep each accent over (or under) its letter: laid out as
// a glyph of its own, the accent stood beside its letter, not over it.
TEST(ReplaceTest, AccentsComposedOverTheirLettersStayOverThemWhenTheLineIsSetAgain) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("composed_accents.pdf"), out = Temp("composed_accents_out.pdf");
  std::ofstream(in, std::ios::binary) << ComposedAccentsPdf();
  const auto read = [](const std::string& pdf) { return kyv::testing::RunCommand("pdftotext -q '" + pdf + "' -"); };
  ASSERT_NE(read(in).find("the fac\xCC\xA7" "ade and Zu\xCC\x88rich"), std::string::npos) << read(in);
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "these", true, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  const std::string text = read(out);
  EXPECT_NE(text.find("these fac\xCC\xA7" "ade and Zu\xCC\x88rich"), std::string::npos) << text;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A mark the new text holds as a glyph of its own (as an export writes the
// accents of such a line) is set over its letter, as the page set the old
// text's marks: after its letter where the old text drew it so, before it
// where the old text did; an accent above goes over the letter after it and
// a cedilla under the one before it where the old text shows neither. The
// mark takes no room: the word is as wide as its letters. Set as a glyph
// like any other, the mark stood in a gap of its own beside its letter.
TEST(ReplaceTest, MarksOfTheNewTextStandOverTheirLetters) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("new_marks.pdf"), out = Temp("new_marks_out.pdf");
  std::ofstream(in, std::ios::binary) << ComposedAccentsPdf();
  const std::string cedilla = "\xC2\xB8", dieresis = "\xC2\xA8";
  const std::string under = "\xCC\xA7", over = "\xCC\x88";  // as pdftotext reads them with their letters
  struct Case {
    std::string from, to, reads;
    int letters;  // of the new word, at 6 pt each
  };
  const Case cases[] = {
      {"fac" + cedilla + "ade", "fac" + cedilla + "ades", "fac" + under + "ades", 7},
      {"Z" + dieresis + "urich", "Z" + dieresis + "urichs", "Zu" + over + "richs", 7},
      {"here", "d" + dieresis + "uo", "du" + over + "o", 3},
      {"here", "garc" + cedilla + "on", "garc" + under + "on", 6},
  };
  for (const Case& c : cases) {
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1) << c.to;
    EXPECT_TRUE(counts.warnings.empty()) << c.to << ": " << counts.warnings.front();
    bool seen = false;
    for (const WordBox& w : PdfWordBoxes(out)) {
      if (w.text != c.reads) continue;
      seen = true;
      EXPECT_NEAR(w.xMax - w.xMin, 6.0 * c.letters, 0.3) << c.to;
    }
    EXPECT_TRUE(seen) << c.to << " reads " << kyv::testing::RunCommand("pdftotext -q '" + out + "' -");
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// In a Type 3 font of drawn glyphs (a, c, a dieresis) the new text goes in
// run by run, the letters the font lacks in a fallback face: a mark that
// ends its run waits for the letter the next run brings ("ca¨e", the "e"
// a fallback's), as it goes over the letter after it in its own run
// ("c¨ae"). Set by its run alone, the first stood over the "a" before it.
TEST(ReplaceTest, AMarkOverALetterOfAnotherFontsRunStandsOverThatLetter) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("run_marks.pdf"), out = Temp("run_marks_out.pdf");
  std::string widths = "[0.3";
  for (int code = 33; code <= 168; ++code) widths += code == 97 || code == 99 || code == 168 ? " 0.6" : " 0";
  const auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  std::ofstream(in, std::ios::binary) << kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 50] /Contents 4 0 R /Resources << /Font << /T3 5 0 R >> >> >>",
      stream("BT 10 20 Td /T3 14 Tf (ac ca) Tj ET"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0]"
      " /CharProcs << /a 6 0 R /c 7 0 R /dieresis 8 0 R /space 9 0 R >>"
      " /Encoding << /Type /Encoding /Differences [32 /space 97 /a 99 /c 168 /dieresis] >>"
      " /FirstChar 32 /LastChar 168 /Widths " + widths + " ] >>",
      stream("0.6 0 0 0 0.5 0.7 d1 0.05 0 0.45 0.7 re f"), stream("0.6 0 0 0 0.5 0.5 d1 0.05 0 0.45 0.5 re f"),
      stream("0.6 0 0.1 0.6 0.5 0.7 d1 0.1 0.6 0.1 0.1 re f 0.4 0.6 0.1 0.1 re f"), stream("0.3 0 0 0 0 0 d1")});
  const std::string dieresis = "\xC2\xA8", over = "\xCC\x88";
  // pdftotext reads a mark with the letter it stands over.
  const std::pair<std::string, std::string> cases[] = {{"ca" + dieresis + "e", "e" + over},
                                                       {"c" + dieresis + "ae", "a" + over}};
  for (const auto& [to, reads] : cases) {
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"ac", to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1) << to;
    const std::string text = kyv::testing::RunCommand("pdftotext -q '" + out + "' -");
    EXPECT_NE(text.find(reads), std::string::npos) << to << " reads " << text;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A TeX-like line of letters with marks Unicode composes into no one
// letter or composes from two: the map's tilde drawn first in a font of its
// own and raised over its "x", as math accents are (the text's font has no
// tilde accent), and "l\u01D8" (u with a
// dieresis and an acute over it) three times, the acute raised over the
// dieresis and drawn before the letter, then after it, and last both at
// one height; then a "u" with the dieresis raised over the acute.
std::string StackedMarksLinePdf() {
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (the map ) Tj ET\n"
      "BT /F2 10 Tf 120 702.5 Td (\\230) Tj ET\n"
      "BT /F1 10 Tf 120 700 Td (x and l) Tj ET\n"
      "BT /F1 10 Tf 162 703 Td (\\264) Tj ET\n"
      "BT /F1 10 Tf 162 700 Td [(\\250) 600 (u or l) (u) 600 (\\250)] TJ ET\n"
      "BT /F1 10 Tf 198 703 Td (\\264) Tj ET\n"
      "BT /F1 10 Tf 204 700 Td [( or l) (u) 600 (\\264) 600 (\\250) ( not l)] TJ ET\n"
      "BT /F1 10 Tf 276 703 Td (\\250) Tj ET\n"
      "BT /F1 10 Tf 276 700 Td [(u) 600 (\\264) ( here)] TJ ET\n";
  // The text's font has no tilde accent: the map's is the other font's.
  const std::string text_font = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 32 /LastChar 255 "
                                "/Widths " + MonoWidths(255) + " /Encoding << /Type /Encoding /BaseEncoding "
                                "/WinAnsiEncoding /Differences [152 /bullet] >> >>";
  const std::string accent_font = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
                                  "/FirstChar 32 /LastChar 255 /Widths " + MonoWidths(255) + " >>";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream", text_font,
       accent_font});
}

// The glyphs of a page as mutool traces them, in content order: each one's
// character and origin (y up).
struct TracedGlyph {
  std::string text;
  double x, y;
};
std::vector<TracedGlyph> TracedGlyphs(const std::string& pdf) {
  std::vector<TracedGlyph> out;
  const std::regex glyph("<g unicode=\"([^\"]*)\" glyph=\"[^\"]*\" x=\"([-\\d.e]+)\" y=\"([-\\d.e]+)\"");
  std::istringstream lines(kyv::testing::RunCommand("mutool trace '" + pdf + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, glyph)) out.push_back({m[1], std::stod(m[2]), std::stod(m[3])});
  }
  return out;
}

// Replace sets the new text's marks over their letters however they are
// typed: a combining mark the font has no glyph for goes in as the
// spacing accent it has, or as a copy of the old text's glyph of that
// accent (in a math accent's font), and a letter it lacks (where the old
// text drew its accents as glyphs of their own) as its letter and such
// accents, each over its letter and a second one over the first; the new word is as
// wide as its letters, the text after it keeps its place, and Find finds
// it again. The page's letters with two marks are all replaced, whichever
// order they were drawn in. A combining mark failed the replacement ("Some
// of the characters are unavailable"), marks stacked over one letter were
// laid out side by side when the line was set again (and found no more),
// and deleting a letter with two marks closed the text up into the word
// before it.
TEST(ReplaceTest, LettersWithMarksOfNoOneUnicodeLetterAreReplacedWithTheirMarksOverThem) {
  if (!Tools() || !test::ToolOnPath("mutool")) GTEST_SKIP() << "poppler, qpdf or mutool missing";
  const std::string in = Temp("stacked_marks.pdf"), out = Temp("stacked_marks_out.pdf");
  std::ofstream(in, std::ios::binary) << StackedMarksLinePdf();
  struct Case {
    std::string from, to;
    int replaced;
    std::string base;          // the new letter the marks stand over
    std::vector<std::string> marks;  // its marks as drawn, the lowest first
    std::string found;          // what Find finds of the new text afterwards
  };
  const std::string tilde = "\xCB\x9C", dieresis = "\xC2\xA8", grave = "`", acute = "\xC2\xB4";
  const Case cases[] = {
      {"x\xCC\x83", "y\xCC\x83", 1, "y", {tilde}, "y\xCC\x83"},
      {"l\xC7\x98", "l\xC7\x9C", 3, "u", {dieresis, grave}, "l\xC7\x9C"},
      {"lu\xCC\x88\xCC\x81", "lu\xCC\x88\xCC\x80", 3, "u", {dieresis, grave}, "l\xC7\x9C"},
  };
  for (const Case& c : cases) {
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, false, true, false}}, ReplaceSettings{}, &counts), 0)
        << c.to << ": " << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, c.replaced) << c.to;
    EXPECT_TRUE(counts.warnings.empty()) << c.to << ": " << counts.warnings.front();
    const std::vector<TracedGlyph> glyphs = TracedGlyphs(out);
    // Each new letter with its marks over it, drawn before or after it:
    // the lowest on its baseline or above it, the next one higher.
    int stacks = 0;
    for (size_t k = 0; k < glyphs.size(); ++k) {
      if (glyphs[k].text != c.base) continue;
      std::vector<TracedGlyph> over;
      for (size_t m = k >= 3 ? k - 3 : 0; m < std::min(glyphs.size(), k + 4); ++m) {
        if (m != k && std::fabs(glyphs[m].x - glyphs[k].x) < 0.05 &&
            std::find(c.marks.begin(), c.marks.end(), glyphs[m].text) != c.marks.end()) {
          over.push_back(glyphs[m]);
        }
      }
      if (over.size() != c.marks.size()) continue;
      std::sort(over.begin(), over.end(), [](const TracedGlyph& a, const TracedGlyph& b) { return a.y < b.y; });
      bool stacked = over[0].y > glyphs[k].y - 0.01;
      for (size_t m = 0; m < over.size(); ++m) {
        stacked = stacked && over[m].text == c.marks[m] && (m == 0 || over[m].y > over[m - 1].y + 0.5);
      }
      stacks += stacked ? 1 : 0;
    }
    EXPECT_EQ(stacks, c.replaced) << c.to;
    // The words after the new ones stand where they did: nothing closed up.
    const std::vector<WordBox> words = PdfWordBoxes(out);
    for (const char* w : {"and", "not", "here"}) {
      const auto at = std::find_if(words.begin(), words.end(), [&](const WordBox& b) { return b.text == w; });
      ASSERT_NE(at, words.end()) << c.to << ": " << w;
      EXPECT_NEAR(at->xMin, std::string(w) == "and" ? 132 : std::string(w) == "not" ? 246 : 288, 1.0)
          << c.to << ": " << w;
    }
    FindOptions o{};
    o.whole_words = true;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(out, c.found, o, &found), 0) << yzvErrorMessage();
    EXPECT_EQ(int(found.size()), c.replaced) << c.to;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A longer word on the third line of a justified paragraph re-breaks the
// lines from there on; the two lines above keep their words, their places
// and their ends, with no hyphen of the justifier's.
TEST(ReplaceTest, JustifiedLinesAboveAnEditKeepTheirBreaks) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("kept_lines.pdf"), out = Temp("kept_lines_out.pdf");
  std::ofstream(in, std::ios::binary) << WideSpacedParagraphPdf(true);
  const std::vector<WordBox> before = PdfWordBoxes(in);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"uniform", "uniformities", true, true, false}}, ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<WordBox> after = PdfWordBoxes(out);
  ASSERT_GE(after.size(), 18u);
  for (size_t k = 0; k < 18; ++k) {
    EXPECT_EQ(after[k].text, before[k].text);
    EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.3) << before[k].text;
    EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.3) << before[k].text;
  }
  for (const WordBox& w : after) EXPECT_NE(w.text.back(), '-') << w.text;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A word that comes to stand alone on a justified line is letter-spaced no
// wider than the letter spacing allows: it stays short of the measure
// rather than spread across the column letter by letter.
TEST(ReplaceTest, AWordAloneOnAJustifiedLineIsNotSpreadAcrossTheColumn) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("lone_word.pdf"), out = Temp("lone_word_out.pdf");
  std::ofstream(in, std::ios::binary) << WideSpacedParagraphPdf(true);
  // 53 letters of 5 pt, 265 pt: with the 60 pt word after it too wide for
  // the 300 pt line even closed up, so it stands alone there.
  const std::string lone(53, 'q');
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"india juliett kilo lima mike", lone + " " + std::string(12, 'w'), true, true,
                                        false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  bool seen = false;
  for (const WordBox& w : PdfWordBoxes(out)) {
    if (w.text != lone) continue;
    seen = true;
    // At most a tenth of each letter's advance between letters: 265 + 52 x 0.5.
    EXPECT_LE(w.xMax - w.xMin, 291.1) << "spread to " << w.xMax - w.xMin;
    EXPECT_GE(w.xMax - w.xMin, 264.9);
  }
  EXPECT_TRUE(seen);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A heading set in one paragraph with the smaller body lines below it:
// after a replace the body lines keep their own line pitch, none laid over
// another, and the page reads in its order.
TEST(ReplaceTest, BodyLinesUnderALargerHeadingKeepTheirPlaces) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("pdfium-barcode_test.pdf"), out = Temp("heading_body_out.pdf");
  if (access(in.c_str(), R_OK) != 0) GTEST_SKIP() << in << " missing";
  std::vector<std::string> want;
  for (const WordBox& w : PdfWordBoxes(in)) want.push_back(w.text == "the" ? "THE" : w.text);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 7);
  const std::vector<WordBox> after = PdfWordBoxes(out);
  EXPECT_EQ(Texts(after), want);
  // Words of different lines do not overlap.
  for (size_t a = 0; a < after.size(); ++a) {
    for (size_t b = a + 1; b < after.size(); ++b) {
      if (std::fabs(after[a].yMin - after[b].yMin) < 0.5) continue;
      const bool across = after[a].xMin < after[b].xMax && after[b].xMin < after[a].xMax;
      const bool down = after[a].yMin < after[b].yMax && after[b].yMin < after[a].yMax;
      EXPECT_FALSE(across && down) << after[a].text << " over " << after[b].text;
    }
  }
  std::remove(out.c_str());
}

// The words' letters and digits, in small letters, sorted.
std::string Letters(const std::vector<WordBox>& words) {
  std::string out;
  for (const WordBox& w : words) {
    for (char ch : w.text) {
      if (std::isalnum(static_cast<unsigned char>(ch))) out += char(std::tolower(static_cast<unsigned char>(ch)));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Pairs of words of different lines whose boxes overlap.
int Overlaps(const std::vector<WordBox>& words) {
  int n = 0;
  for (size_t a = 0; a < words.size(); ++a) {
    for (size_t b = a + 1; b < words.size(); ++b) {
      if (std::fabs(words[a].yMin - words[b].yMin) < 0.5) continue;
      const bool across = words[a].xMin < words[b].xMax - 0.5 && words[b].xMin < words[a].xMax - 0.5;
      const bool down = words[a].yMin < words[b].yMax - 0.5 && words[b].yMin < words[a].yMax - 0.5;
      if (across && down) ++n;
    }
  }
  return n;
}

// A slide of program code: each line ends with a forced break where its
// text ends, and the capitals of "THE" come from a fallback font a little
// wider than the subset's. A line so ended has no measure of its own to
// keep to: the longer line stays whole within its box, nothing wraps, the
// box is not shrunk to fit, and no line is laid over the clipped line
// below it.
TEST(ReplaceTest, LinesEndedByForcedBreaksKeepTheirWordsWhenAReplacementIsWider) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string corpus = kyv::testing::CorpusPath("pdfcpu-GoForOptimization.pdf");
  if (access(corpus.c_str(), R_OK) != 0) GTEST_SKIP() << corpus << " missing";
  const std::string in = Temp("code_slide.pdf"), out = Temp("code_slide_out.pdf");
  ASSERT_EQ(std::system(("qpdf '" + corpus + "' --pages . 7 -- '" + in + "'").c_str()), 0);
  const std::vector<WordBox> before = PdfWordBoxes(in);
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  const std::vector<WordBox> after = PdfWordBoxes(out);
  const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
    for (const WordBox& w : words) {
      if (w.text == text) return w;
    }
    ADD_FAILURE() << text << " missing";
    return WordBox{};
  };
  // Each line's last word stays on its line, and every word of the lines
  // that hold no replacement keeps its box (set smaller, they moved up).
  const struct {
    const char* first;
    const char* last;
  } lines[] = {{"Controls", "process"}, {"PrintLevel", "off"}, {"FinalBox", "Captures"}, {"Structures", "list"}};
  for (const auto& l : lines) {
    SCOPED_TRACE(l.last);
    const WordBox a = find(after, l.first), b = find(after, l.last);
    EXPECT_NEAR(a.yMin, b.yMin, 0.5);
    EXPECT_NEAR(a.yMin, find(before, l.first).yMin, 0.5);
  }
  for (const char* word : {"IMPACT", "Sum", "Solve(AlphaIn", "featol)"}) {
    SCOPED_TRACE(word);
    const WordBox was = find(before, word), now = find(after, word);
    EXPECT_NEAR(now.xMin, was.xMin, 0.3);
    EXPECT_NEAR(now.xMax, was.xMax, 0.3);
    EXPECT_NEAR(now.yMin, was.yMin, 0.3);
    EXPECT_NEAR(now.yMax - now.yMin, was.yMax - was.yMin, 0.3);
  }
  // The fallback font's boxes reach its face's ascent and descent, within
  // the line pitch: no two words' boxes meet that did not before, each
  // "THE" included and all of them together.
  EXPECT_LE(Overlaps(after), Overlaps(before));
  std::vector<WordBox> others;
  for (const WordBox& w : after) {
    if (w.text != "THE") others.push_back(w);
  }
  EXPECT_LE(Overlaps(others), Overlaps(before));
  for (const WordBox& w : after) {
    if (w.text != "THE") continue;
    others.push_back(w);
    EXPECT_LE(Overlaps(others), Overlaps(before)) << w.text << " at " << w.xMin << ", " << w.yMin;
    others.pop_back();
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Justified two-column text the file broke line by line (each line ends
// with a forced break at the column's measure): a line made wider by the
// replacement keeps to its column's measure, never set across the gutter
// over the column beside it.
TEST(ReplaceTest, JustifiedLinesEndedByForcedBreaksKeepToTheirColumn) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string corpus = kyv::testing::CorpusPath("pdfjs-highlights.pdf");
  if (access(corpus.c_str(), R_OK) != 0) GTEST_SKIP() << corpus << " missing";
  const std::string in = Temp("two_columns.pdf"), out = Temp("two_columns_out.pdf");
  const int split = WEXITSTATUS(std::system(("qpdf '" + corpus + "' --pages . 3 -- '" + in + "' 2>/dev/null").c_str()));
  ASSERT_TRUE(split == 0 || split == 3) << split;  // 3: qpdf warned about the file's streams
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  // Below the figures the page is set in two columns, the left one ending
  // at 293 and the right one starting at 317.
  const auto count = [](const std::vector<WordBox>& words, int* left, int* right) {
    *left = *right = 0;
    for (const WordBox& w : words) {
      if (w.yMin < 560) continue;
      if (w.xMin > 305) {
        ++*right;
        continue;
      }
      // A word broken after a hyphen at a line's end counts once, broken
      // or set whole on one line.
      if (w.text.size() < 2 || w.text.back() != '-') ++*left;
      EXPECT_LT(w.xMax, 312) << w.text << " at " << w.xMin << ", " << w.yMin;
    }
  };
  int left_before = 0, right_before = 0, left_after = 0, right_after = 0;
  count(PdfWordBoxes(in), &left_before, &right_before);
  count(PdfWordBoxes(out), &left_after, &right_after);
  EXPECT_GT(left_before, 100);
  EXPECT_EQ(left_after, left_before);
  EXPECT_EQ(right_after, right_before);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The same page: a justified line the file ended with a break at the
// column's measure ("... if all guards are passed, the" over "trace has
// the required program semantics.") carries a word a wider replacement
// pushes off it over to the next line, never onto a line of its own (or
// keeps it, where the line's own gaps close up far enough), and
// the lines of program text above stay the lines they were: "st" starts
// the line after "record", never the wrapped rest of it.
TEST(ReplaceTest, FullLinesEndedByBreaksCarryOverAndProgramLinesStayApart) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string corpus = kyv::testing::CorpusPath("pdfjs-highlights.pdf");
  if (access(corpus.c_str(), R_OK) != 0) GTEST_SKIP() << corpus << " missing";
  const std::string in = Temp("carry_over.pdf"), out = Temp("carry_over_out.pdf");
  const int split = WEXITSTATUS(std::system(("qpdf '" + corpus + "' --pages . 3 -- '" + in + "' 2>/dev/null").c_str()));
  ASSERT_TRUE(split == 0 || split == 3) << split;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  const auto index_of = [](const std::vector<WordBox>& words, const std::string& text, size_t from = 0) {
    for (size_t k = from; k < words.size(); ++k) {
      if (words[k].text == text) return k;
    }
    ADD_FAILURE() << text << " missing";
    return words.size() - 1;
  };
  // Each line of the left column below the figures holds more than one word.
  std::vector<std::pair<float, int>> lines;
  for (const WordBox& w : after) {
    if (w.yMin < 560 || w.xMin > 305) continue;
    bool met = false;
    for (auto& [top, words] : lines) {
      if (std::fabs(top - w.yMin) < 2) {
        ++words;
        met = true;
      }
    }
    if (!met) lines.push_back({w.yMin, 1});
  }
  for (const auto& [top, words] : lines) EXPECT_GT(words, 1) << "line at " << top;
  const size_t passed = index_of(after, "passed,");
  ASSERT_LT(passed + 2, after.size());
  EXPECT_EQ(after[passed + 1].text, "THE");
  EXPECT_EQ(after[passed + 2].text, "trace");
  // "THE" stays after "passed," where the line's own gaps close up far
  // enough to hold it inside the column, or goes over with "trace".
  if (std::fabs(after[passed + 1].yMin - after[passed].yMin) < 0.5) {
    EXPECT_LT(after[passed + 1].xMax, 294);
    EXPECT_GT(after[passed + 2].yMin, after[passed].yMin + 5);
  } else {
    EXPECT_NEAR(after[passed + 1].yMin, after[passed + 2].yMin, 0.5);
    EXPECT_GT(after[passed + 1].yMin, after[passed].yMin + 5);
  }
  // The program lines: "st" keeps its place at the start of its line.
  const size_t st_before = index_of(before, "st"), st_after = index_of(after, "st");
  EXPECT_NEAR(after[st_after].xMin, before[st_before].xMin, 0.3);
  EXPECT_NEAR(after[st_after].yMin, before[st_before].yMin, 0.3);
  EXPECT_EQ(after[st_after - 1].text, "record");
  EXPECT_LT(after[st_after - 1].yMin, after[st_after].yMin - 5);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Pages of a three-column form in justified text, set tight: lines the
// breaker closes up within the half point it breaks with to spare stay in
// their column (set at their natural width they ran into the next one and
// read as one line with it), and a box grown by a line is held above the
// box below it, no line laid over another.
TEST(ReplaceTest, ClosedUpLinesStayInTheirColumnAndGrownBoxesOverNone) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string corpus = kyv::testing::CorpusPath("pdflib-linearized_with_object_streams.pdf");
  if (access(corpus.c_str(), R_OK) != 0) GTEST_SKIP() << corpus << " missing";
  const struct {
    int page;
    double columnLeft, columnRight;  // a column whose lines are checked, 0 for none
  } cases[] = {{154, 220, 392}, {96, 0, 0}, {197, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const std::string in = Temp("form_page.pdf"), out = Temp("form_page_out.pdf");
    ASSERT_EQ(std::system(("qpdf '" + corpus + "' --pages . " + std::to_string(c.page) + " -- '" + in + "'").c_str()), 0);
    const std::vector<WordBox> before = PdfWordBoxes(in);
    double measure = 0;
    for (const WordBox& w : before) {
      if (w.xMin >= c.columnLeft && w.xMin < c.columnRight) measure = std::max(measure, w.xMax);
    }
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, nullptr), 0)
        << yzvErrorMessage();
    const std::vector<WordBox> after = PdfWordBoxes(out);
    // Every letter is there still (lines broken anew hyphenate elsewhere).
    EXPECT_EQ(Letters(after), Letters(before));
    for (const WordBox& w : after) {
      if (c.columnRight > 0 && w.xMin >= c.columnLeft && w.xMin < c.columnRight) {
        EXPECT_LE(w.xMax, measure + 0.6) << w.text;
      }
    }
    EXPECT_LE(Overlaps(after), Overlaps(before));
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A column 300 points wide in a font of three widths (capitals 7 points,
// other letters and digits 5, a space 2.5, the rest 3): a justified
// paragraph, the paragraph under test, a one-line paragraph and a last
// justified one. Lines are 12 apart, paragraphs 18. A line given a measure
// is justified to it by word spacing.
struct ColumnLine {
  double x;
  const char* text;
  double measure;  // right edge to justify to, 0 for natural width
};
double ThreeWidths(char ch) {
  if (ch >= 'A' && ch <= 'Z') return 7;
  if (ch == ' ') return 2.5;
  return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ? 5 : 3;
}
std::string ColumnPdf(const std::vector<ColumnLine>& test_para, const char* item = "2. The other cat will not claim the dog.") {
  std::vector<std::vector<ColumnLine>> paras = {
      {{72, "alpha bravo charlie delta echo foxtrot golf hotel", 372},
       {72, "india juliett kilo lima mike november oscar papa", 372},
       {72, "romeo sierra tango uniform.", 0}},
      test_para,
      {{82, item, 0}},
      {{72, "victor whiskey xray yankee zulu alpha bravo the", 372}, {72, "charlie delta echo.", 0}}};
  std::string content;
  double y = 700;
  for (const auto& para : paras) {
    for (const ColumnLine& l : para) {
      const std::string t = l.text;
      double natural = 0;
      for (char ch : t) natural += ThreeWidths(ch);
      const double spaces = double(std::count(t.begin(), t.end(), ' '));
      const double tw = l.measure > 0 ? (l.measure - l.x - natural) / spaces : 0;
      content += "BT /F1 10 Tf " + std::to_string(tw) + " Tw " + std::to_string(l.x) + " " + std::to_string(y) +
                 " Td (" + t + ") Tj ET\n";
      y -= 12;
    }
    y -= 6;
  }
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " " + std::to_string(int(ThreeWidths(char(c)) * 100));
  widths += " ]";
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>");
}

// A paragraph of two lines that both end at the measure reads by its
// other marks: with the first indented and ending in a word broken by a
// hyphen it is justified text (a numbered item here) and keeps its first
// line's indent, its lines' starts and its lines; without the hyphen it
// may be set right-aligned, and then it keeps its right edge.
TEST(ReplaceTest, ATwoLineParagraphToTheMeasureKeepsItsAlignment) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* name;
    std::vector<ColumnLine> para;
    const char* first;  // the paragraph's first word
    const char* second;  // the first word of its second line
  };
  const Case cases[] = {
      {"justified, first line indented",
       {{82, "1. The cat can claim the dog as a depend-", 372}, {72, "ent without regard to any rule, such as pay of sup.", 372}},
       "1.", "ent"},
      {"right-aligned", {{222, "Signed at the office", 0}, {162, "by a clerk of the court", 0}}, "Signed", "by"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ColumnLine> para = c.para;
    if (c.para[0].measure == 0) {
      // Right-aligned: each line starts where it ends at 372.
      for (ColumnLine& l : para) {
        double w = 0;
        for (const char* p = l.text; *p; ++p) w += ThreeWidths(*p);
        l.x = 372 - w;
      }
    }
    const std::string in = Temp("two_line_para.pdf"), out = Temp("two_line_para_out.pdf");
    std::ofstream(in, std::ios::binary) << ColumnPdf(para);
    const std::vector<WordBox> before = PdfWordBoxes(in);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_GE(counts.replaced, 3);
    const std::vector<WordBox> after = PdfWordBoxes(out);
    auto find = [](const std::vector<WordBox>& words, const char* text) {
      const auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
      return it == words.end() ? WordBox{} : *it;
    };
    const WordBox first0 = find(before, c.first), first1 = find(after, c.first);
    const WordBox second0 = find(before, c.second), second1 = find(after, c.second);
    ASSERT_FALSE(first1.text.empty());
    ASSERT_FALSE(second1.text.empty());
    if (c.para[0].measure > 0) {
      EXPECT_NEAR(first1.yMin, first0.yMin, 0.3);
      EXPECT_NEAR(second1.yMin, second0.yMin, 0.3);
      EXPECT_NEAR(first1.xMin, first0.xMin, 0.3);
      EXPECT_NEAR(second1.xMin, second0.xMin, 0.3);
      // The paragraph keeps its two lines: its last word on the second.
      EXPECT_NEAR(find(after, "sup.").yMin, second0.yMin, 0.3);
    } else {
      // Its lines may be set smaller to fit, or broken anew where the
      // paragraph below moved down to make room, but each ends where they
      // ended.
      EXPECT_GT(second1.yMin, first1.yMin);
      std::map<long, double> ends;  // each line's (its top) last word's end
      bool in_paragraph = false;
      for (const WordBox& w : after) {
        in_paragraph = in_paragraph || w.text == "Signed";
        if (!in_paragraph) continue;
        double& end = ends[std::lround(w.yMin)];
        end = std::max(end, w.xMax);
        if (w.text == "court") break;
      }
      EXPECT_GE(ends.size(), 2u);
      for (const auto& [top, end] : ends) EXPECT_NEAR(end, 372, 1) << "the line at " << top;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A justified paragraph of three lines, 300 points wide in the font of
// three widths, whose last line holds `last` at its natural width.
std::string LastLinePdf(const std::string& last) {
  std::vector<ColumnLine> para = {{72, "alpha bravo charlie delta echo foxtrot golf hotel", 372},
                                  {72, "india juliett kilo lima mike november oscar papa", 372}};
  para.push_back({72, last.c_str(), 0});
  std::string content;
  double y = 700;
  for (const ColumnLine& l : para) {
    const std::string t = l.text;
    double natural = 0;
    for (char ch : t) natural += ThreeWidths(ch);
    const double tw = l.measure > 0 ? (l.measure - l.x - natural) / double(std::count(t.begin(), t.end(), ' ')) : 0;
    content += "BT /F1 10 Tf " + std::to_string(tw) + " Tw 72 " + std::to_string(y) + " Td (" + t + ") Tj ET\n";
    y -= 12;
  }
  content += "BT /F1 10 Tf 72 500 Td (Another block far below) Tj ET\n";
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " " + std::to_string(int(ThreeWidths(char(c)) * 100));
  widths += " ]";
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>");
}

// A last line that grows past the measure by less than its spaces and
// letter gaps may close up is kept whole and closed up to the measure: set
// at its natural width it ran past the column's edge (into the next
// column's text, which pdftotext then read as one line with it).
TEST(ReplaceTest, ALastLineGrownPastTheMeasureStaysInsideIt) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (const char* last : {"romeo sierra the tango uniform victor whiskey xray yankee zuluss",
                           "romeo the sierra the tango uniform victor whiskey xray yankee zu"}) {
    SCOPED_TRACE(last);
    const std::string in = Temp("last_line.pdf"), out = Temp("last_line_out.pdf");
    std::ofstream(in, std::ios::binary) << LastLinePdf(last);
    const std::vector<WordBox> before = PdfWordBoxes(in);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    const std::vector<WordBox> after = PdfWordBoxes(out);
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < before.size(); ++k) {
      EXPECT_EQ(after[k].text, before[k].text == "the" ? "THE" : before[k].text);
      EXPECT_LE(after[k].xMax, 372.5) << after[k].text;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A line alone in its paragraph (a numbered item) in a justified column
// whose frame reaches past the column: grown past the measure the other
// lines share, it wraps inside it and the paragraph below moves down,
// where it ran on past the column's edge.
TEST(ReplaceTest, AOneLineParagraphGrownPastItsColumnWrapsInsideIt) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("one_line_item.pdf"), out = Temp("one_line_item_out.pdf");
  std::ofstream(in, std::ios::binary)
      << ColumnPdf({{82, "1. The cat can claim the dog as a depend-", 372}, {72, "ent without regard to any rule, such as pay of sup.", 372}},
                   "2. The other parent will not claim the dog as a dependents okay.");
  const std::vector<WordBox> before = PdfWordBoxes(in);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  const std::vector<WordBox> after = PdfWordBoxes(out);
  ASSERT_EQ(after.size(), before.size());
  double item_y = 0, okay_y = 0, victor_before = 0, victor_after = 0;
  for (size_t k = 0; k < after.size(); ++k) {
    EXPECT_LE(after[k].xMax, 372.5) << after[k].text;
    if (after[k].text == "2.") item_y = after[k].yMin;
    if (after[k].text == "okay.") okay_y = after[k].yMin;
    if (after[k].text == "victor") victor_after = after[k].yMin;
    if (before[k].text == "victor") victor_before = before[k].yMin;
  }
  EXPECT_GT(okay_y, item_y + 6);
  EXPECT_GT(victor_after, victor_before + 6);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Four matches on one justified line, set again once after the last: the
// line takes their growth by closing its gaps as far as the paragraph's
// next line holds its own, and keeps its break and the file's hyphen
// ("depend-" / "ent"), where held to the closing a single edit may make it
// moved "depend-" whole to the next line and the paragraph grew a line. A
// line that cannot take its growth even so moves its break, and only that.
TEST(ReplaceTest, SeveralMatchesOnALineKeepItsBreakWhereItsParagraphsGapsTakeThem) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const struct {
    const char* name;
    const char* to;
    bool keeps;  // the first line keeps its break
  } cases[] = {{"within the paragraph's gaps", "THE", true}, {"past them", "THE OTHER", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Temp("several_on_a_line.pdf"), out = Temp("several_on_a_line_out.pdf");
    std::ofstream(in, std::ios::binary) << ColumnPdf({{72, "the ox and the cat, the dog and the hen sat in a barn at depend-", 372},
                                                      {72, "ent upon a rule, such as a big set of words for a long line of texts", 372},
                                                      {72, "and a last line.", 0}});
    const std::vector<WordBox> before = PdfWordBoxes(in);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    const std::vector<WordBox> after = PdfWordBoxes(out);
    const auto find = [](const std::vector<WordBox>& words, const std::string& text) -> const WordBox* {
      for (const WordBox& w : words) {
        if (w.text == text) return &w;
      }
      return nullptr;
    };
    for (const WordBox& w : after) EXPECT_LE(w.xMax, 372.5) << w.text;
    const WordBox *ent_before = find(before, "ent"), *last_before = find(before, "last");
    ASSERT_TRUE(ent_before && last_before);
    const WordBox* last_after = find(after, "last");
    ASSERT_TRUE(last_after);
    if (c.keeps) {
      // The same words, each line's first where it was, and no line more.
      ASSERT_EQ(after.size(), before.size());
      const WordBox* ent_after = find(after, "ent");
      ASSERT_TRUE(ent_after);
      EXPECT_NEAR(ent_after->xMin, ent_before->xMin, 0.05);
      EXPECT_NEAR(ent_after->yMin, ent_before->yMin, 0.05);
      EXPECT_TRUE(find(after, "depend-"));
      EXPECT_NEAR(last_after->yMin, last_before->yMin, 0.05);
    } else {
      // Its last words go over to the next line, which takes them at its
      // start; every word stays, the hyphenated one whole or broken.
      const WordBox* ent_after = find(after, "ent");
      EXPECT_FALSE(ent_after && std::fabs(ent_after->xMin - ent_before->xMin) < 0.05);
      for (const WordBox& w : before) {
        if (w.text == "the" || w.text == "depend-" || w.text == "ent") continue;
        EXPECT_TRUE(find(after, w.text)) << w.text;
      }
      EXPECT_TRUE(find(after, "dependent") || (find(after, "depend-") && ent_after));
      // The words carried over reach the last line, ahead of its own.
      EXPECT_TRUE(last_after->yMin > last_before->yMin + 6 || last_after->xMin > last_before->xMin + 20);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// The same, on a line whose gap after a full stop the file set narrower
// than its others (a kern inside its TJ): the line closes up to keep its
// break, but that gap no further than the narrowest gap its paragraph
// holds. Closed in proportion to the line's usual gap instead, it ran into
// the next word and the two read as one ("noon.It").
TEST(ReplaceTest, AKeptLinesNarrowGapClosesNoFurtherThanItsParagraphsNarrowest) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const auto natural = [](const std::string& t) {
    double n = 0;
    for (char ch : t) n += ThreeWidths(ch);
    return n;
  };
  const auto spaces = [](const std::string& t) { return double(std::count(t.begin(), t.end(), ' ')); };
  const std::string first_a = "the ox and the cat sat by the barn at noon.", first_b = " It was hot for the";
  const std::string second = "all of us in a big red barn far out on a long road in some towns ok";
  const std::string last = "and a last line.";
  const double kern = 145;  // the gap after "noon." narrowed by 1.45 points
  const double tw1 = (300 - natural(first_a + first_b) + kern / 100) / (spaces(first_a) + spaces(first_b));
  const double tw2 = (300 - natural(second)) / spaces(second);
  std::string content;
  content += "BT /F1 10 Tf 72 700 Td (alpha bravo charlie delta.) Tj ET\n";
  content += "BT /F1 10 Tf " + std::to_string(tw1) + " Tw 72 676 Td [(" + first_a + ") " + std::to_string(int(kern)) + " (" +
             first_b + ")] TJ ET\n";
  content += "BT /F1 10 Tf " + std::to_string(tw2) + " Tw 72 664 Td (" + second + ") Tj ET\n";
  content += "BT /F1 10 Tf 72 652 Td (" + last + ") Tj ET\n";
  content += "BT /F1 10 Tf 72 500 Td (Another block far below) Tj ET\n";
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " " + std::to_string(int(ThreeWidths(char(c)) * 100));
  widths += " ]";
  const std::string in = Temp("narrow_gap.pdf"), out = Temp("narrow_gap_out.pdf");
  std::ofstream(in, std::ios::binary) << OneFontPagePdf(
      content, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
               "/LastChar 126 /Widths " + widths + " >>");
  const std::vector<WordBox> before = PdfWordBoxes(in);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  const std::vector<WordBox> after = PdfWordBoxes(out);
  // The paragraph's narrowest gap as the file set it (its last line's, at
  // the font's space).
  double narrowest = 1e9;
  for (size_t k = 0; k + 1 < before.size(); ++k) {
    if (std::fabs(before[k].yMin - before[k + 1].yMin) < 0.5 && before[k].yMin > 100 && before[k].yMin < 150) {
      narrowest = std::min(narrowest, before[k + 1].xMin - before[k].xMax);
    }
  }
  ASSERT_LT(narrowest, 3);
  bool noon = false, it = false;
  for (size_t k = 0; k < after.size(); ++k) {
    noon = noon || after[k].text == "noon.";
    it = it || after[k].text == "It";
    EXPECT_LE(after[k].xMax, 372.5) << after[k].text;
    if (k + 1 < after.size() && std::fabs(after[k].yMin - after[k + 1].yMin) < 0.5 && after[k].yMin < 150) {
      // Less the letter gaps' own closing, at most a few tenths.
      EXPECT_GE(after[k + 1].xMin - after[k].xMax, narrowest - 0.5) << after[k].text << " " << after[k + 1].text;
    }
  }
  EXPECT_TRUE(noon && it) << "the words after the full stop read as one";
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A paragraph whose third line is numbers parted by positioning alone, no
// space character between them ("1 3 5 7 9", as a printer's key is set).
std::string PositionedNumbersPdf() {
  const char* lines[] = {"alpha bravo charlie delta echo foxtrot golf hotel", "india juliett kilo lima mike november the papa",
                         nullptr, "romeo sierra tango."};
  std::string content;
  for (int k = 0; k < 4; ++k) {
    const std::string y = std::to_string(700 - 12 * k);
    if (!lines[k]) {
      content += "BT /F1 10 Tf 72 " + y + " Td [(1) -1500 (3) -1500 (5) -1500 (7) -1500 (9)] TJ ET\n";
      continue;
    }
    const std::string t = lines[k];
    double natural = 0;
    for (char ch : t) natural += ThreeWidths(ch);
    const double tw = k < 3 ? (300 - natural) / double(std::count(t.begin(), t.end(), ' ')) : 0;
    content += "BT /F1 10 Tf " + std::to_string(tw) + " Tw 72 " + y + " Td (" + t + ") Tj ET\n";
  }
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " " + std::to_string(int(ThreeWidths(char(c)) * 100));
  widths += " ]";
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>");
}

// A word pushed down onto the line of positioned numbers sets that line
// again: the gaps between the numbers are kept as word spaces, where they
// were closed up into one number ("13579").
TEST(ReplaceTest, WordsPartedByPositioningAloneStayApartWhenTheirLineIsSetAgain) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("positioned_numbers.pdf"), out = Temp("positioned_numbers_out.pdf");
  std::ofstream(in, std::ios::binary) << PositionedNumbersPdf();
  std::vector<std::string> want;
  for (const WordBox& w : PdfWordBoxes(in)) want.push_back(w.text == "the" ? "THE" : w.text);
  ASSERT_EQ(std::count(want.begin(), want.end(), "5"), 1);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  // The same words (pdftotext reads the widely spaced lines in an order
  // of its own).
  std::vector<std::string> got = Texts(PdfWordBoxes(out));
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A line of words and formulas, each word and symbol a string of its own
// set apart by position, 0.36 em (as a formula's operators stand, and its
// words): "Sind a = b und c = d + e, so ist es". Its fonts give the
// space code as wide as a letter, half an em, as fonts of formulas may.
std::string FormulaLinePdf() {
  const std::pair<int, std::string> pieces[] = {{1, "Sind"}, {2, "a"}, {1, "="}, {2, "b"}, {1, "und"}, {2, "c"},
                                                {1, "="},    {2, "d"}, {1, "+"}, {2, "e"}};
  std::string content = "BT\n";
  double x = 72;
  for (const auto& [font, text] : pieces) {
    content += "/F" + std::to_string(font) + " 10 Tf 1 0 0 1 " + std::to_string(x) + " 700 Tm (" + text + ") Tj\n";
    x += 5.0 * double(text.size()) + 3.6;
  }
  content += "/F1 10 Tf 1 0 0 1 " + std::to_string(x - 3.6) + " 700 Tm [(,) -360 (so) -360 (ist) -360 (es)] TJ\nET\n";
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 500";
  widths += " ]";
  const std::string font = " /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths " + widths + " >>";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica" + font,
       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic" + font});
}

// The words of a line of formulas are words of their own, as the page
// reads: found whole and replaced. Their gaps, the line's most frequent,
// were taken for its letter spacing, and the line read as one word
// ("Sinda=bundc=d+e,soistes").
TEST(ReplaceTest, WordsBetweenFormulasSetApartByPositionAreWholeWords) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("formula_line.pdf"), out = Temp("formula_line_out.pdf");
  std::ofstream(in, std::ios::binary) << FormulaLinePdf();
  const std::vector<std::string> read = Texts(PdfWordBoxes(in));
  ASSERT_EQ(read, (std::vector<std::string>{"Sind", "a", "=", "b", "und", "c", "=", "d", "+", "e,", "so", "ist", "es"}));
  FindOptions options{};
  options.match_case = true;
  options.whole_words = true;
  for (const char* word : {"Sind", "und", "so", "ist", "es"}) {
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(in, word, options, &found), 0) << yzvErrorMessage();
    EXPECT_EQ(found.size(), 1u) << word;
  }
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"ist", "war", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  std::vector<std::string> want = read;
  want[11] = "war";
  EXPECT_EQ(Texts(PdfWordBoxes(out)), want) << test::PdfText(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A justified paragraph whose sentences are parted by positioning alone,
// no space glyph after the full stop, a gap of `gap` thousandths of an em:
// 0.11 em, narrower than the engine's word gap, or 0.125 em, about as
// narrow as one; wide enough for a reader to take for one ("RPI. The").
// Glyphs 5 points, a space 2.5, lines 300 points wide, set full by word
// spacing.
std::string PositionedSentencesPdf(int gap) {
  const std::vector<std::vector<std::string>> lines = {
      {"Jesse was contacted by the dean at RPI.", "The dean said that a suit"},
      {"was coming.", "Jesse had built no part of that engine.", "He had only"},
      {"fixed it up so that it ran.", "That was all he did.", "The firm said that"},
      {"he had made it.", "Then it sued him for that."}};
  std::string content;
  for (size_t k = 0; k < lines.size(); ++k) {
    double natural = gap / 100.0 * double(lines[k].size() - 1);
    int spaces = 0;
    for (const std::string& part : lines[k]) {
      const int n = int(std::count(part.begin(), part.end(), ' '));
      natural += 5.0 * double(part.size() - size_t(n)) + 2.5 * n;
      spaces += n;
    }
    const double tw = k + 1 == lines.size() ? 0 : (300 - natural) / spaces;
    content += "BT /F1 10 Tf " + std::to_string(tw) + " Tw 72 " + std::to_string(700 - 13 * int(k)) + " Td [";
    for (size_t j = 0; j < lines[k].size(); ++j) {
      content += (j ? " -" + std::to_string(gap) + " (" : std::string("(")) + lines[k][j] + ")";
    }
    content += "] TJ ET\n";
  }
  return EvenWidthsPagePdf(content, 250);
}

// Longer words set the paragraph again on tight lines, their letters
// closed up: the gaps between the sentences keep their width, and every
// sentence's first word stays a word of its own. The letter spacing
// closed the gaps up with the glyphs' own advances (a gap read as no word
// gap) or after them (one read as a word gap, with a space made for it)
// until the words ran together ("coming.Jesse").
TEST(ReplaceTest, SentencesPartedByPositioningStayApartOnClosedUpLines) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const struct {
    int gap;
    const char* to;
  } cases[] = {{110, "thatxxxxxx"}, {125, "thatxxxxxxx"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap);
    const std::string in = Temp("positioned_sentences.pdf"), out = Temp("positioned_sentences_out.pdf");
    std::ofstream(in, std::ios::binary) << PositionedSentencesPdf(c.gap);
    std::vector<std::string> want;
    for (const WordBox& w : PdfWordBoxes(in)) {
      want.push_back(w.text == "that" ? c.to : w.text == "that." ? std::string(c.to) + "." : w.text);
    }
    ASSERT_EQ(std::count(want.begin(), want.end(), "Jesse"), 2) << test::PdfText(in);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"that", c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 5);
    const std::vector<WordBox> after = PdfWordBoxes(out);
    EXPECT_EQ(Texts(after), want) << test::PdfText(out);
    // Each gap after a full stop, on the line it stands on, is as wide as
    // a reader's word gap.
    int gaps = 0;
    for (size_t k = 0; k + 1 < after.size(); ++k) {
      const std::string& t = after[k].text;
      if (t.back() != '.' || std::fabs(after[k + 1].yMin - after[k].yMin) > 0.5) continue;
      EXPECT_GT(after[k + 1].xMin - after[k].xMax, 1.05) << t << " " << after[k + 1].text;
      ++gaps;
    }
    EXPECT_GE(gaps, 4);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A running foot in capitals spread by positioning between its letters,
// its words parted by a space: "CONSTITUTION OF THE UNITED STATES", and a
// line of body text below it.
std::string SpreadCapitalsPdf() {
  const std::string foot = "CONSTITUTION OF THE UNITED STATES";
  std::string content = "BT /F1 6 Tf 72 60 Td [";
  for (size_t k = 0; k < foot.size(); ++k) {
    content += std::string("(") + foot[k] + ")";
    if (k + 1 < foot.size()) content += " -250 ";
  }
  content += "] TJ ET\nBT /F1 10 Tf 72 700 Td (We the people of these states) Tj ET\n";
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += c == 32 ? " 250" : (c >= 'A' && c <= 'Z') ? " 700" : " 500";
  widths += " ]";
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>");
}

// A match whose case-adapted replacement is its own text ("THE" for
// "the") is counted and left as it was set: the foot keeps its spread
// letters and its spaces, where writing it anew closed them up.
TEST(ReplaceTest, TextReplacedByItselfKeepsItsSpacing) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("spread_caps.pdf"), out = Temp("spread_caps_out.pdf");
  std::ofstream(in, std::ios::binary) << SpreadCapitalsPdf();
  const std::vector<WordBox> before = PdfWordBoxes(in);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 2);
  const std::vector<WordBox> after = PdfWordBoxes(out);
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(after[k].text, before[k].text == "the" ? "THE" : before[k].text);
    if (before[k].yMin < 700) continue;  // the foot: every letter where it was
    EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.3) << before[k].text;
    EXPECT_NEAR(after[k].xMax, before[k].xMax, 0.3) << before[k].text;
    EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.3) << before[k].text;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Two lines set with their letters closed up (negative character spacing)
// and their words parted by positioning alone, no space character.
std::string ClosedUpLinesPdf() {
  const std::string content =
      "BT /F1 9 Tf -0.5 Tc 54 700 Td [(the)-202(trace)-202(tree)-202(for)-201(the)-202(inner)-201(loop.)-202(If)-201(the)"
      "-202(call)]TJ 0 -10 Td [(the)-424(call)-424(to)-424(the)-423(inner)-424(tree)-423(as)-424(part)-423(of)]TJ ET\n";
  return EvenWidthsPagePdf(content, 250, "Times-Roman");
}

// Each replaced word takes the old one's room as it was set, letters closed
// up: deleting gave back the whole glyph for each old letter, so the new
// word ran into the one before it ("forTHE").
TEST(ReplaceTest, AWordReplacedInALineWithClosedUpLettersKeepsTheSpaceBeforeIt) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("closed_up.pdf"), out = Temp("closed_up_out.pdf");
  std::ofstream(in, std::ios::binary) << ClosedUpLinesPdf();
  std::vector<std::string> want;
  for (const WordBox& w : PdfWordBoxes(in)) want.push_back(w.text == "the" ? "THE" : w.text);
  ASSERT_EQ(want.size(), 19u);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 5);
  EXPECT_EQ(Texts(PdfWordBoxes(out)), want);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A line of Courier 12 set as an OCR layer sets its words: each word's
// letters spaced out to the scan by its own character spacing (all but
// the last, which stands closed up) and scaled by its own horizontal
// scale, or spaced by positioning between the letters; and a plain line
// under it.
struct SpacedLineCase {
  const char* name;
  float charSpacing;  // on every letter of a word but its last
  float hScale;       // percent
  int gap;            // thousandths of an em between letters, by positioning
  int render;
};

std::string SpacedLinePdf(const SpacedLineCase& k) {
  const char* words[] = {"The", "Metropolis", "Tower", "1"};
  char buf[96];
  std::snprintf(buf, sizeof buf, "BT %d Tr /F1 12 Tf 1 0 0 1 72 700 Tm %.2f Tz 1.5 Tw\n", k.render, k.hScale);
  std::string content = buf;
  bool first = true;
  for (const char* w : words) {
    const std::string word = std::string(first ? "" : " ") + w;
    if (k.gap) {
      content += "[";
      for (size_t i = 0; i < word.size(); ++i) {
        content += "(" + word.substr(i, 1) + ")";
        if (i + 1 < word.size() && word[i] != ' ') content += " " + std::to_string(-k.gap) + " ";
      }
      content += "] TJ\n";
    } else {
      std::snprintf(buf, sizeof buf, "%.2f Tc (%s) Tj 0 Tc (%c) Tj\n", k.charSpacing, word.substr(0, word.size() - 1).c_str(),
                    word.back());
      content += buf;
    }
    first = false;
  }
  content += "ET\nBT /F1 12 Tf 72 680 Td (Singapore 138588) Tj ET\n";
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + MonoWidths(126) + " >>");
}

// A word replaced in such a line is set as the old one was: its letters
// take the old letters' spacing, scaled as the line's glyphs are, so the
// new word fills the old one's box and every other word of the line keeps
// its place and reads whole. The new letters took the last letter's
// spacing (none), or the spacing unscaled, and a line read as single
// letters ("M e t r o p o l i s").
TEST(ReplaceTest, AWordReplacedInALineSetWithItsOwnSpacingAndScaleKeepsTheLineReadingAsWords) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const SpacedLineCase cases[] = {
      {"spacing", 2.4f, 100, 0, 0},         {"scale", 0, 72, 0, 0},
      {"both", 2.37f, 72, 0, 0},            {"both, invisible", 2.37f, 72, 0, 3},
      {"positioning", 0, 100, 200, 3},      {"positioning, scaled", 0, 72, 200, 0},
  };
  for (const SpacedLineCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string in = Temp("spaced_line.pdf"), out = Temp("spaced_line_out.pdf");
    std::ofstream(in, std::ios::binary) << SpacedLinePdf(k);
    const std::vector<WordBox> before = PdfWordBoxes(in);
    ASSERT_EQ(Texts(before), (std::vector<std::string>{"The", "Metropolis", "Tower", "1", "Singapore", "138588"}));
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", false, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<WordBox> after = PdfWordBoxes(out);
    EXPECT_EQ(Texts(after), (std::vector<std::string>{"THE", "Metropolis", "Tower", "1", "Singapore", "138588"}));
    for (size_t w = 0; w < before.size() && after.size() == before.size(); ++w) {
      EXPECT_NEAR(after[w].xMin, before[w].xMin, 0.05) << after[w].text;
      EXPECT_NEAR(after[w].xMax, before[w].xMax, 0.05) << after[w].text;
      EXPECT_NEAR(after[w].yMin, before[w].yMin, 0.05) << after[w].text;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A justified paragraph in Courier 10 (6 points a letter) whose layout
// spread the letters of each line but the last apart by what the line
// lacks of its `measure`, 298 points (1.49 and 1.68 points between letters,
// spaces too), `own` points of that being a letter spacing of its own that every
// line holds, the last too. With `lead`, a line justified by its word gaps
// alone opens it. The gaps are written as positioning between the glyphs,
// or the paragraph's own as character spacing, the stretch positioned.
// `last` is its last line; with `kern_last`, positioning kerns that line's
// letters by pair besides, and with `kern_every`, every line's (each line
// but the last spread to the measure with its kerns).
// How a letter stretched paragraph's lines set their letters apart:
// positioning alone; the paragraph's own spacing as character spacing and
// the stretch by positioning; each line's whole gap as its own character
// spacing; one character spacing on every line, the lines justified by
// their word gaps instead (no stretch at all); or a character spacing of 2
// points on every line that positioning takes back, setting every gap.
enum class LetterGapsAs { kPositions, kOwnSpacing, kLineSpacing, kOneSpacingByWords, kTakenBack };

std::string LetterStretchedParagraphPdf(double own, bool lead = false, LetterGapsAs as = LetterGapsAs::kPositions,
                                        double measure = 298, const std::string& last = "typographers rarely would.",
                                        double (*kern_last)(char, char) = nullptr, bool kern_every = false) {
  std::vector<std::string> lines = {"Layout programs can widen every line and",
                                    "stretching all the letters of the words", last};
  if (lead) lines.insert(lines.begin(), "Some plain words stand at the head here,");
  std::string content = "BT /F1 10 Tf\n";
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    const double n = double(line.size());
    const double spaces = double(std::count(line.begin(), line.end(), ' '));
    const bool by_words = (lead && k == 0) || as == LetterGapsAs::kOneSpacingByWords;
    // Kerning positioning sets between the last line's letters, by pair.
    const auto kerning = [&](size_t i) {
      return kern_last && (kern_every || k + 1 == lines.size()) && line[i] != ' ' && line[i + 1] != ' '
                 ? kern_last(line[i], line[i + 1])
                 : 0.0;
    };
    double kerns = 0;
    for (size_t i = 0; i + 1 < line.size(); ++i) kerns += kerning(i);
    const double room = k + 1 < lines.size() ? measure - 6 * n - own * (n - 1) - kerns : 0;
    const double gap = own + (by_words ? 0 : room / (n - 1));
    // The part of the gap character spacing sets; positioning adds the rest.
    const double spacing = as == LetterGapsAs::kOwnSpacing || as == LetterGapsAs::kOneSpacingByWords ? own
                           : as == LetterGapsAs::kLineSpacing                                      ? gap
                           : as == LetterGapsAs::kTakenBack                                        ? 2.0
                                                                                                   : 0;
    content += std::to_string(spacing) + " Tc 1 0 0 1 72 " + std::to_string(700 - 12 * int(k)) + " Tm [";
    for (size_t i = 0; i < line.size(); ++i) {
      content += "(" + line.substr(i, 1) + ")";
      if (i + 1 < line.size()) {
        content += " " +
                   std::to_string(-(gap - spacing + kerning(i) + (by_words && line[i] == ' ' ? room / spaces : 0)) * 100) +
                   " ";
      }
    }
    content += "] TJ\n";
  }
  content += "ET";
  return OneFontPagePdf(content, MonoCourierFont());
}

// A line of a file as the engine reads it back: its text, and how far each
// letter stands past the end of the one before it within a word (Courier
// 10), with whether both are capitals, and the character spacing each
// letter is drawn with. The page is read as one box, or with `any_boxes`,
// the lines of every box it holds in turn.
struct ReadBackLine {
  std::string text;
  std::vector<float> gaps;
  std::vector<bool> capitals;
  std::vector<float> spacings;  // each letter's own character spacing (page units)
  float right = 0;              // the line's right edge
};

std::vector<ReadBackLine> ReadBackLines(const std::string& pdf, bool any_boxes = false) {
  std::vector<ReadBackLine> lines;
  GalleySession s;
  EXPECT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  if (!page) return lines;
  int32_t boxes = 0;
  EXPECT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
  if (!any_boxes) {
    EXPECT_EQ(boxes, 1);
  }
  const int32_t read = any_boxes || boxes == 1 ? boxes : 0;
  for (int32_t b = 0; b < read; ++b) {
    XQGalley* g = xqTLGalleyOf(yzvPageTextBoxes(page)[b]);
    EXPECT_NE(g, nullptr);
    for (XQTextLine* l = g ? g->firstLine : nullptr; l && xqTLGalleyHasLine(g, l); l = l->next) {
      if (xqTLLineIsBlank(l)) continue;
      ReadBackLine& line = lines.emplace_back();
      line.right = l->bbox.right;
      for (int i = 0; i < l->count; ++i) {
        const uint32_t code = xqTLCharCode(l->chars[i]);
        const bool space = code == ' ' || code == kXQCharSyntheticSpace;
        if (!space && (code < 33 || code >= 127)) continue;
        line.text += space ? ' ' : char(code);
        if (!space) line.spacings.push_back(xqTLOwnCharSpacing(l->chars[i]));
        const XQTextVisual* n = i + 1 < l->count ? l->chars[i + 1] : nullptr;
        const uint32_t next = n ? xqTLCharCode(n) : 0;
        if (space || next <= ' ' || next >= 127) continue;
        line.gaps.push_back(xqTLCharStart(n).x - xqTLCharStart(l->chars[i]).x - 6);
        line.capitals.push_back(std::isupper(int(code)) && std::isupper(int(next)));
      }
    }
  }
  yzvPageRelease(page);
  return lines;
}

// A word that grows in such a paragraph goes onto the next line and pushes
// words onto the last: each takes the justification of the line it goes
// on, the last line's none. The new word took the old one's stretch as
// letter spacing, and the words moved kept their old line's, so the last
// line read "l e t t e r s o f t h e w o r d s" and the new word's letters
// stood wider than its line's. A spacing of the paragraph's own, which
// its last line holds too, stays with its letters.
// A line above them justified by its word gaps is read past, and changes
// nothing of theirs; with a spacing of the paragraph's own on all its
// lines, the paragraph still reads as justified (its lines end at one
// measure, the spacing counted in). Written as character spacing, the
// paragraph's own went onto the new word's glyphs with the style, yet they
// stood closed up: their pairs read as parted, the edited line was not read
// as stretched, and the stretch stayed with the words moved. Written as
// each line's own character spacing, stretch and the paragraph's own in
// one, the stretch read as the letters' own spacing, so that the words
// moved onto the last line kept it ("l e t t e r s" again). One spacing on
// every line, the last's too, is the paragraph's own and stays. A spacing
// that positioning takes back, every gap set by it, left the letters'
// gaps read past the spacing, below none, and no stretch was found in
// them: the edited line read parted and the words moved kept their
// stretch on the last line ("o f t h e w o r d s"). So it was where the
// last line ends in a word of one or two letters, whose pairs are too few
// to tell the spacing taken back: the words before it on the line tell it.
// A last line of one short word ("a", "it.") tells nothing: the words
// moved onto it lost the paragraph's own spacing (a line above justified
// by its word gaps holds it), and where positioning takes a spacing back,
// kept their stretch ("o f t h e w o r d s"). The lines above tell it.
TEST(ReplaceTest, WordsMovedOutOfALetterStretchedJustifiedLineTakeTheirNewLinesJustification) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::string> stretched = {"Layout",  "programs", "can",     "widen", "every",        "line",
                                              "characteristically", "stretching", "all", "the", "letters",
                                              "of",      "the",      "words",   "typographers", "rarely", "would."};
  struct Case {
    double own;
    bool lead;
    LetterGapsAs as;
    const char* last = "typographers rarely would.";  // the paragraph's last line
    double last_gap = -1;  // where given, every gap of the last line's letters
  };
  const Case cases[] = {{0.0, false, LetterGapsAs::kPositions}, {0.4, false, LetterGapsAs::kPositions},
                        {0.0, true, LetterGapsAs::kPositions},  {0.4, true, LetterGapsAs::kPositions},
                        {0.4, false, LetterGapsAs::kOwnSpacing}, {0.4, true, LetterGapsAs::kOwnSpacing},
                        {0.0, false, LetterGapsAs::kLineSpacing},  {0.4, false, LetterGapsAs::kLineSpacing},
                        {0.4, true, LetterGapsAs::kLineSpacing},   {1.0, false, LetterGapsAs::kOneSpacingByWords},
                        {0.0, false, LetterGapsAs::kTakenBack},    {0.4, false, LetterGapsAs::kTakenBack},
                        {0.0, true, LetterGapsAs::kTakenBack},
                        {0.0, false, LetterGapsAs::kTakenBack, "typographers rarely do"},
                        {0.4, false, LetterGapsAs::kTakenBack, "typographers rarely do"},
                        {0.0, false, LetterGapsAs::kTakenBack, "typographers use a"},
                        {0.0, true, LetterGapsAs::kTakenBack, "typographers use a"},
                        {0.4, false, LetterGapsAs::kPositions, "typographers use a"},
                        {0.4, false, LetterGapsAs::kLineSpacing, "typographers rarely do"},
                        {0.4, true, LetterGapsAs::kPositions, "a", 0.4},
                        {0.4, true, LetterGapsAs::kPositions, "it.", 0.4},
                        {0.0, true, LetterGapsAs::kTakenBack, "a", 0},
                        {0.0, false, LetterGapsAs::kTakenBack, "a", 0},
                        {0.4, false, LetterGapsAs::kTakenBack, "it"}};
  for (const auto& [own, lead, as, last, last_gap] : cases) {
    SCOPED_TRACE("own spacing " + std::to_string(own) + (lead ? ", a line justified by its word gaps above" : "") +
                 (as == LetterGapsAs::kOwnSpacing                                                    ? ", set by character spacing"
                  : as == LetterGapsAs::kLineSpacing       ? ", each line's gap its own character spacing"
                  : as == LetterGapsAs::kOneSpacingByWords ? ", one character spacing, justified by word gaps"
                  : as == LetterGapsAs::kTakenBack         ? ", a character spacing positioning takes back"
                                                           : "") +
                 ", ending \"" + last + "\"");
    std::vector<std::string> words = stretched;
    words.resize(words.size() - 3);
    {
      std::istringstream tail(last);
      for (std::string w; tail >> w;) words.push_back(w);
    }
    if (lead) words.insert(words.begin(), {"Some", "plain", "words", "stand", "at", "the", "head", "here,"});
    const std::string in = Temp("stretched_para.pdf"), out = Temp("stretched_para_out.pdf");
    std::ofstream(in, std::ios::binary) << LetterStretchedParagraphPdf(own, lead, as, 298, last);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"and", "characteristically", false, true, false}}, ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_EQ(Texts(PdfWordBoxes(out)), words);
    const std::vector<ReadBackLine> lines = ReadBackLines(out);
    ASSERT_GE(lines.size(), 3u);
    // The engine takes each word for one, as the file stood and read
    // again: no letter stands parted from the next.
    const auto read_words = [](const std::vector<ReadBackLine>& read) {
      std::vector<std::string> out;
      for (const ReadBackLine& l : read) {
        std::istringstream text(l.text);
        for (std::string w; text >> w;) out.push_back(w);
      }
      return out;
    };
    std::vector<std::string> before = words;
    std::replace(before.begin(), before.end(), std::string("characteristically"), std::string("and"));
    EXPECT_EQ(read_words(ReadBackLines(in)), before);
    EXPECT_EQ(read_words(lines), words);
    // Words of the line before the last went onto it (wider letters wrap
    // the paragraph otherwise).
    if (as != LetterGapsAs::kOneSpacingByWords) {
      EXPECT_NE(lines.back().text.find("words "), std::string::npos) << lines.back().text;
    }
    for (size_t k = 0; k < lines.size(); ++k) {
      SCOPED_TRACE(lines[k].text);
      ASSERT_FALSE(lines[k].gaps.empty());
      const auto [low, high] = std::minmax_element(lines[k].gaps.begin(), lines[k].gaps.end());
      if (as == LetterGapsAs::kOneSpacingByWords) {
        // No line was letter stretched: every letter keeps the spacing, on
        // the last line as it stood, on a justified one with what the fit
        // spreads all its letters by.
        EXPECT_GE(*low, own - 0.05);
        EXPECT_LE(*high - *low, 0.05) << *low << " " << *high;
        if (k + 1 == lines.size()) {
          EXPECT_NEAR(*high, own, 0.05);
        }
      } else if (k + 1 == lines.size()) {
        // The last line: letters at their advances and the paragraph's own
        // spacing, a twentieth of an em at most past them.
        EXPECT_LE(*high, own + 0.5);
        EXPECT_GE(*low, -0.5);
        if (last_gap >= 0) {
          EXPECT_NEAR(*low, last_gap, 0.05);
          EXPECT_NEAR(*high, last_gap, 0.05);
        }
      } else {
        // A justified line spreads all its letters alike, the new word's
        // and those moved onto it as its own.
        EXPECT_LE(*high - *low, own + 0.05) << *low << " " << *high;
      }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Words a Replace moved out of a line whose letter stretch was written as
// that line's own character spacing kept it: drawn with it and placed back
// by their positions, they read again as standing closer than their
// spacing says, and a second Replace on their new line set its new letters
// by what they read (closed up among the line's letters, 0.4 points closer
// than theirs, where the paragraph's own spacing was 0.4). Each glyph the
// stretch is taken from keeps the paragraph's own spacing: the second edit
// reads the line as it shows, and sets its new text as the line's. So it
// does where one spacing on every line is taken back by positioning.
TEST(ReplaceTest, ASecondReplaceReadsWordsMovedOutOfALineStretchedByItsOwnSpacingAsTheyStand) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::string> first = {"Layout",  "programs", "can",     "widen", "every",        "line",
                                          "characteristically", "stretching", "all", "the", "letters",
                                          "of",      "the",      "words",   "typographers", "rarely", "would."};
  const struct {
    const char* from;
    const char* to;
  } seconds[] = {{"words", "glyphs"}, {"the", "these"}, {"words", "words and more words"}};
  const struct {
    double own;
    LetterGapsAs as;
  } paragraphs[] = {{0.0, LetterGapsAs::kLineSpacing}, {0.4, LetterGapsAs::kLineSpacing}, {0.0, LetterGapsAs::kTakenBack}};
  for (const auto& [own, as] : paragraphs) {
    SCOPED_TRACE(as == LetterGapsAs::kTakenBack ? "a character spacing positioning takes back" : "each line's own spacing");
    const std::string in = Temp("line_spaced.pdf"), mid = Temp("line_spaced_mid.pdf"),
                      out = Temp("line_spaced_out.pdf");
    std::ofstream(in, std::ios::binary) << LetterStretchedParagraphPdf(own, false, as);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, mid, {{"and", "characteristically", false, true, false}}, ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    ASSERT_EQ(Texts(PdfWordBoxes(mid)), first);
    {
      // The words moved onto the last line are drawn with its spacing (the
      // paragraph's own, or the one positioning takes back).
      const std::vector<ReadBackLine> lines = ReadBackLines(mid);
      ASSERT_GE(lines.size(), 3u);
      SCOPED_TRACE(lines.back().text);
      ASSERT_NE(lines.back().text.find("words "), std::string::npos);
      const double drawn = as == LetterGapsAs::kTakenBack ? 2.0 : own;
      for (const float spacing : lines.back().spacings) EXPECT_NEAR(spacing, drawn, 0.01);
    }
    for (const auto& second : seconds) {
      SCOPED_TRACE("own spacing " + std::to_string(own) + ", then " + second.from + " -> " + second.to);
      ASSERT_EQ(ReplaceTextInPdf(mid, out, {{second.from, second.to, false, true, false}}, ReplaceSettings{}, &counts),
                0)
          << yzvErrorMessage();
      std::vector<std::string> words;
      for (const std::string& w : first) {
        if (w != second.from) {
          words.push_back(w);
          continue;
        }
        std::istringstream to(second.to);
        for (std::string t; to >> t;) words.push_back(t);
      }
      EXPECT_EQ(Texts(PdfWordBoxes(out)), words);
      const std::vector<ReadBackLine> lines = ReadBackLines(out);
      ASSERT_GE(lines.size(), 3u);
      const float measure = lines.front().right;
      for (size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(lines[k].text);
        ASSERT_FALSE(lines[k].gaps.empty());
        const auto [low, high] = std::minmax_element(lines[k].gaps.begin(), lines[k].gaps.end());
        // Every letter of a line, new or moved, stands as far from the next
        // as the line's others; on the last line, by the paragraph's own
        // spacing. A last line the justifier set to the measure to hold its
        // words is closed up as a justified line may be, within a twentieth
        // of an em.
        EXPECT_LE(*high - *low, 0.05) << *low << " " << *high;
        if (k + 1 == lines.size()) {
          EXPECT_NEAR(*low, own, std::fabs(lines[k].right - measure) < 0.05f ? 0.5 : 0.05);
        }
      }
    }
    std::remove(in.c_str());
    std::remove(mid.c_str());
    std::remove(out.c_str());
  }
}

// A word put into a line spaced by its own character spacing (2 points
// after each glyph, spaces too) stands spaced as the line is: its glyphs
// carry that spacing, and they were drawn closed up among the line's
// spaced-out letters. In a justified paragraph whose positioning takes the
// spacing back after every glyph (the spacing set for the gaps it justifies
// by), the letters stand closed up, and so do the new word's; its lines
// are broken and justified again as any justified paragraph's (read as a
// program's lines, they kept their breaks and were left short of the
// measure).
TEST(ReplaceTest, AWordPutIntoTextSpacedByItsOwnSpacingIsDrawnWithThatSpacing) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  // Courier 10, justified to 300 points by the gaps at its spaces.
  const std::vector<std::string> justified = {"Original and text here, set to", "the measure of its paragraph and",
                                              "then a short end."};
  std::string taken_back;
  for (size_t k = 0; k < justified.size(); ++k) {
    const std::string& line = justified[k];
    const double spaces = double(std::count(line.begin(), line.end(), ' '));
    const double room = k + 1 < justified.size() ? 300 - 6 * double(line.size()) : 0;
    taken_back += "1 0 0 1 72 " + std::to_string(700 - 12 * int(k)) + " Tm [";
    for (const char c : line) {
      taken_back += std::string("(") + c + ") " + std::to_string(200 - (c == ' ' ? room / spaces * 100 : 0)) + " ";
    }
    taken_back += "] TJ ";
  }
  const struct {
    const char* name;
    std::string shown;
    std::string first_line;
    float gap;  // between letters, past their advances
  } cases[] = {{"spaced", "1 0 0 1 72 700 Tm (Original and text here) Tj", "Original characteristically text here", 2},
               {"spacing taken back", taken_back, "Original characteristically text here, set to the", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Temp("own_spacing.pdf"), out = Temp("own_spacing_out.pdf");
    std::ofstream(in, std::ios::binary) << OneFontPagePdf(
        "BT /F1 10 Tf 2 Tc " + c.shown + " ET",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
        "/Widths " + MonoWidths(126) + " >>");
    ReplaceCounts counts;
    ASSERT_EQ(
        ReplaceTextInPdf(in, out, {{"and", "characteristically", false, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 2 - (c.gap > 0));
    const std::vector<ReadBackLine> lines = ReadBackLines(out);
    ASSERT_FALSE(lines.empty());
    // The space a line was broken at may stay at its end.
    std::string first = lines[0].text;
    while (!first.empty() && first.back() == ' ') first.pop_back();
    EXPECT_EQ(first, c.first_line);
    for (const ReadBackLine& l : lines) {
      for (const float g : l.gaps) EXPECT_NEAR(g, c.gap, 0.3) << l.text;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A justified paragraph in Courier 10 (6 points a glyph) set by positioning
// alone, with no character spacing: `gap` gives what stands between each
// glyph and the next past its advance (a letter spacing of the paragraph's
// own, the same after every glyph, or kerning, by letter pair), and each
// line but the last is justified to 298 points by its word gaps.
std::string PositionedParagraphPdf(const std::vector<std::string>& lines, double (*gap)(char, char)) {
  std::string content = "BT /F1 10 Tf\n";
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    double natural = 6 * double(line.size());
    for (size_t i = 0; i + 1 < line.size(); ++i) natural += gap(line[i], line[i + 1]);
    const double spaces = double(std::count(line.begin(), line.end(), ' '));
    const double word = k + 1 < lines.size() ? (298 - natural) / spaces : 0;
    content += "1 0 0 1 72 " + std::to_string(700 - 12 * int(k)) + " Tm [";
    for (size_t i = 0; i < line.size(); ++i) {
      content += "(" + line.substr(i, 1) + ")";
      if (i + 1 == line.size()) break;
      const double g = gap(line[i], line[i + 1]) + (line[i] == ' ' ? word : 0);
      if (g != 0) content += " " + std::to_string(-g * 100) + " ";
    }
    content += "] TJ\n";
  }
  content += "ET";
  return OneFontPagePdf(content, MonoCourierFont());
}

// A word put into a justified paragraph whose positioning sets every pair
// of its letters 0.4 points apart (its ragged last line's too, no character
// spacing) stood at its advances: it read tighter than the words beside it,
// on a line justified by its word gaps as on one whose letters the
// justification spread. It takes the paragraph's own spacing. So it does
// where that is 0.2 points, a fiftieth of an em, too slight to tell from
// a line's stretch but shared by every pair of the last line: the stretch
// taken out of the paragraph's lines took it too, and the words a Replace
// moved onto the last line stood at their advances. Positioning
// that kerns (a gap by letter pair, or a few tight pairs among letters at
// their advances) is the old letters' own: they keep it, and the new word
// stands at its advances. Kerned by pair besides 0.4 points of tracking,
// its letters spread line by line, the pairs share no one gap and the new
// word stood at its advances; it takes the tracking beyond the kerns, and
// its line, read again, still reads as spread.
TEST(ReplaceTest, AWordPutAmongLettersSpacedByPositioningTakesTheirSpacing) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::string> text = {"Layout programs can widen every line and",
                                         "stretching all the letters of the words", "typographers rarely would."};
  using Gap = double (*)(char, char);
  const Gap tracked = [](char, char) { return 0.4; };
  const Gap tracked_lightly = [](char, char) { return 0.2; };
  const Gap kerned = [](char a, char b) {
    return a == ' ' || b == ' ' ? 0.0 : (((unsigned(a) * 7 + unsigned(b) * 3) % 5) - 2.0) * 0.1;
  };
  const Gap tight = [](char a, char b) {
    const std::string pair{a, b};
    return pair == "ro" || pair == "ry" || pair == "wo" || pair == "ty" ? -0.5 : 0.0;
  };
  const Gap tracked_kerned = [](char a, char b) {
    return 0.4 + (a == ' ' || b == ' ' ? 0.0 : (((unsigned(a) * 7 + unsigned(b) * 3) % 5) - 2.0) * 0.1);
  };
  const struct {
    const char* name;
    std::string pdf;
    Gap gap;         // between the old letters, as set
    double new_gap;  // between the new word's letters, past the line's spread
  } cases[] = {{"tracked, words justified", PositionedParagraphPdf(text, tracked), tracked, 0.4},
               {"tracked, letters justified", LetterStretchedParagraphPdf(0.4), tracked, 0.4},
               {"tracked, letters justified a little",
                LetterStretchedParagraphPdf(0.4, false, LetterGapsAs::kPositions, 269.25), tracked, 0.4},
               {"tracked lightly, letters justified", LetterStretchedParagraphPdf(0.2), tracked_lightly, 0.2},
               {"tracked lightly, letters justified a little",
                LetterStretchedParagraphPdf(0.2, false, LetterGapsAs::kPositions, 269.25), tracked_lightly, 0.2},
               {"tracked lightly, letters justified below a line justified by its word gaps",
                LetterStretchedParagraphPdf(0.2, true), tracked_lightly, 0.2},
               {"tracked lightly, words justified", PositionedParagraphPdf(text, tracked_lightly), tracked_lightly,
                0.2},
               {"tracked, kerned by pair, letters justified",
                LetterStretchedParagraphPdf(0.4, false, LetterGapsAs::kPositions, 298, text.back(), kerned, true),
                tracked_kerned, 0.4},
               {"kerned by pair", PositionedParagraphPdf(text, kerned), kerned, 0},
               {"a few tight pairs", PositionedParagraphPdf(text, tight), tight, 0}};
  const std::string added = "characteristically";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Temp("positioned_para.pdf"), out = Temp("positioned_para_out.pdf");
    std::ofstream(in, std::ios::binary) << c.pdf;
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"and", added, false, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    // Wider, the new word may push a word onto a line of its own.
    const std::vector<ReadBackLine> lines = ReadBackLines(out, true);
    ASSERT_GE(lines.size(), 3u);
    bool seen = false;
    for (size_t k = 0; k < lines.size(); ++k) {
      const ReadBackLine& l = lines[k];
      SCOPED_TRACE(l.text);
      // What each pair stands past its gap as set (the new word's past its
      // own): the same on a line, whatever its justification spreads all
      // its letters by, and none on the last line.
      std::vector<float> past;
      size_t g = 0;
      std::istringstream words(l.text);
      for (std::string w; words >> w;) {
        seen = seen || w == added;
        for (size_t i = 0; i + 1 < w.size() && g < l.gaps.size(); ++i, ++g) {
          past.push_back(l.gaps[g] - float(w == added ? c.new_gap : c.gap(w[i], w[i + 1])));
        }
      }
      ASSERT_EQ(g, l.gaps.size());
      ASSERT_FALSE(past.empty());
      const auto [low, high] = std::minmax_element(past.begin(), past.end());
      EXPECT_LE(*high - *low, 0.05) << *low << " " << *high;
      if (k + 1 == lines.size()) {
        EXPECT_NEAR(*low, 0, 0.05);
      }
    }
    EXPECT_TRUE(seen);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A paragraph in Courier 10 justified by positioning alone, as TeX sets
// one: no space glyph, each line but the last spread to 298 points by its
// word gaps, the last set at 3.8. A '~' stands for a thin gap of 3 points,
// half the font's space, that the page puts between two symbols with no
// character ("exp(e) Pr(M)").
std::string ThinGapParagraphPdf(const std::vector<std::string>& lines) {
  constexpr double kThin = 3;
  std::string content = "BT /F1 10 Tf\n";
  for (size_t k = 0; k < lines.size(); ++k) {
    std::vector<std::string> words;
    std::istringstream in(lines[k]);
    for (std::string w; in >> w;) words.push_back(w);
    double fixed = 0;
    for (const std::string& w : words) {
      for (const char c : w) fixed += c == '~' ? kThin : 6;
    }
    const double gap = k + 1 < lines.size() ? (298 - fixed) / double(words.size() - 1) : 3.8;
    content += "1 0 0 1 72 " + std::to_string(700 - 12 * int(k)) + " Tm [";
    for (size_t w = 0; w < words.size(); ++w) {
      std::string run;
      for (const char c : words[w]) {
        if (c != '~') {
          run += c;
          continue;
        }
        content += "(" + run + ") " + std::to_string(-kThin * 100) + " ";
        run.clear();
      }
      content += "(" + run + ")";
      if (w + 1 < words.size()) content += " " + std::to_string(-gap * 100) + " ";
    }
    content += "] TJ\n";
  }
  content += "ET";
  return OneFontPagePdf(content, MonoCourierFont());
}

// A justified line that closes up to hold a longer word keeps the thin gap
// the page set between "exp(e)" and "Pr(M)" at its width: the word gaps
// close, down to no less than the paragraph's tightest line holds them.
// Closed by as much as each word gap, the thin gap shrank to two thirds
// and under, and the symbols read run together. The paragraph is set
// anew twice more (the word grown again, then put back as it was): each
// setting reads the gaps as the page has them, not as the setting before
// closed them, so the thin gap is still no narrower than the page's and
// the words put back stand on their lines at the page's gaps.
TEST(ReplaceTest, AThinGapThePageSetKeepsItsWidthWhenItsLineClosesUp) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::string> text = {"so for each record we have exp(e)~Pr(M) at most their",
                                         "bound on all of the neighboring data sets that are near",
                                         "close to it and the other bound holds for all those",
                                         "sets too and so on in the end."};
  const std::string in = Temp("thin_gap.pdf"), mid = Temp("thin_gap_mid.pdf"), out = Temp("thin_gap_out.pdf");
  std::ofstream(in, std::ios::binary) << ThinGapParagraphPdf(text);
  const auto gap_after = [](const std::vector<WordBox>& words, const std::string& word) {
    for (size_t k = 0; k + 1 < words.size(); ++k) {
      if (words[k].text == word) return words[k + 1].xMin - words[k].xMax;
    }
    ADD_FAILURE() << word << " missing";
    return 0.0;
  };
  const std::vector<WordBox> before = PdfWordBoxes(in);
  ASSERT_NEAR(gap_after(before, "exp(e)"), 3, 0.05);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, mid, {{"at", "atop", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<WordBox> grown = PdfWordBoxes(mid);
  ASSERT_EQ(grown.size(), before.size());
  // The line kept its words and closed up to the measure.
  const auto at = std::find_if(grown.begin(), grown.end(), [](const WordBox& w) { return w.text == "atop"; });
  ASSERT_NE(at, grown.end());
  EXPECT_NEAR(at->yMin, before[0].yMin, 0.5);
  EXPECT_LT(gap_after(grown, "record"), gap_after(before, "record") - 0.5);
  EXPECT_NEAR(gap_after(grown, "exp(e)"), 3, 0.05);
  ASSERT_EQ(ReplaceTextInPdf(mid, out, {{"atop", "atopx", true, true, false}, {"atopx", "at", true, true, false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  const std::vector<WordBox> after = PdfWordBoxes(out);
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < after.size(); ++k) {
    EXPECT_EQ(after[k].text, before[k].text);
    EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.05) << after[k].text;
    if (k + 1 < after.size() && after[k + 1].yMin == after[k].yMin && after[k].text != "exp(e)") {
      EXPECT_NEAR(after[k + 1].xMin - after[k].xMax, before[k + 1].xMin - before[k].xMax, 0.15) << after[k].text;
    }
  }
  EXPECT_GE(gap_after(after, "exp(e)"), 3 - 0.05);
  std::remove(in.c_str());
  std::remove(mid.c_str());
  std::remove(out.c_str());
}

// "and" replaced by a longer word in the paragraph `in`, written to
// `out`: its last line read back, which holds words moved onto it.
void LastLineAfterALongerAnd(const std::string& in, const std::string& out, ReadBackLine* last) {
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"and", "characteristically", false, true, false}}, ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<ReadBackLine> lines = ReadBackLines(out);
  ASSERT_GE(lines.size(), 3u);
  *last = lines.back();
  ASSERT_NE(last->text.find("words "), std::string::npos) << last->text;
}

// A letter-stretched paragraph whose last line's letters are kerned, by
// gaps of a fiftieth of an em at most that differ by pair (most of them
// alike, or hardly two), has no letter spacing of its own: the words a
// Replace moves onto that line stand at their advances, and its old
// letters keep their kerning. A gap that slight is the paragraph's own
// only where every pair of its last line shares it.
TEST(ReplaceTest, AKernedLastLineGivesALetterStretchedParagraphNoSpacingOfItsOwn) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  using Kern = double (*)(char, char);
  const struct {
    const char* name;
    Kern kern;
  } cases[] = {
      {"mostly alike",
       [](char a, char b) {
         const std::string pair{a, b};
         return pair == "ty" || pair == "ra" || pair == "ly" || pair == "wo" ? -0.2 : 0.2;
       }},
      {"by pair", [](char a, char b) { return (((unsigned(a) * 7 + unsigned(b) * 3) % 5) - 2.0) * 0.1; }},
  };
  const std::string last = "typographers rarely would.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Temp("kerned_last.pdf"), out = Temp("kerned_last_out.pdf");
    std::ofstream(in, std::ios::binary) << LetterStretchedParagraphPdf(0, false, LetterGapsAs::kPositions, 298, last,
                                                                       c.kern);
    ReadBackLine l;
    ASSERT_NO_FATAL_FAILURE(LastLineAfterALongerAnd(in, out, &l));
    SCOPED_TRACE(l.text);
    size_t g = 0;
    std::istringstream words(l.text);
    for (std::string w; words >> w;) {
      const bool old = last.find(w) != std::string::npos;
      for (size_t i = 0; i + 1 < w.size() && g < l.gaps.size(); ++i, ++g) {
        EXPECT_NEAR(l.gaps[g], old ? c.kern(w[i], w[i + 1]) : 0.0, 0.05) << w << " " << i;
      }
    }
    EXPECT_EQ(g, l.gaps.size());
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A letter-stretched paragraph whose positioning kerns every line's letters
// by pair besides (gaps of a fiftieth of an em at most, differing by pair)
// read as not spread at all, no gap shared by two thirds of a line's
// pairs: the words a Replace moved onto its last line kept their old
// line's stretch ("w o r d s"). The gap a line's letters stand apart by
// beyond their kerns is its stretch: the words moved keep their kerns
// alone. Kerned so with no stretch, a paragraph reads as not spread
// (AKernedLastLineGivesALetterStretchedParagraphNoSpacingOfItsOwn, and
// AWordPutAmongLettersSpacedByPositioningTakesTheirSpacing).
TEST(ReplaceTest, WordsMovedOutOfAKernedLetterStretchedLineKeepTheirKernsAlone) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  using Kern = double (*)(char, char);
  const struct {
    const char* name;
    Kern kern;
    double own;
  } cases[] = {
      {"by pair", [](char a, char b) { return (((unsigned(a) * 7 + unsigned(b) * 3) % 5) - 2.0) * 0.1; }, 0},
      {"by pair, tracked", [](char a, char b) { return (((unsigned(a) * 7 + unsigned(b) * 3) % 5) - 2.0) * 0.1; },
       0.4},
  };
  const std::string last = "typographers rarely would.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Temp("kerned_stretched.pdf"), out = Temp("kerned_stretched_out.pdf");
    std::ofstream(in, std::ios::binary) << LetterStretchedParagraphPdf(c.own, false, LetterGapsAs::kPositions, 298,
                                                                       last, c.kern, true);
    ReadBackLine l;
    ASSERT_NO_FATAL_FAILURE(LastLineAfterALongerAnd(in, out, &l));
    SCOPED_TRACE(l.text);
    size_t g = 0;
    std::istringstream words(l.text);
    for (std::string w; words >> w;) {
      for (size_t i = 0; i + 1 < w.size() && g < l.gaps.size(); ++i, ++g) {
        EXPECT_NEAR(l.gaps[g], c.own + c.kern(w[i], w[i + 1]), 0.05) << w << " " << i;
      }
    }
    EXPECT_EQ(g, l.gaps.size());
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A justified paragraph whose first line is mostly names in capitals spaced
// out by 0.6 points of their own (as small capitals are), the paragraph
// justified by its word gaps: a word grown on that line keeps the names'
// spacing. Read as the line's stretch, it was taken from them as the line
// was set again, and the names closed up.
TEST(ReplaceTest, ARunSpacedOutOnItsOwnKeepsItsSpacingWhenItsJustifiedLineIsSetAgain) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string caps = "BUSCHMANN HENNEY SCHMIDT STAL MEUNIER";
  size_t pairs = 0;  // the names' letters side by side
  for (size_t i = 0; i + 1 < caps.size(); ++i) pairs += caps[i] != ' ' && caps[i + 1] != ' ';
  const std::vector<std::string> lines = {caps + " wrote on", "of software for distributed computing and for",
                                          "more."};
  std::string content = "BT /F1 10 Tf\n";
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    const bool spaced = k == 0;
    const double n = double(line.size());
    const double spaces = double(std::count(line.begin(), line.end(), ' '));
    const double tracked = spaced ? 0.6 * double(pairs) : 0;
    const double word = k + 1 < lines.size() ? (298 - 6 * n - tracked) / spaces : 0;
    content += "1 0 0 1 72 " + std::to_string(700 - 12 * int(k)) + " Tm [";
    for (size_t i = 0; i < line.size(); ++i) {
      content += "(" + line.substr(i, 1) + ")";
      if (i + 1 == line.size()) break;
      double gap = line[i] == ' ' ? word : 0;
      if (spaced && i + 1 < caps.size() && line[i] != ' ' && line[i + 1] != ' ') gap += 0.6;
      if (gap != 0) content += " " + std::to_string(-gap * 100) + " ";
    }
    content += "] TJ\n";
  }
  content += "ET";
  const std::string in = Temp("spaced_run.pdf"), out = Temp("spaced_run_out.pdf");
  std::ofstream(in, std::ios::binary) << OneFontPagePdf(content, MonoCourierFont());
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"wrote", "wrote extensively", false, true, false}}, ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  EXPECT_EQ(Texts(PdfWordBoxes(out)),
            (std::vector<std::string>{"BUSCHMANN", "HENNEY", "SCHMIDT", "STAL", "MEUNIER", "wrote", "extensively", "on",
                                      "of", "software", "for", "distributed", "computing", "and", "for", "more."}));
  const std::vector<ReadBackLine> read = ReadBackLines(out);
  ASSERT_FALSE(read.empty());
  SCOPED_TRACE(read[0].text);
  // The names stand 0.6 points further apart than the line's other letters,
  // whatever the line's justification spreads them all by.
  std::vector<float> plain;
  for (size_t k = 0; k < read[0].gaps.size(); ++k) {
    if (!read[0].capitals[k]) plain.push_back(read[0].gaps[k]);
  }
  ASSERT_FALSE(plain.empty());
  const float line_spread = plain[plain.size() / 2];
  size_t spaced = 0;
  for (size_t k = 0; k < read[0].gaps.size(); ++k) {
    if (!read[0].capitals[k]) continue;
    EXPECT_NEAR(read[0].gaps[k] - line_spread, 0.6, 0.05) << k;
    ++spaced;
  }
  EXPECT_EQ(spaced, pairs);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A paragraph of three lines whose first ends in a word the text itself
// broke with a hyphen ("soft-" / "ware"); Courier 10, 6 points a letter.
// `elsewhere`, when given, is a line of its own further down the page.
std::string TypedHyphenParagraphPdf(const std::string& first = "soft-", const std::string& second = "ware",
                                    const std::string& elsewhere = "") {
  const std::string lines[] = {"the cat bought new " + first, second + " for the old machine", "and went home"};
  std::string content;
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 14 * k) + " Td (" + lines[k] + ") Tj ET\n";
  }
  if (!elsewhere.empty()) content += "BT /F1 10 Tf 72 560 Td (" + elsewhere + ") Tj ET\n";
  const std::string widths = MonoWidths(255);
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 255 "
      "/Widths " + widths + " >>");
}

// The hyphen the text set where it broke a word is the word's to lose: a
// reflow that brings the two parts onto one line makes the word whole,
// not "soft- ware", and a line whose text did not change keeps its
// hyphen where it stood.
TEST(ReplaceTest, AWordTheTextHyphenatedIsWholeWhenItsPartsMeetAndKeptWhereItsLineStays) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* from;
    const char* to;
    bool joined;  // "ware" comes up onto the first line
  };
  for (const Case c : {Case{"bought", "got", true}, Case{"machine", "computer", false}}) {
    SCOPED_TRACE(c.from);
    const std::string in = Temp("typed_hyphen.pdf"), out = Temp("typed_hyphen_out.pdf");
    std::ofstream(in, std::ios::binary) << TypedHyphenParagraphPdf();
    const std::vector<WordBox> before = PdfWordBoxes(in);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<WordBox> after = PdfWordBoxes(out);
    const std::vector<std::string> words = Texts(after);
    if (c.joined) {
      EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 5),
                (std::vector<std::string>{"the", "cat", "got", "new", "software"}));
      EXPECT_EQ(std::count(words.begin(), words.end(), "soft-"), 0);
      EXPECT_EQ(std::count(words.begin(), words.end(), "ware"), 0);
    } else {
      // The first line as it was, hyphen and all.
      for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(after[k].text, before[k].text);
        EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.3) << before[k].text;
        EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.3) << before[k].text;
      }
      ASSERT_GT(after.size(), 5u);
      EXPECT_EQ(after[5].text, "ware");
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A word the text broke after a letter beyond ASCII ("r\351-" over
// "sum\351") is whole too when its parts meet: the letter was not taken
// for one, and the hyphen stayed inside the line ("r\351- sum\351").
TEST(ReplaceTest, AWordHyphenatedAfterALetterBeyondAsciiIsWholeWhenItsPartsMeet) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("typed_hyphen_accent.pdf"), out = Temp("typed_hyphen_accent_out.pdf");
  std::ofstream(in, std::ios::binary) << TypedHyphenParagraphPdf("r\351-", "sum\351");
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"bought", "got", true, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  const std::vector<std::string> words = Texts(PdfWordBoxes(out));
  ASSERT_GE(words.size(), 5u);
  EXPECT_EQ(words[4], "r\xC3\xA9sum\xC3\xA9");
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A hyphen the text keeps where a word goes on that is no part to join
// ("CD-" over "ROMs", "01-" over "618") joins its parts when they meet on
// one line as the text reads them: no space opens after it.
TEST(ReplaceTest, AHyphenKeptAtALinesEndJoinsItsPartsWhenTheyMeet) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* first;
    const char* second;
    const char* joined;
  };
  for (const Case c : {Case{"CD-", "ROMs", "CD-ROMs"}, Case{"01-", "618", "01-618"}, Case{"X-", "Ray", "X-Ray"}}) {
    SCOPED_TRACE(c.joined);
    const std::string in = Temp("kept_hyphen.pdf"), out = Temp("kept_hyphen_out.pdf");
    std::ofstream(in, std::ios::binary) << TypedHyphenParagraphPdf(c.first, c.second);
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"bought", "got", true, true, false}}, ReplaceSettings{}, nullptr), 0)
        << yzvErrorMessage();
    const std::vector<WordBox> after = PdfWordBoxes(out);
    ASSERT_GE(after.size(), 5u);
    EXPECT_EQ(after[4].text, c.joined);
    EXPECT_NEAR(after[4].yMin, after[0].yMin, 0.5);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
  // A line may still end after that hyphen: the first line grown to the
  // measure keeps "CD-" at its end, and "ROMs" starts the next.
  const std::string in = Temp("kept_hyphen_end.pdf"), out = Temp("kept_hyphen_end_out.pdf");
  std::ofstream(in, std::ios::binary) << TypedHyphenParagraphPdf("CD-", "ROMs");
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"new", "newer", true, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  const std::vector<WordBox> after = PdfWordBoxes(out);
  ASSERT_GE(after.size(), 6u);
  EXPECT_EQ(after[4].text, "CD-");
  EXPECT_EQ(after[5].text, "ROMs");
  EXPECT_NEAR(after[4].yMin, after[0].yMin, 0.5);
  EXPECT_GT(after[5].yMin, after[4].yMin + 5);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A hyphen ending a line reads as the layout's when a small letter goes on
// after it, and as the author's before a capital; the page's own words
// overrule both: a compound the page writes with its hyphen inside a line
// ("type-unstable") keeps it when its parts meet, and a word the page
// writes whole ("SunSpider") is made whole. Without them, a second part
// that goes on in a hyphen ("to-end"), and two words the language does
// not join ("dry-run"), keep it.
TEST(ReplaceTest, ALineEndHyphenTakesThePagesOwnSpellingOfItsWord) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* first;
    const char* second;
    const char* elsewhere;
    const char* joined;
    bool spelling;  // told by the system's spelling list
  };
  for (const Case c : {Case{"type-", "unstable", "a type-unstable loop", "type-unstable", false},
                       Case{"com-", "pile", "we compile it", "compile", false},
                       Case{"com-", "pile", "", "compile", false},
                       Case{"zig-", "zag", "a zigzag line", "zigzag", false},
                       Case{"Sun-", "Spider", "the SunSpider suite", "SunSpider", false},
                       Case{"Sun-", "Spider", "", "Sun-Spider", false},
                       Case{"run-", "to-end", "", "run-to-end", false},
                       Case{"pre-", "empt", "", "preempt", false},
                       Case{"dry-", "run", "", "dry-run", true},
                       // A first part the page joins to another word within a
                       // line ("Sec-MCloud") makes no compound of a word broken
                       // after it whose rest is no word; a rest that is a word
                       // ("linear") keeps the hyphen.
                       Case{"Sec-", "tions", "the Sec-MCloud grant", "Sections", true},
                       Case{"non-", "linear", "a non-zero value", "non-linear", true}}) {
    SCOPED_TRACE(std::string(c.joined) + " / " + c.elsewhere);
    if (c.spelling && !xqHyphenSpellingDefault()) continue;
    const std::string in = Temp("page_hyphen.pdf"), out = Temp("page_hyphen_out.pdf");
    std::ofstream(in, std::ios::binary) << TypedHyphenParagraphPdf(c.first, c.second, c.elsewhere);
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"bought", "got", true, true, false}}, ReplaceSettings{}, nullptr), 0)
        << yzvErrorMessage();
    // The word reads whole, on the first line or across its end after the
    // author's hyphen.
    const std::vector<WordBox> after = PdfWordBoxes(out);
    ASSERT_GE(after.size(), 6u);
    std::string read = after[4].text;
    if (read.back() == '-') read += after[5].text;
    EXPECT_EQ(read, c.joined);
    EXPECT_NEAR(after[4].yMin, after[0].yMin, 0.5);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A paragraph of four lines (Courier 10, 6 points a letter) whose first
// line the file spread wide by its word spacing, gaps a table's cells
// could stand at: the paragraph reads as one holding a row, and each of
// its lines is set again where it broke. Its second line ends in the
// text's own hyphen ("cov-" / "ers").
std::string SpreadRowHyphenPdf() {
  const char* lines[] = {"a policy of ours", "that also pays for and it cov-", "ers an individual who is not a",
                         "dependent of yours and the rest."};
  std::string content;
  for (int k = 0; k < 4; ++k) {
    content += "BT /F1 10 Tf " + std::string(k == 0 ? "20" : "0") + " Tw 72 " + std::to_string(700 - 12 * k) +
               " Td (" + lines[k] + ") Tj ET\n";
  }
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 255 "
      "/Widths " + MonoWidths(255) + " >>");
}

// The word a hyphen breaks at a line's end, read as pdftotext reads it:
// the part after the hyphen joined on when it starts a lower line.
// `broken` tells whether it was. Empty when no word starts with `head`.
std::string WordFrom(const std::vector<WordBox>& words, const std::string& head, bool* broken) {
  *broken = false;
  for (size_t k = 0; k < words.size(); ++k) {
    if (words[k].text.rfind(head, 0) != 0) continue;
    std::string read = words[k].text;
    if (read.back() == '-' && k + 1 < words.size() && words[k + 1].yMin > words[k].yMin + 5) {
      *broken = true;
      read += words[k + 1].text;
    }
    return read;
  }
  return {};
}

// Each replace of a paragraph's later lines sets it again, the lines
// before the edit where they broke: the text's own hyphen at a line's end
// comes back each time the word breaks there again ("cov-" / "ers"), never
// "cov" over "ers" with no hyphen, however many replaces run; where the
// word's parts meet inside a line it is whole.
TEST(ReplaceTest, ATypedLineEndHyphenComesBackAtEveryReflowOfItsParagraph) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* name;
    std::vector<ReplacePair> pairs;
    bool broken;  // "cov-" still ends its line
  };
  const Case cases[] = {
      {"one replace", {{"rest", "remainder", true, true, false}}, true},
      {"two replaces", {{"rest", "remainder", true, true, false}, {"yours", "yourself", true, true, false}}, true},
      {"three replaces",
       {{"rest", "remainder", true, true, false},
        {"yours", "yourself", true, true, false},
        {"dependent", "dependents", true, true, false}},
       true},
      // The line holding "cov-" shortened: the word's parts meet.
      {"parts meet", {{"pays for", "pays", true, false, false}, {"rest", "remainder", true, true, false}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Temp("row_hyphen.pdf"), out = Temp("row_hyphen_out.pdf");
    std::ofstream(in, std::ios::binary) << SpreadRowHyphenPdf();
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, c.pairs, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, int(c.pairs.size()));
    const std::vector<WordBox> after = PdfWordBoxes(out);
    bool broken = false;
    EXPECT_EQ(WordFrom(after, "cov", &broken), c.broken ? "cov-ers" : "covers");
    EXPECT_EQ(broken, c.broken);
    const std::vector<std::string> words = Texts(after);
    // No part of it read as a word of its own but after its hyphen.
    EXPECT_EQ(std::count(words.begin(), words.end(), "cov"), 0);
    EXPECT_EQ(std::count(words.begin(), words.end(), "ers"), c.broken ? 1 : 0);
    EXPECT_EQ(std::count(words.begin(), words.end(), "individual"), 1);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A word broken after its hyphen just before a row of the paragraph (its
// rest starts the row: "ers" at a wide gap's side) goes on as it broke
// when the line before grows: where the grown line still holds the word's
// first part but not the hyphen after it, the part and its hyphen go down
// to a line of their own, none of it past the paragraph's measure.
TEST(ReplaceTest, ATypedLineEndHyphenBeforeARowStaysWithinTheMeasure) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  // The row spread to 180 points, the measure of the line before it.
  const char* lines[] = {"a policy of ours", "that also pays for and it cov-", "ers an individual who", "the rest."};
  const char* spacing[] = {"20", "0", "18", "0"};
  std::string content;
  for (int k = 0; k < 4; ++k) {
    content += "BT /F1 10 Tf " + std::string(spacing[k]) + " Tw 72 " + std::to_string(700 - 12 * k) + " Td (" +
               lines[k] + ") Tj ET\n";
  }
  const std::string in = Temp("row_hyphen_fit.pdf"), out = Temp("row_hyphen_fit_out.pdf");
  std::ofstream(in, std::ios::binary) << OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 255 "
      "/Widths " + MonoWidths(255) + " >>");
  // "alsoo" leaves the line room for "cov" at the measure's end, not "cov-".
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"also", "alsoo", true, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  const std::vector<WordBox> after = PdfWordBoxes(out);
  bool broken = false;
  EXPECT_EQ(WordFrom(after, "cov", &broken), "cov-ers");
  EXPECT_TRUE(broken);
  for (const WordBox& w : after) EXPECT_LE(w.xMax, 72 + 180 + 0.3) << w.text;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The same on a page of a real form: a paragraph whose lines hold spread
// gaps, after a replace over the page, replaced in twice more below its
// hyphens ("cov-" / "ers", "How-" / "ever"): both stay where they broke.
TEST(ReplaceTest, TypedLineEndHyphensOfAFormParagraphSurviveItsSecondReflow) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string corpus = kyv::testing::CorpusPath("pdflib-linearized_with_object_streams.pdf");
  if (access(corpus.c_str(), R_OK) != 0) GTEST_SKIP() << corpus << " missing";
  const std::string in = Temp("form_hyphen.pdf"), mid = Temp("form_hyphen_mid.pdf"), out = Temp("form_hyphen_out.pdf");
  ASSERT_EQ(std::system(("qpdf '" + corpus + "' --pages . 119 -- '" + in + "'").c_str()), 0);
  ASSERT_EQ(ReplaceTextInPdf(in, mid, {{"your", "yourone", true, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(mid, out,
                             {{"enter on line 1 the full", "enter on linetwo 1 the full", true, false, false},
                              {"premiums did not", "premiums did nota", true, false, false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 2);
  const std::vector<WordBox> after = PdfWordBoxes(out);
  const std::vector<std::string> words = Texts(after);
  ASSERT_NE(std::find(words.begin(), words.end(), "nota"), words.end());
  for (const char* head : {"cov", "How"}) {
    SCOPED_TRACE(head);
    bool broken = false;
    EXPECT_EQ(WordFrom(after, head, &broken), std::string(head) + (head[0] == 'c' ? "-ers" : "-ever,"));
    EXPECT_TRUE(broken);
  }
  std::remove(in.c_str());
  std::remove(mid.c_str());
  std::remove(out.c_str());
}

// Two columns of a paragraph each, whose producer clipped every line to a
// box of its own just around it (Courier 10, 6 points a letter). The lines
// read as one paragraph: a word pushed off the left column's first line by
// a wider replacement goes on at the start of the next, never onto a line
// of its own, and is drawn there, outside its old line's clip.
std::string LineClippedParagraphPdf() {
  const std::string lines[] = {"the cat bought a new red car for", "the old man who lived down by", "the road and went home"};
  const std::string right[] = {"a second column stands", "here beside the first one", "with lines of its own"};
  std::string content;
  for (const auto& [x, column] : {std::pair{72, lines}, std::pair{300, right}}) {
    for (int k = 0; k < 3; ++k) {
      const int y = 700 - 13 * k;
      content += "q " + std::to_string(x) + " " + std::to_string(y - 3) + " " + std::to_string(6 * column[k].size()) +
                 " 11 re W n BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + column[k] +
                 ") Tj ET Q\n";
    }
  }
  const std::string widths = MonoWidths(126);
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>");
}

TEST(ReplaceTest, LinesClippedEachToItsOwnBoxReflowAsOneParagraph) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("line_clips.pdf"), out = Temp("line_clips_out.pdf");
  std::ofstream(in, std::ios::binary) << LineClippedParagraphPdf();
  const auto left = [](const std::vector<WordBox>& words) {
    std::vector<WordBox> out;
    for (const WordBox& w : words) {
      if (w.xMin < 290) out.push_back(w);
    }
    return out;
  };
  const std::vector<WordBox> before = left(PdfWordBoxes(in));
  ASSERT_EQ(before.size(), 20u);
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cat", "tiger", true, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  const std::vector<WordBox> after = left(PdfWordBoxes(out));
  std::vector<std::string> want = Texts(before);
  want[1] = "tiger";
  ASSERT_EQ(Texts(after), want);
  // Lines by their tops: none holds one word alone, and "for" starts the
  // second line.
  std::vector<std::pair<float, int>> lines;
  for (const WordBox& w : after) {
    EXPECT_LT(w.xMax, 296) << w.text;
    if (lines.empty() || std::fabs(lines.back().first - w.yMin) > 2) lines.push_back({w.yMin, 0});
    ++lines.back().second;
  }
  for (const auto& [top, words] : lines) EXPECT_GT(words, 1) << "line at " << top;
  const WordBox& moved = after[7];
  EXPECT_EQ(moved.text, "for");
  EXPECT_NEAR(moved.xMin, 72, 0.5);
  EXPECT_NEAR(moved.yMin, before[8].yMin, 0.5);
  EXPECT_LT(DarkestIn(out, moved), 100);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A paragraph whose second line ends in a link underlined by a rule wider
// than a column's rules are; its third line starts with a word of its own
// text object, and its last line shares the third's.
std::string UnderlinedLinkParagraphPdf() {
  const std::string widths = MonoWidths(126);
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (Enter the sum you paid for the loan) Tj 0 -12 Td (in the year. See the guide to rules) Tj ET\n"
      "150 685.6 132 0.6 re f\n"
      "BT /F1 10 Tf 72 676 Td (on) Tj ET\n"
      "BT /F1 10 Tf 84 676 Td ( the loan, later, if you paid the) Tj -12 -12 Td (rest of it in the year after that.) Tj ET\n";
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>");
}

// The underline among the paragraph's lines parts nothing: grown by a line,
// the paragraph's lines follow each other at its own pitch, its last line
// after the others rather than left where it stood.
TEST(ReplaceTest, AGrownParagraphWithAnUnderlinedLinkKeepsItsLinesAtItsPitch) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("underlined_link.pdf"), out = Temp("underlined_link_out.pdf");
  std::ofstream(in, std::ios::binary) << UnderlinedLinkParagraphPdf();
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "those", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 7);
  const std::vector<WordBox> after = PdfWordBoxes(out);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back().text, "that.");
  std::vector<float> tops;
  for (const WordBox& w : after) {
    if (tops.empty() || std::fabs(tops.back() - w.yMin) > 2) tops.push_back(w.yMin);
  }
  ASSERT_EQ(tops.size(), 5u) << "four lines grown by one";
  for (size_t k = 1; k < tops.size(); ++k) EXPECT_NEAR(tops[k] - tops[k - 1], 12, 0.5) << "line " << k;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A word the text broke after a ligature and the space the file set to
// stand for its second letter ("Quali\uFB01" and a space, then "-" over
// "cations") is whole when its parts meet: the stand-in is no word's end,
// and the hyphen was taken for one kept.
TEST(ReplaceTest, AWordHyphenatedAfterALigatureIsWholeWhenItsPartsMeet) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string corpus = kyv::testing::CorpusPath("pdflib-us_constitution.pdf");
  if (access(corpus.c_str(), R_OK) != 0) GTEST_SKIP() << corpus << " missing";
  const std::string in = Temp("ligature_hyphen.pdf"), out = Temp("ligature_hyphen_out.pdf");
  ASSERT_EQ(std::system(("qpdf '" + corpus + "' --pages . 2 -- '" + in + "'").c_str()), 0);
  const auto text = [](const std::string& pdf) { return kyv::testing::RunCommand("pdftotext -q '" + pdf + "' -"); };
  ASSERT_NE(text(in).find("Qualifications"), std::string::npos);
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  const std::string after = text(out);
  EXPECT_NE(after.find("Qualifications"), std::string::npos) << after;
  EXPECT_EQ(after.find("Qualifi-c"), std::string::npos) << after;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST(ReplaceTest, ReplacingIntoTheInputFileAndAMissingFile) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string copy = Temp("replace_inplace.pdf");
  ASSERT_EQ(std::system(("cp '" + FindFixture("find.pdf") + "' '" + copy + "'").c_str()), 0);
  ASSERT_EQ(ReplaceTextInPdf(copy, copy, {{"marker", "reader", false, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  const std::string text = test::PdfText(copy);
  EXPECT_EQ(text.find("marker"), std::string::npos);
  EXPECT_NE(text.find("the reader word once"), std::string::npos) << text;
  ExpectSoundAndRendered(copy, 6);
  std::remove(copy.c_str());
  EXPECT_NE(ReplaceTextInPdf("/nonexistent.pdf", Temp("x.pdf"), {{"a", "b"}}, ReplaceSettings{}, nullptr), 0);
}

// Helvetica 12 text on a page turned by its /Rotate, its text matrix turned
// a quarter at a time against the page's own space, so that the page shows
// it upright, upside down or sideways either way: one line, or three lines
// 14 points apart in the text's own frame. Each line starts near the side
// of the page it runs from (mid-page across it): grown by a word, it stays
// on the page.
const char* const kTurnedTextLines[] = {"Original page text here", "and the second line of", "it ends on this one."};

// The page's own unit vector at a quarter turn.
std::pair<int, int> QuarterAxis(int degrees) {
  switch (degrees) {
    case 90: return {0, 1};
    case 180: return {-1, 0};
    case 270: return {0, -1};
    default: return {1, 0};
  }
}

std::string TurnedTextPdf(int rotate, int turn, int lines) {
  const auto [c, s] = QuarterAxis(turn);
  auto start = [](int along, double low, double high) { return along > 0 ? low : along < 0 ? high : (low + high) / 2; };
  const double x0 = start(c, 72, 540), y0 = start(s, 72, 720);
  std::string content;
  for (int k = 0; k < lines; ++k) {
    // The next line lies along the text's own downward axis, (s, -c).
    char tm[128];
    std::snprintf(tm, sizeof tm, "%d %d %d %d %g %g", c, s, -s, c, x0 + 14.0 * k * s, y0 - 14.0 * k * c);
    content += std::string("BT /F1 12 Tf ") + tm + " Tm (" + kTurnedTextLines[k] + ") Tj ET\n";
  }
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
           " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// pdftotext's word boxes seen in the frame of TurnedTextPdf's text, where
// it reads from the left and its next line lies below: lines top first,
// each line's words from the left there.
std::vector<std::vector<WordBox>> TurnedTextFrameLines(const std::vector<WordBox>& boxes, int rotate, int turn) {
  // A page vector as pdftotext shows the page (y from the top).
  auto shown = [&](int x, int y) -> std::pair<int, int> {
    switch (rotate) {
      case 90: return {y, x};
      case 180: return {-x, y};
      case 270: return {-y, -x};
      default: return {x, -y};
    }
  };
  const auto [c, s] = QuarterAxis(turn);
  const auto along = shown(c, s), down = shown(s, -c);
  std::vector<WordBox> framed;
  for (const WordBox& w : boxes) {
    // Both axes stand level or upright as shown: a box maps to a box.
    const double u0 = w.xMin * along.first + w.yMin * along.second, u1 = w.xMax * along.first + w.yMax * along.second;
    const double v0 = w.xMin * down.first + w.yMin * down.second, v1 = w.xMax * down.first + w.yMax * down.second;
    framed.push_back(WordBox{w.page, std::min(u0, u1), std::min(v0, v1), std::max(u0, u1), std::max(v0, v1), w.text});
  }
  std::sort(framed.begin(), framed.end(), [](const WordBox& a, const WordBox& b) {
    return std::fabs(a.yMin - b.yMin) > 1 ? a.yMin < b.yMin : a.xMin < b.xMin;
  });
  std::vector<std::vector<WordBox>> lines;
  for (const WordBox& w : framed) {
    if (lines.empty() || std::fabs(lines.back().back().yMin - w.yMin) > 1) {
      lines.push_back({w});
    } else {
      lines.back().push_back(w);
    }
  }
  return lines;
}

// Under every /Rotate and every quarter turn of the text matrix, the new
// word stands on its line where the old one stood, as long as its letters
// (none piled on another), the next word one space after it, every word of
// the paragraph in reading order and no line over another; a line alone
// grows along its own direction. Text shown sideways on a turned page was
// measured along the page's level: its letters had no width there, and the
// new ones went in on one spot.
TEST(ReplaceTest, UnderEveryTurnOfPageAndTextTheNewWordGoesAlongItsLine) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (const int rotate : {0, 90, 180, 270}) {
    for (const int turn : {0, 90, 180, 270}) {
      for (const int count : {1, 3}) {
        SCOPED_TRACE("/Rotate " + std::to_string(rotate) + ", text turned " + std::to_string(turn) + ", " +
                     std::to_string(count) + " line(s)");
        const std::string in = Temp("turned_text.pdf"), out = Temp("turned_text_out.pdf");
        std::ofstream(in, std::ios::binary) << TurnedTextPdf(rotate, turn, count);
        const auto before = TurnedTextFrameLines(PdfWordBoxes(in), rotate, turn);
        ASSERT_EQ(before.size(), size_t(count));
        ASSERT_EQ(LineText(before[0]), kTurnedTextLines[0]);
        ReplaceCounts counts;
        ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"page", "Replacement", false, true, false}}, ReplaceSettings{},
                                   &counts),
                  0)
            << yzvErrorMessage();
        EXPECT_EQ(counts.replaced, 1);
        EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
        const auto after = TurnedTextFrameLines(PdfWordBoxes(out), rotate, turn);
        std::vector<std::string> want;
        for (const auto& line : before) {
          for (const WordBox& w : line) want.push_back(w.text == "page" ? "Replacement" : w.text);
        }
        std::vector<WordBox> words;
        for (const auto& line : after) words.insert(words.end(), line.begin(), line.end());
        EXPECT_EQ(Texts(words), want);
        if (count == 1) {
          EXPECT_EQ(after.size(), 1u);
        }
        ASSERT_GE(after.size(), 1u);
        ASSERT_GE(after[0].size(), 2u);
        // Letters of their own widths: set piled, or at the width of others,
        // the word comes out narrower. Helvetica 12: "Replacement" is 5,891
        // thousandths of an em, a space 278.
        const WordBox &old_word = before[0][1], &new_word = after[0][1];
        EXPECT_EQ(new_word.text, "Replacement");
        EXPECT_NEAR(after[0][0].xMin, before[0][0].xMin, 0.5);
        EXPECT_NEAR(new_word.xMin, old_word.xMin, 1.0);
        EXPECT_NEAR(new_word.yMin, old_word.yMin, 1.0);
        EXPECT_NEAR(new_word.xMax - new_word.xMin, 5.891 * 12, 1.0);
        EXPECT_NEAR(new_word.yMax - new_word.yMin, old_word.yMax - old_word.yMin, 1.0);
        if (after[0].size() > 2) {
          EXPECT_NEAR(after[0][2].xMin - new_word.xMax, 0.278 * 12, 1.0);
        }
        for (size_t k = 0; k < after.size(); ++k) {
          EXPECT_NEAR(after[k][0].yMin - after[0][0].yMin, 14.0 * double(k), 0.5) << k;
        }
        for (size_t i = 0; i < words.size(); ++i) {
          for (size_t j = i + 1; j < words.size(); ++j) {
            const WordBox &a = words[i], &b = words[j];
            const bool meet = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin) > 0.5 &&
                              std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin) > 0.5;
            EXPECT_FALSE(meet) << a.text << " over " << b.text;
          }
        }
        std::remove(in.c_str());
        std::remove(out.c_str());
      }
    }
  }
}

// The paragraph of three lines under every /Rotate and every quarter turn
// of the text matrix is read as one paragraph in one text box, as upright
// lines are, and reading it so marks nothing for writing. Lines turned a
// quarter against the page's turn (sideways as shown, or upside down on a
// page turned a quarter) were each a box of their own.
TEST(ReplaceTest, UnderEveryTurnOfPageAndTextAParagraphIsOneBox) {
  for (const int rotate : {0, 90, 180, 270}) {
    for (const int turn : {0, 90, 180, 270}) {
      SCOPED_TRACE("/Rotate " + std::to_string(rotate) + ", text turned " + std::to_string(turn));
      const std::string in = Temp("turned_box.pdf");
      std::ofstream(in, std::ios::binary) << TurnedTextPdf(rotate, turn, 3);
      GalleySession s;
      ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
      YZVPage* page = yzvDocGetPage(s.doc, 0);
      ASSERT_NE(page, nullptr);
      ASSERT_EQ(analysePage(page), 0);
      ASSERT_EQ(page->info.galleys.size(), 1u);
      EXPECT_EQ(page->info.galleys[0]->paraCount, 1);
      int32_t boxes = 0;
      ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
      EXPECT_EQ(boxes, 1);
      EXPECT_TRUE(xqPageModified(page->engine).empty());
      yzvPageRelease(page);
      std::remove(in.c_str());
    }
  }
}

// A replacement three times the old word's length in the paragraph of
// three lines, under every /Rotate and every quarter turn of the text
// matrix, wraps within its box as on an upright page: every word stays
// within the box's old measure and below its top, read in the text's own
// frame, the lines keep their pitch, none prints over another, and no
// overset is told. On a page turned 180, or with the text turned a quarter
// on an upright page, the new text ran on along one line, off the page.
TEST(ReplaceTest, UnderEveryTurnOfPageAndTextALongerReplacementWrapsWithinItsBox) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (const int rotate : {0, 90, 180, 270}) {
    for (const int turn : {0, 90, 180, 270}) {
      SCOPED_TRACE("/Rotate " + std::to_string(rotate) + ", text turned " + std::to_string(turn));
      const std::string in = Temp("turned_wrap.pdf"), out = Temp("turned_wrap_out.pdf");
      std::ofstream(in, std::ios::binary) << TurnedTextPdf(rotate, turn, 3);
      const auto before = TurnedTextFrameLines(PdfWordBoxes(in), rotate, turn);
      ASSERT_EQ(before.size(), 3u);
      double left = before[0][0].xMin, right = before[0][0].xMax, top = before[0][0].yMin;
      for (const auto& line : before) {
        for (const WordBox& w : line) {
          left = std::min(left, w.xMin);
          right = std::max(right, w.xMax);
          top = std::min(top, w.yMin);
        }
      }
      ReplaceCounts counts;
      ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"page", "page and more", false, true, false}},
                                 ReplaceSettings{}, &counts),
                0)
          << yzvErrorMessage();
      EXPECT_EQ(counts.replaced, 1);
      EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
      const auto after = TurnedTextFrameLines(PdfWordBoxes(out), rotate, turn);
      EXPECT_GT(after.size(), before.size());
      std::vector<WordBox> words;
      for (size_t k = 0; k < after.size(); ++k) {
        EXPECT_NEAR(after[k][0].yMin - after[0][0].yMin, 14.0 * double(k), 0.5) << k;
        EXPECT_NEAR(after[k][0].xMin, left, 0.5) << k;
        for (const WordBox& w : after[k]) {
          EXPECT_LE(w.xMax, right + 1.0) << w.text;
          EXPECT_GE(w.yMin, top - 0.5) << w.text;
        }
        words.insert(words.end(), after[k].begin(), after[k].end());
      }
      EXPECT_EQ(words.size(), 16u);
      for (size_t i = 0; i < words.size(); ++i) {
        for (size_t j = i + 1; j < words.size(); ++j) {
          const WordBox &a = words[i], &b = words[j];
          const bool meet = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin) > 0.5 &&
                            std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin) > 0.5;
          EXPECT_FALSE(meet) << a.text << " over " << b.text;
        }
      }
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
  }
}

// A line at a slant that runs leftwards across the page (its matrix turned
// past a quarter either way), on an upright page and on a turned one: the
// new word's letters follow one another along the line, each where the one
// before ends, and so do the words after it. Measured along the page's
// level, the letters had only part of their width there: the new ones
// piled up and stood off the line.
TEST(ReplaceTest, OnALineAtASlantTheNewLettersFollowOneAnotherAlongIt) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (const int rotate : {0, 90}) {
    for (const int shown : {120, 150, 210, 240}) {
      SCOPED_TRACE("/Rotate " + std::to_string(rotate) + ", text turned " + std::to_string(shown) + " as shown");
      const double turn = (shown + rotate) * M_PI / 180, c = std::cos(turn), s = std::sin(turn);
      char tm[128];
      std::snprintf(tm, sizeof tm, "%.6f %.6f %.6f %.6f 306 396", c, s, -s, c);
      const std::string content = std::string("BT /F1 12 Tf ") + tm + " Tm (Original page text here) Tj ET";
      const std::string in = Temp("slant.pdf"), out = Temp("slant_out.pdf");
      std::ofstream(in, std::ios::binary) << kyv::testing::PdfFromObjects(
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
               " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
           "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
           "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
           "/Widths " + MonoWidths(126) + " >>"});
      ReplaceCounts counts;
      ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"page", "Replacement", false, true, false}}, ReplaceSettings{},
                                 &counts),
                0)
          << yzvErrorMessage();
      EXPECT_EQ(counts.replaced, 1);
      // The file written, read again: every letter of the line 7.2 points
      // (Courier 12) on from the one before, along the line, on its baseline.
      GalleySession session;
      ASSERT_EQ(session.Open(out), 0) << yzvErrorMessage();
      YZVPage* page = yzvDocGetPage(session.doc, 0);
      ASSERT_NE(page, nullptr);
      int32_t boxes = 0;
      ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
      ASSERT_EQ(boxes, 1);
      XQGalley* g = xqTLGalleyOf(yzvPageTextBoxes(page)[0]);
      ASSERT_NE(g, nullptr);
      std::string text;
      XQPoint origin{};
      for (XQTextLine* l = g->firstLine; l && xqTLGalleyHasLine(g, l); l = l->next) {
        for (int i = 0; i < l->count; ++i) {
          const uint32_t code = xqTLCharCode(l->chars[i]) == kXQCharSyntheticSpace ? ' ' : xqTLCharCode(l->chars[i]);
          if (code < 32 || code >= 127) continue;
          const XQPoint at = xqTLCharStart(l->chars[i]);
          if (text.empty()) origin = at;
          const double dx = at.x - origin.x, dy = at.y - origin.y;
          if (code != ' ') {
            EXPECT_NEAR(dx * c + dy * s, 7.2 * double(text.size()), 0.05) << text;
            EXPECT_NEAR(dy * c - dx * s, 0, 0.05) << text;
          }
          text += char(code);
        }
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      EXPECT_EQ(text, "Original Replacement text here");
      yzvPageRelease(page);
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
  }
}

// Courier 12 lines at a slant of `shown` degrees as the page of /Rotate
// `rotate` shows them, each 14 points below the one before along the
// text's own up direction, starting at the page's centre.
const char* const kSlantLines[] = {"Original page text here", "and the next line of it"};

std::string SlantPdf(int rotate, int shown, int lines) {
  const double turn = (shown + rotate) * M_PI / 180, c = std::cos(turn), s = std::sin(turn);
  std::string content;
  for (int k = 0; k < lines; ++k) {
    char tm[128];
    std::snprintf(tm, sizeof tm, "%.6f %.6f %.6f %.6f %.4f %.4f", c, s, -s, c, 306 + 14 * k * s, 396 - 14 * k * c);
    content += std::string("BT /F1 12 Tf ") + tm + " Tm (" + kSlantLines[k] + ") Tj ET\n";
  }
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
           " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + MonoWidths(126) + " >>"});
}

// A longer word on a line at a slant, either way up or down and rightwards
// or leftwards, on a page turned by /Rotate any way or none, alone or
// with the next line of its paragraph below it: the new word stands on the
// old one's line where it began, its letters one after another along it,
// and the text reads on in order, each line of it below the one before
// along the text's own up direction, none over another. Rightwards, the
// line was set again as if level: the words that no longer fitted went on
// a line above the first.
TEST(ReplaceTest, ALongerWordOnASlantingLineStaysOnItAndWhatWrapsGoesBelow) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (const int rotate : {0, 90, 180, 270}) {
    for (const int shown : {15, 30, 45, 135, 165, 200, 240, 315, 345}) {
      for (const int count : {1, 2}) [&] {
        SCOPED_TRACE("/Rotate " + std::to_string(rotate) + ", text at " + std::to_string(shown) + " as shown, " +
                     std::to_string(count) + " line(s)");
        const double turn = (shown + rotate) * M_PI / 180, c = std::cos(turn), s = std::sin(turn);
        const std::string in = Temp("slant_wrap.pdf"), out = Temp("slant_wrap_out.pdf");
        std::ofstream(in, std::ios::binary) << SlantPdf(rotate, shown, count);
        ReplaceCounts counts;
        ASSERT_EQ(ReplaceTextInPdf(in, out, {ReplacePair{"page", "Replacement", false, true, false}},
                                   ReplaceSettings{}, &counts),
                  0)
            << yzvErrorMessage();
        EXPECT_EQ(counts.replaced, 1);
        EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
        // Read again: each glyph's start in the text's own frame, from the
        // first line's origin (along it, and up from it).
        GalleySession session;
        ASSERT_EQ(session.Open(out), 0) << yzvErrorMessage();
        YZVPage* page = yzvDocGetPage(session.doc, 0);
        ASSERT_NE(page, nullptr);
        int32_t boxes = 0;
        ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
        struct Glyph {
          char code;
          double along, up;
        };
        std::vector<Glyph> glyphs;
        for (XQVisual* box : yzvPageTextBoxes(page)) {
          XQGalley* g = xqTLGalleyOf(box);
          for (XQTextLine* l = g ? g->firstLine : nullptr; l && xqTLGalleyHasLine(g, l); l = l->next) {
            for (int i = 0; i < l->count; ++i) {
              const uint32_t code = xqTLCharCode(l->chars[i]);
              if (code <= 32 || code >= 127) continue;
              const XQPoint at = xqTLCharStart(l->chars[i]);
              const double dx = at.x - 306, dy = at.y - 396;
              glyphs.push_back({char(code), dx * c + dy * s, dy * c - dx * s});
            }
          }
        }
        yzvPageRelease(page);
        // Lines as they read: down the text's frame, then along each.
        std::sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) {
          if (std::fabs(a.up - b.up) > 1) return a.up > b.up;
          return a.along < b.along;
        });
        std::vector<std::vector<Glyph>> lines;
        for (const Glyph& g : glyphs) {
          if (lines.empty() || std::fabs(lines.back().back().up - g.up) > 1) lines.emplace_back();
          lines.back().push_back(g);
        }
        std::string text;
        for (const auto& line : lines) {
          for (size_t i = 0; i < line.size(); ++i) {
            // A word's letters follow one another 7.2 points apart; a gap
            // of a space or more parts words.
            if (i > 0 && line[i].along - line[i - 1].along > 7.2 + 0.05) text += ' ';
            if (i > 0) {
              EXPECT_GT(line[i].along - line[i - 1].along, 7.2 - 0.05) << text;
            }
            text += line[i].code;
          }
          text += ' ';
        }
        text.pop_back();
        EXPECT_EQ(text, count == 1 ? "Original Replacement text here"
                                   : "Original Replacement text here and the next line of it");
        ASSERT_FALSE(lines.empty());
        // The first line stays where it stood and takes the new word whole
        // where the old one began; those after it keep the pitch below.
        EXPECT_NEAR(lines[0][0].up, 0, 0.05);
        EXPECT_NEAR(lines[0][0].along, 0, 0.05);
        if (count == 1) {
          EXPECT_EQ(lines.size(), 1u);
        }
        ASSERT_GE(lines[0].size(), 19u);
        for (size_t i = 8; i < 19; ++i) {
          EXPECT_NEAR(lines[0][i].along, 7.2 * double(i + 1), 0.05) << lines[0][i].code;
        }
        for (size_t k = 1; k < lines.size(); ++k) {
          EXPECT_NEAR(lines[k][0].up, -14.0 * double(k), 0.5) << k;
        }
        std::remove(in.c_str());
        std::remove(out.c_str());
      }();
    }
  }
}

// A word deleted from a line set with letter spacing gives back the room it
// took, its spacing included, whichever way the line runs as shown: the
// word after it starts where the deleted one did. A line running leftwards
// (upside down, mirrored, or upright on a page turned by half) gave back
// its glyphs alone, and a replacement stood off by the spacing of the
// letters it replaced.
TEST(ReplaceTest, AWordDeletedFromALetterSpacedLineGivesBackItsSpacingEitherWay) {
  struct Case {
    const char* what;
    int rotate;
    const char* tm;
  };
  const Case cases[] = {
      {"upright", 0, "1 0 0 1 100 400"},
      {"upside down", 0, "-1 0 0 -1 500 400"},
      {"mirrored", 0, "-1 0 0 1 500 400"},
      {"upright, shown upside down by /Rotate 180", 180, "1 0 0 1 100 400"},
      {"upside down as shown under /Rotate 90", 90, "0 -1 1 0 300 700"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string content = std::string("BT /F1 12 Tf 2 Tc ") + c.tm + " Tm (Original page text here) Tj ET";
    const std::string in = Temp("spaced_line.pdf");
    std::ofstream(in, std::ios::binary) << kyv::testing::PdfFromObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(c.rotate) +
             " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
         "/Widths " + MonoWidths(126) + " >>"});
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
    ASSERT_EQ(boxes, 1);
    XQTextLine* line = xqTLGalleyOf(yzvPageTextBoxes(page)[0])->firstLine;
    ASSERT_NE(line, nullptr);
    int at = -1;
    for (int i = 0; i < line->count && at < 0; ++i) {
      if (xqTLCharCode(line->chars[i]) == 'p') at = i;
    }
    ASSERT_GT(at, 0);
    ASSERT_LT(at + 5, line->count);
    const XQPoint was = xqTLCharStart(line->chars[at]);
    // "page " out: "text" starts where "page" did, its letters 9.2 points
    // apart (7.2 of Courier 12 and 2 of spacing) as they were.
    const XQPoint t = xqTLCharStart(line->chars[at + 5]), e = xqTLCharStart(line->chars[at + 6]);
    ASSERT_EQ(xqTLDeleteChars(line, at, at + 4, nullptr), 0) << yzvErrorMessage();
    ASSERT_EQ(xqTLCharCode(line->chars[at]), uint32_t('t'));
    const XQPoint now = xqTLCharStart(line->chars[at]);
    EXPECT_NEAR(now.x, was.x, 0.05);
    EXPECT_NEAR(now.y, was.y, 0.05);
    const XQPoint next = xqTLCharStart(line->chars[at + 1]);
    EXPECT_NEAR(next.x - now.x, e.x - t.x, 0.05);
    EXPECT_NEAR(next.y - now.y, e.y - t.y, 0.05);
    EXPECT_NEAR(std::hypot(e.x - t.x, e.y - t.y), 9.2, 0.05);
    yzvPageRelease(page);
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

TEST(RedactTest, ARedactedWordLeavesNoTextAndTheRestStands) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  GalleySession s;
  ASSERT_EQ(s.Open(FindFixture("find.pdf")), 0);
  YzvFind* find = yzvFindCreate(s.doc, u"dog", 1, 1);
  ASSERT_NE(find, nullptr);
  xqReplaceInfo* info = xqReplaceInfoCreate();
  std::vector<xqReplaceChange> collected;
  info->collect = &collected;
  ASSERT_EQ(yzvReplaceAlterText(find, info), 0) << yzvErrorMessage();
  EXPECT_EQ(collected.size(), 1u);
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  const std::string out = Temp("redacted.pdf");
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0);
  const std::string text = test::PdfText(out, 1, 1);
  EXPECT_EQ(text.find("dog"), std::string::npos) << text;
  EXPECT_NE(text.find("before the cat sleeps"), std::string::npos) << text;
  ExpectSoundAndRendered(out, 6);
  // A filled bar stands where the word was, across its whole width.
  const WordBox* dog = nullptr;
  const std::vector<WordBox> words = PdfWordBoxes(FindFixture("find.pdf"));
  for (const WordBox& w : words) {
    if (w.page == 0 && w.text == "dog" && !dog) dog = &w;
  }
  ASSERT_NE(dog, nullptr);
  std::ifstream in(out, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const kyv::testing::RenderedPage r = kyv::testing::RenderFirstPage(bytes);
  ASSERT_GT(r.width, 0) << r.errors;
  const int y = int((dog->yMin + dog->yMax) / 2);
  for (double f : {0.15, 0.5, 0.85}) {
    const int x = int(dog->xMin + f * (dog->xMax - dog->xMin));
    EXPECT_LT(r.At(x, y)[0], 80) << "at " << x << "," << y;
  }
  // The spaces on either side stay white: the bar covers the word only.
  EXPECT_GT(r.At(int(dog->xMin) - 2, y)[0], 200);
  EXPECT_GT(r.At(int(dog->xMax) + 2, y)[0], 200);
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Marks the first whole-word match of `word` on the first page as a text
// field named `callout`.
SDF::Obj* MarkField(YZVDoc* doc, const char16_t* word, const char* callout) {
  YzvFind* find = yzvFindCreate(doc, word, 1, 1);
  if (!find) return nullptr;
  yzvFindSetRange(find, 0, 0);
  SDF::Obj* field = nullptr;
  if (XQTextSelection* s = yzvFindNext(find)) {
    field = xqTLFieldCreate(doc->engine, callout, -1);
    if (field && xqTLFieldAttach(field, s) != 0) field = nullptr;
  }
  yzvFindFree(find);
  return field;
}

TEST(FieldFindTest, FieldsModeFindsWholeFieldsWithTheirNamesBesideThePattern) {
  GalleySession s;
  ASSERT_EQ(s.Open(FindFixture("find.pdf")), 0);
  YZVPage* held = yzvDocGetPage(s.doc, 0);  // keeps the converted page and its fields
  ASSERT_NE(held, nullptr);
  ASSERT_NE(MarkField(s.doc, u"dog", "Animal"), nullptr);
  ASSERT_NE(MarkField(s.doc, u"toy", "Thing"), nullptr);
  struct Case {
    const char16_t* pattern;
    int32_t fields;
    std::vector<std::string> want;  // text and callout of each match in order
  };
  const Case cases[] = {
      // Fields alone: each field whole, in reading order.
      {u"", 1, {"dog Animal", "toy Thing"}},
      // The pattern still matches outside fields (in "cat’s" too); inside
      // one the field wins.
      {u"cat", 1, {"cat -", "dog Animal", "cat -", "cat -", "toy Thing", "cat -"}},
      // Without fields mode the marks change nothing.
      {u"dog", 0, {"dog -"}},
  };
  for (const Case& c : cases) {
    YzvFind* find = yzvFindCreate(s.doc, c.pattern, 1, 1);
    ASSERT_NE(find, nullptr);
    yzvFindSetFields(find, c.fields);
    yzvFindSetRange(find, 0, 0);
    std::vector<std::string> got;
    for (XQTextSelection* r = yzvFindNext(find); r && got.size() < 20; r = yzvFindNext(find)) {
      std::string text;
      float box[4];
      yzvSelectionTextAndBox(r, &text, box);
      got.push_back(text + " " + (find->calloutName.empty() ? "-" : find->calloutName));
    }
    yzvFindFree(find);
    EXPECT_EQ(got, c.want) << yzvUtf16ToUtf8(c.pattern, std::char_traits<char16_t>::length(c.pattern));
  }
  yzvPageRelease(held);
}

TEST(FieldFindTest, FieldsAreSteppedThroughAndFoundByName) {
  GalleySession s;
  ASSERT_EQ(s.Open(FindFixture("find.pdf")), 0);
  ASSERT_NE(MarkField(s.doc, u"dog", "Animal"), nullptr);
  ASSERT_NE(MarkField(s.doc, u"toy", "Thing"), nullptr);
  auto text = [](XQTextSelection* sel) {
    std::string t;
    float box[4];
    if (sel) yzvSelectionTextAndBox(sel, &t, box);
    return t;
  };
  std::string callout;
  XQTextSelection* first = yzvFindNextField(s.doc, 0, nullptr, 0, -1, &callout);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(text(first), "dog");
  EXPECT_EQ(callout, "Animal");
  // From inside the first field: the next one.
  XQTextLine* line = first->line;
  int index = 0;
  ASSERT_TRUE(xqTLFindObject(line, first->first, &line, &index));
  XQTextSelection* second = yzvFindNextField(s.doc, 0, line, index + 1, -1, &callout);
  EXPECT_EQ(text(second), "toy");
  EXPECT_EQ(callout, "Thing");
  XQTextSelection* by_name = yzvFindFieldByCalloutName("Thing", s.doc, 0, nullptr, 0, -1);
  EXPECT_EQ(text(by_name), "toy");
  EXPECT_EQ(yzvFindFieldByCalloutName("Nobody", s.doc, 0, nullptr, 0, -1), nullptr);
  // Past the last field, or with a position off its line: none.
  ASSERT_TRUE(xqTLFindObject(second->line, second->last, &line, &index));
  EXPECT_EQ(yzvFindNextField(s.doc, 0, line, index, -1, nullptr), nullptr);
  EXPECT_EQ(yzvFindNextField(s.doc, 0, line, 100000, -1, nullptr), nullptr);
  xqTLSelectFree(first);
  xqTLSelectFree(second);
  xqTLSelectFree(by_name);
}

int FillAnimal(XQTextSelection*, const char* callout, void* user, int*) {
  auto* info = static_cast<xqReplaceInfo*>(user);
  if (callout && std::string(callout) == "Animal") xqReplaceInfoSetText(info, u"horse");
  return 0;
}

TEST(FieldFindTest, AComputedValueFillsItsFieldAndFieldsWithoutOneStay) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  GalleySession s;
  ASSERT_EQ(s.Open(FindFixture("find.pdf")), 0);
  YZVPage* held = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(held, nullptr);
  ASSERT_NE(MarkField(s.doc, u"dog", "Animal"), nullptr);
  ASSERT_NE(MarkField(s.doc, u"toy", "Thing"), nullptr);
  YzvFind* find = yzvFindCreate(s.doc, u"", 1, 0);
  yzvFindSetFields(find, 1);
  yzvFindSetRange(find, 0, 0);
  xqReplaceInfo* info = xqReplaceInfoCreate();
  info->compute = FillAnimal;
  info->user = info;
  EXPECT_EQ(yzvReplaceAlterText(find, info), 0);
  EXPECT_EQ(yzvFindMatchCount(find), 2);
  EXPECT_EQ(xqReplaceInfoChangeCount(info), 1);
  EXPECT_FALSE(info->hasReplacement);  // the computed text lasts one match
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  const std::string out = Temp("fields_filled.pdf");
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0);
  yzvPageRelease(held);
  const std::string text = test::PdfText(out, 1, 1);
  EXPECT_NE(text.find("the horse before"), std::string::npos) << text;
  EXPECT_EQ(text.find("dog"), std::string::npos) << text;
  EXPECT_NE(text.find("toy"), std::string::npos) << text;
  ExpectSoundAndRendered(out, 2);
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// One paragraph of `lines` full lines in Courier, each holding "the" four
// times (twice beside each other).
std::string LongParagraphPdf(const std::string& name, int lines,
                             const std::string& line = "the cat saw the the bird by an old barn on the hill and") {
  std::string content = "BT /F1 10 Tf 12 TL 72 740 Td\n";
  for (int k = 0; k < lines; ++k) content += "(" + line + ") Tj T*\n";
  content += "(so it ends.) Tj ET";
  const std::string widths = MonoWidths(126);
  const std::string path = Temp(name);
  std::ofstream(path, std::ios::binary) << OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>");
  return path;
}

// Reading a paragraph line by line as the search goes finds what reading it
// whole finds (patterns with wildcards on, though holding none, are read
// whole): matches beside each other, across line ends, at the paragraph's
// end, whole words and parts of words.
TEST(ReplaceTest, TheSearchLineByLineFindsWhatReadingTheWholeParagraphFinds) {
  const std::string in = LongParagraphPdf("long_para_find.pdf", 12);
  struct Case {
    const char* pattern;
    bool whole_words;
  } cases[] = {{"the", true}, {"the the", false}, {"and the", false}, {"he", false}, {"hill and", true},
               {"ends.", false}, {"an", true}, {"t", false}};
  for (const Case& c : cases) {
    std::vector<std::vector<FoundText>> found(2);
    for (int wild = 0; wild < 2; ++wild) {
      FindOptions o{};
      o.whole_words = c.whole_words;
      o.wildcards = wild == 1;
      ASSERT_EQ(FindText(in, c.pattern, o, &found[size_t(wild)]), 0) << yzvErrorMessage();
    }
    EXPECT_FALSE(found[0].empty()) << c.pattern;
    ASSERT_EQ(found[0].size(), found[1].size()) << c.pattern;
    for (size_t k = 0; k < found[0].size(); ++k) {
      EXPECT_EQ(found[0][k].text, found[1][k].text) << c.pattern << " " << k;
      EXPECT_FLOAT_EQ(found[0][k].left, found[1][k].left) << c.pattern << " " << k;
      EXPECT_FLOAT_EQ(found[0][k].bottom, found[1][k].bottom) << c.pattern << " " << k;
    }
  }
  std::remove(in.c_str());
}

// A paragraph with many matches is read once as the search goes on in it,
// not again after each replace: four times the lines cost about four
// times the characters read (reading it whole after each match cost
// sixteen), and so do the states its edits keep (none where the font has
// the new text). Every match is replaced, the adjacent ones too.
TEST(ReplaceTest, TheSearchReadsAParagraphOnceHoweverManyMatchesItHolds) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  int64_t read[2] = {}, kept[2] = {};
  const int lines[2] = {10, 40};
  for (int k = 0; k < 2; ++k) {
    const std::string in = LongParagraphPdf("long_para.pdf", lines[k]), out = Temp("long_para_out.pdf");
    ReplaceCounts counts;
    const int64_t before = yzvFindCharsRead(), captured = xqUndoCharsCaptured();
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "these", false, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    read[k] = yzvFindCharsRead() - before;
    // The batch is never undone: what its edits keep of the lines is each
    // edit's own trial state, not the paragraph's for an undo.
    kept[k] = xqUndoCharsCaptured() - captured;
    EXPECT_EQ(counts.found, 4 * lines[k]);
    EXPECT_EQ(counts.replaced, 4 * lines[k]);
    const std::string text = test::PdfText(out);
    size_t these = 0, the = 0;
    for (size_t at = text.find("the"); at != std::string::npos; at = text.find("the", at + 1)) {
      ++(text.compare(at, 5, "these") == 0 ? these : the);
    }
    EXPECT_EQ(these, size_t(4 * lines[k]));
    EXPECT_EQ(the, 0u);
    // The paragraph reads to its end, wherever its last line breaks.
    std::string flat = text;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_NE(flat.find("so it ends."), std::string::npos) << text;
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
  ASSERT_GT(read[0], 0);
  EXPECT_LT(double(read[1]) / double(read[0]), 6.0) << read[0] << " then " << read[1];
  // A replacement its font has all the characters of keeps no trial state
  // at all; whatever is kept grows no faster than the lines.
  EXPECT_EQ(kept[0], 0);
  EXPECT_LE(kept[1], 6 * kept[0]) << kept[0] << " then " << kept[1];
}

// After each match the search goes on from just before where it resumes,
// not from the start of the line before: replacing every match of a
// paragraph of four matches a line reads about four times its characters
// (from the line before, it read eleven times them).
TEST(ReplaceTest, AResumedSearchReadsOnlyTheCharactersJustBeforeIt) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = LongParagraphPdf("resume_para.pdf", 20), out = Temp("resume_para_out.pdf");
  const size_t shown = test::PdfText(in).size();
  ReplaceCounts counts;
  const int64_t before = yzvFindCharsRead();
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "these", false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  const int64_t read = yzvFindCharsRead() - before;
  EXPECT_EQ(counts.replaced, 80);
  ASSERT_GT(shown, 0u);
  EXPECT_LT(double(read) / double(shown), 6.0) << read << " characters read of " << shown;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A single line of many matches (a small size on a wide line) is read on
// from each match, not again to its end after each: four times the matches
// on the line cost about four times the characters read, in a find as in a
// replace (read to the line's end after each match, they cost sixteen).
TEST(ReplaceTest, TheSearchReadsALineOfManyMatchesOnce) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  auto line_pdf = [](const std::string& name, int words) {
    std::string line;
    for (int k = 0; k < words; ++k) line += "ab ";
    const std::string path = Temp(name);
    std::ofstream(path, std::ios::binary) << OneFontPagePdf(
        "BT /F1 1 Tf 36 700 Td (" + line + ") Tj ET",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
        "/Widths " + MonoWidths(126) + " >>");
    return path;
  };
  const int words[2] = {60, 240};
  int64_t found_read[2] = {}, replaced_read[2] = {};
  for (int k = 0; k < 2; ++k) {
    const std::string in = line_pdf("long_line.pdf", words[k]), out = Temp("long_line_out.pdf");
    std::vector<FoundText> found;
    int64_t before = yzvFindCharsRead();
    ASSERT_EQ(FindText(in, "ab", FindOptions{}, &found), 0) << yzvErrorMessage();
    found_read[k] = yzvFindCharsRead() - before;
    EXPECT_EQ(found.size(), size_t(words[k]));
    ReplaceCounts counts;
    before = yzvFindCharsRead();
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"ab", "cd", false, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    replaced_read[k] = yzvFindCharsRead() - before;
    EXPECT_EQ(counts.replaced, words[k]);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
  ASSERT_GT(found_read[0], 0);
  ASSERT_GT(replaced_read[0], 0);
  EXPECT_LT(double(found_read[1]) / double(found_read[0]), 6.0) << found_read[0] << " then " << found_read[1];
  EXPECT_LT(double(replaced_read[1]) / double(replaced_read[0]), 6.0)
      << replaced_read[0] << " then " << replaced_read[1];
}

// A whole-word pattern is tried only where a word begins: in one long
// word that holds the pattern past its first letter, the tests cost about
// the word's length, not its length times its letters. Four times the
// word takes about four times the steps (tried from each letter, sixteen).
TEST(ReplaceTest, AWholeWordPatternIsTriedOnlyWhereAWordBegins) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const int letters[2] = {100, 400};
  int64_t steps[2] = {};
  for (int k = 0; k < 2; ++k) {
    const std::string word = std::string(size_t(letters[k]), 'V') + "W";
    const std::string in = Temp("long_word.pdf");
    std::ofstream(in, std::ios::binary) << OneFontPagePdf(
        "BT /F1 1 Tf 36 700 Td (" + word + ") Tj ET",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
        "/Widths " + MonoWidths(126) + " >>");
    FindOptions o{};
    o.whole_words = true;
    o.match_case = true;
    std::vector<FoundText> found;
    const int64_t before = yzvFindMatchSteps();
    ASSERT_EQ(FindText(in, word.substr(1), o, &found), 0) << yzvErrorMessage();
    steps[k] = yzvFindMatchSteps() - before;
    EXPECT_TRUE(found.empty());
    // The word itself is still found, whole.
    ASSERT_EQ(FindText(in, word, o, &found), 0) << yzvErrorMessage();
    EXPECT_EQ(found.size(), 1u);
    std::remove(in.c_str());
  }
  ASSERT_GT(steps[0], 0);
  EXPECT_LT(double(steps[1]) / double(steps[0]), 6.0) << steps[0] << " then " << steps[1];
}

// A line read on a stretch at a time after each match finds what it would
// read whole: each word told whole or not by what stands either side of
// it, wherever a stretch ends (the lines shift the words a character each),
// and matches far apart, past several stretches.
TEST(ReplaceTest, ALineResumedAfterEachMatchFindsWhatItHolds) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  constexpr int kLines = 40;
  // Words that read on past their "ab" first, where a stretch may end: a
  // possessive's "'s" ends the word, any other letters after it do not.
  const std::string words = "ab'sx abab ab's xab ab. ab Ab";
  std::string content = "BT /F1 1 Tf 20 760 Td 6 TL";
  for (int k = 0; k < kLines; ++k) {
    const std::string line = "ab " + std::string(size_t(k + 1), 'z') + " " + words + " " +
                             std::string(size_t(60 + k), 'z') + " " + words;
    content += " (" + line + ") '";
  }
  content += " ET";
  const std::string in = Temp("line_resumed.pdf"), out = Temp("line_resumed_out.pdf");
  std::ofstream(in, std::ios::binary) << OneFontPagePdf(content, MonoCourierFont());
  struct Case {
    const char* pattern;
    bool match_case, whole_words;
    std::vector<std::string> lead, each;  // the matches of a line's first word, and of each run of `words`
  } cases[] = {
      {"ab", false, true, {"ab"}, {"ab", "ab", "ab", "Ab"}},
      {"ab", true, true, {"ab"}, {"ab", "ab", "ab"}},
      {"ab", false, false, {"ab"}, {"ab", "ab", "ab", "ab", "ab", "ab", "ab", "Ab"}},
      {"ab", true, false, {"ab"}, {"ab", "ab", "ab", "ab", "ab", "ab", "ab"}},
      {"Ab", true, false, {}, {"Ab"}},
      {"ab's", false, true, {}, {"ab's"}},
      {"b a", false, false, {}, {"b a", "b a", "b A"}},
      {"b a", true, false, {}, {"b a", "b a"}},
  };
  for (const Case& c : cases) {
    FindOptions o{};
    o.match_case = c.match_case;
    o.whole_words = c.whole_words;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(in, c.pattern, o, &found), 0) << yzvErrorMessage();
    std::vector<std::string> texts, want;
    for (const FoundText& t : found) texts.push_back(t.text);
    for (int k = 0; k < kLines; ++k) {
      want.insert(want.end(), c.lead.begin(), c.lead.end());
      for (int run = 0; run < 2; ++run) want.insert(want.end(), c.each.begin(), c.each.end());
    }
    EXPECT_EQ(texts, want) << c.pattern << " case " << c.match_case << " whole " << c.whole_words;
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.pattern, "#", c.match_case, c.whole_words, false}}, ReplaceSettings{},
                               &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, int(want.size())) << c.pattern << " case " << c.match_case << " whole " << c.whole_words;
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// A whole word is found by its first letter as the pattern has it: in any
// case, or in the pattern's own with the case matched, after a space or a
// line's end, and not inside a word.
TEST(ReplaceTest, WholeWordsAreFoundByTheirFirstLetterInEitherCase) {
  const std::string in = LongParagraphPdf("first_letter_find.pdf", 6, "The the THE tHe athe the. Thee");
  struct Case {
    const char* pattern;
    bool match_case;
    size_t found;
  } cases[] = {{"the", false, 30}, {"the", true, 12}, {"The", true, 6}, {"THE", true, 6}, {"tHE", false, 30},
               {"he", false, 0}};
  for (const Case& c : cases) {
    for (int wild = 0; wild < 2; ++wild) {
      FindOptions o{};
      o.whole_words = true;
      o.match_case = c.match_case;
      o.wildcards = wild == 1;
      std::vector<FoundText> found;
      ASSERT_EQ(FindText(in, c.pattern, o, &found), 0) << yzvErrorMessage();
      EXPECT_EQ(found.size(), c.found) << c.pattern << " case " << c.match_case << " wildcards " << wild;
    }
  }
  std::remove(in.c_str());
}

// A whole word ends before a possessive's "'s", straight or curly, in any
// case: "taxpayer's" holds the word "taxpayer" (and a Replace makes it
// "taxpaying person's"), as "taxpayers'" holds "taxpayers"; "taxpayers"
// holds no "taxpayer". Other letters after an apostrophe keep one word:
// "don't" holds no "don", nor "taxpayer'sx" a "taxpayer".
TEST(ReplaceTest, AWholeWordEndsBeforeAPossessive) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "BT /F1 10 Tf 12 TL 72 700 Td (The taxpayer's return and the taxpayer\222s spouse.) Tj T*\n"
      "(Taxpayers and taxpayers' forms; TAXPAYER'S copy; taxpayer'sx.) Tj T*\n"
      "(I don't know, said Don.) Tj ET";
  const std::string in = Temp("possessive.pdf"), out = Temp("possessive_out.pdf");
  std::ofstream(in, std::ios::binary)
      << OneFontPagePdf(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
                                 "/FirstChar 32 /LastChar 255 /Widths " + MonoWidths(255) + " >>");
  struct Case {
    const char* pattern;
    bool match_case;
    std::vector<std::string> found;
  } cases[] = {
      {"taxpayer", false, {"taxpayer", "taxpayer", "TAXPAYER"}},
      {"taxpayer", true, {"taxpayer", "taxpayer"}},
      {"taxpayers", false, {"Taxpayers", "taxpayers"}},
      {"taxpayer's", false, {"taxpayer's", "taxpayer\xE2\x80\x99s", "TAXPAYER'S"}},
      {"don", false, {"Don"}},
      {"don't", false, {"don't"}},
  };
  for (const Case& c : cases) {
    FindOptions o{};
    o.whole_words = true;
    o.match_case = c.match_case;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(in, c.pattern, o, &found), 0) << yzvErrorMessage();
    std::vector<std::string> texts;
    for (const FoundText& f : found) texts.push_back(f.text);
    EXPECT_EQ(texts, c.found) << c.pattern << " case " << c.match_case;
  }
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"taxpayer", "taxpaying person", true, true, false}}, ReplaceSettings{},
                             &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 2);
  const std::string text = test::PdfText(out, 1, 1);
  EXPECT_NE(text.find("The taxpaying person's return and the taxpaying person\xE2\x80\x99s spouse."),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("taxpayer'sx"), std::string::npos) << text;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// What a whole-word match looks behind at (a letter, or an apostrophe with
// a letter before it) is found as reading the whole paragraph finds it,
// right after a match and across line ends.
TEST(ReplaceTest, TheLookBehindAfterAMatchSeesWhatTheWholeParagraphShows) {
  const std::string in = LongParagraphPdf("look_behind_find.pdf", 12, "s s's 's s x's s'' ss s");
  for (const char* pattern : {"s", "s's", "ss"}) {
    std::vector<std::vector<FoundText>> found(2);
    for (int wild = 0; wild < 2; ++wild) {
      FindOptions o{};
      o.whole_words = true;
      o.wildcards = wild == 1;
      ASSERT_EQ(FindText(in, pattern, o, &found[size_t(wild)]), 0) << yzvErrorMessage();
    }
    EXPECT_FALSE(found[0].empty()) << pattern;
    ASSERT_EQ(found[0].size(), found[1].size()) << pattern;
    for (size_t k = 0; k < found[0].size(); ++k) {
      EXPECT_FLOAT_EQ(found[0][k].left, found[1][k].left) << pattern << " " << k;
      EXPECT_FLOAT_EQ(found[0][k].bottom, found[1][k].bottom) << pattern << " " << k;
    }
  }
  std::remove(in.c_str());
}

// Whether the page, rendered at 72 dpi, has a solid black block of w by h
// pixels with its corner inside [x0, x1) by [y0, y1) (y from the top).
bool SolidBlockIn(const std::string& pdf, int x0, int x1, int y0, int y1, int w, int h) {
  int width = 0, height = 0;
  const std::vector<unsigned char> pixels = GrayPage(pdf, &width, &height);
  for (int y = std::max(0, y0); y < y1 && y + h <= height; ++y) {
    for (int x = std::max(0, x0); x < x1 && x + w <= width; ++x) {
      bool solid = true;
      for (int dy = 0; solid && dy < h; ++dy) {
        for (int dx = 0; solid && dx < w; ++dx) solid = pixels[size_t(y + dy) * size_t(width) + size_t(x + dx)] < 64;
      }
      if (solid) return true;
    }
  }
  return false;
}

// A match in a Type 3 font keeps the letters the font draws: only the one
// it lacks comes from a fallback font. Its "a" is a solid block no
// installed face draws, so the new word still shows it; a letter no font
// has leaves the match as it was and says so.
TEST(ReplaceTest, AType3FontKeepsItsOwnLettersAndOnlyTheOnesItLacksTakeAFallback) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("type3_replace.pdf"), out = Temp("type3_replace_out.pdf");
  std::ofstream(in, std::ios::binary) << test::Type3Pdf("BT 10 20 Td /T3 14 Tf (abc cab bca) Tj ET");
  // The middle word spans x 39.4 to 64.6; its letters stand 20 to 30 pt
  // from the top of the 50 pt page. Its "a" block is drawn there before.
  ASSERT_TRUE(SolidBlockIn(in, 39, 64, 20, 30, 3, 6));
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cab", "dab", false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  std::string text = test::PdfText(out);
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
             text.end());
  EXPECT_EQ(text, "abcdabbca");
  EXPECT_TRUE(SolidBlockIn(out, 39, 66, 20, 30, 3, 6)) << "the new word's a left the Type 3 font";
  EXPECT_NE(::kyv::testing::RunCommand("pdffonts '" + out + "' 2>/dev/null").find("Type 3"), std::string::npos);

  // A letter no installed font has fails the command, naming why.
  ReplaceCounts none;
  EXPECT_EQ(ReplaceTextInPdf(in, out, {{"cab", "\xee\x80\x80" "ab", false, true, false}}, ReplaceSettings{}, &none), 50);
  EXPECT_NE(std::string(yzvErrorMessage()).find("unavailable"), std::string::npos) << yzvErrorMessage();
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// The fonts of a word's letters as the engine reads the file: "3" for a
// letter in a Type 3 font, "f" for one in another; empty when the word is
// not found.
std::string LetterFonts(const std::string& pdf, const std::u16string& word) {
  GalleySession s;
  if (s.Open(pdf)) return {};
  YzvFind* find = yzvFindCreate(s.doc, word.c_str(), 1, 1);
  if (!find) return {};
  std::string kinds;
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (XQTextSelection* r = yzvFindNext(find); r && xqSelectionCharEnds(r, &l0, &i0, &l1, &i1)) {
    for (size_t walked = 0; walked <= word.size(); ++walked) {
      const XQTextVisual* c = l0->chars[i0];
      if (!xqTLIsControlChar(c)) kinds += c->font && c->font->GetKind() == PDF::kYzvKindType3 ? '3' : 'f';
      if ((l0 == l1 && i0 == i1) || !xqTLNextPos(&l0, &i0)) break;
    }
  }
  yzvFindFree(find);
  return kinds;
}

// Two pages sharing a nameless Type 3 font with no resources of its own,
// whose "b" draws a letter in the page's /H, Helvetica on one page and
// Times on the other: writing a page gives the font a copy of its own
// there. A letter the font lacks on page 1 makes the document's font list,
// which names the font; the copy took that name and the reading's marks
// with it, and the save, which leaves out the font's own marks, kept the
// copy's: the file then named the font "type3Font0", and the next session
// said so in its warnings.
TEST(ReplaceTest, ACopyOfANamelessType3FontIsSavedWithoutTheEnginesMarks) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::string unused;  // the codes from 33 to 96
  for (int code = 33; code < 97; ++code) unused += "0 ";
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  auto page = [](const char* contents, const char* h) {
    return std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 50] /Contents ") + contents +
           " /Resources << /Font << /T3 6 0 R /H " + h + " >> >> >>";
  };
  const std::string in = Temp("type3_copied.pdf"), out = Temp("type3_copied_out.pdf");
  std::ofstream(in, std::ios::binary) << ::kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      page("5 0 R", "7 0 R"),
      page("5 0 R", "8 0 R"),
      stream("BT 10 20 Td /T3 14 Tf (abc cab) Tj ET"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0]"
      " /CharProcs << /a 9 0 R /b 10 0 R /c 11 0 R /space 12 0 R >>"
      " /Encoding << /Type /Encoding /Differences [32 /space 97 /a /b /c] >>"
      " /FirstChar 32 /LastChar 99 /Widths [0.3 " + unused + "0.6 0.6 0.6] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
      stream("0.6 0 0 0 0.5 0.7 d1 0.05 0 0.45 0.7 re f"),
      stream("0.6 0 d0 BT /H 0.9 Tf (b) Tj ET"),
      stream("0.6 0 0 0 0.5 0.5 d1 0.05 0 0.45 0.5 re f"),
      stream("0.3 0 0 0 0 0 d1"),
  });
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cab", "dab", false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 2);
  const std::string dump = kyv::testing::RunCommand("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
  ASSERT_NE(dump.find("/Subtype /Type3"), std::string::npos);
  EXPECT_EQ(dump.find("type3Font"), std::string::npos);
  EXPECT_EQ(dump.find("/KyvFont"), std::string::npos);
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// What a replacement in Type 3 text is set in, letter by letter: the
// font's own letters stay in it (its "a" a solid block as tall as the line
// that no installed face draws), the ones it lacks come from a fallback
// font, and the result names those, each once, with both fonts.
TEST(ReplaceTest, AType3ReplacementSetsEachLetterInTheFontThatHasItAndNamesTheFallbackOnes) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* to;
    const char* fonts;    // of the new word's letters
    const char* warning;  // the codes it names; empty for none
  };
  const Case cases[] = {
      {"bac", "333", ""},
      {"dab", "f33", "Character U+0064 is"},
      {"dead", "ff3f", "Characters U+0064 U+0065 are"},
  };
  const std::string in = Temp("type3_fonts.pdf"), out = Temp("type3_fonts_out.pdf");
  std::ofstream(in, std::ios::binary) << test::Type3Pdf("BT 10 20 Td /T3 14 Tf (abc cab bca) Tj ET");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cab", c.to, false, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    std::string text = test::PdfText(out);
    text.erase(std::remove_if(text.begin(), text.end(), [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); }),
               text.end());
    EXPECT_EQ(text, std::string("abc") + c.to + "bca");
    std::u16string word;
    for (const char* ch = c.to; *ch; ++ch) word += char16_t(*ch);
    EXPECT_EQ(LetterFonts(out, word), c.fonts);
    EXPECT_EQ(LetterFonts(out, u"abc"), "333");
    EXPECT_EQ(LetterFonts(out, u"bca"), "333");
    // The new word's "a", 9.8 pt tall, still drawn by its procedure (the
    // "c" beside it is 7 pt tall).
    EXPECT_TRUE(SolidBlockIn(out, 39, 70, 19, 30, 3, 8)) << "the new word's a left the Type 3 font";
    if (!*c.warning) {
      EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
      continue;
    }
    ASSERT_EQ(counts.warnings.size(), 1u);
    const std::string& said = counts.warnings.front();
    EXPECT_EQ(said.rfind(c.warning, 0), 0u) << said;
    // Named as the file has it, by its object: the font list's label for
    // a nameless font is nowhere in the file.
    EXPECT_NE(said.find("not available in font Type 3 font (object 5): set with font "), std::string::npos) << said;
    EXPECT_EQ(said.find("type3Font"), std::string::npos) << said;
    EXPECT_NE(said.find(": set with font "), std::string::npos) << said;
  }
  // The letters of every match are named together, each once.
  std::ofstream(in, std::ios::binary) << test::Type3Pdf("BT 10 20 Td /T3 14 Tf (abc cab bca cab) Tj ET");
  ReplaceCounts twice;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cab", "dab", false, true, false}}, ReplaceSettings{}, &twice), 0)
      << yzvErrorMessage();
  EXPECT_EQ(twice.replaced, 2);
  ASSERT_EQ(twice.warnings.size(), 1u);
  EXPECT_EQ(twice.warnings.front().rfind("Character U+0064 is", 0), 0u) << twice.warnings.front();
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// The fonts of a word's letters in the saved file: 'r' for a letter in the
// font named `own`, 'f' for one in another; empty when the word is not
// found.
std::string LetterFaces(const std::string& pdf, const std::u16string& word, const std::string& own) {
  GalleySession s;
  if (s.Open(pdf)) return {};
  YzvFind* find = yzvFindCreate(s.doc, word.c_str(), 1, 1);
  if (!find) return {};
  std::string kinds;
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (XQTextSelection* r = yzvFindNext(find); r && xqSelectionCharEnds(r, &l0, &i0, &l1, &i1)) {
    for (size_t walked = 0; walked <= word.size(); ++walked) {
      const XQTextVisual* c = l0->chars[i0];
      if (!xqTLIsControlChar(c)) {
        char name[128] = {};
        if (c->font) xqFontGetName(c->font, name, sizeof name - 1);
        kinds += name == own ? 'r' : 'f';
      }
      if ((l0 == l1 && i0 == i1) || !xqTLNextPos(&l0, &i0)) break;
    }
  }
  yzvFindFree(find);
  return kinds;
}

// A replacement with a letter the match's subset lacks: that letter alone
// is set in another font, every other letter in the subset, and the result
// names that letter (the whole match once went in the fallback, unsaid).
TEST(ReplaceTest, AReplacementSetsOnlyTheLettersTheSubsetLacksInAFallbackAndNamesThem) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  // A family the system has a face of, and one it has not.
  for (const std::string family : {"LiberationSerif", "Fixtura"}) {
    SCOPED_TRACE(family);
    const std::string subset = "ABCDEF+" + family;
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += " 500";
    const std::string in = Temp("subset_k.pdf"), out = Temp("subset_k_out.pdf");
    std::ofstream(in, std::ios::binary) << OneFontPagePdf(
        "BT /F1 10 Tf 72 700 Td (a plan and a plan) Tj ET",
        "<< /Type /Font /Subtype /Type1 /BaseFont /" + subset + " /FirstChar 32 /LastChar 126 /Widths [" + widths +
            " ] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [75 /.notdef] >> >>");
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"plan", "Kaplan", false, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 2);
    std::string text = test::PdfText(out);
    text.erase(std::remove_if(text.begin(), text.end(), [](char ch) { return std::isspace(static_cast<unsigned char>(ch)); }),
               text.end());
    EXPECT_EQ(text, "aKaplanandaKaplan");
    EXPECT_EQ(LetterFaces(out, u"Kaplan", subset), "frrrrr");
    EXPECT_EQ(LetterFaces(out, u"and", subset), "rrr");
    ASSERT_EQ(counts.warnings.size(), 1u);
    const std::string said = "Character U+004B is not available in font " + subset + ": set with font ";
    EXPECT_EQ(counts.warnings.front().rfind(said, 0), 0u) << counts.warnings.front();
    EXPECT_GT(counts.warnings.front().size(), said.size()) << counts.warnings.front();
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
}

// Text mirrored by the page's matrix too (a paragraph of two lines, set
// again once the page's last match is in): only the letter the subset
// lacks goes in another font, the rest of the word stays in its own (bold)
// face, as upright.
// The whole word once went in the fallback, its box wider and taller.
TEST(ReplaceTest, OnMirroredGlyphsOnlyTheLetterTheSubsetLacksIsSetInAFallback) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (const std::string family : {"LiberationSans-Bold", "Fixtura"}) {
    SCOPED_TRACE(family);
    const std::string subset = "ABCDEF+" + family;
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += " 500";
    const std::string in = Temp("mirrored_subset_k.pdf"), out = Temp("mirrored_subset_k_out.pdf");
    std::ofstream(in, std::ios::binary) << OneFontPagePdf(
        "q -1 0 0 1 612 0 cm BT /F1 10 Tf 340 700 Td (a plan and a plan) Tj 0 -12 Td (and a long line of words) "
        "Tj ET Q",
        "<< /Type /Font /Subtype /Type1 /BaseFont /" + subset + " /FirstChar 32 /LastChar 126 /Widths [" + widths +
            " ] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [75 /.notdef] >> >>");
    ReplaceCounts counts;
    // Read from the left as shown: "nalp a dna nalp a".
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"nalp", "nalpaK", false, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 2);
    // The letters as drawn: "Kaplan".
    EXPECT_EQ(LetterFaces(out, u"nalpaK", subset), "frrrrr");
    EXPECT_EQ(LetterFaces(out, u"dna", subset), "rrr");
    ASSERT_EQ(counts.warnings.size(), 1u);
    const std::string said = "Character U+004B is not available in font " + subset + ": set with font ";
    EXPECT_EQ(counts.warnings.front().rfind(said, 0), 0u) << counts.warnings.front();
    // The own letters keep their 5-point advance: the grown word is ten
    // own letters' width and one fallback letter's across (under 10).
    // The first line's: the words whose tops stand by the highest.
    const auto extent = [](const std::string& pdf) {
      std::pair<double, double> lr{1e9, -1e9};
      const std::vector<WordBox> words = PdfWordBoxes(pdf);
      double top = 1e9;
      for (const WordBox& w : words) top = std::min(top, w.yMin);
      for (const WordBox& w : words) {
        if (w.yMin > top + 2) continue;
        lr.first = std::min(lr.first, w.xMin);
        lr.second = std::max(lr.second, w.xMax);
      }
      return lr;
    };
    const auto [left0, right0] = extent(in);
    const auto [left, right] = extent(out);
    EXPECT_NEAR(right0 - left0, 17 * 5.0, 0.5);
    // "a Kaplan and a Kaplan" drawn leftwards from where the line began:
    // 19 letters and spaces of 5 points, two K's of the fallback's width.
    EXPECT_NEAR(right, right0, 0.5);
    EXPECT_GT(right - left, 19 * 5.0 + 2 * 3.0);
    EXPECT_LT(right - left, 19 * 5.0 + 2 * 10.0);
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// A page of one column of vertical writing, "わたくしとい" down from
// (300, 700) at 30 points: each glyph 30 high, its box 285 to 315.
std::string RedactColumnPdf() {
  const std::string content = "BT /F1 30 Tf 1 0 0 1 300 700 Tm <03980368035803600371034d> Tj ET";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
       "/DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
       "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
       "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"});
}

// Redacted in a column of vertical writing, "くし" (640 down to 580) goes
// from the saved page and a bar down the column covers where it stood,
// across the glyphs' width; the glyphs above and below stay, with no bar
// over them. A column drew no bar: the text went and nothing showed where.
// A glyph put in at the column's head and saved again in the session takes
// the bar down with the rest, drawn once, not also where it was.
TEST(RedactTest, ARedactedWordOfAColumnIsCoveredByABarDownTheColumn) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("redact_column.pdf");
  {
    std::ofstream f(in, std::ios::binary);
    f << RedactColumnPdf();
  }
  GalleySession s;
  ASSERT_EQ(s.Open(in), 0);
  YzvFind* find = yzvFindCreate(s.doc, u"\u304F\u3057", 1, 0);
  ASSERT_NE(find, nullptr);
  xqReplaceInfo* info = xqReplaceInfoCreate();
  std::vector<xqReplaceChange> collected;
  info->collect = &collected;
  ASSERT_EQ(yzvReplaceAlterText(find, info), 0) << yzvErrorMessage();
  EXPECT_EQ(collected.size(), 1u);
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  const std::string out = Temp("redacted_column.pdf");
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0);
  const std::string text = test::PdfText(out, 1, 1);
  EXPECT_EQ(text.find("\u304F"), std::string::npos) << text;
  EXPECT_NE(text.find("\u308F"), std::string::npos) << text;
  // The bar's rows, and rows it leaves alone, of a saved page.
  auto check = [](const std::string& file, int head) {
    std::ifstream saved(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    const kyv::testing::RenderedPage r = kyv::testing::RenderFirstPage(bytes);
    ASSERT_GT(r.width, 0) << r.errors;
    auto dark = [&](int x, int y) { return r.At(x, 792 - y)[0] < 80; };
    for (int y : {head - 5, head - 30, head - 55}) {
      for (int x : {289, 300, 311}) EXPECT_TRUE(dark(x, y)) << x << "," << y;
    }
    // Beside the bar and over the glyphs that stay: no bar.
    EXPECT_FALSE(dark(320, head - 30));
    for (int y : {head + 50, head + 20, head - 80}) EXPECT_FALSE(dark(311, y) && dark(289, y) && dark(300, y)) << y;
  };
  check(out, 640);
  {
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
    XQTextLine* line = xqTLGalleyOf(yzvPageTextBoxes(page)[0])->firstLine;
    ASSERT_NE(line, nullptr);
    const std::u16string wa = u"\u308F";
    int inserted = 0;
    ASSERT_EQ(xqTLInsertString(line, 0, reinterpret_cast<const ichar*>(wa.data()), 1, nullptr, 0, nullptr, nullptr,
                               &inserted),
              0)
        << yzvErrorMessage();
    ASSERT_EQ(inserted, 1);
    xqTLReflow(line);
    yzvPageRelease(page);
  }
  const std::string again = Temp("redacted_column_again.pdf");
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, again), 0);
  check(again, 610);
  std::remove(again.c_str());
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// Saved and opened again, the bar over a column's redacted word is a
// drawing of the page: the redacted glyphs are gone, and a column is
// written glyph by glyph with the page's drawings left as they stand. An
// edit that moved the column's text left the bar where it was, over what
// came there, and the redacted place bare, and said nothing. The bar now
// follows the glyphs about it when they all move alike (a glyph put in at
// the column's head takes it down 30 points with them: 610 to 550 on the
// saved page); when they move apart (a glyph put in just above the bar,
// into the redacted place) the edit notes that the bar stays, naming the
// page and the box. Opened and left alone, the bar stays and nothing is
// said. The save follows the bar too when no command asked after the edit.
TEST(RedactTest, ARedactionBarOfAColumnOpenedAgainFollowsItsTextOrIsSaidToStay) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("redact_column_reopen.pdf"), out = Temp("redacted_column_reopen.pdf");
  std::ofstream(in, std::ios::binary) << RedactColumnPdf();
  {
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0);
    YzvFind* find = yzvFindCreate(s.doc, u"\u304F\u3057", 1, 0);
    ASSERT_NE(find, nullptr);
    xqReplaceInfo* info = xqReplaceInfoCreate();
    std::vector<xqReplaceChange> collected;
    info->collect = &collected;
    ASSERT_EQ(yzvReplaceAlterText(find, info), 0) << yzvErrorMessage();
    ASSERT_EQ(collected.size(), 1u);
    xqReplaceInfoFree(info);
    yzvFindFree(find);
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0);
  }
  enum Where { kNowhere, kHead, kAboveTheBar };
  const struct {
    const char* name;
    Where at;
    bool looked;  // asked after the edit, as the command server does; else the save alone
    bool said;
    int head;  // the bar's head on the saved page; it runs 60 down
  } cases[] = {{"opened and left alone", kNowhere, true, false, 640},
               {"a glyph put in at the column's head", kHead, true, false, 610},
               {"a glyph put in at the column's head, then saved", kHead, false, false, 610},
               {"a glyph put in just above the bar", kAboveTheBar, true, true, 640}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GalleySession s;
    ASSERT_EQ(s.Open(out), 0);
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
    ASSERT_EQ(boxes, 1);
    XQGalley* g = xqTLGalleyOf(yzvPageTextBoxes(page)[0]);
    XQTextLine* line = g->firstLine;
    ASSERT_NE(line, nullptr);
    if (c.at != kNowhere) {
      XQTextLine* into = line;
      int at = 0;
      if (c.at == kAboveTheBar) {
        // After "た", the glyph the bar follows.
        at = -1;
        for (XQTextLine* l = line; l && l->galley == line->galley && at < 0; l = l->next) {
          for (int i = 0; i < l->count && at < 0; ++i) {
            if (xqTLCharCode(l->chars[i]) == 0x305F) into = l, at = i + 1;
          }
        }
        ASSERT_GE(at, 0);
      }
      const std::u16string wa = u"\u308F";
      int inserted = 0;
      ASSERT_EQ(xqTLInsertString(into, at, reinterpret_cast<const ichar*>(wa.data()), 1, nullptr, 0, nullptr, nullptr,
                                 &inserted),
                0)
          << yzvErrorMessage();
      ASSERT_EQ(inserted, 1);
      xqTLReflow(line);
    }
    if (c.looked) xqDocFollowColumnMarks(s.doc->engine);
    const std::string said = c.looked ? xqDocTakeLeftBehind(s.doc->engine) : std::string();
    if (c.said) {
      EXPECT_EQ(said.rfind("Page 1: a mark drawn over a column of the text box ", 0), 0u) << said;
      EXPECT_NE(said.find("stays where it was"), std::string::npos) << said;
      // Once: a later look finds nothing new to say.
      xqDocFollowColumnMarks(s.doc->engine);
      EXPECT_EQ(xqDocTakeLeftBehind(s.doc->engine), "");
    } else {
      EXPECT_EQ(said, "");
    }
    yzvPageRelease(page);
    const std::string saved = Temp("redacted_column_reopen_saved.pdf");
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, saved), 0);
    std::ifstream file(saved, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const kyv::testing::RenderedPage r = kyv::testing::RenderFirstPage(bytes);
    ASSERT_GT(r.width, 0) << r.errors;
    auto dark = [&](int x, int y) { return r.At(x, 792 - y)[0] < 80; };
    for (int y : {c.head - 5, c.head - 30, c.head - 55}) {
      for (int x : {289, 300, 311}) EXPECT_TRUE(dark(x, y)) << x << "," << y;
    }
    // Over the glyph above the bar: no bar.
    EXPECT_FALSE(dark(311, c.head + 20) && dark(289, c.head + 20) && dark(300, c.head + 20));
    std::remove(saved.c_str());
  }
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// The library's Replace says so too when a bar over a column stays where
// it was while the replaced text moved under it: the same edit through the
// command server warns, and the batch used to answer with no warning.
TEST(RedactTest, TheLibrarysReplaceSaysABarOverAColumnStaysWhereItWas) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("redact_column_library.pdf"), redacted = Temp("redacted_column_library.pdf"),
                    out = Temp("redacted_column_library_replaced.pdf");
  std::ofstream(in, std::ios::binary) << RedactColumnPdf();
  {
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0);
    YzvFind* find = yzvFindCreate(s.doc, u"\u304F\u3057", 1, 0);
    ASSERT_NE(find, nullptr);
    xqReplaceInfo* info = xqReplaceInfoCreate();
    std::vector<xqReplaceChange> collected;
    info->collect = &collected;
    ASSERT_EQ(yzvReplaceAlterText(find, info), 0) << yzvErrorMessage();
    xqReplaceInfoFree(info);
    yzvFindFree(find);
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, redacted), 0);
  }
  const struct {
    const char* name;
    const char* to;  // in place of the glyph just above the bar
    bool said;
  } cases[] = {{"the glyph kept", "\u305F", false}, {"a glyph put in after it", "\u305F\u308F", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(redacted, out, {{"\u305F", c.to, true, false, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    bool said = false;
    for (const std::string& w : counts.warnings) {
      if (w.find("a mark drawn over a column of the text box") != std::string::npos &&
          w.find("stays where it was") != std::string::npos) {
        said = true;
      }
    }
    EXPECT_EQ(said, c.said) << ::testing::PrintToString(counts.warnings);
  }
  std::remove(out.c_str());
  std::remove(redacted.c_str());
  std::remove(in.c_str());
}

// A replace's output, new or written over an older file, and a save over
// a file: the file written keeps the mode of the one it replaces, or gets
// the one a new file would have, not the private mode of the temporary
// file it was written as.
TEST(ReplaceTest, TheFileWrittenKeepsTheModeOfTheFileItReplaces) {
  const std::string in = Temp("mode_in.pdf"), out = Temp("mode_out.pdf");
  std::ofstream(in, std::ios::binary) << OneFontPagePdf(
      "BT /F1 12 Tf 72 700 Td (alpha needle beta) Tj ET",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const mode_t mask = ::umask(022);
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? mode_t(st.st_mode & 07777) : mode_t(07777);
  };
  const struct {
    const char* what;
    mode_t before;  // the older file's mode; 0 for none
    mode_t after;
  } cases[] = {{"a new file", 0, 0644}, {"over a file of the group's", 0664, 0664}, {"over a private file", 0600, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(out.c_str());
    if (c.before) {
      std::ofstream(out, std::ios::binary) << "old";
      ASSERT_EQ(::chmod(out.c_str(), c.before), 0);
    }
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"needle", "pin", false, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_EQ(mode_of(out), c.after);
    if (c.before) {
      ASSERT_EQ(::chmod(out.c_str(), c.before), 0);
    }
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0) << yzvErrorMessage();
    EXPECT_EQ(mode_of(out), c.before ? c.before : c.after);
  }
  ::umask(mask);
  std::remove(out.c_str());
  std::remove(in.c_str());
}

using kyv::testing::AnswerInChild;
using kyv::testing::FolderNames;

// Opens `in` and saves it to `out` in a child process, after `before` (run
// in the child, as the user the save runs as); the save's code and message.
std::pair<int, std::string> SaveInChild(const std::string& in, const std::string& out,
                                        const std::function<void()>& before) {
  return AnswerInChild([&] {
    GalleySession s;
    int code = s.Open(in);
    if (code == 0) {
      before();
      code = yzvSaveDocumentAs(s.doc, out);
    }
    return std::pair<int, std::string>(code, code && yzvErrorMessage() ? yzvErrorMessage() : "");
  });
}

// A save that cannot write its target answers as it always has and leaves
// nothing behind: a folder that is missing, is a file or cannot be written
// to cannot open the file (5), and a target that is a folder is a failed
// write (22). The input and the folder stay as they were.
TEST(ReplaceTest, ASaveThatCannotWriteItsTargetSaysWhyAndLeavesNothingBehind) {
  const std::string folder = Temp("save_fails");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string in = folder + "/in.pdf", plain = folder + "/plain";
  std::ofstream(in, std::ios::binary) << OneFontPagePdf(
      "BT /F1 12 Tf 72 700 Td (alpha needle beta) Tj ET",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::ofstream(plain, std::ios::binary) << "a file";
  const std::string shut = folder + "/shut", box = folder + "/box";
  ASSERT_EQ(::mkdir(shut.c_str(), 0555), 0);
  ASSERT_EQ(::mkdir(box.c_str(), 0755), 0);
  const auto names = FolderNames(folder);
  const struct {
    const char* what;
    std::string out;
    int code;
    const char* message;
    bool shut_out;  // saved as a user the folder is shut to (not one who may write anywhere)
  } cases[] = {
      {"a missing folder", folder + "/missing/out.pdf", 5, "Could not open file ", false},
      {"a folder that is a file", plain + "/out.pdf", 5, "Could not open file ", false},
      {"a folder it cannot write to", shut + "/out.pdf", 5, "Could not open file ", true},
      {"a folder as the target", box, 22, "Write failed: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [code, message] = SaveInChild(in, c.out, [&c] {
      if (c.shut_out && ::geteuid() == 0) (void)!::setuid(65534);
    });
    EXPECT_EQ(code, c.code) << message;
    EXPECT_EQ(message.rfind(c.message + c.out, 0), 0u) << message;
    EXPECT_EQ(FolderNames(folder), names);
    EXPECT_TRUE(FolderNames(shut).empty());
    EXPECT_TRUE(FolderNames(box).empty());
  }
  EXPECT_NE(test::PdfText(in, 1, 1).find("alpha needle beta"), std::string::npos);
  ::rmdir(shut.c_str());
  ::rmdir(box.c_str());
  std::remove(plain.c_str());
  std::remove(in.c_str());
  ::rmdir(folder.c_str());
}

// A save over its own input or over another file replaces the file whole;
// one that cannot be written out whole (here under a file size limit, as on
// a full disk) is a failed write that leaves the old file as it was. No
// file of the save's own is left in the folder.
TEST(ReplaceTest, ASaveReplacesItsTargetWholeOrLeavesItAsItWas) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string folder = Temp("save_over");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string in = folder + "/in.pdf", other = folder + "/other.pdf";
  std::ofstream(in, std::ios::binary) << OneFontPagePdf(
      "BT /F1 12 Tf 72 700 Td (alpha needle beta) Tj ET",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const std::string old_text = "an older file";
  std::ofstream(other, std::ios::binary) << old_text;
  auto read = [](const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  const std::vector<std::string> names = {"in.pdf", "other.pdf"};
  {
    // Under a limit below the file's size no write completes it.
    const auto [code, message] = SaveInChild(in, other, [] {
      ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {200, 200};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(code, 22) << message;
    EXPECT_EQ(read(other), old_text);
    EXPECT_EQ(FolderNames(folder), names);
  }
  for (const std::string& out : {other, in}) {
    SCOPED_TRACE(out);
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    ASSERT_EQ(ReplaceOnFirstPage(s, u"needle", u"pin"), 1) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0) << yzvErrorMessage();
    EXPECT_NE(test::PdfText(out, 1, 1).find("alpha pin beta"), std::string::npos) << test::PdfText(out, 1, 1);
    EXPECT_EQ(FolderNames(folder), names);
    ExpectSoundAndRendered(out, 1);
  }
  std::remove(other.c_str());
  std::remove(in.c_str());
  ::rmdir(folder.c_str());
}

// The bytes a page draws in the fonts whose name holds `font`, all text
// elements together.
std::string CodesDrawnIn(const std::string& pdf, int page, const std::string& font) {
  std::ifstream in(pdf, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PDF::PDFDoc doc(bytes.data(), bytes.size());
  doc.InitSecurityHandler();
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(doc.GetPage(page).GetSDFObj());
  std::string out;
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_text) continue;
    SDF::Obj* dict = e->GetGState()->GetFontDict();
    SDF::Obj* name = dict ? dict->FindObj("BaseFont") : nullptr;
    if (!name || !name->IsName() || std::string(name->GetName()).find(font) == std::string::npos) continue;
    out.append(reinterpret_cast<const char*>(e->GetTextData()), size_t(e->GetTextDataSize()));
  }
  reader.End();
  return out;
}

// A subset whose Unicode map gives its ligatures' codes the text of one of
// their letters (f_f_i as "i", f_f as "f", T_h as "h"), below the plain
// letters' codes: new text is set in the plain letters, so "official
// website" does not print its i's as "ffi" and its f's as "ff".
TEST(ReplaceTest, NewTextIsSetInPlainLettersNotLigatureCodesOfTheSameText) {
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("tabula-us-036.pdf"), out = Temp("ligature_codes_out.pdf");
  if (access(in.c_str(), R_OK) != 0) GTEST_SKIP() << in << " missing";
  const auto ligatures = [](const std::string& codes) {
    return std::count_if(codes.begin(), codes.end(), [](char c) { return c >= 0x19 && c <= 0x1F && c != 0x1A; });
  };
  const std::string before = CodesDrawnIn(in, 2, "MinionPro-Regular");
  ASSERT_GT(ligatures(before), 0) << "the page's own ligatures";
  ReplaceCounts counts;
  ReplaceSettings settings;
  settings.first_page = 1;
  settings.last_page = 1;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"website", "official website", true, true, false}}, settings, &counts), 0)
      << yzvErrorMessage();
  ASSERT_GE(counts.replaced, 1);
  const std::string after = CodesDrawnIn(out, 2, "MinionPro-Regular");
  EXPECT_EQ(ligatures(after), ligatures(before));
  EXPECT_GT(after.size(), before.size());
  std::remove(out.c_str());
}

// Courier shown at 12 points by its text matrix under "1 Tf" (as many
// producers write it): a paragraph of three lines at a 14-point pitch in a
// box of its own, a second one under it with 12 points of blank beyond
// the pitch, and a footer at the page's foot.
std::string TwoParagraphsApartPdf() {
  const char* first[] = {"alpha bravo charlie delta echo foxtrot golf hotel india", "juliet kilo lima mike november.",
                         "oscar papa"};
  const char* second[] = {"quebec romeo sierra tango uniform victor", "whiskey xray yankee zulu"};
  std::string content = "BT /F1 1 Tf 12 0 0 12 72 700 Tm\n";
  for (int k = 0; k < 3; ++k) content += std::string(k ? "0 -1.16667 Td " : "") + "(" + first[k] + ") Tj\n";
  content += "ET\nBT /F1 1 Tf 12 0 0 12 72 646 Tm\n";
  for (int k = 0; k < 2; ++k) content += std::string(k ? "0 -1.16667 Td " : "") + "(" + second[k] + ") Tj\n";
  content += "ET\nBT /F1 8 Tf 72 40 Td (Footer of this page) Tj ET\n";
  return OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + MonoWidths(126) + " >>");
}

// A replacement that takes a paragraph on by a line moves the paragraph
// below by that line, the blank between the two kept: the grown text took
// the blank as free room, and the two paragraphs touched.
TEST(ReplaceTest, AParagraphGrownByALinePushesTheNextDownKeepingTheBlankBetweenThem) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("paragraphs_apart.pdf"), out = Temp("paragraphs_apart_out.pdf");
  std::ofstream(in, std::ios::binary) << TwoParagraphsApartPdf();
  ReplaceCounts counts;
  ReplacePair pair{"papa", "papa and a run of words long enough to need a line", true, true, false};
  ASSERT_EQ(ReplaceTextInPdf(in, out, {pair}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  const auto find = [](const std::vector<WordBox>& words, const std::string& text) {
    const auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
    return it == words.end() ? WordBox{} : *it;
  };
  // pdftotext's y runs down from the page's top.
  ASSERT_GT(find(before, "oscar").yMax, 0);
  ASSERT_GT(find(after, "line").yMax, 0);
  EXPECT_NEAR(find(after, "line").yMax - find(after, "oscar").yMax, 14, 0.1);  // one line more
  for (const char* w : {"alpha", "juliet", "oscar"}) EXPECT_NEAR(find(after, w).yMax, find(before, w).yMax, 0.01) << w;
  // The paragraph below one line lower, its blank kept under the new line.
  for (const char* w : {"quebec", "whiskey"}) {
    EXPECT_NEAR(find(after, w).yMax - find(before, w).yMax, 14, 0.1) << w;
  }
  EXPECT_NEAR(find(after, "quebec").yMax - find(after, "line").yMax, 26, 0.1);
  EXPECT_NEAR(find(after, "Footer").yMax, find(before, "Footer").yMax, 0.01);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// An underline drawn under a heading shown by its text matrix under
// "1 Tf" is the heading's own: a longer replacement in the heading
// takes it on under the new words. It was looked for a size of 1 under
// the text, never found, and kept its old length.
TEST(ReplaceTest, AnUnderlinedHeadingShownByItsMatrixKeepsItsUnderlineUnderTheLongerText) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("underlined_heading.pdf"), out = Temp("underlined_heading_out.pdf");
  // 30 characters of Courier 12 (216 points) underlined 2.4 points under
  // the baseline; a line of body text below.
  const std::string content =
      "0 g 72 736.88 216 0.72 re f\n"
      "BT /F1 1 Tf 12 0 0 12 72 740 Tm (Powers and duties of the board) Tj ET\n"
      "BT /F1 1 Tf 12 0 0 12 72 712 Tm (Body text under the heading) Tj ET\n";
  std::ofstream(in, std::ios::binary) << OneFontPagePdf(content,
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + MonoWidths(126) + " >>");
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"board", "board and its members", true, true, false}}, ReplaceSettings{},
                             &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
  int width = 0, height = 0;
  const std::vector<unsigned char> pixels = GrayPage(out, &width, &height);
  ASSERT_EQ(width, 612);
  // The darkest grey of the rule's rows (from the page's top) over [x0, x1).
  const auto darkest = [&](int x0, int x1) {
    int d = 255;
    for (int y = 54; y <= 56; ++y) {
      for (int x = x0; x < x1; ++x) d = std::min(d, int(pixels[size_t(y) * size_t(width) + size_t(x)]));
    }
    return d;
  };
  EXPECT_LT(darkest(80, 280), 160);   // under the old words
  EXPECT_LT(darkest(300, 395), 160);  // and on under the new: 51 characters end at 439
  EXPECT_GT(darkest(450, 540), 250);  // and no further
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Two paragraphs whose run-in heads are set bold ("Example 1." and
// "Exception.", this one two blanks before its text) and their text plain,
// each a font of its own with widths of 500 (blanks 250); with
// `positioned`, a third whose words are set apart by positioning alone.
// The first head is set at `head_size` points, the rest at 10.
std::string RunInHeadsPdf(bool positioned = false, int head_size = 10) {
  std::string content =
      "BT /F1 " + std::to_string(head_size) +
      " Tf 72 700 Td (Example 1.) Tj /F2 10 Tf ( You bought 5,000 shares of the fund.) Tj ET\n"
      "BT /F1 10 Tf 72 676 Td (Exception.) Tj /F2 10 Tf (  Some dividends may be paid later.) Tj ET\n";
  if (positioned) {
    content += "BT /F2 10 Tf 72 652 Td [(Permission) -500 (to) -500 (make) -500 (digital) -500 (or) -500 (hard) -500 "
               "(copies.)] TJ ET\n";
  }
  std::string widths = "[ 250";
  for (int c = 33; c <= 126; ++c) widths += " 500";
  widths += " ]";
  const auto font = [&](const char* name) {
    return std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + name +
           " /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 /Widths " + widths + " >>";
  };
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       font("Helvetica-Bold"), font("Helvetica")});
}

// The page's printing glyphs as mutool traces them, each marked by its
// font: the bold ones' text, and the plain ones'.
void BoldAndPlain(const std::string& pdf, std::string* bold, std::string* plain) {
  bold->clear();
  plain->clear();
  std::istringstream lines(kyv::testing::RunCommand("mutool trace '" + pdf + "' 2>/dev/null"));
  const std::regex span("<span font=\"([^\"]*)\"");
  const std::regex glyph("<g unicode=\"([^\"]*)\"");
  bool in_bold = false;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, span)) in_bold = m[1].str().find("Bold") != std::string::npos;
    if (std::regex_search(line, m, glyph) && m[1].str() != " ") (in_bold ? *bold : *plain) += m[1].str();
  }
}

// A Replace whose match runs over a bold head and plain words keeps what
// the match and its new text share at their ends as it stood: the head
// stays bold (its blanks after it as wide), and only what differs is set
// anew, in the font where it starts. The whole new text was set in the
// match's last letter's font: the head lost its bold. So it is whatever
// the find's case and whole-word settings, for a replacement that drops
// the match's end or shares only its end, and none is kept of a match
// and a replacement that share no whole word at an end.
TEST(ReplaceTest, AReplaceOverABoldHeadAndPlainWordsKeepsTheHeadBold) {
  if (!Tools() || !test::ToolOnPath("mutool")) GTEST_SKIP() << "poppler, qpdf or mutool missing";
  const std::string in = Temp("run_in_heads.pdf"), out = Temp("run_in_heads_out.pdf");
  std::ofstream(in, std::ios::binary) << RunInHeadsPdf();
  const std::string rest = "dividendsmaybepaidlater.";
  struct Case {
    const char *from, *to;
    bool match_case, whole_words;
    std::string bold, plain;  // the glyphs after, each font's (no blanks)
    const char* reads;        // what the first line reads after
  } cases[] = {
      {"Example 1. You bought", "Example 1. Assume you bought", true, true, "Example1.Exception.",
       "Assumeyoubought5,000sharesofthefund.Some" + rest, "Example 1. Assume you bought 5,000 shares of the fund."},
      {"example 1. you bought", "Example 1. Assume you bought", false, true, "Example1.Exception.",
       "Assumeyoubought5,000sharesofthefund.Some" + rest, "Example 1. Assume you bought 5,000 shares of the fund."},
      {"ple 1. You bou", "ple 1. Then you bou", true, false, "Example1.Exception.",
       "Thenyoubought5,000sharesofthefund.Some" + rest, "Example 1. Then you bought 5,000 shares of the fund."},
      // The new text drops the match's end; another takes its place.
      {"Example 1. You bought", "Example 1.", true, true, "Example1.Exception.", "5,000sharesofthefund.Some" + rest,
       "Example 1. 5,000 shares of the fund."},
      {"Example 1. You", "Case 2. You", true, true, "Case2.Exception.",
       "Youbought5,000sharesofthefund.Some" + rest, "Case 2. You bought 5,000 shares of the fund."},
      // Nothing shared at an end: set whole, in the last letter's font.
      {"Example 1. You", "Case 2. Then", true, true, "Exception.", "Case2.Thenbought5,000sharesofthefund.Some" + rest,
       "Case 2. Then bought 5,000 shares of the fund."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, c.match_case, c.whole_words, false}}, ReplaceSettings{},
                               &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
    std::string bold, plain;
    BoldAndPlain(out, &bold, &plain);
    EXPECT_EQ(bold, c.bold);
    EXPECT_EQ(plain, c.plain);
    const std::string text = test::PdfText(out, 1, 1);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.reads) << text;
  }
  // The head's two blanks before its text stay as wide.
  const auto gap_after_head = [](const std::string& pdf) {
    const std::vector<WordBox> words = PdfWordBoxes(pdf);
    for (size_t k = 0; k + 1 < words.size(); ++k) {
      if (words[k].text == "Exception.") return words[k + 1].xMin - words[k].xMax;
    }
    return -1.0;
  };
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"Exception.  Some", "Exception.  Certain", true, true, false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  std::string bold, plain;
  BoldAndPlain(out, &bold, &plain);
  EXPECT_EQ(bold, "Example1.Exception.");
  EXPECT_NEAR(gap_after_head(out), gap_after_head(in), 0.05);
  EXPECT_NEAR(gap_after_head(in), 5, 0.05);
  // A word kept up to punctuation the new text puts after it keeps no gap
  // of the blank it lost, where positioning set its words apart.
  std::ofstream(in, std::ios::binary) << RunInHeadsPdf(true);
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"digital or hard", "digital, printed or other hard", true, true, false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::string text = test::PdfText(out, 1, 1);
  EXPECT_NE(text.find("Permission to make digital, printed or other hard copies."), std::string::npos) << text;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The width of the first word `text` of the page as pdftotext reads it,
// or -1.
double WordWidth(const std::string& pdf, const std::string& text) {
  for (const WordBox& w : PdfWordBoxes(pdf)) {
    if (w.text == text) return w.xMax - w.xMin;
  }
  return -1.0;
}

// Text put in ahead of a match's words, or after them, keeps those words
// as they stand, in their own fonts: new words ahead of a bold head take
// its look, new words ahead of plain ones take theirs (not the look of the
// bold letter before them, outside the match), and a kept word's glyphs
// stay side by side. Written whole, the match took its last letter's
// font, and the head lost its bold.
TEST(ReplaceTest, TextPutInAheadOfAMatchOrAfterItKeepsTheMatchsWordsAsTheyStand) {
  if (!Tools() || !test::ToolOnPath("mutool")) GTEST_SKIP() << "poppler, qpdf or mutool missing";
  const std::string in = Temp("put_in_ahead.pdf"), out = Temp("put_in_ahead_out.pdf");
  std::ofstream(in, std::ios::binary) << RunInHeadsPdf();
  const std::string rest = "dividendsmaybepaidlater.";
  struct Case {
    const char *from, *to;
    std::string bold, plain;  // the glyphs after, each font's (no blanks)
    const char* reads;        // what the first line reads after
  } cases[] = {
      {"Example 1. You", "See Example 1. You", "SeeExample1.Exception.",
       "Youbought5,000sharesofthefund.Some" + rest, "See Example 1. You bought 5,000 shares of the fund."},
      {"You bought", "Then You bought", "Example1.Exception.", "ThenYoubought5,000sharesofthefund.Some" + rest,
       "Example 1. Then You bought 5,000 shares of the fund."},
      {"Example 1. You", "Example 1. You and I", "Example1.Exception.",
       "YouandIbought5,000sharesofthefund.Some" + rest, "Example 1. You and I bought 5,000 shares of the fund."},
  };
  const double head = WordWidth(in, "Example");
  ASSERT_NEAR(head, 35, 0.05);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
    std::string bold, plain;
    BoldAndPlain(out, &bold, &plain);
    EXPECT_EQ(bold, c.bold);
    EXPECT_EQ(plain, c.plain);
    const std::string text = test::PdfText(out, 1, 1);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.reads) << text;
    EXPECT_NEAR(WordWidth(out, "Example"), head, 0.05);
  }
  // Ahead of plain words after a head set larger, the new word is set at
  // their size, not at the head's.
  std::ofstream(in, std::ios::binary) << RunInHeadsPdf(false, 14);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"You bought", "Then You bought", true, true, false}}, ReplaceSettings{},
                             &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const auto height = [](const std::vector<WordBox>& words, const std::string& text) {
    for (const WordBox& w : words) {
      if (w.text == text) return w.yMax - w.yMin;
    }
    return -1.0;
  };
  const std::vector<WordBox> words = PdfWordBoxes(out);
  EXPECT_GT(height(words, "You"), 0);
  EXPECT_NEAR(height(words, "Then"), height(words, "You"), 0.05);
  EXPECT_GT(height(words, "Example"), height(words, "You") + 1);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A paragraph justified to 300 points by word spacing, 10 on its first two
// lines, then a ragged last line set without, in a font of widths of 500
// (blanks 250).
std::string JustifiedLinesPdf() {
  const std::string content =
      "BT /F1 10 Tf 10 Tw 1 0 0 1 72 700 Tm (Early work on the topic came from several groups) Tj ET\n"
      "BT /F1 10 Tf 10 Tw 1 0 0 1 72 688 Tm (who studied the patterns of many tools and forms) Tj ET\n"
      "BT /F1 10 Tf 0 Tw 1 0 0 1 72 676 Tm (implementations can be hard to trace.) Tj ET\n";
  return EvenWidthsPagePdf(content, 250);
}

// Text put in ahead of words a line opens with keeps the line's word gaps:
// each line set again is spread by its blanks, never by its letters, and a
// ragged line's new blank is as wide as its others. The new blank ahead of
// "who" read no gap of the line (the line's first glyph has no blank
// beside it) and stood narrow among the spread ones, which set the line
// letter-spaced; the one ahead of "implementations" took the word spacing
// of the line before, whose letter it takes its style from.
TEST(ReplaceTest, TextPutInAheadOfTheWordsALineOpensWithKeepsTheLinesWordGaps) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("ahead_line_start.pdf"), out = Temp("ahead_line_start_out.pdf");
  std::ofstream(in, std::ios::binary) << JustifiedLinesPdf();
  for (const auto& [from, to] : {std::pair<const char*, const char*>{"who", "all who"},
                                 std::pair<const char*, const char*>{"implementations", "the implementations"}}) {
    SCOPED_TRACE(to);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{from, to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const std::vector<WordBox> words = PdfWordBoxes(out);
    ASSERT_GT(words.size(), 20u);
    // Every glyph is 5 points wide, a blank 2.5: a word is as wide as its letters.
    for (const WordBox& w : words) EXPECT_NEAR(w.xMax - w.xMin, 5.0 * double(w.text.size()), 0.05) << w.text;
    // The last line's gaps, all of them blanks alone.
    std::vector<double> last_gaps;
    for (size_t k = 0; k + 1 < words.size(); ++k) {
      if (words[k + 1].yMin == words.back().yMin && words[k].yMin == words.back().yMin) {
        last_gaps.push_back(words[k + 1].xMin - words[k].xMax);
      }
    }
    ASSERT_FALSE(last_gaps.empty());
    for (double g : last_gaps) EXPECT_NEAR(g, 2.5, 0.05);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A line holding "Bünning" with its dieresis a combining mark of a glyph
// of its own after the "u" (code 168, no width, read as U+0308 through the
// font's map), in a font of widths of 500 (blanks 250).
std::string CombiningMarkLinePdf() {
  const std::string content = "BT /F1 10 Tf 72 700 Td (Early work by Bu\250nning et al. came first.) Tj ET\n";
  const std::string map =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Marks def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n1 beginbfchar <A8> <0308> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  std::string widths = "[ 250";
  for (int c = 33; c <= 168; ++c) widths += c == 168 ? " 0" : " 500";
  widths += " ]";
  const auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       stream(content),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 6 0 R "
       "/FirstChar 32 /LastChar 168 /Widths " + widths + " >>",
       stream(map)});
}

// A word whose letter carries a combining mark, kept by a Replace that puts
// text in ahead of it or after it, keeps its mark on its letter: one word,
// as wide as before. Written whole, the new text asked the font for the
// mark as a character it has no code for, and the match was left as it
// was.
TEST(ReplaceTest, AWordWithACombiningMarkKeptByAnInsertionKeepsItsMarkOnItsLetter) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = Temp("combining_kept.pdf"), out = Temp("combining_kept_out.pdf");
  std::ofstream(in, std::ios::binary) << CombiningMarkLinePdf();
  const std::string word = "Bu\xCC\x88nning";
  const std::vector<WordBox> before = PdfWordBoxes(in);
  const auto shown = std::find_if(before.begin(), before.end(), [](const WordBox& w) { return w.text.rfind("Bu", 0) == 0; });
  ASSERT_NE(shown, before.end()) << test::PdfText(in);
  const std::string as_read = shown->text;
  const double width = shown->xMax - shown->xMin;
  struct Case {
    std::string to, reads;
  } cases[] = {
      {"Dr. " + word, "Early work by Dr. " + as_read + " et al. came first."},
      {word + " and Kay", "Early work by " + as_read + " and Kay et al. came first."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{word, c.to, true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
    const std::string text = test::PdfText(out, 1, 1);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.reads) << text;
    EXPECT_NEAR(WordWidth(out, as_read), width, 0.05);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
