// Fonts, families, styles, superscripts and attributes set over a text
// selection, and the common-value queries: font name, font and size,
// paragraph entries, swatches and coverage.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlselectfont.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::LineText;
using test::MakePdf;
using test::Stream;
using test::Utf8;
using test::WriteTemp;
using test::XqdTest;

// A page of the content with fonts: F1 Helvetica, F2 Helvetica-Bold, F3
// Times-Roman, F4 Times-Bold, F5 Courier, F6 Helvetica with code 1 as the
// "fi" ligature.
std::string FontsPdf(const std::string& content) {
  auto font = [](const char* base, const char* encoding = "/WinAnsiEncoding") {
    return std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base + " /Encoding " + encoding + " >>";
  };
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R /F4 8 0 R /F5 9 0 R /F6 10 0 R >> >> >>",
                  Stream(content), font("Helvetica"), font("Helvetica-Bold"), font("Times-Roman"),
                  font("Times-Bold"), font("Courier"),
                  font("Helvetica", "<< /BaseEncoding /WinAnsiEncoding /Differences [1 /fi] >>")});
}

// Lines of runs: each run a font resource (see FontsPdf) and its text.
// inMatrix: each line written with "1 Tf" and the size in its text matrix.
std::string RunsPdf(const std::vector<std::vector<std::pair<std::string, std::string>>>& lines, float size,
                    bool inMatrix = false) {
  std::string content;
  float y = 700;
  const std::string s = std::to_string(size);
  for (const auto& runs : lines) {
    content += inMatrix ? "BT " + s + " 0 0 " + s + " 72 " + std::to_string(y) + " Tm " : "BT 72 " + std::to_string(y) + " Td ";
    for (const auto& [font, text] : runs) content += "/" + font + " " + (inMatrix ? "1" : s) + " Tf (" + text + ") Tj ";
    content += "ET\n";
    y -= size * 1.4f;
  }
  return FontsPdf(content);
}

class SelectionFontTest : public XqdTest {
protected:
  void Open(const std::vector<std::vector<std::pair<std::string, std::string>>>& text, float size = 12,
            bool inMatrix = false) {
    OpenLines(WriteTemp("xqd_select_font.pdf", RunsPdf(text, size, inMatrix)), text.size());
  }
  // The file's first page and its `count` lines (cut at `tolerance`), the
  // first line's chain set in a galley of `box` and analysed; a document
  // opened before is closed first.
  void OpenLines(const std::string& file, size_t count, const XQRect& box = XQRect{720, 72, 400, 390},
                 float tolerance = 2.0f) {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    path = file;
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    lines = BuildLines(page, tolerance);
    ASSERT_EQ(lines.size(), count);
    ASSERT_NE(xqTLGalleyCreate(lines[0], box, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    XqdTest::TearDown();
  }
  PDF::YzvFont* FontNamed(const char* name) {
    int count = 0;
    XQFontListEntry* list = xqFontListGet(doc, &count);
    for (int i = 0; list && i < count; ++i) {
      if (std::strcmp(xqFontSkipSubsetTag(list[i].name), name) == 0) return list[i].font;
    }
    return nullptr;
  }
  std::string NameOf(const XQTextVisual* c) {
    char name[101] = {};
    xqFontGetName(c->font, name, 100);
    return name;
  }
  // The line's first character of the code, or null.
  static XQTextVisual* CharInLine(const XQTextLine* line, uint32_t code) {
    for (int i = 0; i < line->count; ++i) {
      if (xqTLCharCode(line->chars[i]) == code) return line->chars[i];
    }
    return nullptr;
  }
  // The same of the line and the lines after it in its chain.
  static XQTextVisual* CharInChain(const XQTextLine* line, uint32_t code) {
    for (const XQTextLine* l = line; l; l = l->next) {
      if (XQTextVisual* c = CharInLine(l, code)) return c;
    }
    return nullptr;
  }
  // The font of the chain's first character that shows the letter, by name
  // (a wider face may have moved a word on to a line of its own).
  std::string FontOfLetter(XQTextLine* line, char letter) {
    const XQTextVisual* c = CharInChain(line, uint32_t(letter));
    return c ? NameOf(c) : "";
  }
  std::string ChainText(XQTextLine* line) {
    XQTextSelection* all = xqTLChainTextSelection(line);
    ichar* text = xqTLSelectGetText(all);
    const std::string out = test::Words(Utf8(text));
    std::free(text);
    xqTLSelectFree(all);
    return out;
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
};

TEST_F(SelectionFontTest, ARegularFontGoesByFamilyAndKeepsEachCharactersStyle) {
  Open({{{"F1", "plain "}, {"F2", "bold"}}});
  PDF::YzvFont* times = FontNamed("Times-Roman");
  ASSERT_NE(times, nullptr);
  ASSERT_NE(FontNamed("Times-Bold"), nullptr);
  const std::string before = ChainText(lines[0]);
  XQTextSelection* s = xqTLChainTextSelection(lines[0]);
  ASSERT_NE(s, nullptr);
  int changed = 0;
  ASSERT_EQ(xqTLSelectSetFont(s, times, 0, 0, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(FontOfLetter(lines[0], 'p'), "Times-Roman");
  EXPECT_EQ(FontOfLetter(lines[0], 'b'), "Times-Bold");  // bold stays bold
  EXPECT_EQ(ChainText(lines[0]), before);
  // One step: undo gives the faces back.
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(FontOfLetter(lines[0], 'p'), "Helvetica");
  EXPECT_EQ(FontOfLetter(lines[0], 'b'), "Helvetica-Bold");
  // A bold font is given as it is, to every character.
  ASSERT_EQ(xqTLSelectSetFont(s, FontNamed("Times-Bold"), 0, 0, &changed), 0);
  EXPECT_EQ(FontOfLetter(lines[0], 'p'), "Times-Bold");
  // By family name, each character its class's member; the last one used.
  PDF::YzvFont* last = nullptr;
  ASSERT_EQ(xqTLSelectSetFontFamily(s, "Helvetica", 0, &changed, &last), 0);
  EXPECT_EQ(FontOfLetter(lines[0], 'p'), "Helvetica-Bold");  // Times-Bold was bold
  EXPECT_NE(last, nullptr);
  ASSERT_EQ(xqDocUndo(doc), 0);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(FontOfLetter(lines[0], 'p'), "Helvetica");
  ASSERT_EQ(xqTLSelectSetFont(s, times, 0, 0, &changed), 0);
  xqTLSelectFree(s);
  if (test::ToolAvailable("pdftotext") && test::ToolAvailable("pdffonts")) {
    // Saved, the words read as before, in the family's faces.
    const std::string saved = path + ".times.pdf";
    ASSERT_EQ(xqDocSave(doc, saved.c_str()), 0);
    std::string words;
    for (const auto& l : test::PdfToTextLines(saved, 1)) {
      if (!words.empty()) words += ' ';
      words += test::JoinWords(l);
    }
    EXPECT_EQ(words, "plain bold");
    const std::string fonts = saved + ".fonts";
    ASSERT_EQ(std::system(("pdffonts " + test::ShellQuote(saved) + " > " + test::ShellQuote(fonts) + " 2>/dev/null").c_str()), 0);
    const std::string listed = test::ReadAll(fonts);
    EXPECT_NE(listed.find("Times-Roman"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Times-Bold"), std::string::npos) << listed;
    // The save dropped nothing the engine still holds: the change undone
    // after it brings back faces the saved file no longer used, and a
    // second save writes them.
    EXPECT_EQ(FontOfLetter(lines[0], 'p'), "Times-Roman");
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_EQ(FontOfLetter(lines[0], 'p'), "Helvetica");
    EXPECT_EQ(FontOfLetter(lines[0], 'b'), "Helvetica-Bold");
    const std::string again = path + ".undone.pdf";
    ASSERT_EQ(xqDocSave(doc, again.c_str()), 0);
    ASSERT_EQ(std::system(("pdffonts " + test::ShellQuote(again) + " > " + test::ShellQuote(fonts) + " 2>/dev/null").c_str()), 0);
    const std::string relisted = test::ReadAll(fonts);
    EXPECT_NE(relisted.find("Helvetica-Bold"), std::string::npos) << relisted;
    EXPECT_EQ(relisted.find("Times-Roman"), std::string::npos) << relisted;
    std::string undone_words;
    for (const auto& l : test::PdfToTextLines(again, 1)) {
      if (!undone_words.empty()) undone_words += ' ';
      undone_words += test::JoinWords(l);
    }
    EXPECT_EQ(undone_words, "plain bold");
    std::remove(fonts.c_str());
    std::remove(saved.c_str());
    std::remove(again.c_str());
  }
}

TEST_F(SelectionFontTest, AFamilyWithoutTheMemberChangesNothing) {
  Open({{{"F1", "plain "}, {"F2", "bold"}}});
  XQTextSelection* s = xqTLChainTextSelection(lines[0]);
  int changed = -1;
  yzvErrorClear();
  EXPECT_EQ(xqTLSelectSetFont(s, FontNamed("Courier"), 0, 0, &changed), 15);
  EXPECT_NE(std::string(yzvErrorMessage()).find("Font Family 'Courier' not available"), std::string::npos);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(FontOfLetter(lines[0], 'p'), "Helvetica");
  EXPECT_EQ(FontOfLetter(lines[0], 'b'), "Helvetica-Bold");
  EXPECT_EQ(xqTLSelectSetFontFamily(s, "NoSuchFamily", 0, &changed, nullptr), 15);
  // Without family lookups the font goes to every character as given.
  ASSERT_EQ(xqTLSelectSetFontEx(s, FontNamed("Courier"), 0, 0, &changed, 1, 0), 0);
  EXPECT_EQ(FontOfLetter(lines[0], 'b'), "Courier");
  xqTLSelectFree(s);
}

TEST_F(SelectionFontTest, BoldAndItalicMoveToTheFamilysMembers) {
  Open({{{"F1", "alpha beta"}}});
  XQTextSelection* word = xqTLSelectionFromPositions(lines[0], 0, lines[0], 4);
  int result = -1;
  ASSERT_EQ(xqTLSelectSetStyle(page, word, 1, 1, &result), 0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(FontOfLetter(lines[0], 'p'), "Helvetica-Bold");
  EXPECT_EQ(FontOfLetter(lines[0], 't'), "Helvetica");  // outside the selection
  EXPECT_NE(xqTLCharIsBold(lines[0]->chars[0], lines[0], 0, nullptr), 0);
  EXPECT_EQ(xqTLCharIsItalic(lines[0]->chars[0], lines[0], 0, nullptr), 0);
  EXPECT_EQ(xqTLCharIsBold(lines[0]->chars[7], lines[0], 7, nullptr), 0);
  EXPECT_EQ(ChainText(lines[0]), "alpha beta");
  // Bold off again; in another family; a mask of 0 asks for regular.
  ASSERT_EQ(xqTLSelectSetStyle(page, word, 1, 0, &result), 0);
  EXPECT_EQ(FontOfLetter(lines[0], 'p'), "Helvetica");
  ASSERT_EQ(xqTLSelectSetStyleInFamily(page, word, 1, 1, &result, "Times"), 0);
  EXPECT_EQ(FontOfLetter(lines[0], 'p'), "Times-Bold");
  ASSERT_EQ(xqTLSelectSetStyle(page, word, 0, 0, &result), 0);
  EXPECT_EQ(FontOfLetter(lines[0], 'p'), "Times-Roman");
  // Synthetic-bold characters only lose their mark when bold is cleared.
  for (int i = 0; i <= 4; ++i) lines[0]->chars[i]->syntheticBold = 1;
  EXPECT_NE(xqTLCharIsBold(lines[0]->chars[0], lines[0], 0, nullptr), 0);
  ASSERT_EQ(xqTLSelectSetStyle(page, word, 1, 0, &result), 0);
  EXPECT_EQ(lines[0]->chars[0]->syntheticBold, 0);
  EXPECT_EQ(FontOfLetter(lines[0], 'p'), "Times-Roman");
  xqTLSelectFree(word);
}

// The family's bold face on the page lacks the "b" (a subset that never
// used it). Set bold, the "a" takes that face and the "b" one that shows
// it, from the system; a "b" no face showed keeps its face, and the result
// says so (it said 1 while the letter stayed regular).
TEST_F(SelectionFontTest, ALetterTheBoldFaceLacksTakesAnotherOrTheResultSaysItStayed) {
  const std::string pdf =
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
               Stream("BT /F1 12 Tf 72 700 Td (ab) Tj ET BT /F2 12 Tf 72 600 Td (a) Tj ET"),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding << /BaseEncoding "
               "/WinAnsiEncoding /Differences [98 /.notdef] >> >>"});
  ASSERT_NO_FATAL_FAILURE(OpenLines(WriteTemp("xqd_bold_lacks_b.pdf", pdf), 2, XQRect{720, 72, 690, 390}));
  XQTextSelection* word = xqTLSelectionFromPositions(lines[0], 0, lines[0], 1);
  ASSERT_NE(word, nullptr);
  int result = -1;
  ASSERT_EQ(xqTLSelectSetStyle(page, word, 1, 1, &result), 0);
  xqTLSelectFree(word);
  EXPECT_EQ(FontOfLetter(lines[0], 'a'), "Helvetica-Bold");
  const XQTextVisual* b = CharInLine(lines[0], 'b');
  ASSERT_NE(b, nullptr);
  const bool bold = xqFontStyleClassOf(b->font) == 1;
  EXPECT_EQ(result, bold ? 1 : 0) << NameOf(b);
  EXPECT_TRUE(bold || NameOf(b) == "Helvetica") << NameOf(b);
}

// Fonts set character by character with the spaces asked too: a real
// space (code 32, read as U+0020) takes the font given, and a glyph of a
// Type 3 font with no value, which reads as a space too, keeps its own,
// whether it draws (a square) or not. Without the spaces asked, the space
// keeps its font as before.
TEST_F(SelectionFontTest, FontsSetEachWithTheSpacesTakeOnlyRealSpaces) {
  std::string widths;
  for (int code = 4; code <= 32; ++code) widths += "700 ";
  const std::string pdf =
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R /Q 6 0 R >> >> >>",
               Stream("BT /F1 10 Tf 72 700 Td (Alpha) Tj /Q 10 Tf (\\004 \\006) Tj /F1 10 Tf (bravo) Tj ET"),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
               "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 700 700] /FontMatrix [0.001 0 0 0.001 0 0] "
               "/CharProcs << /qedbox 7 0 R /blank 8 0 R /space 8 0 R >> /Encoding << /Type /Encoding "
               "/Differences [4 /qedbox /nothing /blank 32 /space] >> /FirstChar 4 /LastChar 32 /Widths [" +
                   widths + "] >>",
               Stream("700 0 0 0 700 700 d1 0 0 700 700 re f"), Stream("0 0 0 0 0 0 d1")});
  ASSERT_NO_FATAL_FAILURE(OpenLines(WriteTemp("xqd_each_spaces.pdf", pdf), 1, XQRect{720, 72, 690, 390}));
  const XQTextVisual* alpha = CharInLine(lines[0], 'A');
  ASSERT_NE(alpha, nullptr);
  PDF::YzvFont* courier = alpha->font;
  ASSERT_NE(courier, nullptr);
  // The Type 3 font's characters (all but the words' letters) in line
  // order: "c" set in Courier, "q" kept in the Type 3 font.
  const auto fonts = [&] {
    std::string out;
    for (XQTextLine* l = lines[0]; l; l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        const uint32_t code = xqTLCharCode(c);
        if (xqTLIsControlChar(c) || !c->string || (code < 128 && std::isalpha(int(code)))) continue;
        out += c->font == courier ? 'c' : 'q';
      }
    }
    return out;
  };
  const std::string before = fonts();
  ASSERT_EQ(before, "qqq");
  const XQTLFontOfFn to_courier = [](const XQTextVisual*, void* data) { return static_cast<PDF::YzvFont*>(data); };
  for (const bool spaces : {false, true}) {
    SCOPED_TRACE(spaces);
    XQTextSelection* s = xqTLSelectionFromPositions(lines[0], 0, lines[0], lines[0]->count - 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(xqTLSelectSetFontEach(s, to_courier, courier, false, spaces), 0);
    xqTLSelectFree(s);
    // The square, the space, then the blank (which reads as U+2423, a
    // letter Courier lacks).
    EXPECT_EQ(fonts(), spaces ? "qcq" : "qqq");
  }
}

TEST_F(SelectionFontTest, ALigatureTheFontLacksBecomesItsLetters) {
  Open({{{"F6", "\\001"}, {"F1", "nd"}}});
  ASSERT_EQ(lines[0]->count >= 3, true);
  XQTextSelection* s = xqTLSelectionFromPositions(lines[0], 0, lines[0], 0);
  int changed = 0;
  ASSERT_EQ(xqTLSelectSetFont(s, FontNamed("Times-Roman"), 0, 0, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(ChainText(lines[0]), "find");
  ASSERT_GE(lines[0]->count, 4);
  EXPECT_EQ(xqTLCharCode(lines[0]->chars[0]), uint32_t('f'));
  EXPECT_EQ(xqTLCharCode(lines[0]->chars[1]), uint32_t('i'));
  EXPECT_EQ(NameOf(lines[0]->chars[1]), "Times-Roman");
  // The letters sit one after the other.
  EXPECT_GT(xqTLCharStart(lines[0]->chars[1]).x, xqTLCharStart(lines[0]->chars[0]).x);
  xqTLSelectFree(s);
}

TEST_F(SelectionFontTest, SuperscriptSetsFiveEighthsRaisedAndNormalTakesItBack) {
  Open({{{"F1", "x2 y"}}}, 10);
  XQTextSelection* two = xqTLSelectionFromPositions(lines[0], 1, lines[0], 1);
  XQTextVisual* c = lines[0]->chars[1];
  const float baseline = xqTLCharStart(c).y;
  ASSERT_EQ(xqTLSelectSetSuperScript(two, 1), 0);
  EXPECT_NEAR(std::fabs(c->fontSize), 6.25, 1e-3);
  EXPECT_NEAR(c->rise * std::fabs(c->fontSize), 3.125, 1e-3);  // half the new size
  EXPECT_NEAR(xqTLCharStart(c).y - baseline, 3.125, 0.05);
  EXPECT_NEAR(xqTLNominalSizeOf(c), 10, 1e-3);
  ASSERT_NE(xqTLCharGetAttribute(c, "SuperScript"), nullptr);
  EXPECT_EQ(xqTLCharGetAttribute(c, "SuperScript")->GetNumber(), 1);
  // The superscript counts at its nominal size.
  XQTextSelection* all = xqTLChainTextSelection(lines[0]);
  float size = 0;
  xqTLSelectGetCommonFontAndSize(all, &size);
  EXPECT_NEAR(size, 10, 1e-3);
  ASSERT_EQ(xqTLSelectSetSuperScript(two, 0), 0);
  EXPECT_NEAR(std::fabs(c->fontSize), 10, 1e-3);
  EXPECT_NEAR(xqTLCharStart(c).y, baseline, 0.05);
  EXPECT_EQ(xqTLCharGetAttribute(c, "SuperScript")->GetNumber(), 0);
  // Subscript, then undo: back to normal.
  ASSERT_EQ(xqTLSelectSetSuperScript(two, -1), 0);
  EXPECT_LT(xqTLCharStart(c).y, baseline - 1);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_NEAR(xqTLCharStart(lines[0]->chars[1]).y, baseline, 0.05);
  EXPECT_EQ(xqTLSelectSetSuperScript(two, 2), 24);
  EXPECT_EQ(ChainText(lines[0]), "x2 y");
  xqTLSelectFree(all);
  xqTLSelectFree(two);
}

// Superscript sizes and rises are of the size shown, also for text whose
// file writes "1 Tf" and puts the size in its text matrix (raised text
// went up by half a point: half its font size of 1).
TEST_F(SelectionFontTest, SuperscriptSizesAreOfTheShownSizeWhereverTheFileKeepsIt) {
  for (const bool inMatrix : {false, true}) {
    SCOPED_TRACE(inMatrix ? "1 Tf, 10-point matrix" : "10 Tf");
    Open({{{"F1", "x2 y"}}}, 10, inMatrix);
    XQTextVisual* c = lines[0]->chars[1];
    ASSERT_NEAR(xqTLCharShownSize(c), 10, 1e-3);
    const float height = c->header.bbox.top - c->header.bbox.bottom;
    const float baseline = xqTLCharStart(c).y;
    XQTextSelection* two = xqTLSelectionFromPositions(lines[0], 1, lines[0], 1);
    ASSERT_EQ(xqTLSelectSetSuperScript(two, 1), 0);
    EXPECT_NEAR(xqTLCharShownSize(c), 6.25, 1e-3);
    EXPECT_NEAR(c->header.bbox.top - c->header.bbox.bottom, 0.625 * height, 0.05 * height);
    EXPECT_NEAR(xqTLCharStart(c).y - baseline, 3.125, 0.05);  // half the new size up
    EXPECT_NEAR(xqTLNominalSizeOf(c), 10, 1e-3);
    XQTextSelection* all = xqTLChainTextSelection(lines[0]);
    float size = 0;
    xqTLSelectGetCommonFontAndSize(all, &size);
    EXPECT_NEAR(size, 10, 1e-3);
    ASSERT_EQ(xqTLSelectSetSuperScript(two, 0), 0);
    EXPECT_NEAR(xqTLCharShownSize(c), 10, 1e-3);
    EXPECT_NEAR(xqTLCharStart(c).y, baseline, 0.05);
    xqTLSelectFree(all);
    xqTLSelectFree(two);
  }
}

// The selection's size is the one its text is shown at, also where the
// file writes "1 Tf" and puts the size in the text matrix (it read 1 for
// every selection there); a selection of two sizes has none.
TEST_F(SelectionFontTest, TheSelectionsSizeIsTheSizeShownWhereverTheFileKeepsIt) {
  for (const bool inMatrix : {false, true}) {
    SCOPED_TRACE(inMatrix ? "1 Tf, 10-point matrix" : "10 Tf");
    Open({{{"F1", "alpha beta"}}}, 10, inMatrix);
    XQTextSelection* all = xqTLChainTextSelection(lines[0]);
    XQTextSelection* word = xqTLSelectionFromPositions(lines[0], 0, lines[0], 4);
    EXPECT_NEAR(xqTLSelectGetFontSize(all), 10, 1e-3);
    ASSERT_EQ(xqTLSelectSetFontSize(word, 15), 0);
    EXPECT_NEAR(xqTLSelectGetFontSize(word), 15, 1e-3);
    EXPECT_EQ(xqTLSelectGetFontSize(all), 0);
    xqTLSelectFree(word);
    xqTLSelectFree(all);
  }
}

// A line's raised and lowered marks, set larger or smaller with their
// text, keep their share of its size and of its height: a note's number
// at 7 points over 12-point text is 10.5 over 18, its 4 points up 6;
// undo puts it back. A mark selected alone takes the size asked for.
TEST_F(SelectionFontTest, MarksSetWithTheirTextKeepTheirShareOfItsSizeAndHeight) {
  const struct {
    const char* name;
    const char* mark;  // the mark's run, the pen 64.03 past the line's start
    float rise;        // its height over the line's baseline
  } cases[] = {
      {"raised by the text rise", "/F1 7 Tf 4 Ts (2) Tj /F1 12 Tf 0 Ts", 4},
      {"raised by its own matrix", "/F1 7 Tf 64.03 4 Td (2) Tj /F1 12 Tf 3.89 -4 Td", 4},
      {"lowered by its own matrix", "/F1 7 Tf 64.03 -3 Td (2) Tj /F1 12 Tf 3.89 3 Td", -3},
  };
  for (const auto& k : cases) {
    for (const float size : {18.0f, 8.0f}) {
      SCOPED_TRACE(std::string(k.name) + " to " + std::to_string(size));
      const std::string pdf = FontsPdf(std::string("BT /F1 12 Tf 72 700 Td (Alpha bravo) Tj ") + k.mark +
                                       " ( charlie) Tj ET\n");
      // Cut at 5 points: the mark on its line.
      ASSERT_NO_FATAL_FAILURE(OpenLines(WriteTemp("xqd_marks.pdf", pdf), 1, XQRect{720, 72, 400, 390}, 5));
      XQTextLine* l = lines[0];
      auto find = [&](char code) { return CharInChain(l, uint32_t(code)); };
      XQTextVisual* a = find('A');
      XQTextVisual* mark = find('2');
      ASSERT_TRUE(a && mark) << LineText(l);
      ASSERT_NEAR(xqTLCharStart(mark).y - xqTLCharStart(a).y, k.rise, 0.05);
      XQTextSelection* all = xqTLChainTextSelection(l);
      ASSERT_EQ(xqTLSelectSetFontSize(all, size), 0);
      a = find('A');
      mark = find('2');
      ASSERT_TRUE(a && mark);
      EXPECT_NEAR(xqTLCharShownSize(a), size, 1e-3);
      EXPECT_NEAR(xqTLCharShownSize(mark), 7 * size / 12, 1e-3);
      EXPECT_NEAR(xqTLCharStart(mark).y - xqTLCharStart(a).y, k.rise * size / 12, 0.05);
      // The mark still follows "bravo", before " charlie".
      ASSERT_TRUE(find('v'));
      EXPECT_GT(xqTLCharStart(mark).x, xqTLCharStart(find('v')).x);
      EXPECT_EQ(ChainText(l), "Alpha bravo2 charlie");
      xqTLSelectFree(all);
      ASSERT_EQ(xqDocUndo(doc), 0);
      a = find('A');
      mark = find('2');
      ASSERT_TRUE(a && mark);
      EXPECT_NEAR(xqTLCharShownSize(a), 12, 1e-3);
      EXPECT_NEAR(xqTLCharShownSize(mark), 7, 1e-3);
      EXPECT_NEAR(xqTLCharStart(mark).y - xqTLCharStart(a).y, k.rise, 0.05);
      // Alone, the mark takes the size given, at the height it had.
      for (int i = 0; i < l->count; ++i) {
        if (l->chars[i] != mark) continue;
        XQTextSelection* alone = xqTLSelectionFromPositions(l, i, l, i);
        ASSERT_EQ(xqTLSelectSetFontSize(alone, size), 0);
        EXPECT_NEAR(xqTLCharShownSize(mark), size, 1e-3);
        EXPECT_NEAR(xqTLCharStart(mark).y - xqTLCharStart(find('A')).y, k.rise, 0.05);
        xqTLSelectFree(alone);
      }
    }
  }
}

// A note of two lines led by its number, raised 4 points over its
// 12-point text by the text rise (at 7 points, or as large as the text),
// set larger or smaller whole: the number keeps its share of the text's
// size and height (10.5 points, 6 up, over 18), the first line's text
// stands on that line's baseline and the second line's on its own.
TEST_F(SelectionFontTest, ANoteLedByItsRaisedNumberSetWholeKeepsTheNumbersShare) {
  const struct {
    const char* number;
    float size;
  } numbers[] = {{"/F1 7 Tf 72 700 Td 4 Ts (2) Tj /F1 12 Tf 0 Ts", 7}, {"/F1 12 Tf 72 700 Td 4 Ts (2) Tj 0 Ts", 12}};
  for (const auto& n : numbers) {
    for (const float size : {18.0f, 8.0f}) {
      SCOPED_TRACE(std::to_string(n.size) + " to " + std::to_string(size));
      const std::string pdf =
          FontsPdf(std::string("BT 14 TL ") + n.number + " ( Alpha bravo charlie) Tj T* (delta echo) Tj ET\n");
      ASSERT_NO_FATAL_FAILURE(OpenLines(WriteTemp("xqd_note_marks.pdf", pdf), 2, XQRect{720, 72, 400, 390}, 5));
      XQTextSelection* all = xqTLChainTextSelection(lines[0]);
      ASSERT_EQ(xqTLSelectSetFontSize(all, size), 0);
      xqTLSelectFree(all);
      // The note's printing glyphs, its number apart.
      const XQTextVisual* number = nullptr;
      int letters = 0;
      XQGalley* g = xqTLGalleyOf(lines[0]->galley);
      ASSERT_NE(g, nullptr);
      int line_index = 0;
      float first_baseline = 0;
      for (XQTextLine* l = g->firstLine; l && xqTLGalleyOfLine(l) == g; l = l->next, ++line_index) {
        const float baseline = xqTLBodyBaseline(l);
        if (line_index == 0) first_baseline = baseline;
        for (int i = 0; i < l->count; ++i) {
          const XQTextVisual* c = l->chars[i];
          if (!xqTLIsPrintingChar(c)) continue;
          if (xqTLCharCode(c) == '2') {
            number = c;
            EXPECT_EQ(line_index, 0);
            continue;
          }
          ++letters;
          EXPECT_NEAR(xqTLCharShownSize(c), size, 1e-3) << char(xqTLCharCode(c));
          EXPECT_NEAR(xqTLCharStart(c).y, baseline, 0.05) << char(xqTLCharCode(c)) << " on line " << line_index;
        }
      }
      EXPECT_EQ(letters, 26);
      ASSERT_NE(number, nullptr);
      EXPECT_NEAR(xqTLCharShownSize(number), n.size * size / 12, 1e-3);
      EXPECT_NEAR(xqTLCharStart(number).y - first_baseline, 4 * size / 12, 0.05);
    }
  }
}

// Small capitals (capitals of one font at two sizes: each word's first at
// the text's size, the rest at 0.8 of it, and a word of the smaller alone
// beside them, the space between at their size) set larger or smaller with their text, or alone, keep their
// share of their capitals' size; set back, they are as they were. Set to
// the size asked, they read as full capitals. A drop capital over the rest
// of its word, and capitals of one size, take the size asked for.
TEST_F(SelectionFontTest, SmallCapitalsKeepTheirShareOfTheirCapitalsSize) {
  const struct {
    const char* name;
    const char* runs;   // after "The ", at 12 points
    const char* small;  // over the text from "G" to " met": 's' for the capitals set at `share` of the size
    float share;
  } cases[] = {
      {"small capitals", "(G) Tj /F1 9.6 Tf (ARDEN) Tj /F1 12 Tf ( S) Tj /F1 9.6 Tf (OCIETY) Tj", "-sssss--ssssss", 0.8f},
      {"a word of small capitals alone after them", "(G) Tj /F1 9.6 Tf (ARDEN SOCIETY) Tj", "-sssssssssssss", 0.8f},
      {"a drop capital", "/F1 30 Tf (G) Tj /F1 12 Tf (ARDEN) Tj", "------", 1},
      {"capitals of one size", "(GARDEN SOCIETY) Tj", "--------------", 1},
      {"capitals beside lower-case letters", "(G) Tj /F1 9.6 Tf (ARDEn) Tj", "------", 1},
  };
  for (const auto& k : cases) {
    for (const bool alone : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (alone ? ", the capitals alone" : ", with their text"));
      OpenLines(WriteTemp("xqd_small_caps.pdf", FontsPdf(std::string("BT /F1 12 Tf 72 700 Td (The ) Tj ") + k.runs +
                                                         " /F1 12 Tf ( met) Tj ET\n")),
                1);
      XQTextLine* l = lines[0];
      std::map<const XQTextVisual*, float> was;
      for (int i = 0; i < l->count; ++i) was[l->chars[i]] = xqTLCharShownSize(l->chars[i]);
      const std::string text = LineText(l);
      const size_t g = text.find('G'), m = text.find(" met");
      ASSERT_TRUE(g != std::string::npos && m == g + std::strlen(k.small)) << text;
      XQTextSelection* sel = alone ? xqTLSelectionFromPositions(l, int(g), l, int(m) - 1) : xqTLChainTextSelection(l);
      ASSERT_NE(sel, nullptr);
      ASSERT_EQ(xqTLSelectSetFontSize(sel, 18), 0);
      xqTLSelectFree(sel);
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        const size_t at = size_t(i);
        if (xqTLIsControlChar(c) || (alone && (at < g || at >= m))) continue;
        const bool small = at >= g && at < m && k.small[at - g] == 's';
        EXPECT_NEAR(xqTLCharShownSize(c), small ? 18 * k.share : 18, 1e-3) << text[at] << " at " << i;
      }
      ASSERT_EQ(xqDocUndo(doc), 0);
      for (int i = 0; i < l->count; ++i) EXPECT_NEAR(xqTLCharShownSize(l->chars[i]), was[l->chars[i]], 1e-3) << i;
      // Set back by a size as asked, as an undo by hand does.
      sel = xqTLChainTextSelection(l);
      ASSERT_EQ(xqTLSelectSetFontSize(sel, 15), 0);
      ASSERT_EQ(xqTLSelectSetFontSize(sel, 12), 0);
      xqTLSelectFree(sel);
      if (k.share < 1) {
        for (int i = 0; i < l->count; ++i) EXPECT_NEAR(xqTLCharShownSize(l->chars[i]), was[l->chars[i]], 1e-3) << i;
      }
    }
  }
}

// A line turned a quarter by its text matrix on an upright page, set twice
// as large: its advances grow with its glyphs along the line, each glyph
// after the one before and none over it, and the line keeps its start and
// its top as an upright line does: its baseline moves across it, away from
// its glyphs' tops, by 0.8 of the growth. Measured as shown across the
// page, the growth was nothing and the letters were drawn over each other;
// moved down the page, the start went along the line.
TEST_F(SelectionFontTest, ASidewaysLineSetLargerSpacesItsGlyphsAlongItself) {
  struct Case {
    const char* name;
    const char* matrix;  // the text matrix's turn; the line starts at (100, 300)
    float along;         // which way the line runs up the page: +1 or -1
    float down;          // which way its glyphs' feet point across the page: +1 right, -1 left
  };
  const Case cases[] = {
      {"turned left", "0 1 -1 0", 1, 1},
      {"turned right", "0 -1 1 0", -1, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    path = WriteTemp("xqd_select_font_sideways.pdf",
                     FontsPdf(std::string("BT /F1 12 Tf ") + k.matrix + " 100 300 Tm (Sideways line of text) Tj ET"));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    lines = BuildLines(page);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{600, 60, 20, 390}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
    // Each printing glyph's start and end along the line, and its baseline across.
    struct Glyph {
      float from, to, across;
    };
    auto glyphs = [&] {
      std::vector<Glyph> out;
      for (XQTextLine* l = lines[0]; l; l = l->next) {
        for (int i = 0; i < l->count; ++i) {
          XQTextVisual* c = l->chars[i];
          if (xqTLIsControlChar(c) || xqTLCharCode(c) <= 32) continue;
          const XQPoint a = xqTLCharStart(c), b = xqTLCharEnd(c);
          out.push_back({k.along * a.y, k.along * b.y, a.x});
        }
      }
      return out;
    };
    const std::vector<Glyph> before = glyphs();
    ASSERT_EQ(before.size(), 18u);
    XQTextSelection* all = xqTLChainTextSelection(lines[0]);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(xqTLSelectSetFontSize(all, 24), 0);
    xqTLSelectFree(all);
    const std::vector<Glyph> after = glyphs();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_NEAR(after[0].from, before[0].from, 0.01);
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_NEAR(after[i].to - after[i].from, 2 * (before[i].to - before[i].from), 0.01) << i;
      EXPECT_NEAR(after[i].across, 100 + k.down * 0.8f * (24 - 12), 0.01) << i;
      if (i > 0) {
        EXPECT_GE(after[i].from, after[i - 1].to - 0.01) << i;
        // The gap after each glyph (the word spaces' too) grows with it.
        EXPECT_NEAR(after[i].from - after[i - 1].from, 2 * (before[i].from - before[i - 1].from), 0.05) << i;
      }
    }
  }
}

TEST_F(SelectionFontTest, AnAttributeSetOnSomeCharactersLeavesTheOthersDictionaries) {
  Open({{{"F1", "abcd"}}});
  SDF::Obj* scratch = xqDocGetScratch(doc);
  XQTextSelection* all = xqTLChainTextSelection(lines[0]);
  ASSERT_EQ(xqTLSelectSetAttribute(all, "Mark", scratch->PutNumber("One", 1)), 0);
  SDF::Obj* shared = lines[0]->chars[0]->header.dict;
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(lines[0]->chars[3]->header.dict, shared);  // one copy for all
  XQTextSelection* two = xqTLSelectionFromPositions(lines[0], 1, lines[0], 2);
  ASSERT_EQ(xqTLSelectSetAttribute(two, "Mark", scratch->PutNumber("Two", 2)), 0);
  EXPECT_EQ(xqTLCharGetAttribute(lines[0]->chars[0], "Mark")->GetNumber(), 1);
  EXPECT_EQ(xqTLCharGetAttribute(lines[0]->chars[1], "Mark")->GetNumber(), 2);
  EXPECT_EQ(xqTLCharGetAttribute(lines[0]->chars[3], "Mark")->GetNumber(), 1);
  // A string made in this session (no bytes in the file) is a value too.
  EXPECT_EQ(xqTLSelectSetExtraAttribute(two, "Note", scratch->PutString("Made", "here")), 0);
  ASSERT_NE(xqTLSelectGetCommonExtraAttribute(two, "Note"), nullptr);
  xqTLSelectFree(two);
  xqTLSelectFree(all);
}

TEST_F(SelectionFontTest, TheCommonFontNameFamilyAndSize) {
  Open({{{"F1", "plain "}, {"F2", "bold"}}, {{"F3", "times"}}});
  XQTextSelection* first = xqTLChainSelection(lines[0]);
  XQTextSelection* line0 = xqTLSelectionFromPositions(lines[0], 0, lines[0], lines[0]->count - 1);
  int from_para = -1;
  char* family = nullptr;
  char* name = xqTLSelectGetCommonFontName(line0, &from_para, &family);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "Helvetica");
  ASSERT_NE(family, nullptr);
  EXPECT_STREQ(family, "Helvetica");
  EXPECT_EQ(from_para, 0);
  std::free(name);
  std::free(family);
  // Two families: no common name, "Mismatch".
  yzvErrorClear();
  EXPECT_EQ(xqTLSelectGetCommonFontName(first, nullptr, nullptr), nullptr);
  EXPECT_EQ(yzvErrorGet(), 29);
  // Two fonts of one family: no common font, the size is common.
  float size = 0;
  EXPECT_EQ(xqTLSelectGetCommonFontAndSize(line0, &size), nullptr);
  EXPECT_NEAR(size, 12, 1e-4);
  XQTextSelection* plain = xqTLSelectionFromPositions(lines[0], 0, lines[0], 4);
  EXPECT_NE(xqTLSelectGetCommonFontAndSize(plain, &size), nullptr);
  // 12 and 12.04 are one size, 12 and 12.05 are not.
  const struct {
    float other, common;
  } sizes[] = {{12.04f, 12}, {12.05f, -1}, {11.96f, 12}};
  for (const auto& t : sizes) {
    SCOPED_TRACE(t.other);
    // The character shown at the other size (as a matrix of that scale
    // shows it: the size is the one shown, not the font size alone).
    lines[0]->chars[2]->fontSize = lines[0]->chars[2]->size = t.other;
    xqTLSelectGetCommonFontAndSize(plain, &size);
    EXPECT_NEAR(size, t.common, 1e-4);
  }
  lines[0]->chars[2]->fontSize = lines[0]->chars[2]->size = 12;
  // The family search, and coverage.
  EXPECT_EQ(xqTLSelectFindFontFamily(first, "Times"), lines[1]->chars[0]);
  EXPECT_EQ(xqTLSelectFindFontFamily(first, "Courier"), nullptr);
  EXPECT_EQ(xqTLSelectFontCovers(first, FontNamed("Courier")), 1);
  xqTLSelectFree(plain);
  xqTLSelectFree(line0);
  xqTLSelectFree(first);
}

// A line "x H y" whose H is U+1D43B (a math italic letter beyond the basic
// plane, a pair of surrogates in the engine's text), in F1; F2 has every
// character, the H under another code, F3 all but the H. Each a Type 3
// font of squares whose map gives the values, a code as wide in each.
std::string MathItalicPdf() {
  auto font = [](const std::string& map) {
    int n = 0;
    for (size_t at = map.find('<'); at != std::string::npos; at = map.find('<', at + 1)) ++n;
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /M def /CMapType 2 def "
        "1 begincodespacerange <00> <FF> endcodespacerange " + std::to_string(n / 2) + " beginbfchar " + map +
        " endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    return std::make_pair(
        std::string("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                    "/CharProcs << /g 11 0 R >> /Encoding << /Type /Encoding /Differences [1 /g /g /g /g /g] >> "
                    "/FirstChar 1 /LastChar 5 /Widths [600 800 600 300 800] /ToUnicode "),
        Stream(cmap));
  };
  const auto f1 = font("<01> <0078> <02> <D835DC3B> <03> <0079> <04> <0020>");
  const auto f2 = font("<01> <0078> <03> <0079> <04> <0020> <05> <D835DC3B>");
  const auto f3 = font("<01> <0078> <03> <0079> <04> <0020>");
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 7 0 R /F3 9 0 R >> >> >>",
                  Stream("BT /F1 12 Tf 72 700 Td <0104020403> Tj ET"), f1.first + "6 0 R >>", f1.second,
                  f2.first + "8 0 R >>", f2.second, f3.first + "10 0 R >>", f3.second,
                  Stream("1000 0 d0 0 0 500 500 re f")});
}

// Set Font takes a character beyond the basic plane as one value: a font
// that has it sets it (one glyph, its own code there), one that lacks it
// leaves it in its font (one step refuses the whole change and names the
// character), and the line's text stays "x H y" throughout.
class AstralFontChangeTest : public XqdTest {};

TEST_F(AstralFontChangeTest, SetFontTakesACharacterBeyondTheBasicPlaneWhole) {
  const std::u16string text = u"x \U0001D43B y\n";  // the box's paragraph end after it
  const struct Case {
    const char* what;
    const char* to;     // the font given
    bool oneStep;       // xqTLSelectSetFont's all-or-nothing form
    int status;
    const char* mathIn;   // the font of the H after
    const char* lettersIn;  // the font of "x" and "y" after
  } cases[] = {
      {"has it", "F2", false, 0, "F2", "F2"},
      {"lacks it", "F3", false, 0, "F1", "F3"},
      {"has it, one step", "F2", true, 0, "F2", "F2"},
      {"lacks it, one step", "F3", true, 19, "F1", "F1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XQDoc* doc = xqDocOpen(WriteTemp("xqd_math_italic.pdf", MathItalicPdf()).c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::map<std::string, PDF::YzvFont*> fonts;
    for (const char* name : {"F1", "F2", "F3"}) {
      fonts[name] = xqFontFromDict(doc, xqPageGetResources(page)->FindObj("Font")->FindObj(name));
      ASSERT_NE(fonts[name], nullptr) << name;
    }
    auto resource = [&](PDF::YzvFont* f) {
      for (const auto& [name, font] : fonts) {
        if (font == f) return name;
      }
      return std::string("?");
    };
    EXPECT_EQ(xqFontCodeForUnicode(fonts["F2"], 0x1D43B), 5);
    EXPECT_EQ(xqFontCodeForUnicode(fonts["F3"], 0x1D43B), -1);
    const std::vector<XQTextLine*> lines = BuildLines(page);
    ASSERT_EQ(lines.size(), 1u);
    XQTextLine* line = lines[0];
    ASSERT_EQ(line->count, 5);  // one character for the pair
    ASSERT_NE(xqTLGalleyCreate(line, XQRect{720, 72, 400, 390}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(line->galley)), 0);
    auto line_text = [&] {
      ichar* t = xqTLGetStr(line);
      std::u16string out = t ? std::u16string(t) : std::u16string();
      std::free(t);
      return out;
    };
    ASSERT_EQ(line_text(), text);
    XQTextSelection* s = xqTLChainTextSelection(line);
    ASSERT_NE(s, nullptr);
    // Coverage asks for the whole value, and names it when it is lacking.
    yzvErrorClear();
    EXPECT_EQ(xqTLSelectFontCovers(s, fonts[c.to]), c.status == 0 && std::string(c.mathIn) == c.to ? 1 : 0);
    if (std::string(c.mathIn) != c.to) {
      EXPECT_NE(std::string(yzvErrorMessage()).find("Character U+1D43B is not available"), std::string::npos)
          << yzvErrorMessage();
    }
    yzvErrorClear();
    int changed = -1;
    const int status = c.oneStep ? xqTLSelectSetFont(s, fonts[c.to]) : xqTLSelectSetFont(s, fonts[c.to], 0, 0, &changed);
    EXPECT_EQ(status, c.status);
    if (status == 19) {
      EXPECT_NE(std::string(yzvErrorMessage()).find("Character U+1D43B is not available"), std::string::npos)
          << yzvErrorMessage();
    }
    if (!c.oneStep) {
      EXPECT_EQ(changed, 1);
    }
    xqTLSelectFree(s);
    EXPECT_EQ(line_text(), text);
    int math = 0;
    for (XQTextLine* l = line; l; l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* ch = l->chars[i];
        const uint32_t v = xqTLCharCode(ch);
        if (v == 0x1D43B) {
          ++math;
          EXPECT_EQ(resource(ch->font), c.mathIn);
          EXPECT_EQ(ch->string->length, 1);
          EXPECT_EQ(ch->string->chars[0].code, uint16_t(xqFontCodeForUnicode(ch->font, 0x1D43B)));
        } else if (v == 'x' || v == 'y') {
          EXPECT_EQ(resource(ch->font), c.lettersIn) << char(v);
        }
        EXPECT_FALSE(v >= 0xD800 && v <= 0xDFFF) << v;
      }
    }
    EXPECT_EQ(math, 1);
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

TEST(SubsetTags, SixLettersAndAPlusGoUnlessFPEFFollows) {
  const struct {
    const char* name;
    const char* stripped;
  } cases[] = {{"ABCDEF+Helvetica", "Helvetica"}, {"ABCDEF+FPEF", "ABCDEF+FPEF"}, {"Arial", "Arial"},
               {"ABCDEF+", ""}, {"ABCDEF+FPEFX", "FPEFX"}, {"ABCDE+Arial", "ABCDE+Arial"}};
  for (const auto& t : cases) EXPECT_STREQ(yzvStripSubsetPrefix(t.name), t.stripped) << t.name;
}

TEST_F(SelectionFontTest, ParagraphEntriesAreCommonWhenTheyPrintAlike) {
  Open({{{"F1", "one two"}}, {{"F1", "three four"}}});
  for (XQTextLine* l : lines) {
    if (!xqTLEndsPara(l)) {
      ASSERT_EQ(xqTLAppendControl(l, kXQCharParaEnd), 0);
    }
  }
  ASSERT_NE(xqTLSetParaDict(lines[0], nullptr), nullptr);
  ASSERT_NE(xqTLSetParaDict(lines[1], nullptr), nullptr);
  ASSERT_EQ(xqTLParaSetNumber(lines[0], "Leading", 12.04f), 0);
  ASSERT_EQ(xqTLParaSetNumber(lines[1], "Leading", 12.01f), 0);
  XQTextSelection* s = xqTLSelectionFromPositions(lines[0], 1, lines[1], 1);
  SDF::Obj* v = xqTLSelectGetCommonParaEntry(s, "Leading", "%.1f");
  ASSERT_NE(v, nullptr);
  EXPECT_NEAR(v->GetNumber(), 12.04, 1e-3);
  EXPECT_EQ(xqTLSelectGetCommonParaEntry(s, "Leading", nullptr), nullptr);
  EXPECT_EQ(xqTLSelectGetCommonParaEntry(s, "NoSuchKey", nullptr), nullptr);  // both missing: equal, null
  XQTextSelection* one = xqTLSelectionFromPositions(lines[1], 0, lines[1], 2);
  EXPECT_NE(xqTLSelectGetCommonParaEntry(one, "Leading", nullptr), nullptr);
  xqTLSelectFree(one);
  xqTLSelectFree(s);
}

TEST_F(SelectionFontTest, SwatchesGainTheSelectionsColoursOnce) {
  Open({{{"F1", "red blue"}}});
  XQTextSelection* red = xqTLSelectionFromPositions(lines[0], 0, lines[0], 2);
  XQColour colour{};
  xqColourSetRGB24(&colour, 0xFF0000);
  ASSERT_EQ(xqTLSelectSetColour(red, &colour, 0), 0);
  const int before = xqSwatchCount(doc);
  XQTextSelection* all = xqTLChainTextSelection(lines[0]);
  ASSERT_EQ(xqTLSelectAddSwatches(all), 0);
  const int after = xqSwatchCount(doc);
  EXPECT_GE(after, before + 1);
  EXPECT_GE(xqSwatchIndexOf(doc, &colour, false), 0);
  ASSERT_EQ(xqTLSelectAddSwatches(all), 0);
  EXPECT_EQ(xqSwatchCount(doc), after);  // nothing twice
  // No colour takes the fill away: filled text becomes invisible; a stroke
  // of no colour leaves it unstroked.
  XQColour none{};
  ASSERT_EQ(xqTLSelectSetColour(red, &none, 0), 0);
  EXPECT_EQ(lines[0]->chars[0]->render & 7, 3);
  EXPECT_EQ(lines[0]->chars[5]->render & 7, 0);  // outside
  ASSERT_EQ(xqTLSelectSetStrokeColour(red, &colour, 0), 0);
  EXPECT_EQ(lines[0]->chars[0]->render & 7, 1);
  ASSERT_EQ(xqTLSelectSetStrokeColour(red, &none, 0), 0);
  EXPECT_EQ(lines[0]->chars[0]->render & 7, 3);
  xqTLSelectFree(all);
  xqTLSelectFree(red);
}

// An undo puts back the fill and the stroke each character held as its
// own, step by step, and leaves the others' colours as they were.
TEST_F(SelectionFontTest, UndoingColourStepsGivesEachCharacterItsOwnFillAndStrokeBack) {
  Open({{{"F1", "red blue"}}});
  const auto rgb = [&](const XQTextColourRef& ref) {
    uint32_t value = 0;
    const XQColour* colour = xqTextColourGet(&ref);
    if (colour) xqColourToRGB24(page, &value, colour);
    return colour ? int64_t(value) : int64_t(-1);
  };
  const int64_t fill_was = rgb(lines[0]->chars[0]->fill), stroke_was = rgb(lines[0]->chars[0]->stroke);
  const int64_t outside_fill = rgb(lines[0]->chars[5]->fill);
  XQColour first{}, second{};
  xqColourSetRGB24(&first, 0xFF0000);
  xqColourSetRGB24(&second, 0x0000FF);
  XQTextSelection* word = xqTLSelectionFromPositions(lines[0], 0, lines[0], 3);
  ASSERT_NE(word, nullptr);
  ASSERT_EQ(xqTLSelectSetColour(word, &first, 0), 0);
  ASSERT_EQ(xqTLSelectSetStrokeColour(word, &first, 0), 0);
  ASSERT_EQ(xqTLSelectSetColour(word, &second, 0), 0);
  ASSERT_EQ(xqTLSelectSetStrokeColour(word, &second, 0), 0);
  xqTLSelectFree(word);
  // The colours are the characters' own, not the document's shared ones.
  ASSERT_NE(lines[0]->chars[0]->fill.own, nullptr);
  ASSERT_NE(lines[0]->chars[0]->stroke.own, nullptr);
  struct Case {
    int64_t fill, stroke;
  };
  // After each undo, from the last step back.
  const Case cases[] = {{0x0000FF, 0xFF0000}, {0xFF0000, 0xFF0000}, {0xFF0000, stroke_was}, {fill_was, stroke_was}};
  for (size_t k = 0; k < std::size(cases); ++k) {
    ASSERT_EQ(xqDocUndo(doc), 0) << k;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(rgb(lines[0]->chars[i]->fill), cases[k].fill) << k << " " << i;
      EXPECT_EQ(rgb(lines[0]->chars[i]->stroke), cases[k].stroke) << k << " " << i;
    }
    EXPECT_EQ(rgb(lines[0]->chars[5]->fill), outside_fill) << k;
  }
}

}  // namespace
}  // namespace kyv::Qestra
