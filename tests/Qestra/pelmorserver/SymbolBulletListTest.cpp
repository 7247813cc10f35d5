// A bulleted list as a word processor writes it: each bullet a glyph of a
// symbol font (OpenSymbol's private-use bullet), the item's text drawn on
// at the label's tab stop, no tab or space character between them. The
// tab's gap is a word break: the bullet and the item's first word were
// read as one word, and a translation set in the item began on the bullet
// with the tab's gap lost, its next lines hanging at the text's indent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Qestra/global/WideString.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace symbol_bullet_list {
namespace {

using test::BoxWord;
using test::Commands;
using test::EditPageCommand;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::TextBoxOids;
using test::WriteTemp;

// A page whose /F1 is Helvetica and /F2 a font of one drawn glyph, a
// bullet, at code 1 and read as U+F095: the private-use bullet a word
// processor draws from its symbol font for a list.
// `f1`, when given, stands for Helvetica, and `more` objects follow from 9 on.
// `glyph_box`: the bullet's glyph box as its d1 operator gives it.
std::string BulletPagePdf(const std::string& content, const std::string& f1 = test::HelveticaFont(),
                          const std::vector<std::string>& more = {},
                          const std::string& glyph_box = "0.05 0.2 0.3 0.45") {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <00> <FF> "
      "endcodespacerange 1 beginbfchar <01> <F095> endbfchar endcmap CMapName currentdict /CMap defineresource pop "
      "end end";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
      test::Stream(content), f1,
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
      "/CharProcs << /g1 7 0 R >> /Encoding << /Type /Encoding /Differences [1 /g1] >> "
      "/FirstChar 1 /LastChar 1 /Widths [0.355] /ToUnicode 8 0 R >>",
      test::Stream("0.355 0 " + glyph_box + " d1 0.05 0.2 0.25 0.25 re f"), test::Stream(cmap)};
  objects.insert(objects.end(), more.begin(), more.end());
  return test::MakePdf(objects);
}

// A paragraph, then three items, each a bullet at 89 and its text at 107;
// the first item runs on to a second line at 107.
std::string LeftToRightListPdf() {
  const auto item = [](double y, const std::string& text) {
    char at[64];
    std::snprintf(at, sizeof at, "%.1f", y);
    return std::string("BT /F2 11 Tf 89 ") + at + " Td <01> Tj ET BT /F1 11 Tf 107 " + at + " Td (" + text +
           ") Tj ET\n";
  };
  return BulletPagePdf("BT /F1 11 Tf 71 720 Td (The team met on Monday and agreed on these points.) Tj ET\n" +
                       item(700, "Review the budget planning for the spring quarter with the team and") +
                       "BT /F1 11 Tf 107 687.4 Td (report back before the meeting.) Tj ET\n" +
                       item(674.8, "Confirm the schedule.") +
                       item(662.2, "Collect every open question and send it to the office."));
}

// Every word of every text box on page 1 after `commands`, by box and line.
struct Words {
  std::string results;
  std::vector<std::vector<BoxWord>> boxes;
};

class SymbolBulletListTest : public ServerTest {
protected:
  Words WordsAfter(const std::string& in, const std::string& commands) {
    Words out;
    const std::string listed = Run(Commands(commands + EditPageCommand(), in)).results;
    std::string dumps;
    for (const std::string& oid : TextBoxOids(listed)) dumps += "<Command Name=\"Dump Text Box\" OID=\"" + oid + "\"/>";
    const auto [run, root, r] = RunParsed(Commands(commands + EditPageCommand() + dumps, in));
    out.results = run.results;
    for (ezxml_t result : r) {
      if (ezxml_child(result, "TextBox")) out.boxes.push_back(test::BoxWordsOf(result));
    }
    return out;
  }
};

// The word `text` and the word before it on its line; null when absent.
struct Found {
  const BoxWord* word = nullptr;
  const BoxWord* before = nullptr;
};
Found Find(const Words& words, const std::string& text) {
  for (const auto& box : words.boxes) {
    for (size_t k = 0; k < box.size(); ++k) {
      if (box[k].text != text) continue;
      return {&box[k], k > 0 && box[k - 1].line == box[k].line ? &box[k - 1] : nullptr};
    }
  }
  return {};
}

// The engine's words of each item: the bullet at 89 a word of its own, the
// item's first word at 107 after it.
TEST_F(SymbolBulletListTest, TheBulletAndTheItemsFirstWordAreTwoWords) {
  const std::string in = WriteTemp("bullet_ltr.pdf", LeftToRightListPdf());
  const Words words = WordsAfter(in, "");
  for (const char* first : {"Review", "Confirm", "Collect"}) {
    SCOPED_TRACE(first);
    const Found f = Find(words, first);
    ASSERT_NE(f.word, nullptr) << words.results;
    EXPECT_NEAR(f.word->x, 107, 0.1);
    ASSERT_NE(f.before, nullptr) << words.results;
    EXPECT_EQ(f.before->text, "?");
    EXPECT_NEAR(f.before->x, 89, 0.1);
  }
  std::remove(in.c_str());
}

// Each unit's target: its source with a third as much again after it.
std::string Longer(std::string x) {
  for (size_t at = 0; (at = x.find("<source", at)) != std::string::npos;) {
    const size_t open_end = x.find('>', at);
    const size_t end = x.find("</source>", at);
    if (open_end == std::string::npos || end == std::string::npos) break;
    const std::string source = x.substr(open_end + 1, end - open_end - 1);
    const size_t target = x.find("<target", end);
    if (target == std::string::npos) break;
    const size_t target_end = x.find('>', target);
    const size_t close = x[target_end - 1] == '/' ? target_end + 1 : x.find("</target>", target) + 9;
    const std::string filled = "<target>" + source + " " + source.substr(0, source.size() / 3) + "</target>";
    x.replace(target, close - target, filled);
    at = target + filled.size();
  }
  return x;
}

// A translation a third longer keeps each item's bullet at 89 and its text
// at 107, its first line's and its next lines' alike.
TEST_F(SymbolBulletListTest, ALongerTranslationKeepsTheBulletsGapAndTheItemsHang) {
  const std::string in = WriteTemp("bullet_ltr_import.pdf", LeftToRightListPdf());
  const std::string xliff = TempPath("bullet_ltr.xlf"), told = TempPath("bullet_ltr_told.xlf");
  const ServerRun exported = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(exported.status, 0) << exported.results;
  std::ofstream(told, std::ios::binary) << Longer(ReadAll(xliff));
  const Words words =
      WordsAfter(in, "<Command Name=\"Translate Import\"><File>" + told + "</File></Command>");
  ASSERT_EQ(words.results.find("<Imported>0</Imported>"), std::string::npos) << words.results;
  for (const char* first : {"Review", "Confirm", "Collect"}) {
    SCOPED_TRACE(first);
    const Found f = Find(words, first);
    ASSERT_NE(f.word, nullptr) << words.results;
    EXPECT_NEAR(f.word->x, 107, 0.5);
    ASSERT_NE(f.before, nullptr) << words.results;
    EXPECT_NEAR(f.before->x, 89, 0.5);
  }
  // Every line of the list box but its bullets' starts at the text's indent.
  for (const auto& box : words.boxes) {
    if (box.empty() || box.front().x > 95) continue;
    int line = -1;
    for (const BoxWord& w : box) {
      if (w.line == line) continue;
      line = w.line;
      if (w.x < 80) break;  // the paragraph's box
      if (w.text != "?") {
        EXPECT_NEAR(w.x, 107, 0.5) << w.text << " line " << line;
      }
    }
  }
  for (const std::string& f : {in, xliff, told}) std::remove(f.c_str());
}

// Hebrew set as shown, left to right, in an Identity-H DejaVuSans whose
// codes 0x100 on read as the letters in the order first drawn.
struct HebrewCodes {
  std::vector<char16_t> letters;
  std::string Hex(const std::u16string& shown) {
    std::string hex;
    char four[8];
    for (char16_t c : shown) {
      unsigned code = c;
      if (c >= 0x80) {
        const auto at = std::find(letters.begin(), letters.end(), c);
        code = 0x100 + unsigned(at - letters.begin());
        if (at == letters.end()) letters.push_back(c);
      }
      std::snprintf(four, sizeof four, "%04X", code);
      hex += four;
    }
    return hex;
  }
};

std::u16string Shown(std::u16string reading) { return {reading.rbegin(), reading.rend()}; }

// Item texts in reading order; the first item runs on to a second line.
const std::u16string kItem1 =
    u"\u05DC\u05D1\u05D3\u05D5\u05E7 \u05D0\u05EA \u05D4\u05EA\u05E7\u05E6\u05D9\u05D1 \u05E9\u05DC "
    u"\u05D4\u05E8\u05D1\u05E2\u05D5\u05DF \u05D4\u05D1\u05D0 \u05E2\u05DD \u05E6\u05D5\u05D5\u05EA "
    u"\u05D4\u05DB\u05E1\u05E4\u05D9\u05DD \u05D5\u05DC\u05D3\u05D5\u05D5\u05D7 \u05DC\u05E4\u05E0\u05D9";
const std::u16string kItem1More =
    u"\u05D4\u05E4\u05D2\u05D9\u05E9\u05D4 \u05D4\u05E7\u05E8\u05D5\u05D1\u05D4 \u05E2\u05DD "
    u"\u05D4\u05D4\u05E0\u05D4\u05DC\u05D4.";
const std::u16string kItem2 = u"\u05DC\u05D0\u05E9\u05E8 \u05D0\u05EA \u05DC\u05D5\u05D7 \u05D4\u05D6\u05DE\u05E0\u05D9\u05DD.";
const std::u16string kItem3 =
    u"\u05DC\u05D0\u05E1\u05D5\u05E3 \u05D0\u05EA \u05DB\u05DC \u05D4\u05E9\u05D0\u05DC\u05D5\u05EA "
    u"\u05D4\u05E4\u05EA\u05D5\u05D7\u05D5\u05EA \u05D5\u05DC\u05E9\u05DC\u05D5\u05D7 \u05D0\u05D5\u05EA\u05DF "
    u"\u05DC\u05DE\u05E9\u05E8\u05D3.";

// A right-to-left page as a word processor sets one: a paragraph, a tab
// line ("budget .... page 7", its page number at the left), then three
// bulleted items set from the left, each bullet 18 points past its item's
// first line, at its right, where the item reads from. `glyph_box`: the
// bullet's glyph box.
std::string RightToLeftListPdf(const std::string& glyph_box = "0.05 0.2 0.3 0.45") {
  HebrewCodes codes;
  constexpr double advance = 6.6;
  std::string content;
  const auto put = [&](double x, double y, const std::u16string& reading) {
    char at[64];
    std::snprintf(at, sizeof at, "%.1f %.1f", x, y);
    content += std::string("BT /F1 11 Tf ") + at + " Td <" + codes.Hex(Shown(reading)) + "> Tj ET\n";
  };
  const auto bullet = [&](double x, double y) {
    char at[64];
    std::snprintf(at, sizeof at, "%.1f %.1f", x, y);
    content += std::string("BT /F2 11 Tf ") + at + " Td <01> Tj ET\n";
  };
  put(71, 700, u"\u05D4\u05E6\u05D5\u05D5\u05EA \u05D1\u05D3\u05E7 \u05D0\u05EA \u05D4\u05EA\u05E7\u05E6\u05D9\u05D1.");
  put(70.8, 672, u"7");
  put(81.4, 672, u"\u05E2\u05DE\u05D5\u05D3");
  put(110, 672, u"...........................");
  put(466, 672, u"\u05EA\u05E7\u05E6\u05D9\u05D1");
  const double end1 = 74.4 + advance * double(kItem1.size());
  put(74.4, 659.2, kItem1);
  bullet(end1 + 18, 659.2);
  put(70.9, 646.4, kItem1More);
  put(70.9, 633.6, kItem2);
  bullet(70.9 + advance * double(kItem2.size()) + 18, 633.6);
  put(70.9, 620.8, kItem3);
  bullet(70.9 + advance * double(kItem3.size()) + 18, 620.8);
  std::string chars;
  for (size_t k = 0; k < codes.letters.size(); ++k) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "<%04X> <%04X>\n", unsigned(0x100 + k), unsigned(codes.letters[k]));
    chars += entry;
  }
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> "
      "<FFFF> endcodespacerange 1 beginbfrange <0020> <007E> <0020> endbfrange " +
      std::to_string(codes.letters.size()) + " beginbfchar\n" + chars +
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  return BulletPagePdf(content,
                       "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
                       "/DescendantFonts [9 0 R] /ToUnicode 10 0 R >>",
                       {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry "
                        "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 /CIDToGIDMap /Identity >>",
                        test::Stream(cmap)},
                       glyph_box);
}

std::string Utf8(const std::u16string& s) { return yzvUtf16ToUtf8(s.data(), s.size()); }

// Each unit of the export holds one item: the tab line's unit none of
// them, no item another's words.
TEST_F(SymbolBulletListTest, RightToLeftBulletedItemsAreUnitsOfTheirOwn) {
  const std::string in = WriteTemp("bullet_rtl.pdf", RightToLeftListPdf());
  const std::string xliff = TempPath("bullet_rtl.xlf");
  const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string exported = ReadAll(xliff);
  const std::vector<std::string> sources = test::XliffSources(exported);
  const std::string item[] = {Utf8(kItem1.substr(0, 5)), Utf8(kItem2.substr(0, 4)), Utf8(kItem3.substr(0, 5))};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    size_t holding = 0;
    for (const std::string& s : sources) {
      if (s.find(item[k]) == std::string::npos) continue;
      ++holding;
      EXPECT_EQ(s.find("7"), std::string::npos) << s;
      for (size_t j = 0; j < 3; ++j) {
        if (j != k) {
          EXPECT_EQ(s.find(item[j]), std::string::npos) << s;
        }
      }
    }
    EXPECT_EQ(holding, 1u) << exported;
  }
  std::remove(in.c_str());
  std::remove(xliff.c_str());
}

// Each line of a "Dump Text Box" report as its codes, as shown.
std::vector<std::u16string> DumpLines(const std::string& results) {
  std::vector<std::u16string> out;
  test::XmlTree root = test::ParseResults(results);
  for (ezxml_t r : test::Results(root.get())) {
    ezxml_t box = ezxml_child(r, "TextBox");
    for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next) {
      std::u16string codes;
      for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) codes += char16_t(std::strtol(uc->txt, nullptr, 10));
      out.push_back(codes);
    }
  }
  return out;
}

// A longer word in the first item re-sets that item alone: the second and
// third keep lines of their own, each led by its bullet.
TEST_F(SymbolBulletListTest, ALongerWordInARightToLeftItemLeavesTheNextItemsOnTheirLines) {
  const std::string in = WriteTemp("bullet_rtl_replace.pdf", RightToLeftListPdf());
  const std::u16string word = u"\u05D5\u05DC\u05D3\u05D5\u05D5\u05D7";
  const std::string replace =
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
      Utf8(word) + "</Text></From><To><Text>" + Utf8(word) +
      " \u05D1\u05DB\u05EA\u05D1 \u05D5\u05D1\u05E2\u05DC \u05E4\u05D4</Text></To></Replace></Command>";
  const Words words = WordsAfter(in, replace);
  ASSERT_NE(words.results.find("Found"), std::string::npos) << words.results;
  const std::vector<std::u16string> lines = DumpLines(words.results);
  const std::u16string item2 = Shown(kItem2.substr(0, 4)), item3 = Shown(kItem3.substr(0, 5));
  const std::u16string item1_end = Shown(kItem1More.substr(kItem1More.size() - 7));
  for (const std::u16string* first : {&item2, &item3}) {
    size_t holding = 0;
    for (const std::u16string& l : lines) {
      if (l.find(*first) == std::u16string::npos) continue;
      ++holding;
      EXPECT_EQ(l.find(item1_end), std::u16string::npos) << words.results;
      EXPECT_NE(l.find(char16_t(0xF095)), std::u16string::npos) << words.results;
    }
    EXPECT_EQ(holding, 1u) << words.results;
  }
  std::remove(in.c_str());
}


// A bullet glyph boxed from the baseline to the letters' height, as a
// symbol font's bullet is.
const char* const kTallBullet = "0 0 0.355 0.7";

// Each line of a "Dump Text Box" report: its characters' codes and where
// each starts, as shown.
struct ShownChar {
  char16_t code;
  double x, y;
};
std::vector<std::vector<ShownChar>> DumpPlaces(const std::string& results) {
  std::vector<std::vector<ShownChar>> out;
  test::XmlTree root = test::ParseResults(results);
  for (ezxml_t r : test::Results(root.get())) {
    ezxml_t box = ezxml_child(r, "TextBox");
    for (ezxml_t l = box ? ezxml_child(box, "Line") : nullptr; l; l = l->next) {
      out.emplace_back();
      double y = 0;
      for (ezxml_t uc = ezxml_child(l, "UC"); uc; uc = uc->next) {
        char* end = nullptr;
        const long code = std::strtol(uc->txt, &end, 10);
        const double x = std::strtod(end, &end);
        // Later corners of a line's characters may stand as "*".
        if (out.back().empty()) y = std::strtod(end, nullptr);
        out.back().push_back({char16_t(code), x, y});
      }
    }
  }
  return out;
}

// A right-to-left item's first line as set: its bullet's start (the
// bullet on the line's baseline, past its text, on whichever line the box
// holds it) and where its text ends, at the bullet's left (each Hebrew
// letter of the page's font 6.6 points wide); the lines that follow it up
// to the next item's.
struct RightToLeftItem {
  bool found = false;
  double bullet = 0, text_right = 0;
  std::vector<double> later_rights;  // each later line's right end
};
RightToLeftItem ItemOf(const std::vector<std::vector<ShownChar>>& lines, const std::u16string& first_word) {
  constexpr double kLetter = 6.6;
  const auto printing = [](const ShownChar& c) { return c.code > 32 && c.code != 0xE501 && c.code != 0xF095; };
  // A bullet stands within the letters' height over a line's baseline.
  const auto beside = [](const ShownChar& bullet, double line_y) { return bullet.y > line_y - 1 && bullet.y < line_y + 9; };
  RightToLeftItem item;
  double y = 0;
  for (const std::vector<ShownChar>& l : lines) {
    std::u16string codes;
    for (const ShownChar& c : l) codes += c.code;
    if (item.found) {
      if (codes.find(first_word) != std::u16string::npos) continue;
      // The next item's first line, or the item's own wrapped one.
      bool next_item = false;
      for (const std::vector<ShownChar>& o : lines) {
        for (const ShownChar& c : o) next_item = next_item || (c.code == 0xF095 && !l.empty() && beside(c, l[0].y));
      }
      if (next_item || l.empty() || !(l[0].y < y - 4)) break;
      double right = 0;
      for (const ShownChar& c : l) {
        if (printing(c)) right = std::max(right, c.x + kLetter);
      }
      if (right > 0) item.later_rights.push_back(right);
      y = l[0].y;
      continue;
    }
    if (l.empty() || codes.find(first_word) == std::u16string::npos) continue;
    y = l[0].y;
    for (const ShownChar& c : l) {
      if (printing(c)) item.text_right = std::max(item.text_right, c.x + kLetter);
    }
    for (const std::vector<ShownChar>& o : lines) {
      for (const ShownChar& c : o) {
        if (c.code == 0xF095 && beside(c, y) && c.x > item.text_right - 0.5) {
          item.found = true;
          item.bullet = c.x;
        }
      }
    }
    if (!item.found) return item;
  }
  return item;
}

// A longer word in the last item, set anew onto two lines, keeps the
// bullet's gap of 18 points to the item's text (read in the bullet's
// font's spaces, it closed), and its wrapped line hangs at its text, short
// of the bullet and its gap, as a left-to-right item's starts past them.
TEST_F(SymbolBulletListTest, ALongerRightToLeftItemKeepsItsBulletsGapAndHangsAtItsText) {
  const std::string in = WriteTemp("bullet_rtl_gap.pdf", RightToLeftListPdf(kTallBullet));
  const std::u16string word = u"\u05D4\u05E4\u05EA\u05D5\u05D7\u05D5\u05EA";
  ASSERT_NE(kItem3.find(word), std::u16string::npos);
  std::u16string longer = word;
  for (int k = 0; k < 6; ++k) longer += u" " + kItem1.substr(0, kItem1.find(u' '));
  const std::string replace =
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
      Utf8(word) + "</Text></From><To><Text>" + Utf8(longer) + "</Text></To></Replace></Command>";
  const Words words = WordsAfter(in, replace);
  ASSERT_NE(words.results.find("Found"), std::string::npos) << words.results;
  const RightToLeftItem item = ItemOf(DumpPlaces(words.results), Shown(kItem3.substr(0, kItem3.find(u' '))));
  ASSERT_TRUE(item.found) << words.results;
  EXPECT_NEAR(item.bullet - item.text_right, 18, 0.6) << words.results;
  ASSERT_FALSE(item.later_rights.empty()) << words.results;
  for (double right : item.later_rights) EXPECT_LE(right, item.text_right + 0.5) << words.results;
  std::remove(in.c_str());
}

// Each unit's target: its text with the first third of its letters again
// after it, its placeholders where they stood.
std::string LongerKeepingMarks(std::string x) {
  for (size_t at = 0; (at = x.find("<source", at)) != std::string::npos;) {
    const size_t open_end = x.find('>', at);
    const size_t end = x.find("</source>", at);
    if (open_end == std::string::npos || end == std::string::npos) break;
    const std::string source = x.substr(open_end + 1, end - open_end - 1);
    std::string text;
    for (size_t k = 0; k < source.size(); ++k) {
      if (source[k] == '<') {
        k = source.find('>', k);
        if (k == std::string::npos) break;
        continue;
      }
      text += source[k];
    }
    size_t third = text.size() / 3;
    while (third < text.size() && (text[third] & 0xC0) == 0x80) ++third;  // whole UTF-8 letters
    const size_t target = x.find("<target", end);
    if (target == std::string::npos) break;
    const size_t target_end = x.find('>', target);
    const size_t close = x[target_end - 1] == '/' ? target_end + 1 : x.find("</target>", target) + 9;
    const std::string filled = "<target>" + source + " " + text.substr(0, third) + "</target>";
    x.replace(target, close - target, filled);
    at = target + filled.size();
  }
  return x;
}

// A translation a third longer keeps the bullet of an item it wraps (the
// bullet's placeholder came out of the reflow on the item's last line,
// and the bullet was lost) as of one it does not, and the bullet's gap of
// 18 points to the item's text (closed to a word space).
TEST_F(SymbolBulletListTest, ALongerTranslationKeepsEachRightToLeftItemsBulletAndItsGap) {
  const std::string in = WriteTemp("bullet_rtl_import.pdf", RightToLeftListPdf(kTallBullet));
  const std::string xliff = TempPath("bullet_rtl_gap.xlf"), told = TempPath("bullet_rtl_gap_told.xlf");
  const ServerRun exported = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(exported.status, 0) << exported.results;
  std::ofstream(told, std::ios::binary) << LongerKeepingMarks(ReadAll(xliff));
  const Words words = WordsAfter(in, "<Command Name=\"Translate Import\"><File>" + told + "</File></Command>");
  ASSERT_EQ(words.results.find("<Imported>0</Imported>"), std::string::npos) << words.results;
  EXPECT_EQ(words.results.find("not kept"), std::string::npos) << words.results;
  const std::vector<std::vector<ShownChar>> lines = DumpPlaces(words.results);
  for (const std::u16string* item : {&kItem2, &kItem3}) {
    const std::u16string first = Shown(item->substr(0, item->find(u' ')));
    SCOPED_TRACE(Utf8(first));
    const RightToLeftItem set = ItemOf(lines, first);
    ASSERT_TRUE(set.found) << words.results;
    EXPECT_NEAR(set.bullet - set.text_right, 18, 0.8) << words.results;
  }
  for (const std::string& f : {in, xliff, told}) std::remove(f.c_str());
}

// A label's tab is a stop: an item set at twice or half its size keeps its
// first line's text at 107, where its next lines hang, the bullet still
// before it. Kept in spaces of the font, the gap grew and shrank with the
// size and the first line stood off its own next lines.
TEST_F(SymbolBulletListTest, ASizeChangeKeepsTheItemsTextAtItsTabStop) {
  const std::string in = WriteTemp("bullet_ltr_size.pdf", LeftToRightListPdf());
  const std::vector<std::string> oids = TextBoxOids(Run(Commands(EditPageCommand(), in)).results);
  ASSERT_FALSE(oids.empty());
  for (const char* size : {"22", "5.5"}) {
    SCOPED_TRACE(size);
    std::string sized = EditPageCommand();
    for (const std::string& oid : oids) {
      sized += "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"100000\"><FontSize>" +
               size + "</FontSize></Command>";
    }
    const Words words = WordsAfter(in, sized);
    for (const char* first : {"Review", "Confirm", "Collect"}) {
      SCOPED_TRACE(first);
      const Found f = Find(words, first);
      ASSERT_NE(f.word, nullptr) << words.results;
      EXPECT_NEAR(f.word->x, 107, 0.5);
      ASSERT_NE(f.before, nullptr) << words.results;
      EXPECT_NEAR(f.before->x, 89, 0.5);
    }
    // The item's next lines hang at its text, as its first line's stands.
    for (const auto& box : words.boxes) {
      if (box.empty() || box.front().x > 95) continue;
      int line = -1;
      for (const BoxWord& w : box) {
        if (w.line == line) continue;
        line = w.line;
        if (w.x < 80) break;  // the paragraph's box
        if (w.text != "?") {
          EXPECT_NEAR(w.x, 107, 0.5) << w.text << " line " << line;
        }
      }
    }
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace symbol_bullet_list
}  // namespace kyv::Qestra
