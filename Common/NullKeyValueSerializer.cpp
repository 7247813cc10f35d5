/*
 * Implements the serializer interface by ignoring every argument and returning the object itself,
 * so chained calls work as with a real serializer and Start and End calls need not balance.
 */
#include "Common/NullKeyValueSerializer.h"

namespace kyv {

KeyValueSerializerBase& NullKeyValueSerializer::Put(StringRef, double) { return *this; }
KeyValueSerializerBase& NullKeyValueSerializer::Put(StringRef, bool) { return *this; }
KeyValueSerializerBase& NullKeyValueSerializer::PutNull(StringRef) { return *this; }
KeyValueSerializerBase& NullKeyValueSerializer::Put(StringRef, StringRef) { return *this; }
KeyValueSerializerBase& NullKeyValueSerializer::StartArray(StringRef) { return *this; }
KeyValueSerializerBase& NullKeyValueSerializer::EndArray() { return *this; }
KeyValueSerializerBase& NullKeyValueSerializer::StartObject(StringRef) { return *this; }
KeyValueSerializerBase& NullKeyValueSerializer::EndObject() { return *this; }
KeyValueSerializerBase& NullKeyValueSerializer::Reset() { return *this; }

NullKeyValueSerializer& GetNullSerializer() {
  // The language runs this initialization once, even when several threads make the first call
  // together.
  static NullKeyValueSerializer instance;
  return instance;
}

}  // namespace kyv
