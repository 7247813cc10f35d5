#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace Filters {

// Halves an 8-bit grayscale image in both directions: each output pixel is the
// truncated mean of a 2 x 2 block, the last column or row repeated where the
// size is odd. One output row per refill; missing input ends the output.
class ImageHalfDownsampleGrayscale : public BufFilter {
public:
  ImageHalfDownsampleGrayscale(std::unique_ptr<Filter> source, Int32 width, Int32 height,
                               Int32 row_size);

  using Filter::AttachFilter;
  void AttachFilter(Filter* f) override;
  const char* GetName() const override;
  void Flush() override;
  UInt32 Process() override;

private:
  bool m_eod = false;
  FilterReader m_reader;
  Int64 m_width;
  Int64 m_height;
  UInt32 m_row_size;
  Int64 m_out_width;
  Int64 m_in_rows = 0;
  size_t m_row_buf_size;
  std::unique_ptr<UChar[]> m_rows;  // two row buffers
};

}  // namespace Filters
}  // namespace kyv
