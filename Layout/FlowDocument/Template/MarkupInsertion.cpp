// Markup values of a fill ({"html": ...}, {"markdown": ...}) written at the
// tag by the markup writers.
#include "Layout/FlowDocument/Template/HTMLToLayout.h"
#include "Layout/FlowDocument/Template/SimpleTemplateNode.h"
#include "Layout/FlowDocument/Template/Template.h"

namespace kyv {
namespace Layout {
namespace Template {

// The writers flag what they make as the template side resets it.
static_assert(kTemplateInsertedFlag == TemplateFlag::kInserted && kMarkupSplitFlag == TemplateFlag::kSplit);

void InsertMarkup(StringRef text, Int32 kind, SimpleFlowDocument& document, std::vector<iContentElement*>& stack,
                  Context& context) {
  KYV_TEMPLATE_CHECK(kind == eHTMLMarkup || kind == eMarkdownMarkup, "Template error: unknown markup kind %d",
                     static_cast<int>(kind));
  // Markup repeated by loops must stay under the fill's element cap: every
  // few bytes of markup make at most one element, so its size is counted
  // before it is written.
  context.NoteCreated(text.Size() / 4 + 1);
  const std::vector<iContentElement*>& path = stack;
  InsertMarkup(text, kind, document, path, context.RunInfo());
}

}  // namespace Template
}  // namespace Layout
}  // namespace kyv
