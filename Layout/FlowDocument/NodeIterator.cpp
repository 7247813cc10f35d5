/*
 * Walks a node's children by following sibling links from the first child until the link is null,
 * the same state a default-built end iterator has.
 */
#include "Layout/FlowDocument/NodeIterator.h"

#include "Layout/FlowDocument/LayoutException.h"

namespace kyv {
namespace Layout {

iContentElement& NodeIterator::operator*() const {
  if (m_current == nullptr)
    throw LayoutAssertException("m_current", __LINE__, __FILE__, KYV_FUNCTION, "cannot dereference non valid iterator",
                                0);
  return *m_current;
}

iContentElement* NodeIterator::operator->() const {
  KYV_LAYOUT_ASSERT(m_current);
  return m_current;
}

NodeIterator& NodeIterator::operator++() {
  KYV_LAYOUT_ASSERT(m_current);
  m_current = m_current->GetNextSibling();
  // Counts the steps taken; equality ignores it, so an exhausted iterator equals the end iterator.
  ++m_position;
  return *this;
}

NodeIterator iContentNode::ChildrenBegin() const { return NodeIterator(FirstChild(), 0); }
NodeIterator iContentNode::ChildrenEnd() const { return NodeIterator(); }

}  // namespace Layout
}  // namespace kyv
