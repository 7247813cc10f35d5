#include "Filters/CCITTFaxEncode.h"

#include <algorithm>
#include <cstring>

#include "Filters/FilterWriter.h"
#include "Filters/detail/CCITTFaxCodes.h"

namespace kyv {
namespace Filters {
namespace detail {

namespace {

inline int Pixel(const UChar* row, Int32 x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// The first position from `start` on (at most `end`) whose pixel is not
// `colour`. Runs of whole 0x00 or 0xFF bytes are skipped 64 bits at a time.
Int32 FindChange(const UChar* row, Int32 start, Int32 end, int colour) {
  if (start >= end) return end;
  const UChar same = colour ? 0xFF : 0x00;
  const UInt64 same_word = colour ? ~UInt64(0) : 0;
  const UChar* p = row + (start >> 3);
  Int32 pos = start;
  if (const Int32 bit = start & 7) {
    const UChar diff = static_cast<UChar>((*p ^ same) << bit);
    if (diff) return std::min(end, pos + __builtin_clz(diff) - 24);
    pos += 8 - bit;
    ++p;
  }
  while (pos < end) {
    if (end - pos >= 64) {
      UInt64 word;
      std::memcpy(&word, p, 8);
      if (word == same_word) {
        p += 8;
        pos += 64;
        continue;
      }
    }
    const UChar diff = static_cast<UChar>(*p ^ same);
    if (diff) return std::min(end, pos + __builtin_clz(diff) - 24);
    ++p;
    pos += 8;
  }
  return end;
}

}  // namespace

// The state of one Group 4 code stream: the reference line, the bit collector
// and the output block that goes to the sink whenever it is full.
class Fax4EncoderState {
public:
  Fax4EncoderState(Filter* sink, Int32 columns, UInt32 block_size)
      : m_writer(sink),
        m_block(std::max<UInt32>(block_size, 64)),
        m_reference((static_cast<size_t>(columns) + 7) / 8, 0),
        m_row_size(static_cast<UInt32>((columns + 7) / 8)),
        m_columns(columns) {}

  UInt32 RowSize() const { return m_row_size; }

  // Codes one row against the reference line, then makes it the reference.
  void EncodeRow(const UChar* row);

  // Pads the last byte with zero bits, passes everything to the sink and
  // flushes it.
  void Finish() {
    if (m_bit_count > 0) PutByte(static_cast<UChar>(m_bits << (8 - m_bit_count)));
    m_bit_count = 0;
    m_bits = 0;
    WriteBlock();
    m_writer.Flush();
  }

private:
  void PutBits(UInt32 bits, Int32 len) {
    m_bits = (m_bits << len) | bits;
    m_bit_count += len;
    while (m_bit_count >= 8) {
      m_bit_count -= 8;
      PutByte(static_cast<UChar>(m_bits >> m_bit_count));
    }
    m_bits &= (1u << m_bit_count) - 1;
  }
  void PutCode(const FaxCode& code) { PutBits(code.bits, code.len); }
  void PutByte(UChar b) {
    if (m_block_len == m_block.size()) WriteBlock();
    m_block[m_block_len++] = b;
  }
  void WriteBlock() {
    if (m_block_len) m_writer.WriteBuffer(m_block.data(), static_cast<UInt32>(m_block_len));
    m_block_len = 0;
  }
  void PutRun(Int32 run, int colour) {
    while (run >= 2624) {
      PutCode(FaxMakeUpCode(colour, 2560));
      run -= 2560;
    }
    if (run >= 64) {
      PutCode(FaxMakeUpCode(colour, run & ~63));
      run &= 63;
    }
    PutCode(FaxTerminatingCode(colour, run));
  }

  FilterWriter m_writer;
  std::vector<UChar> m_block;
  size_t m_block_len = 0;
  std::vector<UChar> m_reference;
  UInt32 m_row_size;
  Int32 m_columns;
  UInt32 m_bits = 0;
  Int32 m_bit_count = 0;
};

void Fax4EncoderState::EncodeRow(const UChar* row) {
  const UChar* ref = m_reference.data();
  const Int32 end = m_columns;
  // a0 starts on an imaginary white element before the line.
  Int32 a0 = 0;
  int colour = 0;
  Int32 a1 = Pixel(row, 0) ? 0 : FindChange(row, 0, end, 0);
  Int32 b1 = Pixel(ref, 0) ? 0 : FindChange(ref, 0, end, 0);
  for (;;) {
    const Int32 b2 = b1 >= end ? end : FindChange(ref, b1, end, Pixel(ref, b1));
    if (b2 < a1) {
      PutCode(kFaxPassCode);
      a0 = b2;
    } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
      PutCode(kFaxVerticalCodes[a1 - b1 + 3]);
      a0 = a1;
      colour ^= 1;
    } else {
      const Int32 a2 = a1 >= end ? end : FindChange(row, a1, end, Pixel(row, a1));
      PutCode(kFaxHorizCode);
      PutRun(a1 - a0, colour);
      PutRun(a2 - a1, colour ^ 1);
      a0 = a2;
    }
    if (a0 >= end) break;
    a1 = FindChange(row, a0, end, colour);
    b1 = FindChange(ref, a0, end, colour ^ 1);
    b1 = FindChange(ref, b1, end, colour);
  }
  std::memcpy(m_reference.data(), row, m_row_size);
}

}  // namespace detail

CCITTFaxEncode::CCITTFaxEncode(std::unique_ptr<Filter> sink, Int32 columns, UInt32 buffer_size)
    : BufFilter(std::move(sink), std::max<UInt32>(buffer_size, 1), false),
      m_columns(std::max<Int32>(columns, 1)) {
  if (m_attached) {
    m_state = std::make_unique<detail::Fax4EncoderState>(m_attached, m_columns, m_buf_size);
  }
}

CCITTFaxEncode::~CCITTFaxEncode() = default;

void CCITTFaxEncode::AttachFilter(Filter* f) {
  if (f != m_attached) {
    m_state = f ? std::make_unique<detail::Fax4EncoderState>(f, m_columns, m_buf_size) : nullptr;
  }
  BufFilter::AttachFilter(f);
}

const char* CCITTFaxEncode::GetName() const { return "CCITTFaxEncode"; }

const char* CCITTFaxEncode::GetDecodeName() const { return "CCITTFaxDecode"; }

void CCITTFaxEncode::EncodeWritten() {
  const UInt32 written = static_cast<UInt32>(mp_window - mp_buf_begin);
  m_pending.insert(m_pending.end(), mp_buf_begin, mp_buf_begin + written);
  mp_window = mp_buf_begin;
  m_window_len = m_buf_size;
  if (!m_state) return;
  const UInt32 row_size = m_state->RowSize();
  size_t done = 0;
  while (m_pending.size() - done >= row_size) {
    m_state->EncodeRow(m_pending.data() + done);
    done += row_size;
  }
  // An incomplete last row waits for the rest of its bytes.
  m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(done));
}

UInt32 CCITTFaxEncode::Process() {
  // Runs with a full window: everything written is in the buffer.
  mp_window = mp_buf_end;
  EncodeWritten();
  return m_buf_size;
}

void CCITTFaxEncode::Flush() {
  if (m_flushed) return;
  EncodeWritten();
  if (m_state) m_state->Finish();
  m_flushed = true;
}

}  // namespace Filters
}  // namespace kyv
