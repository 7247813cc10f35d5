/*
 * Checks which page numbers PageSet collects from single pages and filtered ranges, in what order,
 * and what stays in the set when a zero page number makes AddPage throw.
 */
#include "PDF/PageSet.h"

#include <gtest/gtest.h>

#include <vector>

#include "Common/Exception.h"

namespace kyv {
namespace PDF {
namespace {

TEST(PageSetTest, RangesAndFilters) {
  struct Case {
    UInt32 start, end;
    Int32 filter;
    std::vector<UInt32> expected;
  };
  // The odd range from 0 to 3 gives 1 and 3 without an error, because the filter drops 0 before it
  // can fail. Filter 7 matches no page.
  const std::vector<Case> cases = {
      {1, 6, EvenPages, {2, 4, 6}}, {1, 6, OddPages, {1, 3, 5}},
      {1, 6, AllPages, {1, 2, 3, 4, 5, 6}}, {6, 3, AllPages, {6, 5, 4, 3}},
      {0, 3, OddPages, {1, 3}}, {4, 4, AllPages, {4}}, {4, 4, OddPages, {}},
      {1, 9, 7, {}},
  };
  for (const Case& c : cases) {
    PageSet set;
    set.AddPage(c.start, c.end, c.filter);
    EXPECT_EQ(set.GetPages(), c.expected) << c.start << ".." << c.end << " filter " << c.filter;
  }
}

TEST(PageSetTest, ZeroFailsAndKeepsWhatCameBefore) {
  PageSet set;
  EXPECT_THROW(set.AddPage(0), Common::Exception);
  EXPECT_TRUE(set.GetPages().empty());
  // The even filter lets 0 through, so the first number already throws and nothing is stored.
  EXPECT_THROW(set.AddPage(0, 3, EvenPages), Common::Exception);
  EXPECT_THROW(set.AddPage(0, 3, AllPages), Common::Exception);
  EXPECT_TRUE(set.GetPages().empty());
  // A downward range reaching 0 keeps the numbers added before the failure.
  EXPECT_THROW(set.AddPage(2, 0, AllPages), Common::Exception);
  EXPECT_EQ(set.GetPages(), (std::vector<UInt32>{2, 1}));
}

TEST(PageSetTest, SinglesAndRangesKeepOrderAndRepeats) {
  PageSet set;
  set.AddPage(3);
  set.AddPage(1, 3);
  EXPECT_EQ(set.GetPages(), (std::vector<UInt32>{3, 1, 2, 3}));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
