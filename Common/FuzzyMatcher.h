#pragma once
// A similarity score for names (font families above all): the same letters in
// the same order score, runs of consecutive letters, letters at word starts
// and at lower-to-upper case changes score more, and everything else costs.
// The score adds a walk that finds the pattern's letters in order in the text
// to an edit-distance base, and Similarity compares both ways so that the
// shorter name may be either argument.
//
// Names come from files: text is read as UTF-8, and a malformed or cut
// sequence counts as one code point that is never read past its view; only
// the first kMaxNameBytes of a name count, so that comparing a huge name costs
// no more than comparing a long one.
#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Common {

class FuzzyMatcher {
public:
  // Only this many leading bytes of a name are compared.
  static constexpr UInt32 kMaxNameBytes = 1024;

  FuzzyMatcher() noexcept = default;

  // True when every code point of the pattern was found in order in the text
  // (case-insensitively). Writes the score and sets LongestRun.
  bool Match(StringRef pattern, StringRef text, Int32* score);

  // Match(a, b) and Match(b, a): the larger score and the larger run; true
  // when either direction matched.
  bool Similarity(StringRef a, StringRef b, Int32* score);

  // The longest run of consecutive matched characters of the last comparison.
  Int32 LongestRun() const noexcept { return m_longest_run; }

private:
  Int32 m_adjacency_bonus = 5;         // a match right after a match
  Int32 m_separator_bonus = 10;        // a match after '_' or ' ', or at the start
  Int32 m_case_change_bonus = 10;      // an upper-case match after a lower-case character
  Int32 m_leading_penalty = -3;        // per text character before the first match
  Int32 m_leading_penalty_limit = -9;  // the leading penalty is never below this
  Int32 m_unmatched_penalty = -1;      // per unmatched character and per replaced match
  Int32 m_longest_run = 0;
};

}  // namespace Common
}  // namespace kyv
