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
  if (data) {
    view.data = data + static_cast<std::ptrdiff_t>(rect.y) * stride +
                4 * static_cast<std::ptrdiff_t>(rect.x);
  }
  return view;
}

Int32 FindColorantPlane(const std::vector<const ColorantPlane*>& planes, const ColorantPlane& plane) {
  if (plane.name.empty() || !plane.pixels) return -1;
  for (size_t i = 0; i < planes.size(); ++i) {
    if (planes[i] && planes[i]->name == plane.name) return static_cast<Int32>(i);
  }
  return -1;
}

Int32 CachedImageInfo::GetChannelCount() const {
  const Int32 n =
      (flags & kResolvedCount) && resolved_components != 0 ? resolved_components : components;
  if (flags & kAlpha) return n + 1;
  if (flags & (kSingleChannelA | kSingleChannelB)) return 1;
  return n;
}

}  // namespace PDF
}  // namespace kyv
