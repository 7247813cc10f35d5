// An Arabic word set in another face (or size) and back is drawn as it
// was: each letter in the shape its neighbours call for, by the code the
// page's own font draws that shape with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Qestra/global/WideString.h"
#include "Qestra/vadrel2/ArabicShapesFixture.h"
#include "Qestra/vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::EditPageCommand;
using test::ServerTest;
using test::TempPath;

std::string Utf8Of(const std::u16string& w) { return yzvUtf16ToUtf8(w.data(), w.size()); }

// The saved page's words, read line by line from the top, each from the
// right, with their widths.
std::vector<test::WordBox> WordsAsRead(const std::string& pdf) {
  std::vector<test::WordBox> words = test::PdfWordBoxes(pdf);
  std::sort(words.begin(), words.end(), [](const test::WordBox& a, const test::WordBox& b) {
    return std::lround(a.yMax) != std::lround(b.yMax) ? a.yMax < b.yMax : a.xMax > b.xMax;
  });
  return words;
}

// "shams", the line's last word, holds the only initial sheen, medial meem
// and final seen of the page: the font tells those shapes' codes only by
// this word ("sakan" draws seen initial). Set bold, its letters are drawn by the bold face (in the
// shapes it has for them) and read as the letters; set back, each letter
// takes the page font's code for its shape again. Before, the letters
// went back in the codes of the plain letters, the final seen without its
// tail and the word narrower, and letters the bold face drew by a shape of
// its own were looked for by that shape in the page's font, which has no
// such codes: set with another font, under a warning naming the shapes.
TEST_F(ServerTest, AnArabicWordSetInAnotherStyleAndBackKeepsItsShapes) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::vector<std::u16string> words = {u"\u0633\u0643\u0646", u"\u0643\u062A\u0628", u"\u0644\u0628\u0646",
                                             u"\u0634\u0645\u0633"};  // sakan kataba laban shams
  const std::string doc = TempPath("arabic_style_back.pdf"), saved = TempPath("arabic_style_back_out.pdf");
  std::ofstream(doc, std::ios::binary) << test::ArabicParagraphPdf(words, 40, words.size());
  const std::string oid = FirstTextBoxOid(doc);
  ASSERT_FALSE(oid.empty());
  const std::vector<test::WordBox> before = WordsAsRead(doc);
  ASSERT_EQ(before.size(), 4u);
  // Each word's width as its shapes give it.
  for (size_t w = 0; w < words.size(); ++w) {
    double width = 0;
    for (size_t k = 0; k < words[w].size(); ++k) width += test::kShapeWidth[test::ShapeOf(k, words[w].size())] * 0.014;
    ASSERT_NEAR(before[w].xMax - before[w].xMin, width, 0.3);
  }
  const std::string range = "OID=\"" + oid + "\" Pos=\"12\" GlyphCount=\"3\"";
  struct Case {
    const char* name;
    std::string there, back;
  };
  const Case cases[] = {
      {"bold and back", "<Command Name=\"Set Bold\" " + range + ">true</Command>",
       "<Command Name=\"Set Bold\" " + range + ">false</Command>"},
      {"size and back", "<Command Name=\"Set Font Size\" " + range + "><FontSize>18</FontSize></Command>",
       "<Command Name=\"Set Font Size\" " + range + "><FontSize>14</FontSize></Command>"},
  };
  const std::string copy = "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"100000\"/>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + c.there + c.back + copy +
                                                       "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                                   doc));
    ASSERT_EQ(r.size(), 6u) << run.results;
    // Set back, nothing is lost: no letter is looked for by a shape.
    EXPECT_EQ(test::Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
    EXPECT_EQ(run.results.find("not available"), std::string::npos) << run.results;
    EXPECT_EQ(ChildText(r[4], "Text"), Utf8Of(words[0] + u" " + words[1] + u" " + words[2] + u" " + words[3] + u"\n")) << run.results;
    // Every word is drawn as it was, by the codes of its shapes (told
    // apart by their widths).
    const std::vector<test::WordBox> after = WordsAsRead(saved);
    ASSERT_EQ(after.size(), 4u);
    for (size_t w = 0; w < words.size(); ++w) {
      SCOPED_TRACE(w);
      EXPECT_EQ(after[w].text, before[w].text);
      EXPECT_NEAR(after[w].xMax - after[w].xMin, before[w].xMax - before[w].xMin, 0.1);
    }
  }
  std::remove(doc.c_str());
  std::remove(saved.c_str());
}

// Imported with a new word whose letters the page's font draws only in
// other shapes (its meem only medial, no qaf at all), the new word is set
// in the full font, joined; its meem does not go back to the page's font
// as its plain letter, unjoined, under a warning that the font has no
// joined forms for it.
TEST_F(ServerTest, AnImportedArabicWordKeepsItsJoinedShapes) {
  const std::vector<std::u16string> words = {u"\u0633\u0643\u0646", u"\u0643\u062A\u0628", u"\u0644\u0628\u0646",
                                             u"\u0634\u0645\u0633"};  // sakan kataba laban shams
  const std::string doc = TempPath("arabic_import_new.pdf"), saved = TempPath("arabic_import_new_out.pdf");
  const std::string xliff = TempPath("arabic_import_new.xlf"), told = TempPath("arabic_import_new_told.xlf");
  std::ofstream(doc, std::ios::binary) << test::ArabicParagraphPdf(words, 40, words.size());
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", doc));
  ASSERT_EQ(run.status, 0) << run.results;
  std::string x = test::ReadAll(xliff);
  const size_t source = x.find("<source");
  ASSERT_NE(source, std::string::npos) << x;
  const size_t open_end = x.find('>', source), end = x.find("</source>", source);
  const std::string text = x.substr(open_end + 1, end - open_end - 1) + Utf8Of(u" \u0642\u0644\u0645");  // qalam
  const size_t target = x.find("<target", end);
  ASSERT_NE(target, std::string::npos) << x;
  const size_t target_end = x.find('>', target);
  const size_t close = x[target_end - 1] == '/' ? target_end + 1 : x.find("</target>", target) + 9;
  x.replace(target, close - target, "<target>" + text + "</target>");
  std::ofstream(told, std::ios::binary) << x;
  run = Run(Commands("<Command Name=\"Translate Import\"><File>" + told + "</File></Command>"
                     "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                     doc));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("are not joined"), std::string::npos) << run.results;
  for (const std::string& f : {doc, saved, xliff, told}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra
