// Text boxes of a two-column page with a caption centred across both
// columns above them: the caption is a box of its own, each column's text
// wraps within its column after a longer translation is imported, and no
// two lines of the page print over each other.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "Qestra/vadrel2/Translate.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

constexpr double kLeftColumn = 54, kRightColumn = 317, kColumnEnd = 560, kPageHeight = 792;

// The lines of each column's paragraphs, as set; a first line indented by
// four spaces starts 10 points in.
const std::vector<std::vector<std::string>> kLeft = {
    {"results.) We exclude the pattern test from the sums below,",
     "because most of its time goes to the expression matcher,",
     "which has very different costs from the other programs.",
     "Dividing the total time in clock cycles by the count of",
     "steps run in the base loop shows each step takes about",
     "forty cycles on average over the whole set of tests."},
    {"    With the same sums we find that recording takes about",
     "four thousand cycles per step and building three thousand.",
     "Hence while recording the machine runs at one part in two",
     "hundred of its plain speed, and a trace must run about",
     "three hundred times before the cost of making it is paid."},
    {"    The other machines we tried reach an overall gain of",
     "three times over our plain loop. Our own estimated gain of",
     "four times is better, which suggests that our ways of",
     "building can give faster code than the others we know."},
};
const std::vector<std::vector<std::string>> kRight = {
    {"Trace building for open languages. The nearest field of",
     "related work applies trace building to typed code for open",
     "languages. Earlier work shares the idea of making typed",
     "code early with guards along the paths the loop takes."},
    {"    To our knowledge one other tool is the only published",
     "typed trace builder for an open language. It does not try",
     "to find hot loops or to inline calls; instead it turns the",
     "loops into calls of each other before it runs them all."},
    {"    A third machine in the making uses trace ideas as well.",
     "There are no papers on it yet but its maker has told us",
     "it has a design like ours, with less eager type guesses",
     "and no nested traces for loops inside other loops."},
};
constexpr double kCaptionBaseline = 700, kFirstBaseline = 672, kLeading = 10.5;

// A caption above both columns: its left edge and its lines, the last on
// kCaptionBaseline.
struct Caption {
  const char* name;
  double left;
  std::vector<std::string> lines;
};
const std::vector<Caption> kCaptions = {
    // Centred, reaching past the left column's right edge and short of its left.
    {"centred", 176, {"Figure 13. Detailed trace recording statistics for the test set."}},
    // Two lines across the page from the left column's edge.
    {"full width",
     kLeftColumn,
     {"Figure 4. Native code for the sample program. This is the machine code built from the listing of Figure 3; most of",
      "its steps become one instruction each, and those marked would be left out by a compiler that knew no exit is taken."}},
};

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string Show(double x, double y, const std::string& text) {
  std::ostringstream s;
  s << "BT /F1 9 Tf 1 0 0 1 " << x << " " << y << " Tm (" << Escaped(text) << ") Tj ET\n";
  return s.str();
}

// The caption 28 points above both columns; the columns' paragraphs
// follow on without a gap (the left) or with a small one (the right).
std::string CaptionedColumnsPdf(const Caption& caption) {
  std::string content;
  double line_y = kCaptionBaseline + kLeading * double(caption.lines.size() - 1);
  for (const std::string& line : caption.lines) {
    content += Show(caption.left, line_y, line);
    line_y -= kLeading;
  }
  for (const auto* column : {&kLeft, &kRight}) {
    const double x = column == &kLeft ? kLeftColumn : kRightColumn;
    double y = kFirstBaseline;
    for (const auto& para : *column) {
      for (const std::string& line : para) {
        const bool indented = line.rfind("    ", 0) == 0;
        content += Show(x + (indented ? 10 : 0), y, indented ? line.substr(4) : line);
        y -= kLeading;
      }
      if (column == &kRight) y -= 4;
    }
  }
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
  });
}

std::string Temp(const std::string& name) { return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name; }

std::string Upper(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Every unit's target: its source in capitals and a third longer (its
// first words once more); a unit with markup stays as it is.
std::string LongerCapitals(const std::string& xliff, int* units) {
  std::string out;
  size_t at = 0;
  *units = 0;
  for (size_t src; (src = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", src);
    const size_t tgt = xliff.find("<target/>", end);
    if (end == std::string::npos || tgt == std::string::npos) break;
    std::string inner = xliff.substr(src + 8, end - src - 8);
    // A line forced from the one before it reads on as one line.
    for (size_t cr; (cr = inner.find("&#13;")) != std::string::npos;) inner.replace(cr, 5, " ");
    if (inner.find('<') != std::string::npos || inner.find('&') != std::string::npos) {
      out += xliff.substr(at, tgt + 9 - at);
      at = tgt + 9;
      continue;
    }
    std::vector<std::string> words;
    std::istringstream in(inner);
    for (std::string w; in >> w;) words.push_back(w);
    std::string target = Upper(inner);
    for (size_t i = 0; i < (words.size() + 2) / 3; ++i) target += " " + Upper(words[i]);
    out += xliff.substr(at, tgt - at) + "<target>" + target + "</target>";
    at = tgt + 9;
    ++*units;
  }
  return out + xliff.substr(at);
}

void CheckCaptionBox(const Caption& c) {
  const std::string pdf = Temp("captioned_columns.pdf");
  std::ofstream(pdf, std::ios::binary) << CaptionedColumnsPdf(c);
  PageAnalysis analysis;
  ASSERT_EQ(AnalysePdfPage(pdf, 0, AnalysisOptions{}, &analysis), 0) << yzvErrorMessage();
  bool caption_seen = false;
  for (const AnalysedGalley& g : analysis.galleys) {
    bool caption = false, left = false, right = false;
    for (const AnalysedParagraph& p : g.paragraphs) {
      caption = caption || p.bottom > kFirstBaseline + 12;
      left = left || (p.bottom <= kFirstBaseline + 12 && p.left < kRightColumn - 20);
      right = right || (p.bottom <= kFirstBaseline + 12 && p.left >= kRightColumn - 1);
    }
    caption_seen = caption_seen || caption;
    EXPECT_FALSE(caption && (left || right)) << "galley " << g.id << " spans " << g.left << "-" << g.right;
    EXPECT_FALSE(left && right) << "galley " << g.id;
    if (left) {
      EXPECT_LT(g.right, kRightColumn - 5) << "galley " << g.id;
    }
  }
  EXPECT_TRUE(caption_seen);
  std::remove(pdf.c_str());
}

TEST(ColumnBoxes, ACaptionAcrossTheColumnsIsABoxOfItsOwn) {
  for (const Caption& c : kCaptions) {
    SCOPED_TRACE(c.name);
    CheckCaptionBox(c);
  }
}

void CheckLongerTranslation(const Caption& c) {
  const std::string pdf = Temp("captioned_columns_in.pdf");
  const std::string saved = Temp("captioned_columns_ids.pdf");
  const std::string out = Temp("captioned_columns_out.pdf");
  std::ofstream(pdf, std::ios::binary) << CaptionedColumnsPdf(c);
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(pdf, saved, &xliff), 0) << yzvErrorMessage();
  int units = 0;
  const std::string translated = LongerCapitals(xliff, &units);
  ASSERT_GE(units, 7) << xliff;
  int32_t changed = 0;
  ASSERT_EQ(TranslateImportPdf(saved, translated, out, &changed), 0) << yzvErrorMessage();
  EXPECT_EQ(changed, units);
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  ASSERT_FALSE(words.empty());
  // Below the caption each word lies within one column, with room to the
  // other: a left-column line set to the caption's width runs over the
  // right column's lines.
  const double below_caption = kPageHeight - kFirstBaseline - 12;
  size_t in_columns = 0;
  for (const test::WordBox& w : words) {
    if (w.yMin < below_caption) continue;
    ++in_columns;
    const bool left = w.xMin < kRightColumn - 5;
    EXPECT_GE(w.xMin, (left ? kLeftColumn : kRightColumn) - 1) << w.text;
    EXPECT_LE(w.xMax, left ? kRightColumn - 5 : kColumnEnd) << w.text << " at " << w.xMin << "," << w.yMin;
  }
  EXPECT_GT(in_columns, 200u);
  // No two words of the page print over each other.
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = i + 1; j < words.size(); ++j) {
      const test::WordBox &a = words[i], &b = words[j];
      const double w = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
      const double h = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
      EXPECT_FALSE(w > 1 && h > 1) << a.text << " at " << a.xMin << "," << a.yMin << " over " << b.text << " at "
                                   << b.xMin << "," << b.yMin;
    }
  }
  std::remove(pdf.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

TEST(ColumnBoxes, ALongerTranslationWrapsInEachColumnAndNoLinesOverprint) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  for (const Caption& c : kCaptions) {
    SCOPED_TRACE(c.name);
    CheckLongerTranslation(c);
  }
}

}  // namespace
}  // namespace kyv::Qestra
