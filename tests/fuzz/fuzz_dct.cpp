// Fuzzes DCTDecode: byte 0 picks the window size and ColorTransform, the rest
// is the JPEG data.
#include "Filters/DCTDecode.h"
#include "ImageCodecFuzz.h"

using namespace kyv::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  return imgfuzz::Run([&] {
    const int transform = static_cast<int>((data[0] >> 3) % 3) - 1;
    DCTDecode d(std::make_unique<imgfuzz::WindowedSource>(data + 1, size - 1, imgfuzz::WindowFor(data[0])),
                transform);
    if (data[0] & 0x20) d.GetOutputComponents();
    imgfuzz::Drain(d);
  });
}
