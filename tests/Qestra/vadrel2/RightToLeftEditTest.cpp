// Edits of right-to-left text: lines hold their characters as shown, left
// to right, and Hebrew reads the other way. A replacement reads in reading
// order at the old word's place, and a paragraph rewrapped by it keeps its
// direction: its first words at the right of its first line, every line
// flush right, nothing stacked one word a line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ArabicShapesFixture.h"
#include "FindFixture.h"
#include "MixedArabicFixture.h"
#include "support/CommandLine.h"
#include "support/PdfText.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqtlbidi.h"

namespace kyv::Qestra {
namespace {
namespace right_to_left_edit {

using test::ArabicParagraphPdf;
using test::kShapeWidth;
using test::PdfText;
using test::ShapeOf;
using test::PdfWordBoxes;
using test::WordBox;

bool Tools() { return test::ToolOnPath("pdftotext") && test::ToolOnPath("qpdf"); }

std::string Temp(const std::string& name) { return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name; }

std::string Utf8(const std::u16string& text) { return yzvUtf16ToUtf8(text.data(), text.size()); }

constexpr double kRight = 540;   // where every line ends
constexpr double kAdvance = 8.4;  // 14 points of a font 600 units wide for every glyph
constexpr int kPitch = 17;

// A paragraph of Hebrew words (given in reading order) set flush right, at
// most `per_line` characters a line; each line's characters are drawn as
// shown, left to right, in a font that maps each code to its letter. With
// `end_spaces` a line that wraps draws the space after its last word too,
// at its left, as word processors do.
std::string HebrewParagraphPdf(const std::vector<std::u16string>& words, size_t per_line, bool end_spaces = false) {
  return test::RightSetParagraphPdf(words, per_line, end_spaces, test::Reversed, kRight, kAdvance, kPitch);
}

// The page's lines top down, each its words from the right: the text as a
// reader of Hebrew reads it.
std::vector<std::vector<WordBox>> LinesFromTheRight(std::vector<WordBox> words) {
  std::map<long, std::vector<WordBox>> by_line;
  for (const WordBox& w : words) by_line[std::lround(w.yMax)].push_back(w);
  std::vector<std::vector<WordBox>> lines;
  for (auto& [y, line] : by_line) {
    std::sort(line.begin(), line.end(), [](const WordBox& a, const WordBox& b) { return a.xMax > b.xMax; });
    lines.push_back(line);
  }
  return lines;
}

// The words as pdftotext gives them in its word boxes: each as drawn, its
// letters from the left.
std::vector<std::string> AsDrawn(const std::vector<std::u16string>& words) {
  std::vector<std::string> out;
  for (const std::u16string& w : words) out.push_back(Utf8(std::u16string(w.rbegin(), w.rend())));
  return out;
}

// Hebrew words of three to six letters, drawn from one set of letters so
// that the page's font holds every letter a replacement uses.
const std::vector<std::u16string>& Words() {
  static const std::vector<std::u16string> words = {
      u"\u05E9\u05DC\u05D5\u05DD",              // shalom
      u"\u05E2\u05D5\u05DC\u05DD",              // olam
      u"\u05D6\u05D4\u05D5",                    // zehu
      u"\u05DE\u05E9\u05E4\u05D8",              // mishpat
      u"\u05D1\u05E2\u05D1\u05E8\u05D9\u05EA",  // beivrit
      u"\u05E9\u05E0\u05D5\u05E2\u05D3",        // shenoad
      u"\u05DC\u05D1\u05D3\u05D5\u05E7",        // livdok
      u"\u05D0\u05EA",                          // et
      u"\u05D4\u05E2\u05D5\u05E8\u05DA",        // haorech
      u"\u05DB\u05D0\u05E9\u05E8",              // kaasher
      u"\u05D4\u05D8\u05E7\u05E1\u05D8",        // hatekst
      u"\u05D6\u05D5\u05E8\u05DD",              // zorem
      u"\u05DE\u05D9\u05DE\u05D9\u05DF",        // mimin
      u"\u05DC\u05E9\u05DE\u05D0\u05DC",        // lismol
      u"\u05D5\u05D9\u05E9",                    // veyesh
      u"\u05D1\u05D5",                          // bo
      u"\u05DB\u05DE\u05D4",                    // kama
      u"\u05E9\u05D5\u05E8\u05D5\u05EA",        // shurot
      u"\u05E9\u05DC",                          // shel
      u"\u05DE\u05D9\u05DC\u05D9\u05DD",        // milim
  };
  return words;
}

// A Hebrew word replaced, by one as long, by a shorter one, by a phrase
// that no longer fits its line, and in the paragraph's last word: the text
// reads in reading order with the new words where the old one stood, the
// paragraph rewraps in its own direction (every line flush right, its
// words in order from the right of its first line), and no line is left
// holding a word alone that the measure had room for.
TEST(RightToLeftEditTest, AReplacedHebrewWordReadsInOrderAndItsParagraphRewrapsFromTheRight) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::u16string>& words = Words();
  struct Case {
    const char* what;
    size_t at;             // the word replaced
    std::u16string with;   // reading order
  } cases[] = {
      {"as long", 1, u"\u05DE\u05D9\u05DC\u05D4"},
      {"shorter", 3, u"\u05D6\u05D4"},
      {"a phrase pushing words on", 1,
       u"\u05D4\u05E2\u05D5\u05DC\u05DD \u05D4\u05DE\u05E9\u05D5\u05E2\u05E9\u05E8 \u05D5\u05D4\u05D8\u05E8\u05D9"},
      {"the last word", 19, u"\u05D4\u05DE\u05D9\u05DC\u05D9\u05DD \u05D4\u05E9\u05E0\u05D9\u05DD"},
  };
  const std::string in = Temp("rtl_para.pdf"), out = Temp("rtl_para_out.pdf");
  // At most 40 characters a line: three lines, the last one short.
  std::ofstream(in, std::ios::binary) << HebrewParagraphPdf(words, 40);
  const size_t lines_before = LinesFromTheRight(PdfWordBoxes(in)).size();
  ASSERT_EQ(lines_before, 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{Utf8(words[c.at]), Utf8(c.with), false, true, false}}, ReplaceSettings{},
                               &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    std::vector<std::u16string> expected;
    for (size_t k = 0; k < words.size(); ++k) {
      if (k != c.at) {
        expected.push_back(words[k]);
        continue;
      }
      size_t from = 0;
      for (size_t space = c.with.find(u' '); ; space = c.with.find(u' ', from)) {
        expected.push_back(c.with.substr(from, space == std::u16string::npos ? std::u16string::npos : space - from));
        if (space == std::u16string::npos) break;
        from = space + 1;
      }
    }
    const std::vector<std::vector<WordBox>> lines = LinesFromTheRight(PdfWordBoxes(out));
    std::vector<std::string> read;
    for (const auto& line : lines) {
      for (const WordBox& w : line) read.push_back(w.text);
    }
    EXPECT_EQ(read, AsDrawn(expected));
    // Rewrapped, not stacked: the lines the text needs at 40 characters.
    EXPECT_LE(lines.size(), lines_before + 1);
    for (size_t j = 0; j < lines.size(); ++j) {
      SCOPED_TRACE(j);
      // Flush right; a full line reaches over most of the measure.
      EXPECT_NEAR(lines[j].front().xMax, kRight, 2.0);
      if (j + 1 < lines.size()) {
        EXPECT_LT(lines[j].back().xMin, kRight - 30 * kAdvance);
      }
      for (size_t k = 1; k < lines[j].size(); ++k) {
        EXPECT_LT(lines[j][k].xMax, lines[j][k - 1].xMin + 0.5) << lines[j][k].text;
      }
    }
    EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// Latin words added after a Hebrew paragraph's last word, more letters of
// them than the line it ends on holds: the word is found once and replaced
// once (the search never takes the word again inside its own new text),
// the Latin words stand left of the word they follow and the sentence's
// period stays last.
TEST(RightToLeftEditTest, LatinWordsAddedAfterAHebrewParagraphsLastWordAreAddedOnceAndReadInOrder) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::vector<std::u16string> words = Words();
  const std::u16string last = words.back();
  words.back() += u".";
  const std::string in = Temp("rtl_latin_end.pdf"), out = Temp("rtl_latin_end_out.pdf");
  std::ofstream(in, std::ios::binary) << HebrewParagraphPdf(words, 40);
  const std::u16string extra = u" extra extra extra extra extra extra";
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{Utf8(last), Utf8(last + extra), true, true, false}}, ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.found, 1);
  EXPECT_EQ(counts.replaced, 1);
  // On the page: six Latin words, all of them left of the word they follow.
  size_t latin = 0;
  double word_left = 0, word_y = 0;
  const std::string drawn_last = AsDrawn({last}).front();
  const std::vector<WordBox> boxes = PdfWordBoxes(out);
  for (const WordBox& w : boxes) {
    if (w.text == drawn_last) {
      word_left = w.xMin;
      word_y = w.yMax;
    }
  }
  ASSERT_GT(word_left, 0);
  for (const WordBox& w : boxes) {
    if (w.text.find("extra") == std::string::npos) continue;
    ++latin;
    if (std::fabs(w.yMax - word_y) < 1) {
      EXPECT_LT(w.xMax, word_left + 0.5) << w.text;
    }
  }
  EXPECT_EQ(latin, 6u);
  // The paragraph's period is still its last character: at the left of its
  // last line.
  const std::vector<std::vector<WordBox>> lines = LinesFromTheRight(PdfWordBoxes(out));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().back().text.substr(0, 1), ".");
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The units' sources of an export, in order.
std::vector<std::string> Sources(const std::string& xliff) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", at);
    if (end == std::string::npos) break;
    out.push_back(xliff.substr(at + 8, end - at - 8));
    at = end;
  }
  return out;
}

// Each unit's empty target filled, in order, by the texts given.
std::string WithTargets(std::string xliff, const std::vector<std::string>& targets) {
  size_t at = 0;
  for (const std::string& t : targets) {
    at = xliff.find("<target/>", at);
    if (at == std::string::npos) break;
    xliff.replace(at, 9, "<target>" + t + "</target>");
    at += t.size();
  }
  return xliff;
}

// A right-to-left paragraph exports in reading order, its lines' ends read
// as the spaces between their words (the end's space of a line shown
// last read first and glued the line's last word to the next line's
// first); the unchanged text imports as no change, and a longer one goes
// in read as written, rewrapped from the right.
TEST(RightToLeftEditTest, AHebrewParagraphExportsInReadingOrderAndImportsBackAsShown) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::u16string>& words = Words();
  const std::string in = Temp("rtl_tl.pdf"), saved = Temp("rtl_tl_ids.pdf"), back = Temp("rtl_tl_back.pdf");
  // The lines' ends drawn as spaces or not, each reads as one space.
  for (const bool end_spaces : {false, true}) {
    SCOPED_TRACE(end_spaces ? "end spaces drawn" : "no end spaces");
    std::ofstream(in, std::ios::binary) << HebrewParagraphPdf(words, 40, end_spaces);
    std::string xliff;
    ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
    std::u16string read;
    for (const std::u16string& w : words) read += (read.empty() ? u"" : u" ") + w;
    EXPECT_EQ(Sources(xliff), std::vector<std::string>{Utf8(read)});
    int32_t changed = -1;
    ASSERT_EQ(TranslateImportPdf(saved, WithTargets(xliff, {Utf8(read)}), back, &changed), 0) << yzvErrorMessage();
    EXPECT_EQ(changed, 0);
    // The text once more after itself: six lines' worth, read in order.
    std::vector<std::u16string> twice = words;
    twice.insert(twice.end(), words.begin(), words.end());
    ASSERT_EQ(TranslateImportPdf(saved, WithTargets(xliff, {Utf8(read + u" " + read)}), back, &changed), 0)
        << yzvErrorMessage();
    EXPECT_EQ(changed, 1);
    const std::vector<std::vector<WordBox>> lines = LinesFromTheRight(PdfWordBoxes(back));
    std::vector<std::string> shown;
    for (const auto& line : lines) {
      for (const WordBox& w : line) shown.push_back(w.text);
    }
    EXPECT_EQ(shown, AsDrawn(twice));
    EXPECT_LE(lines.size(), 6u);
    // Flush right, within a quarter em: the new text takes the width its
    // font gives each letter.
    for (size_t j = 0; j < lines.size(); ++j) {
      SCOPED_TRACE(j);
      EXPECT_NEAR(lines[j].front().xMax, kRight, 3.5);
    }
  }
  for (const std::string& f : {in, saved, back}) std::remove(f.c_str());
}

// A Hebrew paragraph (words in reading order) holding Latin names and
// figures, drawn flush right at most `per_line` characters a line, each
// line as the bidirectional algorithm shows it.
std::string MixedHebrewParagraphPdf(const std::vector<std::u16string>& words, size_t per_line) {
  return test::RightSetParagraphPdf(words, per_line, false,
                                    [](const std::u16string& line) { return xqTextAsShown(line, true); }, kRight,
                                    kAdvance, kPitch);
}

bool IsLatinOrFigure(const std::string& word) { return !word.empty() && static_cast<unsigned char>(word[0]) < 0x80; }

// The words of lines read from the right, as a reader takes them: each run
// of Latin words and figures is shown left to right within the line, so it
// reads from its left end.
std::vector<std::string> ReadFromTheRight(const std::vector<std::vector<WordBox>>& lines) {
  std::vector<std::string> read;
  for (const auto& line : lines) {
    for (size_t k = 0; k < line.size();) {
      size_t end = k;
      while (end < line.size() && IsLatinOrFigure(line[end].text)) ++end;
      if (end == k) {
        read.push_back(line[k++].text);
        continue;
      }
      for (size_t j = end; j-- > k;) read.push_back(line[j].text);
      k = end;
    }
  }
  return read;
}

// A Hebrew paragraph with Latin names and figures, imported with Latin
// words added until its Latin letters and figures outnumber its Hebrew
// ones: it still reads right to left, its first words at the right of its
// first line, each line flush right and wrapped at the measure, not set
// as a left-to-right paragraph whose runs came out in reverse order, one
// run a line.
TEST(RightToLeftEditTest, AnImportedMixedHebrewParagraphKeepsItsDirectionAsLatinWordsGrowIt) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::u16string>& he = Words();
  const std::vector<std::u16string> words = {he[0], he[1], u"Anna", u"Berg", he[2], he[3], u"205", he[4], he[5],
                                             he[6], u"Project", u"Delta", he[7], he[8], u"12", he[9], he[10]};
  const std::string in = Temp("rtl_mixed.pdf"), saved = Temp("rtl_mixed_ids.pdf"), back = Temp("rtl_mixed_back.pdf");
  std::ofstream(in, std::ios::binary) << MixedHebrewParagraphPdf(words, 40);
  const std::vector<std::vector<WordBox>> before = LinesFromTheRight(PdfWordBoxes(in));
  ASSERT_GE(before.size(), 2u);
  std::vector<std::string> expected;
  for (const std::u16string& w : words) {
    expected.push_back(IsLatinOrFigure(Utf8(w)) ? Utf8(w) : Utf8(std::u16string(w.rbegin(), w.rend())));
  }
  ASSERT_EQ(ReadFromTheRight(before), expected);
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
  std::u16string read;
  size_t hebrew = 0, latin = 0;
  for (const std::u16string& w : words) {
    read += (read.empty() ? u"" : u" ") + w;
    (IsLatinOrFigure(Utf8(w)) ? latin : hebrew) += w.size();
  }
  ASSERT_EQ(Sources(xliff), std::vector<std::string>{Utf8(read)});
  std::u16string target = read;
  while (latin <= hebrew + 10) {
    target += u" extra";
    expected.push_back("extra");
    latin += 5;
  }
  int32_t changed = -1;
  ASSERT_EQ(TranslateImportPdf(saved, WithTargets(xliff, {Utf8(target)}), back, &changed), 0) << yzvErrorMessage();
  EXPECT_EQ(changed, 1);
  const std::vector<std::vector<WordBox>> lines = LinesFromTheRight(PdfWordBoxes(back));
  EXPECT_EQ(ReadFromTheRight(lines), expected);
  // Wrapped at the measure: as many lines as the text needs at 40
  // characters, and every line but the last holds most of the measure.
  EXPECT_LE(lines.size(), target.size() / 36 + 2);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().front().text, expected.front());
  for (size_t j = 0; j < lines.size(); ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(lines[j].front().xMax, kRight, 3.5);
    if (j + 1 < lines.size()) {
      EXPECT_LT(lines[j].back().xMin, kRight - 30 * kAdvance);
    }
  }
  for (const std::string& f : {in, saved, back}) std::remove(f.c_str());
}

// A Latin name in a Hebrew paragraph replaced by a long Latin phrase, more
// Latin letters than the paragraph has Hebrew ones: the paragraph still
// reads right to left from the right of its first line, the phrase where
// the name stood.
TEST(RightToLeftEditTest, ALongLatinReplacementInAHebrewParagraphKeepsItsDirection) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::u16string>& he = Words();
  const std::vector<std::u16string> words = {he[0], he[1], u"Anna", u"Berg", he[2], he[3], u"205", he[4], he[5],
                                             he[6], u"Project", u"Delta", he[7], he[8], u"12", he[9], he[10]};
  const std::string in = Temp("rtl_mixed_rep.pdf"), out = Temp("rtl_mixed_rep_out.pdf");
  std::ofstream(in, std::ios::binary) << MixedHebrewParagraphPdf(words, 40);
  const std::vector<std::string> phrase = {"Anna", "Maria", "Theresa", "Elizabeth", "Catherine", "of", "the",
                                           "Northern", "Provinces"};
  std::string with;
  for (const std::string& w : phrase) with += (with.empty() ? "" : " ") + w;
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"Anna", with, false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  std::vector<std::string> expected;
  for (const std::u16string& w : words) {
    if (w == u"Anna") {
      expected.insert(expected.end(), phrase.begin(), phrase.end());
      continue;
    }
    expected.push_back(IsLatinOrFigure(Utf8(w)) ? Utf8(w) : Utf8(std::u16string(w.rbegin(), w.rend())));
  }
  const std::vector<std::vector<WordBox>> lines = LinesFromTheRight(PdfWordBoxes(out));
  EXPECT_EQ(ReadFromTheRight(lines), expected);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().front().text, expected.front());
  for (size_t j = 0; j < lines.size(); ++j) {
    SCOPED_TRACE(j);
    EXPECT_NEAR(lines[j].front().xMax, kRight, 3.5);
  }
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// A replacement whose letters the page shows in other places and shapes
// (a letter first in one word, between two in another): the new word is
// drawn in the shapes its own letters call for, reads as its plain letters
// in order, and is found again in the saved file; the stretching mark of
// the paragraph, which no longer stood in its word, is gone.
TEST(RightToLeftEditTest, AReplacedArabicWordIsDrawnJoinedAndStillReadsAndFindsAsItsLetters) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::u16string> words = {
      u"\u0643\u062A\u0628",              // kataba: kaf first
      u"\u0633\u0645\u0643",              // samak
      u"\u0628\u064A\u062A",              // bayt
      u"\u0644\u0628\u0646",              // laban: beh between two
      u"\u0634\u0645\u0633",              // shams: seen last
      u"\u064A\u0644\u0639\u0628",        // yalab
      u"\u0639\u0646\u0628",              // inab
      u"\u0646\u0633\u064A",              // nasiya
      u"\u0645\u0644\u0643",              // malik
  };
  struct Case {
    const char* what;
    size_t at;
    std::u16string with;
    bool joins;  // every shape the new letters call for is on the page
  } cases[] = {
      // kaf first, beh between, seen last: shapes the page has, each in
      // another word than the new one.
      {"one word", 2, u"\u0643\u0628\u0633", true},
      {"two words, the paragraph rewrapped", 6, u"\u0643\u0628\u0633 \u0633\u0644\u0628\u064A\u062A", true},
      // No word of the page has kaf between two letters, and the font has
      // no presentation forms: the letter stays as it was, and that is said.
      {"a shape the font lacks", 2, u"\u0633\u0645\u0643\u0628\u064A\u062A", false},
  };
  const std::string in = Temp("arabic_para.pdf"), out = Temp("arabic_para_out.pdf"), again = Temp("arabic_again.pdf");
  std::ofstream(in, std::ios::binary) << ArabicParagraphPdf(words, 24, 4);
  ASSERT_NE(PdfText(in).find('('), std::string::npos);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{Utf8(words[c.at]), Utf8(c.with), false, true, false}}, ReplaceSettings{},
                               &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const bool warned = std::any_of(counts.warnings.begin(), counts.warnings.end(), [](const std::string& w) {
      return w.find("not joined") != std::string::npos && w.find("DejaVuSans") != std::string::npos;
    });
    EXPECT_EQ(warned, !c.joins);
    std::vector<std::u16string> expected;
    for (size_t k = 0; k < words.size(); ++k) {
      if (k != c.at) {
        expected.push_back(words[k]);
        continue;
      }
      for (size_t from = 0, space = 0; space != std::u16string::npos; from = space + 1) {
        space = c.with.find(u' ', from);
        expected.push_back(c.with.substr(from, space == std::u16string::npos ? std::u16string::npos : space - from));
      }
    }
    std::vector<WordBox> boxes;
    for (const auto& line : LinesFromTheRight(PdfWordBoxes(out))) boxes.insert(boxes.end(), line.begin(), line.end());
    ASSERT_EQ(boxes.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(boxes[k].text, AsDrawn({expected[k]}).front());
      // Every word, new or old, in the shapes its letters call for.
      if (!c.joins && k == c.at) continue;
      double joined = 0;
      for (size_t j = 0; j < expected[k].size(); ++j) joined += kShapeWidth[ShapeOf(j, expected[k].size())] * 0.014;
      EXPECT_NEAR(boxes[k].xMax - boxes[k].xMin, joined, 0.5);
    }
    EXPECT_EQ(PdfText(out).find('('), std::string::npos);
    // The saved file finds the new words as typed.
    ReplaceCounts found;
    const std::u16string first_new = expected[c.at];
    ASSERT_EQ(ReplaceTextInPdf(out, again, {{Utf8(first_new), Utf8(first_new), false, true, false}}, ReplaceSettings{},
                               &found),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(found.replaced, 1);
    EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
    std::remove(out.c_str());
    std::remove(again.c_str());
  }
  std::remove(in.c_str());
}

// A Hebrew paragraph of two lines over an Arabic one of two, flush right,
// in one box. The Arabic line's producer stretched a word after its first
// letter as shown by two stretching marks, the second drawn back over the
// first in a piece of its own, as office producers justify Arabic: the
// second stands apart from the line.
std::string HebrewOverStretchedArabicPdf(const std::vector<std::u16string>& hebrew,
                                         const std::vector<std::u16string>& arabic) {
  std::vector<unsigned> letters;
  auto hex = [&](const std::u16string& shown) {
    std::string out;
    char four[8];
    for (char16_t c : shown) {
      unsigned code = c;
      if (c >= 0x80) {
        auto at = std::find(letters.begin(), letters.end(), unsigned(c));
        if (at == letters.end()) at = letters.insert(letters.end(), unsigned(c));
        code = 0x100 + unsigned(at - letters.begin());
      }
      std::snprintf(four, sizeof four, "%04X", code);
      out += four;
    }
    return out;
  };
  auto lines = [](const std::vector<std::u16string>& words, size_t per_line) {
    std::vector<std::u16string> out(1);
    for (const std::u16string& w : words) {
      if (!out.back().empty() && out.back().size() + 1 + w.size() > per_line) out.emplace_back();
      if (!out.back().empty()) out.back() += u' ';
      out.back() += w;
    }
    return out;
  };
  std::string content;
  char at[96];
  int y = 700;
  for (const std::u16string& line : lines(hebrew, 40)) {
    const std::u16string shown(line.rbegin(), line.rend());
    std::snprintf(at, sizeof at, "%.2f %d", kRight - kAdvance * double(shown.size()), y);
    content += std::string("BT /F1 14 Tf ") + at + " Td <" + hex(shown) + "> Tj ET\n";
    y -= kPitch;
  }
  y -= 10;
  bool stretched = false;
  for (const std::u16string& line : lines(arabic, 24)) {
    const std::u16string shown(line.rbegin(), line.rend());
    if (stretched) {
      std::snprintf(at, sizeof at, "%.2f %d", kRight - kAdvance * double(shown.size()), y);
      content += std::string("BT /F1 14 Tf ") + at + " Td <" + hex(shown) + "> Tj ET\n";
    } else {
      stretched = true;
      const double x = kRight - kAdvance * double(shown.size() + 1);
      std::snprintf(at, sizeof at, "%.2f %d", x, y);
      content += std::string("BT /F1 14 Tf ") + at + " Td <" + hex(shown.substr(0, 1)) + "> Tj ET\n";
      std::snprintf(at, sizeof at, "%.2f %d", x + kAdvance, y);
      content += std::string("BT /F1 14 Tf ") + at + " Td [<0028> 500 <0028>] TJ ET\n";
      std::snprintf(at, sizeof at, "%.2f %d", x + 2 * kAdvance, y);
      content += std::string("BT /F1 14 Tf ") + at + " Td <" + hex(shown.substr(1)) + "> Tj ET\n";
    }
    y -= kPitch;
  }
  return test::IdentityLettersPagePdf(content, letters);
}

// Arabic letters (U+0600 to U+06FF) lead with the bytes D8 to DB in UTF-8.
bool HasArabic(const std::string& utf8) {
  return std::any_of(utf8.begin(), utf8.end(), [](char c) { return (unsigned char)c >= 0xD8 && (unsigned char)c <= 0xDB; });
}

// A producer's stretching marks drawn apart from their Arabic line go with
// it: pushed down by the paragraph above growing, they stand on their line
// still, not on the Hebrew line that came where it stood; and when the
// Arabic paragraph itself is set anew (its text imported, in a full font
// of the subset's name when the subset lacks a letter), they go with the
// old text. A second export reads the same paragraphs as the first, each
// one unit, its text in reading order: the Arabic letters the subset shows
// are set back in it, the new feh alone in the full font (its run, with
// the blank before it, a style of its own).
TEST(RightToLeftEditTest, StretchMarksDrawnApartFromAnArabicLineGoWithIt) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::u16string> hebrew(Words().begin(), Words().begin() + 10);
  const std::vector<std::u16string> arabic = {
      u"\u0643\u062A\u0628", u"\u0633\u0645\u0643", u"\u0628\u064A\u062A", u"\u0644\u0628\u0646", u"\u0634\u0645\u0633",
      u"\u064A\u0644\u0639\u0628", u"\u0639\u0646\u0628", u"\u0646\u0633\u064A", u"\u0645\u0644\u0643"};
  const std::string in = Temp("stretch_apart.pdf"), out = Temp("stretch_apart_out.pdf");
  const std::string saved = Temp("stretch_apart_ids.pdf"), again = Temp("stretch_apart_again.pdf");
  std::ofstream(in, std::ios::binary) << HebrewOverStretchedArabicPdf(hebrew, arabic);
  ASSERT_NE(PdfText(in).find("(("), std::string::npos);
  std::u16string hebrew_read, arabic_read;
  for (const std::u16string& w : hebrew) hebrew_read += (hebrew_read.empty() ? u"" : u" ") + w;
  for (const std::u16string& w : arabic) arabic_read += (arabic_read.empty() ? u"" : u" ") + w;

  // The Hebrew paragraph gains a line.
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{Utf8(hebrew[1]), Utf8(hebrew_read), false, true, false}}, ReplaceSettings{},
                             &counts),
            0)
      << yzvErrorMessage();
  ASSERT_EQ(counts.replaced, 1);
  std::map<long, bool> arabic_line;  // by the line's foot: whether it holds Arabic letters
  for (const WordBox& w : PdfWordBoxes(out)) {
    if (w.text.find('(') == std::string::npos) arabic_line[std::lround(w.yMax)] |= HasArabic(w.text);
  }
  int marks = 0;
  for (const WordBox& w : PdfWordBoxes(out)) {
    if (w.text.find('(') == std::string::npos) continue;
    ++marks;
    const auto line = arabic_line.find(std::lround(w.yMax));
    EXPECT_TRUE(line == arabic_line.end() || line->second) << w.text << " stands on a Hebrew line";
    EXPECT_TRUE(HasArabic(w.text)) << w.text << " stands apart from its word";
  }
  EXPECT_GT(marks, 0);

  // Imported: the Hebrew paragraph twice over, the Arabic one with a letter
  // the subset lacks.
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
  ASSERT_EQ(Sources(xliff).size(), 2u);
  const std::u16string arabic_new = arabic_read + u" \u0641\u064A\u0644";  // fil: feh is new
  int32_t changed = -1;
  ASSERT_EQ(TranslateImportPdf(saved, WithTargets(xliff, {Utf8(hebrew_read + u" " + hebrew_read), Utf8(arabic_new)}),
                               again, &changed),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(PdfText(again).find('('), std::string::npos);
  std::string reexported;
  ASSERT_EQ(TranslateExportPdf(again, 0, -1, &reexported), 0) << yzvErrorMessage();
  const std::u16string feh_run = u"<g id='2-1' ctype='x-cstyle'> \u0641</g>";
  EXPECT_EQ(Sources(reexported), (std::vector<std::string>{Utf8(hebrew_read + u" " + hebrew_read),
                                                           Utf8(arabic_read + feh_run + u"\u064A\u0644")}));
  for (const std::string& f : {in, out, saved, again}) std::remove(f.c_str());
}

// A paragraph of Arabic words (reading order) in a simple font, at most
// `per_line` characters a line, flush right: the letters on codes from 128
// up, which the text map gives, and the word at `stretched` drawn with a
// mark after its first letter by code 39. An office producer draws its
// stretching mark so, leaving the code out of the text map, where the
// encoding names it an apostrophe; `mapped` puts it in the map as one.
std::string ArabicSimpleFontPdf(const std::vector<std::u16string>& words, size_t per_line, size_t stretched,
                                bool mapped) {
  std::vector<char16_t> letters;
  std::vector<std::string> lines(1);
  size_t used = 0;
  for (size_t w = 0; w < words.size(); ++w) {
    std::string codes;
    for (size_t k = 0; k < words[w].size(); ++k) {
      auto at = std::find(letters.begin(), letters.end(), words[w][k]);
      if (at == letters.end()) at = letters.insert(letters.end(), words[w][k]);
      codes += char(0x80 + (at - letters.begin()));
      if (w == stretched && k == 0) codes += '\'';
    }
    if (used > 0 && used + 1 + words[w].size() > per_line) {
      lines.emplace_back();
      used = 0;
    }
    if (used > 0) {
      lines.back() += ' ';
      ++used;
    }
    lines.back() += codes;
    used += words[w].size();
  }
  std::string content;
  int y = 700;
  for (const std::string& line : lines) {
    std::string hex;
    char two[4];
    for (auto c = line.rbegin(); c != line.rend(); ++c) {
      std::snprintf(two, sizeof two, "%02X", unsigned((unsigned char)*c));
      hex += two;
    }
    char at[64];
    std::snprintf(at, sizeof at, "%.2f %d", kRight - kAdvance * double(line.size()), y);
    content += std::string("BT /F1 14 Tf ") + at + " Td <" + hex + "> Tj ET\n";
    y -= kPitch;
  }
  std::string chars;
  for (size_t k = 0; k < letters.size(); ++k) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "<%02X> <%04X>\n", unsigned(0x80 + k), unsigned(letters[k]));
    chars += entry;
  }
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <00> <FF> "
      "endcodespacerange " + std::string(mapped ? "1 beginbfrange <20> <7E> <0020>" : "2 beginbfrange <20> <26> <0020> <28> <7E> <0028>") +
      " endbfrange " + std::to_string(letters.size()) + " beginbfchar\n" + chars +
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  std::string widths;
  for (int c = 32; c <= 255; ++c) widths += "600 ";
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 255 /Widths [" + widths +
          "] /Encoding /WinAnsiEncoding /ToUnicode 6 0 R >>",
      stream(content),
      stream(cmap),
  });
}

// A word of an Arabic paragraph replaced: the stretching mark a producer
// drew by a code its text map leaves out (read through the encoding as an
// apostrophe) goes with the old layout, its word reading whole; an
// apostrophe the text map gives is text, and stays.
TEST(RightToLeftEditTest, AStretchingMarkTheTextMapLeavesOutGoesAndAnApostropheItGivesStays) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::u16string> words = {
      u"\u0643\u062A\u0628", u"\u0633\u0645\u0643", u"\u0628\u064A\u062A", u"\u0644\u0628\u0646", u"\u0634\u0645\u0633",
      u"\u064A\u0644\u0639\u0628", u"\u0639\u0646\u0628", u"\u0646\u0633\u064A", u"\u0645\u0644\u0643"};
  const std::string in = Temp("arabic_simple.pdf"), out = Temp("arabic_simple_out.pdf");
  for (const bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "an apostrophe the map gives" : "a mark the map leaves out");
    std::ofstream(in, std::ios::binary) << ArabicSimpleFontPdf(words, 24, 5, mapped);
    ASSERT_NE(PdfText(in).find('\''), std::string::npos);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{Utf8(words[1]), Utf8(words[8] + u" " + words[1]), false, true, false}},
                               ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    std::vector<std::string> read;
    for (const auto& line : LinesFromTheRight(PdfWordBoxes(out))) {
      for (const WordBox& w : line) read.push_back(w.text);
    }
    std::vector<std::u16string> expected = words;
    expected.insert(expected.begin() + 1, words[8]);
    if (mapped) expected[6] = u"\u064A'\u0644\u0639\u0628";
    EXPECT_EQ(read, AsDrawn(expected));
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

bool IsArabicWord(const std::u16string& w) { return !w.empty() && w[0] >= 0x0600 && w[0] <= 0x06FF; }

// A left-to-right paragraph of Latin and Arabic words (reading order), at
// most `per_line` characters a line from x = 72, as a producer that shaped
// its Arabic draws it: each run of Arabic words (with the spaces between
// them) shown from its right, each letter in its shape's code, the shapes
// told apart by their widths.
std::string MixedShapedParagraphPdf(const std::vector<std::u16string>& words, size_t per_line) {
  std::vector<std::pair<char16_t, int>> shapes;
  auto code = [&](char16_t c, int shape) -> unsigned {
    if (c < 0x80) return c;
    const auto key = std::make_pair(c, shape);
    auto at = std::find(shapes.begin(), shapes.end(), key);
    if (at == shapes.end()) at = shapes.insert(shapes.end(), key);
    return 0x100 + unsigned(at - shapes.begin());
  };
  std::vector<std::vector<std::u16string>> lines(1);
  size_t used = 0;
  for (const std::u16string& w : words) {
    if (used > 0 && used + 1 + w.size() > per_line) {
      lines.emplace_back();
      used = 0;
    }
    used += (used > 0 ? 1 : 0) + w.size();
    lines.back().push_back(w);
  }
  std::string content;
  int y = 700;
  for (const auto& line : lines) {
    // Codes in reading order, each Arabic run then turned to be shown.
    std::vector<unsigned> shown;
    for (size_t k = 0; k < line.size();) {
      if (k > 0) shown.push_back(' ');
      if (!IsArabicWord(line[k])) {
        for (char16_t c : line[k]) shown.push_back(code(c, 0));
        ++k;
        continue;
      }
      std::vector<unsigned> run;
      for (const size_t from = k; k < line.size() && IsArabicWord(line[k]); ++k) {
        if (k > from) run.push_back(' ');
        for (size_t i = 0; i < line[k].size(); ++i) run.push_back(code(line[k][i], test::ShapeOf(i, line[k].size())));
      }
      shown.insert(shown.end(), run.rbegin(), run.rend());
    }
    std::string hex;
    char four[8];
    for (unsigned c : shown) {
      std::snprintf(four, sizeof four, "%04X", c);
      hex += four;
    }
    content += "BT /F1 14 Tf 72 " + std::to_string(y) + " Td <" + hex + "> Tj ET\n";
    y -= kPitch;
  }
  std::vector<unsigned> letters;
  std::string widths;
  for (const auto& shape : shapes) {
    letters.push_back(unsigned(shape.first));
    widths += std::to_string(test::kShapeWidth[shape.second]) + " ";
  }
  return test::IdentityLettersPagePdf(content, letters, widths);
}

// Arabic words in a left-to-right paragraph, edited: a word replaced by
// another, a longer Latin phrase that rewraps the paragraph so that the
// Arabic phrase breaks over two lines, a Latin word replaced by Arabic.
// The paragraph reads in its order (each line's Latin words from the left,
// its Arabic run from its right, the Arabic phrase's first word on the
// first line), and every Arabic word, new or old, is drawn in the shapes
// its letters call for. Its Latin text is set left to right as before.
TEST(RightToLeftEditTest, ArabicWordsInALeftToRightParagraphKeepTheirOrderAndJoin) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::u16string kataba = u"\u0643\u062A\u0628", samak = u"\u0633\u0645\u0643", bayt = u"\u0628\u064A\u062A",
                       laban = u"\u0644\u0628\u0646", shams = u"\u0634\u0645\u0633";
  const std::vector<std::u16string> words = {u"The",  u"shop", u"is",    u"called", kataba, samak, bayt,
                                             u"and",  u"sells", laban,  u"every",  u"day", shams, u"too"};
  struct Case {
    const char* what;
    std::u16string from, to;
  } cases[] = {
      {"an Arabic word by another", samak, u"\u0643\u0628\u0633"},
      {"a longer Latin phrase", u"shop", u"small old shop"},
      {"a Latin word by Arabic", u"is", u"\u0644\u0628\u0633 \u0643\u062A\u0633"},
  };
  const std::string in = Temp("mixed_para.pdf"), out = Temp("mixed_para_out.pdf");
  std::ofstream(in, std::ios::binary) << MixedShapedParagraphPdf(words, 34);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{Utf8(c.from), Utf8(c.to), false, true, false}}, ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    std::vector<std::u16string> expected;
    for (const std::u16string& w : words) {
      if (w != c.from) {
        expected.push_back(w);
        continue;
      }
      for (size_t from = 0, space = 0; space != std::u16string::npos; from = space + 1) {
        space = c.to.find(u' ', from);
        expected.push_back(c.to.substr(from, space == std::u16string::npos ? std::u16string::npos : space - from));
      }
    }
    std::vector<std::string> want;
    for (const std::u16string& w : expected) want.push_back(IsArabicWord(w) ? AsDrawn({w}).front() : Utf8(w));
    // Read back: each line from the left, its runs of Arabic words turned.
    std::map<long, std::vector<WordBox>> by_line;
    for (const WordBox& w : PdfWordBoxes(out)) by_line[std::lround(w.yMax)].push_back(w);
    std::vector<std::string> read;
    std::map<std::string, double> drawn_width;
    for (auto& [y, line] : by_line) {
      std::sort(line.begin(), line.end(), [](const WordBox& a, const WordBox& b) { return a.xMin < b.xMin; });
      for (size_t k = 0; k < line.size();) {
        size_t end = k;
        while (end < line.size() && HasArabic(line[end].text)) ++end;
        if (end == k) {
          read.push_back(line[k++].text);
          continue;
        }
        for (size_t j = end; j-- > k;) {
          read.push_back(line[j].text);
          drawn_width[line[j].text] = line[j].xMax - line[j].xMin;
        }
        k = end;
      }
    }
    EXPECT_EQ(read, want);
    EXPECT_GT(by_line.size(), 1u);
    for (const std::u16string& w : expected) {
      if (!IsArabicWord(w)) continue;
      SCOPED_TRACE(Utf8(w));
      double joined = 0;
      for (size_t j = 0; j < w.size(); ++j) joined += test::kShapeWidth[test::ShapeOf(j, w.size())] * 0.014;
      EXPECT_NEAR(drawn_width[AsDrawn({w}).front()], joined, 0.5);
    }
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// The same paragraph with its last word replaced by one as long: the lines
// above it, Arabic runs and all, stay where they stood, each word at its
// place to the hundredth of a point. Their characters are read at their
// places in reading order for the breaker and put back where they were
// shown on the lines it leaves.
TEST(RightToLeftEditTest, LinesAboveAnEditOfAMixedParagraphStayWhereTheyStood) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::u16string> words = {u"The",  u"shop", u"is",  u"called", u"\u0643\u062A\u0628", u"\u0633\u0645\u0643",
                                             u"\u0628\u064A\u062A", u"and", u"sells", u"\u0644\u0628\u0646", u"every",
                                             u"day",  u"\u0634\u0645\u0633", u"too"};
  const std::string in = Temp("mixed_kept.pdf"), out = Temp("mixed_kept_out.pdf");
  std::ofstream(in, std::ios::binary) << MixedShapedParagraphPdf(words, 34);
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"too", "two", true, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  ASSERT_EQ(counts.replaced, 1);
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  ASSERT_EQ(before.size(), after.size());
  const double last_line = before.back().yMax;
  size_t above = 0;
  for (size_t k = 0; k < before.size(); ++k) {
    if (std::fabs(before[k].yMax - last_line) < 1) continue;
    SCOPED_TRACE(before[k].text);
    ++above;
    EXPECT_EQ(after[k].text, before[k].text);
    EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.01);
    EXPECT_NEAR(after[k].xMax, before[k].xMax, 0.01);
    EXPECT_NEAR(after[k].yMax, before[k].yMax, 0.01);
  }
  EXPECT_GE(above, 8u);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Lam set before alef is drawn with it as one glyph. A font that has none
// for the two (the page draws no such pair by one code, the font has no
// presentation form of it) draws them apart, each letter in its joined
// form, and the replace says so as it does of other letters left
// unjoined; a word without the pair is joined and nothing is said.
TEST(RightToLeftEditTest, LamBeforeAlefWithoutALigatureIsSaid) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::u16string> words = {
      u"\u0643\u062A\u0628",        // kataba
      u"\u0633\u0645\u0627",        // sama: alef last
      u"\u0644\u0628\u0646",        // laban
      u"\u064A\u0644\u0639\u0628",  // yalab: lam between two
      u"\u0645\u0644\u0643",        // malik
      u"\u0628\u064A\u062A",        // bayt
  };
  struct Case {
    const char* what;
    std::u16string with;
    bool said;
  } cases[] = {
      {"lam before alef", u"\u0633\u0644\u0627", true},
      {"no lam before alef", u"\u0633\u0645\u0643", false},
  };
  const std::string in = Temp("lam_alef.pdf"), out = Temp("lam_alef_out.pdf");
  std::ofstream(in, std::ios::binary) << ArabicParagraphPdf(words, 24, 99);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{Utf8(words[5]), Utf8(c.with), false, true, false}}, ReplaceSettings{}, &counts),
              0)
        << yzvErrorMessage();
    EXPECT_EQ(counts.replaced, 1);
    const bool said = std::any_of(counts.warnings.begin(), counts.warnings.end(), [](const std::string& w) {
      return w.find("not joined") != std::string::npos && w.find("DejaVuSans") != std::string::npos;
    });
    EXPECT_EQ(said, c.said);
    std::vector<std::u16string> expected = words;
    expected[5] = c.with;
    std::vector<std::string> read;
    for (const auto& line : LinesFromTheRight(PdfWordBoxes(out))) {
      for (const WordBox& w : line) read.push_back(w.text);
    }
    EXPECT_EQ(read, AsDrawn(expected));
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// A numbered line, "1." and its space glyph, then a jump of the pen to the
// item's text at its tab, in a standard font: its first word replaced by a
// right-to-left one. An Arabic word (drawn joined in the fallback face),
// a Hebrew word, and a Hebrew phrase with more letters than the line's
// Latin ones, which makes the paragraph right to left: the new text
// starts where the old word did, at the label's tab, and "Number:" follows
// one space after its last glyph. Read from their places as shown, the
// gap after the label's space reached to the right end of the new word
// (its first letter read): the tab took the word's width, or was lost.
TEST(RightToLeftEditTest, ARightToLeftWordAfterANumberedLabelStartsAtTheLabelsTab) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content = "BT /F1 11 Tf 74.66 60 Td [(1. ) -800 (Tender Number:)] TJ ET";
  const std::string pdf = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  });
  const std::string in = Temp("label_tab_rtl.pdf"), out = Temp("label_tab_rtl_out.pdf");
  std::ofstream(in, std::ios::binary) << pdf;
  auto word = [](const std::vector<WordBox>& words, const std::string& text) -> const WordBox* {
    for (const WordBox& w : words) {
      if (w.text == text) return &w;
    }
    return nullptr;
  };
  const std::vector<WordBox> before = PdfWordBoxes(in);
  const WordBox* tender = word(before, "Tender");
  ASSERT_TRUE(tender);
  ASSERT_GT(tender->xMin, 74.66 + 11 * (0.556 + 0.278 + 0.278) + 5);  // the tab stands wider than a space
  constexpr double kSpace = 11 * 0.278;
  struct Case {
    const char* what;
    std::u16string with;
  } cases[] = {
      {"an Arabic word in the fallback face", u"\u0645\u0646\u0627\u0642\u0635\u0629"},
      {"a Hebrew word", u"\u05DE\u05DB\u05E8\u05D6"},
      {"a Hebrew phrase longer than the line's Latin", u"\u05DE\u05DB\u05E8\u05D6 \u05E4\u05EA\u05D5\u05D7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplaceCounts counts;
    ASSERT_EQ(ReplaceTextInPdf(in, out, {{"Tender", Utf8(c.with), true, true, false}}, ReplaceSettings{}, &counts), 0)
        << yzvErrorMessage();
    ASSERT_EQ(counts.replaced, 1);
    const std::vector<WordBox> after = PdfWordBoxes(out);
    const WordBox* label = word(after, "1.");
    const WordBox* number = word(after, "Number:");
    ASSERT_TRUE(label && number);
    EXPECT_NEAR(label->xMin, 74.66, 0.05);
    // The new words: those between the label and "Number:".
    double left = 1e9, right = -1e9;
    for (const WordBox& w : after) {
      if (w.xMin > label->xMax + 0.1 && w.xMax < number->xMin - 0.1 && std::fabs(w.yMax - number->yMax) < 1) {
        left = std::min(left, w.xMin);
        right = std::max(right, w.xMax);
      }
    }
    ASSERT_LT(left, right);
    EXPECT_NEAR(left, tender->xMin, 0.5);
    EXPECT_NEAR(number->xMin, right + kSpace, 0.5);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace right_to_left_edit
}  // namespace
}  // namespace kyv::Qestra
