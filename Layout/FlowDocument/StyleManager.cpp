/*
 * Turns style values into numbered handles and keeps equal values in one shared object. The first
 * write on a text or paragraph handle reaches BeginEdit, which settles the handle that was edited
 * before it and then lends the store's scratch object to the new one. Settling means finding an
 * equal value among the recent ones or in the hash table, or else adding the scratch there.
 * Inheritable styles take another route: they are copied with their ancestors, parents first, and
 * an edit swaps the handle's node for another. The manager's methods put names, defaults, list
 * styles and font use on top.
 */
#include "Layout/FlowDocument/StyleManager.h"

#include <algorithm>
#include <typeinfo>

#include "Common/HashingSerializer.h"
#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/InheritableStyle.h"
#include "Layout/FlowDocument/LayoutException.h"

namespace kyv {
namespace Layout {

// ---- References ----

namespace detail {

// Each specialisation maps the reference operations onto the virtual calls of one style kind, so
// the code using them needs no knowledge of the concrete manager. FrugalStyleManager gives the
// text and paragraph counters empty bodies; for list styles the calls change a real count.
template <>
void StyleRefOps<iTextStyle>::AddRef(iStyleManager* m, Int32 id) { m->AddTextStyleRef(id); }
template <>
void StyleRefOps<iTextStyle>::Release(iStyleManager* m, Int32 id) noexcept {
  // Release is noexcept, so an exception that left it would end the program through
  // std::terminate. A failed release is swallowed instead.
  try {
    m->ReleaseTextStyleRef(id);
  } catch (...) {
  }
}
template <>
iTextStyle* StyleRefOps<iTextStyle>::Resolve(iStyleManager* m, Int32 id) { return m->ResolveTextStyle(id); }

template <>
void StyleRefOps<iParagraphStyle>::AddRef(iStyleManager* m, Int32 id) { m->AddParagraphStyleRef(id); }
template <>
void StyleRefOps<iParagraphStyle>::Release(iStyleManager* m, Int32 id) noexcept {
  try {
    m->ReleaseParagraphStyleRef(id);
  } catch (...) {
  }
}
template <>
iParagraphStyle* StyleRefOps<iParagraphStyle>::Resolve(iStyleManager* m, Int32 id) {
  return m->ResolveParagraphStyle(id);
}

template <>
void StyleRefOps<iListStyle>::AddRef(iStyleManager* m, Int32 id) { m->AddListStyleRef(id); }
template <>
void StyleRefOps<iListStyle>::Release(iStyleManager* m, Int32 id) noexcept {
  try {
    // Lowers the entry of this id in m_listCounts; the list style itself stays stored when the
    // count reaches 0.
    m->ReleaseListStyleRef(id);
  } catch (...) {
  }
}
template <>
iListStyle* StyleRefOps<iListStyle>::Resolve(iStyleManager* m, Int32 id) { return m->ResolveListStyle(id); }

}  // namespace detail

// ---- Handles ----

void FrugalTextStyle::BeginEdit() { m_manager->TextStore().BeginEdit(this); }
// The handle classes see FrugalStyleManager as a forward declaration, so these calls into its
// stores cannot be written inside the class bodies.
void FrugalParagraphStyle::BeginEdit() { m_manager->ParagraphStore().BeginEdit(this); }

// ---- Stores ----

namespace {

// The values of a handle or a plain style, when they are exactly of the
// stored kind; a derived style (an inheritable one) is copied through its
// resolved getters instead.
const SimpleTextStyle* StoredValues(const iTextStyle& style, const SimpleTextStyle*) {
  // The pointer is borrowed from the style and must not outlive it. The typeid test accepts the
  // exact class alone: a subclass would pass a dynamic_cast, and copying it as the base class
  // would lose whatever its own getters resolve. Null tells the caller to copy through the
  // getters.
  if (const auto* handle = dynamic_cast<const FrugalTextStyle*>(&style)) return handle->Values().get();
  return typeid(style) == typeid(SimpleTextStyle) ? static_cast<const SimpleTextStyle*>(&style) : nullptr;
}
// The second parameter is there for its type: callers pass a null pointer of the stored class to
// pick the overload.
const SimpleParagraphStyle* StoredValues(const iParagraphStyle& style, const SimpleParagraphStyle*) {
  if (const auto* handle = dynamic_cast<const FrugalParagraphStyle*>(&style)) return handle->Values().get();
  return typeid(style) == typeid(SimpleParagraphStyle) ? static_cast<const SimpleParagraphStyle*>(&style) : nullptr;
}

}  // namespace

// The result only selects a place in m_table. Two different values can have the same hash, so a
// hit has to pass SameValues before anything is shared.
template <typename V, typename H>
UInt32 StyleStore<V, H>::InternHash(const V& values) {
  // The name counts: styles that differ only in their names are kept apart.
  HashingSerializer h(true);
  h.Put(StringRef(), values.GetName());
  h.Put(StringRef(), values.GetHash());
  return h.GetHash();
}

// A specialisation has to be declared before the member would be instantiated, so keep these two
// above the explicit instantiations that end the store code.
template <>
bool StyleStore<SimpleTextStyle, FrugalTextStyle>::SameValues(const SimpleTextStyle& a, const SimpleTextStyle& b) {
  return a.IsIdentical(b);
}
template <>
bool StyleStore<SimpleParagraphStyle, FrugalParagraphStyle>::SameValues(const SimpleParagraphStyle& a,
                                                                         const SimpleParagraphStyle& b) {
  return a.IsIdenticalParagraph(b);
}

// Ids are positions in m_handles, and nothing is removed from that list, so an id stays valid for
// the life of the store. Several handles may hold the same `values`.
template <typename V, typename H>
Int32 StyleStore<V, H>::AddHandle(std::shared_ptr<V> values) {
  const Int32 id = Count();
  // Leaves room for one more handle, so that Count() still fits an Int32 after the push.
  KYV_LAYOUT_ASSERT(id < 0x7FFFFFFF);
  m_handles.push_back(std::make_unique<H>(m_owner, std::move(values)));
  return id;
}

// Looks at no more than kRecent values and computes no hash. The result points into m_recent, so
// it has to be used before the next Remember overwrites a slot.
template <typename V, typename H>
const std::shared_ptr<V>* StyleStore<V, H>::Recent(const V& values) const {
  for (const std::shared_ptr<V>& recent : m_recent)
    if (recent && SameValues(*recent, values)) return &recent;
  return nullptr;
}

template <typename V, typename H>
void StyleStore<V, H>::Remember(const std::shared_ptr<V>& values) {
  // The slots form a ring: with four of them, the fifth value remembered replaces the first. A hit
  // in Recent does not move its entry, so values leave in the order they came in.
  m_recent[m_recent_next] = values;
  m_recent_next = (m_recent_next + 1) % kRecent;
}

// Returns a new handle on each call, even for known values: two calls with equal styles on an
// empty store give ids 0 and 1 over one values object. The cheap comparison with the recent values
// comes first, then the hash table, and a copy is made only when both fail.
template <typename V, typename H>
Int32 StyleStore<V, H>::Intern(const V& values) {
  if (const std::shared_ptr<V>* recent = Recent(values)) return AddHandle(*recent);
  const UInt32 hash = InternHash(values);
  auto found = m_table.find(hash);
  if (found != m_table.end() && SameValues(*found->second, values)) {
    Remember(found->second);
    return AddHandle(found->second);
  }
  auto copy = std::make_shared<V>(values);
  // On a collision the entry already in the table stays.
  if (found == m_table.end()) m_table.emplace(hash, copy);
  // Remember takes its own reference, so it has to run before the move on the next line empties
  // `copy`.
  Remember(copy);
  return AddHandle(std::move(copy));
}

// Sharing the pointer is right only for settled values of this same store. A handle of another
// manager, or the one now under edit, has its values interned by comparison and copy instead, so
// later writes to it do not show through the new handle.
template <typename V, typename H>
Int32 StyleStore<V, H>::Share(const H& handle) {
  // The handle being edited holds the scratch, which changes still.
  if (handle.m_manager != m_owner || handle.m_values == m_scratch) return Intern(*handle.m_values);
  return AddHandle(handle.m_values);
}

// The new handle starts on the shared prototype and is opened for editing at once, which copies
// the prototype into the scratch before the caller can write. Opening it also settles the handle
// that was being edited.
template <typename V, typename H>
Int32 StyleStore<V, H>::CreateEmpty() {
  const Int32 id = AddHandle(m_prototype);
  BeginEdit(m_handles.back().get());
  return id;
}

// Makes `handle` the one writable handle of the store. Say handles 0 and 1 share bold values: a
// write to 1 copies them into the scratch, and 0 is unaffected. A later write to 0 settles 1
// first, which puts the scratch into the table and makes a new scratch for 0. If 0 then ends up
// equal to 1, the next change of handle finds that value among the recent ones, and 0 shares it.
template <typename V, typename H>
void StyleStore<V, H>::BeginEdit(H* handle) {
  // The handle already holds the scratch. A run of setters on one handle therefore costs one copy,
  // and its values are hashed only when another handle takes over.
  if (handle == m_current) return;
  if (m_current != nullptr) {
    if (const std::shared_ptr<V>* recent = Recent(*m_scratch)) {
      // An equal value is stored already, so the old handle shares it. No handle holds the scratch
      // any more, and it can be refilled below.
      m_current->m_values = *recent;  // the scratch stays the scratch
    } else {
      const UInt32 hash = InternHash(*m_scratch);
      auto found = m_table.find(hash);
      if (found != m_table.end() && SameValues(*found->second, *m_scratch)) {
        m_current->m_values = found->second;  // the scratch stays the scratch
        Remember(found->second);
      } else {
        // The scratch object itself becomes the stored value, without a copy. The assignment gives
        // the slot to the new value even if a different one with the same hash was there; handles
        // holding that other value keep it through their own pointers.
        m_table[hash] = m_scratch;
        Remember(m_scratch);
        // The old scratch is now a settled value that other handles may come to share, so the next
        // edit needs an object of its own.
        m_scratch = std::make_shared<V>();
      }
    }
  }
  *m_scratch = *handle->m_values;
  // The copy above has to come first: it reads the handle's old values, which this line lets go.
  // From here the handle and m_scratch name the same object, and writes through the handle change
  // it in place.
  handle->m_values = m_scratch;
  m_current = handle;
}

template <typename V, typename H>
H* StyleStore<V, H>::Resolve(Int32 id) const {
  // Identifiers come only from this store; one it never gave out is refused
  // rather than read past the list.
  KYV_LAYOUT_ASSERT(id >= 0 && id < Count());
  return m_handles[static_cast<size_t>(id)].get();
}

// The member templates are defined in this file, so other files can link only to the kinds
// instantiated here. A further kind needs a line here and its own SameValues.
template class StyleStore<SimpleTextStyle, FrugalTextStyle>;
template class StyleStore<SimpleParagraphStyle, FrugalParagraphStyle>;

// ---- Interned inheritable styles ----

InternedInheritableStyle::InternedInheritableStyle(std::unique_ptr<iTextStyle> values)
    : m_values(std::move(values)), m_inheritable(m_values->GetInheritable()) {
  // The initialiser has already called through `values`, so it must not be null; this check covers
  // a style that has no inheritable side.
  KYV_LAYOUT_ASSERT(m_inheritable != nullptr);
}

InternedInheritableStyle::~InternedInheritableStyle() = default;

namespace {

// A copy of an inheritable text or paragraph style; its parent entries still
// point where the original's do.
std::unique_ptr<iTextStyle> CopyInheritableValues(const InheritableStyleBase& style) {
  // Both casts start from the same text view. Null means that the style is of neither kind; Adopt
  // then records no node for it, and its children lose it as a parent.
  const iTextStyle* view = style.GetTextStyleView();
  if (const auto* paragraph = dynamic_cast<const InheritableParagraphStyle*>(view))
    return std::make_unique<InheritableParagraphStyle>(*paragraph);
  if (const auto* text = dynamic_cast<const InheritableTextStyle*>(view))
    return std::make_unique<InheritableTextStyle>(*text);
  return nullptr;
}

// Gives a copy of the list, because callers loop over it while RetargetParent changes the style's
// own parents.
std::vector<const InheritableStyleBase*> ParentList(const InheritableStyleBase& style) {
  UInt32 count = 0;
  const InheritableStyleBase* const* parents = style.GetParents(&count);
  return std::vector<const InheritableStyleBase*>(parents, parents + count);
}

}  // namespace

// Committed nodes are held by m_table as well as by handles and children, so they go when the
// table is cleared; m_byStyle has weak references and keeps nothing alive.
InheritableStyleStore::~InheritableStyleStore() {
  // Chains are at most kMaxDepth long, so releasing one recurses no deeper.
  m_handles.clear();
  m_byStyle.clear();
  m_table.clear();
}

std::shared_ptr<InheritableStyleStore::Node> InheritableStyleStore::Known(const InheritableStyleBase* style) const {
  // By address only: `style` may be a caller's style that no longer exists.
  auto found = m_byStyle.find(style);
  return found != m_byStyle.end() ? found->second.lock() : nullptr;
}

// Must run before HashOf and Commit, which rely on the parents being interned nodes. The depth is
// one more than the deepest parent kept: parents of depth 1 and 3 give 4. A parent already at
// kMaxDepth is dropped, since this node would go past the limit.
void InheritableStyleStore::SettleParents(Node& node) {
  InheritableStyleBase& style = *node.m_inheritable;
  std::vector<std::shared_ptr<const Node>> refs;
  Int32 depth = 1;
  for (const InheritableStyleBase* listed : ParentList(style)) {
    std::shared_ptr<Node> parent = Known(listed);
    if (!parent || parent->m_depth >= InheritableStyleBase::kMaxDepth) {
      style.RetargetParent(listed, nullptr);
      continue;
    }
    depth = std::max(depth, parent->m_depth + 1);
    if (std::find(refs.begin(), refs.end(), parent) == refs.end()) refs.push_back(std::move(parent));
  }
  // The base style is looked up apart from the parent list, so it is checked on its own as well;
  // an unknown one would be a pointer to an object that this store does not hold.
  if (const InheritableStyleBase* base = style.GetBaseStyle(0); base != nullptr && !Known(base))
    style.RetargetParent(base, nullptr);
  node.m_parentRefs = std::move(refs);
  node.m_depth = depth;
}

UInt32 InheritableStyleStore::HashOf(const Node& node) const {
  // The values, then the identities of the parents: equal values under
  // different parents are different styles.
  HashingSerializer h(true);
  h.Put(StringRef(), static_cast<UInt32>(node.IsParagraph() ? 1 : 0));
  h.Put(StringRef(), node.Values().GetHash());
  auto identity = [this, &h](const InheritableStyleBase* style) {
    const std::shared_ptr<Node> known = Known(style);
    // Serial numbers start at 1, so 0 stands for a style that is absent or unknown. The 64-bit
    // number is fed as two halves: serial 5 goes in as 5, then 0.
    const UInt64 serial = known ? known->m_serial : 0;
    h.Put(StringRef(), static_cast<UInt32>(serial));
    h.Put(StringRef(), static_cast<UInt32>(serial >> 32));
  };
  for (const InheritableStyleBase* parent : ParentList(node.Inheritable())) identity(parent);
  identity(node.Inheritable().GetBaseStyle(0));
  return h.GetHash();
}

bool InheritableStyleStore::Same(const Node& a, const Node& b) {
  // The kinds have to agree first, because AsParagraphStyle gives null for a text style and the
  // comparison below dereferences it.
  if (a.IsParagraph() != b.IsParagraph()) return false;
  // The identical tests compare the set masks and the parents by identity.
  const bool values = a.IsParagraph() ? a.Values().AsParagraphStyle()->IsIdenticalParagraph(*b.Values().AsParagraphStyle())
                                      : a.Values().IsIdentical(b.Values());
  return values && a.Inheritable().GetBaseStyle(0) == b.Inheritable().GetBaseStyle(0);
}

// Returns the stored twin when there is one, and `fresh` is then discarded, so callers must go on
// with the result and not with what they passed in. The table is a multimap: nodes whose hashes
// collide are kept side by side, and Same tells them apart.
std::shared_ptr<InheritableStyleStore::Node> InheritableStyleStore::Commit(std::shared_ptr<Node> fresh) {
  const UInt32 hash = HashOf(*fresh);
  auto range = m_table.equal_range(hash);
  for (auto it = range.first; it != range.second; ++it)
    if (Same(*it->second, *fresh)) return it->second;
  // Only a node that is really stored gets a serial and an entry in m_byStyle. From then on Known
  // finds it, and other nodes may name it as a parent.
  fresh->m_serial = m_nextSerial++;
  m_table.emplace(hash, fresh);
  m_byStyle[fresh->m_inheritable] = fresh;
  return fresh;
}

// Walks with its own stack instead of recursion. If the root inherits from Left and Right, and
// Left also inherits from Right, the stack grows to root, Left, Right; Right is interned first,
// then Left, then the root finds Right in `done` and is interned last. The last style popped is
// the root, so `result` ends as its node.
std::shared_ptr<InheritableStyleStore::Node> InheritableStyleStore::Adopt(const InheritableStyleBase& root) {
  if (std::shared_ptr<Node> known = Known(&root)) return known;
  // Post-order over the caller's ancestors, iterative and within the lookup
  // caps: a parent is interned before the styles that inherit from it.
  struct Frame {
    const InheritableStyleBase* style;
    UInt32 next;
  };
  std::unordered_map<const InheritableStyleBase*, std::shared_ptr<Node>> done;
  std::vector<Frame> stack;
  stack.push_back(Frame{&root, 0});
  UInt32 visited = 1;
  std::shared_ptr<Node> result;
  while (!stack.empty()) {
    UInt32 count = 0;
    const InheritableStyleBase* const* parents = stack.back().style->GetParents(&count);
    if (stack.back().next < count) {
      const InheritableStyleBase* parent = parents[stack.back().next++];
      if (parent == nullptr || done.count(parent) != 0 || Known(parent)) continue;
      // A parent that is still on the stack would close a cycle, so this link is skipped; the
      // parent has no node yet, and the child's copy loses the entry when it is retargeted.
      if (std::any_of(stack.begin(), stack.end(), [parent](const Frame& f) { return f.style == parent; })) continue;
      if (stack.size() >= static_cast<size_t>(InheritableStyleBase::kMaxDepth) ||
          visited >= InheritableStyleBase::kMaxVisited)
        continue;  // left out, as a lookup would not reach it
      ++visited;
      stack.push_back(Frame{parent, 0});
      continue;
    }
    const InheritableStyleBase* style = stack.back().style;
    stack.pop_back();
    std::shared_ptr<Node> node;
    if (std::unique_ptr<iTextStyle> values = CopyInheritableValues(*style)) {
      node = std::make_shared<Node>(std::move(values));
      node->m_inheritable->SetStyleManager(m_owner);
      // The copy still points at the caller's styles. Each entry is moved to the interned
      // counterpart or dropped, and this has to precede SettleParents, which would discard the
      // caller's addresses as unknown.
      for (const InheritableStyleBase* original : ParentList(*node->m_inheritable)) {
        std::shared_ptr<Node> target = Known(original);
        if (!target) {
          auto found = done.find(original);
          if (found != done.end()) target = found->second;
        }
        node->m_inheritable->RetargetParent(original, target ? &target->Inheritable() : nullptr);
      }
      SettleParents(*node);
      node = Commit(std::move(node));
    }
    // A null node is recorded too, so a style of neither kind is not visited again through another
    // child.
    done[style] = node;
    result = node;
  }
  return result;
}

// The parents of a stored node are interned already, so no retargeting is needed; copying the
// references keeps them alive during the edit. The serial stays 0 until Commit.
std::shared_ptr<InheritableStyleStore::Node> InheritableStyleStore::CopyNode(const Node& node) const {
  auto copy = std::make_shared<Node>(CopyInheritableValues(node.Inheritable()));
  copy->m_parentRefs = node.m_parentRefs;
  copy->m_depth = node.m_depth;
  return copy;
}

Int32 InheritableStyleStore::AddHandle(std::shared_ptr<Node> node) {
  const Int32 id = Count();
  KYV_LAYOUT_ASSERT(id < 0x7FFFFFFF);
  m_handles.push_back(std::move(node));
  return id;
}

// Adds a handle even if the node was known before, so several ids can lead to one node.
Int32 InheritableStyleStore::Intern(const InheritableStyleBase& style) {
  std::shared_ptr<Node> node = Adopt(style);
  return node ? AddHandle(std::move(node)) : -1;
}

// The pointer shows the values of this moment. After an edit of the same id it still leads to the
// old node, so it has to be resolved again to see the change.
const iTextStyle* InheritableStyleStore::Resolve(Int32 id) const {
  KYV_LAYOUT_ASSERT(id >= 0 && id < Count());
  return &m_handles[static_cast<size_t>(id)]->Values();
}

std::shared_ptr<const InheritableStyleStore::Node> InheritableStyleStore::GetNode(Int32 id) const {
  KYV_LAYOUT_ASSERT(id >= 0 && id < Count());
  return m_handles[static_cast<size_t>(id)];
}

std::shared_ptr<InheritableStyleStore::Node> InheritableStyleStore::OpenEdit(Int32 id) const {
  KYV_LAYOUT_ASSERT(id >= 0 && id < Count());
  // Shared values are never written: the change goes to a private copy.
  return CopyNode(*m_handles[static_cast<size_t>(id)]);
}

void InheritableStyleStore::CloseEdit(Int32 id, std::shared_ptr<Node> copy) {
  KYV_LAYOUT_ASSERT(id >= 0 && id < Count());
  // Inheritance ends at this manager's defaults, whatever the change set.
  copy->m_inheritable->SetStyleManager(m_owner);
  SettleParents(*copy);
  // Only this handle moves to the new node. Children hold the old one in m_parentRefs and go on
  // inheriting from it.
  m_handles[static_cast<size_t>(id)] = Commit(std::move(copy));
}

// Shared end of both AddParent forms. A null parent comes from a style that Adopt could not copy
// and counts as a refusal, as does one so deep that the child would pass kMaxDepth.
bool InheritableStyleStore::AddParentNode(Int32 child, const std::shared_ptr<Node>& parent, bool additional,
                                          UInt32 position) {
  KYV_LAYOUT_ASSERT(child >= 0 && child < Count());
  if (!parent || parent->m_depth >= InheritableStyleBase::kMaxDepth) return false;
  // No style inherits from itself, present values or past.
  const Node& own = *m_handles[static_cast<size_t>(child)];
  if (parent->Inheritable().InheritsFrom(&own.Inheritable())) return false;
  bool added = false;
  Edit(child, [&](iTextStyle& values) {
    InheritableStyleBase* style = values.GetInheritable();
    style->AddParent(&parent->Inheritable(), additional, position);
    const std::vector<const InheritableStyleBase*> now = ParentList(*style);
    // The answer is read back from the list, since the style may turn the parent down. This has to
    // happen inside the change, while the private copy is still at hand.
    added = std::find(now.begin(), now.end(), &parent->Inheritable()) != now.end();
  });
  return added;
}

bool InheritableStyleStore::AddParent(Int32 child, Int32 parent, bool additional, UInt32 position) {
  KYV_LAYOUT_ASSERT(parent >= 0 && parent < Count());
  return AddParentNode(child, m_handles[static_cast<size_t>(parent)], additional, position);
}

bool InheritableStyleStore::AddParent(Int32 child, const InheritableStyleBase& parent, bool additional,
                                      UInt32 position) {
  // Checked before Adopt, so that a bad child id is refused before the caller's parent and its
  // ancestors are interned.
  KYV_LAYOUT_ASSERT(child >= 0 && child < Count());
  return AddParentNode(child, Adopt(parent), additional, position);
}

// Matches the parent by identity, using the node that handle `parent` has now. If that handle was
// edited after it was added, the child still inherits from the earlier node, and the result is
// false.
bool InheritableStyleStore::RemoveParent(Int32 child, Int32 parent) {
  KYV_LAYOUT_ASSERT(child >= 0 && child < Count() && parent >= 0 && parent < Count());
  // Held by value, because the edit may replace the entry in m_handles when both ids are the same.
  const std::shared_ptr<Node> target = m_handles[static_cast<size_t>(parent)];
  bool removed = false;
  Edit(child, [&](iTextStyle& values) {
    InheritableStyleBase* style = values.GetInheritable();
    const size_t before = ParentList(*style).size();
    style->RemoveParent(&target->Inheritable());
    removed = ParentList(*style).size() != before;
  });
  return removed;
}

// ---- Iteration ----

namespace {

class FrugalTextStyleIterator : public iStyleManager::iStyleIterator<iTextStyle> {
public:
  using Table = StyleStore<SimpleTextStyle, FrugalTextStyle>::Table;
  // Keeps positions in the store's own table, so the store must outlive it. Besides Intern, the
  // first write to another handle can add an entry, through BeginEdit.
  explicit FrugalTextStyleIterator(const Table& table) : m_at(table.begin()), m_end(table.end()) {}
  // A fresh iterator stands on the first entry as it is.
  void Next() override {
    if (m_at == m_end) return;
    do {
      ++m_at;
    } while (m_at != m_end && !m_at->second);
  }
  const iTextStyle* Get() const override { return m_at != m_end ? m_at->second.get() : nullptr; }
  bool IsValid() const override { return m_at != m_end; }

private:
  Table::const_iterator m_at;
  Table::const_iterator m_end;
};

}  // namespace

// Walks settled values. What the handle under edit holds is in the scratch, and it enters the
// table when the next edit settles it.
std::unique_ptr<iStyleManager::iStyleIterator<iTextStyle>> FrugalStyleManager::IterateTextStyles() const {
  return std::make_unique<FrugalTextStyleIterator>(m_texts.GetTable());
}

// ---- Manager ----

FrugalStyleManager::FrugalStyleManager() : m_paragraphs(this), m_texts(this) {
  // One object serves as both the default text style and the default paragraph style, so these two
  // values show in either.
  m_default.SetFontFace("Arial");
  m_default.SetFontSize(11.0);
}

FrugalStyleManager::~FrugalStyleManager() {
  // References in the name maps call back into this manager: drop them first.
  m_namedParagraphs.clear();
  m_namedTexts.clear();
}

// Tries the cheapest way first: sharing a handle's values, then interning a plain style as it is,
// and last reading a style of another class through its getters. The result is a new handle in
// each case.
StyleRef<iTextStyle> FrugalStyleManager::CreateTextStyle(const iTextStyle& source) {
  if (const auto* handle = dynamic_cast<const FrugalTextStyle*>(&source))
    return StyleRef<iTextStyle>(this, m_texts.Share(*handle));
  if (const SimpleTextStyle* values = StoredValues(source, static_cast<const SimpleTextStyle*>(nullptr)))
    return StyleRef<iTextStyle>(this, m_texts.Intern(*values));
  // The name is set in a step of its own, as it counts in both the hash and the identity of the
  // stored values.
  SimpleTextStyle temp;
  temp.CopyFormatting(source, false);
  temp.SetName(source.GetName());
  return StyleRef<iTextStyle>(this, m_texts.Intern(temp));
}

StyleRef<iTextStyle> FrugalStyleManager::CreateTextStyle() { return StyleRef<iTextStyle>(this, m_texts.CreateEmpty()); }

StyleRef<iParagraphStyle> FrugalStyleManager::CreateParagraphStyle(const iParagraphStyle& source) {
  if (const auto* handle = dynamic_cast<const FrugalParagraphStyle*>(&source))
    return StyleRef<iParagraphStyle>(this, m_paragraphs.Share(*handle));
  if (const SimpleParagraphStyle* values = StoredValues(source, static_cast<const SimpleParagraphStyle*>(nullptr)))
    return StyleRef<iParagraphStyle>(this, m_paragraphs.Intern(*values));
  SimpleParagraphStyle temp;
  temp.CopyParagraphFormatting(source, false);
  temp.SetName(source.GetName());
  return StyleRef<iParagraphStyle>(this, m_paragraphs.Intern(temp));
}

StyleRef<iParagraphStyle> FrugalStyleManager::CreateParagraphStyle() {
  return StyleRef<iParagraphStyle>(this, m_paragraphs.CreateEmpty());
}

// Understands "Default" and numbered names; names given through SetName or the named maps are not
// consulted. Numbers count from 1 in creation order, so "Style 3" is id 2. "Style 0", a number
// above the count, or a missing number gives null.
iParagraphStyle* FrugalStyleManager::FindParagraphStyle(StringRef name) {
  if (name == StringRef("Default")) return &m_default;
  static const StringRef kPrefix("Style ");
  if (name.Size() <= kPrefix.Size() || StringRef(name.Data(), kPrefix.Size()) != kPrefix) return nullptr;
  Int32 number = 0;
  const StringRef digits(name.Data() + kPrefix.Size(), name.Size() - kPrefix.Size());
  if (!digits.ToInt32(&number) || number < 1 || number > GetParagraphStyleCount()) return nullptr;
  return m_paragraphs.Resolve(number - 1);
}

// Only looks: an unknown name gives an empty reference and leaves the map as it is, unlike
// GetNamedTextStyle.
StyleRef<iTextStyle> FrugalStyleManager::LookupTextStyle(StringRef name) {
  auto it = m_namedTexts.find(name.ToStdString());
  return it != m_namedTexts.end() ? it->second : StyleRef<iTextStyle>();
}

StyleRef<iParagraphStyle> FrugalStyleManager::LookupParagraphStyle(StringRef name) {
  auto it = m_namedParagraphs.find(name.ToStdString());
  return it != m_namedParagraphs.end() ? it->second : StyleRef<iParagraphStyle>();
}

StyleRef<iTextStyle> FrugalStyleManager::GetNamedTextStyle(StringRef name) {
  StyleRef<iTextStyle>& entry = m_namedTexts[name.ToStdString()];
  // operator[] has just inserted an empty reference if the name was new, and a missing manager is
  // the sign of that. Later calls with the same name return the same handle, so a change made
  // through one is seen through the others.
  if (entry.GetManager() == nullptr) {
    entry = CreateTextStyle();
    entry.Resolve()->SetName(name);
  }
  return entry;
}

StyleRef<iParagraphStyle> FrugalStyleManager::GetNamedParagraphStyle(StringRef name) {
  StyleRef<iParagraphStyle>& entry = m_namedParagraphs[name.ToStdString()];
  if (entry.GetManager() == nullptr) {
    entry = CreateParagraphStyle();
    entry.Resolve()->SetName(name);
  }
  return entry;
}

// List styles are not interned: equal sources give separate objects and separate ids.
StyleRef<iListStyle> FrugalStyleManager::CreateListStyle(const iListStyle& source) {
  const Int32 id = static_cast<Int32>(m_listStyles.Size());
  m_listStyles.PushBack(std::make_unique<SimpleListStyle>(source));
  // The counter slot has to exist before AddListStyleRef, which raises it by index. Both vectors
  // grow together, so one id fits both.
  m_listCounts.PushBack(0);
  AddListStyleRef(id);
  return StyleRef<iListStyle>(this, id);
}

StyleRef<iListStyle> FrugalStyleManager::CreateListStyle() {
  const Int32 id = static_cast<Int32>(m_listStyles.Size());
  m_listStyles.PushBack(std::make_unique<SimpleListStyle>());
  m_listCounts.PushBack(0);
  AddListStyleRef(id);
  return StyleRef<iListStyle>(this, id);
}

void FrugalStyleManager::SetDefaultParagraphStyle(const iParagraphStyle& style) {
  m_default.iParagraphStyle::CopyFrom(style);
}

// Writes into the same m_default that holds the paragraph defaults. The object is changed in
// place, so pointers handed out by the default getters stay valid and show the new values.
void FrugalStyleManager::SetDefaultTextStyle(const iTextStyle& style) { m_default.iTextStyle::CopyFrom(style); }

void FrugalStyleManager::SerializeStyles(KeyValueSerializerBase& w, UInt32 flags) const {
  w.StartObject(StringRef("DefaultTextStyle"));
  static_cast<const iTextStyle&>(m_default).Serialize(w, flags & 1);
  w.EndObject();
  w.StartObject(StringRef("DefaultParagraphStyle"));
  m_default.Serialize(w, flags & 1);
  w.EndObject();
  // The maps are ordered by name, so the same set of names is written in the same order each time.
  auto named = [&w, flags](const char* key, const auto& styles) {
    if (styles.empty()) return;
    w.StartObject(StringRef(key));
    for (const auto& [name, ref] : styles) {
      const auto* style = ref.Resolve();
      if (style == nullptr) continue;
      w.StartObject(StringRef(name));
      style->Serialize(w, flags & 1);
      w.EndObject();
    }
    w.EndObject();
  };
  named("NamedTextStyles", m_namedTexts);
  named("NamedParagraphStyles", m_namedParagraphs);
}

// The suffixes have a fixed order, so one variant has one key: bold italic Arial gives
// "Arial_B_I", whichever was set first. Size and colour play no part.
std::string FrugalStyleManager::FontVariantKey(const iTextStyle& style) {
  std::string key = style.GetFontFace().ToStdString();
  if (style.GetBold()) key += "_B";
  if (style.GetItalic()) key += "_I";
  if (style.GetTextClass() == 4) key += "_MATH";
  return key;
}

FontUseRecord& FrugalStyleManager::FontUse(const std::string& key) {
  // Inserts a null pointer for a new key, which the test below then fills. Records are held by
  // pointer and not removed, so addresses given out stay valid while the manager lives.
  std::unique_ptr<FontUseRecord>& record = m_fontUse[key];
  if (!record) {
    record = std::make_unique<FontUseRecord>();
    record->key = key;
  }
  return *record;
}

void FrugalStyleManager::RegisterFontUse(const iTextStyle& style, StringRef text) {
  FontUseRecord& record = FontUse(FontVariantKey(style));
  if (record.characters.CoversText(text)) return;
  record.characters.AddText(text);
}

// Gives no null for an unused variant: asking creates an empty record.
const FontUseRecord* FrugalStyleManager::GetFontUse(const iTextStyle& style) { return &FontUse(FontVariantKey(style)); }

void FrugalStyleManager::AddListStyleRef(Int32 id) { ++m_listCounts[id]; }
// Reaching 0 frees nothing, so ids stay valid and are not given out again.
void FrugalStyleManager::ReleaseListStyleRef(Int32 id) { --m_listCounts[id]; }
SimpleListStyle* FrugalStyleManager::ResolveListStyle(Int32 id) { return m_listStyles[id].get(); }
Int32 FrugalStyleManager::GetListStyleRefCount(Int32 id) const { return m_listCounts[id]; }

}  // namespace Layout
}  // namespace kyv
