// "Translate Import" of targets that hold no printing character: blanks, a
// no-break space, a lone line break. Such a target is as good as an empty
// one: the paragraph stays as it was and does not count as imported. They
// cleared the paragraph's words from the page, counted and said OK. Only
// an import asked to delete paragraphs empties it, and names it. Also: a
// tab in a paragraph with nowhere for it to go reads as a space (the words
// it parted ran together), and the line and paragraph separators are line
// breaks, not characters a font must have.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace translate_blank_targets {
namespace {

using test::ChildText;
using test::Commands;
using test::HelveticaFont;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;
using test::XliffOfUnits;

// Two paragraphs of three Helvetica lines each, well apart.
const char* const kFirst[] = {"The society kept its plots in good order through the",
                              "year and the members shared their tools and seeds as",
                              "agreed at the meeting held in the hall every spring"};
const char* const kSecond[] = {"Water was taken from the river by the gate every",
                               "morning and carried up the hill to the far beds where",
                               "the beans grew tall beside the old stone wall there"};

std::string TwoParagraphPdf() {
  std::string content;
  double y = 740;
  for (const char* const* para : {kFirst, kSecond}) {
    for (int k = 0; k < 3; ++k, y -= 14) {
      content += "BT /F1 12 Tf 72 " + std::to_string(int(y)) + " Td (" + para[k] + ") Tj ET\n";
    }
    y -= 40;
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
                  "/F1 5 0 R >> >> >>",
                  Stream(content), HelveticaFont()});
}

std::string Joined(const char* const lines[3]) {
  return std::string(lines[0]) + " " + lines[1] + " " + lines[2];
}

const test::WordBox* WordOf(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

std::vector<std::string> DetailsOf(ezxml_t result) {
  std::vector<std::string> out;
  for (ezxml_t d = ezxml_child(result, "Detail"); d; d = d->next) out.push_back(d->txt ? d->txt : "");
  return out;
}

class TranslateBlankTargetsTest : public ServerTest {
protected:
  struct Imported {
    int status = 0;
    std::string results, imported;
    std::vector<std::string> details;
    std::vector<test::WordBox> words;
  };
  // Imports the first paragraph's target (the second's gets words added)
  // and reads the saved page.
  Imported Import(const std::string& first_target, const std::string& extra = "") {
    const std::string in = WriteTemp("blank_in.pdf", TwoParagraphPdf());
    const std::string xlf = WriteTemp(
        "blank.xlf", XliffOfUnits({{"p1-1", Joined(kFirst), first_target},
                                   {"p1-2", Joined(kSecond), Joined(kSecond) + " and sunflowers"}}));
    const std::string out = TempPath("blank_out.pdf");
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xlf + "</File>" +
                                                       extra + "</Command><Command Name=\"SavePDF\"><File>" + out +
                                                       "</File></Command>",
                                                   in));
    Imported got;
    got.status = run.status;
    got.results = run.results;
    if (r.size() >= 2) {
      got.imported = ChildText(r[1], "Imported");
      got.details = DetailsOf(r[1]);
    }
    got.words = test::PdfWordBoxes(out);
    for (const std::string& p : {in, xlf, out}) std::remove(p.c_str());
    return got;
  }
};

TEST_F(TranslateBlankTargetsTest, ATargetOfBlanksLeavesItsParagraphAsAnEmptyOneDoes) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  struct Case {
    const char* name;
    std::string target;
  };
  const Case cases[] = {
      {"empty", ""},
      {"spaces", "   "},
      {"no-break space", "&#160;"},
      {"lone line break", "&#13;"},
      {"line separator", "&#x2028;"},
      {"blanks, tab and breaks", " &#9;&#13; &#x2029;&#x3000;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Imported got = Import(c.target);
    ASSERT_EQ(got.status, 0) << got.results;
    EXPECT_EQ(got.imported, "1") << got.results;
    EXPECT_TRUE(WordOf(got.words, "society")) << "the paragraph keeps its words";
    EXPECT_TRUE(WordOf(got.words, "meeting"));
    EXPECT_TRUE(WordOf(got.words, "sunflowers")) << "the other unit goes in";
    for (const std::string& d : got.details) {
      EXPECT_EQ(d.find("Paragraph 1"), std::string::npos) << d;
      EXPECT_EQ(d.find("not available"), std::string::npos) << d;
    }
  }
}

TEST_F(TranslateBlankTargetsTest, AskedToDeleteParagraphsABlankTargetEmptiesItsParagraphAndNamesIt) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const Imported got = Import("   ", "<AutoDeleteParas/>");
  ASSERT_EQ(got.status, 0) << got.results;
  EXPECT_FALSE(WordOf(got.words, "society")) << got.results;
  EXPECT_FALSE(WordOf(got.words, "meeting"));
  EXPECT_TRUE(WordOf(got.words, "sunflowers"));
  bool named = false;
  for (const std::string& d : got.details) {
    if (d.rfind("Paragraph 1 deleted: its translation holds no text (it read \"The society kept", 0) == 0) named = true;
  }
  EXPECT_TRUE(named) << got.results;
}

TEST_F(TranslateBlankTargetsTest, ATabWithNoStopToReachKeepsTheWordsItPartsApart) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const Imported got = Import("Alpha&#9;beta&#9;&#9;gamma delta");
  ASSERT_EQ(got.status, 0) << got.results;
  EXPECT_EQ(got.imported, "2") << got.results;
  const test::WordBox* alpha = WordOf(got.words, "Alpha");
  const test::WordBox* beta = WordOf(got.words, "beta");
  const test::WordBox* gamma = WordOf(got.words, "gamma");
  ASSERT_TRUE(alpha && beta && gamma) << "words run together";
  EXPECT_GT(beta->xMin, alpha->xMax + 1);
  EXPECT_GT(gamma->xMin, beta->xMax + 1);
  bool said = false;
  for (const std::string& d : got.details) {
    if (d == "Paragraph 1: 3 tabs set as spaces: the paragraph has no tab stop") said = true;
  }
  EXPECT_TRUE(said) << got.results;
}

TEST_F(TranslateBlankTargetsTest, LineAndParagraphSeparatorsBreakTheLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const Imported got = Import("Alpha beta&#x2028;gamma delta&#x2029;epsilon zeta");
  ASSERT_EQ(got.status, 0) << got.results;
  EXPECT_EQ(got.imported, "2") << got.results;
  for (const std::string& d : got.details) EXPECT_EQ(d.find("unavailable"), std::string::npos) << d;
  const test::WordBox* beta = WordOf(got.words, "beta");
  const test::WordBox* gamma = WordOf(got.words, "gamma");
  const test::WordBox* delta = WordOf(got.words, "delta");
  const test::WordBox* epsilon = WordOf(got.words, "epsilon");
  ASSERT_TRUE(beta && gamma && delta && epsilon) << got.results;
  EXPECT_GT(gamma->yMin, beta->yMax - 1) << "a line of its own below";
  EXPECT_LT(gamma->xMin, beta->xMin);
  EXPECT_GT(epsilon->yMin, delta->yMax - 1);
  EXPECT_TRUE(WordOf(got.words, "sunflowers"));
}

}  // namespace
}  // namespace translate_blank_targets
}  // namespace kyv::Qestra
