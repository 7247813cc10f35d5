#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace Filters {

// The common shape of the simple stream decoders: an input filter with an owned
// buffer whose attached filter is its source of coded bytes, read through a
// cursor held for the decoder's whole life.
//
// Flush commits what the cursor used to the source and flushes the source, so
// an input chain can be flushed down to its end, leaving every source just
// after the bytes its decoder really used.
class CursorDecodeFilter : public BufFilter {
public:
  CursorDecodeFilter(std::unique_ptr<Filter> source, UInt32 buffer_size);

  using Filter::AttachFilter;
  // Drops the cursor's window uncommitted and reads from f from now on.
  void AttachFilter(Filter* f) override;
  void Flush() override;

protected:
  FilterReader m_reader;
  // Set once the decoder delivered its last byte; Process then returns 0.
  bool m_eod = false;
};

}  // namespace Filters
}  // namespace kyv
