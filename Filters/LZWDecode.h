#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/CursorDecodeFilter.h"

namespace kyv {
namespace Filters {

// Decodes PDF LZW data ("LZWDecode", "LZW"): 9- to 12-bit codes, 256 clears the
// table, 257 ends the data, and `early_change` (the "EarlyChange" parameter, 1
// by default) widens the codes that many codes early. Never throws on bad data:
// a damaged code ends the data after what was decoded.
class LZWDecode : public CursorDecodeFilter {
public:
  LZWDecode(std::unique_ptr<Filter> source, Int32 early_change, UInt32 buffer_size);

  const char* GetName() const override;
  UInt32 Process() override;

private:
  static constexpr Int32 kTableSize = 4097;

  struct Entry {
    Int32 length;  // length of the string
    Int32 prefix;  // code of the string without its last byte
    UChar last;    // last byte
  };

  void ResetTable();

  UInt32 m_bits = 0;  // bit accumulator
  Int32 m_bit_count = 0;
  Int32 m_next_code = 258;
  Int32 m_code_width = 9;
  Int32 m_prev_code = -1;
  Int32 m_prev_len = 0;  // length of the previous code's string (0 after a reset)
  // A string that did not fit the output buffer, handed out from m_cur_pos.
  Int32 m_cur_len = 0;
  Int32 m_cur_pos = 0;
  bool m_first_code = true;
  Int32 m_early_change;
  Entry m_table[kTableSize];
  UChar m_cur[kTableSize];
};

}  // namespace Filters
}  // namespace kyv
