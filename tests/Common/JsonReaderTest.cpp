/*
 * Pins how JsonReader parses a text and how callers read the result. A reader is built from a
 * StringRef, then its parse state is checked and members or elements are fetched into a
 * JsonTypedValue. When that value holds an object or array, its node is the input for a second
 * reader, which treats the node as its own root. Lookups that do not match give kJsonNull or
 * false, and the tests rely on this for wrong root kinds and failed parses as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "Common/JsonReader.h"

using kyv::JsonReader;
using kyv::JsonTypedValue;
using kyv::StringRef;

TEST(JsonReaderTest, EmptyObjectHasNoMembers) {
  JsonReader reader(StringRef("{}"));
  EXPECT_FALSE(reader.HasParseError());
  EXPECT_TRUE(reader.IsRootObject());
  EXPECT_FALSE(reader.IsRootArray());
  EXPECT_EQ(reader.GetRootSize(), 0u);
  EXPECT_TRUE(reader.GetMemberNames().IsEmpty());
}

TEST(JsonReaderTest, ParseErrorsAreReportedAtAnyOffset) {
  struct Case {
    const char* text;
    const char* message;
    // Counted from the start of the text. In [1,] the closing bracket at 3 is reported, since a
    // value had to follow the comma; the unclosed string is reported at its end, 4.
    kyv::UInt32 offset;
  };
  const Case cases[] = {
      // An error at offset 0 is still an error.
      {"", "The document is empty.", 0},
      {"x", "Invalid value.", 0},
      {"   ", "The document is empty.", 3},
      {"{} 1", "The document root must not follow by other values.", 3},
      {"{\"a\" 1}", "Missing a colon after a name of object member.", 5},
      {"[1,]", "Invalid value.", 3},
      {"[1 2]", "Missing a comma or ']' after an array element.", 3},
      {"\"abc", "Missing a closing quotation mark in string.", 4},
      {"{\"a\":NaN}", "Invalid value.", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonReader reader{StringRef(c.text)};
    EXPECT_TRUE(reader.HasParseError());
    ASSERT_NE(reader.GetParseErrorText(), nullptr);
    EXPECT_STREQ(reader.GetParseErrorText(), c.message);
    EXPECT_EQ(reader.GetParseErrorOffset(), c.offset);
    // After a failed parse the reader acts as if it had no root: neither kind matches, the size is
    // 0 and lookups give kJsonNull.
    EXPECT_FALSE(reader.IsRootObject());
    EXPECT_FALSE(reader.IsRootArray());
    EXPECT_EQ(reader.GetRootSize(), 0u);
    JsonTypedValue v;
    EXPECT_EQ(reader.GetMember("a", v), kyv::kJsonNull);
    EXPECT_EQ(reader.GetAt(0, v), kyv::kJsonNull);
  }
}

TEST(JsonReaderTest, GoodTextHasNoErrorText) {
  JsonReader reader(StringRef("[1]"));
  EXPECT_FALSE(reader.HasParseError());
  // The null text is what marks success, because offset 0 is also a valid error position.
  EXPECT_EQ(reader.GetParseErrorText(), nullptr);
  EXPECT_EQ(reader.GetParseErrorOffset(), 0u);
}

TEST(JsonReaderTest, TypedMembers) {
  JsonReader reader(StringRef(
      R"({"n":null,"t":true,"f":false,"o":{"x":1},"a":[1,2],"s":"hi","i":5,"d":5.0,"big":3000000000,"neg":-7})"));
  ASSERT_TRUE(reader.IsRootObject());
  EXPECT_EQ(reader.GetRootSize(), 10u);

  JsonTypedValue v;
  EXPECT_EQ(reader.GetMember("n", v), kyv::kJsonNull);
  // A stored null and a missing name give the same result, so this return value cannot tell them
  // apart.
  EXPECT_EQ(reader.GetMember("missing", v), kyv::kJsonNull);
  EXPECT_EQ(reader.GetMember("t", v), kyv::kJsonBool);
  EXPECT_TRUE(v.Bool());
  EXPECT_EQ(reader.GetMember("f", v), kyv::kJsonBool);
  EXPECT_FALSE(v.Bool());
  EXPECT_EQ(reader.GetMember("s", v), kyv::kJsonString);
  EXPECT_EQ(v.String(), StringRef("hi"));
  // 3000000000 is above the Int32 maximum of 2147483647 but still reads as an exact double.
  EXPECT_EQ(reader.GetMember("big", v), kyv::kJsonNumber);
  EXPECT_EQ(v.Number(), 3000000000.0);

  ASSERT_EQ(reader.GetMember("o", v), kyv::kJsonObject);
  JsonReader inner(v.Node());
  EXPECT_TRUE(inner.IsRootObject());
  kyv::Int32 x = 0;
  EXPECT_TRUE(inner.GetInt("x", x));
  EXPECT_EQ(x, 1);

  ASSERT_EQ(reader.GetMember("a", v), kyv::kJsonArray);
  // GetAt below overwrites v while this reader is in use, so a reader made from a node must not
  // depend on the JsonTypedValue that supplied it.
  JsonReader array(v.Node());
  ASSERT_TRUE(array.IsRootArray());
  EXPECT_EQ(array.GetRootSize(), 2u);
  EXPECT_EQ(array.GetAt(1, v), kyv::kJsonNumber);
  EXPECT_EQ(v.Number(), 2.0);
  // Indices past the end are refused, not read.
  EXPECT_EQ(array.GetAt(2, v), kyv::kJsonNull);
  // The largest UInt32 index would turn into -1 if it were ever handled as a signed number.
  EXPECT_EQ(array.GetAt(0xFFFFFFFFu, v), kyv::kJsonNull);
  // Member access on an array root and element access on an object root.
  EXPECT_EQ(array.GetMember("x", v), kyv::kJsonNull);
  EXPECT_EQ(reader.GetAt(0, v), kyv::kJsonNull);
}

TEST(JsonReaderTest, TypedGettersWantTheStoredForm) {
  // The spelling in the text decides the stored form: 5 is an integer and GetDouble refuses it,
  // while 5.0 and 1e2 are doubles, whole or not. 5000000000 does not fit Int32, so only GetInt64
  // takes it.
  JsonReader reader(StringRef(R"({"i":5,"d":5.0,"e":1e2,"b":true,"s":"x","l":5000000000})"));
  double d = 0;
  EXPECT_FALSE(reader.GetDouble("i", d));
  EXPECT_TRUE(reader.GetDouble("d", d));
  EXPECT_EQ(d, 5.0);
  EXPECT_TRUE(reader.GetDouble("e", d));
  EXPECT_EQ(d, 100.0);

  kyv::Int32 i = 0;
  EXPECT_TRUE(reader.GetInt("i", i));
  EXPECT_EQ(i, 5);
  EXPECT_FALSE(reader.GetInt("d", i));
  EXPECT_FALSE(reader.GetInt("l", i));
  kyv::Int64 l = 0;
  EXPECT_TRUE(reader.GetInt64("l", l));
  EXPECT_EQ(l, 5000000000LL);

  bool b = false;
  EXPECT_TRUE(reader.GetBool("b", b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(reader.GetBool("i", b));

  StringRef s;
  EXPECT_TRUE(reader.GetString("s", s));
  EXPECT_EQ(s, StringRef("x"));
  EXPECT_FALSE(reader.GetString("missing", s));
}

TEST(JsonReaderTest, MemberNamesInOrderCutAtNul) {
  // The middle key decodes to three characters with a NUL in the middle. GetMemberNames lists it
  // as "a", while lookups use the full three characters.
  JsonReader reader(StringRef(R"({"b":1,"a\u0000z":2,"b":3})"));
  const auto names = reader.GetMemberNames();
  ASSERT_EQ(names.Size(), 3u);
  EXPECT_EQ(names.Data()[0], StringRef("b"));
  EXPECT_EQ(names.Data()[1], StringRef("a"));
  EXPECT_EQ(names.Data()[2], StringRef("b"));

  // The first member of a name wins; names compare with their full length.
  JsonTypedValue v;
  reader.GetMember("b", v);
  EXPECT_EQ(v.Number(), 1.0);
  EXPECT_FALSE(reader.HasMember("a"));
  EXPECT_TRUE(reader.HasMember(StringRef("a\0z", 3)));
}

TEST(JsonReaderTest, LongTextsAndStringsAreCopied) {
  std::string text = "{\"k\":\"" + std::string(1000, 'q') + "\"}";
  // Braces are needed: with parentheses this line would declare a function taking a StringRef
  // named text.
  JsonReader reader{StringRef(text)};
  text.assign(text.size(), ' ');  // the reader must not depend on the caller's text
  StringRef s;
  ASSERT_TRUE(reader.GetString("k", s));
  EXPECT_EQ(s.Size(), 1000u);
  EXPECT_EQ(s[999], 'q');
}

TEST(JsonReaderTest, DeepNestingParsesWithoutRecursion) {
  // A parser that calls itself per level would exhaust the stack long before a million open
  // brackets.
  const int depth = 1000000;
  std::string text(depth, '[');
  text.append(depth, ']');
  JsonReader reader{StringRef(text)};
  EXPECT_FALSE(reader.HasParseError());
  EXPECT_TRUE(reader.IsRootArray());

  std::string objects;
  for (int i = 0; i < 200000; ++i) objects += "{\"a\":";
  objects += "1";
  objects.append(200000, '}');
  JsonReader nested{StringRef(objects)};
  EXPECT_TRUE(nested.IsRootObject());

  // Unbalanced: fails cleanly.
  JsonReader broken{StringRef(std::string(depth, '['))};
  // The temporary string is already destroyed here, so the error state must not point into it.
  EXPECT_TRUE(broken.HasParseError());
}
