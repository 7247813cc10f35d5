#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/JsonSerializer.h"
#include "Common/WorkerVar.h"
#include "support/RecordingSerializer.h"

using kyv::BinaryKeyValueSerializer;
using kyv::Int32;
using kyv::Int64;
using kyv::Int8;
using kyv::JsonSerializer;
using kyv::StringRef;
using kyv::UInt32;
using kyv::UInt64;
using kyv::UInt8;
using kyv::WorkerVar;
using Bytes = std::vector<UInt8>;

namespace {

Bytes BytesOf(const BinaryKeyValueSerializer& s) {
  const StringRef view = s.GetBytes();
  return Bytes(view.begin(), view.end());
}

Bytes DoubleBytes(double d) {
  UInt8 raw[8];
  std::memcpy(raw, &d, 8);
  return Bytes(raw, raw + 8);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One call of every kind, under string keys, integer keys and no key.
void WriteEverything(kyv::KeyValueSerializerBase& s) {
  s.Put(StringRef("cs"), "text");
  s.Put(StringRef("s"), StringRef("bytes"));
  s.PutBytes(StringRef("raw"), "\x00\x01", 2);
  s.Put(StringRef("d"), 1.5);
  s.PutNull(StringRef("n"));
  s.PutLong(StringRef("l"), -3L);
  s.Put(StringRef("i8"), Int8(-8));
  s.Put(StringRef("i32"), Int32(-32));
  s.Put(StringRef("i64"), Int64(-64));
  s.Put(StringRef("u32"), UInt32(32));
  s.Put(StringRef("u64"), UInt64(64));
  s.PutPair(StringRef("p"), Int32(1), Int32(2));
  s.PutPair(StringRef("pd"), 1.0, 2.0);
  s.Put(StringRef("t"), true);
  s.Put(StringRef("f"), false);
  s.StartObject(StringRef("o"));
  s.Put(Int32(5), "five");
  s.Put(Int32(70000), 2.5);
  s.PutNull(Int32(-1));
  s.PutLong(Int32(6), 6L);
  s.Put(Int32(7), Int8(7));
  s.Put(Int32(8), Int32(8));
  s.Put(Int32(9), Int64(9));
  s.Put(Int32(10), UInt32(10));
  s.Put(Int32(11), UInt64(11));
  s.PutPair(Int32(12), Int32(1), Int32(2));
  s.Put(Int32(13), true);
  s.StartArray(Int32(14));
  s.Put(StringRef(), Int32(1));
  s.EndArray();
  s.StartObject(Int32(-100000));
  s.EndObject();
  s.EndObject();
  s.Put(StringRef(std::string(300, 'k')), Int32(1));
}

}  // namespace

TEST(BinaryKeyValueSerializerTest, RecordLayouts) {
  BinaryKeyValueSerializer s;
  s.Put(Int32(7), Int32(1));
  EXPECT_EQ(BytesOf(s), (Bytes{21, 7, 0, 8, 1, 0, 0, 0}));

  s.Reset();
  s.Put(Int32(70000), true);
  EXPECT_EQ(BytesOf(s), (Bytes{22, 0x70, 0x11, 0x01, 0x00, 17}));

  s.Reset();
  s.Put(StringRef(), 1.0);
  EXPECT_EQ(BytesOf(s), Concat({{4}, DoubleBytes(1.0)}));

  s.Reset();
  s.Put(StringRef("ab"), "xy");
  s.Put(StringRef("k"), StringRef("z"));
  s.PutPair(StringRef(), 1.0, 2.0);
  s.EndObject();
  EXPECT_EQ(BytesOf(s), Concat({{19, 2, 'a', 'b', 1, 'x', 'y', 0},
                                {19, 1, 'k', 2, 1, 0, 0, 0, 'z'},
                                {13, 4},
                                DoubleBytes(1.0),
                                {4},
                                DoubleBytes(2.0),
                                {14, 16}}));

  s.Reset();
  s.Put(StringRef(std::string(300, 'q')), false);
  const Bytes long_key = BytesOf(s);
  ASSERT_EQ(long_key.size(), 306u);
  EXPECT_EQ(long_key[0], 20);
  EXPECT_EQ((Bytes(long_key.begin() + 1, long_key.begin() + 5)), (Bytes{0x2C, 0x01, 0, 0}));
  EXPECT_EQ(long_key.back(), 18);

  s.Reset();
  EXPECT_EQ(s.GetBytes().Data(), nullptr);
}

TEST(BinaryKeyValueSerializerTest, ReplayReproducesTheCalls) {
  BinaryKeyValueSerializer original;
  WriteEverything(original);
  BinaryKeyValueSerializer copy;
  original.Replay(copy);
  EXPECT_EQ(BytesOf(copy), BytesOf(original));

  // A 300-byte key reaches the target whole.
  kyv::test::RecordingSerializer recorder;
  BinaryKeyValueSerializer long_key;
  long_key.Put(StringRef(std::string(300, 'k')), Int32(4));
  long_key.Replay(recorder);
  ASSERT_EQ(recorder.calls.size(), 1u);
  EXPECT_EQ(recorder.calls[0], "int " + std::string(300, 'k') + " 4");

  // A stored snapshot replays the same.
  const StringRef bytes = original.GetBytes();
  BinaryKeyValueSerializer snapshot(bytes.Data(), bytes.Size());
  JsonSerializer from_snapshot(false, false, true);
  JsonSerializer direct(false, false, true);
  snapshot.Replay(from_snapshot);
  WriteEverything(direct);
  EXPECT_EQ(from_snapshot.Flush(), direct.Flush());
}

TEST(BinaryKeyValueSerializerTest, ReplayedWorkerVarMatchesDirectJson) {
  WorkerVar value = WorkerVar::FromJSON(R"({"a":[1,2.5,"s",null,true],"b":{"c":{}},"e":""})");
  value.Set(WorkerVar(3), WorkerVar(-4));
  BinaryKeyValueSerializer records;
  records.Put(StringRef("v"), value);
  JsonSerializer replayed(false, false, true);
  records.Replay(replayed);
  JsonSerializer direct(false, false, true);
  direct.Put(StringRef("v"), value);
  EXPECT_EQ(replayed.Flush(), direct.Flush());
}

TEST(BinaryKeyValueSerializerTest, MalformedRecordsAreNotReadPastTheirEnd) {
  const std::vector<Bytes> streams = {
      {2, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},  // string longer than the stream
      {20, 0x00, 0x00, 0x01, 0x00, 'k'},  // long key past the end
      {19, 9, 'a'},                        // short key past the end
      {1, 'n', 'o', 'n', 'u', 'l'},        // C text without its NUL
      {4, 0, 0},                           // truncated double
      {15, 19, 1, 'a', 8, 1, 0, 0, 0, 99, 0, 200},  // unknown bytes are skipped
  };
  for (const Bytes& b : streams) {
    BinaryKeyValueSerializer s(b.data(), static_cast<UInt32>(b.size()));
    kyv::test::RecordingSerializer recorder;
    s.Replay(recorder);
    StringRef view = s.GetBytes();
    UInt32 items = 0;
    while (!view.IsEmpty() && items < 100) {
      BinaryKeyValueSerializer::SkipItem(view);
      ++items;
    }
    EXPECT_TRUE(view.IsEmpty());
    StringRef group_view = s.GetBytes();
    const StringRef group = BinaryKeyValueSerializer::SkipGroup(group_view);
    EXPECT_LE(group.Size(), b.size());
  }
  const Bytes last = streams.back();
  BinaryKeyValueSerializer s(last.data(), static_cast<UInt32>(last.size()));
  kyv::test::RecordingSerializer recorder;
  s.Replay(recorder);
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"{ ", "int a 1"}));
}

TEST(BinaryKeyValueSerializerTest, GroupsSpanMatchingEnds) {
  BinaryKeyValueSerializer s;
  s.StartObject(StringRef("o")).StartArray(StringRef()).EndArray().EndObject().PutNull(StringRef());
  StringRef view = s.GetBytes();
  EXPECT_EQ(BinaryKeyValueSerializer::SkipItem(view).Size(), 3u);  // the key header
  EXPECT_EQ(BinaryKeyValueSerializer::SkipGroup(view).Size(), 4u);
  EXPECT_EQ(BinaryKeyValueSerializer::SkipGroup(view).Size(), 1u);
  EXPECT_TRUE(view.IsEmpty());
}

namespace {

void WriteRecord(BinaryKeyValueSerializer& s, Int32 y, bool with_array_change) {
  s.Put(StringRef("top"), Int32(1));
  s.StartObject(StringRef("o"));
  s.Put(StringRef("x"), Int32(1));
  s.Put(StringRef("y"), y);
  s.StartObject(StringRef("same"));
  s.Put(StringRef("z"), true);
  s.EndObject();
  s.EndObject();
  s.StartArray(StringRef("arr"));
  s.Put(StringRef(), Int32(1));
  s.Put(StringRef(), Int32(with_array_change ? 9 : 2));
  s.EndArray();
}

}  // namespace

TEST(BinaryKeyValueSerializerTest, ReduceToDifferences) {
  BinaryKeyValueSerializer a;
  BinaryKeyValueSerializer b;
  WriteRecord(a, 2, false);
  WriteRecord(b, 2, false);
  EXPECT_FALSE(BinaryKeyValueSerializer::ReduceToDifferences(a, b));
  EXPECT_TRUE(a.GetBytes().IsEmpty());
  EXPECT_TRUE(b.GetBytes().IsEmpty());

  // One nested member differs: each side keeps the enclosing object and that
  // member with its key.
  WriteRecord(a, 2, false);
  WriteRecord(b, 5, false);
  EXPECT_TRUE(BinaryKeyValueSerializer::ReduceToDifferences(a, b));
  BinaryKeyValueSerializer want_a;
  want_a.StartObject(StringRef("o")).Put(StringRef("y"), Int32(2)).EndObject();
  BinaryKeyValueSerializer want_b;
  want_b.StartObject(StringRef("o")).Put(StringRef("y"), Int32(5)).EndObject();
  EXPECT_EQ(BytesOf(a), BytesOf(want_a));
  EXPECT_EQ(BytesOf(b), BytesOf(want_b));

  // A differing array is kept whole.
  a.Reset();
  b.Reset();
  WriteRecord(a, 2, false);
  WriteRecord(b, 2, true);
  EXPECT_TRUE(BinaryKeyValueSerializer::ReduceToDifferences(a, b));
  BinaryKeyValueSerializer want_arr;
  want_arr.StartArray(StringRef("arr")).Put(StringRef(), Int32(1)).Put(StringRef(), Int32(9)).EndArray();
  EXPECT_EQ(BytesOf(b), BytesOf(want_arr));

  // Extra records on the second side alone still count as a difference.
  a.Reset();
  b.Reset();
  a.Put(StringRef("k"), Int32(1));
  b.Put(StringRef("k"), Int32(1));
  b.Put(StringRef("more"), Int32(2));
  EXPECT_TRUE(BinaryKeyValueSerializer::ReduceToDifferences(a, b));
  EXPECT_TRUE(a.GetBytes().IsEmpty());
  BinaryKeyValueSerializer want_more;
  want_more.Put(StringRef("more"), Int32(2));
  EXPECT_EQ(BytesOf(b), BytesOf(want_more));

  // Deeply nested objects are compared without recursion.
  a.Reset();
  b.Reset();
  for (int i = 0; i < 200000; ++i) {
    a.StartObject(StringRef("o"));
    b.StartObject(StringRef("o"));
  }
  a.Put(StringRef("v"), Int32(1));
  b.Put(StringRef("v"), Int32(2));
  for (int i = 0; i < 200000; ++i) {
    a.EndObject();
    b.EndObject();
  }
  EXPECT_TRUE(BinaryKeyValueSerializer::ReduceToDifferences(a, b));
  EXPECT_EQ(a.GetBytes().Size(), 200000u * 4 + 8 + 200000u);
}

TEST(BinaryKeyValueSerializerTest, FingerprintOfFourParts) {
  BinaryKeyValueSerializer s;
  const auto& empty = s.GetFingerprint();
  for (UInt8 b : empty.bytes) EXPECT_EQ(b, 0);

  s.Put(StringRef(), Int32(0x04030201));  // 5 bytes: 8, 1, 2, 3, 4
  const UInt8 stream[5] = {8, 1, 2, 3, 4};
  const UInt32 seed = 0x0B3F21C0u;
  const UInt32 parts[4] = {XXH32(stream, 2, seed), XXH32(stream + 2, 2, seed), XXH32(stream + 4, 1, seed), 0};
  const auto& print = s.GetFingerprint();
  for (int p = 0; p < 4; ++p) {
    UInt32 got = 0;
    for (int i = 0; i < 4; ++i) got |= static_cast<UInt32>(print.bytes[p * 4 + i]) << (8 * i);
    EXPECT_EQ(got, parts[p]) << p;
  }

  // Recomputed after a change, cached otherwise.
  const auto before = s.GetFingerprint();
  s.Put(StringRef(), true);
  EXPECT_NE(std::memcmp(before.bytes, s.GetFingerprint().bytes, 16), 0);
  BinaryKeyValueSerializer same;
  same.Put(StringRef(), Int32(0x04030201)).Put(StringRef(), true);
  EXPECT_EQ(std::memcmp(same.GetFingerprint().bytes, s.GetFingerprint().bytes, 16), 0);
}
