// Shading evaluation: colours of an axial shading per parameter (the
// rasteriser asks once per colour step), decoding a free-form triangle mesh,
// and subdividing a patch mesh into Gouraud triangles at page resolution.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Common/ColorPoint.h"
#include "PDF/Shading.h"
#include "PDF/Shading/ShadingImpl.h"
#include "tests/PDF/Color/ObjectTextDoc.h"

using namespace kyv;

namespace {

std::string MeshData(int vertices) {
  std::string s;
  for (int i = 0; i < vertices; ++i) {
    const char v[6] = {char(i < 3 ? 0 : 1), char(i * 7), char(i * 13), char(i), char(255 - i), char(i * 3)};
    s.append(v, 6);
  }
  return s;
}

// A grid of Coons patches with curved sides and four corner colours.
std::string PatchData(int n) {
  std::string s;
  for (int p = 0; p < n; ++p) {
    s.push_back(0);
    const int pts[12][2] = {{0, 0},     {10, 80},   {20, 170},  {0, 255}, {80, 235},  {170, 255},
                            {255, 255}, {235, 170}, {255, 80},  {255, 0}, {170, 20},  {80, 0}};
    for (const auto& pt : pts) {
      s.push_back(char(pt[0]));
      s.push_back(char(pt[1]));
    }
    const int colors[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    for (int c : colors) s.push_back(char((c + p * 17) & 255));
  }
  return s;
}

void BM_AxialColor(benchmark::State& state) {
  testing::ObjectTextDoc doc({"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function 2 0 R >>",
                              "<< /FunctionType 3 /Domain [0 1] /Functions [3 0 R 3 0 R] /Bounds [0.5]"
                              " /Encode [0 1 1 0] >>",
                              "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>"});
  PDF::Shading sh(doc.Get(1));
  PDF::Shd::ShadingImpl& s = sh.Get();
  PDF::ColorPoint c;
  double t = 0;
  for (auto _ : state) {
    s.GetColor(t, c);
    t += 0.001;
    if (t > 1) t = 0;
    benchmark::DoNotOptimize(c.Data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AxialColor);

void BM_FreeFormMeshDecode(benchmark::State& state) {
  const std::string data = MeshData(100000);
  for (auto _ : state) {
    testing::ObjectTextDoc doc({testing::Stream(
        "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8"
        " /Decode [0 255 0 255 0 1 0 1 0 1] >>",
        data)});
    PDF::Shading sh(doc.Get(1));
    benchmark::DoNotOptimize(sh.Get().GetGouraudMesh().triangle_count);
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_FreeFormMeshDecode)->Unit(benchmark::kMillisecond);

// 16 patches of 255 x 255 user units drawn at 150 dpi (scale 2.08).
void BM_CoonsSubdivision(benchmark::State& state) {
  testing::ObjectTextDoc doc({testing::Stream(
      "<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8"
      " /Decode [0 255 0 255 0 1 0 1 0 1] >>",
      PatchData(16))});
  PDF::Shading sh(doc.Get(1));
  std::vector<PDF::Shd::GouraudMesh> meshes;
  double scale = 2.08;
  size_t triangles = 0;
  for (auto _ : state) {
    // A new scale each time forces the full rebuild.
    scale += 1e-9;
    sh.Get().GetGouraudMeshes(meshes, Common::Matrix2D(scale, 0, 0, scale, 0, 0), PDF::Rect(0, 0, 2000, 2000),
                              2.0, true);
    triangles = 0;
    for (const auto& m : meshes) triangles += size_t(m.triangle_count);
  }
  state.counters["triangles"] = double(triangles);
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_CoonsSubdivision)->Unit(benchmark::kMillisecond);

}  // namespace
