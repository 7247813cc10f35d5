#pragma once
// The layout-time copy of a document section on one page: its page
// numbers, its geometry, its columns, its headers and footers, and the
// placement of its content column by column with balancing.
#include <vector>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/ElementGroup.h"

namespace kyv {
namespace Layout {

enum SectionBreakType : Int32 {
  SectionBreakDefault = 1,
  SectionBreakNextOdd = 2,
  SectionBreakNextEven = 3,
  SectionBreakNone = 4,
  SectionBreakNextColumn = 5,
};

enum HeaderFooterKind : Int32 { PageFirst = 1, PageEven = 2, PageOdd = 3 };

// One column of a section: a share of the free width or a fixed width in
// points, an optional separator and the space after it.
struct Column {
  double percentage_width = 0.0;
  double width = 0.0;
  bool separator = false;
  double space_after = 0.0;
};

// The balanced column height for break positions (1/40 point) and the
// total height, over `columns` columns.
Int32 BalanceColumnHeight(std::vector<Int32> positions, Int32 total, Int32 columns);

class MutableSection final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableSection;
  static constexpr UInt64 kTypeMask = kMutableSectionKind;

  MutableSection(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const DocumentSection* model);
  MutableSection(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const MutableSection& other);

  UInt64 ElementType() const override { return kTypeMask; }
  iConstElement* ConstFirstChild() const override { return m_content; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  void KeepChildrenAlive() override;
  // Places the section's part of the current page; the result names the
  // next section, or this one when it continues on a later page.
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;

  Int32 ActualPageNum() const { return m_physical_start + m_page_index; }
  Int32 DisplayedPageNum() const { return m_displayed_start + m_page_index; }
  Int32 PageIndex() const { return m_page_index; }
  const DocumentSection* GetModel() const { return m_model; }
  const SimpleSectionDescription& GetDescription() const { return m_description; }
  SimpleSectionDescription& GetDescription() { return m_description; }
  const std::vector<Column>& GetColumns() const { return m_columns; }
  Int32 GetBreakType() const { return m_break_type; }
  void SetBreakType(Int32 type) { m_break_type = type; }
  Int32 HeaderExtra() const { return m_header_extra; }
  Int32 FooterExtra() const { return m_footer_extra; }
  Int32 StartOffset() const { return m_start_offset; }

  // Where the section starts: its physical and displayed first page.
  void GetNextPageNum(PaginationCtx& ctx);
  void BuildColumns(const std::vector<Column>& columns);
  // The model's columns as layout columns (a width of 0 takes a share).
  static std::vector<Column> ModelColumns(const DocumentSection& model);
  // The header or footer (which: 1 header, 2 footer) this page shows.
  const DocumentSection* ChooseHeaderFooter(Int32 which, Int32 layout_mode) const;
  // Places this page's header and footer into `sink` and sets the room
  // they take from the body area.
  void PlaceHeadersFooters(PaginationCtx& ctx, PromiseStream& store, iContentHandler& sink);
  // Draws the model's page border into `out` (pen at the page's top left)
  // when this page shows it; false when it does not.
  bool DrawPageBorder(PaginationCtx& ctx, iContentHandler& out) const;
  // Turns this copy into an empty section on the current page that only
  // carries notes left over at the end of the document.
  void MakeNotesOnly(PaginationCtx& ctx);

private:
  // Places one column's content into `box`; returns the used height.
  Int32 PlaceColumn(PaginationCtx& ctx, ResultBox& box, Int32 x, Int32 y, Int32 width, Int32 height,
                    bool* placed_line);
  void MakeContent(PaginationCtx& ctx);
  void ResetColumnState();
  // Places `element` as a header or footer at the top (or foot) of the
  // page; returns its height.
  Int32 PlaceHeaderFooter(PaginationCtx& ctx, PromiseStream& store, iContentHandler& sink,
                          const DocumentSection& element, bool footer);

  const DocumentSection* m_model;
  SimpleSectionDescription m_description;
  iMutableElement* m_content = nullptr;
  Int32 m_displayed_start = 1;
  Int32 m_physical_start = 1;
  Int32 m_page_index = 0;
  Int32 m_break_type = SectionBreakDefault;
  std::vector<Column> m_columns;
  Int32 m_column_index = 0;
  Int32 m_start_offset = 0;
  Int32 m_used_height = 0;
  Int32 m_header_top = 0;
  Int32 m_footer_bottom = 0;
  Int32 m_header_extra = 0;
  Int32 m_footer_extra = 0;
  double m_margin_override[2] = {-1.0, -1.0};
  bool m_first_page_empty = false;
  bool m_nested = false;
  bool m_notes_only = false;
};

}  // namespace Layout
}  // namespace kyv
