/*
 * Moves paragraph formatting between keyed property values, style objects and serialized output,
 * and finds the next tab stop. The iParagraphStyle methods work through the virtual getters and
 * setters, so copying, comparing, hashing and keyed assignment do not depend on how a style stores
 * its values; the SimpleParagraphStyle methods do the storing. Keys that are not paragraph
 * properties go on to iTextStyle. Keyed assignment, copy, comparison and serialization each list
 * the properties on their own, so a new property has to be added to each list. Setting a line
 * height also changes the line height mode, so heights must be applied before the mode.
 */
#include "Layout/FlowDocument/SimpleParagraphStyle.h"

#include <algorithm>

#include "Common/HashingSerializer.h"
#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/PropertyKeys.h"

namespace kyv {
namespace Layout {

// ---- iParagraphStyle ----

Int32 iParagraphStyle::ParagraphPropertyId(UInt16 key) {
  using namespace PropertyKey;
  // Several keys can share one identifier: the percent and line forms of the space after both give
  // kSpaceAfterAlt, and the exact, at-least and mode keys all give kLineHeight. SetProperty asks
  // here first, so a key missing from this switch goes to the text style and never reaches a case
  // of its own there.
  switch (key) {
    case kBorders: return ParaProp::kBorders;
    case kSpaceAfterPercent:
    case kSpaceAfterLines: return ParaProp::kSpaceAfterAlt;
    case kSpaceBeforePercent:
    case kSpaceBeforeLines: return ParaProp::kSpaceBeforeAlt;
    case kStartIndent: return ParaProp::kStartIndent;
    case kEndIndent: return ParaProp::kEndIndent;
    case kTextIndent: return ParaProp::kTextIndent;
    case kTextIndentChar: return ParaProp::kTextIndentChar;
    case kSpaceBefore: return ParaProp::kSpaceBefore;
    case kSpaceBeforeAuto: return ParaProp::kSpaceBeforeAuto;
    case kSpaceAfterAuto: return ParaProp::kSpaceAfterAuto;
    case kBackground: return ParaProp::kBackground;
    case kOutlineLevel: return ParaProp::kOutlineLevel;
    case kSpaceAfter: return ParaProp::kSpaceAfter;
    case kLineBreakingRule: return ParaProp::kLineBreakingRule;
    case kJustification: return ParaProp::kJustification;
    case kDefaultTabStop: return ParaProp::kDefaultTabStop;
    case kSpacesPerTab: return ParaProp::kSpacesPerTab;
    case 87: return ParaProp::kStackingDirection;
    case kLineHeightMultiple: return ParaProp::kLineHeightMultiple;
    case kLineHeightExactly:
    case kLineHeightAtLeast:
    case kLineHeightMode: return ParaProp::kLineHeight;
    case kTabStops: return ParaProp::kTabStops;
    case kShouldSkipLineNumbering: return ParaProp::kShouldSkipLineNumbering;
    case kDisplayRtl: return ParaProp::kDisplayRtl;
    case kKeepWithNext: return ParaProp::kKeepWithNext;
    case kKeepLinesTogether: return ParaProp::kKeepLinesTogether;
    case kOrphanLineLimit: return ParaProp::kOrphanLineLimit;
    case kWidowLineLimit: return ParaProp::kWidowLineLimit;
    case kPageBreakBefore: return ParaProp::kPageBreakBefore;
    case kSuppressAutoHyphens: return ParaProp::kSuppressAutoHyphens;
    default: return -1;
  }
}

// The result is true for every paragraph key, even for borders and tab stops, where this call
// stores nothing itself. For other keys the text style decides.
bool iParagraphStyle::SetProperty(UInt16 id, const PropertyValue& value) {
  using namespace PropertyKey;
  const Int32 prop = ParagraphPropertyId(id);
  if (prop < 0) return iTextStyle::SetProperty(id, value);
  // Null clears the property instead of setting it to zero. Clearing goes by the shared
  // identifier, so null for kSpaceAfterLines and null for kSpaceAfterPercent ask for the same
  // thing.
  if (value.IsNull()) {
    ClearProperty(static_cast<UInt32>(prop));
    return true;
  }
  // The value is converted to all three forms up front, and each case takes the one its setter
  // needs.
  const double number = value.AsNumber();
  const bool flag = PropertyToBool(value);
  const UInt32 unsignedValue = PropertyToUInt32(value);
  switch (id) {
    case kBorders:
    case kTabStops: break;  // their content arrives through GetPropertyObject
    case kSpaceAfterPercent: SetSpaceAfterPercent(number); break;
    case kSpaceBeforePercent: SetSpaceBeforePercent(number); break;
    case kStartIndent: SetStartIndent(number); break;
    case kEndIndent: SetEndIndent(number); break;
    case kTextIndent: SetTextIndent(number); break;
    case kTextIndentChar: SetTextIndentChar(number); break;
    case kSpaceBefore: SetSpaceBefore(number); break;
    case kSpaceBeforeAuto: SetSpaceBeforeAuto(flag); break;
    case kSpaceAfterAuto: SetSpaceAfterAuto(flag); break;
    case kSpaceBeforeLines: SetSpaceBeforeLines(unsignedValue); break;
    case kSpaceAfterLines: SetSpaceAfterLines(unsignedValue); break;
    case kBackground: SetParagraphBackground(unsignedValue); break;
    // Converted separately as a signed number because a level may be negative, as the default of
    // -1 in SimpleParagraphStyle is.
    case kOutlineLevel: SetOutlineLevel(PropertyToInt32(value)); break;
    case kSpaceAfter: SetSpaceAfter(number); break;
    case kLineBreakingRule: SetLineBreakingRule(unsignedValue); break;
    // Only the low eight bits survive the cast, so an unsigned value of 257 arrives as 1.
    case kJustification: SetJustification(static_cast<UInt8>(unsignedValue)); break;
    case kDefaultTabStop: SetDefaultTabStop(number); break;
    case kSpacesPerTab: SetSpacesPerTab(unsignedValue); break;
    case 87: SetStackingDirection(static_cast<UInt8>(unsignedValue)); break;
    case kLineHeightMultiple: SetLineHeightMultiple(number); break;
    // In SimpleParagraphStyle this and the at-least setter overwrite the mode too, so a
    // kLineHeightMode that should last has to come after them.
    case kLineHeightExactly: SetLineHeightExactly(number); break;
    case kLineHeightAtLeast: SetLineHeightAtLeast(number); break;
    case kLineHeightMode: SetLineHeightMode(static_cast<Int32>(unsignedValue)); break;
    case kShouldSkipLineNumbering: SetShouldSkipLineNumbering(flag); break;
    case kDisplayRtl: SetDisplayRtl(flag); break;
    case kKeepWithNext: SetKeepWithNext(flag); break;
    case kKeepLinesTogether: SetKeepLinesTogether(flag); break;
    case kOrphanLineLimit: SetOrphanLineLimit(unsignedValue); break;
    case kWidowLineLimit: SetWidowLineLimit(unsignedValue); break;
    case kPageBreakBefore: SetPageBreakBefore(flag); break;
    case kSuppressAutoHyphens: SetSuppressAutoHyphens(flag); break;
    default: break;
  }
  return true;
}

iSettableProperties* iParagraphStyle::GetPropertyObject(UInt16 id, Int32 index) {
  if (id == PropertyKey::kBorders) return GetBordersForEdit();
  if (id == PropertyKey::kTabStops) {
    // The first element of an incoming array empties the list, and each element, the first
    // included, then appends one stop. An array therefore replaces the old stops instead of adding
    // to them.
    if (index == 0) SetTabStops(nullptr, 0);
    return &AddDefaultTabStop();
  }
  return iTextStyle::GetPropertyObject(id, index);
}

Tab iParagraphStyle::NextTabStop(Int32 position) const {
  const ConstArrayRef<Tab> tabs = GetTabStops();
  // The binary search needs stops in ascending order. It looks for a position strictly greater, so
  // with stops at 720 and 1440 a position of 720 gives 1440, not the stop it already stands on.
  const Tab* found = std::upper_bound(tabs.begin(), tabs.end(), position,
                                      [](Int32 p, const Tab& t) { return p < t.GetPosition(); });
  if (found != tabs.end()) return *found;
  // Past the last explicit stop the default interval takes over. With 1440 units, position 1500
  // gives (1500 / 1440 + 1) * 1440 = 2880. An interval of zero would divide by zero, so the stop
  // is then placed at the position itself.
  const Int64 interval = PointsToUnits(GetDefaultTabStop());
  Int64 at = position;
  if (interval != 0) at = position >= 0 ? (position / interval + 1) * interval : (position / interval) * interval;
  // The multiplication is done in 64 bits because the result can pass the Int32 range: position
  // 2147483600 with interval 1440 gives 2147484960, which is cut to 2147483647.
  if (at > 0x7FFFFFFF) at = 0x7FFFFFFF;
  Tab tab(1, static_cast<Int32>(at));
  // The mark lets the caller tell a computed stop from one held in the list.
  tab.SetDefault(true);
  return tab;
}

iParagraphStyle& iParagraphStyle::CopyFrom(const iParagraphStyle& o) { return CopyParagraphFormatting(o, true); }

iParagraphStyle& iParagraphStyle::CopyParagraphFormatting(const iParagraphStyle& o, bool requireFace) {
  if (&o == this) return *this;
  CopyFormatting(o, requireFace);
  // Zero or unset spacing in the source is skipped, so the setter does not run and a
  // SimpleParagraphStyle target does not get its "set" bit raised for nothing. The target keeps
  // whatever spacing it had in that case; a freshly built target has zero there.
  if (o.GetSpaceAfterLines() != 0) SetSpaceAfterLines(o.GetSpaceAfterLines());
  if (o.GetSpaceAfterPercent() > 0) SetSpaceAfterPercent(o.GetSpaceAfterPercent());
  if (o.GetSpaceAfterAuto()) SetSpaceAfterAuto(true);
  if (o.GetSpaceAfter() != 0) SetSpaceAfter(o.GetSpaceAfter());
  if (o.GetSpaceBeforeLines() != 0) SetSpaceBeforeLines(o.GetSpaceBeforeLines());
  if (o.GetSpaceBeforePercent() > 0) SetSpaceBeforePercent(o.GetSpaceBeforePercent());
  if (o.GetSpaceBeforeAuto()) SetSpaceBeforeAuto(true);
  if (o.GetSpaceBefore() != 0) SetSpaceBefore(o.GetSpaceBefore());
  SetStartIndent(o.GetStartIndent());
  SetEndIndent(o.GetEndIndent());
  SetTextIndent(o.GetTextIndent());
  SetTextIndentChar(o.GetTextIndentChar());
  SetParagraphBackground(o.GetParagraphBackground());
  SetLineBreakingRule(o.GetLineBreakingRule());
  SetJustification(o.GetJustification());
  // When neither style has borders the step is skipped, because SetBorders would mark the target
  // as having them. When only the target has borders, the source's box, if there is one, still
  // replaces them.
  if (o.HasBorders() || HasBorders()) {
    if (const SimpleBoxBorder* borders = o.GetBorders()) SetBorders(*borders);
  }
  SetDefaultTabStop(o.GetDefaultTabStop());
  SetSpacesPerTab(o.GetSpacesPerTab());
  SetStackingDirection(o.GetStackingDirection());
  SetLineHeightMultiple(o.GetLineHeightMultiple());
  SetLineHeightExactly(o.GetLineHeightExactly());
  SetLineHeightAtLeast(o.GetLineHeightAtLeast());
  // Must follow the two height setters. In SimpleParagraphStyle they leave the mode at 3 and then
  // 2, so a source with mode 1 would otherwise arrive with mode 2.
  SetLineHeightMode(o.GetLineHeightMode());
  const ConstArrayRef<Tab> tabs = o.GetTabStops();
  SetTabStops(tabs.Data(), tabs.Size());
  SetShouldSkipLineNumbering(o.GetShouldSkipLineNumbering());
  SetDisplayRtl(o.GetDisplayRtl());
  SetKeepWithNext(o.GetKeepWithNext());
  SetKeepLinesTogether(o.GetKeepLinesTogether());
  SetOrphanLineLimit(o.GetOrphanLineLimit());
  SetWidowLineLimit(o.GetWidowLineLimit());
  SetOutlineLevel(o.GetOutlineLevel());
  SetAdjustRightIndent(o.GetAdjustRightIndent());
  SetPageBreakBefore(o.GetPageBreakBefore());
  SetExcelLineAngle(o.GetExcelLineAngle());
  SetSuppressAutoHyphens(o.GetSuppressAutoHyphens());
  return *this;
}

// Copies everything first and then resets indents, absolute spacing and tab stops. The text indent
// and the percent, line and automatic spacing stay as the copy left them.
void iParagraphStyle::CopyFromWithoutSpacing(const iParagraphStyle& other) {
  CopyFrom(other);
  SetStartIndent(0);
  SetEndIndent(0);
  SetSpaceBefore(0);
  SetSpaceAfter(0);
  SetTabStops(nullptr, 0);
}

bool iParagraphStyle::ParagraphPropertiesEqual(const iParagraphStyle& o) const {
  if (HasBorders() != o.HasBorders()) return false;
  // Box contents count only when both styles say they have borders; leftover contents behind a
  // false HasBorders are ignored. The same pointer, or null on both sides, passes without a deep
  // comparison.
  if (HasBorders()) {
    const SimpleBoxBorder* a = GetBorders();
    const SimpleBoxBorder* b = o.GetBorders();
    if (a != b && (a == nullptr || b == nullptr || !a->IsEqual(*b))) return false;
  }
  const ConstArrayRef<Tab> ta = GetTabStops();
  const ConstArrayRef<Tab> tb = o.GetTabStops();
  if (ta.Size() != tb.Size()) return false;
  // Stops are compared pairwise by index, so the same stops in a different order make the styles
  // unequal.
  for (UInt32 i = 0; i < ta.Size(); ++i)
    if (!ta[i].IsEqual(tb[i])) return false;
  // Doubles are compared exactly, without a tolerance. The getters of SimpleParagraphStyle report
  // unset spacing as zero, so a percent never set equals one set to 0.
  return GetLineHeight() == o.GetLineHeight() && GetSpaceAfterPercent() == o.GetSpaceAfterPercent() &&
         GetSpaceBeforePercent() == o.GetSpaceBeforePercent() && GetStartIndent() == o.GetStartIndent() &&
         GetTextIndent() == o.GetTextIndent() && GetTextIndentChar() == o.GetTextIndentChar() &&
         GetEndIndent() == o.GetEndIndent() && GetSpaceBefore() == o.GetSpaceBefore() &&
         GetSpaceBeforeAuto() == o.GetSpaceBeforeAuto() && GetSpaceAfterAuto() == o.GetSpaceAfterAuto() &&
         GetSpaceBeforeLines() == o.GetSpaceBeforeLines() && GetSpaceAfterLines() == o.GetSpaceAfterLines() &&
         GetParagraphBackground() == o.GetParagraphBackground() && GetOutlineLevel() == o.GetOutlineLevel() &&
         GetSpaceAfter() == o.GetSpaceAfter() && GetLineBreakingRule() == o.GetLineBreakingRule() &&
         GetJustification() == o.GetJustification() && GetDefaultTabStop() == o.GetDefaultTabStop() &&
         GetSpacesPerTab() == o.GetSpacesPerTab() && GetStackingDirection() == o.GetStackingDirection() &&
         GetLineHeightMultiple() == o.GetLineHeightMultiple() && GetLineHeightMode() == o.GetLineHeightMode() &&
         GetShouldSkipLineNumbering() == o.GetShouldSkipLineNumbering() && GetDisplayRtl() == o.GetDisplayRtl() &&
         GetKeepWithNext() == o.GetKeepWithNext() && GetKeepLinesTogether() == o.GetKeepLinesTogether() &&
         GetOrphanLineLimit() == o.GetOrphanLineLimit() && GetWidowLineLimit() == o.GetWidowLineLimit() &&
         GetAdjustRightIndent() == o.GetAdjustRightIndent() && GetPageBreakBefore() == o.GetPageBreakBefore() &&
         GetExcelLineAngle() == o.GetExcelLineAngle() && GetSuppressAutoHyphens() == o.GetSuppressAutoHyphens();
}

bool iParagraphStyle::IsEqualParagraph(const iParagraphStyle& other) const {
  return ParagraphPropertiesEqual(other) && iTextStyle::IsEqual(other);
}

bool iParagraphStyle::IsIdenticalParagraph(const iParagraphStyle& other) const {
  return ParagraphPropertiesEqual(other) && iTextStyle::IsIdentical(other);
}

// GetHash is built on this output, so a property written here but left out of
// ParagraphPropertiesEqual could give two equal styles different hashes.
void iParagraphStyle::SerializeParagraphProperties(KeyValueSerializerBase& w, UInt32 flags) const {
  auto key = [](UInt16 k) { return GetPropertyName(k); };
  using namespace PropertyKey;
  w.Put(key(kSpaceAfterPercent), GetSpaceAfterPercent());
  w.Put(key(kSpaceBeforePercent), GetSpaceBeforePercent());
  w.Put(key(kStartIndent), GetStartIndent());
  w.Put(key(kEndIndent), GetEndIndent());
  w.Put(key(kTextIndent), GetTextIndent());
  w.Put(key(kTextIndentChar), GetTextIndentChar());
  w.Put(key(kSpaceBefore), GetSpaceBefore());
  w.Put(key(kSpaceBeforeAuto), GetSpaceBeforeAuto());
  w.Put(key(kSpaceAfterAuto), GetSpaceAfterAuto());
  w.Put(key(kSpaceBeforeLines), GetSpaceBeforeLines());
  w.Put(key(kSpaceAfterLines), GetSpaceAfterLines());
  w.Put(key(kBackground), GetParagraphBackground());
  w.Put(key(kOutlineLevel), GetOutlineLevel());
  w.Put(key(kSpaceAfter), GetSpaceAfter());
  w.Put(key(kLineBreakingRule), static_cast<Int32>(GetLineBreakingRule()));
  w.Put(key(kJustification), static_cast<Int32>(GetJustification()));
  if (HasBorders() && GetBorders() != nullptr) {
    w.StartObject(key(kBorders));
    GetBorders()->SerializeProperties(w, (flags & 1) != 0);
    w.EndObject();
  }
  w.Put(key(kDefaultTabStop), GetDefaultTabStop());
  w.Put(key(kSpacesPerTab), GetSpacesPerTab());
  w.Put(key(87), static_cast<Int32>(GetStackingDirection()));
  w.Put(key(kLineHeightMultiple), GetLineHeightMultiple());
  // Both heights are written before the mode. Replaying the keys in this order through SetProperty
  // therefore ends with the true mode and not the one a height setter implies.
  w.Put(key(kLineHeightExactly), GetLineHeightExactly());
  w.Put(key(kLineHeightAtLeast), GetLineHeightAtLeast());
  w.Put(key(kLineHeightMode), GetLineHeightMode());
  w.StartArray(key(kTabStops));
  for (const Tab& tab : GetTabStops()) {
    w.StartObject(StringRef());
    tab.Serialize(w, flags);
    w.EndObject();
  }
  w.EndArray();
  w.Put(key(kShouldSkipLineNumbering), GetShouldSkipLineNumbering());
  w.Put(key(kDisplayRtl), GetDisplayRtl());
  w.Put(key(kKeepWithNext), GetKeepWithNext());
  w.Put(key(kPageBreakBefore), GetPageBreakBefore());
  w.Put(key(kKeepLinesTogether), GetKeepLinesTogether());
  w.Put(key(kOrphanLineLimit), GetOrphanLineLimit());
  w.Put(key(kWidowLineLimit), GetWidowLineLimit());
  w.Put(key(kAdjustRightIndent), GetAdjustRightIndent());
  // The unsigned byte is written as a signed one, so a stored 200 comes out as -56.
  w.Put(key(183), static_cast<Int8>(GetExcelLineAngle()));
  w.Put(key(kSuppressAutoHyphens), GetSuppressAutoHyphens());
}

void iParagraphStyle::Serialize(KeyValueSerializerBase& w, UInt32 flags) const {
  SerializeParagraphProperties(w, flags);
  iTextStyle::Serialize(w, flags);
}

UInt32 iParagraphStyle::GetHash() const {
  HashingSerializer h(true);
  SerializeParagraphProperties(h, 16);
  // The text part enters as a single number under its own key. The call must name iTextStyle,
  // since a plain GetHash() would dispatch back to this method and recurse without end.
  h.Put(StringRef("TextStyle"), iTextStyle::GetHash());
  return h.GetHash();
}

// ---- SimpleParagraphStyle ----

SimpleParagraphStyle& SimpleParagraphStyle::SetFontFace(StringRef face) {
  // An empty face is refused with an exception before m_text is touched, so the old face remains.
  if (face.Size() == 0)
    throw LayoutAssertException("(face.size() != 0)", __LINE__, "Layout/FlowDocument/SimpleParagraphStyle",
                                "kyv::Layout::SimpleParagraphStyle::SetFontFace", "face.size() != 0", 0);
  m_text.SetFontFace(face);
  return *this;
}

SimpleParagraphStyle& SimpleParagraphStyle::SetSpaceAfterPercent(double v) {
  m_spaceAfterPercent = v;
  return SetFlag(kBitSpaceAfterPercentSet, true);
}
SimpleParagraphStyle& SimpleParagraphStyle::SetSpaceBeforePercent(double v) {
  m_spaceBeforePercent = v;
  return SetFlag(kBitSpaceBeforePercentSet, true);
}
SimpleParagraphStyle& SimpleParagraphStyle::SetSpaceBeforeAuto(bool v) {
  m_spaceBeforeAuto = v;
  return SetFlag(kBitSpaceBeforeAutoSet, true);
}
SimpleParagraphStyle& SimpleParagraphStyle::SetSpaceAfterAuto(bool v) {
  m_spaceAfterAuto = v;
  return SetFlag(kBitSpaceAfterAutoSet, true);
}
SimpleParagraphStyle& SimpleParagraphStyle::SetSpaceBeforeLines(UInt32 v) {
  m_spaceBeforeLines = v;
  return SetFlag(kBitSpaceBeforeLinesSet, true);
}
SimpleParagraphStyle& SimpleParagraphStyle::SetSpaceAfterLines(UInt32 v) {
  m_spaceAfterLines = v;
  return SetFlag(kBitSpaceAfterLinesSet, true);
}
SimpleParagraphStyle& SimpleParagraphStyle::SetBorders(const iBoxBorder& borders) {
  // GetBorders hands out this very member, so a caller may pass it back; copying it onto itself is
  // skipped, but the style is still marked as having borders.
  if (&borders != &m_borders) m_borders.CopyFrom(borders);
  m_hasBorders = true;
  return *this;
}
SimpleParagraphStyle& SimpleParagraphStyle::SetDefaultTabStop(double points) {
  m_defaultTabStop = PointsToUnits(points);
  return *this;
}
SimpleParagraphStyle& SimpleParagraphStyle::SetLineHeightExactly(double points) {
  m_lineHeight = PointsToUnits(points);
  m_lineHeightMode = 3;
  return *this;
}
SimpleParagraphStyle& SimpleParagraphStyle::SetLineHeightAtLeast(double points) {
  m_lineHeight = PointsToUnits(points);
  m_lineHeightMode = 2;
  return *this;
}

void SimpleParagraphStyle::SortTabs() {
  std::sort(m_tabs.begin(), m_tabs.end(),
            [](const Tab& a, const Tab& b) { return a.GetPosition() < b.GetPosition(); });
}

void SimpleParagraphStyle::AddTabStop(Tab tab) {
  // A stop beyond the last one keeps the order by itself, so stops added in ascending order need
  // neither search nor sort.
  if (m_tabs.IsEmpty() || tab.GetPosition() > m_tabs.Back().GetPosition()) {
    m_tabs.PushBack(tab);
    return;
  }
  Tab* found = std::lower_bound(m_tabs.begin(), m_tabs.end(), tab.GetPosition(),
                                [](const Tab& t, Int32 p) { return t.GetPosition() < p; });
  if (found != m_tabs.end() && found->GetPosition() == tab.GetPosition()) {
    // A stop already at this position is not duplicated. It takes over only the new alignment and
    // keeps its other settings.
    found->SetAlignment(tab.GetAlignment());
    return;
  }
  m_tabs.PushBack(tab);
  SortTabs();
}

SimpleParagraphStyle& SimpleParagraphStyle::SetTabStops(const Tab* tabs, UInt32 count) {
  // Clearing the list would destroy the input if it is the style's own array, so that call leaves
  // the stops untouched.
  if (tabs != nullptr && count != 0 && tabs == m_tabs.Data()) return *this;
  m_tabs.Clear();
  for (UInt32 i = 0; i < count; ++i) m_tabs.PushBack(tabs[i]);
  // The input may come in any order. Stops at equal positions are all kept, and their order among
  // themselves is not fixed, since std::sort is not stable.
  SortTabs();
  return *this;
}

// Appends at position 0 without sorting, since the caller sets the real position afterwards. Stops
// filled in this way have to arrive in ascending order for the searches in NextTabStop and
// AddTabStop to work.
Tab& SimpleParagraphStyle::AddDefaultTabStop() { return m_tabs.PushBack(Tab(1, 0)); }

}  // namespace Layout
}  // namespace kyv
