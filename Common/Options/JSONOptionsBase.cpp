#include "Common/Options/JSONOptionsBase.h"

#include <cmath>
#include <cstdio>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Common/Exception.h"

namespace kyv {

namespace {

constexpr const char* kSourceFile = "Common/Options/JSONOptionsBase";

using WriterBase = rapidjson::Writer<rapidjson::StringBuffer>;

// The writer with its nesting exposed, so that an end without a matching start
// is refused instead of underflowing the writer's stack.
class DepthWriter : public WriterBase {
public:
  explicit DepthWriter(rapidjson::StringBuffer& out) : WriterBase(out) {}
  size_t Depth() const { return level_stack_.GetSize() / sizeof(typename WriterBase::Level); }
  bool InArray() const {
    return Depth() != 0 && level_stack_.template Top<typename WriterBase::Level>()->inArray;
  }
  // Closes every open array and object, innermost first.
  void CloseAll() {
    while (Depth() != 0) {
      if (InArray()) {
        EndArray();
      } else {
        EndObject();
      }
    }
  }
};

}  // namespace

// Compact: the text is only ever read back by the parser, and indentation
// would grow quadratically with the nesting depth.
struct JSONOptionsBase::Writer {
  rapidjson::StringBuffer buffer;
  DepthWriter writer{buffer};

  // Inside an array values are put by position: a key there would become an
  // element of its own and shift every value after it.
  void Key(StringRef key) {
    if (writer.InArray()) return;
    writer.Key(key.DataOrEmpty(), static_cast<rapidjson::SizeType>(key.Size()), true);
  }
  // JSON has no NaN or infinities: such values are written as null.
  void Number(double value) {
    if (std::isfinite(value)) {
      writer.Double(value);
    } else {
      writer.Null();
    }
  }
};

JSONOptionsBase::JSONOptionsBase() : m_writer(std::make_unique<Writer>()) {
  m_writer->writer.StartObject();
}

JSONOptionsBase::JSONOptionsBase(StringRef json)
    : m_reader(std::make_unique<JsonReader>(json)), m_closed(true) {}

JSONOptionsBase::JSONOptionsBase(const JsonNode* value)
    : m_reader(std::make_unique<JsonReader>(value)), m_closed(true) {}

JSONOptionsBase::~JSONOptionsBase() = default;

bool JSONOptionsBase::CanWrite(int line, const char* function) const {
  if (!m_writer) {
    throw Common::Exception("m_writer", line, kSourceFile, function, "%s",
                            "Read-only JSONOptionBase Object!");
  }
  return !m_closed;
}

OptionsBase& JSONOptionsBase::PutNumber(StringRef key, double value) {
  if (CanWrite(121, "kyv::JSONOptionsBase::PutNumber")) {
    m_writer->Key(key);
    m_writer->Number(value);
  }
  return *this;
}

OptionsBase& JSONOptionsBase::PutString(StringRef key, StringRef value) {
  if (CanWrite(132, "kyv::JSONOptionsBase::PutString")) {
    m_writer->Key(key);
    m_writer->writer.String(value.DataOrEmpty(), static_cast<rapidjson::SizeType>(value.Size()), true);
  }
  return *this;
}

OptionsBase& JSONOptionsBase::PutBool(StringRef key, bool value) {
  if (CanWrite(197, "kyv::JSONOptionsBase::PutBool")) {
    m_writer->Key(key);
    m_writer->writer.Bool(value);
  }
  return *this;
}

OptionsBase& JSONOptionsBase::PutRect(StringRef key, const PDF::Rect& value) {
  if (CanWrite(208, "kyv::JSONOptionsBase::PutRect")) {
    m_writer->Key(key);
    m_writer->writer.StartArray();
    m_writer->Number(value.x1);
    m_writer->Number(value.y1);
    m_writer->Number(value.x2);
    m_writer->Number(value.y2);
    m_writer->writer.EndArray();
  }
  return *this;
}

OptionsBase& JSONOptionsBase::StartSubOptions(StringRef key) {
  if (CanWrite(224, "kyv::JSONOptionsBase::StartSubOptions")) {
    m_writer->Key(key);
    m_writer->writer.StartObject();
  }
  return *this;
}

OptionsBase& JSONOptionsBase::StartSubArray(StringRef key) {
  if (CanWrite(235, "kyv::JSONOptionsBase::StartSubArray")) {
    m_writer->Key(key);
    m_writer->writer.StartArray();
  }
  return *this;
}

// The root object stays open until the first read closes it.
OptionsBase& JSONOptionsBase::EndSubOptions() {
  if (CanWrite(246, "kyv::JSONOptionsBase::EndSubOptions") && m_writer->writer.Depth() > 1) {
    m_writer->writer.EndObject();
  }
  return *this;
}

OptionsBase& JSONOptionsBase::EndSubArray() {
  if (CanWrite(257, "kyv::JSONOptionsBase::EndSubArray") && m_writer->writer.Depth() > 1) {
    m_writer->writer.EndArray();
  }
  return *this;
}

const JsonReader& JSONOptionsBase::OpenReader() {
  if (!m_closed && m_writer) {
    // Sub-sets left open are closed along with the root so that the text
    // stays well-formed and what was written can be read.
    m_writer->writer.CloseAll();
    m_closed = true;
  }
  if (!m_reader) {
    const rapidjson::StringBuffer& buffer = m_writer->buffer;
    m_reader = std::make_unique<JsonReader>(
        StringRef(buffer.GetString(), static_cast<UInt32>(buffer.GetSize())));
  }
  return *m_reader;
}

StringRef JSONOptionsBase::GetJSONText() {
  if (!m_writer) return StringRef();
  OpenReader();
  return StringRef(m_writer->buffer.GetString(), static_cast<UInt32>(m_writer->buffer.GetSize()));
}

void JSONOptionsBase::GetValue(StringRef key, KeyValuePair& out) {
  const JsonReader& reader = OpenReader();
  JsonTypedValue value;
  UInt32 index = 0;
  if (reader.IsRootObject()) {
    reader.GetMember(key, value);
  } else if (reader.IsRootArray() && key.ToUInt32(&index)) {
    reader.GetAt(index, value);
  }
  out.Assign(value);
}

void JSONOptionsBase::GetEntry(UInt32 index, StringRef key, KeyValuePair& out) {
  const JsonReader& reader = OpenReader();
  JsonTypedValue value;
  if (reader.IsRootObject()) {
    reader.GetMember(key, value);
  } else if (reader.IsRootArray()) {
    reader.GetAt(index, value);
  }
  out.Assign(value);
}

KeyValuePair JSONOptionsBase::GetValueAt(UInt32 index) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%u", index);
  m_keyScratch.Clear();
  m_keyScratch.Append(StringRef(digits, static_cast<UInt32>(n)));
  KeyValuePair result;
  result.key = m_keyScratch.ToStringRef();
  GetEntry(index, result.key, result);
  return result;
}

KeyValuePair JSONOptionsBase::FindValue(StringRef key) {
  m_keyScratch = key;
  KeyValuePair result;
  result.key = m_keyScratch.ToStringRef();
  GetValue(result.key, result);
  return result;
}

FlexVector<StringRef> JSONOptionsBase::GetKeys() {
  return OpenReader().GetMemberNames();
}

UInt32 JSONOptionsBase::GetSize() {
  const JsonReader& reader = OpenReader();
  if (reader.IsRootArray()) return reader.GetRootSize();
  return reader.GetMemberNames().Size();
}

TaggedOwnerPtr<OptionsBase> JSONOptionsBase::OpenSubOptions(const KeyValuePair& value) {
  const void* container = value.GetContainer();
  if (container == nullptr) return TaggedOwnerPtr<OptionsBase>();
  return TaggedOwnerPtr<OptionsBase>::Owned(
      new JSONOptionsBase(static_cast<const JsonNode*>(container)));
}

}  // namespace kyv
