#pragma once
// Numbers fitted into a narrow cell: the candidate texts, from the most to
// the least precise, in fixed and then scientific notation, measured with
// the advances of the characters "0123456789-+.,E".
#include <functional>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

struct NumberMeasure {
  UInt32 separator = 0;   // position of the decimal separator (the length when none)
  Int64 width = 0;        // of the whole text
  UInt32 fit_chars = 0;   // leading characters that fit
  UInt32 fit_digits = 0;  // digits among them
};

// Widths of "0123456789-+.,E" in that order (1/40 pt).
using DigitWidths = Int32[15];

NumberMeasure MeasureNumberText(StringRef text, const DigitWidths& widths, Int64 available, UInt32 digit_limit);

// The decimal text cut to its first `digits` digits (leading zeros count),
// the first dropped digit rounding the kept ones up at 5 or more; zeros at
// the end of the fraction and a separator left at the end go.
std::string RoundDecimalText(StringRef text, UInt32 digits);

// The exponent text of a power of ten: "E+05", "E-05", "E00".
std::string ExponentText(Int32 e);

// The texts a fitted number tries, in order, until `fits` takes one; the
// last resort (the number without decimals) is returned when none does.
// A text that is not a number comes back unchanged.
std::string FitNumber(StringRef text, const DigitWidths& widths, Int64 available, Int64 extra,
                      const std::function<bool(const std::string&)>& fits,
                      std::vector<std::string>* tried = nullptr);

}  // namespace Layout
}  // namespace kyv
