// A fragment's glyph edges: held in the fragment up to a few, on the heap
// past that, and read, copied, moved and compared as a vector's would be.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Qestra/vadrel2/GlyphEdges.h"

namespace kyv::Qestra {
namespace {

TEST(GlyphEdgesTest, HoldsWhatWasPushedShortOrLong) {
  for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(100)}) {
    GlyphEdges e;
    std::vector<float> v;
    e.reserve(n / 2);
    for (size_t i = 0; i < n; ++i) {
      e.push_back(float(i) + 0.25f);
      v.push_back(float(i) + 0.25f);
    }
    ASSERT_EQ(e.size(), n);
    EXPECT_EQ(e.empty(), n == 0);
    EXPECT_EQ(v, e);
    EXPECT_EQ(std::vector<float>(e), v);
    if (n) {
      EXPECT_EQ(e.back(), v.back());
    }
    e.clear();
    EXPECT_TRUE(e.empty());
    e.push_back(3);
    EXPECT_EQ(e[0], 3.0f);
  }
}

TEST(GlyphEdgesTest, CopiesAndMovesKeepTheValuesAndLeaveTheSourceWhole) {
  for (size_t n : {size_t(3), size_t(40)}) {
    GlyphEdges e;
    for (size_t i = 0; i < n; ++i) e.push_back(float(i));
    const std::vector<float> v(e);
    GlyphEdges copy(e);
    EXPECT_EQ(copy, e);
    GlyphEdges assigned;
    assigned.push_back(99);
    assigned = e;
    EXPECT_EQ(assigned, e);
    GlyphEdges moved(std::move(copy));
    EXPECT_EQ(v, moved);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from value is empty
    copy.push_back(1);          // and usable
    EXPECT_EQ(copy.size(), 1u);
    GlyphEdges move_assigned;
    move_assigned = std::move(moved);
    EXPECT_EQ(v, move_assigned);
    GlyphEdges from_vector;
    from_vector = v;
    EXPECT_EQ(from_vector, e);
    // The source is unchanged by everything made from it.
    EXPECT_EQ(v, e);
  }
}

}  // namespace
}  // namespace kyv::Qestra
