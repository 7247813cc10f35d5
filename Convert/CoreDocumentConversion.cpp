#include "Convert/CoreDocumentConversion.h"

#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {
constexpr const char* kNoTemplates = "Template filling is not supported for this file type.";
}

bool CoreDocumentConversion::ResetState() {
  if (!m_started) return false;
  FinishConversion();
  m_started = false;
  return true;
}

void CoreDocumentConversion::ApplyTemplateValues(const std::string&) {
  throw Common::Exception("false", __LINE__, "PDF/CoreDocumentConversion",
                          "kyv::PDF::CoreDocumentConversion::ApplyTemplateValues", kNoTemplates, 0);
}

RefPtr<SDF::SDFDoc> CoreDocumentConversion::FillTemplateJson(const UString& json) {
  Restart();
  NewOutputDoc();
  ApplyTemplateValues(json.ConvertToUtf8());
  if (!IsTemplate())
    throw Common::Exception("IsTemplate()", __LINE__, "PDF/CoreDocumentConversion",
                            "kyv::PDF::CoreDocumentConversion::FillTemplateJson", "Internal consistency error.", 0);
  Convert();
  return GetOutputDoc();
}

void CoreDocumentConversion::FillTemplateJsonToOffice(const UString&, const UString&) {
  throw Common::Exception("false", __LINE__, "PDF/CoreDocumentConversion",
                          "kyv::PDF::CoreDocumentConversion::FillTemplateJsonToOffice", kNoTemplates, 0);
}

void CoreDocumentConversion::FillTemplateJsonToOfficeWithFilter(const UString&, Filters::Filter&) {
  throw Common::Exception("false", __LINE__, "PDF/CoreDocumentConversion",
                          "kyv::PDF::CoreDocumentConversion::FillTemplateJsonToOfficeWithFilter", kNoTemplates, 0);
}

UString CoreDocumentConversion::GetTemplateKeysJson() {
  throw Common::Exception("false", __LINE__, "PDF/CoreDocumentConversion",
                          "kyv::PDF::CoreDocumentConversion::GetTemplateKeysJson", kNoTemplates, 0);
}

}  // namespace PDF
}  // namespace kyv
