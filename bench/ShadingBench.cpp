// Shading evaluation: colours of an axial shading per parameter (the
// rasteriser asks once per colour step), of a function-based shading over a
// sampled function of two inputs (asked once per pixel), decoding a free-form triangle mesh,
// subdividing a patch mesh into Gouraud triangles at page resolution, many
// small tensor patches at 72 dpi, and patches that fold.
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

void BM_FunctionBasedSampledColor(benchmark::State& state) {
  std::string samples;
  for (int b : {0, 0, 0, 0, 25, 230, 204, 12, 255, 40, 90, 0, 128, 128, 128, 128}) samples.push_back(char(b));
  testing::ObjectTextDoc doc({"<< /ShadingType 1 /ColorSpace /DeviceCMYK /Domain [0 1 0 1] /Function 2 0 R >>",
                              testing::Stream("<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]"
                                              " /Size [2 2] /BitsPerSample 8 >>",
                                              samples)});
  PDF::Shading sh(doc.Get(1));
  PDF::Shd::ShadingImpl& s = sh.Get();
  PDF::ColorPoint c;
  double x = 0, y = 0;
  for (auto _ : state) {
    s.GetColor(x, y, c);
    x += 0.0037;
    if (x > 1) {
      x = 0;
      y += 0.01;
      if (y > 1) y = 0;
    }
    benchmark::DoNotOptimize(c.Data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FunctionBasedSampledColor);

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

// A tensor patch for each cell of an n by n grid, sides bowed a little,
// 16-bit coordinates: the many small patches of exported artwork.
std::string TensorGrid(int n) {
  std::string s;
  auto put16 = [&](int v) {
    s.push_back(char((v >> 8) & 255));
    s.push_back(char(v & 255));
  };
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      s.push_back(0);
      const int x0 = c * 800, y0 = r * 800;
      // Stream order: p00 p01 p02 p03 p13 p23 p33 p32 p31 p30 p20 p10, then
      // p11 p12 p22 p21 (i along x, j along y).
      const int grid[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2},
                               {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};
      for (const auto& g : grid) {
        const int bow = (g[0] == 1 || g[0] == 2) && (g[1] == 0 || g[1] == 3) ? 40 : 0;
        put16(x0 + g[0] * 266 + bow);
        put16(y0 + g[1] * 266 + bow);
      }
      for (int k = 0; k < 4; ++k) {
        s.push_back(char((r * 8 + k * 60) & 255));
        s.push_back(char((c * 8 + k * 30) & 255));
        s.push_back(char((r * c + k * 90) & 255));
      }
    }
  }
  return s;
}

// A patch shading's stream read afresh and its meshes built for the first
// time, at `scale` device pixels per unit.
std::vector<PDF::Shd::GouraudMesh> FirstMeshes(const char* dict, const std::string& data, double scale) {
  testing::ObjectTextDoc doc({testing::Stream(dict, data)});
  PDF::Shading sh(doc.Get(1));
  std::vector<PDF::Shd::GouraudMesh> meshes;
  sh.Get().GetGouraudMeshes(meshes, Common::Matrix2D(scale, 0, 0, scale, 0, 0), PDF::Rect(0, 0, 2000, 2000), 2.0,
                            true);
  return meshes;
}

// What a first page pays for a patch shading: the stream decoded and each
// patch's mesh built for the first time (edges split, fold test, grid,
// triangles). 1024 tensor patches of about 24 pixels each, as at 72 dpi.
void BM_TensorPatchFirstMesh(benchmark::State& state) {
  constexpr int kSide = 32;
  const std::string data = TensorGrid(kSide);
  size_t triangles = 0;
  for (auto _ : state) {
    const std::vector<PDF::Shd::GouraudMesh> meshes =
        FirstMeshes("<< /ShadingType 7 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8"
                    " /Decode [0 65535 0 65535 0 1 0 1 0 1] >>",
                    data, 0.03);
    triangles = 0;
    for (const auto& m : meshes) triangles += size_t(m.triangle_count);
  }
  state.counters["triangles"] = double(triangles);
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_TensorPatchFirstMesh)->Unit(benchmark::kMillisecond);

// The same for 64 Coons patches that fold over themselves: their cells are
// split and tested for overlap.
void BM_FoldedPatchFirstMesh(benchmark::State& state) {
  std::string data;
  for (int p = 0; p < 64; ++p) {
    data.push_back(0);
    for (int v : {10, 50, 10, 63, 10, 77, 10, 90, 37, 63, 63, 37, 90, 10, 90, 23, 90, 37, 90, 50, 63, 50, 37, 50})
      data.push_back(char(v + (p % 8)));
    for (int c : {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}) data.push_back(char(c));
  }
  for (auto _ : state) {
    const std::vector<PDF::Shd::GouraudMesh> meshes =
        FirstMeshes("<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8"
                    " /Decode [0 255 0 255 0 1 0 1 0 1] >>",
                    data, 2);
    benchmark::DoNotOptimize(meshes.data());
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_FoldedPatchFirstMesh)->Unit(benchmark::kMillisecond);

}  // namespace
