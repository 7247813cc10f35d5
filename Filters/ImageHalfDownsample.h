#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace Filters {

// Shrinks an 8-bit image by 2^shift in both directions with a rounded box
// filter, one output row per refill. A last partial band or column repeats the
// last existing row or column. Missing input ends the output; never throws on
// data.
class ImageHalfDownsample : public BufFilter {
public:
  ImageHalfDownsample(std::unique_ptr<Filter> source, Int32 components, Int32 width,
                      Int32 height, Int32 row_size, Int32 shift);

  using Filter::AttachFilter;
  void AttachFilter(Filter* f) override;
  const char* GetName() const override;
  void Flush() override;
  UInt32 Process() override;

private:
  bool m_eod = false;
  FilterReader m_reader;
  Int32 m_factor;
  Int32 m_comps;
  Int64 m_width;
  Int64 m_height;
  UInt32 m_row_size;
  Int64 m_out_width;
  Int64 m_out_height;
  Int64 m_out_rows = 0;
  Int64 m_in_rows = 0;
  size_t m_row_buf_size;
  std::unique_ptr<UChar[]> m_rows;  // m_factor row buffers of m_row_buf_size bytes
  Int32 m_shift;
};

}  // namespace Filters
}  // namespace kyv
