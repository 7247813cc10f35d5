/*
 * Records insertions, deletions, moves and property changes per content element, and lets each
 * record say how its text is styled, when it is hidden and how it is written out. The manager maps
 * an element to three slots, chosen from the kind of change, and owns the records in them, so the
 * pointers it hands out last only until the slot is replaced, removed or moved. A property change
 * is gathered in steps: the element is snapshotted before and after the edit, the two records are
 * reduced to their differences, and a change is stored only if something remains.
 */
#include "Layout/FlowDocument/SimpleTrackChangesManager.h"

#include "Common/BinaryKeyValueSerializer.h"
#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"

namespace kyv {
namespace Layout {

namespace {
// Records use the properties' names as keys, as the element records do.
StringRef Key(UInt16 id) { return GetPropertyName(id); }
// Property identifiers; Key turns them into names before they reach a writer.
constexpr UInt16 kAuthorKey = 168;
constexpr UInt16 kDateKey = 169;
constexpr UInt16 kTypeKey = 1;
constexpr UInt16 kListInfoKey = 124;
constexpr UInt16 kPrePostKey = 199;

// Each change owns its records through a unique_ptr, so a copied change needs new ones, built here
// from the source's bytes. A missing record stays missing.
std::unique_ptr<BinaryKeyValueSerializer> CopyRecord(const BinaryKeyValueSerializer* r) {
  if (r == nullptr) return nullptr;
  const StringRef bytes = r->GetBytes();
  return std::make_unique<BinaryKeyValueSerializer>(bytes.Data(), bytes.Size());
}
}  // namespace

void iTrackedChange::Serialize(KeyValueSerializerBase& w, UInt32 options) const {
  (void)options;
  const iAuthor* author = GetAuthor();
  // The author is written by name, and a change without one gets an empty name, so the entry is
  // there either way.
  w.Put(Key(kAuthorKey), author != nullptr ? author->GetName() : StringRef(""));
  w.Put(Key(kDateKey), GetDate());
}

void Moved::Serialize(KeyValueSerializerBase& w, UInt32 options) const {
  iTrackedChange::Serialize(w, options);
  // The kind tells a move here from a move away, which share this class.
  w.Put(Key(kTypeKey), static_cast<Int32>(GetType()));
}

// Insertions and moves here are new text: hidden in the view before the
// changes; deletions and moves away in the view after them.
bool Indel::IsHidden(Int32 view) const {
  if (GetType() == kChangeInsertion) return view == 0;
  if (GetType() == kChangeDeletion) return view == 1;
  // Views other than 0 and 1 hide nothing.
  return false;
}

bool Moved::IsHidden(Int32 view) const {
  if (GetType() == kChangeMovedHere) return view == 0;
  if (GetType() == kChangeMovedAway) return view == 1;
  return false;
}

void Indel::ApplyStyle(iTextStyle& style) const {
  if (GetType() == kChangeNone) return;
  // A change without an author still gets a colour, the one for index 0.
  const UInt32 colour = GetAuthor() != nullptr ? GetAuthor()->GetColor() : AuthorColor(0);
  style.SetColor(ColorValue{colour, false});
  if (GetType() == kChangeInsertion) {
    style.SetUnderline(2);
    style.SetDecorationColor(colour);
  } else {
    style.SetStrikeout(true);
  }
}

void Moved::ApplyStyle(iTextStyle& style) const {
  // Moves share one fixed colour, whoever made them, unlike insertions and deletions.
  style.SetColor(ColorValue{kMoveColor, false});
  if (GetType() == kChangeMovedAway) {
    // Single and double strike are separate flags, so the single one is cleared to leave only the
    // double.
    style.SetStrikeout(false);
    style.SetDoubleStrikeout(true);
  } else {
    style.SetUnderline(8);
  }
}

// ---- Property changes ----

ModifiedProps::ModifiedProps(Int64 date, const iAuthor* author, SimpleTrackChangesManager* manager,
                             iContentElement* element)
    : TrackedChangeBase(date, author, manager, kChangeProperties), mp_element(element) {}

// The element is passed in rather than taken from `other`, because the copy usually belongs to
// another element and must point at that one. Date, author and manager carry over.
ModifiedProps::ModifiedProps(const ModifiedProps& other, iContentElement* element)
    : TrackedChangeBase(other.GetDate(), other.GetAuthor(), other.GetManager(), kChangeProperties),
      mp_element(element) {
  if (other.m_list_info) m_list_info = std::make_unique<ListItemInfo>(*other.m_list_info);
  m_before = CopyRecord(other.m_before.get());
  m_after = CopyRecord(other.m_after.get());
}

ModifiedProps::~ModifiedProps() = default;

// Takes ownership of both records and drops the earlier ones. Serialize writes them only as a
// pair, so with one of them null neither is written.
void ModifiedProps::SetSavedProperties(std::unique_ptr<BinaryKeyValueSerializer> before,
                                       std::unique_ptr<BinaryKeyValueSerializer> after) {
  m_before = std::move(before);
  m_after = std::move(after);
}

void ModifiedProps::Serialize(KeyValueSerializerBase& w, UInt32 options) const {
  iTrackedChange::Serialize(w, options);
  // Bit 0 of `options` asks for defaults too: with options 1 a missing list info or record pair is
  // written as null, with options 0 it is left out.
  const bool defaults = (options & 1) != 0;
  if (m_list_info) {
    w.StartObject(Key(kListInfoKey));
    if (m_list_info->list != nullptr) w.Put(Key(125), m_list_info->list->GetId());
    w.Put(Key(126), m_list_info->level);
    if (m_list_info->restart || defaults) w.Put(Key(133), m_list_info->restart);
    w.EndObject();
  } else if (defaults) {
    w.PutNull(Key(kListInfoKey));
  }
  if (m_before && m_after) {
    w.StartArray(Key(kPrePostKey));
    const StringRef a = m_before->GetBytes(), b = m_after->GetBytes();
    // Order tells the two apart: before first, after second.
    w.PutBytes(StringRef(), a.Data(), a.Size());
    w.PutBytes(StringRef(), b.Data(), b.Size());
    w.EndArray();
  } else if (defaults) {
    w.PutNull(Key(kPrePostKey));
  }
}

ModifiedProps* iTrackChangesManager::AddPropertyChange(iContentElement* e, const iAuthor* author, Int64 date) {
  // The cast relies on AddChange building a ModifiedProps for this kind; a null result passes
  // through.
  return static_cast<ModifiedProps*>(AddChange(kChangeProperties, e, author, date));
}

ModifiedProps* iTrackChangesManager::AddPropertyChange(iContentElement* e, const iAuthor* author, Int64 date,
                                                       PropertyChangeSnapshot& state) {
  // This must come before the records are moved out, as it also trims them to their differences.
  // When nothing differs, no change is added and one stored earlier stays as it was.
  if (IsEmptyPropertyChange(state)) return nullptr;
  ModifiedProps* change = AddPropertyChange(e, author, date);
  if (change != nullptr) change->SetSavedProperties(std::move(state.first), std::move(state.second));
  return change;
}

// Mode 1 fills the first record, any other mode the second. Only the last element of the stack is
// written; with an empty stack the record is left empty.
void SnapshotInnermostElement(PropertyChangeSnapshot& state, const std::vector<iContentElement*>& stack) {
  BinaryKeyValueSerializer* into = nullptr;
  if (state.mode == 1) {
    if (!state.first) state.first = std::make_unique<BinaryKeyValueSerializer>();
    state.first->Reset();
    into = state.first.get();
  } else {
    state.second = std::make_unique<BinaryKeyValueSerializer>();
    into = state.second.get();
  }
  if (!stack.empty() && stack.back() != nullptr) SerializeElement(*stack.back(), *into, 0);
}

// Not a plain query: in mode 3 with both records present it reduces them in place, so they are
// altered even when the answer is false. In any other state it answers false and touches nothing.
bool IsEmptyPropertyChange(PropertyChangeSnapshot& state) {
  if (state.mode != 3 || !state.first || !state.second) return false;
  BinaryKeyValueSerializer::ReduceToDifferences(*state.first, *state.second);
  return state.first->GetBytes().IsEmpty();
}

// ---- The manager ----

SimpleTrackChangesManager::SimpleTrackChangesManager(SimpleFlowDocument* doc) : mp_doc(doc) {
  if (mp_doc != nullptr) mp_doc->AddResourceListener(this);
}

SimpleTrackChangesManager::~SimpleTrackChangesManager() {
  // The document is used here, so it has to outlive the manager.
  if (mp_doc != nullptr) mp_doc->RemoveResourceListener(this);
}

// Kinds that share a slot replace each other: storing a move here drops an insertion on the same
// element, while a deletion or a property change can stand beside it.
int SimpleTrackChangesManager::PlaceOf(UInt8 kind) {
  switch (kind) {
    case kChangeDeletion:
    case kChangeMovedAway: return 1;
    case kChangeProperties: return 2;
    default: return 0;
  }
}

// Null means the element has no entry. A null element is never stored, so it is simply not found.
const SimpleTrackChangesManager::Places* SimpleTrackChangesManager::Find(const iContentElement* e) const {
  auto it = m_changes.find(e);
  return it == m_changes.end() ? nullptr : &it->second;
}

iTrackedChange* SimpleTrackChangesManager::GetInsertion(const iContentElement* e) const {
  const Places* p = Find(e);
  return p != nullptr ? p->slot[0].get() : nullptr;
}

iTrackedChange* SimpleTrackChangesManager::GetDeletion(const iContentElement* e) const {
  const Places* p = Find(e);
  return p != nullptr ? p->slot[1].get() : nullptr;
}

ModifiedProps* SimpleTrackChangesManager::GetPropertyChange(const iContentElement* e) const {
  const Places* p = Find(e);
  // Slot 2 receives only changes of type kChangeProperties, which the cast depends on.
  return p != nullptr ? static_cast<ModifiedProps*>(p->slot[2].get()) : nullptr;
}

iTrackedChange* SimpleTrackChangesManager::GetChange(const iContentElement* e) const {
  // On an element both inserted and deleted, the deletion wins.
  if (iTrackedChange* d = GetDeletion(e)) return d;
  return GetInsertion(e);
}

iTrackedChange* SimpleTrackChangesManager::GetAnyChange(const iContentElement* e) const {
  if (iTrackedChange* c = GetChange(e)) return c;
  return GetPropertyChange(e);
}

bool SimpleTrackChangesManager::IsUnchangedOrInsertedBy(const iContentElement* e, const iAuthor* author) const {
  const Places* p = Find(e);
  // Without an author the question is whether there are no changes at all. With one, an insertion
  // by that same author object must be the only change; a move here does not count.
  if (author == nullptr) return p == nullptr || p->Empty();
  if (p == nullptr || p->slot[1] || p->slot[2] || !p->slot[0]) return false;
  return p->slot[0]->GetType() == kChangeInsertion && p->slot[0]->GetAuthor() == author;
}

// Takes ownership, replaces whatever held the slot for this kind and returns the stored change,
// still owned by the manager.
iTrackedChange* SimpleTrackChangesManager::StoreChange(iContentElement* e, std::unique_ptr<iTrackedChange> change) {
  if (e == nullptr || !change) return nullptr;
  e->SetFlags(ElementFlag::kChanged);
  // A list item's numbers count with its changes.
  if (IsA(e, ElementKind::kParagraph)) {
    if (ListItemInfo* info = static_cast<SimpleParagraph*>(e)->GetListItemInfo()) {
      if (info->list != nullptr) info->list->SetDirty();
    }
  }
  std::unique_ptr<iTrackedChange>& place = m_changes[e].slot[PlaceOf(change->GetType())];
  if (place.get() != change.get()) place = std::move(change);
  else change.release();  // the very change already stored
  return place.get();
}

iTrackedChange* SimpleTrackChangesManager::AddChange(UInt8 kind, iContentElement* e, const iAuthor* author,
                                                     Int64 date) {
  if (e == nullptr) return nullptr;
  std::unique_ptr<iTrackedChange> change;
  if (kind == kChangeMovedAway || kind == kChangeMovedHere) {
    change = std::make_unique<Moved>(date, author, this, kind);
  } else if (kind == kChangeProperties) {
    change = std::make_unique<ModifiedProps>(date, author, this, e);
  } else if (kind == kChangeInsertion || kind == kChangeDeletion) {
    change = std::make_unique<Indel>(date, author, this, kind);
  } else {
    // An unknown kind, kChangeNone included, leaves the element untouched.
    return nullptr;
  }
  return StoreChange(e, std::move(change));
}

void SimpleTrackChangesManager::RemoveChange(iContentElement* e, UInt8 kind) {
  if (e == nullptr) return;
  // A list item's numbers count with its changes: they change too.
  if (IsA(e, ElementKind::kParagraph)) {
    if (ListItemInfo* info = static_cast<SimpleParagraph*>(e)->GetListItemInfo()) {
      if (info->list != nullptr) info->list->SetDirty();
    }
  }
  auto it = m_changes.find(e);
  // kChangeNone stands for all kinds here and drops the whole entry.
  if (kind == kChangeNone) {
    if (it != m_changes.end()) m_changes.erase(it);
    return;
  }
  e->SetFlags(ElementFlag::kChanged);
  if (it == m_changes.end()) return;
  it->second.slot[PlaceOf(kind)].reset();
  // Entries without changes are not kept. With an insertion and a property change, removing the
  // insertion empties slot 0 and keeps the entry; removing the property change as well erases it.
  if (it->second.Empty()) m_changes.erase(it);
}

std::vector<iTrackedChange*> SimpleTrackChangesManager::GetChanges(const iContentElement* e) const {
  std::vector<iTrackedChange*> out;
  const Places* p = Find(e);
  if (p == nullptr) return out;
  // Deletion, insertion, then properties: the same precedence as GetAnyChange, whose result is
  // therefore the first item.
  for (const int i : {1, 0, 2}) {
    if (p->slot[i]) out.push_back(p->slot[i].get());
  }
  return out;
}

// The target ends up with exactly the source's changes and loses its own. If the target holds an
// insertion and the source a deletion and a property change, the target is left with the latter
// two and the source with none.
void SimpleTrackChangesManager::MoveChanges(iContentElement* target, iContentElement* source) {
  if (target == nullptr || source == nullptr || target == source) return;
  target->SetFlags(ElementFlag::kChanged);
  source->SetFlags(ElementFlag::kChanged);
  auto src = m_changes.find(source);
  if (src == m_changes.end()) {
    // A source without changes clears the target too.
    m_changes.erase(target);
    return;
  }
  Places& t = m_changes[target];  // map insertion keeps `src` valid
  Places& s = src->second;
  t.slot[2].reset();
  // A property change points at its element, so it is rebuilt for the target instead of being
  // swapped over.
  if (s.slot[2]) t.slot[2] = std::make_unique<ModifiedProps>(static_cast<const ModifiedProps&>(*s.slot[2]), target);
  std::swap(t.slot[0], s.slot[0]);
  std::swap(t.slot[1], s.slot[1]);
  // After the swaps this entry holds the target's old changes, which are destroyed with it.
  m_changes.erase(src);
  auto again = m_changes.find(target);
  if (again != m_changes.end() && again->second.Empty()) m_changes.erase(again);
}

void SimpleTrackChangesManager::OnElementCopied(const iContentElement* source, iContentElement* copy) {
  if (source == nullptr || copy == nullptr || source == copy) return;
  if (const iTrackedChange* c = GetChange(source)) AddChange(c->GetType(), copy, c->GetAuthor(), c->GetDate());
  if (const ModifiedProps* p = GetPropertyChange(source)) {
    // The copying constructor ties the new record to `copy` and gives it its own saved properties.
    StoreChange(copy, std::make_unique<ModifiedProps>(*p, copy));
  }
}

}  // namespace Layout
}  // namespace kyv
