#include "StructuredStorage/Common/b2x_stream.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "StructuredStorage/CfbTestKit.h"
#include "StructuredStorage/Common/BitConverter.h"
#include "StructuredStorage/Common/b2x_uuid.h"
#include "StructuredStorage/Common/b2x_exception.h"

namespace kyv::b2x_testing {
namespace {

std::string FailureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const b2x_exception& e) {
    return e.GetMessage();
  }
  return "no failure";
}

TEST(B2xStreamTest, ReadsAtTheEndOfTheData) {
  b2x_streamreader s(Bytes{1, 2, 3, 4, 5, 6});
  s.Seek(4, 0);
  EXPECT_EQ(s.ReadInt32(), 0x0605);  // two bytes left: the high half is 0
  EXPECT_EQ(FailureOf([&] { s.ReadInt32(); }), "End of stream encountered");
  EXPECT_EQ(s.ReadByte(), 255);
  EXPECT_EQ(static_cast<UInt8>(s.ReadChar()), 255);
  EXPECT_TRUE(s.ReadBoolean());
  EXPECT_EQ(s.PeekChar(), -1);
  EXPECT_EQ(FailureOf([&] { s.Read(); }), "Mismatch read!");
}

TEST(B2xStreamTest, ReadBytesCounts) {
  b2x_streamreader s(Bytes{1, 2, 3});
  EXPECT_TRUE(s.ReadBytes(0).empty());
  EXPECT_EQ(FailureOf([&] { s.ReadBytes(-1); }), "Negative vector grow size");
  EXPECT_EQ(s.ReadBytes(10), (Bytes{1, 2, 3}));
  s.Seek(0, 0);
  // A huge count reads what is there without allocating the count.
  EXPECT_EQ(s.ReadBytes(0x7FFFFFFF), (Bytes{1, 2, 3}));
}

TEST(B2xStreamTest, EmptyReader) {
  b2x_streamreader s(Bytes{});
  EXPECT_EQ(s.getLength(), 0);
  EXPECT_TRUE(s.ReadBytes(4).empty());
  EXPECT_EQ(FailureOf([&] { s.ReadInt16(); }), "End of stream encountered");
}

TEST(B2xStreamTest, LengthMidwayLeavesThePositionAlone) {
  b2x_streamreader s(Pattern(100, 1));
  s.ReadBytes(50);
  EXPECT_EQ(s.getLength(), 100);
  EXPECT_EQ(s.getPosition(), 50);
  EXPECT_EQ(s.ReadByte(), Pattern(100, 1)[50]);
  EXPECT_EQ(s.Seek(0, 2), 100);
  EXPECT_EQ(FailureOf([&] { s.Seek(0, 3); }), "");
  s.setPosition(10);
  EXPECT_EQ(s.getPosition(), 10);
  EXPECT_EQ(FailureOf([&] { s.WriteByte(1); }), "Not implemented!");
  EXPECT_EQ(FailureOf([&] { s.GetFilterImpl(); }), "Wrong usage!");
  EXPECT_EQ(FailureOf([&] { s.WriteRaw(nullptr, 1); }), "Not implemented!");
}

TEST(B2xStreamTest, WriterHandsOverWhatWasWritten) {
  b2x_streamwriter w;
  EXPECT_EQ(w.Seek(0, 0), 0);
  w.Write(Bytes{}, 0, 0);
  EXPECT_EQ(FailureOf([&] { w.Write(Bytes{1, 2}, 2, 1); }), "Index out of range!");
  w.Write(Bytes{1, 2, 3}, 0, 3);
  EXPECT_EQ(WrittenBytes(w), (Bytes{1, 2, 3}));

  b2x_streamwriter empty;
  EXPECT_TRUE(WrittenBytes(empty).empty());

  b2x_streamwriter r;
  r.Write(Bytes{9, 8, 7, 6}, 0, 4);
  r.SwitchToReading();
  EXPECT_EQ(r.getLength(), 4);
  EXPECT_EQ(r.ReadInt16(), 0x0809);
  r.Seek(3, 0);
  EXPECT_EQ(r.ReadByte(), 6);
}

TEST(BitConverterTest, StaticConversions) {
  const Bytes two{1, 2};
  EXPECT_EQ(BitConverter::ToUInt16(two, 0), 0x0201);
  EXPECT_EQ(FailureOf([&] { BitConverter::ToUInt16(two, 1); }), "Invalid start_index!");
  const struct {
    Bytes bytes;
    Int32 index;
    std::string failure;
  } kCases[] = {
      {{1, 2, 3}, 0, "Not enough bytes to produce UInt32 number"},
      {{}, 0, "vector is empty"},
      {{1, 2, 3, 4}, 4, "index outof range!"},
      {{1, 2, 3, 4}, -1, "index outof range!"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(FailureOf([&] { BitConverter::ToUInt32(c.bytes, c.index); }), c.failure);
  EXPECT_EQ(BitConverter::ToUInt32(Bytes{0, 1, 2, 3, 4}, 1), 0x04030201u);
  const Bytes d = BitConverter::GetBytes(3.25);
  Bytes shifted(3 + d.size(), 9);
  std::copy(d.begin(), d.end(), shifted.begin() + 3);
  EXPECT_EQ(BitConverter::ToDouble(shifted, 3), 3.25);
  EXPECT_EQ(BitConverter::ToDouble(d, 0), 3.25);
}

TEST(BitConverterTest, MemberConversions) {
  BitConverter le(true), be(false);
  EXPECT_EQ(le.GetBytes(258u), (Bytes{2, 1, 0, 0}));
  EXPECT_EQ(be.GetBytes(258u), (Bytes{0, 0, 1, 2}));
  EXPECT_EQ(le.GetBytes(std::vector<UInt32>{1, 2}), (Bytes{1, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(be.ToUInt32(Bytes{0, 0, 1, 2}), 258u);
  EXPECT_EQ(le.ToUInt64(Bytes{1, 0, 0, 0, 0, 0, 0, 1}), 0x0100000000000001ull);
  EXPECT_EQ(FailureOf([&] { le.ToUInt64(Bytes{1, 2}); }), "Not enough bytes to produce a 64-bit number");

  EXPECT_EQ(le.ToUnicodeString(Bytes{0x41, 0, 0, 0, 0x42, 0}), U(u"A"));
  EXPECT_EQ(le.ToUnicodeString(Bytes{0x3D, 0xD8, 0x41, 0}), U(u"A"));
  EXPECT_EQ(le.ToUnicodeString(Bytes{0x3D, 0xD8, 0x00, 0xDE}), U(u"\U0001F600"));
  EXPECT_EQ(le.ToUnicodeString(Bytes{0xFF, 0xFF, 0x00, 0xDE, 0x42, 0}), U(u"B"));
}

TEST(BitConverterTest, UuidKeepsTheFirstSixteenBytes) {
  EXPECT_EQ(FailureOf([] { b2x_uuid id(Pattern(15, 1)); }), "Unexpected number of incoming vec");
  const Bytes twenty = Pattern(20, 2);
  EXPECT_EQ(b2x_uuid(twenty).ToVector(), Bytes(twenty.begin(), twenty.begin() + 16));
}

}  // namespace
}  // namespace kyv::b2x_testing
