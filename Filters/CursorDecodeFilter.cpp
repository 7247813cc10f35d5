#include "Filters/CursorDecodeFilter.h"

namespace kyv {
namespace Filters {

CursorDecodeFilter::CursorDecodeFilter(std::unique_ptr<Filter> source, UInt32 buffer_size)
    : BufFilter(std::move(source), buffer_size, true) {
  m_reader.AttachFilter(m_attached);
}

void CursorDecodeFilter::AttachFilter(Filter* f) {
  m_reader.AttachFilter(f);
  BufFilter::AttachFilter(f);
}

void CursorDecodeFilter::Flush() {
  m_reader.Commit();
  if (m_attached) m_attached->Flush();
}

}  // namespace Filters
}  // namespace kyv
