#include "Filters/TIFFPredictorDecode.h"

#include "Filters/detail/CodecWarning.h"
#include "Filters/detail/PredictorRows.h"

namespace kyv {
namespace Filters {

namespace {

constexpr Int32 kMaxBitsPerComponent = 32;

Int32 RowSize(Int32 columns, Int32 colors, Int32 bpc) {
  if (bpc > kMaxBitsPerComponent) return 0;
  detail::PredictorRows rows = detail::ComputePredictorRows(columns, colors, bpc);
  return rows.valid ? rows.row_size : 0;
}

// Reads n bits (1 to 32) at bit offset pos of row, most significant bit first.
inline UInt32 GetBits(const UChar* row, UInt64 pos, Int32 n) {
  UInt64 v = 0;
  UInt64 byte = pos >> 3;
  Int32 skip = static_cast<Int32>(pos & 7);
  Int32 have = 0;
  // At most five bytes hold a 32-bit sample at any bit offset.
  while (have < skip + n) {
    v = (v << 8) | row[byte++];
    have += 8;
  }
  v >>= (have - skip - n);
  return static_cast<UInt32>(v & ((UInt64(1) << n) - 1));
}

// Writes the n low bits of value at bit offset pos of row, leaving other bits.
inline void PutBits(UChar* row, UInt64 pos, Int32 n, UInt32 value) {
  for (Int32 i = n - 1; i >= 0; --i, ++pos) {
    UChar bit = static_cast<UChar>(0x80u >> (pos & 7));
    if ((value >> i) & 1u)
      row[pos >> 3] |= bit;
    else
      row[pos >> 3] &= static_cast<UChar>(~bit);
  }
}

}  // namespace

TIFFPredictorDecode::TIFFPredictorDecode(std::unique_ptr<Filter> source, Int32 columns,
                                         Int32 colors, Int32 bits_per_component)
    : CursorDecodeFilter(std::move(source),
                         static_cast<UInt32>(RowSize(columns, colors, bits_per_component))),
      m_bpc(bits_per_component),
      m_colors(colors),
      m_columns(columns),
      m_row_size(RowSize(columns, colors, bits_per_component)) {
  if (m_row_size == 0) {
    KYV_CODEC_WARNING("kyv::Filters::TIFFPredictorDecode::TIFFPredictorDecode", "false",
                      "Invalid predictor parameters");
    m_eod = true;
  }
}

const char* TIFFPredictorDecode::GetName() const { return "TIFFPredictorDecode"; }

void TIFFPredictorDecode::DecodeRow(UInt32 bytes) {
  UChar* row = mp_buf_begin;
  const UInt64 colors = static_cast<UInt64>(m_colors);
  // Only the whole samples of the bytes read; the sums start afresh in each row.
  UInt64 samples = static_cast<UInt64>(m_columns) * colors;
  UInt64 whole = UInt64(bytes) * 8 / static_cast<UInt64>(m_bpc);
  if (whole < samples) samples = whole;

  if (m_bpc == 8) {
    for (UInt64 s = colors; s < samples; ++s) row[s] = static_cast<UChar>(row[s] + row[s - colors]);
    return;
  }
  if (m_bpc == 16) {
    for (UInt64 s = colors; s < samples; ++s) {
      UChar* x = row + 2 * s;
      const UChar* p = row + 2 * (s - colors);
      UInt32 v = ((UInt32(x[0]) << 8 | x[1]) + (UInt32(p[0]) << 8 | p[1])) & 0xFFFFu;
      x[0] = static_cast<UChar>(v >> 8);
      x[1] = static_cast<UChar>(v);
    }
    return;
  }

  // Any other width: each sample is rewritten in place at its own bit offset,
  // and the sample one pixel back already holds its decoded value.
  const Int32 n = m_bpc;
  const UInt64 mask = (UInt64(1) << n) - 1;
  for (UInt64 s = colors; s < samples; ++s) {
    UInt64 pos = s * static_cast<UInt64>(n);
    UInt64 sum = UInt64(GetBits(row, pos, n)) + GetBits(row, pos - colors * n, n);
    PutBits(row, pos, n, static_cast<UInt32>(sum & mask));
  }
  // The last byte of a full row is completed with zero bits.
  UInt64 end_bits = samples * static_cast<UInt64>(n);
  if (samples == static_cast<UInt64>(m_columns) * colors && (end_bits & 7) != 0)
    row[end_bits >> 3] &= static_cast<UChar>(0xFF00u >> (end_bits & 7));
}

UInt32 TIFFPredictorDecode::Process() {
  if (m_eod) return 0;
  UInt32 got = m_reader.Read(mp_buf_begin, static_cast<UInt32>(m_row_size));
  if (got == 0) {
    m_eod = true;
    return 0;
  }
  DecodeRow(got);
  return got;
}

}  // namespace Filters
}  // namespace kyv
