// The largest run font size below a flow node.
#include <gtest/gtest.h>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "PDF/Layout/FlowPage.h"

namespace kyv {
namespace Layout {
namespace {

// The result stays empty until a run with a font size of its own exists. After that it is the
// largest size at any depth below the node asked, whatever order the runs were added in.
TEST(GetMaxRunFontSize, SearchesNestedNodesAndSkipsUnstyledRuns) {
  SimpleFlowDocument doc;
  SimpleParagraph* p = doc.NewParagraph();
  EXPECT_FALSE(GetMaxRunFontSize(*p).has_value());
  p->AddTextRun("plain");  // no style of its own
  EXPECT_FALSE(GetMaxRunFontSize(*p).has_value());
  // Gives each run its own new style, attached by assigning through the reference that
  // GetTextStyleRef returns.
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
  // Added after the 30.5 run but smaller, so a search that kept the last size seen would answer 12
  // and fail.
  styled(*p, "after", 12);
  EXPECT_EQ(GetMaxRunFontSize(*p), 30.5);
  EXPECT_EQ(GetMaxRunFontSize(*group), 30.5);
  // Deep nesting is walked without recursion.
  iContentNode* node = box;
  // Ends 200 groups below the box. 44 exceeds every earlier size, so the answer changes only if
  // the search gets to the bottom.
  for (int i = 0; i < 200; ++i) node = node->AddGroup();
  styled(*node, "deepest", 44);
  EXPECT_EQ(GetMaxRunFontSize(*p), 44.0);
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace Layout {
namespace {

namespace st = SDF::savetest;

SimpleBox* AddBand(iContentNode& parent, double height_pt, UInt32 argb) {
  SimpleBox* b = parent.AddBox();
  // Heights are stored at 40 units to the point, so 50 pt becomes 2000. The cast drops any
  // fraction of a unit.
  b->fixed_height = static_cast<Fwips>(height_pt * 40);
  b->background_argb = argb;
  return b;
}

class FlowPageTest : public PDF::LibraryCycleTest {};

TEST_F(FlowPageTest, WriteFlowPageFillsABoxOfTheGivenSize) {
  SimpleFlowDocument flow;
  // Without margins the bands start in the page corner and span all 200 pt, which the samples near
  // the edges rely on.
  flow.GetDefaultSectionDescription().SetMargins(0, 0, 0, 0);
  AddBand(*flow.GetCurrentSection(), 50, 0xFFFF0000);
  AddBand(*flow.GetCurrentSection(), 50, 0xFF0000FF);
  AddBand(*flow.GetCurrentSection(), 50, 0xFF00FF00);  // the next page's: left out
  PDF::PDFDoc doc;
  PDF::Page page = doc.PageCreate(PDF::Rect(0, 0, 200, 100));
  PDF::ElementWriterImpl writer;
  writer.Begin(page, PDF::ElementWriterImpl::e_overlay, true, true);
  ConversionRunInfo info;
  // Drawing has to happen between Begin and End. The error list is tested before its first entry
  // is read, since a failure might leave it empty.
  ASSERT_TRUE(WriteFlowPage(doc, flow, writer, 200, 100, &info)) << (info.Errors().empty() ? "" : info.Errors()[0]);
  writer.End();
  // The page is created apart from the document and joins it here. A count of 1 then also shows
  // that the third band added no page.
  doc.PagePushBack(page);
  EXPECT_EQ(doc.GetPageCount(), 1);
  const std::string pdf = st::SaveToString(*doc.GetSDFDoc(), 0);
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(pdf, &report), 0) << report;
  }
  const testing::RenderedPage r = testing::RenderFirstPage(pdf);
  // One pixel stands for one point. These are assertions because the samples below index up to
  // column 198 and row 98.
  ASSERT_EQ(r.width, 200);
  ASSERT_EQ(r.height, 100);
  int green = 0;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x) green += r.RGB(x, y) == 0x00FF00;
  EXPECT_EQ(green, 0);
  EXPECT_TRUE(r.Near(1, 1, {255, 0, 0}, 2));
  // Red fills rows 0 to 49 and blue rows 50 to 99, so rows 48 and 52 sit just either side of the
  // join.
  EXPECT_TRUE(r.Near(198, 48, {255, 0, 0}, 2));
  EXPECT_TRUE(r.Near(1, 52, {0, 0, 255}, 2));
  EXPECT_TRUE(r.Near(198, 98, {0, 0, 255}, 2));
}

TEST_F(FlowPageTest, WriteFlowPageReportsALayoutThatFails) {
  SimpleFlowDocument flow;
  flow.GetBody()->RemoveChild(flow.GetBody()->FirstChild());  // no section at all
  PDF::PDFDoc doc;
  PDF::ElementWriterImpl writer;
  writer.Begin(doc.GetSDFDoc(), true);
  ConversionRunInfo info;
  EXPECT_FALSE(WriteFlowPage(doc, flow, writer, 200, 100, &info));
  // Failure shows twice: in the false result and in at least one recorded error.
  EXPECT_FALSE(info.Errors().empty());
  writer.End();
}

// Bands down Letter pages with 72 pt margins, paginated into the writer:
// one PDF page per flow page, ink only inside the margins.
TEST_F(FlowPageTest, PaginatedBandsBecomePagesWithInkInsideTheMargins) {
  SimpleFlowDocument flow;
  // The greys run from 0x101010 to 0xA0A0A0. None is white, so every band counts as ink below.
  for (UInt32 i = 0; i < 10; ++i) AddBand(*flow.GetCurrentSection(), 100, 0xFF000000 | (0x101010u * (i + 1)));
  PDF::PDFDoc doc;
  ConversionRunInfo info;
  PDF::FlowToPDFStream writer(doc, &info);
  ASSERT_TRUE(flow.PaginateAll(flow.GetDefaultSectionDescription(), writer, &info));
  // Ten bands need 1000 pt and a page holds 792 - 144 = 648, hence two pages. The loop below
  // relies on both existing.
  ASSERT_EQ(doc.GetPageCount(), 2);
  const std::string pdf = st::SaveToString(*doc.GetSDFDoc(), 0);
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(pdf, &report), 0) << report;
  }
  PDF::PDFDoc saved(pdf.data(), pdf.size());
  // At 72 a pixel equals a point, so the margins can be compared with pixel positions directly.
  PDF::PDFDraw draw(72);
  for (Int32 p = 1; p <= 2; ++p) {
    const testing::RenderedPage r = testing::DrawPage(draw, saved.GetPage(p), PDF::PDFDraw::kRGB);
    ASSERT_EQ(r.width, 612);
    int outside = 0, inside = 0;
    for (int y = 0; y < r.height; ++y) {
      for (int x = 0; x < r.width; ++x) {
        if (r.RGB(x, y) == 0xFFFFFF) continue;
        // Backgrounds are filled without an outline: ink stays within the
        // 72 pt margins exactly.
        (x < 72 || x >= 540 || y < 72 || y >= 720 ? outside : inside)++;
      }
    }
    EXPECT_EQ(outside, 0) << p;
    // The text area is 540 - 72 = 468 wide, so one full band is 46800 pixels. Each page must show
    // more than that.
    EXPECT_GT(inside, 100 * 468) << p;
  }
}

}  // namespace
}  // namespace Layout
}  // namespace kyv
