#include "Filters/FlateDecode.h"

#include <gtest/gtest.h>

#include "CodecsKit.h"
#include "support/Corpus.h"

namespace kyv {
namespace Filters {
namespace {

using namespace kit;

Bytes Decode(const Bytes& data, bool raw = false, UInt32 window = 1 << 20,
             UInt32 buffer = 4096) {
  FlateDecode d(Source(data, window), buffer, raw);
  return Drain(d);
}

TEST(FlateDecodeTest, KnownAnswersFromZlib) {
  const Bytes hello = ToBytes("hello");
  const Bytes text = ToBytes(LinesText());
  const Bytes noise = RandomBytes(100000);
  for (const Bytes* data : {&hello, &text, &noise}) {
    for (int level : {0, 1, 6, 9}) {
      EXPECT_EQ(Decode(ZlibCompress(*data, level)), *data);
      EXPECT_EQ(Decode(ZlibCompress(*data, level, true), true), *data);
    }
  }
  EXPECT_EQ(Decode(ZlibCompress({})), Bytes{});
}

TEST(FlateDecodeTest, RawDataNeedsRawMode) {
  Bytes raw = ZlibCompress(ToBytes("hello"), 6, true);
  EXPECT_EQ(ToString(Decode(raw, true)), "hello");
  EXPECT_NE(ToString(Decode(raw, false)), "hello");
}

TEST(FlateDecodeTest, AnyWindowAndBufferShape) {
  const Bytes text = ToBytes(LinesText());
  const Bytes z = ZlibCompress(text);
  for (UInt32 window : {1u, 3u, 1000u})
    for (UInt32 buffer : {1u, 7u, 4096u, 65536u}) EXPECT_EQ(Decode(z, false, window, buffer), text);
}

TEST(FlateDecodeTest, OutputHeldBackAtTheEndOfInputIsDelivered) {
  // Highly compressible data: the last input bytes expand to far more than
  // one buffer, all of which comes after the source is exhausted.
  const Bytes zeros(1 << 20, 0);
  const Bytes z = ZlibCompress(zeros, 9);
  EXPECT_EQ(Decode(z, false, 1 << 20, 256), zeros);
  // Truncated: no end of stream, and still every byte zlib could produce.
  Bytes cut(z.begin(), z.end() - 8);
  Bytes out = Decode(cut, false, 1 << 20, 256);
  EXPECT_GT(out.size(), zeros.size() / 2);
  EXPECT_EQ(out, Bytes(out.size(), 0));
}

TEST(FlateDecodeTest, CorruptStreamDeliversTheBytesBeforeTheDamage) {
  const Bytes text = ToBytes(LinesText(20000));
  Bytes z = ZlibCompress(text, 1);
  // Damage half way: bytes that are no valid code lengths or codes.
  std::fill(z.begin() + z.size() / 2, z.begin() + z.size() / 2 + 64, 0xFF);
  Bytes out = Decode(z);
  ASSERT_GT(out.size(), text.size() / 4);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + text.size() / 4, text.begin()));
  // A bad header gives nothing, without an exception.
  EXPECT_EQ(Decode(ToBytes("not a zlib stream")), Bytes{});
  EXPECT_EQ(Decode({}), Bytes{});
}

TEST(FlateDecodeTest, DamagedInputsEndQuietly) {
  const Bytes z = ZlibCompress(ToBytes(LinesText(300)));
  for (size_t pos = 0; pos < z.size(); pos += 13) {
    Bytes bad = z;
    bad[pos] = static_cast<UChar>(bad[pos] * 7 + 1);
    EXPECT_NO_THROW(Decode(bad, false, 5, 64));
    EXPECT_NO_THROW(Decode(Bytes(z.begin(), z.begin() + pos), false, 3, 100));
  }
}

TEST(FlateDecodeTest, StaysEndedAndLeavesTrailingBytes) {
  Bytes z = ZlibCompress(ToBytes("hello"));
  z.insert(z.end(), {'T', 'A', 'I', 'L'});
  auto src = std::make_unique<WindowedSource>(z, 1 << 20);
  WindowedSource* raw = src.get();
  FlateDecode d(std::move(src), 4096, false);
  EXPECT_EQ(ToString(Drain(d)), "hello");
  EXPECT_EQ(d.Size(), 0u);
  EXPECT_EQ(raw->Unconsumed(), 4u);
}

TEST(FlateDecodeTest, CorpusStreamsDecodeAsZlibDecodesThem) {
  KYV_REQUIRE_CORPUS();
  int streams = 0;
  for (const char* name : {"pdfcpu-GridFromPDF.pdf", "pdfbox-test.unc.pdf", "ocrmypdf-link.pdf"}) {
    const Bytes file = ReadFileBytes(kyv::testing::CorpusPath(name));
    const std::string text(file.begin(), file.end());
    for (size_t at = text.find("stream\n"); at != std::string::npos;
         at = text.find("stream\n", at + 1)) {
      size_t begin = at + 7;
      size_t end = text.find("endstream", begin);
      if (end == std::string::npos || file[begin] != 0x78) continue;
      Bytes z(file.begin() + begin, file.begin() + end);
      Bytes expected = ZlibUncompress(z);
      if (expected.empty()) continue;
      EXPECT_EQ(Decode(z, false, 1000, 4096), expected) << name << " at " << begin;
      ++streams;
    }
  }
  EXPECT_GT(streams, 0);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
