// What a box's growth pushed down the page, held by the numbers of the
// objects it moved (as a save carries it to the page it reads again): set
// up again where those objects are found standing as the push left them,
// the push is taken back by an edit that leaves the box needing less room;
// a push whose objects are not found, or moved since, is told lost.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using CarriedPushTest = test::XqdTest;

// Each case builds the page anew, makes two boxes of its text, types into the upper one until the
// lower is pushed, then carries the record, forgets it and adopts it again. Only after that is the
// typing deleted and the push asked back, so the result rests on the adopted record alone.
TEST_F(CarriedPushTest, APushFoundAgainIsTakenBackAndOneNotFoundIsToldLost) {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (The quick brown fox) Tj ET\n"
      "BT /F1 12 Tf 72 686 Td (jumps over the lazy dog.) Tj ET\n"
      "BT /F1 12 Tf 72 640 Td (A box below) Tj ET\n";
  const std::string path = WriteTemp(
      "xqd_carried_push.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  // Every value but kAll breaks one condition: the lookup returns null for the lower box, that box
  // shifts after the record was taken, or the objects never get numbers to be looked up by.
  enum class Found { kAll, kBelowMissing, kBelowMovedSince, kUnnumbered };
  const struct {
    const char* what;
    Found found;
  } cases[] = {
      {"found again", Found::kAll},
      {"the box below not found", Found::kBelowMissing},
      {"the box below moved since", Found::kBelowMovedSince},
      {"objects without numbers", Found::kUnnumbered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> lines = BuildLines(page);
    ASSERT_EQ(lines.size(), 3u);
    // The three lines come linked as one chain. Both ends of the link are cleared so that the
    // first two lines and the third can become separate boxes.
    lines[1]->next = nullptr;
    lines[2]->prev = nullptr;
    // The rectangle runs top, left, bottom, right: 710 and 680 enclose the baselines at 700 and
    // 686.
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{710, 72, 680, 250}, 0), nullptr);
    ASSERT_NE(xqTLGalleyCreate(lines[2], XQRect{650, 72, 636, 250}, 0), nullptr);
    XQTextLine* below = lines[2];
    const float below_at = below->baseline;
    std::u16string typed;
    // Four times 22 characters make 88, far more than a box 178 points wide holds on the line, so
    // the upper box has to grow.
    for (int i = 0; i < 4; ++i) typed += u"many more typed words ";
    int inserted = 0;
    ASSERT_EQ(xqTLInsertString(lines[0], 4, typed.data(), int(typed.size()), nullptr, 0, nullptr, nullptr, &inserted),
              0);
    // Kept as pointers and taken before the reflow, which may hand these characters to other
    // lines; positions noted now would no longer find them.
    const std::vector<const XQTextVisual*> typed_chars(lines[0]->chars + 4, lines[0]->chars + 4 + inserted);
    ASSERT_EQ(xqTLReflow(lines[0]), 0);
    XQGalley* a = xqTLGalleyOfLine(lines[0]);
    XQGalley* b = xqTLGalleyOfLine(below);
    bool moved = false;
    xqTLGalleyGrowMakingRoom(a, {&a->group.header, &b->group.header}, &moved);
    ASSERT_TRUE(moved);
    const float pushed_at = below->baseline;
    // Page coordinates rise upwards, so a box pushed down has a smaller baseline.
    ASSERT_LT(pushed_at, below_at - 1);
    // Numbering has to come before the carrying, since a push whose objects have no numbers goes
    // to the second list instead.
    if (c.found != Found::kUnnumbered) {
      ASSERT_GT(xqPageNumberVisuals(page), 0u);
    }
    std::vector<XQCarriedPush> unnumbered;
    const std::vector<XQCarriedPush> carried = xqTLCarryStandingPushes(page, &unnumbered);
    if (c.found == Found::kUnnumbered) {
      EXPECT_TRUE(carried.empty());
      ASSERT_EQ(unnumbered.size(), 1u);
      EXPECT_NEAR(unnumbered[0].down, below_at - pushed_at, 0.01);
      ASSERT_EQ(unnumbered[0].places.size(), 1u);
      // With no numbers there is nothing to adopt by, so this case ends here and frees its own
      // page and document.
      xqPageRelease(page);
      xqDocFree(doc);
      continue;
    }
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_TRUE(unnumbered.empty());
    EXPECT_EQ(carried[0].galley, a->group.header.oid);
    // As the page read again holds none of the page's own records.
    xqTLForgetStandingPushes(page);
    if (c.found == Found::kBelowMovedSince) {
      XQVisual* v = &b->group.header;
      // One point further down is enough for the box to stand elsewhere than the carried record
      // says.
      ASSERT_EQ(xqPageMoveObjectsDown(page, &v, 1, 1.0f), 0);
    }
    const uint32_t below_oid = b->group.header.oid;
    std::vector<XQCarriedPush> lost;
    xqTLAdoptStandingPushes(
        page, carried,
        [&](uint32_t oid) -> XQVisual* {
          if (c.found == Found::kBelowMissing && oid == below_oid) return nullptr;
          return xqPageFindVisualByOID(page, oid);
        },
        &lost);
    // One missing or shifted object loses the whole push, so the upper box has no standing push
    // afterwards.
    EXPECT_EQ(lost.size(), c.found == Found::kAll ? 0u : 1u);
    float down = 0;
    std::vector<XQDisplayPoint> places;
    EXPECT_EQ(xqTLGalleyStandingPush(a, &down, &places), c.found == Found::kAll);
    // The typing taken out, without the steps that would put it back.
    XQTextLine *from = nullptr, *to = nullptr;
    int at = -1, end = -1;
    // The reflow may have spread the typing over several lines, so the chain is searched for its
    // first and last characters by identity.
    for (XQTextLine* l = lines[0]; l; l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        if (l->chars[i] == typed_chars.front()) from = l, at = i;
        if (l->chars[i] == typed_chars.back()) to = l, end = i;
      }
    }
    ASSERT_TRUE(from && to);
    XQTextSelection* s = xqTLSelectionFromPositions(from, at, to, end);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(xqTLSelectDelete(s), 0);
    xqTLSelectFree(s);
    // The lines must be set again after the deletion, so that the box needs less room before the
    // push is asked back.
    ASSERT_EQ(xqTLReflow(lines[0]), 0);
    const float back = xqTLGalleyTakeBackStandingPush(a);
    if (c.found == Found::kAll) {
      EXPECT_NEAR(back, below_at - pushed_at, 0.01);
      EXPECT_NEAR(below->baseline, below_at, 0.01);
    } else {
      // A lost push gives back nothing, and the lower box stays at least as low as the push left
      // it.
      EXPECT_EQ(back, 0.0f);
      EXPECT_LT(below->baseline, below_at - 1);
    }
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

}  // namespace
}  // namespace kyv::Qestra
