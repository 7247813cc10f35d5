// A paragraph set twice as large in a box whose frame reaches down over
// other boxes' text: a section between two underlined headings read as a
// cell from one underline to the next, its paragraphs and list in one box,
// the paragraph after the list a box of its own inside that frame. The
// grown text pushes the list and the paragraphs under it down with what
// lies below, where the page has room; where it has none, the lines that
// fit stay and the rest are named hidden. Never set over the text under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace grown_over_list {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// The section, all of it `down` points lower than at the page's top: a
// heading underlined, a paragraph of two lines, one of a line, a list of
// three items (a dash, its text in Times further in), a paragraph of two
// lines in Times, the next heading underlined and a last line. Helvetica
// 10 on a page 460 x 600.
std::string SectionPage(int down) {
  std::string content;
  const auto line = [&](int x, int y, const std::string& text, int font = 1) {
    content += "BT /F" + std::to_string(font) + " 10 Tf " + std::to_string(x) + " " + std::to_string(y - down) +
               " Td (" + text + ") Tj ET\n";
  };
  const auto rule = [&](int y) {
    content += "0.5 w 40 " + std::to_string(y - down) + " m 300 " + std::to_string(y - down) + " l S\n";
  };
  line(40, 560, "Aims of the course");
  rule(556);
  line(40, 540, "Working with the web in class means a lively and");
  line(40, 528, "current contact with the world outside.");
  line(40, 510, "To make the most of it three aims are set out:");
  const int tops[] = {492, 480, 468};
  const char* const items[] = {"the pupil looks up data", "reads what was found,", "and puts it to use."};
  for (int i = 0; i < 3; ++i) {
    line(60, tops[i], "-", 2);
    line(90, tops[i], items[i], 2);
  }
  line(40, 450, "In other words this kind of course asks the pupils", 2);
  line(40, 438, "to learn a skill that is marked as others are.", 2);
  line(40, 418, "Marking the course");
  rule(414);
  line(40, 398, "The last paragraph of the page stands here.");
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 460 600] /Contents 4 0 R /Resources << /Font << /F1 "
                  "5 0 R /F2 6 0 R >> >> >>",
                  Stream(content), HelveticaFont(),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"});
}

// The first word box reading `text`.
const test::WordBox* Word(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// Two word boxes printed over each other by more than a hair.
bool Overlap(const test::WordBox& a, const test::WordBox& b) {
  const double w = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
  const double h = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
  return w > 0.5 && h > 1.0;
}

// The pairs of words of the page that print over each other, as text.
std::vector<std::string> Overprints(const std::vector<test::WordBox>& words) {
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = i + 1; j < words.size(); ++j) {
      if (Overlap(words[i], words[j])) out.push_back(words[i].text + " / " + words[j].text);
    }
  }
  return out;
}

class GrownOverListTest : public ServerTest {
 protected:
  // The OID of the box whose text begins with `begins`.
  std::string BoxOid(const std::string& in, const std::string& begins) {
    for (const std::string& o : test::TextBoxOids(RunEditPage(in).results)) {
      const auto [run, root, r] = RunParsed(Commands(
          "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
          "<Command Name=\"Copy Text\" OID=\"" + o + "\" Pos=\"0\" GlyphCount=\"" + std::to_string(begins.size()) +
              "\"><OutputRes/></Command>",
          in));
      if (r.size() == 3 && test::ChildText(r[2], "Text") == begins) return o;
    }
    return "";
  }

  // The first paragraph (89 characters with its break) set to 20 points,
  // saved to `out`: the results.
  std::string GrowFirst(const std::string& in, const std::string& out) {
    const std::string oid = BoxOid(in, "Working with the web");
    EXPECT_FALSE(oid.empty());
    const auto [run, root, r] = RunParsed(Commands(
        test::EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + oid +
            "\" Pos=\"0\" GlyphCount=\"89\"><FontSize>20</FontSize></Command>"
            "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    EXPECT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(r.size(), 4u) << run.results;
    return run.results;
  }
};

TEST_F(GrownOverListTest, TheListAndTheParagraphsUnderTheGrownOneMoveDown) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("grown_over_list_in.pdf", SectionPage(0));
  const std::string out = TempPath("grown_over_list_out.pdf");
  const std::string results = GrowFirst(in, out);
  EXPECT_EQ(results.find("not shown"), std::string::npos) << results;
  EXPECT_EQ(results.find("print"), std::string::npos) << results;
  EXPECT_NE(results.find("Moved: "), std::string::npos) << results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  const test::WordBox* grown = Word(after, "outside.");
  ASSERT_NE(grown, nullptr);
  EXPECT_GT(grown->yMax - grown->yMin, 17);
  // Every line under the grown paragraph went down, in its order, and
  // stands under it.
  double last = grown->yMax - 0.5;
  for (const char* word : {"To", "pupil", "found,", "puts", "words", "learn", "Marking", "last"}) {
    const test::WordBox *w = Word(after, word), *was = Word(before, word);
    ASSERT_TRUE(w && was) << word;
    EXPECT_GT(w->yMin - was->yMin, 30) << word;
    EXPECT_GE(w->yMin, last) << word;
    last = w->yMin;
  }
  EXPECT_EQ(Overprints(after), std::vector<std::string>{});
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST_F(GrownOverListTest, WithNoRoomBelowTheLinesPastTheRoomAreNamedHidden) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // The last line 18 points over the page's foot: no room for the growth.
  const std::string in = WriteTemp("grown_over_list_full_in.pdf", SectionPage(380));
  const std::string out = TempPath("grown_over_list_full_out.pdf");
  const std::string results = GrowFirst(in, out);
  EXPECT_NE(results.find("not shown"), std::string::npos) << results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  // The paragraph under the grown one stays where it stood, and the grown
  // text shown ends over it (the hidden lines, under their clip, are in
  // the text layer still, so the page's words are not compared pairwise).
  const test::WordBox* grown = Word(after, "outside.");
  ASSERT_NE(grown, nullptr);
  EXPECT_GT(grown->yMax - grown->yMin, 17);
  for (const char* word : {"In", "words", "learn", "Marking", "last"}) {
    const test::WordBox *w = Word(after, word), *was = Word(before, word);
    ASSERT_TRUE(w && was) << word;
    EXPECT_NEAR(w->yMin, was->yMin, 0.5) << word;
    EXPECT_LE(grown->yMax, w->yMin + 1.5) << word;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace grown_over_list
}  // namespace kyv::Qestra
