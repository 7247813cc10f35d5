#pragma once
#include "Common/KeyValueSerializerBase.h"

namespace kyv {

// Forwards every operation to an exchangeable back end that it does not own
// (the null serialiser until a subclass sets another). Forwarded operations
// return this object, not the back end. Whole WorkerVar values, dictionary
// members and pre-filled objects keep the base behaviour, so their parts reach
// the back end through the forwarding operations.
class KeyValueSerializerWithImpl : public KeyValueSerializerBase {
public:
  KeyValueSerializerWithImpl();
  ~KeyValueSerializerWithImpl() override;

  using KeyValueSerializerBase::Put;

  KeyValueSerializerBase& Put(Int32 key, const char* value) override;
  KeyValueSerializerBase& PutLong(Int32 key, long value) override;
  KeyValueSerializerBase& PutPair(Int32 key, Int32 a, Int32 b) override;
  KeyValueSerializerBase& Put(Int32 key, double value) override;
  KeyValueSerializerBase& Put(Int32 key, UInt64 value) override;
  KeyValueSerializerBase& Put(Int32 key, UInt32 value) override;
  KeyValueSerializerBase& Put(Int32 key, Int64 value) override;
  KeyValueSerializerBase& Put(Int32 key, Int32 value) override;
  KeyValueSerializerBase& Put(Int32 key, Int8 value) override;
  KeyValueSerializerBase& Put(Int32 key, bool value) override;
  KeyValueSerializerBase& PutNull(Int32 key) override;
  KeyValueSerializerBase& Put(Int32 key, StringRef value) override;

  KeyValueSerializerBase& Put(StringRef key, const char* value) override;
  KeyValueSerializerBase& PutLong(StringRef key, long value) override;
  KeyValueSerializerBase& PutPair(StringRef key, double a, double b) override;
  KeyValueSerializerBase& PutPair(StringRef key, Int32 a, Int32 b) override;
  KeyValueSerializerBase& Put(StringRef key, double value) override;
  KeyValueSerializerBase& Put(StringRef key, UInt64 value) override;
  KeyValueSerializerBase& Put(StringRef key, UInt32 value) override;
  KeyValueSerializerBase& Put(StringRef key, Int64 value) override;
  KeyValueSerializerBase& Put(StringRef key, Int32 value) override;
  KeyValueSerializerBase& Put(StringRef key, Int8 value) override;
  KeyValueSerializerBase& Put(StringRef key, bool value) override;
  KeyValueSerializerBase& PutNull(StringRef key) override;
  KeyValueSerializerBase& Put(StringRef key, StringRef value) override;

  KeyValueSerializerBase& PutBytes(StringRef key, const void* data, UInt32 size) override;

  KeyValueSerializerBase& StartArray(Int32 key) override;
  KeyValueSerializerBase& StartArray(StringRef key) override;
  KeyValueSerializerBase& EndArray() override;
  KeyValueSerializerBase& StartObject(Int32 key) override;
  KeyValueSerializerBase& StartObject(StringRef key) override;
  KeyValueSerializerBase& EndObject() override;

  // Back to the null serialiser.
  void DetachImpl() noexcept;

protected:
  KeyValueSerializerBase* m_impl;
};

}  // namespace kyv
