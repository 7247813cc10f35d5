/*
 * Opens a workbook from a filter, refuses other kinds of Office file, and during static
 * initialization registers the callback that makes a converter for an Office file of the Excel
 * type.
 */
#include "OOXML/Workbook/XLSXFile.h"

#include "Filters/Filter.h"
#include "OOXML/Workbook/Excel2FlowConverter.h"
#include "OOXML/Base/OOXMLBadOfficeDocException.h"
#include "OOXML/OfficeFileBase.h"
#include "OOXML/Options/OfficeToPDFOptions.h"

namespace kyv {
namespace OOXML {

XLSXFile::XLSXFile(std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions* options)
    : m_options(options), m_file(std::make_unique<OfficeFileBase>(std::move(source), options)) {
  // The type can be asked only once m_file is built, hence a check in the body; a throw here still
  // destroys m_file.
  if (m_file->FileType() != OfficeFileBase::eOfficeExcel)
    throw OOXMLBadOfficeDocException("FileType() == eOfficeExcel", __LINE__, "OOXML/XLSXFile.cpp",
                                     "kyv::OOXML::XLSXFile::XLSXFile", "Not a valid xlsx file");
}

// Defined here because deleting m_file needs the complete OfficeFileBase, which the header only
// forward-declares.
XLSXFile::~XLSXFile() = default;

std::unique_ptr<Excel2FlowConverter> XLSXFile::FlowDocProvider(Layout::ConversionRunInfo* run_info) {
  return std::make_unique<Excel2FlowConverter>(*m_file, m_options, run_info);
}

namespace {
// A workbook opened as a plain Office file makes its converter the same way.
const bool kFileFactoryRegistered = (OfficeFileBase::RegisterConverterFactory(
                                         OfficeFileBase::eOfficeExcel,
                                         [](OfficeFileBase& file, Layout::ConversionRunInfo* run_info, Int32) {
                                           return std::shared_ptr<FlowConverterBase>(
                                               std::make_shared<Excel2FlowConverter>(file, file.GetOptions(), run_info));
                                         }),
                                     true);
}  // namespace

// False if called before this file's statics are initialized, true afterwards.
bool WorkbookFactoryRegistered() { return kFileFactoryRegistered; }

}  // namespace OOXML
}  // namespace kyv
