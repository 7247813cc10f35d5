#pragma once
#include <map>
#include <vector>

#include "Common/Types.h"

namespace rastavo {

// The distinct page numbers (1-based) selected for rendering, walked in
// ascending order. Ranges are kept as ranges, so selecting every page of a
// document that declares billions of them costs no memory.
//
//   for (Int32 page = pages.First(); page != 0; page = pages.NextAfter(page)) ...
class PageSet {
public:
  void Clear();
  // Adds one page; numbers below 1 are ignored.
  void Add(kyv::Int32 page);
  // Adds first, first + step, ... up to last; step is 1 (every page) or 2.
  void AddRange(kyv::Int32 first, kyv::Int32 last, kyv::Int32 step);

  bool IsEmpty() const { return m_even.empty() && m_odd.empty(); }
  bool Contains(kyv::Int32 page) const;
  // The smallest page; 0 when the set is empty.
  kyv::Int32 First() const { return NextAfter(0); }
  // The smallest page above `page`; 0 when there is none.
  kyv::Int32 NextAfter(kyv::Int32 page) const;
  kyv::UInt64 Count() const;
  // At most `limit` pages, ascending.
  std::vector<kyv::Int32> ToVector(size_t limit = 1u << 20) const;

private:
  // Disjoint runs [first, last] of numbers of one parity, keyed by first; both
  // ends have the run's parity and runs closer than one step are merged.
  using Runs = std::map<kyv::Int64, kyv::Int64>;

  static void AddRun(Runs& runs, kyv::Int64 first, kyv::Int64 last);
  static kyv::Int64 NextInRuns(const Runs& runs, kyv::Int64 page);
  static kyv::UInt64 CountRuns(const Runs& runs);

  Runs m_even;
  Runs m_odd;
};

}  // namespace rastavo
