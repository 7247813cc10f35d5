/*
 * Checks a smart pointer that either owns its object or merely borrows it. Each test hands a
 * counter to a Counted object, whose destructor raises it, so a missed or repeated delete shows as
 * a wrong number.
 */
#include "Common/TaggedOwnerPtr.h"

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

TEST(TaggedOwnerPtrTest, BorrowedObjectIsNotDeleted) {
  int deaths = 0;
  Counted object(&deaths);
  {
    TaggedOwnerPtr<Counted> holder = TaggedOwnerPtr<Counted>::Borrowed(&object);
    EXPECT_EQ(holder.Get(), &object);
    EXPECT_FALSE(holder.IsOwned());
  }
  // The object itself dies after this check, so the 0 reflects only what the holder did.
  EXPECT_EQ(deaths, 0);
}

TEST(TaggedOwnerPtrTest, OwnedObjectIsDeletedExactlyOnce) {
  int deaths = 0;
  auto* object = new Counted(&deaths);
  {
    TaggedOwnerPtr<Counted> holder = TaggedOwnerPtr<Counted>::Owned(object);
    EXPECT_EQ(holder.Get(), object);  // the tag bit never shows in the address
    EXPECT_TRUE(holder.IsOwned());
    holder.Reset();
    EXPECT_EQ(deaths, 1);
    EXPECT_FALSE(holder);
  }
  EXPECT_EQ(deaths, 1);
}

TEST(TaggedOwnerPtrTest, MoveHandsOwnershipOver) {
  int deaths = 0;
  TaggedOwnerPtr<Counted> target;
  {
    TaggedOwnerPtr<Counted> source(new Counted(&deaths), true);
    // If the source still owned the object after the move, leaving this scope would delete it.
    target = std::move(source);
  }
  EXPECT_EQ(deaths, 0);
  target = TaggedOwnerPtr<Counted>();
  EXPECT_EQ(deaths, 1);
  // A null pointer does not count as owned, even when ownership is asked for.
  TaggedOwnerPtr<Counted> null_owned(nullptr, true);
  EXPECT_FALSE(null_owned.IsOwned());
}

}  // namespace
}  // namespace kyv
