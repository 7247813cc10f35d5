// Template rows of flow tables: a template row repeated once per data row,
// its cells filled from the data.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Common/WorkerVar.h"
#include "Layout/FlowDocument/SimpleTable.h"

namespace kyv {
namespace Layout {

namespace {

constexpr char kTableSource[] = "Layout/FlowDocument/impl/SimpleTable";
constexpr char kInsertRows[] = "kyv::Layout::SimpleTable::TemplateInsertRows";

// The recorded line is that of this throw, whichever check failed, so the condition text, source
// and function tell the checks apart. The defaults suit TemplateInsertRows; AutoFillRow passes its
// own.
[[noreturn]] void Fail(const char* condition, const std::string& message, const char* source = kTableSource,
                       const char* function = kInsertRows) {
  throw TemplateException(condition, __LINE__, source, function, message.c_str(), 0);
}

std::string Format(const char* pattern, long long a, long long b = 0, long long c = 0) {
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, a, b, c);
  return buf;
}

// A requested span: absent (false), or a whole integer (a number or a text
// that is one integer, taken as unsigned).
bool ReadSpan(const WorkerVar& cell, const char* key, UInt32& span) {
  // An absent key leaves span as the caller set it. TemplateInsertRows relies on this: its
  // row_span stays 1, and the false result makes it take the column span from the template.
  if (!cell.HasMember(key)) return false;
  const WorkerVar v = cell.GetMember(key);
  const bool col = key[0] == 'c';
  // Signed, so that a negative span is refused as such.
  Int64 value = 0;
  if (v.GetType() == WorkerVar::kInt) {
    value = v.AsInt();
  } else {
    Int32 parsed = 0;
    const std::string text = v.GetType() == WorkerVar::kString ? v.AsString() : std::string();
    // A value that is neither an integer nor a string, such as the double 2.0, is refused too;
    // text is then empty, so the message ends after the colon.
    if (v.GetType() != WorkerVar::kString || !StringRef(text).ToInt32(&parsed)) {
      std::string msg = col ? "Template error: The provided col_span is not an integer: "
                            : "Template error: The provided row_span is not an integer: ";
      Fail(col ? "WorkerVarParseIntegerInto(req_col_span, col_span)" : "WorkerVarParseIntegerInto(req_row_span, row_span)",
           msg + text);
    }
    value = parsed;
  }
  if (value <= 0)
    Fail(col ? "col_span > 0" : "row_span > 0",
         Format(col ? "Template error: Provided col_span %lld must be positive"
                    : "Template error: Provided row_span %lld must be positive",
                value));
  span = static_cast<UInt32>(value);
  return true;
}

// The text a data element shows in a cell.
std::string ValueText(const WorkerVar& v) {
  switch (v.GetType()) {
    case WorkerVar::kString: return v.AsString();
    case WorkerVar::kInt: return std::to_string(v.AsInt());
    // %g keeps six significant digits, so 1234567.0 shows as 1.23457e+06.
    case WorkerVar::kDouble: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", v.AsDouble());
      return buf;
    }
    case WorkerVar::kBool: return v.AsBool() ? "true" : "false";
    case WorkerVar::kDictionary:
      // "text" wins over "value", and the member found is converted in turn: {"text": {"value":
      // 5}} gives "5".
      for (const char* key : {"text", "value"})
        if (v.HasMember(key)) return ValueText(v.GetMember(key));
      return std::string();
    default: return std::string();
  }
}

// Drops the runs but keeps their paragraphs, so that FirstParagraph can still find one to fill.
// Runs nested deeper than kMaxNestingDepth stay.
void RemoveTextRuns(iContentNode& node, Int32 depth) {
  if (depth > kMaxNestingDepth) return;
  for (iContentElement* c = node.FirstChild(); c != nullptr;) {
    // Taken before the child may be removed, because the walk must not depend on the sibling link
    // of an element that has left the node.
    iContentElement* next = c->GetNextSibling();
    if (IsA(&node, ElementKind::kParagraph) && IsA(c, ElementKind::kTextRunTest)) {
      node.RemoveChild(c);
    } else if (iContentNode* n = c->AsContentNode()) {
      RemoveTextRuns(*n, depth + 1);
    }
    c = next;
  }
}

// Searches depth first in document order, so a paragraph inside an earlier nested node is found
// before a later direct child.
SimpleParagraph* FirstParagraph(iContentNode& node, Int32 depth) {
  if (depth > kMaxNestingDepth) return nullptr;
  for (iContentElement* c = node.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (IsA(c, ElementKind::kParagraph)) return static_cast<SimpleParagraph*>(c);
    if (iContentNode* n = c->AsContentNode())
      if (SimpleParagraph* p = FirstParagraph(*n, depth + 1)) return p;
  }
  return nullptr;
}

}  // namespace

void SimpleTableRow::AutoFillRow(void* context, const WorkerVar& data, UInt32 first_column, UInt32) {
  const UInt32 len = data.Size();
  const UInt32 num_cols = m_table->NumColumns();
  // TemplateInsertRows calls this after it has changed the grid; the throw sends it into its catch
  // block, which undoes the insertion.
  if (num_cols < len)
    Fail("len <= num_cols",
         Format("Template error: Not enough table columns (%lld available) to display autofill row content (%lld "
                "required)",
                num_cols, len),
         "Layout/FlowDocument/impl/SimpleTableRow", "kyv::Layout::SimpleTableRow::AutoFillRow");
  UInt32 k = 0;
  for (iContentElement* c = FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (!IsA(c, ElementKind::kTableCell)) continue;
    auto* cell = static_cast<SimpleTableCell*>(c);
    if (cell->GetColumn() < first_column || cell->GetRow() != static_cast<UInt32>(m_index)) continue;
    // k advances only for a cell that is filled, so cells skipped for their column or row use up
    // no data element.
    const WorkerVar& value = data.GetAt(k++);
    // A filler gets the cell with its template runs still in place; they are removed only on the
    // plain text path below.
    if (context != nullptr) {
      static_cast<iTemplateCellFiller*>(context)->FillCell(*cell, value);
      continue;
    }
    RemoveTextRuns(*cell, 0);
    // Without the template engine the value stands in the cell as text.
    SimpleParagraph* p = FirstParagraph(*cell, 0);
    if (p == nullptr) p = cell->AddParagraph();
    const std::string text = ValueText(value);
    if (p != nullptr && !text.empty()) p->AppendText(StringRef(text));
  }
}

// Works in two phases: a plan is made and checked for all data rows, then the grid is changed
// under a rollback. The first data row takes over the template's grid row. With a = 2 and three
// data rows, the new rows are 2, 3 and 4 and the table grows by two.
void SimpleTable::TemplateInsertRows(void* context, UInt32 a, const WorkerVar& data, UInt32 options) {
  SimpleTableRow* const templ = Row(a);
  if (templ == nullptr) Fail("template_row < NumRows()", "Template error: The template row is not in the table");
  const UInt32 n = data.Size();
  const UInt32 c = NumColumns();
  // Without data the template row itself goes, so no empty template is left showing.
  if (n == 0) {
    DeleteRows(a, 1, false);
    return;
  }
  // The factors are widened so that the product cannot wrap in 32 bits. The sum still counts the
  // template's grid row, so it is one more than the final number of rows.
  if (static_cast<UInt64>(c) * (static_cast<UInt64>(m_cells.NumRows()) + n) > GetMaxTableGridEntries())
    Fail("rows <= cap", "Template error: Too many rows to insert");
  std::vector<CellEntry> backup(c);
  for (UInt32 x = 0; x < c && a < m_cells.NumRows(); ++x) backup[x] = m_cells.At(x, a);
  std::vector<const SimpleTableCell*> cells;
  for (const iContentElement* e = templ->FirstChild(); e != nullptr; e = e->GetNextSibling())
    if (IsA(e, ElementKind::kTableCell)) cells.push_back(static_cast<const SimpleTableCell*>(e));
  // Counts the grid columns that the template cell at k spans: it extends while the owner stays
  // the same and no new horizontal start is flagged. If columns 1 and 2 share an owner and column
  // 2 has no HStart, the width at 1 is 2.
  auto template_width = [&](UInt32 k) {
    const SimpleTableCell* owner = backup[k].m_cell;
    if (backup[k].m_status == 0 || owner == nullptr) return UInt32{1};
    UInt32 end = k + 1;
    while (end < c && backup[end].m_cell == owner && (backup[end].m_status & HStart) == 0) ++end;
    return end - k;
  };

  // Every data row is checked first, placement simulated on a scratch grid,
  // so that bad data leaves the table untouched.
  struct Placement {
    UInt32 cell, column, col_span, row_span;
  };
  std::vector<std::vector<Placement>> plan(n);
  // One flag per data row and column, at j * c + k, set where a row span from an earlier data row
  // reaches down.
  std::vector<UInt8> covered(static_cast<size_t>(n) * c, 0);
  for (UInt32 j = 0; j < n; ++j) {
    const WorkerVar& row_data = data.GetAt(j);
    if (row_data.GetType() != WorkerVar::kArray)
      Fail("row_data.is_array()", "Template error: Insert rows directive input must be two-dimensional array");
    UInt32 k = 0, d = 0;
    for (UInt32 ci = 0; ci < cells.size() && k < c;) {
      // Only the column moves on here; the template cell and the data element wait for the next
      // free column. With three columns and a first cell of row_span 2, the second data row puts
      // its element 0 and template cell 0 in column 1.
      if (covered[static_cast<size_t>(j) * c + k] != 0) {
        ++k;
        continue;
      }
      const WorkerVar& data_cell = row_data.GetAt(d);
      UInt32 col_span = 0, row_span = 1;
      const bool requested = ReadSpan(data_cell, "col_span", col_span);
      ReadSpan(data_cell, "row_span", row_span);
      if ((backup[k].m_status & VMerged) != 0)
        Fail("!backup_cell.m_status.IsSet(CellFlags::eVMerged)",
             "Template error: The template row for insert_rows cannot contain any vertically-merged cells.");
      if (!requested) col_span = template_width(k);
      // Written as a subtraction because k + col_span could wrap for a huge span, while k < c
      // holds here. With c = 4 and k = 3, only a span of 1 fits.
      if (col_span > c - k)
        Fail("col_index + col_span - 1 < num_cols",
             Format("Template error: The cell in column %lld has col_span %lld which causes the inserted row to "
                    "overflow the table width %lld",
                    k, col_span, c));
      // A row span may cover inserted rows only, never the table rows after them: in the last data
      // row n - j is 1.
      if (row_span > n - j)
        Fail("insert_rows_arg_i + row_span - 1 < len",
             Format("Template error: The cell in inserted row %lld has row_span %lld which causes the cell to "
                    "overflow the %lld inserted rows",
                    j, row_span, n));
      for (UInt32 r = j + 1; r < j + row_span; ++r)
        for (UInt32 x = k; x < k + col_span; ++x) covered[static_cast<size_t>(r) * c + x] = 1;
      plan[j].push_back(Placement{ci, k, col_span, row_span});
      ++d;
      ++ci;
      k += col_span;
    }
  }

  // The work; anything that still fails puts the grid back and takes the
  // rows made so far away again.
  const TableCellArray saved_cells = m_cells;
  // These copies hold pointers, not the row elements, so the rows made during the attempt must be
  // removed separately on failure.
  const std::vector<SimpleTableRow*> saved_rows = m_rows;
  const std::vector<Int32> saved_sizes = m_sizes_y;
  std::vector<SimpleTableRow*> made;
  try {
    const Int32 h = a < m_sizes_y.size() ? m_sizes_y[a] : -1;
    // One grid row less than the data has, since the template's own is reused; n is at least 1
    // after the early return.
    InsertGridRows(a + 1, n - 1);
    for (UInt32 y = a; y < a + n; ++y)
      for (UInt32 x = 0; x < c; ++x) m_cells.At(x, y) = CellEntry();
    // Each new row goes in after the one before it, the first after the template, which keeps the
    // child order equal to the data order.
    iContentElement* previous = templ;
    for (UInt32 j = 0; j < n; ++j) {
      const UInt32 i = a + j;
      SimpleTableRow* row = NewRow(static_cast<Int32>(i));
      if (InsertChild(row, 2, Where(static_cast<const iConstElement*>(previous))) == nullptr) AppendChild(row);
      made.push_back(row);
      row->m_flags_word = templ->m_flags_word;
      // The template gets its hidden flag only after the loop, so the copies do not inherit it
      // from here.
      row->iContentElement::SetFlags(static_cast<UInt16>(templ->GetFlags() | 0x0800));
      m_rows[i] = row;
      m_sizes_y[i] = h;
      std::vector<SimpleTableCell*> copies;
      // All template cells are copied, even those the plan does not place, because a placement
      // picks its copy by the template cell's position in this list.
      for (const SimpleTableCell* src : cells) {
        auto* copy = m_doc->New<SimpleTableCell>(row, m_doc);
        row->AppendChild(copy);
        copy->CopyCellProperties(*src);
        copy->SetNoWrap(src->GetNoWrap());
        copy->SetStyleReference(src->GetStyleReference());
        src->CloneChildrenInto(*copy, 0, 1);
        copies.push_back(copy);
      }
      for (const Placement& p : plan[j]) {
        SimpleTableCell* cell = copies[p.cell];
        cell->SetColumn(p.column);
        cell->SetRow(i);
        m_cells.At(p.column, i) = CellEntry{Valid, cell};
        // The unchecked merge relies on the plan having tested both spans against the grid, and on
        // the rows below being there already, inserted and emptied before this loop.
        if (p.col_span > 1 || p.row_span > 1) MergeCellsSkipChecks(TableRange2D(p.column, p.col_span, i, p.row_span));
      }
      // Must follow the placements, since AutoFillRow selects cells by the row and column set on
      // them.
      row->AutoFillRow(context, data.GetAt(j), 0, options);
      previous = row;
    }
  } catch (...) {
    // The rows made go without touching the grid, which is put back whole.
    const bool was = m_internal_edit;
    m_internal_edit = true;
    for (SimpleTableRow* row : made) RemoveChild(row);
    m_internal_edit = was;
    m_cells = saved_cells;
    m_rows = saved_rows;
    m_sizes_y = saved_sizes;
    RenumberRows(0);
    throw;
  }
  // The template stays a child of the table, but m_rows[a] now refers to the first new row. This
  // is reached only on success, so a failed insertion leaves the template's flags alone.
  templ->iContentElement::SetFlags(static_cast<UInt16>(templ->GetFlags() | ElementFlag::kHiddenToo));
}

}  // namespace Layout
}  // namespace kyv
