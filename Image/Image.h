#pragma once
// Raster image files decoded into one description: size, resolution,
// orientation, sample layout, colour kind, palette, colour key, the file's
// bytes and the decoded samples. Every decoder reads the whole file (or the
// chosen page) in its constructor and keeps only its own buffers.
//
// Decoded samples: rows top to bottom, each `m_width` pixels of
// `m_num_comps` interleaved samples of `m_bpc` bits, packed from the most
// significant bit, rows padded to whole bytes, 16-bit samples most
// significant byte first, alpha last; indexed images hold one index a pixel.
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace Img {

enum ImageType : Int32 {
  kJPEG = 0,
  kJPEG2000 = 1,
  kPNG = 2,
  kTIFF = 3,
  kHDPhoto = 4,
  kGIF = 6,
  kBMP = 7,
  kCALS = 9,
  kUnknownImage = 10,
};

enum ColorKind : Int32 {
  kGray = 0,
  kRGB = 1,
  kCMYK = 2,
  kIndexed = 3,
  kDeviceN = 4,
  kICCBased = 5,
  kUnknownColor = 6,
};

// Options of an import: only the page of a multi-page file (-1: the first).
struct ImportOptions {
  Int32 page_number = -1;
};

// Decoded samples (and files read whole) larger than this are refused.
constexpr UInt64 kMaxDecodedBytes = UInt64(1) << 30;

class Image {
public:
  virtual ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // The decoder chosen by the first bytes of `src`, which it takes over (the
  // caller's pointer is then null). Null, `src` kept, for data of no known
  // type. Throws when the data is of a known type but cannot be decoded.
  // `icc` replaces the file's own profile where a decoder honours it.
  static std::unique_ptr<Image> Create(std::unique_ptr<Filters::Filter>& src,
                                       std::unique_ptr<Filters::Filter>* icc,
                                       const ImportOptions& options);
  // The same over bytes in memory.
  static std::unique_ptr<Image> Create(const UChar* data, size_t size,
                                       const ImportOptions& options = {});

  static ImageType DetectImageType(const UChar* bytes, size_t size);
  // "jpg", "jp2", "png", "tiff", "jxr", "gif", "bmp"; empty for other types.
  static const char* GetImageExtension(Int32 type);
  // Width and height without decoding the samples; `rotation` in degrees
  // from a JPEG's Exif orientation, else 0. Takes `src` and releases it.
  static bool GetImageSize(std::unique_ptr<Filters::Filter> src, Int32& width, Int32& height,
                           double& rotation, Int32 page);

  // A memory filter with a copy of the file bytes as read (empty when the
  // decoder keeps none).
  virtual std::unique_ptr<Filters::Filter> GetEncodedData() const;
  // A memory filter with a copy of the decoded samples.
  virtual std::unique_ptr<Filters::Filter> GetDecodedData() const;
  // Throws "GetICCProfile() cannot be called on this image." when there is
  // no profile.
  virtual std::unique_ptr<Filters::Filter> GetICCProfile() const;
  virtual Int32 GetType() const = 0;
  bool IsValid() const { return m_width != 0; }
  // The file ended before its last rows: those are blank (PNG, BMP) or left
  // to the reader of the kept JPEG data.
  bool IsCutShort() const { return m_cut_short; }
  virtual std::string GetChannelName(Int32 index) const;
  // L, a, b of the channel's alternate colour, or null.
  virtual const double* GetChannelLab(Int32 index) const { return nullptr; }
  // The Adobe colour transform of a JPEG, -1 when the file gives none.
  virtual Int32 GetColorTransform() const { return -1; }
  // The TIFF compression's name ("CCITT..." for fax pages), else empty.
  virtual std::string GetCompressionName() const { return {}; }

  Int32 GetWidth() const { return m_width; }
  Int32 GetHeight() const { return m_height; }
  double GetDPIX() const { return m_dpi_x; }
  double GetDPIY() const { return m_dpi_y; }
  UInt16 GetBitsPerComponent() const { return m_bpc; }
  UInt16 GetNumComps() const { return m_num_comps; }
  UInt16 GetOrientation() const { return m_orientation; }
  Int32 GetColorSpaceKind() const { return m_color_space; }
  bool HasAlpha() const { return m_has_alpha; }
  const std::vector<UChar>& GetPalette() const { return m_palette; }
  const std::vector<UInt16>& GetColorKey() const { return m_color_key; }
  // The decoded samples and the kept file bytes, without a copy.
  const std::vector<UChar>& Samples() const { return m_samples; }
  const std::vector<UChar>& FileBytes() const { return m_file_data; }
  const std::vector<UChar>& ICCBytes() const { return m_icc; }
  // ((bpc × comps × width + 7) / 8) × height in 64 bits.
  UInt64 DecodedSize() const;
  // Throws unless width × height × comps × bpc fits the cap; returns the
  // decoded size in bytes. The readers' helpers size their buffers with it.
  static UInt64 CheckedDecodedSize(Int64 width, Int64 height, Int64 comps, Int64 bpc,
                                   const char* function);

protected:
  Image() = default;
  static std::unique_ptr<Image> CreateHDPhoto(std::vector<UChar> file, std::vector<UChar> icc);

  bool m_has_alpha = false;
  bool m_cut_short = false;
  double m_dpi_x = 0, m_dpi_y = 0;
  Int32 m_width = 0, m_height = 0;
  UInt16 m_bpc = 0;
  UInt16 m_num_comps = 0;
  UInt16 m_orientation = 1;
  Int32 m_color_space = kUnknownColor;
  std::vector<UChar> m_palette;
  std::vector<UInt16> m_color_key;
  std::vector<UChar> m_samples;
  std::vector<UChar> m_file_data;
  std::vector<UChar> m_icc;
};

// Reads every byte of `src` (at most the cap; more throws).
std::vector<UChar> ReadWholeFilter(Filters::Filter& src);

// A memory input filter holding a copy of `bytes`.
std::unique_ptr<Filters::Filter> MemoryFilterOf(const std::vector<UChar>& bytes);

// The decoders, each over the whole file in memory. A decoder that cannot
// read its file throws or leaves the image invalid.
std::unique_ptr<Image> DecodePNG(std::vector<UChar> file);
std::unique_ptr<Image> DecodeJPEG(std::vector<UChar> file);
std::unique_ptr<Image> DecodeJPEG2000(std::vector<UChar> file);
std::unique_ptr<Image> DecodeBMP(std::vector<UChar> file);
std::unique_ptr<Image> DecodeGIF(std::vector<UChar> file);
std::unique_ptr<Image> DecodeTIFF(std::vector<UChar> file, Int32 page);
// `icc`, when not empty, replaces the file's own profile.
std::unique_ptr<Image> DecodeHDPhoto(std::vector<UChar> file, std::vector<UChar> icc);

// Header probes of GetImageSize.
// The TIFF file wrapping a CALS Type 1 raster (its Group 4 data after the
// 2048-byte header); empty for a file of 2048 bytes or less.
std::vector<UChar> ConvertCALSToTIFF(const std::vector<UChar>& cals);
Int32 GetTIFFPageCount(const std::vector<UChar>& file);
// YCbCr samples of a TIFF page (8 or 16 bits, 16-bit samples most
// significant byte first) turned into RGB of the same size. With `h` = `v` =
// 1 every whole row of Y, Cb, Cr triples is converted in place; otherwise
// the buffer holds data units of `h` × `v` luma samples and one Cb and Cr
// each, and is replaced by width × height RGB pixels. Throws for factors
// other than 1, 2 and 4, or a buffer shorter than its data units.
void ConvertYCbCrToRGB(std::vector<UChar>& buffer, UInt32 height, UInt32 width, Int32 bps,
                       Int32 h, Int32 v);
bool GetJPEGSize(const std::vector<UChar>& file, Int32& width, Int32& height, double& rotation);

}  // namespace Img
}  // namespace kyv
