// Fuzzes TIFFPredictorDecode: the row shape comes from the first bytes, the
// differenced rows from the rest.
#include "CodecFuzzKit.h"
#include "Filters/TIFFPredictorDecode.h"

using namespace kyv;
using namespace kyv::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  Int32 columns = (data[1] | (data[2] & 0x0F) << 8) - 8;
  Int32 colors = (data[2] >> 4) - 1;
  Int32 bpc = static_cast<Int32>(data[3] % 36) - 1;  // -1 to 34
  return fuzz::RunDecoder(data + 3, size - 3, [&](std::unique_ptr<Filter> src, uint8_t) {
    return std::unique_ptr<Filter>(new TIFFPredictorDecode(std::move(src), columns, colors, bpc));
  });
}
