/*
 * Pins how the base serialiser reduces its many Put forms to a few basic ones. RecordingSerializer
 * logs the calls that arrive as short strings, so the expected lists show which form a value ends
 * up in and in what order. The last tests cover the null serialiser, which ignores its input, and
 * the forwarding wrapper, which passes calls to another serialiser until it is detached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/KeyValueSerializerWithImpl.h"
#include "Common/NullKeyValueSerializer.h"
#include "Common/UString.h"
#include "Common/WorkerVar.h"
#include "support/RecordingSerializer.h"

using kyv::Int32;
using kyv::Int64;
using kyv::Int8;
using kyv::KeyValueSerializerBase;
using kyv::StringRef;
using kyv::UInt32;
using kyv::UInt64;
using kyv::WorkerVar;
using kyv::test::RecordingSerializer;
using Calls = std::vector<std::string>;

namespace {

class Bytes final : public kyv::WorkerVarInner {
public:
  void GetByteRange(kyv::WorkerVarByteRange& out) const override {
    // The address is made up and must not be read through; the test needs only its number, 0x1234
    // or 4660.
    out.address = reinterpret_cast<const void*>(0x1234);
    out.size = 9;
  }
};

}  // namespace

TEST(KeyValueSerializerBaseTest, IntegerKeysBecomeDecimalText) {
  RecordingSerializer s;
  s.Put(Int32(-5), Int32(7));
  s.Put(Int32(12), 1.5);
  s.Put(Int32(0), true);
  // Spelled as a subtraction because 2147483648 by itself does not fit an int.
  s.PutNull(Int32(-2147483647 - 1));
  s.Put(Int32(3), "text");
  // The cast selects the text overload; a null pointer is then written as empty text.
  s.Put(Int32(4), static_cast<const char*>(nullptr));
  s.StartArray(Int32(8));
  s.EndArray();
  s.StartObject(Int32(9));
  s.EndObject();
  EXPECT_EQ(s.calls, (Calls{"int -5 7", "double 12 1.500000", "bool 0 true", "null -2147483648",
                            "string 3 text", "string 4 ", "[ 8", "]", "{ 9", "}"}));
}

TEST(KeyValueSerializerBaseTest, NumbersReduceToTheDoubleOrWiderForms) {
  RecordingSerializer s;
  s.Put(StringRef("i64"), Int64(-3));
  s.Put(StringRef("i8"), Int8(-4));
  // The base passes a long on as UInt64, so -1 is logged as 18446744073709551615. JsonSerializer,
  // by contrast, writes -7L as -7.
  s.PutLong(StringRef("l"), -1L);
  s.PutPair(StringRef("p"), 1.5, 2.5);
  s.PutPair(StringRef("q"), Int32(1), Int32(2));
  s.Put(StringRef("c"), "chars");
  s.Put(StringRef("std"), std::string("str"));
  s.Put(StringRef("u"), kyv::UString(StringRef("\xc3\xa9t\xc3\xa9")));
  // Two spaces in a row mean an empty key: a pair becomes an array of two elements without names.
  EXPECT_EQ(s.calls, (Calls{"double i64 -3.000000", "double i8 -4.000000", "uint64 l 18446744073709551615",
                            "[ p", "double  1.500000", "double  2.500000", "]", "[ q", "int  1", "int  2",
                            "]", "string c chars", "string std str", "string u \xc3\xa9t\xc3\xa9"}));
}

TEST(KeyValueSerializerBaseTest, BytesAsLowerCaseHex) {
  RecordingSerializer s;
  // The bytes show that leading zeros are kept and letters are lower case: 0x00, 0xAB, 0x10 give
  // 00ab10.
  const kyv::UInt8 bytes[] = {0x00, 0xAB, 0x10};
  s.PutBytes(StringRef("b"), bytes, 3);
  s.PutBytes(StringRef("e"), nullptr, 0);
  EXPECT_EQ(s.calls, (Calls{"string b 00ab10", "string e "}));
}

TEST(KeyValueSerializerBaseTest, WorkerVarsBecomeTheirParts) {
  WorkerVar dict = WorkerVar::NewDictionary();
  // Inserted before 2, yet written after it, since integer keys come out in rising order.
  dict.Set(WorkerVar(10), WorkerVar(1));
  dict.Set(WorkerVar(2), WorkerVar(nullptr));
  dict.Set(StringRef("b"), WorkerVar("x"));
  dict.Set(WorkerVar(1.5), WorkerVar(true));  // a key of another kind is skipped
  WorkerVar array = WorkerVar::NewArray();
  array.Append(WorkerVar(1));
  array.Append(WorkerVar(2.5));
  array.Append(WorkerVar());  // empty values write nothing
  dict.Set(StringRef("c"), array);
  // A byte range is written as an object with its address and size, not its contents.
  dict.Set(StringRef("d"), WorkerVar::MakeByteArray(new Bytes));
  dict.Set(StringRef("e"), WorkerVar(false));

  RecordingSerializer s;
  s.Put(StringRef("root"), dict);
  EXPECT_EQ(s.calls, (Calls{"{ root", "null 2", "int 10 1", "string b x", "[ c", "int  1", "double  2.500000",
                            "]", "{ d", "uint64 __kyv_ab_ptr 4660", "uint __kyv_ab_size 9", "}",
                            "bool e false", "}"}));
}

TEST(KeyValueSerializerBaseTest, StartObjectWithMembersLeavesTheObjectOpen) {
  WorkerVar dict = WorkerVar::NewDictionary();
  dict.Set(StringRef("a"), 1);
  RecordingSerializer s;
  s.StartObjectWithMembers(StringRef("o"), dict).Put(StringRef("extra"), true);
  // StartObjectWithMembers leaves the closing to the caller, which is what allows the extra member
  // above.
  s.EndObject();
  EXPECT_EQ(s.calls, (Calls{"{ o", "int a 1", "bool extra true", "}"}));
}

TEST(KeyValueSerializerBaseTest, NullSerializerIgnoresEverything) {
  kyv::NullKeyValueSerializer& null = kyv::GetNullSerializer();
  // Repeated calls hand out the same shared object.
  EXPECT_EQ(&null, &kyv::GetNullSerializer());
  WorkerVar dict = WorkerVar::FromJSON(R"({"a":[1,{"b":null}]})");
  EXPECT_EQ(&null.Put(StringRef("k"), dict), &null);
  EXPECT_EQ(&null.Put(Int32(1), 2.0), &null);
  EXPECT_EQ(&null.PutBytes(StringRef("k"), "ab", 2), &null);
  EXPECT_EQ(&null.StartObject(Int32(3)), &null);
  EXPECT_EQ(&null.EndObject(), &null);
  EXPECT_EQ(&null.Reset(), &null);
}

namespace {

class Forwarder : public kyv::KeyValueSerializerWithImpl {
public:
  // Stores only the address, so impl must stay alive until DetachImpl or the last forwarded call.
  void Use(KeyValueSerializerBase& impl) { m_impl = &impl; }
};

}  // namespace

TEST(KeyValueSerializerBaseTest, WithImplForwardsAndReturnsItself) {
  Forwarder forwarder;
  EXPECT_EQ(&forwarder.Put(StringRef("a"), 1), &forwarder);  // goes to the null serialiser

  RecordingSerializer back;
  forwarder.Use(back);
  WorkerVar array = WorkerVar::NewArray();
  array.Append(WorkerVar("x"));
  // The wrapper returns itself rather than the target, so chained calls keep passing through it.
  EXPECT_EQ(&forwarder.Put(Int32(-1), Int32(5)), &forwarder);
  EXPECT_EQ(&forwarder.Put(StringRef("w"), array), &forwarder);
  EXPECT_EQ(&forwarder.PutPair(StringRef("p"), Int32(1), Int32(2)), &forwarder);
  EXPECT_EQ(back.calls, (Calls{"int -1 5", "[ w", "string  x", "]", "[ p", "int  1", "int  2", "]"}));

  forwarder.DetachImpl();
  forwarder.Put(StringRef("gone"), true);
  // Still the 8 calls listed above: after the detach nothing reaches the old target.
  EXPECT_EQ(back.calls.size(), 8u);
}
