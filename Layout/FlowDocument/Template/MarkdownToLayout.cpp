/*
 * Writes Markdown into a flow document by joining two bases: MarkdownHandler delivers the nodes,
 * and HTMLToLayout supplies the cursor, styles, lists and text output. The callbacks here mostly
 * translate one into the other, and inline HTML is fed to the inherited HTML event methods.
 * Constructs without a callback here, such as block quotes, images, tables and code, end in an
 * exception.
 */
#include "Layout/FlowDocument/Template/MarkdownToLayout.h"

#include <string>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"

namespace kyv {
namespace Layout {
namespace Template {

namespace {
constexpr const char* kSource = "Layout/FlowDocument/Template/MarkupWriter";
}

MarkdownToLayout::MarkdownToLayout(StringRef text, SimpleFlowDocument& doc,
                                   const std::vector<iContentElement*>& element_stack, ConversionRunInfo* run_info)
    : MarkdownHandler(text.Data(), text.Size()), HTMLToLayout(doc, element_stack, run_info) {
  // Uses the same limit for Markdown nesting as CheckDepth does for HTML elements.
  SetMaxDepth(kMaxNestingDepth);
}

void MarkdownToLayout::UnhandledBranchItem() {
  // For a block quote the message names the cmark type, block_quote. The exception ends the walk
  // at that node.
  const std::string message = "Template error: Unsupported markdown feature: " + CurrentTypeString() + ".";
  throw TemplateException("false", 0, kSource, "kyv::Layout::Template::MarkdownToLayout::UnhandledBranchItem",
                          message.c_str(), 0);
}

void MarkdownToLayout::UnhandledLeafItem() {
  const std::string message = "Template error: Unsupported markdown feature: " + CurrentTypeString() + ".";
  throw TemplateException("false", 0, kSource, "kyv::Layout::Template::MarkdownToLayout::UnhandledLeafItem",
                          message.c_str(), 0);
}

// Passing the limit itself makes CheckDepth throw, so markup nested too deeply stops the walk
// instead of losing its formatting.
void MarkdownToLayout::TooDeep() { CheckDepth(static_cast<size_t>(kMaxNestingDepth)); }

void MarkdownToLayout::EnterParagraph() {
  // The paragraph may be open already: at the start it is the tag's own, and in a list item it is
  // the one ListItem made. Opening another would separate the item's marker from its text.
  if (!IsParagraphOpen()) StartParagraph(WriterParagraphStyle());
}
void MarkdownToLayout::ExitParagraph() { SetParagraphOpen(false); }
void MarkdownToLayout::EnterList(bool ordered) { StartList(ordered); }
void MarkdownToLayout::ExitList() { EndList(); }
void MarkdownToLayout::EnterItem() { ListItem(); }
void MarkdownToLayout::ExitItem() { SetParagraphOpen(false); }
void MarkdownToLayout::EnterHeading(Int32 level) {
  // ResolveHeadingStyle asserts a level from 1 to 6, hence the clamping: 0 becomes 1 and 9 becomes
  // 6.
  StartParagraph(ResolveHeadingStyle(level < 1 ? 1 : (level > 6 ? 6 : level)));
}
void MarkdownToLayout::ExitHeading() { SetParagraphOpen(false); }
// Emphasis changes the current style directly and adds no record to the HTML element stack.
void MarkdownToLayout::EnterEmph() { CurrentStyle().SetItalic(true); }
void MarkdownToLayout::ExitEmph() { CurrentStyle().SetItalic(false); }
void MarkdownToLayout::EnterStrong() { CurrentStyle().SetBold(true); }
void MarkdownToLayout::ExitStrong() { CurrentStyle().SetBold(false); }
void MarkdownToLayout::EnterStrikethrough() { CurrentStyle().SetStrikeout(true); }
void MarkdownToLayout::ExitStrikethrough() { CurrentStyle().SetStrikeout(false); }

void MarkdownToLayout::EnterLink() {
  m_link = CurrentUrl().ToStdString();
  CurrentStyle().SetColor(ColorValue{0xFF0000FFu, false});
}

void MarkdownToLayout::ExitLink() {
  // Clearing m_link sends the following text back to plain runs.
  m_link.clear();
  CurrentStyle().SetColor(WriterParagraphStyle()->GetColor());
}

void MarkdownToLayout::ThematicBreak() { HorizontalRule(); }

void MarkdownToLayout::Text(const char* text, size_t length) {
  if (!IsParagraphOpen()) StartParagraph(WriterParagraphStyle());
  const StringRef t(text, static_cast<UInt32>(length));
  if (!m_link.empty()) {
    AppendLinkText(t, StringRef(m_link));
  } else {
    AppendText(t);
  }
}

void MarkdownToLayout::HtmlInline(const char* text, size_t length) {
  // cmark delivers a start tag, the text after it and the end tag as separate nodes, so each call
  // tokenizes one fragment. The element stays on m_node_stack between the calls, which is how Text
  // in between gets its style.
  HTMLTokenizer tokenizer(static_cast<HTMLHandler&>(*this), StringRef(text, static_cast<UInt32>(length)), false,
                          false);
  tokenizer.Run();
}

void MarkdownToLayout::LineBreak() { AppendText(StringRef("\n")); }

}  // namespace Template
}  // namespace Layout
}  // namespace kyv
