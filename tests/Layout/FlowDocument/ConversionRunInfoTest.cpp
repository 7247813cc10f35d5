// The weighted progress stages of a conversion's run information.
#include <gtest/gtest.h>

#include "Layout/FlowDocument/ConversionRunInfo.h"

namespace kyv {
namespace Layout {
namespace {

TEST(ConversionRunInfo, TheFirstStageStartsAtTheProgressReached) {
  ConversionRunInfo info;
  info.AddStage(0.2, StringRef("Initializing"));
  EXPECT_EQ(info.m_stage_index, 0);
  EXPECT_EQ(info.m_stage_label, "Initializing");
  EXPECT_DOUBLE_EQ(info.m_stage_start, 0);
  EXPECT_DOUBLE_EQ(info.m_stage_total, 0.2);
  EXPECT_DOUBLE_EQ(info.m_stage_end, 0.2);
  // Later stages only add their weight.
  info.AddStage(0.7, StringRef("Pages"));
  EXPECT_EQ(info.m_stage_index, 0);
  EXPECT_EQ(info.m_stage_label, "Initializing");
  EXPECT_DOUBLE_EQ(info.m_stage_end, 0.9);
  EXPECT_EQ(info.Stages().size(), 2u);

  ConversionRunInfo later;
  later.m_progress = 0.5;
  later.AddStage(0.25, StringRef("Fonts"));
  EXPECT_DOUBLE_EQ(later.m_stage_start, 0.5);
  EXPECT_DOUBLE_EQ(later.m_stage_total, 0.75);
  EXPECT_DOUBLE_EQ(later.m_stage_end, 0.75);

  // A run already in a stage other than the second: the label is emptied.
  ConversionRunInfo moved;
  moved.m_stage_index = 3;
  moved.AddStage(0.1, StringRef("Again"));
  EXPECT_EQ(moved.m_stage_index, 4);
  EXPECT_EQ(moved.m_stage_label, "");
  // At the second stage nothing moves.
  ConversionRunInfo second;
  second.m_stage_index = 1;
  second.AddStage(0.1, StringRef("Kept"));
  EXPECT_EQ(second.m_stage_index, 1);
  EXPECT_DOUBLE_EQ(second.m_stage_end, 0.1);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
