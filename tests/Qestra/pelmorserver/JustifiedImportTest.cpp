// A justified paragraph stays justified through Translate Import of a longer
// text: every line but its last ends at the measure, whether every line of
// the file spread its word gaps evenly or one line drew a gap wider than
// its others (a word the file placed by itself).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {
namespace justified_import {

using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

constexpr double kLeft = 72, kRight = 540;  // the measure
constexpr double kAdvance = 6;              // Courier 10: 6 points a letter

const char* const kLines[] = {
    "The council will meet on the first Monday of each month to hear",
    "the reports of its members and of the public on the state of the",
    "roads and bridges of the county and on the works planned for the",
    "coming year, and any person may speak for five minutes on a matter",
    "that comes before it once the clerk has read the agenda aloud at",
    "the start.",
};

// Six lines at a pitch of 12, each but the last spread to the measure by
// word spacing; with `uneven`, the fourth line's second gap is drawn 10
// points wider than its others (the spacing of the rest taking it back).
std::string JustifiedPdf(bool uneven) {
  std::string content;
  const int count = int(std::size(kLines));
  for (int k = 0; k < count; ++k) {
    const std::string text = kLines[k];
    const std::string y = std::to_string(700 - 12 * k);
    if (k + 1 == count) {
      content += "BT /F1 10 Tf 0 Tw 72 " + y + " Td (" + text + ") Tj ET\n";
      continue;
    }
    int spaces = 0;
    for (char c : text) spaces += c == ' ' ? 1 : 0;
    const double spare = kRight - kLeft - kAdvance * double(text.size());
    const bool wide = uneven && k == 3;
    const double extra = wide ? 10 : 0;
    char tw[32];
    std::snprintf(tw, sizeof tw, "%.4f", (spare - extra) / spaces);
    if (!wide) {
      content += "BT /F1 10 Tf " + std::string(tw) + " Tw 72 " + y + " Td (" + text + ") Tj ET\n";
    } else {
      // The gap after the second word: 10 points more, as a text array's gap.
      const size_t second = text.find(' ', text.find(' ') + 1) + 1;
      content += "BT /F1 10 Tf " + std::string(tw) + " Tw 72 " + y + " Td [(" + text.substr(0, second) +
                 ") -1000 (" + text.substr(second) + ")] TJ ET\n";
    }
  }
  return OnePagePdf(content, CourierFont());
}

// Every third word (counted from the second) gains five letters: the text
// some 30 % longer.
std::string Lengthened(const std::string& s) {
  std::string out, word;
  int index = 0;
  auto flush = [&] {
    out += word;
    if (index % 3 == 1 && !word.empty() && std::isalpha(static_cast<unsigned char>(word[0]))) {
      out += "xq" + word.substr(0, 3);
    }
    word.clear();
    ++index;
  };
  for (char c : s) {
    if (c == ' ') {
      flush();
      out += ' ';
    } else {
      word += c;
    }
  }
  flush();
  return out;
}

// Each unit's empty target filled with its source lengthened.
std::string Filled(std::string x) {
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 1)) {
    const size_t end = x.find("</source>", at);
    const size_t target = x.find("<target/>", end);
    if (end == std::string::npos || target == std::string::npos) break;
    x.replace(target, 9, "<target>" + Lengthened(x.substr(at + 8, end - at - 8)) + "</target>");
  }
  return x;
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

class JustifiedImportTest : public ServerTest {};

TEST_F(JustifiedImportTest, EveryLineButTheLastEndsAtTheMeasureAfterALongerTranslation) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  for (const bool uneven : {false, true}) {
    SCOPED_TRACE(uneven ? "one uneven line" : "even lines");
    const std::string in = WriteTemp("justified_import_in.pdf", JustifiedPdf(uneven));
    const std::vector<std::vector<WordBox>> before = Lines(test::PdfWordBoxes(in));
    ASSERT_EQ(before.size(), 6u);
    for (size_t k = 0; k + 1 < before.size(); ++k) ASSERT_NEAR(before[k].back().xMax, kRight, 0.05) << k;
    const std::string xliff = TempPath("justified_import.xlf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    const std::string filled = Filled(ReadAll(xliff));
    ASSERT_NE(filled.find("xq"), std::string::npos);
    std::ofstream(xliff, std::ios::binary) << filled;
    const std::string out = TempPath("justified_import_out.pdf");
    const auto run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                      "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                  in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<WordBox> words = test::PdfWordBoxes(out);
    const std::vector<std::vector<WordBox>> lines = Lines(words);
    // The source's loose lines take the longer text in as many lines.
    ASSERT_GE(lines.size(), before.size()) << run.results;
    bool lengthened = false;
    for (const WordBox& w : words) lengthened = lengthened || w.text == "councilxqcou";
    EXPECT_TRUE(lengthened);
    // The full lines share one end, at the measure (the engine's measure
    // stands up to 2 points past where the letters' advances end).
    const double full_end = lines[0].back().xMax;
    EXPECT_NEAR(full_end, kRight, 2.5);
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
      EXPECT_NEAR(lines[k].front().xMin, kLeft, 0.5) << "line " << k;
      EXPECT_NEAR(lines[k].back().xMax, full_end, 0.5) << "line " << k << " ends with " << lines[k].back().text;
    }
    // The last line keeps its natural gaps: it ends short of the measure.
    EXPECT_LT(lines.back().back().xMax, kRight - 6);
    std::remove(in.c_str());
    if (::testing::Test::HasFailure()) return;
    std::remove(out.c_str());
    std::remove(xliff.c_str());
  }
}

// A justified paragraph set to a measure of its own, far short of the
// frame the paragraph below it fills (a right indent), over one set to
// the frame: `words` wrapped greedily at `width` letters, each line but
// the last spread to `right` by word spacing, from `top` down.
std::string JustifiedLines(const std::string& words, size_t width, double right, int top) {
  std::vector<std::string> lines(1);
  std::istringstream in(words);
  for (std::string w; in >> w;) {
    if (!lines.back().empty() && lines.back().size() + 1 + w.size() > width) lines.emplace_back();
    lines.back() += (lines.back().empty() ? "" : " ") + w;
  }
  std::string content;
  for (size_t k = 0; k < lines.size(); ++k) {
    int spaces = 0;
    for (char c : lines[k]) spaces += c == ' ' ? 1 : 0;
    const double spare = right - kLeft - kAdvance * double(lines[k].size());
    char tw[32];
    std::snprintf(tw, sizeof tw, "%.4f", k + 1 < lines.size() && spaces > 0 ? spare / spaces : 0.0);
    content += "BT /F1 10 Tf " + std::string(tw) + " Tw 72 " + std::to_string(top - 12 * int(k)) + " Td (" +
               lines[k] + ") Tj ET\n";
  }
  return content;
}

constexpr double kIndentedRight = 300;
const char* const kIndented =
    "The society kept its plots in good order through the year and the members shared tools seeds and water as "
    "agreed at the spring meeting. The new greenhouse was finished in June and the tomato plants grew well.";
const char* const kFull =
    "The environmental observations of the volunteers were written in notebooks and the measurements of the "
    "temperature and the rain were copied every evening by the registrar of the committee of the observatory.";

// The whole text of the indented paragraph written anew (Replace Text of
// all its words, or Translate Import of its unit): every line the edit
// emptied ended at the paragraph's own measure, and the new text keeps to
// it. Taken for lines that tell no measure, it was set to the frame and
// ran across the empty room beside it.
TEST_F(JustifiedImportTest, AParagraphWrittenAnewKeepsItsRightIndent) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string content = JustifiedLines(kIndented, 38, kIndentedRight, 700) + JustifiedLines(kFull, 78, kRight, 600);
  const std::string in = WriteTemp("indented_anew_in.pdf", OnePagePdf(content, CourierFont()));
  const std::string anew =
      "Our group kept all the plots in good order through the year while members shared tools seeds and water as "
      "agreed at the spring meeting. A new greenhouse was finished in June where tomato plants grew well!";
  const std::string xliff = TempPath("indented_anew.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  std::string x = ReadAll(xliff);
  const size_t target = x.find("<target/>");
  ASSERT_NE(target, std::string::npos) << x;
  x.replace(target, 9, "<target>" + anew + "</target>");
  std::ofstream(xliff, std::ios::binary) << x;
  const std::string out = TempPath("indented_anew_out.pdf");
  const std::string save = "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
  const std::string cases[] = {
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>" + std::string(kIndented) +
          "</Text></From><To><Text>" + anew + "</Text></To></Replace></Command>",
      "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>",
  };
  for (const std::string& edit : cases) {
    SCOPED_TRACE(edit.substr(0, 40));
    const auto run = Run(Commands(edit + save, in));
    ASSERT_EQ(run.status, 0) << run.results;
    int lines_of_it = 0;
    bool has_new = false;
    for (const std::vector<WordBox>& line : Lines(test::PdfWordBoxes(out))) {
      if (line.front().yMin > 792 - 600 - 12) continue;  // the full paragraph below
      ++lines_of_it;
      EXPECT_LT(line.back().xMax, kIndentedRight + 1) << "ends with " << line.back().text;
      for (const WordBox& w : line) has_new = has_new || w.text == "group";
    }
    EXPECT_TRUE(has_new) << run.results;
    EXPECT_GE(lines_of_it, 5);
  }
  for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
}

}  // namespace justified_import
}  // namespace
}  // namespace kyv::Qestra
