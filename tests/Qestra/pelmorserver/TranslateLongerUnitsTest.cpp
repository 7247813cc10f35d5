// A translation longer than its source (every third word grown by five
// letters, about 30 % more text) goes back into a page of a centred heading
// over a justified paragraph: the paragraph stays under the heading, keeps
// the distance between its lines, and the heading stays shown on its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::FilledTargets;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

// The page's words grouped into lines by their top, top to bottom.
std::vector<std::vector<WordBox>> Lines(std::vector<WordBox> words) {
  std::sort(words.begin(), words.end(), [](const WordBox& a, const WordBox& b) {
    return std::fabs(a.yMin - b.yMin) > 0.5 ? a.yMin < b.yMin : a.xMin < b.xMin;
  });
  std::vector<std::vector<WordBox>> lines;
  for (const WordBox& w : words) {
    if (lines.empty() || std::fabs(lines.back().front().yMin - w.yMin) > 0.5) lines.emplace_back();
    lines.back().push_back(w);
  }
  return lines;
}

// Word boxes that cover each other by more than a third of the smaller.
int Overlaps(const std::vector<WordBox>& words) {
  int n = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = i + 1; j < words.size(); ++j) {
      const WordBox &a = words[i], &b = words[j];
      const double ix = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
      const double iy = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
      if (ix <= 0 || iy <= 0) continue;
      const double small = std::min((a.xMax - a.xMin) * (a.yMax - a.yMin), (b.xMax - b.xMin) * (b.yMax - b.yMin));
      if (ix * iy > small / 3) ++n;
    }
  }
  return n;
}

class TranslateLongerTest : public ServerTest {
 protected:
  // Export, fill the targets longer, import and save; the import's answer.
  ServerRun TranslateLonger(const std::string& in, const std::string& out, const std::string& name) {
    const std::string xliff = TempPath(name + ".xlf"), grown = TempPath(name + "_grown.xlf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    if (run.status != 0) return run;
    std::ofstream(grown, std::ios::binary) << FilledTargets(ReadAll(xliff));
    run = Run(Commands("<Command Name=\"Translate Import\"><File>" + grown +
                           "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                       in));
    std::remove(xliff.c_str());
    std::remove(grown.c_str());
    return run;
  }
};

const char* const kBody[] = {
    "The board of the county will hold a public hearing on the new",
    "plan for the roads and the bridges of the north valley, as the",
    "law asks of it each year before the budget is set. All who",
    "live in the valley may come and speak, or send a letter to the",
    "clerk before the day of the hearing. The plan may be read at",
    "the town hall and at the library, where copies are kept for",
    "those who wish to take one home with them. The hearing starts",
    "at seven in the evening in the large room of the town hall."};

// A heading centred on the page over a paragraph of eight lines of Courier
// 12 at 14 points apart, each line but the last justified to x 72..540 by
// its word spacing.
std::string NoticePdf() {
  const std::string heading = "NOTICE OF PUBLIC HEARING";
  const double heading_x = 306 - 0.5 * 7.2 * double(heading.size());
  char line[512];
  std::snprintf(line, sizeof line, "BT /F1 12 Tf %.2f 720 Td (%s) Tj ET\n", heading_x, heading.c_str());
  std::string content = line;
  for (int k = 0; k < 8; ++k) {
    const std::string text = kBody[k];
    const int spaces = int(std::count(text.begin(), text.end(), ' '));
    const double tw = k == 7 ? 0 : (468 - 7.2 * double(text.size())) / spaces;
    std::snprintf(line, sizeof line, "BT /F1 12 Tf %.4f Tw 72 %d Td (%s) Tj ET\n", tw, 690 - 14 * k, text.c_str());
    content += line;
  }
  return OnePagePdf(content, CourierFont());
}

// The heading's words on one line above the body, the body's lines a
// constant distance apart, and no word over another. With `by_glyph` the
// reader took each glyph as a word of its own (a vertical-mode font set
// across), whose boxes, a square of the size each, cover their neighbours:
// the line's text is read joined, and the overlaps are not counted.
void ExpectHeadingOverSpacedBody(const std::vector<WordBox>& words, double pitch, const std::string& first_body_word,
                                 bool by_glyph = false) {
  const std::vector<std::vector<WordBox>> lines = Lines(words);
  ASSERT_GE(lines.size(), 3u);
  // The heading stays the page's first line, whole.
  std::string heading;
  for (const WordBox& w : lines.front()) heading += (heading.empty() || by_glyph ? "" : " ") + w.text;
  EXPECT_EQ(heading.rfind(by_glyph ? "NOTICEOF" : "NOTICE OF", 0), 0u) << heading;
  EXPECT_NE(heading.find("HEARING"), std::string::npos) << heading;
  // The body starts below it, on its own line.
  ASSERT_FALSE(lines[1].empty());
  std::string body;
  for (const WordBox& w : lines[1]) body += (body.empty() || by_glyph ? "" : " ") + w.text;
  EXPECT_EQ(body.rfind(first_body_word, 0), 0u) << body;
  EXPECT_GT(lines[1].front().yMin, lines.front().front().yMax - 0.5);
  // The body's lines stand as far apart as they did.
  for (size_t k = 2; k < lines.size(); ++k) {
    EXPECT_NEAR(lines[k].front().yMin - lines[k - 1].front().yMin, pitch, 0.1) << "line " << k;
  }
  if (!by_glyph) {
    EXPECT_EQ(Overlaps(words), 0);
  }
}

TEST_F(TranslateLongerTest, ALongerTranslationKeepsTheParagraphUnderItsHeadingAndItsLineSpacing) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("longer_notice.pdf", NoticePdf());
  const std::string out = TempPath("longer_notice_out.pdf");
  const ServerRun run = TranslateLonger(in, out, "longer_notice");
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("prints over"), std::string::npos) << run.results;
  EXPECT_EQ(run.results.find("not shown"), std::string::npos) << run.results;
  // The size is not reduced, so the pitch stays 14.
  EXPECT_EQ(run.results.find("reduced"), std::string::npos) << run.results;
  const std::vector<WordBox> words = test::PdfWordBoxes(out);
  bool grown = false;
  for (const WordBox& w : words) grown = grown || w.text == "boardxqboa";
  EXPECT_TRUE(grown);
  ExpectHeadingOverSpacedBody(words, 14, "The");
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The same page as a word processor wrote it: a subset font in vertical
// mode set across glyph by glyph, lacking the letter x, and a paragraph
// holding characters no single installed face shows with the rest (its
// new text goes in by runs of several fonts). The runs' first step set the
// paragraph as one line, which then took 1.2 of the size as its pitch
// (16.78 points for 24.42) and lost its justification; the heading, set
// back from its fallback into its own font, ran down the page glyph by
// glyph and was held out of sight, over the body.
TEST_F(TranslateLongerTest, ALongerTranslationInFallbackFontsKeepsTheHeadingAndTheBodysPitch) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = testing::CorpusPath("pdfbox-PDFBOX-3127-RAU4G6QMOVRYBISJU7R6MOVZCRFU.pdf");
  const std::string out = TempPath("longer_vertical_out.pdf");
  const ServerRun run = TranslateLonger(in, out, "longer_vertical");
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(run.results.find("U+0078"), std::string::npos) << run.results;
  EXPECT_EQ(run.results.find("prints over"), std::string::npos) << run.results;
  EXPECT_EQ(run.results.find("not shown"), std::string::npos) << run.results;
  std::vector<WordBox> words = test::PdfWordBoxes(out);
  // The body's brackets (turned vertical forms, read as the brackets they
  // show) and the letters x stand in fonts of their own, apart from their
  // line's words: only the words are read.
  words.erase(std::remove_if(words.begin(), words.end(),
                             [](const WordBox& w) {
                               return w.text.empty() || w.text.find_first_not_of("x()") == std::string::npos ||
                                      static_cast<unsigned char>(w.text[0]) >= 0x80;
                             }),
              words.end());
  ExpectHeadingOverSpacedBody(words, 24.42, "TheSouthqSou", true);
  std::remove(out.c_str());
}

// Each unit's empty target filled with its source, markup and all, and a
// third as many characters again of its words after it.
std::string AppendedTargets(std::string x) {
  for (size_t at = 0; (at = x.find("<source>", at)) != std::string::npos;) {
    const size_t end = x.find("</source>", at);
    const size_t target = end == std::string::npos ? end : x.find("<target/>", end);
    if (target == std::string::npos) break;
    const std::string source = x.substr(at + 8, end - at - 8);
    std::string plain;
    for (size_t k = 0, depth = 0; k < source.size(); ++k) {
      if (source[k] == '<') ++depth;
      else if (source[k] == '>' && depth) --depth;
      else if (!depth) plain += source[k];
    }
    std::istringstream words(plain);
    std::string extra;
    for (std::string w; extra.size() < plain.size() / 3 && words >> w;) extra += " " + w;
    const std::string filled = source + (extra.empty() ? " more" : extra);
    x.replace(target, 9, "<target>" + filled + "</target>");
    at = target + filled.size();
  }
  return x;
}

// A page of upside-down labels beside their form fields: a longer label
// turned half round, with a field in its line's room, is set smaller to fit
// as before. Held as a line alone there, it widened over the field.
TEST_F(TranslateLongerTest, AHalfTurnedLabelBesideAFormFieldIsSetSmallerNotOverTheField) {
  KYV_REQUIRE_CORPUS();
  const std::string in = testing::CorpusPath("pdfium-static_password_field_rotate.pdf");
  const std::string xliff = TempPath("half_turned_label.xlf"), out = TempPath("half_turned_label_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string longer = AppendedTargets(ReadAll(xliff));
  std::ofstream(xliff, std::ios::binary) << longer;
  const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                         "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("in the text box at 366, 297 (B-RN): paragraph 48"), std::string::npos) << run.results;
  EXPECT_NE(run.results.find("Font size reduced to 74 % to fit on page 2 in the text box at 366, 297"),
            std::string::npos)
      << run.results;
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
