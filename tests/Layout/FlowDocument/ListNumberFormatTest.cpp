/*
 * Checks FormatListNumber by comparing its exact text with the text expected for a value, a
 * numeric format code and a language tag. Tables of rows run through one shared loop, so adding a
 * case means adding a row, while the length limits and the two letter and roman helpers are
 * checked by direct calls. Expected strings hold Chinese, Arabic and accented letters as raw
 * bytes, so the comparison depends on the encoding this source is saved in.
 */
#include <gtest/gtest.h>

#include <string>

#include "Layout/FlowDocument/ListNumberFormat.h"

namespace kyv {
namespace Layout {
namespace {

// One row of a table. An empty language gives English words for the word formats, as 15 with
// format 10 gives "Fifteen".
struct NumberCase {
  Int32 value;
  UInt8 format;
  const char* language;
  const char* expected;
};

// Uses EXPECT rather than ASSERT, so a failing row does not hide the results of the rows after it.
void CheckTable(const NumberCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const NumberCase& c = cases[i];
    // The format is cast to int for the message because an eight-bit unsigned value would be
    // streamed as a character, not as a number.
    EXPECT_EQ(FormatListNumber(c.value, c.format, StringRef(c.language)), std::string(c.expected))
        << "value " << c.value << " format " << int(c.format) << " language '" << c.language << "'";
  }
}

// Letters repeat instead of counting in base 26: 53 is two full rounds of 26 plus one, so it gives
// three times "a". The sign comes before any padding and does not count towards it, so -5 with
// format 11 is "-05". Format codes 0 and 17 give no text, yet -7 with code 200 still gives "-".
// The lowest Int32 is written as a subtraction because 2147483648 does not fit an int literal.
TEST(ListNumberFormat, FormatTable) {
  static const NumberCase kCases[] = {
      {-3, 2, "", "-iii"},        {-5, 11, "", "-05"},        {1, 4, "", "a"},
      {26, 4, "", "z"},           {27, 4, "", "aa"},          {28, 4, "", "bb"},
      {52, 4, "", "zz"},          {53, 4, "", "aaa"},         {27, 5, "", "AA"},
      {1994, 3, "", "MCMXCIV"},   {4000, 3, "", "MMMM"},      {0, 2, "", ""},
      {1, 6, "", "1st"},          {2, 6, "", "2nd"},          {3, 6, "", "3rd"},
      {4, 6, "", "4th"},          {11, 6, "", "11th"},        {12, 6, "", "12th"},
      {13, 6, "", "13th"},        {21, 6, "", "21st"},        {111, 6, "", "111th"},
      {112, 6, "", "112th"},      {0, 6, "", "0th"},          {10, 8, "", "十"},
      {15, 8, "", "十五"},        {20, 8, "", "二十"},        {21, 8, "", "二十一"},
      {100, 8, "", "一○○"},       {105, 8, "", "一○五"},      {1010, 8, "", "一○一○"},
      {10000, 8, "", "10000"},    {0, 8, "", "0"},            {100, 9, "", "一百"},
      {105, 9, "", "一百〇五"},   {110, 9, "", "一百一十"},   {1000, 9, "", "一千"},
      {1005, 9, "", "一千〇五"},  {1010, 9, "", "一千〇一十"}, {2345, 9, "", "二千三百四十五"},
      {2305, 9, "", "二千三百〇五"}, {29, 15, "", "أ\xE2\x80\x8Cأ"}, {5, 16, "", "ه"},
      {1, 15, "", "أ"},           {7, 1, "", "7"},            {0, 1, "", "0"},
      {7, 11, "", "07"},          {7, 12, "", "007"},         {7, 13, "", "0007"},
      {7, 14, "", "00007"},       {7, 0, "", ""},             {7, 17, "", ""},
      {-7, 200, "", "-"},         {-2147483647 - 1, 1, "", "-2147483648"},
  };
  // The count is computed from the array, so rows can be added without changing this call.
  CheckTable(kCases, sizeof kCases / sizeof kCases[0]);
}

// A region suffix such as "de-AT" gives the same words as "de", but "DE" gives English, so the tag
// is case sensitive. Numbers a language does not cover also come out in English: 2000000 in "de"
// is "Two million", and 1001 as an ordinal in "es-MX" is "One thousand first".
TEST(ListNumberFormat, WordTable) {
  static const NumberCase kCases[] = {
      {0, 10, "", ""},
      {15, 10, "", "Fifteen"},
      {40, 10, "", "Forty"},
      {99, 10, "", "Ninety-nine"},
      {100, 10, "", "One hundred"},
      {110, 10, "", "One hundred ten"},
      {123, 10, "", "One hundred twenty-three"},
      {1001, 10, "en", "One thousand one"},
      {19999, 10, "", "Nineteen thousand nine hundred ninety-nine"},
      {100, 7, "", "One hundredth"},
      {1000, 7, "", "One thousandth"},
      {1100, 7, "", "One thousand one hundredth"},
      {30, 7, "", "Thirtieth"},
      {42, 7, "", "Forty-second"},
      {21, 7, "", "Twenty-first"},
      {0, 7, "", ""},
      {1, 10, "es-MX", "Uno"},
      {100, 10, "es-MX", "Cien"},
      {101, 10, "es-MX", "Ciento uno"},
      {21000, 10, "es-MX", "Veintiún mil"},
      {1000000, 10, "es-MX", "un millón"},
      {2000, 10, "es", "Dos mil"},
      {31000, 10, "es", "Treinta y un mil"},
      {1000, 7, "es-MX", "milèsimo"},
      {21, 7, "es-MX", "Vigésimo primero"},
      {1001, 7, "es-MX", "One thousand first"},
      {71, 10, "fr", "Soixante et onze"},
      {80, 10, "fr", "Quatre-vingts"},
      {81, 10, "fr", "Quatre-vingt-un"},
      {91, 10, "fr", "Quatre-vingt-onze"},
      {72, 10, "fr", "Soixante-douze"},
      {200, 10, "fr", "Deux cents"},
      {201, 10, "fr", "Deux cent un"},
      {2000, 10, "fr", "Deux mille"},
      {1, 7, "fr", "Premier"},
      {2, 7, "fr", "Deuxième"},
      {4, 7, "fr", "Quatrième"},
      {5, 7, "fr", "Cinquième"},
      {9, 7, "fr", "Neuvième"},
      {11, 7, "fr", "Onzième"},
      {19, 7, "fr", "Dix-neuvième"},
      {21, 7, "fr", "Vingt et unième"},
      {75, 7, "fr", "Soixante-quinzième"},
      {80, 7, "fr", "Quatre-vingtième"},
      {100, 7, "fr", "Centième"},
      {1000, 7, "fr", "Millième"},
      {1000000, 7, "fr-CA", "Un millionième"},
      {200, 7, "fr", "Deux centième"},
      {1000000, 10, "de", "eine Million"},
      {22, 10, "de", "zweiundzwanzig"},
      {21, 10, "de", "einundzwanzig"},
      {17, 10, "de", "siebzehn"},
      {100, 10, "de", "einhundert"},
      {1000, 10, "de", "eintausend"},
      {3, 7, "de", "dritte"},
      {7, 7, "de", "siebte"},
      {20, 7, "de", "zwanzigste"},
      {2, 7, "de", "zweite"},
      {13, 7, "de", "dreizehnte"},
      {100, 7, "de", "hundertste"},
      {1000000, 7, "de", "millionste"},
      {22, 10, "de-AT", "zweiundzwanzig"},
      {22, 10, "DE", "Twenty-two"},
      {2000000, 10, "de", "Two million"},
  };
  CheckTable(kCases, sizeof kCases / sizeof kCases[0]);
}

// English words reach past 19,999 with scale words instead of indexing past
// the one-to-nineteen table.
TEST(ListNumberFormat, EnglishWordsAboveTwentyThousand) {
  // Only the last word takes the ordinal form, so 20001 ends in "first" and 3000000 ends in
  // "millionth". The largest Int32 exercises every scale word up to the billion.
  static const NumberCase kCases[] = {
      {20000, 10, "", "Twenty thousand"},
      {123456, 10, "", "One hundred twenty-three thousand four hundred fifty-six"},
      {1000001, 10, "es", "One million one"},
      {2147483647, 10, "",
       "Two billion one hundred forty-seven million four hundred eighty-three thousand six hundred forty-seven"},
      {21000, 7, "", "Twenty-one thousandth"},
      {3000000, 7, "", "Three millionth"},
      {20001, 7, "", "Twenty thousand first"},
  };
  CheckTable(kCases, sizeof kCases / sizeof kCases[0]);
}

// Hostile values stay short: letters and roman numerals fall back to digits.
TEST(ListNumberFormat, RepeatingFormsAreBounded) {
  // 780 is 30 times 26, so it is the last letter written 30 times. 781 would need a 31st letter
  // and becomes digits.
  EXPECT_EQ(FormatListNumber(780, 4, ""), std::string(30, 'z'));
  EXPECT_EQ(FormatListNumber(781, 4, ""), "781");
  EXPECT_EQ(FormatListNumber(2147483647, 5, ""), "2147483647");
  // 39999 is one M for each of its 39 thousands, then CMXCIX for 999. One more, 40000, switches to
  // digits.
  EXPECT_EQ(FormatListNumber(39999, 3, ""), "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMCMXCIX");
  EXPECT_EQ(FormatListNumber(40000, 3, ""), "40000");
  // The lowest Int32 has no positive counterpart in 32 bits, so this value breaks code that simply
  // negates its input.
  EXPECT_EQ(FormatListNumber(-2147483647 - 1, 2, ""), "-2147483648");
  // Only a bound is checked here, and size() counts bytes, not letters.
  EXPECT_LT(FormatListNumber(2147483647, 15, "").size(), 200u);
  EXPECT_EQ(ToLowerLetters(3), "c");
  EXPECT_EQ(ToLowerRoman(9), "ix");
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
