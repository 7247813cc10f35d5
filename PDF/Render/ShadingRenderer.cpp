#include "PDF/Render/ShadingRenderer.h"

#include <agg_basics.h>
#include <agg_gamma_functions.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "CMS/CMSBase.h"
#include "Common/Exception.h"
#include "PDF/Color/DeviceCMYK.h"
#include "PDF/Color/Separation.h"
#include "PDF/Render/BoundedRasterizer.h"
#include "PDF/Render/SpotColor.h"
#include "PDF/Render/SpotPlanes.h"
#include "PDF/Shading.h"
#include "PDF/Shading/ShadingImpl.h"
#include "SDF/DocumentResourceCache.h"
#include "Common/WideScanline.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

inline double Finite01(double v) {
  if (!(v > 0)) return 0;  // NaN too
  return v > 1 ? 1 : v;
}

// Device coordinates are held within this, as the rasteriser holds paths.
constexpr double kCoordLimit = 4.0e6;
inline double Limit(double v) {
  if (!(v == v)) return 0;
  return v < -kCoordLimit ? -kCoordLimit : (v > kCoordLimit ? kCoordLimit : v);
}

}  // namespace

kyv::PDF::Rect DeviceBox(const PathData& path, const Common::Matrix2D& ctm, double grow, const kyv::PDF::Rect& clip) {
  const std::vector<double>& pts = path.Points();
  double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
  for (size_t k = 0; k + 1 < pts.size(); k += 2) {
    double x = pts[k], y = pts[k + 1];
    ctm.TransformPoint(x, y);
    if (!std::isfinite(x) || !std::isfinite(y)) return clip;
    lx = std::min(lx, x);
    hx = std::max(hx, x);
    ly = std::min(ly, y);
    hy = std::max(hy, y);
  }
  if (lx > hx) return kyv::PDF::Rect();
  return kyv::PDF::Rect(std::max(clip.x1, lx - grow), std::max(clip.y1, ly - grow), std::min(clip.x2, hx + grow),
                        std::min(clip.y2, hy + grow));
}

void DeviceColorBytes(const DeviceColor& color, SurfaceKind kind, UChar out[4]) {
  DeviceColor c = color;
  for (double& v : c.c) v = Finite01(v);
  if (kind == SurfaceKind::kCMYK) {
    double k[4];
    ToCMYK(c, k);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<UChar>(std::lround(k[i] * 255));
  } else {
    double rgb[3];
    ToRGB(c, rgb);
    out[0] = static_cast<UChar>(std::lround(rgb[2] * 255));
    out[1] = static_cast<UChar>(std::lround(rgb[1] * 255));
    out[2] = static_cast<UChar>(std::lround(rgb[0] * 255));
    out[3] = 255;
  }
}

DeviceColorConverter::DeviceColorConverter(const ColorSpace& cs, SurfaceKind kind, Int32 separation)
    : m_cs(cs), m_kind(kind), m_family(ColorSpace::kUnknownSpace), m_separation(separation) {
  if (!m_cs.IsNull()) {
    try {
      m_family = m_cs.GetType();
    } catch (const Common::Exception&) {
      m_family = ColorSpace::kUnknownSpace;
    }
  }
  if (m_family == ColorSpace::kDeviceCMYK && m_kind != SurfaceKind::kCMYK && m_separation == kComposite &&
      m_cs.GetImpl() && typeid(*m_cs.GetImpl()) == typeid(Color::DeviceCMYK)) {
    if (CMS::CMSPtr cms = CMS::GetCMS()) m_cmyk_to_rgb = cms->GetCMYK2RGBTransform();
  }
  // A spot colour over device CMYK: its tint transform, then the transform
  // the alternate converts through, fetched once for the paint.
  if (m_family == ColorSpace::kSeparation && m_kind != SurfaceKind::kCMYK && m_separation == kComposite &&
      m_cs.GetImpl() && typeid(*m_cs.GetImpl()) == typeid(Color::Separation)) {
    const auto& separation = static_cast<const Color::Separation&>(*m_cs.GetImpl());
    ColorSpace alternate = separation.GetAlternateColorSpace();
    if (!separation.IsAll() && alternate.GetImpl() && typeid(*alternate.GetImpl()) == typeid(Color::DeviceCMYK)) {
      if (CMS::CMSPtr cms = CMS::GetCMS()) m_cmyk_to_rgb = cms->GetCMYK2RGBTransform();
      if (m_cmyk_to_rgb) {
        m_tint = separation.GetTintFunction();
        m_tint_alternate = alternate;
      }
    }
  }
  if (m_separation == kProcessInks) {
    static const char* const kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (const std::string& name : ColorantNames(m_cs)) {
      Int32 channel = -1;
      for (Int32 k = 0; k < 4; ++k)
        if (name == kProcess[k]) channel = k;
      m_process.push_back(channel);
    }
  }
}

void DeviceColorConverter::Convert(const ColorPoint& in, int comps, UChar out[4]) const {
  if (m_separation != kComposite) {
    // Separations: a part of the colour, as the spot planes take it.
    std::fill(out, out + 4, UChar(0));
    if (m_separation >= 0) {
      if (m_separation < comps) out[0] = static_cast<UChar>(std::lround(Finite01(in.Get(m_separation)) * 255));
      return;
    }
    for (int i = 0; i < comps && size_t(i) < m_process.size(); ++i)
      if (m_process[size_t(i)] >= 0)
        out[m_process[size_t(i)]] = static_cast<UChar>(std::lround(Finite01(in.Get(i)) * 255));
    return;
  }
  DeviceColor dc;
  bool done = false;
  switch (m_family) {
    case ColorSpace::kDeviceGray:
      dc = DeviceColor::Gray(in.Get(0));
      done = true;
      break;
    case ColorSpace::kDeviceRGB:
      dc = DeviceColor::RGB(in.Get(0), in.Get(1), in.Get(2));
      done = true;
      break;
    case ColorSpace::kDeviceCMYK:
      if (m_kind == SurfaceKind::kCMYK) {
        dc = DeviceColor::CMYK(in.Get(0), in.Get(1), in.Get(2), in.Get(3));
        done = true;
      } else if (m_cmyk_to_rgb) {
        // What the space's own conversion does, less fetching the transform.
        const double cmyk[4] = {in.Get(0), in.Get(1), in.Get(2), in.Get(3)};
        double rgb[4] = {};
        m_cmyk_to_rgb->TransformPoint(cmyk, rgb);
        dc = DeviceColor::RGB(rgb[0], rgb[1], rgb[2]);
        done = true;
      }
      break;
    case ColorSpace::kSeparation:
      if (m_cmyk_to_rgb && !m_tint.IsNull()) {
        // What the space's own conversion does, less fetching the transform
        // at every colour; a failed tint transform fails it alike below.
        try {
          ColorPoint tinted;
          const double tint = in.Get(0);
          Color::EvalTint(m_tint, m_tint_alternate, &tint, 1, tinted);
          const double cmyk[4] = {tinted.Get(0), tinted.Get(1), tinted.Get(2), tinted.Get(3)};
          double rgb[4] = {};
          m_cmyk_to_rgb->TransformPoint(cmyk, rgb);
          dc = DeviceColor::RGB(rgb[0], rgb[1], rgb[2]);
          done = true;
        } catch (const Common::Exception&) {
        }
      }
      break;
    default:
      break;
  }
  if (!done && !m_cs.IsNull() && m_family != ColorSpace::kUnknownSpace) {
    try {
      ColorPoint converted;
      if (m_kind == SurfaceKind::kCMYK) {
        m_cs.Convert2CMYK(in, converted);
        dc = DeviceColor::CMYK(converted.Get(0), converted.Get(1), converted.Get(2), converted.Get(3));
      } else {
        m_cs.Convert2RGB(in, converted);
        dc = DeviceColor::RGB(converted.Get(0), converted.Get(1), converted.Get(2));
      }
      done = true;
    } catch (const Common::Exception&) {
    }
  }
  if (!done) {
    if (comps >= 4)
      dc = DeviceColor::CMYK(in.Get(0), in.Get(1), in.Get(2), in.Get(3));
    else if (comps == 3)
      dc = DeviceColor::RGB(in.Get(0), in.Get(1), in.Get(2));
    else
      dc = DeviceColor::Gray(in.Get(0));
  }
  DeviceColorBytes(dc, m_kind, out);
}

namespace {
// Triangles taken from recorded coverage over the process.
std::atomic<UInt64> g_coverage_taken{0};
}  // namespace

MeshCoverage::~MeshCoverage() {
  if (m_taken) g_coverage_taken.fetch_add(m_taken, std::memory_order_relaxed);
}

UInt64 MeshCoverageTakenForTesting() { return g_coverage_taken.load(std::memory_order_relaxed); }

struct ShadingRampScope::Ramp {
  // Holds the shading, so that no other takes its address while kept.
  SDF::SharedResourceLink held;
  const Shd::ShadingImpl* impl = nullptr;
  Int32 n = 0;
  SurfaceKind kind = SurfaceKind::kBGRA;
  Int32 separation = kComposite;
  UInt64 epoch = 0;
  double t0 = 0, t1 = 1;
  bool extend0 = false, extend1 = false;
  // Four colour bytes an entry, and whether each is filled.
  std::vector<UChar> colours, ready;
};

class ShadingRampScope::Store {
public:
  // The ramp kept for these, made (empty) when it fits; null otherwise.
  // `epoch` is the colour-management epoch read before the paint's
  // converter was made: its colours belong to that epoch, not to a later one.
  std::shared_ptr<Ramp> Get(Shd::ShadingImpl& shading, Int32 n, SurfaceKind kind, Int32 separation,
                            UInt64 epoch) {
    // The last one found first: a page paints one shading many times in a row.
    if (m_last < m_ramps.size() && Matches(*m_ramps[m_last], shading, n, kind, separation, epoch))
      return m_ramps[m_last];
    for (size_t i = 0; i < m_ramps.size(); ++i) {
      if (!Matches(*m_ramps[i], shading, n, kind, separation, epoch)) continue;
      m_last = i;
      return m_ramps[i];
    }
    const size_t entries = size_t(n) + 1;
    // The shading it holds counts too: its functions may hold megabytes of
    // samples, which would otherwise go once the page let go of it.
    const size_t held = shading.HeldBytes();
    if (m_ramps.size() >= kMaxRamps || held > kMaxBytes) return nullptr;
    const size_t bytes = entries * 5 + sizeof(Ramp) + held;
    if (bytes > kMaxBytes - m_bytes) return nullptr;
    SDF::Obj* obj = shading.GetSDFObj();
    if (!obj) return nullptr;
    auto ramp = std::make_shared<Ramp>();
    try {
      // Kept only when the document shares this very shading for its
      // object; looked up, never made: a shading the document does not hold
      // would be read again only to be thrown away.
      if (!SDF::FindSharedResource(obj, ramp->held)) return nullptr;
    } catch (const Common::Exception&) {
      return nullptr;
    }
    if (ramp->held.GetResource() != static_cast<SDF::SharedResource*>(&shading)) return nullptr;
    // Read as a paint without a kept ramp reads them: what throws here
    // throws there.
    ramp->t0 = shading.GetParamStart();
    ramp->t1 = shading.GetParamEnd();
    ramp->extend0 = shading.IsExtendStart();
    ramp->extend1 = shading.IsExtendEnd();
    ramp->impl = &shading;
    ramp->n = n;
    ramp->kind = kind;
    ramp->separation = separation;
    ramp->epoch = epoch;
    ramp->colours.assign(entries * 4, 0);
    ramp->ready.assign(entries, 0);
    m_ramps.push_back(ramp);
    m_bytes += bytes;
    m_last = m_ramps.size() - 1;
    return ramp;
  }
  size_t Count() const noexcept { return m_ramps.size(); }
  size_t Bytes() const noexcept { return m_bytes; }

private:
  static bool Matches(const Ramp& r, const Shd::ShadingImpl& shading, Int32 n, SurfaceKind kind, Int32 separation,
                      UInt64 epoch) {
    return r.impl == &shading && r.n == n && r.kind == kind && r.separation == separation && r.epoch == epoch;
  }
  std::vector<std::shared_ptr<Ramp>> m_ramps;
  size_t m_bytes = 0;
  size_t m_last = 0;
};

namespace {
thread_local ShadingRampScope::Store* t_ramp_store = nullptr;
}  // namespace

ShadingRampScope::ShadingRampScope() : m_store(std::make_unique<Store>()), m_outer(t_ramp_store) {
  t_ramp_store = m_store.get();
}

ShadingRampScope::~ShadingRampScope() { t_ramp_store = m_outer; }

ShadingRampScope::Store* ShadingRampScope::Current() noexcept { return t_ramp_store; }

size_t ShadingRampScope::RampsForTesting() { return t_ramp_store ? t_ramp_store->Count() : 0; }

size_t ShadingRampScope::BytesForTesting() { return t_ramp_store ? t_ramp_store->Bytes() : 0; }

namespace {

// What every shading paint shares: the device-to-shading inverse, the BBox
// and the Background.
class ShadingPaintBase : public PaintSource {
public:
  ShadingPaintBase(Shd::ShadingImpl& shading, const ShadingPaintSetup& setup)
      : m_inv(setup.mtx.Inverse()), m_kind(setup.kind), m_cms_epoch(CMS::GetCMSEpoch()),
        m_conv(shading.GetBaseColorSpace(), setup.kind, setup.separation) {
    if (shading.HasBBox()) {
      m_has_bbox = true;
      m_bbox = shading.GetBBox();
    }
    if (setup.use_background && shading.HasBackground()) {
      try {
        const ColorPoint bg = shading.GetBackground();
        m_conv.Convert(bg, shading.GetBackgroundSize(), m_background);
        m_has_background = true;
      } catch (const Common::Exception&) {
        m_has_background = false;
      }
    }
  }

protected:
  bool InBBox(double x, double y) const {
    return !m_has_bbox || (x >= m_bbox.x1 && x <= m_bbox.x2 && y >= m_bbox.y1 && y <= m_bbox.y2);
  }
  // The pixel takes the Background, or stays unpainted without one.
  void Outside(UChar* colour, UChar* alpha) const {
    if (m_has_background) {
      std::copy(m_background, m_background + 4, colour);
      *alpha = 255;
    } else {
      *alpha = 0;
    }
  }

  Common::Matrix2D m_inv;
  SurfaceKind m_kind;
  // Read before `m_conv` is made (members are made in this order): a change
  // of colour settings meanwhile leaves the colours under the older epoch.
  UInt64 m_cms_epoch;
  DeviceColorConverter m_conv;
  bool m_has_bbox = false;
  kyv::PDF::Rect m_bbox;
  bool m_has_background = false;
  UChar m_background[4] = {0, 0, 0, 0};
};

// Function-based: the function at each pixel centre, mapped into its Domain.
class FunctionPaint : public ShadingPaintBase {
public:
  FunctionPaint(Shd::ShadingImpl& shading, const ShadingPaintSetup& setup)
      : ShadingPaintBase(shading, setup), m_shading(shading) {
    m_to_domain = (setup.mtx * shading.GetMatrix()).Inverse();
    shading.GetDomain(m_x0, m_x1, m_y0, m_y1);
    if (m_x0 > m_x1) std::swap(m_x0, m_x1);
    if (m_y0 > m_y1) std::swap(m_y0, m_y1);
  }

  void Span(Int32 x, Int32 y, Int32 len, UChar* colour, UChar* alpha) override {
    ColorPoint c;
    for (Int32 i = 0; i < len; ++i, colour += 4) {
      const double px = x + i + 0.5, py = y + 0.5;
      double sx = px, sy = py;
      m_inv.TransformPoint(sx, sy);
      double dx = px, dy = py;
      m_to_domain.TransformPoint(dx, dy);
      if (!InBBox(sx, sy)) {
        alpha[i] = 0;
        continue;
      }
      if (!(dx >= m_x0 && dx <= m_x1 && dy >= m_y0 && dy <= m_y1)) {
        Outside(colour, alpha + i);
        continue;
      }
      const int n = m_shading.GetColor(dx, dy, c);
      // Neighbouring pixels often share a colour: convert it once.
      bool same = n == m_last_n;
      for (int k = 0; same && k < n; ++k) same = c.Get(k) == m_last.Get(k);
      if (!same) {
        m_last.SetNumComps(std::max(n, 1));
        for (int k = 0; k < n; ++k) m_last.Set(k, c.Get(k));
        m_last_n = n;
        m_conv.Convert(c, n, m_last_bytes);
      }
      std::copy(m_last_bytes, m_last_bytes + 4, colour);
      alpha[i] = 255;
    }
  }

private:
  Shd::ShadingImpl& m_shading;
  Common::Matrix2D m_to_domain;
  double m_x0 = 0, m_x1 = 1, m_y0 = 0, m_y1 = 1;
  ColorPoint m_last;
  int m_last_n = -1;
  UChar m_last_bytes[4] = {0, 0, 0, 0};
};

// Axial and radial colours come from a ramp of n + 1 entries over t0..t1,
// converted when first used.
class RampPaint : public ShadingPaintBase {
public:
  RampPaint(Shd::ShadingImpl& shading, const ShadingPaintSetup& setup, Int32 n)
      : ShadingPaintBase(shading, setup), m_shading(shading), m_n(n) {
    if (ShadingRampScope::Store* store = ShadingRampScope::Current())
      m_kept = store->Get(shading, n, setup.kind, setup.separation, m_cms_epoch);
    if (m_kept) {
      m_t0 = m_kept->t0;
      m_t1 = m_kept->t1;
      m_extend0 = m_kept->extend0;
      m_extend1 = m_kept->extend1;
      m_ramp = m_kept->colours.data();
      m_ready = m_kept->ready.data();
      return;
    }
    m_t0 = shading.GetParamStart();
    m_t1 = shading.GetParamEnd();
    m_extend0 = shading.IsExtendStart();
    m_extend1 = shading.IsExtendEnd();
    m_own_ramp.assign(size_t(n + 1) * 4, 0);
    m_own_ready.assign(size_t(n + 1), 0);
    m_ramp = m_own_ramp.data();
    m_ready = m_own_ready.data();
  }

protected:
  const UChar* Entry(Int32 i) {
    const size_t k = size_t(i);
    if (!m_ready[k]) Fill(k);
    return m_ramp + k * 4;
  }
  // The colour for the axis position s (0 at the start, 1 at the end).
  void Put(double s, UChar* colour, UChar* alpha) {
    if (s >= 0) {
      const double idx = std::floor(s * m_n);
      if (idx <= m_n) {
        std::memcpy(colour, Entry(static_cast<Int32>(idx)), 4);
        *alpha = 255;
        return;
      }
      if (m_extend1) {
        std::memcpy(colour, Entry(m_n), 4);
        *alpha = 255;
      } else {
        Outside(colour, alpha);
      }
      return;
    }
    // Below the start, or not a number.
    if (m_extend0) {
      std::memcpy(colour, Entry(0), 4);
      *alpha = 255;
    } else {
      Outside(colour, alpha);
    }
  }

  Shd::ShadingImpl& m_shading;
  Int32 m_n;
  double m_t0 = 0, m_t1 = 1;
  bool m_extend0 = false, m_extend1 = false;
  // The ramp's colours and whether each entry is filled (bytes, not bits:
  // read for every pixel), the paint's own or the page's kept one.
  UChar* m_ramp = nullptr;
  UChar* m_ready = nullptr;

private:
  // Entries are converted when first used.
  void Fill(size_t k) {
    ColorPoint c;
    const int comps = m_shading.GetColor(m_t0 + Int32(k) * (m_t1 - m_t0) / m_n, c);
    m_conv.Convert(c, comps, m_ramp + k * 4);
    m_ready[k] = 1;
  }
  std::shared_ptr<ShadingRampScope::Ramp> m_kept;
  std::vector<UChar> m_own_ramp, m_own_ready;
};

class AxialPaint : public RampPaint {
public:
  AxialPaint(Shd::ShadingImpl& shading, const ShadingPaintSetup& setup, double x0, double y0, double x1,
             double y1, Int32 n)
      : RampPaint(shading, setup, n), m_x0(x0), m_y0(y0) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double len2 = dx * dx + dy * dy;
    m_ux = dx / len2;
    m_uy = dy / len2;
  }

  void Span(Int32 x, Int32 y, Int32 len, UChar* colour, UChar* alpha) override {
    // The axis position is linear along the row.
    double sx = x + 0.5, sy = y + 0.5;
    m_inv.TransformPoint(sx, sy);
    const double step_x = m_inv.a, step_y = m_inv.b;
    const double s0 = (sx - m_x0) * m_ux + (sy - m_y0) * m_uy;
    const double ds = step_x * m_ux + step_y * m_uy;
    // Held here: the byte stores below may alias any member.
    const bool has_bbox = m_has_bbox;
    const double n = m_n;
    const UChar* ramp = m_ramp;
    const UChar* ready = m_ready;
    for (Int32 i = 0; i < len; ++i, colour += 4) {
      if (has_bbox && !InBBox(sx + i * step_x, sy + i * step_y)) {
        alpha[i] = 0;
        continue;
      }
      double s = s0 + i * ds;
      if (!(s == s)) s = 0;
      if (s >= 0) {
        const double idx = std::floor(s * n);
        if (idx <= n) {
          const size_t k = size_t(idx);
          if (!ready[k]) Entry(Int32(k));
          std::memcpy(colour, ramp + k * 4, 4);
          alpha[i] = 255;
          continue;
        }
      }
      Put(s, colour, alpha + i);
    }
  }

private:
  double m_x0, m_y0, m_ux = 0, m_uy = 0;
};

class RadialPaint : public RampPaint {
public:
  RadialPaint(Shd::ShadingImpl& shading, const ShadingPaintSetup& setup, const double coords[6], Int32 n)
      : RampPaint(shading, setup, n) {
    m_x0 = coords[0];
    m_y0 = coords[1];
    m_r0 = coords[2];
    m_cx = coords[3] - coords[0];
    m_cy = coords[4] - coords[1];
    m_dr = coords[5] - coords[2];
    m_a = m_cx * m_cx + m_cy * m_cy - m_dr * m_dr;
    const double scale = m_cx * m_cx + m_cy * m_cy + m_dr * m_dr + m_r0 * m_r0;
    m_a_small = std::fabs(m_a) <= 1e-9 * scale;
  }

  void Span(Int32 x, Int32 y, Int32 len, UChar* colour, UChar* alpha) override {
    for (Int32 i = 0; i < len; ++i, colour += 4) {
      double qx = x + i + 0.5, qy = y + 0.5;
      m_inv.TransformPoint(qx, qy);
      if (!InBBox(qx, qy)) {
        alpha[i] = 0;
        continue;
      }
      double s;
      if (!Solve(qx - m_x0, qy - m_y0, s)) {
        Outside(colour, alpha + i);
        continue;
      }
      if (s < 0 || s > 1) {
        Put(s, colour, alpha + i);
        continue;
      }
      // The nearest entry, halves up: std::lround for a value that is not
      // negative, without its call (v - k is exact).
      const double v = s * m_n;
      Int32 k = static_cast<Int32>(v);
      if (v - k >= 0.5) ++k;
      std::memcpy(colour, Entry(k), 4);
      alpha[i] = 255;
    }
  }

private:
  // The largest s whose circle passes through the point with a radius of 0
  // or more, within 0..1 or beyond it on an extended side.
  bool Solve(double px, double py, double& s) const {
    const double b = px * m_cx + py * m_cy + m_r0 * m_dr;
    const double c = px * px + py * py - m_r0 * m_r0;
    double roots[2];
    int count = 0;
    if (m_a_small) {
      if (b == 0) return false;
      roots[count++] = c / (2 * b);
    } else {
      const double disc = b * b - m_a * c;
      if (!(disc >= 0)) return false;
      const double sq = std::sqrt(disc);
      const double s1 = (b + sq) / m_a, s2 = (b - sq) / m_a;
      roots[count++] = std::max(s1, s2);
      roots[count++] = std::min(s1, s2);
    }
    for (int k = 0; k < count; ++k) {
      const double r = roots[k];
      if (!std::isfinite(r) || m_r0 + r * m_dr < 0) continue;
      if ((r >= 0 && r <= 1) || (r > 1 && m_extend1) || (r < 0 && m_extend0)) {
        s = r;
        return true;
      }
    }
    return false;
  }

  double m_x0 = 0, m_y0 = 0, m_r0 = 0, m_cx = 0, m_cy = 0, m_dr = 0, m_a = 0;
  bool m_a_small = false;
};

// A device-resolution buffer of Gouraud triangles: four colour bytes and an
// alpha byte per pixel over a device box.
class MeshPaint : public ShadingPaintBase {
public:
  // Over `kept`, a buffer an earlier paint made of the same triangles, when
  // given; else over a clear one, to be painted.
  MeshPaint(Shd::ShadingImpl& shading, const ShadingPaintSetup& setup, Int32 x0, Int32 y0, Int32 w, Int32 h,
            std::shared_ptr<const std::vector<UChar>> kept = nullptr)
      : ShadingPaintBase(shading, setup), m_x0(x0), m_y0(y0), m_w(w), m_h(h), m_anti_alias(setup.anti_alias) {
    if (kept && kept->size() == size_t(w) * size_t(h) * 5) {
      m_kept = std::move(kept);
      m_data = m_kept->data();
      return;
    }
    m_pixels = std::make_shared<std::vector<UChar>>(size_t(w) * size_t(h) * 5, 0);
    m_data = m_pixels->data();
    m_ras.clip_box(0, 0, w, h);
    if (m_anti_alias)
      m_ras.gamma(agg::gamma_linear(0.0, 0.35));
    else
      m_ras.gamma(agg::gamma_threshold(0.5));
  }

  struct DevVertex {
    double x, y;
    UChar c[4];
  };

  // The buffer, to be kept for a later paint of the same triangles (null
  // when this paint took a kept one).
  std::shared_ptr<const std::vector<UChar>> Buffer() const { return m_pixels; }

  // Triangles painted from now on keep their coverage in, or take it from,
  // `coverage` (null: neither).
  void UseCoverage(MeshCoverage* coverage) {
    m_coverage = coverage;
    if (coverage) coverage->BeginPass(m_x0, m_y0, m_w, m_h, m_anti_alias);
  }

  // Scan-converts one triangle, colours interpolated at pixel centres.
  // Coverage of 35 % or more counts as full, so triangles sharing an edge
  // leave no seam.
  void Triangle(const DevVertex& a, const DevVertex& b, const DevVertex& c) {
    MeshCoverage* coverage = m_coverage;
    if (!coverage) return Scan<false>(a, b, c);
    const double pos[6] = {a.x, a.y, b.x, b.y, c.x, c.y};
    if (coverage->Taking()) {
      size_t count = 0;
      if (const MeshCoverage::Covered* covered = coverage->Take(pos, count)) {
        const double ca[4] = {double(a.c[0]), double(a.c[1]), double(a.c[2]), double(a.c[3])};
        const double cb[4] = {double(b.c[0]), double(b.c[1]), double(b.c[2]), double(b.c[3])};
        const double cc[4] = {double(c.c[0]), double(c.c[1]), double(c.c[2]), double(c.c[3])};
        UChar* const pixels = m_pixels->data();
        for (size_t i = 0; i < count; ++i) {
          const MeshCoverage::Covered& p = covered[i];
          Put(&pixels[size_t(p.pixel) * 5], ca, cb, cc, p.w1, p.w2, p.cover);
        }
        return;
      }
    }
    if (!coverage->Keeping()) return Scan<false>(a, b, c);
    coverage->Keep(pos);
    if (!coverage->Keeping()) return Scan<false>(a, b, c);
    Scan<true>(a, b, c);
  }

  void Span(Int32 x, Int32 y, Int32 len, UChar* colour, UChar* alpha) override {
    for (Int32 i = 0; i < len; ++i, colour += 4) {
      if (m_has_bbox) {
        double qx = x + i + 0.5, qy = y + 0.5;
        m_inv.TransformPoint(qx, qy);
        if (!InBBox(qx, qy)) {
          alpha[i] = 0;
          continue;
        }
      }
      const Int64 bx = Int64(x) + i - m_x0, by = Int64(y) - m_y0;
      if (bx < 0 || by < 0 || bx >= m_w || by >= m_h) {
        Outside(colour, alpha + i);
        continue;
      }
      const UChar* p = &m_data[(size_t(by) * size_t(m_w) + size_t(bx)) * 5];
      std::copy(p, p + 4, colour);
      alpha[i] = p[4];
      if (m_has_background && p[4] < 255) {
        // The shading over its Background.
        const unsigned a = p[4];
        for (int k = 0; k < 4; ++k) colour[k] = static_cast<UChar>((p[k] * a + m_background[k] * (255 - a) + 127) / 255);
        alpha[i] = 255;
      }
    }
  }

private:
  // Scan-converts the triangle; with kKeep, what it covers goes to the
  // coverage as well.
  template <bool kKeep>
  void Scan(const DevVertex& a, const DevVertex& b, const DevVertex& c) {
    const double ax = a.x - m_x0, ay = a.y - m_y0, bx = b.x - m_x0, by = b.y - m_y0;
    const double cx = c.x - m_x0, cy = c.y - m_y0;
    const double det = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    if (!std::isfinite(det)) return;
    ScanlineRasterizer& ras = m_ras;
    ras.reset();
    ras.move_to_d(Limit(ax), Limit(ay));
    ras.line_to_d(Limit(bx), Limit(by));
    ras.line_to_d(Limit(cx), Limit(cy));
    ras.close_polygon();
    if (!ras.rewind_scanlines()) return;
    const bool flat = std::fabs(det) < 1e-12;
    // Held in locals: the pixel stores are bytes, which the compiler must
    // otherwise assume may change the corner colours and the sizes.
    const double ca[4] = {double(a.c[0]), double(a.c[1]), double(a.c[2]), double(a.c[3])};
    const double cb[4] = {double(b.c[0]), double(b.c[1]), double(b.c[2]), double(b.c[3])};
    const double cc[4] = {double(c.c[0]), double(c.c[1]), double(c.c[2]), double(c.c[3])};
    const int width = m_w, height = m_h;
    UChar* const pixels = m_pixels->data();
    MeshCoverage* const coverage = m_coverage;
    Common::WithScanline(ras, [&](auto& sl) {
      while (ras.sweep_scanline(sl)) {
        const int y = sl.y();
        if (y < 0 || y >= height) continue;
        unsigned spans = sl.num_spans();
        for (auto span = sl.begin(); spans; --spans, ++span) {
          for (int i = 0; i < span->len; ++i) {
            const int x = span->x + i;
            if (x < 0 || x >= width) continue;
            const unsigned cover = span->covers[i];
            if (cover == 0) continue;
            double w1 = 0, w2 = 0;
            if (!flat) {
              const double px = x + 0.5, py = y + 0.5;
              w1 = ((px - ax) * (cy - ay) - (cx - ax) * (py - ay)) / det;
              w2 = ((bx - ax) * (py - ay) - (px - ax) * (by - ay)) / det;
              // Edge pixels whose centre lies outside take the nearest colour.
              w1 = std::clamp(w1, 0.0, 1.0);
              w2 = std::clamp(w2, 0.0, 1.0);
              if (w1 + w2 > 1) {
                const double sum = w1 + w2;
                w1 /= sum;
                w2 /= sum;
              }
            }
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            if constexpr (kKeep) coverage->Add(static_cast<UInt32>(at), cover, w1, w2);
            Put(&pixels[at * 5], ca, cb, cc, w1, w2, cover);
          }
        }
      }
    }, &m_sl);
  }

  // The colour at corner weights (1 - w1 - w2, w1, w2) blended into pixel p.
  static void Put(UChar* p, const double* ca, const double* cb, const double* cc, double w1, double w2,
                  unsigned cover) {
    const double w0 = 1 - w1 - w2;
    UChar col[4];
#if defined(__SSE2__)
    // Two channels at a time: per channel the same products, sums and
    // clamp as one at a time (a NaN passes the clamp as it would).
    const __m128d a0 = _mm_set1_pd(w0), a1 = _mm_set1_pd(w1), a2 = _mm_set1_pd(w2);
    const __m128d half = _mm_set1_pd(0.5), zero = _mm_setzero_pd(), top = _mm_set1_pd(255.0);
    for (int k = 0; k < 4; k += 2) {
      const __m128d v = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(a0, _mm_loadu_pd(ca + k)),
                                                         _mm_mul_pd(a1, _mm_loadu_pd(cb + k))),
                                              _mm_mul_pd(a2, _mm_loadu_pd(cc + k))),
                                   half);
      const __m128d low = _mm_andnot_pd(_mm_cmplt_pd(v, zero), v);
      const __m128d high = _mm_cmplt_pd(top, v);
      const __m128d held = _mm_or_pd(_mm_and_pd(high, top), _mm_andnot_pd(high, low));
      const __m128i whole = _mm_cvttpd_epi32(held);
      col[k] = static_cast<UChar>(_mm_cvtsi128_si32(whole));
      col[k + 1] = static_cast<UChar>(_mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1)));
    }
#else
    for (int k = 0; k < 4; ++k)
      col[k] = static_cast<UChar>(std::clamp(w0 * ca[k] + w1 * cb[k] + w2 * cc[k] + 0.5, 0.0, 255.0));
#endif
    Blend(p, col, cover);
  }

  static void Blend(UChar* p, const UChar* col, unsigned cover) {
    const unsigned da = p[4];
    if (cover >= 255 || da == 0) {
      std::copy(col, col + 4, p);
      p[4] = static_cast<UChar>(cover);
      return;
    }
    const unsigned out_a = cover + da * (255 - cover) / 255;
    if (out_a == 0) return;
    for (int k = 0; k < 4; ++k)
      p[k] = static_cast<UChar>((col[k] * cover + p[k] * da * (255 - cover) / 255 + out_a / 2) / out_a);
    p[4] = static_cast<UChar>(std::min(out_a, 255u));
  }

  Int32 m_x0, m_y0, m_w, m_h;
  bool m_anti_alias;
  MeshCoverage* m_coverage = nullptr;
  // The buffer painted, or the kept one taken; m_data is the one read.
  std::shared_ptr<std::vector<UChar>> m_pixels;
  std::shared_ptr<const std::vector<UChar>> m_kept;
  const UChar* m_data = nullptr;
  // Kept across triangles so their cell storage is reused.
  ScanlineRasterizer m_ras;
  agg::scanline_u8 m_sl;
};

// What a mesh paint's buffer depends on besides the shading's meshes: the
// transform, the buffer's box, the surface kind, the part of the colour and
// anti-aliasing, with the meshes' generation and the colour-management
// epoch (the buffer holds colours converted through the back end and the
// default profiles, which may change between renders).
std::vector<Byte> MeshRasterKey(const ShadingPaintSetup& setup, const double box[4], UInt64 generation,
                                UInt64 cms_epoch) {
  const double m[6] = {setup.mtx.a, setup.mtx.b, setup.mtx.c, setup.mtx.d, setup.mtx.h, setup.mtx.v};
  const Int32 ints[3] = {static_cast<Int32>(setup.kind), setup.separation, setup.anti_alias ? 1 : 0};
  const UInt64 counts[2] = {generation, cms_epoch};
  std::vector<Byte> key(sizeof(m) + 4 * sizeof(double) + sizeof(ints) + sizeof(counts));
  Byte* at = key.data();
  std::memcpy(at, m, sizeof(m));
  at += sizeof(m);
  std::memcpy(at, box, 4 * sizeof(double));
  at += 4 * sizeof(double);
  std::memcpy(at, ints, sizeof(ints));
  at += sizeof(ints);
  std::memcpy(at, counts, sizeof(counts));
  return key;
}

// Patch meshes from different renderers share the shading's mesh arrays.
std::mutex gl_patch_lock;

void AddError(std::string& errors, const std::string& text) {
  if (!errors.empty() && errors.back() != '\n') errors += '\n';
  errors += text;
  errors += '\n';
}

void DrawTriangleMesh(MeshPaint& paint, Shd::ShadingImpl& shading, const ShadingPaintSetup& setup,
                      std::string& errors) {
  try {
    const Shd::GouraudMesh mesh = shading.GetGouraudMesh();
    ColorSpace cs = shading.GetBaseColorSpace();
    if (!cs.IsNull() && cs.GetType() == ColorSpace::kIndexed) cs = cs.GetBaseColorSpace();
    const DeviceColorConverter conv(cs, setup.kind, setup.separation);
    const int comps = cs.IsNull() ? 1 : std::max(1, cs.GetComponentNum());
    std::vector<MeshPaint::DevVertex> dev(size_t(std::max(mesh.vertex_count, 0)));
    for (Int32 i = 0; i < mesh.vertex_count; ++i) {
      const Shd::MeshVertex& v = mesh.vertices[i];
      MeshPaint::DevVertex& d = dev[size_t(i)];
      d.x = v.x;
      d.y = v.y;
      setup.mtx.TransformPoint(d.x, d.y);
      conv.Convert(v.color, comps, d.c);
    }
    for (Int32 t = 0; t < mesh.triangle_count; ++t) {
      const Shd::MeshTriangle& tri = mesh.triangles[t];
      if (tri.v[0] < 0 || tri.v[1] < 0 || tri.v[2] < 0 || tri.v[0] >= mesh.vertex_count ||
          tri.v[1] >= mesh.vertex_count || tri.v[2] >= mesh.vertex_count)
        continue;
      paint.Triangle(dev[size_t(tri.v[0])], dev[size_t(tri.v[1])], dev[size_t(tri.v[2])]);
    }
  } catch (const Common::Exception& e) {
    AddError(errors, std::string("Error: Rendering Gouraud Shading: ") + e.GetMessage());
  } catch (const std::exception& e) {
    AddError(errors, std::string("Error: Rendering Gouraud Shading: ") + e.what());
  }
}

// Seam widening: the outer border of each patch moves outwards by up to
// 0.75 pixel so neighbouring patches leave no hairline between them.
double WideningFor(double extent) {
  if (extent >= 3.5) return 0.75;
  if (extent > 0.45) return (extent - 0.45) * 0.75 / 3.05;
  return 0;
}

void DrawPatchMeshes(MeshPaint& paint, Shd::ShadingImpl& shading, const ShadingPaintSetup& setup,
                     std::string& errors, UInt64& generation) {
  std::lock_guard<std::mutex> hold(gl_patch_lock);
  try {
    ColorSpace cs = shading.GetBaseColorSpace();
    if (!cs.IsNull() && cs.GetType() == ColorSpace::kIndexed) cs = cs.GetBaseColorSpace();
    const DeviceColorConverter conv(cs, setup.kind, setup.separation);
    const int comps = cs.IsNull() ? 1 : std::max(1, cs.GetComponentNum());
    std::vector<Shd::GouraudMesh> meshes;
    shading.GetGouraudMeshes(meshes, setup.mtx, setup.area, 2.0, true);
    generation = shading.MeshGeneration();
    std::vector<MeshPaint::DevVertex> dev, moved;
    std::vector<double> nx, ny;
    std::vector<Int32> border_vertices;
    std::vector<char> noted;
    for (const Shd::GouraudMesh& mesh : meshes) {
      const size_t nv = size_t(std::max(mesh.vertex_count, 0));
      dev.assign(nv, MeshPaint::DevVertex{0, 0, {0, 0, 0, 0}});
      double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
      bool first = true;
      for (size_t i = 0; i < nv; ++i) {
        const Shd::MeshVertex& v = mesh.vertices[i];
        if (!v.flag) continue;
        MeshPaint::DevVertex& d = dev[i];
        d.x = v.x;
        d.y = v.y;
        setup.mtx.TransformPoint(d.x, d.y);
        conv.Convert(v.color, comps, d.c);
        if (first) {
          bx0 = bx1 = d.x;
          by0 = by1 = d.y;
          first = false;
        } else {
          bx0 = std::min(bx0, d.x);
          bx1 = std::max(bx1, d.x);
          by0 = std::min(by0, d.y);
          by1 = std::max(by1, d.y);
        }
      }
      moved = dev;
      const double e = WideningFor(std::max(bx1 - bx0, by1 - by0));
      if (e > 0 && mesh.edges && mesh.border_edges) {
        const size_t ne = size_t(std::max(mesh.edge_count, 0));
        nx.assign(ne, 0);
        ny.assign(ne, 0);
        noted.assign(nv, 0);
        border_vertices.clear();
        for (Int32 k = 0; k < mesh.border_edge_count; ++k) {
          const Int32 ei = mesh.border_edges[k];
          if (ei < 0 || size_t(ei) >= ne) continue;
          const Shd::MeshEdge& edge = mesh.edges[ei];
          if (edge.v0 < 0 || edge.v1 < 0 || size_t(edge.v0) >= nv || size_t(edge.v1) >= nv) continue;
          for (Int32 vi : {edge.v0, edge.v1}) {
            if (!noted[size_t(vi)]) {
              noted[size_t(vi)] = 1;
              border_vertices.push_back(vi);
            }
          }
          const MeshPaint::DevVertex& p = dev[size_t(edge.v0)];
          const MeshPaint::DevVertex& q = dev[size_t(edge.v1)];
          const double dx = q.x - p.x, dy = q.y - p.y;
          const double len = std::hypot(dx, dy);
          if (!(len > 0.1) || edge.opposite < 0 || size_t(edge.opposite) >= nv) continue;
          const MeshPaint::DevVertex& r = dev[size_t(edge.opposite)];
          const double cross = (r.y - p.y) * dx - (r.x - p.x) * dy;
          if (cross > 0) {
            nx[size_t(ei)] = dy / len;
            ny[size_t(ei)] = -dx / len;
          } else {
            nx[size_t(ei)] = -dy / len;
            ny[size_t(ei)] = dx / len;
          }
        }
        for (Int32 vi : border_vertices) {
          const Shd::MeshVertex& v = mesh.vertices[vi];
          if (!v.flag) continue;
          const Int32 e0 = v.edge_out, e1 = v.edge_in;
          const bool ok0 = e0 >= 0 && size_t(e0) < ne && (nx[size_t(e0)] != 0 || ny[size_t(e0)] != 0);
          const bool ok1 = e1 >= 0 && size_t(e1) < ne && (nx[size_t(e1)] != 0 || ny[size_t(e1)] != 0);
          if (!ok0 || !ok1) continue;
          double mx = (nx[size_t(e0)] + nx[size_t(e1)]) / 2, my = (ny[size_t(e0)] + ny[size_t(e1)]) / 2;
          const double ml = std::hypot(mx, my);
          if (ml > 0) {
            mx /= ml;
            my /= ml;
          }
          moved[size_t(vi)].x = dev[size_t(vi)].x + e * mx;
          moved[size_t(vi)].y = dev[size_t(vi)].y + e * my;
        }
      }
      for (Int32 t = 0; t < mesh.triangle_count; ++t) {
        const Shd::MeshTriangle& tri = mesh.triangles[t];
        if (!tri.flag) continue;
        if (tri.v[0] < 0 || tri.v[1] < 0 || tri.v[2] < 0 || size_t(tri.v[0]) >= nv || size_t(tri.v[1]) >= nv ||
            size_t(tri.v[2]) >= nv)
          continue;
        paint.Triangle(moved[size_t(tri.v[0])], moved[size_t(tri.v[1])], moved[size_t(tri.v[2])]);
      }
    }
  } catch (const Common::Exception& e) {
    AddError(errors, std::string("shading error: ") + e.GetMessage());
  } catch (const std::exception& e) {
    AddError(errors, std::string("shading error: ") + e.what());
  }
}

// The paint of one part of the colour (setup.separation).
// With `coverage`, a mesh paint keeps its triangles' coverage there or takes
// it from an earlier part.
std::unique_ptr<PaintSource> MakePartPaint(Shd::ShadingImpl& shading, const ShadingPaintSetup& setup,
                                           std::string& errors, MeshCoverage* coverage = nullptr);

// A shading with spot colorants in separations: its process part as ink and
// each spot colorant's tint in a plane of its own over the painted box.
class SeparatedPaint : public PaintSource {
public:
  SeparatedPaint(std::unique_ptr<PaintSource> process, std::unique_ptr<SpotPlanes> planes, Int32 x0, Int32 y0)
      : m_process(std::move(process)), m_planes(std::move(planes)), m_x0(x0), m_y0(y0) {}

  void Span(Int32 x, Int32 y, Int32 len, UChar* colour, UChar* alpha) override {
    m_process->Span(x, y, len, colour, alpha);
  }
  const SpotPlanes* Spots() const override { return m_planes.get(); }
  bool SpotPixel(Int32 x, Int32 y, UInt32& sx, UInt32& sy) const override {
    const Int64 px = Int64(x) - m_x0, py = Int64(y) - m_y0;
    if (px < 0 || py < 0 || px >= Int64(m_planes->Width()) || py >= Int64(m_planes->Height())) return false;
    sx = static_cast<UInt32>(px);
    sy = static_cast<UInt32>(py);
    return true;
  }

private:
  std::unique_ptr<PaintSource> m_process;
  std::unique_ptr<SpotPlanes> m_planes;
  Int32 m_x0, m_y0;
};

// Null when the shading has no spot colorant or its planes would not fit:
// it is then painted through its alternate colour as on a composite page.
std::unique_ptr<PaintSource> MakeSeparatedPaint(Shd::ShadingImpl& shading, const ShadingPaintSetup& setup,
                                                std::string& errors) {
  ColorSpace cs = shading.GetBaseColorSpace();
  if (cs.IsNull()) return nullptr;
  const int type = shading.GetType();
  const bool mesh = type != Shd::ShadingImpl::kFunctionBased && type != Shd::ShadingImpl::kAxial &&
                    type != Shd::ShadingImpl::kRadial;
  // Mesh colours of an Indexed space are its base's.
  if (mesh && cs.GetType() == ColorSpace::kIndexed) cs = cs.GetBaseColorSpace();
  if (cs.IsNull()) return nullptr;
  const std::vector<std::string> names = ColorantNames(cs);
  std::vector<Int32> spot_comps;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "All") return nullptr;
    if (!IsProcessOrSpecialInk(names[i])) spot_comps.push_back(static_cast<Int32>(i));
  }
  if (spot_comps.empty()) return nullptr;
  kyv::PDF::Rect area = setup.area;
  area.Normalize();
  const double x0 = std::floor(std::max(area.x1, -kCoordLimit)), y0 = std::floor(std::max(area.y1, -kCoordLimit));
  const double x1 = std::ceil(std::min(area.x2, kCoordLimit)), y1 = std::ceil(std::min(area.y2, kCoordLimit));
  if (!(x1 > x0 && y1 > y0)) return nullptr;
  const UInt64 w = UInt64(x1 - x0), h = UInt64(y1 - y0);
  // Planes past this many bytes: the alternate colour instead.
  if (w * h > kMaxMeshBufferPixels || w * h * spot_comps.size() > (UInt64(1) << 28)) return nullptr;
  // Every ink gets its page plane first, so that a page past the caps
  // falls back whole to the alternate colour instead of losing one ink.
  for (Int32 i : spot_comps)
    if (setup.spots->GetOrAdd(names[size_t(i)]) < 0) return nullptr;
  auto planes = std::make_unique<SpotPlanes>(static_cast<UInt32>(w), static_cast<UInt32>(h));
  ShadingPaintSetup part = setup;
  std::vector<UChar> colour(size_t(w) * 4);
  std::vector<UChar> alpha(static_cast<size_t>(w));
  // The parts paint the same triangles: the first one's coverage serves the
  // rest.
  MeshCoverage coverage;
  MeshCoverage* const shared = mesh ? &coverage : nullptr;
  for (Int32 i : spot_comps) {
    const int plane = planes->GetOrAdd(names[size_t(i)]);
    if (plane < 0) return nullptr;
    part.separation = i;
    std::unique_ptr<PaintSource> tints = MakePartPaint(shading, part, errors, shared);
    if (!tints) return nullptr;
    UChar* out = planes->Plane(size_t(plane));
    for (UInt64 y = 0; y < h; ++y) {
      tints->Span(static_cast<Int32>(x0), static_cast<Int32>(y0 + double(y)), static_cast<Int32>(w), colour.data(),
                  alpha.data());
      for (UInt64 x = 0; x < w; ++x)
        if (alpha[size_t(x)]) out[size_t(y * w + x)] = colour[size_t(x) * 4];
    }
  }
  part.separation = kProcessInks;
  std::unique_ptr<PaintSource> process = MakePartPaint(shading, part, errors, shared);
  if (!process) return nullptr;
  return std::make_unique<SeparatedPaint>(std::move(process), std::move(planes), static_cast<Int32>(x0),
                                          static_cast<Int32>(y0));
}

}  // namespace

UChar ProcessOverprintKeep(const ColorSpace& cs) {
  try {
    if (cs.IsNull()) return 0;
    const ColorSpace::Type type = cs.GetType();
    if (type != ColorSpace::kSeparation && type != ColorSpace::kDeviceN) return 0;
    if (type == ColorSpace::kSeparation && cs.IsAll()) return 0;
    const int* map = cs.GetChannelCmykMap();
    if (!map) return 0;
    UChar set = 0;
    for (Int32 i = 0; i < cs.GetComponentNum(); ++i) {
      if (map[i] < 0 || map[i] > 3) return 0;
      set |= static_cast<UChar>(1 << map[i]);
    }
    return static_cast<UChar>(15 & ~set);
  } catch (const Common::Exception&) {
    return 0;
  }
}

namespace {
thread_local UInt64 t_paints_made = 0;
}  // namespace

UInt64 ShadingPaintsMadeForTesting() { return t_paints_made; }

std::unique_ptr<PaintSource> MakeShadingPaint(Shd::ShadingImpl& shading, const ShadingPaintSetup& setup,
                                              std::string& errors) {
  ++t_paints_made;
  if (setup.spots && setup.kind == SurfaceKind::kCMYK && setup.separation == kComposite) {
    std::unique_ptr<PaintSource> separated = MakeSeparatedPaint(shading, setup, errors);
    if (separated) return separated;
  }
  return MakePartPaint(shading, setup, errors);
}

namespace {

std::unique_ptr<PaintSource> MakePartPaint(Shd::ShadingImpl& shading, const ShadingPaintSetup& setup,
                                           std::string& errors, MeshCoverage* coverage) {
  const double det = setup.mtx.Determinant();
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return nullptr;
  kyv::PDF::Rect area = setup.area;
  area.Normalize();
  if (!(area.x2 > area.x1 && area.y2 > area.y1)) return nullptr;
  switch (shading.GetType()) {
    case Shd::ShadingImpl::kFunctionBased:
      return std::make_unique<FunctionPaint>(shading, setup);
    case Shd::ShadingImpl::kAxial: {
      double x0, y0, x1, y1;
      shading.GetCoords(x0, y0, x1, y1);
      if (x0 == x1 && y0 == y1) {
        x1 += Shd::ShadingImpl::kAxisNudge;
        y1 += Shd::ShadingImpl::kAxisNudge;
      }
      double dx0 = x0, dy0 = y0, dx1 = x1, dy1 = y1;
      setup.mtx.TransformPoint(dx0, dy0);
      setup.mtx.TransformPoint(dx1, dy1);
      const Int32 n = Shd::ShadingImpl::AxialSteps(std::hypot(dx1 - dx0, dy1 - dy0));
      return std::make_unique<AxialPaint>(shading, setup, x0, y0, x1, y1, std::max<Int32>(n, 1));
    }
    case Shd::ShadingImpl::kRadial: {
      double c[6];
      shading.GetCoords(c[0], c[1], c[2], c[3], c[4], c[5]);
      if (c[2] == 0 && c[5] == 0) return nullptr;
      double dx0 = c[0], dy0 = c[1], dx1 = c[3], dy1 = c[4];
      setup.mtx.TransformPoint(dx0, dy0);
      setup.mtx.TransformPoint(dx1, dy1);
      const double kx = setup.mtx.a * 0.707106781 + setup.mtx.c * 0.707106781;
      const double ky = setup.mtx.b * 0.707106781 + setup.mtx.d * 0.707106781;
      const Int32 n =
          Shd::ShadingImpl::RadialSteps(std::hypot(dx1 - dx0, dy1 - dy0), c[2], c[5], std::hypot(kx, ky));
      return std::make_unique<RadialPaint>(shading, setup, c, std::max<Int32>(n, 1));
    }
    default:
      break;
  }
  // Mesh kinds: scan-converted over the area, whole pixels.
  const double x0 = std::floor(std::max(area.x1, -kCoordLimit)), y0 = std::floor(std::max(area.y1, -kCoordLimit));
  const double x1 = std::ceil(std::min(area.x2, kCoordLimit)), y1 = std::ceil(std::min(area.y2, kCoordLimit));
  const UInt64 w = UInt64(x1 - x0), h = UInt64(y1 - y0);
  if (w == 0 || h == 0) return nullptr;
  if (w * h > kMaxMeshBufferPixels) {
    AddError(errors, "shading error: the area of a mesh shading is too large to draw");
    return nullptr;
  }
  // The same triangles painted again (content drawn twice, a shading
  // repeated in place) take the buffer they gave before: kept under what it
  // depends on, the meshes' generation among it, so that a rebuild since
  // then makes it anew. Not for the parts of a separated paint (those given
  // `coverage`): the shading keeps one buffer, which each part would put in
  // place of the one before, so none would ever be taken again.
  const bool keep = coverage == nullptr;
  const double box[4] = {x0, y0, x1, y1};
  // Read before the colours are converted: a change of settings during the
  // paint leaves its buffer under the older epoch, never to be served.
  const UInt64 cms_epoch = keep ? CMS::GetCMSEpoch() : 0;
  if (keep) {
    if (auto kept = shading.KeptRaster(MeshRasterKey(setup, box, shading.MeshGeneration(), cms_epoch)))
      return std::make_unique<MeshPaint>(shading, setup, static_cast<Int32>(x0), static_cast<Int32>(y0),
                                         static_cast<Int32>(w), static_cast<Int32>(h), std::move(kept));
  }
  auto paint = std::make_unique<MeshPaint>(shading, setup, static_cast<Int32>(x0), static_cast<Int32>(y0),
                                           static_cast<Int32>(w), static_cast<Int32>(h));
  ShadingPaintSetup clipped = setup;
  clipped.area = kyv::PDF::Rect(x0, y0, x1, y1);
  const size_t reported = errors.size();
  UInt64 generation = 0;
  paint->UseCoverage(coverage);
  if (shading.GetType() == Shd::ShadingImpl::kFreeFormMesh || shading.GetType() == Shd::ShadingImpl::kLatticeMesh)
    DrawTriangleMesh(*paint, shading, clipped, errors);
  else
    DrawPatchMeshes(*paint, shading, clipped, errors, generation);
  paint->UseCoverage(nullptr);
  // A paint that reported is made again next time, so that its reports come
  // as often as before.
  if (keep && errors.size() == reported)
    shading.KeepRaster(MeshRasterKey(setup, box, generation, cms_epoch), paint->Buffer());
  return paint;
}

}  // namespace

void DrawShading(Surface& surface, const Shading& shading, const Common::Matrix2D& mtx, std::string& errors,
                 const PathData* shape, const Common::Matrix2D& shape_ctm, FillRule shape_rule,
                 ShadingPaintFilter* filter) {
  try {
    Shd::ShadingImpl& impl = shading.Get();
    kyv::PDF::Rect area = surface.GetClip();
    if (shape) area = DeviceBox(*shape, shape_ctm, 2, area);
    PathData path;
    Common::Matrix2D path_mtx;
    if (impl.HasBBox()) {
      // The BBox, in shading space, is both the shape and a limit of the area.
      const kyv::PDF::Rect box = impl.GetBBox();
      double xs[4] = {box.x1, box.x2, box.x2, box.x1}, ys[4] = {box.y1, box.y1, box.y2, box.y2};
      double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
      for (int i = 0; i < 4; ++i) {
        mtx.TransformPoint(xs[i], ys[i]);
        lx = std::min(lx, xs[i]);
        hx = std::max(hx, xs[i]);
        ly = std::min(ly, ys[i]);
        hy = std::max(hy, ys[i]);
      }
      area = kyv::PDF::Rect(std::max(area.x1, lx), std::max(area.y1, ly), std::min(area.x2, hx),
                            std::min(area.y2, hy));
      if (!(area.x2 > area.x1 && area.y2 > area.y1)) return;
      path.Rect(box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
      path_mtx = mtx;
    } else {
      if (!(area.x2 > area.x1 && area.y2 > area.y1)) return;
      path.Rect(area.x1, area.y1, area.x2 - area.x1, area.y2 - area.y1);
    }
    ShadingPaintSetup setup;
    setup.mtx = mtx;
    setup.area = area;
    setup.kind = surface.Kind();
    setup.anti_alias = surface.GetAntiAliasing();
    setup.spots = surface.GetSpotPlanes();
    // Lasts through the fill: a filter may make the paint only then.
    const std::function<std::unique_ptr<PaintSource>()> make = [&] { return MakeShadingPaint(impl, setup, errors); };
    std::unique_ptr<PaintSource> paint = filter ? filter->FilterMade(make) : make();
    // The BBox still limits the paint pixel by pixel when a shape is given.
    if (paint && shape)
      surface.FillPath(*shape, shape_ctm, shape_rule, *paint);
    else if (paint)
      surface.FillPath(path, path_mtx, FillRule::kNonZero, *paint);
  } catch (const Common::Exception& e) {
    AddError(errors, std::string("Shading not drawn: ") + e.GetMessage());
  } catch (const std::bad_alloc&) {
    AddError(errors, "Shading not drawn: out of memory");
  }
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
