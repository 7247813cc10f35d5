#pragma once
// The compound file that the presentation fuzz targets build from their
// input: the first four bytes name the newest user edit's offset (its lowest
// bit asks for the encrypted header token) and the rest is the "PowerPoint
// Document" stream, beside a current user record (or the input is a whole
// compound file).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/StructuredStorage/CfbTestKit.h"

namespace kyv::ppt_fuzz {

inline std::vector<UInt8> CurrentUser(UInt32 editOffset, bool encrypted) {
  std::vector<UInt8> b = {0, 0, 0xF6, 0x0F, 24, 0, 0, 0};
  auto put32 = [&b](UInt32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<UInt8>(v >> (8 * i)));
  };
  put32(20);
  put32(encrypted ? 0xF3D1C4DFu : 0xE391C05Fu);
  put32(editOffset);
  b.insert(b.end(), {0, 0, 0xF4, 0x03, 3, 0, 0, 0});
  put32(8);
  return b;
}

// Empty when the input is too short to name an offset. An input that starts
// with the compound-file signature is taken as the whole file, so that real
// presentations seed the targets.
inline std::vector<UInt8> CompoundFile(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (size >= 8 && std::equal(kSignature, kSignature + 8, data)) return std::vector<UInt8>(data, data + size);
  if (size < 4) return {};
  const UInt32 offset = data[0] | (data[1] << 8) | (data[2] << 16) | (UInt32(data[3]) << 24);
  b2x_testing::CfbBuilder cfb;
  cfb.AddStream(0, u"Current User", CurrentUser(offset, offset & 1));
  cfb.AddStream(0, u"PowerPoint Document", std::vector<UInt8>(data + 4, data + size));
  return cfb.Build();
}

}  // namespace kyv::ppt_fuzz
