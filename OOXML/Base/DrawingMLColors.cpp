/*
 * Works out drawing colours: it turns the stored colour forms into ARGB values with alpha in the
 * top byte, applies modifiers such as shade, tint and luminance changes, and translates theme
 * colour names. A fill gets its colour in two steps: ComputeResolvedColor stores a base colour, or
 * ReplacePlaceholderColor pins one, and GetARGB then runs the modifiers over it in list order.
 * Fractions are integers with 100000 as the whole, and hues count 1/60000 of a degree. The merge
 * methods at the end lay one fill or outline record over another, where what the source sets wins.
 */
#include "OOXML/Base/DrawingMLColors.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Common/CSSColor.h"
#include "OOXML/Base/EnumValueTable.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr double kFull = 100000.0;
constexpr Int32 kFullTurn = 21600000;  // 360 degrees in 1/60000

UInt8 ChannelOf(UInt32 argb, int shift) { return static_cast<UInt8>((argb >> shift) & 0xFF); }

// Expects channels already within 0 to 255; a larger or negative one would spill into its
// neighbours.
UInt32 Pack(Int32 a, Int32 r, Int32 g, Int32 b) {
  return static_cast<UInt32>(a) << 24 | static_cast<UInt32>(r) << 16 | static_cast<UInt32>(g) << 8 |
         static_cast<UInt32>(b);
}

// Cuts the fraction off, so 1.5 gives 1. The negated test also sends a NaN to 0, which a plain
// comparison with 0 would let through to the cast.
Int32 ClampByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<Int32>(v);
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
Int32 RoundHalfAway(double v) { return static_cast<Int32>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// A fraction value held in 0..100000: values past the ends are a damaged
// file, and wrapping them would turn a light colour dark.
double Fraction(Int32 v) { return std::clamp<double>(v, 0, kFull) / kFull; }

// Maps a stored sRGB byte to linear light, also as a byte; 128 gives 55. Built once, on first use,
// and shared from then on.
const std::array<UInt8, 256>& SrgbDecodeTable() {
  static const std::array<UInt8, 256> table = [] {
    std::array<UInt8, 256> t{};
    for (int s = 0; s < 256; ++s) {
      const double c = s / 255.0;
      const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
      t[static_cast<size_t>(s)] = static_cast<UInt8>(std::lround(255 * l));
    }
    return t;
  }();
  return table;
}

// The way back from SrgbDecodeTable, though not an exact inverse, because linear bytes are coarse
// in the dark: 128 goes to 55 and returns as 128, while 10 goes to 1 and returns as 13.
Int32 SrgbEncode(Int32 linear) {
  const double c = std::clamp(linear, 0, 255) / 255.0;
  const double v = c > 0.0031308 ? 255 * (1.055 * std::pow(c, 1 / 2.4) - 0.055) : 255 * 12.92 * c;
  return std::clamp(RoundHalfAway(v), 0, 255);
}

// For these kinds Apply decodes the channels before the change and encodes them afterwards. Tint
// is not among them because it does its own conversion in floating point, and the gamma kinds are
// themselves the conversion.
bool WorksOnLinearLight(Int32 kind) {
  switch (kind) {
    case kModifierBlue: case kModifierBlueMod: case kModifierBlueOff: case kModifierGreen:
    case kModifierGreenMod: case kModifierGreenOff: case kModifierInv: case kModifierRed:
    case kModifierRedMod: case kModifierRedOff: case kModifierShade:
      return true;
    default:
      return false;
  }
}

// The remainder keeps the sign of its left operand, so a negative hue needs one turn added: -60000
// becomes 21540000, or 359 degrees.
Int32 WrapHue(Int64 hue) {
  Int64 h = hue % kFullTurn;
  if (h < 0) h += kFullTurn;
  return static_cast<Int32>(h);
}

Int32 ClampFraction(double v) { return static_cast<Int32>(std::clamp(v, 0.0, kFull)); }

}  // namespace

// Alpha is ignored. Pure green has its maximum in g, so h is 0 + 2, a sixth of which is 120
// degrees: hue 7200000, saturation 100000, luminance 50000. A grey has no spread between its
// channels and gets hue and saturation 0, which also avoids dividing by zero.
HslColor RgbToHsl(UInt32 argb) {
  const double r = ChannelOf(argb, 16) / 255.0, g = ChannelOf(argb, 8) / 255.0, b = ChannelOf(argb, 0) / 255.0;
  const double max = std::max({r, g, b}), min = std::min({r, g, b});
  const double l = (max + min) / 2;
  double h = 0, s = 0;
  if (max != min) {
    const double d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    // Between red and blue the difference is negative; adding 6 keeps the hue from going below
    // zero.
    if (max == r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (max == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h /= 6;
  }
  return {static_cast<Int32>(h * 360 * 60000), static_cast<Int32>(s * kFull), static_cast<Int32>(l * kFull)};
}

// The result has a zero alpha byte, which callers fill in. The hue should lie within one turn,
// because the channel helper corrects its argument by a single turn only.
UInt32 HslToRgb(Int32 hue, Int32 saturation, Int32 luminance) {
  const double s = saturation / kFull, l = luminance / kFull;
  const auto byte = [](double v) { return static_cast<UInt32>(std::clamp(RoundHalfAway(255 * v), 0, 255)); };
  if (s == 0) {
    const UInt32 c = byte(l);
    return c << 16 | c << 8 | c;
  }
  // q and p are the highest and lowest channel levels. For hue 0, full saturation and luminance
  // 50000 they are 1 and 0; red, a third of a turn ahead, takes q and the other two take p, which
  // gives 0xFF0000.
  const double q = l < 0.5 ? (s + 1) * l : l + s - l * s;
  const double p = 2 * l - q;
  const double h = hue / 60000.0 / 360.0;
  const auto channel = [&](double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  return byte(channel(h + 1.0 / 3)) << 16 | byte(channel(h)) << 8 | byte(channel(h - 1.0 / 3));
}

// Unpacks the colour, changes the channels and packs them again; an unknown kind leaves it
// untouched. The hue, saturation and luminance cases go through the hsl helper, which writes argb
// itself, and must return: the Pack at the end would put the old channels back.
void ColorModifier::Apply(UInt32& argb) const {
  if (kind <= 0 || kind > static_cast<Int32>(kModifierTint)) return;
  // A full shade changes nothing; the round trip through linear light
  // would cost dark channels a level.
  if (kind == kModifierShade && value >= 100000) return;
  Int32 a = ChannelOf(argb, 24), r = ChannelOf(argb, 16), g = ChannelOf(argb, 8), b = ChannelOf(argb, 0);
  const bool linear = WorksOnLinearLight(kind);
  const auto& decode = SrgbDecodeTable();
  if (linear) {
    r = decode[static_cast<size_t>(r)], g = decode[static_cast<size_t>(g)], b = decode[static_cast<size_t>(b)];
  }
  // The three channel helpers set, scale or shift a byte and cut off fractions. A value of 50000
  // sets 127, scales 200 to 100, and shifts 100 to 227.
  const auto set = [&](Int32& channel) { channel = static_cast<Int32>(Fraction(value) * 255); };
  const auto mod = [&](Int32& channel) { channel = ClampByte(channel * (value / kFull)); };
  const auto off = [&](Int32& channel) { channel = ClampByte(channel + value * 255 / kFull); };
  // Keeps the alpha byte and works on the stored colour, not on linear light. A grey has
  // saturation 0, so changing only its hue does not show.
  const auto hsl = [&](auto change) {
    HslColor c = RgbToHsl(argb);
    change(c);
    const UInt32 rgb = HslToRgb(c.hue, c.saturation, c.luminance);
    argb = (argb & 0xFF000000u) | (rgb & 0xFFFFFFu);
  };
  switch (kind) {
    case kModifierAlpha: set(a); break;
    case kModifierRed: set(r); break;
    case kModifierGreen: set(g); break;
    case kModifierBlue: set(b); break;
    case kModifierAlphaMod: mod(a); break;
    case kModifierRedMod: mod(r); break;
    case kModifierGreenMod: mod(g); break;
    case kModifierBlueMod: mod(b); break;
    case kModifierAlphaOff: off(a); break;
    case kModifierRedOff: off(r); break;
    case kModifierGreenOff: off(g); break;
    case kModifierBlueOff: off(b); break;
    case kModifierComp: {
      // Reflects each channel between the lowest and highest: 200, 100, 50 becomes 50, 150, 200.
      // The lightness stays, as both ends only change places.
      const Int32 m = std::min({r, g, b}), M = std::max({r, g, b});
      r = m + M - r, g = m + M - g, b = m + M - b;
      break;
    }
    case kModifierGamma: r = SrgbEncode(r), g = SrgbEncode(g), b = SrgbEncode(b); break;
    case kModifierInvGamma:
      r = decode[static_cast<size_t>(r)], g = decode[static_cast<size_t>(g)], b = decode[static_cast<size_t>(b)];
      break;
    case kModifierGray: {
      // Weighted by how bright each primary looks, on the stored values: pure green gives 182.
      const Int32 y = std::min(255, RoundHalfAway(0.2126 * r + 0.7152 * g + 0.0722 * b));
      r = g = b = y;
      break;
    }
    case kModifierInv: r = 255 - r, g = 255 - g, b = 255 - b; break;
    case kModifierShade: {
      // The value is the share of the colour that is kept. At 50000 a full channel drops to 128 in
      // linear light, which is stored as 188 after the encoding below.
      const double t = 1 - Fraction(value);
      const auto toward = [t](Int32 c, Int32 target) {
        return std::clamp(RoundHalfAway(target * t + c * (1 - t)), 0, 255);
      };
      a = toward(a, 255), r = toward(r, 0), g = toward(g, 0), b = toward(b, 0);
      break;
    }
    case kModifierTint: {
      // Toward white in linear light, in full precision: the power-law
      // shortcut on stored values came out visibly lighter than these
      // documents are drawn elsewhere (15 levels on a 50 % tint of grey).
      const double keep = Fraction(value);
      // Nothing is mixed in when the whole colour is kept.
      if (keep >= 1) return;
      const auto toward = [keep](Int32 c) {
        const double v = c / 255.0;
        const double l = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        // Mixes the kept share of the colour with white. At 50000, black becomes 0.5 in linear
        // light and is stored as 188.
        const double t = l * keep + (1 - keep);
        const double e = t > 0.0031308 ? 1.055 * std::pow(t, 1 / 2.4) - 0.055 : 12.92 * t;
        return std::clamp(RoundHalfAway(255 * e), 0, 255);
      };
      r = toward(r), g = toward(g), b = toward(b);
      break;
    }
    case kModifierHue: hsl([&](HslColor& c) { c.hue = WrapHue(value); }); return;
    case kModifierHueMod:
      hsl([&](HslColor& c) {
        // Works in whole degrees: 200 degrees at a value of 200000 gives 400, which is reduced to
        // 40.
        double x = std::trunc(c.hue / 60000.0) * value / kFull;
        if (x > 360 || x < 0) x = std::fmod(std::trunc(x), 360.0);
        c.hue = WrapHue(static_cast<Int64>(std::trunc(x * 60000)));
      });
      return;
    case kModifierHueOff:
      hsl([&](HslColor& c) {
        // Both terms are cut to whole degrees before they are added: 350 plus 20 gives 370, which
        // wraps to 10.
        const Int64 x = static_cast<Int64>(c.hue / 60000) + static_cast<Int64>(value / 60000);
        c.hue = WrapHue(x * 60000);
      });
      return;
    case kModifierSat: hsl([&](HslColor& c) { c.saturation = ClampFraction(value); }); return;
    case kModifierLum: hsl([&](HslColor& c) { c.luminance = ClampFraction(value); }); return;
    case kModifierSatMod:
      // The product is capped at the whole, so 80000 scaled by 150000 gives 100000 and not 120000.
      // The three cases below follow the same pattern, and ClampFraction stops a negative result
      // at 0.
      hsl([&](HslColor& c) { c.saturation = ClampFraction(std::trunc(std::min(1.0, c.saturation / kFull * value / kFull) * kFull)); });
      return;
    case kModifierLumMod:
      hsl([&](HslColor& c) { c.luminance = ClampFraction(std::trunc(std::min(1.0, c.luminance / kFull * value / kFull) * kFull)); });
      return;
    case kModifierSatOff:
      hsl([&](HslColor& c) { c.saturation = ClampFraction(std::trunc(std::min(1.0, value / kFull + c.saturation / kFull) * kFull)); });
      return;
    case kModifierLumOff:
      hsl([&](HslColor& c) { c.luminance = ClampFraction(std::trunc(std::min(1.0, value / kFull + c.luminance / kFull) * kFull)); });
      return;
    default: return;
  }
  if (linear) r = SrgbEncode(r), g = SrgbEncode(g), b = SrgbEncode(b);
  argb = Pack(a, r, g, b);
}

// Values that are not finite count as 0, which means no change, and the others are held to -1 to
// 1. MapChannel relies on this range for its division.
LuminanceColorMapping::LuminanceColorMapping(float brightness, float contrast)
    : m_brightness(std::isfinite(brightness) ? std::clamp(brightness, -1.0f, 1.0f) : 0.0f),
      m_contrast(std::isfinite(contrast) ? std::clamp(contrast, -1.0f, 1.0f) : 0.0f) {}

UInt8 LuminanceColorMapping::MapChannel(UInt8 channel) const {
  const auto round_away = [](float v) { return v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); };
  const float b = round_away(m_brightness * 255), k = round_away(m_contrast * 255);
  // Brightness is added and clamped before contrast is applied, so channels pushed past an end
  // become equal and contrast cannot separate them again.
  const float x = std::clamp(static_cast<float>(channel) + b, 0.0f, 255.0f);
  // k is at most 255 here, so 259 - k is at least 4.
  const float f = 259 * (k + 255) / (255 * (259 - k));
  // Contrast stretches around 128. At 0 the factor is 1; at 0.5 it is about 2.97, which moves 100
  // to 45; at -1 it is 0 and every channel becomes 128.
  return static_cast<UInt8>(std::clamp(round_away(f * (x - 128) + 128), 0.0f, 255.0f));
}

UInt32 PresetColorARGB(std::string_view name) {
  // The short DrawingML forms name the CSS colours "dark...", "light..." and
  // "medium...".
  std::string css(name);
  // "dkBlue" becomes "darkBlue" and "medPurple" becomes "mediumPurple". The second test on "med"
  // keeps a name that is already written out from being lengthened again.
  if (css.rfind("dk", 0) == 0) css = "dark" + css.substr(2);
  else if (css.rfind("lt", 0) == 0) css = "light" + css.substr(2);
  else if (css.rfind("med", 0) == 0 && css.rfind("medium", 0) != 0) css = "medium" + css.substr(3);
  return Common::LookupNamedColor(StringRef(css.data(), static_cast<UInt32>(css.size())));
}

// Has to run before GetARGB when a colour is given directly, since GetARGB reads just the stored
// result. The tests are not exclusive: if several forms are set, the last one here wins. With none
// set, an earlier result stays, such as one from a theme or a pin.
void FlowSolidFill::ComputeResolvedColor() {
  if (m_srgb_color) m_resolved = *m_srgb_color | 0xFF000000u;
  if (m_system_color) m_resolved = *m_system_color | 0xFF000000u;
  if (m_preset_color) {
    const EnumValue name = EnumValueText(*m_preset_color);
    m_resolved = PresetColorARGB(name.text);
  }
  // The exact HSL conversion: the shortcut through HSV is only right for
  // full saturation.
  if (m_hsl_color)
    m_resolved = 0xFF000000u | HslToRgb(WrapHue(m_hsl_color->hue), ClampFraction(m_hsl_color->saturation),
                                        ClampFraction(m_hsl_color->luminance));
}

// An unresolved fill gives 0, which is fully transparent black. Otherwise the base starts opaque,
// whatever alpha was stored, and transparency comes from the two flags or the alpha modifiers.
UInt32 FlowSolidFill::GetARGB() const {
  if (!m_resolved) return 0;
  UInt32 c = *m_resolved | 0xFF000000u;
  if (m_transparent_a || m_transparent_b) c &= 0x00FFFFFFu;
  SetColorWithModifiers(c);
  return c;
}

// The fill's own tint or shade acts first and on luminance alone; tint wins if both are set. With
// luminance 40000, a tint of 50000 gives 70000 and a shade of 50000 gives 20000.
void FlowSolidFill::SetColorWithModifiers(UInt32& c) const {
  const bool word_level = m_tint || m_shade;
  if (word_level) {
    HslColor hsl = RgbToHsl(c);
    if (m_tint) {
      const double t = Fraction(*m_tint);
      hsl.luminance = static_cast<Int32>(hsl.luminance * t + (1 - t) * kFull);
    } else {
      hsl.luminance = static_cast<Int32>(Fraction(*m_shade) * hsl.luminance);
    }
    c = (c & 0xFF000000u) | (HslToRgb(hsl.hue, hsl.saturation, hsl.luminance) & 0xFFFFFFu);
  }
  // The order of the list matters. Luminance 40000 halved and then raised by 50000 ends near
  // 70000; raised first and then halved, it ends near 45000.
  for (const auto& [kind, value] : m_modifiers) {
    // Skipped because the luminance step above stands in for them; running both would lighten or
    // darken the colour twice.
    if (word_level && (kind == kModifierShade || kind == kModifierTint)) continue;
    ColorModifier{static_cast<Int32>(kind), static_cast<Int32>(value)}.Apply(c);
  }
}

// ---- Theme names ----

namespace {
// Indexes into this table and the next are cast to and from their enums, so the entries must stay
// in the order of ThemeSlot and ST::SchemeColorVal.
constexpr const char* kSlotNames[kThemeSlotCount] = {"dk1",     "lt1",     "dk2",     "lt2",
                                                      "accent1", "accent2", "accent3", "accent4",
                                                      "accent5", "accent6", "hlink",   "folHlink"};
constexpr const char* kSchemeNames[] = {"bg1",     "tx1",     "bg2",     "tx2",     "accent1", "accent2",
                                        "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink",
                                        "phClr",   "dk1",     "lt1",     "dk2",     "lt2"};
}  // namespace

const char* ThemeSlotName(ThemeSlot slot) {
  const auto i = static_cast<UInt32>(slot);
  return i < kThemeSlotCount ? kSlotNames[i] : nullptr;
}

// The match is exact and case-sensitive, and covers slot names only: "bg1" or "tx1" finds nothing
// here, but SchemeColorFromName knows them.
std::optional<ThemeSlot> ThemeSlotFromName(std::string_view name) {
  for (UInt32 i = 0; i < kThemeSlotCount; ++i)
    if (name == kSlotNames[i]) return static_cast<ThemeSlot>(i);
  return std::nullopt;
}

std::optional<ST::SchemeColorVal> SchemeColorFromName(std::string_view name) {
  for (UInt32 i = 0; i < std::size(kSchemeNames); ++i)
    if (name == kSchemeNames[i]) return static_cast<ST::SchemeColorVal>(i);
  return std::nullopt;
}

// Background and text names share the slots of the light and dark ones. Values without a case of
// their own, bg1 and lt1 among them, go to lt1.
ThemeSlot SchemeColorToThemeSlot(ST::SchemeColorVal value) {
  using V = ST::SchemeColorVal;
  switch (value) {
    case V::bg2: case V::lt2: return ThemeSlot::lt2;
    case V::tx1: case V::dk1: return ThemeSlot::dk1;
    case V::tx2: case V::dk2: return ThemeSlot::dk2;
    case V::accent1: return ThemeSlot::accent1;
    case V::accent2: return ThemeSlot::accent2;
    case V::accent3: return ThemeSlot::accent3;
    case V::accent4: return ThemeSlot::accent4;
    case V::accent5: return ThemeSlot::accent5;
    case V::accent6: return ThemeSlot::accent6;
    case V::hlink: return ThemeSlot::hlink;
    case V::folHlink: return ThemeSlot::folHlink;
    default: return ThemeSlot::lt1;
  }
}

const char* SchemeColorName(ST::SchemeColorVal value) {
  const auto i = static_cast<UInt32>(value);
  // The placeholder is replaced by a real colour name, and so is a value outside the table.
  if (value == ST::SchemeColorVal::phClr || i >= std::size(kSchemeNames)) return "tx1";
  return kSchemeNames[i];
}

// ---- Placeholder colours ----

namespace {
// Replaces just the base colour: the fill's modifiers still run on top of it in GetARGB, which
// also sets the alpha of argb aside. A fill without a scheme colour is left alone.
void Pin(FlowSolidFill& fill, UInt32 argb) {
  if (!fill.m_scheme_color) return;
  fill.m_resolved = argb;
  fill.m_resolved_theme = FlowSolidFill::kPinnedResolution;
}
void Pin(std::optional<FlowSolidFill>& fill, UInt32 argb) {
  if (fill) Pin(*fill, argb);
}
void Pin(std::optional<FlowGradientFillProperties>& gradient, UInt32 argb) {
  if (!gradient) return;
  for (FlowGradientStop& stop : gradient->m_stops) Pin(stop.m_color, argb);
}
}  // namespace

void ReplacePlaceholderColor(FlowFillProperties& fill, UInt32 argb) {
  Pin(fill.m_solid_fill, argb);
  Pin(fill.m_gradient, argb);
  if (fill.m_pattern) {
    Pin(fill.m_pattern->m_foreground, argb);
    Pin(fill.m_pattern->m_background, argb);
  }
  if (fill.m_blip) {
    Pin(fill.m_blip->m_change_from, argb);
    Pin(fill.m_blip->m_change_to, argb);
    Pin(fill.m_blip->m_duotone_first, argb);
    Pin(fill.m_blip->m_duotone_second, argb);
  }
}

void ReplacePlaceholderColor(FlowOutline& line, UInt32 argb) {
  Pin(line.m_solid_fill, argb);
  Pin(line.m_gradient, argb);
}

// ---- Record merges ----

void FlowBlipFill::Merge(const FlowBlipFill& source) {
  if (this == &source) return;
  if (source.m_alpha_threshold) m_alpha_threshold = source.m_alpha_threshold;
  if (source.m_fixed_alpha) m_fixed_alpha = source.m_fixed_alpha;
  if (source.m_change_from) m_change_from = source.m_change_from;
  if (source.m_change_to) m_change_to = source.m_change_to;
  if (source.m_duotone_first) m_duotone_first = source.m_duotone_first;
  if (source.m_duotone_second) m_duotone_second = source.m_duotone_second;
  if (source.m_source_rect) m_source_rect = source.m_source_rect;
  if (source.m_tile) m_tile = source.m_tile;
  // The rectangle has no unset state to test, so the source's always replaces the target's, unlike
  // the optional fields above.
  std::copy(std::begin(source.m_fill_rect), std::end(source.m_fill_rect), std::begin(m_fill_rect));
}

// Clearing the record first keeps the kinds of fill exclusive: whatever was set before, only the
// new one remains.
void FlowFillProperties::SetSolid(FlowSolidFill fill) {
  *this = FlowFillProperties();
  m_solid_fill = std::move(fill);
}

void FlowFillProperties::SetGradient(FlowGradientFillProperties gradient) {
  *this = FlowFillProperties();
  m_gradient = std::move(gradient);
}

void FlowFillProperties::SetPattern(FlowPatternFill pattern) {
  *this = FlowFillProperties();
  m_pattern = std::move(pattern);
}

void FlowFillProperties::SetNoFill() {
  *this = FlowFillProperties();
  m_no_fill = true;
}

void FlowFillProperties::SetBlipFill(const FlowBlipFill& blip) {
  // A picture fill laid over another is merged field by field, so settings the new one lacks
  // survive. Over any other kind, the record is cleared and takes the new fill whole.
  if (m_blip) {
    m_blip->Merge(blip);
  } else {
    FlowBlipFill copy = blip;
    *this = FlowFillProperties();
    m_blip = std::move(copy);
  }
  m_solid_fill.reset(), m_gradient.reset(), m_pattern.reset(), m_no_fill.reset();
}

// A source with no fill set changes nothing. Picture fills go through SetBlipFill to keep
// inherited settings; any other kind replaces the whole record.
void FlowFillProperties::Merge(const FlowFillProperties& source) {
  if (this == &source || !source.HasAny()) return;
  if (source.m_blip) {
    SetBlipFill(*source.m_blip);
    return;
  }
  FlowFillProperties copy = source;
  *this = std::move(copy);
}

void FlowOutline::Merge(const FlowOutline& source) {
  if (this == &source) return;
  if (source.m_width) m_width = source.m_width;
  // Solid, gradient and no fill move as a group. Copied one by one, a gradient from the source
  // would end up beside the target's old solid colour.
  if (source.m_solid_fill || source.m_gradient || source.m_no_fill) {
    m_solid_fill = source.m_solid_fill;
    m_gradient = source.m_gradient;
    m_no_fill = source.m_no_fill;
  }
  if (source.m_bevel) m_bevel = source.m_bevel;
  if (source.m_miter) m_miter = source.m_miter;
  if (source.m_round) m_round = source.m_round;
  // Line ends merge field by field too, so a source that gives only a width keeps the target's
  // type and length.
  const auto merge_end = [](std::optional<FlowLineEnd>& target, const std::optional<FlowLineEnd>& from) {
    if (!from) return;
    if (!target) {
      target = from;
      return;
    }
    if (from->m_length) target->m_length = from->m_length;
    if (from->m_type) target->m_type = from->m_type;
    if (from->m_width) target->m_width = from->m_width;
  };
  merge_end(m_head, source.m_head);
  merge_end(m_tail, source.m_tail);
  if (source.m_dash) m_dash = source.m_dash;
}

}  // namespace OOXML
}  // namespace kyv
