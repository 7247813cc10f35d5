#include "Filters/FlateDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Exception.h"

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

// Reads every window of `f` as Drain does, and notes the text of an
// exception that ends the reading.
Bytes DrainNoting(Filter& f, std::string& thrown) {
  Bytes out;
  try {
    while (UInt32 n = f.Size()) {
      const UChar* p = f.Begin();
      out.insert(out.end(), p, p + n);
      f.Consume(n);
    }
  } catch (const Common::Exception& e) {
    thrown = e.GetMessage();
  }
  return out;
}

// An input source that fails once `limit` bytes were handed out.
class FailingSource : public BufFilter {
public:
  FailingSource(Bytes data, UInt32 window, size_t limit)
      : BufFilter(nullptr, window, true), m_data(std::move(data)), m_limit(limit) {}
  const char* GetName() const override { return "FailingSource"; }
  void Flush() override {}
  UInt32 Process() override {
    if (m_pos >= m_limit) KYV_THROW("readable", "Read failed");
    const UInt32 k = UInt32(std::min({m_data.size() - m_pos, m_limit - m_pos, size_t(m_buf_size)}));
    std::memcpy(mp_buf_begin, m_data.data() + m_pos, k);
    m_pos += k;
    return k;
  }

private:
  Bytes m_data;
  size_t m_pos = 0;
  size_t m_limit;
};

// Inflated in one step or window by window: the same bytes, the same end.
Bytes DecodeWhole(const Bytes& data, UInt64 expected, bool raw = false, UInt32 window = 1000,
                  UInt32 buffer = 4096) {
  FlateDecode d(Source(data, window), buffer, raw);
  d.ExpectWholeData(expected);
  return Drain(d);
}

TEST(FlateDecodeTest, WholeStreamsInflateInOneStepAsWindowByWindow) {
  const Bytes text = ToBytes(LinesText(3000));
  const Bytes noise = RandomBytes(70000, 7);
  const Bytes zeros(300000, 0);
  // Past kReleasedFrom: the windows read are given back as reading goes on.
  Bytes large;
  while (large.size() < FlateDecode::kReleasedFrom + 700000) large.insert(large.end(), text.begin(), text.end());
  for (const Bytes* data : std::vector<const Bytes*>{&text, &noise, &zeros, &large}) {
    for (bool raw : {false, true}) {
      const Bytes z = ZlibCompress(*data, 6, raw);
      // Exactly as expected: inflated in one step and handed out in
      // windows of kWholeWindow; raw data (no checksum) window by window.
      FlateDecode d(Source(z, 999), 4096, raw);
      d.ExpectWholeData(data->size());
      EXPECT_EQ(d.Size(), raw ? 4096u : std::min<size_t>(data->size(), FlateDecode::kWholeWindow));
      EXPECT_EQ(Drain(d), *data);
      // A little more or less than expected, or far more: the same bytes.
      for (UInt64 expected : {data->size() - 1, data->size() + 100, data->size() / 3, UInt64(1)})
        EXPECT_EQ(DecodeWhole(z, expected, raw), *data) << expected;
      // Too much to take in one step.
      EXPECT_EQ(DecodeWhole(z, FlateDecode::kMaxWholeBytes + 1, raw), *data);
    }
  }
  // Nothing to inflate, and data after the stream's end (left alone).
  EXPECT_EQ(DecodeWhole(ZlibCompress({}), 1), Bytes{});
  Bytes tail = ZlibCompress(text);
  tail.insert(tail.end(), {'e', 'n', 'd', 's', 't', 'r', 'e', 'a', 'm'});
  EXPECT_EQ(DecodeWhole(tail, text.size()), text);
  EXPECT_EQ(DecodeWhole(ToBytes("not a zlib stream"), 100), Bytes{});
}

TEST(FlateDecodeTest, DamagedStreamsExpectedWholeGiveWhatTheyGaveBefore) {
  // Every cut and a spread of corruptions (flipped bits, bytes overwritten,
  // a bad checksum), in both modes: byte for byte what window-by-window
  // inflating gives without the expectation.
  const Bytes text = ToBytes(LinesText(400));
  for (bool raw : {false, true}) {
    const Bytes z = ZlibCompress(text, 6, raw);
    std::vector<Bytes> bad;
    for (size_t cut = 0; cut < z.size(); cut += 7) bad.emplace_back(z.begin(), z.begin() + cut);
    for (size_t pos = 0; pos < z.size(); pos += 11) {
      Bytes flip = z;
      flip[pos] ^= UChar(1u << (pos % 8));
      bad.push_back(flip);
      Bytes over = z;
      over[pos] = UChar(over[pos] * 13 + 5);
      bad.push_back(over);
    }
    Bytes sum = z;
    sum.back() ^= 1;
    bad.push_back(sum);
    for (size_t i = 0; i < bad.size(); ++i) {
      const Bytes before = Decode(bad[i], raw, 1000, 4096);
      for (UInt64 expected : {UInt64(text.size()), UInt64(text.size() * 2)})
        ASSERT_EQ(DecodeWhole(bad[i], expected, raw), before) << raw << " case " << i;
    }
  }
}

TEST(FlateDecodeTest, ASourceFailingWhileGatheredFailsWhereItFailedBefore) {
  const Bytes text = ToBytes(LinesText(3000));
  const Bytes z = ZlibCompress(text, 6);
  for (size_t limit : {size_t(0), size_t(1), z.size() / 3, z.size() - 1}) {
    std::string before_error, after_error;
    FlateDecode before(std::make_unique<FailingSource>(z, 500, limit), 4096, false);
    const Bytes before_bytes = DrainNoting(before, before_error);
    FlateDecode after(std::make_unique<FailingSource>(z, 500, limit), 4096, false);
    after.ExpectWholeData(text.size());
    const Bytes after_bytes = DrainNoting(after, after_error);
    EXPECT_EQ(after_bytes, before_bytes) << limit;
    EXPECT_EQ(after_error, before_error) << limit;
    EXPECT_EQ(after_error, "Read failed");
  }
}

TEST(FlateDecodeTest, AStreamExpandingFarPastItsExpectationIsNotHeldWhole) {
  // 8 MiB of zeros from about 8 KiB: expected small, it is inflated
  // window by window and never held whole.
  const Bytes z = ZlibCompress(Bytes(size_t(8) << 20, 0), 9);
  FlateDecode d(Source(z), 4096, false);
  d.ExpectWholeData(1000);
  UInt64 total = 0;
  while (UInt32 n = d.Size()) {
    ASSERT_LE(n, 4096u);
    total += n;
    d.Consume(n);
  }
  EXPECT_EQ(total, UInt64(8) << 20);
}

}  // namespace
}  // namespace Filters
}  // namespace kyv
