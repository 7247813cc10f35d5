#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/CursorDecodeFilter.h"

namespace kyv {
namespace Filters {

// Undoes the PNG row filters (Predictor 10 to 15): every row starts with its own
// filter type byte. A short last row is delivered and ends the data; a type
// above 4 leaves its row unchanged. Never throws on bad data; parameters that
// give no usable row (zero, negative or absurdly large) deliver nothing.
class PNGPredictorDecode : public CursorDecodeFilter {
public:
  PNGPredictorDecode(std::unique_ptr<Filter> source, Int32 columns, Int32 colors,
                     Int32 bits_per_component, UInt32 buffer_size);

  const char* GetName() const override;
  UInt32 Process() override;

private:
  Int32 m_bpp = 0;
  Int32 m_row_size = 0;
  std::unique_ptr<UChar[]> m_rows;  // two rows, zeroed
  UChar* mp_cur_row = nullptr;
  UChar* mp_prev_row = nullptr;
  UChar* mp_out = nullptr;  // decoded bytes of the current row not yet delivered
  UChar* mp_out_end = nullptr;
};

}  // namespace Filters
}  // namespace kyv
