#pragma once
// Decimal texts of doubles with at most 15 significant digits, and parsing of
// a number at the start of a C string. Texts always use '.' as the decimal
// separator, whatever the process locale.
#include <string>

#include "Common/Types.h"

namespace kyv {

// Fixed notation (never an exponent) with 15 significant digits and no
// trailing fractional zeros. precision -1 picks the digits after the point
// from the magnitude; another value fixes them before the rounding.
std::string FormatDouble(double x, Int32 precision = -1);

// Rounds a decimal number text in place to `digits` significant digits (half
// up) and removes trailing fractional zeros. Leading zeros count as
// significant only when count_leading_zeros is set. Dropped digits of the
// integer part stay as zeros. Both '.' and ',' are taken as the separator.
void RoundDecimalString(std::string& s, UInt32 digits, bool count_leading_zeros);

// sign(x) * floor(|x| + 0.5); either zero gives 0.
double RoundHalfAwayFromZero(double x);

// floor(x + 0.5) as an integer (halves go up: -2.5 gives -2); NaN gives 0
// and values beyond Int64 saturate.
Int64 RoundHalfUp(double x);

// The longest prefix of text that strtod accepts: its value goes to *out and
// the number of characters consumed is returned (0, and *out = 0, when there
// is no number).
Int32 ParseDouble(const char* text, double* out);

// The same with strtol in base 0 (decimal, "0x" hexadecimal, leading-zero
// octal); the value is stored as Int32.
Int32 ParseInt(const char* text, Int32* out);

}  // namespace kyv
