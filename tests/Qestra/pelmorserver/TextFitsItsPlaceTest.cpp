// Text that does not fit says so, where it goes: a translated paragraph
// keeps to its own right edge, a label set in an ellipse keeps within the
// ellipse or is warned of (its hidden words leaving no ink), and a note
// names a box where its text begins, not at the corner of a frame given
// room to grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

// Each empty target filled with its source and, after it, " xq" and the
// first three letters of every third word (about 30 % more text) that is
// not markup.
std::string GrownTargets(std::string x) {
  for (size_t at = 0; (at = x.find("<source", at)) != std::string::npos;) {
    const size_t open_end = x.find('>', at);
    const size_t end = x.find("</source>", at);
    const size_t target = x.find("<target/>", at);
    if (open_end == std::string::npos || end == std::string::npos || target == std::string::npos) break;
    const std::string source = x.substr(open_end + 1, end - open_end - 1);
    std::string grown = source;
    while (!grown.empty() && grown.back() == ' ') grown.pop_back();
    // A forced break parts words as a space does.
    std::string spaced = source;
    for (size_t b = 0; (b = spaced.find("&#13;", b)) != std::string::npos;) spaced.replace(b, 5, " ");
    std::istringstream words(spaced);
    int k = 0;
    for (std::string w; words >> w; ++k) {
      // Words of markup (an inline tag, an entity) lend no letters.
      if (k % 3 == 0 && w.find_first_of("<>&\"=") == std::string::npos) grown += " xq" + w.substr(0, 3);
    }
    x.replace(target, 9, "<target>" + grown + "</target>");
    at = target + grown.size();
  }
  return x;
}

// The right end of the dark ink of each band of rows that holds some
// (a line of text), from `from_row` down: the page drawn at 72 dpi.
std::vector<int> LineInkEnds(const test::GrayPage& page, int from_row) {
  std::vector<int> ends;
  bool in_line = false;
  for (int y = std::max(0, from_row); y < page.height; ++y) {
    int right = -1;
    for (int x = 0; x < page.width; ++x) {
      if (page.At(x, y) < 128) right = x;
    }
    if (right < 0) {
      in_line = false;
      continue;
    }
    if (!in_line) ends.push_back(right);
    ends.back() = std::max(ends.back(), right);
    in_line = true;
  }
  return ends;
}

class TextFitsTest : public ServerTest {
 protected:
  // `in` exported, every target made longer, imported and saved: the
  // saved file's path (`name`_out.pdf), and the import's run in *import.
  std::string TranslateLonger(const std::string& in, const std::string& name, ServerRun* import) {
    const std::string xliff = TempPath(name + ".xlf"), grown = TempPath(name + "_grown.xlf");
    const std::string out = TempPath(name + "_out.pdf");
    const ServerRun exported = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    EXPECT_EQ(exported.status, 0) << exported.results;
    std::ofstream(grown, std::ios::binary) << GrownTargets(ReadAll(xliff));
    *import = Run(Commands("<Command Name=\"Translate Import\"><File>" + grown +
                               "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                           in));
    std::remove(xliff.c_str());
    std::remove(grown.c_str());
    return out;
  }
};

const char* const kJustified[] = {
    "The board of the county will hold a public hearing on the new",
    "plan for the roads and the bridges of the north valley, as the",
    "law asks of it each year before the budget is set. All who",
    "live in the valley may come and speak, or send a letter to the",
    "clerk before the day of the hearing. The plan may be read at",
    "the town hall and at the library, where copies are kept for",
    "those who wish to take one home with them. The hearing starts",
    "at seven in the evening in the large room of the town hall."};

// Eight lines of Courier 12, 14 points apart, each but the last justified
// to x 72..540 by its word spacing and ended by a space of its own, which
// reaches past that edge (as a word processor writes a wrapped line).
std::string TrailingSpacesPdf() {
  std::string content;
  char line[512];
  for (int k = 0; k < 8; ++k) {
    const std::string text = kJustified[k];
    const int spaces = int(std::count(text.begin(), text.end(), ' '));
    const double tw = k == 7 ? 0 : (468 - 7.2 * double(text.size())) / spaces;
    std::snprintf(line, sizeof line, "BT /F1 12 Tf %.4f Tw 72 %d Td (%s%s) Tj ET\n", tw, 690 - 14 * k, text.c_str(),
                  k == 7 ? "" : " ");
    content += line;
  }
  return OnePagePdf(content, test::CourierFont());
}

// Its lines' spaces at their ends reach past the paragraph's edge, and
// the frame with them: a longer translation set in it wraps at the edge
// the lines shared, not at the frame (some 9 points further on).
TEST_F(TextFitsTest, ALongerTranslationOfLinesEndedBySpacesWrapsAtTheirEdge) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("fit_spaces.pdf", TrailingSpacesPdf());
  ServerRun run;
  const std::string out = TranslateLonger(in, "fit_spaces", &run);
  ASSERT_EQ(run.status, 0) << run.results;
  std::vector<WordBox> words = test::PdfWordBoxes(out);
  ASSERT_FALSE(words.empty());
  std::sort(words.begin(), words.end(), [](const WordBox& a, const WordBox& b) { return a.yMin < b.yMin; });
  // Each line's right end, top to bottom.
  std::vector<double> ends;
  double top = -100;
  for (const WordBox& w : words) {
    if (std::fabs(w.yMin - top) > 0.5) {
      ends.push_back(w.xMax);
      top = w.yMin;
    }
    ends.back() = std::max(ends.back(), w.xMax);
  }
  ASSERT_GT(ends.size(), 8u) << test::PdfText(out);
  for (size_t k = 0; k < ends.size(); ++k) EXPECT_LE(ends[k], 540.5) << "line " << k;
  // Justified still: every line but the last reaches the edge.
  for (size_t k = 0; k + 1 < ends.size(); ++k) EXPECT_GE(ends[k], 539) << "line " << k;
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// Four lines of one short word each, ended by breaks: they end together,
// but far short of their frame, so they tell no measure. Set to theirs, a
// longer translation broke its words a letter or two a line ("xqw" as
// "x", "qw").
TEST_F(TextFitsTest, ALongerTranslationOfShortLinesEndedByBreaksKeepsItsWordsWhole) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = testing::CorpusPath("qpdf-form-filled-by-acrobat.pdf");
  if (!std::ifstream(in)) GTEST_SKIP() << "corpus missing";
  ServerRun run;
  const std::string out = TranslateLonger(in, "fit_short", &run);
  ASSERT_EQ(run.status, 0) << run.results;
  // "w w w w" is translated "w w w w xqw xqw".
  int whole = 0;
  for (const WordBox& w : test::PdfWordBoxes(out)) {
    for (const char* piece : {"x", "xq", "q", "qw"}) EXPECT_NE(w.text, piece) << "a word broken across lines";
    whole += w.text == "xqw";
  }
  EXPECT_GE(whole, 2) << test::PdfText(out);
  std::remove(out.c_str());
}

// A paragraph justified to its own right edge, read through a vertical
// font whose trailing spaces reach past it (the frame ends at them): the
// import emptied its lines and set the new text in its last one, and the
// text took the frame for its measure, every line ending some 6 points
// past the paragraph's edge. It wraps at that edge now.
TEST_F(TextFitsTest, ALongerTranslationWrapsAtTheParagraphsOwnRightEdge) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "poppler missing";
  const std::string in = testing::CorpusPath("pdfbox-PDFBOX-3127-RAU4G6QMOVRYBISJU7R6MOVZCRFU.pdf");
  ServerRun run;
  const std::string out = TranslateLonger(in, "fit_edge", &run);
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("not shown"), std::string::npos) << run.results;
  // The body starts some 110 points down the page, under the heading.
  const std::vector<int> was = LineInkEnds(test::PopplerGrayPage(in), 100);
  const std::vector<int> now = LineInkEnds(test::PopplerGrayPage(out), 100);
  ASSERT_GE(was.size(), 8u);
  ASSERT_GT(now.size(), was.size()) << "the longer text takes more lines";
  const int edge = *std::max_element(was.begin(), was.end());
  for (size_t k = 0; k < now.size(); ++k) EXPECT_LE(now[k], edge + 1) << "line " << k;
  // The paragraph's full lines still reach its edge: justified, not set
  // short.
  EXPECT_GE(now.front(), edge - 2);
  std::remove(out.c_str());
}

// A label in a filled ellipse (a badge), one line of Helvetica 10 whose
// descent reaches a little past the ellipse's foot, as an office suite
// sets text in a shape's text box.
constexpr double kEllipseFoot = 524;  // page space
std::string EllipsePdf() {
  // Four quarter arcs about (396.8, 530): 150 across each way, 6 up and
  // down.
  const double cx = 396.8, cy = 530, rx = 150, ry = 6, k = 0.5523;
  char path[640];
  std::snprintf(path, sizeof path,
                "0.94 0.75 0.25 rg %.2f %.2f m %.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c "
                "%.2f %.2f %.2f %.2f %.2f %.2f c %.2f %.2f %.2f %.2f %.2f %.2f c h f\n",
                cx + rx, cy, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry, cx - k * rx, cy + ry, cx - rx,
                cy + k * ry, cx - rx, cy, cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry, cx + k * rx,
                cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
  return OnePagePdf(std::string(path) + "0 0 0 rg BT /F1 10 Tf 312 525.9 Td (Free entry for children under twelve) Tj ET\n"
                    "BT /F1 12 Tf 72 700 Td (Harbour Museum) Tj ET\n",
                    HelveticaFont());
}

// The "at X, Y" a warning names its box by, or false.
bool NamedAt(const std::string& results, double* x, double* y) {
  const size_t at = results.find("text box at ");
  return at != std::string::npos &&
         std::sscanf(results.c_str() + at + std::strlen("text box at "), "%lf, %lf", x, y) == 2;
}

// Grown past what the ellipse holds, the label is kept to it: set smaller
// or held, and said so, naming the box where its text begins; no ink of
// it falls below the ellipse, and the words held out of sight leave none.
// Kept within it, the answer is OK.
TEST_F(TextFitsTest, ALabelInAnEllipseKeepsWithinItOrIsWarnedOf) {
  if (!test::ToolOnPath("pdftoppm") || !test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const struct {
    const char* to;
    bool fits;
  } cases[] = {{"under ten", true}, {"and students under eighteen, and their teachers, under twelve", false}};
  const std::string in = WriteTemp("fit_ellipse.pdf", EllipsePdf());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string out = TempPath("fit_ellipse_out.pdf");
    const ServerRun run = Run(Commands(
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>under "
        "twelve</Text></From><To><Text>" + std::string(c.to) + "</Text></To></Replace></Command>"
        "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<WordBox> words = test::PdfWordBoxes(out);
    const auto free_word = std::find_if(words.begin(), words.end(), [](const WordBox& w) { return w.text == "Free"; });
    ASSERT_NE(free_word, words.end()) << test::PdfText(out);
    if (c.fits) {
      EXPECT_EQ(run.results.find("<Detail"), std::string::npos) << run.results;
    } else {
      EXPECT_NE(run.results.find("Warning"), std::string::npos) << run.results;
      const bool told = run.results.find("not shown") != std::string::npos ||
                        run.results.find("reduced") != std::string::npos;
      EXPECT_TRUE(told) << run.results;
      double x = 0, y = 0;
      ASSERT_TRUE(NamedAt(run.results, &x, &y)) << run.results;
      EXPECT_NEAR(x, free_word->xMin, 1.5) << run.results;
    }
    const test::GrayPage page = test::PopplerGrayPage(out);
    ASSERT_GT(page.height, 0);
    // Below the ellipse's foot, across its width: the white page.
    int dark = 0;
    for (int y = 792 - int(kEllipseFoot) + 1; y < 792 - int(kEllipseFoot) + 40; ++y) {
      for (int x = 240; x < 560; ++x) dark += page.At(x, y) < 128;
    }
    EXPECT_EQ(dark, 0);
    // The words held past the foot are in the text, not on the page.
    for (const WordBox& w : words) {
      if (w.yMin < 792 - kEllipseFoot - 0.5) continue;  // within the ellipse's rows, shown
      int ink = 0;
      for (int y = int(std::ceil(w.yMin)); y < int(w.yMax); ++y) {
        for (int x = int(std::ceil(w.xMin)) + 1; x < int(w.xMax) - 1; ++x) ink += page.At(x, y) < 128;
      }
      EXPECT_EQ(ink, 0) << w.text;
    }
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// A centred heading grown until it pushes the text under it: the note
// names it where its words begin, as the saved page's text places them,
// not at the left of the column-wide frame it was given to grow in. The
// boxes it pushed are named where their text began.
TEST_F(TextFitsTest, APushNoteNamesTheGrownHeadingWhereItsTextBegins) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = testing::CorpusPath("pdfbox-PDFBOX-2725-878725.pdf");
  const std::string out = TempPath("fit_heading_out.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>NOTICE "
      "OF MEETING OF LARGEST UNSECURED CREDITORS</Text></From><To><Text>NOTICE OF THE MEETING OF THE LARGEST "
      "UNSECURED CREDITORS OF THE DEBTORS</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string below = " below the text box at ";
  const size_t at = run.results.find(below);
  ASSERT_NE(at, std::string::npos) << run.results;
  double x = 0, y = 0;
  ASSERT_EQ(std::sscanf(run.results.c_str() + at + below.size(), "%lf, %lf", &x, &y), 2) << run.results;
  const std::vector<WordBox> words = test::PdfWordBoxes(out);
  const auto notice = std::find_if(words.begin(), words.end(),
                                   [](const WordBox& w) { return w.page == 0 && w.text == "NOTICE"; });
  ASSERT_NE(notice, words.end());
  EXPECT_NEAR(x, notice->xMin, 1.5) << run.results;
  EXPECT_NEAR(y, 792 - notice->yMin, 1.5) << run.results;
  // The paragraph under it begins indented, at 108.
  EXPECT_NE(run.results.find("the text boxes at 108, "), std::string::npos) << run.results;
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
