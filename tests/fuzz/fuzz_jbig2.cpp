// Fuzzes JBIG2Decode: bytes 0-1 give Width, 2-3 Height (both up to 4095),
// 4-5 how many of the following bytes are the globals; the rest is the page.
#include "Filters/JBIG2Decode.h"
#include "ImageCodecFuzz.h"

using namespace kyv;
using namespace kyv::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  return imgfuzz::Run([&] {
    const UInt32 width = ((data[0] << 8) | data[1]) & 0xFFF;
    const UInt32 height = ((data[2] << 8) | data[3]) & 0xFFF;
    const size_t split = std::min<size_t>((data[4] << 8) | data[5], size - 6);
    std::unique_ptr<Filter> globals;
    if (split > 0) globals = std::make_unique<imgfuzz::WindowedSource>(data + 6, split, 4096);
    JBIG2Decode d(std::make_unique<imgfuzz::WindowedSource>(data + 6 + split, size - 6 - split, 4096),
                  std::move(globals), width, height);
    imgfuzz::Drain(d);
  });
}
