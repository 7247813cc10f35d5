#pragma once
// The conversions used where no colour management applies. Inline, so that
// the row loops of every family run them without calls.
#include "Common/Types.h"

namespace kyv {
namespace PDF {
namespace Color {

// NaN, which a function or a file's numbers may give, counts as 0.
inline double Clamp01(double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// The integer part of v × 255, for values already held to 0..1 (NaN gives 0).
inline Byte ToByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<Byte>(v * 255.0);
}

// v × 255 rounded to the nearest integer, held to 0..255.
inline Byte ToByteRounded(double v);

inline double Luma(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

// Full black generation and full under-colour removal.
inline void RGBToCMYK(double r, double g, double b, double* out) {
  const double c = Clamp01(1 - r);
  const double m = Clamp01(1 - g);
  const double y = Clamp01(1 - b);
  double k = c < m ? c : m;
  if (y < k) k = y;
  out[0] = c - k;
  out[1] = m - k;
  out[2] = y - k;
  out[3] = k;
}

inline double CMYKToGray(double c, double m, double y, double k) {
  return Clamp01(1 - k - 0.299 * c - 0.587 * m - 0.114 * y);
}

// The RGB colours of the 16 corners of the CMYK cube, indexed by
// C*8 + M*4 + Y*2 + K, each then R, G, B. Visible here so that the row loops
// fold them in.
inline constexpr double kCMYKCorners[16][3] = {
    {1, 1, 1},                 // 0 0 0 0
    {0.1373, 0.1216, 0.1255},  // 0 0 0 1
    {1, 0.949, 0},             // 0 0 1 0
    {0.1098, 0.102, 0},        // 0 0 1 1
    {0.9255, 0, 0.549},        // 0 1 0 0
    {0.1412, 0, 0},            // 0 1 0 1
    {0.9294, 0.1098, 0.1412},  // 0 1 1 0
    {0.1333, 0, 0},            // 0 1 1 1
    {0, 0.6784, 0.9373},       // 1 0 0 0
    {0, 0.0588, 0.1412},       // 1 0 0 1
    {0, 0.651, 0.3137},        // 1 0 1 0
    {0, 0.0745, 0},            // 1 0 1 1
    {0.1804, 0.1922, 0.5725},  // 1 1 0 0
    {0, 0, 0.0078},            // 1 1 0 1
    {0.2118, 0.2119, 0.2235},  // 1 1 1 0
    {0, 0, 0},                 // 1 1 1 1
};

// Multilinear interpolation between the corners, clamped to 0..1.
inline void CMYKToRGB(double c, double m, double y, double k, double* out) {
  const double wc[2] = {1 - c, c};
  const double wm[2] = {1 - m, m};
  const double wy[2] = {1 - y, y};
  const double wk[2] = {1 - k, k};
  double r = 0, g = 0, b = 0;
  for (int ci = 0; ci < 2; ++ci) {
    for (int mi = 0; mi < 2; ++mi) {
      const double w_cm = wc[ci] * wm[mi];
      for (int yi = 0; yi < 2; ++yi) {
        const double w_cmy = w_cm * wy[yi];
        const int base = ci * 8 + mi * 4 + yi * 2;
        const double w0 = w_cmy * wk[0];
        const double w1 = w_cmy * wk[1];
        r += w0 * kCMYKCorners[base][0] + w1 * kCMYKCorners[base + 1][0];
        g += w0 * kCMYKCorners[base][1] + w1 * kCMYKCorners[base + 1][1];
        b += w0 * kCMYKCorners[base][2] + w1 * kCMYKCorners[base + 1][2];
      }
    }
  }
  out[0] = Clamp01(r);
  out[1] = Clamp01(g);
  out[2] = Clamp01(b);
}

inline Byte ToByteRounded(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return static_cast<Byte>(__builtin_nearbyint(v * 255.0));
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
