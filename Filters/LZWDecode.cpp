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

UInt32 LZWDecode::Process() {
  UChar* const out = mp_buf_begin;
  const UInt32 size = m_buf_size;
  UInt32 n = 0;
  // The decoder's state in locals for the loop: strings are written a byte
  // at a time, and stores through a byte pointer may alias any member.
  UInt32 bits = m_bits;
  Int32 bit_count = m_bit_count;
  Int32 width = m_code_width;
  Int32 next = m_next_code;
  Int32 prev = m_prev_code;
  Int32 prev_len = m_prev_len;
  bool first = m_first_code;
  Entry* const table = m_table;
  const Int64 early = m_early_change;
  while (n < size) {
    if (m_cur_pos < m_cur_len) {
      // What is left of a string that did not fit the buffer before.
      const UInt32 k = std::min(static_cast<UInt32>(m_cur_len - m_cur_pos), size - n);
      std::memcpy(out + n, m_cur + m_cur_pos, k);
      m_cur_pos += static_cast<Int32>(k);
      n += k;
      continue;
    }
    if (m_eod) break;
    while (bit_count < width) {
      const Int32 c = m_reader.Get();
      if (c < 0) break;
      bits = (bits << 8) | static_cast<UInt32>(c);
      bit_count += 8;
    }
    if (bit_count < width) {
      // Leftover bits shorter than a code are ignored.
      m_eod = true;
      break;
    }
    bit_count -= width;
    const Int32 code = static_cast<Int32>((bits >> bit_count) & ((1u << width) - 1));
    if (code == 257) {
      m_eod = true;
      break;
    }
    if (code == 256) {
      next = 258;
      width = 9;
      prev_len = 0;
      first = true;
      continue;
    }
    if (next >= kTableSize) {
      KYV_CODEC_WARNING(kDecodeName, "false", "Unexpected clear-table code encountered in LZW stream");
      next = 258;
      width = 9;
      prev_len = 0;
      first = true;
    }
    // The string of a known code (a byte, or an entry rebuilt from its last
    // byte back along the prefixes); the code being defined is the previous
    // string plus its own first byte. It goes to the output when it fits
    // there, else to m_cur, from where it is handed out.
    const UInt32 room = size - n;
    Int32 len;
    UChar* to;
    if (code < 256) {
      len = 1;
      to = room != 0 ? out + n : m_cur;
      to[0] = static_cast<UChar>(code);
    } else if (code < next || (code == next && prev_len > 0)) {
      const bool defining = code == next;
      Int32 c = defining ? prev : code;
      const Int32 known = defining ? prev_len : table[c].length;
      len = known + (defining ? 1 : 0);
      to = room >= UInt32(len) ? out + n : m_cur;
      for (Int32 i = known - 1; i >= 0 && c >= 0; --i) {
        const Entry& e = table[c];
        to[i] = e.last;
        c = e.prefix;
      }
      if (defining) to[known] = to[0];
    } else {
      // Beyond the next free code, or the code being defined right after a
      // reset, when there is no previous string to build it from.
      KYV_CODEC_WARNING(kDecodeName, "false", "Unexpected code encountered in LZW stream");
      m_eod = true;
      break;
    }
    if (first) {
      first = false;
    } else {
      table[next] = Entry{prev_len + 1, prev, to[0]};
      ++next;
      const Int64 at = static_cast<Int64>(next) + early;
      if (at == 512)
        width = 10;
      else if (at == 1024)
        width = 11;
      else if (at == 2048)
        width = 12;
    }
    prev = code;
    prev_len = len;
    if (to == m_cur) {
      m_cur_len = len;
      m_cur_pos = 0;
    } else {
      n += UInt32(len);
    }
  }
  m_bits = bits;
  m_bit_count = bit_count;
  m_code_width = width;
  m_next_code = next;
  m_prev_code = prev;
  m_prev_len = prev_len;
  m_first_code = first;
  return n;
}

}  // namespace Filters
}  // namespace kyv
