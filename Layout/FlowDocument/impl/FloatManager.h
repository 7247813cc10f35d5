#pragma once
// The page's floats: the obstructions lines wrap around, their free
// intervals and edges, the coarse raster that tells whether content
// touches one, the areas floats are positioned against, the drawings of
// the floats placed, and the rule that decides when a page whose floats
// moved must be placed again (at most kMaxPageAttempts times).
#include <map>
#include <memory>
#include <vector>

#include "Layout/FlowDocument/PaddingX4.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"
#include "Layout/FlowDocument/impl/ContentStream/FloatRaster.h"
#include "Layout/FlowDocument/impl/iFloatManager.h"

namespace kyv {
namespace Layout {

class FloatFilteringBuffer;
class iMutableElement;
class PaginationCtx;

// A linked stream's progress: its content (placed again, it goes on where
// it stopped) and its slots, each placed once, in order.
struct LinkedStream {
  struct Slot {
    bool placed = false;
    // Reached before a slot ahead of it was filled: filled later, at its
    // recorded place, when that is on the same page.
    bool waiting = false;
    Int32 page = 0;
    RefRect area{0, 0, 0, 0};
    // The deferred place written on an earlier page for this slot; -1 none.
    Int32 deferred = -1;
  };
  iMutableElement* content = nullptr;
  std::vector<Slot> slots;
  Int32 stream = 0;
};

// A float as the text sees it, in page coordinates (1/40 pt, y down).
struct FloatShape {
  UInt32 id = SimpleFloatingBox::kNoIdentifier;
  RefRect box{0, 0, 0, 0};
  // Kept free around the box (left, up, right, down).
  PaddingX4 distance;
  Int32 mode = SpaceFillingAround;
  // The outline text wraps in the "through" and "tight" modes, in page
  // coordinates; empty: the box. "Through" lets text into the outline's
  // hollows, "tight" keeps to its outer sides.
  std::vector<PolygonVertex> outline;
  // The side text takes beside the float (FloatWrapSide): the other side
  // of the band is blocked too.
  UInt8 side = FloatWrapBothSides;
  bool SameAs(const FloatShape& o) const {
    return id == o.id && box.x == o.box.x && box.y == o.box.y && box.width == o.box.width &&
           box.height == o.box.height && mode == o.mode && outline == o.outline && side == o.side;
  }
};

struct FreeInterval {
  Int32 start = 0;
  Int32 width = 0;
  Int32 End() const { return static_cast<Int32>(std::min<Int64>(static_cast<Int64>(start) + width, 0x7FFFFFFF)); }
  friend bool operator==(const FreeInterval&, const FreeInterval&) = default;
};

// A float's content recorded for the page, drawn at (x, y).
struct FloatDrawing {
  UInt32 id = SimpleFloatingBox::kNoIdentifier;
  Int32 x = 0;
  Int32 y = 0;
  bool behind = false;
  Int32 z = 0;
  // Content of a place written on an earlier page (its deferred number),
  // given to the output on its own rather than drawn on this page; -1 for
  // a drawing of this page. `stream` names the linked stream it belongs to.
  Int32 deferred = -1;
  Int32 stream = 0;
  // Whether the float pushes text aside, and its box's height.
  bool obstructs = false;
  Int32 height = 0;
  ContentBufferSink content;
};

class FloatManager : public iFloatManager {
public:
  // Attempts of one page before its last layout is kept.
  static constexpr Int32 kMaxPageAttempts = 24;
  // Free intervals narrower than this (18 pt) take no text.
  static constexpr Int32 kMinInterval = 720;
  // How far a line blocked beside an outline moves down before it asks
  // again (2 pt, or a 64th of a taller float's height): an outline's width
  // changes between its vertices.
  static constexpr Int32 kOutlineStep = 80;
  static constexpr Int32 kOutlineStepsPerFloat = 64;
  // Outlines with more vertices than this wrap as their box: every line
  // beside a float walks its outline's edges.
  static constexpr size_t kMaxOutlineVertices = 1024;
  // Raster units per 1/40 pt: a cell is a quarter point.
  static constexpr double kRasterScale = 0.1;

  FloatManager();
  ~FloatManager() override;

  // A new page: no floats, first attempt.
  void BeginPage(Int32 width, Int32 height);
  Int32 PageWidth() const { return m_page[0]; }
  Int32 PageHeight() const { return m_page[1]; }
  // Floats registered until the next call are fixed for the page (headers
  // and footers are placed once), not compared between attempts.
  void FixRegistered();

  // An obstruction of the current attempt (replaces an earlier one of the
  // same identifier). A float of mode "none" takes no room and is not kept;
  // an outline over kMaxOutlineVertices is dropped for the box.
  void RegisterFloat(FloatShape shape);
  // A float's content for the page (replaces the drawing of the same float
  // placed before in the attempt).
  void AddDrawing(FloatDrawing drawing);
  std::vector<FloatDrawing>& Drawings() { return m_drawings; }
  // The obstructions the text sees now.
  std::vector<const FloatShape*> ActiveFloats() const;
  // Whether a float of the attempt wraps text around its outline.
  bool HasOutlines() const;
  bool HasFloats() const { return !m_fixed.empty() || !m_current.empty() || !m_known.empty(); }

  // The free intervals of [left, right) in the band [top, bottom), at least
  // kMinInterval wide, in order.
  // Floats whose identifiers `ignore` holds (sorted) take no room.
  std::vector<FreeInterval> FreeIntervals(Int32 top, Int32 bottom, Int32 left, Int32 right,
                                          const std::vector<UInt32>* ignore = nullptr) const;
  // The nearest position below `y` where an obstruction reaching into
  // [left, right) ends (beside an outline, a short step lower, where its
  // width may have changed); -1 when none does.
  // Without `outline_steps`, outlines count as their boxes.
  Int32 NextFloatEdge(Int32 y, Int32 left, Int32 right, bool outline_steps = true,
                      const std::vector<UInt32>* ignore = nullptr) const;
  // Below every obstruction of [left, right) that covers the band
  // [top, bottom): the position where the band is clear (top when it is).
  // `side`: 0 every float, 1 floats at the left of `at`, 2 at its right.
  Int32 ClearBelow(Int32 top, Int32 bottom, Int32 left, Int32 right, Int32 side = 0, Int32 at = 0) const;

  // Whether the attempt placed every float where the attempt started from;
  // also true once the page had kMaxPageAttempts attempts, and as soon as
  // the attempts are seen to go round in a cycle at the attempt that lays
  // the page out as the last allowed attempt would.
  bool IsPageFinal() const;
  // Prepares another attempt of the page: the floats of this attempt are
  // the obstructions the next one starts from. `same_rules` false: the page
  // is placed under other conditions (room kept for notes), so earlier
  // attempts say nothing about the next ones.
  void RetryPage(Int32 width, Int32 height, bool same_rules = true);
  Int32 Attempt() const { return m_attempt; }

  // Rectangles of the page areas floats refer to, kept per attempt.
  void SetArea(UInt32 area, const RefRect& rect) {
    if (area < kNumAreas) m_areas[area] = rect, m_has_area[area] = true;
  }
  // The area's rectangle, the page's when it was not set.
  RefRect GetArea(UInt32 area) const;
  // A manager that lays out the floats of one table cell: its page area is
  // the cell's box, its content, column and paragraph areas the cell's
  // content (SetArea), and the margins are the cell's padding strips.
  // `depth`: 1 for a cell on the page, one more for each cell with floats
  // it stands in; 0 for the page's own manager.
  void SetCellDepth(Int32 depth) { m_cell_depth = depth; }
  Int32 CellDepth() const { return m_cell_depth; }
  bool ForCell() const { return m_cell_depth > 0; }
  // Hands the linked streams (and the numbering of deferred places) over
  // to `other`: they outlive the cell whose manager stands in for a while.
  void MoveLinksTo(FloatManager& other) {
    other.m_links = std::move(m_links);
    m_links.clear();
    other.m_next_deferred = m_next_deferred;
  }

  // ---- Linked streams (they outlive pages) ----
  LinkedStream* FindLink(const void* head) {
    auto it = m_links.find(head);
    return it != m_links.end() ? &it->second : nullptr;
  }
  LinkedStream& Link(const void* head) { return m_links[head]; }
  void DropLink(const void* head) { m_links.erase(head); }
  // Numbers of deferred places, unique in a pagination run.
  Int32 NextDeferredId() { return m_next_deferred < 0x7FFFFFFF ? m_next_deferred++ : m_next_deferred; }
  // A copy whose contents are clones, to go back to when a page is placed
  // again; and the way back.
  std::map<const void*, LinkedStream> SaveLinks(PaginationCtx& ctx) const;
  void RestoreLinks(const std::map<const void*, LinkedStream>& saved, PaginationCtx& ctx);
  // Keeps the streams' contents through the end-of-page sweep.
  void KeepLinksAlive() const;

  // ---- The raster ----
  // Its size in cells for the page held (a power of two each way).
  Int32 RasterWidth() const;
  Int32 RasterHeight() const;
  // The raster for the page size held and the floats of the attempt.
  void InitRaster();
  const FloatRaster* Raster() const { return m_raster.get(); }

  // ---- iFloatManager ----
  bool FloatsActive() const override { return HasFloats(); }
  UInt32 GetFlags() const override { return m_flags; }
  void SetFlags(UInt32 flags) override { m_flags = flags; }
  Int32 NumChanges() const override { return m_changes; }
  void RefreshRasters() override;
  void AddContentBox(const RefRect& box) override { m_content_boxes.push_back(box); }
  bool RasterOccupied(const RefRect& box) override { return HasFloatRasterIntersection(box); }
  bool HasFloatRasterIntersection(const RefRect& box) override;
  void RaiseNesting() override { ++m_nesting; }
  void LowerNesting() override { m_nesting = std::max(0, m_nesting - 1); }
  void AddPlacedObstruction(Int32 id) override { m_placed_ids.push_back(id); }
  bool DepthLevelPassThrough() const override { return true; }
  FloatFilteringBuffer& MainBuffer() override;

  // The box of a shape grown by its distance and clipped to the page grown
  // by the same distance (hostile positions never size anything).
  RefRect ClippedExtent(const FloatShape& s) const;

private:
  static constexpr UInt32 kNumAreas = 14;
  // Blocked parts of the band by one shape, in order: false when it blocks
  // nothing.
  bool BlockedSpans(const FloatShape& s, Int32 top, Int32 bottom, std::vector<std::pair<Int64, Int64>>& spans) const;

  Int32 m_page[2] = {0, 0};
  std::vector<FloatShape> m_fixed;
  std::vector<FloatShape> m_known;
  std::vector<FloatShape> m_current;
  // The floats each attempt of the page started from, oldest first (the
  // last is m_known), with an order-free digest of each.
  std::vector<std::vector<FloatShape>> m_history;
  std::vector<UInt64> m_history_digest;
  std::vector<FloatDrawing> m_drawings;
  size_t m_fixed_drawings = 0;
  Int32 m_attempt = 1;
  UInt32 m_flags = 0;
  Int32 m_changes = 0;
  Int32 m_nesting = 0;
  std::vector<RefRect> m_content_boxes;
  std::vector<Int32> m_placed_ids;
  RefRect m_areas[kNumAreas] = {};
  bool m_has_area[kNumAreas] = {};
  std::unique_ptr<FloatRaster> m_raster;
  double m_raster_scale = kRasterScale;
  std::unique_ptr<FloatFilteringBuffer> m_main_buffer;
  std::map<const void*, LinkedStream> m_links;
  Int32 m_next_deferred = 0;
  Int32 m_cell_depth = 0;
};

}  // namespace Layout
}  // namespace kyv
