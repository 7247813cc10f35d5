#include "Layout/FlowDocument/impl/ContentStream/FloatRaster.h"

#include <algorithm>

#include "Layout/FlowDocument/LayoutException.h"

namespace kyv {
namespace Layout {

namespace {
// Rasters are small (a page at one cell per quarter point); anything larger
// is a caller error rather than an allocation to attempt.
constexpr Int64 kMaxCells = Int64(1) << 26;
}  // namespace

FloatRaster::FloatRaster(Int32 width, Int32 height) : m_width(width), m_height(height) {
  KYV_LAYOUT_ASSERT(width >= 0 && height >= 0 && static_cast<Int64>(width) * height <= kMaxCells);
  m_cells.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}

bool FloatRaster::Occupied(Int32 x, Int32 y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return false;
  return m_cells[static_cast<size_t>(y) * m_width + x] != 0;
}

void FloatRaster::MarkSpan(Int32 y, Int32 x0, Int32 x1) {
  if (y < 0 || y >= m_height) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, m_width);
  if (x0 >= x1) return;
  std::fill(m_cells.begin() + static_cast<size_t>(y) * m_width + x0,
            m_cells.begin() + static_cast<size_t>(y) * m_width + x1, 1);
  if (!m_touched) {
    m_min_x = x0;
    m_max_x = x1 - 1;
    m_min_y = m_max_y = y;
    m_touched = true;
  } else {
    m_min_x = std::min(m_min_x, x0);
    m_max_x = std::max(m_max_x, x1 - 1);
    m_min_y = std::min(m_min_y, y);
    m_max_y = std::max(m_max_y, y);
  }
}

}  // namespace Layout
}  // namespace kyv
