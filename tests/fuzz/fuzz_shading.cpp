// Fuzzes shadings and patterns built from PDF object text. The input holds up
// to four objects separated by lines "%%" (objects 1 to 4 of a small
// document); an object whose text contains a line "stream" is a stream
// dictionary followed by its data. Object 1 is built as a shading and as a
// pattern colour (whose shading is built too). Function kinds are evaluated
// at a few parameters, triangle meshes decoded and patch meshes subdivided
// under three transforms; every mesh handed out is checked for indices that
// stay inside their arrays. Only the library's own exception may come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/PatternColor.h"
#include "PDF/Shading.h"
#include "PDF/Shading/ShadingImpl.h"
#include "tests/PDF/Color/ObjectTextDoc.h"

using namespace kyv;

namespace {

void CheckMesh(const PDF::Shd::GouraudMesh& mesh) {
  for (int t = 0; t < mesh.triangle_count; ++t) {
    for (int i = 0; i < 3; ++i) {
      const int v = mesh.triangles[t].v[i];
      if (v < 0 || v >= mesh.vertex_count) std::abort();
    }
  }
  for (int e = 0; e < mesh.edge_count; ++e) {
    const PDF::Shd::MeshEdge& edge = mesh.edges[e];
    if (edge.v0 < 0 || edge.v0 >= mesh.vertex_count || edge.v1 < 0 || edge.v1 >= mesh.vertex_count) std::abort();
    if (edge.tri0 >= mesh.triangle_count || edge.tri1 >= mesh.triangle_count) std::abort();
  }
  for (int b = 0; b < mesh.border_edge_count; ++b) {
    if (mesh.border_edges[b] < 0 || mesh.border_edges[b] >= mesh.edge_count) std::abort();
  }
}

template <typename F>
void Try(F&& f) {
  try {
    f();
  } catch (const Common::Exception&) {
  }
}

void Exercise(PDF::Shd::ShadingImpl& s) {
  PDF::ColorPoint c;
  Try([&] { s.GetBackground(); });
  Try([&] { s.GetBBox(); });
  Try([&] { s.GetBaseColorSpace(); });
  switch (s.GetType()) {
    case PDF::Shd::ShadingImpl::kFunctionBased:
      Try([&] {
        double d[4];
        s.GetDomain(d[0], d[1], d[2], d[3]);
        s.GetMatrix();
        for (int k = 0; k <= 4; ++k) s.GetColor(d[0] + (d[1] - d[0]) * k / 4, d[2] + (d[3] - d[2]) * k / 4, c);
      });
      break;
    case PDF::Shd::ShadingImpl::kAxial:
    case PDF::Shd::ShadingImpl::kRadial:
      Try([&] {
        const double t0 = s.GetParamStart(), t1 = s.GetParamEnd();
        s.IsExtendStart();
        s.IsExtendEnd();
        double v[6];
        if (s.GetType() == PDF::Shd::ShadingImpl::kAxial) {
          s.GetCoords(v[0], v[1], v[2], v[3]);
        } else {
          s.GetCoords(v[0], v[1], v[2], v[3], v[4], v[5]);
        }
        for (int k = -1; k <= 5; ++k) s.GetColor(t0 + (t1 - t0) * k / 4, c);
      });
      break;
    case PDF::Shd::ShadingImpl::kFreeFormMesh:
    case PDF::Shd::ShadingImpl::kLatticeMesh:
      Try([&] { CheckMesh(s.GetGouraudMesh()); });
      Try([&] { CheckMesh(s.GetGouraudMesh()); });
      break;
    default: {
      const Common::Matrix2D transforms[3] = {Common::Matrix2D(), Common::Matrix2D(0.25, 0, 0, -0.25, 0, 64),
                                              Common::Matrix2D(3, 0.5, -0.5, 3, -10, 10)};
      std::vector<PDF::Shd::GouraudMesh> meshes;
      for (const Common::Matrix2D& m : transforms) {
        for (bool refine : {true, false}) {
          Try([&] {
            s.GetGouraudMeshes(meshes, m, PDF::Rect(0, 0, 64, 64), 2.0, refine);
            for (const auto& mesh : meshes) CheckMesh(mesh);
          });
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    testing::ObjectTextDoc doc(testing::SplitObjectText(input));
    Try([&] {
      PDF::Shading sh(doc.Get(1));
      if (!sh.IsNull()) Exercise(sh.Get());
    });
    Try([&] {
      PDF::PatternColor pattern(doc.Get(1), 0);
      pattern.GetMatrix();
      if (pattern.GetType() == PDF::PatternColor::e_shading) {
        PDF::Shading sh = pattern.GetShading();
        if (!sh.IsNull()) Exercise(sh.Get());
      } else if (pattern.GetType() != PDF::PatternColor::e_null) {
        pattern.GetTilingType();
        pattern.GetBBox();
        pattern.GetXStep();
        pattern.GetYStep();
      }
    });
  } catch (const Common::Exception&) {
  }
  return 0;
}
