#include "PDF/Layout/FlowPage.h"

#include <vector>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"

namespace kyv {
namespace Layout {

std::optional<double> GetMaxRunFontSize(const iContentNode& node) {
  std::optional<double> largest;
  // An explicit stack: nesting depth is the document's, not the call stack's.
  std::vector<const iContentElement*> pending;
  for (const iContentElement* e = node.FirstChild(); e != nullptr; e = e->GetNextSibling()) pending.push_back(e);
  while (!pending.empty()) {
    const iContentElement* e = pending.back();
    pending.pop_back();
    if (const iContentNode* inner = e->AsContentNode()) {
      for (const iContentElement* c = inner->FirstChild(); c != nullptr; c = c->GetNextSibling()) pending.push_back(c);
      continue;
    }
    if (!IsA(e, ElementKind::kSimpleTextRun)) continue;
    const iTextStyle* style = static_cast<const SimpleTextRun*>(e)->GetTextStyleRef().Resolve();
    if (style == nullptr) continue;
    const double size = style->GetFontSize();
    if (!largest || size > *largest) largest = size;
  }
  return largest;
}

}  // namespace Layout
}  // namespace kyv
