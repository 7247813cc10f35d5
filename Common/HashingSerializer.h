#pragma once
// The key/value back end that feeds everything written into one running
// 32-bit xxHash (seed 0x0B3F21C0) and yields a content hash. Keys come before
// their values; numbers are fed as their little-endian bytes, structure as
// fixed tokens. In values-only mode keys and structure are ignored, so only
// the values and their order count.
#include "Common/KeyValueSerializerBase.h"

namespace kyv {

class HashingSerializer : public KeyValueSerializerBase {
public:
  explicit HashingSerializer(bool valuesOnly);
  ~HashingSerializer() override;

  using KeyValueSerializerBase::Put;
  using KeyValueSerializerBase::PutLong;
  using KeyValueSerializerBase::PutNull;
  using KeyValueSerializerBase::PutPair;
  using KeyValueSerializerBase::StartArray;
  using KeyValueSerializerBase::StartObject;

  KeyValueSerializerBase& Put(Int32 key, UInt64 value) override;
  KeyValueSerializerBase& Put(Int32 key, UInt32 value) override;
  KeyValueSerializerBase& Put(Int32 key, Int64 value) override;
  KeyValueSerializerBase& Put(Int32 key, Int32 value) override;
  KeyValueSerializerBase& Put(Int32 key, Int8 value) override;
  KeyValueSerializerBase& Put(Int32 key, bool value) override;
  KeyValueSerializerBase& PutNull(Int32 key) override;
  KeyValueSerializerBase& Put(Int32 key, StringRef value) override;

  KeyValueSerializerBase& PutLong(StringRef key, long value) override;
  KeyValueSerializerBase& PutPair(StringRef key, Int32 a, Int32 b) override;
  KeyValueSerializerBase& Put(StringRef key, double value) override;
  KeyValueSerializerBase& Put(StringRef key, UInt64 value) override;
  KeyValueSerializerBase& Put(StringRef key, UInt32 value) override;
  KeyValueSerializerBase& Put(StringRef key, Int32 value) override;
  KeyValueSerializerBase& Put(StringRef key, bool value) override;
  KeyValueSerializerBase& PutNull(StringRef key) override;
  KeyValueSerializerBase& Put(StringRef key, StringRef value) override;
  KeyValueSerializerBase& StartArray(StringRef key) override;
  KeyValueSerializerBase& EndArray() override;
  KeyValueSerializerBase& StartObject(StringRef key) override;
  KeyValueSerializerBase& EndObject() override;

  // Forgets everything fed, the digest and the cached hash.
  KeyValueSerializerBase& Reset() override;

  // A character, fed as four bytes (sign-extended).
  virtual KeyValueSerializerBase& PutChar(StringRef key, char value);

  // The digest of what was fed (0 when nothing was); cached until Reset, so
  // bytes fed after the first call do not change it unless it was 0.
  UInt32 GetHash();

private:
  void Feed(const void* data, size_t size);
  void FlushPending();
  template <typename T>
  void FeedScalar(T value) {
    Feed(&value, sizeof value);
  }
  void FeedKey(StringRef key);
  void FeedKey(Int32 key);

  Int32 m_valuesOnly;
  // XXH32's state (48 bytes), kept here so that the hash library's header
  // stays in the .cpp.
  alignas(8) unsigned char m_stateStorage[48];
  void* m_state = nullptr;
  UInt32 m_hash = 0;
  UInt32 m_cachedHash = 0;
  // Small values wait here and go to the hash in one update: a style feeds
  // hundreds of 4- and 8-byte values, and each update has its own overhead.
  // The digest is the same however the bytes are split.
  UInt32 m_pendingSize = 0;
  unsigned char m_pending[128];
};

}  // namespace kyv
