#pragma once
// Sub-views of 32-bit pixel buffers, the colorant plane matching of
// separations and the channel count of a cached image: small value
// operations of the rasteriser and its display-list cache.
#include <string>
#include <vector>

#include "Common/SimpleIntRect.h"
#include "Common/Types.h"

namespace kyv {
namespace PDF {

// A window into a pixel buffer: first pixel, size and row stride in bytes.
struct PixelView {
  UInt8* data = nullptr;
  Int32 width = 0;
  Int32 height = 0;
  Int32 stride = 0;
};

// A buffer of 4-byte pixels; a stride of 0 means tightly packed rows.
struct PixelBuffer {
  UInt8* data = nullptr;
  Int32 width = 0;
  Int32 height = 0;
  Int32 stride = 0;

  // The view of `rect`, which the caller has intersected with the buffer
  // already; all zero for an empty rectangle.
  PixelView SubView(const Common::SimpleIntRect& rect) const;
};

// One colorant's plane: its name and its pixels (null while it has none).
struct ColorantPlane {
  std::string name;
  const UInt8* pixels = nullptr;
};

// The index of the first plane named like `plane`; -1 for an unnamed plane,
// one without pixels, or no match.
Int32 FindColorantPlane(const std::vector<const ColorantPlane*>& planes, const ColorantPlane& plane);

// Flags of a cached image and its component counts.
struct CachedImageInfo {
  static constexpr UInt32 kSingleChannelA = 1u << 0;
  static constexpr UInt32 kSingleChannelB = 1u << 1;
  static constexpr UInt32 kAlpha = 1u << 3;
  static constexpr UInt32 kResolvedCount = 1u << 9;
  UInt32 flags = 0;
  Int32 components = 0;
  Int32 resolved_components = 0;

  // 8-bit channels per pixel: the colour components (the resolved count
  // when it is in force), plus one for alpha; 1 for the single-channel kinds.
  Int32 GetChannelCount() const;
};

}  // namespace PDF
}  // namespace kyv
