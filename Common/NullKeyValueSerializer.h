#pragma once
#include "Common/KeyValueSerializerBase.h"

namespace kyv {

// Discards everything. It holds no state, so the one process-wide instance
// serves any number of callers at once.
class NullKeyValueSerializer final : public KeyValueSerializerBase {
public:
  using KeyValueSerializerBase::Put;
  using KeyValueSerializerBase::PutNull;
  using KeyValueSerializerBase::StartArray;
  using KeyValueSerializerBase::StartObject;

  KeyValueSerializerBase& Put(StringRef key, double value) override;
  KeyValueSerializerBase& Put(StringRef key, bool value) override;
  KeyValueSerializerBase& PutNull(StringRef key) override;
  KeyValueSerializerBase& Put(StringRef key, StringRef value) override;
  KeyValueSerializerBase& StartArray(StringRef key) override;
  KeyValueSerializerBase& EndArray() override;
  KeyValueSerializerBase& StartObject(StringRef key) override;
  KeyValueSerializerBase& EndObject() override;
  KeyValueSerializerBase& Reset() override;
};

// The process-wide null serialiser, created on first use.
NullKeyValueSerializer& GetNullSerializer();

}  // namespace kyv
