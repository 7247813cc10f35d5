#pragma once
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// Presents n input filters one after another as one stream. The array and the
// filters are the caller's and must outlive the chained filter.
class ChainedFilter : public BufFilter {
public:
  ChainedFilter(Filter** filters, UInt32 num_filters);

  const char* GetName() const override { return "ChainedFilter"; }
  void Flush() override {}
  UInt32 Process() override;

private:
  static constexpr UInt32 kBufferSize = 2048;

  Filter** m_filters;
  UInt32 m_num_filters;
  UInt32 m_current = 0;
};

}  // namespace Filters
}  // namespace kyv
