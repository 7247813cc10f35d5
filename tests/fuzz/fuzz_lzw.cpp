// Fuzzes LZWDecode with arbitrary coded data.
#include "CodecFuzzKit.h"
#include "Filters/LZWDecode.h"

using namespace kyv::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunDecoder(data, size,
                          [](std::unique_ptr<Filter> src, uint8_t b) -> std::unique_ptr<Filter> {
                            return std::make_unique<LZWDecode>(std::move(src), (b >> 4) & 1, 256);
                          });
}
