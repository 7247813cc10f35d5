#include "SDF/DocumentResourceCache.h"

#include "Common/RecursiveLock.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SharedResource.h"
#include "SDF/SharedResourceLink.h"

namespace kyv {
namespace SDF {

DocumentResourceCache::DocumentResourceCache() = default;

DocumentResourceCache::~DocumentResourceCache() { Clear(); }

SharedResourceLink* DocumentResourceCache::Find(const Obj* obj) {
  auto it = m_entries.find(obj);
  if (it == m_entries.end()) return nullptr;
  it->second.uses = 1;
  return it->second.link.get();
}

void DocumentResourceCache::MakeRoom() {
  if (m_entries.size() <= kSoftLimit) return;
  auto victim = m_entries.end();
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    SharedResourceLink* link = it->second.link.get();
    const bool only_cache = !link->GetPrev() && !link->GetNext();
    if (!only_cache) continue;
    --it->second.uses;
    if (victim == m_entries.end() || it->second.uses < victim->second.uses) victim = it;
  }
  if (victim != m_entries.end()) m_entries.erase(victim);
}

SharedResourceLink* DocumentResourceCache::FindOrInsert(SharedResource* resource) {
  const Obj* obj = resource->GetSDFObj();
  if (SharedResourceLink* found = Find(obj)) return found;
  MakeRoom();
  Entry& entry = m_entries[obj];
  entry.link = std::make_unique<SharedResourceLink>();
  entry.link->Own(resource);
  return entry.link.get();
}

void DocumentResourceCache::Erase(const Obj* obj) { m_entries.erase(obj); }

void DocumentResourceCache::Clear() {
  // Links are dropped one by one: a resource's destructor may drop handles
  // of other resources of the same cache.
  while (!m_entries.empty()) {
    auto it = m_entries.begin();
    std::unique_ptr<SharedResourceLink> link = std::move(it->second.link);
    m_entries.erase(it);
    link.reset();
  }
}

namespace {

DocImpl* DocImplOf(const Obj* obj) {
  SDFDoc* doc = obj ? obj->GetDoc() : nullptr;
  return doc ? doc->GetImpl() : nullptr;
}

}  // namespace

bool FindSharedResource(const Obj* obj, SharedResourceLink& link) {
  DocImpl* doc = DocImplOf(obj);
  if (!doc) return false;
  Common::RecursiveLockGuard guard(doc->GetResourceLock());
  auto* cache = dynamic_cast<DocumentResourceCache*>(doc->GetResourceCache());
  if (!cache) return false;
  SharedResourceLink* found = cache->Find(obj);
  if (!found) return false;
  link = *found;
  return true;
}

void AttachSharedResource(SharedResourceLink& link, SharedResource* resource,
                          bool keep_unused) {
  DocImpl* doc = DocImplOf(resource->GetSDFObj());
  if (doc) {
    Common::RecursiveLockGuard guard(doc->GetResourceLock());
    link.Attach(resource);
    if (link.GetResource() != resource && !keep_unused) delete resource;
    return;
  }
  link.Attach(resource);
}

}  // namespace SDF
}  // namespace kyv
