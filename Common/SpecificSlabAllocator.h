#pragma once
#include <memory>
#include <new>
#include <utility>

#include "Common/SlabAllocator.h"
#include "Common/Types.h"

namespace kyv {

// A slab allocator for objects of one type that die with their slabs: every
// allocation from it is one T, so a slab holds T objects back to back, and
// releasing the slab destroys them in place, last allocated first (slabs
// newest first). Rewinding to a checkpoint inside a slab runs no destructor
// for the objects behind the checkpoint; use checkpoints only with types that
// need none.
template <typename T>
class SpecificSlabAllocator : public SlabAllocator {
  // Allocations are 8-byte aligned within the slab.
  static_assert(alignof(T) <= 8, "slab allocations are 8-byte aligned");

public:
  // Distance between consecutive objects: allocations are rounded up to 8.
  static constexpr UInt32 kStride = static_cast<UInt32>((sizeof(T) + 7) & ~size_t{7});

  explicit SpecificSlabAllocator(UInt32 slab_size) : SlabAllocator(slab_size) {
    SetReleaseCallback(&DestroyObjects);
  }
  explicit SpecificSlabAllocator(SlabPool& pool) : SlabAllocator(pool) {
    SetReleaseCallback(&DestroyObjects);
  }

  // Constructs a T in the allocator's memory. When the constructor throws,
  // the space is taken back so that the release walk never meets a dead
  // object.
  template <typename... Args>
  T* New(Args&&... args) {
    void* place = Allocate(static_cast<UInt32>(sizeof(T)));
    try {
      return ::new (place) T(std::forward<Args>(args)...);
    } catch (...) {
      // The block was carved last from the newest slab.
      GetCurrentSlab()->used -= kStride;
      throw;
    }
  }

private:
  static void DestroyObjects(Slab* slab) {
    UInt32 offset = slab->used;
    while (offset >= Slab::SlabSize() + kStride) {
      offset -= kStride;
      std::destroy_at(reinterpret_cast<T*>(slab->Bytes() + offset));
    }
  }
};

}  // namespace kyv
