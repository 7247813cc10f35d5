#pragma once
#include "Common/Types.h"

namespace kyv {
namespace Filters {
namespace detail {

// Rows of the predictor filters come from a stream's decode parameters, so
// their size is computed in 64 bits and capped before anything is allocated.
constexpr Int64 kMaxPredictorRowSize = Int64(1) << 24;

struct PredictorRows {
  Int32 row_size = 0;         // ceil(colors * bpc * columns / 8)
  Int32 bytes_per_pixel = 0;  // ceil(colors * bpc / 8)
  bool valid = false;
};

inline PredictorRows ComputePredictorRows(Int32 columns, Int32 colors, Int32 bpc) {
  PredictorRows rows;
  if (columns <= 0 || colors <= 0 || bpc <= 0) return rows;
  Int64 bits_per_pixel = Int64(colors) * bpc;
  if (bits_per_pixel > kMaxPredictorRowSize * 8) return rows;
  Int64 row_bits = bits_per_pixel * columns;
  if (row_bits > kMaxPredictorRowSize * 8) return rows;
  rows.row_size = static_cast<Int32>((row_bits + 7) / 8);
  rows.bytes_per_pixel = static_cast<Int32>((bits_per_pixel + 7) / 8);
  rows.valid = true;
  return rows;
}

}  // namespace detail
}  // namespace Filters
}  // namespace kyv
