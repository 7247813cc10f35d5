#include "PDF/PageSet.h"

#include "Common/Exception.h"

namespace kyv {
namespace PDF {

void PageSet::AddPage(UInt32 one_page) {
  if (one_page == 0) KYV_THROW("one_page > 0", "Page numbers can't be equal to zero");
  m_pages.push_back(one_page);
}

void PageSet::AddPage(UInt32 range_start, UInt32 range_end, Int32 filter) {
  const bool up = range_end >= range_start;
  // 64-bit steps so that a range ending at 0 or at the largest value stops.
  const Int64 step = up ? 1 : -1;
  for (Int64 n = range_start;; n += step) {
    const bool even = n % 2 == 0;
    const bool pass = filter == AllPages || (filter == EvenPages && even) ||
                      (filter == OddPages && !even);
    if (pass) AddPage(static_cast<UInt32>(n));
    if (n == Int64(range_end)) break;
  }
}

}  // namespace PDF
}  // namespace kyv
