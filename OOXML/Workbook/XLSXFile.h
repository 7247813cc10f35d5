#pragma once
// An opened workbook: the file object the workbook converter reads, and the
// factory through which conversions by file type reach the converter.
#include <memory>
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace Layout {
class ConversionRunInfo;
}
namespace OOXML {

class Excel2FlowConverter;
class OfficeFileBase;
class OfficeToPDFOptions;

class XLSXFile {
public:
  // Opens the source; throws OOXMLBadOfficeDocException for a file that is
  // not a workbook (or whose password is wrong). `options` may be null and
  // outlives the file.
  XLSXFile(std::unique_ptr<Filters::Filter> source, const OfficeToPDFOptions* options);
  ~XLSXFile();
  XLSXFile(const XLSXFile&) = delete;
  XLSXFile& operator=(const XLSXFile&) = delete;

  OfficeFileBase& File() { return *m_file; }
  // A converter over this file; the file outlives it.
  std::unique_ptr<Excel2FlowConverter> FlowDocProvider(Layout::ConversionRunInfo* run_info);

private:
  const OfficeToPDFOptions* m_options;
  std::unique_ptr<OfficeFileBase> m_file;
};

}  // namespace OOXML
}  // namespace kyv
