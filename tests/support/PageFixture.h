#pragma once
// Small one-page documents written as text, and their rendering through the
// page export, for tests that check pixels where the content puts them.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "support/PdfText.h"

namespace kyv {
namespace testing {

// A one-page document, 100 × 100 points: object 1 catalog (with
// `catalog_extra` inside its dictionary), 2 pages, 3 page, 4 content, then
// `extra` as objects 5, 6, ...; `resources` is the page's resource
// dictionary; `page_extra` goes inside the page dictionary.
inline std::string OnePage(const std::string& content, const std::string& resources,
                           const std::vector<std::string>& extra = {},
                           const std::string& catalog_extra = {}, const std::string& page_extra = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + (catalog_extra.empty() ? "" : catalog_extra + " ") + ">>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources " + resources + " " + page_extra + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return PdfFromObjects(objects);
}

// A rendered page, with what the renderer reported.
struct RenderedPage {
  std::vector<UChar> pixels;
  Int32 width = 0, height = 0, stride = 0, bpp = 3;
  std::string errors;
  const UChar* At(int x, int y) const { return pixels.data() + y * stride + bpp * x; }
  bool Inside(int x, int y) const { return !pixels.empty() && x >= 0 && y >= 0 && x < width && y < height; }
  // The RGB bytes at (x, y) as 0xRRGGBB.
  unsigned RGB(int x, int y) const { return (At(x, y)[0] << 16) | (At(x, y)[1] << 8) | At(x, y)[2]; }
  // Every channel within `tolerance` of `want`.
  ::testing::AssertionResult Near(int x, int y, const std::vector<int>& want, int tolerance = 2) const {
    return NearChannels(x, y, want.data(), want.size(), tolerance);
  }
  // The RGB channels within `tolerance` of 0xRRGGBB.
  ::testing::AssertionResult Near(int x, int y, unsigned rgb, int tolerance) const {
    const int want[3] = {int(rgb >> 16) & 0xFF, int(rgb >> 8) & 0xFF, int(rgb) & 0xFF};
    return NearChannels(x, y, want, 3, tolerance);
  }
  // The same as a plain answer, for counting the pixels of a colour over
  // a page: no message is made for the pixels that differ.
  bool IsNear(int x, int y, unsigned rgb, int tolerance) const {
    const UChar* px = At(x, y);
    return std::abs(px[0] - int(rgb >> 16 & 0xFF)) <= tolerance && std::abs(px[1] - int(rgb >> 8 & 0xFF)) <= tolerance &&
           std::abs(px[2] - int(rgb & 0xFF)) <= tolerance;
  }

private:
  // Tests count the pixels near a colour over whole pages, so that most
  // calls fail: the message is built as one string, streamed once.
  ::testing::AssertionResult NearChannels(int x, int y, const int* want, size_t channels, int tolerance) const {
    const UChar* px = At(x, y);
    for (size_t i = 0; i < channels; ++i) {
      if (std::abs(px[i] - want[i]) > tolerance) {
        std::string message = "at " + std::to_string(x) + "," + std::to_string(y) + " got ";
        for (size_t j = 0; j < channels; ++j) message += std::to_string(px[j]) + " ";
        return ::testing::AssertionFailure() << message;
      }
    }
    return ::testing::AssertionSuccess();
  }
};

inline void CollectReports(const char* text, void* data) { *static_cast<std::string*>(data) += text; }

struct RenderOptions {
  Int32 kind = PDF::PDFDraw::kRGB;
  bool smooth = true;  // image smoothing
  bool transparent = false;
};

inline Int32 BytesPerPixel(Int32 kind) {
  switch (kind) {
    case PDF::PDFDraw::kGray: return 1;
    case PDF::PDFDraw::kGrayAlpha: return 2;
    case PDF::PDFDraw::kRGB:
    case PDF::PDFDraw::kBGR: return 3;
    default: return 4;
  }
}

// `page` drawn by `draw` in `kind`, with what the renderer reported.
inline RenderedPage DrawPage(PDF::PDFDraw& draw, const PDF::Page& page, Int32 kind) {
  RenderedPage r;
  draw.SetErrorReportProc(CollectReports, &r.errors);
  double dpi;
  const UChar* px = draw.GetBitmap(page, r.width, r.height, r.stride, dpi, kind);
  draw.SetErrorReportProc(nullptr, nullptr);  // `r` moves on return
  if (px) r.pixels.assign(px, px + size_t(r.stride) * r.height);
  r.bpp = BytesPerPixel(kind);
  return r;
}

// Page 1 at 72 dpi (one pixel a point): device pixel (x, y) is user point
// (x + 0.5, top - 0.5 - y).
inline RenderedPage RenderFirstPage(const std::string& pdf, const RenderOptions& o = {}) {
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  PDF::PDFDraw draw(72);
  draw.SetImageSmoothing(o.smooth);
  draw.SetPageTransparent(o.transparent);
  return DrawPage(draw, doc.GetPage(1), o.kind);
}

}  // namespace testing
}  // namespace kyv
