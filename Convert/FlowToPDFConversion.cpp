#include "Convert/FlowToPDFConversion.h"

#include <cstdio>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/ConversionSupport.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"
#include "Layout/FlowDocument/Providers/iFlowDocumentProvider.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

using Layout::ConversionProgress;

namespace {

void AppendJsonString(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  out += '"';
}

}  // namespace

FlowToPDFConversion::FlowToPDFConversion(const RefPtr<SDF::SDFDoc>& target, Layout::ConversionRunInfo* run_info)
    : m_output_doc(target), m_run_info(run_info) {
  if (!m_output_doc) m_output_doc = PDFDoc().GetSDFDoc();
  if (m_run_info == nullptr) {
    m_own_run_info = std::make_unique<Layout::ConversionRunInfo>();
    m_run_info = m_own_run_info.get();
  }
}

FlowToPDFConversion::~FlowToPDFConversion() = default;

double FlowToPDFConversion::GetProgressFraction() const {
  if (m_status != eInProgress) return 1.0;
  if (m_max_page <= 0) return 0.0;
  return ConversionProgress(m_page, 0, m_max_page);
}

UString FlowToPDFConversion::GetProgressText() const {
  std::string text;
  if (m_cancel) text = "Cancelled";
  else if (m_status == eInProgress) text = m_loop && m_loop->IsStarted() ? "Converting page " + std::to_string(m_page + 1) : "Initializing";
  else if (m_status == eFailure) text = "Conversion failed";
  else text = "Done";
  return UString(text, TextEncoding::kUTF8);
}

UString FlowToPDFConversion::GetErrorText() const { return UString(m_error_text, TextEncoding::kUTF8); }
UString FlowToPDFConversion::GetCurrentSectionName() const { return UString(m_section_name, TextEncoding::kUTF8); }
UInt32 FlowToPDFConversion::GetWarningCount() const { return static_cast<UInt32>(m_run_info->Warnings().size()); }

std::string FlowToPDFConversion::BuildReport() const {
  std::string out = "{\"Errors\":[";
  for (size_t i = 0; i < m_run_info->Errors().size(); ++i) {
    if (i) out += ',';
    AppendJsonString(out, m_run_info->Errors()[i]);
  }
  out += "],\"Warnings\":[";
  for (size_t i = 0; i < m_run_info->Warnings().size(); ++i) {
    if (i) out += ',';
    AppendJsonString(out, m_run_info->Warnings()[i]);
  }
  out += "]}";
  return out;
}

UString FlowToPDFConversion::GetWarningText(UInt32 index) const {
  if (index == kWholeReport) {
    if (m_status == eInProgress) return UString();
    if (m_report_cache.empty()) m_report_cache = BuildReport();
    return UString(m_report_cache, TextEncoding::kUTF8);
  }
  if (index < m_run_info->Warnings().size()) return UString(m_run_info->Warnings()[index], TextEncoding::kUTF8);
  return UString();
}

void FlowToPDFConversion::Fail(const std::string& text) {
  m_status = eFailure;
  FinishConversion();
  m_error_text = text;
}

void FlowToPDFConversion::Start(Layout::iContentHandler* handler) {
  m_started = true;
  Layout::iFlowDocumentProvider* provider = GetFlowDocProvider();
  if (provider == nullptr)
    throw Common::Exception("provider", __LINE__, "PDF/FlowToPDFConversion", GetQualifiedName(),
                            "The conversion has no flow document");
  OnLayoutStarting();
  m_loop = std::make_unique<Layout::ProviderPageLoop>(*provider, m_run_info, &m_cancel);
  if (handler != nullptr) {
    m_loop->Start(*handler);
  } else {
    m_doc_handle = std::make_unique<PDFDoc>(m_output_doc);
    m_first_page = m_doc_handle->GetPageCount() + 1;
    m_pdf_writer = std::make_unique<FlowToPDFStream>(*m_doc_handle, m_run_info);
    m_loop->Start(*m_pdf_writer);
  }
  m_max_page = std::max(m_max_page, m_loop->GetCountedPages());
}

void FlowToPDFConversion::Step(Layout::iContentHandler* handler) {
  if (m_status != eInProgress || m_cancel) return;
  try {
    if (!m_loop) Start(handler);
    if (m_cancel) return;
    const bool placed = m_loop->NextPage();
    if (placed && !m_cancel) {
      ++m_page;
      m_max_page = std::max(m_max_page, m_page);
    }
    if (m_loop->IsDone()) {
      if (m_loop->Failed()) {
        Fail("document layout failed: " + m_loop->FailureMessage());
        return;
      }
      if (m_page == 0) {
        Fail("document layout failed: the document gave no page");
        return;
      }
      m_status = eDone;
      // The writer finishes its last page before the pages are completed.
      m_loop.reset();
      m_pdf_writer.reset();
      if (m_doc_handle) OnPagesWritten(*m_doc_handle, m_first_page);
      FinishConversion();
    }
  } catch (const Layout::LayoutAssertException& e) {
    Fail(std::string("Unexpected layout error during conversion: ") + e.GetMessage());
    if (e.GetErrorCode() != 0) m_error_code = e.GetErrorCode();
  } catch (const Common::Exception& e) {
    Fail(std::string("document layout failed: ") + e.GetMessage());
    if (e.GetErrorCode() != 0) m_error_code = e.GetErrorCode();
  } catch (const std::exception& e) {
    Fail(std::string("document layout failed: ") + e.what());
  }
}

void FlowToPDFConversion::FinishConversion() {
  m_loop.reset();
  m_pdf_writer.reset();
  m_doc_handle.reset();
}

bool FlowToPDFConversion::ResetState() {
  const bool was = CoreDocumentConversion::ResetState();
  FinishConversion();
  m_status = eInProgress;
  m_page = 0;
  m_cancel = false;
  return was;
}

void FlowToPDFConversion::NewOutputDoc() { m_output_doc = PDFDoc().GetSDFDoc(); }

FlowToPDFConversion::ConversionStatus FlowToPDFConversion::TryConvertInternal() {
  while (m_status == eInProgress && !m_cancel) Step();
  if (m_status == eFailure) m_run_info->AddError(m_error_text);
  return m_status;
}

void FlowToPDFConversion::ConvertInternal() {
  if (TryConvertInternal() == eFailure)
    throw Common::Exception("false", __LINE__, "PDF/FlowToPDFConversion", GetQualifiedName(),
                            m_error_text.c_str(), m_error_code);
}

void FlowToPDFConversion::ConvertToHandler(Layout::iContentHandler& handler) {
  if (m_started || m_loop) return;
  while (m_status == eInProgress && !m_cancel) Step(&handler);
}

void FlowToPDFConversion::PrepareLayout() {
  ConvertToHandler(Layout::NullContentStream::Shared());
}

void FlowToPDFConversion::ConvertNextPageInternal() { Step(); }

}  // namespace PDF
}  // namespace kyv
