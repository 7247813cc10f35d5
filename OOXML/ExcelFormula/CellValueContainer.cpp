#include "OOXML/ExcelFormula/CellValueContainer.h"

#include <algorithm>

#include "OOXML/ExcelFormula/FormulaSolver.h"
#include "OOXML/Base/OOXMLException.h"

namespace kyv {
namespace OOXML {
namespace Excel {

namespace {

// A rectangle's rows and columns clipped to the provider's used extent, so a
// whole-sheet reference walks only the cells that exist. Inverted rectangles
// are normalised first.
CellRect WalkRect(const CellRect& a, const FlowCellValuesProvider* provider) {
  CellRect r = a;
  if (r.last.row < r.first.row) std::swap(r.first.row, r.last.row);
  if (r.last.column < r.first.column) std::swap(r.first.column, r.last.column);
  if (provider) {
    SingleReference ext = provider->GetUsedExtent();
    r.last.row = std::min(r.last.row, ext.row);
    r.last.column = std::min(r.last.column, ext.column);
  }
  return r;
}

UInt64 RectCount(const CellRect& r) {
  if (r.last.row < r.first.row || r.last.column < r.first.column) return 0;
  return static_cast<UInt64>(r.last.row - r.first.row + 1) *
         static_cast<UInt64>(r.last.column - r.first.column + 1);
}

CellValue ReadCell(const RangeReference& ref, const SingleReference& pos, bool exclude_hidden,
                   bool formulas) {
  if (!ref.m_provider) return CellValue(ExcelError::Empty);
  CellValue v = formulas ? ref.m_provider->GetCellFormula(pos, exclude_hidden)
                         : ref.m_provider->GetCellValue(pos, exclude_hidden);
  if (v.Kind() == 4 && std::get<4>(v.m_value) == ExcelError::NoCell)
    return CellValue(ExcelError::Empty);
  return v;
}
}  // namespace

std::string SingleReference::ToAddressText() const {
  std::string letters;
  for (Int32 c = column; c > 0; c = (c - 1) / 26) letters += static_cast<char>('A' + (c - 1) % 26);
  std::reverse(letters.begin(), letters.end());
  std::string s;
  if (absolute_column) s += '$';
  s += letters;
  if (absolute_row) s += '$';
  s += std::to_string(row);
  return s;
}

bool HasCellValue(const CellValue& v) {
  return !(v.Kind() == 4 && std::get<4>(v.m_value) == ExcelError::NoCell);
}

RangeReference::RangeReference(const SingleReference& cell)
    : m_first(cell), m_single_cellrefs{cell}, m_solved(true) {}

RangeReference::RangeReference(const SingleReference& first, const SingleReference& last)
    : m_first(first), m_last(last), m_areas{CellRect{first, last}}, m_solved(true) {}

RangeReference::RangeReference(RangeReference&& other) noexcept { *this = std::move(other); }

RangeReference& RangeReference::operator=(RangeReference&& other) noexcept {
  if (this == &other) return *this;
  m_text = std::move(other.m_text);
  m_sheet = std::move(other.m_sheet);
  m_first = other.m_first;
  m_last = other.m_last;
  m_single_cellrefs = std::move(other.m_single_cellrefs);
  m_areas = std::move(other.m_areas);
  m_parts = std::move(other.m_parts);
  m_solved = other.m_solved;
  m_sheet_context = other.m_sheet_context;
  m_provider = other.m_provider;
  other.m_text.clear();
  other.m_sheet.reset();
  other.m_first.reset();
  other.m_last.reset();
  other.m_single_cellrefs.clear();
  other.m_areas.clear();
  other.m_parts.clear();
  other.m_solved = false;
  return *this;
}

UInt64 RangeReference::CellCount() const {
  UInt64 n = m_single_cellrefs.size();
  for (const auto& a : m_areas) n += RectCount(WalkRect(a, m_provider));
  return n;
}

void ExtendBounds(SingleReference& first, SingleReference& last, const SingleReference& cell) {
  if (!cell.IsValid()) return;
  if (first.IsValid() && last.IsValid()) {
    first.row = std::min(first.row, cell.row);
    first.column = std::min(first.column, cell.column);
    last.row = std::max(last.row, cell.row);
    last.column = std::max(last.column, cell.column);
  } else {
    first = cell;
    last = cell;
  }
}

void CellValueContainer::AddValue(const SingleReference& pos, CellValue value) {
  ExtendBounds(m_first, m_last, pos);
  m_values.emplace(pos, std::move(value));
}

void CellValueContainer::AddRange(const RangeReference& ref) {
  if (ref.m_first) ExtendBounds(m_first, m_last, *ref.m_first);
  if (ref.m_last) ExtendBounds(m_first, m_last, *ref.m_last);
  m_ranges.push_back(ref);
}

void CellValueContainer::Append(const CellValueContainer& other) {
  for (const auto& kv : other.m_values) m_values.emplace(kv.first, kv.second);
  for (const auto& r : other.m_ranges) m_ranges.push_back(r);
  ExtendBounds(m_first, m_last, other.m_first);
  ExtendBounds(m_first, m_last, other.m_last);
}

bool CellValueContainer::IsEmpty() const {
  if (!m_values.empty()) return false;
  for (const auto& r : m_ranges)
    if (!r.m_single_cellrefs.empty() || !r.m_areas.empty()) return false;
  return true;
}

UInt64 CellValueContainer::CellCount() const {
  UInt64 n = m_values.size();
  for (const auto& r : m_ranges) n += r.CellCount();
  return n;
}

void CellValueContainer::ForEach(
    const std::function<bool(const SingleReference&, const CellValue&)>& f) const {
  ForEachCell([&](const SingleReference& p, const CellValue& v, const RangeReference*) {
    return f(p, v);
  });
}

void CellValueContainer::ForEachCell(
    const std::function<bool(const SingleReference&, const CellValue&, const RangeReference*)>& f)
    const {
  for (const auto& kv : m_values)
    if (!f(kv.first, kv.second, nullptr)) return;
  auto visit = [&](const RangeReference& ref, SingleReference pos) {
    CellValue v = ReadCell(ref, pos, m_exclude_hidden, m_read_formulas);
    if (m_transform) v = m_transform(pos, v);
    return f(pos, v, &ref);
  };
  for (const auto& ref : m_ranges) {
    for (const auto& c : ref.m_single_cellrefs)
      if (!visit(ref, c)) return;
    for (const auto& a : ref.m_areas) {
      CellRect r = WalkRect(a, ref.m_provider);
      for (Int32 row = r.first.row; row <= r.last.row; ++row)
        for (Int32 col = r.first.column; col <= r.last.column; ++col)
          if (!visit(ref, SingleReference(row, col, a.first.absolute_row,
                                          a.first.absolute_column)))
            return;
    }
  }
}

std::vector<std::pair<SingleReference, CellValue>> CellValueContainer::Values() const {
  std::vector<std::pair<SingleReference, CellValue>> out;
  ForEach([&](const SingleReference& p, const CellValue& v) {
    out.emplace_back(p, v);
    return true;
  });
  return out;
}

std::optional<CellValue> CellValueContainer::FirstValue() const {
  std::optional<CellValue> out;
  ForEach([&](const SingleReference&, const CellValue& v) {
    out = v;
    return false;
  });
  return out;
}

void CellValueContainer::SplitColumns(std::vector<CellValueContainer>& out) const {
  if (m_ranges.empty() || !m_ranges[0].m_first) return;
  const RangeReference& r = m_ranges[0];
  SingleReference first = *r.m_first;
  SingleReference last = r.m_last ? *r.m_last : first;
  if (r.m_provider) {
    SingleReference ext = r.m_provider->GetUsedExtent();
    last.column = std::min(last.column, std::max(first.column, ext.column));
  }
  for (Int32 c = first.column; c <= last.column; ++c) {
    CellValueContainer col(m_exclude_hidden, m_read_formulas);
    RangeReference part(SingleReference(first.row, c, true, true),
                        SingleReference(last.row, c, true, true));
    part.m_sheet = r.m_sheet;
    part.m_provider = r.m_provider;
    part.m_sheet_context = r.m_sheet_context;
    col.AddRange(part);
    out.push_back(std::move(col));
  }
}

FormulaResult::FormulaResult(const CellValue& v) {
  switch (v.Kind()) {
    case 0: m_value = std::get<0>(v.m_value); break;
    case 1: m_value = std::get<1>(v.m_value); break;
    case 2: m_value = std::get<2>(v.m_value); break;
    case 3: m_value = std::get<3>(v.m_value); break;
    default: m_value = std::get<4>(v.m_value); break;
  }
}

FormulaResult FormulaResult::FromKind(Int32 kind) {
  switch (kind) {
    case 1: return FormulaResult(0.0);
    case 2: return FormulaResult(DateTime(0.0));
    case 3: return FormulaResult(false);
    case 4: return FormulaResult(ExcelError::NoCell);
    default: return FormulaResult(std::string());
  }
}

CellValueContainer FormulaResult::GetContainer() const {
  if (!IsContainer())
    throw OOXMLException("IsContainer()", 1459, "OOXML/ExcelFormula/FormulaSolver",
                         "kyv::OOXML::Excel::FormulaResult::GetContainer", "IsContainer()");
  return std::get<5>(m_value);
}

RangeReference FormulaResult::GetRange() const {
  if (!IsRange())
    throw OOXMLException("IsRange()", 1447, "OOXML/ExcelFormula/FormulaSolver",
                         "kyv::OOXML::Excel::FormulaResult::GetRange", "IsRange()");
  return std::get<6>(m_value);
}

CellValue FormulaResultToCellValue(const FormulaResult& r) {
  switch (r.Kind()) {
    case 0: return CellValue(std::get<0>(r.m_value));
    case 1: return CellValue(std::get<1>(r.m_value));
    case 2: return CellValue(std::get<2>(r.m_value));
    case 3: return CellValue(std::get<3>(r.m_value));
    case 4: return CellValue(std::get<4>(r.m_value));
    case 7: return CellValue(std::get<7>(r.m_value).text);
    case 5: {
      auto v = std::get<5>(r.m_value).FirstValue();
      return v ? *v : CellValue(ExcelError::Generic);
    }
    default:
      throw OOXMLException("false", 1833, "OOXML/ExcelFormula/FormulaSolver",
                           "kyv::OOXML::Excel::FormulaResultToCellValue", "false");
  }
}


}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv
