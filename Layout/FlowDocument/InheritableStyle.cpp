/*
 * Lets text and paragraph styles inherit from an ordered list of parents. A bit mask says which
 * properties a style sets itself; the others are looked up through the ancestors and then in the
 * style manager's defaults. The ancestor search goes depth-first with earlier parents first, and
 * flag merging applies parents in reverse so that the same one wins. Serializing writes a style's
 * own set values after its bases, and the hashes send that output through a hashing serializer.
 * Depth caps and budgets bound the walks over the parent graph.
 */
#include "Layout/FlowDocument/InheritableStyle.h"

#include <algorithm>

#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/TreeSerializer.h"

namespace kyv {
namespace Layout {

namespace {

// Pointers may differ and still mean one style: equal text style views decide. Null matches only
// null.
bool SameStyle(const InheritableStyleBase* a, const InheritableStyleBase* b) {
  return a == b || (a != nullptr && b != nullptr && a->GetTextStyleView() == b->GetTextStyleView());
}

// Depth-first search over the ancestors of `start` (itself excluded) for the
// first style that `match` accepts; iterative, depth-capped, each style once.
template <typename Match>
const InheritableStyleBase* SearchAncestors(const InheritableStyleBase* start, Match match) {
  // A style on the current path and the index of its parent to try next, which lets the walk
  // resume there once a branch is done.
  struct Frame {
    const InheritableStyleBase* style;
    UInt32 next;
  };
  FlexVector<Frame, 16> stack;
  FlexVector<const InheritableStyleBase*, 16> visited;
  stack.PushBack(Frame{start, 0});
  // The start counts as visited, so a cycle that leads back to it never offers it to `match`.
  visited.PushBack(start);
  while (!stack.IsEmpty()) {
    Frame& top = stack.Back();
    UInt32 count = 0;
    const InheritableStyleBase* const* parents = top.style->GetParents(&count);
    if (top.next >= count) {
      stack.PopBack();
      continue;
    }
    // The index moves on before anything is pushed, because `top` refers into the stack and must
    // not be used after a push.
    const InheritableStyleBase* parent = parents[top.next++];
    if (parent == nullptr || std::find(visited.begin(), visited.end(), parent) != visited.end()) continue;
    // At the cap the whole search gives up, even if unvisited parents remain, and callers see the
    // same null as for not found.
    if (visited.Size() >= InheritableStyleBase::kMaxVisited) return nullptr;
    visited.PushBack(parent);
    if (match(parent)) return parent;
    // A style at the depth limit has been tested by `match`, but its own parents are not walked.
    if (stack.Size() < static_cast<UInt32>(InheritableStyleBase::kMaxDepth)) stack.PushBack(Frame{parent, 0});
  }
  return nullptr;
}

}  // namespace

// ---- InheritableStyleBase ----

const InheritableStyleBase* InheritableStyleBase::FindDefiningStyle(Int32 property) const {
  // The style itself is asked first, since SearchAncestors skips its start. Null means that no
  // style the search reached sets the property, and the caller falls back to a default.
  if (IsPropertySetHere(property)) return this;
  return SearchAncestors(this, [property](const InheritableStyleBase* s) { return s->IsPropertySetHere(property); });
}

StringRef InheritableStyleBase::GetBaseName() const {
  // Only direct parents are asked, in list order: with an unnamed first parent and a second one
  // named Body, the answer is Body.
  for (const InheritableStyleBase* parent : m_parents) {
    const StringRef name = parent->GetTextStyleView()->GetName();
    if (name.Size() != 0) return name;
  }
  return StringRef();
}

UInt64 InheritableStyleBase::GetSetMask(bool withParents) const {
  UInt64 mask = m_setMask;
  if (withParents) {
    // The predicate accepts nothing, so the search runs on through the ancestors just to collect
    // their bits. GetSetMask(false) keeps each step to that style's own mask, as the walk itself
    // already covers the parents.
    SearchAncestors(this, [&mask](const InheritableStyleBase* s) {
      mask |= s->GetSetMask(false);
      return false;
    });
  }
  return mask;
}

bool InheritableStyleBase::InheritsFrom(const InheritableStyleBase* other) const {
  // A style inherits from itself here, which makes AddParent refuse a style as its own parent. A
  // null `other` gives false.
  if (SameStyle(this, other)) return true;
  return SearchAncestors(this, [other](const InheritableStyleBase* s) { return SameStyle(s, other); }) != nullptr;
}

void InheritableStyleBase::AddParent(const InheritableStyleBase* parent, bool additional, UInt32 position) {
  // A parent that already inherits from this style would close a cycle, so it is dropped; the
  // caller gets no sign of it.
  if (parent == nullptr || parent->InheritsFrom(this)) return;
  if (!additional) {
    // There is one base style at a time, and additional parents leave it alone. The old one goes
    // first because its removal shortens the list, and `position` is clamped to the length after
    // that.
    if (m_baseStyle != nullptr) RemoveParent(m_baseStyle);
    m_baseStyle = parent;
  }
  if (position > m_parents.Size()) position = m_parents.Size();
  m_parents.PushBack(parent);
  // Appended, then rotated into place: D at position 1 of A, B, C first goes to the end, and the
  // rotation gives A, D, B, C.
  std::rotate(m_parents.begin() + position, m_parents.end() - 1, m_parents.end());
}

void InheritableStyleBase::RemoveParent(const InheritableStyleBase* parent) {
  for (UInt32 i = 0; i < m_parents.Size(); ++i) {
    if (SameStyle(m_parents[static_cast<Int32>(i)], parent)) {
      // Moves the match to the end while the others keep their order, which decides what parent
      // wins. Only the first match is removed.
      std::rotate(m_parents.begin() + i, m_parents.begin() + i + 1, m_parents.end());
      m_parents.PopBack();
      break;
    }
  }
  // The base style is also an entry of the list, so the pointer to it goes together with the
  // entry.
  if (SameStyle(m_baseStyle, parent)) m_baseStyle = nullptr;
}

void InheritableStyleBase::RemoveBaseStyle(Int32 kind) {
  if (const InheritableStyleBase* base = GetBaseStyle(kind)) RemoveParent(base);
}

void InheritableStyleBase::TruncateParents(UInt32 count) {
  // Entries go from the end, so the first `count` parents keep their places; a count beyond the
  // size changes nothing.
  while (m_parents.Size() > count) {
    if (SameStyle(m_parents.Back(), m_baseStyle)) m_baseStyle = nullptr;
    m_parents.PopBack();
  }
}

void InheritableStyleBase::RetargetParent(const InheritableStyleBase* from, const InheritableStyleBase* to) {
  // Replaces by pointer identity, not by SameStyle, and `from` is compared but never dereferenced.
  // The new parent takes the old one's place and so its precedence; with parents A, B and from =
  // A, a null `to` leaves just B.
  if (from == nullptr || from == to) return;
  FlexVector<const InheritableStyleBase*, 2> kept;
  for (const InheritableStyleBase* parent : m_parents) {
    if (parent != from)
      kept.PushBack(parent);
    else if (to != nullptr)
      kept.PushBack(to);
  }
  m_parents = std::move(kept);
  if (m_baseStyle == from) m_baseStyle = to;
}

// Maps property bits to the flag bits they govern. One property may own several flags, and setting
// it then fixes them all: mask 0x42 has bits 1 and 6, which gives both caps flags and italic. Ids
// not tested here carry no flag.
UInt32 InheritableStyleBase::FlagMaskOfProperties(UInt64 mask) {
  UInt32 bits = 0;
  auto on = [mask](int id) { return (mask >> id & 1) != 0; };
  if (on(0)) bits |= TextFlag::kBold;
  if (on(1)) bits |= TextFlag::kAllCaps | TextFlag::kSmallCaps;
  if (on(3)) bits |= TextFlag::kContextualAlternates;
  if (on(4)) bits |= TextFlag::kDirection0 | TextFlag::kDirection1 | TextFlag::kDirection3;
  if (on(6)) bits |= TextFlag::kItalic;
  if (on(7)) bits |= TextFlag::kKerning;
  if (on(8))
    bits |= TextFlag::kStandardLigatures | TextFlag::kHistoricalLigatures | TextFlag::kContextualLigatures |
            TextFlag::kDiscretionaryLigatures;
  if (on(10)) bits |= TextFlag::kRightToLeft;
  if (on(12)) bits |= TextFlag::kStrike | TextFlag::kDoubleStrike;
  if (on(15)) bits |= TextFlag::kSuperscript | TextFlag::kSubscript;
  return bits;
}

void InheritableStyleBase::MergeFlags(UInt32& flags) const {
  UInt32 budget = kMaxVisited;
  MergeFlagsAt(flags, 0, budget);
}

void InheritableStyleBase::MergeFlagsAt(UInt32& flags, Int32 depth, UInt32& budget) const {
  // Bounded by depth and by a budget of styles, so a shared ancestor reached
  // along many paths cannot multiply the work.
  if (budget == 0) return;
  --budget;
  if (depth < kMaxDepth) {
    // Parents are merged from last to first and before the style itself, since each merge
    // overwrites the bits it owns. The first parent thus beats the later ones and this style beats
    // them all, the precedence SearchAncestors has too.
    for (UInt32 i = m_parents.Size(); i-- > 0;) m_parents[static_cast<Int32>(i)]->MergeFlagsAt(flags, depth + 1, budget);
  }
  const UInt32 bits = FlagMaskOfProperties(m_setMask);
  // Owned bits come from this style, the rest pass through: with bits 0110, an own word 0100 and
  // flags 1011, the result is 1101.
  flags = (GetOwnFlagWord() & bits) | (flags & ~bits);
}

UInt32 InheritableStyleBase::ResolvedFlagWord() const {
  // Bits 0, 1, 3, 4, 6, 7, 8, 10, 12 and 15, the same ids that FlagMaskOfProperties tests. A flag
  // property added there has to be added here, and to the compact test in
  // SerializeSetTextProperties.
  constexpr UInt64 kFlagProperties = 0x95DB;
  // With all of them set here no ancestor can contribute, so the walk is skipped.
  if ((m_setMask & kFlagProperties) == kFlagProperties) return GetOwnFlagWord();
  UInt32 flags = 0;
  // The defaults go in first so that a style that sets a flag overrides them; without a manager,
  // flags nobody sets stay 0. The mask keeps the low 18 bits.
  if (GetStyleManager() != nullptr) flags = GetStyleManager()->GetDefaultTextStyle()->GetFlags() & 0x3FFFF;
  MergeFlags(flags);
  return flags;
}

// ---- InheritableTextStyle ----

const iTextStyle* InheritableTextStyle::InheritedDefault() const {
  return GetStyleManager() != nullptr ? GetStyleManager()->GetDefaultTextStyle() : nullptr;
}

// A negative position means the front of the list. A base without an inheritable side is ignored.
void InheritableTextStyle::AddParent(iTextStyle* base, bool additional, Int32 position) {
  if (base == nullptr) return;
  if (const InheritableStyleBase* parent = base->GetInheritable())
    InheritableStyleBase::AddParent(parent, additional, position < 0 ? 0u : static_cast<UInt32>(position));
}

void InheritableTextStyle::RemoveParent(iTextStyle* base) {
  if (base != nullptr && base->GetInheritable() != nullptr) InheritableStyleBase::RemoveParent(base->GetInheritable());
}

bool InheritableTextStyle::SetProperty(UInt16 id, const PropertyValue& value) {
  // Bases arrive one name at a time with their index. Each cuts the list to that index and then
  // adds itself there, so names at 0, 1 and 2 rebuild the list in order, and writing index 0 again
  // starts it afresh.
  if (id == PropertyKey::kBases) {
    if (value.kind != PropertyValue::eText) return true;
    const UInt32 position = value.index < 0 ? 0u : static_cast<UInt32>(value.index);
    // The cut comes before the lookup, so an unknown name or a missing manager still shortens the
    // list.
    TruncateParents(position);
    iStyleManager* manager = GetStyleManager();
    if (manager == nullptr) return true;
    const StringRef name = value.AsText();
    // For a name that both kinds use, the paragraph style is taken.
    iTextStyle* found = manager->LookupParagraphStyle(name).Resolve();
    if (found == nullptr) found = manager->LookupTextStyle(name).Resolve();
    // Added as an additional parent, so this path does not make it the base style. AddParent may
    // still refuse it as a cycle.
    if (found != nullptr && found->GetInheritable() != nullptr)
      InheritableStyleBase::AddParent(found->GetInheritable(), true, position);
    return true;
  }
  return iTextStyle::SetProperty(id, value);
}

iSettableProperties* InheritableTextStyle::GetPropertyObject(UInt16 id, Int32 index) {
  if (id == PropertyKey::kTextBorder) return GetTextBorderForEdit();
  (void)index;
  return nullptr;
}

}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {

// ---- InheritableParagraphStyle ----

const iTextStyle* InheritableParagraphStyle::InheritedDefault() const {
  return GetStyleManager() != nullptr ? GetStyleManager()->GetDefaultParagraphStyle() : nullptr;
}

// Finds the style whose paragraph value is to be read. Null when the property is set here, so that
// the own value applies, and also when there is neither a defining paragraph style nor a manager.
const iParagraphStyle* InheritableParagraphStyle::ResolveParagraph(Int32 property) const {
  if (IsPropertySetHere(property)) return nullptr;
  // Only paragraph styles answer paragraph properties.
  const InheritableStyleBase* defining = FindDefiningStyle(property);
  // The search has stopped at the first style with the bit set. If that one has no paragraph view,
  // its ancestors are not tried and the manager's default answers.
  if (defining != nullptr) {
    if (const iParagraphStyle* p = defining->GetTextStyleView()->AsParagraphStyle()) return p;
  }
  if (GetStyleManager() != nullptr) return GetStyleManager()->GetDefaultParagraphStyle();
  return nullptr;
}

void InheritableParagraphStyle::AddParent(iTextStyle* base, bool additional, Int32 position) {
  if (base == nullptr) return;
  if (const InheritableStyleBase* parent = base->GetInheritable())
    InheritableStyleBase::AddParent(parent, additional, position < 0 ? 0u : static_cast<UInt32>(position));
}

void InheritableParagraphStyle::RemoveParent(iTextStyle* base) {
  if (base != nullptr && base->GetInheritable() != nullptr) InheritableStyleBase::RemoveParent(base->GetInheritable());
}

bool InheritableParagraphStyle::SetProperty(UInt16 id, const PropertyValue& value) {
  // Takes the same steps as the text style version: cut to the index, look up a paragraph style
  // before a text style, add as an additional parent.
  if (id == PropertyKey::kBases) {
    if (value.kind != PropertyValue::eText) return true;
    const UInt32 position = value.index < 0 ? 0u : static_cast<UInt32>(value.index);
    TruncateParents(position);
    iStyleManager* manager = GetStyleManager();
    if (manager == nullptr) return true;
    const StringRef name = value.AsText();
    iTextStyle* found = manager->LookupParagraphStyle(name).Resolve();
    if (found == nullptr) found = manager->LookupTextStyle(name).Resolve();
    if (found != nullptr && found->GetInheritable() != nullptr)
      InheritableStyleBase::AddParent(found->GetInheritable(), true, position);
    return true;
  }
  return iParagraphStyle::SetProperty(id, value);
}

iSettableProperties* InheritableParagraphStyle::GetPropertyObject(UInt16 id, Int32 index) {
  if (id == PropertyKey::kTextBorder) return GetTextBorderForEdit();
  // Borders and tab stops are objects that only the paragraph version hands out; ids not named
  // here give null.
  if (id == PropertyKey::kBorders || id == PropertyKey::kTabStops) return iParagraphStyle::GetPropertyObject(id, index);
  return nullptr;
}

SimpleBoxBorder* InheritableParagraphStyle::GetBordersForEdit() {
  // Copies on the first edit, so that a caller who changes one side keeps the inherited other
  // sides. This has to precede MarkSet: once the bit is set, ResolveParagraph no longer leads to
  // an ancestor.
  if (!IsPropertySetHere(25) && HasBorders()) {
    const SimpleBoxBorder* inherited = GetBorders();
    if (inherited != nullptr) {
      const SimpleBoxBorder copy(*inherited);
      SimpleParagraphStyle::SetBorders(copy);
    }
  }
  MarkSet(25);
  return SimpleParagraphStyle::GetBordersForEdit();
}

void InheritableParagraphStyle::AddTabStop(Tab tab) {
  // The first tab added here takes over the inherited list: with inherited stops at 36 and 72,
  // adding 108 leaves three own stops. If the property is already set here, the tab just joins the
  // own list.
  if (!IsPropertySetHere(47)) {
    const ConstArrayRef<Tab> inherited = GetTabStops();
    if (inherited.Size() != 0) {
      // Copied first: the inherited list belongs to another style.
      FlexVector<Tab, 0> copy;
      for (const Tab& t : inherited) copy.PushBack(t);
      SimpleParagraphStyle::SetTabStops(copy.Data(), copy.Size());
    }
    // Marked even when nothing was inherited, since the list is about to receive a tab of its own.
    MarkSet(47);
  }
  SimpleParagraphStyle::AddTabStop(tab);
}

}  // namespace Layout
}  // namespace kyv

#include "Common/KeyValueSerializerBase.h"

namespace kyv {
namespace Layout {

namespace {

// Asks for a null under the key of a property the style leaves unset, so that a reader can tell
// the key was considered.
constexpr UInt32 kWriteNulls = 1;
// Packs the flag properties into one number under an empty key; both GetHash methods use this
// form.
constexpr UInt32 kCompact = 16;

StringRef Key(UInt16 key) { return GetPropertyName(key); }

// The text properties that `mask` sets, read from the style's own values.
void SerializeSetTextProperties(KeyValueSerializerBase& w, const SimpleTextStyle& own, UInt64 mask, UInt32 flags) {
  using namespace PropertyKey;
  const bool nulls = (flags & kWriteNulls) != 0;
  const bool compact = (flags & kCompact) != 0;
  auto set = [mask](Int32 id) { return (mask >> id & 1) != 0; };
  // The common rule for a property: when set, its value is written, otherwise a null or nothing.
  // `write` receives the key, so it may also open an object or add further keys.
  auto entry = [&](Int32 id, UInt16 key, auto write) {
    if (set(id))
      write(Key(key));
    else if (nulls)
      w.PutNull(Key(key));
  };
  // The SimpleTextStyle:: qualification turns off virtual dispatch, here and below, so the style's
  // own stored values are written and not ones an override would resolve through parents. The name
  // has no bit in the mask and is written whenever it is not empty.
  if (own.SimpleTextStyle::GetName().Size() != 0) w.Put(Key(kName), own.SimpleTextStyle::GetName());
  entry(TextProp::kFontSize, kFontSize, [&](StringRef k) { w.Put(k, own.SimpleTextStyle::GetFontSize()); });
  entry(TextProp::kTextBorder, kTextBorder, [&](StringRef k) {
    w.StartObject(k);
    own.SimpleTextStyle::GetTextBorder()->SerializeProperties(w, nulls);
    w.EndObject();
  });
  entry(TextProp::kFontFace, kFontFamily, [&](StringRef k) { w.Put(k, own.SimpleTextStyle::GetFontFace()); });
  entry(TextProp::kUnderlineStyle, kUnderlineStyle, [&](StringRef k) { w.Put(k, own.SimpleTextStyle::GetUnderline()); });
  entry(TextProp::kUnderlineColor, kUnderlineColor,
        [&](StringRef k) { w.Put(k, own.SimpleTextStyle::GetDecorationColor()); });
  entry(TextProp::kSpacingAdjust, kSpacingAdjustment,
        [&](StringRef k) { w.Put(k, own.SimpleTextStyle::GetSpacingAdjust()); });
  entry(TextProp::kColor, kColor, [&](StringRef k) {
    const ColorValue c = own.SimpleTextStyle::GetColor();
    // An automatic colour goes out as a word, which keeps it distinct from an argb number.
    if (c.isAuto)
      w.Put(k, StringRef("auto"));
    else
      w.Put(k, c.argb);
  });
  entry(TextProp::kStrokeColor, kStrokeColor, [&](StringRef k) { w.Put(k, own.SimpleTextStyle::GetStrokeColor()); });
  entry(TextProp::kStrokeWidth, kStrokeWidth, [&](StringRef k) { w.Put(k, own.SimpleTextStyle::GetStrokeWidth()); });
  entry(TextProp::kBackgroundColor, kTextBackgroundColor,
        [&](StringRef k) { w.Put(k, own.SimpleTextStyle::GetBackgroundColor()); });
  entry(TextProp::kXScaling, kXScaling, [&](StringRef k) { w.Put(k, own.SimpleTextStyle::GetXScaling()); });
  entry(TextProp::kLocale, kLocale, [&](StringRef k) { w.Put(k, own.SimpleTextStyle::GetLocale()); });
  entry(TextProp::kVerticalPositionAdjustment, kVerticalPositionAdjustment,
        [&](StringRef k) { w.Put(k, own.SimpleTextStyle::GetVerticalPositionAdjustment()); });
  // Handled outside `entry` because SerializeTextEffects is given no key; only the null case names
  // one here.
  if (set(TextProp::kTextEffects))
    SerializeTextEffects(w, own.SimpleTextStyle::GetTextEffects());
  else if (nulls)
    w.PutNull(StringRef("TextEffects"));
  if (compact) {
    if (set(TextProp::kTextClass)) w.Put(Key(kTextClass), own.SimpleTextStyle::GetTextClass());
    // The compact form ends here without the separate keys below. The flag word takes their place
    // if at least one flag property is set; 0x95DB is the same set of ids as in ResolvedFlagWord.
    if ((mask & 0x95DB) != 0) w.Put(StringRef(), own.SimpleTextStyle::GetFlags());
    return;
  }
  entry(TextProp::kFlowDirection, kFlowDirection,
        [&](StringRef k) { w.Put(k, own.SimpleTextStyle::GetFlowDirection()); });
  auto flag = [&](Int32 id, UInt16 key, bool value) { entry(id, key, [&](StringRef k) { w.Put(k, value); }); };
  flag(TextProp::kBold, kBold, own.SimpleTextStyle::GetBold());
  entry(TextProp::kTextClass, kTextClass, [&](StringRef k) { w.Put(k, own.SimpleTextStyle::GetTextClass()); });
  flag(TextProp::kItalic, kItalic, own.SimpleTextStyle::GetItalic());
  // One bit governs both caps keys, so a style with only small caps also writes a false for all
  // caps. The script, strike and ligature keys are grouped in the same way.
  flag(TextProp::kCaps, kAllCaps, own.SimpleTextStyle::GetAllCaps());
  flag(TextProp::kCaps, kSmallCaps, own.SimpleTextStyle::GetSmallCaps());
  flag(TextProp::kScript, kSuperscript, own.SimpleTextStyle::GetSuperscript());
  flag(TextProp::kScript, kSubscript, own.SimpleTextStyle::GetSubscript());
  flag(TextProp::kStrike, kStrikethrough, own.SimpleTextStyle::GetStrikeout());
  flag(TextProp::kStrike, kDoubleStrikethrough, own.SimpleTextStyle::GetDoubleStrikeout());
  flag(TextProp::kKerning, kKerning, own.SimpleTextStyle::GetKerning());
  flag(TextProp::kLigatures, kStandardLigatures, own.SimpleTextStyle::GetStandardLigatures());
  flag(TextProp::kLigatures, kContextualLigatures, own.SimpleTextStyle::GetContextualLigatures());
  flag(TextProp::kLigatures, kHistoricalLigatures, own.SimpleTextStyle::GetHistoricalLigatures());
  flag(TextProp::kLigatures, kDiscretionaryLigatures, own.SimpleTextStyle::GetDiscretionaryLigatures());
  flag(TextProp::kRightToLeft, kRightToLeft, own.SimpleTextStyle::GetRightToLeft());
  flag(TextProp::kContextualAlternates, kContextualAlternatives, own.SimpleTextStyle::GetContextualAlternates());
}

}  // namespace

void InheritableStyleBase::SerializeBases(KeyValueSerializerBase& w, UInt32 flags, UInt32& budget) const {
  // Without parents the key is left out, unless nulls are wanted, in which case an empty array is
  // written.
  if (m_parents.IsEmpty() && (flags & kWriteNulls) == 0) return;
  w.StartArray(Key(PropertyKey::kBases));
  for (const InheritableStyleBase* parent : m_parents) {
    const iTextStyle* view = parent->GetTextStyleView();
    // A named parent is written by its name alone, so its values enter neither the output nor the
    // hash of this style.
    if (view->GetName().Size() != 0) {
      w.Put(StringRef(), view->GetName());
    } else if (budget == 0) {
      // Unnamed parents nest inline; past the budget only their place is kept.
      w.PutNull(StringRef());
    } else {
      // The budget is shared by reference through all nesting. With 2 left and three unnamed
      // parents, the first of which has an unnamed parent itself, those two use it up and the
      // second and third parents become nulls.
      --budget;
      w.StartObject(StringRef());
      // An inline parent has no name to be looked up by, so its kind is written with it.
      w.Put(StringRef("Type"), StringRef(view->AsParagraphStyle() != nullptr ? "PStyle" : "TStyle"));
      // With flags 0, nested parents use the separate keys and no nulls, even inside a compact
      // hash.
      parent->SerializeAt(w, 0, budget);
      w.EndObject();
    }
  }
  w.EndArray();
}

void InheritableTextStyle::SerializeAt(KeyValueSerializerBase& w, UInt32 flags, UInt32& budget) const {
  SerializeBases(w, flags & kWriteNulls, budget);
  SerializeSetTextProperties(w, *this, m_setMask, flags);
}

// Hashes the bases and the set properties in compact form and without nulls, so an unset property
// adds nothing. The fresh budget bounds how many unnamed parents are hashed inline.
UInt32 InheritableTextStyle::GetHash() const {
  HashingTreeSerializer h(1);
  UInt32 budget = kMaxInlineParents;
  SerializeBases(h, 0, budget);
  SerializeSetTextProperties(h, *this, m_setMask, kCompact);
  // Comes before the hash is read, so that what it writes is counted too.
  h.WriteResources();
  return h.GetHash();
}

void InheritableParagraphStyle::SerializeAt(KeyValueSerializerBase& w, UInt32 flags, UInt32& budget) const {
  using namespace PropertyKey;
  SerializeBases(w, flags & kWriteNulls, budget);
  // One mask covers text and paragraph properties: the helper picks out the text ids, and the
  // entries below test the paragraph ids.
  SerializeSetTextProperties(w, GetTextStyle(), m_setMask, flags);
  const bool nulls = (flags & kWriteNulls) != 0;
  auto set = [this](Int32 id) { return IsPropertySetHere(id); };
  auto entry = [&](Int32 id, UInt16 key, auto write) {
    if (set(id))
      write(Key(key));
    else if (nulls)
      w.PutNull(Key(key));
  };
  const SimpleParagraphStyle& own = *this;
  if ((flags & kCompact) != 0) {
    // Ids 27, 30, 31, 37 to 43, 51 and 52; 0x7F is seven bits, moved up by 37. The shifts need
    // UInt64 because ids above 31 do not fit in 32 bits. If one of them is set, the packed
    // paragraph flags go out as a single number.
    const UInt64 flagIds = (UInt64(1) << 27) | (UInt64(1) << 30) | (UInt64(1) << 31) | (UInt64(0x7F) << 37) |
                           (UInt64(1) << 51) | (UInt64(1) << 52);
    if ((m_setMask & flagIds) != 0) w.Put(StringRef(), own.GetParagraphFlags());
  } else {
    entry(ParaProp::kDisplayRtl, kDisplayRtl, [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetDisplayRtl()); });
    entry(ParaProp::kKeepWithNext, kKeepWithNext,
          [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetKeepWithNext()); });
    entry(ParaProp::kPageBreakBefore, kPageBreakBefore,
          [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetPageBreakBefore()); });
    entry(ParaProp::kKeepLinesTogether, kKeepLinesTogether,
          [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetKeepLinesTogether()); });
    entry(ParaProp::kShouldSkipLineNumbering, kShouldSkipLineNumbering,
          [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetShouldSkipLineNumbering()); });
    entry(ParaProp::kSuppressAutoHyphens, kSuppressAutoHyphens,
          [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetSuppressAutoHyphens()); });
  }
  entry(ParaProp::kBackground, kBackground,
        [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetParagraphBackground()); });
  entry(ParaProp::kSpaceAfter, kSpaceAfter, [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetSpaceAfter()); });
  entry(ParaProp::kSpaceAfterAuto, kSpaceAfterAuto,
        [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetSpaceAfterAuto()); });
  // One bit stands for lines and percent, so both are written together; in the null case only the
  // first key appears. The space before works the same way.
  entry(ParaProp::kSpaceAfterAlt, kSpaceAfterLines, [&](StringRef k) {
    w.Put(k, own.SimpleParagraphStyle::GetSpaceAfterLines());
    w.Put(Key(kSpaceAfterPercent), own.SimpleParagraphStyle::GetSpaceAfterPercent());
  });
  entry(ParaProp::kSpaceBefore, kSpaceBefore,
        [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetSpaceBefore()); });
  entry(ParaProp::kSpaceBeforeAuto, kSpaceBeforeAuto,
        [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetSpaceBeforeAuto()); });
  entry(ParaProp::kSpaceBeforeAlt, kSpaceBeforeLines, [&](StringRef k) {
    w.Put(k, own.SimpleParagraphStyle::GetSpaceBeforeLines());
    w.Put(Key(kSpaceBeforePercent), own.SimpleParagraphStyle::GetSpaceBeforePercent());
  });
  entry(ParaProp::kLineBreakingRule, kLineBreakingRule,
        [&](StringRef k) { w.Put(k, static_cast<Int32>(own.SimpleParagraphStyle::GetLineBreakingRule())); });
  entry(ParaProp::kJustification, kJustification,
        [&](StringRef k) { w.Put(k, static_cast<Int32>(own.SimpleParagraphStyle::GetJustification())); });
  entry(ParaProp::kBorders, kBorders, [&](StringRef k) {
    w.StartObject(k);
    // The borders write their defaults exactly when the style writes nulls.
    own.SimpleParagraphStyle::GetBorders()->SerializeProperties(w, nulls);
    w.EndObject();
  });
  entry(ParaProp::kDefaultTabStop, kDefaultTabStop,
        [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetDefaultTabStop()); });
  entry(ParaProp::kSpacesPerTab, kSpacesPerTab,
        [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetSpacesPerTab()); });
  entry(ParaProp::kStackingDirection, 87,
        [&](StringRef k) { w.Put(k, static_cast<Int32>(own.SimpleParagraphStyle::GetStackingDirection())); });
  entry(ParaProp::kLineHeightMultiple, kLineHeightMultiple,
        [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetLineHeightMultiple()); });
  // The exact height, the minimum height and the mode share one bit, so a reader gets all three or
  // none of the values.
  entry(ParaProp::kLineHeight, kLineHeightExactly, [&](StringRef k) {
    w.Put(k, own.SimpleParagraphStyle::GetLineHeightExactly());
    w.Put(Key(kLineHeightAtLeast), own.SimpleParagraphStyle::GetLineHeightAtLeast());
    w.Put(Key(kLineHeightMode), own.SimpleParagraphStyle::GetLineHeightMode());
  });
  entry(ParaProp::kStartIndent, kStartIndent,
        [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetStartIndent()); });
  entry(ParaProp::kEndIndent, kEndIndent, [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetEndIndent()); });
  entry(ParaProp::kTextIndent, kTextIndent, [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetTextIndent()); });
  entry(ParaProp::kTextIndentChar, kTextIndentChar,
        [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetTextIndentChar()); });
  entry(ParaProp::kTabStops, kTabStops, [&](StringRef k) {
    w.StartArray(k);
    // The tabs keep their list order, each as an object without a key, and receive the flags
    // unchanged, the compact bit included.
    for (const Tab& tab : own.SimpleParagraphStyle::GetTabStops()) {
      w.StartObject(StringRef());
      tab.Serialize(w, flags);
      w.EndObject();
    }
    w.EndArray();
  });
  entry(ParaProp::kOrphanLineLimit, kOrphanLineLimit,
        [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetOrphanLineLimit()); });
  entry(ParaProp::kWidowLineLimit, kWidowLineLimit,
        [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetWidowLineLimit()); });
  entry(ParaProp::kOutlineLevel, kOutlineLevel,
        [&](StringRef k) { w.Put(k, own.SimpleParagraphStyle::GetOutlineLevel()); });
}

UInt32 InheritableParagraphStyle::GetHash() const {
  HashingTreeSerializer h(1);
  UInt32 budget = kMaxInlineParents;
  // kCompact is the only flag, so nulls are off and unset properties leave the hash alone. Going
  // through SerializeAt keeps the hash in step with what is serialized: bases first, then text,
  // then paragraph properties.
  SerializeAt(h, kCompact, budget);
  h.WriteResources();
  return h.GetHash();
}

}  // namespace Layout
}  // namespace kyv
