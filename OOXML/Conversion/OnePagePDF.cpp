/*
 * Lays out the first page of a flow document in a temporary PDF and returns its bytes, with a
 * helper that keeps page sides within range.
 */
#include "OOXML/Conversion/OnePagePDF.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "Common/Types.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace OOXML {
namespace {

// A page is at most 200 inches a side, as the presentation format allows.
constexpr double kMaxPagePoints = 14400;

}  // namespace

// NaN, infinity and sides below 1 give the fallback, which is returned uncapped. A side of 20000
// becomes 14400, which is 200 inches of 72 points.
double OnePageSide(double points, double fallback) {
  return std::isfinite(points) && points >= 1 ? std::min(points, kMaxPagePoints) : fallback;
}

std::string OnePageToPDF(Layout::SimpleFlowDocument& flow, Layout::ConversionRunInfo& info) {
  PDF::PDFDoc doc;
  {
    // The scope ends the pagination and then the writer before the document is saved.
    PDF::FlowToPDFStream writer(doc, &info);
    Layout::PaginationDescription description(flow.GetDefaultSectionDescription());
    std::unique_ptr<Layout::SimplePagination> pagination = flow.CreatePagination(description, writer, &info);
    pagination->Core().SetUpFonts(Layout::PaginationFontOptions());
    pagination->PaginateNextPage();
    pagination->Finish();
  }
  const char* buffer = nullptr;
  UInt32 size = 0;
  doc.GetSDFDoc()->Save(buffer, size, 0, nullptr, "%PDF-1.7");
  // The explicit size keeps zero bytes inside the PDF, and the copy is complete before the
  // document is destroyed.
  return std::string(buffer, size);
}

}  // namespace OOXML
}  // namespace kyv
