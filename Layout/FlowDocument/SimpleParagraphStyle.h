/*
 * Declares the paragraph formatting interface and a plain class that stores its values.
 * iParagraphStyle builds copying, comparison, hashing, serialization and keyed assignment on pure
 * virtual accessors, so an implementation supplies storage and inherits the rest.
 * SimpleParagraphStyle forwards text properties to its embedded text style and keeps paragraph
 * properties in its own members, with on/off values and "has been set" marks packed into one word
 * of bits. Line height and the default tab interval are stored as whole units but read and written
 * in points. Exact and at-least line height share one stored value, so the mode tells which of
 * them is meant.
 */
#pragma once
// The formatting of a flow paragraph: indents, spacing, line height,
// alignment, borders, tab stops, keep and break rules; every paragraph style
// is also a text style, and the plain value embeds one.
#include "Common/ConstArrayRef.h"
#include "Common/FlexVector.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/Tab.h"

namespace kyv {
namespace Layout {

// Inheritable property identifiers of the paragraph properties.
namespace ParaProp {
// These numbers identify properties for clearing and are distinct from the property keys, which
// ParagraphPropertyId maps to them. Each Alt entry covers both the percent and the line form of a
// spacing. The right indent adjustment and the Excel line angle have no entry.
enum : UInt32 {
  kBackground = 24, kBorders = 25, kDefaultTabStop = 26, kDisplayRtl = 27, kEndIndent = 28,
  kJustification = 29, kKeepLinesTogether = 30, kKeepWithNext = 31, kLineBreakingRule = 32,
  kLineHeight = 33, kLineHeightMultiple = 34, kOrphanLineLimit = 35, kOutlineLevel = 36,
  kShouldSkipLineNumbering = 37, kSpaceAfter = 38, kSpaceAfterAlt = 39, kSpaceAfterAuto = 40,
  kSpaceBefore = 41, kSpaceBeforeAlt = 42, kSpaceBeforeAuto = 43, kSpacesPerTab = 44,
  kStackingDirection = 45, kStartIndent = 46, kTabStops = 47, kTextIndent = 48, kTextIndentChar = 49,
  kWidowLineLimit = 50, kPageBreakBefore = 51, kSuppressAutoHyphens = 52,
};
}

// Setters return the style so that calls can be chained, and an implementation may narrow the
// return type to its own class, as SimpleParagraphStyle does. Code written against this interface
// must not assume that a value is stored in the unit it is passed in.
class iParagraphStyle : public iTextStyle {
public:
  // Compares the paragraph properties exactly as IsEqualParagraph does. The two differ only in the
  // text part, which goes to iTextStyle::IsIdentical here and to iTextStyle::IsEqual there.
  virtual bool IsIdenticalParagraph(const iParagraphStyle& other) const;
  virtual bool IsEqualParagraph(const iParagraphStyle& other) const;
  virtual const SimpleBoxBorder* GetBorders() const = 0;
  virtual SimpleBoxBorder* GetBordersForEdit() = 0;
  virtual void AddTabStop(Tab tab) = 0;
  // The stop after `position` (1/40 pt): the next explicit one, else one
  // from the default interval.
  virtual Tab NextTabStop(Int32 position) const;
  virtual void CopyFromWithoutSpacing(const iParagraphStyle& other);
  virtual double GetLineHeight() const = 0;
  // Percent, line count, automatic and absolute spacing are separate values. Setting one does not
  // reset the others, and the style itself does not choose among them, so code that reads it has
  // to decide which one applies.
  virtual double GetSpaceAfterPercent() const = 0;
  virtual iParagraphStyle& SetSpaceAfterPercent(double v) = 0;
  virtual double GetSpaceBeforePercent() const = 0;
  virtual iParagraphStyle& SetSpaceBeforePercent(double v) = 0;
  virtual iParagraphStyle& CopyFrom(const iParagraphStyle& other);
  // The same; without `requireFace` an empty face is left as it is.
  iParagraphStyle& CopyParagraphFormatting(const iParagraphStyle& other, bool requireFace);
  virtual double GetStartIndent() const = 0;
  virtual iParagraphStyle& SetStartIndent(double v) = 0;
  virtual double GetEndIndent() const = 0;
  virtual iParagraphStyle& SetEndIndent(double v) = 0;
  virtual double GetTextIndent() const = 0;
  virtual iParagraphStyle& SetTextIndent(double v) = 0;
  virtual double GetTextIndentChar() const = 0;
  virtual iParagraphStyle& SetTextIndentChar(double v) = 0;
  virtual double GetSpaceBefore() const = 0;
  virtual iParagraphStyle& SetSpaceBefore(double v) = 0;
  virtual iParagraphStyle& SetSpaceBeforeAuto(bool v) = 0;
  virtual bool GetSpaceBeforeAuto() const = 0;
  virtual iParagraphStyle& SetSpaceAfterAuto(bool v) = 0;
  virtual bool GetSpaceAfterAuto() const = 0;
  virtual iParagraphStyle& SetSpaceBeforeLines(UInt32 v) = 0;
  virtual UInt32 GetSpaceBeforeLines() const = 0;
  virtual iParagraphStyle& SetSpaceAfterLines(UInt32 v) = 0;
  virtual UInt32 GetSpaceAfterLines() const = 0;
  virtual UInt32 GetParagraphBackground() const = 0;
  virtual iParagraphStyle& SetParagraphBackground(UInt32 v) = 0;
  virtual Int32 GetOutlineLevel() const = 0;
  virtual iParagraphStyle& SetOutlineLevel(Int32 v) = 0;
  virtual double GetSpaceAfter() const = 0;
  virtual iParagraphStyle& SetSpaceAfter(double v) = 0;
  virtual UInt32 GetLineBreakingRule() const = 0;
  virtual iParagraphStyle& SetLineBreakingRule(UInt32 v) = 0;
  virtual UInt8 GetJustification() const = 0;
  virtual iParagraphStyle& SetJustification(UInt8 v) = 0;
  virtual bool HasBorders() const = 0;
  virtual iParagraphStyle& SetBorders(const iBoxBorder& borders) = 0;
  virtual double GetDefaultTabStop() const = 0;
  virtual iParagraphStyle& SetDefaultTabStop(double points) = 0;
  virtual UInt32 GetSpacesPerTab() const = 0;
  virtual iParagraphStyle& SetSpacesPerTab(UInt32 v) = 0;
  virtual UInt8 GetStackingDirection() const = 0;
  virtual iParagraphStyle& SetStackingDirection(UInt8 v) = 0;
  virtual double GetLineHeightMultiple() const = 0;
  virtual iParagraphStyle& SetLineHeightMultiple(double v) = 0;
  virtual double GetLineHeightExactly() const = 0;
  virtual iParagraphStyle& SetLineHeightExactly(double points) = 0;
  virtual double GetLineHeightAtLeast() const = 0;
  virtual iParagraphStyle& SetLineHeightAtLeast(double points) = 0;
  virtual Int32 GetLineHeightMode() const = 0;
  virtual iParagraphStyle& SetLineHeightMode(Int32 v) = 0;
  virtual ConstArrayRef<Tab> GetTabStops() const = 0;
  // Replaces the whole list. A null pointer with a count of zero empties it, which is how the
  // other methods remove all stops.
  virtual iParagraphStyle& SetTabStops(const Tab* tabs, UInt32 count) = 0;
  virtual bool GetShouldSkipLineNumbering() const = 0;
  virtual iParagraphStyle& SetShouldSkipLineNumbering(bool v) = 0;
  virtual bool GetDisplayRtl() const = 0;
  virtual iParagraphStyle& SetDisplayRtl(bool v) = 0;
  virtual bool GetKeepWithNext() const = 0;
  virtual iParagraphStyle& SetKeepWithNext(bool v) = 0;
  virtual bool GetKeepLinesTogether() const = 0;
  virtual iParagraphStyle& SetKeepLinesTogether(bool v) = 0;
  virtual UInt32 GetOrphanLineLimit() const = 0;
  virtual iParagraphStyle& SetOrphanLineLimit(UInt32 v) = 0;
  virtual UInt32 GetWidowLineLimit() const = 0;
  virtual iParagraphStyle& SetWidowLineLimit(UInt32 v) = 0;
  virtual bool GetAdjustRightIndent() const = 0;
  virtual iParagraphStyle& SetAdjustRightIndent(bool v) = 0;
  virtual bool GetPageBreakBefore() const = 0;
  virtual iParagraphStyle& SetPageBreakBefore(bool v) = 0;
  virtual UInt8 GetExcelLineAngle() const = 0;
  virtual iParagraphStyle& SetExcelLineAngle(UInt8 v) = 0;
  virtual bool GetSuppressAutoHyphens() const = 0;
  virtual iParagraphStyle& SetSuppressAutoHyphens(bool v) = 0;
  // Returns the new stop by reference so that the caller can fill it in. GetPropertyObject uses
  // this when an array of stops arrives element by element.
  virtual Tab& AddDefaultTabStop() = 0;

  using iTextStyle::CopyFrom;
  // Paragraph and text properties alike.
  void Serialize(KeyValueSerializerBase& writer, UInt32 flags) const override;
  UInt32 GetHash() const override;
  // Lets code that holds only a text style reach the paragraph interface through a virtual call
  // instead of a cast.
  iParagraphStyle* AsParagraphStyle() override { return this; }
  const iParagraphStyle* AsParagraphStyle() const override { return this; }

  // The paragraph keys, then the text keys.
  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;

  // The paragraph properties alone.
  bool ParagraphPropertiesEqual(const iParagraphStyle& other) const;
  // Writes to whatever serializer it is given, so the same routine yields readable output and,
  // with a hashing serializer, the paragraph part of GetHash.
  void SerializeParagraphProperties(KeyValueSerializerBase& writer, UInt32 flags) const;
  // The inheritable identifier of a paragraph property key, or -1.
  static Int32 ParagraphPropertyId(UInt16 key);
};

// Every text accessor passes through to m_text and every paragraph accessor works on the members
// below, so no property is held in both places. Bits for paragraph state live in m_flags, apart
// from the flags of the text style.
class SimpleParagraphStyle : public iParagraphStyle {
public:
  SimpleParagraphStyle() = default;
  SimpleParagraphStyle(const SimpleParagraphStyle& other) = default;
  // Assignment replaces every member, including the "set" bits and the border mark. CopyFrom
  // differs: it goes through the setters and leaves the target's spacing alone where the source
  // has none, so the two are not interchangeable on a style already in use.
  SimpleParagraphStyle& operator=(const SimpleParagraphStyle& other) = default;
  // The members have their default values before the copy runs, so spacing that the copy skips
  // because it is zero is zero here as well. The source may be any implementation, since only its
  // virtual getters are read.
  explicit SimpleParagraphStyle(const iParagraphStyle& source) { iParagraphStyle::CopyFrom(source); }
  ~SimpleParagraphStyle() override = default;

  using iParagraphStyle::CopyFrom;

  // ---- Text part ----
  SimpleBorder* GetTextBorderForEdit() override { return m_text.GetTextBorderForEdit(); }
  // Not inline like its neighbours because it checks the argument: an empty face raises the layout
  // assertion.
  SimpleParagraphStyle& SetFontFace(StringRef face) override;
  StringRef GetName() const override { return m_text.GetName(); }
  // Like the other text setters, this forwards the value but returns the paragraph style. A chain
  // such as SetName(n).SetStartIndent(18) would not compile if it returned m_text.
  SimpleParagraphStyle& SetName(StringRef name) override {
    m_text.SetName(name);
    return *this;
  }
  double GetFontSize() const override { return m_text.GetFontSize(); }
  SimpleParagraphStyle& SetFontSize(double points) override {
    m_text.SetFontSize(points);
    return *this;
  }
  const SimpleBorder* GetTextBorder() const override { return m_text.GetTextBorder(); }
  SimpleParagraphStyle& SetTextBorder(const iBorder& border) override {
    m_text.SetTextBorder(border);
    return *this;
  }
  StringRef GetFontFace() const override { return m_text.GetFontFace(); }
  bool GetBold() const override { return m_text.GetBold(); }
  SimpleParagraphStyle& SetBold(bool on) override {
    m_text.SetBold(on);
    return *this;
  }
  Int32 GetTextClass() const override { return m_text.GetTextClass(); }
  SimpleParagraphStyle& SetTextClass(Int32 textClass) override {
    m_text.SetTextClass(textClass);
    return *this;
  }
  bool GetItalic() const override { return m_text.GetItalic(); }
  SimpleParagraphStyle& SetItalic(bool on) override {
    m_text.SetItalic(on);
    return *this;
  }
  bool GetAllCaps() const override { return m_text.GetAllCaps(); }
  SimpleParagraphStyle& SetAllCaps(bool on) override {
    m_text.SetAllCaps(on);
    return *this;
  }
  bool GetSmallCaps() const override { return m_text.GetSmallCaps(); }
  SimpleParagraphStyle& SetSmallCaps(bool on) override {
    m_text.SetSmallCaps(on);
    return *this;
  }
  bool GetSuperscript() const override { return m_text.GetSuperscript(); }
  SimpleParagraphStyle& SetSuperscript(bool on) override {
    m_text.SetSuperscript(on);
    return *this;
  }
  Int32 GetSpacingAdjust() const override { return m_text.GetSpacingAdjust(); }
  SimpleParagraphStyle& SetSpacingAdjust(Int32 units) override {
    m_text.SetSpacingAdjust(units);
    return *this;
  }
  bool GetSubscript() const override { return m_text.GetSubscript(); }
  SimpleParagraphStyle& SetSubscript(bool on) override {
    m_text.SetSubscript(on);
    return *this;
  }
  Int32 GetUnderline() const override { return m_text.GetUnderline(); }
  SimpleParagraphStyle& SetUnderline(Int32 style) override {
    m_text.SetUnderline(style);
    return *this;
  }
  UInt32 GetDecorationColor() const override { return m_text.GetDecorationColor(); }
  SimpleParagraphStyle& SetDecorationColor(UInt32 argb) override {
    m_text.SetDecorationColor(argb);
    return *this;
  }
  bool GetStrikeout() const override { return m_text.GetStrikeout(); }
  SimpleParagraphStyle& SetStrikeout(bool on) override {
    m_text.SetStrikeout(on);
    return *this;
  }
  bool GetDoubleStrikeout() const override { return m_text.GetDoubleStrikeout(); }
  SimpleParagraphStyle& SetDoubleStrikeout(bool on) override {
    m_text.SetDoubleStrikeout(on);
    return *this;
  }
  ColorValue GetColor() const override { return m_text.GetColor(); }
  SimpleParagraphStyle& SetColor(ColorValue color) override {
    m_text.SetColor(color);
    return *this;
  }
  UInt32 GetStrokeColor() const override { return m_text.GetStrokeColor(); }
  SimpleParagraphStyle& SetStrokeColor(UInt32 argb) override {
    m_text.SetStrokeColor(argb);
    return *this;
  }
  Int32 GetStrokeWidth() const override { return m_text.GetStrokeWidth(); }
  SimpleParagraphStyle& SetStrokeWidth(Int32 units) override {
    m_text.SetStrokeWidth(units);
    return *this;
  }
  UInt32 GetFlowDirection() const override { return m_text.GetFlowDirection(); }
  SimpleParagraphStyle& SetFlowDirection(UInt32 direction) override {
    m_text.SetFlowDirection(direction);
    return *this;
  }
  bool GetKerning() const override { return m_text.GetKerning(); }
  SimpleParagraphStyle& SetKerning(bool on) override {
    m_text.SetKerning(on);
    return *this;
  }
  bool GetStandardLigatures() const override { return m_text.GetStandardLigatures(); }
  SimpleParagraphStyle& SetStandardLigatures(bool on) override {
    m_text.SetStandardLigatures(on);
    return *this;
  }
  bool GetContextualLigatures() const override { return m_text.GetContextualLigatures(); }
  SimpleParagraphStyle& SetContextualLigatures(bool on) override {
    m_text.SetContextualLigatures(on);
    return *this;
  }
  bool GetContextualAlternates() const override { return m_text.GetContextualAlternates(); }
  SimpleParagraphStyle& SetContextualAlternates(bool on) override {
    m_text.SetContextualAlternates(on);
    return *this;
  }
  bool GetHistoricalLigatures() const override { return m_text.GetHistoricalLigatures(); }
  SimpleParagraphStyle& SetHistoricalLigatures(bool on) override {
    m_text.SetHistoricalLigatures(on);
    return *this;
  }
  bool GetDiscretionaryLigatures() const override { return m_text.GetDiscretionaryLigatures(); }
  SimpleParagraphStyle& SetDiscretionaryLigatures(bool on) override {
    m_text.SetDiscretionaryLigatures(on);
    return *this;
  }
  bool GetRightToLeft() const override { return m_text.GetRightToLeft(); }
  SimpleParagraphStyle& SetRightToLeft(bool on) override {
    m_text.SetRightToLeft(on);
    return *this;
  }
  UInt32 GetBackgroundColor() const override { return m_text.GetBackgroundColor(); }
  SimpleParagraphStyle& SetBackgroundColor(UInt32 argb) override {
    m_text.SetBackgroundColor(argb);
    return *this;
  }
  SimpleParagraphStyle& SetUsePreciseAscender(bool on) override {
    m_text.SetUsePreciseAscender(on);
    return *this;
  }
  bool GetUsePreciseAscender() const override { return m_text.GetUsePreciseAscender(); }
  SimpleParagraphStyle& SetUsePreciseDescender(bool on) override {
    m_text.SetUsePreciseDescender(on);
    return *this;
  }
  bool GetUsePreciseDescender() const override { return m_text.GetUsePreciseDescender(); }
  // These are the flags of the text style. The paragraph bits come from GetParagraphFlags, and the
  // two sets must not be mixed, since their bits are assigned independently.
  UInt32 GetFlags() const override { return m_text.GetFlags(); }
  double GetXScaling() const override { return m_text.GetXScaling(); }
  SimpleParagraphStyle& SetXScaling(double scale) override {
    m_text.SetXScaling(scale);
    return *this;
  }
  double GetVerticalPositionAdjustment() const override { return m_text.GetVerticalPositionAdjustment(); }
  SimpleParagraphStyle& SetVerticalPositionAdjustment(double points) override {
    m_text.SetVerticalPositionAdjustment(points);
    return *this;
  }
  const TextEffects& GetTextEffects() const override { return m_text.GetTextEffects(); }
  SimpleParagraphStyle& SetTextEffects(const TextEffects& effects) override {
    m_text.SetTextEffects(effects);
    return *this;
  }
  StringRef GetLocale() const override { return m_text.GetLocale(); }
  SimpleParagraphStyle& SetLocale(StringRef locale) override {
    m_text.SetLocale(locale);
    return *this;
  }
  // Gives direct access to the embedded text style. Changes made through it show up at once in the
  // getters above, but a face set this way does not pass the check in SetFontFace of this class.
  SimpleTextStyle& GetTextStyle() { return m_text; }
  const SimpleTextStyle& GetTextStyle() const { return m_text; }

  // ---- Paragraph part ----
  const SimpleBoxBorder* GetBorders() const override { return &m_borders; }
  // Asking for the editable box already marks the style as having borders, whether or not the
  // caller then changes it. Use GetBorders for reading, or HasBorders will start to report true
  // and comparisons with a borderless style will fail.
  SimpleBoxBorder* GetBordersForEdit() override {
    m_hasBorders = true;
    return &m_borders;
  }
  void AddTabStop(Tab tab) override;
  // Gives the shared stored height whatever the mode is; only together with GetLineHeightMode does
  // it say how the height is to be used.
  double GetLineHeight() const override { return UnitsToPoints(m_lineHeight); }
  // The bit decides, not the number: until the setter has run the getter answers 0. Serialization
  // and comparison use this getter and so cannot tell an unset percent from one set to 0.
  double GetSpaceAfterPercent() const override { return Flag(kBitSpaceAfterPercentSet) ? m_spaceAfterPercent : 0; }
  SimpleParagraphStyle& SetSpaceAfterPercent(double v) override;
  double GetSpaceBeforePercent() const override { return Flag(kBitSpaceBeforePercentSet) ? m_spaceBeforePercent : 0; }
  SimpleParagraphStyle& SetSpaceBeforePercent(double v) override;
  // Indents and absolute spacing are returned exactly as they were set, without the conversion to
  // whole units that line height and the default tab interval go through.
  double GetStartIndent() const override { return m_startIndent; }
  SimpleParagraphStyle& SetStartIndent(double v) override { m_startIndent = v; return *this; }
  double GetEndIndent() const override { return m_endIndent; }
  SimpleParagraphStyle& SetEndIndent(double v) override { m_endIndent = v; return *this; }
  double GetTextIndent() const override { return m_textIndent; }
  SimpleParagraphStyle& SetTextIndent(double v) override { m_textIndent = v; return *this; }
  double GetTextIndentChar() const override { return m_textIndentChar; }
  SimpleParagraphStyle& SetTextIndentChar(double v) override { m_textIndentChar = v; return *this; }
  double GetSpaceBefore() const override { return m_spaceBefore; }
  SimpleParagraphStyle& SetSpaceBefore(double v) override { m_spaceBefore = v; return *this; }
  SimpleParagraphStyle& SetSpaceBeforeAuto(bool v) override;
  // True needs both the bit and the value. A style that was explicitly set to false and one that
  // was never set both answer false, though their paragraph flags differ.
  bool GetSpaceBeforeAuto() const override { return Flag(kBitSpaceBeforeAutoSet) && m_spaceBeforeAuto; }
  SimpleParagraphStyle& SetSpaceAfterAuto(bool v) override;
  bool GetSpaceAfterAuto() const override { return Flag(kBitSpaceAfterAutoSet) && m_spaceAfterAuto; }
  SimpleParagraphStyle& SetSpaceBeforeLines(UInt32 v) override;
  UInt32 GetSpaceBeforeLines() const override { return Flag(kBitSpaceBeforeLinesSet) ? m_spaceBeforeLines : 0; }
  SimpleParagraphStyle& SetSpaceAfterLines(UInt32 v) override;
  UInt32 GetSpaceAfterLines() const override { return Flag(kBitSpaceAfterLinesSet) ? m_spaceAfterLines : 0; }
  UInt32 GetParagraphBackground() const override { return m_background; }
  SimpleParagraphStyle& SetParagraphBackground(UInt32 v) override { m_background = v; return *this; }
  Int32 GetOutlineLevel() const override { return m_outlineLevel; }
  SimpleParagraphStyle& SetOutlineLevel(Int32 v) override { m_outlineLevel = v; return *this; }
  double GetSpaceAfter() const override { return m_spaceAfter; }
  SimpleParagraphStyle& SetSpaceAfter(double v) override { m_spaceAfter = v; return *this; }
  UInt32 GetLineBreakingRule() const override { return m_lineBreakingRule; }
  SimpleParagraphStyle& SetLineBreakingRule(UInt32 v) override { m_lineBreakingRule = v; return *this; }
  UInt8 GetJustification() const override { return m_justification; }
  SimpleParagraphStyle& SetJustification(UInt8 v) override { m_justification = v; return *this; }
  // Kept apart from the contents of the box, because an empty box can still have been set on
  // purpose. No setter in this class turns it back to false; only assigning a whole style does.
  bool HasBorders() const override { return m_hasBorders; }
  SimpleParagraphStyle& SetBorders(const iBoxBorder& borders) override;
  // Converts back from whole units, so the default of 1440 units of 1/40 pt reads as 36 points. A
  // finer fraction than one unit does not survive the round trip.
  double GetDefaultTabStop() const override { return UnitsToPoints(m_defaultTabStop); }
  SimpleParagraphStyle& SetDefaultTabStop(double points) override;
  UInt32 GetSpacesPerTab() const override { return m_spacesPerTab; }
  SimpleParagraphStyle& SetSpacesPerTab(UInt32 v) override { m_spacesPerTab = v; return *this; }
  UInt8 GetStackingDirection() const override { return m_stackingDirection; }
  SimpleParagraphStyle& SetStackingDirection(UInt8 v) override { m_stackingDirection = v; return *this; }
  double GetLineHeightMultiple() const override { return m_lineHeightMultiple; }
  // Leaves the line height mode as it is, unlike the exact and at-least setters.
  SimpleParagraphStyle& SetLineHeightMultiple(double v) override { m_lineHeightMultiple = v; return *this; }
  // Returns the same value as GetLineHeightAtLeast. After SetLineHeightExactly(12) both report 12
  // points, and only the mode, then 3, shows that the height is exact.
  double GetLineHeightExactly() const override { return UnitsToPoints(m_lineHeight); }
  SimpleParagraphStyle& SetLineHeightExactly(double points) override;
  double GetLineHeightAtLeast() const override { return UnitsToPoints(m_lineHeight); }
  SimpleParagraphStyle& SetLineHeightAtLeast(double points) override;
  Int32 GetLineHeightMode() const override { return m_lineHeightMode; }
  // Changes only how the stored height is read, not the height itself. It has to be called after a
  // height setter to take effect, since those put their own mode in place.
  SimpleParagraphStyle& SetLineHeightMode(Int32 v) override { m_lineHeightMode = v; return *this; }
  // Hands out the stops in stored order, which is ascending unless stops were appended through
  // AddDefaultTabStop and given other positions.
  ConstArrayRef<Tab> GetTabStops() const override { return ConstArrayRef<Tab>(m_tabs.Data(), m_tabs.Size()); }
  SimpleParagraphStyle& SetTabStops(const Tab* tabs, UInt32 count) override;
  bool GetShouldSkipLineNumbering() const override { return Flag(kBitSkipLineNumbering); }
  // For this and the other plain on/off properties the bit is the value itself, so setting false
  // clears it and there is no separate record of whether it was ever set.
  SimpleParagraphStyle& SetShouldSkipLineNumbering(bool v) override { return SetFlag(kBitSkipLineNumbering, v); }
  bool GetDisplayRtl() const override { return Flag(kBitDisplayRtl); }
  SimpleParagraphStyle& SetDisplayRtl(bool v) override { return SetFlag(kBitDisplayRtl, v); }
  bool GetKeepWithNext() const override { return Flag(kBitKeepWithNext); }
  SimpleParagraphStyle& SetKeepWithNext(bool v) override { return SetFlag(kBitKeepWithNext, v); }
  bool GetKeepLinesTogether() const override { return Flag(kBitKeepLinesTogether); }
  SimpleParagraphStyle& SetKeepLinesTogether(bool v) override { return SetFlag(kBitKeepLinesTogether, v); }
  UInt32 GetOrphanLineLimit() const override { return m_orphanLimit; }
  SimpleParagraphStyle& SetOrphanLineLimit(UInt32 v) override { m_orphanLimit = v; return *this; }
  UInt32 GetWidowLineLimit() const override { return m_widowLimit; }
  SimpleParagraphStyle& SetWidowLineLimit(UInt32 v) override { m_widowLimit = v; return *this; }
  bool GetAdjustRightIndent() const override { return Flag(kBitAdjustRightIndent); }
  SimpleParagraphStyle& SetAdjustRightIndent(bool v) override { return SetFlag(kBitAdjustRightIndent, v); }
  bool GetPageBreakBefore() const override { return Flag(kBitPageBreakBefore); }
  SimpleParagraphStyle& SetPageBreakBefore(bool v) override { return SetFlag(kBitPageBreakBefore, v); }
  UInt8 GetExcelLineAngle() const override { return m_textAngle; }
  SimpleParagraphStyle& SetExcelLineAngle(UInt8 v) override { m_textAngle = v; return *this; }
  bool GetSuppressAutoHyphens() const override { return Flag(kBitSuppressAutoHyphens); }
  SimpleParagraphStyle& SetSuppressAutoHyphens(bool v) override { return SetFlag(kBitSuppressAutoHyphens, v); }
  Tab& AddDefaultTabStop() override;

  // Exposes the raw bits, including the "set" marks that the getters fold into their results. Two
  // styles that compare equal can therefore differ here.
  UInt32 GetParagraphFlags() const { return m_flags; }

private:
  // Two kinds of bits share this word. Those ending in Set record that a separate member was
  // assigned, and the setters only ever raise them; the others hold the property itself and go on
  // and off. SetSpaceBeforeAuto(false) on a new style thus turns 1024 into 1040: bit 10 was on by
  // default and bit 4 is added.
  enum : UInt32 {
    kBitSpaceBeforePercentSet = 1u << 0, kBitSpaceAfterPercentSet = 1u << 1, kBitDisplayRtl = 1u << 2,
    kBitSkipLineNumbering = 1u << 3, kBitSpaceBeforeAutoSet = 1u << 4, kBitSpaceAfterAutoSet = 1u << 5,
    kBitSpaceBeforeLinesSet = 1u << 6, kBitSpaceAfterLinesSet = 1u << 7, kBitKeepWithNext = 1u << 8,
    kBitKeepLinesTogether = 1u << 9, kBitAdjustRightIndent = 1u << 10, kBitPageBreakBefore = 1u << 11,
    kBitSuppressAutoHyphens = 1u << 12,
  };
  bool Flag(UInt32 bit) const { return (m_flags & bit) != 0; }
  // Touches only the given bit and keeps the rest. Starting from the default 1024, switching
  // kBitKeepWithNext on gives 1280 and switching it off again gives 1024. Returning the style lets
  // the setters end with this call.
  SimpleParagraphStyle& SetFlag(UInt32 bit, bool on) {
    m_flags = on ? (m_flags | bit) : (m_flags & ~bit);
    return *this;
  }
  // Restores the ascending order that the binary searches rely on, after a stop was put at the end
  // or the list was replaced.
  void SortTabs();

  SimpleTextStyle m_text;
  // A new style adjusts the right indent; every other bit starts cleared, so no optional spacing
  // counts as set.
  UInt32 m_flags = kBitAdjustRightIndent;
  // Tells whether m_borders counts. The box exists in every style, so its presence alone says
  // nothing.
  bool m_hasBorders = false;
  SimpleBoxBorder m_borders;
  double m_startIndent = 0;
  double m_endIndent = 0;
  double m_textIndent = 0;
  double m_textIndentChar = 0;
  double m_spaceBefore = 0;
  double m_spaceAfter = 0;
  UInt32 m_background = 0;
  UInt8 m_justification = 1;
  UInt8 m_stackingDirection = 3;
  double m_lineHeightMultiple = 1.0;
  // In units of 1/40 pt, so 12 points are stored as 480. The exact and at-least setters both write
  // here, and the later call wins.
  Int32 m_lineHeight = 0;
  UInt32 m_lineBreakingRule = 1;
  // The at-least setter stores 2 here and the exact setter stores 3. A new style starts with 1,
  // which neither of them produces, so only SetLineHeightMode or a copy can bring it back.
  Int32 m_lineHeightMode = 1;
  // In the same unit as the tab positions, which lets NextTabStop compute with both directly; 1440
  // is 36 points. Zero is allowed and is handled there.
  Int32 m_defaultTabStop = 1440;
  Int32 m_outlineLevel = -1;
  UInt32 m_spacesPerTab = 0;
  UInt32 m_orphanLimit = 2;
  UInt32 m_widowLimit = 2;
  // Ordered by position. Code that changes a position in place or appends without sorting has to
  // keep that order itself.
  FlexVector<Tab, 2> m_tabs;
  // This and the percent, automatic and line values below are meaningful only while their Set bit
  // is on, so read them through the getters and not directly.
  double m_spaceBeforePercent = 0;
  double m_spaceAfterPercent = 0;
  bool m_spaceBeforeAuto = false;
  bool m_spaceAfterAuto = false;
  // Kept unsigned here but written as a signed byte by the serializer, so values from 128 up
  // appear negative in the output.
  UInt8 m_textAngle = 0;
  UInt32 m_spaceBeforeLines = 0;
  UInt32 m_spaceAfterLines = 0;
};

}  // namespace Layout
}  // namespace kyv
