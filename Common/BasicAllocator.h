#pragma once
#include "Common/Types.h"

namespace kyv {

// A memory provider passed around as an object. The second forms of Allocate,
// Free and Reallocate take two further arguments that no allocator uses; every
// implementation forwards them to the first forms.
class BasicAllocator {
public:
  virtual ~BasicAllocator() = default;
  virtual void* Allocate(UInt32 size) = 0;
  virtual void* Allocate(UInt32 size, UInt32, UInt32) { return Allocate(size); }
  virtual void Free(void* p) = 0;
  virtual void Free(void* p, UInt32, UInt32) { Free(p); }
  // Allocates new_size bytes, copies min(old_size, new_size) bytes and frees
  // p. When the new block cannot be had (null), p is left as it was and null
  // is returned, so the caller still owns its data.
  virtual void* Reallocate(void* p, UInt32 old_size, UInt32 new_size);
  virtual void* Reallocate(void* p, UInt32 old_size, UInt32 new_size, UInt32, UInt32) {
    return Reallocate(p, old_size, new_size);
  }
};

}  // namespace kyv
