#pragma once
// Sub-views of 32-bit pixel buffers, the colorant plane matching of
// separations, the group-mask region and the fill-state reset: small value
// operations of the rasteriser and its display-list cache. (The channel
// count of a cached image is CachedImage::GetChannelCount.)
#include <optional>
#include <string>
#include <vector>

#include "Common/AlignedBuffer.h"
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

// The region a transparency group is composited into, with the clip that
// limits it and room for one row of mask coverage where the clip cuts the
// region.
struct GroupMaskRegion {
  Common::SimpleIntRect region;
  Common::SimpleIntRect clip;  // all zero for none
  Int32 index = -1;            // -1 while unset
  AlignedBuffer<16> mask_row;  // one row of the region, empty while the clip holds it whole
  UChar opacity = 255;

  // The opacity is the group's, times 255, rounded. The mask row is made
  // only when a clip with an area leaves part of the region out.
  GroupMaskRegion(const std::optional<Common::SimpleIntRect>& clip_rect, Int32 width, Int32 height, Int32 x, Int32 y,
                  UChar opacity_byte);
  GroupMaskRegion(const GroupMaskRegion&) = delete;
  GroupMaskRegion& operator=(const GroupMaskRegion&) = delete;
};

// The path-fill state a rasteriser keeps between the steps of one fill,
// stroke or clip: flags, a counter, the fill mode, an index and the cell
// lists.
struct PathFillState {
  bool active = false;
  Int32 count = 0;
  Int32 mode = 2;
  Int32 index = -1;
  std::vector<UInt32> cells;
  std::vector<UInt32> lists[4];
  bool ready = true;
};

// Resets a path-fill state when the operation that set it up ends, whether
// it returns or throws.
class ResetFillState {
public:
  explicit ResetFillState(PathFillState& state) : m_state(state) {}
  ~ResetFillState();
  ResetFillState(const ResetFillState&) = delete;
  ResetFillState& operator=(const ResetFillState&) = delete;

private:
  PathFillState& m_state;
};

}  // namespace PDF
}  // namespace kyv
