#pragma once
// A plain list of 1-based page numbers built page by page or range by range,
// optionally keeping only the even or the odd numbers of a range. Order of
// addition is kept and repeats are allowed.
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace PDF {

enum PageSetFilter : Int32 { AllPages = 0, EvenPages = 1, OddPages = 2 };

class PageSet {
public:
  PageSet() = default;

  // Throws "Page numbers can't be equal to zero" for 0.
  void AddPage(UInt32 one_page);
  // Every number from `range_start` to `range_end` inclusive (downward when
  // the end is below the start) that passes `filter`; a 0 that passes
  // fails, keeping the numbers added before it. Any other filter value lets
  // nothing through.
  void AddPage(UInt32 range_start, UInt32 range_end, Int32 filter = AllPages);

  const std::vector<UInt32>& GetPages() const noexcept { return m_pages; }

private:
  std::vector<UInt32> m_pages;
};

}  // namespace PDF
}  // namespace kyv
