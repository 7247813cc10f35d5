#pragma once
// Office documents (Office Open XML, binary and encrypted forms) converted
// through the flow engine by the converters that register for their family.
#include <memory>
#include <string>

#include "Convert/FlowToPDFConversion.h"
#include "Convert/OfficeConverterRegistry.h"

namespace kyv {
class WorkerVar;
namespace PDF {

class BuiltinOfficeConversion : public FlowToPDFConversion {
public:
  // Throws "Conversion of <kind> files (<ext>) is not supported yet" when
  // the family has no converter.
  BuiltinOfficeConversion(const RefPtr<SDF::SDFDoc>& target, std::unique_ptr<Filters::Filter> input,
                          OfficeFileType family, const std::string& ext, const std::string& options_json);
  ~BuiltinOfficeConversion() override;

  Layout::iFlowDocumentProvider* GetFlowDocProvider() override { return m_provider.get(); }
  RefPtr<iDocumentConversion> CreateCopy(const RefPtr<SDF::SDFDoc>& doc) override;

protected:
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
  // The type of Office data by its content: a package by the folder of its
  // main part, a compound file by its stream names; eUnknown otherwise.
  static OfficeFileType DetectFileType(Filters::Filter& input);
};

}  // namespace PDF
}  // namespace kyv
