/*
 * Finds out whether a cache is stale by keeping, for each registered identifier, the epoch that
 * was current at its last successful check. Changes drained from the registry go into every live
 * epoch, so an older epoch gathers all that happened since it began. CheckInvalid weighs those
 * records against the identifier's dependencies and moves it to the current epoch when none match.
 * The mutex guards the maps and epochs, and the methods ending in Locked need it held.
 */
#include "SDF/CacheInvalidator.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "Common/RecursiveSharedMutex.h"
#include "SDF/CacheIdentifier.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"

namespace kyv {
namespace SDF {

namespace {

// Holds the document's reader/writer lock shared for a check.
class SharedHold {
public:
  explicit SharedHold(DocImpl* doc) : mp_mutex(doc ? &doc->GetSharedMutex() : nullptr) {
    if (mp_mutex) mp_mutex->lock_shared();
  }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;
  ~SharedHold() {
    if (mp_mutex) mp_mutex->unlock_shared();
  }

private:
  Common::RecursiveSharedMutex* mp_mutex;
};

}  // namespace

// States are made and dropped only under the invalidator's mutex.
CacheInvalidator::InvalidationState::InvalidationState(CacheInvalidator* owner) : mp_owner(owner) {
  mp_owner->m_live_states.insert(this);
}

// Runs when the last shared pointer goes, so an epoch nobody holds stops receiving records.
CacheInvalidator::InvalidationState::~InvalidationState() { mp_owner->m_live_states.erase(this); }

void CacheInvalidator::InvalidationState::Compact() {
  if (m_compacted == m_records.size()) return;
  CompactChanges(m_records, true);
  m_compacted = m_records.size();
}

void CacheInvalidator::InvalidationState::Append(const ObjChangeListener::Changes& more) {
  AppendChanges(m_records, m_compacted, more, true);
}

CacheInvalidator::CacheInvalidator(ObjChangeRegistry& registry, DocImpl* doc)
    : mp_registry(&registry), mp_doc(doc) {
  m_current = std::make_shared<InvalidationState>(this);
}

CacheInvalidator::~CacheInvalidator() {
  mp_registry->RemoveListener(&m_listener);
  std::lock_guard<std::mutex> guard(m_mutex);
  // Dropped by hand because this map is declared before m_live_states and would outlive it, while
  // each epoch's destructor erases itself from that set.
  m_identifiers.clear();
  m_roots.clear();
  m_current.reset();
}

void CacheInvalidator::DrainLocked() {
  ObjChangeListener::Changes taken = mp_registry->TakeChanges(&m_listener);
  if (taken.empty()) return;
  for (InvalidationState* state : m_live_states) state->Append(taken);
}

CacheInvalidator::StatePtr CacheInvalidator::CurrentStateLocked() {
  // Draining first puts earlier changes into the older epochs and keeps them out of a new one.
  DrainLocked();
  // An epoch without records is shared: two identifiers registered with no change between them get
  // the same one.
  if (!m_current->m_records.empty()) m_current = std::make_shared<InvalidationState>(this);
  return m_current;
}

void CacheInvalidator::Register(CacheIdentifier* id) {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_identifiers.empty()) {
    // Nothing was recorded while nobody asked; start listening now.
    mp_registry->TakeChanges(&m_listener);
    mp_registry->Activate(&m_listener);
  }
  m_identifiers[id] = CurrentStateLocked();
  m_roots.emplace(id->GetRoot(), id);
}

void CacheInvalidator::Unregister(CacheIdentifier* id) noexcept {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_roots.erase(std::make_pair(id->GetRoot(), id));
  m_identifiers.erase(id);
  if (m_identifiers.empty()) {
    mp_registry->Deactivate(&m_listener);
    try {
      DrainLocked();
    } catch (...) {
      // Out of memory while copying records no one will read.
    }
  }
}

void CacheInvalidator::RecordChange(const Indirect* entry, const Obj* value) {
  if (!entry) return;
  std::lock_guard<std::mutex> guard(m_mutex);
  if (m_identifiers.empty()) return;
  DrainLocked();
  const ObjChangeListener::Changes one{{entry, value}};
  for (InvalidationState* state : m_live_states) state->Append(one);
}

bool CacheInvalidator::CheckInvalid(CacheIdentifier& id) {
  // The document lock is taken before the mutex, and both stay held while dependencies are
  // computed below.
  SharedHold shared(mp_doc);
  std::lock_guard<std::mutex> guard(m_mutex);
  DrainLocked();
  auto found = m_identifiers.find(&id);
  if (found == m_identifiers.end()) return true;
  // Declared after the guard, so if this becomes the last pointer the epoch is still destroyed
  // under the mutex.
  StatePtr state = found->second;
  state->Compact();

  // The entries whose changes may matter. A whole-entry record covers the
  // value records of its entry that follow it.
  std::vector<const Obj*> relevant;
  const Indirect* whole_entry = nullptr;
  for (const Record& record : state->m_records) {
    // For the records (A, null), (A, v), (B, w), the filter is asked about the first and the
    // third.
    if (!record.second) {
      whole_entry = record.first;
    } else if (record.first == whole_entry) {
      continue;
    }
    bool ignore = false;
    try {
      ignore = id.ShouldIgnore(record);
    } catch (...) {
      // A filter that fails counts the change as relevant, which can cost a needless rebuild but
      // not a stale cache.
      ignore = false;
    }
    if (!ignore) relevant.push_back(record.first);
  }

  if (!relevant.empty()) {
    // The graph walk is costly, so it waits for a change that passes the filter, and a filled set
    // is reused by later checks.
    if (id.GetDependencies().empty()) id.ComputeDependencies();
    std::sort(relevant.begin(), relevant.end());
    relevant.erase(std::unique(relevant.begin(), relevant.end()), relevant.end());
    const std::set<const Obj*>& deps = id.GetDependencies();
    for (const Obj* entry : relevant) {
      if (deps.count(entry)) return true;  // keeps its old epoch: stays invalid
    }
  }
  // Records found harmless are left behind with the old epoch and are not weighed again for this
  // identifier.
  found->second = CurrentStateLocked();
  return false;
}

UInt32 CacheInvalidator::GetIdentifierCount() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return static_cast<UInt32>(m_identifiers.size());
}

UInt32 CacheInvalidator::GetLiveStateCount() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return static_cast<UInt32>(m_live_states.size());
}

}  // namespace SDF
}  // namespace kyv
