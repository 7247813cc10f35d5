/*
 * Rearranges packed sample buffers: splits off extra channels, changes depth, inverts, undoes
 * premultiplied alpha and reorders bytes. Nothing is kept between calls; the functions work on
 * buffers the caller owns and, where the size changes, report it through a reference. Samples are
 * read from the most significant bit, in rows padded to whole bytes, and where alpha matters it is
 * the last sample of a pixel.
 */
#include "Image/ImageImportUtils.h"

#include <algorithm>
#include <cmath>

#include "Common/Exception.h"

namespace kyv {
namespace Img {

namespace {

// The 8 and 16 bit paths need `bit` to be on a byte boundary, which holds because callers pass
// multiples of the depth. Other depths are gathered bit by bit: 4 bits at bit 4 of 0xA7 give 7.
UInt32 GetBits(const UChar* row, UInt64 bit, UInt32 bps) {
  if (bps == 8) return row[bit / 8];
  if (bps == 16) return (UInt32(row[bit / 8]) << 8) | row[bit / 8 + 1];
  UInt32 v = 0;
  for (UInt32 i = 0; i < bps; ++i, ++bit) v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
  return v;
}

// Clears bits as well as setting them, so the target may hold old data, and neighbouring samples
// in a shared byte are kept.
void PutBits(UChar* row, UInt64 bit, UInt32 bps, UInt32 v) {
  if (bps == 8) {
    row[bit / 8] = static_cast<UChar>(v);
    return;
  }
  if (bps == 16) {
    row[bit / 8] = static_cast<UChar>(v >> 8);
    row[bit / 8 + 1] = static_cast<UChar>(v);
    return;
  }
  for (UInt32 i = 0; i < bps; ++i, ++bit) {
    const UChar mask = static_cast<UChar>(0x80 >> (bit % 8));
    if ((v >> (bps - 1 - i)) & 1) {
      row[bit / 8] |= mask;
    } else {
      row[bit / 8] &= static_cast<UChar>(~mask);
    }
  }
}

}  // namespace

bool SeparateES(std::vector<UChar>& es, std::vector<UChar>& samples, UInt64& length, UInt32 width,
                UInt32 height, UInt32 bps, UInt32 spp, UInt32 extra, bool keep_last) {
  if (spp == 0 || extra == 0 || extra > spp || (keep_last && extra + 1 > spp) || bps == 0 || bps > 16) {
    KYV_THROW("false", "The image is invalid because it does not contain enough data.");
  }
  const UInt64 in_row = (UInt64(spp) * bps * width + 7) / 8;
  // Both the stated length and the real buffer must cover all rows, as the loop below reads them
  // unchecked.
  if (length < in_row * height || samples.size() < in_row * height) {
    throw Common::Exception("false", __LINE__, "Image/ImageImportUtils", "kyv::Img::SeparateES",
                            "The image is invalid because it does not contain enough data.", 0);
  }
  const UInt32 colours = spp - extra;
  const UInt64 es_row = (UInt64(extra) * bps * width + 7) / 8;
  const UInt64 out_row = (UInt64(colours) * bps * width + 7) / 8;
  const UInt32 max = bps >= 16 ? 0xFFFF : (1u << bps) - 1;
  // Starting from 0xFF leaves the padding bits at the end of each separated row set to one.
  es.assign(static_cast<size_t>(es_row * height), 0xFF);
  bool all_max = true;
  std::vector<UChar> row(static_cast<size_t>(in_row));
  for (UInt64 y = 0; y < height; ++y) {
    // Rows are compacted in place, and for the first row source and target are the same bytes, so
    // the source is copied out before it is overwritten. Later source rows are not harmed, since
    // an output row is never longer than an input row.
    std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(y * in_row), in_row, row.begin());
    UChar* out = samples.data() + y * out_row;
    UChar* ex = es.data() + y * es_row;
    // The compacted row may overlap the source row: start it clean.
    std::fill(out, out + out_row, 0);
    for (UInt64 x = 0; x < width; ++x) {
      const UInt64 base = x * spp;
      UInt32 o = 0, e = 0;
      for (UInt32 c = 0; c < spp; ++c) {
        const UInt32 v = GetBits(row.data(), (base + c) * bps, bps);
        // With `keep_last` the extras are those just before the final sample, which stays with the
        // colours. For 5 samples and 1 extra, index 3 is split off and 0, 1, 2, 4 remain; without
        // it, index 4 is split off.
        const bool is_extra = keep_last ? (c + 1 < spp && c + 1 + extra >= spp) : (c >= colours);
        if (is_extra) {
          if (v != max) all_max = false;
          PutBits(ex, (x * extra + e++) * bps, bps, v);
        } else {
          PutBits(out, (x * colours + o++) * bps, bps, v);
        }
      }
    }
  }
  length = out_row * height;
  samples.resize(static_cast<size_t>(length));
  // True when every separated sample had the full value, so the extra channels hold no variation.
  return all_max;
}

void ConvertBitsTo8(std::vector<UChar>& out, const UChar* samples, UInt64 length, UInt32 width,
                    UInt32 bps, UInt32 unit) {
  out.clear();
  // A zero here would keep `bit` from advancing and the loop below would never end.
  if (bps == 0 || width == 0 || unit == 0) return;
  const UInt64 per_row = UInt64(width) * unit;
  UInt64 bit = 0;
  const UInt64 total_bits = length * 8;
  while (bit + bps <= total_bits) {
    for (UInt64 i = 0; i < per_row && bit + bps <= total_bits; ++i, bit += bps) {
      UInt64 v = 0;
      for (UInt32 k = 0; k < bps; ++k) v = (v << 1) | ((samples[(bit + k) / 8] >> (7 - (bit + k) % 8)) & 1);
      // The value is shifted, not rescaled: 12-bit 0xABC becomes 0xAB, 4-bit 0xF becomes 0xF0 and
      // a one-bit 1 becomes 0x80, not 0xFF.
      out.push_back(static_cast<UChar>(bps > 8 ? v >> (bps - 8) : v << (8 - bps)));
    }
    // Rows start on whole bytes.
    bit = (bit + 7) / 8 * 8;
  }
}

void InvertSamples(UChar* samples, UInt64 length, UInt32 height, UInt32 width, UInt32 bps, UInt32 spp,
                   bool has_alpha, const std::vector<int>& channels) {
  if (!samples || spp == 0 || bps == 0) return;
  if (!channels.empty() && bps >= 8) {
    const UInt32 pixel = (spp * bps + 7) / 8;
    const UInt32 per_sample = pixel / spp;
    // Marks which bytes of a pixel belong to the listed channels: with 4 samples of 16 bits,
    // channel 3 covers bytes 6 and 7 of 8. Channel numbers out of range are ignored.
    std::vector<bool> flagged(pixel, false);
    for (int c : channels) {
      if (c < 0 || static_cast<UInt32>(c) >= spp) continue;
      for (UInt32 b = 0; b < per_sample; ++b) flagged[c * per_sample + b] = true;
    }
    for (UInt64 i = 0; i < length; ++i) {
      if (flagged[i % pixel]) samples[i] = static_cast<UChar>(~samples[i]);
    }
    return;
  }
  // Complementing whole bytes turns each sample v into its maximum minus v at any depth, so no
  // unpacking is needed.
  for (UInt64 i = 0; i < length; ++i) samples[i] = static_cast<UChar>(~samples[i]);
  if (!has_alpha) return;
  const UInt64 row = (UInt64(width) * spp * bps + 7) / 8;
  const UInt32 max = bps >= 16 ? 0xFFFF : (1u << bps) - 1;
  for (UInt64 y = 0; y < height && (y + 1) * row <= length; ++y) {
    UChar* r = samples + y * row;
    for (UInt64 x = 0; x < width; ++x) {
      const UInt64 bit = (x * spp + spp - 1) * bps;
      // The pass above flipped alpha too; flipping it a second time restores it.
      PutBits(r, bit, bps, max & ~GetBits(r, bit, bps));
    }
  }
}

void UnpremultiplyAlpha(UChar* samples, UInt64 length, UInt32 width, UInt32 height, UInt32 bps,
                        UInt32 spp, bool check) {
  if (!samples || spp < 2 || bps == 0 || bps > 16) return;
  const UInt64 row = (UInt64(width) * spp * bps + 7) / 8;
  const UInt32 max = bps >= 16 ? 0xFFFF : (1u << bps) - 1;
  // Only complete rows are touched, and a zero width gives no rows instead of a division by zero.
  const UInt64 rows = std::min<UInt64>(height, row ? length / row : 0);
  // Premultiplied colours cannot exceed their alpha, so one that does means the data is not
  // premultiplied. The scan finishes before anything is written, so such a buffer is left wholly
  // unchanged.
  if (check) {
    for (UInt64 y = 0; y < rows; ++y) {
      const UChar* r = samples + y * row;
      for (UInt64 x = 0; x < width; ++x) {
        const UInt32 a = GetBits(r, (x * spp + spp - 1) * bps, bps);
        if (a == max) continue;
        for (UInt32 c = 0; c + 1 < spp; ++c) {
          if (GetBits(r, (x * spp + c) * bps, bps) > a) return;
        }
      }
    }
  }
  for (UInt64 y = 0; y < rows; ++y) {
    UChar* r = samples + y * row;
    for (UInt64 x = 0; x < width; ++x) {
      const UInt32 a = GetBits(r, (x * spp + spp - 1) * bps, bps);
      if (a == max) continue;
      for (UInt32 c = 0; c + 1 < spp; ++c) {
        const UInt64 bit = (x * spp + c) * bps;
        // Fully transparent pixels have no colour to recover and get the maximum. Otherwise the
        // colour is divided by the alpha fraction: at 8 bits, 64 under alpha 128 gives 127.5, cut
        // to 127.
        UInt32 v = max;
        if (a != 0) {
          const float scaled = static_cast<float>(GetBits(r, bit, bps)) / (static_cast<float>(a) / max);
          // Kept within the depth: a colour above its alpha is not
          // premultiplied data, and must not wrap.
          v = scaled >= max ? max : static_cast<UInt32>(scaled);
        }
        PutBits(r, bit, bps, v);
      }
    }
  }
}

void SwapSampleBytes(UChar* samples, UInt64 length, UInt32 bits) {
  const UInt32 n = bits / 8;
  if (!samples || n < 2) return;
  // Bytes left over after the last whole sample stay as they are.
  for (UInt64 i = 0; i + n <= length; i += n) std::reverse(samples + i, samples + i + n);
}

void Convert16To8(UChar* samples, UInt64& length) {
  if (!samples) return;
  // Keeps the first byte of each pair, the high one in big-endian order, so AB CD becomes AB.
  // Working forwards in place is sound because the read position is never behind the write
  // position.
  for (UInt64 i = 0; i < length / 2; ++i) samples[i] = samples[2 * i];
  length /= 2;
}

}  // namespace Img
}  // namespace kyv
