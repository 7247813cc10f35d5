// Fuzzes image drawing: an image made from the input (size, bit depth,
// colour family, mask or not, a matrix and the samples) is decoded at its
// reduced size over its visible window and drawn onto a small surface of
// either kind, with and without smoothing, on one and on two threads; the
// two must give the same bytes. Only reported errors may come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Matrix2D.h"
#include "Filters/ExtBufInputFilter.h"
#include "PDF/Render/ImageRenderer.h"
#include "PDF/Render/Rasterizer.h"

using namespace kyv;
namespace Render = kyv::PDF::Render;

namespace {

constexpr size_t kHeader = 16;

// A matrix entry from one byte: small, large, negative and zero scales.
double Entry(uint8_t b) {
  static const double scales[] = {0, 0.01, 1, 3, 17, 64, 150, 1e5};
  const double v = scales[b & 7] * ((b >> 3) & 1 ? -1 : 1);
  return v * (1 + ((b >> 4) & 15) / 16.0);
}

std::vector<UChar> Draw(const uint8_t* data, size_t size, Render::SurfaceKind kind, bool smooth, int threads) {
  std::vector<UChar> page(48 * 40 * 4, 255);
  Render::Surface surface(page.data(), 48, 40, 48 * 4, kind);
  Render::ImageRenderer renderer(surface, [](const std::string&) {});
  renderer.SetSmoothing(smooth);
  renderer.SetThreads(threads);
  Render::ImageDrawRequest request;
  static const int depths[] = {1, 2, 4, 8, 16};
  request.setup.width = 1 + data[0] + 256 * (data[1] & 3);
  request.setup.height = 1 + data[2] + 256 * (data[3] & 3);
  request.setup.bpc = depths[data[4] % 5];
  request.setup.is_mask = data[5] & 1;
  if (request.setup.is_mask) request.setup.bpc = 1;
  switch ((data[5] >> 1) % 3) {
    case 0: request.setup.cs = PDF::ColorSpace::CreateDeviceGray(); break;
    case 1: request.setup.cs = PDF::ColorSpace::CreateDeviceRGB(); break;
    default: request.setup.cs = PDF::ColorSpace::CreateDeviceCMYK(); break;
  }
  request.setup.comps = request.setup.cs.GetComponentNum();
  if (request.setup.is_mask) request.setup.stencil_fill = {data[6], data[7], data[8]};
  request.interpolate = data[5] & 8;
  request.ctm = Common::Matrix2D(Entry(data[9]), Entry(data[10]), Entry(data[11]), Entry(data[12]),
                                 (int8_t(data[13])) * 0.5, (int8_t(data[14])) * 0.5);
  request.opacity = data[15] / 255.0;
  request.source = std::make_unique<Filters::ExtBufInputFilter>(data + kHeader, UInt32(size - kHeader));
  renderer.Draw(request);
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader || size > (1 << 18)) return 0;
  for (Render::SurfaceKind kind : {Render::SurfaceKind::kBGRA, Render::SurfaceKind::kCMYK}) {
    for (bool smooth : {true, false}) {
      const std::vector<UChar> one = Draw(data, size, kind, smooth, 1);
      if (one != Draw(data, size, kind, smooth, 2)) std::abort();
    }
  }
  return 0;
}
