#pragma once
#include <memory>
#include <mutex>
#include <vector>

#include "Common/ColorPoint.h"
#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "Common/Types.h"
#include "PDF/ColorSpace.h"
#include "PDF/Function/Function.h"
#include "PDF/Shading/MeshTypes.h"
#include "SDF/SharedResource.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {
namespace Shd {

// A shading as the document shares it: one per shading object, reached
// through Shading handles. The base answers the common entries; each kind
// answers its own queries and throws "<Op>() can't be applied to this
// shading type" for the others.
//
// How a rasteriser uses it:
//  - kinds 0..2 (function-based, axial, radial): map a device point to the
//    parameter t (axial, radial; see GetCoords, GetParamStart/End and the
//    Extend flags) or to a shading-space point (function-based; see
//    GetMatrix, GetDomain) and ask GetColor. The result is in the colour space
//    of GetBaseColorSpace. Extend is not applied here. AxialSteps and
//    RadialSteps give the number of colour steps to draw.
//  - kinds 3, 4 (triangle meshes): GetGouraudMesh, once; the mesh lives as
//    long as the shading.
//  - kinds 5, 6 (patch meshes): GetGouraudMeshes for the device transform and
//    clip; one mesh per visible patch.
class ShadingImpl : public SDF::SharedResource {
public:
  enum Kind {
    kFunctionBased = 0,
    kAxial = 1,
    kRadial = 2,
    kFreeFormMesh = 3,
    kLatticeMesh = 4,
    kCoonsPatch = 5,
    kTensorPatch = 6,
  };

  ~ShadingImpl() override;

  // A new shading of the kind ShadingType names; the caller owns it.
  static ShadingImpl* Create(SDF::Obj* obj);
  // Shadings the calling thread has made, for tests.
  static UInt64 MadeForTesting();

  SDF::Obj* GetSDFObj() const override { return m_obj; }
  SDF::SDFDoc* GetDoc() const override { return m_doc; }

  virtual int GetType() const = 0;
  // About the bytes the shading holds (its functions' tables among them),
  // for callers that keep shadings alive.
  virtual size_t HeldBytes() const { return sizeof(*this); }
  bool HasBBox() const;
  // The BBox, normalised; all zero without one.
  PDF::Rect GetBBox() const;
  bool HasBackground() const;
  // Background, sized to the colour space's component count; four zeros
  // without one.
  ColorPoint GetBackground() const;
  // Number of components GetBackground filled: the colour space's count, or
  // 4 without Background.
  int GetBackgroundSize() const;
  bool GetAntialias() const;
  // The ColorSpace entry; made once and then shared by every caller.
  ColorSpace GetBaseColorSpace() const;

  // Axial and radial.
  virtual double GetParamStart() const;
  virtual double GetParamEnd() const;
  virtual bool IsExtendStart() const;
  virtual bool IsExtendEnd() const;
  // Colour at parameter t (axial, radial). Returns the component count
  // written into `out`.
  virtual int GetColor(double t, ColorPoint& out) const;
  // Colour at a shading-space point (function-based).
  virtual int GetColor(double t1, double t2, ColorPoint& out) const;
  virtual void GetCoords(double& x0, double& y0, double& r0, double& x1, double& y1, double& r1) const;
  virtual void GetCoords(double& x0, double& y0, double& x1, double& y1) const;
  // Function-based.
  virtual void GetDomain(double& xmin, double& xmax, double& ymin, double& ymax) const;
  virtual Common::Matrix2D GetMatrix() const;
  // Triangle meshes: decoded on first use; pointers stay valid while the
  // shading lives. A decode that failed throws the same error on every call.
  virtual GouraudMesh GetGouraudMesh();
  // Patch meshes: one mesh per patch visible in `clip` (device space) under
  // `mtx` (shading space to device). `tolerance` is the flatness in device
  // units. Pointers stay valid until the next call with other arguments.
  virtual void GetGouraudMeshes(std::vector<GouraudMesh>& out, const Common::Matrix2D& mtx,
                                const PDF::Rect& clip, double tolerance, bool refine);

  // Changes whenever the device meshes GetGouraudMeshes gives are rebuilt
  // (never for the other kinds).
  virtual UInt64 MeshGeneration() const { return 0; }

  // A raster a renderer made of this shading under a key of the renderer's
  // own (what the raster depends on), kept so that the same drawing again
  // takes it instead of making it anew. One is kept, of at most
  // kMaxKeptRasterBytes, within kMaxKeptRasterTotal over all shadings; it
  // goes with the shading. KeepRaster returns whether it was kept.
  static constexpr size_t kMaxKeptRasterBytes = size_t(1) << 20;
  static constexpr size_t kMaxKeptRasterTotal = size_t(16) << 20;
  bool KeepRaster(std::vector<Byte> key, std::shared_ptr<const std::vector<UChar>> pixels);
  // The raster kept under `key`, or null.
  std::shared_ptr<const std::vector<UChar>> KeptRaster(const std::vector<Byte>& key) const;
  // Bytes of kept rasters over all shadings, for tests.
  static size_t KeptRasterBytesForTesting();

  // Colour steps for an axial shading whose axis is `device_length` long in
  // device space: the length rounded up, at least 50.
  static Int32 AxialSteps(double device_length);
  // Colour steps for a radial shading: `centre_distance` is the device
  // distance of the centres, `radius_scale` the device length of the vector
  // (0.707106781, 0.707106781).
  static Int32 RadialSteps(double centre_distance, double r0, double r1, double radius_scale);
  // When the axis points coincide the end point moves by this much in x and y.
  static constexpr double kAxisNudge = 0.00012357884330202668;

protected:
  explicit ShadingImpl(SDF::Obj* obj);

  // Reads Function into `functions` (a single function or an array of them).
  void ReadFunctions(SDF::Obj* function, std::vector<Function>& functions) const;
  // The family and component count of mesh colours (the base space for
  // Indexed), and the functions, checked as mesh kinds need them.
  struct MeshColorSetup {
    ColorSpace cs;
    bool indexed = false;
    int comps = 0;
    std::vector<Function> functions;
  };
  MeshColorSetup SetUpMeshColors(const char* type_number) const;

  SDF::Obj* m_obj;
  SDF::SDFDoc* m_doc;
  mutable std::mutex m_cs_mutex;
  mutable ColorSpace m_cs;

private:
  void DropRaster();

  mutable std::mutex m_raster_mutex;
  std::vector<Byte> m_raster_key;
  std::shared_ptr<const std::vector<UChar>> m_raster;
  size_t m_raster_bytes = 0;
};

// Shared body of the three function kinds.
class FunctionKindShading : public ShadingImpl {
protected:
  FunctionKindShading(SDF::Obj* obj, int inputs);
  // Evaluates the functions at `in` (m_inputs numbers).
  int EvalFunctions(const double* in, ColorPoint& out) const;

public:
  size_t HeldBytes() const override;

protected:
  std::vector<Function> m_functions;
  int m_inputs;
};

class FunctionShading : public FunctionKindShading {
public:
  explicit FunctionShading(SDF::Obj* obj) : FunctionKindShading(obj, 2) {}
  int GetType() const override { return kFunctionBased; }
  int GetColor(double t1, double t2, ColorPoint& out) const override;
  using ShadingImpl::GetColor;
  void GetDomain(double& xmin, double& xmax, double& ymin, double& ymax) const override;
  Common::Matrix2D GetMatrix() const override;
};

class AxialShading : public FunctionKindShading {
public:
  explicit AxialShading(SDF::Obj* obj) : FunctionKindShading(obj, 1) {}
  int GetType() const override { return kAxial; }
  double GetParamStart() const override;
  double GetParamEnd() const override;
  bool IsExtendStart() const override;
  bool IsExtendEnd() const override;
  int GetColor(double t, ColorPoint& out) const override;
  using ShadingImpl::GetColor;
  void GetCoords(double& x0, double& y0, double& x1, double& y1) const override;
  using ShadingImpl::GetCoords;
};

class RadialShading : public AxialShading {
public:
  explicit RadialShading(SDF::Obj* obj) : AxialShading(obj) {}
  int GetType() const override { return kRadial; }
  void GetCoords(double& x0, double& y0, double& r0, double& x1, double& y1, double& r1) const override;
  void GetCoords(double& x0, double& y0, double& x1, double& y1) const override;
};

// Bits packed most significant first, over bytes in memory.
class MeshBitReader {
public:
  MeshBitReader(const Byte* data, size_t size) : m_data(data), m_size(size) {}
  bool HasByte() const { return m_pos < m_size; }
  // Throws "BitsPerSample per sample is not valid." when the data ends.
  UInt32 Get(Int32 bits);
  void AlignToByte() {
    if (m_bit) {
      m_bit = 0;
      ++m_pos;
    }
  }

private:
  const Byte* m_data;
  size_t m_size;
  size_t m_pos = 0;
  Int32 m_bit = 0;
};

// Limits that keep a hostile mesh or patch shading in bounded memory.
constexpr UInt64 kMaxMeshDataBytes = 64u << 20;
constexpr size_t kMaxMeshVertices = 1u << 21;
constexpr size_t kMaxPatches = 1u << 18;

}  // namespace Shd
}  // namespace PDF
}  // namespace kyv
