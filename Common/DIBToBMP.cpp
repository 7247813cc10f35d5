/*
 * Rebuilds a metafile bitmap as a BMP file in one buffer. BuildBMPFromDIB reads the header,
 * settles the colour table or masks, computes the source and output sizes, and then allocates and
 * fills the file with one branch per pixel format. The pixel loops do not test bounds, so the size
 * checks must stay ahead of them. The caller's palette cache carries colour tables from one
 * picture to the next, which makes the order of calls matter. ExpandMonochromeBits does the 1-bit
 * case and can also be called directly.
 */
#include "Common/DIBToBMP.h"

#include <algorithm>
#include <cstring>

namespace kyv {
namespace PDF {
namespace EMF {

namespace {

// The masked header is the 40-byte one plus four 4-byte masks.
constexpr UInt32 kFileHeaderBytes = 14;
constexpr UInt32 kInfoHeaderBytes = 40;
constexpr UInt32 kMaskedHeaderBytes = 56;
// No BMP file grows beyond what an aligned buffer may hold.
constexpr UInt64 kMaxFileBytes = 0xFFFFF000u;
// One above the largest size allowed, so a capped product stands apart from a valid one. It still
// fits in 32 bits.
constexpr UInt64 kTooBig = kMaxFileBytes + 1;
constexpr Int32 kDefaultResolution = 2835;  // pixels per metre, 72 per inch
constexpr UInt32 kBiRGB = 0;
constexpr UInt32 kBiBitfields = 3;

UInt16 ReadU16(const UInt8* p) noexcept { return static_cast<UInt16>(p[0] | (p[1] << 8)); }
UInt32 ReadU32(const UInt8* p) noexcept {
  return static_cast<UInt32>(p[0]) | (static_cast<UInt32>(p[1]) << 8) |
         (static_cast<UInt32>(p[2]) << 16) | (static_cast<UInt32>(p[3]) << 24);
}
void WriteU16(UInt8* p, UInt32 v) noexcept {
  p[0] = static_cast<UInt8>(v);
  p[1] = static_cast<UInt8>(v >> 8);
}
void WriteU32(UInt8* p, UInt32 v) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<UInt8>(v >> (8 * i));
}

// a * b, or kTooBig when the product passes the cap (no wrap for any inputs
// below 2^32 each).
UInt64 MulCapped(UInt64 a, UInt64 b) noexcept {
  if (a == 0 || b == 0) return 0;
  // Dividing first keeps the product from wrapping: for 65536 * 65536, kTooBig / b is 65535, so
  // the cap is returned.
  if (a > kTooBig || b > kTooBig || a > kTooBig / b) return kTooBig;
  return a * b;
}

// The three low bytes in reverse order, top byte 0: 0x00RRGGBB <-> 0x00BBGGRR.
UInt32 SwapLowBytes(UInt32 mask) noexcept {
  return ((mask & 0xFFu) << 16) | (mask & 0xFF00u) | ((mask >> 16) & 0xFFu);
}

// Resolves n 16-bit palette indices through `from`; an index outside it adds
// nothing, so later entries move up.
std::vector<UInt32> ResolveIndices(const UInt8* table, UInt64 n, const std::vector<UInt32>& from) {
  // The caller must have checked that 2 * n bytes can be read. With 16 colours, the indices 2,
  // 900, 0 give two entries, and pixel value 1 then shows colour 0.
  std::vector<UInt32> resolved;
  // Just a first guess: repeated indices can make the result longer than `from`.
  resolved.reserve(static_cast<size_t>(std::min<UInt64>(n, from.size())));
  for (UInt64 i = 0; i < n; ++i) {
    const UInt16 index = ReadU16(table + 2 * i);
    if (index < from.size()) resolved.push_back(from[index]);
  }
  return resolved;
}

// The header fields in host order. height keeps its sign, while abs_height is 64 bits wide so that
// -2^31 has a positive counterpart.
struct Dib {
  Int32 width;
  Int32 height;
  UInt64 abs_height;
  UInt16 planes;
  UInt16 bit_count;
  UInt32 compression;
  Int32 x_resolution;
  Int32 y_resolution;
  UInt32 colors_used;
  UInt32 colors_important;
};

}  // namespace

void ExpandMonochromeBits(const UInt8* bits, Int32 width, Int32 height, UInt8* out, bool flip_rows,
                          bool invert, const std::vector<UInt32>& palette) {
  if (width <= 0) return;
  // Widened before negation, as -2^31 cannot be negated in 32 bits. The sign has no other effect
  // here; the row order follows flip_rows alone.
  const UInt64 rows = height < 0 ? -static_cast<Int64>(height) : static_cast<Int64>(height);
  const UInt64 w = static_cast<UInt64>(width);
  // Rounds a row up to whole 32-bit words: 10 pixels take 4 bytes, 33 take 8.
  const UInt64 src_stride = ((w + 31) / 8) & ~UInt64(3);
  const UInt64 dst_stride = w * 4;

  UInt8 colours[2][4];
  // A table of one entry counts as none. invert is used in this branch alone.
  if (palette.size() < 2) {
    const UInt8 one = invert ? 0 : 255;
    const UInt8 zero = invert ? 255 : 0;
    const UInt8 set[4] = {one, one, one, 255};
    const UInt8 clear[4] = {zero, zero, zero, 255};
    std::memcpy(colours[1], set, 4);
    std::memcpy(colours[0], clear, 4);
  } else {
    auto grey = [](UInt32 e) {
      return (e & 0xFFu) == ((e >> 8) & 0xFFu) && (e & 0xFFu) == ((e >> 16) & 0xFFu);
    };
    // A grey pair is indexed by the bit; any other pair by the inverted bit.
    const bool swapped = !(grey(palette[0]) && grey(palette[1]));
    // For the entries 0x00000000 and 0x000000FF the second is not grey, so a clear bit shows entry
    // 1 and a set bit entry 0.
    for (int b = 0; b < 2; ++b) {
      const UInt32 entry = palette[swapped ? 1 - b : b];
      for (int k = 0; k < 4; ++k) {
        const UInt8 byte = static_cast<UInt8>(entry >> (8 * k));
        // Applies to all four bytes, so alpha is the entry's reserved byte here, not the fixed 255
        // of the branch above.
        colours[b][k] = byte == 1 ? 255 : byte;
      }
    }
  }

  for (UInt64 row = 0; row < rows; ++row) {
    const UInt8* src = bits + row * src_stride;
    UInt8* dst = out + (flip_rows ? rows - 1 - row : row) * dst_stride;
    for (UInt64 x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
      const int bit = (src[x >> 3] >> (7 - (x & 7))) & 1;
      std::memcpy(dst + 4 * x, colours[bit], 4);
    }
  }
}

void ExpandMonochromeBitsNoPalette(const UInt8* bits, Int32 width, Int32 height, UInt8* out,
                                   bool flip_rows, bool invert) {
  ExpandMonochromeBits(bits, width, height, out, flip_rows, invert, {});
}

// A cache entry written while reading the colour table stays even when a later check refuses the
// picture.
AlignedBuffer<16> BuildBMPFromDIB(const UInt8* header, UInt32 header_bytes, const UInt8* bits,
                                  UInt32 bits_size, const std::vector<UInt32>& palette,
                                  PaletteCache& cache, bool use_cached_palette, UInt32 background,
                                  bool transparent_to_background, Int32 available_bytes) {
  AlignedBuffer<16> none;
  // Forty bytes cover the fixed fields read below, the last of which ends at byte 39.
  if (header == nullptr || header_bytes < kInfoHeaderBytes) return none;

  Dib dib;
  dib.width = static_cast<Int32>(ReadU32(header + 4));
  dib.height = static_cast<Int32>(ReadU32(header + 8));
  dib.planes = ReadU16(header + 12);
  dib.bit_count = ReadU16(header + 14);
  dib.compression = ReadU32(header + 16);
  dib.x_resolution = static_cast<Int32>(ReadU32(header + 24));
  dib.y_resolution = static_cast<Int32>(ReadU32(header + 28));
  dib.colors_used = ReadU32(header + 32);
  dib.colors_important = ReadU32(header + 36);

  const UInt16 bpp = dib.bit_count;
  // Also keeps 32 / bpp below from dividing by zero.
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return none;
  if (dib.width <= 0 || dib.height == 0) return none;
  dib.abs_height = dib.height < 0 ? -static_cast<Int64>(dib.height) : static_cast<Int64>(dib.height);
  const UInt64 w = static_cast<UInt64>(dib.width);
  const UInt64 h = dib.abs_height;
  const bool raw_indexed = bpp == 8 && dib.compression != kBiRGB;  // run-length data, copied

  // Where the bits may be read: within the smaller of the counts given.
  UInt64 readable = 0;
  if (bits_size > 0) readable = bits_size;
  if (available_bytes > 0 && (readable == 0 || static_cast<UInt64>(available_bytes) < readable)) {
    readable = static_cast<UInt64>(available_bytes);
  }
  if (bits == nullptr || readable == 0) return none;

  // Colour table: after the header, which may be one of the longer versions
  // (their masks sit where a 40-byte header's bit-field masks follow it).
  const UInt32 header_size = ReadU32(header);
  // A header size larger than the record is ignored and the table taken at byte 40. Either way
  // table_offset is at most header_bytes, so the subtraction below cannot wrap.
  const UInt32 table_offset =
      header_size > kInfoHeaderBytes && header_size <= header_bytes ? header_size : kInfoHeaderBytes;
  const UInt8* table = header + table_offset;
  const UInt64 table_room = header_bytes - table_offset;
  const UInt8* mask_words = header + kInfoHeaderBytes;
  const UInt64 mask_room = header_bytes - kInfoHeaderBytes;
  UInt64 n = dib.colors_used;
  // A count of 0 stands for the full table at low depths, 16 entries for 4 bits. From 16 bits up
  // it means no table.
  if (n == 0 && bpp < 16) n = UInt64(1) << bpp;
  std::vector<UInt32> resolved;
  if (n > 0) {
    const auto cached = cache.find(bpp);
    // In this branch and the next the table holds 16-bit indices, hence 2 * n bytes. Neither
    // writes the cache, which keeps the last table of real colours.
    if (use_cached_palette && bpp >= 2 && bpp <= 31 && cached != cache.end()) {
      if (2 * n > table_room) return none;
      resolved = ResolveIndices(table, n, cached->second);
    } else if (!palette.empty() && bpp >= 2 && bpp <= 15) {
      if (2 * n > table_room) return none;
      resolved = ResolveIndices(table, n, palette);
    } else {
      // Checked before the resize, so a huge count in the record cannot cause a huge allocation.
      if (4 * n > table_room) return none;
      resolved.resize(static_cast<size_t>(n));
      for (UInt64 i = 0; i < n; ++i) resolved[i] = ReadU32(table + 4 * i);
      cache[bpp] = resolved;
    }
    // The copied table of run-length data is the header's own n entries.
    if (raw_indexed && 4 * n > table_room) return none;
  }

  // Masks, in the order of the red, green, blue and alpha fields.
  UInt32 masks[4] = {0x0000FF00u, 0x00FF0000u, 0x000000FFu, 0xFF000000u};
  if (n == 0 && bpp == 32 && dib.compression == kBiBitfields) {
    if (mask_room < 12) return none;
    const UInt32 red = ReadU32(mask_words);
    const UInt32 green = ReadU32(mask_words + 4);
    const UInt32 blue = ReadU32(mask_words + 8);
    const UInt32 alpha = mask_room >= 16 ? ReadU32(mask_words + 12) : 0;
    // Words and bytes are both swapped, which cancels for the usual masks: blue 0x000000FF becomes
    // 0x00FF0000 in the first field.
    masks[0] = SwapLowBytes(blue);
    masks[1] = SwapLowBytes(green);
    masks[2] = SwapLowBytes(red);
    masks[3] = SwapLowBytes(alpha);
  }

  // Run-length data goes out still packed and needs its colour table; the other formats get masks
  // instead.
  const UInt32 info_bytes = raw_indexed ? kInfoHeaderBytes : kMaskedHeaderBytes;
  const UInt64 copied_table_bytes = raw_indexed ? 4 * n : 0;
  // 70 for a masked header; 14 + 40 + 1024 = 1078 for run-length data with 256 colours.
  const UInt64 pixel_offset = kFileHeaderBytes + info_bytes + copied_table_bytes;

  // Pixel data size, and the source bytes the conversion reads.
  const UInt64 row_words = (MulCapped(w, bpp) + 31) / 32;
  UInt64 pixel_bytes = 0;
  if (raw_indexed && bits_size == 0) {
    // Run-length data has no length of its own: take what the record holds.
    pixel_bytes = available_bytes > 0 ? static_cast<UInt64>(available_bytes) : 0;
  } else if (dib.compression == kBiRGB || bits_size == 0) {
    // Sized by padded source rows: 10 pixels of 4 bits fill 2 words, giving 64 bytes a row where
    // 40 are written. The rest gathers as zeros at the end.
    pixel_bytes = MulCapped(MulCapped(h, 4 * (32 / bpp)), row_words);
  } else if (bpp == 1) {
    // One source byte holds 8 pixels of 4 output bytes each, hence 32; the 4-bit case has 2
    // pixels, hence 8.
    pixel_bytes = std::max(MulCapped(h, 4 * w), MulCapped(32, bits_size));
  } else if (bpp == 4) {
    pixel_bytes = std::max(MulCapped(h, 4 * w), MulCapped(8, bits_size));
  } else if (bpp == 16) {
    pixel_bytes = MulCapped(2, bits_size);
  } else {
    pixel_bytes = bits_size;
  }
  if (pixel_bytes == 0 || pixel_bytes >= kTooBig) return none;

  UInt64 src_stride = 0;
  UInt64 source_bytes = 0;
  // 1-, 4-, 8- (palette) and 16-bit pixels are widened to 32 bits.
  const bool widened = bpp == 1 || bpp == 4 || bpp == 16 || (bpp == 8 && !raw_indexed);
  if (widened) {
    if (bpp == 1) src_stride = ((w + 31) / 8) & ~UInt64(3);
    if (bpp == 4) src_stride = ((w * 4 + 31) / 8) & ~UInt64(3);
    if (bpp == 8) src_stride = (w + 3) & ~UInt64(3);
    if (bpp == 16) src_stride = row_words * 4;
    source_bytes = MulCapped(h, src_stride);
    // The widened rows must fit the pixel data they are written into.
    if (MulCapped(MulCapped(h, w), 4) > pixel_bytes) return none;
  } else {
    source_bytes = pixel_bytes;
  }
  // The pixel loops and copies below rely on this check for their reads from bits.
  if (source_bytes > readable) return none;

  const UInt64 file_bytes = pixel_offset + pixel_bytes;
  if (file_bytes > kMaxFileBytes) return none;

  AlignedBuffer<16> file(static_cast<UInt32>(file_bytes));
  UInt8* out = file.Data();
  // Rows are written one after the other; padding the pixel data size
  // leaves at the end is zero, never stale heap bytes.
  std::memset(out, 0, static_cast<size_t>(file_bytes));

  WriteU16(out, 0x4D42);  // "BM"
  WriteU32(out + 2, static_cast<UInt32>(file_bytes));
  WriteU32(out + 6, 0);
  WriteU32(out + 10, static_cast<UInt32>(pixel_offset));

  UInt8* info = out + kFileHeaderBytes;
  WriteU32(info, info_bytes);
  WriteU32(info + 4, static_cast<UInt32>(dib.width));
  WriteU32(info + 8, static_cast<UInt32>(dib.height));
  WriteU16(info + 12, dib.planes);
  WriteU16(info + 14, widened ? 32 : bpp);
  // Run-length data keeps its code, since the decoder still has to unpack it.
  WriteU32(info + 16, bpp < 16 ? dib.compression : 0);
  WriteU32(info + 20, static_cast<UInt32>(pixel_bytes));
  WriteU32(info + 24, static_cast<UInt32>(dib.x_resolution != 0 ? dib.x_resolution : kDefaultResolution));
  WriteU32(info + 28, static_cast<UInt32>(dib.y_resolution != 0 ? dib.y_resolution : kDefaultResolution));
  WriteU32(info + 32, dib.colors_used);
  WriteU32(info + 36, dib.colors_important);
  if (info_bytes == kMaskedHeaderBytes) {
    for (int i = 0; i < 4; ++i) WriteU32(info + 40 + 4 * i, masks[i]);
  }

  UInt8* pixels = out + pixel_offset;
  if (bpp == 1) {
    ExpandMonochromeBits(bits, dib.width, dib.height, pixels, false, false, resolved);
  } else if (bpp == 4) {
    for (UInt64 row = 0; row < h; ++row) {
      const UInt8* src = bits + row * src_stride;
      UInt8* dst = pixels + row * w * 4;
      for (UInt64 x = 0; x < w; ++x) {
        const UInt32 index = (x & 1) == 0 ? src[x >> 1] >> 4 : src[x >> 1] & 0x0Fu;
        // An index outside the table shows as white. Alpha is set to 255 whatever the entry holds.
        const UInt32 entry = index < resolved.size() ? resolved[index] : 0x00FFFFFFu;
        dst[4 * x] = static_cast<UInt8>(entry);
        dst[4 * x + 1] = static_cast<UInt8>(entry >> 8);
        dst[4 * x + 2] = static_cast<UInt8>(entry >> 16);
        dst[4 * x + 3] = 255;
      }
    }
  } else if (bpp == 8 && !raw_indexed) {
    for (UInt64 row = 0; row < h; ++row) {
      const UInt8* src = bits + row * src_stride;
      UInt8* dst = pixels + row * w * 4;
      for (UInt64 x = 0; x < w; ++x) {
        // Writes the whole entry, so alpha is its reserved byte, unlike in the 4-bit branch.
        const UInt32 entry = src[x] < resolved.size() ? resolved[src[x]] : 0xFFFFFFFFu;
        WriteU32(dst + 4 * x, entry);
      }
    }
  } else if (raw_indexed) {
    std::memcpy(out + kFileHeaderBytes + info_bytes, table, static_cast<size_t>(copied_table_bytes));
    std::memcpy(pixels, bits, static_cast<size_t>(pixel_bytes));
  } else if (bpp == 16) {
    for (UInt64 row = 0; row < h; ++row) {
      const UInt8* src = bits + row * src_stride;
      UInt8* dst = pixels + row * w * 4;
      for (UInt64 x = 0; x < w; ++x) {
        const UInt32 v = ReadU16(src + 2 * x);
        const UInt32 blue = v & 0x1Fu;
        const UInt32 green = (v >> 5) & 0x1Fu;
        const UInt32 red = (v >> 10) & 0x1Fu;
        // Spreads 5 bits over 8 so that both ends are reached: 31 gives 248 + 7 = 255, and 16
        // gives 132.
        dst[4 * x] = static_cast<UInt8>(blue * 8 + blue / 4);
        dst[4 * x + 1] = static_cast<UInt8>(green * 8 + green / 4);
        dst[4 * x + 2] = static_cast<UInt8>(red * 8 + red / 4);
        dst[4 * x + 3] = (v & 0x8000u) != 0 ? 255 : 0;
      }
    }
  } else if (bpp == 32 && transparent_to_background) {
    // The bound leaves out an incomplete last pixel when the size is no multiple of 4; those bytes
    // stay zero.
    for (UInt64 i = 0; i + 4 <= pixel_bytes; i += 4) {
      if (bits[i + 3] == 0) {
        pixels[i] = static_cast<UInt8>(background);
        pixels[i + 1] = static_cast<UInt8>(background >> 8);
        pixels[i + 2] = static_cast<UInt8>(background >> 16);
        pixels[i + 3] = 255;
      } else {
        std::memcpy(pixels + i, bits + i, 4);
      }
    }
  } else {
    // 24-bit and the remaining 32-bit pixels already have the output layout and are copied with
    // their row padding.
    std::memcpy(pixels, bits, static_cast<size_t>(pixel_bytes));
  }
  return file;
}

}  // namespace EMF
}  // namespace PDF
}  // namespace kyv
