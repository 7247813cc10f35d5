#pragma once
// Making image XObjects: samples compressed as JPEG or PNG into new streams
// of a document, images from data already encoded, image masks, and the
// placement of a colour space into a new image's dictionary. Sizes come from
// callers and files, so they are computed in 64 bits and capped before
// anything is allocated.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "PDF/ColorSpace.h"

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

// Images larger than this many bytes of samples are refused.
constexpr UInt64 kMaxCreatedImageBytes = UInt64(1) << 31;

// The palette of RGB pixels: `rgb` holds width × height × 3 bytes. With at
// most 256 colours, `packed` receives the rows of palette indexes (1, 4 or 8
// bits a pixel as `bits` says, rows whole bytes, most significant bits
// first) and `palette` the colours in index order padded with black to 2,
// 16 or 256 entries; the number of distinct colours is returned. With more,
// 0 is returned and `packed` is left empty.
Int32 BuildPalette(const UChar* rgb, UInt32 width, UInt32 height, std::vector<UChar>& palette,
                   std::vector<UChar>& packed, Int32& bits);

// A new stream of `doc` holding the PNG file of the RGB pixels read from
// `source` (width × height × 3 bytes, row after row), as a palette image
// when the colours allow. Throws for a size beyond the cap; a source that
// delivers fewer bytes gives null.
SDF::Obj* CreatePNGImageStream(SDF::SDFDoc* doc, Filters::FilterReader& source, UInt32 width,
                               UInt32 height);

namespace detail {
// The samples of `source` (rows of width × components bytes) JPEG-compressed
// into a new stream of `doc`, stored as they come out; the caller fills the
// dictionary. Null for a colour space JPEG cannot carry, a short read or a
// compressor error. Throws "NULL ColorSpace" for a null colour space.
SDF::Obj* JPEGCompress(SDF::SDFDoc* doc, Filters::FilterReader& source, UInt32 width,
                       UInt32 height, const ColorSpace& cs, Int32 quality);
// The 8-bit samples of `source` as a new stream of JPEG 2000 data (a JP2
// file with `jp2`, else a JPX file), stored as they come out. Null for a
// colour space other than gray, RGB or CMYK (an ICC space counts as its
// alternate). Throws "NULL ColorSpace" for a null colour space.
SDF::Obj* JPXCompress(SDF::SDFDoc* doc, Filters::FilterReader& source, Int32 width, Int32 height,
                      Int32 bpc, const ColorSpace& cs, bool jp2);
}  // namespace detail

// Encoding kinds of CreateImageFromEncoded.
enum ImageEncoding : Int32 {
  e_image_plain = 0,
  e_image_dct = 1,
  e_image_jpx = 2,
  e_image_flate = 3,
  e_image_ccitt_g3 = 4,
  e_image_ccitt_g4 = 5,
  e_image_ascii_hex = 6,
};

// The bytes of `data` as a new image stream of `doc`, with no encoding
// added: Filter from `encoding`, the CCITT parameters, Type, Subtype, size,
// bits and the colour space (none when `cs` is null).
SDF::Obj* CreateImageFromEncoded(SDF::SDFDoc* doc, Filters::FilterReader& data, UInt32 width,
                                 UInt32 height, Int32 bits_per_component, SDF::Obj* cs,
                                 Int32 encoding);

// A one-bit image mask of the packed rows in `data`.
SDF::Obj* CreateImageMask(SDF::SDFDoc* doc, Filters::FilterReader& data, UInt32 width,
                          UInt32 height);

// A new image XObject of `doc` from raw samples (rows top to bottom, each
// padded to a whole byte), compressed as `encoder_hints` asks:
//   /JBIG2 or [/JBIG2 /Threshold t /SharePages n]  1-bit one-component
//       samples, Flate now and queued for JBIG2 coding when the document is
//       saved; t and n become the document's settings;
//   [/Flate] or [/Flate /Level n]                   Flate (level n);
//   [/CCITT]                                        CCITT Group 4;
//   [/JPEG] or [/JPEG /Quality q]                   8-bit samples, DCT;
//   [/JP2] or [/JPEG2000]                           8-bit samples, a JP2 or
//       JPX file;
//   [/TMPPNG]                                       8-bit RGB, a PNG file
//       under the filter name PNGCompress;
//   /RAW or [/RAW]                                  no compression.
// A hint that does not apply falls through to the next; without one (or
// with an unknown one) 8-bit samples of a space JPEG carries become DCT,
// everything else Flate level 9. Throws "Invalid Arguments" for a width or
// bit depth below 1, or a negative height; height 0 is accepted. The
// reader must outlive the call.
SDF::Obj* IMPL_KYV_ImageCreate(SDF::SDFDoc* doc, Filters::FilterReader& image_data, Int32 width,
                               Int32 height, Int32 bpc, const ColorSpace& color_space,
                               SDF::Obj* encoder_hints);
// The same over `size` bytes of the caller's buffer (not copied).
SDF::Obj* CreateImage(SDF::SDFDoc* doc, const UChar* data, size_t size, Int32 width, Int32 height,
                      Int32 bpc, const ColorSpace& color_space, SDF::Obj* encoder_hints);
// A stencil mask of 1-bit rows: ImageMask true and no ColorSpace.
SDF::Obj* CreateImageMask(SDF::SDFDoc* doc, const UChar* data, size_t size, Int32 width,
                          Int32 height, SDF::Obj* encoder_hints);
// A DeviceGray image of `bpc` bits to use as a soft mask.
SDF::Obj* CreateSoftMask(SDF::SDFDoc* doc, const UChar* data, size_t size, Int32 width,
                         Int32 height, Int32 bpc, SDF::Obj* encoder_hints);

// What the colour space of a decoded raster image is made from.
struct DecodedImageColor {
  // 0 gray, 1 RGB, 2 CMYK, 3 palette, 4 named ink channels, 5 ICC.
  Int32 model = 0;
  bool has_alpha = false;
  UInt16 channels = 1;
  // Palette entries of 3 bytes (4 with alpha, the fourth dropped).
  std::vector<UChar> palette;
  std::vector<std::string> channel_names;
  std::vector<std::optional<std::array<double, 3>>> channel_labs;
  std::vector<UChar> icc_profile;
};

// The colour space of a decoded image, new objects written into `doc`: the
// shared device spaces, an Indexed space over DeviceRGB, an NChannel space,
// or an ICCBased space; an empty handle for another model.
ColorSpace CreateColorSpaceFromImg(SDF::SDFDoc* doc, const DecodedImageColor& image);

// The same from a decoded raster: its kind, alpha, palette, channel names
// and alternates, and its ICC profile.
ColorSpace CreateColorSpaceFromImg(SDF::SDFDoc* doc, const Img::Image& image);

// A decoded raster as a new image XObject of `doc`. JPEG and JPEG 2000 keep
// their bytes; every other raster is Flate-compressed from its samples
// (`flate_level` as FlateEncode takes it). An alpha channel becomes an 8-bit
// SMask (none when wholly opaque), a colour key a 1-bit one and palette
// alpha an 8-bit one. HRes, VRes and, when not 1, the Exif orientation are
// recorded. Throws "NULL ColorSpace" for a raster of no colour kind.
SDF::Obj* CreateFromImg(SDF::SDFDoc* doc, const Img::Image& image, Int32 flate_level = -1);
// The same with encoder hints: an array or a name is used for the samples
// (and for any soft mask); anything else gives [/CCITT] for a fax-coded
// TIFF and [/Flate] otherwise.
SDF::Obj* CreateFromImg(SDF::SDFDoc* doc, const Img::Image& image, SDF::Obj* encoder_hints);

// An image file as a new image XObject: decoded by the raster import, then
// CreateFromImg. `page` selects the page of a multi-page TIFF (-1: the
// first). Throws "Corrupt Image: Input file is 0 bytes." for an empty file
// and the "not directly supported" message for data of no known format.
SDF::Obj* CreateImageFromFile(SDF::SDFDoc* doc, std::unique_ptr<Filters::Filter> file,
                              Int32 page = -1, Int32 flate_level = -1);
SDF::Obj* CreateImageFromFile(SDF::SDFDoc* doc, const char* path, Int32 page = -1,
                              Int32 flate_level = -1);
// The same with encoder hints; a hint dictionary's PageNumber chooses the
// page of a multi-page file.
SDF::Obj* CreateImageFromFile(SDF::SDFDoc* doc, std::unique_ptr<Filters::Filter> file,
                              SDF::Obj* encoder_hints);
SDF::Obj* CreateImageFromFile(SDF::SDFDoc* doc, const char* path, SDF::Obj* encoder_hints);

// Puts the colour space under the image's ColorSpace. A colour space of
// another document needs object import, which throws until it exists.
void PlaceColorSpace(SDF::Obj* image, SDF::Obj* cs);

}  // namespace PDF
}  // namespace kyv
