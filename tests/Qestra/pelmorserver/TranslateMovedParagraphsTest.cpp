// "Translate Import" of an XLIFF written from another reading of its
// pages (an older build read two paragraphs as one, or one as two): the
// ids number the paragraphs in page order, so from that paragraph on each
// id names a neighbour. A unit goes to its page's paragraph whose text is
// its source, so one paragraph read otherwise costs only its own units; a
// source that is now two paragraphs, or a part of one, is refused and the
// answer names them; no translation goes into a paragraph of other text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "Qestra/xqd/xqtranslate.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::HelveticaFont;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// One line of text per entry, in Helvetica 12 at x 72, from the top of a
// 612 x 792 page: each a paragraph of its own.
std::string LinesContent(const std::vector<std::pair<int, std::string>>& lines) {
  std::string content;
  for (const auto& [y, text] : lines) {
    content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
  }
  return content;
}

// A file of one page per entry of `pages`.
std::string PagesPdf(const std::vector<std::vector<std::pair<int, std::string>>>& pages) {
  const size_t n = pages.size();
  std::string kids;
  for (size_t k = 0; k < n; ++k) kids += std::to_string(4 + 2 * k) + " 0 R ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>",
                                      HelveticaFont()};
  for (size_t k = 0; k < n; ++k) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(5 + 2 * k) +
                      " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back(Stream(LinesContent(pages[k])));
  }
  return MakePdf(objects);
}

using Unit = test::XliffUnit;

// The top of the first word `text` on page `page` (from 0) of the file,
// from the page's top; -1 when it is not there.
double WordTop(const std::vector<test::WordBox>& words, const std::string& text, int page = 0) {
  for (const test::WordBox& w : words) {
    if (w.page == page && w.text == text) return w.yMin;
  }
  return -1;
}

// Where a line drawn at baseline `y` stands in pdftotext's words: its top,
// a 12 point Helvetica capital's height above the baseline.
void ExpectWordOnLine(const std::vector<test::WordBox>& words, const std::string& text, int y, int page = 0) {
  const double top = WordTop(words, text, page);
  EXPECT_GE(top, 0) << text << " is not on page " << page + 1;
  if (top >= 0) {
    EXPECT_NEAR(top, 792 - y - 12, 4) << text;
  }
}

struct Imported {
  test::ParsedRun parsed;
  std::vector<std::string> details;  // the import's details, in order
  std::string imported;              // its "Imported" count
};

class MovedParagraphsTest : public ServerTest {
protected:
  Imported Import(const std::string& name, const std::string& pdf, const std::vector<Unit>& units,
                  std::string* out_path) {
    const std::string in = WriteTemp(name + "_in.pdf", pdf);
    const std::string xliff = WriteTemp(name + ".xlf", test::XliffOfUnits(units));
    *out_path = TempPath(name + "_out.pdf");
    Imported r{RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                      "</File></Command><Command Name=\"SavePDF\"><File>" + *out_path +
                                      "</File></Command>",
                                  in)),
               {},
               {}};
    std::remove(in.c_str());
    std::remove(xliff.c_str());
    if (r.parsed.results.size() == 3) {
      ezxml_t result = r.parsed.results[1];
      for (ezxml_t d = ezxml_child(result, "Detail"); d; d = d->next) r.details.push_back(d->txt ? d->txt : "");
      r.imported = ChildText(result, "Imported");
    }
    return r;
  }
};

// Two entries the export read as one paragraph of two lines (a line break
// between them) are two paragraphs now: that unit is refused, naming both,
// and the units after it still go to their own entries, not one up.
TEST_F(MovedParagraphsTest, AUnitOfTwoParagraphsNowIsRefusedAndTheUnitsAfterItFindTheirOwn) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string pdf = PagesPdf({{{740, "Contents of the annual report"},
                                     {700, "Seventh entry on rivers"},
                                     {660, "Eighth entry on lakes"},
                                     {620, "Ninth entry on mountains"},
                                     {580, "Tenth entry on forests"}}});
  const std::vector<Unit> units = {
      {"p1-1", "Contents of the annual report", "Sommaire du rapport annuel"},
      {"p1-2", "Seventh entry on rivers&#13;Eighth entry on lakes", "Septieme entree&#13;Huitieme entree"},
      {"p1-3", "Ninth entry on mountains", "Neuvieme entree sur les montagnes"},
      {"p1-4", "Tenth entry on forests", "Dixieme entree sur les forets"},
  };
  std::string out;
  const Imported r = Import("moved_split", pdf, units, &out);
  ASSERT_EQ(r.parsed.run.status, 0) << r.parsed.run.results;
  ASSERT_EQ(r.parsed.results.size(), 3u) << r.parsed.run.results;
  EXPECT_EQ(r.imported, "3") << r.parsed.run.results;
  ASSERT_EQ(r.details.size(), 1u) << r.parsed.run.results;
  EXPECT_EQ(r.details[0].find("Paragraph 2 not imported: its source \"Seventh entry on rivers"), 0u) << r.details[0];
  EXPECT_NE(r.details[0].find("now stands in 2 paragraphs of the page, \"Seventh entry on rivers\" and \"Eighth entry "
                              "on lakes\""),
            std::string::npos)
      << r.details[0];
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  ExpectWordOnLine(words, "Sommaire", 740);
  // The refused unit's entries stay as they were, each on its line.
  ExpectWordOnLine(words, "Seventh", 700);
  ExpectWordOnLine(words, "Eighth", 660);
  EXPECT_LT(WordTop(words, "Septieme"), 0);
  EXPECT_LT(WordTop(words, "Huitieme"), 0);
  ExpectWordOnLine(words, "Neuvieme", 620);
  ExpectWordOnLine(words, "Dixieme", 580);
  EXPECT_LT(WordTop(words, "Ninth"), 0);
  EXPECT_LT(WordTop(words, "Tenth"), 0);
  std::remove(out.c_str());
}

// The other way round: a paragraph the export read as two units is one
// now. Both units are refused (each is only a part of it); the rest go to
// their own lines, the dotted fill-in lines of the same text each to its
// own in turn, and a label of a few letters to its label, never to the
// dotted line its id now names.
TEST_F(MovedParagraphsTest, UnitsOfOneParagraphNowAreRefusedAndTheRestKeepToTheirOwnText) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string dots = "................................";
  const std::string pdf = PagesPdf({{{740, "Application form for new members"},
                                     {700, "Send part one to the office"},
                                     {660, "Name"},
                                     {620, dots},
                                     {580, "Address"},
                                     {540, dots},
                                     {500, "E"}}});
  const std::vector<Unit> units = {
      {"p1-1", "Application form for new members", "Formulaire pour les nouveaux membres"},
      {"p1-2", "Send part one ", "Envoyer la partie un "},
      {"p1-3", "to the office", "au bureau"},
      {"p1-4", "Name", "Nom"},
      {"p1-5", dots, "LigneA " + dots},
      {"p1-6", "Address", "Adresse"},
      {"p1-7", dots, "LigneB " + dots},
      {"p1-8", "E", "F"},
  };
  std::string out;
  const Imported r = Import("moved_join", pdf, units, &out);
  ASSERT_EQ(r.parsed.run.status, 0) << r.parsed.run.results;
  ASSERT_EQ(r.parsed.results.size(), 3u) << r.parsed.run.results;
  EXPECT_EQ(r.imported, "6") << r.parsed.run.results;
  ASSERT_EQ(r.details.size(), 2u) << r.parsed.run.results;
  EXPECT_EQ(r.details[0], "Paragraph 2 not imported: its source \"Send part one \" is now only a part of the page's "
                          "paragraph \"Send part one to the office\"");
  EXPECT_EQ(r.details[1], "Paragraph 3 not imported: its source \"to the office\" is now only a part of the page's "
                          "paragraph \"Send part one to the office\"");
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  ExpectWordOnLine(words, "Formulaire", 740);
  ExpectWordOnLine(words, "Send", 700);
  EXPECT_LT(WordTop(words, "Envoyer"), 0);
  ExpectWordOnLine(words, "Nom", 660);
  ExpectWordOnLine(words, "LigneA", 620);
  ExpectWordOnLine(words, "Adresse", 580);
  ExpectWordOnLine(words, "LigneB", 540);
  ExpectWordOnLine(words, "F", 500);
  for (const char* gone : {"Name", "Address", "E"}) EXPECT_LT(WordTop(words, gone), 0) << gone;
  std::remove(out.c_str());
}

// Page one's paragraphs read as one fewer: the ids of its last unit and of
// page two's name paragraphs a page too soon or none at all. Each unit
// still finds its own text on its own page; the few letters of page one's
// last unit never take the place of page two's title.
TEST_F(MovedParagraphsTest, AUnitIsLookedForOnItsOwnPageWhenItsIdNamesAnotherPagesParagraph) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string pdf = PagesPdf({{{700, "Form title for the claim"}, {660, "Part one and part two"}, {100, "S 3706"}},
                                    {{700, "Title of the second page"}, {660, "Notes for the reader"}}});
  const std::vector<Unit> units = {
      {"p1-1", "Form title for the claim", "Titre du formulaire"},
      {"p1-2", "Part one and ", "Partie un et "},
      {"p1-3", "part two", "partie deux"},
      {"p1-4", "S 3706", "R 3706"},
      {"p2-5", "Title of the second page", "Titre de la seconde page"},
      {"p2-6", "Notes for the reader", "Notes au lecteur"},
  };
  std::string out;
  const Imported r = Import("moved_pages", pdf, units, &out);
  ASSERT_EQ(r.parsed.run.status, 0) << r.parsed.run.results;
  ASSERT_EQ(r.parsed.results.size(), 3u) << r.parsed.run.results;
  EXPECT_EQ(r.imported, "4") << r.parsed.run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  ExpectWordOnLine(words, "Titre", 700);
  ExpectWordOnLine(words, "R", 100);
  ExpectWordOnLine(words, "Part", 660);
  ExpectWordOnLine(words, "Titre", 700, 1);
  ExpectWordOnLine(words, "Notes", 660, 1);
  EXPECT_NE(WordTop(words, "lecteur", 1), -1);
  EXPECT_LT(WordTop(words, "S", 0), 0);
  EXPECT_LT(WordTop(words, "Title", 1), 0);
  EXPECT_LT(WordTop(words, "R", 1), 0);
  std::remove(out.c_str());
}

// An older reading made one unit of a heading and the line under it
// (read on into the next paragraph as one, so its second part now takes
// the id of its place) and left the list's bullets out of its units. The
// unit whose id that part took still finds its own line, and each list
// item takes its own translation, not the one of the item before, however
// alike their letters are.
TEST_F(MovedParagraphsTest, UnitsAfterAPartReadOnAndBulletedItemsFindTheirOwn) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string pdf = PagesPdf({{{740, "Grant title and investigator"},
                                     {700, "Endocrine study of the testis"},
                                     {660, "Michael Skinner of the centre"},
                                     {620, "\\225 An embryonic culture system was developed to test them"},
                                     {580, "\\225 Endocrine disruptors were found to alter the test"}}});
  const std::vector<Unit> units = {
      {"p1-1", "Grant title and investigator Endocrine study of the testis",
       "Titre et chercheur Etude endocrine du testicule"},
      {"p1-2", "Michael Skinner of the centre", "Michel Skinner du centre"},
      {"p1-3", "An embryonic culture system was developed to test them", "Un systeme de culture embryonnaire"},
      {"p1-4", "Endocrine disruptors were found to alter the test", "Des perturbateurs endocriniens"},
  };
  std::string out;
  const Imported r = Import("moved_bullets", pdf, units, &out);
  ASSERT_EQ(r.parsed.run.status, 0) << r.parsed.run.results;
  ASSERT_EQ(r.parsed.results.size(), 3u) << r.parsed.run.results;
  EXPECT_EQ(r.imported, "4") << r.parsed.run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  ExpectWordOnLine(words, "Titre", 740);
  ExpectWordOnLine(words, "Michel", 660);
  ExpectWordOnLine(words, "systeme", 620);
  ExpectWordOnLine(words, "perturbateurs", 580);
  for (const char* gone : {"Michael", "embryonic", "disruptors"}) EXPECT_LT(WordTop(words, gone), 0) << gone;
  std::remove(out.c_str());
}

// A page of the same paragraph twice, its first copy read a little
// otherwise than the export wrote it (a hyphen kept): while nothing shows
// the page is read otherwise, each unit keeps to the paragraph its id
// names, and the exact text of the second copy does not draw the first
// unit away from its own.
TEST_F(MovedParagraphsTest, AParagraphReadALittleOtherwiseKeepsItsUnitBesideACopyOfTheVeryText) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string pdf = PagesPdf({{{740, "The stations span a gradient from forest to semi-arid grassland"},
                                     {700, "Decay times are longest in the deepest layer"},
                                     {660, "The stations span a gradient from forest to semiarid grassland"},
                                     {620, "Decay times are longest in the deepest layer"}}});
  const std::string stations = "The stations span a gradient from forest to semiarid grassland";
  const std::string decay = "Decay times are longest in the deepest layer";
  const std::vector<Unit> units = {{"p1-1", stations, "Premier gradient"},
                                   {"p1-2", decay, "Premier temps"},
                                   {"p1-3", stations, "Second gradient"},
                                   {"p1-4", decay, "Second temps"}};
  std::string out;
  const Imported r = Import("moved_copies", pdf, units, &out);
  ASSERT_EQ(r.parsed.run.status, 0) << r.parsed.run.results;
  ASSERT_EQ(r.parsed.results.size(), 3u) << r.parsed.run.results;
  EXPECT_EQ(r.imported, "4") << r.parsed.run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  ExpectWordOnLine(words, "Premier", 740);
  ExpectWordOnLine(words, "Second", 660);
  EXPECT_LT(WordTop(words, "stations"), 0);
  std::remove(out.c_str());
}

// A unit of every paragraph of a page of many, in no order and each id
// one past its paragraph's place (the older reading had one paragraph
// more at the page's head): each finds its paragraph by its text. The
// page's paragraphs are read for that once, not once a unit: the
// characters read stay in proportion to the page.
TEST_F(MovedParagraphsTest, UnitsOfAFullPageInNoOrderFindTheirParagraphsReadingThePageAFewTimes) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  constexpr int kColumns = 3, kRows = 40, kParas = kColumns * kRows;
  const int height = kRows * 36 + 72;
  std::string content;
  std::vector<Unit> units;
  for (int c = 0; c < kColumns; ++c) {
    for (int r = 0; r < kRows; ++r) {
      const int k = c * kRows + r;
      const std::string text = "Entry " + std::to_string(k) + " of the long page";
      content += "BT /F1 9 Tf " + std::to_string(36 + c * 200) + " " + std::to_string(height - 36 - r * 36) + " Td (" +
                 text + ") Tj ET\n";
      units.push_back({"p1-" + std::to_string(k + 2), text, "Item " + std::to_string(k) + " took its own"});
    }
  }
  std::mt19937 shuffle(7);
  std::shuffle(units.begin(), units.end(), shuffle);
  units.insert(units.begin(), Unit{"p1-1", "A heading the older reading had", "Titre"});
  const std::string pdf = MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 650 " + std::to_string(height) +
                                       "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                                   Stream(content), HelveticaFont()});
  const int64_t page_chars = int64_t(kParas) * 24;
  std::string out;
  const int64_t scanned = xqTranslateScannedChars();
  const Imported r = Import("moved_many", pdf, units, &out);
  const int64_t import_scanned = xqTranslateScannedChars() - scanned;
  ASSERT_EQ(r.parsed.run.status, 0) << r.parsed.run.results;
  ASSERT_EQ(r.parsed.results.size(), 3u) << r.parsed.run.results;
  EXPECT_EQ(r.imported, std::to_string(kParas)) << r.parsed.run.results;
  EXPECT_LT(import_scanned, 8 * page_chars);
  const std::string text = test::PdfText(out);
  for (int k = 0; k < kParas; ++k) {
    const std::string item = "Item " + std::to_string(k) + " took its own";
    EXPECT_NE(text.find(item), std::string::npos) << item;
  }
  EXPECT_EQ(text.find("Entry "), std::string::npos) << text.substr(0, 400);
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
