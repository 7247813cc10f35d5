/*
 * Builds small JBIG2 streams byte by byte, runs them through the JBIG2Decode filter and checks the
 * rows, or the one exception, that come back. Segment frames a payload, PageInfo and MmrPage
 * assemble pages from such segments, and Decode or ExpectDecodeError drains the filter. JBIG2
 * stores black as 1 while the filter hands out black as 0, so comparisons with source images
 * invert one side. Corpus streams are checked against jbig2dec called directly, and damaged
 * streams may either decode to full size or throw the known message.
 */
#include "Filters/JBIG2Decode.h"

#include <gtest/gtest.h>


extern "C" {
#include <jbig2.h>
}

#include "Common/Exception.h"
#include "Filters/CCITTFaxEncode.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "FaxTestImages.h"
#include "ImageCodecTestSupport.h"

namespace kyv {
namespace Filters {
namespace {

using faxtest::Bytes;
using faxtest::MakeImage;
using faxtest::RowBytes;

// Appends v with the high byte first, as JBIG2 stores its integers: 0x12345678 becomes 12 34 56
// 78.
void Put32(Bytes& out, UInt32 v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<UInt8>(v >> s));
}

// One segment of the embedded organisation: header (number, type, no referred
// segments, page 1, data length) and data.
Bytes Segment(UInt32 number, UInt8 type, const Bytes& data) {
  // The header comes to 11 bytes: 4 for the number, 1 each for type, referred count and page, and
  // 4 for the length.
  Bytes out;
  Put32(out, number);
  out.push_back(type);
  out.push_back(0);
  out.push_back(1);
  Put32(out, static_cast<UInt32>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes PageInfo(UInt32 width, UInt32 height) {
  Bytes d;
  Put32(d, width);
  Put32(d, height);
  // The two zero words are the x and y resolution, zero meaning unknown.
  Put32(d, 0);
  Put32(d, 0);
  d.push_back(0);  // default pixel white
  d.push_back(0);
  d.push_back(0);  // no striping
  return Segment(0, 48, d);
}

Bytes EncodeG4(const Bytes& img, UInt32 width) {
  auto sink = std::make_unique<MemoryFilter>(64, false);
  // The encoder takes over the unique_ptr, so this raw pointer is the way back to the coded bytes.
  // It is valid while e lives, which is why the result is copied out in the return statement.
  MemoryFilter* out = sink.get();
  CCITTFaxEncode e(std::move(sink), static_cast<Int32>(width), 65536);
  FilterWriter w(e);
  w.WriteBuffer(img.data(), static_cast<UInt32>(img.size()));
  // Flushing has to come before the buffer is read, or the tail of the coded data could be
  // missing.
  w.Flush();
  return Bytes(out->GetBuffer(), out->GetBuffer() + out->GetWrittenSize());
}

// A page of the given image (1 = black) as one immediate lossless generic
// region coded with MMR, which is Group 4.
Bytes MmrPage(const Bytes& img, UInt32 width, UInt32 height, bool end_of_page = true) {
  Bytes region;
  Put32(region, width);
  Put32(region, height);
  Put32(region, 0);
  Put32(region, 0);
  region.push_back(0);  // OR
  // With MMR set, no adaptive template bytes follow the flags, so the Group 4 data starts right
  // after this byte.
  region.push_back(1);  // MMR
  const Bytes coded = EncodeG4(img, width);
  region.insert(region.end(), coded.begin(), coded.end());
  Bytes page = PageInfo(width, height);
  const Bytes seg = Segment(1, 38, region);
  page.insert(page.end(), seg.begin(), seg.end());
  // Leaving the end-of-page segment out gives a stream that simply stops after its last region;
  // the decoder then has to finish the page itself.
  if (end_of_page) {
    const Bytes eop = Segment(2, 49, {});
    page.insert(page.end(), eop.begin(), eop.end());
  }
  return page;
}

Bytes Decode(const Bytes& data, UInt32 width, UInt32 height, const Bytes* globals = nullptr) {
  JBIG2Decode d(imgtest::SourceOf(data), globals ? imgtest::SourceOf(*globals) : nullptr, width,
                height);
  return imgtest::Drain(d);
}

// Construction and reading both happen inside Decode, so the exception may come from either. Other
// exception types are not caught here and fail the test.
void ExpectDecodeError(const Bytes& data, UInt32 width, UInt32 height, const Bytes* globals = nullptr) {
  try {
    Decode(data, width, height, globals);
    FAIL() << width << "x" << height;
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "An error occurred while decoding JBIG2 stream");
    EXPECT_STREQ(e.GetCondition(), "m_dec_ok");
  }
}

TEST(JBIG2DecodeTest, RowsAreHandedOutOneAtATime) {
  JBIG2Decode d(imgtest::SourceOf(PageInfo(12, 2)), nullptr, 12, 2);
  EXPECT_STREQ(d.GetName(), "JBIG2Decode");
  // 12 pixels round up to 2 bytes a row, so two rows arrive as two windows and Count ends at 4.
  EXPECT_EQ(imgtest::WindowSizes(d), (std::vector<UInt32>{2, 2}));
  EXPECT_EQ(d.Size(), 0u);
  EXPECT_EQ(d.Count(), 4u);
}

TEST(JBIG2DecodeTest, AllWhitePageIsAllOnes) {
  // No region is drawn, so the page keeps its default colour. 20 pixels take 3 bytes, times 3 rows
  // is 9, and the 4 spare bits of each row are ones too.
  EXPECT_EQ(Decode(PageInfo(20, 3), 20, 3), Bytes(9, 0xFF));
}

TEST(JBIG2DecodeTest, MmrPageDecodesWithBlackAsZero) {
  const UInt32 width = 301, height = 123;
  const Bytes img = MakeImage(width, height, 21);
  for (bool eop : {true, false}) {
    const Bytes out = Decode(MmrPage(img, width, height, eop), width, height);
    // 301 pixels fill 38 bytes with 3 bits left over, and those bits are masked out of the
    // comparison.
    EXPECT_EQ(faxtest::MaskPadding(faxtest::Invert(out), width), img) << eop;
  }
}

TEST(JBIG2DecodeTest, PageIsCroppedOrPaddedWithWhiteToTheImageSize) {
  const UInt32 width = 40, height = 20;
  const Bytes img(RowBytes(width) * height, 0xFF);  // all black
  const Bytes page = MmrPage(img, width, height);
  // Larger: the extra columns and rows are white.
  const Bytes big = Decode(page, 50, 24);
  ASSERT_EQ(big.size(), 7u * 24);
  for (UInt32 y = 0; y < 24; ++y) {
    for (UInt32 x = 0; x < 50; ++x) {
      // The leftmost pixel is the top bit of its byte. For x = 41 that is byte 5, shifted right by
      // 6.
      const bool white = (big[y * 7 + x / 8] >> (7 - x % 8)) & 1;
      EXPECT_EQ(white, x >= width || y >= height) << x << "," << y;
    }
  }
  // Smaller: cut.
  EXPECT_EQ(Decode(page, 16, 4), Bytes(8, 0x00));
}

TEST(JBIG2DecodeTest, EmptyOrHugeBitmapsAreRefusedBeforeAllocating) {
  // The page itself is a valid 8 x 8, so the refusal comes from the requested size alone.
  const Bytes page = PageInfo(8, 8);
  ExpectDecodeError(page, 12, 0);
  ExpectDecodeError(page, 0, 12);
  // In 32-bit arithmetic this width plus 7 wraps to 6, which would make a rounded-up row size of 0
  // bytes.
  ExpectDecodeError(page, 0xFFFFFFFFu, 0xFFFFFFFFu);
  ExpectDecodeError(page, 100000, 100000);  // 1.25 GB
}

// A text region of 64 x 64 pixels claiming `instances` symbol instances,
// referring to segment 1 when `with_dictionary`, which then exports one symbol.
Bytes TextRegionPage(UInt32 instances, bool with_dictionary) {
  Bytes page = PageInfo(64, 64);
  if (with_dictionary) {
    Bytes dict = {0x00, 0x00};             // arithmetic coding, template 0
    dict.insert(dict.end(), 8, 0);        // AT pixels
    Put32(dict, 1);                       // exported symbols
    Put32(dict, 1);                       // new symbols
    dict.insert(dict.end(), 16, 0x55);
    const Bytes seg = Segment(1, 0, dict);
    page.insert(page.end(), seg.begin(), seg.end());
  }
  Bytes region;
  Put32(region, 64);
  Put32(region, 64);
  Put32(region, 0);
  Put32(region, 0);
  region.push_back(0);
  region.push_back(0);  // text region flags: arithmetic, no refinement
  region.push_back(0);
  Put32(region, instances);
  for (int i = 0; i < 240; ++i) region.push_back(static_cast<UInt8>(i * 37));
  // Built by hand because Segment writes a referred count of zero.
  Bytes seg;
  Put32(seg, 2);
  seg.push_back(6);  // immediate text region
  if (with_dictionary) {
    // The count sits in the top three bits, so 1 becomes 0x20. The referred number follows in a
    // single byte, since this segment's own number is below 257.
    seg.push_back(0x20);  // one referred segment
    seg.push_back(1);
  } else {
    seg.push_back(0);
  }
  seg.push_back(1);
  Put32(seg, static_cast<UInt32>(region.size()));
  seg.insert(seg.end(), region.begin(), region.end());
  page.insert(page.end(), seg.begin(), seg.end());
  return page;
}

TEST(JBIG2DecodeTest, TextRegionsWithImpossibleCountsAreRefusedAtOnce) {
  // Instances of symbols that do not exist.
  ExpectDecodeError(TextRegionPage(0xFFFFFFFFu, false), 64, 64);
  ExpectDecodeError(TextRegionPage(5, false), 64, 64);
  // More instances than the region has pixels.
  ExpectDecodeError(TextRegionPage(0xFFFFFFFFu, true), 64, 64);
  // 4097 instances against 4096 pixels, the smallest count over the limit.
  ExpectDecodeError(TextRegionPage(64 * 64 + 1, true), 64, 64);
}

TEST(JBIG2DecodeTest, HugePageInformationFailsWithinTheMemoryBudget) {
  // The requested output is a modest 64 x 64 here; the size that must be refused is the one the
  // stream declares.
  ExpectDecodeError(PageInfo(0x7FFFFFF0u, 0x7FFFFFF0u), 64, 64);
  ExpectDecodeError(PageInfo(2000000, 2000000), 64, 64);
  ExpectDecodeError(PageInfo(60000, 60000), 64, 64);  // 450 MB: beyond the decoder's budget
}

TEST(JBIG2DecodeTest, ResetWindowDeliversTheRowsAgainWithoutDecoding) {
  const Bytes img = MakeImage(64, 10, 4);
  JBIG2Decode d(imgtest::SourceOf(MmrPage(img, 64, 10)), nullptr, 64, 10);
  const Bytes first = imgtest::Drain(d);
  d.ResetWindow();
  EXPECT_EQ(imgtest::Drain(d), first);
}

// The corpus streams, decoded through jbig2dec directly with a separate global
// context, as the reference.
Bytes ReferenceDecode(const Bytes& data, const Bytes* globals, UInt32 width, UInt32 height) {
  // jbig2_make_global_ctx takes over the context it is given, so g is not freed separately. The
  // global context is shared with ctx and must outlive it, hence the order of the frees at the
  // end.
  Jbig2GlobalCtx* gctx = nullptr;
  if (globals) {
    Jbig2Ctx* g = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, nullptr, nullptr);
    jbig2_data_in(g, globals->data(), globals->size());
    gctx = jbig2_make_global_ctx(g);
  }
  Jbig2Ctx* ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, gctx, nullptr, nullptr);
  jbig2_data_in(ctx, data.data(), data.size());
  // Closes a page whose stream has no end-of-page segment; otherwise jbig2_page_out may have
  // nothing to return.
  jbig2_complete_page(ctx);
  // Starting from all ones leaves whatever the decoded page does not cover white.
  Bytes out(RowBytes(width) * height, 0xFF);
  if (Jbig2Image* page = jbig2_page_out(ctx)) {
    for (UInt32 y = 0; y < std::min(height, page->height); ++y)
      for (UInt32 i = 0; i < std::min(RowBytes(width), RowBytes(page->width)); ++i)
        out[y * RowBytes(width) + i] = static_cast<UInt8>(~page->data[y * page->stride + i]);
    jbig2_release_page(ctx, page);
  }
  jbig2_ctx_free(ctx);
  if (gctx) jbig2_global_ctx_free(gctx);
  return out;
}

TEST(JBIG2DecodeTest, CorpusStreamsWithAndWithoutGlobals) {
  KYV_REQUIRE_CORPUS();
  // A globals object number of 0 means the stream has none; globals_flate marks globals that must
  // be inflated first.
  struct Stream {
    const char* file;
    int object;
    int globals;
    bool globals_flate;
    UInt32 width;
    UInt32 height;
  } streams[] = {
      {"pikepdf-jbig2global.pdf", 17, 22, true, 4000, 2864},
      {"ocrmypdf-jbig2_baddevicen.pdf", 9, 12, true, 2550, 3300},
      {"pdfminer-pdf-with-jbig2.pdf", 6, 5, false, 3296, 2551},
      {"ocrmypdf-rotated_skew.pdf", 12, 0, false, 2550, 3300},
  };
  for (const auto& s : streams) {
    const Bytes data = imgtest::CorpusStream(s.file, s.object);
    ASSERT_FALSE(data.empty()) << s.file;
    Bytes globals;
    if (s.globals) {
      globals = imgtest::CorpusStream(s.file, s.globals);
      if (s.globals_flate) globals = imgtest::Inflate(globals);
      ASSERT_FALSE(globals.empty()) << s.file;
    }
    const Bytes* g = s.globals ? &globals : nullptr;
    const Bytes ours = faxtest::MaskPadding(Decode(data, s.width, s.height, g), s.width);
    // Comparing with == inside EXPECT_TRUE keeps a mismatch from dumping over a megabyte of bytes
    // into the log.
    EXPECT_TRUE(ours == faxtest::MaskPadding(ReferenceDecode(data, g, s.width, s.height), s.width))
        << s.file;
    // Some black on the page.
    EXPECT_NE(std::count(ours.begin(), ours.end(), 0xFF), static_cast<std::ptrdiff_t>(ours.size()));
  }
  // Text regions whose symbols live in the globals cannot decode without them.
  ExpectDecodeError(imgtest::CorpusStream("pikepdf-jbig2global.pdf", 17), 4000, 2864);
}

TEST(JBIG2DecodeTest, DamagedDataDecodesOrThrowsTheMessage) {
  KYV_REQUIRE_CORPUS();
  std::mt19937 rng(3);
  const Bytes img = MakeImage(200, 60, 2);
  const Bytes mmr = MmrPage(img, 200, 60);
  const Bytes corpus = imgtest::CorpusStream("pikepdf-jbig2global.pdf", 17);
  const Bytes globals = imgtest::Inflate(imgtest::CorpusStream("pikepdf-jbig2global.pdf", 22));
  for (int trial = 0; trial < 300; ++trial) {
    const bool use_corpus = trial % 3 == 0;
    Bytes bad = imgtest::Damage(use_corpus ? corpus : mmr, rng, 1 + trial % 6);
    // Damaged globals reach the decoder when the trial also uses the corpus stream, as in trials 9
    // and 21.
    const Bytes bad_globals = trial % 4 == 1 ? imgtest::Damage(globals, rng, 2) : globals;
    try {
      const Bytes out = use_corpus ? Decode(bad, 4000, 2864, &bad_globals) : Decode(bad, 200, 60);
      // A decode that survives the damage must still deliver the full size: 4000 pixels are 500
      // bytes a row, 200 pixels are 25.
      EXPECT_EQ(out.size(), use_corpus ? 500u * 2864 : 25u * 60);
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "An error occurred while decoding JBIG2 stream");
    }
  }
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
