// The largest run font size below a flow node.
#include <gtest/gtest.h>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "PDF/Layout/FlowPage.h"

namespace kyv {
namespace Layout {
namespace {

TEST(GetMaxRunFontSize, SearchesNestedNodesAndSkipsUnstyledRuns) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.NewParagraph();
  EXPECT_FALSE(GetMaxRunFontSize(*p).has_value());
  p->AddTextRun("plain");  // no style of its own
  EXPECT_FALSE(GetMaxRunFontSize(*p).has_value());
  auto styled = [&](iContentNode& node, const char* text, double size) {
    SimpleTextRun* run = node.AddTextRun(StringRef(text));
    StyleRef<iTextStyle> style = doc.GetStyleManager().CreateTextStyle();
    style->SetFontSize(size);
    run->GetTextStyleRef() = style;
  };
  styled(*p, "small", 9);
  EXPECT_EQ(GetMaxRunFontSize(*p), 9.0);
  SimpleGroup* group = p->AddGroup();
  SimpleBox* box = group->AddBox();
  styled(*box, "deep", 30.5);
  styled(*p, "after", 12);
  EXPECT_EQ(GetMaxRunFontSize(*p), 30.5);
  EXPECT_EQ(GetMaxRunFontSize(*group), 30.5);
  // Deep nesting is walked without recursion.
  iContentNode* node = box;
  for (int i = 0; i < 200; ++i) node = node->AddGroup();
  styled(*node, "deepest", 44);
  EXPECT_EQ(GetMaxRunFontSize(*p), 44.0);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
