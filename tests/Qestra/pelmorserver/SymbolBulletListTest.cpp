// A bulleted list as a word processor writes it: each bullet a glyph of a
// symbol font (OpenSymbol's private-use bullet), the item's text drawn on
// at the label's tab stop, no tab or space character between them. The
// tab's gap is a word break: the bullet and the item's first word were
// read as one word, and a translation set in the item began on the bullet
// with the tab's gap lost, its next lines hanging at the text's indent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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
std::string BulletPagePdf(const std::string& content) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <00> <FF> "
      "endcodespacerange 1 beginbfchar <01> <F095> endbfchar endcmap CMapName currentdict /CMap defineresource pop "
      "end end";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                        test::Stream(content), test::HelveticaFont(),
                        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                        "/CharProcs << /g1 7 0 R >> /Encoding << /Type /Encoding /Differences [1 /g1] >> "
                        "/FirstChar 1 /LastChar 1 /Widths [0.355] /ToUnicode 8 0 R >>",
                        test::Stream("0.355 0 0.05 0.2 0.3 0.45 d1 0.05 0.2 0.25 0.25 re f"), test::Stream(cmap)});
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

}  // namespace
}  // namespace symbol_bullet_list
}  // namespace kyv::Qestra
