#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "Common/HashingSerializer.h"
#include "Common/WorkerVar.h"

using kyv::HashingSerializer;
using kyv::Int32;
using kyv::Int64;
using kyv::StringRef;
using kyv::UInt32;
using kyv::UInt64;
using kyv::WorkerVar;

namespace {

constexpr UInt32 kSeed = 0x0B3F21C0u;

UInt32 Expected(const std::vector<unsigned char>& bytes) { return XXH32(bytes.data(), bytes.size(), kSeed); }

template <typename T>
void AppendBytes(std::vector<unsigned char>& out, T value) {
  unsigned char raw[sizeof(T)];
  std::memcpy(raw, &value, sizeof(T));
  out.insert(out.end(), raw, raw + sizeof(T));
}

}  // namespace

TEST(HashingSerializerTest, NothingFedHashesToZero) {
  HashingSerializer s(false);
  EXPECT_EQ(s.GetHash(), 0u);
}

TEST(HashingSerializerTest, KeyThenValueBytes) {
  HashingSerializer s(false);
  s.Put(StringRef("a"), Int32(1));
  EXPECT_EQ(s.GetHash(), Expected({'a', 1, 0, 0, 0}));

  // Int64 goes through the double form, UInt64 is fed as the integer.
  HashingSerializer i64(false);
  i64.Put(StringRef("a"), Int64(5));
  std::vector<unsigned char> want{'a'};
  AppendBytes(want, 5.0);
  EXPECT_EQ(i64.GetHash(), Expected(want));

  HashingSerializer u64(false);
  u64.Put(StringRef("a"), UInt64(5));
  want = {'a'};
  AppendBytes(want, UInt64(5));
  EXPECT_EQ(u64.GetHash(), Expected(want));

  // Integer keys feed their four bytes; bools four bytes; chars sign-extended.
  HashingSerializer mixed(false);
  mixed.Put(Int32(258), true);
  mixed.PutChar(StringRef("c"), '\xff');
  want.clear();
  AppendBytes(want, Int32(258));
  AppendBytes(want, Int32(1));
  want.push_back('c');
  AppendBytes(want, Int32(-1));
  EXPECT_EQ(mixed.GetHash(), Expected(want));
}

TEST(HashingSerializerTest, KeysAndStructureCountUnlessValuesOnly) {
  auto hash = [](bool values_only, const char* key, bool wrap) {
    HashingSerializer s(values_only);
    if (wrap) s.StartObject(StringRef("o"));
    s.Put(StringRef(key), Int32(1));
    if (wrap) s.EndObject();
    return s.GetHash();
  };
  EXPECT_EQ(hash(true, "a", false), hash(true, "b", false));
  EXPECT_EQ(hash(true, "a", false), hash(true, "a", true));
  EXPECT_NE(hash(false, "a", false), hash(false, "b", false));
  EXPECT_NE(hash(false, "a", false), hash(false, "a", true));

  // Objects and arrays are told apart, and so are null and nothing.
  HashingSerializer obj(false);
  obj.StartObject(StringRef("k")).EndObject();
  HashingSerializer arr(false);
  arr.StartArray(StringRef("k")).EndArray();
  EXPECT_NE(obj.GetHash(), arr.GetHash());
  HashingSerializer null(false);
  null.PutNull(StringRef("k"));
  HashingSerializer key_only(false);
  key_only.Put(StringRef("k"), StringRef());
  EXPECT_NE(null.GetHash(), key_only.GetHash());
}

TEST(HashingSerializerTest, SameCallsSameHash) {
  const WorkerVar value = WorkerVar::FromJSON(R"({"a":[1,2.5,"s",null,true],"b":{"c":{}}})");
  HashingSerializer a(false);
  HashingSerializer b(false);
  a.Put(StringRef("v"), value);
  b.Put(StringRef("v"), WorkerVar::FromJSON(R"({"b":{"c":{}},"a":[1,2.5,"s",null,true]})"));
  EXPECT_EQ(a.GetHash(), b.GetHash());
  HashingSerializer c(false);
  c.Put(StringRef("v"), WorkerVar::FromJSON(R"({"a":[1,2.5,"s",null,false],"b":{"c":{}}})"));
  EXPECT_NE(a.GetHash(), c.GetHash());
}

TEST(HashingSerializerTest, HashIsCachedUntilReset) {
  HashingSerializer s(false);
  s.Put(StringRef("a"), Int32(1));
  const UInt32 first = s.GetHash();
  s.Put(StringRef("b"), Int32(2));
  EXPECT_EQ(s.GetHash(), first);

  s.Reset();
  EXPECT_EQ(s.GetHash(), 0u);
  s.Put(StringRef("b"), Int32(2));
  EXPECT_EQ(s.GetHash(), Expected({'b', 2, 0, 0, 0}));
}

// Values are gathered before they reach the hash; however many there are and
// however a long string falls across what is gathered, the digest is that of
// the bytes in their order.
TEST(HashingSerializerTest, LongFeedsOfMixedSizesHashAsTheirBytes) {
  const std::string long_text(300, 'x');
  for (int count : {1, 15, 16, 17, 40, 200}) {
    HashingSerializer s(false);
    std::vector<unsigned char> want;
    for (int i = 0; i < count; ++i) {
      s.Put(StringRef("k"), Int32(i));
      want.push_back('k');
      AppendBytes(want, Int32(i));
      s.Put(StringRef("u"), UInt64(i) << 33);
      want.push_back('u');
      AppendBytes(want, UInt64(i) << 33);
      if (i % 7 == 3) {
        s.Put(StringRef("t"), StringRef(long_text.data(), UInt32(long_text.size() - i)));
        want.push_back('t');
        want.insert(want.end(), long_text.begin(), long_text.end() - i);
      }
    }
    EXPECT_EQ(s.GetHash(), Expected(want)) << count << " rounds";
  }
}
