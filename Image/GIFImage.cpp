// GIF files through giflib: frame 0 drawn onto the logical screen (as far
// as the frame reaches), its transparent index giving alpha 0. Only the
// first frame is ever decoded.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Image/Image.h"

namespace kyv {
namespace Img {

namespace {

class GIFImage : public Image {
public:
  Int32 GetType() const override { return kGIF; }
  friend std::unique_ptr<Image> Img::DecodeGIF(std::vector<UChar> file);

  // What every decoded GIF says of its samples: 8 bits, 96 dpi, the file kept.
  void Describe(ColorKind space, Int32 comps, bool alpha, Int64 width, Int64 height, std::vector<UChar> file) {
    m_has_alpha = alpha;
    m_num_comps = static_cast<UInt16>(comps);
    m_color_space = space;
    m_bpc = 8;
    m_dpi_x = m_dpi_y = 96;
    m_height = static_cast<Int32>(height);
    m_width = static_cast<Int32>(width);
    m_file_data = std::move(file);
  }
};

struct Source {
  const std::vector<UChar>* file = nullptr;
  size_t pos = 0;
};

int ReadGif(GifFileType* gif, GifByteType* out, int count) {
  Source* s = static_cast<Source*>(gif->UserData);
  if (count <= 0) return 0;
  const size_t n = std::min<size_t>(size_t(count), s->file->size() - s->pos);
  std::memcpy(out, s->file->data() + s->pos, n);
  s->pos += n;
  return static_cast<int>(n);
}

[[noreturn]] void Fail() {
  throw Common::Exception("result == GIF_OK", __LINE__, __FILE__, "kyv::Img::GIFImage::InitData",
                          "GIF decoding failed!", 0);
}

struct GifHandle {
  GifFileType* gif = nullptr;
  ~GifHandle() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

}  // namespace

std::unique_ptr<Image> DecodeGIF(std::vector<UChar> file) {
  auto image = std::make_unique<GIFImage>();
  Source src;
  src.file = &file;
  GifHandle h;
  int error = 0;
  h.gif = DGifOpen(&src, &ReadGif, &error);
  if (!h.gif) Fail();
  GifFileType* gif = h.gif;
  // The logical screen is only a claim of the header: the canvas is sized
  // from the frame once its rows have been read, so a few bytes declaring a
  // huge screen cost nothing.
  const Int64 sw = gif->SWidth, sh = gif->SHeight;
  Int64 cw = 0, ch = 0;
  std::vector<UChar> rgba;
  int transparent = -1;
  bool decoded = false;
  GifRecordType record;
  while (!decoded) {
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) Fail();
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) Fail();
      while (ext) {
        if (code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4) {
          GraphicsControlBlock gcb;
          if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
        }
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) Fail();
      }
    } else if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) Fail();
      const GifImageDesc& d = gif->Image;
      const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
      if (d.Width <= 0 || d.Height <= 0 || !map) Fail();
      Image::CheckedDecodedSize(d.Width, d.Height, 1, 8, "kyv::Img::GIFImage::InitData");
      // The rows as stored (interlaced files give them out of order), taken
      // one at a time: memory follows the data actually present.
      std::vector<GifPixelType> indexes;
      static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      const int passes = d.Interlace ? 4 : 1;
      std::vector<Int64> row_of;
      for (int pass = 0; pass < passes; ++pass) {
        for (Int64 y = d.Interlace ? start[pass] : 0; y < d.Height; y += d.Interlace ? step[pass] : 1) {
          const size_t at = indexes.size();
          indexes.resize(at + static_cast<size_t>(d.Width));
          if (DGifGetLine(gif, indexes.data() + at, d.Width) == GIF_ERROR) Fail();
          row_of.push_back(y);
        }
      }
      // The screen where the frame lies on it; the frame alone when the
      // screen is missing or leaves the frame out.
      const Int64 right = Int64(d.Left) + d.Width, bottom = Int64(d.Top) + d.Height;
      cw = sw > d.Left ? std::min(sw, right) : right;
      ch = sh > d.Top ? std::min(sh, bottom) : bottom;
      const bool on_screen = sw > d.Left && sh > d.Top;
      const Int64 ox = on_screen ? 0 : d.Left, oy = on_screen ? 0 : d.Top;
      cw -= ox;
      ch -= oy;
      // A frame that fills the canvas and shows no transparent pixel keeps
      // its palette: a third of the samples of RGB, the same colours.
      bool opaque = d.Left == ox && d.Top == oy;
      int top_index = 0;
      for (size_t r = 0; r < row_of.size() && opaque; ++r) {
        if (row_of[r] >= ch) continue;
        const GifPixelType* line = indexes.data() + r * static_cast<size_t>(d.Width);
        for (Int64 x = 0; x < cw; ++x) {
          const int index = line[static_cast<size_t>(x)];
          if (index == transparent) {
            opaque = false;
            break;
          }
          top_index = std::max(top_index, index);
        }
      }
      if (opaque) {
        image->m_samples.resize(static_cast<size_t>(cw * ch));
        for (size_t r = 0; r < row_of.size(); ++r) {
          if (row_of[r] >= ch) continue;
          std::memcpy(image->m_samples.data() + row_of[r] * cw, indexes.data() + r * static_cast<size_t>(d.Width),
                      static_cast<size_t>(cw));
        }
        // Indexes beyond the colour table are black, as on the RGB road.
        const int entries = std::min(256, std::max(top_index + 1, map->ColorCount));
        image->m_palette.assign(static_cast<size_t>(entries) * 3, 0);
        for (int i = 0; i < std::min(entries, map->ColorCount); ++i) {
          image->m_palette[i * 3] = map->Colors[i].Red;
          image->m_palette[i * 3 + 1] = map->Colors[i].Green;
          image->m_palette[i * 3 + 2] = map->Colors[i].Blue;
        }
        image->Describe(kIndexed, 1, false, cw, ch, std::move(file));
        return image;
      }
      const UInt64 size = Image::CheckedDecodedSize(cw, ch, 4, 8, "kyv::Img::GIFImage::InitData");
      rgba.assign(static_cast<size_t>(size), 0);
      for (size_t r = 0; r < row_of.size(); ++r) {
        const Int64 sy = d.Top + row_of[r] - oy;
        if (sy < 0 || sy >= ch) continue;
        const GifPixelType* line = indexes.data() + r * static_cast<size_t>(d.Width);
        for (Int64 x = 0; x < d.Width; ++x) {
          const Int64 sx = d.Left + x - ox;
          if (sx < 0 || sx >= cw) continue;
          const int index = line[static_cast<size_t>(x)];
          UChar* px = rgba.data() + (sy * cw + sx) * 4;
          if (index == transparent) continue;  // stays 0, transparent
          if (index < map->ColorCount) {
            px[0] = map->Colors[index].Red;
            px[1] = map->Colors[index].Green;
            px[2] = map->Colors[index].Blue;
          }
          px[3] = 255;
        }
      }
      decoded = true;
    }
  }
  if (!decoded) Fail();
  bool alpha = false;
  for (size_t i = 3; i < rgba.size(); i += 4) {
    if (rgba[i] != 255) {
      alpha = true;
      break;
    }
  }
  const size_t pixels = static_cast<size_t>(cw * ch);
  if (alpha) {
    image->m_samples = std::move(rgba);
  } else {
    image->m_samples.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) std::memcpy(&image->m_samples[i * 3], &rgba[i * 4], 3);
  }
  image->Describe(kRGB, alpha ? 4 : 3, alpha, cw, ch, std::move(file));
  return image;
}

}  // namespace Img
}  // namespace kyv
