#pragma once
// Shadings as per-pixel paints: function-based, axial and radial shadings are
// computed per pixel from a colour ramp or the function; mesh and patch
// shadings are scan-converted as Gouraud triangles into a device-resolution
// buffer over the area to be painted, which then serves as the paint.
#include <memory>
#include <string>
#include <vector>

#include "Common/ColorPoint.h"
#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "PDF/ColorSpace.h"
#include "PDF/Render/PaintSource.h"
#include "PDF/Render/Rasterizer.h"

namespace kyv {
namespace CMS {
class ColorTransform;
}
namespace PDF {
class Shading;
namespace Shd {
class ShadingImpl;
}
namespace Render {

// Which part of a Separation or DeviceN colour a shading paint gives in
// separations: the whole colour converted (kComposite), only its process
// colorants as C, M, Y, K (kProcessInks), or the tint of component n (n >= 0)
// in the first byte.
constexpr Int32 kComposite = -2;
constexpr Int32 kProcessInks = -1;

// Converts colours of one colour space into colour bytes of a surface kind
// (B, G, R, 255 or C, M, Y, K). Spaces the colour subsystem cannot convert
// are read as the device space of their component count.
class DeviceColorConverter {
public:
  DeviceColorConverter(const ColorSpace& cs, SurfaceKind kind, Int32 separation = kComposite);
  void Convert(const ColorPoint& in, int comps, UChar out[4]) const;

private:
  ColorSpace m_cs;
  SurfaceKind m_kind;
  Int32 m_family;
  Int32 m_separation;
  // For kProcessInks: the process channel of each component, or -1.
  std::vector<Int32> m_process;
  // Device CMYK to an RGB surface: the transform the space converts each
  // colour through, fetched once for the paint instead of at every pixel
  // (null where the space converts by its formulas).
  std::shared_ptr<CMS::ColorTransform> m_cmyk_to_rgb;
};

// The device box of a path's points (curve control points bound the
// curve), grown by `grow` pixels and cut to `clip`; empty for an empty path.
kyv::PDF::Rect DeviceBox(const PathData& path, const Common::Matrix2D& ctm, double grow, const kyv::PDF::Rect& clip);

// Bytes of a device colour for a surface kind, as Convert gives them.
void DeviceColorBytes(const DeviceColor& color, SurfaceKind kind, UChar out[4]);

// What a shading paint is made with.
struct ShadingPaintSetup {
  Common::Matrix2D mtx;        // shading space to device pixels
  kyv::PDF::Rect area;         // device box that will be painted, normalised
  SurfaceKind kind = SurfaceKind::kBGRA;
  bool anti_alias = true;
  bool use_background = false;  // shading patterns paint the Background where the shading does not
  // Separations: the page's spot planes (borrowed; null for none). A
  // shading whose colorants include spot inks paints their tints into
  // planes the paint carries, and only its process colorants as ink.
  SpotPlanes* spots = nullptr;
  Int32 separation = kComposite;  // set by MakeShadingPaint for its passes
};

// The paint of `shading`, or null when it paints nothing (a degenerate
// matrix or radial shading, an empty area). Errors of the smooth kinds
// (unreadable coordinates or functions) throw; errors of mesh kinds are
// appended to `errors` ("Error: Rendering Gouraud Shading: ..." or
// "shading error: ...") and what was drawn before them stays.
std::unique_ptr<PaintSource> MakeShadingPaint(Shd::ShadingImpl& shading, const ShadingPaintSetup& setup,
                                              std::string& errors);

// The ink channels (bit 0 cyan .. bit 3 black) a paint in `cs` leaves when
// it overprints: those a Separation or DeviceN space of process colorants
// does not name; 0 for every other space (a spot colorant goes through its
// alternate and sets them all).
UChar ProcessOverprintKeep(const ColorSpace& cs);

// Stands between a shading's paint and the surface it fills (content drawn
// twice serves the second drawing the first one's spans).
class ShadingPaintFilter {
public:
  virtual ~ShadingPaintFilter() = default;
  // The paint to fill with, given the one made (which it may keep and use).
  virtual std::unique_ptr<PaintSource> Filter(std::unique_ptr<PaintSource> made) = 0;
};

// The sh operator: paints `shading` under `mtx` (shading space to device)
// within the surface's clip and the shading's BBox. Errors go to `errors`,
// one line each; the page goes on.
// With `shape`, only the inside of that path (through `shape_ctm`) is
// painted. With `filter`, the paint goes through it first.
void DrawShading(Surface& surface, const Shading& shading, const Common::Matrix2D& mtx, std::string& errors,
                 const PathData* shape = nullptr, const Common::Matrix2D& shape_ctm = Common::Matrix2D(),
                 FillRule shape_rule = FillRule::kNonZero, ShadingPaintFilter* filter = nullptr);

// The largest area (pixels) a mesh shading is scan-converted over.
constexpr UInt64 kMaxMeshBufferPixels = UInt64(1) << 26;

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
