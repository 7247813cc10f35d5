#pragma once
#include "Common/Types.h"

namespace kyv {

// One C-heap block of a slab allocator or pool. The header sits at the start
// of the block; allocations follow it.
struct Slab {
  Slab* next;       // next slab of the owning list (an allocator's or a pool's free list)
  UInt32 capacity;  // bytes of the whole block, header included
  UInt32 used;      // offset of the first free byte from the block start

  // The bytes the header takes; the first allocation starts here.
  static constexpr UInt32 SlabSize() { return 16; }

  UInt8* Bytes() { return reinterpret_cast<UInt8*>(this); }
  UInt32 Remaining() const { return capacity - used; }
};

static_assert(sizeof(Slab) <= Slab::SlabSize(), "the slab header must fit its reserved bytes");

}  // namespace kyv
