#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/BufFilter.h"
#include "Filters/FilterWriter.h"

namespace kyv {
namespace Filters {

// Applies one PNG row filter to every complete row written and passes each row,
// after its type byte, to the sink. Flush writes the complete rows and flushes
// the sink; the bytes of an incomplete last row are never written.
class PNGPredictorEncode : public BufFilter {
public:
  PNGPredictorEncode(std::unique_ptr<Filter> sink, Int32 columns, UChar png_type, Int32 colors,
                     Int32 bits_per_component, UInt32 buffer_size);

  using Filter::AttachFilter;
  void AttachFilter(Filter* f) override;
  const char* GetName() const override;
  // As the memory filter's output side: an empty window runs Process, which
  // places the window behind the bytes of an incomplete row.
  UChar* Begin() override;
  UInt32 Size() override;
  void Flush() override;
  UInt32 Process() override;

private:
  void WriteRow(const UChar* row);

  Int32 m_bpp = 0;
  Int32 m_row_size = 0;
  std::unique_ptr<UChar[]> m_rows;  // two rows, zeroed
  UChar* mp_cur_row = nullptr;
  UChar* mp_prev_row = nullptr;
  UChar m_type;
  FilterWriter m_writer;
};

}  // namespace Filters
}  // namespace kyv
