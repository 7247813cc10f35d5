#include "Filters/FilterRWBase.h"

#include "Filters/Filter.h"

namespace kyv {
namespace Filters {

FilterRWBase::~FilterRWBase() {
  if (mp_cur && m_filter) m_filter->Consume(static_cast<UInt64>(mp_cur - mp_start));
  mp_cur = mp_start = mp_end = nullptr;
}

void FilterRWBase::AttachFilter(Filter* filter) {
  m_filter = filter;
  mp_cur = mp_start = mp_end = nullptr;
}

UInt32 FilterRWBase::NextWindow() {
  if (mp_cur) m_filter->Consume(static_cast<UInt64>(mp_cur - mp_start));
  // A failure below must not commit the same bytes again.
  mp_start = mp_cur = mp_end;
  // Size first: it runs the refill, Begin then returns the refilled window.
  UInt32 n = m_filter->Size();
  if (n == 0) {
    // Nothing to hold; asking Begin would only run the refill once more.
    mp_start = mp_cur = mp_end = nullptr;
    return 0;
  }
  UChar* p = m_filter->Begin();
  mp_start = mp_cur = p;
  mp_end = p + n;
  return n;
}

void FilterRWBase::Commit() {
  if (mp_cur && m_filter) m_filter->Consume(static_cast<UInt64>(mp_cur - mp_start));
  mp_cur = mp_start = mp_end = nullptr;
}

}  // namespace Filters
}  // namespace kyv
