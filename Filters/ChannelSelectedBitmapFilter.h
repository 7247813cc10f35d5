#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "Filters/BitmapDescription.h"
#include "Filters/StridedExtBufFilter.h"

namespace kyv {
namespace Filters {

// Delivers the rows of an interleaved 8- or 16-bit bitmap in the caller's
// memory with its channels picked and reordered by a channel list: output pixel
// sample k is source sample channels[k], or 0 for a negative index (or an index
// the source pixel does not have).
class ChannelSelectedBitmapFilter : public StridedExtBufFilter {
public:
  ChannelSelectedBitmapFilter(const BitmapDescription& bitmap, const Int32* channels,
                              UInt32 channel_count);

  // The row buffer plus the position in the row.
  UChar* Begin() override;
  // A new filter over the same bitmap and channel list, from row 0.
  std::unique_ptr<Filter> CreateInputIterator() override;
  UInt32 Process() override;
  void ResetWindow() override;

  // Fills the row buffer with output row `row`; rows beyond the bitmap are zero.
  void ReadRow(UInt32 row);

private:
  BitmapDescription m_original_bitmap;
  std::vector<Int32> m_channels;
  Int64 m_row_index = -1;
  std::vector<UChar> m_row_buffer;
};

// One channel of a bitmap: hands out a filter delivering that channel alone.
struct ChannelRecord {
  BitmapDescription bitmap;
  Int32 channel = 0;

  std::unique_ptr<Filter> CreateChannelFilter() const;
};

}  // namespace Filters
}  // namespace kyv
