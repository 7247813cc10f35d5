#pragma once
// A letter page at 150 dpi to paint on, and the shapes the render benchmarks
// fill into it.
#include <vector>

#include "PDF/Render/Rasterizer.h"

namespace bench {

constexpr int kWidth = 1275;  // a letter page at 150 dpi
constexpr int kHeight = 1650;

// A page buffer of four bytes a pixel, every byte `fill`, and the surface
// over it.
struct PageSurface {
  explicit PageSurface(kyv::PDF::Render::SurfaceKind kind = kyv::PDF::Render::SurfaceKind::kBGRA,
                       unsigned char fill = 255)
      : buffer(static_cast<size_t>(kWidth) * kHeight * 4, fill),
        surface(buffer.data(), kWidth, kHeight, kWidth * 4, kind) {}
  std::vector<unsigned char> buffer;
  kyv::PDF::Render::Surface surface;
};

// A circle of four curves.
inline kyv::PDF::Render::PathData Circle(double cx, double cy, double r) {
  kyv::PDF::Render::PathData p;
  const double k = 0.5523 * r;
  p.MoveTo(cx + r, cy);
  p.CurveTo(cx + r, cy + k, cx + k, cy + r, cx, cy + r);
  p.CurveTo(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
  p.CurveTo(cx - r, cy - k, cx - k, cy - r, cx, cy - r);
  p.CurveTo(cx + k, cy - r, cx + r, cy - k, cx + r, cy);
  p.Close();
  return p;
}

// The page less a 10.5-pixel margin, off the pixel grid.
inline kyv::PDF::Render::PathData PageRect() {
  kyv::PDF::Render::PathData rect;
  rect.Rect(10.5, 10.5, kWidth - 21, kHeight - 21);
  return rect;
}

}  // namespace bench
