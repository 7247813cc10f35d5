/*
 * Turns Office measure and percentage texts into integers, without keeping state. ReadDouble
 * accepts or rejects the numeric part, a unit or flag picks the scale, and Clamp brings computed
 * values into the Int32 range. GetMeasureTwips and DecodeEmuMeasure settle their own simple cases
 * first and leave the rest to ParseUniversalMeasure.
 */
#include "OOXML/Base/OfficeMeasures.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kyv {
namespace OOXML {

namespace {

// The whole text as a finite double.
std::optional<double> ReadDouble(StringRef text) {
  if (text.IsEmpty()) return std::nullopt;
  double v = 0;
  const char* begin = text.Data();
  if (*begin == '+') ++begin;
  // from_chars takes no leading plus, hence the skip above, and no leading spaces. It ignores the
  // locale, so the decimal separator stays a point.
  const auto result = std::from_chars(begin, text.End(), v);
  // Text left over after the number fails the whole read, so "5 " is rejected. from_chars also
  // accepts "inf" and "nan", which isfinite turns away.
  if (result.ec != std::errc() || result.ptr != text.End() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Clamped before the conversion: a huge value must not become an arbitrary int.
Int32 Clamp(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<Int32>::max())) return std::numeric_limits<Int32>::max();
  if (v <= static_cast<double>(std::numeric_limits<Int32>::min())) return std::numeric_limits<Int32>::min();
  return static_cast<Int32>(v);
}

Int32 Round(double v) { return Clamp(std::nearbyint(v)); }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

Int32 ParseUniversalMeasure(StringRef text, bool unitless_as_pixels, Int32 default_value) {
  if (text.IsEmpty()) return default_value;
  const UInt32 n = text.Size();
  // A single letter has no room for a unit and reads as an unreadable number.
  if (n >= 2 && IsLetter(text[n - 1])) {
    // The third character from the end tells "emu" from two-letter units: in "12emu" it is a
    // letter, in "12pt" it is the digit 2.
    const UInt32 unit_length = n >= 4 && IsLetter(text[n - 3]) ? 3 : 2;
    const StringRef unit = text.SubStr(static_cast<Int32>(n - unit_length));
    const std::optional<double> v = ReadDouble(text.SubStr(0, n - unit_length));
    // A bad number before a unit gives 1, not default_value, which serves empty texts only.
    if (!v) return 1;
    if (unit.Equals(StringRef("pt"))) return Round(*v * 20);
    if (unit.Equals(StringRef("in"))) return Round(*v * 1440);
    if (unit.Equals(StringRef("emu"))) return Round(*v / 914400 * 1440);
    if (unit.Equals(StringRef("mm"))) return Round(*v * 56.69291338582678);
    if (unit.Equals(StringRef("cm"))) return Round(*v * 566.9291338582678);
    // Picas: 12 points each.
    if (unit.Equals(StringRef("pc")) || unit.Equals(StringRef("pi"))) return Round(*v * 240);
    if (unit.Equals(StringRef("fd"))) return Clamp(std::trunc(*v / 65536));
    // An unknown unit counts as points, so "10xx" gives 200.
    return Round(*v * 20);
  }
  const std::optional<double> v = ReadDouble(text);
  // With pixels, "96" gives 1440, and so does an unreadable text.
  if (unitless_as_pixels) return v ? Round(*v / 96 * 1440) : 1440;
  // Bare twips lose their fraction instead of being rounded: "12.9" gives 12.
  return v ? Clamp(std::trunc(*v)) : 1;
}

Int32 GetMeasureTwips(std::optional<Int32> number, StringRef text) {
  if (number) return *number;
  if (!text.IsEmpty()) return ParseUniversalMeasure(text, false, 0);
  return 0;
}

std::optional<double> ParsePercentage(StringRef text) {
  for (UInt32 i = 0; i < text.Size(); ++i) {
    if (text[i] == '%') return ReadDouble(text.SubStr(0, i));
  }
  return ReadDouble(text);
}

std::optional<Int32> GetDrawingPercentage(std::optional<Int32> number, StringRef text) {
  if (number) return number;
  if (text.IsEmpty()) return std::nullopt;
  const std::optional<double> percent = ParsePercentage(text);
  if (!percent) return std::nullopt;
  // "50%" gives 50000, and so does "50", since the percent sign is optional.
  return Clamp(std::trunc(*percent * 1000));
}

Int32 DecodeEmuMeasure(StringRef text) {
  if (text.IsEmpty()) return 15;
  Int32 v = 0;
  const char* begin = text.Data();
  const auto result = std::from_chars(begin, text.End(), v);
  // A text that is wholly an integer counts as EMU: "9525" gives 15. Others, such as "1in", go on
  // to the measure parser.
  if (result.ec == std::errc() && result.ptr == text.End()) return Round(static_cast<double>(v) / 914400 * 1440);
  return ParseUniversalMeasure(text, true, 0);
}

}  // namespace OOXML
}  // namespace kyv
