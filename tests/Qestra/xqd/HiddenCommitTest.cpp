// Hidden objects through commits made by the engine's own calls: a hidden
// glyph is drawn by none of the content written, whether its line is
// written again or stays, and takes none of the glyphs beside it along;
// an object shown again after a commit left it out is drawn again. An object
// changed inside a form is drawn by the form's copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::XqdPageTest;

class HiddenCommitTest : public XqdPageTest {
protected:
  // 400-point pages of `content` with Helvetica as /F1, a black 2 by 2
  // picture as /Im1 and a form as /Fm1, filling its 20 by 20 box black
  // unless `form` and its dictionary's `form_entries` say otherwise;
  // `pages` pages, all of the same content.
  void OpenWithPicture(const std::string& content, const std::string& form = "0 g 0 0 20 20 re f",
                       const std::string& form_entries = "/BBox [0 0 20 20]", int pages = 1) {
    std::string kids;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R /Fm1 7 0 R >> >> >>",
        test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        test::Stream(std::string(4, '\0'),
                     "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 8"),
        test::Stream(form, "/Type /XObject /Subtype /Form " + form_entries)};
    for (int k = 0; k < pages; ++k) {
      if (k > 0) objects.push_back(objects[2]);
      kids += (k == 0 ? "3" : std::to_string(objects.size())) + " 0 R ";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    path = test::WriteTemp("hidden_commit.pdf", test::MakePdf(objects));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
  }
  // The page saved: its words and the page drawn at 72 dpi (and the next
  // page, when there is one), with what the save named as not saved.
  struct Saved {
    std::vector<std::string> words;
    kyv::testing::RenderedPage page;
    kyv::testing::RenderedPage next;
    std::string unsaved;
  };
  // Saved with the page committed first, or as the save commits it.
  Saved Save(bool commit) {
    Saved s;
    if (commit) {
      EXPECT_EQ(xqPageCommit(page), 0);
    }
    const std::string out = test::WriteTemp("hidden_commit_saved.pdf", "");
    EXPECT_EQ(xqDocSave(doc, out.c_str()), 0);
    s.unsaved = xqDocTakeLeftBehind(doc);
    for (const test::LayoutLine& l : test::PdfToTextLines(out, 1)) {
      for (const test::Box& w : l.words) s.words.push_back(w.text);
    }
    const std::string bytes = test::ReadAll(out);
    s.page = kyv::testing::RenderFirstPage(bytes, {PDF::PDFDraw::kGray});
    PDF::PDFDoc saved(bytes.data(), bytes.size());
    if (saved.GetPageCount() > 1) {
      PDF::PDFDraw draw(72);
      s.next = kyv::testing::DrawPage(draw, saved.GetPage(2), PDF::PDFDraw::kGray);
    }
    std::remove(out.c_str());
    return s;
  }
  // The first visual of `type` in document order (a form for a group), or null.
  XQVisual* First(int type, XQVisual* after = nullptr) {
    for (XQVisual* v = after ? xqVisNextInOrder(after) : xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type != type) continue;
      if (type != XQ_VIS_GROUP || reinterpret_cast<XQGroupVisual*>(v)->kind == kXQGroupForm) return v;
    }
    return nullptr;
  }
};

// Dark pixels over page points [x0, x1] x [y0, y1] of the 400-point page.
int Ink(const kyv::testing::RenderedPage& p, int x0, int y0, int x1, int y1) {
  int ink = 0;
  for (int x = x0; x <= x1; ++x) {
    for (int y = 400 - y1; y <= 400 - y0; ++y) ink += p.Inside(x, y) && p.At(x, y)[0] < 128;
  }
  return ink;
}

// An inline image is no object of the page; the checks of what is painted
// over text find it by its element's number and its box. A commit that
// leaves an element before it out (a hidden square) numbers it as the
// content written does: the saved page, read again, gives the same.
TEST_F(HiddenCommitTest, AnInlineImageIsNumberedAsTheWrittenContentNumbersIt) {
  OpenWithPicture("0 0 1 rg 20 100 50 50 re f\n"
                  "q 50 0 0 50 200 100 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n"
                  "BT /F1 12 Tf 20 300 Td (Plain words here) Tj ET\n");
  const std::vector<XQInlineImageMark>* images = xqPageInlineImages(page);
  ASSERT_NE(images, nullptr);
  ASSERT_EQ(images->size(), 1u);
  const int32_t was = images->front().element;
  const XQRect box = images->front().box;
  EXPECT_NEAR(box.left, 200, 0.01);
  EXPECT_NEAR(box.right, 250, 0.01);
  EXPECT_NEAR(box.bottom, 100, 0.01);
  EXPECT_NEAR(box.top, 150, 0.01);
  EXPECT_EQ(images->front().seeThrough, 0);
  XQVisual* square = First(XQ_VIS_PATH);
  ASSERT_NE(square, nullptr);
  xqVisSetHidden(square, 1);
  ASSERT_EQ(xqPageCommit(page), 0);
  const std::string out = test::WriteTemp("inline_commit_saved.pdf", "");
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  ASSERT_EQ(images->size(), 1u);
  EXPECT_LT(images->front().element, was);
  XQDoc* again = xqDocOpen(out.c_str());
  ASSERT_NE(again, nullptr);
  XQPage* read = xqDocGetPage(again, 0);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(xqPageLoadContent(read), 0);
  const std::vector<XQInlineImageMark>* read_images = xqPageInlineImages(read);
  ASSERT_EQ(read_images->size(), 1u);
  EXPECT_EQ(read_images->front().element, images->front().element);
  EXPECT_NEAR(read_images->front().box.left, 200, 0.01);
  xqPageRelease(read);
  xqDocFree(again);
  std::remove(out.c_str());
}

// An inline image a form draws is noted by the form group it stands in,
// at its place within the form's own content, and placed through the
// form's /Matrix and the matrix at its Do; drawn twice, the form gives one
// record for each place. A form moved down the page takes its pictures
// along. None is one of the page's own.
TEST_F(HiddenCommitTest, AnInlineImageAFormDrawsIsNotedWithTheFormAndMovesWithIt) {
  OpenWithPicture("q 1 0 0 1 100 0 cm /Fm1 Do Q\nq 1 0 0 1 100 200 cm /Fm1 Do Q\n",
                  "0 g 0 0 5 5 re f\nq 20 0 0 10 10 20 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q\n",
                  "/BBox [0 0 100 100] /Matrix [1 0 0 1 30 40]");
  EXPECT_TRUE(xqPageInlineImages(page)->empty());
  ASSERT_EQ(xqPageFormInlineImages(page)->size(), 2u);
  XQVisual* first = First(XQ_VIS_GROUP);
  ASSERT_NE(first, nullptr);
  XQVisual* second = First(XQ_VIS_GROUP, first);
  ASSERT_NE(second, nullptr);
  int at = 0;
  for (XQVisual* form : {first, second}) {
    const auto images = xqPageFormInlineImagesOf(page, form);
    ASSERT_EQ(images.size(), 1u);
    // Drawn after the square, numbered as the form's objects are.
    const XQVisual* square = xqGroupFirstChild(form);
    ASSERT_NE(square, nullptr);
    ASSERT_EQ(square->type, XQ_VIS_PATH);
    EXPECT_GT(images[0].element, square->contentIndex);
    const XQRect box = xqFormInlineImageBox(images[0], form);
    EXPECT_NEAR(box.left, 140, 0.01);
    EXPECT_NEAR(box.right, 160, 0.01);
    EXPECT_NEAR(box.bottom, 60 + at, 0.01);
    EXPECT_NEAR(box.top, 70 + at, 0.01);
    at += 200;
  }
  EXPECT_TRUE(xqPageFormInlineImagesOf(page, First(XQ_VIS_PATH)).empty());
  ASSERT_EQ(xqPageMoveObjectsDown(page, &first, 1, -30), 0);
  const XQRect moved = xqFormInlineImageBox(xqPageFormInlineImagesOf(page, first)[0], first);
  EXPECT_NEAR(moved.bottom, 30, 0.01);
  EXPECT_NEAR(moved.left, 140, 0.01);
}

// The "w" of "words" (x 50 to 58.7 in Helvetica 12 at 20, 300), a blue
// square, a black picture and a form drawn at twice its size are hidden
// together and saved, committed and saved, then shown again and saved
// (a save commits what hiding and showing changed, as any edit). The
// glyph is hidden in a text box whose line, or whose other line, is then
// moved (so that the commit writes the box again), in a box with no other
// edit (where the glyph's string draws its whole line), and in loose text.
// Before, the rewritten box drew the hidden "w", the unedited line and the
// loose string lost all of their words with it, and nothing shown again
// came back.
TEST_F(HiddenCommitTest, AHiddenGlyphAloneIsLeftOutAndWhatIsShownAgainIsDrawnAgain) {
  const struct {
    const char* name;
    bool box;
    int moved;  // the line moved, or -1
  } cases[] = {
      {"in a text box whose line is written again", true, 0},
      {"in a text box whose other line is written again", true, 1},
      {"in a text box with no other edit", true, -1},
      {"in loose text", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWithPicture(
        "BT /F1 12 Tf 20 300 Td (Plain words here) Tj ET\n"
        "BT /F1 12 Tf 20 280 Td (second line) Tj ET\n"
        "0 0 1 rg 20 100 50 50 re f\n"
        "q 50 0 0 50 200 100 cm /Im1 Do Q\n"
        "q 2 0 0 2 150 200 cm /Fm1 Do Q\n");
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_EQ(lines.size(), 2u);
    if (c.box) {
      ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{320, 20, 260, 300}, 0), nullptr);
    }
    ASSERT_GE(lines[0]->count, 7);
    XQVisual* w = &lines[0]->chars[6]->header;
    ASSERT_EQ(xqTextUnicodeAt(lines[0]->chars[6], 0), uint32_t('w'));
    XQVisual* square = nullptr;
    XQVisual* picture = nullptr;
    XQVisual* form = nullptr;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_PATH && !square) square = v;
      if (v->type == XQ_VIS_IMAGE) picture = v;
      if (v->type == XQ_VIS_GROUP && reinterpret_cast<XQGroupVisual*>(v)->kind == kXQGroupForm) form = v;
    }
    ASSERT_NE(square, nullptr);
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(form, nullptr);
    const int dy = c.moved == 0 ? 2 : 0;  // the glyph's line moved up the page
    xqVisSetHidden(w, 1);
    xqVisSetHidden(square, 1);
    xqVisSetHidden(picture, 1);
    xqVisSetHidden(form, 1);
    if (c.moved >= 0) {
      ASSERT_EQ(xqTLShiftLine(lines[size_t(c.moved)], 0, 2), 0);
    }
    {
      const Saved s = Save(false);
      EXPECT_EQ(s.words, (std::vector<std::string>{"Plain", "ords", "here", "second", "line"}));
      ASSERT_FALSE(s.page.pixels.empty());
      EXPECT_EQ(Ink(s.page, 51, 301 + dy, 57, 305 + dy), 0);  // the "w"
      EXPECT_GT(Ink(s.page, 21, 301 + dy, 27, 307 + dy), 10);  // the "P" beside it
      EXPECT_GT(Ink(s.page, 60, 301 + dy, 80, 305 + dy), 20);  // "ords"
      EXPECT_EQ(Ink(s.page, 25, 105, 65, 145), 0);            // the square
      EXPECT_EQ(Ink(s.page, 205, 105, 245, 145), 0);          // the picture
      EXPECT_EQ(Ink(s.page, 155, 205, 185, 235), 0);          // the form
    }
    // A commit with nothing shown keeps them out.
    {
      const Saved s = Save(true);
      EXPECT_EQ(s.words, (std::vector<std::string>{"Plain", "ords", "here", "second", "line"}));
      EXPECT_EQ(Ink(s.page, 51, 301 + dy, 57, 305 + dy), 0);
      EXPECT_EQ(Ink(s.page, 25, 105, 65, 145), 0);
      EXPECT_EQ(Ink(s.page, 205, 105, 245, 145), 0);
      EXPECT_EQ(Ink(s.page, 155, 205, 185, 235), 0);
    }
    xqVisSetHidden(w, 0);
    xqVisSetHidden(square, 0);
    xqVisSetHidden(picture, 0);
    xqVisSetHidden(form, 0);
    {
      const Saved s = Save(false);
      EXPECT_EQ(s.words, (std::vector<std::string>{"Plain", "words", "here", "second", "line"}));
      EXPECT_GT(Ink(s.page, 51, 301 + dy, 57, 305 + dy), 10);
      EXPECT_GT(Ink(s.page, 21, 301 + dy, 27, 307 + dy), 10);
      EXPECT_EQ(Ink(s.page, 25, 105, 65, 145), 41 * 41);
      EXPECT_EQ(Ink(s.page, 205, 105, 245, 145), 41 * 41);
      EXPECT_EQ(Ink(s.page, 155, 205, 185, 235), 31 * 31);
      EXPECT_EQ(Ink(s.page, 145, 195, 148, 245), 0);  // nothing beside it
    }
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    std::remove(path.c_str());
  }
}

// The last glyph of an ActualText span hidden in a line written again: the
// span goes with it (its text would read the letter no longer drawn) and
// the line reads as its glyphs; before, the span was opened and never
// closed.
TEST_F(HiddenCommitTest, AGlyphHiddenInASpanTakesTheSpanAway) {
  OpenPage("hidden_span.pdf", 400,
           "BT /F1 12 Tf 20 300 Td /Span << /ActualText (PLAIN WORDS) >> BDC (Plain words) Tj EMC ET\n"
           "BT /F1 12 Tf 20 280 Td (second line) Tj ET\n");
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{320, 20, 260, 300}, 0), nullptr);
  XQTextVisual* last = nullptr;
  for (int i = 0; i < lines[0]->count; ++i) {
    if (!xqTLIsControlChar(lines[0]->chars[i])) last = lines[0]->chars[i];
  }
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(xqTextUnicodeAt(last, 0), uint32_t('s'));
  ASSERT_NE(last->actualText, nullptr);
  xqVisSetHidden(&last->header, 1);
  ASSERT_EQ(xqTLShiftLine(lines[0], 0, 2), 0);
  const Saved s = Save(false);
  EXPECT_EQ(s.words, (std::vector<std::string>{"Plain", "word", "second", "line"}));
  EXPECT_EQ(Ink(s.page, 77, 303, 81, 307), 0);  // the "s", from 76 to 82
  EXPECT_GT(Ink(s.page, 70, 303, 75, 311), 10);  // the "d" before it
}

// A picture and a form hidden, saved and shown again are written back
// under the white fill the file drew over their left parts, not over it
// at the content's end (which drew them whole), and stay so when saved
// again.
TEST_F(HiddenCommitTest, WhatIsShownAgainIsDrawnUnderWhatTheFileDrewOverIt) {
  OpenWithPicture(
      "q 50 0 0 50 200 100 cm /Im1 Do Q\n"
      "q 2 0 0 2 150 200 cm /Fm1 Do Q\n"
      "1 g 190 90 30 70 re f 140 190 25 50 re f\n");
  XQVisual* picture = nullptr;
  XQVisual* form = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_IMAGE) picture = v;
    if (v->type == XQ_VIS_GROUP && reinterpret_cast<XQGroupVisual*>(v)->kind == kXQGroupForm) form = v;
  }
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(form, nullptr);
  {
    const Saved s = Save(false);
    EXPECT_EQ(Ink(s.page, 205, 105, 215, 145), 0) << "white fill covers the picture's left";
    EXPECT_EQ(Ink(s.page, 152, 205, 162, 235), 0) << "white fill covers the form's left";
  }
  xqVisSetHidden(picture, 1);
  xqVisSetHidden(form, 1);
  Save(false);
  xqVisSetHidden(picture, 0);
  xqVisSetHidden(form, 0);
  {
    const Saved s = Save(false);
    EXPECT_GT(Ink(s.page, 225, 105, 245, 145), 100);
    EXPECT_EQ(Ink(s.page, 205, 105, 215, 145), 0) << "the fill still covers the picture's left";
    EXPECT_EQ(Ink(s.page, 152, 205, 162, 235), 0) << "the fill still covers the form's left";
  }
  {
    const Saved s = Save(false);
    EXPECT_EQ(Ink(s.page, 205, 105, 215, 145), 0) << "second save";
  }
}

// A path inside a form hidden, saved, shown again and saved is written
// into the form's copy again: before, nothing wrote it, as it lies below
// the page's level.
TEST_F(HiddenCommitTest, APathHiddenInAFormAndShownAgainIsDrawnAgain) {
  OpenWithPicture("q 2 0 0 2 150 200 cm /Fm1 Do Q\n");
  XQVisual* inner = nullptr;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) inner = v;
  }
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(Ink(Save(false).page, 155, 205, 185, 235), 31 * 31);
  xqVisSetHidden(inner, 1);
  EXPECT_EQ(Ink(Save(false).page, 155, 205, 185, 235), 0) << "hidden";
  EXPECT_EQ(Ink(Save(true).page, 155, 205, 185, 235), 0) << "hidden, committed";
  xqVisSetHidden(inner, 0);
  EXPECT_EQ(Ink(Save(false).page, 155, 205, 185, 235), 31 * 31) << "shown again";
  EXPECT_EQ(Ink(Save(true).page, 155, 205, 185, 235), 31 * 31) << "shown again, committed";
}

// A form whose Do a commit left out, shown again while a path inside it
// is hidden, is drawn as a copy without the path, from the first save on:
// before, the first save drew the form's object, path and all. Shown, the
// path comes back.
TEST_F(HiddenCommitTest, AFormShownAgainLeavesOutWhatIsStillHiddenInIt) {
  // The form's left and right halves, at 150 to 170 and 170 to 190 on the page.
  OpenWithPicture("q 2 0 0 2 150 200 cm /Fm1 Do Q\n", "0 g 0 0 10 20 re f 0 g 10 0 10 20 re f");
  XQVisual* form = First(XQ_VIS_GROUP);
  XQVisual* left = First(XQ_VIS_PATH);
  ASSERT_NE(form, nullptr);
  ASSERT_NE(left, nullptr);
  xqVisSetHidden(form, 1);
  EXPECT_EQ(Ink(Save(false).page, 152, 202, 188, 238), 0) << "the form hidden";
  xqVisSetHidden(form, 0);
  xqVisSetHidden(left, 1);
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "as the save commits");
    const Saved s = Save(commit);
    EXPECT_EQ(Ink(s.page, 152, 202, 168, 238), 0) << "the hidden half";
    EXPECT_EQ(Ink(s.page, 172, 202, 188, 238), 17 * 37) << "the other half";
  }
  xqVisSetHidden(left, 0);
  EXPECT_EQ(Ink(Save(false).page, 152, 202, 188, 238), 37 * 37) << "shown again";
}

// The end of a string inside a form, split from it as a selection splits
// text, hidden: the element drawing the whole string leaves the form's
// copy and its other part is written into the copy again, where it was.
// Before, "Plain" went from the saved page with the hidden "words" and
// never came back, though the save said OK.
TEST_F(HiddenCommitTest, PartOfAStringHiddenInAFormLeavesTheRestOfItDrawn) {
  OpenWithPicture("q 1 0 0 1 20 300 cm /Fm1 Do Q\n",
                  "BT /F1 12 Tf 0 5 Td (Plain words) Tj ET BT /F1 12 Tf 0 25 Td (Other) Tj ET",
                  "/BBox [0 0 200 50] /Resources << /Font << /F1 5 0 R >> >>");
  auto* text = reinterpret_cast<XQTextVisual*>(First(XQ_VIS_TEXT));
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(xqTextSplit(page, text, 6), 0);
  XQVisual* words = text->header.next;
  ASSERT_TRUE(words && words->type == XQ_VIS_TEXT);
  ASSERT_EQ(words->contentIndex, text->header.contentIndex);  // one element draws both
  const int plain = Ink(Save(false).page, 20, 303, 50, 316);
  ASSERT_GT(plain, 20);
  xqVisSetHidden(words, 1);
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "as the save commits");
    const Saved s = Save(commit);
    EXPECT_EQ(s.words, (std::vector<std::string>{"Other", "Plain"}));
    // As drawn before, up to a pixel's anti-aliasing.
    EXPECT_NEAR(Ink(s.page, 20, 303, 50, 316), plain, 3) << "\"Plain\" where it was";
    EXPECT_EQ(Ink(s.page, 55, 303, 90, 316), 0) << "\"words\"";
  }
  xqVisSetHidden(words, 0);
  const Saved s = Save(false);
  EXPECT_EQ(s.words, (std::vector<std::string>{"Other", "Plain", "words"}));
  EXPECT_GT(Ink(s.page, 55, 303, 90, 316), 20);
}

// A form two pages draw, a path in it hidden on the first: the first page
// draws a copy without it, the second the form as the file has it.
TEST_F(HiddenCommitTest, HidingInAFormSharedByPagesLeavesTheOtherPageAsItWas) {
  OpenWithPicture("q 2 0 0 2 150 200 cm /Fm1 Do Q\n", "0 g 0 0 20 20 re f", "/BBox [0 0 20 20]", 2);
  XQVisual* inner = First(XQ_VIS_PATH);
  ASSERT_NE(inner, nullptr);
  xqVisSetHidden(inner, 1);
  {
    const Saved s = Save(false);
    EXPECT_EQ(Ink(s.page, 155, 205, 185, 235), 0) << "hidden on the first page";
    ASSERT_FALSE(s.next.pixels.empty());
    EXPECT_EQ(Ink(s.next, 155, 205, 185, 235), 31 * 31) << "drawn on the second";
  }
  xqVisSetHidden(inner, 0);
  {
    const Saved s = Save(false);
    EXPECT_EQ(Ink(s.page, 155, 205, 185, 235), 31 * 31);
    EXPECT_EQ(Ink(s.next, 155, 205, 185, 235), 31 * 31);
  }
}

// Hiding a save cannot write: on a page whose content was not read in full
// (which is never written again), and in a form whose object is no longer
// a stream to copy. The save goes on, draws what the file drew, and names
// what it did not save (the page, or the form with the object hidden in
// it); before, it said nothing and the hidden objects were still drawn.
// Once the form can be written, the next save hides the path.
TEST_F(HiddenCommitTest, HidingASaveCannotWriteIsNamedAndNothingIsLost) {
  const struct {
    const char* name;
    bool page_unread;
  } cases[] = {{"on a page not read in full", true}, {"in a form that cannot be written again", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenWithPicture("0 0 1 rg 20 100 50 50 re f\nq 2 0 0 2 150 200 cm /Fm1 Do Q\n");
    XQVisual* square = First(XQ_VIS_PATH);
    auto* form = reinterpret_cast<XQGroupVisual*>(First(XQ_VIS_GROUP));
    ASSERT_NE(form, nullptr);
    XQVisual* inner = First(XQ_VIS_PATH, &form->header);
    ASSERT_NE(square, nullptr);
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(square, inner);
    SDF::Obj* const object = form->form;
    xqVisSetHidden(inner, 1);
    if (c.page_unread) {
      xqVisSetHidden(square, 1);
      xqPageSetLoaded(page, true, false);
    } else {
      form->form = xqPageGetDict(page);
    }
    {
      const Saved s = Save(false);
      EXPECT_EQ(Ink(s.page, 25, 105, 65, 145), 41 * 41) << "the square";
      EXPECT_EQ(Ink(s.page, 155, 205, 185, 235), 31 * 31) << "the form";
      char oid[32] = {};
      xqVisOIDString(oid, page, inner);
      const std::string named = c.page_unread ? "Page 1: its content could not be read in full"
                                              : "Page 1: form (object 3) could not be written again";
      EXPECT_NE(s.unsaved.find(named), std::string::npos) << s.unsaved;
      if (!c.page_unread) {
        EXPECT_NE(s.unsaved.find(std::string("(") + oid + ")"), std::string::npos) << s.unsaved;
      }
    }
    if (!c.page_unread) {
      form->form = object;
      const Saved s = Save(false);
      EXPECT_EQ(Ink(s.page, 155, 205, 185, 235), 0);
      EXPECT_EQ(Ink(s.page, 25, 105, 65, 145), 41 * 41);
      EXPECT_EQ(s.unsaved, "");
    }
    xqPageRelease(page);
    xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    std::remove(path.c_str());
  }
}

// Objects changed inside a form XObject through the engine's own calls: the
// save writes a copy of the form holding the change and draws it in the
// form's place, the other pages drawing the form keep the file's; where no
// copy can be written, the save names the form and what it left.
class FormEditCommitTest : public test::XqdTest {
protected:
  // Two 400-point pages drawing one form at twice its size from (100, 100):
  // its black square covers 100..140 by 100..140 of the page, its black
  // picture 160..180 by 100..120 and its word "Inside" stands at (100, 160).
  void SetUp() override {
    XqdTest::SetUp();
    Open();
  }
  void Open() {
    const std::string page_dict =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >> >>";
    const std::string pdf = test::MakePdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>", page_dict,
         test::Stream("BT /F1 12 Tf 20 20 Td (Outside) Tj ET\nq 2 0 0 2 100 100 cm /Fm1 Do Q\n"),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
         test::Stream("0 g 0 0 20 20 re f\nq 10 0 0 10 30 0 cm /Im1 Do Q\nBT /F1 8 Tf 0 30 Td (Inside) Tj ET\n",
                      "/Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                      "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 7 0 R >> >>"),
         test::Stream(std::string(4, '\0'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                           "/ColorSpace /DeviceGray /BitsPerComponent 8"),
         page_dict});
    path = test::WriteTemp("form_edit_commit.pdf", pdf);
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (xqGroupIsForm(v)) form = reinterpret_cast<XQGroupVisual*>(v);
      if (!xqGroupEnclosingForm(v)) continue;
      if (v->type == XQ_VIS_PATH) square = reinterpret_cast<XQPathVisual*>(v);
      if (v->type == XQ_VIS_IMAGE) picture = v;
      if (v->type == XQ_VIS_TEXT) word = reinterpret_cast<XQTextVisual*>(v);
    }
    ASSERT_TRUE(form && square && picture && word);
  }
  void TearDown() override {
    Close();
    XqdTest::TearDown();
  }
  void Close() {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    std::remove(path.c_str());
    page = nullptr;
    doc = nullptr;
    form = nullptr;
    square = nullptr;
    picture = nullptr;
    word = nullptr;
  }
  struct Saved {
    kyv::testing::RenderedPage first, second;
    std::vector<std::string> words[2];
    std::string unsaved;
    // Whether (x, y) of the page, up from its foot, is near the colour.
    static bool Is(const kyv::testing::RenderedPage& p, int x, int y, unsigned rgb) {
      return p.Inside(x, 400 - y) && p.IsNear(x, 400 - y, rgb, 40);
    }
  };
  Saved Save() {
    Saved s;
    const std::string out = test::WriteTemp("form_edit_commit_saved.pdf", "");
    EXPECT_EQ(xqDocSave(doc, out.c_str()), 0);
    s.unsaved = xqDocTakeLeftBehind(doc);
    for (int p = 0; p < 2; ++p) {
      for (const test::LayoutLine& l : test::PdfToTextLines(out, p + 1)) {
        for (const test::Box& w : l.words) s.words[p].push_back(w.text);
      }
      std::sort(s.words[p].begin(), s.words[p].end());
    }
    const std::string bytes = test::ReadAll(out);
    PDF::PDFDoc saved(bytes.data(), bytes.size());
    PDF::PDFDraw draw(72);
    s.first = kyv::testing::DrawPage(draw, saved.GetPage(1), PDF::PDFDraw::kRGB);
    s.second = kyv::testing::DrawPage(draw, saved.GetPage(2), PDF::PDFDraw::kRGB);
    std::remove(out.c_str());
    return s;
  }
  void Move(XQVisual* v, float dx, float dy) {
    XQSelect* sel = xqSelectCreate(doc);
    ASSERT_EQ(xqSelectAddVisual(sel, page, v, 1), 0);
    const XQRect from{0, 0, 0, 0}, to{dy, dx, dy, dx};
    ASSERT_EQ(xqSelectMove(sel, &from, &to, page), 0);
    xqSelectFree(sel);
  }
  void Recolour() {
    square->fillColour = XQColour{2, 3, {1, 0, 0, 0}, nullptr, 0, {}};
    ASSERT_EQ(xqPageMarkModified(page, &square->header), 0);
  }
  // Red pixels over page points [x0, x1] x [y0, y1].
  static int Red(const kyv::testing::RenderedPage& p, int x0, int y0, int x1, int y1) {
    int red = 0;
    for (int x = x0; x <= x1; ++x) {
      for (int y = y0; y <= y1; ++y) red += Saved::Is(p, x, y, 0xFF0000);
    }
    return red;
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  XQGroupVisual* form = nullptr;
  XQPathVisual* square = nullptr;
  XQVisual* picture = nullptr;
  XQTextVisual* word = nullptr;
};

// Each kind of change to an object of the form is on the first page after
// the save, and the second page draws the form as the file has it. Before,
// the save left the form's content as it was: the change was lost.
TEST_F(FormEditCommitTest, AChangeInsideAFormIsSavedOnItsPageOnly) {
  struct Spot {
    int x, y;
    unsigned rgb;
  };
  const struct {
    const char* name;
    int edit;
    std::vector<Spot> spots;  // on the first page
  } cases[] = {
      {"a square recoloured", 0, {{120, 120, 0xFF0000}, {170, 110, 0x000000}}},
      {"a square moved", 1, {{120, 120, 0xFFFFFF}, {270, 120, 0x000000}, {170, 110, 0x000000}}},
      {"a picture moved", 2, {{170, 110, 0xFFFFFF}, {170, 210, 0x000000}, {120, 120, 0x000000}}},
      {"a word recoloured", 3, {{120, 120, 0x000000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    switch (c.edit) {
      case 0: Recolour(); break;
      case 1: Move(&square->header, 150, 0); break;
      case 2: Move(picture, 0, 100); break;
      default: {
        XQColour* fill = xqTextColourModify(&word->fill, word->colourDoc);
        ASSERT_NE(fill, nullptr);
        *fill = XQColour{2, 3, {1, 0, 0, 0}, nullptr, 0, {}};
        ASSERT_EQ(xqPageMarkModified(page, &word->header), 0);
      }
    }
    const Saved s = Save();
    EXPECT_EQ(s.unsaved, "");
    for (const Spot& spot : c.spots) EXPECT_TRUE(Saved::Is(s.first, spot.x, spot.y, spot.rgb)) << spot.x << ", " << spot.y;
    EXPECT_EQ(Red(s.first, 100, 158, 150, 175) > 20, c.edit == 3);
    // The other page: the form as the file has it.
    EXPECT_TRUE(Saved::Is(s.second, 120, 120, 0x000000));
    EXPECT_TRUE(Saved::Is(s.second, 170, 110, 0x000000));
    EXPECT_TRUE(Saved::Is(s.second, 270, 120, 0xFFFFFF));
    EXPECT_TRUE(Saved::Is(s.second, 170, 210, 0xFFFFFF));
    EXPECT_EQ(Red(s.second, 100, 100, 180, 175), 0);
    if (test::ToolAvailable("pdftotext")) {
      const std::vector<std::string> words{"Inside", "Outside"};
      EXPECT_EQ(s.words[0], words);
      EXPECT_EQ(s.words[1], words);
    }
    Close();
    Open();
  }
}

// A move inside a form saved, undone and saved again: the square is back
// where it was, drawn by the form's copy the first save wrote.
TEST_F(FormEditCommitTest, AMoveInsideAFormUndoneAfterASaveIsSavedBack) {
  Move(&square->header, 150, 0);
  {
    const Saved s = Save();
    EXPECT_TRUE(Saved::Is(s.first, 270, 120, 0x000000));
    EXPECT_TRUE(Saved::Is(s.first, 120, 120, 0xFFFFFF));
  }
  ASSERT_EQ(xqDocUndo(doc), 0);
  const Saved s = Save();
  EXPECT_EQ(s.unsaved, "");
  EXPECT_TRUE(Saved::Is(s.first, 120, 120, 0x000000));
  EXPECT_TRUE(Saved::Is(s.first, 270, 120, 0xFFFFFF));
  EXPECT_TRUE(Saved::Is(s.first, 170, 110, 0x000000));
}

// Two edits of one object in a form, each saved: the second save writes a
// copy of the first's copy, where the object's element is found by the
// number the first gave it: it is drawn once, with both edits.
TEST_F(FormEditCommitTest, EditsInsideAFormSavedOneAfterAnotherAreBothKept) {
  Recolour();
  Save();
  Move(&square->header, 150, 0);
  const Saved s = Save();
  EXPECT_EQ(s.unsaved, "");
  EXPECT_TRUE(Saved::Is(s.first, 270, 120, 0xFF0000));
  EXPECT_TRUE(Saved::Is(s.first, 120, 120, 0xFFFFFF));
  EXPECT_TRUE(Saved::Is(s.first, 170, 110, 0x000000));
  EXPECT_TRUE(Saved::Is(s.second, 120, 120, 0x000000));
}

// A square deleted inside a form, saved, and the deletion undone: the next
// save draws it again, by the form's copy.
TEST_F(FormEditCommitTest, ADeletionInsideAFormUndoneAfterASaveIsSavedBack) {
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAddVisual(sel, page, &square->header, 1), 0);
  ASSERT_EQ(xqSelectDelete(sel, 0, "Delete", nullptr, 1), 1);
  xqSelectFree(sel);
  {
    const Saved s = Save();
    EXPECT_TRUE(Saved::Is(s.first, 120, 120, 0xFFFFFF));
    EXPECT_TRUE(Saved::Is(s.second, 120, 120, 0x000000));
  }
  ASSERT_EQ(xqDocUndo(doc), 0);
  const Saved s = Save();
  EXPECT_EQ(s.unsaved, "");
  EXPECT_TRUE(Saved::Is(s.first, 120, 120, 0x000000));
  EXPECT_TRUE(Saved::Is(s.first, 170, 110, 0x000000));
}

// A change inside a hidden form is kept for when it is shown again: the
// form takes its copy though nothing draws it. Before, the form shown
// again drew the file's content, without the change.
TEST_F(FormEditCommitTest, AChangeInsideAHiddenFormShowsWhenItIsShownAgain) {
  xqVisSetHidden(&form->header, 1);
  Recolour();
  {
    const Saved s = Save();
    EXPECT_TRUE(Saved::Is(s.first, 120, 120, 0xFFFFFF));
    EXPECT_TRUE(Saved::Is(s.first, 170, 110, 0xFFFFFF));
  }
  xqVisSetHidden(&form->header, 0);
  const Saved s = Save();
  EXPECT_EQ(s.unsaved, "");
  EXPECT_TRUE(Saved::Is(s.first, 120, 120, 0xFF0000));
  EXPECT_TRUE(Saved::Is(s.first, 170, 110, 0x000000));
  EXPECT_TRUE(Saved::Is(s.second, 120, 120, 0x000000));
}

// A letter of a text box read from the form, recoloured: the box is
// written into the form's copy. Where the form cannot be written, the box
// is written on the page while the form still draws its text as the file
// has it: the save names the box with the form, where it named the form
// alone.
TEST_F(FormEditCommitTest, ATextBoxEditedInAFormIsSavedOrNamed) {
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "a form that can be written" : "a form that cannot be written");
    XQVisual* run[] = {&word->header};
    XQTextLine* inside = xqTLCreate(page, run, 1, nullptr);
    ASSERT_NE(inside, nullptr);
    ASSERT_GT(inside->count, 0);
    XQVisual* box = xqTLGalleyCreate(inside, XQRect{175, 95, 155, 180}, 0);
    ASSERT_NE(box, nullptr);
    XQTextVisual* letter = inside->chars[0];
    XQColour* fill = xqTextColourModify(&letter->fill, letter->colourDoc);
    ASSERT_NE(fill, nullptr);
    *fill = XQColour{2, 3, {1, 0, 0, 0}, nullptr, 0, {}};
    ASSERT_EQ(xqPageMarkModified(page, &letter->header), 0);
    char oid[32] = {};
    xqVisGetOID(page, box);
    xqVisOIDString(oid, page, box);
    if (!writable) form->form = xqPageGetDict(page);
    const Saved s = Save();
    EXPECT_GT(Red(s.first, 100, 158, 115, 175), 10);
    EXPECT_EQ(Red(s.second, 100, 158, 150, 175), 0);
    if (writable) {
      EXPECT_EQ(s.unsaved, "");
    } else {
      EXPECT_NE(s.unsaved.find(std::string(oid) + ")"), std::string::npos) << s.unsaved;
    }
    if (test::ToolAvailable("pdftotext")) {
      EXPECT_EQ(s.words[0], (std::vector<std::string>{"Inside", "Outside"}));
    }
    Close();
    Open();
  }
}

// A square deleted inside a hidden form stays deleted once the form is
// shown again: the form takes its copy though nothing draws it. Before,
// the form shown again drew the file's content, the square with it.
TEST_F(FormEditCommitTest, ADeletionInsideAHiddenFormHoldsWhenItIsShownAgain) {
  xqVisSetHidden(&form->header, 1);
  ASSERT_EQ(xqPageDeleteObject(page, &square->header), 0);
  Save();
  xqVisSetHidden(&form->header, 0);
  const Saved s = Save();
  EXPECT_EQ(s.unsaved, "");
  EXPECT_TRUE(Saved::Is(s.first, 120, 120, 0xFFFFFF));
  EXPECT_TRUE(Saved::Is(s.first, 170, 110, 0x000000));
  EXPECT_TRUE(Saved::Is(s.second, 120, 120, 0x000000));
}

// A form whose object is no stream to copy cannot take the change: the
// save draws the form as the file has it and names the form, its page and
// the changed object, where it said nothing.
TEST_F(FormEditCommitTest, AChangeInAFormThatCannotBeWrittenIsNamed) {
  Recolour();
  char oid[32] = {};
  xqVisGetOID(page, &square->header);
  xqVisOIDString(oid, page, &square->header);
  // The page's own dictionary (object 3) in the form's place.
  form->form = xqPageGetDict(page);
  const Saved s = Save();
  EXPECT_TRUE(Saved::Is(s.first, 120, 120, 0x000000));
  EXPECT_NE(s.unsaved.find("Page 1: form (object 3) could not be written again; what was changed, hidden, shown or deleted "
                           "in it was not saved (" + std::string(oid) + ")"),
            std::string::npos)
      << s.unsaved;
}

}  // namespace
}  // namespace kyv::Qestra
