/*
 * Breaks the separator's visible paragraphs into lines stacked downward from zero, then draws each
 * line at the top recorded for it. Lines and tops are parallel lists, which drawing walks by one
 * index, so they must grow together.
 */
#include "Layout/FlowDocument/impl/NoteSeparator.h"

#include <algorithm>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/ParagraphElement.h"

namespace kyv {
namespace Layout {

namespace {

// A separator is a line or two; a document's long text there is cut.
constexpr UInt32 kMaxSeparatorLines = 8;

}  // namespace

bool LayOutNoteSeparator(PaginationCtx& ctx, const SimpleGroup* content, Int32 width, NoteSeparator& out) {
  out = NoteSeparator();
  if (content == nullptr || width <= 0) return false;
  Int64 y = 0;
  for (iContentElement* c = content->FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (c->IsHidden() || !IsA(c, ElementKind::kParagraph)) continue;
    auto* paragraph = static_cast<SimpleParagraph*>(c);
    std::shared_ptr<const ParagraphContent> text =
        BuildParagraphContent(*paragraph, ctx.Core().m_content_mode, &ctx.Core());
    // Cannot wrap below zero, since the loop ends once eight lines are held: with 5 held, this
    // paragraph is offered 3.
    const UInt32 room = kMaxSeparatorLines - static_cast<UInt32>(out.lines.size());
    for (BuiltLine& line : MutableParagraph::BreakIntoLines(ctx, text, width, room)) {
      out.tops.push_back(static_cast<Int32>(std::min<Int64>(y, 0x3FFFFFFF)));
      y += std::max(0, line.Height());
      out.lines.push_back(std::move(line));
    }
    // Kept even when the paragraph gave no lines; the lines' styles live in it, so it must last as
    // long as they do.
    out.contents.push_back(std::move(text));
    if (out.lines.size() >= kMaxSeparatorLines) break;
  }
  out.height = static_cast<Int32>(std::min<Int64>(y, 0x3FFFFFFF));
  // Also drops contents gathered from paragraphs without lines, so false comes with a fully empty
  // result.
  if (out.lines.empty()) out = NoteSeparator();
  return !out.IsEmpty();
}

void DrawNoteSeparator(PaginationCtx& ctx, const NoteSeparator& separator, iContentHandler& out) {
  for (size_t i = 0; i < separator.lines.size(); ++i) {
    const BuiltLine& line = separator.lines[i];
    // A top of 300 and an upward extent of 200 give baseline 500.
    const Int64 baseline = static_cast<Int64>(separator.tops[i]) + std::max(0, line.extents.hard.up);
    LineBuilder::DrawLine(ctx, line, line.origin, static_cast<Int32>(std::min<Int64>(baseline, 0x3FFFFFFF)), out);
  }
}

}  // namespace Layout
}  // namespace kyv
