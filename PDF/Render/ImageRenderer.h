#pragma once
// Draws one image onto a surface: picks the reduced size and the part of
// the image that can reach the page, decodes just that slice by slice on
// worker threads, applies the image's mask (soft mask with its Matte, or a
// stencil /Mask), chooses the resampling filter and hands the pixels to the
// surface.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/Matrix2D.h"
#include "PDF/Image/ImageRowConverter.h"
#include "PDF/Image/ReducedImage.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {
class Obj;
}
namespace PDF {
class ImageCacheFile;
namespace Render {
class KeptPixelPool;

// One image draw, as the page renderer gathers it.
struct ImageDrawRequest {
  ImageRowSetup setup;  // stencil_fill set for image masks
  std::unique_ptr<Filters::Filter> source;
  SDF::Obj* image_stream = nullptr;  // the XObject (null for inline images)
  // No source yet: the renderer opens image_stream's data if it has to
  // decode it (not when a cache holds it decoded).
  bool open_on_demand = false;
  // False for colours that depend on where the image is drawn (a page's
  // default space): the decoded image is then not kept for other draws.
  bool keep_decoded = true;
  SDF::Obj* soft_mask = nullptr;     // an SMask stream
  SDF::Obj* stencil_mask = nullptr;  // a /Mask stream (used when there is no SMask)
  bool interpolate = false;
  Common::Matrix2D ctm;  // the unit square to device pixels
  double opacity = 1;
  // For image masks: a pattern painted through the stencil in place of
  // stencil_fill (borrowed; null for the colour).
  PaintSource* stencil_paint = nullptr;
};

// How one view (the image or its mask) is decoded for a draw.
struct ImageViewPlan {
  int level = 0;          // reduced by 2^level
  ImageWindow window;     // full-size samples that can reach the surface
  bool decimate = false;  // block centres, not means
  bool empty = false;     // nothing of it reaches the surface
  // Each block of the level falls exactly on one device pixel
  // (BlocksOntoPixels) and the blocks are block means: the box filter
  // there takes one block a pixel.
  bool block_per_pixel = false;
};

// The smallest reduced level with 1.25 samples a device pixel or more
// along both of the image's axes, or exactly one (0 when shrunk less than
// 2.5 times but not exactly 2; 1 when shrunk 2.5 to 5 times, or exactly 2;
// 2 when 5 to 10 times, or exactly 4; ...), and the window of
// samples whose footprint can reach a `surface_w` × `surface_h` surface,
// with a margin for the filters. Without smoothing the level is 0 unless
// its window would pass `budget` bytes at `pixel_bytes` per pixel; then
// blocks are decimated. When `box_levels` (the levels are block means, not
// made by a decoder that scales) and each block of the level maps onto one
// whole device pixel (BlocksOntoPixels), the plan says so.
ImageViewPlan PlanImageView(UInt32 width, UInt32 height, const Common::Matrix2D& ctm, UInt32 surface_w,
                            UInt32 surface_h, bool smoothing, UInt32 pixel_bytes, UInt64 budget,
                            bool box_levels = false);

// Whether `ctm` maps a `width` × `height` image upright or turned a quarter
// onto whole device pixels at 1 / 2^level of its size on both axes (sizes
// multiples of 2^level, level 1 and up): every device pixel's footprint is
// then exactly one block of the level, so the box filter over the level is
// the box filter over the image (the block's mean, rounded once).
bool BlocksOntoPixels(UInt32 width, UInt32 height, const Common::Matrix2D& ctm, int level);

// A decoded window of a `width` × `height` image as the surface draws it,
// placed where its samples stand in the whole image.
Surface::ImageView MakeView(const ReducedImage& image, UInt32 width, UInt32 height);

// Images decoded for one pattern fill, kept so that the cells of a tiling
// pattern (hundreds at low resolution, each drawing the same image) decode
// each image once; with the display-list cache on, one per document keeps
// them from draw to draw, their pixels in the document's image cache file.
// Entries are whole decodes that succeeded, keyed by everything the decode
// depends on; the oldest go first past a byte budget. A level decoded
// whole (DecodeWhole) serves every window of it without decoding again; an
// image decoded whole at full size serves every level and window of it,
// each made exactly as decoding at that level makes it. A level first
// looked up after other levels of its image (the resolution changed) is
// decoded as drawn and kept from its second draw. Renderers on several
// threads may share one.
class DecodedImageCache {
public:
  struct Key {
    const SDF::Obj* stream = nullptr;
    int role = 0;  // the image's layout, or a mask kind
    int level = 0;
    ImageWindow window;
    bool decimate = false;
    bool operator==(const Key& o) const {
      return stream == o.stream && role == o.role && level == o.level && window.x0 == o.window.x0 &&
             window.y0 == o.window.y0 && window.x1 == o.window.x1 && window.y1 == o.window.y1 &&
             decimate == o.decimate;
    }
  };
  explicit DecodedImageCache(UInt64 budget = UInt64(16) << 20);
  ~DecodedImageCache();
  DecodedImageCache(const DecodedImageCache&) = delete;
  DecodedImageCache& operator=(const DecodedImageCache&) = delete;

  // The entry of `key`, else one made (and kept) from the image's whole
  // decode when there is one; throws "Image is too large" as decoding does
  // when the level's window passes `max_bytes`.
  std::shared_ptr<const ReducedImage> Find(const Key& key, UInt64 max_bytes = UINT64_MAX);
  void Put(const Key& key, std::shared_ptr<ReducedImage> image);
  // Decodes `source` whole at `key`'s level, as a draw decodes it, keeps it
  // and gives `key`'s window cut from it: later draws of any window of that
  // level decode nothing. A window of less than half the level is left to
  // the draw the first time. An image whose decoder does not scale, once
  // kLevelsApart other levels of it were decoded, is decoded whole at full
  // size instead (not too large, in whole pixels), and every level and
  // window is made from that. Null when not taken (`source` untouched) or
  // when the decode was not clean (`source` used up): the caller then
  // decodes `key` as it would without a cache.
  static constexpr int kLevelsApart = 2;
  std::shared_ptr<const ReducedImage> DecodeWhole(const ImageRowSetup& setup, RowLayout layout,
                                                  std::unique_ptr<Filters::Filter>& source, const Key& key,
                                                  const ReducedImage::Options& options);
  // Pixel buffers of entries of kMinFileBuffer bytes or more go to the
  // image cache file `open` gives on first need (null: none), charged to
  // the document's cache; when it has no room they stay on the heap. Kept
  // images are mapped only while drawn, so a buffer in the file costs the
  // process nothing between draws; below some tens of KiB, mapping it
  // would cost more than it spares.
  static constexpr UInt64 kMinFileBuffer = UInt64(32) << 10;
  void SetFile(std::function<ImageCacheFile*()> open);
  // With `on`, pixels are kept from an image's second draw on: its first
  // draw decodes what it shows on the heap, as without a cache, and keeps
  // nothing, so that a single pass over a document writes no file and holds
  // no image past its draw (for a drawing thread with no core to spare); a
  // page drawn again decodes once more before it is served. Small pixels
  // too: most images of a document are drawn once, and a long single pass
  // would otherwise hold every one of them.
  void SetKeepFromSecondDraw(bool on);
  // While pixels are kept from second draws, large ones stay on the heap up
  // to `bytes` in all (kHeapShare unless set): a page drawn just twice then
  // writes, maps and faults in no file that no later draw would read. Past
  // the share the oldest go to the file, the newest staying, so that the
  // process holds no more than the share however long the document.
  static constexpr UInt64 kHeapShare = UInt64(32) << 20;
  void SetHeapShare(UInt64 bytes);
  // What else holds memory of the same share (the document's display lists
  // in memory): pixels stay on the heap only within what it leaves. Called
  // under this cache's lock, which comes before the caller's. Null: none.
  void SetShareHeldElsewhere(std::function<UInt64()> held);
  // Where those pixels are decoded (the process's pool unless set; null, or
  // a pool without room: plain heap), straight into the block they are kept
  // in: keeping them copies nothing, and their pages are those an earlier
  // document's kept pixels touched. The cache is a user of the pool from
  // its first block until it goes (or another pool is set). Set before the
  // first draw; a document's cache cleared keeps it.
  void SetPool(std::shared_ptr<KeptPixelPool> pool);
  std::shared_ptr<KeptPixelPool> GetPool() const;
  // Pixels of kept images held on the heap within the share (read without
  // the lock: the document's cache asks while holding its own), and bytes
  // ever placed in the image file, for tests and benches.
  UInt64 HeapBytes() const;
  UInt64 FileBytesPlaced() const;
  // The file goes (the document closes): entries keep their mappings.
  void DropFile();
  // Lets go of the mappings of pixels in the file that no draw holds.
  void UnmapIdle();
  // For ReducedImage::Options::allocate: pixels decoded to be kept here go
  // straight to the file.
  std::function<std::shared_ptr<Byte[]>(UInt64)> FileAllocator() {
    return [this](UInt64 n) { return Allocate(n); };
  }
  // What a cached image says of an image before it is decoded: its flags
  // (CachedImage::Flag), declared colour-space family and channel counts.
  struct ImageFacts {
    UInt32 flags = 0;
    Int32 family = 0;
    UInt32 channels = 0;
    UInt32 output_channels = 0;
  };
  // The facts of `image` (`is_image`) or of its child mask (its soft mask,
  // else its stencil /Mask) for pages of `output_channels` process
  // channels, drawn with overprint or not: made once and kept under
  // DescriptionKey. Facts kept for other output channels are not used: a
  // one-off is made and the kept ones stay. Throws what describing throws
  // ("Disallowed bit depth", "Image has no mask").
  ImageFacts Describe(SDF::Obj* image, bool is_image, UInt32 output_channels, bool overprint);
  // The key object's address (the image, or the mask it describes), plus 1
  // for the overprint variant, plus 2 for a child mask.
  static UInt64 DescriptionKey(const SDF::Obj* key_object, bool is_image, bool overprint);
  // Facts made, one-offs included.
  UInt64 Descriptions() const;
  UInt64 Hits() const;
  // Whole decodes made, and levels made from them, for tests and benches.
  UInt64 WholeDecodes() const;
  UInt64 LevelsMade() const;
  UInt64 GetBytes() const;

private:
  // A buffer of the image file, given back when its entry and every
  // mapping of it are gone.
  struct Region;
  struct Entry {
    Key key;
    std::shared_ptr<ReducedImage> image;
    UInt64 bytes;
    bool whole = false;
    std::shared_ptr<Region> region;  // null: pixels on the heap
    // A whole level as a draw decodes it: serves windows of that level
    // only (a full-size decode serves every level).
    bool own_level = false;
    // Bytes of pixels held on the heap within the heap share (0: in the
    // file, or too small for it).
    UInt64 heap = 0;
  };
  // Under m_mutex: takes an entry out of the counts before it goes.
  void Forget(const Entry& entry);
  // Under m_mutex: moves the oldest entries on the heap that no draw holds
  // to the file until `more` bytes fit in what the share leaves beside what
  // is held elsewhere; whether they fit.
  bool MakeHeapRoom(UInt64 more);
  // Under m_mutex.
  void Insert(const Key& key, std::shared_ptr<ReducedImage> image, bool whole, bool own_level = false);
  std::shared_ptr<Region> MoveToFile(ReducedImage& image);
  // A region of `size` bytes in the file, its address and what keeps it
  // mapped; null when the file has none.
  std::shared_ptr<Region> NewRegion(UInt64 size, Byte*& buffer, std::shared_ptr<void>& keep);
  // Pixels decoded straight into the file (null: on the heap); the region
  // is found again when the image is kept.
  std::shared_ptr<Byte[]> Allocate(UInt64 size);
  std::map<const Byte*, std::weak_ptr<Region>> m_allocated;
  // Under m_mutex: notes a draw of `key` that found nothing kept; true
  // when it is the first at its level of an image looked up before at
  // other levels, or when pixels are kept from second draws, there is a
  // file for them and this is the first draw of its image (and role): the
  // draw in progress on this thread then keeps nothing.
  bool NoteMiss(const Key& key);
  // Whether the draw in progress on this thread is the first of `key`'s
  // image (any key when null).
  bool IsFirstDraw(const Key* key) const;
  bool m_keep_from_second_draw = false;
  UInt64 m_heap_share = kHeapShare;
  std::function<UInt64()> m_held_elsewhere;
  std::shared_ptr<KeptPixelPool> m_pool;
  // Whether this cache counts as a user of m_pool.
  bool m_pool_user = false;
  // Changed under m_mutex; read without it by the document's cache.
  std::atomic<UInt64> m_heap_bytes{0};
  UInt64 m_file_bytes = 0;
  // Under m_mutex: the levels each image (and role) was looked up at (bit
  // level, plus 32 when decimated).
  std::map<std::pair<const SDF::Obj*, int>, UInt64> m_levels_drawn;
  // Under m_mutex: draws of each image (and role) that found nothing kept,
  // counted to 2, while pixels are kept from second draws.
  std::map<std::pair<const SDF::Obj*, int>, UInt8> m_drawn;
  // Under m_mutex: whether `key`'s image missed once only. A draw keeps its
  // pixels after looking up its mask, which takes this thread's note of
  // the first draw: the count tells.
  bool MissedOnce(const Key& key) const;
  // Pixels in the file are mapped only while read: an entry nobody else
  // holds lets go of its mapping, so that images drawn before take no
  // memory of the process, and maps them again when found.
  void Unmap(Entry& entry);
  // False when they cannot be read again (the entry is then dropped).
  bool Map(Entry& entry);

  mutable std::mutex m_mutex;
  UInt64 m_budget;
  UInt64 m_bytes = 0;
  UInt64 m_hits = 0;
  UInt64 m_whole_decodes = 0;
  UInt64 m_levels_made = 0;
  std::vector<Entry> m_entries;
  std::unordered_map<UInt64, ImageFacts> m_facts;
  // Levels of which a small part was decoded as drawn once.
  std::vector<Key> m_partly_drawn;
  // The levels decoded whole of each image (bit level, plus 32 when
  // decimated), by image and role.
  std::map<std::pair<const SDF::Obj*, int>, UInt64> m_levels_asked;
  UInt64 m_descriptions = 0;
  std::function<ImageCacheFile*()> m_open_file;
  ImageCacheFile* mp_file = nullptr;
  bool m_file_failed = false;
  UInt64 m_next_buffer = 0;
  // Buffers of the file whose images are gone (the last holder may be any
  // thread, this cache's lock held or not): their regions are reused.
  struct Released {
    std::mutex mutex;
    std::vector<UInt64> buffers;
  };
  std::shared_ptr<Released> m_released = std::make_shared<Released>();
};

class ImageRenderer {
public:
  using ReportFn = std::function<void(const std::string&)>;
  ImageRenderer(Surface& surface, ReportFn report) : m_surface(surface), m_report(std::move(report)) {}

  void SetSmoothing(bool on) { m_smooth = on; }
  // Worker threads for slice conversion (0: oneTBB's default).
  void SetThreads(int threads) { m_threads = threads; }
  // Decoded images shared by the draws of one pattern fill (borrowed; null
  // decodes every draw afresh).
  void SetCache(DecodedImageCache* cache) { m_cache = cache; }

  // 1-bit images are kept 8 samples to a byte (or one gray byte per
  // reduced pixel) and expanded when drawn; once the expanded pixels would
  // pass `min_bytes`, upright and quarter-turned ones are expanded and
  // drawn in bands of about `rows` image rows. Reduced grays are drawn
  // from their bytes. Upright and quarter-turned draws covering more than
  // `parallel_pixels` device pixels are drawn in bands of device rows on
  // the worker threads (not through a transparency paint or spot inks, nor
  // image masks painting a pattern).
  struct Banding {
    UInt64 min_bytes = UInt64(32) << 20;
    double rows = 256;
    UInt64 parallel_pixels = UInt64(1) << 16;
  };
  void SetBanding(const Banding& banding) { m_banding = banding; }

  // Failures are reported ("Image not drawn: ...", "Soft mask not applied:
  // ...") and the page goes on.
  void Draw(ImageDrawRequest& request);

private:
  // Image masks: the fill colour painted through the stencil's coverage.
  void DrawStencil(ImageDrawRequest& request);

  Surface& m_surface;
  ReportFn m_report;
  bool m_smooth = true;
  int m_threads = 0;
  DecodedImageCache* m_cache = nullptr;
  Banding m_banding;
};

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
