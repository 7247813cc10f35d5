/*
 * Turns packed row entries into codes by comparing each output row's pair of source rows with the
 * pair before it, and separately composites one pixel's process channels in place. The two jobs
 * share no state; the blending takes one of three paths, chosen by mode and by whether a blend
 * function applies.
 */
#include "PDF/Render/ImageRowReuse.h"

#include <algorithm>

namespace kyv {
namespace PDF {

namespace {

// Kind 0 names the row before, 1 the same row twice, 2 the next: 0x80000005 gives rows 5 and 6.
// The results are signed because row 0 with kind 0 gives -1.
void RowPair(UInt32 entry, Int64& first, Int64& second) {
  first = entry & kRowSampleIndexMask;
  second = first + Int64(entry >> 30) - 1;
}

}  // namespace

void BuildRowReuseCodes(const std::vector<UInt32>& row_samples, Int32 first, Int32 last,
                        bool has_row_weights, std::vector<Int32>& codes) {
  codes.clear();
  const Int64 rows = std::max<Int64>(0, Int64(last) - first);
  codes.reserve(static_cast<size_t>(std::min<Int64>(rows, Int64(row_samples.size())) + 1));
  if (!has_row_weights || rows == 0 || row_samples.empty()) return;
  const size_t count = static_cast<size_t>(std::min<Int64>(rows, Int64(row_samples.size())));
  Int64 b = 0, c = 0;
  RowPair(row_samples[0], b, c);
  codes.push_back(0);
  for (size_t i = 1; i < count; ++i) {
    Int64 d = 0, f = 0;
    RowPair(row_samples[i], d, f);
    Int32 code = 0;
    // The full matches must be tested before the partial ones they include. Rows (4, 5) then (5,
    // 6) give 3; a pair sharing only its second row in place stays 0.
    if (d == b && f == c) {
      code = 5;
    } else if (d == b) {
      code = 1;
    } else if (d == c && f == b) {
      code = 4;
    } else if (d == c) {
      code = 3;
    } else if (f == b) {
      code = 2;
    }
    codes.push_back(code);
    b = d;
    c = f;
  }
  codes.push_back(5);
}

void BlendProcessChannels(const SeparationBlendSettings& s, UInt8* dst, const UInt8* src) {
  const Int32 n = s.process_channels;
  if (n < 0 || n > kMaxProcessChannels) return;
  if (s.mode == 1) {
    const UInt32 sa = src[s.source_alpha_index];
    const UInt32 da = dst[n];
    // Mode 1 reads only the source's alpha, never its colour bytes.
    const UInt32 q = Mul8(255 - da, sa);
    if (s.blend_code == 3 || !s.blend) {
      for (Int32 i = 0; i < n; ++i) dst[i] = static_cast<UInt8>(std::min<UInt32>(dst[i] + q, 255));
      return;
    }
    UInt8 t[kMaxProcessChannels + 1];
    for (Int32 i = 0; i < n; ++i) {
      const UInt32 base = sa == 255 ? dst[i] : Mul8(dst[i], sa);
      t[i] = static_cast<UInt8>(std::min<UInt32>(base + q, 255));
    }
    t[n] = static_cast<UInt8>(sa);
    s.blend(dst, t, n);
    return;
  }
  const UInt32 da = dst[n];
  const UInt32 sa = src[n];
  const bool special = s.mode == 8 && s.setting == 1;
  if (s.blend_code == 3 || !s.blend) {
    for (Int32 i = 0; i < n; ++i) {
      // A channel equal to the source alpha only fills what the destination alpha leaves
      // uncovered, so at 255 it changes nothing.
      if (special && src[i] == sa) {
        if (da != 255) dst[i] = static_cast<UInt8>(std::min<UInt32>(dst[i] + Mul8(sa, 255 - da), 255));
      } else {
        dst[i] = static_cast<UInt8>(std::min<UInt32>(src[i] + Mul8(dst[i], 255 - sa), 255));
      }
    }
    return;
  }
  for (Int32 i = 0; i < n; ++i) {
    // Each channel is blended as its own colour and alpha pair, so every one sees the original
    // destination alpha; the blended alpha is dropped.
    UInt8 backdrop[2] = {dst[i], static_cast<UInt8>(da)};
    const UInt8 source[2] = {src[i], static_cast<UInt8>(sa)};
    s.blend(backdrop, source, 1);
    dst[i] = backdrop[0];
  }
}

}  // namespace PDF
}  // namespace kyv
