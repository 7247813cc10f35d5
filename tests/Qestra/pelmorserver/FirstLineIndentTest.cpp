// A paragraph's first-line indent, however the file draws it (blanks and a
// jump by position to the text, a gap in the text's own positioning, the
// text object's own start, leading spaces), and a hanging indent, stay
// where they were through the edits that set the paragraph anew: Replace
// Text that shortens or lengthens its first line, Set Font Size, Insert
// Text and Translate Import.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ParseResults;
using test::ReadAll;
using test::Results;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

// How the first line is set in (Courier 10, 6 points a letter): its text
// starts at x 108, the later lines' at x 72; a hanging indent the other
// way round.
enum class Indent {
  kBlanksThenJump,  // blank runs of their own, then the text placed at 108
  kGapInArray,      // one blank and a gap of the text array up to 108
  kArrayOpensWithGap,  // the text array opens with the gap
  kOwnStart,        // the text object starts at 108
  kSpaces,          // six spaces before the text
  kHanging,         // the first line at 72, the later ones at 108
  kHangingBlanks,   // the same, each later line a blank at 72 and its text at 108
};

const char* Name(Indent i) {
  switch (i) {
    case Indent::kBlanksThenJump: return "blanks, then a jump";
    case Indent::kGapInArray: return "a blank and a gap in the array";
    case Indent::kArrayOpensWithGap: return "the array opens with the gap";
    case Indent::kOwnStart: return "the text object's own start";
    case Indent::kSpaces: return "leading spaces";
    case Indent::kHanging: return "a hanging indent";
    case Indent::kHangingBlanks: return "a hanging indent after blanks";
  }
  return "";
}

// The blanks the first line starts with.
int Blanks(Indent i) {
  return i == Indent::kSpaces ? 6 : i == Indent::kBlanksThenJump ? 3 : i == Indent::kGapInArray ? 1 : 0;
}

constexpr double kIndented = 108, kMargin = 72;
const char* const kFirst = "Send the cart down to the river bank and bring back a";

// One paragraph of four lines 12 points apart, each its own text object,
// its lines broken at x 432 at the most.
std::string IndentedParagraphPdf(Indent indent) {
  const char* rest[] = {"load of stones for the wall we build along the field where",
                        "sheep graze at noon and rest by the old gate when the sun", "goes down."};
  const std::string first = kFirst;
  std::string content;
  switch (indent) {
    case Indent::kBlanksThenJump:
      content = "BT /F1 10 Tf 72 700 Td (  ) Tj ET\nBT /F1 10 Tf 84 700 Td ( ) Tj ET\n"
                "BT /F1 10 Tf 108 700 Td (" + first + ") Tj ET\n";
      break;
    case Indent::kGapInArray:
      content = "BT /F1 10 Tf 72 700 Td [( ) -3000 (" + first + ")] TJ ET\n";
      break;
    case Indent::kArrayOpensWithGap:
      content = "BT /F1 10 Tf 72 700 Td [-3600 (" + first + ")] TJ ET\n";
      break;
    case Indent::kOwnStart:
    case Indent::kHanging:
    case Indent::kHangingBlanks:
      content = "BT /F1 10 Tf " + std::string(indent == Indent::kOwnStart ? "108" : "72") + " 700 Td (" + first +
                ") Tj ET\n";
      break;
    case Indent::kSpaces:
      content = "BT /F1 10 Tf 72 700 Td (      " + first + ") Tj ET\n";
      break;
  }
  const std::string later = indent == Indent::kHanging || indent == Indent::kHangingBlanks ? "108" : "72";
  for (int k = 0; k < 3; ++k) {
    const std::string y = std::to_string(688 - 12 * k);
    if (indent == Indent::kHangingBlanks) content += "BT /F1 10 Tf 72 " + y + " Td ( ) Tj ET\n";
    content += "BT /F1 10 Tf " + later + " " + y + " Td (" + rest[k] + ") Tj ET\n";
  }
  return OnePagePdf(content, CourierFont());
}

// Each unit's target: its source changed by `change`.
std::string TargetsChangedBy(std::string x, const std::function<std::string(const std::string&)>& change) {
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 1)) {
    const size_t end = x.find("</source>", at);
    const size_t target = x.find("<target/>", end);
    if (end == std::string::npos || target == std::string::npos) break;
    x.replace(target, 9, "<target>" + change(x.substr(at + 8, end - at - 8)) + "</target>");
  }
  return x;
}

std::string Replaced(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The words of each line (by their tops) in order.
std::vector<std::vector<WordBox>> Lines(const std::vector<WordBox>& words) {
  std::vector<std::vector<WordBox>> lines;
  for (const WordBox& w : words) {
    if (lines.empty() || std::fabs(lines.back().front().yMin - w.yMin) > 2) lines.emplace_back();
    lines.back().push_back(w);
  }
  return lines;
}

class FirstLineIndentTest : public ServerTest {
 protected:
  // The command that changes the paragraph, for the box `oid` of `in`;
  // empty (with a failure) where it cannot be made.
  std::string Edit(const std::string& edit, const std::string& in, const std::string& oid, Indent indent) {
    const std::string replace = "<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Replace>"
                                "<MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>";
    if (edit == "shorter") return replace + "bring</Text></From><To><Text>get</Text></To></Replace></Command>";
    if (edit == "longer") {
      return replace + "cart</Text></From><To><Text>big wooden farm cart</Text></To></Replace></Command>";
    }
    if (edit == "first word") {
      // Over the whole file, the paragraph's first word itself.
      return "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
             "Send</Text></From><To><Text>Haul</Text></To></Replace></Command>";
    }
    if (edit == "font size") {
      return "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"1000\"><FontSize>11"
             "</FontSize></Command>";
    }
    if (edit == "insert") {
      // After "Send": the first line's blanks and its first word.
      return "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"" + std::to_string(Blanks(indent) + 4) +
             "\"><Text> and load</Text></Command>";
    }
    if (edit == "translate") {
      const std::string xliff = TempPath("first_indent.xlf");
      if (Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status != 0) {
        ADD_FAILURE() << "export";
        return "";
      }
      const std::string changed = TargetsChangedBy(ReadAll(xliff), [](const std::string& s) {
        return Replaced(s, "cart", "big wooden farm cart");
      });
      std::ofstream(xliff, std::ios::binary) << changed;
      return "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>";
    }
    ADD_FAILURE() << edit;
    return "";
  }
};

// Each edit that sets the paragraph anew keeps its first line's text at x
// 108 and its later lines' at 72 (a hanging indent the other way round),
// with every word there. Set from the blanks' own width, the first line of
// blanks and a jump started at 78 or 90 under OK, and the paragraph wrapped
// anew around it.
TEST_F(FirstLineIndentTest, TheIndentStaysThroughEachEditThatSetsTheParagraphAnew) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const char* edits[] = {"shorter", "longer", "first word", "font size", "insert", "translate"};
  for (const Indent indent : {Indent::kBlanksThenJump, Indent::kGapInArray, Indent::kArrayOpensWithGap,
                              Indent::kOwnStart, Indent::kSpaces, Indent::kHanging, Indent::kHangingBlanks}) {
    const std::string in = WriteTemp("first_indent_in.pdf", IndentedParagraphPdf(indent));
    const std::vector<WordBox> before = test::PdfWordBoxes(in);
    const std::vector<std::vector<WordBox>> lines_before = Lines(before);
    ASSERT_EQ(lines_before.size(), 4u) << Name(indent);
    const bool hanging = indent == Indent::kHanging || indent == Indent::kHangingBlanks;
    const double first_at = hanging ? kMargin : kIndented;
    const double later_at = hanging ? kIndented : kMargin;
    ASSERT_NEAR(lines_before[0].front().xMin, first_at, 0.05) << Name(indent);
    const std::string oid = FirstTextBoxOid(in);
    for (const char* edit : edits) {
      SCOPED_TRACE(std::string(Name(indent)) + ", " + edit);
      const std::string command = Edit(edit, in, oid, indent);
      ASSERT_FALSE(command.empty());
      const std::string out = TempPath("first_indent_out.pdf");
      const auto run = Run(Commands(test::EditPageCommand() + command + "<Command Name=\"SavePDF\"><File>" + out +
                                        "</File></Command>",
                                    in));
      ASSERT_EQ(run.status, 0) << run.results;
      auto root = ParseResults(run.results);
      const auto results = Results(root.get());
      ASSERT_EQ(results.size(), 4u) << run.results;
      EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"OK"}) << run.results;
      const std::vector<WordBox> after = test::PdfWordBoxes(out);
      const std::vector<std::vector<WordBox>> lines = Lines(after);
      ASSERT_GE(lines.size(), 3u);
      // The edit took effect: the words it gave are there.
      const std::string given = edit == std::string("shorter")      ? "get"
                                : edit == std::string("first word") ? "Haul"
                                : edit == std::string("insert")     ? "and"
                                                                    : "wooden";
      if (edit != std::string("font size")) {
        bool found = false;
        for (const WordBox& w : after) found = found || w.text == given;
        EXPECT_TRUE(found) << given;
      }
      // Each line's text where it stood; a size change moves it on by what
      // the blanks before it grew (0.6 points each), and no more.
      const int blanks = Blanks(indent);
      const double grown = edit == std::string("font size") ? 0.6 * blanks : 0;
      EXPECT_NEAR(lines[0].front().xMin, first_at + grown, 0.1) << lines[0].front().text;
      const double later_grown = edit == std::string("font size") && indent == Indent::kHangingBlanks ? 0.6 : 0;
      for (size_t k = 1; k < lines.size(); ++k) {
        EXPECT_NEAR(lines[k].front().xMin, later_at + later_grown, 0.1) << "line " << k;
      }
      // Every line within the box (to x 540).
      for (const auto& line : lines) EXPECT_LT(line.back().xMax, 540.5) << line.back().text;
      std::remove(out.c_str());
    }
    std::remove(in.c_str());
  }
}


// The words of page 1 of a file opened with the password "test".
std::vector<WordBox> ProtectedWordBoxes(const std::string& pdf) {
  const std::string html = TempPath("first_indent_words.html");
  if (std::system(("pdftotext -q -upw test -f 1 -l 1 -bbox-layout '" + pdf + "' '" + html + "'").c_str()) != 0) return {};
  std::vector<WordBox> words = test::ReadWordBoxes(html);
  std::remove(html.c_str());
  return words;
}

// The words after the heading "Summary:", to the first word of the next
// heading ("Major").
std::vector<WordBox> SummaryWords(const std::vector<WordBox>& words) {
  std::vector<WordBox> out;
  bool in = false;
  for (const WordBox& w : words) {
    if (w.text == "Major") break;
    if (in) out.push_back(w);
    in = in || w.text == "Summary:";
  }
  return out;
}

// A password-protected file's paragraph set in by blank runs of their own
// and a jump to its text at x 125.28, its later lines from x 90: a Replace
// in its first line that shortens or lengthens it, and one of its first
// word, keep the first word at 125.28 and the later lines at 90. Set from
// the blanks' own width, its first word moved to 98.99 under OK.
TEST_F(FirstLineIndentTest, AProtectedFilesIndentDrawnAsBlankRunsStaysThroughReplace) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = kyv::testing::CorpusPath("plumber-password-example.pdf");
  const std::vector<WordBox> before = SummaryWords(ProtectedWordBoxes(in));
  ASSERT_GT(before.size(), 20u);
  ASSERT_EQ(before.front().text, "Backup4all\u2019s");
  ASSERT_NEAR(before.front().xMin, 125.28, 0.05);
  const struct {
    const char* from;
    const char* to;
  } cases[] = {{"licensing", "licence"}, {"licensing", "licensing scheme"}, {"Backup4all\u2019s", "Its"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const std::string out = TempPath("first_indent_protected.pdf");
    const auto run = Run("<PelmorServer><Input><File Password=\"test\">" + in + "</File></Input><Commands>" +
                         test::EditPageCommand() +
                         "<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Replace>"
                         "<MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" + c.from +
                         "</Text></From><To><Text>" + c.to + "</Text></To></Replace></Command>"
                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command></Commands></PelmorServer>");
    ASSERT_EQ(run.status, 0) << run.results;
    auto root = ParseResults(run.results);
    const auto results = Results(root.get());
    ASSERT_EQ(results.size(), 4u) << run.results;
    EXPECT_EQ(ChildText(results[2], "Replaced"), "1");
    const std::vector<WordBox> after = SummaryWords(ProtectedWordBoxes(out));
    const std::vector<std::vector<WordBox>> lines = Lines(after);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NEAR(lines[0].front().xMin, 125.28, 0.05) << lines[0].front().text;
    for (size_t k = 1; k < lines.size(); ++k) EXPECT_NEAR(lines[k].front().xMin, 90, 0.05) << "line " << k;
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
