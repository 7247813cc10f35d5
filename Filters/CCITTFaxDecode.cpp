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

// Flips the bits [start, end) of a row, most significant bit first. The row
// is all white where runs are painted, so flipping paints them black.
inline void FlipBits(UChar* row, Int32 start, Int32 end, UChar black) {
  if (start >= end) return;
  const Int32 first = start >> 3;
  const Int32 last = (end - 1) >> 3;
  const UChar head = static_cast<UChar>(0xFF >> (start & 7));
  const UChar tail = static_cast<UChar>(0xFF << (7 - ((end - 1) & 7)));
  if (first == last) {
    row[first] ^= head & tail;
    return;
  }
  row[first] ^= head;
  row[last] ^= tail;
  const Int32 middle = last - first - 1;
  if (middle > 0) std::memset(row + first + 1, black, static_cast<size_t>(middle));
}

// The decoder's bit input, copied out of its state for the length of a row
// so that the accumulator lives in registers.
class BitCursor {
public:
  BitCursor(const FaxBitState& s, FilterReader& reader)
      : m_bits(s.bits), m_count(s.count), m_fill(s.fill), m_ended(s.source_ended), m_reader(reader) {}

  void Store(FaxBitState& s) const {
    s.bits = m_bits;
    s.count = m_count;
    s.fill = m_fill;
    s.source_ended = m_ended;
  }
  // Whether a code took bits that the data does not have.
  bool Overran() const { return m_overran; }

  // The next n (at most 32) bits, first bit lowest.
  UInt32 Peek(Int32 n) {
    if (m_count < n) Fill();
    return static_cast<UInt32>(m_bits & ((UInt64(1) << n) - 1));
  }
  // Takes n bits (fewer than 64), which Peek has supplied.
  void Drop(Int32 n) {
    const Int32 real = m_count - m_fill;
    if (n > real) {
      // The row in progress is the last one.
      m_fill -= n - real;
      m_overran = true;
    }
    m_bits >>= n;
    m_count -= n;
  }

private:
  // Tops the accumulator up to at least 57 bits, a byte at a time. Past the
  // end the data reads as zero bits, which decode as an end-of-line code.
  // Looking ahead past the end is no end of the data: the last codes may
  // still be short of a lookup's width.
  void Fill() {
    while (m_count <= 56) {
      const Int32 c = m_ended ? -1 : m_reader.Get();
      if (c < 0) {
        m_ended = true;
        m_fill += 8;
      } else {
        m_bits |= static_cast<UInt64>(kFaxReverseBits[c]) << m_count;
      }
      m_count += 8;
    }
  }

  UInt64 m_bits;
  Int32 m_count;
  Int32 m_fill;
  bool m_ended;
  bool m_overran = false;
  FilterReader& m_reader;
};

// What ReadRun gives for a code that is no run.
constexpr Int64 kRunEndOfLine = -1;
constexpr Int64 kRunBadCode = -2;

// One run (make-up codes and a terminating code) through `table`, indexed by
// `bits` bits.
inline Int64 ReadRun(BitCursor& in, const FaxEntry* table, Int32 bits) {
  Int64 run = 0;
  for (;;) {
    const FaxEntry e = table[in.Peek(bits)];
    if (e.kind == kFaxTerminating) {
      in.Drop(e.len);
      return run + e.value;
    }
    if (e.kind != kFaxMakeUp) return e.kind == kFaxEndOfLine ? kRunEndOfLine : kRunBadCode;
    in.Drop(e.len);
    run += e.value;
  }
}

const char* RunDamage(Int64 code, int colour) {
  if (code == kRunEndOfLine) return "Bad EOL";
  return colour ? "BlackTable" : "WhiteTable";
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

UInt32 CCITTFaxDecode::PeekBits(Int32 n) {
  BitCursor in(m_in, m_reader);
  const UInt32 v = in.Peek(n);
  in.Store(m_in);
  return v;
}

void CCITTFaxDecode::DropBits(Int32 n) {
  BitCursor in(m_in, m_reader);
  in.Drop(n);
  in.Store(m_in);
  if (in.Overran()) m_eod = true;
}

bool CCITTFaxDecode::HasRealBits() {
  if (m_in.count > m_in.fill) return true;
  return !m_in.source_ended && m_reader.Peek() >= 0;
}

bool CCITTFaxDecode::SkipEndOfLine() {
  for (;;) {
    const Int32 real = m_in.count - m_in.fill;
    if (real == 0) {
      if (m_in.source_ended) {
        m_eod = true;
        return false;
      }
      // Whole zero bytes of fill are skipped straight from the source.
      const Int32 c = m_reader.Get();
      if (c < 0) {
        m_in.source_ended = true;
        m_eod = true;
        return false;
      }
      if (c == 0) continue;
      m_in.bits |= static_cast<UInt64>(kFaxReverseBits[c]) << m_in.count;
      m_in.count += 8;
      continue;
    }
    const UInt64 real_bits = real >= 64 ? m_in.bits : m_in.bits & ((UInt64(1) << real) - 1);
    if (real_bits == 0) {
      // All real bits are zero (at most 64 of them: drop in two steps).
      DropBits(real / 2);
      DropBits(real - real / 2);
      continue;
    }
    // Up to and including the first 1 bit, which may be the 64th: a shift
    // by 64 is undefined, so in two steps.
    const Int32 n = __builtin_ctzll(real_bits) + 1;
    DropBits(n / 2);
    DropBits(n - n / 2);
    return true;
  }
}

void CCITTFaxDecode::SkipToEndOfLine() {
  // The end-of-line code is left for the next row, which reads it as usual.
  while (PeekBits(11) != 0) DropBits(1);
}

bool CCITTFaxDecode::DecodeRow1D() {
  BitCursor in(m_in, m_reader);
  const FaxEntry* tables[2] = {FaxWhiteTable(), FaxBlackTable()};
  const Int32 table_bits[2] = {kFaxWhiteBits, kFaxBlackBits};
  Int32* coding = m_coding.data();
  const Int32 columns = m_Columns;
  const Int32 max_changes = columns + kSpareChanges;
  Int32 n = 0;
  Int64 a0 = 0;
  int colour = 0;
  const char* damage = nullptr;
  while (a0 < columns) {
    const Int64 run = ReadRun(in, tables[colour], table_bits[colour]);
    if (run < 0) {
      damage = RunDamage(run, colour);
      break;
    }
    if (n >= max_changes) {
      // Only zero-length runs can pile up this many changes.
      damage = "MainTable";
      break;
    }
    // Positions past the line are cut back when the row is completed; keep
    // them just beyond Columns so that no sum can overflow.
    a0 = std::min<Int64>(a0 + run, Int64(columns) + 1);
    coding[n++] = static_cast<Int32>(a0);
    colour ^= 1;
  }
  in.Store(m_in);
  return EndRow(n, a0, in.Overran(), damage);
}

bool CCITTFaxDecode::EndRow(Int32 coding_len, Int64 a0, bool overran, const char* damage) {
  m_coding_len = coding_len;
  m_a0 = a0;
  if (overran) m_eod = true;
  if (damage) Unexpected(damage);
  return damage == nullptr;
}

bool CCITTFaxDecode::DecodeRow2D() {
  BitCursor in(m_in, m_reader);
  const FaxEntry* modes = FaxModeTable();
  const FaxEntry* tables[2] = {FaxWhiteTable(), FaxBlackTable()};
  const Int32 table_bits[2] = {kFaxWhiteBits, kFaxBlackBits};
  const Int32* ref = m_reference.data();
  Int32* coding = m_coding.data();
  const Int32 columns = m_Columns;
  const Int32 max_changes = columns + kSpareChanges;
  const Int64 limit = Int64(columns) + 1;
  Int32 n = 0;
  // a0 starts on an imaginary white element just before the line.
  Int64 a0 = -1;
  int colour = 0;
  Int32 bi = 0;
  const char* damage = nullptr;
  // Records a changing element; false (with the damage set) when the line
  // has more than it can hold, which only zero-length runs can do. Positions
  // past the line are cut back when the row is completed; they are kept just
  // beyond Columns so that no sum can overflow.
  auto add = [&](Int64 pos) {
    if (n >= max_changes) {
      damage = "MainTable";
      return false;
    }
    a0 = std::min(pos, limit);
    coding[n++] = static_cast<Int32>(a0);
    return true;
  };
  while (a0 < columns) {
    // b1: the first changing element of the reference line right of a0 whose
    // colour is opposite to a0's (even indexes turn black); b2 the next one.
    while (bi > 0 && ref[bi - 1] > a0) --bi;
    while (ref[bi] <= a0) ++bi;
    bi += (bi & 1) ^ colour;
    const Int64 b1 = ref[bi];
    const Int64 start = a0 < 0 ? 0 : a0;

    const FaxEntry e = modes[in.Peek(kFaxModeBits)];
    if (e.kind == kFaxVertical) {
      const Int64 d = e.value;
      if (b1 + d - start < 0) {
        in.Store(m_in);
        m_coding_len = n;
        m_a0 = a0;
        // Only a vertical-left code can reach back past a0.
        if (d == 0) KYV_FILTER_THROW(kProcess, "int(b1 - a0)>=0", "Bad stream");
        if (d > 0) {
          KYV_FILTER_THROW(kProcess, "int(b1 - a0 + tab_entry->Param)>=0", "Bad stream");
        }
        KYV_FILTER_THROW(kProcess, "int(b1 - a0 - tab_entry->Param)>=0", "Bad stream");
      }
      in.Drop(e.len);
      if (!add(b1 + d)) break;
      colour ^= 1;
    } else if (e.kind == kFaxHorizontal) {
      in.Drop(e.len);
      const Int64 run1 = ReadRun(in, tables[colour], table_bits[colour]);
      if (run1 < 0) {
        damage = RunDamage(run1, colour);
        break;
      }
      const Int64 run2 = ReadRun(in, tables[colour ^ 1], table_bits[colour ^ 1]);
      if (run2 < 0) {
        damage = RunDamage(run2, colour ^ 1);
        break;
      }
      if (!add(start + run1) || !add(a0 + run2)) break;
    } else if (e.kind == kFaxPass) {
      in.Drop(e.len);
      a0 = ref[bi + 1];
    } else if (e.kind == kFaxExtension) {
      damage = "Extension code";
      break;
    } else if (e.kind == kFaxEndOfLine) {
      damage = in.Peek(11) == 0 ? "Bad EOL" : "MainTable";
      break;
    } else {
      damage = "MainTable";
      break;
    }
  }
  in.Store(m_in);
  return EndRow(n, a0, in.Overran(), damage);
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
  const UChar white = m_black_is_1 ? 0x00 : 0xFF;
  std::memset(row, white, m_buf_size);
  const Int32* coding = m_coding.data();
  const Int32 n = m_coding_len;
  const Int32 columns = m_Columns;
  // Pairs of changes bound the black runs; changes never decrease.
  Int32 j = 0;
  for (; j + 1 < n; j += 2) {
    const Int32 end = std::min(coding[j + 1], columns);
    FlipBits(row, std::min(coding[j], columns), end, static_cast<UChar>(~white));
  }
  if (j < n) FlipBits(row, std::min(coding[j], columns), columns, static_cast<UChar>(~white));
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

    if (m_encoded_byte_align && !m_end_of_line) DropBits((m_in.count - m_in.fill) & 7);
    return m_buf_size;
  }
}

}  // namespace Filters
}  // namespace kyv
