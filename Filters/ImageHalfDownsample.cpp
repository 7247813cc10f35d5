/*
 * Shrinks an image by a power of two in both directions, averaging each square block of samples
 * per component. Each Process call pulls one band of source rows through m_reader into m_rows and
 * writes one output row into the base class's buffer. Row counters carried between calls decide
 * when the image is complete and how many rows of the last band are real.
 */
#include "Filters/ImageHalfDownsample.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Common/Exception.h"

namespace kyv {
namespace Filters {

namespace {

// The band buffers hold 2^shift rows; sizes come from image dimensions, so they
// are computed in 64 bits and capped before allocating.
constexpr Int32 kMaxShift = 8;
constexpr UInt64 kMaxBandBytes = UInt64(1) << 28;

// Widened before the sign is dropped, because the magnitude of the smallest Int32 does not fit in
// 32 bits.
Int64 Abs64(Int32 v) { return std::llabs(static_cast<Int64>(v)); }

// Runs in the base class's initializer, before any member is set, so it works from the raw
// arguments. Partial blocks count as a column: width 5 at shift 1 gives 3.
UInt32 OutRowBytes(Int32 components, Int32 width, Int32 shift) {
  Int64 f = Int64(1) << std::clamp(shift, 0, kMaxShift);
  Int64 out_w = (Abs64(width) + f - 1) / f;
  UInt64 bytes = static_cast<UInt64>(std::max(components, 0)) * static_cast<UInt64>(out_w);
  if (bytes > kMaxBandBytes)
    KYV_THROW_EX(Common::BadAllocException, "bytes <= kMaxBandBytes", "Bad Allocation");
  return static_cast<UInt32>(bytes);
}

}  // namespace

ImageHalfDownsample::ImageHalfDownsample(std::unique_ptr<Filter> source, Int32 components,
                                         Int32 width, Int32 height, Int32 row_size, Int32 shift)
    : BufFilter(std::move(source), OutRowBytes(components, width, shift), true),
      m_reader(m_attached),
      m_factor(1 << std::clamp(shift, 0, kMaxShift)),
      m_comps(std::max(components, 0)),
      m_width(Abs64(width)),
      m_height(Abs64(height)),
      m_row_size(static_cast<UInt32>(std::max(row_size, 0))),
      m_shift(std::clamp(shift, 0, kMaxShift)) {
  m_out_width = (m_width + m_factor - 1) / m_factor;
  m_out_height = (m_height + m_factor - 1) / m_factor;
  UInt64 span = static_cast<UInt64>(m_factor) * static_cast<UInt64>(m_out_width) *
                static_cast<UInt64>(m_comps);
  // A row slot must hold both a whole m_row_size read and every sample the averaging loop indexes,
  // whichever is larger.
  UInt64 row_buf = std::max<UInt64>(span, m_row_size);
  if (row_buf * static_cast<UInt64>(m_factor) > kMaxBandBytes)
    KYV_THROW_EX(Common::BadAllocException, "row_buf * factor <= kMaxBandBytes",
                 "Bad Allocation");
  m_row_buf_size = static_cast<size_t>(row_buf);
  m_rows.reset(new UChar[m_row_buf_size * static_cast<size_t>(m_factor)]);
  if (m_width == 0 || m_comps == 0) m_eod = true;
}

// The reader is attached separately from the base class, so both have to be switched to the same
// source.
void ImageHalfDownsample::AttachFilter(Filter* f) {
  m_reader.AttachFilter(f);
  BufFilter::AttachFilter(f);
}

const char* ImageHalfDownsample::GetName() const { return "ImageHalfDownsample"; }

void ImageHalfDownsample::Flush() {}

UInt32 ImageHalfDownsample::Process() {
  if (m_eod) return 0;
  if (m_out_rows >= m_out_height || m_reader.Peek() < 0) {
    m_eod = true;
    return 0;
  }
  const Int32 f = m_factor;
  // Rows the source fails to deliver stay zero and are averaged in as such.
  std::memset(m_rows.get(), 0, m_row_buf_size * static_cast<size_t>(f));
  Int32 read = 0;
  for (; read < f; ++read) {
    if (m_reader.Read(m_rows.get() + m_row_buf_size * read, m_row_size) == 0) {
      m_eod = true;
      break;
    }
  }
  if (read == 0) return 0;
  // At least 1 here, since the m_out_rows check leaves unread height. With height 5 and factor 2,
  // the third band has d = 1 and its only row is used twice.
  const Int32 d = static_cast<Int32>(std::min<Int64>(f, m_height - m_in_rows));

  const Int32 c = m_comps;
  const Int64 last_col = m_width - 1;
  // Half the divisor, so the shift rounds to nearest: at shift 1, a sum of 43 gives (43 + 2) >> 2
  // = 11, not 10.
  const UInt64 round = m_shift > 0 ? UInt64(1) << (2 * m_shift - 1) : 0;
  UChar* out = mp_buf_begin;
  for (Int64 i = 0; i < m_out_width; ++i) {
    for (Int32 k = 0; k < c; ++k) {
      UInt64 sum = 0;
      for (Int32 j = 0; j < f; ++j) {
        const UChar* row = m_rows.get() + m_row_buf_size * static_cast<size_t>(j < d ? j : d - 1);
        for (Int32 x = 0; x < f; ++x) {
          Int64 col = std::min<Int64>(static_cast<Int64>(f) * i + x, last_col);
          sum += row[col * c + k];
        }
      }
      out[i * c + k] = static_cast<UChar>(std::min<UInt64>((sum + round) >> (2 * m_shift), 255));
    }
  }
  ++m_out_rows;
  m_in_rows += d;
  return static_cast<UInt32>(c * m_out_width);
}

}  // namespace Filters
}  // namespace kyv
