// The borders and background a content node may carry.
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/PropertyKeys.h"

namespace kyv {
namespace Layout {

SimpleBoxBorder& iContentNode::GetOrCreateBorders() {
  if (!m_borders) m_borders = std::make_unique<SimpleBoxBorder>();
  return *m_borders;
}

void iContentNode::SetBorders(const iBoxBorder* borders) {
  if (borders == nullptr) {
    m_borders.reset();
    return;
  }
  if (borders == m_borders.get()) return;
  // A whole copy: the drawing state of a simple border comes along.
  if (const auto* simple = dynamic_cast<const SimpleBoxBorder*>(borders)) {
    m_borders = std::make_unique<SimpleBoxBorder>(*simple);
  } else {
    GetOrCreateBorders().CopyFrom(*borders);
  }
}

iSettableProperties* iContentNode::GetPropertyObject(UInt16 id, Int32 index) {
  if (id == PropertyKey::kBorders) return m_borders.get();
  return iContentElement::GetPropertyObject(id, index);
}

void SimpleBox::SetBackgroundGradient(const Gradient* gradient) {
  if (gradient == nullptr && GetBorders() == nullptr) return;
  GetOrCreateBorders().SetBackgroundGradient(gradient);
}

}  // namespace Layout
}  // namespace kyv
