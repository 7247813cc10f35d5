#pragma once
// Floating boxes at layout time: their content laid out aside, their place
// against a page area, their registration as obstructions with the page's
// float manager, and the content of anchors and fixed elements.
#include <string>
#include <vector>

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

// Where a float is anchored: the rectangles of the areas that depend on
// the anchor (page coordinates, 1/40 pt) and the bottom of the room left.
struct FloatAnchor {
  RefRect paragraph{0, 0, 0, 0};
  RefRect line{0, 0, 0, 0};
  RefRect container{0, 0, 0, 0};
  Int32 room_bottom = 0x3FFFFFFF;
  bool in_table_cell = false;
  // A float inside another float or an anchor: its rectangles are in the
  // coordinates of the content it stands in, and the container is the box
  // of that content. When the page place of that content's origin is known
  // (origin_known), the page's areas are shifted into those coordinates;
  // otherwise, or with local_areas, every area but the paragraph and the
  // line is the container.
  bool nested = false;
  bool origin_known = false;
  bool local_areas = false;
  Int32 origin_x = 0;
  Int32 origin_y = 0;
};

// A float met in content laid out aside, with its anchor in that
// content's coordinates: it is placed once the content's box is known.
struct NestedFloat {
  const SimpleFloatingBox* model = nullptr;
  FloatAnchor anchor;
};

// A node's children laid out outside the flow in an area `width` wide:
// what they draw (from the area's top-left), the size they took and the
// floats met among them, not yet placed (see PlaceNestedFloats).
struct AsideContent {
  ContentBufferSink content;
  Int32 width = 0;
  Int32 height = 0;
  std::vector<NestedFloat> nested;
  // Text that ran past the height was left out.
  bool cut = false;
};
AsideContent LayOutAside(PaginationCtx& ctx, const iContentNode& node, Int32 width, Int32 height);
// Told once when an area of fixed height leaves out what runs past it.
inline constexpr const char kCutAtEdgeWarning[] =
    "Text that does not fit in a table row of fixed height or in a text box is cut at its edge";
// Places the floats met in `content` against its box of `width` x `height`
// and draws them into it: those behind the text before it, the others over
// it. `page_origin` is where the content's top-left lands on the page, null
// when that is not known (inside an anchor). With `local_areas` every area
// of the floats is the content's box (a float that positions its nested
// floats locally). Floats in floats nest as deep as aside content does.
void PlaceNestedFloats(PaginationCtx& ctx, AsideContent& content, Int32 width, Int32 height,
                       const RefRect* page_origin, bool local_areas = false);
// A float met while content is laid out aside goes to that content's list
// (or is left out where no list is kept); false outside aside content,
// where the caller places it on the page.
bool CollectNestedFloat(PaginationCtx& ctx, const SimpleFloatingBox& model, const FloatAnchor& anchor);

// A float laid out and positioned, not yet registered.
struct PositionedFloat {
  const SimpleFloatingBox* model = nullptr;
  RefRect box{0, 0, 0, 0};
  // False when it reaches below the room left and moves with its anchor.
  bool fits = true;
  std::shared_ptr<AsideContent> content;
};

// Lays the float's content out and finds its place; the content then
// holds the float's own background and border (its box border, picture
// fill included) and the floats nested in it.
PositionedFloat PositionFloat(PaginationCtx& ctx, const SimpleFloatingBox& model, const FloatAnchor& anchor);
// How far content of an area `area` long moves along one axis for an
// alignment (1 begin, 2 middle, 3 end, 4 inside, 5 outside), when it
// starts `start` into its box and is `size` long; bit 0 of `flags`: an odd
// page, where the inside is the start. Inside and outside never move
// content back past the area's start; any other alignment gives 0.
Int32 FloatOffset(Int32 area, Int32 start, Int32 size, UInt8 alignment, UInt32 flags);
// The place of a float of size (w, h) against the anchor's areas.
RefRect FloatPosition(PaginationCtx& ctx, const SimpleFloatingBox& model, Int32 w, Int32 h, const FloatAnchor& anchor);
// Registers the float's obstruction and drawing with the page.
void CommitFloat(PaginationCtx& ctx, const PositionedFloat& f);
// The structure tag that stands for a float where it is anchored in the
// flow; its drawing carries the same tag with "*", so that tagged output
// puts the float's content at its anchor in reading order.
std::string FloatAnchorTag(const SimpleFloatingBox& model);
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
  void KeepChildrenAlive() override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;

  // Whether a page-spanning float at `at` reaches below the content's foot
  // (and so is split over pages) where it is placed in the page's body.
  static bool SpansPages(PaginationCtx& ctx, const SimpleFloatingBox& model, const RefRect& at,
                         const FloatAnchor& anchor);
  // A page-spanning float anchored in a paragraph's line: its first part
  // goes on this page as a float; returned is the element that carries the
  // rest to the next pages (the caller sets what follows it), or null when
  // nothing is left. `placed` false: not even its first part fits here.
  static MutableFloatingBox* PlaceSpanningInLine(PaginationCtx& ctx, ResultBox& parent, const SimpleFloatingBox& model,
                                                 const FloatAnchor& anchor, bool force, bool& placed);

private:
  // A page-spanning float whose content reaches below the page: its first
  // part as a float down to the content's bottom, the rest (m_rest) in the
  // flow of the next pages, page by page.
  ResultBox& PlaceSpanningStart(PaginationCtx& ctx, ResultBox& box, const FloatAnchor& anchor, bool force);
  ResultBox& PlaceSpanningRest(PaginationCtx& ctx, ResultBox& box);

  const SimpleFloatingBox* m_model;
  // The content of a page-spanning float still to be placed; null until the
  // float is split.
  iConstElement* m_rest = nullptr;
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
