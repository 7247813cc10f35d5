#include <cmath>

#include <gtest/gtest.h>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/Exception.h"

namespace kyv::Common {
namespace {

using DF = DataFormatter;

TEST(DataFormatterReadersTest, IsoDateTimes) {
  for (const char* text : {"2023-03-15T18:00:00", "2023-03-15T18:00:00Z", "2023-03-15T18:00:00+02:00"}) {
    const auto dt = DF::ISODateTimeFromString(text);
    ASSERT_TRUE(dt.has_value()) << text;
    EXPECT_DOUBLE_EQ(dt->m_serial, 45000.75) << text;
    EXPECT_EQ(dt->m_hours, 18);
    EXPECT_EQ(dt->m_day, 15);
  }
  const auto frac = DF::ISODateTimeFromString("2023-03-15T18:00:30.75");
  ASSERT_TRUE(frac.has_value());
  EXPECT_EQ(frac->m_seconds, 30);
  EXPECT_NEAR(frac->m_serial, 45000.75 + 30.0 / 86400, 1e-9);
  for (const char* text : {"15.03.2023", "", "garbage", "2023-13-40T00:00:00"})
    EXPECT_FALSE(DF::ISODateTimeFromString(text).has_value()) << text;
}

TEST(DataFormatterReadersTest, DatesInCommonForms) {
  for (const char* text : {"2023-03-15", "2023/3/15", "2023-Mar-15", "20230315", "Mar 15, 2023",
                           "mar15/2023", "Paid on Mar 15-2023"}) {
    const auto dt = DF::DateFromString(text);
    ASSERT_TRUE(dt.has_value()) << text;
    EXPECT_EQ(dt->m_serial, 45000) << text;
  }
  const auto dec = DF::DateFromString("Dec 25, 2020");
  ASSERT_TRUE(dec.has_value());
  EXPECT_EQ(dec->m_month, 12);
  EXPECT_EQ(dec->m_day, 25);
  // Days and years the calendar does not have give no value, never an error.
  for (const char* text : {"March 15, 2023", "Feb 30, 2023", "15.03.2023", "Mar 32, 2023",
                           "Mar 0, 2023", "Jan 5, 0999", "Jan 5 99", "Mar 99999999999, 2023", ""})
    EXPECT_FALSE(DF::DateFromString(text).has_value()) << text;
  // Control bytes and stray signs before digits give no value (they once
  // reached the calendar reader's digit arithmetic).
  for (const std::string& text : {std::string("*\0" "08473", 7), std::string("\0" "20230315", 9),
                                 std::string("2023-03-15\t"), std::string("*2023-03-15")})
    EXPECT_FALSE(DF::DateFromString(text).has_value()) << text.size();
}

TEST(DataFormatterReadersTest, CellValues) {
  struct ValueCase {
    const char* text;
    double expected;
  };
  const ValueCase values[] = {
      {"1,234.5", 1234.5}, {"12%", 0.12},         {"%12", 0.12},      {"$ 12", 12},
      {"1:30", 90},        {"1:30:15", 5415},     {"1.9:30", 90},     {"1:2:3:4", 0},
      {"2023-03-15", 45000}, {"2023/03/15", 45000}, {"Mar 15, 2023", 45000},
      {"20230315", 20230315}, {"-2.5e3", -2500},
  };
  for (const ValueCase& c : values) {
    const auto v = DF::ValueFromString(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(*v, c.expected) << c.text;
  }
  for (const char* text : {"", "1::2", "abc", "-1:30", "1:-30", "inf:1", "1e300:1", "inf", "nan",
                           "4294967296:0"})
    EXPECT_FALSE(DF::ValueFromString(text).has_value()) << text;
  // A failed date falls back to the digits it holds.
  EXPECT_EQ(DF::ValueFromString("Mar 32, 2023"), 322023.0);
  // Sums are taken wide and never wrap.
  const auto big = DF::ValueFromString("4294967295:59:59");
  ASSERT_TRUE(big.has_value());
  EXPECT_DOUBLE_EQ(*big, 4294967295.0 * 3600 + 59 * 60 + 59);
}

}  // namespace
}  // namespace kyv::Common
