#include "SDF/ObjChangeRegistry.h"

#include <gtest/gtest.h>

#include "SDF/Number.h"

namespace kyv {
namespace SDF {
namespace {

TEST(ObjChangeRegistryTest, OnlyActiveListenersCollectChanges) {
  ObjChangeRegistry registry;
  Number a(1);
  Number b(2);
  ObjChangeListener active;
  ObjChangeListener idle;
  registry.Register(&a, &active);
  registry.Register(&a, &idle);
  registry.Activate(&active);
  registry.RecordChange(nullptr, &a);
  registry.RecordChange(nullptr, &b);
  registry.RecordChange(nullptr, &a);
  EXPECT_EQ(registry.TakeChanges(&active).size(), 2u);
  EXPECT_TRUE(registry.TakeChanges(&idle).empty());
  registry.RemoveListener(&active);
  registry.RemoveListener(&idle);
}

TEST(ObjChangeRegistryTest, ForgettingAnObjectUnlinksItsListeners) {
  ObjChangeRegistry registry;
  Number a(1);
  Number b(2);
  ObjChangeListener on_a;
  ObjChangeListener on_b;
  registry.Register(&a, &on_a);
  registry.Register(&b, &on_b);
  EXPECT_EQ(registry.GetRegistrationCount(&a), 1u);
  registry.ForgetObject(&a);
  EXPECT_EQ(registry.GetRegistrationCount(&a), 0u);
  EXPECT_FALSE(registry.IsRegistered(&on_a));
  EXPECT_TRUE(registry.IsRegistered(&on_b));
  registry.RemoveListener(&on_b);
}

}  // namespace
}  // namespace SDF
}  // namespace kyv
