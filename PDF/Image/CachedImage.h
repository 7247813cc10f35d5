#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "PDF/ColorSpace.h"
#include "PDF/Image/ImageRowConverter.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace PDF {

class Image;
class ReducedImage;
struct ImageWindow;

// An image decoded once into device pixels of one layout, with reduced
// (mip) levels made on demand; or, made by the describing constructor, what
// the image pipeline must know of an image before decoding it (flags,
// colour space, channels, the levels to hold). Decoding reads the samples on one thread
// and converts slices of rows on oneTBB workers; every worker task ends
// before Decode returns, so no thread outlives the image, the page or the
// document.
//
// Short data keeps the rows it has; the rows it lacks are filled with no
// ink (white for RGB, 0 for CMYK and DeviceN) and alpha 0. A slice whose
// conversion fails fails the whole image: Decode returns false and
// GetError says why; the caller draws nothing and goes on with the page.
class CachedImage {
public:
  // What the image pipeline must know of an image before it converts its
  // samples: which conversion, which mask, how many channels.
  enum Flag : UInt32 {
    kGray = 0x1,            // one gray channel (also as an Indexed base)
    kOneBit = 0x2,          // an image mask, or a 1-bit gray image
    kIndexed = 0x4,         // samples are palette indices
    kColorKey = 0x8,        // a colour-key /Mask array: an alpha channel is added
    kStencilMask = 0x10,    // /Mask is a stream
    kSoftMaskRGB = 0x20,    // an /SMask stream on an RGB image
    kImageMask = 0x40,      // an image mask (the colour space is gray)
    kChildMask = 0x80,      // another image's soft or stencil mask
    kMatteZero = 0x100,     // the soft mask's /Matte is empty or all 0
    kOverprint = 0x200,     // the variant drawn with overprint simulation
    kInterpolate = 0x400,   // /Interpolate asked for
    kLevelsHeld = 0x800,    // the levels of the level range are held
    kNoneColorant = 0x2000, // Separation or DeviceN of None: paints nothing
    kGrayJpeg = 0x4000,     // JPEG data of one component declared with more
  };

  struct Options {
    // Worker threads for slice conversion; 0 takes oneTBB's default.
    int threads = 0;
    // Rows per slice.
    UInt32 slice_rows = 64;
    // Called on the worker before each slice is converted (first row, row
    // count): progress and cancellation. An exception from it fails the
    // image like any failing slice.
    std::function<void(UInt32, UInt32)> on_slice;
  };

  CachedImage(const Image& image, RowLayout layout);
  CachedImage(const ImageRowSetup& setup, RowLayout layout);
  // Describes the image of `image` (`is_image`), or its child mask: its
  // soft mask when it has one, else its stencil /Mask ("Image has no
  // mask" when neither is a stream). `output_channels` are the process
  // channels of the page drawn; `overprint` makes the overprint variant.
  // Nothing is decoded: only Init's facts are set, and Decode throws.
  // Throws "Disallowed bit depth" and what the colour space throws.
  CachedImage(const Image& image, UInt32 output_channels, bool is_image, bool overprint);
  ~CachedImage();

  // ---- The description ----
  // Fills the facts from `image` (the image itself, or the mask a child
  // mask describes); the mask and overprint flags stay as constructed.
  void Init(const Image& image);
  // Recomputes kGray, kOneBit and kNoneColorant (and kIndexed, replacing an
  // Indexed space by its base).
  void SetColorFlags(const Image& image);
  // Recomputes kColorKey, kStencilMask, kSoftMaskRGB and kMatteZero.
  void SetMaskFlags(const Image& image);
  // Spot colorants of the colour space (or of an Indexed space's base):
  // DeviceN its components, Separation 1, others 0.
  UInt32 GetSpotCount() const;
  UInt32 GetFlags() const { return m_flags; }
  bool Has(UInt32 flag) const { return (m_flags & flag) != 0; }
  const ColorSpace& GetColorSpace() const { return m_cs; }
  // The declared colour space's family (ColorSpace::Type).
  Int32 GetFamily() const { return m_family; }
  UInt32 GetComponentCount() const { return m_components; }
  UInt32 GetOutputChannels() const { return m_output_channels; }
  UInt32 GetSpotColorants() const { return m_spots; }
  // Channels of the converted pixels.
  UInt32 GetChannelCount() const { return m_channels; }
  UInt32 GetRawBitsPerComp() const { return m_raw_bpc; }
  UInt32 GetWidth() const { return m_width; }
  UInt32 GetHeight() const { return m_height; }
  SDF::Obj* GetKeyObject() const { return mp_key; }
  SDF::Obj* GetDecodeArray() const { return mp_decode; }
  SDF::Obj* GetColorKeyMask() const { return mp_color_key; }
  // The levels to hold, lowest (largest) first. A range not inside the one
  // held clears kLevelsHeld; SetLevelsHeld says the held range is complete.
  void SetLevelRange(UInt32 lowest, UInt32 highest);
  UInt32 GetLowestLevel() const { return m_level_lo; }
  UInt32 GetHighestLevel() const { return m_level_hi; }
  void SetLevelsHeld() { m_flags |= kLevelsHeld; }

  // Decodes the image's data (or `source`, for images not in a document).
  // Throws only for set-up errors (bad colour space, too large); damaged
  // data and failing slices are reported by the result.
  bool Decode(const Options& options);
  bool Decode(std::unique_ptr<Filters::Filter> source, const Options& options);

  // Images made for decoding only.
  const ImageRowConverter& GetConverter() const { return *m_conv; }
  const std::string& GetError() const { return m_error; }
  // Rows that came from the data (the rest are filled).
  UInt32 GetDecodedRows() const { return m_decoded_rows; }

  // Level 0 is full size; level k is halved k times (at least 1 × 1).
  int GetLevelCount() const;
  UInt32 GetLevelWidth(int level) const;
  UInt32 GetLevelHeight(int level) const;
  UInt64 GetLevelStride(int level) const;
  // The pixels of a level, made from the one above on first use.
  const Byte* GetLevel(int level);
  // The smallest level that is still at least `w` × `h` pixels.
  int ChooseLevel(double w, double h) const;

  // ---- Levels of a full-size decode, kept by the display-list cache ----
  // Whether `full` is a whole image decoded at full size, every row from
  // the data and without error, in whole pixels: every level and window
  // of it can then be made without decoding again.
  static bool IsWholeDecode(const ReducedImage& full);
  // Whether an image so set up is held in whole pixels at full size, so
  // that ReduceLevel gives what decoding its data at a level gives (1-bit
  // images of one component are held compactly instead).
  static bool HasLevelsFromFullSize(const ImageRowSetup& setup);
  // The reduced `level` of `window` made from `full` (IsWholeDecode):
  // byte for byte what ReducedImage::Decode gives at that level and window
  // without scaling in the decoder (block means, colour weighted by alpha,
  // or block centres when `decimate`). Throws "Image is too large" past
  // `max_bytes` as Decode does.
  // `allocate` places the pixels as ReducedImage::Options::allocate does.
  static std::shared_ptr<ReducedImage> ReduceLevel(
      const ReducedImage& full, int level, const ImageWindow& window, bool decimate, UInt64 max_bytes,
      const std::function<std::shared_ptr<Byte[]>(UInt64)>& allocate = nullptr);
  // Halves the `window` of `src` into `out_width` × `out_height` pixels of
  // `pb` bytes, `ch` of them colour: the means of blocks of 2 × 2 samples
  // (fewer at the window's far edges), colour weighted by alpha, byte for
  // byte as a decode halves. The mip levels and level 1 of a whole decode
  // both halve through it.
  static void HalveWindow(const Byte* src, UInt64 src_stride, const ImageWindow& window, UInt32 out_width,
                          UInt32 out_height, UInt32 pb, UInt32 ch, bool alpha, Byte* dst, UInt64 dst_stride);
  // Moves `image`'s pixels to `buffer` (the size of its pixels), which
  // `keep` keeps valid for as long as the image holds it.
  static void MovePixels(ReducedImage& image, Byte* buffer, std::shared_ptr<void> keep);
  // Lets `image` read its pixels from `buffer` again (no copy), or lets
  // go of them (null): for an image nobody else holds.
  static void SetPixels(ReducedImage& image, Byte* buffer, std::shared_ptr<void> keep);
  static bool HasPixels(const ReducedImage& image);
  // Bytes of `image`'s pixels as held.
  static UInt64 HeldBytes(const ReducedImage& image);

  // A window of `level_image`, an image decoded whole at its level: byte
  // for byte what decoding `window` at that level gives, for decoders that
  // scale (JPEG, JPEG 2000) as for the others. `allocate` as for
  // ReduceLevel; throws "Image is too large" past `max_bytes`.
  static std::shared_ptr<ReducedImage> CropLevel(
      const ReducedImage& level_image, const ImageWindow& window, UInt64 max_bytes,
      const std::function<std::shared_ptr<Byte[]>(UInt64)>& allocate = nullptr);
  // Whether `image` is the whole image at its level, every row from the
  // data and without error: every window of that level can be cut from it.
  static bool IsWholeLevel(const ReducedImage& image);

private:
  // The means of the blocks of 2^level × 2^level samples of `window`, as
  // HalveWindow makes them for level 1.
  static void BlockMeans(const Byte* src, UInt64 src_stride, const ImageWindow& window, int level, UInt32 out_width,
                         UInt32 out_height, UInt32 pb, UInt32 ch, bool alpha, Byte* dst, UInt64 dst_stride);
  void FillMissingRows(UInt32 from);
  // The channel count from the flags, the spot and output channels.
  void CountChannels();

  const Image* mp_image = nullptr;
  std::unique_ptr<ImageRowConverter> m_conv;
  struct Level {
    UInt32 width = 0, height = 0;
    UInt64 stride = 0;
    std::vector<Byte> pixels;
    bool ready = false;
  };
  std::vector<Level> m_levels;
  std::mutex m_level_lock;
  std::string m_error;
  UInt32 m_decoded_rows = 0;
  SDF::Obj* mp_stream = nullptr;

  // The description (the describing constructor and Init).
  ColorSpace m_cs;
  Int32 m_family = 0;
  SDF::Obj* mp_key = nullptr;
  UInt32 m_components = 0;
  UInt32 m_output_channels = 0;
  UInt32 m_spots = 0;
  UInt32 m_raw_bpc = 0;
  UInt32 m_width = 0, m_height = 0;
  UInt32 m_flags = 0;
  UInt32 m_channels = 0;
  SDF::Obj* mp_decode = nullptr;
  SDF::Obj* mp_color_key = nullptr;
  UInt32 m_level_lo = 0, m_level_hi = 0;
};

}  // namespace PDF
}  // namespace kyv
