#pragma once
// Containers of the layout-time tree: a group stacks its children down the
// page, in one or more columns, and continues on the next page with the
// children that did not fit; a box holds one content group inside its
// padding, has a fixed or a content size and draws its background.
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/MutableElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

class CustomBorderPainterBox;

// Deepest nesting a placement accepts; deeper content is a pagination
// error, not a stack overflow.
constexpr Int32 kMaxPlacementDepth = 256;
// Balancing passes ask containers for the positions where a column may end.
constexpr UInt32 kEmitPotentialBreaks = 0x20000;
// The kind mask of a layout-time section.
constexpr UInt64 kMutableSectionKind = 0x400019;

enum SeriesPlacement : UInt8 {
  eSeriesAlignmentInvalid = 0,
  SeriesPlacementStart = 1,
  SeriesPlacementCentered = 2,
  SeriesPlacementBaseline = 3,
  SeriesPlacementEnd = 4,
  SeriesPlacementNextTo = 5,
  SeriesPlacementNone = 6,
};

// The used height and width of a placed box: its hard extents and margins.
Int32 PlacedHeight(const ResultBox& box);
Int32 PlacedWidth(const ResultBox& box);
// Positions a placed child at (x, y) of its parent (the pen comes back
// afterwards), lets its drawable draw, and passes its content on.
void CommitChild(ResultBox& child, Int32 x, Int32 y);
// The same without passing the content on: a detached child is finished
// and joins its parent later (ResultBox::AddChildContent).
void FinishChild(ResultBox& child, Int32 x, Int32 y);
// The column geometry of a group of `count` columns over `extent`.
struct GroupColumns {
  Int32 gap = 0;
  Int32 width = 0;
  Int32 remainder = 0;
  Int32 Offset(Int32 k) const { return (gap + width) * k; }
};
GroupColumns ComputeGroupColumns(Int32 count, Int32 extent, Int32 spacing);
// Replays what a placed box holds so far (its block is still open) into
// `target`, for the passes that read placed content.
void ReplayPlacedContent(const ResultBox& box, iContentHandler& target);
// The same for the elements whose kind has its bit in `kinds` only.
void ReplayPlacedContent(const ResultBox& box, iContentHandler& target, UInt64 kinds);

class MutableElementGroup final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableElementGroup;
  static constexpr UInt64 kTypeMask = 0x99;

  // A group over a chain of children (model or layout-time); `model` may
  // be null for a wrapper.
  MutableElementGroup(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const iConstElement* model,
                      iConstElement* first_child, UInt8 horizontal = SeriesPlacementStart,
                      UInt8 vertical = SeriesPlacementNextTo);
  MutableElementGroup(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const MutableElementGroup& other);

  UInt64 ElementType() const override { return kTypeMask; }
  iConstElement* ConstFirstChild() const override { return m_first; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  void KeepChildrenAlive() override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;

  // The children that continue on the next page become the children.
  void FlushPage();
  void SetColumns(UInt32 count, Int32 spacing) {
    m_column_count = count;
    m_column_spacing = spacing;
  }
  iConstElement* OverstackChain() const { return m_overstack; }

  const iConstElement* m_model = nullptr;
  UInt8 m_align[2] = {SeriesPlacementStart, SeriesPlacementNextTo};
  UInt32 m_column_count = 1;
  Int32 m_column_spacing = 0;
  Int32 m_column_index = 0;
  bool m_break_search = false;
  // The spare height of a column spread evenly between its children: on a
  // column the page ends in, and (`m_justify_last`) on the one the group
  // ends in. Only with the break search, which holds the children back.
  bool m_justify = false;
  bool m_justify_last = false;

private:
  // Places the children from the first one into one column of `width` at
  // `x`; returns the used height. Sets OverStack on `box` when some remain.
  Int32 PlaceColumn(PaginationCtx& ctx, ResultBox& box, Int32 x, Int32 width);
  // The same, holding each child back until the page ends, so that the
  // break can be moved back to where keep, orphan and widow rules allow.
  Int32 PlaceColumnWithBreakSearch(PaginationCtx& ctx, ResultBox& box, Int32 x, Int32 width);

  // How far a placed child moves across its column of `width` by the
  // group's horizontal alignment (start: not at all).
  Int32 AcrossOffset(const ResultBox& child, Int32 width) const;

  iConstElement* m_first = nullptr;
  iConstElement* m_overstack = nullptr;
  // The spacing below the last child placed.
  Int32 m_trailing_margin = 0;
};

class MutableBox : public iMutableElement, public iDrawableBox {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableBox;
  static constexpr UInt64 kTypeMask = 0x899;

  MutableBox(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const SimpleBox* model);
  MutableBox(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const MutableBox& other);

  UInt64 ElementType() const override { return kTypeMask; }
  iDrawableBox* GetDrawableBox() override { return this; }
  iConstElement* ConstFirstChild() const override;
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  void KeepChildrenAlive() override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;
  // The background, behind the content.
  void Draw(const PaddingX4& rect, iContentHandler& handler, iContentHandler& background) const override;

private:
  const SimpleBox* m_model;
  MutableElementGroup* m_content = nullptr;
  bool m_content_made = false;
};

// The layout copy of a box with a painter: laid out as a box, drawn by the
// painter, which the model box keeps.
class MutableCustomBorderPainterBox final : public MutableBox {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableCustomBorderPainterBox;

  MutableCustomBorderPainterBox(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                const CustomBorderPainterBox* model);
  MutableCustomBorderPainterBox(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                const MutableCustomBorderPainterBox& other)
      : MutableBox(pool, ctx, prev, other), m_painter(other.m_painter) {}

  iDrawableBox* GetDrawableBox() override { return m_painter; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;

private:
  iDrawableBox* m_painter;
};

}  // namespace Layout
}  // namespace kyv
