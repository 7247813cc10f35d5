#pragma once
#include "Common/BasicAllocator.h"
#include "Common/Types.h"

namespace kyv {

// C-heap blocks aligned to kAlign bytes. Allocate returns null when the heap
// is exhausted; Reallocate is the base's allocate-copy-free.
template <UInt32 kAlign>
class AlignedAllocator : public BasicAllocator {
  static_assert(kAlign >= sizeof(void*) && (kAlign & (kAlign - 1)) == 0,
                "alignment must be a power of two and at least a pointer");

public:
  using BasicAllocator::Allocate;
  using BasicAllocator::Free;
  using BasicAllocator::Reallocate;
  void* Allocate(UInt32 size) override;
  void Free(void* p) override;
};

extern template class AlignedAllocator<16>;

}  // namespace kyv
