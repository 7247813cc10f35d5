/*
 * Checks the detection of a text's encoding while it is scanned in pieces. Scan returns the size
 * of the next piece, stretched where needed to finish a character, and 0 at the end. GetEncoding
 * then tells 0 for marked UTF-8, 1 for plain UTF-8, 2 for marked UTF-16LE, 3 for the same without
 * a mark, or kUnknown.
 */
#include "Filters/UTFEncodingFilter.h"

#include <gtest/gtest.h>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "StreamTestSupport.h"

namespace kyv::Filters {
namespace {

using namespace streamtest;

struct ScanResult {
  std::vector<UInt32> pieces;
  Int32 encoding;
};

// Collects piece sizes until Scan returns 0 and only then asks for the encoding, as later pieces
// can still change the answer.
ScanResult ScanAll(const Bytes& data, UInt32 step = 8192) {
  ExtBufInputFilter f(data.data(), static_cast<UInt32>(data.size()));
  UTFEncodingFilter scan(&f);
  ScanResult r;
  while (UInt32 n = scan.Scan(step)) r.pieces.push_back(n);
  r.encoding = scan.GetEncoding();
  return r;
}

TEST(UTFEncodingFilterTest, AByteOrderMarkDecidesAtOnce) {
  EXPECT_EQ(ScanAll({0xEF, 0xBB, 0xBF, 'a'}).encoding, 0);
  EXPECT_EQ(ScanAll({0xFF, 0xFE, 'a', 0}).encoding, 2);
  EXPECT_TRUE(ScanAll({0xEF, 0xBB, 0xBF, 'a'}).pieces.empty());
}

TEST(UTFEncodingFilterTest, AsciiIsScannedPieceByPiece) {
  ScanResult r = ScanAll(Bytes(20000, 'a'));
  // 20000 - 2 * 8192 leaves 3616 for the last piece.
  EXPECT_EQ(r.pieces, (std::vector<UInt32>{8192, 8192, 3616}));
  EXPECT_EQ(r.encoding, 1);
  ScanResult empty = ScanAll(Bytes());
  EXPECT_TRUE(empty.pieces.empty());
  EXPECT_EQ(empty.encoding, UTFEncodingFilter::kUnknown);
}

TEST(UTFEncodingFilterTest, APieceEndingInsideACharacterIsCompleted) {
  // The first of the sign's three bytes is the last byte of the 8,192-byte piece, so the piece
  // grows by two to 8,194.
  Bytes utf8(8191, 'a');
  for (UChar b : {0xE2, 0x82, 0xAC}) utf8.push_back(b);  // the euro sign at 8,191
  utf8.push_back('z');
  ScanResult r = ScanAll(utf8);
  ASSERT_FALSE(r.pieces.empty());
  EXPECT_EQ(r.pieces[0], 8194u);
  EXPECT_EQ(r.encoding, 1);

  // UTF-16LE without a mark whose piece ends between the units of a pair.
  Bytes utf16;
  // 511 units fill 1,022 bytes; the high surrogate ends at 1,024, and its low half brings the
  // piece to 1,026.
  for (int i = 0; i < 511; ++i) utf16.insert(utf16.end(), {'a', 0});
  utf16.insert(utf16.end(), {0x3D, 0xD8, 0x00, 0xDE, 'b', 0});  // U+1F600
  ScanResult r16 = ScanAll(utf16, 1024);
  ASSERT_FALSE(r16.pieces.empty());
  EXPECT_EQ(r16.pieces[0], 1026u);
  EXPECT_EQ(r16.encoding, 3);
}

TEST(UTFEncodingFilterTest, PiecesOfDifferentFamiliesEndAsUnknown) {
  // Each 1,024-byte piece is consistent in itself, the first as ASCII and the second as UTF-16LE.
  // Only together do they contradict each other.
  Bytes mixed(1024, 'a');
  for (int i = 0; i < 512; ++i) mixed.insert(mixed.end(), {'b', 0});
  ScanResult r = ScanAll(mixed, 1024);
  EXPECT_EQ(r.encoding, UTFEncodingFilter::kUnknown);
  EXPECT_EQ(r.pieces.size(), 2u);
}

TEST(UTFEncodingFilterTest, AFileEndingInsideACharacterThrows) {
  // The 1,024-byte piece ends on 0xE2, which needs two more bytes, but only one follows.
  Bytes cut(1023, 'a');
  cut.push_back(0xE2);
  cut.push_back(0x82);
  EXPECT_EQ(MessageOf([&] { ScanAll(cut, 1024); }), "I don't think it is possible");
  Bytes latin(100, 'a');
  // In UTF-8 0xE9 opens a three-byte character, but a plain letter follows it.
  latin[50] = 0xE9;  // 8-bit text that is not UTF-8
  EXPECT_THROW(ScanAll(latin), Uni::UnicodeException);
}

}  // namespace
}  // namespace kyv::Filters
