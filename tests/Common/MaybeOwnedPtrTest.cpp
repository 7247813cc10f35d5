/*
 * Counts destructor runs through an integer outside the objects, to show when MaybeOwnedPtr
 * deletes its target and that PtrHolder does not.
 */
#include "Common/MaybeOwnedPtr.h"

#include <gtest/gtest.h>

#include "Common/PtrHolder.h"

namespace kyv {
namespace {

class Counted {
public:
  explicit Counted(int* deaths) : m_deaths(deaths) {}
  virtual ~Counted() { ++*m_deaths; }

private:
  int* m_deaths;
};

TEST(MaybeOwnedPtrTest, DeletesOnlyWhatItOwns) {
  int deaths = 0;
  Counted borrowed(&deaths);
  {
    MaybeOwnedPtr<Counted> borrowing(&borrowed, false);
    MaybeOwnedPtr<Counted> owning(new Counted(&deaths), true);
    EXPECT_TRUE(owning.IsOwned());
    EXPECT_FALSE(borrowing.IsOwned());
    // An owning holder of null must be destroyed without adding to the count.
    MaybeOwnedPtr<Counted> null_owner(nullptr, true);
  }
  // The one death is the owned object; borrowed lives until the test function ends, after this
  // check.
  EXPECT_EQ(deaths, 1);
}

TEST(MaybeOwnedPtrTest, MoveCarriesOwnership) {
  int deaths = 0;
  MaybeOwnedPtr<Counted> target;
  {
    MaybeOwnedPtr<Counted> source(new Counted(&deaths), true);
    target = std::move(source);
    EXPECT_FALSE(source);
  }
  EXPECT_EQ(deaths, 0);
  EXPECT_TRUE(target.IsOwned());
  target.Reset();
  EXPECT_EQ(deaths, 1);
}

TEST(PtrHolderTest, NeverDeletes) {
  int deaths = 0;
  Counted object(&deaths);
  { PtrHolder<Counted> holder(&object); }
  EXPECT_EQ(deaths, 0);
}

}  // namespace
}  // namespace kyv
