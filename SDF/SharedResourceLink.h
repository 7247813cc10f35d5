#pragma once

namespace kyv {
namespace Common {
class RecursiveLock;
}
namespace SDF {

class SharedResource;

// The link that every public handle of a shared resource carries. All links
// of one resource form a doubly linked list, the document's resource cache
// holding one of them; the resource is deleted when the last link leaves.
// Handles are copied and dropped on any thread that renders or edits, so
// every change of a list happens under the resource's document's resource
// lock (recursive: a thread that holds it may copy and drop handles freely).
//
// A detached link takes part in no list: it refers to a resource that no
// document owns (the library-wide device colour spaces), is copied by
// pointer and never locks, links, unlinks or deletes.
class SharedResourceLink {
public:
  SharedResourceLink() = default;
  // Joins source's list right after source (a detached source is copied by
  // pointer).
  SharedResourceLink(const SharedResourceLink& source);
  // Leaves the old list (deleting the old resource when this was its last
  // link) and joins source's.
  SharedResourceLink& operator=(const SharedResourceLink& source);
  // Leaves the list, deleting the resource when this was its last link.
  ~SharedResourceLink();

  // Binds this link to the document's canonical resource for the PDF object
  // of `resource`: the resource the cache already holds for that object, or
  // `resource` itself, which the cache then takes. When GetResource() differs
  // from `resource` afterwards, the caller still owns `resource`. Without a
  // document (or a cache) this link alone owns `resource`.
  void Attach(SharedResource* resource);

  // Makes this link the first and only link of `resource`, without asking a
  // cache: the resource cache's own entry starts this way.
  void Own(SharedResource* resource);

  // Makes this an empty link, or a detached link to `resource`.
  void AttachDetached(SharedResource* resource);

  // Handle assignment: nothing for self-assignment; a detached source copied
  // into a detached or empty link only copies the pointer; otherwise as
  // operator=.
  void AssignHandle(const SharedResourceLink& source);

  SharedResource* GetResource() const noexcept { return m_resource; }
  bool IsDetached() const noexcept { return m_detached; }
  SharedResourceLink* GetPrev() const noexcept { return m_prev; }
  SharedResourceLink* GetNext() const noexcept { return m_next; }

  // The resource lock of `resource`'s document; null without a resource or a
  // document.
  static Common::RecursiveLock* LockOf(const SharedResource* resource);

private:
  // Puts this link right after `after`.
  void InsertAfter(const SharedResourceLink& after);
  // Leaves the list; the caller holds the document's lock. Deletes the
  // resource when this was its only link.
  void Unlink() noexcept;

  SharedResource* m_resource = nullptr;
  SharedResourceLink* m_prev = nullptr;
  SharedResourceLink* m_next = nullptr;
  bool m_detached = false;
};

}  // namespace SDF
}  // namespace kyv
