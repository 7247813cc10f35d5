/*
 * Runs a change registry through its cycle: listeners are registered on an object, activated, fed
 * with (entry, object) pairs by RecordChange and drained by TakeChanges. Each test unlinks its
 * listeners, through RemoveListener or ForgetObject, before it ends.
 */
#include "SDF/ObjChangeRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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
  // No listener is registered on b, yet its change is collected: registration does not filter what
  // an active listener hears. The repeated record of a folds into the first, which leaves two.
  registry.RecordChange(nullptr, &b);
  registry.RecordChange(nullptr, &a);
  EXPECT_EQ(registry.TakeChanges(&active).size(), 2u);
  EXPECT_TRUE(registry.TakeChanges(&idle).empty());
  registry.RemoveListener(&active);
  registry.RemoveListener(&idle);
}

TEST(ObjChangeRegistryTest, ManyChangesComeBackSortedOnceEach) {
  ObjChangeRegistry registry;
  Number root(0);
  // Only addresses are recorded, so plain bytes stand in for objects.
  std::vector<char> values(3000);
  ObjChangeListener every(false);
  ObjChangeListener whole(true);
  registry.Register(&root, &every);
  registry.Register(&root, &whole);
  registry.Activate(&every);
  registry.Activate(&whole);
  char entries[2] = {};
  const Indirect* first = reinterpret_cast<const Indirect*>(&entries[0]);
  const Indirect* second = reinterpret_cast<const Indirect*>(&entries[1]);
  for (int round = 0; round < 3; ++round) {
    for (const char& value : values) {
      registry.RecordChange(first, reinterpret_cast<const Obj*>(&value));
      registry.RecordChange(second, reinterpret_cast<const Obj*>(&value));
    }
  }
  // A null object records the entry as a whole.
  registry.RecordChange(second, nullptr);

  const auto heard = registry.TakeChanges(&every);
  // Three rounds make 18,000 records, but 3,000 values under two entries give 6,000 distinct
  // pairs; the null record makes 6,001.
  EXPECT_EQ(heard.size(), 2 * values.size() + 1);
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
  EXPECT_TRUE(std::adjacent_find(heard.begin(), heard.end()) == heard.end());

  // The whole-entry record of the second entry stands for its values.
  const auto covered = registry.TakeChanges(&whole);
  // For the listener built with true, the 3,000 records of the second entry fold into its null
  // record: 3,000 + 1.
  EXPECT_EQ(covered.size(), values.size() + 1);
  EXPECT_EQ(std::count(covered.begin(), covered.end(), ObjChangeListener::Change{second, nullptr}), 1);
  EXPECT_EQ(std::count_if(covered.begin(), covered.end(), [&](const auto& c) { return c.first == second; }), 1);
  // The earlier take emptied the list.
  EXPECT_TRUE(registry.TakeChanges(&every).empty());
  registry.RemoveListener(&every);
  registry.RemoveListener(&whole);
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
