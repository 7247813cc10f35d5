/*
 * Overrides the primitive Put, PutNull, Start and End calls so that each appends one line, such as
 * "int a 5", to a public list in call order. A base class overload that is not overridden appears
 * only through the primitives it calls on this object.
 */
#pragma once
// A key/value back end for tests that records each primitive call as a line
// of text, so tests can see which operations the defaults reduce to.
#include <string>
#include <vector>

#include "Common/KeyValueSerializerBase.h"

namespace kyv::test {

// Overriding some overloads hides the base class's others of the same name, so the using
// declarations bring them back for callers.
class RecordingSerializer : public KeyValueSerializerBase {
public:
  using KeyValueSerializerBase::Put;
  using KeyValueSerializerBase::PutNull;
  using KeyValueSerializerBase::StartArray;
  using KeyValueSerializerBase::StartObject;

  KeyValueSerializerBase& Put(StringRef key, double value) override {
    // std::to_string prints six decimals, so 1.5 is logged as "1.500000".
    return Log("double " + key.ToStdString() + " " + std::to_string(value));
  }
  KeyValueSerializerBase& Put(StringRef key, Int32 value) override {
    return Log("int " + key.ToStdString() + " " + std::to_string(value));
  }
  KeyValueSerializerBase& Put(StringRef key, UInt32 value) override {
    return Log("uint " + key.ToStdString() + " " + std::to_string(value));
  }
  KeyValueSerializerBase& Put(StringRef key, UInt64 value) override {
    return Log("uint64 " + key.ToStdString() + " " + std::to_string(value));
  }
  KeyValueSerializerBase& Put(StringRef key, bool value) override {
    return Log("bool " + key.ToStdString() + (value ? " true" : " false"));
  }
  KeyValueSerializerBase& PutNull(StringRef key) override { return Log("null " + key.ToStdString()); }
  KeyValueSerializerBase& Put(StringRef key, StringRef value) override {
    return Log("string " + key.ToStdString() + " " + value.ToStdString());
  }
  KeyValueSerializerBase& StartArray(StringRef key) override { return Log("[ " + key.ToStdString()); }
  KeyValueSerializerBase& EndArray() override { return Log("]"); }
  KeyValueSerializerBase& StartObject(StringRef key) override { return Log("{ " + key.ToStdString()); }
  KeyValueSerializerBase& EndObject() override { return Log("}"); }

  // Never cleared here, so lines from successive calls accumulate.
  std::vector<std::string> calls;

private:
  // Returns this object, so chained calls keep logging to the same list.
  KeyValueSerializerBase& Log(std::string line) {
    calls.push_back(std::move(line));
    return *this;
  }
};

}  // namespace kyv::test
