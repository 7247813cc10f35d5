/*
 * Owns a list of iterators addressed by index and keeps a stack of the indices free for reuse.
 */
#include "Filters/FilterPool.h"

#include "Filters/Filter.h"

namespace kyv {
namespace Filters {

FilterPool::~FilterPool() {
  // Reverse order destroys the wrapped filter at index 0 after the iterators made from it.
  for (auto it = m_iterators.rbegin(); it != m_iterators.rend(); ++it) delete *it;
}

UInt32 FilterPool::Add(Filter* iterator) {
  m_iterators.push_back(iterator);
  return static_cast<UInt32>(m_iterators.size() - 1);
}

UInt32 FilterPool::IndexOf(const Filter* iterator) const {
  for (UInt32 i = 0; i < m_iterators.size(); ++i)
    if (m_iterators[i] == iterator) return i;
  return static_cast<UInt32>(m_iterators.size());
}

UInt32 FilterPool::PopFree() {
  // The caller must check HasFree first: back on an empty vector is undefined.
  UInt32 index = m_free.back();
  m_free.pop_back();
  return index;
}

}  // namespace Filters
}  // namespace kyv
