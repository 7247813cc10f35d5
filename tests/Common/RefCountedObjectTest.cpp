#include "Common/RefCountedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>

#include "Common/RefPtr.h"

namespace kyv {
namespace {

// Counts its destructions in a counter owned by the test.
class Tracked : public RefCountedObject {
public:
  explicit Tracked(std::atomic<int>* deaths) : m_deaths(deaths) {}
  ~Tracked() override { m_deaths->fetch_add(1); }
  const char* GetTypeName() const override { return "Tracked"; }

private:
  std::atomic<int>* m_deaths;
};

// Tries to take a new reference to itself while it is being destroyed, as a
// cache holding raw pointers might.
class SelfReferencing : public RefCountedObject {
public:
  explicit SelfReferencing(bool* revived) : m_revived(revived) {}
  ~SelfReferencing() override {
    RefPtr<SelfReferencing> late(this);
    *m_revived = static_cast<bool>(late);
  }
  const char* GetTypeName() const override { return "SelfReferencing"; }

private:
  bool* m_revived;
};

TEST(RefCountedObjectTest, FirstReferenceAndLastReleaseDestroyOnce) {
  std::atomic<int> deaths{0};
  auto* object = new Tracked(&deaths);
  EXPECT_EQ(object->GetRefCount(), 0);
  EXPECT_EQ(object->AddRef(), object);
  EXPECT_EQ(object->AddRef(), object);
  EXPECT_EQ(object->GetRefCount(), 2);
  EXPECT_EQ(object->Release(), object);
  EXPECT_EQ(object->GetRefCount(), 1);
  EXPECT_EQ(deaths.load(), 0);
  EXPECT_EQ(object->Release(), nullptr);
  EXPECT_EQ(deaths.load(), 1);
}

TEST(RefCountedObjectTest, DyingObjectIsNotRevived) {
  bool revived = true;
  { RefPtr<SelfReferencing> holder(new SelfReferencing(&revived)); }
  EXPECT_FALSE(revived);
}

TEST(RefCountedObjectTest, ReleaseOfUnreferencedObjectMarksItDyingWithoutDestroying) {
  std::atomic<int> deaths{0};
  auto* object = new Tracked(&deaths);
  EXPECT_EQ(object->Release(), object);
  EXPECT_EQ(object->GetRefCount(), -1);
  EXPECT_EQ(deaths.load(), 0);
  {
    RefPtr<Tracked> holder(object);
    EXPECT_FALSE(holder);
  }
  delete object;  // never owned by a holder, so the test cleans up itself
}

TEST(RefCountedObjectTest, ConcurrentReleasesDestroyExactlyOnce) {
  // Two owners drop the last two references at the same moment: exactly one
  // of them must destroy the object, every time.
  constexpr int kRounds = 20000;
  std::atomic<int> deaths{0};
  std::atomic<Tracked*> current{nullptr};
  std::barrier sync(3);
  auto owner = [&] {
    for (int round = 0; round < kRounds; ++round) {
      sync.arrive_and_wait();
      current.load()->Release();
      sync.arrive_and_wait();
    }
  };
  std::thread first(owner);
  std::thread second(owner);
  int wrong_rounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto* object = new Tracked(&deaths);
    object->AddRef();
    object->AddRef();
    current.store(object);
    sync.arrive_and_wait();
    sync.arrive_and_wait();
    if (deaths.load() != round + 1) {
      ++wrong_rounds;
      deaths.store(round + 1);
    }
  }
  first.join();
  second.join();
  EXPECT_EQ(wrong_rounds, 0);
}

TEST(RefCountedObjectTest, AddRefOnDyingCountGivesNull) {
  std::atomic<int> deaths{0};
  auto* object = new Tracked(&deaths);
  // Bring the count to the value a dying object carries.
  for (int i = 0; i < 1234567; ++i) object->Release();
  EXPECT_EQ(static_cast<UInt32>(object->GetRefCount()), 0xFFED2979u);
  EXPECT_EQ(object->AddRef(), nullptr);
  delete object;
}

TEST(RefPtrTest, HoldersShareAndReleaseTheirReferences) {
  std::atomic<int> deaths{0};
  {
    RefPtr<Tracked> first(new Tracked(&deaths));
    EXPECT_EQ(first->GetRefCount(), 1);
    RefPtr<Tracked> second = first;
    EXPECT_EQ(first->GetRefCount(), 2);
    RefPtr<RefCountedObject> base = second;
    EXPECT_EQ(first->GetRefCount(), 3);
    RefPtr<Tracked> moved = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(first->GetRefCount(), 3);
    moved.Clear();
    EXPECT_FALSE(moved);
    moved.Clear();  // clearing an empty holder does nothing
    EXPECT_EQ(first->GetRefCount(), 2);
    first = first;  // self-assignment keeps the object alive
    EXPECT_EQ(first->GetRefCount(), 2);
    base.Reset();
    EXPECT_EQ(deaths.load(), 0);
  }
  EXPECT_EQ(deaths.load(), 1);
}

TEST(RefPtrTest, EmptyHolderCopiesStayEmpty) {
  RefPtr<Tracked> empty;
  RefPtr<Tracked> copy(empty);
  RefPtr<Tracked> assigned;
  assigned = empty;
  EXPECT_FALSE(copy);
  EXPECT_FALSE(assigned);
  EXPECT_TRUE(copy == nullptr);
}

TEST(RefPtrTest, AssigningAnotherObjectReleasesTheOldOne) {
  std::atomic<int> deaths{0};
  RefPtr<Tracked> holder(new Tracked(&deaths));
  holder = new Tracked(&deaths);
  EXPECT_EQ(deaths.load(), 1);
  holder = nullptr;
  EXPECT_EQ(deaths.load(), 2);
}

}  // namespace
}  // namespace kyv
