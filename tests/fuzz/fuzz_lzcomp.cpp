// Fuzzes LZCOMP block decoding.
#include <cstdint>
#include <cstdlib>

#include "Filters/LZCompDecoder.h"

using namespace kyv::Filters;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MTXMemoryHandler* mem = MTXMemoryHandler_Create(std::malloc, std::realloc, std::free);
  MTXLZCompDecoder* d = MTXLZCompDecoder_Create(mem);
  size_t n = 0;
  // Two blocks through one decoder, as a font's blocks go.
  for (int round = 0; round < 2; ++round) {
    kyv::UChar* out = MTXLZCompDecoder_UnpackMemory(d, data, size, &n, 3);
    if (out) mem->free(out);
  }
  MTXLZCompDecoder_Destroy(d);
  MTXMemoryHandler_Destroy(mem);
  return 0;
}
