/*
 * Pins the exact text JsonSerializer writes in its compact, pretty and compatible modes. The
 * constructor flags choose pretty layout, compatible number text and whether the serialiser opens
 * a root object itself. Values go in through chained Put and Start/End calls, and Flush closes
 * what is needed and returns a view of the text, which the tests compare or copy. Later sections
 * cover writing on after Flush, Reset, surplus End calls, WorkerVar input and reading the output
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Common/JsonSerializer.h"
#include "Common/WorkerVar.h"

using kyv::Int32;
using kyv::Int64;
using kyv::Int8;
using kyv::JsonSerializer;
using kyv::KeyValueSerializerBase;
using kyv::StringRef;
using kyv::UInt32;
using kyv::UInt64;
using kyv::WorkerVar;

namespace {

// The text of one value under key "v" in a root object.
template <typename Write>
std::string One(bool pretty, bool compatible, Write write) {
  // The third flag makes the serialiser open the root object, so write only has to add the member.
  JsonSerializer s(pretty, compatible, true);
  write(s);
  // The text is copied because the view from Flush must not outlive s.
  return s.Flush().ToStdString();
}

}  // namespace

TEST(JsonSerializerTest, ValueTextsByWriter) {
  using Fn = void (*)(KeyValueSerializerBase&);
  // Lambdas without captures convert to the plain function pointer, which lets the rows sit in a
  // constant table.
  const struct {
    Fn write;
    const char* plain;       // also the pretty writer's value text
    // Differs from plain only for doubles: 3.0 loses its ".0", 0.1234567 is rounded to six
    // significant digits, 1e300 gains a plus sign, and NaN and infinity are written as words.
    const char* compatible;
  } cases[] = {
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), 3.0); }, "3.0", "3"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), 0.0); }, "0.0", "0"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), 0.5); }, "0.5", "0.5"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), 2.5); }, "2.5", "2.5"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), -1.25); }, "-1.25", "-1.25"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), 0.1234567); }, "0.1234567", "0.123457"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), 1e300); }, "1e300", "1e+300"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), -4.0e15); }, "-4000000000000000.0", "-4000000000000000"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), Int32(-5)); }, "-5", "-5"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), UInt32(4294967295u)); }, "4294967295", "4294967295"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), Int64(-9223372036854775807LL - 1)); },
       "-9223372036854775808", "-9223372036854775808"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), UInt64(18446744073709551615ULL)); },
       "18446744073709551615", "18446744073709551615"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), Int8(-128)); }, "-128", "-128"},
      {[](KeyValueSerializerBase& s) { s.PutLong(StringRef("v"), -7L); }, "-7", "-7"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), true); }, "true", "true"},
      {[](KeyValueSerializerBase& s) { s.PutNull(StringRef("v")); }, "null", "null"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), "a\"b\\c/\b\f\n\r\t\x01\x1f\xc3\xa9"); },
       "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u001F\xc3\xa9\"", "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u001F\xc3\xa9\""},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), StringRef("n\0l", 3)); }, "\"n\\u0000l\"",
       "\"n\\u0000l\""},
      {[](KeyValueSerializerBase& s) { s.PutPair(StringRef("v"), Int32(1), Int32(-2)); }, "[1,-2]", "[1,-2]"},
      {[](KeyValueSerializerBase& s) { s.PutPair(StringRef("v"), 1.0, 0.5); }, "[1.0,0.5]", "[1,0.5]"},
      {[](KeyValueSerializerBase& s) { s.PutBytes(StringRef("v"), "\x01\xff", 2); }, "\"01ff\"", "\"01ff\""},
      // NaN and infinities have no JSON form: the plain writers write null.
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), std::nan("")); }, "null", "nan"},
      {[](KeyValueSerializerBase& s) { s.Put(StringRef("v"), std::numeric_limits<double>::infinity()); }, "null",
       "inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(One(false, false, c.write), std::string("{\"v\":") + c.plain + "}");
    EXPECT_EQ(One(false, true, c.write), std::string("{\"v\":") + c.compatible + "}");
    // Both flags are set on purpose: pretty output keeps the plain number text, so 3.0 stays "3.0"
    // even with compatible on.
    const std::string pretty = One(true, true, c.write);
    // The prefix is 11 characters: brace, newline, four spaces, the quoted key in three, colon and
    // space.
    EXPECT_EQ(pretty.substr(0, 11), "{\n    \"v\": ") << pretty;
    // Pretty output spreads arrays over several lines, so the pair rows match only on the prefix.
    if (std::string(c.plain).find('[') == std::string::npos) {
      EXPECT_EQ(pretty, std::string("{\n    \"v\": ") + c.plain + "\n}");
    }
  }
}

TEST(JsonSerializerTest, RootObjectCompactAndPretty) {
  JsonSerializer compact(false, false, true);
  compact.Put(StringRef("a"), Int32(1)).Put(StringRef("b"), true);
  EXPECT_EQ(compact.Flush(), StringRef("{\"a\":1,\"b\":true}"));

  JsonSerializer pretty(true, false, true);
  pretty.Put(StringRef("a"), Int32(1)).Put(StringRef("b"), true);
  EXPECT_EQ(pretty.Flush(), StringRef("{\n    \"a\": 1,\n    \"b\": true\n}"));

  JsonSerializer empty(false, false, true);
  // Flush closes the root even when nothing was put in it.
  EXPECT_EQ(empty.Flush(), StringRef("{}"));
}

TEST(JsonSerializerTest, NestingAndIntegerKeys) {
  JsonSerializer s(false, false, true);
  // JSON keys must be strings, so the integer key -5 is written in quotes while the value 7 is
  // not.
  s.StartObject(StringRef("o")).Put(Int32(-5), Int32(7)).EndObject();
  // Elements pass an empty key, which inside an array writes the bare value.
  s.StartArray(StringRef("a")).Put(StringRef(), Int32(1)).StartObject(StringRef()).EndObject().EndArray();
  s.StartArray(Int32(3)).EndArray();
  EXPECT_EQ(s.Flush(), StringRef("{\"o\":{\"-5\":7},\"a\":[1,{}],\"3\":[]}"));

  JsonSerializer p(true, false, true);
  p.StartArray(StringRef("a")).Put(StringRef(), Int32(1)).Put(StringRef(), Int32(2)).EndArray();
  EXPECT_EQ(p.Flush(), StringRef("{\n    \"a\": [\n        1,\n        2\n    ]\n}"));
}

TEST(JsonSerializerTest, FlushResetAndSecondRoot) {
  JsonSerializer s(false, false, true);
  s.Put(StringRef("a"), Int32(1));
  // A copy is taken because the later calls go on using the serialiser's own buffer.
  const std::string first = s.Flush().ToStdString();
  EXPECT_EQ(first, "{\"a\":1}");
  EXPECT_EQ(s.Flush().ToStdString(), first);  // closed only once
  // Data() is NUL-terminated just past Size(). The two Flush calls in this expression also need a
  // repeated Flush to leave the text unchanged.
  EXPECT_EQ(s.Flush().Data()[s.Flush().Size()], '\0');

  // A value after Flush opens a second root behind the first.
  s.Put(StringRef("b"), Int32(2));
  // The roots follow each other without a separator, so the result is two JSON texts in a row and
  // not one document.
  EXPECT_EQ(s.Flush(), StringRef("{\"a\":1}{\"b\":2}"));

  // Reset drops the earlier text and starts with a fresh root, so the next Put needs no
  // StartObject.
  s.Reset();
  s.Put(StringRef("c"), Int32(3));
  EXPECT_EQ(s.Flush(), StringRef("{\"c\":3}"));
}

TEST(JsonSerializerTest, WithoutRootTheCallerWritesIt) {
  JsonSerializer s(false, false, false);
  // With no automatic root, Flush has nothing to close and adds no braces.
  EXPECT_EQ(s.Flush(), StringRef());
  s.StartArray(StringRef()).Put(StringRef(), 1.5).EndArray();
  EXPECT_EQ(s.Flush(), StringRef("[1.5]"));
  // A key inside an array is written as a string element.
  JsonSerializer k(false, false, false);
  k.StartArray(StringRef()).Put(StringRef("key"), Int32(1)).EndArray();
  EXPECT_EQ(k.Flush(), StringRef("[\"key\",1]"));
}

TEST(JsonSerializerTest, UnbalancedEndsAreIgnored) {
  JsonSerializer s(false, false, true);
  s.EndObject().EndArray().EndObject();  // closes the root, then nothing is open
  s.EndArray();
  // A single pair of braces shows that neither the surplus ends nor Flush closed the root a second
  // time.
  EXPECT_EQ(s.Flush(), StringRef("{}"));
}

TEST(JsonSerializerTest, WorkerVarMembersIncludingTheEmptyKey) {
  WorkerVar dict = WorkerVar::NewDictionary();
  dict.Set(StringRef(""), 1);
  // Set after the empty key but written first: the integer key 2 comes out ahead of the string
  // keys.
  dict.Set(WorkerVar(2), WorkerVar("two"));
  dict.Set(StringRef("list"), WorkerVar::FromJSON("[1,2.5,null,{\"x\":false}]"));
  JsonSerializer s(false, false, true);
  // PutMembers writes into the object that is already open, whereas Put below nests the same
  // members under a key.
  s.PutMembers(dict);
  s.Put(StringRef("copy"), dict);
  EXPECT_EQ(s.Flush(), StringRef("{\"2\":\"two\",\"\":1,\"list\":[1,2.5,null,{\"x\":false}],"
                                 "\"copy\":{\"2\":\"two\",\"\":1,\"list\":[1,2.5,null,{\"x\":false}]}}"));
}

TEST(JsonSerializerTest, OutputReadsBackAsTheSameValue) {
  // The numbers survive the compatible form too: 3.25 needs only three significant digits, so
  // rounding to six loses nothing.
  WorkerVar value = WorkerVar::FromJSON(R"({"a":[1,-2,3.25,"x\ty",true,null],"b":{"c":{"d":[]}}})");
  for (bool pretty : {false, true}) {
    for (bool compatible : {false, true}) {
      // Without an automatic root the value itself is the whole text, which FromJSON can then
      // parse.
      JsonSerializer s(pretty, compatible, false);
      s.Put(StringRef(), value);
      const std::string text = s.Flush().ToStdString();
      WorkerVar back = WorkerVar::FromJSON(text);
      JsonSerializer again(false, false, false);
      again.Put(StringRef(), back);
      JsonSerializer direct(false, false, false);
      direct.Put(StringRef(), value);
      // Values are compared through their compact text, so the mode under test affects only the
      // trip through text and not the comparison.
      EXPECT_EQ(again.Flush(), direct.Flush()) << text;
    }
  }
}
