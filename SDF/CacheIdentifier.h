#pragma once
#include <set>

#include "Common/Types.h"
#include "SDF/CacheInvalidator.h"

namespace kyv {
namespace SDF {

class Obj;

// Names a cache by the object it is built from (a page, the catalog). The
// document's invalidator decides whether the cache is still valid; each
// subclass says which parts of the object graph do not count
// (AddExclusions) and which modifications cannot matter (ShouldIgnore).
class CacheIdentifier {
public:
  // Registers with the root's document; a root without a document, or a
  // null root, gives an identifier that is always invalid.
  explicit CacheIdentifier(Obj* root);
  CacheIdentifier(const CacheIdentifier&) = delete;
  CacheIdentifier& operator=(const CacheIdentifier&) = delete;
  virtual ~CacheIdentifier();

  virtual bool ShouldIgnore(const CacheInvalidator::Record& record);
  // Adds to `exclusions` what the dependency walk must not enter below the
  // indirect object `container`.
  virtual void AddExclusions(Obj* container, std::set<const Obj*>& exclusions);

  // True when the cache must be rebuilt. Failures while checking count as
  // invalid.
  bool IsInvalid();

  Obj* GetRoot() const noexcept { return mp_root; }
  CacheInvalidator* GetInvalidator() const noexcept { return mp_invalidator; }
  // The indirect objects the cache depends on; filled on first need.
  const std::set<const Obj*>& GetDependencies() const noexcept { return m_dependencies; }
  // Walks the graph from the root and fills the dependency set.
  void ComputeDependencies();
  // Objects taken from the stack by every dependency walk of the process,
  // so far: tests bound the work of a run by it.
  static UInt64 GetObjectsWalked() noexcept;

private:
  Obj* mp_root;
  CacheInvalidator* mp_invalidator = nullptr;
  std::set<const Obj*> m_dependencies;
};

}  // namespace SDF
}  // namespace kyv
