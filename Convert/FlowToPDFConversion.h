#pragma once
// A flow document as a conversion: the provider's document paginated by the
// provider page loop and written by the PDF page writer, one page per step.
// A document that shows its total page count is laid out first without
// output to learn the count; when the count changes the text, it is laid out
// again, at most three times in all, and the last layout is kept.
#include <memory>
#include <string>

#include "Convert/CoreDocumentConversion.h"

namespace kyv {
namespace Layout {
class ConversionRunInfo;
class iContentHandler;
class ProviderPageLoop;
class iFlowDocumentProvider;
}  // namespace Layout
namespace PDF {
class FlowToPDFStream;
class PDFDoc;

class FlowToPDFConversion : public CoreDocumentConversion {
public:
  // Layout passes that count pages before the real one, at most.
  static constexpr Int32 kMaxCountingPasses = 3;
  static_assert(kMaxCountingPasses > 0);

  // A null target gets a new empty document; without `run_info` the
  // conversion keeps its own.
  FlowToPDFConversion(const RefPtr<SDF::SDFDoc>& target, Layout::ConversionRunInfo* run_info = nullptr);
  ~FlowToPDFConversion() override;

  const char* GetClassName() const override { return "FlowToPDFConversion"; }
  RefPtr<SDF::SDFDoc> GetOutputDoc() override { return m_output_doc; }
  ConversionStatus GetStatus() const override { return m_status; }
  void RequestCancel() override { m_cancel = true; }
  bool IsCancelRequested() const override { return m_cancel; }
  bool ReportsProgress() const override { return true; }
  double GetProgressFraction() const override;
  UString GetProgressText() const override;
  UInt32 GetConvertedPageCount() const override { return static_cast<UInt32>(m_page); }
  UString GetErrorText() const override;
  UInt32 GetWarningCount() const override;
  UString GetWarningText(UInt32 index) const override;
  UString GetCurrentSectionName() const override;

  // Lays every page out and throws the pages away (page counts, references).
  void PrepareLayout() override;
  ConversionStatus TryConvertInternal() override;
  void ConvertInternal() override;
  void ConvertNextPageInternal() override;
  void FinishConversion() override;
  bool ResetState() override;
  void NewOutputDoc() override;

  // Lays every page out into `handler` instead of the PDF writer; nothing
  // when the conversion has already started.
  void ConvertToHandler(Layout::iContentHandler& handler);

  virtual Layout::iFlowDocumentProvider* GetFlowDocProvider() = 0;
  // The class named by failures thrown from Convert.
  virtual const char* GetQualifiedName() const = 0;
  Layout::ConversionRunInfo& RunInfo() { return *m_run_info; }

protected:
  virtual void OnLayoutStarting() {}
  // Every page is written into `doc`, from page `first_page` (1-based) on;
  // not called for layout into another handler.
  virtual void OnPagesWritten(PDFDoc& doc, Int32 first_page) { (void)doc, (void)first_page; }

private:
  void Start(Layout::iContentHandler* handler);
  void Step(Layout::iContentHandler* handler = nullptr);
  void Fail(const std::string& text);
  std::string BuildReport() const;

  RefPtr<SDF::SDFDoc> m_output_doc;
  std::unique_ptr<Layout::ConversionRunInfo> m_own_run_info;
  Layout::ConversionRunInfo* m_run_info = nullptr;
  std::unique_ptr<PDFDoc> m_doc_handle;
  std::unique_ptr<FlowToPDFStream> m_pdf_writer;
  std::unique_ptr<Layout::ProviderPageLoop> m_loop;
  ConversionStatus m_status = eInProgress;
  std::atomic<bool> m_cancel{false};
  Int32 m_page = 0;
  Int32 m_max_page = 0;
  Int32 m_first_page = 1;
  std::string m_error_text;
  Int32 m_error_code = 0;
  std::string m_section_name;
  mutable std::string m_report_cache;
};

}  // namespace PDF
}  // namespace kyv
