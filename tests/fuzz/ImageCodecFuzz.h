#pragma once
// The harness of the image-codec fuzz targets: parameters come from the first
// input bytes, the coded data is served in windows of a chosen size, and the
// decoder is read until it ends or a cap is reached (a hostile header may
// legitimately describe a huge image; the cap keeps each run short).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Common/Exception.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {
namespace imgfuzz {

constexpr size_t kOutputCap = 8u << 20;

class WindowedSource : public BufFilter {
public:
  WindowedSource(const uint8_t* data, size_t size, UInt32 window)
      : BufFilter(nullptr, std::max<UInt32>(window, 1), true), m_data(data), m_size(size) {}
  const char* GetName() const override { return "WindowedSource"; }
  void Flush() override {}
  UInt32 Process() override {
    const UInt32 k = static_cast<UInt32>(std::min<size_t>(m_size - m_pos, m_buf_size));
    std::memcpy(mp_buf_begin, m_data + m_pos, k);
    m_pos += k;
    return k;
  }

private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

inline UInt32 WindowFor(uint8_t b) {
  static const UInt32 kSizes[] = {1, 2, 7, 64, 1000, 4096, 1u << 20, 1u << 20};
  return kSizes[b & 7];
}

// Reads up to the cap, touching every byte delivered.
inline void Drain(Filter& f) {
  volatile uint8_t sink = 0;
  size_t total = 0;
  while (total < kOutputCap) {
    const UInt32 n = f.Size();
    if (n == 0) {
      // Once ended, a decoder stays ended.
      if (f.Size() != 0) __builtin_trap();
      return;
    }
    const UChar* p = f.Begin();
    uint8_t x = 0;
    for (UInt32 i = 0; i < n; ++i) x ^= p[i];
    sink = sink ^ x;
    f.Consume(n);
    total += n;
  }
}

// Runs `body`; only the library's own exception may come out of a decoder.
template <typename Body>
int Run(Body body) {
  try {
    body();
  } catch (const Common::Exception&) {
  }
  return 0;
}

}  // namespace imgfuzz
}  // namespace Filters
}  // namespace kyv
