/*
 * Checks two scope helpers: one calls a function with a pointer when its scope ends, by normal
 * exit or exception, unless released first; the other puts a variable's old value back.
 */
#include "Common/ScopeGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kyv {
namespace {

void Increment(void* counter) {
  ++*static_cast<int*>(counter);
}

TEST(ScopeGuardTest, RunsOnExitUnlessReleased) {
  int calls = 0;
  { ScopeGuard guard(&Increment, &calls); }
  EXPECT_EQ(calls, 1);
  {
    ScopeGuard guard(&Increment, &calls);
    // Cancels the call, so the count stays at 1.
    guard.Release();
  }
  EXPECT_EQ(calls, 1);
  try {
    ScopeGuard guard(&Increment, &calls);
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(calls, 2);
}

TEST(ScopedRestoreTest, PutsTheOldValueBack) {
  bool flag = false;
  {
    ScopedRestore<bool> restore(flag);
    flag = true;
  }
  EXPECT_FALSE(flag);
}

}  // namespace
}  // namespace kyv
