// A page its /Rotate shows turned a quarter, its text upright on the page's
// own space (as a viewer's rotate command leaves a file): its lines run up
// or down as shown, and an edit sets them as on the page unturned. Each
// paragraph keeps its own measure, where its lines ended as read: taken
// from the box's frame, a paragraph of short lines above one of long lines
// ran its edited line on to the long lines' end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace quarter_turned_paragraphs {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

class QuarterTurnedParagraphsTest : public ServerTest {};

// Two paragraphs of one box from the same left, 11 points Courier: three
// short lines (ending near x 402), then three long ones (near x 521).
// `rotate`: the page's /Rotate.
std::string TwoMeasuresPdf(int rotate) {
  const char* short_lines[] = {"The committee met on the first Monday of the month",
                               "to review the budget and the plan for the new wing",
                               "of the library, which opens in the spring."};
  const char* long_lines[] = {"Members agreed that the reading room should open before the summer",
                              "and that the staff should be trained in the new lending system by",
                              "the end of the year, when the old catalogue is taken out of service."};
  std::string c;
  int y = 700;
  for (const char* s : short_lines) {
    c += "BT /F1 11 Tf 72 " + std::to_string(y) + " Td (" + s + ") Tj ET\n";
    y -= 13;
  }
  y -= 13;
  for (const char* s : long_lines) {
    c += "BT /F1 11 Tf 72 " + std::to_string(y) + " Td (" + s + ") Tj ET\n";
    y -= 13;
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" +
                      (rotate ? " /Rotate " + std::to_string(rotate) : std::string()) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(c), CourierFont()});
}

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

// The page turned back by -rotate with qpdf, so that its words read as on
// the page upright; false when qpdf fails.
bool TurnedBack(const std::string& in, int rotate, const std::string& out) {
  const std::string command =
      "qpdf --rotate=-" + std::to_string(rotate) + ":1 '" + in + "' '" + out + "' >/dev/null 2>&1";
  const int rc = std::system(command.c_str());
  return rc == 0 || (WIFEXITED(rc) && WEXITSTATUS(rc) == 3);  // 3: done with warnings
}

std::string Listed(const std::vector<WordBox>& words) {
  std::string s;
  for (const WordBox& w : words) {
    char b[160];
    std::snprintf(b, sizeof b, "%s %.1f,%.1f\n", w.text.c_str(), w.xMin, w.yMin);
    s += b;
  }
  return s;
}

// Page 1 of a corpus file alone (upright), and that page turned by its
// /Rotate as a viewer's rotate command writes it; false when qpdf fails.
bool UprightAndTurned(const std::string& source, int rotate, const std::string& upright, const std::string& turned) {
  const std::string take = "qpdf --empty --pages '" + source + "' 1 -- '" + upright + "' >/dev/null 2>&1";
  const std::string turn =
      "qpdf --rotate=+" + std::to_string(rotate) + ":1 '" + upright + "' '" + turned + "' >/dev/null 2>&1";
  const auto ran = [](const std::string& command) {
    const int rc = std::system(command.c_str());
    return rc == 0 || (WIFEXITED(rc) && WEXITSTATUS(rc) == 3);  // 3: done with warnings
  };
  return ran(take) && ran(turn);
}

// The text boxes "Edit Page" lists, each its quad's bounds (content space).
struct Bounds {
  double left = 0, bottom = 0, right = 0, top = 0;
};
std::vector<Bounds> ListedBoxes(ezxml_t result) {
  std::vector<Bounds> out;
  ezxml_t page = ezxml_child(result, "Page");
  for (ezxml_t o = page ? ezxml_child(page, "Object") : nullptr; o; o = o->next) {
    const char* sub = ezxml_attr(o, "Subtype");
    if (!sub || std::string(sub) != "Text") continue;
    Bounds b;
    bool first = true;
    for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
      const double x = std::atof(ezxml_attr(p, "X")), y = std::atof(ezxml_attr(p, "Y"));
      b.left = first ? x : std::min(b.left, x);
      b.right = first ? x : std::max(b.right, x);
      b.bottom = first ? y : std::min(b.bottom, y);
      b.top = first ? y : std::max(b.top, y);
      first = false;
    }
    out.push_back(b);
  }
  return out;
}

// The word made longer in the short paragraph's first line wraps at that
// paragraph's own measure, as upright: "month" goes down to the second
// line, and every word of the page, turned back, stands where the upright
// page's does; the long paragraph stays as it was.
TEST_F(QuarterTurnedParagraphsTest, AnEditedParagraphKeepsItsOwnMeasureAsUpright) {
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  std::vector<WordBox> upright;
  for (const int rotate : {0, 90, 270}) {
    SCOPED_TRACE("/Rotate " + std::to_string(rotate));
    const std::string in = WriteTemp("quarter_two_measures.pdf", TwoMeasuresPdf(rotate));
    const std::string out = TempPath("quarter_two_measures_out.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        ReplaceCommand("met", "met once again") + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    for (ezxml_t result : r) EXPECT_EQ(Statuses(result), std::vector<std::string>{"OK"}) << run.results;
    const std::string back = TempPath("quarter_two_measures_back.pdf");
    ASSERT_TRUE(rotate == 0 || TurnedBack(out, rotate, back));
    const std::vector<WordBox> words = test::PdfWordBoxes(rotate == 0 ? out : back);
    if (rotate == 0) {
      upright = words;
      // Upright, the short paragraph wraps at its own measure.
      const auto at = [&](const char* text) {
        const auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
        return it == words.end() ? WordBox{} : *it;
      };
      ASSERT_FALSE(at("Monday").text.empty()) << Listed(words);
      ASSERT_FALSE(at("month").text.empty()) << Listed(words);
      EXPECT_GT(at("month").yMin, at("Monday").yMin + 5) << Listed(words);
      EXPECT_LT(at("Monday").xMax, 403) << Listed(words);
    } else {
      ASSERT_EQ(words.size(), upright.size()) << Listed(words);
      for (size_t k = 0; k < words.size(); ++k) {
        EXPECT_EQ(words[k].text, upright[k].text) << Listed(words);
        EXPECT_NEAR(words[k].xMin, upright[k].xMin, 0.5) << words[k].text << "\n" << Listed(words);
        EXPECT_NEAR(words[k].yMin, upright[k].yMin, 0.5) << words[k].text << "\n" << Listed(words);
      }
    }
    std::remove(back.c_str());
    std::remove(out.c_str());
    std::remove(in.c_str());
  }
}

// The boxes "Edit Page" makes of the page turned a quarter either way are
// those of the page upright, in the page's own space: as shown, the box
// was kept to its lines' extent.
TEST_F(QuarterTurnedParagraphsTest, TextBoxesOfAPageTurnedAQuarterAreThoseOfThePageUnturned) {
  std::vector<Bounds> upright;
  for (const int rotate : {0, 90, 270}) {
    SCOPED_TRACE("/Rotate " + std::to_string(rotate));
    const std::string in = WriteTemp("quarter_two_measures_boxes.pdf", TwoMeasuresPdf(rotate));
    const auto [run, root, r] = RunParsed(Commands(test::EditPageCommand(), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_GE(r.size(), 2u) << run.results;
    const std::vector<Bounds> boxes = ListedBoxes(r[1]);
    ASSERT_FALSE(boxes.empty()) << run.results;
    if (rotate == 0) {
      upright = boxes;
    } else {
      ASSERT_EQ(boxes.size(), upright.size()) << run.results;
      for (size_t k = 0; k < boxes.size(); ++k) {
        EXPECT_NEAR(boxes[k].left, upright[k].left, 1.0) << run.results;
        EXPECT_NEAR(boxes[k].right, upright[k].right, 1.0) << run.results;
        EXPECT_NEAR(boxes[k].top, upright[k].top, 1.0) << run.results;
        EXPECT_NEAR(boxes[k].bottom, upright[k].bottom, 1.0) << run.results;
      }
    }
    std::remove(in.c_str());
  }
}

// A form's label, "Text Field", beside its text field, each a paragraph
// of one line of its box: made "Text Fieldfie" on the page turned a
// quarter either way, it stays on its line before the field, word for word
// where the upright page sets it. Read as shown, where its lines run up or
// down, the label was taken for a centred one and set 220 points along
// past the field, or wrapped about a middle, the answer OK.
TEST_F(QuarterTurnedParagraphsTest, AFormLabelMadeLongerStaysBeforeItsFieldAsUpright) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string source = kyv::testing::CorpusPath("qpdf-form-filled-by-acrobat-out.pdf");
  const auto placed = [&](const std::string& in, int rotate) {
    const std::string out = TempPath("quarter_form_label_out.pdf"), back = TempPath("quarter_form_label_back.pdf");
    const auto [run, root, r] = RunParsed(
        Commands(ReplaceCommand("Field", "Fieldfie") + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    EXPECT_EQ(run.status, 0) << run.results;
    EXPECT_TRUE(rotate == 0 || TurnedBack(out, rotate, back));
    std::vector<WordBox> words = test::PdfWordBoxes(rotate == 0 ? out : back);
    std::remove(out.c_str());
    std::remove(back.c_str());
    return words;
  };
  const auto word = [](const std::vector<WordBox>& words, const char* text) {
    const auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
    return it == words.end() ? WordBox{} : *it;
  };
  std::vector<WordBox> upright;
  for (const int rotate : {90, 270}) {
    SCOPED_TRACE("/Rotate " + std::to_string(rotate));
    const std::string upright_pdf = TempPath("quarter_form_0.pdf"), turned_pdf = TempPath("quarter_form_turned.pdf");
    ASSERT_TRUE(UprightAndTurned(source, rotate, upright_pdf, turned_pdf));
    if (upright.empty()) {
      upright = placed(upright_pdf, 0);
      // Upright, the label stays one line before the field.
      ASSERT_FALSE(word(upright, "Fieldfie").text.empty()) << Listed(upright);
      ASSERT_FALSE(word(upright, "abc").text.empty()) << Listed(upright);
      EXPECT_NEAR(word(upright, "Fieldfie").yMin, word(upright, "Text").yMin, 0.5) << Listed(upright);
      EXPECT_LT(word(upright, "Fieldfie").xMax, word(upright, "abc").xMin) << Listed(upright);
    }
    const std::vector<WordBox> turned = placed(turned_pdf, rotate);
    std::remove(upright_pdf.c_str());
    std::remove(turned_pdf.c_str());
    for (const char* text : {"Text", "Fieldfie", "Other", "stuff."}) {
      const WordBox a = word(upright, text), b = word(turned, text);
      ASSERT_FALSE(b.text.empty()) << text << "\n" << Listed(turned);
      EXPECT_NEAR(b.xMin, a.xMin, 0.5) << text << "\n" << Listed(turned);
      EXPECT_NEAR(b.yMin, a.yMin, 0.5) << text << "\n" << Listed(turned);
    }
  }
}

// A column of vertical writing made longer on its page upright and turned
// a quarter by /Rotate 270: the column takes its new characters as
// upright, none held past its foot. Framed as on the page unturned, the
// turned column's room was measured across it, and its last three
// characters were named not shown.
TEST_F(QuarterTurnedParagraphsTest, AVerticalColumnMadeLongerOnAPageTurnedAQuarterShowsItAll) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("qpdf")) GTEST_SKIP() << "qpdf missing";
  const std::string source = kyv::testing::CorpusPath("pdfminer-jo.pdf");
  const std::string upright_pdf = TempPath("quarter_column_0.pdf"), turned_pdf = TempPath("quarter_column_270.pdf");
  ASSERT_TRUE(UprightAndTurned(source, 270, upright_pdf, turned_pdf));
  for (const std::string& in : {upright_pdf, turned_pdf}) {
    SCOPED_TRACE(in);
    const auto [run, root, r] = RunParsed(Commands(
        ReplaceCommand("\u3059\u3079\u3066\u3053\u308C\u3089\u306E\u547D\u984C\u306F",
                       "\u3059\u3079\u3066\u3053\u308C\u3089\u306E\u547D\u984C\u306F\u3059\u3079\u3066"),
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 2u) << run.results;
    EXPECT_EQ(test::ChildText(r[1], "Replaced"), "1") << run.results;
    EXPECT_EQ(run.results.find("not shown"), std::string::npos) << run.results;
  }
  std::remove(upright_pdf.c_str());
  std::remove(turned_pdf.c_str());
}

// The same form's three check box labels "Check Box 1" to "3", one box,
// each made "Checkche Box ..." on the page turned a half: each stays one
// line beside its box as upright. Measured against the page's other lines
// as shown (elsewhere, seen from the label turned upright), the second
// label took the first one's end for its column's and wrapped its "2",
// pushing the third below its check box, the answer OK.
TEST_F(QuarterTurnedParagraphsTest, CheckBoxLabelsMadeLongerOnAPageTurnedAHalfStayOneLineAsUpright) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("qpdf")) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string source = kyv::testing::CorpusPath("qpdf-form-filled-by-acrobat-out.pdf");
  const std::string upright_pdf = TempPath("half_form_0.pdf"), turned_pdf = TempPath("half_form_180.pdf");
  ASSERT_TRUE(UprightAndTurned(source, 180, upright_pdf, turned_pdf));
  const auto placed = [&](const std::string& in, int rotate) {
    const std::string out = TempPath("half_form_out.pdf"), back = TempPath("half_form_back.pdf");
    const auto [run, root, r] = RunParsed(
        Commands(ReplaceCommand("Check", "Checkche") + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    EXPECT_EQ(run.status, 0) << run.results;
    EXPECT_TRUE(rotate == 0 || TurnedBack(out, rotate, back));
    std::vector<WordBox> words = test::PdfWordBoxes(rotate == 0 ? out : back);
    std::remove(out.c_str());
    std::remove(back.c_str());
    return words;
  };
  // The labels' words in reading order: each "Checkche", "Box" and its
  // number where it has one.
  const auto labels = [](const std::vector<WordBox>& words) {
    std::vector<WordBox> out;
    for (const WordBox& w : words) {
      if (w.text == "Checkche" || w.text == "Box" || w.text == "2" || w.text == "3") out.push_back(w);
    }
    return out;
  };
  const std::vector<WordBox> upright = labels(placed(upright_pdf, 0));
  const std::vector<WordBox> turned = labels(placed(turned_pdf, 180));
  std::remove(upright_pdf.c_str());
  std::remove(turned_pdf.c_str());
  ASSERT_EQ(upright.size(), 8u) << Listed(upright);
  // Upright, each label is one line: its words on its first word's line.
  double head = upright.front().yMin;
  for (const WordBox& w : upright) {
    if (w.text == "Checkche") head = w.yMin;
    EXPECT_NEAR(w.yMin, head, 0.5) << w.text << "\n" << Listed(upright);
  }
  ASSERT_EQ(turned.size(), upright.size()) << Listed(turned);
  for (size_t k = 0; k < turned.size(); ++k) {
    EXPECT_EQ(turned[k].text, upright[k].text) << Listed(turned);
    EXPECT_NEAR(turned[k].xMin, upright[k].xMin, 0.5) << turned[k].text << "\n" << Listed(turned);
    EXPECT_NEAR(turned[k].yMin, upright[k].yMin, 0.5) << turned[k].text << "\n" << Listed(turned);
  }
}

}  // namespace
}  // namespace quarter_turned_paragraphs
}  // namespace kyv::Qestra
