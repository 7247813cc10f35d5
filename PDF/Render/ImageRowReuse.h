#pragma once
// Two per-row and per-pixel steps of the image renderers: the codes that
// tell a scaled image renderer which horizontally resampled source rows it
// can keep from one output row to the next, and the separation blender's
// step for the process channels of one pixel.
#include <vector>

#include "Common/Types.h"
#include "PDF/Render/Composite8.h"

namespace kyv {
namespace PDF {

// Row sample entries: bits 0-29 the source row e, bits 30-31 the kind k; the
// entry names rows e and e + k - 1.
constexpr UInt32 kRowSampleIndexMask = 0x3FFFFFFFu;

// One code per output row from `first` to `last` - 1 against the row before
// it (0 nothing shared, 1 same first row, 2 second row was the previous
// first, 3 first row was the previous second, 4 both rows with roles
// exchanged, 5 same rows), then a closing 5. `row_samples` holds one entry
// per output row; without row weights the codes stay empty.
void BuildRowReuseCodes(const std::vector<UInt32>& row_samples, Int32 first, Int32 last,
                        bool has_row_weights, std::vector<Int32>& codes);

// The separation blender's settings that the process-channel step reads.
struct SeparationBlendSettings {
  Int32 process_channels = 0;   // n: bytes 0..n-1 are process channels, byte n the alpha
  Int32 source_alpha_index = 0; // m: the source pixel's alpha byte in mode 1
  UInt8 blend_code = 3;         // 3 is the normal (source-over) mode
  SeparableBlendFunc blend = nullptr;
  Int32 mode = 0;
  Int32 setting = 0;
};

constexpr Int32 kMaxProcessChannels = 64;

// Composites the process channels of `src` onto `dst` (updated in place);
// the destination alpha byte is left to the compositor. Channel counts
// outside 0..kMaxProcessChannels leave the pixel unchanged.
void BlendProcessChannels(const SeparationBlendSettings& s, UInt8* dst, const UInt8* src);

}  // namespace PDF
}  // namespace kyv
