/*
 * Provides four independent helpers that cut windows out of pixel buffers, match ink planes by
 * name, set up a group's mask region and return path-fill state to its defaults.
 */
#include "PDF/Render/PixelView.h"

#include <cstddef>

namespace kyv {
namespace PDF {

PixelView PixelBuffer::SubView(const Common::SimpleIntRect& rect) const {
  if (rect.width == 0 || rect.height == 0) return PixelView();
  PixelView view;
  view.width = rect.width;
  view.height = rect.height;
  view.stride = stride != 0 ? stride : 4 * rect.width;
  // A buffer without pixels still gives a view with its size and stride, only with null data.
  if (data) {
    view.data = data + static_cast<std::ptrdiff_t>(rect.y) * stride +
                4 * static_cast<std::ptrdiff_t>(rect.x);
  }
  return view;
}

Int32 FindColorantPlane(const std::vector<const ColorantPlane*>& planes, const ColorantPlane& plane) {
  if (plane.name.empty() || !plane.pixels) return -1;
  for (size_t i = 0; i < planes.size(); ++i) {
    // Null entries are skipped but keep their place in the numbering.
    if (planes[i] && planes[i]->name == plane.name) return static_cast<Int32>(i);
  }
  return -1;
}

GroupMaskRegion::GroupMaskRegion(const std::optional<Common::SimpleIntRect>& clip_rect, Int32 width, Int32 height,
                                 Int32 x, Int32 y, UChar opacity_byte)
    : region{x, y, width, height}, clip(clip_rect.value_or(Common::SimpleIntRect{})), opacity(opacity_byte) {
  // A clip that holds the whole region needs no mask row; nor does none.
  const bool clip_area = Int64(clip.width) * clip.height != 0;
  if (clip_area && !clip.Contains(region) && width > 0 && mask_row.Capacity() != UInt32(width))
    mask_row.Resize(UInt32(width));
}

ResetFillState::~ResetFillState() {
  m_state.active = false;
  m_state.count = 0;
  m_state.mode = 2;
  m_state.index = -1;
  if (!m_state.cells.empty()) m_state.cells.clear();
  // resize(0) empties each list but keeps its memory for the next fill.
  for (std::vector<UInt32>& list : m_state.lists) list.resize(0);
  m_state.ready = true;
}

}  // namespace PDF
}  // namespace kyv
