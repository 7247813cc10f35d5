#include "Filters/RunLengthDecode.h"

#include <gtest/gtest.h>

#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Decode(const Bytes& data, UInt32 window = 1 << 20, UInt32 buffer = 256) {
  RunLengthDecode d(Source(data, window), buffer);
  return Drain(d);
}

// A PackBits encoder written from the format description, for round trips.
Bytes Encode(const Bytes& in) {
  Bytes out;
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && in[i + run] == in[i] && run < 128) ++run;
    if (run >= 2) {
      out.push_back(static_cast<UChar>(257 - run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    size_t lit = 1;
    while (i + lit < in.size() && lit < 128 &&
           !(i + lit + 1 < in.size() && in[i + lit] == in[i + lit + 1]))
      ++lit;
    out.push_back(static_cast<UChar>(lit - 1));
    out.insert(out.end(), in.begin() + i, in.begin() + i + lit);
    i += lit;
  }
  out.push_back(128);
  return out;
}

TEST(RunLengthDecodeTest, KnownAnswers) {
  struct Case {
    Bytes encoded;
    Bytes decoded;
  } cases[] = {
      {{2, 0x61, 0x62, 0x63, 254, 0x78, 128}, {0x61, 0x62, 0x63, 0x78, 0x78, 0x78}},
      {{128, 0, 0x41}, {}},                            // 128 ends the data
      {{0, 0x41, 128, 0, 0x42}, {0x41}},               // even when more follows
      {{129, 0x5A, 128}, Bytes(128, 0x5A)},            // the longest repeat run
      {{127}, Bytes(128, 0xFF)},                       // literal cut by the end of source
      {{255}, {0xFF, 0xFF}},                           // repeat without its byte
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.encoded), c.decoded);
}

TEST(RunLengthDecodeTest, RoundTripAcrossWindowsAndBuffers) {
  Bytes data = RandomBytes(3000);
  // Runs of every length up to 300 among the random bytes.
  for (int len = 1; len <= 300; len += 7) data.insert(data.begin() + len * 5, len, 0x42);
  Bytes encoded = Encode(data);
  for (UInt32 window : {1u, 2u, 129u, 1u << 20})
    for (UInt32 buffer : {1u, 100u, 256u}) EXPECT_EQ(Decode(encoded, window, buffer), data);
}

TEST(RunLengthDecodeTest, StaysEndedAfterItsEnd) {
  RunLengthDecode d(Source(Bytes{0, 1, 128, 0, 2}), 256);
  EXPECT_EQ(Drain(d), Bytes{1});
  EXPECT_EQ(d.Size(), 0u);
  EXPECT_EQ(d.Size(), 0u);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
