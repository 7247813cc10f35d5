#include "OOXML/XLSXFile.h"

#include <mutex>

#include "Common/Options/JSONOptionsBase.h"
#include "Filters/Filter.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/Excel2FlowConverter.h"
#include "OOXML/OOXMLBadOfficeDocException.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "PDF/Convert/OfficeConverterRegistry.h"

namespace kyv {
namespace OOXML {
namespace {

// The registry's provider owns the file and the converter together.
class WorkbookProvider : public Excel2FlowConverter {
public:
  WorkbookProvider(std::unique_ptr<XLSXFile> file, std::unique_ptr<Layout::ConversionRunInfo> info)
      : Excel2FlowConverter(file->File(), &file->Options(), info.get()), m_file(std::move(file)), m_info(std::move(info)) {}

private:
  std::unique_ptr<XLSXFile> m_file;
  std::unique_ptr<Layout::ConversionRunInfo> m_info;
};

}  // namespace

XLSXFile::XLSXFile(std::unique_ptr<Filters::Filter> source, const std::string& options_json)
    : m_json(std::make_unique<JSONOptionsBase>(StringRef(options_json.empty() ? std::string("{}") : options_json))),
      m_options(std::make_unique<OfficeToPDFOptions>(*m_json)),
      m_file(std::make_unique<OfficeFileBase>(std::move(source), m_options.get())) {
  if (m_file->FileType() != OfficeFileBase::eOfficeExcel)
    throw OOXMLBadOfficeDocException("FileType() == eOfficeExcel", __LINE__, "OOXML/XLSXFile.cpp",
                                     "kyv::OOXML::XLSXFile::XLSXFile", "Not a valid xlsx file");
}

XLSXFile::~XLSXFile() = default;

std::unique_ptr<Excel2FlowConverter> XLSXFile::CreateConverter(Layout::ConversionRunInfo* run_info) {
  return std::make_unique<Excel2FlowConverter>(*m_file, m_options.get(), run_info);
}

void XLSXFile::RegisterConverterFactory() {
  static std::once_flag once;
  std::call_once(once, [] {
    PDF::OfficeConverterRegistry::Register(
        PDF::OfficeFileType::eXlsx,
        [](std::unique_ptr<Filters::Filter> input, const std::string& options_json)
            -> std::unique_ptr<Layout::iFlowDocumentProvider> {
          auto file = std::make_unique<XLSXFile>(std::move(input), options_json);
          auto info = std::make_unique<Layout::ConversionRunInfo>();
          return std::make_unique<WorkbookProvider>(std::move(file), std::move(info));
        });
  });
}

namespace {
// Linked in with the entry points, which reference this file.
const bool kRegistered = (XLSXFile::RegisterConverterFactory(), true);
}  // namespace

}  // namespace OOXML
}  // namespace kyv
