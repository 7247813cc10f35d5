#include "Common/AlignedBuffer.h"

#include <cstdint>
#include <cstdlib>

#include "Common/Exception.h"

namespace kyv {

template <UInt32 kAlign>
void AlignedBuffer<kAlign>::Allocate(UInt32 num_bytes) {
  Free();
  if (num_bytes == 0) return;

  // Room for the rounded-up size plus the worst-case shift to the alignment.
  // Computed in 64 bits so that a request near 4 GiB cannot wrap to a small
  // block that the recorded capacity would then overrun.
  const UInt64 total =
      ((static_cast<UInt64>(num_bytes) + (kAlign - 1)) & ~static_cast<UInt64>(kAlign - 1)) + kAlign;
  void* allocated_array = std::malloc(static_cast<size_t>(total));
  if (allocated_array == nullptr) {
    throw Common::BadAllocException("allocated_array == 0", 223, "Common/AlignedBuffer",
                                    "Allocate(UInt32 num_bytes)", "Bad Allocation",
                                    static_cast<Int32>(static_cast<UInt32>(total)));
  }
  const std::uintptr_t raw = reinterpret_cast<std::uintptr_t>(allocated_array);
  const std::uintptr_t aligned = (raw + (kAlign - 1)) & ~static_cast<std::uintptr_t>(kAlign - 1);
  m_data = reinterpret_cast<UInt8*>(aligned);
  m_capacity = num_bytes;
  m_offset = static_cast<UInt32>(aligned - raw);
}

template <UInt32 kAlign>
void AlignedBuffer<kAlign>::Free() noexcept {
  if (m_data == nullptr) return;
  std::free(m_data - m_offset);
  m_data = nullptr;
  m_capacity = 0;
  m_offset = 0;
}

template class AlignedBuffer<16>;
template class AlignedBuffer<64>;

}  // namespace kyv
