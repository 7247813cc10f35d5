/*
 * Turns pairs of source rows into single rows of half the width. The constructor fixes the sizes
 * and allocates two row buffers; each Process call then reads up to two rows through m_reader,
 * averages them into the base class's output buffer and returns the byte count. Progress lives in
 * m_in_rows and m_eod, and a return of 0 means the end.
 */
#include "Filters/ImageHalfDownsampleGrayscale.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Common/Exception.h"

namespace kyv {
namespace Filters {

namespace {

constexpr UInt64 kMaxRowBytes = UInt64(1) << 28;

Int64 Abs64(Int32 v) { return std::llabs(static_cast<Int64>(v)); }

// A free function because the base class needs the size before m_out_width is set; widths 5 and -5
// both give 3.
UInt32 OutRowBytes(Int32 width) { return static_cast<UInt32>((Abs64(width) + 1) / 2); }

}  // namespace

ImageHalfDownsampleGrayscale::ImageHalfDownsampleGrayscale(std::unique_ptr<Filter> source,
                                                           Int32 width, Int32 height,
                                                           Int32 row_size)
    : BufFilter(std::move(source), OutRowBytes(width), true),
      m_reader(m_attached),
      m_width(Abs64(width)),
      m_height(Abs64(height)),
      m_row_size(static_cast<UInt32>(std::max(row_size, 0))) {
  m_out_width = (m_width + 1) / 2;
  // Room for an even number of pixels, so the block loop needs no bound check.
  UInt64 row_buf = std::max<UInt64>(static_cast<UInt64>(m_out_width) * 2, m_row_size);
  if (row_buf > kMaxRowBytes)
    KYV_THROW_EX(Common::BadAllocException, "row_buf <= kMaxRowBytes", "Bad Allocation");
  m_row_buf_size = static_cast<size_t>(row_buf);
  m_rows.reset(new UChar[2 * m_row_buf_size]);
  if (m_width == 0) m_eod = true;
}

void ImageHalfDownsampleGrayscale::AttachFilter(Filter* f) {
  m_reader.AttachFilter(f);
  BufFilter::AttachFilter(f);
}

const char* ImageHalfDownsampleGrayscale::GetName() const {
  return "ImageHalfDownsampleGrayscale";
}

void ImageHalfDownsampleGrayscale::Flush() {}

UInt32 ImageHalfDownsampleGrayscale::Process() {
  if (m_eod || m_in_rows >= m_height) return 0;
  UChar* a = m_rows.get();
  UChar* b = a + m_row_buf_size;
  // Bytes the read leaves unfilled count as zero, not as pixels of the previous pair.
  std::memset(a, 0, m_row_buf_size);
  if (m_reader.Read(a, m_row_size) == 0) {
    m_eod = true;
    return 0;
  }
  if (m_height - m_in_rows == 1) {
    b = a;
    m_eod = true;
    m_in_rows += 1;
  } else {
    std::memset(b, 0, m_row_buf_size);
    if (m_reader.Read(b, m_row_size) == 0) {
      // The first row still yields output, averaged with itself; m_eod stops the next call.
      b = a;
      m_eod = true;
    }
    m_in_rows += 2;
  }
  // An odd width repeats the last column into the last pixel pair.
  if (m_width & 1) {
    // For width 5, a[5] copies a[4]; the buffer holds at least 6 bytes.
    a[m_width] = a[m_width - 1];
    b[m_width] = b[m_width - 1];
  }
  UChar* out = mp_buf_begin;
  const Int64 w = m_out_width;
  for (Int64 i = 0; i < w; ++i) {
    // The sum is at most 1020, so the shifted result fits a byte; 10, 11, 12 and 14 give 47 >> 2 =
    // 11.
    UInt32 s = UInt32(a[2 * i]) + a[2 * i + 1] + b[2 * i] + b[2 * i + 1];
    out[i] = static_cast<UChar>(s >> 2);
  }
  return static_cast<UInt32>(w);
}

}  // namespace Filters
}  // namespace kyv
