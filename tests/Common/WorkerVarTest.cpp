#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Common/WorkerVar.h"

using kyv::Int32;
using kyv::StringRef;
using kyv::UInt32;
using kyv::WorkerVar;

namespace {

std::vector<std::string> KeyTexts(const WorkerVar& dict) {
  std::vector<std::string> keys;
  for (const auto& entry : *dict.GetDictionary()) {
    if (entry.first.GetType() == WorkerVar::kInt) {
      keys.push_back(std::to_string(entry.first.AsInt()));
    } else {
      keys.push_back(entry.first.AsString());
    }
  }
  return keys;
}

bool Equivalent(const WorkerVar& a, const WorkerVar& b) { return !(a < b) && !(b < a); }

}  // namespace

TEST(WorkerVarTest, ScalarsAndTheirReadings) {
  EXPECT_EQ(WorkerVar().GetType(), WorkerVar::kEmpty);
  EXPECT_EQ(WorkerVar(nullptr).GetType(), WorkerVar::kNull);
  EXPECT_TRUE(WorkerVar(true).AsBool());
  EXPECT_FALSE(WorkerVar(1).AsBool());
  EXPECT_EQ(WorkerVar(7).AsInt(), 7);
  EXPECT_EQ(WorkerVar(7).AsDouble(), 7.0);
  EXPECT_EQ(WorkerVar(2.5).AsDouble(), 2.5);
  EXPECT_EQ(WorkerVar("x").AsInt(), 0);
  EXPECT_EQ(WorkerVar(3).AsString(), "");
  EXPECT_EQ(WorkerVar(std::string("hi")).AsString(), "hi");
  EXPECT_EQ(WorkerVar("hi").AsStringRef(), StringRef("hi"));
  EXPECT_EQ(WorkerVar(1).GetMember("a").GetType(), WorkerVar::kEmpty);
  EXPECT_EQ(WorkerVar(1).Size(), 0u);
  EXPECT_EQ(WorkerVar(1).AsArray(), nullptr);
}

TEST(WorkerVarTest, AsIntRoundsHalfToEvenAndClamps) {
  const struct {
    double in;
    Int32 out;
  } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.4, 2}, {-0.6, -1}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}};
  for (const auto& c : cases) EXPECT_EQ(WorkerVar(c.in).AsInt(), c.out) << c.in;
}

TEST(WorkerVarTest, CopiesSharePayloadAndSeeChanges) {
  WorkerVar dict = WorkerVar::NewDictionary();
  WorkerVar copy = dict;
  EXPECT_TRUE(copy.SharesPayloadWith(dict));
  EXPECT_EQ(copy.GetSerial(), dict.GetSerial());
  copy.Set(StringRef("a"), 1);
  EXPECT_EQ(dict.GetMember("a").AsInt(), 1);

  WorkerVar other = WorkerVar::NewDictionary();
  EXPECT_FALSE(other.SharesPayloadWith(dict));
  EXPECT_NE(other.GetSerial(), dict.GetSerial());
  EXPECT_FALSE(WorkerVar(1).SharesPayloadWith(WorkerVar(1)));

  WorkerVar clone = WorkerVar::CloneDictionary(dict);
  EXPECT_FALSE(clone.SharesPayloadWith(dict));
  clone.Set(StringRef("b"), 2);
  EXPECT_FALSE(dict.HasMember("b"));
  // The entries themselves are shared.
  WorkerVar inner = WorkerVar::NewArray();
  dict.Set(StringRef("arr"), inner);
  WorkerVar clone2 = WorkerVar::CloneDictionary(dict);
  EXPECT_TRUE(clone2.GetMember("arr").SharesPayloadWith(inner));

  // Self-assignment keeps the value alive.
  WorkerVar& self = copy;
  copy = self;
  EXPECT_EQ(copy.GetMember("a").AsInt(), 1);
}

TEST(WorkerVarTest, PayloadDiesWithLastReference) {
  WorkerVar a("text");
  const kyv::WorkerVarInner* payload = a.GetPayload();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->GetRefCount(), 1);
  {
    WorkerVar b = a;
    EXPECT_EQ(payload->GetRefCount(), 2);
  }
  EXPECT_EQ(payload->GetRefCount(), 1);
  WorkerVar moved = std::move(a);
  EXPECT_EQ(payload->GetRefCount(), 1);
  EXPECT_EQ(a.GetType(), WorkerVar::kEmpty);
}

TEST(WorkerVarTest, ArraysGrowShrinkAndGuardTheirEnd) {
  WorkerVar array = WorkerVar::NewArray();
  array.Set(3u, WorkerVar(9));
  EXPECT_EQ(array.Size(), 4u);
  EXPECT_EQ(array.GetAt(0).GetType(), WorkerVar::kEmpty);
  EXPECT_EQ(array.GetAt(3).AsInt(), 9);
  array.Set(1u, std::string("s"));
  EXPECT_EQ(array.GetAt(1).AsString(), "s");
  array.Resize(2);
  EXPECT_EQ(array.Size(), 2u);
  EXPECT_EQ(array.GetAt(5).GetType(), WorkerVar::kEmpty);
  EXPECT_EQ(array.GetAt(0xFFFFFFFFu).GetType(), WorkerVar::kEmpty);
  array.Append(WorkerVar(true));
  EXPECT_TRUE(array.GetAt(2).AsBool());
  // An element can be stored into a later slot of its own array.
  array.Set(40u, array.GetAt(2));
  EXPECT_TRUE(array.GetAt(40).AsBool());

  WorkerVar made(5);
  made.MakeArray();
  EXPECT_EQ(made.GetType(), WorkerVar::kArray);
  EXPECT_EQ(made.Size(), 0u);
  // Writing into the wrong kind does nothing.
  WorkerVar dict = WorkerVar::NewDictionary();
  dict.Set(0u, WorkerVar(1));
  dict.Resize(3);
  EXPECT_EQ(dict.GetMemberCount(), 0u);
}

TEST(WorkerVarTest, DictionaryOrderIntegersBeforeStrings) {
  WorkerVar dict = WorkerVar::NewDictionary();
  dict.Set(WorkerVar(10), WorkerVar(1));
  dict.Set(StringRef("b"), WorkerVar(2));
  dict.Set(WorkerVar(2), WorkerVar(3));
  dict.Set(StringRef("ab"), WorkerVar(4));
  dict.Set(StringRef("a"), WorkerVar(5));
  EXPECT_EQ(KeyTexts(dict), (std::vector<std::string>{"2", "10", "a", "ab", "b"}));

  WorkerVar values = dict.Values();
  ASSERT_EQ(values.Size(), 5u);
  EXPECT_EQ(values.GetAt(0).AsInt(), 3);
  EXPECT_EQ(values.GetAt(4).AsInt(), 2);
  WorkerVar keys = dict.GetKeys();
  EXPECT_EQ(keys.GetAt(2).AsString(), "a");
  EXPECT_EQ(WorkerVar(1).Values().Size(), 0u);

  // Insert or assign: the key count stays.
  dict.Set(StringRef("a"), WorkerVar(6));
  dict.Set(WorkerVar("a"), WorkerVar(7));
  EXPECT_EQ(dict.GetMemberCount(), 5u);
  EXPECT_EQ(dict.GetMember(WorkerVar("a")).AsInt(), 7);
  EXPECT_EQ(dict.GetMember(WorkerVar(2.0)).AsInt(), 3);  // numbers compare by value

  dict.Set(StringRef("n"), WorkerVar(nullptr));
  EXPECT_TRUE(dict.HasMember("n"));
  EXPECT_FALSE(dict.HasMember("zz"));
  dict.Remove("n");
  EXPECT_FALSE(dict.HasMember("n"));
}

TEST(WorkerVarTest, ValueOrdering) {
  WorkerVar s1("same");
  WorkerVar s2("same");
  EXPECT_TRUE(Equivalent(s1, s2));
  EXPECT_TRUE(Equivalent(s1, WorkerVar(s1)));
  EXPECT_TRUE(WorkerVar("ab") < WorkerVar("abc"));
  EXPECT_TRUE(WorkerVar("abc") < WorkerVar("b"));
  EXPECT_TRUE(WorkerVar("\x7f") < WorkerVar("\x80"));  // bytes compare unsigned

  EXPECT_TRUE(WorkerVar(1) < WorkerVar(1.5));
  EXPECT_TRUE(Equivalent(WorkerVar(2), WorkerVar(2.0)));
  EXPECT_TRUE(WorkerVar(false) < WorkerVar(true));
  EXPECT_TRUE(Equivalent(WorkerVar(), WorkerVar()));
  EXPECT_TRUE(WorkerVar() < WorkerVar(nullptr));
  EXPECT_TRUE(WorkerVar(true) < WorkerVar(0));
  EXPECT_TRUE(WorkerVar(1e300) < WorkerVar(""));

  // Containers order by creation.
  WorkerVar first = WorkerVar::NewArray();
  WorkerVar second = WorkerVar::NewArray();
  EXPECT_TRUE(first < second);
  EXPECT_FALSE(second < first);
  EXPECT_TRUE(WorkerVar("zzz") < first);
}

TEST(WorkerVarTest, FromJSONBuildsTypedValues) {
  WorkerVar v = WorkerVar::FromJSON(
      R"({"a":1,"b":2.5,"c":null,"d":true,"e":"text","big":3000000000,"max":2147483647,"nz":-0.0,"x":1,"x":2,"arr":[1,[2],{"k":"v"}]})");
  ASSERT_EQ(v.GetType(), WorkerVar::kDictionary);
  EXPECT_EQ(v.GetMember("a").GetType(), WorkerVar::kInt);
  EXPECT_EQ(v.GetMember("b").GetType(), WorkerVar::kDouble);
  EXPECT_EQ(v.GetMember("c").GetType(), WorkerVar::kNull);
  EXPECT_EQ(v.GetMember("d").GetType(), WorkerVar::kBool);
  EXPECT_EQ(v.GetMember("e").AsString(), "text");
  EXPECT_EQ(v.GetMember("big").GetType(), WorkerVar::kDouble);
  EXPECT_EQ(v.GetMember("max").GetType(), WorkerVar::kInt);
  EXPECT_EQ(v.GetMember("max").AsInt(), 2147483647);
  EXPECT_EQ(v.GetMember("nz").GetType(), WorkerVar::kInt);
  EXPECT_EQ(v.GetMember("nz").AsInt(), 0);
  EXPECT_EQ(v.GetMember("x").AsInt(), 1);  // the first occurrence wins
  EXPECT_EQ(v.GetMemberCount(), 10u);

  WorkerVar arr = v.GetMember("arr");
  ASSERT_EQ(arr.Size(), 3u);
  EXPECT_EQ(arr.GetAt(0).AsInt(), 1);
  EXPECT_EQ(arr.GetAt(1).GetAt(0).AsInt(), 2);
  EXPECT_EQ(arr.GetAt(2).GetMember("k").AsString(), "v");

  WorkerVar top = WorkerVar::FromJSON("[true,null]");
  ASSERT_EQ(top.GetType(), WorkerVar::kArray);
  EXPECT_EQ(top.GetAt(1).GetType(), WorkerVar::kNull);
}

TEST(WorkerVarTest, FromJSONOfScalarsAndBadTextGivesTheText) {
  const char* error = nullptr;
  UInt32 offset = 99;
  WorkerVar number = WorkerVar::FromJSON("42", &error, &offset);
  EXPECT_EQ(number.GetType(), WorkerVar::kString);
  EXPECT_EQ(number.AsString(), "42");
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(offset, 99u);

  WorkerVar bad = WorkerVar::FromJSON("{\"a\":", &error, &offset);
  EXPECT_EQ(bad.AsString(), "{\"a\":");
  EXPECT_STREQ(error, "Invalid value.");
  EXPECT_EQ(offset, 5u);

  // An error at the very start is reported too.
  error = nullptr;
  WorkerVar empty = WorkerVar::FromJSON("", &error, &offset);
  EXPECT_EQ(empty.GetType(), WorkerVar::kString);
  EXPECT_STREQ(error, "The document is empty.");
  EXPECT_EQ(offset, 0u);

  // Null out-parameters are allowed.
  EXPECT_EQ(WorkerVar::FromJSON("]").AsString(), "]");
}

TEST(WorkerVarTest, MemberNamesWithNulUseTheTextBeforeIt) {
  WorkerVar v = WorkerVar::FromJSON(R"({"a\u0000b":1,"a":2})");
  EXPECT_EQ(v.GetMemberCount(), 1u);
  // Looked up by the cut name, which finds the member named exactly "a".
  EXPECT_EQ(v.GetMember("a").AsInt(), 2);
}

TEST(WorkerVarTest, DeeplyNestedValuesBuildAndDieWithoutRecursion) {
  const int depth = 200000;
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\":[";
  for (int i = 0; i < depth; ++i) text += "]}";
  {
    WorkerVar v = WorkerVar::FromJSON(text);
    ASSERT_EQ(v.GetType(), WorkerVar::kDictionary);
    WorkerVar level = v;
    for (int i = 0; i < 10; ++i) level = level.GetMember("a").GetAt(0);
    EXPECT_EQ(level.GetType(), WorkerVar::kDictionary);
  }  // the whole chain is released here

  // Built by hand, and released on another thread.
  WorkerVar chain = WorkerVar::NewArray();
  WorkerVar tail = chain;
  for (int i = 0; i < depth; ++i) {
    WorkerVar next = WorkerVar::NewArray();
    tail.Append(next);
    tail = next;
  }
  tail = WorkerVar();
  std::thread([c = std::move(chain)]() mutable { c = WorkerVar(); }).join();
}

namespace {

class Bytes final : public kyv::WorkerVarInner {
public:
  void GetByteRange(kyv::WorkerVarByteRange& out) const override {
    out.address = m_data;
    out.size = sizeof m_data;
  }
  char m_data[5] = {1, 2, 3, 4, 5};
};

}  // namespace

TEST(WorkerVarTest, ByteArraysReportTheirPayloadsRange) {
  Bytes* bytes = new Bytes;
  WorkerVar v = WorkerVar::MakeByteArray(bytes);
  EXPECT_EQ(v.GetType(), WorkerVar::kByteArray);
  EXPECT_EQ(v.GetByteRangeAddress(), bytes->m_data);
  EXPECT_EQ(v.GetByteRangeSize(), 5u);
  EXPECT_EQ(WorkerVar("x").GetByteRangeSize(), 0u);
  EXPECT_EQ(WorkerVar(1).GetByteRangeAddress(), nullptr);
}
