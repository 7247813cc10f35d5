// What a character carries beyond its glyphs: its attributes (shared
// dictionaries changed by copy), its glyph list, and the tab leaders built
// on both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtextattrs.h"
#include "Qestra/xqd/xqtextglyphs.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtltab.h"
#include "Qestra/xqd/xqtlundo.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

class TextAttributeTest : public test::XqdPageTest {
public:
  void Open(const std::string& content) {
    OpenPage("xqd_text_attrs.pdf", 300, 800, content);
    lines = test::BuildLines(page);
    ASSERT_FALSE(lines.empty());
  }
  // The line's text, a control tab as '|', a synthetic space as ' '.
  std::string Text(XQTextLine* l) {
    std::string out;
    for (int i = 0; i < l->count; ++i) {
      const uint32_t c = xqTLCharCode(l->chars[i]);
      if (xqTLIsControlChar(l->chars[i])) {
        out += c == 9 ? '|' : c == kXQCharSyntheticSpace ? ' ' : '~';
      } else {
        out += char(c & 0x7F);
      }
    }
    return out;
  }
  float X(XQTextLine* l, int i) { return xqPageToDisplay(page, xqTLCharStart(l->chars[i])).x; }
  std::vector<XQTextLine*> lines;
};

TEST_F(TextAttributeTest, AChangedAttributeIsTheCharactersOwnAndLeavesTheSharedDictionary) {
  // Three dots of one run share one attribute dictionary.
  Open("BT /F1 12 Tf 20 650 Td (Dots) Tj ET\n"
       "/QestraObject << /Type /TextAttribs /TabLeader 1 /Len 3 >> DP\n"
       "BT /F1 12 Tf 60 650 Td (...) Tj ET\n"
       "/TextAttribsEnd MP\n");
  XQTextLine* l = lines[0];
  std::vector<XQTextVisual*> dots;
  for (int i = 0; i < l->count; ++i) {
    if (xqTextAttrNumber(l->chars[i], "Len", -1) == 3) dots.push_back(l->chars[i]);
  }
  ASSERT_EQ(dots.size(), 3u);
  SDF::Obj* shared = dots[0]->props;
  ASSERT_EQ(dots[1]->props, shared);
  ASSERT_EQ(xqTextSetAttrNumber(page, dots[0], "Len", 0), 0);
  EXPECT_EQ(xqTextAttrNumber(dots[0], "Len", -1), 0);
  EXPECT_EQ(xqTextAttrNumber(dots[0], "TabLeader", -1), 1);  // the rest copied
  EXPECT_NE(dots[0]->props, shared);
  for (XQTextVisual* d : {dots[1], dots[2]}) {
    EXPECT_EQ(d->props, shared);
    EXPECT_EQ(xqTextAttrNumber(d, "Len", -1), 3);
  }
  // Removing a key copies too; the last key gone leaves no dictionary.
  SDF::Obj* own = dots[0]->props;
  ASSERT_EQ(xqTextRemoveAttr(page, dots[0], "TabLeader"), 0);
  EXPECT_NE(own->FindObj("TabLeader"), nullptr);  // the copy it had stays whole
  for (const char* key : {"Len", "Type"}) ASSERT_EQ(xqTextRemoveAttr(page, dots[0], key), 0);
  EXPECT_EQ(dots[0]->props, nullptr);
  EXPECT_EQ(xqTextSetAttrNumber(page, dots[0], "Len", NAN), 24);
}

TEST_F(TextAttributeTest, AGlyphListIsReadSharedByCopiesAndComesBackWithUndo) {
  Open("BT /F1 12 Tf 20 650 Td (Ab) Tj ET\n");
  XQTextVisual* c = lines[0]->chars[0];
  EXPECT_EQ(xqTextGlyphList(c), nullptr);
  EXPECT_EQ(xqTextGlyphFirstY(c), 0);
  const XQGlyphNode nodes[3] = {{20, 650, 8, 0, 1, 36, 65, nullptr},
                                {28, 650, 6.5f, 0.5f, 0, 69, 98, nullptr},
                                {34.5f, 650.5f, 3, 0, 4, 3, 32, nullptr}};
  ASSERT_EQ(xqTextSetGlyphList(page, c, nodes, 3), 0);
  XQGlyphNode* first = xqTextGlyphList(c);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(xqTextGlyphAt(c, 2), first->next->next);
  EXPECT_EQ(xqTextGlyphAt(c, 3), nullptr);
  EXPECT_EQ(xqTextGlyphAt(c, -1), nullptr);
  const XQPoint advance = xqTextGlyphListAdvance(first);
  EXPECT_FLOAT_EQ(advance.x, 17.5f);
  EXPECT_FLOAT_EQ(advance.y, 0.5f);
  EXPECT_FLOAT_EQ(xqTextGlyphFirstY(c), 650);
  EXPECT_FLOAT_EQ(xqGlyphNodePos(xqTextGlyphAt(c, 2)).x, 34.5f);
  EXPECT_EQ(xqTextGlyphListDump(first).substr(0, 44), "[cid:0041 gid:0024, x:20 y:650 dx:8 dy:0] [c");
  // The dump stops before 512 bytes: 20 nodes do not all fit.
  std::vector<XQGlyphNode> many(20, nodes[0]);
  ASSERT_EQ(xqTextSetGlyphList(page, c, many.data(), 20), 0);
  const std::string dump = xqTextGlyphListDump(xqTextGlyphList(c));
  EXPECT_LT(dump.size(), 512u);
  EXPECT_GT(dump.size(), 460u);
  EXPECT_EQ(dump.size() % 42, 0u);
  // One node: its character identifier becomes the glyph's code.
  uint8_t flags = 0x10;
  EXPECT_EQ(xqTextGlyphSingle(c, &flags), nullptr);
  EXPECT_EQ(flags, 0);
  ASSERT_EQ(xqTextSetGlyphList(page, c, &nodes[2], 1), 0);
  flags = 0x10;
  ASSERT_EQ(xqTextGlyphSingle(c, &flags), c->string);
  EXPECT_EQ(c->string->chars[0].code, 32);
  EXPECT_EQ(flags, 0x14);
  // An edit that lets the list go is undone with its character.
  ASSERT_EQ(xqTextSetGlyphList(page, c, nodes, 3), 0);
  first = xqTextGlyphList(c);
  {
    XQUndoEdit edit(doc, "drop glyphs");
    ASSERT_TRUE(edit.CaptureChain(lines[0]));
    EXPECT_EQ(xqParaGlyphListsFree(lines[0]), nullptr);  // no paragraph after
    edit.Commit();
  }
  EXPECT_EQ(xqTextGlyphList(c), nullptr);
  ASSERT_EQ(xqDocUndo(doc), 0);
  ASSERT_EQ(xqTextGlyphList(c), first);
  EXPECT_FLOAT_EQ(xqTextGlyphAt(c, 1)->dx, 6.5f);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(xqTextGlyphList(c), nullptr);
  EXPECT_EQ(xqTextSetGlyphList(page, c, nullptr, 2), 24);
}

TEST_F(TextAttributeTest, AGlyphOnlyChangeIsOneStepThatUndoAndRedoTakeBackAndMakeAgain) {
  Open("BT /F1 12 Tf 20 650 Td (Ab) Tj ET\n");
  XQTextVisual* c = lines[0]->chars[0];
  const XQGlyphNode nodes[2] = {{20, 650, 8, 0, 1, 36, 65, nullptr}, {28, 650, 6.5f, 0, 0, 69, 98, nullptr}};
  const int steps = xqDocUndoCount(doc);
  ASSERT_EQ(xqTextSetGlyphList(page, c, nodes, 2), 0);
  ASSERT_EQ(xqDocUndoCount(doc), steps + 1);
  XQGlyphNode* made = xqTextGlyphList(c);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(xqTextSetGlyphList(page, c, &nodes[1], 1), 0);
  ASSERT_EQ(xqDocUndoCount(doc), steps + 2);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(xqTextGlyphList(c), made);
  EXPECT_EQ(c->glyphCount, 2);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(xqTextGlyphList(c), nullptr);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(xqTextGlyphList(c), made);
  ASSERT_EQ(xqDocRedo(doc), 0);
  ASSERT_NE(xqTextGlyphList(c), nullptr);
  EXPECT_EQ(xqTextGlyphList(c)->gid, 69);
  // A glyph run given to the recorder by itself is one step too.
  ASSERT_EQ(xqTLUndoSaveGlyphs(doc, c), 0);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 3);
  EXPECT_EQ(xqTLUndoSaveGlyphs(doc, nullptr), 0);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 3);
}

// The page given is the one the run is kept on: a page the document holds
// in no slot is still kept for undo, and a run found on no page is refused
// rather than passed over.
TEST_F(TextAttributeTest, AGlyphChangeIsKeptOnThePageGiven) {
  Open("BT /F1 12 Tf 20 650 Td (Ab) Tj ET\n");
  XQTextVisual* c = lines[0]->chars[0];
  int slot = -1;
  for (int i = 0; i < xqDocGetPageCount(doc); ++i) {
    if (xqDocPageSlot(doc, i) == page) slot = i;
  }
  ASSERT_GE(slot, 0);
  xqDocSetPageSlot(doc, slot, nullptr);
  const XQGlyphNode nodes[2] = {{20, 650, 8, 0, 1, 36, 65, nullptr}, {28, 650, 6.5f, 0, 0, 69, 98, nullptr}};
  const int steps = xqDocUndoCount(doc);
  EXPECT_EQ(xqTLUndoSaveGlyphs(doc, c), 24);
  yzvErrorClear();
  EXPECT_EQ(xqDocUndoCount(doc), steps);
  ASSERT_EQ(xqTextSetGlyphList(page, c, nodes, 2), 0);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  xqDocSetPageSlot(doc, slot, page);
  ASSERT_NE(xqTextGlyphList(c), nullptr);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(xqTextGlyphList(c), nullptr);
}

TEST_F(TextAttributeTest, SpacingAndScaleListsKeepTheirCharactersForUndo) {
  Open("BT /F1 12 Tf 20 650 Td (Abc) Tj ET\n");
  XQTextLine* l = lines[0];
  ASSERT_GE(l->count, 3);
  XQTextVisual* a = l->chars[0];
  XQTextVisual* b = l->chars[1];
  struct Case {
    const char* what;
    int (*record)(XQDoc*, const XQUndoTriple*, int);
    void (*change)(XQTextVisual*);
  };
  const Case cases[] = {
      {"spacing", xqTLUndoSaveTriples,
       [](XQTextVisual* c) {
         c->charSpacing += 2;
         c->savedCharSpacing += 1;
       }},
      {"scale", xqTLUndoSaveTriples2, [](XQTextVisual* c) { c->hScale = 50; }},
  };
  for (const Case& k : cases) {
    const XQTextVisual beforeA = *a, beforeB = *b;
    // b twice and a null entry: each character is kept once.
    const XQUndoTriple entries[4] = {{0, 0, a}, {0, 0, b}, {0, 0, nullptr}, {0, 0, b}};
    const int steps = xqDocUndoCount(doc);
    ASSERT_EQ(k.record(doc, entries, 4), 0) << k.what;
    ASSERT_EQ(xqDocUndoCount(doc), steps + 1) << k.what;
    k.change(a);
    k.change(b);
    const XQTextVisual afterA = *a;
    ASSERT_EQ(xqDocUndo(doc), 0) << k.what;
    EXPECT_EQ(a->charSpacing, beforeA.charSpacing) << k.what;
    EXPECT_EQ(a->savedCharSpacing, beforeA.savedCharSpacing) << k.what;
    EXPECT_EQ(a->hScale, beforeA.hScale) << k.what;
    EXPECT_EQ(b->charSpacing, beforeB.charSpacing) << k.what;
    EXPECT_EQ(b->hScale, beforeB.hScale) << k.what;
    ASSERT_EQ(xqDocRedo(doc), 0) << k.what;
    EXPECT_EQ(a->charSpacing, afterA.charSpacing) << k.what;
    EXPECT_EQ(a->hScale, afterA.hScale) << k.what;
    EXPECT_EQ(l->chars[0], a) << k.what;  // the line keeps its characters
  }
  const int steps = xqDocUndoCount(doc);
  EXPECT_EQ(xqTLUndoSaveTriples(doc, nullptr, 2), 24);
  EXPECT_EQ(xqTLUndoSaveTriples2(doc, nullptr, -1), 24);
  EXPECT_EQ(xqTLUndoSaveTriples(doc, nullptr, 0), 0);
  EXPECT_EQ(xqDocUndoCount(doc), steps);
}

TEST_F(TextAttributeTest, ALeaderRunCollapsesToATabAndTheTabFillsWithItsStopsLeader) {
  // A leader run as a file holds it: a first dot marked with the run's
  // length, then the three dots of the run; a page number at 100.
  Open("BT /F1 12 Tf 20 650 Td (Dots) Tj ET\n"
       "/QestraObject << /Type /TextAttribs /TabLeader 1 /Len 3 >> DP\n"
       "BT /F1 12 Tf 60 650 Td (.) Tj ET\n"
       "/TextAttribsEnd MP\n"
       "BT /F1 12 Tf 63.336 650 Td (...) Tj ET\n"
       "BT /F1 12 Tf 100 650 Td (9) Tj ET\n");
  XQTextLine* l = lines[0];
  ASSERT_EQ(Text(l).substr(0, 10), "Dots.... 9") << Text(l);
  const int before = l->count;
  EXPECT_EQ(xqTLTabCollapseLeaders(l), 1);
  EXPECT_EQ(Text(l).substr(0, 7), "Dots| 9") << Text(l);
  XQTextVisual* tab = l->chars[4];
  EXPECT_TRUE(xqFontIsEditControl(tab->font));
  EXPECT_EQ(xqTextAttrNumber(tab, "Len", -1), 0);
  EXPECT_EQ(tab->string->length, 1);
  // Undone, the run is back.
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(l->count, before);
  EXPECT_EQ(Text(l).substr(0, 10), "Dots.... 9");
  ASSERT_EQ(xqDocRedo(doc), 0);
  // The space before the number goes; a stop at 100 with dot leaders fills
  // the tab up to the number, which stays where it is.
  ASSERT_EQ(xqTLDeleteChar(l, 5), 0);
  ASSERT_EQ(Text(l).substr(0, 6), "Dots|9");
  const float number_x = X(l, 5);
  SDF::Obj* para = xqTLSetParaDict(l, nullptr);
  ASSERT_TRUE(para && para->IsDict());
  SDF::Obj* stop = xqTLTabSet(para, 'L', 100);
  stop->PutNumber("TabLeader", 46);
  ASSERT_EQ(xqTLTabApplyLeaders(l), 0);
  tab = l->chars[4];
  const float gap = number_x - X(l, 4);
  const int n = int(gap / 3.336f);
  ASSERT_GT(n, 2);
  EXPECT_EQ(tab->string->length, n + 1);
  EXPECT_EQ(xqTextAttrNumber(tab, "Len", -1), n);
  EXPECT_EQ(xqTextAttrNumber(tab, "TabLeader", -1), 1);
  EXPECT_EQ(tab->string->chars[0].ch, kXQCharSyntheticSpace);
  for (int k = 1; k <= n; ++k) {
    EXPECT_EQ(tab->string->chars[k].ch, '.');
    EXPECT_NEAR(tab->string->chars[k].x0, tab->string->chars[1].x0 + float(k - 1) * 3.336f, 0.01f);
  }
  EXPECT_NEAR(X(l, 5), number_x, 0.01f);
  EXPECT_TRUE(xqTLLineHasListOrLeader(l));
  // The saved page shows the dots between the word and the number.
  if (test::ToolAvailable("pdftotext")) {
    const std::string out = test::WriteTemp("xqd_text_attrs_out.pdf", "");
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
    std::string words;
    for (const test::LayoutLine& line : test::PdfToTextLines(out, 1)) {
      for (const test::Box& w : line.words) words += w.text + " ";
    }
    EXPECT_EQ(words.find("Dots " + std::string(size_t(n), '.') + " 9"), 0u) << words;
    EXPECT_NE(words.find("9"), std::string::npos) << words;
  }
  // Deleting the tabs takes the filled one.
  EXPECT_EQ(xqTLTabDeleteLeaderChars(l), 1);
  EXPECT_EQ(Text(l).substr(0, 5), "Dots9");
}

TEST_F(TextAttributeTest, ATrailerRunsFromTheLastWordToTheGalleysEdgeAndGoesAgain) {
  Open("BT /F1 12 Tf 72 700 Td (Name) Tj ET\n"
       "BT /F1 12 Tf 72 686 Td (Next) Tj ET\n");
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{710, 72, 600, 200}, 0), nullptr);
  // The frame reaches to 200 (a new galley fits its text).
  XQGalley* g = xqTLGalleyOfLine(lines[0]);
  g->group.header.quad[2].x = g->group.header.quad[3].x = g->group.header.bbox.right = 200;
  SDF::Obj* para = xqTLSetParaDict(lines[0], nullptr);
  ASSERT_TRUE(para && para->IsDict());
  SDF::Obj* stop = xqTLTabSet(para, 'R', 128);
  stop->PutNumber("TabLeader", 46);
  lines[0]->hasTrailer = 1;
  // Without "TabTrailers" nothing is added.
  ASSERT_EQ(xqTLTabAddTrailers(page), 0);
  EXPECT_EQ(lines[0]->trailerChar, nullptr);
  stop->PutNumber("TabTrailers", 1);
  ASSERT_EQ(xqTLTabAddTrailers(page), 0);
  XQTextVisual* trailer = lines[0]->trailerChar;
  ASSERT_NE(trailer, nullptr);
  EXPECT_EQ(lines[1]->trailerChar, nullptr);  // not marked
  XQTextVisual* last = lines[0]->chars[3];
  const float end = xqTLCharEnd(last).x;
  const int n = int((200 - end) / 3.336f);
  ASSERT_EQ(trailer->string->length, n);
  EXPECT_NEAR(trailer->string->chars[0].x0, end, 0.01f);
  EXPECT_LE(trailer->string->chars[n - 1].x0 + 3.336f, 200.01f);
  EXPECT_EQ(&trailer->header, last->header.next);
  // Once is enough.
  ASSERT_EQ(xqTLTabAddTrailers(page), 0);
  EXPECT_EQ(lines[0]->trailerChar, trailer);
  ASSERT_EQ(xqTLTabDropTrailers(page), 0);
  EXPECT_EQ(lines[0]->trailerChar, nullptr);
  EXPECT_NE(last->header.next, &trailer->header);
}

}  // namespace
}  // namespace kyv::Qestra
