#pragma once
// Where a group breaks across pages: after each child the group records a
// candidate (lines placed, orphan and widow limits, keep flags, where the
// child was cut), and when the page ends inside the group the best
// candidate is chosen so that keep, orphan and widow rules hold.
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Layout {

struct BreakCandidate {
  Int32 snapshot = 0;      // index of the child's snapshot
  UInt32 lines = 1;        // lines (or rows) of the child placed in this part
  UInt32 first_limit = 1;  // lines that must stay before a break (orphans)
  UInt32 second_limit = 1; // lines that must follow a break (widows)
  bool keep = false;       // no break inside the child
  bool keep_with_next = false;
  Int32 split_line = -1;   // the line after which the child was cut, -1 whole
};

// What an element tells the search about itself; paragraphs and tables
// implement it, other elements count as one unbreakable line.
class iBreakCandidateSource {
public:
  virtual ~iBreakCandidateSource() = default;
  // Fills the candidate (not its snapshot index); false when the element
  // records none (a paragraph without lines).
  virtual bool GetBreakCandidate(BreakCandidate& candidate) const = 0;
  // The next placement keeps only the first `lines` lines on the page.
  virtual void LimitLines(UInt32 lines) = 0;
};

struct BreakChoice {
  Int32 snapshot = -1;  // -1: nothing chosen
  UInt32 lines = 0;     // lines of that child kept on this page; 0 moves it whole
  bool IsChosen() const { return snapshot != -1; }
};

// Chooses the break among the candidates. `no_first_break`: a break before
// the first child is not allowed; `extra_lines`: lines the last paragraph
// could still place; `breaks_allowed`: the context allows breaking here;
// `keep_last`: the last child stays with what precedes it.
BreakChoice ChooseBreak(const std::vector<BreakCandidate>& r, bool no_first_break, UInt32 extra_lines,
                        bool breaks_allowed, bool keep_last);

}  // namespace Layout
}  // namespace kyv
