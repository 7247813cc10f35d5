#include "PDF/Layout/FlowPage.h"

#include <vector>

#include "Common/Exception.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Layout/FlowToPDFStream.h"

namespace kyv {
namespace Layout {

std::optional<double> GetMaxRunFontSize(const iContentNode& node) {
  std::optional<double> largest;
  // An explicit stack: nesting depth is the document's, not the call stack's.
  std::vector<const iContentElement*> pending;
  for (const iContentElement* e = node.FirstChild(); e != nullptr; e = e->GetNextSibling()) pending.push_back(e);
  while (!pending.empty()) {
    const iContentElement* e = pending.back();
    pending.pop_back();
    if (const iContentNode* inner = e->AsContentNode()) {
      for (const iContentElement* c = inner->FirstChild(); c != nullptr; c = c->GetNextSibling()) pending.push_back(c);
      continue;
    }
    if (!IsA(e, ElementKind::kSimpleTextRun)) continue;
    const iTextStyle* style = static_cast<const SimpleTextRun*>(e)->GetTextStyleRef().Resolve();
    if (style == nullptr) continue;
    const double size = style->GetFontSize();
    if (!largest || size > *largest) largest = size;
  }
  return largest;
}

bool WriteFlowPage(PDF::PDFDoc& doc, SimpleFlowDocument& flow, PDF::ElementWriterImpl& writer, double width,
                   double height, ConversionRunInfo* run_info) {
  PaginationDescription description(flow.GetDefaultSectionDescription());
  description.GetDefaultSectionDescription().SetPageSize(width, height);
  PDF::FlowToPDFStream output(doc, writer, 1, true);
  try {
    std::unique_ptr<SimplePagination> pagination = flow.CreatePagination(description, output, run_info);
    // The installed fonts and the library's own, as a conversion would have.
    pagination->Core().SetUpFonts(PaginationFontOptions());
    pagination->PaginateNextPage();
    pagination->Finish();
    if (pagination->Failed()) {
      if (run_info != nullptr) run_info->AddError(pagination->FailureMessage());
      return false;
    }
  } catch (const Common::Exception& e) {
    if (run_info != nullptr) run_info->AddError(std::string("Layout failed: ") + e.GetMessage());
    return false;
  }
  return !output.HasFailed();
}

}  // namespace Layout
}  // namespace kyv
