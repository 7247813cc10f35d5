// A picture set in a line between its words moves with the words an
// insertion before it pushes along, in the insertion's undo step: undone,
// it stands where it stood.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlinlinepictures.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

// One line of Courier 10 (6 points a letter) from x 72 with a 24 by 20
// picture from x 228 between "sage" and "marks", its foot 2 points under
// the baseline, and a line under it.
std::string InLinePdf() {
  std::string content = "q 24 0 0 20 228 698 cm /Im Do Q\n";
  content += "BT /F1 10 Tf 72 700 Td (beds with beans, and sage ) Tj ET\n";
  content += "BT /F1 10 Tf 255 700 Td (marks the dry plots) Tj ET\n";
  content += "BT /F1 10 Tf 72 676 Td (along the fence by the old gate.) Tj ET\n";
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 800] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> /XObject << /Im 6 0 R >> >> >>",
                        test::Stream(content),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
                        "/LastChar 126 /Widths " + widths + " >>",
                        test::Stream(std::string("\x00\x80\x00", 3), "/Type /XObject /Subtype /Image /Width 1 "
                                                                     "/Height 1 /ColorSpace /DeviceRGB "
                                                                     "/BitsPerComponent 8")});
}

class InlinePicturesUndoTest : public test::XqdTest {
 public:
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    test::XqdTest::TearDown();
  }
  // The page's picture's box (display space).
  XQDisplayRect Picture() {
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_IMAGE) return xqPageRectToDisplay(page, xqRectNormalised(v->bbox));
    }
    return XQDisplayRect{};
  }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

TEST_F(InlinePicturesUndoTest, TheInsertionsUndoPutsThePictureBack) {
  const std::string path = test::WriteTemp("xqd_inline_pictures_undo.pdf", InLinePdf());
  doc = xqDocOpen(path.c_str());
  page = doc ? xqDocGetPage(doc, 0) : nullptr;
  ASSERT_TRUE(page && xqPageLoadContent(page) == 0);
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_GE(lines.size(), 2u);
  XQVisual* box = xqTLGalleyCreate(lines[0], XQRect{720, 70, 660, 540}, 0);
  ASSERT_NE(box, nullptr);
  XQGalley* g = xqTLGalleyOf(box);
  ASSERT_EQ(xqTLGalleyAnalyse(g), 0);
  const XQDisplayRect before = Picture();
  ASSERT_NEAR(before.left, 228, 0.05);
  std::vector<XQInlinePicture> noted;
  xqTLNoteInlinePictures(g, &noted);
  ASSERT_EQ(noted.size(), 1u);
  EXPECT_NE(noted[0].before, nullptr);
  EXPECT_NE(noted[0].after, nullptr);
  // Four letters go in at the line's start: the picture goes 24 points on.
  const std::u16string text = u"Big ";
  int inserted = 0;
  ASSERT_EQ(xqTLInsertString(g->firstLine, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr, &inserted),
            0);
  ASSERT_EQ(inserted, 4);
  ASSERT_EQ(xqTLReflow(g->firstLine), 0);
  EXPECT_EQ(xqTLKeepInlinePictures(g, noted), "");
  const XQDisplayRect moved = Picture();
  EXPECT_NEAR(moved.left - before.left, 24, 0.6);
  EXPECT_NEAR(moved.bottom, before.bottom, 0.05);
  EXPECT_NEAR(moved.right - moved.left, 24, 0.05);
  // Noted again where it now stands, it is in the line still.
  std::vector<XQInlinePicture> again;
  xqTLNoteInlinePictures(g, &again);
  EXPECT_EQ(again.size(), 1u);
  ASSERT_EQ(xqDocUndo(doc), 0);
  const XQDisplayRect undone = Picture();
  EXPECT_NEAR(undone.left, before.left, 0.01);
  EXPECT_NEAR(undone.bottom, before.bottom, 0.01);
  EXPECT_EQ(xqTLCharCode(g->firstLine->chars[0]), uint32_t('b'));
}

// Its words deleted, the picture stays where it was and is named.
TEST_F(InlinePicturesUndoTest, APictureWhoseWordsAreGoneIsNamed) {
  const std::string path = test::WriteTemp("xqd_inline_pictures_gone.pdf", InLinePdf());
  doc = xqDocOpen(path.c_str());
  page = doc ? xqDocGetPage(doc, 0) : nullptr;
  ASSERT_TRUE(page && xqPageLoadContent(page) == 0);
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_GE(lines.size(), 2u);
  XQVisual* box = xqTLGalleyCreate(lines[0], XQRect{720, 70, 660, 540}, 0);
  ASSERT_NE(box, nullptr);
  XQGalley* g = xqTLGalleyOf(box);
  ASSERT_EQ(xqTLGalleyAnalyse(g), 0);
  std::vector<XQInlinePicture> noted;
  xqTLNoteInlinePictures(g, &noted);
  ASSERT_EQ(noted.size(), 1u);
  // The whole line goes, the words either side of the picture with it.
  const XQDisplayRect was = Picture();
  XQTextLine* first = g->firstLine;
  XQTextSelection* s = xqTLSelectionFromPositions(first, 0, first, first->count - 1);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(xqTLSelectDelete(s), 0);
  xqTLSelectFree(s);
  ASSERT_EQ(xqTLReflow(g->firstLine), 0);
  const std::string said = xqTLKeepInlinePictures(g, noted);
  EXPECT_EQ(said.rfind("Left behind: the picture at 228, 718 set in a line of the text box on page 1 stays", 0), 0u)
      << said;
  const XQDisplayRect now = Picture();
  EXPECT_NEAR(now.left, was.left, 0.01);
}

// A check box drawn as a square, or a form field's widget, after the
// line's last word: it goes along with the words an insertion pushes on,
// in the insertion's step, and the undo puts it back. Between two words,
// whose gap the line set anew closes (it keeps room for pictures only),
// it stays and is named.
TEST_F(InlinePicturesUndoTest, AShapeOrAFieldInTheLineGoesAlongAndComesBack) {
  const struct Case {
    const char* what;
    bool field, between;
  } cases[] = {{"a drawn square at the end", false, false},
               {"a field at the end", true, false},
               {"a drawn square between words", false, true},
               {"a field between words", true, true}};
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string content = c.field ? "" : "0 0 1 rg 228 698 20 20 re f\n";
    content += "BT /F1 10 Tf 72 700 Td (beds with beans, and sage) Tj ET\n";
    if (c.between) content += "BT /F1 10 Tf 255 700 Td (marks the dry plots) Tj ET\n";
    content += "BT /F1 10 Tf 72 676 Td (along the fence by the old gate.) Tj ET\n";
    const std::string path = test::WriteTemp(
        "xqd_inline_shape_undo.pdf",
        test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 800] /Contents 4 0 R "
                       "/Resources << /Font << /F1 5 0 R >> >>" + std::string(c.field ? " /Annots [6 0 R]" : "") +
                           " >>",
                       test::Stream(content),
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
                       "/LastChar 126 /Widths [" + widths + " ] >>",
                       "<< /Type /Annot /Subtype /Widget /FT /Btn /T (done) /F 4 /Rect [228 698 248 718] >>"}));
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    doc = xqDocOpen(path.c_str());
    page = doc ? xqDocGetPage(doc, 0) : nullptr;
    ASSERT_TRUE(page && xqPageLoadContent(page) == 0);
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_GE(lines.size(), 2u);
    XQVisual* box = xqTLGalleyCreate(lines[0], XQRect{720, 70, 660, 540}, 0);
    ASSERT_NE(box, nullptr);
    XQGalley* g = xqTLGalleyOf(box);
    ASSERT_EQ(xqTLGalleyAnalyse(g), 0);
    // Where it stands: the square's box or the field's rectangle (page
    // space, the page unturned).
    auto left = [&]() -> double {
      if (c.field) {
        XQRect r{};
        return xqAnnotGetRect(xqPageGetAnnot(page, 0), &r) ? xqRectNormalised(r).left : -1;
      }
      for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
        if (v->type == XQ_VIS_PATH) return xqRectNormalised(v->bbox).left;
      }
      return -1;
    };
    ASSERT_NEAR(left(), 228, 0.05);
    std::vector<XQInlinePicture> noted;
    xqTLNoteInlinePictures(g, &noted);
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].shape, !c.field);
    EXPECT_EQ(noted[0].widget != nullptr, c.field);
    const std::u16string text = u"Big ";
    int inserted = 0;
    ASSERT_EQ(xqTLInsertString(g->firstLine, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr, &inserted),
              0);
    ASSERT_EQ(xqTLReflow(g->firstLine), 0);
    const std::string said = xqTLKeepInlinePictures(g, noted);
    if (c.between) {
      EXPECT_EQ(said.rfind(std::string("Left behind: the ") + (c.field ? "form field" : "drawn shape") +
                               " at 228, 718 set in a line of the text box on page 1 stays where it was",
                           0),
                0u)
          << said;
      EXPECT_NEAR(left(), 228, 0.01);
      continue;
    }
    EXPECT_EQ(said, "");
    EXPECT_NEAR(left(), 228 + 24, 0.6);
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_NEAR(left(), 228, 0.01);
    EXPECT_EQ(xqTLCharCode(g->firstLine->chars[0]), uint32_t('b'));
  }
}

}  // namespace
}  // namespace kyv::Qestra
