#pragma once
// Floating boxes at layout time: their content laid out aside, their place
// against a page area, their registration as obstructions with the page's
// float manager, and the content of anchors and fixed elements.
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"
#include "Layout/FlowDocument/impl/MutableElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

class iContentNode;
class SimpleFloatingBox;
class SimpleFixedContentElement;
class SimplePositionAnchor;
class SimpleTransformAnchor;
class IndirectContentStream;
class SimpleMatrix;

// A node's children laid out outside the flow in an area `width` wide:
// what they draw (from the area's top-left) and the size they took.
struct AsideContent {
  ContentBufferSink content;
  Int32 width = 0;
  Int32 height = 0;
};
AsideContent LayOutAside(PaginationCtx& ctx, const iContentNode& node, Int32 width, Int32 height);

// Where a float is anchored: the rectangles of the areas that depend on
// the anchor (page coordinates, 1/40 pt) and the bottom of the room left.
struct FloatAnchor {
  RefRect paragraph{0, 0, 0, 0};
  RefRect line{0, 0, 0, 0};
  RefRect container{0, 0, 0, 0};
  Int32 room_bottom = 0x3FFFFFFF;
  bool in_table_cell = false;
};

// A float laid out and positioned, not yet registered.
struct PositionedFloat {
  const SimpleFloatingBox* model = nullptr;
  RefRect box{0, 0, 0, 0};
  // False when it reaches below the room left and moves with its anchor.
  bool fits = true;
  std::shared_ptr<AsideContent> content;
};

// Lays the float's content out and finds its place.
PositionedFloat PositionFloat(PaginationCtx& ctx, const SimpleFloatingBox& model, const FloatAnchor& anchor);
// The place of a float of size (w, h) against the anchor's areas.
RefRect FloatPosition(PaginationCtx& ctx, const SimpleFloatingBox& model, Int32 w, Int32 h, const FloatAnchor& anchor);
// Registers the float's obstruction and drawing with the page.
void CommitFloat(PaginationCtx& ctx, const PositionedFloat& f);
// Whether a float's vertical place follows its anchor (it moves to the next
// page with it).
bool FloatMovesWithAnchor(const SimpleFloatingBox& model);

void DrawFixedContent(PaginationCtx& ctx, const SimpleFixedContentElement& e, iContentHandler& out);
void DrawPositionAnchor(PaginationCtx& ctx, const SimplePositionAnchor& e, iContentHandler& out);
void DrawTransformAnchor(PaginationCtx& ctx, const SimpleTransformAnchor& e, iContentHandler& out);
// Lays a matrix's children out in its grid within `width`: the drawing and
// the grid's size.
AsideContent LayOutMatrix(PaginationCtx& ctx, const SimpleMatrix& m, Int32 width);

// A floating box standing among blocks: it takes no room in the flow and
// is placed against its areas with the block's position as anchor.
class MutableFloatingBox final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableFloatingBox;
  static constexpr UInt64 kTypeMask = 0x20000009;

  MutableFloatingBox(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const SimpleFloatingBox* model);
  UInt64 ElementType() const override { return kTypeMask; }
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;

private:
  const SimpleFloatingBox* m_model;
};

// One place of a linked stream: it shows the stream's content from where
// the place before it stopped, whatever order the places are reached in.
class MutableIndirectContentStream final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableIndirectContentStream;
  static constexpr UInt64 kTypeMask = 0x200000009;

  MutableIndirectContentStream(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                               const IndirectContentStream* model);
  UInt64 ElementType() const override { return kTypeMask; }
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;

private:
  const IndirectContentStream* m_model;
};

}  // namespace Layout
}  // namespace kyv
