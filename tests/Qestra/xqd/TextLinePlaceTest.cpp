// Setting a line's characters again along its baseline, moving whole
// lines' text along a chain, transforming and resizing galleys whole, and
// the corrections of a galley's paragraphs once its lines are built.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlgalleytransform.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlparafix.h"
#include "Qestra/xqd/xqtltables.h"
#include "Qestra/xqd/xqtltextkind.h"
#include "Qestra/xqd/xqtlqueries.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlselectfont.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlplace.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqtltab.h"
#include "Qestra/xqd/xqvisual.h"
#include "PDF/PDFDoc.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Number.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace {

using test::LineText;
using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdPageTest;

class TextLinePlaceTest : public XqdPageTest {
protected:
  void Open(const std::string& content) { OpenPage("xqd_place.pdf", 400, content, "/Encoding /WinAnsiEncoding "); }
  // One line per text object, chained, in galleys of the frames (the
  // lines shared out in order, per galley as many as asked).
  std::vector<XQGalley*> Galleys(const std::vector<std::pair<XQRect, int>>& frames, bool chained = true) {
    std::vector<XQVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(v);
    }
    std::vector<XQGalley*> out;
    size_t at = 0;
    XQTextLine* before = nullptr;
    for (const auto& [frame, n] : frames) {
      XQTextLine* first = nullptr;
      XQTextLine* prev = nullptr;
      for (int i = 0; i < n && at < texts.size(); ++i, ++at) {
        XQTextLine* l = xqTLCreate(page, &texts[at], 1, nullptr);
        if (!l) return {};
        if (prev) xqTLLink(prev, l);
        if (!first) first = l;
        prev = l;
      }
      if (!first) return {};
      XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(first, frame, 0));
      const XQPoint quad[4] = {{frame.left, frame.bottom}, {frame.left, frame.top}, {frame.right, frame.top}, {frame.right, frame.bottom}};
      xqTLGalleySetQuad(g, quad);
      if (before && chained) xqTLLink(before, first);
      before = xqTLGalleyLastLine(g);
      out.push_back(g);
    }
    return out;
  }
  // One galley of the frame whose lines are made of the page's text
  // objects in order, as many to each line as `counts` says.
  XQGalley* GalleyOfLines(const XQRect& frame, const std::vector<int>& counts) {
    std::vector<XQVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(v);
    }
    XQTextLine* first = nullptr;
    XQTextLine* prev = nullptr;
    size_t at = 0;
    for (const int n : counts) {
      if (n <= 0 || at + size_t(n) > texts.size()) return nullptr;
      XQTextLine* l = xqTLCreate(page, &texts[at], n, nullptr);
      if (!l) return nullptr;
      if (prev) xqTLLink(prev, l);
      if (!first) first = l;
      prev = l;
      at += size_t(n);
    }
    if (!first || at != texts.size()) return nullptr;
    XQGalley* g = xqTLGalleyOf(xqTLGalleyCreate(first, frame, 0));
    const XQPoint quad[4] = {{frame.left, frame.bottom}, {frame.left, frame.top}, {frame.right, frame.top}, {frame.right, frame.bottom}};
    xqTLGalleySetQuad(g, quad);
    return g;
  }
  XQGalley* Galley(const XQRect& frame, int lines = 100) {
    std::vector<XQGalley*> g = Galleys({{frame, lines}});
    return g.empty() ? nullptr : g[0];
  }
  // Each of the lines ends a paragraph of its own.
  void EndParas(const std::vector<XQTextLine*>& lines) {
    for (XQTextLine* l : lines) {
      if (!xqTLEndsPara(l)) {
        ASSERT_EQ(xqTLAppendControl(l, kXQCharParaEnd), 0);
      }
      ASSERT_NE(xqTLSetParaDict(l, nullptr), nullptr);
    }
  }
  std::vector<XQTextLine*> Lines(XQGalley* g) {
    std::vector<XQTextLine*> out;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) out.push_back(l);
    return out;
  }
  void Reopen(const std::string& content) {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    Open(content);
  }
  std::vector<std::string> Texts(XQTextLine* first) {
    std::vector<std::string> out;
    for (XQTextLine* l = first; l; l = l->next) out.push_back(LineText(l));
    return out;
  }
};

XQMatrix At(float x, float y) { return XQMatrix{1, 0, 0, 1, x, y}; }

// A new galley stands in the page's tree where the first character of its
// first line was read, past any of its own characters read before that one
// and inside the group that holds it; its characters
// leave their places for it, in line order, and the rest of the tree keeps
// its order.
TEST_F(TextLinePlaceTest, AGalleyStandsWhereItsFirstCharacterWasRead) {
  struct Case {
    const char* name;
    const char* content;
    std::vector<int> order;  // the text objects, in the order their lines are made
    const char* tree;        // the page's tree afterwards
  };
  const Case cases[] = {
      {"in the order read", "0 0 5 5 re f BT /F1 12 Tf 10 300 Td (ab) Tj ET BT /F1 12 Tf 10 280 Td (cd) Tj ET 9 9 5 5 re f",
       {0, 1}, "P G[abcd] P"},
      {"the later text first", "0 0 5 5 re f BT /F1 12 Tf 10 300 Td (ab) Tj ET BT /F1 12 Tf 10 280 Td (cd) Tj ET 9 9 5 5 re f",
       {1, 0}, "P G[cdab] P"},
      {"in a clipped group", "q 0 0 400 400 re W n BT /F1 12 Tf 10 300 Td (ab) Tj ET BT /F1 12 Tf 10 280 Td (cd) Tj ET Q 9 9 5 5 re f",
       {0, 1}, "M[P G[abcd]] P"},
      {"later in a clipped group", "q 0 0 400 400 re W n 0 0 5 5 re f BT /F1 12 Tf 10 300 Td (ab) Tj ET BT /F1 12 Tf 10 280 Td (cd) Tj ET Q",
       {1, 0}, "M[P P G[cdab]]"},
      // The characters move out in stretches that follow one another in the
      // tree: ending the page, ending a group, or taken in another order.
      {"ending the page", "0 0 5 5 re f BT /F1 12 Tf 10 300 Td (ab) Tj ET BT /F1 12 Tf 10 280 Td (cd) Tj ET", {0, 1},
       "P G[abcd]"},
      {"ending the page, the later text first", "0 0 5 5 re f BT /F1 12 Tf 10 300 Td (ab) Tj ET BT /F1 12 Tf 10 280 Td (cd) Tj ET",
       {1, 0}, "P G[cdab]"},
      {"before a group", "q BT /F1 12 Tf 10 300 Td (ab) Tj ET BT /F1 12 Tf 10 280 Td (cd) Tj ET 0 0 400 400 re W n 0 0 5 5 re f Q",
       {0, 1}, "G[abcd] M[P P]"},
      {"ending a group and the page", "q 0 0 400 400 re W n q BT /F1 12 Tf 10 300 Td (ab) Tj ET BT /F1 12 Tf 10 280 Td (cd) Tj ET Q Q",
       {1, 0}, "M[P G[cdab]]"},
      // Text before the first character that is none of the galley's stays
      // before it, as does text after its last.
      {"after text of no line", "0 0 5 5 re f BT /F1 12 Tf 10 300 Td (ab) Tj ET BT /F1 12 Tf 10 280 Td (cd) Tj ET 9 9 5 5 re f",
       {1}, "P ab G[cd] P"},
      {"before text of no line", "0 0 5 5 re f BT /F1 12 Tf 10 300 Td (ab) Tj ET BT /F1 12 Tf 10 280 Td (cd) Tj ET 9 9 5 5 re f",
       {0}, "P G[ab] cd P"},
  };
  // The tree in short: P a path, G[...] a galley with its characters
  // (each held by it), M[...] another group with its children, a text
  // object as its text.
  auto text_of = [](XQVisual* v) {
    ichar* u = xqTextUnicodeWide(v);
    const std::string out = test::Utf8(u);
    std::free(u);
    return out;
  };
  std::function<std::string(XQVisual*)> shown = [&](XQVisual* v) {
    std::string out;
    for (; v; v = v->next) {
      if (!out.empty()) out += ' ';
      if (v->type == XQ_VIS_PATH) {
        out += 'P';
      } else if (v->type == XQ_VIS_TEXT) {
        out += text_of(v);
      } else if (v->type == XQ_VIS_GROUP) {
        auto* g = reinterpret_cast<XQGroupVisual*>(v);
        if (xqTLGalleyOf(v)) {
          std::string chars;
          for (XQVisual* c = g->firstChild; c; c = c->next) chars += c->group == v ? text_of(c) : "!";
          out += "G[" + chars + "]";
        } else {
          out += "M[" + shown(g->firstChild) + "]";
        }
      } else {
        out += '?';
      }
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(c.content);
    std::vector<XQVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(v);
    }
    ASSERT_EQ(texts.size(), 2u);
    XQTextLine* first = nullptr;
    XQTextLine* prev = nullptr;
    for (int i : c.order) {
      XQTextLine* l = xqTLCreate(page, &texts[size_t(i)], 1, nullptr);
      ASSERT_NE(l, nullptr);
      if (prev) xqTLLink(prev, l);
      if (!first) first = l;
      prev = l;
    }
    XQVisual* galley = xqTLGalleyCreate(first, XQRect{320, 0, 260, 200}, 0);
    ASSERT_NE(galley, nullptr);
    EXPECT_EQ(shown(xqPageHead(page)->next), c.tree);
    // The page's tail is the last visual of its top level, whatever held it.
    XQVisual* last = xqPageHead(page)->next;
    while (last && last->next) last = last->next;
    EXPECT_EQ(xqPageGetTail(page), last);
    // Every character is the galley's, linked both ways.
    auto* g = reinterpret_cast<XQGroupVisual*>(galley);
    int chars = 0;
    for (XQVisual* v = g->firstChild, *before = galley; v; before = v, v = v->next, ++chars) {
      EXPECT_EQ(v->group, galley);
      EXPECT_EQ(v->prev, before);
    }
    EXPECT_EQ(chars, 2 * int(c.order.size()));
  }
}

TEST_F(TextLinePlaceTest, CharactersAreSetFromAPenWithTheirAdvancesAndRises) {
  Open("BT /F1 12 Tf 50 300 Td (Hello world) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 40, 200, 300});
  ASSERT_NE(g, nullptr);
  XQTextLine* line = g->firstLine;
  ASSERT_EQ(LineText(line), "Hello world");
  std::vector<float> steps;
  for (int i = 0; i + 1 < line->count; ++i) steps.push_back(xqTLCharStart(line->chars[i + 1]).x - xqTLCharStart(line->chars[i]).x);
  // A raised character keeps its height above the baseline.
  xqTLMoveChar(line->chars[1], {0, 3});
  ASSERT_EQ(xqTLPlaceFrom(line, 0, At(100, 250)), 0);
  EXPECT_NEAR(xqTLCharStart(line->chars[0]).x, 100, 1e-3);
  EXPECT_NEAR(xqTLCharStart(line->chars[0]).y, 250, 1e-3);
  EXPECT_NEAR(xqTLCharStart(line->chars[1]).y, 253, 1e-3);
  EXPECT_NEAR(line->baseline, 250, 1e-3);
  for (int i = 0; i + 1 < line->count; ++i) {
    EXPECT_NEAR(xqTLCharStart(line->chars[i + 1]).x - xqTLCharStart(line->chars[i]).x, steps[size_t(i)], 1e-3) << i;
  }
  EXPECT_EQ(LineText(line), "Hello world");
  EXPECT_NEAR(line->bbox.left, 100, 0.5);

  // A range moves alone; the rest stays.
  const float fifth = xqTLCharStart(line->chars[5]).x;
  ASSERT_EQ(xqTLPlaceRange(line, 2, 4, At(200, 250)), 0);
  EXPECT_NEAR(xqTLCharStart(line->chars[2]).x, 200, 1e-3);
  EXPECT_NEAR(xqTLCharStart(line->chars[3]).x - 200, steps[2], 1e-3);
  EXPECT_NEAR(xqTLCharStart(line->chars[5]).x, fifth, 1e-4);

  // Setting the line again closes a gap far wider than any spacing.
  ASSERT_EQ(xqTLReplace(line), 0);
  for (int i = 0; i + 1 < line->count; ++i) {
    EXPECT_NEAR(xqTLCharStart(line->chars[i + 1]).x - xqTLCharStart(line->chars[i]).x, steps[size_t(i)], 1e-3) << i;
  }
  EXPECT_NEAR(xqTLCharStart(line->chars[1]).y, 253, 1e-3);

  EXPECT_EQ(xqTLPlaceFrom(nullptr, 0, At(0, 0)), 0);
  EXPECT_EQ(xqTLPlaceFrom(line, 0, At(NAN, 0)), 24);
  EXPECT_EQ(xqTLPlaceRange(line, 5, 2, At(0, 0)), 0);  // an empty range moves nothing
  EXPECT_NEAR(xqTLCharStart(line->chars[5]).x, 100 + steps[0] + steps[1] + steps[2] + steps[3] + steps[4], 1e-3);
}

// Every place a character keeps (matrix origin, glyphs, boxes), as bits.
std::vector<uint32_t> PlacesOf(const XQTextLine* line) {
  std::vector<uint32_t> out;
  auto put = [&](float v) { out.push_back(std::bit_cast<uint32_t>(v)); };
  for (int i = 0; i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    put(c->matrix[4]);
    put(c->matrix[5]);
    for (int32_t k = 0; c->string && k < c->string->length; ++k) {
      const XQChar& g = c->string->chars[k];
      for (float v : {g.x0, g.y0, g.x1, g.y1}) put(v);
    }
    for (int k = 0; k < 4; ++k) {
      for (float v : {c->header.quad[k].x, c->header.quad[k].y, c->rangeQuad[k].x, c->rangeQuad[k].y}) put(v);
    }
    for (float v : {c->header.bbox.top, c->header.bbox.left, c->header.bbox.bottom, c->header.bbox.right}) put(v);
  }
  return out;
}

TEST_F(TextLinePlaceTest, MovesMadeTogetherLeaveACharacterWhereTheyLeaveItOneByOne) {
  const std::vector<std::vector<XQPoint>> cases = {
      {},
      {{6.67f, 0}},
      {{6.67f, 0}, {3.001f, 0}, {6.67f, 0}, {2.9999f, 0}, {0.1f, 0}},
      {{-1.5f, 0.25f}, {1e-7f, -3.3f}, {1234.567f, 0.001f}, {-0.3333f, 7.77f}},
      // Summed first, these would come out some bits apart.
      {{0.1f, 0.1f}, {0.1f, 0.1f}, {0.1f, 0.1f}, {0.1f, 0.1f}, {0.1f, 0.1f}, {0.1f, 0.1f}, {0.1f, 0.1f},
       {1e-3f, 1e-3f}, {0.3333f, 0.3333f}},
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    const std::vector<XQPoint>& moves = cases[n];
    std::vector<std::vector<uint32_t>> places;
    for (const bool together : {false, true}) {
      if (page) xqPageRelease(page);
      if (doc) xqDocFree(doc);
      page = nullptr;
      doc = nullptr;
      Open("BT /F1 12.7 Tf 50.3 300.7 Td (Wo) Tj ET\n");
      XQGalley* g = Galley(XQRect{320, 40, 200, 300});
      ASSERT_NE(g, nullptr);
      XQTextLine* line = g->firstLine;
      ASSERT_EQ(LineText(line), "Wo");
      if (together) {
        xqTLMoveCharBy(line->chars[1], moves.data(), moves.size());
      } else {
        for (XQPoint d : moves) xqTLMoveChar(line->chars[1], d);
      }
      places.push_back(PlacesOf(line));
    }
    // Each field took the same sums in the same order: the same bits.
    EXPECT_EQ(places[0], places[1]) << n;
  }
  xqTLMoveCharBy(nullptr, nullptr, 3);
}

// The tail of a line moved by the moves made ready once for all its
// characters ends where each of them moved one by one ends, to the bit:
// a few moves, and more than are made ready at once.
TEST_F(TextLinePlaceTest, ATailMovedTogetherEndsWhereItsCharactersMovedOneByOneEnd) {
  std::vector<XQPoint> many;
  for (int k = 0; k < 70; ++k) many.push_back({0.1f + 0.01f * float(k), k % 3 == 0 ? -0.0f : 0.07f});
  const std::vector<std::vector<XQPoint>> cases = {
      {},
      {{6.67f, 0}, {3.001f, 0}, {2.9999f, 0}},
      {{0.1f, 0.1f}, {1e-7f, -3.3f}, {1234.567f, 0.001f}, {-0.3333f, 7.77f}},
      many,
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    const std::vector<XQPoint>& moves = cases[n];
    std::vector<std::vector<uint32_t>> places;
    for (const bool together : {false, true}) {
      if (page) xqPageRelease(page);
      if (doc) xqDocFree(doc);
      page = nullptr;
      doc = nullptr;
      Open("BT /F1 12.7 Tf 50.3 300.7 Td (Wo rd) Tj ET\n");
      XQGalley* g = Galley(XQRect{320, 40, 200, 300});
      ASSERT_NE(g, nullptr);
      XQTextLine* line = g->firstLine;
      ASSERT_EQ(LineText(line), "Wo rd");
      if (together) {
        xqTLMoveCharsBy(line->chars + 1, line->count - 1, moves.data(), moves.size());
      } else {
        for (int i = 1; i < line->count; ++i) {
          for (XQPoint d : moves) xqTLMoveChar(line->chars[i], d);
        }
      }
      places.push_back(PlacesOf(line));
    }
    EXPECT_EQ(places[0], places[1]) << n;
  }
  XQTextVisual* none[2] = {nullptr, nullptr};
  const XQPoint one{1, 1};
  xqTLMoveCharsBy(none, 2, &one, 1);
  xqTLMoveCharsBy(nullptr, 3, &one, 1);
}

// A line moved as a whole (as the lines under a paragraph that grew are)
// gives each field of each character the step added to it alone, signed
// zeros and all, and marks each of its characters for writing.
TEST_F(TextLinePlaceTest, AShiftedLineAddsTheStepToEachPlaceAndMarksEachCharacter) {
  // On an upright page a step on the display is the same step on the page.
  const std::vector<XQPoint> steps = {{0, -14.3f}, {2.5f, 0.7f}, {-50.3f, -0.0f}, {1e-7f, 300.7f}};
  for (const XQPoint& d : steps) {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    Open("BT /F1 12.7 Tf 50.3 300.7 Td (Wo ok) Tj ET\n");
    XQGalley* g = Galley(XQRect{320, 40, 200, 300});
    ASSERT_NE(g, nullptr);
    XQTextLine* line = g->firstLine;
    ASSERT_EQ(LineText(line), "Wo ok");
    // Each field in PlacesOf's order, with the step it takes: x or y.
    std::vector<uint32_t> want;
    auto add = [&](float v, float by) { want.push_back(std::bit_cast<uint32_t>(v + by)); };
    for (int i = 0; i < line->count; ++i) {
      const XQTextVisual* c = line->chars[i];
      add(c->matrix[4], d.x);
      add(c->matrix[5], d.y);
      for (int32_t k = 0; c->string && k < c->string->length; ++k) {
        const XQChar& q = c->string->chars[k];
        add(q.x0, d.x);
        add(q.y0, d.y);
        add(q.x1, d.x);
        add(q.y1, d.y);
      }
      for (int k = 0; k < 4; ++k) {
        add(c->header.quad[k].x, d.x);
        add(c->header.quad[k].y, d.y);
        add(c->rangeQuad[k].x, d.x);
        add(c->rangeQuad[k].y, d.y);
      }
      add(c->header.bbox.top, d.y);
      add(c->header.bbox.left, d.x);
      add(c->header.bbox.bottom, d.y);
      add(c->header.bbox.right, d.x);
    }
    const int32_t changes = xqPageGetChanges(page);
    ASSERT_EQ(xqTLShiftLine(line, d.x, d.y), 0);
    EXPECT_EQ(PlacesOf(line), want) << d.x << ", " << d.y;
    const std::vector<XQVisual*>& marked = xqPageModified(page);
    int32_t marks = 0;
    for (int i = 0; i < line->count; ++i) {
      if (xqTLIsControlChar(line->chars[i])) continue;
      ++marks;
      EXPECT_NE(std::find(marked.begin(), marked.end(), &line->chars[i]->header), marked.end()) << i;
    }
    // A step of the change count for each mark, and one for the move.
    EXPECT_EQ(xqPageGetChanges(page), changes + marks + 1);
  }
}

// The same word typed into the same line, alone and inside a larger edit
// (as a replace types it), where what follows it owes its moves until the
// word is in.
TEST_F(TextLinePlaceTest, AWordTypedInsideAnEditLeavesTheRestOfItsLineWhereTypingAloneLeavesIt) {
  const std::string content = "BT /F1 11.3 Tf 0.37 Tc 1.9 Tw 50.17 300.41 Td (one two three four five six) Tj ET\n";
  const std::u16string word = u"longer,";
  std::vector<std::vector<uint32_t>> places;
  for (const bool nested : {false, true}) {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    Open(content);
    XQGalley* g = Galley(XQRect{320, 40, 200, 380});
    ASSERT_NE(g, nullptr);
    XQTextLine* line = g->firstLine;
    ASSERT_EQ(LineText(line), "one two three four five six");
    int inserted = 0;
    std::optional<XQUndoEdit> edit;
    if (nested) {
      edit.emplace(doc, "Replace");
      edit->MarkTextEdit();
      ASSERT_TRUE(edit->CaptureChain(line));
    }
    ASSERT_EQ(xqTLInsertString(line, 4, word.data(), int(word.size()), nullptr, 0, nullptr, nullptr, &inserted), 0);
    if (edit) edit->Commit();
    EXPECT_EQ(inserted, int(word.size()));
    EXPECT_EQ(LineText(line), "one longer,two three four five six");
    places.push_back(PlacesOf(line));
  }
  EXPECT_EQ(places[0], places[1]);
}

TEST_F(TextLinePlaceTest, MovingALinesCharactersSetsThemAtTheTargetsStart) {
  Open("BT /F1 12 Tf 50 300 Td (first) Tj ET\nBT /F1 12 Tf 50 286 Td (second) Tj ET\nBT /F1 12 Tf 50 272 Td (third) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 40, 200, 300});
  ASSERT_NE(g, nullptr);
  XQTextLine* a = g->firstLine;
  XQTextLine* c = a->next->next;
  const float width = xqTLCharEnd(a->chars[a->count - 1]).x - xqTLCharStart(a->chars[0]).x;
  a->moved = a->changed = c->moved = c->changed = 0;
  ASSERT_EQ(xqTLMoveChars(c, a), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"", "second", "first"}));
  EXPECT_EQ(a->count, 0);
  EXPECT_NEAR(xqTLCharStart(c->chars[0]).x, c->startX, 1e-3);
  EXPECT_NEAR(xqTLCharStart(c->chars[0]).y, c->baseline, 1e-3);
  EXPECT_NEAR(xqTLCharEnd(c->chars[c->count - 1]).x - xqTLCharStart(c->chars[0]).x, width, 1e-3);
  EXPECT_TRUE(a->moved && a->changed && c->moved && c->changed);
  EXPECT_NEAR(c->bbox.bottom, c->baseline - 0.2 * 12, 1.5);
  // An empty source empties the target.
  ASSERT_EQ(xqTLMoveChars(c, a), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"", "second", ""}));
  EXPECT_EQ(xqTLMoveChars(nullptr, a), 0);
  EXPECT_EQ(xqTLMoveChars(a, a), 0);
}

TEST_F(TextLinePlaceTest, PushingDownAndPullingUpMoveTextByWholeLines) {
  Open("BT /F1 12 Tf 50 300 Td (A) Tj ET\nBT /F1 12 Tf 50 286 Td (B) Tj ET\nBT /F1 12 Tf 50 272 Td (C) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 40, 100, 300});
  ASSERT_NE(g, nullptr);
  XQTextLine* a = g->firstLine;
  const float base_b = a->next->baseline;
  struct Case {
    int k;
    std::vector<std::string> after;
  };
  ASSERT_EQ(xqTLPushDown(a, 2), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"", "", "A", "B", "C"}));
  // Each line's text stands on that line's baseline.
  EXPECT_NEAR(xqTLCharStart(a->next->next->chars[0]).y, a->next->next->baseline, 1e-3);
  EXPECT_NEAR(a->next->baseline, base_b, 1e-3);
  // The lines added stand a line apart below the last.
  {
    std::vector<XQTextLine*> lines;
    for (XQTextLine* l = a; l; l = l->next) lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NEAR(lines[3]->baseline, 272 - 14.4, 1e-3);
    EXPECT_NEAR(lines[4]->baseline, 272 - 28.8, 1e-3);
    EXPECT_NEAR(xqTLCharStart(lines[4]->chars[0]).y, 272 - 28.8, 1e-3);
    EXPECT_EQ(lines[4]->galley, &g->group.header);
  }
  // Pushing from a later line leaves the lines above it as they are.
  ASSERT_EQ(xqTLPushDown(a->next->next, 1), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"", "", "", "A", "B", "C"}));
  // The gap after the first line closes up whole.
  ASSERT_EQ(xqTLMoveChars(a, a->next->next->next), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"A", "", "", "", "B", "C"}));
  ASSERT_EQ(xqTLPullUp(a), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"A", "B", "C", "", "", ""}));
  EXPECT_NEAR(xqTLCharStart(a->next->chars[0]).y, base_b, 1e-3);
  // Nothing to close, nothing to push.
  ASSERT_EQ(xqTLPullUp(a), 0);
  ASSERT_EQ(xqTLPushDown(a, 0), 0);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"A", "B", "C", "", "", ""}));
  EXPECT_EQ(xqTLPushDown(a, 1 << 30), 28);
}

// A galley whose text grew down onto the galley below is held above it,
// or says how far it still reaches: the box below begins a little over
// this one's frame (its ascenders over these descenders), or stands inside
// this one's frame under its text. Either was taken for a box beside, so
// the grown text overprinted it.
TEST_F(TextLinePlaceTest, GrownTextIsHeldAboveTheBoxBelowIt) {
  const struct {
    const char* name;
    XQRect above;
    bool textEnd;  // the text's old end is known, as a replace knows it
  } cases[] = {{"the box below begins just over the frame", {312, 40, 283, 300}, false},
               {"the box below stands inside the frame", {312, 40, 240, 300}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen("BT /F1 12 Tf 50 300 Td (aaaa bbbb cccc) Tj ET\nBT /F1 12 Tf 50 286 Td (dddd eeee ffff) Tj ET\n"
           "BT /F1 12 Tf 50 272 Td (gggg hhhh iiii) Tj ET\nBT /F1 12 Tf 50 258 Td (jjjj kkkk llll) Tj ET\n");
    const XQRect below{283.8f, 40, 250, 300};
    const std::vector<XQGalley*> g = Galleys({{c.above, 2}, {below, 2}});
    ASSERT_EQ(g.size(), 2u);
    float end = 0, left = 0, right = 0;
    ASSERT_TRUE(xqTLGalleyTextExtent(g[0], &end, &left, &right));
    // The first galley's last line pushed down onto the second's first.
    ASSERT_EQ(xqTLShiftLine(g[0]->firstLine->next, 0, -14), 0);
    const float overset = xqTLHoldGalleyToRoom(g[0], c.above, {&g[0]->group.header, &g[1]->group.header}, false,
                                               c.textEnd ? &end : nullptr, false);
    float bottom = 0;
    ASSERT_TRUE(xqTLGalleyTextExtent(g[0], &bottom, &left, &right));
    EXPECT_TRUE(overset > 0 || bottom >= below.top - 0.5f) << "overset " << overset << ", text down to " << bottom;
  }
}

// The note taken of a box before an edit finds, after each line's end, the
// text beside it on the same line of the page: another paragraph of its
// own and another box's line, each with the room between. Text at another
// height, or before a line's start, stands beside no line.
TEST_F(TextLinePlaceTest, TheNoteBeforeAnEditFindsTheTextBesideEachLineEnd) {
  // 12-point Helvetica: "aaaa" runs 26.7 points, "cccc" 24.
  Reopen("BT /F1 12 Tf 50 300 Td (aaaa) Tj ET\nBT /F1 12 Tf 150 300 Td (bbbb) Tj ET\n"
         "BT /F1 12 Tf 50 272 Td (cccc) Tj ET\nBT /F1 12 Tf 50 244 Td (dddd) Tj ET\n"
         "BT /F1 12 Tf 250 272 Td (zzzz) Tj ET\nBT /F1 12 Tf 250 230 Td (yyyy) Tj ET\n");
  const std::vector<XQGalley*> g = Galleys({{{312, 40, 236, 240}, 4}, {{284, 245, 266, 300}, 1}, {{242, 245, 224, 300}, 1}},
                                           false);
  ASSERT_EQ(g.size(), 3u);
  EndParas(Lines(g[0]));
  XQTextBefore before;
  xqTLNoteTextBefore(g[0], &before);
  ASSERT_EQ(before.paragraphs.size(), 4u);
  // "bbbb" beside "aaaa": paragraph 0 to 1.
  ASSERT_EQ(before.paraFences.size(), 1u);
  EXPECT_EQ(before.paraFences[0].from, 0);
  EXPECT_EQ(before.paraFences[0].to, 1);
  EXPECT_NEAR(before.paraFences[0].gap, 150 - 76.7, 1.0);
  // "zzzz" beside "cccc"; "yyyy" stands on no line of the box.
  ASSERT_EQ(before.fences.size(), 1u);
  EXPECT_EQ(before.fences[0].from, 2);
  EXPECT_NEAR(before.fences[0].left, 250, 1.0);
  EXPECT_NEAR(before.fences[0].gap, 250 - 74, 1.0);
}

// A box held above the box below whose text an edit changed: only the
// paragraphs it changed are set smaller where others stand as they were;
// where it changed every one (or, as the box sees it, none), the box is
// fitted as a whole, its text scaled by whole 5 % steps.
TEST_F(TextLinePlaceTest, AHeldBoxSetsSmallerTheParagraphsAnEditChangedOrFitsAsAWhole) {
  // "dddd eeee ffff" in 12-point Helvetica runs 73.4 points from 50: the
  // frame's right at 118.25 wraps it at its size, and at 0.95 of it.
  const struct {
    const char* name;
    bool firstChanged, secondChanged;
    int firstSteps, secondSteps;  // 5 % steps down each paragraph takes
    bool whole;                   // the box is fitted as a whole ("TS")
  } cases[] = {{"the second paragraph changed", false, true, 0, 4, false},
               {"both paragraphs changed", true, true, 3, 3, true},
               {"no paragraph changed", false, false, 3, 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen("BT /F1 12 Tf 50 300 Td (aaaa bbbb) Tj ET\nBT /F1 12 Tf 50 286 Td (dddd eeee ffff) Tj ET\n"
           "BT /F1 12 Tf 50 272 Td (gggg hhhh iiii) Tj ET\nBT /F1 12 Tf 50 258 Td (jjjj kkkk llll) Tj ET\n");
    const XQRect above{312, 40, 283, 118.25f}, below{283.8f, 40, 250, 300};
    const std::vector<XQGalley*> g = Galleys({{above, 2}, {below, 2}});
    ASSERT_EQ(g.size(), 2u);
    EndParas(Lines(g[0]));
    XQTextBefore before;
    xqTLNoteTextBefore(g[0], &before);
    ASSERT_EQ(before.paragraphs.size(), 2u);
    if (c.firstChanged) before.paragraphs[0] += u" before";
    if (c.secondChanged) before.paragraphs[1] += u" before";
    // The second paragraph set again in its frame: wrapped, it runs onto the box below.
    XQTextLine* second = g[0]->firstLine->next;
    xqTLMarkForReflow(second);
    ASSERT_EQ(xqTLReflow(second), 0);
    ASSERT_EQ(Lines(g[0]).size(), 3u);
    const float over = xqTLHoldGalleyToRoom(g[0], above, {&g[0]->group.header, &g[1]->group.header}, false, nullptr,
                                            false, &before);
    std::vector<float> sizes;  // the first glyph's size on each line
    for (XQTextLine* l : Lines(g[0])) {
      for (int i = 0; i < l->count; ++i) {
        if (xqTLIsControlChar(l->chars[i])) continue;
        sizes.push_back(xqTLCharShownSize(l->chars[i]));
        break;
      }
    }
    EXPECT_EQ(over, 0);
    // Each paragraph on one line again, at its own step.
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_NEAR(sizes[0], 12 * std::pow(0.95, c.firstSteps), 1e-3);
    EXPECT_NEAR(sizes[1], 12 * std::pow(0.95, c.secondSteps), 1e-3);
    if (c.whole) {
      EXPECT_NEAR(g[0]->textScale, std::pow(0.95, c.secondSteps), 1e-6);
    } else {
      EXPECT_TRUE(g[0]->textScale == 0 || g[0]->textScale == 1) << g[0]->textScale;
    }
  }
}

// A list's next item set in a box of its own, beside its mark, the last
// line of the box above: the item stands inside that box's frame, under
// its text over the item's width. The paragraph above it, grown by a line,
// ends over the item, not on it: it is set smaller until it does, or the
// hold says how far it still reaches; the mark beside the item may still
// go down. So too over a rule drawn in the frame under the paragraph.
// Nothing grown, the item's ascenders over the paragraph's descenders are
// no overrun; nor does a paragraph under the item, grown along its line
// under it, run onto it.
TEST_F(TextLinePlaceTest, AHeldBoxEndsOverABoxInItsFrameUnderItsText) {
  // 12-point Helvetica: "dddd eeee" runs 60 points, "dddd eeee ffff" 73.4.
  const struct {
    const char* name;
    const char* second;  // the paragraph's second line, as the file set it
    bool rule;           // a rule under the paragraph, in place of the item
    bool grown, fits;
    bool under = false;  // a paragraph under the mark, grown in place of the item's
  } cases[] = {{"nothing grew", "dddd eeee", false, false, true},
               {"grown by a line, set smaller", "dddd eeee ffff", false, true, true},
               {"grown past the least size", "dddd eeee ffff gggg hhhh iiii jjjj kkkk", false, true, false},
               {"a rule under it, nothing grew", "dddd eeee", true, false, true},
               {"a rule under it, grown by a line", "dddd eeee ffff", true, true, true},
               {"a paragraph under it grown along its line", "dddd eeee", false, false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(std::string("BT /F1 12 Tf 70 300 Td (aaaa bbbb) Tj ET\nBT /F1 12 Tf 70 286 Td (") + c.second +
           ") Tj ET\nBT /F1 12 Tf 50 272 Td (\\225) Tj ET\n" + (c.under ? "BT /F1 12 Tf 50 256 Td (oo) Tj ET\n" : "") +
           (c.rule ? "0.5 w 70 281 m 130 281 l S\n" : "BT /F1 12 Tf 70 272 Td (mmmm nnnn) Tj ET\n"));
    // The frame ends under the mark (or the line under it); the item's box
    // begins over the paragraph's foot and ends at its own line's.
    const XQRect above{312, 40, c.under ? 252.0f : 268.0f, 135}, item{283.8f, 70, 268, 135};
    const int held = c.under ? 4 : 3;
    const std::vector<XQGalley*> g = c.rule ? Galleys({{above, held}}, false) : Galleys({{above, held}, {item, 1}}, false);
    ASSERT_EQ(g.size(), c.rule ? 1u : 2u);
    const std::vector<XQTextLine*> lines = Lines(g[0]);
    ASSERT_EQ(lines.size(), size_t(held));
    // The item's paragraph, then the mark's, then the one under it.
    EndParas(std::vector<XQTextLine*>(lines.begin() + 1, lines.end()));
    XQTextBefore before;
    xqTLNoteTextBefore(g[0], &before);
    ASSERT_EQ(before.paragraphs.size(), size_t(held - 1));
    if (c.under) {
      // The line under the mark runs on under the item, its frame's width.
      int at = 0;
      while (at < lines[3]->count && !xqTLIsControlChar(lines[3]->chars[at])) ++at;
      const std::u16string more = u" pppp qqqq";
      int inserted = 0;
      ASSERT_EQ(xqTLInsertString(lines[3], at, reinterpret_cast<const ichar*>(more.c_str()), int(more.size()), nullptr,
                                 0, nullptr, nullptr, &inserted),
                0);
      ASSERT_EQ(xqTLReflow(lines[3]), 0);
      before.paragraphs[2] += u" before";
      ASSERT_GT(xqRectNormalised(lines[3]->bbox).right, item.left + 10);
    }
    float end = 0, left = 0, right = 0;
    ASSERT_TRUE(xqTLGalleyTextExtent(g[0], &end, &left, &right));
    // Where the paragraph ended over the item, before any growth, and
    // where what stands under it begins: the item's text, or the rule.
    const float foot = xqRectNormalised(lines[1]->bbox).bottom;
    const float under = c.rule ? 281.25f : xqRectNormalised(g[1]->firstLine->bbox).top;
    ASSERT_GT(item.top, foot);  // the item's box reaches over it
    if (c.grown) {
      before.paragraphs[0] += u" before";
      xqTLMarkForReflow(lines[1]);
      ASSERT_EQ(xqTLReflow(lines[0]), 0);
      ASSERT_GE(Lines(g[0]).size(), 4u);  // wrapped: its new line stands on the item's
    }
    std::vector<XQVisual*> boxes{&g[0]->group.header};
    if (!c.rule) boxes.push_back(&g[1]->group.header);
    const float over = xqTLHoldGalleyToRoom(g[0], above, boxes, false, &end, false, &before);
    // What of the box now crosses the item's width, and how far down.
    float lowest = FLT_MAX, size = 0;
    for (XQTextLine* l : Lines(g[0])) {
      const XQRect b = xqRectNormalised(l->bbox);
      if (l->count == 0 || b.right <= item.left + 0.5f || b.left >= item.right - 0.5f) continue;
      lowest = std::min(lowest, b.bottom);
      for (int i = 0; i < l->count && size == 0; ++i) {
        if (!xqTLIsControlChar(l->chars[i])) size = xqTLCharShownSize(l->chars[i]);
      }
    }
    if (!c.grown) {
      EXPECT_EQ(over, 0);
      EXPECT_EQ(size, 12);
      EXPECT_EQ(Lines(g[0]).size(), size_t(held));
      EXPECT_EQ(xqTLCharShownSize(Lines(g[0]).back()->chars[0]), 12);
    } else if (c.fits) {
      EXPECT_EQ(over, 0);
      EXPECT_LT(size, 12);  // set smaller
      EXPECT_GE(lowest, under - 0.5f) << "the paragraph runs onto what stands under it";
    } else {
      // Named: how far it still reaches past the item's text, at most
      // past where the paragraph ended before.
      EXPECT_GT(over, 0.5f);
      EXPECT_GE(over, under - lowest - 0.01f);
      EXPECT_LE(over, foot - lowest + 0.01f);
    }
  }
}

// A galley whose text a style change ran past its foot grows down to its
// text where the page below is free, and only then; its text is never set
// again (no smaller size, no other spacing). A ruled cell and a galley
// fitting its text by its own settings keep their frames.
TEST_F(TextLinePlaceTest, TextRunPastTheFootGrowsItsFrameOnlyIntoFreeRoom) {
  const XQRect frame{312, 40, 283, 300};
  const struct {
    const char* name;
    XQRect below;
    bool ruled, ownFitting, grows;
  } cases[] = {{"free room below", {212, 40, 180, 300}, false, false, true},
               {"a box right below", {281, 40, 250, 300}, false, false, false},
               {"a ruled cell", {212, 40, 180, 300}, true, false, false},
               {"a box fitting its text", {212, 40, 180, 300}, false, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const float second = c.below.top - 8;
    Reopen("BT /F1 12 Tf 50 300 Td (aaaa bbbb cccc) Tj ET\nBT /F1 12 Tf 50 286 Td (dddd eeee ffff) Tj ET\n"
           "BT /F1 12 Tf 50 " + std::to_string(second) + " Td (gggg hhhh) Tj ET\nBT /F1 12 Tf 50 " +
           std::to_string(second - 14) + " Td (jjjj kkkk) Tj ET\n");
    const std::vector<XQGalley*> g = Galleys({{frame, 2}, {c.below, 2}});
    ASSERT_EQ(g.size(), 2u);
    g[0]->holdsAtFoot = c.ruled ? 1 : 0;
    if (c.ownFitting) g[0]->vAlign = 'F';
    // The second line pushed past the foot, as a larger size would.
    ASSERT_EQ(xqTLShiftLine(g[0]->firstLine->next, 0, -14), 0);
    ASSERT_TRUE(xqTLGalleyHasOversetLine(g[0]));
    struct Glyph {
      float x, y, size;
    };
    auto glyphs = [&] {
      std::vector<Glyph> out;
      for (XQTextLine* l = g[0]->firstLine; l && l->galley == &g[0]->group.header; l = l->next) {
        for (int i = 0; i < l->count; ++i) {
          const XQPoint p = xqTLCharStart(l->chars[i]);
          out.push_back({p.x, p.y, xqTLCharShownSize(l->chars[i])});
        }
      }
      return out;
    };
    const std::vector<Glyph> was = glyphs();
    const XQRect frame_was = xqRectNormalised(g[0]->group.header.bbox);
    const float over = xqTLGrowGalleyToRoom(g[0], {&g[0]->group.header, &g[1]->group.header});
    const XQRect now = xqRectNormalised(g[0]->group.header.bbox);
    float bottom = 0, left = 0, right = 0;
    ASSERT_TRUE(xqTLGalleyTextExtent(g[0], &bottom, &left, &right));
    if (c.grows) {
      EXPECT_EQ(over, 0);
      EXPECT_NEAR(now.bottom, bottom, 0.01f);
      EXPECT_FALSE(xqTLGalleyHasOversetLine(g[0]));
    } else {
      EXPECT_EQ(now.bottom, frame_was.bottom);
      EXPECT_TRUE(xqTLGalleyHasOversetLine(g[0]));
    }
    if (!c.grows && !c.ruled && !c.ownFitting) {
      EXPECT_GT(over, 0);  // how far the held text reaches past the room
    }
    EXPECT_EQ(now.top, frame_was.top);
    const std::vector<Glyph> after = glyphs();
    ASSERT_EQ(after.size(), was.size());
    for (size_t i = 0; i < was.size(); ++i) {
      EXPECT_EQ(after[i].x, was[i].x) << i;
      EXPECT_EQ(after[i].y, was[i].y) << i;
      EXPECT_EQ(after[i].size, was[i].size) << i;
    }
  }
}

// A word wider than the ruled cell it stands in is set smaller to stand
// between the cell's rules, within the fitting's smallest size, and kept
// whole where that is enough, though it is wider than its box. One wider
// than the rules even at that size is broken between its letters, each
// piece reaching no further than the rules less the box's inset, and set
// smaller to stand in the cell's height; nothing crosses a rule and
// nothing is reported. A letter wider than its cell cannot be broken: it
// is set smaller to stand between the cell's rules, and what still
// crosses a rule is reported. A box with a rule at one side only is not a
// cell and keeps its text as set, as does a cell whose word stands within
// its rules. A centred line too wide for its box starts at the box's
// start as a line set from its left does, and so is kept whole alike. A
// box of one line's height keeps its word whole however small the
// fitting sets it. Text a fitting before already set smaller has only
// the rest of the way down to the least: a word that would stand only
// below it is broken.
TEST_F(TextLinePlaceTest, AWordWiderThanItsRuledCellIsBrokenOrSetSmallerToStandWithinItsRules) {
  // "WWWWWWWWWW" in 12-point Helvetica runs 113 points, from 50 to 163.
  // A "W" alone runs from 50 to 61.3.
  // `one_line` is a line's height: its word set at 0.8 of its size or
  // less, two lines of that size would stand in it.
  const XQRect box{312, 48, 290, 105}, narrow{312, 48, 290, 54}, one_line{310, 48, 296, 105};
  const std::string word = "WWWWWWWWWW";
  const struct {
    const char* name;
    XQRect frame;
    std::string text;
    bool leftRule;
    float rightRule;
    bool changes, broken, reported;  // set smaller or broken; broken; reported
    char align = 0;                  // the paragraph's alignment, else as read
    float fitted = 1;                // the scale a fitting before set the text at
  } cases[] = {{"a cell a little narrower than its word", box, word, true, 150, true, false, false},
               {"a cell far narrower than its word", box, word, true, 110, true, true, false},
               {"a cell narrower than its letter", narrow, "W", true, 54.5f, true, false, true},
               {"a rule at one side only", box, word, false, 150, false, false, false},
               {"a cell wider than its word", box, word, true, 170, false, false, false},
               {"a centred cell a little narrower than its word", box, word, true, 150, true, false, false, 'C'},
               {"a cell of one line set smaller than half its height", one_line, word, true, 135, true, false, false},
               {"a cell its word would stand in only set smaller than a fitting before allows", box, word, true, 120,
                true, true, false, 0, 0.8f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const XQRect frame = c.frame;
    std::string rules = "0.5 w " + std::to_string(c.rightRule) + " 250 m " + std::to_string(c.rightRule) + " 330 l S\n";
    if (c.leftRule) rules += "0.5 w 45 250 m 45 330 l S\n";
    Reopen(rules + "BT /F1 " + std::to_string(12 * c.fitted) + " Tf 50 300 Td (" + c.text + ") Tj ET\n");
    XQGalley* g = Galley(frame, 1);
    ASSERT_NE(g, nullptr);
    g->textScale = c.fitted;
    if (c.align) {
      EndParas(Lines(g));
      ASSERT_EQ(xqTLSetTextAlign(g->firstLine, c.align), 0);
    }
    auto glyphs = [&] {
      std::vector<std::pair<float, float>> out;  // each glyph's right edge and size
      for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) {
        for (int i = 0; i < l->count; ++i) {
          if (xqTLIsControlChar(l->chars[i])) continue;
          const XQDisplayRect b = xqPageRectToDisplay(page, xqRectNormalised(l->chars[i]->header.bbox));
          out.emplace_back(b.right, xqTLCharShownSize(l->chars[i]));
        }
      }
      return out;
    };
    const auto was = glyphs();
    ASSERT_EQ(was.size(), c.text.size());
    ASSERT_EQ(was.back().first > c.rightRule, c.rightRule < 50 + 11.33f * c.fitted * float(c.text.size()));
    const float over = xqTLHoldGalleyToRoom(g, frame, {&g->group.header}, false, nullptr, true);
    const auto now = glyphs();
    ASSERT_EQ(now.size(), was.size());
    float right = 0;
    for (const auto& [edge, size] : now) right = std::max(right, edge);
    if (!c.changes) {
      EXPECT_EQ(over, 0);
      for (size_t i = 0; i < was.size(); ++i) {
        EXPECT_EQ(now[i], was[i]) << i;
      }
      continue;
    }
    // Smaller (a broken word only as far as the cell's height asks), never
    // below the fitting's smallest size (a 5 % step under it at most).
    if (c.broken) {
      EXPECT_LE(now[0].second, 12);
    } else {
      EXPECT_LT(now[0].second, 12);
    }
    EXPECT_GE(now[0].second, 12 * 0.7f * 0.95f - 0.01f);
    if (c.broken) {
      // Two lines, every letter within the rules less the box's inset
      // (the left rule's inner edge at 45.25), none reported.
      const std::vector<XQTextLine*> lines = Lines(g);
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_GT(lines[0]->count, 1);
      EXPECT_GT(lines[1]->count, 1);
      const float room = c.rightRule - 0.25f - (frame.left - 45.25f);
      EXPECT_LE(right, room + 0.5f);
      EXPECT_EQ(over, 0);
      // The first line is filled to that room: its next letter would not stand in it.
      const size_t first_count = size_t(lines[0]->count);
      ASSERT_LT(first_count, now.size());
      EXPECT_GT(now[first_count - 1].first + (now[0].first - 50), room);
    } else if (c.reported) {
      EXPECT_GT(right, c.rightRule);
      EXPECT_NEAR(over, right - (c.rightRule - 0.25f), 0.05f);
    } else {
      EXPECT_LE(right, c.rightRule);
      EXPECT_EQ(over, 0);
      // The word stays on one line.
      EXPECT_EQ(Lines(g).size(), 1u);
    }
  }
}

// A word wider than its box, with combining accents the font sets as
// glyphs of their own (3.6 points wide after letters of 6.672), is broken
// between its letters so that every accent stays on the line of the
// letter before it, though the line would hold that letter's accent
// alone: "nnnnnnnn" fits the 55 points, its accent does not, and the
// line ends a letter earlier.
TEST_F(TextLinePlaceTest, AWordWiderThanItsBoxIsNeverBrokenBeforeAnAccent) {
  std::string widths = "[";
  for (int c = 32; c <= 128; ++c) widths += c == 128 ? " 300" : " 556";
  widths += " ]";
  OpenPage("xqd_place_accent.pdf", 400, "BT /F1 12 Tf 50 300 Td (nnnnnnnn\\200nnnnnnn\\200nnnnnnnnnn) Tj ET\n",
           "/FirstChar 32 /LastChar 128 /Widths " + widths +
               " /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [128 /acutecomb] >> ");
  XQGalley* g = Galley(XQRect{320, 50, 250, 105});
  ASSERT_NE(g, nullptr);
  std::vector<XQTextLine*> lines = Lines(g);
  ASSERT_EQ(lines.size(), 1u);
  EndParas(lines);
  ASSERT_EQ(xqTLSetTextAlign(lines[0], 'L'), 0);
  ASSERT_EQ(xqTLCharCode(lines[0]->chars[8]), 0x301u);
  lines[0]->changed = lines[0]->edited = 1;
  ASSERT_EQ(xqTLReflow(lines[0]), 0) << yzvErrorMessage();
  lines = Lines(g);
  std::u32string whole;
  int with_text = 0;
  for (XQTextLine* l : lines) {
    if (l->count == 0) continue;
    ++with_text;
    for (int i = 0; i < l->count; ++i) {
      if (!xqTLIsControlChar(l->chars[i])) whole += char32_t(xqTLCharCode(l->chars[i]));
    }
    EXPECT_NE(xqTLCharCode(l->chars[0]), 0x301u) << "a line starts with an accent";
    const XQDisplayRect first = xqPageRectToDisplay(page, xqRectNormalised(l->chars[0]->header.bbox));
    EXPECT_NEAR(first.left, 50, 0.5);
  }
  EXPECT_GE(with_text, 3);
  EXPECT_EQ(whole, U"nnnnnnnn\u0301nnnnnnn\u0301nnnnnnnnnn");
  // The first line ends a letter early: with its accent, "nnnnnnnn" would not fit.
  EXPECT_EQ(LineText(lines[0]).size(), 7u);
}

TEST_F(TextLinePlaceTest, ThePagesTreeFollowsTheCharactersAcrossGalleys) {
  Open("BT /F1 12 Tf 50 300 Td (ab) Tj ET\nBT /F1 12 Tf 50 286 Td (cd) Tj ET\nBT /F1 12 Tf 50 200 Td (ef) Tj ET\n");
  std::vector<XQGalley*> g = Galleys({{XQRect{320, 40, 280, 300}, 2}, {XQRect{220, 40, 180, 300}, 1}});
  ASSERT_EQ(g.size(), 2u);
  auto children = [](XQGalley* galley) {
    std::string out;
    for (XQVisual* v = galley->group.firstChild; v; v = v->next) {
      auto* t = reinterpret_cast<XQTextVisual*>(v);
      if (v->type == XQ_VIS_TEXT && !xqTLIsControlChar(t)) out += char(xqTLCharCode(t));
    }
    return out;
  };
  ASSERT_EQ(children(g[0]), "abcd");
  ASSERT_EQ(children(g[1]), "ef");
  // "cd" goes on into the second galley: its characters go with it.
  ASSERT_EQ(xqTLPushDown(g[0]->firstLine->next, 1), 0);
  EXPECT_EQ(Texts(g[0]->firstLine), (std::vector<std::string>{"ab", "", "cd", "ef"}));
  EXPECT_EQ(children(g[0]), "ab");
  EXPECT_EQ(children(g[1]), "cdef");
  XQTextLine* cd = g[1]->firstLine;
  EXPECT_EQ(cd->chars[0]->header.group, &g[1]->group.header);
  // Moved back by hand, the tree follows when asked, from the galley asked.
  ASSERT_EQ(xqTLMoveChars(g[0]->firstLine->next, cd), 0);
  EXPECT_EQ(children(g[1]), "cdef");
  EXPECT_EQ(xqTLSyncVisualOrder(cd), page);
  EXPECT_EQ(children(g[0]), "ab");
  EXPECT_EQ(xqTLSyncVisualOrder(g[0]->firstLine), page);
  EXPECT_EQ(children(g[0]), "abcd");
  EXPECT_EQ(children(g[1]), "ef");
  EXPECT_EQ(xqTLSyncVisualOrder(nullptr), nullptr);
}

TEST_F(TextLinePlaceTest, CuttingAtTheGalleyLeavesItsLinesAlone) {
  Open("BT /F1 12 Tf 50 300 Td (one) Tj ET\nBT /F1 12 Tf 50 286 Td (two) Tj ET\nBT /F1 12 Tf 50 200 Td (three) Tj ET\n"
       "BT /F1 12 Tf 50 186 Td (four) Tj ET\nBT /F1 12 Tf 50 100 Td (five) Tj ET\n");
  std::vector<XQGalley*> g = Galleys({{XQRect{320, 40, 280, 300}, 2}, {XQRect{220, 40, 180, 300}, 2}, {XQRect{120, 40, 80, 300}, 1}});
  ASSERT_EQ(g.size(), 3u);
  XQTextLine* three = g[1]->firstLine;
  ASSERT_EQ(LineText(xqTLFirstOfChain(three)), "one");
  xqTLCutAtGalley(three->next);
  EXPECT_EQ(Texts(three), (std::vector<std::string>{"three", "four"}));
  EXPECT_EQ(three->prev, nullptr);
  EXPECT_EQ(Texts(g[0]->firstLine), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(g[2]->firstLine->prev, nullptr);
  xqTLCutAtGalley(nullptr);
}

// Lines of code, each forced from the one before, read as one paragraph
// until a change of indent ends it: the break ending the line there becomes
// the paragraph's end. Left before an end appended after it, the break
// ended the line at the next reflow and the end took a line of its own: a
// replace in the line pushed everything below it down a line.
TEST_F(TextLinePlaceTest, AnIndentThatEndsAParagraphAfterAForcedBreakTakesTheBreakAsItsEnd) {
  Open("BT /F1 12 Tf 50 300 Td (func f() {) Tj ET\nBT /F1 12 Tf 62 286 Td (if x {) Tj ET\n"
       "BT /F1 12 Tf 74 272 Td (panic\\(\\)) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 40, 200, 300});
  ASSERT_NE(g, nullptr);
  std::vector<XQTextLine*> lines = Lines(g);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(xqTLAppendControl(lines[0], kXQCharLineBreak), 0);
  ASSERT_EQ(xqTLAppendControl(lines[1], kXQCharLineBreak), 0);
  EndParas({lines[2]});
  ASSERT_EQ(xqTLSetTextAlign(lines[0], 'L'), 0);
  ASSERT_EQ(xqTLComputeIndentParaBreaks(g->firstLine), 0);
  ASSERT_TRUE(xqTLEndsPara(lines[1]));
  EXPECT_EQ(xqTLCharCode(lines[1]->chars[lines[1]->count - 2]), uint32_t('{'));  // no break before the end
  const float baseline = lines[2]->baseline;
  lines[1]->changed = lines[1]->edited = 1;
  ASSERT_EQ(xqTLReflow(lines[1]), 0);
  lines = Lines(g);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(LineText(lines[1]), "if x {");
  EXPECT_NEAR(lines[2]->baseline, baseline, 0.01);
}

// A text box moved as an object (as the room a grown box makes moves the
// boxes below it) takes its lines along: their starts, limits, baselines
// and origins, so that a reflow afterwards sets the text where the box now
// stands. One undo takes it all back.
TEST_F(TextLinePlaceTest, ABoxMovedAsAnObjectTakesItsLinesAlong) {
  Open("BT /F1 12 Tf 50 300 Td (one two) Tj ET\nBT /F1 12 Tf 50 286 Td (three) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 40, 200, 300});
  ASSERT_NE(g, nullptr);
  XQTextLine* first = g->firstLine;
  XQTextLine* second = first->next;
  ASSERT_NE(second, nullptr);
  if (!xqTLEndsPara(second)) {
    ASSERT_EQ(xqTLAppendControl(second, kXQCharParaEnd), 0);
  }
  const float start = first->startX, limit = first->endX, base1 = first->baseline, base2 = second->baseline;
  const float left = first->bbox.left;
  const XQPoint origin = first->origin;
  const XQPoint end_at = xqTLCharStart(second->chars[second->count - 1]);
  const std::string text = LineText(first) + "|" + LineText(second);
  // 15 right and 30 down the page, as the page is shown.
  const XQDisplayPoint o = xqPageToDisplay(page, XQPoint{0, 0}), d = xqPageToDisplay(page, XQPoint{15, -30});
  const float dx = d.x - o.x, dy = d.y - o.y;
  auto move = [&] {
    XQSelect* sel = xqSelectCreate(doc);
    if (!sel) return -1;
    int status = xqSelectAddObject(sel, page, &g->group.header);
    const XQRect from{0, 0, 0, 0}, to{-30, 15, -30, 15};
    if (!status) status = xqSelectMove(sel, &from, &to, page);
    xqSelectFree(sel);
    return status;
  };
  const int steps = xqDocUndoCount(doc);
  ASSERT_EQ(move(), 0);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  EXPECT_NEAR(first->startX, start + dx, 1e-3);
  EXPECT_NEAR(first->endX, limit + dx, 1e-3);
  EXPECT_NEAR(first->baseline, base1 + dy, 1e-3);
  EXPECT_NEAR(second->baseline, base2 + dy, 1e-3);
  EXPECT_NEAR(first->bbox.left, left + dx, 1e-3);
  EXPECT_NEAR(first->origin.x, origin.x + 15, 1e-3);
  EXPECT_NEAR(first->origin.y, origin.y - 30, 1e-3);
  // The paragraph's end went along once.
  EXPECT_NEAR(xqTLCharStart(second->chars[second->count - 1]).x, end_at.x + 15, 1e-3);
  EXPECT_NEAR(xqTLCharStart(second->chars[second->count - 1]).y, end_at.y - 30, 1e-3);

  // One undo puts the box and its lines back.
  ASSERT_EQ(xqDocUndo(doc), 0);
  first = g->firstLine;
  second = first->next;
  EXPECT_NEAR(first->startX, start, 1e-3);
  EXPECT_NEAR(first->endX, limit, 1e-3);
  EXPECT_NEAR(first->baseline, base1, 1e-3);
  EXPECT_NEAR(second->baseline, base2, 1e-3);
  EXPECT_NEAR(xqTLCharStart(first->chars[0]).y, 300, 0.5);

  // Moved again and set anew, the text stands where the box now is.
  ASSERT_EQ(move(), 0);
  first = g->firstLine;
  first->changed = first->edited = 1;
  ASSERT_EQ(xqTLReflow(first), 0);
  EXPECT_EQ(LineText(first) + "|" + LineText(first->next), text);
  EXPECT_NEAR(xqTLCharStart(first->chars[0]).x, 50 + 15, 0.5);
  EXPECT_NEAR(xqTLCharStart(first->chars[0]).y, 300 - 30, 0.5);
}

TEST_F(TextLinePlaceTest, ATransformMovesTheCharactersFrameAndLinesAsOneStep) {
  Open("BT /F1 12 Tf 50 300 Td (one two) Tj ET\nBT /F1 12 Tf 50 286 Td (three) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 40, 200, 300});
  ASSERT_NE(g, nullptr);
  XQTextLine* first = g->firstLine;
  SDF::Obj* para = xqTLSetParaDict(first->next, nullptr);
  ASSERT_NE(para, nullptr);
  ASSERT_EQ(xqTLParaSetNumber(first, "StartIndent", 5), 0);
  ASSERT_EQ(xqTLParaSetName(first, "LeadingMode", "Exactly"), 0);
  ASSERT_EQ(xqTLParaSetNumber(first, "Leading", 14), 0);
  const XQPoint start = xqTLCharStart(first->chars[0]);
  const float base2 = first->next->baseline;
  const int steps = xqDocUndoCount(doc);

  ASSERT_EQ(xqTLGalleyTransform(page, g, At(10, -20), 1), 0);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  EXPECT_NEAR(xqTLCharStart(first->chars[0]).x, start.x + 10, 1e-3);
  EXPECT_NEAR(xqTLCharStart(first->chars[0]).y, start.y - 20, 1e-3);
  EXPECT_NEAR(first->next->baseline, base2 - 20, 1e-3);
  EXPECT_NEAR(g->group.header.bbox.left, 50, 1e-3);
  EXPECT_NEAR(g->group.header.bbox.top, 300, 1e-3);
  EXPECT_NEAR(first->startX, 50, 1e-3);  // the frame's side is the lines' limit
  EXPECT_NEAR(first->endX, 310, 1e-3);
  EXPECT_NEAR(xqTLParaGetNumber(first, "StartIndent"), 5, 1e-4);  // no scale, no change
  EXPECT_EQ(LineText(first), "one two");

  // Doubled: the measures double with it, automatic leading stays.
  XQMatrix twice{2, 0, 0, 2, 0, 0};
  ASSERT_EQ(xqTLGalleyTransform(page, g, twice, 2), 0);
  EXPECT_NEAR(xqTLParaGetNumber(first, "StartIndent"), 10, 1e-3);
  EXPECT_NEAR(xqTLParaGetNumber(first, "Leading"), 28, 1e-3);
  EXPECT_NEAR(g->group.header.bbox.right, 620, 1e-2);
  EXPECT_NEAR(first->next->baseline, 2 * (base2 - 20), 1e-2);

  // Refused whole.
  const XQRect frame = g->group.header.bbox;
  EXPECT_EQ(xqTLGalleyTransform(page, g, XQMatrix{0, 0, 0, 0, 1, 1}, 1), 24);
  EXPECT_EQ(xqTLGalleyTransform(page, g, At(1, 1), 0), 24);
  EXPECT_EQ(xqTLGalleyTransform(page, g, At(1, 1), NAN), 24);
  EXPECT_FLOAT_EQ(g->group.header.bbox.left, frame.left);

  // One undo takes a transform back whole.
  ASSERT_EQ(xqDocUndo(doc), 0);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_NEAR(xqTLCharStart(first->chars[0]).x, start.x, 1e-3);
  EXPECT_NEAR(xqTLCharStart(first->chars[0]).y, start.y, 1e-3);
  EXPECT_NEAR(g->group.header.bbox.right, 300, 1e-3);
  EXPECT_NEAR(xqTLParaGetNumber(first, "StartIndent"), 5, 1e-4);
}

TEST_F(TextLinePlaceTest, AScaleMeetsAStyleSharedByParagraphsOnce) {
  Open("BT /F1 12 Tf 50 300 Td (one) Tj ET\nBT /F1 12 Tf 50 280 Td (two) Tj ET\nBT /F1 12 Tf 50 260 Td (three) Tj ET\n"
       "BT /F1 12 Tf 50 100 Td (four) Tj ET\n");
  std::vector<XQGalley*> g = Galleys({{XQRect{320, 40, 240, 300}, 3}, {XQRect{120, 40, 80, 300}, 1}});
  ASSERT_EQ(g.size(), 2u);
  std::vector<XQTextLine*> lines = Lines(g[0]);
  ASSERT_EQ(lines.size(), 3u);
  lines.push_back(g[1]->firstLine);
  EndParas(lines);
  // One style for all four paragraphs, two galleys.
  SDF::Obj* style = xqTLParaGetDict(lines[0], nullptr);
  ASSERT_NE(style, nullptr);
  for (XQTextLine* l : lines) ASSERT_EQ(xqTLSetParaDict(l, style), style);
  ASSERT_EQ(xqTLParaSetNumber(lines[0], "StartIndent", 5), 0);
  ASSERT_EQ(xqTLParaSetName(lines[0], "LeadingMode", "Exactly"), 0);
  ASSERT_EQ(xqTLParaSetNumber(lines[0], "Leading", 14), 0);
  ASSERT_NE(xqTLTabSet(style, 'L', 30), nullptr);

  ASSERT_EQ(xqTLGalleyTransform(page, g[0], XQMatrix{2, 0, 0, 2, 0, 0}, 2), 0);
  SDF::Obj* scaled = xqTLParaGetDict(lines[0], nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(xqTLParaGetNumber(lines[i], "StartIndent"), 10, 1e-3) << i;
    EXPECT_NEAR(xqTLParaGetNumber(lines[i], "Leading"), 28, 1e-3) << i;
    EXPECT_EQ(xqTLParaGetDict(lines[i], nullptr), scaled) << i;  // still one style among them
  }
  EXPECT_NE(xqTLTabFindAt(scaled, 60, 0.01f), nullptr);
  // The other galley's paragraph keeps its measures.
  EXPECT_NEAR(xqTLParaGetNumber(lines[3], "StartIndent"), 5, 1e-4);
  EXPECT_NEAR(xqTLParaGetNumber(lines[3], "Leading"), 14, 1e-4);
  EXPECT_NE(xqTLTabFindAt(xqTLParaGetDict(lines[3], nullptr), 30, 0.01f), nullptr);

  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(xqTLParaGetDict(lines[0], nullptr), style);
  EXPECT_NEAR(xqTLParaGetNumber(lines[0], "StartIndent"), 5, 1e-4);
}

TEST_F(TextLinePlaceTest, ATurnedGalleyIsResizedInItsOwnUprightFrame) {
  struct Case {
    const char* name;
    double degrees;
    XQRect upright;  // the new frame before it is turned
    bool textMoves;  // the characters follow the frame's top
  };
  const Case cases[] = {
      {"turned, wider", 30, XQRect{320, 40, 200, 340}, false},
      {"turned, lower top", 30, XQRect{310, 40, 200, 300}, true},
      {"turned, bottom only", 30, XQRect{320, 40, 150, 300}, false},
      {"upright, bottom only", 0, XQRect{320, 40, 150, 300}, false},
  };
  for (const Case& c : cases) {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    Open("BT /F1 12 Tf 50 300 Td (one two) Tj ET\nBT /F1 12 Tf 50 286 Td (three) Tj ET\n");
    XQGalley* g = Galley(XQRect{320, 40, 200, 300});
    ASSERT_NE(g, nullptr) << c.name;
    const double radians = c.degrees * 3.14159265358979 / 180;
    XQMatrix turn;
    xqMatrixRotationAbout(&turn, radians, XQPoint{0, 0});
    if (c.degrees != 0) {
      ASSERT_EQ(xqTLGalleyTransform(page, g, turn, 1), 0) << c.name;
    }
    XQTextLine* first = g->firstLine;
    const XQPoint before = xqTLCharStart(first->chars[0]);
    first->changed = first->next->changed = 0;
    XQRect corners;
    xqMatrixTransformRectCorners(&corners, turn, c.upright);
    const int steps = xqDocUndoCount(doc);
    ASSERT_EQ(xqTLGalleySetRotatedRect(g, corners), 0) << c.name;
    EXPECT_EQ(xqDocUndoCount(doc), steps + 1) << c.name;
    // Turned back upright, the frame is the one asked for.
    XQMatrix upright;
    xqMatrixRotationAbout(&upright, -radians, XQPoint{0, 0});
    const XQPoint* q = g->group.header.quad;
    const XQPoint ll = xqMatrixApply(upright, q[0].x, q[0].y), ur = xqMatrixApply(upright, q[2].x, q[2].y);
    EXPECT_NEAR(ll.x, c.upright.left, 0.01) << c.name;
    EXPECT_NEAR(ll.y, c.upright.bottom, 0.01) << c.name;
    EXPECT_NEAR(ur.x, c.upright.right, 0.01) << c.name;
    EXPECT_NEAR(ur.y, c.upright.top, 0.01) << c.name;
    const XQPoint after = xqTLCharStart(first->chars[0]);
    const XQPoint moved = xqMatrixApply(upright, after.x, after.y), was = xqMatrixApply(upright, before.x, before.y);
    EXPECT_NEAR(moved.x, was.x, 0.01) << c.name;
    EXPECT_NEAR(moved.y - was.y, c.textMoves ? c.upright.top - 320 : 0, 0.01) << c.name;
    EXPECT_TRUE(first->changed || c.textMoves) << c.name;
    EXPECT_EQ(LineText(first), "one two") << c.name;
    ASSERT_EQ(xqDocUndo(doc), 0) << c.name;
    EXPECT_NEAR(xqTLCharStart(first->chars[0]).x, before.x, 1e-3) << c.name;
    EXPECT_NEAR(xqTLCharStart(first->chars[0]).y, before.y, 1e-3) << c.name;
  }
  EXPECT_EQ(xqTLGalleySetRotatedRect(nullptr, XQRect{1, 0, 0, 1}), 0);
}

std::string TextAt(float x, float y, const char* text) {
  return "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// The same at a size, given by Tf or, as most producers write it, by
// "1 Tf" and the text matrix.
std::string SizedTextAt(bool in_matrix, float size, float x, float y, const char* text) {
  const std::string at = std::to_string(x) + " " + std::to_string(y);
  const std::string sz = std::to_string(size);
  return "BT /F1 " + (in_matrix ? "1 Tf " + sz + " 0 0 " + sz + " " + at + " Tm" : sz + " Tf " + at + " Td") + " (" +
         text + ") Tj ET\n";
}

// The galley's quad angle in degrees.
double Angle(const XQGalley* g) {
  const XQPoint* q = g->group.header.quad;
  return std::atan2(q[3].y - q[0].y, q[3].x - q[0].x) * 180 / 3.14159265358979;
}

TEST_F(TextLinePlaceTest, TheStraightenBracketTurnsAGalleyUprightOnceAndBack) {
  struct Case {
    double degrees;
    bool turned;
  };
  for (const Case& c : {Case{30, true}, Case{0.6, false}}) {
    Reopen(TextAt(50, 300, "one two") + TextAt(50, 286, "three"));
    XQGalley* g = Galley(XQRect{320, 40, 200, 300});
    ASSERT_NE(g, nullptr);
    XQTextLine* first = g->firstLine;
    const XQPoint upright = xqTLCharStart(first->chars[0]);
    XQMatrix turn;
    xqMatrixRotationAbout(&turn, c.degrees * 3.14159265358979 / 180, XQPoint{0, 0});
    ASSERT_EQ(xqTLGalleyTransform(page, g, turn, 1), 0);
    for (XQTextLine* l = first; l; l = l->next) {
      for (int i = 0; i < l->count; ++i) xqPageUnmarkModified(page, &l->chars[i]->header);
    }
    const size_t marked = xqPageModified(page).size();
    const XQPoint turned = xqTLCharStart(first->chars[0]);
    xqTLStraightenBegin(first);
    xqTLStraightenBegin(first->next);  // nested: no second turn
    EXPECT_EQ(g->straightenDepth, 2) << c.degrees;
    const XQPoint inside = xqTLCharStart(first->chars[0]);
    if (c.turned) {
      EXPECT_NEAR(Angle(g), 0, 1e-3);
      EXPECT_NEAR(inside.x, upright.x, 0.01);
      EXPECT_NEAR(inside.y, upright.y, 0.01);
      EXPECT_NEAR(first->baseline, upright.y, 0.01);
    } else {
      EXPECT_NEAR(Angle(g), 0.6, 1e-3);
      EXPECT_NEAR(inside.x, turned.x, 1e-5);
    }
    xqTLStraightenEnd(first);
    EXPECT_NEAR(xqTLCharStart(first->chars[0]).x, inside.x, 1e-5) << c.degrees;  // still inside one
    xqTLStraightenEnd(first);
    EXPECT_EQ(g->straightenDepth, 0);
    EXPECT_NEAR(Angle(g), c.degrees, 1e-3);
    EXPECT_NEAR(xqTLCharStart(first->chars[0]).x, turned.x, 1e-3);
    EXPECT_NEAR(xqTLCharStart(first->chars[0]).y, turned.y, 1e-3);
    EXPECT_EQ(xqPageModified(page).size(), marked) << c.degrees;
  }
}

// On a page turned by its /Rotate a frame square to the page's space (its
// text upright as shown) stays as it is; one turned against it is turned
// square and back again, as on an upright page.
TEST_F(TextLinePlaceTest, OnATurnedPageTheBracketStraightensATurnedGalley) {
  for (const double degrees : {0.0, 30.0}) {
    // Shown upright on the page turned by 90 degrees.
    Reopen("BT /F1 12 Tf 0 1 -1 0 100 20 Tm (one two) Tj ET\nBT /F1 12 Tf 0 1 -1 0 114 20 Tm (three) Tj ET\n");
    ASSERT_EQ(xqPageSetRotate(page, 90), 0);
    XQGalley* g = Galley(XQRect{200, 80, 20, 110});
    ASSERT_NE(g, nullptr);
    XQTextLine* first = g->firstLine;
    const XQPoint square = xqTLCharStart(first->chars[0]);
    XQMatrix turn;
    xqMatrixRotationAbout(&turn, degrees * 3.14159265358979 / 180, XQPoint{0, 0});
    ASSERT_EQ(xqTLGalleyTransform(page, g, turn, 1), 0);
    const XQPoint turned = xqTLCharStart(first->chars[0]);
    xqTLStraightenBegin(first);
    EXPECT_NEAR(Angle(g), 0, 1e-3) << degrees;
    EXPECT_NEAR(xqTLCharStart(first->chars[0]).x, square.x, 0.01) << degrees;
    EXPECT_NEAR(xqTLCharStart(first->chars[0]).y, square.y, 0.01) << degrees;
    xqTLStraightenEnd(first);
    EXPECT_NEAR(Angle(g), degrees, 1e-3);
    EXPECT_NEAR(xqTLCharStart(first->chars[0]).x, turned.x, 1e-3) << degrees;
    EXPECT_NEAR(xqTLCharStart(first->chars[0]).y, turned.y, 1e-3) << degrees;
  }
}

TEST_F(TextLinePlaceTest, ATurnedGalleyIsMeasuredInItsOwnFrame) {
  // The same text upright and turned: its indents and its snapped frame are
  // those of its own upright frame.
  struct Result {
    float start, indent;
    XQRect frame;  // upright
    double angle;
  };
  auto run = [&](double degrees) {
    Reopen(TextAt(70, 300, "first line of it") + TextAt(50, 286, "second line of it") + TextAt(50, 272, "third"));
    XQGalley* g = Galley(XQRect{320, 40, 100, 300});
    Result r{};
    if (!g) return r;
    XQMatrix turn, back;
    const double radians = degrees * 3.14159265358979 / 180;
    xqMatrixRotationAbout(&turn, radians, XQPoint{0, 0});
    xqMatrixRotationAbout(&back, -radians, XQPoint{0, 0});
    if (degrees != 0) xqTLGalleyTransform(page, g, turn, 1);
    EndParas({xqTLGalleyLastLine(g)});
    xqTLSetTextAlign(g->firstLine, 'L');
    xqTLComputeIndents(g->firstLine);
    r.start = xqTLParaGetNumber(g->firstLine, "StartIndent");
    r.indent = xqTLParaGetNumber(g->firstLine, "TextIndent");
    int changed = 0;
    xqTLGalleySnapBottom(g, &changed);
    const XQPoint* q = g->group.header.quad;
    const XQPoint ll = xqMatrixApply(back, q[0].x, q[0].y), ur = xqMatrixApply(back, q[2].x, q[2].y);
    r.frame = XQRect{ur.y, ll.x, ll.y, ur.x};
    r.angle = Angle(g);
    return r;
  };
  const Result upright = run(0);
  const Result turned = run(30);
  EXPECT_NEAR(upright.start, 10, 0.01);
  EXPECT_NEAR(upright.indent, 20, 0.01);
  EXPECT_NEAR(turned.start, upright.start, 0.01);
  EXPECT_NEAR(turned.indent, upright.indent, 0.01);
  EXPECT_NEAR(turned.angle, 30, 1e-3);
  EXPECT_NEAR(turned.frame.top, upright.frame.top, 0.01);
  EXPECT_NEAR(turned.frame.left, upright.frame.left, 0.01);
  EXPECT_NEAR(turned.frame.right, upright.frame.right, 0.01);
  EXPECT_NEAR(turned.frame.bottom, upright.frame.bottom, 0.01);
  EXPECT_GT(upright.frame.bottom, 200);  // snapped to the text
}

TEST_F(TextLinePlaceTest, LinesAreAlikeWhenTheyStartTogetherAndEndApart) {
  struct Case {
    const char* name;
    float x2;
    const char* text2;
    float size2;
    int alike;
  };
  const Case cases[] = {
      {"left-aligned", 50, "Short", 12, 0},
      {"another start", 60, "Short", 12, 1},
      {"ends together", 50, "Alpha beta", 12, 1},
      {"ends within a quarter of the size", 50, "Alpha betal", 12, 1},
      {"other size", 50, "Short", 9, 1},
  };
  // Each in both forms: the size in Tf, and "1 Tf" with the size in the
  // matrix (the sizes compared and the quarter are the shown ones).
  for (const bool in_matrix : {false, true}) {
    for (const Case& c : cases) {
      Reopen(SizedTextAt(in_matrix, 12, 50, 300, "Alpha beta") + SizedTextAt(in_matrix, c.size2, c.x2, 286, c.text2));
      XQGalley* g = Galley(XQRect{320, 40, 200, 350});
      ASSERT_NE(g, nullptr) << c.name;
      EXPECT_EQ(xqTLLinesAlike(g->firstLine, g->firstLine->next), c.alike) << c.name << (in_matrix ? ", in the matrix" : "");
    }
  }
  XQTextLine* empty = xqTLCreateEmpty(page);
  EXPECT_EQ(xqTLLinesAlike(empty, empty), 1);
  EXPECT_EQ(xqTLLinesAlike(nullptr, empty), 1);
}

TEST_F(TextLinePlaceTest, ACentredParagraphIsReviewedAgainstItsNeighbours) {
  struct Case {
    const char* name;
    float x2;
    const char* text2;
    float size2;
    const char* before;  // the first paragraph's alignment, null for none
    bool wide;           // the galley ends just past the middle line
    char expected;
  };
  const Case cases[] = {
      {"between left-aligned lines", 50, "Short one", 12, nullptr, false, 'L'},
      {"a larger line between left-aligned lines", 50, "Short one", 18, nullptr, false, 'C'},
      {"standing apart", 170, "Short one", 12, nullptr, false, 'C'},
      {"a bullet", 170, "\\225 item", 12, nullptr, false, 'L'},
      {"as wide, after justified", 50, "Alpha beta gamma delta epsilon", 12, "Justify", true, 'F'},
      {"as wide, after no alignment", 50, "Alpha beta gamma delta epsilon", 12, nullptr, true, 'L'},
  };
  // Both forms of the sizes: Tf, and "1 Tf" with the matrix.
  for (const bool in_matrix : {false, true}) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + (in_matrix ? ", in the matrix" : "");
      Reopen(SizedTextAt(in_matrix, 12, 50, 300, "Alpha beta gamma") + SizedTextAt(in_matrix, c.size2, c.x2, 286, c.text2) +
             SizedTextAt(in_matrix, 12, 50, 272, "Epsilon zeta eta theta"));
      XQGalley* g = Galley(XQRect{320, 50, 200, 350});
      ASSERT_NE(g, nullptr) << name;
      std::vector<XQTextLine*> lines = Lines(g);
      ASSERT_EQ(lines.size(), 3u) << name;
      EndParas(lines);
      if (c.wide) {
        const float right = lines[1]->quad[3].x + 1;
        const XQPoint quad[4] = {{50, 200}, {50, 320}, {right, 320}, {right, 200}};
        xqTLGalleySetQuad(g, quad);
      }
      if (c.before) {
        ASSERT_EQ(xqTLParaSetName(lines[0], "TextAlign", c.before), 0) << name;
      }
      ASSERT_EQ(xqTLSetTextAlign(lines[1], 'C'), 0) << name;
      ASSERT_EQ(xqTLParaSetNumber(lines[1], "StartIndent", 120), 0) << name;
      xqTLFixCentredParas(lines[0]);
      EXPECT_EQ(xqTLParaGetAlign(lines[1]), c.expected) << name;
      if (c.expected == 'C') {
        EXPECT_EQ(xqTLParaGetNumber(lines[1], "StartIndent"), 0) << name;
      }
    }
  }
  EXPECT_EQ(xqTLFixCentredParas(nullptr), 0);
}

// Lines of one paragraph led by list labels are list items, each its own
// paragraph: a bullet alone says so, a number or letter when another line
// of the paragraph has a label of its kind at its place, or when a forced
// break ends the line before. A wrapped line that starts with an initial
// ("J. Smith") stays in its paragraph.
TEST_F(TextLinePlaceTest, ALineLedByAListLabelStartsAParagraph) {
  struct Case {
    const char* name;
    std::vector<const char*> lines;
    std::vector<bool> ends;  // each line but the last ends a paragraph
    int brokenAfter = -1;     // a forced break ends this line
  };
  const Case cases[] = {
      {"bullets", {"\\225 one item", "\\225 two items", "\\225 three items"}, {true, true}},
      {"numbers at one place", {"1. one item", "2. two items", "3. three items"}, {true, true}},
      {"dashes after a lead-in", {"The items are:", "- one item", "- two items"}, {true, true}},
      {"an initial in wrapped text", {"the book that was written by", "J. Smith and his friends in", "the year before"},
       {false, false}},
      {"a letter after a forced break", {"Some text before it", "a\\) the letter item"}, {true}, 0},
  };
  for (const Case& c : cases) {
    std::string content;
    for (size_t k = 0; k < c.lines.size(); ++k) content += TextAt(50, 300 - 14 * float(k), c.lines[k]);
    Reopen(content);
    XQGalley* g = Galley(XQRect{320, 40, 150, 350});
    ASSERT_NE(g, nullptr) << c.name;
    std::vector<XQTextLine*> lines = Lines(g);
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
    if (c.brokenAfter >= 0) {
      ASSERT_EQ(xqTLAppendControl(lines[size_t(c.brokenAfter)], kXQCharLineBreak), 0);
    }
    EndParas({lines.back()});
    ASSERT_EQ(xqTLComputeIndentParaBreaks(lines[0]), 0) << c.name;
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
      EXPECT_EQ(xqTLEndsPara(lines[k]), c.ends[k]) << c.name << " line " << k;
      // A forced break that ended an item's line is its paragraph's end.
      EXPECT_FALSE(c.ends[k] && xqTLEndsBreak(lines[k])) << c.name << " line " << k;
    }
  }
}

// An item of one line hangs its label: its text's left is the paragraph's
// start, the label's the first line's, so that a line it wraps onto starts
// under the text. A paragraph of prose keeps its start at its left.
TEST_F(TextLinePlaceTest, AListItemOfOneLineHangsItsLabel) {
  Reopen(TextAt(50, 300, "\\225   an item of one line") + TextAt(50, 286, "A paragraph of one line"));
  XQGalley* g = Galley(XQRect{320, 40, 150, 350});
  ASSERT_NE(g, nullptr);
  std::vector<XQTextLine*> lines = Lines(g);
  ASSERT_EQ(lines.size(), 2u);
  EndParas(lines);
  for (XQTextLine* l : lines) {
    ASSERT_EQ(xqTLSetTextAlign(l, 'L'), 0);
  }
  ASSERT_EQ(xqTLComputeIndents(lines[0]), 0);
  const int body = xqTLLineLabelBody(lines[0]);
  ASSERT_GT(body, 1);
  const float body_x = xqPageToDisplay(page, xqTLCharStart(lines[0]->chars[body])).x;
  EXPECT_NEAR(xqTLParaGetNumber(lines[0], "StartIndent"), body_x - 40, 0.01);
  EXPECT_NEAR(xqTLParaGetNumber(lines[0], "TextIndent"), lines[0]->bbox.left - body_x, 0.01);
  EXPECT_LT(xqTLParaGetNumber(lines[0], "TextIndent"), -5);
  EXPECT_EQ(xqTLParaGetNumber(lines[1], "TextIndent"), 0);
  EXPECT_NEAR(xqTLParaGetNumber(lines[1], "StartIndent"), 10, 0.5);
}

// An item of one line that grows wraps onto its text's edge, and a hang
// its paragraph's indent puts past the measure's end is none: its lines
// keep within the frame. Hung that far, each word went a line of its own
// off the frame's side.
TEST_F(TextLinePlaceTest, AWrappedItemHangsOnlyWithinItsMeasure) {
  struct Case {
    const char* name;
    float indent;  // the first line's indent set over the one found; 0 keeps that
    bool under_text;
  };
  const Case cases[] = {
      {"the hang found", 0, true},
      {"a hang past the measure", -1000, false},
      {"a hang no page holds", -1e30f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(TextAt(50, 300, "\\225   an item of one line"));
    XQGalley* g = Galley(XQRect{320, 40, 150, 350});
    ASSERT_NE(g, nullptr);
    std::vector<XQTextLine*> lines = Lines(g);
    ASSERT_EQ(lines.size(), 1u);
    EndParas(lines);
    ASSERT_EQ(xqTLSetTextAlign(lines[0], 'L'), 0);
    ASSERT_EQ(xqTLComputeIndents(lines[0]), 0);
    const int body = xqTLLineLabelBody(lines[0]);
    ASSERT_GT(body, 1);
    const float body_x = xqPageToDisplay(page, xqTLCharStart(lines[0]->chars[body])).x;
    if (c.indent != 0) {
      ASSERT_EQ(xqTLParaSetNumber(lines[0], "TextIndent", c.indent), 0);
    }
    int at = 0;
    while (at < lines[0]->count && !xqTLIsControlChar(lines[0]->chars[at])) ++at;
    const std::u16string more = u" that runs on with more words than its frame can hold across on one line of text";
    int inserted = 0;
    ASSERT_EQ(xqTLInsertString(lines[0], at, reinterpret_cast<const ichar*>(more.c_str()), int(more.size()), nullptr,
                               0, nullptr, nullptr, &inserted),
              0);
    ASSERT_EQ(xqTLReflow(lines[0]), 0) << yzvErrorMessage();
    std::vector<XQTextLine*> after;
    for (XQTextLine* l = lines[0]; l; l = l->next) {
      if (l->count > 0) after.push_back(l);
    }
    ASSERT_GE(after.size(), 2u);
    EXPECT_LE(after.size(), 3u);
    for (XQTextLine* l : after) {
      const XQRect& box = l->bbox;
      EXPECT_GE(box.left, 40 - 0.5f) << LineText(l);
      EXPECT_LE(box.right, 350 + 0.5f) << LineText(l);
    }
    const float second_x = xqPageToDisplay(page, xqTLCharStart(after[1]->chars[0])).x;
    EXPECT_EQ(std::fabs(second_x - body_x) < 0.5f, c.under_text) << second_x << " " << body_x;
  }
}

// Centred or right-aligned lines of which one could have taken the next
// line's first word within the widest line were ended by the author: each
// end becomes a forced break. Left-aligned lines are judged one by one, and
// where three or more ended so (a list), a line ending more than an em
// short of the widest is an item's end too. A block of lines a quarter
// short of its box is measured by the box, and one whose ends are mostly
// its author's keeps the end of a line before a short line ended within a
// sentence (an address's name over its street). Lines a measure broke (none
// has room for the next word) keep their wrap ends.
TEST_F(TextLinePlaceTest, CentredLinesTheAuthorEndedKeepTheirEnds) {
  struct Case {
    const char* name;
    char align;
    std::vector<const char*> lines;
    std::vector<bool> kept;  // each line's end but the last
    float frame_right = 350;  // 0: the widest line's end and 2 points, a box no wider than its text
    std::vector<bool> forced = {};  // line ends read as forced breaks
    std::vector<float> sizes = {};  // each line's size; 12 for all
  };
  const Case cases[] = {
      {"a centred title", 'C', {"Alpha", "Beta gamma delta", "Eps"}, {true, true}},
      {"a right-aligned address", 'R', {"Alpha", "Beta gamma delta", "Eps"}, {true, true}},
      {"centred text a measure broke", 'C', {"aaaa bbbb cccc dddd", "eeee ffff gggg hhhh", "iiii"}, {false, false}},
      {"left-aligned text a measure broke", 'L', {"aaaa bbbb cccc dddd", "eeee ffff gggg hhhh", "iiii"}, {false, false}},
      {"left-aligned short lines", 'L', {"Alpha", "Beta gamma delta", "Eps"}, {true, false}},
      {"a line a short word short of the widest, as best breaks leave it",
       'L',
       {"aaaa bbbb cccc dddd eeee", "bbbb cccc dddd eeee", "aa bbbb"},
       {false, false}},
      {"left-aligned text that widens after a narrower measure",
       'L',
       {"aaaa bbbb", "cccc dddd", "eeee ffff", "gggg hhhh iiii jjjj kkkk llll", "mmmm"},
       {false, false, false, false}},
      // The widest item ends before a short one too: a list keeps all its ends.
      {"a list with an item its next word would not have fitted on",
       'L',
       {"Alpha beta gamma delta", "Eps", "Zeta eta theta iota", "Kappa", "Mu nu xi", "Omicron"},
       {true, true, true, true, true}},
      {"too few short lines to tell a list",
       'L',
       {"Alpha beta gamma delta", "Eps", "Zeta eta theta iota", "Kappa"},
       {false, true, false},
       0},
      {"the same lines far short of their box", 'L', {"Alpha beta gamma delta", "Eps", "Zeta eta theta iota", "Kappa"},
       {true, true, true}},
      // The widest line is the last: no line shows a measure the others
      // were wrapped at.
      {"an address whose widest line is its last",
       'L',
       {"Test itp", "Kacza 11/2", "91-504 Lodz", "NIP: 5319419588"},
       {true, true, true}},
      {"label and value lines", 'L', {"NIP: 5319419588", "REGON: 123456789 KRS: 0000123456", "Tel: 42 123", "Fax: 42 124"},
       {true, true, true}},
      {"a name over its street, the street ended as read",
       'L',
       {"Wirtualna Polska Media Spolka Akcyjna", "ul. Zwirki i Wigury 16", "02-092 Warszawa"},
       {true, true},
       0,
       {false, true}},
      {"a heading wrapped over the text under it",
       'L',
       {"Column (a) Description of", "Property", "For stock, include the shares"},
       {false, true},
       0,
       {false, true}},
      {"a heading set larger wrapped over the text under it",
       'L',
       {"Agriculture, Forestry, Hunting,", "& Fishing", "112900 Animal production"},
       {false, true},
       0,
       {false, true},
       {13, 13, 10}},
      {"prose before a sentence's end", 'L', {"aaaa bbbb cccc dddd eeee ffff", "gggg hhhh.", "iiii jjjj kkkk llll"},
       {false, true}},
      {"prose with a short last line", 'L', {"aaaa bbbb cccc dddd eeee", "bbbb cccc dddd eeee aaaa", "kk."},
       {false, false}},
      {"a word cut at a short line's end", 'L', {"Alpha beta gamma del-", "ta", "Eps", "Zeta"}, {false, true, true}},
      // Labels each ending in a colon, their box no wider than the widest:
      // none had room for the next, and each is its own.
      {"labels stacked beside their values", 'L', {"Doc-No.:", "Issue:", "Date:"}, {true, true}, 0},
      {"labels set justified", 'F', {"Doc-No.:", "Issue:", "Date:"}, {true, true}, 0},
      {"a colon ending only some lines", 'L', {"Doc-No.:", "Issue number", "Date:"}, {false, false}, 0},
      // Names each with its address, line after line a word short of the
      // widest but most not by a quarter, the next opening a new name.
      {"a list of names with their addresses",
       'L',
       {"Army (http://a.example/aa/bbbb/cc/d)", "Navy and Marine Corps (http://b.ex/gh)", "Air Force (http://c.example/ff/ggg/h)",
        "Coast Guard (http://e.x)", "Defense Finance and Accounting (http://d.ex/ij)"},
       {true, true, true, true},
       0},
      // The same lines going on in lower case: a sentence wrapped, but for
      // the line a quarter short.
      {"the same lines going on with their sentence",
       'L',
       {"Army (http://a.example/aa/bbbb/cc/d)", "navy and marine corps (http://b.ex/gh)", "air force (http://c.example/ff/ggg/h)",
        "coast guard (http://e.x)", "defense finance and accounting (http://d.ex/ij)"},
       {false, false, false, true},
       0},
      {"title-case prose a measure broke",
       'L',
       {"Alpha Beta Gamma Delta Eps", "Zeta Eta Theta Iota Kappa", "Lambda Mu Nu Xi Omicron", "Sigma"},
       {false, false, false},
       0},
      {"a justified paragraph", 'F', {"aaaa bbbb cccc dddd", "eeee ffff gggg hhhh", "iiii"}, {false, false}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.kept.size() + 1, c.lines.size());
    std::string content;
    for (size_t k = 0; k < c.lines.size(); ++k) {
      content += SizedTextAt(false, k < c.sizes.size() ? c.sizes[k] : 12, 60, 300 - 14 * float(k), c.lines[k]);
    }
    float frame_right = c.frame_right;
    if (frame_right == 0) {
      Reopen(content);
      XQGalley* g = Galley(XQRect{320, 40, 150, 350});
      ASSERT_NE(g, nullptr);
      for (XQTextLine* l : Lines(g)) frame_right = std::max(frame_right, l->bbox.right + 2);
    }
    Reopen(content);
    XQGalley* g = Galley(XQRect{320, 40, 150, frame_right});
    ASSERT_NE(g, nullptr);
    std::vector<XQTextLine*> lines = Lines(g);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
      const bool forced = k < c.forced.size() && c.forced[k];
      ASSERT_EQ(xqTLAppendControl(lines[k], forced ? kXQCharLineBreak : kXQCharSyntheticSpace), 0);
    }
    EndParas({lines.back()});
    ASSERT_EQ(xqTLSetTextAlign(lines[0], c.align), 0);
    ASSERT_EQ(xqTLKeepAuthorLineEnds(lines[0]), 0);
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
      EXPECT_EQ(xqTLEndsBreak(lines[k]), c.kept[k]) << "line " << k;
      EXPECT_FALSE(xqTLEndsPara(lines[k])) << "line " << k;
    }
  }
}

// A list's items read as one left-aligned paragraph, one of them nearly the
// box's width: the first grown past its line wraps within the box, and
// every other item starts a line of its own, one pitch after the last line
// of the item before. Read as wrap spaces, the short items ran up onto the
// lines before them.
TEST_F(TextLinePlaceTest, AGrownListItemLeavesTheOtherItemsOnTheirOwnLines) {
  const std::vector<const char*> items = {"Alpha", "Beta gamma", "Delta epsilon zeta eta theta iota kappa lambda",
                                          "Mu nu", "Xi omicron"};
  std::string content;
  for (size_t k = 0; k < items.size(); ++k) content += TextAt(60, 300 - 14 * float(k), items[k]);
  // A box reaching on past the widest item, and one ending with it.
  for (const bool roomy : {true, false}) {
    SCOPED_TRACE(roomy ? "a box with room" : "a box no wider than the list");
    float frame_right = 350;
    if (!roomy) {
      Reopen(content);
      XQGalley* g = Galley(XQRect{320, 40, 150, 350});
      ASSERT_NE(g, nullptr);
      frame_right = Lines(g)[2]->bbox.right + 2;
    }
    Reopen(content);
    XQGalley* g = Galley(XQRect{320, 40, 150, frame_right});
    ASSERT_NE(g, nullptr);
    std::vector<XQTextLine*> lines = Lines(g);
    ASSERT_EQ(lines.size(), items.size());
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
      ASSERT_EQ(xqTLAppendControl(lines[k], kXQCharSyntheticSpace), 0);
    }
    EndParas({lines.back()});
    ASSERT_EQ(xqTLSetTextAlign(lines[0], 'L'), 0);
    const float widest_end = lines[2]->bbox.right;
    ASSERT_GT(widest_end, 260);  // nearly the frame's width
    ASSERT_EQ(xqTLKeepAuthorLineEnds(lines[0]), 0);
    int at = 0;
    while (at < lines[0]->count && !xqTLIsControlChar(lines[0]->chars[at])) ++at;
    const std::u16string more = u" with many more words than its line can hold across";
    int inserted = 0;
    ASSERT_EQ(xqTLInsertString(lines[0], at, reinterpret_cast<const ichar*>(more.c_str()), int(more.size()), nullptr,
                               0, nullptr, nullptr, &inserted),
              0);
    ASSERT_EQ(xqTLReflow(lines[0]), 0) << yzvErrorMessage();
    std::vector<XQTextLine*> after;
    for (XQTextLine* l = lines[0]; l && l->galley == lines[0]->galley; l = l->next) {
      if (l->count > 0) after.push_back(l);
    }
    ASSERT_GE(after.size(), items.size() + 1);
    // The first item's words, then each other item as it stood, line by line.
    std::vector<std::string> texts;
    for (XQTextLine* l : after) texts.push_back(LineText(l));
    const size_t grown = after.size() - (items.size() - 1);
    std::string first;
    for (size_t k = 0; k < grown; ++k) first += (k ? " " : "") + texts[k];
    EXPECT_EQ(first, std::string("Alpha") + " with many more words than its line can hold across");
    for (size_t k = 1; k < items.size(); ++k) EXPECT_EQ(texts[grown + k - 1], items[k]) << "item " << k;
    for (size_t k = 0; k < after.size(); ++k) {
      const auto start = xqPageToDisplay(page, xqTLCharStart(after[k]->chars[0]));
      EXPECT_NEAR(start.x, 60, 0.5) << texts[k];
      EXPECT_LE(after[k]->bbox.right, frame_right + 0.5f) << texts[k];
      if (k > 0) {
        EXPECT_NEAR(after[k - 1]->baseline - after[k]->baseline, 14, 0.5) << texts[k];
      }
    }
  }
}

// An address under a wide paragraph of its box: its lines are short of
// the box the paragraph fills, every one could have taken the next one's
// first word there, and each keeps its end; the paragraph's lines stay
// wrapped. Measured by the address's own widest line, its middle lines
// read as wrapped, and a name grown longer ran the street up onto it.
TEST_F(TextLinePlaceTest, AnAddressUnderAWideParagraphKeepsItsLineEnds) {
  const std::vector<const char*> prose = {"The seller named below issues this invoice for",
                                          "the goods and the services listed in the table",
                                          "on this page."};
  const std::vector<const char*> address = {"Test itp", "Kacza 11/2", "91-504 Lodz", "NIP: 5319419588"};
  std::string content;
  float y = 300;
  for (const char* t : prose) content += TextAt(60, y -= 14, t);
  for (const char* t : address) content += TextAt(60, y -= 14, t);
  Reopen(content);
  XQGalley* g = Galley(XQRect{320, 40, 150, 350});
  ASSERT_NE(g, nullptr);
  float frame_right = 0;
  for (XQTextLine* l : Lines(g)) frame_right = std::max(frame_right, l->bbox.right + 2);
  ASSERT_GT(frame_right, 280);
  // The box no wider than the paragraph.
  Reopen(content);
  g = Galley(XQRect{320, 40, 150, frame_right});
  ASSERT_NE(g, nullptr);
  std::vector<XQTextLine*> lines = Lines(g);
  ASSERT_EQ(lines.size(), prose.size() + address.size());
  for (size_t k = 0; k + 1 < lines.size(); ++k) {
    if (k + 1 == prose.size()) continue;
    ASSERT_EQ(xqTLAppendControl(lines[k], kXQCharSyntheticSpace), 0);
  }
  EndParas({lines[prose.size() - 1], lines.back()});
  ASSERT_EQ(xqTLSetTextAlign(lines[0], 'L'), 0);
  ASSERT_EQ(xqTLSetTextAlign(lines[prose.size()], 'L'), 0);
  ASSERT_EQ(xqTLKeepAuthorLineEnds(lines[0]), 0);
  for (size_t k = 0; k + 1 < prose.size(); ++k) EXPECT_FALSE(xqTLEndsBreak(lines[k])) << prose[k];
  for (size_t k = 0; k + 1 < address.size(); ++k) {
    EXPECT_TRUE(xqTLEndsBreak(lines[prose.size() + k])) << address[k];
  }
  // The name grown: the lines after it stay as they were.
  XQTextLine* name = lines[prose.size()];
  int at = 0;
  while (at < name->count && !xqTLIsControlChar(name->chars[at])) ++at;
  const std::u16string more = u" sp. z o.o.";
  int inserted = 0;
  ASSERT_EQ(xqTLInsertString(name, at, reinterpret_cast<const ichar*>(more.c_str()), int(more.size()), nullptr, 0,
                             nullptr, nullptr, &inserted),
            0);
  ASSERT_EQ(xqTLReflow(name), 0) << yzvErrorMessage();
  std::vector<std::string> texts;
  for (XQTextLine* l = lines[0]; l && l->galley == lines[0]->galley; l = l->next) {
    if (l->count > 0) texts.push_back(LineText(l));
  }
  const std::vector<std::string> want = {prose[0],     prose[1],      prose[2],     "Test itp sp. z o.o.",
                                         address[1], address[2], address[3]};
  EXPECT_EQ(texts, want);
}

TEST_F(TextLinePlaceTest, ALastLineCloserToTheNextParagraphJoinsIt) {
  struct Case {
    const char* name;
    float y3;             // the first paragraph's last line
    const char* text4;    // the next paragraph's first
    bool keep;            // that last line is marked to keep
    bool joins;
  };
  const Case cases[] = {
      {"closer to the next", 262, "four", false, true},
      {"evenly spaced", 272, "four", false, false},
      {"kept", 262, "four", true, false},
      {"before a list label", 262, "1. four", false, false},
  };
  for (const Case& c : cases) {
    Reopen(TextAt(50, 300, "one") + TextAt(50, 286, "two") + TextAt(50, c.y3, "three") + TextAt(50, c.y3 - 14, c.text4) +
           TextAt(50, c.y3 - 28, "five"));
    XQGalley* g = Galley(XQRect{320, 40, 150, 350});
    ASSERT_NE(g, nullptr) << c.name;
    std::vector<XQTextLine*> lines = Lines(g);
    ASSERT_EQ(lines.size(), 5u) << c.name;
    EndParas({lines[2], lines[4]});
    for (XQTextLine* l : lines) {
      ASSERT_EQ(xqTLParaSetName(l, "LeadingMode", "Exactly"), 0);
      ASSERT_EQ(xqTLParaSetNumber(l, "Leading", 14), 0);
    }
    lines[2]->keepFlag = c.keep;
    SDF::Obj* first_dict = xqTLParaDict(lines[0]);
    EXPECT_EQ(xqTLFixParaBoundaries(page), c.joins ? 1 : 0) << c.name;
    EXPECT_EQ(xqTLEndsPara(lines[1]), c.joins) << c.name;
    EXPECT_EQ(xqTLEndsPara(lines[2]), !c.joins) << c.name;
    EXPECT_EQ(xqTLParaLastLine(lines[2]) == lines[4], c.joins) << c.name;
    EXPECT_EQ(LineText(lines[2]), "three") << c.name;
    if (c.joins) {
      EXPECT_EQ(xqTLParaDict(lines[0]), first_dict) << c.name;
      EXPECT_NEAR(xqTLParaGetNumber(lines[0], "SpaceAfter"), (286 - c.y3) - 14, 0.01) << c.name;
    }
  }
  EXPECT_EQ(xqTLFixParaBoundaries(nullptr), 0);
}

TEST_F(TextLinePlaceTest, AShortRightAlignedLastParagraphAfterJustifiedTextIsJustified) {
  struct Case {
    const char* name;
    float x5;          // the last line's start ("abab" is 26.688 wide; the text ends at 136.736)
    bool justified;    // the paragraph before is justified
    bool expected;
  };
  const Case cases[] = {
      {"right-aligned after justified", 110.048f, true, true},
      {"left-aligned after justified", 50, true, false},
      {"right-aligned after ragged", 110.048f, false, false},
  };
  for (const Case& c : cases) {
    // "abab abab abab" and "baba baba baba" are as wide: their edges meet.
    Reopen(TextAt(50, 300, "abab abab abab") + TextAt(50, 286, c.justified ? "baba baba baba" : "baba baba") +
           TextAt(50, 272, "ab") + TextAt(50, 258, "abab abab abab") + TextAt(c.x5, 244, "abab"));
    XQGalley* g = Galley(XQRect{320, 50, 200, 147});
    ASSERT_NE(g, nullptr) << c.name;
    std::vector<XQTextLine*> lines = Lines(g);
    ASSERT_EQ(lines.size(), 5u) << c.name;
    EndParas({lines[2], lines[4]});
    ASSERT_EQ(xqTLSetTextAlign(lines[3], 'R'), 0) << c.name;
    EXPECT_EQ(xqTLJustifyShortLastParas(page), c.expected ? 1 : 0) << c.name;
    EXPECT_EQ(xqTLParaGetAlign(lines[3]), c.expected ? 'F' : 'R') << c.name;
  }
  EXPECT_EQ(xqTLJustifyShortLastParas(nullptr), 0);
}

// A line of `words` words "abab" (26.688 wide in Helvetica 12, a space
// 3.336), set from x with `extra` more room at each space (Tw).
std::string WordsAt(float x, float y, int words, float extra = 0) {
  std::string text;
  for (int i = 0; i < words; ++i) text += i ? " abab" : "abab";
  return "BT /F1 12 Tf " + std::to_string(extra) + " Tw " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text +
         ") Tj ET\n";
}

// The alignment a paragraph's lines show, read from them alone: each kind
// set in two lines and in three, with the first line indented and without.
// Justified lines are spread to the measure by their own amounts; lines
// set to one side keep the font's spaces. A justified paragraph whose text
// goes on past its box ends in a full line; a right-aligned one whose
// longest line spans the box looks much the same but for its spaces.
TEST_F(TextLinePlaceTest, AParagraphsAlignmentIsReadFromItsLinesEdgesAndSpaces) {
  constexpr float kLeft = 50, kRight = 350;  // the measure
  constexpr float kWord = 26.688f, kSpace = 3.336f;
  const auto natural = [&](int words) { return float(words) * kWord + float(words - 1) * kSpace; };
  // A line of `words` words set flush to the measure from x.
  const auto spread = [&](float x, int words) { return (kRight - x - natural(words)) / float(words - 1); };
  struct Line {
    float x;
    int words;
    float extra;
  };
  struct Case {
    const char* name;
    std::vector<Line> lines;
    float right;  // the galley's right side
    char expected;
  };
  const auto flush_right = [&](int words) { return Line{kRight - natural(words), words, 0}; };
  const auto centred = [&](int words) { return Line{(kLeft + kRight - natural(words)) / 2, words, 0}; };
  const std::vector<Case> cases = {
      {"left, two lines", {{kLeft, 9, 0}, {kLeft, 6, 0}}, kRight, 'L'},
      {"left, three lines", {{kLeft, 9, 0}, {kLeft, 8, 0}, {kLeft, 5, 0}}, kRight, 'L'},
      {"left, two lines, indented", {{kLeft + 20, 8, 0}, {kLeft, 6, 0}}, kRight, 'L'},
      {"left, three lines, indented", {{kLeft + 20, 8, 0}, {kLeft, 9, 0}, {kLeft, 5, 0}}, kRight, 'L'},
      {"right, two lines", {flush_right(7), flush_right(9)}, kRight, 'R'},
      {"right, three lines", {flush_right(9), flush_right(7), flush_right(8)}, kRight, 'R'},
      {"centred, two lines", {centred(9), centred(6)}, kRight, 'C'},
      {"centred, three lines", {centred(9), centred(7), centred(4)}, kRight, 'C'},
      {"justified, two lines", {{kLeft, 9, spread(kLeft, 9)}, {kLeft, 5, 0}}, kRight, 'F'},
      {"justified, three lines",
       {{kLeft, 9, spread(kLeft, 9)}, {kLeft, 10, spread(kLeft, 10)}, {kLeft, 4, 0}}, kRight, 'F'},
      {"justified, two lines, indented", {{kLeft + 20, 8, spread(kLeft + 20, 8)}, {kLeft, 5, 0}}, kRight, 'F'},
      {"justified, three lines, indented",
       {{kLeft + 20, 8, spread(kLeft + 20, 8)}, {kLeft, 9, spread(kLeft, 9)}, {kLeft, 4, 0}}, kRight, 'F'},
      // The paragraph goes on past the box: its last line is full too.
      {"justified, two full lines, indented",
       {{kLeft + 20, 8, spread(kLeft + 20, 8)}, {kLeft, 9, spread(kLeft, 9)}}, kRight, 'F'},
      {"justified, three full lines, indented",
       {{kLeft + 20, 8, spread(kLeft + 20, 8)}, {kLeft, 9, spread(kLeft, 9)}, {kLeft, 10, spread(kLeft, 10)}},
       kRight, 'F'},
      // Right-aligned, its longer line as wide as the box: the font's spaces.
      {"right, two lines, the second spanning the box",
       {flush_right(7), {kLeft, 10, 0}}, kLeft + natural(10), 'R'},
  };
  for (const Case& c : cases) {
    std::string content;
    std::vector<float> starts;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      // Right-aligned lines end at the galley's right side.
      const Line& l = c.lines[i];
      starts.push_back(c.right != kRight && l.x != kLeft ? c.right - natural(l.words) : l.x);
      content += WordsAt(starts.back(), 300 - 14 * float(i), l.words, l.extra);
    }
    Reopen(content);
    XQGalley* g = Galley(XQRect{320, kLeft, 300 - 14 * float(c.lines.size()), c.right});
    ASSERT_NE(g, nullptr) << c.name;
    std::vector<XQTextLine*> lines = Lines(g);
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
    EndParas({lines.back()});
    for (size_t i = 0; i < lines.size(); ++i) {
      const Line& l = c.lines[i];
      ASSERT_NEAR(lines[i]->bbox.left, starts[i], 0.01) << c.name << ", line " << i;
      ASSERT_NEAR(lines[i]->bbox.right, starts[i] + natural(l.words) + float(l.words - 1) * l.extra, 0.01)
          << c.name << ", line " << i;
    }
    ASSERT_EQ(xqTLComputeTextAlign(lines[0]), 0) << c.name;
    EXPECT_EQ(xqTLParaGetAlign(lines[0]), c.expected) << c.name;
  }
}

// The leading pass reads a paragraph's line spacing: a line holding text
// set larger stands lower by 1.2 times its largest size, the lines of the
// body size 1.2 times theirs, and the paragraph's leading is "Auto" 1.2 all
// through. The line after the larger one is as tall as it (a space of it
// is set at the larger size), so only the spacing tells the two apart:
// read as distances, the pitch changed there and the paragraph was ended.
// Lines whose spacing changes otherwise still part.
TEST_F(TextLinePlaceTest, ALineSetLargerInPartKeepsItsParagraphsAutoLeading) {
  struct Case {
    const char* name;
    float below_larger;  // from the larger line down to the next
    bool one_paragraph;
  };
  const Case cases[] = {
      {"at the body's spacing", 14.4f, true},
      {"further apart", 24, false},
  };
  for (const Case& c : cases) {
    const float y3 = 285.6f - 19.2f, y4 = y3 - c.below_larger;
    Reopen(TextAt(50, 300, "abab abab abab") + TextAt(50, 285.6f, "abab abab abab") +
           "BT /F1 12 Tf 50 " + std::to_string(y3) + " Td (abab ) Tj /F1 16 Tf (abab) Tj /F1 12 Tf ( abab) Tj ET\n" +
           "BT /F1 12 Tf 50 " + std::to_string(y4) + " Td (abab) Tj /F1 16 Tf ( ) Tj /F1 12 Tf (abab abab) Tj ET\n" +
           TextAt(50, y4 - 14.4f, "abab abab"));
    // The third and fourth lines are of three pieces each.
    XQGalley* g = GalleyOfLines(XQRect{320, 40, 150, 350}, {1, 1, 3, 3, 1});
    ASSERT_NE(g, nullptr) << c.name;
    const std::vector<XQTextLine*> lines = Lines(g);
    ASSERT_EQ(lines.size(), 5u) << c.name;
    // The fixture's point: the two lines are of one height.
    const auto height = [](const XQTextLine* l) { return l->bbox.top - l->bbox.bottom; };
    ASSERT_LT(std::fabs(height(lines[2]) - height(lines[3])), 0.6f) << c.name;
    EndParas({lines[4]});
    ASSERT_EQ(xqTLComputeParaLeading(lines[0]), 0) << c.name;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      EXPECT_EQ(xqTLEndsPara(lines[i]), !c.one_paragraph && i == 2) << c.name << ", line " << i;
    }
    if (c.one_paragraph) {
      EXPECT_STREQ(xqTLParaGetName(lines[0], "LeadingMode"), "Auto") << c.name;
      EXPECT_NEAR(xqTLParaGetNumber(lines[0], "Leading"), 1.2, 0.01) << c.name;
    }
  }
}

TEST_F(TextLinePlaceTest, AChainBuiltBottomUpIsPutInReadingOrder) {
  struct Case {
    const char* name;
    float y2;
    bool reversed;
  };
  for (const Case& c : {Case{"12-point steps up", 114, true}, Case{"one step of 1.5", 101.5f, false}}) {
    Reopen(TextAt(50, 100, "three") + TextAt(50, c.y2, "two") + TextAt(50, 128, "one"));
    XQGalley* g = Galley(XQRect{140, 40, 80, 350});
    ASSERT_NE(g, nullptr) << c.name;
    std::vector<XQTextLine*> lines = Lines(g);
    ASSERT_EQ(lines.size(), 3u) << c.name;
    ASSERT_EQ(xqTLAppendControl(lines[0], kXQCharLineBreak), 0);
    SDF::Obj* dict = xqTLSetParaDict(lines[2], nullptr);
    ASSERT_NE(dict, nullptr) << c.name;
    ASSERT_EQ(xqTLNormalisePara(lines[1]), c.reversed ? 1 : 0) << c.name;
    if (!c.reversed) {
      EXPECT_EQ(Texts(g->firstLine), (std::vector<std::string>{"three", "two", "one"})) << c.name;
      continue;
    }
    EXPECT_EQ(g->firstLine, lines[2]) << c.name;
    EXPECT_EQ(Texts(g->firstLine), (std::vector<std::string>{"one", "two", "three"})) << c.name;
    // The old line ends are spaces; the paragraph ends at the new last line.
    EXPECT_FALSE(xqTLEndsPara(lines[2])) << c.name;
    EXPECT_FALSE(xqTLEndsBreak(lines[0])) << c.name;
    EXPECT_TRUE(xqTLEndsPara(lines[0])) << c.name;
    EXPECT_EQ(xqTLParaDict(lines[0]), dict) << c.name;
    EXPECT_EQ(lines[0]->next, nullptr) << c.name;
    EXPECT_EQ(lines[1]->prev, lines[2]) << c.name;
  }
  EXPECT_EQ(xqTLNormalisePara(nullptr), 0);
}

TEST_F(TextLinePlaceTest, ParagraphsOfOneStyleShareTheSpaceAfterMeasuredMostOften) {
  // Gaps of 6, 10 and 6 beyond a fixed leading of 14 after the first three
  // paragraphs, which share one dictionary; the fourth has its own.
  Open(TextAt(50, 300, "one") + TextAt(50, 280, "two") + TextAt(50, 256, "three") + TextAt(50, 236, "four"));
  XQGalley* g = Galley(XQRect{320, 40, 200, 350});
  ASSERT_NE(g, nullptr);
  std::vector<XQTextLine*> lines = Lines(g);
  ASSERT_EQ(lines.size(), 4u);
  EndParas(lines);
  SDF::Obj* shared = xqTLParaDict(lines[0]);
  ASSERT_NE(shared, nullptr);
  shared->PutName("LeadingMode", "Exactly");
  shared->PutNumber("Leading", 14);
  shared->PutNumber("SpaceAfter", 0);
  xqTLSetParaDict(lines[1], shared);
  xqTLSetParaDict(lines[2], shared);
  SDF::Obj* own = xqTLParaDict(lines[3]);
  ASSERT_NE(own, shared);
  own->PutName("LeadingMode", "Exactly");
  own->PutNumber("Leading", 14);
  own->PutNumber("SpaceAfter", 3);
  ASSERT_EQ(xqTLChainNormaliseSpaceAfter(lines[2]), 0);
  EXPECT_NEAR(xqTLParaGetNumber(lines[0], "SpaceAfter"), 6, 1e-3);
  EXPECT_NEAR(xqTLParaGetNumber(lines[1], "SpaceAfter"), 6, 1e-3);
  // The last paragraph has nothing after it to measure.
  EXPECT_NEAR(xqTLParaGetNumber(lines[3], "SpaceAfter"), 3, 1e-3);
  EXPECT_EQ(xqTLChainNormaliseSpaceAfter(nullptr), 0);
}

// Space after or before a paragraph moves the lines below it down, as far
// as its galley's end and marked moved; the next galley of the chain keeps
// its lines where they stand.
TEST_F(TextLinePlaceTest, SpaceAroundAParagraphMovesTheLinesBelowItInItsGalleyOnly) {
  struct Case {
    const char* name;
    int para;     // the line of the paragraph changed
    bool before;  // space before, else after
    std::vector<bool> moves;  // each line of the first galley
  };
  const Case cases[] = {
      {"after the first", 0, false, {false, true, true}},
      {"after the last", 2, false, {false, false, false}},
      {"before the second", 1, true, {false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(TextAt(50, 300, "one") + TextAt(50, 286, "two") + TextAt(50, 272, "three") + TextAt(50, 150, "four"));
    std::vector<XQGalley*> g = Galleys({{XQRect{320, 40, 240, 300}, 3}, {XQRect{170, 40, 120, 300}, 1}});
    ASSERT_EQ(g.size(), 2u);
    std::vector<XQTextLine*> lines = Lines(g[0]);
    ASSERT_EQ(lines.size(), 3u);
    EndParas(lines);
    XQTextLine* next = g[1]->firstLine;
    ASSERT_EQ(lines[2]->next, next);
    std::vector<float> was;
    for (XQTextLine* l : lines) {
      was.push_back(l->baseline);
      l->moved = 0;
    }
    const float next_was = next->baseline;
    next->moved = 0;
    const int status = c.before ? xqTLParaApplySpaceBefore(lines[size_t(c.para)], 10)
                                : xqTLParaApplySpaceAfter(lines[size_t(c.para)], 10);
    ASSERT_EQ(status, 0);
    for (size_t k = 0; k < lines.size(); ++k) {
      EXPECT_NEAR(lines[k]->baseline, was[k] - (c.moves[k] ? 10 : 0), 1e-3) << k;
      EXPECT_EQ(lines[k]->moved, c.moves[k] ? 1 : 0) << k;
    }
    EXPECT_EQ(next->baseline, next_was);
    EXPECT_EQ(next->moved, 0);
  }
}

TEST_F(TextLinePlaceTest, InvisibleTextIsShownForEditingAndHiddenAgain) {
  Open("BT 3 Tr /F1 12 Tf 50 300 Td (hidden) Tj ET\nBT 0 Tr /F1 12 Tf 50 280 Td (shown) Tj ET\n"
       "BT 1 Tr /F1 12 Tf 50 260 Td (outline) Tj ET\nBT 7 Tr /F1 12 Tf 50 240 Td (clip) Tj ET\n"
       "BT 5 Tr /F1 12 Tf 50 220 Td (strokeclip) Tj ET\n");
  std::vector<XQTextVisual*> texts;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_TEXT) texts.push_back(reinterpret_cast<XQTextVisual*>(v));
  }
  ASSERT_EQ(texts.size(), 5u);
  auto modes = [&]() {
    std::vector<int> out;
    for (XQTextVisual* t : texts) out.push_back(xqTextRenderMode(t));
    return out;
  };
  ASSERT_EQ(modes(), (std::vector<int>{3, 0, 1, 7, 5}));
  const int steps = xqDocUndoCount(doc);
  EXPECT_EQ(xqTLTextObjectsSetKind(page, xqPageFirstVisual(page), 0), 4);
  EXPECT_EQ(modes(), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  // Shown twice, the mode each was shown from stays: outline and clip text
  // get theirs back with the invisible.
  EXPECT_EQ(xqTLTextObjectsSetKind(page, xqPageFirstVisual(page), 0), 0);
  EXPECT_EQ(xqTLTextObjectsSetKind(page, xqPageFirstVisual(page), 1), 4);
  EXPECT_EQ(modes(), (std::vector<int>{3, 0, 1, 7, 5}));
  EXPECT_EQ(xqTLTextObjectsSetKind(page, xqPageFirstVisual(page), 1), 0);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(modes(), (std::vector<int>{0, 0, 0, 0, 0}));
  EXPECT_EQ(xqTLTextObjectsSetKind(nullptr, nullptr, 0), 0);
}

TEST_F(TextLinePlaceTest, LineEndsTextFormsAndWalksPastLineEnds) {
  Open(TextAt(50, 300, "word- ") + TextAt(50, 286, "shy\\255") + TextAt(50, 272, " two words") + TextAt(50, 258, "-"));
  XQGalley* g = Galley(XQRect{320, 40, 200, 350});
  ASSERT_NE(g, nullptr);
  std::vector<XQTextLine*> lines = Lines(g);
  ASSERT_EQ(lines.size(), 4u);
  XQTextLine* shy = lines[1];
  ASSERT_EQ(shy->count, 4);
  SDF::Obj* dict = static_cast<SDF::Obj*>(xqDocGetKyvDoc(doc)->GetSDFDoc()->CreateIndirectDict());
  dict->PutNumber("SoftHyphen", 1);
  shy->chars[3]->header.dict = dict;
  struct Case {
    XQTextLine* line;
    bool hyphen, soft;
  };
  for (const Case& c : {Case{lines[0], true, false}, Case{shy, true, true}, Case{lines[2], false, false}, Case{lines[3], false, false}}) {
    EXPECT_EQ(xqTLEndsHyphen(c.line), c.hyphen) << LineText(c.line);
    EXPECT_EQ(xqTLEndsSoftHyphen(c.line), c.soft) << LineText(c.line);
  }
  EXPECT_EQ(xqTLUnicodeAt(shy, 0), uint32_t('s'));
  EXPECT_EQ(xqTLUnicodeAt(shy, 4), 0u);
  EXPECT_EQ(xqTLUnicodeAt(shy, -1), 0u);
  EXPECT_TRUE(xqTLIsSoftHyphenAt(shy, 100));
  ichar* word = xqTLGetFirstWord(lines[2]);
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(test::Utf8(word), "two");
  std::free(word);
  for (int i : {1, 2}) {
    ichar* one = xqTLGetUnicharStr(lines[2], i);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(test::Utf8(one), i == 1 ? "t" : "w");
    std::free(one);
  }
  EXPECT_EQ(xqTLGetUnicharStr(lines[2], 100), nullptr);
  EXPECT_EQ(xqTLGetUnicharStr(lines[2], -1), nullptr);
  char* text = xqTLGetText(lines[2]);
  EXPECT_STREQ(text, " two words");
  std::free(text);
  text = xqTLGetText(nullptr);
  EXPECT_STREQ(text, "(NULL)");
  std::free(text);

  // A forced break ends "shy", a paragraph end the third line.
  ASSERT_EQ(xqTLAppendControl(shy, kXQCharLineBreak), 0);
  EndParas({lines[2]});
  EXPECT_TRUE(xqTLChainHasBreak(lines[0]));
  EXPECT_FALSE(xqTLChainHasBreak(lines[2]));
  EXPECT_TRUE(xqTLIsLineFeedAt(lines[2], 1000));
  EXPECT_FALSE(xqTLIsLineFeedAt(shy, 1000));
  // From "y": the soft hyphen and the break are passed; and back again.
  XQTextLine* at = shy;
  int index = 2;
  ASSERT_TRUE(xqTLNextTextPos(&at, &index));
  EXPECT_EQ(at, lines[2]);
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(xqTLPrevTextPos(&at, &index));
  EXPECT_EQ(at, shy);
  EXPECT_EQ(index, 2);
  // Past the last paragraph end there is nothing.
  at = lines[3];
  index = lines[3]->count - 1;
  EXPECT_FALSE(xqTLNextTextPos(&at, &index));
  EXPECT_FALSE(xqTLNextTextPos(nullptr, &index));
}

TEST_F(TextLinePlaceTest, TextNotesAreTextAnnotationsWithANoteIcon) {
  Open(TextAt(50, 300, "x"));
  auto annot = [&](const char* subtype, const char* name) {
    SDF::Obj* d = static_cast<SDF::Obj*>(xqDocGetKyvDoc(doc)->GetSDFDoc()->CreateIndirectDict());
    d->PutName("Subtype", subtype);
    if (name) d->PutName("Name", name);
    return d;
  };
  struct Case {
    const char* subtype;
    const char* name;
    bool text, note;
  };
  const Case cases[] = {{"Text", nullptr, true, true},    {"Text", "Comment", true, true}, {"Text", "Paragraph", true, true},
                        {"Text", "Circle", true, false},  {"Text", "note", true, false},   {"FreeText", nullptr, false, false}};
  for (const Case& c : cases) {
    SDF::Obj* a = annot(c.subtype, c.name);
    EXPECT_EQ(xqTLIsTextAnnot(a), c.text) << c.subtype << " " << (c.name ? c.name : "-");
    EXPECT_EQ(xqTLIsTextNoteAnnot(a), c.note) << c.subtype << " " << (c.name ? c.name : "-");
  }
  EXPECT_FALSE(xqTLIsTextNoteAnnot(nullptr));
}

TEST_F(TextLinePlaceTest, ALinesExtentCoversWhereItWasSinceItWasLastAsked) {
  Open(TextAt(50, 300, "moved") + TextAt(50, 286, "para"));
  XQGalley* g = Galley(XQRect{320, 40, 200, 350});
  ASSERT_NE(g, nullptr);
  XQTextLine* line = g->firstLine;
  XQRect r{};
  ASSERT_EQ(xqTLGetExtent(line, &r), 1);  // what it held from its making
  ASSERT_EQ(xqTLShiftLine(line, 400, 0), 0);
  line->changed = 0;
  ASSERT_EQ(xqTLGetExtent(line, &r), 1);
  EXPECT_LE(r.left, 40);   // the frame
  EXPECT_GE(r.right, 450); // the line's new place
  EXPECT_NEAR(line->damageBox.left, line->lastBox.left, 1e-4);
  // Asked again, the old place is gone from the line's own boxes.
  XQRect again{};
  line->galley = nullptr;
  ASSERT_EQ(xqTLGetExtent(line, &again), 1);
  EXPECT_GE(again.left, 440);
  line->galley = &g->group.header;
  EXPECT_EQ(xqTLGetExtent(nullptr, &r), 0);
  // The paragraph's first line is marked, from any of its lines.
  EndParas({line->next});
  xqTLMarkParaChanged(line->next);
  EXPECT_EQ(line->changed, 1);
}

// A replace measures the line of its new text once, after the range's
// deletion: the line's box, corners and character union are those a
// measure of the line as it now stands gives, and so is the mark of its
// last character, whether or not a reflow follows, the new text longer,
// shorter or none, the range on one line or over two.
TEST_F(TextLinePlaceTest, AReplacedLineStandsMeasuredAsItNowReads) {
  struct Case {
    const char* name;
    int fromLine, from, toLine, to;
    const char16_t* text;
    int reflowMode;
  };
  const Case cases[] = {
      {"longer, no reflow", 0, 4, 0, 6, u"tiger cub", 0},
      {"shorter, no reflow", 0, 4, 0, 6, u"ox", 0},
      {"none, no reflow", 0, 4, 0, 7, u"", 0},
      {"at the line's end, no reflow", 0, 12, 0, 14, u"rugs ", 0},
      {"over two lines, no reflow", 0, 12, 1, 2, u"rug then", 0},
      {"longer, reflowed", 0, 4, 0, 6, u"tiger cub", 2},
      {"over two lines, reflowed", 0, 12, 1, 2, u"rug then", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(TextAt(50, 300, "the cat on mat ") + TextAt(50, 286, "and dog"));
    XQGalley* g = Galley(XQRect{320, 40, 200, 350});
    ASSERT_NE(g, nullptr);
    XQTextLine* l0 = g->firstLine;
    ASSERT_NE(l0, nullptr);
    ASSERT_NE(l0->next, nullptr);
    XQTextLine* lines[] = {l0, l0->next};
    XQTextSelection* range = xqTLSelectionFromPositions(lines[c.fromLine], c.from, lines[c.toLine], c.to);
    ASSERT_NE(range, nullptr);
    xqReplaceInfo* info = xqReplaceInfoCreate();
    ASSERT_NE(info, nullptr);
    info->replacement = c.text;
    info->hasReplacement = true;
    info->reflowMode = c.reflowMode;
    EXPECT_EQ(xqReplaceAlterRange(range, info), 0);
    xqTLSelectFree(range);
    xqReplaceInfoFree(info);
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 8; l = l->next, ++walked) {
      SCOPED_TRACE(walked);
      XQPoint quad[4];
      std::memcpy(quad, l->quad, sizeof(quad));
      const XQRect box = l->bbox, last = l->lastBox;
      std::vector<uint8_t> marks;
      for (int i = 0; i < l->count; ++i) marks.push_back(l->chars[i]->header.ignored);
      xqTLComputeBBox(l);
      EXPECT_EQ(std::memcmp(quad, l->quad, sizeof(quad)), 0);
      EXPECT_EQ(std::memcmp(&box, &l->bbox, sizeof(box)), 0);
      EXPECT_EQ(std::memcmp(&last, &l->lastBox, sizeof(last)), 0);
      for (int i = 0; i < l->count; ++i) EXPECT_EQ(marks[size_t(i)], l->chars[i]->header.ignored) << i;
    }
    EXPECT_GE(walked, 1);
  }
}

// The union of a line's character boxes is taken one box after another as
// Unite takes two: an empty box gives way to the next, an empty one adds
// nothing, and ties, values not numbers and boxes set either way round
// give what that order gives, bit for bit. Every character's mark but the
// last is cleared.
TEST_F(TextLinePlaceTest, ALinesBoxesAreUnitedOneAfterAnotherAsTwoAreUnited) {
  Open(TextAt(50, 300, "moved"));
  XQGalley* g = Galley(XQRect{320, 40, 200, 350});
  ASSERT_NE(g, nullptr);
  XQTextLine* line = g->firstLine;
  ASSERT_EQ(line->count, 5);
  const float nan = std::nanf("");
  const auto bits = [](const XQRect& r) {
    return std::vector<uint32_t>{std::bit_cast<uint32_t>(r.top), std::bit_cast<uint32_t>(r.left),
                                 std::bit_cast<uint32_t>(r.bottom), std::bit_cast<uint32_t>(r.right)};
  };
  const auto empty = [](const XQRect& r) { return r.top == r.bottom && r.left == r.right; };
  struct Case {
    std::vector<XQRect> boxes;
    bool onePoint;  // every glyph's corners at one point: the line's own box is empty
  };
  const Case cases[] = {
      {{{310, 52, 298, 58}, {309, 58, 297, 64}, {311, 64, 298, 70}, {310, 70, 297, 76}, {309, 76, 296, 82}}, false},
      // Empty boxes (a point, a zero box) among others, first and last.
      {{{0, 0, 0, 0}, {309, 58, 297, 64}, {300, 60, 300, 60}, {310, 70, 297, 76}, {0, 0, 0, 0}}, false},
      {{{0, 0, 0, 0}, {309, 58, 297, 64}, {300, 60, 300, 60}, {310, 70, 297, 76}, {0, 0, 0, 0}}, true},
      // Boxes set upside down and backwards, their union closing up to
      // none after the first two, and a wide one past the line's own box.
      {{{1.5f, 500, 1.5f, 3}, {1, 4, 2, 4}, {2, 1000, 2, 1000}, {-5, 900, 800, 1}, {310, 52, 298, 58}}, true},
      {{{1.5f, 500, 1.5f, 3}, {1, 4, 2, 4}, {2, 1000, 2, 1000}, {-5, 900, 800, 1}, {310, 52, 298, 58}}, false},
      // Signed zeros tied, then values not numbers in each place.
      {{{0.0f, -0.0f, -0.0f, 0.0f}, {-0.0f, 0.0f, 0.0f, -0.0f}, {nan, 55, 290, nan}, {320, nan, nan, 70}, {nan, nan, nan, nan}},
       true},
      {{{nan, nan, nan, nan}, {305, 60, 300, 66}, {-0.0f, 0.0f, 0.0f, -0.0f}, {0.0f, -0.0f, -0.0f, 0.0f}, {315, 40, 290, 90}},
       true},
      {{{nan, nan, nan, nan}, {305, 60, 300, 66}, {-0.0f, 0.0f, 0.0f, -0.0f}, {0.0f, -0.0f, -0.0f, 0.0f}, {315, 40, 290, 90}},
       false},
  };
  std::vector<std::vector<XQPoint>> quads;
  for (int i = 0; i < line->count; ++i) quads.emplace_back(line->chars[i]->header.quad, line->chars[i]->header.quad + 4);
  for (size_t k = 0; k < std::size(cases); ++k) {
    for (int i = 0; i < line->count; ++i) {
      XQVisual& c = line->chars[i]->header;
      for (int q = 0; q < 4; ++q) c.quad[q] = cases[k].onePoint ? XQPoint{60, 300} : quads[size_t(i)][size_t(q)];
      c.bbox = cases[k].boxes[size_t(i)];
      c.ignored = 1;
    }
    xqTLComputeBBox(line);
    XQRect want = xqBoundsOf<XQRect>(std::span<const XQPoint, 4>(line->quad, 4));
    EXPECT_EQ(empty(want), cases[k].onePoint) << "case " << k;
    for (const XQRect& b : cases[k].boxes) {
      if (empty(want)) {
        want = b;
      } else if (!empty(b)) {
        want = {std::max(want.top, b.top), std::min(want.left, b.left), std::min(want.bottom, b.bottom),
                std::max(want.right, b.right)};
      }
    }
    EXPECT_EQ(bits(line->lastBox), bits(want)) << "case " << k;
    for (int i = 0; i < line->count; ++i) {
      EXPECT_EQ(line->chars[i]->header.ignored, i + 1 < line->count ? 0 : 1) << "case " << k << " char " << i;
    }
  }
}

TEST_F(TextLinePlaceTest, AStoredGalleySaysWhetherItIsTextPlus) {
  Open(TextAt(50, 300, "x"));
  auto stored = [&](int id, int text_plus) {
    SDF::Obj* d = static_cast<SDF::Obj*>(xqDocGetKyvDoc(doc)->GetSDFDoc()->CreateIndirectDict());
    d->PutName("Type", "Galley");
    d->PutNumber("ID", id);
    if (text_plus >= 0) d->PutBool("TextPlus", text_plus != 0);
    xqTLGalleyRegisterStored(doc, d);
  };
  stored(7, 1);
  stored(8, 0);
  stored(9, -1);
  EXPECT_EQ(xqTLGalleyIsTextPlus(page, 7), 1);
  EXPECT_EQ(xqTLGalleyIsTextPlus(page, 8), 0);
  EXPECT_EQ(xqTLGalleyIsTextPlus(page, 9), 0);
  EXPECT_EQ(xqTLGalleyIsTextPlus(page, 10), 0);
  EXPECT_EQ(xqTLGalleyIsTextPlus(page, 0), 0);
  EXPECT_EQ(xqTLGalleyIsTextPlus(nullptr, 7), 0);
}


// pdflib-us_constitution writes all its text with "1 Tf" and the size in
// the matrix (9.75 for the body, 12 for the section heads, 24 for the
// article's): the sizes the lines are weighed by are those, and a head
// differs from the body it stands over. Counted by the Tf size, every line
// was 1 point and alike with the next.
TEST(ParaFixCorpusTest, TheLinesOfATextWrittenAtOnePointWeighByTheirShownSizes) {
  KYV_REQUIRE_CORPUS();
  const std::string corpus = kyv::testing::CorpusPath("pdflib-us_constitution.pdf");
  XQDoc* doc = xqDocOpen(corpus.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 1);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  // The left column's lines, top down, the text objects of each its words.
  std::vector<std::pair<float, std::vector<XQVisual*>>> rows;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if (v->type != XQ_VIS_TEXT || !t->string || t->string->length == 0 || xqTLIsControlChar(t)) continue;
    const XQChar& c = t->string->chars[0];
    if (c.x0 > 300) continue;
    auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return std::fabs(r.first - c.y0) < 2; });
    if (row == rows.end()) {
      rows.push_back({c.y0, {}});
      row = rows.end() - 1;
    }
    if (!row->second.empty()) row->second.push_back(nullptr);
    row->second.push_back(v);
  }
  std::vector<XQTextLine*> lines;
  for (auto& [y, run] : rows) {
    XQTextLine* l = xqTLCreate(page, run.data(), int(run.size()), nullptr);
    ASSERT_NE(l, nullptr);
    if (!lines.empty()) xqTLLink(lines.back(), l);
    lines.push_back(l);
  }
  const auto find = [&](const std::string& start) -> size_t {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (LineText(lines[i]).rfind(start, 0) == 0) return i;
    }
    return lines.size();
  };
  const auto size_of = [](XQTextLine* l) {
    float size = 0;
    xqTLGetMostCommonFontOfLine(l, &size);
    return size;
  };
  // The article's head, its first section's, and that section's body.
  const size_t article = find("Article. I.");
  const size_t body = article + 2;
  ASSERT_LT(body + 1, lines.size());
  ASSERT_EQ(LineText(lines[article + 1]).rfind("SECTION. 1.", 0), 0u);
  EXPECT_NEAR(size_of(lines[article]), 24, 1e-3);
  EXPECT_NEAR(size_of(lines[article + 1]), 12, 1e-3);
  EXPECT_NEAR(size_of(lines[body]), 9.75, 1e-3);
  float size = 0;
  EXPECT_NE(xqTLGetMostCommonFont(lines.front(), &size), nullptr);
  EXPECT_NEAR(size, 9.75, 1e-3);
  // Two heads of other sizes; the body's first two lines, ragged by
  // fifteen points, more than a quarter of 9.75.
  EXPECT_EQ(xqTLLinesAlike(lines[article], lines[article + 1]), 1);
  EXPECT_EQ(xqTLLinesAlike(lines[article + 1], lines[article + 2]), 1);
  EXPECT_EQ(xqTLLinesAlike(lines[body], lines[body + 1]), 0);
  xqPageRelease(page);
  xqDocFree(doc);
}

TEST_F(TextLinePlaceTest, AParagraphSettingSetAgainTakesItsNewValueAndLeavesAReferencedValueAlone) {
  Open("BT /F1 12 Tf 50 300 Td (one two) Tj ET\n");
  XQGalley* g = Galley(XQRect{320, 40, 200, 300});
  ASSERT_NE(g, nullptr);
  XQTextLine* first = g->firstLine;
  SDF::Obj* para = xqTLSetParaDict(first, nullptr);
  ASSERT_NE(para, nullptr);
  ASSERT_EQ(xqTLParaSetNumber(first, "SpaceAfter", 3), 0);
  ASSERT_EQ(xqTLParaSetName(first, "LeadingMode", "Auto"), 0);
  const int entries = para->Size();

  // Set again: the new values read back, no entry is added, the paragraph
  // is marked for writing.
  first->changed = 0;
  ASSERT_EQ(xqTLParaSetNumber(first, "SpaceAfter", 4.25f), 0);
  EXPECT_TRUE(first->changed);
  first->changed = 0;
  ASSERT_EQ(xqTLParaSetName(first, "LeadingMode", "Exactly"), 0);
  EXPECT_TRUE(first->changed);
  EXPECT_FLOAT_EQ(xqTLParaGetNumber(first, "SpaceAfter"), 4.25f);
  EXPECT_STREQ(xqTLParaGetName(first, "LeadingMode"), "Exactly");
  EXPECT_EQ(para->Size(), entries);
  // The same value again changes nothing.
  first->changed = 0;
  ASSERT_EQ(xqTLParaSetNumber(first, "SpaceAfter", 4.25f), 0);
  ASSERT_EQ(xqTLParaSetName(first, "LeadingMode", "Exactly"), 0);
  EXPECT_FALSE(first->changed);

  // Values held through references: the paragraph takes values of its own,
  // and the objects referred to (which others may share) stay as they were.
  SDF::SDFDoc* sdf = para->GetDoc();
  ASSERT_NE(sdf, nullptr);
  SDF::Obj* number = sdf->CreateIndirect(new SDF::Number(7));
  SDF::Obj* name = sdf->CreateIndirectName("Auto");
  para->Put("Leading", number);
  para->Put("LeadingMode", name);
  ASSERT_EQ(xqTLParaSetNumber(first, "Leading", 9), 0);
  ASSERT_EQ(xqTLParaSetName(first, "LeadingMode", "AtLeast"), 0);
  EXPECT_FLOAT_EQ(xqTLParaGetNumber(first, "Leading"), 9);
  EXPECT_STREQ(xqTLParaGetName(first, "LeadingMode"), "AtLeast");
  EXPECT_EQ(number->GetNumber(), 7);
  EXPECT_STREQ(name->GetName(), "Auto");
}

}  // namespace
}  // namespace kyv::Qestra
