#pragma once
#include "Common/FlexVector.h"
#include "Common/LargeBuffer.h"
#include "Common/Types.h"

namespace kyv {

// Large buffers kept for one renderer and handed out by size, so that repeated
// renders reuse memory instead of allocating it again. Acquired buffers stay
// in use until ReleaseAll; free buffers keep their memory until Trim. Not
// thread-safe: a pool belongs to the thread that runs its renderer.
class ScratchBufferPool {
public:
  // Memory of at least `size` bytes; `size` is what was asked for, not the
  // buffer's capacity.
  struct View {
    UInt8* data = nullptr;
    UInt32 size = 0;
  };

  // Buffers grow in steps of this many bytes.
  static constexpr UInt32 kGranularity = 4096;

  ScratchBufferPool() = default;
  ScratchBufferPool(const ScratchBufferPool&) = delete;
  ScratchBufferPool& operator=(const ScratchBufferPool&) = delete;
  ~ScratchBufferPool() = default;

  // The free buffer that fits best, else the largest free one grown to fit,
  // else a new one. The view stays valid until the next Trim or the pool's
  // destruction. Throws Common::BadAllocException when memory runs out or
  // when size cannot be rounded up to a whole step.
  View Acquire(UInt32 size);

  // Every acquired buffer becomes free again; its memory is kept.
  void ReleaseAll();

  // Frees the memory of every free buffer; the buffers stay with size 0.
  void Trim();

  // The names the renderer uses.
  View Allocate(UInt32 size) { return Acquire(size); }
  void Reset() { ReleaseAll(); }
  void FreeUnused() { Trim(); }

  UInt32 GetBufferCount() const { return m_buffers.Size(); }
  UInt32 GetInUseCount() const { return m_in_use.Size(); }
  UInt32 GetFreeCount() const { return m_free.Size(); }
  const LargeBuffer& GetBuffer(Int32 index) const { return m_buffers[index]; }

private:
  FlexVector<LargeBuffer, 0> m_buffers;
  FlexVector<Int32, 8> m_free;    // indices of free buffers
  FlexVector<Int32, 8> m_in_use;  // indices of acquired buffers, in acquisition order
};

namespace Common {
using ::kyv::ScratchBufferPool;
}  // namespace Common

}  // namespace kyv
