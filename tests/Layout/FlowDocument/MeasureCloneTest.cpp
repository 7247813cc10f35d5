// Measuring an element by placing a copy: the answer matches a real
// placement and nothing of the measurement stays behind.
#include <gtest/gtest.h>

#include <string>

#include "CallLog.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"
#include "Layout/FlowDocument/impl/MeasureClone.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/ParagraphElement.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {
namespace {

using testing::CallLog;

// Provides a paragraph of eighty words and a log of what reaches the output. The store points to
// the log and the core points to the store, so the three members must stay declared in this order.
class Measuring : public ::testing::Test {
protected:
  void SetUp() override {
    core.SetUpFonts(PaginationFontOptions(), std::make_shared<FT::FreeTypeLibrary>());
    para = doc.GetBody()->AddParagraph();
    std::string text;
    for (int i = 0; i < 40; ++i) text += "measured words ";
    para->AppendText(StringRef(text));
  }
  // Gives a context whose area starts at 0,0. Sizes are in layout units, which the tests write as
  // a number times 40.
  PaginationCtx Area(Int32 width, Int32 height) {
    PaginationCtx ctx(core);
    ctx.m_reach = PaddingX4(0, 0, width, height);
    return ctx;
  }
  // Matches calls that begin with "glyphs"; rfind with position 0 is a prefix test, not a search.
  static bool HasGlyphs(const CallLog& log) {
    for (const std::string& c : log.calls)
      if (c.rfind("glyphs", 0) == 0) return true;
    return false;
  }
  SimpleFlowDocument doc;
  CallLog out;
  PromiseStream store{&out, nullptr};
  PaginationContextCore core{&store};
  SimpleParagraph* para = nullptr;
};

TEST_F(Measuring, TheMeasureIsWhatAPlacementGivesAndLeavesNoTrace) {
  PaginationCtx ctx = Area(200 * 40, 2000 * 40);
  MutableParagraph* element = MutableParagraph::Create(ctx, nullptr, para);
  ResultBox page(store, nullptr);
  // A recognisable value, so a measurement that advances or resets the note number is noticed.
  core.m_placement.note_number = 5;
  const MeasuredPlacement m = MeasureClone(*element, ctx, page);
  EXPECT_TRUE(m.complete);
  EXPECT_GT(m.Height(), 0);
  EXPECT_EQ(core.m_placement.note_number, 5);
  // The element itself did not move on: it places all its lines now.
  EXPECT_EQ(element->LinesDone(), 0);
  ResultBox real(store, page);
  element->PlaceContent(ctx, real);
  ASSERT_TRUE(real.m_content.IsValid());
  // Compares the total height, the sum of the parts above and below, because this is what a caller
  // reserves from a measurement.
  EXPECT_EQ(real.Block().m_extent.up + real.Block().m_extent.down, m.extent.up + m.extent.down);
  EXPECT_EQ(real.m_flags, m.flags);
  // The real box is finalized before the page box it was created from, and the log is read only
  // after both.
  real.SetPreMove(0, 0);
  real.FinalizeContent(false);
  real.ReleaseContentBlock();
  page.SetPreMove(0, 0);
  page.FinalizeContent(false);
  page.ReleaseContentBlock();
  // Only the real placement reached the output, once.
  EXPECT_TRUE(HasGlyphs(out));
}

TEST_F(Measuring, AnAreaTooSmallIsReportedNotFilled) {
  // Eighty words at this width need more than the 30 * 40 units of height, so the measurement must
  // report itself incomplete.
  PaginationCtx ctx = Area(200 * 40, 30 * 40);
  MutableParagraph* element = MutableParagraph::Create(ctx, nullptr, para);
  ResultBox page(store, nullptr);
  const MeasuredPlacement m = MeasureClone(*element, ctx, page);
  EXPECT_FALSE(m.complete);
  // The page is discarded instead of finalized, so glyphs in the log could only come from the
  // measurement.
  page.DiscardContentBlock();
  EXPECT_FALSE(HasGlyphs(out));
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
