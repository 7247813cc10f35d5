#include "Filters/FlateEncode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <utility>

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
  EXPECT_EQ(ZlibUncompress(Encode(text, 9)), text);
}

// The header's second byte names the level class as zlib writes it, in the
// whole-buffer and the streamed form alike.
TEST(FlateEncodeTest, HeaderNamesTheLevelLikeZlib) {
  const Bytes text = ToBytes(LinesText(300));
  for (int level : {1, 2, 5, 6, 7, 9}) {
    const Bytes ours = Encode(text, level);
    const Bytes zlib = ZlibCompress(text, level);
    ASSERT_GE(ours.size(), 2u);
    EXPECT_EQ(ours[0], zlib[0]) << level;
    EXPECT_EQ(ours[1], zlib[1]) << level;
  }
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

// Encoders take over the compressors and zlib states of earlier ones, also
// of one dropped before its end; each writes what the first encoder of its
// kind wrote, at its own level and in its own form.
TEST(FlateEncodeTest, EncodersThatFollowOthersWriteWhatANewEncoderWrites) {
  const Bytes text = ToBytes(LinesText(300));
  const Bytes other = ToBytes(LinesText(40));
  std::map<std::pair<int, bool>, std::pair<Bytes, Bytes>> first;
  for (int round = 0; round < 3; ++round) {
    for (bool raw : {false, true}) {
      for (int level : {1, 5, 9}) {
        const Bytes a = Encode(text, level, raw);
        EXPECT_EQ(ZlibUncompress(a, raw), text) << level << raw;
        {
          // Dropped unfinished: its state must not leak into the next one.
          auto sink = std::make_unique<CollectingSink>(4096);
          FlateEncode e(std::move(sink), level, 4096, raw, false);
          FilterWriter w(e);
          w.WriteBuffer(other.data(), static_cast<UInt32>(other.size()));
        }
        const Bytes b = Encode(other, level, raw);
        EXPECT_EQ(ZlibUncompress(b, raw), other) << level << raw;
        auto [it, made] = first.try_emplace({level, raw}, a, b);
        if (!made) {
          EXPECT_EQ(a, it->second.first) << level << raw;
          EXPECT_EQ(b, it->second.second) << level << raw;
        }
      }
    }
  }
}

// Compressing whole costs no bytes against zlib's streaming at the same
// level (the checks allow 1 %).
TEST(FlateEncodeTest, WholeStreamsAreNoLargerThanZlibs) {
  const Bytes text = ToBytes(LinesText(2000));
  for (int level : {1, 5, 6, 9}) {
    const Bytes ours = Encode(text, level);
    EXPECT_LE(ours.size(), ZlibCompress(text, level).size() * 101 / 100) << level;
    EXPECT_EQ(ZlibUncompress(ours), text);
  }
}

// A stream past the cap goes on through zlib from where it stood: the held
// bytes first, then the rest, as one valid stream of every byte.
TEST(FlateEncodeTest, StreamsPastTheCapAreStreamed) {
  const Bytes text = ToBytes(LinesText(400));
  const Bytes noise = RandomBytes(30000, 5);
  const size_t old = SetFlateWholeInputCapForTests(10000);
  for (const Bytes* data : {&text, &noise}) {
    for (bool raw : {false, true}) {
      for (UInt32 buffer : {7u, 4096u}) {
        for (UInt32 window : {3u, 4096u}) {
          const Bytes z = Encode(*data, 6, raw, buffer, window);
          EXPECT_EQ(ZlibUncompress(z, raw), *data) << raw << buffer << window;
        }
      }
    }
  }
  // Past the cap the sink gets bytes before the end.
  {
    auto sink = std::make_unique<CollectingSink>(4096);
    CollectingSink* out = sink.get();
    FlateEncode e(std::move(sink), 6, 4096, false, false);
    FilterWriter w(e);
    w.WriteBuffer(noise.data(), static_cast<UInt32>(noise.size()));
    EXPECT_FALSE(out->Data().empty());
    w.Flush();
    EXPECT_EQ(ZlibUncompress(out->Data()), noise);
  }
  SetFlateWholeInputCapForTests(old);
}

// A large input compressed again (the same picture in the next document)
// gives the very bytes it gave before; an input that differs from it in one
// byte, or the same at another level or form, is compressed for itself.
TEST(FlateEncodeTest, ALargeInputSeenBeforeGivesTheSameStream) {
  Bytes picture = RandomBytes(200000, 7);
  const Bytes lines = ToBytes(LinesText(3000));
  picture.insert(picture.end(), lines.begin(), lines.end());
  ASSERT_GT(picture.size(), size_t{300000});
  Bytes changed = picture;
  changed[changed.size() / 2] ^= 1;
  const Bytes first = Encode(picture, 5);
  EXPECT_EQ(ZlibUncompress(first), picture);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Encode(picture, 5), first) << round;
    const Bytes other = Encode(changed, 5);
    EXPECT_EQ(ZlibUncompress(other), changed) << round;
    EXPECT_NE(other, first) << round;
    const Bytes raw = Encode(picture, 5, true);
    EXPECT_EQ(ZlibUncompress(raw, true), picture) << round;
    const Bytes fast = Encode(picture, 1);
    EXPECT_EQ(ZlibUncompress(fast), picture) << round;
    EXPECT_NE(fast, first) << round;
  }
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
