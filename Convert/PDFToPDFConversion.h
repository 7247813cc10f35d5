#pragma once
// A PDF source as a conversion: its pages copied one per step to the end of
// the output document, objects shared by several pages cloned once, the
// logical structure of the copied pages brought along.
#include <memory>
#include <string>
#include <vector>

#include "Convert/CoreDocumentConversion.h"

namespace kyv {
namespace SDF {
class ImportObjClonerMap;
class Obj;
}  // namespace SDF
namespace PDF {
class PDFDoc;

class PDFToPDFConversion : public CoreDocumentConversion {
public:
  // A null target gets a new empty document.
  PDFToPDFConversion(const RefPtr<SDF::SDFDoc>& target, const RefPtr<SDF::SDFDoc>& source);
  PDFToPDFConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> source);
  ~PDFToPDFConversion() override;

  const char* GetClassName() const override { return "PDFToPDFConversion"; }
  const char* GetKindName() const override { return "Pdf"; }
  RefPtr<SDF::SDFDoc> GetOutputDoc() override { return m_target; }
  ConversionStatus GetStatus() const override { return m_status; }
  void RequestCancel() override { m_cancel = true; }
  bool IsCancelRequested() const override { return m_cancel; }
  bool ReportsProgress() const override { return true; }
  double GetProgressFraction() const override;
  UString GetProgressText() const override { return UString(); }
  UInt32 GetConvertedPageCount() const override { return static_cast<UInt32>(m_copied.size()); }
  UString GetErrorText() const override;
  UInt32 GetWarningCount() const override { return 0; }
  UString GetWarningText(UInt32) const override;

  RefPtr<iDocumentConversion> CreateCopy(const RefPtr<SDF::SDFDoc>& doc) override;
  void PrepareLayout() override {}
  ConversionStatus TryConvertInternal() override;
  void ConvertInternal() override;
  void ConvertNextPageInternal() override;
  void FinishConversion() override { SetUpSource(); }
  void NewOutputDoc() override;

private:
  void EnsureTarget();
  void SetUpSource();
  void Step();

  RefPtr<SDF::SDFDoc> m_target;
  RefPtr<SDF::SDFDoc> m_source;
  std::unique_ptr<Filters::Filter> m_source_filter;
  ConversionStatus m_status = eInProgress;
  std::atomic<bool> m_cancel{false};
  bool m_set_up = false;
  Int32 m_next_page = 1;
  std::unique_ptr<SDF::ImportObjClonerMap> m_cloner;
  Int32 m_page_total = 0;
  std::vector<SDF::Obj*> m_copied;
  std::string m_error_text;
  std::string m_warning_text;
};

}  // namespace PDF
}  // namespace kyv
