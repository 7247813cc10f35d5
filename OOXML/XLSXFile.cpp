/*
 * Connects workbooks to conversion in two ways, both registered during static initialization. A
 * conversion by file type starts from a filter and JSON options, and its callback builds the
 * options, the file and the converter in that order. A file already opened as an OfficeFileBase
 * gets a converter directly, with the options it carries. In the first case nobody else owns the
 * options and the file, so the converter is handed shared ownership of both.
 */
#include "OOXML/XLSXFile.h"

#include "Common/Options/JSONOptionsBase.h"
#include "Filters/Filter.h"
#include "OOXML/Excel2FlowConverter.h"
#include "OOXML/OOXMLBadOfficeDocException.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "Convert/OfficeConverterRegistry.h"

namespace kyv {
namespace OOXML {
namespace {

// The options of a conversion by file type live as long as its provider.
struct WorkbookOptions {
  // Members are initialized in declaration order, so set must stay declared before options, which
  // is built from it.
  explicit WorkbookOptions(const std::string& json) : set(StringRef(json)), options(set) {}
  JSONOptionsBase set;
  OfficeToPDFOptions options;
};

}  // namespace

XLSXFile::XLSXFile(std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions* options)
    : m_options(options), m_file(std::make_unique<OfficeFileBase>(std::move(source), options)) {
  if (m_file->FileType() != OfficeFileBase::eOfficeExcel)
    throw OOXMLBadOfficeDocException("FileType() == eOfficeExcel", __LINE__, "OOXML/XLSXFile.cpp",
                                     "kyv::OOXML::XLSXFile::XLSXFile", "Not a valid xlsx file");
}

XLSXFile::~XLSXFile() = default;

std::unique_ptr<Excel2FlowConverter> XLSXFile::FlowDocProvider(Layout::ConversionRunInfo* run_info) {
  return std::make_unique<Excel2FlowConverter>(*m_file, m_options, run_info);
}

void XLSXFile::RegisterConverterFactory() {
  PDF::OfficeConverterRegistry::Register(
      PDF::OfficeFileType::eXlsx,
      [](std::unique_ptr<Filters::Filter> input, const std::string& options_json)
          -> std::unique_ptr<Layout::iFlowDocumentProvider> {
        // Empty text is replaced by "{}", an empty JSON object, so the options are built from
        // valid JSON.
        auto options = std::make_shared<WorkbookOptions>(options_json.empty() ? std::string("{}") : options_json);
        // The file stores this address as a plain pointer, so the options must outlive it.
        auto file = std::make_shared<XLSXFile>(std::move(input), &options->options);
        std::unique_ptr<Excel2FlowConverter> converter = file->FlowDocProvider(nullptr);
        converter->SetReleaseCellsWhenBuilt(true);
        converter->KeepAlive(options);
        // Without these two calls the file and its options would be destroyed when the callback
        // returns, while the converter was built on references to them.
        converter->KeepAlive(file);
        return converter;
      });
}

namespace {
// The comma expression turns a void call into a true value, so that initializing the constant
// performs the registration.
const bool kRegistered = (XLSXFile::RegisterConverterFactory(), true);
// A workbook opened as a plain Office file makes its converter the same way.
const bool kFileFactoryRegistered = (OfficeFileBase::RegisterConverterFactory(
                                         OfficeFileBase::eOfficeExcel,
                                         [](OfficeFileBase& file, Layout::ConversionRunInfo* run_info, Int32) {
                                           return std::shared_ptr<FlowConverterBase>(
                                               std::make_shared<Excel2FlowConverter>(file, file.GetOptions(), run_info));
                                         }),
                                     true);
}  // namespace

bool WorkbookFactoryRegistered() { return kRegistered && kFileFactoryRegistered; }

}  // namespace OOXML
}  // namespace kyv
