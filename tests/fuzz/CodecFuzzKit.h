#pragma once
// The harness shared by the stream-codec fuzz targets: the input is served in
// windows of a size taken from its first byte, the decoder is drained to its
// end, and only the library's own exception may come out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Common/Exception.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {
namespace fuzz {

class WindowedSource : public BufFilter {
 public:
  WindowedSource(const uint8_t* data, size_t size, UInt32 window)
      : BufFilter(nullptr, std::max<UInt32>(window, 1), true), m_data(data), m_size(size) {}
  const char* GetName() const override { return "WindowedSource"; }
  void Flush() override {}
  UInt32 Process() override {
    UInt32 k = static_cast<UInt32>(std::min<size_t>(m_size - m_pos, m_buf_size));
    std::memcpy(mp_buf_begin, m_data + m_pos, k);
    m_pos += k;
    return k;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// Window sizes from tiny (every boundary case) to whole.
inline UInt32 WindowFor(uint8_t b) {
  static const UInt32 kSizes[] = {1, 2, 3, 5, 7, 16, 64, 255, 1024, 4096, 1u << 20};
  return kSizes[b % (sizeof kSizes / sizeof kSizes[0])];
}

// Reads the filter to its end, touching every byte delivered; a decoder that
// keeps delivering after its end would show here as a hang.
inline void DrainAll(Filter& f) {
  volatile uint8_t sink = 0;
  while (UInt32 n = f.Size()) {
    const UChar* p = f.Begin();
    uint8_t x = 0;
    for (UInt32 i = 0; i < n; ++i) x ^= p[i];
    sink = sink ^ x;
    f.Consume(n);
  }
  // Once ended, a decoder stays ended.
  if (f.Size() != 0) __builtin_trap();
}

template <typename MakeDecoder>
int RunDecoder(const uint8_t* data, size_t size, MakeDecoder make) {
  if (size < 1) return 0;
  auto source = std::make_unique<WindowedSource>(data + 1, size - 1, WindowFor(data[0]));
  try {
    std::unique_ptr<Filter> decoder = make(std::move(source), data[0]);
    DrainAll(*decoder);
  } catch (const Common::Exception&) {
    // A decoder may refuse damaged data with its own message.
  }
  return 0;
}

}  // namespace fuzz
}  // namespace Filters
}  // namespace kyv
