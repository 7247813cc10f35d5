// The text-line model: line construction and boxes, character access,
// galleys and their dictionaries, frames and chains, and the mends of
// the reading side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgalleyid.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::LineText;
using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

class LineTest : public test::XqdPageTest {
protected:
  void Open(const std::string& content, const std::string& name = "xqd_tl.pdf") {
    OpenPage(name, 400, content, "/Encoding /WinAnsiEncoding ");
  }
  std::vector<XQVisual*> Texts() {
    std::vector<XQVisual*> out;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) out.push_back(v);
    }
    return out;
  }
};

TEST_F(LineTest, AnEmptyLineOfUnknownSizeIsTwelvePoints) {
  Open("");
  XQTextLine* line = xqTLCreateEmpty(page);
  ASSERT_NE(line, nullptr);
  line->baseline = 100;
  line->startX = 50;
  xqTLComputeBBox(line);
  EXPECT_EQ(line->fontSize, 12);
  EXPECT_NEAR(xqTLGetBBoxRef(line)->bottom, 100 - 2.4, 1e-4);
  EXPECT_NEAR(xqTLGetBBoxRef(line)->top, 100 + 12, 1e-4);
  EXPECT_EQ(xqTLGetBBoxRef(line)->left, 50);
  // The empty line has no character to give.
  yzvErrorClear();
  EXPECT_EQ(xqTLGetChar(line, 0), nullptr);
  EXPECT_EQ(yzvErrorGet(), 19);
  ichar* text = xqTLGetStr(line);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], 0);
  std::free(text);
  EXPECT_EQ(xqTLGetStr(nullptr), nullptr);
  EXPECT_EQ(xqTLCharCount(nullptr), 0);
}

TEST_F(LineTest, WordBoundariesAtTheEndsMakeNoSpace) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj 40 0 Td (two) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 2u);
  XQVisual* run[] = {nullptr, t[0], nullptr, t[1], nullptr};
  XQTextLine* line = xqTLCreate(page, run, 5, nullptr);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(LineText(line), "one two");
  EXPECT_EQ(xqTLCharCount(line), 7);
  // Past the end gives the last character; before the start is an error.
  EXPECT_EQ(xqTLGetChar(line, 1000), xqTLGetChar(line, 6));
  yzvErrorClear();
  EXPECT_EQ(xqTLGetChar(line, -1), nullptr);
  EXPECT_EQ(yzvErrorGet(), 19);
  // The characters replaced the objects in the page's tree.
  int texts = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) texts += v->type == XQ_VIS_TEXT;
  EXPECT_EQ(texts, 7);
}

TEST_F(LineTest, TouchingWordsGetNoSpace) {
  // "ab" then "cd" exactly where "ab" ends: one word.
  Open("BT /F1 12 Tf 20 300 Td (ab) Tj (cd) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 2u);
  XQVisual* run[] = {t[0], nullptr, t[1]};
  XQTextLine* line = xqTLCreate(page, run, 3, nullptr);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(LineText(line), "abcd");
}

TEST_F(LineTest, LetterSpacedTextSetInPiecesStaysOneWord) {
  // Letter-spaced text the page shows in pieces, one a kern wider than
  // the letters' gap ("Limite" then "d"), and a word well apart: only the
  // word apart gets a space, so a search for "Limited" finds it.
  Open("BT /F1 12 Tf 2 Tc 20 300 Td [(Limite) -15] TJ (d) Tj 90 0 Td (Co) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 3u);
  XQVisual* run[] = {t[0], nullptr, t[1], nullptr, t[2]};
  XQTextLine* line = xqTLCreate(page, run, 5, nullptr);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(LineText(line), "Limited Co");
  EXPECT_EQ(xqTLCharCount(line), 10);
}

TEST_F(LineTest, WordsDrawnInPiecesAtTheirOwnLetterSpacingStayWhole) {
  // A scan's text layer sets each word with a spacing of its own, its last
  // letter as a piece of its own at the pen the word left, and its word
  // gaps as space glyphs: the gap before that last letter is the word's
  // letter spacing, wider than the line's usual gap where the words are
  // spaced unlike most. True word gaps the page sets by position, as
  // narrow as those letter gaps and narrower than the font's space, keep
  // their space; so do a position gap in letter-spaced text and a gap a
  // page sets as the spacing of a symbol or of a word set closer.
  struct Case {
    const char* name;
    const char* content;
    const char* text;
  };
  const Case cases[] = {
      {"letter pieces",
       "BT /F1 9 Tf 20 300 Td 72 Tz 2.58 Tc (America) Tj 0 Tc (n) Tj 1.75 Tc 2.03 Tw ( Presiden) Tj 0 Tc (t) Tj "
       "2.21 Tc 3.1 Tw ( Lines) Tj 0 Tc (,) Tj 0.5 Tc 1.2 Tw ( Scottsdal) Tj 0 Tc (e) Tj "
       "0.5 Tc ( Suit) Tj 0 Tc (e) Tj ET\n",
       "American President Lines, Scottsdale Suite"},
      {"letter pieces, tight and loose",
       "BT /F1 9 Tf 20 300 Td -0.28 Tc (Internationa) Tj 0 Tc (l) Tj 1.2 Tc 0.8 Tw ( Counci) Tj 0 Tc (l) Tj "
       "-0.19 Tc 0.5 Tw ( Containershi) Tj 0 Tc (p) Tj ET\n",
       "International Council Containership"},
      {"letter pieces, turned a quarter",
       "BT /F1 9 Tf 0 1 -1 0 200 40 Tm 2.58 Tc (America) Tj 0 Tc (n) Tj 1.75 Tc 2.03 Tw ( Presiden) Tj 0 Tc (t) Tj "
       "ET\n",
       "American President"},
      {"position gaps as narrow",
       "BT /F1 9 Tf 20 300 Td [(one) -207] TJ [(two) -207] TJ [(six) -140] TJ (ten) Tj ET\n", "one two six ten"},
      {"position gap in letter-spaced text",
       "BT /F1 9 Tf 20 300 Td 1.5 Tc [(Limite) -200] TJ (d) Tj ET\n", "Limite d"},
      // Math set with its spaces as character spacing, the next piece at
      // the pen: after a symbol, and after a word whose letters the page
      // sets closer by offsets.
      {"spacing after a symbol", "BT /F1 1 Tf 10 0 0 10 20 300 Tm (f\\(x) Tj 0.222 Tc (\\)+) Tj 0 Tc (N) Tj ET\n",
       "f(x) + N"},
      {"spacing after a word set closer",
       "BT /F1 1 Tf 10 0 0 10 20 300 Tm (a ) Tj 0.381 Tc [(t) 381 (h) 382 (e)] TJ 0 Tc (b) Tj ET\n", "a the b"},
      // A word's first letter drawn alone with the word's spacing, the
      // rest at the pen it left: its neighbours in the piece cannot tell
      // that spacing, but the line's words are parted by space glyphs,
      // each wider.
      {"a lone letter at the line's start",
       "BT /F1 9 Tf 20 300 Td 50.41 Tz 5.57 Tc (X) Tj 0 Tc (i) Tj 72 Tz 2.22 Tc 3.82 Tw ( Chen) Tj 0 Tc (g) Tj "
       "2.18 Tc 1.34 Tw ( Distric) Tj 0 Tc (t) Tj ET\n",
       "Xi Cheng District"},
      // A lone letter whose spacing sets the gap after it: on a line set by
      // position, and on one whose space glyph is narrower than the gap.
      {"a lone letter spaced in maths",
       "BT /F1 1 Tf 10 0 0 10 20 300 Tm [(f) -500] TJ 0.306 Tc (D) Tj 0 Tc (R) Tj ET\n", "f D R"},
      {"a lone letter spaced wider than a space",
       "BT /F1 1 Tf 10 0 0 10 20 300 Tm [(a b) -500] TJ 0.306 Tc (D) Tj 0 Tc (R) Tj ET\n", "a b D R"},
      // A word gap set as a lone word's spacing before a longer word, on a
      // line whose space glyphs are wider.
      {"a lone word spaced before a longer one",
       "BT /F1 9 Tf 20 300 Td 50.41 Tz 5.57 Tc (I) Tj 0 Tc (am) Tj 72 Tz 2.22 Tc 3.82 Tw ( Chen) Tj 0 Tc (g) Tj ET\n",
       "I am Cheng"},
      // A contents line: its words parted by offsets narrower than its
      // leader's, whose dots outnumber the letters.
      {"a contents line with a leader",
       "BT /F1 12 Tf 20 300 Td [(Overview) -250] TJ [(of) -250] TJ [(G) -1000] TJ [(.) -500] TJ [(.) -500] TJ "
       "[(.) -500] TJ [(.) -500] TJ [(.) -500] TJ [(.) -500] TJ [(.) -500] TJ [(.) -500] TJ [(.) -500] TJ "
       "[(.) -500] TJ [(.) -500] TJ [(.) -500] TJ [(.) -500] TJ [(.) -500] TJ [(.) -1000] TJ (5) Tj ET\n",
       "Overview of G ............... 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.content);
    std::vector<XQVisual*> t = Texts();
    ASSERT_GE(t.size(), 2u);
    // A word boundary marked between every two pieces, as the import marks
    // one where the run's gap is wider than its font's word gap.
    std::vector<XQVisual*> run;
    for (XQVisual* v : t) {
      if (!run.empty()) run.push_back(nullptr);
      run.push_back(v);
    }
    XQTextLine* line = xqTLCreate(page, run.data(), int(run.size()), nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(LineText(line), c.text);
    xqPageRelease(page);
    page = nullptr;
    xqDocFree(doc);
    doc = nullptr;
  }
}

TEST_F(LineTest, SymbolsOneStringSetsApartByItsOwnSpacingAreWordsOfTheirOwn) {
  // Maths drawn a formula part a string, the string's letter spacing the
  // gap at each operator and arrow or between an ellipsis's dots, reads as
  // the page shows it; letters, digits and other punctuation keep such
  // spacing as tracking, and spacing too narrow for a gap joins.
  struct Case {
    const char* name;
    const char* content;
    const char* text;
  };
  const Case cases[] = {
      {"an operator", "[(the function f :) -306] TJ 0.306 Tc (D=) Tj 0 Tc (R is) Tj", "the function f : D = R is"},
      {"operators in a row", "(so ) Tj 0.2 Tc (a<b+c) Tj", "so a < b + c"},
      {"an operator beside space glyphs", "0.3 Tc (a = b) Tj", "a = b"},
      {"a letter-spaced word", "0.3 Tc (HEADING) Tj", "HEADING"},
      // The dots of an ellipsis a string's spacing parts, and the commas
      // beside them; a kerning step that takes the spacing back closes up.
      {"a spaced ellipsis", "(x) Tj 0.1666 Tc (,...,x) Tj", "x, . . . , x"},
      {"an ellipsis closed up to its comma", "(m) Tj 0.1666 Tc [(...) 166.6 (,)] TJ", "m. . .,"},
      {"letter-spaced initials", "0.3 Tc (U.S.A.) Tj", "U.S.A."},
      {"a letter-spaced leader", "(Contents) Tj 0.3 Tc (........) Tj 0 Tc ( 7) Tj", "Contents........ 7"},
      {"two letter-spaced dots", "(Total) Tj 0.3 Tc (..) Tj", "Total.."},
      // Dots that end their run may go on in the next: a leader's.
      {"a leader set in pieces", "(Severe) Tj 0.3 Tc (...) Tj (......) Tj 0 Tc ( 7) Tj", "Severe......... 7"},
      // Wider apart than the title's gaps are usual: the pieces' meeting
      // at the dots' own spacing is no word gap (".... ..").
      {"a wide leader set in pieces after a long title",
       "(Preparing the form) Tj 0.6667 Tc (....) Tj (..) Tj 0 Tc ( 7) Tj", "Preparing the form...... 7"},
      {"a letter-spaced abbreviation and comma", "0.3 Tc (e.g., a) Tj", "e.g., a"},
      // A word gap set as the spacing of the string that holds a comma and
      // the next word's first letter, the rest of the word set closer.
      {"a comma before a letter", "(set D) Tj 0.381 Tc [(,t) 381 (h) 382 (e)] TJ 0 Tc ( set) Tj", "set D, the set"},
      {"a letter-spaced number", "0.3 Tc (3,000) Tj", "3,000"},
      {"spacing too narrow", "(when ) Tj 0.05 Tc (x=0) Tj", "when x=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(std::string("BT /F1 1 Tf 10 0 0 10 20 300 Tm ") + c.content + " ET\n");
    std::vector<XQVisual*> run;
    for (XQVisual* v : Texts()) {
      if (!run.empty()) run.push_back(nullptr);
      run.push_back(v);
    }
    ASSERT_FALSE(run.empty());
    XQTextLine* line = xqTLCreate(page, run.data(), int(run.size()), nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(LineText(line), c.text);
    xqPageRelease(page);
    page = nullptr;
    xqDocFree(doc);
    doc = nullptr;
  }
}

TEST_F(LineTest, ALineOfShortWordsSetApartByPositionKeepsItsGaps) {
  // Program code set token by token, each a space's width from the next:
  // its word gaps outnumber its letter gaps, and still part its words. A
  // word letter-spaced by offsets, each letter a piece, stays whole.
  struct Case {
    const char* name;
    const char* content;
    const char* text;
  };
  const Case cases[] = {
      {"a line of code",
       "[(for) -525 (\\(var) -525 (k) -525 (=) -525 (i) -525 (+) -525 (i;) -525 (i) -525 (<) -525 (100;) -525 (k) -525 "
       "(+=) -525 (i\\))] TJ",
       "for (var k = i + i; i < 100; k += i)"},
      {"a word letter-spaced by offsets", "[(L) -500 (E) -500 (T) -500 (T) -500 (E) -500 (R)] TJ", "LETTER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(std::string("BT /F1 10 Tf 20 300 Td ") + c.content + " ET\n");
    std::vector<XQVisual*> run;
    for (XQVisual* v : Texts()) {
      if (!run.empty()) run.push_back(nullptr);
      run.push_back(v);
    }
    ASSERT_FALSE(run.empty());
    XQTextLine* line = xqTLCreate(page, run.data(), int(run.size()), nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(LineText(line), c.text);
    xqPageRelease(page);
    page = nullptr;
    xqDocFree(doc);
    doc = nullptr;
  }
}

// Lines of real pages: a name whose first letter a scan's text layer
// draws alone at the line's start with the name's own spacing reads whole;
// a formula typeset by position keeps the gaps its spacing sets, the dots
// of its ellipses too.
TEST_F(LineTest, CorpusLinesKeepLoneLettersInTheirWordsAndFormulaGapsApart) {
  KYV_REQUIRE_CORPUS();
  struct Case {
    const char* file;
    int page;
    const char* text;  // a line's, in part
  };
  const Case cases[] = {
      {"pypdf-indirect-rotation.pdf", 0, "Xi Cheng District"},
      {"pdfminer-issue-1061-colour-space-stack.pdf", 2, "function f : D \u2192 R is"},
      {"pdfminer-issue-1061-colour-space-stack.pdf", 2, "1} \u2192 median = 0,"},
      {"pdfminer-issue-1061-colour-space-stack.pdf", 2, "{x1, . . . , xn}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::LoadedLines loaded(kyv::testing::CorpusPath(c.file), c.page);
    ASSERT_TRUE(loaded.loaded);
    std::string all;
    for (XQTextLine* line : loaded.lines) all += LineText(line) + "\n";
    EXPECT_NE(all.find(c.text), std::string::npos) << all;
  }
}

TEST_F(LineTest, ALineOfSpacesKeepsItsFirstBoxAndCoversTheRest) {
  Open("BT /F1 12 Tf 20 300 Td (    ) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 1u);
  XQTextLine* line = xqTLCreate(page, t.data(), 1, nullptr);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(xqTLCharCount(line), 4);
  const XQRect first = xqTLGetChar(line, 0)->bbox;
  EXPECT_NEAR(xqTLGetBBoxRef(line)->right, first.right, 1e-3);
  EXPECT_NEAR(line->lastBox.right, xqTLGetChar(line, 3)->bbox.right, 1e-3);
  EXPECT_GT(line->lastBox.right, first.right + 5);
}

TEST_F(LineTest, TwoTabsInARowKeepTheFirst) {
  Open("BT /F1 12 Tf 20 300 Td (a) Tj 30 0 Td (b) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 2u);
  auto* a = reinterpret_cast<XQTextVisual*>(t[0]);
  XQTextVisual* tab1 = xqTLNewControlChar(page, a, kXQCharTab);
  XQTextVisual* tab2 = xqTLNewControlChar(page, tab1, kXQCharTab);
  ASSERT_NE(tab2, nullptr);
  XQVisual* run[] = {t[0], &tab1->header, &tab2->header, t[1]};
  XQTextLine* line = xqTLCreate(page, run, 4, nullptr);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(xqTLCharCount(line), 3);
  EXPECT_EQ(xqTLGetChar(line, 1), &tab1->header);
  EXPECT_EQ(tab2->header.prev, nullptr);  // dropped from the page too
}

TEST_F(LineTest, AMultiValueCharacterIsWrittenInAngleBrackets) {
  Open("BT /F1 12 Tf 20 300 Td (a) Tj (x) Tj (b) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 3u);
  XQTextLine* line = xqTLCreate(page, t.data(), 3, nullptr);
  ASSERT_NE(line, nullptr);
  auto* lig = reinterpret_cast<XQTextVisual*>(xqTLGetChar(line, 1));
  XQString* s = xqStringCreate(xqPageGetObjectChain(page), 3, __FILE__, __LINE__);
  ASSERT_NE(s, nullptr);
  s->length = 3;
  const char letters[] = "ffi";
  for (int i = 0; i < 3; ++i) {
    s->chars[i] = lig->string->chars[0];
    s->chars[i].ch = s->chars[i].code = uint16_t(letters[i]);
  }
  lig->string = s;
  xqTLCharSetUnicode(lig, true);
  ichar* text = xqTLGetStr(line);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(text)), u"a<ffi>b");
  std::free(text);
}

TEST_F(LineTest, AShiftMovesEveryCharacterAndTheBaseline) {
  Open("BT /F1 12 Tf 20 300 Td (move me) Tj ET\n");
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 1u);
  XQTextLine* line = lines[0];
  const XQRect before = *xqTLGetBBoxRef(line);
  const float baseline = line->baseline;
  ASSERT_EQ(xqTLShiftLine(line, 3, -4), 0);
  EXPECT_NEAR(xqTLGetBBoxRef(line)->left, before.left + 3, 1e-4);
  EXPECT_NEAR(xqTLGetBBoxRef(line)->top, before.top - 4, 1e-4);
  EXPECT_NEAR(line->baseline, baseline - 4, 1e-4);
  EXPECT_EQ(xqTLShiftLine(line, NAN, 0), 24);
  EXPECT_EQ(xqTLShiftLine(nullptr, 1, 1), 0);
}

// A line moved again asks the page only after characters it may have lost
// the mark of: whatever was unmarked, emptied or put back in between is
// marked by the next move.
TEST_F(LineTest, ALineMovedAgainMarksEveryCharacterUnmarkedInBetween) {
  Open("BT /F1 12 Tf 20 300 Td (move me) Tj ET\n");
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 1u);
  XQTextLine* line = lines[0];
  ASSERT_GE(line->count, 4);
  const auto all_marked = [&] {
    const std::vector<XQVisual*>& marks = xqPageModified(page);
    for (int i = 0; i < line->count; ++i) {
      if (xqTLIsControlChar(line->chars[i])) continue;
      if (std::find(marks.begin(), marks.end(), &line->chars[i]->header) == marks.end()) return i;
    }
    return -1;
  };
  // Each of the characters after the first, marked and unmarked `rounds` times.
  const auto unmark_often = [&](int rounds) {
    for (int k = 0; k < rounds; ++k) {
      for (int i = 1; i < line->count; ++i) {
        ASSERT_EQ(xqPageMarkModified(page, &line->chars[i]->header), 0);
        xqPageUnmarkModified(page, &line->chars[i]->header);
      }
    }
  };
  const XQPageEditMarks none = xqPageCopyEditMarks(page);
  ASSERT_EQ(xqTLShiftLine(line, 0, -1), 0);
  EXPECT_EQ(all_marked(), -1);
  const struct {
    const char* name;
    std::function<void()> between;
  } cases[] = {
      {"nothing", [] {}},
      {"one unmarked", [&] { xqPageUnmarkModified(page, &line->chars[2]->header); }},
      {"first and last unmarked",
       [&] {
         xqPageUnmarkModified(page, &line->chars[0]->header);
         xqPageUnmarkModified(page, &line->chars[line->count - 1]->header);
       }},
      {"many unmarked", [&] { unmark_often(40); }},
      {"unmarked past any log", [&] { unmark_often(1000); }},
      {"emptied", [&] { xqPageClearDeleted(page); }},
      {"put back as before the first move", [&] { xqPagePutEditMarks(page, none); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.between();
    ASSERT_EQ(xqTLShiftLine(line, 0, -1), 0);
    EXPECT_EQ(all_marked(), -1);
    ASSERT_EQ(xqTLShiftLine(line, 0, 1), 0);
    EXPECT_EQ(all_marked(), -1);
  }
}

// A moved line finds its characters' marks where the page's table last
// placed them: a table grown or with entries moved back over one taken
// out still finds each, and a character copied from a marked one (the
// copy holds the original's place) is marked itself.
TEST_F(LineTest, ALineMovedAgainMarksItsCharactersWhereverTheTableMovedThem) {
  Open("BT /F1 12 Tf 20 300 Td (move me) Tj ET\n"
       "BT /F1 12 Tf 20 200 Td (abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz) Tj "
       "ET\n");
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  XQTextLine* line = lines[0]->baseline > lines[1]->baseline ? lines[0] : lines[1];
  XQTextLine* other = line == lines[0] ? lines[1] : lines[0];
  ASSERT_GE(line->count, 4);
  ASSERT_GE(other->count, 70);
  const auto unmarked = [&](const XQTextLine* l) {
    const std::vector<XQVisual*>& marks = xqPageModified(page);
    for (int i = 0; i < l->count; ++i) {
      if (xqTLIsControlChar(l->chars[i])) continue;
      if (std::find(marks.begin(), marks.end(), &l->chars[i]->header) == marks.end()) return i;
    }
    return -1;
  };
  ASSERT_EQ(xqTLShiftLine(line, 0, -1), 0);
  EXPECT_EQ(unmarked(line), -1);
  // The copy stands in the line for its third character while it is moved.
  alignas(XQTextVisual) unsigned char room[sizeof(XQTextVisual)];
  auto* copy = reinterpret_cast<XQTextVisual*>(room);
  XQTextVisual* const third = line->chars[2];
  const struct {
    const char* name;
    std::function<void()> between;
  } cases[] = {
      {"the table grown by the other line's marks",
       [&] {
         for (int i = 0; i < other->count; ++i) ASSERT_EQ(xqPageMarkModified(page, &other->chars[i]->header), 0);
       }},
      {"entries moved back over the other line's unmarked ones",
       [&] {
         for (int i = 0; i < other->count; i += 2) xqPageUnmarkModified(page, &other->chars[i]->header);
       }},
      {"the line's own marks moved over",
       [&] {
         xqPageUnmarkModified(page, &line->chars[1]->header);
         for (int i = 0; i < other->count; ++i) xqPageUnmarkModified(page, &other->chars[i]->header);
         for (int i = other->count - 1; i >= 0; --i) {
           ASSERT_EQ(xqPageMarkModified(page, &other->chars[i]->header), 0);
         }
       }},
      {"a copy of a marked character in its place",
       [&] {
         std::memcpy(static_cast<void*>(copy), third, sizeof(XQTextVisual));
         line->chars[2] = copy;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.between();
    ASSERT_EQ(xqTLShiftLine(line, 0, -1), 0);
    EXPECT_EQ(unmarked(line), -1);
  }
  EXPECT_TRUE(xqPageIsModified(page, &third->header));
  xqPageUnmarkModified(page, &copy->header);
  line->chars[2] = third;
}

TEST_F(LineTest, DisplaySpaceFollowsThePageRotation) {
  Open("");
  ASSERT_EQ(xqPageSetRotate(page, 90), 0);
  const XQPoint p{10, 20};
  const XQDisplayPoint d = xqPageToDisplay(page, p);
  EXPECT_FLOAT_EQ(d.x, 20);
  EXPECT_FLOAT_EQ(d.y, 390);
  const XQPoint back = xqPageFromDisplay(page, d);
  EXPECT_FLOAT_EQ(back.x, 10);
  EXPECT_FLOAT_EQ(back.y, 20);
  const XQPoint delta = xqPageDeltaFromDisplay(page, 5, 0);
  const XQDisplayPoint moved = xqPageToDisplay(page, {p.x + delta.x, p.y + delta.y});
  EXPECT_FLOAT_EQ(moved.x, 25);
  EXPECT_FLOAT_EQ(moved.y, 390);
}

// ---- Galleys ----

TEST_F(LineTest, AThirtyUnitFrameHoldsThreeLines) {
  Open("");
  XQTextLine* first = xqTLGalleyCreateInRect(page, XQDisplayRect{300, 50, 270, 250}, nullptr, 0, nullptr);
  ASSERT_NE(first, nullptr);
  std::vector<float> baselines;
  for (XQTextLine* l = first; l; l = l->next) baselines.push_back(l->baseline);
  ASSERT_EQ(baselines.size(), 3u);
  EXPECT_NEAR(baselines[0], 300 - 12, 1e-3);
  EXPECT_NEAR(baselines[1], 300 - 26.4, 1e-3);
  EXPECT_NEAR(baselines[2], 300 - 40.8, 1e-3);
  EXPECT_TRUE(xqTLEndsPara(first));
  EXPECT_STREQ(xqTLParaGetName(first, "TextAlign"), "Start");
  XQGalley* g = xqTLGalleyOfLine(first);
  ASSERT_NE(g, nullptr);
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  ASSERT_NE(dict, nullptr);
  EXPECT_FALSE(dict->FindObj("CanGrow")->GetBool());
}

TEST_F(LineTest, FillingAFrameIsBounded) {
  Open("");
  // A frame of a million units: filling stops at 10,000 lines with 28.
  XQTextLine* first = xqTLGalleyCreateInRect(page, XQDisplayRect{300, 50, 270, 250}, nullptr, 12, nullptr);
  ASSERT_NE(first, nullptr);
  XQGalley* g = xqTLGalleyOfLine(first);
  g->group.header.bbox.bottom = -1e6f;
  yzvErrorClear();
  EXPECT_EQ(xqTLGalleyFillLines(g, 12), 28);
  EXPECT_EQ(xqTLGalleyLineCount(g), kXQMaxGalleyLines);
  // A size that is not finite and positive counts as 10: the loop ends.
  XQTextLine* other = xqTLGalleyCreateInRect(page, XQDisplayRect{200, 50, 170, 250}, nullptr, 12, nullptr);
  XQGalley* h = xqTLGalleyOfLine(other);
  h->group.header.bbox.bottom = 100;
  for (float size : {NAN, -5.0f, 0.0f, INFINITY}) {
    EXPECT_EQ(xqTLGalleyFillLines(h, size), 0) << size;
  }
  EXPECT_LT(xqTLGalleyLineCount(h), 20);
}

TEST_F(LineTest, ANewGalleyAndASplitTakeIdsAboveTheStoredOnesSkippingDamagedOnes) {
  Open("BT /F1 12 Tf 20 300 Td (left) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 1u);
  SDF::Obj* stored = xqStyleCategory(doc, "Galley");
  ASSERT_NE(stored, nullptr);
  for (double id : {41.0, 1e300, -7.0, 3e9}) stored->PushBackDict()->PutNumber("ID", id);
  XQTextLine* a = xqTLCreate(page, &t[0], 1, nullptr);
  XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(a, XQRect{320, 20, 280, 200}, 0));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->id, 42);
  EXPECT_EQ(xqDocNewGalleyId(doc), 43);  // the same counter
}

TEST_F(LineTest, NewGalleyIdsReadEachStoredEntryOnceWhileTheCategoryGrows) {
  Open("BT /F1 12 Tf 20 300 Td (left) Tj ET\n");
  SDF::Obj* stored = xqStyleCategory(doc, "Galley");
  ASSERT_NE(stored, nullptr);
  constexpr int kStored = 3000;
  for (int i = 1; i <= kStored; ++i) stored->PushBackDict()->PutNumber("ID", i * 2);
  const int64_t before = xqGalleyIdEntriesRead();
  int32_t last = 0;
  for (int k = 0; k < 2000; ++k) {
    const int32_t id = xqDocNewGalleyId(doc);
    ASSERT_GT(id, last);
    last = id;
    // Every tenth id a dictionary of a higher id joins the category, as
    // galleys made by other means do.
    if (k % 10 == 0) stored->PushBackDict()->PutNumber("ID", last + 5);
  }
  EXPECT_GE(last, kStored * 2 + 2000);
  // Each entry read once: no rescan of the whole category per id.
  EXPECT_LE(xqGalleyIdEntriesRead() - before, kStored + 200);
  // The last entry appended is above every id given: the next one clears it.
  const int32_t highest = last + 5;
  stored->PushBackDict()->PutNumber("ID", highest + 100);
  EXPECT_EQ(xqDocNewGalleyId(doc), highest + 101);

  // The category made anew: its entries are read again, ids stay above them.
  SDF::Obj* scratch = xqDocGetScratch(doc);
  ASSERT_NE(scratch, nullptr);
  scratch->Erase("Styles");
  SDF::Obj* fresh = xqStyleCategory(doc, "Galley");
  ASSERT_NE(fresh, nullptr);
  fresh->PushBackDict()->PutNumber("ID", 1000000);
  const int64_t again = xqGalleyIdEntriesRead();
  EXPECT_EQ(xqDocNewGalleyId(doc), 1000001);
  EXPECT_EQ(xqGalleyIdEntriesRead() - again, 1);
  // An entry taken out shrinks the category below what was read: read again.
  fresh->PushBackDict()->PutNumber("ID", 5);
  EXPECT_EQ(xqDocNewGalleyId(doc), 1000002);
  fresh->EraseAt(1);
  fresh->EraseAt(0);
  fresh->PushBackDict()->PutNumber("ID", 2000000);
  EXPECT_EQ(xqDocNewGalleyId(doc), 2000001);
}

TEST_F(LineTest, GalleyDictionariesAndThePagesGalleyIds) {
  Open("BT /F1 12 Tf 20 300 Td (left) Tj ET\nBT /F1 12 Tf 220 300 Td (right) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 2u);
  XQTextLine* a = xqTLCreate(page, &t[0], 1, nullptr);
  XQTextLine* b = xqTLCreate(page, &t[1], 1, nullptr);
  XQGalley* ga = xqTLGalleyOf(xqTLGalleyCreate(a, XQRect{320, 20, 280, 200}, 0));
  XQGalley* gb = xqTLGalleyOf(xqTLGalleyCreate(b, XQRect{320, 220, 280, 380}, 0));
  ASSERT_NE(ga, nullptr);
  ASSERT_NE(gb, nullptr);
  EXPECT_NE(ga->id, gb->id);
  ASSERT_EQ(xqTLGalleyLink(ga, gb), 0);
  ga->textScale = 1.0004;
  gb->textScale = 1.001;
  ASSERT_EQ(xqTLGalleyWriteDict(page, ga), 1);
  ASSERT_EQ(xqTLGalleyWriteDict(page, gb), 1);
  // The frame's corners, x then y of each, as its quad holds them.
  auto quad_written = [](XQGalley* g) {
    SDF::Obj* q = xqTLGalleyGetDict(g)->FindObj("Quad");
    if (!q || !q->IsArray() || q->Size() != 8) return false;
    for (int i = 0; i < 8; ++i) {
      const XQPoint& p = g->group.header.quad[i / 2];
      if (!q->GetAt(i)->IsNumber() || q->GetAt(i)->GetNumber() != double(i % 2 ? p.y : p.x)) return false;
    }
    return true;
  };
  EXPECT_TRUE(quad_written(ga));
  EXPECT_TRUE(quad_written(gb));
  SDF::Obj* da = xqTLGalleyGetDict(ga);
  EXPECT_EQ(da->FindObj("TS"), nullptr);
  EXPECT_NEAR(xqTLGalleyGetDict(gb)->FindObj("TS")->GetNumber(), 1.001, 1e-6);
  EXPECT_EQ(int(da->FindObj("NextID")->GetNumber()), gb->id);
  EXPECT_STREQ(da->FindObj("LastLine")->GetName(), "LineWrap");
  EXPECT_EQ(da->FindObj("NextPg"), nullptr);  // the same page
  EXPECT_EQ(int(xqTLGalleyGetDict(gb)->FindObj("PrevID")->GetNumber()), ga->id);
  SDF::Obj* ids = xqPageGetDict(page)->FindObj("GIDArray");
  ASSERT_NE(ids, nullptr);
  ASSERT_EQ(ids->Size(), 2u);
  EXPECT_EQ(int(ids->GetAt(0)->GetNumber()), ga->id);
  EXPECT_EQ(int(ids->GetAt(1)->GetNumber()), gb->id);
  // Written again, the ids are not repeated; a paragraph end is "ParaBreak".
  ASSERT_EQ(xqTLAppendControl(a, kXQCharParaEnd), 0);
  ga->group.header.quad[2].x += 7.25f;
  xqTLGalleyWriteDict(page, ga);
  EXPECT_TRUE(quad_written(ga));  // replaced, not grown
  EXPECT_EQ(ids->Size(), 2u);
  EXPECT_STREQ(da->FindObj("LastLine")->GetName(), "ParaBreak");
  // Written as the commit writes them, with the page's ids read once: a
  // galley listed by its negative id is listed, none is repeated, and an
  // array put in the list's place is read afresh.
  ids->EraseAt(1);
  ids->PushBackNumber(-gb->id);
  XQGalleyIdList listed;
  for (XQGalley* g : {ga, gb, ga, gb}) xqTLGalleyWriteDict(page, g, &listed);
  ASSERT_EQ(ids->Size(), 2u);
  EXPECT_EQ(int(ids->GetAt(0)->GetNumber()), ga->id);
  EXPECT_EQ(int(ids->GetAt(1)->GetNumber()), -gb->id);
  xqPageGetDict(page)->PutNumber("GIDArray", 0);
  for (XQGalley* g : {gb, ga, gb}) xqTLGalleyWriteDict(page, g, &listed);
  SDF::Obj* again = xqPageGetDict(page)->FindObj("GIDArray");
  ASSERT_TRUE(again->IsArray());
  ASSERT_EQ(again->Size(), 2u);
  EXPECT_EQ(int(again->GetAt(0)->GetNumber()), gb->id);
  EXPECT_EQ(int(again->GetAt(1)->GetNumber()), ga->id);
  // The galley holds its characters in the tree.
  EXPECT_EQ(xqTLGalleyOf(a->chars[0]->header.group), ga);
}

// New galleys written in one run, as the commit writes a page's: each new
// dictionary joins the document's galleys, where a reading finds it by id.
TEST_F(LineTest, NewGalleysWrittenInOneRunEachJoinTheDocumentsGalleys) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 200 Td (two) Tj ET\n"
       "BT /F1 12 Tf 20 100 Td (three) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 3u);
  std::vector<XQGalley*> galleys;
  for (size_t i = 0; i < t.size(); ++i) {
    XQTextLine* l = xqTLCreate(page, &t[i], 1, nullptr);
    const float top = 320 - 100 * float(i);
    galleys.push_back(xqTLGalleyOf(xqTLGalleyCreate(l, XQRect{top, 20, top - 40, 200}, 0)));
    ASSERT_NE(galleys.back(), nullptr);
  }
  XQGalleyIdList listed;
  for (XQGalley* g : galleys) ASSERT_EQ(xqTLGalleyWriteDict(page, g, &listed), 1);
  for (XQGalley* g : galleys) {
    SDF::Obj* dict = xqTLGalleyGetDict(g);
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(xqTLGalleyStoredDict(xqPageGetDoc(page), g->id), dict) << g->id;
  }
}

TEST_F(LineTest, StoredLinksNeverCloseAChain) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 200 Td (two) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  XQTextLine* a = xqTLCreate(page, &t[0], 1, nullptr);
  XQTextLine* b = xqTLCreate(page, &t[1], 1, nullptr);
  XQGalley* ga = xqTLGalleyOf(xqTLGalleyCreate(a, XQRect{320, 20, 280, 200}, 0));
  XQGalley* gb = xqTLGalleyOf(xqTLGalleyCreate(b, XQRect{220, 20, 180, 200}, 0));
  // "NextID" naming the galley itself, then a loop of two.
  ga->nextId = ga->id;
  EXPECT_EQ(xqTLGalleysLinkPage(page), 24);
  EXPECT_EQ(a->next, nullptr);
  ga->nextId = gb->id;
  gb->nextId = ga->id;
  EXPECT_EQ(xqTLGalleysLinkPage(page), 24);
  // One of the two links is made, the other refused: every walk ends.
  EXPECT_TRUE((a->next == b) != (b->next == a));
  int n = 0;
  for (XQTextLine* l = xqTLFirstOfChain(a); l && n < 10; l = l->next) ++n;
  EXPECT_EQ(n, 2);
}

TEST_F(LineTest, DamagedStoredLinksLinkNothing) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 200 Td (two) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  XQTextLine* a = xqTLCreate(page, &t[0], 1, nullptr);
  XQTextLine* b = xqTLCreate(page, &t[1], 1, nullptr);
  XQGalley* ga = xqTLGalleyOf(xqTLGalleyCreate(a, XQRect{320, 20, 280, 200}, 0));
  XQGalley* gb = xqTLGalleyOf(xqTLGalleyCreate(b, XQRect{220, 20, 180, 200}, 0));
  ASSERT_NE(ga, nullptr);
  ASSERT_NE(gb, nullptr);
  // The least int has no magnitude; values beyond an int do not convert.
  struct Case {
    double stored;
    int32_t read;
  };
  const Case cases[] = {{-2147483648.0, 0}, {2147483648.0, 0}, {-1e300, 0}, {1e300, 0},
                        {2147483647.0, 2147483647}, {-2147483647.0, -2147483647}, {-7, -7}};
  for (const Case& c : cases) {
    SDF::Obj* dict = xqTLGalleyGetDict(ga);
    dict->PutNumber("NextID", c.stored);
    dict->PutNumber("PrevID", c.stored);
    xqTLGalleyReadDict(page, ga);
    EXPECT_EQ(ga->nextId, c.read) << c.stored;
    EXPECT_EQ(ga->prevId, c.read) << c.stored;
  }
  // A link to no galley of the page stays pending; nothing is joined.
  xqTLGalleyGetDict(ga)->PutNumber("NextID", -2147483648.0);
  xqTLGalleyReadDict(page, ga);
  gb->nextId = 0;
  EXPECT_EQ(xqTLGalleysLinkPage(page), 0);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(b->prev, nullptr);
  // A sound negative link (a continued story) still joins.
  xqTLGalleyGetDict(ga)->PutNumber("NextID", -double(gb->id));
  xqTLGalleyReadDict(page, ga);
  EXPECT_EQ(xqTLGalleysLinkPage(page), 0);
  EXPECT_EQ(a->next, b);
}

TEST_F(LineTest, AnEmptyChainGetsATimesNewRoman12ParagraphEnd) {
  Open("");
  XQTextLine* line = xqTLCreateEmpty(page);
  line->baseline = 300;
  line->startX = 40;
  XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(line, XQRect{320, 40, 250, 200}, 0));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(xqTLGalleysLinkPage(page), 0);
  ASSERT_EQ(xqTLCharCount(line), 1);
  EXPECT_TRUE(xqTLEndsPara(line));
  EXPECT_EQ(line->chars[0]->header.group, &g->group.header);
  SDF::Obj* dict = xqTLParaGetDict(line, nullptr);
  ASSERT_NE(dict, nullptr);
  EXPECT_NEAR(dict->FindObj("FontSize")->GetNumber(), 12, 1e-6);
  ASSERT_NE(dict->FindObj("FontName"), nullptr);
  const std::string font = dict->FindObj("FontName")->GetName();
  EXPECT_TRUE(font.find("Serif") != std::string::npos || font.find("Times") != std::string::npos) << font;
  // Linking again adds nothing.
  ASSERT_EQ(xqTLGalleysLinkPage(page), 0);
  EXPECT_EQ(xqTLCharCount(line), 1);
}

TEST_F(LineTest, ColumnMarksAreUniqueAndAboveStoredOnes) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  XQTextLine* a = xqTLCreate(page, &t[0], 1, nullptr);
  XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(a, XQRect{320, 20, 280, 200}, 0));
  // A mark stored by an earlier run.
  xqTLGalleyGetDict(g)->PutNumber("GalleyColumn", 5000);
  std::set<uint32_t> marks;
  for (int i = 0; i < 600; ++i) {
    const uint32_t m = xqTLGalleyNewColumnMark(g);
    EXPECT_GT(m, 5000u);
    marks.insert(m);
  }
  EXPECT_EQ(marks.size(), 600u);
  ASSERT_EQ(xqTLGalleySetNumber(g, "GalleyColumn", 1), 0);
  EXPECT_GT(xqTLGalleyGetDict(g)->FindObj("GalleyColumn")->GetNumber(), 5600);
}

TEST_F(LineTest, ReleasingLinesKeepsTheFirst) {
  Open("");
  XQTextLine* first = xqTLGalleyCreateInRect(page, XQDisplayRect{300, 50, 270, 250}, nullptr, 0, nullptr);
  ASSERT_NE(first, nullptr);
  XQGalley* g = xqTLGalleyOfLine(first);
  EXPECT_EQ(xqTLGalleyReleaseLines(first, first), 0);
  XQTextLine* last = xqTLGalleyLastLine(g);
  EXPECT_EQ(xqTLGalleyReleaseLines(first, last), 2);
  EXPECT_EQ(g->spareCount, 2);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(xqTLGalleyLineCount(g), 1);
}

TEST_F(LineTest, ThePendingBreakCountStopsAt255) {
  std::string content;
  for (int i = 0; i < 300; ++i) content += "/ParaBreak MP\n";
  content += "BT /F1 12 Tf 20 300 Td (kept) Tj ET\n";
  Open(content);
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 1u);  // the text is not lost
  auto* text = reinterpret_cast<XQTextVisual*>(t[0]);
  EXPECT_EQ(text->lineBreaks, 255);
  EXPECT_TRUE(text->flags & kXQPendingParaBreak);
}

TEST_F(LineTest, MarksBeforeALineBecomeTheLineEndsBeforeIt) {
  Open("BT /F1 12 Tf 20 300 Td (first) Tj ET\n/LineBreak MP\n/LineBreak MP\nBT /F1 12 Tf 20 286 Td (second) Tj ET\n"
       "/ParaBreak MP\nBT /F1 12 Tf 20 272 Td (third) Tj ET\n");
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{310, 20, 260, 200}, 0), nullptr);
  ASSERT_EQ(xqTLCharCount(lines[0]), 7);  // "first" and two breaks
  EXPECT_TRUE(xqTLEndsBreak(lines[0]));
  EXPECT_TRUE(xqTLEndsPara(lines[1]));
  EXPECT_NE(xqTLParaGetDict(lines[1], nullptr), nullptr);
}

TEST_F(LineTest, ParagraphFontsAreSavedByName) {
  Open("BT /F1 12 Tf 20 300 Td (text) Tj ET\n");
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_NE(xqTLSetParaDict(lines[0], nullptr), nullptr);
  ASSERT_EQ(xqTLParaCaptureFont(lines[0]), 0);
  SDF::Obj* dict = xqTLParaGetDict(lines[0], nullptr);
  ASSERT_NE(dict->FindObj("FontName"), nullptr);
  EXPECT_STREQ(dict->FindObj("FontName")->GetName(), "Helvetica");
  // The session handle resolves through the document's table, not as an
  // address.
  SDF::Obj* handle = dict->FindObj("Font");
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(handle->IsString());
  // After the document's random instance id (whose letters may spell "0x"
  // by chance) comes a serial, never the address.
  const std::string token(reinterpret_cast<const char*>(handle->GetBuffer()), handle->Size());
  ASSERT_GT(token.size(), size_t(kXQInstanceIdLength));
  char address[32];
  std::snprintf(address, sizeof(address), "%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(lines[0]->chars[0]->font)));
  EXPECT_EQ(token.substr(kXQInstanceIdLength).find("0x"), std::string::npos) << token;
  EXPECT_EQ(token.find(address), std::string::npos) << token;
  EXPECT_EQ(xqDocPointerFromToken(doc, reinterpret_cast<const char*>(handle->GetBuffer()), handle->Size()),
            lines[0]->chars[0]->font);
  EXPECT_NEAR(dict->FindObj("FontSize")->GetNumber(), 12, 1e-3);
}

// ---- Paragraph structure ----

TEST_F(LineTest, LeadingOfUniformAndMixedSizes) {
  Open("BT /F1 12 Tf 20 300 Td (one) Tj ET\nBT /F1 12 Tf 20 286 Td (two) Tj ET\n"
       "BT /F1 10 Tf 20 272 Td (three) Tj ET\n");
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 3u);
  char mode[8];
  EXPECT_NEAR(xqTLComputeLeading(lines[0], lines[1], mode), 14.0 / 12, 1e-3);
  EXPECT_STREQ(mode, "Auto");
  EXPECT_NEAR(xqTLComputeLeading(lines[1], lines[2], mode), 14, 1e-3);
  EXPECT_STREQ(mode, "Exactly");
}


// A control appended to a line just made takes only its own box into the
// line's: the line ends as one whose box is computed anew after the append,
// for a line ending in a space, in a letter, of spaces alone and turned.
TEST_F(LineTest, AControlAppendedToAFreshLineLeavesItAsAWholeNewBoxWould) {
  const char* const shows[] = {
      "BT /F1 12 Tf 20 300 Td (one two ) Tj ET\n",
      "BT /F1 12 Tf 20 300 Td (word) Tj ET\n",
      "BT /F1 12 Tf 20 300 Td (   ) Tj ET\n",
      "BT /F1 12 Tf 0 1 -1 0 200 40 Tm (turned up) Tj ET\n",
  };
  for (const char* show : shows) {
    SCOPED_TRACE(show);
    // The same text twice, at the same place: one line boxed anew, one
    // appended to.
    Open(std::string(show) + show);
    std::vector<XQVisual*> t = Texts();
    ASSERT_EQ(t.size(), 2u);
    XQTextLine* whole = xqTLCreate(page, &t[0], 1, nullptr);
    XQTextLine* fresh = xqTLCreate(page, &t[1], 1, nullptr);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(fresh, nullptr);
    for (const uint16_t code : {kXQCharSyntheticSpace, kXQCharLineBreak, kXQCharParaEnd}) {
      ASSERT_EQ(xqTLAppendControl(whole, code), 0);
      const int64_t walked = xqTLBoxCharsWalked();
      ASSERT_EQ(xqTLAppendControlToBoxed(fresh, code), 0);
      EXPECT_EQ(xqTLBoxCharsWalked() - walked, 1);
      ASSERT_EQ(fresh->count, whole->count);
      auto same_rect = [](const XQRect& a, const XQRect& b) {
        EXPECT_EQ(a.top, b.top);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.bottom, b.bottom);
        EXPECT_EQ(a.right, b.right);
      };
      same_rect(fresh->bbox, whole->bbox);
      same_rect(fresh->lastBox, whole->lastBox);
      same_rect(fresh->damageBox, whole->damageBox);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fresh->quad[i].x, whole->quad[i].x);
        EXPECT_EQ(fresh->quad[i].y, whole->quad[i].y);
      }
      for (int i = 0; i < whole->count; ++i) {
        EXPECT_EQ(fresh->chars[i]->header.ignored, whole->chars[i]->header.ignored) << i;
        same_rect(fresh->chars[i]->header.bbox, whole->chars[i]->header.bbox);
      }
      EXPECT_EQ(fresh->changed, whole->changed);
      EXPECT_EQ(xqTLEndsPara(fresh), xqTLEndsPara(whole));
    }
    xqPageRelease(page);
    page = nullptr;
    xqDocFree(doc);
    doc = nullptr;
  }
}

// An upright line's box is its glyphs' box reaching a tenth of its height
// below them, exactly, wherever it stands: at the page's edge (a side of
// zero) as inside it.
TEST_F(LineTest, AnUprightLinesBoxIsItsGlyphsBoxReachingATenthBelow) {
  const char* const shows[] = {
      "BT /F1 12 Tf 20 300 Td (upright words) Tj ET\n",
      "BT /F1 12 Tf 0 300 Td (at the edge) Tj ET\n",
      "BT /F1 10 Tf 1 0 0 1 57.25 0 Tm (on the foot) Tj ET\n",
  };
  for (const char* show : shows) {
    SCOPED_TRACE(show);
    Open(show);
    std::vector<XQVisual*> t = Texts();
    ASSERT_EQ(t.size(), 1u);
    XQTextLine* line = xqTLCreate(page, t.data(), 1, nullptr);
    ASSERT_NE(line, nullptr);
    ASSERT_GT(line->count, 1);
    float top = line->chars[0]->header.quad[0].y, bottom = top;
    float left = line->chars[0]->header.quad[0].x, right = left;
    for (int k = 0; k < line->count; ++k) {
      for (const XQPoint& p : line->chars[k]->header.quad) {
        top = std::max(top, p.y);
        bottom = std::min(bottom, p.y);
        left = std::min(left, p.x);
        right = std::max(right, p.x);
      }
    }
    const float foot = bottom - 0.1f * (top - bottom);
    EXPECT_EQ(line->quad[0].x, left);
    EXPECT_EQ(line->quad[0].y, foot);
    EXPECT_EQ(line->quad[1].y, top);
    EXPECT_EQ(line->quad[2].x, right);
    EXPECT_EQ(line->quad[3].y, foot);
  }
}

// A corner that is no number counts for none of its coordinates: a glyph
// whose height went wrong does not widen its line.
TEST_F(LineTest, ACornerThatIsNoNumberDoesNotWidenTheLine) {
  Open("BT /F1 12 Tf 20 300 Td (some words) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 1u);
  XQTextLine* line = xqTLCreate(page, t.data(), 1, nullptr);
  ASSERT_NE(line, nullptr);
  ASSERT_GT(line->count, 2);
  const float right = line->quad[2].x;
  XQPoint& corner = line->chars[1]->header.quad[2];
  corner.x = 390;
  corner.y = std::nanf("");
  xqTLComputeBBox(line);
  EXPECT_EQ(line->quad[2].x, right);
  EXPECT_TRUE(std::isfinite(line->quad[1].y));
}


// The box of an upright line as its corners give it, taken one after
// another: the first corner opens it, control characters after the first
// count for nothing, and the box reaches a tenth of its height below. False
// where the rule leaves the line to the turns (a corner not finite, a zero
// side).
bool UprightReference(const XQTextLine* line, int last, XQPoint out[4]) {
  const XQPoint open = line->chars[0]->header.quad[0];
  float top = open.y, bottom = open.y, left = open.x, right = open.x, probe = 0;
  for (int k = 0; k <= last; ++k) {
    if (k > 0 && xqTLIsControlChar(line->chars[k])) continue;
    for (const XQPoint& p : line->chars[k]->header.quad) {
      probe += p.x + p.y;
      top = std::max(top, p.y);
      bottom = std::min(bottom, p.y);
      left = std::min(left, p.x);
      right = std::max(right, p.x);
    }
  }
  if (!std::isfinite(probe) || top == 0 || bottom == 0 || left == 0 || right == 0) return false;
  const float foot = bottom - 0.1f * (top - bottom);
  if (!std::isfinite(foot)) return false;
  out[0] = {left, foot};
  out[1] = {left, top};
  out[2] = {right, top};
  out[3] = {right, foot};
  return true;
}

bool SameQuad(const XQPoint a[4], const XQPoint b[4]) { return std::memcmp(a, b, 4 * sizeof(XQPoint)) == 0; }

// An upright line's box is its corners' extent to the bit, whatever their
// size: corners far out (past what the line may sum two at a time, up to
// the greatest number), at the edge of that, and the lines of the first
// page of corpus files.
TEST_F(LineTest, AnUprightLinesBoxIsItsCornersExtentWhateverTheirSize) {
  const float corners[] = {0,        1e30f,   -3e29f, 0x1p80f, -0x1p80f, 0x1p81f, std::nextafter(0x1p80f, 0.0f),
                           1.2e24f, 390.5f, std::numeric_limits<float>::max()};
  for (int axis = 0; axis < 2; ++axis) {
    for (const float at : corners) {
      SCOPED_TRACE(std::to_string(axis) + " " + std::to_string(at));
      Open("BT /F1 12 Tf 20 300 Td (some words) Tj ET\n");
      std::vector<XQVisual*> t = Texts();
      ASSERT_EQ(t.size(), 1u);
      XQTextLine* line = xqTLCreate(page, t.data(), 1, nullptr);
      ASSERT_NE(line, nullptr);
      ASSERT_GT(line->count, 2);
      if (at != 0) {
        XQPoint& corner = line->chars[2]->header.quad[axis == 0 ? 2 : 1];
        (axis == 0 ? corner.x : corner.y) = at;
      }
      xqTLComputeBBox(line);
      XQPoint expected[4];
      ASSERT_TRUE(UprightReference(line, line->count - 1, expected));
      EXPECT_TRUE(SameQuad(line->quad, expected));
      xqPageRelease(page);
      page = nullptr;
      xqDocFree(doc);
      doc = nullptr;
    }
  }
  KYV_REQUIRE_CORPUS();
  int compared = 0;
  for (const char* name : {"pdfjs-freeculture.pdf", "pdfcpu-itu-t81.pdf", "pdflib-linearized_with_object_streams.pdf"}) {
    const std::string corpus = kyv::testing::CorpusPath(name);
    if (access(corpus.c_str(), R_OK) != 0) continue;
    test::LoadedLines loaded(corpus);
    if (!loaded.loaded) continue;
    for (XQTextLine* line : loaded.lines) {
      if (line->count == 0) continue;
      // Lines on a level baseline whose last character prints plainly.
      const XQPoint* first = line->chars[0]->header.quad;
      const XQTextVisual* tail = line->chars[line->count - 1];
      const uint32_t code = xqTLCharCode(tail);
      if (first[3].y != first[0].y || !(first[3].x > first[0].x) || xqTLIsControlChar(tail) || code <= 32 ||
          code > 0x7E) {
        continue;
      }
      XQPoint expected[4];
      if (!UprightReference(line, line->count - 1, expected)) continue;
      xqTLComputeBBox(line);
      EXPECT_TRUE(SameQuad(line->quad, expected)) << name;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

// The last character of a line whose values (as xqTextUnicode gives them)
// hold one that prints, or 0: where its box ends.
int LastPrintingByValues(const XQTextLine* line) {
  for (int i = line->count - 1; i >= 0; --i) {
    const XQTextVisual* c = line->chars[i];
    if (xqTLIsControlChar(c) || !c->string) continue;
    XQString* u = xqTextUnicode(c);
    bool printing = false;
    for (int32_t k = 0; u && k < u->length; ++k) {
      printing = printing || (!xqTextIsGapChar(u->chars[k]) && u->chars[k].ch > 32 && u->chars[k].ch != kXQCharSyntheticSpace);
    }
    xqStringFree(u);
    if (printing) return i;
  }
  return 0;
}

// A line's box ends with its last character whose values print: spaces
// after it, glyphs its font maps to a space or to nothing, and values kept
// as their codes count for none. Told of the glyphs without making their
// values, it is the same box on the lines of corpus files, and on a line
// whose end a font of low codes reads.
TEST_F(LineTest, ABoxEndsWithTheLastCharacterWhoseValuesPrint) {
  Open("BT /F1 12 Tf 20 300 Td (some words   ) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 1u);
  XQTextLine* line = xqTLCreate(page, t.data(), 1, nullptr);
  ASSERT_NE(line, nullptr);
  ASSERT_GT(line->count, 3);
  const int last = LastPrintingByValues(line);
  EXPECT_LT(last, line->count - 1);
  XQPoint expected[4];
  ASSERT_TRUE(UprightReference(line, last, expected));
  xqTLComputeBBox(line);
  EXPECT_TRUE(SameQuad(line->quad, expected));
  KYV_REQUIRE_CORPUS();
  int compared = 0, short_of_end = 0;
  for (const char* name : {"pdfjs-freeculture.pdf", "pdfcpu-itu-t81.pdf", "pdfcpu-ECSTR11-01.pdf",
                           "pdfjs-tracemonkey_with_editable_annotations.pdf", "pdflib-us_constitution.pdf"}) {
    const std::string corpus = kyv::testing::CorpusPath(name);
    if (access(corpus.c_str(), R_OK) != 0) continue;
    test::LoadedLines loaded(corpus);
    if (!loaded.loaded) continue;
    for (XQTextLine* l : loaded.lines) {
      if (l->count == 0) continue;
      const XQPoint* first = l->chars[0]->header.quad;
      if (first[3].y != first[0].y || !(first[3].x > first[0].x)) continue;
      const int at = LastPrintingByValues(l);
      XQPoint want[4];
      if (!UprightReference(l, at, want)) continue;
      xqTLComputeBBox(l);
      EXPECT_TRUE(SameQuad(l->quad, want)) << name;
      ++compared;
      short_of_end += at < l->count - 1;
    }
  }
  EXPECT_GT(compared, 0);
  EXPECT_GT(short_of_end, 0);
}

// A line taken as read stands so until anything it shows changes: each
// field of a character the content is written from, changed alone, is
// seen, and set back the line stands again. A selection shows nothing.
TEST_F(LineTest, AsReadSeesEveryChangeOfWhatALineShows) {
  Open("BT /F1 12 Tf 20 300 Td (ab) Tj 40 0 Td (cd) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 2u);
  XQVisual* run[] = {t[0], nullptr, t[1]};
  XQTextLine* line = xqTLCreate(page, run, 3, nullptr);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(LineText(line), "ab cd");
  xqTLTakeAsRead(line);
  ASSERT_TRUE(xqTLStandsAsRead(line));
  XQColour own{};
  own.type = 1;
  own.count = 1;
  int marker = 0;
  auto* other = reinterpret_cast<SDF::Obj*>(&marker);
  struct Change {
    const char* what;
    std::function<void(XQTextVisual*)> apply;
  };
  // Each changes one value; the character is set back as it was after each.
  const Change changes[] = {
      {"character", [](XQTextVisual* c) { c->string->chars[0].ch ^= 1; }},
      {"code", [](XQTextVisual* c) { c->string->chars[0].code ^= 1; }},
      {"attributes", [](XQTextVisual* c) { c->string->chars[0].attributes ^= 0x10000; }},
      {"origin x", [](XQTextVisual* c) { c->string->chars[0].x0 = -c->string->chars[0].x0; }},
      {"origin y", [](XQTextVisual* c) { c->string->chars[0].y0 = -c->string->chars[0].y0; }},
      {"end x", [](XQTextVisual* c) { c->string->chars[0].x1 = -c->string->chars[0].x1; }},
      {"end y", [](XQTextVisual* c) { c->string->chars[0].y1 = -c->string->chars[0].y1; }},
      {"matrix", [](XQTextVisual* c) { c->matrix[4] = -c->matrix[4]; }},
      {"matrix skew", [](XQTextVisual* c) { c->matrix[2] = c->matrix[2] == 0 ? 1 : 0; }},
      {"size", [](XQTextVisual* c) { c->size = -c->size; }},
      {"horizontal scale", [](XQTextVisual* c) { c->hScale = -c->hScale; }},
      {"rise", [](XQTextVisual* c) { c->rise = c->rise == 0 ? 1 : 0; }},
      {"line width", [](XQTextVisual* c) { c->lineWidth = c->lineWidth == 0 ? 1 : 0; }},
      {"character spacing", [](XQTextVisual* c) { c->charSpacing = c->charSpacing == 0 ? 1 : 0; }},
      {"word spacing", [](XQTextVisual* c) { c->wordSpacing = c->wordSpacing == 0 ? 1 : 0; }},
      {"flags", [](XQTextVisual* c) { c->flags ^= kXQTextTab; }},
      {"render mode", [](XQTextVisual* c) { c->render ^= 1; }},
      {"synthetic bold", [](XQTextVisual* c) { c->syntheticBold ^= 1; }},
      {"properties", [other](XQTextVisual* c) { c->props = c->props ? nullptr : other; }},
      {"font dictionary", [other](XQTextVisual* c) { c->fontDict = c->fontDict == other ? nullptr : other; }},
      {"decoration",
       [&marker](XQTextVisual* c) {
         c->decoration = c->decoration ? nullptr : reinterpret_cast<XQDecoration*>(&marker);
       }},
      {"actual text",
       [&marker](XQTextVisual* c) {
         c->actualText = c->actualText ? nullptr : reinterpret_cast<const XQActualText*>(&marker);
       }},
      {"glyph list",
       [&marker](XQTextVisual* c) {
         c->glyphList = c->glyphList ? nullptr : reinterpret_cast<XQGlyphNode*>(&marker);
       }},
      {"content index", [](XQTextVisual* c) { c->header.contentIndex ^= 1; }},
      {"end id", [](XQTextVisual* c) { c->endId ^= 1; }},
      {"hidden", [](XQTextVisual* c) { c->header.hidden ^= 1; }},
      {"dictionary", [other](XQTextVisual* c) { c->header.dict = c->header.dict == other ? nullptr : other; }},
      {"group",
       [&marker](XQTextVisual* c) {
         auto* g = reinterpret_cast<XQVisual*>(&marker);
         c->header.group = c->header.group == g ? nullptr : g;
       }},
      {"own fill", [&own](XQTextVisual* c) { c->fill.own = c->fill.own ? nullptr : &own; }},
      {"own stroke", [&own](XQTextVisual* c) { c->stroke.own = c->stroke.own ? nullptr : &own; }},
  };
  // A printing character and the synthetic space between the words.
  for (const int index : {1, 2}) {
    XQTextVisual* c = line->chars[index];
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.what) + " of character " + std::to_string(index));
      const XQTextVisual record = *c;
      const XQChar glyph = c->string->chars[0];
      change.apply(c);
      EXPECT_FALSE(xqTLStandsAsRead(line));
      *c = record;
      c->string->chars[0] = glyph;
      EXPECT_TRUE(xqTLStandsAsRead(line));
    }
  }
  // A colour of the character's own is seen by its values too.
  line->chars[1]->fill.own = &own;
  xqTLTakeAsRead(line);
  ASSERT_TRUE(xqTLStandsAsRead(line));
  own.c[2] = 0.5f;
  EXPECT_FALSE(xqTLStandsAsRead(line));
  own.c[2] = 0;
  EXPECT_TRUE(xqTLStandsAsRead(line));
  line->chars[1]->fill.own = nullptr;
  xqTLTakeAsRead(line);
  // So is a character taken out, and a line flagged as changed.
  XQTextVisual* last = line->chars[line->count - 1];
  --line->count;
  EXPECT_FALSE(xqTLStandsAsRead(line));
  ++line->count;
  EXPECT_EQ(line->chars[line->count - 1], last);
  EXPECT_TRUE(xqTLStandsAsRead(line));
  line->chars[1]->flags ^= kXQTextSelected;
  EXPECT_TRUE(xqTLStandsAsRead(line));
  line->changed = 1;
  EXPECT_FALSE(xqTLStandsAsRead(line));
}

// A galley's lines taken as read in the walk that checks their characters
// against those read when the lines were made: each line's word is the
// one taken of it alone, and a galley whose characters were moved, joined
// or split takes none of its lines.
TEST_F(LineTest, AGalleysLinesAreTakenAsReadOnlyWhenTheirCharactersHoldAsRead) {
  Open("BT /F1 12 Tf 20 300 Td (one two) Tj 0 -20 Td (three) Tj 0 -20 Td (four) Tj ET\n");
  std::vector<XQVisual*> t = Texts();
  ASSERT_EQ(t.size(), 3u);
  XQVisual box{};
  XQVisual elsewhere{};
  XQTextLine* lines[3] = {};
  for (int i = 0; i < 3; ++i) {
    lines[i] = xqTLCreate(page, &t[size_t(i)], 1, nullptr);
    ASSERT_NE(lines[i], nullptr);
  }
  xqTLLink(lines[0], lines[1]);
  xqTLLink(lines[1], lines[2]);
  // The third line is another galley's: it is neither checked nor taken.
  lines[0]->galley = lines[1]->galley = &box;
  lines[2]->galley = &elsewhere;
  auto read = [&] {
    XQReadText out;
    for (int i = 0; i < 2; ++i) xqTLReadChars(lines[i], &out);
    return out;
  };
  auto clear = [&] {
    for (XQTextLine* l : lines) l->layoutSnapshot = nullptr;
  };
  const XQReadText as_read = read();
  ASSERT_GE(as_read.count, 11u);  // "one two" and "three"

  // Each case changes what was read, or what the lines hold after it was
  // read, and puts it back.
  XQTextVisual* const moved = lines[0]->chars[4];
  XQTextVisual* const other = lines[2]->chars[0];
  XQTextVisual* const swapped = lines[1]->chars[2];
  XQString* const own = lines[0]->chars[0]->string;
  struct Case {
    const char* what;
    std::function<void(XQReadText&, bool)> alter;  // true: alter, false: put back
  };
  const Case refused[] = {
      {"a character moved", [&](XQReadText&, bool on) { moved->matrix[4] += on ? 1 : -1; }},
      {"another record", [&](XQReadText&, bool on) { lines[1]->chars[2] = on ? other : swapped; }},
      {"another string", [&](XQReadText&, bool on) { lines[0]->chars[0]->string = on ? other->string : own; }},
      {"another length", [&](XQReadText&, bool on) { swapped->string->length = on ? 0 : 1; }},
      {"another font", [&](XQReadText& r, bool on) {
         if (on) {
           XQTextVisual* c = lines[0]->chars[3];
           PDF::YzvFont* font = c->font;
           c->font = nullptr;
           r = read();
           c->font = font;
         }
       }},
      {"one fewer read", [](XQReadText& r, bool on) {
         if (on) {
           r.count -= 1;
           r.exact.pop_back();
         }
       }},
      {"one more read", [](XQReadText& r, bool on) {
         if (on) {
           r.count += 1;
           r.exact.push_back(r.exact.back());
         }
       }},
      {"a swap of two characters", [&](XQReadText&, bool on) {
         std::swap(lines[0]->chars[1], lines[0]->chars[2]);
         (void)on;
       }},
  };
  XQReadTextCheck check;
  xqTLCheckReadText(&check);
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    XQReadText altered = read();
    c.alter(altered, true);
    clear();
    EXPECT_FALSE(xqTLTakeAsReadIfHolds(lines[0], &box, altered));
    for (XQTextLine* l : lines) EXPECT_EQ(l->layoutSnapshot, nullptr);
    c.alter(altered, false);
  }
  // The folded word judges each galley as the comparison one by one does.
  EXPECT_EQ(check.judged, std::size(refused));
  EXPECT_EQ(check.differed, 0u);
  xqTLCheckReadText(nullptr);

  clear();
  lines[0]->changed = lines[1]->moved = 1;
  ASSERT_TRUE(xqTLTakeAsReadIfHolds(lines[0], &box, as_read));
  EXPECT_EQ(lines[2]->layoutSnapshot, nullptr);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(lines[i]->layoutSnapshot, nullptr);
    EXPECT_EQ(lines[i]->changed, 0);
    EXPECT_EQ(lines[i]->moved, 0);
    // The word kept is the one the line's own walk gives, bit for bit.
    EXPECT_TRUE(xqTLStandsAsRead(lines[i]));
  }
  // What building the galley writes on the characters after they were
  // read (their galley, a paragraph's dictionary, a decoration, the
  // pending-break flags cleared, a synthetic space become a break, a mark
  // appended) is in the digests taken.
  int marker = 0;
  XQTextVisual* noted = lines[0]->chars[1];
  noted->header.group = &box;
  noted->decoration = reinterpret_cast<XQDecoration*>(&marker);
  lines[1]->chars[0]->header.dict = reinterpret_cast<SDF::Obj*>(&marker);
  lines[1]->chars[0]->flags ^= kXQPendingParaBreak;
  ASSERT_EQ(xqTLAppendControlToBoxed(lines[0], kXQCharSyntheticSpace), 0);
  XQChar& tail = lines[0]->chars[lines[0]->count - 1]->string->chars[0];
  tail.ch = tail.code = kXQCharLineBreak;
  ASSERT_EQ(xqTLAppendControlToBoxed(lines[1], kXQCharParaEnd), 0);
  clear();
  ASSERT_TRUE(xqTLTakeAsReadIfHolds(lines[0], &box, as_read));
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(xqTLStandsAsRead(lines[i])) << i;

  // What a line shows changed after it was taken: that line alone no
  // longer stands.
  lines[1]->chars[2]->string->chars[0].code ^= 1;
  EXPECT_TRUE(xqTLStandsAsRead(lines[0]));
  EXPECT_FALSE(xqTLStandsAsRead(lines[1]));
  lines[1]->chars[2]->string->chars[0].code ^= 1;
  for (XQTextLine* l : lines) l->galley = nullptr;
}

}  // namespace
}  // namespace kyv::Qestra
