// Text selections over built lines: positions, counts, words, walks, copies
// and cuts, the HTML export, and undo without steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlinsertchars.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "SDF/Name.h"
#include "TextLineSupport.h"
#include "SDF/Obj.h"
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

// Checks text selections end to end: a small PDF is written to a temporary file, opened, and its
// page content built into linked text lines that selections are then made over. The fixture owns
// the document, page and lines, while each test frees the selections, copies and returned buffers
// it asks for. Most tests put the lines in a galley first; those that need loose lines or two
// galleys ask the fixture not to. Edits made by one check stay in the lines for the next, so the
// order of steps within a test matters. Results are read back as plain text, raw character fields,
// HTML or error numbers.
std::string LinesPdf(const std::vector<std::string>& lines) {
  std::string content;
  float y = 700;
  for (const std::string& l : lines) {
    // Each string becomes its own text object, starting at x 72 and 14 units below the one before:
    // baselines 700, 686, 672. The text goes between the parentheses unescaped, so a backslash or
    // an unbalanced parenthesis in a test string would change the PDF string.
    content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + l + ") Tj ET\n";
    y -= 14;
  }
  // The references rely on the order of this list: object 4 is the content stream and object 5 the
  // font, which the content selects as F1.
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// Holds what a test opened, so that it is released even when an assertion ends the test early.
class SelectionTest : public XqdTest {
protected:
  // Opens one page with one line per string. The line count is asserted because the tests index
  // lines by string number. With in_galley false the lines stay loose and the test may relink them
  // or create its own galleys.
  void Open(const std::vector<std::string>& text, bool in_galley = true) {
    path = WriteTemp("xqd_select.pdf", LinesPdf(text));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    lines = BuildLines(page);
    ASSERT_EQ(lines.size(), text.size());
    if (!in_galley) return;
    // The rectangle is given as top, left, bottom, right: 720 down to 500 holds the baselines from
    // 700, and the sides are 72 and 250. Creating it on the first line also covers the lines
    // linked after it.
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 72, 500, 250}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  }
  // Runs after an early return from Open too, hence the null checks. The page is released before
  // the document it came from.
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    XqdTest::TearDown();
  }
  // The selection's text comes back in a malloc buffer that belongs to the caller; it is converted
  // to UTF-8 and freed here, so tests can compare strings directly.
  std::string Text(XQTextSelection* s) {
    ichar* t = xqTLSelectGetText(s);
    const std::string out = Utf8(t);
    std::free(t);
    return out;
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
};

TEST_F(SelectionTest, PositionsGiveTheCharactersBetweenThemInclusive) {
  Open({"Hi there", "next line"});
  // Both positions are included: characters 3 to 7 of the first line are "there" and 0 to 3 of the
  // second are "next", which makes the count 5 + 4 = 9.
  XQTextSelection* s = xqTLSelectionFromPositions(lines[0], 3, lines[1], 3);
  ASSERT_NE(s, nullptr);
  // The line's end is a word boundary, not a character.
  EXPECT_EQ(Text(s), "therenext");
  EXPECT_EQ(xqTLSelectCount(s), 9);
  XQTextLine* end_line = nullptr;
  int end = -1;
  ASSERT_TRUE(xqTLSelectGetEnd(s, &end_line, &end));
  EXPECT_EQ(end_line, lines[1]);
  EXPECT_EQ(end, 4);  // the position after the last character
  EXPECT_FALSE(xqTLSelectIsSingleLine(s));
  xqTLSelectFree(s);
  // Given end first, the pair is put in order.
  s = xqTLCreateSelection(lines[0], xqTLGetChar(lines[1], 0), xqTLGetChar(lines[0], 0));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->first, reinterpret_cast<XQTextVisual*>(xqTLGetChar(lines[0], 0)));
  xqTLSelectFree(s);
  // An end before the line's start: the characters before the first position.
  s = xqTLSelectionFromPositions(lines[0], 2, lines[0], -1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Text(s), "Hi");
  xqTLSelectFree(s);
  EXPECT_EQ(xqTLSelectionFromPositions(nullptr, 0, lines[0], 1), nullptr);
}

TEST_F(SelectionTest, AWordIsFoundFromAnyOfItsLetters) {
  Open({"say don't stop"});
  // In "say don't stop" the word "don't" covers 4 to 8, with the apostrophe at 7. Its first,
  // middle and last letters must all give the whole word, which fails if the apostrophe splits it.
  // Index 3 is a space and selects just itself.
  const struct {
    int index;
    const char* word;
  } cases[] = {{4, "don't"}, {6, "don't"}, {8, "don't"}, {0, "say"}, {13, "stop"}, {3, " "}};
  for (const auto& c : cases) {
    XQTextSelection* s = xqTLWordSelection(lines[0], c.index);
    ASSERT_NE(s, nullptr) << c.index;
    EXPECT_EQ(Text(s), c.word) << c.index;
    xqTLSelectFree(s);
  }
}

// Walk callback that counts its calls and asks to stop at index 2 by returning a nonzero value
// that is not an error code of its own.
int CountUpTo(XQTextVisual*, XQTextLine*, int index, void* data) {
  int* seen = static_cast<int*>(data);
  ++*seen;
  return index >= 2 ? 1 : 0;
}

TEST_F(SelectionTest, AWalkStoppedWithoutAnErrorAnswersCancel) {
  Open({"abcdef"});
  XQTextSelection* s = xqTLSelectionFromPositions(lines[0], 0, lines[0], 5);
  int seen = 0;
  // The callback sees indexes 0, 1 and 2 and stops there, so three calls are counted and the walk
  // answers 31 instead of the callback's 1.
  EXPECT_EQ(xqTLSelectEnumChars(s, CountUpTo, &seen), 31);
  EXPECT_EQ(seen, 3);
  seen = 0;
  // This selection ends at index 1, before the callback would stop, so the walk finishes and
  // answers 0 after two calls.
  XQTextSelection* short_one = xqTLSelectionFromPositions(lines[0], 0, lines[0], 1);
  EXPECT_EQ(xqTLSelectEnumChars(short_one, CountUpTo, &seen), 0);
  EXPECT_EQ(seen, 2);
  xqTLSelectFree(short_one);
  xqTLSelectFree(s);
}

// Counts calls and lets the walk go on to its end.
int CountChars(XQTextVisual*, XQTextLine*, int, void* data) {
  ++*static_cast<int*>(data);
  return 0;
}

// Puts an "x" after the first character it is given.
int InsertOnce(XQTextVisual*, XQTextLine* line, int index, void* data) {
  int* seen = static_cast<int*>(data);
  // The counter doubles as the guard: it is zero just for the first call. Without it the inserted
  // "x" would be visited in turn and get another "x" after it. The insertion's result is passed on
  // as the callback's answer.
  if ((*seen)++ == 0) return xqTLInsertChar(line, index + 1, 'x', nullptr, 0, nullptr, nullptr);
  return 0;
}

struct ParaTexts {
  std::vector<std::string> texts;
};
// Collects the text of one paragraph. The index last is included in the array, hence the <= in the
// loop. Control characters and codes from 128 up are dropped, so the paragraph mark does not
// appear in the collected text.
int CollectPara(XQTextVisual** chars, int last, void* data) {
  std::string text;
  for (int i = 0; i <= last; ++i) {
    const uint32_t u = xqTLCharCode(chars[i]);
    if (!xqTLIsControlChar(chars[i]) && u < 128) text += char(u);
  }
  static_cast<ParaTexts*>(data)->texts.push_back(text);
  return 0;
}
// Counts just the paragraphs that are handed over with a dictionary.
int CountDicts(XQTextLine*, SDF::Obj* dict, void* data) {
  if (dict) ++*static_cast<int*>(data);
  return 0;
}

TEST_F(SelectionTest, GalleysChainsCountsAndParagraphWalks) {
  Open({"one two", "three four", "five six"});
  // Lines 0 and 1 form one paragraph, line 2 the next.
  if (!xqTLEndsPara(lines[1])) {
    // The mark is appended only where the built line lacks one; a second mark would add an empty
    // paragraph and change the expected texts and counts.
    ASSERT_EQ(xqTLAppendControl(lines[1], kXQCharParaEnd), 0);
  }
  // Both paragraphs get a dictionary here, since the dictionary walks further down count them.
  ASSERT_NE(xqTLSetParaDict(lines[1], nullptr), nullptr);
  ASSERT_NE(xqTLSetParaDict(lines[2], nullptr), nullptr);
  ASSERT_FALSE(xqTLEndsPara(lines[0]));
  XQGalley* g = xqTLGalleyOfLine(lines[0]);
  ASSERT_NE(g, nullptr);
  const struct {
    const char* name;
    XQTextSelection* s;
    const char* text;
  } cases[] = {
      {"galley", xqTLGalleySelection(lines[1]), "one twothree four\nfive six\n"},
      {"lines 1 to 1", xqTLGalleyLinesSelection(g, 1, 1), "three four\n"},
      {"lines 1 to a missing one", xqTLGalleyLinesSelection(g, 1, 9), "three four\n"},
      {"to the galley's end", xqTLSelectToGalleyEnd(lines[1]), "three four\nfive six\n"},
      {"the chain's text", xqTLChainTextSelection(lines[0]), "one twothree four\nfive six"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.s, nullptr);
    EXPECT_EQ(Text(c.s), c.text);
  }
  // The chain's text stops before its final mark.
  XQTextSelection* whole = xqTLChainSelection(lines[0]);
  // Entry 4 is the chain's text, so this index has to follow when the table is reordered.
  EXPECT_EQ(xqTLSelectCount(cases[4].s), xqTLSelectCount(whole) - 1);
  xqTLSelectFree(whole);
  for (const auto& c : cases) xqTLSelectFree(c.s);

  // A selection inside line 1 grows to its paragraph, lines 0 and 1.
  XQTextSelection* inner = xqTLSelectionFromPositions(lines[1], 1, lines[1], 3);
  XQTextSelection* para = xqTLSelectExtendToParas(inner);
  ASSERT_NE(para, nullptr);
  EXPECT_EQ(para->line, lines[0]);
  EXPECT_EQ(Text(para), "one twothree four\n");
  xqTLSelectFree(para);

  // Paragraph walks over lines 0 to 2.
  XQTextSelection* all = xqTLSelectionFromPositions(lines[0], 0, lines[2], 3);
  ParaTexts texts;
  EXPECT_EQ(xqTLSelectEnumPara(all, CollectPara, &texts), 0);
  // The last paragraph's array runs to the position after the last character.
  EXPECT_EQ(texts.texts, (std::vector<std::string>{"one twothree four", "five "}));
  int dicts = 0;
  EXPECT_EQ(xqTLSelectEnumParaDicts(inner, CountDicts, &dicts), 0);
  EXPECT_EQ(dicts, 1);
  dicts = 0;
  EXPECT_EQ(xqTLSelectEnumParaDicts(all, CountDicts, &dicts), 0);
  EXPECT_EQ(dicts, 2);

  // Lines up to the last character's are marked changed.
  for (XQTextLine* l : lines) l->changed = 0;
  EXPECT_EQ(xqTLSelectMarkLinesChanged(inner), lines[1]);
  EXPECT_EQ(lines[0]->changed, 0);
  EXPECT_EQ(lines[1]->changed, 1);
  EXPECT_EQ(lines[2]->changed, 0);
  xqTLSelectFree(inner);

  // Counts forward and backward from a position, and none.
  XQTextSelection record{};
  // Fills a record owned by the caller, so there is nothing to free. From position 4 of "one two",
  // three characters forward are 4 to 6, "two".
  xqTLSelectSetFromCount(&record, lines[0], 4, 3);
  EXPECT_EQ(Text(&record), "two");
  // A negative count runs backward and includes the character at the position: 2 to 4 of "three
  // four" is "ree". The stored count is positive all the same.
  xqTLSelectSetFromCount(&record, lines[1], 4, -3);
  EXPECT_EQ(Text(&record), "ree");
  EXPECT_EQ(record.count, 3);
  // A count of zero still sets first and last, both to the same character, so emptiness shows in
  // the count and not in the pointers.
  xqTLSelectSetFromCount(&record, lines[1], 4, 0);
  EXPECT_EQ(record.first, record.last);
  EXPECT_EQ(record.count, 0);
  xqTLSelectSetFromCount(nullptr, lines[1], 0, 2);  // nothing happens

  // The live walk visits what its callback puts after the current character.
  XQTextSelection* two = xqTLSelectionFromPositions(lines[0], 0, lines[0], 2);
  int plain = 0, live = 0;
  EXPECT_EQ(xqTLSelectEnumChars(two, CountChars, &plain), 0);
  EXPECT_EQ(plain, 3);
  // The selection covers "one". After "o" the callback inserts "x", and the walk then meets x, n
  // and e, which makes four calls where the plain walk made three.
  EXPECT_EQ(xqTLSelectEnumCharsLive(two, InsertOnce, &live), 0);
  EXPECT_EQ(live, 4);
  EXPECT_EQ(LineText(lines[0]).substr(0, 4), "oxne");
  EXPECT_EQ(xqTLSelectEnumCharsLive(two, nullptr, nullptr), 0);
  xqTLSelectFree(two);
  xqTLSelectFree(all);
}

TEST_F(SelectionTest, BoxesAndPointsPickTheGalleysCharacters) {
  Open({"alpha beta", "gamma delta"});
  XQGalley* g = xqTLGalleyOfLine(lines[0]);
  ASSERT_NE(g, nullptr);
  const XQRect a = lines[0]->chars[1]->header.bbox, b = lines[1]->chars[2]->header.bbox;
  XQTextSelection* s = xqTLSelectionFromGalleyAndBBoxes(page, g, a, b);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Text(s), "lpha betagam");
  xqTLSelectFree(s);
  // Boxes a little off, given upside down, still match.
  const XQRect off{a.bottom + 0.3f, a.left - 0.3f, a.top - 0.2f, a.right + 0.4f};
  s = xqTLSelectionFromGalleyAndBBoxes(page, g, off, b);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Text(s), "lpha betagam");
  xqTLSelectFree(s);
  // The centres of the same two boxes must pick the same characters as the boxes did.
  s = xqTLSelectionFromGalleyAndPoints(page, g, XQPoint{(a.left + a.right) / 2, (a.top + a.bottom) / 2},
                                       XQPoint{(b.left + b.right) / 2, (b.top + b.bottom) / 2});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Text(s), "lpha betagam");
  xqTLSelectFree(s);
  // Nothing there: null with 15.
  yzvErrorClear();
  // Both points lie near the page's lower left corner, far from the text. The error is cleared
  // beforehand so that the 15 can come from this call alone.
  EXPECT_EQ(xqTLSelectionFromGalleyAndPoints(page, g, XQPoint{0, 0}, XQPoint{1, 1}), nullptr);
  EXPECT_EQ(yzvErrorGet(), 15);
  EXPECT_EQ(xqTLSelectionFromGalleyAndBBoxes(page, nullptr, a, b), nullptr);
}

TEST_F(SelectionTest, ASelectionNamesItsBoxesFieldsAndGalleys) {
  Open({"alpha beta", "gamma delta", "other box"}, false);
  lines[1]->next = nullptr;
  lines[2]->prev = nullptr;
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 72, 660, 250}, 0), nullptr);
  ASSERT_NE(xqTLGalleyCreate(lines[2], XQRect{690, 72, 600, 250}, 0), nullptr);
  XQGalley* g0 = xqTLGalleyOfLine(lines[0]);
  XQGalley* g1 = xqTLGalleyOfLine(lines[2]);
  ASSERT_NE(g0->id, g1->id);
  XQTextSelection* s = xqTLSelectionFromPositions(lines[0], 2, lines[1], 3);
  ASSERT_NE(s, nullptr);

  // A copy's identifier: 19 characters of the alphabet, new each time.
  XQTextCopy* copy = xqTLCopy(s);
  ASSERT_NE(copy, nullptr);
  xqTLCopyNewId(copy);
  // Held as a string of its own, so the first identifier is still there to compare after the next
  // call replaces it in the copy.
  const std::string first = xqTLCopyGetId(copy);
  EXPECT_EQ(first.size(), 19u);
  EXPECT_EQ(first.find_first_not_of("_abcdefghjijklmnopqrstuvwxyABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
  xqTLCopyNewId(copy);
  EXPECT_NE(first, xqTLCopyGetId(copy));
  EXPECT_EQ(xqTLCopyGetId(nullptr), nullptr);
  std::free(copy);

  // One box per line, the second starting below the first.
  int count = 0;
  // One malloc array holds all the boxes. On the page y grows upward, so a lower line has a top no
  // greater than the bottom of the line above.
  XQRect* boxes = xqTLSelectionGetBBoxes(s, 0, &count);
  ASSERT_NE(boxes, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_LE(boxes[1].top, boxes[0].bottom);
  EXPECT_LT(boxes[0].left, boxes[0].right);
  std::free(boxes);
  // An argument of 3 in place of 0 yields no boxes, and count must be reset to 0 and not keep the
  // 2 from the call before.
  EXPECT_EQ(xqTLSelectionGetBBoxes(s, 3, &count), nullptr);
  EXPECT_EQ(count, 0);

  // Field runs: outside, the field, outside again.
  XQTextSelection* mid = xqTLSelectionFromPositions(lines[0], 4, lines[0], 6);
  SDF::Obj* field = xqTLFieldCreate(doc, "Demo", 7);
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(xqTLFieldAttach(field, mid), 0);
  int32_t* ids = xqTLSelectionGetFieldIDs(page, s, &count);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(std::vector<int32_t>(ids, ids + count), (std::vector<int32_t>{-1, 7, -1}));
  std::free(ids);
  xqTLSelectFree(mid);

  // Galleys: one for a selection in one galley, two across the chain's end.
  char* list = xqTLSelectGalleyIdList(s);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::string(list), std::to_string(g0->id));
  std::free(list);
  xqTLLink(lines[1], lines[2]);
  XQTextSelection* both = xqTLSelectionFromPositions(lines[1], 0, lines[2], 2);
  ASSERT_NE(both, nullptr);
  list = xqTLSelectGalleyIdList(both);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::string(list), std::to_string(g0->id) + "," + std::to_string(g1->id));
  std::free(list);
  // Despite its name the call returns galley pointers, in text order. The array is freed here; the
  // galleys themselves stay with the lines.
  XQGalley** galleys = xqTLSelectGetGalleyIds(both, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(galleys[0], g0);
  EXPECT_EQ(galleys[1], g1);
  std::free(galleys);
  char* oids = xqTLSelectGalleyOIDList(both);
  ASSERT_NE(oids, nullptr);
  // One comma means two entries; the object numbers themselves are not fixed by the test.
  EXPECT_EQ(std::count(oids, oids + std::strlen(oids), ','), 1);
  std::free(oids);
  xqTLSelectFree(both);

  // An attribute over every character, and off again for a value of 0.
  SDF::Obj* scratch = xqDocGetScratch(doc);
  SDF::Obj* three = scratch->PutNumber("Three", 3);
  ASSERT_EQ(xqTLSelectSetExtraAttribute(s, "Mark", three), 0);
  for (int i = 2; i < lines[0]->count; ++i) {
    SDF::Obj* props = lines[0]->chars[i]->props;
    ASSERT_TRUE(props && props->IsDict()) << i;
    ASSERT_NE(props->FindObj("Mark"), nullptr) << i;
    EXPECT_EQ(props->FindObj("Mark")->GetNumber(), 3);
  }
  SDF::Obj* zero = scratch->PutNumber("Zero", 0);
  ASSERT_EQ(xqTLSelectSetExtraAttribute(s, "Mark", zero), 0);
  EXPECT_EQ(lines[0]->chars[3]->props->FindObj("Mark"), nullptr);
  // Moved to another field, a character sharing a dictionary takes its own.
  XQTextVisual* a = lines[0]->chars[4];
  XQTextVisual* b = lines[0]->chars[5];
  // Makes the two characters share one dictionary, both in field 7. Changing "FID" in place for
  // one would move the other to field 8 as well.
  b->props = a->props;  // as characters read from one run do
  ASSERT_EQ(xqTLCharFieldId(b), 7);
  XQTextSelection* one = xqTLSelectionFromPositions(lines[0], 4, lines[0], 4);
  SDF::Obj* eight = scratch->PutNumber("Eight", 8);
  ASSERT_EQ(xqTLSelectSetExtraAttribute(one, "FID", eight), 0);
  EXPECT_EQ(xqTLCharFieldId(a), 8);
  EXPECT_EQ(xqTLCharFieldId(b), 7);
  xqTLSelectFree(one);
  xqTLSelectFree(s);
}

TEST_F(SelectionTest, ControlCharactersAreHiddenAndShownWithTheNewTextMark) {
  Open({"one", "two"});
  // The last character of the chain is a control character; its render field is compared with that
  // of an ordinary letter throughout.
  XQTextVisual* end = lines[1]->chars[lines[1]->count - 1];
  ASSERT_TRUE(xqTLIsControlChar(end));
  XQTextVisual* letter = lines[0]->chars[0];
  xqTLHideControlChars(lines[1]);
  // The low four bits hold the PDF text rendering mode, where 3 is invisible. Bit 0x10 is the mark
  // for new text and is checked separately.
  EXPECT_EQ(end->render & 0x0F, 3);
  EXPECT_EQ(letter->render & 0x10, 0);
  xqTLShowControlChars(lines[0]);  // the setting is off: nothing
  EXPECT_EQ(end->render & 0x0F, 3);
  xqSetNewTextMark(1);
  xqTLShowControlChars(lines[0]);
  EXPECT_EQ(end->render & 0x0F, 0);
  EXPECT_EQ(letter->render & 0x10, 0x10);
  EXPECT_EQ(end->render & 0x10, 0x10);
  xqTLHideControlChars(lines[0]);
  EXPECT_EQ(end->render & 0x0F, 3);
  EXPECT_EQ(letter->render & 0x10, 0);
  // The setting takes no document and would outlast this test, so it is switched off again.
  xqSetNewTextMark(0);
}

TEST_F(SelectionTest, SpacingStrokeAndPaintChangesOverASelection) {
  Open({"alpha beta"});
  // Room on the line: the wider spacing shows, and keeps "beta" there.
  xqTLGalleyOf(lines[0]->galley)->group.header.bbox.right = 250;
  lines[0]->endX = 250;
  XQTextSelection* s = xqTLSelectionFromPositions(lines[0], 0, lines[0], 4);
  ASSERT_NE(s, nullptr);
  XQTextVisual* c = lines[0]->chars[1];
  ASSERT_NEAR(c->size, 12, 0.01);
  ASSERT_EQ(xqTLSelectSetCharSpace(s, 50, 20), 0);
  EXPECT_NEAR(c->charSpacing, 0.6, 1e-4);  // 50 thousandths of 12 points
  // Spacing is given in thousandths of the text size and stored in points: 250 thousandths of 12
  // is 3. A value that is not a number is refused with 24.
  ASSERT_EQ(xqTLSelectSetWordSpace(s, 250), 0);
  EXPECT_NEAR(c->wordSpacing, 3, 1e-4);
  EXPECT_EQ(xqTLSelectSetWordSpace(s, NAN), 24);
  // Common and average spacing in thousandths.
  float value = -1;
  EXPECT_EQ(xqTLSelectGetCommonCharSpace(s, &value), 1);
  EXPECT_EQ(value, 50);
  EXPECT_EQ(xqTLSelectGetCommonWordSpace(s, &value), 1);
  EXPECT_EQ(value, 250);
  // Covers "ha b", characters 3 to 6. The first two lie in the spaced selection and the last two
  // do not, so there is no common value and the output keeps its -1.
  XQTextSelection* wider = xqTLSelectionFromPositions(lines[0], 3, lines[0], 6);
  value = -1;
  EXPECT_EQ(xqTLSelectGetCommonCharSpace(wider, &value), 0);  // 50, 50, then 0
  EXPECT_EQ(value, -1);
  float ca = 0, wa = 0, cd = 0, wd = 0;
  // The mean of 50, 50, 0 and 0 is 25, and each value lies 25 away from it, so the deviation is 25
  // too. For word spacing 250, 250, 0 and 0 give 125.
  ASSERT_EQ(xqTLSelectGetAverageSpacing(wider, &ca, &wa, &cd, &wd), 0);
  EXPECT_NEAR(ca, 25, 1e-4);  // two of four at 50
  EXPECT_NEAR(cd, 25, 1e-4);
  EXPECT_NEAR(wa, 125, 1e-4);
  // Membership and the run of one font.
  EXPECT_EQ(xqTLSelectContainsChar(wider, lines[0]->chars[4]), 1);
  EXPECT_EQ(xqTLSelectContainsChar(wider, lines[0]->chars[1]), 0);
  // The line has one font throughout, so the run is bounded by the selection's last character, 6.
  // A start character outside the selection gives null.
  EXPECT_EQ(xqTLSelectSameFontRunEnd(wider, lines[0]->chars[4]), lines[0]->chars[6]);
  EXPECT_EQ(xqTLSelectSameFontRunEnd(wider, lines[0]->chars[0]), nullptr);
  xqTLSelectFree(wider);
  // Rendering modes: the fill or the stroke goes, the clip stays.
  const struct {
    uint8_t mode, without_fill, without_stroke;
  } modes[] = {{0, 3, 0}, {1, 1, 3}, {2, 1, 0}, {3, 3, 3}, {4, 7, 4}, {5, 5, 7}, {6, 5, 4}, {7, 7, 7}};
  for (const auto& m : modes) {
    SCOPED_TRACE(int(m.mode));
    c->render = uint8_t((c->render & ~7) | m.mode);
    ASSERT_EQ(xqTLSelectRemoveColour(s), 0);
    EXPECT_EQ(c->render & 7, m.without_fill);
    // The first removal has already changed the mode, so it is set again before the stroke is
    // tried. Just the low three bits are replaced, which leaves the flags above them alone.
    c->render = uint8_t((c->render & ~7) | m.mode);
    ASSERT_EQ(xqTLSelectRemoveStrokeColour(s), 0);
    EXPECT_EQ(c->render & 7, m.without_stroke);
  }
  // Back to plain filling, so that the change to mode 2 below can come from setting the width
  // alone.
  c->render = uint8_t(c->render & ~7);
  ASSERT_EQ(xqTLSelectSetStrokeWidth(s, 0.5f), 0);
  EXPECT_EQ(c->render & 7, 2);  // filled, now stroked as well
  EXPECT_FLOAT_EQ(c->lineWidth, 0.5f);
  EXPECT_EQ(xqTLSelectSetStrokeWidth(s, -1), 24);
  // Part of the chain stroked: no common width; all of it: that width.
  EXPECT_EQ(xqTLGetCommonStrokeWidth(c), -1);
  XQTextSelection* all = xqTLChainSelection(lines[0]);
  ASSERT_EQ(xqTLSelectSetStrokeWidth(all, 0.5f), 0);
  EXPECT_FLOAT_EQ(xqTLGetCommonStrokeWidth(c), 0.5f);
  xqTLSelectFree(all);
  yzvErrorClear();
  EXPECT_EQ(xqTLGetCommonStrokeWidth(nullptr), 0);
  EXPECT_EQ(yzvErrorGet(), 35);
  // An attribute every character holds, and one a character lacks.
  SDF::Obj* scratch = xqDocGetScratch(doc);
  ASSERT_EQ(xqTLSelectSetExtraAttribute(s, "Tag", scratch->PutNumber("Seven", 7)), 0);
  SDF::Obj* common = xqTLSelectGetCommonExtraAttribute(s, "Tag");
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(common->GetNumber(), 7);
  // Characters 3 and 4 carry the tag, 5 to 7 do not, and one character without it is enough for
  // null.
  XQTextSelection* beyond = xqTLSelectionFromPositions(lines[0], 3, lines[0], 7);
  EXPECT_EQ(xqTLSelectGetCommonExtraAttribute(beyond, "Tag"), nullptr);
  xqTLSelectFree(beyond);
  xqTLSelectFree(s);
}

TEST_F(SelectionTest, AParagraphEntryDerivesASharedStyleAndStampsCarryTheChangeIndex) {
  Open({"one two", "three four"});
  if (!xqTLEndsPara(lines[0])) {
    ASSERT_EQ(xqTLAppendControl(lines[0], kXQCharParaEnd), 0);
  }
  // Both paragraphs share one named style.
  SDF::Obj* shared = xqTLSetParaDict(lines[0], nullptr);
  ASSERT_NE(shared, nullptr);
  // Passing the first paragraph's dictionary makes both paragraphs refer to the same object, which
  // the pointer comparison after it confirms.
  ASSERT_NE(xqTLSetParaDict(lines[1], shared), nullptr);
  ASSERT_EQ(xqTLParaGetDict(lines[1], nullptr), shared);
  SDF::Obj* scratch = xqDocGetScratch(doc);
  SDF::Obj* twelve = scratch->PutNumber("Twelve", 12);
  XQTextSelection* s = xqTLSelectionFromPositions(lines[0], 1, lines[0], 2);
  // The selection covers two letters, yet the entry applies to their whole paragraph. Because the
  // dictionary is shared, the paragraph must get its own before the write, or the second paragraph
  // would change too.
  ASSERT_EQ(xqTLSelectSetParaEntry(s, "SpaceAfter", twelve, 0), 0);
  SDF::Obj* own = xqTLParaGetDict(lines[0], nullptr);
  ASSERT_NE(own, shared);
  ASSERT_NE(own->FindObj("SpaceAfter"), nullptr);
  EXPECT_EQ(own->FindObj("SpaceAfter")->GetNumber(), 12);
  EXPECT_EQ(shared->FindObj("SpaceAfter"), nullptr);  // the other paragraph keeps its style
  EXPECT_EQ(xqTLParaGetDict(lines[1], nullptr), shared);
  // Set again to the same value: nothing changes.
  ASSERT_EQ(xqTLSelectSetParaEntry(s, "SpaceAfter", twelve, 0), 0);
  EXPECT_EQ(xqTLParaGetDict(lines[0], nullptr), own);
  // A stamp: "CI" with the page's change index.
  ASSERT_EQ(xqTLSelectStampParas(s, 0), 0);
  SDF::Obj* ci = xqTLParaGetDict(lines[0], nullptr)->FindObj("CI");
  ASSERT_NE(ci, nullptr);
  EXPECT_TRUE(ci->IsNumber());
  // Stamping must also leave the page reported as modified.
  EXPECT_FALSE(xqPageModified(page).empty());
  xqTLSelectFree(s);
}

TEST_F(SelectionTest, CommonDecorationsAreReadAndGivenBackAsOneRecord) {
  Open({"plain under"});
  XQTextSelection* plain = xqTLSelectionFromPositions(lines[0], 0, lines[0], 4);
  // In "plain under" the space is at 5 and the underlined word starts at 6, so this range holds
  // three plain characters, 3 to 5, and three underlined ones, 6 to 8.
  XQTextSelection* both = xqTLSelectionFromPositions(lines[0], 3, lines[0], 8);
  XQTextSelection* under = xqTLSelectionFromPositions(lines[0], 6, lines[0], 10);
  // 12-point text without records: automatic values, nothing mixed.
  XQDecoration* common = xqTLSelectGetCommonDecoration(plain, 0);
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(common->slot[0].on, 0);
  // The automatic values follow from the 12-point size: 0.0493 x 12 = 0.5916 for the thickness and
  // 0.0757 x 12 = 0.9084 below the baseline for the offset.
  EXPECT_NEAR(common->slot[0].thickness, 0.5916, 1e-4);
  EXPECT_NEAR(common->slot[0].offset, -0.9084, 1e-4);
  EXPECT_EQ(common->slot[0].mixed, 0);
  std::free(common);
  // Slot 0 is the underline and slot 1 the strike-through; switching on the first must leave the
  // second off.
  ASSERT_EQ(xqTLSelectSetDecoration(under, 0, 1), 0);
  EXPECT_EQ(xqTLCharHasUnderline(lines[0]->chars[7]), 1);
  EXPECT_EQ(xqTLCharHasStrike(lines[0]->chars[7]), 0);
  common = xqTLSelectGetCommonDecoration(both, 0);
  ASSERT_NE(common, nullptr);
  EXPECT_TRUE(common->slot[0].mixed & 0x08);  // underlined and plain
  std::free(common);

  // A record with an explicit thickness, "on" mixed: underlined characters
  // take the thickness, nothing is switched, plain ones stay without one.
  XQDecoration given;
  xqTLDecorationInit(&given);
  given.slot[0].on = 1;
  // A set bit in mixed means that the value differs among the characters and is to be left as it
  // is. Bits 0x04 and 0x20 are left out here, and they must still be clear after the thickness
  // calls, so the thickness is what gets applied.
  given.slot[0].mixed = 0x08 | 0x01 | 0x02 | 0x10 | 0x40 | 0x80;
  xqTLDecorationSetAutoThickness(&given, 0, 0);
  xqTLDecorationSetThickness(&given, 0, 2);
  EXPECT_EQ(given.slot[0].mixed & 0x24, 0);
  ASSERT_EQ(xqTLSelectApplyDecoration(both, &given, 0), 0);
  // Character 3 is in the range but has no underline. As "on" is mixed it is not switched on, and
  // no record is created for it.
  EXPECT_EQ(lines[0]->chars[3]->decoration, nullptr);
  ASSERT_NE(lines[0]->chars[7]->decoration, nullptr);
  EXPECT_FLOAT_EQ(lines[0]->chars[7]->decoration->slot[0].thickness, 2);
  EXPECT_EQ(lines[0]->chars[7]->decoration->slot[0].autoThickness, 0);
  EXPECT_EQ(lines[0]->chars[7]->decoration->slot[0].on, 1);

  // Equality follows what is drawn; scaling leaves automatic values alone.
  XQDecoration a, b;
  xqTLDecorationInit(&a);
  xqTLDecorationInit(&b);
  EXPECT_EQ(xqTLDecorationEqual(&a, &b), 1);
  a.slot[0].on = b.slot[0].on = 1;
  a.slot[0].autoThickness = b.slot[0].autoThickness = 0;
  a.slot[0].thickness = 1;
  // A difference of 0.0004 counts as equal and one of 0.01 does not, so the comparison has a
  // tolerance between the two.
  b.slot[0].thickness = 1.0004f;
  EXPECT_EQ(xqTLDecorationEqual(&a, &b), 1);
  b.slot[0].thickness = 1.01f;
  EXPECT_EQ(xqTLDecorationEqual(&a, &b), 0);
  EXPECT_EQ(xqTLDecorationEqual(&a, nullptr), 0);
  XQMatrix m;
  m.a = 2;
  m.d = 3;
  // The matrix stretches by 2 across and by 3 upward. The thickness is vertical and goes from 1 to
  // 3, the extensions are horizontal and go from 1 to 2, and the automatic offset stays.
  a.slot[0].startExtension = a.slot[0].endExtension = 1;
  const float auto_offset = a.slot[0].offset;
  xqTLDecorationScale(&a, &m);
  EXPECT_FLOAT_EQ(a.slot[0].thickness, 3);
  EXPECT_FLOAT_EQ(a.slot[0].startExtension, 2);
  EXPECT_FLOAT_EQ(a.slot[0].endExtension, 2);
  EXPECT_FLOAT_EQ(a.slot[0].offset, auto_offset);
  // Names only for the strike-through, 39 units at most.
  std::vector<ichar> longName(60, ichar('n'));
  longName.push_back(0);
  xqTLDecorationSetName(&a, 0, longName.data());
  EXPECT_EQ(a.slot[0].name[0], 0);
  xqTLDecorationSetName(&a, 1, longName.data());
  EXPECT_EQ(a.slot[1].name[38], ichar('n'));
  EXPECT_EQ(a.slot[1].name[39], 0);

  // A source record copied to every character.
  ASSERT_EQ(xqTLSelectSetDecorationFrom(plain, 1, 1, &a), 0);
  ASSERT_NE(lines[0]->chars[1]->decoration, nullptr);
  // Every character needs a record of its own, since a shared pointer would make a later change to
  // one character show on its neighbour.
  EXPECT_NE(lines[0]->chars[1]->decoration, lines[0]->chars[2]->decoration);
  EXPECT_EQ(xqTLDecorationEqual(lines[0]->chars[1]->decoration, &a), 1);
  xqTLSelectFree(plain);
  xqTLSelectFree(both);
  xqTLSelectFree(under);
}

TEST_F(SelectionTest, ACutWhoseDeletionFailsKeepsTheText) {
  Open({"keep all of this"});
  const std::string before = LineText(lines[0]);
  // Positions 5 to 8 include the space after "all", so cutting them leaves single spaces between
  // the remaining words.
  XQTextSelection* s = xqTLSelectionFromPositions(lines[0], 5, lines[0], 8);
  ASSERT_EQ(Text(s), "all ");
  // A page read only in part cannot lose characters.
  xqPageSetLoaded(page, true, false);
  EXPECT_EQ(xqTLSelectCut(s), nullptr);
  EXPECT_EQ(yzvErrorGet(), 14);
  EXPECT_EQ(LineText(lines[0]), before);
  EXPECT_EQ(xqDocUndoCount(doc), 0);
  xqPageSetLoaded(page, true, true);
  XQTextCopy* copy = xqTLSelectCut(s);
  ASSERT_NE(copy, nullptr);
  ichar* text = xqTLCopyGetText(copy);
  EXPECT_EQ(Utf8(text), "all ");
  std::free(text);
  std::free(copy);
  EXPECT_EQ(LineText(lines[0]), "keep of this");
  xqTLSelectFree(s);
  // The whole cut is one step: a single undo brings back the text, and the next finds nothing and
  // answers 15.
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(LineText(lines[0]), before);
  EXPECT_EQ(xqDocUndo(doc), 15);
}

TEST_F(SelectionTest, TheChainsLastParagraphEndIsNeverDeleted) {
  Open({"ab"});
  ASSERT_TRUE(xqTLEndsPara(lines[0]));
  XQTextSelection* all = xqTLChainSelection(lines[0]);
  // The chain selection includes the paragraph mark. Both letters go, but the mark stays, which
  // leaves a count of 1, so the chain still ends its paragraph.
  ASSERT_EQ(xqTLSelectDelete(all), 0);
  xqTLSelectFree(all);
  ASSERT_EQ(lines[0]->count, 1);
  EXPECT_TRUE(xqTLEndsPara(lines[0]));
  // With one character left, index 5 is out of range and answers 19, while index 1, just past the
  // end, is accepted with 0.
  EXPECT_EQ(xqTLDeleteChar(lines[0], 5), 19);
  EXPECT_EQ(xqTLDeleteChar(lines[0], 1), 0);
}

// Takes a fresh copy at each call, so changes made to the selected characters between two calls
// show in the next export. The copy and the HTML are separate malloc blocks.
std::string Html(XQTextSelection* s, XQPage* page) {
  XQTextCopy* copy = xqTLCopy(s);
  ichar* html = xqTLCopyGetHTML(copy, page);
  const std::string out = Utf8(html);
  std::free(html);
  std::free(copy);
  return out;
}

TEST_F(SelectionTest, CopiedTextIsExportedAsHtml) {
  // Without a galley the span carries just font, size and colour, which lets the whole output be
  // compared exactly.
  Open({"Hi", "a<b&c \"q\""}, false);
  XQTextSelection* hi = xqTLSelectionFromPositions(lines[0], 0, lines[0], 1);
  EXPECT_EQ(Html(hi, page),
            "<p><span style = \"font-family: Helvetica;font-size: 12px;color: #000000;\">Hi</span></p>");
  // An underlined letter is wrapped inside its span.
  XQTextSelection* i = xqTLSelectionFromPositions(lines[0], 1, lines[0], 1);
  // The decoration is set through a selection of its own on the "i"; hi still covers both letters
  // and is exported again.
  ASSERT_EQ(xqTLSelectSetDecoration(i, 0, 1), 0);
  xqTLSelectFree(i);
  EXPECT_EQ(Html(hi, page),
            "<p><span style = \"font-family: Helvetica;font-size: 12px;color: #000000;\">H<U>i</U></span></p>");
  xqTLSelectFree(hi);
  // Text from the file is escaped.
  XQTextSelection* marks = xqTLSelectionFromPositions(lines[1], 0, lines[1], 4);
  EXPECT_EQ(Html(marks, page),
            "<p><span style = \"font-family: Helvetica;font-size: 12px;color: #000000;\">a&lt;b&amp;c</span></p>");
  xqTLSelectFree(marks);
  // An empty copy is the empty text; one that ends its paragraph closes it once.
  XQTextCopy empty{};
  empty.kind = 1;
  ichar* none = xqTLCopyGetHTML(&empty, page);
  EXPECT_EQ(Utf8(none), "");
  std::free(none);
}

TEST_F(SelectionTest, HtmlSpansCarryTheParagraphsSettingsAndCloseItOnce) {
  Open({"Hi", "a<b&c \"q\""});
  XQTextSelection* to_end = xqTLChainSelection(lines[1]);
  const std::string all = Html(to_end, page);
  xqTLSelectFree(to_end);
  // Stops here if the output is too short, because the offsets below subtract 5, the length of the
  // closing tag with its newline.
  ASSERT_GE(all.size(), 5u);
  EXPECT_EQ(all.substr(all.size() - 5), "</p>\n") << all;
  // The search returns the first match, so finding it at the very end proves that the paragraph is
  // closed once.
  EXPECT_EQ(all.find("</p>"), all.size() - 5) << all;
  EXPECT_NE(all.find("&quot;q&quot;"), std::string::npos) << all;
  EXPECT_NE(all.find(" align: Start;"), std::string::npos) << all;
}

// Uses the base fixture, as no text is needed. A null document and a new one without steps both
// answer 15.
TEST_F(XqdTest, UndoAndRedoWithoutAStepAnswerDoesNotExist) {
  EXPECT_EQ(xqDocUndo(nullptr), 15);
  XQDoc* doc = xqDocCreate();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(xqDocUndo(doc), 15);
  EXPECT_EQ(xqDocRedo(doc), 15);
  // A bracket without edits leaves no step.
  EXPECT_EQ(xqUndoGroupBegin(doc, "nothing"), 0);
  EXPECT_EQ(xqTLUndoClose(doc), 0);
  EXPECT_EQ(xqDocUndoCount(doc), 0);
  xqDocFree(doc);
}

TEST_F(SelectionTest, AnAttributeSetOnACopiedCharacterLeavesTheCharactersSharingItsDictionary) {
  Open({"one two"});
  SDF::Obj* scratch = xqDocGetScratch(doc);
  XQTextSelection* word = xqTLSelectionFromPositions(lines[0], 0, lines[0], 2);
  ASSERT_NE(word, nullptr);
  ASSERT_EQ(xqTLSelectSetExtraAttribute(word, "Mark", scratch->PutNumber("Three", 3)), 0);
  XQTextCopy* copy = xqTLCopy(word);
  xqTLSelectFree(word);
  ASSERT_NE(copy, nullptr);
  // Inserting the copied "one" at the start makes the line "oneone two" and moves the original
  // word to 3 to 5. The copy no longer needs the selection, which is already freed.
  ASSERT_EQ(xqTLInsertChars(lines[0], 0, copy), 0);
  std::free(copy);
  // The copy at 0..2 shares the dictionaries of the word, now at 3..5.
  ASSERT_EQ(lines[0]->chars[0]->props, lines[0]->chars[3]->props);
  // Answers -1 for a character without a "Mark", a value that none of the cases sets.
  auto mark = [&](int i) -> double {
    SDF::Obj* props = lines[0]->chars[i]->props;
    SDF::Obj* v = props && props->IsDict() ? props->FindObj("Mark") : nullptr;
    return v && v->IsNumber() ? v->GetNumber() : -1;
  };
  auto has = [&](int i, const char* key) {
    SDF::Obj* props = lines[0]->chars[i]->props;
    return props && props->IsDict() && props->FindObj(key);
  };
  struct Case {
    int at;
    const char* key;
    SDF::Obj* value;
    double mark;  // the changed character's Mark after
  };
  // The cases run in order on the same line. The last two both change character 2, so its field is
  // added to a dictionary that already holds "Tag", and "Mark" stays 3 through both.
  const Case cases[] = {
      {0, "Mark", scratch->PutNumber("Five", 5), 5},  // another value
      {1, "Mark", scratch->PutNumber("Zero", 0), -1},  // taken away
      {2, "Tag", scratch->PutNumber("Seven", 7), 3},  // another key
      {2, "FID", scratch->PutNumber("Nine", 9), 3},   // a field where none was
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    XQTextSelection* one = xqTLSelectionFromPositions(lines[0], c.at, lines[0], c.at);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(xqTLSelectSetExtraAttribute(one, c.key, c.value), 0);
    xqTLSelectFree(one);
    EXPECT_EQ(mark(c.at), c.mark);
    // After each change the original word must be as before: "Mark" still 3, and neither the tag
    // nor the field on it. A write into the shared dictionary would show up here.
    for (int i = 3; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(mark(i), 3);
      EXPECT_FALSE(has(i, "Tag"));
      EXPECT_FALSE(has(i, "FID"));
    }
  }
  // The tag outlives the field change made after it, so taking a dictionary of its own keeps a
  // character's earlier entries.
  EXPECT_TRUE(has(2, "Tag"));
  EXPECT_FALSE(has(1, "Tag"));
}

}  // namespace
}  // namespace kyv::Qestra
