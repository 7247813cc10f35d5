#include "SDF/DocumentResourceCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Common/RefPtr.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "SDF/SharedResource.h"
#include "SDF/SharedResourceLink.h"

namespace kyv {
namespace SDF {
namespace {

class CountedResource : public SharedResource {
public:
  CountedResource(Obj* obj, SDFDoc* doc, int* deleted) : m_obj(obj), m_doc(doc), m_deleted(deleted) {}
  ~CountedResource() override { ++*m_deleted; }
  Obj* GetSDFObj() const override { return m_obj; }
  SDFDoc* GetDoc() const override { return m_doc; }

private:
  Obj* m_obj;
  SDFDoc* m_doc;
  int* m_deleted;
};

class DocumentResourceCacheTest : public ::testing::Test {
protected:
  DocumentResourceCacheTest() : doc(new SDFDoc()) {}

  DocumentResourceCache& Cache() {
    auto* cache = dynamic_cast<DocumentResourceCache*>(doc->GetImpl()->GetResourceCache());
    EXPECT_NE(cache, nullptr);
    return *cache;
  }
  Obj* NewObject() { return doc->GetImpl()->AddObj(new Dict())->GetDirect(false); }
  // A resource for `obj`, attached through a handle that is returned.
  std::unique_ptr<SharedResourceLink> Handle(Obj* obj) {
    auto link = std::make_unique<SharedResourceLink>();
    AttachSharedResource(*link, new CountedResource(obj, doc.Get(), &deleted));
    return link;
  }
  bool Cached(Obj* obj) { return Cache().Find(obj) != nullptr; }

  RefPtr<SDFDoc> doc;
  int deleted = 0;
};

TEST_F(DocumentResourceCacheTest, HandlesMadeApartShareOneResource) {
  Obj* obj = NewObject();
  auto first = Handle(obj);
  auto second = Handle(obj);
  EXPECT_EQ(first->GetResource(), second->GetResource());
  // The second resource was never needed.
  EXPECT_EQ(deleted, 1);
  // A plain Attach on the link finds the same one.
  SharedResourceLink third;
  auto* spare = new CountedResource(obj, doc.Get(), &deleted);
  third.Attach(spare);
  EXPECT_EQ(third.GetResource(), first->GetResource());
  delete spare;
  first.reset();
  second.reset();
  EXPECT_EQ(deleted, 2);
  EXPECT_TRUE(Cached(obj));
}

// Rows of the eviction rule: beyond the soft limit each insertion lowers the
// counters of the entries no handle pins, and drops the lowest.
TEST_F(DocumentResourceCacheTest, EvictsTheLeastUsedUnpinnedEntry) {
  std::vector<Obj*> objects;
  for (size_t i = 0; i <= DocumentResourceCache::kSoftLimit; ++i) objects.push_back(NewObject());
  auto pinned = Handle(objects[0]);
  for (size_t i = 1; i < objects.size(); ++i) Handle(objects[i]);
  EXPECT_EQ(Cache().Size(), DocumentResourceCache::kSoftLimit + 1);
  EXPECT_EQ(deleted, 0);

  // Insertion 1: every unpinned counter falls to 0, one of them goes.
  Obj* extra = NewObject();
  Handle(extra);
  EXPECT_EQ(Cache().Size(), DocumentResourceCache::kSoftLimit + 1);
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(Cached(objects[0]));

  // A hit lifts an entry back to 1; insertion 2 then drops one of the
  // entries left at -1, never the hit one, the newest or the pinned one.
  Obj* hit = nullptr;
  for (size_t i = 1; i < objects.size() && !hit; ++i) {
    if (Cached(objects[i])) hit = objects[i];
  }
  ASSERT_NE(hit, nullptr);
  Obj* newest = NewObject();
  Handle(newest);
  EXPECT_EQ(deleted, 2);
  EXPECT_TRUE(Cached(hit));
  EXPECT_TRUE(Cached(extra));
  EXPECT_TRUE(Cached(newest));
  EXPECT_TRUE(Cached(objects[0]));

  // When every entry is pinned nothing is dropped: the cache grows.
  std::vector<std::unique_ptr<SharedResourceLink>> holds;
  for (Obj* obj : objects) {
    if (Cached(obj)) holds.push_back(Handle(obj));
  }
  holds.push_back(Handle(extra));
  holds.push_back(Handle(newest));
  const size_t before = Cache().Size();
  holds.push_back(Handle(NewObject()));
  EXPECT_EQ(Cache().Size(), before + 1);
}

TEST_F(DocumentResourceCacheTest, UnloadErasesTheEntry) {
  Indirect* ind = doc->GetImpl()->AddObj(new Dict());
  Obj* value = ind->GetDirect(false);
  Handle(value);
  EXPECT_TRUE(Cached(value));
  EXPECT_EQ(deleted, 0);
  ind->Unload();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(Cache().Size(), 0u);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
