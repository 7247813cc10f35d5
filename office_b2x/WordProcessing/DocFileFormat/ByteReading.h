#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "StructuredStorage/Common/b2x_exception.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

using Bytes = std::vector<UInt8>;

inline constexpr const char kArrayIndexOutOfRange[] = "Array index out of range";
inline constexpr const char kInvalidVectorSubscript[] = "invalid vector subscript";
inline constexpr const char kInvalidAccessMapMember[] = "Invalid access map member";

// Checked little-endian reads over a byte vector. Every record of a binary
// Word file is parsed from bytes already in memory, so a count or an offset
// taken from the file can never reach past what is there.
inline void CheckRange(const Bytes& b, Int64 at, Int64 count) {
  if (at < 0 || count < 0 || at > static_cast<Int64>(b.size()) ||
      count > static_cast<Int64>(b.size()) - at)
    B2X_THROW("at >= 0 && at + count <= bytes.size()", kInvalidVectorSubscript);
}
inline UInt8 ReadU8(const Bytes& b, Int64 at) {
  CheckRange(b, at, 1);
  return b[static_cast<size_t>(at)];
}
inline UInt16 ReadU16(const Bytes& b, Int64 at) {
  CheckRange(b, at, 2);
  const size_t i = static_cast<size_t>(at);
  return static_cast<UInt16>(b[i] | (b[i + 1] << 8));
}
inline Int16 ReadS16(const Bytes& b, Int64 at) { return static_cast<Int16>(ReadU16(b, at)); }
inline UInt32 ReadU32(const Bytes& b, Int64 at) {
  CheckRange(b, at, 4);
  const size_t i = static_cast<size_t>(at);
  return static_cast<UInt32>(b[i]) | (static_cast<UInt32>(b[i + 1]) << 8) |
         (static_cast<UInt32>(b[i + 2]) << 16) | (static_cast<UInt32>(b[i + 3]) << 24);
}
inline Int32 ReadS32(const Bytes& b, Int64 at) { return static_cast<Int32>(ReadU32(b, at)); }

// The bytes [at, at + count) of b, cut at the end of b (a short read of a
// stream); a negative start or count gives nothing.
inline Bytes SliceClamped(const Bytes& b, Int64 at, Int64 count) {
  if (at < 0 || count <= 0 || at >= static_cast<Int64>(b.size())) return {};
  const Int64 end = std::min<Int64>(static_cast<Int64>(b.size()), at + count);
  return Bytes(b.begin() + at, b.begin() + end);
}
// The bytes [at, at + count), which must all be there.
inline Bytes SliceChecked(const Bytes& b, Int64 at, Int64 count) {
  CheckRange(b, at, count);
  return Bytes(b.begin() + at, b.begin() + at + count);
}

// A cursor over a byte vector, the in-memory form of a stream reader.
class ByteCursor {
public:
  explicit ByteCursor(const Bytes& bytes, Int64 position = 0) : m_bytes(&bytes), m_pos(position) {}
  Int64 Position() const { return m_pos; }
  void Seek(Int64 position) { m_pos = position; }
  Int64 Remaining() const {
    return m_pos >= static_cast<Int64>(m_bytes->size()) ? 0 : static_cast<Int64>(m_bytes->size()) - m_pos;
  }
  UInt8 U8() { return Next<UInt8>(ReadU8(*m_bytes, m_pos), 1); }
  UInt16 U16() { return Next<UInt16>(ReadU16(*m_bytes, m_pos), 2); }
  Int16 S16() { return Next<Int16>(ReadS16(*m_bytes, m_pos), 2); }
  UInt32 U32() { return Next<UInt32>(ReadU32(*m_bytes, m_pos), 4); }
  Int32 S32() { return Next<Int32>(ReadS32(*m_bytes, m_pos), 4); }
  Bytes Take(Int64 count) {
    Bytes out = SliceChecked(*m_bytes, m_pos, count);
    m_pos += count;
    return out;
  }
  void Skip(Int64 count) { m_pos += count; }
  const Bytes& Data() const { return *m_bytes; }

private:
  template <typename T>
  T Next(T value, Int64 width) {
    m_pos += width;
    return value;
  }
  const Bytes* m_bytes;
  Int64 m_pos;
};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv
