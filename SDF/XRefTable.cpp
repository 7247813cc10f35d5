#include "SDF/XRefTable.h"

#include "Common/Exception.h"
#include "SDF/Indirect.h"

namespace kyv {
namespace SDF {

namespace {

constexpr UInt64 kMaxEntries = static_cast<UInt64>(XRefTable::kMaxObjNum) + 1;

}  // namespace

XRefTable::~XRefTable() { Clear(); }

void XRefTable::Reserve(UInt64 count) {
  if (count > kMaxEntries) KYV_THROW("count <= kMaxObjNum + 1", "Bad obj num");
  m_entries.reserve(static_cast<size_t>(count));
}

void XRefTable::Resize(UInt64 count) {
  if (count > kMaxEntries) KYV_THROW("count <= kMaxObjNum + 1", "Bad obj num");
  if (count <= m_entries.size()) return;
  m_entries.resize(static_cast<size_t>(count), nullptr);
}

void XRefTable::PushBack(Indirect* entry) {
  if (m_entries.size() >= kMaxEntries) KYV_THROW("size() <= kMaxObjNum", "Bad obj num");
  m_entries.push_back(entry);
}

void XRefTable::GrowToInclude(UInt32 n) {
  if (n < m_entries.size()) return;
  if (n > kMaxObjNum) KYV_THROW("obj_num <= XRefTable::kMaxObjNum", "Bad obj num");
  UInt64 room = static_cast<UInt64>(n) + kGrowthReserve;
  if (room > kMaxEntries) room = kMaxEntries;
  m_entries.reserve(static_cast<size_t>(room));
  m_entries.resize(static_cast<size_t>(n) + 1, nullptr);
}

void XRefTable::Clear() noexcept {
  // Values first: their containers look at the entries they refer to while
  // they are released. An entry's destructor leaves its value alone.
  for (Indirect* entry : m_entries) {
    if (!entry) continue;
    Obj* value = entry->GetValue();
    if (!value) continue;
    entry->SetOwner(nullptr);  // an entry keeps its value in its owner link
    if (value->IsDummy()) {
      value->SetOwner(nullptr);
    } else {
      delete value;
    }
  }
  for (Indirect*& entry : m_entries) {
    delete entry;
    entry = nullptr;
  }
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
