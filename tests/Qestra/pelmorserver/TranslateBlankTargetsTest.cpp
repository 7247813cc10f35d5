// "Translate Import" of targets that hold no printing character: blanks, a
// no-break space, a lone line break. Such a target is as good as an empty
// one: the paragraph stays as it was and does not count as imported. They
// cleared the paragraph's words from the page, counted and said OK. Only
// an import asked to delete paragraphs empties it, and names it. Also: a
// tab in a paragraph with no stop of its own reaches the next default stop
// (the words it parted ran together), and the line and paragraph
// separators are line breaks, not characters a font must have.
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

// A tab in a paragraph with no stop of its own reaches the next default
// stop, every 36 points from the paragraph's left edge (x 72 here): the
// words after it start there, and nothing is said lost. Two tabs in a row
// reach two stops; text past a stop goes on to the next one. So for a
// translation's target and for Replace Text's new text alike.
TEST_F(TranslateBlankTargetsTest, ATabWithNoStopOfItsParagraphReachesTheNextDefaultStop) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  struct Case {
    const char* name;
    std::string target;
    std::vector<std::pair<std::string, double>> at;  // a word and where it starts
  };
  const Case cases[] = {
      {"one tab, two in a row", "Alpha&#9;beta&#9;&#9;gamma delta", {{"Alpha", 72}, {"beta", 108}, {"gamma", 180}}},
      {"a word past the first stop", "Photosynthesis&#9;light", {{"Photosynthesis", 72}, {"light", 180}}},
      {"a tab after a word space", "one &#9;two", {{"one", 72}, {"two", 108}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Imported got = Import(c.target);
    ASSERT_EQ(got.status, 0) << got.results;
    EXPECT_EQ(got.imported, "2") << got.results;
    for (const auto& [word, x] : c.at) {
      const test::WordBox* w = WordOf(got.words, word);
      ASSERT_TRUE(w) << word << " " << got.results;
      EXPECT_NEAR(w->xMin, x, 0.2) << word;
      EXPECT_NEAR(w->yMin, got.words.front().yMin, 0.5) << word << " stays on the first line";
    }
    for (const std::string& d : got.details) EXPECT_EQ(d.find("tab"), std::string::npos) << d;
    EXPECT_TRUE(WordOf(got.words, "sunflowers"));
  }
}

// A tab whose next stop lies past the room left on its line ends the line
// there: the word after it starts the next line at the paragraph's left
// edge, where after a space it still fits on the first.
TEST_F(TranslateBlankTargetsTest, ATabWithNoRoomLeftForItsStopEndsTheLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string lead = std::string(kFirst[0]) + "&#9;tail words here year and the";
  for (const bool tab : {false, true}) {
    SCOPED_TRACE(tab ? "a tab before the last word" : "a space before the last word");
    const Imported got = Import(lead + (tab ? "&#9;" : " ") + "a");
    ASSERT_EQ(got.status, 0) << got.results;
    const test::WordBox* society = WordOf(got.words, "society");
    const test::WordBox* tail = WordOf(got.words, "tail");
    const test::WordBox* last = WordOf(got.words, "a");
    ASSERT_TRUE(society && tail && last) << got.results;
    EXPECT_NEAR(tail->xMin, 360, 0.2);
    EXPECT_NEAR(tail->yMin, society->yMin, 0.5);
    if (tab) {
      EXPECT_GT(last->yMin, society->yMax - 1) << "a line of its own below";
      EXPECT_NEAR(last->xMin, 72, 0.2);
    } else {
      EXPECT_NEAR(last->yMin, society->yMin, 0.5);
    }
    for (const std::string& d : got.details) EXPECT_EQ(d.find("tab"), std::string::npos) << d;
  }
}

// Replace Text's new text with tabs: each reaches its default stop, where
// the words ran together after a tab of no room.
TEST_F(TranslateBlankTargetsTest, ReplaceTextSetsItsTabsAtTheDefaultStops) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("tab_replace_in.pdf", TwoParagraphPdf());
  const std::string out = TempPath("tab_replace_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
      "<From><Text>society</Text></From><To><Text>society&#9;X&#9;&#9;Y</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  const test::WordBox* society = WordOf(words, "society");
  const test::WordBox* x = WordOf(words, "X");
  const test::WordBox* y = WordOf(words, "Y");
  ASSERT_TRUE(society && x && y) << run.results;
  // "The society" ends short of 144; X starts there, and Y two stops on.
  EXPECT_LT(society->xMax, 144);
  EXPECT_NEAR(x->xMin, 144, 0.2);
  EXPECT_NEAR(y->xMin, 216, 0.2);
  EXPECT_NEAR(y->yMin, society->yMin, 0.5);
  for (const std::string& p : {in, out}) std::remove(p.c_str());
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
