#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "Common/Types.h"
#include "SDF/ObjChangeRegistry.h"

namespace kyv {
namespace SDF {

class CacheIdentifier;
class DocImpl;
class Indirect;
class Obj;

// Tells render caches whether the objects they were built from changed. It
// records every modification of the document's indirect objects while at
// least one identifier is registered, grouped into epochs, and answers per
// identifier whether a modification since that identifier's last successful
// check reached an object it depends on.
//
// Modifications arrive through the document's change registry: the
// invalidator keeps one listener active there while identifiers exist and
// moves what it collected into the live epochs before it looks at them or
// starts a new one, so every epoch holds exactly the modifications made
// while it was live.
class CacheInvalidator {
public:
  // A modification: the entry whose object changed and the value a
  // container stored (null when the entry as a whole changed). Ordered by
  // entry, then value, so a whole-entry record comes first for its entry.
  using Record = ObjChangeListener::Change;

  // An epoch: the records made while it was live, compacted by
  // CompactChanges (a whole-entry record stands for its entry's values).
  class InvalidationState {
  public:
    explicit InvalidationState(CacheInvalidator* owner);
    InvalidationState(const InvalidationState&) = delete;
    InvalidationState& operator=(const InvalidationState&) = delete;
    ~InvalidationState();

    // Sorted and without repeats after Compact.
    ObjChangeListener::Changes m_records;
    void Compact();
    void Append(const ObjChangeListener::Changes& more);

  private:
    size_t m_compacted = 0;

  private:
    CacheInvalidator* mp_owner;
  };

  // `doc` may be null (tests); then checks take no document-wide lock.
  CacheInvalidator(ObjChangeRegistry& registry, DocImpl* doc);
  CacheInvalidator(const CacheInvalidator&) = delete;
  CacheInvalidator& operator=(const CacheInvalidator&) = delete;
  ~CacheInvalidator();

  // Called by identifiers as they are made and destroyed.
  void Register(CacheIdentifier* id);
  void Unregister(CacheIdentifier* id) noexcept;

  // True when a modification since the identifier's last successful check
  // reached one of its dependencies. Object-model failures propagate.
  bool CheckInvalid(CacheIdentifier& id);

  // Records a modification directly (the change registry's records arrive
  // by themselves).
  void RecordChange(const Indirect* entry, const Obj* value);

  UInt32 GetIdentifierCount() const;
  UInt32 GetLiveStateCount() const;

private:
  using StatePtr = std::shared_ptr<InvalidationState>;

  // Moves the records the listener collected into every live epoch.
  void DrainLocked();
  // The epoch receiving new records, started afresh when it holds any.
  StatePtr CurrentStateLocked();

  mutable std::mutex m_mutex;
  ObjChangeRegistry* mp_registry;
  DocImpl* mp_doc;
  ObjChangeListener m_listener{true};
  std::map<CacheIdentifier*, StatePtr> m_identifiers;
  std::set<std::pair<Obj*, CacheIdentifier*>> m_roots;
  std::set<InvalidationState*> m_live_states;
  StatePtr m_current;
};

}  // namespace SDF
}  // namespace kyv
