/*
 * Takes blocks from posix_memalign, whose memory plain free can release, and reports a refused
 * request as null.
 */
#include "Common/AlignedAllocator.h"

#include <cstdlib>

namespace kyv {

template <UInt32 kAlign>
void* AlignedAllocator<kAlign>::Allocate(UInt32 size) {
  void* p = nullptr;
  if (::posix_memalign(&p, kAlign, size) != 0) return nullptr;
  return p;
}

template <UInt32 kAlign>
void AlignedAllocator<kAlign>::Free(void* p) {
  std::free(p);
}

template class AlignedAllocator<16>;

}  // namespace kyv
