#pragma once
// Reference PNG row filtering made with libpng: an image is written with one
// filter type, and its IDAT data, once inflated, is exactly the stream of
// filtered rows (type byte, row bytes) that PDF's PNG predictors read.
#include <png.h>

#include <cstring>

#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace kit {

// filter_flag: PNG_FILTER_NONE, _SUB, _UP, _AVG, _PAETH or PNG_ALL_FILTERS.
inline Bytes PngFilteredRows(const Bytes& pixels, UInt32 width, UInt32 height, int color_type,
                             int bit_depth, int filter_flag) {
  Bytes file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &file,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, bit_depth, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filter_flag);
  png_write_info(png, info);
  size_t row_bytes = png_get_rowbytes(png, info);
  for (UInt32 y = 0; y < height; ++y)
    png_write_row(png, const_cast<UChar*>(pixels.data() + y * row_bytes));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);

  // Collect the IDAT chunks and inflate them.
  Bytes idat;
  size_t pos = 8;
  while (pos + 12 <= file.size()) {
    UInt32 len = UInt32(file[pos]) << 24 | UInt32(file[pos + 1]) << 16 |
                 UInt32(file[pos + 2]) << 8 | file[pos + 3];
    if (std::memcmp(&file[pos + 4], "IDAT", 4) == 0)
      idat.insert(idat.end(), file.begin() + pos + 8, file.begin() + pos + 8 + len);
    pos += 12 + len;
  }
  return ZlibUncompress(idat);
}

}  // namespace kit
}  // namespace Filters
}  // namespace kyv
