#include "OOXML/OfficeToPDF.h"

#include <memory>

#include "Common/Options/JSONOptionsBase.h"
#include "Filters/Filter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/DocxFile.h"
#include "OOXML/OfficeConversionDriver.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/PPTXFile.h"
#include "OOXML/Powerpoint2FlowConverter.h"
#include "OOXML/Word2FlowConverter.h"
#include "OOXML/XLSXFile.h"
#include "PDF/Convert/OfficeConverterRegistry.h"

namespace kyv {
namespace OOXML {
bool PresentationFactoryRegistered();

namespace {

std::unique_ptr<Layout::iFlowDocumentProvider> MakeWordProvider(std::unique_ptr<Filters::Filter> source,
                                                               const OfficeToPDFOptions& options,
                                                               Layout::ConversionRunInfo& run_info) {
  auto file = std::make_shared<DocxFile>(std::move(source), &options, &run_info);
  std::unique_ptr<Word2FlowConverter> converter = file->FlowDocProvider(&run_info, 0);
  converter->KeepAlive(file);
  return converter;
}

std::unique_ptr<Layout::iFlowDocumentProvider> MakePresentationProvider(std::unique_ptr<Filters::Filter> source,
                                                                       const OfficeToPDFOptions& options,
                                                                       Layout::ConversionRunInfo& run_info) {
  auto file = std::make_shared<PPTXFile>(std::move(source), &options);
  std::unique_ptr<Powerpoint2FlowConverter> converter = file->CreateConverter(&run_info);
  converter->KeepAlive(file);
  return converter;
}

// The options of a conversion by file type live as long as its provider.
struct OwnedOptions {
  explicit OwnedOptions(const std::string& json) : set(StringRef(json)), options(set) {}
  JSONOptionsBase set;
  OfficeToPDFOptions options;
};

}  // namespace

void RegisterWordConverter() {
  PDF::OfficeConverterRegistry::Register(
      PDF::OfficeFileType::eDocx,
      [](std::unique_ptr<Filters::Filter> input, const std::string& options_json)
          -> std::unique_ptr<Layout::iFlowDocumentProvider> {
        auto options = std::make_shared<OwnedOptions>(options_json.empty() ? std::string("{}") : options_json);
        auto file = std::make_shared<DocxFile>(std::move(input), &options->options, nullptr);
        std::unique_ptr<Word2FlowConverter> converter = file->FlowDocProvider(nullptr, 0);
        converter->KeepAlive(options);
        converter->KeepAlive(file);
        return converter;
      });
}

namespace {
// The conversion by file type finds the Word converter once this library is
// linked in.
const bool kRegistered = (RegisterWordConverter(), true);
}  // namespace

OfficeToPDFResult ConvertWordToPDF(const std::string& path, PDF::PDFDoc& out, const std::string& options_json) {
  (void)kRegistered;
  return RunOfficeConversion(path, out, options_json, MakeWordProvider);
}

OfficeToPDFResult ConvertWordToPDF(const UChar* data, size_t size, PDF::PDFDoc& out,
                                   const std::string& options_json) {
  (void)kRegistered;
  return RunOfficeConversion(data, size, out, options_json, MakeWordProvider);
}

OfficeToPDFResult ConvertPresentationToPDF(const std::string& path, PDF::PDFDoc& out, const std::string& options_json) {
  (void)PresentationFactoryRegistered();
  return RunOfficeConversion(path, out, options_json, MakePresentationProvider);
}

OfficeToPDFResult ConvertPresentationToPDF(const UChar* data, size_t size, PDF::PDFDoc& out,
                                           const std::string& options_json) {
  (void)PresentationFactoryRegistered();
  return RunOfficeConversion(data, size, out, options_json, MakePresentationProvider);
}

void RegisterOfficeConverters() {
  RegisterWordConverter();
  PPTXFile::RegisterConverterFactory();
  XLSXFile::RegisterConverterFactory();
}

}  // namespace OOXML
}  // namespace kyv
