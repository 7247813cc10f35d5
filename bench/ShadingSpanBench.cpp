// Shading paints: an axial gradient's spans (the per-pixel index into its
// colour ramp), a 1000 × 1000 rectangle filled with it through the
// rasteriser, and Gouraud and patch meshes scan-converted into their paint
// buffers, also in the parts of a separated paint.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "PDF/Render/Rasterizer.h"
#include "PDF/Render/ShadingRenderer.h"
#include "PDF/Render/SpotPlanes.h"
#include "PDF/Shading.h"
#include "PDF/Shading/ShadingImpl.h"
#include "tests/PDF/Color/ObjectTextDoc.h"

using namespace kyv;

namespace {

const char kAxial[] =
    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1000 300] /Extend [true true]"
    " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";

PDF::Render::ShadingPaintSetup Setup(double size) {
  PDF::Render::ShadingPaintSetup setup;
  setup.area = PDF::Rect(0, 0, size, size);
  return setup;
}

void BM_AxialSpan(benchmark::State& state) {
  testing::ObjectTextDoc doc({kAxial});
  PDF::Shading sh(doc.Get(1));
  std::string errors;
  auto paint = PDF::Render::MakeShadingPaint(sh.Get(), Setup(1000), errors);
  std::vector<UChar> colour(1000 * 4), alpha(1000);
  int y = 0;
  for (auto _ : state) {
    paint->Span(0, y, 1000, colour.data(), alpha.data());
    y = (y + 1) % 1000;
    benchmark::DoNotOptimize(colour.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_AxialSpan);

void BM_AxialFillRect(benchmark::State& state) {
  testing::ObjectTextDoc doc({kAxial});
  PDF::Shading sh(doc.Get(1));
  std::vector<UChar> buffer(1000 * 1000 * 4, 255);
  PDF::Render::Surface surface(buffer.data(), 1000, 1000, 4000, PDF::Render::SurfaceKind::kBGRA);
  std::string errors;
  auto paint = PDF::Render::MakeShadingPaint(sh.Get(), Setup(1000), errors);
  PDF::Render::PathData path;
  path.Rect(0, 0, 1000, 1000);
  for (auto _ : state) {
    surface.FillPath(path, Common::Matrix2D(), PDF::Render::FillRule::kNonZero, *paint);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * 1000 * 1000);
}
BENCHMARK(BM_AxialFillRect)->Unit(benchmark::kMillisecond);

// A soft edge's pieces: one CMYK gradient through a Separation's function
// painted 200 times in strips of 5 rows, each a paint of its own, without
// (0) and within (1) a scope that keeps the page's ramps.
const char kSeparationAxial[] =
    "<< /ShadingType 2 /ColorSpace [/Separation /Spot /DeviceCMYK 2 0 R]"
    " /Coords [0 0 1000 0] /Extend [true true]"
    " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>";

void BM_AxialPiecesOfOneShading(benchmark::State& state) {
  testing::ObjectTextDoc doc({testing::ObjText(kSeparationAxial),
                              testing::Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] >>",
                                              "{ dup 0.5 mul exch 0 exch 0.2 }")});
  PDF::Shading sh(doc.Get(1));
  std::vector<UChar> colour(1000 * 4), alpha(1000);
  std::string errors;
  for (auto _ : state) {
    std::unique_ptr<PDF::Render::ShadingRampScope> scope;
    if (state.range(0)) scope = std::make_unique<PDF::Render::ShadingRampScope>();
    for (int piece = 0; piece < 200; ++piece) {
      auto paint = PDF::Render::MakeShadingPaint(sh.Get(), Setup(1000), errors);
      for (int y = piece * 5; y < piece * 5 + 5; ++y) paint->Span(0, y, 1000, colour.data(), alpha.data());
      benchmark::DoNotOptimize(colour.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_AxialPiecesOfOneShading)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 20,000 triangles of 50 pixels in strips (16-bit coordinates in pixels)
// over 1000 × 1000 pixels.
void BM_GouraudMeshPaint(benchmark::State& state) {
  std::string data;
  auto vertex = [&data](int flag, int x, int y, int shade) {
    const char v[8] = {char(flag), char(x >> 8), char(x & 255), char(y >> 8), char(y & 255), char(shade),
                       char(255 - shade), char(shade / 2)};
    data.append(v, 8);
  };
  for (int row = 0; row < 100; ++row) {
    const int y0 = row * 10, y1 = row * 10 + 10;
    for (int k = 0; k <= 100; ++k) {
      const int x = k * 10;
      vertex(k == 0 ? 0 : 1, x, y0, (x + y0) & 255);
      vertex(k == 0 ? 0 : 1, x, y1, (x * 3 + y1) & 255);
      if (k == 0) vertex(0, x + 10, y0, 7);
    }
  }
  testing::ObjectTextDoc doc({testing::Stream(
      "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 /BitsPerFlag 8"
      " /Decode [0 65535 0 65535 0 1 0 1 0 1] >>",
      data)});
  PDF::Shading sh(doc.Get(1));
  std::string errors;
  for (auto _ : state) {
    auto paint = PDF::Render::MakeShadingPaint(sh.Get(), Setup(1000), errors);
    benchmark::DoNotOptimize(paint.get());
  }
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_GouraudMeshPaint)->Unit(benchmark::kMillisecond);

// 256 Coons patches of 12 pixels in a 16 × 16 grid, `comps` colour
// components a corner.
std::string PatchGrid(int comps) {
  std::string data;
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      data.push_back(0);
      const int x0 = c * 12, y0 = r * 12;
      // The border p00 p01 p02 p03 p13 p23 p33 p32 p31 p30 p20 p10.
      const int border[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                                 {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
      for (const auto& b : border) {
        data.push_back(char(x0 + b[0] * 4));
        data.push_back(char(y0 + b[1] * 4));
      }
      for (int k = 0; k < 4; ++k) {
        data.push_back(char((r * 16 + k * 60) & 255));
        data.push_back(char((c * 16 + k * 30) & 255));
        if (comps > 2) data.push_back(char((r * c + k * 90) & 255));
      }
    }
  }
  return data;
}

// A patch shading painted over 200 × 200 pixels: 256 Coons patches of 12
// pixels, as a small piece of artwork drawn twice on an ink page. With
// argument 0 each paint is of a shading made afresh (decode, meshes,
// triangles); with 1 the same shading is painted again in place.
void BM_PatchMeshPaint(benchmark::State& state) {
  const std::string data = PatchGrid(3);
  const std::string dict =
      "<< /ShadingType 6 /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8"
      " /Decode [0 255 0 255 0 1 0 1 0 1] >>";
  std::unique_ptr<testing::ObjectTextDoc> doc;
  std::unique_ptr<PDF::Shading> kept;
  std::string errors;
  for (auto _ : state) {
    if (!kept || state.range(0) == 0) {
      state.PauseTiming();
      kept.reset();
      doc = std::make_unique<testing::ObjectTextDoc>(std::vector<testing::ObjText>{testing::Stream(dict, data)});
      kept = std::make_unique<PDF::Shading>(doc->Get(1));
      state.ResumeTiming();
    }
    auto paint = PDF::Render::MakeShadingPaint(kept->Get(), Setup(200), errors);
    benchmark::DoNotOptimize(paint.get());
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_PatchMeshPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same grid in cyan and a spot ink on a separations page: each paint is
// of a process part and a spot part over the same triangles. With argument 1
// the same shading is painted again in place.
void BM_SeparatedPatchMeshPaint(benchmark::State& state) {
  const std::string data = PatchGrid(2);
  const std::string dict =
      "<< /ShadingType 6 /ColorSpace [/DeviceN [/Cyan /Gold] /DeviceCMYK 2 0 R] /BitsPerCoordinate 8"
      " /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1 0 1] >>";
  const std::string tint =
      "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Length 18 >>\n"
      "stream\n{0.5 mul 0 exch 0}\nendstream";
  std::unique_ptr<testing::ObjectTextDoc> doc;
  std::unique_ptr<PDF::Shading> kept;
  PDF::Render::SpotPlanes spots(200, 200);
  PDF::Render::ShadingPaintSetup setup = Setup(200);
  setup.kind = PDF::Render::SurfaceKind::kCMYK;
  setup.spots = &spots;
  std::string errors;
  for (auto _ : state) {
    if (!kept || state.range(0) == 0) {
      state.PauseTiming();
      kept.reset();
      doc = std::make_unique<testing::ObjectTextDoc>(
          std::vector<testing::ObjText>{testing::Stream(dict, data), testing::ObjText(tint)});
      kept = std::make_unique<PDF::Shading>(doc->Get(1));
      state.ResumeTiming();
    }
    auto paint = PDF::Render::MakeShadingPaint(kept->Get(), setup, errors);
    if (!paint || !paint->Spots()) state.SkipWithError("the shading was not painted in separations");
    benchmark::DoNotOptimize(paint.get());
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_SeparatedPatchMeshPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
