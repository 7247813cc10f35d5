// The coverage quadtree and the one-axis extent union.
#include <gtest/gtest.h>

#include "Layout/FlowDocument/impl/CoverageQuadTree.h"

namespace kyv {
namespace Layout {
namespace {

TEST(CoverageQuadTree, TellsWhenTheAreaIsCovered) {
  const QuadRect bounds{0, 0, 100, 80};
  {
    CoverageQuadTree tree(bounds, 100, 80);
    EXPECT_TRUE(tree.AddRect(bounds));
    EXPECT_EQ(tree.Count(), 1u);
  }
  {
    // Overlapping, neither inside the other: the root splits; a third that
    // covers both covers everything.
    CoverageQuadTree tree(bounds, 100, 80);
    EXPECT_FALSE(tree.AddRect({0, 0, 60, 50}));
    EXPECT_FALSE(tree.AddRect({30, 20, 60, 50}));
    EXPECT_GT(tree.NodeCount(), 1u);
    EXPECT_TRUE(tree.AddRect({-10, -10, 200, 200}));
    EXPECT_EQ(tree.Count(), 3u);
  }
  {
    // Four pieces of odd sizes that tile the area.
    CoverageQuadTree tree({0, 0, 101, 81}, 101, 81);
    EXPECT_FALSE(tree.AddRect({0, 0, 37, 81}));
    EXPECT_FALSE(tree.AddRect({37, 0, 64, 40}));
    EXPECT_FALSE(tree.AddRect({37, 40, 30, 41}));
    EXPECT_TRUE(tree.AddRect({67, 40, 34, 41}));
  }
  {
    // Nothing is added outside the bounds, past the extents, or empty.
    CoverageQuadTree tree(bounds, 100, 80);
    struct Case {
      QuadRect r;
    } refused[] = {{{200, 0, 10, 10}}, {{0, -50, 10, 40}}, {{10, 10, 0, 5}}, {{-20, 0, 20, 10}}};
    for (const Case& c : refused) EXPECT_FALSE(tree.AddRect(c.r));
    EXPECT_EQ(tree.Count(), 0u);
    CoverageQuadTree flat(bounds, 0, 80);
    EXPECT_FALSE(flat.AddRect(bounds));
    EXPECT_EQ(flat.Count(), 0u);
  }
  {
    // Many thin strips: the tree stays small enough and ends covered.
    CoverageQuadTree tree({0, 0, 4096, 4096}, 4096, 4096);
    bool covered = false;
    for (Int32 x = 0; x < 4096; x += 3) covered = tree.AddRect({x, 0, 3, 4096});
    EXPECT_TRUE(covered);
  }
  {
    // Extreme values do not overflow.
    CoverageQuadTree tree({-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}, 2147483647, 2147483647);
    EXPECT_FALSE(tree.AddRect({2147483000, 2147483000, 2147483647, 2147483647}));
  }
}

// A quadrant covered piece by piece gives its subtree back: covering the
// next quadrant the same way reuses those nodes instead of growing.
TEST(CoverageQuadTree, CoveredQuadrantsFreeTheirNodes) {
  CoverageQuadTree tree({0, 0, 64, 64}, 64, 64);
  // Split the root with a rectangle that straddles the quadrants.
  EXPECT_FALSE(tree.AddRect({30, 30, 4, 4}));
  const auto cover = [&tree](Int32 x0, Int32 y0) {
    bool all = false;
    for (Int32 y = y0; y < y0 + 32; ++y)
      for (Int32 x = x0; x < x0 + 32; x += 3) all = tree.AddRect({x, y, 3, 1});
    return all;
  };
  EXPECT_FALSE(cover(0, 0));
  const UInt32 after_first = tree.NodeCount();
  EXPECT_LT(tree.LiveNodeCount(), after_first);
  EXPECT_FALSE(cover(32, 0));
  EXPECT_FALSE(cover(32, 32));
  EXPECT_TRUE(cover(0, 32));
  // Each quadrant reused what the one before left.
  EXPECT_LE(tree.NodeCount(), after_first + 8);
}

TEST(ExtendExtent, UnitesAlongOneAxis) {
  struct Case {
    AxisExtent before;
    Int32 start, length;
    AxisExtent after;
  } cases[] = {
      {{0, 10}, 5, 10, {5, 10}},
      {{0, 10}, -5, 5, {0, 10}},
      {{0, 10}, 20, -4, {16, -4}},
      {{0, -3}, 2, 5, {7, -3}},
      {{2147483000, 600}, 2147483000, 647, {2147483000, 647}},
  };
  for (const Case& c : cases) {
    AxisExtent e[2] = {{}, c.before};
    ExtendExtent(e, 1, c.start, c.length);
    EXPECT_EQ(e[1].start, c.after.start) << c.start << "," << c.length;
    EXPECT_EQ(e[1].length, c.after.length) << c.start << "," << c.length;
    EXPECT_EQ(e[0].start, 0);
    EXPECT_EQ(e[0].length, 0);
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
