/*
 * Passes each request straight to the C heap, which tracks block sizes itself, so the old size
 * goes unused.
 */
#include "Common/Mallocator.h"

#include <cstdlib>

namespace kyv {

void* Mallocator::Allocate(UInt32 size) { return std::malloc(size); }

void Mallocator::Free(void* p) { std::free(p); }

void* Mallocator::Reallocate(void* p, UInt32, UInt32 new_size) {
  return std::realloc(p, new_size);
}

Mallocator& GetDefaultMallocator() {
  static Mallocator instance;
  return instance;
}

}  // namespace kyv
