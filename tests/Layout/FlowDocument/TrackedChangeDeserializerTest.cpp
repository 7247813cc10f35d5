#include <gtest/gtest.h>

#include <memory>

#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/TrackedChangeDeserializer.h"

namespace kyv {
namespace Layout {
namespace {

// Owns the record as the interface demands and counts each call that overwrites an existing one.
// That is how a test sees that the reader installed a new record and did not reuse the old one.
struct FakeChange : iListItemChange {
  iContentElement* element = nullptr;
  std::unique_ptr<ListItemInfo> info;
  int replaced = 0;
  iContentElement* GetChangedElement() const override { return element; }
  void SetListItemInfo(std::unique_ptr<ListItemInfo> next) override {
    if (info) ++replaced;
    info = std::move(next);
  }
  ListItemInfo* GetListItemInfo() const override { return info.get(); }
};

TEST(TrackedChangeDeserializer, RebuildsTheListItemOfAParagraphChange) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.GetCurrentSection()->AddParagraph();
  const Int32 list = p->StartNewList(doc.GetStyleManager().CreateListStyle());
  FakeChange change;
  change.element = p;
  change.info = std::make_unique<ListItemInfo>();
  TrackedChangeDeserializer reader(change);
  EXPECT_EQ(reader.CreateDeserializer(125), nullptr);
  // The caller owns the returned target, while the record it writes to belongs to the change. The
  // change therefore has to outlive the target.
  std::unique_ptr<iSettableProperties> target(static_cast<iSettableProperties*>(reader.CreateDeserializer(124)));
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(change.replaced, 1);  // the earlier record is gone
  EXPECT_TRUE(target->SetProperty(125, MakeNumberValue(list)));
  // A negative level is raised to 0, as the check on the level below shows.
  EXPECT_TRUE(target->SetProperty(126, MakeNumberValue(-4)));
  EXPECT_TRUE(target->SetProperty(133, PropertyValue::Bool(true)));
  EXPECT_FALSE(target->SetProperty(4, PropertyValue::Text(StringRef("x"))));
  ASSERT_NE(change.info, nullptr);
  EXPECT_EQ(change.info->list, p->GetListItemInfo()->list);
  EXPECT_EQ(change.info->level, 0);
  EXPECT_TRUE(change.info->restart);
  // The paragraph's own membership is not touched.
  EXPECT_EQ(p->GetListItemInfo()->list->GetMembers().size(), 1u);
  // An unknown list id leaves the record without a list.
  EXPECT_TRUE(target->SetProperty(125, MakeNumberValue(999)));
  EXPECT_EQ(change.info->list, nullptr);
}

TEST(TrackedChangeDeserializer, AChangeOfAnotherElementKeepsNoListItem) {
  SimpleFlowDocument doc;
  FakeChange change;
  change.element = doc.GetCurrentSection()->AddGroup();
  // A record is put in place first, so the test can see that the refused request also clears it.
  change.info = std::make_unique<ListItemInfo>();
  TrackedChangeDeserializer reader(change);
  EXPECT_EQ(reader.CreateDeserializer(124), nullptr);
  EXPECT_EQ(change.info, nullptr);
  change.element = nullptr;
  EXPECT_EQ(reader.CreateDeserializer(124), nullptr);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
