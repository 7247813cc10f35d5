#include "Common/KeyValueSerializerWithImpl.h"

#include "Common/NullKeyValueSerializer.h"

namespace kyv {

KeyValueSerializerWithImpl::KeyValueSerializerWithImpl() : m_impl(&GetNullSerializer()) {}

KeyValueSerializerWithImpl::~KeyValueSerializerWithImpl() = default;

void KeyValueSerializerWithImpl::DetachImpl() noexcept { m_impl = &GetNullSerializer(); }

#define KYV_FORWARD(call) \
  m_impl->call;           \
  return *this

KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(Int32 key, const char* value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::PutLong(Int32 key, long value) { KYV_FORWARD(PutLong(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::PutPair(Int32 key, Int32 a, Int32 b) { KYV_FORWARD(PutPair(key, a, b)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(Int32 key, double value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(Int32 key, UInt64 value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(Int32 key, UInt32 value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(Int32 key, Int64 value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(Int32 key, Int32 value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(Int32 key, Int8 value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(Int32 key, bool value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::PutNull(Int32 key) { KYV_FORWARD(PutNull(key)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(Int32 key, StringRef value) { KYV_FORWARD(Put(key, value)); }

KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(StringRef key, const char* value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::PutLong(StringRef key, long value) { KYV_FORWARD(PutLong(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::PutPair(StringRef key, double a, double b) { KYV_FORWARD(PutPair(key, a, b)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::PutPair(StringRef key, Int32 a, Int32 b) { KYV_FORWARD(PutPair(key, a, b)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(StringRef key, double value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(StringRef key, UInt64 value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(StringRef key, UInt32 value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(StringRef key, Int64 value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(StringRef key, Int32 value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(StringRef key, Int8 value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(StringRef key, bool value) { KYV_FORWARD(Put(key, value)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::PutNull(StringRef key) { KYV_FORWARD(PutNull(key)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::Put(StringRef key, StringRef value) { KYV_FORWARD(Put(key, value)); }

KeyValueSerializerBase& KeyValueSerializerWithImpl::PutBytes(StringRef key, const void* data, UInt32 size) {
  KYV_FORWARD(PutBytes(key, data, size));
}

KeyValueSerializerBase& KeyValueSerializerWithImpl::StartArray(Int32 key) { KYV_FORWARD(StartArray(key)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::StartArray(StringRef key) { KYV_FORWARD(StartArray(key)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::EndArray() { KYV_FORWARD(EndArray()); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::StartObject(Int32 key) { KYV_FORWARD(StartObject(key)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::StartObject(StringRef key) { KYV_FORWARD(StartObject(key)); }
KeyValueSerializerBase& KeyValueSerializerWithImpl::EndObject() { KYV_FORWARD(EndObject()); }

#undef KYV_FORWARD

}  // namespace kyv
