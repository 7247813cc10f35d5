/*
 * Feeds literal hexadecimal text through an ASCIIHexDecode filter and compares everything it
 * delivers with the expected bytes. The Decode helper varies both the source window and the
 * decoder's buffer, so a digit pair split between two windows must still give the same byte.
 */
#include "Filters/ASCIIHexDecode.h"

#include <gtest/gtest.h>

#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Decode(const std::string& text, UInt32 window = 1 << 20, UInt32 buffer = 256) {
  ASCIIHexDecode d(Source(text, window), buffer);
  return Drain(d);
}

TEST(ASCIIHexDecodeTest, KnownAnswers) {
  struct Case {
    std::string encoded;
    std::string decoded;
  } cases[] = {
      {"48656C6C6F>", "Hello"},
      {"4>", "\x40"},
      {"48 65\n6c>", "Hel"},
      {"48\b\t\v\f\r 65>", "He"},
      {"", ""},
      {">", ""},
      {"4865G6C", "He"},                              // G ends the data
      {std::string("48\0" "65", 5), "H"},              // so does NUL
      {"486", std::string("H\x60")},                  // end of source after an odd digit
      {"aBcDeF>", "\xab\xcd\xef"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToString(Decode(c.encoded)), c.decoded) << c.encoded;
}

TEST(ASCIIHexDecodeTest, AllByteValuesAcrossWindowsAndBuffers) {
  std::string hex;
  Bytes expected;
  char pair[4];
  for (int i = 0; i < 256; ++i) {
    // Even values become upper-case pairs and odd ones lower-case pairs with a space after them,
    // so both cases and embedded blanks are covered. The longest text, "ff ", and its terminator
    // just fill the four chars.
    std::snprintf(pair, sizeof pair, i % 2 ? "%02x " : "%02X", i);
    hex += pair;
    expected.push_back(static_cast<UChar>(i));
  }
  hex += ">";
  for (UInt32 window : {1u, 2u, 5u, 4096u})
    for (UInt32 buffer : {1u, 3u, 256u}) EXPECT_EQ(Decode(hex, window, buffer), expected);
}

TEST(ASCIIHexDecodeTest, StaysEndedAfterItsEnd) {
  // The digits after ">" would give "B" if decoding went on past the end mark.
  ASCIIHexDecode d(Source("41>42"), 256);
  EXPECT_EQ(ToString(Drain(d)), "A");
  EXPECT_EQ(d.Size(), 0u);
  EXPECT_EQ(d.Size(), 0u);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
