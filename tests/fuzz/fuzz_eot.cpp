// Fuzzes the Embedded OpenType decoder: raw EOTs, and font data wrapped in a
// valid header flagged as MicroType Express so that the rebuild is reached.
#include <cstdint>
#include <memory>
#include <vector>

#include "CodecFuzzKit.h"
#include "Common/Exception.h"
#include "Filters/EmbeddedOpenTypeDecode.h"

using namespace kyv::Filters;

namespace {
std::vector<uint8_t> Wrap(const uint8_t* data, size_t size) {
  std::vector<uint8_t> h;
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  le(0, 4);
  le(static_cast<uint32_t>(size), 4);
  le(0x00010000, 4);
  le(4, 4);
  h.resize(h.size() + 64, 0);
  for (int i = 0; i < 4; ++i) le(0, 2), le(0, 2);
  h.insert(h.end(), data, data + size);
  uint32_t total = static_cast<uint32_t>(h.size());
  for (int i = 0; i < 4; ++i) h[i] = static_cast<uint8_t>(total >> (8 * i));
  return h;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> eot = (data[0] & 1) ? Wrap(data + 1, size - 1)
                                           : std::vector<uint8_t>(data + 1, data + size);
  if (eot.empty()) return 0;
  try {
    EmbeddedOpenTypeDecode dec(
        std::make_unique<fuzz::WindowedSource>(eot.data(), eot.size(), fuzz::WindowFor(data[0] >> 1)),
        256);
    fuzz::DrainAll(dec);
  } catch (const kyv::Common::Exception&) {
  }
  return 0;
}
