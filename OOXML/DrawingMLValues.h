#pragma once
// DrawingML value records shared by the presentation and chart converters:
// a solid colour with its modifiers, a line and a fill. Only the members the
// built-in table styles set so far; the converters grow them.
#include <optional>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace OOXML {
namespace ST {

// In the schema's order.
enum class SchemeColorVal : UInt32 {
  bg1, tx1, bg2, tx2, accent1, accent2, accent3, accent4, accent5, accent6,
  hlink, folHlink, phClr, dk1, lt1, dk2, lt2,
};

}  // namespace ST

// Colour modifier kinds, numbered in the alphabetical order of their elements.
enum ColorModifierKind : UInt32 {
  kModifierNone = 0, kModifierAlpha, kModifierAlphaMod, kModifierAlphaOff, kModifierBlue, kModifierBlueMod,
  kModifierBlueOff, kModifierComp, kModifierGamma, kModifierGray, kModifierGreen, kModifierGreenMod,
  kModifierGreenOff, kModifierHue, kModifierHueMod, kModifierHueOff, kModifierInv, kModifierInvGamma,
  kModifierLum, kModifierLumMod, kModifierLumOff, kModifierRed, kModifierRedMod, kModifierRedOff,
  kModifierSat, kModifierSatMod, kModifierSatOff, kModifierShade, kModifierTint,
};

// One colour: a scheme colour, an sRGB value (ARGB, alpha FF) or a preset
// colour token, then its modifiers in document order (values as the schema
// writes them, 1/1000 percent).
struct FlowSolidFill {
  std::optional<ST::SchemeColorVal> m_scheme_color;
  std::optional<UInt32> m_srgb_color;
  std::optional<UInt32> m_preset_color;
  std::vector<std::pair<UInt32, UInt32>> m_modifiers;

  void AddColorModifier(UInt32 kind, UInt32 value) { m_modifiers.emplace_back(kind, value); }

  bool operator==(const FlowSolidFill&) const = default;
};

struct FlowOutline {
  std::optional<double> m_width;  // points
  std::optional<FlowSolidFill> m_solid_fill;
  std::optional<UInt32> m_compound;  // compound-line token ("sng", "dbl" ...)

  bool operator==(const FlowOutline&) const = default;
};

struct FlowFillProperties {
  std::optional<FlowSolidFill> m_solid_fill;

  bool operator==(const FlowFillProperties&) const = default;
};

}  // namespace OOXML
}  // namespace kyv
