// Box borders interned per table: equal borders share one value, edits copy
// on write and commit when another border is edited.
#include <gtest/gtest.h>

#include <memory>

#include "Layout/FlowDocument/FrugalBoxBorder.h"

using namespace kyv;
using namespace kyv::Layout;

TEST(FrugalBoxBorder, EqualBordersShareAndEditsStayWithTheirBorder) {
  FrugalBoxBorderManager manager;
  FrugalBoxBorder a(manager), b(manager), c(manager);
  // New borders share the defaults, which are interned.
  EXPECT_EQ(&a.Values(), manager.DefaultValues().get());
  EXPECT_TRUE(a.SharesValuesWith(b));
  EXPECT_EQ(manager.NumInterned(), 1u);
  EXPECT_EQ(manager.CurrentBorder(), nullptr);

  // One side's colour on one border leaves the other alone.
  a.GetBorder(1).SetThickness(20).SetColor(0xFFFF0000);
  a.SetBackground(0xFF00FF00);
  EXPECT_EQ(manager.CurrentBorder(), &a);
  EXPECT_EQ(b.GetBorder(1).GetColor(), SimpleBorder().GetColor());
  EXPECT_EQ(b.GetBackground(), 0u);
  EXPECT_EQ(manager.DefaultValues()->GetBorder(1).GetThickness(), 0);

  // Editing B commits A; B made equal to A shares A's interned value.
  b.GetBorder(1).SetThickness(20).SetColor(0xFFFF0000);
  b.SetBackground(0xFF00FF00);
  EXPECT_EQ(manager.CurrentBorder(), &b);
  EXPECT_EQ(a.GetBorder(1).GetColor(), 0xFFFF0000u);
  EXPECT_EQ(a.GetBackground(), 0xFF00FF00u);
  c.SetBackground(0xFF0000FF);
  EXPECT_TRUE(a.SharesValuesWith(b));
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_FALSE(a.SharesValuesWith(c));
  EXPECT_EQ(manager.NumInterned(), 2u);

  // A copy from a border of the same manager shares its value.
  FrugalBoxBorder d(manager);
  d.CopyFrom(c);
  EXPECT_EQ(manager.CurrentBorder(), nullptr);
  EXPECT_TRUE(d.SharesValuesWith(c));
  EXPECT_EQ(d.GetBackground(), 0xFF0000FFu);
  // Back to the defaults: shares them again.
  d.SetBackground(0);
  manager.BeginEdit(nullptr);
  EXPECT_EQ(&d.Values(), manager.DefaultValues().get());

  // A border destroyed while being edited is committed first.
  {
    auto e = std::make_unique<FrugalBoxBorder>(manager);
    e->SetBackground(0xFF112233);
    EXPECT_EQ(manager.CurrentBorder(), e.get());
  }
  EXPECT_EQ(manager.CurrentBorder(), nullptr);
  EXPECT_EQ(manager.NumInterned(), 4u);
  // Equal borders hash alike.
  SimpleBoxBorder x, y;
  x.SetBackground(0xFF445566).GetBorder(0).SetThickness(3);
  y.GetBorder(0).SetThickness(3);
  y.SetBackground(0xFF445566);
  EXPECT_EQ(FrugalBoxBorderManager::Hash(x), FrugalBoxBorderManager::Hash(y));
}
