#pragma once
// Shadings as per-pixel paints: function-based, axial and radial shadings are
// computed per pixel from a colour ramp or the function; mesh and patch
// shadings are scan-converted as Gouraud triangles into a device-resolution
// buffer over the area to be painted, which then serves as the paint.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/ColorPoint.h"
#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "PDF/ColorSpace.h"
#include "PDF/Function/Function.h"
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
  // A Separation over device CMYK on an RGB surface: its tint transform and
  // alternate, the CMYK then through `m_cmyk_to_rgb`.
  Function m_tint;
  ColorSpace m_tint_alternate;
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
// The paints MakeShadingPaint made on the calling thread, for tests.
UInt64 ShadingPaintsMadeForTesting();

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
  // The same, the paint made by `make` (null: nothing is painted); a filter
  // that may serve the fill without it makes it only once it needs it.
  // `make` lasts as long as the fill.
  virtual std::unique_ptr<PaintSource> FilterMade(const std::function<std::unique_ptr<PaintSource>()>& make) {
    std::unique_ptr<PaintSource> made = make();
    return made ? Filter(std::move(made)) : nullptr;
  }
};

// Colour ramps of axial and radial shadings kept while a page is drawn and
// shared by the paints made on this thread meanwhile: a page often paints
// one shading in hundreds of small pieces (the steps of a soft edge, content
// drawn twice), and each paint would convert the same entries through the
// shading's functions again. A ramp is kept per shading, step count, surface
// kind, colour part and colour-management epoch, filled as paints use it,
// within kMaxRamps and kMaxBytes, the bytes the shading holds counted with
// its ramp: a shading whose ramp is kept stays alive with it. Outside a
// scope every paint has a ramp of its own. Scopes nest: the innermost
// serves.
class ShadingRampScope {
public:
  static constexpr size_t kMaxRamps = 256;
  static constexpr size_t kMaxBytes = size_t(4) << 20;
  struct Ramp;
  class Store;
  ShadingRampScope();
  ~ShadingRampScope();
  ShadingRampScope(const ShadingRampScope&) = delete;
  ShadingRampScope& operator=(const ShadingRampScope&) = delete;
  // The calling thread's innermost store, or null.
  static Store* Current() noexcept;
  // The ramps the calling thread's innermost scope keeps, and their bytes.
  static size_t RampsForTesting();
  static size_t BytesForTesting();

private:
  std::unique_ptr<Store> m_store;
  Store* m_outer;
};

// The sh operator: paints `shading` under `mtx` (shading space to device)
// within the surface's clip and the shading's BBox. Errors go to `errors`,
// one line each; the page goes on.
// With `shape`, only the inside of that path (through `shape_ctm`) is
// painted. With `filter`, the paint goes through it first.
void DrawShading(Surface& surface, const Shading& shading, const Common::Matrix2D& mtx, std::string& errors,
                 const PathData* shape = nullptr, const Common::Matrix2D& shape_ctm = Common::Matrix2D(),
                 FillRule shape_rule = FillRule::kNonZero, ShadingPaintFilter* filter = nullptr);

// What the triangles of one mesh pass covered, pixel by pixel, with the
// corner weights found there. The parts of one colour in separations paint
// the same triangles in turn: the passes after the first blend their own
// colours with these instead of scan-converting again. A triangle is taken
// from here only when its corners lie where they lay when it was kept.
class MeshCoverage {
public:
  // Past this many bytes nothing is kept and every pass scan-converts.
  static constexpr size_t kMaxBytes = size_t(16) << 20;

  explicit MeshCoverage(size_t max_bytes = kMaxBytes) : m_max_bytes(max_bytes) {}
  ~MeshCoverage();
  MeshCoverage(const MeshCoverage&) = delete;
  MeshCoverage& operator=(const MeshCoverage&) = delete;

  struct Covered {
    UInt32 pixel;  // y * width + x
    UInt32 cover;
    double w1, w2;
  };
  struct Kept {
    double pos[6];
    size_t first;  // its first entry in `pixels`
  };

  // A pass over a buffer box: the first one keeps, later ones over the same
  // box take. Returns whether this pass takes.
  bool BeginPass(Int32 x0, Int32 y0, Int32 w, Int32 h, bool anti_alias) {
    m_next = 0;
    if (!m_started) {
      m_started = true;
      m_box[0] = x0;
      m_box[1] = y0;
      m_box[2] = w;
      m_box[3] = h;
      m_anti_alias = anti_alias;
      m_keeping = true;
      m_taking = false;
      return false;
    }
    m_keeping = false;
    m_taking = !m_dropped && x0 == m_box[0] && y0 == m_box[1] && w == m_box[2] && h == m_box[3] &&
               anti_alias == m_anti_alias;
    return m_taking;
  }
  bool Keeping() const { return m_keeping; }
  // Whether the recorded coverage went past its bytes and was let go.
  bool Dropped() const { return m_dropped; }
  bool Taking() const { return m_taking; }

  void Keep(const double pos[6]) {
    Kept k;
    std::copy(pos, pos + 6, k.pos);
    k.first = pixels.size();
    if (!Room(sizeof(Kept))) return;
    triangles.push_back(k);
  }
  void Add(UInt32 pixel, unsigned cover, double w1, double w2) {
    if (!m_keeping || !Room(sizeof(Covered))) return;
    pixels.push_back(Covered{pixel, cover, w1, w2});
  }

  // The entries of the next triangle when its corners are those kept, else
  // null (and nothing more is taken in this pass).
  const Covered* Take(const double pos[6], size_t& count) {
    if (m_next >= triangles.size() || std::memcmp(triangles[m_next].pos, pos, sizeof(double) * 6) != 0) {
      m_taking = false;
      return nullptr;
    }
    const size_t first = triangles[m_next].first;
    const size_t end = m_next + 1 < triangles.size() ? triangles[m_next + 1].first : pixels.size();
    ++m_next;
    ++m_taken;
    count = end - first;
    return pixels.data() + first;
  }

  std::vector<Kept> triangles;
  std::vector<Covered> pixels;

private:
  bool Room(size_t add) {
    if (m_bytes + add <= m_max_bytes) {
      m_bytes += add;
      return true;
    }
    m_dropped = true;
    m_keeping = false;
    std::vector<Kept>().swap(triangles);
    std::vector<Covered>().swap(pixels);
    return false;
  }

  bool m_started = false, m_keeping = false, m_taking = false, m_dropped = false;
  Int32 m_box[4] = {0, 0, 0, 0};
  bool m_anti_alias = false;
  size_t m_max_bytes;
  size_t m_bytes = 0;
  size_t m_next = 0;
  UInt64 m_taken = 0;
};

// Triangles that later parts of separated mesh paints took from an earlier
// part's coverage, over the process, for tests.
UInt64 MeshCoverageTakenForTesting();

// The largest area (pixels) a mesh shading is scan-converted over.
constexpr UInt64 kMaxMeshBufferPixels = UInt64(1) << 26;

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
