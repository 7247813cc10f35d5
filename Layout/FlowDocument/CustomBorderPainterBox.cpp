/*
 * Creates boxes that own a painter and gives them their own kind of layout copy.
 */
#include "Layout/FlowDocument/CustomBorderPainterBox.h"

#include "Layout/FlowDocument/impl/ElementGroup.h"
#include "Layout/FlowDocument/impl/NullElement.h"

namespace kyv {
namespace Layout {

SimpleBox* iContentNode::AddBox(std::unique_ptr<iDrawableBox> painter, Int32 mode, Where where) {
  if (!painter) return AddBox(mode, where);
  iContentNode* target = GetContentNode();
  CustomBorderPainterBox* box = Make<CustomBorderPainterBox>(target, m_doc, std::move(painter));
  // A refused box has no parent to own it, so it is destroyed here. The painter has already moved
  // into it and does not go back to the caller.
  if (target->InsertChild(box, mode, where) == nullptr) {
    SimpleFlowDocument::DestroyElement(box);
    return nullptr;
  }
  return box;
}

iMutableElement* CustomBorderPainterBox::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  return PooledForNode<MutableCustomBorderPainterBox>(ctx, prev, this);
}

}  // namespace Layout
}  // namespace kyv
