#include "Filters/ASCII85Decode.h"

#include <gtest/gtest.h>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Decode(const std::string& text, UInt32 window = 1 << 20, UInt32 buffer = 256) {
  ASCII85Decode d(Source(text, window), buffer);
  return Drain(d);
}

struct A85Case {
  const char* encoded;
  std::string decoded;
};

// Expected values made with Python's base64.a85encode(adobe=True) where it
// applies, the rest from the format's rules.
TEST(ASCII85DecodeTest, KnownAnswers) {
  const A85Case cases[] = {
      {"87cURD]j7BEbo80~>", "Hello world!"},
      {"z~>", std::string(4, '\0')},
      {"~>", ""},
      {"", ""},
      {"@:E^~>", "abc"},          // four characters give three bytes
      {"@/~>", "a"},              // two characters give one byte
      {"@~>", ""},                // a single leftover character gives none
      {"9jqo^BlbD-BleB1DJ+*+F(f,q~>", "Man is distinguished"},
      {"s8W-!~>", "\xff\xff\xff\xff"},
      {"!!!!\"~>", std::string("\0\0\0\1", 4)},
      {"zz!!*-'~>", std::string(8, '\0') + std::string("\0\1\2\3", 4)},
  };
  for (const auto& c : cases) EXPECT_EQ(ToString(Decode(c.encoded)), c.decoded) << c.encoded;
}

TEST(ASCII85DecodeTest, WhiteSpaceAnywhereIsIgnored) {
  std::string text = std::string("87c UR\nD]j\r7B\t\fEb", 18) + std::string("\0o8 0 ~>", 8);
  EXPECT_EQ(ToString(Decode(text)), "Hello world!");
}

TEST(ASCII85DecodeTest, EndWithoutGreaterThanOrWithoutMarker) {
  EXPECT_EQ(ToString(Decode("87cURD]j7BEbo80~")), "Hello world!");
  EXPECT_EQ(ToString(Decode("87cURD]j7BEbo80")), "Hello world!");
  // Nothing after the marker is delivered.
  EXPECT_EQ(ToString(Decode("@:E^~>87cURD]")), "abc");
}

TEST(ASCII85DecodeTest, AllByteValuesAcrossWindowsAndBuffers) {
  // Python's base64.a85encode(bytes(range(256)), adobe=True) without "<~".
  const std::string encoded =
      "!!*-'\"9eu7#RLhG$k3[W&.oNg'GVB\"(`=52*$$(B+<_pR,UFcb-n-Vr/1iJ-0JP==1c70M3&s#]4?Ykm5X@_(6q'R8"
      "84cEH9MJ8X:f1+h<)lt#=BSg3>[:ZC?t!MSA7]@cBPD3sCi+'.E,fo>FEMbNG^4U^I!pHnJ:W<)KS>/9Ll%\"IN/`jY"
      "OHG]iPa.Q$R$jD4S=Q7DTV8*TUnsrdW2ZetXKAY/Yd(L?['d?O\\@K2_]Y2%o^qmn*`5Ta:aN;TJbg\"GZd*^:jeCE.%"
      "f\\,!5gtgiEi8N\\UjQ5OekiqBum-X60nF?)@o_%qPq\"ad`r;HWp~>";
  Bytes expected(256);
  for (int i = 0; i < 256; ++i) expected[i] = static_cast<UChar>(i);
  for (UInt32 window : {1u, 3u, 7u, 64u, 4096u})
    for (UInt32 buffer : {1u, 5u, 256u}) EXPECT_EQ(Decode(encoded, window, buffer), expected);
}

TEST(ASCII85DecodeTest, OutOfRangeBytesCountWithoutCheckAndValuesWrap) {
  // "z" inside a group is the digit 89, and "{" (value 90) makes the group
  // overflow 2^32: the value wraps instead of failing.
  Bytes a = Decode("!!!!z~>");
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[3], 89);
  Bytes b = Decode("{{{{{~>");
  ASSERT_EQ(b.size(), 4u);
  UInt32 v = 0;
  for (int i = 0; i < 5; ++i) v = v * 85u + 90u;
  EXPECT_EQ(b[0], static_cast<UChar>(v >> 24));
  EXPECT_EQ(b[3], static_cast<UChar>(v));
}

TEST(ASCII85DecodeTest, StaysEndedAfterItsEnd) {
  ASCII85Decode d(Source("z~>z"), 256);
  EXPECT_EQ(Drain(d).size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d.Size(), 0u);
}

TEST(ASCII85DecodeTest, InputIteratorDecodesFromTheSourcesPosition) {
  const std::string text = "87cURD]j7BEbo80~>";
  auto src = std::make_unique<ExtBufInputFilter>(text.data(), static_cast<UInt32>(text.size()));
  src->Consume(5);  // skip the first group
  ASCII85Decode d(std::move(src), 256);
  std::unique_ptr<Filter> it = d.CreateInputIterator();
  EXPECT_STREQ(it->GetName(), "ASCII85Decode");
  EXPECT_EQ(ToString(Drain(*it)), "o world!");
  // The original is untouched by its iterator.
  EXPECT_EQ(ToString(Drain(d)), "o world!");
}

TEST(ASCII85DecodeTest, FlushLeavesTheSourceAfterTheBytesUsed) {
  auto src = std::make_unique<WindowedSource>(ToBytes("@:E^~>TAIL"), 64);
  WindowedSource* raw = src.get();
  ASCII85Decode d(std::move(src), 256);
  Drain(d);
  d.Flush();
  EXPECT_EQ(raw->Unconsumed(), 4u);
  EXPECT_EQ(raw->Flushes(), 1);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
