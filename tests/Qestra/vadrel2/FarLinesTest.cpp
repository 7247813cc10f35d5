// A line set far below a paragraph is not read on as its next line, however
// the page's tags mark the two: a footer a producer tagged as the paragraph
// above it, in the same font at the same left edge, was its second line, so
// an edit reflowed the footer up into the paragraph. Lines of a real
// paragraph stay together: at its pitch, double spaced, around a larger
// word, or under a larger first line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "GalleyFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "Qestra/vadrel2/Replace.h"
#include "support/Corpus.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace far_lines {

// How the lines are marked. All tagged lines belong to one paragraph
// element: in one marked-content sequence; in a sequence per line that
// reopens the same number (as the footer's producer wrote it); in a
// sequence per line of its own number; or not tagged at all.
enum class Marks { kOneSequence, kSameNumberPerLine, kNumberPerLine, kUntagged };

const char* MarksName(Marks m) {
  switch (m) {
    case Marks::kOneSequence: return "one sequence";
    case Marks::kSameNumberPerLine: return "a sequence per line, one number";
    case Marks::kNumberPerLine: return "a sequence per line, a number each";
    case Marks::kUntagged: return "untagged";
  }
  return "";
}

// A line: its pieces are set one after the other on one baseline, each in
// its own size.
struct Piece {
  float size;
  const char* text;
};
struct Line {
  float y;
  std::vector<Piece> pieces;
};

std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string LinesPdf(const std::vector<Line>& lines, Marks marks) {
  const bool tagged = marks != Marks::kUntagged;
  std::string content;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (tagged && (marks != Marks::kOneSequence || i == 0)) {
      const size_t mcid = marks == Marks::kNumberPerLine ? i : 0;
      content += "/P << /MCID " + std::to_string(mcid) + " >> BDC\n";
    }
    content += "BT 1 0 0 1 72 " + std::to_string(lines[i].y) + " Tm";
    for (const Piece& p : lines[i].pieces) content += " /F1 " + std::to_string(p.size) + " Tf (" + p.text + ") Tj";
    content += " ET\n";
    if (tagged && (marks != Marks::kOneSequence || i + 1 == lines.size())) content += "EMC\n";
  }
  std::vector<std::string> objects = {
      std::string("<< /Type /Catalog /Pages 2 0 R ") +
          (tagged ? "/StructTreeRoot 6 0 R /MarkInfo << /Marked true >> " : "") + ">>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /StructParents 0 "
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      Stream(content),
  };
  if (!tagged) return kyv::testing::PdfFromObjects(objects);
  // 6 the root, 7 the document, 8 the paragraph.
  std::string parents, kids;
  const size_t numbers = marks == Marks::kNumberPerLine ? lines.size() : 1;
  for (size_t i = 0; i < numbers; ++i) {
    parents += " 8 0 R";
    kids += " " + std::to_string(i);
  }
  objects.push_back("<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [" + parents + " ]] >> >>");
  objects.push_back("<< /Type /StructElem /S /Document /P 6 0 R /K [8 0 R] >>");
  objects.push_back("<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K [" + kids + " ] >>");
  return kyv::testing::PdfFromObjects(objects);
}

std::string Temp(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_far_" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

struct Shape {
  size_t galleys = 0, paragraphs = 0;
};

Shape ShapeOf(const PageAnalysis& a) {
  Shape s;
  s.galleys = a.galleys.size();
  for (const AnalysedGalley& g : a.galleys) s.paragraphs += g.paragraphs.size();
  return s;
}

// The paragraph and, 120 pt below at its left edge in its font and size,
// the footer.
const std::vector<Line> kFooter = {{689.5f, {{11, "Some paragraph text."}}},
                                   {569.35f, {{11, "(c) 2021 PDF Association."}}}};

class FarLines : public test::GalleyTest {};

TEST_F(FarLines, AFooterFarBelowAParagraphIsAParagraphAndABoxOfItsOwn) {
  for (Marks m : {Marks::kOneSequence, Marks::kSameNumberPerLine, Marks::kNumberPerLine, Marks::kUntagged}) {
    SCOPED_TRACE(MarksName(m));
    const std::string in = Temp("footer.pdf", LinesPdf(kFooter, m));
    PageAnalysis a;
    ASSERT_EQ(AnalysePdfPage(in, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
    const Shape s = ShapeOf(a);
    EXPECT_EQ(s.paragraphs, 2u);
    EXPECT_EQ(s.galleys, 2u);
    for (const AnalysedGalley& g : a.galleys) {
      for (const AnalysedParagraph& p : g.paragraphs) {
        EXPECT_EQ(p.runs.size(), 1u) << p.runs.front().text;
      }
    }
    std::remove(in.c_str());
  }
}

TEST_F(FarLines, TheLinesOfOneParagraphStayOneParagraph) {
  struct Case {
    const char* what;
    std::vector<Line> lines;
    bool untagged_too;  // the page's geometry alone reads them as one
  };
  const Case cases[] = {
      {"three lines at the pitch",
       {{700, {{11, "The first line of a paragraph of three lines that"}}},
        {686.8f, {{11, "runs on to its second line and then on to the"}}},
        {673.6f, {{11, "third line, where it ends."}}}},
       true},
      {"double spaced",
       {{700, {{11, "The first line of a paragraph that is set double"}}},
        {673.6f, {{11, "spaced, as a draft is, and runs on to a third"}}},
        {647.2f, {{11, "line that ends it."}}}},
       false},
      {"a line holding a word set three times larger",
       {{700, {{10, "A paragraph whose second line holds a word set"}}},
        {660, {{10, "much larger: "}, {30, "BIG"}, {10, " and the line runs on"}}},
        {648, {{10, "to the third line at the paragraph's own pitch."}}}},
       false},
      {"under a first line set larger, four lines of the body below it",
       {{700, {{20, "A larger first line"}}},
        {655, {{11, "and the body of the paragraph under it, which runs"}}},
        {641.8f, {{11, "on to its next line."}}}},
       false},
  };
  for (const Case& c : cases) {
    for (Marks m : {Marks::kOneSequence, Marks::kSameNumberPerLine, Marks::kUntagged}) {
      if (m == Marks::kUntagged && !c.untagged_too) continue;
      SCOPED_TRACE(std::string(c.what) + ", " + MarksName(m));
      const std::string in = Temp("para.pdf", LinesPdf(c.lines, m));
      PageAnalysis a;
      ASSERT_EQ(AnalysePdfPage(in, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
      const Shape s = ShapeOf(a);
      EXPECT_EQ(s.paragraphs, 1u);
      EXPECT_EQ(s.galleys, 1u);
      std::remove(in.c_str());
    }
  }
}

// A Replace that wraps the paragraph sets its second line at the
// paragraph's pitch and leaves the footer where it stood.
TEST_F(FarLines, AReplaceWrappingTheParagraphLeavesTheFooterWhereItStood) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (Marks m : {Marks::kSameNumberPerLine, Marks::kUntagged}) {
    SCOPED_TRACE(MarksName(m));
    const std::string in = Temp("footer_replace.pdf", LinesPdf(kFooter, m)), out = in + ".out.pdf";
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out,
                               {{"Some paragraph text.",
                                 "Some paragraph text, made a good deal longer here so that it has to wrap onto a "
                                 "second line of its own box, and a third line too, as a translation may."}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    ASSERT_EQ(counts.replaced, 1);
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    // The footer's words, each where it was.
    for (const char* word : {"(c)", "2021", "PDF", "Association."}) {
      const test::WordBox* was = nullptr;
      const test::WordBox* now = nullptr;
      for (const test::WordBox& w : before) {
        if (w.text == word) was = &w;
      }
      for (const test::WordBox& w : after) {
        if (w.text == word) now = &w;
      }
      ASSERT_NE(was, nullptr) << word;
      ASSERT_NE(now, nullptr) << word;
      EXPECT_NEAR(now->yMin, was->yMin, 0.5) << word;
      EXPECT_NEAR(now->xMin, was->xMin, 0.5) << word;
    }
    // The paragraph's lines follow one another at about its pitch, all
    // above the footer.
    std::vector<double> tops;
    for (const test::WordBox& w : after) {
      if (w.yMax < before.back().yMin - 1 && (tops.empty() || std::fabs(w.yMin - tops.back()) > 1)) {
        tops.push_back(w.yMin);
      }
    }
    ASSERT_GE(tops.size(), 2u);
    for (size_t i = 1; i < tops.size(); ++i) EXPECT_LT(tops[i] - tops[i - 1], 1.5 * 11) << i;
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// The page the fault was found on: its footer is tagged with the paragraph
// above the logo. Read as the paragraph's second line, a longer text set
// the paragraph's lines 120 pt apart with the footer among them.
TEST_F(FarLines, TheTaggedFooterOfARealPageIsReadApartAndStaysALineOfItsOwn) {
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("pdf20-pdf20-utf8-test.pdf");
  if (access(in.c_str(), R_OK) != 0) GTEST_SKIP() << in << " missing";
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  PageAnalysis a;
  ASSERT_EQ(AnalysePdfPage(in, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
  int footer_galleys = 0;
  for (const AnalysedGalley& g : a.galleys) {
    for (const AnalysedParagraph& p : g.paragraphs) {
      for (const AnalysedRun& r : p.runs) {
        if (r.text.find("Association") == std::string::npos) continue;
        EXPECT_EQ(r.text.rfind("(c) 2021", 0), 0u) << r.text;
        EXPECT_EQ(g.paragraphs.size(), 1u);
        EXPECT_EQ(p.runs.size(), 1u);
        ++footer_galleys;
      }
    }
  }
  EXPECT_EQ(footer_galleys, 1);

  const std::string out = Temp("utf8_replaced.pdf", "");
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out,
                             {{"Some paragraph text.",
                               "Some paragraph text, made a good deal longer here so that it has to wrap onto a "
                               "second line of its own box."}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  ASSERT_EQ(counts.replaced, 1);
  // The paragraph's two lines at its pitch, the footer a line of its own
  // below them (pushed down by the growth, not pulled up into it).
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  double own = -1, footer = -1, last_line = -1;
  for (const test::WordBox& w : words) {
    if (w.text == "Some") own = w.yMin;
    if (w.text == "box.") last_line = w.yMin;
    if (w.text == "(c)") footer = w.yMin;
  }
  ASSERT_GT(own, 0);
  ASSERT_GT(last_line, own);
  EXPECT_LT(last_line - own, 1.5 * 11);
  for (const test::WordBox& w : words) {
    if (std::fabs(w.yMin - footer) < 1) {
      EXPECT_NE(w.text, "box.") << "the footer shares the paragraph's line";
    }
  }
  EXPECT_GT(footer, last_line + 80);
  std::remove(out.c_str());
}

}  // namespace far_lines
}  // namespace kyv::Qestra
