#pragma once
#include <map>
#include <memory>

#include "SDF/iResourceCache.h"

namespace kyv {
namespace SDF {
class Obj;
class SharedResource;
class SharedResourceLink;
}  // namespace SDF
namespace PDF {
namespace Color {

// The document's cache of shared resources: one canonical link per direct
// PDF object, with a use counter. It is used under the document's resource
// lock. When it holds more than kSoftLimit entries, adding one first drops
// the least used entry that no handle besides the cache's own refers to.
class DocumentResourceCache : public SDF::iResourceCache {
public:
  static constexpr size_t kSoftLimit = 20;

  DocumentResourceCache();
  ~DocumentResourceCache() override;

  SDF::SharedResourceLink* FindOrInsert(SDF::SharedResource* resource) override;
  void Erase(const SDF::Obj* obj) override;
  void Clear() override;

  // The cache's link for `obj`, or null; a hit marks the entry as used.
  SDF::SharedResourceLink* Find(const SDF::Obj* obj);
  size_t Size() const { return m_entries.size(); }

private:
  struct Entry {
    std::unique_ptr<SDF::SharedResourceLink> link;
    int uses = 1;
  };
  void MakeRoom();

  std::map<const SDF::Obj*, Entry> m_entries;
};

// The document's shared resource for `obj` (a direct object), linked into
// `link`; false, with `link` untouched, when the document holds none. Objects
// outside any document are never shared.
bool FindSharedResource(const SDF::Obj* obj, SDF::SharedResourceLink& link);
// Links `link` to the document's canonical resource for `resource`'s object,
// installing the document's cache first when it has none. When the document
// already held one, `resource` is deleted, unless `keep_unused`: it then
// stays the caller's.
void AttachSharedResource(SDF::SharedResourceLink& link, SDF::SharedResource* resource,
                          bool keep_unused = false);

}  // namespace Color
}  // namespace PDF
}  // namespace kyv
