// The page renderer's flattening record (z-ids, z-buffer, z-codes) and band
// mode, through its own API on a 100 pt page drawn at 72 dpi.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/Flattening.h"
#include "PDF/Render/PageRenderer.h"
#include "PDF/Render/PageSetup.h"
#include "PDF/Render/Rasterizer.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

struct Drawn {
  std::vector<UChar> pixels = std::vector<UChar>(100 * 100 * 4, 255);
  std::string errors;
  const UChar* At(int x, int y) const { return &pixels[size_t(y) * 400 + size_t(x) * 4]; }
};

void Collect(const char* text, void* data) { *static_cast<std::string*>(data) += text; }

// Draws page 1 of `pdf` onto a white BGRA page; `set_up` configures the
// renderer first.
template <class SetUp>
void Draw(const std::string& pdf, Drawn& out, SetUp&& set_up) {
  PDFDoc doc(pdf.data(), pdf.size());
  Page page = doc.GetPage(1);
  Render::Surface surface(out.pixels.data(), 100, 100, 400, Render::SurfaceKind::kBGRA);
  Render::PageRenderer renderer(surface, Common::Matrix2D(1, 0, 0, -1, 0, 100), Collect, &out.errors);
  set_up(renderer);
  Render::PageSetup setup;
  ASSERT_TRUE(Render::RastBegin(page, 0, nullptr, 0, false, setup));
  renderer.DrawPage(page, setup);
}

// Red, then blue over its upper right part, a save with a small green
// square and its restore, then a form of two paths.
const char* const kContent =
    "1 0 0 rg 10 10 50 50 re f\n"
    "0 0 1 rg 30 30 50 50 re f\n"
    "q 0 1 0 rg 0 0 5 5 re f Q\n"
    "/Fm Do\n";
const char* const kForm =
    "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length 29 >>\nstream\n"
    "85 85 5 5 re f 92 92 5 5 re f\nendstream";

TEST(FlatteningTest, EachTopLevelElementOwnsThePixelsItChanged) {
  Render::Flattener flattener;
  Drawn drawn;
  Draw(testing::OnePage(kContent, "<< /XObject << /Fm 5 0 R >> >>", {kForm}), drawn,
       [&](Render::PageRenderer& r) { r.SetFlattener(&flattener); });
  // Red, blue, save, green, restore, the form: six elements.
  EXPECT_EQ(flattener.ZId(), 5);
  EXPECT_EQ(flattener.Owner(20, 80), 0);
  EXPECT_EQ(flattener.Owner(45, 55), 1);
  EXPECT_EQ(flattener.Owner(70, 30), 1);
  EXPECT_EQ(flattener.Owner(2, 97), 3);
  EXPECT_EQ(flattener.Owner(87, 12), 5);  // both paths of the form are one element
  EXPECT_EQ(flattener.Owner(94, 5), 5);
  EXPECT_EQ(flattener.Owner(50, 95), -1);
  EXPECT_EQ(flattener.PixelCount(0), 2500u);
  EXPECT_EQ(flattener.OverlapCount(0), 900u);
  EXPECT_EQ(flattener.PixelCount(1), 2500u);
  EXPECT_EQ(flattener.OverlapCount(1), 0u);
  EXPECT_EQ(flattener.PixelCount(2), 0u);
  ASSERT_NE(flattener.Children(1), nullptr);
  EXPECT_EQ(*flattener.Children(1), std::set<Int32>{0});
  EXPECT_EQ(flattener.Children(0), nullptr);
  // Drawing is unchanged by the record.
  EXPECT_EQ(drawn.At(45, 55)[0], 255);  // blue in B, G, R
  EXPECT_EQ(drawn.At(45, 55)[2], 0);

  // A code set on an element goes first to what it drew over; a negative
  // code stays.
  flattener.SetZCode(1, 1);
  EXPECT_EQ(flattener.ZCode(1), 1);
  EXPECT_EQ(flattener.ZCode(0), -7);
  flattener.SetZCode(0, 4);
  EXPECT_EQ(flattener.ZCode(0), -7);
  flattener.SetZCode(1, -3);
  EXPECT_EQ(flattener.ZCode(1), -3);
  flattener.SetZCode(1, 2);
  EXPECT_EQ(flattener.ZCode(1), -3);

  // A second page starts the record afresh.
  Drawn again;
  Draw(testing::OnePage("0 0 0 rg 0 0 10 10 re f", "<< >>"), again,
       [&](Render::PageRenderer& r) { r.SetFlattener(&flattener); });
  EXPECT_EQ(flattener.ZId(), 0);
  EXPECT_EQ(flattener.ZCode(0), 0);
  EXPECT_EQ(flattener.Owner(45, 55), -1);
}

TEST(FlatteningTest, ALongChainOfCoveredElementsIsCodedWithoutRecursion) {
  // Each square covers the one before in another colour: 3000 elements
  // deep.
  std::string content;
  for (int i = 0; i < 3000; ++i) content += std::string("0 0 ") + (i % 2 ? "1" : "0.5") + " 0 k 0 0 50 50 re f\n";
  Render::Flattener flattener;
  Drawn drawn;
  Draw(testing::OnePage(content, "<< >>"), drawn, [&](Render::PageRenderer& r) { r.SetFlattener(&flattener); });
  EXPECT_EQ(flattener.ZId(), 2999);
  flattener.SetZCode(2999, 1);
  EXPECT_EQ(flattener.ZCode(2999), 1);
  EXPECT_EQ(flattener.ZCode(0), -7);
  EXPECT_EQ(flattener.ZCode(1500), -7);
}

TEST(FlatteningTest, TooManyElementsStopTheDrawWithTheFlattenersMessage) {
  struct Case {
    Int32 limit;
    bool fails;
  };
  // Six elements: a limit of 6 hands out z-ids 0 to 5, a limit of 5 fails
  // at the sixth.
  for (const Case c : {Case{6, false}, Case{5, true}}) {
    SCOPED_TRACE(c.limit);
    Render::Flattener flattener(c.limit);
    Drawn drawn;
    const std::string pdf = testing::OnePage(kContent, "<< /XObject << /Fm 5 0 R >> >>", {kForm});
    if (!c.fails) {
      Draw(pdf, drawn, [&](Render::PageRenderer& r) { r.SetFlattener(&flattener); });
      EXPECT_EQ(flattener.ZId(), 5);
      continue;
    }
    try {
      Draw(pdf, drawn, [&](Render::PageRenderer& r) { r.SetFlattener(&flattener); });
      ADD_FAILURE() << "no error";
    } catch (const Common::Exception& e) {
      EXPECT_STREQ(e.GetMessage(), "Document has too many elements for flattener");
    }
    EXPECT_EQ(flattener.ZId(), 4);
    // What came before the limit is drawn.
    EXPECT_EQ(drawn.At(20, 80)[2], 255);
    EXPECT_EQ(drawn.At(20, 80)[0], 0);
  }
}

TEST(FlatteningTest, BandModeDrawsOnlyTheMargins) {
  struct Case {
    double left, bottom, right, top;
    std::vector<std::pair<int, int>> drawn, kept;
  };
  const Case cases[] = {
      {10, 0, 0, 20, {{5, 50}, {50, 10}, {95, 10}}, {{50, 50}, {50, 90}, {15, 90}}},
      {0, 15, 5, 0, {{50, 90}, {97, 50}, {97, 5}, {3, 90}}, {{50, 50}, {50, 5}, {3, 50}}},
      // Left and right margins wider than the page: the whole page.
      {60, 0, 60, 0, {{50, 50}, {5, 5}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + " " + std::to_string(c.bottom) + " " + std::to_string(c.right) + " " +
                 std::to_string(c.top));
    Drawn drawn;
    Draw(testing::OnePage("1 0 0 rg 0 0 100 100 re f", "<< >>"), drawn,
         [&](Render::PageRenderer& r) { r.SetBandMargins(c.left, c.bottom, c.right, c.top); });
    for (const auto& [x, y] : c.drawn) EXPECT_EQ(drawn.At(x, y)[0], 0) << x << "," << y;
    for (const auto& [x, y] : c.kept) EXPECT_EQ(drawn.At(x, y)[0], 255) << x << "," << y;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
