#pragma once
// A forward iterator over the children of a content node, with the position
// of the current child. Dereferencing past the end fails the layout
// assertion instead of reading through a null pointer.
#include <iterator>

#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Layout {

class NodeIterator {
public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = iContentElement;
  using difference_type = std::ptrdiff_t;
  using pointer = iContentElement*;
  using reference = iContentElement&;

  NodeIterator() = default;
  explicit NodeIterator(iContentElement* current, Int32 position = 0) : m_current(current), m_position(position) {}

  iContentElement& operator*() const;
  iContentElement* operator->() const;
  NodeIterator& operator++();
  NodeIterator operator++(int) {
    NodeIterator before = *this;
    ++*this;
    return before;
  }
  // Iterators are equal when they stand on the same child (or both at the end).
  friend bool operator==(const NodeIterator& a, const NodeIterator& b) { return a.m_current == b.m_current; }
  friend bool operator!=(const NodeIterator& a, const NodeIterator& b) { return !(a == b); }

  iContentElement* Get() const { return m_current; }
  Int32 GetPosition() const { return m_position; }
  bool IsValid() const { return m_current != nullptr; }

private:
  iContentElement* m_current = nullptr;
  Int32 m_position = 0;
};

// For range-for over a node's children: for (iContentElement& c : Children(node)).
class ChildRange {
public:
  explicit ChildRange(const iContentNode& node) : m_node(node) {}
  NodeIterator begin() const { return m_node.ChildrenBegin(); }
  NodeIterator end() const { return m_node.ChildrenEnd(); }

private:
  const iContentNode& m_node;
};
inline ChildRange Children(const iContentNode& node) { return ChildRange(node); }

}  // namespace Layout
}  // namespace kyv
