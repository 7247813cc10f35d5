/*
 * Makes JPEG files from generated pixels and decodes them again with libjpeg, giving tests both
 * their input and a reference result. MakePixels feeds Encode, whose output goes to the decoder
 * under test and to Decode. Both codec functions turn a fatal libjpeg error into an empty result
 * by jumping back to their own setjmp point, so callers should check for emptiness.
 */
#pragma once
// JPEG data made and read with libjpeg itself, as fixtures and reference for
// the DCT decoder tests and benchmarks.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "Common/Types.h"

namespace kyv {
namespace jpegtest {

using Bytes = std::vector<UInt8>;

// The two marker switches can suppress a marker but not force one: Encode also requires a stored
// colour space that goes with it.
struct Options {
  J_COLOR_SPACE in_space = JCS_RGB;     // the samples given
  J_COLOR_SPACE stored_space = JCS_YCbCr;  // the colour space coded
  int quality = 90;
  bool progressive = false;
  bool adobe_marker = true;  // libjpeg writes one for CMYK and YCCK
  bool jfif_marker = true;
  // Counted in MCU rows; 0 writes no restart markers.
  int restart_rows = 0;
};

// Smooth gradients with some detail, `components` samples per pixel.
inline Bytes MakePixels(int width, int height, int components, unsigned seed = 1) {
  Bytes px(static_cast<size_t>(width) * height * components);
  unsigned r = seed;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) {
        // A linear congruential step on unsigned arithmetic, which wraps by definition, so a seed
        // gives the same pixels everywhere. It adds noise of 0 to 6 to the gradient; the mask
        // below wraps sums above 255.
        r = r * 1103515245u + 12345u;
        const int v = (x * (c + 1) * 3 + y * (3 - c % 3) * 2 + ((x / 8 + y / 8) % 2) * 40) % 256;
        px[(static_cast<size_t>(y) * width + x) * components + c] =
            static_cast<UInt8>((v + ((r >> 16) % 7)) & 0xFF);
      }
  return px;
}

namespace detail {
// The libjpeg struct must stay the first member, because ExitByJump casts the pointer to it back
// to the whole ErrorJump.
struct ErrorJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
// libjpeg requires that error_exit does not return; its default handler would end the process.
inline void ExitByJump(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1);
}
}  // namespace detail

inline Bytes Encode(const Bytes& pixels, int width, int height, int components,
                    const Options& o = Options()) {
  jpeg_compress_struct cinfo;
  detail::ErrorJump err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = &detail::ExitByJump;
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // Must be armed before the first libjpeg call that can fail, as the handler jumps here.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = o.in_space;
  // The defaults depend on in_color_space, so that is set first. jpeg_set_colorspace resets both
  // marker flags, so these are assigned after it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, o.stored_space);
  jpeg_set_quality(&cinfo, o.quality, TRUE);
  if (o.progressive) jpeg_simple_progression(&cinfo);
  cinfo.write_Adobe_marker = o.adobe_marker && (o.stored_space == JCS_CMYK || o.stored_space == JCS_YCCK);
  cinfo.write_JFIF_header = o.jfif_marker && (o.stored_space == JCS_YCbCr || o.stored_space == JCS_GRAYSCALE);
  cinfo.restart_in_rows = o.restart_rows;
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(width) * components;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // jpeg_mem_dest leaves the buffer to the caller, and destroying the compressor does not release
  // it. The bytes are copied out before the free.
  Bytes out(mem, mem + size);
  std::free(mem);
  return out;
}

// libjpeg's decoding with smooth upsampling off; the coded colour space can be
// forced (JCS_UNKNOWN keeps libjpeg's own reading) and the output space chosen.
inline Bytes Decode(const Bytes& jpeg, J_COLOR_SPACE coded = JCS_UNKNOWN,
                    J_COLOR_SPACE out = JCS_UNKNOWN, int* components = nullptr) {
  jpeg_decompress_struct cinfo;
  detail::ErrorJump err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = &detail::ExitByJump;
  Bytes pixels;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return {};
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // The header read fills in both colour spaces and the start call sets up the conversion from
  // them, so overrides work only between the two.
  if (coded != JCS_UNKNOWN) cinfo.jpeg_color_space = coded;
  if (out != JCS_UNKNOWN) cinfo.out_color_space = out;
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&cinfo);
  // The output dimensions are valid once decompression has started.
  const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
  pixels.resize(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // After an error this is not reached, and the caller's variable keeps its old value.
  if (components) *components = cinfo.output_components;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

}  // namespace jpegtest
}  // namespace kyv
