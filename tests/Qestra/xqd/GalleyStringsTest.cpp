// A galley written again puts a line's characters into few strings where
// nothing sets them apart, and the page still takes edits after it: its
// characters share the numbers of the elements they went into.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PDF/Element.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// The page's text elements as read: the bytes each shows and where its
// text matrix puts it.
struct ShownText {
  std::string codes;
  double y = 0;
};

std::vector<ShownText> TextElements(XQPage* page) {
  std::vector<ShownText> out;
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(xqPageGetDict(page));
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_text) continue;
    const UInt8* data = e->GetTextData();
    ShownText shown;
    shown.codes.assign(reinterpret_cast<const char*>(data), size_t(std::max<Int32>(e->GetTextDataSize(), 0)));
    shown.y = e->GetTextMatrix().v;
    out.push_back(shown);
  }
  reader.End();
  return out;
}

std::string Joined(const std::vector<ShownText>& texts) {
  std::string all;
  for (const ShownText& t : texts) all += t.codes;
  return all;
}

class GalleyStringsTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    path = WriteTemp("xqd_galley_strings.pdf",
                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
                              "/Resources << /Font << /F1 5 0 R >> >> >>",
                              Stream("BT /F1 12 Tf 20 300 Td (Plain words here) Tj ET\n"
                                     "BT /F1 12 Tf 20 280 Td (second line) Tj ET\n"),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    std::remove(path.c_str());
    XqdTest::TearDown();
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

TEST_F(GalleyStringsTest, ALineIsOneStringAndThePageTakesEditsAfterIt) {
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{320, 20, 260, 200}, 0), nullptr);
  ASSERT_EQ(xqTLShiftLine(lines[1], 0, -1), 0);
  ASSERT_EQ(xqPageCommit(page), 0);
  std::vector<ShownText> written = TextElements(page);
  // One string per line, not one per character.
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].codes, "Plain words here");
  EXPECT_EQ(written[1].codes, "second line");
  EXPECT_NEAR(written[1].y, 279, 1e-3);

  // A second edit of the open page: every character's old element goes,
  // nothing is written twice, and the moved line stands at its new place.
  ASSERT_TRUE(xqPageIsEditable(page));
  ASSERT_EQ(xqTLShiftLine(lines[0], 0, -2), 0);
  ASSERT_EQ(xqPageCommit(page), 0);
  written = TextElements(page);
  EXPECT_EQ(Joined(written), "Plain words heresecond line");
  ASSERT_FALSE(written.empty());
  EXPECT_NEAR(written[0].y, 298, 1e-3);
  EXPECT_NEAR(written.back().y, 279, 1e-3);

  // A third, deleting nothing but moving the second line back.
  ASSERT_EQ(xqTLShiftLine(lines[1], 0, 1), 0);
  ASSERT_EQ(xqPageCommit(page), 0);
  written = TextElements(page);
  EXPECT_EQ(Joined(written), "Plain words heresecond line");
  ASSERT_FALSE(written.empty());
  EXPECT_NEAR(written.back().y, 280, 1e-3);
}

}  // namespace
}  // namespace kyv::Qestra
