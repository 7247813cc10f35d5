#pragma once
// The character formatting of a run of flow text, as an interface that
// plain, inheritable and interned styles share, and its plain value.
// Lengths are kept in 1/40 point and handed in and out as points.
#include <utility>
#include <vector>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/iSettableProperties.h"

namespace kyv {
class KeyValueSerializerBase;

namespace Layout {

class iParagraphStyle;
class InheritableStyleBase;
class PaddingX4;
class iContentHandler;

// A text colour: an ARGB word, or "auto". Two auto colours are equal
// whatever their words.
struct ColorValue {
  UInt32 argb = 0xFF000000u;
  bool isAuto = true;

  friend bool operator==(const ColorValue& a, const ColorValue& b) {
    return (a.isAuto && b.isAuto) || a.argb == b.argb;
  }
  friend bool operator!=(const ColorValue& a, const ColorValue& b) { return !(a == b); }
};

// Inheritable property identifiers of the text properties.
namespace TextProp {
enum : UInt32 {
  kBold = 0, kCaps = 1, kColor = 2, kContextualAlternates = 3, kFlowDirection = 4, kFontFace = 5,
  kItalic = 6, kKerning = 7, kLigatures = 8, kFontSize = 9, kRightToLeft = 10, kSpacingAdjust = 11,
  kStrike = 12, kStrokeColor = 13, kStrokeWidth = 14, kScript = 15, kBackgroundColor = 16,
  kTextBorder = 17, kUnderlineColor = 18, kUnderlineStyle = 19, kVerticalPositionAdjustment = 20,
  kXScaling = 21, kLocale = 22, kTextClass = 23,
  // Past the paragraph identifiers (24 to 52): both kinds share one set mask.
  kTextEffects = 53,
};
}
// Identifiers 0 to 21, as every text and paragraph style reports them.
constexpr UInt64 kTextPropertyMask = 0x3FFFFF;

// Bits of the text style's flag word.
namespace TextFlag {
enum : UInt32 {
  kBold = 1u << 0, kItalic = 1u << 1, kDoubleStrike = 1u << 2, kStrike = 1u << 3, kAllCaps = 1u << 4,
  kSmallCaps = 1u << 5, kSuperscript = 1u << 6, kSubscript = 1u << 7, kStandardLigatures = 1u << 8,
  kKerning = 1u << 9, kHistoricalLigatures = 1u << 10, kContextualLigatures = 1u << 11,
  kDiscretionaryLigatures = 1u << 12, kContextualAlternates = 1u << 13, kDirection3 = 1u << 14,
  kDirection1 = 1u << 15, kDirection0 = 1u << 16, kRightToLeft = 1u << 17, kPreciseAscender = 1u << 18,
  kPreciseDescender = 1u << 19,
};
}

// Copies of a run's glyphs drawn under them, lengths in 1/40 point: a
// shadow moved by (dx, dy), a glow stroked `glow_radius` around the letters,
// and a reflection mirrored below the line, `reflection_gap` under its
// descent, whose alpha falls from the first to the second value over
// `reflection_extent` of the glyphs' height (a fraction). A colour with
// alpha 0 leaves its effect out; all zero is no effect.
struct TextEffects {
  UInt32 shadow_color = 0;
  Int32 shadow_dx = 0, shadow_dy = 0;
  UInt32 glow_color = 0;
  Int32 glow_radius = 0;
  UInt8 reflection_start_alpha = 0, reflection_end_alpha = 0;
  Int32 reflection_gap = 0;
  double reflection_extent = 0;
  // A gradient painting the glyphs in place of the colour (which stays the
  // choice of outputs that cannot shade): its stops (position 0..1, ARGB) in
  // order across the run's box, linear at `fill_angle` degrees (clockwise
  // from left to right) or, with `fill_radial`, from the box's centre out.
  std::vector<std::pair<double, UInt32>> fill_stops;
  double fill_angle = 0;
  bool fill_radial = false;

  bool HasFillGradient() const { return fill_stops.size() > 1; }
  // The effects drawn beside the glyphs (the fill gradient is not one).
  bool Any() const {
    return (shadow_color >> 24) != 0 || ((glow_color >> 24) != 0 && glow_radius > 0) ||
           (reflection_start_alpha | reflection_end_alpha) != 0;
  }
  bool operator==(const TextEffects&) const = default;
};

// Writes `effects` as the object "TextEffects" (numbers under the member
// names, a fill gradient as "FillAngle", "FillRadial" and the array
// "FillStops" of {"Position", "Color"}); StyleDeserializer reads it back.
void SerializeTextEffects(KeyValueSerializerBase& writer, const TextEffects& effects);

class iTextStyle : public iSettableProperties {
public:
  ~iTextStyle() override = default;

  // Draws the text background: a box of the background colour without edges.
  virtual void Draw(const PaddingX4& rect, iContentHandler& handler, iContentHandler& backgroundHandler) const;

  virtual bool IsIdentical(const iTextStyle& other) const;
  virtual bool IsEqual(const iTextStyle& other) const;
  virtual SimpleBorder* GetTextBorderForEdit() = 0;
  // Every property but the name.
  virtual iTextStyle& CopyFrom(const iTextStyle& other);
  // The same, except that without `requireFace` an empty face is left as it
  // is instead of refused (for copies into a manager's store).
  iTextStyle& CopyFormatting(const iTextStyle& other, bool requireFace);
  // Bit 0 of `flags` writes entries at their defaults too.
  virtual void Serialize(KeyValueSerializerBase& writer, UInt32 flags) const;
  virtual UInt32 GetHash() const;
  // Inheritance hooks; a plain style has no parents.
  virtual void AddParent(iTextStyle* base, bool flag, Int32 position) { (void)base, (void)flag, (void)position; }
  virtual void RemoveBaseStyle(bool flag) { (void)flag; }
  virtual void RemoveParent(iTextStyle* base) { (void)base; }

  virtual StringRef GetName() const = 0;
  virtual iTextStyle& SetName(StringRef name) = 0;
  virtual double GetFontSize() const = 0;
  virtual iTextStyle& SetFontSize(double points) = 0;
  virtual const SimpleBorder* GetTextBorder() const = 0;
  virtual iTextStyle& SetTextBorder(const iBorder& border) = 0;
  virtual StringRef GetFontFace() const = 0;
  virtual iTextStyle& SetFontFace(StringRef face) = 0;
  virtual bool GetBold() const = 0;
  virtual iTextStyle& SetBold(bool on) = 0;
  virtual Int32 GetTextClass() const = 0;
  virtual iTextStyle& SetTextClass(Int32 textClass) = 0;
  virtual bool IsPropertySet(UInt32 id) const { (void)id; return true; }
  virtual void ClearProperties(UInt64 mask) { (void)mask; }
  virtual void ClearProperty(UInt32 id) { (void)id; }
  virtual bool GetItalic() const = 0;
  virtual iTextStyle& SetItalic(bool on) = 0;
  virtual bool GetAllCaps() const = 0;
  virtual iTextStyle& SetAllCaps(bool on) = 0;
  virtual bool GetSmallCaps() const = 0;
  virtual iTextStyle& SetSmallCaps(bool on) = 0;
  virtual bool GetSuperscript() const = 0;
  virtual iTextStyle& SetSuperscript(bool on) = 0;
  virtual Int32 GetSpacingAdjust() const = 0;
  virtual iTextStyle& SetSpacingAdjust(Int32 units) = 0;
  virtual bool GetSubscript() const = 0;
  virtual iTextStyle& SetSubscript(bool on) = 0;
  virtual Int32 GetUnderline() const = 0;
  virtual iTextStyle& SetUnderline(Int32 style) = 0;
  virtual UInt32 GetDecorationColor() const = 0;
  virtual iTextStyle& SetDecorationColor(UInt32 argb) = 0;
  virtual bool GetStrikeout() const = 0;
  virtual iTextStyle& SetStrikeout(bool on) = 0;
  virtual bool GetDoubleStrikeout() const = 0;
  virtual iTextStyle& SetDoubleStrikeout(bool on) = 0;
  virtual ColorValue GetColor() const = 0;
  virtual iTextStyle& SetColor(ColorValue color) = 0;
  virtual UInt32 GetStrokeColor() const = 0;
  virtual iTextStyle& SetStrokeColor(UInt32 argb) = 0;
  virtual Int32 GetStrokeWidth() const = 0;
  virtual iTextStyle& SetStrokeWidth(Int32 units) = 0;
  virtual UInt32 GetFlowDirection() const = 0;
  virtual iTextStyle& SetFlowDirection(UInt32 direction) = 0;
  virtual bool GetKerning() const = 0;
  virtual iTextStyle& SetKerning(bool on) = 0;
  virtual bool GetStandardLigatures() const = 0;
  virtual iTextStyle& SetStandardLigatures(bool on) = 0;
  virtual bool GetContextualLigatures() const = 0;
  virtual iTextStyle& SetContextualLigatures(bool on) = 0;
  virtual bool GetContextualAlternates() const = 0;
  virtual iTextStyle& SetContextualAlternates(bool on) = 0;
  virtual bool GetHistoricalLigatures() const = 0;
  virtual iTextStyle& SetHistoricalLigatures(bool on) = 0;
  virtual bool GetDiscretionaryLigatures() const = 0;
  virtual iTextStyle& SetDiscretionaryLigatures(bool on) = 0;
  virtual bool GetRightToLeft() const = 0;
  virtual iTextStyle& SetRightToLeft(bool on) = 0;
  virtual UInt32 GetBackgroundColor() const = 0;
  virtual iTextStyle& SetBackgroundColor(UInt32 argb) = 0;
  virtual iTextStyle& SetUsePreciseAscender(bool on) = 0;
  virtual bool GetUsePreciseAscender() const = 0;
  virtual iTextStyle& SetUsePreciseDescender(bool on) = 0;
  virtual bool GetUsePreciseDescender() const = 0;
  virtual UInt32 GetFlags() const = 0;
  virtual double GetXScaling() const = 0;
  virtual iTextStyle& SetXScaling(double scale) = 0;
  virtual double GetVerticalPositionAdjustment() const = 0;
  virtual iTextStyle& SetVerticalPositionAdjustment(double points) = 0;
  virtual StringRef GetLocale() const = 0;
  virtual iTextStyle& SetLocale(StringRef locale) = 0;
  // None unless a style that keeps them was given some.
  virtual const TextEffects& GetTextEffects() const;
  virtual iTextStyle& SetTextEffects(const TextEffects& effects) { (void)effects; return *this; }
  virtual InheritableStyleBase* GetInheritable() { return nullptr; }
  virtual const InheritableStyleBase* GetInheritable() const { return nullptr; }
  virtual iParagraphStyle* AsParagraphStyle() { return nullptr; }
  virtual const iParagraphStyle* AsParagraphStyle() const { return nullptr; }
  virtual UInt64 GetPropertyMask() const { return kTextPropertyMask; }

  // The text properties' keys; false for every other key.
  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;

  // The inheritable identifier of a text property key, or -1.
  static Int32 TextPropertyId(UInt16 key);
};

class SimpleTextStyle : public iTextStyle {
public:
  SimpleTextStyle() = default;
  SimpleTextStyle(const SimpleTextStyle& other) = default;
  SimpleTextStyle& operator=(const SimpleTextStyle& other) = default;
  // A copy of `source` (name excluded) whose font size, when `size` is not
  // 0, is `size` in 1/40 point.
  SimpleTextStyle(const iTextStyle& source, UInt32 size);
  ~SimpleTextStyle() override = default;

  SimpleBorder* GetTextBorderForEdit() override { return &m_textBorder; }
  StringRef GetName() const override { return m_name; }
  SimpleTextStyle& SetName(StringRef name) override;
  double GetFontSize() const override;
  SimpleTextStyle& SetFontSize(double points) override;
  // The stored size in 1/40 point.
  Int32 GetFontSizeUnits() const { return m_fontSize; }
  const SimpleBorder* GetTextBorder() const override { return &m_textBorder; }
  SimpleTextStyle& SetTextBorder(const iBorder& border) override;
  StringRef GetFontFace() const override { return m_fontFace; }
  SimpleTextStyle& SetFontFace(StringRef face) override;
  bool GetBold() const override { return Flag(TextFlag::kBold); }
  SimpleTextStyle& SetBold(bool on) override { return SetFlag(TextFlag::kBold, on); }
  Int32 GetTextClass() const override { return m_textClass; }
  SimpleTextStyle& SetTextClass(Int32 textClass) override;
  bool GetItalic() const override { return Flag(TextFlag::kItalic); }
  SimpleTextStyle& SetItalic(bool on) override { return SetFlag(TextFlag::kItalic, on); }
  bool GetAllCaps() const override { return Flag(TextFlag::kAllCaps); }
  SimpleTextStyle& SetAllCaps(bool on) override { return SetFlag(TextFlag::kAllCaps, on); }
  bool GetSmallCaps() const override { return Flag(TextFlag::kSmallCaps); }
  SimpleTextStyle& SetSmallCaps(bool on) override { return SetFlag(TextFlag::kSmallCaps, on); }
  bool GetSuperscript() const override { return Flag(TextFlag::kSuperscript); }
  SimpleTextStyle& SetSuperscript(bool on) override { return SetFlag(TextFlag::kSuperscript, on); }
  Int32 GetSpacingAdjust() const override { return m_spacingAdjust; }
  SimpleTextStyle& SetSpacingAdjust(Int32 units) override;
  bool GetSubscript() const override { return Flag(TextFlag::kSubscript); }
  SimpleTextStyle& SetSubscript(bool on) override { return SetFlag(TextFlag::kSubscript, on); }
  Int32 GetUnderline() const override { return m_underlineStyle; }
  SimpleTextStyle& SetUnderline(Int32 style) override;
  UInt32 GetDecorationColor() const override { return m_underlineColor; }
  SimpleTextStyle& SetDecorationColor(UInt32 argb) override;
  bool GetStrikeout() const override { return Flag(TextFlag::kStrike); }
  SimpleTextStyle& SetStrikeout(bool on) override;
  bool GetDoubleStrikeout() const override { return Flag(TextFlag::kDoubleStrike); }
  SimpleTextStyle& SetDoubleStrikeout(bool on) override;
  ColorValue GetColor() const override { return m_color; }
  SimpleTextStyle& SetColor(ColorValue color) override;
  UInt32 GetStrokeColor() const override { return m_strokeColor; }
  SimpleTextStyle& SetStrokeColor(UInt32 argb) override;
  Int32 GetStrokeWidth() const override { return m_strokeWidth; }
  SimpleTextStyle& SetStrokeWidth(Int32 units) override;
  UInt32 GetFlowDirection() const override;
  SimpleTextStyle& SetFlowDirection(UInt32 direction) override;
  bool GetKerning() const override { return Flag(TextFlag::kKerning); }
  SimpleTextStyle& SetKerning(bool on) override { return SetFlag(TextFlag::kKerning, on); }
  bool GetStandardLigatures() const override { return Flag(TextFlag::kStandardLigatures); }
  SimpleTextStyle& SetStandardLigatures(bool on) override { return SetFlag(TextFlag::kStandardLigatures, on); }
  bool GetContextualLigatures() const override { return Flag(TextFlag::kContextualLigatures); }
  SimpleTextStyle& SetContextualLigatures(bool on) override { return SetFlag(TextFlag::kContextualLigatures, on); }
  bool GetContextualAlternates() const override { return Flag(TextFlag::kContextualAlternates); }
  SimpleTextStyle& SetContextualAlternates(bool on) override { return SetFlag(TextFlag::kContextualAlternates, on); }
  bool GetHistoricalLigatures() const override { return Flag(TextFlag::kHistoricalLigatures); }
  SimpleTextStyle& SetHistoricalLigatures(bool on) override { return SetFlag(TextFlag::kHistoricalLigatures, on); }
  bool GetDiscretionaryLigatures() const override { return Flag(TextFlag::kDiscretionaryLigatures); }
  SimpleTextStyle& SetDiscretionaryLigatures(bool on) override {
    return SetFlag(TextFlag::kDiscretionaryLigatures, on);
  }
  bool GetRightToLeft() const override { return Flag(TextFlag::kRightToLeft); }
  SimpleTextStyle& SetRightToLeft(bool on) override { return SetFlag(TextFlag::kRightToLeft, on); }
  UInt32 GetBackgroundColor() const override { return m_backgroundColor; }
  SimpleTextStyle& SetBackgroundColor(UInt32 argb) override;
  SimpleTextStyle& SetUsePreciseAscender(bool on) override { return SetFlag(TextFlag::kPreciseAscender, on); }
  bool GetUsePreciseAscender() const override { return Flag(TextFlag::kPreciseAscender); }
  SimpleTextStyle& SetUsePreciseDescender(bool on) override { return SetFlag(TextFlag::kPreciseDescender, on); }
  bool GetUsePreciseDescender() const override { return Flag(TextFlag::kPreciseDescender); }
  UInt32 GetFlags() const override { return m_flags; }
  double GetXScaling() const override { return m_xScaling; }
  SimpleTextStyle& SetXScaling(double scale) override;
  double GetVerticalPositionAdjustment() const override;
  SimpleTextStyle& SetVerticalPositionAdjustment(double points) override;
  StringRef GetLocale() const override { return m_locale; }
  SimpleTextStyle& SetLocale(StringRef locale) override;
  const TextEffects& GetTextEffects() const override { return m_effects; }
  SimpleTextStyle& SetTextEffects(const TextEffects& effects) override {
    m_effects = effects;
    return *this;
  }

  // Every formatting field to its default; the name and the border stay.
  void Reset();
  SimpleTextStyle& SetFlags(UInt32 flags);

private:
  bool Flag(UInt32 bit) const { return (m_flags & bit) != 0; }
  SimpleTextStyle& SetFlag(UInt32 bit, bool on) {
    m_flags = on ? (m_flags | bit) : (m_flags & ~bit);
    return *this;
  }

  StackBackedString<16, char> m_fontFace;
  StackBackedString<16, char> m_name;
  SimpleBorder m_textBorder;
  Int32 m_fontSize = 480;
  Int32 m_verticalPositionAdjustment = 0;
  Int32 m_spacingAdjust = 0;
  ColorValue m_color;
  UInt32 m_strokeColor = 0;
  UInt32 m_underlineColor = 0;
  Int32 m_strokeWidth = 0;
  UInt32 m_backgroundColor = 0;
  UInt32 m_flags = 0;
  Int32 m_underlineStyle = 0;
  Int32 m_textClass = 0;
  double m_xScaling = 1.0;
  StackBackedString<8, char> m_locale;
  TextEffects m_effects;
};

}  // namespace Layout
}  // namespace kyv
