// Fuzzes JPXDecode: byte 0 picks the expected components, the extra channel,
// the bits per component and rescaling; the rest is the JPEG 2000 data.
#include "Filters/JPXDecode.h"
#include "ImageCodecFuzz.h"

using namespace kyv::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  return imgfuzz::Run([&] {
    static const int kComponents[] = {-1, 1, 3, 4};
    const uint8_t p = data[0];
    JPXDecode d(std::make_unique<imgfuzz::WindowedSource>(data + 1, size - 1, 4096),
                kComponents[p & 3], (p >> 2) & 1, (p >> 3) & 1 ? 4 : 8, (p >> 4) & 1);
    imgfuzz::Drain(d);
  });
}
