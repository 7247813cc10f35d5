/*
 * Runs small bilevel images through the fax encoder into a memory sink and compares the coded
 * bytes with hand-written Group 4 codes, with other runs of the encoder, or with the pixels that
 * two decoders give back. Encode builds a new encoder and sink for each call, so no reference line
 * carries over between calls. The tests of flushing and attaching wire the filters themselves.
 */
#include "Filters/CCITTFaxEncode.h"

#include <gtest/gtest.h>

#include "Filters/CCITTFaxDecode.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "FaxTestImages.h"
#include "ImageCodecTestSupport.h"

namespace kyv {
namespace Filters {
namespace {

using faxtest::Bits;
using faxtest::Bytes;
using faxtest::MakeImage;
using faxtest::RowBytes;

Bytes Written(MemoryFilter& sink) {
  return Bytes(sink.GetBuffer(), sink.GetBuffer() + sink.GetWrittenSize());
}

// Writes `data` in pieces of `piece` bytes through a cursor, then flushes.
Bytes Encode(const Bytes& data, Int32 columns, UInt32 buffer = 65536, size_t piece = 0) {
  // The encoder takes ownership of the sink, so `out` is valid only while `e` lives; Written
  // copies the bytes before both are destroyed.
  auto sink = std::make_unique<MemoryFilter>(64, false);
  MemoryFilter* out = sink.get();
  CCITTFaxEncode e(std::move(sink), columns, buffer);
  FilterWriter w(e);
  // A piece of 0 means one write of everything; left at 0, the loop below would never advance.
  if (piece == 0) piece = data.size() ? data.size() : 1;
  for (size_t at = 0; at < data.size(); at += piece) {
    w.WriteBuffer(data.data() + at, static_cast<UInt32>(std::min(piece, data.size() - at)));
  }
  w.Flush();
  return Written(*out);
}

Bytes DecodeG4(const Bytes& coded, Int32 columns, Int32 rows) {
  CCITTFaxDecode d(imgtest::SourceOf(coded), -1, false, false, columns, rows, true, true, 0);
  return imgtest::Drain(d);
}

TEST(CCITTFaxEncodeTest, NamesItsDecoder) {
  CCITTFaxEncode e(nullptr, 8, 16);
  EXPECT_STREQ(e.GetName(), "CCITTFaxEncode");
  EXPECT_STREQ(e.GetDecodeName(), "CCITTFaxDecode");
  EXPECT_FALSE(e.IsInputFilter());
}

TEST(CCITTFaxEncodeTest, KnownCodes) {
  struct Case {
    Int32 columns;
    Bytes rows;
    const char* code;
  } cases[] = {
      // A white row is V0 against the white reference line.
      {8, {0x00}, "1"},
      // Horizontal white 4, black 8, then V0 at the end; the same row again is
      // V0 at each changing element and at the end of the line.
      {16, {0x0F, 0xF0}, "001 1011 000101 1"},
      {16, {0x0F, 0xF0, 0x0F, 0xF0}, "001 1011 000101 1  111"},
      // Pass mode: a black dot above nothing.
      {8, {0x10, 0x00}, "001 1000 010 1   0001 1"},
  };
  // No end-of-block code may follow the last row. In the last case 0x10 has its dot at column 3:
  // horizontal white 3, black 1, then V0; the white row below passes the dot and ends with V0.
  for (const auto& c : cases) EXPECT_EQ(Encode(c.rows, c.columns), Bits(c.code)) << c.code;
}

TEST(CCITTFaxEncodeTest, LongRunUsesExtendedMakeUpCodes) {
  // White 0, then black 3000 = make-up 2560, make-up 384 and terminating 56.
  const Bytes row(RowBytes(3000), 0xFF);
  EXPECT_EQ(Encode(row, 3000),
            Bits("001 00110101 000000011111 000000110100 000000101000"));
}

TEST(CCITTFaxEncodeTest, OnlyWholeRowsAreEncoded) {
  const Bytes img = MakeImage(100, 2, 5);
  // 100 columns take 13 bytes a row, so the 6 extra bytes are an unfinished second row that Flush
  // must drop.
  const Bytes one_and_a_half(img.begin(), img.begin() + 13 + 6);
  EXPECT_EQ(Encode(one_and_a_half, 100), Encode(Bytes(img.begin(), img.begin() + 13), 100));
}

TEST(CCITTFaxEncodeTest, OutputDoesNotDependOnHowBytesArrive) {
  const Bytes img = MakeImage(333, 50, 8);
  const Bytes whole = Encode(img, 333);
  // A row is 42 bytes here: buffers of 7 and 1 force a row to be put together from many fills, and
  // 100 is no multiple of the row.
  EXPECT_EQ(Encode(img, 333, 7, 3), whole);
  EXPECT_EQ(Encode(img, 333, 100, 1000), whole);
  EXPECT_EQ(Encode(img, 333, 1, 1), whole);
}

TEST(CCITTFaxEncodeTest, RoundTripsThroughOurDecoderAndLibtiff) {
  // Widths below one byte, on a byte edge and beyond 2623, the longest run that a single 2560
  // make-up code can start (2560 + 63).
  const UInt32 sizes[][2] = {{1, 3}, {7, 9}, {8, 8}, {64, 64}, {1728, 80}, {2623, 20}, {5200, 12}};
  unsigned seed = 100;
  for (const auto& size : sizes) {
    const Bytes img = MakeImage(size[0], size[1], seed++);
    const Bytes coded = Encode(img, static_cast<Int32>(size[0]));
    const Int32 rows = static_cast<Int32>(size[1]);
    EXPECT_EQ(faxtest::MaskPadding(DecodeG4(coded, static_cast<Int32>(size[0]), rows), size[0]), img)
        << size[0] << "x" << size[1];
    EXPECT_EQ(faxtest::MaskPadding(faxtest::TiffFaxDecode(coded, size[0], size[1]), size[0]), img)
        << size[0] << "x" << size[1];
  }
}

TEST(CCITTFaxEncodeTest, BitsPastTheWidthAreIgnored) {
  const Bytes clean = {0xF0, 0x00, 0x0F, 0x00};
  const Bytes noisy = {0xF0, 0x07, 0x0F, 0x05};  // width 13: the low 3 bits are padding
  EXPECT_EQ(Encode(noisy, 13), Encode(clean, 13));
}

TEST(CCITTFaxEncodeTest, FlushEndsTheDataOnce) {
  auto sink = std::make_unique<MemoryFilter>(64, false);
  MemoryFilter* out = sink.get();
  CCITTFaxEncode e(std::move(sink), 8, 64);
  FilterWriter w(e);
  w.WriteUChar(0x00);
  w.Flush();
  const Bytes once = Written(*out);
  EXPECT_EQ(once, Bits("1"));
  w.Flush();
  EXPECT_EQ(Written(*out), once);
}

TEST(CCITTFaxEncodeTest, AttachedSinkStartsAFreshCodeStream) {
  CCITTFaxEncode e(nullptr, 8, 64);
  auto sink = std::make_unique<MemoryFilter>(64, false);
  MemoryFilter* out = sink.get();
  e.AttachFilter(std::move(sink));
  FilterWriter w(e);
  w.WriteUChar(0xFF);
  w.Flush();
  // The first row is coded against an all-white reference line: horizontal mode, white 0, black 8.
  EXPECT_EQ(Written(*out), Bits("001 00110101 000101"));
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
