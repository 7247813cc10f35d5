/*
 * Decodes JPEG images made in memory, and some from a corpus, and compares the samples with those
 * of libjpeg run directly on the same bytes. The comparison is exact where both sides decode the
 * same file; Near allows a tolerance only against the pixels before lossy coding. Other tests
 * cover how far the source is read, what can be asked before the first row, and how broken or
 * endless input ends.
 */
#include "Filters/DCTDecode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Common/Exception.h"
#include "Filters/BufFilter.h"
#include "Filters/ExtBufInputFilter.h"
#include "ImageCodecTestSupport.h"
#include "JpegTestImages.h"

namespace kyv {
namespace Filters {
namespace {

using jpegtest::Bytes;

// A `color_transform` of -1 stands for a parameter that was not given. The component count is
// asked for before any row is read.
Bytes Decode(const Bytes& jpeg, Int32 color_transform = -1, Int32* components = nullptr) {
  DCTDecode d(imgtest::SourceOf(jpeg), color_transform);
  if (components) *components = d.GetOutputComponents();
  return imgtest::Drain(d);
}

// Every byte within `tolerance` of the other's.
::testing::AssertionResult Near(const Bytes& a, const Bytes& b, int tolerance) {
  // Different sizes fail first, so the loop can index both buffers by the length of `a`.
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " vs " << b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::abs(int(a[i]) - int(b[i])) > tolerance)
      return ::testing::AssertionFailure() << "byte " << i << ": " << int(a[i]) << " vs " << int(b[i]);
  }
  return ::testing::AssertionSuccess();
}

TEST(DCTDecodeTest, DecodesGrayRgbAndProgressiveLikeLibjpeg) {
  struct Case {
    int components;
    J_COLOR_SPACE in, stored;
    bool progressive;
    int restart_rows;
  } cases[] = {
      {1, JCS_GRAYSCALE, JCS_GRAYSCALE, false, 0},
      {3, JCS_RGB, JCS_YCbCr, false, 0},
      {3, JCS_RGB, JCS_YCbCr, true, 0},
      {3, JCS_RGB, JCS_YCbCr, false, 1},
      {1, JCS_GRAYSCALE, JCS_GRAYSCALE, true, 2},
  };
  for (const auto& c : cases) {
    jpegtest::Options o;
    o.in_space = c.in;
    o.stored_space = c.stored;
    o.progressive = c.progressive;
    o.restart_rows = c.restart_rows;
    // 77 x 41 is no multiple of 8 in either direction, so the blocks at the right and bottom edges
    // are only partly used.
    const Bytes jpeg = jpegtest::Encode(jpegtest::MakePixels(77, 41, c.components), 77, 41, c.components, o);
    ASSERT_FALSE(jpeg.empty());
    Int32 comps = 0;
    const Bytes ours = Decode(jpeg, -1, &comps);
    EXPECT_EQ(comps, c.components);
    EXPECT_EQ(ours, jpegtest::Decode(jpeg)) << c.components << " " << c.progressive;
    EXPECT_EQ(ours.size(), 77u * 41 * c.components);
  }
}

TEST(DCTDecodeTest, ColorTransformDecidesForThreeComponentsWithoutAdobeSegment) {
  const Bytes pixels = jpegtest::MakePixels(32, 16, 3);
  jpegtest::Options o;
  // libjpeg takes a JFIF marker as a sign of YCbCr; without one, the parameter is left to decide.
  o.jfif_marker = false;
  const Bytes jpeg = jpegtest::Encode(pixels, 32, 16, 3, o);
  // By default YCbCr is converted to RGB.
  EXPECT_EQ(Decode(jpeg), jpegtest::Decode(jpeg, JCS_YCbCr, JCS_RGB));
  EXPECT_EQ(Decode(jpeg, 1), Decode(jpeg));
  // ColorTransform 0: the coded samples as they are.
  EXPECT_EQ(Decode(jpeg, 0), jpegtest::Decode(jpeg, JCS_RGB, JCS_RGB));
  EXPECT_NE(Decode(jpeg, 0), Decode(jpeg));
}

TEST(DCTDecodeTest, FourComponentsAreCmykUnlessColorTransformIsOne) {
  const Bytes pixels = jpegtest::MakePixels(24, 24, 4);
  jpegtest::Options o;
  o.in_space = JCS_CMYK;
  o.stored_space = JCS_CMYK;
  // The best quality keeps the coding loss small enough for the tolerance of 12 below.
  o.quality = 100;
  o.adobe_marker = false;
  const Bytes plain = jpegtest::Encode(pixels, 24, 24, 4, o);
  Int32 comps = 0;
  EXPECT_TRUE(Near(Decode(plain, -1, &comps), pixels, 12));
  EXPECT_EQ(comps, 4);
  EXPECT_EQ(Decode(plain, 0), Decode(plain, -1));
  // A value of 1 reads the four components as YCCK and converts them to CMYK, which changes the
  // samples even though the file was stored as CMYK.
  EXPECT_EQ(Decode(plain, 1), jpegtest::Decode(plain, JCS_YCCK, JCS_CMYK));
  EXPECT_NE(Decode(plain, 1), Decode(plain, 0));

  // With an Adobe segment its own transform flag stands.
  o.adobe_marker = true;
  const Bytes adobe = jpegtest::Encode(pixels, 24, 24, 4, o);
  EXPECT_EQ(Decode(adobe, 1), Decode(adobe, 0));
  EXPECT_EQ(Decode(adobe, 1), jpegtest::Decode(adobe));
}

TEST(DCTDecodeTest, GarbageBeforeTheStartOfImageIsSkipped) {
  const Bytes jpeg = jpegtest::Encode(jpegtest::MakePixels(16, 16, 3), 16, 16, 3);
  // The 0xFF in the junk is not followed by 0xD8, so a search that stops at the first 0xFF would
  // start in the wrong place.
  Bytes dirty = {'\r', '\n', 0xFF, 0x00, 'x'};
  dirty.insert(dirty.end(), jpeg.begin(), jpeg.end());
  EXPECT_EQ(Decode(dirty), Decode(jpeg));
}

TEST(DCTDecodeTest, TruncatedDataDecodesToFullHeight) {
  const Bytes jpeg = jpegtest::Encode(jpegtest::MakePixels(64, 64, 3), 64, 64, 3);
  // Cuts in the middle, just before the two-byte end marker, and after 700 bytes. The rows that
  // are missing still have to be delivered.
  for (size_t keep : {jpeg.size() / 2, jpeg.size() - 2, size_t(700)}) {
    EXPECT_EQ(Decode(Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(keep))).size(),
              64u * 64 * 3)
        << keep;
  }
}

TEST(DCTDecodeTest, OutputComponentsAreKnownBeforeTheFirstRow) {
  const Bytes jpeg = jpegtest::Encode(jpegtest::MakePixels(10, 7, 3), 10, 7, 3);
  DCTDecode d(imgtest::SourceOf(jpeg), -1);
  EXPECT_EQ(d.GetOutputComponents(), 3);
  // Each window is one row: seven windows of 10 * 3 = 30 bytes.
  EXPECT_EQ(imgtest::WindowSizes(d), std::vector<UInt32>(7, 30u));
}

// The component count from the header alone reads no scan: starting the
// decoder reads a progressive image whole, here the 1,500 scans a hostile
// file repeats, which the decoder refuses. Decoding after the header alone
// is as decoding without it.
TEST(DCTDecodeTest, HeaderComponentsReadNoScan) {
  jpegtest::Options o;
  o.progressive = true;
  const Bytes jpeg = jpegtest::Encode(jpegtest::MakePixels(64, 64, 3), 64, 64, 3, o);
  // Finds the last start-of-scan marker, FF DA. In coded data a 0xFF byte is followed by a zero
  // byte, so the pair does not turn up there by chance.
  size_t last_sos = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last_sos = i;
  ASSERT_GT(last_sos, 0u);
  // Leaves out the two-byte end marker, since a decoder would stop there and never see the
  // repeated scans; it is put back after the last one.
  Bytes many(jpeg.begin(), jpeg.end() - 2);
  const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(last_sos), jpeg.end() - 2);
  for (int i = 0; i < 1500; ++i) many.insert(many.end(), scan.begin(), scan.end());
  many.insert(many.end(), {0xFF, 0xD9});
  // This decoder is never drained: reading its rows would run into the repeated scans.
  DCTDecode header_only(imgtest::SourceOf(many), -1);
  EXPECT_EQ(header_only.GetHeaderComponents(), 3);

  DCTDecode d(imgtest::SourceOf(jpeg), -1);
  // Asking for the header first must not use up anything that the full decoding needs.
  EXPECT_EQ(d.GetHeaderComponents(), 3);
  EXPECT_EQ(imgtest::Drain(d), jpegtest::Decode(jpeg));
}

TEST(DCTDecodeTest, SourceIsLeftRightBehindTheJpegData) {
  Bytes data = jpegtest::Encode(jpegtest::MakePixels(20, 20, 1), 20, 20, 1,
                                jpegtest::Options{JCS_GRAYSCALE, JCS_GRAYSCALE});
  const size_t jpeg_size = data.size();
  data.insert(data.end(), {'T', 'A', 'I', 'L'});
  auto src = imgtest::SourceOf(data);
  // The decoder owns the source, so this pointer stays valid for as long as `d` does.
  Filter* raw = src.get();
  DCTDecode d(std::move(src), -1);
  imgtest::Drain(d);
  // The four bytes of "TAIL" must remain unread, so that whoever reads the source next finds them.
  EXPECT_EQ(raw->Count(), jpeg_size);
}

TEST(DCTDecodeTest, DataThatIsNotAJpegThrowsLibjpegsMessage) {
  const Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  try {
    Decode(text);
    FAIL();
  } catch (const Common::Exception& e) {
    // Only part of the text is compared, because libjpeg adds the bytes it found to this message.
    EXPECT_NE(std::strstr(e.GetMessage(), "Not a JPEG file"), nullptr) << e.GetMessage();
    EXPECT_STREQ(e.GetFunction(), "kyv::Filters::DCTDecode::Initialize");
  }
  EXPECT_THROW(Decode(Bytes{}), Common::Exception);
}

// A source that fails after some bytes: its exception reaches the reader
// unchanged, without passing through the JPEG library.
class FailingSource : public BufFilter {
public:
  // `good` must not exceed the size of the data, because Process copies up to that point without
  // looking at the vector's end.
  FailingSource(const Bytes& data, UInt32 good) : BufFilter(nullptr, 64, true), m_data(data), m_good(good) {}
  const char* GetName() const override { return "FailingSource"; }
  void Flush() override {}
  UInt32 Process() override {
    // The good bytes are all delivered before the failure: with 100 of them the calls give 64,
    // then 36, then throw. With 0 the first call throws.
    if (m_pos >= m_good) throw Common::Exception("false", 1, "test", "FailingSource", "%s", "source broke");
    const UInt32 n = std::min<UInt32>(64, m_good - m_pos);
    std::memcpy(mp_buf_begin, m_data.data() + m_pos, n);
    m_pos += n;
    return n;
  }

private:
  Bytes m_data;
  UInt32 m_good;
  UInt32 m_pos = 0;
};

TEST(DCTDecodeTest, SourceExceptionsPassThroughUnchanged) {
  const Bytes jpeg = jpegtest::Encode(jpegtest::MakePixels(64, 64, 3), 64, 64, 3);
  // The failure comes at the very first read, after 100 bytes and after 1,000 bytes, so it strikes
  // at different stages of decoding.
  for (UInt32 good : {0u, 100u, 1000u}) {
    DCTDecode d(std::make_unique<FailingSource>(jpeg, good), -1);
    try {
      imgtest::Drain(d);
      FAIL() << good;
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "source broke");
    }
  }
}

// Progressive data that repeats a scan without end is refused quickly.
TEST(DCTDecodeTest, EndlessProgressiveScansAreRefused) {
  jpegtest::Options o;
  o.progressive = true;
  const Bytes jpeg = jpegtest::Encode(jpegtest::MakePixels(64, 64, 3), 64, 64, 3, o);
  size_t last_sos = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last_sos = i;
  ASSERT_GT(last_sos, 0u);
  Bytes hostile(jpeg.begin(), jpeg.end() - 2);
  const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(last_sos), jpeg.end() - 2);
  // The copies are well-formed scans, so it is their number that has to be refused and not a
  // syntax error.
  for (int i = 0; i < 1500; ++i) hostile.insert(hostile.end(), scan.begin(), scan.end());
  hostile.insert(hostile.end(), {0xFF, 0xD9});
  EXPECT_THROW(Decode(hostile), Common::Exception);
}

TEST(DCTDecodeTest, CorpusStreamsDecodeLikeLibjpeg) {
  KYV_REQUIRE_CORPUS();
  struct Stream {
    const char* file;
    int object;
    // Expected size of the decoded data; 0 leaves it unchecked.
    size_t bytes;
  } streams[] = {
      {"pdfjs-freeculture.pdf", 14, 187u * 65 * 3},
      {"pdfjs-freeculture.pdf", 473, 574u * 365},
      {"tabula-us-010.pdf", 36, 0},
  };
  for (const auto& s : streams) {
    const Bytes jpeg = imgtest::CorpusStream(s.file, s.object);
    ASSERT_FALSE(jpeg.empty()) << s.file;
    const Bytes ours = Decode(jpeg);
    EXPECT_EQ(ours, jpegtest::Decode(jpeg)) << s.file << " " << s.object;
    if (s.bytes) {
      EXPECT_EQ(ours.size(), s.bytes);
    }
  }
}

TEST(DCTDecodeTest, DamagedDataEndsQuietlyOrThrows) {
  // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
  std::mt19937 rng(5);
  jpegtest::Options prog;
  prog.progressive = true;
  const Bytes sources[] = {
      jpegtest::Encode(jpegtest::MakePixels(48, 40, 3), 48, 40, 3),
      jpegtest::Encode(jpegtest::MakePixels(48, 40, 3), 48, 40, 3, prog),
      jpegtest::Encode(jpegtest::MakePixels(40, 48, 1), 40, 48, 1,
                       jpegtest::Options{JCS_GRAYSCALE, JCS_GRAYSCALE}),
  };
  for (const auto& jpeg : sources) {
    for (int trial = 0; trial < 200; ++trial) {
      // The last argument goes from 1 to 10 and starts again, so each image is tried with light
      // and heavier damage, 200 times in all.
      const Bytes bad = imgtest::Damage(jpeg, rng, 1 + trial % 10);
      try {
        // A damaged header may claim a huge image: read only its start.
        DCTDecode d(imgtest::SourceOf(bad), -1);
        // Stops at about 4 MiB of output. Finishing and throwing Common::Exception both pass; a
        // crash, a hang or another exception type does not.
        imgtest::Drain(d, size_t(1) << 22);
      } catch (const Common::Exception&) {
      }
    }
  }
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
