#pragma once
// What the float-filtering buffer asks of the per-page manager of floating
// objects: whether floats are active, its flag word, its rasters and their
// tests, the collected content boxes, the nesting depth of obstructing
// content, and its main buffer's reference rectangles.
#include "Layout/FlowDocument/ContentStreamTypes.h"

namespace kyv {
namespace Layout {

class FloatFilteringBuffer;

class iFloatManager {
public:
  enum Flags : UInt32 {
    kConflictMarked = 0x8,  // a collision was marked on this page attempt
    kRastersStale = 0x400,
  };
  virtual ~iFloatManager() = default;

  virtual bool FloatsActive() const = 0;
  virtual UInt32 GetFlags() const = 0;
  virtual void SetFlags(UInt32 flags) = 0;
  virtual Int32 NumChanges() const = 0;
  virtual void RefreshRasters() = 0;
  virtual void AddContentBox(const RefRect& box) = 0;
  // The occupancy raster's test and the raster of floats already placed.
  virtual bool RasterOccupied(const RefRect& box) = 0;
  virtual bool HasFloatRasterIntersection(const RefRect& box) = 0;
  virtual void RaiseNesting() = 0;
  virtual void LowerNesting() = 0;
  virtual void AddPlacedObstruction(Int32 id) = 0;
  // Depth levels are forwarded, not turned into ranges.
  virtual bool DepthLevelPassThrough() const = 0;
  virtual FloatFilteringBuffer& MainBuffer() = 0;
};

}  // namespace Layout
}  // namespace kyv
