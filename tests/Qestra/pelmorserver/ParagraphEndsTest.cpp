// Where a paragraph ends when its box's lines do not show a measure: a
// short paragraph whose one line is the box's widest, over the next one
// with no space between them, and a slide's outline whose items each
// stand at their own indent after their own mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace paragraph_ends {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::HelveticaWidth;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

bool HaveWordBoxTool() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

std::string Fixed(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

std::string Listed(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += "[" + p + "] ";
  return out;
}

std::string Listed(const std::vector<test::WordBox>& words) {
  std::string out;
  for (const test::WordBox& w : words) out += w.text + " @" + Fixed(w.xMin) + "," + Fixed(w.yMin) + "\n";
  return out;
}

const test::WordBox* Find(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

bool Has(const std::vector<std::string>& sources, const std::string& s) {
  return std::find(sources.begin(), sources.end(), s) != sources.end();
}

// One line at 11 points from x 57, its words in capitals set as small
// capitals when asked: the first capital at 11 points, the rest at 9.
std::string MinutesLine(const std::string& text, double y, bool small_capitals) {
  if (!small_capitals) return "BT /F1 11 Tf 57 " + Fixed(y) + " Td (" + text + ") Tj ET\n";
  std::string out = "BT 57 " + Fixed(y) + " Td ";
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    const bool capitals = text[i] >= 'A' && text[i] <= 'Z' && i + 1 < text.size() && text[i + 1] >= 'A' &&
                          text[i + 1] <= 'Z';
    if (capitals) {
      while (j < text.size() && text[j] >= 'A' && text[j] <= 'Z') ++j;
      out += "/F1 11 Tf (" + text.substr(i, 1) + ") Tj /F1 9 Tf (" + text.substr(i + 1, j - i - 1) + ") Tj ";
    } else {
      while (j < text.size() && !(text[j] >= 'A' && text[j] <= 'Z' && j + 1 < text.size() && text[j + 1] >= 'A' &&
                                  text[j + 1] <= 'Z')) {
        ++j;
      }
      out += "/F1 11 Tf (" + text.substr(i, j - i) + ") Tj ";
    }
    i = j;
  }
  return out + "ET\n";
}

using ParagraphEndsTest = ServerTest;

// Four short paragraphs set one under the other with no space between
// them, the first line the box's widest and ending a sentence before
// "Minutes", on a page with nothing beside them: as wide as its widest
// line the box had no room for "Minutes" there, yet the page had. The
// export makes the first line a unit of its own, and a longer word in it
// leaves "Minutes" at the start of its own line, with or without small
// capitals in the first line.
TEST_F(ParagraphEndsTest, AWidestLineEndingASentenceEndsItsParagraph) {
  if (!HaveWordBoxTool()) GTEST_SKIP() << "pdftotext missing";
  const std::vector<std::string> lines = {"The GARDEN SOCIETY met on Tuesday with MRS JONES in the chair.",
                                          "Minutes by the secretary and two guests.",
                                          "Apologies were received from MR SMITH.", "Next meeting: Friday."};
  for (const bool small_capitals : {false, true}) {
    SCOPED_TRACE(small_capitals ? "small capitals" : "one size");
    std::string content;
    double y = 760;
    for (const std::string& l : lines) {
      content += MinutesLine(l, y, small_capitals && &l == &lines.front());
      y -= 12.6;
    }
    const std::string in = WriteTemp("para_ends_minutes.pdf", OnePagePdf(content, HelveticaFont()));
    const std::string xliff = TempPath("para_ends_minutes.xlf");
    const ServerRun exported =
        Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(exported.status, 0) << exported.results;
    const std::vector<std::string> sources = test::XliffSources(ReadAll(xliff));
    bool first_alone = false, second_alone = false;
    for (const std::string& s : sources) {
      first_alone = first_alone || (s.find("Tuesday") != std::string::npos && s.find("Minutes") == std::string::npos);
      second_alone = second_alone || s == lines[1];
    }
    EXPECT_TRUE(first_alone) << Listed(sources);
    EXPECT_TRUE(second_alone) << Listed(sources);
    const std::string out = TempPath("para_ends_minutes_edited.pdf");
    const ServerRun run = Run(Commands(
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
        "Tuesday</Text></From><To><Text>Tuesday evening</Text></To></Replace></Command>"
        "<Command Name=\"SavePDF\"><File>" +
            out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_NE(run.results.find("<Replaced>1</Replaced>"), std::string::npos) << run.results;
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
    const test::WordBox* was = Find(before, "Minutes");
    const test::WordBox* now = Find(after, "Minutes");
    const test::WordBox* chair = Find(after, "chair.");
    const test::WordBox* the = Find(after, "The");
    ASSERT_TRUE(was && now && chair && the) << Listed(after);
    EXPECT_NEAR(now->xMin, was->xMin, 0.5) << Listed(after);
    EXPECT_NEAR(now->yMin, was->yMin, 0.5) << Listed(after);
    EXPECT_NEAR(chair->yMin, the->yMin, 0.5) << Listed(after);
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// Prose wrapped greedily to a narrow column (from x 72, nothing beside it
// up to the margin) whose widest line ends a sentence before a capital:
// its other lines, wrapped where their next word did not fit, show the
// measure, and the paragraph stays one unit.
TEST_F(ParagraphEndsTest, ANarrowColumnWrappedAtASentenceStaysOneParagraph) {
  const std::string text =
      "The canal was cut by hand. Men dug it in the wet months of the year. The huts stood along the line. "
      "Each mile took a season. The works moved on as the miles were done. Boats came up from the river.";
  std::vector<std::string> lines;
  // The first measure whose widest line ends a sentence before the next
  // line's capital, with two lines or more wrapped besides.
  for (double measure = 150; measure < 260 && lines.empty(); measure += 1) {
    std::vector<std::string> wrapped;
    std::string line, word;
    const auto take = [&]() {
      if (word.empty()) return;
      const std::string longer = line.empty() ? word : line + " " + word;
      if (!line.empty() && HelveticaWidth(longer, 11) > measure) {
        wrapped.push_back(line);
        line = word;
      } else {
        line = longer;
      }
      word.clear();
    };
    for (char c : text + " ") {
      if (c == ' ') take();
      else word += c;
    }
    if (!line.empty()) wrapped.push_back(line);
    size_t widest = 0;
    for (size_t k = 1; k < wrapped.size(); ++k) {
      if (HelveticaWidth(wrapped[k], 11) > HelveticaWidth(wrapped[widest], 11)) widest = k;
    }
    if (wrapped.size() >= 4 && widest + 1 < wrapped.size() && wrapped[widest].back() == '.') lines = wrapped;
  }
  ASSERT_FALSE(lines.empty());
  std::string content;
  double y = 700;
  for (const std::string& l : lines) {
    content += "BT /F1 11 Tf 72 " + Fixed(y) + " Td (" + l + ") Tj ET\n";
    y -= 13;
  }
  const std::string in = WriteTemp("para_ends_column.pdf", OnePagePdf(content, HelveticaFont()));
  const std::string xliff = TempPath("para_ends_column.xlf");
  const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<std::string> sources = test::XliffSources(ReadAll(xliff));
  EXPECT_TRUE(Has(sources, text)) << Listed(sources) << "\n" << Listed(lines);
  for (const std::string& f : {in, xliff}) std::remove(f.c_str());
}

// A paragraph of two lines, its first ending a sentence before a capital,
// over another paragraph of the same column wrapped to the first line's
// width, further down: that paragraph shows the column's measure, which the first line
// fills, and the two lines stay one unit.
TEST_F(ParagraphEndsTest, AColumnsOtherParagraphsShowTheMeasureAWidestLineFills) {
  const std::string first = "Table 1 gives a summary of the processes that this text sets out.";
  const std::string second = "The full account of them is given in the annexes.";
  const double measure = HelveticaWidth(first, 11) + 1;
  ASSERT_LT(measure, 0.75 * (555 - 57));
  const std::string below =
      "Each process is set out in its own annex, with the tables that it uses and the order in which its "
      "parts are read, so that a reader may take them one at a time and in any order that suits the task.";
  std::vector<std::string> lines;
  std::string line, word;
  const auto take = [&]() {
    if (word.empty()) return;
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && HelveticaWidth(longer, 11) > measure) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    word.clear();
  };
  for (char c : below + " ") {
    if (c == ' ') take();
    else word += c;
  }
  if (!line.empty()) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  std::string content = MinutesLine(first, 700, false) + MinutesLine(second, 687.4, false);
  double y = 560;
  for (const std::string& l : lines) {
    content += MinutesLine(l, y, false);
    y -= 12.6;
  }
  const std::string in = WriteTemp("para_ends_measure.pdf", OnePagePdf(content, HelveticaFont()));
  const std::string xliff = TempPath("para_ends_measure.xlf");
  const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<std::string> sources = test::XliffSources(ReadAll(xliff));
  EXPECT_TRUE(Has(sources, first + " " + second)) << Listed(sources);
  EXPECT_TRUE(Has(sources, below)) << Listed(sources);
  for (const std::string& f : {in, xliff}) std::remove(f.c_str());
}

// A slide's outline of five levels at one size and leading, each item's
// mark (a bullet, an en dash, a guillemet) 36 points further in than the
// last, its text 18 points after the mark; then an item wrapped to a second line hanging
// under its text. Each level is a unit of its own and the wrapped item is
// one; a longer level-4 item leaves the level-5 item on a line of its own
// under it, its mark where it stood.
TEST_F(ParagraphEndsTest, EachOutlineLevelIsAParagraphOfItsOwn) {
  if (!HaveWordBoxTool()) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* mark;  // WinAnsi
    const char* text;
  } items[] = {{"\\225", "Level 1"}, {"\\226", "Level 2"}, {"\\225", "Level 3"}, {"\\226", "Level 4"},
               {"\\273", "Level 5"}};
  std::string content;
  double x = 100, y = 560;
  for (const auto& item : items) {
    content += "BT /F1 18 Tf " + Fixed(x) + " " + Fixed(y) + " Td (" + item.mark + ") Tj ET\n";
    content += "BT /F1 18 Tf " + Fixed(x + 18) + " " + Fixed(y) + " Td (" + item.text + ") Tj ET\n";
    x += 36;
    y -= 21.6;
  }
  y -= 20;
  content += "BT /F1 18 Tf 100 " + Fixed(y) + " Td (\\225) Tj ET\n";
  content += "BT /F1 18 Tf 118 " + Fixed(y) + " Td (An item of the slide whose words run on) Tj ET\n";
  content += "BT /F1 18 Tf 118 " + Fixed(y - 21.6) + " Td (under its own text) Tj ET\n";
  const std::string in = WriteTemp("para_ends_outline.pdf", OnePagePdf(content, HelveticaFont(), "792 612"));
  const std::string xliff = TempPath("para_ends_outline.xlf");
  const ServerRun exported = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(exported.status, 0) << exported.results;
  const std::vector<std::string> sources = test::XliffSources(ReadAll(xliff));
  for (const auto& item : items) {
    SCOPED_TRACE(item.text);
    int holding = 0;
    for (const std::string& s : sources) {
      if (s.find("Level") == std::string::npos) continue;
      if (s.find(item.text) != std::string::npos) {
        ++holding;
        // The unit holds its own level alone.
        size_t levels = 0;
        for (size_t at = s.find("Level"); at != std::string::npos; at = s.find("Level", at + 1)) ++levels;
        EXPECT_EQ(levels, 1u) << s;
      }
    }
    EXPECT_EQ(holding, 1) << Listed(sources);
  }
  bool wrapped_whole = false;
  for (const std::string& s : sources) {
    wrapped_whole = wrapped_whole || s.find("words run on under its own text") != std::string::npos;
  }
  EXPECT_TRUE(wrapped_whole) << Listed(sources);
  const std::string out = TempPath("para_ends_outline_edited.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>4"
      "</Text></From><To><Text>four and a bit more</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" +
          out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(run.results.find("<Replaced>1</Replaced>"), std::string::npos) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  const test::WordBox* was = Find(before, "\xC2\xBB");
  const test::WordBox* now = Find(after, "\xC2\xBB");
  const test::WordBox* four = Find(after, "four");
  const test::WordBox* five = Find(after, "5");
  ASSERT_TRUE(was && now && four && five) << Listed(after);
  EXPECT_NEAR(now->xMin, was->xMin, 0.5) << Listed(after);
  EXPECT_GT(now->yMin, four->yMin + 10) << Listed(after);
  EXPECT_NEAR(five->yMin, now->yMin, 2) << Listed(after);
  EXPECT_GT(five->xMin, now->xMax) << Listed(after);
  for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
}

}  // namespace
}  // namespace paragraph_ends
}  // namespace kyv::Qestra
