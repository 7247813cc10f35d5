#pragma once
// The owner of a block from the aligned allocator, which frees it on every
// exit path.
#include <cstddef>
#include <cstdlib>

namespace kyv {
namespace Common {

// One block from aligned_alloc (null allowed), freed with the owner.
class AlignedBlock {
public:
  // Null when the alignment is no power of two, the size no multiple of it,
  // or the heap is full.
  AlignedBlock(size_t alignment, size_t size) noexcept
      : mp_block(alignment != 0 && (alignment & (alignment - 1)) == 0 && size % alignment == 0
                     ? std::aligned_alloc(alignment, size)
                     : nullptr) {}
  AlignedBlock(const AlignedBlock&) = delete;
  AlignedBlock& operator=(const AlignedBlock&) = delete;
  ~AlignedBlock() { std::free(mp_block); }

  void* Get() const noexcept { return mp_block; }

private:
  void* mp_block;
};

}  // namespace Common
}  // namespace kyv
