// Lines that must stay apart when a page's text is cut into paragraphs:
// code lines whose keywords are set in a font of their own, bullet items
// whose bullets are drawn shapes, and the cells of a tagged table row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "FakePage.h"
#include "FindFixture.h"
#include "GalleyFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/Translate.h"
#include "support/Corpus.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

std::string MarksStream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string MarksTemp(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Every run of the page in display-list order.
std::vector<AnalysedRun> AllRuns(const PageAnalysis& a) {
  std::vector<AnalysedRun> out;
  for (const AnalysedGalley& g : a.galleys) {
    for (const AnalysedParagraph& p : g.paragraphs) out.insert(out.end(), p.runs.begin(), p.runs.end());
  }
  return out;
}

// The run whose text starts with `start`, or null.
const AnalysedRun* RunStarting(const std::vector<AnalysedRun>& runs, const std::string& start) {
  for (const AnalysedRun& r : runs) {
    if (r.text.compare(0, start.size(), start) == 0) return &r;
  }
  return nullptr;
}

// Whether the run starting with `start` opens a paragraph of its own.
bool OpensParagraph(const PageAnalysis& a, const std::string& start) {
  for (const AnalysedGalley& g : a.galleys) {
    for (const AnalysedParagraph& p : g.paragraphs) {
      if (!p.runs.empty() && p.runs[0].text.compare(0, start.size(), start) == 0) return true;
    }
  }
  return false;
}

class ParagraphMarks : public test::GalleyTest {};

// ---- A word in a font of its own is a label only with a gap after it ----

TEST(ParagraphMarksLabels, AKeywordItsTextFollowsCloselyIsNoListLabel) {
  struct Case {
    const char* what;
    float gap;  // between the first fragment and the second
    int label;
  };
  const Case cases[] = {
      {"keyword touching its text", 0, 0},
      {"keyword a hair from its text", 0.05f, 0},
      {"label before a tab's gap", 12, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::FakePage p;
    TextFragment* a = p.Add(u"var", 72, 700, 10, 18, "Mono-Bold");
    TextFragment* b = p.Add(u" PrintLevel int", 90 + c.gap, 700, 10, 90, "Mono");
    WordRun* r = wordRunStart(&p.page, a);
    wordRunAddFragment(p.toolkit, r, b);
    int text_fragment = -1, symbol = -1;
    EXPECT_EQ(wordRunListGap(r, &text_fragment, &symbol), c.label);
    if (c.label) {
      EXPECT_EQ(text_fragment, 1);
    }
  }
}

// Code set in a fixed-pitch face, its keywords bold: the line after a
// comment keeps its own line, where it read as a list item and the comment
// and the code ran together into one line when the text was set again.
TEST_F(ParagraphMarks, ACodeLineOpeningWithABoldKeywordStaysItsOwnLine) {
  const std::string content =
      "BT /F2 10 Tf 72 700 Td (// Package global variables) Tj ET\n"
      "BT /F1 10 Tf 72 688 Td (var) Tj ET\n"
      "BT /F2 10 Tf 90 688 Td ( PrintLevel int     // controls the level of printing, 0 turns it off) Tj ET\n"
      "BT /F1 10 Tf 72 676 Td (var) Tj ET\n"
      "BT /F2 10 Tf 90 676 Td ( FinalBox int       // the last box begun) Tj ET\n";
  const std::string pdf = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> "
      "/Contents 6 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
      MarksStream(content),
  });
  PageAnalysis a;
  ASSERT_EQ(AnalysePdfPage(MarksTemp("code.pdf", pdf), 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
  const std::vector<AnalysedRun> runs = AllRuns(a);
  const AnalysedRun* line = RunStarting(runs, "var PrintLevel");
  ASSERT_NE(line, nullptr);
  const bool own_line = (line->flags & (kRunLineBreak | kRunParaStart)) != 0 || OpensParagraph(a, "var PrintLevel");
  EXPECT_TRUE(own_line) << std::hex << line->flags;
}

// ---- Bullets drawn as shapes ----

// Four items of one column, each after a small diamond drawn left of it;
// the third is the widest line, so the first word of the fourth would not
// have fitted after it.
std::string DrawnBulletsPdf(bool bullets) {
  const char* items[] = {"Your personal identification number.", "Your date of birth.",
                         "The numbers in your street address and flat.", "Your ZIP code."};
  std::string content;
  float y = 700;
  for (const char* item : items) {
    if (bullets) {
      const std::string cy = std::to_string(y + 3.5f);
      content += "0 g 90 " + cy + " m 92 " + std::to_string(y + 5.5f) + " l 94 " + cy + " l 92 " +
                 std::to_string(y + 1.5f) + " l h f\n";
    }
    content += "BT /F1 10 Tf 100 " + std::to_string(y) + " Td (" + item + ") Tj ET\n";
    y -= 12;
  }
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      MarksStream(content),
  });
}

TEST_F(ParagraphMarks, ALineAfterADrawnBulletStartsAnItemOfItsOwn) {
  PageAnalysis a;
  ASSERT_EQ(AnalysePdfPage(MarksTemp("bullets.pdf", DrawnBulletsPdf(true)), 0, AnalysisOptions(), &a), 0)
      << yzvErrorMessage();
  for (const char* item : {"Your date", "The numbers", "Your ZIP"}) {
    EXPECT_TRUE(OpensParagraph(a, item)) << item;
  }
  // Without the shapes the last line is the widest one's run-on: nothing
  // marks it as an item.
  PageAnalysis plain;
  ASSERT_EQ(AnalysePdfPage(MarksTemp("no_bullets.pdf", DrawnBulletsPdf(false)), 0, AnalysisOptions(), &plain), 0);
  EXPECT_FALSE(OpensParagraph(plain, "Your ZIP"));
}

// ---- Cells of a tagged table row ----

TEST_F(ParagraphMarks, TheCellsOfATaggedRowStayApartOnTheirBaseline) {
  const char* cells[][2] = {{"77", "May 2004"}, {"172", "Draft"}, {"221", "Update from the March Workshop comments."}};
  std::string content = "BT /F1 9 Tf ";
  for (int i = 0; i < 3; ++i) {
    content += "/TD << /MCID " + std::to_string(i) + " >> BDC 1 0 0 1 " + cells[i][0] + " 600 Tm (" + cells[i][1] +
               ") Tj EMC ";
  }
  content += "ET\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 "
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      MarksStream(content),
      "<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [9 0 R 10 0 R 11 0 R]] >> >>",
      "<< /S /Table /P 6 0 R /K 8 0 R >>",
      "<< /S /TR /P 7 0 R /K [9 0 R 10 0 R 11 0 R] >>",
  };
  for (int i = 0; i < 3; ++i) objects.push_back("<< /S /TD /P 8 0 R /Pg 3 0 R /K " + std::to_string(i) + " >>");
  PageAnalysis a;
  ASSERT_EQ(AnalysePdfPage(MarksTemp("tagged_row.pdf", kyv::testing::PdfFromObjects(objects)), 0, AnalysisOptions(),
                           &a),
            0)
      << yzvErrorMessage();
  const std::vector<AnalysedRun> runs = AllRuns(a);
  for (const char* cell : {"May 2004", "Draft", "Update from"}) {
    const AnalysedRun* r = RunStarting(runs, cell);
    ASSERT_NE(r, nullptr) << cell;
    EXPECT_EQ(r->text.find("Draft", 1), std::string::npos) << r->text;
  }
}

// ---- The lines of a ruled cell ----

// Three lines of a table cell at the cell's pitch, each its own text object,
// the cell's rules drawn after the text as artifacts (as the office
// converter writes them). How the lines are marked decides what they are:
// one structure element is one paragraph, whether its lines share one
// marked-content sequence or open one each; an element per line is a
// paragraph per line, as a document ending each line with a paragraph mark
// is; untagged lines are told apart by their geometry alone. A line in a
// Span of its own belongs to the paragraph the Span sits in.
enum class CellMarks {
  kOneSequence,
  kSequencePerLine,
  kElementPerLine,
  kSpanPerLine,
  kSpanPerLineElement,
  kSpanThenLink,  // the first line a Span, the others Spans of a link after it
  kUntagged
};

std::string RuledCellPdf(CellMarks marks) {
  const char* lines[] = {
      "Please include with your hardware, a detailed breakdown of the problems you have been experiencing, that lead",
      "you to believe that the hardware is faulty quoting any error messages or pop ups that have appeared and "
      "details of",
      "any previous correspondence that you have had with Blackbox Solutions staff regarding the problem."};
  auto width = [](char c) { return c >= 'A' && c <= 'Z' ? 700 : c == ' ' ? 250 : c >= 'a' && c <= 'z' ? 500 : 300; };
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " " + std::to_string(width(char(c)));
  widths += " ]";
  const bool tagged = marks != CellMarks::kUntagged;
  std::string content;
  float y = 180;
  for (int i = 0; i < 3; ++i) {
    content += "BT /F1 9 Tf ";
    if (tagged) {
      const int mcid = marks == CellMarks::kOneSequence ? 0 : i;
      const bool span = marks == CellMarks::kSpanPerLine || marks == CellMarks::kSpanPerLineElement ||
                        marks == CellMarks::kSpanThenLink;
      if (marks != CellMarks::kOneSequence || i == 0) {
        content += std::string(span ? "/Span" : "/P") + " << /MCID " + std::to_string(mcid) + " >> BDC ";
      }
    }
    content += "1 0 0 1 50.5 " + std::to_string(y) + " Tm (" + lines[i] + ") Tj ";
    if (tagged && (marks != CellMarks::kOneSequence || i == 2)) content += "EMC ";
    content += "ET\n";
    y -= 12.4f;
  }
  for (const char* rule : {"45.1 196 m 45.1 130 l", "563.5 196 m 563.5 130 l", "44.6 195.5 m 564 195.5 l",
                           "44.6 130.5 m 564 130.5 l"}) {
    content += std::string("/Artifact BMC 0 G 1 w ") + rule + " S EMC\n";
  }
  std::vector<std::string> objects = {
      std::string("<< /Type /Catalog /Pages 2 0 R ") +
          (tagged ? "/StructTreeRoot 6 0 R /MarkInfo << /Marked true >> " : "") + ">>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 "
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>",
      MarksStream(content),
  };
  if (!tagged) return kyv::testing::PdfFromObjects(objects);
  // 6 the root, 7 the table cell, 8.. the paragraph elements.
  std::string parents, kids;
  if (marks == CellMarks::kSpanThenLink) {
    // 8 the paragraph, 9 the link in it, 10 the first line's Span, 11 and
    // 12 the link's.
    objects.push_back("<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [10 0 R 11 0 R 12 0 R]] >> >>");
    objects.push_back("<< /S /TD /P 6 0 R /K [8 0 R] >>");
    objects.push_back("<< /S /P /P 7 0 R /K [10 0 R 9 0 R] >>");
    objects.push_back("<< /S /Link /P 8 0 R /K [11 0 R 12 0 R] >>");
    objects.push_back("<< /S /Span /P 8 0 R /Pg 3 0 R /K 0 >>");
    for (int i = 1; i < 3; ++i) objects.push_back("<< /S /Span /P 9 0 R /Pg 3 0 R /K " + std::to_string(i) + " >>");
    return kyv::testing::PdfFromObjects(objects);
  }
  if (marks == CellMarks::kSpanPerLine || marks == CellMarks::kSpanPerLineElement) {
    // The Spans follow the paragraphs: 9..11 under the one paragraph 8, or
    // 11..13 each under its own paragraph 8..10.
    const bool own = marks == CellMarks::kSpanPerLineElement;
    const int span = own ? 11 : 9;
    for (int i = 0; i < 3; ++i) parents += " " + std::to_string(span + i) + " 0 R";
    for (int i = 0; i < (own ? 3 : 1); ++i) kids += " " + std::to_string(8 + i) + " 0 R";
    objects.push_back("<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [" + parents + " ]] >> >>");
    objects.push_back("<< /S /TD /P 6 0 R /K [" + kids + " ] >>");
    for (int i = 0; i < (own ? 3 : 1); ++i) {
      std::string spans;
      for (int k = own ? i : 0; k < (own ? i + 1 : 3); ++k) spans += " " + std::to_string(span + k) + " 0 R";
      objects.push_back("<< /S /P /P 7 0 R /K [" + spans + " ] >>");
    }
    for (int i = 0; i < 3; ++i) {
      objects.push_back("<< /S /Span /P " + std::to_string(own ? 8 + i : 8) + " 0 R /Pg 3 0 R /K " +
                        std::to_string(i) + " >>");
    }
    return kyv::testing::PdfFromObjects(objects);
  }
  if (marks == CellMarks::kElementPerLine) {
    for (int i = 0; i < 3; ++i) {
      parents += " " + std::to_string(8 + i) + " 0 R";
      kids += " " + std::to_string(8 + i) + " 0 R";
    }
  } else {
    for (int i = 0; i < (marks == CellMarks::kOneSequence ? 1 : 3); ++i) parents += " 8 0 R";
    kids = " 8 0 R";
  }
  objects.push_back("<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [" + parents + " ]] >> >>");
  objects.push_back("<< /S /TD /P 6 0 R /K [" + kids + " ] >>");
  if (marks == CellMarks::kElementPerLine) {
    for (int i = 0; i < 3; ++i) objects.push_back("<< /S /P /P 7 0 R /Pg 3 0 R /K " + std::to_string(i) + " >>");
  } else {
    objects.push_back(std::string("<< /S /P /P 7 0 R /Pg 3 0 R /K ") +
                      (marks == CellMarks::kOneSequence ? "0" : "[0 1 2]") + " >>");
  }
  return kyv::testing::PdfFromObjects(objects);
}

// A phrase across a line break is found wherever the lines are one
// paragraph, and never across a paragraph's end: a replacement there would
// join two paragraphs of the document.
TEST_F(ParagraphMarks, APhraseIsFoundAcrossTheLineBreaksOfOneParagraphOfACell) {
  struct Case {
    const char* what;
    CellMarks marks;
    size_t galleys;  // the galleys holding the three lines
    int found;       // each phrase that crosses a line break
  };
  const Case cases[] = {
      {"one marked-content sequence", CellMarks::kOneSequence, 1, 1},
      {"a sequence per line of one element", CellMarks::kSequencePerLine, 1, 1},
      {"an element per line", CellMarks::kElementPerLine, 3, 0},
      {"a Span per line of one element", CellMarks::kSpanPerLine, 1, 1},
      {"a Span per line, each in an element of its own", CellMarks::kSpanPerLineElement, 3, 0},
      {"untagged", CellMarks::kUntagged, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = MarksTemp("ruled_cell.pdf", RuledCellPdf(c.marks)), out = in + ".out.pdf";
    PageAnalysis a;
    ASSERT_EQ(AnalysePdfPage(in, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
    EXPECT_EQ(a.galleys.size(), c.galleys);
    for (const char* phrase : {"lead you", "details of any previous", "that lead you to believe"}) {
      ReplaceCounts counts;
      ASSERT_EQ(ReplaceTextInPdf(in, out, {{phrase, "X"}}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
      EXPECT_EQ(counts.found, c.found) << phrase;
    }
    // A phrase within one line is found however the lines are marked.
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"faulty quoting", "X"}}, ReplaceSettings{}, &counts), 0);
    EXPECT_EQ(counts.found, 1);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A line's Span and a link set on the lines under it, a child of the
// paragraph of its own (a slide's line and its link): the author broke
// before the link, whose own lines run on.
TEST_F(ParagraphMarks, ALinkUnderALineOfItsParagraphStartsOnItsOwn) {
  const std::string in = MarksTemp("span_link.pdf", RuledCellPdf(CellMarks::kSpanThenLink)), out = in + ".out.pdf";
  const std::pair<const char*, int> phrases[] = {{"lead you", 0}, {"details of any previous", 1}};
  for (const auto& [phrase, found] : phrases) {
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{phrase, "X"}}, ReplaceSettings{}, &counts), 0) << yzvErrorMessage();
    EXPECT_EQ(counts.found, found) << phrase;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// ---- A grown heading beside a column ----

// A heading of one line left of a column of text, 16 points of gutter
// between them: the heading grown by a replace wraps before the gutter's
// middle, where it ran on to 2 points from the column and read as one line
// with it.
TEST_F(ParagraphMarks, AGrownHeadingBesideAColumnLeavesHalfTheGutterClear) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  auto width = [](char c) { return c >= 'A' && c <= 'Z' ? 700 : c == ' ' ? 250 : c >= 'a' && c <= 'z' ? 500 : 300; };
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " " + std::to_string(width(char(c)));
  widths += " ]";
  // "Calling the IRS" at 20 points is 156 wide: from 42 to 198.
  std::string content = "BT /F1 20 Tf 42 700 Td (Calling the IRS) Tj ET\n";
  const char* lines[] = {"If you cannot find the answer to your question here,", "call us for help. See the call",
                         "notes. You will not be charged for", "the call unless your phone company"};
  float y = 712;
  for (const char* line : lines) {
    content += "BT /F1 10 Tf 214 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
    y -= 12;
  }
  const std::string in = MarksTemp("heading.pdf", kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>",
      MarksStream(content),
  }));
  const std::string out = in + ".out.pdf";
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  int heading_words = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.yMax - w.yMin < 15) continue;  // the column's words
    ++heading_words;
    EXPECT_LE(w.xMax, 206.5) << w.text;
  }
  EXPECT_EQ(heading_words, 3);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// ---- Underlines travel with their words ----

// The grey of every pixel of column x of the page rendered at 144 dots an
// inch, top down; empty when it cannot be rendered.
std::vector<int> ColumnShades(const std::string& pdf, int x) {
  const std::string prefix = pdf + ".grey";
  if (std::system(("pdftoppm -r 144 -gray '" + pdf + "' '" + prefix + "'").c_str()) != 0) return {};
  const std::string pgm = prefix + "-1.pgm";
  std::ifstream in(pgm, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  std::vector<unsigned char> pixels(size_t(w) * size_t(h));
  in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size()));
  std::remove(pgm.c_str());
  if (magic != "P5" || !in || x < 0 || x >= w) return {};
  std::vector<int> column(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) column[size_t(y)] = pixels[size_t(y) * w + x];
  return column;
}

// The darkest grey of rows from..to of a column (0 black, 255 white; 255
// when there is none).
int DarkestIn(const std::vector<int>& column, int from, int to) {
  int darkest = 255;
  for (int y = std::max(from, 0); y <= to && y < int(column.size()); ++y) darkest = std::min(darkest, column[size_t(y)]);
  return darkest;
}

// The darkest grey of a column of pixels, rows from..to, of a page drawn
// at 144 dots per inch (255 when unreadable).
int DarkestInColumn(const std::string& pdf, int x, int from, int to) { return DarkestIn(ColumnShades(pdf, x), from, to); }

// "mat" is underlined by a thin filled rectangle; a longer word before it
// moves it 25 points right, and its underline goes with it, where it stayed
// under whatever came to stand at the old place.
TEST_F(ParagraphMarks, AnUnderlineMovesWithTheWordItIsDrawnUnder) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "poppler missing";
  auto width = [](char c) { return c >= 'A' && c <= 'Z' ? 700 : c == ' ' ? 250 : c >= 'a' && c <= 'z' ? 500 : 300; };
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " " + std::to_string(width(char(c)));
  widths += " ]";
  // "The cat sat on the " is 84.5 wide: "mat" runs from 156.5 to 171.5.
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (The cat sat on the mat today.) Tj ET\n"
      "0 g 156.5 698.2 15 0.6 re f\n";
  const std::string in = MarksTemp("underline.pdf", kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>",
      MarksStream(content),
  }));
  const std::string out = in + ".out.pdf";
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"cat", "elephant", true, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  double mat_left = 0, mat_right = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.text == "mat") mat_left = w.xMin, mat_right = w.xMax;
  }
  ASSERT_GT(mat_left, 171.5) << "the word did not move";
  // The underline's rows: 698.2 to 698.8 up from the foot, 2 pixels a point.
  const int from = (792 - 699) * 2, to = (792 - 698) * 2;
  EXPECT_LT(DarkestInColumn(out, int((mat_left + mat_right)), from, to), 128) << "no underline under the moved word";
  EXPECT_GT(DarkestInColumn(out, int(2 * 164), from, to), 200) << "the underline stayed where the word was";
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// ---- Double-spaced text ----

// Lines 1.8 sizes apart in one fixed-pitch font: full lines are one
// paragraph, whose short last line ends it; short lines at the same
// spacing, a list, each stay a paragraph of their own.
std::string SpacedLinesPdf(const std::vector<std::string>& lines) {
  std::string content;
  float y = 700;
  for (const std::string& line : lines) {
    content += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
    y -= 18;
  }
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
      MarksStream(content),
  });
}

TEST_F(ParagraphMarks, DoubleSpacedFullLinesReadAsOneParagraphAndAListStaysApart) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    size_t paragraphs;
  };
  const Case cases[] = {
      {"paragraph",
       {"The department will hold a public hearing in accordance with",
        "the requirements of the act on Thursday at the conference and",
        "business centre of the college on the main road of the town,",
        "from half past five until seven in the evening. The purpose",
        "is to discuss the market."},
       1},
      {"list", {"Apples and pears", "Plums", "Cherries from the south", "Figs", "Dates and nuts"}, 5},
      {"heading",
       {"Notice of hearing", "The department will hold a public hearing in accordance with",
        "the requirements of the act on Thursday at the conference and",
        "business centre of the college on the main road of the town,", "from half past five."},
       2},
  };
  for (const Case& c : cases) {
    PageAnalysis a;
    ASSERT_EQ(AnalysePdfPage(MarksTemp(std::string("spaced_") + c.name + ".pdf", SpacedLinesPdf(c.lines)), 0,
                             AnalysisOptions(), &a),
              0)
        << yzvErrorMessage();
    size_t paragraphs = 0;
    for (const AnalysedGalley& g : a.galleys) paragraphs += g.paragraphs.size();
    EXPECT_EQ(paragraphs, c.paragraphs) << c.name;
    EXPECT_EQ(AllRuns(a).size(), c.lines.size()) << c.name;
  }
}

// A notice set double-spaced, each line its own text object: its body is
// one paragraph, apart from its centred heading.
TEST_F(ParagraphMarks, ADoubleSpacedNoticeReadsAsItsHeadingAndOneParagraph) {
  KYV_REQUIRE_CORPUS();
  const std::string corpus = kyv::testing::CorpusPath("pdfbox-PDFBOX-3127-RAU4G6QMOVRYBISJU7R6MOVZCRFU.pdf");
  if (access(corpus.c_str(), R_OK) != 0) GTEST_SKIP() << corpus << " missing";
  PageAnalysis a;
  ASSERT_EQ(AnalysePdfPage(corpus, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
  EXPECT_TRUE(OpensParagraph(a, "NOTICE OF PUBLIC HEARING"));
  EXPECT_TRUE(OpensParagraph(a, "The South Carolina"));
  EXPECT_FALSE(OpensParagraph(a, "hearing in accordance"));
  EXPECT_FALSE(OpensParagraph(a, "Center at the Grand"));
  EXPECT_FALSE(OpensParagraph(a, "number for the Conference"));
}

// A table's rule under its last row is wider than the row's text: it stays
// a rule, where it was taken for the label's underline and drawn as a heavy
// bar under it.
TEST_F(ParagraphMarks, ATableRuleUnderARowStaysWhole) {
  if (!test::ToolOnPath("pdftoppm") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string corpus = kyv::testing::CorpusPath("tabula-us-001.pdf");
  if (access(corpus.c_str(), R_OK) != 0) GTEST_SKIP() << corpus << " missing";
  const std::string in = ::testing::TempDir() + std::to_string(getpid()) + "_table_page.pdf", out = in + ".out.pdf";
  ASSERT_EQ(std::system(("qpdf '" + corpus + "' --pages . 1 -- '" + in + "'").c_str()), 0);
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"the", "THE", true, true, false}}, ReplaceSettings{}, nullptr), 0)
      << yzvErrorMessage();
  // The table's foot rule, 570 points from the top and one pixel thin here,
  // runs on under the last row's label: the rows just above it stay light
  // there, and the rule itself dark right of every label. The text above
  // the table may push it down the page as it grows: the rule is found
  // where it went, right of the labels, up to 20 points lower.
  ASSERT_GT(DarkestInColumn(in, 2 * 100, 1136, 1139), 200) << "the page has changed";
  const std::vector<int> right = ColumnShades(out, 2 * 300);
  int rule = -1;
  for (int y = 1138; y <= 1180 && rule < 0; ++y) {
    if (DarkestIn(right, y, y) < 128) rule = y;
  }
  ASSERT_GE(rule, 0) << "the rule is gone";
  EXPECT_GT(DarkestInColumn(out, 2 * 100, rule - 4, rule - 1), 200) << "a bar drawn under the label";
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// ---- An address on a page turned by /Rotate, its content turned back ----

// An address of four short lines of 10-point Courier (6 points a letter) at
// a pitch of 12, on a page turned by `rotate` whose content is turned back
// by a matrix so that the address reads upright as shown: under a rule
// much wider than the lines, each line a space at x 72 and its text 58
// points on (kRule); below a line of the same paragraph twice as wide
// (kLine); or below a paragraph of its own as wide, 24 points above its
// first line (kParagraph). In the shown page's frame the lines start at
// x 130 (under the rule) or 72.
const char* const kTurnedAddress[] = {"Office of Tax and Revenue", "PO Box 96169", "Washington DC 20090",
                                      "United States"};

enum class Above { kRule, kLine, kParagraph };
const Above kAboveAddress[] = {Above::kRule, Above::kLine, Above::kParagraph};

const char* AboveName(Above above) {
  if (above == Above::kRule) return "past blanks";
  return above == Above::kLine ? "below a wider line" : "below a wider paragraph";
}

// A letter page turned by /Rotate `rotate` whose content, in Courier with
// its widths as /F1, is `content`.
std::string TurnedCourierPage(int rotate, const std::string& content) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
          " /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>",
      MarksStream(content),
  });
}

std::string TurnedAddressPdf(int rotate, Above above) {
  const bool blanks = above == Above::kRule;
  std::string content;
  switch (rotate) {
    case 90: content = "q 0 1 -1 0 612 0 cm\n"; break;
    case 180: content = "q -1 0 0 -1 612 792 cm\n"; break;
    case 270: content = "q 0 -1 1 0 0 792 cm\n"; break;
    default: content = "q\n";
  }
  if (blanks) {
    content += "0.5 w 72 580 m 432 580 l S\n";
  } else {
    content += std::string("BT /F1 10 Tf 72 ") + (above == Above::kLine ? "572" : "584") +
               " Td (Please send the completed form with your payment to:) Tj ET\n";
  }
  for (int k = 0; k < 4; ++k) {
    const std::string at = "BT /F1 10 Tf 72 " + std::to_string(560 - 12 * k) + " Td ";
    content += blanks ? at + "( ) Tj 58 0 Td (" + kTurnedAddress[k] + ") Tj ET\n"
                      : at + "(" + kTurnedAddress[k] + ") Tj ET\n";
  }
  content += "Q\n";
  return TurnedCourierPage(rotate, content);
}

// How each line of the page's text was read: its text and whether it
// follows its line before on a line of its own (a forced break or a new
// paragraph) or as that line's wrapped rest.
std::vector<std::pair<std::string, bool>> LineEnds(const PageAnalysis& a) {
  std::vector<std::pair<std::string, bool>> out;
  for (const AnalysedGalley& g : a.galleys) {
    for (const AnalysedParagraph& p : g.paragraphs) {
      for (size_t k = 0; k < p.runs.size(); ++k) {
        out.emplace_back(p.runs[k].text, k == 0 || (p.runs[k].flags & (kRunLineBreak | kRunParaStart)) != 0);
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The address's lines are read as they are on the upright page whichever
// way the page is turned under them: each a line of its own. Measured on
// the page, a quarter-turned line's first word had no width and its gaps
// none, and a line turned upside down started at its right, so that lines
// the file broke read as lines the layout wrapped.
TEST_F(ParagraphMarks, AnAddressTurnedUprightOnATurnedPageKeepsItsForcedBreaks) {
  for (const Above above : kAboveAddress) {
    PageAnalysis upright;
    ASSERT_EQ(AnalysePdfPage(MarksTemp("turned_address_0.pdf", TurnedAddressPdf(0, above)), 0, AnalysisOptions(),
                             &upright),
              0)
        << yzvErrorMessage();
    const auto want = LineEnds(upright);
    // Every address line after the first stands on its own upright.
    for (const char* line : {"PO Box", "Washington", "United"}) {
      const auto it = std::find_if(want.begin(), want.end(),
                                   [&](const auto& l) { return l.first.find(line) != std::string::npos; });
      ASSERT_NE(it, want.end()) << line;
      EXPECT_TRUE(it->second) << line << " " << AboveName(above);
    }
    for (const int rotate : {90, 180, 270}) {
      SCOPED_TRACE(std::string(AboveName(above)) + ", /Rotate " + std::to_string(rotate));
      PageAnalysis a;
      ASSERT_EQ(AnalysePdfPage(MarksTemp("turned_address.pdf", TurnedAddressPdf(rotate, above)), 0,
                               AnalysisOptions(), &a),
                0)
          << yzvErrorMessage();
      EXPECT_EQ(LineEnds(a), want);
    }
  }
}

// The page's galleys in display-list order, each as its paragraphs' first
// lines.
std::vector<std::vector<std::string>> GalleyHeads(const PageAnalysis& a) {
  std::vector<std::vector<std::string>> out;
  for (const AnalysedGalley& g : a.galleys) {
    out.emplace_back();
    for (const AnalysedParagraph& p : g.paragraphs) out.back().push_back(p.runs.empty() ? "" : p.runs[0].text);
  }
  return out;
}

// The address below a wider paragraph of its own goes on in that
// paragraph's galley whichever way the page is turned under it, as it does
// upright: closeness, width and order are judged in the text's frame. On
// the page, the address started a galley of its own (after the paragraph
// on 90, before it on 180 and 270), no wider than itself, and two of its
// lines read as wrapped in it.
TEST_F(ParagraphMarks, AnAddressBelowAWiderParagraphOnATurnedPageGoesOnInItsGalley) {
  PageAnalysis upright;
  ASSERT_EQ(AnalysePdfPage(MarksTemp("turned_galley_0.pdf", TurnedAddressPdf(0, Above::kParagraph)), 0,
                           AnalysisOptions(), &upright),
            0)
      << yzvErrorMessage();
  const auto heads = GalleyHeads(upright);
  ASSERT_EQ(heads.size(), 1u);
  ASSERT_EQ(heads[0].size(), 2u);
  EXPECT_EQ(heads[0][0].rfind("Please send", 0), 0u) << heads[0][0];
  EXPECT_EQ(heads[0][1].rfind("Office of", 0), 0u) << heads[0][1];
  const auto want = LineEnds(upright);
  for (const int rotate : {90, 180, 270}) {
    SCOPED_TRACE("/Rotate " + std::to_string(rotate));
    PageAnalysis a;
    ASSERT_EQ(AnalysePdfPage(MarksTemp("turned_galley.pdf", TurnedAddressPdf(rotate, Above::kParagraph)), 0,
                             AnalysisOptions(), &a),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(GalleyHeads(a), heads);
    EXPECT_EQ(LineEnds(a), want);
  }
}

// ---- Galleys on a page turned by /Rotate, its content turned back ----

// How a page is turned under its text: by /Rotate, its content turned back
// by a matrix so that the text reads upright as shown; or unturned, its
// text turned over top to bottom (a mirror).
struct PageTurn {
  const char* name;
  int rotate;
  const char* matrix;
};
const PageTurn kTurns[] = {{"/Rotate 90", 90, "0 1 -1 0 612 0"},
                           {"/Rotate 180", 180, "-1 0 0 -1 612 792"},
                           {"/Rotate 270", 270, "0 -1 1 0 0 792"},
                           {"mirrored", 0, "1 0 0 -1 0 792"}};

// A page turned by `turn` (upright when null), its text in 10-point Courier
// (6 points a letter): with `footnote`, a column of five lines of body
// text and 16 points below its last baseline a two-line note in 8 points,
// set apart by the gap alone (a rule or a note mark would keep it apart
// by itself);
// else a heading in 16 points near the top of the shown page and a
// paragraph of three lines near its foot, too far apart to join.
std::string TurnedGalleysPdf(const PageTurn* turn, bool footnote) {
  std::string content = turn ? std::string("q ") + turn->matrix + " cm\n" : "q\n";
  const int rotate = turn ? turn->rotate : 0;
  auto line = [&](int size, int x, int y, const std::string& text) {
    content += "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" +
               text + ") Tj ET\n";
  };
  if (footnote) {
    const char* const body[] = {"The council met on the first Monday of the month to hear the",
                                "reports of its committees and to settle the budget for the",
                                "coming year, which it passed after a long debate on the roads",
                                "and the schools of the district and a vote that was closer",
                                "than many of its members had thought it would be at the start."};
    for (int k = 0; k < 5; ++k) line(10, 72, 500 - 12 * k, body[k]);
    line(8, 72, 436, "Figures are those of the treasurer's report to the council,");
    line(8, 72, 426, "read at the meeting and printed in the minutes of the month.");
  } else {
    line(16, 72, 560, "Annual Report");
    line(10, 72, 84, "The council met on the first Monday of the month to hear the");
    line(10, 72, 72, "reports of its committees and to settle the budget for the");
    line(10, 72, 60, "coming year, which it passed after a long debate.");
  }
  content += "Q\n";
  return TurnedCourierPage(rotate, content);
}

// Galleys too far apart to join are read top first in the shown page's
// frame, and a note below a column keeps a galley of its own, whichever
// way the page is turned under them (or its text mirrored), as on the
// upright page. On the page,
// a page turned half round gave the paragraph at its foot before the
// heading, and on every turned page the note went on in the column's
// galley.
TEST_F(ParagraphMarks, GalleysOnATurnedPageAreReadAsOnTheUprightPage) {
  struct Case {
    const char* name;
    bool footnote;
    const char* first;   // the first galley's start
    const char* second;  // the second's
  };
  const Case cases[] = {
      {"a heading far above a paragraph", false, "Annual Report", "The council"},
      {"a note below a column", true, "The council", "Figures are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageAnalysis upright;
    ASSERT_EQ(AnalysePdfPage(MarksTemp("turned_galleys_0.pdf", TurnedGalleysPdf(nullptr, c.footnote)), 0,
                             AnalysisOptions(), &upright),
              0)
        << yzvErrorMessage();
    const auto heads = GalleyHeads(upright);
    ASSERT_EQ(heads.size(), 2u);
    ASSERT_FALSE(heads[0].empty());
    ASSERT_FALSE(heads[1].empty());
    EXPECT_EQ(heads[0][0].rfind(c.first, 0), 0u) << heads[0][0];
    EXPECT_EQ(heads[1][0].rfind(c.second, 0), 0u) << heads[1][0];
    const auto want = LineEnds(upright);
    for (const PageTurn& turn : kTurns) {
      SCOPED_TRACE(turn.name);
      PageAnalysis a;
      ASSERT_EQ(AnalysePdfPage(MarksTemp("turned_galleys.pdf", TurnedGalleysPdf(&turn, c.footnote)), 0,
                               AnalysisOptions(), &a),
                0)
          << yzvErrorMessage();
      EXPECT_EQ(GalleyHeads(a), heads);
      EXPECT_EQ(LineEnds(a), want);
    }
  }
}

// The sources of an export's units, in order, their markup left out.
std::vector<std::string> UnitSources(const std::string& xliff) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", at);
    if (end == std::string::npos) break;
    std::string text;
    bool tag = false;
    for (size_t k = at + 8; k < end; ++k) {
      if (xliff[k] == '<') tag = true;
      else if (xliff[k] == '>') tag = false;
      else if (!tag) text += xliff[k];
    }
    out.push_back(text);
    at = end;
  }
  return out;
}

// Translate Export gives the heading first and then the paragraph at the
// foot on every turned page, as on the upright one: its units follow the
// galleys' order as read.
TEST_F(ParagraphMarks, TranslateExportOfATurnedPageGivesItsUnitsTopFirst) {
  std::string xliff;
  ASSERT_EQ(TranslateExportPdf(MarksTemp("turned_export_0.pdf", TurnedGalleysPdf(nullptr, false)), 0, -1, &xliff),
            0)
      << yzvErrorMessage();
  const auto want = UnitSources(xliff);
  ASSERT_GE(want.size(), 2u);
  EXPECT_EQ(want.front().rfind("Annual Report", 0), 0u) << want.front();
  for (const PageTurn& turn : kTurns) {
    SCOPED_TRACE(turn.name);
    ASSERT_EQ(TranslateExportPdf(MarksTemp("turned_export.pdf", TurnedGalleysPdf(&turn, false)), 0, -1, &xliff), 0)
        << yzvErrorMessage();
    EXPECT_EQ(UnitSources(xliff), want);
  }
}

// The shown page's lines of pdftotext's words, top first: each line's
// words from the left.
std::vector<std::vector<test::WordBox>> ShownLines(std::vector<test::WordBox> words) {
  std::sort(words.begin(), words.end(), [](const test::WordBox& a, const test::WordBox& b) {
    return std::fabs(a.yMin - b.yMin) > 1 ? a.yMin < b.yMin : a.xMin < b.xMin;
  });
  std::vector<std::vector<test::WordBox>> lines;
  for (const test::WordBox& w : words) {
    if (lines.empty() || std::fabs(lines.back().back().yMin - w.yMin) > 1) lines.emplace_back();
    lines.back().push_back(w);
  }
  return lines;
}

// An author line of 10-point Courier whose names each carry a raised
// 6-point affiliation mark set by a move of the text position, on a page
// turned by `turn` (upright when null), a paragraph below it.
std::string RaisedMarksPdf(const PageTurn* turn) {
  std::string content = turn ? std::string("q ") + turn->matrix + " cm\n" : "q\n";
  content +=
      "BT /F1 10 Tf 72 520 Td (Andreas Gal) Tj /F1 6 Tf 66 4 Td (*+) Tj /F1 10 Tf 7.2 -4 Td (, Brendan Eich) Tj "
      "/F1 6 Tf 84 4 Td (*) Tj /F1 10 Tf 3.6 -4 Td (, Mike Shaver) Tj /F1 6 Tf 78 4 Td (*) Tj ET\n"
      "BT /F1 10 Tf 72 480 Td (The council met on the first Monday of the month.) Tj ET\nQ\n";
  return TurnedCourierPage(turn ? turn->rotate : 0, content);
}

// The words of an analysis's runs, in order.
std::vector<std::string> RunTexts(const PageAnalysis& a) {
  std::vector<std::string> out;
  for (const AnalysedGalley& g : a.galleys) {
    for (const AnalysedParagraph& p : g.paragraphs) {
      for (const AnalysedRun& r : p.runs) out.push_back(r.text);
    }
  }
  return out;
}

// Raised marks on a page turned by /Rotate whose content is turned back
// upright belong to their words as on the upright page: the author line
// reads as one line, and a longer name keeps every mark after its word.
// Read in the page's space, each mark stood as a word of its own, and the
// grown line left them behind.
TEST_F(ParagraphMarks, RaisedMarksOnATurnedPageBelongToTheirWords) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  PageAnalysis upright;
  const std::string in0 = MarksTemp("raised_marks_0.pdf", RaisedMarksPdf(nullptr));
  ASSERT_EQ(AnalysePdfPage(in0, 0, AnalysisOptions(), &upright), 0) << yzvErrorMessage();
  const std::vector<std::string> want = RunTexts(upright);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(want.front(), "Andreas Gal*+, Brendan Eich*, Mike Shaver*");
  const std::string out0 = in0 + ".out.pdf";
  ReplaceCounts counts0;
  ASSERT_EQ(ReplaceTextInPdf(in0, out0, {{"Andreas", "Andreasand", true, true, false}}, ReplaceSettings{}, &counts0),
            0)
      << yzvErrorMessage();
  // pdftotext gives the raised marks lines of their own.
  const auto lines0 = ShownLines(test::PdfWordBoxes(out0));
  ASSERT_GE(lines0.size(), 2u);
  for (int k = 0; k < 3; ++k) {
    const PageTurn& turn = kTurns[k];
    SCOPED_TRACE(turn.name);
    const std::string in = MarksTemp("raised_marks.pdf", RaisedMarksPdf(&turn));
    PageAnalysis a;
    ASSERT_EQ(AnalysePdfPage(in, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
    EXPECT_EQ(RunTexts(a), want);
    const std::string out = in + ".out.pdf";
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"Andreas", "Andreasand", true, true, false}}, ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_EQ(counts.warnings, counts0.warnings);
    // As shown, every word and mark stands where the upright edit set it.
    const auto lines = ShownLines(test::PdfWordBoxes(out));
    ASSERT_EQ(lines.size(), lines0.size());
    for (size_t l = 0; l < lines.size(); ++l) {
      ASSERT_EQ(lines[l].size(), lines0[l].size()) << l;
      for (size_t w = 0; w < lines[l].size(); ++w) {
        EXPECT_EQ(lines[l][w].text, lines0[l][w].text) << l << " " << w;
        EXPECT_NEAR(lines[l][w].xMin - lines[l][0].xMin, lines0[l][w].xMin - lines0[l][0].xMin, 0.5) << l << " " << w;
        EXPECT_NEAR(lines[l][w].yMin - lines[0][0].yMin, lines0[l][w].yMin - lines0[0][0].yMin, 0.5) << l << " " << w;
      }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
  std::remove(in0.c_str());
  std::remove(out0.c_str());
}

// A longer word on the address's second line: the address keeps its four
// lines, each starting where it did, on the turned pages as on the upright
// one. Read as wrapped, the turned address was set again as running text
// and its last line pulled up onto the one before.
TEST_F(ParagraphMarks, ALongerWordInAnAddressOnATurnedPageKeepsItsLines) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const Above above : kAboveAddress) {
    for (const int rotate : {0, 90, 180, 270}) {
      SCOPED_TRACE(std::string(AboveName(above)) + ", /Rotate " + std::to_string(rotate));
      const std::string in = MarksTemp("turned_address_in.pdf", TurnedAddressPdf(rotate, above));
      const std::string out = in + ".out.pdf";
      ReplaceCounts counts;
      ASSERT_EQ(ReplaceTextInPdf(in, out, {{"Box", "Postbox", true, true, false}}, ReplaceSettings{}, &counts), 0)
          << yzvErrorMessage();
      EXPECT_EQ(counts.replaced, 1);
      EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
      const auto before = ShownLines(test::PdfWordBoxes(in));
      const auto after = ShownLines(test::PdfWordBoxes(out));
      ASSERT_EQ(before.size(), above == Above::kRule ? 4u : 5u);
      ASSERT_EQ(after.size(), before.size());
      for (size_t k = 0; k < before.size(); ++k) {
        ASSERT_FALSE(after[k].empty());
        EXPECT_EQ(after[k].front().text, before[k].front().text) << k;
        EXPECT_NEAR(after[k].front().xMin, before[k].front().xMin, 0.5) << k;
        EXPECT_NEAR(after[k].front().yMin, before[k].front().yMin, 0.5) << k;
        EXPECT_EQ(after[k].size(), before[k].size()) << k;
      }
      std::remove(in.c_str());
      std::remove(out.c_str());
    }
  }
}

// A word of the address's second line grows past the address's widest line
// but not past the paragraph above it, whose galley the address goes on
// in: the line stays one line and every line keeps its start, on the
// turned pages as on the upright one. In a galley of its own, no wider
// than itself, the grown line wrapped onto the lines below.
TEST_F(ParagraphMarks, ALineGrownPastAnAddressBelowAWiderParagraphOnATurnedPageStaysOneLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const int rotate : {0, 90, 180, 270}) {
    SCOPED_TRACE("/Rotate " + std::to_string(rotate));
    const std::string in = MarksTemp("turned_galley_in.pdf", TurnedAddressPdf(rotate, Above::kParagraph));
    const std::string out = in + ".out.pdf";
    ReplaceCounts counts;
    // "PO Postal Box Number 96169": 26 letters, the address's widest line 25.
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"Box", "Postal Box Number", true, true, false}}, ReplaceSettings{},
                               &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
    const auto before = ShownLines(test::PdfWordBoxes(in));
    const auto after = ShownLines(test::PdfWordBoxes(out));
    ASSERT_EQ(before.size(), 5u);
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < before.size(); ++k) {
      ASSERT_FALSE(after[k].empty());
      EXPECT_EQ(after[k].front().text, before[k].front().text) << k;
      EXPECT_NEAR(after[k].front().xMin, before[k].front().xMin, 0.5) << k;
      EXPECT_NEAR(after[k].front().yMin, before[k].front().yMin, 0.5) << k;
      EXPECT_EQ(after[k].size(), before[k].size() + (k == 2 ? 2 : 0)) << k;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Columns of vertical writing on an upright page run down it, their glyphs
// upright: its galleys are judged on the page, not in the frame of a line
// turned a quarter. Read in that frame, each column went on in the galley
// of the one before and was joined to it as one line of its paragraph.
TEST_F(ParagraphMarks, ColumnsOfVerticalWritingKeepTheirOwnGalleys) {
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("pdfminer-jo.pdf");
  if (access(in.c_str(), R_OK) != 0) GTEST_SKIP() << in << " missing";
  PageAnalysis a;
  ASSERT_EQ(AnalysePdfPage(in, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
  const std::string first = "\u308F\u305F\u304F\u3057\u3068\u3044\u3075";  // the first column's start
  const std::string second = "\u5047\u5B9A\u3055\u308C\u305F";           // the second's
  int with_first = 0;
  for (const AnalysedGalley& g : a.galleys) {
    std::string text;
    for (const AnalysedParagraph& p : g.paragraphs) {
      for (const AnalysedRun& r : p.runs) text += r.text + "\n";
    }
    if (text.find(first) == std::string::npos) continue;
    ++with_first;
    EXPECT_EQ(text.find(second), std::string::npos) << text;
  }
  EXPECT_EQ(with_first, 1);
}

// A publisher's address on a real page turned by /Rotate 270 whose text is
// turned back upright: a longer word on one of its lines leaves every other
// line where it stood. Read as wrapped, the lines below were set again as
// running text: "Telefax:" pulled up beside "Fernruf:", and its number
// parted from it.
TEST_F(ParagraphMarks, ALongerWordInARealTurnedAddressLeavesItsOtherLinesWhereTheyStood) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("plumber-issue-1054-example.pdf");
  if (access(in.c_str(), R_OK) != 0) GTEST_SKIP() << in << " missing";
  const std::string out = ::testing::TempDir() + std::to_string(getpid()) + "_turned_address_real.pdf";
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"Postanschrift", "Postanschrift des Amtes", true, true, false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  auto word = [](const std::vector<test::WordBox>& words, const std::string& text) {
    const auto it = std::find_if(words.begin(), words.end(), [&](const test::WordBox& w) { return w.text == text; });
    return it == words.end() ? test::WordBox{-1, 0, 0, 0, 0, ""} : *it;
  };
  for (const char* text : {"Bundesministerium", "Alt-Moabit", "Fernruf:", "Telefax:", "26", "e-mail:"}) {
    const test::WordBox was = word(before, text), is = word(after, text);
    ASSERT_FALSE(was.text.empty()) << text << ": the page has changed";
    ASSERT_FALSE(is.text.empty()) << text;
    EXPECT_NEAR(is.xMin, was.xMin, 0.5) << text;
    EXPECT_NEAR(is.yMin, was.yMin, 0.5) << text;
  }
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
