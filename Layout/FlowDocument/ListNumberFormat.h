#pragma once
// Numbers as list labels, line numbers, page numbers and field text: one
// entry point over a one-byte format code, and the formatters it uses, which
// the Office converters' field formatting also calls directly. All results
// are UTF-8.
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

enum NumberFormat : UInt8 {
  eNumberFormatInvalid = 0,
  Decimal = 1,
  LowerRoman = 2,
  UpperRoman = 3,
  LowerLetter = 4,
  UpperLetter = 5,
  Ordinal = 6,
  OrdinalText = 7,
  ChineseCounting = 8,
  ChineseCountingThousand = 9,
  CardinalText = 10,
  DecimalZero = 11,
  DecimalDoubleZero = 12,
  DecimalTripleZero = 13,
  DecimalQuadrupleZero = 14,
  ArabicAlpha = 15,
  ArabicAbjad = 16,
};

// A negative value gives "-" and the text of its magnitude; unknown codes
// give no digits. Only the word forms read the language tag.
std::string FormatListNumber(Int32 value, UInt8 format, StringRef language);

std::string NumberToDecimal(UInt32 n, UInt32 min_digits);
// Above 39,999 the numeral would be thousands of "M"s; decimal digits instead.
std::string NumberToRoman(UInt32 n, bool lower_case);
std::string NumberToUpperRoman(UInt32 n);
// Above 780 (thirty repetitions) decimal digits instead.
std::string NumberToLetters(UInt32 n, char first_letter);
std::string NumberToUpperLetters(UInt32 n);
std::string NumberToOrdinalSuffix(UInt32 n);
std::string NumberToCJKDigits(UInt32 n);
std::string NumberToCJKCounting(UInt32 n);
// `letters` holds `count` UTF-8 letters; long repetitions give decimal digits.
std::string NumberToAlphabetLetters(UInt32 n, const char* const* letters, UInt32 count);
std::string NumberToOrdinalText(UInt32 n, StringRef language);
std::string NumberToCardinalText(UInt32 n, StringRef language);

// Lower-case letter and roman forms for list-label code that names them.
inline std::string ToLowerLetters(UInt32 n) { return NumberToLetters(n, 'a'); }
inline std::string ToLowerRoman(UInt32 n) { return NumberToRoman(n, true); }

}  // namespace Layout
}  // namespace kyv
