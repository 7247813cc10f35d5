#pragma once
// Office documents straight to PDF pages: the converter's flow document laid
// out through the page writer and appended to a caller's document. These
// entry points never throw; a failure is `ok == false` with its message.
// The caller has initialised the library.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace PDF {
class PDFDoc;
}
namespace Layout {
class SimpleFlowDocument;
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

// Workbooks: .xlsx, .xlsm, .xltx, .xltm, or an encrypted package. Sheets are
// paginated on their paper with breaks and fit-to-page unless the options set
// "ApplyPageBreaksToSheet" to false.
OfficeToPDFResult ConvertWorkbookToPDF(const std::string& path, PDF::PDFDoc& out,
                                       const std::string& options_json = "{}");
OfficeToPDFResult ConvertWorkbookToPDF(const UChar* data, size_t size, PDF::PDFDoc& out,
                                       const std::string& options_json = "{}");
// The cell texts of every shown sheet as tab-separated lines ("\t" between
// cells, "\r\n" after each row, rows padded to the longest), one file
// "<out_base>.<sheet name>.tsv" per sheet; returns the paths written. When
// nothing is written, `error` (when given) says why.
std::vector<std::string> ExportWorkbookAsTSV(const std::string& path, const std::string& out_base,
                                             const std::string& options_json = "{}", std::string* error = nullptr);

// Presentations: .pptx, .pptm, .ppsx, .potx and their kin, a binary .ppt,
// or an encrypted package.
OfficeToPDFResult ConvertPresentationToPDF(const std::string& path, PDF::PDFDoc& out,
                                           const std::string& options_json = "{}");
OfficeToPDFResult ConvertPresentationToPDF(const UChar* data, size_t size, PDF::PDFDoc& out,
                                           const std::string& options_json = "{}");

// Converts `docx` with the record of where each flow element came from,
// lets `edit` change the flow document (may be empty), and writes the
// updated package to `out_path`: unchanged paragraphs keep their source XML,
// changed ones are written anew. The package is written beside `out_path`,
// opened again with this library's reader, and only then moved into place,
// so `out_path` holds a complete package or is left as it was. Never
// throws.
OfficeToPDFResult UpdateWordFromFlow(const std::string& docx, const std::string& out_path,
                                     const std::function<void(Layout::SimpleFlowDocument&)>& edit = {},
                                     const std::string& options_json = "{}");

// Kept for programs written when the conversion by file type needed it: the
// conversion by file type reaches every converter without it, and calling
// it does nothing.
void RegisterOfficeConverters();

}  // namespace OOXML
}  // namespace kyv
