#pragma once
// The graphics state every content element carries: transformation, colours
// and colour spaces, line and text parameters, transparency and device
// parameters. It records which attributes changed since its change list was
// last cleared, so that a writer can emit only what differs, and carries a
// stamp that every change renews, so that a writer knows a state it has
// compared before.
#include <cstring>
#include <memory>
#include <vector>

#include "Common/Matrix2D.h"
#include "Common/Types.h"
#include "PDF/ColorSpace.h"
#include "PDF/Font.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// A colour value in its space's own units. DeviceN spaces have at most 32
// components, so the value never needs the heap.
class ContentColor {
public:
  static constexpr Int32 kMaxComps = 32;
  ContentColor() = default;
  ContentColor(double c0, double c1, double c2, double c3) : m_count(4), m_c{c0, c1, c2, c3} {}
  Int32 GetNumComps() const noexcept { return m_count; }
  // Values past the old count read as 0.
  void SetNumComps(Int32 n) noexcept {
    if (n < 0) n = 0;
    if (n > kMaxComps) n = kMaxComps;
    for (Int32 i = m_count > 0 ? m_count : 0; i < n; ++i) m_c[i] = 0;
    m_count = n;
  }
  double Get(Int32 i) const noexcept { return i >= 0 && i < m_count ? m_c[i] : 0.0; }
  double& operator[](Int32 i) noexcept { return m_c[i]; }
  const double* Data() const noexcept { return m_c; }

private:
  Int32 m_count = 4;
  double m_c[kMaxComps] = {0, 0, 0, 0};
};

// A pattern selected as a colour: the pattern object and the nesting level in
// which it was selected (the reader finds the pattern's base matrix by it).
struct PatternRef {
  SDF::Obj* mp_pattern = nullptr;
  Int32 m_tag = -1;
  bool IsSet() const noexcept { return mp_pattern != nullptr; }
};

class GState {
public:
  enum Attribute : UInt8 {
    e_transform = 0,
    e_rendering_intent,
    e_stroke_cs,
    e_stroke_color,
    e_fill_cs,
    e_fill_color,
    e_line_width,
    e_line_cap,
    e_line_join,
    e_flatness,
    e_miter_limit,
    e_dash_pattern,
    e_glyph_metrics,
    e_char_spacing,
    e_word_spacing,
    e_horizontal_scale,
    e_leading,
    e_font,
    e_font_size,
    e_text_render_mode,
    e_text_rise,
    e_text_knockout,
    e_text_pos_offset,
    e_blend_mode,
    e_fill_opacity,
    e_stroke_opacity,
    e_alpha_is_shape,
    e_soft_mask,
    e_smoothness,
    e_auto_stroke_adjust,
    e_stroke_overprint,
    e_fill_overprint,
    e_overprint_mode,
    e_transfer_funct,
    e_black_gen_funct,
    e_ucr_funct,
    e_halftone,
    e_null,  // 37: the end of the change list
  };
  static constexpr UInt8 kNotListed = 38;

  enum BlendMode : Int32 {
    e_bl_compatible = 0, e_bl_normal, e_bl_multiply, e_bl_screen, e_bl_difference,
    e_bl_darken, e_bl_lighten, e_bl_color_dodge, e_bl_color_burn, e_bl_exclusion,
    e_bl_hard_light, e_bl_overlay, e_bl_soft_light, e_bl_luminosity, e_bl_hue,
    e_bl_saturation, e_bl_color,
  };
  enum RenderingIntent : Int32 {
    e_absolute_colorimetric = 0, e_relative_colorimetric, e_saturation, e_perceptual,
    e_unknown_intent,
  };

  // One side (stroke or fill) of the colour state.
  struct ColorSide {
    // Null when the colour subsystem could not make a handle; the object,
    // family and count below still describe the space.
    ColorSpace m_space;
    // The colour-space object as the content named it (a name or an array);
    // null for the device spaces selected by the colour operators.
    SDF::Obj* mp_space_obj = nullptr;
    // Keeps an inline colour-space array alive that the content handed over.
    std::shared_ptr<SDF::Obj> m_space_holder;
    Int32 m_family = ColorSpace::kDeviceGray;
    Int32 m_comps = 1;
    ContentColor m_color{0, 0, 0, 0};
    PatternRef m_pattern;
  };

  GState();
  GState(const GState&) = default;
  GState& operator=(const GState&) = default;

  // Drops every reference to document objects and restores the defaults, so
  // that a pooled state holds nothing alive.
  void Reset() { *this = GState(); }

  // Folds `other` into this state: every value of other, its CTM and soft-mask
  // transform; the local transforms accumulate (other's applies first), and
  // identifiers recorded in other are added to this change list.
  void MergeFrom(const GState& other);

  // ---- Transformation ----
  const Common::Matrix2D& GetCTM() const noexcept { return m_ctm; }
  // The transform set or concatenated through this state since the change
  // list was cleared; identity when the transform was not changed since.
  const Common::Matrix2D& GetTransform();
  void SetTransform(const Common::Matrix2D& m);
  // Every element the builder gives resets it, most already the identity
  // as the last reset left it.
  void ResetTransform() noexcept {
    if (m_local_set) ClearLocalTransform();
  }
  // GetTransform without touching the state.
  Common::Matrix2D GetLocalTransform() const {
    return IsChanged(e_transform) ? m_local : Common::Matrix2D();
  }
  void SetCTM(const Common::Matrix2D& m) noexcept { Put(m_ctm, m); }
  // The PDF "cm": the new matrix applies first.
  void Concat(const Common::Matrix2D& m);
  void Concat(double a, double b, double c, double d, double h, double v) {
    Concat(Common::Matrix2D(a, b, c, d, h, v));
  }

  // ---- Colour ----
  const ColorSide& GetStroke() const noexcept { return m_stroke; }
  const ColorSide& GetFill() const noexcept { return m_fill; }
  ColorSpace GetStrokeColorSpace() const { return m_stroke.m_space; }
  ColorSpace GetFillColorSpace() const { return m_fill.m_space; }
  const ContentColor& GetStrokeColor() const noexcept { return m_stroke.m_color; }
  const ContentColor& GetFillColor() const noexcept { return m_fill.m_color; }
  const PatternRef& GetStrokePattern() const noexcept { return m_stroke.m_pattern; }
  const PatternRef& GetFillPattern() const noexcept { return m_fill.m_pattern; }
  // Sets the space; with reset_color the colour becomes the space's initial
  // colour and the pattern is dropped: 0 in every component, except black
  // (0 0 0 1) for DeviceCMYK and full tint (1) for Separation and DeviceN.
  void SetStrokeColorSpace(const ColorSide& space, bool reset_color = true);
  void SetFillColorSpace(const ColorSide& space, bool reset_color = true);
  void SetStrokeColor(const ContentColor& color);
  void SetFillColor(const ContentColor& color);
  void SetStrokeColor(const PatternRef& pattern, const ContentColor& color);
  void SetFillColor(const PatternRef& pattern, const ContentColor& color);

  // ---- Line and device parameters ----
  double GetFlatness() const noexcept { return m_flatness; }
  Int32 GetLineCap() const noexcept { return m_line_cap; }
  Int32 GetLineJoin() const noexcept { return m_line_join; }
  double GetLineWidth() const noexcept { return m_line_width; }
  double GetMiterLimit() const noexcept { return m_miter_limit; }
  // The dash array; empty for a solid line.
  const std::vector<double>& GetDashes() const;
  double GetPhase() const noexcept { return m_dash_phase; }
  Int32 GetRenderingIntent() const noexcept { return m_rendering_intent; }
  void SetFlatness(double v) { Record(e_flatness); Put(m_flatness, v); }
  void SetLineCap(Int32 v) { Record(e_line_cap); Put(m_line_cap, v); }
  void SetLineJoin(Int32 v) { Record(e_line_join); Put(m_line_join, v); }
  void SetLineWidth(double v) { Record(e_line_width); Put(m_line_width, v); }
  void SetMiterLimit(double v) { Record(e_miter_limit); Put(m_miter_limit, v); }
  // A negative value refuses the whole pattern: nothing changes.
  void SetDashPattern(const std::vector<double>& dashes, double phase);
  void SetRenderingIntent(Int32 intent);

  // ---- Text state ----
  double GetCharSpacing() const noexcept { return m_char_spacing; }
  double GetWordSpacing() const noexcept { return m_word_spacing; }
  double GetHorizontalScale() const noexcept { return m_horizontal_scale; }
  double GetLeading() const noexcept { return m_leading; }
  // The font handle; empty until the font subsystem makes handles. The font
  // dictionary is always kept.
  // A reference: the page writer compares fonts for every text element, and a
  // copy joins and leaves the resource's link list.
  const Font& GetFont() const { return m_font; }
  SDF::Obj* GetFontDict() const noexcept { return mp_font_dict; }
  double GetFontSize() const noexcept { return m_font_size; }
  Int32 GetTextRenderMode() const noexcept { return m_text_render_mode; }
  double GetTextRise() const noexcept { return m_text_rise; }
  bool IsTextKnockout() const noexcept { return m_text_knockout; }
  void SetCharSpacing(double v) { Record(e_char_spacing); Put(m_char_spacing, v); }
  void SetWordSpacing(double v) { Record(e_word_spacing); Put(m_word_spacing, v); }
  void SetHorizontalScale(double v) { Record(e_horizontal_scale); Put(m_horizontal_scale, v); }
  void SetLeading(double v) { Record(e_leading); Put(m_leading, v); }
  void SetFont(const Font& font, SDF::Obj* font_dict, double size);
  void SetTextRenderMode(Int32 v) { Record(e_text_render_mode); Put(m_text_render_mode, v); }
  void SetTextRise(double v) { Record(e_text_rise); Put(m_text_rise, v); }
  void SetTextKnockout(bool v) { Record(e_text_knockout); Put(m_text_knockout, v); }

  // ---- Type 3 glyphs ----
  const std::vector<double>& GetGlyphMetrics() const noexcept { return m_glyph_metrics; }
  // Keeps 2 or 6 numbers; any other count leaves the metrics empty.
  void SetGlyphMetrics(const std::vector<double>& metrics);
  // After "d1" the glyph's colour comes from the text: colour setters are
  // ignored from then on.
  void SetColorLock() noexcept { Put(m_color_lock, true); }
  bool IsColorLocked() const noexcept { return m_color_lock; }

  // ---- Transparency ----
  Int32 GetBlendMode() const noexcept { return m_blend_mode; }
  double GetFillOpacity() const noexcept { return m_fill_opacity; }
  double GetStrokeOpacity() const noexcept { return m_stroke_opacity; }
  bool GetAISFlag() const noexcept { return m_alpha_is_shape; }
  // The soft-mask dictionary when the state has a valid one (a dictionary
  // whose G is a stream), else null.
  SDF::Obj* GetSoftMask() const noexcept { return mp_soft_mask; }
  const Common::Matrix2D& GetSoftMaskTransform() const noexcept { return m_soft_mask_ctm; }
  void SetBlendMode(Int32 v) { Record(e_blend_mode); Put(m_blend_mode, v); }
  void SetFillOpacity(double v) { Record(e_fill_opacity); Put(m_fill_opacity, v); }
  void SetStrokeOpacity(double v) { Record(e_stroke_opacity); Put(m_stroke_opacity, v); }
  void SetAISFlag(bool v) { Record(e_alpha_is_shape); Put(m_alpha_is_shape, v); }
  // Records the mask (kept only when valid) and zeroes the mask transform;
  // the caller stores the transform in force afterwards.
  void SetSoftMask(SDF::Obj* mask);
  void SetSoftMaskTransform(const Common::Matrix2D& m) noexcept { Put(m_soft_mask_ctm, m); }

  // ---- Device-dependent parameters ----
  bool GetStrokeOverprint() const noexcept { return m_stroke_overprint; }
  bool GetFillOverprint() const noexcept { return m_fill_overprint; }
  Int32 GetOverprintMode() const noexcept { return m_overprint_mode; }
  bool GetAutoStrokeAdjust() const noexcept { return m_auto_stroke_adjust; }
  double GetSmoothnessTolerance() const noexcept { return m_smoothness; }
  SDF::Obj* GetTransferFunct() const noexcept { return mp_transfer; }
  SDF::Obj* GetBlackGenFunct() const noexcept { return mp_black_gen; }
  SDF::Obj* GetUCRFunct() const noexcept { return mp_ucr; }
  SDF::Obj* GetHalftone() const noexcept { return mp_halftone; }
  void SetStrokeOverprint(bool v) { Record(e_stroke_overprint); Put(m_stroke_overprint, v); }
  void SetFillOverprint(bool v) { Record(e_fill_overprint); Put(m_fill_overprint, v); }
  void SetOverprintMode(Int32 v) {
    Record(e_overprint_mode);
    Put(m_overprint_mode, static_cast<Int8>(v));
  }
  void SetAutoStrokeAdjust(bool v) { Record(e_auto_stroke_adjust); Put(m_auto_stroke_adjust, v); }
  void SetSmoothnessTolerance(double v) { Record(e_smoothness); Put(m_smoothness, v); }
  void SetTransferFunct(SDF::Obj* f) { Record(e_transfer_funct); Put(mp_transfer, f); }
  void SetBlackGenFunct(SDF::Obj* f) { Record(e_black_gen_funct); Put(mp_black_gen, f); }
  void SetUCRFunct(SDF::Obj* f) { Record(e_ucr_funct); Put(mp_ucr, f); }
  void SetHalftone(SDF::Obj* h) { Record(e_halftone); Put(mp_halftone, h); }

  // ---- Change list ----
  bool IsChanged(Int32 attribute) const noexcept {
    return attribute >= 0 && attribute < e_null && m_changes[attribute] != kNotListed;
  }
  void ClearChangeList() noexcept;
  // Most recently recorded first; e_null ends the list.
  Int32 FirstChange() const noexcept { return m_changes[e_null]; }
  Int32 NextChange(Int32 attribute) const noexcept {
    return attribute >= 0 && attribute < e_null ? static_cast<Int32>(m_changes[attribute])
                                                : static_cast<Int32>(e_null);
  }
  const UInt8* GetChangeBytes() const noexcept { return m_changes; }
  void Record(Int32 attribute) noexcept {
    if (m_changes[attribute] == kNotListed) {
      m_changes[attribute] = m_changes[e_null];
      m_changes[e_null] = static_cast<UInt8>(attribute);
      Touch();
    }
  }

  // ---- Change stamp ----
  // A mark of the whole state, change list included: every change gives the
  // state a stamp no state had before, and a copy takes its source's. Two
  // states of one stamp hold the same values, so a writer that compared a
  // state with another once knows the answer while both keep their stamps.
  UInt64 GetStamp() const noexcept { return m_stamp; }

  // Codes of the names of blend modes and rendering intents: -1 for an
  // unknown blend mode, e_unknown_intent for an unknown intent.
  static Int32 BlendModeFromName(const char* name);
  static Int32 RenderingIntentFromName(const char* name);

private:
  void Touch() noexcept { m_stamp = NewStamp(); }
  // Sets a field; only a change of its bits is a change of the state.
  // Text written run by run sets the same values for every run.
  template <class T>
  void Put(T& field, const T& value) noexcept {
    if (std::memcmp(&field, &value, sizeof(T)) != 0) {
      field = value;
      Touch();
    }
  }
  // Unique over the process: each thread gives stamps from a block of its
  // own, taken from a shared count, with no atomic step for each change.
  static UInt64 NewStamp() noexcept;
  [[gnu::cold]] void ClearLocalTransform() noexcept;

  void SetColorSpace(ColorSide& side, const ColorSide& space, bool reset_color, Int32 cs_id,
                     Int32 color_id);

  Common::Matrix2D m_ctm;
  Common::Matrix2D m_local;
  Common::Matrix2D m_soft_mask_ctm{0, 0, 0, 0, 0, 0};
  ColorSide m_stroke;
  ColorSide m_fill;
  Int32 m_rendering_intent = e_relative_colorimetric;
  double m_flatness = 1.0;
  Int32 m_line_cap = 0;
  Int32 m_line_join = 0;
  double m_line_width = 1.0;
  double m_miter_limit = 10.0;
  double m_dash_phase = 0;
  // Shared between copies; replaced, never changed in place.
  std::shared_ptr<const std::vector<double>> m_dashes;
  Int32 m_text_render_mode = 0;
  double m_char_spacing = 0;
  double m_word_spacing = 0;
  double m_horizontal_scale = 100.0;
  double m_leading = 0;
  Font m_font;
  SDF::Obj* mp_font_dict = nullptr;
  double m_font_size = 0;
  double m_text_rise = 0;
  bool m_text_knockout = true;
  Int32 m_blend_mode = e_bl_normal;
  double m_fill_opacity = 1.0;
  double m_stroke_opacity = 1.0;
  bool m_alpha_is_shape = false;
  SDF::Obj* mp_soft_mask = nullptr;
  bool m_stroke_overprint = false;
  bool m_fill_overprint = false;
  Int8 m_overprint_mode = 0;
  bool m_auto_stroke_adjust = false;
  double m_smoothness = 0.1;
  SDF::Obj* mp_transfer = nullptr;
  SDF::Obj* mp_black_gen = nullptr;
  SDF::Obj* mp_ucr = nullptr;
  SDF::Obj* mp_halftone = nullptr;
  std::vector<double> m_glyph_metrics;
  bool m_color_lock = false;
  // m_local may be other than the identity bits a reset leaves.
  bool m_local_set = false;
  UInt8 m_changes[38];
  UInt64 m_stamp;
};

}  // namespace PDF
}  // namespace kyv
