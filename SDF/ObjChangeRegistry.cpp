/*
 * Collects pairs of indirect and changed object for listeners and hands them out sorted and
 * without repeats. RecordChange gives each pair to the active listeners, whose records are
 * compacted as they grow; TakeChanges empties a record and compacts it a last time. Registration
 * and activation are separate: a listener collects once activated, whatever it is registered
 * under. One mutex guards the registry's containers and the listeners' records, while an atomic
 * count and a per-thread depth let RecordChange return before locking.
 */
#include "SDF/ObjChangeRegistry.h"

#include <algorithm>

#include "SDF/Indirect.h"

namespace kyv {
namespace SDF {

namespace {

// Below this many records compaction is not worth its sort.
constexpr size_t kMinCompactSize = 1024;

// Open QuietScopes of this thread.
thread_local UInt32 t_quiet_depth = 0;

}  // namespace

ObjChangeListener::~ObjChangeListener() = default;

void CompactChanges(ObjChangeListener::Changes& changes, bool whole_entry_covers_values) {
  std::sort(changes.begin(), changes.end());
  changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
  if (!whole_entry_covers_values) return;
  // A null value sorts first, so an entry's whole-entry record leads its run.
  const Indirect* whole_entry = nullptr;
  // Needed beside the pointer because a record's entry may itself be null, which would otherwise
  // match the initial null.
  bool have_whole_entry = false;
  // Captures by reference, so copies the algorithm makes of it share one state. With (A, null),
  // (A, x), (B, y) it drops only (A, x).
  auto covered = [&](const ObjChangeListener::Change& change) {
    if (!change.second) {
      whole_entry = change.first;
      have_whole_entry = true;
      return false;
    }
    return have_whole_entry && change.first == whole_entry;
  };
  changes.erase(std::remove_if(changes.begin(), changes.end(), covered), changes.end());
}

// `more` must be another vector, since a range insert may not read from the vector it grows.
void AppendChanges(ObjChangeListener::Changes& changes, size_t& compacted,
                   const ObjChangeListener::Changes& more, bool whole_entry_covers_values) {
  changes.insert(changes.end(), more.begin(), more.end());
  if (changes.size() >= std::max(kMinCompactSize, 2 * compacted)) {
    CompactChanges(changes, whole_entry_covers_values);
    compacted = changes.size();
  }
}

// Runs under the registry's mutex. Only the last record is checked here; repeats further back wait
// for the next compaction.
void ObjChangeListener::Add(const Change& change) {
  if (!m_changes.empty()) {
    // Writing an object puts many values into it in a row.
    const Change& last = m_changes.back();
    if (last == change) return;
    if (m_whole_entry_covers_values && last.first == change.first && !last.second) return;
  }
  m_changes.push_back(change);
  // A record compacted to 300 grows to 1024 before the next sort, one compacted to 3000 grows to
  // 6000, so sorting stays cheap per added change.
  if (m_changes.size() >= std::max(kMinCompactSize, 2 * m_compacted)) {
    CompactChanges(m_changes, m_whole_entry_covers_values);
    m_compacted = m_changes.size();
  }
}

ObjChangeRegistry::~ObjChangeRegistry() = default;

void ObjChangeRegistry::Register(Obj* obj, ObjChangeListener* listener) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_registrations.emplace(obj, listener);
  m_listeners.insert(listener);
  listener->m_linked = obj;
}

void ObjChangeRegistry::Activate(ObjChangeListener* listener) {
  std::lock_guard<std::mutex> guard(m_mutex);
  // A second entry would make RecordChange add every change twice to this listener.
  if (std::find(m_active.begin(), m_active.end(), listener) != m_active.end()) return;
  m_active.push_back(listener);
  m_active_count.store(static_cast<UInt32>(m_active.size()), std::memory_order_release);
}

// Changes already collected stay with the listener and can still be taken.
void ObjChangeRegistry::Deactivate(ObjChangeListener* listener) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_active.erase(std::remove(m_active.begin(), m_active.end(), listener), m_active.end());
  m_active_count.store(static_cast<UInt32>(m_active.size()), std::memory_order_release);
}

void ObjChangeRegistry::RemoveListener(ObjChangeListener* listener) {
  std::lock_guard<std::mutex> guard(m_mutex);
  // The map is keyed by object and a listener may stand under several, so the whole map is walked.
  for (auto it = m_registrations.begin(); it != m_registrations.end();) {
    it = it->second == listener ? m_registrations.erase(it) : std::next(it);
  }
  m_listeners.erase(listener);
  m_active.erase(std::remove(m_active.begin(), m_active.end(), listener), m_active.end());
  m_active_count.store(static_cast<UInt32>(m_active.size()), std::memory_order_release);
  listener->m_linked = nullptr;
  listener->m_changes.clear();
  listener->m_compacted = 0;
}

ObjChangeRegistry::QuietScope::QuietScope() noexcept { ++t_quiet_depth; }
ObjChangeRegistry::QuietScope::~QuietScope() { --t_quiet_depth; }

void ObjChangeRegistry::RecordChange(const Indirect* indirect, const Obj* changed) {
  // Checked without the lock, so a change racing with Activate on another thread may go
  // unrecorded.
  if (m_active_count.load(std::memory_order_acquire) == 0 || t_quiet_depth != 0) return;
  std::lock_guard<std::mutex> guard(m_mutex);
  for (ObjChangeListener* listener : m_active) listener->Add({indirect, changed});
}

void ObjChangeRegistry::ForgetObject(Obj* obj) {
  // Runs from destructors, so nothing may escape.
  try {
    // Must come before the mutex is taken: RecordChange locks the same mutex, which is not
    // recursive.
    if (obj->IsIndirect()) static_cast<Indirect*>(obj)->SetDirty(true, nullptr);
  } catch (...) {
  }

  std::vector<ObjChangeListener*> collected;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto range = m_registrations.equal_range(obj);
    for (auto it = range.first; it != range.second; ++it) collected.push_back(it->second);
    m_registrations.erase(range.first, range.second);
  }

  for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
    ObjChangeListener* listener = *it;
    std::lock_guard<std::mutex> guard(m_mutex);
    Obj* linked = listener->m_linked;
    listener->m_linked = nullptr;
    // The link names the object registered last, which may differ from obj; the listener's
    // registrations under it go too.
    if (linked) {
      auto range = m_registrations.equal_range(linked);
      for (auto reg = range.first; reg != range.second;) {
        reg = reg->second == listener ? m_registrations.erase(reg) : std::next(reg);
      }
    }
    m_listeners.erase(listener);
  }
}

ObjChangeListener::Changes ObjChangeRegistry::TakeChanges(ObjChangeListener* listener) {
  ObjChangeListener::Changes changes;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Only the swap needs the lock; the sort then works on a local vector without holding up other
    // threads.
    changes.swap(listener->m_changes);
    listener->m_compacted = 0;
  }
  CompactChanges(changes, listener->m_whole_entry_covers_values);
  return changes;
}

bool ObjChangeRegistry::IsRegistered(const ObjChangeListener* listener) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_listeners.count(const_cast<ObjChangeListener*>(listener)) != 0;
}

UInt32 ObjChangeRegistry::GetRegistrationCount(const Obj* obj) const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return static_cast<UInt32>(m_registrations.count(const_cast<Obj*>(obj)));
}

}  // namespace SDF
}  // namespace kyv
