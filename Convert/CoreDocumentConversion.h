#pragma once
// The common base of the conversions: the public steps call the internal
// operations of the same role; template filling is refused unless a
// conversion supports it.
#include <atomic>

#include "Convert/iDocumentConversion.h"

namespace kyv {
namespace PDF {

class CoreDocumentConversion : public iDocumentConversion {
public:
  ConversionStatus TryConvert() override { return TryConvertInternal(); }
  void Convert() override { ConvertInternal(); }
  void ConvertNextPage() override { ConvertNextPageInternal(); }
  UString GetCurrentSectionName() const override { return UString(); }
  Int32 GetCurrentItemSize() override { return 0; }
  void SkipCurrentItem() override {}
  RefPtr<SDF::SDFDoc> FillTemplateJson(const UString& json) override;
  void FillTemplateJsonToOffice(const UString& json, const UString& path) override;
  void FillTemplateJsonToOfficeWithFilter(const UString& json, Filters::Filter& out) override;
  UString GetTemplateKeysJson() override;

  // A fresh conversion of the same source into `doc`.
  virtual RefPtr<iDocumentConversion> CreateCopy(const RefPtr<SDF::SDFDoc>& doc) = 0;
  virtual void PrepareLayout() = 0;
  void Restart() {
    m_started = false;
    ResetState();
  }
  virtual ConversionStatus TryConvertInternal() = 0;
  virtual void ConvertInternal() = 0;
  virtual void ConvertNextPageInternal() = 0;
  virtual void FinishConversion() = 0;
  virtual bool ResetState();
  virtual void ApplyTemplateValues(const std::string& json);
  virtual void NewOutputDoc() = 0;
  virtual bool IsTemplate() const { return false; }

protected:
  std::atomic<bool> m_started{false};
  bool m_release_sources = true;
};

}  // namespace PDF
}  // namespace kyv
