// Fuzzes ASCII85Decode with arbitrary coded data.
#include "CodecFuzzKit.h"
#include "Filters/ASCII85Decode.h"

using namespace kyv::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The lambda ignores the first input byte, which RunDecoder has already used to pick the window
  // size.
  return fuzz::RunDecoder(data, size,
                          [](std::unique_ptr<Filter> src, uint8_t) -> std::unique_ptr<Filter> {
                            return std::make_unique<ASCII85Decode>(std::move(src), 256);
                          });
}
