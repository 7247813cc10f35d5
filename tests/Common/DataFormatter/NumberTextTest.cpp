#include "Common/DataFormatter/NumberText.h"

#include <cmath>

#include <gtest/gtest.h>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/DataFormatter/FormatActions.h"
#include "Common/Exception.h"

namespace kyv::Common {
namespace {

TEST(DataFormatterNumberTextTest, StringToDoubleRoundsHalfAwayFromZero) {
  EXPECT_EQ(StringToDouble(StringRef("  12.5 "), -1), 12.5);
  EXPECT_EQ(StringToDouble(StringRef(""), -1), 0);
  EXPECT_DOUBLE_EQ(StringToDouble(StringRef("2.345"), 2), 2.35);
  EXPECT_DOUBLE_EQ(StringToDouble(StringRef("-2.345"), 2), -2.35);
  EXPECT_DOUBLE_EQ(StringToDouble(StringRef("0.125"), 2), 0.13);
  EXPECT_DOUBLE_EQ(StringToDouble(StringRef("1.005"), 2), 1.00);
  EXPECT_EQ(StringToDouble(StringRef("1234567890123456789"), -1), 1234567890123460000.0);
  EXPECT_EQ(StringToDouble(StringRef("1.5e20"), -1), 1.5e20);
  EXPECT_EQ(StringToDouble(StringRef("1.50000000000000000000e20"), -1), 1.5e20);
  const double negZero = StringToDouble(StringRef("-0.04"), 1);
  EXPECT_EQ(negZero, 0);
  EXPECT_TRUE(std::signbit(negZero));
  // Many decimals neither overflow nor lose the value.
  EXPECT_EQ(StringToDouble(StringRef("1.5"), 400), 1.5);
  EXPECT_EQ(StringToDouble(StringRef("1e300"), 20), 1e300);
  try {
    StringToDouble(StringRef("12.5x"), -1);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Cannot convert from string to double");
    EXPECT_STREQ(e.GetFunction(), "kyv::Common::StringToDouble");
  }
  EXPECT_THROW(StringToDouble(StringRef(std::string(600, '1')), -1), Exception);
}

TEST(DataFormatterNumberTextTest, FormatFixedRoundsTiesAwayFromZero) {
  EXPECT_EQ(FormatFixed(0.5, 2).text, "0.50");
  EXPECT_EQ(FormatFixed(0.5, 2).value, 0.5);
  EXPECT_EQ(FormatFixed(-0.0, 1).text, "-0.0");
  EXPECT_EQ(FormatFixed(1.125, 2).text, "1.13");
  EXPECT_EQ(FormatFixed(-1.125, 2).text, "-1.13");
  EXPECT_EQ(FormatFixed(2.5, 0).text, "3");
  EXPECT_EQ(FormatFixed(0.125, 2).text, "0.13");
  EXPECT_EQ(FormatFixed(1.005, 2).text, "1.00");  // 1.005 lies below the tie
  EXPECT_EQ(FormatFixed(INFINITY, 2).text, "inf");
}

TEST(DataFormatterNumberTextTest, PowerOfTen) {
  EXPECT_EQ(PowerOfTen(0), 1);
  EXPECT_EQ(PowerOfTen(16), 1e16);
  EXPECT_EQ(PowerOfTen(-3), 1e-3);
  EXPECT_DOUBLE_EQ(PowerOfTen(20), 1e20);
  EXPECT_DOUBLE_EQ(PowerOfTen(-20), 1e-20);
  EXPECT_TRUE(std::isinf(PowerOfTen(400)));
  EXPECT_EQ(PowerOfTen(-400), 0);
}

TEST(DataFormatterNumberTextTest, DigitPlacement) {
  DataFormatter f;
  EXPECT_EQ(FormatDigits(f, 12, "[$]0", "", 0, -1), "[$]12");
  EXPECT_EQ(FormatDigits(f, 5, "0[$$]", "", 0, -1), "5[$$]");
  EXPECT_EQ(FormatDigits(f, 123, "abc", "", 0, -1), "abc");
  EXPECT_EQ(FormatFractionDigits(f, "05", "000", "right", 15), "050");
  EXPECT_EQ(FormatFractionDigits(f, "5", "0#", "right", 15), "5");
  EXPECT_EQ(FormatFractionDigits(f, "50", "##", "right", 15), "50");
  EXPECT_EQ(FormatDecimalNumber(f, "1234.5", 2, "#,##0", "00"), "1,234.50");
  EXPECT_EQ(FormatDecimalNumber(f, "0.5", 2, "#", "00"), ".50");
  EXPECT_EQ(FormatDecimalNumber(f, "-0.04", 1, "0", "0"), "-0.0");
  EXPECT_EQ(CountDigitPlaceholders("#,##0.00[$]?"), 7u);
}

TEST(DataFormatterNumberTextTest, LiteralsAndText) {
  FlexVector<std::string, 0> literals;
  literals.PushBack("kg");
  std::string text = "0 [$]";
  ResolveLiterals(text, literals);
  EXPECT_EQ(text, "0 kg");
  text = "[$$]";
  ResolveLiterals(text, literals);
  EXPECT_EQ(text, "$");
  text = "[ss]";
  ResolveLiterals(text, literals);
  EXPECT_EQ(text, "[ss]");

  DataFormatter f;
  EXPECT_EQ(f.Format("a$1", 3, "\"Name: \"@\" (\"@\")\"", "").m_value, "Name: a$1 (a$1)");
  // -0 counts as zero or above.
  EXPECT_EQ(f.Format("-0", 1, "\"pos\";\"neg\"", "").m_value, "pos");
}

}  // namespace
}  // namespace kyv::Common
