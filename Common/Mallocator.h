#pragma once
#include "Common/BasicAllocator.h"
#include "Common/Types.h"

namespace kyv {

// The C heap as an allocator; Allocate returns null when the heap is exhausted.
class Mallocator : public BasicAllocator {
public:
  using BasicAllocator::Allocate;
  using BasicAllocator::Free;
  using BasicAllocator::Reallocate;
  void* Allocate(UInt32 size) override;
  void Free(void* p) override;
  void* Reallocate(void* p, UInt32 old_size, UInt32 new_size) override;
};

// The process-wide instance, created on first use.
Mallocator& GetDefaultMallocator();

}  // namespace kyv
