#pragma once
// The layout-time paragraph: places as many of its lines as fit into the
// area its context offers, with spacing before and after, indents, keep,
// orphan and widow rules and page breaks; what does not fit stays in the
// paragraph, which names itself as the over-stack element so that its
// clone goes on in the next area.
#include <memory>
#include <optional>
#include <vector>

#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/impl/LineBuilder.h"
#include "Layout/FlowDocument/impl/MutableElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

class SimpleParagraph;

class MutableParagraph final : public iMutableElement, public iDrawableBox {
public:
  static constexpr UInt32 kPoolIndex = ElementPools::eMutableParagraph;
  static constexpr UInt64 kTypeMask = 0x9ull | (1ull << 20);

  MutableParagraph(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, SimpleParagraph* model);
  // The clone's constructor: the same model, the placement state copied.
  MutableParagraph(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const MutableParagraph& from);

  // Takes the place of `model` after `prev`, followed by the model's next
  // sibling.
  static MutableParagraph* Create(PaginationCtx& ctx, iMutableElement* prev, SimpleParagraph* model);

  UInt64 ElementType() const override { return kTypeMask; }
  iConstElement* ConstFirstChild() const override { return nullptr; }
  iMutableElement* Clone(PaginationCtx& ctx, iMutableElement* prev) override;
  // Places the next lines into the context's area. The block's origin is
  // the top of the first line at the area's left edge (the context's
  // reference position less its reach and margin to the left); its extents
  // are the lines' box and its margins the spacing before and after (a
  // container that stacks boxes puts the origin B.up + A.up below the
  // slot's top). When not one line fits, or the keep rules allow none, the
  // box is `CouldNotPlace` with the height missing and the paragraph is
  // unchanged; content left over names the paragraph as the over-stack
  // element (`OverStack`), and a page break ending the content placed
  // adds `HasTrailingPageBreak`.
  ResultBox& PlaceContent(PaginationCtx& ctx, ResultBox& box) override;
  bool IsText() const override { return true; }
  // The paragraph's background and borders around its box less its
  // indents; the container draws them once the box's extents are final.
  iDrawableBox* GetDrawableBox() override { return HasDecoration() ? this : nullptr; }
  void Draw(const PaddingX4& rect, iContentHandler& handler, iContentHandler& background) const override;
  bool HasDecoration() const;

  SimpleParagraph* Model() const { return m_model; }
  const iParagraphStyle& Style() const { return *m_content->para; }
  bool IsComplete() const { return !m_lines.has_value() || m_lines->AtEnd(); }
  // Most lines one placement may place (-1 no limit); lasts one placement.
  void SetLineLimit(Int32 limit) { m_line_limit = limit; }
  Int32 LinesDone() const { return m_lines ? m_lines->LinesDone() : 0; }
  double LastLineSize() const { return m_last_line_size; }

  // The lines the last placement placed: baseline from the block's origin
  // and the line itself.
  struct PlacedLineRecord {
    Int32 x = 0;
    Int32 top = 0;
    Int32 baseline = 0;
    BuiltLine line;
  };
  const std::vector<PlacedLineRecord>& LastPlacedLines() const { return m_placed; }

  // The spacing before the paragraph in this context (1/40 pt).
  Int32 SpaceBefore(PaginationCtx& ctx) const;
  // The spacing after the paragraph once it is complete.
  Int32 SpaceAfter(PaginationCtx& ctx) const;

  // Breaks a content into lines of one width, all of them (measuring);
  // at most `max_lines`.
  static std::vector<BuiltLine> BreakIntoLines(PaginationCtx& ctx, std::shared_ptr<const ParagraphContent> content,
                                                Int32 width, UInt32 max_lines = 100000);

private:
  struct Geometry {
    Int32 left_edge = 0;  // x of the area's left edge from the reference position
    Int32 width = 0;
    Int32 start = 0, end = 0, first = 0;
  };
  Geometry GeometryOf(PaginationCtx& ctx) const;
  LineSetup SetupFor(const Geometry& g, bool first_line, Int32 mode) const;
  // The rotation of the paragraph's lines; angles of 90 degrees or more
  // are left out.
  LineAngle AngleFor(PaginationCtx& ctx, Int32 length) const;
  // Headings and named styles give their text to running heads.
  void RecordStyleReferences(PaginationCtx& ctx) const;
  // How many lines the content from the cursor still makes (up to `cap`).
  UInt32 CountRemainingLines(PaginationCtx& ctx, const Geometry& g, Int32 mode, UInt32 cap) const;

  SimpleParagraph* m_model = nullptr;
  std::shared_ptr<const ParagraphContent> m_content;
  std::optional<LineBuilder> m_lines;
  Int32 m_line_limit = -1;
  double m_last_line_size = 11.0;
  bool m_break_before_done = false;
  // Lines this paragraph placed on earlier pages: the first line's spacing
  // and the orphan rule apply only while it is 0.
  Int32 m_lines_before = 0;
  std::vector<PlacedLineRecord> m_placed;
  SimpleBoxBorder m_border;
  Int32 m_inset_start = 0;
  Int32 m_inset_end = 0;
};

}  // namespace Layout
}  // namespace kyv
