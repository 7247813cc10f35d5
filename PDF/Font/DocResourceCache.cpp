/*
 * Keeps at most one shared resource for each PDF object value, so that two references to one
 * object get one resource. FindOrInsert and Find turn their argument into the map key through
 * KeyOf, while Erase compares the pointer as given. Each entry owns its link, and removal takes
 * links out of the map before they die.
 */
#include "PDF/Font/DocResourceCache.h"

#include "SDF/DocImpl.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SharedResource.h"

namespace kyv {
namespace PDF {

DocResourceCache::~DocResourceCache() { Clear(); }

const SDF::Obj* DocResourceCache::KeyOf(const SDF::Obj* obj) {
  if (obj == nullptr || !obj->IsIndirect()) return nullptr;
  return const_cast<SDF::Obj*>(obj)->GetDirect(true);
}

SDF::SharedResourceLink* DocResourceCache::FindOrInsert(SDF::SharedResource* resource) {
  const SDF::Obj* key = KeyOf(resource ? resource->GetSDFObj() : nullptr);
  if (key == nullptr) return nullptr;
  auto found = m_entries.find(key);
  // On a hit the passed resource is not taken: the link of the earlier one comes back, and the new
  // one stays the caller's.
  if (found != m_entries.end()) return found->second.get();
  auto link = std::make_unique<SDF::SharedResourceLink>();
  link->Own(resource);
  SDF::SharedResourceLink* result = link.get();
  m_entries.emplace(key, std::move(link));
  return result;
}

SDF::SharedResource* DocResourceCache::Find(const SDF::Obj* obj) const {
  const SDF::Obj* key = KeyOf(obj);
  if (key == nullptr) return nullptr;
  auto found = m_entries.find(key);
  return found == m_entries.end() ? nullptr : found->second->GetResource();
}

void DocResourceCache::Erase(const SDF::Obj* obj) {
  auto found = m_entries.find(obj);
  if (found == m_entries.end()) return;
  // The link leaves the map first: dropping it may delete the resource,
  // whose destructor must not find itself in the cache.
  std::unique_ptr<SDF::SharedResourceLink> link = std::move(found->second);
  m_entries.erase(found);
}

void DocResourceCache::Clear() {
  // Destroying links may run resource destructors that call back here, so they die in a local map
  // while the member is already empty.
  auto entries = std::move(m_entries);
  m_entries.clear();
  entries.clear();
}

DocResourceCache* DocResourceCache::ForDoc(SDF::SDFDoc* doc) {
  SDF::DocImpl* impl = doc ? doc->GetImpl() : nullptr;
  if (impl == nullptr) return nullptr;
  if (impl->GetResourceCache() == nullptr) impl->SetResourceCache(std::make_unique<DocResourceCache>());
  return dynamic_cast<DocResourceCache*>(impl->GetResourceCache());
}

}  // namespace PDF
}  // namespace kyv
