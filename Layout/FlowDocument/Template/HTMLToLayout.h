#pragma once
// Writes HTML (and, through MarkdownToLayout, Markdown) into a flow document
// at the place of a template tag: the cursor is the path of elements from
// the document root down to an insertion run, a text run in the tag's
// paragraph. Text goes into that paragraph until a block element opens the
// next one; whatever followed the tag in its paragraph stays after the
// inserted markup.
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleRef.h"
#include "Layout/FlowDocument/Template/HTMLHandler.h"

namespace kyv {
namespace Layout {

class ConversionRunInfo;
class iContentElement;
class iContentNode;
class iParagraphStyle;
class SimpleFlowDocument;
class SimpleParagraph;
class SimpleTextRun;

namespace Template {

// Element flags of filled content: made by filling, and a paragraph that
// markup insertion split.
constexpr UInt16 kTemplateInsertedFlag = 0x0800;
constexpr UInt16 kMarkupSplitFlag = 0x1000;

enum MarkupKind : Int32 { eMarkupNone = 0, eMarkupHTML = 1, eMarkupMarkdown = 2 };

// Writes `text` as HTML (kind 1) or Markdown (kind 2) from the end of
// `element_stack`: the path from the document root down to the insertion
// run, the paragraph right before it. Any other kind does nothing. HTML
// problems become warnings "HTML parse error: ..." in `run_info` (when
// given); unbalanced tags, unsupported Markdown and markup nested past the
// model's depth throw TemplateException, and what was written stays.
void InsertMarkup(StringRef text, Int32 kind, SimpleFlowDocument& doc,
                  const std::vector<iContentElement*>& element_stack, ConversionRunInfo* run_info);

// The same for a caller that holds only the run: the path is made from the
// run's parents. The run must be a text run inside a paragraph; usually an
// empty run put right after the tag (its style is the markup's start style).
void InsertMarkupAtRun(StringRef text, Int32 kind, SimpleTextRun& insertion_run, ConversionRunInfo* run_info);

class HTMLToLayout : public HTMLHandler {
public:
  HTMLToLayout(SimpleFlowDocument& doc, const std::vector<iContentElement*>& element_stack,
               ConversionRunInfo* run_info);
  ~HTMLToLayout() override;

  // HTMLHandler.
  void StartElement(const HTMLElement& el) override;
  void EndElement(const HTMLElement& el) override;
  void EmptyElement(const HTMLElement& el) override;
  void Characters(StringRef text) override;
  void Whitespace(StringRef text) override;
  void ParseError(UInt32 position, StringRef message) override;

  bool HTMLStackIsEmpty() const { return m_node_stack.empty(); }

  // The writer operations, shared with the Markdown writer.
  void StartParagraph(const StyleRef<iParagraphStyle>& style);
  // The level definition made for this list, or null when the held list
  // style already had one for the level.
  iListStyle::iLevel* StartList(bool numbered);
  void EndList();
  void ListItem();
  void HorizontalRule();
  void AppendText(StringRef text);
  void AppendLinkText(StringRef text, StringRef link);
  StyleRef<iParagraphStyle> ResolveHeadingStyle(Int32 level);

protected:
  // The current text style, which inline elements change.
  SimpleTextStyle& CurrentStyle() { return m_style; }
  const StyleRef<iParagraphStyle>& WriterParagraphStyle() const { return m_para_style; }
  bool IsParagraphOpen() const { return m_paragraph_open; }
  void SetParagraphOpen(bool open) { m_paragraph_open = open; }
  std::string m_link;
  // Open elements past this depth are refused: the document model nests no
  // deeper.
  void CheckDepth(size_t depth) const;

private:
  struct NodeRecord {
    Int32 m_tag = 0;
    std::unique_ptr<SimpleTextStyle> m_override;
  };
  SimpleTextRun* Run() const;
  iContentNode* Paragraph() const;
  SimpleTextRun* NewEmptyRunLike(const SimpleTextRun& model, iContentNode& parent, Int32 mode, const iContentElement* where);
  void ClearRunAhead();
  void ForgetItemOfCopy(iContentNode* copy);
  iContentNode* SplitAfterRun();
  iContentNode* NewParagraph();
  SimpleTextStyle& OverrideFor(NodeRecord& record);
  void RestoreStyle();
  StyleRef<iTextStyle> Intern();

  ConversionRunInfo* m_run_info;
  StyleRef<iParagraphStyle> m_para_style;
  SimpleFlowDocument* m_doc;
  std::vector<iContentElement*> m_stack;
  UInt32 m_offset = 0;
  SimpleTextStyle m_style;
  std::vector<NodeRecord> m_node_stack;
  StyleRef<iListStyle> m_list_style;
  Int32 m_list_id = 0;
  std::vector<Int32> m_lists_made;
  Int32 m_item_number = static_cast<Int32>(0x80000000u);
  Int32 m_list_level = -1;
  bool m_paragraph_open = true;
};

}  // namespace Template
}  // namespace Layout
}  // namespace kyv
