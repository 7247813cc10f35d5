// Images decoded straight at a reduced size and over a window: block means,
// thread independence, short data, failures and size limits; JPEG data
// decoded at a reduced scale by the JPEG library.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Common/Exception.h"
#include "Filters/DCTDecode.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/ImageWriters.h"
#include "Filters/JPXDecode.h"
#include "PDF/Color/ObjectTextDoc.h"
#include "PDF/Image/ReducedImage.h"
#include "Common/SliceError.h"
#include "tests/Filters/JpxTestImages.h"
#include "tests/PDF/Image/ImageTestKit.h"

namespace kyv {
namespace PDF {
namespace {

using image_test::Bytes;
using image_test::Source;

ImageRowSetup Gray(Int32 w, Int32 h) {
  ImageRowSetup s;
  s.width = w;
  s.height = h;
  s.bpc = 8;
  s.cs = ColorSpace::CreateDeviceGray();
  return s;
}

const ImageWindow kAll = {0, 0, UINT32_MAX, UINT32_MAX};

TEST(ReducedImage, BlocksAreTheMeansOfTheirSamplesEdgesIncluded) {
  // 5 × 3 gray, sample value = 10 × column + row; reduced by 2 (level 1):
  // blocks 2 × 2, the last column and row of blocks narrower.
  Bytes data;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) data.push_back(Byte(10 * x + y));
  ReducedImage r(Gray(5, 3), RowLayout::kDeviceN);
  ReducedImage::Options o;
  o.slice_rows = 1;  // every block spans two slices
  ASSERT_TRUE(r.Decode(Source(data), 1, kAll, o));
  ASSERT_EQ(r.GetWidth(), 3u);
  ASSERT_EQ(r.GetHeight(), 2u);
  const Byte* p = r.GetPixels();
  const UInt64 s = r.GetStride();
  EXPECT_EQ(p[0], 6);           // (0 + 10 + 1 + 11) / 4 = 5.5, rounded up
  EXPECT_EQ(p[1], 26);          // (20 + 30 + 21 + 31) / 4 = 25.5
  EXPECT_EQ(p[2], 41);          // (40 + 41) / 2 = 40.5
  EXPECT_EQ(p[s + 0], 7);       // (2 + 12) / 2
  EXPECT_EQ(p[s + 2], 42);      // the single sample 42
  // Decimated: each block's centre sample.
  o.decimate = true;
  ReducedImage d(Gray(5, 3), RowLayout::kDeviceN);
  ASSERT_TRUE(d.Decode(Source(data), 1, kAll, o));
  EXPECT_EQ(d.GetPixels()[0], 11);
  EXPECT_EQ(d.GetPixels()[2], 41);
  EXPECT_EQ(d.GetPixels()[d.GetStride() + 1], 32);
}

TEST(ReducedImage, ColourIsWeightedByAlpha) {
  // Opaque samples average plainly: red and blue give purple.
  ImageRowSetup s;
  s.width = 2;
  s.height = 2;
  s.bpc = 8;
  s.cs = ColorSpace::CreateDeviceRGB();
  const Bytes data = {255, 0, 0, 0, 0, 255, 0, 0, 255, 255, 0, 0};
  ReducedImage r(s, RowLayout::kRGBA);
  ASSERT_TRUE(r.Decode(Source(data), 1, kAll, ReducedImage::Options()));
  ASSERT_EQ(r.GetWidth(), 1u);
  EXPECT_EQ(r.GetPixels()[0], 128);  // opaque: plain means
  EXPECT_EQ(r.GetPixels()[2], 128);
  EXPECT_EQ(r.GetPixels()[3], 255);
  // A stencil (alpha 255 where it paints, 0 elsewhere) in a fill colour:
  // the block's colour stays the fill colour whatever its coverage.
  ImageRowSetup m;
  m.width = 2;
  m.height = 2;
  m.bpc = 1;
  m.is_mask = true;
  m.stencil_fill = {0, 0, 255};
  const Bytes bits = {0x40, 0xC0};  // row 0: paints, not; row 1: not, not
  ReducedImage st(m, RowLayout::kRGBA);
  ASSERT_TRUE(st.Decode(Source(bits), 1, kAll, ReducedImage::Options()));
  EXPECT_EQ(Bytes(st.GetPixels(), st.GetPixels() + 4), (Bytes{0, 0, 255, 64}));
}

TEST(ReducedImage, OneThreadAndManyThreadsGiveTheSameBytes) {
  ImageRowSetup s;
  s.width = 613;
  s.height = 419;
  s.bpc = 8;
  s.cs = ColorSpace::CreateDeviceCMYK();
  Bytes data(size_t(613) * 4 * 419);
  UInt32 seed = 12345;
  for (Byte& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = Byte(seed >> 24);
  }
  const ImageWindow window = {37, 11, 600, 400};
  for (int level : {0, 1, 3, 5}) {
    for (bool decimate : {false, true}) {
      SCOPED_TRACE(std::to_string(level) + (decimate ? " decimated" : " means"));
      ReducedImage::Options one;
      one.threads = 1;
      one.slice_rows = 64;
      one.decimate = decimate;
      ReducedImage a(s, RowLayout::kCMYKA);
      ASSERT_TRUE(a.Decode(Source(data), level, window, one));
      ReducedImage::Options many = one;
      many.threads = 4;
      many.slice_rows = 3;  // slices smaller than blocks, blocks shared
      ReducedImage b(s, RowLayout::kCMYKA);
      ASSERT_TRUE(b.Decode(Source(data), level, window, many));
      ASSERT_EQ(a.GetWidth(), b.GetWidth());
      ASSERT_EQ(a.GetHeight(), b.GetHeight());
      const size_t n = size_t(a.GetStride() * a.GetHeight());
      EXPECT_EQ(Bytes(a.GetPixels(), a.GetPixels() + n), Bytes(b.GetPixels(), b.GetPixels() + n));
      // The window is widened to whole blocks.
      EXPECT_EQ(a.GetWindow().x0 % (1u << level), 0u);
      EXPECT_EQ(a.GetWindow().y1, std::min(419u, (400u + (1u << level) - 1) >> level << level));
    }
  }
  // At level 0 the window holds the image's own samples.
  ReducedImage w(s, RowLayout::kCMYK);
  ASSERT_TRUE(w.Decode(Source(data), 0, window, ReducedImage::Options()));
  EXPECT_EQ(w.GetPixels()[0], data[(11 * 613 + 37) * 4]);
}

// Threads of the process, read from the kernel's list.
int ProcessThreads() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(ReducedImage, ASmallImageWakesNoWorkerThreads) {
  // A fresh process, so that no earlier test has started the worker pool:
  // a 200 x 200 image (four slices) is decoded on the calling thread, and
  // one whose caller names the threads still gets them, started once and
  // kept (asleep) for later decodes. The pool never grows past one thread
  // fewer than the cores the library counts, so on a small machine fewer
  // than the three helpers asked for start.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const unsigned long long helpers = std::min(3ull, static_cast<unsigned long long>(SliceHelpersAtMost()));
  ImageRowSetup s;
  s.width = 200;
  s.height = 200;
  s.bpc = 8;
  s.cs = ColorSpace::CreateDeviceRGB();
  const Bytes data(size_t(200) * 3 * 200, 77);
  EXPECT_EXIT(
      {
        const int before = ProcessThreads();
        const unsigned long long started = SliceThreadsStartedForTesting();
        ReducedImage r(s, RowLayout::kRGB);
        const bool decoded = r.Decode(Source(data), 0, kAll, ReducedImage::Options());
        const int after_small = ProcessThreads();
        const unsigned long long started_small = SliceThreadsStartedForTesting() - started;
        ReducedImage::Options named;
        named.threads = 4;
        ReducedImage t(s, RowLayout::kRGB);
        const bool named_decoded = t.Decode(Source(data), 0, kAll, named);
        const int after_named = ProcessThreads();
        // A second named decode reuses them.
        ReducedImage again(s, RowLayout::kRGB);
        const bool again_decoded = again.Decode(Source(data), 0, kAll, named);
        std::_Exit(decoded && named_decoded && again_decoded && r.GetPixels()[0] == 77 && after_small == before &&
                           started_small == 0 && SliceThreadsStartedForTesting() - started == helpers &&
                           after_named == before + int(helpers) && ProcessThreads() == after_named
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ReducedImage, AParallelDecodeStartsNoMoreThreadsThanItsPixelsKeepBusy) {
  // A costly conversion (CMYK to RGB) with no thread count named: one
  // thread per 2^16 pixels read, however many slices there are, since the
  // serial read hands a worker a slice only now and then and it spins in
  // between. Slow slices let every thread the decode starts take one.
  struct Case {
    Int32 width, height;
    size_t most_threads;
  };
  for (const Case c : {Case{256, 128, 1}, Case{300, 300, 2}, Case{256, 512, 2}, Case{450, 450, 4}}) {
    ImageRowSetup s;
    s.width = c.width;
    s.height = c.height;
    s.bpc = 8;
    s.cs = ColorSpace::CreateDeviceCMYK();
    const Bytes data(size_t(c.width) * 4 * size_t(c.height), 40);
    std::mutex lock;
    std::set<std::thread::id> seen;
    ReducedImage::Options o;
    o.on_slice = [&](UInt32, UInt32) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::lock_guard<std::mutex> hold(lock);
      seen.insert(std::this_thread::get_id());
    };
    ReducedImage r(s, RowLayout::kRGB);
    ASSERT_TRUE(r.Decode(Source(data), 0, kAll, o)) << c.width << " x " << c.height;
    EXPECT_LE(seen.size(), c.most_threads) << c.width << " x " << c.height;
    EXPECT_GE(seen.size(), 1u);
  }
}

TEST(ReducedImage, LevelsMadeWithinSlicesAreWhatTheSharedBlockSumsGive) {
  // Four- and five-byte pixels with alpha and one-byte pixels are reduced
  // within the slice that holds a whole block row when slices start on
  // block rows (a slice height that is a multiple of the block): level 1
  // from row pairs, deeper levels from 32-bit sums. A slice height of 7
  // takes the 64-bit block sums every level shares with the display-list
  // cache. Both must give the same bytes: opaque blocks, blocks that a
  // colour key makes partly or wholly transparent, odd edges, odd windows
  // and data that ends early.
  kyv::testing::ObjectTextDoc doc({"[40 160 0 255 30 200]", "[0 100]"});
  struct Case {
    const char* name;
    ColorSpace cs;
    Int32 comps;
    RowLayout layout;
    int key;  // object of the colour key, 0 for none
  };
  const Case cases[] = {
      {"RGB to BGRA", ColorSpace::CreateDeviceRGB(), 3, RowLayout::kBGRA, 0},
      {"keyed RGB to BGRA", ColorSpace::CreateDeviceRGB(), 3, RowLayout::kBGRA, 1},
      {"keyed RGB to RGBA", ColorSpace::CreateDeviceRGB(), 3, RowLayout::kRGBA, 1},
      {"CMYK to CMYKA", ColorSpace::CreateDeviceCMYK(), 4, RowLayout::kCMYKA, 0},
      {"gray to one byte", ColorSpace::CreateDeviceGray(), 1, RowLayout::kDeviceN, 0},
      {"keyed gray to BGRA", ColorSpace::CreateDeviceGray(), 1, RowLayout::kBGRA, 2},
  };
  const Int32 w = 131, h = 77;
  const ImageWindow windows[] = {kAll, {13, 7, 120, 70}, {0, 1, 2, 2}};
  for (const Case& c : cases) {
    ImageRowSetup s = Gray(w, h);
    s.cs = c.cs;
    s.comps = c.comps;
    if (c.key) s.color_key = doc.Get(UInt32(c.key));
    Bytes data(size_t(w) * size_t(c.comps) * size_t(h));
    UInt32 seed = 4242;
    for (Byte& b : data) {
      seed = seed * 1103515245u + 12345u;
      b = Byte(seed >> 24);
    }
    for (const ImageWindow& window : windows)
      for (bool short_data : {false, true})
        for (int level : {1, 2, 3, 6}) {
          SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level) + " window x0 " +
                       std::to_string(window.x0) + (short_data ? " short" : ""));
          // Short: 40 rows and a half.
          const Bytes given = short_data ? Bytes(data.begin(), data.begin() + (40 * w + w / 2) * c.comps) : data;
          ReducedImage::Options within;
          within.threads = 3;
          within.slice_rows = 64;
          ReducedImage::Options sums = within;
          sums.slice_rows = 7;
          ReducedImage a(s, c.layout), b(s, c.layout);
          ASSERT_TRUE(a.Decode(Source(given), level, window, within));
          ASSERT_TRUE(b.Decode(Source(given), level, window, sums));
          ASSERT_EQ(a.GetWidth(), b.GetWidth());
          ASSERT_EQ(a.GetHeight(), b.GetHeight());
          const size_t n = size_t(a.GetStride() * a.GetHeight());
          EXPECT_EQ(Bytes(a.GetPixels(), a.GetPixels() + n), Bytes(b.GetPixels(), b.GetPixels() + n));
        }
  }
  // The quick form for opaque blocks rounds a mean of one half up, as the
  // sums do: 1, 2, 2, 2 give 2 (7 / 4 = 1.75), 0, 0, 1, 1 give 1 (0.5).
  ImageRowSetup g = Gray(2, 2);
  for (const auto& [samples, mean] : {std::pair<Bytes, Byte>{{1, 2, 2, 2}, 2}, {{0, 0, 1, 1}, 1}, {{0, 1, 0, 0}, 0}})
    for (RowLayout layout : {RowLayout::kDeviceN, RowLayout::kBGRA}) {
      ReducedImage r(g, layout);
      ReducedImage::Options o;
      o.slice_rows = 2;
      ASSERT_TRUE(r.Decode(Source(samples), 1, kAll, o));
      EXPECT_EQ(r.GetPixels()[0], mean) << int(samples[0]) << int(samples[1]) << int(samples[2]) << int(samples[3]);
    }
}

TEST(ReducedImage, ShortDataFailuresAndLimits) {
  // 4 × 8 gray with 3 rows of data, reduced by 2: the second reduced row
  // has one row of data, the others none (white, no ink in RGB).
  const Bytes data(12, 0);
  ReducedImage r(Gray(4, 8), RowLayout::kRGBA);
  ASSERT_TRUE(r.Decode(Source(data), 1, kAll, ReducedImage::Options()));
  EXPECT_EQ(r.GetDecodedRows(), 3u);
  const Byte* p = r.GetPixels();
  const UInt64 s = r.GetStride();
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[3], 255);
  EXPECT_EQ(p[s + 0], 0);  // the row that came, alone
  EXPECT_EQ(p[2 * s + 0], 255);
  EXPECT_EQ(p[2 * s + 3], 0);

  // A failing slice fails the image and says so.
  Bytes big(64 * 64, 7);
  ReducedImage f(Gray(64, 64), RowLayout::kRGBA);
  ReducedImage::Options o;
  o.threads = 3;
  o.slice_rows = 4;
  o.on_slice = [](UInt32 first, UInt32) {
    if (first == 20) throw std::runtime_error("boom");
  };
  EXPECT_FALSE(f.Decode(Source(big), 2, kAll, o));
  EXPECT_EQ(f.GetError(), "Image slice conversion failed: boom");

  // A huge declared image shrunk far costs only its reduced window; the
  // same image at full size is refused before anything is allocated.
  ReducedImage huge(Gray(200000, 200000), RowLayout::kRGBA);
  EXPECT_EQ(huge.WindowBytes(11, kAll), UInt64(98) * 98 * 4);
  EXPECT_TRUE(huge.Decode(Source(data), 11, kAll, ReducedImage::Options()));
  EXPECT_EQ(huge.GetWidth(), 98u);
  ReducedImage::Options small;
  small.max_bytes = 1 << 20;
  try {
    ReducedImage again(Gray(200000, 200000), RowLayout::kRGBA);
    again.Decode(Source(data), 0, kAll, small);
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Image is too large");
  }
}

// 1-bit images of one component are reduced by counting set bits and may
// be held 8 samples to a byte (full size) or one gray byte per pixel: what
// they expand to is byte for byte what the same picture gives as 8-bit
// samples through the general path.
TEST(ReducedImage, OneBitImagesMatchTheirEightBitTwinsInAnyStorage) {
  const Int32 w = 301, h = 203;
  Bytes bits(size_t((w + 7) / 8) * h), bytes(size_t(w) * h);
  UInt32 seed = 99;
  for (Int32 y = 0; y < h; ++y)
    for (Int32 x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Areas of different density, so that block means take many values.
      const bool on = (seed >> 20) % 16 < UInt32((x / 40 + y / 30) % 16);
      if (on) bits[size_t(y) * ((w + 7) / 8) + size_t(x / 8)] |= Byte(0x80 >> (x % 8));
      bytes[size_t(y) * w + size_t(x)] = on ? 255 : 0;
    }
  // Padding bits past the width do not count.
  for (Int32 y = 0; y < h; ++y) bits[size_t(y) * ((w + 7) / 8) + size_t(w / 8)] |= Byte(0xFF >> (w % 8));
  struct Case {
    const char* name;
    RowLayout layout;
    bool stencil;
    bool indexed;
    bool keyed;
    ReducedImage::Storage reduced;  // the storage of levels above 0
  };
  const Case cases[] = {
      {"gray BGRA", RowLayout::kBGRA, false, false, false, ReducedImage::Storage::kGray},
      {"gray CMYKA", RowLayout::kCMYKA, false, false, false, ReducedImage::Storage::kGray},
      {"gray RGB", RowLayout::kRGB, false, false, false, ReducedImage::Storage::kGray},
      {"red and green BGRA", RowLayout::kBGRA, false, true, false, ReducedImage::Storage::kPixels},
      {"keyed gray BGRA", RowLayout::kBGRA, false, false, true, ReducedImage::Storage::kPixels},
      {"stencil", RowLayout::kDeviceN, true, false, false, ReducedImage::Storage::kPixels},
  };
  kyv::testing::ObjectTextDoc doc({"[/Indexed /DeviceRGB 1 <FF0000 00FF00>]", "[1 1]", "[255 255]"});
  const ImageWindow windows[] = {kAll, {13, 7, 290, 200}};
  for (const Case& c : cases) {
    ImageRowSetup one = Gray(w, h), eight = Gray(w, h);
    one.bpc = 1;
    if (c.stencil) one.is_mask = true;
    if (c.indexed) {
      one.cs = ColorSpace(doc.Ref(1));
      eight.cs = one.cs;
    }
    if (c.keyed) {
      one.color_key = doc.Get(2);
      eight.color_key = doc.Get(3);
    }
    for (const ImageWindow& window : windows)
      for (int level : {0, 1, 2, 3, 5})
        for (bool short_data : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + " level " + std::to_string(level) + (short_data ? " short" : "") +
                       " window x0 " + std::to_string(window.x0));
          ReducedImage::Options o;
          o.threads = 3;
          o.slice_rows = 5;
          // The 8-bit twin: sample 255 for a set bit (index 1 when indexed).
          Bytes twin = bytes;
          if (c.indexed)
            for (Byte& b : twin) b = b ? 1 : 0;
          Bytes packed = bits;
          if (short_data) {
            // Whole rows, and a partial one of the same samples.
            twin.resize(size_t(w) * (h * 2 / 3) + 160);
            packed.resize(size_t((w + 7) / 8) * (h * 2 / 3) + 20);
          }
          ReducedImage ref(eight, c.layout);
          ASSERT_TRUE(ref.Decode(Source(twin), level, window, o));
          for (bool compact : {false, true}) {
            o.compact_bilevel = compact;
            ReducedImage r(one, c.layout);
            ASSERT_TRUE(r.Decode(Source(packed), level, window, o));
            // A halved stencil keeps its blocks' counts, two to a byte.
            const ReducedImage::Storage expected_storage = !compact                 ? ReducedImage::Storage::kPixels
                                                           : level == 0             ? ReducedImage::Storage::kBits
                                                           : c.stencil && level == 1 ? ReducedImage::Storage::kCounts
                                                                                     : c.reduced;
            EXPECT_EQ(int(r.GetStorage()), int(expected_storage)) << compact;
            ASSERT_EQ(r.GetHeight(), ref.GetHeight());
            ASSERT_EQ(r.GetPixelBytes(), ref.GetPixelBytes());
            // A full-size window held as bits starts at a whole byte.
            const UInt32 skip = ref.GetWindow().x0 - r.GetWindow().x0;
            ASSERT_EQ(r.GetWidth(), ref.GetWidth() + skip);
            EXPECT_EQ(r.GetDecodedRows(), ref.GetDecodedRows());
            const UInt64 row = UInt64(r.GetWidth()) * r.GetPixelBytes();
            Bytes out(size_t(row * r.GetHeight()));
            r.ExpandRows(0, r.GetHeight(), out.data(), row);
            const UInt32 pb = r.GetPixelBytes();
            bool same = true;
            for (UInt32 y = 0; y < ref.GetHeight() && same; ++y)
              same = std::equal(ref.GetPixels() + y * ref.GetStride(),
                                ref.GetPixels() + y * ref.GetStride() + UInt64(ref.GetWidth()) * pb,
                                out.data() + y * row + UInt64(skip) * pb);
            EXPECT_TRUE(same) << "compact " << compact;
            if (c.stencil && same) {
              // Coverage: every byte turned over, whatever the storage.
              r.InvertOneByte();
              r.ExpandRows(0, r.GetHeight(), out.data(), row);
              for (UInt32 y = 0; y < ref.GetHeight() && same; ++y)
                for (UInt32 x = 0; x < ref.GetWidth() && same; ++x)
                  same = out[y * row + skip + x] == Byte(255 - ref.GetPixels()[y * ref.GetStride() + x]);
              EXPECT_TRUE(same) << "inverted, compact " << compact;
            }
            if (!same) {
              for (UInt32 y = 0; y < ref.GetHeight(); ++y)
                for (UInt32 x = 0; x < ref.GetWidth() * pb; ++x)
                  if (ref.GetPixels()[y * ref.GetStride() + x] != out[y * row + skip * pb + x]) {
                    ADD_FAILURE() << y << " " << x << " " << int(ref.GetPixels()[y * ref.GetStride() + x]) << " "
                                  << int(out[y * row + skip * pb + x]);
                    y = ref.GetHeight();
                    break;
                  }
            }
          }
        }
  }
}

// 8-bit images of one component held a byte a pixel at full size where
// every sample gives an opaque gray: expanded, the same bytes as the
// pixels decoded plainly; other images, layouts and levels keep pixels.
TEST(ReducedImage, EightBitGraysHeldAsBytesExpandToTheirPixels) {
  const Int32 w = 97, h = 41;
  Bytes samples(size_t(w) * h);
  UInt32 seed = 7;
  for (Byte& b : samples) b = Byte((seed = seed * 1103515245u + 12345u) >> 24);
  kyv::testing::ObjectTextDoc doc({"[/Indexed /DeviceRGB 2 <202020 808080 F0F0F0>]",
                                   "[/Indexed /DeviceRGB 1 <FF0000 00FF00>]", "[1 0]", "[10 90]"});
  struct Case {
    const char* name;
    RowLayout layout;
    int cs;  // 0 DeviceGray, else the document's object
    bool inverted, keyed;
    int level;
    ReducedImage::Storage storage;
  };
  const Case cases[] = {
      {"gray", RowLayout::kBGRA, 0, false, false, 0, ReducedImage::Storage::kGray},
      {"gray decoded inverted", RowLayout::kBGRA, 0, true, false, 0, ReducedImage::Storage::kGray},
      {"palette of grays", RowLayout::kBGRA, 1, false, false, 0, ReducedImage::Storage::kGray},
      {"palette of colours", RowLayout::kBGRA, 2, false, false, 0, ReducedImage::Storage::kPixels},
      {"keyed gray", RowLayout::kBGRA, 0, false, true, 0, ReducedImage::Storage::kPixels},
      {"gray on CMYK", RowLayout::kCMYKA, 0, false, false, 0, ReducedImage::Storage::kPixels},
      {"gray halved", RowLayout::kBGRA, 0, false, false, 1, ReducedImage::Storage::kPixels},
  };
  for (const Case& c : cases)
    for (const ImageWindow& window : {kAll, ImageWindow{5, 3, 90, 40}})
      for (bool short_data : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (short_data ? " short" : "") + " x0 " + std::to_string(window.x0));
        ImageRowSetup setup = Gray(w, h);
        if (c.cs) setup.cs = ColorSpace(doc.Ref(c.cs));
        if (c.inverted) setup.decode = doc.Get(3);
        if (c.keyed) setup.color_key = doc.Get(4);
        Bytes data = samples;
        if (short_data) data.resize(size_t(w) * (h / 2) + 30);
        ReducedImage::Options o;
        o.threads = 2;
        o.slice_rows = 7;
        o.compact_bilevel = true;
        ReducedImage ref(setup, c.layout);
        ASSERT_TRUE(ref.Decode(Source(data), c.level, window, o));
        ASSERT_EQ(int(ref.GetStorage()), int(ReducedImage::Storage::kPixels));
        o.compact_gray = true;
        ReducedImage r(setup, c.layout);
        ASSERT_TRUE(r.Decode(Source(data), c.level, window, o));
        EXPECT_EQ(int(r.GetStorage()), int(c.storage));
        ASSERT_EQ(r.GetWidth(), ref.GetWidth());
        ASSERT_EQ(r.GetHeight(), ref.GetHeight());
        EXPECT_EQ(r.GetDecodedRows(), ref.GetDecodedRows());
        const UInt64 row = UInt64(r.GetWidth()) * r.GetPixelBytes();
        Bytes out(size_t(row * r.GetHeight()));
        r.ExpandRows(0, r.GetHeight(), out.data(), row);
        for (UInt32 y = 0; y < ref.GetHeight(); ++y)
          ASSERT_TRUE(std::equal(out.data() + y * row, out.data() + (y + 1) * row, ref.GetPixels() + y * ref.GetStride()))
              << "row " << y;
      }
}

TEST(ReducedImage, MatteIsTakenOutOfPremultipliedColour) {
  // White matte; a colour c at alpha a was stored as m + (c - m) × a.
  const Byte matte[3] = {255, 255, 255};
  Byte px[2 * 4] = {
      Byte(255 - 255 * 128 / 255), 255, 191, 0,  // red at alpha 128 (and a half-pink)
      10, 20, 30, 0,                            // alpha 0: left alone
  };
  const Byte alpha[2] = {128, 0};
  RemoveMatte(px, 2, 1, 8, 4, 3, alpha, 2, matte);
  EXPECT_NEAR(px[0], 0, 1);
  EXPECT_EQ(px[1], 255);
  EXPECT_NEAR(px[2], 127, 1);  // 255 + (191 - 255) × 255 / 128
  EXPECT_EQ(px[4], 10);
}

// Division by multiplication is exact for every numerator the matte can
// make (up to 255 × 255 + 127) and beyond, for every alpha.
TEST(ReducedImage, DivisionByAlphaIsExactOverEveryNumerator) {
  for (UInt32 a = 1; a < 256; ++a)
    for (UInt32 n = 0; n < (1u << 17); ++n)
      if (DivideByAlpha(n, a) != n / a) FAIL() << n << " / " << a << " gave " << DivideByAlpha(n, a);
}

// Every colour byte, matte byte and alpha gives the value of the plain
// formula with its rounding and signed division, on RGB and CMYK pixels
// (alpha last, left alone).
TEST(ReducedImage, MatteRemovalMatchesThePlainFormulaEverywhere) {
  for (UInt32 channels : {3u, 4u})
    for (int m : {0, 1, 127, 128, 200, 254, 255}) {
      const UInt32 pb = channels + 1;
      const Byte matte[4] = {Byte(m), Byte(255 - m), Byte(m / 2), Byte(255 - m / 3)};
      std::vector<Byte> px(256 * 256 * pb), alpha(256 * 256);
      for (UInt32 a = 0; a < 256; ++a)
        for (UInt32 c = 0; c < 256; ++c) {
          Byte* p = &px[(a * 256 + c) * pb];
          for (UInt32 k = 0; k < channels; ++k) p[k] = Byte(c);
          p[channels] = 77;
          alpha[a * 256 + c] = Byte(a + c);  // every alpha beside every other
        }
      const std::vector<Byte> before = px;
      RemoveMatte(px.data(), 256, 256, 256 * pb, pb, channels, alpha.data(), 256, matte);
      for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
          for (UInt32 k = 0; k < pb; ++k) {
            int want = before[size_t(a * 256 + c) * pb + k];
            const int av = (a + c) & 255;
            if (k < channels && av != 0 && av != 255) {
              const int mk = matte[k];
              want = std::clamp(mk + ((c - mk) * 255 + (c >= mk ? av / 2 : -av / 2)) / av, 0, 255);
            }
            ASSERT_EQ(px[size_t(a * 256 + c) * pb + k], want)
                << "channels " << channels << " matte " << m << " alpha " << av << " c " << c;
          }
    }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// A smooth RGB picture with a few edges, as JPEG at quality 95.
Bytes JpegPicture(UInt32 w, UInt32 h) { return image_test::JpegOf(image_test::GradientPicture(w, h), w, h, 95); }

std::unique_ptr<Filters::Filter> Jpeg(const Bytes& data) {
  return std::make_unique<Filters::DCTDecode>(Source(data), -1);
}

ImageRowSetup Rgb(Int32 w, Int32 h) {
  ImageRowSetup s = Gray(w, h);
  s.comps = 3;
  s.cs = ColorSpace::CreateDeviceRGB();
  return s;
}

// How far a reduced decode's bytes are from the expected ones: the mean and
// the largest difference.
struct Difference {
  double mean = 0;
  int worst = 0;
};
Difference DifferenceOf(const ReducedImage& scaled, const ReducedImage& expected) {
  double total = 0;
  int worst = 0;
  const UInt64 n = UInt64(scaled.GetHeight()) * scaled.GetStride();
  for (UInt64 i = 0; i < n; ++i) {
    const int d = std::abs(int(scaled.GetPixels()[i]) - int(expected.GetPixels()[i]));
    total += d;
    worst = std::max(worst, d);
  }
  return {total / double(n), worst};
}

TEST(ReducedImage, ScaledJpegMatchesTheWholeDecodeReduced) {
  // Sizes that are and are not multiples of the blocks.
  for (const UInt32 w : {256u, 203u}) {
    const UInt32 h = w == 256 ? 192 : 157;
    const Bytes jpeg = JpegPicture(w, h);
    ReducedImage::Options o;
    ReducedImage whole(Rgb(Int32(w), Int32(h)), RowLayout::kBGRA);
    ASSERT_TRUE(whole.Decode(Jpeg(jpeg), 0, kAll, o));
    for (int level = 1; level <= 4; ++level) {
      SCOPED_TRACE(std::to_string(w) + " level " + std::to_string(level));
      // The expected pixels: the whole decode's block means, which is what
      // the reduction of other images gives.
      ReducedImage expected(Rgb(Int32(w), Int32(h)), RowLayout::kBGRA);
      Bytes rows(whole.GetPixels(), whole.GetPixels() + whole.GetStride() * whole.GetHeight());
      Bytes rgb;
      for (size_t i = 0; i < rows.size(); i += 4) {
        rgb.push_back(rows[i + 2]);
        rgb.push_back(rows[i + 1]);
        rgb.push_back(rows[i]);
      }
      ASSERT_TRUE(expected.Decode(Source(rgb), level, kAll, o));
      ReducedImage scaled(Rgb(Int32(w), Int32(h)), RowLayout::kBGRA);
      ASSERT_TRUE(scaled.Decode(Jpeg(jpeg), level, kAll, o)) << scaled.GetError();
      EXPECT_EQ(scaled.GetError(), "");
      ASSERT_EQ(scaled.GetWidth(), expected.GetWidth());
      ASSERT_EQ(scaled.GetHeight(), expected.GetHeight());
      EXPECT_EQ(scaled.GetLevel(), level);
      EXPECT_EQ(scaled.GetWindow().x1, expected.GetWindow().x1);
      EXPECT_EQ(scaled.GetDecodedRows(), h);
      // Within a few levels on average, and within 48 where the edges
      // of the checks fall inside a block.
      const Difference d = DifferenceOf(scaled, expected);
      EXPECT_LT(d.mean, 3.0);
      EXPECT_LE(d.worst, 48);
    }
  }
}

// JPEG 2000 drawn reduced decodes from the code stream's lower
// resolutions, at most 1/8, and box-reduces the rest. A lower resolution is
// a wavelet low-pass lying up to (2^k - 1) / 2 samples off its block's
// centre, so the tolerance depends on the picture: smooth colour within a
// mean of 3 levels and at worst 24 (the JPEG case's); sharp checks
// (every edge moved by those samples) within a mean of 14 and at worst 160.
TEST(ReducedImage, ReducedJpxMatchesTheWholeDecodeReduced) {
  struct Case {
    UInt32 w, h;
    int tile;
    bool checks;
    double mean;
    int worst;
  };
  // The last is decoded in two bands of rows.
  for (const Case& c : {Case{256, 192, 0, false, 3, 24}, Case{203, 157, 0, false, 3, 24},
                        Case{230, 170, 64, false, 3, 24}, Case{256, 192, 0, true, 14, 160},
                        Case{512, 3000, 0, false, 3, 24}}) {
    std::vector<std::vector<int>> planes(3, std::vector<int>(size_t(c.w) * c.h));
    for (UInt32 y = 0; y < c.h; ++y)
      for (UInt32 x = 0; x < c.w; ++x) {
        const size_t i = size_t(y) * c.w + x;
        planes[0][i] = int(x * 255 / c.w);
        planes[1][i] = int(y * 255 / c.h);
        planes[2][i] = c.checks ? (((x / 37 + y / 29) % 2) ? 220 : 40) : int((x + y) * 255 / (c.w + c.h));
      }
    jpxtest::Options jo;
    jo.tile = c.tile;
    const Bytes cs = jpxtest::Encode(planes, int(c.w), int(c.h), jo);
    // Components delivered directly, and the image rendered to RGB (the
    // data not saying how many components the dictionary's space has).
    for (const Int32 wanted : {3, -1}) {
      SCOPED_TRACE(wanted);
      auto jpx = [&] { return std::make_unique<Filters::JPXDecode>(Source(cs), wanted, false, 8, false); };
      ReducedImage::Options o;
      ReducedImage whole(Rgb(Int32(c.w), Int32(c.h)), RowLayout::kBGRA);
      ASSERT_TRUE(whole.Decode(jpx(), 0, kAll, o));
      Bytes rgb;
      for (UInt64 i = 0; i < whole.GetStride() * whole.GetHeight(); i += 4) {
        rgb.push_back(whole.GetPixels()[i + 2]);
        rgb.push_back(whole.GetPixels()[i + 1]);
        rgb.push_back(whole.GetPixels()[i]);
      }
      for (int level = 1; level <= 6; ++level) {
        SCOPED_TRACE(std::to_string(c.w) + " level " + std::to_string(level));
        ReducedImage expected(Rgb(Int32(c.w), Int32(c.h)), RowLayout::kBGRA);
        ASSERT_TRUE(expected.Decode(Source(rgb), level, kAll, o));
        ReducedImage scaled(Rgb(Int32(c.w), Int32(c.h)), RowLayout::kBGRA);
        ASSERT_TRUE(scaled.Decode(jpx(), level, kAll, o)) << scaled.GetError();
        EXPECT_EQ(scaled.GetError(), "");
        ASSERT_EQ(scaled.GetWidth(), expected.GetWidth());
        ASSERT_EQ(scaled.GetHeight(), expected.GetHeight());
        EXPECT_EQ(scaled.GetDecodedRows(), c.h);
        const Difference d = DifferenceOf(scaled, expected);
        EXPECT_LT(d.mean, c.mean);
        EXPECT_LE(d.worst, c.worst);
      }
    }
  }
  // The reduction is refused once rows have been read, and for a size the
  // caller does not expect.
  std::vector<std::vector<int>> plane(1, std::vector<int>(64 * 48, 100));
  const Bytes gray = jpxtest::Encode(plane, 64, 48);
  Filters::JPXDecode d(Source(gray), 1, false, 8, false);
  EXPECT_FALSE(d.SetReduction(1, 31, 24));
  EXPECT_TRUE(d.SetReduction(1, 32, 24));
  EXPECT_EQ(d.Size(), 32u * 24u);
  EXPECT_FALSE(d.SetReduction(2, 16, 12));
  // Rendered to RGB, a row at a time.
  Filters::JPXDecode rgb(Source(gray), -1, false, 8, false);
  EXPECT_TRUE(rgb.SetReduction(2, 16, 12));
  EXPECT_EQ(rgb.Size(), 16u * 3u);
}

TEST(ReducedImage, CheapPixelsFromACodecAreDecodedOnTheCallingThread) {
  // A JPEG of RGB taken as it is, past the size that would start workers for
  // raw rows: its scan lines are decoded in the read stage, so the slices go
  // to no other thread. A decode given threads gives the same bytes.
  const UInt32 w = 1024, h = 512;
  const Bytes jpeg = JpegPicture(w, h);
  std::mutex lock;
  std::set<std::thread::id> seen;
  ReducedImage::Options o;
  o.on_slice = [&](UInt32, UInt32) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> hold(lock);
    seen.insert(std::this_thread::get_id());
  };
  ReducedImage serial(Rgb(Int32(w), Int32(h)), RowLayout::kRGB);
  ASSERT_TRUE(serial.Decode(Jpeg(jpeg), 0, kAll, o));
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.count(std::this_thread::get_id()), 1u);
  ReducedImage::Options threaded;
  threaded.threads = 4;
  ReducedImage parallel(Rgb(Int32(w), Int32(h)), RowLayout::kRGB);
  ASSERT_TRUE(parallel.Decode(Jpeg(jpeg), 0, kAll, threaded));
  ASSERT_EQ(parallel.GetStride() * parallel.GetHeight(), serial.GetStride() * serial.GetHeight());
  EXPECT_TRUE(std::equal(serial.GetPixels(), serial.GetPixels() + serial.GetStride() * serial.GetHeight(),
                         parallel.GetPixels()));
}

TEST(ReducedImage, JpegNotScaledWhenItsSizeOrKindDiffers) {
  const Bytes jpeg = JpegPicture(64, 48);
  ReducedImage::Options o;
  // Declared larger than the data: decoded whole, the rows it has kept.
  ReducedImage bigger(Rgb(80, 48), RowLayout::kBGRA);
  ASSERT_TRUE(bigger.Decode(Jpeg(jpeg), 1, kAll, o));
  EXPECT_EQ(bigger.GetWidth(), 40u);
  // Decimated reduction reads whole rows.
  o.decimate = true;
  ReducedImage decimated(Rgb(64, 48), RowLayout::kBGRA);
  ASSERT_TRUE(decimated.Decode(Jpeg(jpeg), 2, kAll, o));
  EXPECT_EQ(decimated.GetDecodedRows(), 48u);
  // Data that is no JPEG: no rows and the decoder's reason, as whole.
  o.decimate = false;
  const Bytes junk(100, 7);
  ReducedImage bad(Rgb(64, 48), RowLayout::kBGRA);
  EXPECT_TRUE(bad.Decode(Jpeg(junk), 1, kAll, o));
  EXPECT_FALSE(bad.GetError().empty());
  EXPECT_EQ(bad.GetPixels()[3], 0);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
