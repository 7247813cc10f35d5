#include "OOXML/ExcelFormula/ReferencePatterns.h"

#include <boost/regex.hpp>
#include <stdexcept>

#include "OOXML/ExcelFormula/ExcelCellReferences.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// Compiled at start-up and only read afterwards; matching keeps its state in
// the caller's match object, so any thread may use them.
const boost::regex kCellReference(
    "((?:'?(.+?)'?!)?(\\$)?([A-Za-z]+)(\\$)?(\\d+)\\$?(:)?)|"
    "((?:'?(.+?)'?!)?(\\$)?([A-Za-z]+)(:)(\\$)?([A-Za-z]+))|"
    "((?:'?(.+?)'?!)?(\\$)?(\\d+)(:)(\\$)?(\\d+))");
const boost::regex kTableReference("(.+?)\\[(.*)\\]");
const boost::regex kBracketedItem("\\[(.*?)\\](?: *(,) *| *(:) *)?");
const boost::regex kSpecialItem("(#all|#data|#totals|#headers)", boost::regex::perl | boost::regex::icase);
const boost::regex kWildcard("\\?");

using Match = boost::match_results<std::string_view::const_iterator>;

std::optional<std::string> Group(const Match& m, int i) {
  if (!m[i].matched) return std::nullopt;
  return m[i].str();
}

// Fills the parts one alternative's groups hold, given their numbers.
void TakeParts(CellReferenceMatch& r, const Match& m, int sheet, int absolute_first, int first, int absolute_second,
               int second) {
  r.sheet = Group(m, sheet);
  r.absolute_first = m[absolute_first].matched;
  r.first = m[first].str();
  r.absolute_second = m[absolute_second].matched;
  r.second = m[second].str();
}

CellReferenceMatch FromMatch(const Match& m, std::string_view text) {
  CellReferenceMatch r;
  r.position = static_cast<size_t>(m[0].first - text.begin());
  r.length = static_cast<size_t>(m[0].length());
  if (m[1].matched) {
    r.kind = CellReferenceMatch::Kind::Cell;
    TakeParts(r, m, 2, 3, 4, 5, 6);
    r.opens_range = m[7].matched;
  } else if (m[8].matched) {
    r.kind = CellReferenceMatch::Kind::Columns;
    TakeParts(r, m, 9, 10, 11, 13, 14);
  } else {
    r.kind = CellReferenceMatch::Kind::Rows;
    TakeParts(r, m, 16, 17, 18, 20, 21);
  }
  return r;
}

// Takes a leading sheet qualifier ("Sheet1!", "'My Sheet'!" with each quote
// inside doubled) off `text` into `sheet`. False for a damaged qualifier: an
// unclosed quote, an empty name, or one holding ":", which sheet names never
// do (such a "sheet" ran across a range's corners).
bool TakeSheet(std::string_view& text, std::optional<std::string>& sheet) {
  std::string name;
  size_t rest = 0;
  if (!text.empty() && text.front() == '\'') {
    size_t i = 1;
    for (;; ++i) {
      if (i >= text.size()) return false;
      if (text[i] != '\'') {
        name += text[i];
      } else if (i + 1 < text.size() && text[i + 1] == '\'') {
        name += '\'';
        ++i;
      } else {
        break;
      }
    }
    if (i + 1 >= text.size() || text[i + 1] != '!') return false;
    rest = i + 2;
  } else {
    const size_t bang = text.find('!');
    if (bang == std::string_view::npos) return true;
    name = std::string(text.substr(0, bang));
    rest = bang + 1;
  }
  if (name.empty() || name.find(':') != std::string::npos) return false;
  sheet = std::move(name);
  text.remove_prefix(rest);
  return true;
}

// One member: cell, cell:cell, col:col or row:row, read by the formula
// engine's own reference reader once its sheet is off. The second corner
// of an area may repeat the sheet.
std::optional<RangeReference> ReadPart(std::string_view s) {
  RangeReference ref{std::string(s)};
  std::string_view body = s;
  std::optional<std::string> sheet;
  if (!TakeSheet(body, sheet)) return std::nullopt;
  std::string joined;
  if (const size_t colon = body.find(':'); colon != std::string_view::npos) {
    std::string_view second = body.substr(colon + 1);
    std::optional<std::string> again;
    if (!TakeSheet(second, again)) return std::nullopt;
    if (again) {
      if (!sheet || *again != *sheet) return std::nullopt;
      joined = std::string(body.substr(0, colon + 1)) + std::string(second);
      body = joined;
    }
  }
  if (!ReadReferencePart(body, ref)) return std::nullopt;
  ref.m_sheet = std::move(sheet);
  ref.UpdateCorners();
  ref.m_solved = true;
  return ref;
}

// Splits at the commas outside quotes.
std::vector<std::string_view> UnionMembers(std::string_view s) {
  std::vector<std::string_view> out;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') quoted = !quoted;
    else if (s[i] == ',' && !quoted) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(s.substr(start));
  return out;
}

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<CellReferenceMatch> SearchCellReference(std::string_view text, size_t from) {
  // A search retries the lazy sheet group at every start, so its work grows
  // with the square of the text; no formula is longer than this.
  constexpr size_t kLongestFormula = 8192;
  if (from > text.size() || text.size() - from > kLongestFormula) return std::nullopt;
  Match m;
  try {
    if (!boost::regex_search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), m, kCellReference))
      return std::nullopt;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  return FromMatch(m, text);
}

std::optional<TableReferenceParts> MatchTableReference(std::string_view text) {
  TableReferenceParts parts;
  try {
    Match m;
    if (!boost::regex_match(text.begin(), text.end(), m, kTableReference)) return std::nullopt;
    parts.table = m[1].str();
    const std::string content = m[2].str();
    std::string_view rest(content);
    Match item;
    while (boost::regex_search(rest.begin(), rest.end(), item, kBracketedItem)) {
      parts.items.push_back(item[1].str());
      if (item[2].matched) parts.separators.push_back(",");
      else if (item[3].matched) parts.separators.push_back(":");
      const size_t used = static_cast<size_t>(item[0].second - rest.begin());
      if (used == 0) break;
      rest.remove_prefix(used);
    }
    // A plain column name inside single brackets: Table1[Qty].
    if (parts.items.empty() && !content.empty()) parts.items.push_back(content);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  return parts;
}

bool IsSpecialTableItem(std::string_view item) {
  try {
    return boost::regex_match(item.begin(), item.end(), kSpecialItem);
  } catch (const std::runtime_error&) {
    return false;
  }
}

std::string ReplaceLookupWildcards(std::string_view text) {
  return boost::regex_replace(std::string(text), kWildcard, ".");
}

std::optional<RangeReference> ReadReferenceText(std::string_view text) {
  std::string_view body = Trim(text);
  if (body.size() >= 2 && body.front() == '(' && body.back() == ')') body = Trim(body.substr(1, body.size() - 2));
  if (body.empty()) return std::nullopt;
  const std::vector<std::string_view> members = UnionMembers(body);
  if (members.size() == 1) {
    auto ref = ReadPart(Trim(members[0]));
    if (ref) ref->m_text = std::string(text);
    return ref;
  }
  RangeReference out{std::string(text)};
  for (std::string_view member : members) {
    auto part = ReadPart(Trim(member));
    if (!part) return std::nullopt;
    out.m_single_cellrefs.insert(out.m_single_cellrefs.end(), part->m_single_cellrefs.begin(),
                                 part->m_single_cellrefs.end());
    out.m_areas.insert(out.m_areas.end(), part->m_areas.begin(), part->m_areas.end());
    out.m_parts.push_back(std::move(*part));
  }
  // The union's sheet is its members' when they agree.
  const std::optional<std::string>& sheet = out.m_parts.front().m_sheet;
  bool same = true;
  for (const RangeReference& p : out.m_parts) same = same && p.m_sheet == sheet;
  if (same) out.m_sheet = sheet;
  out.m_solved = true;
  return out;
}

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
