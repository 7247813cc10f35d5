#pragma once
// Markdown written into a flow document at a template tag's place, through
// the HTML writer: paragraphs, headings, lists, emphasis, strong text,
// strike-through, links, rules, breaks and inline HTML. Every other Markdown
// element throws "Template error: Unsupported markdown feature: ...".
#include <vector>

#include "Layout/FlowDocument/Template/HTMLToLayout.h"
#include "Layout/FlowDocument/Template/MarkdownHandler.h"

namespace kyv {
namespace Layout {
namespace Template {

class MarkdownToLayout : public cmark::MarkdownHandler, public HTMLToLayout {
public:
  MarkdownToLayout(StringRef text, SimpleFlowDocument& doc, const std::vector<iContentElement*>& element_stack,
                   ConversionRunInfo* run_info);

  void UnhandledBranchItem() override;
  void UnhandledLeafItem() override;
  void TooDeep() override;
  void EnterParagraph() override;
  void ExitParagraph() override;
  void EnterList(bool ordered) override;
  void ExitList() override;
  void EnterItem() override;
  void ExitItem() override;
  void EnterHeading(Int32 level) override;
  void ExitHeading() override;
  void EnterEmph() override;
  void ExitEmph() override;
  void EnterStrong() override;
  void ExitStrong() override;
  void EnterStrikethrough() override;
  void ExitStrikethrough() override;
  void EnterLink() override;
  void ExitLink() override;
  void ThematicBreak() override;
  void Text(const char* text, size_t length) override;
  void HtmlInline(const char* text, size_t length) override;
  void LineBreak() override;
};

}  // namespace Template
}  // namespace Layout
}  // namespace kyv
