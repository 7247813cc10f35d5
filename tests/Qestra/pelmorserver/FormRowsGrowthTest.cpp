// Forms of "Label: ______" rows, a price list under a heading and a
// lettered quiz list, edited so that their text grows: each row stays one
// row, a blank of low lines is never broken, and no answer tells of a
// table row that is not there.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/xqd/TextLineSupport.h"

namespace kyv::Qestra::test {
namespace {

// Courier 10 as /Type1 with WinAnsi: every glyph 6 points.
std::string CourierFont() {
  std::string widths = "[";
  for (int c = 32; c <= 255; ++c) widths += " 600";
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 255 "
         "/Widths " + widths + " ] >>";
}

std::string ShowAt(double x, double y, double size, const std::string& text) {
  char at[80];
  std::snprintf(at, sizeof at, "BT /F1 %.1f Tf %.2f %.2f Td (", size, x, y);
  return at + text + ") Tj ET\n";
}

// pdftotext's words of the page, in reading order.
std::vector<Box> Words(const std::string& file) {
  std::vector<Box> out;
  for (const LayoutLine& l : PdfToTextLines(file, 1)) out.insert(out.end(), l.words.begin(), l.words.end());
  return out;
}

const Box* WordWith(const std::vector<Box>& words, const std::string& part) {
  for (const Box& w : words) {
    if (w.text.find(part) != std::string::npos) return &w;
  }
  return nullptr;
}

class FormRowsGrowthTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    setBeginEditFunction(nullptr);
  }
};

// A form of two fields a row ("Postcode:" and its blank from 60, "Phone:"
// and its blank from 300 to 516, Courier 10) over an "Email:" row. The
// phone's label made much longer takes its room from its blank, which
// still ends at 516 on the postcode's row; nothing below moves, and the
// answer is OK. Kept whole, the blank sent the field onto a line of its
// own, broke in two, and pushed the rows below down.
TEST_F(FormRowsGrowthTest, ALongerLabelTakesItsRoomFromItsBlankAndTheRowStays) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string blank(30, '_');
  const std::string made = WriteTemp(
      "form_rows.pdf", OnePagePdf(ShowAt(60, 700, 10, "Postcode:" + blank) + ShowAt(300, 700, 10, "Phone:" + blank) +
                                      ShowAt(60, 680, 10, "Birth:" + blank) + ShowAt(300, 680, 10, "Email:" + blank),
                                  CourierFont()));
  const std::vector<Box> before = Words(made);
  const Box* email_was = WordWith(before, "Email:");
  ASSERT_NE(email_was, nullptr);
  const struct {
    const char* to;
    const char* read;  // the label's last word as it reads after
    bool shorter;
  } cases[] = {{"Daytime telephone number:", "number:", false}, {"Tel:", "Tel:", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string saved = TempPath("form_rows_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><StartPage>1</StartPage><EndPage>1</EndPage><Replace><MatchCase>1</MatchCase>"
        "<From><Text>Phone:</Text></From><To><Text>" + std::string(c.to) + "</Text></To></Replace></Command>"
        "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        made));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_GE(r.size(), 2u) << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<Box> after = Words(saved);
    const Box* field = WordWith(after, c.read);
    const Box* postcode = WordWith(after, "Postcode:");
    const Box* email = WordWith(after, "Email:");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(postcode, nullptr);
    ASSERT_NE(email, nullptr);
    // Label and blank one word, on the postcode's row, ending where it did
    // (to within a low line's width).
    EXPECT_NE(field->text.find("____"), std::string::npos) << field->text;
    EXPECT_NEAR(field->yMin, postcode->yMin, 0.5);
    EXPECT_NEAR(field->xMax, 516, 6.01) << field->text;
    EXPECT_LE(field->xMax, 516.5) << field->text;
    EXPECT_NEAR(email->yMin, email_was->yMin, 0.01);
    // No blank stands on a line of its own.
    for (const Box& w : after) EXPECT_NE(w.text.find_first_not_of('_'), std::string::npos) << w.text;
    std::remove(saved.c_str());
  }
  std::remove(made.c_str());
}

// The same form set from 10 to 15 points, all of it: each blank keeps its
// width on the page, less what its label grew by, so that every label
// stays with its blank in one word and no blank is broken onto a second
// line. Grown with their text, the blanks ran past the box's width and
// each broke in two, a label on one line and its blank on the next.
TEST_F(FormRowsGrowthTest, AFormSetLargerKeepsEachBlankWholeWithItsLabel) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string blank(30, '_');
  const std::string made = WriteTemp(
      "form_rows_size.pdf",
      OnePagePdf(ShowAt(60, 700, 10, "Postcode:" + blank) + ShowAt(330, 700, 10, "Phone:" + blank) +
                     ShowAt(60, 680, 10, "Issued by:" + blank) + ShowAt(330, 680, 10, "Date:" + blank),
                 CourierFont()));
  const std::string oid = FirstTextBoxOid(made);
  ASSERT_FALSE(oid.empty());
  const std::string saved = TempPath("form_rows_size_saved.pdf");
  const auto [run, root, r] = RunParsed(
      Commands(EditPageCommand(1) + "<Command Name='Set Font Size' OID='" + oid +
                   "' Pos='0' GlyphCount='200'><FontSize>15</FontSize></Command>"
                   "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
               made));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<Box> after = Words(saved);
  for (const char* label : {"Postcode:", "Phone:", "by:", "Date:"}) {
    SCOPED_TRACE(label);
    const Box* w = WordWith(after, label);
    ASSERT_NE(w, nullptr) << run.results;
    EXPECT_NE(w->text.find("____"), std::string::npos) << w->text;
  }
  // "Issued by:" stays together, and no blank is a line of its own.
  const Box* issued = WordWith(after, "Issued");
  const Box* by = WordWith(after, "by:");
  ASSERT_NE(issued, nullptr);
  ASSERT_NE(by, nullptr);
  EXPECT_NEAR(issued->yMin, by->yMin, 0.5);
  for (const Box& w : after) EXPECT_NE(w.text.find_first_not_of('_'), std::string::npos) << w.text;
  std::remove(saved.c_str());
  std::remove(made.c_str());
}

// A price list's heading ("Hand tools", 13 points, in a subset that
// lacks the "z" its new text holds) made much longer over rows of an item,
// a net and a gross price: the heading wraps at its box's width, two
// lines, not a word a line, and every row moves down whole, its prices
// beside its item. Set again in its own font after the replace, the
// heading read its old end as its measure and went one word a line.
TEST_F(FormRowsGrowthTest, AHeadingMadeMuchLongerWrapsAtItsWidthAndTheRowsMoveWhole) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 500";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+LiberationSans /FirstChar 32 "
                           "/LastChar 126 /Widths [" + widths +
                           " ] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [122 /.notdef] >> >>";
  std::string page = ShowAt(57, 729, 13, "Hand tools");
  const char* items[] = {"Claw hammer", "Tape measure", "Spirit level"};
  for (int k = 0; k < 3; ++k) {
    const double y = 700 - 13 * k;
    page += ShowAt(57, y, 10, items[k]) + ShowAt(360, y, 10, "12.50") + ShowAt(472, y, 10, "15.00");
  }
  page += ShowAt(57, 650, 10, "Prices may change");
  const std::string made = WriteTemp("price_heading.pdf", OnePagePdf(page, font));
  const std::string saved = TempPath("price_heading_saved.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name='Replace Text'><StartPage>1</StartPage><EndPage>1</EndPage><Replace><MatchCase>1</MatchCase>"
      "<From><Text>Hand tools</Text></From><To><Text>Hand tools for carpentry, plumbing, glazing, decorating, "
      "masonry and general household repairs, sold or hired</Text></To></Replace></Command>"
      "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
      made));
  ASSERT_EQ(run.status, 0) << run.results;
  std::vector<LayoutLine> lines = PdfToTextLines(saved, 1);
  // The heading's lines: those above the first item.
  const std::vector<Box> words = Words(saved);
  const Box* hammer = WordWith(words, "Claw");
  ASSERT_NE(hammer, nullptr) << run.results;
  std::vector<double> heading_rows;
  for (const Box& w : words) {
    if (w.yMax > hammer->yMin + 0.5) continue;
    if (std::none_of(heading_rows.begin(), heading_rows.end(), [&](double y) { return std::fabs(y - w.yMin) < 1; })) {
      heading_rows.push_back(w.yMin);
    }
  }
  EXPECT_GE(heading_rows.size(), 2u);
  EXPECT_LE(heading_rows.size(), 3u) << run.results;
  // Each row's prices stand on its item's line.
  for (const char* item : {"Claw", "Tape", "Spirit"}) {
    SCOPED_TRACE(item);
    const Box* at = WordWith(words, item);
    ASSERT_NE(at, nullptr);
    int prices = 0;
    for (const Box& w : words) prices += (w.text == "12.50" || w.text == "15.00") && std::fabs(w.yMin - at->yMin) < 0.5;
    EXPECT_EQ(prices, 2);
  }
  std::remove(saved.c_str());
  std::remove(made.c_str());
}

// A slide (made with an office suite) of a bulleted list beside a picture
// at x 455 to 639: an item, in a subset that lacks its new text's comma,
// made much longer. It wraps within the list's column, none of it under
// the picture. Set again in its own font, its paragraph took the line the
// replace had set across the picture for its measure and ran on under it.
TEST_F(FormRowsGrowthTest, AListItemMadeLongerBesideAPictureKeepsOffThePicture) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string saved = TempPath("list_picture_saved.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
      "<From><Text>potatoes</Text></From><To><Text>potatoes, onions and shallots in the long bed by the "
      "shed</Text></To></Replace></Command>"
      "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
      ServerData("slide_list_picture.pdf")));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<Box> words = Words(saved);
  int found = 0;
  for (const char* word : {"potatoes,", "onions", "shallots", "long", "shed"}) {
    for (const Box& w : words) {
      if (w.text != word) continue;
      ++found;
      EXPECT_LT(w.xMax, 455) << word << " runs under the picture";
    }
  }
  EXPECT_EQ(found, 5) << run.results;
  EXPECT_EQ(run.results.find("runs into a picture"), std::string::npos) << run.results;
  std::remove(saved.c_str());
}

// A quiz question's lettered answers ("a)" at 82, its text at 102), the
// last made longer by typing in it until it wraps: the answer tells of no
// table row, and the label keeps its gap to its text.
TEST_F(FormRowsGrowthTest, TypingThatWrapsALetteredAnswerTellsOfNoTableRow) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string page = ShowAt(57, 720, 10, "3.") + ShowAt(80, 720, 10, "Who wrote the novel about a whale hunt?");
  const char* answers[] = {"Herman Melville", "Nathaniel Hawthorne", "Mark Twain, who wrote under a pen name"};
  for (int k = 0; k < 3; ++k) {
    const double y = 706 - 14 * k;
    page += ShowAt(82, y, 10, std::string(1, char('a' + k)) + "\\)") + ShowAt(102, y, 10, answers[k]);
  }
  const std::string made = WriteTemp("quiz_rows.pdf", OnePagePdf(page, HelveticaFont()));
  const std::string oid = FirstTextBoxOid(made);
  ASSERT_FALSE(oid.empty());
  // Pos of "pen" in the box: typed in before it.
  const auto [dump_run, dump_root, dump] =
      RunParsed(Commands(EditPageCommand(1) + "<Command Name='Dump Text Box' OID='" + oid + "'/>", made));
  ezxml_t box = dump.size() >= 3 ? ezxml_child(dump[2], "TextBox") : nullptr;
  ASSERT_NE(box, nullptr) << dump_run.results;
  std::string text;
  for (ezxml_t l = ezxml_child(box, "Line"); l; l = l->next) {
    for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) {
      const int code = uc->txt ? std::atoi(uc->txt) : 0;
      text += code > 0 && code < 128 ? char(code) : '?';
    }
  }
  const size_t pos = text.find("pen name");
  ASSERT_NE(pos, std::string::npos) << text;
  const std::string saved = TempPath("quiz_rows_saved.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      EditPageCommand(1) + "<Command Name='Insert Text' OID='" + oid + "' Pos='" + std::to_string(pos) +
          "'><Text>inserted words to test how the engine reflows a longer line here </Text></Command>"
          "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
      made));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("in a table row"), std::string::npos) << run.results;
  const std::vector<Box> words = Words(saved);
  const Box* label = WordWith(words, "c)");
  const Box* mark = WordWith(words, "Mark");
  ASSERT_NE(label, nullptr);
  ASSERT_NE(mark, nullptr);
  EXPECT_NEAR(mark->xMin, 102, 0.5);
  EXPECT_NEAR(label->xMin, 82, 0.5);
  std::remove(saved.c_str());
  std::remove(made.c_str());
}


namespace rows_fallback {

// A price table read as one paragraph of rows: a header and four rows of
// seven cells, each cell a text object of its own at its column, the
// figures padded with blanks up to the cell before (as a spreadsheet's
// export sets them), in a subset of Liberation Sans that has no "q".
std::string PriceRowsPdf() {
  const double columns[] = {118.2, 191.2, 258.5, 327.3, 401.8, 474.7};
  const char* heads[] = {"KAPANIS", "3.DESTEK", "2.DESTEK", "1.DESTEK", "1.DIRENC", "2.DIRENC"};
  const std::vector<std::vector<std::string>> rows = {
      {"AKGRT", "3.72", "2.32", "2.63", "8.60", "7.26", "2.62"},
      {"HEKTS", "1.49", "7.77", "1.89", "8.34", "4.75", "2.40"},
      {"MRDIN", "1.02", "1.83", "9.01", "7.87", "4.54", "1.67"},
      {"CRDFA", "4.97", "8.63", "9.29", "6.29", "4.97", "8.37"}};
  const auto show = [](double x, double y, const std::string& text) {
    char at[64];
    std::snprintf(at, sizeof at, "BT %.1f %.1f Td /F1 10 Tf (", x, y);
    return at + text + ") Tj ET\n";
  };
  std::string content = show(61.6, 760, "04/02/2010");
  for (size_t k = 0; k < 6; ++k) content += show(columns[k], 760, " " + std::string(heads[k]) + " ");
  double y = 760;
  for (const auto& row : rows) {
    y -= 12.7;
    content += show(55.8, y, row[0]);
    for (size_t k = 0; k < 6; ++k) content += show(columns[k], y, std::string(10, ' ') + row[k + 1] + " TL ");
  }
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += c == 32 ? " 278" : c >= 'A' && c <= 'Z' ? " 722" : " 556";
  return OnePagePdf(content,
                    "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+LiberationSans /FirstChar 32 /LastChar 126 "
                    "/Widths " + widths + " ] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [113 /.notdef] >> >>",
                    "595 842");
}

// The words of the page as lines down the page, each line's words
// (those standing within a point of one height) from left to right.
std::vector<std::vector<Box>> RowWords(const std::string& file) {
  std::vector<Box> words;
  for (const LayoutLine& l : PdfToTextLines(file, 1)) words.insert(words.end(), l.words.begin(), l.words.end());
  std::sort(words.begin(), words.end(), [](const Box& a, const Box& b) { return a.yMin < b.yMin; });
  std::vector<std::vector<Box>> out;
  for (const Box& w : words) {
    if (out.empty() || w.yMin - out.back().front().yMin > 1) out.emplace_back();
    out.back().push_back(w);
  }
  for (std::vector<Box>& line : out) {
    std::sort(line.begin(), line.end(), [](const Box& a, const Box& b) { return a.xMin < b.xMin; });
  }
  return out;
}

}  // namespace rows_fallback

// A row's first cell replaced by a much longer text with a letter the
// subset lacks (set in a fallback face and back): every other row of the
// paragraph stays one line of its own, each word in its column, the edited
// row's loss named. Set again as running text once its letters were back
// in their own face, each row below took the next row's first cell.
TEST_F(FormRowsGrowthTest, ARowGrownInAFallbackFaceLeavesTheOtherRowsOfItsParagraphInPlace) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string made = WriteTemp("price_rows.pdf", rows_fallback::PriceRowsPdf());
  const std::vector<std::vector<Box>> before = rows_fallback::RowWords(made);
  ASSERT_EQ(before.size(), 5u);
  const std::string saved = TempPath("price_rows_saved.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
      "<From><Text>MRDIN</Text></From><To><Text>MRDINness and quirky</Text></To></Replace></Command>"
      "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
      made));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_GE(r.size(), 2u) << run.results;
  EXPECT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
  EXPECT_NE(run.results.find("in a table row"), std::string::npos) << run.results;
  const std::vector<std::vector<Box>> after = rows_fallback::RowWords(saved);
  for (const std::vector<Box>& row : before) {
    if (row.empty() || row.front().text == "MRDIN") continue;
    SCOPED_TRACE(row.front().text);
    // Found by its first word, the row reads as it did on one line, each
    // word where it stood across the page.
    const auto line = std::find_if(after.begin(), after.end(), [&](const std::vector<Box>& l) {
      return !l.empty() && l.front().text == row.front().text;
    });
    ASSERT_NE(line, after.end());
    ASSERT_EQ(line->size(), row.size());
    for (size_t k = 0; k < row.size(); ++k) {
      EXPECT_EQ((*line)[k].text, row[k].text);
      EXPECT_NEAR((*line)[k].xMin, row[k].xMin, 0.5) << row[k].text;
    }
  }
  std::remove(saved.c_str());
  std::remove(made.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test
