#pragma once
// One conversion of a source document into PDF pages: driven to the end in
// one call or one page per call, watched through its status, progress
// text, errors and warnings, cancelled from any thread, and finally asked
// for the PDF document it filled.
#include <string>

#include "Common/Exception.h"
#include "Common/RefCountedObject.h"
#include "Common/RefPtr.h"
#include "Common/Types.h"
#include "Common/UString.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace PDF {

class iDocumentConversion : public RefCountedObject {
public:
  enum ConversionStatus : Int32 { eDone = 0, eInProgress = 1, eFailure = 2 };
  // GetWarningText's index for the whole diagnostics report.
  static constexpr UInt32 kWholeReport = 0xFFFFFFFFu;

  const char* GetTypeName() const override { return "iDocumentConversion"; }

  virtual const char* GetClassName() const = 0;
  virtual ConversionStatus TryConvert() = 0;
  virtual void Convert() = 0;
  virtual void ConvertNextPage() = 0;
  virtual RefPtr<SDF::SDFDoc> GetOutputDoc() = 0;
  virtual ConversionStatus GetStatus() const = 0;
  virtual void RequestCancel() = 0;
  virtual bool IsCancelRequested() const = 0;
  virtual bool ReportsProgress() const = 0;
  virtual double GetProgressFraction() const = 0;
  virtual UString GetProgressText() const = 0;
  virtual UInt32 GetConvertedPageCount() const = 0;
  virtual UString GetErrorText() const = 0;
  virtual UInt32 GetWarningCount() const = 0;
  virtual UString GetWarningText(UInt32 index) const = 0;
  virtual UString GetCurrentSectionName() const = 0;
  virtual Int32 GetCurrentItemSize() = 0;
  virtual void SkipCurrentItem() = 0;
  virtual const char* GetKindName() const = 0;
  virtual RefPtr<SDF::SDFDoc> FillTemplateJson(const UString& json) = 0;
  virtual void FillTemplateJsonToOffice(const UString& json, const UString& path) = 0;
  virtual void FillTemplateJsonToOfficeWithFilter(const UString& json, Filters::Filter& out) = 0;
  virtual UString GetTemplateKeysJson() = 0;

  // The same texts as UTF-8.
  std::string GetErrorTextUtf8() const { return GetErrorText().ConvertToUtf8(); }
  std::string GetWarningTextUtf8(UInt32 index) const { return GetWarningText(index).ConvertToUtf8(); }
};

// Failures of a conversion step that are thrown to the caller.
class ConversionFailure : public Common::Exception {
public:
  explicit ConversionFailure(const Common::Exception& e) : Common::Exception(e) {}
  ConversionFailure(const char* condition, Int32 line, const char* file, const char* function,
                    const char* message, Int32 code)
      : Common::Exception(condition, line, file, function, message, code) {}
  const char* GetTypeName() const override { return "ConversionFailure"; }
};

}  // namespace PDF
}  // namespace kyv
