#pragma once
// The key/value back end that writes JSON text: compact or pretty-printed
// (four spaces a level), optionally with the compatible number form (integral
// doubles without a fraction, others with six significant digits), optionally
// wrapped in one root object that it opens and closes by itself.
#include <memory>

#include "Common/KeyValueSerializerBase.h"

namespace kyv {

class JsonSerializer : public KeyValueSerializerBase {
public:
  // Pretty printing wins over the compatible number form.
  JsonSerializer(bool pretty, bool compatible, bool wrapInObject);
  ~JsonSerializer() override;

  using KeyValueSerializerBase::Put;
  using KeyValueSerializerBase::PutLong;
  using KeyValueSerializerBase::PutNull;
  using KeyValueSerializerBase::StartArray;
  using KeyValueSerializerBase::StartObject;

  KeyValueSerializerBase& PutLong(StringRef key, long value) override;
  KeyValueSerializerBase& Put(StringRef key, double value) override;
  KeyValueSerializerBase& Put(StringRef key, UInt64 value) override;
  KeyValueSerializerBase& Put(StringRef key, UInt32 value) override;
  KeyValueSerializerBase& Put(StringRef key, Int64 value) override;
  KeyValueSerializerBase& Put(StringRef key, Int32 value) override;
  KeyValueSerializerBase& Put(StringRef key, Int8 value) override;
  KeyValueSerializerBase& Put(StringRef key, bool value) override;
  KeyValueSerializerBase& PutNull(StringRef key) override;
  KeyValueSerializerBase& Put(StringRef key, StringRef value) override;
  // As the base, but a member under the empty text key keeps its (empty) key.
  KeyValueSerializerBase& PutMembers(const WorkerVar& dictionary) override;
  KeyValueSerializerBase& StartArray(StringRef key) override;
  KeyValueSerializerBase& EndArray() override;
  KeyValueSerializerBase& StartObject(StringRef key) override;
  KeyValueSerializerBase& EndObject() override;

  // A fresh, independent text with the same options.
  KeyValueSerializerBase& Reset() override;

  // Closes the root object (once) and returns the whole text, NUL-terminated
  // behind the view; valid until the next write or Reset. A value written
  // after Flush starts a second root behind the first.
  StringRef Flush();

private:
  class Output;

  void CreateOutput();
  // Reopens the root after a Flush, then writes the key unless it is empty.
  Output& Begin(StringRef key);

  std::unique_ptr<Output> m_output;
  bool m_closed = false;
  bool m_pretty;
  bool m_compatible;
  bool m_wrapInObject;
};

}  // namespace kyv
