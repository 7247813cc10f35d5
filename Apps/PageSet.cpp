#include "Apps/PageSet.h"

#include <algorithm>
#include <iterator>

namespace rastavo {

namespace {

bool IsEven(kyv::Int64 n) { return n % 2 == 0; }

// The smallest number of the given parity at or above n.
kyv::Int64 RaiseToParity(kyv::Int64 n, bool even) { return IsEven(n) == even ? n : n + 1; }
// The largest number of the given parity at or below n.
kyv::Int64 LowerToParity(kyv::Int64 n, bool even) { return IsEven(n) == even ? n : n - 1; }

}  // namespace

void PageSet::Clear() {
  m_even.clear();
  m_odd.clear();
}

void PageSet::Add(kyv::Int32 page) { AddRange(page, page, 1); }

void PageSet::AddRange(kyv::Int32 first, kyv::Int32 last, kyv::Int32 step) {
  kyv::Int64 low = std::max<kyv::Int64>(first, 1);
  kyv::Int64 high = last;
  if (low > high) return;
  if (step == 2) {
    // Only the numbers of the first one's parity.
    bool even = IsEven(low);
    high = LowerToParity(high, even);
    if (low <= high) AddRun(even ? m_even : m_odd, low, high);
    return;
  }
  for (bool even : {true, false}) {
    kyv::Int64 a = RaiseToParity(low, even);
    kyv::Int64 b = LowerToParity(high, even);
    if (a <= b) AddRun(even ? m_even : m_odd, a, b);
  }
}

void PageSet::AddRun(Runs& runs, kyv::Int64 first, kyv::Int64 last) {
  // Take in every run that overlaps [first, last] or lies one step beside it.
  auto it = runs.upper_bound(first);
  if (it != runs.begin()) {
    auto before = std::prev(it);
    if (before->second + 2 >= first) {
      first = before->first;
      last = std::max(last, before->second);
      it = runs.erase(before);
    }
  }
  while (it != runs.end() && it->first <= last + 2) {
    last = std::max(last, it->second);
    it = runs.erase(it);
  }
  runs.emplace(first, last);
}

kyv::Int64 PageSet::NextInRuns(const Runs& runs, kyv::Int64 page) {
  // The run holding page + 1 or page + 2, else the first run after it.
  auto it = runs.upper_bound(page);
  if (it != runs.begin()) {
    auto before = std::prev(it);
    if (before->second > page) return page + (IsEven(before->first - page) ? 2 : 1);
  }
  return it != runs.end() ? it->first : 0;
}

kyv::Int32 PageSet::NextAfter(kyv::Int32 page) const {
  kyv::Int64 even = NextInRuns(m_even, page);
  kyv::Int64 odd = NextInRuns(m_odd, page);
  if (even == 0) return static_cast<kyv::Int32>(odd);
  if (odd == 0) return static_cast<kyv::Int32>(even);
  return static_cast<kyv::Int32>(std::min(even, odd));
}

bool PageSet::Contains(kyv::Int32 page) const { return page >= 1 && NextAfter(page - 1) == page; }

kyv::UInt64 PageSet::CountRuns(const Runs& runs) {
  kyv::UInt64 count = 0;
  for (const auto& [first, last] : runs) count += static_cast<kyv::UInt64>((last - first) / 2 + 1);
  return count;
}

kyv::UInt64 PageSet::Count() const { return CountRuns(m_even) + CountRuns(m_odd); }

std::vector<kyv::Int32> PageSet::ToVector(size_t limit) const {
  std::vector<kyv::Int32> pages;
  for (kyv::Int32 page = First(); page != 0 && pages.size() < limit; page = NextAfter(page))
    pages.push_back(page);
  return pages;
}

}  // namespace rastavo
