/*
 * Copies set run properties onto a layout text style, one property at a time. A setter runs only
 * when the run's flag for it is set, and some also need a usable value. Lengths pass through a
 * helper that turns points into the layout's 1/40 point units. The order matters in one place:
 * kerning reads back the font size the style holds by then.
 */
#include "OOXML/Common/RunPropertiesToStyle.h"

#include <cmath>

#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "OOXML/Word/FlowRunProperties.h"

namespace kyv {
namespace OOXML {
namespace {

// 1/40 point from points, saturated so that file values cannot overflow.
Int32 ToUnits(double points) {
  const double units = std::round(points * 40.0);
  // NaN has to leave here: it would fail both range tests below, and casting it to Int32 is
  // undefined.
  if (!std::isfinite(units)) return 0;
  if (units > 2147483647.0) return 2147483647;
  if (units < -2147483647.0) return -2147483647;
  return static_cast<Int32>(units);
}

}  // namespace

void ApplyRunPropertiesToStyle(const FlowRunProperties& run, Layout::iTextStyle& style) {
  using P = FlowRunProperties;
  if (run.HasA(P::kSetFontSize) && run.m_font_size > 0) style.SetFontSize(run.m_font_size);
  if (run.HasA(P::kSetBold)) style.SetBold(run.m_bold);
  if (run.HasA(P::kSetItalic)) style.SetItalic(run.m_italic);
  if (run.HasA(P::kSetUnderline)) style.SetUnderline(run.m_underline);
  if (run.HasA(P::kSetUnderlineColor)) style.SetDecorationColor(run.m_underline_color);
  if (run.HasA(P::kSetStrike)) style.SetStrikeout(run.m_strike);
  if (run.HasA(P::kSetDoubleStrike)) style.SetDoubleStrikeout(run.m_double_strike);
  if (run.HasA(P::kSetAllCaps)) style.SetAllCaps(run.m_all_caps);
  if (run.HasA(P::kSetSmallCaps)) style.SetSmallCaps(run.m_small_caps);
  // Can only switch the feature on; a run that sets it to false leaves the style's value alone.
  if (run.HasA(P::kSetContextualAlternates) && run.m_contextual_alternates) style.SetContextualAlternates(true);
  if (run.HasA(P::kSetRightToLeft)) style.SetRightToLeft(run.m_right_to_left);
  if (run.HasA(P::kSetSubscript)) style.SetSubscript(run.m_subscript);
  if (run.HasA(P::kSetSuperscript)) style.SetSuperscript(run.m_superscript);
  // The stored value is in twentieths of a point: 20 becomes 1 point, which is 40 units.
  if (run.HasA(P::kSetLetterSpacing)) style.SetSpacingAdjust(ToUnits(run.m_letter_spacing / 20.0));
  if (run.HasA(P::kSetHorizontalScale) && run.m_horizontal_scale > 0 && run.m_horizontal_scale <= 6.0) {
    style.SetXScaling(run.m_horizontal_scale);
  }
  if (run.HasB(P::kSetVerticalPosition)) style.SetVerticalPositionAdjustment(run.m_vertical_position);
  // The value is the smallest font size that gets kerned, so 14 on a 12 point style turns kerning
  // off, as does 0. The size must already have been applied above.
  if (run.HasA(P::kSetKerning)) {
    style.SetKerning(run.m_kerning > 0 && style.GetFontSize() >= run.m_kerning);
  }
  if (run.HasA(P::kSetColor)) style.SetColor(Layout::ColorValue{run.m_color.m_argb, false});
  // A highlight hides the shading, so the shading is used only when no highlight is set.
  if (run.HasB(P::kSetHighlight)) {
    style.SetBackgroundColor(run.m_highlight);
  } else if (run.HasA(P::kSetShading)) {
    style.SetBackgroundColor(run.m_shading);
  }
  if (run.HasA(P::kSetTextBorder) && run.m_text_border) {
    const FlowTextBorder& border = *run.m_text_border;
    if (Layout::SimpleBorder* edit = style.GetTextBorderForEdit()) {
      edit->SetColor(border.m_color);
      // Half the line's width comes off the spacing: a space of 4 and a width of 2 give an offset
      // of 3 points, or 120 units, and a thickness of 80.
      edit->SetOffset(ToUnits(border.m_space - border.m_width / 2));
      edit->SetThickness(ToUnits(border.m_width));
      edit->SetStyle(static_cast<UInt32>(border.m_style));
    }
  }
  if (run.HasB(P::kSetAsciiFont) && !run.m_ascii_font.empty() && style.GetFontFace().empty()) {
    style.SetFontFace(StringRef(run.m_ascii_font));
  }
  if (run.HasA(P::kSetLanguage) && !run.m_language.empty()) {
    style.SetLocale(StringRef(run.m_language));
  }
}

}  // namespace OOXML
}  // namespace kyv
