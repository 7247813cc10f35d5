#include "Filters/ImageWriters.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Common/Exception.h"
#include "support/ImageReadback.h"

namespace kyv {
namespace Filters {
namespace {

// Runs `body` in an arena of `threads` threads, under a global limit no
// lower: the lanes an image takes follow both, and the machine's own core
// count (the global limit's default) is left out of the test.
template <typename Body>
void InArena(int threads, Body&& body) {
  tbb::global_control room(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(std::max(threads, 8)));
  tbb::task_arena arena(threads);
  arena.execute(body);
}

// Sets how long a band may take before lanes start, for as long as it lives.
class SlowBandFor {
public:
  explicit SlowBandFor(long microseconds) { PNG::SetSlowBandForTests(microseconds); }
  ~SlowBandFor() { PNG::SetSlowBandForTests(-1); }
  SlowBandFor(const SlowBandFor&) = delete;
  SlowBandFor& operator=(const SlowBandFor&) = delete;
};

// A scratch file removed at the end of the test.
class ScratchFile {
public:
  ScratchFile() {
    char pattern[] = "/tmp/kyv-writer-XXXXXX";
    const int fd = mkstemp(pattern);
    m_path = pattern;
    m_file = fdopen(fd, "w+b");
  }
  ~ScratchFile() {
    if (m_file) std::fclose(m_file);
    unlink(m_path.c_str());
  }
  std::FILE* Get() const { return m_file; }
  // Closes the stream so the file can be read back.
  const std::string& Done() {
    std::fclose(m_file);
    m_file = nullptr;
    return m_path;
  }
  long Size() {
    std::fflush(m_file);
    std::fseek(m_file, 0, SEEK_END);
    return std::ftell(m_file);
  }

private:
  std::string m_path;
  std::FILE* m_file = nullptr;
};

TEST(PNGCompressTest, ResolutionKindsAndPalette) {
  const UChar rgb[2 * 3 * 2] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
  {
    ScratchFile f;
    PNG::PNGCompress(f.Get(), rgb, 2, 2, 6, 2, 8, nullptr, 96, nullptr, 0, -1);
    readback::Image img = readback::ReadPng(f.Done());
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.color_type, PNG_COLOR_TYPE_RGB);
    EXPECT_NEAR(img.x_dpi * 39.37, 3780, 0.5);
    EXPECT_EQ(img.At(1, 0)[1], 255);
    EXPECT_EQ(img.At(1, 1)[0], 9);
  }
  {
    // Pixel kind 4 with 16 entries, and a kind the writer does not know.
    UChar palette[16 * 3];
    for (int i = 0; i < 48; ++i) palette[i] = static_cast<UChar>(i * 5);
    const UChar index[4] = {0, 15, 3, 7};
    ScratchFile f;
    PNG::PNGCompress(f.Get(), index, 2, 2, 2, 4, 8, palette, 0, nullptr, 16, -1);
    readback::Image img = readback::ReadPng(f.Done());
    EXPECT_EQ(img.color_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(img.palette_size, 16);
    EXPECT_EQ(img.palette[45], 225);
    EXPECT_EQ(img.x_dpi, 0);
    ScratchFile g;
    PNG::PNGCompress(g.Get(), index, 2, 2, 2, 7, 8, nullptr, 0, nullptr, 0, -1);
    EXPECT_EQ(readback::ReadPng(g.Done()).color_type, PNG_COLOR_TYPE_GRAY);
  }
}

// Images tall enough to be deflated in several bands come back exactly, in
// every pixel kind and with a stride wider than the row.
TEST(PNGCompressTest, ManyBandsRoundTrip) {
  struct Case {
    int kind, bits, channels;
  } cases[] = {{0, 8, 1}, {1, 8, 2}, {2, 8, 3}, {3, 8, 4}, {4, 8, 1}, {0, 1, 1}};
  UChar palette[256 * 3] = {};
  const UInt32 width = 701, height = 1500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.bits);
    const UInt32 row_bytes = (width * c.channels * c.bits + 7) / 8;
    const UInt32 stride = row_bytes + 13;
    std::vector<UChar> rows(static_cast<size_t>(stride) * height);
    UInt32 seed = 12345;
    for (UInt32 y = 0; y < height; ++y)
      for (UInt32 x = 0; x < row_bytes; ++x) {
        // Smooth runs with noise, so every filter gets chosen somewhere.
        seed = seed * 1103515245 + 12345;
        rows[static_cast<size_t>(y) * stride + x] =
            static_cast<UChar>((y / 7 + x / 5) * 3 + (((seed >> 16) & 7) == 0 ? (seed >> 20) : 0));
        // Bits past the last pixel are padding, which readers may not keep.
        if (x + 1 == row_bytes && (width * c.bits) % 8)
          rows[static_cast<size_t>(y) * stride + x] &= static_cast<UChar>(0xFF << (8 - (width * c.bits) % 8));
      }
    ScratchFile f;
    PNG::PNGCompress(f.Get(), rows.data(), height, width, stride, c.kind, c.bits,
                     c.kind == 4 ? palette : nullptr, 0, nullptr, c.kind == 4 ? 256 : 0, -1);
    readback::Image img = readback::ReadPng(f.Done());
    ASSERT_TRUE(img.ok);
    ASSERT_EQ(img.height, height);
    ASSERT_EQ(img.row_bytes, row_bytes);
    size_t wrong = 0;
    for (UInt32 y = 0; y < height; ++y)
      for (UInt32 x = 0; x < row_bytes; ++x)
        wrong += img.pixels[static_cast<size_t>(y) * row_bytes + x] != rows[static_cast<size_t>(y) * stride + x];
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(PNGCompressTest, BandsOfOneRepeatedRowRoundTripAndStaySmall) {
  // Bands of 174 rows (512 KiB): a blank band, a band of one striped row repeated, a
  // noisy band, and a last band repeated again, on one lane and on several,
  // to the same bytes.
  const UInt32 width = 1000, height = 900, row_bytes = width * 3, stride = row_bytes;
  std::vector<UChar> rows(static_cast<size_t>(stride) * height, 0xFF);
  UInt32 seed = 99;
  for (UInt32 y = 0; y < height; ++y)
    for (UInt32 x = 0; x < row_bytes; ++x) {
      UChar& v = rows[static_cast<size_t>(y) * stride + x];
      if (y >= 174 && y < 348) v = static_cast<UChar>((x / 3) % 7 == 0 ? 0 : 200 + x % 13);
      if (y >= 348 && y < 522) v = static_cast<UChar>((seed = seed * 1103515245 + 12345) >> 16);
      if (y >= 696) v = static_cast<UChar>(x % 3 == 0 ? 30 : 90);
    }
  std::vector<std::vector<UChar>> files;
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    ScratchFile f;
    UInt32 lanes = 0;
    InArena(threads, [&] {
      PNG::PNGCompress(f.Get(), rows.data(), height, width, stride, 2, 8, nullptr, 0, nullptr, 0, -1);
      lanes = PNG::LanesOfLastImageForTests();
    });
    EXPECT_EQ(lanes, threads == 1 ? 1u : 3u);  // six bands: two a lane
    const long size = f.Size();
    const std::string& path = f.Done();
    readback::Image img = readback::ReadPng(path);
    ASSERT_TRUE(img.ok);
    ASSERT_EQ(img.height, height);
    ASSERT_EQ(img.row_bytes, row_bytes);
    size_t wrong = 0;
    for (size_t i = 0; i < rows.size(); ++i) wrong += img.pixels[i] != rows[i];
    EXPECT_EQ(wrong, 0u);
    // The noise band is incompressible; the repeated bands add almost nothing.
    EXPECT_LT(size, 180 * static_cast<long>(row_bytes) + 20000);
    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<UChar> bytes(static_cast<size_t>(size));
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), in), bytes.size());
    std::fclose(in);
    files.push_back(std::move(bytes));
  }
  EXPECT_TRUE(files[0] == files[1]) << "the bytes follow the lanes";
}

// The image data of a PNG file: its IDAT chunks joined; `chunks`, when
// given, receives how many there were.
std::vector<UChar> ImageData(const std::vector<UChar>& png, size_t* chunks = nullptr) {
  std::vector<UChar> data;
  if (chunks) *chunks = 0;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = (size_t(png[at]) << 24) | (size_t(png[at + 1]) << 16) | (size_t(png[at + 2]) << 8) | png[at + 3];
    if (std::equal(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8), "IDAT")) {
      data.insert(data.end(), png.begin() + static_cast<long>(at + 8), png.begin() + static_cast<long>(at + 8 + length));
      if (chunks) ++*chunks;
    }
    at += 12 + length;
  }
  return data;
}

TEST(PNGCompressTest, OneThreadAndManyWriteTheSameBytes) {
  // Tall enough for a dozen bands, with rows that filter and rows that do not.
  const UInt32 width = 900, height = 2500, stride = width * 3;
  std::vector<UChar> rows(static_cast<size_t>(stride) * height, 255);
  for (UInt32 y = 0; y < height; ++y)
    for (UInt32 x = 0; x < stride; ++x)
      if ((y / 40) % 3 == 0 || (x / 9 + y / 5) % 7 == 0)
        rows[static_cast<size_t>(y) * stride + x] = static_cast<UChar>(x * 7 + y * 3);
  std::vector<UChar> many, one;
  PNG::PNGCompress(many, rows.data(), height, width, stride, 2, 8, nullptr, 150, nullptr, 0, -1);
  {
    tbb::global_control serial(tbb::global_control::max_allowed_parallelism, 1);
    PNG::PNGCompress(one, rows.data(), height, width, stride, 2, 8, nullptr, 150, nullptr, 0, -1);
  }
  EXPECT_EQ(one, many);
  // The bands' parts go into one chunk, which costs 12 bytes fewer per band.
  size_t chunks = 0;
  ImageData(one, &chunks);
  EXPECT_EQ(chunks, 1u);
  ScratchFile f;
  ASSERT_EQ(std::fwrite(one.data(), 1, one.size(), f.Get()), one.size());
  readback::Image img = readback::ReadPng(f.Done());
  ASSERT_TRUE(img.ok);
  ASSERT_EQ(img.height, height);
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), img.pixels.begin()));
}

TEST(PNGCompressTest, ImagesEncodedAtOnceMatchEachAlone) {
  // More images at once than the shared lanes and compressors, at levels that
  // make the compressors change hands, from threads of their own.
  const UInt32 width = 700, height = 2000, stride = width * 3;
  std::vector<UChar> rows(static_cast<size_t>(stride) * height, 255);
  for (UInt32 y = 0; y < height; ++y)
    for (UInt32 x = 0; x < stride; ++x)
      if ((y / 30) % 4 == 0 || (x / 11 + y / 3) % 5 == 0)
        rows[static_cast<size_t>(y) * stride + x] = static_cast<UChar>(x * 5 + y * 11);
  const int levels[] = {-1, 1, 9};
  std::vector<UChar> alone[3];
  for (int i = 0; i < 3; ++i)
    PNG::PNGCompress(alone[i], rows.data(), height, width, stride, 2, 8, nullptr, 72, nullptr, 0, levels[i]);
  EXPECT_NE(alone[0], alone[1]);
  constexpr int kImages = 12;
  std::vector<std::vector<UChar>> together(kImages);
  std::vector<std::thread> threads;
  for (int i = 0; i < kImages; ++i)
    threads.emplace_back([&, i] {
      PNG::PNGCompress(together[i], rows.data(), height, width, stride, 2, 8, nullptr, 72, nullptr, 0, levels[i % 3]);
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kImages; ++i) EXPECT_EQ(together[i], alone[i % 3]) << i;
}

TEST(PNGCompressTest, PagesLibdeflateCodesPoorlyAreNoLargerThanZlibMakesThem) {
  // Pages whose filtered rows hold few distinct bytes, where libdeflate's own
  // matching at level 6 came out several per cent (the gradient: a quarter)
  // larger than zlib's: a smooth gradient, a bilevel scan of strokes, and
  // noise on a gradient; a nearly blank page, where its matches a row back
  // came out a little larger; and a small image drawn large, whose repeated
  // rows it coded with matches shorter than it could. Each is compared with
  // zlib at level 6 over the very rows the encoder filtered, and must read
  // back as drawn.
  const UInt32 width = 1275, height = 1650, stride = width * 3;
  struct Case {
    const char* name;
    UChar (*pixel)(UInt32 x, UInt32 y, UInt32 c, UInt32 noise);
  } cases[] = {
      {"gradient", [](UInt32 x, UInt32 y, UInt32 c, UInt32) {
         return static_cast<UChar>(c == 0 ? x * 255 / 1274 : c == 1 ? y * 255 / 1649 : (x + y) * 255 / 2923);
       }},
      {"scan", [](UInt32 x, UInt32 y, UInt32, UInt32 noise) {
         // Lines of letter-like strokes, with ragged edges.
         const bool ink = (y / 24) % 2 == 0 && (y % 24) > 4 && ((x / 3 + y / 6) % 9 < 2 || (x % 37) < 3) && noise % 16 != 0;
         return static_cast<UChar>(ink ? 0 : 255);
       }},
      {"noisy gradient", [](UInt32 x, UInt32 y, UInt32 c, UInt32 noise) {
         return static_cast<UChar>((y * 200 / 1649) + (c == 1 ? x / 50 : 0) + (noise % 64 == 0 ? 1 : 0));
       }},
      {"nearly blank", [](UInt32 x, UInt32 y, UInt32, UInt32) {
         // A black square.
         return static_cast<UChar>(x >= 585 && x < 690 && y >= 118 && y < 222 ? 0 : 255);
       }},
      {"gradients drawn large", [](UInt32 x, UInt32 y, UInt32, UInt32) {
         // A small image of two grey gradients, drawn in blocks of 4 pixels.
         if (y < 400 || x >= 1240) return static_cast<UChar>(255);
         const UInt32 bx = x / 4, by = (y - 400) / 4;
         return static_cast<UChar>(bx > by ? (bx + 312 - by) * 255 / 624 : bx * 255 / 310);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UChar> rows(static_cast<size_t>(stride) * height);
    UInt32 seed = 99;
    for (UInt32 y = 0; y < height; ++y)
      for (UInt32 x = 0; x < width; ++x) {
        seed = seed * 1103515245 + 12345;
        for (UInt32 k = 0; k < 3; ++k) rows[static_cast<size_t>(y) * stride + x * 3 + k] = c.pixel(x, y, k, seed >> 16);
      }
    std::vector<UChar> png, serial;
    PNG::PNGCompress(png, rows.data(), height, width, stride, 2, 8, nullptr, 150, nullptr, 0, -1);
    {
      // The bands coded again are chosen by their own rows alone.
      tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
      PNG::PNGCompress(serial, rows.data(), height, width, stride, 2, 8, nullptr, 150, nullptr, 0, -1);
    }
    EXPECT_EQ(serial, png);
    const std::vector<UChar> data = ImageData(png);
    std::vector<UChar> filtered(static_cast<size_t>(stride + 1) * height);
    uLongf filtered_size = static_cast<uLongf>(filtered.size());
    ASSERT_EQ(uncompress(filtered.data(), &filtered_size, data.data(), static_cast<uLong>(data.size())), Z_OK);
    ASSERT_EQ(filtered_size, filtered.size());
    std::vector<UChar> zlib(compressBound(static_cast<uLong>(filtered.size())));
    uLongf zlib_size = static_cast<uLongf>(zlib.size());
    ASSERT_EQ(compress2(zlib.data(), &zlib_size, filtered.data(), static_cast<uLong>(filtered.size()), 6), Z_OK);
    EXPECT_LE(data.size(), zlib_size);
    ScratchFile f;
    ASSERT_EQ(std::fwrite(png.data(), 1, png.size(), f.Get()), png.size());
    readback::Image img = readback::ReadPng(f.Done());
    ASSERT_TRUE(img.ok);
    ASSERT_EQ(img.height, height);
    ASSERT_EQ(img.row_bytes, stride);
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), img.pixels.begin()));
  }
}

TEST(PNGCompressTest, ALargeImageTakesHalfTheThreadsUpToEightLanes) {
  // Forty bands of 174 rows, blank but for a rule down each band's middle:
  // sixteen threads give eight lanes, eight threads four, one thread one, to
  // the same bytes.
  const UInt32 width = 1000, row_bytes = width * 3, height = 40 * 174;
  std::vector<UChar> rows(static_cast<size_t>(row_bytes) * height, 255);
  for (UInt32 y = 87; y < height; y += 174) std::fill_n(&rows[static_cast<size_t>(y) * row_bytes + 300], 1200, 0);
  std::vector<UChar> files[3];
  const int threads[3] = {16, 8, 1};
  const UInt32 expected[3] = {8, 4, 1};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(threads[i]);
    UInt32 lanes = 0;
    InArena(threads[i], [&] {
      PNG::PNGCompress(files[i], rows.data(), height, width, row_bytes, 2, 8, nullptr, 72, nullptr, 0, -1);
      lanes = PNG::LanesOfLastImageForTests();
    });
    EXPECT_EQ(lanes, expected[i]);
  }
  EXPECT_TRUE(files[0] == files[2]) << "the bytes follow the lanes";
  EXPECT_TRUE(files[1] == files[2]) << "the bytes follow the lanes";
}

TEST(PNGCompressTest, ABandCodedAgainStartsLanesForTheBandsLeft) {
  // Three bands of a small image of grey gradients drawn large, which the
  // compressor codes again at higher levels, band by band. However short a
  // band's first coding (no band counts as slow by its time here), the
  // calling thread's band, once it is to be coded again, leaves the two
  // bands after it to lanes of their own; the bytes stay those of one lane.
  const UInt32 width = 1275, row_bytes = width * 3, band_rows = 512 * 1024 / (row_bytes + 1), height = 3 * band_rows;
  std::vector<UChar> rows(static_cast<size_t>(row_bytes) * height);
  for (UInt32 y = 0; y < height; ++y)
    for (UInt32 x = 0; x < width; ++x) {
      const UInt32 bx = x / 4, by = y / 4;
      const UChar v = static_cast<UChar>(bx > by ? (bx + 312 - by) * 255 / 624 : bx * 255 / 310);
      std::fill_n(&rows[static_cast<size_t>(y) * row_bytes + 3 * x], 3, v);
    }
  const SlowBandFor never(3600L * 1000 * 1000);
  std::vector<UChar> spread, serial;
  UInt32 lanes = 0;
  InArena(8, [&] {
    PNG::PNGCompress(spread, rows.data(), height, width, row_bytes, 2, 8, nullptr, 72, nullptr, 0, -1);
    lanes = PNG::LanesOfLastImageForTests();
  });
  EXPECT_EQ(lanes, 3u);
  InArena(1, [&] {
    PNG::PNGCompress(serial, rows.data(), height, width, row_bytes, 2, 8, nullptr, 72, nullptr, 0, -1);
    lanes = PNG::LanesOfLastImageForTests();
  });
  EXPECT_EQ(lanes, 1u);
  EXPECT_TRUE(spread == serial) << "the bytes follow the lanes";
  ScratchFile f;
  ASSERT_EQ(std::fwrite(spread.data(), 1, spread.size(), f.Get()), spread.size());
  readback::Image img = readback::ReadPng(f.Done());
  ASSERT_TRUE(img.ok);
  ASSERT_EQ(img.height, height);
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), img.pixels.begin()));
}

TEST(PNGCompressTest, BandsCodedAgainHigherUpReuseTheCompressorsBlock) {
  // Bands of grey gradients drawn large, each coded at level 6 and again
  // higher up, and the next band at 6 again: on one lane, the compressor of
  // each new level is made in the block of the one it replaces, so that the
  // image once coded takes no fresh block the second time, and comes out as
  // the same bytes.
  const UInt32 width = 1275, row_bytes = width * 3, band_rows = 512 * 1024 / (row_bytes + 1), height = 3 * band_rows;
  std::vector<UChar> rows(static_cast<size_t>(row_bytes) * height);
  for (UInt32 y = 0; y < height; ++y)
    for (UInt32 x = 0; x < width; ++x) {
      const UInt32 bx = x / 4, by = y / 4;
      const UChar v = static_cast<UChar>(bx > by ? (bx + 312 - by) * 255 / 624 : bx * 255 / 310);
      std::fill_n(&rows[static_cast<size_t>(y) * row_bytes + 3 * x], 3, v);
    }
  std::vector<UChar> first, second;
  UInt64 fresh = 0;
  InArena(1, [&] {
    PNG::PNGCompress(first, rows.data(), height, width, row_bytes, 2, 8, nullptr, 72, nullptr, 0, -1);
    const UInt64 before = PNG::FreshCompressorBlocksForTests();
    PNG::PNGCompress(second, rows.data(), height, width, row_bytes, 2, 8, nullptr, 72, nullptr, 0, -1);
    fresh = PNG::FreshCompressorBlocksForTests() - before;
  });
  EXPECT_EQ(fresh, 0u);
  EXPECT_TRUE(first == second);
  ScratchFile f;
  ASSERT_EQ(std::fwrite(first.data(), 1, first.size(), f.Get()), first.size());
  readback::Image img = readback::ReadPng(f.Done());
  ASSERT_TRUE(img.ok);
  ASSERT_EQ(img.height, height);
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), img.pixels.begin()));
}

// The filter byte of each row of a PNG file written by PNGCompress.
std::vector<UChar> RowFilters(const std::vector<UChar>& png, UInt32 height, UInt32 row_bytes) {
  const std::vector<UChar> data = ImageData(png);
  std::vector<UChar> filtered(static_cast<size_t>(row_bytes + 1) * height);
  uLongf size = static_cast<uLongf>(filtered.size());
  if (uncompress(filtered.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK || size != filtered.size())
    return {};
  std::vector<UChar> filters(height);
  for (UInt32 y = 0; y < height; ++y) filters[y] = filtered[static_cast<size_t>(y) * (row_bytes + 1)];
  return filters;
}

TEST(PNGCompressTest, RowsOfTextOnWhiteGoUnfilteredGradientsStayFiltered) {
  // Lines of grey stems on white, their smoothed edge lighter and darker
  // by turns down the line: Up leaves only those edges, under half the
  // row's sum, yet such rows deflate smaller as they are, the same stems
  // recurring along the line. A smooth gradient still takes Sub or Up on
  // every row but the first.
  const UInt32 width = 600, height = 120, stride = width * 3;
  std::vector<UChar> text(static_cast<size_t>(stride) * height, 255);
  for (UInt32 y = 0; y < height; ++y) {
    const UInt32 line = y % 20;
    if (line >= 10) continue;
    for (UInt32 x = 40; x + 3 <= width - 40; x += 60) {
      UChar* at = &text[static_cast<size_t>(y) * stride + x * 3];
      std::fill_n(at, 6, 60);
      std::fill_n(at + 6, 3, static_cast<UChar>(line % 2 ? 120 : 200));
    }
  }
  std::vector<UChar> png;
  PNG::PNGCompress(png, text.data(), height, width, stride, 2, 8, nullptr, 72, nullptr, 0, -1);
  std::vector<UChar> filters = RowFilters(png, height, stride);
  ASSERT_EQ(filters.size(), height);
  for (UInt32 y = 0; y < height; ++y) {
    if (y % 20 >= 1 && y % 20 < 10) {
      EXPECT_EQ(filters[y], 0) << "text row " << y;
    }
  }

  std::vector<UChar> gradient(static_cast<size_t>(stride) * height);
  for (UInt32 y = 0; y < height; ++y)
    for (UInt32 x = 0; x < width; ++x)
      for (UInt32 c = 0; c < 3; ++c)
        gradient[static_cast<size_t>(y) * stride + x * 3 + c] = static_cast<UChar>(c == 0 ? x * 255 / 599 : c == 1 ? 100 + y : 180);
  png.clear();
  PNG::PNGCompress(png, gradient.data(), height, width, stride, 2, 8, nullptr, 72, nullptr, 0, -1);
  filters = RowFilters(png, height, stride);
  ASSERT_EQ(filters.size(), height);
  for (UInt32 y = 1; y < height; ++y) EXPECT_NE(filters[y], 0) << "gradient row " << y;
  ScratchFile f;
  ASSERT_EQ(std::fwrite(png.data(), 1, png.size(), f.Get()), png.size());
  readback::Image img = readback::ReadPng(f.Done());
  ASSERT_TRUE(img.ok);
  EXPECT_TRUE(std::equal(gradient.begin(), gradient.end(), img.pixels.begin()));
}

TEST(PNGCompressTest, FourBytePixelsWriteTheBytesOfTheirRGBRows) {
  // Rows of B, G, R and a byte left out, as a page is drawn, against the same
  // image narrowed to R, G, B first: the files must be the same bytes, at one
  // thread and at many. Bands of 174 rows: blank rows whose left-out byte
  // changes from row to row (still one row repeated), a gradient (coded again
  // at higher levels, in the lane's buffer that the other bands reuse),
  // strokes, noise, and a short last band; a width that is no multiple of
  // four pixels, and rows with room past their pixels.
  const UInt32 width = 1001, height = 800, stride4 = width * 4 + 20, stride3 = width * 3;
  std::vector<UChar> bgrx(static_cast<size_t>(stride4) * height, 0xEE), rgb(static_cast<size_t>(stride3) * height);
  UInt32 seed = 7;
  for (UInt32 y = 0; y < height; ++y)
    for (UInt32 x = 0; x < width; ++x) {
      UChar r = 255, g = 255, b = 255;
      seed = seed * 1103515245 + 12345;
      if (y >= 174 && y < 348) {
        r = static_cast<UChar>(x * 255 / 1000);
        g = static_cast<UChar>((y - 174) * 255 / 173);
        b = static_cast<UChar>((x + y) / 5);
      } else if (y >= 348 && y < 522) {
        const bool ink = (y / 12) % 2 == 0 && (x / 3 + y / 4) % 7 < 2;
        r = g = b = ink ? 0 : 255;
      } else if (y >= 522 && y < 696) {
        r = static_cast<UChar>(seed >> 16);
        g = static_cast<UChar>(seed >> 24);
        b = static_cast<UChar>(x);
      } else if (y >= 696) {
        r = 20;
        g = static_cast<UChar>(x % 3 == 0 ? 40 : 90);
        b = 200;
      }
      UChar* p4 = bgrx.data() + static_cast<size_t>(y) * stride4 + 4 * x;
      p4[0] = b;
      p4[1] = g;
      p4[2] = r;
      p4[3] = static_cast<UChar>(y * 31 + x);  // anything: it is left out
      UChar* p3 = rgb.data() + static_cast<size_t>(y) * stride3 + 3 * x;
      p3[0] = r;
      p3[1] = g;
      p3[2] = b;
    }
  // One lane; two (five bands, two a lane at least); the slow-band path on
  // one thread's worth of bands, started for the bands left after the first.
  std::vector<UChar> first;
  for (int threads : {1, 8}) {
    for (UInt32 bands : {5u, 3u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << bands << " bands");
      const UInt32 rows_here = bands == 5 ? height : 3 * 174;
      const SlowBandFor slow(bands == 3 ? 0 : -1);
      std::vector<UChar> narrowed, wide;
      UInt32 lanes = 0;
      InArena(threads, [&] {
        PNG::PNGCompress(narrowed, rgb.data(), rows_here, width, stride3, 2, 8, nullptr, 96, nullptr, 0, -1);
        PNG::PNGCompress(wide, bgrx.data(), rows_here, width, stride4, PNG::kPixelsBGRX, 8, nullptr, 96, nullptr, 0,
                         -1);
        lanes = PNG::LanesOfLastImageForTests();
      });
      EXPECT_EQ(lanes, threads == 1 ? 1u : 2u);
      EXPECT_TRUE(wide == narrowed);
      if (bands == 5) {
        if (first.empty()) first = wide;
        EXPECT_TRUE(wide == first) << "the bytes follow the lanes";
      }
    }
  }
  // A run limited to one thread stays on one lane, whatever its arena.
  {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    tbb::task_arena arena(8);
    std::vector<UChar> wide;
    UInt32 lanes = 0;
    arena.execute([&] {
      PNG::PNGCompress(wide, bgrx.data(), height, width, stride4, PNG::kPixelsBGRX, 8, nullptr, 96, nullptr, 0, -1);
      lanes = PNG::LanesOfLastImageForTests();
    });
    EXPECT_EQ(lanes, 1u);
    EXPECT_TRUE(wide == first);
  }
  // And a few rows alone: one band, shorter than the vector step.
  std::vector<UChar> narrowed_small, wide_small;
  PNG::PNGCompress(narrowed_small, rgb.data() + 180 * size_t(stride3), 3, 3, stride3, 2, 8, nullptr, 0, nullptr, 0, -1);
  PNG::PNGCompress(wide_small, bgrx.data() + 180 * size_t(stride4), 3, 3, stride4, PNG::kPixelsBGRX, 8, nullptr, 0,
                   nullptr, 0, -1);
  EXPECT_EQ(wide_small, narrowed_small);
  ScratchFile f;
  PNG::PNGCompress(f.Get(), bgrx.data(), height, width, stride4, PNG::kPixelsBGRX, 8, nullptr, 96, nullptr, 0, -1);
  readback::Image img = readback::ReadPng(f.Done());
  ASSERT_TRUE(img.ok);
  ASSERT_EQ(img.height, height);
  ASSERT_EQ(img.row_bytes, stride3);
  EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), img.pixels.begin()));
  // Rows narrower than four bytes a pixel are refused, not read past.
  std::vector<UChar> out;
  EXPECT_THROW(PNG::PNGCompress(out, bgrx.data(), 2, 10, 39, PNG::kPixelsBGRX, 8, nullptr, 0, nullptr, 0, -1),
               Common::Exception);
}

TEST(PNGCompressTest, LibraryErrorsBecomeExceptions) {
  const UChar row[4] = {0, 0, 0, 0};
  ScratchFile f;
  // A bit depth PNG does not have for RGB.
  EXPECT_THROW(PNG::PNGCompress(f.Get(), row, 1, 1, 4, 2, 3, nullptr, 0, nullptr, 0, -1),
               Common::Exception);
  EXPECT_THROW(PNG::PNGCompress(f.Get(), row, 1, 1, 4, 4, 8, row, 0, nullptr, 300, -1),
               Common::Exception);
}

TEST(JPEGCompressTest, DensityComponentsAndErrors) {
  std::vector<UChar> gray(16 * 16, 128);
  {
    ScratchFile f;
    JPEG::JPEGCompress(f.Get(), gray.data(), 16, 16, 16, 0, 90, 300, false);
    readback::Image img = readback::ReadJpeg(f.Done());
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.channels, 1);
    EXPECT_EQ(img.x_dpi, 300);
    EXPECT_NEAR(img.At(5, 5)[0], 128, 2);
  }
  {
    ScratchFile f;
    JPEG::JPEGCompress(f.Get(), gray.data(), 1, 1, 1, 0, -1, 0, false);
    readback::Image img = readback::ReadJpeg(f.Done());
    EXPECT_TRUE(img.ok);
    EXPECT_EQ(img.x_dpi, 0);  // density unit stays 0
  }
  ScratchFile f;
  try {
    JPEG::JPEGCompress(f.Get(), gray.data(), 1, 1, 1, 9, 90, 0, false);
    FAIL() << "an unknown colour type was accepted";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "An error encountered during JPEG compression");
  }
}

TEST(TIFFCompressTest, MonoIsGroupFourWhiteIsZeroAndInverted) {
  // One row of 16 pixels: set bits are white in the rows handed over.
  const UChar rows[2] = {0xFF, 0x00};
  ScratchFile f;
  TIF::TIFFCompress(f.Get(), rows, 1, 16, 2, 0, 1, nullptr, 300, 0);
  std::vector<readback::Image> pages = readback::ReadTiff(f.Done());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX4);
  EXPECT_EQ(pages[0].color_type, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(pages[0].pixels[0], 0x00);
  EXPECT_EQ(pages[0].pixels[1], 0xFF);
  EXPECT_EQ(pages[0].x_dpi, 0);  // one resolution missing: none written
}

TEST(TIFFCompressTest, KindsPaletteAndCMYK) {
  UChar palette[256 * 3] = {};
  palette[3] = 255;
  palette[4] = 128;
  const UChar index[2] = {1, 0};
  {
    ScratchFile f;
    TIF::TIFFCompress(f.Get(), index, 1, 2, 2, 5, 8, palette, 72, 72);
    std::vector<readback::Image> pages = readback::ReadTiff(f.Done());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].color_type, PHOTOMETRIC_PALETTE);
    EXPECT_EQ(pages[0].palette[3], 255);
    EXPECT_EQ(pages[0].palette[4], 128);
    EXPECT_EQ(pages[0].compression, COMPRESSION_LZW);
  }
  {
    const UChar cmyk[8] = {0, 0, 0, 0, 10, 20, 30, 40};
    ScratchFile f;
    TIF::TIFFCompress(f.Get(), cmyk, 1, 2, 8, 4, 8, nullptr, 150, 150);
    std::vector<readback::Image> pages = readback::ReadTiff(f.Done());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].color_type, PHOTOMETRIC_SEPARATED);
    EXPECT_EQ(pages[0].ink_set, INKSET_CMYK);
    EXPECT_EQ(pages[0].At(1, 0)[3], 40);
    EXPECT_EQ(pages[0].x_dpi, 150);
  }
  // Alpha goes with straight colours (unassociated), in colour and in gray:
  // a reader that took them as premultiplied would darken every edge.
  for (int kind : {3, 1}) {
    const UChar pixel[4] = {200, 100, 50, 128};
    ScratchFile f;
    TIF::TIFFCompress(f.Get(), pixel, 1, 1, 4, kind, 8, nullptr, 0, 0);
    std::vector<readback::Image> pages = readback::ReadTiff(f.Done());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].extra_samples, EXTRASAMPLE_UNASSALPHA) << kind;
    EXPECT_EQ(pages[0].At(0, 0)[0], 200) << kind;
  }
}

TEST(TIFFCompressTest, SeparationsCarryInkNamesAndAlphaLast) {
  const UChar pixels[3] = {11, 22, 33};  // cyan, alpha, magenta of one pixel
  TIF::Separation channels[3];
  const char* names[3] = {"Cyan", "Alpha", "Magenta"};
  for (int i = 0; i < 3; ++i) {
    channels[i].height = 1;
    channels[i].width = 1;
    channels[i].step = 3;
    channels[i].stride = 3;
    channels[i].data = pixels;
    channels[i].name = names[i];
    channels[i].index = static_cast<UInt32>(i);
  }
  ScratchFile f;
  TIF::TIFFCompressSeparations(f.Get(), channels, 3, 300, 300);
  std::vector<readback::Image> pages = readback::ReadTiff(f.Done());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].extra_samples, EXTRASAMPLE_UNASSALPHA);
  EXPECT_EQ(pages[0].ink_set, INKSET_MULTIINK);
  EXPECT_EQ(pages[0].At(0, 0)[0], 11);
  EXPECT_EQ(pages[0].At(0, 0)[1], 33);
  EXPECT_EQ(pages[0].At(0, 0)[2], 22);
  EXPECT_EQ(pages[0].ink_names, std::string("Cyan\0Magenta\0Alpha\0", 19));
}

TEST(TIFFMultiPageTest, PagesCarryNameNumberAndPlainBits) {
  char pattern[] = "/tmp/kyv-multi-XXXXXX";
  close(mkstemp(pattern));
  const std::string path = pattern;
  TIFF* tif = TIF::OpenMultiPage(path.c_str());
  ASSERT_NE(tif, nullptr);
  const UChar bits[2] = {0xF0, 0x0F};
  for (int page = 0; page < 2; ++page) {
    TIF::WritePageHeader(tif, page, 2, 8, 2, 0, 1, nullptr, 200);
    TIF::WriteRows(tif, bits, 2, 8, 1, 0, 1);
    TIF::EndPage(tif);
  }
  TIF::CloseMultiPage(tif);
  std::vector<readback::Image> pages = readback::ReadTiff(path);
  unlink(path.c_str());
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].page_name, "Page 1");
  EXPECT_EQ(pages[1].page, 1);
  EXPECT_EQ(pages[1].page_count, 2);
  EXPECT_EQ(pages[0].color_type, PHOTOMETRIC_MINISBLACK);
  EXPECT_EQ(pages[0].pixels[0], 0xF0);
  EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX4);
  EXPECT_EQ(TIF::OpenMultiPage("/nonexistent-folder/x.tif"), nullptr);
}

TEST(WriteBMPTest, HeaderPaddingAndOrder) {
  {
    const UChar gray[1] = {77};
    ScratchFile f;
    BMP::WriteBMP(f.Get(), gray, 1, 1, 4, true);
    EXPECT_EQ(f.Size(), 58);
  }
  {
    // Two rows of one RGB pixel: stored bottom-up as B, G, R.
    const UChar rgb[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    ScratchFile f;
    BMP::WriteBMP(f.Get(), rgb, 2, 1, 4, false);
    std::FILE* in = std::fopen(f.Done().c_str(), "rb");
    UChar data[62];
    ASSERT_EQ(std::fread(data, 1, 62, in), 62u);
    std::fclose(in);
    EXPECT_EQ(data[2], 62);
    EXPECT_EQ(data[54], 6);
    EXPECT_EQ(data[56], 4);
    EXPECT_EQ(data[58], 3);
  }
  // A file size beyond the header's 32-bit field is refused, not wrapped.
  ScratchFile f;
  const UChar row[4] = {};
  EXPECT_THROW(BMP::WriteBMP(f.Get(), row, 70000, 70000, 0, true), Common::Exception);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
