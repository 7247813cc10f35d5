// Fuzzes PNGPredictorDecode: the row shape comes from the first bytes, the
// filtered rows from the rest.
#include "CodecFuzzKit.h"
#include "Filters/PNGPredictorDecode.h"

using namespace kyv;
using namespace kyv::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static const Int32 kBits[] = {1, 2, 4, 8, 16, 0, 3, 32};
  Int32 columns = (data[1] | (data[2] & 0x0F) << 8) - 8;  // includes zero and negatives
  Int32 colors = (data[2] >> 4) - 1;
  Int32 bpc = kBits[data[3] & 7];
  UInt32 buffer = 1u + (data[3] >> 3) * 37u;
  return fuzz::RunDecoder(data + 3, size - 3, [&](std::unique_ptr<Filter> src, uint8_t) {
    return std::unique_ptr<Filter>(
        new PNGPredictorDecode(std::move(src), columns, colors, bpc, buffer));
  });
}
