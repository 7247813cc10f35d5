/*
 * Records key/value calls as a flat stream of tagged items and can hash, replay or compare such
 * streams. A key header comes before the value it names, and each item's length follows from its
 * tag and first bytes, so a stream can be walked without an index. The Put, Start and End calls
 * all write through Append, which grows the buffer and drops the cached fingerprint. Replay turns
 * the items back into calls on another serializer, while ReduceToDifferences walks two streams
 * side by side and reduces each to what differs.
 */
#include "Common/BinaryKeyValueSerializer.h"

#include <cstring>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kyv {

namespace {

constexpr UInt32 kHashSeed = 0x0B3F21C0u;

// Items follow one another without padding, so a value may sit at any address; memcpy reads it
// without needing alignment.
template <typename T>
T Load(const UInt8* p) noexcept {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The length of the item at the front of [p, p + n), or 0 when the item runs
// past the end (or n is 0). Unknown tags are one-byte items.
size_t ItemLength(const UInt8* p, size_t n) noexcept {
  if (n == 0) return 0;
  size_t length = 1;
  switch (p[0]) {
    case BinaryKeyValueSerializer::kTagCString: {
      // The length covers tag, text and closing zero: for "ab" the zero is at offset 3 and the
      // item is 4 bytes long.
      const void* nul = std::memchr(p + 1, 0, n - 1);
      if (nul == nullptr) return 0;
      return static_cast<size_t>(static_cast<const UInt8*>(nul) - p) + 1;
    }
    case BinaryKeyValueSerializer::kTagString:
    case BinaryKeyValueSerializer::kTagBytes:
    case BinaryKeyValueSerializer::kTagKey32:
      // The tag and the 4-byte count must both be present before the count may be read. A count of
      // 3 makes an item of 8 bytes.
      if (n < 5) return 0;
      length = 5 + static_cast<size_t>(Load<UInt32>(p + 1));
      break;
    case BinaryKeyValueSerializer::kTagKey8:
      if (n < 2) return 0;
      length = 2 + static_cast<size_t>(p[1]);
      break;
    case BinaryKeyValueSerializer::kTagDouble:
    case BinaryKeyValueSerializer::kTagLong:
    case BinaryKeyValueSerializer::kTagInt64:
    case BinaryKeyValueSerializer::kTagUInt64:
    case BinaryKeyValueSerializer::kTagPair: length = 9; break;
    case BinaryKeyValueSerializer::kTagInt8: length = 2; break;
    case BinaryKeyValueSerializer::kTagInt32:
    case BinaryKeyValueSerializer::kTagUInt32:
    case BinaryKeyValueSerializer::kTagIntKey32: length = 5; break;
    case BinaryKeyValueSerializer::kTagIntKey16: length = 3; break;
    // Null, true, false and the array and object marks also end up here, since their tag is the
    // whole item.
    default: length = 1; break;
  }
  return length <= n ? length : 0;
}

// Holds only while the key tags fill this range of values and no value tag lies inside it.
// ReduceToDifferences depends on it to tell keys from values.
bool IsKeyHeader(UInt8 tag) noexcept {
  return tag >= BinaryKeyValueSerializer::kTagKey8 && tag <= BinaryKeyValueSerializer::kTagIntKey32;
}

StringRef ViewOf(const UInt8* p, size_t n) noexcept {
  return StringRef(reinterpret_cast<const char*>(p), static_cast<UInt32>(n));
}

const UInt8* BytesOf(StringRef view) noexcept { return reinterpret_cast<const UInt8*>(view.Data()); }

void AppendTo(FlexVector<UInt8>& out, StringRef bytes) {
  // Covers a value that has no pending key: its empty view adds nothing.
  if (bytes.IsEmpty()) return;
  const UInt8* p = BytesOf(bytes);
  out.Append(p, p + bytes.Size());
}

}  // namespace

// The bytes are taken over without being parsed. A cut-off last item shows up only on reading,
// where Replay stops at it and SkipItem takes it as the rest.
BinaryKeyValueSerializer::BinaryKeyValueSerializer(const void* data, UInt32 size) {
  if (data != nullptr && size != 0) AppendBytes(data, size);
}

BinaryKeyValueSerializer::~BinaryKeyValueSerializer() = default;

// ---- Writing ----

UInt8* BinaryKeyValueSerializer::Append(UInt32 n) {
  // The content is about to change, so a cached hash would no longer match it.
  m_fingerprintValid = false;
  const UInt32 size = m_bytes.Size();
  // Added in 64 bits so that the sum cannot wrap to a small size.
  const UInt64 wanted = static_cast<UInt64>(size) + n;
  if (wanted > m_bytes.Capacity()) {
    // Grow to at least twice the capacity and at least 128 bytes.
    UInt64 capacity = static_cast<UInt64>(m_bytes.Capacity()) * 2;
    // With a capacity of 128, a size of 120 and 20 more bytes, 140 are wanted and the capacity
    // becomes 256. Doubling keeps many small writes from reallocating each time.
    if (capacity < 128) capacity = 128;
    if (capacity < wanted) capacity = wanted;
    m_bytes.Reserve(capacity > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UInt32>(capacity));
  }
  m_bytes.Resize(wanted > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UInt32>(wanted));  // zero-filled
  // Taken after the resize, which may have moved the storage. The pointer holds only until the
  // next write.
  return m_bytes.Data() + size;
}

// The data must not lie in this stream itself, because Append may move the storage before the copy
// is made.
void BinaryKeyValueSerializer::AppendBytes(const void* data, UInt32 n) {
  if (n == 0) return;
  UInt8* out = Append(n);
  std::memcpy(out, data, n);
}

// Writes the value in the machine's byte order. The size of T must match the length that
// ItemLength gives for the tag written just before.
template <typename T>
void BinaryKeyValueSerializer::WriteScalar(T value) {
  AppendBytes(&value, sizeof value);
}

// Writes the key header and the tag of the value in one go; the caller then adds the value's
// bytes. Key 300 fits in 16 bits and takes 4 bytes with the tag, key 40000 takes 6.
void BinaryKeyValueSerializer::WriteIntKey(Int32 key, UInt8 tag) {
  if (key >= -32768 && key <= 32767) {
    UInt8* out = Append(4);
    out[0] = kTagIntKey16;
    const Int16 short_key = static_cast<Int16>(key);
    std::memcpy(out + 1, &short_key, 2);
    out[3] = tag;
  } else {
    UInt8* out = Append(6);
    out[0] = kTagIntKey32;
    std::memcpy(out + 1, &key, 4);
    out[5] = tag;
  }
}

// An empty key gets no header, so the value's tag stands alone and Replay passes on an empty key.
// A key of up to 255 bytes has its length in a single byte: "ab" and the tag take 5 bytes in all.
void BinaryKeyValueSerializer::WriteKey(StringRef key, UInt8 tag) {
  const UInt32 n = key.Size();
  if (n == 0) {
    *Append(1) = tag;
  } else if (n <= 255) {
    UInt8* out = Append(n + 3);
    out[0] = kTagKey8;
    out[1] = static_cast<UInt8>(n);
    std::memcpy(out + 2, key.Data(), n);
    out[n + 2] = tag;
  } else {
    UInt8* out = Append(5);
    out[0] = kTagKey32;
    std::memcpy(out + 1, &n, 4);
    AppendBytes(key.Data(), n);
    *Append(1) = tag;
  }
}

KeyValueSerializerBase& BinaryKeyValueSerializer::PutLong(Int32 key, long value) {
  // A tag of its own lets Replay call PutLong again. The value is widened to 64 bits so that the
  // item has one length whatever the size of long.
  WriteIntKey(key, kTagLong);
  WriteScalar(static_cast<Int64>(value));
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(Int32 key, double value) {
  WriteIntKey(key, kTagDouble);
  WriteScalar(value);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(Int32 key, UInt64 value) {
  WriteIntKey(key, kTagUInt64);
  WriteScalar(value);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(Int32 key, UInt32 value) {
  WriteIntKey(key, kTagUInt32);
  WriteScalar(value);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(Int32 key, Int64 value) {
  WriteIntKey(key, kTagInt64);
  WriteScalar(value);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(Int32 key, Int32 value) {
  WriteIntKey(key, kTagInt32);
  WriteScalar(value);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(Int32 key, Int8 value) {
  WriteIntKey(key, kTagInt8);
  WriteScalar(value);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(Int32 key, bool value) {
  // The tag carries the value, so no bytes follow it.
  WriteIntKey(key, value ? kTagTrue : kTagFalse);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::PutNull(Int32 key) {
  WriteIntKey(key, kTagNull);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(Int32 key, StringRef value) {
  WriteIntKey(key, kTagString);
  // The length goes first, so the text may contain zero bytes.
  WriteScalar(value.Size());
  AppendBytes(value.Data(), value.Size());
  return *this;
}

// Ends the text with a zero instead of storing its length, which lets Replay hand out a pointer
// straight into the stream.
KeyValueSerializerBase& BinaryKeyValueSerializer::Put(StringRef key, const char* value) {
  const StringRef text(value);
  WriteKey(key, kTagCString);
  AppendBytes(text.Data(), text.Size());
  *Append(1) = 0;
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::PutLong(StringRef key, long value) {
  WriteKey(key, kTagLong);
  WriteScalar(static_cast<Int64>(value));
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::PutPair(StringRef key, Int32 a, Int32 b) {
  // The two 32-bit halves make up the 8 bytes that ItemLength counts after this tag.
  WriteKey(key, kTagPair);
  WriteScalar(a);
  WriteScalar(b);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(StringRef key, double value) {
  WriteKey(key, kTagDouble);
  WriteScalar(value);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(StringRef key, UInt64 value) {
  WriteKey(key, kTagUInt64);
  WriteScalar(value);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(StringRef key, UInt32 value) {
  WriteKey(key, kTagUInt32);
  WriteScalar(value);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(StringRef key, Int64 value) {
  WriteKey(key, kTagInt64);
  WriteScalar(value);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(StringRef key, Int32 value) {
  WriteKey(key, kTagInt32);
  WriteScalar(value);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(StringRef key, Int8 value) {
  WriteKey(key, kTagInt8);
  WriteScalar(value);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(StringRef key, bool value) {
  WriteKey(key, value ? kTagTrue : kTagFalse);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::PutNull(StringRef key) {
  WriteKey(key, kTagNull);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Put(StringRef key, StringRef value) {
  WriteKey(key, kTagString);
  WriteScalar(value.Size());
  AppendBytes(value.Data(), value.Size());
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::PutBytes(StringRef key, const void* data, UInt32 size) {
  // A null pointer is recorded as an empty byte string under the key, whatever size was given.
  if (data == nullptr) size = 0;
  WriteKey(key, kTagBytes);
  WriteScalar(size);
  AppendBytes(data, size);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::StartArray(Int32 key) {
  WriteIntKey(key, kTagStartArray);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::StartArray(StringRef key) {
  WriteKey(key, kTagStartArray);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::EndArray() {
  *Append(1) = kTagEndArray;
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::StartObject(Int32 key) {
  WriteIntKey(key, kTagStartObject);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::StartObject(StringRef key) {
  WriteKey(key, kTagStartObject);
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::EndObject() {
  *Append(1) = kTagEndObject;
  return *this;
}

KeyValueSerializerBase& BinaryKeyValueSerializer::Reset() {
  m_bytes.Clear();
  // No Append takes part here, so the cached hash has to be dropped by hand.
  m_fingerprintValid = false;
  return *this;
}

// The view points into the stream and holds only until the stream is next changed.
StringRef BinaryKeyValueSerializer::GetBytes() const noexcept {
  if (m_bytes.IsEmpty()) return StringRef();
  return ViewOf(m_bytes.Data(), m_bytes.Size());
}

// ---- Fingerprint ----

const BinaryKeyValueSerializer::Fingerprint& BinaryKeyValueSerializer::GetFingerprint() {
  if (m_fingerprintValid) return m_fingerprint;
  const UInt32 n = m_bytes.Size();
  // A quarter of the size, rounded up, so the last part takes what is left and may be short or
  // empty: 10 bytes split into 3, 3, 3 and 1, while 5 bytes split into 2, 2, 1 and 0.
  const UInt32 quarter = n / 4 + (n % 4 != 0 ? 1 : 0);
  const UInt8* p = m_bytes.Data();
  UInt32 left = n;
  for (int part = 0; part < 4; ++part) {
    const UInt32 take = part < 3 ? (quarter < left ? quarter : left) : left;
    // An empty part counts as 0 and is not hashed, so an empty stream has a fingerprint of zeros.
    const UInt32 hash = take != 0 ? XXH32(p, take, kHashSeed) : 0;
    // Shifting stores the lowest byte first on every machine.
    for (int i = 0; i < 4; ++i) m_fingerprint.bytes[part * 4 + i] = static_cast<UInt8>(hash >> (8 * i));
    p += take;
    left -= take;
  }
  m_fingerprintValid = true;
  return m_fingerprint;
}

// ---- Reading ----

StringRef BinaryKeyValueSerializer::SkipItem(StringRef& view) noexcept {
  if (view.IsEmpty()) return StringRef();
  size_t length = ItemLength(BytesOf(view), view.Size());
  // A cut-off item takes the rest of the view. Each call on a non-empty view therefore consumes at
  // least one byte, which is what lets the loops built on it end.
  if (length == 0) length = view.Size();
  const StringRef item = view.SubStr(0, static_cast<UInt32>(length));
  view.RemovePrefix(static_cast<UInt32>(length));
  return item;
}

// Takes a single item or, at a start mark, everything up to the matching end, as one view. Arrays
// and objects share one depth count, so an array holding an array goes 1, 2, 1, 0. A lone end mark
// is taken by itself, and a group that is never closed runs to the end of the view.
StringRef BinaryKeyValueSerializer::SkipGroup(StringRef& view) noexcept {
  const StringRef start = view;
  Int64 level = 0;
  do {
    if (view.IsEmpty()) break;
    const UInt8 tag = BytesOf(view)[0];
    SkipItem(view);
    if (tag == kTagStartArray || tag == kTagStartObject) {
      ++level;
    } else if (tag == kTagEndArray || tag == kTagEndObject) {
      --level;
    }
  } while (level > 0);
  return start.SubStr(0, start.Size() - view.Size());
}

// Walks the items once and holds each key back until its value arrives. The target must be a
// different serializer, because the keys and texts it receives are views into m_bytes.
void BinaryKeyValueSerializer::Replay(KeyValueSerializerBase& target) const {
  const UInt8* p = m_bytes.Data();
  size_t left = m_bytes.Size();
  StringRef key;
  Int32 int_key = 0;
  bool has_int_key = false;

  while (left != 0) {
    const size_t length = ItemLength(p, left);
    if (length == 0) return;  // a record that runs past the end
    const UInt8 tag = p[0];
    bool value = true;
    switch (tag) {
      case kTagKey8:
        key = ViewOf(p + 2, p[1]);
        has_int_key = false;
        // Keeps the key pending past the end of this turn. Another key header before the value
        // would replace it.
        value = false;
        break;
      case kTagKey32:
        key = ViewOf(p + 5, length - 5);
        has_int_key = false;
        value = false;
        break;
      case kTagIntKey16:
        int_key = Load<Int16>(p + 1);
        has_int_key = true;
        value = false;
        break;
      case kTagIntKey32:
        int_key = Load<Int32>(p + 1);
        has_int_key = true;
        value = false;
        break;
      case kTagCString: {
        const char* text = reinterpret_cast<const char*>(p + 1);
        if (has_int_key) {
          target.Put(int_key, text);
        } else {
          target.Put(key, text);
        }
        break;
      }
      case kTagString: {
        const StringRef text = ViewOf(p + 5, length - 5);
        if (has_int_key) {
          target.Put(int_key, text);
        } else {
          target.Put(key, text);
        }
        break;
      }
      case kTagBytes: target.PutBytes(key, p + 5, static_cast<UInt32>(length - 5)); break;
// TYPE must be the type the value was written with: it sets how many bytes are read and also
// selects the overload of the target.
#define KYV_REPLAY_SCALAR(TAG, TYPE, CALL)                    \
  case TAG: {                                                 \
    const TYPE v = Load<TYPE>(p + 1);                         \
    if (has_int_key) {                                        \
      target.CALL(int_key, v);                                \
    } else {                                                  \
      target.CALL(key, v);                                    \
    }                                                         \
    break;                                                    \
  }
      KYV_REPLAY_SCALAR(kTagDouble, double, Put)
      KYV_REPLAY_SCALAR(kTagInt8, Int8, Put)
      KYV_REPLAY_SCALAR(kTagInt32, Int32, Put)
      KYV_REPLAY_SCALAR(kTagInt64, Int64, Put)
      KYV_REPLAY_SCALAR(kTagUInt32, UInt32, Put)
      KYV_REPLAY_SCALAR(kTagUInt64, UInt64, Put)
#undef KYV_REPLAY_SCALAR
      case kTagLong: {
        const long v = static_cast<long>(Load<Int64>(p + 1));
        if (has_int_key) {
          target.PutLong(int_key, v);
        } else {
          target.PutLong(key, v);
        }
        break;
      }
      case kTagPair: {
        const Int32 a = Load<Int32>(p + 1);
        const Int32 b = Load<Int32>(p + 5);
        if (has_int_key) {
          target.PutPair(int_key, a, b);
        } else {
          target.PutPair(key, a, b);
        }
        break;
      }
      case kTagNull:
        if (has_int_key) {
          target.PutNull(int_key);
        } else {
          target.PutNull(key);
        }
        break;
      case kTagTrue:
      case kTagFalse:
        if (has_int_key) {
          target.Put(int_key, tag == kTagTrue);
        } else {
          target.Put(key, tag == kTagTrue);
        }
        break;
      case kTagStartArray:
        if (has_int_key) {
          target.StartArray(int_key);
        } else {
          target.StartArray(key);
        }
        break;
      case kTagStartObject:
        if (has_int_key) {
          target.StartObject(int_key);
        } else {
          target.StartObject(key);
        }
        break;
      case kTagEndArray: target.EndArray(); break;
      case kTagEndObject: target.EndObject(); break;
      default: value = false; break;  // unknown byte: skipped
    }
    // A value uses up its key. Start and end marks count as values here, so a key never passes
    // into a group or out of it, while an unknown byte leaves the key pending.
    if (value) {
      key = StringRef();
      has_int_key = false;
    }
    p += length;
    left -= length;
  }
}

// ---- Differences ----

bool BinaryKeyValueSerializer::ReduceToDifferences(BinaryKeyValueSerializer& a, BinaryKeyValueSerializer& b) {
  // These views, and the items and keys cut from them, point into the two inputs. The inputs must
  // stay untouched until the results are complete.
  const StringRef all_a = a.GetBytes();
  const StringRef all_b = b.GetBytes();
  if (all_a == all_b) {
    a.Reset();
    b.Reset();
    return false;
  }

  // The results grow here. Comparing {"x": 1, "y": 2} with {"x": 1, "y": 3} drops x on both sides
  // and leaves {"y": 2} and {"y": 3}.
  FlexVector<UInt8> out_a;
  FlexVector<UInt8> out_b;
  StringRef in_a = all_a;
  StringRef in_b = all_b;
  StringRef key_a;  // pending key headers, written only with a differing value
  StringRef key_b;

  // One open object per entry: where its output started on each side and
  // whether a difference had been noted in the object around it. Kept on the
  // heap so that nesting depth costs no call stack.
  struct Level {
    UInt32 mark_a;
    UInt32 mark_b;
    bool outer_diff;
  };
  std::vector<Level> levels;
  bool diff = false;  // noted in the current object
  bool stopped = false;

  // Closes the innermost object: keeps what it appended when something in it
  // differs, drops it otherwise.
  auto close_level = [&](bool differs) {
    // Copied, because pop_back destroys the entry.
    const Level level = levels.back();
    levels.pop_back();
    // Cutting back to the marks removes the object's key and start mark along with everything
    // written after them.
    if (!differs) {
      out_a.Resize(level.mark_a);
      out_b.Resize(level.mark_b);
    }
    // A difference inside also counts for the surrounding object, so the whole chain of enclosing
    // objects is kept. Without one, the outer flag returns as it was.
    diff = level.outer_diff || differs;
  };

  while (!stopped) {
    if (in_a.IsEmpty()) {
      // Every open level ends here with what it has noted.
      while (!levels.empty()) close_level(diff);
      break;
    }
    if (in_b.IsEmpty()) {
      AppendTo(out_a, in_a);
      // With the first input now empty, the next turn closes all open levels, and diff makes them
      // count as differing.
      in_a = StringRef();
      diff = true;
      continue;
    }
    const UInt8 x = BytesOf(in_a)[0];
    const UInt8 y = BytesOf(in_b)[0];
    if (IsKeyHeader(x) || IsKeyHeader(y)) {
      // Keys are only set aside here. The loop goes on until both sides stand at a value, so a
      // value with a key can meet one without.
      if (IsKeyHeader(x)) key_a = SkipItem(in_a);
      if (IsKeyHeader(y)) key_b = SkipItem(in_b);
      continue;
    }
    // One object ending before the other is a difference in itself, even if everything up to here
    // was equal.
    if (x != y && (x == kTagEndObject || y == kTagEndObject)) diff = true;

    StringRef item_a;
    StringRef item_b;
    // Arrays are compared and kept as one piece, so a single changed element keeps the whole
    // array. An object facing something else is treated the same way; only two objects are
    // compared member by member.
    if (x == kTagStartArray || y == kTagStartArray ||
        (x != y && (x == kTagStartObject || y == kTagStartObject))) {
      item_a = SkipGroup(in_a);
      item_b = SkipGroup(in_b);
    } else {
      item_a = SkipItem(in_a);
      item_b = SkipItem(in_b);
      if (x == kTagStartObject && y == kTagStartObject) {
        // The marks are taken before the key and start mark are written. Those are written ahead
        // of knowing whether the object differs, so that close_level can drop them again.
        levels.push_back(Level{out_a.Size(), out_b.Size(), diff});
        AppendTo(out_a, key_a);
        AppendTo(out_a, item_a);
        AppendTo(out_b, key_b);
        AppendTo(out_b, item_b);
        key_a = key_b = StringRef();
        // The inner object begins with nothing noted; the outer flag waits in its level.
        diff = false;
        continue;
      }
      if (x == kTagEndObject || y == kTagEndObject) {
        key_a = key_b = StringRef();
        const bool differs = diff;
        // End marks are written only for an object that is kept.
        if (differs) {
          out_a.PushBack(kTagEndObject);
          out_b.PushBack(kTagEndObject);
        }
        if (levels.empty()) {
          stopped = true;  // an end at the top level ends the comparison
        } else {
          close_level(differs);
        }
        continue;
      }
    }

    // The bytes are compared with their tags, so the number 1 stored as Int32 differs from 1
    // stored as Int64.
    if (item_a.Size() != item_b.Size() || item_a != item_b) {
      AppendTo(out_a, key_a);
      AppendTo(out_a, item_a);
      AppendTo(out_b, key_b);
      AppendTo(out_b, item_b);
      diff = true;
    }
    // Equal or not, the value has used up its keys; they must not be written with the next one.
    key_a = key_b = StringRef();
  }

  // What the second input holds beyond the end of the walk is carried over as it stands.
  if (!in_b.IsEmpty()) {
    AppendTo(out_b, in_b);
    diff = true;
  }

  a.m_bytes = std::move(out_a);
  b.m_bytes = std::move(out_b);
  // The bytes were replaced without Append, so the cached hashes are dropped here.
  a.m_fingerprintValid = false;
  b.m_fingerprintValid = false;
  // Either side holding something means the streams differ, also when only
  // the second one has more.
  return !a.m_bytes.IsEmpty() || !b.m_bytes.IsEmpty();
}

}  // namespace kyv
