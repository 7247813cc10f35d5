// Transparent painting: a page-size rectangle filled through the paint state
// (constant alpha, a separable and a non-separable blend mode, a soft mask)
// and a page-size transparency group composited back; a page whose group
// blends in ink, drawn twice for its alpha, with soft-masked content, one
// that holds isolated groups of the page's size, one whose isolated groups
// are put on with an alpha, and one painted with clipped shadings.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/Blend.h"
#include "PDF/Render/PDFDraw.h"
#include "PDF/Render/PageRenderer.h"
#include "PDF/Render/Rasterizer.h"
#include "bench/PageSurfaceKit.h"
#include "tests/support/PdfText.h"

namespace {

using kyv::PDF::Render::DeviceColor;
using kyv::PDF::Render::FillRule;
using kyv::PDF::Render::PaintState;
using kyv::PDF::Render::PathData;
using kyv::PDF::Render::SoftMask;
using kyv::PDF::Render::Surface;
using kyv::PDF::Render::SurfaceKind;
using bench::kHeight;
using bench::kWidth;

// Arg: 0 ca 0.5, 1 Multiply, 2 Luminosity, 3 a soft mask, 4 CMYK Multiply.
void BM_TransparentFill(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  bench::PageSurface page(which == 4 ? SurfaceKind::kCMYK : SurfaceKind::kBGRA, 200);
  Surface& surface = page.surface;
  SoftMask mask;
  mask.width = kWidth;
  mask.height = kHeight;
  mask.data.assign(static_cast<size_t>(kWidth) * kHeight, 128);
  PaintState paint;
  if (which == 0) paint.alpha = 128;
  if (which == 1 || which == 4) paint.blend = 2;
  if (which == 2) paint.blend = 13;
  if (which == 3) paint.mask = &mask;
  surface.SetPaint(&paint);
  const PathData rect = bench::PageRect();
  for (auto _ : state) {
    surface.FillPath(rect, kyv::Common::Matrix2D(), FillRule::kNonZero, DeviceColor::RGB(0.2, 0.5, 0.7));
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_TransparentFill)->DenseRange(0, 4);

// Arg: 0 isolated (source over), 1 non-isolated over the backdrop, 2 an
// isolated group on ink with an alpha of its own, in Multiply.
void BM_CompositeGroup(benchmark::State& state) {
  const bool ink = state.range(0) == 2;
  bench::PageSurface page(ink ? SurfaceKind::kCMYK : SurfaceKind::kBGRA);
  std::vector<unsigned char> group(page.buffer.size(), 120);
  std::vector<unsigned char> group_alpha(static_cast<size_t>(kWidth) * kHeight);
  for (size_t i = 0; i < group_alpha.size(); ++i) group_alpha[i] = static_cast<unsigned char>(i % 7 ? 255 : 90);
  Surface& surface = page.surface;
  PaintState paint;
  paint.alpha = 128;
  if (ink) paint.blend = 2;
  for (auto _ : state) {
    surface.CompositeGroup(group.data(), kWidth, kHeight, kWidth * 4, 0, 0, paint, state.range(0) == 1,
                           ink ? group_alpha.data() : nullptr);
    benchmark::DoNotOptimize(page.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_CompositeGroup)->Arg(0)->Arg(1)->Arg(2);

// The first page of `pdf` drawn at 72 dpi in RGB, once per iteration.
void DrawFirstPageEachIteration(benchmark::State& state, const std::string& pdf) {
  kyv::PDF::PDFDoc doc(pdf.data(), pdf.size());
  kyv::PDF::PDFDraw draw(72);
  for (auto _ : state) {
    kyv::Int32 w = 0, h = 0, stride = 0;
    double dpi = 0;
    benchmark::DoNotOptimize(draw.GetBitmap(doc.GetPage(1), w, h, stride, dpi, kyv::PDF::PDFDraw::kRGB));
  }
}

// A letter page at 72 dpi whose group blends in DeviceCMYK: 20 fills through
// four soft masks, each mask a form of 40 rectangles. The page is drawn over
// no ink and over full ink; the masks and the content are drawn in the first
// pass and taken again in the second.
void BM_InkPageSoftMasks(benchmark::State& state) {
  std::string mask_content = "1 g";
  for (int i = 0; i < 40; ++i)
    mask_content += " " + std::to_string(i * 15) + " " + std::to_string(i * 19) + " 12 12 re f";
  std::string content;
  for (int i = 0; i < 20; ++i)
    content += "/S" + std::to_string(i % 4) + " gs 0." + std::to_string(i % 10) + " 1 0 0 k 0 0 612 792 re f ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                      "/Group << /S /Transparency /CS /DeviceCMYK >> /Resources << /ExtGState << "
                                      "/S0 << /SMask << /S /Luminosity /G 5 0 R >> >> /S1 << /SMask << /S /Luminosity "
                                      "/G 6 0 R >> >> /S2 << /SMask << /S /Luminosity /G 7 0 R >> >> /S3 << /SMask << "
                                      "/S /Luminosity /G 8 0 R >> >> >> >> >>",
                                      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                          "\nendstream"};
  for (int m = 0; m < 4; ++m)
    objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [1 0 0 1 " +
                      std::to_string(m * 3) + " 0] /Group << /S /Transparency /CS /DeviceRGB >> /Length " +
                      std::to_string(mask_content.size()) + " >>\nstream\n" + mask_content + "\nendstream");
  DrawFirstPageEachIteration(state, kyv::testing::PdfFromObjects(objects));
}
BENCHMARK(BM_InkPageSoftMasks)->Unit(benchmark::kMillisecond);

// A letter page at 72 dpi whose group blends in DeviceCMYK and holds 40
// isolated groups with the page's box, each clipped by a curve and painting
// half-transparent ink in a small part of it, then one group over the page
// that multiplies: the page drawn twice for its alpha, the clips' masks made
// once, each isolated group composited over what it painted, the ink page
// converted by runs.
void BM_InkPageGroups(benchmark::State& state) {
  const std::string group_content = "20 20 m 200 40 380 20 300 200 c h W n /A gs 0.2 0.7 0 0 k 30 30 250 120 re f";
  std::string content;
  for (int i = 0; i < 40; ++i)
    content += "q 1 0 0 1 " + std::to_string(i % 5 * 40) + " " + std::to_string(i / 5 * 80) + " cm /G Do Q ";
  content += "/M gs 0 0 0.3 0 k 0 0 612 792 re f";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Group << /S /Transparency /CS "
      "/DeviceCMYK >> /Resources << /XObject << /G 5 0 R >> /ExtGState << /M << /BM /Multiply >> >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [-1000 -1000 2000 2000] /Group << /S /Transparency /I true >> "
      "/Resources << /ExtGState << /A << /ca 0.6 >> >> >> /Length " +
          std::to_string(group_content.size()) + " >>\nstream\n" + group_content + "\nendstream"};
  DrawFirstPageEachIteration(state, kyv::testing::PdfFromObjects(objects));
}
BENCHMARK(BM_InkPageGroups)->Unit(benchmark::kMillisecond);

// The same page with each group put on at 80 % and drawing a smaller
// isolated group of its own at 60 % beside its fill: the groups are drawn in
// the first pass and composited again from what it kept in the second.
// Arg: 0 as rendered, 1 with no room to keep them (drawn in both passes).
void BM_InkPageAlphaGroups(benchmark::State& state) {
  kyv::PDF::Render::PageRenderer::SetKeptInkGroupBytesForTesting(state.range(0) ? 1 : 0);
  const std::string inner_content = "10 10 m 150 30 200 10 160 120 c h W n /A gs 0 0.5 0.5 0 k 0 0 200 140 re f";
  const std::string group_content =
      "20 20 m 200 40 380 20 300 200 c h W n /A gs 0.2 0.7 0 0 k 30 30 250 120 re f q 1 0 0 1 40 40 cm /I Do Q";
  std::string content;
  for (int i = 0; i < 40; ++i)
    content += "q /H gs 1 0 0 1 " + std::to_string(i % 5 * 40) + " " + std::to_string(i / 5 * 80) + " cm /G Do Q ";
  content += "/M gs 0 0 0.3 0 k 0 0 612 792 re f";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Group << /S /Transparency /CS "
      "/DeviceCMYK >> /Resources << /XObject << /G 5 0 R >> /ExtGState << /M << /BM /Multiply >> /H << /ca 0.8 >> "
      ">> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [-1000 -1000 2000 2000] /Group << /S /Transparency /I true >> "
      "/Resources << /ExtGState << /A << /ca 0.6 >> >> /XObject << /I 6 0 R >> >> /Length " +
          std::to_string(group_content.size()) + " >>\nstream\n" + group_content + "\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] /Group << /S /Transparency /I true >> "
      "/Resources << /ExtGState << /A << /ca 0.6 >> >> >> /Length " +
          std::to_string(inner_content.size()) + " >>\nstream\n" + inner_content + "\nendstream"};
  DrawFirstPageEachIteration(state, kyv::testing::PdfFromObjects(objects));
  kyv::PDF::Render::PageRenderer::SetKeptInkGroupBytesForTesting(0);
}
BENCHMARK(BM_InkPageAlphaGroups)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A letter page at 72 dpi whose group blends in DeviceCMYK, painted with 400
// axial shadings each through a curved clip of its own, one in four at half
// strength: the second pass takes the first one's clips and shading spans.
// Arg: 0 as rendered, 1 with no room to keep the spans.
void BM_InkPageClippedShadings(benchmark::State& state) {
  kyv::PDF::Render::PageRenderer::SetKeptInkGroupBytesForTesting(state.range(0) ? 1 : 0);
  std::string content;
  for (int i = 0; i < 400; ++i) {
    const int x = i % 20 * 30, y = i / 20 * 39;
    content += "q " + std::string(i % 4 ? "" : "/A gs ") + "1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) +
               " cm 2 2 m 40 0 30 30 25 38 c 5 30 0 20 2 2 c h W n /S sh Q ";
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Group << /S /Transparency /CS "
      "/DeviceCMYK >> /Resources << /ExtGState << /A << /ca 0.5 >> >> /Shading << /S << /ShadingType 2 "
      "/ColorSpace /DeviceCMYK /Coords [0 0 40 10] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0 0] /C1 "
      "[0 0.5 1 0.2] /N 1 >> /Extend [true true] >> >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  DrawFirstPageEachIteration(state, kyv::testing::PdfFromObjects(objects));
  kyv::PDF::Render::PageRenderer::SetKeptInkGroupBytesForTesting(0);
}
BENCHMARK(BM_InkPageClippedShadings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A letter page at 72 dpi whose group blends in DeviceCMYK, with 200,000
// small clips each undone at once: the first pass keeps clips up to its
// budget, the second makes the rest itself.
void BM_InkPageManyClips(benchmark::State& state) {
  std::string content = "/M gs 0 0 1 0 k 0 0 50 50 re f ";
  for (int i = 0; i < 200000; ++i) content += "q 0 0 1 1 re W n Q\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Group << /S /Transparency /CS "
      "/DeviceCMYK >> /Resources << /ExtGState << /M << /BM /Multiply >> >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  DrawFirstPageEachIteration(state, kyv::testing::PdfFromObjects(objects));
}
BENCHMARK(BM_InkPageManyClips)->Unit(benchmark::kMillisecond);

// A letter page at 72 dpi of 3,000 clips by curved paths, something filled
// under each so that every mask is made.
void BM_InkPageCurvedClipMasks(benchmark::State& state) {
  std::string content = "/M gs 0 0 1 0 k ";
  for (int i = 0; i < 3000; ++i) {
    const int x = 20 + (i * 37) % 560, y = 20 + (i * 53) % 740;
    content += "q " + std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 30) + " " +
               std::to_string(y + 40) + " " + std::to_string(x + 10) + " " + std::to_string(y + 25) + " " +
               std::to_string(x + 20) + " " + std::to_string(y) + " c h W n 0 0 612 792 re f Q\n";
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Group << /S /Transparency /CS "
      "/DeviceCMYK >> /Resources << /ExtGState << /M << /BM /Multiply >> >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  DrawFirstPageEachIteration(state, kyv::testing::PdfFromObjects(objects));
}
BENCHMARK(BM_InkPageCurvedClipMasks)->Unit(benchmark::kMillisecond);

// The alpha of content drawn twice on ink, from its two layers: a letter
// page at 72 dpi.
void BM_InkAlphaFromLayers(benchmark::State& state) {
  const size_t pixels = size_t(612) * 792;
  std::vector<unsigned char> light(pixels * 4), dark(pixels * 4), alpha(pixels);
  for (size_t i = 0; i < pixels * 4; ++i) {
    light[i] = static_cast<unsigned char>((i * 7) % 200);
    dark[i] = static_cast<unsigned char>(light[i] + (i % 5) * 11);
  }
  for (auto _ : state) {
    kyv::PDF::Render::InkAlphaFromLayers(light.data(), dark.data(), alpha.data(), pixels);
    benchmark::DoNotOptimize(alpha.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(pixels));
}
BENCHMARK(BM_InkAlphaFromLayers);

}  // namespace
