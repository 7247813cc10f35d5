#pragma once
// DrawingML value records shared by every Office converter: one colour as
// the document states it (resolved late against a theme), the fill kinds,
// gradients, pattern and picture fills, and a line. Members a document may
// omit are optionals; merges take what the source states.
#include <optional>
#include <string>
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

// One colour transform: a kind and its value in the element's unit (1/100000
// for fractions, 1/60000 degree for hues; 0 for the kinds without a value).
struct ColorModifier {
  Int32 kind = 0;  // ColorModifierKind; 0 none
  Int32 value = 0;
  bool operator==(const ColorModifier&) const = default;

  // Applies the transform to an ARGB colour in place. Values outside their
  // range are held at its ends, so a damaged file never wraps a channel.
  void Apply(UInt32& argb) const;
};

// Hue in 1/60000 degree, saturation and luminance in 1/100000.
struct HslColor {
  Int32 hue = 0;
  Int32 saturation = 0;
  Int32 luminance = 0;
  bool operator==(const HslColor&) const = default;
};

// One colour: the five colour kinds as stated (scheme, sRGB, system, preset,
// HSL), the Word theme tint and shade, the resolved colour, then the
// transforms in document order (values as the schema writes them; signed
// values are stored as their bit pattern).
struct FlowSolidFill {
  std::optional<ST::SchemeColorVal> m_scheme_color;
  std::optional<UInt32> m_srgb_color;    // ARGB, alpha FF
  std::optional<UInt32> m_preset_color;  // enumeration value id of the preset name
  std::optional<UInt32> m_system_color;  // lastClr as ARGB, alpha FF
  std::optional<HslColor> m_hsl_color;
  std::optional<Int32> m_tint;   // Word theme tint, 1/100000
  std::optional<Int32> m_shade;  // Word theme shade, 1/100000
  std::optional<UInt32> m_resolved;
  // The theme a scheme colour was resolved against; a resolution made with
  // another theme is stale and is made again.
  UInt64 m_resolved_theme = 0;
  // m_resolved_theme of a colour set by a style reference: no theme replaces it.
  static constexpr UInt64 kPinnedResolution = ~0ull;
  bool m_automatic = false;
  std::vector<std::pair<UInt32, UInt32>> m_modifiers;
  bool m_transparent_a = false;
  bool m_transparent_b = false;

  void AddColorModifier(UInt32 kind, UInt32 value) {
    if (kind != kModifierNone) m_modifiers.emplace_back(kind, value);
  }
  // A resolved colour or any colour kind.
  bool IsPresent() const {
    return m_resolved || m_scheme_color || m_srgb_color || m_system_color || m_preset_color || m_hsl_color;
  }
  // The resolved colour from the explicit kinds (sRGB, system, preset, HSL,
  // each later one overriding); a scheme colour alone leaves it as it was.
  void ComputeResolvedColor();
  // The final colour: 0 when unresolved, else the resolved colour made
  // opaque (transparent when flagged) with tint, shade and modifiers.
  UInt32 GetARGB() const;
  // The Word tint or shade, then every modifier in list order.
  void SetColorWithModifiers(UInt32& argb) const;

  bool operator==(const FlowSolidFill&) const = default;
};

// An a:effectLst's outer shadow: an offset copy of the shape under it.
struct FlowShadow {
  bool m_present = false;  // false: an effect list without an outer shadow
  FlowSolidFill m_color;
  double m_distance = 0;  // EMU
  double m_direction = 0;  // degrees, clockwise from the x axis
  double m_blur = 0;  // EMU
  double m_scale_x = 1, m_scale_y = 1;  // sx, sy
};

struct FlowGradientStop {
  UInt32 m_position = 0;  // 1/100000 of the gradient length
  std::optional<FlowSolidFill> m_color;
  bool operator==(const FlowGradientStop&) const = default;
};

struct FlowGradientFillProperties {
  std::optional<Int32> m_angle;  // whole degrees
  std::optional<bool> m_rotate_with_shape;
  std::vector<FlowGradientStop> m_stops;  // ascending position after reading
  std::optional<bool> m_scaled;
  std::optional<Int32> m_kind = 1;  // 1 linear, 2 path
  std::optional<Int32> m_fill_to_left, m_fill_to_top, m_fill_to_right, m_fill_to_bottom;
  std::optional<FlowSolidFill> m_base_color;

  bool IsValid() const { return !m_stops.empty(); }
  bool operator==(const FlowGradientFillProperties&) const = default;
};

// Picture-fill tiling: tokens as stored, scales (1.0 is 100 %), offsets in inches.
struct TileInfo {
  UInt16 alignment = 0;
  UInt16 flip = 0;
  double horizontal_scale = 1.0;
  double vertical_scale = 1.0;
  double horizontal_offset = 0;
  double vertical_offset = 0;
  bool operator==(const TileInfo&) const = default;
};

// Left, top, right, bottom in thousandths of a percent.
struct RelativeRect {
  Int32 left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const RelativeRect&) const = default;
};

// A picture fill. The ids are owned copies, so the record may outlive the
// parse tree it was read from.
struct FlowBlipFill {
  std::string m_picture_id;
  std::string m_vector_picture_id;
  std::optional<Int32> m_alpha_threshold;
  std::optional<Int32> m_fixed_alpha;  // alphaModFix amt, 1/100000
  std::optional<FlowSolidFill> m_change_from, m_change_to;
  std::optional<FlowSolidFill> m_duotone_first, m_duotone_second;
  std::optional<float> m_brightness, m_contrast, m_bilevel_threshold;
  bool m_grayscale = false;
  std::optional<RelativeRect> m_source_rect;
  std::optional<TileInfo> m_tile;
  double m_fill_rect[4] = {0, 0, 0, 0};  // fractions

  // Takes the effects, crop, tile and fill rectangle the source states; the
  // ids and the picture adjustments stay.
  void Merge(const FlowBlipFill& source);
  bool operator==(const FlowBlipFill&) const = default;
};

struct FlowPatternFill {
  FlowSolidFill m_foreground;
  FlowSolidFill m_background;
  UInt32 m_preset = 0;  // enumeration value id of prst, 0 when absent

  bool HasColors() const { return m_foreground.IsPresent() && m_background.IsPresent(); }
  bool operator==(const FlowPatternFill&) const = default;
};

// The fill kinds exclusive when stored through the setters: storing one
// clears the others.
struct FlowFillProperties {
  std::optional<FlowBlipFill> m_blip;
  std::optional<FlowSolidFill> m_solid_fill;
  std::optional<FlowGradientFillProperties> m_gradient;
  std::optional<FlowPatternFill> m_pattern;
  std::optional<bool> m_no_fill;

  bool HasAny() const { return m_blip || m_solid_fill || m_gradient || m_pattern || m_no_fill; }
  void SetSolid(FlowSolidFill fill);
  void SetGradient(FlowGradientFillProperties gradient);
  void SetPattern(FlowPatternFill pattern);
  void SetNoFill();
  // A picture fill merges into one already held.
  void SetBlipFill(const FlowBlipFill& blip);
  // The source's fill, when it states one, replaces this one's kinds.
  void Merge(const FlowFillProperties& source);
  bool operator==(const FlowFillProperties&) const = default;
};

// headEnd / tailEnd: tokens are enumeration value ids.
struct FlowLineEnd {
  std::optional<UInt32> m_length;
  std::optional<UInt32> m_type;
  std::optional<UInt32> m_width;
  bool operator==(const FlowLineEnd&) const = default;
};

struct FlowMiterJoin {
  std::optional<Int32> m_limit;  // 1/100000
  bool operator==(const FlowMiterJoin&) const = default;
};

struct FlowOutline {
  std::optional<double> m_width;  // points
  std::optional<FlowSolidFill> m_solid_fill;
  std::optional<FlowGradientFillProperties> m_gradient;
  std::optional<bool> m_bevel;
  std::optional<FlowMiterJoin> m_miter;
  std::optional<bool> m_round;
  std::optional<UInt32> m_dash;      // prstDash token
  std::optional<UInt32> m_cap;       // cap token ("rnd", "sq", "flat")
  std::optional<bool> m_no_fill;
  std::optional<FlowLineEnd> m_head;
  std::optional<FlowLineEnd> m_tail;
  std::optional<UInt32> m_compound;  // compound-line token ("sng", "dbl" ...)

  // What the source states replaces this line's members; the paint (colour,
  // gradient, no fill) is replaced as a whole; cap and compound stay.
  void Merge(const FlowOutline& source);
  bool operator==(const FlowOutline&) const = default;
};

}  // namespace OOXML
}  // namespace kyv
