#pragma once
#include "Common/Slab.h"
#include "Common/Types.h"

namespace kyv {

// Keeps freed slabs of one size for reuse by the slab allocators that share
// the pool. Slabs of any other size are given back to the C heap. Not
// thread-safe; the pool must outlive every allocator that uses it.
class SlabPool {
public:
  // Throws Common::Exception when slab_size leaves no room after the header.
  explicit SlabPool(UInt32 slab_size);
  ~SlabPool();

  SlabPool(const SlabPool&) = delete;
  SlabPool& operator=(const SlabPool&) = delete;

  // A free slab linked in front of head, or null when none is kept or the
  // pool's slabs cannot hold min_bytes after their header.
  Slab* TakeSlab(UInt32 min_bytes, Slab* head);

  // Keeps a slab of the pool's size (emptied) and frees any other; null does
  // nothing.
  void ReturnSlab(Slab* slab);

  // Frees every kept slab.
  void Clear();

  UInt32 GetSlabSize() const { return m_slab_size; }
  Slab* GetFreeList() const { return m_free; }

private:
  Slab* m_free = nullptr;
  UInt32 m_slab_size;
};

}  // namespace kyv
