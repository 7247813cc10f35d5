/*
 * Checks the number reader and writer, their hooks and the big-endian byte routines. LexNumber
 * reports success separately from the value it stores, so its table checks both. FormatNumber
 * writes into the caller's buffer and returns a pointer into it, or null when an in-range number's
 * text does not fit. Besides fixed examples, it is compared with LogarithmText, a model of the
 * six-digit form, on about 400000 values. Guard bytes around the buffer reveal writes outside it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Common/NumberLexer.h"

using kyv::Int32;
using kyv::UInt8;
namespace detail = kyv::Filters::detail;

TEST(NumberLexerTest, LexNumberAcceptsExactlyOneNumber) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // The first sign decides and later ones are skipped, so +-3 is 3. A minus among the decimals
  // takes up a place as a zero: 1.5-3 reads as 1.503. Whole numbers outside the signed 32-bit
  // range fail yet still store their value, until at 39 digits 0 is stored.
  const Case cases[] = {
      {"-12.5", true, -12.5},
      {"+5", true, 5},
      {"--3", true, -3},
      {"-+3", true, -3},
      {"+-3", true, 3},
      {"12abc", false, 0},
      {"1.2.3", false, 0},
      {"3000000000", false, 3000000000.0},
      {"2147483647", true, 2147483647.0},
      {"2147483648", false, 2147483648.0},
      {"-2147483648", true, -2147483648.0},
      {"-2147483649", false, -2147483649.0},
      {".", true, 0},
      {"1.5-3", true, 1.503},
      {"0.3", true, 0.3},
      {"123.456", true, 123.456},
      {"007", true, 7},
      {".25", true, 0.25},
      {"4.", true, 4},
      {"1e5", false, 0},
      {" 1", false, 0},
      {"12345678901234567890123456789012345678", false, 1.2345678901234568e37},
      {"123456789012345678901234567890123456789", false, 0},
      {"0.1234567890123456789012", true, 0.1234567890123456789012},
      {"1234567890.5", true, 1234567890.5},
  };
  for (const Case& c : cases) {
    double value = -99;
    EXPECT_EQ(detail::LexNumber(c.text, &value), c.ok) << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
  double value = 1;
  EXPECT_TRUE(detail::LexNumber("-", &value));
  EXPECT_EQ(value, 0.0);
  EXPECT_TRUE(std::signbit(value));
  // Short decimal texts give the nearest double, as the C library would.
  for (const char* text : {"0.3", "0.1", "1.503", "-72.27", "612.000001", "0.007"}) {
    EXPECT_TRUE(detail::LexNumber(text, &value));
    // Exact equality is meant: EXPECT_DOUBLE_EQ would accept a result up to four units in the last
    // place off.
    EXPECT_EQ(value, std::strtod(text, nullptr)) << text;
  }
}

TEST(NumberLexerTest, FormatNumberWritesIntegersAndSixDigitReals) {
  struct Case {
    double x;
    const char* text;
  };
  // Whole values print without a point up to the limits shown near 2251799813685248. Beyond them,
  // and for fractions, at most six significant digits are kept and a decimal follows the point, so
  // 3.0000001 gives 3.0; 5e41 and 1e-39 give 0.0.
  const Case cases[] = {
      {3, "3"},
      {0, "0"},
      {-0.0, "0"},
      {-17, "-17"},
      {2251799813685246.0, "2251799813685246"},
      {-2251799813685248.0, "-2251799813685248"},
      {2251799813685247.0, "2251800000000000.0"},
      {-0.5, "-0.5"},
      {0.1 + 0.2, "0.3"},
      {12.5, "12.5"},
      {100.25, "100.25"},
      {3.0000001, "3.0"},
      {0.05, "0.05"},
      {0.000123, "0.000123"},
      {1234567.8, "1234570.0"},
      {99999.95, "100000.0"},
      {9.9999996, "10.0"},
      {0.1234564, "0.123456"},
      {1e-38, "0.00000000000000000000000000000000000001"},
      {1e-39, "0.0"},
      {5e41, "0.0"},
      {-5e41, "0.0"},
      {1.5e40, "15000000000000000000000000000000000000000.0"},
      {INFINITY, "0.0"},
      {NAN, "0.0"},
  };
  for (const Case& c : cases) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    const char* text = detail::FormatNumber(c.x, buffer, sizeof buffer);
    ASSERT_NE(text, nullptr) << c.x;
    EXPECT_STREQ(text, c.text) << c.x;
    // The text may start inside the buffer and not at its front, so a caller must use the returned
    // pointer.
    EXPECT_GE(text, buffer);
    EXPECT_LT(text, buffer + sizeof buffer);
  }
}

// The six-digit form by the logarithm alone, as reals were always written:
// the exponent found by comparing with powers of ten must give the same
// text everywhere, near the powers themselves included.
std::string LogarithmText(double x) {
  const bool negative = x < 0;
  x = std::fabs(x);
  Int32 e = static_cast<Int32>(std::floor(std::log10(x)));
  // Adding half a unit of the sixth digit rounds m, so the digits can simply be cut off later.
  // 9.9999996 becomes 10.0000046, which the m >= 10 step turns into e = 1 and m = 1.00000046,
  // printed as 10.0.
  double m = x / std::pow(10.0, e) + 0.000005;
  if (m < 1) {
    --e;
    m = x / std::pow(10.0, e) + 0.000005;
  }
  if (m >= 10) {
    ++e;
    m /= 10;
  }
  Int32 digits[6];
  for (Int32& digit : digits) {
    Int32 d = static_cast<Int32>(m);
    d = d < 0 ? 0 : (d > 9 ? 9 : d);
    digit = d;
    m = (m - d) * 10;
  }
  Int32 kept = 6;
  while (kept > 1 && digits[kept - 1] == 0) --kept;
  const Int32 n = e + 1;
  std::string text = negative ? "-" : "";
  if (n >= 1 && n <= 5) {
    for (Int32 i = 0; i < n; ++i) text += static_cast<char>('0' + digits[i]);
    text += '.';
    if (kept > n) {
      for (Int32 i = n; i < kept; ++i) text += static_cast<char>('0' + digits[i]);
    } else {
      text += '0';
    }
  } else if (n <= 0) {
    text += "0.";
    // For 0.000123 e is -4, so three zeros come before the digits 123.
    for (Int32 i = 0; i < -e - 1; ++i) text += '0';
    for (Int32 i = 0; i < kept; ++i) text += static_cast<char>('0' + digits[i]);
  } else {
    for (Int32 digit : digits) text += static_cast<char>('0' + digit);
    // For 1234567.8 e is 6 and the digits are 123457; one zero fills the units place, giving
    // 1234570.0.
    for (Int32 i = 0; i < e - 5; ++i) text += '0';
    text += ".0";
  }
  return text;
}

TEST(NumberLexerTest, FormatNumberFindsTheExponentAsTheLogarithmDoes) {
  std::vector<double> values;
  for (int e = -12; e <= 12; ++e) {
    const double p = std::pow(10.0, e);
    for (double f : {1.0, 1 + 1e-15, 1 + 1e-13, 1 + 1e-11, 1 - 1e-16, 1 - 1e-13, 1 - 1e-11, 1.000005, 0.9999951,
                     0.99999949, 9.9999949, 9.999995, 2.5, 7.123456789})
      values.push_back(p * f);
    values.push_back(std::nextafter(p, 0.0));
    values.push_back(std::nextafter(p, 1e300));
  }
  // Coordinates and widths as page contents have them.
  unsigned seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    // The fixed seed gives the same values in each run, and unsigned overflow wraps by definition.
    // The top four bits pick a scale from 1e-6 to 1e5, the upper 24 bits a factor below 9.99.
    seed = seed * 1103515245u + 12345u;
    const double scale = std::pow(10.0, static_cast<int>(seed >> 28) % 12 - 6);
    values.push_back((seed >> 8) / 16777216.0 * 9.99 * scale);
  }
  int compared = 0;
  for (double v : values) {
    for (double x : {v, -v}) {
      // Whole values may take the integer form, which LogarithmText does not model; the skip also
      // keeps 0 away from its logarithm.
      if (x == std::floor(x) || !std::isfinite(x)) continue;
      char buffer[64];
      const char* text = detail::FormatNumber(x, buffer, sizeof buffer);
      ASSERT_NE(text, nullptr) << x;
      ASSERT_EQ(std::string(text), LogarithmText(x)) << x;
      ++compared;
    }
  }
  // The loops offer 400800 values; the bound catches a change that makes the skip above swallow
  // too many of them.
  EXPECT_GT(compared, 390000);
}

// The integer digits are written backwards from the buffer's end: a buffer
// too small for them must be refused, not written below its start.
TEST(NumberLexerTest, FormatNumberRefusesBuffersTooSmallForTheText) {
  struct Case {
    double x;
    Int32 fits;  // the smallest size that holds the text and its zero
  };
  const Case cases[] = {{7, 2}, {-123456, 8}, {2251799813685246.0, 17}, {-0.5, 5}, {1234567.8, 10}};
  for (const Case& c : cases) {
    std::vector<char> guard(64 + c.fits, '#');
    // 32 guard bytes lie before the buffer and 32 after its c.fits bytes.
    char* buffer = guard.data() + 32;
    EXPECT_EQ(detail::FormatNumber(c.x, buffer, c.fits - 1), nullptr) << c.x;
    EXPECT_EQ(std::string(guard.data(), 32), std::string(32, '#')) << "wrote below the buffer";
    const char* text = detail::FormatNumber(c.x, buffer, c.fits);
    ASSERT_NE(text, nullptr) << c.x;
    EXPECT_EQ(static_cast<Int32>(std::strlen(text)), c.fits - 1);
    EXPECT_EQ(std::string(guard.data(), 32), std::string(32, '#'));
    EXPECT_EQ(std::string(buffer + c.fits, 32), std::string(32, '#')) << "wrote past the buffer";
  }
  char one[1];
  EXPECT_EQ(detail::FormatNumber(5, one, 0), nullptr);
  EXPECT_EQ(detail::FormatNumber(5, nullptr, 64), nullptr);
  // The out-of-range text is cut to the buffer.
  char small[3];
  EXPECT_STREQ(detail::FormatNumber(1e-50, small, 3), "0.");
}

TEST(NumberLexerTest, HooksStartAsTheLibraryRoutines) {
  double value = 0;
  EXPECT_TRUE(detail::LexNumberHook("2.5", &value));
  EXPECT_EQ(value, 2.5);
  char buffer[64];
  EXPECT_STREQ(detail::FormatNumberHook(2.5, buffer, 64), "2.5");
}

TEST(NumberLexerTest, BigEndianRoutines) {
  const UInt8 bytes[] = {0x12, 0x34, 0xAB};
  kyv::Filters::ByteCursor cursor{0, 3, bytes};
  kyv::UInt16 value = 0;
  EXPECT_TRUE(kyv::Filters::ReadBE16(&value, cursor));
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(cursor.position, 2u);
  // One byte is left, too few for a 16-bit read; the failed read must leave both position and
  // value as they were.
  EXPECT_FALSE(kyv::Filters::ReadBE16(&value, cursor));
  EXPECT_EQ(cursor.position, 2u);
  EXPECT_EQ(value, 0x1234);
  // Adding 2 to this position in 32 bits wraps to 1, which would look in range if the bound were
  // checked by that sum.
  kyv::Filters::ByteCursor broken{0xFFFFFFFFu, 3, bytes};
  EXPECT_FALSE(kyv::Filters::ReadBE16(&value, broken));

  std::vector<UInt8> out;
  kyv::Filters::AppendBE16(0xBEEF, out);
  kyv::Filters::AppendBE32(0x01020304, out);
  EXPECT_EQ(out, (std::vector<UInt8>{0xBE, 0xEF, 1, 2, 3, 4}));
}
