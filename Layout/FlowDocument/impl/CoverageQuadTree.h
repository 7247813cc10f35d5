#pragma once
// Small placement structures: a quadtree that tells when rectangles added to
// it cover an area completely, and the one-axis extent union of rectangles
// stored as {start, length} per axis.
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {

struct QuadRect {
  Int32 x = 0, y = 0, width = 0, height = 0;
};

class CoverageQuadTree {
public:
  // The tree covers (0, 0) to `extent_width` × `extent_height`; rectangles
  // are clipped to `bounds` first.
  CoverageQuadTree(const QuadRect& bounds, Int32 extent_width, Int32 extent_height);

  // True when the tree's whole area is covered once `r` is added.
  bool AddRect(const QuadRect& r);
  UInt32 Count() const noexcept { return m_count; }
  UInt32 NodeCount() const noexcept { return static_cast<UInt32>(m_nodes.size()); }
  // Nodes in use: those of quadrants covered since are free for reuse.
  UInt32 LiveNodeCount() const noexcept { return static_cast<UInt32>(m_nodes.size() - m_free.size()); }

private:
  struct Node {
    // A leaf's stored rectangle, or a split node's quadrant states (1 covered)
    // in the order top-left, top-right, bottom-right, bottom-left.
    Int32 c[4] = {0, 0, 0, 0};
    Int32 split = 0;
    Int32 child[4] = {-1, -1, -1, -1};
  };
  // Inserts `p` (inside the node's rectangle) into node `n`; true when the
  // node is covered afterwards.
  bool Insert(Int32 n, const QuadRect& node_rect, const QuadRect& p, Int32 depth);
  // A covered quadrant needs no subtree: node `n` and everything under it
  // go to the free list.
  void CollectFreeNodes(Int32 n);
  // A fresh node, a freed one when there is one.
  Int32 NewNode();

  QuadRect m_bounds;
  Int32 m_width, m_height;
  std::vector<Node> m_nodes;
  std::vector<Int32> m_free;
  UInt32 m_count = 0;
};

// One axis of a rectangle: where it starts and how long it is.
struct AxisExtent {
  Int32 start = 0;
  Int32 length = 0;
};

// Extends the extent of `axis` (0 x, 1 y) of `extents` by a span: the end
// becomes the larger end; with a negative length on either side the length
// becomes the smaller one and the start the new end, otherwise the start the
// larger start.
void ExtendExtent(AxisExtent extents[2], Int32 axis, Int32 start, Int32 length);

}  // namespace Layout
}  // namespace kyv
