/*
 * Records rectangles over an area from (0, 0) to the extent and reports when together they cover
 * it. A leaf keeps one rectangle in c as x, y, width and height; when another arrives and neither
 * contains the other, the node splits and c becomes four flags telling which quadrants are full.
 * AddRect() clips the input, Insert() works down from node 0 and passes full coverage back up, and
 * full subtrees go to the free list that NewNode() draws on.
 */
#include "Layout/FlowDocument/impl/CoverageQuadTree.h"

#include <algorithm>

#include "Common/Saturate.h"

namespace kyv {
namespace Layout {

namespace {

constexpr auto Sat = Common::ClampToInt32;

// The part of `p` inside `r`; an empty rectangle when they do not meet.
QuadRect Intersect(const QuadRect& p, const QuadRect& r) {
  // Ends are summed in 64 bits, as x + width may exceed Int32. Rectangles that only share an edge
  // do not meet: {0, 0, 4, 4} and {4, 0, 4, 4} give the empty result.
  const Int64 x1 = std::max<Int64>(p.x, r.x), y1 = std::max<Int64>(p.y, r.y);
  const Int64 x2 = std::min<Int64>(static_cast<Int64>(p.x) + p.width, static_cast<Int64>(r.x) + r.width);
  const Int64 y2 = std::min<Int64>(static_cast<Int64>(p.y) + p.height, static_cast<Int64>(r.y) + r.height);
  QuadRect out;
  if (x2 <= x1 || y2 <= y1) return out;
  out.x = static_cast<Int32>(x1);
  out.y = static_cast<Int32>(y1);
  out.width = static_cast<Int32>(x2 - x1);
  out.height = static_cast<Int32>(y2 - y1);
  return out;
}

bool Contains(const QuadRect& outer, const QuadRect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         static_cast<Int64>(inner.x) + inner.width <= static_cast<Int64>(outer.x) + outer.width &&
         static_cast<Int64>(inner.y) + inner.height <= static_cast<Int64>(outer.y) + outer.height;
}

bool IsEmpty(const QuadRect& r) { return r.width <= 0 || r.height <= 0; }

}  // namespace

CoverageQuadTree::CoverageQuadTree(const QuadRect& bounds, Int32 extent_width, Int32 extent_height)
    : m_bounds(bounds), m_width(extent_width), m_height(extent_height) {
  m_nodes.emplace_back();
}

bool CoverageQuadTree::AddRect(const QuadRect& r) {
  QuadRect c;
  c.x = std::max(r.x, m_bounds.x);
  // With bounds from 0 to 100, a rectangle at 80 of width 50 becomes 80 and 20; one outside gets
  // width 0 instead of a negative one.
  c.width = Sat(std::max<Int64>(
      0, std::min<Int64>(static_cast<Int64>(m_bounds.x) + m_bounds.width, static_cast<Int64>(r.x) + r.width) - c.x));
  c.y = std::max(r.y, m_bounds.y);
  c.height = Sat(std::max<Int64>(
      0, std::min<Int64>(static_cast<Int64>(m_bounds.y) + m_bounds.height, static_cast<Int64>(r.y) + r.height) - c.y));
  if (m_width <= 0 || m_height <= 0 || c.width == 0 || c.height == 0) return false;
  // The bounds may reach outside the extent, so what they let through is tested against it as
  // well. A rectangle dropped here is not counted.
  if (static_cast<Int64>(c.x) + c.width <= 0 || static_cast<Int64>(c.y) + c.height <= 0) return false;
  if (c.x >= m_width || c.y >= m_height) return false;
  ++m_count;
  const QuadRect root{0, 0, m_width, m_height};
  return Insert(0, root, Intersect(c, root), 0);
}

// p must already be clipped to nr, the node's area. The result tells whether nr is now fully
// covered.
bool CoverageQuadTree::Insert(Int32 n, const QuadRect& nr, const QuadRect& p, Int32 depth) {
  auto leaf_covered = [&](Int32 node) {
    const Node& e = m_nodes[static_cast<size_t>(node)];
    return Contains(QuadRect{e.c[0], e.c[1], e.c[2], e.c[3]}, nr);
  };
  if (IsEmpty(p)) return m_nodes[static_cast<size_t>(n)].split ? false : leaf_covered(n);
  if (m_nodes[static_cast<size_t>(n)].split) {
    // A width of 5 splits into 2 and 3. A width of 1 stays whole in the left quadrants, since half
    // of it would be 0, and the right ones come out empty.
    const Int32 hw = nr.width == 1 ? 1 : nr.width / 2;
    const Int32 hh = nr.height == 1 ? 1 : nr.height / 2;
    const QuadRect quads[4] = {{nr.x, nr.y, hw, hh},
                               {nr.x + hw, nr.y, nr.width - hw, hh},
                               {nr.x + hw, nr.y + hh, nr.width - hw, nr.height - hh},
                               {nr.x, nr.y + hh, hw, nr.height - hh}};
    bool all = true;
    for (int q = 0; q < 4; ++q) {
      if (m_nodes[static_cast<size_t>(n)].c[q] == 1) continue;
      if (IsEmpty(quads[q])) {
        m_nodes[static_cast<size_t>(n)].c[q] = 1;  // nothing to cover
        continue;
      }
      const QuadRect part = Intersect(p, quads[q]);
      if (!IsEmpty(part)) {
        Int32 child = m_nodes[static_cast<size_t>(n)].child[q];
        if (child < 0) {
          // NewNode() may reallocate m_nodes, so the node is indexed afresh each time instead of
          // being held by reference.
          child = NewNode();
          m_nodes[static_cast<size_t>(n)].child[q] = child;
        }
        if (Insert(child, quads[q], part, depth + 1)) {
          // The flag stands in for the full subtree, and later rectangles skip this quadrant.
          m_nodes[static_cast<size_t>(n)].c[q] = 1;
          m_nodes[static_cast<size_t>(n)].child[q] = -1;
          CollectFreeNodes(child);
        }
      }
      all = all && m_nodes[static_cast<size_t>(n)].c[q] == 1;
    }
    return all;
  }
  Node& leaf = m_nodes[static_cast<size_t>(n)];
  const QuadRect stored{leaf.c[0], leaf.c[1], leaf.c[2], leaf.c[3]};
  if (!IsEmpty(stored) && Contains(stored, p)) return leaf_covered(n);
  // A 1 × 1 node holds one rectangle or none: it never splits. Sizes halve
  // at each level, so the depth stays below 64.
  if (!IsEmpty(stored) && !Contains(p, stored) && (nr.width > 1 || nr.height > 1) && depth < 64) {
    leaf.split = 1;
    for (int i = 0; i < 4; ++i) leaf.c[i] = 0;
    // The node counts as split now, so both calls distribute into quadrants. An 8 by 8 node
    // holding {0, 0, 8, 4} gets the flags 1, 1, 0, 0 from the first call; adding {0, 4, 8, 4}
    // fills the other two and returns true.
    Insert(n, nr, stored, depth);
    return Insert(n, nr, p, depth);
  }
  // An empty leaf takes p, and a stored rectangle that lies inside p is replaced by it.
  leaf.c[0] = p.x;
  leaf.c[1] = p.y;
  leaf.c[2] = p.width;
  leaf.c[3] = p.height;
  return leaf_covered(n);
}

void CoverageQuadTree::CollectFreeNodes(Int32 n) {
  std::vector<Int32> stack{n};
  while (!stack.empty()) {
    const Int32 k = stack.back();
    stack.pop_back();
    // The root stays: it is the tree.
    if (k <= 0 || static_cast<size_t>(k) >= m_nodes.size()) continue;
    Node& e = m_nodes[static_cast<size_t>(k)];
    // The children are queued before the reset wipes their links.
    for (const Int32 c : e.child)
      if (c >= 0) stack.push_back(c);
    e = Node();
    m_free.push_back(k);
  }
}

Int32 CoverageQuadTree::NewNode() {
  if (!m_free.empty()) {
    const Int32 k = m_free.back();
    m_free.pop_back();
    m_nodes[static_cast<size_t>(k)] = Node();
    return k;
  }
  m_nodes.emplace_back();
  return static_cast<Int32>(m_nodes.size() - 1);
}

// Axis 0 selects the first entry, any other value the second. Ends are compared in 64 bits and
// clamped when stored.
void ExtendExtent(AxisExtent extents[2], Int32 axis, Int32 start, Int32 length) {
  AxisExtent& e = extents[axis == 0 ? 0 : 1];
  const Int64 end = std::max<Int64>(static_cast<Int64>(e.start) + e.length, static_cast<Int64>(start) + length);
  if (e.length < 0 || length < 0) {
    e.length = std::min(length, e.length);
    e.start = Sat(end);
    return;
  }
  const Int32 new_start = std::max(e.start, start);
  e.start = new_start;
  e.length = Sat(end - new_start);
}

}  // namespace Layout
}  // namespace kyv
