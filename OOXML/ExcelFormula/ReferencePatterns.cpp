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

// The whole of text as one alternative of the cell-reference pattern.
std::optional<CellReferenceMatch> MatchWhole(std::string_view text) {
  Match m;
  try {
    if (!boost::regex_match(text.begin(), text.end(), m, kCellReference)) return std::nullopt;
  } catch (const std::runtime_error&) {
    return std::nullopt;  // the matcher's complexity limit: not a reference
  }
  CellReferenceMatch r = FromMatch(m, text);
  // Sheet names never hold ":"; such a "sheet" ran across a range's corners.
  if (r.sheet && r.sheet->find(':') != std::string::npos) return std::nullopt;
  return r;
}

std::optional<Int32> Column(const std::string& letters) {
  if (letters.size() > 3) return std::nullopt;
  const UInt32 c = AlphabetsToInteger(letters);
  if (c < 1 || c > static_cast<UInt32>(kMaxColumns)) return std::nullopt;
  return static_cast<Int32>(c);
}

std::optional<Int32> Row(const std::string& digits) {
  if (digits.empty() || digits.size() > 7) return std::nullopt;
  const long v = std::stol(digits);
  if (v < 1 || v > kMaxRows) return std::nullopt;
  return static_cast<Int32>(v);
}

// A quoted sheet name writes each quote inside twice.
std::string SheetName(const std::string& written) {
  std::string out;
  for (size_t i = 0; i < written.size(); ++i) {
    out += written[i];
    if (written[i] == '\'' && i + 1 < written.size() && written[i + 1] == '\'') ++i;
  }
  return out;
}

std::optional<SingleReference> Cell(const CellReferenceMatch& m) {
  const auto c = Column(m.first);
  const auto r = Row(m.second);
  if (!c || !r) return std::nullopt;
  return SingleReference(*r, *c, m.absolute_second, m.absolute_first);
}

// The last ":" outside quotes, or npos.
size_t LastColon(std::string_view s) {
  size_t at = std::string_view::npos;
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\'') quoted = !quoted;
    else if (s[i] == ':' && !quoted) at = i;
  }
  return at;
}

// One member: cell, cell:cell, col:col or row:row.
std::optional<RangeReference> ReadPart(std::string_view s) {
  RangeReference ref{std::string(s)};
  if (auto whole = MatchWhole(s)) {
    if (whole->kind == CellReferenceMatch::Kind::Cell) {
      if (whole->opens_range) return std::nullopt;
      const auto cell = Cell(*whole);
      if (!cell) return std::nullopt;
      ref.m_single_cellrefs.push_back(*cell);
    } else if (whole->kind == CellReferenceMatch::Kind::Columns) {
      const auto c1 = Column(whole->first), c2 = Column(whole->second);
      if (!c1 || !c2) return std::nullopt;
      ref.m_areas.push_back(CellRect{SingleReference(1, *c1, true, whole->absolute_first),
                                     SingleReference(kMaxRows, *c2, true, whole->absolute_second)});
    } else {
      const auto r1 = Row(whole->first), r2 = Row(whole->second);
      if (!r1 || !r2) return std::nullopt;
      ref.m_areas.push_back(CellRect{SingleReference(*r1, 1, whole->absolute_first, true),
                                     SingleReference(*r2, kMaxColumns, whole->absolute_second, true)});
    }
    if (whole->sheet) ref.m_sheet = SheetName(*whole->sheet);
  } else {
    // An area: the first corner keeps its ":"; the second may repeat the sheet.
    const size_t colon = LastColon(s);
    if (colon == std::string_view::npos) return std::nullopt;
    const auto a = MatchWhole(s.substr(0, colon + 1));
    const auto b = MatchWhole(s.substr(colon + 1));
    if (!a || !b || a->kind != CellReferenceMatch::Kind::Cell || !a->opens_range ||
        b->kind != CellReferenceMatch::Kind::Cell || b->opens_range)
      return std::nullopt;
    if (b->sheet && (!a->sheet || SheetName(*a->sheet) != SheetName(*b->sheet))) return std::nullopt;
    const auto first = Cell(*a), last = Cell(*b);
    if (!first || !last) return std::nullopt;
    ref.m_areas.push_back(CellRect{*first, *last});
    if (a->sheet) ref.m_sheet = SheetName(*a->sheet);
  }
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
