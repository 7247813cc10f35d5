#pragma once
// The interface behind a PageIterator: a position among the leaves of a page
// tree, with the Kids index path from the walked root to the current page.
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class Page;

class iPageIteratorImpl {
public:
  virtual ~iPageIteratorImpl() = default;

  // 1-based; 0 at the end position.
  virtual Int32 GetPageNumber() const = 0;
  virtual Int32 GetKidsIndexStackSize() const = 0;
  virtual Int32 GetKidsIndex(Int32 stack_idx) const = 0;
  // Unlinks the current page from its Kids array and lowers every Count on
  // the path; returns the removed entry when it was an indirect object.
  virtual SDF::Obj* RemoveEntry() = 0;
  // Rewrites missing or wrong Parent entries along the path.
  virtual void FixParentLinks() = 0;
  virtual Page& GetPage() = 0;
  virtual const Page& GetPage() const = 0;
  virtual void increment() = 0;
  virtual void decrement() = 0;
  // n increments for n > 0, -n decrements for n < 0.
  void Advance(Int32 n) {
    for (; n > 0; --n) increment();
    for (; n < 0; ++n) decrement();
  }
  // All end positions are equal; otherwise equal when the numbers and the
  // current pages are the same.
  bool Equals(const iPageIteratorImpl& other) const;
  // A copy of the same class, owned by the caller.
  virtual iPageIteratorImpl* Clone() const = 0;
};

}  // namespace PDF
}  // namespace kyv
