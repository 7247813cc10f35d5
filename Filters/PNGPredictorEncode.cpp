/*
 * Collects raw bytes in the buffer and turns them into PNG-filtered rows. When Begin or Size finds
 * the window empty, or Flush runs, Process passes the complete rows to WriteRow, which sends them
 * on through m_writer. Rows must go through in order, because each is predicted from the
 * unfiltered bytes of the one before.
 */
#include "Filters/PNGPredictorEncode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Filters/detail/PredictorRows.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {

// Picks the neighbour nearest to a + b - c, ties going to a, then b: for a=10, b=20, c=12 the
// distances are 8, 2 and 6, so b wins.
inline Int32 Paeth(Int32 a, Int32 b, Int32 c) {
  Int32 pa = std::abs(b - c);
  Int32 pb = std::abs(a - c);
  Int32 pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

}  // namespace

PNGPredictorEncode::PNGPredictorEncode(std::unique_ptr<Filter> sink, Int32 columns,
                                       UChar png_type, Int32 colors, Int32 bits_per_component,
                                       UInt32 buffer_size)
    : BufFilter(false), m_type(png_type) {
  detail::PredictorRows rows = detail::ComputePredictorRows(columns, colors, bits_per_component);
  KYV_FILTER_ASSERT(rows.valid, "kyv::Filters::PNGPredictorEncode::PNGPredictorEncode",
                    "Invalid predictor parameters");
  m_bpp = rows.bytes_per_pixel;
  m_row_size = rows.row_size;
  m_rows.reset(new UChar[2 * static_cast<size_t>(m_row_size)]());
  mp_cur_row = m_rows.get();
  mp_prev_row = mp_cur_row + m_row_size;
  // The buffer holds at least one row, else no row could ever complete.
  AllocateBuffer(std::max(buffer_size, static_cast<UInt32>(m_row_size)));
  // Must come first: the next line hands m_attached to the writer.
  Filter::AttachFilter(sink.release());
  m_writer.AttachFilter(m_attached);
}

void PNGPredictorEncode::AttachFilter(Filter* f) {
  m_writer.AttachFilter(f);
  BufFilter::AttachFilter(f);
}

const char* PNGPredictorEncode::GetName() const { return "PNGPredictorEncode"; }

UChar* PNGPredictorEncode::Begin() {
  if (m_window_len == 0) m_window_len = Process();
  return mp_window;
}

UInt32 PNGPredictorEncode::Size() {
  if (m_window_len == 0) m_window_len = Process();
  return m_window_len;
}

void PNGPredictorEncode::WriteRow(const UChar* row) {
  // The last row becomes the previous one; before the first row that is all zeros. The copy is
  // needed because Process reuses the buffer.
  std::swap(mp_cur_row, mp_prev_row);
  std::memcpy(mp_cur_row, row, static_cast<size_t>(m_row_size));
  const UChar* x = mp_cur_row;
  const UChar* p = mp_prev_row;
  const Int32 k = m_bpp;
  const Int32 n = m_row_size;
  m_writer.WriteUChar(m_type);
  for (Int32 i = 0; i < n; ++i) {
    Int32 a = i >= k ? x[i - k] : 0;
    Int32 c = i >= k ? p[i - k] : 0;
    Int32 prediction;
    switch (m_type) {
      case 1: prediction = a; break;
      case 2: prediction = p[i]; break;
      case 3: prediction = (a + p[i]) >> 1; break;
      case 4: prediction = Paeth(a, p[i], c); break;
      default: prediction = 0; break;
    }
    // Differences wrap modulo 256: 10 - 250 is stored as 16, and 250 + 16 gives 10 again.
    m_writer.WriteUChar(static_cast<UChar>(x[i] - prediction));
  }
}

UInt32 PNGPredictorEncode::Process() {
  UInt32 m = static_cast<UInt32>(mp_window - mp_buf_begin);
  if (m == 0) {
    mp_window = mp_buf_begin;
    return m_buf_size;
  }
  UInt32 row = static_cast<UInt32>(m_row_size);
  UInt32 done = 0;
  for (; done + row <= m; done += row) WriteRow(mp_buf_begin + done);
  // With 4-byte rows and 10 bytes pending, two rows go out and 2 bytes move to the front. The rest
  // is always shorter than a row, so the returned window is never empty.
  UInt32 left = m - done;
  if (left != 0 && done != 0) std::memmove(mp_buf_begin, mp_buf_begin + done, left);
  mp_window = mp_buf_begin + left;
  return m_buf_size - left;
}

void PNGPredictorEncode::Flush() {
  m_window_len = Process();
  m_writer.Flush();
}

}  // namespace Filters
}  // namespace kyv
