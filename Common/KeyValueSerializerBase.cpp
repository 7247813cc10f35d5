#include "Common/KeyValueSerializerBase.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Common/StackBackedString.h"
#include "Common/StringStream.h"
#include "Common/UString.h"
#include "Common/WorkerVar.h"

namespace kyv {

IntKeyText::IntKeyText(Int32 key) noexcept {
  const int n = std::snprintf(m_text, sizeof m_text, "%i", static_cast<int>(key));
  m_size = n > 0 ? static_cast<UInt32>(n) : 0;
}

KeyValueSerializerBase::~KeyValueSerializerBase() = default;

KeyValueSerializerBase& KeyValueSerializerBase::Put(StringRef key, const WorkerVar& value) {
  switch (value.GetType()) {
    case WorkerVar::kNull: return PutNull(key);
    case WorkerVar::kBool: return Put(key, value.AsBool());
    case WorkerVar::kInt: return Put(key, value.AsInt());
    case WorkerVar::kDouble: return Put(key, value.AsDouble());
    case WorkerVar::kString: {
      // Hold the payload while its bytes are written.
      const WorkerVar hold(value);
      return Put(key, hold.AsStringRef());
    }
    case WorkerVar::kDictionary: {
      const WorkerVar hold(value);
      StartObject(key);
      PutMembers(hold);
      EndObject();
      return *this;
    }
    case WorkerVar::kArray: {
      const WorkerVar hold(value);
      StartArray(key);
      // The size is asked again after each element: writing may change it.
      for (UInt32 i = 0; i < hold.Size(); ++i) Put(StringRef(), hold.GetAt(i));
      EndArray();
      return *this;
    }
    case WorkerVar::kByteArray: {
      const WorkerVar hold(value);
      StartObject(key);
      PutLong(StringRef("__kyv_ab_ptr"), static_cast<long>(reinterpret_cast<std::intptr_t>(hold.GetByteRangeAddress())));
      Put(StringRef("__kyv_ab_size"), static_cast<UInt32>(hold.GetByteRangeSize()));
      EndObject();
      return *this;
    }
    default: return *this;
  }
}

KeyValueSerializerBase& KeyValueSerializerBase::Put(Int32 key, const char* value) {
  return Put(key, StringRef(value));
}

KeyValueSerializerBase& KeyValueSerializerBase::PutLong(Int32 key, long value) {
  return PutLong(IntKeyText(key), value);
}

KeyValueSerializerBase& KeyValueSerializerBase::PutPair(Int32 key, Int32 a, Int32 b) {
  return PutPair(IntKeyText(key), a, b);
}

KeyValueSerializerBase& KeyValueSerializerBase::Put(Int32 key, double value) { return Put(IntKeyText(key), value); }
KeyValueSerializerBase& KeyValueSerializerBase::Put(Int32 key, UInt64 value) { return Put(IntKeyText(key), value); }
KeyValueSerializerBase& KeyValueSerializerBase::Put(Int32 key, UInt32 value) { return Put(IntKeyText(key), value); }
KeyValueSerializerBase& KeyValueSerializerBase::Put(Int32 key, Int64 value) { return Put(IntKeyText(key), value); }
KeyValueSerializerBase& KeyValueSerializerBase::Put(Int32 key, Int32 value) { return Put(IntKeyText(key), value); }
KeyValueSerializerBase& KeyValueSerializerBase::Put(Int32 key, Int8 value) { return Put(IntKeyText(key), value); }
KeyValueSerializerBase& KeyValueSerializerBase::Put(Int32 key, bool value) { return Put(IntKeyText(key), value); }
KeyValueSerializerBase& KeyValueSerializerBase::PutNull(Int32 key) { return PutNull(IntKeyText(key)); }
KeyValueSerializerBase& KeyValueSerializerBase::Put(Int32 key, StringRef value) { return Put(IntKeyText(key), value); }

KeyValueSerializerBase& KeyValueSerializerBase::Put(StringRef key, const char* value) {
  return Put(key, StringRef(value));
}

KeyValueSerializerBase& KeyValueSerializerBase::PutLong(StringRef key, long value) {
  return Put(key, static_cast<UInt64>(static_cast<Int64>(value)));
}

KeyValueSerializerBase& KeyValueSerializerBase::PutPair(StringRef key, double a, double b) {
  KeyValueSerializerBase& inner = StartArray(key);
  inner.Put(StringRef(), a);
  inner.Put(StringRef(), b);
  return EndArray();
}

KeyValueSerializerBase& KeyValueSerializerBase::PutPair(StringRef key, Int32 a, Int32 b) {
  KeyValueSerializerBase& inner = StartArray(key);
  inner.Put(StringRef(), a);
  inner.Put(StringRef(), b);
  return EndArray();
}

KeyValueSerializerBase& KeyValueSerializerBase::Put(StringRef key, UInt64 value) {
  return Put(key, static_cast<double>(value));
}
KeyValueSerializerBase& KeyValueSerializerBase::Put(StringRef key, UInt32 value) {
  return Put(key, static_cast<double>(value));
}
KeyValueSerializerBase& KeyValueSerializerBase::Put(StringRef key, Int64 value) {
  return Put(key, static_cast<double>(value));
}
KeyValueSerializerBase& KeyValueSerializerBase::Put(StringRef key, Int32 value) {
  return Put(key, static_cast<double>(value));
}
KeyValueSerializerBase& KeyValueSerializerBase::Put(StringRef key, Int8 value) {
  return Put(key, static_cast<double>(value));
}

KeyValueSerializerBase& KeyValueSerializerBase::PutMembers(const WorkerVar& dictionary) {
  const WorkerVar hold(dictionary);
  const WorkerVarDict* entries = hold.GetDictionary();
  if (entries == nullptr) return *this;
  for (const auto& entry : *entries) {
    const WorkerVar& key = entry.first;
    if (key.GetType() == WorkerVar::kInt) {
      Put(IntKeyText(key.AsInt()), entry.second);
    } else if (key.GetType() == WorkerVar::kString) {
      Put(key.AsStringRef(), entry.second);
    }
  }
  return *this;
}

KeyValueSerializerBase& KeyValueSerializerBase::PutBytes(StringRef key, const void* data, UInt32 size) {
  static const char kDigits[] = "0123456789abcdef";
  if (data == nullptr) size = 0;
  // Twice the size in 64 bits: a size the text cannot hold saturates, and the
  // string refuses it with its capacity exception.
  const UInt64 length = 2 * static_cast<UInt64>(size);
  StackBackedString<256, char> text;
  text.Resize(length > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<UInt32>(length));
  const UInt8* bytes = static_cast<const UInt8*>(data);
  char* out = text.Data();
  for (UInt32 i = 0; i < size; ++i) {
    out[2 * static_cast<size_t>(i)] = kDigits[bytes[i] >> 4];
    out[2 * static_cast<size_t>(i) + 1] = kDigits[bytes[i] & 0x0F];
  }
  return Put(key, text.ToStringRef());
}

KeyValueSerializerBase& KeyValueSerializerBase::StartArray(Int32 key) { return StartArray(IntKeyText(key)); }

KeyValueSerializerBase& KeyValueSerializerBase::StartObject(Int32 key) { return StartObject(IntKeyText(key)); }

KeyValueSerializerBase& KeyValueSerializerBase::StartObjectWithMembers(StringRef key, const WorkerVar& dictionary) {
  StartObject(key);
  return PutMembers(dictionary);
}

KeyValueSerializerBase& KeyValueSerializerBase::Reset() { return *this; }

KeyValueSerializerBase& KeyValueSerializerBase::Put(StringRef key, const UString& value) {
  FlexStringStream<256> utf8;
  return Put(key, value.ConvertToUtf8(utf8));
}

}  // namespace kyv
