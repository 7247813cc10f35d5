#pragma once
#include <vector>

#include "Common/RefCountedObject.h"
#include "Common/Types.h"

namespace kyv {
namespace Filters {

class Filter;

// The underlying input iterators shared by sibling thread-safe filters. The
// first is the wrapped filter itself, the others were made from it. Every
// access happens under the siblings' shared mutex.
class FilterPool : public RefCountedObject {
public:
  FilterPool() = default;
  // Destroys the iterators, last first.
  ~FilterPool() override;

  const char* GetTypeName() const override { return "FilterPool"; }

  // Takes ownership; returns the iterator's index.
  UInt32 Add(Filter* iterator);
  Filter* At(UInt32 index) const { return m_iterators[index]; }
  UInt32 IteratorCount() const { return static_cast<UInt32>(m_iterators.size()); }
  // The index of an iterator, or IteratorCount() when it is not in the pool.
  UInt32 IndexOf(const Filter* iterator) const;

  // Iterators that no sibling uses; the most recently freed is taken first.
  void PushFree(UInt32 index) { m_free.push_back(index); }
  bool HasFree() const { return !m_free.empty(); }
  UInt32 PopFree();

private:
  std::vector<Filter*> m_iterators;
  std::vector<UInt32> m_free;
};

}  // namespace Filters
}  // namespace kyv
