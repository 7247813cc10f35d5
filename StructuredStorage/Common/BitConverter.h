#pragma once
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {

// Conversions between byte vectors and numbers. The static conversions read
// little-endian; a converter object uses its own byte order, reversing the
// whole vector when that order differs from the machine's (little-endian).
class BitConverter {
public:
  explicit BitConverter(bool is_little_endian) : m_is_little_endian(is_little_endian) {}

  static UInt16 ToUInt16(const std::vector<UInt8>& val, Int32 start_index);
  static Int16 ToInt16(const std::vector<UInt8>& val, Int32 start_index);
  static UInt32 ToUInt32(const std::vector<UInt8>& val, Int32 start_index);
  static Int32 ToInt32(const std::vector<UInt8>& val, Int32 start_index);
  static double ToDouble(const std::vector<UInt8>& val, Int32 start_index);
  static std::vector<UInt8> GetBytes(double value);

  UInt16 ToUInt16(std::vector<UInt8> val) const;
  UInt32 ToUInt32(std::vector<UInt8> val) const;
  UInt64 ToUInt64(std::vector<UInt8> val) const;
  std::vector<UInt8> GetBytes(UInt32 value) const;
  std::vector<UInt8> GetBytes(const std::vector<UInt32>& values) const;
  // UTF-16 units up to the first 0 unit; 0xFFFF and unpaired surrogates are dropped.
  UString ToUnicodeString(std::vector<UInt8> val) const;

  bool IsLittleEndian() const { return m_is_little_endian; }

private:
  void ToMachineOrder(std::vector<UInt8>& val) const;

  bool m_is_little_endian;
};

}  // namespace kyv
