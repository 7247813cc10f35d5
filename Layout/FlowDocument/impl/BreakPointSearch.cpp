/*
 * Picks the child and line at which a group splits over two pages. Candidates are walked in order
 * while e and f hold the latest break that would do; a child that was cut is tried first, and the
 * last candidate is judged apart because A more lines may follow it. Nothing chosen is reported as
 * snapshot -1.
 */
#include "Layout/FlowDocument/impl/BreakPointSearch.h"

#include <algorithm>

namespace kyv {
namespace Layout {

// All comparisons are unsigned, as line counts are.
BreakChoice ChooseBreak(const std::vector<BreakCandidate>& r, bool no_first_break, UInt32 A, bool breaks_allowed,
                        bool keep_last) {
  const BreakChoice none;
  if (r.empty()) return none;
  const BreakCandidate& L = r.back();
  bool any_split = false;
  for (const BreakCandidate& c : r) any_split = any_split || c.split_line != -1;
  if (!any_split && !L.keep_with_next && A == 0) return none;

  Int32 e = no_first_break ? -1 : r[0].snapshot;
  UInt32 f = 0;
  bool split_seen = false;
  for (size_t i = 0; i + 1 < r.size(); ++i) {
    const BreakCandidate& c = r[i];
    if (c.split_line != -1) {
      if (!c.keep) {
        UInt32 g = static_cast<UInt32>(c.split_line);
        const UInt32 h = c.lines;
        if (g + 1 < c.first_limit) g = std::min(c.first_limit - 1, h - 1);
        if (h - g > c.second_limit) return BreakChoice{c.snapshot, g + 1};
      }
      split_seen = true;
    }
    if (!c.keep_with_next) {
      e = r[i + 1].snapshot;
      f = 0;
      if (split_seen) return BreakChoice{e, 0};
    } else if (!c.keep && c.lines > c.second_limit && c.lines - c.second_limit >= c.first_limit) {
      e = c.snapshot;
      f = c.lines - c.second_limit;
      if (split_seen && c.split_line == -1) return BreakChoice{e, f};
    }
  }
  if (split_seen || L.split_line != -1) {
    if (!L.keep) {
      UInt32 g = split_seen ? 0 : static_cast<UInt32>(L.split_line);
      const UInt32 h = L.lines;
      if (g + 1 < L.first_limit) g = std::min(L.first_limit - 1, A - 1 + h);
      if (h - g + A > L.second_limit) return BreakChoice{L.snapshot, g + 1};
    }
  }
  bool to_step7 = false;
  if (L.keep) {
    if (e != -1) return BreakChoice{e, f};
    to_step7 = breaks_allowed && (r.size() >= 2 || A == 0);
  }
  if (!to_step7) {
    if (L.lines >= L.first_limit && L.lines - L.first_limit + A >= L.second_limit) {
      // With 5 lines, second_limit 2 and A = 1, t is 4: one line here and one more follow the
      // break. Once A alone covers the limit, nothing is chosen.
      const UInt32 t = L.lines - L.second_limit + A;
      if (t >= L.lines) return none;
      e = L.snapshot;
      f = t;
    }
    if (e != -1) return BreakChoice{e, f};
  }
  if (r.size() > 1 && !keep_last) {
    e = L.snapshot;
    f = 0;
  }
  return BreakChoice{e, f};
}

}  // namespace Layout
}  // namespace kyv
