// The workbook entry points: a workbook converted through the flow engine
// into pages of a caller's PDF document, and its cell texts written as
// tab-separated files.
#include <algorithm>
#include <fstream>
#include <new>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/MappedFile.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/Providers/ProviderPageLoop.h"
#include "OOXML/Excel2FlowConverter.h"
#include "OOXML/OfficeToPDF.h"
#include "OOXML/XLSXFile.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"

namespace kyv {
namespace OOXML {
namespace {

// Shared by both workbook entry points. Failures raised as Common::Exception or a standard
// exception end up in `error` with `ok` left false; `ok` is set only after the page loop has
// succeeded and at least one page was added.
OfficeToPDFResult Convert(std::unique_ptr<Filters::Filter> source, PDF::PDFDoc& out, const std::string& options_json) {
  OfficeToPDFResult result;
  try {
    XLSXFile::RegisterConverterFactory();
    XLSXFile file(std::move(source), options_json);
    Layout::ConversionRunInfo info;
    std::unique_ptr<Excel2FlowConverter> converter = file.CreateConverter(&info);
    // The sheets' page geometry is fixed while they are built, before the
    // page loop takes its copy of it.
    converter->GetInitialFlowDoc();
    // `out` may already hold pages, so the result is a difference: 5 pages before and 8 after give
    // `pages` = 3.
    const Int32 before = out.GetPageCount();
    PDF::FlowToPDFStream writer(out, &info);
    const bool ok = Layout::RunProviderPageLoop(*converter, writer, &info);
    result.pages = out.GetPageCount() - before;
    result.warnings = converter->Warnings();
    // The converter's warnings come first, then those of the run log that are not yet listed: {a,
    // b} and {b, c} give {a, b, c}.
    for (const std::string& w : info.Warnings())
      if (std::find(result.warnings.begin(), result.warnings.end(), w) == result.warnings.end()) result.warnings.push_back(w);
    // The page count and warnings are filled in before this test, so a failed layout still reports
    // them. The last entry of the run log, if there is one, is appended to the message as the
    // likely reason.
    if (!ok) {
      result.error = "The workbook could not be laid out";
      if (!info.Warnings().empty()) result.error += ": " + info.Warnings().back();
      return result;
    }
    if (result.pages == 0) {
      result.error = "The workbook has no cells to print";
      return result;
    }
    result.ok = true;
  } catch (const Common::Exception& e) {
    result.error = e.GetMessage();
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler has to come before the general
    // one for this message to be used.
    result.error = "The workbook is too large to convert";
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

// A sheet name as part of a file name: separators, NUL and control bytes
// become "_", and "." and ".." are refused.
std::string SafeSheetName(const std::string& name) {
  // An empty result is the sign of refusal, which the export tests before it builds a path.
  if (name.empty() || name == "." || name == "..") return std::string();
  std::string out;
  // The loop variable is unsigned on purpose: where char is signed, UTF-8 bytes from 0x80 up would
  // be negative, pass the `< 0x20` test and turn into "_". "Q1/Q2" becomes "Q1_Q2", while accented
  // letters are kept.
  for (unsigned char c : name) out += (c < 0x20 || c == 0x7F || c == '/' || c == '\\') ? '_' : static_cast<char>(c);
  return out;
}

}  // namespace

// The file is opened outside Convert, in a try block of its own, so that a failure to open names
// the path in its message and leaves `out` untouched.
OfficeToPDFResult ConvertWorkbookToPDF(const std::string& path, PDF::PDFDoc& out, const std::string& options_json) {
  std::unique_ptr<Filters::Filter> source;
  try {
    source = std::make_unique<Filters::MappedFile>(UString(path, TextEncoding::kUTF8));
  } catch (const Common::Exception& e) {
    OfficeToPDFResult result;
    result.error = "Cannot open " + path + ": " + e.GetMessage();
    return result;
  } catch (const std::exception& e) {
    OfficeToPDFResult result;
    result.error = "Cannot open " + path + ": " + e.what();
    return result;
  }
  return Convert(std::move(source), out, options_json);
}

OfficeToPDFResult ConvertWorkbookToPDF(const UChar* data, size_t size, PDF::PDFDoc& out,
                                       const std::string& options_json) {
  // The filter takes a 32-bit length. Without the upper bound the cast below would wrap, and a
  // buffer of 4294967296 bytes would be read as one of length 0.
  if (data == nullptr || size == 0 || size > 0xFFFFFFFFu) {
    OfficeToPDFResult result;
    result.error = "The workbook is empty or too large";
    return result;
  }
  return Convert(std::make_unique<Filters::ExtBufInputFilter>(data, static_cast<UInt32>(size)), out, options_json);
}

// Writes one file per exported sheet, named `out_base`.sheet.tsv, and returns the paths written. A
// sheet that is refused or cannot be opened for writing is skipped and the rest go on, so a
// message in `error` can accompany a non-empty result. `error` may be null; otherwise it is
// overwritten, with an empty string when there is nothing to report.
std::vector<std::string> ExportWorkbookAsTSV(const std::string& path, const std::string& out_base,
                                             const std::string& options_json, std::string* error) {
  std::vector<std::string> written;
  std::string message;
  try {
    XLSXFile file(std::make_unique<Filters::MappedFile>(UString(path, TextEncoding::kUTF8)), options_json);
    std::unique_ptr<Excel2FlowConverter> converter = file.CreateConverter(nullptr);
    // The export mode has to be on before the flow document is requested. The document itself is
    // discarded; the call is made for the cell texts that ExportedTexts returns afterwards.
    converter->SetTabSeparatedExport(true);
    converter->GetRemainingFlowDoc();
    for (const Excel2FlowConverter::SheetTexts& sheet : converter->ExportedTexts()) {
      const std::string safe = SafeSheetName(sheet.name);
      if (safe.empty()) {
        message = "Sheet name \"" + sheet.name + "\" cannot name a file; the sheet is not exported";
        continue;
      }
      const std::string target = out_base + "." + safe + ".tsv";
      // Binary mode keeps the "\r\n" written below as it is; text mode on Windows would expand it
      // to "\r\r\n". An existing file of that name is replaced.
      std::ofstream f(target, std::ios::binary | std::ios::trunc);
      if (!f) {
        message = "Cannot write " + target;
        continue;
      }
      for (const auto& row : sheet.rows) {
        for (size_t i = 0; i < row.size(); ++i) {
          // Tabs go between cells only: three cells give two tabs, and a row without cells gives a
          // bare line end, so later rows keep their line numbers.
          if (i > 0) f << '\t';
          f << row[i];
        }
        f << "\r\n";
      }
      if (f.good()) written.push_back(target);
    }
    // The general message is a fallback, used only when no sheet has already left a more specific
    // one.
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
