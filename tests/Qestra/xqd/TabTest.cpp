// Tab stops of a paragraph dictionary: set, found and typed.
#include <gtest/gtest.h>

#include "Qestra/xqd/xqtltab.h"
#include "SDF/Dict.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

TEST(TabTest, AStopNearlyAtAnotherChangesItsTypeInsteadOfAddingOne) {
  SDF::Dict para;
  SDF::Obj* first = xqTLTabSet(&para, 'L', 100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(xqTLTabSet(&para, 'R', 100.005f), first);
  EXPECT_EQ(xqTLTabGetStops(&para)->Size(), 1u);
  EXPECT_EQ(xqTLTabGetType(first), 'R');
  xqTLTabSet(&para, 'C', 100.02f);
  EXPECT_EQ(xqTLTabGetStops(&para)->Size(), 2u);
}

TEST(TabTest, TheNextStopLiesBeyondTheTolerance) {
  SDF::Dict para;
  xqTLTabSet(&para, 'L', 100);
  xqTLTabSet(&para, 'D', 150);
  EXPECT_EQ(xqTLTabGetPos(xqTLTabNextAfter(&para, 99.96f)), 150);
  EXPECT_EQ(xqTLTabGetPos(xqTLTabNextAfter(&para, 20)), 100);
  EXPECT_EQ(xqTLTabNextAfter(&para, 160), nullptr);
  EXPECT_EQ(xqTLTabFindAt(&para, 0, 5), nullptr);
  EXPECT_EQ(xqTLTabGetType(xqTLTabFindAt(&para, 149, 2)), 'D');
}

TEST(TabTest, MissingKeysReadAsTheirDefaults) {
  SDF::Dict tab;
  EXPECT_EQ(xqTLTabGetType(&tab), 'L');
  EXPECT_EQ(xqTLTabGetPos(&tab), 0);
  EXPECT_EQ(xqTLTabGetLeader(&tab), 0);
  EXPECT_EQ(xqTLTabInheritsFID(&tab), 1);
  tab.PutName("Type", "Sideways");
  EXPECT_EQ(xqTLTabGetType(&tab), 'L');
  SDF::Dict para;
  SDF::Obj* named = xqTLTabEnsureNamed(&para, 'R', 30, "RTabPos");
  EXPECT_EQ(xqTLTabEnsureNamed(&para, 'R', 60, "RTabPos"), named);
  EXPECT_EQ(xqTLTabFindByName(&para, "RTabPos"), named);
  xqTLTabRemoveAll(&para);
  EXPECT_EQ(xqTLTabGetStops(&para), nullptr);
}

}  // namespace
}  // namespace kyv::Qestra
