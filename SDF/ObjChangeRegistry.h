#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class Indirect;
class Obj;

// Something that wants to learn which objects of a document changed, such as
// a render-cache identifier. While active it collects (indirect object,
// changed object) pairs.
class ObjChangeListener {
public:
  using Change = std::pair<const Indirect*, const Obj*>;

  ObjChangeListener() = default;
  ObjChangeListener(const ObjChangeListener&) = delete;
  ObjChangeListener& operator=(const ObjChangeListener&) = delete;
  virtual ~ObjChangeListener();

private:
  friend class ObjChangeRegistry;

  // The object the listener is registered under; null once forgotten.
  Obj* m_linked = nullptr;
  std::set<Change> m_changes;
};

// A document's registry of change listeners: an ordered multimap from object
// to listener, the set of listeners and the list of active ones, under a
// lock of its own (taken after the document lock).
class ObjChangeRegistry {
public:
  ObjChangeRegistry() = default;
  ObjChangeRegistry(const ObjChangeRegistry&) = delete;
  ObjChangeRegistry& operator=(const ObjChangeRegistry&) = delete;
  ~ObjChangeRegistry();

  // Registers the listener under `obj` and links it to that object.
  void Register(Obj* obj, ObjChangeListener* listener);
  // Active listeners collect changes.
  void Activate(ObjChangeListener* listener);
  void Deactivate(ObjChangeListener* listener);
  // Drops every trace of the listener; its destructor's owner calls this.
  void RemoveListener(ObjChangeListener* listener);

  // Records the pair with every active listener.
  void RecordChange(const Indirect* indirect, const Obj* changed);
  // Drops everything registered under `obj`, unlinking its listeners. An
  // indirect object is first marked changed, so that listeners learn of it.
  void ForgetObject(Obj* obj);

  // The changes the listener collected, emptying its record.
  std::set<ObjChangeListener::Change> TakeChanges(ObjChangeListener* listener);
  bool IsRegistered(const ObjChangeListener* listener) const;
  UInt32 GetRegistrationCount(const Obj* obj) const;

private:
  mutable std::mutex m_mutex;
  std::multimap<Obj*, ObjChangeListener*> m_registrations;
  std::set<ObjChangeListener*> m_listeners;
  std::vector<ObjChangeListener*> m_active;
  // Lets RecordChange skip the lock while nobody listens.
  std::atomic<UInt32> m_active_count{0};
};

}  // namespace SDF
}  // namespace kyv
