// Paths from the input filled by summing coverage per pixel (DenseCoverage)
// and by AGG's sorted sweep: the two must give the same box and bytes, and
// neither may read or write outside its buffers, whatever the coordinates
// (tiny glyph-like paths, paths across the clip box, far-off and huge ones).
#include <agg_gamma_functions.h>
#include <agg_scanline_u.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common/WideScanline.h"
#include "PDF/Render/BoundedRasterizer.h"

namespace {

using kyv::PDF::Render::BoundedRasterizer;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  // Mostly small coordinates (where glyph masks live), now and then far
  // off or huge.
  double Coord() {
    const uint8_t kind = Byte();
    const int16_t raw = int16_t(Byte() | (Byte() << 8));
    switch (kind % 8) {
      case 0: return raw * 0.5;
      case 1: return raw * 2.0;
      default: return raw / 256.0 + 16;
    }
  }
};

void Configure(BoundedRasterizer& ras, uint8_t flags, const double box[4]) {
  if (flags & 1) ras.clip_box(box[0], box[1], box[2], box[3]);
  ras.filling_rule(flags & 2 ? agg::fill_even_odd : agg::fill_non_zero);
  if (flags & 4) ras.gamma(agg::gamma_threshold(0.5));
  if (flags & 8) ras.gamma(agg::gamma_power(1.7));
}

void Feed(BoundedRasterizer& ras, const std::vector<double>& ops) {
  for (size_t i = 0; i + 2 < ops.size(); i += 3) {
    if (ops[i] == 0) ras.move_to_d(ops[i + 1], ops[i + 2]);
    if (ops[i] == 1) ras.line_to_d(ops[i + 1], ops[i + 2]);
    if (ops[i] == 2) ras.close_polygon();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t flags = in.Byte();
  double box[4];
  for (double& v : box) v = in.Coord();
  std::vector<double> ops;
  while (in.More() && ops.size() < 3 * 64) {
    const uint8_t kind = in.Byte() % 5;
    const double x = in.Coord(), y = in.Coord();
    // AGG's clipper needs a move before the first line.
    ops.push_back(ops.empty() ? 0 : kind >= 2 ? (kind == 4 ? 2 : 1) : kind);
    ops.push_back(x);
    ops.push_back(y);
  }

  BoundedRasterizer dense;
  Configure(dense, flags, box);
  Feed(dense, ops);
  int dx0 = 0, dy0 = 0;
  unsigned dw = 0, dh = 0;
  std::vector<unsigned char> got;
  const long long kMaxPixels = 1 << 20;
  const int result = dense.DenseCoverage(kMaxPixels, dx0, dy0, dw, dh, got);
  if (result == -1) {
    // Left to the sweep; a path with repeated edges is swept by winding,
    // whose spans must lie in the box it reports (and in the clip).
    BoundedRasterizer sweep;
    Configure(sweep, flags, box);
    Feed(sweep, ops);
    if (!sweep.rewind_scanlines() || !sweep.SweptByWinding()) return 0;
    const int x0 = sweep.min_x(), x1 = sweep.max_x(), y0 = sweep.min_y(), y1 = sweep.max_y();
    const double cx0 = box[0] < box[2] ? box[0] : box[2], cx1 = box[0] < box[2] ? box[2] : box[0];
    kyv::Common::WithScanline(sweep, [&](auto& sl) {
      while (sweep.sweep_scanline(sl)) {
        if (sl.y() < y0 || sl.y() > y1) abort();
        unsigned spans = sl.num_spans();
        for (auto span = sl.begin(); spans; --spans, ++span) {
          if (span->x < x0 || span->x + span->len - 1 > x1) abort();
          if ((flags & 1) && (span->x < cx0 - 1 || span->x + span->len - 1 > cx1 + 1)) abort();
        }
      }
    });
    return 0;
  }
  // The sweep, over the box of the cells.
  BoundedRasterizer sweep;
  Configure(sweep, flags, box);
  Feed(sweep, ops);
  const bool swept = sweep.rewind_scanlines();
  int x0 = 0, y0 = 0;
  long long w = 0, h = 0;
  if (swept) {
    x0 = sweep.min_x();
    y0 = sweep.min_y();
    w = (long long)sweep.max_x() - x0 + 1;
    h = (long long)sweep.max_y() - y0 + 1;
  }

  if (result != (swept ? 1 : 0)) abort();
  if (!swept) return 0;
  if (w * h > kMaxPixels) abort();  // dense took a box larger than allowed
  if (dx0 != x0 || dy0 != y0 || (long long)dw != w || (long long)dh != h) abort();

  std::vector<unsigned char> want(size_t(w * h), 0);
  kyv::Common::WithScanline(sweep, [&](auto& sl) {
    while (sweep.sweep_scanline(sl)) {
      unsigned spans = sl.num_spans();
      for (auto span = sl.begin(); spans; --spans, ++span)
        for (int i = 0; i < span->len; ++i) want[size_t(sl.y() - y0) * size_t(w) + size_t(span->x + i - x0)] = span->covers[i];
    }
  });
  if (got != want) abort();
  return 0;
}
