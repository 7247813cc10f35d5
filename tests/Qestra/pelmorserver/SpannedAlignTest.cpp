// A line alone set centred or flush right within something other than the
// page's column keeps its middle or its end when Replace or Translate
// Import gives it another text: a title centred in a sheet's merged cell
// (ruled above and below, its sides the page's), a caption centred over
// the picture it is printed on, the lines of a letterhead set flush right
// in a table's cell with no rules, the source under a flush-right
// epigraph. Read against the page's column alone,
// each was taken as set from its left and lost its place; lines set from
// the left of the same things keep their start. Translated, they do
// the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace spanned_align {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

class SpannedAlignTest : public ServerTest {};

double Width(const std::string& text, double size) { return test::HelveticaWidth(text, size); }

std::string Text(double x, double y, double size, const std::string& s) {
  char op[240];
  std::snprintf(op, sizeof op, "BT /F1 %.1f Tf 1 0 0 1 %.3f %.2f Tm (%s) Tj ET\n", size, x, y, s.c_str());
  return op;
}

std::string Line(double x0, double y0, double x1, double y1) {
  char op[120];
  std::snprintf(op, sizeof op, "%.2f %.2f m %.2f %.2f l S\n", x0, y0, x1, y1);
  return op;
}

// A page of US letter with /F1 Helvetica and /Im1 a small grey picture.
std::string PagePdf(const std::string& content) {
  const std::string image =
      Stream(std::string(4, '\x80'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                     "/BitsPerComponent 8");
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 "
                  "5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                  Stream(content), HelveticaFont(), image});
}

// A sheet printed off the page's middle: a title over a grid of five
// columns from 40 to 400, in a merged cell ruled above and below whose
// sides are the grid's outer ones, `centred` about the cell's middle (220)
// or set from its left.
constexpr double kTitleSize = 14, kGridLeft = 40, kGridRight = 400, kTitleY = 706;
std::string SheetPdf(const std::string& title, bool centred) {
  std::string c = "0.5 w\n";
  c += Line(kGridLeft, 720, kGridRight, 720) + Line(kGridLeft, 702, kGridRight, 702);
  const double cols[] = {40, 112, 184, 256, 328, 400};
  for (int row = 0; row <= 4; ++row) c += Line(kGridLeft, 690 - 15 * row, kGridRight, 690 - 15 * row);
  for (const double x : cols) c += Line(x, 690, x, 630);
  const double x = centred ? (kGridLeft + kGridRight) / 2 - Width(title, kTitleSize) / 2 : kGridLeft + 2;
  c += Text(x, kTitleY, kTitleSize, title);
  const char* rows[4][2] = {{"North", "1,525.13"}, {"South", "1,796.56"}, {"East", "2,268.59"}, {"West", "110.42"}};
  for (int row = 0; row < 4; ++row) {
    c += Text(42, 679 - 15 * row, 10, rows[row][0]);
    c += Text(182 - Width(rows[row][1], 10), 679 - 15 * row, 10, rows[row][1]);
  }
  c += Text(40, 600, 10, "Figures for the fourth quarter are provisional and will be revised.");
  return PagePdf(c);
}

// A slide: a list at the left, one item on the caption's height, and a
// picture at the right from 360 to 560 with its caption printed over it,
// `centred` about its middle (460) or set from a padding inside its left.
constexpr double kCaptionSize = 12, kPictureLeft = 360, kPictureRight = 560, kCaptionY = 430;
std::string SlidePdf(const std::string& caption, bool centred) {
  std::string c = "q 200 0 0 150 360 380 cm /Im1 Do Q\n";
  c += Text(60, 560, 16, "Prepare the beds in March");
  c += Text(60, 520, 16, "Sow hardy vegetables");
  c += Text(60, 480, 16, "Rake the soil to a fine tilth");
  c += Text(60, 428, 16, "Plant potatoes at Easter");
  const double x = centred ? (kPictureLeft + kPictureRight) / 2 - Width(caption, kCaptionSize) / 2 : kPictureLeft + 8;
  c += "1 1 1 rg\n" + Text(x, kCaptionY, kCaptionSize, caption) + "0 0 0 rg\n";
  return PagePdf(c);
}

// A letter: the firm's name at the left of a letterhead of two cells with
// no rules, its address lines in the right cell set flush right at 522,
// one paragraph each; an address block from the left margin below, and
// the letter's first paragraph.
constexpr double kHeadEnd = 522, kHeadSize = 10;
std::string LetterPdf() {
  std::string c = Text(62, 760, 22, "Hollis & Webb");
  c += Text(62, 735, 10, "Chartered Surveyors since 1952");
  const char* head[] = {"14 Bridge Street", "Ashford TN24 8AA", "Telephone 01233 555 210", "office@holliswebb.example"};
  for (int i = 0; i < 4; ++i) c += Text(kHeadEnd - Width(head[i], kHeadSize), 770 - 22 * i, kHeadSize, head[i]);
  const char* address[] = {"Mrs Ellen Carter", "7 Orchard Close", "Kennington", "Ashford TN25 4QT"};
  for (int i = 0; i < 4; ++i) c += Text(76, 640 - 14 * i, 11, address[i]);
  c += Text(62, 560, 11, "Dear Mrs Carter, thank you for your letter of the fourth about the survey.");
  return PagePdf(c);
}

// An epigraph: a paragraph of two lines set flush right at 540 and its
// source on a line of its own under it, flush right too, set close enough
// to be one box with it; a paragraph from the left margin below.
constexpr double kEpigraphEnd = 540, kEpigraphSize = 11;
std::string EpigraphPdf() {
  const char* lines[] = {"The sea has neither meaning nor pity, and those who sail",
                         "learn this early or not at all.", "- from the logbook of the Margaret Ann"};
  std::string c;
  for (int i = 0; i < 3; ++i) {
    c += Text(kEpigraphEnd - Width(lines[i], kEpigraphSize), 720 - 13.2 * i, kEpigraphSize, lines[i]);
  }
  c += Text(72, 640, 11, "The harbour at the mouth of the river was built in the year the railway came.");
  c += Text(72, 626.8, 11, "It served the fishing fleet for a hundred years and more, until the fleet went.");
  return PagePdf(c);
}

// A letter whose margins differ, 90 at the left and 72 at the right: its
// paragraphs fill the column from 90 to 540, and the date stands alone
// above them flush with the column's right.
constexpr double kColumnEnd = 540;
std::string UnevenMarginsPdf(bool indented_first = false) {
  std::string c = Text(kColumnEnd - Width("3 November 2026", 11), 700, 11, "3 November 2026");
  if (indented_first) {
    // A first line indented by 36, justified to the column's end, opens
    // the paragraph.
    const char* first[] = {"Because", "you", "wrote", "to", "us", "about", "the", "survey", "of", "the", "house"};
    double width = 0;
    for (const char* w : first) width += Width(w, 11);
    const double gap = (kColumnEnd - 126 - width) / 10;
    double x = 126;
    for (const char* w : first) {
      c += Text(x, 663.2, 11, w);
      x += Width(w, 11) + gap;
    }
  }
  const char* words[] = {"Thank", "you", "for", "your", "letter", "about", "the", "survey", "of", "the", "house"};
  for (int line = 0; line < 4; ++line) {
    // Each line set justified from 90 to 540: its words spread evenly.
    double width = 0;
    for (const char* w : words) width += Width(w, 11);
    const double gap = (kColumnEnd - 90 - width) / 10;
    double x = 90;
    for (const char* w : words) {
      c += Text(x, 650 - 13.2 * line, 11, w);
      x += Width(w, 11) + gap;
    }
  }
  c += Text(90, 580, 11, "Yours sincerely,");
  return PagePdf(c);
}

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

std::string Listed(const std::vector<WordBox>& words) {
  std::string out;
  for (const WordBox& w : words) {
    char line[200];
    std::snprintf(line, sizeof line, "%s %.2f %.2f %.2f %.2f\n", w.text.c_str(), w.xMin, w.yMin, w.xMax, w.yMax);
    out += line;
  }
  return out;
}

// The extent across the page of the words on the line of the first word
// `word`, each less than two of `size` from the next.
bool LineExtent(const std::vector<WordBox>& words, const std::string& word, double size, double* left,
                double* right) {
  const WordBox* at = nullptr;
  for (const WordBox& w : words) {
    if (w.text == word && !at) at = &w;
  }
  if (!at) return false;
  *left = at->xMin;
  *right = at->xMax;
  for (bool grew = true; grew;) {
    grew = false;
    for (const WordBox& w : words) {
      if (std::fabs(w.yMin - at->yMin) > 0.5) continue;
      if (w.xMax <= *left && *left - w.xMax < 2 * size && w.xMin < *left) {
        *left = w.xMin;
        grew = true;
      }
      if (w.xMin >= *right && w.xMin - *right < 2 * size && w.xMax > *right) {
        *right = w.xMax;
        grew = true;
      }
    }
  }
  return true;
}

enum class Keeps { kMiddle, kEnd, kStart };

struct Case {
  const char* name;
  std::string pdf;
  const char* from;
  const char* to;
  const char* word;  // a word of the new line, looked for on the page
  double size;
  Keeps keeps;
  double at;        // the middle, end or start it keeps
  bool saved_once;  // edited once more after a save: "to" back to "from"
  const char* line;  // the whole line at the end, or null for a justified one
};

void Check(const Case& c, const std::string& out) {
  const std::vector<WordBox> now = test::PdfWordBoxes(out);
  double left = 0, right = 0;
  ASSERT_TRUE(LineExtent(now, c.word, c.size, &left, &right)) << Listed(now);
  // It stays one line, as wide as its text (a justified one keeps its
  // measure instead).
  if (c.line) {
    EXPECT_NEAR(right - left, Width(c.line, c.size), 0.6) << Listed(now);
  }
  switch (c.keeps) {
    case Keeps::kMiddle:
      EXPECT_NEAR((left + right) / 2, c.at, 0.5) << Listed(now);
      break;
    case Keeps::kEnd:
      EXPECT_NEAR(right, c.at, 0.5) << Listed(now);
      break;
    case Keeps::kStart:
      EXPECT_NEAR(left, c.at, 0.1) << Listed(now);
      break;
  }
}

TEST_F(SpannedAlignTest, ALineCentredOrFlushRightInWhatItStandsInKeepsItsMiddleOrEnd) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string title = "Regional Sales by Quarter";
  const double sheet_mid = (kGridLeft + kGridRight) / 2, picture_mid = (kPictureLeft + kPictureRight) / 2;
  const Case cases[] = {
      {"title in a merged cell made shorter", SheetPdf(title, true), "Regional Sales by Quarter", "Sales",
       "Sales", kTitleSize, Keeps::kMiddle, sheet_mid, false, "Sales"},
      {"title in a merged cell made longer", SheetPdf(title, true), "Regional Sales by Quarter",
       "Regional Sales by Quarter and Product", "Product", kTitleSize, Keeps::kMiddle, sheet_mid, false, "Regional Sales by Quarter and Product"},
      {"title made shorter, saved, then longer", SheetPdf(title, true), "Regional Sales by Quarter", "Sales",
       "Regional", kTitleSize, Keeps::kMiddle, sheet_mid, true, "Regional Sales by Quarter"},
      {"title set from the cell's left made shorter", SheetPdf(title, false), "Regional Sales by Quarter",
       "Sales", "Sales", kTitleSize, Keeps::kStart, kGridLeft + 2, false, "Sales"},
      {"caption over a picture made shorter", SlidePdf("The allotment in April", true), "The allotment in April",
       "April", "April", kCaptionSize, Keeps::kMiddle, picture_mid, false, "April"},
      {"caption over a picture made longer", SlidePdf("The allotment in April", true), "The allotment in April",
       "The allotment in late April", "late", kCaptionSize, Keeps::kMiddle, picture_mid, false, "The allotment in late April"},
      {"caption made shorter, saved, then longer", SlidePdf("The allotment in April", true),
       "The allotment in April", "April", "allotment", kCaptionSize, Keeps::kMiddle, picture_mid, true, "The allotment in April"},
      {"caption set from the picture's left made shorter", SlidePdf("The allotment in April", false),
       "The allotment in April", "April", "April", kCaptionSize, Keeps::kStart, kPictureLeft + 8, false, "April"},
      {"letterhead line made shorter", LetterPdf(), "Telephone", "Tel.", "Tel.", kHeadSize, Keeps::kEnd, kHeadEnd,
       false, "Tel. 01233 555 210"},
      {"letterhead line made longer", LetterPdf(), "Bridge Street", "Old Bridge Street", "Old", kHeadSize,
       Keeps::kEnd, kHeadEnd, false, "14 Old Bridge Street"},
      {"letterhead line made shorter, saved, then longer", LetterPdf(), "Telephone", "Tel.", "Telephone",
       kHeadSize, Keeps::kEnd, kHeadEnd, true, "Telephone 01233 555 210"},
      {"source line under a flush-right paragraph made shorter", EpigraphPdf(), "logbook of the Margaret Ann", "log",
       "log", kEpigraphSize, Keeps::kEnd, kEpigraphEnd, false, "- from the log"},
      {"date alone at the right of a column whose margins differ made shorter", UnevenMarginsPdf(), "November",
       "May", "May", 11, Keeps::kEnd, kColumnEnd, false, "3 May 2026"},
      {"indented first line of a justified paragraph made shorter", UnevenMarginsPdf(true), "Because", "As", "As", 11,
       Keeps::kStart, 126, false, nullptr},
      {"address line set from the left made shorter", LetterPdf(), "Orchard Close", "Close", "Close", 11,
       Keeps::kStart, 76, false, "7 Close"},
  };
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("spanned_align_in.pdf", c.pdf);
    const std::string between = TempPath("spanned_align_between.pdf"), out = TempPath("spanned_align_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        edit + ReplaceCommand(c.from, c.to) + "<Command Name=\"SavePDF\"><File>" + between + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 4u) << run.results;
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
    if (!c.saved_once) {
      Check(c, between);
    } else {
      const auto [next, root2, r2] = RunParsed(Commands(
          edit + ReplaceCommand(c.to, c.from) + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
          between));
      ASSERT_EQ(next.status, 0) << next.results;
      ASSERT_EQ(r2.size(), 4u) << next.results;
      EXPECT_EQ(Statuses(r2[2]), std::vector<std::string>{"OK"}) << next.results;
      Check(c, out);
    }
    std::remove(in.c_str());
    std::remove(between.c_str());
    std::remove(out.c_str());
  }
}

// Translate Import gives the same lines their new text: each keeps its
// middle or its end as Replace keeps it.
TEST_F(SpannedAlignTest, ALineCentredOrFlushRightInWhatItStandsInKeepsItsPlaceTranslated) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const double sheet_mid = (kGridLeft + kGridRight) / 2, picture_mid = (kPictureLeft + kPictureRight) / 2;
  const Case cases[] = {
      {"title in a merged cell", SheetPdf("Regional Sales by Quarter", true), "Regional Sales by Quarter",
       "Ventes par trimestre", "Ventes", kTitleSize, Keeps::kMiddle, sheet_mid, false, "Ventes par trimestre"},
      {"caption over a picture", SlidePdf("The allotment in April", true), "The allotment in April",
       "Le jardin en avril", "jardin", kCaptionSize, Keeps::kMiddle, picture_mid, false, "Le jardin en avril"},
      {"letterhead line", LetterPdf(), "Telephone 01233 555 210", "Tel. 01233 555 210", "Tel.", kHeadSize,
       Keeps::kEnd, kHeadEnd, false, "Tel. 01233 555 210"},
      {"line set from the left", LetterPdf(), "Chartered Surveyors since 1952", "Surveyors since 1952", "Surveyors",
       10, Keeps::kStart, 62, false, "Surveyors since 1952"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("spanned_align_tr.pdf", c.pdf);
    const std::string out = TempPath("spanned_align_tr_out.pdf"), xliff = TempPath("spanned_align_tr.xlf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::string units = ReadAll(xliff);
    const size_t source = units.find(std::string("<source>") + c.from + "</source>");
    const size_t target = source == std::string::npos ? source : units.find("<target/>", source);
    ASSERT_NE(target, std::string::npos) << units;
    units.replace(target, 9, std::string("<target>") + c.to + "</target>");
    std::ofstream(xliff, std::ios::binary) << units;
    const auto [imported, root, r] = RunParsed(Commands(
        "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command><Command Name=\"SavePDF\"><File>" +
            out + "</File></Command>",
        in));
    ASSERT_EQ(imported.status, 0) << imported.results;
    ASSERT_EQ(r.size(), 3u) << imported.results;
    Check(c, out);
    for (const std::string& f : {in, out, xliff}) std::remove(f.c_str());
  }
}

}  // namespace
}  // namespace spanned_align
}  // namespace kyv::Qestra
