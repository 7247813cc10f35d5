/*
 * Lays out a document section page by page: page numbers, columns, headers and footers, page
 * border and body. The constructor builds the columns and starting numbers; PlaceHeadersFooters
 * then finds how far headers and footers push into the body, which PlaceContent uses for the area
 * of its columns. When content is left over, PlaceContent returns the same section as the
 * continuation, with m_content moved on; otherwise it creates the next section. Columns may be
 * balanced by placing, undoing and placing again, so the state on the pagination core is saved
 * before an attempt and restored after a rejected one.
 */
#include "Layout/FlowDocument/impl/MutableSection.h"

#include "Layout/FlowDocument/impl/FloatManager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Common/Saturate.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/impl/ContentStream/PositionTrackingHandler.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"

namespace kyv {
namespace Layout {

namespace {

// Two of these still add up within Int32.
constexpr Int32 kUnlimited = 1073741823;
// Balancing undoes and repeats a placement; each repetition grows the
// limit, and this many bound it all the same.
constexpr Int32 kMaxBalancingAttempts = 64;

// Points to 1/40 pt, so 72 gives 2880; the code goes back with a factor of 0.025. The first test
// is negated so that NaN ends at the lower limit and never reaches the cast.
Int32 ToFwips(double points) {
  const double v = std::nearbyint(points * 40.0);
  if (!(v > -2147483647.0)) return -2147483647;
  if (v > 2147483647.0) return 2147483647;
  return static_cast<Int32>(v);
}

constexpr auto Clamp32 = Common::ClampToInt32Symmetric;

// The first element after `e` that the context does not skip.
const iContentElement* NextUnskippedElement(const iContentElement& e, PaginationCtx& ctx) {
  for (const iContentElement* n = e.GetNextSibling(); n != nullptr; n = n->GetNextSibling()) {
    if (!n->IsSkipped(ctx)) return n;
  }
  return nullptr;
}

// Suppose notes N were put after section A, which B follows. From A the first map gives N; from N
// the second map leads back to A, and the walk over A's siblings then finds B. Without the step
// back to A the walk would start from N's own siblings.
const DocumentSection* NextModelSection(const DocumentSection* model, PaginationCtx& ctx) {
  // Endnotes placed after a section come before the section that follows.
  const PaginationContextCore& core = ctx.Core();
  if (!core.m_sections_after.empty()) {
    if (auto it = core.m_sections_after.find(model); it != core.m_sections_after.end()) return it->second;
    if (auto it = core.m_section_origin.find(model); it != core.m_section_origin.end()) model = it->second;
  }
  for (const iContentElement* e = NextUnskippedElement(*model, ctx); e != nullptr; e = NextUnskippedElement(*e, ctx)) {
    if (IsA(e, ElementKind::kSection)) return static_cast<const DocumentSection*>(e);
  }
  return nullptr;
}

void CollectBreakPositions(ResultBox& column, std::vector<Int32>& positions) {
  // Replays the placed column into the collector, which fills `positions`. PlaceContent asks for
  // potential breaks with kEmitPotentialBreaks in the passes it collects from.
  ParaBreakPositionsCollector collector(&positions);
  ReplayPlacedContent(column, collector);
}

}  // namespace

// Finds a column height at which the pieces between breaks fit into the columns in order. Breaks
// at 100, 250 and 300 with a total of 400 give pieces of 100, 150, 50 and 100. Two columns start
// at 200, where the last piece does not fit; the smallest overshoot is 50, and at 250 the columns
// take 100+150 and 50+100.
Int32 BalanceColumnHeight(std::vector<Int32> positions, Int32 total, Int32 columns) {
  const Int64 n = std::max<Int32>(1, columns);
  positions.push_back(total);
  std::sort(positions.begin(), positions.end());
  // Turns positions into piece heights. It runs from the back because each step needs the position
  // before it unchanged. Equal positions give 0 and are removed below.
  for (size_t i = positions.size(); i-- > 1;) positions[i] = Clamp32(static_cast<Int64>(positions[i]) - positions[i - 1]);
  Int64 largest = 0;
  for (Int32 p : positions) largest = std::max<Int64>(largest, p);
  positions.erase(std::remove(positions.begin(), positions.end(), 0), positions.end());
  // No column can be lower than the largest piece, which cannot be split, nor lower than an even
  // share of the total.
  Int64 e = std::max<Int64>(largest, total / n);
  // Every round fits at least one more entry, so the entries bound it.
  for (size_t round = 0; round <= positions.size() * static_cast<size_t>(n) + 1; ++round) {
    size_t index = 0;
    Int64 overshoot = -1;
    for (Int64 col = 0; col < n; ++col) {
      Int64 sum = 0;
      while (index < positions.size() && sum + positions[index] <= e) sum += positions[index++];
      if (index < positions.size()) {
        const Int64 o = sum + positions[index] - e;
        if (overshoot < 0 || o < overshoot) overshoot = o;
      }
    }
    if (index >= positions.size()) break;
    // The smallest overshoot is the least growth that lets some column take one more piece; a
    // smaller step would repeat the same filling.
    e += std::max<Int64>(1, overshoot);
  }
  return Clamp32(e);
}

// ---- Construction ------------------------------------------------------------

MutableSection::MutableSection(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                               const DocumentSection* model)
    : iMutableElement(pool, ctx, prev, model), m_model(model) {
  KYV_LAYOUT_ASSERT(model != nullptr);
  PaginationContextCore& core = ctx.Core();
  m_displayed_start = m_physical_start = core.m_page_counter;
  m_break_type = model->page_break_type;
  if (core.m_description != nullptr) {
    m_description = core.m_description->GetSectionDescription(model);
  }
  m_header_top = m_description.margins[1];
  m_footer_bottom = m_description.margins[3];
  BuildColumns(ModelColumns(*model));
  SetSibling(const_cast<DocumentSection*>(NextModelSection(model, ctx)));
  // Comes last because it reads the break type and the description set above, and it replaces the
  // provisional start numbers.
  GetNextPageNum(ctx);
}

MutableSection::MutableSection(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev, const MutableSection& o)
    : iMutableElement(pool, ctx, prev, o.m_model),
      m_model(o.m_model),
      m_description(o.m_description),
      m_displayed_start(o.m_displayed_start),
      m_physical_start(o.m_physical_start),
      m_page_index(o.m_page_index),
      m_break_type(o.m_break_type),
      m_columns(o.m_columns),
      m_column_index(o.m_column_index),
      m_start_offset(o.m_start_offset),
      m_used_height(o.m_used_height),
      m_header_top(o.m_header_top),
      m_footer_bottom(o.m_footer_bottom),
      m_header_extra(o.m_header_extra),
      m_footer_extra(o.m_footer_extra),
      m_first_page_empty(o.m_first_page_empty),
      m_nested(o.m_nested),
      m_notes_only(o.m_notes_only) {
  m_margin_override[0] = o.m_margin_override[0];
  m_margin_override[1] = o.m_margin_override[1];
  // The copy gets its own clone of the content, so placing one does not move the other on. A
  // section not placed yet has none, and the copy builds its own in MakeContent.
  if (o.m_content != nullptr) m_content = o.m_content->CloneMutablePart(ctx);
}

iMutableElement* MutableSection::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  return NewPooledElement<MutableSection>(ctx, prev, *this);
}

void MutableSection::KeepChildrenAlive() { KeepListAlive(m_content); }

void MutableSection::MakeContent(PaginationCtx& ctx) {
  // Content that exists is kept: after a page break it is the continuation, and building it anew
  // would start the section over.
  if (m_content != nullptr) return;
  MutableElementGroup* group = NewPooledElement<MutableElementGroup>(ctx, nullptr, m_model, m_model->FirstChild());
  // A section's body breaks where keep, orphan and widow rules allow.
  group->m_break_search = true;
  m_content = group;
}

void MutableSection::ResetColumnState() {
  m_column_index = 0;
  m_used_height = 0;
  m_start_offset = 0;
  // -1 means no override; PlaceContent takes the description's margins for negative values.
  m_margin_override[0] = m_margin_override[1] = -1.0;
}

// ---- Page numbers and columns -------------------------------------------------

void MutableSection::GetNextPageNum(PaginationCtx& ctx) {
  // Works out two numbers: c, the physical page the section starts on, and d, the number shown
  // there. The page counter b is the last page counted so far.
  PaginationContextCore& core = ctx.Core();
  const Int64 b = core.m_page_counter;
  Int64 c = 0;
  const Int32 f = m_description.first_page_number;
  // The lowest Int32 stands for no number given, so 0 and other negative numbers remain usable as
  // first numbers.
  const bool has_first = f != static_cast<Int32>(0x80000000u);
  const bool keep_parity = core.m_keep_page_parity;
  switch (m_break_type) {
    case SectionBreakDefault:
      c = b + 1;
      // With m_parity_flag clear, shown and physical numbers share their parity: after page 4, a
      // first number of 2 skips page 5 and starts on page 6. At the start of the document no page
      // is skipped; the flag is set instead, and from then on the two parities differ.
      if (keep_parity && has_first && (((f & 1) ^ (b & 1)) != 0) == core.m_parity_flag) {
        // The first number would land on a page of the other parity.
        if (b != 0) {
          c = b + 2;
        } else {
          core.m_parity_flag = true;
        }
      }
      break;
    // After page 3 as after page 4 this gives 5.
    case SectionBreakNextOdd: c = b + 1 + (b & 1); break;
    // After page 3 this gives 4, after page 4 it gives 6.
    case SectionBreakNextEven: c = (b & ~static_cast<Int64>(1)) + 2; break;
    case SectionBreakNone:
    // The section stays on the current page, or on page 1 when none has been counted.
    case SectionBreakNextColumn: c = std::max<Int64>(b, 1); break;
    default: KYV_LAYOUT_FAIL("!\"Unexpected unhandled case\"");
  }
  Int64 d = 0;
  if (!has_first) {
    // Keeps the distance between shown and physical numbers: with page 5 shown as 3, physical page
    // 6 is shown as 4.
    d = c + (static_cast<Int64>(core.m_dynamic.page_number) - b);
  } else {
    d = f;
    if (m_break_type == SectionBreakNone && core.m_dynamic.page_number != f && core.m_page_index != 0) {
      const bool same = m_model->GetHeaderFooter(1, PageEven) == m_model->GetHeaderFooter(1, PageOdd) &&
                        m_model->GetHeaderFooter(2, PageEven) == m_model->GetHeaderFooter(2, PageOdd);
      // The page is shared with a section numbered otherwise. If even and odd pages have different
      // headers or footers, the count starts one lower, at 0 for a first number of 1.
      if (!same) d = static_cast<Int64>(f) - 1;
    }
  }
  // Moves d to the parity the flag asks for. With the flag clear, c 6 and d 3 give 4; with it set,
  // c 1 and d 1 give 2.
  if (keep_parity && (((~c ^ d) & 1) != 0) == core.m_parity_flag) ++d;
  m_physical_start = Clamp32(c);
  m_displayed_start = Clamp32(d);
  m_page_index = 0;
}

std::vector<Column> MutableSection::ModelColumns(const DocumentSection& model) {
  std::vector<Column> out;
  out.reserve(model.columns.size());
  for (const DocumentSection::Column& c : model.columns) {
    Column col;
    if (c.width > 0) {
      col.width = c.width * 0.025;
    } else {
      // A column without a width takes an equal share of what the fixed widths and spaces leave.
      col.percentage_width = 1.0;
    }
    col.separator = c.separator;
    col.space_after = std::max<Fwips>(0, c.space_after) * 0.025;
    out.push_back(col);
  }
  return out;
}

void MutableSection::BuildColumns(const std::vector<Column>& columns) {
  m_columns.clear();
  const SimpleSectionDescription& d = m_description;
  Int64 allowed = std::max<Int64>(0, static_cast<Int64>(d.page_width) - d.margins[0] - d.margins[2]);
  Int64 fixed = 0;
  for (const Column& c : columns) {
    // Columns are kept in order until the text width is used up; the rest are dropped.
    if (fixed >= allowed) break;
    if (c.percentage_width == 0.0) {
      // A column that does not fit is left out, and so is its width.
      const Int64 width = ToFwips(c.width);
      if (fixed + width > allowed) break;
      fixed += width;
    }
    m_columns.push_back(c);
    fixed += ToFwips(c.space_after);
  }
  if (m_columns.empty()) m_columns.push_back(Column{1.0, 0.0, false, 0.0});
  // The space after the last kept column separates nothing, so it is given back. With a text width
  // of 18000 and two shared columns, each followed by 1440, 18000 + 1440 - 2880 leaves 16560, or
  // 8280 for each.
  const Int64 h = ToFwips(m_columns.back().space_after);
  m_columns.back().space_after = 0.0;
  double total = 0.0;
  for (const Column& c : m_columns) total += c.percentage_width;
  const double scale = total != 0.0 ? 1.0 / total : 0.0;
  if (allowed < fixed - h) KYV_LAYOUT_FAIL("allowed_width >= total_abs_space");
  allowed = allowed + h - fixed;
  for (Column& c : m_columns) {
    // Columns of fixed width stay as they are. After this loop a share has become a width in
    // points, so later code reads `width` alone.
    if (c.percentage_width == 0.0 || scale == 0.0) continue;
    c.width = std::nearbyint(static_cast<double>(allowed) * c.percentage_width * scale) * 0.025;
    c.percentage_width = 0.0;
  }
}

// ---- Headers and footers ------------------------------------------------------

const DocumentSection* MutableSection::ChooseHeaderFooter(Int32 which, Int32 layout_mode) const {
  // `which` is 1 for the header and 2 for the footer. In mode 2 the first page is the one shown as
  // 1; otherwise it is the section's first page, and an empty one at its start is not counted.
  // Without a first-page part the choice falls to odd or even.
  const bool first = layout_mode == 2 ? DisplayedPageNum() == 1
                                      : m_page_index - (m_first_page_empty ? 1 : 0) == 0;
  if (first) {
    if (const DocumentSection* s = m_model->GetHeaderFooter(which, PageFirst)) return s;
  }
  return m_model->GetHeaderFooter(which, (DisplayedPageNum() & 1) != 0 ? PageOdd : PageEven);
}

Int32 MutableSection::PlaceHeaderFooter(PaginationCtx& ctx, PromiseStream& store, iContentHandler& sink,
                                        const DocumentSection& element, bool footer) {
  const SimpleSectionDescription& d = m_description;
  const std::string tag = std::string(footer ? "<<*Footer:" : "<<*Header:") + std::to_string(ActualPageNum()) + ":>>";
  const StringRef tag_ref(tag.data(), static_cast<UInt32>(tag.size()));
  const Int32 x = ctx.Core().LeftMargin(d.margins);
  const Int32 width = std::max<Int32>(0, Clamp32(static_cast<Int64>(d.page_width) - d.margins[0] - d.margins[2]));
  ResultBox root(store, &sink);
  root.Block().BeginStructure(tag_ref);
  MutableElementGroup* group =
      NewPooledElement<MutableElementGroup>(ctx, nullptr, &element, element.FirstChild());
  PaginationCtx hctx = ctx.Deeper();
  // A footer is laid out at 0 because its place depends on its height, known only afterwards.
  // Either part gets at most half the page height and may not continue elsewhere.
  hctx.SetArea(x, footer ? 0 : d.header_margin, width, std::max(0, d.page_height / 2));
  hctx.SetStateBoth(PaginationCtx::eNoContinuation | PaginationCtx::eForceFirst);
  Int32 h = 0;
  {
    ResultBox child(store, root);
    group->PlaceContent(hctx, child);
    if (child.m_flags & (PaginationError | CouldNotPlace)) {
      // A part that fails leaves its structure tags without content and counts as height 0, so it
      // does not push the body.
      child.DiscardContentBlock();
    } else {
      h = PlacedHeight(child);
      CommitChild(child, 0, 0);
    }
  }
  root.Block().EndStructure(tag_ref);
  // The footer stands on its margin: on a page 31680 high with a margin of 1440 and a height of
  // 600 it starts at 29640.
  const Int32 y = footer ? Clamp32(static_cast<Int64>(d.page_height) - d.footer_margin - h) : d.header_margin;
  CommitChild(root, x, y);
  return h;
}

void MutableSection::PlaceHeadersFooters(PaginationCtx& ctx, PromiseStream& store, iContentHandler& sink) {
  PaginationContextCore& core = ctx.Core();
  const SimpleSectionDescription& d = m_description;
  core.m_footer_reserve = 0;
  // Reset first, or the previous page's header and footer would still push the body of this one.
  m_header_extra = m_footer_extra = 0;
  m_header_top = d.margins[1];
  m_footer_bottom = d.margins[3];
  const Int32 mode = core.m_content_mode;
  if (const DocumentSection* header = ChooseHeaderFooter(1, mode); header != nullptr && header->FirstChild()) {
    const Int32 h = PlaceHeaderFooter(ctx, store, sink, *header, false);
    m_header_top = d.header_margin;
    // The body moves down by what the header takes beyond the top margin: a header at 1440 with
    // height 1000 against a margin of 2000 gives 440. With a fixed body area nothing is added.
    if (!d.body_area_fixed) m_header_extra = std::max(0, Clamp32(static_cast<Int64>(d.header_margin) + h - d.margins[1]));
  }
  if (const DocumentSection* footer = ChooseHeaderFooter(2, mode); footer != nullptr && footer->FirstChild()) {
    const Int32 h = PlaceHeaderFooter(ctx, store, sink, *footer, true);
    m_footer_bottom = d.footer_margin;
    if (!d.body_area_fixed) m_footer_extra = std::max(0, Clamp32(static_cast<Int64>(d.footer_margin) + h - d.margins[3]));
  }
}

bool MutableSection::DrawPageBorder(PaginationCtx& ctx, iContentHandler& out) const {
  const SimpleBoxBorder* border = m_model != nullptr && !m_notes_only ? m_model->GetBorders() : nullptr;
  if (border == nullptr) return false;
  bool any = false;
  for (Int32 side = 0; side < 4; ++side) any = any || border->GetBorder(side).GetThickness() > 0;
  if (!any) return false;
  const bool first = m_page_index - (m_first_page_empty ? 1 : 0) <= 0;
  // Rule 1 keeps the border to the section's first page, rule 2 to the pages after it.
  if ((m_model->border_rule == 1 && !first) || (m_model->border_rule == 2 && first)) return false;
  const SimpleSectionDescription& d = m_description;
  // The sides' offsets grow the rectangle: outwards from the text area,
  // inwards (negative) from the page edge.
  Int64 x = 0, y = 0, w = d.page_width, h = d.page_height;
  if (m_model->border_area != 1) {
    x = ctx.Core().LeftMargin(d.margins);
    y = d.margins[1];
    w = std::max<Int64>(0, static_cast<Int64>(d.page_width) - d.margins[0] - d.margins[2]);
    h = std::max<Int64>(0, static_cast<Int64>(d.page_height) - d.margins[1] - d.margins[3]);
  }
  // Only the four sides: the page background is the document's.
  SimpleBoxBorder sides;
  for (Int32 side = 0; side < 4; ++side) sides.GetBorder(side) = border->GetBorder(side);
  out.MoveBy(Clamp32(x), Clamp32(y));
  // Lines only: the path is stroked, never filled with a colour left over.
  out.SetFillColor(0);
  sides.Draw(PaddingX4(0, 0, Clamp32(w), Clamp32(h)), out, out);
  // Takes back the move above, so the caller's pen is where it was.
  out.MoveBy(Clamp32(-x), Clamp32(-y));
  return true;
}

// ---- Placement ----------------------------------------------------------------

Int32 MutableSection::PlaceColumn(PaginationCtx& ctx, ResultBox& box, Int32 x, Int32 y, Int32 width, Int32 height,
                                  bool* placed_line) {
  PaginationCtx column_ctx = ctx.Deeper();
  column_ctx.SetArea(x, y, width, height);
  // A nested section leaves the page's column area alone, since floats outside it still refer to
  // that area.
  if (!m_nested) ctx.Core().Floats().SetArea(PageArea::Column, RefRect{x, y, width, height});
  m_content->PlaceOrSkip(column_ctx, box);
  if (placed_line != nullptr) *placed_line = (box.m_flags & PlacedLine) != 0;
  return PlacedHeight(box);
}

// Places as much of the section as one page takes. `balancing` is the stage of the column search:
// 0 is none, 1 a normal first try that collects breaks, 2 a measurement in the widest column, 3 a
// try with a height limit. Leftover content returns this section as the overstack continuation;
// otherwise m_next is the following section, if there is one.
ResultBox& MutableSection::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  box.m_element = this;
  box.m_next = nullptr;
  // Sections can be nested, so the depth is bounded and reported as an error before the recursion
  // runs away.
  if (ctx.m_depth > kMaxPlacementDepth) {
    box.m_flags = PaginationError;
    return box;
  }
  PaginationContextCore& core = ctx.Core();
  PromiseStream& store = *box.m_stream;
  MakeContent(ctx);
  const SimpleSectionDescription& d = m_description;
  if (!m_nested) core.m_grid_char_space = d.grid_char_space;
  const Int32 top_margin = m_margin_override[0] >= 0 ? ToFwips(m_margin_override[0]) : d.margins[1];
  const Int32 bottom_margin = m_margin_override[1] >= 0 ? ToFwips(m_margin_override[1]) : d.margins[3];
  const Int32 top = m_nested ? 0 : Clamp32(static_cast<Int64>(top_margin) + m_header_extra);
  const Int32 bottom = Clamp32(static_cast<Int64>(bottom_margin) + m_footer_extra);
  // What is left below an earlier section on the page: 31680 high with 2880 at top and bottom and
  // an offset of 5000 leaves 20920, less the footnotes.
  const Int32 avail = std::max(0, Clamp32(static_cast<Int64>(d.page_height) - top - bottom - core.m_footnote_reserve -
                                          m_start_offset));
  const Int32 y0 = Clamp32(static_cast<Int64>(top) + m_start_offset);
  const Int32 n = static_cast<Int32>(m_columns.size());

  std::vector<Int32> widths(n), xs(n);
  Int64 width_sum = 0;
  Int32 widest = 0;
  Int64 x = core.LeftMargin(d.margins);
  for (Int32 k = 0; k < n; ++k) {
    widths[k] = std::max(0, ToFwips(m_columns[k].width));
    xs[k] = Clamp32(x);
    x += static_cast<Int64>(widths[k]) + ToFwips(m_columns[k].space_after);
    width_sum += widths[k];
    if (widths[k] > widths[widest]) widest = k;
  }
  if (m_model->right_to_left && n > 1) {
    // The first column stands at the right: each is mirrored in the text
    // area.
    const Int64 left = core.LeftMargin(d.margins);
    const Int64 right = left + std::max<Int64>(0, static_cast<Int64>(d.page_width) - d.margins[0] - d.margins[2]);
    // With a text area from 2880 to 21600, a column at 2880 of width 9000 moves to 12600 and ends
    // at the right edge.
    for (Int32 k = 0; k < n; ++k) xs[k] = Clamp32(left + right - xs[k] - widths[k]);
  }

  if (!m_nested) {
    const Int32 content_width =
        std::max(0, Clamp32(static_cast<Int64>(d.page_width) - d.margins[0] - d.margins[2]));
    core.Floats().SetArea(PageArea::Content, RefRect{Clamp32(core.LeftMargin(d.margins)), y0, content_width, avail});
  }
  const DocumentSection* next_model = m_notes_only ? nullptr : NextModelSection(m_model, ctx);
  Int32 balancing = 0;
  const bool in_later_column = m_break_type == SectionBreakNextColumn && m_column_index > 0;
  // Columns are balanced when nested, or when the next section goes on below them on the same
  // page; otherwise they are simply filled in turn.
  if (n >= 2 && (m_nested || (next_model != nullptr && next_model->page_break_type == SectionBreakNone &&
                              !in_later_column)))
    balancing = 1;
  Int32 limit = 0;
  // Justified vertically: a single column of a section that has its page
  // from the top; at the section's end only when what follows starts a
  // page of its own.
  if (auto* group = dynamic_cast<MutableElementGroup*>(m_content)) {
    group->m_justify = m_model->vertical_justification == 4 && !m_nested && n == 1 && m_start_offset == 0;
    group->m_justify_last = next_model == nullptr || (next_model->page_break_type != SectionBreakNone &&
                                                      next_model->page_break_type != SectionBreakNextColumn);
  }

  bool trailing_break = false;
  Int32 last_column = 0;
  for (Int32 attempt = 0;; ++attempt) {
    iMutableElement* saved_content = nullptr;
    PlacementState saved_state = core.m_placement;
    const Int32 saved_breaks = core.m_placement.counters[eCountSection][eCountBreaks];
    // Cloned before placing, because placing moves m_content on and a rejected attempt has to
    // start from the same point.
    if (balancing != 0 && m_column_index == 0) saved_content = m_content->CloneMutablePart(ctx);

    // Gathers the columns of one attempt, so that all of them can be committed or thrown away
    // together.
    ResultBox placement(store, box);
    std::vector<Int32> positions;
    bool remains = false;
    bool placed_line = false;
    Int32 last_used = 0;
    Int32 last_k = 0;
    const Int32 first_k = balancing == 2 ? widest : std::clamp(m_column_index, 0, n - 1);
    for (Int32 k = first_k; k < n; ++k) {
      core.ClearCounters(eCountColumn);
      Int32 block = avail;
      // While measuring, and in the last column under a limit, the height is open: the content
      // then runs past the limit, and the overrun tells how much the limit must grow.
      if (balancing == 2 || (balancing == 3 && k == n - 1 && limit > 0 && limit < avail)) block = kUnlimited;
      const Int32 height = (limit > 0 && limit < block && k != n - 1) ? limit : block;
      PaginationCtx section_ctx = ctx;
      if (balancing == 1 || balancing == 2) section_ctx.SetState(section_ctx.m_second_dir, kEmitPotentialBreaks);
      ResultBox column(store, placement);
      bool line = false;
      const Int32 used = PlaceColumn(section_ctx, column, xs[k], y0, widths[k], height, &line);
      if (column.m_flags & PaginationError) {
        column.DiscardContentBlock();
        placement.DiscardContentBlock();
        box.m_flags = PaginationError;
        return box;
      }
      placed_line = placed_line || line;
      if ((balancing == 1 && k == 0) || balancing == 2) CollectBreakPositions(column, positions);
      const UInt32 flags = column.m_flags;
      iConstElement* continuation = (flags & OverStack) ? column.m_overstack_next : nullptr;
      if (flags & CouldNotPlace) {
        column.DiscardContentBlock();
        // Nothing of the content was placed, so all of it remains for the next column or page.
        continuation = m_content;
      } else {
        CommitChild(column, xs[k], y0);
      }
      m_used_height = std::max(m_used_height, used);
      last_used = used;
      last_k = k;
      trailing_break = (flags & HasTrailingPageBreak) != 0;
      box.m_flags |= flags & (PlacedLine | HasWrappedText);
      if (continuation != nullptr) {
        // The next column, or the next page, goes on from here.
        if (iMutableElement* m = continuation->TryMutable()) m_content = m;
        remains = true;
      } else {
        remains = false;
      }
      if (!remains) break;
      if (k + 1 == n || trailing_break || balancing == 2) break;
    }

    if (remains) {
      // The page ends for this section; it goes on on the next one.
      if (m_page_index == 0 && m_used_height == 0 && !placed_line) m_first_page_empty = true;
      // Read before ResetColumnState sets it to 0.
      const Int32 used = m_used_height;
      ++m_page_index;
      ResetColumnState();
      CommitChild(placement, 0, 0);
      box.Block().m_extent = PaddingX4(0, 0, d.page_width, used);
      box.m_flags |= OverStack;
      box.m_overstack_next = this;
      return box;
    }

    // All content placed: decide whether the columns stand.
    bool stands = true;
    const bool out_of_attempts = attempt + 1 >= kMaxBalancingAttempts;
    if (balancing == 1 && !out_of_attempts) {
      // If a break was counted during the attempt, or no potential breaks were found, the columns
      // stay as they fell.
      if (core.m_placement.counters[eCountSection][eCountBreaks] == saved_breaks && !positions.empty()) {
        // Positions were collected from column 0 alone. If content went beyond it, or another
        // column is wider, all of it is measured again in the widest column; otherwise the limit
        // can be worked out at once.
        if (last_k > 0 || widest != 0) {
          balancing = 2;
        } else {
          limit = BalanceColumnHeight(positions, m_used_height, n);
          balancing = 3;
        }
        stands = false;
      }
    } else if (balancing == 2 && !out_of_attempts) {
      if (!(positions.empty() && avail >= m_used_height)) {
        limit = BalanceColumnHeight(positions, m_used_height, n);
        balancing = 3;
        stands = false;
      }
    } else if (balancing == 3 && !out_of_attempts) {
      if (last_used > limit) {
        // The overrun is spread over the columns by width: a limit of 5000, 5900 used and two
        // equal columns add 450. The minimum step of 100 keeps the search moving.
        const Int64 grow = width_sum > 0 ? (static_cast<Int64>(last_used) - limit) * widths[last_k] / width_sum : 0;
        limit = Clamp32(limit + std::max<Int64>(100, grow));
        stands = false;
      }
    }
    if (stands) {
      last_column = last_k;
      CommitChild(placement, 0, 0);
      break;
    }
    // Undo the attempt and place again from the saved state.
    placement.DiscardContentBlock();
    if (saved_content != nullptr) m_content = saved_content;
    // The counters are part of this state; without the restore the repeated content would be
    // counted twice.
    core.m_placement = saved_state;
    m_column_index = 0;
    m_used_height = 0;
  }

  box.Block().m_extent = PaddingX4(0, 0, d.page_width, m_used_height);
  if (next_model == nullptr) {
    m_start_offset = Clamp32(static_cast<Int64>(m_start_offset) + m_used_height);
    return box;
  }
  // The constructor has already worked out the page numbers from the section's own break type; the
  // branches below adjust it to this page.
  MutableSection* next = NewPooledElement<MutableSection>(ctx, nullptr, next_model);
  const Int32 type = next->m_break_type;
  const bool continuous = type == SectionBreakNone || (type == SectionBreakNextColumn && core.m_compat_version >= 15);
  if (continuous && type == SectionBreakNone && !trailing_break) {
    // The next section begins below this one: an offset of 1000 and 3000 used give 4000. It takes
    // over this page's margins and header and footer extras because it shares the page.
    next->m_start_offset = Clamp32(static_cast<Int64>(m_start_offset) + m_used_height);
    next->m_header_extra = m_header_extra;
    next->m_footer_extra = m_footer_extra;
    next->m_margin_override[0] = top_margin * 0.025;
    next->m_margin_override[1] = bottom_margin * 0.025;
  } else if (type == SectionBreakNextColumn && !continuous && !trailing_break &&
             next->m_columns.size() == m_columns.size() && last_column + 1 < n) {
    // The next section goes on in the next column of this page.
    next->m_start_offset = m_start_offset;
    // Carried over so that the height reported for the page still covers the columns already
    // filled.
    next->m_used_height = m_used_height;
    next->m_column_index = last_column + 1;
    next->m_header_extra = m_header_extra;
    next->m_footer_extra = m_footer_extra;
    next->m_margin_override[0] = top_margin * 0.025;
    next->m_margin_override[1] = bottom_margin * 0.025;
  } else if (type == SectionBreakNone || type == SectionBreakNextColumn) {
    // Sections in the next column of another layout start a new page.
    next->m_break_type = SectionBreakDefault;
    next->GetNextPageNum(ctx);
  }
  box.m_next = next;
  return box;
}

void MutableSection::MakeNotesOnly(PaginationCtx& ctx) {
  PaginationContextCore& core = ctx.Core();
  m_notes_only = true;
  // An empty group in place of the body: as m_content is set, MakeContent does not bring the
  // model's content back.
  m_content = NewPooledElement<MutableElementGroup>(ctx, nullptr, nullptr, nullptr);
  m_physical_start = core.m_page_counter;
  m_displayed_start = Clamp32(static_cast<Int64>(core.m_dynamic.page_number) + 1);
  m_page_index = 0;
  ResetColumnState();
  SetSibling(nullptr);
}

// No sibling is set here, as the constructor finds the next section itself.
iMutableElement* DocumentSection::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  return NewPooledElement<MutableSection>(ctx, prev, this);
}

}  // namespace Layout
}  // namespace kyv
