/*
 * Decodes whole files into Image records that own their bytes: one for a PNG or JPEG, and a vector
 * with one per directory for a TIFF. A fatal PNG or JPEG error jumps back to a setjmp point and
 * yields a default Image with ok false. A TIFF that cannot be opened yields an empty vector, while
 * a row that fails to read clears ok on its own page. PNG and TIFF samples keep the layout of the
 * file, so channels, bits and row_bytes tell how to interpret pixels.
 */
#pragma once
// Reads image files back with libpng, libjpeg and libtiff, so that tests can
// check what the writers produced: size, layout, resolution and pixels.
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace readback {

struct Image {
  bool ok = false;
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 0;    // samples per pixel
  int bits = 0;        // bits per sample as stored
  int color_type = -1; // PNG colour type, JPEG colour space or TIFF photometric
  // Stays 0 unless the file states a density in the unit its reader accepts: per metre for PNG,
  // per inch for JPEG and TIFF.
  double x_dpi = 0;
  double y_dpi = 0;
  int palette_size = 0;
  std::vector<uint8_t> palette;  // RGB triplets (PNG palette; TIFF map >> 8)
  std::vector<uint8_t> palette_alpha;  // PNG tRNS of a palette image: one alpha per entry
  std::vector<uint8_t> pixels;   // rows of width × channels bytes, 1-bit kept packed
  size_t row_bytes = 0;
  // TIFF only.
  int compression = 0;
  uint16_t page = 0, page_count = 0;
  // Tells a stored page number of 0 from a missing tag, which leaves page at 0 too.
  bool has_page_number = false;
  std::string page_name;
  std::string ink_names;
  int ink_set = 0;
  // Type of the first extra sample; -1 means none, because 0 is itself a valid type (unspecified).
  int extra_samples = -1;

  // With 16-bit RGB a pixel takes 3 × 2 = 6 bytes, so x = 2 starts 12 bytes into its row. Below 8
  // bits, bits / 8 is 0 and each x gives the start of the row, leaving the caller to pick out the
  // bits. x and y must lie inside the image.
  const uint8_t* At(uint32_t x, uint32_t y) const {
    return pixels.data() + y * row_bytes + static_cast<size_t>(x) * channels * (bits / 8);
  }
};

inline Image ReadPng(const std::string& path) {
  Image img;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return img;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng's default error handler jumps here. img has been changed since setjmp by then, so a new
  // Image is returned instead of it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return Image();
  }
  png_init_io(png, f);
  png_read_info(png, info);
  img.width = png_get_image_width(png, info);
  img.height = png_get_image_height(png, info);
  img.bits = png_get_bit_depth(png, info);
  img.color_type = png_get_color_type(png, info);
  img.channels = png_get_channels(png, info);
  png_uint_32 rx = 0, ry = 0;
  int unit = 0;
  // PNG stores whole pixels per metre, so dpi comes back slightly off: 3780 / 39.37 is about
  // 96.01. Compare with a tolerance.
  if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
    img.x_dpi = rx / 39.37;
    img.y_dpi = ry / 39.37;
  }
  png_colorp pal = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &pal, &count)) {
    img.palette_size = count;
    for (int i = 0; i < count; ++i) img.palette.insert(img.palette.end(), {pal[i].red, pal[i].green, pal[i].blue});
  }
  png_bytep trans = nullptr;
  int trans_count = 0;
  // For an image without a palette libpng sets trans to null, and palette_alpha stays empty. The
  // list may be shorter than the palette; entries past its end are opaque.
  if (png_get_tRNS(png, info, &trans, &trans_count, nullptr) && trans)
    img.palette_alpha.assign(trans, trans + trans_count);
  // No transformation was requested, so rows arrive as stored: a 1-bit grey row 10 pixels wide
  // takes 2 bytes, and 16-bit samples stay big-endian.
  img.row_bytes = png_get_rowbytes(png, info);
  img.pixels.resize(img.row_bytes * img.height);
  for (uint32_t y = 0; y < img.height; ++y) png_read_row(png, img.pixels.data() + y * img.row_bytes, nullptr);
  // Reads the chunks after the pixels, so an error there also fails the read.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  img.ok = true;
  return img;
}

// mgr must stay the first member: libjpeg keeps only a pointer to it, which JpegExit casts back to
// JpegErr to reach jump.
struct JpegErr {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
// Replaces libjpeg's default handler, which would end the whole test process.
inline void JpegExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }

inline Image ReadJpeg(const std::string& path) {
  Image img;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return img;
  jpeg_decompress_struct cinfo;
  JpegErr err;
  cinfo.err = jpeg_std_error(&err.mgr);
  // Set after jpeg_std_error, which fills in every handler and would overwrite this one.
  err.mgr.error_exit = JpegExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return Image();
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  img.width = cinfo.output_width;
  img.height = cinfo.output_height;
  img.channels = cinfo.output_components;
  img.bits = 8;
  // The colour space of the file, not of pixels: by default libjpeg converts YCbCr to RGB on
  // output.
  img.color_type = cinfo.jpeg_color_space;
  // Unit 1 is dots per inch; 0 gives only an aspect ratio and 2 is per centimetre.
  if (cinfo.density_unit == 1) {
    img.x_dpi = cinfo.X_density;
    img.y_dpi = cinfo.Y_density;
  }
  img.row_bytes = static_cast<size_t>(img.width) * img.channels;
  img.pixels.resize(img.row_bytes * img.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = img.pixels.data() + cinfo.output_scanline * img.row_bytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  img.ok = true;
  return img;
}

// Every directory (page) of a TIFF file.
inline std::vector<Image> ReadTiff(const std::string& path) {
  std::vector<Image> pages;
  // The handler is global to libtiff, so warnings stay off after this returns.
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return pages;
  do {
    Image img;
    uint16_t spp = 1, bps = 1, photo = 0, comp = 1, unit = 0;
    float xr = 0, yr = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &img.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &img.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &comp);
    // An absent unit defaults to inch, so a bare resolution still counts as dpi.
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_INCH && TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) &&
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr)) {
      img.x_dpi = xr;
      img.y_dpi = yr;
    }
    uint16_t p0 = 0, p1 = 0;
    if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &p0, &p1)) {
      img.has_page_number = true;
      img.page = p0;
      img.page_count = p1;
    }
    char* name = nullptr;
    if (TIFFGetField(tif, TIFFTAG_PAGENAME, &name) && name) img.page_name = name;
    char* inks = nullptr;
    if (TIFFGetField(tif, TIFFTAG_INKNAMES, &inks) && inks) {
      // InkNames is a run of NUL-terminated names; its length is the tag's count.
      const TIFFField* field = TIFFFieldWithTag(tif, TIFFTAG_INKNAMES);
      (void)field;
      std::string all;
      uint16_t nsamples = spp;
      const char* p = inks;
      // Takes one name per sample and keeps each NUL: A and BC become the five bytes A, NUL, B, C,
      // NUL.
      for (uint16_t i = 0; i < nsamples; ++i) {
        std::string one(p);
        all += one;
        all.push_back('\0');
        p += one.size() + 1;
      }
      img.ink_names = all;
    }
    uint16_t ink_set = 0;
    if (TIFFGetField(tif, TIFFTAG_INKSET, &ink_set)) img.ink_set = ink_set;
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0)
      img.extra_samples = extra[0];
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (photo == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
      // The map has one entry per possible sample value, 16 for 4 bits; its 16-bit components are
      // cut to their high byte, 65535 to 255.
      img.palette_size = 1 << bps;
      for (int i = 0; i < img.palette_size; ++i)
        img.palette.insert(img.palette.end(), {static_cast<uint8_t>(r[i] >> 8), static_cast<uint8_t>(g[i] >> 8),
                                               static_cast<uint8_t>(b[i] >> 8)});
    }
    img.channels = spp;
    img.bits = bps;
    img.color_type = photo;
    img.compression = comp;
    img.row_bytes = static_cast<size_t>(TIFFScanlineSize(tif));
    img.pixels.resize(img.row_bytes * img.height);
    bool good = true;
    // The first failure ends the loop, leaving the later rows zero.
    for (uint32_t y = 0; y < img.height && good; ++y)
      good = TIFFReadScanline(tif, img.pixels.data() + y * img.row_bytes, y, 0) >= 0;
    img.ok = good;
    // A page that failed is kept too, so the vector index matches the directory index.
    pages.push_back(std::move(img));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

}  // namespace readback
