/*
 * Pins down the text, colour and pattern that a spreadsheet format code gives for a value. Format
 * takes the value as a number or as text, then its kind (1 number, 2 date), the code and a locale
 * name; dates are day serials whose fraction is the time. Num, Date and DateText build a new
 * formatter per call, so their cases cannot influence each other. The formatter compiles codes and
 * remembers results, so other tests keep one object and compare it with fresh ones. SetLocaleData
 * changes separators and names for all later calls on that object.
 */
#include "Common/DataFormatter/DataFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "Common/Exception.h"

namespace kyv::Common {
namespace {

struct Case {
  double value;
  const char* code;
  const char* expected;
};

std::string Num(double value, const std::string& code) {
  DataFormatter f;
  return f.Format(value, 1, code).m_value;
}

std::string Date(double value, const std::string& code, const std::string& locale = "") {
  DataFormatter f;
  // to_string writes six decimals, so a time is cut to steps of a millionth of a day, about 0.086
  // seconds. That is enough for 45000.75; finer serials go through DateText, which passes its text
  // on unchanged.
  return f.Format(std::to_string(value), 2, code, locale).m_value;
}

std::string DateText(const std::string& value, const std::string& code) {
  DataFormatter f;
  return f.Format(value, 2, code, "").m_value;
}

void ExpectMessage(const std::function<void()>& call, const std::string& message) {
  try {
    call();
    // Reached only if the call returned normally. An exception of another type is not caught here
    // and fails the test through the framework.
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), message);
  }
}

// For a zero, "0" writes the digit, "?" a space and "#" nothing. "_)" leaves one space and "*-"
// leaves nothing. A bracket such as [$-409] shows nothing, while [$EUR] shows its symbol. The sign
// outlives rounding: -0.04 under "0.0" is "-0.0".
TEST(DataFormatterTest, NumberSectionsPlaceDigitsGroupAndScale) {
  // Scaling comes before rounding: 1234567 under "#,##0," becomes 1234.567 and then 1,235, and
  // -999 becomes -0.999 and then -1. A second percent sign is shown but does not scale again, so
  // 0.1234 under "0%%" is 12%%. Numbers keep 15 significant digits and are filled up with zeros,
  // hence 123456789012346000.
  const Case cases[] = {
      {0, "#", ""},
      {0, "0", "0"},
      {0, "?", " "},
      {0, "#,##0", "0"},
      {42, "00000", "00042"},
      {1234567, "0", "1234567"},
      {1234567, "#,##0", "1,234,567"},
      {1234567, "#,#", "1,234,567"},
      {-1234, "#,##0", "-1,234"},
      {-123, "#,##0", "-123"},
      {-5, "00", "-05"},  // the sign stands in front of the padded digits
      {5, "abc0", "abc5"},
      // Commas after the last digit place scale by a thousand each.
      {1234567, "#,##0,", "1,235"},
      {1021000, "#,##0,K", "1,021K"},
      {1234567, "0.0,,\"M\"", "1.2M"},
      {-999, "#,##0,", "-1"},
      {1234567, "0.00,,", "1.23"},
      {1234567, "#,##0,.00", "1,234.57"},
      {123456789, "0,,.0", "123.5"},
      {0.1234, "0.00%", "12.34%"},
      {0.1234, "0%%", "12%%"},
      {0.5, ".00", "0.50"},
      {0.5, "#.00", ".50"},
      {5.25, "Nr.0.00", "Nr.5.25"},
      {1234.5, "#,##0.00", "1,234.50"},
      {2.99999999999, "0", "3"},
      {123456789012345678.0, "0", "123456789012346000"},
      {1e20, "0", "100000000000000000000"},
      {-0.04, "0.0", "-0.0"},
      {12, "\"$\"0", "$12"},
      {12, "\\$0", "$12"},
      {12, "0_)", "12 "},
      {12, "*-0", "12"},
      {12, "\"a;b\"0", "a;b12"},
      {12, "[$-409]0", "12"},
      {1234.5, "[$\xE2\x82\xAC-407] #,##0.00", "\xE2\x82\xAC 1,234.50"},
      {1234.5, "#,##0.00 [$EUR]", "1,234.50 EUR"},
      {12, "[$$-409]0", "$12"},
  };
  for (const Case& c : cases) EXPECT_EQ(Num(c.value, c.code), c.expected) << c.code << " " << c.value;
}

// The sign of a negative value stands in front of everything its section
// writes, literals too; zeros on the last "#" places after the point are
// left out. Each text as LibreOffice prints it.
TEST(DataFormatterTest, SignInFrontAndOptionalDecimals) {
  // Digits fill the places from the right and step over literals: -2.25 rounds to 2, which
  // "000-00" shows as 000-02 before the sign is added. An optional place is dropped only at the
  // very end. So 5551234567 under "0.0#" keeps one decimal, and 1.2 under "0.#0" stays 1.20
  // because a required place follows the optional one.
  const Case cases[] = {
      {-2.25, "\"$\"0", "-$2"},          {-2.25, "000-00", "-000-02"},  {-2.25, "0-0", "-0-2"},
      {-2.25, "\"x\"0.00", "-x2.25"},    {-2.25, "00\\-00", "-00-02"}, {-2.25, "(000) 000-0000", "-(000) 000-0002"},
      {-1234.5, "#,##0.00", "-1,234.50"}, {-0.0123, "#.###", "-.012"},   {-0.0123, "#.##", "-.01"},
      {1.5, "#.##", "1.5"},               {0.5, "#.##", ".5"},           {12.3456, "#.##", "12.35"},
      {5551234567.0, "0.0#", "5551234567.0"}, {0, "0.0#", "0.0"},        {0, "#,##0.0#", "0.0"},
      {1.25, "0.0#", "1.25"},             {1.2, "0.#0", "1.20"},         {-1.5, "0.0#", "-1.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Num(c.value, c.code), c.expected) << c.code << " " << c.value;
}

TEST(DataFormatterTest, RoundingIsHalfAwayFromZero) {
  // 2.5, 1.125 and 0.125 are exact in binary and therefore true ties. Rounding half to even would
  // give 2, 1.12 and 0.12, and rounding half upwards would turn -2.5 into -2. 0.4 rounds to zero,
  // which "#" shows as nothing.
  const Case cases[] = {
      {2.5, "0", "3"},
      {-2.5, "0", "-3"},
      {0.4, "#", ""},
      {1.125, "0.00", "1.13"},
      {-1.125, "0.00", "-1.13"},
      {2.345, "0.00", "2.35"},
      {0.125, "0.00", "0.13"},
      {1.125, "0.00E+00", "1.13E+00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Num(c.value, c.code), c.expected) << c.code << " " << c.value;
}

TEST(DataFormatterTest, ExponentialSections) {
  // The number of whole places sets the step of the exponent. "##0.0E+0" has three, so 12345 is
  // 12.3E+3 and 0.5 is 500.0E-3. Rounding can add a digit: 9.999 becomes 10.00 and must be shifted
  // again to 1.00E+01. A positive exponent gets its plus sign under "E-00" too, and a small "e" is
  // written as a capital.
  const Case cases[] = {
      {1234, "0.00E+00", "1.23E+03"},
      {-1234, "0.00E+00", "-1.23E+03"},
      {0.000123, "0.00E+00", "1.23E-04"},
      {0, "0.00E+00", "0.00E+00"},
      {9.999, "0.00E+00", "1.00E+01"},
      {12345, "##0.0E+0", "12.3E+3"},
      {0.5, "##0.0E+0", "500.0E-3"},
      {1234567, "##0.0E+0", "1.2E+6"},
      {1234, "0.00E-00", "1.23E+03"},
      {1234, "0.00e+00", "1.23E+03"},
      {5, "E+0", "5E+0"},
      {0.5, "E+0", "5E-1"},
      {123, "0E+0", "1E+2"},
      {12, "0.0E+0", "1.2E+1"},
      {1e300, "0.0E+0", "1.0E+300"},
      {1e-300, "0.0E+0", "1.0E-300"},
  };
  for (const Case& c : cases) EXPECT_EQ(Num(c.value, c.code), c.expected) << c.code << " " << c.value;
}

TEST(DataFormatterTest, ExponentWithoutMantissaPlaceholderOrFiniteValueEnds) {
  // Both used to loop for ever: a mantissa without placeholder, an infinite value.
  // Without placeholder the mantissa's whole digits have nowhere to go.
  EXPECT_EQ(Num(1234, "x.00E+00"), "x.23E+03");
  DataFormatter f;
  // 1e999 is beyond the range of a double. The text comes back as it was given, whether the
  // section is exponential, decimal or a fraction.
  EXPECT_EQ(f.Format("1e999", 1, "0.00E+00", "").m_value, "1e999");
  EXPECT_EQ(f.Format("-1e999", 1, "0.00", "").m_value, "-1e999");
  EXPECT_EQ(f.Format("1e999", 1, "# ?/?", "").m_value, "1e999");
  EXPECT_EQ(f.Format("1e999", 1, "0", "").m_value, "1e999");
}

TEST(DataFormatterTest, FractionSections) {
  const Case cases[] = {
      {1.5, "# ?/?", "1 1/2"},
      {0.75, "# ?/?", " 3/4"},
      {2.99, "# ?/?", "3 "},
      {0.3, "# ?/?", " 2/7"},
      {0.36, "# ?/?", " 1/3"},
      {3, "# ?/?", "3 "},
      {-1.5, "# ?/?", "-1 1/2"},
      {1.75, "?/?", "7/4"},
      {0.04, "?/?", "0/1"},
      {-1.75, "?/?", "-7/4"},
      {0.3, "# ?/8", " 2/8"},
      {0.5, "?/4", "2/4"},
      {1.333, "# ?\?/100", "1 33/100"},
      // A denominator pads after its digits.
      {0.333, "# ?\?/??", "  1/3 "},
      // No fraction left: the whole number shows, 0 too.
      {0, "# ?/2", "0"},
      {-1.05, "# ?/2", "-1"},
      {-1.05, "?/2", "-2/2"},
      {0.5, "0/00", "1/02"},
      // The minus sign of a value between -1 and 0 reaches the text, in front.
      {-0.5, "# ?/?", "- 1/2"},
      {-0.5, "0 ?/?", "-0 1/2"},
      {3.14159265358979, "# ??????????????\?/???????????????", "3        35580937/251290841      "},
      {1e-9, "# ????????\?/?????????", "         1/999999999"},
  };
  for (const Case& c : cases) EXPECT_EQ(Num(c.value, c.code), c.expected) << c.code << " " << c.value;
  // Whole numbers beyond 64 bits stay doubles.
  EXPECT_EQ(Num(1e300, "# ?/?"), "1" + std::string(300, '0') + " ");
  // The exact value of this double has other digits after the leading ones. The text shows zeros
  // there, as with long numbers in plain sections.
  EXPECT_EQ(Num(-1e300, "?/?"), "-1" + std::string(300, '0') + "/1");
}

TEST(DataFormatterTest, SectionsConditionsAndColours) {
  // Sections stand for positive, negative, zero and text, in that order. The negative section
  // writes its own minus sign, so -1.5 gives -1.50 and not two signs. Text finds no place in a
  // code of three sections and gives nothing, and a fifth section is ignored. A number under a
  // date code, or a date under a number code, gives an empty text too.
  DataFormatter f;
  EXPECT_EQ(f.Format(-1.5, 1, "0.00;-0.00").m_value, "-1.50");
  EXPECT_EQ(f.Format(0, 1, "0.00;-0.00").m_value, "0.00");
  EXPECT_EQ(f.Format(0, 1, "0;-0;\"zero\"").m_value, "zero");
  EXPECT_EQ(f.Format("abc", 3, "0;-0;\"zero\"", "").m_value, "");
  EXPECT_EQ(f.Format("abc", 3, "0;-0;0;\"Text: \"@", "").m_value, "Text: abc");
  EXPECT_EQ(f.Format(5, 1, "0;-0;0;@;\"five\"").m_value, "5");
  EXPECT_EQ(f.Format("45000", 2, "0.00", "").m_value, "");
  EXPECT_EQ(f.Format(45000, 1, "yyyy-mm-dd").m_value, "");
  EXPECT_EQ(f.Format("abc", 1, "0.00;-0.00", "").m_value, "");
  // With two sections the same input gives an empty text; with a single section the conversion
  // error reaches the caller.
  ExpectMessage([&] { f.Format("abc", 1, "0.00", ""); }, "Cannot convert from string to double");

  // The colour is opaque ARGB. The pattern comes back without the colour tag, and further down
  // without quotes around literals. An unknown colour name such as Purple is no error and leaves
  // the colour unset.
  FormatResult r = f.Format(5, 1, "[Blue]0");
  EXPECT_EQ(r.m_value, "5");
  EXPECT_EQ(r.m_color, 0xFF0000FFu);
  EXPECT_EQ(r.m_pattern, "0");
  EXPECT_EQ(f.Format(5, 1, "[blue]0").m_color, 0xFF0000FFu);
  EXPECT_FALSE(f.Format(5, 1, "[Purple]0").m_color.has_value());
  EXPECT_EQ(f.Format(-5, 1, "0;[Red]-0").m_color, 0xFFFF0000u);
  // A colour belongs to its own section: 5 takes the first one, so the red of the second must not
  // appear.
  EXPECT_FALSE(f.Format(5, 1, "0;[Red]-0").m_color.has_value());
  EXPECT_EQ(f.Format(5, 1, "\"kg \"0").m_pattern, "kg 0");
}

TEST(DataFormatterTest, ExplicitConditionsSelectSections) {
  // Once the first section has a condition, the second is no longer the one for negative numbers.
  // It takes whatever is left, so -5 falls through to it and gets its minus sign added.
  DataFormatter f;
  EXPECT_EQ(f.Format(150, 1, "[>=100]0.0;0").m_value, "150.0");
  EXPECT_EQ(f.Format(5, 1, "[>=100]0.0;0").m_value, "5");
  EXPECT_EQ(f.Format(-5, 1, "[>=100]0.0;0").m_value, "-5");
  FormatResult low = f.Format(50, 1, "[Red][<=100]0;[Blue][>100]0");
  EXPECT_EQ(low.m_value, "50");
  EXPECT_EQ(low.m_color, 0xFFFF0000u);
  FormatResult high = f.Format(150, 1, "[Red][<=100]0;[Blue][>100]0");
  EXPECT_EQ(high.m_value, "150");
  EXPECT_EQ(high.m_color, 0xFF0000FFu);
  EXPECT_EQ(f.Format(-200, 1, "[>100]\"big\";[<-100]\"small\";0").m_value, "small");
  EXPECT_EQ(f.Format(7, 1, "[>100]\"big\";[<-100]\"small\";0").m_value, "7");
  EXPECT_EQ(f.Format(1, 1, "[=1]\"one\";0").m_value, "one");
  EXPECT_EQ(f.Format(2, 1, "[<>1]\"other\";0").m_value, "other");
  // Dates are compared by their serial number.
  EXPECT_EQ(f.Format("0.75", 2, "[<1]h:mm;yyyy-mm-dd", "").m_value, "18:00");
  EXPECT_EQ(f.Format("45000.75", 2, "[<1]h:mm;yyyy-mm-dd", "").m_value, "2023-03-15");

  // The condition's number is read with the formatter's decimal separator.
  DataFormatter de;
  LocaleData entry;
  entry.Load(8);
  // With a comma as decimal separator the condition reads as 1.5. So 1.6 takes the quoted text,
  // and 1.4 goes on to the second section and is shown as 1,4.
  de.SetLocaleData(",", ".", entry.month_day_names);
  EXPECT_EQ(de.Format(1.6, 1, "[>=1,5]\"hoch\";0,0").m_value, "hoch");
  EXPECT_EQ(de.Format(1.4, 1, "[>=1,5]\"hoch\";0,0").m_value, "1,4");
}

// A section's own condition tests the value whatever kind the section
// shows, sections with conditions are tried before the others, and an empty
// quoted text shows nothing.
TEST(DataFormatterTest, ConditionalSectionsCatchTheirValuesBeforeTheRest) {
  // The limit 4.16666666666667 is 100 hours in days. Half a day lies below it and shows as
  // 12:00:00, while 5 days go on to the last section and show as 120:00. In "0.0;[>=100]0" the
  // conditional section is tried first although it stands second, so 150 is shown without a
  // decimal. A date may use a number section if that section's condition accepts it.
  struct Row {
    const char* value;
    Int32 type;  // 1 number, 2 date
    const char* code;
    const char* expected;
  } rows[] = {
      {"0", 2, "[=0]?;[<4.16666666666667][hh]:mm:ss;[hh]:mm", " "},
      {"0.5", 2, "[=0]?;[<4.16666666666667][hh]:mm:ss;[hh]:mm", "12:00:00"},
      {"5", 2, "[=0]?;[<4.16666666666667][hh]:mm:ss;[hh]:mm", "120:00"},
      {"0", 2, "[=0]?;hh:mm", " "},
      {"0.25", 2, "[=0]?;hh:mm", "06:00"},
      {"0", 2, "h:mm;;[=0]", ""},
      {"0.5", 2, "h:mm;;[=0]", "12:00"},
      {"0", 1, "h:mm;;[=0]", ""},
      {"0", 1, "[=0]\"\";0.00", ""},
      {"1.5", 1, "[=0]\"\";0.00", "1.50"},
      {"0", 1, "[<>0]0.00;\"-\"", "-"},
      {"5", 1, "[<>0]0.00;\"-\"", "5.00"},
      {"0", 1, "[=0]?;0%", " "},
      {"0.5", 1, "[=0]?;0%", "50%"},
      {"-0.1", 1, "[<0]\"\";0%", ""},
      {"0.1", 1, "[<0]\"\";0%", "10%"},
      {"150", 1, "0.0;[>=100]0", "150"},
      {"5", 1, "0.0;[>=100]0", "5.0"},
      {"0", 1, "0;-0;\"\"", ""},
  };
  for (const Row& r : rows) {
    DataFormatter f;
    EXPECT_EQ(f.Format(r.value, r.type, r.code, "").m_value, r.expected) << r.value << " in " << r.code;
  }
}

TEST(DataFormatterTest, GeneralShowsThePlainNumber) {
  DataFormatter f;
  EXPECT_EQ(f.Format(1234.5, 1, "General").m_value, "1234.5");
  EXPECT_EQ(f.Format(1234.5, 1, "GENERAL").m_value, "1234.5");
  EXPECT_TRUE(f.Format(1234.5, 1, "General").m_pattern.empty());
  EXPECT_EQ(f.Format("abc", 5, "@", "").m_value, "abc");
  // Nothing has been compiled up to here: a plain General, in capitals or not, and "@" are
  // answered without a program. With a colour or literal beside it, General goes through the
  // sections like any other code.
  EXPECT_TRUE(f.m_compiled.empty());
  FormatResult red = f.Format(1234.5, 1, "[Red]General");
  EXPECT_EQ(red.m_value, "1234.5");
  EXPECT_EQ(red.m_color, 0xFFFF0000u);
  EXPECT_EQ(f.Format(0.001, 1, "[Red]General").m_value, "0.001");
  EXPECT_EQ(f.Format("45000.75", 2, "General", "").m_value, "45000.75");
  EXPECT_EQ(f.Format(12, 1, "\"Total: \"General").m_value, "Total: 12");
  EXPECT_EQ(f.Format("x", 7, "", "").m_value, "x");
}

TEST(DataFormatterTest, CacheKeepsResultsAndDropsFailedCompilations) {
  DataFormatter f;
  // Three places: the plain two-place code is written without a program.
  EXPECT_EQ(f.Format(1234.5, 1, "#,##0.000").m_value, "1,234.500");
  EXPECT_EQ(f.m_compiled.size(), 1u);
  EXPECT_EQ(f.Format(1234.5, 1, "#,##0.000").m_value, "1,234.500");
  EXPECT_EQ(f.m_compiled.size(), 1u);

  // A code that fails to compile keeps no entry and fails again.
  std::string hostile;
  // The result is 2201 characters long and fails to compile. The entry must be gone afterwards: if
  // a half-built program stayed behind, the second call would find it and not throw.
  for (int i = 0; i < 1100; ++i) hostile += "\\x";
  hostile += "0";
  EXPECT_THROW(f.Format(1, 1, hostile), Exception);
  EXPECT_EQ(f.m_compiled.count(hostile), 0u);
  EXPECT_THROW(f.Format(1, 1, hostile), Exception);

  // The regular-expression library's complexity limit ends the call as the
  // library's own exception.
  const std::string brackets(20000, '[');
  EXPECT_THROW(f.Format(1, 1, brackets), Exception);
  EXPECT_EQ(f.m_compiled.count(brackets), 0u);

  // A separator holding a backslash makes the section expressions invalid.
  DataFormatter broken;
  MonthDayNames names;
  LocaleData english;
  english.Load(0);
  broken.SetLocaleData("\\", ",", english.month_day_names);
  EXPECT_THROW(broken.Format(1, 1, "0.0"), Exception);
  // The repeated call checks that the failure did not leave an entry which a later call would take
  // for a finished program.
  EXPECT_THROW(broken.Format(1, 1, "0.0"), Exception);
}

TEST(DataFormatterTest, SetLocaleDataChangesSeparatorsAndChecksNames) {
  DataFormatter f;
  LocaleData de;
  de.Load(8);
  f.SetLocaleData(de.m_decimal_separator.ToStringRef(), de.m_thousands_separator.ToStringRef(),
                  de.month_day_names);
  EXPECT_EQ(f.Format(1234.5, 1, "#.##0,00").m_value, "1.234,50");
  EXPECT_EQ(f.Format("45000", 2, "mmmm", "").m_value, "März");

  MonthDayNames shorter = de.month_day_names;
  shorter.m_months.pop_back();
  DataFormatter g;
  ExpectMessage([&] { g.SetLocaleData(",", ".", shorter); }, "Mismatch in size of month name arrays");
  // SetLocaleData stores step by step and does not roll back. When the month arrays are refused,
  // the decimal separator has already changed from its default point, while the month names are
  // still the English ones.
  EXPECT_EQ(g.m_months[0], "January");
  EXPECT_EQ(g.m_decimal_separator, ",");
  MonthDayNames fewDays = de.month_day_names;
  fewDays.m_days_short.pop_back();
  ExpectMessage([&] { g.SetLocaleData(",", ".", fewDays); },
                "Mismatch in size of short day name arrays");
  // In this call the long day names were already stored when the short ones were refused, so the
  // formatter now holds a mix of both languages. After a failure it should get a complete set
  // again before it is used.
  EXPECT_EQ(g.m_days[0], "Sonntag");

  EXPECT_EQ(EscapeRegex("."), "\\.");
  EXPECT_EQ(EscapeRegex(","), ",");
  // Hyphen and backslash pass through unchanged. That is why a backslash as separator ends in an
  // invalid expression and an exception in the cache test.
  EXPECT_EQ(EscapeRegex("-\\"), "-\\");
  EXPECT_EQ(EscapeRegex("$'()*+.?[]^{|}"), "\\$\\'\\(\\)\\*\\+\\.\\?\\[\\]\\^\\{\\|\\}");
}

TEST(DataFormatterTest, CopiedFormatterKeepsWorking) {
  DataFormatter f;
  EXPECT_EQ(f.Format(1, 1, "0.0").m_value, "1.0");
  DataFormatter copy = f;
  DataFormatter moved = std::move(f);
  // Both objects get values that f never formatted, so a remembered result cannot answer. The
  // compiled program itself has to work in its new owner, and the copy must not depend on f, which
  // has been moved from.
  EXPECT_EQ(copy.Format(2, 1, "0.0").m_value, "2.0");
  EXPECT_EQ(moved.Format(3, 1, "0.0").m_value, "3.0");
}

TEST(DataFormatterTest, DatesAndTimes) {
  // "mm" is a month beside days and years but minutes beside hours or seconds. The serial
  // 0.000694444 is 59.99996 seconds, which rounds to a full minute and shows as 01:00. Brackets
  // stop the carry into the next unit: 1.5 days are 36 hours under "[h]" and 12 under "h". Only
  // four letters make up the year, so a fifth "y" is written as text.
  EXPECT_EQ(Date(45000.75, "dddd, mmmm dd, yyyy"), "Wednesday, March 15, 2023");
  EXPECT_EQ(Date(45000.75, "h:mm:ss AM/PM"), "6:00:00 PM");
  EXPECT_EQ(Date(45000.75, "hh:mm"), "18:00");
  EXPECT_EQ(Date(45000, "m/d/yyyy"), "3/15/2023");
  EXPECT_EQ(Date(45000, "ddd d mmm yy"), "Wed 15 Mar 23");
  EXPECT_EQ(DateText("0.000694444", "mm:ss"), "01:00");
  EXPECT_EQ(DateText("0.000694444", "h:mm"), "0:01");
  EXPECT_EQ(Date(1.5, "[h]:mm:ss"), "36:00:00");
  EXPECT_EQ(Date(1.5, "h:mm:ss"), "12:00:00");
  EXPECT_EQ(Date(0.25, "[mm]:ss"), "360:00");
  // A plain seconds field is whole (12:00:00.0086 is "00.00": its fraction
  // is not rounded into it); elapsed seconds keep their fraction.
  EXPECT_EQ(DateText("0.5000001", "ss.00"), "00.00");
  EXPECT_EQ(DateText("0.5000001", "[ss].00"), "43200.01");
  EXPECT_EQ(DateText("0.0208333333", "AM/PM h"), "AM 12");
  EXPECT_EQ(Date(45000, "mmmmm"), "M");
  EXPECT_EQ(Date(45000, "yyyyy"), "2023y");
  // Text that is no number comes back unchanged under a date code, with no exception.
  EXPECT_EQ(DateText("abc", "dd/mm/yyyy"), "abc");
  EXPECT_EQ(DateText("0", "yyyy-mm-dd dddd"), "1899-12-30 Saturday");
  EXPECT_EQ(DateText("1", "yyyy-mm-dd"), "1899-12-31");
  // Serials count real calendar days from 1899-12-30. February 1900 has 28 days here, so 60 is the
  // 28th and 61 is the first of March.
  EXPECT_EQ(DateText("60", "yyyy-mm-dd"), "1900-02-28");
  EXPECT_EQ(DateText("61", "yyyy-mm-dd"), "1900-03-01");
  EXPECT_EQ(DateText("2958465", "yyyy-mm-dd"), "9999-12-31");
  EXPECT_EQ(DateText("2958831.5", "yyyy-mm-dd hh"), "10000-12-31 12");
  EXPECT_EQ(Date(45000, "\"Day \"d"), "Day 15");
}

TEST(DataFormatterTest, AmPmCodes) {
  // "a/p" gives one letter in the case it is written; AM/PM stays two letters.
  EXPECT_EQ(Date(45000.75, "h:mm a/p"), "6:00 p");
  EXPECT_EQ(Date(45000.25, "h:mm A/P"), "6:00 A");
  // Only the one-letter form follows the case of the code; a small "am/pm" still gives capitals.
  EXPECT_EQ(Date(45000.75, "h:mm am/pm"), "6:00 PM");
  EXPECT_EQ(Date(45000.5, "h AM/PM"), "12 PM");
}

// The clock rounds to whole seconds: fraction digits of a plain seconds
// field read zero, the rounding carries into the seconds and minutes, and
// only elapsed seconds show a fraction.
TEST(DataFormatterTest, FractionsOfAPlainSecondReadZero) {
  struct Case {
    double seconds;
    const char* code;
    const char* expected;
  } kCases[] = {
      {14706.009, "hh:mm:ss.000", "04:05:06.000"},
      {14706.009, "h:m:s.00", "4:5:6.00"},
      {14706.7, "ss.00", "07.00"},  // the clock rounds to the nearest second
      {14706.009, "ss.0", "06.0"},
      {14706.009, "hh:mm:ss", "04:05:06"},
      {14706.96, "hh:mm:ss.0", "04:05:07.0"},    // rounds up into the next second
      {14759.9996, "hh:mm:ss.000", "04:06:00.000"},  // and into the next minute
      {14706.4, "[ss].000", "14706.400"},
      {14706.009, "[ss].00", "14706.01"},
  };
  for (const Case& c : kCases) {
    char value[64];
    // Seventeen significant digits carry the double over exactly. The six decimals of to_string
    // could shift the time by up to 0.04 seconds, more than the 0.009 some rows depend on. 14706
    // seconds are 4 hours, 5 minutes and 6 seconds.
    std::snprintf(value, sizeof value, "%.17g", c.seconds / 86400);
    EXPECT_EQ(DateText(value, c.code), c.expected) << c.code << " " << c.seconds;
  }
}

TEST(DataFormatterTest, RoundingToTheSecondCarriesIntoTheNextDay) {
  EXPECT_EQ(DateText("0.99999999", "h:mm:ss"), "0:00:00");
  EXPECT_EQ(DateText("45000.99999999", "yyyy-mm-dd hh:mm:ss"), "2023-03-16 00:00:00");
  // The six decimals move these inputs slightly without crossing the half second: 3599.6 seconds
  // become 0.041662 days or 3599.597 seconds, and 3599.4 become 0.041660 days or 3599.424. The
  // first rounds up to the full hour, the second down.
  EXPECT_EQ(DateText(std::to_string(3599.6 / 86400), "[h]:mm:ss"), "1:00:00");
  EXPECT_EQ(DateText(std::to_string(3599.4 / 86400), "[h]:mm:ss"), "0:59:59");
  EXPECT_EQ(DateText(std::to_string(59.6 / 86400), "[m]:ss"), "1:00");
}

TEST(DataFormatterTest, SerialsOutsideTheCalendarFail) {
  // 2958831 is the last valid day, so 2958832 is the first serial too high. -0.5 fails although
  // its whole part is zero. "nan" and "inf" count as numbers and so end in the range error, unlike
  // "abc", which is returned as text.
  for (const char* serial : {"-1", "-0.5", "2958832", "1e300", "nan", "inf"}) {
    DataFormatter f;
    ExpectMessage([&] { f.Format(serial, 2, "dd/mm/yyyy", ""); },
                  "Year is out of valid range: 1400..10000");
  }
}

TEST(DataFormatterTest, LocaleNamesSelectBuiltInNames) {
  EXPECT_EQ(Date(45000, "dddd, d. mmmm yyyy", "de-DE"), "Mittwoch, 15. März 2023");
  EXPECT_EQ(Date(45000, "dddd d mmmm yyyy", "fr"), "mercredi 15 mars 2023");
  EXPECT_EQ(Date(45000, "mmmmm", "fr"), "M");
  EXPECT_EQ(Date(45000, "ddd", "ru"), "ср");
  DataFormatter f;
  LocaleData fr;
  fr.Load(7);
  f.SetLocaleData(".", ",", fr.month_day_names);
  // An unknown locale name falls back to the English names and not to the French ones set on this
  // formatter. Only an empty name selects the formatter's own.
  EXPECT_EQ(f.Format("45000", 2, "mmmm", "xx").m_value, "March");
  EXPECT_EQ(f.Format("45000", 2, "mmmm", "").m_value, "mars");
}

TEST(DataFormatterTest, DateTimeRecord) {
  using DT = DataFormatter::DateTime;
  const DT zero(0.0);
  EXPECT_EQ(zero.m_year, 1899);
  EXPECT_EQ(zero.m_month, 12);
  EXPECT_EQ(zero.m_day, 30);
  EXPECT_EQ(zero.m_day_of_week, 6);
  const DT d45000(45000.0);
  EXPECT_EQ(d45000.m_year, 2023);
  EXPECT_EQ(d45000.m_month, 3);
  EXPECT_EQ(d45000.m_day, 15);
  EXPECT_EQ(d45000.m_day_of_week, 3);
  const DT evening(45000.75);
  EXPECT_NEAR(evening.m_hours, 18, 1e-6);
  const DT negative(-1.5);
  // The day count is cut towards zero and the time keeps the sign: -1.5 is one day back, the 29th,
  // and minus 12 hours. The constructor from a double accepts this, while the one from whole
  // microseconds refuses even -1.
  EXPECT_EQ(negative.m_day_count, -1);
  EXPECT_EQ(negative.m_day, 29);
  EXPECT_NEAR(negative.m_hours, -12, 1e-9);

  constexpr Int64 kDay = 86400000000LL;
  // This constructor counts microseconds and rounds to whole seconds. 86399.6 seconds become a
  // full day, so the clock reads zero and the date moves on to the 16th.
  const DT late(Int64{45000 * kDay + 86399600000LL});
  EXPECT_EQ(late.m_hours, 0);
  EXPECT_EQ(late.m_minutes, 0);
  EXPECT_EQ(late.m_seconds, 0);
  EXPECT_EQ(late.m_day, 16);
  // Exactly half a second rounds down here, so 86399.5 stays at 23:59:59 on the 15th.
  const DT half(Int64{45000 * kDay + 86399500000LL});
  EXPECT_EQ(half.m_hours, 23);
  EXPECT_EQ(half.m_seconds, 59);
  EXPECT_EQ(half.m_day, 15);

  ExpectMessage([] { DT(Int64{-1}); }, "Year is out of valid range: 1400..10000");
  ExpectMessage([] { DT(2958832.0); }, "Year is out of valid range: 1400..10000");
  ExpectMessage([] { DT(1e300); }, "Year is out of valid range: 1400..10000");
  EXPECT_EQ(DT(2958831.0).m_year, 10000);
  EXPECT_EQ(DT(CalendarDate{10000, 12, 31}).m_serial, 2958831);
  EXPECT_THROW(DT(CalendarDate{2023, 2, 29}), Exception);
}

}  // namespace
}  // namespace kyv::Common

namespace kyv {
namespace Common {
namespace {

// Quoted and escaped text keeps its characters: a "*" or "_" inside quotes
// is no fill or spacing, and an unclosed locale bracket keeps the rest.
TEST(DataFormatterLiterals, QuotedFillAndSpacingStayText) {
  DataFormatter f;
  const std::pair<const char*, const char*> cases[] = {
      {"\"a*b\" 0", "a*b 5"}, {"\"x_y\" 0", "x_y 5"}, {"0 \"m/s\"", "5 m/s"}, {"0\\*", "5*"},
      {"[$EUR 0.00", "[$EUR 5.00"}};
  for (const auto& [code, text] : cases) EXPECT_EQ(f.Format(5, 1, code).m_value, text) << code;
}

// A formatter remembers results; a remembered result must be the text a fresh
// formatter gives, for every kind of code, both separator sets, serials of
// either date system and locale names.
TEST(DataFormatterTest, RememberedResultsMatchFreshFormatters) {
  LocaleData german;
  german.Load(8);
  const auto configure = [&](DataFormatter& f, bool de) {
    if (de) f.SetLocaleData(",", ".", german.month_day_names);
  };
  const char* codes[] = {"General", "0.00", "#,##0", "0%", "\"$\"#,##0.00", "yyyy-mm-dd", "d-mmm-yy",
                         "0.00E+00", "@", "#,##0.00;[Red]-#,##0.00", "# ?/?", "[h]:mm:ss",
                         "dddd, mmmm dd, yyyy", "[>=100]\"big\";0.0", "0.00;-0.00;\"zero\";@"};
  // 0 and -0.0 compare equal, so a lookup by value could hand one of them the result of the other.
  const double numbers[] = {0, -0.0, 1, -1, 0.5, 1234.5678, -1234.5678, 1e-7, 1e15, 44000.25, 43999.75, 45000.5};
  for (bool de : {false, true}) {
    DataFormatter reused;
    configure(reused, de);
    // The first pass fills the memory and the second asks for the same values again, so that
    // remembered results are compared too.
    for (int pass = 0; pass < 2; ++pass) {
      for (const char* code : codes) {
        for (double number : numbers) {
          for (double serial : {number, number + 1462}) {  // 1900 and 1904 date systems
            for (Int32 kind : {1, 2}) {
              DataFormatter fresh;
              configure(fresh, de);
              std::string expected, actual;
              try {
                expected = fresh.Format(serial, kind, code).m_value;
              } catch (const Exception&) {
                // Some pairs must fail, such as -1 as a date. The marker makes failing part of the
                // comparison: the reused formatter has to fail exactly where a fresh one does.
                expected = "<fails>";
              }
              try {
                actual = reused.Format(serial, kind, code).m_value;
              } catch (const Exception&) {
                actual = "<fails>";
              }
              EXPECT_EQ(actual, expected) << code << " " << serial << " kind " << kind << " de " << de;
            }
          }
        }
      }
    }
  }
}

TEST(DataFormatterTest, RememberedResultsKeepTheirLocaleName) {
  DataFormatter f;
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(f.Format("45000", 2, "mmmm", "").m_value, "March");
    EXPECT_EQ(f.Format("45000", 2, "mmmm", "de-DE").m_value, "März");
    EXPECT_EQ(f.Format("45000", 2, "mmmm", "fr").m_value, "mars");
    // The call without a locale name follows directly on the French one and must not get its
    // result. The name has to be part of what a remembered result is found by.
    EXPECT_EQ(f.Format(45000, 2, "mmmm").m_value, "March");
  }
}

TEST(DataFormatterTest, NewSeparatorsForgetRememberedResults) {
  LocaleData german;
  german.Load(8);
  // Both formatters compile the code before the switch; only the first has
  // results of it to forget.
  DataFormatter f, other;
  EXPECT_EQ(f.Format(1234.5, 1, "#,##0.00").m_value, "1,234.50");
  EXPECT_EQ(f.Format("1234.5", 1, "#,##0.00", "").m_value, "1,234.50");
  other.Format("1.5", 1, "#,##0.00", "");
  f.SetLocaleData(",", ".", german.month_day_names);
  other.SetLocaleData(",", ".", german.month_day_names);
  // The code is written with English separators but is now read with German ones. The test does
  // not spell out the resulting text; it asks that f, which had remembered results for this value,
  // agrees with a formatter that had none for it.
  const std::string after = other.Format(1234.5, 1, "#,##0.00").m_value;
  EXPECT_NE(after, "1,234.50");
  EXPECT_EQ(f.Format(1234.5, 1, "#,##0.00").m_value, after);
  EXPECT_EQ(f.Format("1234.5", 1, "#,##0.00", "").m_value, after);
  EXPECT_EQ(f.Format(45000, 2, "mmmm").m_value, "März");
}

TEST(DataFormatterTest, FailuresAreNotRemembered) {
  DataFormatter f;
  // If the first failure left a result behind, the second round would return it and not throw.
  // Both the number and the text form of Format are tried.
  for (int pass = 0; pass < 2; ++pass) {
    ExpectMessage([&] { f.Format(-1, 2, "dd/mm/yyyy"); }, "Year is out of valid range: 1400..10000");
    ExpectMessage([&] { f.Format("-1", 2, "dd/mm/yyyy", ""); }, "Year is out of valid range: 1400..10000");
  }
}

TEST(DataFormatterTest, ManyDistinctValuesStayCorrectPastTheResultBound) {
  DataFormatter reused;
  for (int i = 0; i < 40000; ++i) {
    const double value = i * 0.25;
    const std::string text = reused.Format(value, 1, "0.00").m_value;
    // One value in 997 is compared, 41 in all, because building a fresh formatter for each of the
    // 40000 would be slow.
    if (i % 997 == 0) {
      DataFormatter fresh;
      EXPECT_EQ(text, fresh.Format(value, 1, "0.00").m_value) << value;
    }
  }
  // This value was formatted second, 39998 values earlier. It must come out right whether its
  // result is still remembered or has to be computed again.
  EXPECT_EQ(reused.Format(0.25, 1, "0.00").m_value, "0.25");
}

}  // namespace
}  // namespace Common
}  // namespace kyv

namespace kyv::Common {
namespace {

// The plain codes are written without their compiled program; they must give
// what the program gives. A locale code in brackets compiles to the same
// program and keeps the value off the direct path, so it is the reference.
TEST(DataFormatterTest, PlainNumberCodesMatchTheirCompiledPrograms) {
  // 2.675 has no exact double and is stored slightly below, yet 2.68 is expected: rounding follows
  // the decimal number as it reads, not its binary value. 999.995 shows a carry through all its
  // digits that also brings in a thousands separator.
  const Case fixed[] = {
      {1234.5678, "0.00", "1234.57"}, {1234.5678, "#,##0", "1,235"},  {1234.5678, "0", "1235"},
      {1234567.891, "#,##0.00", "1,234,567.89"}, {0.5, "0", "1"},      {0.125, "0.00", "0.13"},
      {2.675, "0.00", "2.68"},        {999.995, "#,##0.00", "1,000.00"}, {0.004, "0.00", "0.00"},
      {-1234.5, "#,##0", "-1,235"},   {0, "0.00", "0.00"},             {0.256, "0%", "26%"},
      {0.12345, "0.00%", "12.35%"},  {1234.5678, "\"$\"#,##0.00", "$1,234.57"},             {99999999999.99, "#,##0.00", "99,999,999,999.99"},
  };
  for (const Case& c : fixed) EXPECT_EQ(Num(c.value, c.code), c.expected) << c.value << " " << c.code;

  DataFormatter en;
  DataFormatter de;
  LocaleData entry;
  entry.Load(8);
  de.SetLocaleData(",", ".", entry.month_day_names);
  // Ties, numbers just below a tie and sizes around 1e11 stand here by hand, because random values
  // would seldom hit them.
  std::vector<double> values = {0.5,    1.5,      2.5,        0.005,     0.015,  1.005,  1.0049999999999999,
                                1e-7,   0.4999999999999999, 999.5, 999999.995, 12345678901.0, 99999999999.0,
                                1e11,   123456789012.0, 2.4999999999999996, 0.0049999999999999992,
                                0.125,  0.00125,  0.255,      1.2345e-5, 999999999.0, 1e9};
  UInt64 state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The generator starts from a fixed state, so each run tests the same numbers. The shift
    // leaves 53 bits, which divided by 2 to the 53rd give a fraction from 0 up to but not
    // including 1. The scale then runs from -3 to 11.
    const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0;
    const int scale = static_cast<int>((state >> 3) % 15) - 3;
    double v = mantissa * std::pow(10.0, scale);
    // Ties and short decimals, as typed into cells.
    if (i % 3 == 0) v = std::round(v * 1000) / 1000;
    // Multiples of 0.005 lie halfway between two hundredths, which makes them ties for the codes
    // with two decimals.
    if (i % 5 == 0) v = std::round(v * 200) / 200;
    values.push_back(i % 7 == 0 ? -v : v);
  }
  for (DataFormatter* f : {&en, &de}) {
    for (const char* code : {"0", "0.00", "#,##0", "#,##0.00", "0%", "0.00%", "\"$\"#,##0.00", "\"$\"#,##0"}) {
      const std::string reference_code = std::string("[$-409]") + code;
      for (double v : values) {
        const FormatResult direct = f->Format(v, 1, code);
        const FormatResult program = f->Format(v, 1, reference_code);
        // Stops at the first difference, since two formatters, eight codes and over 20000 values
        // make more than 320000 comparisons. For the German formatter the codes read differently,
        // but both ways of writing must still agree.
        ASSERT_EQ(direct.m_value, program.m_value) << v << " " << code;
        ASSERT_EQ(direct.m_pattern, program.m_pattern) << v << " " << code;
        ASSERT_EQ(direct.m_color, program.m_color) << v << " " << code;
      }
    }
  }
}

}  // namespace
}  // namespace kyv::Common
