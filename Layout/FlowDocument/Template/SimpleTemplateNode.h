#pragma once
// The flow node a tag becomes: it keeps the tag and the tag's text as its
// first child, so an unfilled document still shows the tag, and fills
// itself from a value: text, lines of text, images, QR codes, table cells,
// inserted rows and markup.
#include <string>

#include "Common/WorkerVar.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/StartupConstants.h"
#include "Layout/FlowDocument/StyleRef.h"
#include "Layout/FlowDocument/Template/Template.h"

namespace kyv {
namespace Layout {

class SimpleBox;
class SimpleImage;
class SimpleTextStyle;
class iTextStyle;

namespace TemplateFlag {
// The element is left out of layout.
constexpr UInt16 kRemoved = 0x0400;
// The element was created by a fill.
constexpr UInt16 kInserted = 0x0800;
// A paragraph that markup insertion split; the reset joins it again.
constexpr UInt16 kSplit = 0x1000;
}  // namespace TemplateFlag

class iTemplateNode : public iContentNode {
public:
  using iContentNode::iContentNode;
  UInt64 ElementType() const override { return ElementKindMask::kTemplateNodeBase; }
  virtual StyleRef<iTextStyle> GetStyle() const = 0;
  virtual const iTemplateNode* GetSourceNode() const = 0;
  virtual void Fill(const WorkerVar& value, Template::Context& context) = 0;
  virtual void FillFromDirective(const WorkerVar& value, Template::Context& context) = 0;
  virtual const Template::Tag& GetTag() const = 0;
  virtual Int32 GetScopeKind() const = 0;
  virtual void SetScopeKind(Int32 kind) = 0;
};

class SimpleTemplateNode : public iTemplateNode {
public:
  SimpleTemplateNode(iContentNode* parent, SimpleFlowDocument* doc, const Template::Tag& tag,
                     const StyleRef<iTextStyle>& style);

  UInt64 ElementType() const override { return ElementKindMask::kSimpleTemplateNode; }
  // Template nodes stand inline in their paragraph; at block level they
  // show nothing.
  iMutableElement* AsMutable(iMutableElement* prev, PaginationCtx& ctx) override;
  iContentElement* CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                             Int32 depth = 0) const override;
  void DumpSelf(std::string& out) const override;
  void WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const override;

  StyleRef<iTextStyle> GetStyle() const override { return m_style; }
  const iTemplateNode* GetSourceNode() const override { return m_source; }
  void SetSourceNode(const iTemplateNode* source) { m_source = source; }
  void Fill(const WorkerVar& value, Template::Context& context) override;
  void FillFromDirective(const WorkerVar& value, Template::Context& context) override;
  const Template::Tag& GetTag() const override { return m_tag; }
  Int32 GetScopeKind() const override { return m_scope_kind; }
  void SetScopeKind(Int32 kind) override { m_scope_kind = kind; }

  // The tag run's text as prepared (delimiters included), which a reset
  // puts back.
  const std::string& GetPreparedText() const { return m_prepared_text; }
  void SetPreparedText(StringRef text) { m_prepared_text = text.ToStdString(); }

  // 0 none, 1 HTML, 2 Markdown; `text` receives the markup.
  Int32 GetMarkupInput(const WorkerVar& dictionary, std::string& text) const;

private:
  void ProcessText(const WorkerVar& value, Template::Context& context);
  void ProcessImage(const WorkerVar& dictionary, Template::Context& context);
  double ReadImageWidthHeight(const WorkerVar& dictionary, const char* key) const;
  void ProcessImageUrl(const WorkerVar& value, SimpleImage& image, Template::Context& context);
  void ProcessQrCode(const WorkerVar& value, const WorkerVar& dictionary, SimpleBox& box, SimpleImage& image);
  Int32 ReadEccLevel(const WorkerVar& dictionary) const;
  void TemplateTableCells(const WorkerVar& rows, Template::Context& context);
  void TemplateInsertRows(const WorkerVar& rows, Template::Context& context);
  void InsertMarkupHere(const std::string& text, Int32 kind, Template::Context& context);

  StyleRef<iTextStyle> m_style;
  Template::Tag m_tag;
  const iTemplateNode* m_source = nullptr;
  Int32 m_scope_kind = 0;
  std::string m_prepared_text;
};

inline bool IsTemplateNode(const iConstElement* e) { return IsA(e, ElementKindMask::kSimpleTemplateNode); }

// A CSS length ("12pt", "1in", "2em", "16px", a bare number in `unit`) in
// points; false when the text is not one. `em` and `rem` are the font sizes
// "em" and "rem" refer to.
bool ReadTemplateCSSLength(StringRef text, double em, double rem, StringRef unit, double& points);

}  // namespace Layout
}  // namespace kyv
