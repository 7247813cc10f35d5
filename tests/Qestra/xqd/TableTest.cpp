// Table columns: stacked galleys about a common centre become one column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtltables.h"
#include "Qestra/xqd/xqtlundo.h"
#include "SDF/Name.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

// Sets up three one-line galleys stacked down a page, whose frames each test then reshapes before
// running the detection. The frames' heights stay those of the lines, so only widths, centres and
// turns differ between the tests.
class TableTest : public test::XqdPageTest {
protected:
  void SetUp() override {
    test::XqdPageTest::SetUp();
    const std::string content =
        "BT /F1 12 Tf 140 700 Td (Alpha) Tj ET\nBT /F1 12 Tf 140 670 Td (Beta) Tj ET\n"
        "BT /F1 12 Tf 140 640 Td (Gamma) Tj ET\n";
    OpenPage("xqd_table.pdf", 300, 800, content);
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    ASSERT_EQ(lines.size(), 3u);
    // All links are cut before the first galley is made, so that no line is still chained to a
    // neighbour when its galley is created.
    for (XQTextLine* l : lines) l->prev = l->next = nullptr;  // a galley each
    for (XQTextLine* l : lines) {
      XQVisual* v = xqTLGalleyCreate(l, XQRect{l->bbox.top + 2, l->bbox.left, l->bbox.bottom - 2, l->bbox.right}, 0);
      ASSERT_NE(v, nullptr);
      galleys.push_back(xqTLGalleyOf(v));
    }
  }
  // The galley's frame: the given width about x, its own top and bottom.
  void Frame(XQGalley* g, float left, float width) {
    // The box and the four corners must be changed together, since they describe the same frame
    // twice. The corners run bottom left, top left, top right, bottom right.
    XQRect r = g->group.header.bbox;
    r.left = left;
    r.right = left + width;
    g->group.header.bbox = r;
    g->group.header.quad[0] = {r.left, r.bottom};
    g->group.header.quad[1] = {r.left, r.top};
    g->group.header.quad[2] = {r.right, r.top};
    g->group.header.quad[3] = {r.right, r.bottom};
  }
  // Zero stands for no column: it is returned when the galley has no dictionary, no mark, or a
  // mark that is not a number.
  double Column(XQGalley* g) {
    SDF::Obj* dict = xqTLGalleyGetDict(g);
    SDF::Obj* mark = dict ? dict->FindObj("GalleyColumn") : nullptr;
    return mark && mark->IsNumber() ? mark->GetNumber() : 0;
  }
  std::vector<XQGalley*> galleys;  // top to bottom
};

TEST_F(TableTest, CentredCellsBecomeOneColumnWidenedToItsWidestCell) {
  const float widths[] = {40, 60, 50};
  // The frames span 130 to 170, 120 to 180 and 125 to 175, so they share the centre 150 but no
  // left edge.
  for (int i = 0; i < 3; ++i) Frame(galleys[size_t(i)], 150 - widths[i] / 2, widths[i]);
  EXPECT_EQ(xqDetectTables(page), 0);  // the setting is off
  EXPECT_EQ(Column(galleys[0]), 0);
  xqSetDetectTables(1);
  // The result counts the cells put into columns, not the columns: one column of three cells gives
  // 3.
  EXPECT_EQ(xqDetectTables(page), 3);
  for (XQGalley* g : galleys) {
    EXPECT_GT(Column(g), 0);
    const XQRect& r = g->group.header.bbox;
    EXPECT_NEAR(r.right - r.left, 60, 1e-3);
    EXPECT_NEAR((r.right + r.left) / 2, 150, 1e-3);
  }
  // Every mark is a new one.
  EXPECT_NE(Column(galleys[0]), Column(galleys[1]));
  EXPECT_NE(Column(galleys[1]), Column(galleys[2]));
  // Undone, the frames are back.
  ASSERT_EQ(xqDocUndo(doc), 0);
  // The first cell had been widened from 40 to 60, so a width of 40 shows that a single undo takes
  // the widening back.
  EXPECT_NEAR(galleys[0]->group.header.bbox.right - galleys[0]->group.header.bbox.left, 40, 1e-3);
}

TEST_F(TableTest, CellsAlignedLeftWithCentresApartAreNoColumn) {
  xqSetDetectTables(1);
  // The first two frames share the left edge 100, but their centres are 120 and 130. The third
  // spans 20 to 50 and overlaps neither.
  Frame(galleys[0], 100, 40);
  Frame(galleys[1], 100, 60);
  Frame(galleys[2], 20, 30);  // beside the others: no column either
  EXPECT_EQ(xqDetectTables(page), 0);
  for (XQGalley* g : galleys) EXPECT_EQ(Column(g), 0);
}

TEST_F(TableTest, ACellTurnedOtherwiseNeverJoinsTheColumn) {
  xqSetDetectTables(1);
  Frame(galleys[0], 130, 40);
  Frame(galleys[1], 120, 60);
  Frame(galleys[2], 125, 50);
  // The middle cell turned by a quarter of a degree about its centre.
  XQPoint* q = galleys[1]->group.header.quad;
  // The turn is about 0.0044 radians, which moves the corners, 30 points from the centre line,
  // only about 0.13 points up or down. Only the corners are turned; the box stays upright, so the
  // detection has to look at the corners to notice.
  const float cx = 150, cy = (q[0].y + q[1].y) / 2, a = 0.25f * 3.14159265f / 180;
  for (int i = 0; i < 4; ++i) {
    const float x = q[i].x - cx, y = q[i].y - cy;
    q[i] = {cx + x * std::cos(a) - y * std::sin(a), cy + x * std::sin(a) + y * std::cos(a)};
  }
  // The turned cell stands between the other two, yet it is passed over rather than ending the
  // column.
  EXPECT_EQ(xqDetectTables(page), 2);  // the first and the last cell
  EXPECT_EQ(Column(galleys[1]), 0);
  EXPECT_GT(Column(galleys[0]), 0);
  EXPECT_GT(Column(galleys[2]), 0);
}

TEST_F(TableTest, RulePointsAreReadAndCancelledByIndex) {
  // Starting from -1 shows that the call itself writes 0 when the page has no points.
  int count = -1;
  EXPECT_EQ(xqPageRulePoints(page, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(xqPageRulePoints(nullptr, &count), nullptr);
  // Four points as x, y pairs; the count passed and read back is in points, so the array holds
  // twice as many floats.
  const float xy[] = {10, 20, 110, 20, 10, 40, 110, 40};
  xqPageSetRulePoints(page, xy, 4);
  const float* points = xqPageRulePoints(page, &count);
  ASSERT_NE(points, nullptr);
  ASSERT_EQ(count, 4);
  const struct {
    int index;
    bool cancels;
  } cases[] = {{4, false}, {-1, false}, {1, true}};
  // The valid index comes last because a cancelled point stays cancelled, and the two out-of-range
  // cases expect none.
  for (const auto& c : cases) {
    xqPageCancelRulePoint(page, c.index);
    points = xqPageRulePoints(page, &count);
    // Cancelling overwrites both coordinates with the marker value, hence two matches for one
    // point.
    const int cancelled = int(std::count(points, points + 2 * count, -1000000.0f));
    EXPECT_EQ(cancelled, c.cancels ? 2 : 0) << c.index;
  }
  EXPECT_FLOAT_EQ(points[0], 10);
  // Float 4 is the x of point 2. It still reads 10 after point 1 was cancelled, so the later
  // points keep their indices.
  EXPECT_FLOAT_EQ(points[4], 10);
}

TEST_F(TableTest, APointShiftedOnAnUprightPageMovesByTheShift) {
  float x = 10, y = 20;
  xqPointShiftInPageSpace(page, &x, &y, 5, -3);
  EXPECT_FLOAT_EQ(x, 15);
  EXPECT_FLOAT_EQ(y, 17);
  EXPECT_FALSE(xqVisIsFormControl(nullptr));
  EXPECT_FALSE(xqVisIsFormControl(&galleys[0]->group.header));
  XQTextLine* line = galleys[0]->firstLine;
  xqTLSetBuildMark(line, 1);
  EXPECT_EQ(line->building, 1);
}

}  // namespace
}  // namespace kyv::Qestra
