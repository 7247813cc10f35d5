#pragma once
// The clip in force while a page is drawn: a region in device pixels that
// every paint is limited by, and a stack of such regions that follows the
// graphics-state saves and restores of the content.
//
// A region is a box of whole pixels and, unless the clip is exactly that box,
// an 8-bit coverage mask over the box (anti-aliased edges). Regions never
// change once made, so a saved level shares its region with the level above
// it until a clip path narrows that one. A mask is made when it is first
// read, so a clip that nothing is drawn under costs only its box. A mask is
// kept as one row pointer per box row: rows equal to the one above share its
// bytes (the inside of a rectangle, rows outside the shape), a box cut from
// a mask points into that mask's rows, and a mask that turns out full
// everywhere is dropped for its box.
#include <memory>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/Types.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace PDF {
namespace Render {

class ClipMaskShelf;
class KeptClips;

class ClipRegion {
public:
  // The box [x0, x1) x [y0, y1) with full coverage; an inverted box is empty.
  static std::shared_ptr<const ClipRegion> Box(Int32 x0, Int32 y0, Int32 x1, Int32 y1);

  Int32 X0() const { return m_x0; }
  Int32 Y0() const { return m_y0; }
  Int32 X1() const { return m_x1; }
  Int32 Y1() const { return m_y1; }
  // Nothing shows through.
  bool Empty() const { return m_x1 <= m_x0 || m_y1 <= m_y0; }
  // Full coverage everywhere inside the box, none outside.
  bool IsBox() const { return !m_pending && m_rows.empty(); }
  // True once a clip path has narrowed the page's own box.
  bool Clipped() const { return m_clipped; }
  // The device box of the geometry that made the clip, before it was
  // rounded to pixels: thin shapes are aligned to its edges.
  const double* Exact() const { return m_exact; }

  // The coverage bytes of device row y from X0(), or null for a box clip
  // (and for rows outside the box).
  const UChar* Row(Int32 y) const;
  // The coverage (0..255) of one device pixel.
  UChar CoverAt(Int32 x, Int32 y) const;
  // Multiplies covers[0 .. len) of device row y, starting at column x, by
  // the clip's coverage. Pixels outside the box get 0.
  void Apply(Int32 y, Int32 x, Int32 len, UChar* covers) const;

private:
  friend class ClipStack;
  // The shelf keeps masks' row stores.
  friend class ClipMaskShelf;
  // Makes the mask of a pending clip path.
  void Resolve() const;

  Int32 m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0;
  double m_exact[4] = {0, 0, 0, 0};
  bool m_clipped = false;
  // Holds the bytes of mask rows; shared by the regions whose rows point
  // into it.
  struct RowStore;
  // The coverage of each row of the box, x1 - x0 bytes from X0(), in
  // `m_store`; empty for a box.
  mutable std::vector<const UChar*> m_rows;
  mutable std::shared_ptr<const RowStore> m_store;
  // The region was made as a mask (pending, cut from a mask or made from a
  // path), even if it has since been found to be its box: the budget counts
  // it at its full size, so that which clips fit does not depend on what
  // their masks hold.
  bool m_masked = false;
  // A clip path not yet made into the mask: the parent region it narrows
  // and the flattened path in device pixels.
  mutable bool m_pending = false;
  mutable std::shared_ptr<const ClipRegion> m_parent;
  mutable std::vector<UChar> m_ops;
  mutable std::vector<double> m_pts;
  // Pending regions in the chain this one ends (itself included); the
  // chain is made into masks before it grows long, so that neither making
  // nor freeing it goes deep.
  size_t m_chain = 0;
  // A digest of the device path and fill rule that made this region (0 for
  // none): clipping again by the same path changes nothing.
  UInt64 m_digest = 0;
  // A digest of everything that makes the region's coverage: the page box,
  // then each clip path and box down to this region. Regions of one lineage
  // cover alike, whichever stack made them.
  UInt64 m_lineage = 0;
  // Where a pending mask looks for one made before, and leaves its own.
  mutable std::shared_ptr<ClipMaskShelf> m_shelf;
  bool m_even_odd = false;
  bool m_anti_alias = true;
};

class ClipStack {
public:
  // Starts a page: one level, the whole surface.
  void Reset(UInt32 width, UInt32 height, bool anti_alias);

  // Graphics-state save and restore. A restore without its save keeps the
  // bottom level.
  void Save();
  void Restore();
  size_t Depth() const { return m_levels.size(); }
  // Pops levels until `depth` remain (at least one).
  void RestoreTo(size_t depth);

  // Intersects the current level's clip with the inside of `path` taken
  // through `ctm` into device pixels. A path that is an axis-aligned
  // rectangle on whole pixels stays a box; anything else becomes a mask.
  // A path with no area, or with coordinates that are not finite, leaves
  // nothing visible.
  void Intersect(const PathData& path, const Common::Matrix2D& ctm, FillRule rule);

  const std::shared_ptr<const ClipRegion>& Current() const { return m_levels.back(); }

  // The bytes that the masks of all levels together may take (Reset sets a
  // default from the surface size). A clip that would go beyond keeps only
  // its box, so that deeply nested clips cannot take memory without bound.
  void SetMaskBudget(size_t bytes) { m_budget = bytes; }

  // Content drawn more than once (a group drawn over no ink and over full
  // ink) makes the same clips each time: stacks that share a shelf make each
  // mask once and take it again wherever it is made the same way.
  static std::shared_ptr<ClipMaskShelf> NewMaskShelf();
  void SetMaskShelf(std::shared_ptr<ClipMaskShelf> shelf) { m_shelf = std::move(shelf); }
  const std::shared_ptr<ClipMaskShelf>& MaskShelf() const { return m_shelf; }
  // The masks a shelf holds.
  static size_t ShelvedMasksForTesting(const ClipMaskShelf& shelf);
  // Gives every path of the calling thread this digest (0: their own), so
  // that tests can make paths collide.
  static void SetPathDigestForTesting(UInt64 digest);

  // Content drawn twice makes the same clips in the same order: the first
  // drawing's stack keeps each clip's path and the region it made, and the
  // second's (`replay`) takes that region again where the path, its matrix
  // and rule and the region it narrows are the same, without taking the
  // path to the device again. Null: every clip is made. What the clips hold
  // is at most `max_bytes`, and is counted in `page_bytes` (when given),
  // which it keeps at most `page_limit`.
  static constexpr size_t kMaxKeptClipBytes = size_t(16) << 20;
  static std::shared_ptr<KeptClips> NewKeptClips(std::shared_ptr<size_t> page_bytes = nullptr,
                                                 size_t page_limit = 0, size_t max_bytes = kMaxKeptClipBytes);
  // The clips a first drawing kept, for tests.
  static size_t KeptClipCountForTesting(const KeptClips& kept);
  void KeepClips(std::shared_ptr<KeptClips> kept, bool replay);
  // Clips the calling thread took again, for tests.
  static UInt64 ClipsTakenForTesting();

private:
  void IntersectNow(const PathData& path, const Common::Matrix2D& ctm, FillRule rule);
  // The mask bytes the levels hold or will hold.
  size_t MaskBytes() const;

  std::vector<std::shared_ptr<const ClipRegion>> m_levels;
  bool m_anti_alias = true;
  size_t m_budget = 0;
  std::shared_ptr<ClipMaskShelf> m_shelf;
  std::shared_ptr<KeptClips> m_kept;
  bool m_replay = false;
};

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
