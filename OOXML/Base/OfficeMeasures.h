#pragma once
// Office lengths to twips (1/20 point): measure texts with a unit, plain
// numbers in a unit the attribute fixes, percentages and EMU texts.
#include <optional>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace OOXML {

// A number followed by a unit (pt, in, emu, mm, cm, pc, pi, fd), in twips;
// the default for an empty text. A text without a unit is pixels (at 96 per
// inch) when `unitless_as_pixels` is set, else twips. Results beyond 32 bits
// are held at the largest value of their sign.
Int32 ParseUniversalMeasure(StringRef text, bool unitless_as_pixels, Int32 default_value);

// A measure attribute: its number when set, else its text as a measure, else 0.
Int32 GetMeasureTwips(std::optional<Int32> number, StringRef text);

// The number before the first '%' (the whole text without one).
std::optional<double> ParsePercentage(StringRef text);

// A DrawingML percentage in thousandths of a percent: the number when set,
// else a text such as "50%".
std::optional<Int32> GetDrawingPercentage(std::optional<Int32> number, StringRef text);

// An EMU count as text, or a measure with pixels for bare numbers; an empty
// text is three quarters of a point.
Int32 DecodeEmuMeasure(StringRef text);

}  // namespace OOXML
}  // namespace kyv
