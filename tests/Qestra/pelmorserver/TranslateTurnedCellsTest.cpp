// A translation a third longer imported into the ruled cells of a form on
// a page turned a quarter or half round by its /Rotate (its content drawn
// upright on the page's own space, as a copy turned by qpdf holds it) is
// set as on the same page upright: each cell's text wrapped and set
// smaller alike, the answer naming the same boxes and sizes, and no word
// over another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace turned_cells {
namespace {

using test::Commands;
using test::FilledTargets;
using test::HelveticaFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;


// The form's content, drawn upright on a page 612 by 792: a label column
// (40 to 120) beside a column of ruled cells of Helvetica 8, with the
// cells' text lines given.
struct Form {
  const char* what;
  bool smaller;  // upright, some text is set smaller to fit
  const char* content;
};

const Form kForms[] = {
    // Two rows, each cell two lines of one paragraph: the longer text
    // wraps to the cell's width, set smaller to keep to the row.
    {"two rows of two lines", true,
     "0.5 w 40 600 m 40 700 l S 120 600 m 120 700 l S 560 600 m 560 700 l S\n"
     "40 600 m 560 600 l S 40 640 m 560 640 l S 40 670 m 560 670 l S 40 700 m 560 700 l S\n"
     "BT /F1 10 Tf 44 685 Td (Purpose:) Tj ET\n"
     "BT /F1 8 Tf 124 688 Td (Does the travel method or destination require notification to our insurer, eg "
     "charter flights?) Tj ET\n"
     "BT /F1 8 Tf 124 678 Td (and if yes, refer to the insurance pages of the travel office for what to do next.) "
     "Tj ET\n"
     "BT /F1 10 Tf 44 655 Td (Teaching:) Tj ET\n"
     "BT /F1 8 Tf 124 658 Td (Arrangements have been made regarding my teaching during this period.) Tj ET\n"
     "BT /F1 8 Tf 124 648 Td (and arrangements have been made for supervision of students during this period.) "
     "Tj ET\n"
     "BT /F1 10 Tf 44 620 Td (Other:) Tj ET\n"},
    // One cell: a question of one sentence over a line that opens with
    // a capital, choices under it at the right, and small print beside
    // them, the cell's rule close under all.
    {"a question over choices and small print", true,
     "0.5 w 40 655 m 40 700 l S 120 655 m 120 700 l S 480 655 m 480 700 l S\n"
     "40 655 m 480 655 l S 40 700 m 480 700 l S 40 600 m 480 600 l S\n"
     "BT /F1 10 Tf 44 685 Td (Insurance:) Tj ET\n"
     "BT /F1 8 Tf 124 690 Td (Does the travel method or destination require notification to our insurer, eg "
     "charter flights?) Tj ET\n"
     "BT /F1 8 Tf 136 680 Td (Yes   No   If yes, refer to the insurance pages of the travel office.) Tj ET\n"
     "BT /F1 8 Tf 400 670 Td (Yes   Not applicable) Tj ET\nBT /F1 8 Tf 400 660 Td (Yes   Not applicable) Tj ET\n"
     "BT /F1 6 Tf 124 669 Td (Arrangements have been made regarding my teaching during this period.) Tj ET\n"
     "BT /F1 6 Tf 124 661 Td (and arrangements have been made for supervision of students.) Tj ET\n"
     "BT /F1 10 Tf 44 635 Td (Teaching:) Tj ET\n"},
    // Lines alone beside the form: a heading over it and a note under it,
    // free room along each, and a cell of one line between them.
    {"lines alone about a cell", false,
     "0.5 w 40 680 m 40 720 l S 120 680 m 120 720 l S 560 680 m 560 720 l S\n"
     "40 680 m 560 680 l S 40 720 m 560 720 l S\n"
     "BT /F1 8 Tf 220 760 Td (Authorised forms to be retained by the budget centre) Tj ET\n"
     "BT /F1 9 Tf 44 708 Td (Purpose:) Tj ET\n"
     "BT /F1 8 Tf 124 708 Td (\\(complete section two for travel for other than scholarly activities, eg "
     "marketing work of any kind\\)) Tj ET\n"
     "BT /F1 8 Tf 220 660 Td (Please refer to the private travel guidelines) Tj ET\n"},
};

// A page upright whose content is turned half round by its matrix, in
// place of a /Rotate.
constexpr int kContentHalfTurn = -180;

std::string FormPdf(const Form& form, int rotate) {
  const std::string turn = rotate > 0 ? " /Rotate " + std::to_string(rotate) : "";
  const std::string content = rotate < 0 ? "q -1 0 0 -1 612 792 cm\n" + std::string(form.content) + "Q\n" : form.content;
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + turn +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), HelveticaFont()});
}

// A word's box as the page reads upright (pdftotext measures the page as
// shown: 792 wide once turned a quarter).
WordBox Upright(const WordBox& w, int rotate) {
  WordBox u = w;
  if (rotate == 90) {
    u.xMin = w.yMin, u.xMax = w.yMax, u.yMin = 792 - w.xMax, u.yMax = 792 - w.xMin;
  } else if (rotate == 270) {
    u.xMin = 612 - w.yMax, u.xMax = 612 - w.yMin, u.yMin = w.xMin, u.yMax = w.xMax;
  } else if (rotate == 180 || rotate == kContentHalfTurn) {
    u.xMin = 612 - w.xMax, u.xMax = 612 - w.xMin, u.yMin = 792 - w.yMax, u.yMax = 792 - w.yMin;
  }
  return u;
}

// Word boxes that cover each other by more than a third of the smaller.
int CoveredWords(const std::vector<WordBox>& words) {
  int n = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = i + 1; j < words.size(); ++j) {
      const WordBox &a = words[i], &b = words[j];
      const double ix = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
      const double iy = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
      if (ix <= 0 || iy <= 0) continue;
      const double small = std::min((a.xMax - a.xMin) * (a.yMax - a.yMin), (b.xMax - b.xMin) * (b.yMax - b.yMin));
      if (ix * iy > small / 3) ++n;
    }
  }
  return n;
}

void ExpectSameWords(const std::vector<WordBox>& turned, const std::vector<WordBox>& upright) {
  EXPECT_EQ(CoveredWords(turned), 0);
  ASSERT_EQ(turned.size(), upright.size());
  for (size_t k = 0; k < turned.size(); ++k) {
    const WordBox &t = turned[k], &u = upright[k];
    EXPECT_EQ(t.text, u.text) << k;
    EXPECT_NEAR(t.xMin, u.xMin, 0.5) << t.text;
    EXPECT_NEAR(t.xMax, u.xMax, 0.5) << t.text;
    EXPECT_NEAR(t.yMin, u.yMin, 0.5) << t.text;
    EXPECT_NEAR(t.yMax, u.yMax, 0.5) << t.text;
  }
}

struct Imported {
  std::vector<std::string> details;  // the import's notes, in order
  std::vector<WordBox> words;        // as the page reads upright, in reading order
};

class TranslateTurnedCellsTest : public ServerTest {
 protected:
  Imported ImportLonger(const Form& form, int rotate) {
    Imported got;
    const std::string in = WriteTemp("turned_cells.pdf", FormPdf(form, rotate));
    const std::string xliff = TempPath("turned_cells.xlf"), out = TempPath("turned_cells_out.pdf");
    EXPECT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    const std::string longer = FilledTargets(ReadAll(xliff));
    std::ofstream(xliff, std::ios::binary) << longer;
    const auto [run, root, results] =
        RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>"
                           "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                           in));
    EXPECT_EQ(run.status, 0) << run.results;
    for (ezxml_t r : results) {
      if (std::string(ezxml_attr(r, "Name") ? ezxml_attr(r, "Name") : "") != "Translate Import") continue;
      for (ezxml_t d = ezxml_child(r, "Detail"); d; d = d->next) got.details.emplace_back(d->txt);
    }
    for (const WordBox& w : test::PdfWordBoxes(out)) got.words.push_back(Upright(w, rotate));
    std::sort(got.words.begin(), got.words.end(), [](const WordBox& a, const WordBox& b) {
      return std::fabs(a.yMin - b.yMin) > 0.5 ? a.yMin < b.yMin : a.xMin < b.xMin;
    });
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
    return got;
  }
};

// Turned, the lines kept their length as read along their own way while
// the import set them longer: the fit wrapped them at the old, narrower
// width, and set the text smaller than upright (86 % for 90 %). The page
// was read as shown, where the cell's question and the sentence under it,
// which the page upright keeps apart, were one paragraph: its translation
// was set across both lines, at another size. And a line alone was held
// as shown, or to the frame it had before it grew into the free room
// beside it: set smaller (to 74 %) where upright it stays one line.
// Turned half round, a line runs leftwards as shown and its far end, left
// of its start, stayed where the old text ended: the text stood upright
// was wrapped at the old width and set smaller (81 % for 90 %).
TEST_F(TranslateTurnedCellsTest, ALongerTranslationInTurnedCellsIsSetAsUpright) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.what);
    const Imported upright = ImportLonger(form, 0);
    ASSERT_FALSE(upright.words.empty());
    EXPECT_EQ(CoveredWords(upright.words), 0);
    bool reduced = false;
    for (const std::string& d : upright.details) reduced = reduced || d.rfind("Font size reduced to ", 0) == 0;
    EXPECT_EQ(reduced, form.smaller);
    for (const int rotate : {90, 180, 270}) {
      SCOPED_TRACE("/Rotate " + std::to_string(rotate));
      const Imported turned = ImportLonger(form, rotate);
      EXPECT_EQ(turned.details, upright.details);
      ExpectSameWords(turned.words, upright.words);
    }
  }
}

// Turned half round by its content's matrix on a page upright, a cell's
// lines run leftwards on the page's own space, and each line's far end
// stayed where its old text ended: the text set upright in its frame was
// wrapped at the old width and set smaller (74 % for 90 %). The boxes are
// named where the page shows them; their sizes and words are as upright.
TEST_F(TranslateTurnedCellsTest, ALongerTranslationInCellsTurnedByTheirContentIsSetAsUpright) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const auto sizes = [](const Imported& got) {
    std::vector<std::string> out;
    for (const std::string& d : got.details) out.push_back(d.substr(0, d.find(" to fit")));
    return out;
  };
  const Imported upright = ImportLonger(kForms[0], 0);
  const Imported turned = ImportLonger(kForms[0], kContentHalfTurn);
  ASSERT_FALSE(upright.details.empty());
  EXPECT_EQ(sizes(turned), sizes(upright));
  ExpectSameWords(turned.words, upright.words);
}

}  // namespace
}  // namespace turned_cells
}  // namespace kyv::Qestra
