#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "PDF/Image/ImageRowConverter.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace PDF {

class Image;
class ReducedImage;
struct ImageWindow;

// Halves a pixel buffer: each output pixel is the rounded mean of a 2 × 2
// block (the last column or row repeats when the size is odd). SSE2 for
// 3- and 4-byte pixels on amd64, scalar elsewhere.
void HalvePixels(const Byte* src, UInt32 src_w, UInt32 src_h, UInt64 src_stride, UInt32 pixel_bytes, Byte* dst,
                 UInt64 dst_stride);

// An image decoded once into device pixels of one layout, with reduced
// (mip) levels made on demand. Decoding reads the samples on one thread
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
  ~CachedImage();

  // Decodes the image's data (or `source`, for images not in a document).
  // Throws only for set-up errors (bad colour space, too large); damaged
  // data and failing slices are reported by the result.
  bool Decode(const Options& options);
  bool Decode(std::unique_ptr<Filters::Filter> source, const Options& options);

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
  // Moves `image`'s pixels to `buffer` (the size of its pixels), which
  // `keep` keeps valid for as long as the image holds it.
  static void MovePixels(ReducedImage& image, Byte* buffer, std::shared_ptr<void> keep);
  // Lets `image` read its pixels from `buffer` again (no copy), or lets
  // go of them (null): for an image nobody else holds.
  static void SetPixels(ReducedImage& image, Byte* buffer, std::shared_ptr<void> keep);
  static bool HasPixels(const ReducedImage& image);
  // Bytes of `image`'s pixels as held.
  static UInt64 HeldBytes(const ReducedImage& image);

private:
  void FillMissingRows(UInt32 from);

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
};

}  // namespace PDF
}  // namespace kyv
