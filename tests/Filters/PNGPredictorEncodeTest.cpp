/*
 * Checks the encoder that puts a type byte before each row and applies PNG prediction to it.
 * Encode sends data through a FilterWriter into the encoder and returns what reached the sink
 * behind it; the decoder then serves to prove round trips.
 */
#include "Filters/PNGPredictorEncode.h"

#include <gtest/gtest.h>

#include "Common/Exception.h"
#include "Filters/FilterWriter.h"
#include "Filters/PNGPredictorDecode.h"
#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Encode(const Bytes& data, Int32 columns, UChar type, Int32 colors, Int32 bpc,
             UInt32 buffer = 256) {
  auto sink = std::make_unique<CollectingSink>(7);
  // The encoder takes over the sink, so this pointer is good only while e lives; the result is
  // copied out before that ends.
  CollectingSink* out = sink.get();
  PNGPredictorEncode e(std::move(sink), columns, type, colors, bpc, buffer);
  FilterWriter w(e);
  w.WriteBuffer(data.data(), static_cast<UInt32>(data.size()));
  w.Flush();
  return out->Data();
}

TEST(PNGPredictorEncodeTest, UpRowsAsTheCrossReferenceWriterUsesThem) {
  Bytes rows = {1, 0, 10, 1, 0, 20, 2, 5, 20};
  EXPECT_EQ(Encode(rows, 3, 2, 1, 8), (Bytes{2, 1, 0, 10, 2, 0, 0, 10, 2, 1, 5, 0}));
}

TEST(PNGPredictorEncodeTest, RoundTripForEveryType) {
  const Bytes data = RandomBytes(30 * 17, 5);
  // Types 5 and 6 lie beyond PNG's five filter types and must still survive the round trip.
  for (UChar type = 0; type <= 6; ++type) {
    // A row has 30 bytes, so a buffer of 29 just fails to hold one.
    for (UInt32 buffer : {1u, 29u, 256u}) {
      Bytes encoded = Encode(data, 10, type, 3, 8, buffer);
      EXPECT_EQ(encoded.size(), data.size() + 17) << int(type);
      PNGPredictorDecode d(Source(encoded, 13), 10, 3, 8, 256);
      EXPECT_EQ(Drain(d), data) << int(type);
    }
  }
}

// Bytes 5 and 6 do not fill a row of four, and even Flush does not send them on.
TEST(PNGPredictorEncodeTest, IncompleteLastRowIsDropped) {
  Bytes data = {1, 2, 3, 4, 5, 6};
  Bytes encoded = Encode(data, 4, 0, 1, 8);
  EXPECT_EQ(encoded, (Bytes{0, 1, 2, 3, 4}));
}

TEST(PNGPredictorEncodeTest, UnusableParametersThrow) {
  auto make = [] { PNGPredictorEncode e(std::make_unique<CollectingSink>(), 0, 2, 1, 8, 256); };
  EXPECT_THROW(make(), Common::Exception);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
