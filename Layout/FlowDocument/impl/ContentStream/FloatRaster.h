#pragma once
// A coarse occupancy raster: a grid of cells that outlines of floating
// content are rasterised into, with the area they touched.
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {

class FloatRaster {
public:
  FloatRaster(Int32 width, Int32 height);

  Int32 Width() const { return m_width; }
  Int32 Height() const { return m_height; }
  bool Occupied(Int32 x, Int32 y) const;
  // Marks cells [x0, x1) of row y, clipped to the grid.
  void MarkSpan(Int32 y, Int32 x0, Int32 x1);
  bool Touched() const { return m_touched; }
  // The touched cells, inclusive bounds.
  Int32 MinX() const { return m_min_x; }
  Int32 MinY() const { return m_min_y; }
  Int32 MaxX() const { return m_max_x; }
  Int32 MaxY() const { return m_max_y; }

private:
  Int32 m_width;
  Int32 m_height;
  std::vector<UInt8> m_cells;
  bool m_touched = false;
  Int32 m_min_x = 0, m_min_y = 0, m_max_x = 0, m_max_y = 0;
};

}  // namespace Layout
}  // namespace kyv
