#include "PDF/Render/PDFDraw.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "Common/SliceError.h"
#include "PDF/Render/PageSetup.h"
#include "PDF/Render/Rasterizer.h"
#include "PDF/PageTreeFixture.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "support/PdfText.h"

namespace kyv {
namespace PDF {
namespace {

class PDFDrawTest : public ::testing::Test {
protected:
  void SetUp() override {
    SDF::Obj* root = doc.GetPages();
    page_obj = testing::AddPage(doc.GetSDFDoc(), root);
    testing::FixCounts(root);
    page_obj->PutRect(SDF::NameId::MediaBox, 0, 0, 612, 792);
  }
  Page GetPage() const { return Page(page_obj); }
  // A square annotation over `x0`..`x1` (and 0..100 up) on the page, its
  // appearance a red square of 100 points.
  SDF::Obj* AddRedSquareAnnot(double x0, double x1) {
    SDF::SDFDoc& sdf = *doc.GetSDFDoc();
    const std::string red = "1 0 0 rg 0 0 100 100 re f";
    SDF::Obj* appearance = sdf.CreateIndirectStream(red.data(), red.size());
    appearance->PutName("Type", "XObject");
    appearance->PutName("Subtype", "Form");
    appearance->PutRect("BBox", 0, 0, 100, 100);
    SDF::Obj* annot = sdf.CreateIndirectDict();
    annot->PutName("Type", "Annot");
    annot->PutName("Subtype", "Square");
    annot->PutRect("Rect", x0, 0, x1, 100);
    annot->PutDict("AP")->Put(SDF::Name("N"), appearance);
    page_obj->PutArray("Annots")->PushBack(annot);
    return annot;
  }

  PDFDoc doc;
  SDF::Obj* page_obj = nullptr;
};

TEST_F(PDFDrawTest, SizesFromResolutionTargetSizeAndRotation) {
  PDFDraw draw(92);
  draw.CalcDevMtx(GetPage());
  EXPECT_EQ(draw.GetWidth(), 782u);
  EXPECT_EQ(draw.GetHeight(), 1012u);
  draw.SetRotate(1);
  draw.CalcDevMtx(GetPage());
  EXPECT_EQ(draw.GetWidth(), 1012u);
  EXPECT_EQ(draw.GetHeight(), 782u);
  draw.SetRotate(0);

  draw.SetDPI(1000);
  draw.CalcDevMtx(GetPage());
  EXPECT_EQ(draw.GetWidth(), 8500u);
  EXPECT_EQ(draw.GetHeight(), 11000u);

  draw.SetImageSize(1000, 0, true, false);
  draw.CalcDevMtx(GetPage());
  EXPECT_EQ(draw.GetWidth(), 1000u);
  EXPECT_EQ(draw.GetHeight(), 1294u);
  EXPECT_NEAR(draw.GetUsedDPI(), 72.0 * 1000 / 612, 1e-9);

  draw.SetImageSize(1000, 1000, true, false);
  const Common::Matrix2D m = draw.CalcDevMtx(GetPage());
  EXPECT_EQ(draw.GetWidth(), 1000u);
  EXPECT_EQ(draw.GetHeight(), 1000u);
  // The page is centred across.
  double x = 0, y = 792;
  m.TransformPoint(x, y);
  EXPECT_NEAR(x, (1000 - 772) / 2, 1e-6);  // whole pixels: floor(612 × 1000 / 792) = 772
  EXPECT_NEAR(y, 0, 1e-6);
}

TEST_F(PDFDrawTest, BadResolutionsAndSizesThrow) {
  PDFDraw draw(0);
  try {
    draw.CalcDevMtx(GetPage());
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "DPI must be larger than 0.");
  }
  draw.SetDPI(1e300);
  try {
    draw.CalcDevMtx(GetPage());
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Bad image dimensions");
  }
  // Within the integer range but far beyond the buffer cap: refused before
  // anything is allocated.
  draw.SetDPI(40000);
  Int32 w, h, stride;
  double dpi;
  try {
    draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kRGB);
    FAIL();
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetMessage(), "Bad image dimensions");
  }
  EXPECT_THROW(draw.CalcDevMtx(Page()), Common::Exception);
}

TEST_F(PDFDrawTest, BuffersByKindAndBackground) {
  PDFDraw draw(9);  // 76 x 99 pixels
  Int32 w, h, stride;
  double dpi;
  const UChar* rgb = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kRGB);
  EXPECT_EQ(w, 76);
  EXPECT_EQ(h, 99);
  EXPECT_EQ(stride, 228);
  EXPECT_EQ(rgb[stride * 98 + 3 * 75], 255);
  const UChar* gray = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kGray);
  EXPECT_EQ(stride, 76);
  EXPECT_EQ(gray[0], 255);
  const UChar* cmyk = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kCMYK);
  EXPECT_EQ(stride, 304);
  EXPECT_EQ(cmyk[0] + cmyk[1] + cmyk[2] + cmyk[3], 0);  // no ink
  draw.SetPageTransparent(true);
  draw.DrawPage(GetPage(), PDFDraw::kRGBA, false);
  Int32 unused;
  (void)unused;
  const UChar* rgba = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kRGBA);
  EXPECT_EQ(rgba[3], 0);
  EXPECT_EQ(draw.GetExportFormat("Tiff"), PDFDraw::e_unsupported);
  EXPECT_EQ(draw.GetExportFormat("TIFF8"), PDFDraw::e_tiff8);
}

// A page a little under a large page (a letter page at 72 dpi, 1.85 MiB)
// is drawn in one, aligned to it, and starts white all over, as does a
// page far under one (a quarter of it), drawn in a block of its own size.
TEST_F(PDFDrawTest, APageJustUnderALargePageIsDrawnInOne) {
  Int32 w, h, stride;
  double dpi;
  constexpr size_t kLarge = size_t(2) << 20;
  PDFDraw draw(72);
  const UChar* bgra = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kBGRA);
  ASSERT_EQ(w, 612);
  ASSERT_EQ(h, 792);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bgra) % kLarge, 0u);
  const size_t n = size_t(stride) * size_t(h);
  EXPECT_TRUE(std::all_of(bgra, bgra + n, [](UChar b) { return b == 255; }));
  PDFDraw small(36);  // 306 x 396, under half a MiB
  const UChar* quarter = small.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kBGRA);
  ASSERT_EQ(w, 306);
  EXPECT_TRUE(std::all_of(quarter, quarter + size_t(stride) * size_t(h), [](UChar b) { return b == 255; }));
}

// The fill of a fresh page of many MiB asks one helper thread at most to
// take part, not one a core (more cost CPU for little time saved), and
// none under a limit of one thread, whether an arena's or a run's.
TEST_F(PDFDrawTest, AFreshLargePageIsFilledWithOneHelperAtMost) {
  enum class Limit { kNone, kArena, kRun };
  for (const Limit limit : {Limit::kNone, Limit::kArena, Limit::kRun}) {
    SCOPED_TRACE(static_cast<int>(limit));
    Int32 w = 0, h = 0, stride = 0;
    double dpi;
    unsigned long long offered = 0;
    const UChar* rgb = nullptr;
    PDFDraw draw(300);
    const auto fill = [&] {
      const unsigned long long before = SliceHelpersOfferedForTesting();
      rgb = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kRGB);
      offered = SliceHelpersOfferedForTesting() - before;
    };
    if (limit == Limit::kArena) {
      tbb::task_arena(1).execute(fill);
    } else if (limit == Limit::kRun) {
      // A part of a one-thread run draws the page.
      RunParts(1, 1, [&](long long) { fill(); });
    } else {
      fill();
    }
    EXPECT_LE(offered, limit == Limit::kNone ? 1u : 0u);
    ASSERT_EQ(h, 3300);
    const size_t n = size_t(3) * size_t(w);
    for (Int32 y = 0; y < h; y += 97)
      EXPECT_TRUE(std::all_of(rgb + size_t(y) * size_t(stride), rgb + size_t(y) * size_t(stride) + n,
                              [](UChar b) { return b == 255; }))
          << y;
  }
}

// A page of many MiB is filled a part at a time on fresh memory: every
// byte of it starts as the background, for each kind of buffer.
TEST_F(PDFDrawTest, LargeFreshPagesStartAsTheirBackgroundEverywhere) {
  Int32 w, h, stride;
  double dpi;
  auto all = [](const UChar* p, size_t n, UChar value) {
    return std::all_of(p, p + n, [value](UChar b) { return b == value; });
  };
  {
    PDFDraw draw(300);  // 2550 x 3300 pixels, 33 MB drawn
    const UChar* rgb = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kRGB);
    ASSERT_EQ(h, 3300);
    EXPECT_TRUE(all(rgb, size_t(stride) * size_t(h), 255));
  }
  {
    PDFDraw draw(300);
    const UChar* cmyk = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kCMYK);
    ASSERT_EQ(stride, 4 * 2550);
    EXPECT_TRUE(all(cmyk, size_t(stride) * size_t(h), 0));
  }
  {
    PDFDraw draw(300);
    draw.SetPageTransparent(true);
    const UChar* rgba = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kRGBA);
    ASSERT_EQ(stride, 4 * 2550);
    size_t opaque = 0;
    for (size_t i = 3; i < size_t(stride) * size_t(h); i += 4) opaque += rgba[i] != 0;
    EXPECT_EQ(opaque, 0u);
  }
}

TEST_F(PDFDrawTest, ContentDrawerPaintsThroughTheDeviceMatrix) {
  // A stand-in for the content reader: one red rectangle in user space.
  PDFDraw draw(72, [](const Page&, Render::Surface& surface, const Common::Matrix2D& m, const Render::PageSetup&) {
    Render::PathData path;
    path.Rect(0, 0, 306, 396);  // the lower-left quarter of the page
    surface.FillPath(path, m, Render::FillRule::kNonZero, Render::DeviceColor::RGB(1, 0, 0));
  });
  Int32 w, h, stride;
  double dpi;
  const UChar* px = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kRGB);
  auto at = [&](int x, int y) { return px + y * stride + 3 * x; };
  EXPECT_EQ(at(10, 780)[0], 255);  // bottom left: red
  EXPECT_EQ(at(10, 780)[1], 0);
  EXPECT_EQ(at(400, 780)[1], 255);  // bottom right: white
  EXPECT_EQ(at(10, 10)[1], 255);    // top left: white
  draw.SetRotate(2);
  px = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kRGB);
  EXPECT_EQ(at(600, 10)[1], 0);  // turned half way: top right
}

TEST_F(PDFDrawTest, UpdateOnlyHandsOutTheKeptPageWithoutDrawingIt) {
  int draws = 0;
  PDFDraw draw(36, [&draws](const Page&, Render::Surface& surface, const Common::Matrix2D& m,
                            const Render::PageSetup&) {
    ++draws;
    Render::PathData path;
    path.Rect(0, 0, 306, 396);
    surface.FillPath(path, m, Render::FillRule::kNonZero, Render::DeviceColor::RGB(0.2, 0.4, 0.8));
  });
  Int32 w, h, stride;
  double dpi;
  // Nothing kept: nothing to hand out.
  draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kRGB);
  EXPECT_EQ(draw.GetBitmapUpdateOnly(w, h, stride, dpi, PDFDraw::kRGB), nullptr);

  draw.SetKeepWorkingPage(true);
  const UChar* px = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kGray);
  const std::vector<UChar> gray(px, px + size_t(stride) * h);
  const Int32 gray_stride = stride;
  px = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kRGBA);
  const std::vector<UChar> rgba(px, px + size_t(stride) * h);
  ASSERT_EQ(draws, 3);
  // Again in two kinds, from the kept page: the bytes a draw gives, no draw.
  Int32 w2 = 0, h2 = 0, stride2 = 0;
  double dpi2 = 0;
  px = draw.GetBitmapUpdateOnly(w2, h2, stride2, dpi2, PDFDraw::kGray);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w2, w);
  EXPECT_EQ(h2, h);
  EXPECT_EQ(dpi2, dpi);
  EXPECT_EQ(stride2, gray_stride);
  EXPECT_EQ(std::vector<UChar>(px, px + size_t(stride2) * h2), gray);
  px = draw.GetBitmapUpdateOnly(w2, h2, stride2, dpi2, PDFDraw::kRGBA);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(std::vector<UChar>(px, px + size_t(stride2) * h2), rgba);
  // A page drawn in colour gives no ink.
  EXPECT_EQ(draw.GetBitmapUpdateOnly(w2, h2, stride2, dpi2, PDFDraw::kCMYK), nullptr);
  EXPECT_EQ(draws, 3);
  draw.SetKeepWorkingPage(false);
  EXPECT_EQ(draw.GetBitmapUpdateOnly(w2, h2, stride2, dpi2, PDFDraw::kRGBA), nullptr);
}

TEST_F(PDFDrawTest, AnnotationsWithARecordedStateAreLeftToTheViewer) {
  SDF::Obj* annot = AddRedSquareAnnot(0, 100);
  PDFDraw draw(72);
  Int32 w, h, stride;
  double dpi;
  auto green_at_corner = [&] {
    const UChar* px = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kRGB);
    return px[(h - 10) * stride + 3 * 10 + 1];
  };
  EXPECT_EQ(green_at_corner(), 0) << "the annotation is drawn";
  draw.RecordAnnotationState(annot, 1);
  EXPECT_EQ(draw.GetAnnotationState(annot), 3);
  EXPECT_EQ(green_at_corner(), 255) << "left to the viewer";
  draw.RecordAnnotationState(annot, 0);
  EXPECT_EQ(draw.GetAnnotationState(annot), 0);
  EXPECT_EQ(green_at_corner(), 0) << "drawn again";
  // Nothing for an object of no document, or none at all.
  draw.RecordAnnotationState(nullptr, 3);
  EXPECT_EQ(draw.GetAnnotationState(nullptr), 0);
}

// What a caller paints over the page goes over its content and its
// annotations, through the device matrix, whatever clip the content left
// open; without an overlay the page is drawn as before.
TEST_F(PDFDrawTest, AnOverlayIsPaintedOverContentAndAnnotations) {
  SDF::SDFDoc& sdf = *doc.GetSDFDoc();
  AddRedSquareAnnot(60, 160);
  // Content clipped to a corner and never given back its whole page.
  const std::string content = "q 0 0 50 50 re W n 0 1 0 rg 0 0 612 792 re f";
  page_obj->Put(SDF::Name(SDF::NameId::Contents), sdf.CreateIndirectStream(content.data(), content.size()));
  PDFDraw draw(72);
  int overlays = 0;
  draw.SetOverlay([&overlays](Render::Surface& surface, const Common::Matrix2D& m) {
    ++overlays;
    Render::PathData path;
    path.Rect(25, 25, 100, 100);  // over the clipped green, the red and the page
    surface.FillPath(path, m, Render::FillRule::kNonZero, Render::DeviceColor::RGB(0, 0, 1));
  });
  Int32 w, h, stride;
  double dpi;
  const UChar* px = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kRGB);
  ASSERT_EQ(overlays, 1);
  auto at = [&](int x, int y) {
    const UChar* p = px + (h - 1 - y) * stride + 3 * x;
    return std::vector<int>{p[0], p[1], p[2]};
  };
  const std::vector<int> blue{0, 0, 255};
  EXPECT_EQ(at(30, 30), blue);    // over the green content
  EXPECT_EQ(at(100, 50), blue);   // over the red annotation
  EXPECT_EQ(at(115, 115), blue);  // past both, where the content's clip ends
  EXPECT_EQ(at(10, 10), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(at(140, 10), (std::vector<int>{255, 0, 0}));
  draw.SetOverlay(nullptr);
  px = draw.GetBitmap(GetPage(), w, h, stride, dpi, PDFDraw::kRGB);
  EXPECT_EQ(overlays, 1);
  EXPECT_EQ(at(100, 50), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(at(115, 115), (std::vector<int>{255, 255, 255}));
}

TEST_F(PDFDrawTest, PagePreparationDecidesAreaAndOverprint) {
  Render::PageSetup setup;
  EXPECT_TRUE(Render::RastBegin(GetPage(), kMediaBox, nullptr, 2, false, setup));
  EXPECT_FALSE(setup.overprint);  // not a PDF/X document
  EXPECT_EQ(setup.page_area.x2, 612);
  EXPECT_TRUE(Render::RastBegin(GetPage(), kMediaBox, nullptr, 1, false, setup));
  EXPECT_TRUE(setup.overprint);
  EXPECT_EQ(setup.mode, 2);
  const Rect clip(500, 700, 900, 900);
  EXPECT_TRUE(Render::RastBegin(GetPage(), kMediaBox, &clip, 0, false, setup));
  EXPECT_EQ(setup.page_area.x1, 500);
  EXPECT_EQ(setup.page_area.y2, 792);
  const Rect miss(1000, 1000, 1100, 1100);
  EXPECT_FALSE(Render::RastBegin(GetPage(), kMediaBox, &miss, 0, false, setup));
}

// Raw exports of one page after another through one PDFDraw: each page's
// bytes are what a fresh PDFDraw writes, whatever the page before left in
// the buffer (marks at every column, including the last few of a row that
// is not a whole number of four-pixel groups, a near-white mark, a bitmap
// taken in between).
TEST(PDFDrawRawTest, EachPageOfARunIsWhatAFreshDrawWrites) {
  auto content = [](const std::string& ops) {
    return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
  };
  const std::string pdf = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 50] /Contents 7 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 50] /Contents 8 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 50] /Contents 9 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 99] /Contents 8 0 R >>",
      content("0.2 0.4 0.6 rg 0 0 99 50 re f 1 1 1 rg 10 10 20 20 re f"),
      content("0 0 1 rg 97 3 2 2 re f 0.999 1 1 rg 40 20 5 5 re f"),
      content(""),
  });
  PDFDoc doc(pdf.data(), pdf.size());
  auto raw = [&](PDFDraw& draw, int number) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    ExportHints hints;
    EXPECT_TRUE(draw.Export(doc.GetPage(number), f, "raw", hints));
    std::vector<UChar> bytes(size_t(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
  };
  std::vector<std::vector<UChar>> fresh(5);
  for (int number = 1; number <= 4; ++number) {
    PDFDraw alone(144);
    fresh[size_t(number)] = raw(alone, number);
  }
  PDFDraw draw(144);
  for (int number : {1, 2, 3, 1, 3, 2, 1, 4, 1, 2}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(raw(draw, number), fresh[size_t(number)]);
  }
  // A bitmap in between takes the buffer over.
  raw(draw, 1);
  Int32 w, h, stride;
  double dpi;
  draw.GetBitmap(doc.GetPage(2), w, h, stride, dpi, PDFDraw::kRGB);
  EXPECT_EQ(raw(draw, 3), fresh[3]);
  // An export whose rows could not be written stops after its first band
  // of rows (a page of many bands here), the rest of the page unread: a
  // blank page after it is still blank.
  if (std::FILE* full = std::fopen("/dev/full", "w")) {
    PDFDraw fine_alone(720), fine(720);
    const std::vector<UChar> blank = raw(fine_alone, 3);
    EXPECT_THROW(fine.Export(doc.GetPage(1), full, "raw", ExportHints()), Common::Exception);
    std::fclose(full);
    EXPECT_EQ(raw(fine, 3), blank);
  }
}

// Three-byte rows, written raw or asked for as a bitmap, hold each pixel of
// the four-byte page in R, G, B order, at every column of rows as wide as
// 61 (three sixteen-pixel groups, three of four and one more), 16, and 19,
// 34 and 35 (where a group of sixteen written with a few bytes to spare
// ends within a few pixels of the row's end).
TEST(PDFDrawRawTest, ThreeByteRowsHoldEveryColumnOfTheFourBytePage) {
  for (const int width : {61, 16, 19, 34, 35}) {
    SCOPED_TRACE(width);
    std::string ops;
    for (int x = 0; x < width; ++x)
      ops.append(std::to_string((x * 37 % 256) / 255.0) + " " + std::to_string((x * 91 % 256) / 255.0) + " " +
                 std::to_string((x * 13 % 256) / 255.0) + " rg " + std::to_string(x) + " 0 1 3 re f\n");
    const std::string pdf = kyv::testing::PdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " 4] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
    });
    PDFDoc doc(pdf.data(), pdf.size());
    Int32 w, h, stride;
    double dpi;
    PDFDraw four(72);
    const UChar* bgra = four.GetBitmap(doc.GetPage(1), w, h, stride, dpi, PDFDraw::kBGRA);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, 4);
    std::vector<UChar> want;
    for (Int32 y = 0; y < h; ++y)
      for (Int32 x = 0; x < w; ++x) {
        const UChar* p = bgra + y * stride + 4 * x;
        want.insert(want.end(), {p[2], p[1], p[0]});
      }
    // Columns differ from each other in the painted rows (the top row is
    // white), so a column out of place shows.
    ASSERT_NE(want[size_t(3 * (2 * w + 1))], want[size_t(3 * (2 * w + w - 2))]);
    PDFDraw three(72);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(three.Export(doc.GetPage(1), f, "raw", ExportHints()));
    std::vector<UChar> raw(size_t(std::ftell(f)));
    std::rewind(f);
    ASSERT_EQ(std::fread(raw.data(), 1, raw.size(), f), raw.size());
    std::fclose(f);
    EXPECT_EQ(raw, want);
    const UChar* rgb = three.GetBitmap(doc.GetPage(1), w, h, stride, dpi, PDFDraw::kRGB);
    for (Int32 y = 0; y < h; ++y)
      EXPECT_EQ(std::vector<UChar>(rgb + y * stride, rgb + y * stride + 3 * w),
                std::vector<UChar>(want.begin() + 3 * w * y, want.begin() + 3 * w * (y + 1)))
          << "row " << y;
  }
}

// A raw export reads back only the columns the page painted: on a page
// painted by fills, text, an image, a see-through fill and a transparency
// group, at places apart from each other, its rows are the four-byte
// page's, also after another page went out through the same PDFDraw.
TEST(PDFDrawRawTest, RowsOfAPagePaintedInPlacesAreTheWholePages) {
  const std::string ops =
      "0.1 0.5 0.9 rg 2 30 6 4 re f "
      "BT /F1 9 Tf 0 0 0 rg 12 3 Td (Hi) Tj ET "
      "q /GS1 gs 1 0 0 rg 50 20 9 9 re f Q "
      "q 6 0 0 5 30 12 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID 00FF008080800000FFFFFF00> EI Q "
      "/Fm1 Do";
  const std::string form = "0 0.6 0 rg 0 0 7 5 re f";
  const std::string pdf = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 63 37] /Contents 5 0 R /Resources << /Font << /F1 << "
      "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /ExtGState << /GS1 << /ca 0.5 >> >> "
      "/XObject << /Fm1 6 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 63 37] /Contents 7 0 R >>",
      "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 7 5] /Matrix [1 0 0 1 44 2] /Group << /S /Transparency "
      "/I true >> /Length " +
          std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream",
      "<< /Length 21 >>\nstream\n0 0 0 rg 0 0 63 37 re f\nendstream",
  });
  PDFDoc doc(pdf.data(), pdf.size());
  Int32 w, h, stride;
  double dpi;
  PDFDraw four(144);
  const UChar* bgra = four.GetBitmap(doc.GetPage(1), w, h, stride, dpi, PDFDraw::kBGRA);
  std::vector<UChar> want;
  size_t painted = 0;
  for (Int32 y = 0; y < h; ++y)
    for (Int32 x = 0; x < w; ++x) {
      const UChar* p = bgra + y * stride + 4 * x;
      want.insert(want.end(), {p[2], p[1], p[0]});
      painted += p[0] != 255 || p[1] != 255 || p[2] != 255;
    }
  ASSERT_GT(painted, size_t(300));
  PDFDraw three(144);
  for (const int number : {1, 2, 1}) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(three.Export(doc.GetPage(number), f, "raw", ExportHints()));
    std::vector<UChar> raw(size_t(std::ftell(f)));
    std::rewind(f);
    ASSERT_EQ(std::fread(raw.data(), 1, raw.size(), f), raw.size());
    std::fclose(f);
    if (number == 1) {
      EXPECT_EQ(raw, want);
    }
  }
}

// Raw rows go past the stream's buffer to its descriptor: what the caller
// wrote before stays in front, what it writes after lands behind, on a file
// (which has a position the stream must be told) and on a pipe (which has
// none); a descriptor that refuses the bytes fails the export.
TEST(PDFDrawRawTest, RowsSitBetweenWhatTheCallerWritesAroundThem) {
  const std::string ops = "0.2 0.4 0.6 rg 3 4 20 10 re f";
  const std::string pdf = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 37 21] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
  });
  PDFDoc doc(pdf.data(), pdf.size());
  ExportHints hints;
  // The rows alone, from a stream that held nothing else.
  std::vector<UChar> rows;
  {
    PDFDraw draw(72);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(draw.Export(doc.GetPage(1), f, "raw", hints));
    rows.resize(size_t(std::ftell(f)));
    ASSERT_EQ(rows.size(), size_t(37 * 21 * 3));
    std::rewind(f);
    ASSERT_EQ(std::fread(rows.data(), 1, rows.size(), f), rows.size());
    std::fclose(f);
  }
  const std::string head = "head:", tail = ":tail";
  std::string want = head;
  want.append(rows.begin(), rows.end());
  want += tail;
  for (const bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "pipe" : "file");
    int ends[2] = {-1, -1};
    std::FILE* f = nullptr;
    if (piped) {
      ASSERT_EQ(::pipe(ends), 0);
      f = fdopen(ends[1], "w");
    } else {
      f = std::tmpfile();
    }
    ASSERT_NE(f, nullptr);
    std::fputs(head.c_str(), f);  // left in the stream's buffer
    // A stream that has been positioned keeps its position to itself.
    if (!piped) {
      ASSERT_EQ(std::fseek(f, 0, SEEK_CUR), 0);
    }
    PDFDraw draw(72);
    ASSERT_TRUE(draw.Export(doc.GetPage(1), f, "raw", hints));
    // A seek from where the stream stands, as callers make between reading
    // and writing, must start after the rows.
    if (!piped) {
      ASSERT_EQ(std::fseek(f, 0, SEEK_CUR), 0);
    }
    std::fputs(tail.c_str(), f);
    std::string got;
    if (piped) {
      std::fclose(f);
      char chunk[4096];
      for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) got.append(chunk, size_t(n));
      ::close(ends[0]);
    } else {
      got.resize(size_t(std::ftell(f)));
      std::rewind(f);
      ASSERT_EQ(std::fread(got.data(), 1, got.size(), f), got.size());
      std::fclose(f);
    }
    EXPECT_TRUE(got == want) << got.size() << " bytes against " << want.size();
  }
  if (std::FILE* full = std::fopen("/dev/full", "w")) {
    PDFDraw draw(72);
    EXPECT_THROW(draw.Export(doc.GetPage(1), full, "raw", hints), Common::Exception);
    std::fclose(full);
  }
}

TEST(SurfaceTest, FillRulesAntiAliasingAndCMYK) {
  std::vector<UChar> buffer(20 * 20 * 4, 255);
  Render::Surface surface(buffer.data(), 20, 20, 80, Render::SurfaceKind::kBGRA);
  Render::PathData path;
  path.Rect(2, 2, 16, 16);
  path.Rect(6, 6, 8, 8);  // same direction: a hole only with even-odd
  surface.FillPath(path, Common::Matrix2D(), Render::FillRule::kEvenOdd, Render::DeviceColor::Gray(0));
  auto px = [&](int x, int y) { return buffer.data() + y * 80 + 4 * x; };
  EXPECT_EQ(px(3, 3)[0], 0);
  EXPECT_EQ(px(10, 10)[0], 255);
  surface.FillPath(path, Common::Matrix2D(), Render::FillRule::kNonZero, Render::DeviceColor::Gray(0));
  EXPECT_EQ(px(10, 10)[0], 0);

  // Half a pixel covered: half the colour.
  std::fill(buffer.begin(), buffer.end(), 255);
  Render::PathData half;
  half.Rect(0, 0, 10.5, 20);
  surface.FillPath(half, Common::Matrix2D(), Render::FillRule::kNonZero, Render::DeviceColor::RGB(0, 0, 0));
  EXPECT_NEAR(px(10, 5)[0], 128, 2);
  surface.SetAntiAliasing(false);
  std::fill(buffer.begin(), buffer.end(), 255);
  surface.FillPath(half, Common::Matrix2D(), Render::FillRule::kNonZero, Render::DeviceColor::RGB(0, 0, 0));
  EXPECT_TRUE(px(10, 5)[0] == 0 || px(10, 5)[0] == 255);

  std::vector<UChar> cmyk(4 * 4 * 4, 0);
  Render::Surface ink(cmyk.data(), 4, 4, 16, Render::SurfaceKind::kCMYK);
  Render::PathData all;
  all.Rect(0, 0, 4, 4);
  ink.FillPath(all, Common::Matrix2D(), Render::FillRule::kNonZero, Render::DeviceColor::CMYK(1, 0, 0.5, 0));
  EXPECT_EQ(cmyk[0], 255);
  EXPECT_EQ(cmyk[1], 0);
  EXPECT_EQ(cmyk[2], 128);
  ink.FillPath(all, Common::Matrix2D(), Render::FillRule::kNonZero, Render::DeviceColor::Gray(0));
  EXPECT_EQ(cmyk[3], 255);  // gray black is black ink alone
  EXPECT_EQ(cmyk[0], 0);

  // A hostile matrix neither crashes nor paints outside.
  Render::PathData big;
  big.Rect(0, 0, 1, 1);
  ink.FillPath(big, Common::Matrix2D(1e300, 0, 0, 1e300, -1e300, 0), Render::FillRule::kNonZero,
               Render::DeviceColor::Gray(1));
}

TEST(SurfaceTest, StrokesFollowWidthCapAndTheMatrix) {
  std::vector<UChar> buffer(20 * 20 * 4, 255);
  Render::Surface surface(buffer.data(), 20, 20, 80, Render::SurfaceKind::kBGRA);
  auto px = [&](int x, int y) { return buffer.data() + y * 80 + 4 * x; };
  Render::PathData line;
  line.MoveTo(4, 10);
  line.LineTo(16, 10);
  Render::Surface::StrokeStyle style;
  style.width = 4;
  surface.StrokePath(line, Common::Matrix2D(), style, Render::DeviceColor::Gray(0));
  EXPECT_EQ(px(10, 9)[0], 0);
  EXPECT_EQ(px(10, 11)[0], 0);
  EXPECT_EQ(px(10, 14)[0], 255);
  EXPECT_EQ(px(2, 10)[0], 255);  // butt cap: nothing before the start
  style.cap = 2;
  surface.StrokePath(line, Common::Matrix2D(), style, Render::DeviceColor::Gray(0));
  EXPECT_EQ(px(2, 10)[0], 0);  // projecting cap: half the width more

  // A width under a pixel still shows one pixel, also under a scaling
  // matrix; a zero width is a hairline of 0.35 pixels.
  std::fill(buffer.begin(), buffer.end(), 255);
  style.width = 0.1;
  style.cap = 0;
  Render::PathData thin;
  thin.MoveTo(1, 2.75);  // device y 5.5: the middle of pixel row 5
  thin.LineTo(8, 2.75);
  surface.StrokePath(thin, Common::Matrix2D(2, 0, 0, 2, 0, 0), style, Render::DeviceColor::Gray(0));
  EXPECT_LT(px(10, 5)[0], 10);
  EXPECT_EQ(px(10, 7)[0], 255);
  std::fill(buffer.begin(), buffer.end(), 255);
  style.width = 0;
  surface.StrokePath(thin, Common::Matrix2D(2, 0, 0, 2, 0, 0), style, Render::DeviceColor::Gray(0));
  EXPECT_NEAR(px(10, 5)[0], 166, 4);
  EXPECT_EQ(px(10, 7)[0], 255);
}

TEST(SurfaceTest, DashesAlternateFromThePhase) {
  std::vector<UChar> buffer(40 * 10 * 4, 255);
  Render::Surface surface(buffer.data(), 40, 10, 160, Render::SurfaceKind::kBGRA);
  auto px = [&](int x) { return buffer.data() + 5 * 160 + 4 * x; };
  Render::PathData line;
  line.MoveTo(0, 5.5);
  line.LineTo(40, 5.5);
  Render::Surface::StrokeStyle style;
  style.width = 1;
  style.dashes = {4, 4};
  style.dash_phase = 2;  // starts half way into the first dash
  surface.StrokePath(line, Common::Matrix2D(), style, Render::DeviceColor::Gray(0));
  EXPECT_EQ(px(0)[0], 0);
  EXPECT_EQ(px(3)[0], 255);
  EXPECT_EQ(px(7)[0], 0);
  // An odd count repeats: [3] is 3 on, 3 off.
  std::fill(buffer.begin(), buffer.end(), 255);
  style.dashes = {3};
  style.dash_phase = 0;
  surface.StrokePath(line, Common::Matrix2D(), style, Render::DeviceColor::Gray(0));
  EXPECT_EQ(px(1)[0], 0);
  EXPECT_EQ(px(4)[0], 255);
  // Dashes too fine to see, or negative ones, draw a solid line.
  for (const std::vector<double>& dashes : {std::vector<double>{0.001, 0.001}, std::vector<double>{-1, 2}}) {
    std::fill(buffer.begin(), buffer.end(), 255);
    style.dashes = dashes;
    surface.StrokePath(line, Common::Matrix2D(), style, Render::DeviceColor::Gray(0));
    EXPECT_EQ(px(4)[0], 0);
  }
}

TEST(SanitizeColorantNameTest, NamesBecomeSafeFileNameParts) {
  const std::pair<std::string, std::string> cases[] = {
      {"Gold", "Gold"},
      {"../etc/passwd", "___etc_passwd"},
      {".hidden", "_hidden"},
      {"a\\b:c", "a_b_c"},
      {std::string("tab\there", 8), "tab_here"},
      {"", "_"},
      {std::string(100, 'x'), std::string(64, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeColorantName(c.first), c.second) << c.first;
}

}  // namespace
}  // namespace PDF
}  // namespace kyv
