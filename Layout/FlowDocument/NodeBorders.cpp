// The borders and background a content node may carry, and its structure
// dump.
#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/ElementTreeWalker.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/TreeSerializer.h"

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

void iContentNode::DumpChildren(KeyValueSerializerBase& w) const {
  w.StartArray(GetPropertyName(PropertyKey::kChildren));
  // The walk is iterative: nesting from outside costs no stack.
  auto* self = const_cast<iContentNode*>(this);
  for (ElementTreeWalker walk(self, 0); !walk.IsEnd(); walk.Next()) {
    const iContentElement* e = walk.Current();
    if (e == self || !IsA(e, ElementKind::kSimpleTextRun)) continue;
    w.StartObject(StringRef(""));
    w.Put(GetPropertyName(PropertyKey::kType), StringRef("TextRun"));
    w.Put(GetPropertyName(PropertyKey::kText), static_cast<const SimpleTextRun*>(e)->GetText());
    w.EndObject();
  }
  w.EndArray();
  if (auto* tree = dynamic_cast<iTreeSerializer*>(&w)) tree->WriteResources();
}

void SimpleBox::SetBackgroundGradient(const Gradient* gradient) {
  if (gradient == nullptr && GetBorders() == nullptr) return;
  EditBorders().SetBackgroundGradient(gradient);
}

}  // namespace Layout
}  // namespace kyv
