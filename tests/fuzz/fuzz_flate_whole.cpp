// Fuzzes FlateDecode told the size of the data it will be read for: inflated
// in one step or, where that does not take, window by window, it must give
// the bytes and the end that plain window-by-window inflating gives, except
// that a stream holding codes only libdeflate reads, whose checksum still
// holds, may give more: then what plain inflating gave comes first.
#include <algorithm>
#include <string>
#include <vector>

#include "CodecFuzzKit.h"
#include "Filters/FlateDecode.h"

using namespace kyv;
using namespace kyv::Filters;

namespace {

std::vector<uint8_t> Inflate(const uint8_t* data, size_t size, UInt32 window, bool raw, UInt64 expected,
                             std::string& error) {
  std::vector<uint8_t> out;
  try {
    FlateDecode d(std::make_unique<fuzz::WindowedSource>(data, size, window), 4096, raw);
    if (expected) d.ExpectWholeData(expected);
    while (UInt32 n = d.Size()) {
      const UChar* p = d.Begin();
      out.insert(out.end(), p, p + n);
      d.Consume(n);
    }
  } catch (const Common::Exception& e) {
    error = e.GetMessage();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const UInt32 window = fuzz::WindowFor(data[0]);
  const bool raw = (data[0] >> 4) & 1;
  // The size the reader expects: near the real one or far from it.
  const UInt64 expected = 1 + (UInt64(data[1]) << 8 | data[2]) * ((data[0] >> 5) + 1);
  std::string plain_error, whole_error;
  const std::vector<uint8_t> plain = Inflate(data + 3, size - 3, window, raw, 0, plain_error);
  const std::vector<uint8_t> whole = Inflate(data + 3, size - 3, window, raw, expected, whole_error);
  if (plain_error != whole_error) __builtin_trap();
  if (plain != whole &&
      (raw || whole.size() <= plain.size() || !std::equal(plain.begin(), plain.end(), whole.begin())))
    __builtin_trap();
  return 0;
}
