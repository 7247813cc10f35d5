// Synthetic bold: overprinted copies of a glyph merged into one marked
// glyph, what stops a merge, and the copies drawn again at save.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

#include "PDF/Element.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "Qestra/global/Chain.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlbold.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "support/CommandLine.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

std::string PagePdf(const std::string& content) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// "Bold" drawn with each state (colour, font, place), then "plain".
std::string Overprinted(const std::vector<std::string>& draws, const std::string& between = "") {
  std::string content;
  for (size_t i = 0; i < draws.size(); ++i) {
    if (i == 1) content += between;
    content += "BT " + draws[i] + " (Bold) Tj ET\n";
  }
  return content + "BT 0 g /F1 10 Tf 72 650 Td (plain) Tj ET\n";
}

struct Glyph {
  char ch;
  float x;
  bool bold;
};

// The page's glyphs in page order.
std::vector<Glyph> Glyphs(XQPage* page) {
  std::vector<Glyph> out;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    for (int i = 0; t->string && i < t->string->length; ++i) {
      out.push_back({char(t->string->chars[i].code), t->string->chars[i].x0, t->syntheticBold != 0});
    }
  }
  return out;
}

// The glyphs the page's content draws, copies and all (a page read takes
// the engine's copies of a marked character as its weight), each with
// where it starts.
std::vector<Glyph> Drawn(XQPage* page) {
  std::vector<Glyph> out;
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(xqPageGetDict(page));
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_text) continue;
    const UInt8* data = e->GetTextData();
    const double* positions = e->GetCharPositions();
    const Common::Matrix2D to_page = e->GetCTM() * e->GetTextMatrix();
    for (Int32 i = 0; data && positions && i < e->GetCharCount() && i < e->GetTextDataSize(); ++i) {
      double x = positions[2 * i], y = positions[2 * i + 1];
      to_page.Mult(x, y);
      out.push_back({char(data[i]), float(x), false});
    }
  }
  reader.End();
  return out;
}

int CountOf(const std::vector<Glyph>& glyphs, char ch) {
  return int(std::count_if(glyphs.begin(), glyphs.end(), [&](const Glyph& g) { return g.ch == ch; }));
}

class BoldTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    xqSetDetectSyntheticBold(1);
  }
  void TearDown() override {
    Close();
    xqSetDetectSyntheticBold(0);
    XqdTest::TearDown();
  }
  XQPage* Open(const std::string& file) {
    Close();
    doc = xqDocOpen(file.c_str());
    if (!doc) return nullptr;
    page = xqDocGetPage(doc, 0);
    return page && xqPageLoadContent(page) == 0 ? page : nullptr;
  }
  XQPage* OpenContent(const std::string& content) {
    return Open(WriteTemp("xqd_bold.pdf", PagePdf(content)));
  }
  void Close() {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

TEST_F(BoldTest, AWordDrawnThreeTimesBecomesOneWordOfMarkedCharacters) {
  ASSERT_NE(OpenContent(Overprinted({"0 g /F1 10 Tf 72 700 Td", "0 g /F1 10 Tf 72.3 700 Td", "0 g /F1 10 Tf 72.6 700 Td"})), nullptr);
  ASSERT_EQ(CountOf(Glyphs(page), 'B'), 3);
  EXPECT_EQ(xqTLDetectSyntheticBold(page), 1);
  const std::vector<Glyph> glyphs = Glyphs(page);
  std::string text;
  for (const Glyph& g : glyphs) text += g.ch;
  EXPECT_EQ(text, "Boldplain");
  for (size_t i = 0; i < glyphs.size(); ++i) EXPECT_EQ(glyphs[i].bold, i < 4) << i;
  EXPECT_NEAR(glyphs[0].x, 72, 0.01);  // the first drawn is kept
  // Nothing is left to merge.
  EXPECT_EQ(xqTLDetectSyntheticBold(page), 0);
}

TEST_F(BoldTest, MoreCopiesThanAListHoldsStillEndAsOneGlyph) {
  std::string content;
  for (int i = 0; i < 150; ++i) content += "BT 0 g /F1 10 Tf " + std::to_string(72 + 0.001 * i) + " 700 Td (B) Tj ET\n";
  ASSERT_NE(OpenContent(content), nullptr);
  ASSERT_EQ(CountOf(Glyphs(page), 'B'), 150);
  EXPECT_EQ(xqTLDetectSyntheticBold(page), 1);
  const std::vector<Glyph> glyphs = Glyphs(page);
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_TRUE(glyphs[0].bold);
}

// The glyph quads a search cuts from the caller's pool are given back: a
// thousand searches leave the pool no larger than one does.
TEST_F(BoldTest, SearchingForCopiesLeavesThePoolAsItFoundIt) {
  ASSERT_NE(OpenContent(Overprinted({"0 g /F1 10 Tf 72 700 Td", "0 g /F1 10 Tf 72.3 700 Td"})), nullptr);
  auto* first = reinterpret_cast<XQTextVisual*>(xqPageFirstVisual(page));
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->header.type, XQ_VIS_TEXT);
  yzvChain* pool = yzvChainBlockCreate(8192);
  ASSERT_NE(pool, nullptr);
  void* kept = yzvChainAllocr(pool, 64, __FILE__, __LINE__);
  std::memset(kept, 0x5A, 64);
  auto blocks = [&] {
    int n = 0;
    for (yzvChain* b = pool; b; b = b->next) ++n;
    return n;
  };
  std::vector<XQBoldCopy> list(kXQBoldMaxCopies);
  int found = 0;
  for (int i = 0; i < 1000; ++i) {
    std::fill(list.begin(), list.end(), XQBoldCopy{});
    list[0].object = first;
    list[0].index = 0;
    found = xqTLFindBoldCopies(page, first, list.data(), pool);
  }
  EXPECT_EQ(found, 2);
  EXPECT_LE(blocks(), 2);
  // What the caller cut before stays as it was.
  EXPECT_TRUE(yzvChainContains(pool, kept));
  for (int k = 0; k < 64; ++k) ASSERT_EQ(static_cast<unsigned char*>(kept)[k], 0x5A) << k;
  yzvChainFreeAll(pool, __FILE__, __LINE__);
}

TEST_F(BoldTest, WhatStopsAMerge) {
  struct Case {
    const char* name;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"another fill colour", Overprinted({"0 g /F1 10 Tf 72 700 Td", "1 0 0 rg /F1 10 Tf 72.3 700 Td"})},
      {"a path drawn between", Overprinted({"0 g /F1 10 Tf 72 700 Td", "0 g /F1 10 Tf 72.3 700 Td"}, "0 0 1 rg 60 690 50 20 re f\n")},
      {"apart by more than a quarter of a glyph", Overprinted({"0 g /F1 10 Tf 72 700 Td", "0 g /F1 10 Tf 76 700 Td"})},
      {"another size", Overprinted({"0 g /F1 10 Tf 72 700 Td", "0 g /F1 11 Tf 72.3 700 Td"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(OpenContent(c.content), nullptr);
    EXPECT_EQ(xqTLDetectSyntheticBold(page), 0);
    EXPECT_EQ(CountOf(Glyphs(page), 'B'), 2);
  }
  // With the setting off nothing is looked for.
  xqSetDetectSyntheticBold(0);
  ASSERT_NE(OpenContent(Overprinted({"0 g /F1 10 Tf 72 700 Td", "0 g /F1 10 Tf 72.3 700 Td"})), nullptr);
  EXPECT_EQ(xqTLDetectSyntheticBold(page), 0);
  EXPECT_EQ(CountOf(Glyphs(page), 'B'), 2);
  // Nor on a page without text.
  xqSetDetectSyntheticBold(1);
  ASSERT_NE(OpenContent("0 0 1 rg 60 690 50 20 re f\n"), nullptr);
  EXPECT_EQ(xqTLDetectSyntheticBold(page), 0);
}

// The copies a word list left out over a text object it kept: those of the
// object's codes and look are taken, at one offset as the file's own copy
// (its offset along the baseline kept), at several as synthetic bold; an
// object taking none stays as it was.
TEST_F(BoldTest, AnObjectStandsForTheCopiesOfItsLookDrawnOverIt) {
  struct Case {
    const char* name;
    std::vector<std::string> copies;  // each as the draws of Overprinted
    int taken;
    uint8_t bold;
    float offset;  // of a kXQBoldTwin object's copy, page x
  };
  const std::vector<Case> cases = {
      {"one copy a little on", {"0 g /F1 10 Tf 72.24 700 Td"}, 1, kXQBoldTwin, 0.24f},
      {"one copy a little back", {"0 g /F1 10 Tf 71.8 700 Td"}, 1, kXQBoldTwin, -0.2f},
      {"the same text again at its place", {"0 g /F1 10 Tf 72 700 Td"}, 1, kXQBoldTwin, 0},
      {"two copies at one place", {"0 g /F1 10 Tf 72.3 700 Td", "0 g /F1 10 Tf 72.3 700 Td"}, 2, kXQBoldTwin, 0.3f},
      {"two copies at two places", {"0 g /F1 10 Tf 72.3 700 Td", "0 g /F1 10 Tf 72.6 700 Td"}, 2, 1, 0},
      {"one of another colour", {"1 0 0 rg /F1 10 Tf 72.3 700 Td", "0 g /F1 10 Tf 72.3 700 Td"}, 1, kXQBoldTwin, 0.3f},
      {"only one of another colour", {"1 0 0 rg /F1 10 Tf 72.3 700 Td"}, 0, 0, 0},
      {"stroked over the fill", {"0 g 1 Tr /F1 10 Tf 72.2 700 Td"}, 0, 0, 0},
      {"farther off than a byte holds", {"0 g /F1 10 Tf 73.5 700 Td"}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> draws = {"0 g /F1 10 Tf 72 700 Td"};
    draws.insert(draws.end(), c.copies.begin(), c.copies.end());
    ASSERT_NE(OpenContent(Overprinted(draws)), nullptr);
    std::vector<XQTextVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(reinterpret_cast<XQTextVisual*>(v));
    }
    ASSERT_EQ(texts.size(), draws.size() + 1);  // and "plain"
    XQTextVisual* glyph = texts[0];
    std::vector<XQTextVisual*> copies(texts.begin() + 1, texts.end() - 1);
    EXPECT_EQ(xqTLMarkOverprinted(glyph, copies.data(), int(copies.size())), c.taken);
    EXPECT_EQ(glyph->syntheticBold, c.bold);
    for (int i = 0; i < c.taken; ++i) {
      EXPECT_EQ(xqTextColourGet(&copies[size_t(i)]->fill)->c[0], 0) << "of the glyph's colour";
    }
    if (c.bold == kXQBoldTwin) {
      const XQPoint shift = xqTLTwinOffset(glyph);
      EXPECT_NEAR(shift.x, c.offset, 0.006);
      EXPECT_NEAR(shift.y, 0, 1e-4);
    }
    // A second mark takes nothing; taken back, the object is plain again.
    EXPECT_EQ(xqTLMarkOverprinted(glyph, copies.data(), int(copies.size())), 0);
    xqTLUnmarkOverprinted(glyph);
    EXPECT_EQ(glyph->syntheticBold, 0);
  }
  // A copy in a black of several inks over text in black ink shows as
  // black: it is drawn again in the glyph's black. A grey of one ink is
  // no copy of it.
  for (const auto& [ink, taken] : {std::pair<const char*, int>{"0.28 0 0.07 1 k", 1}, {"0 0 0 0.9 k", 0}}) {
    SCOPED_TRACE(ink);
    ASSERT_NE(OpenContent(Overprinted({"0 0 0 1 k /F1 10 Tf 72 700 Td", std::string(ink) + " /F1 10 Tf 72.3 700 Td"})),
              nullptr);
    std::vector<XQTextVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(reinterpret_cast<XQTextVisual*>(v));
    }
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(xqTLMarkOverprinted(texts[0], &texts[1], 1), taken);
    EXPECT_EQ(texts[0]->syntheticBold, taken ? kXQBoldTwin : 0);
  }
  // Drawn again over a panel between, the text shows where its second
  // drawing is: that is no copy.
  ASSERT_NE(OpenContent(Overprinted({"0 g /F1 10 Tf 72 700 Td", "0 g /F1 10 Tf 72 700 Td"}, "1 g 60 690 50 20 re f\n")),
            nullptr);
  {
    std::vector<XQTextVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(reinterpret_cast<XQTextVisual*>(v));
    }
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(xqTLMarkOverprinted(texts[0], &texts[1], 1), 0);
    EXPECT_EQ(texts[0]->syntheticBold, 0);
  }
  // Text an ActualText span says stands for other text keeps its glyphs,
  // the span's own or its copy's.
  for (const bool glyph_spanned : {true, false}) {
    SCOPED_TRACE(glyph_spanned ? "the glyph in a span" : "the copy in a span");
    const std::string plain = "BT 0 g /F1 10 Tf 72 700 Td (Bold) Tj ET\n";
    const std::string spanned = "/Span << /ActualText (Bold!) >> BDC BT 0 g /F1 10 Tf 72 700 Td (Bold) Tj ET EMC\n";
    ASSERT_NE(OpenContent(glyph_spanned ? spanned + plain : plain + spanned), nullptr);
    std::vector<XQTextVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(reinterpret_cast<XQTextVisual*>(v));
    }
    ASSERT_EQ(texts.size(), 2u);
    ASSERT_NE((glyph_spanned ? texts[0] : texts[1])->actualText, nullptr);
    EXPECT_EQ(xqTLMarkOverprinted(texts[0], &texts[1], 1), 0);
    EXPECT_EQ(texts[0]->syntheticBold, 0);
  }
}

// A copy drawn just before an object in another fill, its codes in its
// font and size a little off it either way, is the object's shadow: the
// object stands for it, no bolder for it, with the shadow's fill and its
// offset (which follows the object's size). A copy of the object's own
// look drawn before it, or one over it, another size, one too far off or
// one with a painting between is no shadow.
TEST_F(BoldTest, ACopyDrawnJustBeforeInAnotherFillIsTheObjectsShadow) {
  struct Case {
    const char* name;
    std::string copy;  // drawn before the object "0 g /F1 10 Tf 72 700 Td"
    std::string between;
    int taken;
    float dx, dy, grey;
  };
  const std::vector<Case> cases = {
      {"grey, a point right and down", "0.6 g /F1 10 Tf 73 699 Td", "", 1, 1, -1, 0.6f},
      {"grey, half a point left and up", "0.6 g /F1 10 Tf 71.5 700.5 Td", "", 1, -0.5f, 0.5f, 0.6f},
      {"red, at the same place", "1 0 0 rg /F1 10 Tf 72 700 Td", "", 1, 0, 0, 1},
      {"black again (the object's own look)", "0 g /F1 10 Tf 73 699 Td", "", 0, 0, 0, 0},
      {"another size", "0.6 g /F1 11 Tf 73 699 Td", "", 0, 0, 0, 0},
      {"farther off than a byte holds", "0.6 g /F1 10 Tf 73.5 699 Td", "", 0, 0, 0, 0},
      {"a path painted between", "0.6 g /F1 10 Tf 73 699 Td", "0 0 1 rg 60 690 50 20 re f\n", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(OpenContent(Overprinted({c.copy, "0 g /F1 10 Tf 72 700 Td"}, c.between)), nullptr);
    std::vector<XQTextVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(reinterpret_cast<XQTextVisual*>(v));
    }
    ASSERT_EQ(texts.size(), 3u);  // the copy, the object, "plain"
    XQTextVisual* glyph = texts[1];
    // Without the page to keep it in, no shadow is taken.
    EXPECT_EQ(xqTLMarkOverprinted(glyph, &texts[0], 1), 0);
    EXPECT_EQ(xqTLMarkOverprinted(glyph, &texts[0], 1, page), c.taken);
    EXPECT_EQ(glyph->syntheticBold, 0);
    EXPECT_EQ(xqTLHasShadow(glyph), c.taken == 1);
    if (c.taken != 1) continue;
    const XQPoint shift = xqTLShadowOffset(glyph);
    EXPECT_NEAR(shift.x, c.dx, 0.006);
    EXPECT_NEAR(shift.y, c.dy, 0.006);
    EXPECT_NEAR(xqTextColourGet(&glyph->shadow->fill)->c[0], c.grey, 1e-4);
    // Shown twice as large, the shadow stands twice as far off.
    glyph->size *= 2;
    EXPECT_NEAR(xqTLShadowOffset(glyph).x, 2 * c.dx, 0.012);
    glyph->size /= 2;
    // Marked once only; taken back, the object is plain again.
    EXPECT_EQ(xqTLMarkOverprinted(glyph, &texts[0], 1, page), 0);
    xqTLUnmarkOverprinted(glyph);
    EXPECT_FALSE(xqTLHasShadow(glyph));
  }
  // Drawn over the object, a grey copy is no shadow of it.
  ASSERT_NE(OpenContent(Overprinted({"0 g /F1 10 Tf 72 700 Td", "0.6 g /F1 10 Tf 73 699 Td"})), nullptr);
  {
    std::vector<XQTextVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(reinterpret_cast<XQTextVisual*>(v));
    }
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(xqTLMarkOverprinted(texts[0], &texts[1], 1, page), 0);
    EXPECT_FALSE(xqTLHasShadow(texts[0]));
  }
  // A shadow under a word drawn three times to look bold: the word stands
  // for all of them, bold and shadowed.
  ASSERT_NE(OpenContent(Overprinted({"0.6 g /F1 10 Tf 73 699 Td", "0 g /F1 10 Tf 72 700 Td", "0 g /F1 10 Tf 72.3 700 Td",
                                     "0 g /F1 10 Tf 72.6 700 Td"})),
            nullptr);
  {
    std::vector<XQTextVisual*> texts;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) texts.push_back(reinterpret_cast<XQTextVisual*>(v));
    }
    ASSERT_EQ(texts.size(), 5u);
    std::vector<XQTextVisual*> copies = {texts[0], texts[2], texts[3]};
    EXPECT_EQ(xqTLMarkOverprinted(texts[1], copies.data(), 3, page), 3);
    EXPECT_EQ(texts[1]->syntheticBold, 1);
    EXPECT_TRUE(xqTLHasShadow(texts[1]));
  }
}

TEST_F(BoldTest, AMarkedCharacterIsWrittenAsThreeCopiesAFiftiethOfItsSizeApart) {
  ASSERT_NE(OpenContent(Overprinted({"0 g /F1 10 Tf 72 700 Td", "0 g /F1 10 Tf 72.3 700 Td", "0 g /F1 10 Tf 72.6 700 Td"})), nullptr);
  ASSERT_EQ(xqTLDetectSyntheticBold(page), 1);
  const std::string saved = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_bold_saved.pdf";
  ASSERT_EQ(xqDocSave(doc, saved.c_str()), 0);
  ASSERT_NE(Open(saved), nullptr);
  std::vector<Glyph> glyphs = Drawn(page);
  std::vector<float> xs;
  for (const Glyph& g : glyphs) {
    if (g.ch == 'B') xs.push_back(g.x);
  }
  ASSERT_EQ(xs.size(), 3u);
  std::sort(xs.begin(), xs.end());
  EXPECT_NEAR(xs[0], 72 - 0.2, 0.01);
  EXPECT_NEAR(xs[1], 72, 0.01);
  EXPECT_NEAR(xs[2], 72 + 0.2, 0.01);
  EXPECT_EQ(CountOf(glyphs, 'p'), 1);
  // Read again, the copies are the marked character's weight once more,
  // with nothing left for detection to merge.
  glyphs = Glyphs(page);
  EXPECT_EQ(CountOf(glyphs, 'B'), 1);
  EXPECT_EQ(CountOf(glyphs, 'd'), 1);
  for (size_t i = 0; i < glyphs.size(); ++i) EXPECT_EQ(glyphs[i].bold, i < 4) << i;
  EXPECT_EQ(xqTLDetectSyntheticBold(page), 0);

  // In a galley written again, twice: each save draws the copies once.
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 290}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  std::string file;
  for (int round = 0; round < 2; ++round) {
    xqTLMarkChanged(lines[0]);
    xqPageNextSerial(page);
    file = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_bold_galley" + std::to_string(round) + ".pdf";
    ASSERT_EQ(xqDocSave(doc, file.c_str()), 0);
  }
  ASSERT_NE(Open(file), nullptr);
  glyphs = Drawn(page);
  EXPECT_EQ(CountOf(glyphs, 'B'), 3);
  EXPECT_EQ(CountOf(glyphs, 'o'), 3);
  EXPECT_EQ(CountOf(glyphs, 'p'), 1);
}

// The copies draw the weight but say no text of their own: a reader that
// takes every glyph as text (pdftotext -raw, copy and search) reads the
// marked word once, whether its character is written alone or in a galley.
TEST_F(BoldTest, TheCopiesOfAMarkedCharacterAreNotReadAsText) {
  if (!test::ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const bool in_galley : {false, true}) {
    SCOPED_TRACE(in_galley ? "galley" : "loose");
    ASSERT_NE(OpenContent(Overprinted({"0 g /F1 10 Tf 72 700 Td", "0 g /F1 10 Tf 72.3 700 Td", "0 g /F1 10 Tf 72.6 700 Td"})),
              nullptr);
    ASSERT_EQ(xqTLDetectSyntheticBold(page), 1);
    if (in_galley) {
      std::vector<XQTextLine*> lines = test::BuildLines(page);
      ASSERT_EQ(lines.size(), 2u);
      ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 290}, 0), nullptr);
      ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
      xqTLMarkChanged(lines[0]);
      xqPageNextSerial(page);
    }
    const std::string saved = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_bold_read.pdf";
    ASSERT_EQ(xqDocSave(doc, saved.c_str()), 0);
    std::string text = kyv::testing::RunCommand("pdftotext -raw -q '" + saved + "' -");
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\f'; }), text.end());
    EXPECT_EQ(text, "Boldplain");
    // Still drawn three times over.
    ASSERT_NE(Open(saved), nullptr);
    EXPECT_EQ(CountOf(Drawn(page), 'B'), 3);
    // Read again, each marked character once; written again, its copies
    // are drawn anew in spans of their own, and every span the content
    // holds is closed.
    EXPECT_EQ(CountOf(Glyphs(page), 'B'), 1);
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT && reinterpret_cast<XQTextVisual*>(v)->syntheticBold) xqPageMarkModified(page, v);
    }
    const std::string again = saved + ".again.pdf";
    ASSERT_EQ(xqDocSave(doc, again.c_str()), 0);
    text = kyv::testing::RunCommand("pdftotext -raw -q '" + again + "' -");
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\f'; }), text.end());
    EXPECT_EQ(text, "Boldplain");
    if (test::ToolAvailable("qpdf")) {
      const std::string content = kyv::testing::RunCommand("qpdf --qdf --object-streams=disable '" + again + "' -");
      auto count = [&](const std::string& word) {
        int n = 0;
        for (size_t at = content.find(word); at != std::string::npos; at = content.find(word, at + 1)) ++n;
        return n;
      };
      EXPECT_GE(count("BDC"), 4);
      EXPECT_EQ(count("BDC"), count("EMC"));
    }
    std::remove(saved.c_str());
    std::remove(again.c_str());
  }
}

TEST_F(BoldTest, ALineWrittenAgainKeepsItsCharactersAroundABoldWordInTheMiddle) {
  // "ab Bold xy" on one line, "Bold" drawn twice more just beside itself:
  // the characters before and after the marked word are written in runs
  // that the bold copies break, and each keeps its place.
  const std::string content =
      "BT 0 g /F1 10 Tf 72 700 Td (ab Bold xy) Tj ET\n"
      "BT 0 g /F1 10 Tf 86.2 700 Td (Bold) Tj ET\n"
      "BT 0 g /F1 10 Tf 86.5 700 Td (Bold) Tj ET\n";
  ASSERT_NE(OpenContent(content), nullptr);
  ASSERT_EQ(xqTLDetectSyntheticBold(page), 1);
  std::vector<Glyph> before;
  for (const Glyph& g : Glyphs(page)) {
    if (g.ch != ' ') before.push_back(g);
  }
  ASSERT_EQ(before.size(), 8u);
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 290}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  xqTLMarkChanged(lines[0]);
  xqPageNextSerial(page);
  const std::string file = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_bold_mid.pdf";
  ASSERT_EQ(xqDocSave(doc, file.c_str()), 0);
  ASSERT_NE(Open(file), nullptr);
  const std::vector<Glyph> after = Drawn(page);
  // The marked word three times, the rest once each, where they stood.
  for (const char ch : std::string("Bold")) EXPECT_EQ(CountOf(after, ch), 3) << ch;
  for (const char ch : std::string("abxy")) {
    ASSERT_EQ(CountOf(after, ch), 1) << ch;
    const auto was = std::find_if(before.begin(), before.end(), [&](const Glyph& g) { return g.ch == ch; });
    const auto now = std::find_if(after.begin(), after.end(), [&](const Glyph& g) { return g.ch == ch; });
    EXPECT_NEAR(now->x, was->x, 0.01) << ch;
  }
}

// A word of a galley drawn bold within an ActualText span of the file
// reads as the span says, once: its copies' empty span is written after
// the span (read as the innermost, inside it it took the span's text from
// the page).
TEST_F(BoldTest, AWordMarkedBoldWithinAnActualTextSpanReadsAsTheSpanSays) {
  if (!test::ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  ASSERT_NE(OpenContent("/Span << /ActualText (Bold!) >> BDC BT 0 g /F1 10 Tf 72 700 Td (Bold) Tj ET EMC\n"
                        "BT 0 g /F1 10 Tf 72 650 Td (plain) Tj ET\n"),
            nullptr);
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 290}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  int marked = 0;
  for (int i = 0; i < lines[0]->count; ++i) {
    XQTextVisual* c = lines[0]->chars[i];
    if (!xqTLIsPrintingChar(c)) continue;
    ASSERT_NE(c->actualText, nullptr);
    c->syntheticBold = 1;
    ++marked;
  }
  ASSERT_EQ(marked, 4);
  xqTLMarkChanged(lines[0]);
  xqPageNextSerial(page);
  const std::string saved = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_bold_spanned.pdf";
  ASSERT_EQ(xqDocSave(doc, saved.c_str()), 0);
  std::string text = kyv::testing::RunCommand("pdftotext -raw -q '" + saved + "' -");
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\f'; }), text.end());
  EXPECT_EQ(text, "Bold!plain");
  // Drawn three times over.
  ASSERT_NE(Open(saved), nullptr);
  EXPECT_EQ(CountOf(Drawn(page), 'B'), 3);
  EXPECT_EQ(CountOf(Drawn(page), 'd'), 3);
  std::remove(saved.c_str());
}

TEST_F(BoldTest, CopiesAreFoundWhicheverOrderTheyAreDrawnIn) {
  // Narrow glyphs: a copy 0.6 away covers less than three quarters of the
  // first drawn, and is reached only through the copy between them, drawn
  // after it.
  const char* kOrders[][3] = {{"72", "72.3", "72.6"}, {"72.6", "72", "72.3"}, {"72", "72.6", "72.3"}};
  for (const auto& order : kOrders) {
    SCOPED_TRACE(order[0]);
    std::string content;
    for (const char* x : order) content += std::string("BT 0 g /F1 10 Tf ") + x + " 700 Td (ll) Tj ET\n";
    ASSERT_NE(OpenContent(content), nullptr);
    EXPECT_EQ(xqTLDetectSyntheticBold(page), 1);
    // The first "l" of the three words is one marked glyph where the first
    // drawn has it.
    std::vector<Glyph> first;
    for (const Glyph& g : Glyphs(page)) {
      if (g.x < 73.5f) first.push_back(g);
    }
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].bold);
    EXPECT_NEAR(first[0].x, std::stof(order[0]), 0.01);
  }
}

TEST_F(BoldTest, APageOfThousandsOfWordsIsSearchedByNeighbours) {
  // 3,000 words on a grid, every seventh drawn twice: each word is compared
  // with the few near it, never with the whole page.
  constexpr int kColumns = 40, kRows = 75;
  std::string content;
  int doubled = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kColumns; ++col) {
      const std::string at = std::to_string(5 + 7 * col) + " " + std::to_string(20 + 10 * row);
      content += "BT 0 g /F1 4 Tf " + at + " Td (ab) Tj ET\n";
      if ((row * kColumns + col) % 7 == 0) {
        content += "BT 0 g /F1 4 Tf " + std::to_string(5.1 + 7 * col) + " " + std::to_string(20 + 10 * row) +
                   " Td (ab) Tj ET\n";
        ++doubled;
      }
    }
  }
  ASSERT_NE(OpenContent(content), nullptr);
  const int objects = kColumns * kRows + doubled;
  ASSERT_EQ(int(Glyphs(page).size()), 2 * objects);
  EXPECT_EQ(xqTLDetectSyntheticBold(page), 1);
  const std::vector<Glyph> glyphs = Glyphs(page);
  EXPECT_EQ(int(glyphs.size()), 2 * kColumns * kRows);
  EXPECT_EQ(int(std::count_if(glyphs.begin(), glyphs.end(), [](const Glyph& g) { return g.bold; })), 2 * doubled);
  // Comparing every object with every other would be about 9.5 million.
  EXPECT_LT(xqTLBoldComparisons(), 40 * objects);
  EXPECT_GT(xqTLBoldComparisons(), 0);
}

TEST_F(BoldTest, APageWhereManyObjectsAreLongIsStillSearchedByNeighbours) {
  // 1,000 short words, the first drawn twice, beside a stack of 400 lines
  // each far wider than the grid's cells: a glyph is compared only with
  // the long lines near it.
  constexpr int kShort = 1000, kLong = 400;
  std::string content = "BT 0 g /F1 4 Tf 5.1 20 Td (ab) Tj ET\n";
  for (int i = 0; i < kShort; ++i) {
    content += "BT 0 g /F1 4 Tf " + std::to_string(5 + 7 * (i % 40)) + " " + std::to_string(20 + 10 * (i / 40)) +
               " Td (ab) Tj ET\n";
  }
  for (int i = 0; i < kLong; ++i) {
    content += "BT 0 g /F1 40 Tf 5 " + std::to_string(700 + 50 * i) + " Td (WWWWWWWWWWWWWW) Tj ET\n";
  }
  ASSERT_NE(OpenContent(content), nullptr);
  const int objects = kShort + kLong + 1;
  EXPECT_EQ(xqTLDetectSyntheticBold(page), 1);
  EXPECT_EQ(CountOf(Glyphs(page), 'a'), kShort);  // the copy merged
  // Every glyph meeting every long line would be about 3 million.
  EXPECT_LT(xqTLBoldComparisons(), 40 * objects);
  EXPECT_GT(xqTLBoldComparisons(), 0);
}

}  // namespace
}  // namespace kyv::Qestra
