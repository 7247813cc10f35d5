// Fuzzes ASCIIHexDecode with arbitrary coded data.
#include "CodecFuzzKit.h"
#include "Filters/ASCIIHexDecode.h"

using namespace kyv::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first input byte only selects the window size; decoding starts with the second, so a
  // one-byte input decodes empty data.
  return fuzz::RunDecoder(data, size,
                          [](std::unique_ptr<Filter> src, uint8_t) -> std::unique_ptr<Filter> {
                            return std::make_unique<ASCIIHexDecode>(std::move(src), 256);
                          });
}
