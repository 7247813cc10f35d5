#include "Layout/FlowDocument/impl/PaginationDescription.h"

namespace kyv {
namespace Layout {

const SimpleSectionDescription* PaginationDescription::FindSectionDescription(const iContentElement* node) const {
  // Parent links are bounded by the model's nesting limit; the count guards
  // against a broken tree all the same.
  Int32 steps = 0;
  for (const iContentElement* n = node; n != nullptr && steps <= kMaxNestingDepth; ++steps) {
    auto it = m_sections.find(n);
    if (it != m_sections.end()) return &it->second;
    if (!IsA(n, ElementKind::kSectionTest)) return nullptr;
    // A header or footer section falls back to the section that owns it;
    // a body section to the section around it.
    const iContentElement* parent = n->GetParent();
    while (parent != nullptr && !IsA(parent, ElementKind::kSectionTest)) parent = parent->GetParent();
    n = parent;
  }
  return nullptr;
}

}  // namespace Layout
}  // namespace kyv
