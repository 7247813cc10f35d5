#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Common/StringStream.h"
#include "Common/WorkerVar.h"
#include "Common/WorkerVarJsonWriter.h"

using kyv::StdStringStream;
using kyv::StringRef;
using kyv::WorkerVar;

namespace {

std::string Compact(const WorkerVar& v) {
  StdStringStream sink;
  return kyv::ToJSON(v, sink, false).ToStdString();
}

std::string Pretty(const WorkerVar& v) {
  StdStringStream sink;
  return kyv::ToJSON(v, sink, true).ToStdString();
}

class Bytes final : public kyv::WorkerVarInner {
public:
  void GetByteRange(kyv::WorkerVarByteRange& out) const override {
    out.address = "abc";
    out.size = 3;
  }
};

}  // namespace

TEST(WorkerVarJsonWriterTest, ScalarTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    WorkerVar value;
    const char* text;
  } cases[] = {
      {WorkerVar(), "null"},
      {WorkerVar(nullptr), "null"},
      {WorkerVar(true), "true"},
      {WorkerVar(false), "false"},
      {WorkerVar(-5), "-5"},
      {WorkerVar(2147483647), "2147483647"},
      {WorkerVar(3.0), "3"},
      {WorkerVar(-2.0), "-2"},
      {WorkerVar(2.5), "2.5"},
      {WorkerVar(0.1), "0.1"},
      {WorkerVar(0.1234567), "0.123457"},
      {WorkerVar(-0.0), "0"},
      {WorkerVar(1e15), "1000000000000000"},
      {WorkerVar(1e20), "1e+20"},
      {WorkerVar(std::nan("")), "NaN"},
      {WorkerVar(inf), "Inf"},
      {WorkerVar(-inf), "-Inf"},
      {WorkerVar("plain"), "\"plain\""},
      {WorkerVar(""), "\"\""},
      {WorkerVar::MakeByteArray(new Bytes), "{\"type\":\"arraybuf\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Compact(c.value), c.text);
    EXPECT_EQ(Pretty(c.value), c.text);
  }
}

TEST(WorkerVarJsonWriterTest, StringEscapes) {
  const std::string raw("q\"b\\s/t\tn\nr\rf\fb\bz");
  EXPECT_EQ(Compact(WorkerVar(raw)), "\"q\\\"b\\\\s/t\\tn\\nr\\rf\\fb\\bz\"");
  // NUL is dropped, other control bytes as lower-case \u00xx, high bytes kept.
  const std::string controls("\t\0\x1f\x01\x7f\xc3\xa9", 7);
  EXPECT_EQ(Compact(WorkerVar(controls)), "\"\\t\\u001f\\u0001\x7f\xc3\xa9\"");
}

TEST(WorkerVarJsonWriterTest, KeysAreAlwaysQuoted) {
  WorkerVar dict = WorkerVar::NewDictionary();
  dict.Set(WorkerVar(7), WorkerVar(true));
  EXPECT_EQ(Compact(dict), "{\"7\":true}");

  WorkerVar keys = WorkerVar::NewDictionary();
  keys.Set(StringRef("b"), 2);
  keys.Set(WorkerVar(1.5), WorkerVar(1));
  keys.Set(WorkerVar(-3), WorkerVar(0));
  keys.Set(StringRef("a\"b"), WorkerVar(nullptr));
  keys.Set(WorkerVar(true), WorkerVar(5));
  EXPECT_EQ(Compact(keys), "{\"\":5,\"-3\":0,\"1.5\":1,\"a\\\"b\":null,\"b\":2}");
}

TEST(WorkerVarJsonWriterTest, CompactAndPrettyLayout) {
  WorkerVar array = WorkerVar::NewArray();
  array.Append(WorkerVar(1));
  array.Append(WorkerVar(2));
  EXPECT_EQ(Compact(array), "[1,2]");
  EXPECT_EQ(Pretty(array), "[\n\t1,\n\t2\n]");

  EXPECT_EQ(Compact(WorkerVar::NewDictionary()), "{}");
  EXPECT_EQ(Pretty(WorkerVar::NewDictionary()), "{\n\t\n}");
  EXPECT_EQ(Pretty(WorkerVar::NewArray()), "[\n\t\n]");

  WorkerVar outer = WorkerVar::NewArray();
  WorkerVar inner = WorkerVar::NewDictionary();
  inner.Set(StringRef("a"), 1);
  outer.Append(inner);
  outer.Append(WorkerVar::MakeByteArray(new Bytes));
  EXPECT_EQ(Compact(outer), "[{\"a\":1},{\"type\":\"arraybuf\"}]");
  EXPECT_EQ(Pretty(outer), "[\n\t{\n\t\t\"a\": 1\n\t},\n\t{\"type\":\"arraybuf\"}\n]");
}

TEST(WorkerVarJsonWriterTest, SinkIsClearedAndLongTextsSpanTheBuffer) {
  StdStringStream sink;
  sink.Write(StringRef("old"));
  EXPECT_EQ(kyv::ToJSON(WorkerVar(1), sink, false), StringRef("1"));

  // Long runs, escapes at run boundaries and many small tokens.
  std::string text(10000, 'x');
  for (size_t i = 0; i < text.size(); i += 997) text[i] = '"';
  WorkerVar array = WorkerVar::NewArray();
  array.Append(WorkerVar(text));
  for (int i = 0; i < 2000; ++i) array.Append(WorkerVar(i));
  const std::string json = kyv::ToJSON(array, sink, false).ToStdString();

  // The text reads back as the same value.
  WorkerVar back = WorkerVar::FromJSON(json);
  ASSERT_EQ(back.Size(), 2001u);
  EXPECT_EQ(back.GetAt(0).AsString(), text);
  EXPECT_EQ(back.GetAt(2000).AsInt(), 1999);
}

TEST(WorkerVarJsonWriterTest, RoundTripsThroughFromJSON) {
  const char* text = R"({"a":[1,2.5,"s",true,null,{"b":{}}],"c":"\t"})";
  EXPECT_EQ(Compact(WorkerVar::FromJSON(text)), text);
}

TEST(WorkerVarJsonWriterTest, DeepNestingIsWrittenWithoutRecursion) {
  const int depth = 300000;
  WorkerVar root = WorkerVar::NewArray();
  WorkerVar tail = root;
  for (int i = 0; i < depth; ++i) {
    WorkerVar next = WorkerVar::NewArray();
    tail.Append(next);
    tail = next;
  }
  StdStringStream sink;
  const StringRef json = kyv::ToJSON(root, sink, false);
  EXPECT_EQ(json.Size(), 2u * (depth + 1));
  EXPECT_EQ(json.Front(), '[');
  EXPECT_EQ(json.Back(), ']');
  // Indentation grows with depth, so the pretty form is checked less deep.
  WorkerVar shallow = root.GetAt(0);
  for (int i = 0; i < depth - 2000; ++i) shallow = shallow.GetAt(0);
  const StringRef pretty = kyv::ToJSON(shallow, sink, true);
  EXPECT_EQ(pretty.Front(), '[');
  EXPECT_EQ(pretty.Back(), ']');
}
