#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/CursorDecodeFilter.h"

namespace kyv {
namespace Filters {

// Undoes TIFF predictor 2 (horizontal differencing): within each row, every
// sample is stored as the difference to the same component of the pixel
// before. Samples of 1 to 32 bits, most significant bit first; a short last row
// yields only its bytes. Never throws on bad data; parameters that give no
// usable row deliver nothing.
class TIFFPredictorDecode : public CursorDecodeFilter {
public:
  TIFFPredictorDecode(std::unique_ptr<Filter> source, Int32 columns, Int32 colors,
                      Int32 bits_per_component);

  const char* GetName() const override;
  UInt32 Process() override;

private:
  void DecodeRow(UInt32 bytes);

  Int32 m_bpc;
  Int32 m_colors;
  Int32 m_columns;
  Int32 m_row_size;
};

}  // namespace Filters
}  // namespace kyv
