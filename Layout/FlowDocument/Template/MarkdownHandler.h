#pragma once
// A walk over GitHub-flavoured Markdown parsed by cmark-gfm (smart
// punctuation, tables, strikethrough): every node becomes a callback, with
// defaults that route what a writer does not handle to two catch-alls.
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"

struct cmark_parser;
struct cmark_node;
struct cmark_iter;

namespace kyv {
namespace cmark {

class MarkdownHandler {
public:
  MarkdownHandler(const char* text, size_t length);
  virtual ~MarkdownHandler();
  MarkdownHandler(const MarkdownHandler&) = delete;
  MarkdownHandler& operator=(const MarkdownHandler&) = delete;

  // Delivers the callbacks for the whole document; a second walk finds the
  // iterator exhausted and delivers nothing.
  void Walk();

  virtual void OnLeaf(Int32 type);
  virtual void OnEnter(Int32 type);
  virtual void OnExit(Int32 type);
  virtual void UnhandledBranchItem() {}
  virtual void UnhandledLeafItem() {}
  // Elements nested deeper than the flow model can hold. By default their
  // enter and exit callbacks are left out (their text still comes).
  virtual void TooDeep() {}

  virtual void EnterParagraph() { UnhandledBranchItem(); }
  virtual void ExitParagraph() {}
  virtual void EnterList(bool ordered) { (void)ordered, UnhandledBranchItem(); }
  virtual void ExitList() {}
  virtual void EnterItem() { UnhandledBranchItem(); }
  virtual void ExitItem() {}
  virtual void EnterBlockQuote() { UnhandledBranchItem(); }
  virtual void ExitBlockQuote() {}
  virtual void EnterHeading(Int32 level) { (void)level, UnhandledBranchItem(); }
  virtual void ExitHeading() {}
  virtual void EnterEmph() { UnhandledBranchItem(); }
  virtual void ExitEmph() {}
  virtual void EnterStrong() { UnhandledBranchItem(); }
  virtual void ExitStrong() {}
  virtual void EnterStrikethrough() { UnhandledBranchItem(); }
  virtual void ExitStrikethrough() {}
  virtual void EnterImage() { UnhandledBranchItem(); }
  virtual void ExitImage() {}
  virtual void EnterLink() { UnhandledBranchItem(); }
  virtual void ExitLink() {}
  virtual void HtmlBlock() { UnhandledLeafItem(); }
  virtual void ThematicBreak() { UnhandledLeafItem(); }
  virtual void CodeBlock() { UnhandledLeafItem(); }
  virtual void Text(const char* text, size_t length) { (void)text, (void)length, UnhandledLeafItem(); }
  virtual void HtmlInline(const char* text, size_t length) { (void)text, (void)length, UnhandledLeafItem(); }
  virtual void LineBreak() { UnhandledLeafItem(); }

  // The current node's properties.
  std::string CurrentTypeString() const;
  StringRef CurrentLiteral() const;
  StringRef CurrentUrl() const;
  Int32 CurrentListStart() const;
  Int32 CurrentHeadingLevel() const;
  Int32 CurrentTableColumns() const;

protected:
  // The most elements open at once whose callbacks are delivered (the flow
  // model's nesting depth unless a writer needs room for more levels of its
  // own per element).
  void SetMaxDepth(Int32 depth) { m_max_depth = depth; }

private:
  bool IsStrikethrough(Int32 type) const;
  cmark_parser* m_parser = nullptr;
  cmark_node* m_document = nullptr;
  cmark_iter* m_iter = nullptr;
  cmark_node* m_current = nullptr;
  Int32 m_depth = 0;
  Int32 m_max_depth = 256;
};

}  // namespace cmark
}  // namespace kyv
