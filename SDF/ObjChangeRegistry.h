#pragma once
#include <atomic>
#include <cstddef>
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
  // Sorted by entry, then value, without repeats.
  using Changes = std::vector<Change>;

  // A listener for which a whole-entry change (value null) stands for every
  // value change of that entry keeps only the whole-entry record.
  explicit ObjChangeListener(bool whole_entry_covers_values = false)
      : m_whole_entry_covers_values(whole_entry_covers_values) {}
  ObjChangeListener(const ObjChangeListener&) = delete;
  ObjChangeListener& operator=(const ObjChangeListener&) = delete;
  virtual ~ObjChangeListener();

private:
  friend class ObjChangeRegistry;

  void Add(const Change& change);

  // The object the listener is registered under; null once forgotten.
  Obj* m_linked = nullptr;
  bool m_whole_entry_covers_values;
  // Appended as changes come and compacted when it has doubled: a document
  // being written changes millions of values, and a tree node apiece cost
  // more than the writing.
  Changes m_changes;
  size_t m_compacted = 0;
};

// Sorts and drops repeats; with `whole_entry_covers_values`, also drops the
// value records of entries that have a whole-entry record.
void CompactChanges(ObjChangeListener::Changes& changes, bool whole_entry_covers_values);
// Appends and compacts once the records have doubled since `compacted`,
// their size after the last compaction, which keeps them within twice the
// distinct changes.
void AppendChanges(ObjChangeListener::Changes& changes, size_t& compacted,
                   const ObjChangeListener::Changes& more, bool whole_entry_covers_values);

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

  // Records the pair with every active listener, unless a QuietScope is
  // open on this thread.
  void RecordChange(const Indirect* indirect, const Obj* changed);

  // While one lives, this thread's changes reach no listener: for work that
  // puts values in without changing what the document says, such as
  // building a compact dictionary's entries on its first read.
  class QuietScope {
  public:
    QuietScope() noexcept;
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;
    ~QuietScope();
  };
  // Drops everything registered under `obj`, unlinking its listeners. An
  // indirect object is first marked changed, so that listeners learn of it.
  void ForgetObject(Obj* obj);

  // The changes the listener collected, compacted, emptying its record.
  ObjChangeListener::Changes TakeChanges(ObjChangeListener* listener);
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
