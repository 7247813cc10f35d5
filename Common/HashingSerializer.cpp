/*
 * Turns a stream of keyed values into a 32-bit digest. The Put family and the start and end calls
 * reduce their arguments to raw bytes and pass them through Feed, which gathers small pieces in a
 * buffer and hands larger ones straight to xxHash. Call order is part of the result, since bytes
 * reach the hash in the order they were written. GetHash drains the buffer and reads the digest,
 * and Reset makes the object ready for another run.
 */
#include "Common/HashingSerializer.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>

namespace kyv {

namespace {

// Changing the seed or a token below changes the digests, so hashes kept from earlier runs would
// no longer match.
constexpr UInt32 kHashSeed = 0x0B3F21C0u;

// Distinct fixed values that stand for structure.
constexpr UInt32 kNullToken = 0x4E554C4Cu;
constexpr UInt32 kStartObjectToken = 0x7B4F4242u;
constexpr UInt32 kStartArrayToken = 0x5B415252u;
constexpr UInt32 kEndObjectToken = 0x7D4F4245u;
constexpr UInt32 kEndArrayToken = 0x5D415245u;

XXH32_state_t* State(void* state) { return static_cast<XXH32_state_t*>(state); }

}  // namespace

HashingSerializer::HashingSerializer(bool valuesOnly) : m_valuesOnly(valuesOnly ? 1 : 0) {
  // The header reserves plain bytes without seeing the library's type, so a library whose state is
  // larger must stop the build here rather than overrun the array.
  static_assert(sizeof(XXH32_state_t) <= sizeof m_stateStorage, "room for the hash state");
  static_assert(alignof(XXH32_state_t) <= 8, "alignment of the hash state");
}

HashingSerializer::~HashingSerializer() = default;

void HashingSerializer::Feed(const void* data, size_t size) {
  // A null m_state means nothing has been fed since construction or Reset; the first Feed seeds
  // the state, and GetHash relies on the null to return 0.
  if (m_state == nullptr) {
    m_state = m_stateStorage;
    XXH32_reset(State(m_state), kHashSeed);
  }
  const size_t held = m_pendingSize;
  // With 124 bytes held, 4 more fill the 128-byte buffer exactly and wait; 8 more would make 132,
  // so the 124 are flushed and the 8 go directly to the hash.
  if (held + size <= sizeof m_pending) {
    std::memcpy(m_pending + held, data, size);
    m_pendingSize = static_cast<UInt32>(held + size);
    return;
  }
  // The held bytes came first, so they must enter the hash before the new ones.
  FlushPending();
  XXH32_update(State(m_state), data, size);
}

void HashingSerializer::FlushPending() {
  if (m_pendingSize == 0) return;
  XXH32_update(State(m_state), m_pending, m_pendingSize);
  m_pendingSize = 0;
}

void HashingSerializer::FeedKey(StringRef key) {
  // An empty key adds no bytes, whereas an integer key of 0 still adds four.
  if (m_valuesOnly == 0 && !key.IsEmpty()) Feed(key.Data(), key.Size());
}

void HashingSerializer::FeedKey(Int32 key) {
  if (m_valuesOnly == 0) FeedScalar(key);
}

UInt32 HashingSerializer::GetHash() {
  if (m_cachedHash == 0) {
    if (m_state != nullptr) FlushPending();
    m_hash = m_state != nullptr ? XXH32_digest(State(m_state)) : 0;
    m_cachedHash = m_hash;
  }
  return m_cachedHash;
}

KeyValueSerializerBase& HashingSerializer::Reset() {
  // Dropping the pointer is enough: the storage belongs to the object, and the next Feed seeds it
  // again.
  m_state = nullptr;
  m_pendingSize = 0;
  m_hash = 0;
  m_cachedHash = 0;
  return *this;
}

KeyValueSerializerBase& HashingSerializer::Put(Int32 key, UInt64 value) {
  // The value's type sets how many bytes are fed: 1 as UInt64 gives eight bytes and as UInt32
  // four, so the digests differ.
  FeedKey(key);
  FeedScalar(value);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::Put(Int32 key, UInt32 value) {
  FeedKey(key);
  FeedScalar(value);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::Put(Int32 key, Int64 value) {
  FeedKey(key);
  FeedScalar(value);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::Put(Int32 key, Int32 value) {
  FeedKey(key);
  FeedScalar(value);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::Put(Int32 key, Int8 value) {
  FeedKey(key);
  FeedScalar(value);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::Put(Int32 key, bool value) {
  FeedKey(key);
  // Widened to four bytes, so true hashes like the Int32 value 1.
  FeedScalar(static_cast<Int32>(value ? 1 : 0));
  return *this;
}

KeyValueSerializerBase& HashingSerializer::PutNull(Int32 key) {
  FeedKey(key);
  // Fed in values-only mode too, so a null still counts there, unlike an empty string, which adds
  // nothing.
  FeedScalar(kNullToken);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::Put(Int32 key, StringRef value) {
  FeedKey(key);
  if (!value.IsEmpty()) Feed(value.Data(), value.Size());
  return *this;
}

// The whole pointer-sized value, so that no half of an address is lost.
KeyValueSerializerBase& HashingSerializer::PutLong(StringRef key, long value) {
  FeedKey(key);
  FeedScalar(value);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::PutPair(StringRef key, Int32 a, Int32 b) {
  FeedKey(key);
  FeedScalar(a);
  FeedScalar(b);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::Put(StringRef key, double value) {
  FeedKey(key);
  // The bit pattern is hashed, so 0.0 and -0.0 give different input although they compare equal.
  FeedScalar(value);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::Put(StringRef key, UInt64 value) {
  FeedKey(key);
  FeedScalar(value);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::Put(StringRef key, UInt32 value) {
  FeedKey(key);
  FeedScalar(value);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::Put(StringRef key, Int32 value) {
  FeedKey(key);
  FeedScalar(value);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::Put(StringRef key, bool value) {
  FeedKey(key);
  FeedScalar(static_cast<Int32>(value ? 1 : 0));
  return *this;
}

KeyValueSerializerBase& HashingSerializer::PutNull(StringRef key) {
  FeedKey(key);
  FeedScalar(kNullToken);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::Put(StringRef key, StringRef value) {
  FeedKey(key);
  if (!value.IsEmpty()) Feed(value.Data(), value.Size());
  return *this;
}

KeyValueSerializerBase& HashingSerializer::PutChar(StringRef key, char value) {
  FeedKey(key);
  // Going through signed char gives the same bytes whether plain char is signed or not: 0xE9
  // becomes -23, fed as E9 FF FF FF.
  FeedScalar(static_cast<Int32>(static_cast<signed char>(value)));
  return *this;
}

KeyValueSerializerBase& HashingSerializer::StartArray(StringRef key) {
  if (m_valuesOnly == 0) {
    // The token goes in before the key here, the reverse of null, where the key leads.
    FeedScalar(kStartArrayToken);
    FeedKey(key);
  }
  return *this;
}

KeyValueSerializerBase& HashingSerializer::EndArray() {
  if (m_valuesOnly == 0) FeedScalar(kEndArrayToken);
  return *this;
}

KeyValueSerializerBase& HashingSerializer::StartObject(StringRef key) {
  if (m_valuesOnly == 0) {
    FeedScalar(kStartObjectToken);
    FeedKey(key);
  }
  return *this;
}

KeyValueSerializerBase& HashingSerializer::EndObject() {
  if (m_valuesOnly == 0) FeedScalar(kEndObjectToken);
  return *this;
}

}  // namespace kyv
