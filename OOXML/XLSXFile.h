#pragma once
// An opened workbook with the options it was opened with: the file object
// the workbook converter reads, and the factory through which conversions by
// file type reach the converter.
#include <memory>
#include <string>

#include "Common/Types.h"

namespace kyv {
class JSONOptionsBase;
namespace Filters {
class Filter;
}
namespace Layout {
class ConversionRunInfo;
class iFlowDocumentProvider;
}  // namespace Layout
namespace OOXML {

class Excel2FlowConverter;
class OfficeFileBase;
class OfficeToPDFOptions;

class XLSXFile {
public:
  // Opens the source with the JSON options; throws OOXMLBadOfficeDocException
  // for a file that is not a workbook (or its password is wrong) and
  // OOXMLException for options of a wrong kind.
  XLSXFile(std::unique_ptr<Filters::Filter> source, const std::string& options_json);
  ~XLSXFile();
  XLSXFile(const XLSXFile&) = delete;
  XLSXFile& operator=(const XLSXFile&) = delete;

  OfficeFileBase& File() { return *m_file; }
  const OfficeToPDFOptions& Options() const { return *m_options; }
  // A converter over this file; the file outlives it.
  std::unique_ptr<Excel2FlowConverter> CreateConverter(Layout::ConversionRunInfo* run_info);

  // Puts the workbook factory into the conversion registry (done once on
  // first use of the workbook entry points, and by any caller that routes
  // conversions by file type).
  static void RegisterConverterFactory();

private:
  std::unique_ptr<JSONOptionsBase> m_json;
  std::unique_ptr<OfficeToPDFOptions> m_options;
  std::unique_ptr<OfficeFileBase> m_file;
};

}  // namespace OOXML
}  // namespace kyv
