// PNG files through libpng. libpng reports errors by longjmp: nothing with a
// destructor lives in the frames between setjmp and the libpng calls.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Image/Image.h"

namespace kyv {
namespace Img {

namespace {

class PNGImage : public Image {
public:
  Int32 GetType() const override { return kPNG; }
  // The file bytes are not kept: PNG is always re-encoded.
  std::unique_ptr<Filters::Filter> GetEncodedData() const override {
    return MemoryFilterOf(std::vector<UChar>());
  }
  friend std::unique_ptr<Image> Img::DecodePNG(std::vector<UChar> file);
};

struct Reading {
  const std::vector<UChar>* file = nullptr;
  size_t pos = 0;
  bool short_read = false;
};

void ReadData(png_structp png, png_bytep out, png_size_t count) {
  Reading* r = static_cast<Reading*>(png_get_io_ptr(png));
  const size_t left = r->file->size() - r->pos;
  const size_t n = count < left ? count : left;
  std::memcpy(out, r->file->data() + r->pos, n);
  r->pos += n;
  // A truncated file decodes to the rows that were present, the rest zero.
  if (n < count) {
    std::memset(out + n, 0, count - n);
    r->short_read = true;
  }
}

void Warning(png_structp, png_const_charp) {}
void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

struct Header {
  png_uint_32 width = 0, height = 0, res_x = 0, res_y = 0;
  int depth = 0, colour_type = 0, interlace = 0, unit = 0, passes = 1;
  bool has_phys = false;
  size_t rowbytes = 0;
};

// Returns false after a libpng error.
bool ReadHeader(png_structp png, png_infop info, Header& h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &h.width, &h.height, &h.depth, &h.colour_type, &h.interlace, nullptr,
               nullptr);
  h.has_phys = png_get_pHYs(png, info, &h.res_x, &h.res_y, &h.unit) != 0;
  return true;
}

// libpng allocates and clears row buffers here: only after the size check.
bool StartRows(png_structp png, png_infop info, Header& h) {
  if (setjmp(png_jmpbuf(png))) return false;
  h.passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  h.rowbytes = png_get_rowbytes(png, info);
  return true;
}

// A file cut short ends its data inside a chunk, which reads as zeros past
// the end: the rows decoded before libpng fails on them stay, the rest are
// blank. Checked before each row instead, the rows of the chunk read last
// (often all of them, in one chunk) were dropped with the missing ones.
bool ReadRows(png_structp png, UChar* pixels, const Header& h, Reading& r) {
  volatile int pass_at = 0;
  volatile png_uint_32 row_at = 0;
  if (setjmp(png_jmpbuf(png))) {
    if (!r.short_read) return false;
    // Later passes of an interlaced image refine rows already drawn.
    if (pass_at == 0) std::memset(pixels + h.rowbytes * row_at, 0, h.rowbytes * (h.height - row_at));
    return true;
  }
  for (int pass = 0; pass < h.passes; ++pass) {
    pass_at = pass;
    for (png_uint_32 y = 0; y < h.height; ++y) {
      row_at = y;
      png_read_row(png, pixels + h.rowbytes * y, nullptr);
    }
  }
  return true;
}

struct PngStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngStructs() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

std::unique_ptr<Image> DecodePNG(std::vector<UChar> file) {
  auto image = std::make_unique<PNGImage>();
  PngStructs s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &Error, &Warning);
  if (!s.png) return image;
  s.info = png_create_info_struct(s.png);
  if (!s.info) return image;
  Reading r;
  r.file = &file;
  png_set_read_fn(s.png, &r, &ReadData);
  png_set_crc_action(s.png, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);
  png_set_chunk_malloc_max(s.png, 16000000);
  png_set_user_limits(s.png, 0x7FFFFFFF, 0x7FFFFFFF);
  Header h;
  if (!ReadHeader(s.png, s.info, h)) return image;
  int comps = 0;
  Int32 kind = kUnknownColor;
  switch (h.colour_type) {
    case 0: comps = 1; kind = kGray; break;
    case 2: comps = 3; kind = kRGB; break;
    case 3: comps = 1; kind = kIndexed; break;
    case 4: comps = 2; kind = kGray; break;
    case 6: comps = 4; kind = kRGB; break;
    default: return image;
  }
  const UInt64 size = Image::CheckedDecodedSize(h.width, h.height, comps, h.depth,
                                                "kyv::Img::PNGImage::PNGImage");
  if (!StartRows(s.png, s.info, h)) return image;
  if (UInt64(h.rowbytes) * h.height != size) return image;
  image->m_samples.assign(static_cast<size_t>(size), 0);
  if (!ReadRows(s.png, image->m_samples.data(), h, r)) {
    image->m_samples.clear();
    return image;
  }
  image->m_cut_short = r.short_read;
  double dpi_x = 96, dpi_y = 96;
  if (h.has_phys && h.unit == PNG_RESOLUTION_METER) {
    const UInt32 x = static_cast<UInt32>(double(h.res_x) * 0.0254 + 0.5);
    const UInt32 y = static_cast<UInt32>(double(h.res_y) * 0.0254 + 0.5);
    if (x != 0 && y != 0) {
      dpi_x = x;
      dpi_y = y;
    }
  }
  const bool has_trns = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
  png_bytep trans_alpha = nullptr;
  int num_trans = 0;
  png_color_16p trans_color = nullptr;
  if (has_trns) png_get_tRNS(s.png, s.info, &trans_alpha, &num_trans, &trans_color);
  if (h.colour_type == 3) {
    png_colorp palette = nullptr;
    int count = 0;
    if (!png_get_PLTE(s.png, s.info, &palette, &count) || count <= 0) return image;
    for (int i = 0; i < count; ++i) {
      image->m_palette.push_back(palette[i].red);
      image->m_palette.push_back(palette[i].green);
      image->m_palette.push_back(palette[i].blue);
      if (has_trns) image->m_palette.push_back(trans_alpha && i < num_trans ? trans_alpha[i] : 255);
    }
  }
  if (has_trns && trans_color) {
    if (h.colour_type == 0) image->m_color_key.push_back(trans_color->gray);
    if (h.colour_type == 2) {
      image->m_color_key.push_back(trans_color->red);
      image->m_color_key.push_back(trans_color->green);
      image->m_color_key.push_back(trans_color->blue);
    }
  }
  if (has_trns) image->m_has_alpha = true;
  if (h.colour_type == 4 || h.colour_type == 6) image->m_has_alpha = true;
  image->m_color_space = kind;
  image->m_num_comps = static_cast<UInt16>(comps);
  image->m_dpi_x = dpi_x;
  image->m_dpi_y = dpi_y;
  image->m_height = static_cast<Int32>(h.height);
  image->m_bpc = static_cast<UInt16>(h.depth);
  image->m_width = static_cast<Int32>(h.width);
  return image;
}

}  // namespace Img
}  // namespace kyv
