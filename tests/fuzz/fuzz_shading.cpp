// Fuzzes shadings and patterns built from PDF object text. The input holds up
// to four objects separated by lines "%%" (objects 1 to 4 of a small
// document); an object whose text contains a line "stream" is a stream
// dictionary followed by its data. Object 1 is built as a shading and as a
// pattern colour (whose shading is built too). Function kinds are evaluated
// at a few parameters, triangle meshes decoded and patch meshes subdivided
// under three transforms; every mesh handed out is checked for indices that
// stay inside their arrays. The shading is then drawn into a small buffer
// (as sh, and as a pattern paint on a CMYK buffer), and a tiling pattern's
// tile is built with a cell that fills its box. Only the library's own
// exception may come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/PatternColor.h"
#include "PDF/Render/Rasterizer.h"
#include "PDF/Render/ShadingRenderer.h"
#include "PDF/Render/TilingPattern.h"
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

void Draw(const PDF::Shading& sh) {
  std::vector<UChar> buffer(64 * 64 * 4, 255);
  PDF::Render::Surface surface(buffer.data(), 64, 64, 64 * 4, PDF::Render::SurfaceKind::kBGRA);
  std::string errors;
  PDF::Render::DrawShading(surface, sh, Common::Matrix2D(0.5, 0.1, -0.1, -0.5, 8, 60), errors);
  Try([&] {
    PDF::Render::ShadingPaintSetup setup;
    setup.mtx = Common::Matrix2D(2, 0, 0, 2, -5, -5);
    setup.area = PDF::Rect(0, 0, 64, 64);
    setup.kind = PDF::Render::SurfaceKind::kCMYK;
    setup.use_background = true;
    auto paint = PDF::Render::MakeShadingPaint(sh.Get(), setup, errors);
    if (!paint) return;
    PDF::Render::Surface cmyk(buffer.data(), 64, 64, 64 * 4, PDF::Render::SurfaceKind::kCMYK);
    PDF::Render::PathData path;
    path.Rect(3, 3, 50, 40);
    cmyk.FillPath(path, Common::Matrix2D(), PDF::Render::FillRule::kEvenOdd, *paint);
  });
}

void DrawTiling(const PDF::PatternColor& pattern) {
  std::vector<UChar> buffer(64 * 64 * 4, 255);
  PDF::Render::Surface surface(buffer.data(), 64, 64, 64 * 4, PDF::Render::SurfaceKind::kBGRA);
  PDF::Render::TilingSetup setup;
  setup.mtx = Common::Matrix2D(1.5, 0.3, -0.2, 1.1, 3, 7);
  setup.area = PDF::Rect(0, 0, 64, 64);
  setup.device_width = setup.device_height = 64;
  const PDF::Rect box = pattern.GetBBox();
  auto draw = [&](PDF::Render::Surface& target, const Common::Matrix2D& cell, PDF::Render::InkAlpha*) {
    PDF::Render::PathData path;
    path.Rect(box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
    target.FillPath(path, cell, PDF::Render::FillRule::kNonZero, PDF::Render::DeviceColor::RGB(0, 0, 1));
  };
  UInt64 budget = 1u << 18;
  auto paint = PDF::Render::MakeTilingPaint(pattern, setup, draw, budget);
  if (!paint) return;
  PDF::Render::PathData path;
  path.Rect(0, 0, 64, 64);
  surface.FillPath(path, Common::Matrix2D(), PDF::Render::FillRule::kNonZero, *paint);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    testing::ObjectTextDoc doc(testing::SplitObjectText(input));
    Try([&] {
      PDF::Shading sh(doc.Get(1));
      if (!sh.IsNull()) {
        Exercise(sh.Get());
        Draw(sh);
      }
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
        DrawTiling(pattern);
      }
    });
  } catch (const Common::Exception&) {
  }
  return 0;
}
