/*
 * Reads section settings into records and adjusts table and box paddings, next to two small text
 * helpers. The functions are independent and keep no state. The readers overwrite only what the
 * element gives, so a record can be filled with defaults first and then read over. Paddings are
 * whole units of 1/40 point, and fractions are rounded at the last step.
 */
#include "OOXML/Common/OfficeUtilities.h"

#include <algorithm>
#include <cmath>

#include "Common/Exception.h"
#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/Common/WordElementAccess.h"

namespace kyv {
namespace OOXML {

// Empty text is answered before the parser sees it, so it gives 0 where other unreadable text
// throws.
Int32 StringToInt(StringRef text) {
  if (text.Size() == 0) return 0;
  Int32 value = 0;
  if (!text.ToInt32(&value)) {
    const std::string message = "Cannot convert from " + text.ToStdString() + " to int";
    throw Common::Exception("false", 61, "OOXML/Common", "kyv::OOXML::StringToInt", message.c_str(), 0);
  }
  return value;
}

// The reverse search's base() is the position just after the last kept character. For text of
// blanks alone, first is the end and last the beginning, so the comparison fails and the result is
// empty. Line breaks are not trimmed.
std::string TrimSpacesAndTabs(std::string& text) {
  const auto keep = [](char c) { return c != ' ' && c != '\t'; };
  const auto first = std::find_if(text.begin(), text.end(), keep);
  const auto last = std::find_if(text.rbegin(), text.rend(), keep).base();
  text = first < last ? std::string(first, last) : std::string();
  return text;
}

// Column entries are appended, so a second read into the same record adds to the earlier list. A
// column with neither width nor space still gets an entry, which keeps positions in step with the
// column elements.
void ReadColumns(SectionColumnsRecord& record, const XML::ParserBranchBase* cols) {
  const auto* c = dynamic_cast<const w::CT::Columns*>(cols);
  if (c == nullptr) return;
  if (auto space = WordAccess::TwipsOf(c->m_space)) record.space = *space;
  if (c->m_num.IsSet()) record.number = c->m_num.Get();
  for (XML::ParserBranchBase* child : c->GetChildren()) {
    const auto* col = dynamic_cast<const w::CT::Column*>(child);
    if (col == nullptr) continue;
    SectionColumnEntry entry;
    entry.space_after = WordAccess::TwipsOf(col->m_space);
    entry.width = WordAccess::TwipsOf(col->m_w);
    record.columns.push_back(entry);
  }
}

void ReadPageMargins(PageMarginsRecord& record, const XML::ParserBranchBase* pg_mar) {
  const auto* m = dynamic_cast<const w::CT::PageMar*>(pg_mar);
  if (m == nullptr) return;
  if (auto v = WordAccess::TwipsOf(m->m_left)) record.left = *v;
  if (auto v = WordAccess::TwipsOf(m->m_top)) record.top = *v;
  if (auto v = WordAccess::TwipsOf(m->m_right)) record.right = *v;
  if (auto v = WordAccess::TwipsOf(m->m_bottom)) record.bottom = *v;
  if (auto v = WordAccess::TwipsOf(m->m_header)) record.header = *v;
  if (auto v = WordAccess::TwipsOf(m->m_footer)) record.footer = *v;
}

// A border 15 units wide needs 7.5: a padding of 7 becomes 8, while 8 stays. Paddings only grow to
// this minimum, so meeting a cell at several positions, or running again, changes nothing more.
void EnsureCellPaddingForBorders(Layout::SimpleTable& table, UInt32 first_row) {
  for (UInt32 y = first_row; y < table.NumRows(); ++y) {
    for (UInt32 x = 0; x < table.NumColumns(); ++x) {
      Layout::SimpleTableCell* cell = table.ConstCell(x, y);
      if (cell == nullptr || table.IsDefaultCell(cell)) continue;
      const Layout::SimpleBoxBorder* borders = cell->GetBorders();
      if (borders == nullptr) continue;
      // Half a border in 1/40 point, kept as exact halves of a unit would be
      // lost: compare in doubles and round once.
      const double left = Layout::iBorder::GetEffectiveWidth(borders->GetBorder(0)) / 2.0;
      const double right = Layout::iBorder::GetEffectiveWidth(borders->GetBorder(2)) / 2.0;
      if (left > cell->padding[0]) cell->padding[0] = static_cast<Layout::Fwips>(std::lround(left));
      if (right > cell->padding[2]) cell->padding[2] = static_cast<Layout::Fwips>(std::lround(right));
    }
  }
}

// Replaces the left and top paddings instead of adding to them; right and bottom stay. An offset
// of 0.05 with x of 0.05 gives 0.1 inch, or 288 units. An absent or suppressed offset leaves the
// box untouched.
void ApplyOffsetAsPadding(const OffsetRecord& record, Layout::SimpleBox& box, double x, double y) {
  if (!record.present || record.suppress) return;
  box.padding[0] = static_cast<Layout::Fwips>(std::lround((record.horizontal + x) * 72.0 * 40.0));
  box.padding[1] = static_cast<Layout::Fwips>(std::lround((y + record.vertical) * 72.0 * 40.0));
}

// The corners must be set before the switches are reduced. With first row and first column on and
// a style that formats just the column, the north-west corner stays on while the first row goes
// off. A second call would start from the reduced switches and lose that corner.
void UpdateTableLook(TableProperties& props) {
  TableLook& look = props.look;
  look.nw_cell = look.first_row && look.first_column;
  look.ne_cell = look.first_row && look.last_column;
  look.sw_cell = look.last_row && look.first_column;
  look.se_cell = look.last_row && look.last_column;
  const auto formats = [&props](Int32 region) { return props.regions[region].HasAny(); };
  look.first_row = look.first_row && formats(kRegionFirstRow);
  look.last_row = look.last_row && formats(kRegionLastRow);
  look.first_column = look.first_column && formats(kRegionFirstCol);
  look.last_column = look.last_column && formats(kRegionLastCol);
  // Banding stays on when either of its two bands is formatted.
  look.horizontal_banding = look.horizontal_banding && (formats(kRegionBand1Horz) || formats(kRegionBand2Horz));
  look.vertical_banding = look.vertical_banding && (formats(kRegionBand1Vert) || formats(kRegionBand2Vert));
}

}  // namespace OOXML
}  // namespace kyv
