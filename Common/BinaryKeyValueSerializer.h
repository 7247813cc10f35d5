#pragma once
// The key/value back end that records every call as a compact tagged binary
// record, in memory only (native little-endian). Records can be replayed into
// any other serialiser, two streams reduced to their differences, and a
// stream has a cached 128-bit fingerprint.
//
// Each item starts with a one-byte tag. A value under a non-empty key is
// preceded by a key header: 19 (UInt8 length, bytes), 20 (UInt32 length,
// bytes), 21 (Int16 key) or 22 (Int32 key). Values: 1 C text and its NUL,
// 2 UInt32 length and bytes, 3 PutBytes (UInt32 size and bytes), 4 double,
// 5 null, 6 long as Int64, 7 Int8, 8 Int32, 9 Int64, 10 UInt32, 11 UInt64,
// 12 Int32 pair, 13 start array, 14 end array, 15 start object, 16 end object,
// 17 true, 18 false.
#include "Common/FlexVector.h"
#include "Common/KeyValueSerializerBase.h"

namespace kyv {

class BinaryKeyValueSerializer : public KeyValueSerializerBase {
public:
  enum Tag : UInt8 {
    kTagCString = 1,
    kTagString = 2,
    kTagBytes = 3,
    kTagDouble = 4,
    kTagNull = 5,
    kTagLong = 6,
    kTagInt8 = 7,
    kTagInt32 = 8,
    kTagInt64 = 9,
    kTagUInt32 = 10,
    kTagUInt64 = 11,
    kTagPair = 12,
    kTagStartArray = 13,
    kTagEndArray = 14,
    kTagStartObject = 15,
    kTagEndObject = 16,
    kTagTrue = 17,
    kTagFalse = 18,
    kTagKey8 = 19,
    kTagKey32 = 20,
    kTagIntKey16 = 21,
    kTagIntKey32 = 22,
  };

  struct Fingerprint {
    UInt8 bytes[16];
  };

  BinaryKeyValueSerializer() = default;
  // A stream holding a copy of stored records.
  BinaryKeyValueSerializer(const void* data, UInt32 size);
  ~BinaryKeyValueSerializer() override;

  using KeyValueSerializerBase::Put;
  using KeyValueSerializerBase::PutLong;
  using KeyValueSerializerBase::PutNull;
  using KeyValueSerializerBase::PutPair;
  using KeyValueSerializerBase::StartArray;
  using KeyValueSerializerBase::StartObject;

  KeyValueSerializerBase& PutLong(Int32 key, long value) override;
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

  // Empties the stream; the buffer keeps its capacity.
  KeyValueSerializerBase& Reset() override;

  // The records; a null view when there are none.
  StringRef GetBytes() const noexcept;

  // Four XXH32 hashes (seed 0x0B3F21C0) of the stream cut into four parts of
  // ceil(n / 4) bytes (the last takes what is left), each little-endian; an
  // empty part hashes to 0. Cached until the next change.
  const Fingerprint& GetFingerprint();

  // Calls the target's operations in the order they were recorded. A record
  // that runs past the end of the stream ends the replay.
  void Replay(KeyValueSerializerBase& target) const;

  // Reduces two streams written for the same kind of object (same keys, same
  // order) to what differs: equal values are dropped, differing ones kept with
  // their keys on both sides inside their enclosing objects; arrays that differ
  // are kept whole. Returns whether anything differs (both streams are emptied
  // when nothing does).
  static bool ReduceToDifferences(BinaryKeyValueSerializer& a, BinaryKeyValueSerializer& b);

  // The item at the front of `view`, which is advanced past it. A malformed
  // item takes the rest of the view.
  static StringRef SkipItem(StringRef& view) noexcept;
  // The item at the front and, when it starts an array or object, everything
  // up to and including the matching end (or the end of the view).
  static StringRef SkipGroup(StringRef& view) noexcept;

private:
  UInt8* Append(UInt32 n);
  void AppendBytes(const void* data, UInt32 n);
  void WriteIntKey(Int32 key, UInt8 tag);
  void WriteKey(StringRef key, UInt8 tag);
  template <typename T>
  void WriteScalar(T value);

  FlexVector<UInt8> m_bytes;
  Fingerprint m_fingerprint{};
  bool m_fingerprintValid = false;
};

}  // namespace kyv
