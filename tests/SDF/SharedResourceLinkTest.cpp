/*
 * Checks who owns a cached resource and when it is deleted, by counting destructor calls. Each Doc
 * puts a MapCache into a new document; attaching a handle sends the resource through that cache,
 * which holds one link of its own per PDF object, and handles then join the chain of links on the
 * resource. Tests drop handles or cache entries in a chosen order and read the counter in between.
 * Resources with no document, and detached links that stay out of the chain and the lock, are
 * covered too.
 */
#include "SDF/SharedResourceLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "Common/RecursiveLock.h"
#include "Common/RefPtr.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SDF/SharedResource.h"
#include "SDF/iResourceCache.h"

namespace kyv {
namespace SDF {
namespace {

// A resource that counts how many of its kind were deleted.
class CountedResource : public SharedResource {
public:
  CountedResource(Obj* obj, SDFDoc* doc, int* deleted) : m_obj(obj), m_doc(doc), m_deleted(deleted) {}
  ~CountedResource() override { ++*m_deleted; }
  Obj* GetSDFObj() const override { return m_obj; }
  SDFDoc* GetDoc() const override { return m_doc; }

private:
  Obj* m_obj;
  SDFDoc* m_doc;
  // Points at the fixture's counter, which must outlive the resource because the destructor writes
  // through it.
  int* m_deleted;
};

// A cache keeping one link per PDF object, without eviction.
class MapCache : public iResourceCache {
public:
  SharedResourceLink* FindOrInsert(SharedResource* resource) override {
    auto& entry = m_entries[resource->GetSDFObj()];
    if (!entry) {
      entry = std::make_unique<SharedResourceLink>();
      // The first resource for an object wins. A later one for the same key is left alone, so its
      // maker still has to delete it.
      entry->Own(resource);
    }
    return entry.get();
  }
  void Erase(const Obj* obj) override { m_entries.erase(obj); }
  void Clear() override { m_entries.clear(); }
  size_t Size() const { return m_entries.size(); }

private:
  std::map<const Obj*, std::unique_ptr<SharedResourceLink>> m_entries;
};

class SharedResourceLinkTest : public ::testing::Test {
protected:
  struct Doc {
    Doc() : doc(new SDFDoc()) {
      auto c = std::make_unique<MapCache>();
      cache = c.get();
      // The raw pointer was taken before the move and is usable only while the document owns the
      // cache.
      doc->GetImpl()->SetResourceCache(std::move(c));
      object = doc->GetImpl()->AddObj(new Dict());
    }
    RefPtr<SDFDoc> doc;
    MapCache* cache;
    Indirect* object;
  };

  CountedResource* NewResource(Doc& d) { return new CountedResource(d.object, d.doc.Get(), &m_deleted); }

  int m_deleted = 0;
};

TEST_F(SharedResourceLinkTest, HandlesOfOneObjectShareTheCachedResource) {
  Doc d;
  {
    SharedResourceLink first;
    CountedResource* made = NewResource(d);
    first.Attach(made);
    EXPECT_EQ(first.GetResource(), made);

    SharedResourceLink second;
    CountedResource* duplicate = NewResource(d);
    second.Attach(duplicate);
    // The cache already held a resource for the object: the duplicate stays
    // the caller's.
    EXPECT_EQ(second.GetResource(), made);
    delete duplicate;
    EXPECT_EQ(m_deleted, 1);

    SharedResourceLink copy(second);
    EXPECT_EQ(copy.GetPrev(), &second);
    EXPECT_EQ(second.GetNext(), &copy);
  }
  // The cache's own link keeps the resource alive without any handle.
  EXPECT_EQ(m_deleted, 1);
  d.cache->Erase(d.object);
  EXPECT_EQ(m_deleted, 2);
}

TEST_F(SharedResourceLinkTest, DroppedCacheEntryLeavesTheResourceToItsHandles) {
  Doc d;
  auto handle = std::make_unique<SharedResourceLink>();
  handle->Attach(NewResource(d));
  d.cache->Erase(d.object);
  EXPECT_EQ(m_deleted, 0);
  SharedResourceLink copy(*handle);
  // The cache link is already gone, so dropping this handle leaves the copy as the sole link, with
  // no neighbours.
  handle.reset();
  EXPECT_EQ(m_deleted, 0);
  EXPECT_EQ(copy.GetPrev(), nullptr);
  EXPECT_EQ(copy.GetNext(), nullptr);
}

TEST_F(SharedResourceLinkTest, ResourceWithoutDocumentBelongsToItsHandles) {
  Dict dict;
  {
    SharedResourceLink a;
    // With no document there is no cache link either: the last of the three handles to go deletes
    // the resource, once.
    a.Attach(new CountedResource(&dict, nullptr, &m_deleted));
    SharedResourceLink b(a);
    SharedResourceLink c;
    c = b;
    EXPECT_EQ(c.GetResource(), a.GetResource());
  }
  EXPECT_EQ(m_deleted, 1);
}

TEST_F(SharedResourceLinkTest, AssignmentMovesTheTargetBetweenDocuments) {
  Doc a;
  Doc b;
  SharedResourceLink in_a;
  in_a.Attach(NewResource(a));
  SharedResourceLink in_b;
  SharedResource* b_resource = NewResource(b);
  in_b.Attach(b_resource);
  // Leaves in_b as the only link to b_resource, so the assignment below has to delete it.
  b.cache->Erase(b.object);
  EXPECT_EQ(m_deleted, 0);

  // The target was the last link of its old resource.
  in_b = in_a;
  EXPECT_EQ(m_deleted, 1);
  EXPECT_EQ(in_b.GetResource(), in_a.GetResource());
  EXPECT_EQ(in_a.GetNext(), &in_b);

  // Self-assignment must not release the target before taking the source, as both are the same
  // link.
  in_b = in_b;
  EXPECT_EQ(in_b.GetResource(), in_a.GetResource());
}

TEST_F(SharedResourceLinkTest, DetachedLinksNeverLockLinkOrDelete) {
  Doc d;
  CountedResource shared(d.object, d.doc.Get(), &m_deleted);
  SharedResourceLink detached;
  detached.AttachDetached(&shared);

  // Another thread holds the document's resource lock meanwhile.
  std::promise<void> locked;
  std::promise<void> release;
  std::thread holder([&] {
    Common::RecursiveLock& lock = d.doc->GetImpl()->GetResourceLock();
    lock.Lock();
    locked.set_value();
    release.get_future().wait();
    lock.Unlock();
  });
  // Waits until the lock is really held; otherwise the copies could finish before there was
  // anything to block on.
  locked.get_future().wait();
  auto work = std::async(std::launch::async, [&] {
    SharedResourceLink copy(detached);
    SharedResourceLink assigned;
    assigned.AssignHandle(detached);
    return copy.IsDetached() && assigned.IsDetached() && copy.GetResource() == &shared &&
           copy.GetNext() == nullptr && detached.GetNext() == nullptr;
  });
  // Waiting on the held lock would never finish: poll a fixed number of
  // times (a slow machine only waits longer) so the holder can be released.
  bool finished = false;
  for (int polls = 0; polls < 200000 && !finished; ++polls)
    finished = work.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready;
  // Must come before the assertion: returning early would destroy a joinable thread and wait on a
  // blocked future.
  release.set_value();
  holder.join();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(work.get());
  EXPECT_EQ(m_deleted, 0);
}

TEST_F(SharedResourceLinkTest, HolderOfTheDocumentLockCanCopyAndDropHandles) {
  Doc d;
  SharedResourceLink handle;
  handle.Attach(NewResource(d));
  Common::RecursiveLock& lock = d.doc->GetImpl()->GetResourceLock();
  lock.Lock();
  {
    SharedResourceLink copy(handle);
    SharedResourceLink other;
    other = copy;
    CountedResource* duplicate = NewResource(d);
    other.Attach(duplicate);
    EXPECT_EQ(other.GetResource(), handle.GetResource());
    delete duplicate;
  }
  lock.Unlock();
  // Link operations that lock again on this thread must unlock as often, or the count would not be
  // back at 0 here.
  EXPECT_EQ(lock.GetCount(), 0);
  EXPECT_EQ(m_deleted, 1);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
