#include "Filters/PNGPredictorDecode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Filters/detail/CodecWarning.h"
#include "Filters/detail/PredictorRows.h"

namespace kyv {
namespace Filters {

namespace {

inline UChar Paeth(Int32 a, Int32 b, Int32 c) {
  Int32 pa = std::abs(b - c);
  Int32 pb = std::abs(a - c);
  Int32 pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<UChar>(a);
  if (pb <= pc) return static_cast<UChar>(b);
  return static_cast<UChar>(c);
}

// Reconstructs n bytes of row x in place from the previous row p; k is the
// byte distance of one pixel. Bytes before the row start count as 0.
void Reconstruct(Int32 type, UChar* x, const UChar* p, Int32 n, Int32 k) {
  switch (type) {
    case 1:
      for (Int32 i = k; i < n; ++i) x[i] = static_cast<UChar>(x[i] + x[i - k]);
      break;
    case 2:
      for (Int32 i = 0; i < n; ++i) x[i] = static_cast<UChar>(x[i] + p[i]);
      break;
    case 3: {
      Int32 head = std::min(k, n);
      for (Int32 i = 0; i < head; ++i) x[i] = static_cast<UChar>(x[i] + (p[i] >> 1));
      for (Int32 i = k; i < n; ++i) x[i] = static_cast<UChar>(x[i] + ((x[i - k] + p[i]) >> 1));
      break;
    }
    case 4: {
      Int32 head = std::min(k, n);
      for (Int32 i = 0; i < head; ++i) x[i] = static_cast<UChar>(x[i] + Paeth(0, p[i], 0));
      for (Int32 i = k; i < n; ++i)
        x[i] = static_cast<UChar>(x[i] + Paeth(x[i - k], p[i], p[i - k]));
      break;
    }
    default:  // None, and every unknown type
      break;
  }
}

}  // namespace

PNGPredictorDecode::PNGPredictorDecode(std::unique_ptr<Filter> source, Int32 columns,
                                       Int32 colors, Int32 bits_per_component,
                                       UInt32 buffer_size)
    : CursorDecodeFilter(std::move(source), buffer_size) {
  detail::PredictorRows rows = detail::ComputePredictorRows(columns, colors, bits_per_component);
  if (!rows.valid) {
    KYV_CODEC_WARNING("kyv::Filters::PNGPredictorDecode::PNGPredictorDecode", "false",
                      "Invalid predictor parameters");
    m_eod = true;
    return;
  }
  m_bpp = rows.bytes_per_pixel;
  m_row_size = rows.row_size;
  m_rows.reset(new UChar[2 * static_cast<size_t>(m_row_size)]());
  mp_cur_row = m_rows.get();
  mp_prev_row = mp_cur_row + m_row_size;
}

const char* PNGPredictorDecode::GetName() const { return "PNGPredictorDecode"; }

UInt32 PNGPredictorDecode::Process() {
  UChar* out = mp_buf_begin;
  UInt32 n = 0;
  while (n < m_buf_size) {
    if (mp_out != mp_out_end) {
      UInt32 k = std::min(static_cast<UInt32>(mp_out_end - mp_out), m_buf_size - n);
      std::memcpy(out + n, mp_out, k);
      mp_out += k;
      n += k;
      continue;
    }
    if (m_eod) break;
    std::swap(mp_cur_row, mp_prev_row);
    Int32 type = m_reader.Get();
    if (type < 0) type = 255;
    // Rows are short (a cross-reference stream's are a few bytes): one the
    // window holds is copied without the general read.
    const UInt32 row_size = static_cast<UInt32>(m_row_size);
    UInt32 got = m_reader.TryRead(mp_cur_row, row_size) ? row_size : m_reader.Read(mp_cur_row, row_size);
    if (got == 0) {
      m_eod = true;
      break;
    }
    Reconstruct(type, mp_cur_row, mp_prev_row, static_cast<Int32>(got), m_bpp);
    // A short row is the last one.
    if (got < static_cast<UInt32>(m_row_size)) m_eod = true;
    mp_out = mp_cur_row;
    mp_out_end = mp_cur_row + got;
  }
  return n;
}

}  // namespace Filters
}  // namespace kyv
