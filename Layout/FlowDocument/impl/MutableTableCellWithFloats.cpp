#include "Layout/FlowDocument/impl/MutableTableCellWithFloats.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "Common/Saturate.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/impl/ContentStream/BBoxFindingStream.h"
#include "Layout/FlowDocument/impl/ElementGroup.h"
#include "Layout/FlowDocument/impl/FloatManager.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"

namespace kyv {
namespace Layout {

namespace {

constexpr auto Sat = Common::ClampToInt32Symmetric;

// Cells with floats nested deeper than this in one another are placed once.
constexpr Int32 kMaxRetriedDepth = 4;

// The cell's manager stands in for the core's while the content is placed;
// the core gets its own back however the placement ends.
class FloatManagerSwap {
public:
  FloatManagerSwap(PaginationContextCore& core, std::unique_ptr<FloatManager>& cell) : m_core(core), m_cell(cell) {
    m_page = m_core.SwapFloats(std::move(m_cell));
    m_page->MoveLinksTo(m_core.Floats());
  }
  ~FloatManagerSwap() {
    m_core.Floats().MoveLinksTo(*m_page);
    m_cell = m_core.SwapFloats(std::move(m_page));
  }
  FloatManagerSwap(const FloatManagerSwap&) = delete;
  FloatManagerSwap& operator=(const FloatManagerSwap&) = delete;
  FloatManager& Page() const { return *m_page; }

private:
  PaginationContextCore& m_core;
  std::unique_ptr<FloatManager>& m_cell;
  std::unique_ptr<FloatManager> m_page;
};

// How the floats of a cell are drawn: `clip` keeps the floats that push
// text aside to the cell (word-processing documents); `whole_box` clips to
// the cell's box, else to its width over the float's height and an inch
// above and below (older documents).
struct CellFloatDrawing {
  Int32 origin[2] = {0, 0};
  RefRect cell{0, 0, 0, 0};
  bool clip = false;
  bool whole_box = true;
};

// The floats drawn (front or behind the text) into `out`, whose origin is
// at `origin` on the page, lowest stacking order first.
void DrawFloats(const std::vector<FloatDrawing>& drawings, bool behind, const CellFloatDrawing& how,
                iContentHandler& out) {
  static constexpr char kClipName[] = "cell_float_clipping";
  std::vector<const FloatDrawing*> order;
  for (const FloatDrawing& d : drawings)
    if (d.behind == behind && d.deferred < 0 && d.content.GetElementCount() != 0) order.push_back(&d);
  std::stable_sort(order.begin(), order.end(), [](const FloatDrawing* a, const FloatDrawing* b) { return a->z < b->z; });
  for (const FloatDrawing* d : order) {
    const Int32 x = Sat(static_cast<Int64>(d->x) - how.origin[0]);
    const Int32 y = Sat(static_cast<Int64>(d->y) - how.origin[1]);
    const bool clip = how.clip && d->obstructs;
    if (clip) {
      uStreamContent rect[3];
      rect[0].m_op_and_int = OpAndInt{eRectangle, 0};
      rect[1].m_i32[0] = Sat(static_cast<Int64>(how.cell.x) - how.origin[0]);
      rect[2].m_i32[0] = std::max(0, how.cell.width);
      if (how.whole_box) {
        rect[1].m_i32[1] = Sat(static_cast<Int64>(how.cell.y) - how.origin[1]);
        rect[2].m_i32[1] = std::max(0, how.cell.height);
      } else {
        rect[1].m_i32[1] = Sat(static_cast<Int64>(y) - 1440);
        rect[2].m_i32[1] = Sat(static_cast<Int64>(std::max(0, d->height)) + 2880);
      }
      out.BeginClipGroup(StringRef(kClipName), rect, 3);
    }
    out.MoveBy(x, y);
    out.AddElements(d->content.ElementAt(0), d->content.GetElementCount());
    out.MoveBy(Sat(-static_cast<Int64>(x)), Sat(-static_cast<Int64>(y)));
    if (clip) out.EndClipGroup(StringRef(kClipName));
  }
}

}  // namespace

MutableTableCellWithFloats::MutableTableCellWithFloats(MutableElementGroup* content, const PaddingX4& padding)
    : m_content(content), m_padding(padding), m_float_manager(std::make_unique<FloatManager>()) {}

MutableTableCellWithFloats::~MutableTableCellWithFloats() = default;

bool MutableTableCellWithFloats::HoldsFloats(const iContentNode& node) {
  // An explicit stack: deep trees from converted files must not overflow.
  std::vector<const iContentElement*> work;
  if (node.FirstChild() != nullptr) work.push_back(node.FirstChild());
  while (!work.empty()) {
    const iContentElement* e = work.back();
    work.pop_back();
    if (IsA(e, ElementKind::kFloatingBox)) return true;
    if (const iContentElement* next = e->GetNextSibling()) work.push_back(next);
    if (const iContentNode* n = e->AsContentNode())
      if (n->FirstChild() != nullptr) work.push_back(n->FirstChild());
  }
  return false;
}

ResultBox& MutableTableCellWithFloats::PlaceContent(PaginationCtx& ctx, ResultBox& result) {
  m_float_bottom = 0;
  m_attempts = 0;
  if (m_content == nullptr) {
    result.m_flags |= NoContent;
    return result;
  }
  PaginationContextCore& core = ctx.Core();
  // The content's area on the page, and the cell's box around it.
  const Int32 origin[2] = {ctx.m_ref[0], ctx.m_ref[1]};
  const RefRect content{Sat(static_cast<Int64>(origin[0]) - ctx.m_reach.left),
                        Sat(static_cast<Int64>(origin[1]) - ctx.m_reach.up), std::max(0, ctx.Width()),
                        std::max(0, ctx.Height())};
  const Int32 left = std::max(0, m_padding.left), up = std::max(0, m_padding.up);
  const Int32 right = std::max(0, m_padding.right), down = std::max(0, m_padding.down);
  const RefRect cell{Sat(static_cast<Int64>(content.x) - left), Sat(static_cast<Int64>(content.y) - up),
                     Sat(static_cast<Int64>(content.width) + left + right),
                     Sat(static_cast<Int64>(content.height) + up + down)};
  // Each attempt of a cell places the cells with floats inside it again:
  // nested cells get few attempts, so that the work stays bounded however
  // deep cells nest (kMaxPageAttempts x 2 x 2 x 2 placements at most).
  Int32 depth = 1;
  {
    FloatManager& page = core.Floats();
    depth = std::min(page.CellDepth(), kMaxNestingDepth) + 1;
    m_float_manager->BeginPage(page.PageWidth(), page.PageHeight());
  }
  const Int32 max_attempts = depth == 1 ? FloatManager::kMaxPageAttempts : (depth <= kMaxRetriedDepth ? 2 : 1);
  FloatManager& fm = *m_float_manager;
  const auto set_areas = [&] {
    fm.SetCellDepth(depth);
    fm.SetArea(PageArea::Page, cell);
    fm.SetArea(PageArea::Content, content);
    fm.SetArea(PageArea::Column, content);
  };
  set_areas();

  FloatManagerSwap swap(core, m_float_manager);
  const PlacementState saved = core.m_placement;
  iMutableElement* clone = max_attempts > 1 ? m_content->CloneMutablePart(ctx) : nullptr;
  std::optional<ResultBox> box;
  for (;;) {
    ++m_attempts;
    box.emplace(result.Ref());
    m_content->PlaceContent(ctx, *box);
    if ((box->m_flags & PaginationError) != 0 || clone == nullptr || m_attempts >= max_attempts || fm.IsPageFinal())
      break;
    // The floats moved: the content is placed again with them where this
    // attempt put them (at most kMaxPageAttempts times, IsPageFinal).
    if (box->m_content.IsValid()) box->DiscardContentBlock();
    m_content = static_cast<MutableElementGroup*>(clone);
    clone = m_content->CloneMutablePart(ctx);
    core.m_placement = saved;
    fm.RetryPage(fm.PageWidth(), fm.PageHeight());
    // RetryPage keeps the areas, but says nothing of them: set them again.
    set_areas();
  }

  ResultBox& attempt = *box;
  result.m_flags = attempt.m_flags;
  result.m_element = attempt.m_element;
  result.m_next = attempt.m_next;
  result.m_overstack_next = attempt.m_overstack_next;
  result.m_shortfall[0] = attempt.m_shortfall[0];
  result.m_shortfall[1] = attempt.m_shortfall[1];
  if ((attempt.m_flags & PaginationError) != 0 || !attempt.IsValid()) {
    if (attempt.m_content.IsValid()) attempt.DiscardContentBlock();
    return result;
  }

  // How far the floats reach below the content's top.
  const std::vector<FloatDrawing>& drawings = fm.Drawings();
  for (const FloatDrawing& d : drawings) {
    if (d.deferred >= 0 || d.content.GetElementCount() == 0) continue;
    BBoxFindingStream bbox;
    bbox.AddElements(d.content.ElementAt(0), d.content.GetElementCount());
    if (!bbox.m_started) continue;
    const Int64 bottom = static_cast<Int64>(d.y) + bbox.m_bb.y + bbox.m_bb.height - origin[1];
    m_float_bottom = std::max(m_float_bottom, Sat(std::clamp<Int64>(bottom, 0, 0x3FFFFFFF)));
  }

  // Places of linked frames written for earlier pages are the page's to
  // hand on: they go to its manager.
  for (FloatDrawing& d : fm.Drawings())
    if (d.deferred >= 0) swap.Page().AddDrawing(std::move(d));

  ContentBlock& block = result.Block();
  const PaddingX4 extent = attempt.Block().m_extent;
  const PaddingX4 extent_offset = attempt.Block().m_extent_offset;
  CellFloatDrawing how;
  how.origin[0] = origin[0];
  how.origin[1] = origin[1];
  how.cell = cell;
  how.clip = core.m_content_mode == 1;
  how.whole_box = core.m_compat_version >= 15;
  DrawFloats(drawings, true, how, block);
  FinishChild(attempt, 0, 0);
  result.AddChildContent(attempt);
  DrawFloats(drawings, false, how, result.Block());
  result.Block().m_extent = extent;
  result.Block().m_extent_offset = extent_offset;
  return result;
}

}  // namespace Layout
}  // namespace kyv
