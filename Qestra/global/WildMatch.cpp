#include "Qestra/global/WildMatch.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/WideString.h"

namespace kyv::Qestra {
namespace {

enum class Kind { kLiteral, kAny, kRun };

struct Element {
  Kind kind;
  ichar character;
  bool exact;  // the anchor right after a run compares without case folding
};

std::vector<Element> CompileMatchPattern(const ichar* pattern) {
  std::vector<Element> elements;
  for (const ichar* p = pattern; *p; ++p) {
    if (*p == '*') {
      if (elements.empty() || elements.back().kind != Kind::kRun) elements.push_back({Kind::kRun, 0, false});
      continue;
    }
    const bool exact = !elements.empty() && elements.back().kind == Kind::kRun;
    if (*p == '?') {
      elements.push_back({Kind::kAny, 0, exact});
    } else if (*p == '\\') {
      const ichar literal = p[1] ? *++p : ichar('\\');
      elements.push_back({Kind::kLiteral, literal, exact});
    } else if (*p == '^') {
      elements.push_back({Kind::kLiteral, ichar('\n'), exact});
    } else if (*p == '$') {
      elements.push_back({Kind::kLiteral, ichar('\r'), exact});
    } else {
      elements.push_back({Kind::kLiteral, *p, exact});
    }
  }
  return elements;
}

bool IsLineEnd(ichar c) { return c == '\n' || c == '\r'; }

bool ElementMatches(const Element& element, ichar c, bool ignore_case) {
  if (element.kind == Kind::kAny) return true;
  if (element.character == c) return true;
  return ignore_case && !element.exact && yzvToLower(element.character) == yzvToLower(c);
}

// Glob matching with one backtracking point, the last run: when the part
// after it fails, the run takes one character more. Earlier runs never need
// to grow, so the work stays linear in text times pattern.
int MatchWhole(const ichar* text, const std::vector<Element>& elements, bool ignore_case) {
  const size_t n = elements.size();
  size_t pi = 0;
  const ichar* t = text;
  size_t star = n;  // none
  const ichar* star_text = nullptr;
  while (*t) {
    if (pi < n && elements[pi].kind == Kind::kRun) {
      star = pi++;
      star_text = t;
      continue;
    }
    if (pi < n && ElementMatches(elements[pi], *t, ignore_case)) {
      ++pi;
      ++t;
      continue;
    }
    if (IsLineEnd(*t)) {
      ++t;
      continue;
    }
    if (star == n) return 0;
    pi = star + 1;
    t = ++star_text;
  }
  while (pi < n && elements[pi].kind == Kind::kRun) ++pi;
  return pi == n ? 1 : 0;
}

std::vector<Element> CompileSearchPattern(const ichar* pattern) {
  std::vector<Element> elements;
  for (const ichar* p = pattern; *p; ++p) {
    if (*p == '*' || *p == '+') {
      // "+" is one character and a run.
      if (*p == '+') elements.push_back({Kind::kAny, 0, false});
      if (elements.empty() || elements.back().kind != Kind::kRun) elements.push_back({Kind::kRun, 0, false});
    } else if (*p == '?') {
      elements.push_back({Kind::kAny, 0, false});
    } else {
      elements.push_back({Kind::kLiteral, *p, false});
    }
  }
  return elements;
}

// Matches the elements from `first` at `t` as a prefix; runs take as few
// characters as they can, except a run at the end, which takes the rest.
const ichar* MatchPrefix(const ichar* t, const std::vector<Element>& elements, size_t first, bool ignore_case) {
  const size_t n = elements.size();
  size_t pi = first;
  size_t star = n;
  const ichar* star_text = nullptr;
  for (;;) {
    if (pi == n) return t;
    if (elements[pi].kind == Kind::kRun) {
      if (pi + 1 == n) return t + istrlen(t);
      star = pi++;
      star_text = t;
      continue;
    }
    if (*t && ElementMatches(elements[pi], *t, ignore_case)) {
      ++pi;
      ++t;
      continue;
    }
    if (star == n || !*star_text) return nullptr;
    pi = star + 1;
    t = ++star_text;
  }
}

ichar* Splice(const ichar* text, size_t at, size_t removed, const ichar* insert) {
  const size_t length = istrlen(text);
  const size_t inserted = istrlen(insert);
  auto* result = static_cast<ichar*>(yzvMalloc((length - removed + inserted + 1) * sizeof(ichar), "istrFindReplace"));
  if (!result) return nullptr;
  std::memcpy(result, text, at * sizeof(ichar));
  std::memcpy(result + at, insert, inserted * sizeof(ichar));
  std::memcpy(result + at + inserted, text + at + removed, (length - at - removed + 1) * sizeof(ichar));
  return result;
}

bool IsWordBoundary(ichar c) { return yzvIsSpaceChar(c) || yzvIsSymbolChar(c); }

}  // namespace

int yzvWildMatchW(const ichar* text, const ichar* pattern, int ignore_case) {
  if (!text || !pattern) return 0;
  return MatchWhole(text, CompileMatchPattern(pattern), ignore_case != 0);
}

int yzvWildMatch(const char* text, const char* pattern, int ignore_case) {
  if (!text || !pattern) return 0;
  // Widened into texts of their own length: a fixed buffer cut long names.
  ichar* wide_text = istrFromC(text);
  ichar* wide_pattern = istrFromC(pattern);
  const int result = wide_text && wide_pattern ? yzvWildMatchW(wide_text, wide_pattern, ignore_case) : 0;
  std::free(wide_text);
  std::free(wide_pattern);
  return result;
}

const ichar* istrWildFind(const ichar* text, const ichar* pattern, const ichar** end, int exact) {
  if (!text || !pattern || !*pattern) return nullptr;
  const std::vector<Element> elements = CompileSearchPattern(pattern);
  const bool ignore_case = exact == 0;
  size_t head = 0;  // elements before the first run
  while (head < elements.size() && elements[head].kind != Kind::kRun) ++head;
  for (const ichar* start = text; *start || head == 0; ++start) {
    const ichar* t = start;
    size_t pi = 0;
    while (pi < head && *t && ElementMatches(elements[pi], *t, ignore_case)) {
      ++pi;
      ++t;
    }
    if (pi < head) {
      if (!*t && !*start) break;
      continue;
    }
    // Whether the part from the first run on matches only gets harder further
    // on, so its first failure ends the search.
    const ichar* found = MatchPrefix(t, elements, head, ignore_case);
    if (!found) return nullptr;
    if (end) *end = found;
    return start;
  }
  return nullptr;
}

ichar* istrFindReplace(const ichar* text, long start, const ichar* find, const ichar* replace, int exact,
                       int wildcard, int whole_word, long* position) {
  if (position) *position = -1;
  if (!text || !find || !*find || start < 0) return nullptr;
  const size_t length = istrlen(text);
  if (size_t(start) > length) return nullptr;
  const ichar* from = text + start;
  const ichar* match = nullptr;
  const ichar* match_end = nullptr;
  if (wildcard) {
    match = istrWildFind(from, find, &match_end, exact);
  } else {
    match = exact ? istrstr(from, find) : istristr(from, find);
    if (match) match_end = match + istrlen(find);
  }
  if (!match) return nullptr;
  if (whole_word) {
    const bool before = match == text || IsWordBoundary(match[-1]);
    const bool after = !*match_end || IsWordBoundary(*match_end);
    if (!before || !after) {
      if (position) *position = long(match_end - text);
      return nullptr;
    }
  }
  if (!replace) {
    if (position) *position = long(length - size_t(match - text));
    return const_cast<ichar*>(match);
  }
  const size_t at = size_t(match - text);
  ichar* result = Splice(text, at, size_t(match_end - match), replace);
  if (result && position) *position = long(at + istrlen(replace));
  return result;
}

ichar* istrReplaceAll(const ichar* text, const ichar* find, const ichar* replace, int exact, int wildcard,
                      int whole_word) {
  if (!text || !find || !*find || !replace) return nullptr;
  ichar* current = nullptr;
  long position = 0;
  for (;;) {
    const ichar* source = current ? current : text;
    const long length = long(istrlen(source));
    if (position > length) break;
    long next = -1;
    ichar* replaced = istrFindReplace(source, position, find, replace, exact, wildcard, whole_word, &next);
    if (!replaced) {
      // A match refused as part of a longer word: go on behind it, so that
      // later whole words are still replaced.
      if (next > position) {
        position = next;
        continue;
      }
      break;
    }
    const long matched = length + long(istrlen(replace)) - long(istrlen(replaced));
    std::free(current);
    current = replaced;
    // An empty match (a pattern of runs only) still has to move on.
    if (matched == 0) ++next;
    position = next;
    if (position >= long(istrlen(current))) break;
  }
  return current;
}

}  // namespace kyv::Qestra
