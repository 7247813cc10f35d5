// Notes at a page's foot, each a number, a tab and its text under a short
// rule, with the page's body far above: a note made much longer (replaced
// or translated), or the notes set larger, grow up into the free room over the rule (the rule
// going up with them) and none is set smaller or hidden; a note that now
// wraps keeps the notes' measure and hangs its later lines under its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace foot_notes_grow {
namespace {

using test::Commands;
using test::EditPageCommand;
using test::HelveticaFont;
using test::LastTextOid;
using test::OnePagePdf;
using test::PdfWordBoxes;
using test::ReadAll;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

class FootNotesGrowTest : public ServerTest {};

constexpr double kPageHeight = 842, kLeft = 56.8, kNoteText = 73.8, kRuleTop = 106;
const char* const kNotes[] = {"Field notes were kept daily by two observers.",
                              "Readings taken at noon with a calibrated probe.",
                              "See the discussion of gravel beds in the second chapter of the report."};

std::string Text(double x, double y, const std::string& s, double size) {
  char at[64];
  std::snprintf(at, sizeof at, "%.2f %.2f", x, y);
  return "BT /F1 " + std::to_string(int(size)) + " Tf " + at + " Td (" + s + ") Tj ET\n";
}

// An A4 page: two body lines at its top, the rule, three notes under it.
std::string NotesPdf() {
  std::string c;
  c += Text(kLeft, 760, "The river survey began in early spring and lasted until the water level", 11);
  c += Text(kLeft, 746.8, "dropped in late summer, each station visited weekly by two people.", 11);
  c += "56.7 105.5 120.4 0.5 re f\n";
  for (int k = 0; k < 3; ++k) {
    const double y = 93.3 - 17.2 * k;
    c += Text(kLeft, y, std::to_string(k + 1), 10);
    c += Text(kNoteText, y, kNotes[k], 10);
  }
  return OnePagePdf(c, HelveticaFont(), "595 842");
}

struct Line {
  double top, bottom, left, right;
  std::vector<const WordBox*> words;
};

// The words under the body, as lines (y from the page's top); they point
// into `words`.
std::vector<Line> NoteLines(const std::vector<WordBox>& words) {
  std::vector<Line> lines;
  for (const WordBox& w : words) {
    if (w.yMin < 200) continue;
    auto at = std::find_if(lines.begin(), lines.end(), [&](const Line& l) { return std::fabs(l.bottom - w.yMax) < 1; });
    if (at == lines.end()) {
      lines.push_back({w.yMin, w.yMax, w.xMin, w.xMax, {&w}});
    } else {
      at->left = std::min(at->left, w.xMin);
      at->right = std::max(at->right, w.xMax);
      at->top = std::min(at->top, w.yMin);
      at->words.push_back(&w);
    }
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.bottom < b.bottom; });
  return lines;
}

// The rows (points from the page's top) inked at x between a note's
// number and its text, where only the rule prints.
std::vector<int> RuleRows(const std::string& pdf) {
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(test::ReadAll(pdf), {PDF::PDFDraw::kGray});
  std::vector<int> rows;
  for (int y = 0; y < page.height; ++y) {
    if (page.At(68, y)[0] < 128) rows.push_back(y);
  }
  return rows;
}

std::string Listed(const std::vector<Line>& lines) {
  std::string s;
  for (const Line& l : lines) {
    s += "\n  [" + std::to_string(l.left) + " .. " + std::to_string(l.right) + " at " + std::to_string(l.bottom) + "]";
    for (const WordBox* w : l.words) s += " " + w->text;
  }
  return s;
}

TEST_F(FootNotesGrowTest, NotesGrowUpUnderTheirRuleAndKeepTheirMeasureAndHang) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("foot_notes.pdf", NotesPdf());
  const std::vector<WordBox> words_was = PdfWordBoxes(in);
  const std::vector<Line> was = NoteLines(words_was);
  ASSERT_EQ(was.size(), 3u) << Listed(was);
  const double was_height = was[0].bottom - was[0].top;
  const std::string box = LastTextOid(Run(Commands(EditPageCommand(), in)).results);
  ASSERT_FALSE(box.empty());
  int glyphs = 3 + 3 + 2;
  for (const char* n : kNotes) glyphs += int(std::string(n).size());
  const std::string longer =
      "Readings with a very much longer replacement text that runs on for many words with a very much longer "
      "replacement text that runs on for many words with a very much longer replacement text that runs on ";
  // The same note made longer by a translation: its unit's target.
  const std::string xliff = TempPath("foot_notes.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  std::string x = ReadAll(xliff);
  bool translated = false;
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 1)) {
    const size_t end = x.find("</source>", at);
    const size_t target = x.find("<target/>", end);
    if (end == std::string::npos || target == std::string::npos) break;
    std::string source = x.substr(at + 8, end - at - 8);
    if (source.find("Readings") != std::string::npos) {
      source.replace(source.find("Readings"), 8, longer);
      translated = true;
    }
    x.replace(target, 9, "<target>" + source + "</target>");
  }
  ASSERT_TRUE(translated) << x;
  std::ofstream(xliff, std::ios::binary) << x;
  struct Case {
    const char* name;
    std::string command;
    size_t lines;  // the notes' lines after (set larger, the third wraps)
    double size;  // the notes' type after, as the file set it
  } const cases[] = {
      {"a note made much longer",
       "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
       "Readings</Text></From><To><Text>" + longer + "</Text></To></Replace></Command>",
       5, 10},
      {"a note translated much longer",
       "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", 5, 10},
      {"the notes set larger",
       EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + box + "\" Pos=\"0\" GlyphCount=\"" +
           std::to_string(glyphs) + "\"><FontSize>16</FontSize></Command>",
       4, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath("foot_notes_out.pdf");
    const auto [run, root, r] =
        RunParsed(Commands(c.command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    // Nothing set smaller, nothing hidden: every answer is OK.
    for (ezxml_t result : r) {
      for (const std::string& s : Statuses(result)) EXPECT_EQ(s, "OK") << run.results;
    }
    const std::vector<WordBox> words = PdfWordBoxes(out);
    const std::vector<Line> now = NoteLines(words);
    ASSERT_EQ(now.size(), c.lines) << Listed(now);
    // At their size, under the rule, their last line no lower than it was.
    EXPECT_NEAR(now.back().bottom - now.back().top, was_height * c.size / 10, 0.1 * was_height) << Listed(now);
    EXPECT_LE(now.back().bottom, was.back().bottom + 0.5) << Listed(now);
    EXPECT_LT(now.front().top, was.front().top - 5) << Listed(now);
    EXPECT_EQ(now.back().words.back()->text, "report.") << Listed(now);
    // The rule went up with them, over the first note's top with room to
    // spare; nothing is left at its old place.
    const std::vector<int> rule = RuleRows(out);
    ASSERT_FALSE(rule.empty());
    EXPECT_LT(rule.back(), now.front().top - 2) << rule.back();
    EXPECT_LT(rule.back(), kPageHeight - kRuleTop - 5) << rule.back();
    // Every line after a note's first starts under the note's text, and
    // the first's text stands there too, at its number's tab stop, at any
    // size.
    for (const Line& l : now) {
      if (l.words.front()->text.size() > 1) {
        EXPECT_GT(l.left, kNoteText - 0.5) << Listed(now);
      } else if (l.words.size() > 1) {
        EXPECT_NEAR(l.words[1]->xMin, kNoteText, 0.5) << Listed(now);
      }
    }
    if (c.size == 10) {
      // The long note wraps at the notes' measure and its later lines
      // start under its text, not under its number.
      EXPECT_GT(now[1].right, 450) << Listed(now);
      for (size_t k = 2; k < 4; ++k) EXPECT_NEAR(now[k].left, kNoteText, 0.5) << Listed(now);
    }
    std::remove(out.c_str());
  }
  std::remove(xliff.c_str());
  std::remove(in.c_str());
}

}  // namespace
}  // namespace foot_notes_grow
}  // namespace kyv::Qestra
