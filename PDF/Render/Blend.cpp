#include "PDF/Render/Blend.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace kyv {
namespace PDF {
namespace Render {

namespace {

// B(cb, cs) of one separable mode, the mode known where it is used: the
// tables below are made with the formula inlined in their loops.
template <Int32 kMode>
double BlendOf(double cb, double cs) {
  if constexpr (kMode == 2) {  // Multiply
    return cb * cs;
  } else if constexpr (kMode == 3) {  // Screen
    return cb + cs - cb * cs;
  } else if constexpr (kMode == 4) {  // Difference
    return std::fabs(cb - cs);
  } else if constexpr (kMode == 5) {  // Darken
    return std::min(cb, cs);
  } else if constexpr (kMode == 6) {  // Lighten
    return std::max(cb, cs);
  } else if constexpr (kMode == 7) {  // ColorDodge
    if (cb <= 0) return 0;
    if (cs >= 1) return 1;
    return std::min(1.0, cb / (1 - cs));
  } else if constexpr (kMode == 8) {  // ColorBurn
    if (cb >= 1) return 1;
    if (cs <= 0) return 0;
    return 1 - std::min(1.0, (1 - cb) / cs);
  } else if constexpr (kMode == 9) {  // Exclusion
    return cb + cs - 2 * cb * cs;
  } else if constexpr (kMode == 10) {  // HardLight
    if (cs <= 0.5) return cb * 2 * cs;
    return BlendOf<3>(cb, 2 * cs - 1);
  } else if constexpr (kMode == 11) {  // Overlay: HardLight with the roles exchanged
    return BlendOf<10>(cs, cb);
  } else if constexpr (kMode == 12) {  // SoftLight
    if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
    const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
    return cb + (2 * cs - 1) * (d - cb);
  } else {
    return cs;
  }
}

double BlendComponent(Int32 mode, double cb, double cs) {
  switch (mode) {
    case 2:
      return BlendOf<2>(cb, cs);
    case 3:
      return BlendOf<3>(cb, cs);
    case 4:
      return BlendOf<4>(cb, cs);
    case 5:
      return BlendOf<5>(cb, cs);
    case 6:
      return BlendOf<6>(cb, cs);
    case 7:
      return BlendOf<7>(cb, cs);
    case 8:
      return BlendOf<8>(cb, cs);
    case 9:
      return BlendOf<9>(cb, cs);
    case 10:
      return BlendOf<10>(cb, cs);
    case 11:
      return BlendOf<11>(cb, cs);
    case 12:
      return BlendOf<12>(cb, cs);
    default:
      return cs;
  }
}

double Lum(const double c[3]) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

void ClipColor(double c[3]) {
  const double l = Lum(c);
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  if (n < 0 && l - n > 1e-12)
    for (int i = 0; i < 3; ++i) c[i] = l + (c[i] - l) * l / (l - n);
  if (x > 1 && x - l > 1e-12)
    for (int i = 0; i < 3; ++i) c[i] = l + (c[i] - l) * (1 - l) / (x - l);
  for (int i = 0; i < 3; ++i) c[i] = std::clamp(c[i], 0.0, 1.0);
}

void SetLum(const double c[3], double l, double out[3]) {
  const double d = l - Lum(c);
  for (int i = 0; i < 3; ++i) out[i] = c[i] + d;
  ClipColor(out);
}

double Sat(const double c[3]) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// Keeps the order of the components and stretches them to saturation s.
void SetSat(const double c[3], double s, double out[3]) {
  const double lo = std::min({c[0], c[1], c[2]});
  const double hi = std::max({c[0], c[1], c[2]});
  for (int i = 0; i < 3; ++i) out[i] = hi > lo ? (c[i] - lo) * s / (hi - lo) : 0;
}

// B(backdrop, source) of the separable modes on bytes, for the common case
// of an opaque backdrop: one table of 256 × 256 per mode, made when the mode
// is first used (a page blends in one or two).
constexpr Int32 kFirstTabled = 2, kLastTabled = 12;

// The table of one mode: each entry B(b / 255, c / 255) held to 0..1 and
// rounded to the nearest byte, halves up, as std::lround rounds it. Modes
// whose B is the same either way round fill both halves from one.
template <Int32 kMode>
void FillModeTable(UChar* t) {
  constexpr bool kSymmetric = kMode == 2 || kMode == 3 || kMode == 4 || kMode == 5 || kMode == 6 || kMode == 9;
  double level[256];
  for (int i = 0; i < 256; ++i) level[i] = i / 255.0;
  for (int b = 0; b < 256; ++b) {
    for (int c = kSymmetric ? b : 0; c < 256; ++c) {
      // Not negative: the whole part and what is left of it are exact.
      const double v = std::clamp(BlendOf<kMode>(level[b], level[c]), 0.0, 1.0) * 255;
      int k = static_cast<int>(v);
      if (v - k >= 0.5) ++k;
      t[(size_t(b) << 8) | size_t(c)] = static_cast<UChar>(k);
      if (kSymmetric) t[(size_t(c) << 8) | size_t(b)] = static_cast<UChar>(k);
    }
  }
}

void FillTable(Int32 mode, UChar* t) {
  switch (mode) {
    case 2:
      return FillModeTable<2>(t);
    case 3:
      return FillModeTable<3>(t);
    case 4:
      return FillModeTable<4>(t);
    case 5:
      return FillModeTable<5>(t);
    case 6:
      return FillModeTable<6>(t);
    case 7:
      return FillModeTable<7>(t);
    case 8:
      return FillModeTable<8>(t);
    case 9:
      return FillModeTable<9>(t);
    case 10:
      return FillModeTable<10>(t);
    case 11:
      return FillModeTable<11>(t);
    default:
      return FillModeTable<12>(t);
  }
}

const UChar* SeparableTable(Int32 mode) {
  constexpr size_t kModes = size_t(kLastTabled - kFirstTabled + 1);
  static std::once_flag made[kModes];
  static std::unique_ptr<UChar[]> tables[kModes];
  // Looked up per pixel: a table once made is read without the once flag.
  static std::atomic<const UChar*> ready[kModes];
  const size_t i = size_t(mode - kFirstTabled);
  if (const UChar* t = ready[i].load(std::memory_order_acquire)) return t;
  std::call_once(made[i], [mode, i] {
    std::unique_ptr<UChar[]> t(new UChar[size_t(1) << 16]);
    FillTable(mode, t.get());
    tables[i] = std::move(t);
    ready[i].store(tables[i].get(), std::memory_order_release);
  });
  return tables[i].get();
}

}  // namespace

void BlendColors(Int32 mode, const double cb[3], const double cs[3], double out[3]) {
  double t[3];
  switch (mode) {
    case 13:  // Luminosity
      SetLum(cb, Lum(cs), out);
      return;
    case 14:  // Hue
      SetSat(cs, Sat(cb), t);
      SetLum(t, Lum(cb), out);
      return;
    case 15:  // Saturation
      SetSat(cb, Sat(cs), t);
      SetLum(t, Lum(cb), out);
      return;
    case 16:  // Color
      SetLum(cs, Lum(cb), out);
      return;
    default:
      for (int i = 0; i < 3; ++i) out[i] = BlendComponent(mode, cb[i], cs[i]);
      return;
  }
}

UChar AlphaByte(double alpha) {
  if (!(alpha > 0)) return 0;
  if (alpha >= 1) return 255;
  return static_cast<UChar>(std::lround(alpha * 255));
}

void CompositeBGRA(UChar* p, const UChar* colour, unsigned a, Int32 mode) {
  if (a == 0) return;
  if (a > 255) a = 255;
  const unsigned da = p[3];
  const bool normal = mode <= kBlendNormal || mode > kBlendLastMode;
  if (normal || da == 0) {
    if (da == 255) {
      for (int i = 0; i < 3; ++i)
        p[i] = static_cast<UChar>(Mix255(p[i], colour[i], a));
      return;
    }
    const unsigned out_a = a + da * (255 - a) / 255;
    if (out_a == 0) return;
    for (int i = 0; i < 3; ++i)
      p[i] = static_cast<UChar>((colour[i] * a + p[i] * da * (255 - a) / 255 + out_a / 2) / out_a);
    p[3] = static_cast<UChar>(out_a);
    return;
  }
  if (da == 255 && mode >= kFirstTabled && mode <= kLastTabled) {
    const UChar* table = SeparableTable(mode);
    for (int i = 0; i < 3; ++i) {
      const int blended = table[(unsigned(p[i]) << 8) | colour[i]];
      p[i] = static_cast<UChar>(Mix255(p[i], unsigned(blended), a));
    }
    return;
  }
  // Straight colours: the blended colour shows where the backdrop is, the
  // source's own colour where it is not.
  const double sa = a / 255.0, ba = da / 255.0;
  const double cb[3] = {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0};
  const double cs[3] = {colour[2] / 255.0, colour[1] / 255.0, colour[0] / 255.0};
  double bl[3];
  BlendColors(mode, cb, cs, bl);
  const double ra = sa + ba - sa * ba;
  for (int i = 0; i < 3; ++i) {
    const double mixed = (1 - ba) * cs[i] + ba * bl[i];
    const double cr = ((ra - sa) * cb[i] + sa * mixed) / ra;
    p[2 - i] = static_cast<UChar>(std::lround(std::clamp(cr, 0.0, 1.0) * 255));
  }
  p[3] = static_cast<UChar>(std::lround(std::clamp(ra, 0.0, 1.0) * 255));
}

namespace {

// The complements of backdrop and source inks and their blend in `mode`
// (Normal for modes out of range). The non-separable modes mix cyan,
// magenta and yellow as colours and take black from the source for
// Luminosity, from the backdrop otherwise.
void BlendInks(const UChar* p, const UChar* colour, Int32 mode, double cb[4], double cs[4], double bl[4]) {
  for (int i = 0; i < 4; ++i) {
    cb[i] = 1 - p[i] / 255.0;
    cs[i] = 1 - colour[i] / 255.0;
  }
  if (mode <= kBlendNormal || mode > kBlendLastMode) {
    std::copy(cs, cs + 4, bl);
    return;
  }
  BlendColors(mode, cb, cs, bl);
  if (mode >= 13)
    bl[3] = mode == 13 ? cs[3] : cb[3];
  else
    bl[3] = BlendComponent(mode, cb[3], cs[3]);
}

}  // namespace

namespace {

bool Tabled(Int32 mode) { return mode >= kFirstTabled && mode <= kLastTabled; }

}  // namespace

void CompositeCMYK(UChar* p, const UChar* colour, unsigned a, Int32 mode) {
  if (a == 0) return;
  CompositeCMYKTabled(p, colour, a, mode, Tabled(mode) ? SeparableTable(mode) : nullptr);
}

const UChar* BlendTable(Int32 mode) { return Tabled(mode) ? SeparableTable(mode) : nullptr; }

void CompositeCMYKBlended(UChar* p, const UChar* colour, unsigned a, Int32 mode) {
  // Inks blend as their complements, the amounts of light they leave.
  const double sa = a / 255.0;
  double cb[4], cs[4], bl[4];
  BlendInks(p, colour, mode, cb, cs, bl);
  for (int i = 0; i < 4; ++i) {
    const double r = (1 - sa) * cb[i] + sa * bl[i];
    p[i] = static_cast<UChar>(std::lround((1 - std::clamp(r, 0.0, 1.0)) * 255));
  }
}

void CompositeCMYKOver(UChar* p, UChar& backdrop_alpha, const UChar* colour, unsigned a, Int32 mode) {
  if (a == 0) return;
  if (a > 255) a = 255;
  if (backdrop_alpha == 255) return CompositeCMYK(p, colour, a, mode);
  if (backdrop_alpha == 0) {
    // Over nothing every mode gives the source itself.
    std::copy(colour, colour + 4, p);
    backdrop_alpha = static_cast<UChar>(a);
    return;
  }
  // Straight inks: the blend shows where the backdrop is, the source's own
  // ink where it is not.
  const double sa = a / 255.0, ba = backdrop_alpha / 255.0;
  double cb[4], cs[4], bl[4];
  BlendInks(p, colour, mode, cb, cs, bl);
  const double ra = sa + ba - sa * ba;
  for (int i = 0; i < 4; ++i) {
    const double mixed = (1 - ba) * cs[i] + ba * bl[i];
    const double cr = ((ra - sa) * cb[i] + sa * mixed) / ra;
    p[i] = static_cast<UChar>(std::lround((1 - std::clamp(cr, 0.0, 1.0)) * 255));
  }
  backdrop_alpha = static_cast<UChar>(std::lround(std::clamp(ra, 0.0, 1.0) * 255));
}

void PaintState::BlendSpan(UChar* p, Int64 x, Int64 y, int len, const UChar* covers,
                           const UChar* colour, bool cmyk) const {
  if (cmyk) {
    InkRun run = InkRunAt(p, size_t(std::max(len, 0)));
    for (int i = 0; i < len; ++i, p += 4) {
      unsigned a = covers[i];
      if (alpha != 255) a = Mul255(a, alpha);
      if (mask && a) a = Mul255(a, mask->Value(x + i, y));
      CompositeInkIn(run, size_t(i), p, colour, a);
    }
    return;
  }
  for (int i = 0; i < len; ++i, p += 4) {
    unsigned a = covers[i];
    if (alpha != 255) a = Mul255(a, alpha);
    if (mask && a) a = Mul255(a, mask->Value(x + i, y));
    CompositeBGRA(p, colour, a, blend);
  }
}

void PaintState::BlendImagePixel(UChar* p, Int64 x, Int64 y, const UChar* colour, unsigned a,
                                 bool cmyk) const {
  if (mask && a) a = Mul255(a, mask->Value(x, y));
  if (cmyk)
    CompositeInk(p, colour, a);
  else
    CompositeBGRA(p, colour, a, blend);
}

PaintState::InkRun PaintState::InkRunAt(const UChar* p, size_t count) const {
  InkRun run;
  run.tabled = Tabled(blend);
  if (!ink_alpha || count == 0) return run;
  run.backdrop = ink_alpha->At(p);
  // The run may lie in another buffer (a nested group's): compared as
  // addresses, never as pointers into one array.
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(ink_alpha->buffer);
  if (run.backdrop) {
    // In one row, within its width.
    const UInt64 off = UInt64(at - base);
    run.whole = (off % static_cast<UInt64>(ink_alpha->stride)) / 4 + UInt64(count) <= ink_alpha->width;
  } else {
    // Wholly before or after the buffer: a nested group's own pixels.
    const UInt64 bytes = UInt64(ink_alpha->stride) * UInt64(ink_alpha->height);
    run.whole = !base || at + count * 4 <= base || (at >= base && UInt64(at - base) >= bytes);
  }
  return run;
}

void PaintState::CompositeInk(UChar* p, const UChar* colour, unsigned a) const {
  if (ink_alpha)
    if (UChar* backdrop = ink_alpha->At(p)) return CompositeCMYKOver(p, *backdrop, colour, a, blend);
  CompositeCMYK(p, colour, a, blend);
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv
