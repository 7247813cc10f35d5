#pragma once
// Office documents straight to PDF pages: the converter's flow document laid
// out through the page writer and appended to a caller's document. These
// entry points never throw; a failure is `ok == false` with its message.
// The caller has initialised the library.
#include <cstddef>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace PDF {
class PDFDoc;
}
namespace OOXML {

struct OfficeToPDFResult {
  bool ok = false;                    // pages were written
  Int32 pages = 0;                    // pages appended to `out`
  std::vector<std::string> warnings;  // what the converter reported to its run log
  std::string error;                  // the failure's message when !ok
};

// Word-processing documents: .docx, .docm, .dotx, .dotm, or an encrypted
// package with its "Password" option.
OfficeToPDFResult ConvertWordToPDF(const std::string& path, PDF::PDFDoc& out, const std::string& options_json = "{}");
OfficeToPDFResult ConvertWordToPDF(const UChar* data, size_t size, PDF::PDFDoc& out,
                                   const std::string& options_json = "{}");

// Workbooks: .xlsx, .xlsm, .xltx, .xltm, or an encrypted package.
OfficeToPDFResult ConvertWorkbookToPDF(const std::string& path, PDF::PDFDoc& out,
                                       const std::string& options_json = "{}");
OfficeToPDFResult ConvertWorkbookToPDF(const UChar* data, size_t size, PDF::PDFDoc& out,
                                       const std::string& options_json = "{}");

}  // namespace OOXML
}  // namespace kyv
