// The note of text grown into the bottom margin is bounded by the other
// pages of the batch: a document edited in parts (a range of pages each)
// says it as the whole edited at once does once the parts are joined.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Qestra/xqd/xqtlautofit.h"

namespace kyv::Qestra {
namespace margin_pages_join_test {

XQMarginPages::Page Letter(int32_t number, float foot) {
  XQMarginPages::Page p;
  p.number = number;
  p.width = 612;
  p.height = 792;
  p.footWas = foot;
  p.lowestWas = foot;
  return p;
}

std::vector<std::pair<int32_t, std::string>> Said(const XQMarginPages& m, int32_t pages) {
  std::vector<std::pair<int32_t, std::string>> out;
  m.Say(pages, &out);
  return out;
}

TEST(MarginPagesJoin, PartsJoinedSayWhatTheWholeSays) {
  XQMarginPages::Grown grown;
  grown.footNow = 40;
  grown.left = 72;
  grown.top = 500;
  // Pages 1 to 3 end their text at 72; page 4's box now ends at 40.
  XQMarginPages whole, first, second;
  for (int32_t n = 0; n < 3; ++n) {
    whole.Noted(Letter(n, 72), nullptr);
    first.Noted(Letter(n, 72), nullptr);
  }
  whole.Noted(Letter(3, 72), &grown);
  second.Noted(Letter(3, 72), &grown);
  const auto said = Said(whole, 6);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].first, 15);
  EXPECT_NE(said[0].second.find("on page 4 now ends 32.00 points lower"), std::string::npos) << said[0].second;
  // Alone, the part with the grown page has no other page to bound it.
  EXPECT_NE(Said(second, 6), said);
  XQMarginPages joined;
  joined.Join(first);
  joined.Join(second);
  EXPECT_EQ(Said(joined, 6), said);
  // Joined the other way round, and with itself again, it says the same.
  XQMarginPages reversed;
  reversed.Join(second);
  reversed.Join(first);
  reversed.Join(reversed);
  EXPECT_EQ(Said(reversed, 6), said);
  ASSERT_NE(joined.Of(3), nullptr);
  EXPECT_EQ(joined.Of(3)->footWas, 72);
}

}  // namespace margin_pages_join_test
}  // namespace kyv::Qestra
