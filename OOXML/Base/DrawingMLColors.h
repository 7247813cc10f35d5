#pragma once
// DrawingML colour arithmetic and late resolution: RGB/HSL conversion, the
// preset colour names, the theme colour scheme with its default colours,
// the default colour map, and ResolveColor with the record walks written
// once as templates over the converter context.
//
// A context offers:
//   UInt64 ThemeId() const;                                   // changes with the theme
//   std::optional<ThemeSlot> MapSchemeColor(ST::SchemeColorVal) const;  // its colour maps
//   UInt32 ThemeColor(ThemeSlot) const;                      // ARGB of a theme slot
#include <array>
#include <optional>
#include <string_view>

#include "OOXML/Base/DrawingMLValues.h"

namespace kyv {
namespace OOXML {

// The twelve theme colour slots in the theme's order.
enum class ThemeSlot : UInt8 {
  dk1, lt1, dk2, lt2, accent1, accent2, accent3, accent4, accent5, accent6, hlink, folHlink,
};
constexpr UInt32 kThemeSlotCount = 12;

// A theme's colour scheme; the default is the built-in one (accent1 4472C4).
struct FlowColorScheme {
  std::array<UInt32, kThemeSlotCount> m_colors = {0xFF000000u, 0xFFFFFFFFu, 0xFF44546Au, 0xFFE7E6E6u,
                                                 0xFF4472C4u, 0xFFED7D31u, 0xFFA5A5A5u, 0xFFFFC000u,
                                                 0xFF5B9BD5u, 0xFF70AD47u, 0xFF0563C1u, 0xFF954F72u};
  UInt32 GetColor(ThemeSlot slot) const {
    const auto i = static_cast<UInt32>(slot);
    return i < kThemeSlotCount ? m_colors[i] : m_colors[1];
  }
  bool operator==(const FlowColorScheme&) const = default;
};

// "dk1" ... "folHlink"; null past the end.
const char* ThemeSlotName(ThemeSlot slot);
std::optional<ThemeSlot> ThemeSlotFromName(std::string_view name);
// The scheme value of a name ("bg1", "accent1", "phClr" ...).
std::optional<ST::SchemeColorVal> SchemeColorFromName(std::string_view name);
// The default colour map: bg1/lt1/phClr/unknown to lt1, tx1 to dk1 ...
ThemeSlot SchemeColorToThemeSlot(ST::SchemeColorVal value);
// The colour-map key of a scheme value; "tx1" for phClr.
const char* SchemeColorName(ST::SchemeColorVal value);

HslColor RgbToHsl(UInt32 argb);
// Low 24 bits RGB.
UInt32 HslToRgb(Int32 hue, Int32 saturation, Int32 luminance);
// The ARGB of a DrawingML preset colour name ("red", "dkBlue", "ltGray",
// "medAquamarine" ...); opaque black for a name that is none.
UInt32 PresetColorARGB(std::string_view name);

// The brightness and contrast recolouring of a picture's channels
// (fractions, 1.0 is 100 %). Both are held in -1..1, so the contrast
// factor's divisor never reaches 0.
class LuminanceColorMapping {
public:
  LuminanceColorMapping(float brightness, float contrast);
  UInt8 MapChannel(UInt8 channel) const;

private:
  float m_brightness;
  float m_contrast;
};

// A scheme colour through the context's maps and theme, then cached in the
// fill together with the theme it came from: a later theme recomputes it.
template <class Context>
void ResolveColor(FlowSolidFill& fill, const Context& ctx) {
  if (fill.m_srgb_color || fill.m_system_color || fill.m_preset_color || fill.m_hsl_color) {
    if (!fill.m_resolved) fill.ComputeResolvedColor();
    return;
  }
  if (!fill.m_scheme_color) return;
  if (fill.m_resolved && (fill.m_resolved_theme == ctx.ThemeId() ||
                          fill.m_resolved_theme == FlowSolidFill::kPinnedResolution))
    return;
  const std::optional<ThemeSlot> mapped = ctx.MapSchemeColor(*fill.m_scheme_color);
  const ThemeSlot slot = mapped ? *mapped : SchemeColorToThemeSlot(*fill.m_scheme_color);
  fill.m_resolved = ctx.ThemeColor(slot);
  fill.m_resolved_theme = ctx.ThemeId();
}

template <class Context>
void ResolveColors(std::optional<FlowSolidFill>& fill, const Context& ctx) {
  if (fill) ResolveColor(*fill, ctx);
}

template <class Context>
void ResolveColors(FlowGradientFillProperties& gradient, const Context& ctx) {
  for (FlowGradientStop& stop : gradient.m_stops) ResolveColors(stop.m_color, ctx);
  ResolveColors(gradient.m_base_color, ctx);
}

template <class Context>
void ResolveColors(FlowFillProperties& fill, const Context& ctx) {
  ResolveColors(fill.m_solid_fill, ctx);
  if (fill.m_gradient) ResolveColors(*fill.m_gradient, ctx);
  if (fill.m_pattern) {
    ResolveColor(fill.m_pattern->m_foreground, ctx);
    ResolveColor(fill.m_pattern->m_background, ctx);
  }
  if (fill.m_blip) {
    ResolveColors(fill.m_blip->m_change_from, ctx);
    ResolveColors(fill.m_blip->m_change_to, ctx);
    ResolveColors(fill.m_blip->m_duotone_first, ctx);
    ResolveColors(fill.m_blip->m_duotone_second, ctx);
  }
}

template <class Context>
void ResolveColors(FlowOutline& line, const Context& ctx) {
  ResolveColors(line.m_solid_fill, ctx);
  if (line.m_gradient) ResolveColors(*line.m_gradient, ctx);
}

// Every scheme colour of the fill takes `argb` as its resolved colour (the
// style reference's colour in place of phClr); explicit colours stay and
// every colour keeps its own modifiers.
void ReplacePlaceholderColor(FlowFillProperties& fill, UInt32 argb);
void ReplacePlaceholderColor(FlowOutline& line, UInt32 argb);

}  // namespace OOXML
}  // namespace kyv
