#pragma once
// The run (character) properties shared by Word runs and spreadsheet fonts.
// A plain value record: two masks say which members some rPr set, and a
// member whose bit is clear keeps its default and is not read. Texts are
// owned, so a record may outlive the part it was read from.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {
struct TextEffects;
}
namespace OOXML {

// A run's text border (bdr): width and space in points, the flow border
// style code.
struct FlowTextBorder {
  double m_width = 0;
  UInt32 m_color = 0xff000000;
  double m_space = 0;
  Int32 m_style = 0;

  bool operator==(const FlowTextBorder&) const = default;
};

// A colour with its flag (auto, or set from a theme), as the Word colour
// resolver gives it.
struct FlowColorPair {
  UInt32 m_argb = 0xff000000;
  UInt32 m_flag = 0;

  bool operator==(const FlowColorPair&) const = default;
};

// A gradient fill of glyphs (w14:gradFill): its stops by position 0..1, and
// its direction: linear at `angle` degrees clockwise from left to right, or
// radial from the middle out.
struct FlowTextGradient {
  std::vector<std::pair<double, UInt32>> stops;
  double angle = 0;
  bool radial = false;
  bool operator==(const FlowTextGradient&) const = default;
  // The colour at position t (0..1) of the run.
  UInt32 ColorAt(double t) const;
};

struct FlowRunProperties {
  // Mask A.
  static constexpr UInt32 kSetBold = 0x1;
  static constexpr UInt32 kSetItalic = 0x2;
  static constexpr UInt32 kSetUnderline = 0x4;
  static constexpr UInt32 kSetStrike = 0x8;
  static constexpr UInt32 kSetAllCaps = 0x10;
  static constexpr UInt32 kSetSmallCaps = 0x20;
  static constexpr UInt32 kSetContextualAlternates = 0x40;
  static constexpr UInt32 kSetOutline = 0x80;
  static constexpr UInt32 kSetRightToLeft = 0x100;
  static constexpr UInt32 kSetHorizontalScale = 0x2000;
  static constexpr UInt32 kSetLigatures = 0x4000;
  static constexpr UInt32 kSetKerning = 0x8000;
  static constexpr UInt32 kSetSubscript = 0x10000;
  static constexpr UInt32 kSetSuperscript = 0x20000;
  static constexpr UInt32 kSetFontSize = 0x40000;
  static constexpr UInt32 kSetLetterSpacing = 0x80000;
  static constexpr UInt32 kSetFontHint = 0x100000;
  static constexpr UInt32 kSetColor = 0x200000;
  static constexpr UInt32 kSetShading = 0x400000;
  static constexpr UInt32 kSetTextBorder = 0x800000;
  static constexpr UInt32 kSetComplexScript = 0x1000000;
  static constexpr UInt32 kSetLanguage = 0x2000000;
  static constexpr UInt32 kSetEastAsianLanguage = 0x4000000;
  static constexpr UInt32 kSetBidiLanguage = 0x8000000;
  static constexpr UInt32 kSetUnderlineColor = 0x10000000;
  static constexpr UInt32 kSetDoubleStrike = 0x20000000;
  static constexpr UInt32 kSetHidden = 0x40000000;
  static constexpr UInt32 kSetComplexFontSize = 0x80000000;
  // Mask B.
  static constexpr UInt32 kSetComplexBold = 0x1;
  static constexpr UInt32 kSetComplexItalic = 0x2;
  static constexpr UInt32 kSetAsciiFont = 0x4;
  static constexpr UInt32 kSetHighAnsiFont = 0x8;
  static constexpr UInt32 kSetComplexFont = 0x10;
  static constexpr UInt32 kSetEastAsianFont = 0x20;
  static constexpr UInt32 kSetVerticalPosition = 0x40;
  static constexpr UInt32 kSetHighlight = 0x80;
  static constexpr UInt32 kSetTextOutline = 0x100;
  static constexpr UInt32 kSetTextFill = 0x200;
  static constexpr UInt32 kSetTextEffects = 0x400;

  // Flow underline codes (u val).
  static constexpr Int32 kUnderlineNone = 0;
  static constexpr Int32 kUnderlineWords = 0x1;
  static constexpr Int32 kUnderlineSingle = 0x2;
  static constexpr Int32 kUnderlineDouble = 0x8;
  static constexpr Int32 kUnderlineThick = 0x20;
  static constexpr Int32 kUnderlineDotted = 0x40;
  static constexpr Int32 kUnderlineDottedHeavy = 0x80;
  static constexpr Int32 kUnderlineDash = 0x100;
  static constexpr Int32 kUnderlineDashedHeavy = 0x200;
  static constexpr Int32 kUnderlineDashLong = 0x400;
  static constexpr Int32 kUnderlineDashLongHeavy = 0x800;
  static constexpr Int32 kUnderlineDotDash = 0x1000;
  static constexpr Int32 kUnderlineDashDotHeavy = 0x2000;
  static constexpr Int32 kUnderlineDotDotDash = 0x4000;
  static constexpr Int32 kUnderlineDashDotDotHeavy = 0x8000;
  static constexpr Int32 kUnderlineWave = 0x10000;
  static constexpr Int32 kUnderlineWavyHeavy = 0x20000;
  static constexpr Int32 kUnderlineWavyDouble = 0x40000;

  UInt32 m_set_mask_a = 0;
  UInt32 m_set_mask_b = 0;
  double m_font_size = 11.0;          // points
  double m_complex_font_size = 11.0;  // points
  Int32 m_letter_spacing = 0;         // twips
  bool m_italic = false;
  bool m_complex_italic = false;
  bool m_bold = false;
  bool m_complex_bold = false;
  Int32 m_underline = kUnderlineNone;
  UInt32 m_underline_color = 0;
  bool m_strike = false;
  bool m_double_strike = false;
  bool m_all_caps = false;
  bool m_small_caps = false;
  bool m_contextual_alternates = false;
  bool m_outline = false;
  bool m_right_to_left = false;
  bool m_complex_script = false;
  bool m_hidden = false;
  bool m_subscript = false;
  bool m_superscript = false;
  double m_horizontal_scale = 1.0;
  Int32 m_ligatures = 0;
  double m_kerning = 0;            // threshold, points
  double m_vertical_position = 0;  // points
  std::string m_language;
  std::string m_east_asian_language;
  std::string m_bidi_language;
  Int32 m_font_hint = 0;  // the rFonts hint's enumeration value; 0 is "default"
  std::string m_ascii_font;
  std::string m_high_ansi_font;
  std::string m_complex_font;
  std::string m_east_asian_font;
  FlowColorPair m_color;
  UInt32 m_shading = 0;
  UInt32 m_highlight = 0;
  // An outline drawn about the glyphs (w14:textOutline): its colour, 0
  // for none, and width in points; and glyphs left unfilled (w14:noFill).
  UInt32 m_text_outline_color = 0;
  double m_text_outline_width = 0;
  bool m_text_fill_none = false;
  // Set with a gradient text fill; m_color then holds its middle colour.
  std::shared_ptr<const FlowTextGradient> m_text_gradient;
  // Shadow, glow and reflection copies under the glyphs (w14:shadow,
  // w14:glow, w14:reflection), colours resolved; null for none.
  std::shared_ptr<const Layout::TextEffects> m_text_effects;
  std::shared_ptr<const FlowTextBorder> m_text_border;

  bool HasA(UInt32 bit) const noexcept { return (m_set_mask_a & bit) != 0; }
  bool HasB(UInt32 bit) const noexcept { return (m_set_mask_b & bit) != 0; }

  // The script slot of a character picks one of the four font names:
  // 0 ASCII, 1 high ANSI, 2 complex script (only ever forced by the run),
  // 3 East Asian.
  struct FontSlotContext {
    bool east_asian = false;  // the paragraph is East Asian: spaces go with its ideographs
    Int32 last_slot = -1;     // of the piece before
    // The text of the paragraph's next text run: a space that ends this
    // run's text looks at its first character.
    StringRef next_run_text;
  };
  // The first code point of `rest`, or when it is empty of the context's
  // next run; 0 when there is none.
  static UInt32 NextCodePointAfter(StringRef rest, const FontSlotContext* context);
  // The slot of `code_point`, followed by `rest` of the text; `context` may
  // be null.
  Int32 GetFontSlot(UInt32 code_point, StringRef rest, FontSlotContext* context) const;
  // The font name of a slot (ASCII for any other value); may be empty.
  const std::string& GetFontName(Int32 slot) const;
  // Cuts the longest leading piece of `text` whose characters all take the
  // same font name, advances `text` past it and gives that name.
  StringRef SplitByFont(StringRef& text, StringRef& font_name, FontSlotContext* context) const;
  bool HasBold() const noexcept { return HasA(kSetBold); }
  void SetBold(bool bold) noexcept {
    m_set_mask_a |= kSetBold;
    m_bold = bold;
  }

  bool IsEmpty() const noexcept { return m_set_mask_a == 0 && m_set_mask_b == 0; }

  // Later wins: every property `other` sets replaces this one's.
  void MergeFrom(const FlowRunProperties& other) {
    const UInt32 a = other.m_set_mask_a;
    const UInt32 b = other.m_set_mask_b;
    if (a & kSetFontSize) m_font_size = other.m_font_size;
    if (a & kSetComplexFontSize) m_complex_font_size = other.m_complex_font_size;
    if (a & kSetLetterSpacing) m_letter_spacing = other.m_letter_spacing;
    if (a & kSetItalic) m_italic = other.m_italic;
    if (b & kSetComplexItalic) m_complex_italic = other.m_complex_italic;
    if (a & kSetBold) m_bold = other.m_bold;
    if (b & kSetComplexBold) m_complex_bold = other.m_complex_bold;
    if (a & kSetUnderline) m_underline = other.m_underline;
    if (a & kSetUnderlineColor) m_underline_color = other.m_underline_color;
    if (a & kSetStrike) m_strike = other.m_strike;
    if (a & kSetDoubleStrike) m_double_strike = other.m_double_strike;
    if (a & kSetAllCaps) m_all_caps = other.m_all_caps;
    if (a & kSetSmallCaps) m_small_caps = other.m_small_caps;
    if (a & kSetContextualAlternates) m_contextual_alternates = other.m_contextual_alternates;
    if (a & kSetOutline) m_outline = other.m_outline;
    if (a & kSetRightToLeft) m_right_to_left = other.m_right_to_left;
    if (a & kSetComplexScript) m_complex_script = other.m_complex_script;
    if (a & kSetHidden) m_hidden = other.m_hidden;
    if (a & kSetSubscript) m_subscript = other.m_subscript;
    if (a & kSetSuperscript) m_superscript = other.m_superscript;
    if (a & kSetHorizontalScale) m_horizontal_scale = other.m_horizontal_scale;
    if (a & kSetLigatures) m_ligatures = other.m_ligatures;
    if (a & kSetKerning) m_kerning = other.m_kerning;
    if (b & kSetVerticalPosition) m_vertical_position = other.m_vertical_position;
    if (a & kSetLanguage) m_language = other.m_language;
    if (a & kSetEastAsianLanguage) m_east_asian_language = other.m_east_asian_language;
    if (a & kSetBidiLanguage) m_bidi_language = other.m_bidi_language;
    if (a & kSetFontHint) m_font_hint = other.m_font_hint;
    if (b & kSetAsciiFont) m_ascii_font = other.m_ascii_font;
    if (b & kSetHighAnsiFont) m_high_ansi_font = other.m_high_ansi_font;
    if (b & kSetComplexFont) m_complex_font = other.m_complex_font;
    if (b & kSetEastAsianFont) m_east_asian_font = other.m_east_asian_font;
    if (a & kSetColor) m_color = other.m_color;
    if (a & kSetShading) m_shading = other.m_shading;
    if (b & kSetHighlight) m_highlight = other.m_highlight;
    if (b & kSetTextOutline) {
      m_text_outline_color = other.m_text_outline_color;
      m_text_outline_width = other.m_text_outline_width;
    }
    if (b & kSetTextFill) {
      m_text_fill_none = other.m_text_fill_none;
      m_text_gradient = other.m_text_gradient;
    }
    if (a & kSetTextBorder) m_text_border = other.m_text_border;
    if (b & kSetTextEffects) m_text_effects = other.m_text_effects;
    m_set_mask_a |= a;
    m_set_mask_b |= b;
  }

  bool operator==(const FlowRunProperties& other) const {
    return m_set_mask_a == other.m_set_mask_a && m_set_mask_b == other.m_set_mask_b &&
           m_font_size == other.m_font_size && m_complex_font_size == other.m_complex_font_size &&
           m_letter_spacing == other.m_letter_spacing && m_italic == other.m_italic &&
           m_complex_italic == other.m_complex_italic && m_bold == other.m_bold &&
           m_complex_bold == other.m_complex_bold && m_underline == other.m_underline &&
           m_underline_color == other.m_underline_color && m_strike == other.m_strike &&
           m_double_strike == other.m_double_strike && m_all_caps == other.m_all_caps &&
           m_small_caps == other.m_small_caps && m_contextual_alternates == other.m_contextual_alternates &&
           m_outline == other.m_outline && m_right_to_left == other.m_right_to_left &&
           m_complex_script == other.m_complex_script && m_hidden == other.m_hidden &&
           m_subscript == other.m_subscript && m_superscript == other.m_superscript &&
           m_horizontal_scale == other.m_horizontal_scale && m_ligatures == other.m_ligatures &&
           m_kerning == other.m_kerning && m_vertical_position == other.m_vertical_position &&
           m_language == other.m_language && m_east_asian_language == other.m_east_asian_language &&
           m_bidi_language == other.m_bidi_language && m_font_hint == other.m_font_hint &&
           m_ascii_font == other.m_ascii_font && m_high_ansi_font == other.m_high_ansi_font &&
           m_complex_font == other.m_complex_font && m_east_asian_font == other.m_east_asian_font &&
           m_color == other.m_color && m_shading == other.m_shading && m_highlight == other.m_highlight &&
           m_text_outline_color == other.m_text_outline_color &&
           m_text_outline_width == other.m_text_outline_width && m_text_fill_none == other.m_text_fill_none &&
           (m_text_gradient == other.m_text_gradient ||
            (m_text_gradient && other.m_text_gradient && *m_text_gradient == *other.m_text_gradient)) &&
           (m_text_border == other.m_text_border ||
            (m_text_border && other.m_text_border && *m_text_border == *other.m_text_border)) &&
           SameTextEffects(m_text_effects.get(), other.m_text_effects.get());
  }
  // Both null, or equal effects.
  static bool SameTextEffects(const Layout::TextEffects* a, const Layout::TextEffects* b);
};

}  // namespace OOXML
}  // namespace kyv
