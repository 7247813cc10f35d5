#pragma once
// Where one reader stands in a display-list view; kept by the reader's
// frame between reads.
#include <cstddef>

#include "Common/Types.h"

namespace kyv {
namespace PDF {

struct DispViewIterator {
  // Absolute position in the view's data.
  UInt64 pos = 0;
  size_t chunk = 0;
  // The view-data position where `chunk` starts.
  UInt64 chunk_base = 0;
  // The content file's hint.
  size_t segment = 0;
  UInt64 segment_base = 0;
  UInt64 reader = 0;
};

}  // namespace PDF
}  // namespace kyv
