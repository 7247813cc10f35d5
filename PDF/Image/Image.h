#pragma once
#include <cstddef>
#include <memory>

#include "Common/Types.h"
#include "PDF/ColorSpace.h"
#include "PDF/Image/ImageBase.h"

namespace kyv {
namespace Filters {
class Filter;
class FilterReader;
}  // namespace Filters
namespace Img {
class Image;
}
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

// The compression family of an image stream, from its Filter entry.
enum CompressionKind : UInt32 {
  kCompressionJBIG2 = 0,
  kCompressionCCITT = 1,
  kCompressionDCT = 2,
  kCompressionJPX = 3,
  kCompressionFlate = 4,
  kCompressionLZW = 5,
  kCompressionRunLength = 6,
  kCompressionOther = 7,
};

// Decoded image data larger than this is refused before anything is
// allocated for it (1 GiB).
constexpr UInt64 kMaxImageDataBytes = UInt64(1) << 30;

// A handle over one image XObject (a stream whose Subtype is Image). It owns
// nothing: the stream belongs to its document, and copies share it. Every
// answer reads the dictionary with the PDF defaults.
class Image : public ImageBase {
public:
  Image() = default;
  explicit Image(SDF::Obj* stream) : m_stream(stream) {}

  // A new image XObject of `doc`. From raw samples (rows top to bottom, each
  // a whole number of bytes), compressed as `encoder_hints` asks (see
  // IMPL_KYV_ImageCreate); the reader or buffer must outlive the call.
  static Image Create(SDF::SDFDoc* doc, Filters::FilterReader& image_data, Int32 width, Int32 height,
                      Int32 bpc, const ColorSpace& color_space, SDF::Obj* encoder_hints = nullptr);
  static Image Create(SDF::SDFDoc* doc, const UChar* data, size_t size, Int32 width, Int32 height,
                      Int32 bpc, const ColorSpace& color_space, SDF::Obj* encoder_hints = nullptr);
  // From an image file (PNG, TIFF, JPEG, JPEG 2000, BMP, GIF, HD Photo),
  // by path or as an owned input filter; a hint dictionary's PageNumber
  // chooses the page of a multi-page file.
  static Image Create(SDF::SDFDoc* doc, const char* filename, SDF::Obj* encoder_hints = nullptr);
  static Image Create(SDF::SDFDoc* doc, std::unique_ptr<Filters::Filter> image_file,
                      SDF::Obj* encoder_hints = nullptr);
  // The worker of the file forms: the new stream object.
  static SDF::Obj* CreateFromFile(SDF::SDFDoc* doc, std::unique_ptr<Filters::Filter> image_file,
                                  SDF::Obj* encoder_hints = nullptr);
  // A decoded raster as a new stream object.
  static SDF::Obj* CreateFromImg(SDF::SDFDoc* doc, const Img::Image& image,
                                 SDF::Obj* encoder_hints = nullptr);
  // A 1-bit stencil mask, and a DeviceGray image of `bpc` bits for a soft mask.
  static Image CreateImageMask(SDF::SDFDoc* doc, const UChar* data, size_t size, Int32 width,
                               Int32 height, SDF::Obj* encoder_hints = nullptr);
  static Image CreateSoftMask(SDF::SDFDoc* doc, const UChar* data, size_t size, Int32 width,
                              Int32 height, Int32 bpc, SDF::Obj* encoder_hints = nullptr);

  // The decoded sample data as an owned filter (every stream filter applied).
  std::unique_ptr<Filters::Filter> GetImageData() const override;
  // ((components × bits × width + 7) / 8) × height, in 64 bits; saturates at
  // UInt64 max instead of wrapping. Negative sizes count as 0.
  UInt64 GetImageDataSize() const override;
  // Bytes of one packed row of samples.
  UInt64 GetRowBytes() const;
  // The colour space: DeviceGray for 1-bit images without one (and image
  // masks); JPX images may take their code stream's own colour. Throws "Bad
  // cs" for an image of more than 1 bit without a colour space.
  ColorSpace GetImageColorSpace() const override;
  Int32 GetImageWidth() const override;
  Int32 GetImageHeight() const override;
  // The Decode array, or null; a JPX image that carries its own colour (no
  // ColorSpace entry, not a mask) never has one.
  SDF::Obj* GetDecodeArray() const override;
  // 1 for image masks, 8 for JPX, else BitsPerComponent (1 when absent).
  Int32 GetBitsPerComponent() const override;
  // Components of GetImageColorSpace(); 1 when it is null.
  Int32 GetComponentNum() const override;
  bool IsImageMask() const override;
  bool IsImageInterpolate() const override;
  // Mask (a stencil image stream or a colour-key array) and SMask, or null.
  SDF::Obj* GetMask() const override;
  SDF::Obj* GetSoftMask() const override;
  // The Matte array of a soft mask image, or null.
  SDF::Obj* GetMatte() const;
  // SMaskInData of a JPX image (0 when absent).
  Int32 GetSMaskInData() const;
  SDF::Obj* GetSDFObj() const override { return m_stream; }
  // Intent: 0 AbsoluteColorimetric, 1 RelativeColorimetric (also when
  // absent), 2 Saturation, 3 Perceptual, 4 any other name.
  Int32 GetImageRenderingIntent() const override;

  CompressionKind GetCompressionKind() const;
  static CompressionKind CompressionKindFromFilterName(const char* name);

  // Sets Mask to `image_mask`'s stream: this image may not be a mask and the
  // argument must be one ("Bad params"). Needs the caller's document lock.
  void SetMask(const Image& image_mask);
  // Sets SMask; this image may not be an image mask ("Bad params").
  void SetSoftMask(const Image& soft_mask);

private:
  SDF::Obj* Entry(const char* key) const;
  SDF::Obj* m_stream = nullptr;
};

}  // namespace PDF
}  // namespace kyv
