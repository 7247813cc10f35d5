#pragma once
// Office documents (Office Open XML, binary and encrypted forms) converted
// through the flow engine by the Word, presentation and workbook converters,
// chosen by file type. Binary files are translated into a package first.
#include <memory>
#include <string>

#include "Convert/FlowToPDFConversion.h"

namespace kyv {
class WorkerVar;
namespace Filters {
class Filter;
}
namespace PDF {

// Office file types: the three families, their binary forms and the
// encrypted package.
enum class OfficeFileType : int {
  eUnknown = 0,
  eDocx = 1,
  ePptx = 2,
  eXlsx = 3,
  eDoc = 4,
  ePpt = 5,
  eXls = 6,
  eEncrypted = 7,
};

class BuiltinOfficeConversion : public FlowToPDFConversion {
public:
  // Opens the input with the converter of `family` (eDocx, ePptx or eXlsx).
  // Input that is not of that family, damaged or encrypted without its
  // password throws an OOXMLBadOfficeDocException that names the cause and
  // the file type.
  BuiltinOfficeConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> input,
                          OfficeFileType family, const std::string& ext, const std::string& options_json);
  ~BuiltinOfficeConversion() override;

  Layout::iFlowDocumentProvider* GetFlowDocProvider() override { return m_provider.get(); }
  RefPtr<iDocumentConversion> CreateCopy(const RefPtr<SDF::SDFDoc>& doc) override;

protected:
  // Over a provider made elsewhere (the input, when given, is what copies
  // start from).
  BuiltinOfficeConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Layout::iFlowDocumentProvider> provider,
                          std::unique_ptr<Filters::Filter> input, OfficeFileType family, const std::string& ext,
                          const std::string& options_json);
  void OnLayoutStarting() override;
  void OnPagesWritten(PDFDoc& doc, Int32 first_page) override;

private:
  std::unique_ptr<Filters::Filter> m_source_copy;
  std::unique_ptr<Layout::iFlowDocumentProvider> m_provider;
  OfficeFileType m_family;
  std::string m_ext;
  std::string m_options_json;
};

class DocxConversion : public BuiltinOfficeConversion {
public:
  DocxConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> input, const std::string& ext,
                 const std::string& options_json)
      : BuiltinOfficeConversion(target, std::move(input), OfficeFileType::eDocx, ext, options_json) {}
  const char* GetKindName() const override { return "Docx"; }
  const char* GetQualifiedName() const override { return "PDF::DocxConversion::Convert()"; }
};

class PptxConversion : public BuiltinOfficeConversion {
public:
  PptxConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> input, const std::string& ext,
                 const std::string& options_json)
      : BuiltinOfficeConversion(target, std::move(input), OfficeFileType::ePptx, ext, options_json) {}
  const char* GetKindName() const override { return "Pptx"; }
  const char* GetQualifiedName() const override { return "PDF::PptxConversion::Convert()"; }
};

class XlsxConversion : public BuiltinOfficeConversion {
public:
  XlsxConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> input, const std::string& ext,
                 const std::string& options_json)
      : BuiltinOfficeConversion(target, std::move(input), OfficeFileType::eXlsx, ext, options_json) {}
  const char* GetKindName() const override { return "Xlsx"; }
  const char* GetQualifiedName() const override { return "PDF::XlsxConversion::Convert()"; }
};

class Office2PDFNative {
public:
  // The leaf class by extension; other extensions throw "This file type is
  // not supported for Korvane builtin conversion!".
  static RefPtr<iDocumentConversion> CreateConversion(const RefPtr<SDF::SDFDoc>& target,
                                                      std::unique_ptr<Filters::Filter> input, const std::string& ext,
                                                      const std::string& options_json);
  // The flow-document provider of `family` (eDocx, ePptx or eXlsx) over the
  // input, made by that family's converter; the options are JSON text.
  // The converter's warnings go to `run_info` when one is given.
  static std::unique_ptr<Layout::iFlowDocumentProvider> CreateProvider(OfficeFileType family,
                                                                       std::unique_ptr<Filters::Filter> input,
                                                                       const std::string& options_json,
                                                                       Layout::ConversionRunInfo* run_info = nullptr);
  // The type of Office data by its content, as the Office file opener
  // detects it (compound-file stream names compared without regard to
  // case); eUnknown for anything else, also for damaged data.
  static OfficeFileType DetectFileType(Filters::Filter& input);
};

}  // namespace PDF
}  // namespace kyv
