#pragma once
// The public page iterator: a handle that owns one walker over a page tree.
// Page numbers are 1-based; every end position compares equal to every
// other.
#include <memory>

#include "Common/Types.h"
#include "PDF/Page.h"
#include "PDF/iPageIteratorImpl.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class PageIterator {
public:
  // Unset: every step fails.
  PageIterator();
  // At page `page_number` of the tree under `root`; 0, a number without a
  // page or a null root give the end position.
  PageIterator(SDF::Obj* root, Int32 page_number);
  explicit PageIterator(std::unique_ptr<iPageIteratorImpl> impl);
  PageIterator(const PageIterator& other);
  PageIterator& operator=(const PageIterator& other);
  PageIterator(PageIterator&&) noexcept = default;
  PageIterator& operator=(PageIterator&&) noexcept = default;
  ~PageIterator();

  bool operator==(const PageIterator& other) const { return m_impl->Equals(*other.m_impl); }
  bool operator!=(const PageIterator& other) const { return !(*this == other); }

  void Next() { m_impl->increment(); }
  void Prev() { m_impl->decrement(); }
  PageIterator& operator++() {
    Next();
    return *this;
  }
  PageIterator& operator--() {
    Prev();
    return *this;
  }
  void Advance(Int32 n) { m_impl->Advance(n); }

  Page& Current() { return m_impl->GetPage(); }
  const Page& Current() const { return m_impl->GetPage(); }
  Page& operator*() { return Current(); }
  Page* operator->() { return &Current(); }
  // 0 at the end position.
  Int32 GetPageNumber() const { return m_impl->GetPageNumber(); }

  iPageIteratorImpl& GetImpl() { return *m_impl; }
  const iPageIteratorImpl& GetImpl() const { return *m_impl; }

private:
  std::unique_ptr<iPageIteratorImpl> m_impl;
};

}  // namespace PDF
}  // namespace kyv
