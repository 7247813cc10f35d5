#pragma once
#include <cstddef>

#include "Common/Types.h"

namespace kyv {
namespace Filters {

// The LZCOMP decompression of MicroType Express font blocks: LZ77 over a
// preloaded history with three adaptive Huffman coders and an optional
// run-length stage. A small C-style module with its own allocation functions.
struct MTXMemoryHandler {
  void* (*allocate)(size_t);
  void* (*reallocate)(void*, size_t);
  void (*free)(void*);
};

MTXMemoryHandler* MTXMemoryHandler_Create(void* (*allocate)(size_t),
                                          void* (*reallocate)(void*, size_t), void (*free)(void*));
void MTXMemoryHandler_Destroy(MTXMemoryHandler* mem);

struct MTXLZCompDecoder;

MTXLZCompDecoder* MTXLZCompDecoder_Create(MTXMemoryHandler* mem);
void MTXLZCompDecoder_Destroy(MTXLZCompDecoder* decoder);
// Set by the first block that failed to decode; never cleared.
bool MTXLZCompDecoder_HasError(const MTXLZCompDecoder* decoder);

// Decodes one block; the result is allocated through the decoder's memory
// handler (null with *out_size 0 on an error, which also sets the flag).
UChar* MTXLZCompDecoder_UnpackMemory(MTXLZCompDecoder* decoder, const UChar* data, size_t size,
                                     size_t* out_size, int version);

// The most bytes one block may decode to: a run-length stage can multiply its
// input by 85, so hostile blocks are stopped here.
constexpr size_t kMTXMaxBlockOutput = 64u << 20;

}  // namespace Filters
}  // namespace kyv
