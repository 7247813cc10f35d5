#include "PDF/Image/ReducedImage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <optional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif


#include "Common/Exception.h"
#include "Filters/CCITTFaxDecode.h"
#include "Filters/DCTDecode.h"
#include "Filters/JBIG2Decode.h"
#include "Filters/JPXDecode.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateDecode.h"
#include "Common/SliceError.h"

namespace kyv {
namespace PDF {

namespace {

// Packed bytes one slice may hold; with a few slices in flight this bounds
// the decoder's memory besides the reduced window.
constexpr UInt64 kSliceBudget = UInt64(8) << 20;

// Images of fewer pixels (of cheap ones, or of any kind) are decoded on the
// calling thread unless the caller names the threads: waking workers for
// them (and their spinning after the last slice) costs more CPU than the
// slices they would take. Costly conversions (colour profiles) repay the
// workers sooner.
constexpr UInt64 kParallelCheapPixels = UInt64(1) << 18;
constexpr UInt64 kParallelPixels = UInt64(1) << 15;

// Pixels per thread of a parallel decode when the caller names no thread
// count. Slices are read one at a time, so a worker gets a slice only when
// the read has one for it, and waits (spinning) before, between and after
// images. A thread per slice ran six 450 x 450 profiled CMYK images on eight
// threads, 2,600 sched_yield calls; four were as fast at 12 % less CPU.
constexpr UInt64 kPixelsPerThread = UInt64(1) << 16;

bool IsRGBFamily(RowLayout l) {
  return l == RowLayout::kRGB || l == RowLayout::kRGBA || l == RowLayout::kBGR || l == RowLayout::kBGRA;
}

struct Geometry {
  UInt32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  UInt32 width = 0, height = 0;
};

// Set bits of a word without the processor's instruction (which a build
// for any amd64 cannot assume).
inline UInt32 Ones64(UInt64 v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return UInt32((v * 0x0101010101010101ull) >> 56);
}

inline UInt32 Ones8(unsigned v) {
  static constexpr auto kTable = [] {
    std::array<Byte, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = Byte((i & 1) + t[i / 2]);
    return t;
  }();
  return kTable[v & 0xFF];
}

// Set bits of `row` from bit `from` to bit `to` (end excluded), the most
// significant bit of each byte first.
inline UInt32 OnesIn(const Byte* row, UInt64 from, UInt64 to) {
  UInt32 n = 0;
  UInt64 b = from >> 3;
  if (from & 7) {
    const UInt32 lead = UInt32(from & 7);
    if (to - from <= 8 - lead) {
      const UInt32 keep = UInt32(to - from);
      return Ones8((unsigned(row[b]) >> (8 - lead - keep)) & ((1u << keep) - 1));
    }
    n += Ones8(unsigned(row[b]) & (0xFFu >> lead));
    ++b;
  }
  const UInt64 end = to >> 3;
  for (; b + 8 <= end; b += 8) {
    UInt64 v;
    std::memcpy(&v, row + b, 8);
    n += Ones64(v);
  }
  for (; b < end; ++b) n += Ones8(row[b]);
  if (to & 7) n += Ones8(unsigned(row[end]) >> (8 - (to & 7)));
  return n;
}

// Adds to counts[ox] the set bits that rows[0 .. m) have in block ox (bits
// x0 + ox * 2^Level on, up to x1), for the `width` blocks; blocks of 2, 4 or
// 8 samples. Eight bytes of every row are counted at once: each block's
// count lands in its own byte, summed over the rows (at most 8 of them, so
// at most 64), before it is added.
template <int Level>
void CountBlockBits(const Byte* const* rows, UInt32 m, UInt64 x0, UInt64 x1, UInt32 width, UInt64* counts) {
  static_assert(std::endian::native == std::endian::little, "the word load takes bytes in row order");
  constexpr UInt32 kBlock = 1u << Level;
  constexpr UInt64 k55 = 0x5555555555555555ull, k33 = 0x3333333333333333ull, k0F = 0x0F0F0F0F0F0F0F0Full,
                   k03 = 0x0303030303030303ull;
  UInt32 ox = 0;
  auto count_block = [&](UInt32 at) {
    const UInt64 bx = x0 + (UInt64(at) << Level);
    for (UInt32 k = 0; k < m; ++k) counts[at] += OnesIn(rows[k], bx, std::min<UInt64>(bx + kBlock, x1));
  };
  // Blocks of 2 or 4 samples up to a whole byte.
  for (; ox < width && ((x0 + (UInt64(ox) << Level)) & 7); ++ox) count_block(ox);
  UInt64 bx = x0 + (UInt64(ox) << Level);
  for (; bx + 64 <= x1; bx += 64) {
    // Byte planes: plane j holds, in byte b, the count of the block that
    // lies j blocks from the end of byte b (most significant bit first).
    UInt64 plane[4] = {0, 0, 0, 0};
    for (UInt32 k = 0; k < m; ++k) {
      UInt64 v;
      std::memcpy(&v, rows[k] + (bx >> 3), 8);
      v = v - ((v >> 1) & k55);
      if constexpr (Level == 1) {
        for (int j = 0; j < 4; ++j) plane[j] += (v >> (2 * j)) & k03;
        continue;
      }
      v = (v & k33) + ((v >> 2) & k33);
      if constexpr (Level == 2) {
        plane[0] += v & k0F;
        plane[1] += (v >> 4) & k0F;
      } else {
        plane[0] += (v + (v >> 4)) & k0F;
      }
    }
    for (int b = 0; b < 8; ++b)
      for (int j = int(8 / kBlock) - 1; j >= 0; --j) counts[ox++] += (plane[j] >> (8 * b)) & 0xFF;
  }
  for (; bx + 8 <= x1; bx += 8)
    for (UInt32 j = 0; j < 8 / kBlock; ++j, ++ox)
      for (UInt32 k = 0; k < m; ++k)
        counts[ox] += Ones8((unsigned(rows[k][bx >> 3]) >> (8 - kBlock * (j + 1))) & ((1u << kBlock) - 1));
  for (; ox < width; ++ox) count_block(ox);
}

Geometry Place(UInt32 w, UInt32 h, int level, const ImageWindow& window) {
  Geometry g;
  const UInt64 b = UInt64(1) << level;
  const UInt64 x0 = std::min<UInt64>(window.x0, w), x1 = std::min<UInt64>(window.x1, w);
  const UInt64 y0 = std::min<UInt64>(window.y0, h), y1 = std::min<UInt64>(window.y1, h);
  if (x1 <= x0 || y1 <= y0) return g;
  g.x0 = UInt32(x0 / b * b);
  g.y0 = UInt32(y0 / b * b);
  g.x1 = UInt32(std::min<UInt64>(w, (x1 + b - 1) / b * b));
  g.y1 = UInt32(std::min<UInt64>(h, (y1 + b - 1) / b * b));
  g.width = UInt32((UInt64(g.x1 - g.x0) + b - 1) / b);
  g.height = UInt32((UInt64(g.y1 - g.y0) + b - 1) / b);
  return g;
}

// Whether a decoder may reduce the image: 8-bit samples that are values
// (not indexes or keyed colours) average like the pixels they make.
bool ScalesInTheDecoder(const ImageRowSetup& setup) {
  return setup.bpc == 8 && !setup.color_key && !setup.is_mask && !setup.cs.IsNull() &&
         setup.cs.GetType() != ColorSpace::kIndexed;
}

}  // namespace

ReducedImage::ReducedImage(const ImageRowSetup& setup, RowLayout layout) : m_conv(setup, layout) {}

ReducedImage::~ReducedImage() = default;

void ReducedImage::AddBlockSums(const Byte* row, UInt64* sums, UInt32 width, UInt64 x0, UInt64 x1, int level,
                                UInt32 pb, UInt32 ch, bool alpha) {
  const UInt64 block = UInt64(1) << level;
  const UInt32 nsum = pb + (alpha ? ch : 0);
  for (UInt32 ox = 0; ox < width; ++ox) {
    const UInt64 bx = x0 + (UInt64(ox) << level);
    const UInt64 bx1 = std::min<UInt64>(bx + block, x1);
    UInt64* acc = sums + UInt64(ox) * nsum;
    const Byte* p = row + bx * pb;
    if (alpha) {
      for (UInt64 x = bx; x < bx1; ++x, p += pb) {
        const UInt32 a = p[ch];
        for (UInt32 c = 0; c < ch; ++c) {
          acc[c] += UInt32(p[c]) * a;
          acc[pb + c] += p[c];
        }
        acc[ch] += a;
      }
    } else {
      for (UInt64 x = bx; x < bx1; ++x, p += pb)
        for (UInt32 c = 0; c < pb; ++c) acc[c] += p[c];
    }
  }
}

void ReducedImage::BlockMean(const UInt64* s, UInt64 count, UInt32 pb, UInt32 ch, bool alpha, Byte* p) {
  if (alpha) {
    const UInt64 a = s[ch];
    for (UInt32 c = 0; c < ch; ++c) p[c] = Byte(a ? (s[c] + a / 2) / a : (s[pb + c] + count / 2) / count);
    p[ch] = Byte((a + count / 2) / count);
  } else {
    for (UInt32 c = 0; c < pb; ++c) p[c] = Byte((s[c] + count / 2) / count);
  }
}

namespace {

// Whole 2 × 2 blocks of opaque pixels: the mean of each channel, rounded
// half up, which is what the alpha-weighted sums give when every weight is
// 255 (255 S + 510 over 1020 is (S + 2) / 4). Other blocks take `other`.
template <UInt32 PB, class Other>
void HalveOpaque(const Byte* first, const Byte* second, UInt64 n, UInt32 width, Byte* out, Other&& other) {
  constexpr UInt32 ch = PB - 1;
  UInt32 ox = 0;
  if (second) {
    const UInt32 whole = UInt32(std::min<UInt64>(width, n / 2));
    for (; ox < whole; ++ox) {
      const Byte* p = first + UInt64(ox) * 2 * PB;
      const Byte* q = second + UInt64(ox) * 2 * PB;
      Byte* o = out + UInt64(ox) * PB;
      if ((p[ch] & p[PB + ch] & q[ch] & q[PB + ch]) != 255) {
        other(ox);
        continue;
      }
      for (UInt32 c = 0; c < ch; ++c) o[c] = Byte((UInt32(p[c]) + p[PB + c] + q[c] + q[PB + c] + 2) >> 2);
      o[ch] = 255;
    }
  }
  for (; ox < width; ++ox) other(ox);
}

// Adds one row's samples to 32-bit block sums laid out as AddBlockSums
// lays out its 64-bit ones (colour times alpha, the alpha sum, then the
// plain colour), for blocks of up to 64 × 64 samples, whose sums fit.
template <UInt32 PB, bool kAlpha>
void AddBlockSums32(const Byte* row, UInt32* acc, UInt32 width, UInt64 n, int level) {
  constexpr UInt32 ch = kAlpha ? PB - 1 : PB;
  constexpr UInt32 nsum = PB + (kAlpha ? ch : 0);
  const UInt64 block = UInt64(1) << level;
  for (UInt32 ox = 0; ox < width; ++ox, acc += nsum) {
    const UInt64 bx = UInt64(ox) << level;
    const UInt64 bx1 = std::min<UInt64>(bx + block, n);
    const Byte* const begin = row + bx * PB;
    const Byte* const end = row + bx1 * PB;
    UInt32 s[PB] = {};
    const Byte* p = begin;
    if constexpr (PB == 4) {
      // Two pixels a step, their bytes summed in 16-bit lanes (at most 32
      // steps of 255 a lane).
      UInt64 even = 0, odd = 0;
      constexpr UInt64 kLanes = 0x00FF00FF00FF00FFull;
      for (; p + 8 <= end; p += 8) {
        UInt64 w;
        std::memcpy(&w, p, 8);
        even += w & kLanes;
        odd += (w >> 8) & kLanes;
      }
      s[0] = UInt32((even & 0xFFFF) + ((even >> 32) & 0xFFFF));
      s[2] = UInt32(((even >> 16) & 0xFFFF) + (even >> 48));
      s[1] = UInt32((odd & 0xFFFF) + ((odd >> 32) & 0xFFFF));
      s[3] = UInt32(((odd >> 16) & 0xFFFF) + (odd >> 48));
    }
    for (; p < end; p += PB)
      for (UInt32 c = 0; c < PB; ++c) s[c] += p[c];
    if constexpr (kAlpha) {
      // An opaque run weighs each colour by 255: its weighted sums follow
      // from the plain ones, exactly.
      if (s[ch] == 255 * UInt32(bx1 - bx)) {
        for (UInt32 c = 0; c < ch; ++c) acc[c] += 255 * s[c];
      } else {
        for (const Byte* p = begin; p < end; p += PB)
          for (UInt32 c = 0; c < ch; ++c) acc[c] += UInt32(p[c]) * p[ch];
      }
      acc[ch] += s[ch];
      for (UInt32 c = 0; c < ch; ++c) acc[PB + c] += s[c];
    } else {
      for (UInt32 c = 0; c < PB; ++c) acc[c] += s[c];
    }
  }
}

}  // namespace

void ReducedImage::AddRowToBlocks32(const Byte* row, UInt32* sums, UInt32 width, UInt64 n, int level, UInt32 pb,
                                    bool alpha) {
  if (alpha && pb == 4) return AddBlockSums32<4, true>(row, sums, width, n, level);
  if (alpha && pb == 5) return AddBlockSums32<5, true>(row, sums, width, n, level);
  AddBlockSums32<1, false>(row, sums, width, n, level);
}

void ReducedImage::HalveRows(const Byte* first, const Byte* second, UInt64 n, UInt32 width, UInt32 pb, bool alpha,
                             Byte* out) {
  const UInt32 ch = alpha ? pb - 1 : pb;
  // A block through the shared sums, for the blocks the quick forms leave.
  auto block = [&](UInt32 ox) {
    UInt64 sums[16] = {};
    const UInt64 bx = UInt64(ox) * 2;
    const UInt64 bx1 = std::min<UInt64>(bx + 2, n);
    AddBlockSums(first, sums, 1, bx, bx1, 1, pb, ch, alpha);
    if (second) AddBlockSums(second, sums, 1, bx, bx1, 1, pb, ch, alpha);
    BlockMean(sums, (bx1 - bx) * (second ? 2 : 1), pb, ch, alpha, out + UInt64(ox) * pb);
  };
  if (alpha && pb == 4) return HalveOpaque<4>(first, second, n, width, out, block);
  if (alpha && pb == 5) return HalveOpaque<5>(first, second, n, width, out, block);
  UInt32 ox = 0;
  if (!alpha && pb == 1 && second) {
    const UInt32 whole = UInt32(std::min<UInt64>(width, n / 2));
    for (; ox < whole; ++ox)
      out[ox] = Byte((UInt32(first[2 * ox]) + first[2 * ox + 1] + second[2 * ox] + second[2 * ox + 1] + 2) >> 2);
  }
  for (; ox < width; ++ox) block(ox);
}

UInt64 ReducedImage::CentreColumn(UInt32 ox, UInt64 x0, UInt64 x1, int level) {
  const UInt64 block = UInt64(1) << level;
  const UInt64 bx = x0 + (UInt64(ox) << level);
  return bx + std::min<UInt64>(block / 2, std::min<UInt64>(block, x1 - bx) - 1);
}

UInt64 ReducedImage::WindowBytes(int level, const ImageWindow& window) const {
  level = std::clamp(level, 0, 30);
  const Geometry g = Place(UInt32(m_conv.GetSetup().width), UInt32(m_conv.GetSetup().height), level, window);
  const UInt64 stride = UInt64(g.width) * m_conv.GetPixelBytes();
  if (stride != 0 && g.height > UINT64_MAX / stride) return UINT64_MAX;
  return stride * g.height;
}

void ReducedImage::FillRows(UInt32 from, UInt32 to) {
  const UInt32 pb = m_conv.GetPixelBytes();
  const UInt32 ch = m_conv.GetColorChannels();
  const Byte ink = IsRGBFamily(m_conv.GetLayout()) ? 255 : 0;
  if (m_storage != Storage::kPixels) {
    // Every fill runs to the last row.
    if (from < to) m_filled_from = std::min(m_filled_from, from);
    return;
  }
  for (UInt32 y = from; y < to && y < m_height; ++y) {
    Byte* row = m_pixels.get() + UInt64(y) * m_stride;
    for (UInt32 x = 0; x < m_width; ++x) {
      std::memset(row + UInt64(x) * pb, ink, ch);
      if (pb > ch) row[UInt64(x) * pb + ch] = 0;
    }
  }
}

void ReducedImage::Begin(int level, const ImageWindow& window, const Options& options, Storage storage) {
  const UInt32 w = UInt32(m_conv.GetSetup().width);
  const UInt32 h = UInt32(m_conv.GetSetup().height);
  Geometry g = Place(w, h, level, window);
  const UInt64 bytes = WindowBytes(level, window);
  if (bytes > options.max_bytes) KYV_THROW("bytes <= max_bytes", "Image is too large");
  if (storage == Storage::kBits) {
    // Rows are copied byte for byte from the data.
    g.x0 = g.x0 / 8 * 8;
    g.width = g.x1 - g.x0;
  }
  m_storage = storage;
  m_filled_from = UINT32_MAX;
  m_level = level;
  m_window = {g.x0, g.y0, g.x1, g.y1};
  m_width = g.width;
  m_height = g.height;
  m_stride = storage == Storage::kBits     ? (UInt64(g.width) + 7) / 8
             : storage == Storage::kCounts ? (UInt64(g.width) + 1) / 2
             : storage == Storage::kGray   ? UInt64(g.width)
                                           : UInt64(g.width) * m_conv.GetPixelBytes();
  const size_t held = std::max<size_t>(size_t(m_stride * g.height), 1);
  m_pixels = options.allocate ? options.allocate(held) : nullptr;
  if (!m_pixels) m_pixels.reset(new Byte[held]);
  m_error.clear();
  m_decoded_rows = 0;
}

void ReducedImage::ExpandRows(UInt32 first, UInt32 count, Byte* out, UInt64 out_stride) const {
  const UInt32 pb = GetPixelBytes();
  const UInt64 row_bytes = UInt64(m_width) * pb;
  if (m_storage == Storage::kPixels) {
    for (UInt32 i = 0; i < count && first + i < m_height; ++i)
      std::memcpy(out + UInt64(i) * out_stride, m_pixels.get() + UInt64(first + i) * m_stride, size_t(row_bytes));
    return;
  }
  // Eight pixels per sample byte (kBits), or one pixel per gray value.
  // Two pixels per byte (kCounts, one byte each).
  std::vector<Byte> table(size_t(256) * (m_storage == Storage::kBits ? 8 : m_storage == Storage::kCounts ? 2 : 1) * pb);
  for (UInt32 v = 0; v < 256; ++v) {
    if (m_storage == Storage::kCounts) {
      table[size_t(v) * 2] = m_count_pixel[v & 15];
      table[size_t(v) * 2 + 1] = m_count_pixel[v >> 4];
    } else if (m_storage == Storage::kBits) {
      for (UInt32 b = 0; b < 8; ++b)
        std::memcpy(&table[(size_t(v) * 8 + b) * pb], m_bit_pixel[(v >> (7 - b)) & 1], pb);
    } else {
      Byte* p = &table[size_t(v) * pb];
      for (UInt32 c = 0; c < pb; ++c) p[c] = m_gray_byte[c] ? Byte(v) : m_gray_pixel[c];
    }
  }
  for (UInt32 i = 0; i < count && first + i < m_height; ++i) {
    const UInt32 y = first + i;
    Byte* o = out + UInt64(i) * out_stride;
    if (y >= m_filled_from) {
      for (UInt32 x = 0; x < m_width; ++x) std::memcpy(o + UInt64(x) * pb, m_fill_pixel, pb);
      continue;
    }
    const Byte* src = m_pixels.get() + UInt64(y) * m_stride;
    const Byte* t = table.data();
    const UInt32 width = m_width;
    if (m_storage == Storage::kCounts) {
      const UInt32 pairs = width / 2;
      for (UInt32 k = 0; k < pairs; ++k) std::memcpy(o + UInt64(k) * 2, t + size_t(src[k]) * 2, 2);
      if (width % 2) o[width - 1] = m_count_pixel[src[pairs] & 15];
      continue;
    }
    if (m_storage == Storage::kGray) {
      // Copies of a known size are moves, not calls.
      if (pb == 4) {
        for (UInt32 x = 0; x < width; ++x) std::memcpy(o + UInt64(x) * 4, t + size_t(src[x]) * 4, 4);
      } else if (pb == 1) {
        for (UInt32 x = 0; x < width; ++x) o[x] = t[src[x]];
      } else {
        for (UInt32 x = 0; x < width; ++x) std::memcpy(o + UInt64(x) * pb, t + size_t(src[x]) * pb, pb);
      }
      continue;
    }
    const UInt32 whole = width / 8;
    const size_t block = size_t(8) * pb;
    if (pb == 4) {
      for (UInt32 k = 0; k < whole; ++k) std::memcpy(o + UInt64(k) * 32, t + size_t(src[k]) * 32, 32);
    } else if (pb == 1) {
      for (UInt32 k = 0; k < whole; ++k) std::memcpy(o + UInt64(k) * 8, t + size_t(src[k]) * 8, 8);
    } else {
      for (UInt32 k = 0; k < whole; ++k) std::memcpy(o + UInt64(k) * block, t + size_t(src[k]) * block, block);
    }
    if (const UInt32 rest = m_width % 8)
      std::memcpy(o + UInt64(whole) * block, &table[size_t(src[whole]) * block], size_t(rest) * pb);
  }
}

void ReducedImage::InvertOneByte() {
  if (GetPixelBytes() != 1) return;
  if (m_storage == Storage::kCounts) {
    for (Byte& v : m_count_pixel) v = Byte(255 - v);
  } else if (m_storage == Storage::kBits) {
    m_bit_pixel[0][0] = Byte(255 - m_bit_pixel[0][0]);
    m_bit_pixel[1][0] = Byte(255 - m_bit_pixel[1][0]);
  } else {
    Byte* p = m_pixels.get();
    const UInt64 n = m_stride * m_height;
    for (UInt64 i = 0; i < n; ++i) p[i] = Byte(255 - p[i]);
  }
  m_fill_pixel[0] = Byte(255 - m_fill_pixel[0]);
}

bool ReducedImage::Decode(std::unique_ptr<Filters::Filter> source, int level, const ImageWindow& window,
                          const Options& options) {
  // A level past the image's size reduces it to one pixel all the same.
  level = std::clamp(level, 0, 30);
  if (level > 0 && !options.decimate && source)
    if (auto* dct = dynamic_cast<Filters::DCTDecode*>(source.get()))
      if (std::optional<bool> done = DecodeScaledJpeg(*dct, source, level, window, options)) return *done;
  if (level > 0 && !options.decimate && source)
    if (auto* jpx = dynamic_cast<Filters::JPXDecode*>(source.get()))
      if (std::optional<bool> done = DecodeScaledJpx(*jpx, source, level, window, options)) return *done;
  return DecodeWhole(std::move(source), level, window, options);
}

std::optional<bool> ReducedImage::DecodeScaledJpeg(Filters::DCTDecode& dct, std::unique_ptr<Filters::Filter>& source,
                                                   int level, const ImageWindow& window, const Options& options) {
  const ImageRowSetup& setup = m_conv.GetSetup();
  const UInt32 w = UInt32(setup.width), h = UInt32(setup.height);
  if (!ScalesInTheDecoder(setup)) return std::nullopt;
  const int k = std::min(level, 3);
  const UInt32 denominator = UInt32(1) << k;
  dct.SetScale(denominator, w, h, UInt32(setup.comps));
  try {
    dct.GetOutputComponents();
  } catch (const Common::Exception& e) {
    // What the first read would have met: no rows, and the reason.
    Begin(level, window, options);
    FillRows(0, m_height);
    m_error = e.GetMessage();
    return true;
  }
  // Not taken: decoded whole from the decoder as started.
  if (dct.GetScale() != denominator) return std::nullopt;
  return DecodeScaledRest(source, k, level, window, options, 0);
}

std::optional<bool> ReducedImage::DecodeScaledJpx(Filters::JPXDecode& jpx, std::unique_ptr<Filters::Filter>& source,
                                                  int level, const ImageWindow& window, const Options& options) {
  const ImageRowSetup& setup = m_conv.GetSetup();
  const UInt32 w = UInt32(setup.width), h = UInt32(setup.height);
  if (!ScalesInTheDecoder(setup)) return std::nullopt;
  // The code stream's resolutions give the halvings, as far as the data
  // has them. Each is a low-pass lying up to (2^k - 1) / 2 samples off the
  // centre of the block it stands for: past 1/8, box means are closer.
  for (int k = std::min(level, 3); k >= 1; --k) {
    const UInt32 d = UInt32(1) << k;
    if (jpx.SetReduction(k, Int32((w + d - 1) / d), Int32((h + d - 1) / d)))
      return DecodeScaledRest(source, k, level, window, options, (double(d) - 1) / 2);
  }
  return std::nullopt;
}

bool ReducedImage::DecodeScaledRest(std::unique_ptr<Filters::Filter>& source, int k, int level,
                                    const ImageWindow& window, const Options& options, double offset) {
  const ImageRowSetup& setup = m_conv.GetSetup();
  const UInt32 w = UInt32(setup.width), h = UInt32(setup.height);
  const UInt32 denominator = UInt32(1) << k;
  // The rest of the reduction from the scaled rows, placed where the
  // whole-size decode would place its own.
  ImageRowSetup scaled = setup;
  scaled.width = Int32((w + denominator - 1) / denominator);
  scaled.height = Int32((h + denominator - 1) / denominator);
  ReducedImage inner(scaled, m_conv.GetLayout());
  auto up = [denominator](UInt32 v, UInt32 limit) {
    return UInt32((UInt64(std::min(v, limit)) + denominator - 1) / denominator);
  };
  const ImageWindow scaled_window{window.x0 / denominator, window.y0 / denominator, up(window.x1, w),
                                  up(window.y1, h)};
  const bool ok = inner.DecodeWhole(std::move(source), level - k, scaled_window, options);
  const UInt32 pb = m_conv.GetPixelBytes();
  // Scaled rows laid out as this level's own are taken as they are.
  const Geometry g = Place(w, h, level, window);
  const bool same = inner.m_storage == Storage::kPixels && inner.m_pixels && inner.m_width == g.width &&
                    inner.m_height == g.height && inner.m_stride == UInt64(g.width) * pb;
  Options taking = options;
  if (same)
    taking.allocate = [&inner](UInt64) { return inner.m_pixels; };
  Begin(level, window, taking);
  if (same && m_pixels == inner.m_pixels) {
    m_decoded_rows = UInt32(std::min<UInt64>(h, UInt64(inner.m_decoded_rows) * denominator));
    m_error = inner.m_error;
    m_sample_offset = offset;
    return ok;
  }
  const UInt32 rows = std::min(m_height, inner.m_height);
  const UInt32 cols = std::min(m_width, inner.m_width);
  for (UInt32 y = 0; y < rows && cols > 0; ++y) {
    Byte* out = m_pixels.get() + UInt64(y) * m_stride;
    std::memcpy(out, inner.m_pixels.get() + UInt64(y) * inner.m_stride, size_t(cols) * pb);
    // A column the scaled rows lack repeats the last one.
    for (UInt32 x = cols; x < m_width; ++x) std::memcpy(out + UInt64(x) * pb, out + UInt64(cols - 1) * pb, pb);
  }
  FillRows(cols > 0 ? rows : 0, m_height);
  m_decoded_rows = UInt32(std::min<UInt64>(h, UInt64(inner.m_decoded_rows) * denominator));
  m_error = inner.m_error;
  m_sample_offset = offset;
  return ok;
}

bool ReducedImage::DecodeWhole(std::unique_ptr<Filters::Filter> source, int level, const ImageWindow& window,
                               const Options& options) {
  const UInt32 w = UInt32(m_conv.GetSetup().width);
  const UInt32 h = UInt32(m_conv.GetSetup().height);
  const UInt32 pb = m_conv.GetPixelBytes();
  const UInt32 ch = m_conv.GetColorChannels();
  const bool alpha = m_conv.HasAlpha();
  const UInt64 packed_row = m_conv.GetPackedRowBytes();
  const UInt64 out_row = m_conv.GetOutputRowBytes();
  const UInt32 block = UInt32(1) << level;
  const bool summing = level > 0 && !options.decimate;
  // A 1-bit image of one component has two pixels: a block's sums follow
  // from the count of its set bits.
  const bool bilevel = m_conv.GetSetup().bpc == 1 && m_conv.GetSetup().comps == 1 && pb <= 8 && w > 0 && h > 0;
  Storage storage = Storage::kPixels;
  if (bilevel) {
    std::vector<Byte> packed(size_t(packed_row), 0);
    std::vector<Byte> row(static_cast<size_t>(out_row));
    m_conv.ConvertRow(packed.data(), row.data());
    std::memcpy(m_bit_pixel[0], row.data(), pb);
    packed[0] = 0x80;
    m_conv.ConvertRow(packed.data(), row.data());
    std::memcpy(m_bit_pixel[1], row.data(), pb);
    if (options.compact_bilevel && level == 0) {
      storage = Storage::kBits;
    } else if (options.compact_bilevel && summing && level == 1 && pb == 1) {
      // Half the bytes of one per pixel: a 2 by 2 block has few counts.
      storage = Storage::kCounts;
    } else if (options.compact_bilevel && summing && pb > 1 && (!alpha || m_bit_pixel[0][ch] == m_bit_pixel[1][ch])) {
      // The bytes that differ between the two pixels must differ alike
      // (a gray in colour bytes), so that one byte holds every mean.
      int varying = -1;
      bool alike = true;
      for (UInt32 c = 0; c < pb; ++c) {
        m_gray_pixel[c] = m_bit_pixel[0][c];
        m_gray_byte[c] = m_bit_pixel[0][c] != m_bit_pixel[1][c];
        if (!m_gray_byte[c]) continue;
        if (varying < 0) varying = int(c);
        alike = alike && m_bit_pixel[0][c] == m_bit_pixel[0][varying] && m_bit_pixel[1][c] == m_bit_pixel[1][varying];
      }
      if (alike) storage = Storage::kGray;
    }
  }
  // An 8-bit gray held one byte a pixel: each sample's byte, and the
  // pixel the bytes stand for.
  std::array<Byte, 256> gray_of{};
  bool gray8 = false;
  std::vector<UInt32> sample_pixels;
  if (options.compact_gray && !bilevel && level == 0 && alpha && pb == 4 && m_conv.SamplePixels(sample_pixels)) {
    Byte first[4];
    std::memcpy(first, &sample_pixels[0], 4);
    bool varies[4] = {};
    for (const UInt32 word : sample_pixels) {
      Byte q[4];
      std::memcpy(q, &word, 4);
      for (UInt32 c = 0; c < 4; ++c) varies[c] = varies[c] || q[c] != first[c];
    }
    // Opaque, and the bytes that vary equal in every pixel.
    bool alike = first[3] == 255 && !varies[3];
    const UInt32 at = varies[0] ? 0 : varies[1] ? 1 : 2;
    for (UInt32 v = 0; v < 256 && alike; ++v) {
      Byte q[4];
      std::memcpy(q, &sample_pixels[v], 4);
      for (UInt32 c = 0; c < 3; ++c) alike = alike && (!varies[c] || q[c] == q[at]);
      gray_of[v] = q[at];
    }
    if (alike) {
      for (UInt32 c = 0; c < 4; ++c) {
        m_gray_pixel[c] = first[c];
        m_gray_byte[c] = varies[c];
      }
      storage = Storage::kGray;
      gray8 = true;
    }
  }
  bool gray_identity = gray8;
  for (UInt32 v = 0; v < 256 && gray_identity; ++v) gray_identity = gray_of[v] == v;
  {
    const Byte ink = IsRGBFamily(m_conv.GetLayout()) ? 255 : 0;
    std::memset(m_fill_pixel, 0, sizeof m_fill_pixel);
    std::memset(m_fill_pixel, ink, std::min<UInt32>(ch, sizeof m_fill_pixel));
  }
  Begin(level, window, options, storage);
  Geometry g = Place(w, h, level, window);
  g.x0 = m_window.x0;
  if (m_width == 0 || m_height == 0) return true;
  if (!source) {
    FillRows(0, m_height);
    m_error = "Image has no data";
    return false;
  }

  // Per reduced pixel: the channel sums (colour weighted by alpha when
  // there is alpha), then the plain colour sums for blocks with no alpha;
  // for a 1-bit image, the count of set bits.
  const UInt32 nsum = !summing ? 0 : bilevel ? 1 : pb + (alpha ? ch : 0);
  const UInt32 slice_rows = UInt32(std::clamp<UInt64>(
      std::min<UInt64>(std::max(1u, options.slice_rows), kSliceBudget / std::max<UInt64>(packed_row, 1)), 1,
      UINT32_MAX));

  struct Slice {
    UInt32 first = 0;
    UInt32 rows = 0;
    UInt32 r0 = 0;       // first reduced row touched
    UInt32 r_count = 0;  // reduced rows touched
    std::unique_ptr<Byte[]> packed;  // not cleared: read over, or cleared where short
    UInt64 packed_size = 0;
    std::vector<UInt64> sums;
  };

  // Every row read: a Flate stream may then be inflated in one step.
  if (g.y1 >= h) Filters::ExpectWholeData(source.get(), packed_row * h);
  const bool codec_source = dynamic_cast<Filters::DCTDecode*>(source.get()) != nullptr ||
                            dynamic_cast<Filters::JPXDecode*>(source.get()) != nullptr ||
                            dynamic_cast<Filters::JBIG2Decode*>(source.get()) != nullptr ||
                            dynamic_cast<Filters::CCITTFaxDecode*>(source.get()) != nullptr;
  Filters::FilterReader reader(source.get());
  UInt32 next_row = 0;
  bool ended = false;
  std::string read_error;
  SliceErrors errors;
  const ImageRowConverter& conv = m_conv;
  Byte* pixels = m_pixels.get();
  const UInt64 stride = m_stride;

  // The reduced row being summed across slices, and how many full-size
  // rows it has so far.
  std::vector<UInt64> carry(summing ? size_t(m_width) * nsum : 0);
  Int64 carry_row = -1;
  UInt32 carry_rows = 0;
  UInt32 finished_rows = 0;

  // The sums of a block of a 1-bit image from its count of set bits.
  const UInt32 full_sums = pb + (alpha ? ch : 0);
  auto bilevel_sums = [&](UInt64 ones, UInt64 count, UInt64* s) {
    const UInt64 n[2] = {count - ones, ones};
    for (UInt32 c = 0; c < full_sums; ++c) s[c] = 0;
    for (int v = 0; v < 2; ++v) {
      const Byte* q = m_bit_pixel[v];
      if (alpha) {
        for (UInt32 c = 0; c < ch; ++c) {
          s[c] += n[v] * q[c] * q[ch];
          s[pb + c] += n[v] * q[c];
        }
        s[ch] += n[v] * q[ch];
      } else {
        for (UInt32 c = 0; c < pb; ++c) s[c] += n[v] * q[c];
      }
    }
  };
  const int gray_at = [&] {
    for (UInt32 c = 0; c < pb; ++c)
      if (m_gray_byte[c]) return int(c);
    return 0;
  }();

  // One reduced pixel from its block's sums and sample count.
  auto mean = [&](const UInt64* s, UInt64 count, Byte* p) { BlockMean(s, count, pb, ch, alpha, p); };
  auto bilevel_mean = [&](UInt64 ones, UInt64 count, Byte* p) {
    UInt64 from_bits[2 * 8];
    bilevel_sums(ones, count, from_bits);
    mean(from_bits, count, p);
  };
  // Whole blocks of a 1-bit image take their pixel from a table by count.
  const UInt64 whole = UInt64(block) * block;
  std::vector<Byte> by_count;
  if (bilevel && summing && level <= 8) {
    by_count.resize(size_t(whole + 1) * pb);
    for (UInt64 n = 0; n <= whole; ++n) bilevel_mean(n, whole, &by_count[size_t(n) * pb]);
  }

  // The same for kGray storage: the varying byte only.
  std::vector<Byte> gray_by_count;
  if (!by_count.empty() && storage == Storage::kGray) {
    gray_by_count.resize(size_t(whole + 1));
    for (UInt64 n = 0; n <= whole; ++n) gray_by_count[size_t(n)] = by_count[size_t(n) * pb + size_t(gray_at)];
  }
  // Halved pixels of the common layouts are made from row pairs in the
  // slice that holds both (slices start on even rows); deeper levels up to
  // blocks of 64 × 64 from 32-bit sums of each block row, made within the
  // slice that holds it, in a buffer each worker keeps.
  const bool halving = summing && !bilevel && level == 1 && slice_rows % 2 == 0 && HalvesRows(pb, ch, alpha);
  const bool block_rows =
      summing && !bilevel && level >= 2 && level <= 6 && slice_rows % block == 0 && HalvesRows(pb, ch, alpha);
  // Columns of whole blocks.
  const UInt32 whole_columns = std::min(m_width, (g.x1 - g.x0) >> level);

  // kCounts: a block of `count` samples (4, 2 or 1) with `ones` set.
  auto count_code = [](UInt64 ones, UInt64 count) -> UInt32 {
    return UInt32(count == 4 ? ones : count == 2 ? 5 + ones : 8 + ones);
  };
  if (storage == Storage::kCounts) {
    for (const UInt64 count : {UInt64(4), UInt64(2), UInt64(1)})
      for (UInt64 ones = 0; ones <= count; ++ones) {
        Byte p[8];
        bilevel_mean(ones, count, p);
        m_count_pixel[count_code(ones, count)] = p[0];
      }
  }

  auto finish_row = [&](UInt32 r, const UInt64* sums, UInt32 rows) {
    Byte* out = pixels + UInt64(r) * stride;
    if (m_storage == Storage::kCounts) {
      // Whole bytes: two pixels each. A whole block's code is its count.
      UInt32 ox = 0;
      if (rows == block) {
        const UInt32 end = whole_columns & ~1u;
        for (; ox < end; ox += 2) out[ox / 2] = Byte(sums[ox] | sums[ox + 1] << 4);
      }
      for (; ox < m_width; ox += 2) {
        UInt32 codes = 0;
        for (UInt32 k = 0; k < 2 && ox + k < m_width; ++k) {
          const UInt64 bw = std::min<UInt64>(block, g.x1 - (g.x0 + UInt64(ox + k) * block));
          codes |= count_code(sums[ox + k], bw * rows) << (4 * k);
        }
        out[ox / 2] = Byte(codes);
      }
      finished_rows = std::max(finished_rows, r + 1);
      return;
    }
    UInt32 ox = 0;
    if (rows == block && !by_count.empty()) {
      if (!gray_by_count.empty() || pb == 1) {
        // One byte per pixel: no copy call per pixel.
        // The bounds are local: a byte store could alias the captured ones.
        const Byte* table = !gray_by_count.empty() ? gray_by_count.data() : by_count.data();
        const UInt32 end = whole_columns;
        for (UInt32 x = 0; x < end; ++x) out[x] = table[sums[x]];
        ox = end;
      } else {
        for (; ox < whole_columns; ++ox) std::memcpy(out + UInt64(ox) * pb, &by_count[size_t(sums[ox]) * pb], pb);
      }
    }
    for (; ox < m_width; ++ox) {
      const UInt64 bw = std::min<UInt64>(block, g.x1 - (g.x0 + UInt64(ox) * block));
      const UInt64 count = bw * rows;
      const UInt64* s = sums + UInt64(ox) * nsum;
      Byte pixel[8];
      Byte* p = m_storage == Storage::kGray ? pixel : out + UInt64(ox) * pb;
      if (count == 0) continue;
      if (!bilevel)
        mean(s, count, p);
      else if (count == whole && !by_count.empty())
        std::memcpy(p, &by_count[size_t(s[0]) * pb], pb);
      else
        bilevel_mean(s[0], count, p);
      if (m_storage == Storage::kGray) out[ox] = pixel[gray_at];
    }
    finished_rows = std::max(finished_rows, r + 1);
  };

  auto read_stage = [&](SliceFlow& fc) -> Slice* {
    if (ended || next_row >= g.y1 || errors.Failed()) {
      fc.stop();
      return nullptr;
    }
    try {
      // Rows above the window are read and dropped.
      if (next_row < g.y0) {
        std::vector<Byte> drop(size_t(std::min<UInt64>(packed_row * (g.y0 - next_row), UInt64(4) << 20)));
        UInt64 left = packed_row * (g.y0 - next_row);
        while (left > 0) {
          const UInt32 chunk = UInt32(std::min<UInt64>(left, drop.size()));
          const UInt32 n = reader.Read(drop.data(), chunk);
          left -= n;
          if (n < chunk) break;
        }
        const UInt64 got = packed_row * (g.y0 - next_row) - left;
        if (left > 0) {
          next_row += UInt32((got + packed_row - 1) / packed_row);
          ended = true;
          fc.stop();
          return nullptr;
        }
        next_row = g.y0;
      }
    } catch (const Common::Exception& e) {
      read_error = e.GetMessage();
      ended = true;
      fc.stop();
      return nullptr;
    }
    auto s = std::make_unique<Slice>();
    s->first = next_row;
    const UInt32 want = std::min(slice_rows, g.y1 - next_row);
    s->packed_size = packed_row * want;
    s->packed.reset(new Byte[size_t(s->packed_size)]);
    UInt64 got = 0;
    try {
      while (got < s->packed_size) {
        const UInt32 chunk = UInt32(std::min<UInt64>(s->packed_size - got, 1u << 30));
        const UInt32 n = reader.Read(s->packed.get() + got, chunk);
        got += n;
        if (n < chunk) break;
      }
    } catch (const Common::Exception& e) {
      read_error = e.GetMessage();
    }
    if (got < s->packed_size) {
      ended = true;
      // A partial row keeps its samples; the rest reads as zero.
      s->rows = UInt32((got + packed_row - 1) / packed_row);
      std::memset(s->packed.get() + got, 0, size_t(s->packed_size - got));
    } else {
      s->rows = want;
    }
    next_row += s->rows;
    if (s->rows == 0) {
      fc.stop();
      return nullptr;
    }
    s->r0 = (s->first - g.y0) >> level;
    s->r_count = ((s->first + s->rows - 1 - g.y0) >> level) - s->r0 + 1;
    return s.release();
  };

  auto convert_stage = [&](Slice* raw) -> Slice* {
    std::unique_ptr<Slice> s(raw);
    if (errors.Failed()) return nullptr;
    try {
      if (options.on_slice) options.on_slice(s->first, s->rows);
      thread_local std::vector<Byte> row;
      if (row.size() < out_row) row.resize(size_t(out_row));
      if (halving) {
        // Level 1 from each pair of rows as they are converted: no sums.
        thread_local std::vector<Byte> pair;
        if (pair.size() < 2 * out_row) pair.resize(size_t(2 * out_row));
        for (UInt32 i = 0; i < s->rows; i += 2) {
          const Byte* src = s->packed.get() + UInt64(i) * packed_row;
          const bool two = i + 1 < s->rows;
          conv.ConvertRow(src, pair.data());
          if (two) conv.ConvertRow(src + packed_row, pair.data() + out_row);
          const UInt32 r = (s->first + i - g.y0) >> 1;
          HalveRows(pair.data() + UInt64(g.x0) * pb, two ? pair.data() + out_row + UInt64(g.x0) * pb : nullptr,
                    g.x1 - g.x0, m_width, pb, alpha, pixels + UInt64(r) * stride);
        }
        return s.release();
      }
      if (block_rows) {
        // A block row's opaque rows are summed down each sample column in
        // 16-bit lanes (at most 64 rows of 255), and each block's means
        // taken from its columns' sums: weighing every sample by 255 scales
        // both terms of the weighted mean alike, so the bytes are what the
        // weighted sums give. Once a row of the block row has a pixel that
        // is not opaque, the block row goes on in the weighted 32-bit sums,
        // which take the columns summed so far exactly.
        thread_local std::vector<UInt32> acc;
        thread_local std::vector<UInt16> columns;
        const UInt64 n = g.x1 - g.x0;
        const size_t values = size_t(n * pb);
        columns.assign(values, 0);
        bool weighted = false;
        UInt32 rows_in = 0;
        // The sums of block ox from the column sums: its plain sums, and
        // for alpha layouts the weighted ones (255 times) and alpha.
        auto column_sums = [&](UInt32 ox, UInt64* sums) {
          const UInt64 bx = UInt64(ox) << level;
          const UInt64 bx1 = std::min<UInt64>(bx + block, n);
          UInt64 plain[8] = {};
          for (const UInt16* c = columns.data() + bx * pb; c < columns.data() + bx1 * pb; c += pb)
            for (UInt32 k = 0; k < pb; ++k) plain[k] += c[k];
          if (!alpha) {
            for (UInt32 k = 0; k < pb; ++k) sums[k] = plain[k];
            return;
          }
          for (UInt32 k = 0; k < ch; ++k) {
            sums[k] = 255 * plain[k];
            sums[pb + k] = plain[k];
          }
          sums[ch] = plain[ch];
        };
        for (UInt32 i = 0; i < s->rows; ++i) {
          conv.ConvertRow(s->packed.get() + UInt64(i) * packed_row, row.data());
          const Byte* r0 = row.data() + UInt64(g.x0) * pb;
          if (!weighted && alpha) {
            Byte all = 255;
            for (UInt64 x = 0; x < n; ++x) all &= r0[x * pb + ch];
            if (all != 255) {
              weighted = true;
              acc.assign(size_t(m_width) * nsum, 0);
              if (rows_in > 0) {
                for (UInt32 ox = 0; ox < m_width; ++ox) {
                  UInt64 sums[16] = {};
                  column_sums(ox, sums);
                  for (UInt32 k = 0; k < nsum; ++k) acc[size_t(ox) * nsum + k] = UInt32(sums[k]);
                }
              }
            }
          }
          if (weighted) {
            AddRowToBlocks32(r0, acc.data(), m_width, n, level, pb, alpha);
          } else {
            UInt16* c = columns.data();
            for (size_t k = 0; k < values; ++k) c[k] = UInt16(c[k] + r0[k]);
          }
          ++rows_in;
          const UInt32 r = (s->first + i - g.y0) >> level;
          if (i + 1 < s->rows && ((s->first + i + 1 - g.y0) >> level) == r) continue;
          // The block row is complete (or the data ends): its means.
          Byte* out = pixels + UInt64(r) * stride;
          UInt32 ox = 0;
          if (!weighted && rows_in == block) {
            // Whole blocks, every pixel opaque (or one byte without alpha):
            // the mean of each plain sum over a power of two, rounded half
            // up, which BlockMean gives from the weighted sums.
            const UInt32 whole_blocks = UInt32(std::min<UInt64>(m_width, n >> level));
            const UInt32 shift = UInt32(2 * level);
            const UInt32 half = UInt32(1) << (shift - 1);
            const UInt32 span = UInt32(block * pb);
            for (; ox < whole_blocks; ++ox) {
              const UInt16* c = columns.data() + UInt64(ox) * span;
              Byte* o = out + UInt64(ox) * pb;
              if (pb == 4) {
                UInt32 t0 = 0, t1 = 0, t2 = 0, t3 = 0;
                for (UInt32 k = 0; k < span; k += 4) {
                  t0 += c[k];
                  t1 += c[k + 1];
                  t2 += c[k + 2];
                  t3 += c[k + 3];
                }
                o[0] = Byte((t0 + half) >> shift);
                o[1] = Byte((t1 + half) >> shift);
                o[2] = Byte((t2 + half) >> shift);
                o[3] = Byte((t3 + half) >> shift);
              } else {
                for (UInt32 k = 0; k < pb; ++k) {
                  UInt32 t = 0;
                  for (UInt32 j = k; j < span; j += pb) t += c[j];
                  o[k] = Byte((t + half) >> shift);
                }
              }
            }
          }
          for (; ox < m_width; ++ox) {
            UInt64 sums[16] = {};
            if (weighted) {
              const UInt32* a = acc.data() + UInt64(ox) * nsum;
              for (UInt32 k = 0; k < nsum; ++k) sums[k] = a[k];
            } else {
              column_sums(ox, sums);
            }
            const UInt64 bw = std::min<UInt64>(block, n - (UInt64(ox) << level));
            BlockMean(sums, bw * rows_in, pb, ch, alpha, out + UInt64(ox) * pb);
          }
          std::memset(columns.data(), 0, values * sizeof(UInt16));
          weighted = false;
          rows_in = 0;
        }
        return s.release();
      }
      if (summing) s->sums.assign(size_t(s->r_count) * m_width * nsum, 0);
      // A 1-bit image reduced by 2, 4 or 8: the rows of each reduced row
      // are counted together, whole bytes at a time.
      const bool grouped = bilevel && summing && level <= 3;
      for (UInt32 i = 0; grouped && i < s->rows;) {
        const UInt32 r = (s->first + i - g.y0) >> level;
        const Byte* group[8];
        UInt32 m = 0;
        for (; i < s->rows && ((s->first + i - g.y0) >> level) == r; ++i)
          group[m++] = s->packed.get() + UInt64(i) * packed_row;
        UInt64* counts = s->sums.data() + UInt64(r - s->r0) * m_width;
        if (level == 1) CountBlockBits<1>(group, m, g.x0, g.x1, m_width, counts);
        if (level == 2) CountBlockBits<2>(group, m, g.x0, g.x1, m_width, counts);
        if (level == 3) CountBlockBits<3>(group, m, g.x0, g.x1, m_width, counts);
      }
      for (UInt32 i = 0; !grouped && i < s->rows; ++i) {
        const UInt32 y = s->first + i;
        const UInt32 r = (y - g.y0) >> level;
        const Byte* src = s->packed.get() + UInt64(i) * packed_row;
        if (storage == Storage::kBits) {
          std::memcpy(pixels + UInt64(r) * stride, src + g.x0 / 8, size_t(stride));
          continue;
        }
        if (gray8) {
          Byte* out = pixels + UInt64(r) * stride;
          const Byte* in = src + g.x0;
          if (gray_identity)
            std::memcpy(out, in, m_width);
          else
            for (UInt32 x = 0; x < m_width; ++x) out[x] = gray_of[in[x]];
          continue;
        }
        if (bilevel && summing) {
          // Levels 1 to 3 were counted above, a reduced row at a time.
          UInt64* counts = s->sums.data() + UInt64(r - s->r0) * m_width;
          for (UInt32 ox = 0; ox < m_width; ++ox) {
            const UInt64 bx = g.x0 + (UInt64(ox) << level);
            counts[ox] += OnesIn(src, bx, std::min<UInt64>(bx + block, g.x1));
          }
          continue;
        }
        if (level == 0 && g.x0 == 0 && stride == out_row) {
          // A whole row of the image: converted in place.
          conv.ConvertRow(src, pixels + UInt64(r) * stride);
          continue;
        }
        conv.ConvertRow(src, row.data());
        if (level == 0) {
          std::memcpy(pixels + UInt64(r) * stride, row.data() + UInt64(g.x0) * pb, size_t(stride));
        } else if (!summing) {
          const UInt32 start = g.y0 + (r << level);
          const UInt32 bh = std::min(block, g.y1 - start);
          if (y != start + std::min(block / 2, bh - 1)) continue;
          Byte* out = pixels + UInt64(r) * stride;
          for (UInt32 ox = 0; ox < m_width; ++ox)
            std::memcpy(out + UInt64(ox) * pb, row.data() + CentreColumn(ox, g.x0, g.x1, level) * pb, pb);
        } else {
          AddBlockSums(row.data(), s->sums.data() + UInt64(r - s->r0) * m_width * nsum, m_width, g.x0, g.x1, level,
                       pb, ch, alpha);
        }
      }
    } catch (...) {
      errors.RecordCurrent();
    }
    return s.release();
  };

  // Reduced rows shared by two slices are summed here, in slice order, so
  // the result is the same on any number of threads.
  auto merge_stage = [&](Slice* raw) {
    std::unique_ptr<Slice> s(raw);
    if (!s || errors.Failed() || !summing) return;
    if (halving || block_rows) {
      finished_rows = std::max(finished_rows, s->r0 + s->r_count);
      return;
    }
    const UInt32 slice_end = s->first + s->rows;
    for (UInt32 i = 0; i < s->r_count; ++i) {
      const UInt32 r = s->r0 + i;
      const UInt32 start = g.y0 + (r << level);
      const UInt32 end = std::min(g.y1, start + block);
      const UInt32 rows = std::min(end, slice_end) - std::max(start, s->first);
      const UInt64* part = s->sums.data() + UInt64(i) * m_width * nsum;
      if (start >= s->first && end <= slice_end) {
        // The slice holds the whole block row.
        finish_row(r, part, rows);
        continue;
      }
      if (carry_row != Int64(r)) {
        std::copy(part, part + size_t(m_width) * nsum, carry.begin());
        carry_row = r;
        carry_rows = 0;
      } else {
        for (size_t k = 0; k < carry.size(); ++k) carry[k] += part[k];
      }
      carry_rows += rows;
      if (slice_end >= end) {
        finish_row(r, carry.data(), carry_rows);
        carry_row = -1;
      }
    }
  };

  // Reduced from cheap pixels, the rows cost little more than reading them,
  // which is serial: other threads would only add waking and waiting.
  // So are cheap pixels from an image codec at any size: the read stage
  // decodes them (a band of JPEG 2000 at a time, a JPEG's scan lines), and
  // the workers would spin through it for slices that take them no time.
  const UInt64 rows_pixels = UInt64(w) * g.y1;
  const bool serial =
      options.threads <= 0 &&
      (rows_pixels < kParallelPixels ||
       (m_conv.IsCheapPerPixel() && (level >= 1 || rows_pixels < kParallelCheapPixels || codec_source)));
  const UInt64 parts = std::min<UInt64>((UInt64(h) + slice_rows - 1) / slice_rows,
                                         (rows_pixels + kPixelsPerThread - 1) / kPixelsPerThread);
  const int run_threads = serial ? 1 : ThreadsForSlices(options.threads, parts);
  RunSlices<Slice>(run_threads, read_stage, convert_stage, merge_stage);
  m_decoded_rows = std::min(next_row, h);
  if (errors.Failed()) {
    m_error = errors.Message();
    FillRows(0, m_height);
    return false;
  }
  // Rows that came from the data; the rest are no ink.
  UInt32 written = 0;
  if (summing) {
    if (carry_row >= 0) finish_row(UInt32(carry_row), carry.data(), carry_rows);
    written = finished_rows;
  } else if (m_decoded_rows > g.y0) {
    const UInt32 got = m_decoded_rows - g.y0;
    if (level == 0) {
      written = std::min(got, m_height);
    } else {
      // A decimated row is there when its centre row was read.
      while (written < m_height) {
        const UInt32 start = g.y0 + (written << level);
        const UInt32 bh = std::min(block, g.y1 - start);
        if (start + std::min(block / 2, bh - 1) >= m_decoded_rows) break;
        ++written;
      }
    }
  }
  FillRows(written, m_height);
  if (!read_error.empty()) m_error = read_error;
  return true;
}

namespace {

// Per divisor d of 1..255, ceil(2^31 / d) (at most 2^31, so 32 bits hold
// it): for every n below 2^17, (n × that) >> 31 is n / d, since n times the
// rounding (below d) stays below 2^31.
alignas(64) constexpr std::array<UInt32, 256> kReciprocals = [] {
  std::array<UInt32, 256> r{};
  for (UInt64 d = 1; d < 256; ++d) r[d] = UInt32(((UInt64(1) << 31) + d - 1) / d);
  return r;
}();

#if defined(__x86_64__)
// RemoveMatte on a row of four-byte pixels of three channels, eight pixels
// a step with the same arithmetic; returns the pixels done.
__attribute__((target("avx2"))) UInt32 RemoveMatteRow8(Byte* p, const Byte* a, UInt32 width, const Byte* matte) {
  const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi32(255);
  const __m256i low = _mm256_set1_epi32(0xFF);
  UInt32 x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i av = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + x)));
    const __m256i keep = _mm256_or_si256(_mm256_cmpeq_epi32(av, zero), _mm256_cmpeq_epi32(av, full));
    if (_mm256_movemask_epi8(keep) == -1) continue;
    Byte* at = p + UInt64(x) * 4;
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i reciprocal = _mm256_i32gather_epi32(reinterpret_cast<const int*>(kReciprocals.data()), av, 4);
    const __m256i reciprocal_odd = _mm256_srli_epi64(reciprocal, 32);
    const __m256i half = _mm256_srli_epi32(av, 1);
    __m256i out = _mm256_and_si256(px, _mm256_set1_epi32(Int32(0xFF000000u)));
    for (int c = 0; c < 3; ++c) {
      const __m256i ch = _mm256_and_si256(_mm256_srli_epi32(px, 8 * c), low);
      const __m256i m = _mm256_set1_epi32(matte[c]);
      const __m256i above = _mm256_cmpgt_epi32(m, ch);  // c < m
      const __m256i n = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_abs_epi32(_mm256_sub_epi32(ch, m)), full), half);
      // (n × reciprocal) >> 31 lane by lane: even lanes, then odd ones.
      const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, reciprocal), 31);
      const __m256i odd = _mm256_slli_epi64(
          _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), reciprocal_odd), 31), 32);
      const __m256i q = _mm256_blend_epi32(even, odd, 0xAA);
      __m256i v = _mm256_blendv_epi8(_mm256_add_epi32(m, q), _mm256_sub_epi32(m, q), above);
      v = _mm256_max_epi32(_mm256_min_epi32(v, full), zero);
      out = _mm256_or_si256(out, _mm256_slli_epi32(v, 8 * c));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_blendv_epi8(out, px, keep));
  }
  return x;
}
#endif

}  // namespace

UInt32 DivideByAlpha(UInt32 n, UInt32 alpha) { return UInt32((UInt64(n) * kReciprocals[alpha & 255]) >> 31); }

void RemoveMatte(Byte* pixels, UInt32 width, UInt32 height, UInt64 stride, UInt32 pixel_bytes, UInt32 channels,
                 const Byte* alpha, UInt64 alpha_stride, const Byte* matte) {
  // m + ((c - m) × 255 ± a / 2) / a with the quotient taken toward 0: the
  // distance from the matte, rounded, divided by multiplying.
  auto unmatte = [](Byte& c, int m, UInt32 half, UInt64 reciprocal) {
    const UInt32 d = c >= m ? UInt32(c - m) : UInt32(m - c);
    const int q = int((UInt64(d * 255 + half) * reciprocal) >> 31);
    c = Byte(std::clamp(c >= m ? m + q : m - q, 0, 255));
  };
  const int m0 = channels > 0 ? matte[0] : 0, m1 = channels > 1 ? matte[1] : 0, m2 = channels > 2 ? matte[2] : 0;
  for (UInt32 y = 0; y < height; ++y) {
    Byte* p = pixels + UInt64(y) * stride;
    const Byte* a = alpha + UInt64(y) * alpha_stride;
    if (channels == 3 && pixel_bytes == 4) {
      UInt32 x = 0;
#if defined(__x86_64__)
      static const bool avx2 = __builtin_cpu_supports("avx2");
      if (avx2) x = RemoveMatteRow8(p, a, width, matte);
#endif
      for (; x < width; ++x) {
        const UInt32 av = a[x];
        if (av == 0 || av == 255) continue;
        const UInt32 half = av / 2;
        const UInt64 reciprocal = kReciprocals[av];
        Byte* q = p + UInt64(x) * 4;
        unmatte(q[0], m0, half, reciprocal);
        unmatte(q[1], m1, half, reciprocal);
        unmatte(q[2], m2, half, reciprocal);
      }
      continue;
    }
    for (UInt32 x = 0; x < width; ++x, p += pixel_bytes) {
      const UInt32 av = a[x];
      if (av == 0 || av == 255) continue;
      for (UInt32 c = 0; c < channels; ++c) unmatte(p[c], matte[c], av / 2, kReciprocals[av]);
    }
  }
}

}  // namespace PDF
}  // namespace kyv
