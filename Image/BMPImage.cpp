// Windows bitmaps: core (12-byte), info (40) and later (V4, V5) headers,
// 1 to 32 bits a pixel, BI_RGB, RLE8, RLE4 and BITFIELDS, bottom-up and
// top-down rows. Pixels the file does not cover stay 0.
#include <cstring>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Image/Image.h"

namespace kyv {
namespace Img {

namespace {

// Turns the bytes of a bitmap into 8-bit RGB or RGBA samples, rows top first. DecodeBMP reads the
// header through the bounds-checked U16 and U32, rejects sizes and formats it does not handle, and
// only then allocates one zeroed RGBA canvas. Run-length and palette pixels reach the canvas
// through put_index, direct-colour ones through Field or a plain byte swap. At the end the alpha
// is kept for 32-bit files and dropped for the others, and the file's bytes move into the image.
class BMPImage : public Image {
public:
  Int32 GetType() const override { return kBMP; }
  friend std::unique_ptr<Image> Img::DecodeBMP(std::vector<UChar> file);
};

[[noreturn]] void Fail() {
  throw Common::Exception("code == BMP_OK", __LINE__, __FILE__, "kyv::Img::BMPImage::InitData",
                          "BMP decoding failed!", 0);
}

// Little-endian read that throws when the four bytes do not all lie in the file, so header fields
// need no length check of their own. The cast comes before the shift by 24 because a byte of 128
// or more would not fit a signed int there.
UInt32 U32(const std::vector<UChar>& f, size_t at) {
  if (at + 4 > f.size()) Fail();
  return UInt32(f[at]) | (UInt32(f[at + 1]) << 8) | (UInt32(f[at + 2]) << 16) | (UInt32(f[at + 3]) << 24);
}
UInt16 U16(const std::vector<UChar>& f, size_t at) {
  if (at + 2 > f.size()) Fail();
  return UInt16(f[at] | (f[at + 1] << 8));
}

// A channel of a BITFIELDS mask scaled to 8 bits.
struct Field {
  UInt32 mask = 0;
  int shift = 0, bits = 0;
  explicit Field(UInt32 m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    while (bits + shift < 32 && ((m >> (shift + bits)) & 1)) ++bits;
  }
  // Rounds to nearest over the width of the mask: with 0x7C00, shift is 10 and bits is 5, so a
  // stored 16 gives (16 * 255 + 15) / 31 = 132 and 31 gives 255. The product is taken in 64 bits
  // because a wide mask would overflow 32.
  UChar Get(UInt32 v) const {
    if (!mask) return 0;
    const UInt32 x = (v & mask) >> shift;
    const UInt32 max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    return static_cast<UChar>((UInt64(x) * 255 + max / 2) / max);
  }
};

}  // namespace

std::unique_ptr<Image> DecodeBMP(std::vector<UChar> file) {
  auto image = std::make_unique<BMPImage>();
  const std::vector<UChar>& f = file;
  // 26 bytes are the 14-byte file header plus the smallest, 12-byte info header.
  if (f.size() < 26 || f[0] != 'B' || f[1] != 'M') Fail();
  const UInt32 data_offset = U32(f, 10);
  const UInt32 header = U32(f, 14);
  Int64 width = 0, height = 0;
  UInt32 bpp = 0, compression = 0, colours = 0;
  size_t palette_at = 14 + size_t(header);
  int palette_step = 4;
  UInt32 masks[4] = {0, 0, 0, 0};
  if (header == 12) {
    width = static_cast<Int16>(U16(f, 18));
    height = static_cast<Int16>(U16(f, 20));
    bpp = U16(f, 24);
    palette_step = 3;
  } else if (header >= 40 && header <= 0x10000) {
    width = static_cast<Int32>(U32(f, 18));
    height = static_cast<Int32>(U32(f, 22));
    bpp = U16(f, 28);
    compression = U32(f, 30);
    colours = U32(f, 46);
    if (compression == 3 || compression == 6) {
      // Info headers keep the masks after the header; later ones inside it.
      const size_t at = header == 40 ? 54 : 54;
      masks[0] = U32(f, at);
      masks[1] = U32(f, at + 4);
      masks[2] = U32(f, at + 8);
      if (header >= 56 || compression == 6) masks[3] = U32(f, at + 12);
      if (header == 40) palette_at += compression == 6 ? 16 : 12;
    }
  } else {
    Fail();
  }
  const bool top_down = height < 0;
  // Held in 64 bits, so even the lowest 32-bit height can be negated.
  if (top_down) height = -height;
  if (width <= 0 || height <= 0) Fail();
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) Fail();
  if (compression == 1 && bpp != 8) Fail();
  if (compression == 2 && bpp != 4) Fail();
  if (compression != 0 && compression != 1 && compression != 2 && compression != 3 && compression != 6) Fail();
  // The RGBA buffer, sized in 64 bits and capped before allocation.
  const UInt64 size = Image::CheckedDecodedSize(width, height, 4, 8, "kyv::Img::BMPImage::InitData");
  // Pixel data wholly outside the file is no image.
  if (data_offset >= f.size()) Fail();
  // A few bytes declaring a huge image would take that much memory for
  // nothing: past 64 MiB, the data present must hold at least a 1/1024th of
  // it (run-length runs expand by at most about 500).
  if (size > (UInt64(64) << 20) && UInt64(f.size() - data_offset) * 1024 < size)
    throw Common::Exception("size <= 1024 * data", __LINE__, __FILE__, "kyv::Img::BMPImage::InitData",
                            "BMP pixel data is far shorter than the image it declares", 0);

  std::vector<UChar> palette;  // RGB triples
  if (bpp <= 8) {
    // A count of 0 means the full table for the depth, such as 16 entries at 4 bits.
    UInt64 count = colours ? colours : (1u << bpp);
    if (count > 256) count = 256;
    for (UInt64 i = 0; i < count; ++i) {
      const size_t at = palette_at + size_t(i) * palette_step;
      // Stops where the pixel data begins, so pixel bytes are not taken for colours; the palette
      // may end up shorter than declared.
      if (at + 3 > f.size() || at + 3 > data_offset) break;
      palette.push_back(f[at + 2]);
      palette.push_back(f[at + 1]);
      palette.push_back(f[at]);
    }
  }
  std::vector<UChar> rgba(static_cast<size_t>(size), 0);
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  auto put_index = [&](size_t x, size_t row, UInt32 index) {
    if (x >= w || row >= h) return;
    const size_t y = top_down ? row : h - 1 - row;
    UChar* px = rgba.data() + (y * w + x) * 4;
    if (size_t(index) * 3 + 2 < palette.size()) {
      px[0] = palette[index * 3];
      px[1] = palette[index * 3 + 1];
      px[2] = palette[index * 3 + 2];
    }
    px[3] = 255;
  };
  const UChar* data = f.data() + data_offset;
  const size_t avail = f.size() - data_offset;
  bool alpha_seen = false;
  if (compression == 1 || compression == 2) {
    size_t at = 0, x = 0, row = 0;
    const bool rle4 = compression == 2;
    while (at + 1 < avail && row < h) {
      const UInt32 count = data[at], value = data[at + 1];
      at += 2;
      if (count > 0) {
        for (UInt32 i = 0; i < count; ++i, ++x) {
          // A 4-bit run alternates two indexes, high half first: count 5 with value 0x3A draws 3,
          // A, 3, A, 3.
          put_index(x, row, rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
        }
      } else if (value == 0) {
        x = 0;
        ++row;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (at + 1 >= avail) break;
        x += data[at];
        row += data[at + 1];
        at += 2;
      } else {
        const size_t bytes = rle4 ? (value + 1) / 2 : value;
        for (UInt32 i = 0; i < value && at + (rle4 ? i / 2 : i) < avail; ++i, ++x) {
          const UChar b = data[at + (rle4 ? i / 2 : i)];
          put_index(x, row, rle4 ? ((i & 1) ? b & 0x0F : b >> 4) : b);
        }
        // Literal runs are padded to an even length: 5 four-bit pixels fill 3 bytes and advance 4.
        // This may step past the data, which ends the outer loop.
        at += (bytes + 1) & ~size_t(1);
      }
    }
  } else {
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 15 bytes, stored as 16.
    const UInt64 stride = ((UInt64(w) * bpp + 31) / 32) * 4;
    if (compression == 0 && bpp == 16) {
      masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
    } else if (compression == 0 && bpp == 32) {
      masks[0] = 0x00FF0000; masks[1] = 0x0000FF00; masks[2] = 0x000000FF; masks[3] = 0xFF000000;
    }
    const Field red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    for (size_t row = 0; row < h; ++row) {
      const UInt64 start = stride * row;
      if (start >= avail) {  // a short pixel area keeps the rows it has
        image->m_cut_short = true;
        break;
      }
      const UChar* line = data + start;
      const size_t line_len = static_cast<size_t>(std::min<UInt64>(stride, avail - start));
      // Compares with the unpadded length, so a last row lacking just its padding is not marked as
      // cut short.
      if (line_len < (UInt64(w) * bpp + 7) / 8) image->m_cut_short = true;
      for (size_t x = 0; x < w; ++x) {
        if (bpp <= 8) {
          const size_t bit = x * bpp;
          if (bit / 8 >= line_len) break;
          // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0.
          const UInt32 index = (line[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
          put_index(x, row, index);
          continue;
        }
        const size_t bytes = bpp / 8;
        if ((x + 1) * bytes > line_len) break;
        const UChar* p = line + x * bytes;
        const size_t y = top_down ? row : h - 1 - row;
        UChar* px = rgba.data() + (y * w + x) * 4;
        if (bpp == 24) {
          px[0] = p[2]; px[1] = p[1]; px[2] = p[0]; px[3] = 255;
        } else {
          const UInt32 v = bpp == 16 ? UInt32(p[0] | (p[1] << 8))
                                     : UInt32(p[0] | (p[1] << 8) | (p[2] << 16) | (UInt32(p[3]) << 24));
          px[0] = red.Get(v); px[1] = green.Get(v); px[2] = blue.Get(v);
          px[3] = masks[3] ? alpha.Get(v) : 255;
          if (masks[3] && px[3]) alpha_seen = true;
        }
      }
    }
  }
  const bool has_alpha = bpp == 32;
  // A 32-bit file whose alpha bytes are all zero has no alpha at all: it
  // would otherwise embed as a wholly transparent image.
  if (has_alpha && !alpha_seen) {
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  }
  if (has_alpha) {
    image->m_samples = std::move(rgba);
  } else {
    image->m_samples.resize(w * h * 3);
    // Dropping the alpha turns pixels the file did not cover into plain black.
    for (size_t i = 0, n = w * h; i < n; ++i) std::memcpy(&image->m_samples[i * 3], &rgba[i * 4], 3);
  }
  image->m_has_alpha = has_alpha;
  image->m_num_comps = has_alpha ? 4 : 3;
  image->m_color_space = kRGB;
  image->m_bpc = 8;
  image->m_dpi_x = image->m_dpi_y = 96;
  image->m_height = static_cast<Int32>(h);
  // Must come after the last read through f or data, which both refer to this buffer.
  image->m_file_data = std::move(file);
  image->m_width = static_cast<Int32>(w);
  return image;
}

}  // namespace Img
}  // namespace kyv
