#include "Filters/FlateEncode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "Common/Exception.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateDecode.h"
#include "CodecsKit.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Encode(const Bytes& data, Int32 level = -1, bool raw = false, UInt32 buffer = 4096,
             UInt32 sink_window = 4096) {
  auto sink = std::make_unique<CollectingSink>(sink_window);
  CollectingSink* out = sink.get();
  FlateEncode e(std::move(sink), level, buffer, raw, false);
  {
    FilterWriter w(e);
    w.WriteBuffer(data.data(), static_cast<UInt32>(data.size()));
    w.Flush();
  }
  return out->Data();
}

TEST(FlateEncodeTest, ZlibReadsWhatWeWrite) {
  const Bytes text = ToBytes(LinesText());
  const Bytes noise = RandomBytes(70000);
  for (const Bytes* data : {&text, &noise}) {
    for (bool raw : {false, true}) {
      for (UInt32 buffer : {1u, 100u, 4096u}) {
        for (UInt32 window : {1u, 9u, 4096u}) {
          Bytes z = Encode(*data, -1, raw, buffer, window);
          EXPECT_EQ(ZlibUncompress(z, raw), *data);
        }
      }
    }
  }
}

TEST(FlateEncodeTest, LevelsAreClampedAndDefaulted) {
  const Bytes text = ToBytes(LinesText());
  EXPECT_EQ(GetDefaultCompression(), -1);
  // zlib writes the level class into the header's second byte.
  EXPECT_EQ(Encode(text, 12), Encode(text, 9));
  EXPECT_EQ(Encode(text, -5), Encode(text, 6));
  Bytes stored = Encode(text, 0);
  EXPECT_GT(stored.size(), text.size());
  EXPECT_EQ(ZlibUncompress(stored), text);
  EXPECT_EQ(Encode(text, 9), ZlibCompress(text, 9));
}

TEST(FlateEncodeTest, EmptyStreamIsComplete) {
  Bytes z = Encode({});
  EXPECT_EQ(z.size(), 8u);
  EXPECT_EQ(ZlibUncompress(z), Bytes{});
}

TEST(FlateEncodeTest, FlushEndsTheStreamOnceAndFlushesTheSink) {
  auto sink = std::make_unique<CollectingSink>();
  CollectingSink* out = sink.get();
  FlateEncode e(std::move(sink), -1, 4096, false, false);
  EXPECT_STREQ(e.GetName(), "FlateEncode");
  EXPECT_STREQ(e.GetDecodeName(), "FlateDecode");
  FilterWriter w(e);
  w.WriteBuffer(reinterpret_cast<const UChar*>("hello"), 5);
  w.Flush();
  EXPECT_EQ(out->Flushes(), 1);
  Bytes once = out->Data();
  e.Flush();
  EXPECT_EQ(out->Data(), once);
  EXPECT_EQ(out->Flushes(), 1);
  EXPECT_EQ(e.Size(), 0u);
  EXPECT_EQ(ToString(ZlibUncompress(once)), "hello");
}

TEST(FlateEncodeTest, SinkWithoutRoomThrows) {
  auto encode = [](bool flush_only) {
    FlateEncode e(std::make_unique<CollectingSink>(0), -1, 16, false, false);
    FilterWriter w(e);
    if (!flush_only) {
      Bytes noise = RandomBytes(1000);
      w.WriteBuffer(noise.data(), 1000);
    }
    w.Flush();
  };
  for (bool flush_only : {false, true}) {
    try {
      encode(flush_only);
      ADD_FAILURE() << "no exception";
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "The attached stream is corrupt");
      EXPECT_STREQ(e.GetCondition(), "avail_out != 0");
    }
  }
}

TEST(FlateEncodeTest, RoundTripThroughOurDecoder) {
  const Bytes data = RandomBytes(5000, 3);
  Bytes z = Encode(data, 9, true);
  FlateDecode d(Source(z, 11), 333, true);
  EXPECT_EQ(Drain(d), data);
}

// What zlib itself writes for the data at the level.
Bytes ZlibCompress(const Bytes& data, int level, bool raw) {
  z_stream z{};
  const int init = raw ? deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) : deflateInit(&z, level);
  EXPECT_EQ(init, Z_OK);
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Encoders take over the zlib states of earlier ones, also of one dropped
// before its end; each writes exactly what a new zlib encoder would, at its
// own level and in its own form.
TEST(FlateEncodeTest, EncodersThatFollowOthersWriteWhatANewEncoderWrites) {
  const Bytes text = ToBytes(LinesText(300));
  const Bytes other = ToBytes(LinesText(40));
  for (int round = 0; round < 3; ++round) {
    for (bool raw : {false, true}) {
      for (int level : {1, 5, 9}) {
        EXPECT_EQ(Encode(text, level, raw), ZlibCompress(text, level, raw)) << level << raw;
        {
          // Dropped unfinished: its state must not leak into the next one.
          auto sink = std::make_unique<CollectingSink>(4096);
          FlateEncode e(std::move(sink), level, 4096, raw, false);
          FilterWriter w(e);
          w.WriteBuffer(other.data(), static_cast<UInt32>(other.size()));
        }
        EXPECT_EQ(Encode(other, level, raw), ZlibCompress(other, level, raw)) << level << raw;
      }
    }
  }
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
