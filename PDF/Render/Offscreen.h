#pragma once
// What soft masks and transparency groups share about their offscreen
// buffers: where on the surface they lie and how much memory they may take.
#include "Common/Rect.h"
#include "Common/Types.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace Render {

// Offscreen buffers of one page take at most this much all told.
constexpr UInt64 kMaxOffscreenBytes = UInt64(1) << 30;

// The whole pixels of `area` (device space) inside the surface and, with
// `within_clip`, its clip rectangle, as x1, y1, x2, y2; false when nothing
// is left.
bool DeviceBounds(const Rect& area, const Surface& surface, Int64 box[4], bool within_clip = true);

// Counts `bytes` into `held`; false, counting nothing, past the limit.
bool ReserveOffscreen(UInt64& held, UInt64 bytes);

// Gives the bytes back when it goes out of scope.
struct OffscreenHold {
  UInt64& held;
  UInt64 bytes;
  ~OffscreenHold() { held -= bytes; }
};

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
