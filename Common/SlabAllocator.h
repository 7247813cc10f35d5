#pragma once
#include <memory>
#include <new>
#include <utility>

#include "Common/BasicAllocator.h"
#include "Common/Slab.h"
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {

class SlabPool;

// Bump allocation inside large slabs that are released all at once. Single
// blocks are never freed: memory comes back when the allocator is reset,
// rewound to a checkpoint or destroyed. Only the newest slab is carved; a
// request that does not fit it opens a new slab (from the pool when there is
// one), and a request larger than a normal slab gets a slab of its own.
// Results are 8-byte aligned. Not thread-safe.
class SlabAllocator : public BasicAllocator {
public:
  // A position in the allocator's memory: rewinding to it releases everything
  // allocated after it was taken.
  struct Checkpoint {
    Slab* slab = nullptr;
    UInt32 used = Slab::SlabSize();

    bool operator==(const Checkpoint& other) const {
      return slab == other.slab && used == other.used;
    }
    bool operator!=(const Checkpoint& other) const { return !(*this == other); }
  };

  // Called with each slab just before it leaves the allocator.
  using ReleaseCallback = void (*)(Slab*);

  explicit SlabAllocator(UInt32 slab_size);
  // Slabs come from the pool and go back to it; the pool must outlive this
  // allocator.
  explicit SlabAllocator(SlabPool& pool);
  ~SlabAllocator() override;

  SlabAllocator(const SlabAllocator&) = delete;
  SlabAllocator& operator=(const SlabAllocator&) = delete;

  using BasicAllocator::Allocate;
  using BasicAllocator::Free;
  using BasicAllocator::Reallocate;

  // Throws Common::BadAllocException when the C heap cannot supply a slab.
  void* Allocate(UInt32 size) override;
  void Free(void*) override {}

  // Releases every slab; the allocator stays usable.
  void Reset();

  Checkpoint CreateCheckpoint() const;

  // Releases what was allocated after the checkpoint was taken, so the next
  // allocations reuse that memory. The checkpoint must come from this
  // allocator and must not have been released since (by Reset or by rewinding
  // to an older checkpoint).
  void RewindToCheckpoint(Checkpoint checkpoint);

  // A NUL-terminated copy of text in this allocator's memory; the view does
  // not include the NUL. An empty text gives the empty view and allocates
  // nothing.
  StringRef CopyString(StringRef text);

  UInt32 GetSlabSize() const { return m_slab_size; }
  Slab* GetCurrentSlab() const { return m_current; }
  SlabPool* GetPool() const { return m_pool; }

protected:
  void SetReleaseCallback(ReleaseCallback callback) { m_on_release = callback; }

private:
  void ReleaseHeadSlab();

  SlabPool* m_pool = nullptr;
  Slab* m_current = nullptr;
  UInt32 m_slab_size;
  ReleaseCallback m_on_release = nullptr;
};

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
