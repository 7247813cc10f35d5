#pragma once
// The bitmaps of the DrawingML preset patterns and of the spreadsheet cell
// patterns, each value with its tile scale, and the PNG tile a pattern fill
// draws with.
#include <string>
#include <string_view>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace OOXML {

struct PatternBitmap {
  UInt16 width = 0;
  UInt16 height = 0;
  std::vector<std::string> rows;  // top first; "*" foreground, " " background
};

// The bitmap of a pattern value ("pct5", "dkDnDiag", "gray125" ...), the
// empty bitmap for a value without one; `scale` (preset by the caller to
// 1.05) is set for the values drawn at another scale.
const PatternBitmap& GetPresetPatternBitmap(std::string_view value, double& scale);

// The bitmap coloured (ARGB; alpha is not used) as an RGBA PNG at 300 dpi;
// empty for the empty bitmap.
std::string PatternTilePng(const PatternBitmap& bitmap, UInt32 foreground, UInt32 background);

// The resource name of a pattern tile: value, foreground and background.
std::string PatternResourceName(UInt32 value_token, UInt32 foreground, UInt32 background);

// Tiles across a filled extent of `length` (1/40 point) for a bitmap of
// `cells`: at least 2, at most kMaxPatternTiles, computed in 64 bits.
constexpr Int32 kMaxPatternTiles = 10000;
Int32 PatternTileCount(Int64 length, UInt32 cells);

}  // namespace OOXML
}  // namespace kyv
