/*
 * Layers a 64-bit mask of set properties over the plain text and paragraph styles, so that one
 * object is both a store of values and a node in an inheritance graph. A setter writes into the
 * plain style and marks a bit; a getter first asks Resolve or ResolveParagraph, which gives null
 * when the stored value counts and otherwise the style whose getter must answer.
 * InheritableStyleBase holds the mask, the parents and the manager and searches without knowing
 * the style type, and InheritableTextPart ties that search to the getters of both concrete
 * classes. Getter and setter must use the same property number, as nothing else links them. Values
 * that share one number are inherited or overridden together.
 */
#pragma once
// Styles that keep, per property, whether it is set in the style itself; an
// unset property comes from the parents, searched depth first in list order,
// and in the end from the style manager's default paragraph style.
#include "Common/FlexVector.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"

namespace kyv {
namespace Layout {

class iStyleManager;

// Knows nothing of fonts or indents: it works on property numbers, and GetTextStyleView leads back
// to the typed getters. Parents, base style and manager are plain pointers that the destructor
// does not delete, so whoever owns those objects must keep them alive or have the pointers changed
// before the next lookup.
class InheritableStyleBase {
public:
  explicit InheritableStyleBase(iStyleManager* manager) : m_manager(manager) {}
  virtual ~InheritableStyleBase() = default;

  // The text-style view of the same object.
  virtual const iTextStyle* GetTextStyleView() const = 0;
  // Writes the parent list under "Bases": names, or unnamed parents inline.
  void SerializeBases(KeyValueSerializerBase& writer, UInt32 flags, UInt32& budget) const;
  // Writes this style's set properties (and its parents under "Bases" first).
  // Unnamed parents are written inline while `budget` lasts (one per parent),
  // so shared unnamed ancestors cannot multiply the output.
  virtual void SerializeAt(KeyValueSerializerBase& writer, UInt32 flags, UInt32& budget) const = 0;

  // The style that sets `property`: this one, else the first answer of the
  // parents depth first. Chains deeper than kMaxDepth are not followed, and
  // every style is asked once, so a long chain from a converted file costs
  // neither stack nor repeated work.
  const InheritableStyleBase* FindDefiningStyle(Int32 property) const;
  // `count` must not be null; it is written for an empty list too, where the result is null. The
  // pointer leads into the list's own storage, so do not keep it across a call that adds, removes
  // or truncates parents.
  const InheritableStyleBase* const* GetParents(UInt32* count) const {
    *count = m_parents.Size();
    return m_parents.IsEmpty() ? nullptr : m_parents.Data();
  }
  // Kind 0 is the one kind that has a base style; any other kind gives null.
  const InheritableStyleBase* GetBaseStyle(Int32 kind) const { return kind == 0 ? m_baseStyle : nullptr; }
  StringRef GetBaseName() const;
  iStyleManager* GetStyleManager() const { return m_manager; }
  // True for the style's own bit alone, without a look at the parents. The range test has to come
  // first, as shifting a 64-bit value by a negative count or by 64 and more is undefined. The
  // shift binds tighter than `&`: with mask 0x21, property 5 gives 0x21 >> 5 = 1, so it is set,
  // while property 4 gives 2, whose lowest bit is 0.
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
  // Points every parent entry that is `from` at `to`, or drops it when `to`
  // is null; the base style likewise. Entries are compared by address only
  // and never read, so `from` may be a style that no longer exists.
  void RetargetParent(const InheritableStyleBase* from, const InheritableStyleBase* to);
  // Makes `manager` the one whose default style ends inheritance.
  void SetStyleManager(iStyleManager* manager) { m_manager = manager; }

  // The flag word this style stores itself.
  virtual UInt32 GetOwnFlagWord() const = 0;
  // Merges the flags of this style's chain into `flags`: later parents
  // first, so earlier ones win, then this style's own set flags.
  void MergeFlags(UInt32& flags) const;
  // The flag word with the unset flag properties inherited, in the end from
  // the manager's default text style.
  UInt32 ResolvedFlagWord() const;
  // The flag-word bits of the flag properties in `mask`.
  static UInt32 FlagMaskOfProperties(UInt64 mask);

  // A depth limit alone does not bound a search through styles with several parents: with two
  // parents per style, 10 levels already hold 2^10 = 1024 paths. That is why the number of styles
  // asked has its own limit below.
  static constexpr Int32 kMaxDepth = 64;
  // The most styles one lookup asks.
  static constexpr UInt32 kMaxVisited = 1024;
  // The most unnamed parents one serialisation writes inline.
  static constexpr UInt32 kMaxInlineParents = 128;

protected:
  // The 1 must be widened before the shift, since paragraph properties lie above bit 31: property
  // 33 gives 0x200000000, which an int cannot hold. A number outside 0 to 63 is dropped silently,
  // and the value stored with it then still counts as unset.
  void MarkSet(Int32 property) {
    if (property >= 0 && property < 64) m_setMask |= UInt64(1) << property;
  }
  // Takes away the mark but not the stored value. The getters go back to the parents or the
  // default style, and the old value is read again only if neither gives an answer or the bit is
  // set once more.
  void ClearSetBit(Int32 property) {
    if (property >= 0 && property < 64) m_setMask &= ~(UInt64(1) << property);
  }
  // Bit n stands for property n. The literal numbers used below run from 0 to 23 for text and from
  // 24 to 52 for paragraphs, so both kinds fit in one word and a text property has the same bit in
  // either class. Zero at the start means that a new style inherits everything.
  UInt64 m_setMask = 0;

private:
  void MergeFlagsAt(UInt32& flags, Int32 depth, UInt32& budget) const;

  // The order is the priority: of two parents that set the same property, the earlier one answers.
  // Entries are not owned, and a lookup reads through them, so an entry for a destroyed style has
  // to be retargeted or dropped before the next getter call.
  FlexVector<const InheritableStyleBase*, 2> m_parents;
  // Held apart from the list, so code that replaces or drops a parent has to keep this pointer in
  // step with it.
  const InheritableStyleBase* m_baseStyle = nullptr;
  // Has no initialiser because the constructor sets it. Not owned, and SetStyleManager can
  // exchange it later.
  iStyleManager* m_manager;
};

// The text properties that inheritable text and paragraph styles share: a
// getter answers from the style that sets the property (this one, else a
// parent, else the default style that Self::InheritedDefault gives), a
// setter stores the value here and marks it set.
template <typename Self, typename Values>
class InheritableTextPart : public Values, public InheritableStyleBase {
public:
  // Needs a Values type with a default constructor. Its default values sit in the object from the
  // start but count as unset, because the mask is still zero.
  explicit InheritableTextPart(iStyleManager* manager) : InheritableStyleBase(manager) {}

  // Values and InheritableStyleBase are separate bases, so a search that ends with an
  // InheritableStyleBase pointer cannot call a text getter on it. This virtual call makes the
  // crossing with the right pointer adjustment.
  const iTextStyle* GetTextStyleView() const override { return this; }
  // The crossing in the other direction: code that holds the style through the interface of Values
  // gets at its parents and its mask.
  InheritableStyleBase* GetInheritable() override { return this; }
  const InheritableStyleBase* GetInheritable() const override { return this; }

  // Tells what this style states itself; an inherited property gives false. An id too large for
  // Int32 turns negative in the cast and fails the range test, as do ids from 64 up.
  bool IsPropertySet(UInt32 id) const override { return IsPropertySetHere(static_cast<Int32>(id)); }
  // Bit n of `mask` stands for property n, so 0x8001 clears properties 0 and 15 in one step. As
  // with a single property, the stored values stay behind.
  void ClearProperties(UInt64 mask) override { m_setMask &= ~mask; }
  void ClearProperty(UInt32 id) override { ClearSetBit(static_cast<Int32>(id)); }
  // The flag makes no difference: either value removes the base style of kind 0. The call below
  // must stay qualified, because this function hides the Int32 overload, and a plain
  // RemoveBaseStyle(0) would convert 0 to false and call itself without end.
  void RemoveBaseStyle(bool flag) override {
    (void)flag;
    InheritableStyleBase::RemoveBaseStyle(0);
  }
  // The bit is set before the pointer goes out, because later changes through the pointer cannot
  // be seen here. The border therefore counts as set even if the caller changes nothing.
  SimpleBorder* GetTextBorderForEdit() override {
    MarkSet(17);
    return Values::GetTextBorderForEdit();
  }
  // The parents, then only the properties set here; bit 0 of `flags` writes
  // null entries for the unset ones, bit 4 the compact form of hashing.
  void Serialize(KeyValueSerializerBase& writer, UInt32 flags) const override {
    // A fresh allowance for each outermost call. It goes on by reference, so the nested
    // SerializeAt calls draw on one common count instead of 128 each.
    UInt32 budget = kMaxInlineParents;
    static_cast<const Self*>(this)->SerializeAt(writer, flags, budget);
  }

  // The pattern of the getters that follow. When a parent answers, its own bit is set, so its
  // Resolve gives null and it reads its stored value: the search runs once, not again at each
  // level. The call into Values is qualified because a plain GetFontSize() would be a virtual call
  // back into this function.
  double GetFontSize() const override {
    if (const iTextStyle* d = Resolve(9)) return d->GetFontSize();
    return Values::GetFontSize();
  }
  // The pattern of the setters that follow. Setting a value equal to the inherited one still marks
  // it, so later changes in a parent no longer show through until the property is cleared.
  Values& SetFontSize(double points) override {
    Values::SetFontSize(points);
    MarkSet(9);
    return *this;
  }
  StringRef GetFontFace() const override {
    if (const iTextStyle* d = Resolve(5)) return d->GetFontFace();
    return Values::GetFontFace();
  }
  Values& SetFontFace(StringRef face) override {
    Values::SetFontFace(face);
    MarkSet(5);
    return *this;
  }
  bool GetBold() const override {
    if (const iTextStyle* d = Resolve(0)) return d->GetBold();
    return Values::GetBold();
  }
  Values& SetBold(bool on) override {
    Values::SetBold(on);
    MarkSet(0);
    return *this;
  }
  Int32 GetTextClass() const override {
    if (const iTextStyle* d = Resolve(23)) return d->GetTextClass();
    return Values::GetTextClass();
  }
  Values& SetTextClass(Int32 textClass) override {
    Values::SetTextClass(textClass);
    MarkSet(23);
    return *this;
  }
  bool GetItalic() const override {
    if (const iTextStyle* d = Resolve(6)) return d->GetItalic();
    return Values::GetItalic();
  }
  Values& SetItalic(bool on) override {
    Values::SetItalic(on);
    MarkSet(6);
    return *this;
  }
  // All caps and small caps share property 1, so both answers come from the same style. If a
  // parent has small caps on and this style calls SetAllCaps(false), GetSmallCaps no longer asks
  // the parent but reads the value stored here.
  bool GetAllCaps() const override {
    if (const iTextStyle* d = Resolve(1)) return d->GetAllCaps();
    return Values::GetAllCaps();
  }
  Values& SetAllCaps(bool on) override {
    Values::SetAllCaps(on);
    MarkSet(1);
    return *this;
  }
  bool GetSmallCaps() const override {
    if (const iTextStyle* d = Resolve(1)) return d->GetSmallCaps();
    return Values::GetSmallCaps();
  }
  Values& SetSmallCaps(bool on) override {
    Values::SetSmallCaps(on);
    MarkSet(1);
    return *this;
  }
  // Superscript and subscript share property 15. A style that sets one of them also stops
  // inheriting the other, so a parent's subscript cannot mix with a superscript set here.
  bool GetSuperscript() const override {
    if (const iTextStyle* d = Resolve(15)) return d->GetSuperscript();
    return Values::GetSuperscript();
  }
  Values& SetSuperscript(bool on) override {
    Values::SetSuperscript(on);
    MarkSet(15);
    return *this;
  }
  Int32 GetSpacingAdjust() const override {
    if (const iTextStyle* d = Resolve(11)) return d->GetSpacingAdjust();
    return Values::GetSpacingAdjust();
  }
  Values& SetSpacingAdjust(Int32 units) override {
    Values::SetSpacingAdjust(units);
    MarkSet(11);
    return *this;
  }
  bool GetSubscript() const override {
    if (const iTextStyle* d = Resolve(15)) return d->GetSubscript();
    return Values::GetSubscript();
  }
  Values& SetSubscript(bool on) override {
    Values::SetSubscript(on);
    MarkSet(15);
    return *this;
  }
  Int32 GetUnderline() const override {
    if (const iTextStyle* d = Resolve(19)) return d->GetUnderline();
    return Values::GetUnderline();
  }
  Values& SetUnderline(Int32 style) override {
    Values::SetUnderline(style);
    MarkSet(19);
    return *this;
  }
  UInt32 GetDecorationColor() const override {
    if (const iTextStyle* d = Resolve(18)) return d->GetDecorationColor();
    return Values::GetDecorationColor();
  }
  Values& SetDecorationColor(UInt32 argb) override {
    Values::SetDecorationColor(argb);
    MarkSet(18);
    return *this;
  }
  // Single and double strikeout share property 12 and are overridden as a pair, even though each
  // has its own setter.
  bool GetStrikeout() const override {
    if (const iTextStyle* d = Resolve(12)) return d->GetStrikeout();
    return Values::GetStrikeout();
  }
  Values& SetStrikeout(bool on) override {
    Values::SetStrikeout(on);
    MarkSet(12);
    return *this;
  }
  bool GetDoubleStrikeout() const override {
    if (const iTextStyle* d = Resolve(12)) return d->GetDoubleStrikeout();
    return Values::GetDoubleStrikeout();
  }
  Values& SetDoubleStrikeout(bool on) override {
    Values::SetDoubleStrikeout(on);
    MarkSet(12);
    return *this;
  }
  ColorValue GetColor() const override {
    if (const iTextStyle* d = Resolve(2)) return d->GetColor();
    return Values::GetColor();
  }
  Values& SetColor(ColorValue color) override {
    Values::SetColor(color);
    MarkSet(2);
    return *this;
  }
  UInt32 GetStrokeColor() const override {
    if (const iTextStyle* d = Resolve(13)) return d->GetStrokeColor();
    return Values::GetStrokeColor();
  }
  Values& SetStrokeColor(UInt32 argb) override {
    Values::SetStrokeColor(argb);
    MarkSet(13);
    return *this;
  }
  Int32 GetStrokeWidth() const override {
    if (const iTextStyle* d = Resolve(14)) return d->GetStrokeWidth();
    return Values::GetStrokeWidth();
  }
  Values& SetStrokeWidth(Int32 units) override {
    Values::SetStrokeWidth(units);
    MarkSet(14);
    return *this;
  }
  // Property 4 is separate from the right-to-left flag, property 10. Setting one leaves the other
  // inherited, so the two answers can come from different styles.
  UInt32 GetFlowDirection() const override {
    if (const iTextStyle* d = Resolve(4)) return d->GetFlowDirection();
    return Values::GetFlowDirection();
  }
  Values& SetFlowDirection(UInt32 direction) override {
    Values::SetFlowDirection(direction);
    MarkSet(4);
    return *this;
  }
  bool GetKerning() const override {
    if (const iTextStyle* d = Resolve(7)) return d->GetKerning();
    return Values::GetKerning();
  }
  Values& SetKerning(bool on) override {
    Values::SetKerning(on);
    MarkSet(7);
    return *this;
  }
  // Standard, contextual, historical and discretionary ligatures share property 8. After any one
  // of the four setters, all four getters read this style, so a caller that wants to change one
  // and keep the inherited rest must read the others first and set them here as well.
  bool GetStandardLigatures() const override {
    if (const iTextStyle* d = Resolve(8)) return d->GetStandardLigatures();
    return Values::GetStandardLigatures();
  }
  Values& SetStandardLigatures(bool on) override {
    Values::SetStandardLigatures(on);
    MarkSet(8);
    return *this;
  }
  bool GetContextualLigatures() const override {
    if (const iTextStyle* d = Resolve(8)) return d->GetContextualLigatures();
    return Values::GetContextualLigatures();
  }
  Values& SetContextualLigatures(bool on) override {
    Values::SetContextualLigatures(on);
    MarkSet(8);
    return *this;
  }
  // Not part of the ligature group: it has property 3 of its own and goes on being inherited when
  // ligatures are set.
  bool GetContextualAlternates() const override {
    if (const iTextStyle* d = Resolve(3)) return d->GetContextualAlternates();
    return Values::GetContextualAlternates();
  }
  Values& SetContextualAlternates(bool on) override {
    Values::SetContextualAlternates(on);
    MarkSet(3);
    return *this;
  }
  bool GetHistoricalLigatures() const override {
    if (const iTextStyle* d = Resolve(8)) return d->GetHistoricalLigatures();
    return Values::GetHistoricalLigatures();
  }
  Values& SetHistoricalLigatures(bool on) override {
    Values::SetHistoricalLigatures(on);
    MarkSet(8);
    return *this;
  }
  bool GetDiscretionaryLigatures() const override {
    if (const iTextStyle* d = Resolve(8)) return d->GetDiscretionaryLigatures();
    return Values::GetDiscretionaryLigatures();
  }
  Values& SetDiscretionaryLigatures(bool on) override {
    Values::SetDiscretionaryLigatures(on);
    MarkSet(8);
    return *this;
  }
  bool GetRightToLeft() const override {
    if (const iTextStyle* d = Resolve(10)) return d->GetRightToLeft();
    return Values::GetRightToLeft();
  }
  Values& SetRightToLeft(bool on) override {
    Values::SetRightToLeft(on);
    MarkSet(10);
    return *this;
  }
  UInt32 GetBackgroundColor() const override {
    if (const iTextStyle* d = Resolve(16)) return d->GetBackgroundColor();
    return Values::GetBackgroundColor();
  }
  Values& SetBackgroundColor(UInt32 argb) override {
    Values::SetBackgroundColor(argb);
    MarkSet(16);
    return *this;
  }
  double GetXScaling() const override {
    if (const iTextStyle* d = Resolve(21)) return d->GetXScaling();
    return Values::GetXScaling();
  }
  Values& SetXScaling(double scale) override {
    Values::SetXScaling(scale);
    MarkSet(21);
    return *this;
  }
  double GetVerticalPositionAdjustment() const override {
    if (const iTextStyle* d = Resolve(20)) return d->GetVerticalPositionAdjustment();
    return Values::GetVerticalPositionAdjustment();
  }
  Values& SetVerticalPositionAdjustment(double points) override {
    Values::SetVerticalPositionAdjustment(points);
    MarkSet(20);
    return *this;
  }
  StringRef GetLocale() const override {
    if (const iTextStyle* d = Resolve(22)) return d->GetLocale();
    return Values::GetLocale();
  }
  Values& SetLocale(StringRef locale) override {
    Values::SetLocale(locale);
    MarkSet(22);
    return *this;
  }
  // The pointer may lead to the border of a parent or of the default style, so its lifetime
  // depends on that style and not on this one. Changes belong in SetTextBorder or
  // GetTextBorderForEdit, which mark property 17 here.
  const SimpleBorder* GetTextBorder() const override {
    if (const iTextStyle* d = Resolve(17)) return d->GetTextBorder();
    return Values::GetTextBorder();
  }
  Values& SetTextBorder(const iBorder& border) override {
    Values::SetTextBorder(border);
    MarkSet(17);
    return *this;
  }

  // The effects are one property: a style that states any of them states
  // them all, as a run's effect list replaces the inherited one.
  const TextEffects& GetTextEffects() const override {
    // The reference can belong to another style's effects, so do not hold it across changes to the
    // parents or to the style that answered.
    if (const iTextStyle* d = Resolve(TextProp::kTextEffects)) return d->GetTextEffects();
    return Values::GetTextEffects();
  }
  Values& SetTextEffects(const TextEffects& effects) override {
    Values::SetTextEffects(effects);
    MarkSet(TextProp::kTextEffects);
    return *this;
  }

  // The flag word with the unset flag properties inherited.
  UInt32 GetFlags() const override { return ResolvedFlagWord(); }

protected:
  // The style whose getter answers for `property`, or null for this one.
  const iTextStyle* Resolve(Int32 property) const {
    // The own bit is tested first, which spares the search for set properties. Null tells the
    // getter to read its stored value.
    if (IsPropertySetHere(property)) return nullptr;
    // The search knows styles by their common base; the view turns the one it found back into
    // something with text getters.
    if (const InheritableStyleBase* defining = FindDefiningStyle(property)) return defining->GetTextStyleView();
    // InheritedDefault is not virtual, so the cast to Self picks the version of the concrete
    // class. It must not give back this very style: the getter would call itself on the same unset
    // property and not end. If it gives null, the getter falls back to the value stored here, set
    // or not.
    return static_cast<const Self*>(this)->InheritedDefault();
  }
};

// Passes itself as Self so that Resolve finds its InheritedDefault at compile time. Values is
// SimpleTextStyle, so the inherited setters return SimpleTextStyle&; a chained call still reaches
// the overrides, because they are virtual.
class InheritableTextStyle : public InheritableTextPart<InheritableTextStyle, SimpleTextStyle> {
public:
  explicit InheritableTextStyle(iStyleManager* manager) : InheritableTextPart(manager) {}
  // The copy takes over the mask, the parent pointers and the manager, so it inherits from the
  // same parents as the source; the parents themselves are not copied. Declaring this also means
  // there is no implicit move constructor, so a temporary is copied too.
  InheritableTextStyle(const InheritableTextStyle&) = default;

  // This name hides InheritableStyleBase::AddParent. To add a parent by its InheritableStyleBase
  // pointer, a caller has to qualify the call or go through the base class.
  void AddParent(iTextStyle* base, bool additional, Int32 position) override;
  void RemoveParent(iTextStyle* base) override;

  // `Bases` with a name: the parents from `value.index` on are replaced by
  // the named style of the manager, when it has one.
  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;

  // Must name SimpleTextStyle: the override of GetFlags in this class gives the word with
  // inherited flags mixed in, while this one has to be the stored word alone.
  UInt32 GetOwnFlagWord() const override { return SimpleTextStyle::GetFlags(); }

  // The hash of the parents and the set properties, the name included.
  UInt32 GetHash() const override;
  void SerializeAt(KeyValueSerializerBase& writer, UInt32 flags, UInt32& budget) const override;

  // Where unset properties end: the manager's default text style.
  const iTextStyle* InheritedDefault() const;
};


// A paragraph style whose unset paragraph and text properties come from its
// parents (paragraph styles) and in the end from the default paragraph style.
class InheritableParagraphStyle : public InheritableTextPart<InheritableParagraphStyle, SimpleParagraphStyle> {
public:
  explicit InheritableParagraphStyle(iStyleManager* manager) : InheritableTextPart(manager) {}
  // Shallow in regard to inheritance, as for the text style: both objects point at the same
  // parents and the same manager.
  InheritableParagraphStyle(const InheritableParagraphStyle&) = default;

  // A parent given as a text style is added too, when it is inheritable.
  void AddParent(iTextStyle* base, bool additional, Int32 position) override;
  void RemoveParent(iTextStyle* base) override;

  bool SetProperty(UInt16 id, const PropertyValue& value) override;
  // `Bases` and `TextBorder`, and `Borders` and `TabStops` as the plain
  // paragraph style answers them.
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override;
  // Reads the word from the text style inside the paragraph style. Calling GetFlags() on this
  // object instead would give the resolved word, with the parents' flags in it.
  UInt32 GetOwnFlagWord() const override { return GetTextStyle().GetFlags(); }
  UInt32 GetHash() const override;
  void SerializeAt(KeyValueSerializerBase& writer, UInt32 flags, UInt32& budget) const override;

  // Shares property 25 with GetBorders, so the question and the border itself are answered by the
  // same style. A style given an empty box still counts as stating its borders, and a parent's box
  // does not show through.
  bool HasBorders() const override {
    if (const iParagraphStyle* d = ResolveParagraph(25)) return d->HasBorders();
    return SimpleParagraphStyle::HasBorders();
  }
  // May point at the box of a parent or of the default style; to change borders for this style
  // alone, use GetBordersForEdit or SetBorders.
  const SimpleBoxBorder* GetBorders() const override {
    if (const iParagraphStyle* d = ResolveParagraph(25)) return d->GetBorders();
    return SimpleParagraphStyle::GetBorders();
  }
  // Editing an inherited border starts from a copy of it.
  SimpleBoxBorder* GetBordersForEdit() override;
  // Narrows the return type so that calls on a paragraph style can be chained without losing it.
  // The text setters return SimpleParagraphStyle&, so a chain goes on with that type after one of
  // them.
  InheritableParagraphStyle& SetBorders(const iBoxBorder& borders) override {
    SimpleParagraphStyle::SetBorders(borders);
    MarkSet(25);
    return *this;
  }
  // The whole list is one property: stops of this style and of its parents are not merged on
  // reading. One stop of its own is enough to hide the entire inherited list, which is why
  // AddTabStop has to bring the inherited stops along.
  ConstArrayRef<Tab> GetTabStops() const override {
    if (const iParagraphStyle* d = ResolveParagraph(47)) return d->GetTabStops();
    return SimpleParagraphStyle::GetTabStops();
  }
  // Marks the list as set for a count of 0 too, so a style can state its own list instead of
  // taking over the stops of its parents.
  InheritableParagraphStyle& SetTabStops(const Tab* tabs, UInt32 count) override {
    SimpleParagraphStyle::SetTabStops(tabs, count);
    MarkSet(47);
    return *this;
  }
  // Keeps the inherited stops and adds this one.
  void AddTabStop(Tab tab) override;
  // Marked before the reference is returned, as the caller fills in the stop afterwards. From then
  // on GetTabStops answers from this style's list.
  Tab& AddDefaultTabStop() override {
    MarkSet(47);
    return SimpleParagraphStyle::AddDefaultTabStop();
  }

  // Property 33 covers this value, the exact height, the minimum height and the mode, so they
  // cannot come from different styles. If a parent has SetLineHeightExactly(12) and this style
  // calls SetLineHeightAtLeast(10), all four getters read this style and the 12 plays no part.
  double GetLineHeight() const override {
    if (const iParagraphStyle* d = ResolveParagraph(33)) return d->GetLineHeight();
    return SimpleParagraphStyle::GetLineHeight();
  }
  // Percent and lines share property 39, while the plain space after is 38 and the automatic flag
  // 40. One paragraph can thus take these three from three different styles.
  double GetSpaceAfterPercent() const override {
    if (const iParagraphStyle* d = ResolveParagraph(39)) return d->GetSpaceAfterPercent();
    return SimpleParagraphStyle::GetSpaceAfterPercent();
  }
  // The mirror of the space after: percent and lines share property 42, the plain space is 41 and
  // the automatic flag 43.
  double GetSpaceBeforePercent() const override {
    if (const iParagraphStyle* d = ResolveParagraph(42)) return d->GetSpaceBeforePercent();
    return SimpleParagraphStyle::GetSpaceBeforePercent();
  }
  // Start indent 46, end indent 28, text indent 48 and its character form 49 are resolved one by
  // one, so a style can change one of them and keep inheriting the rest.
  double GetStartIndent() const override {
    if (const iParagraphStyle* d = ResolveParagraph(46)) return d->GetStartIndent();
    return SimpleParagraphStyle::GetStartIndent();
  }
  double GetEndIndent() const override {
    if (const iParagraphStyle* d = ResolveParagraph(28)) return d->GetEndIndent();
    return SimpleParagraphStyle::GetEndIndent();
  }
  double GetTextIndent() const override {
    if (const iParagraphStyle* d = ResolveParagraph(48)) return d->GetTextIndent();
    return SimpleParagraphStyle::GetTextIndent();
  }
  double GetTextIndentChar() const override {
    if (const iParagraphStyle* d = ResolveParagraph(49)) return d->GetTextIndentChar();
    return SimpleParagraphStyle::GetTextIndentChar();
  }
  double GetSpaceBefore() const override {
    if (const iParagraphStyle* d = ResolveParagraph(41)) return d->GetSpaceBefore();
    return SimpleParagraphStyle::GetSpaceBefore();
  }
  bool GetSpaceBeforeAuto() const override {
    if (const iParagraphStyle* d = ResolveParagraph(43)) return d->GetSpaceBeforeAuto();
    return SimpleParagraphStyle::GetSpaceBeforeAuto();
  }
  bool GetSpaceAfterAuto() const override {
    if (const iParagraphStyle* d = ResolveParagraph(40)) return d->GetSpaceAfterAuto();
    return SimpleParagraphStyle::GetSpaceAfterAuto();
  }
  UInt32 GetSpaceBeforeLines() const override {
    if (const iParagraphStyle* d = ResolveParagraph(42)) return d->GetSpaceBeforeLines();
    return SimpleParagraphStyle::GetSpaceBeforeLines();
  }
  UInt32 GetSpaceAfterLines() const override {
    if (const iParagraphStyle* d = ResolveParagraph(39)) return d->GetSpaceAfterLines();
    return SimpleParagraphStyle::GetSpaceAfterLines();
  }
  // Property 24, apart from the text background, property 16. Setting one does not stop the other
  // from being inherited.
  UInt32 GetParagraphBackground() const override {
    if (const iParagraphStyle* d = ResolveParagraph(24)) return d->GetParagraphBackground();
    return SimpleParagraphStyle::GetParagraphBackground();
  }
  Int32 GetOutlineLevel() const override {
    if (const iParagraphStyle* d = ResolveParagraph(36)) return d->GetOutlineLevel();
    return SimpleParagraphStyle::GetOutlineLevel();
  }
  double GetSpaceAfter() const override {
    if (const iParagraphStyle* d = ResolveParagraph(38)) return d->GetSpaceAfter();
    return SimpleParagraphStyle::GetSpaceAfter();
  }
  UInt32 GetLineBreakingRule() const override {
    if (const iParagraphStyle* d = ResolveParagraph(32)) return d->GetLineBreakingRule();
    return SimpleParagraphStyle::GetLineBreakingRule();
  }
  UInt8 GetJustification() const override {
    if (const iParagraphStyle* d = ResolveParagraph(29)) return d->GetJustification();
    return SimpleParagraphStyle::GetJustification();
  }
  // Property 26 is independent of the list of stops, property 47: changing this value leaves
  // inherited stops in force.
  double GetDefaultTabStop() const override {
    if (const iParagraphStyle* d = ResolveParagraph(26)) return d->GetDefaultTabStop();
    return SimpleParagraphStyle::GetDefaultTabStop();
  }
  UInt32 GetSpacesPerTab() const override {
    if (const iParagraphStyle* d = ResolveParagraph(44)) return d->GetSpacesPerTab();
    return SimpleParagraphStyle::GetSpacesPerTab();
  }
  UInt8 GetStackingDirection() const override {
    if (const iParagraphStyle* d = ResolveParagraph(45)) return d->GetStackingDirection();
    return SimpleParagraphStyle::GetStackingDirection();
  }
  // The multiple has property 34 to itself. It can come from a parent while mode and heights come
  // from this style, or the other way round.
  double GetLineHeightMultiple() const override {
    if (const iParagraphStyle* d = ResolveParagraph(34)) return d->GetLineHeightMultiple();
    return SimpleParagraphStyle::GetLineHeightMultiple();
  }
  double GetLineHeightExactly() const override {
    if (const iParagraphStyle* d = ResolveParagraph(33)) return d->GetLineHeightExactly();
    return SimpleParagraphStyle::GetLineHeightExactly();
  }
  double GetLineHeightAtLeast() const override {
    if (const iParagraphStyle* d = ResolveParagraph(33)) return d->GetLineHeightAtLeast();
    return SimpleParagraphStyle::GetLineHeightAtLeast();
  }
  Int32 GetLineHeightMode() const override {
    if (const iParagraphStyle* d = ResolveParagraph(33)) return d->GetLineHeightMode();
    return SimpleParagraphStyle::GetLineHeightMode();
  }
  bool GetShouldSkipLineNumbering() const override {
    if (const iParagraphStyle* d = ResolveParagraph(37)) return d->GetShouldSkipLineNumbering();
    return SimpleParagraphStyle::GetShouldSkipLineNumbering();
  }
  // A third direction setting with its own number, 27, next to the text properties 4 and 10; each
  // is looked up by itself.
  bool GetDisplayRtl() const override {
    if (const iParagraphStyle* d = ResolveParagraph(27)) return d->GetDisplayRtl();
    return SimpleParagraphStyle::GetDisplayRtl();
  }
  bool GetKeepWithNext() const override {
    if (const iParagraphStyle* d = ResolveParagraph(31)) return d->GetKeepWithNext();
    return SimpleParagraphStyle::GetKeepWithNext();
  }
  bool GetKeepLinesTogether() const override {
    if (const iParagraphStyle* d = ResolveParagraph(30)) return d->GetKeepLinesTogether();
    return SimpleParagraphStyle::GetKeepLinesTogether();
  }
  // Orphan and widow limits have separate numbers, 35 and 50, so a style that states one of them
  // still inherits the other.
  UInt32 GetOrphanLineLimit() const override {
    if (const iParagraphStyle* d = ResolveParagraph(35)) return d->GetOrphanLineLimit();
    return SimpleParagraphStyle::GetOrphanLineLimit();
  }
  UInt32 GetWidowLineLimit() const override {
    if (const iParagraphStyle* d = ResolveParagraph(50)) return d->GetWidowLineLimit();
    return SimpleParagraphStyle::GetWidowLineLimit();
  }
  bool GetPageBreakBefore() const override {
    if (const iParagraphStyle* d = ResolveParagraph(51)) return d->GetPageBreakBefore();
    return SimpleParagraphStyle::GetPageBreakBefore();
  }
  bool GetSuppressAutoHyphens() const override {
    if (const iParagraphStyle* d = ResolveParagraph(52)) return d->GetSuppressAutoHyphens();
    return SimpleParagraphStyle::GetSuppressAutoHyphens();
  }
  // Marks 39, the number shared with the lines value. GetSpaceAfterLines then answers from this
  // style as well, with whatever the plain style holds for it.
  InheritableParagraphStyle& SetSpaceAfterPercent(double v) override {
    SimpleParagraphStyle::SetSpaceAfterPercent(v);
    MarkSet(39);
    return *this;
  }
  InheritableParagraphStyle& SetSpaceBeforePercent(double v) override {
    SimpleParagraphStyle::SetSpaceBeforePercent(v);
    MarkSet(42);
    return *this;
  }
  InheritableParagraphStyle& SetStartIndent(double v) override {
    SimpleParagraphStyle::SetStartIndent(v);
    MarkSet(46);
    return *this;
  }
  InheritableParagraphStyle& SetEndIndent(double v) override {
    SimpleParagraphStyle::SetEndIndent(v);
    MarkSet(28);
    return *this;
  }
  InheritableParagraphStyle& SetTextIndent(double v) override {
    SimpleParagraphStyle::SetTextIndent(v);
    MarkSet(48);
    return *this;
  }
  InheritableParagraphStyle& SetTextIndentChar(double v) override {
    SimpleParagraphStyle::SetTextIndentChar(v);
    MarkSet(49);
    return *this;
  }
  // The mark made here is 41 alone, so an automatic flag set in a parent is still looked up under
  // 43. A caller who wants the flag off in this style has to say so with
  // SetSpaceBeforeAuto(false).
  InheritableParagraphStyle& SetSpaceBefore(double v) override {
    SimpleParagraphStyle::SetSpaceBefore(v);
    MarkSet(41);
    return *this;
  }
  InheritableParagraphStyle& SetSpaceBeforeAuto(bool v) override {
    SimpleParagraphStyle::SetSpaceBeforeAuto(v);
    MarkSet(43);
    return *this;
  }
  InheritableParagraphStyle& SetSpaceAfterAuto(bool v) override {
    SimpleParagraphStyle::SetSpaceAfterAuto(v);
    MarkSet(40);
    return *this;
  }
  // Claims the percent value of the space before together with the lines, through property 42.
  InheritableParagraphStyle& SetSpaceBeforeLines(UInt32 v) override {
    SimpleParagraphStyle::SetSpaceBeforeLines(v);
    MarkSet(42);
    return *this;
  }
  InheritableParagraphStyle& SetSpaceAfterLines(UInt32 v) override {
    SimpleParagraphStyle::SetSpaceAfterLines(v);
    MarkSet(39);
    return *this;
  }
  InheritableParagraphStyle& SetParagraphBackground(UInt32 v) override {
    SimpleParagraphStyle::SetParagraphBackground(v);
    MarkSet(24);
    return *this;
  }
  InheritableParagraphStyle& SetOutlineLevel(Int32 v) override {
    SimpleParagraphStyle::SetOutlineLevel(v);
    MarkSet(36);
    return *this;
  }
  InheritableParagraphStyle& SetSpaceAfter(double v) override {
    SimpleParagraphStyle::SetSpaceAfter(v);
    MarkSet(38);
    return *this;
  }
  InheritableParagraphStyle& SetLineBreakingRule(UInt32 v) override {
    SimpleParagraphStyle::SetLineBreakingRule(v);
    MarkSet(32);
    return *this;
  }
  InheritableParagraphStyle& SetJustification(UInt8 v) override {
    SimpleParagraphStyle::SetJustification(v);
    MarkSet(29);
    return *this;
  }
  InheritableParagraphStyle& SetDefaultTabStop(double points) override {
    SimpleParagraphStyle::SetDefaultTabStop(points);
    MarkSet(26);
    return *this;
  }
  InheritableParagraphStyle& SetSpacesPerTab(UInt32 v) override {
    SimpleParagraphStyle::SetSpacesPerTab(v);
    MarkSet(44);
    return *this;
  }
  InheritableParagraphStyle& SetStackingDirection(UInt8 v) override {
    SimpleParagraphStyle::SetStackingDirection(v);
    MarkSet(45);
    return *this;
  }
  // Marks 34 and not 33, so the mode this style reports may still be the inherited one.
  InheritableParagraphStyle& SetLineHeightMultiple(double v) override {
    SimpleParagraphStyle::SetLineHeightMultiple(v);
    MarkSet(34);
    return *this;
  }
  // Property 33 brings the mode and the minimum height along: from here on they are read from this
  // style, no longer from a parent.
  InheritableParagraphStyle& SetLineHeightExactly(double points) override {
    SimpleParagraphStyle::SetLineHeightExactly(points);
    MarkSet(33);
    return *this;
  }
  InheritableParagraphStyle& SetLineHeightAtLeast(double points) override {
    SimpleParagraphStyle::SetLineHeightAtLeast(points);
    MarkSet(33);
    return *this;
  }
  // Setting the mode alone also ends the inheritance of the heights under property 33; the heights
  // stored in this style are then the ones read.
  InheritableParagraphStyle& SetLineHeightMode(Int32 v) override {
    SimpleParagraphStyle::SetLineHeightMode(v);
    MarkSet(33);
    return *this;
  }
  InheritableParagraphStyle& SetShouldSkipLineNumbering(bool v) override {
    SimpleParagraphStyle::SetShouldSkipLineNumbering(v);
    MarkSet(37);
    return *this;
  }
  InheritableParagraphStyle& SetDisplayRtl(bool v) override {
    SimpleParagraphStyle::SetDisplayRtl(v);
    MarkSet(27);
    return *this;
  }
  InheritableParagraphStyle& SetKeepWithNext(bool v) override {
    SimpleParagraphStyle::SetKeepWithNext(v);
    MarkSet(31);
    return *this;
  }
  InheritableParagraphStyle& SetKeepLinesTogether(bool v) override {
    SimpleParagraphStyle::SetKeepLinesTogether(v);
    MarkSet(30);
    return *this;
  }
  InheritableParagraphStyle& SetOrphanLineLimit(UInt32 v) override {
    SimpleParagraphStyle::SetOrphanLineLimit(v);
    MarkSet(35);
    return *this;
  }
  InheritableParagraphStyle& SetWidowLineLimit(UInt32 v) override {
    SimpleParagraphStyle::SetWidowLineLimit(v);
    MarkSet(50);
    return *this;
  }
  // Passing false is not the same as leaving the property unset: it marks 51 and so overrides a
  // parent that has the break on. To inherit again, clear the property. The same holds for the
  // other boolean setters.
  InheritableParagraphStyle& SetPageBreakBefore(bool v) override {
    SimpleParagraphStyle::SetPageBreakBefore(v);
    MarkSet(51);
    return *this;
  }
  InheritableParagraphStyle& SetSuppressAutoHyphens(bool v) override {
    SimpleParagraphStyle::SetSuppressAutoHyphens(v);
    MarkSet(52);
    return *this;
  }

  // Where unset properties end: the manager's default paragraph style.
  const iTextStyle* InheritedDefault() const;

private:
  // The counterpart of Resolve for getters that exist on paragraph styles alone. Null makes the
  // getter read its stored value; any other result has its virtual getter called, so this must not
  // return the style it was called on, or that getter would not end.
  const iParagraphStyle* ResolveParagraph(Int32 property) const;
};

}  // namespace Layout
}  // namespace kyv
