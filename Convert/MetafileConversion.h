#pragma once
// An EMF or WMF file as a conversion: one page the size of the picture's
// frame (the EMF header's frame, the placeable header's box, else the
// played bounds), with the picture drawn on it.
#include <vector>

#include "Convert/CoreDocumentConversion.h"

namespace kyv {
namespace PDF {

class MetafileConversion : public CoreDocumentConversion {
public:
  // Pictures larger than this are refused.
  static constexpr UInt64 kMaxBytes = UInt64(1) << 30;

  // Reads the whole source now; a null target gets a new empty document.
  MetafileConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> source);
  MetafileConversion(const RefPtr<SDF::SDFDoc>& target, std::vector<UInt8> bytes);
  ~MetafileConversion() override;

  const char* GetClassName() const override { return "MetafileConversion"; }
  const char* GetKindName() const override { return "Metafile"; }
  RefPtr<SDF::SDFDoc> GetOutputDoc() override { return m_target; }
  ConversionStatus GetStatus() const override { return m_status; }
  void RequestCancel() override { m_cancel = true; }
  bool IsCancelRequested() const override { return m_cancel; }
  bool ReportsProgress() const override { return true; }
  double GetProgressFraction() const override { return m_status == eInProgress ? 0.0 : 1.0; }
  UString GetProgressText() const override;
  UInt32 GetConvertedPageCount() const override { return m_pages; }
  UString GetErrorText() const override;
  UInt32 GetWarningCount() const override { return 0; }
  UString GetWarningText(UInt32) const override { return UString(); }

  RefPtr<iDocumentConversion> CreateCopy(const RefPtr<SDF::SDFDoc>& doc) override;
  void PrepareLayout() override {}
  ConversionStatus TryConvertInternal() override;
  void ConvertInternal() override;
  void ConvertNextPageInternal() override;
  void FinishConversion() override {}
  void NewOutputDoc() override;

private:
  void Step();

  RefPtr<SDF::SDFDoc> m_target;
  std::vector<UInt8> m_bytes;
  ConversionStatus m_status = eInProgress;
  std::atomic<bool> m_cancel{false};
  UInt32 m_pages = 0;
  std::string m_error_text;
};

}  // namespace PDF
}  // namespace kyv
