/*
 * Checks the conversions between numbers and decimal text, and the rounding helpers for strings
 * and doubles. Most tests run a table of inputs and expected results. FormatDouble is checked
 * against fixed texts and also against a model that writes through a stream in the classic locale
 * and then calls RoundDecimalString. The model relies on that library function, so the function's
 * own table is what pins down the step. One test swaps the global locale and puts it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

#include "Common/NumberFormat.h"

using kyv::FormatDouble;
using kyv::Int32;

TEST(NumberFormatTest, FormatDoubleGivesFifteenDigitsInFixedNotation) {
  struct Case {
    double x;
    Int32 precision;
    const char* text;
  };
  // A precision of -1 asks for 15 significant digits, while -7 counts as 0 decimals, so 7.25 gives
  // 7. Digits past the fifteenth become zeros before the point, and trailing zeros after the point
  // are dropped.
  const Case cases[] = {
      {0.0, -1, "0"},
      {-0.0, -1, "-0"},
      {123.456, -1, "123.456"},
      {0.1 + 0.2, -1, "0.3"},
      {-2.5, -1, "-2.5"},
      {1e20, -1, "100000000000000000000"},
      {1e-20, -1, "0.00000000000000000001"},
      {1.0 / 3.0, -1, "0.333333333333333"},
      {2.0 / 3.0, -1, "0.666666666666667"},
      {123456789012345678.0, -1, "123456789012346000"},
      {999999999999999.9, -1, "1000000000000000"},
      {-0.000123, -1, "-0.000123"},
      {2.0, 3, "2"},
      {1.23456, 2, "1.23"},
      {1.5, 0, "2"},
      {7.25, -7, "7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDouble(c.x, c.precision), c.text) << c.x << " precision " << c.precision;
  }
  // The smallest subnormal: 323 zeros after the point, then 15 digits.
  EXPECT_EQ(FormatDouble(5e-324), "0." + std::string(323, '0') + "494065645841247");
}

TEST(NumberFormatTest, NonFiniteValuesComeOutAsTheStreamWritesThem) {
  EXPECT_EQ(FormatDouble(INFINITY), "inf");
  EXPECT_EQ(FormatDouble(-INFINITY), "-inf");
  EXPECT_EQ(FormatDouble(NAN).find("nan") != std::string::npos, true);
}

namespace {

// A numeric facet that writes a comma as the decimal point.
struct CommaPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

}  // namespace

TEST(NumberFormatTest, FormatDoubleIgnoresTheGlobalLocale) {
  // The new locale owns the facet and deletes it. The old global locale is restored before the
  // check, so that its message and later tests run without the comma.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  const std::string text = FormatDouble(1234.5);
  std::locale::global(saved);
  EXPECT_EQ(text, "1234.5");
}

TEST(NumberFormatTest, RoundDecimalStringRoundsHalfUpAndDropsFractionalZeros) {
  struct Case {
    const char* in;
    kyv::UInt32 digits;
    bool count_leading_zeros;
    const char* out;
  };
  // With count_leading_zeros the zeros at the front use up digits, the one before the point
  // included: 0.0096 to 3 digits keeps 0.00, and the 9 after it rounds that up to 0.01. The first
  // dropped digit alone decides, so 123456789012344499 rounds down. A request for 0 digits leaves
  // -0.5 unchanged.
  const Case cases[] = {
      {"9.99", 2, false, "10"},
      {"-9.99", 2, false, "-10"},
      {"123456789012345678", 15, false, "123456789012346000"},
      {"123456789012344499", 15, false, "123456789012344000"},
      {"1,500", 15, false, "1,5"},
      {"1.500", 15, false, "1.5"},
      {"0.000123456", 3, false, "0.000123"},
      {"0.000123456", 3, true, "0"},
      {"0.0096", 3, true, "0.01"},
      {"0.0005", 3, true, "0"},
      {"12.5", 2, false, "13"},
      {"12.4", 2, false, "12"},
      {"99.96", 3, false, "100"},
      {"-0.5", 0, false, "-0.5"},
      {"100", 1, false, "100"},
      {"", 5, false, ""},
      {"2.000", 15, false, "2"},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    kyv::RoundDecimalString(s, c.digits, c.count_leading_zeros);
    EXPECT_EQ(s, c.out) << c.in << " to " << c.digits;
  }
}

TEST(NumberFormatTest, RoundHalfAwayFromZero) {
  const double cases[][2] = {{2.5, 3},  {-2.5, -3}, {0.49, 0},   {-0.49, 0}, {0.5, 1},
                             {-0.5, -1}, {0.0, 0},   {-0.0, 0},   {7.0, 7},   {1e300, 1e300}};
  for (const auto& c : cases) EXPECT_EQ(kyv::RoundHalfAwayFromZero(c[0]), c[1]) << c[0];
  // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign needs its own check.
  EXPECT_FALSE(std::signbit(kyv::RoundHalfAwayFromZero(-0.0)));
}

TEST(NumberFormatTest, ParsersReportTheCharactersTheyConsumed) {
  struct IntCase {
    const char* text;
    Int32 used;
    Int32 value;
  };
  const IntCase ints[] = {
      {"0x1F", 4, 31}, {"017", 3, 15}, {"-42abc", 3, -42}, {"  12", 4, 12}, {"abc", 0, 0}, {"", 0, 0},
  };
  for (const IntCase& c : ints) {
    // Starting at -1 shows that a failed parse stores 0 and does not leave the variable alone.
    Int32 value = -1;
    EXPECT_EQ(kyv::ParseInt(c.text, &value), c.used) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }

  struct DoubleCase {
    const char* text;
    Int32 used;
    double value;
  };
  const DoubleCase doubles[] = {
      {"2.5e3xyz", 5, 2500}, {"-0.25", 5, -0.25}, {".5", 2, 0.5}, {"x1", 0, 0}, {"", 0, 0},
  };
  for (const DoubleCase& c : doubles) {
    double value = -1;
    EXPECT_EQ(kyv::ParseDouble(c.text, &value), c.used) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

namespace kyv {
namespace {

TEST(RoundHalfUpTest, HalvesGoUpNaNIsZeroAndEndsSaturate) {
  struct Case {
    double x;
    Int64 want;
  } cases[] = {
      {2.5, 3},   {-2.5, -2}, {-2.6, -3}, {0.49, 0},          {-0.5, 0},
      {1e30, INT64_MAX},      {-1e30, INT64_MIN},             {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), INT64_MAX},
      {-std::numeric_limits<double>::infinity(), INT64_MIN},
  };
  // Halves go towards positive infinity: -2.5 gives -2, where RoundHalfAwayFromZero gives -3.
  for (const auto& c : cases) EXPECT_EQ(RoundHalfUp(c.x), c.want) << c.x;
}

}  // namespace
}  // namespace kyv

// The fixed text is made without a stream; it must round exactly as the
// classic-locale stream does, ties and long expansions included.
TEST(NumberFormatTest, FormatDoubleMatchesTheClassicStream) {
  const auto stream_text = [](double x, Int32 precision) {
    if (precision == -1) {
      if (x == 0 || !std::isfinite(x)) {
        precision = 0;
      } else {
        const double magnitude = std::floor(std::log(std::fabs(x)) * 0.4342944819032518);
        // Aims at 16 significant digits, one more than RoundDecimalString keeps: 123.455 has
        // magnitude 2 and so gets 13 decimals. For 5e-324 the magnitude is -324 and the precision
        // 339, still under the cap of 350.
        precision = std::max<Int32>(0, 15 - static_cast<Int32>(magnitude));
      }
    }
    precision = std::clamp<Int32>(precision, 0, 350);
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << std::fixed << std::setprecision(precision) << x;
    std::string text = stream.str();
    kyv::RoundDecimalString(text, 15, false);
    return text;
  };
  const double values[] = {0.5,    1.5,   2.5,     0.125,   0.375,  1e308,  -1e308, 1.7976931348623157e308,
                           1e-300, 5e-324, 123.455, 1.005,   2.675,  -0.0,   45000.75, 1234.5678,
                           0.1,    1e15,  1e16,    9.5e-7,  -7.777, 3.14159265358979, 1.0 / 7.0};
  for (double x : values) {
    for (Int32 precision : {-1, 0, 1, 2, 3, 10, 17, 30, 340, 400})
      EXPECT_EQ(FormatDouble(x, precision), stream_text(x, precision)) << x << " precision " << precision;
  }
}
