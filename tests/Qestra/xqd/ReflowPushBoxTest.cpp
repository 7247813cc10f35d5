// The lines a reflow moves down after a paragraph above them grew end up
// with the boxes their characters give, whether their own paragraph is set
// again after the move or stays as it stood.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

// A 300 x 800 page of `content`, its font /F1 Helvetica.
std::string PushPage(const std::string& content) {
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream(content),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// What xqTLComputeBBox makes of the line as it stands, against what it holds.
struct BoxRead {
  XQRect bbox;
  XQPoint quad[4];
  XQRect lastBox;
};
BoxRead Held(const XQTextLine* l) {
  BoxRead b{};
  b.bbox = l->bbox;
  std::memcpy(b.quad, l->quad, sizeof b.quad);
  b.lastBox = l->lastBox;
  return b;
}
bool SameBits(const BoxRead& a, const BoxRead& b) {
  return std::memcmp(&a.bbox, &b.bbox, sizeof a.bbox) == 0 && std::memcmp(a.quad, b.quad, sizeof a.quad) == 0 &&
         std::memcmp(&a.lastBox, &b.lastBox, sizeof a.lastBox) == 0;
}

class ReflowPushBoxTest : public test::XqdTest {
public:
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    test::XqdTest::TearDown();
  }
  bool Open(const char* name, const std::string& pdf) {
    const std::string path = test::WriteTemp(name, pdf);
    doc = xqDocOpen(path.c_str());
    page = doc ? xqDocGetPage(doc, 0) : nullptr;
    return page && xqPageLoadContent(page) == 0;
  }
  // The page's one path, if any.
  XQVisual* Bullet() {
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_PATH) return v;
    }
    return nullptr;
  }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

XQTextLine* LineAt(XQTextLine* first, float baseline) {
  for (XQTextLine* l = first; l; l = l->next) {
    if (l->count > 0 && std::fabs(l->baseline - baseline) < 0.5f) return l;
  }
  return nullptr;
}

int GrowBeforeEnd(XQTextLine* l, const std::u16string& more) {
  const int at = l->count - (xqTLEndsPara(l) ? 1 : 0);
  int inserted = 0;
  return xqTLInsertString(l, at, reinterpret_cast<const ichar*>(more.c_str()), int(more.size()), nullptr, 0,
                          nullptr, nullptr, &inserted);
}

// Four paragraphs of two lines in one box; the first grows by a line. Each case sets
// the third again as well (its text grew too) or leaves it as it stood,
// and may set a bullet drawn as a square beside the last paragraph.
struct PushCase {
  const char* name;
  bool third_grows;
  bool bulleted;
};

TEST_F(ReflowPushBoxTest, EveryLineMovedDownHoldsTheBoxItsCharactersGive) {
  const PushCase cases[] = {
      {"later paragraphs stay", false, false},
      {"a later paragraph is set again", true, false},
      {"a bullet stands beside the last paragraph", true, true},
  };
  int file = 0;
  for (const PushCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    std::string content;
    content += "BT /F1 12 Tf 90 700 Td (Alpha beta gamma delta) Tj ET\n";
    content += "BT /F1 12 Tf 90 686 Td (epsilon zeta.) Tj ET\n";
    content += "BT /F1 12 Tf 90 650 Td (Second paragraph of) Tj ET\n";
    content += "BT /F1 12 Tf 90 636 Td (two lines.) Tj ET\n";
    content += "BT /F1 12 Tf 90 600 Td (Third paragraph of) Tj ET\n";
    content += "BT /F1 12 Tf 90 586 Td (two lines.) Tj ET\n";
    content += "BT /F1 12 Tf 90 550 Td (Fourth paragraph of) Tj ET\n";
    content += "BT /F1 12 Tf 90 536 Td (two lines.) Tj ET\n";
    if (c.bulleted) content += "0 0 0 rg 76 552 4 4 re f\n";
    const std::string name = "xqd_push_box_" + std::to_string(file++) + ".pdf";
    ASSERT_TRUE(Open(name.c_str(), PushPage(content)));
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_EQ(lines.size(), 8u);
    XQVisual* body = xqTLGalleyCreate(lines[0], XQRect{720, 88, 400, 240}, 0);
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(body)), 0);
    XQTextLine* last = LineAt(lines[0], 550);
    ASSERT_NE(last, nullptr);
    const float last_before = last->baseline;
    const float last_top_before = last->bbox.top;
    const float bullet_before = Bullet() ? Bullet()->bbox.top : 0;
    ASSERT_EQ(GrowBeforeEnd(LineAt(lines[0], 686), u" eta theta iota kappa lambda mu nu xi omicron"), 0);
    if (c.third_grows) {
      XQTextLine* third = LineAt(lines[0], 586);
      ASSERT_NE(third, nullptr);
      ASSERT_EQ(GrowBeforeEnd(third, u" pi rho sigma tau upsilon phi chi psi"), 0);
      xqTLMarkForReflow(third);
    }
    ASSERT_EQ(xqTLReflow(lines[0]), 0);
    // Down the page by a line at least (two with the third grown).
    const float moved = last->baseline - last_before;
    ASSERT_LT(moved, c.third_grows ? -20.0f : -5.0f);
    EXPECT_NEAR(last->bbox.top - last_top_before, moved, 0.01);
    if (c.bulleted) {
      ASSERT_NE(Bullet(), nullptr);
      EXPECT_NEAR(Bullet()->bbox.top - bullet_before, moved, 0.05);  // it marks the paragraph
    }
    for (XQTextLine* l = xqTLFirstOfChain(lines[0]); l; l = l->next) {
      const BoxRead held = Held(l);
      xqTLComputeBBox(l);
      EXPECT_TRUE(SameBits(held, Held(l))) << "line at baseline " << l->baseline << " holds a box of "
                                          << held.bbox.bottom << ".." << held.bbox.top << ", its characters give "
                                          << l->bbox.bottom << ".." << l->bbox.top;
    }
  }
}

}  // namespace
}  // namespace kyv::Qestra
