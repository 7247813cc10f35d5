// "Translate Import" of units whose target repeats their source (the way a
// translator puts the original text back): where the page still holds the
// source nothing changes and nothing is said; where the page's paragraph is
// near the source the target goes in; where it is no longer the source the
// unit is refused and said so, the two texts quoted where they part. These
// units were skipped unread, with "Imported 0" and OK, the page keeping
// the text of the earlier import. Also: a note's bare number keeps its text
// at the tab the page set it at, and a note written as a spot is named by
// its whole word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace translate_unchanged_targets {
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

// One page of Helvetica lines, each at x and baseline y, in size `size`.
struct Line {
  double x, y;
  std::string text;
};
std::string LinesPdf(const std::vector<Line>& lines, double size, const std::vector<std::string>& annots = {}) {
  std::string content;
  for (const Line& l : lines) {
    char at[64];
    std::snprintf(at, sizeof at, "%.2f %.2f", l.x, l.y);
    content += "BT /F1 " + std::to_string(int(size)) + " Tf " + at + " Td (" + l.text + ") Tj ET\n";
  }
  std::string annot_refs;
  for (size_t k = 0; k < annots.size(); ++k) annot_refs += std::to_string(6 + k) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >>" +
          (annots.empty() ? std::string() : " /Annots [" + annot_refs + "]") + " >>",
      Stream(content), HelveticaFont()};
  objects.insert(objects.end(), annots.begin(), annots.end());
  return MakePdf(objects);
}

const test::WordBox* WordOf(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

class TranslateUnchangedTargetsTest : public ServerTest {
protected:
  // The details and "Imported" count of the command at `index` of the run.
  static std::vector<std::string> DetailsOf(ezxml_t result) {
    std::vector<std::string> out;
    for (ezxml_t d = ezxml_child(result, "Detail"); d; d = d->next) out.push_back(d->txt ? d->txt : "");
    return out;
  }
};

const char* const kSociety = "The society kept its plots in good order through the year";
const char* const kMembers = "The members shared tools and seeds as agreed at the meeting";
const char* const kWater = "Water was taken from the river by the gate every morning";
const char* const kEvery = "Every line here stays as it was printed";

TEST_F(TranslateUnchangedTargetsTest, TargetsThatRepeatTheirSourcesAreSetOrRefusedByWhatThePageHolds) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in =
      WriteTemp("unchanged_in.pdf", LinesPdf({{72, 740, kSociety}, {72, 700, kMembers}, {72, 660, kWater},
                                              {72, 620, kEvery}, {72, 580, "Name:"}, {72, 540, "Plot:"}},
                                             12));
  // The first import: words added to one, a word changed in another, a
  // line set anew past its first words in a third, the fourth as it was.
  const std::string first = WriteTemp(
      "unchanged_first.xlf",
      XliffOfUnits({{"p1-1", kSociety, std::string(kSociety) + " with more words added"},
               {"p1-2", kMembers, "The members shared tools and seeds as agreed at the assembly"},
               {"p1-3", kWater, "Water was taken from the river by the big old stone bridge near the mill at dawn, noon and dusk, kept cool"},
               {"p1-4", kEvery, kEvery},
               {"p1-5", "Name:", "Name: Anna"},
               {"p1-6", "Plot:", "Field"}}));
  // The second puts every source back.
  const std::string back = WriteTemp("unchanged_back.xlf", XliffOfUnits({{"p1-1", kSociety, kSociety},
                                                                    {"p1-2", kMembers, kMembers},
                                                                    {"p1-3", kWater, kWater},
                                                                    {"p1-4", kEvery, kEvery},
                                                                    {"p1-5", "Name:", "Name:"},
                                                                    {"p1-6", "Plot:", "Plot:"}}));
  const std::string out = TempPath("unchanged_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Translate Import\"><File>" + first + "</File></Command><Command Name=\"Translate Import\"><File>" +
          back + "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(ChildText(r[1], "Imported"), "5") << run.results;
  // Only the changed word's paragraph is near enough its source to take
  // it again, and the label of a few letters that an earlier import added
  // to; the other two lines and the label now of other text are refused,
  // each said.
  EXPECT_EQ(ChildText(r[2], "Imported"), "2") << run.results;
  std::vector<std::string> said;
  for (const std::string& d : DetailsOf(r[2])) {
    if (d.rfind("Paragraph ", 0) == 0) said.push_back(d);
  }
  ASSERT_EQ(said.size(), 3u) << run.results;
  // Quoted where the texts part, not by the start they share.
  EXPECT_EQ(said[0], "Paragraph 1 not imported: its source \"...through the year\" is now only a part of the "
                     "page's paragraph \"...through the year with more words added\"");
  EXPECT_EQ(said[1], "Paragraph 3 not imported: the page's paragraph \"...river by the big old stone bridge near "
                     "t...\" is not its source \"...river by the gate every morning\"");
  EXPECT_EQ(said[2], "Paragraph 6 not imported: the page's paragraph \"Field\" is not its source \"Plot:\"");
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  EXPECT_TRUE(WordOf(words, "added")) << "the refused paragraph keeps its text";
  EXPECT_TRUE(WordOf(words, "bridge"));
  EXPECT_TRUE(WordOf(words, "meeting")) << "the source is back";
  EXPECT_FALSE(WordOf(words, "assembly"));
  EXPECT_TRUE(WordOf(words, "printed"));
  EXPECT_TRUE(WordOf(words, "Name:"));
  EXPECT_FALSE(WordOf(words, "Anna"));
  EXPECT_TRUE(WordOf(words, "Field"));
  for (const std::string& p : {in, first, back, out}) std::remove(p.c_str());
}

// The page still holding every source: nothing to do, nothing said, as
// before.
TEST_F(TranslateUnchangedTargetsTest, TargetsThatRepeatThePagesTextChangeNothingAndSayNothing) {
  const std::string in = WriteTemp("unchanged_same_in.pdf", LinesPdf({{72, 740, kSociety}, {72, 700, kMembers}}, 12));
  const std::string back =
      WriteTemp("unchanged_same.xlf", XliffOfUnits({{"p1-1", kSociety, kSociety}, {"p1-2", kMembers, kMembers}}));
  const auto [run, root, r] =
      RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + back + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 2u) << run.results;
  EXPECT_EQ(ChildText(r[1], "Imported"), "0");
  EXPECT_TRUE(DetailsOf(r[1]).empty()) << run.results;
  for (const std::string& p : {in, back}) std::remove(p.c_str());
}

// Footnotes as an office export draws them: the number at the margin, its
// text at a tab past it by position, no space glyph between. The import's
// text typed "1 The ..." kept its number and moved the text up to a word
// space after it, out of line with the other note's.
TEST_F(TranslateUnchangedTargetsTest, ANotesBareNumberKeepsItsTextAtTheTab) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string body = "The survey of the river began in spring and lasted until the frost.";
  const std::string pdf = [&] {
    std::string content = "BT /F1 11 Tf 56.8 740 Td (" + body + ") Tj ET\n";
    content += "BT /F1 10 Tf 56.8 76 Td (1) Tj 17 0 Td (The first survey was in 1998.) Tj ET\n";
    content += "BT /F1 10 Tf 56.8 59 Td (2) Tj 17 0 Td (See the report of the society.) Tj ET\n";
    return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
                    "/F1 5 0 R >> >> >>",
                    Stream(content), HelveticaFont()});
  }();
  const std::string in = WriteTemp("note_tab_in.pdf", pdf);
  const std::string exported = TempPath("note_tab.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + exported + "</File></Command>", in)).status, 0);
  const std::vector<std::string> sources = test::XliffSources(test::ReadAll(exported));
  ASSERT_EQ(sources.size(), 3u) << test::ReadAll(exported);
  ASSERT_EQ(sources[1].rfind("1", 0), 0u) << sources[1];
  const std::string xlf = WriteTemp(
      "note_tab_import.xlf", XliffOfUnits({{"p1-2", sources[1], "1 The first survey was in 1998, in May."},
                                      {"p1-3", sources[2], "2 See the report of the society and its notes."}}));
  const std::string out = TempPath("note_tab_out.pdf");
  const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xlf +
                                                     "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                                     "</File></Command>",
                                                 in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(r[1], "Imported"), "2") << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  const test::WordBox* first = WordOf(words, "first");
  const test::WordBox* see = WordOf(words, "See");
  const test::WordBox* may = WordOf(words, "May.");
  ASSERT_TRUE(first && see && may) << run.results;
  // "The" of note 1 at the tab, 73.8, as note 2's "See".
  double the_x = -1;
  for (const test::WordBox& w : words) {
    if (w.text == "The" && std::fabs(w.yMin - first->yMin) < 1) the_x = w.xMin;
  }
  EXPECT_NEAR(the_x, 73.8, 0.3);
  EXPECT_NEAR(see->xMin, 73.8, 0.3);
  for (const std::string& p : {in, exported, xlf, out}) std::remove(p.c_str());
}

// A sticky note written as a spot (a rectangle of no width) inside a word
// that the translation does not keep stays where it stood, and the warning
// names it by that whole word, not by the one letter at its spot.
TEST_F(TranslateUnchangedTargetsTest, ANoteAtASpotIsNamedByItsWholeWord) {
  const char* line = "The society kept the water clean all year";
  char rect[96];
  const double x = 72 + test::HelveticaWidth("The society kept the wa", 12);
  std::snprintf(rect, sizeof rect, "[%.2f 697 %.2f 710]", x, x);
  const std::string in =
      WriteTemp("spot_word_in.pdf", LinesPdf({{72, 700, line}}, 12,
                                             {std::string("<< /Type /Annot /Subtype /Text /Rect ") + rect +
                                              " /Contents (note) >>"}));
  const std::string xlf = WriteTemp("spot_word.xlf", XliffOfUnits({{"p1-1", line, "Nothing of it stands here now"}}));
  const auto [run, root, r] =
      RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xlf + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(r.size(), 2u) << run.results;
  bool named = false;
  for (const std::string& d : DetailsOf(r[1])) {
    EXPECT_EQ(d.find("Text over \"w\""), std::string::npos) << d;
    named = named || d.find("Text over \"water\"") != std::string::npos;
  }
  EXPECT_TRUE(named) << run.results;
  for (const std::string& p : {in, xlf}) std::remove(p.c_str());
}

}  // namespace
}  // namespace translate_unchanged_targets
}  // namespace kyv::Qestra
