#pragma once
#include <map>
#include <memory>

#include "SDF/iResourceCache.h"

namespace kyv {
namespace SDF {

class Obj;
class SharedResource;
class SharedResourceLink;

// The document's cache of shared resources (colour spaces, fonts, functions,
// shadings): one canonical link per direct PDF object, with a use counter.
// Every document has one from its start; it is used under the document's
// resource lock. A hit sets the entry's counter to 1. When it holds more than
// kSoftLimit entries, adding one first lowers the counter of every entry that
// no handle besides the cache's own refers to, and drops the lowest of them.
class DocumentResourceCache : public iResourceCache {
public:
  static constexpr size_t kSoftLimit = 20;

  DocumentResourceCache();
  ~DocumentResourceCache() override;

  SharedResourceLink* FindOrInsert(SharedResource* resource) override;
  void Erase(const Obj* obj) override;
  void Clear() override;

  // The cache's link for `obj`, or null; a hit marks the entry as used.
  SharedResourceLink* Find(const Obj* obj);
  size_t Size() const { return m_entries.size(); }

private:
  struct Entry {
    std::unique_ptr<SharedResourceLink> link;
    int uses = 1;
  };
  void MakeRoom();

  std::map<const Obj*, Entry> m_entries;
};

// The document's shared resource for `obj` (a direct object), linked into
// `link`; false, with `link` untouched, when the document holds none. Objects
// outside any document are never shared.
bool FindSharedResource(const Obj* obj, SharedResourceLink& link);
// Links `link` to the document's canonical resource for `resource`'s object.
// When the document already held one, `resource` is deleted, unless
// `keep_unused`: it then stays the caller's.
void AttachSharedResource(SharedResourceLink& link, SharedResource* resource,
                          bool keep_unused = false);

}  // namespace SDF
}  // namespace kyv
