/*
 * Measures text and paragraphs outside pagination, building a fresh placement context over the
 * shared m_core for each layout. MeasureText breaks text in a very wide room and keeps its last
 * result; MeasureElement places a paragraph in a result box, reads its extents and discards the
 * content. m_placements counts the layouts, so a repeated text or a non-paragraph element leaves
 * it unchanged.
 */
#include "Layout/FlowDocument/impl/TextMeasurer.h"

#include <algorithm>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/ParagraphElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

TextMeasurer::TextMeasurer(Int32 mode) {
  m_core.SetUpFonts(PaginationFontOptions());
  m_core.m_content_mode = mode;
}

TextMeasurer::Size TextMeasurer::MeasureText(StringRef text, const iTextStyle& style, const iParagraphStyle& para) {
  // IsIdentical alone does not make a hit: the font size must match too.
  if (m_has_last && text == StringRef(m_last_text) && m_last_style.IsIdentical(style) &&
      m_last_style.GetFontSize() == style.GetFontSize()) {
    return m_last;
  }
  ++m_placements;
  PaginationCtx ctx(m_core);
  SimpleTextStyle copy;
  copy.CopyFormatting(style, false);
  auto content = BuildTextContent(text, &copy, &para);
  // One line: the room is as wide as a line can be.
  const auto lines = MutableParagraph::BreakIntoLines(ctx, content, 0x3fffffff, 1000);
  Size out;
  for (const BuiltLine& line : lines) out.width = std::max(out.width, line.width);
  // Width is the widest line's, height the last line's alone; no lines leave 0 by 0.
  if (!lines.empty()) out.height = lines.back().extents.hard.up + lines.back().extents.hard.down;
  m_last_text.assign(text.Data() != nullptr ? text.Data() : "", text.Size());
  m_last_style.CopyFormatting(style, false);
  m_has_last = true;
  m_last = out;
  return out;
}

TextMeasurer::Extents TextMeasurer::MeasureElement(const iContentElement& element, Int32 width, Int32 height) {
  Extents out;
  if (!IsA(&element, ElementKind::kParagraph)) return out;
  ++m_placements;
  auto& paragraph = const_cast<SimpleParagraph&>(static_cast<const SimpleParagraph&>(element));
  PaginationCtx ctx(m_core);
  // Negative sides become 0: width -5, height 40 give (0, 0, 0, 40).
  ctx.m_reach = PaddingX4(0, 0, std::max(0, width), std::max(0, height));
  ctx.m_state[1] = 0x200;  // outside any page the element is placed whatever its size
  MutableParagraph* p = MutableParagraph::Create(ctx, nullptr, &paragraph);
  {
    ResultBox box(m_store, nullptr);
    p->PlaceContent(ctx, box);
    box.m_overstack_next = nullptr;
    if (box.IsValid()) {
      out.extent = box.Block().m_extent;
      out.margins = box.Block().m_extent_offset;
      box.DiscardContentBlock();
    }
  }
  // The box's scope has closed by now, so the box goes before the paragraph placed in it.
  p->DestroySelf();
  m_core.ReleasePageGlyphs();
  return out;
}

}  // namespace Layout
}  // namespace kyv
