#pragma once
// Small routines of the document library: destinations from textual
// descriptions, the encoder-quality hint, the PDF signature test, export
// tiles and dotted names.
#include <string>
#include <utility>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// 0 XYZ, 1 Fit, 2 FitH, 3 FitV, 4 FitR, 5 FitB, 6 FitBH, 7 FitBV, 8 Named,
// 9 not recognised.
Int32 DestinationFitType(StringRef name);

// Stores the destination a fit name and its parameters describe under "D"
// of `target`: [page − 1 /Fit values...], or the name of a Named one. A
// page outside 1..`page_count` stores nothing and gives false: the page
// comes from outside.
bool PutDestinationFromDescription(SDF::Obj* target, StringRef fit,
                                   const std::vector<std::pair<std::string, std::string>>& params, Int32 page_count);

// "Quality" of the encoder hints, clamped to 10..100; `fallback` without.
Int32 EncoderQuality(SDF::Obj* hints, Int32 fallback);

// "%PDF" within the first 1024 bytes (and at least 4 bytes).
bool LooksLikePdf(const UInt8* data, size_t size);

// Tile (column, row) of tiles of `tile_w` × `tile_h` (0: the whole side);
// false outside the image.
bool SelectExportTile(Int32 image_w, Int32 image_h, Int32 tile_w, Int32 tile_h, Int32 column, Int32 row, Int32& x,
                      Int32& y, Int32& w, Int32& h);

// The parts of a dotted name, empty parts skipped.
std::vector<std::string> SplitDottedName(StringRef name);

}  // namespace PDF
}  // namespace kyv
