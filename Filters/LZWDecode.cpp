#include "Filters/LZWDecode.h"

#include <algorithm>
#include <cstring>

#include "Filters/detail/CodecWarning.h"

namespace kyv {
namespace Filters {

namespace {
constexpr const char* kDecodeName = "kyv::Filters::LZWDecode::DecodeNextCode";
}

LZWDecode::LZWDecode(std::unique_ptr<Filter> source, Int32 early_change, UInt32 buffer_size)
    : CursorDecodeFilter(std::move(source), buffer_size), m_early_change(early_change) {
  for (Int32 i = 0; i < 256; ++i) m_table[i] = Entry{1, -1, static_cast<UChar>(i)};
  for (Int32 i = 256; i < kTableSize; ++i) m_table[i] = Entry{0, -1, 0};
  ResetTable();
}

const char* LZWDecode::GetName() const { return "LZWDecode"; }

void LZWDecode::ResetTable() {
  m_next_code = 258;
  m_code_width = 9;
  m_cur_len = 0;
  m_cur_pos = 0;
  m_first_code = true;
}

bool LZWDecode::DecodeNextCode() {
  for (;;) {
    while (m_bit_count < m_code_width) {
      Int32 c = m_reader.Get();
      if (c < 0) {
        // Leftover bits shorter than a code are ignored.
        m_eod = true;
        return false;
      }
      m_bits = (m_bits << 8) | static_cast<UInt32>(c);
      m_bit_count += 8;
    }
    m_bit_count -= m_code_width;
    Int32 code = static_cast<Int32>((m_bits >> m_bit_count) & ((1u << m_code_width) - 1));

    if (code == 257) {
      m_eod = true;
      return false;
    }
    if (code == 256) {
      ResetTable();
      continue;
    }
    if (m_next_code >= kTableSize) {
      KYV_CODEC_WARNING(kDecodeName, "false",
                        "Unexpected clear-table code encountered in LZW stream");
      ResetTable();
    }

    Int32 new_len = m_cur_len + 1;
    if (code < 256) {
      m_cur[0] = static_cast<UChar>(code);
      m_cur_len = 1;
    } else if (code < m_next_code) {
      // Rebuild the entry's string from its last byte back along the prefixes.
      Int32 len = m_table[code].length;
      Int32 c = code;
      for (Int32 i = len - 1; i >= 0 && c >= 0; --i) {
        m_cur[i] = m_table[c].last;
        c = m_table[c].prefix;
      }
      m_cur_len = len;
    } else if (code == m_next_code && m_cur_len > 0) {
      // The code being defined: the previous string plus its own first byte.
      m_cur[m_cur_len] = m_cur[0];
      m_cur_len += 1;
    } else {
      // Beyond the next free code, or the code being defined right after a
      // reset, when there is no previous string to build it from.
      KYV_CODEC_WARNING(kDecodeName, "false", "Unexpected code encountered in LZW stream");
      m_eod = true;
      return false;
    }
    m_first_byte = m_cur[0];

    if (m_first_code) {
      m_first_code = false;
    } else {
      m_table[m_next_code] = Entry{new_len, m_prev_code, static_cast<UChar>(m_first_byte)};
      ++m_next_code;
      Int64 n = static_cast<Int64>(m_next_code) + m_early_change;
      if (n == 512)
        m_code_width = 10;
      else if (n == 1024)
        m_code_width = 11;
      else if (n == 2048)
        m_code_width = 12;
    }
    m_prev_code = code;
    m_cur_pos = 0;
    return true;
  }
}

UInt32 LZWDecode::Process() {
  UChar* out = mp_buf_begin;
  UInt32 n = 0;
  while (n < m_buf_size) {
    if (m_cur_pos >= m_cur_len) {
      if (m_eod || !DecodeNextCode()) break;
    }
    UInt32 k = std::min(static_cast<UInt32>(m_cur_len - m_cur_pos), m_buf_size - n);
    std::memcpy(out + n, m_cur + m_cur_pos, k);
    m_cur_pos += static_cast<Int32>(k);
    n += k;
  }
  return n;
}

}  // namespace Filters
}  // namespace kyv
