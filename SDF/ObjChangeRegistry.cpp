#include "SDF/ObjChangeRegistry.h"

#include <algorithm>

#include "SDF/Indirect.h"

namespace kyv {
namespace SDF {

ObjChangeListener::~ObjChangeListener() = default;

ObjChangeRegistry::~ObjChangeRegistry() = default;

void ObjChangeRegistry::Register(Obj* obj, ObjChangeListener* listener) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_registrations.emplace(obj, listener);
  m_listeners.insert(listener);
  listener->m_linked = obj;
}

void ObjChangeRegistry::Activate(ObjChangeListener* listener) {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (std::find(m_active.begin(), m_active.end(), listener) != m_active.end()) return;
  m_active.push_back(listener);
  m_active_count.store(static_cast<UInt32>(m_active.size()), std::memory_order_release);
}

void ObjChangeRegistry::Deactivate(ObjChangeListener* listener) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_active.erase(std::remove(m_active.begin(), m_active.end(), listener), m_active.end());
  m_active_count.store(static_cast<UInt32>(m_active.size()), std::memory_order_release);
}

void ObjChangeRegistry::RemoveListener(ObjChangeListener* listener) {
  std::lock_guard<std::mutex> guard(m_mutex);
  for (auto it = m_registrations.begin(); it != m_registrations.end();) {
    it = it->second == listener ? m_registrations.erase(it) : std::next(it);
  }
  m_listeners.erase(listener);
  m_active.erase(std::remove(m_active.begin(), m_active.end(), listener), m_active.end());
  m_active_count.store(static_cast<UInt32>(m_active.size()), std::memory_order_release);
  listener->m_linked = nullptr;
  listener->m_changes.clear();
}

void ObjChangeRegistry::RecordChange(const Indirect* indirect, const Obj* changed) {
  if (m_active_count.load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> guard(m_mutex);
  for (ObjChangeListener* listener : m_active) listener->m_changes.emplace(indirect, changed);
}

void ObjChangeRegistry::ForgetObject(Obj* obj) {
  // Runs from destructors, so nothing may escape.
  try {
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
    if (linked) {
      auto range = m_registrations.equal_range(linked);
      for (auto reg = range.first; reg != range.second;) {
        reg = reg->second == listener ? m_registrations.erase(reg) : std::next(reg);
      }
    }
    m_listeners.erase(listener);
  }
}

std::set<ObjChangeListener::Change> ObjChangeRegistry::TakeChanges(ObjChangeListener* listener) {
  std::lock_guard<std::mutex> guard(m_mutex);
  std::set<ObjChangeListener::Change> changes;
  changes.swap(listener->m_changes);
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
