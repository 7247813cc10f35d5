/*
 * Copies package metadata into a dictionary, evens out the cells of table rows and compares the
 * styles of neighbouring paragraphs. The functions keep no state between calls and work on the
 * objects passed in. The table work measures a whole row before it writes anything back. The
 * paragraph test walks the element tree forwards, finding each sibling through the parent, and
 * reports a walk that ends without a paragraph as a different style.
 */
#include "OOXML/Common/OfficeConversionServices.h"

#include <algorithm>
#include <cmath>

#include "Common/WorkerVar.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "OOXML/Common/WordElementAccess.h"
#include "OPC/CoreProperties.h"
#include "OPC/Package.h"

namespace kyv {
namespace OOXML {

// A property that is missing or empty leaves its key alone, so a value the dictionary already held
// under that key stays.
void CopyCoreProperties(OPC::Package& package, WorkerVar& metadata) {
  OPC::CoreProperties* core = package.GetCoreProperties();
  if (core == nullptr) return;
  if (core->GetTitle().Size() != 0) metadata.Set(StringRef("title"), core->GetTitle());
  if (core->GetCreator().Size() != 0) metadata.Set(StringRef("author"), core->GetCreator());
  if (core->GetSubject().Size() != 0) metadata.Set(StringRef("subject"), core->GetSubject());
  const std::vector<StringRef> keywords = core->GetKeywords();
  if (!keywords.empty()) {
    WorkerVar list = WorkerVar::NewArray();
    for (StringRef k : keywords) list.Append(WorkerVar(k));
    metadata.Set(StringRef("keywords"), list);
  }
}

// Run this once per table: the new top padding includes the border width, so a second run would
// add the border again and raise the rows further.
void EqualiseRowCellInsets(Layout::SimpleTable& table, UInt32 first_row) {
  for (UInt32 y = first_row; y < table.NumRows(); ++y) {
    Layout::SimpleTableRow* row = table.Row(y);
    const Int32 h = Layout::PointsToUnits(row->GetHeight());
    const bool fixed = row->HasRowFlag(Layout::SimpleTableRow::FixedHeight);
    Int32 top_inset = 0, bottom = 0, value = h;
    std::vector<Layout::SimpleTableCell*> cells;
    for (UInt32 x = 0; x < table.NumColumns(); ++x) {
      Layout::SimpleTableCell* cell = table.ConstCell(x, y);
      // A cell counts in the row where it starts, so one that spans rows does not raise the later
      // ones.
      if (cell == nullptr || table.IsDefaultCell(cell) || cell->GetRow() != y) continue;
      if (std::find(cells.begin(), cells.end(), cell) != cells.end()) continue;
      cells.push_back(cell);
      const Layout::SimpleBoxBorder* borders = cell->GetBorders();
      const Int32 w = borders != nullptr ? Layout::iBorder::GetEffectiveWidth(borders->GetBorder(1)) : 0;
      top_inset = std::max(top_inset, w + cell->padding[1]);
      bottom = std::max(bottom, cell->padding[3]);
      // With height 400, top border 20, top padding 40 and bottom padding 60, a fixed row becomes
      // 460 and any other row 520. A row of height 0 leaves the border out and becomes 100. The
      // sum is made in 64 bits and clamped before it is narrowed.
      Int64 candidate = static_cast<Int64>(h) + cell->padding[3];
      if (!fixed) candidate += (h > 0 ? w : 0) + cell->padding[1];
      value = static_cast<Int32>(std::clamp<Int64>(std::max<Int64>(value, candidate), 0, 0x3FFFFFFF));
    }
    row->SetHeight(Layout::UnitsToPoints(value));
    // The paddings are written in a second pass because the maxima are known only after the last
    // cell; writing earlier would feed changed paddings into the measurement.
    for (Layout::SimpleTableCell* cell : cells) {
      cell->padding[1] = top_inset;
      cell->padding[3] = bottom;
    }
  }
}

namespace {

using WordAccess::Element;
using WordAccess::FirstChild;

const Element* StyleOf(const Element* p_pr, bool& has_style) {
  const auto* style = dynamic_cast<const w::CT::String*>(FirstChild(p_pr, Name::pStyle));
  has_style = style != nullptr;
  return style;
}

// The element after `e` among its parent's children, or null.
const Element* NextSibling(const Element& e) {
  const Element* parent = e.GetParent();
  if (parent == nullptr) return nullptr;
  Element* const* slot = parent->FindChild(&e);
  auto children = parent->GetChildren();
  if (slot == nullptr) return nullptr;
  const size_t index = static_cast<size_t>(slot - children.begin());
  return index + 1 < children.Size() ? children[index + 1] : nullptr;
}

}  // namespace

bool IsNextParagraphOfSameStyle(const Element& paragraph, const Element* p_pr) {
  bool given = false;
  const auto* style = static_cast<const w::CT::String*>(StyleOf(p_pr, given));
  const Element* e = NextSibling(paragraph);
  // Tables are entered through their first cell; nothing else is passed into.
  for (int guard = 0; e != nullptr && guard < 100000; ++guard) {
    if (e->m_element_id == Name::p) {
      bool has = false;
      const auto* next = static_cast<const w::CT::String*>(StyleOf(FirstChild(e, Name::pPr), has));
      // Two paragraphs that both lack a style element count as the same style. A style element
      // without a value matches nothing, not even another one without a value.
      if (!has) return !given;
      if (!given || !next->m_val.IsSet() || !style->m_val.IsSet()) return false;
      return next->m_val.Get() == style->m_val.Get();
    }
    if (e->m_element_id == Name::tbl) {
      // The walk goes on among the children of the first cell and does not climb out again: a cell
      // without a paragraph or table ends it with false.
      const Element* tc = FirstChild(FirstChild(e, Name::tr), Name::tc);
      if (tc == nullptr || tc->GetChildren().Size() == 0) return false;
      e = tc->GetChildren()[0];
      continue;
    }
    e = NextSibling(*e);
  }
  return false;
}

}  // namespace OOXML
}  // namespace kyv
