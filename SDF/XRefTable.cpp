#include "SDF/XRefTable.h"

#include "Common/Exception.h"
#include "SDF/CacheIdentifier.h"
#include "SDF/Indirect.h"

namespace kyv {
namespace SDF {

namespace {

constexpr UInt64 kMaxEntries = static_cast<UInt64>(XRefTable::kMaxObjNum) + 1;

}  // namespace

XRefTable::XRefTable() = default;

XRefTable::~XRefTable() {
  m_identifier.reset();
  Clear();
}

Indirect*& XRefTable::PendingSlot(UInt32 n) noexcept {
  std::lock_guard<std::mutex> guard(m_pending_mutex);
  return m_pending[n - m_entries.size()];
}

void XRefTable::PushPending(Indirect* entry) {
  std::lock_guard<std::mutex> guard(m_pending_mutex);
  if (m_entries.size() + m_pending.size() >= kMaxEntries) {
    KYV_THROW("size() <= kMaxObjNum", "Bad obj num");
  }
  m_pending.push_back(entry);
}

UInt32 XRefTable::PendingSize() const {
  std::lock_guard<std::mutex> guard(m_pending_mutex);
  return static_cast<UInt32>(m_pending.size());
}

void XRefTable::MergePending() {
  std::lock_guard<std::mutex> guard(m_pending_mutex);
  if (m_pending.empty()) return;
  m_entries.insert(m_entries.end(), m_pending.begin(), m_pending.end());
  m_pending.clear();
}

Indirect* XRefTable::GetDummyObj(DocImpl* doc) {
  if (m_identifier && m_identifier->IsInvalid()) {
    m_identifier.reset();
    mp_identifier_root = nullptr;
  }
  if (mp_identifier_root) return mp_identifier_root->GetIndirect();
  const UInt64 number = UInt64(m_entries.size()) + m_pending.size();
  if (number >= kMaxEntries) KYV_THROW("size() <= kMaxObjNum", "Bad obj num");
  // Free (neither in-use bit) and changed; the constructor records it as
  // modified.
  auto entry = std::make_unique<Indirect>(doc, nullptr, 0, static_cast<UInt32>(number), 0, Indirect::kEntryFree, true);
  // On failure the entry's destruction drops its modified record.
  m_pending.push_back(entry.get());
  m_identifier.reset();
  mp_identifier_root = entry.release();
  return mp_identifier_root->GetIndirect();
}

bool XRefTable::IsDummyObj(const Obj* obj) const noexcept {
  if (!obj || !mp_identifier_root) return false;
  const Indirect* entry = mp_identifier_root->GetIndirect();
  return obj == entry || (entry && entry->GetValue() == obj);
}

void XRefTable::ClearMarks() noexcept {
  for (Indirect* entry : m_entries) {
    if (entry) entry->SetMark(false);
  }
}

bool XRefTable::AnyModified() const noexcept {
  for (const Indirect* entry : m_entries) {
    if (entry && entry->IsDirty()) return true;
  }
  return false;
}

void XRefTable::SetIdentifier(std::unique_ptr<CacheIdentifier> identifier) noexcept {
  m_identifier = std::move(identifier);
}

void XRefTable::Reserve(UInt64 count) {
  if (count > kMaxEntries) KYV_THROW("count <= kMaxObjNum + 1", "Bad obj num");
  m_entries.reserve(static_cast<size_t>(count));
}

void XRefTable::Resize(UInt64 count) {
  MergePending();
  if (count > kMaxEntries) KYV_THROW("count <= kMaxObjNum + 1", "Bad obj num");
  if (count <= m_entries.size()) return;
  m_entries.resize(static_cast<size_t>(count), nullptr);
}

void XRefTable::PushBack(Indirect* entry) {
  MergePending();
  if (m_entries.size() >= kMaxEntries) KYV_THROW("size() <= kMaxObjNum", "Bad obj num");
  m_entries.push_back(entry);
}

void XRefTable::GrowToInclude(UInt32 n) {
  MergePending();
  if (n < m_entries.size()) return;
  if (n > kMaxObjNum) KYV_THROW("obj_num <= XRefTable::kMaxObjNum", "Bad obj num");
  // Geometric growth: rising object numbers (a repair scan, a long xref
  // stream) must not reallocate the table every few entries. Only when the
  // entry does not fit: growing on every new number would double the table
  // to its cap within a few entries.
  if (static_cast<UInt64>(n) + 1 > m_entries.capacity()) {
    UInt64 room = static_cast<UInt64>(n) + kGrowthReserve;
    const UInt64 doubled = static_cast<UInt64>(m_entries.capacity()) * 2;
    if (room < doubled) room = doubled;
    if (room > kMaxEntries) room = kMaxEntries;
    m_entries.reserve(static_cast<size_t>(room));
  }
  m_entries.resize(static_cast<size_t>(n) + 1, nullptr);
}

void XRefTable::Clear() noexcept {
  std::vector<Indirect*> pending;
  {
    std::lock_guard<std::mutex> guard(m_pending_mutex);
    pending.swap(m_pending);
  }
  // Values first: their containers look at the entries they refer to while
  // they are released. An entry's destructor leaves its value alone.
  auto release_value = [](Indirect* entry) {
    if (!entry) return;
    Obj* value = entry->GetValue();
    if (!value) return;
    entry->SetOwner(nullptr);  // an entry keeps its value in its owner link
    // A value that is itself an entry (a damaged object stored as a bare
    // reference) is the table's own and is freed below, once.
    if (value->IsIndirect()) return;
    if (value->IsDummy()) {
      value->SetOwner(nullptr);
    } else {
      delete value;
    }
  };
  for (Indirect* entry : m_entries) release_value(entry);
  for (Indirect* entry : pending) release_value(entry);
  for (Indirect*& entry : m_entries) {
    delete entry;
    entry = nullptr;
  }
  for (Indirect* entry : pending) delete entry;
  m_entries.clear();
  m_modified = HashTableProbing();
  m_clean_count = 0;
}

void XRefTable::RecordModified(const Indirect* entry) {
  if (UInt8* record = m_modified.Find(entry)) {
    if (*record == 0) {
      *record = 1;
      --m_clean_count;
    }
    return;
  }
  *m_modified.Insert(entry) = 1;
}

void XRefTable::RecordClean(const Indirect* entry) noexcept {
  UInt8* record = m_modified.Find(entry);
  if (record && *record == 1) {
    *record = 0;
    ++m_clean_count;
  }
}

void XRefTable::ForgetModified(const Indirect* entry) {
  const UInt8* record = m_modified.Find(entry);
  if (!record) return;
  if (*record == 0) --m_clean_count;
  m_modified.Erase(entry);
}

const UInt8* XRefTable::FindModified(const Indirect* entry) const noexcept {
  return m_modified.Find(entry);
}

}  // namespace SDF
}  // namespace kyv
