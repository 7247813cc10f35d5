#pragma once
// Tiling patterns as per-pixel paints. One period of the pattern is drawn
// into a tile at device resolution and repeated by wrapping the device
// pixel's position in the tile, so the cell content runs once per cell of
// one tile. Along an axis whose cells are under a pixel, one period is drawn
// a few pixels wide and averaged, so that the draws do not grow as the page
// shrinks. Patterns whose step exceeds the device, or whose tile would be
// too large, are drawn cell by cell into a buffer over the painted area.
#include <functional>
#include <memory>
#include <string>

#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "PDF/Render/PaintSource.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {
class PatternColor;
namespace Render {
struct InkAlpha;

// Draws one pattern cell onto `target`: `cell_mtx` maps pattern space (the
// cell's content space) to the target's pixels. The target's clip is the
// cell's BBox already. With `ink_alpha` (CMYK only) the cells paint over
// nothing and keep their alpha in it, as an isolated group's content does.
using TileCellDrawer = std::function<void(Surface& target, const Common::Matrix2D& cell_mtx, InkAlpha* ink_alpha)>;

struct TilingSetup {
  Common::Matrix2D mtx;            // pattern space to device pixels
  kyv::PDF::Rect area;             // device box to be painted, normalised
  SurfaceKind kind = SurfaceKind::kBGRA;
  bool anti_alias = true;
  UInt32 device_width = 0;         // the page buffer's size
  UInt32 device_height = 0;
  // Separations: the page's spot planes (borrowed; null for none). The
  // tile then gets planes of its own, which the paint carries.
  const SpotPlanes* spots = nullptr;
  // The cells may paint in a blend mode other than Normal. On ink they are
  // then drawn once with an alpha of their own: the two draws over no ink
  // and full ink that otherwise give it blend with those backdrops.
  bool blends = false;
};

// Whether a tiling pattern's cells may paint in a blend mode other than
// Normal, through its resources or what they use.
bool CellsMayBlend(SDF::Obj* pattern);

// Limits: cells drawn for one fill, and pixels of a tile or cell buffer.
constexpr UInt64 kMaxPatternCells = 65536;
constexpr UInt64 kMaxTilePixels = UInt64(1) << 24;

// The paint of a tiling pattern, or null when it paints nothing (zero box or
// step, steps under 0.01 pixel). Throws "too many cells in pattern" when one
// fill would need kMaxPatternCells cells or more, and when `cells_left` (a
// budget shared by the page, decreased per cell drawn) runs out.
std::unique_ptr<PaintSource> MakeTilingPaint(const PatternColor& pattern, const TilingSetup& setup,
                                             const TileCellDrawer& draw, UInt64& cells_left);

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
