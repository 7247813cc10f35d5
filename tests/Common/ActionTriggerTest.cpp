#include "Common/ActionTrigger.h"

#include <gtest/gtest.h>

namespace kyv {
namespace {

TEST(ActionTriggerTest, EveryCodeHasItsKey) {
  const char* const expected[] = {"A",  "E", "X", "D", "U", "Fo", "Bl", "PO",
                                  "PC", "PV", "PI", "O", "C", "K", "F", "V",
                                  "C",  "WC", "WS", "DS", "WP", "DP"};
  for (Int32 code = 0; code <= 21; ++code) EXPECT_EQ(TriggerKey(code), expected[code]) << code;
  EXPECT_EQ(TriggerKey(kTriggerPageClosed), TriggerKey(kTriggerCalculate));
}

TEST(ActionTriggerTest, UnknownCodesGiveEmptyText) {
  for (Int32 code : {-1, 22, 1000}) EXPECT_EQ(TriggerKey(code), "") << code;
}

}  // namespace
}  // namespace kyv
