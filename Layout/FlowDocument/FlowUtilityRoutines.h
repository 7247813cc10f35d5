#pragma once
// Small routines of the flow engine that its neighbours call: chart value
// ranges and stroke reset, the direction angle of a vector, the French
// ordinal stem, CSS keyword normalisation and the automatic text colour.
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

class iContentHandler;

// The largest value of an ordered map of doubles; 0 when it is empty.
template <class Map>
double MaxSeriesValue(const Map& values) {
  bool any = false;
  double best = 0;
  for (const auto& entry : values) {
    if (!any || entry.second > best) best = entry.second;
    any = true;
  }
  return best;
}

// The smallest value; with `positive_only`, entries at the start that are
// not above 0 are skipped. The largest finite double when nothing is left.
template <class Map>
double MinSeriesValue(const Map& values, bool positive_only) {
  double best = std::numeric_limits<double>::max();
  bool skipping = positive_only;
  for (const auto& entry : values) {
    if (skipping && !(entry.second > 0)) continue;
    skipping = false;
    if (entry.second < best) best = entry.second;
  }
  return best;
}

// The stroke state back to its start before a chart part is drawn.
void ResetChartStroke(iContentHandler& handler);

// The direction of (x, y) in radians, 0 ≤ angle < 2π, from the x axis
// towards positive y; 0 for the zero vector.
double VectorAngle(double x, double y);

// The French cardinal word of n made ready for the ordinal ending: "cinq"
// becomes "cinqu", "neuf" (9, 19) "neuv".
void AdjustFrenchOrdinalStem(std::string& word, Int32 n);

// The keyword without surrounding white space, in lower case (ASCII), in
// `scratch`.
StringRef NormaliseCSSKeyword(StringRef value, std::string& scratch);

// A text colour, or the automatic one: black or white, whichever reads on
// the background.
struct AutoTextColor {
  UInt32 color = 0xFF000000;
  bool automatic = false;
  UInt32 Resolve(UInt32 background_argb) const;
};

// ---- Angles, colours and decoration lines ----

// The text direction of an angle in degrees: 2 (right) below 45 or from
// 315 on, 3 (down) from 45, 0 (left) from 135, 1 (up) from 225; 2 for NaN.
Int32 AngleToDirection(double degrees);
// An angle in degrees brought into 0 <= a < 360.
double MakeAngle360(double degrees);
// An opaque colour of a hue (degrees), saturation and brightness (0..1).
UInt32 HsbToArgb(double hue, double saturation, double brightness);
// The lines of an underline or strike-through code at a font size (points):
// line width and dash unit (1/40 pt), the pattern kind, whether a third
// line is drawn and whether the line is patterned.
struct DecorationMetrics {
  Int32 width = 0;
  Int32 dash = 0;
  Int32 kind = 0;
  bool third_line = false;
  bool patterned = true;
};
DecorationMetrics DecorationLineMetrics(UInt32 code, double font_size, Int32 kind = 0);
// Takes `amount` off every side of the rectangle whose flag is not set
// (left, up, right, down); returns the amount.
Int32 ShrinkBySides(Int32& x, Int32& y, Int32& width, Int32& height, const bool sides[4], Int32 amount);

// ---- Spreadsheets, charts and progress ----

// The column name of a 0-based index: "A" ... "Z", "AA" ... (bijective
// base 26).
std::string ColumnLetters(UInt32 index);
struct NullableInt32 {
  Int32 value = 0;
  bool null = false;
};
// False when both are null or the values are equal.
inline bool NotEqualNullable(const NullableInt32& a, const NullableInt32& b) {
  return !(a.null && b.null) && a.value != b.value;
}
// Runs of indices {first, -count}: a start right after the last index
// covered grows the last run, any other starts a new one.
class RunLengthList {
public:
  void Append(Int32 start, Int32 count);
  const std::vector<std::pair<Int32, Int32>>& Runs() const noexcept { return m_runs; }

private:
  std::vector<std::pair<Int32, Int32>> m_runs;
  Int64 m_last = -2;
};
// A BGRA pixel (B in the low byte) scaled by `alpha` 0..255, premultiplied.
UInt32 PremultiplyPixel(UInt32 pixel, UInt32 alpha);
// Solves the augmented system of `count` rows (at most 7 unknowns, rows of
// eight doubles: the coefficients, then the right side in column `count`)
// by elimination with partial pivoting; the solution is left in column
// `count`. False when the system is singular or too large.
bool SolveLinearSystem(double (*rows)[8], Int32 count);
// The sum of the absolute values, in order.
double SumOfMagnitudes(const std::vector<double>& values);
// Progress over a range: Advance adds the fraction of the range's span.
struct ProgressRange {
  double base = 0, total = 1, current = 0;
  void Advance(double fraction);
};

// ---- Converters, charts and structure output ----

// A length with an optional unit ("mm", "cm", "in", "pt", "pc" or "pi") in
// points; a number without a known unit takes `default_factor`. Text that
// does not start with a number gives 0.
double ParseLengthToPoints(StringRef text, double default_factor);
// 2 when the number format is a date (`reports_date`) or its code has a
// word of date or time letters (y, d, m, h, s); otherwise !flag.
Int32 IsDateFormat(StringRef code, bool reports_date, bool flag);
// The text rendering code of style flags: 1 with 0x8000, else 3 with
// 0x4000, else 0 with 0x10000, else 2.
Int32 StyleFlagsToCode(UInt32 flags);
// Structure tags of table rows and cells ("TR"; "TD" and "TH" exactly).
bool IsTableRowTag(StringRef tag);
bool IsTableCellTag(StringRef tag);

// The part of a run's text (`run_text`, which begins at offset `base` of
// its paragraph's text) that lies in the paragraph's range [start, end);
// empty when they do not meet.
StringRef RunTextInRange(StringRef run_text, UInt32 base, UInt32 start, UInt32 end);

}  // namespace Layout
}  // namespace kyv
