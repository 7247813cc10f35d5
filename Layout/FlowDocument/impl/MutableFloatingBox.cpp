/*
 * Lays out content that stands outside the normal flow (floats, anchors, fixed frames, matrix
 * cells, linked frames) into buffers of its own, then works out where it goes. A page-level float
 * is sized by laying its content aside, positioned against its reference areas and handed to the
 * FloatManager as a shape and a drawing. Floats met inside such content are collected in a list
 * held by the core and merged into the outer content afterwards; a depth counter stops the
 * recursion. A page-spanning float and a linked stream keep one element group that is placed again
 * for the next page or frame.
 */
#include "Layout/FlowDocument/impl/MutableFloatingBox.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Common/Saturate.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/impl/ContentStream/BBoxFindingStream.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"
#include "Layout/FlowDocument/impl/ElementGroup.h"
#include "Layout/FlowDocument/impl/FloatManager.h"
#include "Layout/FlowDocument/impl/MeasureClone.h"
#include "Layout/FlowDocument/impl/MutableImage.h"
#include "Layout/FlowDocument/impl/NullElement.h"

namespace kyv {
namespace Layout {

namespace {

constexpr auto Sat = Common::ClampToInt32Symmetric;

// Content nested deeper than this in floats and anchors is left out.
constexpr Int32 kMaxAsideDepth = 16;

// Floats met in one piece of content laid out aside, at most; the rest are
// left out with a warning.
constexpr size_t kMaxNestedFloats = 4096;

// One level of content laid out aside; `nested` takes the floats met in it
// (null: they are left out, as in matrix cells and linked frames).
struct AsideGuard {
  // The previous list is remembered, so guards nest: leaving an inner level, also by an exception,
  // gives the outer content its own list back.
  explicit AsideGuard(PaginationContextCore& core, std::vector<NestedFloat>* nested = nullptr)
      : core(core), saved(std::exchange(core.m_nested_floats, nested)) {
    ++core.m_aside_depth;
  }
  ~AsideGuard() {
    --core.m_aside_depth;
    core.m_nested_floats = saved;
  }
  AsideGuard(const AsideGuard&) = delete;
  AsideGuard& operator=(const AsideGuard&) = delete;
  PaginationContextCore& core;
  std::vector<NestedFloat>* saved;
};

}  // namespace

// The result starts at the content's own origin (0, 0) and the caller moves it. An empty node, or
// nesting at either depth limit, gives an empty result with zero size.
AsideContent LayOutAside(PaginationCtx& ctx, const iContentNode& node, Int32 width, Int32 height) {
  AsideContent out;
  PaginationContextCore& core = ctx.Core();
  if (node.FirstChild() == nullptr || core.m_aside_depth >= kMaxAsideDepth || ctx.m_depth > 200) return out;
  AsideGuard guard(core, &out.nested);
  PaginationCtx aside = ctx.Deeper();
  aside.SetArea(0, 0, std::max(0, width), std::max(0, height));
  aside.m_margins = PaddingX4();
  // Content aside is placed whatever its size: it has nowhere else to go,
  // and what runs past its bottom is cut there.
  aside.m_state[0] = aside.m_state[1] = PaginationCtx::eForcePlacement | PaginationCtx::eForceFirst;
  aside.m_state[1] |= PaginationCtx::eNoContinuation;
  PromiseStream store(&out.content, nullptr);
  {
    auto* group = NewPooledElement<MutableElementGroup>(
        aside, nullptr, &node, const_cast<iConstElement*>(static_cast<const iConstElement*>(node.FirstChild())));
    ResultBox top(store, &out.content);
    ResultBox child(store, top);
    // The flag is cleared around the placement so that out.cut tells of this content alone, and
    // the outer content's own value is put back afterwards.
    const bool cut_before = core.m_cut_text;
    core.m_cut_text = false;
    group->PlaceOrSkip(aside, child);
    out.cut = core.m_cut_text;
    core.m_cut_text = cut_before;
    if (child.IsValid() && !(child.m_flags & (PaginationError | CouldNotPlace))) {
      const PaddingX4 e = child.Block().m_extent;
      out.height = std::max(0, Sat(static_cast<Int64>(e.up) + e.down));
      CommitChild(child, 0, 0);
    } else if (child.IsValid()) {
      child.DiscardContentBlock();
    }
    top.FinalizeContent(false);
    top.ReleaseContentBlock();
  }
  // The content's own width: as far as it draws.
  BBoxFindingStream bbox;
  if (out.content.GetElementCount() != 0) bbox.AddElements(out.content.ElementAt(0), out.content.GetElementCount());
  if (bbox.m_started) {
    // With a width of 4000 and drawing from x 100 to 1500, the width becomes 1500. The height can
    // only grow: extents of 300 with drawing down to 420 give 420.
    const Int64 right = static_cast<Int64>(bbox.m_bb.x) + bbox.m_bb.width;
    const Int64 bottom = static_cast<Int64>(bbox.m_bb.y) + bbox.m_bb.height;
    out.width = static_cast<Int32>(std::clamp<Int64>(right, 0, std::max(0, width)));
    out.height = std::max(out.height, static_cast<Int32>(std::clamp<Int64>(bottom, 0, 0x3FFFFFFF)));
  }
  return out;
}

// Marks the spot in the text where the float is anchored. It differs from the tag round the drawn
// content by one character, & here and * there, and both carry the same id.
std::string FloatAnchorTag(const SimpleFloatingBox& model) {
  std::string tag("<<&Float::");
  tag += std::to_string(model.GetIdNumber());
  tag += ">>";
  return tag;
}

// The vertical range alone decides: a float tied to its paragraph sideways but to the page
// vertically does not move when the text does.
bool FloatMovesWithAnchor(const SimpleFloatingBox& model) {
  const UInt32 r = model.GetVerticalRange();
  return r == PageArea::Paragraph || r == PageArea::Line || r == PageArea::LastElement || r == PageArea::ParentContainer || r == PageArea::TableCell;
}

namespace {

// The rectangle an area name stands for, in page coordinates for a float on the page and in those
// of the surrounding content for a nested one. For a nested float, page areas fall back to the
// container when the origin is unknown or local areas are asked for.
RefRect AreaRect(PaginationContextCore& core, UInt32 area, const FloatAnchor& anchor) {
  if (anchor.nested) {
    if (area == PageArea::Line || area == PageArea::LastElement) return anchor.line;
    if (area == PageArea::Paragraph) return anchor.paragraph;
    if (anchor.local_areas || !anchor.origin_known || area == PageArea::ParentContainer || area == PageArea::TableCell)
      return anchor.container;
    // A page area, seen from the content the float stands in.
    FloatAnchor on_page = anchor;
    // With nested off the inner call cannot come back here. A page area starting at x 1440, seen
    // from content whose origin is at 2000, starts at -560.
    on_page.nested = false;
    RefRect r = AreaRect(core, area, on_page);
    r.x = Sat(static_cast<Int64>(r.x) - anchor.origin_x);
    r.y = Sat(static_cast<Int64>(r.y) - anchor.origin_y);
    return r;
  }
  FloatManager& fm = core.Floats();
  // The page, or the box of the table cell whose floats the manager lays out.
  const RefRect page = fm.GetArea(PageArea::Page);
  const RefRect content = fm.GetArea(PageArea::Content);
  // The side margins have the content's height, not the page's. With a page from 0 to 24480 and
  // content from 2880 to 21600, leading is 0 to 2880 and trailing 21600 to 24480.
  const auto leading = [&] {
    return RefRect{page.x, content.y, std::max(0, Sat(static_cast<Int64>(content.x) - page.x)), content.height};
  };
  const auto trailing = [&] {
    const Int32 x = Sat(static_cast<Int64>(content.x) + content.width);
    return RefRect{x, content.y, std::max(0, Sat(static_cast<Int64>(page.x) + page.width - x)), content.height};
  };
  // In a cell the inner margin is its left padding on even pages, its right
  // one on odd pages.
  const bool swap_sides = fm.ForCell() && (core.m_page_counter & 1) != 0;
  switch (area) {
    case PageArea::Page: return page;
    case PageArea::Content: return content;
    case PageArea::ContentAndHeaderFooter: return RefRect{content.x, page.y, content.width, page.height};
    case PageArea::Column: return fm.GetArea(PageArea::Column);
    case PageArea::Line:
    case PageArea::LastElement: return anchor.line;
    case PageArea::Paragraph: return anchor.paragraph;
    case PageArea::ParentContainer:
    case PageArea::TableCell: return anchor.container;
    case PageArea::LeadingMargin: return leading();
    case PageArea::InnerMargin: return swap_sides ? trailing() : leading();
    case PageArea::TrailingMargin: return trailing();
    case PageArea::OuterMargin: return swap_sides ? leading() : trailing();
    default: return page;
  }
}

// An alignment in the named range wins and the offsets are ignored. Otherwise the two offsets add
// up: start 1000, offset 200 and a relative 0.25 of an extent of 8000 give 3200.
Int32 Align(UInt8 alignment, const RefRect& area, Int32 axis, Int32 size, Int32 offset, double relative, bool odd) {
  const Int64 start = axis == 0 ? area.x : area.y;
  const Int32 extent = axis == 0 ? area.width : area.height;
  if (alignment >= AlignmentBegin && alignment <= AlignmentOutside)
    return Sat(start + FloatOffset(extent, 0, size, alignment, odd ? 1 : 0));
  // Infinite or NaN shares count as 0, and the cap of 100 extents keeps the product well inside
  // what llround can return.
  const double rel = std::isfinite(relative) ? std::clamp(relative, -100.0, 100.0) : 0.0;
  return Sat(start + offset + static_cast<Int64>(std::llround(rel * static_cast<double>(extent))));
}

// The float's own box border: its background (colour, gradient or picture,
// tiled or stretched) under the content, its lines over it.
void DrawFloatBorder(const SimpleFloatingBox& model, AsideContent& content, Int32 w, Int32 h) {
  const SimpleBoxBorder* border = model.GetBorders();
  if (border == nullptr || w <= 0 || h <= 0) return;
  // The old content goes between the two border layers, so the order in the new buffer is
  // background, content, lines.
  ContentBufferSink back, front;
  border->Draw(PaddingX4(0, 0, w, h), front, back);
  if (content.content.GetElementCount() != 0)
    back.AddElements(content.content.ElementAt(0), content.content.GetElementCount());
  if (front.GetElementCount() != 0) back.AddElements(front.ElementAt(0), front.GetElementCount());
  content.content = std::move(back);
}

}  // namespace

// With an area of 10000 and a size of 3000 from start 0, the middle gives 3500, the end 7000, and
// inside 0 on odd pages and 7000 on even ones. For something larger than the area, middle and end
// give a negative offset, while inside and outside stay at 0.
Int32 FloatOffset(Int32 area, Int32 start, Int32 size, UInt8 alignment, UInt32 flags) {
  const Int64 rest = static_cast<Int64>(area) - start - size;
  const bool odd = (flags & 1) != 0;
  switch (alignment) {
    case AlignmentBegin: return Sat(-static_cast<Int64>(start));
    case AlignmentMiddle: return Sat((static_cast<Int64>(area) - size) / 2 - start);
    case AlignmentEnd: return Sat(rest);
    case AlignmentInside: return odd ? 0 : Sat(std::max<Int64>(rest, 0));
    case AlignmentOutside: return odd ? Sat(std::max<Int64>(rest, 0)) : 0;
    default: return 0;
  }
}

// The limits are applied in order and the later one wins: the table cell, the page, then a wide
// bound round the origin. For a nested float the result stays in the coordinates of the content it
// stands in.
RefRect FloatPosition(PaginationCtx& ctx, const SimpleFloatingBox& model, Int32 w, Int32 h, const FloatAnchor& anchor) {
  PaginationContextCore& core = ctx.Core();
  const bool odd = (core.m_page_counter & 1) != 0;
  const RefRect ha = AreaRect(core, model.GetHorizontalRange(), anchor);
  const RefRect va = AreaRect(core, model.GetVerticalRange(), anchor);
  Int64 x = Align(model.GetHorizontalAlignment(), ha, 0, w, model.GetXPosition(), model.GetXRelativeOffset(), odd);
  Int64 y = Align(model.GetVerticalAlignment(), va, 1, h, model.GetYPosition(), model.GetYRelativeOffset(), odd);
  FloatManager& fm = core.Floats();
  // (A cell with floats of its own keeps them to its box below, as a page.)
  if (anchor.in_table_cell && !fm.ForCell()) {
    // A float in a table cell stays inside its cell's width and below its top.
    const RefRect& c = anchor.container;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires; a float wider than the cell starts at its left edge.
    x = std::clamp<Int64>(x, c.x, std::max<Int64>(c.x, static_cast<Int64>(c.x) + c.width - w));
    y = std::max<Int64>(y, c.y);
  }
  // A nested float knows the page only when its content's place is known.
  const bool page_known = !anchor.nested || anchor.origin_known;
  const Int64 ox = anchor.nested ? anchor.origin_x : 0, oy = anchor.nested ? anchor.origin_y : 0;
  // Kept on the page; in a table cell with floats of its own, in the cell.
  const RefRect page = fm.GetArea(PageArea::Page);
  // The page's edges are shifted into the float's own coordinates by ox and oy. On a page 20000
  // wide, a float 5000 wide at 17000 moves to 15000.
  if (page_known && model.GetShouldConstrainToPage(0))
    x = std::clamp<Int64>(x, page.x - ox, std::max<Int64>(page.x, static_cast<Int64>(page.x) + page.width - w) - ox);
  if (page_known && model.GetShouldConstrainToPage(1))
    y = std::clamp<Int64>(y, page.y - oy, std::max<Int64>(page.y, static_cast<Int64>(page.y) + page.height - h) - oy);
  // Whatever the file says, a float stays within reach of the page.
  const Int64 limit = 4LL * std::max({fm.PageWidth(), fm.PageHeight(), 1});
  x = std::clamp<Int64>(x, -limit, limit);
  y = std::clamp<Int64>(y, -limit, limit);
  return RefRect{Sat(x), Sat(y), w, h};
}

// Sizes come first because alignment needs them: the content is laid out in the model's size or
// the limit area's, then an unset side takes its size from the content. With no width set, a limit
// of 8000 and content drawing to 3000, the box is 3000 wide.
PositionedFloat PositionFloat(PaginationCtx& ctx, const SimpleFloatingBox& model, const FloatAnchor& anchor) {
  PositionedFloat out;
  out.model = &model;
  PaginationContextCore& core = ctx.Core();
  const RefRect hlimit = AreaRect(core, model.GetHorizontalSizeLimit(), anchor);
  const RefRect vlimit = AreaRect(core, model.GetVerticalSizeLimit(), anchor);
  const Int32 width = model.GetWidth() > 0 ? model.GetWidth() : std::max(0, hlimit.width);
  const Int32 height = model.GetHeight() > 0 ? model.GetHeight() : std::max(0, vlimit.height);
  AsideContent aside = LayOutAside(ctx, model, width, std::max(height, 1));
  const Int32 w = model.GetWidth() > 0 ? model.GetWidth() : aside.width;
  const Int32 h = model.GetHeight() > 0 ? model.GetHeight() : aside.height;
  out.box = FloatPosition(ctx, model, w, h, anchor);
  // A float that moves with its anchor and reaches below the room takes
  // the anchor's line to the next page, except one that text runs across:
  // it pushes no text, so it may hang into the margin below the text.
  out.fits = !FloatMovesWithAnchor(model) || model.GetSpaceFillingMode() == SpaceFillingNone ||
             static_cast<Int64>(out.box.y) + h <= anchor.room_bottom;
  const bool page_known = !anchor.nested || anchor.origin_known;
  // The place of this float's content on the page, which its nested floats need. A box at (300,
  // 500) in content whose origin is (2000, 4000) lies at (2300, 4500).
  RefRect origin = out.box;
  if (anchor.nested) {
    origin.x = Sat(static_cast<Int64>(origin.x) + anchor.origin_x);
    origin.y = Sat(static_cast<Int64>(origin.y) + anchor.origin_y);
  }
  // Nested floats are merged before the border is drawn, so the border's background lies under
  // them and its lines over them.
  PlaceNestedFloats(ctx, aside, w, h, page_known ? &origin : nullptr, model.GetPositionNestedFloatsLocally());
  DrawFloatBorder(model, aside, w, h);
  out.content = std::make_shared<AsideContent>(std::move(aside));
  return out;
}

// True means the float has been dealt with and the caller must not place it: it was listed for
// PlaceNestedFloats, or it was left out. False means the content stands on the page itself.
bool CollectNestedFloat(PaginationCtx& ctx, const SimpleFloatingBox& model, const FloatAnchor& anchor) {
  PaginationContextCore& core = ctx.Core();
  if (core.m_aside_depth <= 0) return false;
  std::vector<NestedFloat>* list = core.m_nested_floats;
  if (list == nullptr) return true;
  NestedFloat n{&model, anchor};
  n.anchor.nested = true;
  // The cell is the outer float's business: this one keeps to that float.
  n.anchor.in_table_cell = false;
  // Content placed again (a retried line) meets its floats again: the
  // latest place is the one that holds.
  for (NestedFloat& seen : *list) {
    // Matched by the model's address, so a float is listed once however often its line is tried.
    // This comes before the limit check, so a listed float can still be updated when the list is
    // full.
    if (seen.model == &model) {
      seen = n;
      return true;
    }
  }
  if (list->size() >= kMaxNestedFloats) {
    if (ConversionRunInfo* info = core.m_run_info) {
      std::string text("More than ");
      text += std::to_string(kMaxNestedFloats);
      text += " floats inside one float or anchor: the rest are left out";
      info->AddWarningOnce(text);
    }
    return true;
  }
  list->push_back(n);
  return true;
}

// Lays out the floats collected in content and merges them into its drawing. page_origin is where
// the content lies on the page; when it is null, page areas mean the content's own rectangle. The
// list is emptied even when the depth limit drops its floats, so a second call does nothing.
void PlaceNestedFloats(PaginationCtx& ctx, AsideContent& content, Int32 width, Int32 height,
                       const RefRect* page_origin, bool local_areas) {
  if (content.nested.empty()) return;
  const std::vector<NestedFloat> nested = std::move(content.nested);
  content.nested.clear();
  PaginationContextCore& core = ctx.Core();
  if (core.m_aside_depth >= kMaxAsideDepth) return;
  struct Placed {
    PositionedFloat f;
    bool behind;
    Int32 z;
  };
  std::vector<Placed> placed;
  placed.reserve(nested.size());
  {
    // One level deeper, so that floats in floats stop where aside content does.
    AsideGuard guard(core);
    for (const NestedFloat& n : nested) {
      FloatAnchor a = n.anchor;
      a.container = RefRect{0, 0, std::max(0, width), std::max(0, height)};
      a.origin_known = page_origin != nullptr;
      a.local_areas = local_areas;
      a.origin_x = page_origin != nullptr ? page_origin->x : 0;
      a.origin_y = page_origin != nullptr ? page_origin->y : 0;
      a.room_bottom = 0x3FFFFFFF;
      placed.push_back(Placed{PositionFloat(ctx, *n.model, a), n.model->GetIsBehindText(), n.model->GetZHeight()});
    }
  }
  // Ascending, so a larger z is drawn later and lies on top; a stable sort keeps floats of equal z
  // in the order they were met.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.z < b.z; });
  ContentBufferSink merged;
  const auto draw = [&merged](const Placed& p) {
    if (!p.f.content || p.f.content->content.GetElementCount() == 0) return;
    const std::string tag = "<<*Float::" + std::to_string(p.f.model->GetIdNumber()) + ">>";
    merged.MoveBy(p.f.box.x, p.f.box.y);
    merged.BeginStructure(StringRef(tag));
    merged.AddElements(p.f.content->content.ElementAt(0), p.f.content->content.GetElementCount());
    merged.EndStructure(StringRef(tag));
    merged.MoveBy(Sat(-static_cast<Int64>(p.f.box.x)), Sat(-static_cast<Int64>(p.f.box.y)));
  };
  // Floats behind the text, then the content's own drawing, then the other floats: z orders floats
  // within the two groups, not across the text.
  for (const Placed& p : placed)
    if (p.behind) draw(p);
  if (content.content.GetElementCount() != 0)
    merged.AddElements(content.content.ElementAt(0), content.content.GetElementCount());
  for (const Placed& p : placed)
    if (!p.behind) draw(p);
  content.content = std::move(merged);
}

void CommitFloat(PaginationCtx& ctx, const PositionedFloat& f) {
  if (f.model == nullptr) return;
  FloatManager& fm = ctx.Core().Floats();
  const SimpleFloatingBox& m = *f.model;
  FloatShape shape;
  shape.id = m.GetIdNumber();
  shape.box = f.box;
  shape.distance = m.GetExtraOuterPadding();
  // A float behind the text (a watermark, a logo under a letterhead) is
  // crossed by the lines as if it were not there, whatever its wrap mode.
  shape.mode = m.GetIsBehindText() ? static_cast<Int32>(SpaceFillingNone) : m.GetSpaceFillingMode();
  shape.side = m.GetWrapSide();
  // The polygon is relative to the float's box: a vertex (100, 50) in a box at (2000, 3000) is
  // stored as (2100, 3050).
  for (const PolygonVertex& v : m.GetBoundingPolygon().GetVertices())
    shape.outline.push_back(
        PolygonVertex{Sat(static_cast<Int64>(v.x) + f.box.x), Sat(static_cast<Int64>(v.y) + f.box.y)});
  // Worked out here because shape is moved from on the next line.
  const bool obstructs = shape.mode != SpaceFillingNone && shape.mode != eSpaceFillingInvalid;
  fm.RegisterFloat(std::move(shape));
  FloatDrawing d;
  d.obstructs = obstructs;
  d.height = f.box.height;
  d.id = m.GetIdNumber();
  d.x = f.box.x;
  d.y = f.box.y;
  d.behind = m.GetIsBehindText();
  d.z = m.GetZHeight();
  if (f.content && f.content->content.GetElementCount() != 0) {
    d.content.BeginStructure(StringRef("<<*Float::" + std::to_string(m.GetIdNumber()) + ">>"));
    d.content.AddElements(f.content->content.ElementAt(0), f.content->content.GetElementCount());
    d.content.EndStructure(StringRef("<<*Float::" + std::to_string(m.GetIdNumber()) + ">>"));
  }
  fm.AddDrawing(std::move(d));
}

// ---- Anchors and fixed content ----

void DrawFixedContent(PaginationCtx& ctx, const SimpleFixedContentElement& e, iContentHandler& out) {
  const std::string tag = "<<Figure::" + e.GetAlias().ToStdString() + ">>";
  out.BeginStructure(StringRef(tag));
  // The recording's origin is inside the frame (or the explicit bounds).
  const PaddingX4& f = e.PlacementSides();
  const Int32 left = std::clamp(f.left, -0x3FFFFFFF, 0x3FFFFFFF);
  const Int32 up = std::clamp(f.up, -0x3FFFFFFF, 0x3FFFFFFF);
  out.MoveBy(left, up);
  e.ReplayContent(out);
  out.MoveBy(-left, -up);
  if (e.FirstChild() != nullptr) {
    // A frame without a width gives its children the page width, and one without a height gives
    // them practically unlimited height, in which case there is no edge to warn about.
    const Int32 w = Sat(static_cast<Int64>(f.left) + f.right);
    const Int32 h = Sat(static_cast<Int64>(f.up) + f.down);
    AsideContent children = LayOutAside(ctx, e, w > 0 ? w : ctx.Core().Floats().PageWidth(), h > 0 ? h : 0x3FFFFFFF);
    if (children.cut && h > 0 && !ctx.HasFlag(kMeasuringPass) && ctx.Core().m_run_info != nullptr)
      ctx.Core().m_run_info->AddWarningOnce(kCutAtEdgeWarning);
    // No page origin is passed, so nested floats that ask for page areas get the frame instead.
    PlaceNestedFloats(ctx, children, w > 0 ? w : children.width, h > 0 ? h : children.height, nullptr);
    if (children.content.GetElementCount() != 0)
      out.AddElements(children.content.ElementAt(0), children.content.GetElementCount());
  }
  out.EndStructure(StringRef(tag));
}

void DrawPositionAnchor(PaginationCtx& ctx, const SimplePositionAnchor& e, iContentHandler& out) {
  FloatManager& fm = ctx.Core().Floats();
  // Laid out in an area as large as the page, since the anchor has an offset but no size of its
  // own here.
  AsideContent children = LayOutAside(ctx, e, std::max(1, fm.PageWidth()), std::max(1, fm.PageHeight()));
  PlaceNestedFloats(ctx, children, children.width, children.height, nullptr);
  if (children.content.GetElementCount() == 0) return;
  // Offsets from a file may be anything: the way back must be a move too.
  const Int32 x = std::clamp(e.GetXPosition(), -0x3FFFFFFF, 0x3FFFFFFF);
  const Int32 y = std::clamp(e.GetYPosition(), -0x3FFFFFFF, 0x3FFFFFFF);
  out.MoveBy(x, y);
  out.AddElements(children.content.ElementAt(0), children.content.GetElementCount());
  out.MoveBy(-x, -y);
}

void DrawTransformAnchor(PaginationCtx& ctx, const SimpleTransformAnchor& e, iContentHandler& out) {
  FloatManager& fm = ctx.Core().Floats();
  AsideContent children = LayOutAside(ctx, e, std::max(1, fm.PageWidth()), std::max(1, fm.PageHeight()));
  PlaceNestedFloats(ctx, children, children.width, children.height, nullptr);
  // One group, with or without content.
  out.BeginTransformGroup(StringRef("mta_transform"), e.GetMatrix());
  if (children.content.GetElementCount() != 0)
    out.AddElements(children.content.ElementAt(0), children.content.GetElementCount());
  out.EndTransformGroup(StringRef("mta_transform"));
}

// Lays the visible children out one by one as cells, then gives each column the width of its
// widest cell and each row the height of its tallest. Cells fill row by row: with 3 columns, the
// cell at index 5 goes to row 1, column 2.
AsideContent LayOutMatrix(PaginationCtx& ctx, const SimpleMatrix& m, Int32 width) {
  AsideContent out;
  const Int32 columns = std::clamp(m.GetNumColumns(), 1, 256);
  std::vector<AsideContent> cells;
  // Each child on its own, as wide as it draws.
  for (const iContentElement* c = m.FirstChild(); c != nullptr && cells.size() < 65536; c = c->GetNextSibling()) {
    if (c->IsHidden()) continue;
    {
      // Each child is a cell of its own.
      cells.emplace_back();
      PaginationContextCore& core = ctx.Core();
      // Past the depth limit the cell stays empty but keeps its place, so later cells do not
      // shift.
      if (core.m_aside_depth < 16) {
        AsideGuard guard(core);
        PaginationCtx aside = ctx.Deeper();
        aside.SetArea(0, 0, std::max(0, width), 0x3FFFFFFF);
        aside.m_state[0] = aside.m_state[1] = PaginationCtx::eForcePlacement | PaginationCtx::eForceFirst;
        AsideContent& cell = cells.back();
        PromiseStream store(&cell.content, nullptr);
        {
          iMutableElement* e = const_cast<iContentElement*>(c)->AsMutable(nullptr, aside);
          ResultBox top(store, &cell.content);
          ResultBox child(store, top);
          // Only this child: its siblings are cells of their own.
          e->SetSibling(nullptr);
          e->PlaceOrSkip(aside, child);
          if (child.IsValid() && !(child.m_flags & (PaginationError | CouldNotPlace))) {
            // The cell's spacing below counts: rows never touch.
            const PaddingX4 ex = child.Block().m_extent;
            const Int32 below = std::max(0, child.Block().m_extent_offset.down);
            cell.height = std::max(0, Sat(static_cast<Int64>(ex.up) + ex.down + below));
            CommitChild(child, 0, 0);
          } else if (child.IsValid()) {
            child.DiscardContentBlock();
          }
          top.FinalizeContent(false);
          top.ReleaseContentBlock();
        }
        BBoxFindingStream bbox;
        if (cell.content.GetElementCount() != 0) bbox.AddElements(cell.content.ElementAt(0), cell.content.GetElementCount());
        if (bbox.m_started) cell.width = std::clamp(Sat(static_cast<Int64>(bbox.m_bb.x) + bbox.m_bb.width), 0, width);
      }
    }
  }
  if (cells.empty()) return out;
  const size_t rows = (cells.size() + columns - 1) / columns;
  std::vector<Int32> col_w(static_cast<size_t>(columns), 0), row_h(rows, 0);
  for (size_t i = 0; i < cells.size(); ++i) {
    col_w[i % columns] = std::max(col_w[i % columns], cells[i].width);
    row_h[i / columns] = std::max(row_h[i / columns], cells[i].height);
  }
  // Points to flow units, so 6 pt gives 240; zero, negative and non-finite distances give no gap,
  // and the cap keeps the product small enough for llround.
  const auto points = [](double v) { return std::isfinite(v) && v > 0 ? Sat(std::llround(std::min(v, 1e6) * 40)) : 0; };
  const Int32 gap = std::max(points(m.GetMinDistanceBetweenColumns()), points(m.GetMinDistanceBetweenColumnEdges()));
  const Int32 row_gap = points(m.GetMinDistanceBetweenBaselines());
  std::vector<Int64> col_x(static_cast<size_t>(columns), 0);
  // Offsets are summed in 64 bits, as up to 256 widths and gaps can pass the Int32 range. Widths
  // of 1000 and 600 with a gap of 240 put the second column at 1240 and make the matrix 1840 wide.
  for (Int32 c = 1; c < columns; ++c) col_x[c] = col_x[c - 1] + col_w[c - 1] + gap;
  Int64 y = 0;
  for (size_t r = 0; r < rows; ++r) {
    for (Int32 c = 0; c < columns; ++c) {
      const size_t i = r * columns + c;
      if (i >= cells.size() || cells[i].content.GetElementCount() == 0) continue;
      const Int32 free = col_w[c] - cells[i].width;
      // A cell 600 wide in a column of 1000 moves by 200 for alignment 2, by 400 for 3 and not at
      // all otherwise.
      const Int32 shift = m.GetAlignment() == 2 ? free / 2 : m.GetAlignment() == 3 ? free : 0;
      const Int32 dx = Sat(col_x[c] + shift), dy = Sat(y);
      out.content.MoveBy(dx, dy);
      out.content.AddElements(cells[i].content.ElementAt(0), cells[i].content.GetElementCount());
      out.content.MoveBy(-dx, -dy);
    }
    // The gap goes between rows and not after the last: heights of 300 and 500 with a gap of 40
    // give a total of 840.
    y += row_h[r] + (r + 1 < rows ? row_gap : 0);
  }
  out.width = Sat(col_x.back() + col_w.back());
  out.height = Sat(y);
  return out;
}

iMutableElement* SimpleMatrix::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  return PooledForNode<MutableImage>(ctx, prev, this);
}

// ---- Floats among blocks ----

MutableFloatingBox::MutableFloatingBox(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                       const SimpleFloatingBox* model)
    : iMutableElement(pool, ctx, prev, model), m_model(model) {}

namespace {
bool PlaceLinkedAside(PaginationCtx& ctx, iMutableElement* content, Int32 width, Int32 height, ContentBufferSink& out,
                      UInt32 state);
}  // namespace

iMutableElement* MutableFloatingBox::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  MutableFloatingBox* copy = NewPooledElement<MutableFloatingBox>(ctx, prev, m_model);
  // A layout-time element after it (a paragraph going on after the float's
  // rest) is copied by the list's own copy.
  if (ConstNext() == nullptr || ConstNext()->TryMutable() == nullptr) copy->SetSibling(ConstNext());
  // A page placed again starts from the content left at its start.
  copy->m_rest = m_rest != nullptr ? CloneList(m_rest, ctx) : nullptr;
  return copy;
}

// The rest of a split float hangs on m_rest and not in the list, so the sweep would reclaim it if
// it were not marked here.
void MutableFloatingBox::KeepChildrenAlive() { KeepListAlive(m_rest); }

// Draws the first part of a float that runs over the page's foot, as a frame from its position to
// the bottom of the content: from 9000 to a bottom of 12000 it is 3000 high. With no height left
// it is refused, unless force is set, which gives a frame of 1.
ResultBox& MutableFloatingBox::PlaceSpanningStart(PaginationCtx& ctx, ResultBox& box, const FloatAnchor& anchor,
                                                  bool force) {
  PaginationContextCore& core = ctx.Core();
  FloatManager& fm = core.Floats();
  const RefRect hlimit = AreaRect(core, m_model->GetHorizontalSizeLimit(), anchor);
  const Int32 w = m_model->GetWidth() > 0 ? m_model->GetWidth() : std::max(0, hlimit.width);
  // Placed as the top of a box, whatever its alignment: it runs to the
  // bottom of the content.
  const RefRect at = FloatPosition(ctx, *m_model, w, 1, anchor);
  const RefRect content = fm.GetArea(PageArea::Content);
  const Int64 bottom = std::max<Int64>(anchor.room_bottom, static_cast<Int64>(content.y) + content.height);
  const Int64 frame = bottom - at.y;
  if (frame <= 0 && !force) {
    box.SetCannotPlace(0, 1);
    return box;
  }
  const Int32 h = static_cast<Int32>(std::clamp<Int64>(frame, 1, 0x3FFFFFFF));
  auto* group = NewPooledElement<MutableElementGroup>(
      ctx, nullptr, m_model, const_cast<iConstElement*>(static_cast<const iConstElement*>(m_model->FirstChild())));
  auto part = std::make_shared<AsideContent>();
  // The first piece of content goes in whatever its height: a float that
  // starts here always shows something.
  const bool more = PlaceLinkedAside(ctx, group, w, h, part->content, PaginationCtx::eForceFirst);
  DrawFloatBorder(*m_model, *part, w, h);
  PositionedFloat f;
  f.model = m_model;
  f.box = RefRect{at.x, at.y, w, h};
  f.content = std::move(part);
  CommitFloat(ctx, f);
  if (box.m_content.IsValid()) {
    const std::string tag = FloatAnchorTag(*m_model);
    box.Block().BeginStructure(StringRef(tag));
    box.Block().EndStructure(StringRef(tag));
  }
  // The float names itself as the element to go on with: when it is placed again, PlaceContent
  // sees m_rest and takes the PlaceSpanningRest path.
  if (more) {
    m_rest = group;
    box.m_flags |= OverStack;
    box.m_overstack_next = this;
  }
  return box;
}

// A box ending exactly at the bottom does not span. The bottom is that of the anchor's room or of
// the content area, whichever reaches further down, as in PlaceSpanningStart, so the float is cut
// there at the limit tested here.
bool MutableFloatingBox::SpansPages(PaginationCtx& ctx, const SimpleFloatingBox& model, const RefRect& at,
                                    const FloatAnchor& anchor) {
  PaginationContextCore& core = ctx.Core();
  // In a table cell the cell grows to its floats instead.
  if (!model.GetIsPageSpanning() || model.FirstChild() == nullptr || core.m_table_depth != 0) return false;
  const RefRect content = core.Floats().GetArea(PageArea::Content);
  const Int64 bottom = std::max<Int64>(anchor.room_bottom, static_cast<Int64>(content.y) + content.height);
  return static_cast<Int64>(at.y) + at.height > bottom;
}

// Starts a page-spanning float met in a line. The returned element holds what is left over and
// still has to be placed; null covers a float that is finished and one that was refused, so the
// caller has to look at placed.
MutableFloatingBox* MutableFloatingBox::PlaceSpanningInLine(PaginationCtx& ctx, ResultBox& parent,
                                                            const SimpleFloatingBox& model, const FloatAnchor& anchor,
                                                            bool force, bool& placed) {
  MutableFloatingBox* e = NewPooledElement<MutableFloatingBox>(ctx, nullptr, &model);
  ResultBox child(*parent.m_stream, parent);
  e->PlaceSpanningStart(ctx, child, anchor, force);
  placed = (child.m_flags & (CouldNotPlace | PaginationError)) == 0;
  const bool more = (child.m_flags & OverStack) != 0;
  // The paragraph writes the float's anchor tag with its own.
  child.DiscardContentBlock();
  return placed && more ? e : nullptr;
}

ResultBox& MutableFloatingBox::PlaceSpanningRest(PaginationCtx& ctx, ResultBox& box) {
  // PlaceContent marked the box as taking no room, but the rest stands in the flow and does.
  box.m_flags &= ~static_cast<UInt32>(ZeroSizeContent);
  iMutableElement* rest = m_rest->TryMutable();
  const Int32 width = std::max(0, ctx.AvailableLength(0));
  bool more = false;
  {
    ResultBox child(*box.m_stream, box);
    PaginationCtx c = ctx.Deeper();
    rest->PlaceOrSkip(c, child);
    if (child.m_flags & PaginationError) {
      child.DiscardContentBlock();
      box.m_flags = PaginationError;
      return box;
    }
    if (child.m_flags & CouldNotPlace) {
      child.DiscardContentBlock();
      // m_rest is left alone, so the same content is there for another try; the shortfall is
      // reported as at least 1.
      box.SetCannotPlace(0, std::max(1, child.m_shortfall[1]));
      return box;
    }
    more = (child.m_flags & OverStack) != 0;
    if (child.IsValid()) {
      const PaddingX4 e = child.Block().m_extent;
      CommitChild(child, 0, 0);
      box.Block().m_extent = PaddingX4(0, 0, width, std::max(0, Sat(static_cast<Int64>(e.up) + e.down)));
    }
  }
  if (more) {
    box.m_flags |= OverStack;
    box.m_overstack_next = this;
  } else {
    m_rest = nullptr;
  }
  return box;
}

// The order of the tests matters. A started float goes on with its rest first; inside content laid
// out aside the float is merely collected; a page-spanning one that overflows is split before the
// fit test could refuse it.
ResultBox& MutableFloatingBox::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  box.m_element = this;
  box.m_next = ConstNext();
  box.m_flags |= ZeroSizeContent;
  PaginationContextCore& core = ctx.Core();
  FloatAnchor anchor;
  // The room left in the flow serves as paragraph, line and container alike, because a float among
  // blocks has no line of its own.
  const Int32 top = Sat(static_cast<Int64>(ctx.m_ref[1]) + std::max(0, ctx.m_margins.up));
  const Int32 left = Sat(static_cast<Int64>(ctx.m_ref[0]) - ctx.m_reach.left + ctx.m_margins.left);
  const Int32 width = std::max(0, ctx.AvailableLength(0));
  const Int32 room = std::max(0, ctx.AvailableLength(1));
  anchor.paragraph = RefRect{left, top, width, room};
  anchor.line = anchor.paragraph;
  anchor.container = RefRect{left, top, width, room};
  anchor.room_bottom = Sat(static_cast<Int64>(top) + room);
  anchor.in_table_cell = core.m_table_depth > 0;
  // The rest of a float split at a page's foot flows on the next pages.
  if (m_rest != nullptr && core.m_aside_depth == 0) return PlaceSpanningRest(ctx, box);
  if (CollectNestedFloat(ctx, *m_model, anchor)) return box;
  PositionedFloat f = PositionFloat(ctx, *m_model, anchor);
  const bool force = ctx.CheckState(Direction(eDownDir), PaginationCtx::eForceFirst | PaginationCtx::eForcePlacement);
  if (SpansPages(ctx, *m_model, f.box, anchor)) return PlaceSpanningStart(ctx, box, anchor, force);
  // When forced, the float is committed although it reaches too low; one taller than the page
  // would otherwise be refused on page after page.
  if (!f.fits && !force) {
    // A box from 9000 to 11500 against a room ending at 11000 reports 501 missing.
    box.SetCannotPlace(0, Sat(static_cast<Int64>(f.box.y) + f.box.height - anchor.room_bottom + 1));
    return box;
  }
  CommitFloat(ctx, f);
  if (box.m_content.IsValid()) {
    const std::string tag = FloatAnchorTag(*m_model);
    box.Block().BeginStructure(StringRef(tag));
    box.Block().EndStructure(StringRef(tag));
  }
  return box;
}

iMutableElement* SimpleFloatingBox::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  return PooledForNode<MutableFloatingBox>(ctx, prev, this);
}

iMutableElement* SimplePositionAnchor::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  return PooledForNode<MutableImage>(ctx, prev, this);
}

iMutableElement* SimpleTransformAnchor::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  return PooledForNode<MutableImage>(ctx, prev, this);
}

iMutableElement* SimpleFixedContentElement::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  return PooledForNode<MutableImage>(ctx, prev, this);
}

// ---- Linked streams ----

namespace {

// Places the stream's content into an area of the given size outside the
// flow (under the context state bits `state`): what it draws, and whether
// content is left over.
bool PlaceLinkedAside(PaginationCtx& ctx, iMutableElement* content, Int32 width, Int32 height, ContentBufferSink& out,
                      UInt32 state) {
  // Unlike LayOutAside, this leaves the forcing to the caller's state bits: what does not fit
  // stays in content, and the caller places the same element again elsewhere.
  PaginationContextCore& core = ctx.Core();
  AsideGuard guard(core);
  PaginationCtx aside = ctx.Deeper();
  aside.SetArea(0, 0, std::max(0, width), std::max(0, height));
  aside.m_margins = PaddingX4();
  aside.m_state[0] = aside.m_state[1] = state;
  PromiseStream store(&out, nullptr);
  bool more = false;
  {
    ResultBox top(store, &out);
    ResultBox child(store, top);
    content->PlaceOrSkip(aside, child);
    // A box without content counts as unfinished unless it is marked zero-size, which means there
    // was nothing to draw.
    more = (child.m_flags & (OverStack | CouldNotPlace)) != 0 ||
           ((child.m_flags & NoContent) && !(child.m_flags & ZeroSizeContent));
    if (child.IsValid() && !(child.m_flags & (PaginationError | CouldNotPlace))) {
      CommitChild(child, 0, 0);
    } else if (child.IsValid()) {
      child.DiscardContentBlock();
    }
    top.FinalizeContent(false);
    top.ReleaseContentBlock();
  }
  return more;
}

void WarnLinked(PaginationCtx& ctx, const std::string& text) {
  if (ConversionRunInfo* info = ctx.Core().m_run_info) info->AddWarningOnce(text);
}

}  // namespace

MutableIndirectContentStream::MutableIndirectContentStream(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                                           const IndirectContentStream* model)
    : iMutableElement(pool, ctx, prev, model), m_model(model) {}

iMutableElement* MutableIndirectContentStream::Clone(PaginationCtx& ctx, iMutableElement* prev) {
  auto* copy = NewPooledElement<MutableIndirectContentStream>(ctx, prev, m_model);
  copy->SetSibling(ConstNext());
  return copy;
}

// The frames of a stream share the head's content through one LinkedStream record. A frame whose
// predecessors are filled takes the next piece in the flow; one reached too early notes its area
// and waits for a later call to fill it.
ResultBox& MutableIndirectContentStream::PlaceContent(PaginationCtx& ctx, ResultBox& box) {
  box.m_element = this;
  box.m_next = ConstNext();
  PaginationContextCore& core = ctx.Core();
  const IndirectContentStream* head = m_model->GetHead();
  if (core.m_aside_depth > 0 || head->FirstChild() == nullptr) {
    box.m_flags |= ZeroSizeContent;
    return box;
  }
  FloatManager& fm = core.Floats();
  LinkedStream& link = fm.Link(head);
  link.stream = head->GetStreamIndex();
  // The first frame reached builds the group; later frames go on with the same one, since it holds
  // what is still to be placed.
  if (link.content == nullptr) {
    link.content = NewPooledElement<MutableElementGroup>(
        ctx, nullptr, head, const_cast<iConstElement*>(static_cast<const iConstElement*>(head->FirstChild())));
  }
  // The list size and the order come from the model and are forced into range: order 9 in a list
  // of 3 uses the last slot, 2.
  const size_t n = static_cast<size_t>(std::clamp(head->GetListSize(), 1, 4096));
  if (link.slots.size() < n) link.slots.resize(n);
  const size_t k = std::min(static_cast<size_t>(std::max(0, m_model->GetListOrder())), n - 1);
  LinkedStream::Slot& slot = link.slots[k];
  if (slot.placed || slot.waiting) {
    box.m_flags |= ZeroSizeContent;
    return box;
  }
  const Int32 width = std::max(0, ctx.AvailableLength(0));
  const Int32 height = std::max(0, ctx.AvailableLength(1));
  slot.page = core.m_page_counter;
  slot.area = RefRect{Sat(static_cast<Int64>(ctx.m_ref[0]) - ctx.m_reach.left + ctx.m_margins.left),
                      Sat(static_cast<Int64>(ctx.m_ref[1]) + std::max(0, ctx.m_margins.up)), width, height};
  for (size_t i = 0; i < k; ++i) {
    if (!link.slots[i].placed) {
      // An earlier place is still empty: this one is filled after it. The
      // page gets a deferred place (a kind-2 layout record) that the
      // output fills when the content arrives, maybe pages later.
      slot.waiting = true;
      if (slot.deferred < 0) slot.deferred = fm.NextDeferredId();
      // The same id fills both halves of the word: id 5 gives 0x0000000500000005.
      const UInt64 word = (static_cast<UInt64>(static_cast<UInt32>(slot.deferred)) << 32) |
                          static_cast<UInt32>(slot.deferred);
      FloatDrawing marker;
      // Packs bit 31, 16 bits of stream number and 12 bits of slot index: stream 3, slot 2 gives
      // 0x80003002. Twelve bits are enough for the 4096 slots allowed above.
      marker.id = static_cast<UInt32>(0x80000000u | (static_cast<UInt32>(link.stream & 0xFFFF) << 12) | (k & 0xFFF));
      marker.content.OnLayoutRecord(MakeInternalData(2, word, word));
      fm.AddDrawing(std::move(marker));
      box.m_flags |= ZeroSizeContent;
      return box;
    }
  }
  bool more = false;
  {
    ResultBox child(*box.m_stream, box);
    PaginationCtx c = ctx.Deeper();
    link.content->PlaceOrSkip(c, child);
    more = (child.m_flags & OverStack) != 0 || (child.m_flags & CouldNotPlace) != 0;
    if (child.IsValid() && !(child.m_flags & (PaginationError | CouldNotPlace))) {
      const PaddingX4 e = child.Block().m_extent;
      CommitChild(child, 0, 0);
      box.Block().m_extent = PaddingX4(0, 0, width, std::clamp(Sat(static_cast<Int64>(e.up) + e.down), 0, height));
    } else {
      if (child.IsValid()) child.DiscardContentBlock();
      box.m_flags |= ZeroSizeContent;
    }
  }
  // Set even when nothing could be placed, since an unfilled slot would keep later frames waiting.
  slot.placed = true;
  // Places reached earlier wait for this one: they are filled now, on the
  // page where they stand.
  for (size_t j = k + 1; j < n && more; ++j) {
    LinkedStream::Slot& later = link.slots[j];
    if (!later.waiting) break;
    later.waiting = false;
    later.placed = true;
    FloatDrawing d;
    if (later.page != core.m_page_counter) {
      // Its page is written: the content goes to the deferred place.
      d.deferred = later.deferred;
      d.stream = link.stream;
    }
    d.id = static_cast<UInt32>(0x80000000u | (static_cast<UInt32>(link.stream & 0xFFFF) << 12) | (j & 0xFFF));
    d.x = later.area.x;
    d.y = later.area.y;
    // State 0 forces nothing: a frame too small for the next piece stays empty and the piece goes
    // to the frame after it.
    more = PlaceLinkedAside(ctx, link.content, later.area.width, later.area.height, d.content, 0);
    fm.AddDrawing(std::move(d));
  }
  bool all = true;
  for (const LinkedStream::Slot& s : link.slots) all = all && s.placed;
  // Once the last slot is filled nothing can take more content, so leftovers are reported. The
  // message reads link.stream and is built before DropLink gives the record up.
  if (all) {
    if (more) {
      WarnLinked(ctx, "The content of linked stream " + std::to_string(link.stream) +
                          " is longer than its frames: the rest is not shown");
    }
    fm.DropLink(head);
  }
  return box;
}

iMutableElement* IndirectContentStream::AsMutable(iMutableElement* prev, PaginationCtx& ctx) {
  return PooledForNode<MutableIndirectContentStream>(ctx, prev, this);
}

}  // namespace Layout
}  // namespace kyv
