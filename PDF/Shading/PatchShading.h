#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "PDF/Shading/GouraudShading.h"
#include "PDF/Shading/ShadingImpl.h"

namespace kyv {
namespace PDF {
namespace Shd {

// One grid cell of a subdivided patch: corners counter-clockwise in
// parameter space, (ua, va), (ub, va), (ub, vb), (ua, vb).
struct PatchCell {
  Int32 c[4] = {0, 0, 0, 0};
  // Side c0-c1, c1-c2, c2-c3, c3-c0 lies on the patch border.
  Byte border[4] = {0, 0, 0, 0};
  double u = 0;
  double v = 0;
  Byte deleted = 0;
  // -1 undecided, 1 diagonal c0-c2, 0 diagonal c1-c3.
  Int32 diagonal = -1;
};

// A Coons or tensor patch with its subdivision into a mesh.
class ShadingPatch {
public:
  virtual ~ShadingPatch();
  // Surface point at (u, v) in shading space; the corners are exact.
  virtual void EvalPoint(double u, double v, double& x, double& y) const = 0;
  // The same with the Bernstein weights B0..B3 of u and of v given, for
  // callers that evaluate many points at a few parameters.
  virtual void EvalPointWeighted(double u, double v, const double* bu, const double* bv, double& x,
                                 double& y) const = 0;
  // Number of control points used (12 or 16).
  virtual int ControlPointCount() const = 0;
  // Bilinear blend of the corner colours.
  void EvalColor(double u, double v, ColorPoint& out) const;
  // Box of the control points under `mtx`.
  PDF::Rect BBox(const Common::Matrix2D& mtx) const;

  // Points in stream order (p00 p01 p02 p03 p13 p23 p33 p32 p31 p30 p20 p10,
  // then p11 p12 p22 p21 for a tensor patch).
  double px[16] = {};
  double py[16] = {};
  // Colours of the corners p00, p03, p33, p30.
  ColorPoint colors[4];
  Int32 comps = 3;

  // Subdivision state.
  std::set<double> u_set;
  std::set<double> v_set;
  std::vector<MeshVertex> vertices;
  std::vector<PatchCell> cells;
  std::vector<MeshTriangle> triangles;
  std::vector<MeshEdge> edges;
  std::vector<Int32> border_vertices;
  std::vector<Int32> border_edges;
  Int32 fold = -1;
  bool visible = false;
  bool processed = false;

protected:
  // Tensor control points p(i, j) at 4i + j (i along u, j along v), built
  // from the stream order.
  void GridFromStream(double* gx, double* gy) const;
};

class CoonsPatch final : public ShadingPatch {
public:
  void EvalPoint(double u, double v, double& x, double& y) const override;
  void EvalPointWeighted(double u, double v, const double* bu, const double* bv, double& x,
                         double& y) const override;
  int ControlPointCount() const override { return 12; }
};

class TensorPatch final : public ShadingPatch {
public:
  void EvalPoint(double u, double v, double& x, double& y) const override;
  void EvalPointWeighted(double u, double v, const double* bu, const double* bv, double& x,
                         double& y) const override;
  int ControlPointCount() const override { return 16; }
  // Called once the stream points are in place.
  void Prepare();
  double gx[16] = {};
  double gy[16] = {};
  // The grid points as x, y pairs, for evaluation two at a time.
  alignas(16) double gxy[32] = {};
};

// ShadingType 6 and 7: the patches decoded from the stream and turned into
// Gouraud meshes per device transform.
class PatchShading : public ShadingImpl {
public:
  // Colour tolerance of cell refinement and colour edges (in colour units).
  static constexpr double kColorTolerance = 0.0078125;
  // Caps that keep one patch's mesh bounded whatever the transform.
  static constexpr size_t kMaxGridLines = 256;
  static constexpr size_t kMaxCellsPerPatch = 1u << 16;
  // Above this many vertices over all patches, further patches get a single
  // cell each.
  static constexpr size_t kMaxTotalVertices = 1u << 21;

  ~PatchShading() override;

  void GetGouraudMeshes(std::vector<GouraudMesh>& out, const Common::Matrix2D& mtx, const PDF::Rect& clip,
                        double tolerance, bool refine) override;

  UInt64 MeshGeneration() const override { return m_generation.load(); }

  // Decodes the stream into the patch list (dropping an earlier parse).
  void Parse();
  size_t GetPatchCount() const { return m_patches.size(); }
  ShadingPatch* GetPatch(size_t i) const { return m_patches[i].get(); }

  // For tests: the fold resolution's scratch kept between requests.
  size_t FoldScratchKeptForTesting() const {
    return m_fold_count.capacity() + m_fold_start.capacity() + m_fold_entries.capacity() +
           m_fold_buckets_used.capacity();
  }

  // Exposed for tests: the edge subdivision of one patch under `mtx`.
  void SubdividePatchEdges(ShadingPatch& patch, const Common::Matrix2D& mtx, double tolerance);

protected:
  PatchShading(SDF::Obj* obj, bool tensor);

private:
  void RebuildPatch(ShadingPatch& patch, bool full, size_t& total_vertices);
  void BuildGrid(ShadingPatch& patch, bool refine_colors);
  void SplitCell(ShadingPatch& patch, const PatchCell& cell, PatchCell out[4]);
  bool CellColorLinear(ShadingPatch& patch, PatchCell& cell);
  void ChooseDiagonal(const ShadingPatch& patch, PatchCell& cell) const;
  void Triangulate(ShadingPatch& patch);
  // Untangles a patch that folds over itself: overlapping cells are split
  // until small, and cells are ordered so larger v (then u) paints last.
  void ResolveFolds(ShadingPatch& patch);
  bool PatchFolds(const ShadingPatch& patch) const;
  bool CellSmall(const ShadingPatch& patch, const PatchCell& cell) const;
  void EdgeDistortion(const ShadingPatch& patch, double sx, double sy, double ex, double ey, double us, double vs,
                      double ue, double ve, double& chord, double& deviation) const;
  void ToRGB(const ColorPoint& in, double rgb[3]) const;
  Int32 AddVertex(ShadingPatch& patch, double u, double v);

  bool m_tensor;
  bool m_built = false;
  bool m_failed = false;
  std::string m_error;
  std::vector<std::unique_ptr<ShadingPatch>> m_patches;
  ColorSpace m_rgb_space;
  Common::Matrix2D m_mtx;
  PDF::Rect m_clip;
  double m_tolerance = 1.0;
  bool m_refine = false;
  // Overlap tests fold resolution may still make in this rebuild, over all
  // patches.
  UInt64 m_fold_tests_left = 0;
  // Fold resolution's bucket grid: cells per bucket, where each bucket's
  // cells start in (end, once filled) the entries, and the buckets in use.
  std::vector<UInt32> m_fold_count;
  std::vector<UInt32> m_fold_start;
  std::vector<UInt32> m_fold_entries;
  std::vector<UInt32> m_fold_buckets_used;
  std::recursive_mutex m_mutex;
  // Counts the rebuilds of the device meshes.
  std::atomic<UInt64> m_generation{0};
};

class CoonsShading : public PatchShading {
public:
  explicit CoonsShading(SDF::Obj* obj) : PatchShading(obj, false) {}
  int GetType() const override { return kCoonsPatch; }
};

class TensorShading : public PatchShading {
public:
  explicit TensorShading(SDF::Obj* obj) : PatchShading(obj, true) {}
  int GetType() const override { return kTensorPatch; }
};

}  // namespace Shd
}  // namespace PDF
}  // namespace kyv
