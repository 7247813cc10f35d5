#pragma once
// Styles that keep, per property, whether it is set in the style itself; an
// unset property comes from the parents, searched depth first in list order,
// and in the end from the style manager's default paragraph style.
#include "Common/FlexVector.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"

namespace kyv {
namespace Layout {

class iStyleManager;

class InheritableStyleBase {
public:
  explicit InheritableStyleBase(iStyleManager* manager) : m_manager(manager) {}
  virtual ~InheritableStyleBase() = default;

  // The text-style view of the same object.
  virtual const iTextStyle* GetTextStyleView() const = 0;

  // The style that sets `property`: this one, else the first answer of the
  // parents depth first. Chains deeper than kMaxDepth are not followed, and
  // every style is asked once, so a long chain from a converted file costs
  // neither stack nor repeated work.
  const InheritableStyleBase* FindDefiningStyle(Int32 property) const;
  const InheritableStyleBase* const* GetParents(UInt32* count) const {
    *count = m_parents.Size();
    return m_parents.IsEmpty() ? nullptr : m_parents.Data();
  }
  const InheritableStyleBase* GetBaseStyle(Int32 kind) const { return kind == 0 ? m_baseStyle : nullptr; }
  StringRef GetBaseName() const;
  iStyleManager* GetStyleManager() const { return m_manager; }
  bool IsPropertySetHere(Int32 property) const {
    return property >= 0 && property < 64 && (m_setMask >> property & 1) != 0;
  }
  UInt64 GetSetMask(bool withParents) const;
  // True when `other` is this style or one of its ancestors.
  bool InheritsFrom(const InheritableStyleBase* other) const;

  // Inserts `parent` at `position` (clamped); without `additional` it
  // replaces the base style. A parent that is this style or inherits from
  // it is refused: no cycles.
  void AddParent(const InheritableStyleBase* parent, bool additional, UInt32 position);
  void RemoveParent(const InheritableStyleBase* parent);
  void RemoveBaseStyle(Int32 kind);
  void TruncateParents(UInt32 count);

  // The flag word this style stores itself.
  virtual UInt32 GetOwnFlagWord() const = 0;
  // Merges the flags of this style's chain into `flags`: later parents
  // first, so earlier ones win, then this style's own set flags.
  void MergeFlags(UInt32& flags) const;
  // The flag-word bits of the flag properties in `mask`.
  static UInt32 FlagMaskOfProperties(UInt64 mask);

  static constexpr Int32 kMaxDepth = 64;
  // The most styles one lookup asks.
  static constexpr UInt32 kMaxVisited = 1024;

protected:
  void MarkSet(Int32 property) {
    if (property >= 0 && property < 64) m_setMask |= UInt64(1) << property;
  }
  void ClearSetBit(Int32 property) {
    if (property >= 0 && property < 64) m_setMask &= ~(UInt64(1) << property);
  }
  UInt64 m_setMask = 0;

private:
  void MergeFlagsAt(UInt32& flags, Int32 depth, UInt32& budget) const;

  FlexVector<const InheritableStyleBase*, 2> m_parents;
  const InheritableStyleBase* m_baseStyle = nullptr;
  iStyleManager* m_manager;
};

class InheritableTextStyle : public SimpleTextStyle, public InheritableStyleBase {
public:
  explicit InheritableTextStyle(iStyleManager* manager) : InheritableStyleBase(manager) {}
  InheritableTextStyle(const InheritableTextStyle&) = default;

  const iTextStyle* GetTextStyleView() const override { return this; }
  InheritableStyleBase* GetInheritable() override { return this; }
  const InheritableStyleBase* GetInheritable() const override { return this; }

  bool IsPropertySet(UInt32 id) const override { return IsPropertySetHere(static_cast<Int32>(id)); }
  void ClearProperties(UInt64 mask) override { m_setMask &= ~mask; }
  void ClearProperty(UInt32 id) override { ClearSetBit(static_cast<Int32>(id)); }
  void AddParent(iTextStyle* base, bool additional, Int32 position) override;
  void RemoveParent(iTextStyle* base) override;
  void RemoveBaseStyle(bool flag) override {
    (void)flag;
    InheritableStyleBase::RemoveBaseStyle(0);
  }

  // `Bases` with a name: the parents from `value.index` on are replaced by
  // the named style of the manager, when it has one.
  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;
  SimpleBorder* GetTextBorderForEdit() override {
    MarkSet(17);
    return SimpleTextStyle::GetTextBorderForEdit();
  }

  // The flag word with the unset flag properties inherited.
  UInt32 GetFlags() const override;
  UInt32 GetOwnFlagWord() const override { return SimpleTextStyle::GetFlags(); }

  double GetFontSize() const override {
    if (const iTextStyle* d = Resolve(9)) return d->GetFontSize();
    return SimpleTextStyle::GetFontSize();
  }
  InheritableTextStyle& SetFontSize(double points) override {
    SimpleTextStyle::SetFontSize(points);
    MarkSet(9);
    return *this;
  }
  StringRef GetFontFace() const override {
    if (const iTextStyle* d = Resolve(5)) return d->GetFontFace();
    return SimpleTextStyle::GetFontFace();
  }
  InheritableTextStyle& SetFontFace(StringRef face) override {
    SimpleTextStyle::SetFontFace(face);
    MarkSet(5);
    return *this;
  }
  bool GetBold() const override {
    if (const iTextStyle* d = Resolve(0)) return d->GetBold();
    return SimpleTextStyle::GetBold();
  }
  InheritableTextStyle& SetBold(bool on) override {
    SimpleTextStyle::SetBold(on);
    MarkSet(0);
    return *this;
  }
  Int32 GetTextClass() const override {
    if (const iTextStyle* d = Resolve(23)) return d->GetTextClass();
    return SimpleTextStyle::GetTextClass();
  }
  InheritableTextStyle& SetTextClass(Int32 textClass) override {
    SimpleTextStyle::SetTextClass(textClass);
    MarkSet(23);
    return *this;
  }
  bool GetItalic() const override {
    if (const iTextStyle* d = Resolve(6)) return d->GetItalic();
    return SimpleTextStyle::GetItalic();
  }
  InheritableTextStyle& SetItalic(bool on) override {
    SimpleTextStyle::SetItalic(on);
    MarkSet(6);
    return *this;
  }
  bool GetAllCaps() const override {
    if (const iTextStyle* d = Resolve(1)) return d->GetAllCaps();
    return SimpleTextStyle::GetAllCaps();
  }
  InheritableTextStyle& SetAllCaps(bool on) override {
    SimpleTextStyle::SetAllCaps(on);
    MarkSet(1);
    return *this;
  }
  bool GetSmallCaps() const override {
    if (const iTextStyle* d = Resolve(1)) return d->GetSmallCaps();
    return SimpleTextStyle::GetSmallCaps();
  }
  InheritableTextStyle& SetSmallCaps(bool on) override {
    SimpleTextStyle::SetSmallCaps(on);
    MarkSet(1);
    return *this;
  }
  bool GetSuperscript() const override {
    if (const iTextStyle* d = Resolve(15)) return d->GetSuperscript();
    return SimpleTextStyle::GetSuperscript();
  }
  InheritableTextStyle& SetSuperscript(bool on) override {
    SimpleTextStyle::SetSuperscript(on);
    MarkSet(15);
    return *this;
  }
  Int32 GetSpacingAdjust() const override {
    if (const iTextStyle* d = Resolve(11)) return d->GetSpacingAdjust();
    return SimpleTextStyle::GetSpacingAdjust();
  }
  InheritableTextStyle& SetSpacingAdjust(Int32 units) override {
    SimpleTextStyle::SetSpacingAdjust(units);
    MarkSet(11);
    return *this;
  }
  bool GetSubscript() const override {
    if (const iTextStyle* d = Resolve(15)) return d->GetSubscript();
    return SimpleTextStyle::GetSubscript();
  }
  InheritableTextStyle& SetSubscript(bool on) override {
    SimpleTextStyle::SetSubscript(on);
    MarkSet(15);
    return *this;
  }
  Int32 GetUnderline() const override {
    if (const iTextStyle* d = Resolve(19)) return d->GetUnderline();
    return SimpleTextStyle::GetUnderline();
  }
  InheritableTextStyle& SetUnderline(Int32 style) override {
    SimpleTextStyle::SetUnderline(style);
    MarkSet(19);
    return *this;
  }
  UInt32 GetDecorationColor() const override {
    if (const iTextStyle* d = Resolve(18)) return d->GetDecorationColor();
    return SimpleTextStyle::GetDecorationColor();
  }
  InheritableTextStyle& SetDecorationColor(UInt32 argb) override {
    SimpleTextStyle::SetDecorationColor(argb);
    MarkSet(18);
    return *this;
  }
  bool GetStrikeout() const override {
    if (const iTextStyle* d = Resolve(12)) return d->GetStrikeout();
    return SimpleTextStyle::GetStrikeout();
  }
  InheritableTextStyle& SetStrikeout(bool on) override {
    SimpleTextStyle::SetStrikeout(on);
    MarkSet(12);
    return *this;
  }
  bool GetDoubleStrikeout() const override {
    if (const iTextStyle* d = Resolve(12)) return d->GetDoubleStrikeout();
    return SimpleTextStyle::GetDoubleStrikeout();
  }
  InheritableTextStyle& SetDoubleStrikeout(bool on) override {
    SimpleTextStyle::SetDoubleStrikeout(on);
    MarkSet(12);
    return *this;
  }
  ColorValue GetColor() const override {
    if (const iTextStyle* d = Resolve(2)) return d->GetColor();
    return SimpleTextStyle::GetColor();
  }
  InheritableTextStyle& SetColor(ColorValue color) override {
    SimpleTextStyle::SetColor(color);
    MarkSet(2);
    return *this;
  }
  UInt32 GetStrokeColor() const override {
    if (const iTextStyle* d = Resolve(13)) return d->GetStrokeColor();
    return SimpleTextStyle::GetStrokeColor();
  }
  InheritableTextStyle& SetStrokeColor(UInt32 argb) override {
    SimpleTextStyle::SetStrokeColor(argb);
    MarkSet(13);
    return *this;
  }
  Int32 GetStrokeWidth() const override {
    if (const iTextStyle* d = Resolve(14)) return d->GetStrokeWidth();
    return SimpleTextStyle::GetStrokeWidth();
  }
  InheritableTextStyle& SetStrokeWidth(Int32 units) override {
    SimpleTextStyle::SetStrokeWidth(units);
    MarkSet(14);
    return *this;
  }
  UInt32 GetFlowDirection() const override {
    if (const iTextStyle* d = Resolve(4)) return d->GetFlowDirection();
    return SimpleTextStyle::GetFlowDirection();
  }
  InheritableTextStyle& SetFlowDirection(UInt32 direction) override {
    SimpleTextStyle::SetFlowDirection(direction);
    MarkSet(4);
    return *this;
  }
  bool GetKerning() const override {
    if (const iTextStyle* d = Resolve(7)) return d->GetKerning();
    return SimpleTextStyle::GetKerning();
  }
  InheritableTextStyle& SetKerning(bool on) override {
    SimpleTextStyle::SetKerning(on);
    MarkSet(7);
    return *this;
  }
  bool GetStandardLigatures() const override {
    if (const iTextStyle* d = Resolve(8)) return d->GetStandardLigatures();
    return SimpleTextStyle::GetStandardLigatures();
  }
  InheritableTextStyle& SetStandardLigatures(bool on) override {
    SimpleTextStyle::SetStandardLigatures(on);
    MarkSet(8);
    return *this;
  }
  bool GetContextualLigatures() const override {
    if (const iTextStyle* d = Resolve(8)) return d->GetContextualLigatures();
    return SimpleTextStyle::GetContextualLigatures();
  }
  InheritableTextStyle& SetContextualLigatures(bool on) override {
    SimpleTextStyle::SetContextualLigatures(on);
    MarkSet(8);
    return *this;
  }
  bool GetContextualAlternates() const override {
    if (const iTextStyle* d = Resolve(3)) return d->GetContextualAlternates();
    return SimpleTextStyle::GetContextualAlternates();
  }
  InheritableTextStyle& SetContextualAlternates(bool on) override {
    SimpleTextStyle::SetContextualAlternates(on);
    MarkSet(3);
    return *this;
  }
  bool GetHistoricalLigatures() const override {
    if (const iTextStyle* d = Resolve(8)) return d->GetHistoricalLigatures();
    return SimpleTextStyle::GetHistoricalLigatures();
  }
  InheritableTextStyle& SetHistoricalLigatures(bool on) override {
    SimpleTextStyle::SetHistoricalLigatures(on);
    MarkSet(8);
    return *this;
  }
  bool GetDiscretionaryLigatures() const override {
    if (const iTextStyle* d = Resolve(8)) return d->GetDiscretionaryLigatures();
    return SimpleTextStyle::GetDiscretionaryLigatures();
  }
  InheritableTextStyle& SetDiscretionaryLigatures(bool on) override {
    SimpleTextStyle::SetDiscretionaryLigatures(on);
    MarkSet(8);
    return *this;
  }
  bool GetRightToLeft() const override {
    if (const iTextStyle* d = Resolve(10)) return d->GetRightToLeft();
    return SimpleTextStyle::GetRightToLeft();
  }
  InheritableTextStyle& SetRightToLeft(bool on) override {
    SimpleTextStyle::SetRightToLeft(on);
    MarkSet(10);
    return *this;
  }
  UInt32 GetBackgroundColor() const override {
    if (const iTextStyle* d = Resolve(16)) return d->GetBackgroundColor();
    return SimpleTextStyle::GetBackgroundColor();
  }
  InheritableTextStyle& SetBackgroundColor(UInt32 argb) override {
    SimpleTextStyle::SetBackgroundColor(argb);
    MarkSet(16);
    return *this;
  }
  double GetXScaling() const override {
    if (const iTextStyle* d = Resolve(21)) return d->GetXScaling();
    return SimpleTextStyle::GetXScaling();
  }
  InheritableTextStyle& SetXScaling(double scale) override {
    SimpleTextStyle::SetXScaling(scale);
    MarkSet(21);
    return *this;
  }
  double GetVerticalPositionAdjustment() const override {
    if (const iTextStyle* d = Resolve(20)) return d->GetVerticalPositionAdjustment();
    return SimpleTextStyle::GetVerticalPositionAdjustment();
  }
  InheritableTextStyle& SetVerticalPositionAdjustment(double points) override {
    SimpleTextStyle::SetVerticalPositionAdjustment(points);
    MarkSet(20);
    return *this;
  }
  StringRef GetLocale() const override {
    if (const iTextStyle* d = Resolve(22)) return d->GetLocale();
    return SimpleTextStyle::GetLocale();
  }
  InheritableTextStyle& SetLocale(StringRef locale) override {
    SimpleTextStyle::SetLocale(locale);
    MarkSet(22);
    return *this;
  }
  const SimpleBorder* GetTextBorder() const override {
    if (const iTextStyle* d = Resolve(17)) return d->GetTextBorder();
    return SimpleTextStyle::GetTextBorder();
  }
  InheritableTextStyle& SetTextBorder(const iBorder& border) override {
    SimpleTextStyle::SetTextBorder(border);
    MarkSet(17);
    return *this;
  }

private:
  // The style whose getter answers for `property`, or null for this one.
  const iTextStyle* Resolve(Int32 property) const;
};

}  // namespace Layout
}  // namespace kyv
