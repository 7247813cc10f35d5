/*
 * Turns bytes into numbers and text and back. The static functions check a start index and then
 * read through LittleEndianAt; the member functions take the whole vector, put it in machine order
 * with ToMachineOrder and read from its front. Members that read take their vector by value, so
 * the reversal never reaches the caller's copy.
 */
#include "StructuredStorage/Common/BitConverter.h"

#include <algorithm>
#include <cstring>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_messages.h"

namespace kyv {

using namespace b2x_msg;

namespace {

constexpr bool kMachineIsLittleEndian = true;

// Has no bounds check, so callers must ensure that start + width fits the vector; width may be at
// most 8. The bytes 34 12 give 0x1234, because byte i is shifted up by 8 * i bits.
UInt64 LittleEndianAt(const std::vector<UInt8>& val, size_t start, size_t width) {
  UInt64 v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<UInt64>(val[start + i]) << (8 * i);
  return v;
}

}  // namespace

UInt16 BitConverter::ToUInt16(const std::vector<UInt8>& val, Int32 start_index) {
  // The size is made signed before 1 is subtracted, so an empty vector gives -1 and fails the
  // check instead of wrapping to a huge limit.
  B2X_CHECK(start_index >= 0 && start_index < static_cast<Int64>(val.size()) - 1,
            "start_index >= 0 && start_index < (int)val.size() - 1", kInvalidStartIndex);
  return static_cast<UInt16>(LittleEndianAt(val, start_index, 2));
}

Int16 BitConverter::ToInt16(const std::vector<UInt8>& val, Int32 start_index) {
  return static_cast<Int16>(ToUInt16(val, start_index));
}

// The checks run from general to specific so that each failure has its own text. With 6 bytes,
// index 2 is the last that works, 3 reports too few bytes and 6 reports an index out of range.
UInt32 BitConverter::ToUInt32(const std::vector<UInt8>& val, Int32 start_index) {
  B2X_CHECK(!val.empty(), "!val.empty()", kVectorEmpty);
  B2X_CHECK(start_index >= 0 && start_index < static_cast<Int64>(val.size()),
            "start_index < (int)val.size()", kIndexOutofRange);
  B2X_CHECK(start_index <= static_cast<Int64>(val.size()) - 4,
            "start_index <= (int)val.size() - 4", kNotEnoughForUInt32);
  return static_cast<UInt32>(LittleEndianAt(val, start_index, 4));
}

Int32 BitConverter::ToInt32(const std::vector<UInt8>& val, Int32 start_index) {
  return static_cast<Int32>(ToUInt32(val, start_index));
}

double BitConverter::ToDouble(const std::vector<UInt8>& val, Int32 start_index) {
  B2X_CHECK(!val.empty(), "!val.empty()", kVectorEmpty);
  B2X_CHECK(start_index >= 0 && start_index < static_cast<Int64>(val.size()),
            "start_index < (int)val.size()", kIndexOutofRange);
  B2X_CHECK(start_index <= static_cast<Int64>(val.size()) - 8,
            "start_index <= (int)val.size() - 8", kNotEnoughForUInt64);
  const UInt64 bits = LittleEndianAt(val, start_index, 8);
  double d;
  // Copying the bits keeps the exact pattern, including NaN payloads, without reading an integer
  // through a double pointer.
  std::memcpy(&d, &bits, 8);
  return d;
}

// Always little-endian, as no converter object is involved: 1.0 gives six zero bytes, then F0 3F.
std::vector<UInt8> BitConverter::GetBytes(double value) {
  UInt64 bits;
  std::memcpy(&bits, &value, 8);
  std::vector<UInt8> out(8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<UInt8>(bits >> (8 * i));
  return out;
}

void BitConverter::ToMachineOrder(std::vector<UInt8>& val) const {
  if (m_is_little_endian != kMachineIsLittleEndian) std::reverse(val.begin(), val.end());
}

// A big-endian converter reverses everything, so the number is taken from the end of a longer
// vector: 00 00 12 34 turns into 34 12 00 00 and yields 0x1234.
UInt16 BitConverter::ToUInt16(std::vector<UInt8> val) const {
  ToMachineOrder(val);
  B2X_CHECK(val.size() >= 2, "start_index >= 0 && start_index < (int)val.size() - 1",
            kInvalidStartIndex);
  return static_cast<UInt16>(LittleEndianAt(val, 0, 2));
}

UInt32 BitConverter::ToUInt32(std::vector<UInt8> val) const {
  ToMachineOrder(val);
  B2X_CHECK(!val.empty(), "!val.empty()", kVectorEmpty);
  B2X_CHECK(val.size() >= 4, "start_index <= (int)val.size() - 4", kNotEnoughForUInt32);
  return static_cast<UInt32>(LittleEndianAt(val, 0, 4));
}

UInt64 BitConverter::ToUInt64(std::vector<UInt8> val) const {
  ToMachineOrder(val);
  B2X_CHECK(!val.empty(), "!val.empty()", kVectorEmpty);
  B2X_CHECK(val.size() >= 8, "start_index <= (int)val.size() - 8", kNotEnoughForUInt64);
  return LittleEndianAt(val, 0, 8);
}

std::vector<UInt8> BitConverter::GetBytes(UInt32 value) const {
  std::vector<UInt8> out(4);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<UInt8>(value >> (8 * i));
  ToMachineOrder(out);
  return out;
}

std::vector<UInt8> BitConverter::GetBytes(const std::vector<UInt32>& values) const {
  std::vector<UInt8> out;
  out.reserve(values.size() * 4);
  // Each value is converted by itself, so a big-endian converter swaps the bytes within a value
  // but keeps the values in order.
  for (UInt32 v : values) {
    std::vector<UInt8> b = GetBytes(v);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

UString BitConverter::ToUnicodeString(std::vector<UInt8> val) const {
  ToMachineOrder(val);
  std::u16string units;
  // Halving rounds down, so an odd last byte is ignored.
  const size_t n = val.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const Unicode u = static_cast<Unicode>(val[2 * i] | (val[2 * i + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  UString out;
  for (size_t i = 0; i < units.size(); ++i) {
    const Unicode u = units[i];
    if (u == 0xFFFF) continue;
    // A high surrogate is kept only with the low one after it, and ++i then steps over that
    // partner. D83D DE00 passes whole, while D83D 0041 leaves just 0041.
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        out.PushBack(u);
        out.PushBack(units[++i]);
      }
      continue;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) continue;
    out.PushBack(u);
  }
  return out;
}

}  // namespace kyv
