#include "Common/UniquePtr.h"

#include <gtest/gtest.h>

namespace kyv {
namespace {

class Counted {
public:
  explicit Counted(int* deaths) : m_deaths(deaths) {}
  virtual ~Counted() { ++*m_deaths; }

private:
  int* m_deaths;
};

class Derived : public Counted {
public:
  using Counted::Counted;
};

// Looks back at its holder while being deleted.
struct Watcher {
  UniquePtr<Watcher>* holder = nullptr;
  bool* report = nullptr;
  ~Watcher() { *report = holder->Get() == nullptr; }
};

TEST(UniquePtrTest, OwnsAndDeletesOnce) {
  int deaths = 0;
  {
    UniquePtr<Counted> first(new Counted(&deaths));
    UniquePtr<Counted> second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    UniquePtr<Counted> from_derived(UniquePtr<Derived>(new Derived(&deaths)));
    EXPECT_EQ(deaths, 0);
  }
  EXPECT_EQ(deaths, 2);
}

TEST(UniquePtrTest, ResetToTheHeldPointerDoesNothing) {
  int deaths = 0;
  auto* object = new Counted(&deaths);
  UniquePtr<Counted> holder(object);
  holder.Reset(object);
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(holder.Get(), object);
  holder.Reset(new Counted(&deaths));
  EXPECT_EQ(deaths, 1);
  Counted* released = holder.Release();
  EXPECT_FALSE(holder);
  delete released;
  EXPECT_EQ(deaths, 2);
}

TEST(UniquePtrTest, HolderIsEmptiedBeforeTheObjectIsDeleted) {
  bool was_empty = false;
  UniquePtr<Watcher> holder(new Watcher());
  holder->holder = &holder;
  holder->report = &was_empty;
  holder.Reset();
  EXPECT_TRUE(was_empty);
}

TEST(UniquePtrTest, MoveAssignmentDeletesTheOldObject) {
  int deaths = 0;
  UniquePtr<Counted> a(new Counted(&deaths));
  UniquePtr<Counted> b(new Counted(&deaths));
  a = std::move(b);
  EXPECT_EQ(deaths, 1);
  a = std::move(a);
  EXPECT_TRUE(a);
  a = nullptr;
  EXPECT_EQ(deaths, 2);
}

}  // namespace
}  // namespace kyv
