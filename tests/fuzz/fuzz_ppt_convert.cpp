// Converts a binary presentation built from arbitrary bytes: the first four
// bytes name the newest user edit's offset and the rest is the "PowerPoint
// Document" stream, placed in a compound file beside a current user record.
// Every input must end with a translator exception or a package, never a
// crash, a hang or unbounded memory.
#include <cstdint>
#include <vector>

#include "Common/Exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/PresentationProcessing/PptToPptx.h"
#include "tests/StructuredStorage/CfbTestKit.h"

using namespace kyv;
using namespace kyv::b2xtranslator;

namespace {

std::vector<UInt8> CurrentUser(UInt32 editOffset, bool encrypted) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const UInt32 offset = data[0] | (data[1] << 8) | (data[2] << 16) | (UInt32(data[3]) << 24);
  b2x_testing::CfbBuilder cfb;
  cfb.AddStream(0, u"Current User", CurrentUser(offset, offset & 1));
  cfb.AddStream(0, u"PowerPoint Document", std::vector<UInt8>(data + 4, data + size));
  const std::vector<UInt8> file = cfb.Build();
  try {
    b2xtranslator::ConvertPptToPptx(file, UString(u"pw"));
  } catch (const b2x_exception&) {
  }
  return 0;
}
