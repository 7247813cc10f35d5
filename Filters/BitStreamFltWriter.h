#pragma once
#include "Common/Types.h"
#include "Filters/BitStreamWriterBase.h"
#include "Filters/FilterWriter.h"

namespace kyv {
namespace Filters {

class Filter;

// Packs samples into an output filter. Destroying it neither writes the pending
// bits nor commits its window: call Flush.
class BitStreamFltWriter : public BitStreamWriterBase, public FilterWriter {
public:
  BitStreamFltWriter(Filter* filter, Int32 bits) : BitStreamWriterBase(bits), FilterWriter(filter) {}
  ~BitStreamFltWriter() override;

  void PutByte(UChar byte) override { WriteUChar(byte); }
  // Writes the pending bits, then flushes the cursor and the filter.
  void Flush() override;
};

}  // namespace Filters
}  // namespace kyv
