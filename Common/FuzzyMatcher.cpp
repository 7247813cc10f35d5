#include "Common/FuzzyMatcher.h"

#include <algorithm>
#include <limits>

#include "Common/UnicodeUtils.h"

namespace kyv {
namespace Common {

namespace {

constexpr UInt32 kReplacement = 0xFFFD;

// Decodes the code point at the front of `bytes` without throwing: a lead byte
// with its continuation bytes gives the code point; a stray continuation
// byte, a bad lead byte, a sequence cut by the end of the view or by a
// non-continuation byte, an overlong form, a surrogate or a value past
// U+10FFFF gives U+FFFD over the bytes it spans. Always consumes at least one
// byte and never more than the view holds.
UInt32 DecodeLenient(const char* bytes, UInt32 size, UInt32* consumed) noexcept {
  const UChar lead = static_cast<UChar>(bytes[0]);
  *consumed = 1;
  if (lead < 0x80) return lead;
  UInt32 need = 0;
  UInt32 cp = 0;
  UInt32 min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1Fu;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0Fu;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07u;
    min = 0x10000;
  } else {
    return kReplacement;
  }
  UInt32 i = 1;
  for (; i <= need && i < size; ++i) {
    const UChar b = static_cast<UChar>(bytes[i]);
    if ((b & 0xC0u) != 0x80u) break;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  *consumed = i;
  if (i != need + 1) return kReplacement;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

struct CodePointReader {
  StringRef text;
  UInt32 pos = 0;

  bool AtEnd() const noexcept { return pos >= text.Size(); }
  UInt32 Peek(UInt32* length) const noexcept {
    return DecodeLenient(text.Data() + pos, text.Size() - pos, length);
  }
};

bool SameNoCase(UInt32 a, UInt32 b) { return a == b || Uni::ToLower(a) == Uni::ToLower(b); }

Int32 ClampToInt32(Int64 value) noexcept {
  return static_cast<Int32>(std::clamp<Int64>(value, std::numeric_limits<Int32>::min(),
                                              std::numeric_limits<Int32>::max()));
}

}  // namespace

bool FuzzyMatcher::Match(StringRef pattern, StringRef text, Int32* score_out) {
  m_longest_run = 0;
  // The edit distance costs the product of the lengths, and font substitution
  // compares one name with every installed family: a name from a hostile file
  // must not turn that into minutes. Real names are far shorter.
  pattern = pattern.SubStr(0, kMaxNameBytes);
  text = text.SubStr(0, kMaxNameBytes);
  // The base rewards names that are close byte for byte.
  Int64 score = text.Size() > pattern.Size()
                    ? static_cast<Int64>(pattern.Size()) - text.EditDistance(pattern, true)
                    : static_cast<Int64>(text.Size()) - pattern.EditDistance(text, true);

  CodePointReader pat{pattern};
  Int64 char_index = 0;
  bool has_best = false;
  UInt32 best = 0;
  Int64 best_score = 0;
  bool prev_matched = false;
  bool prev_separator = true;
  bool prev_lower = false;
  Int32 run = 0;
  Int64 pending = 0;

  CodePointReader walk{text};
  while (!walk.AtEnd()) {
    UInt32 length = 0;
    const UInt32 c = walk.Peek(&length);
    walk.pos += length;
    Int64 delta = 0;

    UInt32 p_length = 0;
    const bool has_p = !pat.AtEnd();
    const UInt32 p = has_p ? pat.Peek(&p_length) : 0;
    const bool next_match = has_p && SameNoCase(p, c);
    const bool rematch = has_best && SameNoCase(best, c);

    // The held match is settled once the pattern has moved on from it.
    if ((next_match && has_best) || (has_best && has_p && SameNoCase(best, p))) {
      delta += best_score;
      has_best = false;
      best_score = 0;
    }

    const bool separator = c == '_' || c == ' ';
    if (next_match || rematch) {
      if (pat.pos == 0) {
        delta += std::max<Int64>(static_cast<Int64>(m_leading_penalty) * char_index,
                                 m_leading_penalty_limit);
      }
      Int64 new_score = 0;
      if (separator) {
        new_score = 0;
      } else if (!prev_matched) {
        run = 1;
        new_score = 0;
      } else {
        new_score = m_adjacency_bonus;
        ++run;
      }
      if (prev_separator) new_score += m_separator_bonus;
      if (prev_lower && !separator && c == Uni::ToUpper(c)) new_score += m_case_change_bonus;
      if (next_match) pat.pos += p_length;
      if (new_score >= best_score) {
        if (has_best) delta += m_unmatched_penalty;
        has_best = true;
        best = c;
        best_score = new_score;
      }
      prev_matched = true;
    } else {
      pending = 0;
      delta += m_unmatched_penalty;
      m_longest_run = std::max(m_longest_run, run);
      run = 0;
      prev_matched = false;
    }

    prev_lower = c == Uni::ToLower(c);
    prev_separator = separator;
    // Changes made on separators count only once a following character is
    // reached, and are dropped when that character does not match.
    if (!separator) {
      score += pending + delta;
      pending = 0;
    } else {
      pending += delta;
    }
    ++char_index;
  }

  m_longest_run = std::max(m_longest_run, prev_matched ? run : 0);
  if (has_best) score += best_score;
  const bool matched = pat.AtEnd();
  if (!matched) score -= static_cast<Int64>(pattern.Size() - pat.pos);
  *score_out = ClampToInt32(score);
  return matched;
}

bool FuzzyMatcher::Similarity(StringRef a, StringRef b, Int32* score) {
  Int32 forward = 0;
  const bool forward_matched = Match(a, b, &forward);
  const Int32 forward_run = m_longest_run;
  Int32 backward = 0;
  const bool backward_matched = Match(b, a, &backward);
  m_longest_run = std::max(m_longest_run, forward_run);
  *score = std::max(forward, backward);
  return forward_matched || backward_matched;
}

}  // namespace Common
}  // namespace kyv
