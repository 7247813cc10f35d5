/*
 * Checks an option set that is written through chained puts and read back as JSON from the same
 * object. The first read ends the writing, and values put later are not seen. A set built from
 * text, or opened from a value inside another set, is read-only and throws on writes. Fill builds
 * the sample that the typed-read, read-only and round-trip tests share, so a change to it moves
 * the key lists, counts and positions they expect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/Options/JSONOptionsBase.h"

using kyv::JSONOptionsBase;
using kyv::KeyValuePair;
using kyv::OptionsBase;
using kyv::StringRef;
using kyv::UInt32;

namespace {

std::vector<std::string> Keys(OptionsBase& options) {
  std::vector<std::string> keys;
  // Each key is copied into a string of its own, so the result compares by content and order with
  // a plain list of literals.
  for (StringRef key : options.GetKeys()) keys.push_back(key.ToStdString());
  return keys;
}

// A set holding one value of every kind.
void Fill(OptionsBase& o) {
  o.PutNumber("num", 2.5).PutString("str", "text").PutBool("yes", true);
  o.PutRect("box", kyv::PDF::Rect(0, 0, 612, 792));
  // The array is still open when the next statement starts again from o: puts go to the innermost
  // open container, so the order of Start and End calls alone decides the nesting.
  o.StartSubOptions("sub").PutNumber("depth", 1).StartSubArray("list");
  o.PutNumber("", 1).PutString("", "two").StartSubOptions("").PutBool("deep", false).EndSubOptions();
  o.EndSubArray().EndSubOptions();
}

}  // namespace

TEST(JSONOptionsBaseTest, NewSetReadsAsEmptyObject) {
  JSONOptionsBase options;
  EXPECT_TRUE(options.GetKeys().IsEmpty());
  EXPECT_EQ(options.GetSize(), 0u);
  EXPECT_EQ(options.GetJSONText(), StringRef("{}"));
  KeyValuePair pair = options.FindValue("missing");
  EXPECT_EQ(pair.m_val_type, kyv::kJsonNull);
  EXPECT_EQ(pair.key, StringRef("missing"));
}

TEST(JSONOptionsBaseTest, ValuesReadBackTyped) {
  JSONOptionsBase options;
  Fill(options);
  EXPECT_EQ(options.GetSize(), 5u);  // closes the root and counts what was written
  EXPECT_EQ(Keys(options), (std::vector<std::string>{"num", "str", "yes", "box", "sub"}));

  EXPECT_EQ(options.FindValue("num").GetDouble(), 2.5);
  EXPECT_EQ(options.FindValue("str").GetString(), StringRef("text"));
  EXPECT_TRUE(options.FindValue("yes").GetBool());

  // A rectangle is stored as an array of its four numbers, here 0, 0, 612 and 792, so index 2
  // reads 612 and index 3 reads 792.
  KeyValuePair box = options.FindValue("box");
  ASSERT_TRUE(box.IsArray());
  auto rect = options.OpenSubOptions(box);
  ASSERT_TRUE(rect);
  EXPECT_TRUE(rect.IsOwned());
  ASSERT_EQ(rect->GetSize(), 4u);
  EXPECT_EQ(rect->GetValueAt(2).GetDouble(), 612.0);
  KeyValuePair last = rect->GetValueAt(3);
  // The key of an array element is its index as text. The same text finds the element in GetValue
  // below, while a key that is no index, such as "x", gives null instead of an exception.
  EXPECT_EQ(last.key, StringRef("3"));
  EXPECT_EQ(last.GetUInt(), 792u);
  KeyValuePair by_text;
  rect->GetValue("1", by_text);
  EXPECT_EQ(by_text.GetDouble(), 0.0);
  rect->GetValue("x", by_text);
  EXPECT_TRUE(by_text.IsNull());
  EXPECT_TRUE(rect->GetValueAt(4).IsNull());

  auto sub = options.OpenSubOptions(options.FindValue("sub"));
  EXPECT_EQ(sub->FindValue("depth").GetDouble(), 1.0);
  auto list = sub->OpenSubOptions(sub->FindValue("list"));
  // Inside an array values go by position; their keys are not written.
  ASSERT_EQ(list->GetSize(), 3u);
  EXPECT_EQ(list->GetValueAt(0).GetDouble(), 1.0);
  EXPECT_EQ(list->GetValueAt(1).GetString(), StringRef("two"));
  EXPECT_TRUE(list->GetValueAt(2).m_val_type == kyv::kJsonObject);
  auto deep = list->OpenSubOptions(list->GetValueAt(2));
  EXPECT_FALSE(deep->FindValue("deep").GetBool());
}

TEST(JSONOptionsBaseTest, ValuesPutAfterTheFirstReadAreNotSeen) {
  JSONOptionsBase options;
  options.PutNumber("a", 1);
  // This read fixes the contents at one value. The put of b that follows does not throw, but it
  // reaches neither the lookup nor the text.
  EXPECT_EQ(options.GetSize(), 1u);
  options.PutNumber("b", 2);
  EXPECT_TRUE(options.FindValue("b").IsNull());
  EXPECT_EQ(options.GetJSONText(), StringRef("{\"a\":1.0}"));
}

TEST(JSONOptionsBaseTest, GetterOfAnotherKindThrows) {
  JSONOptionsBase options;
  options.PutNumber("n", 1).PutBool("b", true);
  const KeyValuePair number = options.FindValue("n");
  const KeyValuePair flag = options.FindValue("b");
  try {
    number.GetBool();
    FAIL();
  } catch (const kyv::Common::Exception& e) {
    // Message, condition, function, line and file are compared literally, so a change to what the
    // throwing check reports has to be matched here.
    EXPECT_STREQ(e.GetMessage(), "value must be a bool");
    EXPECT_STREQ(e.GetCondition(), "m_val_type == kJsonBool");
    EXPECT_STREQ(e.GetFunction(), "kyv::KeyValuePair::GetBool");
    EXPECT_EQ(e.GetLineNumber(), 124);
    EXPECT_STREQ(e.GetFileName(), "OptionSupport");
  }
  // All three getters run on the bool value, so each has to throw; one that returns reaches FAIL.
  const struct {
    void (*call)(const KeyValuePair&);
    const char* message;
  } cases[] = {
      {[](const KeyValuePair& p) { p.GetDouble(); }, "value must be a double"},
      {[](const KeyValuePair& p) { p.GetString(); }, "value must be a string"},
      {[](const KeyValuePair& p) { p.GetUInt(); }, "value must be a uint"},
  };
  for (const auto& c : cases) {
    try {
      c.call(flag);
      FAIL() << c.message;
    } catch (const kyv::Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), c.message);
    }
  }
}

TEST(JSONOptionsBaseTest, GetUIntTruncatesAndClamps) {
  // The fraction is dropped, so 7.9 gives 7; negative input gives 0, and 1e20 stops at 4294967295,
  // the largest UInt32. Without the clamp, converting a double that does not fit would be
  // undefined behaviour in C++.
  const struct {
    double in;
    UInt32 out;
  } cases[] = {{7.9, 7}, {-0.5, 0}, {-5, 0}, {4294967295.0, 4294967295u}, {1e20, 4294967295u}};
  for (const auto& c : cases) {
    KeyValuePair p;
    p.SetNumber(c.in);
    EXPECT_EQ(p.GetUInt(), c.out) << c.in;
  }
}

TEST(JSONOptionsBaseTest, ReadOnlySetsRefuseWrites) {
  JSONOptionsBase options;
  Fill(options);
  auto sub = options.OpenSubOptions(options.FindValue("sub"));
  // The opened set is handed out as an OptionsBase. The cast holds only as long as a JSON set
  // opens its sub-sets as JSONOptionsBase objects too.
  EXPECT_TRUE(static_cast<JSONOptionsBase*>(sub.Get())->IsReadOnly());

  const struct {
    void (*call)(OptionsBase&);
    const char* function;
    int line;
  } cases[] = {
      {[](OptionsBase& o) { o.PutNumber("x", 1); }, "kyv::JSONOptionsBase::PutNumber", 121},
      {[](OptionsBase& o) { o.PutString("x", "y"); }, "kyv::JSONOptionsBase::PutString", 132},
      {[](OptionsBase& o) { o.PutBool("x", true); }, "kyv::JSONOptionsBase::PutBool", 197},
      {[](OptionsBase& o) { o.PutRect("x", kyv::PDF::Rect()); }, "kyv::JSONOptionsBase::PutRect", 208},
      {[](OptionsBase& o) { o.StartSubOptions("x"); }, "kyv::JSONOptionsBase::StartSubOptions", 224},
      {[](OptionsBase& o) { o.StartSubArray("x"); }, "kyv::JSONOptionsBase::StartSubArray", 235},
      {[](OptionsBase& o) { o.EndSubOptions(); }, "kyv::JSONOptionsBase::EndSubOptions", 246},
      {[](OptionsBase& o) { o.EndSubArray(); }, "kyv::JSONOptionsBase::EndSubArray", 257},
  };
  // Starting and ending a container count as writes as well, so all eight calls must throw before
  // they change anything.
  for (const auto& c : cases) {
    try {
      c.call(*sub);
      FAIL() << c.function;
    } catch (const kyv::Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "Read-only JSONOptionBase Object!");
      EXPECT_STREQ(e.GetCondition(), "m_writer");
      EXPECT_STREQ(e.GetFunction(), c.function);
      EXPECT_EQ(e.GetLineNumber(), c.line);
    }
  }
  // Still just depth and list: no refused call left a trace.
  EXPECT_EQ(sub->GetSize(), 2u);
}

TEST(JSONOptionsBaseTest, RoundTripThroughJsonText) {
  JSONOptionsBase written;
  Fill(written);
  // The text gets a string of its own that outlives the set reading it, so the test does not
  // depend on whether the set keeps a reference to its input.
  const std::string text = written.GetJSONText().ToStdString();

  JSONOptionsBase read{StringRef(text)};
  EXPECT_TRUE(read.IsReadOnly());
  EXPECT_EQ(Keys(read), Keys(written));
  JSONOptionsBase copy;
  copy.CopyFrom(read);
  // Equal text shows that the copy kept key order, number format and nesting, not merely the
  // values.
  EXPECT_EQ(copy.GetJSONText().ToStdString(), text);

  // Text that is not JSON reads as an empty set.
  JSONOptionsBase broken{StringRef("{\"a\":")};
  EXPECT_EQ(broken.GetSize(), 0u);
  EXPECT_TRUE(broken.FindValue("a").IsNull());
}

TEST(JSONOptionsBaseTest, CopySkipsNullsAndCopiesArraysByPosition) {
  JSONOptionsBase source{StringRef(R"({"a":null,"b":[true,null,{"c":"d"},[1]],"e":{}})")};
  JSONOptionsBase target;
  target.CopyFrom(source);
  JSONOptionsBase expected;
  // The keys 0, 2 and 3 are the source positions, but an array writes no keys. The null at
  // position 1 is left out, so the object moves up to second place and [1] to third. The null
  // under a leaves no key at all, whereas the empty object e is kept.
  expected.StartSubArray("b").PutBool("0", true).StartSubOptions("2").PutString("c", "d").EndSubOptions();
  expected.StartSubArray("3").PutNumber("0", 1).EndSubArray().EndSubArray();
  expected.StartSubOptions("e").EndSubOptions();
  EXPECT_EQ(target.GetJSONText(), expected.GetJSONText());

  // An array set copies by index.
  JSONOptionsBase array{StringRef("[1,\"x\"]")};
  JSONOptionsBase from_array;
  from_array.CopyFrom(array);
  // The target's root is an object, so the positions of the source array become its keys "0" and
  // "1".
  EXPECT_EQ(from_array.FindValue("0").GetDouble(), 1.0);
  EXPECT_EQ(from_array.FindValue("1").GetString(), StringRef("x"));
}

TEST(JSONOptionsBaseTest, UnbalancedCallsStayReadable) {
  JSONOptionsBase extra_ends;
  // With just the root open, both End calls have nothing to close and must leave the root and its
  // value alone.
  extra_ends.PutNumber("a", 1).EndSubOptions().EndSubArray();
  EXPECT_EQ(extra_ends.FindValue("a").GetDouble(), 1.0);

  JSONOptionsBase left_open;
  // The root, s and l are all still open when FindValue reads, so the read itself has to close
  // them to get complete JSON.
  left_open.StartSubOptions("s").PutNumber("x", 2).StartSubArray("l").PutNumber("", 3);
  auto sub = left_open.OpenSubOptions(left_open.FindValue("s"));
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->FindValue("x").GetDouble(), 2.0);
}

TEST(JSONOptionsBaseTest, DeepCopyDoesNotRecurse) {
  std::string text;
  // With one stack frame or more per level, 100000 nested objects could exhaust the stack. The
  // final count is 1 because GetKeys lists the top level only.
  const int depth = 100000;
  for (int i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text.append(depth, '}');
  JSONOptionsBase source{StringRef(text)};
  JSONOptionsBase target;
  target.CopyFrom(source);
  EXPECT_EQ(target.GetKeys().Size(), 1u);
}
