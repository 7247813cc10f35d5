/*
 * Supplies the default Reallocate, which always moves the block by way of Allocate and Free.
 */
#include "Common/BasicAllocator.h"

#include <algorithm>
#include <cstring>

namespace kyv {

void* BasicAllocator::Reallocate(void* p, UInt32 old_size, UInt32 new_size) {
  void* q = Allocate(new_size);
  // Null for size 0 is no failure, so the old block is still freed then.
  if (q == nullptr && new_size != 0) return nullptr;
  const UInt32 keep = std::min(old_size, new_size);
  if (keep != 0 && q && p) std::memcpy(q, p, keep);
  Free(p);
  return q;
}

}  // namespace kyv
