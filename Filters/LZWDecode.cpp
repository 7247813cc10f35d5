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
  m_prev_len = 0;
  m_first_code = true;
}

Int32 LZWDecode::DecodeNextCode(UChar* out, Int32 room) {
  for (;;) {
    while (m_bit_count < m_code_width) {
      Int32 c = m_reader.Get();
      if (c < 0) {
        // Leftover bits shorter than a code are ignored.
        m_eod = true;
        return 0;
      }
      m_bits = (m_bits << 8) | static_cast<UInt32>(c);
      m_bit_count += 8;
    }
    m_bit_count -= m_code_width;
    Int32 code = static_cast<Int32>((m_bits >> m_bit_count) & ((1u << m_code_width) - 1));

    if (code == 257) {
      m_eod = true;
      return 0;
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

    // The string of a known code (a byte, or an entry rebuilt from its last
    // byte back along the prefixes); the code being defined is the previous
    // string plus its own first byte.
    // It goes to `out` when it fits there, else to m_cur.
    Int32 len;
    UChar* to;
    if (code < 256) {
      len = 1;
      to = room >= len ? out : m_cur;
      to[0] = static_cast<UChar>(code);
    } else if (code < m_next_code || (code == m_next_code && m_prev_len > 0)) {
      const bool defining = code == m_next_code;
      Int32 c = defining ? m_prev_code : code;
      const Int32 known = defining ? m_prev_len : m_table[c].length;
      len = known + (defining ? 1 : 0);
      to = room >= len ? out : m_cur;
      for (Int32 i = known - 1; i >= 0 && c >= 0; --i) {
        to[i] = m_table[c].last;
        c = m_table[c].prefix;
      }
      if (defining) to[known] = to[0];
    } else {
      // Beyond the next free code, or the code being defined right after a
      // reset, when there is no previous string to build it from.
      KYV_CODEC_WARNING(kDecodeName, "false", "Unexpected code encountered in LZW stream");
      m_eod = true;
      return 0;
    }

    if (m_first_code) {
      m_first_code = false;
    } else {
      m_table[m_next_code] = Entry{m_prev_len + 1, m_prev_code, to[0]};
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
    m_prev_len = len;
    if (to == m_cur) {
      m_cur_len = len;
      m_cur_pos = 0;
    }
    return len;
  }
}

UInt32 LZWDecode::Process() {
  UChar* out = mp_buf_begin;
  UInt32 n = 0;
  while (n < m_buf_size) {
    if (m_cur_pos < m_cur_len) {
      UInt32 k = std::min(static_cast<UInt32>(m_cur_len - m_cur_pos), m_buf_size - n);
      std::memcpy(out + n, m_cur + m_cur_pos, k);
      m_cur_pos += static_cast<Int32>(k);
      n += k;
      continue;
    }
    if (m_eod) break;
    const Int32 len = DecodeNextCode(out + n, Int32(std::min<UInt32>(m_buf_size - n, UInt32(kTableSize))));
    if (len == 0) break;
    // A string that did not fit is handed out from m_cur above.
    if (m_cur_pos < m_cur_len) continue;
    n += UInt32(len);
  }
  return n;
}

}  // namespace Filters
}  // namespace kyv
