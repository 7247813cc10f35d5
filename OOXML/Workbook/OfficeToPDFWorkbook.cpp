// The workbook entry points: a workbook converted through the flow engine
// into pages of a caller's PDF document, and its cell texts written as
// tab-separated files.
#include <algorithm>
#include <fstream>
#include <new>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Common/Options/JSONOptionsBase.h"
#include "Filters/StdFile.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "OOXML/Workbook/Excel2FlowConverter.h"
#include "OOXML/Conversion/OfficeConversionDriver.h"
#include "OOXML/Conversion/OfficeToPDF.h"
#include "OOXML/Options/OfficeToPDFOptions.h"
#include "OOXML/Workbook/XLSXFile.h"

namespace kyv {
namespace OOXML {
// Both conversion overloads call this first and discard the result, so the call itself is what
// matters there.
bool WorkbookFactoryRegistered();

namespace {

// Both ConvertWorkbookToPDF overloads pass this function to RunOfficeConversion as the step that
// turns a source filter into a flow provider. Options and run_info go in by address, so they need
// to live as long as the provider does.
std::unique_ptr<Layout::iFlowDocumentProvider> MakeWorkbookProvider(std::unique_ptr<Filters::Filter> source,
                                                                   const OfficeToPDFOptions& options,
                                                                   Layout::ConversionRunInfo& run_info) {
  auto file = std::make_shared<XLSXFile>(std::move(source), &options);
  std::unique_ptr<Excel2FlowConverter> converter = file->FlowDocProvider(&run_info);
  converter->SetReleaseCellsWhenBuilt(true);
  // The converter takes a share of the workbook here, because the local pointer is gone once this
  // function returns.
  converter->KeepAlive(file);
  return converter;
}

// A sheet name as part of a file name: separators, NUL and control bytes
// become "_", and "." and ".." are refused.
std::string SafeSheetName(const std::string& name) {
  // An empty result means refusal, and the export tests for it before building a path.
  if (name.empty() || name == "." || name == "..") return std::string();
  std::string out;
  // The loop variable is unsigned so that UTF-8 bytes from 0x80 up do not compare as negative and
  // fall under 0x20. They pass through unchanged, while "Q1/Q2" becomes "Q1_Q2".
  for (unsigned char c : name) out += (c < 0x20 || c == 0x7F || c == '/' || c == '\\') ? '_' : static_cast<char>(c);
  return out;
}

}  // namespace

OfficeToPDFResult ConvertWorkbookToPDF(const std::string& path, PDF::PDFDoc& out, const std::string& options_json) {
  (void)WorkbookFactoryRegistered();
  return RunOfficeConversion(path, out, options_json, MakeWorkbookProvider);
}

OfficeToPDFResult ConvertWorkbookToPDF(const UChar* data, size_t size, PDF::PDFDoc& out,
                                       const std::string& options_json) {
  (void)WorkbookFactoryRegistered();
  return RunOfficeConversion(data, size, out, options_json, MakeWorkbookProvider);
}

// Returns the paths written, while error, if given, receives the latest message or an empty
// string. Both can be filled at once, since a sheet that is refused or cannot be opened for
// writing does not stop the others.
std::vector<std::string> ExportWorkbookAsTSV(const std::string& path, const std::string& out_base,
                                             const std::string& options_json, std::string* error) {
  std::vector<std::string> written;
  std::string message;
  try {
    JSONOptionsBase option_set{StringRef(options_json.empty() ? std::string("{}") : options_json)};
    const OfficeToPDFOptions options(option_set);
    XLSXFile file(std::make_unique<Filters::StdFile>(path.c_str(), Filters::StdFile::e_read_mode), &options);
    std::unique_ptr<Excel2FlowConverter> converter = file.FlowDocProvider(nullptr);
    converter->SetTabSeparatedExport(true);
    // The returned document is ignored: this call drives the conversion, and the texts are
    // collected from the converter afterwards.
    converter->GetRemainingFlowDoc();
    for (const Excel2FlowConverter::SheetTexts& sheet : converter->ExportedTexts()) {
      if (sheet.rows.empty()) continue;
      const std::string safe = SafeSheetName(sheet.name);
      if (safe.empty()) {
        message = "Sheet name \"" + sheet.name + "\" cannot name a file; the sheet is not exported";
        continue;
      }
      // With out_base "out/book" and a sheet "Data" the target is "out/book.Data.tsv".
      const std::string target = out_base + "." + safe + ".tsv";
      // Binary mode keeps the "\r\n" written below from being translated again on platforms that
      // expand line ends.
      std::ofstream f(target, std::ios::binary | std::ios::trunc);
      if (!f) {
        message = "Cannot write " + target;
        continue;
      }
      for (const auto& row : sheet.rows) {
        for (size_t i = 0; i < row.size(); ++i) {
          if (i > 0) f << '\t';
          f << row[i];
        }
        f << "\r\n";
      }
      if (f.good()) written.push_back(target);
    }
    if (written.empty() && message.empty()) message = "The workbook has no sheet with cells to export";
  } catch (const Common::Exception& e) {
    message = e.GetMessage();
  } catch (const std::exception& e) {
    message = e.what();
  }
  if (error != nullptr) *error = message;
  return written;
}

}  // namespace OOXML
}  // namespace kyv
