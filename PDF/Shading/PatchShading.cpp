/*
 * Turns Coons and tensor patch streams into triangles for one matrix, clip box and tolerance.
 * Parse decodes the stream into patches on the first request, and GetGouraudMeshes then decides
 * whether to rebuild fully, just for a new clip or position, or not at all. A full rebuild of a
 * patch chooses grid lines along its borders, builds cells, splits those whose colour is not
 * linear, splits folds and cuts the visible cells into triangles. The helpers read the matrix,
 * clip and tolerance from members, so these are stored before the rebuild starts. One recursive
 * mutex covers the request from start to end.
 */
#include "PDF/Shading/PatchShading.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <queue>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Common/Exception.h"
#include "PDF/Color/ObjEntries.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Shd {

namespace {

// The four cubic Bernstein weights. They add up to 1 for the same s; at 0.5 they are 0.125, 0.375,
// 0.375 and 0.125, and at 0 and 1 a single one is left.
inline double B0(double s) { return (1 - s) * (1 - s) * (1 - s); }
inline double B1(double s) { return 3 * s * (1 - s) * (1 - s); }
inline double B2(double s) { return 3 * s * s * (1 - s); }
inline double B3(double s) { return s * s * s; }

// Stream position of each tensor grid point p(i, j) at 4i + j.
constexpr int kGridFromStream[16] = {0, 1, 2, 3, 11, 12, 13, 4, 10, 15, 14, 5, 9, 8, 7, 6};

// Stream points an edge flag takes from the previous patch (0-based), and
// the colours.
constexpr int kSharedPoints[4][4] = {{0, 0, 0, 0}, {3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
// Corner colours 0 to 3 belong to stream points 0, 3, 6 and 9, so the two tables must agree: flag
// 2 takes points 6 to 9 and with them colours 2 and 3. Row 0 is not read, since flag 0 shares
// nothing.
constexpr int kSharedColors[4][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 0}};

bool NearlyEqual(double a, double b) {
  const double scale = std::max(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) <= scale * 4 * 2.220446049250313e-16;
}

double Clamp01(double v) {
  if (!(v > 0)) return 0;
  return v > 1 ? 1 : v;
}

}  // namespace

ShadingPatch::~ShadingPatch() = default;

void ShadingPatch::EvalColor(double u, double v, ColorPoint& out) const {
  out.SetNumComps(comps);
  // The weights add up to 1 and follow the corner order of the points: at u = 0, v = 1 colour 1
  // alone counts, and in the middle each has 0.25.
  const double w0 = (1 - u) * (1 - v), w1 = (1 - u) * v, w2 = u * v, w3 = u * (1 - v);
  for (int c = 0; c < comps; ++c) {
    out[c] = w0 * colors[0][c] + w1 * colors[1][c] + w2 * colors[2][c] + w3 * colors[3][c];
  }
}

// Boxes the control points after they are transformed, so a rotating matrix is handled too. It
// starts from point 0 rather than from zeros, which would pull the origin into the box.
PDF::Rect ShadingPatch::BBox(const Common::Matrix2D& mtx) const {
  double x0 = px[0], y0 = py[0];
  mtx.TransformPoint(x0, y0);
  PDF::Rect box(x0, y0, x0, y0);
  for (int k = 1; k < ControlPointCount(); ++k) {
    double x = px[k], y = py[k];
    mtx.TransformPoint(x, y);
    box.x1 = std::min(box.x1, x);
    box.y1 = std::min(box.y1, y);
    box.x2 = std::max(box.x2, x);
    box.y2 = std::max(box.y2, y);
  }
  return box;
}

void ShadingPatch::GridFromStream(double* gx, double* gy) const {
  for (int g = 0; g < 16; ++g) {
    gx[g] = px[kGridFromStream[g]];
    gy[g] = py[kGridFromStream[g]];
  }
}

void CoonsPatch::EvalPoint(double u, double v, double& x, double& y) const {
  const double bu[4] = {B0(u), B1(u), B2(u), B3(u)};
  const double bv[4] = {B0(v), B1(v), B2(v), B3(v)};
  EvalPointWeighted(u, v, bu, bv, x, y);
}

// bu and bv must be the Bernstein weights of the same u and v, which a caller with fixed
// parameters can compute once. The corners return their control points directly, so no rounding
// moves them.
void CoonsPatch::EvalPointWeighted(double u, double v, const double* bu, const double* bv, double& x,
                                   double& y) const {
  // P1..P12 are stream points 0..11.
  if (u == 0 && v == 0) { x = px[0]; y = py[0]; return; }
  if (u == 0 && v == 1) { x = px[3]; y = py[3]; return; }
  if (u == 1 && v == 1) { x = px[6]; y = py[6]; return; }
  if (u == 1 && v == 0) { x = px[9]; y = py[9]; return; }
  auto blend = [](const double* w, const double* p, int a, int b, int c, int d) {
    return w[0] * p[a] + w[1] * p[b] + w[2] * p[c] + w[3] * p[d];
  };
  // Adds two ruled surfaces, one between the borders at v = 0 and 1 and one between those at u = 0
  // and 1, and takes off the bilinear corner surface, which both contain. At u = 0 the terms d1
  // and d2 are p[0] and p[3], cancel against the corners, and c1 is left: the border curve itself.
  auto surface = [&](const double* p) {
    const double d1 = blend(bu, p, 0, 11, 10, 9);
    const double d2 = blend(bu, p, 3, 4, 5, 6);
    const double c1 = blend(bv, p, 0, 1, 2, 3);
    const double c2 = blend(bv, p, 9, 8, 7, 6);
    const double corners = (1 - v) * ((1 - u) * p[0] + u * p[9]) + v * ((1 - u) * p[3] + u * p[6]);
    return (1 - v) * d1 + v * d2 + (1 - u) * c1 + u * c2 - corners;
  };
  x = surface(px);
  y = surface(py);
}

void TensorPatch::EvalPoint(double u, double v, double& x, double& y) const {
  const double bu[4] = {B0(u), B1(u), B2(u), B3(u)};
  const double bv[4] = {B0(v), B1(v), B2(v), B3(v)};
  EvalPointWeighted(u, v, bu, bv, x, y);
}

void TensorPatch::EvalPointWeighted(double u, double v, const double* bu, const double* bv, double& x,
                                    double& y) const {
  if (u == 0 && v == 0) { x = gx[0]; y = gy[0]; return; }
  if (u == 0 && v == 1) { x = gx[3]; y = gy[3]; return; }
  if (u == 1 && v == 1) { x = gx[15]; y = gy[15]; return; }
  if (u == 1 && v == 0) { x = gx[12]; y = gy[12]; return; }
#if defined(__SSE2__)
  // x and y side by side in one register: the same products and sums in
  // the same order as one at a time.
  __m128d sum = _mm_setzero_pd();
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const __m128d w = _mm_set1_pd(bu[i] * bv[j]);
      // Needs gxy on a 16-byte boundary, which _mm_load_pd requires; point 4i + j starts at double
      // 2 * (4i + j), so the offsets keep the alignment.
      sum = _mm_add_pd(sum, _mm_mul_pd(w, _mm_load_pd(&gxy[2 * (4 * i + j)])));
    }
  }
  x = _mm_cvtsd_f64(sum);
  y = _mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum));
#else
  x = 0;
  y = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double w = bu[i] * bv[j];
      x += w * gx[4 * i + j];
      y += w * gy[4 * i + j];
    }
  }
#endif
}

// Has to run once px and py are filled and before a point is evaluated, because TensorPatch reads
// gx, gy and the interleaved gxy instead of the stream points.
void TensorPatch::Prepare() {
  GridFromStream(gx, gy);
  for (int g = 0; g < 16; ++g) {
    gxy[2 * g] = gx[g];
    gxy[2 * g + 1] = gy[g];
  }
}

PatchShading::PatchShading(SDF::Obj* obj, bool tensor) : ShadingImpl(obj), m_tensor(tensor) {}

PatchShading::~PatchShading() = default;

void PatchShading::Parse() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_patches.clear();
  m_patches.reserve(100);
  const char* type_number = m_tensor ? "7" : "6";
  MeshDecode d;
  d.Read(m_obj, true, m_tensor ? "Bad Decode array" : "Bad Decode Array");
  const MeshColorSetup colors = SetUpMeshColors(type_number);
  const int m = d.ValueCount();
  if ((colors.indexed || !colors.functions.empty()) && m != 1) {
    KYV_THROW("m == 1", "Invalid parameter in type %s shading", type_number);
  }
  // Vertex colours of an indexed shading are looked up during the parse, so ToRGB has to convert
  // from the base space.
  m_rgb_space = colors.indexed ? colors.cs.GetBaseColorSpace() : colors.cs;
  if (!m_obj->IsStream()) return;
  const std::vector<Byte> data = Color::ReadDecoded(m_obj, kMaxMeshDataBytes + 1);
  if (data.size() > kMaxMeshDataBytes) KYV_THROW("size <= limit", "Shading data is too large");
  MeshBitReader in(data.data(), data.size());

  const int npoints = m_tensor ? 16 : 12;
  // The previous patch's raw values; zeros before the first patch.
  UInt32 prev_x[16] = {}, prev_y[16] = {};
  std::vector<UInt32> prev_c(size_t(4 * m), 0);
  std::vector<UInt32> cur_c(size_t(4 * m), 0);
  const int comps = colors.comps;
  while (in.HasByte()) {
    if (m_patches.size() >= kMaxPatches) KYV_THROW("count <= limit", "Shading has too many patches");
    const UInt32 flag = in.Get(d.bits_flag);
    if (flag > 3) KYV_THROW("flag <= 3", "Invalid edge flag in type %s shading", type_number);
    UInt32 raw_x[16], raw_y[16];
    int first_read = 0;
    int first_color = 0;
    // An edge flag takes over one border of the previous patch as raw stream values, so both
    // patches decode to identical points. With flag 1, points 0 to 3 are the earlier 3 to 6 and
    // colours 0 and 1 the earlier 1 and 2; a Coons patch then reads 8 more points and a tensor
    // patch 12, and either reads two colours.
    if (flag != 0) {
      for (int k = 0; k < 4; ++k) {
        raw_x[k] = prev_x[kSharedPoints[flag][k]];
        raw_y[k] = prev_y[kSharedPoints[flag][k]];
      }
      for (int k = 0; k < 2; ++k) {
        for (int c = 0; c < m; ++c) cur_c[size_t(k * m + c)] = prev_c[size_t(kSharedColors[flag][k] * m + c)];
      }
      first_read = 4;
      first_color = 2;
    }
    for (int k = first_read; k < npoints; ++k) {
      raw_x[k] = in.Get(d.bits_coord);
      raw_y[k] = in.Get(d.bits_coord);
    }
    for (int k = first_color; k < 4; ++k) {
      for (int c = 0; c < m; ++c) cur_c[size_t(k * m + c)] = in.Get(d.bits_comp);
    }
    in.AlignToByte();

    std::unique_ptr<ShadingPatch> patch;
    if (m_tensor) {
      patch = std::make_unique<TensorPatch>();
    } else {
      patch = std::make_unique<CoonsPatch>();
    }
    for (int k = 0; k < npoints; ++k) {
      patch->px[k] = d.x_min + raw_x[k] * d.sx;
      patch->py[k] = d.y_min + raw_y[k] * d.sy;
    }
    patch->comps = comps;
    for (int k = 0; k < 4; ++k) {
      ColorPoint& col = patch->colors[k];
      col.SetNumComps(comps);
      for (int c = 0; c < comps; ++c) col[c] = 0;
      if (colors.indexed) {
        Int32 index = Color::TruncToInt32(d.comp_min[0] + cur_c[size_t(k * m)] * d.comp_step[0]);
        index = std::clamp<Int32>(index, 0, colors.cs.GetHighVal());
        colors.cs.GetBaseColor(static_cast<Byte>(index), col);
      } else if (!colors.functions.empty()) {
        const double t = d.comp_min[0] + cur_c[size_t(k * m)] * d.comp_step[0];
        if (colors.functions.size() == 1) {
          double out[32];
          colors.functions[0].Eval(&t, out);
          for (int c = 0; c < comps; ++c) col[c] = out[c];
        } else {
          for (size_t i = 0; i < colors.functions.size(); ++i) {
            double out = 0;
            colors.functions[i].Eval(&t, &out);
            col[int(i)] = out;
          }
        }
      } else {
        for (int c = 0; c < m && c < comps; ++c) {
          col[c] = d.comp_min[size_t(c)] + cur_c[size_t(k * m + c)] * d.comp_step[size_t(c)];
        }
      }
    }
    if (m_tensor) static_cast<TensorPatch*>(patch.get())->Prepare();
    m_patches.push_back(std::move(patch));
    std::copy(raw_x, raw_x + npoints, prev_x);
    std::copy(raw_y, raw_y + npoints, prev_y);
    prev_c = cur_c;
  }
}

// Fills out with one mesh per visible patch. The meshes point into vectors that the patches own
// and a later rebuild rewrites, so they have to be used before a request with other parameters.
void PatchShading::GetGouraudMeshes(std::vector<GouraudMesh>& out, const Common::Matrix2D& mtx,
                                    const PDF::Rect& clip, double tolerance, bool refine) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  out.clear();
  if (m_failed) KYV_THROW("!m_failed", "%s", m_error.c_str());
  if (!(tolerance > 0.01)) tolerance = 0.01;
  // These comparisons need the values of the last request, so they come before the members are
  // overwritten. Scale, tolerance and refinement decide where grid lines go and force a full
  // rebuild; when just the other matrix entries or the clip changed, existing cells are reused and
  // the visible triangles chosen anew.
  const bool scale_changed = mtx.a != m_mtx.a || mtx.d != m_mtx.d;
  const bool other_changed = mtx.b != m_mtx.b || mtx.c != m_mtx.c || mtx.h != m_mtx.h || mtx.v != m_mtx.v;
  const bool clip_changed =
      clip.x1 != m_clip.x1 || clip.y1 != m_clip.y1 || clip.x2 != m_clip.x2 || clip.y2 != m_clip.y2;
  const bool full = !m_built || scale_changed || tolerance != m_tolerance || refine != m_refine;
  const bool light = !full && (other_changed || clip_changed);
  m_mtx = mtx;
  m_clip = clip;
  m_clip.Normalize();
  m_tolerance = tolerance;
  m_refine = refine;
  if (!m_built) {
    try {
      Parse();
    } catch (const std::exception& e) {
      // No patch of a failed parse is drawn, now or on a later request.
      m_patches.clear();
      m_failed = true;
      const auto* own = dynamic_cast<const Common::Exception*>(&e);
      m_error = own ? own->GetMessage() : e.what();
      throw;
    }
  }
  if (full || light) {
    ++m_generation;
    size_t total_vertices = 0;
    // 4194304 cell pair tests, shared by the patches of this rebuild: a costly fold early in the
    // list leaves fewer for the later ones.
    m_fold_tests_left = UInt64(1) << 22;
    for (auto& patch : m_patches) RebuildPatch(*patch, full, total_vertices);
    // The bucket grid is scratch for one rebuild: kept, it would hold the
    // largest fold's entries per shading.
    for (std::vector<UInt32>* scratch : {&m_fold_count, &m_fold_start, &m_fold_entries, &m_fold_buckets_used})
      std::vector<UInt32>().swap(*scratch);
  }
  m_built = true;
  for (auto& patch : m_patches) {
    if (!patch->visible) continue;
    GouraudMesh mesh;
    mesh.vertex_count = static_cast<Int32>(patch->vertices.size());
    mesh.triangle_count = static_cast<Int32>(patch->triangles.size());
    mesh.edge_count = static_cast<Int32>(patch->edges.size());
    mesh.vertices = patch->vertices.empty() ? nullptr : patch->vertices.data();
    mesh.triangles = patch->triangles.empty() ? nullptr : patch->triangles.data();
    mesh.edges = patch->edges.empty() ? nullptr : patch->edges.data();
    mesh.border_edge_count = static_cast<Int32>(patch->border_edges.size());
    mesh.border_edges = patch->border_edges.empty() ? nullptr : patch->border_edges.data();
    out.push_back(mesh);
  }
}

void PatchShading::RebuildPatch(ShadingPatch& patch, bool full, size_t& total_vertices) {
  const PDF::Rect box = patch.BBox(m_mtx);
  const bool inside = box.x2 >= m_clip.x1 && box.x1 <= m_clip.x2 && box.y2 >= m_clip.y1 && box.y1 <= m_clip.y2 &&
                      m_clip.x2 > m_clip.x1 && m_clip.y2 > m_clip.y1;
  if (!inside) {
    patch.visible = false;
    // On a light rebuild a hidden patch keeps its cells for when it comes back into view. After a
    // full one they would belong to an old scale or tolerance, so they are dropped, and the empty
    // cell list makes a later rebuild create them again.
    if (full) {
      patch.vertices.clear();
      patch.cells.clear();
      patch.triangles.clear();
      patch.edges.clear();
      patch.border_edges.clear();
      patch.border_vertices.clear();
    }
    return;
  }
  patch.visible = true;
  const bool was_processed = patch.processed;
  const bool build = full || patch.cells.empty();
  if (build) {
    // A patch under half a device unit both ways is one cell: refining its
    // colours cannot show.
    const bool small = box.x2 - box.x1 < 0.5 && box.y2 - box.y1 < 0.5;
    if (small || total_vertices >= kMaxTotalVertices) {
      patch.u_set = {0.0, 1.0};
      patch.v_set = {0.0, 1.0};
      BuildGrid(patch, false);
    } else {
      SubdividePatchEdges(patch, m_mtx, m_tolerance);
      // An edge pass that ended early still leaves the patch its corners.
      patch.u_set.insert({0.0, 1.0});
      patch.v_set.insert({0.0, 1.0});
      BuildGrid(patch, true);
    }
    total_vertices += patch.vertices.size();
  }
  // Set before Triangulate, which takes it back when the clip leaves out a cell. The next rebuild
  // then sees was_processed as false and, with refinement on, resolves the folds again even though
  // the cells were kept.
  patch.processed = true;
  if (m_refine && (build || !was_processed)) ResolveFolds(patch);
  Triangulate(patch);
}

namespace {

// A segment and its length, found once: each is tested against dozens of
// others.
struct Seg {
  double x0, y0, x1, y1;
  // std::hypot(x1 - x0, y1 - y0), found when the segment is first tested
  // (negative until then).
  mutable double length;
  double Length() const {
    if (length < 0) length = std::hypot(x1 - x0, y1 - y0);
    return length;
  }
};

// A box around segments. Two segments whose boxes are apart cannot cross
// inside both, so most pairs of a patch that does not fold are passed over
// without the crossing arithmetic.
struct SegBox {
  // Starts inside out so that the first Add sets the four sides; a box without segments is apart
  // from the others, and a line without segments is passed over.
  double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
  void Add(const Seg& s) {
    lx = std::min(lx, std::min(s.x0, s.x1));
    hx = std::max(hx, std::max(s.x0, s.x1));
    ly = std::min(ly, std::min(s.y0, s.y1));
    hy = std::max(hy, std::max(s.y0, s.y1));
  }
  bool Apart(const SegBox& o) const { return hx < o.lx || o.hx < lx || hy < o.ly || o.hy < ly; }
};

// Whether two segments cross well inside both (not at their ends, not
// nearly parallel).
bool SegmentsCross(const Seg& a, const Seg& b) {
  const double ax = a.x1 - a.x0, ay = a.y1 - a.y0, bx = b.x1 - b.x0, by = b.y1 - b.y0;
  const double cross = ax * by - ay * bx;
  const double dx = b.x0 - a.x0, dy = b.y0 - a.y0;
  // Solves a0 + t * a = b0 + u * b for t and u. For (0, 0)-(2, 0) and (1, -1)-(1, 1) cross is 4
  // and both come out as 0.5, a crossing. Parallel segments divide by zero, and the infinity or
  // NaN fails the range test below.
  const double t = (dx * by - dy * bx) / cross, u = (dx * ay - dy * ax) / cross;
  // Where the lines meet is cheaper to find than the lengths: most pairs
  // meet outside one of the segments and need no lengths.
  if (!(t > 0.01 && t < 0.99 && u > 0.01 && u < 0.99)) return false;
  const double la = a.Length(), lb = b.Length();
  // cross / (la * lb) is the sine of the angle between the segments, so lines closer than about
  // 0.06 degrees count as parallel.
  return std::fabs(cross / (la * lb)) > 0.001;
}

// A quadrilateral with the unit normals of its sides and its own extent
// along each: found once per cell, then tested against every cell it
// shares a bucket with.
struct QuadAxes {
  double x[4], y[4];
  double nx[4], ny[4];
  double lo[4], hi[4];
  bool axis[4];  // false for a side of no length

  void Set(const double qx[4], const double qy[4]) {
    std::copy(qx, qx + 4, x);
    std::copy(qy, qy + 4, y);
    for (int s = 0; s < 4; ++s) {
      double ux = -(qy[(s + 1) % 4] - qy[s]), uy = qx[(s + 1) % 4] - qx[s];
      const double len = std::hypot(ux, uy);
      axis[s] = len > 0;
      // A side of no length has no direction to divide by; QuadsOverlap checks axis first, since
      // the normal and range stay unset here.
      if (!axis[s]) continue;
      ux /= len;
      uy /= len;
      nx[s] = ux;
      ny[s] = uy;
      double amin = 1e300, amax = -1e300;
      for (int i = 0; i < 4; ++i) {
        const double pa = qx[i] * ux + qy[i] * uy;
        amin = std::min(amin, pa);
        amax = std::max(amax, pa);
      }
      lo[s] = amin;
      hi[s] = amax;
    }
  }
};

// Projections of two quadrilaterals on the normals of their sides: false
// when one axis separates them (allowing 1/50 of the span as touching).
bool QuadsOverlap(const QuadAxes& a, const QuadAxes& b) {
  for (int q = 0; q < 2; ++q) {
    const QuadAxes& own = q ? b : a;
    const QuadAxes& other = q ? a : b;
    for (int s = 0; s < 4; ++s) {
      if (!own.axis[s]) continue;
      const double nx = own.nx[s], ny = own.ny[s];
      double omin = 1e300, omax = -1e300;
      for (int i = 0; i < 4; ++i) {
        const double p = other.x[i] * nx + other.y[i] * ny;
        omin = std::min(omin, p);
        omax = std::max(omax, p);
      }
      const double amin = q ? omin : own.lo[s], amax = q ? omax : own.hi[s];
      const double bmin = q ? own.lo[s] : omin, bmax = q ? own.hi[s] : omax;
      // Neighbouring cells share a side and must not count as overlapping. Ranges 0 to 10 and 9.9
      // to 20 span 20, so the slack is 0.4 and the common 0.1 is taken as touching.
      const double slack = (std::max(amax, bmax) - std::min(amin, bmin)) / 50;
      if (amax - bmin <= slack || bmax - amin <= slack) return false;
    }
  }
  return true;
}

}  // namespace

// Samples the patch as two families of eight lines, one along u and one along v, with eight points
// per line. Lines of one family cross each other when the surface folds back over itself, so one
// crossing is enough. The points are in shading space, which makes the answer independent of the
// matrix and lets ResolveFolds keep it in the patch.
bool PatchShading::PatchFolds(const ShadingPatch& patch) const {
  static constexpr double kLines[8] = {0, 0.15, 0.3, 0.45, 0.6, 0.75, 0.9, 1.0};
  // The Bernstein weights of the lines and of the points along them, the
  // same every time.
  struct Weights {
    double line[8][4], along[8][4];
  };
  static const Weights weights = [] {
    Weights w;
    for (int k = 0; k < 8; ++k) {
      const double l = kLines[k], t = k / 7.0;
      const double wl[4] = {B0(l), B1(l), B2(l), B3(l)}, wt[4] = {B0(t), B1(t), B2(t), B3(t)};
      std::copy(wl, wl + 4, w.line[k]);
      std::copy(wt, wt + 4, w.along[k]);
    }
    return w;
  }();
  for (int family = 0; family < 2; ++family) {
    // Eight lines of at most seven segments each, on the stack: a mesh
    // rebuild asks this of every patch.
    Seg lines[8][7];
    SegBox boxes[8][7];
    SegBox line_boxes[8];
    int counts[8] = {};
    for (int l = 0; l < 8; ++l) {
      double px = 0, py = 0;
      for (int i = 0; i < 8; ++i) {
        const double t = i / 7.0;
        double x, y;
        if (family == 0)
          patch.EvalPointWeighted(t, kLines[l], weights.along[i], weights.line[l], x, y);
        else
          patch.EvalPointWeighted(kLines[l], t, weights.line[l], weights.along[i], x, y);
        if (i > 0) {
          // Shorter than 1e-6 both ways, or by its length: dropped. A
          // segment longer than 1e-6 on one axis needs no length yet.
          const double dx = std::fabs(x - px), dy = std::fabs(y - py);
          double length = -1;
          if (!(dx >= 1e-6 || dy >= 1e-6)) length = std::hypot(x - px, y - py);
          if (length < 0 || length >= 1e-6) {
            const Seg seg{px, py, x, y, length};
            boxes[l][counts[l]].Add(seg);
            line_boxes[l].Add(seg);
            lines[l][counts[l]++] = seg;
          }
        }
        px = x;
        py = y;
      }
    }
    for (int a = 0; a < 8; ++a)
      for (int b = a + 1; b < 8; ++b) {
        if (line_boxes[a].Apart(line_boxes[b])) continue;
        for (int i = 0; i < counts[a]; ++i) {
          if (boxes[a][i].Apart(line_boxes[b])) continue;
          for (int j = 0; j < counts[b]; ++j)
            if (!boxes[a][i].Apart(boxes[b][j]) && SegmentsCross(lines[a][i], lines[b][j])) return true;
        }
      }
  }
  return false;
}

// Measures in device space. A cell is small when two sides are shorter than 1, or when both
// corners off the longest side lie within 1 of it: (0, 0), (10, 0), (13, 0.5), (3, 0.5) has no
// short side but is just 0.5 thick. ResolveFolds does not test such parts again.
bool PatchShading::CellSmall(const ShadingPatch& patch, const PatchCell& cell) const {
  double x[4], y[4];
  for (int i = 0; i < 4; ++i) {
    x[i] = patch.vertices[size_t(cell.c[i])].x;
    y[i] = patch.vertices[size_t(cell.c[i])].y;
    m_mtx.TransformPoint(x[i], y[i]);
  }
  int short_sides = 0, longest = 0;
  double longest_len = -1;
  for (int s = 0; s < 4; ++s) {
    const double len = std::hypot(x[(s + 1) % 4] - x[s], y[(s + 1) % 4] - y[s]);
    if (len < 1.0) ++short_sides;
    if (len > longest_len) {
      longest_len = len;
      longest = s;
    }
  }
  if (short_sides >= 2) return true;
  if (!(longest_len > 0)) return true;
  const int a = longest, b = (longest + 1) % 4;
  for (int k = 2; k <= 3; ++k) {
    const int o = (longest + k) % 4;
    const double dist =
        std::fabs((x[b] - x[a]) * (y[o] - y[a]) - (y[b] - y[a]) * (x[o] - x[a])) / longest_len;
    if (!(dist <= 1.0)) return false;
  }
  return true;
}

// Splits cells that lie over one another so that the overlap is cut into finer pieces. It works in
// rounds: the cells of a round are spread over buckets, pairs within a bucket are tested,
// overlapping cells are split in four and their parts form the next round.
void PatchShading::ResolveFolds(ShadingPatch& patch) {
  try {
    if (patch.fold < 0) {
      // patch.fold is negative until tested, then 0 or 1, so the sampling runs once per patch. A
      // grid of a single cell is not sampled.
      const bool testable = !(patch.v_set.size() <= 2 && patch.u_set.size() < 3);
      patch.fold = testable && PatchFolds(patch) ? 1 : 0;
    }
    if (patch.fold != 1) return;
    // A square grid, rebuilt without colour refinement.
    const size_t n = std::max(patch.u_set.size(), patch.v_set.size());
    for (std::set<double>* set : {&patch.u_set, &patch.v_set}) {
      while (set->size() < n) {
        // Halves the widest gap, the first one when several are equal: 0, 0.5, 1 becomes 0, 0.25,
        // 0.5, 1. Without a gap left to halve, the loop ends short of n lines.
        double best = -1, at = 0, prev = *set->begin();
        for (double v : *set) {
          if (v - prev > best) {
            best = v - prev;
            at = (v + prev) / 2;
          }
          prev = v;
        }
        if (!(best > 0)) break;
        set->insert(at);
      }
    }
    BuildGrid(patch, false);
    // Rounds of splitting overlapping cells, bounded in cells and tests.
    std::vector<size_t> round(patch.cells.size());
    for (size_t i = 0; i < round.size(); ++i) round[i] = i;
    bool split = false;
    bool out_of_tests = false;
    constexpr int kBuckets = 100;
    // The grid is kept from patch to patch of one rebuild and only the
    // buckets a pass filled are cleared and visited (in grid order, as a
    // walk over all would meet them). The buckets lie end to end in one
    // array, each holding its cells in round order.
    std::vector<UInt32>& count = m_fold_count;
    std::vector<UInt32>& start = m_fold_start;
    std::vector<UInt32>& entries = m_fold_entries;
    std::vector<UInt32>& used = m_fold_buckets_used;
    count.resize(size_t(kBuckets) * kBuckets);
    start.resize(size_t(kBuckets) * kBuckets);
    std::vector<QuadAxes> quads;
    std::vector<char> quad_ready;
    std::vector<Int32> ranges;
    for (int pass = 0; pass < 32 && !round.empty(); ++pass) {
      double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
      for (size_t ci : round)
        for (int i = 0; i < 4; ++i) {
          const MeshVertex& vx = patch.vertices[size_t(patch.cells[ci].c[i])];
          lx = std::min(lx, vx.x);
          hx = std::max(hx, vx.x);
          ly = std::min(ly, vx.y);
          hy = std::max(hy, vx.y);
        }
      const double bw = std::max(hx - lx, 1e-12) / kBuckets, bh = std::max(hy - ly, 1e-12) / kBuckets;
      // Runs before used is emptied, because the list of the last pass, or of the last patch,
      // tells which counters are not zero.
      for (UInt32 b : used) count[b] = 0;
      used.clear();
      auto cell_of = [&](double v, double lo, double step) {
        // The largest coordinate would come out as bucket 100 and is held to 99.
        return std::clamp(static_cast<int>((v - lo) / step), 0, kBuckets - 1);
      };
      // Each cell's bucket range (x0, x1, y0, y1), counted into the buckets.
      ranges.resize(round.size() * 4);
      size_t total = 0;
      for (size_t k = 0; k < round.size(); ++k) {
        const PatchCell& cell = patch.cells[round[k]];
        double cx0 = 1e300, cy0 = 1e300, cx1 = -1e300, cy1 = -1e300;
        for (int i = 0; i < 4; ++i) {
          const MeshVertex& vx = patch.vertices[size_t(cell.c[i])];
          cx0 = std::min(cx0, vx.x);
          cx1 = std::max(cx1, vx.x);
          cy0 = std::min(cy0, vx.y);
          cy1 = std::max(cy1, vx.y);
        }
        Int32* r = &ranges[k * 4];
        r[0] = cell_of(cx0, lx, bw);
        r[1] = cell_of(cx1, lx, bw);
        r[2] = cell_of(cy0, ly, bh);
        r[3] = cell_of(cy1, ly, bh);
        for (int by = r[2]; by <= r[3]; ++by)
          for (int bx = r[0]; bx <= r[1]; ++bx) {
            const UInt32 b = static_cast<UInt32>(by * kBuckets + bx);
            if (count[b]++ == 0) used.push_back(b);
          }
        total += size_t(r[1] - r[0] + 1) * size_t(r[3] - r[2] + 1);
      }
      if (used.size() * 16 > count.size()) {
        // Most buckets in use: a walk over the grid is cheaper than a sort.
        used.clear();
        for (UInt32 b = 0; b < count.size(); ++b)
          if (count[b]) used.push_back(b);
      } else {
        std::sort(used.begin(), used.end());
      }
      UInt32 at = 0;
      for (UInt32 b : used) {
        // Counts of 2 and 3 give starts 0 and 2. Filling the entries moves them to 2 and 5, the
        // ends, which is why a bucket is later found at start minus count.
        start[b] = at;
        at += count[b];
      }
      entries.resize(total);
      for (size_t k = 0; k < round.size(); ++k) {
        const Int32* r = &ranges[k * 4];
        for (int by = r[2]; by <= r[3]; ++by)
          for (int bx = r[0]; bx <= r[1]; ++bx) entries[start[size_t(by * kBuckets + bx)]++] = UInt32(k);
      }
      // start[b] now marks the end of bucket b.
      std::vector<char> overlapping(round.size(), 0);
      quads.resize(round.size());
      quad_ready.assign(round.size(), 0);
      auto quad = [&](size_t k) -> const QuadAxes& {
        if (!quad_ready[k]) {
          const PatchCell& cell = patch.cells[round[k]];
          double qx[4], qy[4];
          for (int c = 0; c < 4; ++c) {
            qx[c] = patch.vertices[size_t(cell.c[c])].x;
            qy[c] = patch.vertices[size_t(cell.c[c])].y;
          }
          quads[k].Set(qx, qy);
          quad_ready[k] = 1;
        }
        return quads[k];
      };
      for (UInt32 bi : used) {
        const UInt32* bucket = entries.data() + (start[bi] - count[bi]);
        const size_t bucket_size = count[bi];
        for (size_t i = 0; i < bucket_size; ++i) {
          for (size_t j = i + 1; j < bucket_size; ++j) {
            // The break leaves the inner loop only; the outer loops run on but make no more tests.
            // Cells marked so far are still split below.
            if (m_fold_tests_left == 0) {
              out_of_tests = true;
              break;
            }
            --m_fold_tests_left;
            size_t ka = bucket[i], kb = bucket[j];
            const PatchCell* a = &patch.cells[round[ka]];
            const PatchCell* b = &patch.cells[round[kb]];
            // a becomes the cell with the smaller v, then the smaller u, whatever its place in the
            // bucket, since the skip below compares corner 2 of a with corner 0 of b. ka and kb
            // have to change places too, as the marks are set by them.
            if (b->v < a->v || (b->v == a->v && b->u < a->u)) {
              std::swap(a, b);
              std::swap(ka, kb);
            }
            const MeshVertex& a2 = patch.vertices[size_t(a->c[2])];
            const MeshVertex& b0 = patch.vertices[size_t(b->c[0])];
            if (b0.v > a2.v || (b0.v == a2.v && b0.u > a2.u)) continue;
            // Both already marked: the test could change nothing (it still
            // counts against the budget, as it always has).
            if (overlapping[ka] && overlapping[kb]) continue;
            if (QuadsOverlap(quad(ka), quad(kb))) overlapping[ka] = overlapping[kb] = 1;
          }
        }
      }
      std::vector<size_t> next;
      for (size_t k = 0; k < round.size(); ++k) {
        // Splitting adds four cells and the parent stays in the list until the end, so room for
        // four is needed; a cell without room is left whole.
        if (!overlapping[k] || patch.cells.size() + 4 > kMaxCellsPerPatch) continue;
        PatchCell parts[4];
        const PatchCell parent = patch.cells[round[k]];
        SplitCell(patch, parent, parts);
        patch.cells[round[k]].deleted = 1;
        split = true;
        for (const PatchCell& part : parts) {
          patch.cells.push_back(part);
          if (!CellSmall(patch, part)) next.push_back(patch.cells.size() - 1);
        }
      }
      if (out_of_tests) break;
      round = std::move(next);
    }
    if (split) {
      // Removed after the last round, as round holds positions in cells that an earlier removal
      // would shift.
      patch.cells.erase(std::remove_if(patch.cells.begin(), patch.cells.end(),
                                       [](const PatchCell& c) { return c.deleted != 0; }),
                        patch.cells.end());
    }
    // Triangulate walks the cells in this order, so where cells overlap, the one with the larger
    // v, then the larger u, comes later in the triangle array.
    std::stable_sort(patch.cells.begin(), patch.cells.end(), [](const PatchCell& a, const PatchCell& b) {
      return a.v != b.v ? a.v < b.v : a.u < b.u;
    });
  } catch (const std::exception&) {
    // The patch keeps the cells it has.
  }
}

void PatchShading::ToRGB(const ColorPoint& in, double rgb[3]) const {
  ColorPoint out;
  m_rgb_space.Convert2RGB(in, out);
  // A colour slightly outside the unit range (rounding in a function or a
  // Decode range) is held to it instead of failing the whole shading.
  for (int i = 0; i < 3; ++i) rgb[i] = Clamp01(out[i]);
}

// Samples nine points of the curve between two parameter pairs; the device positions sx to ey must
// be those of its ends. chord is the greatest distance from the straight line, deviation the
// greatest distance from the point at the same fraction of it. A straight edge with uneven speed
// has chord 0 but a deviation, and its colours would be misplaced.
void PatchShading::EdgeDistortion(const ShadingPatch& patch, double sx, double sy, double ex, double ey, double us,
                                  double vs, double ue, double ve, double& chord, double& deviation) const {
  if (us < 0 || us > 1 || vs < 0 || vs > 1 || ue < 0 || ue > 1 || ve < 0 || ve > 1) {
    KYV_THROW("params in [0, 1]", "Bad parameter values");
  }
  const double dx = ex - sx, dy = ey - sy;
  const double len2 = dx * dx + dy * dy;
  double max_line = 0, max_pos = 0;
  for (int k = 1; k <= 9; ++k) {
    const double f = k * 0.1;
    double x, y;
    patch.EvalPoint(us + (ue - us) * f, vs + (ve - vs) * f, x, y);
    m_mtx.TransformPoint(x, y);
    const double lx = sx + dx * f, ly = sy + dy * f;
    const double pos = (x - lx) * (x - lx) + (y - ly) * (y - ly);
    double line;
    if (len2 > 0) {
      const double cross = dx * (y - sy) - dy * (x - sx);
      line = cross * cross / len2;
    } else {
      line = (x - sx) * (x - sx) + (y - sy) * (y - sy);
    }
    max_line = std::max(max_line, line);
    max_pos = std::max(max_pos, pos);
  }
  chord = std::sqrt(max_line);
  deviation = std::sqrt(max_pos);
}

// Chooses the grid lines: u_set and v_set receive parameters until the stretches between them are
// straight enough, or alike enough in colour, or a limit is reached.
void PatchShading::SubdividePatchEdges(ShadingPatch& patch, const Common::Matrix2D& mtx, double tolerance) {
  // Already held when the call comes from RebuildPatch, which works because the mutex is
  // recursive.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  ++m_generation;
  // EdgeDistortion transforms with m_mtx, not with the parameter.
  m_mtx = mtx;
  patch.u_set.clear();
  patch.v_set.clear();
  patch.vertices.clear();
  patch.cells.clear();
  patch.triangles.clear();
  patch.edges.clear();
  patch.border_edges.clear();
  patch.border_vertices.clear();
  const PDF::Rect box = patch.BBox(mtx);
  const double width = box.x2 - box.x1, height = box.y2 - box.y1;
  if (width < 0.5 && height < 0.5) {
    patch.u_set = {0.0, 1.0};
    patch.v_set = {0.0, 1.0};
    return;
  }
  // Start and end (u, v) of the four borders: the first two run along u at v = 0 and 1, the others
  // along v at u = 0 and 1.
  static constexpr double kEnds[4][4] = {{0, 0, 1, 0}, {0, 1, 1, 1}, {0, 0, 0, 1}, {1, 0, 1, 1}};
  ColorPoint ca, cb;
  for (int e = 0; e < 4; ++e) {
    std::set<double>& set = e < 2 ? patch.u_set : patch.v_set;
    const double us = kEnds[e][0], vs = kEnds[e][1], ue = kEnds[e][2], ve = kEnds[e][3];
    using Interval = std::pair<double, double>;
    // The longest interval comes out first, so that lines are spread evenly if a limit ends the
    // loop.
    auto longer = [](const Interval& l, const Interval& r) { return l.second - l.first < r.second - r.first; };
    std::priority_queue<Interval, std::vector<Interval>, decltype(longer)> queue(longer);
    if (e == 0 || e == 2) {
      set.insert(0.0);
      set.insert(1.0);
      queue.push({0.0, 1.0});
    } else {
      // The opposite border shares the set and begins with the intervals its partner left, so the
      // lines suit both.
      for (auto it = set.begin(), next = std::next(it); next != set.end(); ++it, ++next) queue.push({*it, *next});
    }
    double x0, y0, x1, y1;
    patch.EvalPoint(us, vs, x0, y0);
    patch.EvalPoint(ue, ve, x1, y1);
    mtx.TransformPoint(x0, y0);
    mtx.TransformPoint(x1, y1);
    const bool by_color = std::trunc(x0) == std::trunc(x1) && std::trunc(y0) == std::trunc(y1);
    size_t limit = kMaxGridLines;
    if (by_color) {
      const double extent = e < 2 ? width : height;
      // Leaves the whole pass, not just this border, which is why RebuildPatch adds 0 and 1 to
      // both sets afterwards.
      if (!(extent > 0)) return;
      // One division per tolerance step of the patch's extent: 10 units at 0.5 give 20, and if
      // that is below kMaxGridLines the loop stops once the set holds more than 21 lines.
      const double splits = std::floor(extent / tolerance);
      if (splits < double(kMaxGridLines)) limit = static_cast<size_t>(splits);
    }
    while (!queue.empty()) {
      const Interval iv = queue.top();
      queue.pop();
      if (set.size() >= kMaxGridLines) break;
      const double pus = us + (ue - us) * iv.first, pvs = vs + (ve - vs) * iv.first;
      const double pue = us + (ue - us) * iv.second, pve = vs + (ve - vs) * iv.second;
      bool split = false;
      if (by_color) {
        if (set.size() > limit + 1) break;
        patch.EvalColor(pus, pvs, ca);
        patch.EvalColor(pue, pve, cb);
        double ra[3], rb[3];
        ToRGB(ca, ra);
        ToRGB(cb, rb);
        for (int i = 0; i < 3; ++i) split = split || std::fabs(ra[i] - rb[i]) > kColorTolerance;
      } else {
        double sx, sy, ex, ey;
        patch.EvalPoint(pus, pvs, sx, sy);
        patch.EvalPoint(pue, pve, ex, ey);
        mtx.TransformPoint(sx, sy);
        mtx.TransformPoint(ex, ey);
        double chord, deviation;
        EdgeDistortion(patch, sx, sy, ex, ey, pus, pvs, pue, pve, chord, deviation);
        split = chord >= tolerance || deviation >= 0.5;
      }
      if (!split || NearlyEqual(iv.first, iv.second)) continue;
      const double mid = (iv.first + iv.second) * 0.5;
      // In doubles the middle of two adjacent values is one of them; such an interval is not
      // queued again.
      if (mid <= iv.first || mid >= iv.second) continue;
      set.insert(mid);
      queue.push({iv.first, mid});
      queue.push({mid, iv.second});
    }
  }
}

Int32 PatchShading::AddVertex(ShadingPatch& patch, double u, double v) {
  MeshVertex vx;
  patch.EvalPoint(u, v, vx.x, vx.y);
  patch.EvalColor(u, v, vx.color);
  vx.u = u;
  vx.v = v;
  patch.vertices.push_back(vx);
  return static_cast<Int32>(patch.vertices.size() - 1);
}

// Picks the diagonal once; a negative value means not chosen yet. If corner 3 lies inside the
// triangle of the other three, a cut from 0 to 2 would lay one triangle over the other, so the
// value is 0 for the cut from 1 to 3, otherwise 1. Corners (0, 0), (4, 0), (0, 4), (1, 1) give
// three positive sides and so 0.
void PatchShading::ChooseDiagonal(const ShadingPatch& patch, PatchCell& cell) const {
  if (cell.diagonal >= 0) return;
  const MeshVertex* p[4];
  for (int i = 0; i < 4; ++i) p[i] = &patch.vertices[size_t(cell.c[i])];
  auto side = [&](int a, int b) {
    const double cross = (p[b]->x - p[a]->x) * (p[3]->y - p[a]->y) - (p[b]->y - p[a]->y) * (p[3]->x - p[a]->x);
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
  };
  const int s0 = side(0, 1), s1 = side(1, 2), s2 = side(2, 0);
  const bool inside = s0 != 0 && s0 == s1 && s1 == s2;
  cell.diagonal = inside ? 0 : 1;
}

// Compares the colour at the centre of the cell with the mean of the diagonal's ends, which is
// what the triangles show there; the diagonal is therefore chosen first. Corner values 0, 0, 1, 0
// with diagonal 0-2 have 0.25 on the surface and 0.5 on the diagonal.
bool PatchShading::CellColorLinear(ShadingPatch& patch, PatchCell& cell) {
  ChooseDiagonal(patch, cell);
  const MeshVertex* p[4];
  for (int i = 0; i < 4; ++i) p[i] = &patch.vertices[size_t(cell.c[i])];
  const double u = (p[0]->u + p[1]->u + p[2]->u + p[3]->u) * 0.25;
  const double v = (p[0]->v + p[1]->v + p[2]->v + p[3]->v) * 0.25;
  ColorPoint mid;
  patch.EvalColor(u, v, mid);
  const MeshVertex* a = cell.diagonal == 1 ? p[0] : p[1];
  const MeshVertex* b = cell.diagonal == 1 ? p[2] : p[3];
  double worst = 0;
  for (int c = 0; c < patch.comps; ++c) {
    worst = std::max(worst, std::fabs(mid[c] - (a->color[c] + b->color[c]) * 0.5));
  }
  return !(worst > kColorTolerance);
}

void PatchShading::SplitCell(ShadingPatch& patch, const PatchCell& cell, PatchCell out[4]) {
  // Side midpoints sit halfway between their ends, so a neighbour that is not
  // split meets them without a gap; the centre lies on the surface.
  Int32 mids[4];
  for (int s = 0; s < 4; ++s) {
    const MeshVertex a = patch.vertices[size_t(cell.c[s])];
    const MeshVertex b = patch.vertices[size_t(cell.c[(s + 1) % 4])];
    MeshVertex vx;
    vx.u = (a.u + b.u) * 0.5;
    vx.v = (a.v + b.v) * 0.5;
    vx.x = (a.x + b.x) * 0.5;
    vx.y = (a.y + b.y) * 0.5;
    patch.EvalColor(vx.u, vx.v, vx.color);
    patch.vertices.push_back(vx);
    mids[s] = static_cast<Int32>(patch.vertices.size() - 1);
  }
  // These references are taken after the midpoints are added, and their values are read before
  // AddVertex adds the centre, because adding a vertex may move the array.
  const MeshVertex& c0 = patch.vertices[size_t(cell.c[0])];
  const MeshVertex& c2 = patch.vertices[size_t(cell.c[2])];
  const Int32 centre = AddVertex(patch, (c0.u + c2.u) * 0.5, (c0.v + c2.v) * 0.5);
  // Sub-cell k keeps corner k of the parent.
  const Int32 corners[4][4] = {{cell.c[0], mids[0], centre, mids[3]},
                               {mids[0], cell.c[1], mids[1], centre},
                               {centre, mids[1], cell.c[2], mids[2]},
                               {mids[3], centre, mids[2], cell.c[3]}};
  const Byte borders[4][4] = {{cell.border[0], 0, 0, cell.border[3]},
                              {cell.border[0], cell.border[1], 0, 0},
                              {0, cell.border[1], cell.border[2], 0},
                              {0, 0, cell.border[2], cell.border[3]}};
  for (int k = 0; k < 4; ++k) {
    PatchCell& n = out[k];
    for (int i = 0; i < 4; ++i) {
      n.c[i] = corners[k][i];
      n.border[i] = borders[k][i];
    }
    n.u = patch.vertices[size_t(n.c[0])].u;
    n.v = patch.vertices[size_t(n.c[0])].v;
    n.deleted = 0;
    n.diagonal = -1;
  }
}

// Evaluates the surface where the lines of u_set and v_set meet and joins the points into cells.
// Without refine_colors that is the result; otherwise cells are split in four until
// CellColorLinear accepts them or the cap is reached.
void PatchShading::BuildGrid(ShadingPatch& patch, bool refine_colors) {
  patch.vertices.clear();
  patch.cells.clear();
  patch.border_vertices.clear();
  const std::vector<double> us(patch.u_set.begin(), patch.u_set.end());
  const std::vector<double> vs(patch.v_set.begin(), patch.v_set.end());
  const size_t nu = us.size(), nv = vs.size();
  if (nu < 2 || nv < 2) return;
  patch.vertices.reserve(nu * nv);
  for (size_t r = 0; r < nv; ++r) {
    for (size_t c = 0; c < nu; ++c) {
      const Int32 index = AddVertex(patch, us[c], vs[r]);
      if (r == 0 || r + 1 == nv || c == 0 || c + 1 == nu) patch.border_vertices.push_back(index);
    }
  }
  // A first-in first-out queue of cells: a vector read from `head`, which
  // grows by the cells split off and is reserved for the grid.
  std::vector<PatchCell> queue;
  queue.reserve((nu - 1) * (nv - 1));
  patch.border_vertices.reserve(2 * (nu + nv));
  for (size_t r = 0; r + 1 < nv; ++r) {
    for (size_t c = 0; c + 1 < nu; ++c) {
      PatchCell cell;
      // Vertices are stored row by row, so with 3 lines in u the first cell of row 1 has corners
      // 3, 4, 7 and 6, going round the cell.
      const Int32 g = static_cast<Int32>(r * nu + c);
      cell.c[0] = g;
      cell.c[1] = g + 1;
      cell.c[2] = g + 1 + static_cast<Int32>(nu);
      cell.c[3] = g + static_cast<Int32>(nu);
      cell.border[0] = r == 0;
      cell.border[1] = c + 2 == nu;
      cell.border[2] = r + 2 == nv;
      cell.border[3] = c == 0;
      cell.u = us[c];
      cell.v = vs[r];
      queue.push_back(cell);
    }
  }
  if (!refine_colors) {
    patch.cells = std::move(queue);
    return;
  }
  // Five times the grid cells, unless kMaxCellsPerPatch is lower: 4 cells allow 20. The count is
  // checked before a split that adds three, so it can pass the cap slightly, to 22 here.
  const size_t cap = std::min(kMaxCellsPerPatch, std::max<size_t>(5 * queue.size(), queue.size()));
  std::vector<PatchCell> kept;
  kept.reserve(queue.size());
  for (size_t head = 0; head < queue.size();) {
    PatchCell cell = queue[head++];
    const size_t waiting = queue.size() - head;
    // Past the cap the remaining cells are kept as they are, so the patch is
    // still covered.
    if (kept.size() + waiting + 1 >= cap || CellColorLinear(patch, cell)) {
      kept.push_back(cell);
      continue;
    }
    PatchCell parts[4];
    SplitCell(patch, cell, parts);
    // Appended at the back, so coarse cells are handled before finer ones and the cap does not
    // favour one corner.
    for (const PatchCell& p : parts) queue.push_back(p);
  }
  patch.cells = std::move(kept);
}

// Makes the triangle and edge arrays anew from the cells, leaving out cells beyond the clip. Edges
// are stored per triangle, so a cell's diagonal appears once for either triangle, with tri1 at -1.
void PatchShading::Triangulate(ShadingPatch& patch) {
  patch.triangles.clear();
  patch.edges.clear();
  patch.border_edges.clear();
  // A light rebuild reuses the vertices, so links and flags of the last triangulation have to be
  // cleared.
  for (MeshVertex& vx : patch.vertices) {
    vx.edge_out = -1;
    vx.edge_in = -1;
    vx.flag = 0;
  }
  // Two triangles and six edges per cell, reserved so that the arrays do
  // not grow by doubling while a patch is triangulated.
  patch.triangles.reserve(2 * patch.cells.size());
  patch.edges.reserve(6 * patch.cells.size());
  patch.border_edges.reserve(patch.border_vertices.size());
  for (PatchCell& cell : patch.cells) {
    if (cell.deleted) continue;
    double minx = 0, miny = 0, maxx = 0, maxy = 0;
    for (int i = 0; i < 4; ++i) {
      const MeshVertex& vx = patch.vertices[size_t(cell.c[i])];
      double x = vx.x, y = vx.y;
      m_mtx.TransformPoint(x, y);
      if (i == 0 || x < minx) minx = x;
      if (i == 0 || x > maxx) maxx = x;
      if (i == 0 || y < miny) miny = y;
      if (i == 0 || y > maxy) maxy = y;
    }
    const bool visible = maxx >= m_clip.x1 && minx <= m_clip.x2 && maxy >= m_clip.y1 && miny <= m_clip.y2;
    if (!visible) {
      patch.processed = false;
      continue;
    }
    for (int i = 0; i < 4; ++i) patch.vertices[size_t(cell.c[i])].flag = 1;
    ChooseDiagonal(patch, cell);
    // Triangles as corner positions 0..3 of the cell; each side k runs from
    // corner k to corner k + 1 and is a border side when cell.border[k].
    static constexpr int kDiag02[2][3] = {{0, 1, 2}, {0, 2, 3}};
    static constexpr int kDiag13[2][3] = {{1, 3, 0}, {1, 2, 3}};
    const int(*tris)[3] = cell.diagonal == 1 ? kDiag02 : kDiag13;
    for (int t = 0; t < 2; ++t) {
      const Int32 tri = static_cast<Int32>(patch.triangles.size());
      MeshTriangle mt;
      for (int i = 0; i < 3; ++i) mt.v[i] = cell.c[tris[t][i]];
      mt.flag = 1;
      patch.triangles.push_back(mt);
      for (int i = 0; i < 3; ++i) {
        const int a = tris[t][i], b = tris[t][(i + 1) % 3], o = tris[t][(i + 2) % 3];
        MeshEdge edge{cell.c[a], cell.c[b], tri, -1, cell.c[o]};
        // The position the edge will have after the push_back below; border_edges and the vertices
        // store it, so no edge may be added in between.
        const Int32 index = static_cast<Int32>(patch.edges.size());
        int side = -1;
        // Corners that follow each other are joined by a side: 3 to 0 is side 3. Between 0 and 2
        // or 1 and 3 neither test holds, and side stays -1 for the diagonal.
        if (b == (a + 1) % 4) side = a;
        else if (a == (b + 1) % 4) side = b;
        if (side >= 0 && cell.border[side]) {
          // Stored in the cell's counter-clockwise direction.
          edge.v0 = cell.c[side];
          edge.v1 = cell.c[(side + 1) % 4];
          patch.border_edges.push_back(index);
          patch.vertices[size_t(edge.v0)].edge_out = index;
          patch.vertices[size_t(edge.v1)].edge_in = index;
        }
        patch.edges.push_back(edge);
      }
    }
  }
}

}  // namespace Shd
}  // namespace PDF
}  // namespace kyv
