/*
 * Lets many document elements share few style objects. A handle holds a pointer to shared values:
 * a getter reads straight from them, while a setter passes through Edit first. StyleStore has one
 * scratch object and one current handle, so at a time one handle per store is open for writing,
 * and the others point at settled values or the prototype, which must stay unwritten.
 * InheritableStyleStore applies the idea to whole nodes that also hold their parents.
 * FrugalStyleManager owns the stores by value and the handles point back to it, so it must outlive
 * the references it gives out.
 */
#pragma once
// The style manager of a flow document: text and paragraph styles interned
// behind copy-on-write handles, named styles, the default paragraph style,
// list styles with reference counts and the characters written per font
// variant. Elements refer to styles as {manager, identifier}.
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/FlexVector.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "FontSupport/CharacterSet.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleRef.h"

namespace kyv {
namespace Layout {

// The handles keep a pointer to the manager while the manager contains their stores, so one of the
// two has to be declared ahead.
class FrugalStyleManager;

// The characters written with one font variant ("Arial_B_I").
struct FontUseRecord {
  // The same text as the record's key in m_fontUse, set when FontUse creates the record.
  std::string key;
  CharacterSet characters;
};

// Ids are plain numbers whose meaning depends on the style kind: text id 0 and paragraph id 0 are
// unrelated. An id has to go back to the manager that issued it.
class iStyleManager {
public:
  // Walks the distinct stored values of one style kind. Interning while an
  // iterator is open may invalidate it.
  template <typename T>
  class iStyleIterator {
  public:
    virtual ~iStyleIterator() = default;
    virtual void Next() = 0;
    // Borrowed from the store, and null once the walk is past the end.
    virtual const T* Get() const = 0;
    virtual bool IsValid() const = 0;
  };

  virtual ~iStyleManager() = default;
  virtual StyleRef<iTextStyle> CreateTextStyle(const iTextStyle& source) = 0;
  virtual StyleRef<iTextStyle> CreateTextStyle() = 0;
  // The distinct interned text-style values (each once, however many
  // handles share it), in no particular order.
  virtual std::unique_ptr<iStyleIterator<iTextStyle>> IterateTextStyles() const = 0;
  virtual StyleRef<iParagraphStyle> CreateParagraphStyle(const iParagraphStyle& source) = 0;
  virtual StyleRef<iParagraphStyle> CreateParagraphStyle() = 0;
  // Counts handles, not distinct values: creating three equal styles adds three.
  virtual Int32 GetParagraphStyleCount() const = 0;
  virtual iParagraphStyle* FindParagraphStyle(StringRef name) = 0;
  // The Lookup methods return an empty reference for an unknown name; the GetNamed methods create
  // the style, give it that name and keep it.
  virtual StyleRef<iTextStyle> LookupTextStyle(StringRef name) = 0;
  virtual StyleRef<iParagraphStyle> LookupParagraphStyle(StringRef name) = 0;
  virtual StyleRef<iTextStyle> GetNamedTextStyle(StringRef name) = 0;
  virtual StyleRef<iParagraphStyle> GetNamedParagraphStyle(StringRef name) = 0;
  // Makes a new list style on each call, with its own id and count.
  virtual StyleRef<iListStyle> CreateListStyle(const iListStyle& source) = 0;
  virtual StyleRef<iListStyle> CreateListStyle() = 0;
  virtual iParagraphStyle* GetDefaultParagraphStyle() = 0;
  virtual void SetDefaultParagraphStyle(const iParagraphStyle& style) = 0;
  virtual iTextStyle* GetDefaultTextStyle() = 0;
  virtual void SetDefaultTextStyle(const iTextStyle& style) = 0;
  virtual void RegisterFontUse(const iTextStyle& style, StringRef text) = 0;
  // Creates an empty record when nothing was registered for the variant, so a query also adds to
  // the font-use map.
  virtual const FontUseRecord* GetFontUse(const iTextStyle& style) = 0;
  virtual void AddTextStyleRef(Int32 id) = 0;
  virtual void ReleaseTextStyleRef(Int32 id) = 0;
  virtual iTextStyle* ResolveTextStyle(Int32 id) = 0;
  virtual void AddParagraphStyleRef(Int32 id) = 0;
  virtual void ReleaseParagraphStyleRef(Int32 id) = 0;
  virtual iParagraphStyle* ResolveParagraphStyle(Int32 id) = 0;
  virtual void AddListStyleRef(Int32 id) = 0;
  virtual void ReleaseListStyleRef(Int32 id) = 0;
  virtual SimpleListStyle* ResolveListStyle(Int32 id) = 0;
};

// The text part that the text and paragraph handles share: getters read
// the shared values, every write first gives the handle a private copy
// (Self::BeginEdit).
template <typename Self, typename Interface, typename Values>
class FrugalTextHandle : public Interface {
public:
  FrugalTextHandle(FrugalStyleManager* manager, std::shared_ptr<Values> values)
      : m_manager(manager), m_values(std::move(values)) {}

  bool SetProperty(UInt16 id, const PropertyValue& value) override {
    // Edit has to run before m_values is touched. It may point m_values at the scratch object, and
    // a write made before it would change the values of each handle that shares them.
    Edit();
    return m_values->SetProperty(id, value);
  }
  // Handing out a writable object counts as a write, even if the caller only reads it. The object
  // belongs to the scratch, so finish with it before another handle of the store is edited: the
  // scratch is then either stored as a shared value or refilled for the other handle.
  iSettableProperties* GetPropertyObject(UInt16 id, Int32 index) override {
    Edit();
    return m_values->GetPropertyObject(id, index);
  }
  // Has the same time limit as GetPropertyObject. Callers that only read should use GetTextBorder,
  // which causes no copy.
  SimpleBorder* GetTextBorderForEdit() override {
    Edit();
    return m_values->GetTextBorderForEdit();
  }
  StringRef GetName() const override { return m_values->GetName(); }
  Interface& SetName(StringRef name) override {
    Edit();
    m_values->SetName(name);
    // Returns the handle and not the values object that the inner setter works on, so the next
    // call in a chain passes through Edit too. In SetBold(true).SetItalic(true) the second Edit
    // finds the handle current and returns at once.
    return *this;
  }
  double GetFontSize() const override { return m_values->GetFontSize(); }
  Interface& SetFontSize(double points) override {
    Edit();
    m_values->SetFontSize(points);
    return *this;
  }
  // Points into values that other handles may share. Ask again after a write to this handle,
  // because Edit may have moved it to another object.
  const SimpleBorder* GetTextBorder() const override { return m_values->GetTextBorder(); }
  Interface& SetTextBorder(const iBorder& border) override {
    Edit();
    m_values->SetTextBorder(border);
    return *this;
  }
  StringRef GetFontFace() const override { return m_values->GetFontFace(); }
  Interface& SetFontFace(StringRef face) override {
    Edit();
    m_values->SetFontFace(face);
    return *this;
  }
  bool GetBold() const override { return m_values->GetBold(); }
  Interface& SetBold(bool on) override {
    Edit();
    m_values->SetBold(on);
    return *this;
  }
  Int32 GetTextClass() const override { return m_values->GetTextClass(); }
  Interface& SetTextClass(Int32 textClass) override {
    Edit();
    m_values->SetTextClass(textClass);
    return *this;
  }
  bool GetItalic() const override { return m_values->GetItalic(); }
  Interface& SetItalic(bool on) override {
    Edit();
    m_values->SetItalic(on);
    return *this;
  }
  bool GetAllCaps() const override { return m_values->GetAllCaps(); }
  Interface& SetAllCaps(bool on) override {
    Edit();
    m_values->SetAllCaps(on);
    return *this;
  }
  bool GetSmallCaps() const override { return m_values->GetSmallCaps(); }
  Interface& SetSmallCaps(bool on) override {
    Edit();
    m_values->SetSmallCaps(on);
    return *this;
  }
  bool GetSuperscript() const override { return m_values->GetSuperscript(); }
  Interface& SetSuperscript(bool on) override {
    Edit();
    m_values->SetSuperscript(on);
    return *this;
  }
  Int32 GetSpacingAdjust() const override { return m_values->GetSpacingAdjust(); }
  Interface& SetSpacingAdjust(Int32 units) override {
    Edit();
    m_values->SetSpacingAdjust(units);
    return *this;
  }
  bool GetSubscript() const override { return m_values->GetSubscript(); }
  Interface& SetSubscript(bool on) override {
    Edit();
    m_values->SetSubscript(on);
    return *this;
  }
  Int32 GetUnderline() const override { return m_values->GetUnderline(); }
  Interface& SetUnderline(Int32 style) override {
    Edit();
    m_values->SetUnderline(style);
    return *this;
  }
  UInt32 GetDecorationColor() const override { return m_values->GetDecorationColor(); }
  Interface& SetDecorationColor(UInt32 argb) override {
    Edit();
    m_values->SetDecorationColor(argb);
    return *this;
  }
  bool GetStrikeout() const override { return m_values->GetStrikeout(); }
  Interface& SetStrikeout(bool on) override {
    Edit();
    m_values->SetStrikeout(on);
    return *this;
  }
  bool GetDoubleStrikeout() const override { return m_values->GetDoubleStrikeout(); }
  Interface& SetDoubleStrikeout(bool on) override {
    Edit();
    m_values->SetDoubleStrikeout(on);
    return *this;
  }
  ColorValue GetColor() const override { return m_values->GetColor(); }
  Interface& SetColor(ColorValue color) override {
    Edit();
    m_values->SetColor(color);
    return *this;
  }
  UInt32 GetStrokeColor() const override { return m_values->GetStrokeColor(); }
  Interface& SetStrokeColor(UInt32 argb) override {
    Edit();
    m_values->SetStrokeColor(argb);
    return *this;
  }
  Int32 GetStrokeWidth() const override { return m_values->GetStrokeWidth(); }
  Interface& SetStrokeWidth(Int32 units) override {
    Edit();
    m_values->SetStrokeWidth(units);
    return *this;
  }
  UInt32 GetFlowDirection() const override { return m_values->GetFlowDirection(); }
  Interface& SetFlowDirection(UInt32 direction) override {
    Edit();
    m_values->SetFlowDirection(direction);
    return *this;
  }
  bool GetKerning() const override { return m_values->GetKerning(); }
  Interface& SetKerning(bool on) override {
    Edit();
    m_values->SetKerning(on);
    return *this;
  }
  bool GetStandardLigatures() const override { return m_values->GetStandardLigatures(); }
  Interface& SetStandardLigatures(bool on) override {
    Edit();
    m_values->SetStandardLigatures(on);
    return *this;
  }
  bool GetContextualLigatures() const override { return m_values->GetContextualLigatures(); }
  Interface& SetContextualLigatures(bool on) override {
    Edit();
    m_values->SetContextualLigatures(on);
    return *this;
  }
  bool GetContextualAlternates() const override { return m_values->GetContextualAlternates(); }
  Interface& SetContextualAlternates(bool on) override {
    Edit();
    m_values->SetContextualAlternates(on);
    return *this;
  }
  bool GetHistoricalLigatures() const override { return m_values->GetHistoricalLigatures(); }
  Interface& SetHistoricalLigatures(bool on) override {
    Edit();
    m_values->SetHistoricalLigatures(on);
    return *this;
  }
  bool GetDiscretionaryLigatures() const override { return m_values->GetDiscretionaryLigatures(); }
  Interface& SetDiscretionaryLigatures(bool on) override {
    Edit();
    m_values->SetDiscretionaryLigatures(on);
    return *this;
  }
  bool GetRightToLeft() const override { return m_values->GetRightToLeft(); }
  Interface& SetRightToLeft(bool on) override {
    Edit();
    m_values->SetRightToLeft(on);
    return *this;
  }
  UInt32 GetBackgroundColor() const override { return m_values->GetBackgroundColor(); }
  Interface& SetBackgroundColor(UInt32 argb) override {
    Edit();
    m_values->SetBackgroundColor(argb);
    return *this;
  }
  Interface& SetUsePreciseAscender(bool on) override {
    Edit();
    m_values->SetUsePreciseAscender(on);
    return *this;
  }
  bool GetUsePreciseAscender() const override { return m_values->GetUsePreciseAscender(); }
  Interface& SetUsePreciseDescender(bool on) override {
    Edit();
    m_values->SetUsePreciseDescender(on);
    return *this;
  }
  bool GetUsePreciseDescender() const override { return m_values->GetUsePreciseDescender(); }
  UInt32 GetFlags() const override { return m_values->GetFlags(); }
  double GetXScaling() const override { return m_values->GetXScaling(); }
  Interface& SetXScaling(double scale) override {
    Edit();
    m_values->SetXScaling(scale);
    return *this;
  }
  double GetVerticalPositionAdjustment() const override { return m_values->GetVerticalPositionAdjustment(); }
  Interface& SetVerticalPositionAdjustment(double points) override {
    Edit();
    m_values->SetVerticalPositionAdjustment(points);
    return *this;
  }
  StringRef GetLocale() const override { return m_values->GetLocale(); }
  Interface& SetLocale(StringRef locale) override {
    Edit();
    m_values->SetLocale(locale);
    return *this;
  }
  // The reference belongs to the present values object, so fetch it again after a write to the
  // handle.
  const TextEffects& GetTextEffects() const override { return m_values->GetTextEffects(); }
  Interface& SetTextEffects(const TextEffects& effects) override {
    Edit();
    m_values->SetTextEffects(effects);
    return *this;
  }

protected:
  // Picks the derived class's BeginEdit at compile time, without a virtual call. Self must be the
  // class that really derives from this one, or the cast is invalid.
  void Edit() { static_cast<Self*>(this)->BeginEdit(); }

  // Not owned: the manager contains the store that owns this handle.
  FrugalStyleManager* m_manager;
  // Holds settled values, the store's prototype or its scratch. StyleStore replaces the pointer
  // directly, and nothing else should.
  std::shared_ptr<Values> m_values;
};

// A text-style handle over values shared with equal styles; the first write
// gives it a private copy.
class FrugalTextStyle : public FrugalTextHandle<FrugalTextStyle, iTextStyle, SimpleTextStyle> {
public:
  using FrugalTextHandle::FrugalTextHandle;

  // For the handle under edit this is the scratch, whose contents still change, so test for that
  // before sharing the pointer, as StyleStore::Share does.
  const std::shared_ptr<SimpleTextStyle>& Values() const { return m_values; }

private:
  // The store reads m_manager and swaps m_values when it opens and settles an edit.
  template <typename V, typename H>
  friend class StyleStore;
  // BeginEdit is private, and Edit in the base template has to reach it.
  friend class FrugalTextHandle<FrugalTextStyle, iTextStyle, SimpleTextStyle>;
  void BeginEdit();
};

// Takes the text part from the base template and adds the paragraph part in the same pattern. The
// setters declared here return FrugalParagraphStyle, while the inherited text setters return
// iParagraphStyle, so a chain continues with that interface after a text setter.
class FrugalParagraphStyle
    : public FrugalTextHandle<FrugalParagraphStyle, iParagraphStyle, SimpleParagraphStyle> {
public:
  using FrugalTextHandle::FrugalTextHandle;

  const SimpleBoxBorder* GetBorders() const override { return m_values->GetBorders(); }
  // Opens the handle for writing even if the caller changes nothing. The object lies in the
  // scratch and must not be kept past the next edit of another paragraph handle.
  SimpleBoxBorder* GetBordersForEdit() override {
    Edit();
    return m_values->GetBordersForEdit();
  }
  void AddTabStop(Tab tab) override {
    Edit();
    return m_values->AddTabStop(tab);
  }
  double GetLineHeight() const override { return m_values->GetLineHeight(); }
  double GetSpaceAfterPercent() const override { return m_values->GetSpaceAfterPercent(); }
  FrugalParagraphStyle& SetSpaceAfterPercent(double v) override {
    Edit();
    m_values->SetSpaceAfterPercent(v);
    return *this;
  }
  double GetSpaceBeforePercent() const override { return m_values->GetSpaceBeforePercent(); }
  FrugalParagraphStyle& SetSpaceBeforePercent(double v) override {
    Edit();
    m_values->SetSpaceBeforePercent(v);
    return *this;
  }
  double GetStartIndent() const override { return m_values->GetStartIndent(); }
  FrugalParagraphStyle& SetStartIndent(double v) override {
    Edit();
    m_values->SetStartIndent(v);
    return *this;
  }
  double GetEndIndent() const override { return m_values->GetEndIndent(); }
  FrugalParagraphStyle& SetEndIndent(double v) override {
    Edit();
    m_values->SetEndIndent(v);
    return *this;
  }
  double GetTextIndent() const override { return m_values->GetTextIndent(); }
  FrugalParagraphStyle& SetTextIndent(double v) override {
    Edit();
    m_values->SetTextIndent(v);
    return *this;
  }
  double GetTextIndentChar() const override { return m_values->GetTextIndentChar(); }
  FrugalParagraphStyle& SetTextIndentChar(double v) override {
    Edit();
    m_values->SetTextIndentChar(v);
    return *this;
  }
  double GetSpaceBefore() const override { return m_values->GetSpaceBefore(); }
  FrugalParagraphStyle& SetSpaceBefore(double v) override {
    Edit();
    m_values->SetSpaceBefore(v);
    return *this;
  }
  FrugalParagraphStyle& SetSpaceBeforeAuto(bool v) override {
    Edit();
    m_values->SetSpaceBeforeAuto(v);
    return *this;
  }
  bool GetSpaceBeforeAuto() const override { return m_values->GetSpaceBeforeAuto(); }
  FrugalParagraphStyle& SetSpaceAfterAuto(bool v) override {
    Edit();
    m_values->SetSpaceAfterAuto(v);
    return *this;
  }
  bool GetSpaceAfterAuto() const override { return m_values->GetSpaceAfterAuto(); }
  FrugalParagraphStyle& SetSpaceBeforeLines(UInt32 v) override {
    Edit();
    m_values->SetSpaceBeforeLines(v);
    return *this;
  }
  UInt32 GetSpaceBeforeLines() const override { return m_values->GetSpaceBeforeLines(); }
  FrugalParagraphStyle& SetSpaceAfterLines(UInt32 v) override {
    Edit();
    m_values->SetSpaceAfterLines(v);
    return *this;
  }
  UInt32 GetSpaceAfterLines() const override { return m_values->GetSpaceAfterLines(); }
  UInt32 GetParagraphBackground() const override { return m_values->GetParagraphBackground(); }
  FrugalParagraphStyle& SetParagraphBackground(UInt32 v) override {
    Edit();
    m_values->SetParagraphBackground(v);
    return *this;
  }
  Int32 GetOutlineLevel() const override { return m_values->GetOutlineLevel(); }
  FrugalParagraphStyle& SetOutlineLevel(Int32 v) override {
    Edit();
    m_values->SetOutlineLevel(v);
    return *this;
  }
  double GetSpaceAfter() const override { return m_values->GetSpaceAfter(); }
  FrugalParagraphStyle& SetSpaceAfter(double v) override {
    Edit();
    m_values->SetSpaceAfter(v);
    return *this;
  }
  UInt32 GetLineBreakingRule() const override { return m_values->GetLineBreakingRule(); }
  FrugalParagraphStyle& SetLineBreakingRule(UInt32 v) override {
    Edit();
    m_values->SetLineBreakingRule(v);
    return *this;
  }
  UInt8 GetJustification() const override { return m_values->GetJustification(); }
  FrugalParagraphStyle& SetJustification(UInt8 v) override {
    Edit();
    m_values->SetJustification(v);
    return *this;
  }
  // Answers from the shared values without opening an edit, unlike GetBordersForEdit.
  bool HasBorders() const override { return m_values->HasBorders(); }
  FrugalParagraphStyle& SetBorders(const iBoxBorder& borders) override {
    Edit();
    m_values->SetBorders(borders);
    return *this;
  }
  double GetDefaultTabStop() const override { return m_values->GetDefaultTabStop(); }
  FrugalParagraphStyle& SetDefaultTabStop(double points) override {
    Edit();
    m_values->SetDefaultTabStop(points);
    return *this;
  }
  UInt32 GetSpacesPerTab() const override { return m_values->GetSpacesPerTab(); }
  FrugalParagraphStyle& SetSpacesPerTab(UInt32 v) override {
    Edit();
    m_values->SetSpacesPerTab(v);
    return *this;
  }
  UInt8 GetStackingDirection() const override { return m_values->GetStackingDirection(); }
  FrugalParagraphStyle& SetStackingDirection(UInt8 v) override {
    Edit();
    m_values->SetStackingDirection(v);
    return *this;
  }
  double GetLineHeightMultiple() const override { return m_values->GetLineHeightMultiple(); }
  FrugalParagraphStyle& SetLineHeightMultiple(double v) override {
    Edit();
    m_values->SetLineHeightMultiple(v);
    return *this;
  }
  double GetLineHeightExactly() const override { return m_values->GetLineHeightExactly(); }
  FrugalParagraphStyle& SetLineHeightExactly(double points) override {
    Edit();
    m_values->SetLineHeightExactly(points);
    return *this;
  }
  double GetLineHeightAtLeast() const override { return m_values->GetLineHeightAtLeast(); }
  FrugalParagraphStyle& SetLineHeightAtLeast(double points) override {
    Edit();
    m_values->SetLineHeightAtLeast(points);
    return *this;
  }
  Int32 GetLineHeightMode() const override { return m_values->GetLineHeightMode(); }
  FrugalParagraphStyle& SetLineHeightMode(Int32 v) override {
    Edit();
    m_values->SetLineHeightMode(v);
    return *this;
  }
  // Refers to the tab stops of the present values; ask again after a write to the handle.
  ConstArrayRef<Tab> GetTabStops() const override { return m_values->GetTabStops(); }
  FrugalParagraphStyle& SetTabStops(const Tab* tabs, UInt32 count) override {
    Edit();
    m_values->SetTabStops(tabs, count);
    return *this;
  }
  bool GetShouldSkipLineNumbering() const override { return m_values->GetShouldSkipLineNumbering(); }
  FrugalParagraphStyle& SetShouldSkipLineNumbering(bool v) override {
    Edit();
    m_values->SetShouldSkipLineNumbering(v);
    return *this;
  }
  bool GetDisplayRtl() const override { return m_values->GetDisplayRtl(); }
  FrugalParagraphStyle& SetDisplayRtl(bool v) override {
    Edit();
    m_values->SetDisplayRtl(v);
    return *this;
  }
  bool GetKeepWithNext() const override { return m_values->GetKeepWithNext(); }
  FrugalParagraphStyle& SetKeepWithNext(bool v) override {
    Edit();
    m_values->SetKeepWithNext(v);
    return *this;
  }
  bool GetKeepLinesTogether() const override { return m_values->GetKeepLinesTogether(); }
  FrugalParagraphStyle& SetKeepLinesTogether(bool v) override {
    Edit();
    m_values->SetKeepLinesTogether(v);
    return *this;
  }
  UInt32 GetOrphanLineLimit() const override { return m_values->GetOrphanLineLimit(); }
  FrugalParagraphStyle& SetOrphanLineLimit(UInt32 v) override {
    Edit();
    m_values->SetOrphanLineLimit(v);
    return *this;
  }
  UInt32 GetWidowLineLimit() const override { return m_values->GetWidowLineLimit(); }
  FrugalParagraphStyle& SetWidowLineLimit(UInt32 v) override {
    Edit();
    m_values->SetWidowLineLimit(v);
    return *this;
  }
  bool GetAdjustRightIndent() const override { return m_values->GetAdjustRightIndent(); }
  FrugalParagraphStyle& SetAdjustRightIndent(bool v) override {
    Edit();
    m_values->SetAdjustRightIndent(v);
    return *this;
  }
  bool GetPageBreakBefore() const override { return m_values->GetPageBreakBefore(); }
  FrugalParagraphStyle& SetPageBreakBefore(bool v) override {
    Edit();
    m_values->SetPageBreakBefore(v);
    return *this;
  }
  UInt8 GetExcelLineAngle() const override { return m_values->GetExcelLineAngle(); }
  FrugalParagraphStyle& SetExcelLineAngle(UInt8 v) override {
    Edit();
    m_values->SetExcelLineAngle(v);
    return *this;
  }
  bool GetSuppressAutoHyphens() const override { return m_values->GetSuppressAutoHyphens(); }
  FrugalParagraphStyle& SetSuppressAutoHyphens(bool v) override {
    Edit();
    m_values->SetSuppressAutoHyphens(v);
    return *this;
  }
  // The tab lies in the scratch, so set it up before another paragraph handle is edited.
  Tab& AddDefaultTabStop() override {
    Edit();
    return m_values->AddDefaultTabStop();
  }

  const std::shared_ptr<SimpleParagraphStyle>& Values() const { return m_values; }

private:
  template <typename V, typename H>
  friend class StyleStore;
  friend class FrugalTextHandle<FrugalParagraphStyle, iParagraphStyle, SimpleParagraphStyle>;
  // Forwards to the paragraph store, which has a scratch and a current handle of its own. An edit
  // of a text handle therefore does not settle a paragraph handle.
  void BeginEdit();

};

// The interned values and the handles of one style kind.
template <typename V, typename H>
class StyleStore {
public:
  // The manager passes itself while it is still being constructed, so the owner is stored here and
  // not used.
  explicit StyleStore(FrugalStyleManager* owner) : m_owner(owner), m_prototype(std::make_shared<V>()) {}

  Int32 Intern(const V& values);
  // A new handle over the values of one of this store's handles: settled
  // values are never written, so they are shared without hashing them again.
  Int32 Share(const H& handle);
  // The handle returned is already open for editing, so its first setter copies nothing more.
  Int32 CreateEmpty();
  // On return the handle alone holds the scratch, filled with its previous values, and the handle
  // edited before it is settled.
  void BeginEdit(H* handle);
  // Handles are allocated one by one, so the pointer stays valid when more are added.
  H* Resolve(Int32 id) const;
  Int32 Count() const { return static_cast<Int32>(m_handles.size()); }
  // Distinct values in the table.
  size_t InternedCount() const { return m_table.size(); }
  using Table = std::unordered_map<UInt32, std::shared_ptr<V>>;
  // Entries are added by Intern and by settling an edit; the prototype and the scratch are not
  // among them.
  const Table& GetTable() const { return m_table; }

private:
  static UInt32 InternHash(const V& values);
  // Has no generic body: each stored kind supplies its own specialisation.
  static bool SameValues(const V& a, const V& b);
  Int32 AddHandle(std::shared_ptr<V> values);

  FrugalStyleManager* m_owner;
  // Holds one value per hash. When two values collide, the one without the slot lives on through
  // its handles and may be stored a second time later.
  std::unordered_map<UInt32, std::shared_ptr<V>> m_table;
  // Default-made values that all handles from CreateEmpty start on. BeginEdit copies them and does
  // not write to them.
  std::shared_ptr<V> m_prototype;
  // The position in the list is the id, so entries must not be removed or reordered.
  std::vector<std::unique_ptr<H>> m_handles;
  // The handle whose m_values is m_scratch; null until the first edit. It changes hands but is not
  // cleared, so the last handle edited stays open.
  H* m_current = nullptr;
  // Shared with m_current alone. Before it is refilled, that handle must have been moved to
  // settled values, or it would change along with the new one.
  std::shared_ptr<V> m_scratch = std::make_shared<V>();
  // The values settled or interned last, never the scratch: paragraph after
  // paragraph is given one of a few values, and comparing them with these
  // is far cheaper than hashing them.
  static constexpr size_t kRecent = 4;
  // Slots are null until they are used, so Recent tests each before comparing.
  std::shared_ptr<V> m_recent[kRecent];
  // The slot that Remember fills next, from 0 to kRecent - 1.
  size_t m_recent_next = 0;
  const std::shared_ptr<V>* Recent(const V& values) const;
  void Remember(const std::shared_ptr<V>& values);
};

class InheritableStyleBase;

// One interned inheritable style. Its parents are interned styles too, and
// it holds counted references to them, so a parent lives as long as any
// interned child uses it. Interned values are never written.
class InternedInheritableStyle {
public:
  // Takes over `values`, which must not be null and must have an inheritable side.
  explicit InternedInheritableStyle(std::unique_ptr<iTextStyle> values);
  ~InternedInheritableStyle();
  // Not copyable, because m_inheritable points into m_values and its address is the node's
  // identity for children and for m_byStyle.
  InternedInheritableStyle(const InternedInheritableStyle&) = delete;
  InternedInheritableStyle& operator=(const InternedInheritableStyle&) = delete;

  const iTextStyle& Values() const { return *m_values; }
  // The same object as Values(), seen through its inheritance side.
  const InheritableStyleBase& Inheritable() const { return *m_inheritable; }
  bool IsParagraph() const { return m_values->AsParagraphStyle() != nullptr; }
  // 1 without parents, else one more than the deepest parent.
  Int32 GetDepth() const { return m_depth; }
  // Lists each distinct parent once, even if the style names it several times.
  const std::vector<std::shared_ptr<const InternedInheritableStyle>>& GetParentRefs() const { return m_parentRefs; }

private:
  friend class InheritableStyleStore;
  // Declared ahead of m_inheritable, whose initialiser reads it; members are initialised in
  // declaration order.
  std::unique_ptr<iTextStyle> m_values;
  InheritableStyleBase* m_inheritable;
  // These references keep the parents alive, as the style itself refers to its parents by plain
  // pointers.
  std::vector<std::shared_ptr<const InternedInheritableStyle>> m_parentRefs;
  Int32 m_depth = 1;
  // Stays 0 until Commit stores the node. Hashes of children use it in place of the parent's
  // address.
  UInt64 m_serial = 0;
};

// Inheritable text and paragraph styles interned with their parents. Every
// style entered, and every ancestor of it, is copied in, so callers may
// destroy their own styles at once. Equal values with the same parents
// (by identity) are stored once; handles are identifiers in creation order,
// and changing a handle gives it new values (copy-on-write), leaving styles
// that inherit from its old values as they were.
class InheritableStyleStore {
public:
  using Node = InternedInheritableStyle;
  // The owner is stored for later calls to SetStyleManager; it is still under construction at this
  // point.
  explicit InheritableStyleStore(iStyleManager* owner) : m_owner(owner) {}
  ~InheritableStyleStore();
  InheritableStyleStore(const InheritableStyleStore&) = delete;
  InheritableStyleStore& operator=(const InheritableStyleStore&) = delete;

  // Interns `style` and its ancestors, and returns a new handle, or -1 when
  // the style is neither an inheritable text nor paragraph style. Ancestors
  // beyond the lookup caps (depth and count) are left out, as lookups would
  // not reach them.
  Int32 Intern(const InheritableStyleBase& style);
  // The handle's present values.
  const iTextStyle* Resolve(Int32 id) const;
  // Shares ownership, so the node stays available after later edits give the handle another one.
  std::shared_ptr<const Node> GetNode(Int32 id) const;
  // Applies `change` to a private copy of the handle's values, then interns
  // the result. Parents the change adds must be interned styles of this
  // store; any other parent is dropped unread (use AddParent instead).
  template <typename F>
  void Edit(Int32 id, F&& change) {
    // The copy is held here, so a change that edits other handles (or this
    // one) cannot free it under the change.
    std::shared_ptr<Node> copy = OpenEdit(id);
    // If the change throws, CloseEdit is not reached and the handle keeps its old values. If the
    // change edits this same handle, the outer edit finishes last, and its result is the one that
    // stays.
    change(*copy->m_values);
    CloseEdit(id, std::move(copy));
  }
  // Makes handle `parent`'s present values a parent of handle `child`, as
  // the style's AddParent does; false when refused (a cycle, or too deep).
  bool AddParent(Int32 child, Int32 parent, bool additional, UInt32 position);
  // Adds a copy of the caller's `parent` (interned with its ancestors).
  bool AddParent(Int32 child, const InheritableStyleBase& parent, bool additional, UInt32 position);
  // False when the present values of handle `parent` are not among the child's parents.
  bool RemoveParent(Int32 child, Int32 parent);

  Int32 Count() const { return static_cast<Int32>(m_handles.size()); }
  // Distinct values stored.
  size_t InternedCount() const { return m_table.size(); }

private:
  // The copy is not in m_byStyle, so it cannot serve as a parent until CloseEdit commits it.
  std::shared_ptr<Node> OpenEdit(Int32 id) const;
  // Settles the parents and commits the copy, then points the handle at the result, which may be
  // an older node with equal values.
  void CloseEdit(Int32 id, std::shared_ptr<Node> copy);
  // The interned node whose style is at `style`, or null.
  std::shared_ptr<Node> Known(const InheritableStyleBase* style) const;
  // Null when the root is neither an inheritable text nor an inheritable paragraph style. A root
  // that is itself an interned style of this store is returned as it is.
  std::shared_ptr<Node> Adopt(const InheritableStyleBase& root);
  // Keeps only parents that are interned nodes, holds them, sets the depth.
  void SettleParents(Node& node);
  // Expects a node that SettleParents has been through; use the returned node, as an equal one may
  // replace the argument.
  std::shared_ptr<Node> Commit(std::shared_ptr<Node> fresh);
  UInt32 HashOf(const Node& node) const;
  static bool Same(const Node& a, const Node& b);
  std::shared_ptr<Node> CopyNode(const Node& node) const;
  Int32 AddHandle(std::shared_ptr<Node> node);
  bool AddParentNode(Int32 child, const std::shared_ptr<Node>& parent, bool additional, UInt32 position);

  // Set as the style manager of each interned copy, so that unresolved values end at this
  // manager's defaults.
  iStyleManager* m_owner;
  // Keeps nodes with colliding hashes next to each other, and holds each until the store is
  // destroyed.
  std::unordered_multimap<UInt32, std::shared_ptr<Node>> m_table;
  // Leads from the address of an interned style to its node. Addresses of callers' styles are
  // looked up here but not entered.
  std::unordered_map<const InheritableStyleBase*, std::weak_ptr<Node>> m_byStyle;
  // The present node of each id. An edit replaces the entry, so the id stays while the node
  // changes.
  std::vector<std::shared_ptr<Node>> m_handles;
  // Begins at 1, because HashOf feeds 0 for a missing style.
  UInt64 m_nextSerial = 1;
};

// Brings the stores, the names and the defaults together behind the manager interface. Text and
// paragraph handles live as long as the manager, whether or not a reference to them is left.
class FrugalStyleManager : public iStyleManager {
public:
  FrugalStyleManager();
  ~FrugalStyleManager() override;
  // Handles, references and interned styles hold the manager's address, so it can be neither
  // copied nor moved.
  FrugalStyleManager(const FrugalStyleManager&) = delete;
  FrugalStyleManager& operator=(const FrugalStyleManager&) = delete;

  StyleRef<iTextStyle> CreateTextStyle(const iTextStyle& source) override;
  StyleRef<iTextStyle> CreateTextStyle() override;
  StyleRef<iParagraphStyle> CreateParagraphStyle(const iParagraphStyle& source) override;
  StyleRef<iParagraphStyle> CreateParagraphStyle() override;
  std::unique_ptr<iStyleIterator<iTextStyle>> IterateTextStyles() const override;
  Int32 GetParagraphStyleCount() const override { return m_paragraphs.Count(); }
  Int32 GetTextStyleCount() const { return m_texts.Count(); }
  iParagraphStyle* FindParagraphStyle(StringRef name) override;
  StyleRef<iTextStyle> LookupTextStyle(StringRef name) override;
  StyleRef<iParagraphStyle> LookupParagraphStyle(StringRef name) override;
  StyleRef<iTextStyle> GetNamedTextStyle(StringRef name) override;
  StyleRef<iParagraphStyle> GetNamedParagraphStyle(StringRef name) override;
  StyleRef<iListStyle> CreateListStyle(const iListStyle& source) override;
  StyleRef<iListStyle> CreateListStyle() override;
  // The default lies outside the stores, so a write through this pointer takes effect in place,
  // without a private copy.
  iParagraphStyle* GetDefaultParagraphStyle() override { return &m_default; }
  void SetDefaultParagraphStyle(const iParagraphStyle& style) override;
  iTextStyle* GetDefaultTextStyle() override { return &m_default; }
  void SetDefaultTextStyle(const iTextStyle& style) override;
  void RegisterFontUse(const iTextStyle& style, StringRef text) override;
  const FontUseRecord* GetFontUse(const iTextStyle& style) override;
  // Nothing to count: the stores release their handles only on destruction, so an id stays valid
  // without references.
  void AddTextStyleRef(Int32) override {}
  void ReleaseTextStyleRef(Int32) override {}
  // Narrows the return type of the interface, so callers that know this class get the handle type
  // without a cast.
  FrugalTextStyle* ResolveTextStyle(Int32 id) override { return m_texts.Resolve(id); }
  void AddParagraphStyleRef(Int32) override {}
  void ReleaseParagraphStyleRef(Int32) override {}
  FrugalParagraphStyle* ResolveParagraphStyle(Int32 id) override { return m_paragraphs.Resolve(id); }
  void AddListStyleRef(Int32 id) override;
  void ReleaseListStyleRef(Int32 id) override;
  SimpleListStyle* ResolveListStyle(Int32 id) override;
  Int32 GetListStyleRefCount(Int32 id) const;

  // The font-variant key of a style: its face, then "_B", "_I" and "_MATH"
  // for bold, italic and text class 4.
  static std::string FontVariantKey(const iTextStyle& style);

  // The manager's part of a serialised document: "DefaultTextStyle",
  // "DefaultParagraphStyle", then "NamedTextStyles" and
  // "NamedParagraphStyles" (each an object of the named styles by name, left
  // out when there are none). Bit 0 of `flags` writes defaults too.
  void SerializeStyles(KeyValueSerializerBase& writer, UInt32 flags) const;
  const std::map<std::string, StyleRef<iTextStyle>>& GetNamedTextStyles() const { return m_namedTexts; }
  const std::map<std::string, StyleRef<iParagraphStyle>>& GetNamedParagraphStyles() const { return m_namedParagraphs; }

  // Used by the handles, whose BeginEdit has to reach the store that owns them.
  StyleStore<SimpleTextStyle, FrugalTextStyle>& TextStore() { return m_texts; }
  StyleStore<SimpleParagraphStyle, FrugalParagraphStyle>& ParagraphStore() { return m_paragraphs; }
  // Inheritable styles interned with their parents.
  InheritableStyleStore& InheritableStore() { return m_inheritables; }

private:
  FontUseRecord& FontUse(const std::string& key);

  StyleStore<SimpleParagraphStyle, FrugalParagraphStyle> m_paragraphs;
  StyleStore<SimpleTextStyle, FrugalTextStyle> m_texts;
  // Serves both default getters; its paragraph class includes the text part.
  SimpleParagraphStyle m_default;
  std::map<std::string, std::unique_ptr<FontUseRecord>> m_fontUse;
  FlexVector<std::unique_ptr<SimpleListStyle>> m_listStyles;
  // Runs parallel to m_listStyles: the same id indexes both.
  FlexVector<Int32> m_listCounts;
  // The references call back into this manager when released, so the destructor empties both maps
  // while the other members still exist.
  std::map<std::string, StyleRef<iTextStyle>> m_namedTexts;
  std::map<std::string, StyleRef<iParagraphStyle>> m_namedParagraphs;
  // Declared last, so it is destroyed before m_default, where the inheritance of its styles ends.
  InheritableStyleStore m_inheritables{this};
};

}  // namespace Layout
}  // namespace kyv
