// The picture of an entry deleted with its entry, and the pictures of the
// entries below moved up with them, come back where they stood when the
// deletion is undone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlmarkpictures.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

// Three entries of Helvetica 12 at x 90 (the first two of two lines), each
// with a 12-point picture at x 74 to 86 beside its first line.
std::string EntriesPdf() {
  std::string content;
  content += "BT /F1 12 Tf 90 700 Td (Alpha entry here.) Tj ET\n";
  content += "BT /F1 12 Tf 90 686 Td (and its second line.) Tj ET\n";
  content += "BT /F1 12 Tf 90 650 Td (Bravo entry here) Tj ET\n";
  content += "BT /F1 12 Tf 90 636 Td (and its end.) Tj ET\n";
  content += "BT /F1 12 Tf 90 600 Td (Charlie entry here.) Tj ET\n";
  for (int y : {698, 648, 598}) content += "q 12 0 0 12 74 " + std::to_string(y) + " cm /Im Do Q\n";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> /XObject << /Im 6 0 R >> >> >>",
                        test::Stream(content),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                        test::Stream(std::string("\x00\x80\x00", 3), "/Type /XObject /Subtype /Image /Width 1 "
                                                                     "/Height 1 /ColorSpace /DeviceRGB "
                                                                     "/BitsPerComponent 8")});
}

class MarkPicturesUndoTest : public test::XqdTest {
public:
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    test::XqdTest::TearDown();
  }
  // The tops of the page's pictures (display space), in content order.
  std::vector<float> Tops() {
    std::vector<float> out;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_IMAGE) out.push_back(xqPageRectToDisplay(page, xqRectNormalised(v->bbox)).top);
    }
    return out;
  }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

TEST_F(MarkPicturesUndoTest, AnUndoneDeletionGivesBackTheEntrysPictureAndPutsTheOthersBack) {
  const std::string path = test::WriteTemp("xqd_mark_pictures_undo.pdf", EntriesPdf());
  doc = xqDocOpen(path.c_str());
  page = doc ? xqDocGetPage(doc, 0) : nullptr;
  ASSERT_TRUE(page && xqPageLoadContent(page) == 0);
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 5u);
  XQVisual* box = xqTLGalleyCreate(lines[0], XQRect{712, 88, 540, 290}, 0);
  ASSERT_NE(box, nullptr);
  XQGalley* g = xqTLGalleyOf(box);
  ASSERT_EQ(xqTLGalleyAnalyse(g), 0);
  const std::vector<float> before = Tops();
  ASSERT_EQ(before.size(), 3u);
  XQMarkPictures noted;
  xqTLNoteMarkPictures(g, &noted);
  ASSERT_EQ(noted.pictures.size(), 3u);
  // The first entry goes, its end with it.
  XQTextLine* first = g->firstLine;
  XQTextLine* end = xqTLParaLastLine(first);
  ASSERT_NE(end, first);
  ASSERT_TRUE(xqTLEndsPara(end));
  XQTextSelection* s = xqTLSelectionFromPositions(first, 0, end, end->count - 1);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(xqTLSelectDelete(s), 0);
  xqTLSelectFree(s);
  ASSERT_EQ(xqTLReflow(g->firstLine), 0);
  EXPECT_EQ(xqTLKeepMarkPictures(g, noted), "");
  const std::vector<float> after = Tops();
  ASSERT_EQ(after.size(), 2u) << "the deleted entry's picture stays";
  // Each stands beside its entry's first line, as far over its baseline
  // as it stood.
  int k = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == box && k < 2; l = l->next) {
    if (l->count <= 0 || xqTLParaFirstLine(l) != l || xqTLLineIsBlank(l)) continue;
    EXPECT_NEAR(after[size_t(k)] - 12, l->baseline - 2, 0.05) << k;
    ++k;
  }
  EXPECT_EQ(k, 2);
  ASSERT_EQ(xqDocUndo(doc), 0);
  const std::vector<float> undone = Tops();
  ASSERT_EQ(undone.size(), 3u) << "the picture is not given back";
  for (size_t n = 0; n < 3; ++n) EXPECT_NEAR(undone[n], before[n], 0.01) << n;
  EXPECT_EQ(xqTLCharCode(g->firstLine->chars[0]), uint32_t('A'));
}

}  // namespace
}  // namespace kyv::Qestra
