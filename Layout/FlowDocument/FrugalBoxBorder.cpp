/*
 * Lets many borders share equal values through a manager that interns them by hash. Handles point
 * at shared values that must not change; an edit copies them into the manager's one scratch
 * border, and BeginEdit commits that scratch when another border, or null, takes over. At most one
 * border per manager is therefore being edited at a time. The manager must outlive its handles,
 * whose destructors call it.
 */
#include "Layout/FlowDocument/FrugalBoxBorder.h"

#include "Layout/FlowDocument/TreeSerializer.h"

namespace kyv {
namespace Layout {

FrugalBoxBorderManager::FrugalBoxBorderManager() : m_interned(8) {
  m_interned.max_load_factor(1.0f);
  m_scratch = std::make_shared<SimpleBoxBorder>();
  m_defaults = std::make_shared<SimpleBoxBorder>();
  m_interned[Hash(*m_defaults)] = m_defaults;
}

FrugalBoxBorderManager::~FrugalBoxBorderManager() {
  m_scratch.reset();
  m_defaults.reset();
  m_interned.clear();
}

void FrugalBoxBorderManager::MakeBorder(FrugalBoxBorder& storage) {
  if (m_current == &storage) m_current = nullptr;  // its edits are dropped with its values
  storage.m_manager = this;
  storage.m_values = m_defaults;
}

UInt32 FrugalBoxBorderManager::Hash(const SimpleBoxBorder& border) {
  HashingTreeSerializer h(1);
  border.SerializeProperties(h, false);
  h.WriteResources();
  return h.GetHash();
}

void FrugalBoxBorderManager::BeginEdit(FrugalBoxBorder* border) {
  // Successive changes to one border stay in the scratch, so hashing happens once per edit session
  // and not once per property.
  if (border == m_current) return;
  if (m_current != nullptr) {
    const UInt32 hash = Hash(*m_scratch);
    auto it = m_interned.find(hash);
    // Equal hashes do not prove equal values, hence the full comparison. On a collision the new
    // values take over the table slot, while the older ones live on in the handles that hold them.
    if (it != m_interned.end() && it->second->IsEqual(*m_scratch)) {
      m_current->m_values = it->second;
    } else {
      // The committed border keeps the scratch values, now interned.
      m_interned[hash] = m_scratch;
      m_scratch = std::make_shared<SimpleBoxBorder>();
    }
  }
  m_current = border;
  if (border == nullptr || border->m_values == m_scratch) return;
  // The copy must precede the redirection; the other way round the scratch would be copied onto
  // itself and the border's own values lost.
  m_scratch->CopyFrom(*border->m_values);
  border->m_values = m_scratch;
}

// ---- The border handle ----

FrugalBoxBorder::FrugalBoxBorder(FrugalBoxBorderManager& manager) : m_manager(&manager) { manager.MakeBorder(*this); }

FrugalBoxBorder::~FrugalBoxBorder() {
  // Commits an open edit so that the manager does not keep a pointer to a destroyed border,
  // through which the next BeginEdit would write.
  if (m_manager != nullptr && m_manager->CurrentBorder() == this) m_manager->BeginEdit(nullptr);
}

// The reference is good for writing only until another border's edit begins: by then the object is
// either shared through the table or reused for that border.
SimpleBoxBorder& FrugalBoxBorder::Edit() {
  m_manager->BeginEdit(this);
  return *m_values;
}

bool FrugalBoxBorder::SetProperty(UInt16 id, const PropertyValue& value) { return Edit().SetProperty(id, value); }

// Starts an edit even if the caller only reads, because the object returned can be changed.
iSettableProperties* FrugalBoxBorder::GetPropertyObject(UInt16 id, Int32 index) {
  return Edit().GetPropertyObject(id, index);
}

void FrugalBoxBorder::Draw(const PaddingX4& rect, iContentHandler& handler, iContentHandler& backgroundHandler) const {
  m_values->Draw(rect, handler, backgroundHandler);
}

FrugalBoxBorder& FrugalBoxBorder::CopyFrom(const iBoxBorder& other) {
  if (&other == this) return *this;
  // Read the other border's committed values: editing this one commits it.
  const auto* frugal = dynamic_cast<const FrugalBoxBorder*>(&other);
  if (frugal != nullptr && frugal->m_manager == m_manager) {
    // Committing first moves `other` off the scratch if it was being edited, so the pointer taken
    // next refers to shared values and no copy is needed.
    m_manager->BeginEdit(nullptr);
    m_values = frugal->m_values;
    return *this;
  }
  const iBoxBorder& source = frugal != nullptr ? static_cast<const iBoxBorder&>(*frugal->m_values) : other;
  if (&source == m_manager->m_scratch.get()) {
    // The values of the border being edited (read through another handle
    // or a node's GetBorders): starting this edit recycles them, so take a
    // copy first.
    const SimpleBoxBorder copy(*m_manager->m_scratch);
    Edit().CopyFrom(copy);
    return *this;
  }
  Edit().CopyFrom(source);
  return *this;
}

void FrugalBoxBorder::SerializeProperties(KeyValueSerializerBase& writer, bool writeDefaults) const {
  m_values->SerializeProperties(writer, writeDefaults);
}

// Unwraps a handle and compares values, so borders of different managers or with uncommitted edits
// compare correctly.
bool FrugalBoxBorder::IsEqual(const iBoxBorder& other) const {
  const auto* frugal = dynamic_cast<const FrugalBoxBorder*>(&other);
  return m_values->IsEqual(frugal != nullptr ? static_cast<const iBoxBorder&>(*frugal->m_values) : other);
}

}  // namespace Layout
}  // namespace kyv
