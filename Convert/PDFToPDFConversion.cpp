#include "Convert/PDFToPDFConversion.h"

#include "Filters/Filter.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/PageImport.h"
#include "PDF/PageTreeEdit.h"
#include "SDF/DocImpl.h"
#include "SDF/ImportObjCloners.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

PDFToPDFConversion::PDFToPDFConversion(const RefPtr<SDF::SDFDoc>& target, const RefPtr<SDF::SDFDoc>& source)
    : m_target(target), m_source(source) {
  EnsureTarget();
}

PDFToPDFConversion::PDFToPDFConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> source)
    : m_target(target), m_source_filter(std::move(source)) {
  EnsureTarget();
}

PDFToPDFConversion::~PDFToPDFConversion() = default;

void PDFToPDFConversion::EnsureTarget() {
  if (!m_target) m_target = PDFDoc().GetSDFDoc();
  m_cloner = std::make_unique<SDF::ImportObjClonerMap>(m_target->GetImpl());
}

void PDFToPDFConversion::NewOutputDoc() {
  m_target = nullptr;
  EnsureTarget();
}

double PDFToPDFConversion::GetProgressFraction() const {
  if (m_status == eDone) return 1.0;
  if (!m_set_up) return 0.0;
  return double(m_copied.size()) / double(m_page_total < 2 ? 1 : m_page_total);
}

UString PDFToPDFConversion::GetErrorText() const { return UString(m_error_text, TextEncoding::kUTF8); }
UString PDFToPDFConversion::GetWarningText(UInt32) const { return UString(m_warning_text, TextEncoding::kUTF8); }

void PDFToPDFConversion::SetUpSource() {
  m_set_up = false;
  m_cancel = false;
  if (!m_source) {
    if (!m_source_filter) {
      m_status = eFailure;
      m_error_text = "No source document";
      return;
    }
    PDFDoc opened(std::move(m_source_filter));
    m_source = opened.GetSDFDoc();
    if (!m_source) {
      m_status = eFailure;
      m_error_text = "No source document";
      return;
    }
  }
  m_page_total = IMPL_KYV_PDFDocGetPageCount(m_source.Get());
  m_copied.clear();
  m_next_page = 1;
  m_set_up = true;
  m_cloner = std::make_unique<SDF::ImportObjClonerMap>(m_target->GetImpl());
  m_status = m_page_total > 0 ? eInProgress : eDone;
}

void PDFToPDFConversion::Step() {
  if (m_status == eFailure || m_cancel) return;
  try {
    if (!m_set_up) {
      m_started = true;
      SetUpSource();
      if (!m_set_up) return;
    }
    if (m_status != eInProgress) return;
    PDFDoc source(m_source);
    PDFDoc target(m_target);
    Page page = source.GetPage(m_next_page);
    if (page.GetSDFObj() == nullptr) {
      m_status = eFailure;
      m_error_text = "Page " + std::to_string(m_next_page) + " of the source document is missing";
      return;
    }
    // One page per call with one cloning map: objects shared with pages
    // copied before are not copied again; the page's part of the logical
    // structure comes with it.
    std::vector<SDF::Obj*> copies;
    IMPL_KYV_PDFDocImportPages(copies, m_target.Get(), {page.GetSDFObj()}, *m_cloner, 0, kAppendPosition);
    for (SDF::Obj* copy : copies) target.PagePushBack(Page(copy));
    m_copied.push_back(page.GetSDFObj());
    ++m_next_page;
    if (static_cast<Int32>(m_copied.size()) >= m_page_total) m_status = eDone;
  } catch (const Common::Exception& e) {
    m_status = eFailure;
    m_error_text = e.what();
  }
}

PDFToPDFConversion::ConversionStatus PDFToPDFConversion::TryConvertInternal() {
  while (m_status == eInProgress && !m_cancel) Step();
  return m_status;
}

void PDFToPDFConversion::ConvertInternal() {
  if (TryConvertInternal() == eFailure)
    throw ConversionFailure("convert_result != iDocumentConversion::eFailure", __LINE__, "PDF/PDFToPDFConversion",
                            "kyv::PDF::PDFToPDFConversion::ConvertInternal", m_error_text.c_str(), 0);
}

void PDFToPDFConversion::ConvertNextPageInternal() {
  Step();
  if (m_status == eFailure)
    throw ConversionFailure("m_status != iDocumentConversion::eFailure", __LINE__, "PDF/PDFToPDFConversion",
                            "kyv::PDF::PDFToPDFConversion::ConvertNextPageInternal", m_error_text.c_str(), 0);
}

RefPtr<iDocumentConversion> PDFToPDFConversion::CreateCopy(const RefPtr<SDF::SDFDoc>& doc) {
  if (m_source) return RefPtr<iDocumentConversion>(new PDFToPDFConversion(doc, m_source));
  if (m_source_filter)
    return RefPtr<iDocumentConversion>(new PDFToPDFConversion(doc, m_source_filter->CreateInputIterator()));
  return RefPtr<iDocumentConversion>(new PDFToPDFConversion(doc, std::unique_ptr<Filters::Filter>()));
}

}  // namespace PDF
}  // namespace kyv
