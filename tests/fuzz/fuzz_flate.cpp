// Fuzzes FlateDecode with arbitrary coded data.
#include "CodecFuzzKit.h"
#include "Filters/FlateDecode.h"

using namespace kyv::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::RunDecoder(
      data, size, [](std::unique_ptr<Filter> src, uint8_t b) -> std::unique_ptr<Filter> {
        // The last argument is bit 4 of b: 0x10 turns it on, 0x0F leaves it off.
        return std::make_unique<FlateDecode>(std::move(src), 4096, (b >> 4) & 1);
      });
}
