/*
 * Compares page positions and deep-copies the walker behind the handle, so a copied iterator steps
 * on its own.
 */
#include "PDF/PageIterator.h"

#include "PDF/PageIteratorImpl.h"

namespace kyv {
namespace PDF {

bool iPageIteratorImpl::Equals(const iPageIteratorImpl& other) const {
  const Int32 number = GetPageNumber();
  if (number != other.GetPageNumber()) return false;
  // At number 0 the leaf field holds the walked root or null, not a page, so comparing it could
  // tell two end positions apart.
  if (number == 0) return true;
  return GetPage().mp_leaf_node == other.GetPage().mp_leaf_node;
}

PageIterator::PageIterator() : m_impl(std::make_unique<PageIteratorImpl>()) {}

PageIterator::PageIterator(SDF::Obj* root, Int32 page_number)
    : m_impl(std::make_unique<PageIteratorImpl>(root, page_number < 0 ? 0 : page_number)) {}

PageIterator::PageIterator(std::unique_ptr<iPageIteratorImpl> impl) : m_impl(std::move(impl)) {}

PageIterator::PageIterator(const PageIterator& other) : m_impl(other.m_impl->Clone()) {}

PageIterator& PageIterator::operator=(const PageIterator& other) {
  // Clone finishes before reset frees the old walker, so a throwing copy leaves this iterator
  // unchanged.
  if (this != &other) m_impl.reset(other.m_impl->Clone());
  return *this;
}

PageIterator::~PageIterator() = default;

}  // namespace PDF
}  // namespace kyv
