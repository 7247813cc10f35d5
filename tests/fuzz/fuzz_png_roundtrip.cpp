// Fuzzes the PNG encoder (bands deflated apart and joined, blank bands coded
// as runs, recodes kept when smaller) against libpng's reader: every image
// written must read back unchanged. Byte 0 picks the pixel kind and how the
// rest is laid out; bytes 1-2 give the width, 3-4 the height. The rest is a
// tile repeated over the image, with some rows changed, so that images large
// enough for several bands stay cheap to describe.
#include <png.h>

#include <cstring>
#include <vector>

#include "Filters/ImageWriters.h"
#include "ImageCodecFuzz.h"

using namespace kyv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int kind = data[0] & 3;  // gray, gray+alpha, RGB, RGBA
  const int channels = kind + 1;
  const bool sparse = (data[0] & 4) != 0;  // mostly one value: runs
  const UInt32 width = 1 + (((data[1] << 8) | data[2]) & 0x3FF);
  const UInt32 height = 1 + (((data[3] << 8) | data[4]) & 0x7FF);
  const size_t row = size_t(width) * size_t(channels);
  if (row * height > (size_t(3) << 19)) return 0;
  const uint8_t* tile = data + 5;
  const size_t tile_size = size - 5;
  std::vector<UChar> image(row * height);
  for (size_t i = 0; i < image.size(); ++i) {
    const UChar t = tile[i % tile_size];
    image[i] = sparse ? (t < 8 ? t : 255) : t;
  }
  // Rows the tile does not repeat in step: a band's matches must not reach
  // into other bands' rows.
  for (UInt32 y = 0; y < height; y += 1 + (tile[y % tile_size] & 63)) image[size_t(y) * row] ^= UChar(y);

  std::vector<UChar> file;
  Filters::PNG::PNGCompress(file, image.data(), height, width, UInt32(row), kind, 8, nullptr, 72, nullptr, 0, -1);

  png_image read;
  std::memset(&read, 0, sizeof read);
  read.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&read, file.data(), file.size())) __builtin_trap();
  const png_uint_32 formats[4] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
  read.format = formats[kind];
  if (read.width != width || read.height != height) __builtin_trap();
  std::vector<UChar> back(row * height);
  if (!png_image_finish_read(&read, nullptr, back.data(), png_int_32(row), nullptr)) __builtin_trap();
  if (back != image) __builtin_trap();
  return 0;
}
