/*
 * Keeps a last-in, first-out free list threaded through the slabs' own next fields, filled by
 * ReturnSlab and emptied by TakeSlab or Clear.
 */
#include "Common/SlabPool.h"

#include <cstdlib>

#include "Common/Exception.h"

namespace kyv {

SlabPool::SlabPool(UInt32 slab_size) : m_slab_size(slab_size) {
  if (slab_size <= Slab::SlabSize()) {
    throw Common::Exception("slab_size > Slab::SlabSize()", __LINE__, __FILE__,
                            "kyv::SlabPool::SlabPool",
                            "Slab size must be greater than the size of the slab header");
  }
}

SlabPool::~SlabPool() { Clear(); }

Slab* SlabPool::TakeSlab(UInt32 min_bytes, Slab* head) {
  // The constructor's size check keeps this subtraction from wrapping.
  if (m_free == nullptr || m_slab_size - Slab::SlabSize() < min_bytes) return nullptr;
  Slab* slab = m_free;
  m_free = slab->next;
  slab->next = head;
  return slab;
}

void SlabPool::ReturnSlab(Slab* slab) {
  if (slab == nullptr) return;
  if (slab->capacity == m_slab_size) {
    // Emptied here because TakeSlab relinks a slab without touching used, and Allocate carves from
    // wherever used stands.
    slab->used = Slab::SlabSize();
    slab->next = m_free;
    m_free = slab;
  } else {
    std::free(slab);
  }
}

void SlabPool::Clear() {
  while (m_free != nullptr) {
    Slab* next = m_free->next;
    std::free(m_free);
    m_free = next;
  }
}

}  // namespace kyv
