#include "Common/LargeBuffer.h"

#include <sys/mman.h>

#include <utility>

#include "Common/Exception.h"

namespace kyv {

LargeBuffer::LargeBuffer(UInt32 size, UInt32 max_heap_size) : m_max_heap_size(max_heap_size) {
  if (size != 0) Allocate(size);
}

void LargeBuffer::Allocate(UInt32 size) {
  if (size == 0) return;
  Free();

  if (size < m_max_heap_size) {
    try {
      m_heap.Allocate(size);
      return;
    } catch (const Common::BadAllocException&) {
      // The heap is exhausted: the mapping below may still succeed.
    }
  }

  // Shared anonymous memory is backed by swap rather than the heap's arena,
  // and its pages are committed only when touched.
  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (base != MAP_FAILED) {
    m_map_data = static_cast<UInt8*>(base);
    m_map_size = size;
    return;
  }

  throw Common::BadAllocException("failed to allocate", __LINE__, __FILE__,
                                  "Allocate(UInt32 num_bytes)", "Bad Allocation",
                                  static_cast<Int32>(size));
}

void LargeBuffer::Free() noexcept {
  m_heap.Free();
  if (m_map_data != nullptr) {
    ::munmap(m_map_data, m_map_size);
    m_map_data = nullptr;
    m_map_size = 0;
  }
}

void LargeBuffer::Swap(LargeBuffer& other) noexcept {
  m_heap.Swap(other.m_heap);
  std::swap(m_map_data, other.m_map_data);
  std::swap(m_map_size, other.m_map_size);
  std::swap(m_max_heap_size, other.m_max_heap_size);
}

}  // namespace kyv
