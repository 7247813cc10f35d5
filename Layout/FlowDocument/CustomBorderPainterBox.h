#pragma once
// A box whose frame a painter of its own draws (a radical sign, a pair of
// brackets), sized to whatever the content makes the box. The layout copy
// hands the painter to the drawing in place of the box's own background.
#include <memory>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"

namespace kyv {
namespace Layout {

class CustomBorderPainterBox : public SimpleBox {
public:
  // Made by `iContentNode::AddBox` with a painter, which the box owns.
  CustomBorderPainterBox(iContentNode* parent, SimpleFlowDocument* doc, std::unique_ptr<iDrawableBox> painter)
      : SimpleBox(parent, doc), m_painter(std::move(painter)) {}

  iDrawableBox* GetPainter() const noexcept { return m_painter.get(); }
  // Copies and records of the box are plain boxes: a painter is code,
  // which neither can carry.
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;

private:
  std::unique_ptr<iDrawableBox> m_painter;
};

}  // namespace Layout
}  // namespace kyv
