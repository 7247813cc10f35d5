#include "Filters/BitStreamFltWriter.h"

namespace kyv {
namespace Filters {

BitStreamFltWriter::~BitStreamFltWriter() {
  // Unflushed bytes are abandoned: the window is dropped, not committed.
  FilterWriter::AttachFilter(nullptr);
}

void BitStreamFltWriter::Flush() {
  BitStreamWriterBase::Flush();
  FilterWriter::Flush();
}

}  // namespace Filters
}  // namespace kyv
