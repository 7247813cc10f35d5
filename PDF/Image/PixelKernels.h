#pragma once
// Vector kernels of the scaled image renderers: halving pixel rows in both
// directions (a 2 × 2 box), a bulk copy with aligned streaming stores, and a
// weighted blend of two rows. Each kernel works on whole 16-byte blocks and
// does nothing (the copy returns 0) on a processor without SSE2; callers
// handle the pixels before and after the blocks themselves, with the scalar
// forms below, which round alike.
#include "Common/Types.h"

namespace kyv {
namespace PDF {

bool HasSSE2();

// Halving: out[j].c = avg(avg(row0[2j].c, row1[2j].c), avg(row0[2j+1].c,
// row1[2j+1].c)) with avg(x, y) = (x + y + 1) >> 1 — the rows first, then
// the neighbours, each rounding up. A block reads 32 bytes of each row for
// 1 and 2 bytes a pixel (16 and 8 pixels out), 64 for 4 (8 pixels out) and
// 96 for 3 (16 pixels out). Row 0 may lie anywhere; an output aligned to 16
// bytes is written with streaming stores.
void Halve1SSE2(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks);
void Halve2SSE2(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks);
void Halve3SSE2(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks);
void Halve4SSE2(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks);
// The same, reached only when the processor has SSE2.
void Halve2(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks);
void Halve3(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks);
void Halve4(const Byte* row0, const Byte* row1, Byte* out, UInt64 blocks);

// Output pixels of one block of each width (1 to 4 bytes a pixel).
inline UInt32 HalvedPixelsPerBlock(UInt32 pixel_bytes) {
  return pixel_bytes == 1 ? 16 : pixel_bytes == 2 ? 8 : pixel_bytes == 3 ? 16 : 8;
}

// Output pixels [from, to) of a halved row pair, in plain code with the
// kernels' rounding; a source row of odd width repeats its last pixel.
void HalveRowScalar(const Byte* row0, const Byte* row1, UInt32 src_width, UInt32 pixel_bytes, UInt32 from, UInt32 to,
                    Byte* out);

// Halves a whole buffer of pixels of any width: the kernels over the whole
// blocks, HalveRowScalar over the rest; an odd last row or column repeats.
void HalvePixels(const Byte* src, UInt32 src_w, UInt32 src_h, UInt64 src_stride, UInt32 pixel_bytes, Byte* dst,
                 UInt64 dst_stride);

// Copies `length` bytes of non-overlapping buffers as a plain byte copy
// would. 0, copying nothing, without SSE2; non-zero otherwise.
int CopyBytesSSE2(Byte* dst, const Byte* src, UInt64 length);

// out[k] = ((wa × a[k] + wb × b[k]) mod 65536) >> 8 over 16-byte blocks:
// weights summing to at most 256 give exact weighted means, larger ones
// wrap. Inputs and output may be unaligned.
void BlendRGBASSE2(const Byte* a, UInt32 weight_a, const Byte* b, UInt32 weight_b, Byte* out, UInt64 blocks);

}  // namespace PDF
}  // namespace kyv
