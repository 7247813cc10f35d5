#pragma once
// Sample-level routines of the import decoders, over buffers in the decoded
// layout: rows padded to whole bytes, samples packed from the most
// significant bit, samples of more than 8 bits most significant byte first.
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Img {

// Moves the `extra` extra samples of every pixel (of `spp` samples of `bps`
// bits) into `es`, compacting the rest in place; `length` becomes the
// compacted size. With `keep_last`, the pixel's last sample stays with the
// colour samples and the `extra` samples before it move. True when every
// moved sample has its depth's largest value. Throws "The image is invalid
// because it does not contain enough data." for a short buffer, leaving
// both buffers as they were.
bool SeparateES(std::vector<UChar>& es, std::vector<UChar>& samples, UInt64& length, UInt32 width,
                UInt32 height, UInt32 bps, UInt32 spp, UInt32 extra, bool keep_last);

// One byte a sample: the top 8 bits of wider samples, narrower ones shifted
// up (no rescaling). Rows of `width` × `unit` samples start on whole bytes.
void ConvertBitsTo8(std::vector<UChar>& out, const UChar* samples, UInt64 length, UInt32 width,
                    UInt32 bps, UInt32 unit);

// Complements every sample, or with `channels` only those channels (depths
// of 8 bits and more); with `has_alpha` and no list the alpha keeps its
// value.
void InvertSamples(UChar* samples, UInt64 length, UInt32 height, UInt32 width, UInt32 bps, UInt32 spp,
                   bool has_alpha, const std::vector<int>& channels);

// Divides the colour samples of every pixel by its alpha (the last sample).
// With `check`, data that cannot be premultiplied (a colour above its
// alpha) is left unchanged.
void UnpremultiplyAlpha(UChar* samples, UInt64 length, UInt32 width, UInt32 height, UInt32 bps,
                        UInt32 spp, bool check);

// Reverses the bytes of every sample of `bits` / 8 bytes.
void SwapSampleBytes(UChar* samples, UInt64 length, UInt32 bits);

// Keeps the first byte of every 16-bit sample; `length` is halved.
void Convert16To8(UChar* samples, UInt64& length);

}  // namespace Img
}  // namespace kyv
