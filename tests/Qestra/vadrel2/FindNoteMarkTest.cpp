// A note's mark set right after a word (a smaller digit raised off the
// line, or a superscript digit) ends the word for a whole-word search; the
// mark stays with its word when the word is replaced. A smaller run set a
// little below the line is a subscript when copied as HTML.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "support/PdfText.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/FindText.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"

namespace kyv::Qestra {
namespace {

std::string NoteMarkPdf(const std::string& name, const std::string& content) {
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_notemark_" + name + ".pdf";
  std::ofstream(path, std::ios::binary) << kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
  return path;
}

size_t NoteMarkFound(const std::string& pdf, const std::string& pattern, bool whole) {
  FindOptions o{};
  o.whole_words = whole;
  o.match_case = true;
  std::vector<FoundText> found;
  EXPECT_EQ(FindText(pdf, pattern, o, &found), 0) << yzvErrorMessage();
  return found.size();
}

// "Earlier work" then a mark, then the line goes on; the word before the
// mark is "work" and nothing longer.
std::string MarkedLine(const std::string& mark) {
  return "BT /F1 12 Tf 72 700 Td (Earlier work) Tj ET " + mark +
         "BT /F1 12 Tf 136 700 Td ( reported a drift that was small.) Tj ET";
}

TEST(FindNoteMarkTest, AMarkAfterAWordEndsItForWholeWords) {
  struct Case {
    const char* what;
    std::string mark;  // drawn right after "work" (which ends near x 132.3)
    size_t whole, part;  // "work" found with and without whole words
  } cases[] = {
      // A smaller digit raised off the line: a note's mark.
      {"raised digit", "BT /F1 7 Tf 132.4 705 Td (1) Tj ET ", 1, 1},
      // The superscript one of the font's own set.
      {"superscript sign", "BT /F1 12 Tf 132.4 700 Td (\\271) Tj ET ", 1, 1},
      // A digit of the line's own size on its baseline goes on with the word.
      {"plain digit", "BT /F1 12 Tf 132.4 700 Td (1) Tj ET ", 0, 1},
  };
  for (const Case& c : cases) {
    const std::string pdf = NoteMarkPdf("find", MarkedLine(c.mark));
    EXPECT_EQ(NoteMarkFound(pdf, "work", true), c.whole) << c.what;
    EXPECT_EQ(NoteMarkFound(pdf, "work", false), c.part) << c.what;
    // A word is still not found inside a longer one.
    EXPECT_EQ(NoteMarkFound(pdf, "wor", true), 0u) << c.what;
    std::remove(pdf.c_str());
  }
}

TEST(FindNoteMarkTest, ReplacingTheWordKeepsItsMark) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext not found";
  const std::string pdf = NoteMarkPdf("replace", MarkedLine("BT /F1 7 Tf 132.4 705 Td (1) Tj ET "));
  const std::string out = pdf + ".out.pdf";
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(pdf, out, {ReplacePair{"work", "study", true, true, false}}, ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  const std::string text = test::PdfText(out);
  EXPECT_NE(text.find("Earlier study1 reported"), std::string::npos) << text;
  EXPECT_EQ(text.find("work"), std::string::npos) << text;
  std::remove(out.c_str());
  std::remove(pdf.c_str());
}

// The HTML of a line's copy: whether it holds `piece`.
std::u16string NoteMarkLineHtml(GalleySession& s) {
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  if (!page) return u"";
  int32_t boxes = 0;
  std::u16string copied;
  if (yzvBeginEdit(page, &boxes) == 0 && boxes >= 1) {
    XQTextLine* line = xqTLGalleyOf(yzvPageTextBoxes(page).at(0))->firstLine;
    XQTextSelection* all = line ? xqTLSelectionFromPositions(line, 0, line, line->count - 1) : nullptr;
    XQTextCopy* copy = all ? xqTLCopy(all) : nullptr;
    if (ichar* html = copy ? xqTLCopyGetHTML(copy, line->page) : nullptr) {
      copied = html;
      std::free(html);
    }
    std::free(copy);
    if (all) xqTLSelectFree(all);
  }
  yzvPageRelease(page);
  return copied;
}

TEST(FindNoteMarkTest, ASmallerRunSetALittleLowIsCopiedAsASubscript) {
  struct Case {
    const char* what;
    const char* script;  // the "c" after "temperature T"
    bool sub;
  } cases[] = {
      // Lowered by under a point, as common writers set a subscript.
      {"lowered 0.8", "BT /F1 7 Tf 192.4 699.2 Td (c) Tj ET ", true},
      {"lowered 2.5", "BT /F1 7 Tf 192.4 697.5 Td (c) Tj ET ", true},
      // Smaller but on the baseline: small text, no script.
      {"on the baseline", "BT /F1 7 Tf 192.4 700 Td (c) Tj ET ", false},
      // Lowered but of the line's size: the line's own text.
      {"same size", "BT /F1 12 Tf 192.4 699.2 Td (c) Tj ET ", false},
  };
  for (const Case& c : cases) {
    const std::string pdf = NoteMarkPdf(
        "sub", std::string("BT /F1 12 Tf 72 700 Td (Above the temperature T) Tj ET ") + c.script +
                   "BT /F1 12 Tf 198 700 Td ( only) Tj ET");
    GalleySession s;
    ASSERT_EQ(s.Open(pdf), 0);
    const std::u16string html = NoteMarkLineHtml(s);
    EXPECT_NE(html.find(u"temperature T"), std::u16string::npos) << c.what;
    EXPECT_EQ(html.find(u"<sub>c</sub>") != std::u16string::npos, c.sub) << c.what;
    EXPECT_EQ(html.find(u"<sup>"), std::u16string::npos) << c.what;
    // The text after the script is no script.
    EXPECT_EQ(html.find(u"<sub> only"), std::u16string::npos) << c.what;
    std::remove(pdf.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra
