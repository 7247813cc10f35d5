#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"
#include "PDF/ColorSpace.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class Image;

// Device pixel layouts an image row can be converted to. DeviceN is the
// image's own components (an Indexed image's base components), one byte
// each; the *A layouts add an alpha byte after every pixel.
enum class RowLayout { kRGB, kRGBA, kBGR, kBGRA, kCMYK, kCMYKA, kDeviceN, kDeviceNA };

// Everything a converter needs to know of an image; FromImage reads it from
// an image XObject.
struct ImageRowSetup {
  Int32 width = 0;
  Int32 height = 0;
  Int32 bpc = 8;    // 1, 2, 4, 8 or 16
  Int32 comps = 1;  // samples per pixel in the data
  bool is_mask = false;
  ColorSpace cs;                    // ignored for image masks (DeviceGray)
  SDF::Obj* decode = nullptr;       // Decode array or null
  SDF::Obj* color_key = nullptr;    // Mask array (colour key) or null
  // Removed (colour-keyed) pixels get colour bytes 0 as well as alpha 0.
  bool clear_masked = false;
  // Stencil masks in the alpha layouts paint this colour, alpha excluded:
  // R, G, B for the RGB and BGR layouts (the BGR ones swap it like any
  // pixel), C, M, Y, K for CMYK, the components for DeviceN; empty gives
  // black.
  std::vector<Byte> stencil_fill;

  static ImageRowSetup FromImage(const Image& image);
};

// Turns packed rows of samples (1 to 16 bits, PDF row padding) into rows of
// device pixels. Set-up builds every table once; ConvertRow is const and may
// be called from several threads at once (each slice its own rows).
//
// - Indexed images look their palette up by sample value clamped to hival;
//   the palette table has hival + 1 entries whatever the bit depth, so 16-bit
//   indices never index past it.
// - One-component spaces (Gray, Separation, 1-channel ICC or DeviceN) and
//   image masks use a table indexed by the sample (by its high byte at 16
//   bits, so the table never has more than 256 entries).
// - Lab converts pixel by pixel; every other space decodes to bytes and
//   converts the whole row through the colour space's row conversion.
// - A colour-key Mask compares raw sample values (in the image's own bit
//   depth); a pixel whose every component is inside its range is removed.
class ImageRowConverter {
public:
  // Throws "Bad cs" without a colour space, "Disallowed bit depth" for
  // other depths, "Invalid image decode array" for an Indexed Decode outside
  // 0..255, "Image is too large" when a row cannot be held.
  ImageRowConverter(const ImageRowSetup& setup, RowLayout layout);

  RowLayout GetLayout() const { return m_layout; }
  const ImageRowSetup& GetSetup() const { return m_setup; }
  // Bytes of one packed input row and of one output row (64-bit, capped).
  UInt64 GetPackedRowBytes() const { return m_packed_row; }
  UInt64 GetOutputRowBytes() const { return UInt64(m_setup.width) * m_pixel_bytes; }
  // Output bytes per pixel, alpha included.
  UInt32 GetPixelBytes() const { return m_pixel_bytes; }
  // Colour channels per pixel (alpha excluded).
  UInt32 GetColorChannels() const { return m_channels; }
  bool HasAlpha() const { return m_alpha; }

  // One packed row (GetPackedRowBytes bytes) into one output row.
  void ConvertRow(const Byte* packed, Byte* out) const;
  // `rows` consecutive packed rows into consecutive output rows.
  void ConvertRows(const Byte* packed, UInt32 rows, Byte* out) const;
  // For 8-bit images of one component whose every sample becomes a whole
  // four-byte pixel from a table (see m_pixels): the pixel each of the 256
  // sample values gives, as ConvertRow writes it. False for other images.
  bool SamplePixels(std::vector<UInt32>& pixels) const;
  // True when a pixel costs a table look-up or a copy (palettes, one
  // component, RGB bytes taken as they are), so that converting rows is
  // cheaper than handing them to other threads.
  bool IsCheapPerPixel() const {
    return m_path == Path::kPalette || m_path == Path::kOneComponent || m_colors_as_packed;
  }

private:
  void Unpack(const Byte* packed, UInt16* samples) const;
  void BuildTables();

  enum class Path { kPalette, kOneComponent, kLab, kBulk };

  ImageRowSetup m_setup;
  RowLayout m_layout;
  ColorSpace m_cs;
  Path m_path = Path::kBulk;
  UInt64 m_packed_row = 0;
  UInt32 m_pixel_bytes = 0;
  UInt32 m_channels = 0;
  bool m_alpha = false;
  bool m_cmyk = false;
  bool m_devicen = false;
  bool m_bgr = false;
  UInt32 m_max_value = 255;
  std::vector<double> m_decode_low, m_decode_range;
  bool m_has_decode = false;
  // Palette / one-component table: m_channels bytes per entry.
  std::vector<Byte> m_table;
  UInt32 m_table_entries = 0;
  // The same table as whole four-byte output pixels (opaque three-channel
  // layouts with alpha, without colour key or stencil); empty otherwise.
  std::vector<UInt32> m_pixels;
  // Indexed: palette index of each sample value (bit depths up to 8).
  std::vector<UInt16> m_index_of;
  Int32 m_hival = 0;
  // Bulk path: scaled byte -> decoded byte, per component.
  std::vector<Byte> m_decoded_byte;
  // Bulk 8-bit rows of three components that the colour space gives back
  // as they are (DeviceRGB without Decode, onto RGB layouts): the packed
  // bytes are the colours.
  bool m_colors_as_packed = false;
  // Colour key ranges, low/high per component, in sample units.
  std::vector<UInt32> m_key;
  bool m_keyed = false;
  std::vector<Byte> m_stencil_fill;
};

// A buffered input filter over the decoded samples that yields converted
// rows: the stackable form used by the rasteriser and the export paths.
// The output is height × output row bytes; a source that ends early yields
// the rows it has (a last partial row is completed with zero samples).
class ImageRowFilter : public Filters::BufFilter {
public:
  ImageRowFilter(const ImageRowSetup& setup, RowLayout layout, std::unique_ptr<Filters::Filter> source);
  ImageRowFilter(const Image& image, RowLayout layout);

  const char* GetName() const override;
  void Flush() override {}
  UInt32 Process() override;
  // Lowers the output budget (bytes still to be produced).
  void SetStreamLength(UInt64 len) override;
  const ImageRowConverter& GetConverter() const { return m_conv; }

private:
  ImageRowConverter m_conv;
  Filters::FilterReader m_reader;
  std::vector<Byte> m_packed;
  UInt64 m_remaining = 0;
  bool m_source_ended = false;
};

// The named converters of the export and rasteriser paths.
class Image2RGB : public ImageRowFilter {
public:
  Image2RGB(const ImageRowSetup& s, std::unique_ptr<Filters::Filter> src) : ImageRowFilter(s, RowLayout::kRGB, std::move(src)) {}
  explicit Image2RGB(const Image& image);
};
class Image2RGBA : public ImageRowFilter {
public:
  Image2RGBA(const ImageRowSetup& s, std::unique_ptr<Filters::Filter> src) : ImageRowFilter(s, RowLayout::kRGBA, std::move(src)) {}
  explicit Image2RGBA(const Image& image);
};
class Image2CMYK : public ImageRowFilter {
public:
  Image2CMYK(const ImageRowSetup& s, std::unique_ptr<Filters::Filter> src) : ImageRowFilter(s, RowLayout::kCMYK, std::move(src)) {}
  explicit Image2CMYK(const Image& image);
};
class Image2CMYKA : public ImageRowFilter {
public:
  Image2CMYKA(const ImageRowSetup& s, std::unique_ptr<Filters::Filter> src) : ImageRowFilter(s, RowLayout::kCMYKA, std::move(src)) {}
  explicit Image2CMYKA(const Image& image);
};
// The image's own components, with alpha when a colour key is set.
class Image2DeviceN : public ImageRowFilter {
public:
  Image2DeviceN(const ImageRowSetup& s, std::unique_ptr<Filters::Filter> src)
      : ImageRowFilter(s, s.color_key ? RowLayout::kDeviceNA : RowLayout::kDeviceN, std::move(src)) {}
  explicit Image2DeviceN(const Image& image);
};

// Packed samples of 1, 2, 4 or 16 bits to one byte per sample (scaled to
// 0..255, or raw values); 16-bit samples give their high byte. Rows are
// width × comps bytes, the padding bits of each row's last byte dropped.
class ImageByteNormalizer : public Filters::BufFilter {
public:
  ImageByteNormalizer(std::unique_ptr<Filters::Filter> source, Int32 width, Int32 comps, Int32 bpc, bool scale);
  const char* GetName() const override { return "ImageByteNormalizer"; }
  void Flush() override {}
  UInt32 Process() override;

private:
  Filters::FilterReader m_reader;
  UInt64 m_samples_per_row;
  UInt64 m_packed_row;
  Int32 m_bpc;
  bool m_scale;
  std::vector<Byte> m_row;
  bool m_end = false;
};

}  // namespace PDF
}  // namespace kyv
