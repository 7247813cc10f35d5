#include "Common/JsonSerializer.h"

#include <cmath>
#include <cstdio>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Common/WorkerVar.h"

namespace kyv {

namespace {

using Buffer = rapidjson::StringBuffer;
using PlainWriter = rapidjson::Writer<Buffer>;
using PrettyWriter = rapidjson::PrettyWriter<Buffer>;

// The plain writer with the compatible number form: an integral double is
// written as an integer, any other (NaN and infinities included) with "%g".
class CompatibleWriter : public PlainWriter {
public:
  explicit CompatibleWriter(Buffer& out) : PlainWriter(out) {}

  bool Double(double d) {
    char text[32];
    int n;
    const double fraction = d - std::floor(d);
    if (fraction != 0 || fraction != fraction) {
      n = std::snprintf(text, sizeof text, "%g", d);
    } else if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(d));
    } else {
      n = std::snprintf(text, sizeof text, "%g", d);  // beyond the 64-bit range
    }
    if (n < 0) n = 0;
    if (n > 24) n = 24;
    return RawValue(text, static_cast<size_t>(n), rapidjson::kNumberType);
  }
};

// The writer's nesting depth, so that an end without a matching start is
// refused instead of underflowing the writer's stack.
template <typename W>
class Guarded : public W {
public:
  explicit Guarded(Buffer& out) : W(out) {}
  size_t Depth() const { return this->level_stack_.GetSize() / sizeof(typename PlainWriter::Level); }
};

// The operations the serialiser needs, over whichever writer was chosen.
class iWriter {
public:
  virtual ~iWriter() = default;
  virtual void Key(StringRef key) = 0;
  virtual void String(StringRef value) = 0;
  virtual void Null() = 0;
  virtual void Bool(bool value) = 0;
  virtual void Int(Int32 value) = 0;
  virtual void Uint(UInt32 value) = 0;
  virtual void Int64(kyv::Int64 value) = 0;
  virtual void Uint64(UInt64 value) = 0;
  virtual void Double(double value) = 0;
  virtual void StartObject() = 0;
  virtual void EndObject() = 0;
  virtual void StartArray() = 0;
  virtual void EndArray() = 0;
  virtual size_t Depth() const = 0;
  virtual bool IsComplete() const = 0;
  virtual void Restart(Buffer& out) = 0;
};

template <typename W>
class WriterAdapter final : public iWriter {
public:
  explicit WriterAdapter(Buffer& out) : m_writer(out) {}

  void Key(StringRef key) override {
    m_writer.Key(key.DataOrEmpty(), static_cast<rapidjson::SizeType>(key.Size()), true);
  }
  void String(StringRef value) override {
    m_writer.String(value.DataOrEmpty(), static_cast<rapidjson::SizeType>(value.Size()), true);
  }
  void Null() override { m_writer.Null(); }
  void Bool(bool value) override { m_writer.Bool(value); }
  void Int(Int32 value) override { m_writer.Int(value); }
  void Uint(UInt32 value) override { m_writer.Uint(value); }
  void Int64(kyv::Int64 value) override { m_writer.Int64(value); }
  void Uint64(UInt64 value) override { m_writer.Uint64(value); }
  void Double(double value) override {
    if constexpr (std::is_same_v<W, Guarded<CompatibleWriter>>) {
      m_writer.Double(value);
    } else if (std::isfinite(value)) {
      m_writer.Double(value);
    } else {
      // JSON has no NaN or infinities.
      m_writer.Null();
    }
  }
  void StartObject() override { m_writer.StartObject(); }
  void EndObject() override {
    if (m_writer.Depth() != 0) m_writer.EndObject();
  }
  void StartArray() override { m_writer.StartArray(); }
  void EndArray() override {
    if (m_writer.Depth() != 0) m_writer.EndArray();
  }
  size_t Depth() const override { return m_writer.Depth(); }
  bool IsComplete() const override { return m_writer.IsComplete(); }
  void Restart(Buffer& out) override { m_writer.Reset(out); }

private:
  W m_writer;
};

}  // namespace

// The text buffer and the writer over it, created and deleted together.
class JsonSerializer::Output {
public:
  Output(bool pretty, bool compatible) : m_buffer(nullptr, 256) {
    if (pretty) {
      m_writer = std::make_unique<WriterAdapter<Guarded<PrettyWriter>>>(m_buffer);
    } else if (compatible) {
      m_writer = std::make_unique<WriterAdapter<Guarded<CompatibleWriter>>>(m_buffer);
    } else {
      m_writer = std::make_unique<WriterAdapter<Guarded<PlainWriter>>>(m_buffer);
    }
  }

  iWriter& Writer() {
    // A finished root: the next value starts another one behind it.
    if (m_writer->IsComplete()) m_writer->Restart(m_buffer);
    return *m_writer;
  }
  iWriter& RawWriter() { return *m_writer; }
  StringRef Text() const {
    return StringRef(m_buffer.GetString(), static_cast<UInt32>(m_buffer.GetSize()));
  }

private:
  Buffer m_buffer;
  std::unique_ptr<iWriter> m_writer;
};

JsonSerializer::JsonSerializer(bool pretty, bool compatible, bool wrapInObject)
    : m_pretty(pretty), m_compatible(compatible), m_wrapInObject(wrapInObject) {
  CreateOutput();
}

JsonSerializer::~JsonSerializer() = default;

void JsonSerializer::CreateOutput() {
  m_output = std::make_unique<Output>(m_pretty, m_compatible);
  m_closed = false;
  if (m_wrapInObject) m_output->Writer().StartObject();
}

KeyValueSerializerBase& JsonSerializer::Reset() {
  CreateOutput();
  return *this;
}

StringRef JsonSerializer::Flush() {
  if (!m_closed) {
    if (m_wrapInObject) m_output->RawWriter().EndObject();
    m_closed = true;
  }
  return m_output->Text();
}

JsonSerializer::Output& JsonSerializer::Begin(StringRef key) {
  if (m_closed) {
    m_closed = false;
    if (m_wrapInObject) m_output->Writer().StartObject();
  }
  if (!key.IsEmpty()) m_output->Writer().Key(key);
  return *m_output;
}

KeyValueSerializerBase& JsonSerializer::PutLong(StringRef key, long value) {
  Begin(key).Writer().Int64(static_cast<kyv::Int64>(value));
  return *this;
}

KeyValueSerializerBase& JsonSerializer::Put(StringRef key, double value) {
  Begin(key).Writer().Double(value);
  return *this;
}

KeyValueSerializerBase& JsonSerializer::Put(StringRef key, UInt64 value) {
  Begin(key).Writer().Uint64(value);
  return *this;
}

KeyValueSerializerBase& JsonSerializer::Put(StringRef key, UInt32 value) {
  Begin(key).Writer().Uint(value);
  return *this;
}

KeyValueSerializerBase& JsonSerializer::Put(StringRef key, Int64 value) {
  Begin(key).Writer().Int64(value);
  return *this;
}

KeyValueSerializerBase& JsonSerializer::Put(StringRef key, Int32 value) {
  Begin(key).Writer().Int(value);
  return *this;
}

KeyValueSerializerBase& JsonSerializer::Put(StringRef key, Int8 value) {
  Begin(key).Writer().Int(value);
  return *this;
}

KeyValueSerializerBase& JsonSerializer::Put(StringRef key, bool value) {
  Begin(key).Writer().Bool(value);
  return *this;
}

KeyValueSerializerBase& JsonSerializer::PutNull(StringRef key) {
  Begin(key).Writer().Null();
  return *this;
}

KeyValueSerializerBase& JsonSerializer::Put(StringRef key, StringRef value) {
  Begin(key).Writer().String(value);
  return *this;
}

KeyValueSerializerBase& JsonSerializer::StartArray(StringRef key) {
  Begin(key).Writer().StartArray();
  return *this;
}

KeyValueSerializerBase& JsonSerializer::EndArray() {
  m_output->RawWriter().EndArray();
  return *this;
}

KeyValueSerializerBase& JsonSerializer::StartObject(StringRef key) {
  Begin(key).Writer().StartObject();
  return *this;
}

KeyValueSerializerBase& JsonSerializer::EndObject() {
  m_output->RawWriter().EndObject();
  return *this;
}

KeyValueSerializerBase& JsonSerializer::PutMembers(const WorkerVar& dictionary) {
  const WorkerVar hold(dictionary);
  const WorkerVarDict* entries = hold.GetDictionary();
  if (entries == nullptr) return *this;
  for (const auto& entry : *entries) {
    const WorkerVar& key = entry.first;
    if (key.GetType() == WorkerVar::kInt) {
      Put(IntKeyText(key.AsInt()), entry.second);
    } else if (key.GetType() == WorkerVar::kString) {
      const StringRef text = key.AsStringRef();
      if (text.IsEmpty()) {
        // An empty key would otherwise mean "no key" and lose the member's name.
        Begin(StringRef()).Writer().Key(StringRef());
      }
      Put(text, entry.second);
    }
  }
  return *this;
}

}  // namespace kyv
