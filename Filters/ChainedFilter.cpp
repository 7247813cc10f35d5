#include "Filters/ChainedFilter.h"

#include <algorithm>
#include <cstring>

namespace kyv {
namespace Filters {

ChainedFilter::ChainedFilter(Filter** filters, UInt32 num_filters)
    : BufFilter(nullptr, kBufferSize, true), m_filters(filters), m_num_filters(num_filters) {}

UInt32 ChainedFilter::Process() {
  UInt32 filled = 0;
  while (m_current < m_num_filters) {
    Filter* f = m_filters[m_current];
    UInt32 avail;
    while ((avail = f->Size()) != 0) {
      UInt32 chunk = std::min(avail, kBufferSize - filled);
      std::memcpy(mp_buf_begin + filled, f->Begin(), chunk);
      f->Consume(chunk);
      filled += chunk;
      if (filled == kBufferSize) return filled;
    }
    ++m_current;
  }
  return filled;
}

}  // namespace Filters
}  // namespace kyv
