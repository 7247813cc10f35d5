#pragma once
// Pictures, QR codes, anchors and fixed content as the line builder and
// containers draw them: their boxes in the line and what they send to the
// output, and the layout-time copies that place them as blocks.
#include "Layout/FlowDocument/impl/MutableElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

class iContentElement;
class iContentHandler;
class SimpleImage;

// Elements that stand in a line as one box: pictures, anchors, fixed content.
bool IsInlineObject(const iContentElement& e);
// The box of such an element in the line (1/40 pt): a picture's size
// (2 x round(points x 20) each way), a fixed element's frame, 0 for anchors.
void InlineObjectSize(const iContentElement& e, Int32 (&size)[2]);
// Draws the element with the top-left of its box at the pen.
void DrawInlineObject(PaginationCtx& ctx, const iContentElement& e, const Int32 (&size)[2], iContentHandler& out);
// A picture description of the image (or its QR code's modules) at the pen.
void DrawImage(PaginationCtx& ctx, const SimpleImage& image, iContentHandler& out);
// The QR code of an image drawn into a square of `size` at the pen: false
// (with a warning) when its text does not fit a symbol.
// `height` other than 0 and `size` stretches the square symbol to it.
bool DrawQRCode(PaginationCtx& ctx, const SimpleImage& image, Int32 size, iContentHandler& out, Int32 height = 0);

// The layout-time copy of a model element drawn as one block: a picture,
// an anchor or fixed content standing among paragraphs.
class MutableImage final : public iMutableElement {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableImage;
  static constexpr UInt64 kTypeMask = 0x400000009;

  MutableImage(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const iContentElement* model);
  UInt64 ElementType() const override { return kTypeMask; }
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;

private:
  const iContentElement* m_model;
};

}  // namespace Layout
}  // namespace kyv
