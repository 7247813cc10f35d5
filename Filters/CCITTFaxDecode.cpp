#include "Filters/CCITTFaxDecode.h"

#include <algorithm>
#include <cstring>

#include "Filters/detail/CCITTFaxCodes.h"
#include "Filters/detail/CodecWarning.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

using namespace detail;

namespace {

constexpr const char* kProcess = "kyv::Filters::CCITTFaxDecode::Process";

// Sentinels at Columns after the last changing element, so that b1 and b2 can
// always be read past the end of a line.
constexpr Int32 kSentinels = 4;
// Changing elements one line may hold: a valid line has at most Columns + 1.
constexpr Int32 kSpareChanges = 8;

UInt32 RowBytes(Int32 columns) {
  // The row size and the run arrays come from Columns: refuse values that would
  // make them negative or huge before anything is allocated.
  if (columns <= 0 || columns > CCITTFaxDecode::kMaxColumns) {
    KYV_FILTER_THROW("kyv::Filters::CCITTFaxDecode::CCITTFaxDecode",
                     "columns > 0 && columns <= kMaxColumns", "Bad stream");
  }
  return static_cast<UInt32>((columns + 7) / 8);
}

// Sets the bits [start, end) of a row, most significant bit first.
void SetBits(UChar* row, Int32 start, Int32 end) {
  if (start >= end) return;
  Int32 first = start >> 3;
  const Int32 last = (end - 1) >> 3;
  const UChar head = static_cast<UChar>(0xFF >> (start & 7));
  const UChar tail = static_cast<UChar>(0xFF << (7 - ((end - 1) & 7)));
  if (first == last) {
    row[first] |= head & tail;
    return;
  }
  row[first++] |= head;
  if (last > first) std::memset(row + first, 0xFF, static_cast<size_t>(last - first));
  row[last] |= tail;
}

}  // namespace

CCITTFaxDecode::CCITTFaxDecode(std::unique_ptr<Filter> source, Int32 k, bool end_of_line,
                               bool encoded_byte_align, Int32 columns, Int32 rows,
                               bool end_of_block, bool black_is_1,
                               Int32 damaged_rows_before_error)
    : CursorDecodeFilter(std::move(source), RowBytes(columns)),
      m_k(k),
      m_end_of_line(end_of_line),
      m_encoded_byte_align(encoded_byte_align),
      m_Columns(columns),
      m_rows(rows),
      m_end_of_block(end_of_block || rows == 0),
      m_black_is_1(black_is_1),
      m_damaged_rows_before_error(damaged_rows_before_error) {
  if (m_damaged_rows_before_error > 0 && (!m_end_of_line || m_k < 0)) {
    m_damaged_rows_before_error = 0;
  }
  const size_t capacity = static_cast<size_t>(columns) + kSpareChanges + 1 + kSentinels;
  m_coding.assign(capacity, columns);
  m_reference.assign(capacity, columns);
  // Until a row is decoded the buffer holds a white row, so that repeating the
  // last row never shows uninitialised bytes.
  std::memset(mp_buf_begin, m_black_is_1 ? 0x00 : 0xFF, m_buf_size);
}

const char* CCITTFaxDecode::GetName() const { return "CCITTFaxDecode"; }

void CCITTFaxDecode::Unexpected(const char* kind) {
  KYV_CODEC_WARNING("kyv::Filters::CCITTFaxDecode::Unexpected", kind,
                    "CCITTFaxDecode::Unexpected");
  if (m_damage_events >= m_damaged_rows_before_error) m_eod = true;
  ++m_damage_events;
  m_row_damaged = true;
}

void CCITTFaxDecode::FillBits(Int32 n) {
  while (m_bit_count < n) {
    const Int32 c = m_source_ended ? -1 : m_reader.Get();
    if (c < 0) {
      // Past the end the data reads as zero bits, which decode as an
      // end-of-line code. Looking ahead past the end is no end of the data:
      // the last codes may still be short of a lookup's width.
      m_source_ended = true;
      m_fill_bits += 8;
    } else {
      m_bits |= static_cast<UInt64>(kFaxReverseBits[c]) << m_bit_count;
    }
    m_bit_count += 8;
  }
}

void CCITTFaxDecode::DropBits(Int32 n) {
  const Int32 real = m_bit_count - m_fill_bits;
  if (n > real) {
    // A code took bits that the data does not have: the row in progress is
    // the last one.
    m_fill_bits -= n - real;
    m_eod = true;
  }
  m_bits >>= n;
  m_bit_count -= n;
}

bool CCITTFaxDecode::HasRealBits() {
  if (m_bit_count > m_fill_bits) return true;
  return !m_source_ended && m_reader.Peek() >= 0;
}

bool CCITTFaxDecode::SkipEndOfLine() {
  for (;;) {
    const Int32 real = m_bit_count - m_fill_bits;
    if (real == 0) {
      if (m_source_ended) {
        m_eod = true;
        return false;
      }
      // Whole zero bytes of fill are skipped straight from the source.
      const Int32 c = m_reader.Get();
      if (c < 0) {
        m_source_ended = true;
        m_eod = true;
        return false;
      }
      if (c == 0) continue;
      m_bits |= static_cast<UInt64>(kFaxReverseBits[c]) << m_bit_count;
      m_bit_count += 8;
      continue;
    }
    const UInt64 real_bits = m_bits & ((UInt64(1) << real) - 1);
    if (real_bits == 0) {
      DropBits(real);
      continue;
    }
    DropBits(__builtin_ctzll(real_bits) + 1);
    return true;
  }
}

void CCITTFaxDecode::SkipToEndOfLine() {
  // The end-of-line code is left for the next row, which reads it as usual.
  while (PeekBits(11) != 0) DropBits(1);
}

Int64 CCITTFaxDecode::ReadRun(int colour) {
  const FaxEntry* table = colour ? FaxBlackTable() : FaxWhiteTable();
  const Int32 bits = colour ? kFaxBlackBits : kFaxWhiteBits;
  Int64 run = 0;
  for (;;) {
    const FaxEntry& e = table[PeekBits(bits)];
    switch (e.kind) {
      case kFaxTerminating:
        DropBits(e.len);
        return run + e.value;
      case kFaxMakeUp:
        DropBits(e.len);
        run += e.value;
        break;
      case kFaxEndOfLine:
        Unexpected("Bad EOL");
        return -1;
      default:
        Unexpected(colour ? "BlackTable" : "WhiteTable");
        return -1;
    }
  }
}

bool CCITTFaxDecode::AddChange(Int64 pos) {
  if (m_coding_len >= m_Columns + kSpareChanges) {
    // Only zero-length runs can pile up this many changes.
    Unexpected("MainTable");
    return false;
  }
  // Positions past the line are cut back when the row is completed; keep them
  // just beyond Columns so that no sum can overflow.
  const Int32 p = static_cast<Int32>(std::min<Int64>(pos, Int64(m_Columns) + 1));
  m_coding[m_coding_len++] = p;
  m_a0 = p;
  return true;
}

bool CCITTFaxDecode::DecodeRow1D() {
  int colour = 0;
  while (m_a0 < m_Columns) {
    const Int64 run = ReadRun(colour);
    if (run < 0 || !AddChange(m_a0 + run)) return false;
    colour ^= 1;
  }
  return true;
}

bool CCITTFaxDecode::DecodeRow2D() {
  const FaxEntry* modes = FaxModeTable();
  const Int32* ref = m_reference.data();
  // a0 starts on an imaginary white element just before the line.
  m_a0 = -1;
  int colour = 0;
  Int32 bi = 0;
  while (m_a0 < m_Columns) {
    // b1: the first changing element of the reference line right of a0 whose
    // colour is opposite to a0's (even indexes turn black); b2 the next one.
    while (bi > 0 && ref[bi - 1] > m_a0) --bi;
    while (ref[bi] <= m_a0) ++bi;
    if ((bi & 1) != colour) ++bi;
    const Int64 b1 = ref[bi];
    const Int64 b2 = ref[bi + 1];
    const Int64 a0 = m_a0 < 0 ? 0 : m_a0;

    const FaxEntry& e = modes[PeekBits(kFaxModeBits)];
    switch (e.kind) {
      case kFaxPass:
        DropBits(e.len);
        m_a0 = b2;
        break;
      case kFaxHorizontal: {
        DropBits(e.len);
        const Int64 run1 = ReadRun(colour);
        if (run1 < 0) return false;
        const Int64 run2 = ReadRun(colour ^ 1);
        if (run2 < 0) return false;
        if (!AddChange(a0 + run1)) return false;
        if (!AddChange(m_a0 + run2)) return false;
        break;
      }
      case kFaxVertical: {
        const Int64 d = e.value;
        if (b1 + d - a0 < 0) {
          // Only a vertical-left code can reach back past a0.
          if (d == 0) KYV_FILTER_THROW(kProcess, "int(b1 - a0)>=0", "Bad stream");
          if (d > 0) {
            KYV_FILTER_THROW(kProcess, "int(b1 - a0 + tab_entry->Param)>=0", "Bad stream");
          }
          KYV_FILTER_THROW(kProcess, "int(b1 - a0 - tab_entry->Param)>=0", "Bad stream");
        }
        DropBits(e.len);
        if (!AddChange(b1 + d)) return false;
        colour ^= 1;
        break;
      }
      case kFaxExtension:
        Unexpected("Extension code");
        return false;
      case kFaxEndOfLine:
        Unexpected(PeekBits(11) == 0 ? "Bad EOL" : "MainTable");
        return false;
      default:
        Unexpected("MainTable");
        return false;
    }
  }
  return true;
}

void CCITTFaxDecode::CompleteRow(bool damaged) {
  Int64 a0 = m_a0 < 0 ? 0 : m_a0;
  // One damage event per row at most: the count is of damaged rows.
  if (a0 != m_Columns && !damaged) Unexpected("Row length");
  // A row that ran long loses whole runs until it fits.
  while (a0 > m_Columns && m_coding_len > 0) {
    --m_coding_len;
    a0 = m_coding_len > 0 ? m_coding[m_coding_len - 1] : 0;
  }
  if (a0 > m_Columns) a0 = 0;
  // The rest of a short row is white: a change at a0 when the colour there is
  // black.
  if (a0 < m_Columns && (m_coding_len & 1)) m_coding[m_coding_len++] = static_cast<Int32>(a0);
  for (Int32 i = 0; i < kSentinels; ++i) m_coding[m_coding_len + i] = m_Columns;
  m_a0 = m_Columns;
}

void CCITTFaxDecode::RenderRow() {
  UChar* row = mp_buf_begin;
  std::memset(row, 0, m_buf_size);
  for (Int32 j = 0; j < m_coding_len; j += 2) {
    const Int32 start = std::min(m_coding[j], m_Columns);
    const Int32 end = j + 1 < m_coding_len ? std::min(m_coding[j + 1], m_Columns) : m_Columns;
    SetBits(row, start, end);
  }
  if (!m_black_is_1) {
    for (UInt32 i = 0; i < m_buf_size; ++i) row[i] = static_cast<UChar>(~row[i]);
  }
}

UInt32 CCITTFaxDecode::Process() {
  for (;;) {
    if (m_eod) {
      // Rows promised by the dictionary repeat the last row.
      if (m_rows > 0 && m_rows_done < m_rows) {
        ++m_rows_done;
        return m_buf_size;
      }
      return 0;
    }
    if (m_rows > 0 && m_rows_done >= m_rows) return 0;

    bool eol = false;
    if (PeekBits(11) == 0) {
      if (!SkipEndOfLine()) continue;
      eol = true;
    }
    if (!HasRealBits()) {
      m_eod = true;
      continue;
    }

    if (m_k > 0) {
      m_row_2d = PeekBits(1) == 0;
      DropBits(1);
    } else {
      m_row_2d = m_k < 0;
    }

    // Two or more end-of-line codes in a row (EOFB, RTC) end the data.
    if (m_end_of_block && eol) {
      Int32 eols = 1;
      bool ended = false;
      while (eols < 6 && PeekBits(11) == 0) {
        if (!SkipEndOfLine()) {
          ended = true;
          break;
        }
        ++eols;
        if (m_k > 0) {
          m_row_2d = PeekBits(1) == 0;
          DropBits(1);
        }
      }
      if (ended || eols >= 2) {
        // The end of the data; rows the dictionary still promises follow as
        // repeats at once, so that 0 is returned only at the real end.
        m_eod = true;
        continue;
      }
    }

    // Mixed coding must start with a one-dimensional row.
    if (m_k > 0 && m_rows_done == 0 && m_row_2d) {
      m_eod = true;
      continue;
    }

    m_row_damaged = false;
    m_coding_len = 0;
    m_a0 = 0;
    const bool ok = m_row_2d ? DecodeRow2D() : DecodeRow1D();
    // Resynchronise on the next end-of-line code.
    if (!ok && m_k >= 0) SkipToEndOfLine();
    CompleteRow(!ok || m_row_damaged);
    RenderRow();
    std::swap(m_coding, m_reference);
    ++m_rows_done;

    if (m_encoded_byte_align && !m_end_of_line) DropBits((m_bit_count - m_fill_bits) & 7);
    return m_buf_size;
  }
}

}  // namespace Filters
}  // namespace kyv
