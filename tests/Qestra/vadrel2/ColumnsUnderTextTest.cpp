// A page-wide paragraph over a section of two columns, read into the left
// column's galley, is parted from it where the column starts, even when
// the line boxes of its last line and the column's first touch (tight
// leading): a paragraph level with the column beside it by half a line
// stays as read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePage.h"
#include "Qestra/global/ErrorRecord.h"

namespace kyv::Qestra {
namespace columns_under_text {
namespace {

using test::FakePage;

constexpr float kSize = 11, kLeft = 72, kRightColumn = 317;

// A paragraph of lines at `x`, the first baseline at `y`, each `width`
// wide and `step` below the one over it.
ParaInfo* Para(FakePage& p, int lines, float x, float y, float step, float width, const char16_t* text) {
  WordRun* first = nullptr;
  WordRun* last = nullptr;
  ParaInfo* info = nullptr;
  for (int k = 0; k < lines; ++k) {
    TextFragment* f = p.Add(text, x, y - step * float(k), kSize, width);
    pageResetWordRuns(&p.page);
    ParaInfo* line = pageAddParagraph(&p.page, wordRunStart(&p.page, f));
    pageResetWordRuns(&p.page);
    if (!first) {
      info = line;
      first = last = line->firstRun;
    } else {
      last->next = line->firstRun;
      last = last->next;
      last->flags = 0;
      last->owner = info;
    }
  }
  info->item.rect = wordRunChainRect(first);
  return info;
}

TEST(ColumnsUnderText, ThePageWideTextOverTwoColumnsPartsFromTheLeftColumn) {
  struct Case {
    const char* name;
    float column_top;  // the columns' first baseline, under the body's last at 740
    size_t galleys;
  } const cases[] = {
      {"a clear gap", 726, 3},
      {"line boxes touching by a point and a half", 730.5f, 3},
      {"the body's last line half beside the column", 736, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePage p;
    Galley* g = galleyCreate(&p.page, Para(p, 1, kLeft, 790, 0, 260, u"Garden Society minutes draft"));
    ASSERT_NE(g, nullptr);
    galleyAppendPara(&p.page.info, Para(p, 4, kLeft, 770, 10, 468, u"The committee met on Tuesday to review the budget."));
    ParaInfo* column = Para(p, 5, kLeft, c.column_top, 9.5f, 220, u"Members asked for a clear report");
    galleyAppendPara(&p.page.info, column);
    ASSERT_EQ(g->paraCount, 3);
    Galley* right = galleyCreate(&p.page, Para(p, 5, kRightColumn, c.column_top, 9.5f, 220, u"on heating and lighting costs"));
    ASSERT_NE(right, nullptr);
    splitGalleysAcrossColumns(&p.page);
    yzvErrorClear();
    ASSERT_EQ(p.page.info.galleys.size(), c.galleys);
    if (c.galleys == 2) {
      EXPECT_EQ(g->paraCount, 3);
      continue;
    }
    // The header and the body read first, in a box of their own; the left
    // column's box is its own lines, level with the right column.
    const Galley* head = p.page.info.galleys[0];
    const Galley* left = p.page.info.galleys[1];
    ASSERT_EQ(head->paraCount, 2);
    ASSERT_EQ(left->paraCount, 1);
    EXPECT_EQ(left->paras[0], column->firstRun);
    EXPECT_NEAR(left->item.rect.top, right->item.rect.top, 0.01);
    EXPECT_NEAR(left->item.rect.right, kLeft + 220, 0.01);
    EXPECT_GT(head->item.rect.bottom, left->item.rect.top - 2);
    EXPECT_NEAR(head->item.rect.right, kLeft + 468, 0.01);
  }
}

}  // namespace
}  // namespace columns_under_text
}  // namespace kyv::Qestra
