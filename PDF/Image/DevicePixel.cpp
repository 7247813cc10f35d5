/*
 * Turns a colour into the bytes of one painted pixel, and a palette index into plain colour bytes.
 * ConvertColorToPixel first reduces an Indexed colour to its base space and settles the opacity,
 * then writes either spot tints or gray, BGR or CMYK bytes. Both branches store alpha straight
 * after the colour and then call Premultiply, which reads it from there, so that order matters.
 * PaletteEntry is a separate path with neither alpha nor premultiplying.
 */
#include "PDF/Image/DevicePixel.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Common/ColorPoint.h"

namespace kyv {
namespace PDF {

namespace {

// The negated test also sends NaN to 0, so the cast sees a value in range. 0.5 gives floor(127.5 +
// 0.5) = 128.
Byte Round255(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return Byte(std::floor(v * 255 + 0.5));
}

// Same limits as Round255 but drops the fraction: 0.5 gives 127, not 128.
Byte Trunc255(double v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return Byte(v * 255);
}

}  // namespace

void Premultiply(Byte* pixel, UInt32 k, bool additive) {
  const UInt32 a = pixel[k];
  if (a == 255) return;
  if (a == 0) {
    // The subtractive formula would yield 255 here, so zero alpha needs its own case.
    std::fill(pixel, pixel + k, Byte(0));
    return;
  }
  UInt32 i = 0;
#if defined(__SSE2__)
  if (k >= 8) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i va = _mm_set1_epi16(short(a));
    const __m128i c128 = _mm_set1_epi16(128);
    const __m128i ones = _mm_set1_epi16(255);
    for (; i + 8 <= k; i += 8) {
      __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel + i)), zero);
      if (!additive) v = _mm_sub_epi16(ones, v);
      // The largest lane value is 255 × 255 + 128 = 65153, and adding its high byte (254) gives
      // 65407, so unsigned 16-bit lanes do not overflow.
      __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, va), c128);
      t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
      if (!additive) t = _mm_sub_epi16(ones, t);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pixel + i), _mm_packus_epi16(t, zero));
    }
  }
#endif
  for (; i < k; ++i) {
    // With alpha 128, a byte of 100 becomes 50 when additive; when subtractive, 155 scales to 78
    // and the result is 177.
    pixel[i] = additive ? Byte(MulDiv255(pixel[i], a)) : Byte(255 - MulDiv255(255 - pixel[i], a));
  }
}

UInt32 ConvertColorToPixel(const ColorSpace& cs_in, const ColorPoint& color_in, double opacity, UInt32 channels,
                           bool complement_cmyk, bool spot_planes, UInt32 max_spot, Byte* out) {
  ColorSpace cs = cs_in;
  ColorPoint color = color_in;
  if (cs.GetType() == ColorSpace::kIndexed && !cs.GetBaseColorSpace().IsNull()) {
    // Clamping comes before the integer cast because converting an out-of-range double is
    // undefined. The mask then wraps the index: 256 becomes 0 and -1 becomes 255.
    const double idx = std::isfinite(color[0]) ? std::floor(color[0] + 0.5) : 0.0;
    // The lookup needs the Indexed space, so it must run before cs is replaced by the base.
    cs.GetBaseColor(Byte(Int64(std::clamp(idx, -1e9, 1e9)) & 0xFF), color);
    cs = cs.GetBaseColorSpace();
  }
  const ColorSpace::Type type = cs.GetType();
  const bool spot = spot_planes && (type == ColorSpace::kSeparation || type == ColorSpace::kDeviceN);
  // Written as a negation so that NaN opacity becomes 0 as well.
  if (!(opacity >= 0)) opacity = 0;
  if (opacity > 1) opacity = 1;
  if ((type == ColorSpace::kSeparation || type == ColorSpace::kDeviceN) && cs.IsNone()) opacity = 0;

  if (spot) {
    const UInt32 n = std::min<UInt32>(UInt32(std::max(1, cs.GetComponentNum())), max_spot);
    for (UInt32 i = 0; i < n; ++i) out[i] = Trunc255(color[int(i)]);
    out[n] = opacity >= 1 ? 255 : Round255(opacity);
    Premultiply(out, n, false);
    return n;
  }

  ColorPoint conv;
  bool additive = true;
  if (channels == 1) {
    cs.Convert2Gray(color, conv);
    out[0] = Round255(conv[0]);
  } else if (channels == 3) {
    cs.Convert2RGB(color, conv);
    // conv holds red first while the pixel stores blue first, hence the reversed indices.
    out[0] = Round255(conv[2]);
    out[1] = Round255(conv[1]);
    out[2] = Round255(conv[0]);
  } else {
    // DeviceCMYK on CMYK output is copied, never converted.
    if (type == ColorSpace::kDeviceCMYK) {
      conv = color;
    } else {
      cs.Convert2CMYK(color, conv);
    }
    for (int c = 0; c < 4; ++c) out[c] = complement_cmyk ? Byte(255 - Round255(conv[c])) : Round255(conv[c]);
    // Complemented CMYK bytes behave like light, so they premultiply additively; plain ink bytes
    // need the subtractive form.
    additive = complement_cmyk;
    channels = 4;
  }
  out[channels] = opacity >= 1 ? 255 : Round255(opacity);
  Premultiply(out, channels, additive);
  return 0;
}

void PaletteEntry(const ColorSpace& cs, Byte index, UInt32 channels, Byte* out) {
  if (cs.IsNull()) {
    for (UInt32 c = 0; c < channels; ++c) out[c] = channels == 4 ? Byte(255 - index) : index;
    return;
  }
  const Byte in = index;
  if (channels == 1) {
    cs.Convert2Gray(&in, 1, out);
  } else if (channels == 3) {
    cs.Convert2RGB(&in, 1, out);
    // The row conversion writes red first; swapping the ends gives blue first.
    std::swap(out[0], out[2]);
  } else {
    cs.Convert2CMYK(&in, 1, out);
  }
}

}  // namespace PDF
}  // namespace kyv
