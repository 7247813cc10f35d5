#pragma once
// Small one-page documents written as text, and their rendering through the
// page export, for tests that check pixels where the content puts them.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"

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
      "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources " + resources + " " + page_extra + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A rendered page in RGB, with what the renderer reported.
struct RenderedPage {
  std::vector<UChar> pixels;
  Int32 width = 0, height = 0, stride = 0;
  std::string errors;
  const UChar* At(int x, int y) const { return pixels.data() + y * stride + 3 * x; }
  // The RGB bytes at (x, y) as 0xRRGGBB.
  unsigned RGB(int x, int y) const { return (At(x, y)[0] << 16) | (At(x, y)[1] << 8) | At(x, y)[2]; }
};

inline void CollectReports(const char* text, void* data) { *static_cast<std::string*>(data) += text; }

// Page 1 at 72 dpi (one pixel a point) in RGB.
inline RenderedPage RenderFirstPage(const std::string& pdf) {
  PDF::PDFDoc doc(pdf.data(), pdf.size());
  PDF::Page page = doc.GetPage(1);
  PDF::PDFDraw draw(72);
  RenderedPage r;
  draw.SetErrorReportProc(CollectReports, &r.errors);
  double dpi;
  const UChar* px = draw.GetBitmap(page, r.width, r.height, r.stride, dpi, PDF::PDFDraw::kRGB);
  r.pixels.assign(px, px + size_t(r.stride) * r.height);
  return r;
}

}  // namespace testing
}  // namespace kyv
