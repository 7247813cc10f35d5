#pragma once
// The rule above a page's footnotes as the document draws it: the
// paragraphs of the document's own separator content (a separator signal,
// or any text), laid out across the text's width. A document without such
// content gets the built-in short rule.
#include <memory>
#include <vector>

#include "Layout/FlowDocument/impl/LineBuilder.h"

namespace kyv {
namespace Layout {

class SimpleGroup;

struct NoteSeparator {
  std::vector<BuiltLine> lines;
  std::vector<Int32> tops;  // of each line, from the separator's top
  Int32 height = 0;
  // The contents the lines' styles live in.
  std::vector<std::shared_ptr<const ParagraphContent>> contents;
  bool IsEmpty() const { return lines.empty(); }
};

// Lays out the visible paragraphs of `content` (null: none) at `width`;
// false, with `out` empty, when there is nothing to show.
bool LayOutNoteSeparator(PaginationCtx& ctx, const SimpleGroup* content, Int32 width, NoteSeparator& out);
// Draws the separator's lines with its top at the pen.
void DrawNoteSeparator(PaginationCtx& ctx, const NoteSeparator& separator, iContentHandler& out);

}  // namespace Layout
}  // namespace kyv
