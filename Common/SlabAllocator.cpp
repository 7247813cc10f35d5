/*
 * Carves requests off the newest slab in a linked list whose head is m_current. Allocate pushes a
 * new head when the request does not fit; Reset, the destructor and RewindToCheckpoint pop heads
 * through ReleaseHeadSlab, newest first. With a pool, slabs are tried there first, and malloc
 * covers what it cannot supply.
 */
#include "Common/SlabAllocator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Common/Exception.h"
#include "Common/SlabPool.h"

namespace kyv {

SlabAllocator::SlabAllocator(UInt32 slab_size) : m_slab_size(slab_size) {}

SlabAllocator::SlabAllocator(SlabPool& pool) : m_pool(&pool), m_slab_size(pool.GetSlabSize()) {}

SlabAllocator::~SlabAllocator() { Reset(); }

void* SlabAllocator::Allocate(UInt32 size) {
  // 64-bit arithmetic: a request near 4 GiB must not wrap to a small one.
  const UInt64 n = (static_cast<UInt64>(size) + 7) & ~UInt64{7};

  if (m_current == nullptr || m_current->Remaining() < n) {
    // Clamping matters for size 0xFFFFFFFF: n is then 0x100000000, which a plain cast would turn
    // into 0 and any pooled slab would satisfy.
    Slab* slab = m_pool ? m_pool->TakeSlab(static_cast<UInt32>(std::min<UInt64>(n, 0xFFFFFFFFu)),
                                           m_current)
                        : nullptr;
    if (slab == nullptr) {
      // With a slab size of 4096, a request of 5000 bytes gets a slab of 5000 plus the header, and
      // a small one gets 4096.
      const UInt64 capacity = std::max<UInt64>(m_slab_size, n + Slab::SlabSize());
      void* allocated_array = capacity <= 0xFFFFFFFFu ? std::malloc(capacity) : nullptr;
      if (allocated_array == nullptr) {
        throw Common::BadAllocException("allocated_array == 0", __LINE__, __FILE__, KYV_FUNCTION,
                                        "Bad Allocation", static_cast<Int32>(size));
      }
      slab = static_cast<Slab*>(allocated_array);
      slab->next = m_current;
      slab->capacity = static_cast<UInt32>(capacity);
      slab->used = Slab::SlabSize();
    }
    m_current = slab;
  }

  void* result = m_current->Bytes() + m_current->used;
  m_current->used += static_cast<UInt32>(n);
  return result;
}

void SlabAllocator::ReleaseHeadSlab() {
  Slab* slab = m_current;
  if (m_on_release) m_on_release(slab);
  // Unlink first: ReturnSlab overwrites next or frees the slab. The callback runs earlier still,
  // while used marks how far the slab is filled.
  m_current = slab->next;
  if (m_pool) {
    m_pool->ReturnSlab(slab);
  } else {
    std::free(slab);
  }
}

void SlabAllocator::Reset() {
  while (m_current != nullptr) ReleaseHeadSlab();
}

SlabAllocator::Checkpoint SlabAllocator::CreateCheckpoint() const {
  Checkpoint checkpoint;
  if (m_current != nullptr) {
    checkpoint.slab = m_current;
    checkpoint.used = m_current->used;
  }
  return checkpoint;
}

// A checkpoint taken while the allocator was empty has a null slab, so the loop releases
// everything.
void SlabAllocator::RewindToCheckpoint(Checkpoint checkpoint) {
  while (m_current != nullptr && m_current != checkpoint.slab) ReleaseHeadSlab();
  // A checkpoint whose slab is gone leaves nothing to restore.
  if (checkpoint.slab != nullptr && m_current == checkpoint.slab) m_current->used = checkpoint.used;
}

StringRef SlabAllocator::CopyString(StringRef text) {
  if (text.IsEmpty()) return StringRef();
  char* copy = static_cast<char*>(Allocate(text.Size() + 1));
  std::memcpy(copy, text.Data(), text.Size());
  copy[text.Size()] = '\0';
  return StringRef(copy, text.Size());
}

}  // namespace kyv
