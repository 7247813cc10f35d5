#pragma once
#include <memory>
#include <unordered_map>

#include "SDF/iResourceCache.h"
#include "SDF/SharedResourceLink.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
class SharedResource;
}  // namespace SDF
namespace PDF {

// A document's cache of shared resources (fonts and the like), keyed by the
// value of the indirect object they were made from; resources of direct
// objects are not shared. The cache holds one link per resource, so a
// resource lives until the document drops the cache or the object changes.
// Users hold the document's resource lock.
class DocResourceCache : public SDF::iResourceCache {
public:
  ~DocResourceCache() override;
  SDF::SharedResourceLink* FindOrInsert(SDF::SharedResource* resource) override;
  void Erase(const SDF::Obj* obj) override;
  void Clear() override;

  // The resource made from obj, or null.
  SDF::SharedResource* Find(const SDF::Obj* obj) const;

  // The key of an object: the value of an indirect object; null for a direct
  // object, whose resources are never shared.
  static const SDF::Obj* KeyOf(const SDF::Obj* obj);

  // The document's cache when it is a DocResourceCache, installing one when
  // the document has none; null otherwise. The caller holds the resource lock.
  static DocResourceCache* ForDoc(SDF::SDFDoc* doc);

private:
  std::unordered_map<const SDF::Obj*, std::unique_ptr<SDF::SharedResourceLink>> m_entries;
};

}  // namespace PDF
}  // namespace kyv
