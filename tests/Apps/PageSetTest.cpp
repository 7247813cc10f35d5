/*
 * Checks a page set against a result worked out by hand and against std::set, so overlaps, repeats
 * and stepped ranges each meet an independent answer.
 */
#include "Apps/PageSet.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace rastavo {
namespace {

using Pages = std::vector<kyv::Int32>;

TEST(PageSetTest, RangesOfBothParitiesMergeIntoOneAscendingWalk) {
  PageSet pages;
  pages.AddRange(4, 12, 2);  // 4 6 8 10 12
  pages.AddRange(1, 5, 2);   // 1 3 5
  pages.Add(7);
  pages.AddRange(11, 14, 1);
  pages.Add(0);   // not a page
  pages.Add(-3);  // not a page
  EXPECT_EQ(pages.ToVector(), (Pages{1, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14}));
  // The additions supply 5 + 3 + 1 + 4 = 13 valid entries, but 12 comes from two ranges, so
  // counting it twice would give 13.
  EXPECT_EQ(pages.Count(), 12u);
  EXPECT_TRUE(pages.Contains(13));
  EXPECT_FALSE(pages.Contains(9));
  EXPECT_FALSE(pages.Contains(0));
  pages.Clear();
  EXPECT_TRUE(pages.IsEmpty());
  EXPECT_EQ(pages.First(), 0);
}

TEST(PageSetTest, AgreesWithAPlainSetOverRandomAdditions) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    PageSet pages;
    std::set<kyv::Int32> expected;
    for (int i = 0; i < 12; ++i) {
      kyv::Int32 a = static_cast<kyv::Int32>(random() % 60) + 1;
      // The end may equal the start, and with step 2 it may be skipped: 5 to 8 holds only 5 and 7.
      kyv::Int32 b = a + static_cast<kyv::Int32>(random() % 15);
      kyv::Int32 step = 1 + static_cast<kyv::Int32>(random() % 2);
      pages.AddRange(a, b, step);
      for (kyv::Int32 p = a; p <= b; p += step) expected.insert(p);
    }
    ASSERT_EQ(pages.ToVector(), Pages(expected.begin(), expected.end())) << "round " << round;
    ASSERT_EQ(pages.Count(), expected.size());
  }
}

}  // namespace
}  // namespace rastavo
