#pragma once
// An image decoded straight into the reduced size it is drawn at, and only
// the part of it that can reach the page: the samples are read slice by
// slice, converted and box-reduced on oneTBB workers, and never held at
// full size. Memory is the reduced window plus a few slices in flight,
// whatever the image's declared size.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "PDF/Image/ImageRowConverter.h"

namespace kyv {
namespace Filters {
class DCTDecode;
class Filter;
class JPXDecode;
}  // namespace Filters
namespace PDF {

// A rectangle of full-size samples: columns x0..x1, rows y0..y1 (ends
// excluded), row 0 the image's first row.
struct ImageWindow {
  UInt32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class ReducedImage {
public:
  struct Options {
    // Worker threads for slice conversion; 0 takes oneTBB's default.
    int threads = 0;
    // Rows per slice at most (fewer when a slice's packed rows would pass
    // 8 MiB).
    UInt32 slice_rows = 64;
    // Each reduced pixel takes the sample at its block's centre instead of
    // the block's mean (nearest sampling without smoothing).
    bool decimate = false;
    // Reduced window bytes allowed; more throws "Image is too large".
    UInt64 max_bytes = UInt64(1) << 30;
    // Called on the worker before each slice is converted (first row, row
    // count); an exception from it fails the image like any failing slice.
    std::function<void(UInt32, UInt32)> on_slice;
    // A 1-bit image of one component may be held compactly (see Storage):
    // the caller then reads its pixels through ExpandRows.
    bool compact_bilevel = false;
    // An 8-bit image of one component whose samples each give an opaque
    // gray (colour bytes alike) may be held one byte a pixel at full size
    // (kGray): for draws that shrink it, whose box filter then weighs one
    // channel. The caller reads its pixels through ExpandRows.
    bool compact_gray = false;
    // Where the pixels are held: a buffer of the given size (a cache's
    // file), or null for the heap.
    std::function<std::shared_ptr<Byte[]>(UInt64)> allocate;
  };

  // How the pixels are held. kPixels: GetPixelBytes bytes per pixel.
  // kBits (1-bit images at full size): the samples as they came, 8 to a
  // byte, most significant first, the window widened to whole bytes. kGray (1-bit images reduced, whose two
  // colours are opaque grays, or 8-bit grays held compactly): one byte per
  // pixel, the value every colour byte of the pixel has. kCounts (1-bit images of one byte per pixel
  // halved): each pixel's set bits and samples in its block as a 4-bit code,
  // two pixels to a byte (the first in the low half), whose byte
  // GetCountPixel gives.
  enum class Storage { kPixels, kBits, kGray, kCounts };

  // Throws what the converter throws for a bad set-up.
  ReducedImage(const ImageRowSetup& setup, RowLayout layout);
  ~ReducedImage();
  ReducedImage(const ReducedImage&) = delete;
  ReducedImage& operator=(const ReducedImage&) = delete;

  // Bytes the reduced window of `level` would take (64-bit, saturating).
  UInt64 WindowBytes(int level, const ImageWindow& window) const;

  // Decodes `window` (clamped to the image, widened to whole blocks) of the
  // image reduced by 2^level in each direction: every reduced pixel is the
  // mean of its block (colour weighted by alpha in the alpha layouts). The
  // result does not depend on the thread count. Throws "Image is too large"
  // before allocating when the window passes Options::max_bytes. Damaged or
  // short data keeps the rows it has (the rest are no ink with alpha 0); a
  // failing slice fails the image: false, with GetError saying why.
  bool Decode(std::unique_ptr<Filters::Filter> source, int level, const ImageWindow& window,
              const Options& options);

  const ImageRowConverter& GetConverter() const { return m_conv; }
  const std::string& GetError() const { return m_error; }
  int GetLevel() const { return m_level; }
  // The decoded window in full-size samples (whole blocks, within the image).
  const ImageWindow& GetWindow() const { return m_window; }
  UInt32 GetWidth() const { return m_width; }
  UInt32 GetHeight() const { return m_height; }
  UInt64 GetStride() const { return m_stride; }
  UInt32 GetPixelBytes() const { return m_conv.GetPixelBytes(); }
  const Byte* GetPixels() const { return m_pixels.get(); }
  Byte* GetMutablePixels() { return m_pixels.get(); }
  // Full-size rows read from the data (from the image's first row).
  UInt32 GetDecodedRows() const { return m_decoded_rows; }
  // How far up and to the left of its block's centre each pixel's value
  // is centred, in full-size samples: 0 for block means; (2^k - 1) / 2 for
  // pixels of a JPEG 2000 resolution k levels down, whose low-pass is
  // centred on the block's first sample.
  double GetSampleOffset() const { return m_sample_offset; }

  Storage GetStorage() const { return m_storage; }
  // kGray: the pixel the bytes not marked keep, and the marked bytes (bit
  // c for byte c), which take each pixel's value.
  const Byte* GetGrayPixel() const { return m_gray_pixel; }
  // kBits: the pixel a 0 (bit 0) or a 1 sample gives.
  const Byte* GetBitPixel(int bit) const { return m_bit_pixel[bit & 1]; }
  // kCounts: the pixel of a code.
  Byte GetCountPixel(UInt32 code) const { return m_count_pixel[code & 15]; }
  // Compact storages: rows past the data, which only ExpandRows gives.
  bool HasFilledRows() const { return m_filled_from < m_height; }
  UInt32 GetGrayBytes() const {
    UInt32 bits = 0;
    for (UInt32 c = 0; c < 8; ++c) bits |= m_gray_byte[c] ? 1u << c : 0;
    return bits;
  }
  // Bytes the pixels would take at GetPixelBytes per pixel.
  UInt64 ExpandedBytes() const { return UInt64(m_width) * GetPixelBytes() * m_height; }
  // Rows first .. first + count - 1 at GetPixelBytes per pixel into `out`
  // (rows `out_stride` apart): the bytes kPixels storage would hold.
  void ExpandRows(UInt32 first, UInt32 count, Byte* out, UInt64 out_stride) const;
  // Every byte v of a one-byte-per-pixel image becomes 255 - v, whatever
  // the storage (a stencil's samples turned into coverage).
  void InvertOneByte();

private:
  // Makes levels from a full-size decode and moves pixels to cache files.
  friend class CachedImage;
  void FillRows(UInt32 from, UInt32 to);
  // The box reduction's arithmetic, shared with the levels made from a
  // full-size decode so that both give the same bytes. AddBlockSums adds
  // one source row to the sums of the `width` blocks of `level` across
  // window columns x0 .. x1 (colour weighted by alpha plus the plain colour
  // sums when the pixels carry alpha); BlockMean turns one block's sums over
  // `count` samples into a pixel. The centre sample of block ox is
  // CentreColumn.
  static void AddBlockSums(const Byte* row, UInt64* sums, UInt32 width, UInt64 x0, UInt64 x1, int level,
                           UInt32 pb, UInt32 ch, bool alpha);
  static void BlockMean(const UInt64* s, UInt64 count, UInt32 pb, UInt32 ch, bool alpha, Byte* p);
  static UInt64 CentreColumn(UInt32 ox, UInt64 x0, UInt64 x1, int level);
  // Level 1 straight from two rows (`second` null: the block has one row)
  // of `n` samples: the `width` pixels AddBlockSums and BlockMean give, for
  // pixels of 4 or 5 bytes whose last is alpha and for one byte without.
  static void HalveRows(const Byte* first, const Byte* second, UInt64 n, UInt32 width, UInt32 pb, bool alpha,
                        Byte* out);
  // Adds one row to 32-bit sums of blocks of up to 64 × 64 samples, laid
  // out as AddBlockSums lays out its own, for the pixels HalveRows serves.
  static void AddRowToBlocks32(const Byte* row, UInt32* sums, UInt32 width, UInt64 n, int level, UInt32 pb,
                               bool alpha);
  // Whether HalveRows serves pixels of `pb` bytes, `ch` of them colour.
  static bool HalvesRows(UInt32 pb, UInt32 ch, bool alpha) {
    return (alpha && ch + 1 == pb && (pb == 4 || pb == 5)) || (!alpha && pb == 1);
  }
  // Places the window of `level` and allocates its pixels in `storage`.
  void Begin(int level, const ImageWindow& window, const Options& options, Storage storage = Storage::kPixels);
  bool DecodeWhole(std::unique_ptr<Filters::Filter> source, int level, const ImageWindow& window,
                   const Options& options);
  // A JPEG reduced by at least one level: the JPEG library decodes it at
  // 1/2, 1/4 or 1/8 scale and the rest is box-reduced here. Nothing when
  // the data does not allow it (the decoder may have started: the caller
  // decodes whole from it).
  std::optional<bool> DecodeScaledJpeg(Filters::DCTDecode& dct, std::unique_ptr<Filters::Filter>& source, int level,
                                       const ImageWindow& window, const Options& options);
  // The same for JPEG 2000 through the code stream's lower resolutions.
  std::optional<bool> DecodeScaledJpx(Filters::JPXDecode& jpx, std::unique_ptr<Filters::Filter>& source, int level,
                                      const ImageWindow& window, const Options& options);
  // Decodes the data scaled by 1 / 2^k and reduces the rest of the way;
  // `offset` is GetSampleOffset of the scaled rows.
  bool DecodeScaledRest(std::unique_ptr<Filters::Filter>& source, int k, int level, const ImageWindow& window,
                        const Options& options, double offset);

  ImageRowConverter m_conv;
  Storage m_storage = Storage::kPixels;
  // The pixels a 0 and a 1 sample give (kBits); for kGray, the pixel
  // whose bytes not in m_gray_bytes hold, and which bytes take the value.
  Byte m_bit_pixel[2][8] = {};
  Byte m_gray_pixel[8] = {};
  Byte m_count_pixel[16] = {};
  bool m_gray_byte[8] = {};
  // Compact storages: rows from here on are the fill pixel (no ink).
  UInt32 m_filled_from = UINT32_MAX;
  Byte m_fill_pixel[8] = {};
  int m_level = 0;
  ImageWindow m_window;
  UInt32 m_width = 0, m_height = 0;
  UInt64 m_stride = 0;
  // Every byte is written by the decode or filled, so none is cleared first.
  // Shared: pixels moved to a cache file keep its mapping.
  std::shared_ptr<Byte[]> m_pixels;
  std::string m_error;
  UInt32 m_decoded_rows = 0;
  double m_sample_offset = 0;
};

// Un-premultiplies colour that was blended with `matte` (one colour in the
// pixels' own layout, alpha excluded) by its soft mask: c = m + (c - m) / a,
// `alpha` one byte per pixel at the same size. Pixels with alpha 0 keep
// their colour.
// n / alpha for n below 2^17 and alpha of 1..255, by one multiplication.
UInt32 DivideByAlpha(UInt32 n, UInt32 alpha);

void RemoveMatte(Byte* pixels, UInt32 width, UInt32 height, UInt64 stride, UInt32 pixel_bytes, UInt32 channels,
                 const Byte* alpha, UInt64 alpha_stride, const Byte* matte);

}  // namespace PDF
}  // namespace kyv
