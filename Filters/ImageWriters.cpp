#include "Filters/ImageWriters.h"

#include <jpeglib.h>
#include <libdeflate.h>
#include <malloc.h>
#include <png.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tiffio.h>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Common/Exception.h"
#include "Filters/DeflateJoin.h"
#include "Filters/PixelPacking.h"

namespace kyv {
namespace Filters {

namespace {

void CheckWrite(std::FILE* out, const void* data, size_t size) {
  if (size != 0 && std::fwrite(data, 1, size, out) != size)
    KYV_THROW("fwrite", "Failed to write the image file");
}

// ---- PNG ----

// libpng reports errors through a longjmp back into the writing routine; the
// routine keeps no C++ objects alive across the jump.
struct PngState {
  std::FILE* out;
  bool write_failed;
  // Set when the bytes go to memory instead of `out`.
  std::vector<UChar>* memory;
};

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
  PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (state->memory) {
    state->memory->insert(state->memory->end(), data, data + size);
    return;
  }
  if (std::fwrite(data, 1, size, state->out) != size) {
    state->write_failed = true;
    png_error(png, "write failed");
  }
}

void PngFlush(png_structp png) {
  PngState* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (state->out) std::fflush(state->out);
}

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// 0 on success, 1 when libpng failed (a bad header value among them).
int PngBegin(png_structp png, png_infop info, UInt32 height, UInt32 width, int colour_type,
             int bit_depth, const png_color* palette, const UChar* alpha, int entries, double dpi) {
  if (setjmp(png_jmpbuf(png))) return 1;
  png_set_IHDR(png, info, width, height, bit_depth, colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (dpi > 0) {
    const png_uint_32 ppm = static_cast<png_uint_32>(dpi * 39.37 + 0.5);
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  } else {
    png_set_pHYs(png, info, 0, 0, PNG_RESOLUTION_UNKNOWN);
  }
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    if (alpha) png_set_tRNS(png, info, alpha, entries, nullptr);
    png_set_PLTE(png, info, palette, entries);
  }
  png_write_info(png, info);
  return 0;
}

// Compressed bytes of one band, in a buffer that is not cleared first: only
// the pages deflate writes are ever touched.
struct PngPart {
  std::unique_ptr<UChar[]> bytes;
  size_t size = 0;
  size_t capacity = 0;

  void Reserve(size_t n) {
    if (n <= capacity) return;
    std::unique_ptr<UChar[]> grown(new UChar[n]);
    if (size) std::memcpy(grown.get(), bytes.get(), size);
    bytes = std::move(grown);
    capacity = n;
  }
  void Shrink(size_t spare) {
    if (capacity - size <= spare) return;
    std::unique_ptr<UChar[]> fitted(new UChar[size + spare]);
    if (size) std::memcpy(fitted.get(), bytes.get(), size);
    bytes = std::move(fitted);
    capacity = size + spare;
  }
  void Push(UChar c) {
    if (size == capacity) Reserve(capacity * 2 + 16);
    bytes[size++] = c;
  }
};

// Writes the compressed image data as IDAT chunks and closes the file with
// IEND; 0 on success. The bands' parts go into as few chunks as the chunk
// length allows (each chunk costs 12 bytes), so that the file's size follows
// the stream's alone.
int PngFinish(png_structp png, const std::vector<PngPart>* parts) {
  if (setjmp(png_jmpbuf(png))) return 1;
  static const png_byte kIDAT[5] = {'I', 'D', 'A', 'T', 0};
  static const png_byte kIEND[5] = {'I', 'E', 'N', 'D', 0};
  constexpr UInt64 kMostChunkBytes = 0x7FFFFFFF;
  UInt64 left = 0;
  for (const PngPart& part : *parts) left += part.size;
  size_t index = 0, offset = 0;
  while (left > 0) {
    const UInt64 chunk = std::min(left, kMostChunkBytes);
    png_write_chunk_start(png, kIDAT, static_cast<png_uint_32>(chunk));
    for (UInt64 put = 0; put < chunk;) {
      const PngPart& part = (*parts)[index];
      const size_t n = static_cast<size_t>(std::min<UInt64>(part.size - offset, chunk - put));
      if (n) png_write_chunk_data(png, part.bytes.get() + offset, n);
      put += n;
      offset += n;
      if (offset == part.size) {
        ++index;
        offset = 0;
      }
    }
    png_write_chunk_end(png);
    left -= chunk;
  }
  png_write_chunk(png, kIEND, nullptr, 0);
  return 0;
}

// Bands one image deflates at once: half the threads, to use the cores
// beside the pages being drawn meanwhile, and at most kLanes, so that the
// slots below stay few; at most kLargeImageLanes for an image of
// kLargeImageBands and more (a large drawing at 72 dpi, a page at 300 dpi),
// which the run then waits for alone, and which eight lanes end sooner than
// four for the same work. A run held to fewer threads (an arena, or a global
// limit, which the arena's concurrency does not show) is held to as many
// lanes.
constexpr UInt32 kLanes = 4, kLargeImageLanes = 8, kLargeImageBands = 32;

UInt32 MostLanes(UInt32 cap = kLanes) {
  int threads = tbb::this_task_arena::max_concurrency();
  const size_t global = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  if (global > 0 && global < size_t(threads)) threads = int(global);
  return static_cast<UInt32>(std::clamp(threads / 2, 1, int(cap)));
}

// Set by tests only: the time after which a band coded on the calling
// thread starts lanes for the bands left (below 0: kSlowBand), and how many
// lanes the last image coded on a thread ran.
std::atomic<long> g_slow_band_us{-1};
thread_local UInt32 t_last_lanes = 0;

// Counts the images being deflated at once, over all threads, for as long as
// it lives. Images deflated side by side (pages encoded on several threads)
// share the lanes of one image among them rather than each taking them all:
// the cores are as busy either way, and each lane holds a compressor and two
// band buffers (about 1.7 MiB). Every image keeps at least one lane, so no
// image waits for another, and the bytes do not depend on the lanes.
class ImagesInFlight {
public:
  ImagesInFlight() : m_count(s_count.fetch_add(1, std::memory_order_relaxed) + 1) {}
  ~ImagesInFlight() { s_count.fetch_sub(1, std::memory_order_relaxed); }
  ImagesInFlight(const ImagesInFlight&) = delete;
  ImagesInFlight& operator=(const ImagesInFlight&) = delete;

  UInt32 Lanes(UInt32 cap) const { return std::max<UInt32>(1, MostLanes(cap) / static_cast<UInt32>(m_count)); }

private:
  static inline std::atomic<int> s_count{0};
  int m_count;
};

// A buffer kept for the next band; not cleared, since every byte used is
// written first.
struct ScratchBuffer {
  std::unique_ptr<UChar[]> bytes;
  size_t capacity = 0;

  UChar* Room(size_t n) {
    n = std::max<size_t>(n, 1);
    if (n > capacity) {
      bytes.reset();
      bytes.reset(new UChar[n]);
      capacity = n;
    }
    return bytes.get();
  }
};

// A compressor is about 650 KiB whatever its level, and a block of that size
// is mapped apart: a slot that changes level (a band coded again higher up,
// then the next band at the image's level) would free one mapping and touch
// a fresh one each time, page by page, and unmap the old across every core
// the process ran on. Instead the new compressor takes the block the old one
// frees, while the slot changes its level; at any other time these are
// malloc and free.
struct LevelChange {
  bool on = false;
  void* freed = nullptr;
};
thread_local LevelChange t_level_change;
// Blocks libdeflate asked for and got fresh, for tests.
std::atomic<UInt64> g_fresh_compressor_blocks{0};

void* CompressorMalloc(size_t n) {
  LevelChange& change = t_level_change;
  if (change.on && change.freed && malloc_usable_size(change.freed) >= n) {
    void* block = change.freed;
    change.freed = nullptr;
    return block;
  }
  g_fresh_compressor_blocks.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n);
}

void CompressorFree(void* block) {
  LevelChange& change = t_level_change;
  if (change.on && block && !change.freed) {
    change.freed = block;
    return;
  }
  std::free(block);
}

// Set while the process starts, before any thread can allocate through
// libdeflate.
[[maybe_unused]] const bool kCompressorBlocksInstalled =
    (libdeflate_set_memory_allocator(CompressorMalloc, CompressorFree), true);

// Frees `old` and makes a compressor of `level` in its block where it fits.
libdeflate_compressor* ChangeCompressorLevel(libdeflate_compressor* old, int level) {
  LevelChange& change = t_level_change;
  change.on = true;
  libdeflate_free_compressor(old);
  libdeflate_compressor* made = libdeflate_alloc_compressor(level);
  change.on = false;
  std::free(change.freed);  // a block the new level did not fit
  change.freed = nullptr;
  return made;
}

// What one band in flight needs: its filtered rows and a compressor (about
// 650 KiB at level 6, made when first used).
struct DeflateSlot {
  ScratchBuffer raw;
  ScratchBuffer rows;  // two rows of the image, when read from four bytes a pixel
  PngPart coded;  // a band's codes, before they go to a part of their own size
  libdeflate_compressor* compressor = nullptr;
  int level = -1;

  DeflateSlot() = default;
  DeflateSlot(const DeflateSlot&) = delete;
  DeflateSlot& operator=(const DeflateSlot&) = delete;
  ~DeflateSlot() { libdeflate_free_compressor(compressor); }

  libdeflate_compressor* Compressor(int want) {
    if (level != want) {
      compressor = ChangeCompressorLevel(compressor, want);
      level = compressor ? want : -1;
    }
    return compressor;
  }
};

// Slots shared by every image being encoded, made on demand and handed back
// after each image. The pool keeps as many as one image's lanes (of an
// image short of kLargeImageBands): the slots of images encoded side by side
// (pages encoded on several threads), and a large image's further lanes', go
// when handed back, so that their compressors are not held while pages are
// drawn.
class DeflateSlotPool {
public:
  class Lease {
  public:
    Lease() : m_slot(Pool().Take()) {}
    // The rows go back to the heap for the pages being drawn meanwhile; the
    // compressor is kept for the next image.
    ~Lease() {
      m_slot->raw = ScratchBuffer();
      m_slot->rows = ScratchBuffer();
      m_slot->coded = PngPart();
      Pool().Give(std::move(m_slot));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    DeflateSlot& operator*() const { return *m_slot; }

  private:
    std::unique_ptr<DeflateSlot> m_slot;
  };

private:
  static DeflateSlotPool& Pool() {
    static DeflateSlotPool* pool = new DeflateSlotPool;  // outlives the worker threads
    return *pool;
  }

  std::unique_ptr<DeflateSlot> Take() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_free.empty()) {
        std::unique_ptr<DeflateSlot> slot = std::move(m_free.back());
        m_free.pop_back();
        return slot;
      }
    }
    return std::make_unique<DeflateSlot>();
  }

  void Give(std::unique_ptr<DeflateSlot> slot) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_free.size() < MostLanes()) {
        m_free.push_back(std::move(slot));
        return;
      }
    }
    slot.reset();  // outside the lock
  }

  std::mutex m_mutex;
  std::vector<std::unique_ptr<DeflateSlot>> m_free;
};

// Filters and deflates the image data. The rows are cut into bands of about
// half a MiB that libdeflate compresses on worker threads, each band on its
// own; every band but the last then loses its final-block flag and ends on
// an empty stored block, as after a sync flush, so the parts join into one
// zlib stream. libdeflate takes about half zlib's time for files a little
// smaller than zlib's with each band primed by the one before, and the
// stream is the same whatever the number of threads.
class PngDeflater {
public:
  // With `bgrx` the rows hold four bytes a pixel, B, G, R and one left out,
  // and the image is their R, G, B (`row_bytes` three a pixel): each band
  // reads them so as it filters, on its lane.
  PngDeflater(const UChar* rows, UInt32 height, UInt64 stride, UInt64 row_bytes, UInt32 bpp,
              bool filter, int level, bool bgrx = false)
      : m_rows(rows), m_height(height), m_stride(stride), m_row_bytes(row_bytes), m_bpp(bpp),
        m_filter(filter), m_level(level < 0 || level > 9 ? Z_DEFAULT_COMPRESSION : level), m_bgrx(bgrx) {
    constexpr UInt64 kBandBytes = 512 * 1024;
    m_band_rows = static_cast<UInt32>(std::max<UInt64>(1, kBandBytes / (row_bytes + 1)));
  }

  // One part per band, in order; the first starts with the zlib header, the
  // last ends with the checksum. A few lanes take the bands in turn, each
  // with one slot of the shared pool, so that the buffers and compressors
  // held at once follow the lanes rather than the bands or the threads.
  std::vector<PngPart> Run() {
    const UInt32 bands = m_height == 0 ? 1 : (m_height + m_band_rows - 1) / m_band_rows;
    std::vector<PngPart> parts(bands);
    std::vector<PngPart> zlib_parts(bands);  // the bands zlib coded smaller
    std::vector<PngPart> runs_parts(bands);  // the bands coded smaller as runs
    std::vector<uLong> sums(bands);
    std::vector<UInt64> lengths(bands);
    std::vector<UInt32> blocks(bands);
    std::atomic<bool> failed{false};
    std::atomic<UInt32> next{0};
    const ImagesInFlight in_flight;
    // A lane is started for two bands of its own at least: a worker woken
    // for less costs more CPU than the band it deflates, and a small image
    // (a page at screen resolution) deflates on the calling thread alone.
    // But should a band of such an image take the calling thread longer than
    // kSlowBand (a photograph, a gradient coded again at higher levels:
    // several times a band of text), the bands left get lanes of their own
    // then. The lanes follow the time taken; the bytes never do.
    const UInt32 most = in_flight.Lanes(bands >= kLargeImageBands ? kLargeImageLanes : kLanes);
    const UInt32 lanes = std::clamp<UInt32>(bands / 2, 1, most);
    // Lanes on threads of their own, which end with the image: the pool's
    // workers would spin a while after the last band, CPU that a batch of
    // renders run side by side pays for. A thread that cannot start leaves
    // its bands to the others.
    std::exception_ptr error;
    std::mutex error_lock;
    std::vector<std::thread> threads;
    std::function<void(bool)> run_lane;
    run_lane = [&](bool calling) {
      // Each lane that starts goes on until all bands are taken.
      UInt32 b = next++;
      if (b >= bands) return;
      DeflateSlotPool::Lease slot;
      bool spread = lanes > 1 || !calling || most < 2;
      const long slow_us = g_slow_band_us.load(std::memory_order_relaxed);
      const auto slow = slow_us >= 0 ? std::chrono::microseconds(slow_us) : kSlowBand;
      // A band about to be coded again takes the calling thread several
      // times as long as its first coding: the bands left get lanes then,
      // rather than wait for it.
      const std::function<void()> recoding = [&] {
        const UInt32 left = bands - std::min(bands, next.load());
        if (spread || left == 0) return;
        spread = true;
        StartLanes(std::min(left, most - 1), threads, error, error_lock, run_lane);
      };
      for (; b < bands; b = next++) {
        const auto start = std::chrono::steady_clock::now();
        if (!Band(b, bands, *slot, parts[b], zlib_parts[b], runs_parts[b], sums[b], lengths[b], blocks[b], recoding))
          failed = true;
        const UInt32 left = bands - std::min(bands, next.load());
        // The calling thread takes one of the bands left itself.
        if (!spread && left >= 2 && std::chrono::steady_clock::now() - start >= slow) {
          spread = true;
          StartLanes(std::min(left - 1, most - 1), threads, error, error_lock, run_lane);
        }
      }
    };
    StartLanes(lanes - 1, threads, error, error_lock, run_lane);
    try {
      run_lane(true);
    } catch (...) {
      std::lock_guard<std::mutex> hold(error_lock);
      if (!error) error = std::current_exception();
    }
    for (std::thread& t : threads) t.join();
    t_last_lanes = static_cast<UInt32>(1 + threads.size());
    if (error) std::rethrow_exception(error);
    if (failed) KYV_THROW("deflate", "Error in PNG module");
    uLong adler = adler32(0, nullptr, 0);
    for (UInt32 b = 0; b < bands; ++b) adler = adler32_combine(adler, sums[b], static_cast<z_off_t>(lengths[b]));
    Choose(parts, zlib_parts, runs_parts, lengths, blocks);
    PngPart& last = parts.back();
    for (int shift = 24; shift >= 0; shift -= 8) last.Push(static_cast<UChar>(adler >> shift));
    return parts;
  }

private:
  static constexpr std::chrono::microseconds kSlowBand{5000};

  // Starts `count` lanes running `run_lane(false)` on threads of their own,
  // which `threads` keeps for joining; what a lane throws goes to `error`.
  // Only the calling thread starts lanes, so `threads` needs no lock.
  template <typename Lane>
  static void StartLanes(UInt32 count, std::vector<std::thread>& threads, std::exception_ptr& error,
                         std::mutex& error_lock, Lane& run_lane) {
    try {
      threads.reserve(threads.size() + count);
      for (UInt32 i = 0; i < count; ++i)
        threads.emplace_back([&run_lane, &error, &error_lock] {
          try {
            run_lane(false);
          } catch (...) {
            std::lock_guard<std::mutex> hold(error_lock);
            if (!error) error = std::current_exception();
          }
        });
    } catch (const std::exception&) {
    }
  }

  // Settles each band's codes: the smallest of libdeflate's and those
  // zlib's or the runs' (made for some bands only), unless a recoded stream
  // (below) is smaller still: libdeflate's bands, or those with the runs in
  // place where a band has them. Which is smaller depends on the page: runs
  // and a row of text under one code can cost more than apart.
  static void Choose(std::vector<PngPart>& parts, std::vector<PngPart>& zlib_parts, std::vector<PngPart>& runs_parts,
                     const std::vector<UInt64>& lengths, const std::vector<UInt32>& blocks) {
    const size_t bands = parts.size();
    std::vector<PngPart*> smallest(bands);
    std::vector<const PngPart*> plain(bands), with_runs(bands);
    std::vector<UInt32> runs_blocks(blocks);
    UInt64 mixed = 0;
    bool any_runs = false;
    for (size_t b = 0; b < bands; ++b) {
      PngPart* pick = &parts[b];
      if (zlib_parts[b].size && zlib_parts[b].size < pick->size) pick = &zlib_parts[b];
      if (runs_parts[b].size && runs_parts[b].size < pick->size) pick = &runs_parts[b];
      smallest[b] = pick;
      mixed += pick->size;
      plain[b] = &parts[b];
      with_runs[b] = runs_parts[b].size ? &runs_parts[b] : &parts[b];
      if (runs_parts[b].size) {
        any_runs = true;
        runs_blocks[b] = 1;
      }
    }
    PngPart one = Recode(plain, lengths, blocks, mixed);
    if (any_runs) {
      PngPart other = Recode(with_runs, lengths, runs_blocks, one.size ? one.size : mixed);
      if (other.size) one = std::move(other);
    }
    if (one.size) {
      parts.clear();
      parts.push_back(std::move(one));
      return;
    }
    for (size_t b = 0; b < bands; ++b)
      if (smallest[b] != &parts[b]) parts[b] = std::move(*smallest[b]);
  }

  // On highly compressible pages (a blank or sparse page) libdeflate's code
  // table per block of a few hundred KiB, and the joins' empty blocks, are a
  // large part of the stream: it is then coded again with neighbouring blocks
  // under one code, which is cheap for so few symbols. The result is one
  // part, returned when smaller than `limit` bytes; else an empty part.
  static PngPart Recode(const std::vector<const PngPart*>& parts, const std::vector<UInt64>& lengths,
                        const std::vector<UInt32>& blocks, UInt64 limit) {
    constexpr UInt64 kMinRatio = 8;          // raw bytes per compressed byte
    // Compressed bytes per block: over this (a page of text or drawings,
    // blocks of a few KiB) the codes' tables are a small part of the stream,
    // and the recoding, a walk of every code, took 5 to 9 % of the page's
    // encoding for well under 0.1 % of its bytes.
    constexpr UInt64 kMaxBlockBytes = 1000;
    UInt64 raw = 0, coded = 0, count = 0;
    for (size_t b = 0; b < parts.size(); ++b) {
      raw += lengths[b];
      coded += parts[b]->size;
      count += blocks[b];
    }
    if (coded < 2 || coded * kMinRatio >= raw || coded >= kMaxBlockBytes * count) return PngPart();
    std::vector<UChar> joined;
    joined.reserve(static_cast<size_t>(coded));
    for (size_t b = 0; b < parts.size(); ++b) {
      const size_t skip = b == 0 ? 2 : 0;  // the zlib header
      joined.insert(joined.end(), parts[b]->bytes.get() + skip, parts[b]->bytes.get() + parts[b]->size);
    }
    const std::vector<UChar> recoded = RecodeDeflateBlocks(joined.data(), joined.size());
    if (recoded.empty() || recoded.size() + 2 >= limit) return PngPart();
    PngPart one;
    one.Reserve(recoded.size() + 2 + 4);
    one.Push(0x78);
    one.Push(0x9C);
    std::memcpy(one.bytes.get() + 2, recoded.data(), recoded.size());
    one.size += recoded.size();
    return one;
  }

  // Writes row `r` with its filter byte ahead (1 + row bytes) at `out`: when filtering, Sub or Up (the
  // smaller sum of magnitudes, Sub of equals) if it leaves under a part of
  // the sum of the row unfiltered (below), else None; None when not
  // filtering. The sums are taken first and only the chosen filter is
  // written.
  static UInt32 Magnitude(UChar v) { return v < 128 ? v : 256u - v; }

  void FilterRow(const UChar* row, const UChar* prev, UChar* out) const {
    UChar* dst = out + 1;
    if (!m_filter) {
      dst[-1] = 0;
      std::memcpy(dst, row, m_row_bytes);
      return;
    }
    const UInt64 lead = std::min<UInt64>(m_bpp, m_row_bytes);
    UInt64 none_sum = 0, sub_sum = 0, up_sum = 0, flat = 0;
    for (UInt64 i = 0; i < lead; ++i) {
      none_sum += Magnitude(row[i]);
      if (prev) up_sum += Magnitude(static_cast<UChar>(row[i] - prev[i]));
    }
    sub_sum = none_sum;
    UInt64 i = lead;
#if defined(__SSE2__)
    // The magnitude of a byte v taken as signed is min(v, -v) unsigned; the
    // sums of absolute differences against zero add sixteen at once.
    const __m128i zero = _mm_setzero_si128();
    auto sad = [&](__m128i v) { return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(zero, v)), zero); };
    // The bytes equal to the pixel's before count as ones (the compare's
    // all-ones bytes, masked), summed the same way.
    const __m128i ones = _mm_set1_epi8(1);
    __m128i n = zero, s = zero, u = zero, f = zero;
    for (; i + 16 <= m_row_bytes; i += 16) {
      const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
      const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - m_bpp));
      const __m128i sub = _mm_sub_epi8(cur, left);
      n = _mm_add_epi64(n, sad(cur));
      s = _mm_add_epi64(s, sad(sub));
      f = _mm_add_epi64(f, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(sub, zero), ones), zero));
      if (prev) u = _mm_add_epi64(u, sad(_mm_sub_epi8(cur, _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i)))));
    }
    auto total = [](__m128i v) {
      return static_cast<UInt64>(_mm_cvtsi128_si64(v)) + static_cast<UInt64>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    };
    none_sum += total(n);
    sub_sum += total(s);
    up_sum += total(u);
    flat += total(f);
#endif
    for (; i < m_row_bytes; ++i) {
      none_sum += Magnitude(row[i]);
      sub_sum += Magnitude(static_cast<UChar>(row[i] - row[i - m_bpp]));
      flat += row[i] == row[i - m_bpp];
      if (prev) up_sum += Magnitude(static_cast<UChar>(row[i] - prev[i]));
    }
    // Rendered pages deflate best unfiltered: drawn shapes repeat byte for
    // byte, and filtering breaks the repeats up. A filter is taken only where
    // it cuts the row's sum by a factor (photographs, gradients): a half on
    // most rows, but a quarter where three bytes in four equal the pixel's
    // before and a sixteenth where fifteen in sixteen do. Such rows are
    // text, rules and fills on a plain ground: their sum unfiltered is low
    // anyway (white bytes count one each), Sub or Up cuts it to the few
    // edges, yet unfiltered they deflate smaller, the same glyphs and edges
    // recurring along the page. Smooth gradients still take a filter there,
    // which cuts their sum far more.
    UChar filter = 1;
    UInt64 best = sub_sum;
    if (prev && up_sum < best) {
      filter = 2;
      best = up_sum;
    }
    const UInt64 factor = flat * 16 >= m_row_bytes * 15 ? 16 : flat * 4 >= m_row_bytes * 3 ? 4 : 2;
    if (!(best * factor < none_sum)) filter = 0;
    dst[-1] = filter;
    switch (filter) {
      case 0:
        std::memcpy(dst, row, m_row_bytes);
        break;
      case 1: {
        std::memcpy(dst, row, lead);
        UInt64 k = lead;
#if defined(__SSE2__)
        // Sixteen differences at once; the output never overlaps the rows.
        for (; k + 16 <= m_row_bytes; k += 16) {
          const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
          const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k - m_bpp));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_sub_epi8(cur, left));
        }
#endif
        for (; k < m_row_bytes; ++k) dst[k] = static_cast<UChar>(row[k] - row[k - m_bpp]);
        break;
      }
      default: {
        UInt64 k = 0;
#if defined(__SSE2__)
        for (; k + 16 <= m_row_bytes; k += 16) {
          const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
          const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + k));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + k), _mm_sub_epi8(cur, up));
        }
#endif
        for (; k < m_row_bytes; ++k) dst[k] = static_cast<UChar>(row[k] - prev[k]);
        break;
      }
    }
  }

  // Row `r` as the image's bytes: in place, or read into `scratch` (room for
  // the row) from four bytes a pixel.
  const UChar* ImageRow(UInt32 r, UChar* scratch) const {
    const UChar* row = m_rows + static_cast<UInt64>(r) * m_stride;
    if (!m_bgrx) return row;
    PackBGRXRow(row, scratch, static_cast<UInt32>(m_row_bytes / 3));
    return scratch;
  }

  // Rows [from, to) filtered one after another at `out`, each with its
  // filter byte ahead.
  void FilterRows(UInt32 from, UInt32 to, UChar* out, ScratchBuffer& scratch) const {
    const size_t room = static_cast<size_t>(m_row_bytes);
    UChar* a = m_bgrx ? scratch.Room(2 * room) : nullptr;
    UChar* b = m_bgrx ? a + room : nullptr;
    const UChar* prev = from > 0 ? ImageRow(from - 1, a) : nullptr;
    for (UInt32 r = from; r < to; ++r, out += static_cast<size_t>(m_row_bytes + 1)) {
      const UChar* row = ImageRow(r, b);
      FilterRow(row, prev, out);
      prev = row;
      std::swap(a, b);
    }
  }

  // Images of at most this many filtered bytes (a page at 20 dpi, a small
  // tile) are coded by both deflaters: zlib's choices are the smaller now and
  // then (a fixed-code block for a few dozen bytes), at little cost.
  static constexpr size_t kSmallImageBytes = 128 * 1024;

  // libdeflate's matching at level 6 can code a band several per cent (on a
  // smooth gradient, tens of per cent) larger than zlib at the same level.
  // Such bands are filtered gradients, shadings and bilevel scans: rows of
  // few distinct bytes, where it takes almost no matches of 3 or 4 bytes and
  // leaves parts of runs as literals. A band whose walk shows that (a
  // fiftieth or fewer of its matches that short) is coded again, and the
  // smallest codes kept. Left alone: a band of repeats alone (a hundredth or
  // fewer of its codes literals), and a band coded to under a 128th of its
  // size (the margins and sparse lines of most pages), where any gain is a
  // few bytes and the second coding would be most of the cost. Down to a
  // 256th, a band of matches alone but for a twentieth or fewer of its codes
  // is coded again: a pattern repeated down the page, where level 6 takes
  // the first match long enough and leaves longer ones (a sixth of the band
  // on a scan drawn at 300 dpi).
  static bool MayCodeBetter(const DeflateTail& walk, size_t size, size_t coded) {
    const UInt64 codes = walk.literals + walk.matches;
    if (walk.matches == 0 || walk.short_matches * 50 >= walk.matches || walk.literals * 100 < codes) return false;
    return size < coded * 128 || (size < coded * 256 && walk.literals * 20 < codes);
  }

  // Among the bands MayCodeBetter takes, a filtered gradient (a shading, an
  // image drawn large), where one level up gains 8 % and more and two levels
  // as much again: few literals, under a seventh of its codes, and costly
  // codes, 11 bits and more each on average, the matches' lengths and
  // distances varying down the band. Text codes a third of its codes and more
  // as literals; bands of few literals and cheaper codes gain less one level
  // up, and are left to go one level at a time.
  static bool LooksLikeGradient(const DeflateTail& walk, size_t coded) {
    const UInt64 codes = walk.literals + walk.matches;
    return walk.literals * 7 < codes && UInt64(coded) * 8 >= codes * 11;
  }

  // `part` receives the band's codes, and `zlib_part` zlib's codes and
  // `runs_part` the runs' when they were tried and found smaller; `blocks`
  // the band's deflate blocks (0 when not known).
  // `recoding` is called before the band is coded a second time.
  bool Band(UInt32 b, UInt32 bands, DeflateSlot& slot, PngPart& part, PngPart& zlib_part, PngPart& runs_part,
            uLong& sum, UInt64& length, UInt32& blocks, const std::function<void()>& recoding) const {
    blocks = 0;
    const UInt32 first = b * m_band_rows;
    const UInt32 end = std::min<UInt32>(m_height, first + m_band_rows);
    const bool last = b + 1 == bands;
    // Not cleared: every byte is written by the filter.
    const size_t size = static_cast<size_t>(static_cast<UInt64>(end - first) * (m_row_bytes + 1));
    UChar* const raw = slot.raw.Room(size);
    // A band of one row repeated (blank rows, most often) is coded as runs at
    // once: they come out smaller there than the compressor's matches a row
    // back, and the compressor's pass is most of what such a band costs. Its
    // rows filter alike from the second on (each against a row equal to
    // itself), so those are copied rather than filtered again.
    const bool repeats = m_level != 0 && RowsRepeat(first, end);
    const size_t filtered_row = static_cast<size_t>(m_row_bytes + 1);
    if (repeats) {
      FilterRows(first, first + 2, raw, slot.rows);
      for (UInt32 r = first + 2; r < end; ++r)
        std::memcpy(raw + static_cast<size_t>(r - first) * filtered_row, raw + filtered_row, filtered_row);
    } else {
      FilterRows(first, end, raw, slot.rows);
    }
    sum = libdeflate_adler32(1, raw, size);
    length = size;
    if (b == 0) {
      // deflate, 32 KiB window, no preset dictionary
      part.Reserve(2);
      part.Push(0x78);
      part.Push(0x9C);
    }
    if (repeats) {
      const std::vector<UChar> codes = DeflateRuns(raw, size, last, size + size / 8 + 64);
      if (!codes.empty()) {
        part.Reserve(part.size + codes.size() + 4);
        std::memcpy(part.bytes.get() + part.size, codes.data(), codes.size());
        part.size += codes.size();
        blocks = 1;
        part.Shrink(last ? 4 : 0);
        return true;
      }
    }
    const int level = m_level == Z_DEFAULT_COMPRESSION ? 6 : m_level;
    libdeflate_compressor* compressor = slot.Compressor(level);
    if (compressor) {
      // Coded in the lane's buffer, which has room for the worst case and is
      // kept from band to band, and then copied to a part of its own size:
      // a buffer of that room for each band would be fresh memory each time.
      PngPart& work = slot.coded;
      work.size = 0;
      const size_t bound = libdeflate_deflate_compress_bound(compressor, size);
      work.Reserve(part.size + bound + kDeflateContinueRoom + 4);
      for (size_t i = 0; i < part.size; ++i) work.Push(part.bytes[i]);
      UChar* at = work.bytes.get() + work.size;
      size_t n = libdeflate_deflate_compress(compressor, raw, size, at, bound);
      DeflateTail walk;
      bool walked = false;
      if (n != 0 && !last) {
        n = ContinueDeflateStream(at, n, &walk);
        walked = n != 0;
      } else if (n != 0) {
        walked = FindDeflateTail(at, n, walk);
      }
      if (walked && size >= n * kRunsRatio) CodeRuns(raw, size, last, work.size, n, runs_part);
      // The last band's blocks count only on a compressible page.
      if (walked && (!last || size > n * 8)) blocks = walk.blocks;
      bool try_zlib = n != 0 && bands == 1 && size <= kSmallImageBytes;
      if (n != 0 && level < 9 && walked && MayCodeBetter(walk, size, n)) {
        recoding();
        // One level up first: on such bands it costs about what the first
        // coding did, and is often all they need. Where it gains under 2 %
        // the band is a scan, where zlib's matching does better (tried below
        // 64:1; above, the gain is a few bytes); where it gains 8 % or more,
        // a gradient, where another level gains as much again. A band that
        // looks like a gradient already goes two levels up at once, and one
        // only should that gain under 8 %.
        const size_t coded = n;
        const int up = std::min(level + 1, 9), two_up = std::min(level + 2, 9);
        bool two_tried = false;
        if (two_up > up && LooksLikeGradient(walk, n)) {
          n = CodeHigher(slot, raw, size, last, two_up, work, n, blocks);
          two_tried = true;
        }
        if (!two_tried || (coded - n) * 25 < coded * 2) {
          n = CodeHigher(slot, raw, size, last, up, work, n, blocks);
          if ((coded - n) * 50 < coded)
            try_zlib = size < coded * 64;
          else if (!two_tried && (coded - n) * 25 >= coded * 2)
            n = CodeHigher(slot, raw, size, last, two_up, work, n, blocks);
        }
      }
      if (try_zlib) {
        const size_t header = work.size;  // the zlib header's 2 bytes, or none
        for (size_t i = 0; i < header; ++i) zlib_part.Push(work.bytes[i]);
        if (!ZlibBand(first, raw, size, last, level, zlib_part) || zlib_part.size - header >= n) zlib_part = PngPart();
        zlib_part.Shrink(last ? 4 : 0);
      }
      if (n != 0) {
        // Kept at its own size (and the checksum's) while the other bands
        // finish: room for the worst case is many times what most bands take.
        const size_t kept = work.size + n;
        part = PngPart();
        part.Reserve(kept + (last ? 4 : 0));
        std::memcpy(part.bytes.get(), work.bytes.get(), kept);
        part.size = kept;
        return true;
      }
    }
    // Without a compressor, or should its stream not walk: zlib alone.
    return ZlibBand(first, raw, size, last, level, part);
  }

  // Whether every row of [first, end) equals the first, with two rows at least.
  bool RowsRepeat(UInt32 first, UInt32 end) const {
    if (end < first + 2) return false;
    const UChar* row = m_rows + static_cast<UInt64>(first) * m_stride;
    for (UInt32 r = first + 1; r < end; ++r)
      if (!SameImageRow(m_rows + static_cast<UInt64>(r) * m_stride, row)) return false;
    return true;
  }

  // Whether two rows of the source are the same row of the image: with four
  // bytes a pixel, the byte left out may differ.
  bool SameImageRow(const UChar* a, const UChar* b) const {
    if (!m_bgrx) return std::memcmp(a, b, static_cast<size_t>(m_row_bytes)) == 0;
    const size_t width = static_cast<size_t>(m_row_bytes / 3);
    if (std::memcmp(a, b, 4 * width) == 0) return true;
    for (size_t x = 0; x < width; ++x)
      if (a[4 * x] != b[4 * x] || a[4 * x + 1] != b[4 * x + 1] || a[4 * x + 2] != b[4 * x + 2]) return false;
    return true;
  }

  // A band coded to under this fraction of its size (blank or nearly blank
  // rows) is also coded as runs (below).
  static constexpr size_t kRunsRatio = 128;

  // Codes the band (`size` bytes at `raw`) as literals and runs of the byte
  // before, which on blank rows comes out smaller than libdeflate's matches
  // a row back, and on such bands costs little beside their first coding.
  // `out` receives them behind the `header` bytes of the first band when
  // they come under the `n` bytes of libdeflate's.
  static void CodeRuns(const UChar* raw, size_t size, bool last, size_t header, size_t n, PngPart& out) {
    const std::vector<UChar> codes = DeflateRuns(raw, size, last, n);
    if (codes.empty()) return;
    const size_t m = codes.size();
    out.Reserve(header + m + (last ? 4 : 0));
    if (header) {
      out.Push(0x78);
      out.Push(0x9C);
    }
    std::memcpy(out.bytes.get() + out.size, codes.data(), m);
    out.size += m;
  }

  // Codes the band (`size` bytes at `raw`) at `higher_level`, behind the `n`
  // bytes of codes that `part` holds past its size; when the new codes are
  // smaller they take the place of those. Returns the bytes of codes kept;
  // `blocks`, when counted, follows them. The slot's compressor changes level
  // for this (one compressor a slot keeps memory down; the next band changes
  // it back).
  static size_t CodeHigher(DeflateSlot& slot, const UChar* raw, size_t size, bool last, int higher_level, PngPart& part,
                           size_t n, UInt32& blocks) {
    libdeflate_compressor* compressor = slot.Compressor(higher_level);
    if (!compressor) return n;
    const size_t bound = libdeflate_deflate_compress_bound(compressor, size);
    part.size += n;  // kept through the reserve
    part.Reserve(part.size + bound + kDeflateContinueRoom + 4);
    part.size -= n;
    UChar* const at = part.bytes.get() + part.size;
    UChar* const codes = at + n;
    size_t m = libdeflate_deflate_compress(compressor, raw, size, codes, bound);
    DeflateTail walk;
    if (m != 0 && !last)
      m = ContinueDeflateStream(codes, m, &walk);
    else if (m != 0 && !FindDeflateTail(codes, m, walk))
      m = 0;
    if (m == 0 || m >= n) return n;
    std::memcpy(at, codes, m);
    if (blocks) blocks = walk.blocks;
    return m;
  }

  // Appends the band's filtered rows (`size` bytes at `raw`, from row
  // `first`) to `out` as zlib codes them: primed with the 32 KiB of filtered
  // rows before the band, which the decoder holds at that point, and ended on
  // a sync flush (an empty stored block), or as the stream's end for the last
  // band, so that it joins the other bands as a libdeflate band does.
  bool ZlibBand(UInt32 first, const UChar* raw, size_t size, bool last, int level, PngPart& out) const {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    bool ok = true;
    if (first > 0) {
      constexpr UInt64 kWindow = 32 * 1024;
      const UInt64 row = m_row_bytes + 1;
      const UInt32 rows = static_cast<UInt32>(std::min<UInt64>(first, (kWindow + row - 1) / row));
      const size_t held = static_cast<size_t>(rows * row);
      std::unique_ptr<UChar[]> before(new UChar[held]);
      ScratchBuffer scratch;
      FilterRows(first - rows, first, before.get(), scratch);
      const size_t take = static_cast<size_t>(std::min<UInt64>(held, kWindow));
      ok = deflateSetDictionary(&z, before.get() + (held - take), static_cast<uInt>(take)) == Z_OK;
    }
    if (ok) {
      out.Reserve(static_cast<size_t>(out.size + deflateBound(&z, static_cast<uLong>(size)) + 64));
      ok = Deflate(z, raw, size, last ? Z_FINISH : Z_SYNC_FLUSH, out);
    }
    deflateEnd(&z);
    return ok;
  }

  // Feeds `in` to the stream, appending what comes out to `out`.
  static bool Deflate(z_stream& z, const UChar* in, size_t size, int flush, PngPart& out) {
    z.next_in = const_cast<UChar*>(in);
    z.avail_in = static_cast<uInt>(size);
    for (;;) {
      if (out.capacity - out.size < 64) out.Reserve(out.capacity * 2 + 65536);
      z.next_out = out.bytes.get() + out.size;
      z.avail_out = static_cast<uInt>(std::min<size_t>(out.capacity - out.size, 1u << 30));
      const uInt room = z.avail_out;
      const int rc = deflate(&z, flush);
      out.size += room - z.avail_out;
      if (rc == Z_STREAM_END) return true;
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      // Done with this input once it is all taken and, for a flush, the
      // output was not cut short.
      if (z.avail_in == 0 && (flush == Z_NO_FLUSH || z.avail_out != 0)) return flush != Z_FINISH;
    }
  }

  const UChar* m_rows;
  UInt32 m_height;
  UInt64 m_stride;
  UInt64 m_row_bytes;
  UInt32 m_bpp;
  bool m_filter;
  int m_level;
  bool m_bgrx;
  UInt32 m_band_rows;
};

// ---- JPEG ----

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
  JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}
void JpegOutput(j_common_ptr) {}
void JpegEmit(j_common_ptr, int) {}

// With `out` null the bytes go to a buffer that libjpeg allocates in
// *mem_buf (the caller frees it).
int JpegEncode(jpeg_compress_struct* cinfo, JpegError* err, std::FILE* out, unsigned char** mem_buf,
               unsigned long* mem_size, const UChar* rows, UInt32 height, UInt32 width,
               UInt32 stride, int colour_type, int quality, double dpi, bool progressive) {
  if (setjmp(err->jump)) return 1;
  jpeg_create_compress(cinfo);
  if (out) {
    jpeg_stdio_dest(cinfo, out);
  } else {
    jpeg_mem_dest(cinfo, mem_buf, mem_size);
  }
  cinfo->image_width = width;
  cinfo->image_height = height;
  switch (colour_type) {
    case 0:
      cinfo->input_components = 1;
      cinfo->in_color_space = JCS_GRAYSCALE;
      break;
    case 1:
      cinfo->input_components = 3;
      cinfo->in_color_space = JCS_RGB;
      break;
    case 2:
      cinfo->input_components = 4;
      cinfo->in_color_space = JCS_CMYK;
      break;
    default:
      cinfo->input_components = 0;
      cinfo->in_color_space = JCS_UNKNOWN;
      break;
  }
  jpeg_set_defaults(cinfo);
  if (dpi > 0) {
    cinfo->density_unit = 1;
    const double capped = dpi > 65535 ? 65535 : dpi;
    cinfo->X_density = static_cast<UINT16>(capped);
    cinfo->Y_density = static_cast<UINT16>(capped);
  }
  if (quality >= 0) jpeg_set_quality(cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(cinfo);
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows + static_cast<size_t>(cinfo->next_scanline) * stride);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return 0;
}

// ---- TIFF ----

// libtiff errors are recorded per thread and checked after every call that
// can fail, so that no exception crosses libtiff's C frames.
thread_local bool tl_tiff_failed = false;

// Handlers of each handle, never the process-wide ones, which other
// libtiff users (the raster import) must keep.
int TiffErrorProc(TIFF*, void*, const char*, const char*, va_list) {
  tl_tiff_failed = true;
  return 1;
}
int TiffWarningProc(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Options with the handlers; libtiff copies them at open, so they are freed
// right after.
struct TiffOptions {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TiffOptions() {
    TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffErrorProc, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffWarningProc, nullptr);
  }
  ~TiffOptions() { TIFFOpenOptionsFree(opts); }
};

tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t size) {
  return static_cast<tsize_t>(std::fread(buf, 1, static_cast<size_t>(size), static_cast<std::FILE*>(h)));
}
tsize_t TiffWriteProc(thandle_t h, tdata_t buf, tsize_t size) {
  return static_cast<tsize_t>(std::fwrite(buf, 1, static_cast<size_t>(size), static_cast<std::FILE*>(h)));
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  std::FILE* f = static_cast<std::FILE*>(h);
  if (fseeko(f, static_cast<off_t>(off), whence) != 0) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(ftello(f));
}
int TiffClose(thandle_t h) { return std::fflush(static_cast<std::FILE*>(h)); }
toff_t TiffSize(thandle_t h) {
  std::FILE* f = static_cast<std::FILE*>(h);
  const off_t here = ftello(f);
  fseeko(f, 0, SEEK_END);
  const off_t size = ftello(f);
  fseeko(f, here, SEEK_SET);
  return static_cast<toff_t>(size);
}
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* OpenClient(std::FILE* out) {
  tl_tiff_failed = false;
  TiffOptions options;
  return TIFFClientOpenExt("inmemory.tif", "w", static_cast<thandle_t>(out), TiffRead, TiffWriteProc,
                           TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap, options.opts);
}

void SetColorMap(TIFF* tif, const UChar* palette) {
  uint16_t red[256], green[256], blue[256];
  for (int i = 0; i < 256; ++i) {
    red[i] = static_cast<uint16_t>(palette[3 * i] * 257);
    green[i] = static_cast<uint16_t>(palette[3 * i + 1] * 257);
    blue[i] = static_cast<uint16_t>(palette[3 * i + 2] * 257);
  }
  TIFFSetField(tif, TIFFTAG_COLORMAP, red, green, blue);
}

// Sets the photometric and sample fields of a pixel kind; `mono_white_zero`
// asks for 1-bit gray with white as zero.
void SetPixelKind(TIFF* tif, int pixel_kind, int bits, const UChar* palette, bool mono_white_zero) {
  uint16_t samples = 0;
  uint16_t photometric = PHOTOMETRIC_RGB;
  switch (pixel_kind) {
    case 3: {
      // The colours of a transparent page come out straight, not
      // multiplied by their alpha.
      uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
      samples = 4;
      break;
    }
    case 4:
      TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
      photometric = PHOTOMETRIC_SEPARATED;
      samples = 4;
      break;
    case 2:
      samples = 3;
      break;
    case 1: {
      uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
      photometric = PHOTOMETRIC_MINISBLACK;
      samples = 2;
      break;
    }
    case 5:
      if (palette) SetColorMap(tif, palette);
      photometric = PHOTOMETRIC_PALETTE;
      samples = 1;
      break;
    case 6: {
      // Palette indexes, each followed by the pixel's unassociated alpha.
      if (palette) SetColorMap(tif, palette);
      uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
      photometric = PHOTOMETRIC_PALETTE;
      samples = 2;
      break;
    }
    case 0:
      samples = 1;
      photometric = (bits == 1 && mono_white_zero) ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
      break;
    default:
      samples = 3;
      break;
  }
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
}

void SetResolution(TIFF* tif, double x_dpi, double y_dpi) {
  if (x_dpi > 0 && y_dpi > 0) {
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(x_dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(y_dpi));
  } else {
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 0.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 0.0f);
  }
}

[[noreturn]] void ThrowCompressFailed() {
  throw Common::Exception("", 0, "", "", "TIFFCompress: An error occurred while compressing the image", 0);
}

}  // namespace

namespace PNG {

namespace {

void Compress(std::FILE* out, std::vector<UChar>* memory, const UChar* rows, UInt32 height,
              UInt32 width, UInt32 stride, int pixel_kind, int bit_depth, const UChar* palette,
              double dpi, const UChar* alpha, int palette_entries, int level) {
  int colour_type;
  switch (pixel_kind) {
    case 1: colour_type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case 2: colour_type = PNG_COLOR_TYPE_RGB; break;
    case 3: colour_type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case kPixelsBGRX: colour_type = PNG_COLOR_TYPE_RGB; break;
    case 4: colour_type = PNG_COLOR_TYPE_PALETTE; break;
    default: colour_type = PNG_COLOR_TYPE_GRAY; break;
  }
  if (colour_type == PNG_COLOR_TYPE_PALETTE && (palette_entries < 1 || palette_entries > 256 || !palette))
    KYV_THROW("palette_entries>0 && palette_entries<=256", "Bad PNG palette");
  const bool bgrx = pixel_kind == kPixelsBGRX;
  if (bgrx && (bit_depth != 8 || UInt64(stride) < 4 * UInt64(width)))
    KYV_THROW("stride >= 4 * width", "Bad image dimensions");
  png_color colours[256];
  std::memset(colours, 0, sizeof(colours));
  for (int i = 0; colour_type == PNG_COLOR_TYPE_PALETTE && i < palette_entries; ++i) {
    colours[i].red = palette[3 * i];
    colours[i].green = palette[3 * i + 1];
    colours[i].blue = palette[3 * i + 2];
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) KYV_THROW("png_ptr", "Failed to initialize PNG module");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    KYV_THROW("false", "Error in PNG module");
  }
  PngState state{out, false, memory};
  png_set_write_fn(png, &state, PngWrite, PngFlush);
  int failed = PngBegin(png, info, height, width, colour_type, bit_depth, colours, alpha,
                        palette_entries, dpi);
  if (!failed) {
    const int channels = colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : colour_type == PNG_COLOR_TYPE_RGB      ? 3
                         : colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                                   : 1;
    const UInt64 row_bytes = (static_cast<UInt64>(width) * channels * bit_depth + 7) / 8;
    const UInt32 bpp = static_cast<UInt32>(std::max(1, channels * bit_depth / 8));
    // Palette indexes and packed bits compress better unfiltered.
    const bool filter = colour_type != PNG_COLOR_TYPE_PALETTE && bit_depth >= 8;
    std::vector<PngPart> parts;
    try {
      parts = PngDeflater(rows, height, stride, row_bytes, bpp, filter, level, bgrx).Run();
    } catch (...) {
      png_destroy_write_struct(&png, &info);
      throw;
    }
    failed = PngFinish(png, &parts);
  }
  png_destroy_write_struct(&png, &info);
  if (failed) KYV_THROW("false", state.write_failed ? "Failed to write the image file" : "Error in PNG module");
  if (out && std::fflush(out) != 0) KYV_THROW("fflush", "Failed to write the image file");
}

}  // namespace

void PNGCompress(std::FILE* out, const UChar* rows, UInt32 height, UInt32 width, UInt32 stride,
                 int pixel_kind, int bit_depth, const UChar* palette, double dpi,
                 const UChar* alpha, int palette_entries, int level) {
  if (!out) KYV_THROW("out", "No file to write the image to");
  Compress(out, nullptr, rows, height, width, stride, pixel_kind, bit_depth, palette, dpi, alpha,
           palette_entries, level);
}

void PNGCompress(std::vector<UChar>& out, const UChar* rows, UInt32 height, UInt32 width,
                 UInt32 stride, int pixel_kind, int bit_depth, const UChar* palette, double dpi,
                 const UChar* alpha, int palette_entries, int level) {
  Compress(nullptr, &out, rows, height, width, stride, pixel_kind, bit_depth, palette, dpi, alpha,
           palette_entries, level);
}

void SetSlowBandForTests(long microseconds) { g_slow_band_us.store(microseconds, std::memory_order_relaxed); }

UInt32 LanesOfLastImageForTests() { return t_last_lanes; }

UInt64 FreshCompressorBlocksForTests() { return g_fresh_compressor_blocks.load(); }

}  // namespace PNG

namespace JPEG {

namespace {

void Compress(std::FILE* out, std::vector<UChar>* memory, const UChar* rows, UInt32 height,
              UInt32 width, UInt32 stride, int colour_type, int quality, double dpi,
              bool progressive) {
  jpeg_compress_struct cinfo;
  JpegError err;
  std::memset(&cinfo, 0, sizeof(cinfo));
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.output_message = JpegOutput;
  err.mgr.emit_message = JpegEmit;
  err.mgr.trace_level = 0;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const int failed = JpegEncode(&cinfo, &err, out, &buffer, &size, rows, height, width, stride,
                                colour_type, quality, dpi, progressive);
  jpeg_destroy_compress(&cinfo);
  if (memory && !failed && buffer) memory->insert(memory->end(), buffer, buffer + size);
  std::free(buffer);
  if (failed || (out && (std::fflush(out) != 0 || std::ferror(out))))
    KYV_THROW("!err", "An error encountered during JPEG compression");
}

}  // namespace

void JPEGCompress(std::FILE* out, const UChar* rows, UInt32 height, UInt32 width, UInt32 stride,
                  int colour_type, int quality, double dpi, bool progressive) {
  if (!out) KYV_THROW("out", "No file to write the image to");
  Compress(out, nullptr, rows, height, width, stride, colour_type, quality, dpi, progressive);
}

void JPEGCompress(std::vector<UChar>& out, const UChar* rows, UInt32 height, UInt32 width,
                  UInt32 stride, int colour_type, int quality, double dpi, bool progressive) {
  Compress(nullptr, &out, rows, height, width, stride, colour_type, quality, dpi, progressive);
}

}  // namespace JPEG

namespace TIF {

void TIFFCompress(std::FILE* out, const UChar* rows, UInt32 height, UInt32 width, UInt32 stride,
                  int pixel_kind, int bits_per_sample, const UChar* palette, double x_dpi,
                  double y_dpi) {
  TIFF* tif = OpenClient(out);
  if (!tif) KYV_THROW("tif", "TIFFCompress: Failed to open the image.");
  const bool invert = pixel_kind == 0 && bits_per_sample == 1;
  const size_t row_bytes = (static_cast<size_t>(width) * bits_per_sample *
                                (pixel_kind == 0 || pixel_kind == 5 ? 1
                                 : pixel_kind == 1 || pixel_kind == 6 ? 2
                                 : pixel_kind == 2            ? 3
                                                              : 4) + 7) / 8;
  std::vector<UChar> row(row_bytes > stride ? row_bytes : stride);
  SetResolution(tif, x_dpi, y_dpi);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits_per_sample);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  SetPixelKind(tif, pixel_kind, bits_per_sample, palette, true);
  for (UInt32 r = 0; r < height && !tl_tiff_failed; ++r) {
    std::memcpy(row.data(), rows + static_cast<size_t>(r) * stride, stride);
    if (invert)
      for (UChar& b : row) b = static_cast<UChar>(~b);
    if (TIFFWriteScanline(tif, row.data(), r, 0) < 0) tl_tiff_failed = true;
  }
  TIFFClose(tif);
  if (tl_tiff_failed || std::fflush(out) != 0 || std::ferror(out)) ThrowCompressFailed();
}

void TIFFCompressSeparations(std::FILE* out, const Separation* channels, UInt32 count,
                             double x_dpi, double y_dpi) {
  if (count == 0) KYV_THROW("count>0", "No separations to write");
  int alpha = -1;
  for (UInt32 i = 0; i < count && alpha < 0; ++i)
    if (channels[i].name == "Alpha") alpha = static_cast<int>(i);
  // libtiff wants as many ink names and inks as samples, so the alpha
  // channel, stored last, is named too; ExtraSamples marks it as alpha.
  std::string ink_names;
  for (UInt32 i = 0; i < count; ++i) {
    if (static_cast<int>(i) == alpha) continue;
    ink_names += channels[i].name;
    ink_names.push_back('\0');
  }
  if (alpha >= 0) ink_names.append("Alpha", 6);
  std::vector<UInt32> order;
  for (UInt32 i = 0; i < count; ++i)
    if (static_cast<int>(i) != alpha) order.push_back(i);
  if (alpha >= 0) order.push_back(static_cast<UInt32>(alpha));

  const Separation& first = channels[0];
  TIFF* tif = OpenClient(out);
  if (!tif) KYV_THROW("tif", "TIFFCompress: Failed to open the image.");
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, x_dpi > 0 && y_dpi > 0 ? RESUNIT_INCH : RESUNIT_NONE);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(x_dpi < 0 ? 0 : x_dpi));
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(y_dpi < 0 ? 0 : y_dpi));
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, first.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, first.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_INKSET, INKSET_MULTIINK);
  if (alpha >= 0) {
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, count);
  TIFFSetField(tif, TIFFTAG_NUMBEROFINKS, count);
  TIFFSetField(tif, TIFFTAG_INKNAMES, static_cast<int>(ink_names.size()), ink_names.data());
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  std::vector<UChar> row(static_cast<size_t>(first.width) * count);
  for (UInt32 r = 0; r < first.height && !tl_tiff_failed; ++r) {
    UChar* dst = row.data();
    std::vector<const UChar*> src(count);
    for (UInt32 k = 0; k < count; ++k) {
      const Separation& ch = channels[order[k]];
      src[k] = ch.data + static_cast<size_t>(r) * ch.stride + ch.index;
    }
    for (UInt32 x = 0; x < first.width; ++x)
      for (UInt32 k = 0; k < count; ++k) {
        *dst++ = *src[k];
        src[k] += channels[order[k]].step;
      }
    if (TIFFWriteScanline(tif, row.data(), r, 0) < 0) tl_tiff_failed = true;
  }
  TIFFClose(tif);
  if (tl_tiff_failed || std::fflush(out) != 0 || std::ferror(out)) ThrowCompressFailed();
}

TIFF* OpenMultiPage(const char* path) {
  tl_tiff_failed = false;
  TiffOptions options;
  TIFF* tif = TIFFOpenExt(path, "w", options.opts);
  tl_tiff_failed = false;
  return tif;
}

void WritePageHeader(TIFF* tif, int page, int page_count, UInt32 width, UInt32 height,
                     int pixel_kind, int bits_per_sample, const UChar* palette, double dpi) {
  tl_tiff_failed = false;
  SetResolution(tif, dpi, dpi);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits_per_sample);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  SetPixelKind(tif, pixel_kind, bits_per_sample, palette, false);
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  const std::string name = "Page " + std::to_string(page);
  TIFFSetField(tif, TIFFTAG_PAGENAME, name.c_str());
  TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(page_count));
  if (tl_tiff_failed) KYV_THROW("false", "Error in TIFF module");
}

void WriteRows(TIFF* tif, const UChar* data, UInt32 rows, UInt32, UInt32 stride, int, int) {
  for (UInt32 r = 0; r < rows; ++r) {
    if (TIFFWriteScanline(tif, const_cast<UChar*>(data + static_cast<size_t>(r) * stride), r, 0) < 0 ||
        tl_tiff_failed)
      KYV_THROW("false", "Error in TIFF module");
  }
}

void EndPage(TIFF* tif) {
  if (!TIFFWriteDirectory(tif) || tl_tiff_failed) KYV_THROW("false", "Error in TIFF module");
}

void CloseMultiPage(TIFF* tif) {
  tl_tiff_failed = false;
  TIFFClose(tif);
  if (tl_tiff_failed) KYV_THROW("false", "Error in TIFF module");
}

}  // namespace TIF

namespace BMP {

void WriteBMP(std::FILE* out, const UChar* rows, Int32 height, Int32 width, Int32 stride,
              bool gray) {
  if (width <= 0 || height <= 0) KYV_THROW("width>0 && height>0", "Bad image dimensions");
  const UInt64 row_bytes = (3 * static_cast<UInt64>(width) + 3) & ~UInt64(3);
  const UInt64 file_size = 54 + row_bytes * static_cast<UInt64>(height);
  if (file_size > 0xFFFFFFFFull) KYV_THROW("file_size<=0xFFFFFFFF", "Bad image dimensions");
  UChar header[54];
  std::memset(header, 0, sizeof(header));
  auto put32 = [&header](int at, UInt32 v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<UChar>(v >> (8 * i));
  };
  header[0] = 'B';
  header[1] = 'M';
  put32(2, static_cast<UInt32>(file_size));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<UInt32>(width));
  put32(22, static_cast<UInt32>(height));
  header[26] = 1;
  header[28] = 24;
  CheckWrite(out, header, sizeof(header));
  std::vector<UChar> row(static_cast<size_t>(row_bytes), 0);
  for (Int32 r = height - 1; r >= 0; --r) {
    const UChar* src = rows + static_cast<size_t>(r) * static_cast<size_t>(stride);
    UChar* dst = row.data();
    for (Int32 x = 0; x < width; ++x) {
      if (gray) {
        dst[0] = dst[1] = dst[2] = src[x];
      } else {
        dst[0] = src[3 * x + 2];
        dst[1] = src[3 * x + 1];
        dst[2] = src[3 * x];
      }
      dst += 3;
    }
    CheckWrite(out, row.data(), row.size());
  }
  if (std::fflush(out) != 0) KYV_THROW("fflush", "Failed to write the image file");
}

}  // namespace BMP

}  // namespace Filters
}  // namespace kyv
