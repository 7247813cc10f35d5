#include "Filters/ChannelSelectedBitmapFilter.h"

#include <cstring>

#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {

constexpr const char* kReadRowName = "kyv::Filters::ChannelSelectedBitmapFilter::ReadRow";

// The output bitmap: the source's rows and width with the channel list as its
// components; the rows live in the filter's own buffer.
BitmapDescription OutputShape(const BitmapDescription& bitmap, UInt32 channel_count) {
  return BitmapDescription(nullptr, bitmap.Height(), bitmap.Width(), channel_count, bitmap.BPC(),
                           0);
}

// Source pixels are read through the channel list; an index the pixel does not
// have reads as a zero sample rather than past the pixel.
template <size_t kSampleBytes>
void SelectRow(const UChar* src, UChar* out, UInt32 width, UInt32 comps,
               const std::vector<Int32>& channels) {
  const size_t n = channels.size();
  for (UInt32 x = 0; x < width; ++x, src += comps * kSampleBytes) {
    for (size_t k = 0; k < n; ++k, out += kSampleBytes) {
      Int32 c = channels[k];
      if (c >= 0 && static_cast<UInt32>(c) < comps)
        std::memcpy(out, src + static_cast<size_t>(c) * kSampleBytes, kSampleBytes);
      else
        std::memset(out, 0, kSampleBytes);
    }
  }
}

}  // namespace

ChannelSelectedBitmapFilter::ChannelSelectedBitmapFilter(const BitmapDescription& bitmap,
                                                         const Int32* channels,
                                                         UInt32 channel_count)
    : StridedExtBufFilter(OutputShape(bitmap, channel_count)),
      m_original_bitmap(bitmap),
      m_channels(channels, channels + channel_count) {
  if (!(m_original_bitmap.BPC() == 16 || m_original_bitmap.BPC() == 8))
    KYV_FILTER_THROW(kReadRowName, "m_original_bitmap.BPC() == 16 || m_original_bitmap.BPC() == 8",
                     "Unsupported bits per pixel in ChannelSelectedBitmapFilter");
  m_row_buffer.resize(m_row_len);
  ReadRow(0);
}

UChar* ChannelSelectedBitmapFilter::Begin() { return m_row_buffer.data() + m_offset; }

std::unique_ptr<Filter> ChannelSelectedBitmapFilter::CreateInputIterator() {
  return std::make_unique<ChannelSelectedBitmapFilter>(
      m_original_bitmap, m_channels.data(), static_cast<UInt32>(m_channels.size()));
}

UInt32 ChannelSelectedBitmapFilter::Process() {
  UInt32 len = StridedExtBufFilter::Process();
  if (len != 0) ReadRow(m_row);
  return len;
}

void ChannelSelectedBitmapFilter::ResetWindow() {
  StridedExtBufFilter::ResetWindow();
  ReadRow(0);
}

void ChannelSelectedBitmapFilter::ReadRow(UInt32 row) {
  const BitmapDescription& bm = m_original_bitmap;
  if (!(bm.BPC() == 16 || bm.BPC() == 8))
    KYV_FILTER_THROW(kReadRowName, "m_original_bitmap.BPC() == 16 || m_original_bitmap.BPC() == 8",
                     "Unsupported bits per pixel in ChannelSelectedBitmapFilter");
  UChar* out = m_row_buffer.data();
  if (row >= bm.Height() || !bm.Data()) {
    std::memset(out, 0, m_row_buffer.size());
  } else {
    const UChar* src = bm.Data() + static_cast<UInt64>(row) * bm.Stride();
    if (bm.BPC() == 8) {
      if (bm.Comps() == 4 && m_channels.size() == 3 && m_channels[0] == 2 &&
          m_channels[1] == 1 && m_channels[2] == 0) {
        // BGRA to RGB, the common case of image output.
        for (UInt32 x = 0; x < bm.Width(); ++x, src += 4, out += 3) {
          out[0] = src[2];
          out[1] = src[1];
          out[2] = src[0];
        }
      } else {
        SelectRow<1>(src, out, bm.Width(), bm.Comps(), m_channels);
      }
    } else {
      SelectRow<2>(src, out, bm.Width(), bm.Comps(), m_channels);
    }
  }
  m_row_index = row;
  mp_first_row = m_row_buffer.data();
}

std::unique_ptr<Filter> ChannelRecord::CreateChannelFilter() const {
  return std::make_unique<ChannelSelectedBitmapFilter>(bitmap, &channel, 1);
}

}  // namespace Filters
}  // namespace kyv
