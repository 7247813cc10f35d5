// The markup writers (HTML and Markdown into flow content) are not part of
// this build yet: a value asking for markup fails the fill.
#include "Layout/FlowDocument/Template/Template.h"

namespace kyv {
namespace Layout {
namespace Template {

void InsertMarkup(StringRef, Int32 kind, SimpleFlowDocument&, std::vector<iContentElement*>&, Context&) {
  KYV_TEMPLATE_CHECK(kind != eHTMLMarkup && kind != eMarkdownMarkup, "Template error: %s markup is not built",
                     kind == eHTMLMarkup ? "HTML" : "Markdown");
}

}  // namespace Template
}  // namespace Layout
}  // namespace kyv
