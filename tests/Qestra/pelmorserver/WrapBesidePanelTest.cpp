// A paragraph wrapped round a filled panel keeps its shape after an edit:
// the lines beside the panel keep their narrow measure, the lines under it
// the full one, for a word replaced and for a longer translation alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// The panel: filled from x 300 to 540, y 560 to 700, with text of its own.
constexpr double kPanelLeft = 300, kPanelFoot = 560, kPanelTop = 700;

// Helvetica's advance of a lower-case word at 10 points.
double WordWidth(const std::string& w) {
  static const int kAdvance[26] = {556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833,
                                   556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500};
  double width = 0;
  for (const char c : w) width += c >= 'a' && c <= 'z' ? kAdvance[c - 'a'] / 100.0 : 2.78;
  return width;
}

// Words of 16 points or more each: a line broken before one of them at
// 290 had no room for it before the panel, less a gap of an em.
const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = {
      "cells",  "grow",   "and",     "divide", "among",   "many",    "organs", "where",  "they",   "become",
      "shaped", "before", "moving",  "across", "borders", "between", "zones",  "which",  "change", "slowly",
      "during", "years",  "growth",  "begins", "anew",    "when",    "nerves", "reach",  "deeper", "layers"};
  return words;
}

// The text of a paragraph's lines wrapped greedily at the measures given,
// one a line; the last line takes what is left of `count` words.
std::vector<std::string> Wrap(const std::vector<double>& measures, size_t count) {
  std::vector<std::string> lines;
  size_t w = 0;
  for (const double measure : measures) {
    std::string line;
    double width = 0;
    while (w < count) {
      const std::string& next = Words()[w % Words().size()];
      const double grown = line.empty() ? WordWidth(next) : width + 2.78 + WordWidth(next);
      if (!line.empty() && grown > measure) break;
      line += (line.empty() ? "" : " ") + next;
      width = grown;
      ++w;
    }
    lines.push_back(line);
  }
  return lines;
}

// Twelve lines wrapped at 218 points from x 72 beside the panel (their
// ends ragged, the next word's room cut short by the panel), then `under`
// full lines under it wrapped at 468, each line its own text object. With
// `split` the first four lines are a paragraph of their own, wholly
// beside the panel: one of them short before a long word (under a third
// of the box wide), its last ending a sentence.
std::string WrappedBesidePanelPdf(int under, bool split) {
  std::vector<std::string> lines;
  if (split) {
    lines = {"cells grow and divide among many organs where", "they become shaped before moving across",
             "many organs where they become", "characteristically slowly during years."};
  }
  std::vector<double> measures(split ? 8 : 12, 218);
  for (int k = 0; k < under; ++k) measures.push_back(468);
  for (std::string& line : Wrap(measures, under > 0 ? 130 : 80)) lines.push_back(line);
  if (split) lines[4][0] = 'C';  // the next paragraph opens with a capital
  std::string content = "0.8 0.925 1 rg 300 560 240 140 re f 0 g\n";
  for (int k = 0; k < 8; ++k) {
    content += "BT /F1 10 Tf 310 " + std::to_string(685 - 14 * k) + " Td (Key finding " + std::to_string(k + 1) +
               " of the grant.) Tj ET\n";
  }
  for (size_t k = 0; k < lines.size(); ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(690 - 12 * int(k)) + " Td (" + lines[k] + ") Tj ET\n";
  }
  return OnePagePdf(content, HelveticaFont());
}

// Each unit's target: its source with every third word given twice (a
// third longer), for the units of ten words or more (not the panel's).
std::string ParagraphGrown(std::string x) {
  for (size_t at = x.find("<source>"); at != std::string::npos; at = x.find("<source>", at + 1)) {
    const size_t end = x.find("</source>", at);
    const size_t target = x.find("<target/>", end);
    if (end == std::string::npos || target == std::string::npos) break;
    const std::string source = x.substr(at + 8, end - at - 8);
    if (std::count(source.begin(), source.end(), ' ') < 9) continue;
    std::string grown;
    int n = 0;
    size_t from = 0;
    while (from < source.size()) {
      size_t to = source.find(' ', from);
      if (to == std::string::npos) to = source.size();
      const std::string word = source.substr(from, to - from);
      grown += word + (word.empty() || n++ % 3 != 1 ? "" : " " + word) + (to < source.size() ? " " : "");
      from = to + 1;
    }
    x.replace(target, 9, "<target>" + grown + "</target>");
  }
  return x;
}

// A word replaced by a longer one in a line beside the panel, or in one
// under it, and the paragraph translated a third longer, with lines under
// the panel or wholly beside it: no word of the paragraph runs under the
// panel, the edit says no line was hidden or overset, and lines under the
// panel still take the full measure.
// Read as lines each ended by a break (the next word had room in the box),
// the line the edit carried a word onto was set to the box's full width
// and ran under the panel, with a warning that it did.
TEST_F(ServerTest, AParagraphWrappedBesideAPanelKeepsItsShapeAfterAnEdit) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const struct {
    const char* name;
    const char* from;  // the word replaced; none: the paragraph translated
    const char* to;
    int under;   // full lines under the panel
    bool split;  // a paragraph wholly beside the panel before it
  } cases[] = {
      {"a word beside the panel", "organs", "organisms of every kind", 4, false},
      {"a word beside the panel and under it", "deeper", "ever deeper", 4, false},
      {"translated a third longer", nullptr, nullptr, 4, false},
      {"wholly beside the panel, translated a third longer", nullptr, nullptr, 0, false},
      {"a paragraph wholly beside the panel over one under it, translated", nullptr, nullptr, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("wrap_panel.pdf", WrappedBesidePanelPdf(c.under, c.split));
    const std::string xliff = TempPath("wrap_panel.xlf"), out = TempPath("wrap_panel_out.pdf");
    std::string edit;
    if (c.from) {
      edit = std::string("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
                         "<From><Text>") +
             c.from + "</Text></From><To><Text>" + c.to + "</Text></To></Replace></Command>";
    } else {
      ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status,
                0);
      const std::string x = ParagraphGrown(ReadAll(xliff));
      ASSERT_NE(x.find("<target>cells grow grow"), std::string::npos) << x;
      std::ofstream(xliff, std::ios::binary) << x;
      edit = "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>";
    }
    const auto run = Run(Commands(edit + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("Overset"), std::string::npos) << run.results;
    EXPECT_EQ(run.results.find("Hidden"), std::string::npos) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    int beside = 0;
    double widest_under = 0;
    for (const test::WordBox& w : words) {
      const bool at_panel = w.yMax > 792 - kPanelTop && w.yMin < 792 - kPanelFoot;
      if (at_panel && w.xMin >= kPanelLeft) continue;  // the panel's own text
      if (at_panel) {
        EXPECT_LE(w.xMax, kPanelLeft) << w.text << " at " << w.yMin << "\n" << run.results;
        ++beside;
      } else {
        widest_under = std::max(widest_under, w.xMax);
      }
    }
    EXPECT_GT(beside, 30) << test::ListedWordBoxes(words);
    if (c.under > 0) {
      EXPECT_GT(widest_under, 480) << test::ListedWordBoxes(words);
    }
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
