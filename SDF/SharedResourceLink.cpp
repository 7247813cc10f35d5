/*
 * Keeps the lists that count the handles of a shared resource. A link joins next to one already in
 * the list and leaves by joining its neighbours; the one that finds no neighbours deletes the
 * resource. List changes take the resource lock of the owning document, found through the
 * resource, and skip locking when there is no document. Detached links stay out of all this.
 */
#include "SDF/SharedResourceLink.h"

#include "Common/RecursiveLock.h"
#include "SDF/DocImpl.h"
#include "SDF/SDFDoc.h"
#include "SDF/SharedResource.h"
#include "SDF/iResourceCache.h"

namespace kyv {
namespace SDF {

namespace {

// Holds one lock, or a second one when it is a different lock; released in
// reverse order.
class TwoLocks {
public:
  // Either pointer may be null and is then skipped. When both are the same lock, it is taken once.
  TwoLocks(Common::RecursiveLock* first, Common::RecursiveLock* second)
      : m_first(first), m_second(second == first ? nullptr : second) {
    if (m_first) m_first->Lock();
    if (m_second) {
      // The destructor does not run for an object whose constructor throws, so the first lock must
      // be released by hand here.
      try {
        m_second->Lock();
      } catch (...) {
        if (m_first) m_first->Unlock();
        throw;
      }
    }
  }
  TwoLocks(const TwoLocks&) = delete;
  TwoLocks& operator=(const TwoLocks&) = delete;
  ~TwoLocks() {
    if (m_second) m_second->Unlock();
    if (m_first) m_first->Unlock();
  }

private:
  Common::RecursiveLock* m_first;
  Common::RecursiveLock* m_second;
};

DocImpl* DocOf(const SharedResource* resource) {
  if (!resource) return nullptr;
  SDFDoc* doc = resource->GetDoc();
  return doc ? doc->GetImpl() : nullptr;
}

}  // namespace

Common::RecursiveLock* SharedResourceLink::LockOf(const SharedResource* resource) {
  DocImpl* doc = DocOf(resource);
  return doc ? &doc->GetResourceLock() : nullptr;
}

SharedResourceLink::SharedResourceLink(const SharedResourceLink& source)
    : m_resource(source.m_resource), m_detached(source.m_detached) {
  if (m_detached || !m_resource) return;
  // Both links refer to the same resource, so one document lock serves.
  TwoLocks locks(LockOf(m_resource), LockOf(source.m_resource));
  InsertAfter(source);
}

SharedResourceLink& SharedResourceLink::operator=(const SharedResourceLink& source) {
  if (this == &source) return *this;
  // The target's document first, then the source's.
  TwoLocks locks(m_detached ? nullptr : LockOf(m_resource),
                 source.m_detached ? nullptr : LockOf(source.m_resource));
  // When both links share one resource, the source is still in its list at this point, so leaving
  // cannot delete the resource about to be joined.
  if (m_resource && !m_detached) Unlink();
  m_resource = nullptr;
  m_prev = nullptr;
  m_next = nullptr;
  m_detached = source.m_detached;
  m_resource = source.m_resource;
  if (m_resource && !m_detached) InsertAfter(source);
  return *this;
}

SharedResourceLink::~SharedResourceLink() {
  if (m_detached || !m_resource) return;
  // The lock is fetched before Unlink, which may delete the resource that leads to it.
  Common::RecursiveLock* lock = LockOf(m_resource);
  if (lock) lock->Lock();
  Unlink();
  if (lock) lock->Unlock();
}

// The old resource is let go first, under its own document's lock, which is released before the
// new document's lock is taken.
void SharedResourceLink::Attach(SharedResource* resource) {
  if (m_resource && !m_detached) {
    TwoLocks locks(LockOf(m_resource), nullptr);
    Unlink();
  }
  m_resource = nullptr;
  m_prev = nullptr;
  m_next = nullptr;
  m_detached = false;
  if (!resource) return;

  DocImpl* doc = DocOf(resource);
  iResourceCache* cache = doc ? doc->GetResourceCache() : nullptr;
  if (!cache) {
    // With no neighbours, this link deletes the resource when it leaves.
    m_resource = resource;
    return;
  }
  TwoLocks locks(&doc->GetResourceLock(), nullptr);
  SharedResourceLink* canonical = cache->FindOrInsert(resource);
  // The cache may answer with a link to another resource made earlier for the same object. This
  // link then joins that one's list, and `resource` is left to the caller.
  m_resource = canonical ? canonical->m_resource : resource;
  if (canonical && m_resource) InsertAfter(*canonical);
}

void SharedResourceLink::Own(SharedResource* resource) {
  if (m_resource && !m_detached) {
    TwoLocks locks(LockOf(m_resource), nullptr);
    Unlink();
  }
  // Having no neighbours marks this link as the only one, so `resource` must not already be in
  // another list.
  m_resource = resource;
  m_prev = nullptr;
  m_next = nullptr;
  m_detached = false;
}

void SharedResourceLink::AttachDetached(SharedResource* resource) {
  if (m_resource && !m_detached) {
    TwoLocks locks(LockOf(m_resource), nullptr);
    Unlink();
  }
  m_resource = resource;
  m_prev = nullptr;
  m_next = nullptr;
  // A null resource gives an ordinary empty link, not a detached one.
  m_detached = resource != nullptr;
}

void SharedResourceLink::AssignHandle(const SharedResourceLink& source) {
  if (this == &source) return;
  // Neither side is in a list here, so copying the pointer needs no lock.
  if (source.m_detached && (m_detached || !m_resource)) {
    m_resource = source.m_resource;
    m_prev = nullptr;
    m_next = nullptr;
    m_detached = true;
    return;
  }
  *this = source;
}

void SharedResourceLink::InsertAfter(const SharedResourceLink& after) {
  // The list is changed through a link that is logically const: the list
  // belongs to the resource, not to the handle.
  auto* prev = const_cast<SharedResourceLink*>(&after);
  m_prev = prev;
  // With A and B linked, inserting after A gives A, this, B. The old next link must be read before
  // A is changed, or B would be lost.
  m_next = prev->m_next;
  if (m_next) m_next->m_prev = this;
  prev->m_next = this;
}

void SharedResourceLink::Unlink() noexcept {
  if (m_detached) return;
  if (m_prev) m_prev->m_next = m_next;
  if (m_next) m_next->m_prev = m_prev;
  // No neighbour on either side means this was the last link. In a list of two, the first to leave
  // only clears the other's pointer, and the second deletes.
  if (!m_prev && !m_next) delete m_resource;
  m_prev = nullptr;
  m_next = nullptr;
  m_resource = nullptr;
}

}  // namespace SDF
}  // namespace kyv
